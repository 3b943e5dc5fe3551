/*
 * Provides two controls for a wave diagram: a bar with buttons, mode box and horizontal scroll
 * bar, and a vertical scroll bar for the fixed amplitude maximum. A user's action changes the
 * diagram first; DiagramChanged then calls OnChange or, without a handler, has the diagram repaint
 * itself. In the other direction UpdateScroller moves a scroll bar to match the diagram. While it
 * does, FCanUpdate or FUpdating is set so that the bar's own signal is not taken for a user's
 * action.
 */
#include "trview/trctrpan.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QPixmap>
#include <algorithm>

#include "base/mathutil.h"
#include "base/ui/basctrl.h"
#include "base/ui/btntmspd.h"
#include "base/ui/hdctools.h"
#include "base/ui/resimages.h"
#include "diagram/scaler.h"
#include "trview/trlangconst.h"

namespace {

// A button icon: the image and its greyed copy for the disabled state.
QIcon GlyphIcon(const QImage& AImage)
{
    // Greying works in place, so it is done on a copy and the normal picture keeps its colours.
    QImage grey = AImage;
    GrayBitmap(grey, true);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(AImage), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(grey), QIcon::Disabled);
    return icon;
}

// The glyph of a button resource; on a screen of many colours the richer
// picture where there is one.
QIcon ButtonIcon(const QString& AGlyph, const QString& AHighColor)
{
    if (!AHighColor.isEmpty() && IsHighColorScreen() && HasResourceImage(AHighColor))
        return GlyphIcon(ResourceImage(AHighColor));
    const QImage pair = ResourceImage(AGlyph);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(ResourceImageOnly(AGlyph)), QIcon::Normal);
    // A pair resource holds the normal and the disabled picture side by side: from one 32 pixels
    // wide, the right half starting at 16 becomes the disabled icon. Other resources leave the
    // disabled look to Qt.
    if (IsImagePairResource(AGlyph))
        icon.addPixmap(QPixmap::fromImage(pair.copy(pair.width() / 2, 0, pair.width() / 2, pair.height())),
                       QIcon::Disabled);
    return icon;
}

bool IsPlainF1(const QKeyEvent* e)
{
    // Only Shift, Ctrl and Alt count as modifiers here; F1 with the keypad or Meta flag still
    // passes.
    return e->key() == Qt::Key_F1 &&
           (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
}

// F1 asks the first parent that answers help requests.
bool AskParentForHelp(QWidget* AFrom)
{
    // Only the direct parent is tried. The result is false without one, or when it is not a
    // TFocusControl.
    if (auto* p = AFrom ? qobject_cast<TFocusControl*>(AFrom->parentWidget()) : nullptr)
        return p->DoHelp();
    return false;
}

}  // namespace

// ------------------------------------------------------------ TTRDiaControlPanel

TTRDiaControlPanel::TTRDiaControlPanel(QWidget* AOwner) : QWidget(AOwner)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    auto makeButton = [this](const QString& AGlyph, const QString& AHighColor, bool ARepeat) {
        auto* b = new TTimerSpeedButton(this);
        b->setIcon(ButtonIcon(AGlyph, AHighColor));
        if (ARepeat)
            b->SetTimeBtnState(tbAllowTimer);
        return b;
    };
    FBtnPrevSet = makeButton(QStringLiteral("bmpglPrevSet"), QStringLiteral("resbmptrPrev256"), true);
    FBtnNextSet = makeButton(QStringLiteral("bmpglNextSet"), QStringLiteral("resbmptrNext256"), true);
    FBtnZoomIn = makeButton(QStringLiteral("bmpglZoomIn"), QStringLiteral("resbmptrZoomIn256"), false);
    FBtnZoomOut = makeButton(QStringLiteral("bmpglZoomOut"), QStringLiteral("resbmptrZoomOut256"), false);
    FBtnPlayWave = makeButton(QStringLiteral("bmpglPlayWave"), QString(), true);
    connect(FBtnPrevSet, &QAbstractButton::clicked, this, [this] { BtnPrevSetClick(); });
    connect(FBtnNextSet, &QAbstractButton::clicked, this, [this] { BtnNextSetClick(); });
    connect(FBtnZoomIn, &QAbstractButton::clicked, this, [this] {
        if (FDiagram) {
            FDiagram->ZoomView(0.5f);
            DiagramChanged();
        }
    });
    connect(FBtnZoomOut, &QAbstractButton::clicked, this, [this] {
        if (FDiagram) {
            FDiagram->ZoomView(2.0f);
            DiagramChanged();
        }
    });
    connect(FBtnPlayWave, &QAbstractButton::clicked, this, [this] {
        if (FDiagram)
            FDiagram->PlayWave();
    });

    FComboMode = new QComboBox(this);
    FComboMode->addItems({QStringLiteral("Sampled Signal"), QStringLiteral("Lin. Freq. Spect."),
                          QStringLiteral("Log. Freq. Spect. [dB]")});
    FComboMode->setCurrentIndex(int(FDisplayMode));
    // The activated signal comes only from a choice by the user, so the setCurrentIndex calls in
    // this class do not reach ModeChosen.
    connect(FComboMode, &QComboBox::activated, this, [this](int i) { ModeChosen(i); });
    FComboMode->installEventFilter(this);

    FScrollHorz = new QScrollBar(Qt::Horizontal, this);
    FScrollHorz->setPageStep(10);
    connect(FScrollHorz, &QScrollBar::valueChanged, this, [this](int v) { ScrollChanged(v); });
    FScrollHorz->installEventFilter(this);

    FBevel = new QFrame(this);
    FBevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    FBevel->setLineWidth(1);

    FCanUpdate = true;
    UpdateControlUI();
    // Must precede UpdateItems, which looks at whether the play button is hidden; the setters
    // below keep the same order.
    Arrange();
    UpdateItems();
}

TTRDiaControlPanel::~TTRDiaControlPanel() = default;

// Accepts null: the buttons are then disabled and the scroll bar hidden. The diagram is not
// repainted.
void TTRDiaControlPanel::SetTRDiagram(TCustomWaveDiagram* Value)
{
    FDiagram = Value;
    UpdateItems();
    UpdateScroller();
}

void TTRDiaControlPanel::SetCanChangeSet(bool Value)
{
    if (Value == FCanChangeSet)
        return;
    FCanChangeSet = Value;
    Arrange();
    UpdateItems();
}

void TTRDiaControlPanel::SetCanChangeMode(bool Value)
{
    if (Value == FCanChangeMode)
        return;
    FCanChangeMode = Value;
    Arrange();
    UpdateItems();
}

void TTRDiaControlPanel::SetCanPlayWave(bool Value)
{
    if (Value == FCanPlayWave)
        return;
    FCanPlayWave = Value;
    Arrange();
    UpdateItems();
}

void TTRDiaControlPanel::SetDisplayMode(TTRDisplayMode Value)
{
    FDisplayMode = Value;
    // The index is limited to the three entries of the box, while FDisplayMode keeps the value as
    // given. The diagram is not touched; ModeChosen does that.
    FComboMode->setCurrentIndex(std::clamp(int(Value), 0, 2));
}

void TTRDiaControlPanel::UpdateControlUI()
{
    FBtnPrevSet->setToolTip(STRHintPrevSet);
    FBtnNextSet->setToolTip(STRHintNextSet);
    FBtnZoomIn->setToolTip(STRHintZoomIn);
    FBtnZoomOut->setToolTip(STRHintZoomOut);
    FBtnPlayWave->setToolTip(STRHintPlayWave);
    FComboMode->setToolTip(STRHintDisplayMode);
}

QSize TTRDiaControlPanel::sizeHint() const
{
    // Two pixels above and below the mode box, the same height that Arrange fixes.
    return QSize(QWidget::sizeHint().width(), FComboMode->sizeHint().height() + 4);
}

// Places the controls from left to right, with hidden groups taking no room. With a box height h
// of 22, 96 dpi and everything shown, the set buttons stand at 2 and 24, zoom at 50 and 72, play
// at 94, the box from 120 to 304 and the scroll bar at 308, which gets the remaining width less 3
// pixels.
void TTRDiaControlPanel::Arrange()
{
    const int h = FComboMode->sizeHint().height();
    const int panelH = h + 4;
    setFixedHeight(panelH);
    int x = 2;
    FBtnPrevSet->setVisible(FCanChangeSet);
    FBtnNextSet->setVisible(FCanChangeSet);
    if (FCanChangeSet) {
        FBtnPrevSet->setGeometry(2, 2, h, h);
        FBtnNextSet->setGeometry(h + 2, 2, h, h);
        x = 2 * h + 6;
    }
    FBtnZoomIn->setGeometry(x, 2, h, h);
    FBtnZoomOut->setGeometry(x + h, 2, h, h);
    x += 2 * h;
    FBtnPlayWave->setVisible(FCanPlayWave);
    if (FCanPlayWave) {
        FBtnPlayWave->setGeometry(x, 2, h, h);
        x += h;
    }
    FComboMode->setVisible(FCanChangeMode);
    int b = x + 4;
    if (FCanChangeMode) {
        const int boxW = RoundEven32(184.0 * logicalDpiX() / 96.0);
        FComboMode->setGeometry(b, 2, boxW, h);
        b = x + boxW + 8;
    }
    // The width is kept from going negative when the panel is narrower than its buttons.
    FScrollHorz->setGeometry(b, (panelH - 20) / 2, std::max(0, width() - b - 3), 20);
    FBevel->setGeometry(0, panelH - 2, width(), 2);
}

void TTRDiaControlPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Only the scroll bar and the line below depend on the width, so the left edge found by
    // Arrange is kept and just the right one moves.
    const int left = FScrollHorz->x();
    FScrollHorz->setGeometry(left, FScrollHorz->y(), std::max(0, width() - left - 3), FScrollHorz->height());
    FBevel->setGeometry(0, height() - 2, width(), 2);
}

void TTRDiaControlPanel::focusInEvent(QFocusEvent* e)
{
    // The panel takes no focus by click or Tab, but code can still give it; the mode box then
    // receives it if it can be used.
    QWidget::focusInEvent(e);
    if (FComboMode->isVisible() && FComboMode->isEnabled())
        FComboMode->setFocus();
}

bool TTRDiaControlPanel::eventFilter(QObject* o, QEvent* e)
{
    // The box and the scroll bar would otherwise get the key themselves. F1 is swallowed even when
    // the parent gives no help.
    if ((o == FComboMode || o == FScrollHorz) && e->type() == QEvent::KeyPress &&
        IsPlainF1(static_cast<QKeyEvent*>(e))) {
        AskParentForHelp(this);
        return true;
    }
    return QWidget::eventFilter(o, e);
}

bool TTRDiaControlPanel::IsNextSet()
{
    // A handler decides alone, before FCanChangeSet and the diagram are looked at, and it may be
    // given a null diagram.
    if (OnIsNextSet)
        return OnIsNextSet(FDiagram);
    if (!FCanChangeSet || !FDiagram)
        return false;
    return FDiagram->HasNextSet();
}

bool TTRDiaControlPanel::IsPrevSet()
{
    if (OnIsPrevSet)
        return OnIsPrevSet(FDiagram);
    if (!FCanChangeSet || !FDiagram)
        return false;
    return FDiagram->HasPreviousSet();
}

void TTRDiaControlPanel::BtnPrevSetClick()
{
    // A handler replaces the whole step, so it must also see to the redraw and the notice that
    // otherwise follow. Without one, nothing is reported when there is no previous set.
    if (OnPrevSet) {
        OnPrevSet();
        return;
    }
    if (FDiagram && FDiagram->GotoPreviousSet()) {
        DiagramChanged();
        if (OnSetChange)
            OnSetChange();
    }
}

void TTRDiaControlPanel::BtnNextSetClick()
{
    if (OnNextSet) {
        OnNextSet();
        return;
    }
    if (FDiagram && FDiagram->GotoNextSet()) {
        DiagramChanged();
        if (OnSetChange)
            OnSetChange();
    }
}

void TTRDiaControlPanel::DiagramChanged()
{
    // The buttons are brought up to date even while UpdateScroller is at work; only the redraw is
    // held back then.
    UpdateItems();
    if (!FCanUpdate)
        return;
    // The scroll bar follows the new view as well.
    UpdateScroller();
    if (OnChange)
        OnChange();
    else if (FDiagram)
        FDiagram->ModifyAndInvalidate();
}

void TTRDiaControlPanel::UpdateItems()
{
    TCustomWaveDiagram* d = FDiagram;
    // False without a diagram, and tested first wherever d is used below, which keeps those calls
    // from reaching a null pointer.
    const bool usable = d && d->HasData() && !d->ForceInvalid();
    FComboMode->setEnabled(usable);
    FBtnNextSet->setEnabled(usable && IsNextSet());
    FBtnPrevSet->setEnabled(usable && IsPrevSet());
    // isHidden tells whether Arrange has hidden the button. isVisible would also be false as long
    // as the window itself is not shown.
    FBtnPlayWave->setEnabled(usable && !FBtnPlayWave->isHidden());
    const bool scroll = usable && d->ViewRange() < d->Samples();
    // Hiding a focused widget makes Qt move the focus on to another one; giving it to the parent
    // first keeps the keyboard with the diagram's container.
    if (!scroll && FScrollHorz->hasFocus() && parentWidget() && parentWidget()->focusPolicy() != Qt::NoFocus)
        parentWidget()->setFocus();
    FScrollHorz->setVisible(scroll);
    FBtnZoomIn->setEnabled(usable && d->MinRange() < d->ViewRange());
    FBtnZoomOut->setEnabled(usable && d->ViewRange() < d->Samples());
}

void TTRDiaControlPanel::UpdateScroller()
{
    if (!FDiagram)
        return;
    // Stops ScrollChanged from writing positions back while the bar is being adjusted. It has to
    // be set again on every way out, or the bar would stay dead.
    FCanUpdate = false;
    const int32_t samples = FDiagram->Samples();
    if (samples <= 0) {
        FScrollHorz->hide();
        FScrollHorz->setPageStep(0);
    } else {
        // The bar's positions are the first samples of all views of this
        // range; its page is the view.
        const int32_t range = std::clamp(FDiagram->ViewRange(), 0, samples);
        // With 1000 samples and a range of 200 the positions run from 0 to 800. If neither page
        // nor maximum has changed, as after plain scrolling, moving the bar is enough.
        if (FScrollHorz->pageStep() == range && FScrollHorz->maximum() == samples - range) {
            FScrollHorz->setValue(FDiagram->ViewOffset());
        } else {
            FScrollHorz->setPageStep(0);
            // Shrinking the range can move the old position and emit valueChanged: from 800 to a
            // new maximum of 500, for instance. Without the flag above, that 500 would overwrite
            // the diagram's offset before it is read in the next line.
            FScrollHorz->setRange(0, samples - range);
            FScrollHorz->setValue(FDiagram->ViewOffset());
            FScrollHorz->setPageStep(range);
        }
    }
    FCanUpdate = true;
}

void TTRDiaControlPanel::ModeChosen(int Index)
{
    if (Index < 0 || Index > 2)
        return;
    FDisplayMode = TTRDisplayMode(Index);
    if (!FDiagram)
        return;
    FDiagram->SetDisplayMode(FDisplayMode);
    // Neither a fixed amplitude nor earlier zoom steps carry over from the mode shown before.
    FDiagram->SetAutoScale(true);
    FDiagram->ClearZoomHistory();
    DiagramChanged();
}

void TTRDiaControlPanel::ScrollChanged(int Position)
{
    if (!FDiagram || !FCanUpdate)
        return;
    // Keeps the view inside the set: with 1000 samples and a range of 200, a position of 900
    // becomes 800.
    FDiagram->SetViewOffset(std::min(Position, FDiagram->Samples() - FDiagram->ViewRange()));
    DiagramChanged();
}

// ------------------------------------------------------------ TTRDiaFixScalePanel

TTRDiaFixScalePanel::TTRDiaFixScalePanel(QWidget* AOwner)
    : QScrollBar(Qt::Vertical, AOwner), FVertScaler(std::make_unique<TLogScaler>(axYAxis))
{
    setPageStep(5);
    setRange(0, BarMax);
    setValue(0);
    setContentsMargins(1, 1, 1, 1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    SetFixScaleRange(0.02f, 110.0f);
    // Connected last, so the range and value set above do not arrive as changes by the user.
    connect(this, &QScrollBar::valueChanged, this, [this](int v) { BarChanged(v); });
}

TTRDiaFixScalePanel::~TTRDiaFixScalePanel() = default;

void TTRDiaFixScalePanel::SetFixScaleRange(float AMin, float AMax)
{
    if (FVertScaler->UserLo() == double(AMin) && FVertScaler->UserHi() == double(AMax))
        return;
    // Amplitudes from AMin to AMax are spread over the positions 0 to BarMax. On a logarithmic
    // scale both limits must be above zero.
    FVertScaler->SetScaling(AMin, AMax, 0, BarMax, true);
}

void TTRDiaFixScalePanel::UpdateScroller()
{
    if (!FDiagram)
        return;
    // With automatic scaling the upper limit grows to at least twice the current maximum, leaving
    // room to move up later: limits of 0.02 to 110 and a maximum of 80 give 0.02 to 160. It is not
    // lowered here.
    if (FDiagram->AutoScale())
        SetFixScaleRange(float(FVertScaler->UserLo()),
                         float(std::max(2.0 * FDiagram->FixMax(), FVertScaler->UserHi())));
    FUpdating = true;
    // The position is a rounded one, so letting its signal through would replace the diagram's
    // exact maximum with a slightly different value.
    setValue(FVertScaler->UserToDispRound(FDiagram->FixMax(), true));
    FUpdating = false;
}

void TTRDiaFixScalePanel::DiagramChanged()
{
    if (OnChange)
        OnChange();
    else if (FDiagram)
        FDiagram->ModifyAndInvalidate();
}

void TTRDiaFixScalePanel::keyPressEvent(QKeyEvent* e)
{
    if (IsPlainF1(e)) {
        AskParentForHelp(this);
        return;
    }
    QScrollBar::keyPressEvent(e);
}

void TTRDiaFixScalePanel::BarChanged(int Position)
{
    // The bar only follows while scaling is automatic; moving it changes the maximum just with a
    // fixed scale.
    if (FUpdating || !FDiagram || FDiagram->AutoScale())
        return;
    FDiagram->SetFixMax(float(FVertScaler->DispToUser(Position)));
    DiagramChanged();
}
