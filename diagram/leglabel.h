#pragma once
// A framed text label beside diagrams: word-wrapped, aligned, optionally
// turned to read upwards or downwards, with extra texts at the left and the
// right of its first line and text macros expanded at paint time. It passes
// clicks to its parent and sizes itself to its text when auto-sized.
#include <QString>
#include <array>

#include "base/hugecmnt.h"
#include "base/ui/basctrl.h"
#include "diagram/ctrlalign.h"

class TFieldEvaluator;

enum TTextOrientation : uint8_t { toRot_0, toRot_90, toRot_180, toRot_270 };

class TLabelLegend : public TBasicControl {
    Q_OBJECT
public:
    explicit TLabelLegend(QWidget* AOwner = nullptr);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    TTextOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TTextOrientation v);
    // Margins: left and right in average character widths, top and bottom in
    // text lines.
    float FrameLeftChars() const { return FFrameChars[0]; }
    float FrameRightChars() const { return FFrameChars[1]; }
    float FrameTopLines() const { return FFrameChars[2]; }
    float FrameBotLines() const { return FFrameChars[3]; }
    void SetFrameLeftChars(float v) { SetFrameChars(0, v); }
    void SetFrameRightChars(float v) { SetFrameChars(1, v); }
    void SetFrameTopLines(float v) { SetFrameChars(2, v); }
    void SetFrameBotLines(float v) { SetFrameChars(3, v); }
    const QString& AddOnTextLeft() const { return FAddOnTextLeft; }
    void SetAddOnTextLeft(const QString& v);
    const QString& AddOnTextRight() const { return FAddOnTextRight; }
    void SetAddOnTextRight(const QString& v);
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    const QString& Text() const { return FCaption; }
    void SetText(const QString& v) { SetCaption(v); }
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign v);
    TFieldEvaluator* FieldEvaluator() const { return FEvaluator; }
    void SetFieldEvaluator(TFieldEvaluator* v);

    void Assign(const TLabelLegend& Source);

    bool GetAlignExtents(QSize& ASize) override;
    // The size on a print target.
    bool GetPrintAlignExtents(TTargetInfo* PrintTargetInfo, QSize& ASize);

    // Draws (or with DT_CALCRECT in F measures) the label into R on the
    // current target; R comes back as the rectangle used. False when there
    // was no room.
    bool DrawLabel(QRect& R, uint32_t F);

protected:
    void DoPaint() override;

private:
    void SetFrameChars(int Index, float v);
    void Changed();
    uint32_t AlignFlags() const;

    TAlignment FAlignment = taLeftJustify;
    std::array<float, 4> FFrameChars{1, 1, 0, 0};
    TTextOrientation FOrientation = toRot_0;
    TFieldEvaluator* FEvaluator = nullptr;
    QString FAddOnTextLeft;
    QString FAddOnTextRight;
    QString FCaption;
    TAlign FAlign = alNone;
};
