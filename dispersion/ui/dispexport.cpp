#include "dispersion/ui/dispexport.h"

#include "base/ui/prompt.h"
#include "diagram/msexcel.h"
#include "dispersion/core/dispdata.h"

QString SCurvesTooLargeForSheet = QStringLiteral(
    "The curves do not fit into a worksheet and were not exported.\n"
    "The longest curve has %1 points (at most %2), and at most %3 curves with points fit side by side.");

namespace {

constexpr int FirstHeaderRow = 8;
constexpr int FirstDataRow = 10;

TExcelFormat Font(double Size)
{
    TExcelFormat f;
    f.FontName = QStringLiteral("Arial");
    f.FontSize = Size;
    return f;
}

// The frame of the table: thin lines inside, medium ones around the whole
// and around every pair of columns.
void Frame(TExcelFormat& f, int Row, int Col, int LastRow)
{
    f.Left = Col % 2 == 1 ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
    f.Right = Col % 2 == 0 ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
    f.Top = Row == FirstHeaderRow ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
    f.Bottom = Row == LastRow ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
}

}  // namespace

TExcelWorkbook* BuildDispersionWorkbook(TMSExcel& Excel, const TDispersionData& Data, const QString& Title)
{
    const QString numberFormat = ExcelNumberFormat(3);
    // The matrix first: an export that a worksheet cannot hold is refused
    // before a workbook is touched or the matrix allocated.
    TDispMatrix m;
    if (!Data.GetAsVarArray(m, TMSExcel::MaxRows - FirstDataRow + 1, TMSExcel::MaxColumns)) {
        ShowError(SCurvesTooLargeForSheet.arg(Data.GetMaxEntries()).arg(TMSExcel::MaxRows - FirstDataRow + 1)
                      .arg(TMSExcel::MaxColumns / 2));
        return nullptr;
    }
    if (!Excel.Started())
        Excel.StartExcel();
    TExcelWorkbook* book = Excel.ActiveWorkbook();
    TExcelWorksheet* sheet = nullptr;
    if (book) {
        sheet = Excel.AddWorkSheet(book);
    } else {
        book = Excel.AddWorkBook();
        sheet = book ? Excel.ActiveWorksheet(book) : nullptr;
    }
    if (!book || !sheet)
        return nullptr;
    sheet->SetName(TMSExcel::CreateUniqueSheetName(book, QStringLiteral("Dispersion Curves")));

    const int lastRow = m.Rows + FirstDataRow - 1;

    // the curves: a merged name over "F [MHz]" and "v [m/ms]", then the
    // points; a curve shorter than the longest ends in empty cells
    for (int k = 0; k < m.Headers.size(); ++k) {
        const int c1 = 2 * k + 1, c2 = c1 + 1;
        TExcelFormat head = Font(10);
        head.Bold = true;
        head.Filled = true;
        head.Align = TExcelAlign::xaCenter;
        head.Left = head.Right = head.Top = TExcelBorder::xbMedium;
        head.Bottom = m.Rows == 0 ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
        sheet->MergeRange(FirstHeaderRow, c1, FirstHeaderRow, c2, m.Headers[k], head);
        TExcelFormat units = Font(10);
        units.Bold = true;
        units.Filled = true;
        Frame(units, FirstHeaderRow + 1, c1, m.Rows == 0 ? FirstHeaderRow + 1 : lastRow);
        sheet->WriteString(FirstHeaderRow + 1, c1, QStringLiteral("F [MHz]"), units);
        Frame(units, FirstHeaderRow + 1, c2, m.Rows == 0 ? FirstHeaderRow + 1 : lastRow);
        sheet->WriteString(FirstHeaderRow + 1, c2, QStringLiteral("v [m/ms]"), units);
        // trailing zero frequencies are no points; the scan stops at the
        // first data row
        int used = m.Rows;
        while (used > 0 && m.At(used, c1) == 0)
            --used;
        for (int r = 1; r <= m.Rows; ++r) {
            const int row = r + FirstDataRow - 1;
            for (int c : {c1, c2}) {
                TExcelFormat f = Font(8);
                f.NumberFormat = numberFormat;
                Frame(f, row, c, lastRow);
                if (r <= used)
                    sheet->WriteNumber(row, c, m.At(r, c), f);
                else
                    sheet->WriteBlank(row, c, f);
            }
        }
    }
    sheet->AutoFitColumns();

    // the plate above the table; the name is text, never a formula
    TExcelFormat bold = Font(10);
    bold.Bold = true;
    sheet->SetRowFormat(1, bold);
    sheet->WriteString(1, 1, Title, bold);
    TExcelFormat plain = Font(10);
    TExcelFormat number = Font(10);
    number.NumberFormat = numberFormat;
    const TPlateWaveSetup& s = Data.Setup();
    sheet->WriteString(2, 1, QStringLiteral("Material:"), plain);
    sheet->WriteString(2, 3, s.Name, plain);
    sheet->WriteString(3, 1, QStringLiteral("Thickness [mm]:"), plain);
    sheet->WriteNumber(3, 3, s.Thickness * 1000, number);
    sheet->WriteString(4, 1, QStringLiteral("CL [m/ms]:"), plain);
    sheet->WriteNumber(4, 3, s.CL / 1000, number);
    sheet->WriteString(5, 1, QStringLiteral("CT [m/ms]:"), plain);
    sheet->WriteNumber(5, 3, s.CT / 1000, number);
    return book;
}
