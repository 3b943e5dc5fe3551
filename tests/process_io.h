#pragma once
// The bytes this process has read and written so far (/proc/self/io): the
// work an operation does, measured without a clock.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

struct TProcessIo {
    int64_t Read = 0, Written = 0;
};

inline TProcessIo ProcessIo()
{
    TProcessIo io;
    QFile f(QStringLiteral("/proc/self/io"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                io.Read = line.mid(6).trimmed().toLongLong();
            else if (line.startsWith("wchar:"))
                io.Written = line.mid(6).trimmed().toLongLong();
        }
    return io;
}
