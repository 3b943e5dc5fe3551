#pragma once
// Clean-ups of a folder's leftovers, run again until a condition holds (at
// most 5 s). A clean-up in another folder, of another test process, holds
// each record's lock for a moment while it reads it: a clean-up here at that
// moment takes the dead writer for alive and leaves its file to the next one.
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <functional>

#include "base/safefile.h"

inline bool CleanUpsUntil(const QString& Folder, const std::function<bool()>& Done)
{
    QElapsedTimer waited;
    waited.start();
    while (!Done()) {
        if (waited.elapsed() >= 5000)
            return false;
        TSafeOutput other(QDir(Folder).filePath(QStringLiteral("cleanup-probe.tradb")));
        if (!other.Begin())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}
