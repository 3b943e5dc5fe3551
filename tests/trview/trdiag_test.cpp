// The transient-record diagram over small .tra and .tradb fixtures made by
// the test byte writers: header texts, set stepping, samples in mV, and the
// buffer-fed waveform diagram.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QLocale>

#include <QFileInfo>

#include "storage/tradbfix.h"
#include "storage/trfixtures.h"
#include "trview/trdiag.h"
#include "trview/trwavdia.h"

using trfix::Zelk4Set;
using trfix::Zelk4Spec;

namespace {

// Sets of 64 samples at 10 MHz, pretrigger 16; set n has index Index(n),
// channel Chan(n) and samples n, -n, 2n, ...; gain 0 dB (0.152587890625 mV
// per step).
Zelk4Spec Sets(int count, std::function<int(int)> Index = [](int n) { return n; },
               std::function<int(int)> Chan = [](int) { return 1; })
{
    Zelk4Spec s;
    s.SamplesPerSet = 64;
    // Samples are 16 bits wide, so 64 of them take 128 bytes.
    s.BytesPerSet = 128;
    for (int n = 1; n <= count; ++n) {
        Zelk4Set set;
        set.Channel = uint16_t(Chan(n));
        set.TRIndex = Index(n);
        set.AbsTime = 1000 * n;
        set.PreTriggerSamples = 16;
        set.Threshold = 100;
        // The sign alternates while the amount grows by n: set 2 holds 2, -4, 6, -8 and so on. The
        // largest amount in these tests is 12 x 64 = 768, well inside 16 bits.
        for (int i = 0; i < 64; ++i)
            set.Samples.push_back(int16_t((i % 2 ? -1 : 1) * n * (i + 1)));
        s.Sets.push_back(set);
    }
    return s;
}

class TRDiagramTest : public ::testing::Test {
protected:
    // The returned path can go straight to SetFileName.
    QString Write(const QString& name, const Zelk4Spec& spec) { return Files.Write(name, MakeZelk4(spec).Bytes); }
    trfix::TempFiles Files;
};

}  // namespace

TEST_F(TRDiagramTest, HeaderTexts)
{
    // The header groups digits by locale, so German is set here to make 1234 appear as 1.234.
    trfix::LocaleScope locale(QLocale(QLocale::German, QLocale::Germany));
    // Only set 5 has index 1234 and channel 3, so a header built from another set would show.
    const QString path = Write("h.tra", Sets(6, [](int n) { return n == 5 ? 1234 : n; }, [](int n) { return n == 5 ? 3 : 1; }));
    TTRDiagram d;
    // The time text comes from this handler, so the expected header needs no time formatting of
    // its own.
    d.OnGetTimeText = [](QString& t) { t = QStringLiteral("00:00:01.5"); };
    d.SetFileName(path);
    d.SetSetNo(5);
    // SetSetNo only selects the set; Reload brings in its data before the header is read.
    d.Reload();
    QString t;
    d.GetHeaderText(t);
    EXPECT_EQ(t, QStringLiteral("File: ") + path + QStringLiteral("  Chan: 3  Set: 5  Index: 1.234  00:00:01.5  Time [µs]"));
    // Offset and samples: the view counted from the pretrigger.
    d.SetView(20, 32);
    // The flags choose which parts appear. The offset is the view start less the pretrigger: 20 -
    // 16 = 4.
    d.BuildHeaderText(hfOffset | hfSamples | hfAxisName, t);
    EXPECT_EQ(t, QStringLiteral("Offset: 4  Samples: 32  Time [µs]"));
    // The axis name follows the display mode: time in µs becomes frequency in kHz.
    d.SetDisplayMode(tmFFTLin);
    d.BuildHeaderText(hfSet | hfAxisName, t);
    EXPECT_EQ(t, QStringLiteral("Set: 5  Frequency [kHz]"));
    // The flag outweighs a file that is otherwise readable.
    d.SetForceInvalid(true);
    d.GetHeaderText(t);
    EXPECT_EQ(t, QStringLiteral("[ No data ]"));

    TTRDiagram e;
    e.GetHeaderText(t);
    EXPECT_EQ(t, QStringLiteral("No file specified."));
    e.SetFileName(Files.Path("x.tra"));
    e.GetHeaderText(t);
    EXPECT_EQ(t, QStringLiteral("Invalid file: ") + Files.Path("x.tra"));
    EXPECT_EQ(e.GetSetsOnFile(), 0);
    EXPECT_FALSE(e.HasNextSet());
    // A file that cannot be read is not called invalid: the header says why
    // (on one line); a file read whose content is none is invalid.
    const struct {
        QString file;
        QString header;
    } unread[] = {
        {Files.Path("pipe.tra"), Files.Path("pipe.tra") + " cannot be opened. It is a named pipe, not a regular file."},
        {Files.Path("pipe.tradb"),
         Files.Path("pipe.tradb") + " cannot be opened. It is a named pipe, not a regular file."},
        {Files.Write("junk.tra", std::vector<uint8_t>(100, 1)), "Invalid file: " + Files.Path("junk.tra")},
    };
    for (const auto& u : unread) {
        // The junk file was written while the table was built; the two pipes are made here.
        // Opening a pipe for reading normally blocks until a writer comes, so the diagram has to
        // detect the file type rather than wait.
        if (u.file.contains("pipe")) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(u.file).constData(), 0600), 0);
        }
        // One diagram takes all three files in turn, so a message left over from the previous file
        // would show in the next header.
        e.SetFileName(u.file);
        e.GetHeaderText(t);
        EXPECT_EQ(t, u.header);
        EXPECT_EQ(e.GetSetsOnFile(), 0);
    }
}

TEST_F(TRDiagramTest, InfoTextWithTheFile)
{
    // The C locale keeps the numbers in the text independent of the machine's settings.
    trfix::LocaleScope locale(QLocale::c());
    const QString path = Write("info.tra", Sets(1));
    TTRDiagram d;
    d.SetFileName(path);
    QString t;
    d.GetInfoText(true, t);
    EXPECT_EQ(t, QStringLiteral("File:        \tinfo.tra\nPath:        \t") + QFileInfo(path).path() +
                     QStringLiteral("\nFile format: \tZelk4/Zelk5\nSample rate: \t10 MHz\nSamples:     \t64\n"
                                    "Pretrigger:  \t16"));
}

TEST_F(TRDiagramTest, Navigation)
{
    TTRDiagram one;
    one.SetFileName(Write("one.tra", Sets(1)));
    // A newly opened file stands on set 1, and with a single set there is no step in either
    // direction.
    EXPECT_EQ(one.SetNo(), 1);
    EXPECT_FALSE(one.HasPreviousSet());
    EXPECT_FALSE(one.HasNextSet());
    EXPECT_FALSE(one.GotoNextSet());

    TTRDiagram d;
    // The index is ten times the set number, so the two cannot be mistaken for each other.
    d.SetFileName(Write("twelve.tra", Sets(12, [](int n) { return 10 * n; })));
    EXPECT_EQ(d.GetSetsOnFile(), 12);
    EXPECT_EQ(d.TRAIMin(), 10);
    EXPECT_EQ(d.TRAIMax(), 120);
    // A number past the end is limited to the last set, 12.
    d.SetSetNo(1000);
    EXPECT_EQ(d.SetNo(), 12);
    d.Reload();
    EXPECT_EQ(d.GetTRIndex(), 120);
    EXPECT_TRUE(d.HasPreviousSet());
    EXPECT_FALSE(d.HasNextSet());
    EXPECT_FALSE(d.GotoNextSet());
    EXPECT_EQ(d.SetNo(), 12);
    EXPECT_TRUE(d.GotoPreviousSet());
    EXPECT_EQ(d.SetNo(), 11);
    // The index is already that of set 11 without a Reload, so the step loads the set itself,
    // unlike SetSetNo.
    EXPECT_EQ(d.GetTRIndex(), 110);
    d.SetSetNo(1);
    d.Reload();
    EXPECT_FALSE(d.HasPreviousSet());
    EXPECT_TRUE(d.GotoNextSet());
    EXPECT_EQ(d.SetNo(), 2);
}

TEST_F(TRDiagramTest, SamplesInMillivolts)
{
    Zelk4Spec spec = Sets(2);
    // The vector counts from 0, so this is set 2, the one selected below.
    spec.Sets[1].Samples[0] = 32764;
    TTRDiagram d;
    d.SetFileName(Write("mv.tra", spec));
    d.SetSetNo(2);
    d.Reload();
    EXPECT_EQ(d.Samples(), 64);
    EXPECT_EQ(d.PreTrigger(), 16);
    EXPECT_EQ(d.SampleRate(), 10000000);
    // The start value of -7 would remain visible in any element that ReadData did not fill.
    std::vector<float> mv(3, -7.0f);
    d.ReadData(mv.data(), 0, 3);
    ASSERT_TRUE(d.HasData());
    // raw 32764, -4, 6 times 625/4096 mV
    EXPECT_EQ(mv[0], 4999.3896484375f);
    EXPECT_EQ(mv[1], -0.6103515625f);
    EXPECT_EQ(mv[2], 0.91552734375f);
    // Full scale: 2^15 steps.
    EXPECT_FLOAT_EQ(d.FullScale(), 5000.0f);
}

TEST_F(TRDiagramTest, DatabaseFileShowsItsSets)
{
    trfix::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, 3);
    spec.Params = {tradbfix::Param{1, 1, 3, 10.0, 0.5}};
    for (int i = 1; i <= 3; ++i) {
        tradbfix::Set s;
        s.Time = 10000 * i;
        s.TRAI = 1000 + i;
        s.Chan = 3;
        s.Pretrigger = 8;
        s.Thr = 40;
        s.Samples = 32;
        // All samples of a set equal its number, so the value read tells which set was loaded.
        std::vector<int16_t> raw(32, int16_t(i));
        s.Blob = tradbfix::RawBlob(raw);
        spec.Sets.push_back(s);
    }
    const QString path = Files.Path("db.tradb");
    ASSERT_TRUE(tradbfix::MakeTradb(path, spec));
    TTRDiagram d;
    d.OnGetTimeText = [](QString& t) { t = QStringLiteral("T"); };
    d.SetFileName(path);
    ASSERT_EQ(d.GetSetsOnFile(), 3);
    // The step goes from set 1 to set 2, whose index 1002 is shown as 1,002 in the US locale.
    EXPECT_TRUE(d.GotoNextSet());
    d.Reload();
    QString t;
    d.BuildHeaderText(hfChannel | hfSet | hfIndex, t);
    EXPECT_EQ(t, QStringLiteral("Chan: 3  Set: 2  Index: 1,002"));
    std::vector<float> mv(2);
    d.ReadData(mv.data(), 0, 2);
    EXPECT_EQ(mv[0], 1.0f);  // 2 x 0.5 mV
}

TEST(TRWaveDiagram, SetDataCopiesAndSetsTheFFTMaximum)
{
    TTRWaveDiagram d;
    std::vector<float> data(4096);
    for (int i = 0; i < 4096; ++i)
        data[size_t(i)] = float(i);
    d.SetData(data.data(), 4096, 10000000);
    // The highest frequency is half the sample rate: 10 MHz gives 5 MHz.
    EXPECT_EQ(d.FFTMaxFreq(), 5000000);
    EXPECT_EQ(d.Samples(), 4096);
    EXPECT_EQ(d.ViewRange(), 4096);
    // The size is in bytes, four for each float.
    EXPECT_EQ(d.BufferSize(), 4 * 4096);
    data[5] = -1;  // the diagram keeps its own copy
    std::vector<float> out(3);
    // Reading starts at sample 4, so the result includes sample 5, the one just changed in the
    // caller's array.
    d.ReadData(out.data(), 4, 3);
    EXPECT_EQ(out, (std::vector<float>{4, 5, 6}));
    // A nil buffer: zeros, the data flag as it was.
    d.SetDataPreTrigger(nullptr, 10, 10000000, 2);
    EXPECT_EQ(d.PreTrigger(), 2);
    // The vector still holds 4, 5, 6, so the zeros must have been written by this call.
    d.ReadData(out.data(), 0, 3);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0}));
}
