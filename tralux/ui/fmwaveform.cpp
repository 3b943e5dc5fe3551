#include "tralux/ui/fmwaveform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "trview/trcntn.h"

TfmWaveForm::TfmWaveForm(QWidget* AOwner) : QWidget(AOwner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Waveform"));
    setAttribute(Qt::WA_DeleteOnClose);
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
    move(r.topLeft());
    resize(r.width(), 300);
}

void TfmWaveForm::ShowWaveForm(const QString& AFileName, int32_t ASetNo)
{
    FTRContainer->SetFileName(AFileName);
    FTRContainer->GotoSet(ASetNo);
    show();
    raise();
}

void TfmWaveForm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        FTRContainer->SetToolsVisible(true);
        FTRContainer->DiagramChanged(true);
    }
}
