/*
 * Draws the marks and joining segments of a data series on a canvas, in the shapes the current
 * graph style selects. The constructor fills two tables of member functions, and DrawDot and
 * DrawLine look up the procedure by the style's ordinal. SetTargetInfo has to come first, as it
 * supplies the canvas and derives the pixel sizes the shapes share. Segments are chained through
 * FOldDisp: LineStart sets it, and each drawn segment starts there and moves it on. Legend samples
 * and symbol images reuse the same shapes.
 */
#include "diagram/drawstyles.h"

#include <algorithm>
#include <vector>

#include "base/mathutil.h"
#include "base/ui/hdctools.h"

TDrawStyles::TDrawStyles() : FSymbolSize(DiagramDefaults.SymbolSize)
{
    // The order has to follow the ordinals of the dot style, because DrawDot indexes with them.
    // The null entry draws nothing.
    FDrawDot = {nullptr,
                &TDrawStyles::DotSimple,
                &TDrawStyles::DotSquare,
                &TDrawStyles::DotVSquare,
                &TDrawStyles::DotTriDown,
                &TDrawStyles::DotTriUp,
                &TDrawStyles::DotTriLeft,
                &TDrawStyles::DotTriRight,
                &TDrawStyles::DotCircle,
                &TDrawStyles::DotCircleUp,
                &TDrawStyles::DotCircleDown,
                &TDrawStyles::DotCircleLeft,
                &TDrawStyles::DotCircleRight};
    // DrawLine calls its entry without a null test, so every bar style gets a procedure before the
    // two that draw segments are set.
    FDrawLine.fill(&TDrawStyles::LineNone);
    FDrawLine[size_t(TBarStyle::bsLine)] = &TDrawStyles::LineTo;
    FDrawLine[size_t(TBarStyle::bsStairs)] = &TDrawStyles::LineHorizUp;
}

// Sizes are worked out only here, so a later change of symbol size or pen width has no effect on
// them until the next call. Null detaches the canvas, after which the drawing calls return early.
void TDrawStyles::SetTargetInfo(TTargetInfo* ATargetInfo)
{
    FTargetInfo = ATargetInfo;
    FCanvas = ATargetInfo ? ATargetInfo->Canvas() : nullptr;
    if (!ATargetInfo)
        return;
    const int32_t ppi = ATargetInfo->PixelsPerInch();
    // Half the extent of a mark: a symbol size of 4 at 96 pixels per inch gives 3.2, rounded to 3,
    // and a square 2 * 3 + 1 = 7 wide.
    FDotSize = std::max<int32_t>(1, RoundEven32(double(ppi) * FSymbolSize / 120.0));
    FVSquareDotSize = FDotSize;
    FSmallDotSize = std::max<int32_t>(1, FDotSize / 2);
    FExtraDotSize = std::max<int32_t>(1, 2 * (FCanvas ? FCanvas->Pen.Width : 0));
    // Twice the half size puts the end points of a half circle's cut outside the circle.
    FChordSect = 2 * FDotSize;
}

void TDrawStyles::DrawDot(const QPoint& Disp)
{
    if (!FCanvas)
        return;
    if (const TDotProc f = FDrawDot[size_t(FGraphStyle.DotStyle())])
        (this->*f)(Disp);
}

void TDrawStyles::DrawLine(const QPoint& Disp)
{
    if (!FCanvas)
        return;
    (this->*FDrawLine[size_t(FGraphStyle.BarStyle())])(Disp);
}

// The line style sends all points in one polyline from FOldDisp; other styles go point by point.
// LineStart must have set the first point.
void TDrawStyles::DrawLines(const QPoint* Disp, size_t Count)
{
    if (!FCanvas || Count == 0)
        return;
    if (FGraphStyle.BarStyle() != TBarStyle::bsLine) {
        for (size_t i = 0; i < Count; ++i)
            DrawLine(Disp[i]);
        return;
    }
    MovePen(FOldDisp);
    FCanvas->PolylineTo(Disp, Count);
    FOldDisp = Disp[Count - 1];
}

void TDrawStyles::LineStart(const QPoint& Disp)
{
    if (FCanvas)
        FCanvas->MoveTo(Disp.x(), Disp.y());
    FOldDisp = Disp;
}

// Needs a canvas; the callers have already tested for one.
void TDrawStyles::MovePen(const QPoint& p)
{
    if (FCanvas->PenPos() != p)
        FCanvas->MoveTo(p.x(), p.y());
}

// ---------------------------------------------------------------- shapes

void TDrawStyles::DotSimple(const QPoint& p)
{
    // The pixel's colour comes from the style's symbol for the target's background, not from the
    // canvas pen.
    const TBkgndColorType bk = FTargetInfo ? FTargetInfo->BkgndColor() : bcWhite;
    FCanvas->SetPixel(p.x(), p.y(), FGraphStyle.Symbol()->Color[bk].ColPen);
}

void TDrawStyles::DotSimplePrint(const QPoint& p)
{
    const int s = FSmallDotSize;
    FCanvas->Ellipse(p.x() - s, p.y() - s, p.x() + s + 1, p.y() + s + 1);
}

void TDrawStyles::DotSimpleLegend(const QPoint& p)
{
    const int c = FDotSize / 2;
    FCanvas->Ellipse(p.x() - c - 1, p.y() - c - 1, p.x() + c + 2, p.y() + c + 2);
}

void TDrawStyles::DotSquare(const QPoint& p)
{
    const int d = FDotSize;
    FCanvas->Rectangle(p.x() - d, p.y() - d, p.x() + d + 1, p.y() + d + 1);
}

void TDrawStyles::DotVSquare(const QPoint& p)
{
    const int d = FVSquareDotSize, x = p.x(), y = p.y();
    FCanvas->Polygon({{x - d, y}, {x, y - d}, {x + d, y}, {x, y + d}, {x - d, y}});
}

void TDrawStyles::DotTriDown(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y();
    // The tip reaches one pixel further than the base: with d = 3 the base is at y - 3 and the tip
    // at y + 4.
    FCanvas->Polygon({{x - d, y - d}, {x + d, y - d}, {x, y + d + 1}, {x - d, y - d}});
}

void TDrawStyles::DotTriUp(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y();
    FCanvas->Polygon({{x - d, y + d}, {x + d, y + d}, {x, y - d - 1}, {x - d, y + d}});
}

void TDrawStyles::DotTriRight(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y();
    FCanvas->Polygon({{x - d, y + d}, {x - d, y - d}, {x + d + 1, y}, {x - d, y + d}});
}

void TDrawStyles::DotTriLeft(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y();
    FCanvas->Polygon({{x + d, y + d}, {x + d, y - d}, {x - d - 1, y}, {x + d, y + d}});
}

void TDrawStyles::DotCircle(const QPoint& p)
{
    const int d = FDotSize;
    FCanvas->Ellipse(p.x() - d, p.y() - d, p.x() + d + 1, p.y() + d + 1);
}

void TDrawStyles::DotCircleUp(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y(), C = FChordSect, e = FExtraDotSize;
    // The order of the cut's ends picks the part that is kept: right to left here, left to right
    // in DotCircleDown. The cut lies past the centre, so more than half the circle remains. With e
    // = 2 it is at y + 3 here and y - 2 there, equally far from the box's middle at y + 0.5.
    FCanvas->Chord(x - d, y - d, x + d + 1, y + d + 1, x + C, y + e + 1, x - C, y + e + 1);
}

void TDrawStyles::DotCircleDown(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y(), C = FChordSect, e = FExtraDotSize;
    FCanvas->Chord(x - d, y - d, x + d + 1, y + d + 1, x - C, y - e, x + C, y - e);
}

void TDrawStyles::DotCircleLeft(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y(), C = FChordSect, e = FExtraDotSize;
    FCanvas->Chord(x - d, y - d, x + d + 1, y + d + 1, x + e + 1, y - C, x + e + 1, y + C);
}

void TDrawStyles::DotCircleRight(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y(), C = FChordSect, e = FExtraDotSize;
    FCanvas->Chord(x - d, y - d, x + d + 1, y + d + 1, x - e, y + C, x - e, y - C);
}

void TDrawStyles::DotPlus(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y();
    FCanvas->MoveTo(x - d, y);
    FCanvas->LineTo(x + d + 1, y);
    FCanvas->MoveTo(x, y - d);
    FCanvas->LineTo(x, y + d + 1);
}

void TDrawStyles::DotCross(const QPoint& p)
{
    const int d = FDotSize, x = p.x(), y = p.y();
    FCanvas->MoveTo(x - d, y - d);
    FCanvas->LineTo(x + d + 1, y + d + 1);
    FCanvas->MoveTo(x - d, y + d);
    // Both coordinates go one further, which keeps this stroke at 45 degrees like the other.
    FCanvas->LineTo(x + d + 1, y - d - 1);
}

// ---------------------------------------------------------------- segments

void TDrawStyles::LineTo(const QPoint& Disp)
{
    // A mark drawn since the last segment may have moved the pen, so it is put back first.
    MovePen(FOldDisp);
    FCanvas->LineTo(Disp.x(), Disp.y());
    FOldDisp = Disp;
}

void TDrawStyles::LineHorizUp(const QPoint& Disp)
{
    MovePen(FOldDisp);
    // Across at the old height, then to the new one: (10, 50) to (20, 30) turns at (20, 50).
    // LineUpHoriz turns at (10, 30) instead.
    FCanvas->LineTo(Disp.x(), FOldDisp.y());
    FCanvas->LineTo(Disp.x(), Disp.y());
    FOldDisp = Disp;
}

void TDrawStyles::LineUpHoriz(const QPoint& Disp)
{
    MovePen(FOldDisp);
    FCanvas->LineTo(FOldDisp.x(), Disp.y());
    FCanvas->LineTo(Disp.x(), Disp.y());
    FOldDisp = Disp;
}

// ---------------------------------------------------------------- legends

void TDrawStyles::DrawLegendDotMark(const QPoint& Disp)
{
    if (!FCanvas)
        return;
    switch (FGraphStyle.DotStyle()) {
    case TDotStyle::dsNone: return;
    // A single pixel would hardly show in a legend, so a small disc stands for it.
    case TDotStyle::dsSimple: DotSimpleLegend(Disp); return;
    default: DrawDot(Disp);
    }
}

void TDrawStyles::DrawLegendLineMark(const QPoint& Disp, int LineLength, bool ShowDistSymbol)
{
    const TBarStyle bs = FGraphStyle.BarStyle();
    if (!FCanvas || LineLength <= 1 || bs == TBarStyle::bsNone)
        return;
    // The end cap change below must not leak into later drawing, so the pen is put back at the
    // end.
    const TPen saved = FCanvas->Pen;
    SetPenEndCap(*FCanvas, false);
    std::vector<QPoint> pts;
    const int L = LineLength;
    if (ShowDistSymbol) {
        const int step = L / 4;
        const int th = FCanvas->TextHeight(QStringLiteral("0"));
        // Centres the picture on Disp.y: a text height of 15 gives base y + 6 and h = 12, so the
        // full level lies at y - 6.
        const int base = Disp.y() + th / 3 + 1;
        const int h = (2 * th) / 3 + 2;
        int x = Disp.x() - L / 2;
        auto level = [&](double f) { return base - RoundEven32(h * f); };
        // Two points per level make a flat run one step long; joining the runs gives the risers. x
        // advances for whatever is added next.
        auto steps = [&](std::initializer_list<double> levels) {
            for (const double f : levels) {
                pts.emplace_back(x, level(f));
                x += step;
                pts.emplace_back(x, level(f));
            }
        };
        switch (bs) {
        case TBarStyle::bsLine:
            for (const double f : {0.5, 1.0, 0.0, 0.7}) {
                pts.emplace_back(x, level(f));
                x += step;
            }
            pts.emplace_back(x, Disp.y());
            break;
        case TBarStyle::bsBars:
        case TBarStyle::bsStairs:
            // Starting and ending on the base closes the outline, which bars fill as a polygon and
            // stairs leave as a line.
            pts.emplace_back(x, base);
            steps({0.5, 1.0, 0.7, 0.3});
            pts.emplace_back(x, base);
            break;
        case TBarStyle::bsStairsCumUp:
            pts.emplace_back(x, base);
            steps({0.5, 0.7, 0.9, 1.0});
            break;
        case TBarStyle::bsStairsCumDown:
            steps({1.0, 0.9, 0.7, 0.5});
            pts.emplace_back(x, base);
            break;
        default: break;
        }
    }
    // No points means no distribution picture was asked for, or the style has none; a plain line
    // is drawn.
    if (pts.empty()) {
        FCanvas->MoveTo(Disp.x() - L / 2, Disp.y());
        FCanvas->LineTo(Disp.x() + L / 2 + 1, Disp.y());
    } else if (ShowDistSymbol && bs == TBarStyle::bsBars) {
        FCanvas->Polygon(pts);
    } else {
        FCanvas->Polyline(pts);
    }
    FCanvas->Pen = saved;
}

// ---------------------------------------------------------------- stamps

void TDrawStyles::BuildSymbolMask(QImage& Symbol, QImage* Mask, int& Offset)
{
    Offset = 0;
    if (!FCanvas)
        return;
    const int b = 2 * FDotSize + std::max(1, FCanvas->Pen.Width);
    // The dot's centre within the image, to be subtracted when placing it. A half size of 3 and a
    // pen of 1 give b = 7 and an offset of 3.
    Offset = b / 2;
    TCanvas* const own = FCanvas;
    const QPoint centre(Offset, Offset);
    Symbol = QImage(b, b, QImage::Format_ARGB32_Premultiplied);
    // Untouched pixels keep alpha 0, which the mask of the simple dot relies on.
    Symbol.fill(Qt::transparent);
    {
        TCanvas c;
        if (c.Begin(&Symbol)) {
            c.Pen = own->Pen;
            c.Brush = own->Brush;
            // DrawDot paints on FCanvas, so it is pointed at the local canvas for a while. The dot
            // sizes stay those of the real target.
            FCanvas = &c;
            DrawDot(centre);
            c.End();
        }
    }
    if (Mask) {
        *Mask = QImage(b, b, QImage::Format_RGB32);
        Mask->fill(Qt::white);
        TCanvas c;
        if (c.Begin(Mask)) {
            c.Pen = own->Pen;
            c.Brush = own->Brush;
            // The mask is black where the symbol covers and white elsewhere.
            c.Pen.Color = 0;
            c.Brush.Color = 0;
            FCanvas = &c;
            // The one pixel of the simple dot takes the style's colour:
            // draw the mask from the symbol's coverage instead.
            if (FGraphStyle.DotStyle() == TDotStyle::dsSimple) {
                for (int y = 0; y < b; ++y)
                    for (int x = 0; x < b; ++x)
                        if (qAlpha(Symbol.pixel(x, y)) != 0)
                            c.SetPixel(x, y, 0);
            } else {
                DrawDot(centre);
            }
            c.End();
        }
    }
    // Without this FCanvas would keep pointing at a local canvas that no longer exists.
    FCanvas = own;
}
