/*
 * Lays out a diagram's plot area from its margins, turns Qt's mouse and key events into the
 * diagrams' own calls, and shows a bubble at the point a click hit. A paint first resets the
 * output margins, lets the base prepare, then computes the plot rectangle, which the hint code
 * reads too. A press reaches MouseDown, which asks the virtual HitTest for a hit and passes it
 * through ShowHitHint and HintText to ShowHintAt. The bubble measures its text before it picks a
 * side of the point, and its painting relies on the box, arrow and side stored then.
 */
#include "diagram/diagbase.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "base/numfmt.h"
#include "base/mathutil.h"

namespace {
constexpr TColor clWhiteC = 0xFFFFFF;
constexpr TColor clBlueC = RGBColor(0, 0, 255);

// Every button other than right and middle maps to left, extra side buttons included. Code that
// needs the real left button therefore also tests ssLeft in the shift state.
TMouseButton ButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
    }
}
}  // namespace

// The flags are single bits, so Ctrl with the left button gives 0x04 | 0x08 = 0x0C. Some callers
// compare the whole value, and one more key or button held then makes the comparison fail.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// ================================================================ TPainter

void TPainter::Hook1(TPainterParams& A, TPainterParams& B)
{
    A.Flag1 = A.Flag2 = false;
    B.Flag1 = B.Flag2 = false;
}

void TPainter::Hook2(TPainterParams& A, TPainterParams& B, TPainterParams& C)
{
    TPainter::Hook1(A, B);
    C.Flag1 = C.Flag2 = false;
}

// ================================================================ TDiagram

TDiagram::TDiagram(QWidget* AOwner) : TBasicControl(AOwner)
{
    SetColor(clWindow);
    setEnabled(true);
    // Qt sends key events to the widget with the focus; a click gives it to the diagram, so
    // KeyDown can be reached afterwards.
    setFocusPolicy(Qt::ClickFocus);
    resize(250, 200);
    SetModified(true);
}

void TDiagram::ChangeMargin(float& field, float v)
{
    // An equal value returns before SetModified, so setting the same margin again does not mark
    // the diagram as changed.
    if (field == v)
        return;
    field = v;
    SetModified(true);
}

void TDiagram::SetCharsAtLeft(float v)
{
    // Kept apart from the working margin, which GrowMargins may widen; DoPaint starts each output
    // from this value. Setting it also takes back any widening of the screen's margin.
    FSetCharsAtLeft = v;
    ChangeMargin(FCharsAtLeft, v);
}

void TDiagram::SetCharsAtRight(float v)
{
    FSetCharsAtRight = v;
    ChangeMargin(FCharsAtRight, v);
}

// Margins only grow here: with 5 characters, a need of 7 gives 7 and a need of 3 changes nothing.
// A margin of -1 stays off unless Always is set; then a need of 0 already turns it into 0.
bool TDiagram::GrowMargins(int32_t Lo, int32_t Hi, bool Always)
{
    const bool screen = TargetDisplay() == tdScreen;
    float& left = screen ? FCharsAtLeft : FOutCharsAtLeft;
    float& right = screen ? FCharsAtRight : FOutCharsAtRight;
    bool grew = false;
    for (auto [field, need] : {std::pair<float*, int32_t>{&left, Lo}, {&right, Hi}})
        if ((Always || *field >= 0) && *field < float(need)) {
            // A screen margin outlives the paint, so its change must be marked for the next one.
            // An output's margin is reset by the next DoPaint and must not mark the control as
            // changed.
            if (screen)
                ChangeMargin(*field, float(need));
            else
                *field = float(need);
            grew = true;
        }
    return grew;
}
void TDiagram::SetLinesOnTop(float v) { ChangeMargin(FLinesOnTop, v); }
void TDiagram::SetLinesOnBottom(float v) { ChangeMargin(FLinesOnBottom, v); }

void TDiagram::SetID(int32_t v)
{
    if (v != FID) {
        FID = v;
        SetModified(true);
    }
}

void TDiagram::SetShowID(bool v)
{
    if (v != FShowID) {
        FShowID = v;
        SetModified(true);
    }
}

int32_t TDiagram::TickLength()
{
    return TextHeight() / 3;
}

// For tw = 8 and th = 15 the tick length t is 5. With 5 characters at the left and 2 at the right,
// the left side takes 40 + 10 + 2 = 52 pixels and the right side 16 + 15 = 31, so a rectangle 250
// wide from 0 keeps 52 to 219.
QRect TDiagram::PlotRectFor(const QRect& R, int32_t tw, int32_t th) const
{
    const int32_t t = th / 3;
    int32_t left = R.left(), top = R.top();
    int32_t right = R.left() + R.width(), bottom = R.top() + R.height();
    const bool screen = TargetDisplay() == tdScreen;
    const float charsAtLeft = screen ? FCharsAtLeft : FOutCharsAtLeft;
    const float charsAtRight = screen ? FCharsAtRight : FOutCharsAtRight;
    if (charsAtLeft >= 0)
        left += RoundEven32(double(tw) * charsAtLeft) + 2 * t + 2;
    // Exactly zero characters still leave one and a half tick lengths, 6 pixels for t = 4; only a
    // negative value leaves nothing.
    if (charsAtRight == 0)
        right -= RoundEven32(t * 1.5);
    else if (charsAtRight > 0)
        right -= RoundEven32(double(tw) * charsAtRight) + RoundEven32((t + 1) * 2.5);
    if (FLinesOnTop >= 0)
        top += RoundEven32(double(th) * FLinesOnTop) + RoundEven32(t * 1.5);
    // One line of 15 pixels and a tick of 5 move a bottom edge at 200 up to 180.
    if (FLinesOnBottom >= 0)
        bottom = RoundEven32(bottom - double(th) * FLinesOnBottom) - t;
    return QRect(left, top, right - left, bottom - top);
}

void TDiagram::CalcPlotRect()
{
    if (TargetDisplay() == tdScreen && !isVisible())
        return;
    FPlotRect = PlotRectFor(OutRect(), TextWidth(), TextHeight());
    // The handler gets FPlotRect itself, so whatever it cuts off is missing from the plot that
    // painting and PlotRect use.
    if (OnPlotRect)
        OnPlotRect(OutRect(), FPlotRect);
}

void TDiagram::RefreshTarget()
{
    PrepareScreenTarget();
    UpdateTargetColors();
}

// The print has left its own layout in FPlotRect. It is computed again only after the base has
// ended the print, because CalcPlotRect depends on the target that is then current.
void TDiagram::EndPrint()
{
    TBasicControl::EndPrint();
    CalcPlotRect();
}

void TDiagram::DoPaint()
{
    // an output's margins rest on the margins set, not on earlier paints
    FOutCharsAtLeft = FSetCharsAtLeft;
    FOutCharsAtRight = FSetCharsAtRight;
    TBasicControl::DoPaint();
    if (!PaintSkipped())
        CalcPlotRect();
}

void TDiagram::MouseDown(TMouseButton, TShiftState, int, int)
{
    CheckSetFocus();
}

void TDiagram::MouseMove(TShiftState, int, int) {}

void TDiagram::MouseUp(TMouseButton, TShiftState, int, int) {}

void TDiagram::KeyDown(int&, TShiftState) {}

void TDiagram::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // The pressed button is added to the held ones, so its flag is present whatever buttons()
    // reports.
    MouseDown(ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons() | e->button()), p.x(), p.y());
}

// Qt sends the second press of a double click here and not to mousePressEvent. MouseDown thus runs
// twice for a double click, first without ssDouble and then with it.
void TDiagram::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    MouseDown(ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons() | e->button()) | ssDouble, p.x(),
              p.y());
}

void TDiagram::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    MouseMove(ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TDiagram::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // On a release Qt leaves the released button out of buttons(), so the state lacks its flag and
    // only the Button argument names it.
    MouseUp(ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

// KeyDown takes the key by reference and sets it to 0 when it has used it up. Any other value goes
// on to the base, which may pass it to the parent.
void TDiagram::keyPressEvent(QKeyEvent* e)
{
    int key = e->key();
    KeyDown(key, ShiftStateOf(e->modifiers(), Qt::NoButton));
    if (key == 0)
        e->accept();
    else
        TBasicControl::keyPressEvent(e);
}

// ================================================================ TDiagramWithHint

TDiagramWithHint::TDiagramWithHint(QWidget* AOwner) : TDiagram(AOwner) {}

TDiagramWithHint::~TDiagramWithHint() = default;

void TDiagramWithHint::HintText(const TMouseClickInfo& Info, QString& Text)
{
    if (OnGetHintText) {
        OnGetHintText(this, Info, Text);
        return;
    }
    const QChar sep = QLocale().decimalPoint().at(0);
    // The carriage return makes ShowInfo split this into two lines, the index above the
    // coordinates.
    Text = QStringLiteral("Set: ") + QString::number(Info.Index) + QChar(13) +
           FormatFixed(Info.UserX, 10, 2, sep) + QStringLiteral(" / ") + FormatFixed(Info.UserY, 10, 2, sep);
}

bool TDiagramWithHint::HitTest(const QPoint&, TMouseClickInfo&)
{
    return false;
}

// OnHit fires for each hit that gets here, even when ShowHintAt shows nothing because the text is
// empty or the point lies outside the plot.
void TDiagramWithHint::ShowHitHint(const TMouseClickInfo& Info)
{
    QString text;
    HintText(Info, text);
    ShowHintAt(Info.DispPoint, text);
    if (OnHit)
        OnHit(this, Info);
}

// One bubble is made at first use and reused. HideHint and resizeEvent act on the ghost list
// alone, so the bubble must be in it.
void TDiagramWithHint::CreateHintInfo()
{
    if (FHintInfo)
        return;
    FHintInfo = new THintInfo(this);
    FGhostList.Add(FHintInfo);
}

// An empty text leaves a bubble already showing as it is, while a point outside the plot hides it.
void TDiagramWithHint::ShowHintAt(const QPoint& Point, const QString& Text)
{
    CreateHintInfo();
    if (Text.isEmpty())
        return;
    if (FPlotRect.contains(Point))
        FHintInfo->ShowInfo(Point.x(), Point.y(), Text);
    else
        HideHint();
}

void TDiagramWithHint::HideHint()
{
    FGhostList.HideAll();
    if (OnHideHint)
        OnHideHint(this);
}

void TDiagramWithHint::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TDiagram::MouseDown(Button, Shift, X, Y);
    bool rightHint = false;
    if (HintsEnabled) {
        // The old bubble goes before the hit test runs, so a miss leaves none standing. Each test
        // gets a fresh record, and no field of an earlier hit can leak into it.
        auto hit = [&]() {
            HideHint();
            TMouseClickInfo info;
            info.X = X;
            info.Y = Y;
            info.Shift = Shift;
            const bool found = HitTest(QPoint(X, Y), info);
            return std::make_pair(found, info);
        };
        // The double click accepts further modifiers. The two Ctrl gestures below need an exact
        // state: Ctrl+left is 0x0C, and with Shift held as well it is 0x0D, which counts as a
        // plain left press.
        if (Button == TMouseButton::mbLeft && (Shift & ssLeft) && (Shift & ssDouble)) {
            const auto [found, info] = hit();
            if (found && !info.NoHint)
                ShowHitHint(info);
        } else if (HintOnCtrlClick && Button == TMouseButton::mbLeft && Shift == (ssCtrl | ssLeft)) {
            const auto [found, info] = hit();
            if (found)
                ShowHitHint(info);
        } else if (HintOnCtrlRightClick && Button == TMouseButton::mbRight && Shift == (ssCtrl | ssRight)) {
            const auto [found, info] = hit();
            if (found) {
                ShowHitHint(info);
                rightHint = true;
            }
        } else if (Button == TMouseButton::mbLeft) {
            HideHint();
        }
    }
    // The context menu follows the press (contextMenuEvent): it opens
    // unless this press showed a hint by right click or Ctrl was held.
    if (HintOnCtrlRightClick)
        FPopupSuppressed = rightHint || (Shift & ssCtrl);
    else
        FPopupSuppressed = false;
}

void TDiagramWithHint::contextMenuEvent(QContextMenuEvent* e)
{
    // The suppression serves one mouse request and is then cleared; a menu asked for by keyboard
    // is not held back.
    if (FPopupSuppressed && e->reason() == QContextMenuEvent::Mouse) {
        FPopupSuppressed = false;
        e->accept();
        return;
    }
    // Not ours: the parent's menu opens.
    e->ignore();
}

void TDiagramWithHint::resizeEvent(QResizeEvent* e)
{
    FGhostList.ParentChanged();
    TDiagram::resizeEvent(e);
}

// ================================================================ THintInfo

THintInfo::THintInfo(QWidget* AOwner) : TGhostControl(AOwner)
{
    SetColor(0x80FFFF);
}

void THintInfo::ShowInfo(int X, int Y, const QString& AHint)
{
    FCaption = AHint;
    FX = X;
    FY = Y;
    // a line ends at a carriage return, a line feed or both
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    FLines = AHint.split(lineEnd);
    SetModified(true);
    update();
    show();
    // above the markers' handles and anything else on the diagram
    raise();
    // Must follow show(), since AdjustSize places only a visible bubble, and the splitting, since
    // it measures FLines.
    AdjustSize();
}

// Also stores FTextBox and FYOfs, which AdjustSize and DoPaint rely on. With tw = 8, th = 15 and
// two unwrapped lines, the wider 100 pixels, the box is 108 by 34; the arrow adds 10 below or
// above it, giving 108 by 44.
bool THintInfo::GetAlignExtents(QSize& ASize)
{
    if (!TGhostControl::GetAlignExtents(ASize))
        return false;
    AdaptFont(&Font());
    TCanvas* c = Canvas();
    if (!c)
        return false;
    int w = 0;
    for (const QString& line : FLines)
        w = std::max(w, c->TextWidth(line));
    const int th = TextHeight();
    // never wider than the parent leaves room for; a narrower box wraps
    // its lines, and its height is what the text drawn in it takes
    int bw = w + TextWidth();
    if (const QWidget* parent = parentWidget())
        bw = std::max(std::min(bw, parent->width() - 4), TextWidth() + 1);
    QRect text(0, 0, bw - 1, 0);
    // DT_CALCRECT draws nothing and writes the needed height into text. The other flags and the
    // width of bw - 1 match DoPaint, so the lines wrap there as measured here.
    c->DrawText(FLines.join(QLatin1Char('\n')), text, DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    FTextBox = QRect(0, 0, bw, std::max(int(FLines.size()) * th, text.height()) + 4);
    FYOfs = (2 * th) / 3;
    ASize = QSize(FTextBox.width(), FTextBox.height() + FYOfs);
    return true;
}

void THintInfo::AdjustSize()
{
    QSize s;
    if (GetAlignExtents(s))
        resize(s);
    QWidget* parent = parentWidget();
    if (!isVisible() || !parent)
        return;
    const int bw = FTextBox.width(), bh = FTextBox.height();
    const int cw = parent->width(), ch = parent->height();
    int left = FX - bw / 2;
    FArrow = QPoint(width() / 2, FY);
    // Near the right edge the bubble moves left and the arrow right by the same amount. With cw =
    // 250, a width of 100 and FX = 230, left becomes 148 and the arrow 82, which still points at
    // 230.
    if (cw - (FX + bw / 2) < 2) {
        FArrow.rx() += FX + bw / 2 - cw + 2;
        left = cw - 2 - width();
    }
    if (left < 2) {
        FArrow.rx() -= 2 - left;
        left = 2;
    }
    // The box and the arrow's length end at FY, so the tip at the bottom touches the point.
    int top = FY - bh - FYOfs;
    FIsUp = true;
    if (top < 2) {
        top = FY;
        FIsUp = false;
        // no room below either: on the side with more room, inside the
        // parent (the arrow then falls short of the point)
        if (top + height() > ch - 2) {
            FIsUp = FY > ch - FY;
            // With a parent 60 high, FY = 40 and a height of 44, neither side fits. 40 pixels
            // above beat 20 below, and the top of -4 is raised to 2.
            top = std::max(2, std::min(FIsUp ? FY - height() : FY, ch - 2 - height()));
        }
    }
    setGeometry(left, top, width(), height());
}

void THintInfo::DoPaint()
{
    if (TargetDisplay() != tdScreen)
        return;
    TGhostControl::DoPaint();
    if (PaintSkipped())
        return;
    TCanvas* c = Canvas();
    if (!c)
        return;
    c->Pen = TPen{};
    c->Pen.Color = clWhiteC;
    c->Brush.Style = TBrushStyle::bsSolid;
    c->Brush.Color = clBlueC;
    const int h = FTextBox.height(), H = height(), a = FArrow.x(), bw = FTextBox.width();
    QRect text = rect();
    if (FIsUp) {
        // The arrow is drawn before the box, which then covers its base, so the two read as one
        // shape.
        c->Polygon({{a - 5, h - 2}, {a, H - 1}, {a + 5, h - 2}});
        c->RoundRect(0, 0, bw, h, 10, 10);
        text.setTop(text.top() + 2);
        text.setBottom(h - 1);
    } else {
        c->Polygon({{a - 5, H - h}, {a, 1}, {a + 5, H - h}});
        c->RoundRect(0, H - h, bw, H, 10, 10);
        text.setTop(H - h + 2);
    }
    text.setLeft(text.left() + 1);
    c->Font.Color = clWhiteC;
    c->Brush.Style = TBrushStyle::bsClear;
    c->DrawText(FLines.join(QLatin1Char('\n')), text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
}
