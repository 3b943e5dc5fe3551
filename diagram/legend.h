#pragma once
// The legend of a diagram: one entry per data series, each a small mark
// drawn in the series' graph style followed by its text. Entries are bound
// to the left or the right edge and packed in rows from both edges; an
// optional header line comes first, an optional mathematical sign stands
// before every text, and text macros in the texts are expanded at paint
// time. The legend paints on every target and sizes itself when auto-sized.
// In a container its band takes at most MaxShare of the room it shares with
// the diagram; the rows that do not fit there are summed up in one text
// after the first entries ("… A12–A98, S12–S100").
#include <QString>
#include <vector>

#include "base/grstyles.h"
#include "base/ui/basctrl.h"
#include "diagram/ctrlalign.h"
#include "diagram/drawstyles.h"

class TFieldEvaluator;

enum TMathSymbol : uint8_t { msNone, msGreaterEqual, msLowerEqual };
// The text of a sign: none, "≥" or "≤".
QString MathSymbolText(TMathSymbol ASymbol);
// Entry texts in few words: the numbered texts of one stem as runs
// ("A12–A98, S12–S100", a lone number as itself), the stems in the order
// of their names; a text without a number stands as it is.
QString LegendRangesText(const std::vector<QString>& ATexts);

// What a legend line knows besides its text.
class TLegendInfo {
public:
    TLegendInfo(bool AIsRight, QObject* AEvObject) : FIsRight(AIsRight), FEvObject(AEvObject) {}

    bool FIsRight;
    // Handed to the macro evaluator; not owned.
    QObject* FEvObject;
    // 1-based index of the line's graph style; -1 until the first layout.
    int32_t FGrIndex = -1;
};

class TLegendControl : public TBasicControl {
    Q_OBJECT
public:
    explicit TLegendControl(QWidget* AOwner = nullptr);
    ~TLegendControl() override;

    // The largest share of the height left for the legend and its diagram
    // that a legend at the top or bottom edge takes (of the width at a
    // side edge), so a legend of many entries leaves the plot readable.
    static constexpr double MaxShare = 0.25;

    // Removes all lines and all graph styles.
    void Clear();
    void AddLeft(const QString& ALine, QObject* AEvObject);
    void AddRight(const QString& ALine, QObject* AEvObject);
    // 1-based; the style list grows to Index.
    TGraphStyle* GetGraphStyle(int32_t Index) { return FGraphStyles.GetGraphStyle(Index); }
    void SetGraphStyle(int32_t Index, const TGraphStyle* AGraphStyle);
    // Line Index (1-based); empty outside 1 .. Count.
    QString GetLegend(int32_t Index) const;
    void SetLegend(int32_t Index, const QString& AText);
    int32_t Count() const { return int32_t(FLines.size()); }
    // The line's info (1-based); nullptr outside 1 .. Count or for a line
    // copied without one.
    const TLegendInfo* Info(int32_t Index) const;

    // Copies lines, styles and settings of another legend.
    void Assign(const TLegendControl& Source);

    float FrameTopLines() const { return FFrameTopLines; }
    void SetFrameTopLines(float v);
    float FrameBotLines() const { return FFrameBotLines; }
    void SetFrameBotLines(float v);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign v);
    TFieldEvaluator* FieldEvaluator() const { return FEvaluator; }
    void SetFieldEvaluator(TFieldEvaluator* v);
    TMathSymbol MathSymbol() const { return FMathSymbol; }
    void SetMathSymbol(TMathSymbol v);
    const QString& Header() const { return FHeader; }
    void SetHeader(const QString& v);

    // Metrics of the last layout (pixels of its target).
    int32_t SymbolWidth() const { return FSymbolWidth; }
    int32_t TextHeightPx() const { return FTextHeight; }
    int32_t SymbolDist() const { return FSymbolDist; }
    int32_t LeftDist() const { return FLeftDist; }

    // Lays the legend out in R on the current target: paints it, or measures
    // it and gives its size (all its entries). Returns the number of rows
    // (the header row included). A painting whose entries take more rows
    // than R holds paints the first entries and, in the last place, the
    // rest summed up ("… " and their LegendRangesText, or their number
    // where that is wider than a row).
    int32_t Layout(const QRect& R, bool Painting, QSize* Measured);

    bool GetAlignExtents(QSize& ASize) override;

protected:
    void DoPaint() override;
    // The sound of a macro that failed.
    virtual void Beep();

private:
    struct TLine {
        QString Text;
        TLegendInfo* Info;  // owned; may be nullptr
    };
    struct TEntry {
        QString Text;
        int32_t GrIndex;  // 0: a text without a mark (the summary)
    };
    void AddLine(const QString& ALine, TLegendInfo* AInfo);
    void PrepareMetrics();
    void CollectEntries(std::vector<TEntry>& Left, std::vector<TEntry>& Right);
    int32_t LayoutEntries(const QRect& R, bool Painting, QSize* Measured, const std::vector<TEntry>& Left,
                          const std::vector<TEntry>& Right);
    void PaintMark(int32_t GrIndex, int BoxLeft, int RowTop);
    void Changed();

    TDrawStyles FDrawStyle;
    TGraphStyleList FGraphStyles;
    std::vector<TLine> FLines;
    int32_t FSymbolWidth = 30;
    int32_t FTextHeight = 0;
    int32_t FSymbolDist = 0;
    int32_t FLeftDist = 0;
    float FFrameTopLines = 0;
    float FFrameBotLines = 0;
    TFieldEvaluator* FEvaluator = nullptr;
    TMathSymbol FMathSymbol = msNone;
    QString FHeader;
    TAlign FAlign = alNone;
};
