#pragma once
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// Gives this test process a private runtime folder of its own (kept until
// the process ends), so that what other test processes leave in the
// program's shared temporary folder meanwhile is not taken for what an
// operation left, and their clean-ups, which look at every record of the
// folder, do not hold a record this process's clean-up is to follow. It takes effect where the process has not asked for its
// temporary folder yet: every test that ctest runs has a process of its own.
inline void UseOwnRuntimeFolder()
{
    static QTemporaryDir own;
    static const bool set = [] {
        if (!own.isValid())
            return false;
        QFile::setPermissions(own.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own.path()));
        return true;
    }();
    (void)set;
}
