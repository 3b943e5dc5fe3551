// Every column labelled with the frequency it stands for, every row with
// its sample's time far into a long set too, and every number of a cell the
// same wherever it is shown: a tone that lies exactly on a
// column of the Morlet transform ((k + 1) steps) or of the Choi-Williams
// distribution (j steps from 0 Hz, the distribution's own step) is found in
// its column, and the maxima's label, the click readout, both projections,
// the contour's image, the workbook and the text export give that column's
// frequency and the cell's time and value.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <numbers>

#include "base/ui/canvas.h"
#include "base/ui/dialog_scopes.h"
#include "base/ui/helpintf.h"
#include "base/ui/recorded_print.h"
#include "base/ui/recording_paint_device.h"
#include "base/ui/scripted_prompt.h"
#include "base/ui/vvinfo.h"
#include "diagram/diacom2d.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/msexcel.h"
#include "diagram/picture_checks.h"
#include "dsp/choiwilliamsu.h"
#include "handler_access.h"
#include "trview/trmarker.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"
#include "xlsx_member.h"

namespace {

// "A", "B", ... "Z", "AA": the letters of a column (from 1).
QString ColumnLetters(int Col)
{
    QString s;
    for (; Col > 0; Col = (Col - 1) / 26)
        s.prepend(QChar('A' + (Col - 1) % 26));
    return s;
}

// The number a cell of the sheet holds; NaN without one.
double CellNumber(const QString& Sheet, int Row, int Col)
{
    static const QRegularExpression value(QStringLiteral("<v>([^<]*)</v>"));
    const QString text = value.match(XlsxCell(Sheet, ColumnLetters(Col) + QString::number(Row))).captured(1);
    return text.isEmpty() ? std::nan("") : std::strtod(text.toLatin1().constData(), nullptr);
}

struct TSetup {
    const char* Name;
    TTransformType Transform;
    uint32_t Rate, ResHz, MaxFreqHz, Range;
    int32_t Offset;     // the window's first sample from the trigger
    int32_t Column;     // the tone lies on this column
    const char* Label;  // the column's frequency as every label writes it (kHz)
};

}  // namespace

TEST(ColumnFrequencies, ATonesColumnIsLabelledWithItsFrequencyEverywhere)
{
    TScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir;
    SetExcelExportFolder(dir.filePath(QStringLiteral("exports")));
    TDesktopOpener oldOpener = SetDesktopOpener([](const QUrl&) { return true; });
    TScriptedPrompt prompt;

    // Morlet tones below 29 columns (the magnitude's maximum lies 1.7 % below
    // the tone, within half a step there); Choi-Williams steps of
    // SampleRate / 2F (10 MHz / 1024 = 9765.625 Hz)
    const TSetup setups[] = {
        {"Morlet 10 MHz, 10 kHz", TTransformType::tft_WT, 10000000, 10000, 1000000, 1000, 0, 14, "150"},
        {"Morlet 2 MHz, 5 kHz, window after the trigger", TTransformType::tft_WT, 2000000, 5000, 500000, 1024, 37, 9,
         "50"},
        {"Morlet 1 MHz, 2.5 kHz, window before the trigger", TTransformType::tft_WT, 1000000, 2500, 200000, 600, -100,
         11, "30.0"},
        {"Morlet 10 MHz, 100 kHz, far into the set: past a thousand", TTransformType::tft_WT, 10000000, 100000,
         2000000, 1000, 12000, 11, "1200"},
        {"Choi-Williams 10 MHz, 10 kHz: column 26", TTransformType::tft_CW, 10000000, 10000, 1000000, 1000, 0, 26,
         "253.91"},
        {"Choi-Williams 10 MHz, 20 kHz", TTransformType::tft_CW, 10000000, 20000, 1000000, 800, 50, 8, "156.25"},
        {"Choi-Williams 2 MHz, 5 kHz", TTransformType::tft_CW, 2000000, 5000, 400000, 512, 0, 40, "156.25"},
        {"Choi-Williams 10.24 MHz, 10 kHz: a whole step", TTransformType::tft_CW, 10240000, 10000, 500000, 600, -30,
         15, "150"},
        // above a quarter of the rate, up to half of it (the default top)
        {"Choi-Williams 2 MHz, 10 kHz: 703.125 kHz", TTransformType::tft_CW, 2000000, 10000, 1000000, 1000, 0, 90,
         "703.13"},
        {"Choi-Williams 3 MHz, 10 kHz: 820.3125 kHz", TTransformType::tft_CW, 3000000, 10000, 1500000, 700, 250, 70,
         "820.31"},
    };
    for (const TSetup& s : setups) {
        SCOPED_TRACE(s.Name);
        TTransformSetupRecord setup;
        setup.Transform = s.Transform;
        setup.Range = s.Range;
        setup.Offset = s.Offset;
        setup.MaxFreqHz = s.MaxFreqHz;
        setup.WTFreqResHz = s.ResHz;
        const double step = s.Transform == TTransformType::tft_CW
                                ? double(s.Rate) / (2.0 * ChoiWilliamsGrid(s.Rate, s.ResHz).F)
                                : double(s.ResHz);
        const double tone = (s.Column + (s.Transform == TTransformType::tft_CW ? 0 : 1)) * step;
        std::vector<double> wave(s.Range);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = std::sin(2 * std::numbers::pi * tone * double(i) / s.Rate);

        TCntnWavelet c;
        c.resize(700, 450);
        ASSERT_TRUE(c.Transform(wave, s.Rate, setup));
        const TWaveletHandler& h = c.WvlHandler();
        TWvDisplayOptions o;
        o.FreqMax[0] = {tone, true};
        c.UpdateWavelet(o);
        c.SetupDiagram(s.Offset);
        ASSERT_TRUE(c.GetWaveletValid());
        EXPECT_DOUBLE_EQ(h.FreqStepHz(), step);

        // the tone's column is the largest, labelled with the tone's frequency
        const std::vector<double>& m = h.MaxCoeff();
        const int32_t peak = int32_t(std::max_element(m.begin(), m.end()) - m.begin());
        EXPECT_EQ(peak, s.Column);
        EXPECT_EQ(h.ColumnFreqHz(peak), tone);
        EXPECT_EQ(c.ColumnText(peak), s.Label);
        EXPECT_EQ(FormatColumnKHz(tone, step), s.Label);

        // the contour's image: the column's cell is centred on the tone
        const QRectF bmp = c.BmpRect();
        const double cell = bmp.height() / (h.MMax() + 1);
        EXPECT_NEAR(std::min(bmp.top(), bmp.bottom()) + (peak + 0.5) * cell, tone / 1000, 1e-4);
        EXPECT_NEAR(cell, step / 1000, 1e-6);

        // the maximum over time at the tone: its cell, time and value
        double t = 0;
        double v = 0;
        int32_t column = -1;
        ASSERT_TRUE(c.MaxOverTime(tone, t, v, &column));
        EXPECT_EQ(column, peak);
        const int32_t row = c.TimeBin(t);
        ASSERT_GE(row, 0);
        EXPECT_EQ(h.SA()[size_t(row)][size_t(peak)], v);
        EXPECT_DOUBLE_EQ(t, double(s.Offset + row) * 1e6 / s.Rate) << "a cell stands for its sample's time";
        const QString time = QString::asprintf("%0.2f", double(t));
        const QString value = QString::asprintf("%0.8g", v);
        const QString name = setup.strShort();

        // the maxima's label, as printed
        TRecordingPaintDevice dev(700, 450, 96);
        PrintRecorded(dev, 96, [&](TTargetInfo& target) { c.Print(&target); });
        const QString label = QStringLiteral("Max 1: F: %1 kHz, T: %2 µs").arg(s.Label, time);
        bool labelled = false;
        QStringList texts;
        for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text)) {
            labelled = labelled || p.text.startsWith(label);
            if (p.text.startsWith(QStringLiteral("Max 1")))
                texts << p.text;
        }
        EXPECT_TRUE(labelled) << label.toStdString() << " among " << texts.join(" | ").toStdString();

        // the click readout on that cell
        TMouseClickInfo info;
        ASSERT_TRUE(c.ClickAt(t, float(tone / 1000), false, info));
        EXPECT_EQ(c.ClickInfo().IdxT, row);
        EXPECT_EQ(c.ClickInfo().IdxF, peak);
        EXPECT_EQ(c.HintTextFor(info), QStringLiteral("F: %1 kHz / T: %2 µs\n%3 %4\n(%3 Index %5 / %6)")
                                           .arg(s.Label, time, name, value)
                                           .arg(row)
                                           .arg(peak));

        // both projections show that cell and name it the same way
        TCntnWTProjTime2D byTime;
        byTime.Setup(&c, setup);
        byTime.SetFrequency(float(tone));
        EXPECT_EQ(byTime.Index(), peak);
        EXPECT_TRUE(byTime.HeaderInfo()->Caption().endsWith(QStringLiteral("Frequency of %1 kHz").arg(s.Label)))
            << byTime.HeaderInfo()->Caption().toStdString();
        TCntnWTProjFreq2D byFreq;
        byFreq.Setup(&c, setup);
        byFreq.SetTime(t);
        EXPECT_EQ(byFreq.Index(), row);
        EXPECT_FLOAT_EQ(byFreq.XLo(), float(h.ColumnFreqHz(0) / 1000));
        EXPECT_NEAR((byFreq.XHi() - byFreq.XLo()) / (byFreq.TableColumns() - 1), step / 1000, 1e-5)
            << "the bins lie one step apart";
        // (in hundredths, no group separators: "1200.05", as the readout
        // and the time markers write it)
        EXPECT_TRUE(byFreq.Legend()->GetLegend(2).endsWith(QStringLiteral("Time of %1 µs")
                                                               .arg(QString::asprintf("%0.2f", double(t)))))
            << byFreq.Legend()->GetLegend(2).toStdString();

        // the workbook read back: the column's frequency, the row's time and
        // the cell's value, each the value itself
        ASSERT_TRUE(c.ExportExcel(QStringLiteral("tone")));
        const QString xlsx = dir.filePath(QStringLiteral("exports/tone.xlsx"));
        const QString sheet = XlsxMember(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
        ASSERT_FALSE(sheet.isEmpty());
        EXPECT_EQ(CellNumber(sheet, 3, peak + 2), tone / 1000);
        EXPECT_EQ(FormatColumnKHz(CellNumber(sheet, 3, peak + 2) * 1000, step), s.Label);
        EXPECT_EQ(QString::asprintf("%0.2f", CellNumber(sheet, row + 4, 1)), time);
        EXPECT_EQ(CellNumber(sheet, row + 4, 1), h.RowTimeUS(row, s.Offset));
        EXPECT_EQ(CellNumber(sheet, row + 4, peak + 2), v);
        QFile::remove(xlsx);

        // the text export's header
        const QString txt = dir.filePath(QStringLiteral("tone.txt"));
        ASSERT_TRUE(c.ExportText(txt, QLatin1Char(';')));
        QFile f(txt);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        ASSERT_GT(lines.size(), row + 2);
        const double header = lines[1].split(QLatin1Char(';')).value(peak + 1).toDouble();
        EXPECT_NEAR(header, tone / 1000, tone / 1000 * 1e-9) << lines[1].toStdString();
        EXPECT_NEAR(lines[row + 2].section(QLatin1Char(';'), 0, 0).toDouble(), double(t), 1e-6);
    }
    EXPECT_TRUE(prompt.Requests.empty());
    SetDesktopOpener(oldOpener);
    SetExcelExportFolder(QString());
}

// A row's time, computed from its sample number, reads the same in the
// maxima's labels, the click readout and the workbook however far into the
// set the window starts: a float time is off by up to 0.016 µs from
// 262,144 µs on (3 MHz: from sample 786,432), and its hundredths are
// already wrong at sample 196,609 (65,536.333 µs read as 65,536.34).
TEST(RowTimes, MaximaReadoutAndWorkbookAgreeAtLargeOffsets)
{
    TScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir;
    SetExcelExportFolder(dir.filePath(QStringLiteral("exports")));
    TDesktopOpener oldOpener = SetDesktopOpener([](const QUrl&) { return true; });
    TScriptedPrompt prompt;

    struct TCase {
        uint32_t Rate;
        int32_t Start;  // the window's first sample in the set
    };
    // small, where a float's hundredths first go wrong at 3 MHz, a start
    // far into the set, and the largest offset the setup dialog takes
    const TCase cases[] = {{3000000, 37},      {3000000, 196609}, {3000000, 1000001}, {3000000, 1048576},
                           {10000000, 1048576}, {6000000, 196609}, {7000000, 1000001}};
    // 700 rows x 8 columns of 10 kHz; column k peaks at Rows[k]
    constexpr int32_t kRange = 700;
    const int32_t peakRows[7] = {0, 1, 2, 53, 353, 500, kRange - 1};
    for (const TCase& e : cases) {
        SCOPED_TRACE(testing::Message() << e.Rate << " Hz from sample " << e.Start);
        TCntnWavelet c;
        c.resize(1400, 1000);
        TWTDoubleArr2D sa(kRange, std::vector<double>(8, 0.25));
        for (size_t k = 0; k < std::size(peakRows); ++k)
            sa[size_t(peakRows[k])][k] = 1.0 + double(k);
        TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), sa, e.Rate, 10000);
        TWaveletHandlerTestAccess::SetMaxCoeff(c.WvlHandler(), {1, 2, 3, 4, 5, 6, 7, 0.25});
        TWvDisplayOptions o;
        for (size_t k = 0; k < 7; ++k)
            o.FreqMax[k] = {double(k + 1) * 10000, true};
        c.UpdateWavelet(o);
        c.SetupDiagram(e.Start);
        ASSERT_TRUE(c.GetWaveletValid());
        const TWaveletHandler& h = c.WvlHandler();
        TCntnWTProjFreq2D freq;
        TTransformSetupRecord shown;
        shown.Range = kRange;
        shown.Offset = e.Start;
        freq.Setup(&c, shown);
        TCntnTRWithTimeMarker wave;
        wave.TimeOf = [&](float Position) { return c.MarkerTimeUS(Position); };
        TDiagLineMarker* const marker = c.TimeMarker();
        c.OnTimeChange = [&] {
            freq.SetTime(marker->Position());
            wave.TimeMarker()->SetPosition(marker->Position());
        };
        for (TDiagLineMarker* m : {marker, c.FreqMarker(), wave.TimeMarker()}) {
            m->SetKeepVisible(false);
            m->SetResolution(m == c.FreqMarker() ? 10 : 0.1f);
        }

        ASSERT_TRUE(c.ExportExcel(QStringLiteral("rows")));
        const QString xlsx = dir.filePath(QStringLiteral("exports/rows.xlsx"));
        const QString sheet = XlsxMember(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
        ASSERT_FALSE(sheet.isEmpty());
        QFile::remove(xlsx);

        TRecordingPaintDevice dev(1400, 1000, 96);
        PrintRecorded(dev, 96, [&](TTargetInfo& target) { c.Print(&target); });
        QStringList texts;
        for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text))
            if (p.text.startsWith(QStringLiteral("Max ")))
                texts << p.text;

        for (int32_t k = 0; k < 7; ++k) {
            const int32_t row = peakRows[k];
            SCOPED_TRACE(testing::Message() << "row " << row);
            // the workbook's time of the row, and the same number from the sample
            const double exported = CellNumber(sheet, row + 4, 1);
            EXPECT_EQ(exported, double(e.Start + row) * 1e6 / e.Rate);
            EXPECT_EQ(exported, h.RowTimeUS(row, e.Start));
            const QString time = QString::asprintf("%0.2f", exported);

            double t = 0, v = 0;
            int32_t column = -1;
            ASSERT_TRUE(c.MaxOverTime(double(k + 1) * 10000, t, v, &column));
            EXPECT_EQ(column, k);
            EXPECT_EQ(t, exported);
            EXPECT_EQ(c.BinTime(row), exported);

            const QString label = QStringLiteral("Max %1: F: %2 kHz, T: %3 µs").arg(k + 1).arg(10 * (k + 1)).arg(time);
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& x) { return x.startsWith(label); }))
                << label.toStdString() << " among " << texts.join(" | ").toStdString();

            TMouseClickInfo info;
            ASSERT_TRUE(c.ClickAt(float(c.BinTime(row)), float(c.BinFreq(k)), false, info));
            EXPECT_EQ(c.ClickInfo().IdxT, row);
            EXPECT_EQ(c.ClickInfo().IdxF, k);
            EXPECT_TRUE(c.HintTextFor(info).startsWith(QStringLiteral("F: %1 kHz / T: %2 µs\n").arg(10 * (k + 1)).arg(time)));

            // the time markers on that row (the contour's and the waveform's,
            // coupled as the page couples them) name its time
            marker->SetPosition(float(exported));
            EXPECT_EQ(freq.Index(), row);
            EXPECT_EQ(marker->Text().toStdString(),
                      QStringLiteral("2D Freq. Projection @ T: %1 µs").arg(time).toStdString());
            EXPECT_EQ(marker->ShortText().toStdString(), QStringLiteral("T: %1 µs").arg(time).toStdString());
            EXPECT_EQ(wave.TimeMarker()->Text().toStdString(), QStringLiteral("T: %1 µs").arg(time).toStdString());
            // the frequency marker on the column names its frequency
            c.FreqMarker()->SetPosition(float(c.BinFreq(k)));
            EXPECT_EQ(c.FreqMarker()->ShortText().toStdString(),
                      QStringLiteral("F: %1 kHz").arg(10 * (k + 1)).toStdString());
        }
    }
    EXPECT_TRUE(prompt.Requests.empty());
    SetDesktopOpener(oldOpener);
    SetExcelExportFolder(QString());
}

// A tone within half a step below half the sample rate: the distribution's
// lag transform puts it into bin F, which is bin 0 again. The table shows
// that bin at half the rate (its last column) as well as at 0 Hz, the
// header says that 0 Hz holds half the rate too, and the largest column
// above 0 Hz lies at the tone.
TEST(ColumnFrequencies, ATonesJustBelowHalfTheRateIsShownAtHalfTheRate)
{
    TScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    TScriptedPrompt prompt;
    struct Case {
        const char* Name;
        uint32_t Rate, ResHz;
        double ToneHz;
        const char* Top;  // the header's half rate
    };
    const Case cases[] = {
        {"2 MHz, 10 kHz, 998 kHz", 2000000, 10000, 998000, "1 MHz"},
        {"10 MHz, 10 kHz, 4.998 MHz", 10000000, 10000, 4998000, "5 MHz"},
        {"1 MHz, 1 kHz, 499.9 kHz", 1000000, 1000, 499900, "500 kHz"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        TTransformSetupRecord setup;
        setup.Transform = TTransformType::tft_CW;
        setup.Range = 600;
        setup.MaxFreqHz = k.Rate / 2;
        setup.WTFreqResHz = k.ResHz;
        const int32_t F = ChoiWilliamsGrid(k.Rate, k.ResHz).F;
        std::vector<double> wave(setup.Range);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = std::sin(2 * std::numbers::pi * k.ToneHz * double(i) / k.Rate);
        TCntnWavelet c;
        c.resize(700, 450);
        ASSERT_TRUE(c.Transform(wave, k.Rate, setup));
        c.SetHeaderNote(QString());
        const TWaveletHandler& h = c.WvlHandler();
        // the last column is bin F, at half the rate
        ASSERT_EQ(h.MMax(), uint32_t(F));
        EXPECT_EQ(h.ColumnFreqHz(F), k.Rate / 2.0);
        const std::span<const double> row = h.SA()[300];
        EXPECT_EQ(row[size_t(F)], row[0]);
        EXPECT_GT(row[size_t(F)], 0);
        // above 0 Hz the largest lies within a step of the tone (without
        // column F it lay a step and more below, and 0 Hz was the peak)
        const auto top = std::max_element(row.begin() + 1, row.end());
        EXPECT_LE(std::fabs(h.ColumnFreqHz(top - row.begin()) - k.ToneHz), h.FreqStepHz());
        EXPECT_GT(row[size_t(F)], row[size_t(F) - 2]);
        EXPECT_TRUE(c.HeaderTop()->Caption().endsWith(QStringLiteral("0 Hz also holds %1").arg(k.Top)))
            << c.HeaderTop()->Caption().toStdString();
        if (&k == cases) {
            TWvDisplayOptions o;
            c.UpdateWavelet(o);
            c.SetupDiagram(0);
            c.show();
            c.grab().save(OutPath(QStringLiteral("contour_cw_half_rate.png")));
        }
    }
}

// Column labels have as many decimals as the step needs: neighbouring
// columns never read alike, down to steps of a few hertz.
TEST(ColumnFrequencies, NeighbouringColumnsReadApartAtEveryStep)
{
    struct Case {
        const char* Name;
        double StepHz;
        const char* Labels[4];  // columns 0 .. 3 (0 Hz first)
    };
    const Case cases[] = {
        {"10 kHz", 10000, {"0", "10", "20", "30"}},
        {"9765.625 Hz", 9765.625, {"0.00", "9.77", "19.53", "29.30"}},
        {"100 Hz", 100, {"0.0", "0.1", "0.2", "0.3"}},
        {"10 Hz", 10, {"0.00", "0.01", "0.02", "0.03"}},
        {"7.63 Hz: 1 MHz at a 10 Hz setup", 1000000.0 / 131072, {"0.000", "0.008", "0.015", "0.023"}},
        {"1 Hz", 1, {"0.000", "0.001", "0.002", "0.003"}},
        {"0.5 Hz", 0.5, {"0.0000", "0.0005", "0.0010", "0.0015"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(FormatColumnKHz(k * c.StepHz, c.StepHz), QLatin1String(c.Labels[k])) << k;
        // and every neighbour of the first thousand columns differs
        for (int k = 0; k < 1000; ++k)
            ASSERT_NE(FormatColumnKHz(k * c.StepHz, c.StepHz), FormatColumnKHz((k + 1) * c.StepHz, c.StepHz)) << k;
    }
}
