/*
 * Computes series colours and colour ramps, and manages drawing styles held in a growable list.
 * Series colours start at the palette: an index is folded into it, and lightened or darkened
 * variants of that entry fill the halves for black and white backgrounds. Ramps are stepped in
 * floating-point channels and packed back into integers entry by entry. The list creates missing
 * styles on demand, and copying a list goes through the styles' own assignment, so one routine
 * decides what a copy contains.
 */
#include "base/grstyles.h"

#include <algorithm>
#include <cmath>

#include "base/mathutil.h"

namespace {

const TColor kPalette[11] = {
    RGBColor(255, 0, 0),   RGBColor(0, 255, 0), RGBColor(255, 0, 0),   RGBColor(255, 224, 0),
    RGBColor(0, 255, 255), RGBColor(255, 0, 255), RGBColor(0, 128, 0), RGBColor(0, 0, 255),
    RGBColor(128, 0, 128), RGBColor(128, 0, 0), RGBColor(0, 128, 128),
};

const TColor kRainbow[6] = {
    RGBColor(255, 0, 255), RGBColor(0, 0, 255), RGBColor(0, 255, 255),
    RGBColor(0, 255, 0),   RGBColor(255, 255, 0), RGBColor(255, 0, 0),
};

const TColor kWhiteBlack[2] = {RGBColor(255, 255, 255), RGBColor(0, 0, 0)};

// A colour as four single-precision channels: blue, green, red, high byte.
struct TColorF {
    float V[4];
};

TColorF ToF(TColor c)
{
    TColorF r;
    for (int k = 0; k < 4; ++k) {
        // blue is bits 16..23, green 8..15, red 0..7, the high byte 24..31
        static const int shift[4] = {16, 8, 0, 24};
        r.V[k] = float((c >> shift[k]) & 0xFF) / 255.0f;
    }
    return r;
}

TColor FromF(const TColorF& a)
{
    // Must list the same shifts in the same order as ToF, or a round trip would swap channels.
    static const int shift[4] = {16, 8, 0, 24};
    TColor c = 0;
    for (int k = 0; k < 4; ++k) {
        const float x = a.V[k] * 255.0f;
        // Repeated adding of steps can drift slightly outside 0..1, so the clamp keeps a channel
        // from spilling into its neighbour's bits.
        const long v = std::clamp(std::lrint(x), 0L, 255L);   // halves to even
        c |= TColor(v) << shift[k];
    }
    return c;
}

} // namespace

// --- TGraphStyle -----------------------------------------------------------

void TGraphStyle::Assign(const TGraphStyle* Source)
{
    // The copy constructor and operator= both come through here, so a new field has to be added
    // below as well as to SameAs.
    if (!Source || Source == this)
        return;
    FBarStyle = Source->FBarStyle;
    FDotStyle = Source->FDotStyle;
    FLineTool = Source->FLineTool;
    FSymbTool = Source->FSymbTool;
    FSections = Source->FSections;
    FSecScale = Source->FSecScale;
}

void TGraphStyle::SetStyle(TBarStyle ABarStyle, TDotStyle ADotStyle, const TColorInfo& AColor,
                           int16_t ASymbolPenWidth)
{
    // The line tool's pen width, the pen and brush styles and the sections keep their former
    // values.
    FBarStyle = ABarStyle;
    FDotStyle = ADotStyle;
    FSymbTool.PenWidth = ASymbolPenWidth;
    FSymbTool.Color = AColor;
    FLineTool.Color = AColor;
}

void TGraphStyle::SetStyle(TBarStyle ABarStyle, TDotStyle ADotStyle, const TColorInfo& AColor,
                           int16_t ASymbolPenWidth, int16_t ALinePenWidth)
{
    SetStyle(ABarStyle, ADotStyle, AColor, ASymbolPenWidth);
    FLineTool.PenWidth = ALinePenWidth;
}

// --- TGraphStyleList -------------------------------------------------------

TGraphStyle* TGraphStyleList::AddGraphStyle()
{
    auto* s = new TGraphStyle();
    Add(s);
    return s;
}

TGraphStyle* TGraphStyleList::GetGraphStyle(int32_t Index)
{
    if (Index < 1)
        return nullptr;
    // Index 3 on an empty list appends three default styles and returns the one stored at position
    // 2. The list still owns it.
    while (Count() < Index)
        AddGraphStyle();
    return GetItem(Index - 1);
}

void TGraphStyleList::SetGraphStyle(int32_t Index, const TGraphStyle* AGraphStyle)
{
    // A null AGraphStyle still grows the list; only the assignment is skipped.
    if (TGraphStyle* s = GetGraphStyle(Index))
        s->Assign(AGraphStyle);
}

void TGraphStyleList::SetCount(int32_t ACount)
{
    // The max stops a negative ACount from asking for a deletion in an empty list.
    while (Count() > std::max(ACount, 0))
        Delete(Count() - 1);
    while (Count() < ACount)
        AddGraphStyle();
}

void TGraphStyleList::CopyFrom(const TGraphStyleList& AGraphStyles)
{
    if (&AGraphStyles == this)
        return;
    // Equal counts come first, so the loop can pair items by position; styles already present are
    // overwritten in place.
    SetCount(AGraphStyles.Count());
    for (int32_t i = 0; i < Count(); ++i)
        GetItem(i)->Assign(AGraphStyles.GetItem(i));
}

// --- colours ---------------------------------------------------------------

TColor PaletteColor(int32_t Index)
{
    // above 10 folds to 1..10, below 0 to 0..9; no loop over huge indexes
    if (Index > 10)
        Index = (Index - 1) % 10 + 1;
    else if (Index < 0)
        Index = Index % 10 + (Index % 10 != 0 ? 10 : 0);
    // Index is within 0..10 here: 11 and 21 became 1, 20 became 10, -3 became 7 and -10 became 0.
    return kPalette[Index];
}

void ColorInfoFromIndex(int32_t Index, TColorInfo& Info)
{
    const TColor c = PaletteColor(Index);
    for (TPBColor& half : Info) {
        half.ColFill = c;
        half.ColFrame = LightenColor(c, -0.3f);
    }
    Info[bcBlack].ColPen = LightenColor(c, 0.3f);
    Info[bcWhite].ColPen = LightenColor(c, -0.3f);
}

void SolidColorInfo(const TColorInfo& Source, TColorInfo& Info)
{
    Info = Source;
    for (TPBColor& half : Info)
        half.ColFrame = half.ColPen;
}

void MakeColorInfo(TColor OnBlack, TColor OnWhite, TColorInfo& Info)
{
    Info[bcBlack] = TPBColor{OnBlack, OnBlack, OnBlack};
    Info[bcWhite] = TPBColor{OnWhite, OnWhite, OnWhite};
}

TColor ColorToGray(TColor C)
{
    // The weights add up to 1, so white stays white; pure green gives 0.59 * 255 = 150.45, hence
    // 150 in each channel.
    const int32_t g = RoundEven32(0.3 * GetRValue(C) + 0.59 * GetGValue(C) + 0.11 * GetBValue(C));
    const TColor v = TColor(std::clamp(g, 0, 255));
    return (C & 0xFF000000u) | v | (v << 8) | (v << 16);
}

TColor LightenColor(TColor C, float Fraction)
{
    // A NaN would pass through the clamp unchanged and leave lrint without a defined result.
    if (std::isnan(Fraction))
        Fraction = 0;
    Fraction = std::clamp(Fraction, -1.0f, 1.0f);
    const int32_t target = Fraction >= 0 ? 255 : 0;
    const float f = std::fabs(Fraction);
    auto channel = [&](int32_t c) {
        // The step is signed: a channel of 128 at Fraction -0.3 moves by -38.4, rounded to -38,
        // and ends at 90.
        const float step = f * float(target - c);
        return TColor(std::clamp<int32_t>(c + int32_t(std::lrint(step)), 0, 255));
    };
    return (C & 0xFF000000u) | channel(GetRValue(C)) | (channel(GetGValue(C)) << 8) |
           (channel(GetBValue(C)) << 16);
}

void FillColorGradient(TColor* Dest, int32_t N, const TColor* Stops, int32_t StopCount, bool Reverse)
{
    if (!Dest || !Stops || N < 0 || StopCount < 0)
        return;
    // S is the length of one segment in entries, and P the position where the next segment starts.
    // With N = 10 and StopCount = 4, S is 2.5 and the stops land on entries 0, 3, 5, 8 and 10.
    const float S = StopCount > 0 ? float(N) / float(StopCount) : float(N);
    float P = 0;
    int32_t j = 0;
    TColorF A{}, D{};
    for (int32_t i = 0; i <= N; ++i) {
        if (P <= float(i)) {
            // Restarting from the exact stop colour discards the rounding error gathered over the
            // previous segment.
            A = ToF(Stops[j]);
            // At the last stop j stays put, so both ends are the same colour and the step becomes
            // zero, with no read past Stops[StopCount].
            if (j < StopCount)
                ++j;
            const TColorF B = ToF(Stops[j]);
            // N = 0 makes S zero, and the test avoids that division.
            for (int k = 0; k < 4; ++k)
                D.V[k] = std::fabs(S) < 1.5259e-5f ? B.V[k] - A.V[k] : (B.V[k] - A.V[k]) / S;
            P = P + S;
        }
        Dest[Reverse ? N - i : i] = FromF(A);
        for (int k = 0; k < 4; ++k)
            A.V[k] = A.V[k] + D.V[k];
    }
}

void FillColorScale(TColor* Dest, int32_t N, bool Rainbow, bool Reverse)
{
    // The count passed is the index of the last stop, one less than the number of colours in the
    // table.
    if (Rainbow)
        FillColorGradient(Dest, N, kRainbow, 5, Reverse);
    else
        FillColorGradient(Dest, N, kWhiteBlack, 1, Reverse);
}
