#pragma once
// A test fixture of the wave-import tests: the input-device catalogue is
// missing (every id gives the default device 0, 34 dB), and a temporary
// folder takes the files a test writes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "tralux/core/dktinpdev.h"

class TTraluxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDktInputDevicesList::ResetInstance();
        TDktInputDevicesList::SetCatalogPath(FDir.filePath("none.xml"));
    }
    void TearDown() override { TDktInputDevicesList::ResetInstance(); }
    // Writes the bytes under the name in the folder and returns the path.
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString p = FDir.filePath(QString::fromLatin1(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return p;
    }
    QTemporaryDir FDir;
};
