// The automatic transformation wizard driven step by step over a small
// transient-record file of three sets, with a real waveform container, a
// real contour container and a real (small) transform: the images written,
// Cancel in the middle of a run, runs that fail, the image options kept on
// Back, the escaped names and the folder opened through the desktop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <map>

#include "base/exceptions.h"
#include "base/ui/helpintf.h"
#include "base/ui/scripted_prompt.h"
#include "base/ui/statpan.h"
#include "diagram/fmbmpclp.h"
#include "diagram/grpexpbmp.h"
#include "diagram/leglabel.h"
#include "diagram/picture_checks.h"
#include "full_disk.h"
#include "mnemonic_walk.h"
#include "base/ui/langcnst.h"
#include "long_operations.h"
#include "wizard_steps.h"
#include "storage/tradbfix.h"
#include "storage/trfixtures.h"
#include "storage/trgenopn.h"
#include "trview/trcntn.h"
#include "trview/trdiag.h"
#include "trview/trmarker.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"
#include "wavelet/wzautotra.h"

using trfix::Zelk4Set;
using trfix::Zelk4Spec;

namespace {

// Pixels of the time projection's curve colour (navy; a little off it
// where the image was scaled) in the band from Top to Bottom (share of the
// height).
int NavyPixels(const QImage& Img, double Top, double Bottom)
{
    const QImage img = Img.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = int(Top * img.height()); y < int(Bottom * img.height()); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.blue() >= 90 && c.red() <= 50 && c.green() <= 50;
        }
    return n;
}

// Sets of 300 samples at 10 MHz with 40 pretrigger samples: a 500 kHz burst
// around sample 180 whose amplitude grows with the set number.
Zelk4Spec ThreeSets()
{
    Zelk4Spec s;
    s.SamplesPerSet = 300;
    s.BytesPerSet = 600;
    for (int n = 1; n <= 3; ++n) {
        Zelk4Set set;
        set.TRIndex = 10 * n;
        set.AbsTime = 1000 * n;
        set.PreTriggerSamples = 40;
        for (int i = 0; i < 300; ++i) {
            const double env = std::exp(-std::pow((i - 180) / 40.0, 2));
            set.Samples.push_back(int16_t(std::lround(1000.0 * n * env * std::sin(2 * M_PI * 0.05 * i))));
        }
        s.Sets.push_back(set);
    }
    return s;
}

bool WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

QByteArray ReadFile(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// What a run did: the set, and the window it was asked for.
struct TRunLog {
    int32_t Set = 0;
    uint32_t Range = 0;
    int32_t Offset = 0;
};

class AutoTrafoWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileName = Files.Write(QStringLiteral("test.tra"), MakeZelk4(ThreeSets()).Bytes);
        Tr.SetFileName(FileName);
        // The user's window runs past the end of every set (40 + 100 + 200
        // > 300), so each run clips it.
        Setup.Range = 200;
        Setup.Offset = 100;
        Setup.MaxFreqHz = 1000000;
        Setup.WTFreqResHz = 50000;
        Setup.WTSizeSamples = 64;
        Wv.resize(400, 300);
    }

    // The page's transform run in small: the contour is cleared, the window
    // is cut from the set shown (and clipped into the setup, as the page
    // does), read in mV and transformed.
    bool RealRun(int& StartSample)
    {
        Runs.push_back({Tr.TRDiagram()->SetNo(), Setup.Range, Setup.Offset});
        if (BeforeRun && !BeforeRun(Tr.TRDiagram()->SetNo()))
            return false;
        Wv.ClearWavelet();
        bool exists = false;
        std::unique_ptr<TTRBasicFile> f = OpenTRFile(Tr.FileName(), exists);
        if (!f)
            return false;
        const int32_t set = Tr.TRDiagram()->SetNo();
        if (!f->ReadSetHeader(set))
            throw Exception(QStringLiteral("Read Set Header Error in file %1.").arg(f->FileName()));
        const int32_t samples = f->SamplesPerSet();
        const int32_t start = std::clamp(f->PreTriggerSamples() + Setup.Offset, 0, samples - 1);
        StartSample = start;
        const int32_t n = std::min<int32_t>(int32_t(Setup.Range), samples - start);
        Setup.Offset = start - f->PreTriggerSamples();
        Setup.Range = uint32_t(n);
        std::vector<float> raw(static_cast<size_t>(n));
        if (!f->SeekAndReadSingle(set, start, n, raw.data()))
            throw Exception(QStringLiteral("Read Data Error in file %1.").arg(f->FileName()));
        const std::vector<double> values(raw.begin(), raw.end());
        Wv.Transform(values, uint32_t(f->SampleRate()), Setup);
        Wv.SetupDiagram(start);
        Wv.UpdateWavelet(Wv.DisplayOptions());
        return true;
    }

    // A wizard on the containers, the small run and a print callback that
    // paints the contour.
    std::unique_ptr<TfmAutoTrafoWizard> MakeWizard()
    {
        auto w = std::make_unique<TfmAutoTrafoWizard>();
        w->FTRContainer = &Tr;
        w->FWVContainer = &Wv;
        w->FOnRunTrafo = [this](bool AIsAutoMode, int& StartSample) {
            EXPECT_TRUE(AIsAutoMode);
            return RealRun(StartSample);
        };
        w->FPreviewPaint = [this](TPreviewDialog*, TTargetInfo& Target) { Wv.Print(&Target); };
        w->FOnSetup = [this] { ++SetupCalls; };
        w->FGetSetup = [this] { return Setup; };
        w->FSetSetup = [this](const TTransformSetupRecord& s) { Setup = s; };
        w->FTargetFolder = Target.path();
        return w;
    }

    // Page 2 set to PNG at the smallest legible page image, 576 x 432
    // pixels at 72 dpi.
    static void ChooseSmallPng(TfmAutoTrafoWizard& w)
    {
        auto* p = static_cast<TfmAutoPage2*>(w.Page());
        TBitmapSizeInfo size;
        size.DimUnits = TDimensionUnits::dimPixels;
        size.Width = 576;
        size.Height = 432;
        size.Resolution = 72;
        p->GrpBmpOpt()->SetSizeInfo(size);
        p->GrpBmpOpt()->SetSelectedType(TValidImageFormat::vifPNG);
    }

    // Drives the wizard: on each step the script runs, then the button it
    // returns is clicked once the step waits (nullptr: none, the page goes
    // on by itself). Page 5 is looked at before Finish.
    void Drive(TfmAutoTrafoWizard& w, std::function<QPushButton*(TfmAutoTrafoWizard&, int)> Script)
    {
        w.OnStepShown = [this, Script](TfmAutoTrafoWizard& wz, int step) {
            Steps.push_back(step);
            if (step == 4) {
                ResultText = static_cast<TfmAutoPage5*>(wz.Page())->LinkLb()->text();
                if (!ResultPicture.isEmpty())
                    wz.grab().toImage().save(OutPath(ResultPicture));
            }
            if (QPushButton* b = Script(wz, step))
                QMetaObject::invokeMethod(&wz, [b] { b->click(); }, Qt::QueuedConnection);
        };
        w.ExecuteWizard();
    }

    // Next through pages 1 to 3 (PNG at 576 x 432), Finish on page 5.
    QPushButton* Forward(TfmAutoTrafoWizard& w, int step)
    {
        if (step == 1)
            ChooseSmallPng(w);
        return step == 3 ? nullptr : w.BtnNext();
    }

    // The wizard's image settings: PNG at the smallest legible page image
    // at 120 dpi (960 x 720 pixels).
    static bool StoreSmallPngImages()
    {
        TBitmapSizeInfo size;
        size.Width = 960;
        size.Height = 720;
        TSaveOptionsImage png;
        png.SelectedType = TValidImageFormat::vifPNG;
        return SaveBitmapSizeInfo(size) && SaveImageSaveOptions(png);
    }

    // The wizard of a page driven with Next (the run goes on to the last
    // page by itself), Print painting its images; the text of its last
    // page, whose picture goes to Picture when one is named.
    static QString RunOnPage(TWvltChildPage& Page, TOnPrintEvent Print, const QString& Picture = {})
    {
        QString result;
        TWizardSteps steps([&](TfmAutoTrafoWizard& w, int step) {
            if (step == 3)
                return;
            if (step == 4) {
                result = static_cast<TfmAutoPage5*>(w.Page())->LinkLb()->text();
                if (!Picture.isEmpty())
                    w.grab().save(OutPath(Picture));
                steps.Stop();
            }
            w.BtnNext()->click();
        });
        steps.Start();
        RunAutoTransformWizard(&Page, {}, std::move(Print));
        return result;
    }

    QStringList ImagesInTarget() const
    {
        return QDir(Target.path()).entryList(QDir::Files, QDir::Name);
    }

    trfix::TempFiles Files;
    QTemporaryDir Target;
    QString FileName;
    TTRDiagramContainer Tr;
    TCntnWavelet Wv;
    TTransformSetupRecord Setup;
    std::vector<TRunLog> Runs;
    std::function<bool(int32_t Set)> BeforeRun;
    std::vector<int> Steps;
    QString ResultText;
    QString ResultPicture;  // where page 5 is shot, if anywhere
    int SetupCalls = 0;
};

}  // namespace

TEST_F(AutoTrafoWizardTest, ThreeSetsGiveThreeImagesOfTheChosenSizeWithoutAPrinter)
{
    TScriptedPrompt prompt;
    auto w = MakeWizard();
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) { return Forward(wz, step); });
    EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ImagesInTarget(),
              (QStringList{"test_0000001.png", "test_0000002.png", "test_0000003.png"}));
    for (const QString& name : ImagesInTarget()) {
        const QImage img(QDir(Target.path()).filePath(name));
        EXPECT_EQ(img.size(), QSize(576, 432)) << name.toStdString();
    }
    // No box at all: in particular none about a missing printer.
    EXPECT_TRUE(prompt.Requests.empty()) << prompt.Requests.front().Text.toStdString();
    EXPECT_TRUE(ResultText.contains("Automatic Wavelet transformation to images completed."));
    EXPECT_TRUE(ResultText.contains("3 images were written.")) << ResultText.toStdString();
    EXPECT_TRUE(QString(ResultText).remove(QChar(0x200B)).contains(Target.path()));
    // Every set ran on the user's window, not on the one the set before
    // clipped it to; the window is the user's again afterwards.
    ASSERT_EQ(Runs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Runs[size_t(k)].Set, k + 1);
        EXPECT_EQ(Runs[size_t(k)].Range, 200u);
        EXPECT_EQ(Runs[size_t(k)].Offset, 100);
    }
    EXPECT_EQ(Setup.Range, 200u);
    EXPECT_EQ(Setup.Offset, 100);
    EXPECT_FALSE(w->FCancelled);
    EXPECT_TRUE(w->FFailure.isEmpty());
}

// Every Alt key of the wizard's pages acts (the program's walk of its
// windows, for the pages a run shows): the running page is walked while a
// set is computed.
TEST_F(AutoTrafoWizardTest, EveryPageHasItsAltKeys)
{
    TScriptedPrompt prompt;
    auto w = MakeWizard();
    QStringList faults;
    BeforeRun = [&](int32_t set) {
        if (set == 1)
            faults += WalkWindowMnemonics(w.get(), QStringLiteral("wizard, page 4"));
        return true;
    };
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
        if (step != 3)
            faults += WalkWindowMnemonics(&wz, QStringLiteral("wizard, page %1").arg(step + 1));
        return Forward(wz, step);
    });
    EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AutoTrafoWizardTest, ProgressBarsFollowTheSetAndTheWholeRun)
{
    auto w = MakeWizard();
    std::vector<std::pair<int, int>> seen;  // overall value, maximum
    BeforeRun = [&](int32_t) {
        auto* p = static_cast<TfmAutoPage4*>(w->Page());
        bool cancel = true;
        p->Progress(40, cancel);
        EXPECT_FALSE(cancel);
        EXPECT_EQ(p->PbOne()->value(), 40);
        seen.push_back({p->PbAll()->value(), p->PbAll()->maximum()});
        return true;
    };
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) { return Forward(wz, step); });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{40, 300}, {140, 300}, {240, 300}}));
}

// Cancel while set 2 runs: OK in the question ends the run after that set's
// transform without its image; Cancel in the question lets the run go on.
TEST_F(AutoTrafoWizardTest, CancelDuringARunAsksAndStopsAfterTheCurrentSet)
{
    struct Case {
        int Answer;
        QStringList Images;
        size_t Runs;
        const char* Result;
    };
    const Case cases[] = {
        {mrYes, {"test_0000001.png"}, 2, "Automatic transformation cancelled by user."},
        {mrNo, {"test_0000001.png", "test_0000002.png", "test_0000003.png"}, 3, "completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Answer);
        for (const QString& f : ImagesInTarget())
            QFile::remove(QDir(Target.path()).filePath(f));
        Runs.clear();
        Steps.clear();
        TScriptedPrompt prompt;
        prompt.Answers = {c.Answer};
        auto w = MakeWizard();
        bool transformRanToItsEnd = false;
        BeforeRun = [&](int32_t set) {
            if (set == 2)  // clicked inside the transform's progress
                QMetaObject::invokeMethod(w.get(), [&] { w->BtnCancel()->click(); }, Qt::QueuedConnection);
            return true;
        };
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) { return Forward(wz, step); });
        transformRanToItsEnd = Runs.size() == c.Runs;
        EXPECT_TRUE(transformRanToItsEnd);
        ASSERT_EQ(prompt.Requests.size(), 1u);
        // the question of every wait window's Cancel, with its buttons
        EXPECT_EQ(prompt.Requests[0].Text, "Are you sure you want to abort current operation?");
        EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtConfirmation);
        EXPECT_EQ(prompt.Requests[0].Buttons, uint32_t(mbYesNo));
        EXPECT_EQ(ImagesInTarget(), c.Images);
        EXPECT_TRUE(ResultText.contains(c.Result)) << ResultText.toStdString();
        EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2, 3, 4}));
    }
}

// A run that answers false, raises, or whose transform was refused (no
// contour) stops the wizard at that set, and the last page names the set.
TEST_F(AutoTrafoWizardTest, AFailingRunStopsAndTheLastPageNamesTheSet)
{
    struct Case {
        const char* Name;
        std::function<bool(int32_t)> Before;
        const char* Reason;
    };
    const Case cases[] = {
        {"false", [](int32_t s) { return s != 2; }, "The transformation of set 2 was refused or failed."},
        {"raises",
         [](int32_t s) {
             if (s == 2)
                 throw Exception(QStringLiteral("Read Data Error in file <x>.tra."));
             return true;
         },
         "Read Data Error in file &lt;x&gt;.tra."},
        {"refused", nullptr, "The transformation of set 2 was refused or failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& f : ImagesInTarget())
            QFile::remove(QDir(Target.path()).filePath(f));
        Runs.clear();
        TScriptedPrompt prompt;
        auto w = MakeWizard();
        BeforeRun = c.Before;
        ResultPicture = QStringLiteral("wzautotra_stopped_%1.png").arg(c.Name);
        if (!c.Before) {
            // The memory guard refuses set 2: the run answers true but leaves
            // the contour empty.
            w->FOnRunTrafo = [this](bool, int& start) {
                if (Tr.TRDiagram()->SetNo() == 2) {
                    Runs.push_back({2, Setup.Range, Setup.Offset});
                    Wv.ClearWavelet();
                    return true;
                }
                return RealRun(start);
            };
        }
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) { return Forward(wz, step); });
        EXPECT_EQ(Runs.size(), 2u);
        EXPECT_EQ(ImagesInTarget(), QStringList{"test_0000001.png"});
        EXPECT_TRUE(ResultText.contains("stopped at set 2 of 3")) << ResultText.toStdString();
        EXPECT_TRUE(ResultText.contains(c.Reason)) << ResultText.toStdString();
        EXPECT_FALSE(ResultText.contains("completed"));
        EXPECT_EQ(w->FFailedSet, 2);
    }
}

// Sets that their own limits keep from a transform are skipped, each
// noted, whether the run then completes or stops at a later failure; the
// last page gives the first reasons whole and the numbers of the rest.
TEST_F(AutoTrafoWizardTest, SkippedSetsAreListedWhateverTheEnd)
{
    Zelk4Spec many = ThreeSets();
    many.Sets.resize(17, many.Sets.front());
    for (size_t i = 0; i < many.Sets.size(); ++i)
        many.Sets[i].TRIndex = int32_t(i + 1);
    Tr.SetFileName(Files.Write(QStringLiteral("many.tra"), MakeZelk4(many).Bytes));
    const struct {
        const char* Name;
        bool FailLast;
    } cases[] = {{"completed", false}, {"stopped", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& f : ImagesInTarget())
            QFile::remove(QDir(Target.path()).filePath(f));
        TScriptedPrompt prompt;
        auto w = MakeWizard();
        BeforeRun = [&c](int32_t s) {
            if (s == 17 && c.FailLast)
                throw Exception(QStringLiteral("Read Data Error in file many.tra."));
            if (s >= 2)
                throw ESetNotTransformable(QStringLiteral("Set %1 is not transformed: <short>.").arg(s));
            return true;
        };
        ResultPicture = QStringLiteral("wzautotra_skipped_%1.png").arg(c.Name);
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) { return Forward(wz, step); });
        EXPECT_EQ(ImagesInTarget(), QStringList{"many_0000001.png"});
        const int skipped = c.FailLast ? 15 : 16;
        ASSERT_EQ(w->FSkipped.size(), size_t(skipped));
        EXPECT_EQ(w->FSkipped.back().Set, skipped + 1);
        EXPECT_TRUE(ResultText.contains("1 image was written.")) << ResultText.toStdString();
        EXPECT_TRUE(ResultText.contains(QStringLiteral("%1 sets were skipped:<br>Set 2 is not transformed: &lt;short&gt;.<br>"
                                                       "Set 3 is not transformed: &lt;short&gt;.<br>Set 4")
                                            .arg(skipped)))
            << ResultText.toStdString();
        EXPECT_TRUE(ResultText.contains(c.FailLast ? "Sets also skipped: 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16."
                                                   : "Sets also skipped: 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, ..."))
            << ResultText.toStdString();
        EXPECT_EQ(ResultText.contains("completed"), !c.FailLast);
        EXPECT_EQ(ResultText.contains("stopped at set 17 of 17"), c.FailLast);
    }
}

// A window past the end of every set, or of most of them (a setup made for
// another file), is said at Start, with the count of sets the run would
// skip and the first one's reason: Cancel stays on the folder page and
// nothing runs; "Start anyway" runs and skips them. A run that would skip
// half the sets or fewer starts without a question.
TEST_F(AutoTrafoWizardTest, AWindowPastTheEndOfMostSetsIsSaidAtStart)
{
    struct Case {
        const char* Name;
        int32_t PreTrigger[4];  // with Offset 100: 40 fits, 100 leaves 100 samples
        int32_t Offset;
        int Answer;
        const char* Says;  // the question's text begins so; null: no question
    };
    const Case cases[] = {
        {"every set, cancelled", {40, 40, 40, 40}, 400, mrCancel, "Every set of four.tra would be skipped (4 sets)"},
        {"every set, started", {40, 40, 40, 40}, 400, mrYes, "Every set of four.tra would be skipped (4 sets)"},
        {"three of four, started", {40, 100, 100, 100}, 100, mrYes, "3 of the 4 sets of four.tra would be skipped"},
        {"two of four", {40, 40, 100, 100}, 100, mrYes, nullptr},
        {"none", {40, 40, 40, 40}, 100, mrYes, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Zelk4Spec four = ThreeSets();
        four.Sets.resize(4, four.Sets.front());
        int skipped = 0;
        for (size_t i = 0; i < 4; ++i) {
            four.Sets[i].TRIndex = int32_t(i + 1);
            four.Sets[i].PreTriggerSamples = c.PreTrigger[i];
            skipped += c.PreTrigger[i] + c.Offset + 128 > 300;
        }
        Tr.SetFileName(Files.Write(QStringLiteral("four.tra"), MakeZelk4(four).Bytes));
        for (const QString& f : ImagesInTarget())
            QFile::remove(QDir(Target.path()).filePath(f));
        Setup.Offset = c.Offset;
        Steps.clear();
        Runs.clear();
        TScriptedPrompt prompt(c.Answer);
        // the question as the user sees it; its buttons show their whole text
        prompt.OnShow = [&](const TPromptRequest& r) {
            TPromptBox box(r);
            box.show();
            box.grab().toImage().save(OutPath(QStringLiteral("wzautotra_skip_question_%1.png").arg(&c - cases)));
            for (QAbstractButton* b : box.buttons())
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            ASSERT_NE(box.ButtonOf(mrYes), nullptr);
            EXPECT_EQ(box.ButtonOf(mrYes)->text(), QStringLiteral("&Start anyway"));
        };
        auto w = MakeWizard();
        w->FSetRefusal = [this](const TTRBasicFile& File, int32_t SetNo) { return SetRunOf(Setup, File, SetNo).Refused; };
        // the run skips as the page's run does
        BeforeRun = [&](int32_t n) {
            bool exists = false;
            std::unique_ptr<TTRBasicFile> f = OpenTRFile(Tr.FileName(), exists);
            if (f && f->ReadSetHeader(n) && !SetRunOf(Setup, *f, n).Refused.isEmpty())
                throw ESetNotTransformable(SetRunOf(Setup, *f, n).Refused);
            return true;
        };
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
            if (step == 2 && c.Answer == mrCancel) {
                // Start, answered Cancel: still on the folder page, which
                // the wizard's Cancel then ends
                QMetaObject::invokeMethod(&wz, [&wz] { wz.BtnNext()->click(); }, Qt::QueuedConnection);
                QMetaObject::invokeMethod(&wz, [&wz] { wz.BtnCancel()->click(); }, Qt::QueuedConnection);
                return nullptr;
            }
            return Forward(wz, step);
        });
        QStringList questions;
        for (const TPromptRequest& r : prompt.Requests)
            questions << r.Text;
        if (!c.Says) {
            EXPECT_TRUE(questions.isEmpty()) << questions.join('|').toStdString();
            EXPECT_EQ(int(w->FSkipped.size()), skipped);
            continue;
        }
        ASSERT_FALSE(questions.isEmpty());
        EXPECT_TRUE(questions[0].startsWith(QLatin1String(c.Says))) << questions[0].toStdString();
        // the first skipped set's reason, as the run would give it
        bool exists = false;
        std::unique_ptr<TTRBasicFile> f = OpenTRFile(Tr.FileName(), exists);
        int32_t first = 1;
        while (f->ReadSetHeader(first) && SetRunOf(Setup, *f, first).Refused.isEmpty())
            ++first;
        EXPECT_TRUE(questions[0].contains(SetRunOf(Setup, *f, first).Refused)) << questions[0].toStdString();
        EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtWarning);
        if (c.Answer == mrCancel) {
            EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2}));
            EXPECT_TRUE(Runs.empty());
        } else {
            EXPECT_EQ(int(w->FSkipped.size()), skipped);
            EXPECT_EQ(int(ImagesInTarget().size()), 4 - skipped);
        }
    }
}

// The count of the sets a run would skip reads every set's header, which
// takes seconds for a database of many: it shows a wait window (at once for
// many sets), whose Cancel, answered Yes, ends the count and keeps the user
// on the folder page with nothing asked and nothing run; counted to its
// end, the window has gone before the question comes. A count whose sets
// are half transformed already ends there: nothing would be asked.
TEST_F(AutoTrafoWizardTest, TheCountBeforeStartShowsAWaitWindowWhoseCancelIsAnswered)
{
    const int32_t sets = TfmAutoTrafoWizard::CountWaitSets + 1;
    Zelk4Spec many = ThreeSets();
    many.Sets.resize(size_t(sets), many.Sets.front());
    for (int32_t n = 0; n < sets; ++n)
        many.Sets[size_t(n)].TRIndex = n + 1;
    Tr.SetFileName(Files.Write(QStringLiteral("many.tra"), MakeZelk4(many).Bytes));
    many.Sets.clear();
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled in the count" : "counted to its end");
        Setup.Offset = 400;  // past the end of every set
        Steps.clear();
        Runs.clear();
        TScriptedPrompt prompt(mrCancel);  // the question at Start: Cancel
        bool waitShown = false, waitAtQuestion = true;
        int32_t looked = 0;
        auto w = MakeWizard();
        w->FSetRefusal = [&](const TTRBasicFile& File, int32_t SetNo) {
            ++looked;
            if (SetNo == 1000) {
                waitShown = ShownWaitWindow() != nullptr;
                if (cancel)
                    CancelInWaitWindow(prompt);
            }
            return SetRunOf(Setup, File, SetNo).Refused;
        };
        prompt.OnShow = [&](const TPromptRequest& r) {
            if (r.Text.startsWith(QLatin1String("Every set")))
                waitAtQuestion = ShownWaitWindow() != nullptr;
        };
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
            if (step == 2) {
                // Start; then the wizard's Cancel on the folder page
                QMetaObject::invokeMethod(&wz, [&wz] { wz.BtnNext()->click(); }, Qt::QueuedConnection);
                QMetaObject::invokeMethod(&wz, [&wz] { wz.BtnCancel()->click(); }, Qt::QueuedConnection);
                return nullptr;
            }
            return Forward(wz, step);
        });
        EXPECT_TRUE(waitShown);
        EXPECT_EQ(ShownWaitWindow(), nullptr);
        EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(Runs.empty());
        QStringList questions;
        for (const TPromptRequest& r : prompt.Requests)
            if (r.Text != SAbortOperation)
                questions << r.Text;
        if (cancel) {
            EXPECT_TRUE(questions.isEmpty()) << questions.join('|').toStdString();
        } else {
            EXPECT_EQ(looked, sets);
            ASSERT_EQ(questions.size(), 1);
            EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Every set of many.tra would be skipped (%1 sets)")
                                                    .arg(QLocale().toString(sets))))
                << questions[0].toStdString();
            EXPECT_FALSE(waitAtQuestion);
        }
    }
    // every set transformed: the count ends once half of them are
    Setup.Offset = 0;
    auto w = MakeWizard();
    int32_t looked = 0;
    w->FSetRefusal = [&](const TTRBasicFile& File, int32_t SetNo) {
        ++looked;
        return SetRunOf(Setup, File, SetNo).Refused;
    };
    const TfmAutoTrafoWizard::TSkipCount none = w->CountSkippedSets();
    EXPECT_EQ(none.Skipped, 0);
    EXPECT_FALSE(none.Cancelled);
    EXPECT_EQ(looked, (sets + 1) / 2);
}

// An image that cannot be written (a full disk) stops the run; the last
// page names the image and the system's reason, whatever the format, and
// so does the message of the failed save.
TEST_F(AutoTrafoWizardTest, AnImageToAFullDiskStopsTheRunWithTheSystemsReason)
{
    fulldisk::TFullFolder full;
    if (!full.Ready())
        GTEST_SKIP() << full.Why();
    for (const TValidImageFormat format : {TValidImageFormat::vifBMP, TValidImageFormat::vifJPG,
                                           TValidImageFormat::vifPNG}) {
        SCOPED_TRACE(int(format));
        TScriptedPrompt prompt;
        auto w = MakeWizard();
        w->FTargetFolder = full.Path();
        ResultPicture = QStringLiteral("wzautotra_full_disk_%1.png").arg(int(format));
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) {
            if (step == 1)
                static_cast<TfmAutoPage2*>(wz.Page())->GrpBmpOpt()->SetSelectedType(format);
            return Forward(wz, step);
        });
        EXPECT_TRUE(ResultText.contains("stopped at set 1 of 3")) << ResultText.toStdString();
        EXPECT_TRUE(ResultText.contains("No space left on device")) << ResultText.toStdString();
        EXPECT_FALSE(ResultText.contains("Unknown error")) << ResultText.toStdString();
        ASSERT_EQ(prompt.Requests.size(), 1u);
        EXPECT_TRUE(prompt.Requests[0].Text.endsWith(QStringLiteral("\nNo space left on device")))
            << prompt.Requests[0].Text.toStdString();
        EXPECT_TRUE(QDir(full.Path()).entryList(QDir::Files).isEmpty());
    }
}

// Page images the user saved under the names the wizard gives are replaced
// only after one question on Start ("Replace" for one, "Replace all" for
// more); Cancel keeps the user on the folder page and every file as it was.
TEST_F(AutoTrafoWizardTest, ExistingImagesAreReplacedOnlyAfterOneQuestion)
{
    struct Case {
        const char* Name;
        QStringList Planted;
        int Answer;
        const char* Text;
        const char* Button;
    };
    const QString folder = QDir::toNativeSeparators(Target.path());
    const Case cases[] = {
        {"one, cancel", {"test_0000002.png"}, mrCancel,
         "The image test_0000002.png in %1 would be replaced.\n\nReplace it?", "&Replace"},
        {"two, cancel", {"test_0000003.png", "test_0000002.png"}, mrCancel,
         "2 images in %1 would be replaced, the first test_0000002.png.\n\nReplace them?", "&Replace all"},
        {"two, replace all", {"test_0000003.png", "test_0000002.png"}, mrYes,
         "2 images in %1 would be replaced, the first test_0000002.png.\n\nReplace them?", "&Replace all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& f : ImagesInTarget())
            QFile::remove(QDir(Target.path()).filePath(f));
        Runs.clear();
        Steps.clear();
        const QByteArray own("the user's own page image");
        for (const QString& name : c.Planted)
            ASSERT_TRUE(WriteFile(QDir(Target.path()).filePath(name), own));
        TScriptedPrompt prompt;
        prompt.Answers = {c.Answer};
        // the question as the user sees it; its buttons show their whole text
        prompt.OnShow = [&](const TPromptRequest& r) {
            TPromptBox box(r);
            box.show();
            box.grab().toImage().save(
                OutPath(QStringLiteral("wzautotra_question_%1.png").arg(c.Planted.size())));
            for (QAbstractButton* b : box.buttons())
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            ASSERT_NE(box.ButtonOf(mrYes), nullptr);
            EXPECT_EQ(box.ButtonOf(mrYes)->text(), QString::fromUtf8(c.Button));
            ASSERT_NE(box.ButtonOf(mrCancel), nullptr);
        };
        auto w = MakeWizard();
        int starts = 0;
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
            if (step == 2 && c.Answer == mrCancel && ++starts == 1) {
                // Start, answered Cancel: still on this page, then Cancel.
                QMetaObject::invokeMethod(&wz, [&wz] { wz.BtnNext()->click(); }, Qt::QueuedConnection);
                return wz.BtnCancel();
            }
            return Forward(wz, step);
        });
        ASSERT_EQ(prompt.Requests.size(), 1u);
        const TPromptRequest& q = prompt.Requests[0];
        EXPECT_EQ(q.Text, QString::fromUtf8(c.Text).arg(folder));
        EXPECT_EQ(q.Buttons, uint32_t(mbYes | mbCancel));
        ASSERT_EQ(q.Captions.size(), 1u);
        EXPECT_EQ(q.Captions[0], std::make_pair(int(mrYes), QString::fromUtf8(c.Button)));
        if (c.Answer == mrCancel) {
            EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2}));
            EXPECT_TRUE(Runs.empty());
            QStringList planted = c.Planted;
            planted.sort();
            EXPECT_EQ(ImagesInTarget(), planted);
            for (const QString& name : c.Planted)
                EXPECT_EQ(ReadFile(QDir(Target.path()).filePath(name)), own) << name.toStdString();
        } else {
            EXPECT_EQ(Runs.size(), 3u);
            EXPECT_EQ(ImagesInTarget(),
                      (QStringList{"test_0000001.png", "test_0000002.png", "test_0000003.png"}));
            for (const QString& name : ImagesInTarget())
                EXPECT_EQ(QImage(QDir(Target.path()).filePath(name)).size(), QSize(576, 432)) << name.toStdString();
            EXPECT_TRUE(ResultText.contains("completed")) << ResultText.toStdString();
        }
    }
}

// A folder by an image's name cannot be replaced by an image: Start
// refuses the target folder with the reason (no question to replace, also
// when a file of another image is there too), the wizard stays on its page
// and nothing in the folder is touched.
TEST_F(AutoTrafoWizardTest, AFolderByAnImagesNameIsRefusedNotReplaced)
{
    const QString folder = QDir::toNativeSeparators(Target.path());
    const struct {
        const char* Name;
        QStringList Files, Folders;
        const char* Named;  // the folder the refusal names
    } cases[] = {
        {"folder alone", {}, {"test_0000002.png"}, "test_0000002.png"},
        {"folder and file", {"test_0000001.png"}, {"test_0000003.png"}, "test_0000003.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir target(Target.path());
        for (const QString& f : target.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QFileInfo(target.filePath(f)).isDir() ? QDir(target.filePath(f)).removeRecursively()
                                                              : QFile::remove(target.filePath(f)));
        Runs.clear();
        Steps.clear();
        const QByteArray own("the user's own page image");
        for (const QString& name : c.Files)
            ASSERT_TRUE(WriteFile(target.filePath(name), own));
        for (const QString& name : c.Folders) {
            ASSERT_TRUE(target.mkdir(name));
            ASSERT_TRUE(WriteFile(target.filePath(name + "/inside.txt"), own));
        }
        TScriptedPrompt prompt(mrYes);  // a question to replace would be answered Replace
        auto w = MakeWizard();
        int starts = 0;
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
            if (step == 2 && ++starts == 1) {
                // Start is refused: still on this page, then Cancel
                QMetaObject::invokeMethod(&wz, [&wz] { wz.BtnNext()->click(); }, Qt::QueuedConnection);
                return wz.BtnCancel();
            }
            return Forward(wz, step);
        });
        ASSERT_EQ(prompt.Requests.size(), 1u);
        const TPromptRequest& r = prompt.Requests[0];
        EXPECT_EQ(r.Text, QStringLiteral("The image %1 cannot be written in %2: a folder has that name.\n\nChoose "
                                         "another target folder, or rename or move that folder.")
                              .arg(QString::fromLatin1(c.Named), folder));
        EXPECT_EQ(r.Type, TMsgDlgType::mtError);
        EXPECT_EQ(r.Buttons, uint32_t(mbOK));
        EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(Runs.empty());
        EXPECT_EQ(ImagesInTarget(), c.Files);
        for (const QString& name : c.Folders)
            EXPECT_EQ(ReadFile(target.filePath(name + "/inside.txt")), own);
    }
}

// A Cancel while a page is left (in the question of Start, or right after
// Start in the same turn of the event loop) or before a page waits ends the
// wizard: the Next does not start the run, and no file is touched.
TEST_F(AutoTrafoWizardTest, ACancelWhileAPageIsLeftOrBeforeItWaitsEndsTheWizard)
{
    enum TWhen { InTheQuestion, RightAfterStart, BeforeTheImagePageWaits, BeforeTheFolderPageWaits };
    struct TCase {
        const char* Name;
        TWhen When;
        std::vector<int> Steps;
    };
    const TCase cases[] = {
        {"in the question of Start", InTheQuestion, {0, 1, 2}},
        {"right after Start", RightAfterStart, {0, 1, 2}},
        {"before the image page waits", BeforeTheImagePageWaits, {0, 1}},
        {"before the folder page waits", BeforeTheFolderPageWaits, {0, 1, 2}},
    };
    const QByteArray own("the user's own page image");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& f : ImagesInTarget())
            QFile::remove(QDir(Target.path()).filePath(f));
        ASSERT_TRUE(WriteFile(QDir(Target.path()).filePath(QStringLiteral("test_0000002.png")), own));
        Runs.clear();
        Steps.clear();
        TScriptedPrompt prompt;
        prompt.Answers = {mrYes};  // "Replace all"
        auto w = MakeWizard();
        if (c.When == InTheQuestion)
            prompt.OnShow = [&](const TPromptRequest&) { w->BtnCancel()->click(); };
        bool waited = false;
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
            const bool early = (c.When == BeforeTheImagePageWaits && step == 1) ||
                               (c.When == BeforeTheFolderPageWaits && step == 2);
            if (early) {
                // a step that waits all the same is ended by this (later)
                QMetaObject::invokeMethod(&wz, [&wz, &waited, step] {
                    if (wz.isVisible() && wz.Step() == step) {
                        waited = true;
                        wz.BtnCancel()->click();
                    }
                }, Qt::QueuedConnection);
                if (step == 2)
                    wz.BtnNext()->click();  // Start (before this page waits)
                wz.BtnCancel()->click();
                return nullptr;
            }
            if (c.When == RightAfterStart && step == 2) {
                QMetaObject::invokeMethod(&wz, [&wz] {
                    wz.BtnNext()->click();
                    wz.BtnCancel()->click();
                }, Qt::QueuedConnection);
                return nullptr;
            }
            return Forward(wz, step);
        });
        EXPECT_FALSE(waited);
        EXPECT_EQ(Steps, c.Steps);
        EXPECT_TRUE(Runs.empty());
        EXPECT_EQ(ImagesInTarget().join(QLatin1Char(' ')).toStdString(), "test_0000002.png");
        EXPECT_TRUE(ReadFile(QDir(Target.path()).filePath(QStringLiteral("test_0000002.png"))) == own);
        EXPECT_FALSE(w->isVisible());
    }
}

// Without the user's agreement no file is replaced, not even one that takes
// an image's name while the run goes on (a page image the user saves
// meanwhile): the run stops there and says why.
TEST_F(AutoTrafoWizardTest, AFileThatAppearsDuringTheRunIsNeverReplaced)
{
    const QString image2 = QDir(Target.path()).filePath(QStringLiteral("test_0000002.png"));
    TScriptedPrompt prompt;
    auto w = MakeWizard();
    BeforeRun = [&](int32_t set) {
        if (set == 2) {
            EXPECT_TRUE(WriteFile(image2, "the user's own page image"));
        }
        return true;
    };
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) { return Forward(wz, step); });
    EXPECT_EQ(Runs.size(), 2u);
    EXPECT_EQ(ReadFile(image2), QByteArray("the user's own page image"));
    EXPECT_TRUE(ResultText.contains("stopped at set 2 of 3")) << ResultText.toStdString();
    EXPECT_TRUE(ResultText.contains("test_0000002.png")) << ResultText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(Target.path()).filePath(QStringLiteral("test_0000003.png"))));
    // the reason was shown
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, image2 + " already exists.");
}

// The folder of a run is proposed again by the next wizard; one that is gone
// gives way to the folder of the file.
TEST_F(AutoTrafoWizardTest, TheTargetFolderOfARunIsProposedAgain)
{
    QTemporaryDir chosenParent;
    const QString chosen = chosenParent.filePath(QStringLiteral("images"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    const TFolderChooser former = SetFolderChooser([&](const QString&, const QString&, QString& Folder) {
        Folder = chosen;
        return true;
    });
    TScriptedPrompt prompt;
    // A wizard that chooses the folder, starts and finishes; then one that
    // only looks at the folder it proposes.
    auto run = [&](bool Choose) {
        QString proposed;
        TWizardSteps steps([&](TfmAutoTrafoWizard& w, int step) {
            if (step == 0)
                proposed = w.FTargetFolder;
            if (!Choose && step == 0) {
                steps.Stop();
                w.BtnCancel()->click();
                return;
            }
            if (step == 2)
                static_cast<TfmAutoPage3*>(w.Page())->ChooseFolder();
            if (step == 4)
                steps.Stop();
            if (step != 3)
                w.BtnNext()->click();
        });
        steps.Start();
        RunAutoTransformWizard(
            &Tr, &Wv, {}, [this](TPreviewDialog*, TTargetInfo& t) { Wv.Print(&t); },
            [this](bool, int& s) { return RealRun(s); }, [this] { return Setup; },
            [this](const TTransformSetupRecord& s) { Setup = s; });
        return proposed;
    };
    EXPECT_EQ(run(true), QFileInfo(FileName).absolutePath());
    EXPECT_EQ(QDir(chosen).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(run(false), chosen);
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    EXPECT_EQ(run(false), QFileInfo(FileName).absolutePath());
    SetFolderChooser(former);
}

// The file gone, or a named pipe in its place: the last page says that it
// could not be opened, and why.
TEST_F(AutoTrafoWizardTest, AFileThatCannotBeOpenedIsReportedNotCompleted)
{
    TScriptedPrompt prompt;
    QFile::remove(FileName);
    for (const char* why : {"It does not exist.", "It is a named pipe, not a regular file."}) {
        SCOPED_TRACE(why);
        if (QString(why).contains("pipe")) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(FileName).constData(), 0600), 0);
        }
        Runs.clear();
        ResultText.clear();
        auto w = MakeWizard();
        Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) { return Forward(wz, step); });
        EXPECT_TRUE(Runs.empty());
        EXPECT_TRUE(ImagesInTarget().isEmpty());
        EXPECT_TRUE(ResultText.contains("could not be opened")) << ResultText.toStdString();
        EXPECT_TRUE(ResultText.contains(why)) << ResultText.toStdString();
        EXPECT_FALSE(ResultText.contains("completed"));
    }
}

// A file without sets writes no image, and the last page says so: never
// "completed" with a folder of images that are not there.
TEST_F(AutoTrafoWizardTest, AFileWithoutSetsWritesNoImageAndSaysSo)
{
    TScriptedPrompt prompt;
    Zelk4Spec none = ThreeSets();
    none.Sets.clear();
    FileName = Files.Write(QStringLiteral("none.tra"), MakeZelk4(none).Bytes);
    Tr.SetFileName(FileName);
    auto w = MakeWizard();
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) { return Forward(wz, step); });
    EXPECT_TRUE(Runs.empty());
    EXPECT_TRUE(ImagesInTarget().isEmpty());
    EXPECT_FALSE(ResultText.contains("completed")) << ResultText.toStdString();
    EXPECT_TRUE(ResultText.contains("holds no sets")) << ResultText.toStdString();
    EXPECT_TRUE(ResultText.contains("No image was written.")) << ResultText.toStdString();
}

TEST_F(AutoTrafoWizardTest, BackFromImageSetupStillStoresTheOptions)
{
    TSaveOptionsImage before;
    before.SelectedType = TValidImageFormat::vifBMP;
    ASSERT_TRUE(SaveImageSaveOptions(before));
    ASSERT_TRUE(SaveBitmapSizeInfo(TBitmapSizeInfo()));
    auto w = MakeWizard();
    int visits1 = 0;
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
        if (step == 0)
            return ++visits1 == 1 ? wz.BtnNext() : wz.BtnCancel();
        auto* p = static_cast<TfmAutoPage2*>(wz.Page());
        TBitmapSizeInfo size;
        size.Width = 200;
        size.Height = 150;
        p->GrpBmpOpt()->SetSizeInfo(size);
        p->GrpBmpOpt()->SetSelectedType(TValidImageFormat::vifJPG);
        // A height typed last, its edit not yet left, counts too.
        wz.activateWindow();
        p->GrpBmpOpt()->EdHeight()->setFocus();
        p->GrpBmpOpt()->EdHeight()->setText(QStringLiteral("151"));
        return wz.BtnPrev();
    });
    EXPECT_EQ(Steps, (std::vector<int>{0, 1, 0}));
    TSaveOptionsImage opts;
    TBitmapSizeInfo size;
    ASSERT_TRUE(LoadImageSaveOptions(opts));
    ASSERT_TRUE(LoadBitmapSizeInfo(size));
    EXPECT_EQ(opts.SelectedType, TValidImageFormat::vifJPG);
    EXPECT_EQ(size.Width, 200.0f);
    EXPECT_EQ(size.Height, 151.0f);
    EXPECT_EQ(w->FSaveOptionsImage.SelectedType, TValidImageFormat::vifJPG);
    // A new wizard starts from them.
    TfmAutoTrafoWizard again;
    EXPECT_EQ(again.FSaveOptionsImage.SelectedType, TValidImageFormat::vifJPG);
    EXPECT_EQ(again.FSizeInfo.Width, 200.0f);
}

TEST_F(AutoTrafoWizardTest, DefaultRestoresPngAndTheDefaultSize)
{
    auto w = MakeWizard();
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
        if (step == 0)
            return wz.BtnNext();
        if (step == 1) {
            auto* p = static_cast<TfmAutoPage2*>(wz.Page());
            TBitmapSizeInfo size;
            size.Width = 640;
            p->GrpBmpOpt()->SetSizeInfo(size);
            TSaveOptionsImage o;
            o.SelectedType = TValidImageFormat::vifJPG;
            o.PNG.Compression = 2;
            p->GrpBmpOpt()->SetSaveOptionsImage(o);
            p->DefBtn()->click();
            EXPECT_EQ(p->GrpBmpOpt()->SelectedType(), TValidImageFormat::vifPNG);
            EXPECT_EQ(p->GrpBmpOpt()->SaveOptionsImage().PNG.Compression, 7);
            // the legible default of page images
            EXPECT_EQ(p->GrpBmpOpt()->BmpWidth(), PageImageSizeInfo().Width);
            EXPECT_EQ(p->GrpBmpOpt()->BmpHeight(), PageImageSizeInfo().Height);
            EXPECT_EQ(p->GrpBmpOpt()->Resolution(), PageImageSizeInfo().Resolution);
            EXPECT_TRUE(PageImageIllegible(p->GrpBmpOpt()->SizeInfo()).isEmpty());
            EXPECT_EQ(p->GrpBmpOpt()->CobImgFormat()->currentIndex(), 2);
        }
        return wz.BtnCancel();
    });
    EXPECT_EQ(Steps, (std::vector<int>{0, 1}));
}

// A size whose images could not be read keeps the user on the image setup,
// with the smallest legible size named; the default size goes on.
TEST_F(AutoTrafoWizardTest, AnIllegibleSizeIsRefusedWithTheSmallestNamed)
{
    TScriptedPrompt prompt;
    auto w = MakeWizard();
    int refusedOn = -1;
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
        if (step == 0)
            return wz.BtnNext();
        if (step == 1) {
            auto* p = static_cast<TfmAutoPage2*>(wz.Page());
            TBitmapSizeInfo size;
            size.Width = 300;
            size.Height = 200;
            size.Resolution = 120;
            p->GrpBmpOpt()->SetSizeInfo(size);
            QMetaObject::invokeMethod(
                &wz,
                [&wz, p, &refusedOn, this] {
                    wz.BtnNext()->click();
                    refusedOn = Steps.back();
                    p->DefBtn()->click();
                    wz.BtnNext()->click();
                },
                Qt::QueuedConnection);
            return nullptr;
        }
        return wz.BtnCancel();
    });
    EXPECT_EQ(refusedOn, 1);
    EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtWarning);
    EXPECT_TRUE(prompt.Requests[0].Text.contains(QStringLiteral("960 x 720 pixels")))
        << prompt.Requests[0].Text.toStdString();
}

// Names go into the rich-text labels escaped, so a file or folder name
// cannot add markup or links; the links do what they say: setup, folder
// chooser, and the folder opened as a file URL through the desktop.
TEST_F(AutoTrafoWizardTest, NamesAreEscapedAndTheLinksOpenSetupChooserAndFolder)
{
    const QString oddName = Files.Write(QStringLiteral("a<a href=\"x\">b&c.tra"), MakeZelk4(ThreeSets()).Bytes);
    Tr.SetFileName(oddName);
    QTemporaryDir oddParent;
    const QString oddFolder = oddParent.filePath(QStringLiteral("img<i>x"));
    ASSERT_TRUE(QDir().mkpath(oddFolder));

    std::vector<QUrl> opened;
    const TDesktopOpener oldOpener = SetDesktopOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    std::vector<QString> chooserCalls;
    const TFolderChooser oldChooser = SetFolderChooser([&](const QString& caption, const QString& start, QString& f) {
        chooserCalls.push_back(caption + "|" + start);
        f = oddFolder;
        return true;
    });
    QString text1, text3;
    auto w = MakeWizard();
    // The setup dialog of page 1 changes the window; the run takes the new
    // one for every set (each run clips it to 260 samples).
    w->FOnSetup = [&] {
        ++SetupCalls;
        Setup.Range = 290;
        Setup.Offset = 0;
    };
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
        if (step == 0) {
            QLabel* lb = static_cast<TfmAutoPage1*>(wz.Page())->LinkLb();
            text1 = lb->text();
            emit lb->linkActivated(QStringLiteral("link:0"));
        } else if (step == 1) {
            ChooseSmallPng(wz);
        } else if (step == 2) {
            QLabel* lb = static_cast<TfmAutoPage3*>(wz.Page())->LinkLb();
            emit lb->linkActivated(QStringLiteral("link:0"));
            text3 = lb->text();
            EXPECT_EQ(wz.BtnNext()->text(), "&Start");
        } else if (step == 4) {
            QLabel* lb = static_cast<TfmAutoPage5*>(wz.Page())->LinkLb();
            emit lb->linkActivated(QStringLiteral("link:0"));
            EXPECT_FALSE(wz.BtnPrev()->isEnabled());
            EXPECT_FALSE(wz.BtnCancel()->isEnabled());
            EXPECT_EQ(wz.BtnNext()->text(), "&Finish");
        }
        return step == 3 ? nullptr : wz.BtnNext();
    });
    SetDesktopOpener(oldOpener);
    SetFolderChooser(oldChooser);

    EXPECT_TRUE(text1.contains("a&lt;a href=&quot;x&quot;&gt;b&amp;c.tra")) << text1.toStdString();
    EXPECT_EQ(text1.count("<a "), 1);
    EXPECT_EQ(SetupCalls, 1);
    ASSERT_EQ(Runs.size(), 3u);
    for (const TRunLog& r : Runs) {
        EXPECT_EQ(r.Range, 290u);
        EXPECT_EQ(r.Offset, 0);
    }
    EXPECT_EQ(Setup.Range, 290u);
    ASSERT_EQ(chooserCalls.size(), 1u);
    EXPECT_EQ(chooserCalls[0], "Select target directory for image files|" + Target.path());
    EXPECT_TRUE(text3.contains("img&lt;i&gt;x")) << text3.toStdString();
    EXPECT_EQ(text3.count("<a "), 1);
    EXPECT_TRUE(ResultText.contains("img&lt;i&gt;x")) << ResultText.toStdString();
    EXPECT_EQ(ResultText.count("<a "), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(oddFolder));
    // The images went to the chosen folder, named after the file's stem.
    EXPECT_TRUE(QFile::exists(QDir(oddFolder).filePath("a<a href=\"x\">b&c_0000003.png")));
}

TEST(AutoTrafoLinks, MarkupNumbersTheLinksAndBreaksLines)
{
    EXPECT_EQ(AutoLinkMarkup(QStringLiteral("a<link>b</link>c\r<link>d</link>")),
              "a<a href=\"link:0\">b</a>c<br><a href=\"link:1\">d</a>");
    EXPECT_EQ(AutoLinkIndex("link:1"), 1);
    EXPECT_EQ(AutoLinkIndex("http://x"), -1);
    EXPECT_EQ(AutoLinkIndex("link:"), -1);
}

TEST(AutoTrafoSequence, FiveStepsUnderOneTitle)
{
    const auto& seq = AutoTrafoSequence();
    const char* headers[] = {"Step 1: Please read information", "Step 2: Image Setup",
                             "Step 3: Target folder for images", "Step 4: Transformation", "Step 5: Completed"};
    for (int i = 0; i < AutoTrafoSteps; ++i) {
        EXPECT_EQ(seq[size_t(i)].Title, "Automatic Transformation to Images");
        EXPECT_EQ(seq[size_t(i)].Header, headers[i]);
    }
}

// Each page as a picture beside the test program (page 4 while set 2
// runs); the texts of the rich labels fit their boxes.
TEST_F(AutoTrafoWizardTest, PagesAsPictures)
{
    TScriptedPrompt prompt;
    auto w = MakeWizard();
    // A long target folder wraps inside its label.
    w->FTargetFolder = QDir(Target.path()).filePath(
        QStringLiteral("measurements_of_the_plate_test_series/channel_1_to_4_bursts_after_the_high_pass_filter"));
    ASSERT_TRUE(QDir().mkpath(w->FTargetFolder));
    auto shoot = [&](int step) {
        const QImage img = w->grab().toImage();
        EXPECT_TRUE(img.save(OutPath(QStringLiteral("wzautotra_page%1.png").arg(step + 1))));
        for (QLabel* lb : w->Page()->findChildren<QLabel*>()) {
            if (lb->wordWrap()) {
                EXPECT_LE(lb->heightForWidth(lb->width()), lb->height()) << lb->text().toStdString();
            }
        }
        // in the wide bitmap group the height edit stays beside its label
        if (auto* g = w->Page()->findChild<TGrpExportBitmap*>()) {
            const int gap = g->EdHeight()->x() - g->EdWidth()->geometry().right();
            EXPECT_LE(gap, g->fontMetrics().horizontalAdvance(QStringLiteral("x    Height:")) + 16);
        }
    };
    BeforeRun = [&](int32_t set) {
        if (set == 2) {
            static_cast<TfmAutoPage4*>(w->Page())->PbOne()->setValue(60);
            shoot(3);
        }
        return true;
    };
    Drive(*w, [&](TfmAutoTrafoWizard& wz, int step) -> QPushButton* {
        if (step == 1)
            ChooseSmallPng(wz);
        if (step != 3)
            shoot(step);
        return step == 3 ? nullptr : wz.BtnNext();
    });
    EXPECT_EQ(QDir(w->FTargetFolder).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(QImage(QDir(w->FTargetFolder).filePath("test_0000002.png")).save(OutPath("wzautotra_image2.png")));
}

// The start: the wizard gets the parts and starts in the folder of the file,
// with help on its topic; Cancel on page 1 ends it without a run.
TEST_F(AutoTrafoWizardTest, StartFillsTheWizardAndTargetsTheFolderOfTheFile)
{
    QString folder, title, helpJump;
    bool helpShown = false, sameParts = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<TfmAutoTrafoWizard*>(QApplication::activeModalWidget());
        if (!w || w->Step() != 0)
            return;
        poll.stop();
        folder = w->FTargetFolder;
        title = w->LbTitle()->text();
        helpJump = w->BtnHelp()->HelpJump();
        helpShown = w->BtnHelp()->isVisible();
        sameParts = w->FTRContainer == &Tr && w->FWVContainer == &Wv;
        w->BtnCancel()->click();
    });
    poll.start();
    RunAutoTransformWizard(
        &Tr, &Wv, {}, {}, [this](bool, int& s) { return RealRun(s); }, [this] { return Setup; },
        [this](const TTransformSetupRecord& s) { Setup = s; });
    EXPECT_EQ(folder, QFileInfo(FileName).absolutePath());
    EXPECT_EQ(title, "Automatic Transformation to Images");
    EXPECT_EQ(helpJump, "Wavelet_AutoTrafo");
    EXPECT_TRUE(helpShown);
    EXPECT_TRUE(sameParts);
    EXPECT_TRUE(Runs.empty());
}

// The wizard on a real wavelet page: its containers, its run and its setup.
// Every set runs on the user's window (each run cuts what its set holds
// for itself), and the page's setup stays the user's throughout.
TEST_F(AutoTrafoWizardTest, OnAWaveletPage)
{
    TScriptedPrompt prompt(mrYes);
    TWvltChildPage page(nullptr, nullptr);
    page.resize(900, 700);
    page.SetSetup(Setup);  // 200 samples from 100 after the trigger
    page.SetFileName(FileName);
    // the user is on set 2 with its transform, the time projection and a
    // turned 3-D view
    page.TRContainer()->GotoSet(2);
    page.CreateVisual2DTime(true);
    page.CreateVisual3D(true);
    int32_t start = 0;
    ASSERT_TRUE(page.RunTransformation(true, start));
    page.CntnWavelet()->FreqMarker()->SetPosition(500);  // the bursts' frequency
    TWave3DView turned = page.CntnWave3D()->View();
    turned.Rotation = TMat4::Rotation({0, 1, 0}, 60) * turned.Rotation;
    page.CntnWave3D()->SetView(turned);
    const auto table = page.CntnWavelet()->WvlHandler().SA();
    // the user's window stays the page's setup (the run cuts 160 samples
    // of it from each set)
    const TTransformSetupRecord user = page.Setup();
    ASSERT_EQ(user.Range, 200u);
    ASSERT_EQ(page.CntnWavelet()->Range(), 160u);
    ASSERT_TRUE(StoreSmallPngImages());

    std::vector<TTransformSetupRecord> setups;  // the page's setup at each set
    // The target folder is the file's; the run is watched through the
    // page's set changes.
    QObject::connect(&page, &TWvltChildPage::SetChanged, [&] { setups.push_back(page.Setup()); });
    const QString result = RunOnPage(page, [&](TPreviewDialog*, TTargetInfo& t) { page.Print(&t); });
    const QDir folder = QFileInfo(FileName).absoluteDir();
    const QStringList images = folder.entryList({"test_*.png"}, QDir::Files, QDir::Name);
    EXPECT_EQ(images, (QStringList{"test_0000001.png", "test_0000002.png", "test_0000003.png"}));
    // each image holds the time projection's curve (navy)
    for (const QString& name : images) {
        const QImage img(folder.filePath(name));
        if (name == images.first())
            img.save(OutPath(QStringLiteral("wzautotra_page_image.png")));
        EXPECT_EQ(img.size(), QSize(960, 720)) << name.toStdString();
        EXPECT_GT(NavyPixels(img, 0.25, 0.5), 300) << name.toStdString();
    }
    EXPECT_TRUE(result.contains("completed")) << result.toStdString();
    EXPECT_TRUE(prompt.Requests.empty());
    ASSERT_GE(setups.size(), 2u);
    for (const TTransformSetupRecord& s : setups) {
        EXPECT_EQ(s.Range, user.Range);
        EXPECT_EQ(s.Offset, user.Offset);
    }
    // back where the user was: set 2, its transform, the 3-D view turned
    EXPECT_EQ(page.TRContainer()->TRDiagram()->SetNo(), 2);
    EXPECT_EQ(page.Setup().Range, user.Range);
    EXPECT_EQ(page.Setup().Offset, user.Offset);
    EXPECT_TRUE(page.TransformValid());
    EXPECT_EQ(page.CntnWavelet()->WvlHandler().SA(), table);
    EXPECT_TRUE(page.CntnWave3D()->HeightField()->Visible());
    EXPECT_EQ(page.CntnWave3D()->View().Rotation, turned.Rotation);
    // The contour's own progress handler is back.
    EXPECT_TRUE(bool(page.CntnWavelet()->WhileTransforming));
}

// A set too short to transform, between two long ones: the wizard skips
// it with its reason and goes on; the images of the long sets are written,
// each of the table the user's setup gives for its set (as Ctrl+T on that
// set gives it), and the last page counts the images and names the set
// skipped and why.
TEST_F(AutoTrafoWizardTest, ATooShortSetIsSkippedAndTheRunGoesOn)
{
    TScriptedPrompt prompt(mrYes);
    const int32_t lengths[] = {4096, 10, 4096};
    tradbfix::Spec spec;
    spec.Info = tradbfix::DefaultInfo(10000000, int64_t(std::size(lengths)));
    spec.Params = {tradbfix::Param{}};
    for (size_t i = 0; i < std::size(lengths); ++i) {
        tradbfix::Set s;
        s.Time = 1000 * int64_t(i + 1);
        s.TRAI = int32_t(i + 1);
        s.Pretrigger = std::min(256, lengths[i] / 2);
        s.SampleRate = 10000000;
        s.Samples = lengths[i];
        s.Blob = tradbfix::RawBlob(trfix::Burst(lengths[i], i + 1));
        spec.Sets.push_back(s);
    }
    const QString name = Files.Path(QStringLiteral("lengths.tradb"));
    ASSERT_TRUE(tradbfix::MakeTradb(name, spec));
    TWvltChildPage page(nullptr, nullptr);
    page.resize(900, 700);
    TTransformSetupRecord user = Setup;
    user.Range = 1000;
    user.Offset = 0;
    page.SetSetup(user);
    page.SetFileName(name);
    // what the user's setup gives for sets 1 and 3, and that set 2 is refused
    std::map<int32_t, TWTDoubleArr2D> expected;
    QString refusal;
    for (const int32_t n : {1, 2, 3}) {
        page.TRContainer()->GotoSet(n);
        int32_t start = 0;
        try {
            ASSERT_TRUE(page.RunTransformation(true, start));
            ASSERT_EQ(page.CntnWavelet()->Range(), 1000u);
            expected[n] = page.CntnWavelet()->WvlHandler().SA();
        } catch (const ESetNotTransformable& e) {
            refusal = e.Message();
        }
    }
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(refusal, WindowTooShortText(2, 5, 5));
    page.TRContainer()->GotoSet(1);
    ASSERT_TRUE(StoreSmallPngImages());

    // each image: the set and the table it shows
    std::map<int32_t, TWTDoubleArr2D> imaged;
    const QString result = RunOnPage(
        page,
        [&](TPreviewDialog*, TTargetInfo& t) {
            imaged[page.TRContainer()->TRDiagram()->SetNo()] = page.CntnWavelet()->WvlHandler().SA();
            page.Print(&t);
        },
        QStringLiteral("wzautotra_skipped_set.png"));
    const QDir folder = QFileInfo(name).absoluteDir();
    EXPECT_EQ(folder.entryList({"lengths_*.png"}, QDir::Files, QDir::Name),
              (QStringList{"lengths_0000001.png", "lengths_0000003.png"}));
    ASSERT_EQ(imaged.size(), 2u);
    for (const int32_t n : {1, 3}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(imaged[n] == expected[n]) << "the table of the user's setup";
    }
    EXPECT_TRUE(result.contains("completed")) << result.toStdString();
    EXPECT_TRUE(result.contains("2 images were written.")) << result.toStdString();
    EXPECT_TRUE(result.contains("1 set was skipped:<br>" + refusal.toHtmlEscaped())) << result.toStdString();
    EXPECT_EQ(page.Setup(), user);
}

namespace {

// The page painted as its images are (the size of the settings).
QImage PageImage(TWvltChildPage& APage)
{
    TBitmapSizeInfo size;
    LoadBitmapSizeInfo(size);
    TBitmapRes bmp;
    if (!PaintTargetBitmap(size, bmp, [&](TTargetInfo& t) { APage.Print(&t); }))
        return QImage();
    return bmp.Image().convertToFormat(QImage::Format_RGB32);
}

// The share of pixels that differ by more than a little.
double Differing(const QImage& A, const QImage& B)
{
    if (A.isNull() || A.size() != B.size())
        return 1;
    const QImage a = A.convertToFormat(QImage::Format_RGB32), b = B.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60;
        }
    return double(n) / (a.width() * a.height());
}

}  // namespace

// Cancel while set 3 runs: by the time the result page says so, the page is
// back on the user's set with its result, markers and turned 3-D view, and
// looks as it did before the wizard; nothing of the cancelled set shows.
// The image of the user's set is the page as the user sees it: the 3-D view
// turned as the user turned it.
TEST_F(AutoTrafoWizardTest, ACancelledRunPutsThePageBackAtOnce)
{
    TScriptedPrompt prompt;
    prompt.Answers = {mrYes};  // "Are you sure you want to abort current operation?"
    TWvltChildPage page(nullptr, nullptr);
    page.resize(900, 700);
    page.SetSetup(Setup);
    page.SetFileName(FileName);
    page.TRContainer()->GotoSet(2);
    page.CreateVisual2DTime(true);
    page.CreateVisual3D(true);
    int32_t start = 0;
    ASSERT_TRUE(page.RunTransformation(true, start));
    page.CntnWavelet()->FreqMarker()->SetPosition(500);
    TWave3DView turned = page.CntnWave3D()->View();
    turned.Rotation = TMat4::Rotation({0, 1, 0}, 60) * turned.Rotation;
    page.CntnWave3D()->SetView(turned);
    const auto table = page.CntnWavelet()->WvlHandler().SA();
    const QString header = page.CntnWavelet()->HeaderTop()->Caption();
    ASSERT_TRUE(StoreSmallPngImages());
    const QImage before = PageImage(page);
    before.save(OutPath(QStringLiteral("wzautotra_cancel_before.png")));

    struct TAtResult {
        int32_t Set = 0;
        bool Valid = false;
        bool SameTable = false;
        QString Header;
        TMat4 Rotation;
        float FreqMarker = 0;
        QImage Picture;
        QString Text;
    } at;
    QPointer<TfmAutoTrafoWizard> wizard;
    TWizardSteps steps([&](TfmAutoTrafoWizard& w, int step) {
        wizard = &w;
        if (step == 3)
            return;
        if (step == 4) {
            steps.Stop();
            at.Set = page.TRContainer()->TRDiagram()->SetNo();
            at.Valid = page.TransformValid();
            at.SameTable = page.CntnWavelet()->WvlHandler().SA() == table;
            at.Header = page.CntnWavelet()->HeaderTop()->Caption();
            at.Rotation = page.CntnWave3D()->View().Rotation;
            at.FreqMarker = page.CntnWavelet()->FreqMarker()->Position();
            at.Picture = PageImage(page);
            at.Text = static_cast<TfmAutoPage5*>(w.Page())->LinkLb()->text();
        }
        w.BtnNext()->click();
    });
    // Cancel is clicked while set 3 runs (inside the transform's progress).
    QObject::connect(&page, &TWvltChildPage::SetChanged, [&] {
        if (page.TRContainer()->TRDiagram()->SetNo() == 3 && wizard)
            QMetaObject::invokeMethod(wizard, [&] { wizard->BtnCancel()->click(); }, Qt::QueuedConnection);
    });
    steps.Start();
    RunAutoTransformWizard(&page, {}, [&](TPreviewDialog*, TTargetInfo& t) { page.Print(&t); });

    const QDir folder = QFileInfo(FileName).absoluteDir();
    EXPECT_EQ(folder.entryList({"test_*.png"}, QDir::Files, QDir::Name),
              (QStringList{"test_0000001.png", "test_0000002.png"}));
    EXPECT_TRUE(at.Text.contains("cancelled")) << at.Text.toStdString();
    EXPECT_EQ(at.Set, 2);
    EXPECT_TRUE(at.Valid);
    EXPECT_TRUE(at.SameTable);
    EXPECT_EQ(at.Header, header);
    EXPECT_EQ(at.Rotation, turned.Rotation);
    EXPECT_EQ(at.FreqMarker, 500.0f);
    at.Picture.save(OutPath(QStringLiteral("wzautotra_cancel_at_result.png")));
    EXPECT_LT(Differing(at.Picture, before), 0.002) << Differing(at.Picture, before);
    // the wizard's image of the user's set: the page as the user had it
    const QImage image2(folder.filePath(QStringLiteral("test_0000002.png")));
    image2.save(OutPath(QStringLiteral("wzautotra_cancel_image2.png")));
    EXPECT_LT(Differing(image2, before), 0.002) << Differing(image2, before);
    // still so once the wizard is gone
    EXPECT_EQ(page.TRContainer()->TRDiagram()->SetNo(), 2);
    EXPECT_EQ(page.CntnWave3D()->View().Rotation, turned.Rotation);
}
