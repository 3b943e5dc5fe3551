#include "trview/trmarker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/mathutil.h"
#include "base/ui/hdctools.h"
#include "diagram/diagram2d.h"
#include "trview/wavediag.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr TColor kTeal = RGBColor(0, 128, 128);
constexpr TColor kBlack = RGBColor(0, 0, 0);
constexpr TColor kWhite = RGBColor(255, 255, 255);

}  // namespace

TStepRange StepsInside(double Lo, double Hi, double Res)
{
    Res = std::fabs(Res);
    double first = std::ceil(Lo / Res), last = std::floor(Hi / Res);
    // steps too fine to be counted over the range: every value is one
    if (!std::isfinite(first) || !std::isfinite(last))
        return {Lo, Hi};
    // A quotient is rounded: one off by a rounding names the multiple
    // beside the one, which the products tell (one step at most).
    if ((first - 1) * Res >= Lo)
        first -= 1;
    else if (first * Res < Lo)
        first += 1;
    if ((last + 1) * Res <= Hi)
        last += 1;
    else if (last * Res > Hi)
        last -= 1;
    return {first * Res, last * Res};
}

// --- TDiagram2dMarker -------------------------------------------------------

TDiagram2dMarker::TDiagram2dMarker(TDiagram2D* ADiagram) : TMarkerBasic(ADiagram), FDiagram(ADiagram) {}

void TDiagram2dMarker::DispToUser(const QPoint& P, double& X, double& Y) const
{
    FDiagram->Axis().DispToUser(P.x(), P.y(), X, Y);
}

// --- TTRMarker --------------------------------------------------------------

TTRMarker::TTRMarker(TWaveDiagram* ADiagram)
    : TDiagram2dMarker(ADiagram),
      FMover1(new TMoveControl(ADiagram)),
      FMover2(new TMoveControl(ADiagram)),
      FWaveDiagram(ADiagram)
{
    for (TMoveControl* m : {FMover1, FMover2}) {
        m->SetHorizontal(false);
        // No size until the first paint places it.
        m->setGeometry(0, 0, 0, 0);
        m->hide();
        m->OnChanged = [this](TMoveControl* Sender) { MoverChanged(Sender); };
    }
}

TTRMarker::~TTRMarker()
{
    // The handles are children of the diagram; a marker freed before its
    // diagram takes them along.
    if (FParent) {
        delete FMover1;
        delete FMover2;
    }
}

void TTRMarker::SetPosition(int32_t ASamples, int32_t AOffset, int32_t ARange)
{
    if (ASamples == FSamples && AOffset == FOffset && ARange == FRange)
        return;
    FSamples = ASamples;
    FOffset = AOffset;
    FRange = ARange;
    FDiagram->update();
}

void TTRMarker::SetMinMaxRange(int32_t AMinRange, int32_t AMaxRange)
{
    if (AMinRange == FMinRange && AMaxRange == FMaxRange)
        return;
    FMinRange = AMinRange;
    FMaxRange = AMaxRange;
    FDiagram->update();
}

void TTRMarker::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    FVisible = Value;
    UpdateHandles();
    FDiagram->SetDoubleMap(Value);
    FDiagram->update();
}

void TTRMarker::UpdateHandles()
{
    const bool shown = FVisible && FWaveDiagram->DisplayMode() == tmSampledSignal;
    for (TMoveControl* m : {FMover1, FMover2}) {
        m->setVisible(shown);
        if (shown)
            m->SetToTop();
    }
}

void TTRMarker::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    FMover1->setEnabled(Value);
    FMover2->setEnabled(Value);
    FDiagram->update();
}

void TTRMarker::Paint()
{
    if (!FVisible)
        return;
    TCanvas* c = FDiagram->Canvas();
    TTargetInfo* ti = FDiagram->TargetInfo();
    if (!c || !ti)
        return;
    const TAxis2D& ax = FDiagram->Axis();
    const float yHi = ax.YUsHi(), yLo = ax.YUsLo();
    const QPoint a = FDiagram->UserToDispPoint(FWaveDiagram->SampleToTimeUS(FOffset), yHi);
    const QPoint b = FDiagram->UserToDispPoint(FWaveDiagram->SampleToTimeUS(FOffset + FRange - 1), yLo);
    // Left..right + 1 widened by a pixel on either side, top and bottom one
    // pixel in.
    QRect r(QPoint(std::min(a.x(), b.x()) - 1, std::min(a.y(), b.y()) + 1),
            QPoint(std::max(a.x(), b.x()) + 1 + 1, std::max(a.y(), b.y()) - 1));
    const TPen savedPen = c->Pen;
    const TBrush savedBrush = c->Brush;
    ti->Paint3DRect(bsRaised, r);
    c->Brush.Style = TBrushStyle::bsClear;
    c->Pen = TPen{};
    c->Pen.Color = kTeal;
    const bool screen = ti->TargetDisplay() == tdScreen;
    const int32_t outlines = screen ? 2 : ti->PenWidth300(4);
    for (int32_t i = 0; i < outlines; ++i) {
        r.adjust(1, 1, -1, -1);
        c->Rectangle(r);
    }
    r.adjust(1, 1, -1, -1);
    ti->Paint3DRect(bsLowered, r);
    c->Pen = savedPen;
    c->Brush = savedBrush;
    if (!screen)
        return;
    // The handles move between the times of the view's first and last
    // sample.
    const QPoint lo = FDiagram->UserToDispPoint(FWaveDiagram->SampleToTimeUS(FWaveDiagram->ViewOffset()), yHi);
    const QPoint hi = FDiagram->UserToDispPoint(
        FWaveDiagram->SampleToTimeUS(FWaveDiagram->ViewOffset() + FWaveDiagram->ViewRange() - 1), yLo);
    const QRect range(QPoint(std::min(lo.x(), hi.x()), std::min(lo.y(), hi.y())),
                      QPoint(std::max(lo.x(), hi.x()), std::max(lo.y(), hi.y())));
    for (TMoveControl* m : {FMover1, FMover2})
        m->SetMoveRange(QRect(range.left(), range.top(), range.width(), range.height()));
    if (!FMover1->Moving())
        FMover1->SetReferencePos(a);
    if (!FMover2->Moving())
        FMover2->SetReferencePos(b);
}

TTRMarker::TDrag TTRMarker::Dragged(bool RightHandle, int32_t Sample, bool Shift, int32_t Samples, int32_t Offset,
                                    int32_t Range, int32_t MinRange, int32_t MaxRange)
{
    TDrag d{Offset, Range};
    if (!RightHandle) {
        const int32_t a = std::max(std::min(Sample, Samples - 1), 0);
        if (Shift) {
            // The right end stays where it is.
            const int32_t end = Offset + Range;
            d.Range = std::min(std::max(end - a, MinRange), MaxRange);
            d.Offset = end - d.Range;
        } else {
            d.Offset = std::min(a, Samples - Range);
        }
    } else {
        const int32_t b = std::max(std::min(Sample + 1, Samples), 1);
        if (Shift)
            d.Range = std::min(std::max(b - Offset, MinRange), MaxRange);
        else
            d.Offset = std::max(b, Range) - Range;
    }
    return d;
}

void TTRMarker::HandleMoved(bool RightHandle, int32_t Sample, bool Shift)
{
    const TDrag d = Dragged(RightHandle, Sample, Shift, FSamples, FOffset, FRange, FMinRange, FMaxRange);
    if (d.Offset == FOffset && d.Range == FRange)
        return;
    FOffset = d.Offset;
    FRange = d.Range;
    if (OnChanged)
        OnChanged(this);
    else
        FDiagram->ModifyAndInvalidate();
}

void TTRMarker::MoverChanged(TMoveControl* Sender)
{
    double x, y;
    DispToUser(Sender->ReferencePos(), x, y);
    HandleMoved(Sender == FMover2, FWaveDiagram->TimeToSample(x), Sender->IsShift());
}

// --- TDiagLineMarker --------------------------------------------------------

TDiagLineMarker::TDiagLineMarker(TDiagram2D* ADiagram, double AResolution, bool IsHorizontal)
    : TDiagram2dMarker(ADiagram),
      FMover(new TMoveControl(ADiagram)),
      FPosition(kNaN),
      FOldPos(kNaN),
      FRes(AResolution),
      FIsHoriz(IsHorizontal)
{
    FMover->SetHorizontal(IsHorizontal);
    FMover->setCursor(IsHorizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    FMover->hide();
    FMover->OnChanged = [this](TMoveControl* Sender) { MoverChanged(Sender); };
    SetEnabled(true);
    SetVisible(true);
}

TDiagLineMarker::~TDiagLineMarker()
{
    if (FParent)
        delete FMover;
}

void TDiagLineMarker::SetEnabled(bool Value)
{
    FEnabled = Value;
    FMover->setEnabled(Value);
}

void TDiagLineMarker::SetVisible(bool Value)
{
    FVisible = Value;
    if (Value)
        FDiagram->SetDoubleMap(true);
    FLastRect = QRect();
    FLimitsSet = false;
    if (!Value) {
        FPosition = kNaN;
        FOldPos = kNaN;
    }
    FMover->setVisible(Value);
    FMover->SetToTop();
    FDiagram->update();
}

void TDiagLineMarker::UpdateLimits()
{
    if (FDiagram->TargetDisplay() != tdScreen)
        return;
    const TAxis2D& ax = FDiagram->Axis();
    FLastXLo = ax.XUsLo();
    FLastXHi = ax.XUsHi();
    FLastYLo = ax.YUsLo();
    FLastYHi = ax.YUsHi();
    FLastRect = FDiagram->PlotRect();
    // Set also when the range holds no step of the resolution (FVMax below
    // FVMin then): such limits are not computed again at every paint.
    FLimitsSet = true;
    FMover->SetMoveRange(FLastRect);
    double lo = FIsHoriz ? FLastYLo : FLastXLo;
    double hi = FIsHoriz ? FLastYHi : FLastXHi;
    if (lo > hi)
        std::swap(lo, hi);
    if (FRes == 0) {
        FVMin = lo;
        FVMax = hi;
        return;
    }
    const TStepRange r = StepsInside(lo, hi, FRes);
    FVMin = r.First;
    FVMax = r.Last;
}

bool TDiagLineMarker::CheckLimits()
{
    const TAxis2D& ax = FDiagram->Axis();
    const QRect plot = FDiagram->PlotRect();
    const bool rectChanged = plot != FLastRect;
    if (!FLimitsSet || rectChanged || ax.XUsLo() != FLastXLo || ax.XUsHi() != FLastXHi ||
        ax.YUsLo() != FLastYLo || ax.YUsHi() != FLastYHi) {
        if (rectChanged)
            FDiagram->SetModified(true);
        UpdateLimits();
        PlaceHandle();
        return true;
    }
    if (FKeepVisible && !std::isnan(FPosition) && (FPosition < FVMin || FPosition > FVMax)) {
        SetPosition(FPosition);
        return true;
    }
    return false;
}

void TDiagLineMarker::PlaceHandle()
{
    if (FDiagram->TargetDisplay() != tdScreen || !FDiagram->Axis().Valid() || std::isnan(FPosition))
        return;
    const TAxis2D& ax = FDiagram->Axis();
    const QPoint p = FIsHoriz ? FDiagram->UserToDispPoint(ax.XUsLo(), FPosition)
                              : FDiagram->UserToDispPoint(FPosition, ax.YUsHi());
    FMover->SetReferencePos(p);
    FDiagram->update();
}

void TDiagLineMarker::SetPosition(double Value)
{
    if (!FLimitsSet)
        UpdateLimits();
    double x = Value;
    if (FRes != 0)
        x = RoundEvenF(x / FRes) * FRes;
    if (FKeepVisible && FVMin < FVMax)
        x = std::clamp(x, FVMin, FVMax);
    if (!std::isnan(FPosition) && FPosition == x)
        return;
    FPosition = x;
    if (std::isnan(FOldPos))
        FOldPos = x - 1;
    else if (FOldPos == x)
        return;
    if (OnChanged)
        OnChanged(this);
    else
        FDiagram->SetModified(true);
    // The handler may have set another position.
    if (FPosition != x || FPosition == FOldPos)
        return;
    PlaceHandle();
    FDiagram->update();
    FOldPos = FPosition;
}

void TDiagLineMarker::MoverChanged(TMoveControl* Sender)
{
    double x, y;
    DispToUser(Sender->ReferencePos(), x, y);
    const TAxis2D& ax = FDiagram->Axis();
    x = std::clamp(x, std::min(ax.XUsLo(), ax.XUsHi()), std::max(ax.XUsLo(), ax.XUsHi()));
    y = std::clamp(y, std::min(ax.YUsLo(), ax.YUsHi()), std::max(ax.YUsLo(), ax.YUsHi()));
    SetPosition(FIsHoriz ? y : x);
}

void TDiagLineMarker::Paint()
{
    PaintLine();
    PaintLabel();
}

void TDiagLineMarker::PaintLine()
{
    FLinePainted = false;
    FLabelRect = QRect();
    if (std::isnan(FPosition) || !FVisible)
        return;
    if (CheckLimits() || !FDiagram->CanSkipPaint()) {
        if (FDiagram->TargetDisplay() == tdScreen) {
            FDiagram->update();
            return;
        }
    }
    TCanvas* c = FDiagram->Canvas();
    TTargetInfo* ti = FDiagram->TargetInfo();
    if (!c || !ti)
        return;
    const TPen saved = c->Pen;
    c->Pen = TPen{};
    c->Pen.Width = ti->PenWidth300(3);
    const QRect plot = FDiagram->PlotRect();
    const int32_t left = plot.left(), right = plot.left() + plot.width();
    const int32_t top = plot.top(), bottom = plot.top() + plot.height();
    const TColor cols[3] = {kBlack, kWhite, kBlack};
    // The pieces of [from, to) along the line that no keep-off rectangle
    // covers where the line crosses it; a wide pen's round ends stay out
    // of the rectangle too.
    const int32_t cap = c->Pen.Width / 2 + 1;
    auto pieces = [this, cap](int32_t at, int32_t from, int32_t to) {
        std::vector<std::pair<int32_t, int32_t>> gaps;
        for (const QRect& r : FKeepOff) {
            const bool crossed = FIsHoriz ? at + cap >= r.top() && at - cap <= r.bottom()
                                          : at + cap >= r.left() && at - cap <= r.right();
            if (crossed && !r.isEmpty())
                gaps.emplace_back((FIsHoriz ? r.left() : r.top()) - cap,
                                  (FIsHoriz ? r.right() + 1 : r.bottom() + 1) + cap);
        }
        std::sort(gaps.begin(), gaps.end());
        std::vector<std::pair<int32_t, int32_t>> out;
        int32_t pos = from;
        for (const auto& g : gaps) {
            if (g.first > pos)
                out.emplace_back(pos, std::min(g.first, to));
            pos = std::max(pos, g.second);
            if (pos >= to)
                break;
        }
        if (pos < to)
            out.emplace_back(pos, to);
        return out;
    };
    if (FIsHoriz) {
        const int32_t y = FDiagram->UserToDispPoint(FDiagram->Axis().XUsLo(), FPosition).y();
        const auto run = pieces(y, left, right);
        for (int32_t k = -1; k <= 1; ++k) {
            c->Pen.Color = cols[k + 1];
            for (const auto& p : run) {
                c->MoveTo(p.first, y + k);
                c->LineTo(p.second, y + k);
            }
        }
        FLineAt = y;
    } else {
        const int32_t x = FDiagram->UserToDispPoint(FPosition, FDiagram->Axis().YUsHi()).x();
        const auto run = pieces(x, top, bottom);
        for (int32_t k = -1; k <= 1; ++k) {
            c->Pen.Color = cols[k + 1];
            // upward from the piece's last pixel (the line leaves out its end)
            for (const auto& p : run) {
                c->MoveTo(x + k, p.second - 1);
                c->LineTo(x + k, p.first - 1);
            }
        }
        FLineAt = x;
    }
    c->Pen = saved;
    FLinePainted = true;
    if (ti->TargetDisplay() == tdScreen)
        MaskHandle();
}

void TDiagLineMarker::MaskHandle()
{
    // The handle is the line on the screen: it leaves out the rectangles
    // the line keeps off (it is neither drawn nor grabbed there).
    QRegion keep(FMover->rect());
    for (const QRect& r : FKeepOff)
        keep -= QRegion(r.translated(-FMover->pos()));
    if (keep == QRegion(FMover->rect()))
        FMover->clearMask();
    else
        FMover->setMask(keep);
}

void TDiagLineMarker::PaintLabel(const TDiagLineMarker* Other)
{
    if (!FLinePainted || FText.isEmpty())
        return;
    TCanvas* c = FDiagram->Canvas();
    TTargetInfo* ti = FDiagram->TargetInfo();
    if (!c || !ti)
        return;
    const QRect plot = FDiagram->PlotRect();
    const int32_t left = plot.left(), right = plot.left() + plot.width();
    const int32_t top = plot.top(), bottom = plot.top() + plot.height();
    const int32_t tw = std::max(1, ti->TextWidth());
    // the line's half width (three strokes) and the backdrop's margin
    const int32_t half = ti->PenWidth300(3) + 1, pad = ti->PenWidth300(6);
    // the diagram's own pair for texts on its background (the axis colour
    // is the one for lines on the workspace: white on a dark one)
    const TColor bg = FDiagram->colBackGround(), fg = FDiagram->colAxisText();
    const TFont savedFont = c->Font;
    if (!FIsHoriz)
        SetFontAngle(c->Font, 90);
    const bool otherLine = Other && Other != this && Other->FLinePainted && Other->FIsHoriz != FIsHoriz;
    // A place clashes with the other marker's line or label, or with a
    // rectangle to keep off.
    auto clashes = [&](const QRect& r) {
        for (const QRect& k : FKeepOff)
            if (k.intersects(r))
                return true;
        if (!otherLine)
            return false;
        const int32_t at = Other->FLineAt;
        const bool crossed = FIsHoriz ? at + half >= r.left() && at - half <= r.right()
                                      : at + half >= r.top() && at - half <= r.bottom();
        return crossed || (!Other->FLabelRect.isEmpty() && Other->FLabelRect.intersects(r));
    };
    // The places of a label of the given extent, in the order tried.
    auto placesFor = [&](const QSize& e) {
        // the backdrop's size: along the line and across it
        const int32_t along = e.width() + 2 * pad, across = e.height() + 2 * pad;
        std::vector<QRect> places;
        if (FIsHoriz) {
            // above the line (below it when that leaves the plot), from the
            // left, else just right of the other marker's line, beside a
            // rectangle to keep off, or at the right end
            const int32_t y = FLineAt;
            const int32_t yAbove = y - half - across, yBelow = y + half + 1;
            const bool aboveFits = yAbove >= top || yBelow + across > bottom;
            std::vector<int32_t> xs{left + tw / 2};
            if (otherLine)
                xs.push_back(Other->FLineAt + half + 1);
            for (const QRect& k : FKeepOff) {
                xs.push_back(k.right() + 1 + tw / 2);
                xs.push_back(k.left() - tw / 2 - along);
            }
            xs.push_back(right - tw / 2 - along);
            for (int32_t x : xs) {
                places.emplace_back(x, aboveFits ? yAbove : yBelow, along, across);
                places.emplace_back(x, aboveFits ? yBelow : yAbove, along, across);
            }
        } else {
            // right of the line (left of it when that leaves the plot),
            // reading upward from the bottom, else from the top, else next
            // to the other marker's line, else on the line's other side
            const int32_t x = FLineAt;
            const int32_t xRight = x + half + 1, xLeft = x - half - across;
            const int32_t xs = xRight + across <= right || xLeft < left ? xRight : xLeft;
            places.emplace_back(xs, bottom - tw / 2 - along, across, along);
            places.emplace_back(xs, top + tw / 2, across, along);
            if (otherLine) {
                places.emplace_back(xs, Other->FLineAt - half - 1 - along, across, along);
                places.emplace_back(xs, Other->FLineAt + half + 1, across, along);
            }
            const int32_t xo = xs == xRight ? xLeft : xRight;
            places.emplace_back(xo, bottom - tw / 2 - along, across, along);
            places.emplace_back(xo, top + tw / 2, across, along);
        }
        return places;
    };
    // The first place inside the plot that keeps off everything, with the
    // whole text, else with the short one; else (below) one that keeps off
    // the rectangles at least; else, with nothing to keep off, the first
    // inside the plot (the label then covers the other marker), with the
    // short text where the whole one does not fit along the plot.
    const QRect inside = plot.adjusted(0, 0, 1, 1);
    auto freePlace = [&](const QSize& e, QRect& box) {
        for (const QRect& r : placesFor(e))
            if (inside.contains(r) && !clashes(r)) {
                box = r;
                return true;
            }
        return false;
    };
    QString text = FText;
    QSize e = c->TextExtent(text);
    QRect box;
    bool found = freePlace(e, box);
    if (!found && !FShortText.isEmpty()) {
        const QSize se = c->TextExtent(FShortText);
        found = freePlace(se, box);
        if (found || e.width() + 2 * pad > (FIsHoriz ? plot.width() : plot.height()) - tw) {
            text = FShortText;
            e = se;
        }
    }
    if (!found && !FKeepOff.empty()) {
        // Where it can only stand by the other marker it stands there; it
        // never covers a rectangle to keep off (the colour bar's values):
        // with no such place the line goes without its label.
        auto offKept = [&](const QRect& r) {
            return inside.contains(r) && std::none_of(FKeepOff.begin(), FKeepOff.end(),
                                                      [&](const QRect& k) { return k.intersects(r); });
        };
        for (const QString& t : {text, FShortText}) {
            if (t.isEmpty() || found)
                continue;
            const QSize te = c->TextExtent(t);
            for (const QRect& r : placesFor(te))
                if (offKept(r)) {
                    box = r;
                    text = t;
                    found = true;
                    break;
                }
        }
        if (!found) {
            c->Font = savedFont;
            return;
        }
    }
    if (!found) {
        const std::vector<QRect> places = placesFor(e);
        box = places.front();
        for (const QRect& r : places)
            if (inside.contains(r)) {
                box = r;
                break;
            }
    }
    const TPen savedPen = c->Pen;
    const TBrush savedBrush = c->Brush;
    c->Pen = TPen{};
    c->Pen.Color = fg;
    c->Brush.Style = TBrushStyle::bsSolid;
    c->Brush.Color = bg;
    c->Rectangle(box);
    c->Brush.Style = TBrushStyle::bsClear;
    c->Font.Color = fg;
    // a turned text stands on its reference point's right, reading upward
    if (FIsHoriz)
        c->TextOut(box.left() + pad, box.top() + pad, text);
    else
        c->TextOut(box.left() + pad, box.bottom() + 1 - pad, text);
    c->Font = savedFont;
    c->Pen = savedPen;
    c->Brush = savedBrush;
    FLabelRect = box;
}
