#pragma once
// The spreadsheet export of the dispersion program: the curves of the page
// as pairs of columns (frequency in MHz, velocity in m/ms) under merged
// curve names, with the plate setup above them.
#include <QString>

#include "diagram/msexcel.h"

class TDispersionData;
class TExcelWorkbook;
class TMSExcel;

// Builds the sheet "Dispersion Curves" (a free name of it) in the workbook
// the export is filling, or in a new one; Title goes into A1. The workbook
// is returned for TMSExcel::ShowWorkbook; null when none could be had. With
// Fill the cells are not written here but by *Fill, handed to ShowWorkbook
// (which writes them off the GUI thread; Data must not change meanwhile).
// Curves that a worksheet cannot hold are refused with this message (through
// the prompt) and give null.
extern QString SCurvesTooLargeForSheet;

TExcelWorkbook* BuildDispersionWorkbook(TMSExcel& Excel, const TDispersionData& Data, const QString& Title,
                                        TWorkbookFill* Fill = nullptr);
