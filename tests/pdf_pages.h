#pragma once
// The number of pages of a PDF file written by Qt's PDF writer.
#include <QByteArray>
#include <QRegularExpression>
#include <QString>

inline int PdfPageCount(const QByteArray& pdf)
{
    static const QRegularExpression re(QStringLiteral("/Type\\s*/Page(?![s])"));
    return int(QString::fromLatin1(pdf).count(re));
}
