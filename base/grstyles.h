#pragma once
// How one data series is drawn (line and symbol tools, bar style, dot
// style, sections), the owning list of such styles, and the colour helpers:
// the 11-colour palette, grey conversion, lightening and darkening, linear
// gradients and the two colour scales (rainbow, white to black).
//
// Every colour of a series is given twice, for a black and for a white
// background; the control picks the half for its current target.
#include <array>
#include <cstdint>

#include "base/colortype.h"
#include "base/genutils.h"

enum TBkgndColorType { bcBlack, bcWhite };

struct TPBColor {
    TColor ColFrame = 0;
    TColor ColFill = 0;
    TColor ColPen = 0;
    friend bool operator==(const TPBColor&, const TPBColor&) = default;
};

// Indexed by TBkgndColorType.
using TColorInfo = std::array<TPBColor, 2>;

struct TPaintTool {
    TColorInfo Color{};
    TPenStyle PenStyle = TPenStyle::psSolid;
    int16_t PenWidth = 0;   // 1/300 inch
    bool PenBackground = false;
    TBrushStyle BrushStyle = TBrushStyle::bsSolid;
    bool BrushBkgnd = false;
    friend bool operator==(const TPaintTool&, const TPaintTool&) = default;
};
using PPaintTool = TPaintTool*;

enum class TBarStyle { bsNone, bsLine, bsBars, bsStairs, bsStairsCumUp, bsStairsCumDown, bsMinMaxLines, bsMinMaxBars };
enum class TDotStyle {
    dsNone,
    dsSimple,
    dsSquare,
    dsVSquare,
    dsTriDown,
    dsTriUp,
    dsTriLeft,
    dsTriRight,
    dsCircle,
    dsCircleUp,
    dsCircleDown,
    dsCircleLeft,
    dsCircleRight
};

class TGraphStyle {
public:
    // Dot style none, bar style line, no sections; both tools zero (black,
    // solid pen of width 0, flags off).
    TGraphStyle() = default;
    TGraphStyle(const TGraphStyle& o) { Assign(&o); }
    TGraphStyle& operator=(const TGraphStyle& o)
    {
        Assign(&o);
        return *this;
    }
    virtual ~TGraphStyle() = default;

    // Copies bar style, dot style, both tools, sections and section scale;
    // nothing for nullptr.
    void Assign(const TGraphStyle* Source);
    // Both styles; the symbol tool gets the pen width and the colours, the
    // line tool the colours (and, in the second form, its pen width).
    void SetStyle(TBarStyle ABarStyle, TDotStyle ADotStyle, const TColorInfo& AColor, int16_t ASymbolPenWidth);
    void SetStyle(TBarStyle ABarStyle, TDotStyle ADotStyle, const TColorInfo& AColor, int16_t ASymbolPenWidth,
                  int16_t ALinePenWidth);

    TBarStyle BarStyle() const { return FBarStyle; }
    void SetBarStyle(TBarStyle v) { FBarStyle = v; }
    TDotStyle DotStyle() const { return FDotStyle; }
    void SetDotStyle(TDotStyle v) { FDotStyle = v; }
    // The tools, changed in place through these pointers.
    TPaintTool* Line() { return &FLineTool; }
    TPaintTool* Symbol() { return &FSymbTool; }
    const TPaintTool* Line() const { return &FLineTool; }
    const TPaintTool* Symbol() const { return &FSymbTool; }
    int32_t Sections() const { return FSections; }
    void SetSections(int32_t v) { FSections = v; }
    float SecScale() const { return FSecScale; }
    void SetSecScale(float v) { FSecScale = v; }

    bool SameAs(const TGraphStyle& o) const
    {
        return FLineTool == o.FLineTool && FSymbTool == o.FSymbTool && FBarStyle == o.FBarStyle &&
               FDotStyle == o.FDotStyle && FSections == o.FSections && FSecScale == o.FSecScale;
    }

private:
    TPaintTool FLineTool;
    TPaintTool FSymbTool;
    TBarStyle FBarStyle = TBarStyle::bsLine;
    TDotStyle FDotStyle = TDotStyle::dsNone;
    int32_t FSections = 0;
    float FSecScale = 0;
};

// An owning list of styles, addressed from 1.
class TGraphStyleList : public TXObjectList<TGraphStyle> {
public:
    TGraphStyle* AddGraphStyle();
    // nullptr for Index < 1; else default styles are appended until the
    // list has Index items, and item Index is returned.
    TGraphStyle* GetGraphStyle(int32_t Index);
    // Nothing for Index < 1; else grows as GetGraphStyle and assigns.
    void SetGraphStyle(int32_t Index, const TGraphStyle* AGraphStyle);
    // Frees items from the end, or appends default styles.
    void SetCount(int32_t ACount);
    void CopyFrom(const TGraphStyleList& AGraphStyles);
};

// The palette colour of a series number (indexes above 10 fold down by 10,
// negative ones up): fill = C; frame = C darkened by 0.3; pen = C lightened
// by 0.3 on black, darkened by 0.3 on white.
void ColorInfoFromIndex(int32_t Index, TColorInfo& Info);
// The palette colour itself (after folding).
TColor PaletteColor(int32_t Index);
// Source with each half's frame colour set to its pen colour.
void SolidColorInfo(const TColorInfo& Source, TColorInfo& Info);
// All three colours of the black half := OnBlack, of the white half := OnWhite.
void MakeColorInfo(TColor OnBlack, TColor OnWhite, TColorInfo& Info);

// Grey level round(0.3 R + 0.59 G + 0.11 B) in all three channels; the high
// byte is kept.
TColor ColorToGray(TColor C);
// Fraction (single precision, clamped to -1..1) of the way to white (>= 0)
// or black (< 0), per channel rounded halves to even; the high byte is kept.
TColor LightenColor(TColor C, float Fraction);
// Fills Dest[0..N] (N + 1 colours) with a piecewise linear ramp through
// Stops[0..StopCount] (StopCount + 1 colours), computed in single
// precision; Reverse fills from Dest[N] down.
void FillColorGradient(TColor* Dest, int32_t N, const TColor* Stops, int32_t StopCount, bool Reverse);
// The rainbow (magenta, blue, cyan, green, yellow, red) or white to black.
void FillColorScale(TColor* Dest, int32_t N, bool Rainbow, bool Reverse);
