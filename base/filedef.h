#pragma once
// The file kinds of the programs' open dialogs: default extension and
// filter per kind code (taken modulo 128). Codes 1 and 2 are not used.
#include <QString>
#include <QStringList>

// False for an unknown kind (the outputs are left unchanged).
bool GetFileKind(int Kind, QString& DefaultExt, QString& Filter);
// "desc|*.a;*.b|desc2|*.c" becomes the dialog's name filters
// {"desc (*.a *.b)", "desc2 (*.c)"}.
QStringList DialogNameFilters(const QString& Filter);
