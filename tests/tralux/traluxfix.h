#pragma once
// A test fixture of the wave-import tests: the input-device catalogue is
// missing (every id gives the default device 0, 34 dB), and a temporary
// folder takes the files a test writes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <ostream>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <vector>

#include "base/regedit.h"
#include "storage/libflac.h"
#include "storage/trgenopn.h"
#include "tralux/core/dktinpdev.h"

// Readable texts in the failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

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
    // The set of a written file in mV (empty when it cannot be read), and
    // its pretrigger samples and sample rate when asked for.
    static std::vector<float> ReadBack(const QString& path, int32_t* Pretrigger = nullptr, int32_t* Rate = nullptr)
    {
        bool exists = false;
        std::unique_ptr<TTRBasicFile> f = OpenTRFile(path, exists);
        if (!f)
            return {};
        std::vector<float> mv(size_t(f->SamplesPerSet()));
        if (!f->SeekAndReadSingle(1, 0, f->SamplesPerSet(), mv.data()))
            return {};
        if (Pretrigger)
            *Pretrigger = f->PreTriggerSamples();
        if (Rate)
            *Rate = f->SampleRate();
        return mv;
    }
    QTemporaryDir FDir;
};

// The fixture of the import form's tests: FLAC off (the outputs are raw)
// and the five import values at their defaults (earlier forms wrote theirs).
class TImportFormTest : public TTraluxTest {
protected:
    void SetUp() override
    {
        TTraluxTest::SetUp();
        SetLibFlacDisabled(true);
        WriteAppFloat(QString(), QStringLiteral("Scale"), 1.0f);
        WriteAppInteger(QString(), QStringLiteral("Scale10"), 0);
        WriteAppInteger(QString(), QStringLiteral("Pretrigger"), 0);
        WriteAppFloat(QString(), QStringLiteral("Threshold"), 0.1f);
        WriteAppInteger(QString(), QStringLiteral("RangeIndex"), 2);
    }
    void TearDown() override
    {
        SetLibFlacDisabled(false);
        TTraluxTest::TearDown();
    }
};

// Single-precision values as the 4 little-endian bytes of each.
inline QByteArray FloatBytes(const std::vector<float>& AValues)
{
    QByteArray b;
    for (float v : AValues) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i)
            b += char((u >> (8 * i)) & 0xFF);
    }
    return b;
}

// A FAMOS raw file in the shape acquisition software writes: header
// entries, runs of blanks (and tabs and line breaks) between entries, "|CP"
// with the sample format (bytes, number format, bits; 4-byte floats by
// default), a sample interval of 2.5 us in "|CD", and a "|CS" byte count
// that covers the buffer field and its comma.
inline QByteArray BlankSeparatedFamos(const QByteArray& AData, const char* ACp = "4,  7,  32")
{
    const QByteArray buffer = " 1,";
    return "|CF,2,1,1;|CK,1,3,1,1;\r\n|NO,1,  12,1,  5,FAMOS;\r\n|NT,1,16,1,1,1980,0,0,0.0;       |CC,1,3,1,1;"
           "\t \r\n|CP,1,  20,  1,  " + QByteArray(ACp) + ",  0,  0, 1,  0;  \n\t|CD,2,  40,  2.5E-6, 1, s, 0, 0, 0;"
           "        |CS,1, " + QByteArray::number(buffer.size() + AData.size()) + "," + buffer + AData + ";\r\n";
}
