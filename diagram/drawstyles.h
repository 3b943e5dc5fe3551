#pragma once
// Draws the point symbols and line segments of one data series in the
// style of a TGraphStyle, and the small marks that legends show for a
// series. Symbol sizes follow the target's resolution, so a printed symbol
// has the physical size it has on the screen.
#include <QImage>
#include <QPoint>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/grstyles.h"
#include "base/ui/basctrl.h"

class TDrawStyles {
public:
    TDrawStyles();

    const TGraphStyle& GraphStyle() const { return FGraphStyle; }
    // Copies the style.
    void SetGraphStyle(const TGraphStyle& AStyle) { FGraphStyle.Assign(&AStyle); }
    TCanvas* Canvas() const { return FCanvas; }
    TTargetInfo* TargetInfo() const { return FTargetInfo; }
    // Symbol size in 1/120 inch; takes effect at the next SetTargetInfo.
    int32_t SymbolSize() const { return FSymbolSize; }
    void SetSymbolSize(int32_t v) { FSymbolSize = v; }

    // Binds the target and its canvas and computes the sizes; nullptr
    // unbinds.
    void SetTargetInfo(TTargetInfo* ATargetInfo);

    // The symbol of the current dot style at Disp.
    void DrawDot(const QPoint& Disp);
    // The segment of the current bar style from the previous point to Disp.
    void DrawLine(const QPoint& Disp);
    // DrawLine to each of the points in turn; a plain line style hands them
    // to the canvas as one polyline, which looks at its target once for
    // all of them.
    void DrawLines(const QPoint* Disp, size_t Count);
    // Moves the pen to Disp and remembers it as the previous point.
    void LineStart(const QPoint& Disp);

    void DrawLegendDotMark(const QPoint& Disp);
    // A line of LineLength pixels centred at Disp, or with ShowDistSymbol a
    // small distribution outline in the bar style.
    void DrawLegendLineMark(const QPoint& Disp, int LineLength, bool ShowDistSymbol);

    // Draws the current symbol centred in a square image of 2 d + pen width
    // pixels (transparent elsewhere) and, when Mask is given, its mask
    // (white, black where the symbol covers). Offset is the centre's
    // distance from the image's top-left corner. Stamping the symbol image
    // with its top-left at (x - Offset, y - Offset) gives the symbol at
    // (x, y).
    void BuildSymbolMask(QImage& Symbol, QImage* Mask, int& Offset);

    // The shapes, each at its centre point.
    void DotSimple(const QPoint& p);
    void DotSimplePrint(const QPoint& p);
    void DotSimpleLegend(const QPoint& p);
    void DotSquare(const QPoint& p);
    void DotVSquare(const QPoint& p);
    void DotTriDown(const QPoint& p);
    void DotTriUp(const QPoint& p);
    void DotTriRight(const QPoint& p);
    void DotTriLeft(const QPoint& p);
    void DotCircle(const QPoint& p);
    void DotCircleUp(const QPoint& p);
    void DotCircleDown(const QPoint& p);
    void DotCircleLeft(const QPoint& p);
    void DotCircleRight(const QPoint& p);
    void DotPlus(const QPoint& p);
    void DotCross(const QPoint& p);

    // The segments; each remembers Disp as the previous point.
    void LineTo(const QPoint& Disp);
    void LineHorizUp(const QPoint& Disp);
    void LineUpHoriz(const QPoint& Disp);
    void LineNone(const QPoint&) {}

    int32_t DotSize() const { return FDotSize; }
    int32_t SmallDotSize() const { return FSmallDotSize; }
    int32_t ExtraDotSize() const { return FExtraDotSize; }
    int32_t ChordSect() const { return FChordSect; }
    int32_t VSquareDotSize() const { return FVSquareDotSize; }

private:
    using TDotProc = void (TDrawStyles::*)(const QPoint&);
    void MovePen(const QPoint& p);

    QPoint FOldDisp;
    TCanvas* FCanvas = nullptr;
    TTargetInfo* FTargetInfo = nullptr;
    TGraphStyle FGraphStyle;
    std::array<TDotProc, 13> FDrawDot{};
    std::array<TDotProc, 8> FDrawLine{};
    int32_t FDotSize = 1;
    int32_t FSmallDotSize = 1;
    int32_t FExtraDotSize = 1;
    int32_t FChordSect = 2;
    int32_t FVSquareDotSize = 1;
    int32_t FSymbolSize;
};
