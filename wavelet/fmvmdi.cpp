/*
 * Provides a main window whose central MDI area paints a logo behind its document windows. The
 * constructor hooks the form into the command line, but requests wait until Initialize has
 * processed the queue and set FInitialized; from then on NewCommand handles them at once. The
 * first show loads the window position and the logo, and an accepted close saves the position.
 */
#include "wavelet/fmvmdi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "base/ui/resimages.h"

void TLogoMdiArea::SetLogo(const QImage& ALogo)
{
    FLogo = ALogo;
    viewport()->update();
}

QPoint TLogoMdiArea::LogoPosition(const QSize& Client, const QSize& Logo)
{
    // An 800 x 600 client and a 200 x 100 logo give (300, 250). A logo larger than the client gets
    // negative coordinates and is cropped on both sides.
    return {(Client.width() - Logo.width()) / 2, (Client.height() - Logo.height()) / 2};
}

void TLogoMdiArea::paintEvent(QPaintEvent* e)
{
    QMdiArea::paintEvent(e);
    if (FLogo.isNull())
        return;
    QPainter p(viewport());
    const QSize logo = FLogo.deviceIndependentSize().toSize();
    p.drawImage(QRect(LogoPosition(viewport()->size(), logo), logo), FLogo);
}

TVMDIForm::TVMDIForm(QWidget* parent) : QMainWindow(parent)
{
    FMdiArea = new TLogoMdiArea(this);
    setCentralWidget(FMdiArea);
    connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this] { ActiveFormChanged(); });
    // Missing names are only collected here, since a virtual call made during this constructor
    // would not reach an override of OpenFile.
    FInstanceStart = InitCommandLine(
        [this] { NewCommand(); }, [this](const QString& f) { return OpenFile(f); }, nullptr, nullptr,
        [this](const QString& f) {
            FMissingFiles << f;
            return true;
        },
        nullptr, nullptr);
    if (QScreen* s = QGuiApplication::primaryScreen())
        connect(s, &QScreen::geometryChanged, this, [this] { ScreenChanged(); });
}

TVMDIForm::~TVMDIForm()
{
    // The area is a child and is destroyed after this destructor body; its signals must no longer
    // reach the form by then.
    disconnect(FMdiArea, nullptr, this, nullptr);
    // the command line outlives the form: its handlers must not reach it
    TCommandLine& c = CommandLine();
    c.OnNewCmd = nullptr;
    c.OnOpen = nullptr;
}

void TVMDIForm::NewCommand()
{
    if (FInitialized)
        ProcessPendingCommands();
}

bool TVMDIForm::OpenFile(const QString&)
{
    return false;
}

void TVMDIForm::ReportMissingFiles()
{
    // OpenFile names what it cannot open
    const QStringList missing = std::exchange(FMissingFiles, {});
    for (const QString& f : missing)
        OpenFile(f);
    FMissingNamed = FMissingNamed || !missing.isEmpty();
}

void TVMDIForm::Initialize()
{
    ProcessPendingCommands();
    ReportMissingFiles();
    // Set only after the queue is done, so a NewCommand arriving during the processing does not
    // start it a second time.
    FInitialized = true;
    if (FMdiArea->subWindowList().isEmpty() && !QCoreApplication::closingDown())
        QTimer::singleShot(0, this, [this] { ShowFirstForm(); });
}

void TVMDIForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (FShown)
        return;
    FShown = true;
    LoadMainFormPosition(this);
    FMdiArea->SetLogo(ResourceImage(QStringLiteral("bmp_Logo")));
}

void TVMDIForm::closeEvent(QCloseEvent* e)
{
    QMainWindow::closeEvent(e);
    // A refused close saves nothing, and neither does a form that was never shown, as its position
    // was never loaded.
    if (e->isAccepted() && FShown)
        SaveMainFormPosition(this);
}

void TVMDIForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // The event comes both when the window gains and when it loses activation; only the gain
    // counts.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        ActiveFormChanged();
}

void TVMDIForm::ScreenChanged()
{
    // a resolution change can leave the active document window hidden
    QMdiSubWindow* w = FMdiArea->activeSubWindow();
    // Not hidden yet not visible means that nobody hid the window explicitly, so one closed or
    // hidden on purpose stays away.
    if (w && !w->isHidden() && !w->isVisible() && isVisible())
        w->show();
}
