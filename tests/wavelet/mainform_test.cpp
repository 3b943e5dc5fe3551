// The wavelet program's main form and document windows: the states of all
// 35 actions, the start-up arguments and the first start, the window
// commands of the single-instance channel, the status bar, the dispersion
// import and printing all pages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QToolBar>
#include <QToolButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "base/fileclas.h"
#include "base/regedit.h"
#include "base/ui/dialog_scopes.h"
#include "base/ui/fmtabfrm.h"
#include "base/ui/helpintf.h"
#include "base/ui/mrulist.h"
#include "base/ui/recording_paint_device.h"
#include "base/ui/scripted_prompt.h"
#include "base/ui/vvinfo.h"
#include "dsp/dispcurve.h"
#include "error_recorder.h"
#include "scoped_opener.h"
#include "storage/tradbfix.h"
#include "storage/trfixtures.h"
#include "diagram/picture_checks.h"
#include "diagram/unitntctrls.h"
#include "wavelet/childwin.h"
#include "wavelet/fmimpdsp.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/fmwvopt.h"
#include "wavelet/main.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/wzautotra.h"
#include "wizard_steps.h"

// QtGui's entry for a key of the window system (the one QTest uses): the key
// goes through the shortcut map first, as a key the user presses.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

// Readable failure messages.
inline void PrintTo(const QStringList& s, std::ostream* os) { *os << s.join(" | ").toStdString(); }

namespace {

const QString Sample = QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb");


// A small, quick transform of the window of a set.
void SmallSetup(TWvltChildPage* p)
{
    TTransformSetupRecord s = p->Setup();
    s.Range = 512;
    s.Offset = -100;
    s.MaxFreqHz = 1000000;
    s.WTFreqResHz = 20000;
    p->SetSetup(s);
}

bool RunSmall(TWvltChildPage* p)
{
    SmallSetup(p);
    int32_t start = 0;
    return p->RunTransformation(true, start);
}

// Each action as one letter: '-' disabled, 'e' enabled, 'E' enabled and
// checked, 'd' disabled and checked; groups of five in the menus' order.
QString States(const TMainForm& f)
{
    QString s;
    int i = 0;
    for (QAction* a : f.AllActions()) {
        if (i > 0 && i % 5 == 0)
            s += QLatin1Char(' ');
        const bool on = a->isEnabled(), checked = a->isChecked();
        s += QLatin1Char(on ? (checked ? 'E' : 'e') : (checked ? 'd' : '-'));
        ++i;
    }
    return s;
}

// The main form of a test: shown, no recent files, the sample copied to a
// folder of the test as a.tradb and b.tradb.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FA = FDir.filePath("a.tradb");
        FB = FDir.filePath("b.tradb");
        ASSERT_TRUE(QFile::copy(Sample, FA));
        ASSERT_TRUE(QFile::copy(Sample, FB));
        FForm = std::make_unique<TMainForm>();
        FForm->MRUList()->Clear();
        FForm->MRUList()->SaveToRegistry();
        FForm->resize(1000, 700);
        FForm->show();
    }
    void TearDown() override
    {
        FForm.reset();
        CommandLine().ProcessCommand();   // nothing left for the next test
    }
    TMainForm& Form() { return *FForm; }

    QTemporaryDir FDir;
    QString FA, FB;
    TScriptedPrompt FPrompt;
    std::unique_ptr<TMainForm> FForm;
};

}  // namespace

// ---------------------------------------------------------------- actions

TEST_F(MainFormTest, ActionsFollowTheStateOfTheActiveWindowAndPage)
{
    //          File   .....  Edit.. ...... View.. ...... Cmnts+Layout Pages Window Help
    //          Open Excel Text Print PrintAll | Exit Setup Options Trafo Auto |
    //          DispImp DispClr 2DTime 2DFreq 3D | WTCmnt TimeCmnt FreqCmnt 3DCmnt Layout |
    //          Legend Tabs New Dup Delete | Cascade TileH TileV Arrange MinAll |
    //          Overview HelpWT Update Contact About
    TMainForm& f = Form();
    struct Row {
        const char* state;
        QString expected;
    };
    std::vector<Row> rows;
    auto check = [&](const char* state, const QString& expected) {
        f.UpdateActions();
        EXPECT_EQ(States(f).toStdString(), expected.toStdString()) << state;
    };

    check("no window", "e---- e---- ----- ----- ----- ----- eeee-");
    EXPECT_FALSE(f.WindowMenu()->menuAction()->isEnabled());

    // a page without a file: nothing to transform
    ASSERT_TRUE(f.CreateChild("<none>"));
    check("page of <none>", "e--ee eeE-- --eee e---e eeee- ----e eeeee");
    EXPECT_TRUE(f.WindowMenu()->menuAction()->isEnabled());
    f.GetActiveChild()->parentWidget()->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(f.ChildCount(), 0);

    ASSERT_TRUE(f.OpenFile(FA));
    TWvltChildPage* page = f.GetActivePage();
    ASSERT_NE(page, nullptr);
    check("file, no transform", "e--ee eeEee --eee e---e eeee- ----e eeeee");

    ASSERT_TRUE(RunSmall(page));
    ASSERT_TRUE(page->TransformValid());
    check("valid transform", "eeeee eeEee e-eee e---e eeee- ----e eeeee");

    // while a transform runs: no open, no page command; the exports keep
    // the state of the last transform
    QString during;
    page->CntnWavelet()->WhileTransforming = [&](int32_t, bool&) {
        if (during.isEmpty()) {
            f.UpdateActions();
            during = States(f);
        }
    };
    ASSERT_TRUE(RunSmall(page));
    page->CntnWavelet()->WhileTransforming = nullptr;
    EXPECT_EQ(during.toStdString(), "-ee-- e-d-- ----- e---e ----- ----e eeee-") << "running";

    // curves overlaid, the frequency projection shown, a second page
    TDispersionCurves curves;
    curves.GroupModesA().AddList()->AddXY(100000, 2000);
    page->CntnWavelet()->SetupDispersionCurves(&curves, page->CntnWavelet()->DisplayOptions());
    page->CreateVisual2DFreq(true);
    f.GetActiveChild()->AddPage();
    f.GetActiveChild()->TabForm()->SetActivePage(page);
    check("curves, projection, two pages", "eeeee eeEee eeeEe e-e-e eeeee ----e eeeee");

    // a second window, its options panel closed
    ASSERT_TRUE(f.OpenFile(FB));
    ASSERT_EQ(f.ChildCount(), 2);
    f.GetActiveChild()->SetOptionsVisible(false);
    check("two windows", "e--ee eeeee --eee e---e eeee- e-eee eeeee");   // an invisible action is disabled
    EXPECT_FALSE(f.ActWindowTileHorz->isVisible());
}

TEST_F(MainFormTest, ActionsCarryTheirCaptionsHintsAndShortcuts)
{
    TMainForm& f = Form();
    ASSERT_EQ(f.AllActions().size(), 35u);
    struct Row {
        QAction* a;
        const char* caption;
        const char* hint;
        QKeySequence key;
    } rows[] = {
        {f.ActFileOpen, "&Open...", "Open waveform...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {f.ActFileExcel, "&Export to MS-Excel...", "Export to MS-Excel...", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {f.ActFilePrint, "&Print...", "Print...", QKeySequence(Qt::Key_F2)},
        {f.ActEditOptions, "Display &options on/off", "Show / hide the display options dialog on the right hand side", {}},
        {f.ActEditTrafo, "&Run transform", "Run transform", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {f.ActEditDispImport, "&Import dispersion curves...", "Import dispersion curves...", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {f.ActView3DComment, "Diagram Comment (3D)...", "Diagram Comment (3D)...", {}},
        {f.ActPagesLayout, "La&yout...", "Page layout...", {}},
        {f.ActWindowArrange, "&Arrange icons", "Arrange all", {}},
        {f.ActHelpOverview, "&Overview", "Help Overview", QKeySequence(Qt::Key_F1)},
        {f.ActHelpAbout, "&About...", "About...", {}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.a->text(), r.caption);
        EXPECT_EQ(r.a->statusTip(), r.hint) << r.caption;
        EXPECT_EQ(r.a->shortcut(), r.key) << r.caption;
    }
    // the menus and the tab popup
    QStringList menus;
    for (QAction* m : f.menuBar()->actions())
        menus << m->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Pages", "&Window", "&Help"}));
    QStringList popup;
    for (QAction* a : f.TabPopup()->actions())
        popup << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(popup, QStringList({"La&yout...", "&Legend...", "&Tabs...", "-", "&New page", "Du&plicate page",
                                  "&Delete page..."}));
    // the items that had no picture: the page tabs and the waveform's
    // sample marks
    EXPECT_FALSE(f.ActPagesTabs->icon().isNull());
    ASSERT_TRUE(f.OpenFile(FA));
    EXPECT_FALSE(f.GetActivePage()->TRWaveContainer()->MitSampleMarks()->icon().isNull());
}

TEST_F(MainFormTest, TheToolBarHoldsFourteenButtonsBoundToTheActions)
{
    TMainForm& f = Form();
    ASSERT_TRUE(f.OpenFile(FA));
    TMDIChild* child = f.GetActiveChild();
    std::vector<QAction*> bound;
    int separators = 0;
    // The bar and its buttons are the interposers; the separators are the
    // bar's 4-pixel gaps.
    ASSERT_NE(qobject_cast<TToolBar*>(child->ToolBar()), nullptr);
    for (QAction* a : child->ToolBar()->actions()) {
        auto* b = qobject_cast<TToolButton*>(child->ToolBar()->widgetForAction(a));
        ASSERT_NE(b, nullptr);
        if (b->Style() == tbsSeparator) {
            EXPECT_EQ(b->width(), 4);
            ++separators;
            continue;
        }
        EXPECT_FALSE(b->WholeDropDown());
        EXPECT_EQ(b->size(), QSize(24, 24));
        bound.push_back(b->defaultAction());
        EXPECT_FALSE(b->icon().isNull()) << b->defaultAction()->text().toStdString();
    }
    EXPECT_EQ(separators, 5);
    EXPECT_EQ(bound, (std::vector<QAction*>{f.ActFileOpen, f.ActFilePrint, f.ActEditSetup, f.ActEditOptions,
                                            f.ActEditTrafo, f.ActEditAutoTrafo, f.ActView2DTime, f.ActView2DFreq,
                                            f.ActView3D, f.ActPagesLayout, f.ActFileExcel, f.ActFileText,
                                            f.ActHelpOverview, f.ActHelpAbout}));
}

TEST_F(MainFormTest, ATextFieldTakesCtrlXBeforeTheExport)
{
    TMainForm& f = Form();
    int exports = 0;
    QObject::connect(f.ActFileExcel, &QAction::triggered, [&] { ++exports; });
    f.ActFileExcel->setEnabled(true);
    auto* edit = new QLineEdit(&f);
    edit->setText("cut me");
    edit->selectAll();
    edit->show();
    edit->setFocus();
    // Qt asks the focus widget first (a shortcut override); a text field
    // that takes the key keeps it from the window's shortcut
    QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_X, Qt::ControlModifier, QStringLiteral("x"));
    over.ignore();
    QCoreApplication::sendEvent(edit, &over);
    EXPECT_TRUE(over.isAccepted());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(edit, &press);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(exports, 0);
}

// ---------------------------------------------------------------- start-up

TEST_F(MainFormTest, OnlyTheFirstFileOfTheCommandLineOpens)
{
    TMainForm& f = Form();
    CommandLine().DecodeCmdLine(false, {"wavelet", FA, FB});
    f.Initialize();
    QCoreApplication::processEvents();
    ASSERT_EQ(f.ChildCount(), 1);
    EXPECT_EQ(QFileInfo(f.GetActiveChild()->FileName()).fileName(), "a.tradb");
    EXPECT_EQ(QFileInfo(f.MRUList()->MRUFile()).fileName(), "a.tradb");
}

TEST_F(MainFormTest, AFolderArgumentIsIgnoredAndTheRecentFileOpens)
{
    TMainForm& f = Form();
    f.MRUList()->SetMRUFile(FB);
    CommandLine().DecodeCmdLine(false, {"wavelet", FDir.path(), FA});
    f.Initialize();
    EXPECT_EQ(f.ChildCount(), 0);
    QCoreApplication::processEvents();   // the posted first form
    ASSERT_EQ(f.ChildCount(), 1);
    EXPECT_EQ(QFileInfo(f.GetActiveChild()->FileName()).fileName(), "b.tradb");
}

TEST_F(MainFormTest, AMissingFileOfTheCommandLineIsReportedAndNoRecentFileOpens)
{
    TMainForm& f = Form();
    f.MRUList()->SetMRUFile(FB);
    ErrorRecorder errors;
    const QString missing = FDir.filePath("gone.tradb");
    CommandLine().DecodeCmdLine(false, {"wavelet", missing});
    EXPECT_EQ(f.MissingFiles(), QStringList{missing});
    f.Initialize();
    QCoreApplication::processEvents();   // the posted first form
    EXPECT_EQ(f.ChildCount(), 0);
    EXPECT_EQ(errors.Texts, QStringList{missing + " not found."});
    EXPECT_TRUE(f.MissingFiles().isEmpty());
}

TEST_F(MainFormTest, AFirstStartWithoutRecentFilesReportsNothing)
{
    TMainForm& f = Form();
    ErrorRecorder errors;
    f.Initialize();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.ChildCount(), 0);
    EXPECT_TRUE(errors.Texts.isEmpty()) << errors.Texts.join('|').toStdString();
    // the only box is the advice of a small screen (the offscreen screen)
    const bool small = TMainForm::ResolutionTooLow(f.screen()->geometry().size());
    ASSERT_EQ(FPrompt.Requests.size(), small ? 1u : 0u);
    if (small) {
        EXPECT_EQ(FPrompt.Requests[0].Text, "This application works best with a resolution of 1024x768 or above");
    }
}

TEST(MainFormScreen, ResolutionAdviceBelow1024x768)
{
    EXPECT_TRUE(TMainForm::ResolutionTooLow({1280, 720}));
    EXPECT_TRUE(TMainForm::ResolutionTooLow({1000, 800}));
    EXPECT_FALSE(TMainForm::ResolutionTooLow({1024, 768}));
}

TEST_F(MainFormTest, AMissingFileGetsItsMessageAndNoWindow)
{
    TMainForm& f = Form();
    ErrorRecorder errors;
    const QString missing = FDir.filePath("gone.tradb");
    EXPECT_FALSE(f.OpenFile(missing));
    EXPECT_EQ(f.ChildCount(), 0);
    EXPECT_EQ(errors.Texts, QStringList{missing + " not found."});
}

// A file that cannot be read, or beside which the file layer refuses
// something, is never called invalid: its box names the reason (here a
// named pipe at the journal's name, or at the file's own name), the way
// it came makes no difference (opened, or named on the command line as by a
// later start that hands it over), and no window opens. Only a file whose
// content is none of the formats is "not a valid transient data file".
TEST_F(MainFormTest, AFileThatCannotBeReadGetsItsReasonAndNoWindow)
{
    TMainForm& f = Form();
    ASSERT_EQ(::mkfifo(QFile::encodeName(FA + "-journal").constData(), 0600), 0);
    const QString pipe = FDir.filePath("pipe.tradb"), junk = FDir.filePath("junk.tradb");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly) && j.write(QByteArray(4096, 'x')) == 4096);
    j.close();
    const struct Case {
        QString file;
        QString text;
    } cases[] = {
        {FA, FA + " cannot be opened.\nThe journal " + FA +
                 "-journal (of an unfinished write) is not played back: it is not a regular file. The database is "
                 "left as it is."},
        {pipe, pipe + " cannot be opened.\nIt is a named pipe, not a regular file."},
        {junk, junk + " is not a valid transient data file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        for (const bool commandLine : {false, true}) {
            ErrorRecorder errors;
            if (commandLine) {
                // (a name that is no regular file is reported with the
                // names the command line could not queue)
                CommandLine().DecodeCmdLine(false, {"wavelet", c.file});
                CommandLine().ProcessCommand();
                f.ReportMissingFiles();
            } else {
                EXPECT_FALSE(f.OpenFile(c.file));
            }
            EXPECT_EQ(f.ChildCount(), 0);
            EXPECT_EQ(errors.Texts, QStringList{c.text});
        }
    }
    // (nothing of the file changed, its journal's name is still the pipe)
    QFileInfo journal(FA + "-journal");
    EXPECT_FALSE(journal.isFile());
    EXPECT_TRUE(journal.exists());
}

// ------------------------------------------------------- window commands

TEST_F(MainFormTest, WindowCommandsRunTheTransformOnlyWhenPossibleThenTheHelp)
{
    TMainForm& f = Form();
    QTemporaryDir help;
    QFile page(help.filePath("MainOverview.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    const QString oldHelp = HelpFile();
    SetHelpFile(help.path());
    TScopedOpener opener;
    f.Initialize();
    QCoreApplication::processEvents();

    // no window: the transform cannot run; the help still opens
    EXPECT_TRUE(CommandLine().ExecuteRequest("[runtransform]"));
    QCoreApplication::processEvents();
    ASSERT_EQ(opener.Urls.size(), 1u);
    EXPECT_EQ(opener.Urls[0], QUrl::fromLocalFile(help.filePath("MainOverview.html")));

    ASSERT_TRUE(f.OpenFile(FA));
    SmallSetup(f.GetActivePage());
    EXPECT_TRUE(CommandLine().ExecuteRequest("[RunTransform]"));
    EXPECT_TRUE(f.GetActivePage()->TransformValid());
    EXPECT_EQ(opener.Urls.size(), 1u);   // the help comes after
    QCoreApplication::processEvents();
    EXPECT_EQ(opener.Urls.size(), 2u);

    EXPECT_TRUE(CommandLine().ExecuteRequest("[help]"));
    EXPECT_EQ(opener.Urls.size(), 3u);
    // no manual beside the test program: nothing opens, nothing is said
    const size_t boxes = FPrompt.Requests.size();
    EXPECT_TRUE(CommandLine().ExecuteRequest("[manual]"));
    EXPECT_EQ(opener.Urls.size(), 3u);
    EXPECT_EQ(FPrompt.Requests.size(), boxes);
    // anything else is refused
    EXPECT_FALSE(CommandLine().ExecuteRequest("[helpme]"));
    EXPECT_FALSE(CommandLine().ExecuteRequest("[print]"));
    SetHelpFile(oldHelp);
}

// Tiled or cascaded, each window keeps most of its width for the plots; the
// display options take at most a third.
TEST_F(MainFormTest, TiledAndCascadedWindowsKeepTheirPlots)
{
    TMainForm& f = Form();
    ASSERT_TRUE(f.OpenFile(FA));
    ASSERT_TRUE(f.OpenFile(FB));
    ASSERT_TRUE(f.OpenFile(FA));
    auto check = [&f](const char* how) {
        QCoreApplication::processEvents();
        for (QMdiSubWindow* w : f.MdiArea()->subWindowList()) {
            auto* child = qobject_cast<TMDIChild*>(w->widget());
            ASSERT_NE(child, nullptr);
            ASSERT_TRUE(child->OptionsVisible()) << how;
            const QList<int> sizes = child->Splitter()->sizes();
            ASSERT_EQ(sizes.size(), 2);
            EXPECT_GE(sizes[0], 2 * sizes[1]) << how << ": " << sizes[0] << " beside " << sizes[1];
            EXPECT_GT(sizes[1], 0) << how;
        }
    };
    f.ActWindowTileVert->trigger();
    check("tiled");
    f.ActWindowCascade->trigger();
    check("cascaded");
    // a wide window gives the panel its whole width again
    QMdiSubWindow* w = f.MdiArea()->subWindowList().constFirst();
    w->showMaximized();
    QCoreApplication::processEvents();
    auto* child = qobject_cast<TMDIChild*>(w->widget());
    EXPECT_GE(child->Splitter()->sizes()[1], child->fmTransformOptions()->sizeHint().width());
}

TEST_F(MainFormTest, UpdateAndSupportGoThroughTheDesktop)
{
    TMainForm& f = Form();
    TScopedOpener opener;
    const QString oldMail = SupportMailAddress, oldWeb = WebAddress;
    SupportMailAddress = "support@example.org";
    WebAddress = "www.example.org/download";
    f.ActHelpContact->trigger();
    f.ActHelpUpdate->trigger();
    ASSERT_EQ(opener.Urls.size(), 2u);
    EXPECT_EQ(opener.Urls[0].scheme(), "mailto");
    EXPECT_EQ(opener.Urls[1], QUrl("https://www.example.org/download"));
    // a desktop that cannot open the page: the user learns why
    {
        TScopedOpener failing(false);
        const size_t boxes = FPrompt.Requests.size();
        f.ActHelpUpdate->trigger();
        ASSERT_EQ(FPrompt.Requests.size(), boxes + 1);
        EXPECT_TRUE(FPrompt.Requests.back().Text.contains("https://www.example.org/download"));
        EXPECT_TRUE(FPrompt.Requests.back().Text.contains("web browser"));
    }
    SupportMailAddress = oldMail;
    WebAddress = oldWeb;
}

// Neither item has an address of its own: without the general settings
// naming them, each says so and opens nothing; with them, each opens it.
TEST_F(MainFormTest, UpdateAndSupportWithoutConfiguredAddressesOpenNothing)
{
    TMainForm& f = Form();
    ASSERT_TRUE(SupportMailAddress.isEmpty());
    ASSERT_TRUE(WebAddress.isEmpty());
    auto writeSettings = [](const QString& mail, const QString& web) {
        TUserRegistry reg(QStringLiteral("General Settings"));
        ASSERT_TRUE(reg.OpenApplicationKey(true));
        reg.WriteString(QStringLiteral("SupportMailAddress"), mail);
        reg.WriteString(QStringLiteral("WebAddress"), web);
        ASSERT_TRUE(reg.Flush());
    };
    writeSettings(QString(), QString());
    {
        TScopedOpener opener;
        const size_t boxes = FPrompt.Requests.size();
        f.ActHelpUpdate->trigger();
        f.ActHelpContact->trigger();
        EXPECT_TRUE(opener.Urls.empty());
        ASSERT_EQ(FPrompt.Requests.size(), boxes + 2);
        EXPECT_TRUE(FPrompt.Requests[boxes].Text.startsWith("Check for update: no update web site is configured."))
            << FPrompt.Requests[boxes].Text.toStdString();
        EXPECT_TRUE(FPrompt.Requests[boxes].Text.contains("\"WebAddress\""));
        EXPECT_TRUE(FPrompt.Requests[boxes + 1].Text.startsWith("Contact Support: no support address is configured."))
            << FPrompt.Requests[boxes + 1].Text.toStdString();
        EXPECT_TRUE(FPrompt.Requests[boxes + 1].Text.contains("\"SupportMailAddress\""));
    }
    writeSettings(QStringLiteral("help@example.org"), QStringLiteral("updates.example.org"));
    {
        TScopedOpener opener;
        const size_t boxes = FPrompt.Requests.size();
        f.ActHelpUpdate->trigger();
        f.ActHelpContact->trigger();
        EXPECT_EQ(FPrompt.Requests.size(), boxes);
        ASSERT_EQ(opener.Urls.size(), 2u);
        EXPECT_EQ(opener.Urls[0], QUrl("https://updates.example.org"));
        EXPECT_EQ(opener.Urls[1].scheme(), "mailto");
        EXPECT_EQ(opener.Urls[1].path(), "help@example.org");
    }
    writeSettings(QString(), QString());
}

// ---------------------------------------------------------------- child

TEST_F(MainFormTest, TheStatusBarShowsFileSetsAndRateAsPlainText)
{
    TMainForm& f = Form();
    // a name that would be markup in a rich-text label
    const QString odd = FDir.filePath("a<br>b.tradb");
    ASSERT_TRUE(QFile::copy(Sample, odd));
    ASSERT_TRUE(f.OpenFile(odd));
    TMDIChild* child = f.GetActiveChild();
    EXPECT_EQ(child->StatusPanel(0)->text(), "File: " + odd);
    EXPECT_EQ(child->StatusPanel(1)->text(), "Sets: 8");
    EXPECT_EQ(child->StatusPanel(2)->text(), "10 MHz");
    for (int i = 0; i < 3; ++i) {
        QLabel* l = child->StatusPanel(i);
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text() + "00"));
    }
    // the file goes away: "<none>", the set count and rate stay
    ASSERT_TRUE(QFile::remove(odd));
    child->UpdateItems();
    EXPECT_EQ(child->StatusPanel(0)->text(), "File: <none>");
    EXPECT_EQ(child->StatusPanel(1)->text(), "Sets: 8");
    EXPECT_EQ(child->StatusPanel(2)->text(), "10 MHz");
    // the window list shows the name as it is
    f.WindowMenu()->aboutToShow();
    QStringList items;
    for (QAction* a : f.WindowMenu()->actions())
        items << a->text();
    EXPECT_EQ(items.last(), "&1 " + odd);
}

// A rate of 1 Hz once read "1E-6 MHz": each rate in the unit of its size,
// the panel as wide as its text (at 100 % and 200 % alike).
TEST_F(MainFormTest, TheStatusBarWritesEachRateInItsUnit)
{
    const struct {
        int32_t Rate;
        const char* Text;
    } cases[] = {{1, "1 Hz"}, {44100, "44.1 kHz"}, {2500000, "2.5 MHz"}, {40000000, "40 MHz"}};
    TMainForm& f = Form();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        tradbfix::Spec spec;
        spec.Info = tradbfix::DefaultInfo(40000000, 1);
        spec.Params = {tradbfix::Param{}};
        tradbfix::Set s;
        s.Time = 1000;
        s.TRAI = 1;
        s.SampleRate = c.Rate;
        s.Samples = 512;
        s.Blob = tradbfix::RawBlob(trfix::Burst(512, 1));
        spec.Sets.push_back(s);
        const QString name = FDir.filePath(QStringLiteral("rate%1.tradb").arg(c.Rate));
        ASSERT_TRUE(tradbfix::MakeTradb(name, spec));
        ASSERT_TRUE(f.OpenFile(name));
        QLabel* l = f.GetActiveChild()->StatusPanel(2);
        EXPECT_EQ(l->text(), QString::fromLatin1(c.Text));
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()));
        if (c.Rate == 1)
            f.grab().save(OutPath(QStringLiteral("wavelet_status_rate_1hz.png")));
    }
}

TEST(MDIChild, APageWithoutFileShowsNoneAndNoCounts)
{
    TMDIChild child(nullptr, nullptr, "<none>");
    EXPECT_EQ(child.ActivePage(), nullptr);
    child.UpdateItems();
    EXPECT_EQ(child.StatusPanel(0)->text(), "File: <none>");
    EXPECT_EQ(child.StatusPanel(1)->text(), "");
    child.AddPage();
    child.UpdateItems();
    EXPECT_EQ(child.StatusPanel(0)->text(), "File: <none>");
    EXPECT_EQ(child.StatusPanel(2)->text(), "");
    EXPECT_EQ(child.TabForm()->NameOfPage(child.ActivePage()), "Page 1");
}

// A file without sets: the status bar says so and shows no sample rate
// (the header's placeholder is none of the file's).
TEST(MDIChild, AFileWithoutSetsSaysSoAndShowsNoRate)
{
    trfix::TempFiles files;
    trfix::Zelk4Spec none;
    none.SampleRate = 40000000;
    const QString name = files.Write(QStringLiteral("none.tra"), trfix::MakeZelk4(none).Bytes);
    TMDIChild child(nullptr, nullptr, name);
    child.AddPage();
    child.UpdateItems();
    EXPECT_EQ(child.StatusPanel(0)->text(), "File: " + name);
    EXPECT_EQ(child.StatusPanel(1)->text(), "No sets in the file");
    EXPECT_EQ(child.StatusPanel(2)->text(), "");
}

TEST(MDIChild, PagesAreAddedDuplicatedAndRemovedButNeverTheLast)
{
    TScriptedPrompt prompt(mrYes);
    TMDIChild child(nullptr, nullptr, Sample);
    TWvltChildPage* first = child.AddPage();
    EXPECT_FALSE(child.CanPageDelete());
    EXPECT_TRUE(child.RemovePage());   // not offered, still true
    EXPECT_TRUE(prompt.Requests.empty());
    EXPECT_EQ(child.PageCount(), 1);

    first->CreateVisual2DTime(true);
    TWvltChildPage* copy = child.DuplicatePage();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(child.PageCount(), 2);
    EXPECT_EQ(child.ActivePage(), copy);
    EXPECT_TRUE(copy->Visual2DTime());
    EXPECT_EQ(child.TabForm()->NameOfPage(copy), "Page 2");

    prompt.Answers = {mrNo};
    EXPECT_TRUE(child.RemovePage());
    EXPECT_EQ(child.PageCount(), 2);
    EXPECT_TRUE(child.RemovePage());
    EXPECT_EQ(child.PageCount(), 1);
    ASSERT_EQ(prompt.Requests.size(), 2u);
    EXPECT_EQ(prompt.Requests[0].Text, "Are you sure you want to delete current page?");
    EXPECT_EQ(prompt.Requests[0].Buttons, uint32_t(mbYes | mbNo));
}

TEST(MDIChild, ADuplicatedPageShowsItsOptionsAtOnce)
{
    TScriptedPrompt prompt(mrYes);
    TMDIChild child(nullptr, nullptr, Sample);
    TWvltChildPage* first = child.AddPage();
    ASSERT_TRUE(RunSmall(first));
    TWvDisplayOptions o = first->CntnWavelet()->DisplayOptions();
    o.MaxColScale = 0.75;
    first->CntnWavelet()->UpdateWavelet(o);
    TDispersionCurves curves;
    curves.Setup().Name = "Steel";
    curves.GroupModesA().AddList()->AddXY(100000, 2000);
    child.fmTransformOptions()->SetupDispersionCurves(&curves, o);
    ASSERT_TRUE(child.fmTransformOptions()->LbDispInfo()->text().contains("Steel"));

    TWvltChildPage* copy = child.DuplicatePage();
    ASSERT_NE(copy, nullptr);
    // before any tab switch: the panel shows the copy as it is
    TfmWaveletOptions* panel = child.fmTransformOptions();
    EXPECT_EQ(panel->Container(), copy->CntnWavelet());
    EXPECT_TRUE(panel->PnColorMax()->isEnabled());
    EXPECT_TRUE(panel->PnColorMin()->isEnabled());
    EXPECT_FLOAT_EQ(panel->PnColorMax()->Value(), 75.0f);
    EXPECT_TRUE(panel->LbDispInfo()->text().contains("Steel")) << panel->LbDispInfo()->text().toStdString();
}

TEST(MDIChild, ImportProposesTenMillimetresAndTheContourStartOrReportsTheFile)
{
    QTemporaryDir dir;
    TDispersionCurves curves;
    curves.Setup().Name = "Steel";
    curves.Setup().CL = 5960;
    curves.Setup().CT = 3235;
    curves.Setup().Thickness = 0.0025;
    curves.GroupModesA().AddList()->AddXY(100000, 2000);
    const QString tdc = dir.filePath("steel.tdc");
    {
        TFile f(tdc);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(curves.Save(f));
    }
    TMDIChild child(nullptr, nullptr, Sample);
    TWvltChildPage* page = child.AddPage();
    ASSERT_TRUE(RunSmall(page));
    const double start = page->CntnWavelet()->OffsetUS();
    ASSERT_NE(start, 0.0);

    float proposedDist = -1, proposedTime = -1;
    {
        TScopedDialogRunner runner([&](TScaledDialogForm& d) {
            auto& dlg = dynamic_cast<TfmImportDispersion&>(d);
            proposedDist = dlg.Distance();
            proposedTime = dlg.Time();
            return int(mrOk);
        });
        child.Import_DispersionCurves(tdc);
    }
    EXPECT_FLOAT_EQ(proposedDist, 10.0f);
    EXPECT_FLOAT_EQ(proposedTime, float(start));
    EXPECT_TRUE(page->CntnWavelet()->DispCurves().Valid());

    // an unreadable file: the message, and the curves shown stay
    TScriptedPrompt prompt;
    const QString bad = dir.filePath("bad.tdc");
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("not a curve file");
    b.close();
    child.Import_DispersionCurves(bad);
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "Error reading " + bad +
                                           ".\nIt is no dispersion curve file: it holds 16 bytes, less than the "
                                           "1024 of the header.");
    EXPECT_TRUE(page->CntnWavelet()->DispCurves().Valid());
    EXPECT_EQ(page->CntnWavelet()->DispCurves().Setup().Name, "Steel");
    // every refusal names the file and says why; the curves shown stay
    QFile big(dir.filePath("foreign.tdc"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(2048, 'x'));
    big.close();
    // a file whose thickness or a point is no finite number: no plate to draw
    const auto spoiled = [&](const QString& Name, const QByteArray& Old, double Value) {
        QFile good(tdc);
        EXPECT_TRUE(good.open(QIODevice::ReadOnly));
        QByteArray bytes = good.readAll();
        QByteArray now(8, '\0');
        std::memcpy(now.data(), &Value, 8);
        const qsizetype at = Old.isEmpty() ? 312 : bytes.indexOf(Old);
        EXPECT_GT(at, 0);
        bytes.replace(at, 8, now);
        QFile f(dir.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const double frequency = 100000;
    const QByteArray pointBytes(reinterpret_cast<const char*>(&frequency), 8);
    const QString pipe = dir.filePath("pipe.tdc");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString file;
        QString why;
    } refusals[] = {
        {dir.filePath("missing.tdc"), "No such file or directory"},
        {big.fileName(), "It is no dispersion curve file: it does not begin with the identifier"},
        {dir.path(), ""},
        {spoiled("thickness.tdc", {}, std::nan("")), "\nIts thickness (NAN m) is not a finite number."},
        {spoiled("point.tdc", pointBytes, HUGE_VAL),
         "\nPoint 1 of its group velocity A0 curve (INF Hz, 2000 m/s) is not a finite number."},
        {pipe, "It is a named pipe, not a regular file."},
    };
    // a refused file never comes as far as the import dialog
    TScopedDialogRunner noDialog([](TScaledDialogForm&) {
        ADD_FAILURE() << "the import dialog came for a refused file";
        return int(mrCancel);
    });
    for (const auto& r : refusals) {
        prompt.Requests.clear();
        child.Import_DispersionCurves(r.file);
        ASSERT_EQ(prompt.Requests.size(), 1u) << r.file.toStdString();
        EXPECT_TRUE(prompt.Requests[0].Text.startsWith("Error reading " + r.file + ".\n")) << prompt.Requests[0].Text.toStdString();
        EXPECT_GT(prompt.Requests[0].Text.size(), ("Error reading " + r.file + ".\n").size()) << "a reason";
        EXPECT_TRUE(prompt.Requests[0].Text.contains(r.why)) << prompt.Requests[0].Text.toStdString();
    }
    EXPECT_EQ(page->CntnWavelet()->DispCurves().Setup().Name, "Steel");
}

TEST(MDIChild, PrintAllKeepsToTheWindowsPagesWithSheetsBetween)
{
    TMDIChild child(nullptr, nullptr, "<none>");
    child.AddPage()->HugeComment().SetCaption("FIRST-PAGE");
    child.AddPage()->HugeComment().SetCaption("SECOND-PAGE");
    for (int i = 1; i <= 2; ++i) {
        child.GetPage(i)->HugeComment().SetCaptionVisible(true);
        child.GetPage(i)->UpdateComments();
    }
    child.resize(800, 600);
    child.show();
    QCoreApplication::processEvents();

    struct Case {
        int from, to;
        int current;
        QStringList printed;
        int sheets, lastPage, current2;
    } cases[] = {
        {2, 3, 3, {"SECOND-PAGE"}, 0, 2, 2},
        {1, 2, 1, {"FIRST-PAGE", "SECOND-PAGE"}, 1, 2, 1},
        {1, 1, 1, {"FIRST-PAGE"}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        TRecordingPaintDevice dev(800, 600, 96);
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(&dev));
        TTargetInfo target(tdBitmap, &canvas, 96);
        target.SetOutRect(QRect(0, 0, 800, 600));
        target.SetMinPrintPage(c.from);
        target.SetMaxPrintPage(c.to);
        int sheets = 0;
        target.OnNewPage = [&] {
            ++sheets;
            return true;
        };
        TPrintPageRecord pages;
        pages.CurrentPage = c.current;
        pages.MaxPage = 7;
        child.PrintAll(&pages, &target);
        canvas.End();
        QStringList printed;
        for (const TRecordedPrimitive& p : dev.Primitives())
            if (p.kind == TRecordedPrimitive::Text && p.text.endsWith("-PAGE"))
                printed << p.text;
        EXPECT_EQ(printed.join(',').toStdString(), c.printed.join(',').toStdString()) << c.from << ".." << c.to;
        EXPECT_EQ(sheets, c.sheets) << c.from << ".." << c.to;
        EXPECT_EQ(target.MaxPrintPage(), c.lastPage);
        EXPECT_EQ(pages.MaxPage, 2);
        EXPECT_EQ(pages.CurrentPage, c.current2);
    }
}

// Ctrl+F4 closes the active file window, from wherever the focus is in it,
// and nothing else; the window commands stay as they are (no menu item).
TEST_F(MainFormTest, CtrlF4ClosesTheActiveFileWindow)
{
    TMainForm& f = Form();
    ASSERT_TRUE(f.OpenFile(FA));
    ASSERT_TRUE(f.OpenFile(FB));
    ASSERT_EQ(f.ChildCount(), 2);
    QApplication::setActiveWindow(&f);
    const auto press = [&](int Key, Qt::KeyboardModifiers Mods) {
        qt_handleKeyEvent(f.windowHandle(), QEvent::KeyPress, Key, Mods);
        qt_handleKeyEvent(f.windowHandle(), QEvent::KeyRelease, Key, Mods);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    press(Qt::Key_F4, Qt::NoModifier);
    press(Qt::Key_F4, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(f.ChildCount(), 2);

    f.GetActivePage()->setFocus();
    press(Qt::Key_F4, Qt::ControlModifier);
    ASSERT_EQ(f.ChildCount(), 1);
    EXPECT_EQ(QFileInfo(f.GetActiveChild()->FileName()).fileName(), "a.tradb");
    press(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(f.ChildCount(), 0);
    press(Qt::Key_F4, Qt::ControlModifier);  // no window: nothing to close
    EXPECT_TRUE(f.isVisible());

    QStringList window;
    for (QAction* a : f.WindowMenu()->actions())
        window << a->text();
    EXPECT_EQ(window, QStringList({"&Cascade", "Tile &Horizontally", "Tile &Vertically", "&Arrange icons",
                                   "&Minimize All"}));
}

// Pages › Layout... lays out the active page: without a file window there
// is none, and the item (and the tool bar button bound to it) is disabled
// until a window opens, and again after the last one closed.
TEST_F(MainFormTest, PageLayoutOnlyWithAPage)
{
    TMainForm& f = Form();
    f.UpdateActions();
    EXPECT_FALSE(f.ActPagesLayout->isEnabled());
    ASSERT_TRUE(f.OpenFile(FA));
    EXPECT_TRUE(f.ActPagesLayout->isEnabled());
    f.GetActiveChild()->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.ChildCount(), 0);
    EXPECT_FALSE(f.ActPagesLayout->isEnabled());
}

// The automatic transformation: once its run has ended, before its result
// page shows, the options panel is as the user had it, and it stays so; the
// turned 3-D view keeps its orientation, also through the refresh the
// panel's colours bring 500 ms later.
TEST_F(MainFormTest, TheWizardLeavesThePanelAndTheTurnedViewAsTheyWere)
{
    TMainForm& f = Form();
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        ASSERT_TRUE(f.OpenFile(shown ? FA : FB));  // images of their own
        TMDIChild* child = f.GetActiveChild();
        TWvltChildPage* p = f.GetActivePage();
        ASSERT_TRUE(RunSmall(p));
        p->CreateVisual3D(true);
        child->SetOptionsVisible(shown);
        ASSERT_EQ(child->OptionsVisible(), shown);
        TWave3DView turned = p->CntnWave3D()->View();
        turned.Rotation = TMat4::Rotation({0, 0, 1}, 70) * turned.Rotation;
        p->CntnWave3D()->SetView(turned);
        bool shownAtResult = !shown;
        TWizardSteps steps([&](TfmAutoTrafoWizard& w, int step) {
            if (step == 3)
                return;
            if (step == 4) {
                steps.Stop();
                shownAtResult = child->OptionsVisible();
            }
            w.BtnNext()->click();
        });
        steps.Start();
        f.RunAutoTransform();
        EXPECT_EQ(steps.LastStep(), 4);
        EXPECT_EQ(shownAtResult, shown);
        EXPECT_EQ(child->OptionsVisible(), shown);
        // the refresh that the panel's colours put off: its timer runs (or
        // has run) after the events the run left, and it refreshes once
        QCoreApplication::processEvents();
        const int refreshes = p->ViewRefreshCount();
        const bool putOff = p->DelayTimer()->isActive();
        QElapsedTimer t;
        t.start();
        while (p->DelayTimer()->isActive() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        EXPECT_FALSE(p->DelayTimer()->isActive());
        if (putOff) {
            EXPECT_EQ(p->ViewRefreshCount(), refreshes + 1);
        }
        EXPECT_EQ(p->CntnWave3D()->View().Rotation, turned.Rotation);
        EXPECT_TRUE(p->TransformValid());
        child->close();
        QCoreApplication::processEvents();
    }
}
