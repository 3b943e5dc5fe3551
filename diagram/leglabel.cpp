/*
 * Holds the state of a framed label and turns it into drawing or measuring. The setters that find
 * a new value store it and go through Changed, which asks for a repaint and for a new layout.
 * Painting and sizing share DrawLabel: DoPaint calls it to draw, and GetAlignExtents calls it with
 * DT_CALCRECT added, so margins, macro expansion and wrapping follow the same path in both.
 * GetPrintAlignExtents wraps the sizing in BeginPrint and EndPrint to measure for a print target.
 */
#include "diagram/leglabel.h"

#include <QFontMetrics>
#include <algorithm>

#include "base/mathutil.h"
#include "base/ui/hdctools.h"
#include "diagram/fieldev.h"

TLabelLegend::TLabelLegend(QWidget* AOwner) : TBasicControl(AOwner)
{
    // clicks go to the parent
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Assigned directly rather than through SetCaption, so construction reports no modification.
    FCaption = QStringLiteral("TLabelLegend");
    SetAutoSize(true);
    SetBorderStyle(bsNone);
}

void TLabelLegend::Changed()
{
    ModifyAndInvalidate();
    // the parent places the label again at its new size
    updateGeometry();
}

void TLabelLegend::SetAlignment(TAlignment v)
{
    if (v == FAlignment)
        return;
    FAlignment = v;
    Changed();
}

void TLabelLegend::SetOrientation(TTextOrientation v)
{
    if (v == FOrientation)
        return;
    FOrientation = v;
    Changed();
}

// Index runs from 0 to 3: left, right, top, bottom. The first two scale with the character width,
// the others with the text height.
void TLabelLegend::SetFrameChars(int Index, float v)
{
    if (v == FFrameChars[size_t(Index)])
        return;
    FFrameChars[size_t(Index)] = v;
    Changed();
}

void TLabelLegend::SetAddOnTextLeft(const QString& v)
{
    if (v == FAddOnTextLeft)
        return;
    FAddOnTextLeft = v;
    Changed();
}

void TLabelLegend::SetAddOnTextRight(const QString& v)
{
    if (v == FAddOnTextRight)
        return;
    FAddOnTextRight = v;
    Changed();
}

void TLabelLegend::SetCaption(const QString& v)
{
    if (v == FCaption)
        return;
    FCaption = v;
    // Before the native widget exists there is nothing to repaint or place again, so only the
    // modified flag is set.
    if (testAttribute(Qt::WA_WState_Created))
        Changed();
    else
        SetModified(true);
}

void TLabelLegend::SetAlign(TAlign v)
{
    if (v == FAlign)
        return;
    FAlign = v;
    SetWidgetAlign(this, v);
    Changed();
}

void TLabelLegend::SetFieldEvaluator(TFieldEvaluator* v)
{
    if (v == FEvaluator)
        return;
    FEvaluator = v;
    Changed();
}

// FAlign is not taken over, so the label keeps its own docking. The evaluator is shared by
// pointer, not cloned.
void TLabelLegend::Assign(const TLabelLegend& Source)
{
    if (&Source == this)
        return;
    FCaption = Source.FCaption;
    FAlignment = Source.FAlignment;
    SetAutoSize(Source.AutoSize());
    FFrameChars = Source.FFrameChars;
    FOrientation = Source.FOrientation;
    FEvaluator = Source.FEvaluator;
    FAddOnTextLeft = Source.FAddOnTextLeft;
    FAddOnTextRight = Source.FAddOnTextRight;
    setVisible(Source.IsVisibleFlag());
    Changed();
}

// DrawLabel tests only DT_CENTER and DT_RIGHT; left is the case that remains.
uint32_t TLabelLegend::AlignFlags() const
{
    switch (FAlignment) {
    case taRightJustify: return DT_RIGHT;
    case taCenter: return DT_CENTER;
    default: return DT_LEFT;
    }
}

bool TLabelLegend::DrawLabel(QRect& R, uint32_t F)
{
    AdaptFont(&Font());
    TCanvas* c = Canvas();
    if (!c)
        return false;
    const int w = TargetInfo()->TextWidth(), h = TargetInfo()->TextHeight();
    const int ml = RoundEven32(double(w) * FFrameChars[0]), mr = RoundEven32(double(w) * FFrameChars[1]);
    const int mt = RoundEven32(double(h) * FFrameChars[2]), mb = RoundEven32(double(h) * FFrameChars[3]);
    // exclusive right and bottom edges
    int left = R.left() + ml, top = R.top() + mt;
    int right = R.left() + R.width() - mr, bottom = R.top() + R.height() - mb;
    // Keeps room for one line and one character however small R is. With w = 8, margins of 8 and R
    // 10 wide at 0, right would be 2 and becomes 16, so R comes back 24 wide.
    bottom = std::max(bottom, top + h);
    right = std::max(right, left + w);
    QRect r(left, top, right - left, bottom - top);

    // Only the caption is expanded; the add-on texts are passed on as they stand.
    const QString text = FEvaluator ? FEvaluator->EvaluateString(nullptr, FCaption) : FCaption;
    // The style is put back after the switch, so its cases must leave by break, not by return.
    const TBrushStyle savedBrush = c->Brush.Style;
    c->Brush.Style = TBrushStyle::bsClear;
    const bool calc = F & DT_CALCRECT;
    bool result = true;
    switch (FOrientation) {
    case toRot_0: {
        if (r.isEmpty()) {
            result = false;
            break;
        }
        const uint32_t flags = F | DT_NOPREFIX;
        if (!FAddOnTextLeft.isEmpty() || !FAddOnTextRight.isEmpty()) {
            DrawTextLeftRight(*c, text, FAddOnTextLeft, FAddOnTextRight, r, flags);
        } else {
            c->DrawText(text, r, flags);
            if (calc && (flags & DT_WORDBREAK) && !text.isEmpty()) {
                // the measured rectangle ends at the widest line
                const QFontMetrics fm(c->MakeQFont());
                const QRect br = fm.boundingRect(QRect(r.left(), r.top(), std::max(1, r.width()), 100000),
                                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
                // A single word too long to wrap can make the bounding box wider than the space;
                // the minimum keeps the measured width within it.
                r.setWidth(std::min(r.width(), br.width()));
            }
        }
        break;
    }
    case toRot_90:
    case toRot_270: {
        const int tw = c->TextWidth(text);
        // A turned label is one unwrapped line, so its sides swap: a text 40 long and 16 high
        // measures 16 by 40 before margins.
        if (calc) {
            r.setWidth(h);
            r.setHeight(tw);
            break;
        }
        const int rTop = r.top(), rBottom = r.top() + r.height();
        int y;
        // Text turned by 90 runs upwards from y. Centred between 0 and 100, a text 40 long starts
        // at 70 and ends at 30; the 270 case starts at 30 and runs down to 70.
        if (FOrientation == toRot_90) {
            if (F & DT_CENTER)
                y = (tw + rBottom + rTop) / 2;
            else if (F & DT_RIGHT)
                y = rTop + tw;
            else
                y = rBottom - w;
            RotatedTextOutAt(*c, r.left(), y, 90, text);
        } else {
            if (F & DT_CENTER)
                y = (rBottom + rTop - tw) / 2;
            else if (F & DT_RIGHT)
                y = rBottom - tw;
            else
                y = rTop;
            r.setLeft(r.left() + h);
            RotatedTextOutAt(*c, r.left(), y, 270, text);
        }
        break;
    }
    case toRot_180: break;  // an upside-down label draws nothing
    }
    c->Brush.Style = savedBrush;
    // back to the outer rectangle
    R = QRect(r.left() - ml, r.top() - mt, r.width() + ml + mr, r.height() + mt + mb);
    return result;
}

void TLabelLegend::DoPaint()
{
    TBasicControl::DoPaint();
    QRect r = OutRect();
    DrawLabel(r, AlignFlags() | DT_WORDBREAK);
    TargetInfo()->SetOutRect(r);
}

bool TLabelLegend::GetAlignExtents(QSize& ASize)
{
    bool result = TBasicControl::GetAlignExtents(ASize);
    if (!result)
        return false;
    // Without any text the label still claims one character by one line, margins not included.
    if (FCaption.isEmpty() && FAddOnTextLeft.isEmpty() && FAddOnTextRight.isEmpty()) {
        AdaptFont(&Font());
        ASize = QSize(TargetInfo()->TextWidth(), TargetInfo()->TextHeight());
        return result;
    }
    // on the screen the control's current size (the screen target learns it
    // only at the next paint)
    QRect r = TargetDisplay() == tdScreen ? rect() : OutRect();
    // The flags match those of DoPaint apart from DT_CALCRECT; if they differed, the measured size
    // would not fit the painted text.
    result = DrawLabel(r, AlignFlags() | DT_WORDBREAK | DT_CALCRECT);
    ASize = r.size();
    return result;
}

bool TLabelLegend::GetPrintAlignExtents(TTargetInfo* PrintTargetInfo, QSize& ASize)
{
    BeginPrint(PrintTargetInfo);
    // The result is held until EndPrint has run, as every BeginPrint needs its EndPrint even when
    // measuring fails.
    const bool result = GetAlignExtents(ASize);
    EndPrint();
    return result;
}
