#include "diagram/legrnbw.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "base/grstyles.h"
#include "base/mathutil.h"
#include "base/ui/basctrl.h"
#include "base/ui/hdctools.h"

namespace {

int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

// Rectangle from exclusive edges.
QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

}  // namespace

TRainbowLegend::TRainbowLegend()
{
    NewScaler(scLin);
    FColorTable.resize(256);
    FillColorScale(FColorTable.data(), 255, true, false);
}

TRainbowLegend::~TRainbowLegend() = default;

void TRainbowLegend::NewScaler(TScale AScale)
{
    FScaler = TScaler::CreateScaler(AScale, axYAxis);
    FScaler->OnScalePosition = [this](TScaler* Sender, TAxis, double Value, QPoint& DispLo, QPoint& DispHi) {
        DispLo = QPoint(FLabelX, Sender->UserToDispRound(Value, false));
        DispHi = DispLo;
    };
    // labels right of the bar
    FScaler->AxisLabels().SetTickOrLo(axtHorTickRightText);
}

void TRainbowLegend::SetColorRange(float Min, float Max)
{
    FMin = Min;
    FMax = Max;
}

void TRainbowLegend::SetScaler(const TScaler& AScaler)
{
    NewScaler(AScaler.Scale() == scLog ? scLog : scLin);
    FMin = float(AScaler.UserLo());
    FMax = float(AScaler.UserHi());
}

void TRainbowLegend::SetColorTable(std::span<const TColor> AColorTable)
{
    FColorTable.assign(AColorTable.begin(), AColorTable.end());
}

namespace {

// The canvas font of a fit (Height pixels, 0: as it is) while it lives.
class TFitFont {
public:
    TFitFont(TCanvas& C, int32_t Height) : FCanvas(C), FSaved(C.Font)
    {
        if (Height > 0)
            C.Font.Height = C.Font.Height < 0 ? -Height : Height;
    }
    ~TFitFont() { FCanvas.Font = FSaved; }
    TFitFont(const TFitFont&) = delete;
    TFitFont& operator=(const TFitFont&) = delete;

private:
    TCanvas& FCanvas;
    TFont FSaved;
};

// The least text height (pixels of the target) that is still read: eight
// pixels of the screen's device (a ratio of 2 draws four of its own at
// twice the density), four points on paper and in images.
int32_t LeastTextHeight(const TTargetInfo& T)
{
    if (T.TargetDisplay() == tdScreen) {
        const QWidget* w = T.BoundControl();
        const double ratio = w ? w->devicePixelRatioF() : qApp ? qApp->devicePixelRatio() : 1.0;
        return std::max(1, int32_t(std::ceil(8.0 / std::max(1.0, ratio))));
    }
    return std::max(1, int32_t(std::ceil(4.0 * T.PixelsPerInch() / 72.0)));
}

}  // namespace

void TRainbowLegend::Layout(TTargetInfo* TargetInfo, int32_t X, int32_t Y, int32_t Height)
{
    FTargetInfo = TargetInfo;
    TCanvas* c = TargetInfo->Canvas();
    if (TargetInfo->TextHeight() == 0)
        TargetInfo->MeasureFont();
    int w = TargetInfo->TextWidth(), h = TargetInfo->TextHeight();
    if (FFitFontHeight > 0) {
        const TTextMetric m = c->TextMetrics();
        w = std::max(1, m.tmAveCharWidth);
        h = std::max(1, m.tmHeight);
    }
    FCharWidth = w;

    // one line break between the lines (Qt breaks lines at a line feed)
    FHeaderText = FTextsOff || FHeadOff ? QString() : FHeaderStrings.join(QLatin1Char('\n'));
    FFooterText = FTextsOff || FHeadOff ? QString() : FFooterStrings.join(QLatin1Char('\n'));

    FBorder = 2 * TargetInfo->PenWidth300(3) + RoundEven32(double(w) * FBorderWidth);
    auto measure = [c](const QString& text) {
        QRect r(0, 0, 0, 0);
        if (!text.isEmpty())
            c->DrawText(text, r, DT_CALCRECT | DT_NOPREFIX);
        return r;
    };
    QRect header = measure(FHeaderText);
    QRect footer = measure(FFooterText);
    if (!FHeadOff && !FTextsOff) {
        header.setHeight(header.height() + h / 2);
        footer.translate(0, h / 2);
    }

    const int barLeft = X + FBorder;
    const int barTop = Y + FBorder + Bottom(header);
    const int barRight = barLeft + RoundEven32(double(w) * FBarWidth) + FExtraBar;
    const int barBottom = Y + Height - Bottom(footer) - FBorder;
    FTargetRect = Edges(barLeft, barTop, barRight, barBottom);

    FMaxWidth = std::max(Right(header), Right(footer));
    FHeaderRect = header.translated(X + FBorder, Y + FBorder);
    FFooterRect = footer.translated(X + FBorder, Y + Height - Bottom(footer) - FBorder);

    FLabelX = barRight + w * 3 / 2;
    FScaler->SetScaling(FMin, FMax, barBottom, barTop, true);
    FScaler->PrepareTicksAndLabels(c, FDesiredLabels);
    FBarPartWidth = FTextsOff ? RoundEven32(double(w) * FBarWidth) : 0;
    if (!FTextsOff)
        for (const TAxisLabel* l : FScaler->AxisLabels())
            FBarPartWidth = std::max(FBarPartWidth, RoundEven32(double(w) * FBarWidth) + 2 * w + l->Width());
    FMaxWidth = std::max(FMaxWidth, FBarPartWidth + FExtraBar);
}

int32_t TRainbowLegend::GetWidth(TTargetInfo* TargetInfo, int32_t Height)
{
    if (!TargetInfo || !TargetInfo->Canvas())
        return 0;
    TFitFont font(*TargetInfo->Canvas(), FFitFontHeight);
    Layout(TargetInfo, 0, 0, Height);
    return FMaxWidth + 2 * FBorder;
}

void TRainbowLegend::ResetFit()
{
    FFitFontHeight = 0;
    FExtraBar = 0;
    FTextsOff = FHeadOff = false;
}

int32_t TRainbowLegend::FitWidth(TTargetInfo* TargetInfo, int32_t Height, int32_t Width)
{
    ResetFit();
    if (!TargetInfo || !TargetInfo->Canvas())
        return 0;
    int32_t width = GetWidth(TargetInfo, Height);
    if (width > Width) {
        const int32_t full = std::max(1, std::abs(TargetInfo->Canvas()->Font.Height));
        const int32_t least = std::min(full, LeastTextHeight(*TargetInfo));
        // the largest font that fits, from the proportional guess down to
        // the least one (the labels a height takes change with the font,
        // so the width is only nearly proportional to it)
        const auto shrink = [&] {
            FFitFontHeight = 0;
            width = GetWidth(TargetInfo, Height);
            if (width <= Width)
                return;
            const double guess = double(full) * Width / std::max(1, width);
            for (int32_t px = std::clamp(int32_t(std::ceil(guess)) + 1, least, full);; --px) {
                FFitFontHeight = px;
                width = GetWidth(TargetInfo, Height);
                if (width <= Width || px == least)
                    break;
            }
        };
        // a bar narrower than its own width, down to one character, before
        // any text is left out
        const auto squeeze = [&] {
            if (width <= Width)
                return;
            const int32_t over = width - Width, room = RoundEven32(double(FCharWidth) * FBarWidth) - FCharWidth;
            if (over > room)
                return;
            FExtraBar = -over;
            width = GetWidth(TargetInfo, Height);
            if (width > Width) {
                FExtraBar = 0;
                width = GetWidth(TargetInfo, Height);
            }
        };
        shrink();
        squeeze();
        // then without the header and footer (the scale keeps the values),
        // then the bar alone: texts too small to read would only look like
        // noise on it
        if (width > Width) {
            FHeadOff = true;
            shrink();
            squeeze();
        }
        if (width > Width) {
            FFitFontHeight = 0;
            FTextsOff = true;
            width = GetWidth(TargetInfo, Height);
        }
    }
    // the rest of the width goes to the bar (beside a header wider than
    // the bar and its labels the bar grows to the header's width first);
    // the bar alone narrows to two pixels at least
    if (width != Width) {
        FExtraBar = std::max(Width - 2 * FBorder - FBarPartWidth, FTextsOff ? 2 - FBarPartWidth : 0);
        width = GetWidth(TargetInfo, Height);
    }
    return width;
}

int32_t TRainbowLegend::BarAloneWidth(TTargetInfo* TargetInfo, int32_t Height)
{
    const bool textsOff = FTextsOff;
    const int32_t extra = FExtraBar, font = FFitFontHeight;
    FTextsOff = true;
    FExtraBar = FFitFontHeight = 0;
    const int32_t width = GetWidth(TargetInfo, Height);
    FTextsOff = textsOff;
    FExtraBar = extra;
    FFitFontHeight = font;
    return width;
}

void TRainbowLegend::Paint(TTargetInfo* TargetInfo, int32_t X, int32_t Y, int32_t Height)
{
    if (!TargetInfo || !TargetInfo->Canvas())
        return;
    TCanvas& c = *TargetInfo->Canvas();
    TFitFont font(c, FFitFontHeight);
    Layout(TargetInfo, X, Y, Height);
    const int w = FCharWidth, h = FFitFontHeight > 0 ? std::max(1, c.TextMetrics().tmHeight) : TargetInfo->TextHeight();
    const TPen savedPen = c.Pen;
    const TBrush savedBrush = c.Brush;

    c.Pen = TPen{};
    c.Pen.Color = 0;
    c.Pen.Width = TargetInfo->PenWidth300(3);

    const QRect bar = FTargetRect;
    if (FBackgroundColor != clNone) {
        QRect u = bar;
        for (const QRect& r : {FHeaderRect, FFooterRect})
            if (r.width() > 0 && r.height() > 0)
                u = u.united(r);
        c.Brush.Style = TBrushStyle::bsSolid;
        c.Brush.Color = FBackgroundColor;
        c.Rectangle(u.left() - FBorder, u.top() - FBorder, u.left() + FMaxWidth + FBorder, Bottom(u) + FBorder);
    }

    c.Brush.Style = TBrushStyle::bsClear;
    QRect hr = FHeaderRect, fr = FFooterRect;
    if (!FHeaderText.isEmpty())
        c.DrawText(FHeaderText, hr, DT_NOPREFIX | DT_NOCLIP);
    if (!FFooterText.isEmpty())
        c.DrawText(FFooterText, fr, DT_NOPREFIX | DT_NOCLIP);

    c.Rectangle(bar.left() - 1, bar.top() - 1, Right(bar) + 1, Bottom(bar) + 2);

    const bool exp10 = FScaler->LabelFormat() == lfExp10;
    for (const TAxisLabel* l : FScaler->AxisLabels()) {
        if (FTextsOff)
            break;
        const int y = l->DispLo().y();
        if (exp10 || l->Format() == lfExp10)
            DrawPowerOfTen(c, l->DispLo().x(), y - h / 2, l->Text());
        else
            c.TextOut(l->DispLo().x(), y - h / 2, l->Text());
        // the tick starts at the bar, so that it does not read as a minus
        // sign before a negative label
        c.MoveTo(Right(bar), y);
        c.LineTo(Right(bar) + w / 2, y);
    }

    // the bands, the last colour at the top; each band starts one pixel
    // above the end of the one before so no gap shows between them
    const int N = int(FColorTable.size());
    if (N > 0) {
        const double s = double(bar.height()) / N;
        c.Brush.Style = TBrushStyle::bsSolid;
        int prevBottom = bar.top() + 1;
        for (int r = 0; r < N; ++r) {
            const int top = prevBottom - 1;
            const int bottom = bar.top() + RoundEven32((r + 1) * s) + 1;
            c.Brush.Color = FColorTable[size_t(N - 1 - r)];
            c.FillRect(Edges(bar.left(), top, Right(bar), bottom));
            prevBottom = bottom;
        }
    }
    c.Pen = savedPen;
    c.Brush = savedBrush;
}
