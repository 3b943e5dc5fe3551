#include "tralux/ui/fmwaveform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "storage/trbasfil.h"
#include "storage/trgenopn.h"
#include "trview/trcntn.h"

namespace {

// The smallest frame a waveform is worth showing in, the height wanted
// below or above the main window, and the gap to it.
constexpr int MinWidth = 320;
constexpr int MinHeight = 120;
constexpr int BandHeight = 300;
constexpr int Gap = 8;

} // namespace

TfmWaveForm::TfmWaveForm() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("Waveform"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The program ends with its main window, whether this one is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    FTRContainer = new TTRDiagramContainer(this);
    lay->addWidget(FTRContainer);
    // the container's own close (its popup) closes the window
    FTRContainer->OnCanClose = [this](TTRDiagramContainer*, bool& CanClose) {
        CanClose = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    };
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    resize(std::min(r.width(), 1024), BandHeight);
}

QRect TfmWaveForm::PlaceBeside(const QRect& AMain, const QRect& AScreen, const QMargins& AFrame, const QRect& AKeepFree)
{
    const int bandBelow = std::min(BandHeight + AFrame.top() + AFrame.bottom(), AScreen.bottom() - AMain.bottom() - Gap);
    const int bandAbove = std::min(BandHeight + AFrame.top() + AFrame.bottom(), AMain.top() - AScreen.top() - Gap);
    const QRect bands[] = {
        QRect(QPoint(AMain.right() + 1 + Gap, AMain.top()), QPoint(AScreen.right(), AMain.bottom())),
        QRect(QPoint(AScreen.left(), AMain.top()), QPoint(AMain.left() - 1 - Gap, AMain.bottom())),
        QRect(AScreen.left(), AMain.bottom() + 1 + Gap, AScreen.width(), bandBelow),
        QRect(AScreen.left(), AMain.top() - Gap - bandAbove, AScreen.width(), bandAbove),
    };
    QRect best;
    for (const QRect& b : bands) {
        if (b.width() < MinWidth || b.height() < MinHeight)
            continue;
        if (int64_t(b.width()) * b.height() > int64_t(best.width()) * best.height())
            best = b;
    }
    if (best.isValid())
        return best;
    // No room beside it: the bottom of the screen, leaving the main
    // window's title bar free.
    const int titleBottom = AMain.top() + AFrame.top();
    const int wanted = BandHeight + AFrame.top() + AFrame.bottom();
    const int top = std::max(AScreen.bottom() + 1 - wanted, titleBottom + Gap);
    const QRect bottom(QPoint(AScreen.left(), top), QPoint(AScreen.right(), std::max(AScreen.bottom(), top + MinHeight)));
    if (!AKeepFree.isValid() || !bottom.intersects(AKeepFree))
        return bottom;
    // The buttons stay free: below them when that holds a useful diagram,
    // else between the title bar and them, else the larger of the two.
    const QRect below(QPoint(AScreen.left(), AKeepFree.bottom() + 1 + Gap), QPoint(AScreen.right(), AScreen.bottom()));
    const int aboveTop = std::max(titleBottom + Gap, AKeepFree.top() - Gap - wanted);
    const QRect above(QPoint(AScreen.left(), aboveTop), QPoint(AScreen.right(), AKeepFree.top() - 1 - Gap));
    if (below.height() >= MinHeight)
        return below.height() > wanted ? QRect(below.topLeft(), QSize(below.width(), wanted)) : below;
    if (above.height() >= MinHeight || above.height() >= below.height())
        return above.height() > 0 ? above : bottom;
    return below.height() > 0 ? below : bottom;
}

void TfmWaveForm::PlaceBeside(const QWidget* AMainWindow)
{
    const QScreen* screen = AMainWindow->screen() ? AMainWindow->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect mainFrame = AMainWindow->frameGeometry();
    const QRect mainClient = AMainWindow->geometry();
    // This window's frame will have the main window's margins.
    const QMargins frame(mainClient.left() - mainFrame.left(), mainClient.top() - mainFrame.top(),
                         mainFrame.right() - mainClient.right(), mainFrame.bottom() - mainClient.bottom());
    const QRect r = PlaceBeside(mainFrame, avail, frame, FKeepFree ? FKeepFree() : QRect());
    move(r.topLeft());
    resize(r.width() - frame.left() - frame.right(), r.height() - frame.top() - frame.bottom());
}

void TfmWaveForm::ShowWaveForm(const QString& AFileName, int32_t ASetNo)
{
    FTRContainer->SetFileName(AFileName);
    FTRContainer->GotoSet(ASetNo);
    ShowWindow();
}

void TfmWaveForm::ShowWaveForm(std::unique_ptr<TTRBasicFile> AFile, const QString& AFileName, int32_t ASetNo,
                               const QString& ARefusal)
{
    FTRContainer->SetFile(std::move(AFile), AFileName, ARefusal);
    FTRContainer->GotoSet(ASetNo);
    ShowWindow();
}

void TfmWaveForm::ShowWindow()
{
    // A question the program waits for stays above every window of it, and
    // keeps the keyboard: a window shown or raised now would cover it (it
    // may lie over the main window, where the box stands), and Enter would
    // answer a box the user cannot see.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) {
        FShowPending = true;
        if (FAwaited != modal) {
            if (FAwaited)
                FAwaited->removeEventFilter(this);
            FAwaited = modal;
            modal->installEventFilter(this);
            // (a box deleted while shown)
            connect(modal, &QObject::destroyed, this, [this] {
                QTimer::singleShot(0, this, [this] {
                    if (FShowPending)
                        ShowWindow();
                });
            });
        }
        return;
    }
    if (FAwaited)
        FAwaited->removeEventFilter(this);
    FAwaited = nullptr;
    FShowPending = false;
    show();
    raise();
}

bool TfmWaveForm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    // The box closed: once its modal loop has ended, the window comes up
    // (or waits for the next box).
    if (AObject == FAwaited && AEvent->type() == QEvent::Hide)
        QTimer::singleShot(0, this, [this] {
            if (FShowPending)
                ShowWindow();
        });
    return QWidget::eventFilter(AObject, AEvent);
}

void TfmWaveForm::closeEvent(QCloseEvent* e)
{
    // (a closed window never comes up for a box that closes later)
    FShowPending = false;
    QWidget::closeEvent(e);
}

std::unique_ptr<TTRBasicFile> TfmWaveForm::OpenPreviewFile(const QString& AFileName, int32_t ASetNo,
                                                           QString& ARefusal)
{
    bool exists = false;
    std::unique_ptr<TTRBasicFile> file = OpenTRFile(AFileName, exists, ARefusal);
    // (a set that cannot be read is read again, and refused, when shown)
    if (file && file->ReadSetHeader(ASetNo))
        file->SeekAndRead(ASetNo, 0, 0, nullptr);
    return file;
}

void TfmWaveForm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        FTRContainer->SetToolsVisible(true);
        FTRContainer->DiagramChanged(true);
    }
}
