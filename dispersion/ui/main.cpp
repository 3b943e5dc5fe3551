/*
 * Runs the program's main window: it opens, saves, prints and exports a set of dispersion curves
 * and computes new ones. The page holds the data and the two diagrams draw it, phase above group.
 * A calculation reports through callbacks on FRun, which RunEvent draws as they come; RunFinished
 * then copies the results into the page and redraws. FRunning locks the actions meanwhile,
 * FModified guards unsaved curves, and UpdateMenus must follow whatever changes these states.
 * Diagram planes no longer needed are deleted in small portions by a timer.
 */
#include "dispersion/ui/main.h"

#include <array>
#include <QScreen>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>
#include <tuple>
#include <utility>

#include "base/exceptions.h"
#include "base/grstyles.h"
#include "base/ui/fminfo.h"
#include "base/ui/helpintf.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "base/ui/resimages.h"
#include "base/ui/vvinfo.h"
#include "diagram/arrange.h"
#include "diagram/ctrlalign.h"
#include "diagram/diacntn.h"
#include "diagram/diacom2d.h"
#include "diagram/dispcolor.h"
#include "diagram/fmprevw.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/msexcel.h"
#include "dispersion/core/disprun.h"
#include "dispersion/ui/dispexport.h"
#include "dispersion/ui/fmdispstatus.h"
#include "dispersion/ui/fmdispsu.h"
#include "dispersion/ui/fmdsconoff.h"
#include "dispersion/ui/fmfndvel.h"
#include "dispersion/ui/fmwait.h"
#include "dispersion/ui/pgdisp.h"

namespace {

const char* const FileFilter = "Torvik Dispersion Curve (*.tdc)";
const char* const RegionNames[3] = {"Low velocity region", "Medium velocity region", "High velocity region"};

TGraphStyle CurveStyle(TColor Color)
{
    TColorInfo info;
    MakeColorInfo(Color, Color, info);
    TGraphStyle s;
    s.SetStyle(TBarStyle::bsLine, TDotStyle::dsNone, info, 5, 5);
    return s;
}

// Restores the cursor in the destructor, so an early return or an exception cannot leave the wait
// cursor behind. Qt stacks override cursors, so nested uses balance.
struct TWaitCursor {
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Negative modes are the A family, others S, and the index counts from 0: (-1, 0) gives "A0", (1,
// 2) gives "S2".
QString FamilyName(int32_t Mode, int Index) { return QStringLiteral("%1%2").arg(Mode < 0 ? 'A' : 'S').arg(Index); }

// A material's name made a file name: no folder separators, control or
// reserved characters, no leading dots; "Dispersion" when nothing is left.
QString FileNameFrom(const QString& Material)
{
    QString name = Material.trimmed();
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name)
        if (bad.contains(c) || c.unicode() < 32)
            c = QLatin1Char('_');
    // Runs after the replacement above, so "../x" has become ".._x" and ends as "_x".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("Dispersion") : name;
}

const char* const SAskCancel = "Are you sure you want to cancel current calculation process?";
const char* const SCancelTooLate =
    "The calculation had already ended when its cancel was confirmed. Its curves are kept.";
const char* const SSaveChanges = "Save changes to \"%1\"?";
const char* const SExportFailed = "The curves could not be exported to a worksheet.\n";

}  // namespace

// A mode keeps its colour whether others are shown or not; the wavelet
// contour's overlay draws it in the same one.
TColor ModeColor(int32_t Mode, int32_t Index) { return DispersionModeColor(Mode >= 0, Index); }

// Regions count from 1 and are clamped: 0 takes the first colour, 7 the third.
TColor RegionColor(int32_t Region)
{
    static const TColor colors[] = {RGBColor(31, 119, 180), RGBColor(30, 140, 30), RGBColor(214, 39, 40)};
    return colors[std::clamp(Region, 1, 3) - 1];
}

namespace {

}  // namespace

// The order matters: the timer must exist before ResetDiagrams, which retires planes through it,
// the containers before the diagrams are set up, and the actions before UpdateMenus touches them.
TMainForm::TMainForm(QWidget* AParent) : QMainWindow(AParent)
{
    SetHelpFile(ProgramHelpFolder(QStringLiteral("dispersion")));
    FPage = new TPgDispersion(this);
    setCentralWidget(FPage);
    FRun = new TDispersionRun(this);
    FRun->OnEvent = [this](const TDispRunEvent& e) { RunEvent(e); };
    FRun->OnRepaint = [this] { RepaintRun(); };
    FRun->OnFinished = [this](bool cancelled) { RunFinished(cancelled); };
    FRetireTimer = new QTimer(this);
    FRetireTimer->setSingleShot(true);
    connect(FRetireTimer, &QTimer::timeout, this, &TMainForm::DeleteRetiredPlanes);
    CreateContainers();
    CreateActions();
    ResetDiagrams();
    FPage->UpdateComments();
    // no larger than the screen (a small screen at a large scale)
    resize(QSize(900, 700).boundedTo(screen()->availableGeometry().size()));
    UpdateTitle();
    UpdateMenus();
}

QString TMainForm::DocumentName() const
{
    return FPage->FileName() == QLatin1String("<none>") ? QStringLiteral("Untitled")
                                                         : QFileInfo(FPage->FileName()).fileName();
}

void TMainForm::UpdateTitle()
{
    // "[*]" shows the star of unsaved changes (windowModified)
    const QString name = DocumentName();
    // Qt takes "[*]" as the place of the star and a doubled one as literal text, so a file named
    // "a[*].tdc" keeps its name in the title.
    setWindowTitle(GetProductName() + QLatin1Char(' ') + GetVersionText(false) + QStringLiteral(" - ") +
                   QString(name).replace(QLatin1String("[*]"), QLatin1String("[*][*]")) + QStringLiteral("[*]"));
    setWindowModified(FModified);
}

void TMainForm::SetModified(bool Value)
{
    FModified = Value;
    UpdateTitle();
}

QString TMainForm::ProposedSaveName() const
{
    if (FPage->FileName() != QLatin1String("<none>"))
        return FPage->FileName();
    // a new document: named after its material and thickness, in the folder
    // of the last file
    const TPlateWaveSetup& s = FPage->Data().Setup();
    // The thickness is in metres: a material "Steel" of 0.0015 gives "Steel 1.50 mm.tdc".
    const QString name = FileNameFrom(s.Name) + QLatin1Char(' ') + QString::asprintf("%0.2f", s.Thickness * 1000) + QStringLiteral(" mm.tdc");
    // a full path: the dialog's name field then shows the name alone (a
    // relative one would read "./<name>" before any file was used)
    return QFileInfo(QDir(FileDialogFolder()).filePath(name)).absoluteFilePath();
}

TMainForm::~TMainForm()
{
    // the worker must not outlive the diagrams it reports to
    FRun->OnEvent = nullptr;
    FRun->OnRepaint = nullptr;
    FRun->OnFinished = nullptr;
    // The callbacks are emptied before this, so neither the cancel nor the wait can call back into
    // a window being destroyed.
    FRun->Cancel();
    FRun->WaitForWorker();
}

TfmDispersionStatus* TMainForm::StatusWindow() const { return FfmStatus.data(); }

TfmDispOnOff* TMainForm::ShowCurvesWindow() const { return FfmDispOnOff.data(); }

void TMainForm::CreateContainers()
{
    FArranger = new TArranger(FPage->Container());
    SetWidgetAlign(FArranger, alClient);
    FArranger->SetOrder(aoFixLines);
    // Cnt and Diag are references to the members, so one call fills both fields of a diagram. The
    // menu items are added in the order they appear.
    auto make = [this](TDiagramContainer*& Cnt, TCombiDiagram2D*& Diag, const QString& Left) {
        Cnt = new TDiagramContainer(FArranger);
        Diag = new TCombiDiagram2D;
        Diag->SetBkgndColor(bcWhite);
        Cnt->SetDiagram(Diag);
        Cnt->HeaderLeft()->SetCaption(Left);
        Cnt->HeaderLeft()->show();
        Cnt->AddZoomMenu();
        Cnt->AddUndoMouseZoomMenu();
        Cnt->AddCopyBitmapClipboard();
        Cnt->AddMenuDelimiter();
        Cnt->AddMenuItemEx(QStringLiteral("Scale &frequency..."), [this] { ScaleFrequency(); });
    };
    make(FCntPhase, FDiagPhase, QStringLiteral("Phase velocity [m/ms]"));
    make(FCntGroup, FDiagGroup, QStringLiteral("Group velocity [m/ms]"));
    FCntGroup->HeaderBot()->SetCaption(QStringLiteral("Frequency [MHz]"));
    FCntGroup->HeaderBot()->show();
    FCntGroup->AddMenuDelimiter();
    MitFindVel = FCntGroup->AddMenuItemEx(QStringLiteral("Find &group velocity..."), [this] { FindGroupVelocity(); });
    // The item's state is brought up to date as the menu opens, since curves may have come or gone
    // since the last update.
    FCntGroup->OnPopup = [this](QObject*) { UpdateMenus(); };
    FDiagGroup->SetLinesOnTop(0.25f);
    FCntPhase->HeaderBot()->SetCaption(QStringLiteral("Frequency [MHz]"));
    PhaseAxisForZoom(false);
    // one column of two rows: phase above group
    TArrangeCodeRawArray codes{};
    codes[0] = {2, 0, aoFixLines, 1};
    FArranger->BuildByCodeInsertClients(codes, {FCntPhase, FCntGroup});
    // the phase diagram alone (zoomed) shows its own frequency axis
    FArranger->OnZoomChanged = [this](TBasicControl*) {
        PhaseAxisForZoom(FArranger->ZoomedControl() == FCntPhase);
    };
}

void TMainForm::PhaseAxisForZoom(bool Alone)
{
    // Above the group diagram the phase diagram's frequency axis has ticks
    // and grid lines only and sits close to it; alone it has its numbers
    // and title.
    if (Alone) {
        FDiagPhase->Axis().SetAxOptionsXLo(TAxisOptions::All());
        FDiagPhase->SetLinesOnBottom(1);
    } else {
        FDiagPhase->Axis().SetAxOptionsXLo({axoTicks, axoDotLines});
        FDiagPhase->SetLinesOnBottom(0.25f);
    }
    FCntPhase->HeaderBot()->setVisible(Alone);
    FCntPhase->AlignControls();
    FDiagPhase->ModifyAndInvalidate();
}

void TMainForm::CreateActions()
{
    // For slots without arguments or result. The menus are updated after the slot has run, because
    // it may have changed what they depend on.
    auto act = [this](const QString& Caption, const QKeySequence& Key, void (TMainForm::*Slot)()) {
        auto* a = new QAction(Caption, this);
        if (!Key.isEmpty())
            a->setShortcut(Key);
        connect(a, &QAction::triggered, this, [this, Slot] {
            (this->*Slot)();
            UpdateMenus();
        });
        return a;
    };
    ActFileOpen = new QAction(QStringLiteral("&Open..."), this);
    connect(ActFileOpen, &QAction::triggered, this, [this] {
        CloseShowCurves();
        const QString name = QFileDialog::getOpenFileName(this, QString(), FileDialogFolder(),
                                                          QString::fromLatin1(FileFilter), nullptr,
                                                          QFileDialog::DontUseNativeDialog);
        if (!name.isEmpty())
            OpenFile(name);
        UpdateMenus();
    });
    ActFileSave = new QAction(QStringLiteral("&Save"), this);
    connect(ActFileSave, &QAction::triggered, this, [this] {
        CloseShowCurves();
        Save();
        UpdateMenus();
    });
    ActFileSaveAs = new QAction(QStringLiteral("Save &as..."), this);
    connect(ActFileSaveAs, &QAction::triggered, this, [this] {
        CloseShowCurves();
        SaveAs();
        UpdateMenus();
    });
    ActEditExcel = act(QStringLiteral("&Export to MS-Excel"), QKeySequence(Qt::CTRL | Qt::Key_X), &TMainForm::ExportToExcel);
    ActFilePrint = act(QStringLiteral("&Print"), QKeySequence(Qt::Key_F2), &TMainForm::PrintPage);
    ActFileExit = new QAction(QStringLiteral("E&xit"), this);
    connect(ActFileExit, &QAction::triggered, this, &QWidget::close);
    ActEditCalc = new QAction(QStringLiteral("&Calculate curves..."), this);
    ActEditCalc->setShortcut(QKeySequence(Qt::Key_F9));
    // Connected without the menu update of act: Calculate updates the menus itself when a run
    // starts, and so does RunFinished at its end.
    connect(ActEditCalc, &QAction::triggered, this, [this] { Calculate(); });
    ActEditCurves = act(QStringLiteral("&Show / hide curves..."), {}, &TMainForm::ShowHideCurves);
    // Qt flips the check mark on a click by itself; UpdateMenus then sets it by whether the window
    // exists.
    ActEditCurves->setCheckable(true);
    ActScaleFreq = act(QStringLiteral("Scale &frequency..."), {}, &TMainForm::ScaleFrequency);
    ActEditLegend = new QAction(QStringLiteral("&Legend..."), this);
    connect(ActEditLegend, &QAction::triggered, this, [this] { EditLegend(); });
    ActHelpOverview = new QAction(QStringLiteral("&Overview"), this);
    ActHelpOverview->setShortcut(QKeySequence(Qt::Key_F1));
    connect(ActHelpOverview, &QAction::triggered, this, [] { ShowHelpKeyword(QStringLiteral("MainOverview")); });
    ActHelpAbout = new QAction(QStringLiteral("&About"), this);
    connect(ActHelpAbout, &QAction::triggered, this, [] { ShowAboutBox(false); });

    // the menu images, as the wavelet program has them
    for (const auto& [a, image] : {std::pair{ActFileOpen, "resbmpstdFileOpen"}, {ActFileSave, "resbmpstdFileSave"},
                                   {ActFilePrint, "resbmpstdPrint"}, {ActHelpAbout, "resbmpstdInfo"},
                                   {ActHelpOverview, "resbmpstdHelpBook"}, {ActEditLegend, "resbmpstdComment"},
                                   {ActEditExcel, "bmpExcel"}})
        a->setIcon(QIcon(QPixmap::fromImage(ResourceImageOnly(QLatin1String(image)))));

    FFileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    FFileMenu->addAction(ActFileOpen);
    FFileMenu->addAction(ActFileSave);
    FFileMenu->addAction(ActFileSaveAs);
    FFileMenu->addSeparator();
    FFileMenu->addAction(ActEditExcel);
    FFileMenu->addSeparator();
    FFileMenu->addAction(ActFilePrint);
    FFileMenu->addSeparator();
    FFileMenu->addAction(ActFileExit);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(ActEditCalc);
    edit->addSeparator();
    edit->addAction(ActEditCurves);
    edit->addAction(ActScaleFreq);
    edit->addSeparator();
    edit->addAction(ActEditLegend);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(ActHelpOverview);
    help->addSeparator();
    help->addAction(ActHelpAbout);

    // Comes after the File menu is complete, as the list is given the Exit action as its reference
    // within that menu.
    FMRUList = new TMRUList(this, FFileMenu, ActFileExit, QStringLiteral("TDC"));
    FMRUList->SetOnMRUClick([this](const QString& name) {
        const bool ok = OpenFile(name);
        UpdateMenus();
        return ok;
    });
    FMRUList->LoadFromRegistry();
}

// The folder of the file last opened or saved under a new name comes first; before that, the
// recent files list supplies one.
QString TMainForm::FileDialogFolder() const
{
    return FSaveName.isEmpty() ? FMRUList->InitialDir() : QFileInfo(FSaveName).absolutePath();
}

bool TMainForm::EditLegend()
{
    // caption and comment are stored with the curves: an edit is a change,
    // OK with nothing changed is none
    const THugeComment before = FPage->HugeComment();
    if (!FPage->EditPageComment(QStringLiteral("Page Legends"), QStringLiteral("Caption:"),
                                QStringLiteral("Comment:")))
        return false;
    // A legend edited on a page without curves does not count as a change, since there is nothing
    // to save yet.
    if (FPage->CanSave() && !(FPage->HugeComment() == before))
        SetModified(true);
    return true;
}

// Works out the enabled states anew from FRunning, the page's data and the open windows, and keeps
// no state of its own. It can be called at any time after CreateActions, and repeated calls do no
// harm.
void TMainForm::UpdateMenus()
{
    const bool idle = !FRunning;
    const bool curves = FPage->CanSave();
    ActEditCalc->setEnabled(idle);
    ActHelpAbout->setEnabled(idle);
    ActFilePrint->setEnabled(idle && FPage->CanPrint());
    for (QAction* a : {ActFileSaveAs, ActEditCurves, ActScaleFreq, ActEditExcel})
        a->setEnabled(idle && curves);
    // an untitled document's Save asks for a name
    ActFileSave->setEnabled(idle && curves);
    ActEditCurves->setChecked(!FfmDispOnOff.isNull());
    ActFileOpen->setEnabled(idle);
    const TDispersionData& d = FPage->Data();
    MitFindVel->setEnabled(idle && d.GroupModesA().Count() + d.GroupModesS().Count() > 0);
    FMRUList->EnableMRUClick(idle);
}

// Sets both diagrams to the same frequency range and to a velocity range from 0 to the
// longitudinal velocity. The setup's values are multiplied by its Scale, so they must belong
// together when this is called: a product of 1e7 Hz gives 10 MHz, and 6000 m/s gives 6 m/ms.
void TMainForm::SetDiagramRanges()
{
    const TPlateWaveSetup& s = FPage->Data().Setup();
    FMaxFreq = float(s.GetFreqMax() * s.Scale / 1e6);
    const float vMax = float(s.Scale * s.CL / 1000);
    // the frequency the user scaled to stays until other curves come
    FDiagPhase->Axis().SetUserUnitsX(0, FUserMaxFreq > 0 ? FUserMaxFreq : FMaxFreq, 0);
    FDiagPhase->Axis().SetUserUnitsY(0, vMax, 0);
    FDiagPhase->ModifyAndInvalidate();
    // Copied from the phase axis after its units are set, so both diagrams line up even if the
    // axis adjusted them.
    FDiagGroup->Axis().SetUserUnitsX(FDiagPhase->Axis().XUsLo(), FDiagPhase->Axis().XUsHi(), 0);
    FDiagGroup->Axis().SetUserUnitsY(0, vMax, 0);
    FDiagGroup->ModifyAndInvalidate();
}

// Brings the diagrams to the state in which a run begins: three phase planes of dots, one for each
// velocity region, and no group curves. RunEvent stores points by region number into these planes,
// so their order must match the region names.
void TMainForm::ResetDiagrams()
{
    SetDiagramRanges();
    TMultiCorr& phase = FDiagPhase->MultiCorrL();
    // The old planes are handed over instead of being destroyed here, which keeps a large set from
    // holding up the window.
    RetirePlanes(phase.TakePlanes());
    phase.SetPlanes(3);
    TLegendControl* lg = FCntPhase->Legend();
    lg->Clear();
    for (int i = 1; i <= 3; ++i) {
        TColorInfo info;
        MakeColorInfo(RegionColor(i), RegionColor(i), info);
        TGraphStyle s;
        s.SetStyle(TBarStyle::bsNone, TDotStyle::dsCircle, info, 3);
        phase.GetPlane(i)->SetGraphStyle(s);
        lg->AddLeft(QString::fromLatin1(RegionNames[i - 1]), nullptr);
        lg->SetGraphStyle(i, &s);
    }
    lg->show();
    RetirePlanes(FDiagGroup->MultiCorrL().TakePlanes());
    FCntGroup->Legend()->Clear();
    FCntGroup->Legend()->hide();
}

namespace {

// Replaces the plane's content. Points are in Hz and m/s before scaling: with Scale 1, (2.5e6,
// 5400) is stored as 2.5 MHz and 5.4 m/ms.
void StorePoints(TSingleCorr* Plane, const TPointXYList& Curve, double Scale)
{
    Plane->ResetWrite();
    for (const TPointXY& p : Curve.Points())
        Plane->StoreDataXY(float(Scale * p.X / 1e6), float(Scale * p.Y / 1000));
}

}  // namespace

// Planes and legend entries count from 1 and the curves from 0, in the same order. The curve
// pointers must stay valid for the call; the points are copied into the planes.
void TMainForm::StoreCurves(TCombiDiagram2D* Diagram, TDiagramContainer* Container,
                            const std::vector<TCurveDraw>& Curves, double Scale)
{
    // the planes there are take the new curves (each plane is a store of
    // its own, which is not made anew for every drawing)
    TMultiCorr& layer = Diagram->MultiCorrL();
    layer.SetPlanes(int32_t(Curves.size()));
    TLegendControl* lg = Container->Legend();
    lg->Clear();
    for (size_t i = 0; i < Curves.size(); ++i) {
        const int index = int(i) + 1;
        const TGraphStyle s = CurveStyle(Curves[i].Color);
        TSingleCorr* plane = layer.GetPlane(index);
        plane->SetGraphStyle(s);
        // A reused plane may have been hidden, so its visibility is set each time.
        plane->SetVisible(true);
        StorePoints(plane, *Curves[i].Curve, Scale);
        lg->AddLeft(Curves[i].Name, nullptr);
        lg->SetGraphStyle(index, &s);
    }
    lg->setVisible(!Curves.empty());
    Diagram->ModifyAndInvalidate();
}

// Draws one curve of a running calculation into the plane after its index, adding planes and
// legend entries that are not there yet. It does not rebuild the picture for a curve, except when
// the legend changes the layout.
void TMainForm::DrawModeCurve(TCombiDiagram2D* Diagram, TDiagramContainer* Container, int32_t Mode, int32_t Index,
                              int32_t Count, const TPointXYList& Curve)
{
    if (Index < 0)
        return;
    // Guards against a count smaller than the index needs: index 4 with count 3 makes 5 planes.
    Count = std::max(Count, Index + 1);
    TMultiCorr& layer = Diagram->MultiCorrL();
    TLegendControl* lg = Container->Legend();
    if (layer.Planes() < Count)
        layer.SetPlanes(Count);
    TSingleCorr* plane = layer.GetPlane(Index + 1);
    bool layout = false;
    // the first curve of a set not drawn yet (the group curves come one by
    // one): the legend of all of them at once, in their colours
    while (lg->Count() < Count) {
        // The legend's own count is the loop's position, so it ends once the entries are there.
        // With 4 curves and an empty legend the first call adds A0 to A3, and later calls add
        // none.
        const int32_t i = lg->Count();
        const TGraphStyle s = CurveStyle(ModeColor(Mode, i));
        layer.GetPlane(i + 1)->SetGraphStyle(s);
        lg->AddLeft(FamilyName(Mode, i), nullptr);
        lg->SetGraphStyle(i + 1, &s);
        layout = true;
    }
    if (layout) {
        lg->setVisible(true);
        Container->AlignControls();
        Diagram->ModifyAndInvalidate();
    }
    // A replaced curve leaves its former line in the picture until the next
    // repaint of the run (at most a second later, and at the end of every
    // stage); the new points are painted into the picture at once, alone.
    if (plane->RecordCount() > 0)
        FCurvesReplaced = true;
    StorePoints(plane, Curve, FPage->Data().Setup().Scale);
    Diagram->SetModified(true);
    Diagram->RefreshTarget();
}

// Draws a whole family in slices so that the event loop gets its turn. False means that curves
// remain and the caller must ask for the same event again; FModesDrawn and FModesNext hold the
// place in between.
bool TMainForm::DrawRunModes(const TDispRunEvent& E)
{
    const bool phase = E.Kind == TDispRunEvent::evPhaseModes;
    TCombiDiagram2D* diagram = phase ? FDiagPhase : FDiagGroup;
    TDiagramContainer* container = phase ? FCntPhase : FCntGroup;
    const TPointXYListList& list = *E.Curves;
    TMultiCorr& layer = diagram->MultiCorrL();
    TLegendControl* lg = container->Legend();
    // The address of the list tells a new set from the continuation of the last one, so the same
    // list must be passed until this returns true.
    if (FModesDrawn != &list) {
        // first the planes and the legend of all curves, as StoreCurves
        // makes them
        FModesDrawn = &list;
        FModesNext = 0;
        SetDiagramRanges();
        layer.SetPlanes(list.Count());
        lg->Clear();
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TGraphStyle s = CurveStyle(ModeColor(E.Mode, i));
            layer.GetPlane(i + 1)->SetGraphStyle(s);
            layer.GetPlane(i + 1)->SetVisible(true);
            lg->AddLeft(FamilyName(E.Mode, i), nullptr);
            lg->SetGraphStyle(i + 1, &s);
        }
    }
    // At least one curve at every call; the picture stays as it was until
    // the last one is stored.
    const double scale = FPage->Data().Setup().Scale;
    // The slice is not checked for the first curve, which guarantees progress even if the time was
    // used up before the call.
    for (bool first = true; FModesNext < list.Count() && (first || !FRun->SliceOver()); first = false) {
        StorePoints(layer.GetPlane(FModesNext + 1), *list.GetList(FModesNext), scale);
        ++FModesNext;
    }
    if (FModesNext < list.Count())
        return false;
    // Forgotten once complete, so a later event with a list at the same address starts from the
    // beginning.
    FModesDrawn = nullptr;
    lg->setVisible(list.Count() > 0);
    diagram->ModifyAndInvalidate();
    // Provides the group diagram's planes in advance, so DrawModeCurve finds them when the group
    // curves arrive one by one.
    if (phase)
        FDiagGroup->MultiCorrL().SetPlanes(list.Count());
    return true;
}

// Takes ownership of the planes. Empty entries are skipped, as they are what PlaceRunPlanes leaves
// behind for planes it has moved. The timer is started once and not reset by further calls.
void TMainForm::RetirePlanes(std::vector<std::unique_ptr<TSingleCorr>> Planes)
{
    for (auto& p : Planes)
        if (p)
            FRetired.push_back(std::move(p));
    if (!FRetired.empty() && !FRetireTimer->isActive())
        FRetireTimer->start(0);
}

void TMainForm::DeleteRetiredPlanes()
{
    // a few milliseconds per turn of the event loop
    QElapsedTimer t;
    t.start();
    // The time is checked between planes, so at least one is deleted per turn as long as the first
    // check falls within 5 ms, and a single large plane may take longer.
    while (!FRetired.empty() && t.elapsed() < 5)
        FRetired.pop_back();
    if (!FRetired.empty())
        FRetireTimer->start(0);
}

// Reuses the planes filled during the run by moving them into the order of Curves. Planes of the
// first family come from Kept, those of the last one from the diagram. On false the diagram's
// planes are gone and the caller must store the curves itself.
bool TMainForm::PlaceRunPlanes(TCombiDiagram2D* Diagram, std::vector<std::unique_ptr<TSingleCorr>>& Kept,
                               const std::vector<TCurveDraw>& Curves)
{
    TMultiCorr& layer = Diagram->MultiCorrL();
    std::vector<std::unique_ptr<TSingleCorr>> shown = layer.TakePlanes();
    auto source = [&](const TCurveDraw& c) -> std::unique_ptr<TSingleCorr>* {
        std::vector<std::unique_ptr<TSingleCorr>>& from = c.Mode == FKeptMode ? Kept : shown;
        return c.Index >= 0 && size_t(c.Index) < from.size() ? &from[size_t(c.Index)] : nullptr;
    };
    // All curves are checked before a plane is moved, so a mismatch cannot leave half a set in
    // place. Comparing the number of points catches planes that do not hold the whole curve.
    for (const TCurveDraw& c : Curves) {
        const std::unique_ptr<TSingleCorr>* p = source(c);
        if (!p || !*p || (*p)->RecordCount() != c.Curve->Count()) {
            RetirePlanes(std::move(shown));
            return false;
        }
    }
    // A pair of mode and index occurs once in Curves, so no plane is moved twice.
    for (const TCurveDraw& c : Curves)
        layer.AddPlane(std::move(*source(c)));
    RetirePlanes(std::move(shown));
    return true;
}

// Builds both diagrams anew from the page's data, with the visible curves only. FromRun allows the
// planes of a finished run to be taken over instead of storing their points again.
void TMainForm::RedrawAllCurves(bool FromRun)
{
    TWaitCursor wait;
    TDispersionData& d = FPage->Data();
    TPlateWaveSetup& s = d.Setup();
    // A scale of 1 marks a setup that is not normalized: it is normalized for the ranges and then
    // put back. Otherwise the ranges are set first, while setup and scale still belong together,
    // and the data is denormalized afterwards.
    if (std::fabs(s.Scale - 1) <= 1e-12) {
        s.Normalize();
        SetDiagramRanges();
        s.DeNormalize();
    } else {
        SetDiagramRanges();
        d.Denormalize();
    }
    // The names follow the position in the list, so hiding a curve does not renumber the others.
    for (auto [list, mode] : {std::pair{&d.PhaseModesA(), -1}, {&d.GroupModesA(), -1}, {&d.PhaseModesS(), 1},
                              {&d.GroupModesS(), 1}})
        for (int i = 0; i < list->Count(); ++i)
            list->GetList(i)->SetModeID(FamilyName(mode, i));
    // Alternates the families by index: three A and two S curves give A0, S0, A1, S1, A2. Hidden
    // curves are left out, and the shorter list simply runs out. The colour comes from the index
    // in the family, not from the position in the result.
    auto collect = [](const TPointXYListList& a, const TPointXYListList& sList, std::vector<TCurveDraw>& out) {
        for (int i = 0; i < std::max(a.Count(), sList.Count()); ++i)
            for (const TPointXYListList* l : {&a, &sList}) {
                const TPointXYList* c = l->GetList(i);
                if (c && c->Visible())
                    out.push_back({c, c->ModeID(), ModeColor(l == &a ? -1 : 1, i), l == &a ? -1 : 1, i});
            }
    };
    std::vector<TCurveDraw> phase, group;
    collect(d.PhaseModesA(), d.PhaseModesS(), phase);
    collect(d.GroupModesA(), d.GroupModesS(), group);
    // The planes of a run hold its curves already: only their order
    // changes (the legends follow). Otherwise, or when they do not match,
    // the curves are stored.
    for (auto [diagram, container, curves, kept] :
         {std::tuple{FDiagPhase, FCntPhase, &phase, &FKeptPhase}, {FDiagGroup, FCntGroup, &group, &FKeptGroup}}) {
        // Decided for each diagram by itself: the phase planes can be reused while the group
        // curves are stored again.
        if (FromRun && PlaceRunPlanes(diagram, *kept, *curves)) {
            TLegendControl* lg = container->Legend();
            lg->Clear();
            for (size_t i = 0; i < curves->size(); ++i) {
                const TGraphStyle st = CurveStyle((*curves)[i].Color);
                diagram->MultiCorrL().GetPlane(int32_t(i) + 1)->SetGraphStyle(st);
                lg->AddLeft((*curves)[i].Name, nullptr);
                lg->SetGraphStyle(int32_t(i) + 1, &st);
            }
            lg->setVisible(!curves->empty());
            diagram->ModifyAndInvalidate();
        } else {
            StoreCurves(diagram, container, *curves, s.Scale);
        }
    }
    // The kept planes serve this one redraw. What was not placed is retired here, so a later
    // drawing cannot take planes of an older run.
    RetirePlanes(std::move(FKeptPhase));
    RetirePlanes(std::move(FKeptGroup));
    FKeptPhase.clear();
    FKeptGroup.clear();
    FKeptMode = 0;
    FModesDrawn = nullptr;
    FCntPhase->AlignControls();
    FCntGroup->AlignControls();
}

// Starts a run and returns true while it is still going; the end comes through RunFinished. Up to
// the setup dialog every refusal returns false with the curves still on the page. From FRunning
// on, the old document is dropped.
bool TMainForm::Calculate()
{
    if (FRunning)
        return false;
    CloseShowCurves();
    if (!QuerySaveChanges())
        return false;
    // The setup dialog edits the plate's physical values, so any scaling is taken back first.
    FPage->Denormalize();
    {
        TfmDispersionSetup setup(this);
        if (!setup.Execute(FPage->Setup()))
            return false;
    }
    FRunning = true;
    // a new calculation is a new, untitled document: the file shown before
    // is never written with its curves
    FPage->Clear();
    FPage->SetUntitled();
    // A frequency limit chosen for the former curves must not carry over to the new ones.
    FUserMaxFreq = 0;
    SetModified(false);
    UpdateMenus();
    TPlateWaveSetup& s = FPage->Setup();
    // The header names this run's plate, or none (never the plate of the
    // document before it).
    FPage->HugeComment().SetCaption(
        s.Header ? QStringLiteral("Dispersion curves for %1 (cl %2 m/ms, ct %3 m/ms, d %4 mm)")
                       .arg(s.Name, QString::asprintf("%0.3f", s.CL / 1000), QString::asprintf("%0.3f", s.CT / 1000),
                            QString::asprintf("%0.2f", s.Thickness * 1000))
                 : QString());
    if (s.Header)
        FPage->HugeComment().SetCaptionVisible(true);
    FPage->UpdateComments();
    FfmStatus = new TfmDispersionStatus(this);
    // The window must survive its own closing, because RunFinished deletes it once no question
    // stands on it.
    FfmStatus->setAttribute(Qt::WA_DeleteOnClose, false);
    FCancelTooLate = false;
    FfmStatus->OnCancel = [this] { CancelConfirmed(); };
    FfmStatus->Setup(dspInit, 0, false);
    FfmStatus->show();
    // Normalized after the header was written with the physical values, and before the ranges and
    // the request, which both take the normalized ones. Drawing multiplies by Scale to get back.
    s.Normalize();
    ResetDiagrams();
    FRunMode = 0;
    FRunStep = 0;
    RetirePlanes(std::move(FKeptPhase));
    RetirePlanes(std::move(FKeptGroup));
    FKeptPhase.clear();
    FKeptGroup.clear();
    FKeptMode = 0;
    FModesDrawn = nullptr;
    TDispersionRun::TRequest r;
    r.CL = s.CL;
    r.CT = s.CT;
    r.Thickness = s.Thickness;
    // The families come from the mode bits; each can be computed alone, in which case no planes
    // are set aside during the run.
    r.DoA = (s.Modes & PWModeBit(pwModeA)) != 0;
    r.DoS = (s.Modes & PWModeBit(pwModeS)) != 0;
    FRun->Start(r);
    return true;
}

// Repaints the phase diagram each time, as its points arrive without a repaint of their own, but
// the group diagram only if a curve in it was replaced.
void TMainForm::RepaintRun()
{
    FDiagPhase->ModifyAndInvalidate();
    if (FCurvesReplaced)
        FDiagGroup->ModifyAndInvalidate();
    FCurvesReplaced = false;
}

// Handles the reports of the run. The pointers in an event are used during the call and not kept,
// apart from the list address that DrawRunModes compares.
void TMainForm::RunEvent(const TDispRunEvent& E)
{
    const double scale = FPage->Data().Setup().Scale;
    auto status = [this] {
        // Relies on the steps of a family following each other in the enumeration: step 1 gives
        // dspA1 or dspS1 itself, step 2 the value after it. Step 0 would land before the family,
        // hence the FRunStep > 0 tests.
        return TDispersionStatus((FRunMode < 0 ? int(dspA1) : int(dspS1)) + FRunStep - 1);
    };
    switch (E.Kind) {
    case TDispRunEvent::evPoint:
        if (TSingleCorr* plane = FDiagPhase->MultiCorrL().GetPlane(E.Region))
            plane->StoreDataXY(float(scale * E.F / 1e6), float(scale * E.CP / 1000));
        if (FfmStatus && FRunStep > 0)
            FfmStatus->Setup(status(), E.Progress, false);
        break;
    case TDispRunEvent::evStep:
        // Step 1 opens a family. The test on FRunMode keeps the first family, for which it is
        // still 0, from setting aside empty planes.
        if (E.Step == 1 && !E.Completed) {
            // the first family's curves are final: kept aside for the end
            // of the run, while the next one is drawn
            if (FRunMode != 0 && FRunMode != E.Mode) {
                FKeptPhase = FDiagPhase->MultiCorrL().TakePlanes();
                FKeptGroup = FDiagGroup->MultiCorrL().TakePlanes();
                FKeptMode = FRunMode;
            }
            // Must come after the planes were taken, or they would be retired with the rest.
            ResetDiagrams();
        }
        FRunMode = E.Mode;
        FRunStep = E.Step;
        if (FfmStatus)
            FfmStatus->Setup(status(), E.Completed ? 100 : 0, E.Completed);
        if (E.Completed && E.Step == 1)
            FDiagPhase->ModifyAndInvalidate();
        if (E.Completed && FCurvesReplaced)
            RepaintRun();
        break;
    case TDispRunEvent::evPhaseCurve:
        DrawModeCurve(FDiagPhase, FCntPhase, E.Mode, E.Index, E.Count, *E.Curve);
        if (FfmStatus && FRunStep > 0)
            FfmStatus->Setup(status(), E.Progress, false);
        break;
    case TDispRunEvent::evGroupCurve:
        DrawModeCurve(FDiagGroup, FCntGroup, E.Mode, E.Index, E.Count, *E.Curve);
        break;
    case TDispRunEvent::evPhaseModes:
    case TDispRunEvent::evGroupModes:
        // Again asks the run to deliver this event once more, and drawing continues where the
        // slice ended.
        if (!DrawRunModes(E))
            FRun->Again();
        break;
    case TDispRunEvent::evFinished:
        break;
    }
}

// Tells whether a message box is open whose event loop may be the one running this code. It looks
// at the form's own question, the status window's, and any modal box whose chain of parents leads
// to the status window.
bool TMainForm::QuestionOpen() const
{
    if (FAsking)
        return true;
    if (!FfmStatus)
        return false;
    if (FfmStatus->Asking())
        return true;
    // any other box standing on the status window
    for (QObject* o = QApplication::activeModalWidget(); o; o = o->parent())
        if (o == FfmStatus.data())
            return true;
    return false;
}

void TMainForm::RunFinished(bool Cancelled)
{
    // A question that stands on the status window lives on the stack of the
    // event loop that runs this: the window goes once it is answered.
    if (QuestionOpen()) {
        // The outcome is kept and the attempt repeated after 50 ms; RunFinished tests again and
        // waits once more if the question is still open.
        FFinishPending = true;
        FPendingCancelled = Cancelled;
        QTimer::singleShot(50, this, [this] { FinishPendingRun(); });
        return;
    }
    FFinishPending = false;
    TDispersionData& d = FPage->Data();
    if (Cancelled) {
        d.Clear();
        // Nothing of the cancelled plate stays: no header names it over the
        // empty diagrams.
        FPage->HugeComment().SetCaption(QString());
        FPage->UpdateComments();
    } else {
        d.PhaseModesA().Assign(FRun->PhaseModesA());
        d.GroupModesA().Assign(FRun->GroupModesA());
        d.PhaseModesS().Assign(FRun->PhaseModesS());
        d.GroupModesS().Assign(FRun->GroupModesS());
        // A run that gave no curves leaves nothing to save and so no unsaved change.
        SetModified(d.CanSave());
    }
    delete FfmStatus.data();
    // Cleared before the redraw and the menu update, which would otherwise still see a run in
    // progress.
    FRunning = false;
    RedrawAllCurves(!Cancelled);
    UpdateMenus();
    // A Yes to the cancel that came after the run had ended is not lost
    // without a word: the curves stay, and the user learns why.
    if (std::exchange(FCancelTooLate, false) && !Cancelled)
        MessageDlgOn(this, QString::fromLatin1(SCancelTooLate), TMsgDlgType::mtInformation, mbOK);
    if (OnRunFinished)
        OnRunFinished(Cancelled);
    // The user asked to close during the run; closeEvent now takes its normal path, with the
    // question about unsaved changes.
    if (FClosing)
        close();
}

// Both the 50 ms timer and closeEvent can lead here. The flag is cleared when the run is finished,
// so the later call does nothing.
void TMainForm::FinishPendingRun()
{
    if (FFinishPending)
        RunFinished(FPendingCancelled);
}

void TMainForm::CancelConfirmed()
{
    // (a run that ended by itself while the question was open waits for
    // the answer: its curves are all there, and a cancel stops nothing)
    if (FFinishPending && !FPendingCancelled)
        FCancelTooLate = true;
    FRun->Cancel();
}

// True means that the caller may discard the curves: nothing to save, No, or a save that worked.
// Cancel and a failed or abandoned save give false, and the caller must stop.
bool TMainForm::QuerySaveChanges()
{
    if (!FModified || !FPage->CanSave())
        return true;
    // Set while the box is open, so that QuestionOpen holds back the end of a run and closeEvent
    // does not ask a second time.
    FAsking = true;
    // (the question names the document, as the title does, and stands on the window)
    const int answer = MessageDlgOn(this, QString::fromLatin1(SSaveChanges).arg(DocumentName()),
                                    TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel);
    FAsking = false;
    if (answer == mrNo)
        return true;
    if (answer != mrYes)
        return false;
    return Save();
}

bool TMainForm::Save()
{
    if (FPage->FileName() == QLatin1String("<none>"))
        return SaveAs();
    return SaveFile(FPage->FileName());
}

bool TMainForm::SaveAs()
{
    QString name;
    // When set, this callback supplies the name in place of the dialog; an empty name counts as
    // cancelled in both cases.
    if (OnChooseSaveName) {
        name = OnChooseSaveName();
    } else {
        QFileDialog dlg(this, QString(), FileDialogFolder(), QString::fromLatin1(FileFilter));
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("tdc"));
        dlg.selectFile(ProposedSaveName());
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            name = dlg.selectedFiles().first();
    }
    if (name.isEmpty() || !SaveFile(name))
        return false;
    // Read back from the page after the save, so the folder for the next dialog follows the name
    // the page really holds.
    FSaveName = FPage->FileName();
    RedrawAllCurves();
    return true;
}

// The question about unsaved changes comes before loading, because a successful load replaces the
// curves.
bool TMainForm::OpenFile(const QString& AFileName)
{
    CloseShowCurves();
    if (!QuerySaveChanges())
        return false;
    const bool ok = FPage->LoadFromFile(AFileName);
    // A refused file leaves the page as it was, and so its diagrams: they
    // are drawn anew only for the curves of a file that was read.
    if (ok) {
        FUserMaxFreq = 0;
        SetModified(false);
        FMRUList->SetMRUFile(FPage->FileName());
        FSaveName = FPage->FileName();
        FMRUList->SaveToRegistry();
        RedrawAllCurves();
    }
    UpdateMenus();
    return ok;
}

bool TMainForm::SaveFile(const QString& AFileName)
{
    const bool ok = FPage->SaveToFile(AFileName);
    // Updated after a failure too, so the title agrees with the name the page has after the
    // attempt.
    UpdateTitle();
    if (ok) {
        SetModified(false);
        FMRUList->SetMRUFile(FPage->FileName());
        FMRUList->SaveToRegistry();
    }
    return ok;
}

// Limits the value to a tenth and ten times the curves' own maximum: with 10 MHz the range is 1 to
// 100, and 0.5 becomes 1. The lower end of the axis stays as it is.
void TMainForm::SetMaxFrequency(float Value)
{
    // kept for every later drawing of these curves (show / hide, save as)
    FUserMaxFreq = std::clamp(Value, 0.1f * FMaxFreq, 10 * FMaxFreq);
    for (TCombiDiagram2D* d : {FDiagPhase, FDiagGroup}) {
        d->Axis().SetUserUnitsX(d->Axis().XUsLo(), FUserMaxFreq, 0);
        d->ModifyAndInvalidate();
    }
}

void TMainForm::ScaleFrequency()
{
    // Proposes the current upper end, but no more than the curves' own maximum, so a widened axis
    // is offered its normal range again.
    float v = float(std::min(FDiagPhase->Axis().XUsHi(), double(FMaxFreq)));
    // the limits are those SetMaxFrequency keeps to, rounded as shown
    const double lo = QString::asprintf("%0.5g", 0.1 * FMaxFreq).toDouble();
    const double hi = QString::asprintf("%0.5g", 10.0 * FMaxFreq).toDouble();
    if (GenericInputFloat(QStringLiteral("Enter max. frequency"), QStringLiteral("Frequency [MHz]:"), "%0.5g", v,
                          false, lo, hi, QStringLiteral("The maximum frequency"), QStringLiteral("MHz")))
        SetMaxFrequency(v);
}

void TMainForm::ExportToExcel()
{
    // Whatever goes wrong (memory, the library, the file) ends in a message;
    // the curves and the program stay.
    QString failure;
    try {
        TMSExcel excel;
        if (!excel.StartExcel()) {
            TMSExcel::ShowNoExcelError();
            return;
        }
        TWorkbookFill fill;
        TExcelWorkbook* book = BuildDispersionWorkbook(
            excel, FPage->Data(), GetProductName() + QLatin1Char(' ') + GetVersionText(false), &fill);
        // Without a workbook nothing is shown and no message is given here.
        if (book)
            excel.ShowWorkbook(book, fill);
        return;
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("There is not enough memory for it.");
    } catch (const Exception& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("An unknown error occurred.");
    }
    MessageDlgOn(this, QString::fromLatin1(SExportFailed) + failure, TMsgDlgType::mtError, mbOK);
}

// Gives a name without its extension: "/data/plate.tdc" becomes "/data/plate". An unsaved document
// gives a bare name without a folder.
QString TMainForm::PageImageName() const
{
    const QFileInfo file(FPage->FileName());
    if (FPage->FileName() != QLatin1String("<none>") && !file.completeBaseName().isEmpty())
        return file.absolutePath() + QLatin1Char('/') + file.completeBaseName();
    // not saved yet: the material's name, made a file name
    return FileNameFrom(FPage->Setup().Name);
}

void TMainForm::PrintPage()
{
    CloseShowCurves();
    TPreviewDialog preview(this);
    preview.DocTitle = windowTitle();
    preview.ImageName = PageImageName();
    // The preview calls back with the target to draw on, so the page is drawn while the dialog is
    // running.
    preview.Execute([this](TPreviewDialog*, TTargetInfo& Target) { FPage->Print(&Target); }, true);
}

void TMainForm::ShowHideCurves()
{
    // The same action opens and closes the window, which is why it carries a check mark.
    if (FfmDispOnOff) {
        CloseShowCurves();
        return;
    }
    FfmDispOnOff = new TfmDispOnOff(this);
    FfmDispOnOff->setAttribute(Qt::WA_DeleteOnClose);
    // Closing is refused while a click is still being drawn, since the window's own check box
    // started that drawing.
    FfmDispOnOff->OnCloseQuery = [this] { return !FInOnOff; };
    // The pointer is emptied before the menu update, which reads it for the check mark.
    FfmDispOnOff->OnClose = [this] {
        FfmDispOnOff = nullptr;
        UpdateMenus();
    };
    FfmDispOnOff->Show(
        FPage->Data(), [this](int tag, bool on) { ModeCheckClick(false, tag, on); },
        [this](int tag, bool on) { ModeCheckClick(true, tag, on); });
}

// One box switches the phase and the group curve of the same index together. The visibility lives
// in the page's curves, so it holds for later redraws.
void TMainForm::ModeCheckClick(bool Symmetric, int Tag, bool Checked)
{
    if (Tag < 0)
        return;
    TDispersionData& d = FPage->Data();
    TPointXYListList* lists[2] = {&d.PhaseModesA(), &d.GroupModesA()};
    if (Symmetric)
        lists[0] = &d.PhaseModesS(), lists[1] = &d.GroupModesS();
    for (TPointXYListList* l : lists)
        if (TPointXYList* c = l->GetList(Tag))
            c->SetVisible(Checked);
    // A click that arrives during a redraw still changes the visibility but starts no redraw
    // inside the running one.
    if (!FInOnOff) {
        FInOnOff = true;
        RedrawAllCurves();
        FInOnOff = false;
    }
}

void TMainForm::CloseShowCurves()
{
    if (FfmDispOnOff)
        FfmDispOnOff->close();
}

// The curves are declared before the dialog because it keeps pointers into them; as locals they
// are destroyed after it.
void TMainForm::FindGroupVelocity()
{
    TDispersionCurves curves;
    FPage->GetDispersionCurves(curves);
    TfmFindVelocity dlg(this);
    dlg.Execute(curves);
}

// Refuses the event at first and accepts it at the end alone, so each early return keeps the
// window open. During a run the close is remembered in FClosing, and RunFinished calls close()
// again.
void TMainForm::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (FRunning) {
        // The question stands on the status window (which stays on top);
        // the window goes once the run has ended.
        if (!FClosing) {
            bool yes = false;
            // A guarded copy: the status window may be gone when its question returns, and the
            // pointer then reads null.
            if (QPointer<TfmDispersionStatus> status = FfmStatus) {
                status->BtnCancelClick();
                yes = status && status->Cancel();
            } else if (!QuestionOpen()) {
                yes = MessageDlgOn(this, QString::fromLatin1(SAskCancel), TMsgDlgType::mtConfirmation, mbYes | mbNo) ==
                      mrYes;
            }
            if (!yes)
                return;
        }
        FClosing = true;
        CancelConfirmed();
        // a run that ended while the question was open ends the window now
        if (FFinishPending)
            QTimer::singleShot(0, this, [this] { FinishPendingRun(); });
        return;
    }
    // Reset before the question, so that after a Cancel here a later run does not close the window
    // at its end.
    FClosing = false;
    if (FAsking || !QuerySaveChanges())
        return;
    CloseShowCurves();
    {
        TAskedSettingsSave asked;   // the program's exit: a failed save is told
        TPositionSaver(QStringLiteral("Main")).SaveToRegistry(this);
    }
    e->accept();
    QMainWindow::closeEvent(e);
}

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The stored position is applied at the first showing only; later ones keep where the user has
    // put the window.
    if (!FActivated) {
        FActivated = true;
        TPositionSaver(QStringLiteral("Main")).LoadFromRegistry(this);
    }
}

void TMainForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Another window may have changed the state meanwhile, so the menus are updated when this one
    // becomes active again.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        UpdateMenus();
}
