// The "TRDiaContainer" block: golden bytes at the literal offsets, the
// client fields written only with a client, refused headers and round trips.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/fileclas.h"
#include "base/xmlstream.h"
#include "trview/trdiadefs.h"

namespace {

class TrDiaSetupFile : public ::testing::Test {
protected:
    // A file that cannot be opened gives an empty array, which then fails the size checks in the
    // tests.
    QByteArray ReadAll()
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // ASSERT_TRUE needs a void function and leaves only this helper, not the calling test. The
    // local QFile is closed on return, so the bytes are on file before a Load follows.
    void WriteAll(const QByteArray& b)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    // The file object is local, so it is gone before ReadAll or Load opens the same path. A failed
    // open and a failed write both give false.
    bool Save(const TTrDiaSetup& s)
    {
        TFile f(path);
        return f.OpenCreate() && s.Save(f);
    }
    bool Load(TTrDiaSetup& s)
    {
        TFile f(path);
        return f.OpenRead(TFileShare::fsRead) && s.Load(f);
    }
    // Every field set to a value of its own; display modes 1 and 2.
    static void Fill(TTrDiaSetup& s, bool Client)
    {
        s.FHasClient = Client;
        // Four different bytes make the byte order visible: the file must hold 04 03 02 01.
        s.FMasterOffset = 0x01020304;
        s.FMasterRange = 2048;
        s.FMasterDisplay = TTRDisplayMode(2);
        s.FMasterWindow = TFFTWindowType::wtHanning;
        s.FMasterSetNo = 77;
        s.FFFTMinSamples = 64;
        s.FFFTMaxFreq = 1000000;
        // A negative value shows that the sign survives; in the file it is fb ff ff ff.
        s.FFFTMinFreq = -5;
        s.FClientOffset = 500;
        s.FClientRange = 256;
        s.FClientDisplay = TTRDisplayMode(1);
        s.FMasterFixScale = true;
        s.FClientFixScale = true;
        s.FFilterFilter = dfBandPass;
        // The value is above 32767, so a reader that took the two bytes as signed would return a
        // negative channel.
        s.FAssignedChannel = 0xBEEF;
        s.FFilterLoFreq = 100000;
        s.FFilterHiFreq = 500000;
        // This and the two maxima below are exact in binary floating point, so the tests can
        // compare them with plain equality.
        s.FFilterSlope = 80.0f;
        s.FMasterFixMax = 1.5f;
        s.FClientFixMax = -2.0f;
    }
    // Fill with a client, and correlators 1 and 2 of parameters of their own.
    static void FillWithTwoCorrelators(TTrDiaSetup& s)
    {
        Fill(s, true);
        // The factor i gives each correlator its own values. The second has 200 samples, sigma 10,
        // frequency 2000 and scale factor 1.0, which the round trips look for.
        for (int i = 1; i <= 2; ++i) {
            TGaussCorrelator* c = s.Correlators().AddNewItem();
            c->Setup(100 * i, 1000000, 5 * i, 1000 * i);
            c->SetScaleFactor(0.5f * i);
        }
    }
    // The directory must be declared before the path, whose initializer calls dir.filePath;
    // members are initialized in the order of declaration.
    QTemporaryDir dir;
    QString path = dir.filePath("s.bin");
};

}  // namespace

TEST_F(TrDiaSetupFile, EmptySetupIsExactly512BytesWithTotal512)
{
    TTrDiaSetup s;
    ASSERT_TRUE(Save(s));
    const QByteArray b = ReadAll();
    ASSERT_EQ(b.size(), 512);
    // The length is given because the text is padded with zeros to 16 bytes, and a QByteArray made
    // from the literal alone would end at the first zero.
    EXPECT_EQ(b.left(16), QByteArray("TRDiaContainer\0\0", 16));
    // version 256, header size 0, total 512
    EXPECT_EQ(b.mid(16, 8).toHex(), QByteArray("0001" "0000" "00020000"));
    // The remaining 512 - 24 = 488 bytes are zero, so a new setup has no field that is stored as
    // anything else.
    EXPECT_EQ(b.mid(24), QByteArray(488, '\0'));
}

TEST_F(TrDiaSetupFile, GoldenBytesWithClient)
{
    TTrDiaSetup s;
    Fill(s, true);
    ASSERT_TRUE(Save(s));
    const QByteArray b = ReadAll();
    ASSERT_EQ(b.size(), 512);
    // The 76 bytes run from offset 16 to 91 and are little-endian: 1000000 is 0x000F4240 and
    // appears as 40420f00, and 1.5f is 0x3FC00000 and appears as 0000c03f. Moving or resizing a
    // field shifts what follows and makes existing files unreadable.
    EXPECT_EQ(b.mid(16, 76).toHex(),
              QByteArray("0001" "0000" "00020000"        // version, header size, total
                         "01" "01" "00" "00"             // client, filter flag, correlator flag, 0
                         "04030201" "00080000"           // master offset, range
                         "0200" "0200"                   // master display, window
                         "4d000000" "40000000"           // set no, FFT min samples
                         "40420f00" "fbffffff"           // FFT max freq, min freq
                         "f4010000" "00010000" "0100"    // client offset, range, display
                         "01" "01" "03" "00" "efbe"      // fix scales, filter, 0, channel
                         "a0860100" "20a10700"           // filter corners
                         "0000a042" "0000c03f" "000000c0"));  // slope, master and client fix max
    // The fields end at 92, and the rest is zero up to 512.
    EXPECT_EQ(b.mid(92), QByteArray(420, '\0'));
}

TEST_F(TrDiaSetupFile, WithoutClientTheClientFieldsAreZero)
{
    TTrDiaSetup s;
    // Fill still gives the client fields nonzero values, so the zeros below show that the writer
    // leaves them out when FHasClient is false.
    Fill(s, false);
    ASSERT_TRUE(Save(s));
    const QByteArray b = ReadAll();
    ASSERT_EQ(b.size(), 512);
    EXPECT_EQ(b.at(24), 0);
    // Client offset, range and display lie at 56, 60 and 64 and take 4 + 4 + 2 bytes.
    EXPECT_EQ(b.mid(56, 10), QByteArray(10, '\0'));
    EXPECT_EQ(b.at(66), 1);  // the master's fixed scale
    EXPECT_EQ(b.at(67), 0);
    // The client's maximum at 88 is left out as well, although the master's maximum just before it
    // is written.
    EXPECT_EQ(b.mid(88, 4), QByteArray(4, '\0'));
    // band pass: flag 1 at 25, ordinal 3 at 68
    EXPECT_EQ(b.at(25), 1);
    EXPECT_EQ(b.at(68), 3);

    // Reading such a file gives a setup with zero client fields, while the master's fields come
    // back in full.
    TTrDiaSetup back;
    ASSERT_TRUE(Load(back));
    EXPECT_FALSE(back.FHasClient);
    EXPECT_EQ(back.FClientOffset, 0);
    EXPECT_EQ(back.FClientRange, 0);
    EXPECT_EQ(int(back.FClientDisplay), 0);
    EXPECT_FALSE(back.FClientFixScale);
    EXPECT_EQ(back.FClientFixMax, 0.0f);
    EXPECT_EQ(back.FMasterOffset, 0x01020304);
}

TEST_F(TrDiaSetupFile, RoundTripWithTwoCorrelatorsAndAClient)
{
    TTrDiaSetup s;
    FillWithTwoCorrelators(s);
    ASSERT_TRUE(Save(s));
    const QByteArray b = ReadAll();
    // header, correlator list header and two correlator blocks
    ASSERT_EQ(b.size(), 512 + 64 + 2 * 128);
    // The total covers the correlators too: 512 + 64 + 256 = 832, which is 0x340.
    EXPECT_EQ(b.mid(20, 4).toHex(), QByteArray("40030000"));
    // This byte says that correlators follow, not how many: it is 1 although there are two.
    EXPECT_EQ(b.at(26), 1);
    // The list starts right after the fixed 512 bytes, with its own identifier padded to 16.
    EXPECT_EQ(b.mid(512, 16), QByteArray("MainGaussCorr\0\0\0", 16));

    TTrDiaSetup back;
    ASSERT_TRUE(Load(back));
    EXPECT_TRUE(back.FHasClient);
    EXPECT_EQ(back.FMasterOffset, 0x01020304);
    EXPECT_EQ(back.FMasterRange, 2048);
    EXPECT_EQ(int(back.FMasterDisplay), 2);
    EXPECT_EQ(back.FMasterWindow, TFFTWindowType::wtHanning);
    EXPECT_EQ(back.FMasterSetNo, 77);
    EXPECT_EQ(back.FFFTMinSamples, 64);
    EXPECT_EQ(back.FFFTMaxFreq, 1000000);
    EXPECT_EQ(back.FFFTMinFreq, -5);
    EXPECT_EQ(back.FClientOffset, 500);
    EXPECT_EQ(back.FClientRange, 256);
    EXPECT_EQ(int(back.FClientDisplay), 1);
    EXPECT_TRUE(back.FMasterFixScale);
    EXPECT_TRUE(back.FClientFixScale);
    EXPECT_EQ(back.FFilterFilter, dfBandPass);
    EXPECT_EQ(back.FAssignedChannel, 0xBEEF);
    EXPECT_EQ(back.FFilterLoFreq, 100000);
    EXPECT_EQ(back.FFilterHiFreq, 500000);
    EXPECT_EQ(back.FFilterSlope, 80.0f);
    EXPECT_EQ(back.FMasterFixMax, 1.5f);
    EXPECT_EQ(back.FClientFixMax, -2.0f);
    ASSERT_EQ(back.Correlators().Count(), 2);
    // Correlators are counted from 1, so number 2 is the last of the two.
    EXPECT_EQ(back.Correlators().GetCorrelator(2)->XSamples(), 200);
    EXPECT_EQ(back.Correlators().GetCorrelator(2)->SigmaSamples(), 10);
    EXPECT_EQ(back.Correlators().GetCorrelator(2)->CorrFreq(), 2000);
    EXPECT_EQ(back.Correlators().GetCorrelator(2)->ScaleFactor(), 1.0f);

    TTrDiaSetup copy;
    copy.Assign(back);
    EXPECT_EQ(copy.FClientFixMax, -2.0f);
    EXPECT_EQ(copy.FAssignedChannel, 0xBEEF);
    ASSERT_EQ(copy.Correlators().Count(), 2);
    // Assign must create correlators of its own. With shared pointers, a change to one setup would
    // show in the other.
    EXPECT_NE(copy.Correlators().GetCorrelator(1), back.Correlators().GetCorrelator(1));
    EXPECT_EQ(copy.Correlators().GetCorrelator(1)->CorrFreq(), 1000);
}

TEST_F(TrDiaSetupFile, XmlRoundTripUnderTheDeclaredNames)
{
    TTrDiaSetup s;
    FillWithTwoCorrelators(s);
    TXMLStream out;
    out.StartXMLDoc();
    out.XMLOut(s, QStringLiteral("TRDiaContainer"));
    const QByteArray xml = out.SaveTo();
    // Numbers are written in decimal: 0x01020304 is 16909060 and 0xBEEF is 48879. The names are
    // part of the file format exactly as spelled here, including Corelator, so renaming one would
    // break the reading of existing files.
    for (const char* part : {"Offset=\"16909060\"", "Range=\"2048\"", "SetNo=\"77\"", "FixedChan=\"48879\"",
                             "FFTMinSamples=\"64\"", "FFTMaxFreq=\"1000000\"", "FFTMinFreq=\"-5\"", "HasClient=\"True\"",
                             "<Client ", "<Filter ", "LoFreq=\"100000\"", "HiFreq=\"500000\"", "<Correlators>",
                             "<Corelator ", "CorrFreq=\"2000\""})
        EXPECT_TRUE(xml.contains(part)) << part << "\n" << xml.toStdString();

    TXMLStream in;
    ASSERT_TRUE(in.LoadFrom(xml));
    TTrDiaSetup back;
    back.Correlators().AddNewItem();   // replaced by what is read
    in.XMLIn(back, QStringLiteral("TRDiaContainer"));
    // The values alone would not show a complaint made while reading, so the message list must be
    // empty too.
    EXPECT_TRUE(in.Serializer().Messages().isEmpty()) << in.Serializer().Messages().join("\n").toStdString();
    EXPECT_TRUE(back.FHasClient);
    EXPECT_EQ(back.FMasterOffset, s.FMasterOffset);
    EXPECT_EQ(back.FMasterRange, s.FMasterRange);
    EXPECT_EQ(back.FMasterDisplay, s.FMasterDisplay);
    EXPECT_EQ(back.FMasterWindow, s.FMasterWindow);
    EXPECT_EQ(back.FMasterSetNo, s.FMasterSetNo);
    EXPECT_EQ(back.FFFTMinSamples, s.FFFTMinSamples);
    EXPECT_EQ(back.FFFTMaxFreq, s.FFFTMaxFreq);
    EXPECT_EQ(back.FFFTMinFreq, s.FFFTMinFreq);
    EXPECT_EQ(back.FClientOffset, s.FClientOffset);
    EXPECT_EQ(back.FClientRange, s.FClientRange);
    EXPECT_EQ(back.FClientDisplay, s.FClientDisplay);
    EXPECT_TRUE(back.FMasterFixScale);
    EXPECT_TRUE(back.FClientFixScale);
    EXPECT_EQ(back.FFilterFilter, dfBandPass);
    EXPECT_EQ(back.FAssignedChannel, s.FAssignedChannel);
    EXPECT_EQ(back.FFilterLoFreq, s.FFilterLoFreq);
    EXPECT_EQ(back.FFilterHiFreq, s.FFilterHiFreq);
    EXPECT_EQ(back.FFilterSlope, s.FFilterSlope);
    EXPECT_EQ(back.FMasterFixMax, s.FMasterFixMax);
    EXPECT_EQ(back.FClientFixMax, s.FClientFixMax);
    // Two and not three: the item added before reading is gone.
    ASSERT_EQ(back.Correlators().Count(), 2);
    EXPECT_EQ(back.Correlators().GetCorrelator(2)->XSamples(), 200);
    EXPECT_EQ(back.Correlators().GetCorrelator(2)->CorrFreq(), 2000);
    EXPECT_EQ(back.Correlators().GetCorrelator(2)->ScaleFactor(), 1.0f);

    // A display mode, window or filter this program does not know is
    // refused with a message, not taken as an ordinal.
    QByteArray bad = xml;
    bad.replace("Type=\"3\"", "Type=\"9\"");
    // This makes sure that the replacement found its text. Otherwise the unchanged document would
    // be read and the refusal would not be tested.
    ASSERT_NE(bad, xml);
    TXMLStream in2;
    ASSERT_TRUE(in2.LoadFrom(bad));
    TTrDiaSetup refused;
    in2.XMLIn(refused, QStringLiteral("TRDiaContainer"));
    EXPECT_FALSE(in2.Serializer().Messages().isEmpty());
    // The unknown filter leaves the field at the value of a new setup.
    EXPECT_EQ(refused.FFilterFilter, dfNone);
}

TEST_F(TrDiaSetupFile, RefusedHeadersChangeNoFieldButEmptyTheCorrelators)
{
    TTrDiaSetup s;
    Fill(s, true);
    ASSERT_TRUE(Save(s));
    const QByteArray good = ReadAll();
    struct Case {
        const char* what;
        int offset;
        char value;
    };
    // Each case changes one byte of a block that otherwise loads, so a refusal can only come from
    // that field. Offset 64, for example, is the low byte of the client display, which goes from 1
    // to 3.
    const Case cases[] = {
        {"version 255", 16, char(0xFF)},
        {"identifier", 2, 'X'},
        {"master display 3", 36, 3},
        {"client display 3", 64, 3},
        {"window 7", 38, 7},
        {"filter 5", 68, 5},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        bad[c.offset] = c.value;
        WriteAll(bad);
        TTrDiaSetup t;
        // The target starts with one correlator and an offset of 9. After a refusal the offset is
        // still 9 but the list is empty, so a caller cannot count on its old correlators once Load
        // has failed.
        t.Correlators().AddNewItem();
        t.FMasterOffset = 9;
        EXPECT_FALSE(Load(t)) << c.what;
        EXPECT_EQ(t.FMasterOffset, 9) << c.what;
        EXPECT_EQ(t.Correlators().Count(), 0) << c.what;
    }
    // A short block fails; a nonzero header-size field is not looked at.
    WriteAll(good.left(511));
    TTrDiaSetup t;
    EXPECT_FALSE(Load(t));
    QByteArray other = good;
    // The two bytes make the header-size field 0x1234 instead of 0.
    other[18] = 0x34;
    other[19] = 0x12;
    WriteAll(other);
    // The setup whose load just failed is used again, so a failure does not stop a later load from
    // filling it.
    EXPECT_TRUE(Load(t));
    EXPECT_EQ(t.FMasterSetNo, 77);
}
