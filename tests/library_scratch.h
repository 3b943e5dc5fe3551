#pragma once

#include <QRegularExpression>
#include <QStringList>

// The spreadsheet library makes a scratch file for each part it packs into
// a workbook, "tmp." and ten characters in its temporary folder, and removes
// its name as soon as it has made it. A close that still runs on its own
// thread (abandoned by a cancel) may show such a name for a moment; the
// names without them are what a finished or cancelled output left.
inline QStringList WithoutLibraryScratch(QStringList Names)
{
    static const QRegularExpression scratch(QStringLiteral("^tmp\\.[A-Za-z0-9]{10}$"));
    Names.removeIf([](const QString& n) { return scratch.match(n).hasMatch(); });
    return Names;
}
