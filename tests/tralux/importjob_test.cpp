// The import run without its window: the conversion table, clock and
// threshold, the edit limits, and whole imports of temporary text and
// FAMOS files read back through the transient-record reader in mV, with
// and without libFLAC; batches with vanished files, existing outputs and a
// failed creation.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sqlquery.h"
#include "process_io.h"
#include "traluxfix.h"
#include "storage/ae_db.h"
#include "storage/libflac.h"
#include "storage/sqlite3lib.h"
#include "storage/trgenopn.h"
#include "tralux/core/dktinpdev.h"
#include "tralux/core/importjob.h"
#include "childrun.h"


namespace {

using Rows = std::vector<std::string>;

// Records what the form would show.
class Recorder : public TImportFeedback {
public:
    void Status(const QString& t) override { Statuses << t; }
    void Error(const QString& t) override { Errors << t, Stages << "error"; }
    void Warning(const QString& t) override { Warnings << t, Stages << "warning"; }
    void Writing() override { Stages << "writing"; }
    void WritingEnded() override { Stages << "written"; }
    void Information(const QString& t) override { Infos << t; }
    TOverwriteAnswer ConfirmOverwrite(const QString& f, bool batch) override
    {
        Questions << f + (batch ? QStringLiteral(" (batch)") : QString());
        return Answer;
    }
    void ShowResult(const QString& f) override { Shown << f; }
    void Progress(int64_t done, int64_t total) override
    {
        EXPECT_LE(done, total);
        ++ProgressCalls;
        if (CancelAtProgress > 0 && ProgressCalls >= CancelAtProgress)
            Cancel = true;
    }
    bool Cancelled() const override { return Cancel || (!CancelAtStatus.isEmpty() && Statuses.contains(CancelAtStatus)); }
    bool BeginReplace() override
    {
        Stages << "replace";
        return TImportFeedback::BeginReplace();
    }
    void ReplaceEnded() override { Stages << "replaced"; }

    QStringList Statuses, Errors, Warnings, Infos, Questions, Shown;
    // The busy stage of writing, its end and the boxes, in order.
    QStringList Stages;
    TOverwriteAnswer Answer = TOverwriteAnswer::oaYes;
    int ProgressCalls = 0;
    int CancelAtProgress = 0;     // the user cancels at this progress report
    QString CancelAtStatus;       // or once this status was shown
    bool Cancel = false;
};

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

TEST(ImportConversion, Table)
{
    const float step100 = ImportStep(2);   // 100 mV over 32768 steps
    struct Case {
        const char* name;
        std::vector<float> samples;
        float factor, step;
        std::vector<int16_t> data;
        bool overflow;
    } cases[] = {
        {"range 100 mV, 50 mV", {50}, 1, step100, {16384}, false},
        {"-range is the last step", {-100}, 1, step100, {-32768}, false},
        {"+range is clipped", {100}, 1, step100, {32767}, true},
        {"half steps to even", {2.5f, 3.5f, -2.5f, 0.5f, -0.5f}, 1, 1, {2, 4, -2, 0, 0}, false},
        {"NaN is 0", {1, NaN}, 1, 1, {1, 0}, true},
        {"+Inf", {Inf}, 1, 1, {32767}, true},
        {"-Inf", {-Inf}, 1, 1, {-32768}, true},
        {"huge scale x huge sample", {3e38f, -3e38f}, 1e26f, 1, {32767, -32768}, true},
        {"large but finite", {1e30f}, 1e6f, 0.001f, {32767}, true},
        {"scale", {-4, 4.4f}, 2.5f, 1, {-10, 11}, false},
    };
    for (const Case& c : cases) {
        const TConversion r = ConvertSamples(c.samples.data(), int32_t(c.samples.size()), c.factor, c.step, 0.1f);
        EXPECT_EQ(r.Data, c.data) << c.name;
        EXPECT_EQ(r.Overflow, c.overflow) << c.name;
    }
    const std::vector<float> wave = {0.01f, -0.05f, 0.02f, -0.2f, 0.5f};
    TConversion r = ConvertSamples(wave.data(), 5, 1, 1, 0.1f);
    EXPECT_EQ(r.Crossing, 3);
    EXPECT_FLOAT_EQ(r.MaxAbs, 0.5f);
    r = ConvertSamples(wave.data(), 5, 1, 1, 0.005f);
    EXPECT_EQ(r.Crossing, 0);
    r = ConvertSamples(wave.data(), 5, 1, 1, 1);
    EXPECT_EQ(r.Crossing, 0);   // never reached
}

// Long runs of values (ties, limits, values that are no number) give what
// the plain formula gives, value by value.
TEST(ImportConversion, LongRunsAsThePlainFormula)
{
    std::vector<float> samples;
    for (int k = -70000; k <= 70000; ++k)
        samples.push_back(float(k) * 0.5f);   // every half step in and beyond the range
    for (float v : {NaN, Inf, -Inf, 3e38f, -3e38f, 1e-45f, -0.0f, 32767.5f, -32768.5f, 32766.5f})
        samples.insert(samples.begin() + 5003, v);
    for (float factor : {1.0f, 0.3f, 7.1f}) {
        const TConversion r = ConvertSamples(samples.data(), int32_t(samples.size()), factor, 1.0f, 1e9f);
        float maxAbs = 0;
        int32_t crossing = -1;
        for (size_t i = 0; i < samples.size(); ++i) {
            const float v = factor * samples[i];
            const double q = std::isnan(v) ? 0 : std::clamp(std::nearbyint(double(v)), -32768.0, 32767.0);
            ASSERT_EQ(r.Data[i], int16_t(q)) << i << " " << factor;
            if (!std::isnan(v))
                maxAbs = std::max(maxAbs, std::fabs(v));
            if (crossing < 0 && std::fabs(v) >= 1e9f)
                crossing = int32_t(i);
        }
        EXPECT_TRUE(r.Overflow);
        EXPECT_EQ(r.MaxAbs, maxAbs);
        EXPECT_EQ(r.Crossing, crossing);
    }
}

// In pieces (each asked whether to stop) the conversion gives what one call
// gives: the first crossing in a later piece, the largest value, the
// clipped and the values that are no number of every piece, byte for byte;
// a stop ends it before the next piece.
TEST(ImportConversion, InPiecesAsInOneCall)
{
    std::vector<float> samples(3500000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int(i * 7919 % 20001) - 10000) * 0.001f;
    samples[1500000] = 450;                       // the crossing and the peak, in the second piece
    samples[20] = samples[3400000] = -350;        // clipped in the first and the last
    samples[2200000] = NaN;
    std::vector<uint8_t> whole(2 * samples.size()), pieces(2 * samples.size());
    const int32_t n = int32_t(samples.size());
    const TConversionStats a = ConvertSamplesInto(samples.data(), n, 1, 0.01f, 400, whole.data());
    TConversionStats b;
    int asked = 0;
    ASSERT_TRUE(ConvertSamplesInto(samples.data(), n, 1, 0.01f, 400, pieces.data(), b, [&] { return ++asked < 0; }));
    EXPECT_EQ(asked, 4);
    EXPECT_TRUE(whole == pieces);
    EXPECT_EQ(b.Crossing, 1500000);
    EXPECT_EQ(std::tie(b.Crossed, b.Crossing, b.MaxAbs, b.Clipped, b.NotNumbers, b.Overflow),
              std::tie(a.Crossed, a.Crossing, a.MaxAbs, a.Clipped, a.NotNumbers, a.Overflow));
    asked = 0;
    EXPECT_FALSE(ConvertSamplesInto(samples.data(), n, 1, 0.01f, 400, pieces.data(), b, [&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
}

TEST(ImportConversion, FactorClockAndLimits)
{
    EXPECT_FLOAT_EQ(ImportFactor({2.5f, 20}), 2.5e20f);
    EXPECT_FLOAT_EQ(ImportFactor({2.5f, -20}), 2.5e-20f);
    struct Clock {
        double interval, period;
    } clocks[] = {{1e-10, 1e-9}, {2, 1}, {0, 1e-9}, {std::nan(""), 1e-9}, {-1e-6, 1e-9}, {2.5e-9, 3e-9}, {1e-6, 1e-6}};
    for (const Clock& c : clocks)
        EXPECT_DOUBLE_EQ(ImportClockPeriod(c.interval), c.period) << c.interval;
    EXPECT_EQ(PeriodToRate(TBaseClock{ImportClockPeriod(1e-10)}), 1000000000);

    EXPECT_EQ(ClampPretrigger(99999), 8192);
    EXPECT_EQ(ClampPretrigger(-9000), -8192);
    EXPECT_EQ(ClampPretrigger(-100), -100);
    EXPECT_FLOAT_EQ(ClampThreshold(-5), 5);
    EXPECT_FLOAT_EQ(ClampThreshold(5000), 1000);
    EXPECT_FLOAT_EQ(ClampScale(0), 1e-6f);
    EXPECT_FLOAT_EQ(ClampScale(1e9), 1e6f);
    EXPECT_EQ(ClampScale10(-99), -20);

    EXPECT_EQ(MeasurementRange(4).BoxEntry, QStringLiteral("+/- 10 V"));
    EXPECT_EQ(MeasurementRange(7).RangemV, 100);
    EXPECT_EQ(MeasurementRange(-1).Text, QStringLiteral("100 mV"));
    EXPECT_EQ(ImportOutputName(QStringLiteral("/a.b/wave.txt")), QStringLiteral("/a.b/wave.tradb"));
    EXPECT_EQ(ImportOutputName(QStringLiteral("/a.b/wave")), QStringLiteral("/a.b/wave.tradb"));
}

// The overflow message never contradicts itself: whatever was cut, the
// largest value detected stands above the largest allowed, and the message
// says how many samples were cut and to what.
TEST(ImportConversion, OverflowMessageNamesWhatWasCut)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> samples;   // mV at the 100 mV range
        const char* cut;              // the second line
    };
    const Case cases[] = {
        {"exactly the range's end", {100, 50, -100},
         "1 of the 3 samples lie beyond the measurement range of +/- 100 mV and were cut to -100 mV or 99.9969 mV."},
        {"beyond below", {-100.01f, 1, 2, 3},
         "1 of the 4 samples lie beyond the measurement range of +/- 100 mV and were cut to -100 mV or 99.9969 mV."},
        {"every sample", {99.999f, 250, -1e9f, inf},
         "Every sample (all 4) lies beyond the measurement range of +/- 100 mV and was cut to -100 mV or 99.9969 mV: "
         "the stored waveform holds nothing of the signal."},
        {"and no numbers", {200, nan, nan, 1},
         "1 of the 4 samples lie beyond the measurement range of +/- 100 mV and were cut to -100 mV or 99.9969 mV. "
         "2 of the 4 samples were no numbers and are stored as 0."},
    };
    const QRegularExpression head(QStringLiteral("^Data overflow detected \\(Max detected: (\\S+) mV, max allowed (\\S+) mV\\)\\.$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TConversion r = ConvertSamples(c.samples.data(), int32_t(c.samples.size()), 1, ImportStep(2), 1);
        ASSERT_TRUE(r.Overflow);
        const QStringList lines = OverflowWarningText(r, int32_t(c.samples.size()), 2).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3);
        const QRegularExpressionMatch m = head.match(lines[0]);
        ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
        EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble());
        EXPECT_EQ(lines[1], QString::fromUtf8(c.cut));
        EXPECT_EQ(lines[2], "Decrease scale factor or increase measurement range to avoid overflow.");
        EXPECT_EQ(ClippedSamplesText(r, int32_t(c.samples.size()), 2), lines[1]);
    }
    // Nothing cut: no text.
    const float fine[] = {99.99f, -100};
    EXPECT_EQ(ClippedSamplesText(ConvertSamples(fine, 2, 1, ImportStep(2), 1), 2, 2), QString());
}

TEST(ImportList, RowsOfTextAndFamosFiles)
{
    QTemporaryDir dir;
    QByteArray text = "1e-6\n998\n";
    for (int i = 0; i < 998; ++i)
        text += QByteArray::number(i * 0.5) + "\n";
    QFile f(dir.filePath("t.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    // The same rows from the whole file and from what the form reads of it.
    for (bool head : {false, true}) {
        TTXTReader txt;
        ASSERT_TRUE(head ? txt.ReadHead(f.fileName()) : txt.ReadFile(f.fileName()));
        const TFileListRows rows = TextFileRows(txt);
        EXPECT_EQ(rows.Columns, (QStringList{"Line", "Value", "Converted to"}));
        ASSERT_EQ(rows.Rows.size(), 502u);   // lines 1 to 501 of 1000, and "<more>"
        EXPECT_EQ(rows.Rows[0], (QStringList{"1", "1e-6", "1000 ns interval"}));
        EXPECT_EQ(rows.Rows[1], (QStringList{"2", "998", "998 Samples"}));
        EXPECT_EQ(rows.Rows[2], (QStringList{"3", "0", "Sample     1:  0"}));
        EXPECT_EQ(rows.Rows[500], (QStringList{"501", "249", "Sample   499:  249"}));
        EXPECT_EQ(rows.Rows[501], QStringList{"<more>"});
    }

    QFile g(dir.filePath("f.dsf"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("|CF,2,1,1;|NT;|CS,1,6,1,abcd;");
    g.close();
    TDSFReader dsf;
    ASSERT_TRUE(dsf.ReadFile(g.fileName()));
    const TFileListRows keys = FamosFileRows(dsf);
    EXPECT_EQ(keys.Columns, (QStringList{"Key", "Parameters"}));
    ASSERT_EQ(keys.Rows.size(), 3u);
    EXPECT_EQ(keys.Rows[1], (QStringList{"NT", "<none>"}));
    EXPECT_EQ(keys.Rows[2], (QStringList{"CS", "1 samples"}));
}

class ImportRun : public TTraluxTest {
protected:
    void TearDown() override
    {
        SetLibFlacDisabled(false);
        TTraluxTest::TearDown();
    }
    // The set of a written file in mV; its pretrigger and rate are kept.
    std::vector<float> ReadBack(const QString& path) { return TTraluxTest::ReadBack(path, &FPretrigger, &FRate); }
    Recorder FFeedback;
    int32_t FPretrigger = -1;
    int32_t FRate = 0;
};

TEST_F(ImportRun, TextFileEndToEndWithAndWithoutFlac)
{
    for (bool flac : {true, false}) {
        SCOPED_TRACE(flac ? "FLAC" : "raw");
        if (flac && !LoadLibFlac())
            GTEST_SKIP() << "libFLAC is not installed";
        SetLibFlacDisabled(!flac);
        // Six values, then 2000 zeros so that the FLAC blob is the smaller.
        const QString in = Write("wave.txt", "2e-7\n2006\n0.01\n-0.03\n0.2\n-50\n49.9\n100.5\n" + QByteArray("0\n").repeated(2000));
        Recorder fb;
        TImportSettings s;
        s.Scale = 2;
        s.Scale10 = -1;   // 0.2 mV per unit
        s.FindThreshold = true;
        s.Threshold = 0.03f;
        TImportJob job(s, fb);
        const auto results = job.RunBatch({in});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCompleted);
        const QString out = FDir.filePath("wave.tradb");
        EXPECT_EQ(results[0].OutputFile, out);
        EXPECT_TRUE(fb.Errors.isEmpty()) << fb.Errors.join("|").toStdString();
        EXPECT_TRUE(fb.Warnings.isEmpty());
        EXPECT_EQ(fb.Shown, QStringList{out});
        EXPECT_EQ(fb.Statuses, (QStringList{"Reading wave.txt ...", "Creating TR-File " + out + " ...", "Initializing TR-File...",
                                            "Writing Data ...", "Closing file ...", ReplacingStatusText(out),
                                            out + " completed."}));

        const std::vector<float> mv = ReadBack(out);
        std::vector<float> expected = {0.002f, -0.006f, 0.04f, -10, 9.98f, 20.1f};
        expected.resize(2006, 0.0f);
        ASSERT_EQ(mv.size(), expected.size());
        for (size_t i = 0; i < mv.size(); ++i)
            EXPECT_NEAR(mv[i], expected[i], 0.0016) << i;   // half a step of 100 mV / 32768
        EXPECT_EQ(FPretrigger, 2);                          // |0.04| >= 0.03 first
        EXPECT_EQ(FRate, 5000000);
        EXPECT_EQ(SqlRows(out, "select Time, TRAI, Chan, Status, ParamID, Pretrigger, Thr, SampleRate, Samples, "
                               "DataFormat from tr_data"),
                  Rows{std::string("0|1|1|0|1|2|10|5000000|2006|") + (flac ? "2" : "0")});
        EXPECT_EQ(SqlRows(out, "select ID, SetupID, Chan, round(\"ADC_\xC2\xB5V\", 5), round(TR_mV * 1e9) from tr_params"),
                  Rows{"1|1|1|3.05176|3051758.0"});
        EXPECT_EQ(SqlRows(out, "select Value from tr_globalinfo where Key = 'TimeBase'"), Rows{"5000000"});
    }
}

TEST_F(ImportRun, ThresholdStepsAndPretriggerFromTheEdit)
{
    SetLibFlacDisabled(true);
    const QString in = Write("w.txt", "1e-6\n3\n1\n2\n3\n");
    TImportSettings s;
    s.Pretrigger = -17;
    TImportJob job(s, FFeedback);
    ASSERT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioCompleted);
    // 0.1 mV at 100 mV: 100 µV / 3.0518 µV = 32.8 -> 33 steps.
    EXPECT_EQ(SqlRows(FDir.filePath("w.tradb"), "select Pretrigger, Thr from tr_data"), Rows{"-17|33"});
}

TEST_F(ImportRun, FamosFileWithAndWithoutInterval)
{
    SetLibFlacDisabled(true);
    auto famos = [](bool withInterval) {
        QByteArray data;
        for (float v : {1.0f, -2.0f, 0.5f, 3.0f}) {
            char b[4];
            std::memcpy(b, &v, 4);
            data += QByteArray(b, 4);
        }
        return QByteArray("|CF,2,1,1;\r\n") + (withInterval ? "|CD,2,  30,  1E-5, 1, s, 0, 0, 0;\r\n" : "") +
               "|CS,1,        27,         1," + data + ";\n";
    };
    TImportSettings s;
    s.RangeIndex = 0;   // 1 mV: 2 and 3 mV are clipped
    TImportJob job(s, FFeedback);
    const auto results = job.RunBatch({Write("a.dsf", famos(true)), Write("b.dat", famos(false))});
    ASSERT_EQ(results.size(), 2u);
    const std::vector<float> mv = ReadBack(FDir.filePath("a.tradb"));
    ASSERT_EQ(mv.size(), 4u);
    EXPECT_NEAR(mv[0], 1 - 1.0 / 32768, 1e-5);   // +range is the last step below it
    EXPECT_NEAR(mv[1], -1, 1e-5);
    EXPECT_NEAR(mv[2], 0.5, 1e-5);
    EXPECT_EQ(FRate, 100000);
    ReadBack(FDir.filePath("b.tradb"));
    EXPECT_EQ(FRate, 1000000000);   // no interval: 1 ns
    // Clipped: the outcome and the notes say how many samples were cut, and
    // the batch of two runs unattended (no box).
    const QString cut = "3 of the 4 samples lie beyond the measurement range of +/- 1 mV and were cut to -1 mV or "
                        "0.999969 mV.";
    EXPECT_TRUE(FFeedback.Statuses.contains(FDir.filePath("a.tradb") + " completed, clipped."));
    EXPECT_TRUE(FFeedback.Statuses.contains(FDir.filePath("b.tradb") + " completed, clipped."));
    EXPECT_EQ(results[0].Outcome, TImportOutcome::ioClipped);
    EXPECT_EQ(results[0].Notes, QStringList{cut});
    EXPECT_EQ(results[1].Notes, (QStringList{cut, "The sample interval is unknown; 1 ns was used."}));
    EXPECT_TRUE(FFeedback.Warnings.isEmpty());
    EXPECT_EQ(FFeedback.Statuses.last(), "2 of 2 files completed, 2 of them clipped.");
    EXPECT_EQ(FFeedback.Shown.size(), 2);

    // A single file keeps its box, once the writing has ended.
    Recorder single;
    single.Answer = TOverwriteAnswer::oaYes;
    TImportJob one(s, single);
    EXPECT_EQ(one.RunBatch({FDir.filePath("a.dsf")}).at(0).Outcome, TImportOutcome::ioClipped);
    ASSERT_EQ(single.Warnings.size(), 1);
    EXPECT_EQ(single.Warnings[0], "Data overflow detected (Max detected: 3 mV, max allowed 0.999969 mV).\n" + cut +
                                      "\nDecrease scale factor or increase measurement range to avoid overflow.");
    EXPECT_EQ(single.Stages, (QStringList{"writing", "replace", "replaced", "written", "warning"}));
}

TEST_F(ImportRun, BatchSkipsFilesThatCannotBeReadAgain)
{
    SetLibFlacDisabled(true);
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    const QString b = Write("b.txt", "1e-6\n2\n3\n4\n");
    const QString c = Write("c.txt", "1e-6\n2\n5\n6\n");
    const QString d = Write("d.txt", "1e-6\n2\n7\nx\n");   // damaged since it was chosen
    ASSERT_TRUE(QFile::remove(b));                         // vanished since it was chosen
    TImportJob job(TImportSettings{}, FFeedback);
    const auto results = job.RunBatch({a, b, c, d});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCompleted);
    EXPECT_EQ(results[1].Outcome, TImportOutcome::ioRefused);
    EXPECT_EQ(results[2].Outcome, TImportOutcome::ioCompleted);
    EXPECT_EQ(results[3].Outcome, TImportOutcome::ioRefused);
    EXPECT_FALSE(QFile::exists(FDir.filePath("b.tradb")));
    EXPECT_FALSE(QFile::exists(FDir.filePath("d.tradb")));
    EXPECT_NEAR(ReadBack(FDir.filePath("c.tradb")).at(0), 5, 0.002);
    EXPECT_TRUE(FFeedback.Statuses.contains("b.txt refused."));
    // (a batch runs unattended: the reasons are in the results)
    EXPECT_TRUE(FFeedback.Infos.isEmpty());
    EXPECT_TRUE(FFeedback.Errors.isEmpty());
    const QStringList boxes{b + " cannot be imported: No such file or directory",
                            d + " cannot be imported: Invalid input in line 4 : \"x\""};
    EXPECT_EQ(results[1].Reason, boxes[0]);
    EXPECT_EQ(results[3].Reason, boxes[1]);
    EXPECT_EQ(FFeedback.Shown, (QStringList{FDir.filePath("a.tradb"), FDir.filePath("c.tradb")}));
}

// An input whose name leaves no room for its output's names fails with the
// name that is too long: the output's temporary file (12 bytes longer than
// the output's name), its lock file too (5 bytes longer), or the output's
// own name; nothing is left in the folder. The database is written first at
// "<folder>/<name>.XXXXXX.part/<name>": a name that fits the file system
// but makes that path longer than SQLite takes says so too, and the longest
// name that fits completes into a file that opens.
TEST_F(ImportRun, ANameTooLongSaysWhichNameItIs)
{
    SetLibFlacDisabled(true);
    const long max = ::pathconf(QFile::encodeName(FDir.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(max, 20);
    qsizetype folder = 0, most = 0;
    SQLitePathTooLongText(FDir.path(), &folder, &most);
    // A folder whose path is long enough for a name the file system takes
    // to reach SQLite's limit: its new file's path is twice the output's
    // name, 14 bytes and the folder's path.
    const qsizetype pad = std::max<qsizetype>(0, most + 1 - 14 - 2 * (max - 20) - folder - 1);
    const QString sub = pad > 0 ? QString(pad, QLatin1Char('p')) : QStringLiteral(".");
    ASSERT_TRUE(QDir(FDir.path()).mkpath(sub));
    const QString dir = QDir::cleanPath(FDir.filePath(sub));
    SQLitePathTooLongText(dir, &folder, &most);
    // the output's name whose new file's path is one or two bytes too long
    const long overPath = long(most + 1 - 14 - folder + 1) / 2;
    const long lengths = long(std::strlen(".tradb") - std::strlen(".txt"));   // (of the output over the input)
    ASSERT_LE(overPath, max - 12);
    const struct {
        long Input;   // bytes of the input's name (its output's are 2 more)
        const char* Says;   // null: it completes
    } cases[] = {
        {max - 11, "The name of its temporary file (its own name and "},
        {max - 6, "The names of its temporary file (its own name and "},
        {max - 1, "Its name is "},
        {overPath - lengths, "The new file is written first into a folder of its own beside it"},
        {overPath - lengths - 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Input);
        const QString name = QString(c.Input - 4, QLatin1Char('n')) + QStringLiteral(".txt");
        const QString in = Write((sub + '/' + name).toUtf8().constData(), "1e-6\n2\n1\n2\n");
        const QString out = ImportOutputName(in);
        Recorder fb;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({in});
        ASSERT_EQ(results.size(), 1u);
        if (!c.Says) {
            EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCompleted) << fb.Errors.join('\n').toStdString();
            bool exists = false;
            QString why;
            EXPECT_TRUE(OpenTRFile(out, exists, why)) << why.toStdString();
            QFile::remove(in);
            QFile::remove(out);
            continue;
        }
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioFailed);
        ASSERT_EQ(fb.Errors.size(), 1);
        EXPECT_TRUE(fb.Errors[0].startsWith(out + " could not be written.\n" + c.Says)) << fb.Errors[0].toStdString();
        EXPECT_TRUE(fb.Errors[0].contains(QStringLiteral("takes names of %1 bytes at most").arg(max)) ||
                    fb.Errors[0].contains(QStringLiteral("a database's path may have %1 bytes at most").arg(most)))
            << fb.Errors[0].toStdString();
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{name});
        QFile::remove(in);
    }
}

// A file that cannot be read gives one box, which names it and gives the
// reason (the system's, or the reader's own text), and the same text as
// its reason in the results; in a batch there is no box and the batch goes
// on with the next file.
TEST_F(ImportRun, AFileThatCannotBeReadGivesOneBoxWithItsReason)
{
    SetLibFlacDisabled(true);
    const QString good = Write("good.txt", "1e-6\n2\n1\n2\n");
    struct Case {
        const char* name;
        QByteArray content;   // null: the file is not there
        QString reason;       // after "<file> cannot be imported: "; empty: unknown format
    };
    const Case cases[] = {
        {"missing.txt", QByteArray(), "No such file or directory"},
        {"invalid.txt", "1e-6\n2\n7\nx\n", "Invalid input in line 4 : \"x\""},
        {"count.txt", "1e-6\n2,5\n1\n2\n", "Invalid input in line 2 : \"2,5\""},
        // the bytes of a binary file escaped, never raw; UTF-8 text as it is
        {"binary.txt", "\xA5M\xCA%\x01\x7F\xC3\n2\n1\n2\n", "Invalid input in line 1 : \"\\xA5M\\xCA%\\x01\\x7F\\xC3\""},
        {"unit.txt", "1e-6 \xC2\xB5s\n2\n1\n2\n", "Invalid input in line 1 : \"1e-6 \u00B5s\""},
        {"short.txt", "1e-6\n2\n1\n",
         "It holds only 3 lines; a text file gives the sample interval, the sample count and then each sample on a "
         "line of its own."},
        {"oneline.txt", "1e-6 3 1.5 -2 0.25\n",
         "All its values stand on one line; a text file gives the sample interval, the sample count and then each "
         "sample on a line of its own."},
        {"nodata.dat", "|CF,2,1,1;|CN,1,0,,0,,0,,0,;", ""},
        {"empty.dat", "", "The file is empty."},
        {"folder.txt", "/", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString in = FDir.filePath(QString::fromLatin1(c.name));
        if (c.content == "/")
            ASSERT_TRUE(QDir(FDir.path()).mkdir(QString::fromLatin1(c.name)));
        else if (!c.content.isNull())
            in = Write(c.name, c.content);
        const QString box = c.reason.isEmpty() ? in + " has unknown file format." : in + " cannot be imported: " + c.reason;
        Recorder fb;
        TImportJob job(TImportSettings{}, fb);
        const auto alone = job.RunBatch({in});
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(fb.Errors + fb.Infos + fb.Warnings, QStringList{box});
        EXPECT_EQ(alone[0].Outcome, TImportOutcome::ioRefused);
        EXPECT_EQ(alone[0].Reason, box);
        EXPECT_TRUE(fb.Statuses.contains(QString::fromLatin1(c.name) + " refused.")) << fb.Statuses.join(" | ").toStdString();
        Recorder batch;
        TImportJob job2(TImportSettings{}, batch);
        const auto results = job2.RunBatch({in, good});
        ASSERT_EQ(results.size(), 2u);
        EXPECT_TRUE((batch.Errors + batch.Infos + batch.Warnings).isEmpty());
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioRefused);
        EXPECT_EQ(results[0].Reason, box);
        EXPECT_EQ(results[1].Outcome, TImportOutcome::ioCompleted);
    }

    // A file its user may not read: the system's reason (as a user without
    // root's rights, which read every file).
    const QString locked = Write("locked.dat", "|CF,2,1,1;|CS,1,8,1,abcdefgh;");
    ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0), 0);
    const QString box = locked + " cannot be imported: File open error: Permission denied";
    auto attempt = [&] {
        Recorder fb;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({locked});
        return fb.Errors + fb.Infos == QStringList{box} && results.size() == 1 && results[0].Reason == box &&
               results[0].Outcome == TImportOutcome::ioRefused;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(attempt());
    } else {
        ASSERT_EQ(chmod(QFile::encodeName(FDir.path()).constData(), 0711), 0);
        EXPECT_TRUE(childrun::ChildSucceedsAsOtherUser(attempt));
        chmod(QFile::encodeName(FDir.path()).constData(), 0700);
    }
}

TEST_F(ImportRun, FilesWithNoSamplesToImportAreRefusedWithTheReason)
{
    const QString in = Write("p.dsf", "|CF,2,1,1;|CP,1,  20,  1,  2,  4,  16,  0,  0, 1,  0;|CS,1,6,1,abcd;");
    const QString bad = Write("q.dsf", "|CF,2,1,1;|CP,1,  20,  1,  x;|CS,1,6,1,abcd;");
    const QString none = Write("r.dat", "|CS,,0,;");
    const QString empty = Write("s.txt", "");
    TImportJob job(TImportSettings{}, FFeedback);
    const auto results = job.RunBatch({in, bad, none, empty});
    ASSERT_EQ(results.size(), 4u);
    const QStringList reasons{in + " cannot be imported: 16-bit integer samples are not supported.",
                              bad + " has unknown file format.",
                              none + " cannot be imported: The data entry holds no samples.",
                              empty + " cannot be imported: The file is empty."};
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].Outcome, TImportOutcome::ioRefused);
        EXPECT_EQ(results[i].Reason, reasons[qsizetype(i)]);
    }
    EXPECT_TRUE(FFeedback.Errors.isEmpty());
    EXPECT_FALSE(QFile::exists(FDir.filePath("p.tradb")));
    EXPECT_FALSE(QFile::exists(FDir.filePath("q.tradb")));
}

TEST_F(ImportRun, ExistingOutputsNeedConsent)
{
    SetLibFlacDisabled(true);
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    const QString b = Write("b.txt", "1e-6\n2\n3\n4\n");
    Write("a.tradb", "not a database");
    Write("b.tradb", "not a database either");
    FFeedback.Answer = TOverwriteAnswer::oaNo;
    TImportJob job(TImportSettings{}, FFeedback);
    auto results = job.RunBatch({a, b});
    EXPECT_EQ(results[0].Outcome, TImportOutcome::ioSkipped);
    EXPECT_EQ(results[1].Outcome, TImportOutcome::ioSkipped);
    EXPECT_EQ(FFeedback.Questions, (QStringList{FDir.filePath("a.tradb") + " (batch)", FDir.filePath("b.tradb") + " (batch)"}));
    QFile f(FDir.filePath("a.tradb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not a database"));   // untouched

    // Yes to all, over two earlier imports: asked once.
    QFile::remove(FDir.filePath("a.tradb"));
    QFile::remove(FDir.filePath("b.tradb"));
    FFeedback.Answer = TOverwriteAnswer::oaYes;
    job.RunBatch({a, b});
    FFeedback.Questions.clear();
    FFeedback.Answer = TOverwriteAnswer::oaYesToAll;
    results = job.RunBatch({a, b});
    EXPECT_EQ(FFeedback.Questions.size(), 1);
    EXPECT_EQ(results[1].Outcome, TImportOutcome::ioCompleted);
    // No to all: asked once, every existing output kept; the next batch
    // asks again.
    for (int run = 0; run < 2; ++run) {
        FFeedback.Questions.clear();
        FFeedback.Answer = TOverwriteAnswer::oaNoToAll;
        results = job.RunBatch({a, b});
        EXPECT_EQ(FFeedback.Questions.size(), 1) << run;
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioSkipped) << run;
        EXPECT_EQ(results[1].Outcome, TImportOutcome::ioSkipped) << run;
        EXPECT_EQ(results[1].Reason, "The existing file was kept.");
    }
}

// A file written short (fewer samples than its header gives, padded with
// zeros) or with every sample clipped is written, but the batch's summary
// counts it apart from the completed ones, and its outcome says so.
TEST_F(ImportRun, ShortAndFullyClippedFilesAreCountedApart)
{
    SetLibFlacDisabled(true);
    struct Case {
        const char* name;
        QByteArray text;
        TImportOutcome outcome;
        const char* outcomeText;
    } cases[] = {
        {"whole.txt", "1e-6\n3\n1\n2\n3\n", TImportOutcome::ioCompleted, "completed"},
        {"short.txt", "1e-6\n5\n1\n2\n3\n", TImportOutcome::ioPadded, "short, padded with zeros"},
        {"partly.txt", "1e-6\n3\n1\n500\n3\n", TImportOutcome::ioClipped, "completed, clipped"},
        {"fully.txt", "1e-6\n3\n500\n-500\n700\n", TImportOutcome::ioFullyClipped, "fully clipped"},
    };
    QStringList files;
    for (const Case& c : cases)
        files << Write(c.name, c.text);
    TImportJob job(TImportSettings{}, FFeedback);
    const auto results = job.RunBatch(files);
    ASSERT_EQ(results.size(), 4u);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].Outcome, cases[i].outcome) << cases[i].name;
        EXPECT_EQ(ImportOutcomeText(results[i].Outcome), cases[i].outcomeText) << cases[i].name;
        EXPECT_TRUE(ImportCompleted(results[i].Outcome)) << cases[i].name << ": written, its notes say how";
    }
    EXPECT_EQ(results[1].Notes, QStringList{"3 of the 5 samples came from the file; the rest are 0."});
    EXPECT_EQ(FFeedback.Statuses.last(),
              "2 of 4 files completed, 1 of them clipped. 1 short (fewer samples than the header gives, padded with "
              "zeros). 1 fully clipped (nothing of the signal is left).");
}

TEST_F(ImportRun, ReimportWhileTheResultIsOpen)
{
    SetLibFlacDisabled(true);
    const QString in = Write("r.txt", "1e-6\n2\n1\n2\n");
    TImportJob job(TImportSettings{}, FFeedback);
    ASSERT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioCompleted);
    bool exists = false;
    std::unique_ptr<TTRBasicFile> viewer = OpenTRFile(FDir.filePath("r.tradb"), exists);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->SeekSet(1));
    Write("r.txt", "1e-6\n3\n7\n8\n9\n");
    ASSERT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioCompleted);
    viewer.reset();
    const std::vector<float> mv = ReadBack(FDir.filePath("r.tradb"));
    ASSERT_EQ(mv.size(), 3u);
    EXPECT_NEAR(mv[2], 9, 0.002);
    EXPECT_EQ(SqlRows(FDir.filePath("r.tradb"), "select count(*) from tr_data"), Rows{"1"});
}

// An output that cannot be made, or whose lock file is not a file, fails
// that file with its name and reason; the batch goes on and says at its end
// which file did not complete.
TEST_F(ImportRun, AFailedCreationIsReportedAndTheBatchGoesOn)
{
    SetLibFlacDisabled(true);
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    const QString b = Write("b.txt", "1e-6\n2\n3\n4\n");
    const QString out = FDir.filePath("a.tradb");
    struct Case {
        const char* folder;   // made where a file is wanted
        QString reason;
    } cases[] = {
        {"a.tradb", "Is a directory"},
        {"a.tradb-lock", "The lock file " + out + "-lock is not a regular file."},
    };
    for (const Case& c : cases) {
        QFile::remove(FDir.filePath("b.tradb"));
        ASSERT_TRUE(QDir(FDir.path()).mkdir(c.folder));
        Recorder fb;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({a, b});
        ASSERT_EQ(results.size(), 2u) << c.folder;
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioFailed) << c.folder;
        // the list of results gives the box's text
        EXPECT_EQ(results[0].Reason, out + " could not be written.\n" + c.reason) << c.folder;
        EXPECT_TRUE(fb.Errors.isEmpty()) << fb.Errors.join(" | ").toStdString();   // (unattended)
        EXPECT_TRUE(fb.Statuses.contains(out + " failed.")) << c.folder;
        EXPECT_EQ(results[1].Outcome, TImportOutcome::ioCompleted) << c.folder;
        EXPECT_EQ(fb.Shown, QStringList{FDir.filePath("b.tradb")}) << c.folder;
        EXPECT_EQ(fb.Statuses.last(), "1 of 2 files completed. Not completed: a.txt (failed).") << c.folder;
        ASSERT_TRUE(QDir(FDir.path()).rmdir(c.folder));
    }
}

// A database whose recording cannot start or stop, or that refuses every
// write once recording started.
class TFaultyDatabase : public TTRDatabase {
public:
    // fLost, fShort, fChanged: the set is written and then, before the
    // file is closed, removed, cut to one sample or set to zeros (the
    // file's count of its sets stays 1).
    enum TFault { fStart, fStop, fWrites, fLost, fShort, fChanged };
    explicit TFaultyDatabase(TFault AFault) : FFault(AFault) {}
    bool SetRecording(bool ARecording) override
    {
        if (ARecording && FFault == fStart)
            return false;
        if (!ARecording && FFault == fStop) {
            TTRDatabase::SetRecording(false);
            return false;
        }
        const bool ok = TTRDatabase::SetRecording(ARecording);
        if (ARecording && FFault == fWrites)
            ExecSQL(QStringLiteral("PRAGMA query_only = 1"));
        const QString table = SQLQuoteIdent(TbNameData());
        if (!ARecording && FFault == fLost) {
            EXPECT_TRUE(ExecSQL(QStringLiteral("delete from %1").arg(table)));
        }
        if (!ARecording && FFault == fShort) {
            EXPECT_TRUE(ExecSQL(QStringLiteral("update %1 set Data = substr(Data, 1, 2)").arg(table)));
        }
        if (!ARecording && FFault == fChanged) {
            EXPECT_TRUE(ExecSQL(QStringLiteral("update %1 set Data = zeroblob(length(Data))").arg(table)));
        }
        return ok;
    }

private:
    TFault FFault;
};

TEST_F(ImportRun, EveryFailedStepMakesTheImportFail)
{
    SetLibFlacDisabled(true);
    const QString in = Write("f.txt", "1e-6\n2\n1\n2\n");
    struct Case {
        TFaultyDatabase::TFault fault;
        QString reason;
    } cases[] = {
        {TFaultyDatabase::fStart, "The database gave no reason."},
        {TFaultyDatabase::fStop, "The database gave no reason."},
        {TFaultyDatabase::fWrites, "attempt to write a readonly database"},
        {TFaultyDatabase::fLost, "The new file does not hold the set that was written."},
        {TFaultyDatabase::fShort, "The new file does not read back as written: its set holds 1 of the 2 samples."},
        {TFaultyDatabase::fChanged,
         "The new file does not read back as written: its samples differ from those written."},
    };
    for (const Case& c : cases) {
        Recorder fb;
        TImportJob job(TImportSettings{}, fb);
        job.SetDatabaseFactory([&c] { return std::make_unique<TFaultyDatabase>(c.fault); });
        const auto results = job.RunBatch({in});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioFailed) << int(c.fault);
        // One failure, one box: the file and the reason of the step that failed.
        ASSERT_EQ(fb.Errors.size(), 1) << int(c.fault) << ": " << fb.Errors.join(" | ").toStdString();
        EXPECT_EQ(fb.Errors[0], FDir.filePath("f.tradb") + " could not be written.\n" + c.reason) << int(c.fault);
        EXPECT_EQ(results[0].Reason, fb.Errors[0]) << int(c.fault);
        EXPECT_EQ(fb.Statuses.last(), FDir.filePath("f.tradb") + " failed.") << int(c.fault);
        EXPECT_TRUE(fb.Shown.isEmpty()) << int(c.fault);
        EXPECT_EQ(fb.Stages, (QStringList{"writing", "written", "error"})) << int(c.fault);
    }
}

TEST_F(ImportRun, ContentDecidesTheReader)
{
    SetLibFlacDisabled(true);
    // A FAMOS file named like a text file and the other way round.
    const QString famos = Write("famos.txt", BlankSeparatedFamos(FloatBytes({0.25f, -0.5f, 0.75f})));
    const QString text = Write("text.dat", "1e-6\n2\n0.5\n-0.25\n");
    TImportJob job(TImportSettings{}, FFeedback);
    const auto results = job.RunBatch({famos, text});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCompleted);
    EXPECT_EQ(results[1].Outcome, TImportOutcome::ioCompleted);
    const std::vector<float> a = ReadBack(FDir.filePath("famos.tradb"));
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[2], 0.75, 0.002);
    EXPECT_EQ(FRate, 400000);   // the 2.5 us of "|CD"
    const std::vector<float> b = ReadBack(FDir.filePath("text.tradb"));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[1], -0.25, 0.002);
    EXPECT_TRUE(FFeedback.Errors.isEmpty());
}

TEST_F(ImportRun, StatusSaysWhatTheFileDidNotGive)
{
    SetLibFlacDisabled(true);
    struct Case {
        const char* name;
        QByteArray text;
        int32_t pretrigger;
        QStringList notes;
        int32_t stored;
    } cases[] = {
        {"all values", "1e-6\n3\n1\n2\n3\n", 3, {}, 3},
        {"fewer values than announced", "1e-6\n5\n1\n2\n", 0, {"2 of the 5 samples came from the file; the rest are 0."}, 0},
        {"pretrigger beyond the record", "1e-6\n3\n1\n2\n3\n", 4,
         {"The pretrigger offset of 4 samples is longer than the record; 3 was used."}, 3},
        {"both", "1e-6\n4\n1\n2\n", 8192,
         {"2 of the 4 samples came from the file; the rest are 0.",
          "The pretrigger offset of 8192 samples is longer than the record; 4 was used."},
         4},
        {"negative pretrigger stays", "1e-6\n3\n1\n2\n3\n", -100, {}, -100},
    };
    for (const Case& c : cases) {
        Recorder fb;
        TImportSettings s;
        s.Pretrigger = c.pretrigger;
        TImportJob job(s, fb);
        const auto results = job.RunBatch({Write("n.txt", c.text)});
        // a file short of its samples is written, padded, never "completed"
        const bool padded = c.notes.join(' ').contains("the rest are 0");
        ASSERT_EQ(results.at(0).Outcome, padded ? TImportOutcome::ioPadded : TImportOutcome::ioCompleted) << c.name;
        // The notes go to the list of results; the status line says only
        // how the file ended.
        EXPECT_EQ(fb.Statuses.last(), FDir.filePath("n.tradb") + (padded ? " short, padded with zeros." : " completed."))
            << c.name;
        EXPECT_EQ(results.at(0).Notes, c.notes) << c.name;
        EXPECT_EQ(SqlRows(FDir.filePath("n.tradb"), "select Pretrigger from tr_data"),
                  Rows{std::to_string(c.stored)})
            << c.name;
    }
}

TEST_F(ImportRun, TimeAxisIsStoredOrRefusedNeverChangedSilently)
{
    SetLibFlacDisabled(true);
    // A FAMOS file of two float samples whose "|CD" gives the interval.
    auto famos = [](const char* dx) {
        return "|CF,2,1,1;\r\n|CD,2,  30,  " + QByteArray(dx) + ", 1, s, 0, 0, 0;\r\n|CS,1,        19,         1," +
               FloatBytes({1.0f, -1.0f}) + ";\n";
    };
    struct Case {
        const char* dx;
        int32_t rate;   // 0: refused
        QString said;   // the note, or the reason of the refusal
    } cases[] = {
        {"5", 0, "its sample interval of 5 s is outside the range a TRA-file can store (1 ns to 1 s)."},
        {"1", 1, ""},
        {"0.7", 1, " The sample interval of 700 ms is stored as 1 s."},
        {"1.5E-9", 500000000, " The sample interval of 1.5 ns is stored as 2 ns."},
        {"0.5E-6", 2000000, ""},
        {"3E-6", 333333, " The sample interval of 3 \u00b5s is stored as 3.000003 \u00b5s."},
        {"2E-10", 0, "its sample interval of 0.2 ns is outside the range a TRA-file can store (1 ns to 1 s)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        Recorder fb;
        TImportJob job(TImportSettings{}, fb);
        const QString in = Write("t.dat", famos(c.dx));
        const QString out = FDir.filePath("t.tradb");
        QFile::remove(out);
        const auto results = job.RunBatch({in});
        if (c.rate == 0) {
            EXPECT_EQ(results.at(0).Outcome, TImportOutcome::ioRefused);
            EXPECT_EQ(fb.Errors, QStringList{in + " cannot be imported: " + c.said});
            EXPECT_EQ(fb.Statuses.last(), "t.dat refused.");
            EXPECT_FALSE(QFile::exists(out));
            continue;
        }
        ASSERT_EQ(results.at(0).Outcome, TImportOutcome::ioCompleted);
        EXPECT_EQ(fb.Statuses.last(), out + " completed.");
        EXPECT_EQ(results.at(0).Notes.join(' '), c.said.trimmed());
        ReadBack(out);
        EXPECT_EQ(FRate, c.rate);
        EXPECT_EQ(SqlRows(out, "select Value from tr_globalinfo where Key = 'TimeBase'"),
                  Rows{std::to_string(c.rate)});
    }
    // A negative interval of a text file is no unknown one.
    Recorder fb;
    TImportJob job(TImportSettings{}, fb);
    const QString in = Write("n.txt", "-1e-6\n2\n1\n2\n");
    EXPECT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioRefused);
    EXPECT_EQ(fb.Errors, QStringList{in + " cannot be imported: its sample interval of -1 \u00b5s is outside the range a "
                                          "TRA-file can store (1 ns to 1 s)."});
}

TEST_F(ImportRun, AThresholdNeverReachedIsNamed)
{
    SetLibFlacDisabled(true);
    // A signal of 10 mV at its peak.
    const QString in = Write("s.txt", "1e-6\n4\n2\n-10\n5\n0\n");
    for (float threshold : {1000.0f, 10.0f}) {
        Recorder fb;
        TImportSettings s;
        s.FindThreshold = true;
        s.Threshold = threshold;
        s.Pretrigger = 3;   // not used with the search
        TImportJob job(s, fb);
        const auto results = job.RunBatch({in});
        ASSERT_EQ(results.at(0).Outcome, TImportOutcome::ioCompleted);
        const QString note = threshold > 10 ? "The threshold of 1000 mV was never reached (the signal's peak is 10 mV); "
                                              "the pretrigger offset is 0."
                                            : "";
        EXPECT_EQ(fb.Statuses.last(), FDir.filePath("s.tradb") + " completed.");
        EXPECT_EQ(results.at(0).Notes.join(' '), note);
        ReadBack(FDir.filePath("s.tradb"));
        EXPECT_EQ(FPretrigger, threshold > 10 ? 0 : 1);
    }
}

// A text file of ASamples samples at 1 µs.
QByteArray LongText(int ASamples)
{
    QByteArray text = "1e-6\n" + QByteArray::number(ASamples) + "\n";
    for (int i = 0; i < ASamples; ++i)
        text += QByteArray::number(i % 1000) + "\n";
    return text;
}

TEST_F(ImportRun, CancelStopsTheBatchAndNeverCompletes)
{
    SetLibFlacDisabled(true);
    const QString a = Write("a.txt", LongText(200000));
    const QString b = Write("b.txt", "1e-6\n2\n1\n2\n");

    // While the first file is read: nothing is written, the next file is
    // not read.
    {
        Recorder fb;
        fb.CancelAtProgress = 1;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({a, b});
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCancelled);
        EXPECT_EQ(results[1].Outcome, TImportOutcome::ioCancelled);
        EXPECT_EQ(results[1].Reason, "Not imported: the import was cancelled.");
        EXPECT_EQ(fb.Statuses, (QStringList{"Reading a.txt ...", FDir.filePath("a.tradb") + " cancelled.",
                                            "0 of 2 files completed. Not completed: a.txt (cancelled), b.txt (cancelled)."}));
        EXPECT_TRUE(fb.Errors.isEmpty());
        EXPECT_TRUE(fb.Shown.isEmpty());
        EXPECT_FALSE(QFile::exists(FDir.filePath("a.tradb")));
        EXPECT_FALSE(QFile::exists(FDir.filePath("b.tradb")));
    }
    // Once the database was made: the set is not written, nothing says
    // "completed" and nothing is shown.
    {
        Recorder fb;
        fb.CancelAtStatus = QStringLiteral("Initializing TR-File...");
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({b, a});
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCancelled);
        EXPECT_TRUE(fb.Statuses.contains(FDir.filePath("b.tradb") + " cancelled."));
        EXPECT_FALSE(fb.Statuses.contains(FDir.filePath("b.tradb") + " completed."));
        EXPECT_FALSE(fb.Statuses.contains("Writing Data ..."));
        EXPECT_TRUE(fb.Shown.isEmpty());
        EXPECT_FALSE(QFile::exists(FDir.filePath("a.tradb")));
    }
}

// A cancel is honoured until the new file's rename begins: during
// "Writing Data ..." of a large file and while it is closed and checked,
// the import stops, its new file is removed and the old output stays byte
// for byte; once the rename has begun (its status says that it can no
// longer be cancelled) it completes.
TEST_F(ImportRun, CancelIsHonouredUntilTheRename)
{
    SetLibFlacDisabled(true);
    const QString a = Write("a.txt", LongText(400000));
    const QString out = FDir.filePath("a.tradb");
    for (const QString& at : {QStringLiteral("Writing Data ..."), QStringLiteral("Closing file ...")}) {
        SCOPED_TRACE(at.toStdString());
        Write("a.tradb", "former output");
        Recorder fb;
        fb.CancelAtStatus = at;
        TImportJob job(TImportSettings{}, fb);
        const auto results = job.RunBatch({a});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCancelled);
        EXPECT_EQ(ImportOutcomeText(results[0].Outcome), "cancelled");
        EXPECT_TRUE(fb.Statuses.contains(at));
        EXPECT_EQ(fb.Statuses.last(), out + " cancelled.");
        EXPECT_FALSE(fb.Statuses.contains(ReplacingStatusText(out)));
        EXPECT_TRUE(fb.Shown.isEmpty());
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("former output"));
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{"a.tradb", "a.txt"}));
    }
    Write("a.tradb", "former output");
    Recorder fb;
    fb.CancelAtStatus = ReplacingStatusText(out);
    TImportJob job(TImportSettings{}, fb);
    const auto results = job.RunBatch({a});
    ASSERT_EQ(results.size(), 1u);
    // (the long file's values reach beyond the range: completed, clipped)
    EXPECT_TRUE(ImportCompleted(results[0].Outcome));
    EXPECT_TRUE(fb.Statuses.last().startsWith(out + " completed")) << fb.Statuses.last().toStdString();
    EXPECT_EQ(ReadBack(out).size(), 400000u);
    // The rename is announced to the feedback the form gives (which then
    // refuses a cancel), and its end too.
    // (the samples pass the range: the clipping warning comes last)
    EXPECT_EQ(fb.Stages, (QStringList{"writing", "replace", "replaced", "written", "warning"}))
        << fb.Stages.join(' ').toStdString();
}

namespace {

// Cancels at the K-th question after a status: the start of the stretch
// of work that follows it. The bytes of the process at that status are kept.
class StretchCancel : public Recorder {
public:
    StretchCancel(const QString& AAt, int AK) : FAt(AAt), FK(AK) {}
    void Status(const QString& t) override
    {
        if (t == FAt)
            IoAtStatus = ProcessIo();
        Recorder::Status(t);
    }
    bool Cancelled() const override { return Statuses.contains(FAt) && ++FAsked >= FK; }
    TProcessIo IoAtStatus;

private:
    QString FAt;
    int FK;
    mutable int FAsked = 0;
};

// What the import's database did: whether the recording of the set began,
// and how many bytes its compressor gave last.
struct DatabaseWatch {
    bool RecordingBegun = false;
    int64_t Compressed = -1;
};
class WatchedDatabase : public TTRDatabase {
public:
    explicit WatchedDatabase(DatabaseWatch& AWatch) : FWatch(AWatch) {}
    bool SetRecording(bool r) override
    {
        FWatch.RecordingBegun |= r;
        return TTRDatabase::SetRecording(r);
    }
    bool CloseDB() override
    {
        if (IsOpen() && FWatch.Compressed < 0)
            FWatch.Compressed = TRCompressor().ResultSize();
        return TTRDatabase::CloseDB();
    }

private:
    DatabaseWatch& FWatch;
};

}  // namespace

// A cancel at the start of each long stretch of writing ends the import
// there, not at the stretch's end: the conversion (the set's recording
// never begins), the compression (the encoder gives little more than its
// header), the write of the set into the file and its read-back (a small
// part of the set's bytes is written or read after the cancel). The work
// done is measured, not the time; the output stays as it was.
TEST_F(ImportRun, ACancelEndsEachLongStretchAtItsStart)
{
    // 8 M samples of noise over the range (the FLAC stream is nearly raw)
    constexpr int64_t Samples = 8000000, Raw = 2 * Samples;
    std::vector<float> v(Samples);
    uint32_t x = 1;
    for (float& s : v) {
        x = x * 1664525u + 1013904223u;
        s = float(int32_t(x >> 16) - 32768) * 0.003f;
    }
    const QString in = Write("long.dat", BlankSeparatedFamos(FloatBytes(v)));
    v = {};
    struct Case {
        const char* Stretch;
        bool Flac;
        QString At;
        int K;
        std::function<bool(const DatabaseWatch&, const TProcessIo& AAfter)> Short;
    };
    const std::vector<Case> cases = {
        {"conversion", false, "Initializing TR-File...", 1, [](const DatabaseWatch& w, const TProcessIo&) { return !w.RecordingBegun; }},
        {"compression", true, "Writing Data ...", 1,
         [](const DatabaseWatch& w, const TProcessIo&) { return w.Compressed >= 0 && w.Compressed < Raw / 10; }},
        // (the first question of the write is before it, the second after
        // its first megabyte)
        {"write of the set", false, "Writing Data ...", 2, [](const DatabaseWatch&, const TProcessIo& io) { return io.Written < Raw / 2; }},
        {"read-back", false, "Closing file ...", 1, [](const DatabaseWatch&, const TProcessIo& io) { return io.Read < Raw / 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stretch);
        SetLibFlacDisabled(!c.Flac);
        if (c.Flac && !LoadLibFlac())
            GTEST_SKIP() << "libFLAC is not installed";
        Write("long.tradb", "former output");
        StretchCancel fb(c.At, c.K);
        DatabaseWatch watch;
        TImportJob job(TImportSettings{}, fb);
        job.SetDatabaseFactory([&] { return std::make_unique<WatchedDatabase>(watch); });
        const auto results = job.RunBatch({in});
        const TProcessIo end = ProcessIo();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Outcome, TImportOutcome::ioCancelled);
        EXPECT_TRUE(c.Short(watch, {end.Read - fb.IoAtStatus.Read, end.Written - fb.IoAtStatus.Written}))
            << "read " << end.Read - fb.IoAtStatus.Read << ", written " << end.Written - fb.IoAtStatus.Written
            << ", compressed " << watch.Compressed << " bytes after the cancel";
        QFile f(FDir.filePath("long.tradb"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("former output"));
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{"long.dat", "long.tradb"}));
    }
}

// A named pipe among the inputs (chosen as a file, or put at a chosen
// file's name since) is refused at once by every reader, and a batch with
// one in the middle completes the others and ends with its summary. Each
// case runs in a child that an alarm stops should it wait for a writer.
TEST_F(ImportRun, ANamedPipeAmongTheInputsNeverBlocks)
{
    SetLibFlacDisabled(true);
    const QString pipe = FDir.filePath("p.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString opened = "File open error: It is a named pipe, not a regular file.";
    struct Case {
        const char* reader;
        std::function<bool()> refuses;
    } cases[] = {
        {"MakeImportReader", [&] { return MakeImportReader(pipe) != nullptr; }},
        {"the form's list (ReadHead)",
         [&] {
             TTXTReader r;
             return !r.ReadHead(pipe) && r.FailureReason() == opened;
         }},
        {"TTXTReader::ReadFile",
         [&] {
             TTXTReader r;
             return !r.ReadFile(pipe) && r.FailureReason() == opened;
         }},
        {"TDSFReader::ReadFile",
         [&] {
             TDSFReader r;
             r.SetReport([](TReaderMessageKind, const QString&) {});
             return !r.ReadFile(pipe) && r.FailureReason() == opened;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        EXPECT_TRUE(childrun::ChildSucceeds(c.refuses, 10));
    }
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    const QString c = Write("c.txt", "1e-6\n2\n5\n6\n");
    EXPECT_TRUE(childrun::ChildSucceeds(
        [&] {
            Recorder fb;
            TImportJob job(TImportSettings{}, fb);
            const auto results = job.RunBatch({a, pipe, c});
            const QString why = pipe + " cannot be imported: It is a named pipe, not a regular file.";
            const bool ok = results.size() == 3 && results[0].Outcome == TImportOutcome::ioCompleted &&
                            results[1].Outcome == TImportOutcome::ioRefused && results[1].Reason == why &&
                            results[2].Outcome == TImportOutcome::ioCompleted &&
                            fb.Statuses.last() == "2 of 3 files completed. Not completed: p.txt (refused).";
            if (!ok)
                std::fprintf(stderr, "%s\n", qPrintable(fb.Statuses.join('\n') + '\n' + fb.Errors.join('\n')));
            return ok;
        },
        30));
    EXPECT_FALSE(QFile::exists(FDir.filePath("p.tradb")));
}

// Resident memory of this process in KiB: now, and its peak since the last
// reset (false when the system keeps no peak that can be reset).
bool ResetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
int64_t MemoryKiB(const char* AField)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(AField))
            return line.mid(qsizetype(std::strlen(AField))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

TEST_F(ImportRun, TextImportMemoryIsTheSamplesAndTheSet)
{
    SetLibFlacDisabled(false);
    // 2,000,000 samples: 8 MB of floats, 4 MB of 16-bit steps, 17 MB of text.
    const int n = 2000000;
    QByteArray text = "1e-7\n" + QByteArray::number(n) + "\n";
    text.reserve(n * 9);
    for (int i = 0; i < n; ++i)
        text += QByteArray::number(std::sin(i * 0.01) * (1 + i % 97), 'g', 6) + "\n";
    const QString in = Write("m.txt", text);
    text = QByteArray();
    // A first small import loads what every import needs once.
    TImportJob job(TImportSettings{}, FFeedback);
    ASSERT_EQ(job.RunBatch({Write("w.txt", "1e-6\n2\n1\n2\n")}).at(0).Outcome, TImportOutcome::ioCompleted);
    if (!ResetPeakMemory() || MemoryKiB("VmHWM:") < 0)
        GTEST_SKIP() << "the system keeps no peak memory that can be reset";
    const int64_t before = MemoryKiB("VmRSS:");
    ASSERT_EQ(job.RunBatch({in}).at(0).Outcome, TImportOutcome::ioCompleted);
    const int64_t peak = MemoryKiB("VmHWM:") - before;
    const int64_t after = MemoryKiB("VmRSS:") - before;
    const int64_t bound = (int64_t(n) * 4 + int64_t(n) * 2) / 1024 + 64 * 1024;
    EXPECT_LE(peak, bound) << "peak " << peak << " KiB above the start";
    EXPECT_LE(after, 16 * 1024) << "still held after the import: " << after << " KiB";
    EXPECT_NEAR(ReadBack(FDir.filePath("m.tradb")).at(100), std::sin(1.0) * 4, 0.01);
}

} // namespace
