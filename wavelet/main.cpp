/*
 * Runs the main frame: it opens waveform files as document windows and sends the commands of
 * menus, tool buttons and command line to the active page. One set of actions serves the menus and
 * the buttons of every window, and UpdateActions alone decides which are enabled or checked.
 * Commands look up their target through GetActiveChild and GetActivePage when they run, then call
 * UpdateActions again. While a page computes, its window and the frame refuse to close. Actions
 * must be created before the menus, and both before the recent file list and the first document
 * window.
 */
#include "wavelet/main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "base/exceptions.h"
#include "base/regedit.h"
#include "base/delaydll.h"
#include "base/ui/filedef_ui.h"
#include "base/ui/fminfo.h"
#include "base/ui/fmtabfrm.h"
#include "base/ui/helpintf.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "base/ui/resimages.h"
#include "base/ui/shell95.h"
#include "base/ui/vvinfo.h"
#include "diagram/fmpagtab.h"
#include "diagram/fmprevw.h"
#include "storage/trgenopn.h"
#include "wavelet/childwin.h"
#include "wavelet/fmnumcol.h"
#include "wavelet/fmwvopt.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/sendmail.h"
#include "wavelet/wzautotra.h"

namespace {

// A page with this as its file name counts as having no file, which keeps both transform commands
// disabled.
constexpr const char* NoFile = "<none>";
constexpr const char* ManualFile = "wvlt107.pdf";

// Override cursors form a stack, so each one set must be taken back once; the destructor does so
// on an exception too.
struct TWaitCursor {
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Runs a command of the menus; an error of the command is shown, never
// thrown through the event loop.
template <class F>
void Guarded(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        // Only Exception and classes derived from it are handled here.
        ShowError(e.Message());
    }
}

// An unknown image gives an empty icon rather than an error, so the action simply shows its text.
QIcon ArtIcon(const char* name)
{
    const QImage img = ResourceImageOnly(QString::fromLatin1(name));
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : TVMDIForm(parent)
{
    SetHelpFile(ProgramHelpFolder(QStringLiteral("wavelet")));
    setWindowTitle(GetProductVersionText(QString()));
    DiagramDefaults.BkgndColor = bcWhite;
    // The smallest frame still shows a page of four diagrams with their
    // titles whole beside the display options at their own width (and fits
    // the smallest screen the program supports, 1024 x 768).
    setMinimumSize(1000, 720);
    // without a stored place the frame opens large enough for a page of
    // five diagrams and the display options
    QSize size(1100, 820);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        size = size.boundedTo(s->availableGeometry().size() * 9 / 10);
    // The minimum wins over the screen limit. With 1024 x 768 available, nine tenths are 922 x
    // 691, and the minimum lifts that again to 1000 x 720.
    resize(size.expandedTo(minimumSize()));
    CreateActions();
    CreateMenus();
    // Document windows receive the address of FActions, so it is filled before the first of them
    // can be created and has to outlive them all.
    FActions.ActHelpWT = ActHelpWT;
    FActions.ActViewWTComment = ActViewWTComment;
    FActions.ActView2DTimeCmnt = ActView2DTimeCmnt;
    FActions.ActView2DFreqCmnt = ActView2DFreqCmnt;
    FActions.ActView3DComment = ActView3DComment;
    FActions.ActEditSetup = ActEditSetup;
    FActions.ActEditOptions = ActEditOptions;

    // Needs the File menu and its Exit action, so it comes after CreateMenus. UpdateActions copes
    // with the list being absent.
    FMRUList = new TMRUList(this, FFileMenu, ActFileExit, QStringLiteral("TRA"));
    FMRUList->LoadFromRegistry(DefaultMRUMasks());
    FMRUList->SetOnMRUClick([this](const QString& name) { return OpenFile(name); });
    // The first Open dialog starts here; OpenFile then moves the folder along with each opened
    // file.
    FTRAFolder = FMRUList->InitialDir();

    TCommandLine& cl = CommandLine();
    cl.AddWindowCommand(wcHelp, QStringLiteral("help"));
    cl.AddWindowCommand(wcManual, QStringLiteral("manual"));
    cl.AddWindowCommand(wcRunTransform, QStringLiteral("runtransform"));
    // The command line object is shared and keeps this pointer to the form, which is why the
    // destructor clears the hook first.
    cl.OnWindowCmd = [this](int32_t tag) { return WindowCommand(tag); };
    UpdateActions();
}

TMainForm::~TMainForm()
{
    CommandLine().OnWindowCmd = nullptr;
    // the document windows go while the form is whole: nothing they signal
    // on their way may reach a form half taken down
    disconnect(MdiArea(), nullptr, this, nullptr);
    // A copy of the list, since the area's own list changes as windows go. Every link to the form
    // is cut in this loop before the first window is deleted, because deleting one can activate
    // another.
    const QList<QMdiSubWindow*> windows = MdiArea()->subWindowList();
    for (QMdiSubWindow* w : windows) {
        // Without this, events of a dying window would still reach eventFilter of the form.
        w->removeEventFilter(this);
        disconnect(w, nullptr, this, nullptr);
        if (auto* child = qobject_cast<TMDIChild*>(w->widget()))
            child->OnUpdateMenu = nullptr;
    }
    qDeleteAll(windows);
    delete FMRUList;
    // UpdateActions tests this pointer before it uses the list.
    FMRUList = nullptr;
}

// Gives the places to look for a first file, in this order: the getting started folder, the
// current folder and its parent. A settings store that cannot be read counts the same as a missing
// entry.
QStringList TMainForm::DefaultMRUMasks()
{
    QString started;
    try {
        if (const auto reg = TUserRegistry::CreateGeneral(QString(), false))
            started = reg->DefReadString(QStringLiteral("GettingStartedFolder"), QString());
    } catch (const Exception&) {
        started.clear();
    }
    // The parts are joined without a separator, so the suite folder must end with one. cleanPath
    // then resolves the "..", so ".../bin/../GStarted" becomes ".../GStarted".
    if (started.isEmpty())
        started = QDir::cleanPath(SuiteBinFolder() + QStringLiteral("../GStarted"));
    return {started + QStringLiteral("/*.tra"), QStringLiteral("*.tra"), QStringLiteral("../*.tra")};
}

void TMainForm::CreateActions()
{
    // Creates an action owned by the form. The hint serves as tool tip and status line text; an
    // empty hint, image or key leaves that property at Qt's default.
    auto act = [this](const QString& Caption, const QString& Hint, const char* Image = nullptr,
                      const QKeySequence& Key = {}) {
        auto* a = new QAction(Caption, this);
        if (!Hint.isEmpty()) {
            a->setToolTip(Hint);
            a->setStatusTip(Hint);
        }
        if (Image)
            a->setIcon(ArtIcon(Image));
        if (!Key.isEmpty())
            a->setShortcut(Key);
        return a;
    };
    // Connects a command through Guarded, so its error ends in a message. Commands connected
    // directly with connect do not get this handling.
    auto on = [this](QAction* a, std::function<void()> f) {
        connect(a, &QAction::triggered, this, [f = std::move(f)] { Guarded(f); });
    };
    // Wraps a command for the active page. The page is looked up at each trigger, never stored, so
    // the action follows the active window; without a page only the actions are refreshed.
    auto pageDo = [this](std::function<void(TWvltChildPage*)> f) {
        return [this, f = std::move(f)] {
            if (TWvltChildPage* p = GetActivePage())
                f(p);
            UpdateActions();
        };
    };

    ActFileOpen = act(QStringLiteral("&Open..."), QStringLiteral("Open waveform..."), "resbmpstdFileOpen",
                      QKeySequence(Qt::CTRL | Qt::Key_O));
    on(ActFileOpen, [this] {
        // The dialog starts in the last folder with the last file selected; an empty name means it
        // was cancelled.
        const QString name = ChooseFile(7, FTRAFolder, FTRAFileName);
        if (!name.isEmpty())
            OpenFile(name);
        UpdateActions();
    });
    ActFileExcel = act(QStringLiteral("&Export to MS-Excel..."), QStringLiteral("Export to MS-Excel..."), "bmpExcel",
                       QKeySequence(Qt::CTRL | Qt::Key_X));
    on(ActFileExcel, pageDo([](TWvltChildPage* p) { p->Export_to_Excel(); }));
    ActFileText = act(QStringLiteral("Export to &text file..."), QStringLiteral("Export to text file..."), "bmpMailLog");
    on(ActFileText, pageDo([](TWvltChildPage* p) { p->Export_to_Text(); }));
    ActFilePrint = act(QStringLiteral("&Print..."), QStringLiteral("Print..."), "resbmpstdPrint",
                       QKeySequence(Qt::Key_F2));
    on(ActFilePrint, [this] { FilePrint(); });
    ActFilePrintAll = act(QStringLiteral("Print &all pages..."), QStringLiteral("Print all pages..."), "resbmpstdPrint");
    on(ActFilePrintAll, [this] { FilePrintAll(); });
    ActFileExit = act(QStringLiteral("E&xit"), QStringLiteral("Exit"));
    connect(ActFileExit, &QAction::triggered, this, &QWidget::close);

    ActEditSetup = act(QStringLiteral("Transform &setup..."), QStringLiteral("Transform setup..."), "resbmpstdSetup");
    // from the menus and buttons a confirmed setup runs the transform
    on(ActEditSetup, [this] { EditSetup(true); });
    ActEditOptions = act(QStringLiteral("Display &options on/off"),
                         QStringLiteral("Show / hide the display options dialog on the right hand side"),
                         "resbmpstdOptions");
    // Qt flips the check mark on the click by itself. The UpdateActions call in the handler then
    // sets it from the real visibility, which also corrects it when there is no window.
    ActEditOptions->setCheckable(true);
    on(ActEditOptions, [this] {
        if (TMDIChild* child = GetActiveChild())
            child->SetOptionsVisible(!child->OptionsVisible());
        UpdateActions();
    });
    ActEditTrafo = act(QStringLiteral("&Run transform"), QStringLiteral("Run transform"), "bmpWaveletTrafo",
                       QKeySequence(Qt::CTRL | Qt::Key_T));
    on(ActEditTrafo, [this] { RunTransform(); });
    ActEditAutoTrafo = act(QStringLiteral("&Auto transformation to images"), QStringLiteral("Auto transformation to images"),
                           "bmpWaveletAuto");
    on(ActEditAutoTrafo, [this] { RunAutoTransform(); });
    ActEditDispImport = act(QStringLiteral("&Import dispersion curves..."), QStringLiteral("Import dispersion curves..."),
                            nullptr, QKeySequence(Qt::CTRL | Qt::Key_I));
    on(ActEditDispImport, [this] { ImportDispersionCurves(); });
    ActEditDispClear = act(QStringLiteral("&Clear dispersion curves"), QStringLiteral("Clear dispersion curves"));
    on(ActEditDispClear, [this] {
        TMDIChild* child = GetActiveChild();
        if (TWvltChildPage* p = GetActivePage()) {
            // child needs no test of its own: GetActivePage finds its page through the same active
            // child, so a page implies a child.
            p->CntnWavelet()->ClearDispersionCurves();
            child->fmTransformOptions()->UpdateItems(p->CntnWavelet());
        }
        UpdateActions();
    });

    ActView2DTime = act(QStringLiteral("2D &Time projection..."), QStringLiteral("2D Time projection..."), "bmpView2DTime");
    on(ActView2DTime, pageDo([](TWvltChildPage* p) { p->CreateVisual2DTime(true); }));
    ActView2DFreq = act(QStringLiteral("2D &Frequency projection..."), QStringLiteral("2D Frequency projection..."),
                        "bmpView2DFreq");
    on(ActView2DFreq, pageDo([](TWvltChildPage* p) { p->CreateVisual2DFreq(true); }));
    ActView3D = act(QStringLiteral("&3D Representation..."), QStringLiteral("3D Representation..."), "bmpView3D");
    on(ActView3D, pageDo([](TWvltChildPage* p) { p->CreateVisual3D(true); }));
    // As with the options switch, the check marks are set from the page's state by UpdateActions
    // and not left to the click.
    for (QAction* a : {ActView2DTime, ActView2DFreq, ActView3D})
        a->setCheckable(true);
    ActViewWTComment = act(QStringLiteral("&Diagram comment..."), QStringLiteral("Diagram comment..."), "resbmpstdComment");
    on(ActViewWTComment, pageDo([](TWvltChildPage* p) { p->EditWTComment(); }));
    ActView2DTimeCmnt = act(QStringLiteral("Diagram Comment..."), QStringLiteral("Diagram Comment..."), "resbmpstdComment");
    on(ActView2DTimeCmnt, pageDo([](TWvltChildPage* p) { p->Edit2DTimeCmnt(); }));
    ActView2DFreqCmnt = act(QStringLiteral("Diagram Comment..."), QStringLiteral("Diagram Comment..."), "resbmpstdComment");
    on(ActView2DFreqCmnt, pageDo([](TWvltChildPage* p) { p->Edit2DFreqCmnt(); }));
    ActView3DComment = act(QStringLiteral("Diagram Comment (3D)..."), QStringLiteral("Diagram Comment (3D)..."),
                            "resbmpstdComment");
    on(ActView3DComment, pageDo([](TWvltChildPage* p) { p->Edit3DComment(); }));

    ActPagesLayout = act(QStringLiteral("La&yout..."), QStringLiteral("Page layout..."), "resbmpstdPageLayout");
    on(ActPagesLayout, pageDo([](TWvltChildPage* p) { p->EditPageLayout(); }));
    ActPagesLegend = act(QStringLiteral("&Legend..."), QStringLiteral("Legend..."), "resbmpstdComment");
    on(ActPagesLegend, pageDo([](TWvltChildPage* p) {
        p->EditPageComment(QStringLiteral("Page Legends"), QString(), QString());
    }));
    ActPagesTabs = act(QStringLiteral("&Tabs..."), QStringLiteral("Tabs..."), "bmpPagesTabs");
    // Unlike adding a page, editing the tabs needs an active page as well as a window.
    on(ActPagesTabs, [this] {
        if (TMDIChild* child = GetActiveChild(); child && child->ActivePage())
            TfmPageTabs::cExecute(child->TabForm());
        UpdateActions();
    });
    ActPagesNew = act(QStringLiteral("&New page"), QStringLiteral("New page"));
    on(ActPagesNew, [this] {
        if (TMDIChild* child = GetActiveChild())
            child->AddPage();
        UpdateActions();
    });
    ActPagesDuplicate = act(QStringLiteral("Du&plicate page"), QStringLiteral("Duplicate page"));
    on(ActPagesDuplicate, [this] {
        if (TMDIChild* child = GetActiveChild())
            child->DuplicatePage();
        UpdateActions();
    });
    ActPagesDelete = act(QStringLiteral("&Delete page..."), QStringLiteral("Delete page..."), "bmpglBtnDelete");
    on(ActPagesDelete, [this] {
        if (TMDIChild* child = GetActiveChild())
            child->RemovePage();
        UpdateActions();
    });

    ActWindowCascade = act(QStringLiteral("&Cascade"), QStringLiteral("Cascade"));
    connect(ActWindowCascade, &QAction::triggered, this, [this] { Cascade(); });
    ActWindowTileHorz = act(QStringLiteral("Tile &Horizontally"), QStringLiteral("Tile horizontally"));
    // An invisible action takes no room in the Window menu, although CreateMenus adds it there.
    ActWindowTileHorz->setVisible(false);
    connect(ActWindowTileHorz, &QAction::triggered, this, [this] { Tile(true); });
    ActWindowTileVert = act(QStringLiteral("Tile &Vertically"), QStringLiteral("Tile vertically"));
    connect(ActWindowTileVert, &QAction::triggered, this, [this] { Tile(false); });
    ActWindowArrange = act(QStringLiteral("&Arrange icons"), QStringLiteral("Arrange all"));
    connect(ActWindowArrange, &QAction::triggered, this, [this] { ArrangeIcons(); });
    ActWindowMinimize = act(QStringLiteral("&Minimize All"), QStringLiteral("Minimize all"));
    connect(ActWindowMinimize, &QAction::triggered, this, [this] { MinimizeAll(); });

    ActHelpOverview = act(QStringLiteral("&Overview"), QStringLiteral("Help Overview"), "resbmpstdHelpBook",
                          QKeySequence(Qt::Key_F1));
    connect(ActHelpOverview, &QAction::triggered, this, [] { ShowHelpKeyword(QStringLiteral("MainOverview")); });
    ActHelpWT = act(QStringLiteral("&Help on this diagram..."), QString(), "resbmpstdHelp");
    connect(ActHelpWT, &QAction::triggered, this, [] { ShowHelpKeyword(QStringLiteral("Diag2D")); });
    ActHelpUpdate = act(QStringLiteral("Check for &update..."), QStringLiteral("Check for update..."), "bmp_Explorer");
    connect(ActHelpUpdate, &QAction::triggered, this, [this] {
        // Without a web site of updates there is nothing to open.
        const QString site = ConfiguredWebAddress();
        if (site.isEmpty()) {
            ShowInfo(NotConfiguredText(QStringLiteral("Check for update"), QStringLiteral("update web site"),
                                       WebAddressSetting));
            return;
        }
        const QString url = site.contains(QLatin1String("://")) ? site : QStringLiteral("https://") + site;
        if (!ShellOpenDocument(this, url))
            ShowError(QStringLiteral("Cannot check for updates: the desktop could not open the web page\n%1\n"
                                     "(no web browser is set up to open web addresses).")
                          .arg(url));
    });
    ActHelpContact = act(QStringLiteral("Contact &Support..."), QStringLiteral("Contact Support..."), "bmp_Mail");
    connect(ActHelpContact, &QAction::triggered, this, [this] {
        const QString address = ConfiguredSupportMailAddress();
        // Tells the user which setting is missing and stops, instead of starting a mail without a
        // recipient.
        if (address.isEmpty()) {
            ShowInfo(NotConfiguredText(QStringLiteral("Contact Support"), QStringLiteral("support address"),
                                       SupportMailSetting));
            return;
        }
        SendSupportMail(this, address, QString());
    });
    ActHelpAbout = act(QStringLiteral("&About..."), QStringLiteral("About..."), "resbmpstdInfo");
    connect(ActHelpAbout, &QAction::triggered, this, [] { ShowAboutBox(false); });

    // Ctrl+F4 closes the active file window, as in other programs with
    // document windows (a window whose page computes stays).
    ActWindowClose = act(QString(), QString(), nullptr, QKeySequence(Qt::CTRL | Qt::Key_F4));
    // This action is in no menu, so it has to be added to the frame itself for its shortcut to
    // work.
    addAction(ActWindowClose);
    // Closes the window around the child, not the child, so the close event passes through
    // eventFilter and can be refused there.
    connect(ActWindowClose, &QAction::triggered, this, [this] {
        if (TMDIChild* child = GetActiveChild())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget()))
                sub->close();
    });

    // A text field takes its own cut (and the other edit keys) before the
    // window's shortcuts: Qt asks the focus widget first.
    for (QAction* a : AllActions())
        a->setShortcutContext(Qt::WindowShortcut);
    // Set on its own because AllActions does not contain this action.
    ActWindowClose->setShortcutContext(Qt::WindowShortcut);
}

// Lists the actions that appear in menus or on buttons. A new action has to be added here too if
// it is to get the shortcut context set at the end of CreateActions.
std::vector<QAction*> TMainForm::AllActions() const
{
    return {ActFileOpen,       ActFileExcel,      ActFileText,       ActFilePrint,     ActFilePrintAll,
            ActFileExit,       ActEditSetup,      ActEditOptions,    ActEditTrafo,     ActEditAutoTrafo,
            ActEditDispImport, ActEditDispClear,  ActView2DTime,     ActView2DFreq,    ActView3D,
            ActViewWTComment,  ActView2DTimeCmnt, ActView2DFreqCmnt, ActView3DComment, ActPagesLayout,
            ActPagesLegend,    ActPagesTabs,      ActPagesNew,       ActPagesDuplicate, ActPagesDelete,
            ActWindowCascade,  ActWindowTileHorz, ActWindowTileVert, ActWindowArrange, ActWindowMinimize,
            ActHelpOverview,   ActHelpWT,         ActHelpUpdate,     ActHelpContact,   ActHelpAbout};
}

void TMainForm::CreateMenus()
{
    FFileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    FFileMenu->addAction(ActFileOpen);
    FFileMenu->addSeparator();
    FFileMenu->addAction(ActFileExcel);
    FFileMenu->addAction(ActFileText);
    FFileMenu->addSeparator();
    FFileMenu->addAction(ActFilePrint);
    FFileMenu->addAction(ActFilePrintAll);
    FFileMenu->addSeparator();
    FFileMenu->addAction(ActFileExit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(ActEditSetup);
    edit->addAction(ActEditOptions);
    edit->addSeparator();
    edit->addAction(ActEditTrafo);
    edit->addAction(ActEditAutoTrafo);
    edit->addSeparator();
    edit->addAction(ActEditDispImport);
    edit->addAction(ActEditDispClear);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(ActView2DTime);
    view->addAction(ActView2DFreq);
    view->addAction(ActView3D);

    QMenu* pages = menuBar()->addMenu(QStringLiteral("&Pages"));
    pages->menuAction()->setStatusTip(QStringLiteral("Pages"));
    // One popup with the same page commands serves the tabs of all document windows; CreateChild
    // hands it to each.
    FTabPopup = new QMenu(this);
    for (QMenu* m : {pages, FTabPopup}) {
        m->addAction(ActPagesLayout);
        m->addAction(ActPagesLegend);
        m->addAction(ActPagesTabs);
        m->addSeparator();
        m->addAction(ActPagesNew);
        m->addAction(ActPagesDuplicate);
        m->addAction(ActPagesDelete);
    }
    // Refreshed on opening, so the entries match the page that is active at that moment.
    connect(FTabPopup, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    FWindowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    FWindowMenu->menuAction()->setStatusTip(QStringLiteral("Window"));
    FWindowMenu->addAction(ActWindowCascade);
    FWindowMenu->addAction(ActWindowTileHorz);
    FWindowMenu->addAction(ActWindowTileVert);
    FWindowMenu->addAction(ActWindowArrange);
    FWindowMenu->addAction(ActWindowMinimize);
    // The list of windows is not kept up to date in between; it is built anew whenever the menu
    // opens.
    connect(FWindowMenu, &QMenu::aboutToShow, this, [this] { FillWindowMenu(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(ActHelpOverview);
    help->addSeparator();
    help->addAction(ActHelpUpdate);
    help->addAction(ActHelpContact);
    help->addSeparator();
    help->addAction(ActHelpAbout);
}

void TMainForm::FillWindowMenu()
{
    // Deleting an action also takes it out of the menu. The separator is among the items, so an
    // area without windows shows none.
    for (QAction* a : FWindowListItems)
        delete a;
    FWindowListItems.clear();
    const QList<QMdiSubWindow*> list = MdiArea()->subWindowList();
    if (list.isEmpty())
        return;
    FWindowListItems.push_back(FWindowMenu->addSeparator());
    QMdiSubWindow* current = MdiArea()->currentSubWindow();
    for (int i = 0; i < list.size(); ++i) {
        QMdiSubWindow* w = list[i];
        QString title = w->windowTitle();
        // A single "&" would be taken as the mark of an access key, so a file named "A&B" needs
        // "A&&B" to show whole.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The title is filled in last, so a percent sign in it is not taken for a place holder.
        // The access key is the first digit of the number: window 3 gets 3, window 10 gets 1
        // again.
        QAction* a = FWindowMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(title));
        a->setCheckable(true);
        a->setChecked(w == current);
        // The item stays until the next filling while its window may be closed before that; the
        // guarded pointer is then null and the click does nothing.
        QPointer<QMdiSubWindow> target(w);
        connect(a, &QAction::triggered, this, [this, target] {
            if (target) {
                // A minimised window is restored first, since activating it alone would leave it
                // minimised.
                if (target->isMinimized())
                    target->showNormal();
                MdiArea()->setActiveSubWindow(target);
            }
        });
        FWindowListItems.push_back(a);
    }
}

// Asks for one file and returns its path, or an empty string when cancelled. FFileChooser, when
// set, answers in place of the dialog and must keep to the same rule.
QString TMainForm::ChooseFile(int Kind, const QString& Folder, const QString& FileName)
{
    if (FFileChooser)
        return FFileChooser(Kind, Folder, FileName);
    QFileDialog dlg(this);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    SetFileDialogKind(Kind, dlg);
    if (!Folder.isEmpty())
        dlg.setDirectory(Folder);
    if (!FileName.isEmpty())
        dlg.selectFile(FileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

// A file that CheckTRFile refuses changes nothing: no list entry, no window, no new folder. An
// accepted one is entered in the recent list and saved before its window is built, and becomes the
// start of the next Open dialog.
bool TMainForm::OpenFile(const QString& FileName)
{
    if (!CheckTRFile(FileName))
        return false;
    FMRUList->SetMRUFile(FileName);
    FMRUList->SaveToRegistry();
    CreateChild(FileName);
    FTRAFolder = QFileInfo(FileName).absolutePath();
    FTRAFileName = FileName;
    UpdateActions();
    return true;
}

bool TMainForm::CreateChild(const QString& FileName)
{
    // The window is built hidden and shown at the end, so no drawing lock:
    // Qt would keep a page that locks its own drawing inside a locked
    // parent locked for good.
    TWaitCursor wait;
    auto* child = new TMDIChild(nullptr, &FActions, FileName);
    // The child was created without a parent; the subwindow made here takes it over and deletes it
    // with itself.
    QMdiSubWindow* sub = MdiArea()->addSubWindow(child);
    // Closing deletes the window instead of hiding it, so pointers to it kept elsewhere must be
    // guarded.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setMinimumSize(300, 300);
    sub->setWindowIcon(MainIcon());
    // Lets eventFilter see the close request while pages compute.
    sub->installEventFilter(this);
    // Ctrl+F4 is the frame's (it closes the active window). Where the
    // platform gives the Close item of every window's own menu that key
    // too, it would be ambiguous, and Qt gives an ambiguous key to none.
    if (QMenu* menu = sub->systemMenu())
        for (QAction* a : menu->actions()) {
            // Only the key the frame uses is removed; other shortcuts of the item stay.
            QList<QKeySequence> keys = a->shortcuts();
            if (keys.removeAll(ActWindowClose->shortcut()) > 0)
                a->setShortcuts(keys);
        }
    // The signal comes while the window is being destroyed, and UpdateActions walks the list of
    // windows. The zero timer puts the update off until control is back in the event loop; with
    // the form as context it lapses if the form goes first.
    connect(sub, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { UpdateActions(); }); });
    child->OnUpdateMenu = [this] { UpdateActions(); };
    const TMDIChild::TToolButtons& b = child->Buttons();
    // A button with a default action takes its text, icon, enabled and checked state from it.
    // UpdateActions therefore steers the buttons of all windows at once, always by the state of
    // the active one.
    b.BtnLayout->setDefaultAction(ActPagesLayout);
    b.BtnFileOpen->setDefaultAction(ActFileOpen);
    b.BtnFilePrint->setDefaultAction(ActFilePrint);
    b.BtnFileExcel->setDefaultAction(ActFileExcel);
    b.BtnFileText->setDefaultAction(ActFileText);
    b.BtnEditSetup->setDefaultAction(ActEditSetup);
    b.BtnEditOptions->setDefaultAction(ActEditOptions);
    b.BtnEditTrafo->setDefaultAction(ActEditTrafo);
    b.BtnEditAutoTrafo->setDefaultAction(ActEditAutoTrafo);
    b.BtnView2DTime->setDefaultAction(ActView2DTime);
    b.BtnView2DFreq->setDefaultAction(ActView2DFreq);
    b.BtnView3D->setDefaultAction(ActView3D);
    b.BtnHelpOverview->setDefaultAction(ActHelpOverview);
    b.BtnHelpAbout->setDefaultAction(ActHelpAbout);
    child->SetTabPopup(FTabPopup);
    // The first page is added only after the buttons, the popup and the update callback are in
    // place.
    child->AddPage();
    sub->showMaximized();
    MdiArea()->setActiveSubWindow(sub);
    return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e)
{
    // a document window stays while one of its pages computes
    if (e->type() == QEvent::Close) {
        // Pages are numbered from 1, and GetPage is tested for null before it is asked. Closing
        // other windows is not affected by a page computing in this one.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(watched))
            if (auto* child = qobject_cast<TMDIChild*>(sub->widget()))
                for (int i = 1; i <= child->PageCount(); ++i)
                    if (TWvltChildPage* p = child->GetPage(i); p && p->Running()) {
                        // Both steps are needed: ignore makes close() report that the window
                        // stays, and returning true keeps the event from the window, whose own
                        // handler could accept it and so have the window deleted.
                        e->ignore();
                        return true;
                    }
    }
    return TVMDIForm::eventFilter(watched, e);
}

// Looks at the pages of all windows, while UpdateActions asks only the active page; a transform in
// a background window must also hold the program open.
bool TMainForm::AnyPageRunning() const
{
    for (QMdiSubWindow* w : MdiArea()->subWindowList())
        if (auto* child = qobject_cast<TMDIChild*>(w->widget()))
            for (int i = 1; i <= child->PageCount(); ++i)
                if (TWvltChildPage* p = child->GetPage(i); p && p->Running())
                    return true;
    return false;
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    // the program ends only between transforms: a running one would lose
    // the window it reports to
    if (AnyPageRunning()) {
        e->ignore();
        return;
    }
    // A named object on purpose: it has to live until the base class has finished closing, and
    // would end at once as a temporary.
    TAskedSettingsSave asked;   // the program's exit: a failed save is told
    TVMDIForm::closeEvent(e);
}

// Returns the document the commands act on, or null when there is none or the window holds
// something else.
TMDIChild* TMainForm::GetActiveChild() const
{
    QMdiSubWindow* w = MdiArea()->currentSubWindow();
    if (!w) {
        // Qt may report no current window although some are open. The history lists windows in the
        // order of activation, so the last one is the most recently used.
        const QList<QMdiSubWindow*> list = MdiArea()->subWindowList(QMdiArea::ActivationHistoryOrder);
        if (!list.isEmpty())
            w = list.last();
    }
    return w ? qobject_cast<TMDIChild*>(w->widget()) : nullptr;
}

// Null also when the window exists but has no active page, so a caller that needs both has to test
// both.
TWvltChildPage* TMainForm::GetActivePage() const
{
    TMDIChild* child = GetActiveChild();
    return child ? child->ActivePage() : nullptr;
}

int TMainForm::ChildCount() const
{
    return int(MdiArea()->subWindowList().size());
}

void TMainForm::ActiveFormChanged()
{
    UpdateActions();
}

// Sets every action from the state of the active page and may be called at any time, also without
// a window. It only changes enabled and checked states; setChecked emits no triggered signal, so
// no command is started from here.
void TMainForm::UpdateActions()
{
    // About is the last menu action CreateActions makes, so it serves as the sign that the others
    // exist. FWindowMenu is used below as well, so CreateMenus must have run before a call gets
    // past this test.
    if (!ActHelpAbout)
        return;
    TMDIChild* child = GetActiveChild();
    TWvltChildPage* page = child ? child->ActivePage() : nullptr;
    // With no page both running and idle are false: opening a file stays possible, and commands
    // that need an idle page are off.
    const bool running = page && page->Running();
    const bool idle = page && !running;
    const int children = ChildCount();

    ActFileOpen->setEnabled(!running);
    if (!running) {
        // while a transform runs the exports keep the state of the last one
        const bool valid = page && page->TransformValid();
        ActFileExcel->setEnabled(valid);
        ActFileText->setEnabled(valid);
    }
    ActFilePrint->setEnabled(idle);
    ActFilePrintAll->setEnabled(idle);
    // Exit stays enabled during a transform; closeEvent refuses it then.
    ActFileExit->setEnabled(true);
    ActEditSetup->setEnabled(idle);
    ActEditOptions->setEnabled(idle);
    ActEditOptions->setChecked(child && child->OptionsVisible());
    const bool haveFile = idle && !page->FileName().isEmpty() && page->FileName() != QLatin1String(NoFile);
    ActEditTrafo->setEnabled(haveFile);
    ActEditAutoTrafo->setEnabled(haveFile);
    ActEditDispImport->setEnabled(idle && page->TransformValid());
    // idle implies a page, but the page may have no container yet, hence the second test.
    ActEditDispClear->setEnabled(idle && page->CntnWavelet() && page->CntnWavelet()->DispCurves().Valid());
    ActView2DTime->setEnabled(idle);
    ActView2DTime->setChecked(page && page->Visual2DTime());
    ActView2DFreq->setEnabled(idle);
    ActView2DFreq->setChecked(page && page->Visual2DFreq());
    ActView3D->setEnabled(idle);
    ActView3D->setChecked(page && page->Visual3D());
    // These four ask the page itself, which knows whether the diagram concerned can take a
    // comment.
    ActViewWTComment->setEnabled(page && page->CanEditWTComment());
    ActView2DTimeCmnt->setEnabled(page && page->CanEdit2DTimeCmnt());
    ActView2DFreqCmnt->setEnabled(page && page->CanEdit2DFreqCmnt());
    ActView3DComment->setEnabled(page && page->CanEdit3DComment());
    ActPagesLayout->setEnabled(page != nullptr);  // it lays out the active page
    ActPagesLegend->setEnabled(idle);
    ActPagesTabs->setEnabled(idle);
    ActPagesNew->setEnabled(idle);
    ActPagesDuplicate->setEnabled(idle);
    ActPagesDelete->setEnabled(child && child->CanPageDelete());
    // Arranging needs at least two windows, minimising just one.
    for (QAction* a : {ActWindowCascade, ActWindowTileHorz, ActWindowTileVert, ActWindowArrange})
        a->setEnabled(children > 1);
    ActWindowMinimize->setEnabled(children >= 1);
    ActHelpOverview->setEnabled(true);
    ActHelpWT->setEnabled(true);
    ActHelpUpdate->setEnabled(true);
    ActHelpContact->setEnabled(true);
    ActHelpAbout->setEnabled(idle);
    FWindowMenu->menuAction()->setEnabled(children >= 1);
    if (FMRUList)
        FMRUList->EnableMRUClick(!running);
}

// One side below the limit is enough: 1280 x 720 is too low because of its height, while 1024 x
// 768 itself passes.
bool TMainForm::ResolutionTooLow(const QSize& Screen)
{
    return Screen.width() < 1024 || Screen.height() < 768;
}

void TMainForm::ShowFirstForm()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Only a notice; the start goes on and the recent file is still opened.
    if (s && ResolutionTooLow(s->geometry().size()))
        ShowInfo(QStringLiteral("This application works best with a resolution of 1024x768 or above"));
    // a first start has no recent file: nothing to open, nothing to report;
    // a file named on the command line that is not there was reported, and
    // no other file opens in its place
    const QString recent = FMRUList->MRUFile();
    if (!recent.isEmpty() && !MissingFileNamed())
        OpenFile(recent);
}

// Names the print document: product, colon and file name without its folder. Without a window the
// part after the colon is empty.
QString TMainForm::ChildTitle() const
{
    TMDIChild* child = GetActiveChild();
    return GetProductName() + QStringLiteral(": ") + (child ? QFileInfo(child->FileName()).fileName() : QString());
}

// Called back by the preview and by the wizard to draw a page. It looks the active page up on each
// call, so it prints what is active then, and returns false when there is none.
bool TMainForm::PrintActivePage(TPreviewDialog*, TTargetInfo& TargetInfo)
{
    TWvltChildPage* p = GetActivePage();
    if (!p)
        return false;
    p->Print(&TargetInfo);
    return true;
}

void TMainForm::PrintAllPages(TPreviewDialog* Dialog, TTargetInfo& TargetInfo)
{
    // The page choice comes from the preview dialog; without a dialog null is passed in its place.
    if (TMDIChild* child = GetActiveChild())
        child->PrintAll(Dialog ? Dialog->PrintPages() : nullptr, &TargetInfo);
}

void TMainForm::FilePrint()
{
    // This test also covers the image name below, which is taken from the active page without a
    // further check.
    if (!GetActivePage())
        return;
    TPreviewDialog preview;
    preview.DocTitle = ChildTitle();
    preview.ImageName = GetActivePage()->ImageName();
    preview.Execute([this](TPreviewDialog* d, TTargetInfo& t) { PrintActivePage(d, t); }, true, apmManual,
                    QString(), {}, 0, 0, 1, 1);
    UpdateActions();
}

void TMainForm::FilePrintAll()
{
    if (!GetActiveChild())
        return;
    TPreviewDialog preview(this);
    preview.DocTitle = ChildTitle();
    // The command asks only for a window, so the page may be missing; the image name then keeps
    // its default.
    if (TWvltChildPage* page = GetActivePage())
        preview.ImageName = page->ImageName();
    preview.Execute([this](TPreviewDialog* d, TTargetInfo& t) { PrintAllPages(d, t); }, true, apmManual, QString(),
                    {}, 0, 0, 1, 1);
    UpdateActions();
}

void TMainForm::RunTransform()
{
    TMDIChild* child = GetActiveChild();
    TWvltChildPage* p = GetActivePage();
    if (!child || !p)
        return;
    CheckColorDepth(this, 65536);
    TfmWaveletOptions* options = child->fmTransformOptions();
    // Binds the options panel to the page's container before the run, so that ShowNow afterwards
    // works on the same one.
    options->UpdateItems(p->CntnWavelet());
    QPointer<TMDIChild> alive(child);
    // Its destructor brings the panel and the actions up to date on every way out, also when the
    // transform raises; Guarded shows the error only after that. The page is touched only while
    // its window still exists. Nothing called from the destructor may throw, since that would end
    // the program.
    struct TAfter {
        TMainForm* F;
        QPointer<TMDIChild>& C;
        TWvltChildPage* P;
        ~TAfter()
        {
            if (C)
                C->fmTransformOptions()->ShowNow(P->CntnWavelet());
            F->UpdateActions();
        }
    } after{this, alive, p};
    int32_t start = 0;
    UpdateActions();
    p->RunTransformation(false, start);
}

// With Autorun, as from the menu, a confirmed setup runs the transform; the wizard passes false.
// The panel is bound to the page before the dialog, and ShowNow applies the display options again
// afterwards, also after a cancelled setup.
void TMainForm::EditSetup(bool Autorun)
{
    TMDIChild* child = GetActiveChild();
    TWvltChildPage* p = GetActivePage();
    if (child && p) {
        child->fmTransformOptions()->UpdateItems(p->CntnWavelet());
        p->SetupTransform(Autorun);
        child->fmTransformOptions()->ShowNow(p->CntnWavelet());
    }
    UpdateActions();
}

void TMainForm::RunAutoTransform()
{
    TMDIChild* child = GetActiveChild();
    TWvltChildPage* p = GetActivePage();
    if (!child || !p)
        return;
    // The window can go while the wizard is open; pageBack then leaves the page alone and only
    // refreshes the actions.
    QPointer<TMDIChild> alive(child);
    // the options panel is hidden while the wizard runs, and shown again as
    // it was as soon as the page is back where the user was (before the
    // wizard's result page), also when the wizard raised
    const bool optionsShown = child->OptionsVisible();
    child->SetOptionsVisible(false);
    // Holds alive by reference, a local of this method, so the wizard may call it only before
    // RunAutoTransformWizard returns.
    auto pageBack = [this, &alive, p, optionsShown] {
        if (alive) {
            if (optionsShown)
                alive->SetOptionsVisible(true);
            alive->fmTransformOptions()->ShowNow(p->CntnWavelet());
        }
        UpdateActions();
    };
    // Takes the check mark off the options command, as the panel was just hidden.
    UpdateActions();
    RunAutoTransformWizard(
        p, [this] { EditSetup(false); }, [this](TPreviewDialog* d, TTargetInfo& t) { PrintActivePage(d, t); }, this,
        pageBack);
}

void TMainForm::ImportDispersionCurves()
{
    TMDIChild* child = GetActiveChild();
    if (child && child->ActivePage()) {
        const QString name = ChooseFile(6, FVDCFolder, QString());
        if (!name.isEmpty()) {
            // Curve files have a remembered folder of their own, apart from that of the waveforms.
            // It is noted before the import, so it is kept even when the import raises.
            FVDCFolder = QFileInfo(name).absolutePath();
            child->Import_DispersionCurves(name);
        }
    }
    UpdateActions();
}

void TMainForm::OpenManual()
{
    const QString manual = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(ManualFile);
    // A manual that is not installed beside the program is passed over without a message.
    if (QFileInfo(manual).isFile())
        OpenUrlWithDesktop(QUrl::fromLocalFile(manual));
}

// Carries out a command given on the command line and returns whether the tag was known, not
// whether the command succeeded.
bool TMainForm::WindowCommand(int32_t ACommand)
{
    switch (ACommand) {
    case wcHelp:
        ShowHelpKeyword(QStringLiteral("MainOverview"));
        return true;
    case wcManual:
        OpenManual();
        return true;
    case wcRunTransform:
        // Brings the enabled state up to date, as it is used next as the test for an idle page
        // with a file.
        UpdateActions();
        if (ActEditTrafo->isEnabled())
            Guarded([this] { RunTransform(); });
        // The help opens from the event loop, after this command has returned. It does so also
        // when the transform was skipped or ended with an error.
        QTimer::singleShot(0, this, [this] { WindowCommand(wcHelp); });
        return true;
    default:
        return false;
    }
}

// Divides the area among the windows that are visible and not minimised: rows one above the other
// when Horizontal, else columns side by side.
void TMainForm::Tile(bool Horizontal)
{
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* w : MdiArea()->subWindowList())
        if (!w->isMinimized() && w->isVisible())
            list << w;
    if (list.isEmpty())
        return;
    const QRect area = MdiArea()->viewport()->rect();
    const int n = int(list.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* w = list[i];
        // A maximised window has to return to its normal state first, before it is given a share
        // of the area.
        if (w->isMaximized())
            w->showNormal();
        QRect r;
        if (Horizontal) {
            // Each border is computed from the whole height, so rounding leaves no gap: 100 pixels
            // for 3 windows give the borders 0, 33, 66 and 100, and heights of 33, 33 and 34.
            const int top = area.height() * i / n, bottom = area.height() * (i + 1) / n;
            r = QRect(0, top, area.width(), bottom - top);
        } else {
            const int left = area.width() * i / n, right = area.width() * (i + 1) / n;
            r = QRect(left, 0, right - left, area.height());
        }
        w->setGeometry(r);
    }
}

void TMainForm::Cascade()
{
    // The frame's own cascade gives each window its size hint, a few hundred
    // pixels in any area: too small for a page of diagrams.
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* w : MdiArea()->subWindowList(QMdiArea::StackingOrder))
        if (!w->isMinimized() && w->isVisible())
            list << w;
    if (list.isEmpty())
        return;
    const QRect area = MdiArea()->viewport()->rect();
    const int n = int(list.size());
    // One step uncovers the title bar of the window behind. At least 1, because the room is
    // divided by it below.
    const int step = std::max(
        1, list.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, list.front()) +
               list.front()->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, list.front()));
    // Leaves space for all the steps, but never goes below three quarters of the area. In 1000 x
    // 800 with step 30, 3 windows get 940 x 740; 20 windows would leave 430 x 230 and get 750 x
    // 600 instead.
    QSize size = area.size() - QSize(step, step) * (n - 1);
    size = size.expandedTo(area.size() * 3 / 4).boundedTo(area.size());
    // windows beyond the room start again at the top left
    const int room = std::max(0, std::min(area.width() - size.width(), area.height() - size.height()));
    // In the case of 20 windows the room is the smaller of 250 and 200, so 200 / 30 + 1 = 7
    // windows fit in a round, at offsets 0 to 180, and the eighth starts again at 0.
    const int perRound = room / step + 1;
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* w = list[i];
        if (w->isMaximized())
            w->showNormal();
        const int offset = (i % perRound) * step;
        // A window's own minimum size goes first, so in a small area it may reach beyond the edge.
        w->setGeometry(QRect(area.topLeft() + QPoint(offset, offset), size.expandedTo(w->minimumSize())));
    }
    // The list runs from the bottom of the stack to the top, so the window that was in front stays
    // in front and active.
    list.back()->raise();
    MdiArea()->setActiveSubWindow(list.back());
}

void TMainForm::ArrangeIcons()
{
    // the minimised windows in a row along the bottom edge
    const QRect area = MdiArea()->viewport()->rect();
    // y is the lower edge of the current row. QRect::bottom() is the last pixel inside, so one is
    // added to get the edge itself.
    int x = 0, y = area.bottom() + 1;
    for (QMdiSubWindow* w : MdiArea()->subWindowList()) {
        if (!w->isMinimized())
            continue;
        const QSize s = w->size();
        // Starts a new row above when the next window does not fit: at width 500, windows of 200
        // stand at 0 and 200, and the third goes up. The test x > 0 lets a window wider than the
        // area have a row of its own instead of moving up for nothing.
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            y -= s.height();
        }
        w->move(x, y - s.height());
        x += s.width();
    }
}

void TMainForm::MinimizeAll()
{
    // Works on a copy of the list, from the newest window back to the oldest.
    const QList<QMdiSubWindow*> list = MdiArea()->subWindowList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->showMinimized();
}
