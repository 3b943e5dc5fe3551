// The wavelet page: the window cut of a run, Cancel in the wait window, a
// read failure after the clean-up, the delay timer around runs and marker
// changes, the views an automatic run leaves, the layout table by diagram
// count, CopyLayout, the nine settings and the text export.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSize>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "base/exceptions.h"
#include "base/fileclas.h"
#include "base/regedit.h"
#include "base/ui/dialog_script.h"
#include "base/ui/fmwait.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/arrange.h"
#include "diagram/axis2d.h"
#include "diagram/diacom2d.h"
#include "diagram/leglabel.h"
#include "diagram/picture_checks.h"
#include "diagramgl/gl_checks.h"
#include "dsp/parallel.h"
#include "storage/tradbfix.h"
#include "storage/trfixtures.h"
#include "trview/trdiag.h"
#include "trview/trctrpan.h"
#include "trview/trmarker.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/fmwavelet.h"
#include "wavelet/fmwvopt.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"
#include "diagram/fmbmpclp.h"
#include "diagram/fmoptjpg.h"
#include "diagram/fmprevw.h"
#include <QPrinter>
#include <QTemporaryDir>

#include "error_recorder.h"
#include "hang_watch.h"
#include "long_set.h"

using trfix::Zelk4Set;
using trfix::Zelk4Spec;

namespace {

// Sets of Samples samples at 10 MHz with PreTrigger samples before the
// trigger, each a burst of 150 and 310 kHz.
Zelk4Spec Sets(int Count, uint32_t Samples, int32_t PreTrigger)
{
    Zelk4Spec s;
    s.SamplesPerSet = Samples;
    s.BytesPerSet = int32_t(2 * Samples);
    for (int n = 1; n <= Count; ++n) {
        Zelk4Set set;
        set.TRIndex = n;
        set.AbsTime = 1000 * n;
        set.PreTriggerSamples = PreTrigger;
        set.Threshold = 100;
        set.Samples = trfix::Burst(int(Samples), uint64_t(n));
        s.Sets.push_back(set);
    }
    return s;
}

// Processes events until Ready holds; false after TimeoutMs.
bool WaitFor(const std::function<bool()>& Ready, int TimeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!Ready()) {
        if (t.elapsed() > TimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Pixels of the time projection's curve colour (navy; a little off it where
// the image was scaled) within Box of the image.
int NavyPixels(const QImage& Image, const QRect& Box)
{
    const QImage img = Image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    const QRect r = Box.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.blue() >= 90 && c.red() <= 50 && c.green() <= 50;
        }
    return n;
}

// Diagrams on white, as the wavelet program shows them.
struct WhiteDiagrams {
    WhiteDiagrams() { DiagramDefaults.BkgndColor = bcWhite; }
    ~WhiteDiagrams() { DiagramDefaults.BkgndColor = FOld; }
    TBkgndColorType FOld = DiagramDefaults.BkgndColor;
};

// Counts the paint events of a widget and all its descendants (also those
// made later).
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* Root) : FRoot(Root) { qApp->installEventFilter(this); }
    ~TPaintCounter() override { qApp->removeEventFilter(this); }
    int Paints = 0;
    QStringList Painted;  // class names, for a failure's message

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() &&
            (o == FRoot || FRoot->isAncestorOf(static_cast<QWidget*>(o)))) {
            ++Paints;
            if (Painted.size() < 20)
                Painted << QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('/') +
                               QString::fromLatin1(o->parent() ? o->parent()->metaObject()->className() : "");
        }
        return false;
    }

private:
    QWidget* FRoot;
};

// Whether the page has nothing of its own pending: no timer of its running
// (the put-off refresh of projections and 3-D view) and no 3-D picture being
// drawn in slices.
bool PageIdle(TWvltChildPage& Page)
{
    for (const QTimer* t : Page.findChildren<QTimer*>())
        if (t->isActive())
            return false;
    return !(Page.CntnWave3D() && Page.CntnWave3D()->Diagram3D()->RenderingInSlices());
}

// The paints of Page within a second of turns of the event loop, once the
// page is idle and the paints it had asked for are done: turns of the event
// loop (each waiting for an event, up to 50 ms) until the page is idle and
// two turns in a row painted nothing, at most a minute; whatever paints
// after that is a paint nothing asked for, however slow the machine.
int PaintsOfAnIdlePage(TWvltChildPage& Page, QStringList& Painted)
{
    TPaintCounter counter(&Page);
    QElapsedTimer total;
    total.start();
    int quietTurns = 0;
    while (quietTurns < 2 && total.elapsed() < 60000) {
        const int before = counter.Paints;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        quietTurns = PageIdle(Page) && counter.Paints == before ? quietTurns + 1 : 0;
    }
    EXPECT_EQ(quietTurns, 2) << "the page did not become idle: " << counter.Painted.join(' ').toStdString();
    counter.Paints = 0;
    counter.Painted.clear();
    QElapsedTimer second;
    second.start();
    while (second.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    Painted = counter.Painted;
    return counter.Paints;
}

class PageTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const Zelk4Spec& spec) { return Files.Write(name, MakeZelk4(spec).Bytes); }

    // A page on one set of 2048 samples with 200 before the trigger, the
    // default setup with Range and Offset as given.
    std::unique_ptr<TWvltChildPage> Page(uint32_t Range = 1000, int32_t Offset = 0, int SetCount = 1)
    {
        auto p = std::make_unique<TWvltChildPage>(nullptr, nullptr);
        p->resize(900, 700);
        TTransformSetupRecord s;
        s.Range = Range;
        s.Offset = Offset;
        p->SetSetup(s);
        p->SetFileName(Write(QStringLiteral("t.tra"), Sets(SetCount, 2048, 200)));
        return p;
    }

    // Shows the page transformed on a set of 6000 samples, the whole set:
    // x 100 frequencies, 600,000 points, so its surface is built with the
    // wait window (and asks first).
    void ShowLongTransformed(TWvltChildPage& p)
    {
        p.resize(900, 700);
        TTransformSetupRecord s;
        s.Range = 6000;
        s.Offset = 0;
        p.SetSetup(s);
        p.SetFileName(Write(QStringLiteral("long.tra"), Sets(1, 6000, 0)));
        p.show();
        int32_t start = 0;
        ASSERT_TRUE(p.RunTransformation(true, start));
    }

    // Both projections and the 3-D view.
    static void ShowEveryView(TWvltChildPage& p)
    {
        p.CreateVisual2DTime(true);
        p.CreateVisual2DFreq(true);
        p.CreateVisual3D(true);
    }
    // Wraps the page's progress handler of the contour.
    static void HookProgress(TWvltChildPage& p, std::function<void(int32_t)> Before)
    {
        TProgressProc inner = p.CntnWavelet()->WhileTransforming;
        p.CntnWavelet()->WhileTransforming = [inner, Before](int32_t Progress, bool& Cancel) {
            Before(Progress);
            inner(Progress, Cancel);
        };
    }

    trfix::TempFiles Files;
    TScriptedPrompt Prompt{mrYes};
};

}  // namespace

// ---------------------------------------------------------------- the window cut

TEST_F(PageTest, RunCutsTheWindowOutOfTheSetAndKeepsTheUsersSetup)
{
    struct Case {
        int32_t Offset;
        uint32_t Range;
        int32_t Start, N, RunOffset;
        int32_t ViewStart;  // the waveform shows at least 16 samples
    };
    const Case cases[] = {
        {-100, 4000, 100, 1948, -100, 100},  // runs past the end of the set
        {-500, 4000, 0, 2048, -200, 0},      // starts before the set
        {0, 1000, 200, 1000, 0, 200},        // inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Offset);
        auto p = Page(c.Range, c.Offset);
        int32_t start = -1;
        EXPECT_TRUE(p->RunTransformation(false, start));
        EXPECT_EQ(start, c.Start);
        // the run's window is the contour's; the setup stays the user's
        EXPECT_EQ(p->Setup().Offset, c.Offset);
        EXPECT_EQ(p->Setup().Range, c.Range);
        EXPECT_EQ(p->CntnWavelet()->Range(), uint32_t(c.N));
        EXPECT_EQ(p->CntnWavelet()->Offset(), c.RunOffset);
        EXPECT_EQ(p->ShownSetup().Range, uint32_t(c.N));
        EXPECT_EQ(p->TRContainer()->TRDiagram()->ViewOffset(), c.ViewStart);
        EXPECT_FALSE(p->Running());
        EXPECT_EQ(p->WaitWindow(), nullptr);
    }
}

// The frequency projection's time marker starts in the middle of the
// window, wherever the window lies in the set, and both time markers name
// the time of the row the projection shows.
TEST_F(PageTest, TheTimeMarkerStartsInTheWindowAndNamesItsRow)
{
    for (const int32_t offset : {-200, 0, 1000}) {
        SCOPED_TRACE(offset);
        auto p = Page(500, offset);
        int32_t start = -1;
        ASSERT_TRUE(p->RunTransformation(false, start));
        p->CreateVisual2DFreq(true);
        ASSERT_NE(p->CntnProjFreq(), nullptr);
        TCntnWavelet& c = *p->CntnWavelet();
        const int32_t row = c.TimeBin(c.TimeMarker()->Position());
        EXPECT_NEAR(row, 250, 1) << "at " << c.TimeMarker()->Position() << " us";
        EXPECT_EQ(p->CntnProjFreq()->Index(), row);
        const QString time = QString::asprintf("%0.2f", c.BinTime(row));
        EXPECT_EQ(c.TimeMarker()->ShortText().toStdString(), QStringLiteral("T: %1 µs").arg(time).toStdString());
        EXPECT_EQ(p->TRWaveContainer()->TimeMarker()->Text().toStdString(),
                  QStringLiteral("T: %1 µs").arg(time).toStdString());
    }
}

// A window far into a long set, at every rate sets come in and up to the
// setup dialog's last offset: a run with every view shown, and every view
// shown after a run, return (a marker limit stepped towards in single
// precision never got there), and leave the time markers inside the window
// and the frequency marker inside the frequencies, painted.
TEST_F(PageTest, AWindowFarIntoASetRunsWithEveryViewAtEveryRate)
{
    const int32_t rates[] = {10000, 44100, 100000, 300000, 2000000, 10000000};
    const int32_t starts[] = {0, 67124, 335620, 524287, 1048576};
    constexpr uint32_t kRange = 256;
    const uint32_t samples = uint32_t(TfmWaveletSetup::MaxRange) + kRange;
    for (const int32_t rate : rates) {
        const QString file = WriteLongSet(Files, samples, rate, QStringLiteral("far%1.tra").arg(rate));
        for (const int32_t start : starts)
            for (const bool viewsFirst : {true, false}) {
                const std::string name = std::to_string(rate) + " Hz from sample " + std::to_string(start) +
                                         (viewsFirst ? ", views shown before the run" : ", views shown after it");
                SCOPED_TRACE(name);
                THangWatch watch("the page at " + name, 300);
                TWvltChildPage p(nullptr, nullptr);
                p.resize(1000, 760);
                TTransformSetupRecord s;
                s.Range = kRange;
                s.Offset = start;
                s.WTFreqResHz = uint32_t(rate / 100);
                p.SetSetup(s);
                p.SetFileName(file);
                p.show();
                if (viewsFirst)
                    ShowEveryView(p);
                int32_t first = -1;
                ASSERT_TRUE(p.RunTransformation(false, first));
                EXPECT_EQ(first, start);
                if (!viewsFirst)
                    ShowEveryView(p);
                ASSERT_TRUE(p.CntnProjFreq() && p.CntnProjTime() && p.CntnWave3D());
                // painted, markers and all
                TCntnWavelet& c = *p.CntnWavelet();
                ASSERT_TRUE(WaitFor([&] {
                    QCoreApplication::processEvents();
                    return c.TimeMarker()->LinePainted() && c.FreqMarker()->LinePainted();
                }));
                const TAxis2D& a = c.Diagram()->Axis();
                for (TDiagLineMarker* m : {c.TimeMarker(), p.TRWaveContainer()->TimeMarker()}) {
                    EXPECT_GE(m->Position(), a.XUsLo());
                    EXPECT_LE(m->Position(), a.XUsHi());
                }
                EXPECT_GE(c.FreqMarker()->Position(), a.YUsLo());
                EXPECT_LE(c.FreqMarker()->Position(), a.YUsHi());
                // (the projections and the 3-D view refreshed once the delay
                // after the run has passed)
                ASSERT_TRUE(WaitFor([&] { return !p.DelayTimer()->isActive(); }));
                if (rate == 100000 && start == 335620)
                    p.grab().save(OutPath(QStringLiteral("page_far_into_a_set_%1.png").arg(viewsFirst ? "before" : "after")));
                // the frequency projection shows the row under the marker,
                // in the window
                EXPECT_GE(p.CntnProjFreq()->Index(), 0);
                EXPECT_LT(p.CntnProjFreq()->Index(), int32_t(kRange));
            }
    }
}

// A run refused for the memory it would take (refused outright, or asked
// about and declined) changes nothing: the contour, its table and its
// title, the views and the page's footer stay as the last run left them,
// and the page tells the refusal.
TEST_F(PageTest, ARunRefusedForItsMemoryLeavesTheLastContourAsItWas)
{
    struct Case {
        const char* Name;
        TTransformType Transform;
        uint32_t ResHz;
        int Answer;  // to the memory question or refusal
    };
    const Case cases[] = {
        {"Morlet, refused", TTransformType::tft_WT, 1000, mrClose},
        {"Choi-Williams, refused", TTransformType::tft_CW, 1000, mrClose},
        {"Morlet, asked and declined", TTransformType::tft_WT, 5000, mrCancel},  // some 460 MB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWvltChildPage p(nullptr, nullptr);
        p.resize(900, 700);
        TTransformSetupRecord s;
        s.Range = 1000;
        p.SetSetup(s);
        p.SetFileName(Write(QStringLiteral("big.tra"), Sets(1, 100000, 0)));
        p.show();
        p.CreateVisual2DFreq(true);
        int32_t start = 0;
        ASSERT_TRUE(p.RunTransformation(false, start));
        TCntnWavelet& w = *p.CntnWavelet();
        ASSERT_TRUE(w.GetWaveletValid());
        const QString title = w.HeaderTop()->Caption(), footer = p.Footer()->Caption();
        const TWTDoubleArr2D table = w.WvlHandler().SA();
        const TTransformSetupRecord shown = p.ShownSetup();
        const int32_t view = p.TRContainer()->TRDiagram()->ViewOffset();

        // the whole set on a fine grid
        s.Transform = c.Transform;
        s.Range = 100000;
        s.WTFreqResHz = c.ResHz;
        p.SetSetup(s);
        TScriptedPrompt asked(c.Answer);
        ASSERT_TRUE(p.RunTransformation(false, start));
        ASSERT_EQ(asked.Requests.size(), 1u);
        EXPECT_TRUE(p.TransformRefused());
        EXPECT_TRUE(w.GetWaveletValid());
        EXPECT_EQ(w.HeaderTop()->Caption(), title);
        EXPECT_EQ(p.Footer()->Caption(), footer);
        EXPECT_TRUE(w.WvlHandler().SA() == table);
        EXPECT_EQ(p.ShownSetup(), shown);
        EXPECT_EQ(p.TRContainer()->TRDiagram()->ViewOffset(), view);
        EXPECT_FALSE(p.Running());
        // the next run that fits is run again
        s = p.Setup();
        s.Range = 1000;
        s.Transform = TTransformType::tft_WT;
        s.WTFreqResHz = 10000;
        p.SetSetup(s);
        ASSERT_TRUE(p.RunTransformation(false, start));
        EXPECT_FALSE(p.TransformRefused());
    }
}

// A database of sets of their own lengths and rates (pretrigger 256, or
// half the set): a short set is transformed over what it holds and says
// so, and the next set gets the user's whole window again; a set too short
// to transform is refused with its count in the right number and what a
// negative Offset would take in; one sampled too slowly for any frequency
// of the grid is refused with its rate and real limit (half of 1 Hz is no
// 0 Hz); a set sampled below twice the highest frequency stops at half its
// rate.
TEST_F(PageTest, ASetsLimitsShapeItsRunAloneAndAreNamed)
{
    struct SetOf {
        int32_t Samples, Rate;
    };
    const SetOf sets[] = {{4096, 10000000}, {512, 10000000}, {4096, 10000000},
                          {10, 10000000},   {4096, 1000000}, {4096, 1000},
                          {1, 10000000},    {3, 10000000},   {4096, 1},
                          {4096, 3}};
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, int64_t(std::size(sets)));
    spec.Params = {tradbfix::Param{}};
    for (size_t i = 0; i < std::size(sets); ++i) {
        tradbfix::Set s;
        s.Time = 1000 * int64_t(i + 1);
        s.TRAI = int32_t(i + 1);
        s.Pretrigger = std::min(256, sets[i].Samples / 2);
        s.SampleRate = sets[i].Rate;
        s.Samples = sets[i].Samples;
        s.Blob = tradbfix::RawBlob(trfix::Burst(sets[i].Samples, i + 1));
        spec.Sets.push_back(s);
    }
    const QString name = Files.Path(QStringLiteral("lengths.tradb"));
    ASSERT_TRUE(tradbfix::MakeTradb(name, spec));
    TWvltChildPage p(nullptr, nullptr);
    p.resize(900, 700);
    TTransformSetupRecord user;
    user.Range = 1000;
    user.Offset = 0;
    p.SetSetup(user);
    p.SetFileName(name);
    p.show();
    const QString plain = QStringLiteral("WT Diagram: 2D Color Contour Diagram of WT Coefficients");
    struct Expect {
        uint32_t Range;     // the contour's window (0: refused)
        uint32_t MaxFreqHz; // the contour's highest frequency
        QString Header;
        QString Refusal;
    };
    const Expect expect[] = {
        {1000, 1000000, plain, {}},
        {256, 1000000, plain + QStringLiteral(" - 256 of 1000 samples (the set ends)"), {}},
        {1000, 1000000, plain, {}},
        {0, 0, {}, QStringLiteral("Set 4 is not transformed: its window holds 5 samples, and a transform needs at "
                                  "least 128 samples. A negative Offset takes in the pretrigger (5 samples in this set).")},
        {1000, 500000, plain + QStringLiteral(" - up to 500 kHz (half the sample rate)"), {}},
        {0, 0, {}, SWvRateTooLow.arg(6).arg(QStringLiteral("1 kHz"), QStringLiteral("500 Hz"), QStringLiteral("10 kHz"))},
        {0, 0, {}, QStringLiteral("Set 7 is not transformed: its window holds 1 sample, and a transform needs at "
                                  "least 128 samples. A negative Offset takes in the pretrigger, but this set has none.")},
        {0, 0, {}, QStringLiteral("Set 8 is not transformed: its window holds 2 samples, and a transform needs at "
                                  "least 128 samples. A negative Offset takes in the pretrigger (1 sample in this set).")},
        {0, 0, {}, SWvRateTooLow.arg(9).arg(QStringLiteral("1 Hz"), QStringLiteral("0.5 Hz"), QStringLiteral("10 kHz"))},
        {0, 0, {}, SWvRateTooLow.arg(10).arg(QStringLiteral("3 Hz"), QStringLiteral("1.5 Hz"), QStringLiteral("10 kHz"))},
    };
    for (int32_t n = 1; n <= int32_t(std::size(sets)); ++n) {
        SCOPED_TRACE(n);
        const Expect& e = expect[n - 1];
        p.TRContainer()->GotoSet(n);
        ASSERT_EQ(p.TRContainer()->TRDiagram()->SetNo(), n);
        int32_t start = 0;
        QString refusal;
        try {
            EXPECT_TRUE(p.RunTransformation(false, start));
        } catch (const Exception& x) {
            refusal = x.Message();
        }
        EXPECT_EQ(refusal, e.Refusal);
        // whatever the set: the Transform setup keeps the user's values
        EXPECT_EQ(p.Setup(), user);
        EXPECT_EQ(p.TransformValid(), e.Range > 0);
        if (e.Range == 0)
            continue;
        const TWaveletHandler& h = p.CntnWavelet()->WvlHandler();
        EXPECT_EQ(h.Range(), e.Range);
        EXPECT_EQ(h.MaxFreqHz(), e.MaxFreqHz);
        // no column above half the sample rate, no maximum searched there
        EXPECT_LE(double(h.MMax() + 1) * h.FreqResHz(), sets[n - 1].Rate / 2.0);
        double t = 0;
        double v = 0;
        EXPECT_EQ(p.CntnWavelet()->MaxOverTime(700000, t, v), e.MaxFreqHz >= 700000);
        EXPECT_EQ(p.CntnWavelet()->HeaderTop()->Caption(), e.Header);
        if (e.Header != plain)
            p.grab().save(OutPath(QStringLiteral("wavelet_page_set_limits_%1.png").arg(n)));
        // the contour's frequency axis stops there too
        const TAxis2D& a = p.CntnWavelet()->Diagram()->Axis();
        EXPECT_FLOAT_EQ(std::max(a.YUsLo(), a.YUsHi()), float((0.5 * h.FreqResHz() + e.MaxFreqHz) / 1000));
    }
}

// A file without sets computes nothing and says so: not a damaged header.
TEST_F(PageTest, AFileWithoutSetsIsRefusedAsSuch)
{
    const QString name = Write(QStringLiteral("none.tra"), Sets(0, 2048, 200));
    TWvltChildPage p(nullptr, nullptr);
    p.SetFileName(name);
    ASSERT_EQ(p.SetsOnFile(), 0);
    int32_t start = 0;
    try {
        p.RunTransformation(false, start);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The file %1 holds no sets.").arg(name));
    }
    EXPECT_FALSE(p.TransformValid());
    EXPECT_FALSE(p.Running());
    // the waveform shows no placeholder scale as the file's
    const TAxis2D& wave = p.TRWaveContainer()->WvDiagram()->Axis();
    for (const TAxisOptions& o : {wave.AxOptionsXLo(), wave.AxOptionsYLo()})
        EXPECT_FALSE(o.Contains(axoLabels) || o.Contains(axoTicks) || o.Contains(axoDotLines));
    p.resize(900, 700);
    p.show();
    p.grab().save(OutPath(QStringLiteral("wavelet_page_no_sets.png")));
    // a file with sets has its scale again
    p.SetFileName(Write(QStringLiteral("some.tra"), Sets(1, 2048, 200)));
    EXPECT_TRUE(wave.AxOptionsXLo().Contains(axoLabels));
    EXPECT_TRUE(wave.AxOptionsYLo().Contains(axoLabels));
}

// A file that cannot be opened again when a run starts (its name now a
// named pipe, gone, something else; another's journal planted beside a
// database) is never taken for one that ran, nor left unexplained: the
// user's run computes nothing and tells the reason the file layer or the
// system gave, as the file's own open names it; a run of the wizard raises
// it, so that the wizard's result names it. The page is not left running.
TEST_F(PageTest, ARunOnAFileThatCannotBeOpenedAgainSaysWhy)
{
    tradbfix::Spec db;
    db.Info = tradbfix::DefaultInfo(10000000, 1);
    db.Params = {tradbfix::Param{}};
    tradbfix::Set set;
    set.Time = 1000;
    set.TRAI = 1;
    set.Pretrigger = 200;
    set.Samples = 2048;
    set.Blob = tradbfix::RawBlob(trfix::Burst(2048, 1));
    db.Sets.push_back(set);
    const auto fifo = [](const QString& Name) { return ::mkfifo(QFile::encodeName(Name).constData(), 0600) == 0; };
    const auto moveAway = [](const QString& Name) { return QFile::rename(Name, Name + QStringLiteral(".away")); };
    const struct Case {
        const char* Name;
        QString File;
        std::function<bool(const QString&)> Change;
        QString Text;  // after the file's name
    } cases[] = {
        {"a journal planted as a pipe", QStringLiteral("j.tradb"),
         [&](const QString& f) { return fifo(f + QStringLiteral("-journal")); },
         QStringLiteral(" cannot be opened.\nThe journal %1-journal (of an unfinished write) is not played back: it is "
                        "not a regular file. The database is left as it is.")},
        {"a pipe at its name", QStringLiteral("p.tra"), [&](const QString& f) { return moveAway(f) && fifo(f); },
         QStringLiteral(" cannot be opened.\nIt is a named pipe, not a regular file.")},
        {"gone", QStringLiteral("g.tra"), [&](const QString& f) { return moveAway(f); }, QStringLiteral(" not found.")},
        {"no longer a record", QStringLiteral("x.tra"),
         [&](const QString& f) {
             QFile junk(f);
             return moveAway(f) && junk.open(QIODevice::WriteOnly) && junk.write(QByteArray(4096, 'x')) == 4096;
         },
         QStringLiteral(" is not a valid transient data file.")},
    };
    int made = 0;
    for (const Case& c : cases)
        for (const bool wizard : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (wizard ? ", the wizard's run" : ", the user's run"));
            const QString name = Files.Path(QString::number(++made) + c.File);
            if (c.File.endsWith(QLatin1String(".tradb"))) {
                ASSERT_TRUE(tradbfix::MakeTradb(name, db));
            } else {
                ASSERT_EQ(Write(QFileInfo(name).fileName(), Sets(1, 2048, 200)), name);
            }
            TWvltChildPage p(nullptr, nullptr);
            p.resize(900, 700);
            TTransformSetupRecord s;
            s.Range = 1000;
            p.SetSetup(s);
            p.SetFileName(name);
            p.show();
            int32_t start = 0;
            ASSERT_TRUE(p.RunTransformation(false, start));
            ASSERT_TRUE(p.TransformValid());
            ASSERT_TRUE(c.Change(name));
            const std::string want = (name + c.Text.arg(name)).toStdString();
            ErrorRecorder errors;
            QString raised;
            bool result = false;
            try {
                result = p.RunTransformation(wizard, start);
            } catch (const Exception& e) {
                raised = e.Message();
            }
            if (wizard) {
                EXPECT_EQ(raised.toStdString(), want);
                EXPECT_TRUE(errors.Texts.isEmpty());
            } else {
                EXPECT_TRUE(raised.isEmpty()) << raised.toStdString();
                EXPECT_TRUE(result);
                ASSERT_EQ(errors.Texts.size(), 1);
                EXPECT_EQ(errors.Texts[0].toStdString(), want);
            }
            EXPECT_FALSE(p.TransformValid());
            EXPECT_FALSE(p.Running());
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        }
}

TEST_F(PageTest, RunShowsTheContourAndNamesTheTransformInTheFooter)
{
    const QString app = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("wavelet"));
    auto p = Page(1000, -100);
    int32_t start = 0;
    const bool ok = p->RunTransformation(false, start);
    QCoreApplication::setApplicationName(app);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(p->TransformValid());
    EXPECT_EQ(p->Footer()->Caption(), QStringLiteral("Wavelet transform calculated by wavelet."));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // 1000 rows of 100 frequencies (10 kHz .. 1 MHz)
    EXPECT_EQ(p->CntnWavelet()->WvlHandler().SA().size(), 1000u);
    EXPECT_EQ(p->CntnWavelet()->WvlHandler().MMax(), 99u);
}

TEST_F(PageTest, FileThatCannotBeOpenedComputesNothing)
{
    auto p = Page(1000, 0);
    QFile::remove(p->FileName());
    int32_t start = -1;
    EXPECT_TRUE(p->RunTransformation(false, start));
    EXPECT_EQ(start, p->TRContainer()->TRDiagram()->ViewOffset());
    EXPECT_FALSE(p->TransformValid());
    EXPECT_FALSE(p->Running());
}

// ---------------------------------------------------------------- Cancel and failures

// The transforms' workers start with the page, not in its first run's
// first turn of the event loop.
TEST_F(PageTest, TheWorkersAreThereBeforeTheFirstRun)
{
    FreeGlobalThreadPool();
    ASSERT_FALSE(GlobalThreadPoolExists());
    auto p = Page();
    EXPECT_TRUE(GlobalThreadPoolExists());
    int32_t start = 0;
    EXPECT_TRUE(p->RunTransformation(false, start));
    EXPECT_TRUE(p->TransformValid());
}

TEST_F(PageTest, CancelInTheWaitWindowGivesFalseAndShowsWhatWasComputed)
{
    auto p = Page(2000, -200);
    bool clicked = false;
    QString header;
    HookProgress(*p, [&](int32_t) {
        if (clicked || !p->WaitWindow())
            return;
        header = p->WaitWindow()->LbHeader()->text();
        clicked = true;
        p->WaitWindow()->BtnCancel()->click();  // the question is answered Yes
    });
    int32_t start = 0;
    EXPECT_FALSE(p->RunTransformation(false, start));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(header, QStringLiteral("Wavelet transformation in progress..."));
    ASSERT_FALSE(Prompt.Requests.empty());
    // the wizard's Cancel asks the same, with the same buttons
    EXPECT_EQ(Prompt.Requests.back().Text, QStringLiteral("Are you sure you want to abort current operation?"));
    EXPECT_EQ(Prompt.Requests.back().Buttons, uint32_t(mbYesNo));
    EXPECT_TRUE(p->TransformValid());
    EXPECT_EQ(p->WaitWindow(), nullptr);
    EXPECT_FALSE(p->Running());
}

// A Cancel answered while a report of the transform serves the event loop
// (a click that was waiting there) stops the transform in that report, not
// a report later: both kinds, the report returns the cancel.
TEST_F(PageTest, ACancelAnsweredDuringAReportStopsTheTransformThere)
{
    for (const TTransformType kind : {TTransformType::tft_WT, TTransformType::tft_CW}) {
        SCOPED_TRACE(int(kind));
        auto p = Page(2000, -200);
        TTransformSetupRecord s = p->Setup();
        s.Transform = kind;
        p->SetSetup(s);
        TProgressProc own = p->CntnWavelet()->WhileTransforming;
        int reports = 0, reportsAfter = 0;
        bool clicked = false, returned = false;
        p->CntnWavelet()->WhileTransforming = [&](int32_t Progress, bool& Cancel) {
            ++reports;
            if (clicked) {
                ++reportsAfter;
            } else if (p->WaitWindow()) {
                // the click waits for the report's turn of the event loop
                TfmWait* w = p->WaitWindow();
                QTimer::singleShot(0, w, [w] { w->BtnCancel()->click(); });
                clicked = true;
                own(Progress, Cancel);
                returned = Cancel;
                return;
            }
            own(Progress, Cancel);
        };
        int32_t start = 0;
        EXPECT_FALSE(p->RunTransformation(false, start));
        ASSERT_TRUE(clicked);
        EXPECT_TRUE(returned) << "the report that took the cancel did not return it";
        EXPECT_EQ(reportsAfter, 0) << "of " << reports;
        EXPECT_TRUE(p->CntnWavelet()->TransformCancelled());
    }
}

// A cancelled transform never passes for a whole one: the user's own run
// shows what it computed under a header that says so (until the next run
// or a cleared contour); an automatic run (the wizard's) shows nothing.
TEST_F(PageTest, ACancelledTransformIsMarkedOrNotShown)
{
    const QString plain = QStringLiteral("WT Diagram: 2D Color Contour Diagram of WT Coefficients");
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        auto p = Page(2000, -200);
        ShowEveryView(*p);
        TProgressProc own = p->CntnWavelet()->WhileTransforming;
        p->CntnWavelet()->WhileTransforming = [&](int32_t Progress, bool& Cancel) {
            own(Progress, Cancel);
            Cancel = Cancel || Progress >= 30;  // as a Cancel there would
        };
        int32_t start = 0;
        EXPECT_FALSE(p->RunTransformation(automatic, start));
        EXPECT_TRUE(p->CntnWavelet()->TransformCancelled() != automatic);
        EXPECT_EQ(p->TransformValid(), !automatic);
        EXPECT_EQ(p->CntnWavelet()->HeaderTop()->Caption(), automatic ? plain : plain + SWvCancelledSuffix);
        if (!automatic) {
            {
                QImage img(900, 700, QImage::Format_RGB32);
                img.fill(Qt::white);
                TCanvas canvas;
                ASSERT_TRUE(canvas.Begin(&img));
                TTargetInfo target(tdBitmap, &canvas, 96);
                target.SetOutRect(img.rect());
                p->Print(&target);
                canvas.End();
                img.save(OutPath(QStringLiteral("wavelet_page_cancelled.png")));
            }
            // a copy of the page says so too; a whole run takes it back
            TWvltChildPage copy(nullptr, nullptr);
            copy.SetFileName(p->FileName());
            copy.CopyLayout(p.get());
            EXPECT_EQ(copy.CntnWavelet()->HeaderTop()->Caption(), plain + SWvCancelledSuffix);
            p->CntnWavelet()->WhileTransforming = own;
            EXPECT_TRUE(p->RunTransformation(false, start));
            EXPECT_EQ(p->CntnWavelet()->HeaderTop()->Caption(), plain);
        }
    }
}

TEST_F(PageTest, ReadFailureIsRaisedAfterTheCleanUp)
{
    const QString name = Write(QStringLiteral("three.tra"), Sets(3, 2048, 200));
    TWvltChildPage p(nullptr, nullptr);
    p.SetFileName(name);
    p.TRContainer()->GotoSet(3);
    // The file loses its last set after the waveform read it.
    const Zelk4Spec two = Sets(2, 2048, 200);
    Write(QStringLiteral("three.tra"), two);
    int32_t start = 0;
    try {
        p.RunTransformation(false, start);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Read Set Header Error in file %1.").arg(name));
    }
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(p.WaitWindow(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(p.TransformValid());
}

// ---------------------------------------------------------------- the delay timer

TEST_F(PageTest, DelayTimerNeitherRunsNorRefreshesDuringATransform)
{
    auto p = Page(1500, -100);
    p->CreateVisual3D(true);
    ASSERT_TRUE(p->Visual3D());
    p->WaveletChanged(nullptr);
    ASSERT_TRUE(p->DelayTimer()->isActive());
    const int refreshes = p->ViewRefreshCount();
    bool checked = false, timerActive = true, waitKept = false;
    HookProgress(*p, [&](int32_t) {
        if (checked || !p->WaitWindow())
            return;
        checked = true;
        timerActive = p->DelayTimer()->isActive();
        // The timer's event arriving now must not refresh the 3-D view,
        // which would make and free a wait window of its own.
        TfmWait* w = p->WaitWindow();
        p->WaveletChanged(p->DelayTimer());
        waitKept = p->WaitWindow() == w && w->isVisible();
    });
    int32_t start = 0;
    EXPECT_TRUE(p->RunTransformation(false, start));
    EXPECT_TRUE(checked);
    EXPECT_FALSE(timerActive);
    EXPECT_TRUE(waitKept);
    EXPECT_EQ(p->ViewRefreshCount(), refreshes);
    // after the run the refresh waits for the delay again
    EXPECT_TRUE(p->DelayTimer()->isActive());
}

TEST_F(PageTest, TwoChangesWithinTheDelayGiveOneRefresh)
{
    auto p = Page(1000, 0);
    int32_t start = 0;
    p->RunTransformation(false, start);
    p->CreateVisual3D(true);
    ASSERT_TRUE(WaitFor([&] { return !p->DelayTimer()->isActive(); }));
    const int before = p->ViewRefreshCount();
    p->WaveletChanged(p->CntnWavelet());
    p->WaveletChanged(p->CntnWavelet());
    EXPECT_EQ(p->ViewRefreshCount(), before);
    EXPECT_TRUE(p->DelayTimer()->isActive());
    EXPECT_EQ(p->DelayTimer()->interval(), 500);
    ASSERT_TRUE(WaitFor([&] { return p->ViewRefreshCount() > before; }));
    EXPECT_EQ(p->ViewRefreshCount(), before + 1);
    EXPECT_FALSE(p->DelayTimer()->isActive());
}

TEST_F(PageTest, WithoutA3DViewAChangeRefreshesAtOnce)
{
    auto p = Page(1000, 0);
    const int before = p->ViewRefreshCount();
    p->WaveletChanged(p->CntnWavelet());
    EXPECT_EQ(p->ViewRefreshCount(), before + 1);
    EXPECT_FALSE(p->DelayTimer()->isActive());
}

TEST_F(PageTest, AutomaticRunRefreshesProjectionsAnd3DBeforeReturning)
{
    auto p = Page(1000, -100);
    ShowEveryView(*p);
    const int before = p->ViewRefreshCount();
    int32_t start = 0;
    EXPECT_TRUE(p->RunTransformation(true, start));
    EXPECT_EQ(p->ViewRefreshCount(), before + 1);
    EXPECT_FALSE(p->DelayTimer()->isActive());
    EXPECT_TRUE(p->CntnWave3D()->HeightField()->Visible());
    EXPECT_EQ(p->CntnWave3D()->WvlHandler(), &p->CntnWavelet()->WvlHandler());
    EXPECT_TRUE(p->CntnProjTime()->WvDiagram()->HasData());
    EXPECT_EQ(p->WaitWindow(), nullptr);
}

TEST_F(PageTest, ThreeDGuardAsksAbove500000Points)
{
    trfix::LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    TWvltChildPage p(nullptr, nullptr);
    TTransformSetupRecord s;
    s.Range = 6000;  // 6000 times x 100 frequencies
    s.Offset = -200;
    p.SetSetup(s);
    p.SetFileName(Write(QStringLiteral("long.tra"), Sets(1, 6000, 200)));
    int32_t start = 0;
    ASSERT_TRUE(p.RunTransformation(true, start));
    QStringList asked;
    int answer = mrCancel;
    bool tick = false;
    TDialogScript script([&](TScaledDialogForm& dlg) {
        asked << dlg.findChild<QLabel*>()->text();
        if (tick)
            dlg.findChild<QCheckBox*>(QStringLiteral("Chk0"))->setChecked(true);
        return answer;
    });
    p.CreateVisual3D(true);  // Cancel: no surface
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("The number of data points is extremely high (600,000)\n3D Rendering of this amount "
                                       "of data might fail or become very slow, depending on system resources.\nDo you "
                                       "want to continue anyway?"));
    EXPECT_FALSE(p.CntnWave3D()->HeightField()->Visible());
    EXPECT_TRUE(p.Show3dWarn());
    answer = mrOk;  // OK without the box: asked again next time
    p.WaveletChanged(p.DelayTimer());
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(p.CntnWave3D()->HeightField()->Visible());
    EXPECT_TRUE(p.Show3dWarn());
    tick = true;  // "Always render 3D diagram"
    p.WaveletChanged(p.DelayTimer());
    EXPECT_EQ(asked.size(), 3);
    EXPECT_FALSE(p.Show3dWarn());
    p.WaveletChanged(p.DelayTimer());
    EXPECT_EQ(asked.size(), 3);
}

// A surface built while the event loop runs (its wait window) is built
// outside every paint: a paint of the page meanwhile is no paint inside a
// paint, which Qt refuses with a warning (and leaves the window unpainted).
TEST_F(PageTest, SurfaceBuildLetsThePagePaintWithoutARecursiveRepaint)
{
    static QStringList recursive;
    recursive.clear();
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.contains(QStringLiteral("Recursive repaint")))
            recursive << m;
    });
    TWvltChildPage p(nullptr, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowLongTransformed(p));
    TDialogScript script([](TScaledDialogForm&) { return int(mrOk); });  // "Do you want to continue anyway?"
    // the page is changed (the view comes in) and its paint is due
    // while the surface is built
    p.CreateVisual3D(true);
    qInstallMessageHandler(old);
    EXPECT_TRUE(p.CntnWave3D()->HeightField()->Visible());
    EXPECT_TRUE(recursive.isEmpty()) << recursive.join(u'\n').toStdString();
    // and the view on the screen shows the surface built (its colours)
    const QImage shown = p.CntnWave3D()->Diagram3D()->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            coloured += QColor(shown.pixel(x, y)).hsvSaturation() > 120;
    EXPECT_GT(coloured, 500);
}

namespace {

// The wait window that shows, if any.
TfmWait* ShownWait()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wait = qobject_cast<TfmWait*>(w); wait && wait->isVisible())
            return wait;
    return nullptr;
}

// Follows the wait windows' status texts while it lives.
struct TStatusLog {
    explicit TStatusLog(std::function<void(TfmWait&, const QString&)> Also = {})
        : Former(TfmWait::SetStatusObserver([this, Also](TfmWait& w, const QString& s) {
              Statuses << s;
              if (Also)
                  Also(w, s);
          }))
    {
    }
    ~TStatusLog() { TfmWait::SetStatusObserver(std::move(Former)); }
    QStringList Statuses;
    TfmWait::TStatusObserver Former;
};

}  // namespace

// The surface of a large field is built and drawn behind its wait window:
// each stage (the rows, the strips arranged for drawing, the drawing) says
// what goes on with a progress of its own, none stays at 100 % while
// another works, and the window stays until the surface is on the screen.
// A Cancel in any stage, the drawing's slices too, leaves an empty view.
TEST_F(PageTest, SurfaceStagesShowInTheWaitWindowUntilItIsOnTheScreen)
{
    TWvltChildPage p(nullptr, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowLongTransformed(p));
    TDialogScript script([](TScaledDialogForm&) { return int(mrOk); });  // "Do you want to continue anyway?"
    p.CreateVisual3D(true);
    REQUIRE_GL_OR_SKIP();
    TWave3DContainer* c = p.CntnWave3D();
    TWavelet3DDiagram* d = c->Diagram3D();
    ASSERT_TRUE(c->HeightField()->Visible());
    // drawn in many slices, however fast the machine
    d->SliceMs = 1;
    c->HeightField()->SliceIndices = 1 << 14;
    c->HeightField()->SlicePieceIndices = 1 << 12;
    for (const QString& cancelIn : {QString(), SWv3DBuilding, SWv3DArranging, SWv3DDrawing}) {
        SCOPED_TRACE(cancelIn.isEmpty() ? std::string("run to its end") : "cancelled in " + cancelIn.toStdString());
        const auto cancel = [this](TfmWait& w) {
            Prompt.Answers = {mrYes};
            w.BtnCancel()->click();
        };
        // the drawing's cancel once part of the net is on its way
        bool cancelMade = false, pictured = false;
        TStatusLog log([&](TfmWait& w, const QString& status) {
            EXPECT_EQ(w.LbStatus()->ShownText(), status) << "the stage does not show whole";
            if (status == cancelIn && cancelIn != SWv3DDrawing && !cancelMade) {
                cancelMade = true;
                cancel(w);
            }
        });
        // the window at every turn of the event loop: a bar at 100 % in
        // two turns of one stage is a stage that looks done while it works
        int heldAt100 = 0, slicesSeen = 0;
        QString lastStatus;
        int lastBar = -1;
        QTimer sampler;
        sampler.setInterval(1);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            TfmWait* w = ShownWait();
            if (!w) {
                lastStatus.clear();
                return;
            }
            const QString status = w->LbStatus()->text();
            const int bar = w->PbProgress()->value();
            if (bar == 100 && lastBar == 100 && status == lastStatus)
                ++heldAt100;
            lastStatus = status;
            lastBar = bar;
            if (status == SWv3DDrawing && d->RenderingInSlices() && d->SlicesPercent() > 0) {
                ++slicesSeen;
                // the window and the screen as the drawing goes on
                if (cancelIn.isEmpty() && !pictured && bar > 0) {
                    pictured = true;
                    w->grab().save(OutPath(QStringLiteral("wavelet_3d_drawing_wait.png")));
                    if (QScreen* screen = QGuiApplication::primaryScreen())
                        screen->grabWindow(0).save(OutPath(QStringLiteral("wavelet_3d_drawing_screen.png")));
                }
                if (cancelIn == SWv3DDrawing && !cancelMade) {
                    cancelMade = true;
                    cancel(*w);
                }
            }
        });
        sampler.start();
        c->HeightField()->StructureChange();  // built anew
        p.WaveletChanged(p.DelayTimer());
        sampler.stop();
        QStringList stages = log.Statuses;
        stages.removeAll(SWv3DHandingOver);  // only where the driver copies the net
        EXPECT_EQ(ShownWait(), nullptr);
        EXPECT_FALSE(d->RenderingInSlices()) << "the view is still being drawn without a word of it";
        EXPECT_EQ(heldAt100, 0);
        if (cancelIn.isEmpty()) {
            EXPECT_EQ(stages.join(QStringLiteral(" | ")).toStdString(),
                      QStringList({SWv3DBuilding, SWv3DArranging, SWv3DDrawing}).join(QStringLiteral(" | ")).toStdString());
            EXPECT_GT(slicesSeen, 0);
            EXPECT_TRUE(c->HeightField()->Visible());
            EXPECT_TRUE(d->ErrorText().isEmpty());
        } else {
            EXPECT_TRUE(cancelMade);
            EXPECT_TRUE(stages.contains(cancelIn));
            EXPECT_FALSE(c->HeightField()->Visible());
        }
    }
}

// Print and PDF from the preview of a page with the 3-D view: the wait
// window shows before anything is drawn (the output does not wait for the
// preview's own page to be drawn again first).
TEST_F(PageTest, PrintShowsItsWaitWindowBeforeItDrawsAnything)
{
    auto p = Page();
    p->show();
    int32_t start = 0;
    ASSERT_TRUE(p->RunTransformation(true, start));
    p->CreateVisual3D(true);
    REQUIRE_GL_OR_SKIP();
    TWavelet3DDiagram* view = p->CntnWave3D()->Diagram3D();
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(300);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    struct TOutput {
        const char* Name;
        std::function<bool(TfmPrintPreview&, const QString&)> Run;
    };
    const TOutput outputs[] = {
        {"print", [&](TfmPrintPreview& w, const QString& file) {
             printer.setOutputFileName(file);
             return w.DoPrintJob(false);
         }},
        {"PDF file", [](TfmPrintPreview& w, const QString& file) { return w.DoPdfExport(file); }},
    };
    for (const TOutput& out : outputs) {
        SCOPED_TRACE(out.Name);
        const QString file = dir.filePath(QStringLiteral("%1.pdf").arg(QString::fromLatin1(out.Name).left(3)));
        int rendersBefore = -1, rendersAtWindow = -1;
        bool shown = false, ok = false;
        TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
            w.resize(900, 700);
            w.show();
            w.RedrawPreview();
            rendersBefore = view->RenderCount();
            TStatusLog log([&](TfmWait& wait, const QString&) {
                if (rendersAtWindow < 0) {
                    rendersAtWindow = view->RenderCount();
                    shown = wait.isVisible();
                }
            });
            ok = out.Run(w, file);
            w.BtnClose()->click();
        });
        TPreviewDialog preview;
        preview.Printer = &printer;
        preview.Execute([&](TPreviewDialog*, TTargetInfo& t) { p->Print(&t); }, false);
        TfmPrintPreview::SetPreviewRunner({});
        EXPECT_TRUE(ok);
        EXPECT_TRUE(shown);
        EXPECT_EQ(rendersAtWindow, rendersBefore) << "the 3-D view was drawn before the wait window showed";
        EXPECT_GT(view->RenderCount(), rendersBefore) << "the output drew no 3-D view";
        EXPECT_TRUE(QFileInfo(file).size() > 0);
    }
}

// ---------------------------------------------------------------- layouts

TEST_F(PageTest, LayoutIsChosenByTheDiagramCount)
{
    struct Case {
        const char* What;
        std::function<void(TWvltChildPage&)> Toggle;
        int Group, Index;
        QString First;
    };
    const Case cases[] = {
        {"none", [](TWvltChildPage&) {}, 2, 0, QStringLiteral("01050002")},
        {"time", [](TWvltChildPage& p) { p.CreateVisual2DTime(true); }, 3, 0, QStringLiteral("02020102 01020002")},
        {"freq", [](TWvltChildPage& p) { p.CreateVisual2DFreq(true); }, 3, 3, QStringLiteral("02020102 01020002")},
        {"3d", [](TWvltChildPage& p) { p.CreateVisual3D(true); }, 3, 5, QStringLiteral("02020102 01020002")},
        {"time+freq",
         [](TWvltChildPage& p) {
             p.CreateVisual2DTime(true);
             p.CreateVisual2DFreq(true);
         },
         4, 0, QStringLiteral("03020202 01020002 01070002")},
        {"all",
         [](TWvltChildPage& p) {
             p.CreateVisual2DTime(true);
             p.CreateVisual2DFreq(true);
             p.CreateVisual3D(true);
         },
         5, 0, QStringLiteral("04020303 01000001 01000002 01000002")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TWvltChildPage p(nullptr, nullptr);
        c.Toggle(p);
        EXPECT_EQ(p.LayoutGroup(), c.Group);
        EXPECT_EQ(p.LayoutIndex(), c.Index);
        ASSERT_FALSE(p.LayoutList().isEmpty());
        EXPECT_EQ(p.LayoutList().first().trimmed(), c.First);
        EXPECT_EQ(p.MainArranger()->RecursiveNoOfClientsInUse(), c.Group);
    }
}

TEST_F(PageTest, LayoutTableHoldsTheCodesOfEachCount)
{
    EXPECT_EQ(TWvltChildPage::LayoutCodes(2), (QStringList{"01050002", " 01020002"}));
    EXPECT_EQ(TWvltChildPage::LayoutCodes(3).size(), 7);
    EXPECT_EQ(TWvltChildPage::LayoutCodes(3)[3], QStringLiteral(" 03020202 01000001 01070002"));
    EXPECT_EQ(TWvltChildPage::LayoutCodes(3)[5], QStringLiteral(" 03050202 01040001 01000002"));
    EXPECT_EQ(TWvltChildPage::LayoutCodes(4).size(), 5);
    EXPECT_EQ(TWvltChildPage::LayoutCodes(4)[3], QStringLiteral("02030102 01020003"));
    EXPECT_EQ(TWvltChildPage::LayoutCodes(5).size(), 2);
    EXPECT_TRUE(TWvltChildPage::LayoutCodes(1).isEmpty());
    EXPECT_TRUE(TWvltChildPage::LayoutCodes(6).isEmpty());
    // every code of the table builds a consistent tree of its count
    for (int n = 2; n <= 5; ++n)
        for (const QString& code : TWvltChildPage::LayoutCodes(n)) {
            TArrangeCodeRawArray codes;
            EXPECT_TRUE(StrToArrangeCodes(code, codes)) << code.toStdString();
        }
}

TEST_F(PageTest, FrequencyProjectionOffAndOnAgainReappliesTheDefault)
{
    TWvltChildPage p(nullptr, nullptr);
    p.CreateVisual2DFreq(true);
    p.SetLayout(1);
    EXPECT_EQ(p.LayoutIndex(), 1);
    p.CreateVisual2DFreq(true);  // off
    EXPECT_FALSE(p.Visual2DFreq());
    EXPECT_EQ(p.LayoutGroup(), 2);
    EXPECT_EQ(p.LayoutIndex(), 0);
    EXPECT_FALSE(p.CntnWavelet()->TimeMarker()->Visible());
    p.SetVisual2DFreq(true);
    EXPECT_EQ(p.LayoutGroup(), 3);
    EXPECT_EQ(p.LayoutIndex(), 3);
    EXPECT_TRUE(p.CntnWavelet()->TimeMarker()->Visible());
    // indices outside the list are kept within it
    p.SetLayout(99);
    EXPECT_EQ(p.LayoutIndex(), 6);
}

TEST_F(PageTest, CopyLayoutTakesSetupViewsContourAndLayout)
{
    auto src = Page(1200, -100);
    int32_t start = 0;
    src->RunTransformation(false, start);
    src->CreateVisual2DFreq(true);
    src->SetLayout(2);
    auto dst = std::make_unique<TWvltChildPage>(nullptr, nullptr);
    dst->SetFileName(src->FileName());
    dst->CopyLayout(src.get());
    EXPECT_EQ(dst->Setup(), src->Setup());
    EXPECT_TRUE(dst->Visual2DFreq());
    EXPECT_FALSE(dst->Visual2DTime());
    EXPECT_FALSE(dst->Visual3D());
    EXPECT_EQ(dst->LayoutIndex(), 2);
    EXPECT_TRUE(dst->TransformValid());
    EXPECT_EQ(dst->TRContainer()->TRDiagram()->ViewOffset(), 100);
    EXPECT_EQ(dst->TRContainer()->TRDiagram()->ViewRange(), 1200);
    dst->CopyLayout(nullptr);  // nothing
    EXPECT_TRUE(dst->Visual2DFreq());
}

TEST_F(PageTest, DuplicateShowsTheSourcesSetMarkersAndViews)
{
    auto src = Page(1000, -100, 3);
    src->TRContainer()->GotoSet(3);
    int32_t start = 0;
    ASSERT_TRUE(src->RunTransformation(true, start));
    ShowEveryView(*src);
    src->CntnWavelet()->FreqMarker()->SetPosition(150);
    src->CntnWavelet()->TimeMarker()->SetPosition(12);
    TWave3DView turned = src->CntnWave3D()->View();
    turned.Rotation = TMat4::Rotation({0, 1, 0}, 70) * turned.Rotation;
    src->CntnWave3D()->SetView(turned);

    // a new page of the window starts on the file's first set
    auto dst = std::make_unique<TWvltChildPage>(nullptr, nullptr);
    dst->resize(900, 700);
    dst->SetFileName(src->FileName());
    ASSERT_EQ(dst->TRContainer()->TRDiagram()->SetNo(), 1);
    dst->CopyLayout(src.get());
    EXPECT_EQ(dst->TRContainer()->TRDiagram()->SetNo(), 3);
    EXPECT_TRUE(dst->TransformValid());
    EXPECT_EQ(dst->Footer()->Caption(), src->Footer()->Caption());
    EXPECT_EQ(dst->CntnWavelet()->WvlHandler().SA(), src->CntnWavelet()->WvlHandler().SA());
    EXPECT_FLOAT_EQ(dst->CntnWavelet()->FreqMarker()->Position(), 150);
    EXPECT_FLOAT_EQ(dst->CntnWavelet()->TimeMarker()->Position(), 12);
    EXPECT_FLOAT_EQ(dst->TRWaveContainer()->TimeMarker()->Position(), 12);
    EXPECT_EQ(dst->CntnProjTime()->Index(), src->CntnProjTime()->Index());
    EXPECT_EQ(dst->CntnProjFreq()->Index(), src->CntnProjFreq()->Index());
    EXPECT_TRUE(dst->CntnProjTime()->WvDiagram()->HasData());
    // the 3-D view shows the surface, turned as the source's
    ASSERT_TRUE(dst->Visual3D());
    EXPECT_TRUE(dst->CntnWave3D()->HeightField()->Visible());
    EXPECT_EQ(dst->CntnWave3D()->View().Rotation, turned.Rotation);
}

TEST_F(PageTest, ASetChangeClearsTheTransformViews)
{
    WhiteDiagrams white;
    auto p = Page(1000, -100, 3);
    p->resize(1100, 860);
    p->show();
    ShowEveryView(*p);
    int changes = 0;
    QObject::connect(p.get(), &TWvltChildPage::SetChanged, [&] { ++changes; });
    const std::function<void(TTRDiagramContainer*)> steps[] = {
        [](TTRDiagramContainer* c) { c->GotoNextSet(1000); },
        [](TTRDiagramContainer* c) { c->GotoPrevSet(1000); },
        [](TTRDiagramContainer* c) { c->GotoSet(3); },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        int32_t start = 0;
        ASSERT_TRUE(p->RunTransformation(true, start));
        ASSERT_TRUE(p->TransformValid());
        ASSERT_GT(p->CntnProjTime()->TableRows(), 0);
        p->CntnWavelet()->FreqMarker()->SetPosition(150);
        QCoreApplication::processEvents();
        const QImage shown = p->CntnProjTime()->grab().toImage();
        ASSERT_GT(NavyPixels(shown, shown.rect()), 100);
        const int32_t before = p->TRContainer()->TRDiagram()->SetNo();
        steps[i](p->TRContainer());
        ASSERT_NE(p->TRContainer()->TRDiagram()->SetNo(), before) << i;
        // nothing of the set before stays under the new set's header
        EXPECT_FALSE(p->TransformValid()) << i;
        EXPECT_EQ(p->CntnProjTime()->TableRows(), 0) << i;
        // and no curve is drawn there
        QCoreApplication::processEvents();
        const QImage time = p->CntnProjTime()->grab().toImage();
        EXPECT_EQ(NavyPixels(time, time.rect()), 0) << i;
        EXPECT_FALSE(p->CntnProjFreq()->Diagram2D()->MultiGraphL().DataValid()) << i;
        EXPECT_FALSE(p->CntnWave3D()->HeightField()->Visible()) << i;
        EXPECT_EQ(changes, int(i) + 1);
    }
    // a new file clears them too
    int32_t start = 0;
    ASSERT_TRUE(p->RunTransformation(true, start));
    p->SetFileName(p->FileName());
    EXPECT_FALSE(p->TransformValid());
}

// The curves imported go with the set they were drawn on: the display
// options say so at once, and how to get them back, never naming curves
// that are gone; the user's own Clear says that none are imported.
TEST_F(PageTest, ASetChangeThatClearsTheCurvesIsShownInTheOptionsAtOnce)
{
    auto p = Page(1000, -100, 3);
    TfmWaveletOptions options;
    TDispersionCurves curves;
    curves.Setup().Name = QStringLiteral("Steel, mild");
    curves.GroupModesA().AddList()->AddXY(100000, 3000);
    for (int round = 0; round < 2; ++round) {
        int32_t start = 0;
        ASSERT_TRUE(p->RunTransformation(true, start));
        options.ShowNow(p->CntnWavelet());
        TWvDisplayOptions o = options.DisplayOptions();
        o.Disp_DistMM = 60;
        options.SetupDispersionCurves(&curves, o);
        ASSERT_TRUE(options.LbDispInfo()->text().contains(QStringLiteral("Curve information for Steel, mild")));
        ASSERT_TRUE(options.PnDispDist()->isEnabled());
        if (round == 0) {
            p->TRContainer()->GotoNextSet(1000);
            EXPECT_EQ(options.LbDispInfo()->text(), SWvCurvesDropped);
            EXPECT_FALSE(options.PnDispDist()->isEnabled());
            // the next transform keeps the note until curves come again
            ASSERT_TRUE(p->RunTransformation(true, start));
            EXPECT_EQ(options.LbDispInfo()->text(), SWvCurvesDropped);
        } else {
            p->CntnWavelet()->ClearDispersionCurves();  // Edit > Clear dispersion curves
            EXPECT_EQ(options.LbDispInfo()->text(), SWvNoCurves);
        }
    }
}

TEST_F(PageTest, ReturnToPutsSetViewTransformAnd3DOrientationBack)
{
    auto p = Page(1000, -100, 3);
    p->CreateVisual3D(true);
    p->TRContainer()->GotoSet(2);
    int32_t start = 0;
    ASSERT_TRUE(p->RunTransformation(true, start));
    TWave3DView turned = p->CntnWave3D()->View();
    turned.Rotation = TMat4::Rotation({1, 0, 0}, 40) * turned.Rotation;
    p->CntnWave3D()->SetView(turned);
    const auto table = p->CntnWavelet()->WvlHandler().SA();
    const TWvltChildPage::TPlace place = p->Place();

    // something walks the sets with a window of its own
    for (int32_t n = 1; n <= 3; ++n) {
        p->TRContainer()->GotoSet(n);
        TTransformSetupRecord s = p->Setup();
        s.Range = 500;
        p->SetSetup(s);
        ASSERT_TRUE(p->RunTransformation(true, start));
    }
    // (automatic runs keep the orientation; the walk turned the view back)
    p->CntnWave3D()->Diagram3D()->SetDefaultView();
    ASSERT_NE(p->CntnWave3D()->View().Rotation, turned.Rotation);
    p->ReturnTo(place);
    EXPECT_EQ(p->TRContainer()->TRDiagram()->SetNo(), 2);
    EXPECT_TRUE(p->TransformValid());
    EXPECT_EQ(p->Setup().Range, 1000u);
    EXPECT_EQ(p->CntnWavelet()->WvlHandler().SA(), table);
    EXPECT_EQ(p->TRContainer()->TRDiagram()->ViewOffset(), place.ViewOffset);
    EXPECT_EQ(p->TRContainer()->TRDiagram()->ViewRange(), place.ViewRange);
    EXPECT_TRUE(p->CntnWave3D()->HeightField()->Visible());
    EXPECT_EQ(p->CntnWave3D()->View().Rotation, turned.Rotation);

    // without a transform shown before, none is shown after
    p->TRContainer()->GotoSet(1);
    const TWvltChildPage::TPlace empty = p->Place();
    ASSERT_FALSE(empty.TransformValid);
    ASSERT_TRUE(p->RunTransformation(true, start));
    p->ReturnTo(empty);
    EXPECT_FALSE(p->TransformValid());
}

TEST_F(PageTest, PageLayoutDialogSetsTheChosenLayout)
{
    TWvltChildPage p(nullptr, nullptr);
    p.CreateVisual2DTime(true);
    int shown = -1, count = 0;
    int answer = mrOk;
    TDialogScript script([&](TScaledDialogForm& dlg) {
        auto* lv = dlg.findChild<QListWidget*>();
        shown = lv->currentRow();
        count = lv->count();
        lv->setCurrentRow(4);
        return answer;
    });
    EXPECT_TRUE(p.EditPageLayout());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(p.LayoutIndex(), 4);
    answer = mrCancel;
    EXPECT_FALSE(p.EditPageLayout());
    EXPECT_EQ(p.LayoutIndex(), 4);
}

TEST_F(PageTest, CommentEditorsNeedTheirContainer)
{
    TWvltChildPage p(nullptr, nullptr);
    int runs = 0;
    TDialogScript ok([&](TScaledDialogForm&) {
        ++runs;
        return int(mrOk);
    });
    EXPECT_TRUE(p.CanEditWTComment());
    EXPECT_FALSE(p.CanEdit2DTimeCmnt());
    EXPECT_FALSE(p.CanEdit2DFreqCmnt());
    EXPECT_FALSE(p.CanEdit3DComment());
    EXPECT_TRUE(p.EditWTComment());
    EXPECT_FALSE(p.Edit2DTimeCmnt());
    EXPECT_FALSE(p.Edit2DFreqCmnt());
    EXPECT_FALSE(p.Edit3DComment());
    EXPECT_EQ(runs, 1);
    ShowEveryView(p);
    EXPECT_TRUE(p.Edit2DTimeCmnt());
    EXPECT_TRUE(p.Edit2DFreqCmnt());
    EXPECT_TRUE(p.Edit3DComment());
    EXPECT_EQ(runs, 4);
}

TEST_F(PageTest, ActionsGoIntoTheMenusOfTheirContainers)
{
    QAction help(QStringLiteral("Help"), nullptr), wt(QStringLiteral("WT"), nullptr), t(QStringLiteral("T"), nullptr),
        f(QStringLiteral("F"), nullptr), d3(QStringLiteral("3D"), nullptr), setup(QStringLiteral("Setup"), nullptr),
        opt(QStringLiteral("Options"), nullptr);
    const TWaveletActionRec rec{&help, &wt, &t, &f, &d3, &setup, &opt};
    TWvltChildPage p(nullptr, &rec);
    ShowEveryView(p);
    auto has = [](TDiagramContainer* c, QAction* a) { return c->PopupMenu()->actions().contains(a); };
    EXPECT_TRUE(has(p.CntnWavelet(), &help));
    EXPECT_TRUE(has(p.CntnWavelet(), &wt));
    EXPECT_TRUE(has(p.CntnWavelet(), &setup));
    EXPECT_TRUE(has(p.CntnWavelet(), &opt));
    EXPECT_FALSE(has(p.CntnWavelet(), &t));
    EXPECT_TRUE(has(p.CntnProjTime(), &t));
    EXPECT_FALSE(has(p.CntnProjTime(), &f));
    EXPECT_TRUE(has(p.CntnProjFreq(), &f));
    EXPECT_TRUE(has(p.CntnProjFreq(), &opt));
    EXPECT_TRUE(has(p.CntnWave3D(), &d3));
}

TEST_F(PageTest, PageMadeInsideALockedParentDrawsOnceTheParentDoes)
{
    QWidget parent;
    parent.setUpdatesEnabled(false);
    auto* p = new TWvltChildPage(&parent, nullptr);
    p->CreateVisual2DFreq(true);  // lays out again
    EXPECT_FALSE(p->updatesEnabled());
    parent.setUpdatesEnabled(true);
    EXPECT_TRUE(p->updatesEnabled());
}

// ---------------------------------------------------------------- settings

TEST_F(PageTest, NineSettingsRoundTrip)
{
    TUserRegistry(QString()).DeleteApplicationKey();
    TTransformSetupRecord s;
    s.Range = 4096;
    s.Offset = -300;
    s.MaxFreqHz = 800000;
    s.WTFreqResHz = 5000;
    s.WTSizeSamples = 150;
    s.ScaleFactor = 2.5f;
    s.Transform = TTransformType::tft_CW;
    s.CWNumDamp = 64;
    s.CWDampPar = 7;
    {
        TWvltChildPage p(nullptr, nullptr);
        p.SetSetup(s);
        p.SaveSettings();
    }
    TUserRegistry reg;
    ASSERT_TRUE(reg.OpenApplicationKey(false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Samples")), 4096);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Offset")), -300);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("MaxFreqHz")), 800000);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("WT_FreqResHz")), 5000);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("WT_SizeSamples")), 150);
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("ScaleFactor")), 2.5);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Transform")), 1);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("CW_NumDamp")), 64);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("CW_DampPar")), 7);
    reg.CloseKey();

    TWvltChildPage q(nullptr, nullptr);  // loads them when made
    EXPECT_EQ(q.Setup(), s);

    // hand-edited: a step above the maximum frequency becomes a quarter of it
    {
        TUserRegistry edit;
        ASSERT_TRUE(edit.OpenApplicationKey(true));
        edit.WriteInteger(QStringLiteral("MaxFreqHz"), 5000);
        edit.WriteInteger(QStringLiteral("WT_FreqResHz"), 10000);
    }
    TWvltChildPage r(nullptr, nullptr);
    EXPECT_EQ(r.Setup().MaxFreqHz, 5000u);
    EXPECT_EQ(r.Setup().WTFreqResHz, 1250u);
    TUserRegistry(QString()).DeleteApplicationKey();
}

TEST_F(PageTest, SetupDialogSavesOnOKAndRunsWithAutorun)
{
    TUserRegistry(QString()).DeleteApplicationKey();
    auto p = Page(1000, 0);
    {
        TDialogScript cancel([](TScaledDialogForm&) { return int(mrCancel); });
        p->SetupTransform(true);
    }
    EXPECT_FALSE(TUserRegistry().OpenApplicationKey(false));
    EXPECT_FALSE(p->TransformValid());
    {
        TDialogScript ok([](TScaledDialogForm&) { return int(mrOk); });
        p->SetupTransform(true);
    }
    TUserRegistry reg;
    ASSERT_TRUE(reg.OpenApplicationKey(false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Samples")), 1000);
    EXPECT_TRUE(p->TransformValid());
    EXPECT_EQ(p->TRContainer()->TRDiagram()->ViewOffset(), 200);
    EXPECT_EQ(p->TRContainer()->TRDiagram()->ViewRange(), 1000);
    reg.CloseKey();
    TUserRegistry(QString()).DeleteApplicationKey();
}

// ---------------------------------------------------------------- text export

namespace {

// Answers the next save dialog with a file name (empty: Cancel).
void AnswerSaveDialog(const QString& FileName)
{
    QTimer::singleShot(0, [FileName] {
        WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (FileName.isEmpty()) {
            dlg->reject();
            return;
        }
        dlg->selectFile(FileName);
        static_cast<QDialog*>(dlg)->accept();
    });
}

}  // namespace

TEST_F(PageTest, TextExportAsksSeparatorAndFileAndReports)
{
    auto p = Page(300, 0);
    int32_t start = 0;
    p->RunTransformation(false, start);
    EXPECT_TRUE(p->TextFileName().endsWith(QStringLiteral("/t.txt")));

    {  // Cancel in the separator choice
        TDialogScript cancel([](TScaledDialogForm&) { return int(mrCancel); });
        EXPECT_FALSE(p->Export_to_Text());
    }
    TDialogScript tab([](TScaledDialogForm& dlg) {
        const auto radios = dlg.findChildren<QAbstractButton*>();
        for (QAbstractButton* b : radios)
            if (b->text() == QStringLiteral("Tab"))
                b->click();
        return int(mrOk);
    });
    AnswerSaveDialog(QString());
    EXPECT_FALSE(p->Export_to_Text());  // Cancel in the save dialog

    const QString target = Files.Path(QStringLiteral("out <b>x.txt"));
    Prompt.Requests.clear();
    AnswerSaveDialog(target);
    EXPECT_TRUE(p->Export_to_Text());
    ASSERT_EQ(Prompt.Requests.size(), 1u);
    EXPECT_EQ(Prompt.Requests[0].Text, target + QStringLiteral(" successfully created."));
    EXPECT_EQ(TWvltChildPage::TextSeparatorIndex(), 1);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    f.readLine();
    const QByteArray header = f.readLine();
    EXPECT_TRUE(header.startsWith("\"T [\xC2\xB5s] \\ F [kHz]\"\t")) << header.constData();

    // a folder cannot be written
    Prompt.Requests.clear();
    AnswerSaveDialog(Files.Path(QStringLiteral("missing/x.txt")));
    EXPECT_FALSE(p->Export_to_Text());
    ASSERT_EQ(Prompt.Requests.size(), 1u);
    EXPECT_EQ(Prompt.Requests[0].Text, QStringLiteral("Error creating %1:\nThe folder %2 does not exist.")
                                           .arg(Files.Path(QStringLiteral("missing/x.txt")),
                                                Files.Path(QStringLiteral("missing"))));
    TWvltChildPage::SetTextSeparatorIndex(0);
}

// ---------------------------------------------------------------- the picture

TEST_F(PageTest, PictureAfterARunWithBothProjections)
{
    WhiteDiagrams white;
    auto p = Page(1500, -100);
    p->resize(1100, 860);
    p->show();
    p->CreateVisual2DTime(true);
    p->CreateVisual2DFreq(true);
    int32_t start = 0;
    ASSERT_TRUE(p->RunTransformation(false, start));
    QCoreApplication::processEvents();
    const QImage img = p->grab().toImage();
    EXPECT_TRUE(img.save(OutPath(QStringLiteral("wavelet_page_run.png"))));
    // the contour's image fills its plot: its centre is no background
    TCntnWavelet* c = p->CntnWavelet();
    const QPoint centre = c->Diagram()->mapTo(p.get(), c->Diagram()->PlotRect().center());
    EXPECT_NE(img.pixelColor(centre), QColor(Qt::white));
    EXPECT_EQ(p->LayoutGroup(), 4);
}

TEST_F(PageTest, PictureAfterAnAutomaticRunWith3DView)
{
    WhiteDiagrams white;
    auto p = Page(1500, -100);
    p->resize(1100, 860);
    p->show();
    p->CreateVisual3D(true);
    int32_t start = 0;
    ASSERT_TRUE(p->RunTransformation(true, start));
    QCoreApplication::processEvents();
    EXPECT_TRUE(p->grab().toImage().save(OutPath(QStringLiteral("wavelet_page_3d.png"))));
    EXPECT_EQ(p->LayoutGroup(), 3);
    EXPECT_EQ(p->LayoutIndex(), 5);
}

TEST_F(PageTest, PictureOfTheWaitWindow)
{
    // the window as a run shows it a third of the way through
    TfmWait w;
    w.Show(SWvWaitCaption, SWvInProgress.arg(QStringLiteral("Wavelet")));
    w.ProgressStatus(37, SWvPercent.arg(37), QStringLiteral("Time left: 2 minutes, 15 seconds"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Please wait"));
    // every text shows whole
    for (TElidedLabel* l : {w.LbHeader(), w.LbStatus(), w.LbTimeLeft()})
        EXPECT_EQ(l->ShownText(), l->text());
    EXPECT_TRUE(w.grab().toImage().save(OutPath(QStringLiteral("wavelet_wait.png"))));
    w.Close();
}

TEST_F(PageTest, IdleWithEveryViewAfterARunAndAfterASetupWithoutFrequencies)
{
    WhiteDiagrams white;
    auto p = Page(1000, -100);
    p->resize(1100, 860);
    p->show();
    ShowEveryView(*p);
    int32_t start = 0;
    ASSERT_TRUE(p->RunTransformation(false, start));
    QStringList painted;
    EXPECT_EQ(PaintsOfAnIdlePage(*p, painted), 0) << painted.join(' ').toStdString();

    // a setup whose maximum frequency lies below its step (as hand-edited
    // settings may hold): no frequency to compute, and nothing to repaint
    TTransformSetupRecord s = p->Setup();
    s.MaxFreqHz = 5000;
    s.WTFreqResHz = 10000;
    p->SetSetup(s);
    ASSERT_TRUE(p->RunTransformation(false, start));
    EXPECT_EQ(PaintsOfAnIdlePage(*p, painted), 0) << painted.join(' ').toStdString();
}

TEST_F(PageTest, PageImageAndPreviewShowTheTimeProjectionsCurve)
{
    WhiteDiagrams white;
    // the sample file with the program's default setup and every view
    auto p = std::make_unique<TWvltChildPage>(nullptr, nullptr);
    TTransformSetupRecord setup;
    setup.Init();
    p->SetSetup(setup);
    p->SetFileName(trfix::TestData(QStringLiteral("../../samples/burst.tradb")));
    p->resize(1100, 860);
    p->show();
    ShowEveryView(*p);
    int32_t start = 0;
    ASSERT_TRUE(p->RunTransformation(true, start));
    p->CntnWavelet()->FreqMarker()->SetPosition(150);  // on the burst's ridge
    QCoreApplication::processEvents();
    TCntnWTProjTime2D* time = p->CntnProjTime();
    const QRect onScreen(time->mapTo(p.get(), QPoint(0, 0)), time->size());
    const QImage screen = p->grab().toImage();
    ASSERT_GT(NavyPixels(screen, onScreen), 200);

    // the page image as the wizard and Print > Bitmap make it: as large as
    // the page on screen, and smaller (the print lays the page out once in
    // a rectangle where the projection is a sliver, then for real)
    for (const QSize px : {QSize(1100, 860), QSize(550, 430)}) {
    QTemporaryDir dir;
    TBitmapSizeInfo size;
    size.DimUnits = TDimensionUnits::dimPixels;
    size.Width = px.width();
    size.Height = px.height();
    ASSERT_TRUE(SaveBitmapSizeInfo(size));
    TSaveOptionsImage png;
    png.SelectedType = TValidImageFormat::vifPNG;
    ASSERT_TRUE(SaveImageSaveOptions(png));
    QPrinter layout(QPrinter::HighResolution);
    layout.setOutputFormat(QPrinter::PdfFormat);
    layout.setResolution(600);
    TPreviewDialog preview;
    preview.Printer = &layout;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(preview.Execute([&](TPreviewDialog*, TTargetInfo& t) { p->Print(&t); }, false, apmJPGHide, file));
    const QImage image(file);
    ASSERT_FALSE(image.isNull());
    image.save(OutPath(QStringLiteral("wavelet_page_image_%1.png").arg(px.width())));
    // the time projection lies in the middle band of the page
    EXPECT_GT(NavyPixels(image, QRect(0, image.height() / 4, image.width(), image.height() / 2)), 200);
    }
}

// The 3-D view keeps to the memory a transform may take: a field whose
// surface would need more is refused with a message before anything is
// built (no question about its size first), and the view shows no surface.
TEST_F(PageTest, A3DFieldBeyondTheMemoryLimitIsRefusedBeforeItsBuild)
{
    trfix::LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // the 27 M points of a 262144-sample range are beyond it; the fields
    // the program asks about (600,000 points) well within
    EXPECT_GT(TWave3DContainer::BuildMemoryMB(27000832), TWaveletHandler::RefuseAboveMB);
    EXPECT_LT(TWave3DContainer::BuildMemoryMB(600000), TWaveletHandler::RefuseAboveMB / 10);
    TWvltChildPage p(nullptr, nullptr);
    TTransformSetupRecord s;
    s.Range = 120000;  // x 200 frequencies: 24 M points
    s.WTFreqResHz = 5000;
    s.MaxFreqHz = 1000000;
    s.Offset = 0;
    p.SetSetup(s);
    p.SetFileName(Write(QStringLiteral("long.tra"), Sets(1, 120000, 0)));
    int32_t start = 0;
    ASSERT_TRUE(p.RunTransformation(true, start));
    ASSERT_EQ(TWave3DContainer::DataPoints(p.CntnWavelet()->WvlHandler()), 24000000);
    int asked = 0;
    TDialogScript script([&](TScaledDialogForm&) {
        ++asked;
        return int(mrOk);
    });
    TScriptedPrompt prompt;
    p.CreateVisual3D(true);
    EXPECT_EQ(asked, 0) << "no question about the size of a field that is refused";
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text,
              QStringLiteral("The 3D diagram of 24,000,000 data points requires too much memory (at least %1).\n"
                             "Reduce the range or the number of frequencies to see it.")
                  .arg(FormatMBSize(TWave3DContainer::BuildMemoryMB(24000000))));
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtWarning);
    EXPECT_FALSE(p.CntnWave3D()->HeightField()->Visible());
}

// ---------------------------------------------------------------- set changes

// Sets of their own pretriggers: the waveform's view keeps its times from
// the trigger over every kind of step (the buttons, a set chosen), so it
// shows the window that Ctrl+T transforms on the new set, not the samples
// it showed on the set before (once 25.6 .. 125.6 µs after a step from a
// pretrigger of 256 to one of 0, while the transform took 0 .. 100 µs).
TEST_F(PageTest, ASetChangeKeepsTheWaveformsTimesFromTheTrigger)
{
    tradbfix::Spec spec;
    const int32_t pres[] = {256, 0, 100, 256};
    spec.Info = tradbfix::DefaultInfo(10000000, int64_t(std::size(pres)));
    spec.Params = {tradbfix::Param{}};
    for (size_t i = 0; i < std::size(pres); ++i) {
        tradbfix::Set s;
        s.Time = 1000 * int64_t(i + 1);
        s.TRAI = int32_t(i + 1);
        s.Pretrigger = pres[i];
        s.SampleRate = 10000000;
        s.Samples = 4096;
        s.Blob = tradbfix::RawBlob(trfix::Burst(4096, i + 1));
        spec.Sets.push_back(s);
    }
    const QString name = Files.Path(QStringLiteral("pretriggers.tradb"));
    ASSERT_TRUE(tradbfix::MakeTradb(name, spec));
    struct Step {
        const char* Name;
        std::function<void(TWvltChildPage&)> Go;
        int32_t Set;
    };
    const Step steps[] = {
        {"next", [](TWvltChildPage& p) { p.TRContainer()->ControlPanel()->BtnNextSetClick(); }, 2},
        {"next", [](TWvltChildPage& p) { p.TRContainer()->ControlPanel()->BtnNextSetClick(); }, 3},
        {"next", [](TWvltChildPage& p) { p.TRContainer()->ControlPanel()->BtnNextSetClick(); }, 4},
        {"previous", [](TWvltChildPage& p) { p.TRContainer()->ControlPanel()->BtnPrevSetClick(); }, 3},
        {"set 2", [](TWvltChildPage& p) { p.TRContainer()->GotoSet(2); }, 2},
        {"set 1", [](TWvltChildPage& p) { p.TRContainer()->GotoSet(1); }, 1},
    };
    for (const int32_t offset : {0, 80}) {
        SCOPED_TRACE(offset);
        TWvltChildPage p(nullptr, nullptr);
        p.resize(900, 700);
        TTransformSetupRecord user;
        user.Range = 1000;
        user.Offset = offset;
        p.SetSetup(user);
        p.SetFileName(name);
        p.show();
        const TAxis2D& wave = p.TRWaveContainer()->WvDiagram()->Axis();
        const TAxis2D& contour = p.CntnWavelet()->Diagram()->Axis();
        const float lo = offset / 10.0f, hi = lo + 99.9f;  // µs of the window
        int32_t start = 0;
        ASSERT_TRUE(p.RunTransformation(false, start));
        for (const Step& s : steps) {
            SCOPED_TRACE(s.Name);
            s.Go(p);
            QCoreApplication::processEvents();
            ASSERT_EQ(p.TRContainer()->TRDiagram()->SetNo(), s.Set);
            EXPECT_NEAR(wave.XUsLo(), lo, 0.01) << "before the run";
            EXPECT_NEAR(wave.XUsHi(), hi, 0.01) << "before the run";
            ASSERT_TRUE(p.RunTransformation(false, start));
            EXPECT_EQ(start, pres[s.Set - 1] + offset);
            EXPECT_NEAR(wave.XUsLo(), lo, 0.01);
            EXPECT_NEAR(wave.XUsHi(), hi, 0.01);
            // the contour's cells reach half a sample beyond their times
            EXPECT_NEAR(contour.XUsLo() + 0.05f, lo, 0.01);
            EXPECT_NEAR(contour.XUsHi() - 0.05f, hi, 0.01);
        }
    }
}

// ---------------------------------------------------------------- painting

// Every paint of the page leaves its painter as it found it, also one that
// a wait window's Cancel ends inside the contour's image (the runner of
// the long drawings raises): no "Painter ended with 1 saved states".
TEST_F(PageTest, PaintsLeaveNoSavedPainterState)
{
    static QStringList unbalanced;
    unbalanced.clear();
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.contains(QStringLiteral("saved states")) || m.contains(QStringLiteral("Unbalanced save/restore")))
            unbalanced << m;
    });
    WhiteDiagrams white;
    auto p = Page(1000, -100);
    ShowEveryView(*p);
    p->show();
    int32_t start = 0;
    ASSERT_TRUE(p->RunTransformation(true, start));
    struct Case {
        const char* Name;
        bool ContourOnly;
        bool Cancel;  // the first long drawing raises
    };
    const Case cases[] = {
        {"page image", false, false},
        {"contour image", true, false},
        {"contour image, cancelled in its picture", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmapSizeInfo size;
        size.Width = 3000;  // the contour's picture is a long drawing
        size.Height = 2000;
        size.Resolution = 300;
        TBitmapRes bitmap;
        int calls = 0;
        const auto runner = [&](const std::function<void()>& Call) {
            if (c.Cancel && ++calls > 1)  // the first fills the image
                throw Exception(QStringLiteral("cancelled"));
            Call();
        };
        const bool ok = PaintTargetBitmap(
            size, bitmap,
            [&](TTargetInfo& t) {
                if (c.ContourOnly)
                    p->CntnWavelet()->Print(&t);
                else
                    p->Print(&t);
            },
            runner);
        EXPECT_EQ(ok, !c.Cancel);
        if (c.Cancel) {
            EXPECT_GT(calls, 1) << "the long drawing went through the runner";
        }
    }
    p->grab();  // the screen's paint too
    qInstallMessageHandler(old);
    EXPECT_TRUE(unbalanced.isEmpty()) << unbalanced.join(u'\n').toStdString();
}
