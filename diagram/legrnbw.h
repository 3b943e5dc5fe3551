#pragma once
// The colour bar of a colour table: a vertical bar of colour bands (the
// table's first colour at the bottom) with a value scale at its right,
// header lines above and footer lines below, on a framed background. Not a
// control: a diagram paints it onto its target where it likes.
#include <QRect>
#include <QStringList>
#include <memory>
#include <span>
#include <vector>

#include "base/colortype.h"
#include "diagram/scaler.h"

class TTargetInfo;

class TRainbowLegend {
public:
    // The background colour that paints no background.
    static constexpr TColor clNone = 0x1FFFFFFFu;

    TRainbowLegend();
    ~TRainbowLegend();
    TRainbowLegend(const TRainbowLegend&) = delete;
    TRainbowLegend& operator=(const TRainbowLegend&) = delete;

    // The value range of the bar.
    void SetColorRange(float Min, float Max);
    // A linear or logarithmic scale like AScaler's, over its user range.
    void SetScaler(const TScaler& AScaler);
    void SetColorTable(std::span<const TColor> AColorTable);
    const std::vector<TColor>& ColorTable() const { return FColorTable; }

    // The width the legend takes when laid out Height pixels high.
    int32_t GetWidth(TTargetInfo* TargetInfo, int32_t Height);
    // Lays out and draws the legend with its top-left corner at (X, Y);
    // nothing without a target.
    void Paint(TTargetInfo* TargetInfo, int32_t X, int32_t Y, int32_t Height);
    // Makes the legend Width pixels wide on TargetInfo at Height (at most):
    // a narrower legend widens its bar, a wider one draws its texts in a
    // smaller font (never a larger one than the target's, never one too
    // small to be read: eight pixels of the screen's device, four points on
    // paper and in images) and narrows its bar down to one character; where
    // that is still too wide the legend leaves out its header and footer,
    // then its scale too, and is the bar alone (two pixels wide at least).
    // Holds for the following GetWidth and Paint until the next FitWidth or
    // ResetFit; returns the width reached.
    int32_t FitWidth(TTargetInfo* TargetInfo, int32_t Height, int32_t Width);
    // The width of the bar alone, without texts, at its own width.
    int32_t BarAloneWidth(TTargetInfo* TargetInfo, int32_t Height);
    // The target's font, the texts and the bar's own width again.
    void ResetFit();
    // The fit's text height in pixels of the target (0: the target's font),
    // whether the fit left out the header and footer or all texts, and the
    // pixels added to the bar.
    int32_t FitFontHeight() const { return FFitFontHeight; }
    bool HeaderLeftOut() const { return FHeadOff || FTextsOff; }
    bool TextsLeftOut() const { return FTextsOff; }
    int32_t ExtraBarWidth() const { return FExtraBar; }
    // The average character width of the last layout (of the fit's font).
    int32_t CharWidth() const { return FCharWidth; }

    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor v) { FBackgroundColor = v; }
    int32_t DesiredLabels() const { return FDesiredLabels; }
    void SetDesiredLabels(int32_t v) { FDesiredLabels = v; }
    float BarWidth() const { return FBarWidth; }
    void SetBarWidth(float v) { FBarWidth = v; }
    const QStringList& Headers() const { return FHeaderStrings; }
    void SetHeaders(const QStringList& v) { FHeaderStrings = v; }
    const QStringList& Footers() const { return FFooterStrings; }
    void SetFooters(const QStringList& v) { FFooterStrings = v; }
    float BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(float v) { FBorderWidth = v; }

    // Results of the last layout.
    QRect TargetRect() const { return FTargetRect; }
    QRect HeaderRect() const { return FHeaderRect; }
    QRect FooterRect() const { return FFooterRect; }
    int32_t MaxWidth() const { return FMaxWidth; }
    int32_t Border() const { return FBorder; }
    const TScaler& Scaler() const { return *FScaler; }

private:
    void Layout(TTargetInfo* TargetInfo, int32_t X, int32_t Y, int32_t Height);
    void NewScaler(TScale AScale);

    QRect FTargetRect;
    std::unique_ptr<TScaler> FScaler;
    int32_t FDesiredLabels = 25;
    std::vector<TColor> FColorTable;
    float FBarWidth = 3;
    float FMin = 0;
    float FMax = 100;
    QStringList FHeaderStrings;
    QStringList FFooterStrings;
    QString FHeaderText;
    QString FFooterText;
    QRect FHeaderRect;
    QRect FFooterRect;
    int32_t FMaxWidth = 0;
    TColor FBackgroundColor = 0x00FFFFFFu;
    float FBorderWidth = 0.5f;
    int32_t FBorder = 0;
    TTargetInfo* FTargetInfo = nullptr;
    // label x of the last layout
    int32_t FLabelX = 0;
    int32_t FFitFontHeight = 0;
    int32_t FExtraBar = 0;
    bool FTextsOff = false;
    bool FHeadOff = false;
    int32_t FCharWidth = 0;
    // the bar with its widest label, without the added pixels
    int32_t FBarPartWidth = 0;
};
