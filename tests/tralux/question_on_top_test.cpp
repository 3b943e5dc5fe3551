// No window of the import program covers a question it waits for. Each box
// of the import (the replace question, the clipping warning, the box of a
// file that cannot be imported, the question of files that share an output)
// is opened for real on an X server of the test's own without a window
// manager, on the smallest screen the program supports (1024 x 768), at
// 100 % and 200 %; while it is open the result window is asked to show a
// file, once while it is hidden and once while it already shows. What the X
// server reports decides: the box stays the topmost window of the program
// and keeps the keyboard focus, and the result window comes up (with the
// file asked for) once the box has closed. The main window keeps to that
// screen, its buttons in view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "base/ui/prompt.h"
#include "diagram/picture_checks.h"
#include "program_driver.h"
#include "refused_value.h"
#include "tralux/core/importjob.h"
#include "tralux/ui/fmmain.h"
#include "tralux/ui/fmwaveform.h"
#include "traluxfix.h"
#include "trview/trcntn.h"
#include "x_windows.h"

namespace {

bool BoxOnTopChild() { return qgetenv("TORVIK_BOX_ON_TOP_CHILD") == "1"; }

// The result windows that exist (a closed one is deleted a moment later).
std::vector<TfmWaveForm*> ResultWindows()
{
    std::vector<TfmWaveForm*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TfmWaveForm*>(w))
            windows.push_back(f);
    return windows;
}

// Whether the X server shows each of these windows exactly when Qt does
// (the requests Qt made have been carried out).
bool XAgrees(const std::vector<QWidget*>& AWindows)
{
    for (QWidget* w : AWindows) {
        const bool x = w->internalWinId() != 0 && XViewable(uint32_t(w->internalWinId()));
        if (x != w->isVisible())
            return false;
    }
    return true;
}

class QuestionOnTop : public TImportFormTest {
protected:
    // Writes a small text file and imports it: a file the result window
    // can be asked to show.
    QString Written(const char* AName)
    {
        const QString in = Write(AName, "1e-6\n3\n10\n-20\n30\n");
        class TQuiet : public TImportFeedback {
        public:
            void Status(const QString&) override {}
            void Error(const QString&) override {}
            void Information(const QString&) override {}
            void Warning(const QString&) override {}
            TOverwriteAnswer ConfirmOverwrite(const QString&, bool) override { return TOverwriteAnswer::oaYes; }
            void ShowResult(const QString&) override {}
        } quiet;
        TImportJob job(TImportSettings{}, quiet);
        EXPECT_TRUE(ImportCompleted(job.RunBatch({in}).at(0).Outcome));
        return ImportOutputName(in);
    }
};

}  // namespace

TEST_F(QuestionOnTop, NoWindowCoversABoxOfTheImportChild)
{
    if (!BoxOnTopChild())
        GTEST_SKIP() << "runs in a start of the test program on an X server of its own";
    ASSERT_NE(XConnection(), nullptr) << "not on the X server";
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const QString shownBefore = Written("p.txt"), askedFor = Written("q.txt");
    const struct {
        const char* Name;
        QStringList Files;
        std::function<void()> BeforeCreate;
        int Answer;
    } cases[] = {
        {"replace", {"a.txt", "b.txt"},
         [this] {
             QFile::remove(FDir.filePath("a.tradb"));
             Write("b.tradb", "former output");
         },
         mrYes},
        {"clipping", {"clip.txt"}, [this] { QFile::remove(FDir.filePath("clip.tradb")); }, mrOk},
        // (read when it was chosen, empty when it is imported)
        {"refused", {"gone.txt"}, [this] { Write("gone.txt", ""); }, mrOk},
        {"shared", {"dup.txt", "dup.dat", "other.txt"}, {}, mrNo},
    };
    Write("a.txt", "1e-6\n3\n1\n2\n3\n");
    Write("b.txt", "1e-6\n3\n4\n5\n6\n");
    Write("clip.txt", "1e-6\n3\n1000\n-1000\n5\n");
    Write("dup.txt", "1e-6\n2\n1\n2\n");
    Write("dup.dat", BlankSeparatedFamos(FloatBytes({0.5f, 1.0f})));
    Write("other.txt", "1e-6\n2\n3\n4\n");
    for (const auto& c : cases) {
        for (const bool showing : {false, true}) {
            const std::string what = std::string(c.Name) + (showing ? ", the result window showing" : ", hidden");
            SCOPED_TRACE(what);
            Write("gone.txt", "1e-6\n2\n1\n2\n");
            QStringList files;
            for (const QString& f : c.Files)
                files << FDir.filePath(f);
            TMainForm form;
            // (the import's own results are not shown: the test asks for
            // one while the box is open)
            form.SetResultViewer([](const QString&) {});
            form.SetFileChooser([files](QWidget*, TMainForm::TFileChoice& AChoice) {
                AChoice.Files = files;
                AChoice.FilterIndex = 1;
                return true;
            });
            form.show();
            ASSERT_TRUE(WaitUntil([&] { return XAgrees({&form}); }, 30000));
            // the window keeps to the smallest screen, its buttons in view
            const QRect avail = form.screen()->availableGeometry();
            EXPECT_TRUE(avail.contains(form.frameGeometry()));
            EXPECT_TRUE(avail.contains(form.ButtonRow())) << "the buttons leave the screen";
            form.BtnBrowseBtnClick();
            bool shown = false;
            QObject::connect(&form, &TMainForm::PreviewShown, &form, [&shown] { shown = true; });
            if (showing) {
                form.StartPreview(shownBefore);
                ASSERT_TRUE(WaitUntil([&] { return shown && form.WaveForm() && XAgrees({form.WaveForm()}); }, 30000));
            }
            if (c.BeforeCreate)
                c.BeforeCreate();
            // The box, once the X server shows it: the result window is asked
            // to show a file, then the box is checked and answered.
            bool checked = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* box = qobject_cast<TPromptBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible() || !XAgrees({box}))
                    return;
                // (one box a case; another one would be a fault of the case)
                EXPECT_FALSE(checked) << box->text().toStdString();
                if (checked) {
                    box->reject();
                    return;
                }
                shown = false;
                form.StartPreview(askedFor);
                EXPECT_TRUE(WaitUntil([&] { return shown; }, 30000));
                std::vector<QWidget*> windows{&form, box};
                for (TfmWaveForm* w : ResultWindows())
                    windows.push_back(w);
                EXPECT_TRUE(WaitUntil([&] { return XAgrees(windows); }, 10000));
                const std::vector<uint32_t> stack = XStackingOrder();
                auto at = [&stack](QWidget* w) {
                    const auto it = std::find(stack.begin(), stack.end(), uint32_t(w->internalWinId()));
                    return it == stack.end() ? -1 : int(it - stack.begin());
                };
                EXPECT_GT(at(box), at(&form)) << "the box is above the main window";
                for (TfmWaveForm* w : ResultWindows())
                    if (w->isVisible()) {
                        EXPECT_GT(at(box), at(w)) << "the result window lies over the box";
                    }
                // (the box asks for the focus once it is exposed, and Qt
                // learns of the focus the X server gave from an event: both
                // may come a moment after the box shows on a busy machine)
                EXPECT_TRUE(WaitUntil([&] { return XFocusWindow() == uint32_t(box->internalWinId()); }, 10000))
                    << "the box never had the keyboard: the focus is in window " << XFocusWindow();
                EXPECT_TRUE(WaitUntil([&] { return box->isActiveWindow(); }, 10000)) << "Qt never saw the box active";
                QGuiApplication::primaryScreen()->grabWindow(0).save(OutPath(
                    QStringLiteral("tralux_box_on_top_%1_%2_%3.png").arg(c.Name, showing ? "showing" : "hidden", scale)));
                checked = true;
                if (QAbstractButton* b = box->ButtonOf(c.Answer))
                    b->click();
                else
                    box->reject();
            });
            poll.start(20);
            form.BtnStart()->click();
            ASSERT_TRUE(WaitUntil([&] { return checked && !form.Importing(); }, 120000)) << "the box never showed";
            poll.stop();
            // the file asked for shows once the box has closed
            EXPECT_TRUE(WaitUntil([&] {
                TfmWaveForm* w = form.WaveForm();
                return w && w->Container()->FileName() == askedFor && XAgrees({w});
            }, 30000)) << "the result window never came up";
        }
    }
}

// The child above, on the smallest screen at 100 % and at 200 %.
TEST(QuestionOnTopOfTheResultWindow, OnTheSmallestScreenAtBothRatios)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    for (const char* ratio : {"1", "2"}) {
        SCOPED_TRACE(std::string("ratio ") + ratio);
        TPrivateXServer server(QStringLiteral("1024x768x24"));
        ASSERT_TRUE(server.Running());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), DriverDisplay());
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(ratio));
        env.insert(QStringLiteral("TORVIK_BOX_ON_TOP_CHILD"), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=QuestionOnTop.NoWindowCoversABoxOfTheImportChild")});
        ASSERT_TRUE(child.waitForFinished(600000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    }
}
