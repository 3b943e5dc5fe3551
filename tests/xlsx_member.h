#pragma once
// Reading back a written .xlsx in tests: its members through the unzip tool.
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include "outside_tool.h"

// One member of the .xlsx archive; empty when unzip cannot give it (a
// missing unzip fails the test, naming it).
inline QString XlsxMember(const QString& xlsx, const QString& member)
{
    if (!ToolFound("unzip"))
        return QString();
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, member});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// True when unzip finds every member intact.
inline bool XlsxArchiveIntact(const QString& xlsx)
{
    if (!ToolFound("unzip"))
        return false;
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), xlsx});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The <c> element of a cell ("B4") in a sheet's XML; empty when the cell is
// not written.
inline QString XlsxCell(const QString& sheet, const QString& ref)
{
    const QRegularExpression re(QStringLiteral("<c r=\"%1\"[^>]*?(/>|>.*?</c>)").arg(ref));
    return re.match(sheet).captured(0);
}
