#pragma once
// Files that a library writes by name (the PDF writer, the workbook
// writer) are written into the private temporary folder, which nobody else
// can enter, and copied from there into their output.
#include <QString>

// Copies the file Source into a new file beside Target, written through its
// descriptor and renamed over Target when complete (TSafeOutput): a file of
// that name is replaced only with Replace; Exists then tells that the name
// was taken. False with Error (the system's reason, or the name taken); a
// file that was at Target is unchanged then.
bool CopyFileToOutput(const QString& Source, const QString& Target, bool Replace, QString& Error, bool& Exists);
