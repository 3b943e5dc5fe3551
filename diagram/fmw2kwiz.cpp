#include "diagram/fmw2kwiz.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <exception>

#include "base/mathutil.h"
#include "base/ui/hdctools.h"
#include "base/ui/prompt.h"
#include "base/ui/resimages.h"
#include "base/ui/statpan.h"
#include "base/ui/vvinfo.h"

namespace {

// Sizes at 96 pixels per inch.
constexpr int kWidth = 540, kHeight = 340;
constexpr int kBandHeight = 60;
constexpr int kButtonWidth = 90, kButtonHeight = 25;
constexpr int kButtonRowFromBottom = 37;
constexpr int kLineFromBottom = 49;
constexpr int kCancelShift = 106;

// The picture of the title band: a parcel with an arrow into it, drawn at
// 48 x 48 pixels with its own alpha channel.
QImage InstallerImage(qreal Ratio)
{
    QImage img(int(std::ceil(48 * Ratio - 1e-9)), int(std::ceil(48 * Ratio - 1e-9)), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(Ratio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The box: front, side and lid faces.
    const QPolygonF front({QPointF(6, 22), QPointF(28, 28), QPointF(28, 46), QPointF(6, 40)});
    const QPolygonF side({QPointF(28, 28), QPointF(42, 22), QPointF(42, 40), QPointF(28, 46)});
    const QPolygonF lid({QPointF(6, 22), QPointF(20, 16), QPointF(42, 22), QPointF(28, 28)});
    p.setPen(QPen(QColor(110, 72, 30), 1));
    p.setBrush(QColor(214, 160, 92));
    p.drawPolygon(front);
    p.setBrush(QColor(180, 126, 62));
    p.drawPolygon(side);
    p.setBrush(QColor(120, 80, 36));
    p.drawPolygon(lid);
    // The arrow coming down into the box.
    QPainterPath arrow;
    arrow.moveTo(19, 2);
    arrow.lineTo(29, 2);
    arrow.lineTo(29, 13);
    arrow.lineTo(35, 13);
    arrow.lineTo(24, 25);
    arrow.lineTo(13, 13);
    arrow.lineTo(19, 13);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(20, 100, 40), 1));
    p.setBrush(QColor(60, 170, 80));
    p.drawPath(arrow);
    return img;
}

// The picture drawn for a device pixel ratio (its pixels the size times
// Ratio).
QImage TopImageOf(const QString& name, qreal Ratio)
{
    QImage img = ResourceImageAt(name, Ratio);
    if (img.isNull() && name == QLatin1String("bmpInstaller"))
        img = InstallerImage(Ratio);
    return img;
}

}  // namespace

// --- TfmW2KWizard ------------------------------------------------------------------

TfmW2KWizard::TfmW2KWizard(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(GetProductVersionText(QString()));
    setFixedSize(S(kWidth), S(kHeight));

    FPnWhite = new QWidget(this);
    FPnWhite->setObjectName(QStringLiteral("PnWhite"));
    FPnWhite->setAutoFillBackground(true);
    QPalette pal = FPnWhite->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    FPnWhite->setPalette(pal);

    FTopImage = new QLabel(FPnWhite);
    FTopImage->setScaledContents(true);
    FTopImage->hide();

    FLBTitle = new QLabel(QStringLiteral("Specify Title here."), FPnWhite);
    QFont bold = font();
    bold.setBold(true);
    FLBTitle->setFont(bold);
    FLBTitle->move(S(16), S(8));
    FLBTitle->adjustSize();
    FLBHeader = new QLabel(QStringLiteral("Specify Header here."), FPnWhite);
    FLBHeader->move(S(32), S(30));
    FLBHeader->adjustSize();

    // The band's bottom line and the bottom line above the buttons: a dark
    // line over a light one.
    FBvWhite = new QFrame(this);
    FBvWhite->setFrameShape(QFrame::HLine);
    FBvWhite->setFrameShadow(QFrame::Sunken);
    FBvBottom = new QFrame(this);
    FBvBottom->setFrameShape(QFrame::HLine);
    FBvBottom->setFrameShadow(QFrame::Sunken);

    FBtnInfo = new TBtnInfo(this);
    FBtnInfo->setObjectName(QStringLiteral("BtnInfo"));
    FBtnInfo->setAutoDefault(false);
    FBtnHelp = new TBtnHelp(this);
    FBtnHelp->setObjectName(QStringLiteral("BtnHelp"));
    FBtnHelp->setAutoDefault(false);
    FBtnPrev = new QPushButton(QStringLiteral("< &Back"), this);
    FBtnPrev->setObjectName(QStringLiteral("BtnBack"));
    FBtnPrev->setAutoDefault(false);
    FBtnNext = new QPushButton(QStringLiteral("&Next >"), this);
    FBtnNext->setObjectName(QStringLiteral("BtnNext"));
    FBtnNext->setDefault(true);
    for (QPushButton* b : {static_cast<QPushButton*>(FBtnInfo), static_cast<QPushButton*>(FBtnHelp), FBtnPrev, FBtnNext})
        b->resize(S(kButtonWidth), S(kButtonHeight));
    connect(FBtnNext, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(FBtnPrev, &QPushButton::clicked, this, [this] { BackClick(); });

    PlaceControls();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

int TfmW2KWizard::S(int x) const
{
    return RoundEven32(double(x) * logicalDpiX() / 96.0);
}

QFont TfmW2KWizard::LineFont() const
{
    QFont f = font();
    if (IsFontInstalled(QStringLiteral("Tahoma")))
        f.setFamily(QStringLiteral("Tahoma"));
    return f;
}

void TfmW2KWizard::SetLineText(const QString& AText)
{
    FLineText = AText;
    PlaceControls();
    update();
}

void TfmW2KWizard::LoadTopImage(const QString& ResID)
{
    const QImage img = TopImageOf(ResID, 1);
    if (img.isNull())
        return;
    FTopImageID = ResID;
    FTopImageSize = QSize(S(img.width()), S(img.height()));
    FTopImageRatio = 0;
    DrawTopImage();
    FTopImage->show();
    FTopImage->raise();  // over a title or header that runs that far
    PlaceControls();
}

void TfmW2KWizard::DrawTopImage()
{
    // Drawn in the screen's pixels at its place's size, so it is as sharp
    // as the text beside it at any ratio (an image of the design size
    // would be enlarged, and blurred, on a screen of ratio 2).
    const qreal dpr = devicePixelRatioF();
    if (FTopImageID.isEmpty() || dpr == FTopImageRatio)
        return;
    const QImage design = TopImageOf(FTopImageID, 1);
    if (design.isNull() || design.width() <= 0)
        return;
    QImage img = TopImageOf(FTopImageID, dpr * FTopImageSize.width() / design.width());
    img.setDevicePixelRatio(dpr);
    FTopImage->setPixmap(QPixmap::fromImage(img));
    FTopImageRatio = dpr;
}

void TfmW2KWizard::showEvent(QShowEvent* e)
{
    DrawTopImage();  // the screen it shows on
    QDialog::showEvent(e);
}

void TfmW2KWizard::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ScreenChangeInternal)
        DrawTopImage();
}

void TfmW2KWizard::PlaceControls()
{
    const int w = width(), h = height();
    FPnWhite->setGeometry(0, 0, w, S(kBandHeight));
    FBvWhite->setGeometry(0, S(kBandHeight) - 1, w, 2);
    if (!FTopImage->isHidden()) {
        FTopImage->setGeometry(w - S(8) - FTopImageSize.width(), (S(kBandHeight) - FTopImageSize.height()) / 2,
                               FTopImageSize.width(), FTopImageSize.height());
    }
    const int left = FLineText.isEmpty() ? 0 : QFontMetrics(LineFont()).horizontalAdvance(FLineText) + 12;
    FBvBottom->setGeometry(left, h - S(kLineFromBottom), w - left, 2);
    const int y = h - S(kButtonRowFromBottom);
    FBtnInfo->move(S(8), y);
    FBtnHelp->move(S(8) + S(kButtonWidth) + S(6), y);
    FBtnPrev->move(w - S(188), y);
    FBtnNext->move(w - S(98), y);
}

void TfmW2KWizard::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    PlaceControls();
}

void TfmW2KWizard::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    if (FLineText.isEmpty())
        return;
    // The embossed text: white, then grey one pixel up and to the left.
    QPainter p(this);
    const QFont f = LineFont();
    p.setFont(f);
    const QFontMetrics fm(f);
    const int top = FBvBottom->y() - fm.height() / 2;
    const int baseline = top + fm.ascent();
    p.setPen(Qt::white);
    p.drawText(8, baseline, FLineText);
    p.setPen(QColor(128, 128, 128));
    p.drawText(7, baseline - 1, FLineText);
}

void TfmW2KWizard::keyPressEvent(QKeyEvent* e)
{
    // Esc clicks the cancel button when there is one to click; a wizard
    // without one stays open.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        QPushButton* b = EscapeButton();
        if (b && b->isVisible() && b->isEnabled())
            b->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfmW2KWizard::NextClick()
{
    FNext = true;
}

void TfmW2KWizard::BackClick()
{
    FPrev = true;
}

// --- TfmMSISetup ---------------------------------------------------------------------

TfmMSISetup::TfmMSISetup(QWidget* AOwner) : TfmW2KWizard(AOwner)
{
    BtnInfo()->hide();
    BtnHelp()->hide();
    FBtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    FBtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    FBtnCancel->setAutoDefault(false);
    FBtnCancel->resize(S(90), S(25));
    connect(FBtnCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    SetLineText(MakerName);  // places the controls
}

void TfmMSISetup::PlaceControls()
{
    TfmW2KWizard::PlaceControls();
    if (!FBtnCancel)
        return;
    const int w = width(), y = height() - S(kButtonRowFromBottom);
    FBtnCancel->move(w - S(98), y);
    BtnNext()->move(w - S(98) - S(kCancelShift), y);
    BtnPrev()->move(w - S(188) - S(kCancelShift), y);
}

QRect TfmMSISetup::ClientAreaRect() const
{
    const int bottom = BottomLine()->y() - QFontMetrics(font()).height() / 2;
    return QRect(QPoint(0, TopPanel()->height()), QPoint(width(), bottom) - QPoint(1, 1));
}

TW2KUserSelection TfmMSISetup::Selection() const
{
    // a Cancel is never overridden by a Next or Back that came with it
    if (FCancel)
        return usCancel;
    if (FNext)
        return usNext;
    if (FPrev)
        return usBack;
    return usCancel;
}

TW2KUserSelection TfmMSISetup::Execute()
{
    FNext = false;
    FPrev = false;
    FCancel = false;
    exec();
    return Selection();
}

void TfmMSISetup::NextClick()
{
    TfmW2KWizard::NextClick();
    if (FCloseOnButton)
        done(QDialog::Accepted);
}

void TfmMSISetup::BackClick()
{
    TfmW2KWizard::BackClick();
    if (FCloseOnButton)
        done(QDialog::Rejected);
}

void TfmMSISetup::CancelClick()
{
    FCancel = true;
    if (FCloseOnButton)
        done(QDialog::Rejected);
}

void TfmMSISetup::closeEvent(QCloseEvent* e)
{
    // The close box acts as Cancel while Cancel can be clicked.
    if (FBtnCancel->isVisible() && FBtnCancel->isEnabled()) {
        e->ignore();
        CancelClick();
        return;
    }
    TfmW2KWizard::closeEvent(e);
}

// --- TfmMSISetupSeq ------------------------------------------------------------------

TfmMSISetupSeq::TfmMSISetupSeq(QWidget* AOwner) : TfmMSISetup(AOwner)
{
    FCloseOnButton = false;
}

TW2KUserSelection TfmMSISetupSeq::Execute(TSequenceProc AOnSequence)
{
    FNext = false;
    FPrev = false;
    FCancel = false;
    FPageComplete = false;
    FLastSelection = usCancel;
    FOnSequence = std::move(AOnSequence);
    FSequencePending = true;
    exec();
    FSequencePending = false;
    return FLastSelection;
}

TW2KUserSelection TfmMSISetupSeq::ExecuteSimpleModal()
{
    return Execute([this](QObject*) { ExecuteStep(); });
}

void TfmMSISetupSeq::showEvent(QShowEvent* e)
{
    TfmMSISetup::showEvent(e);
    if (FSequencePending && isModal()) {
        FSequencePending = false;
        QMetaObject::invokeMethod(this, [this] { SequenceMessage(); }, Qt::QueuedConnection);
    }
}

void TfmMSISetupSeq::SequenceMessage()
{
    repaint();
    try {
        RunSequence();
    } catch (const std::exception& e) {
        if (isVisible())
            done(QDialog::Rejected);
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    if (isVisible())
        done(QDialog::Rejected);
}

void TfmMSISetupSeq::RunSequence()
{
    if (FOnSequence)
        FOnSequence(this);
}

TW2KUserSelection TfmMSISetupSeq::ExecuteStep()
{
    // A button that came after the last step had returned (while the
    // sequence left that page or built this one) is this step's: the step
    // does not wait for another.
    if (!FPageComplete && isVisible()) {
        // The loop ends on PageDone, on hide, and when the application
        // exits (QCoreApplication::exit ends every loop and makes new ones
        // return at once, so a waiting step never blocks the shutdown).
        QEventLoop loop;
        FStepLoop = &loop;
        loop.exec();
        FStepLoop = nullptr;
    }
    FLastSelection = Selection();
    // taken: the next step starts afresh
    FNext = false;
    FPrev = false;
    FCancel = false;
    FPageComplete = false;
    return FLastSelection;
}

void TfmMSISetupSeq::PageDone()
{
    FPageComplete = true;
    if (FStepLoop)
        FStepLoop->quit();
}

void TfmMSISetupSeq::hideEvent(QHideEvent* e)
{
    TfmMSISetup::hideEvent(e);
    if (FStepLoop)
        FStepLoop->quit();
}

void TfmMSISetupSeq::NextClick()
{
    TfmMSISetup::NextClick();
    PageDone();
}

void TfmMSISetupSeq::BackClick()
{
    TfmMSISetup::BackClick();
    PageDone();
}

void TfmMSISetupSeq::CancelClick()
{
    TfmMSISetup::CancelClick();
    PageDone();
}

void TfmMSISetupSeq::SetClient(QWidget* AClient)
{
    if (!AClient)
        return;
    AClient->setParent(this, Qt::Widget);
    AClient->setGeometry(ClientAreaRect());
    AClient->raise();
    AClient->show();
    FClient = AClient;
}

void TfmMSISetupSeq::PlaceControls()
{
    TfmMSISetup::PlaceControls();
    if (FClient)
        FClient->setGeometry(ClientAreaRect());
}
