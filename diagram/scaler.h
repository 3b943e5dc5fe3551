#pragma once
// Scalers: the mapping between the user values of one axis and display
// coordinates, and the choice of round label steps, tick steps and label
// texts.
//
// TLinScaler picks label steps of 1, 2 or 5 times a power of ten (or clock
// steps on time axes) so that about the requested number of labels fits
// without overlapping, and a finer tick step between them. TLogScaler labels
// the decades. Scalers do not draw: they ask their owner through
// OnScalePosition where a label lands, and hand out tick positions through
// GetTickPos. The labels are TAxisLabel objects in a TAxisLabels list, which
// formats their texts, keeps them distinct and rejects a label that would
// overlap the one before it.
//
// Time formats take user values as date-time values in days (day 0 is
// 1899-12-30, see base/numfmt.h).
#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <span>

#include "base/genutils.h"
#include "diagram/diadefs.h"

class TCanvas;
class TScaler;
class TAxisLabels;

// lfDecimal: numbers as lfFloat, but always in plain decimals, never with a
// power of ten factored out (the time axes, whose unit the axis names).
enum TLabelFormat : int32_t {
    lfFloat,
    lfInteger,
    lfExp10,
    lfDateTime,
    lfTimeHHMMSS,
    lfTimeHHMM,
    lfTimeMMSS,
    lfDecimal
};
enum TAxTickOrientation : int32_t { axtVerTickBottomText, axtVerTickTopText, axtHorTickLeftText, axtHorTickRightText };

// Measures a text when no canvas is given (the OpenGL diagrams).
using TGetTextExtent = std::function<void(const QString& Text, QSize& Extent)>;
// Where a label of user value Value lands at the low and at the high axis.
using TScalePositionEvent =
    std::function<void(TScaler* Sender, TAxis Axis, double Value, QPoint& DispLo, QPoint& DispHi)>;

constexpr bool IsTimeFormat(TLabelFormat f) { return f >= lfDateTime && f <= lfTimeMMSS; }

class TAxisLabel {
public:
    TAxisLabel(TAxisLabels* Parent, double AValue, QPoint ADispLo, QPoint ADispHi, bool AShowDots);

    TAxisLabels* Parent() const { return FParent; }
    double Value() const { return FValue; }
    QPoint DispLo() const { return FDispLo; }
    QPoint DispHi() const { return FDispHi; }
    int32_t Width() const { return FExtent.width(); }
    int32_t Height() const { return FExtent.height(); }
    QSize Extent() const { return FExtent; }
    bool ShowDots() const { return FShowDots; }
    const QString& Text() const { return FText; }
    // The format the text was made in (a logarithmic scaler's labels are
    // always lfExp10).
    TLabelFormat Format() const { return FFormat; }

private:
    friend class TAxisLabels;
    TAxisLabels* FParent;
    double FValue;
    QPoint FDispLo;
    QPoint FDispHi;
    bool FShowDots;
    QString FText;
    QSize FExtent;
    // The date-time pattern of a label of a time format.
    QString FFormatString;
    TLabelFormat FFormat = lfFloat;
};

class TAxisLabels : public TXObjectList<TAxisLabel> {
public:
    TAxisLabels() = default;

    // Clears the list and derives the exponent and the number of decimals of
    // numeric labels from the label step.
    void Reset(TCanvas* ACanvas, double InitStepSize, TScale InitScale);
    // False when the label was rejected (it would overlap the previous one).
    bool AddLabel(double AValue, QPoint DispLo, QPoint DispHi, TLabelFormat AFormat, bool AEnableDotLine);
    // 1-based.
    TAxisLabel* GetLabel(int32_t Index) const { return GetItem(Index - 1); }

    bool ForceE() const { return FForceE; }
    int32_t Exponent() const { return FExponent; }
    int32_t NachKomma() const { return FNachKomma; }
    double StepSize() const { return FStepSize; }
    int32_t Space() const { return FSpace; }
    TCanvas* Canvas() const { return FCanvas; }
    TScale Scale() const { return FScale; }
    TAxTickOrientation TickOrLo() const { return FTickOrLo; }
    TAxTickOrientation TickOrHi() const { return FTickOrHi; }
    void SetTickOrLo(TAxTickOrientation v) { FTickOrLo = v; }
    void SetTickOrHi(TAxTickOrientation v) { FTickOrHi = v; }

    TGetTextExtent OnGetTextExtent;
    // Whether the label just added (the last one) crowds the labels before
    // it; where set, it stands for the test of the boxes centred on the low
    // axis' points (the OpenGL axes, whose labels hang from their ticks in
    // their own alignment, measure their boxes as they will be drawn).
    std::function<bool(const TAxisLabels& Labels)> OnCrowded;

private:
    void MakeText(TAxisLabel& L) const;
    QSize MeasureText(const QString& S) const;

    bool FForceE = false;
    int32_t FExponent = 0;
    int32_t FNachKomma = 0;
    double FStepSize = 1;
    int32_t FSpace = 0;
    TCanvas* FCanvas = nullptr;
    TScale FScale = scLin;
    TAxTickOrientation FTickOrLo = axtVerTickBottomText;
    TAxTickOrientation FTickOrHi = axtVerTickTopText;
};

class TScaler {
public:
    explicit TScaler(TAxis AAxis);
    virtual ~TScaler();
    TScaler(const TScaler&) = delete;
    TScaler& operator=(const TScaler&) = delete;

    // A TLinScaler for scLin, a TLogScaler for scLog.
    static std::unique_ptr<TScaler> CreateScaler(TScale AScale, TAxis AAxis);
    // A new scaler of the same scale and axis with Source's settings.
    static std::unique_ptr<TScaler> CreateScaler(const TScaler& Source);

    // Copies ranges, factors, offset, scale, axis, options, label format and
    // the event (not the labels).
    virtual void Assign(const TScaler& Source);
    virtual void CalcFactors() = 0;
    virtual void PrepareTicksAndLabels(TCanvas* Canvas, int32_t ANoOfLabels) = 0;
    virtual double DispToUser(double Disp) const = 0;
    virtual double UserToDisp(double User) const = 0;
    // Position of tick Index (0-based); false when it lies outside the user
    // range. CanSkip: a label sits on the tick.
    virtual bool GetTickPos(int32_t Index, double& UserPos, bool& CanSkip) const = 0;
    // Calls Visit(UserPos, CanSkip) for every tick in the user range, in
    // order. The walk ends at the first tick past the range; a first tick
    // that rounding put just below the range is passed over instead of
    // ending the walk before it began.
    template <class F>
    void ForEachTick(F Visit) const
    {
        int32_t misses = 0;
        for (int32_t i = 0; i < 100000; ++i) {
            double pos = 0;
            bool canSkip = false;
            if (!GetTickPos(i, pos, canSkip)) {
                if (pos < UserLo() && ++misses <= 2)
                    continue;
                return;
            }
            Visit(pos, canSkip);
        }
    }

    void SetScaling(double AUserLo, double AUserHi, int32_t ADispLo, int32_t ADispHi, bool AInvert);
    void SetScalingFloat(double AUserLo, double AUserHi, double ADispLo, double ADispHi, bool AInvert);
    // UserToDisp, with KeepRange clamped to DispLo .. DispHi, rounded (halves
    // to even) into the 32-bit range.
    int32_t UserToDispRound(double User, bool KeepRange) const;
    bool IsPointVisible(double V) const { return FUserLo <= V && V <= FUserHi; }

    TAxis Axis() const { return FAxis; }
    TScale Scale() const { return FScale; }
    double DispLo() const { return FDispLo; }
    double DispHi() const { return FDispHi; }
    double UserLo() const { return FUserLo; }
    double UserHi() const { return FUserHi; }
    double DispFactor() const { return FDispFactor; }
    double UserFactor() const { return FUserFactor; }
    TAxisOptions LoAxOptions() const { return FLoAxOptions; }
    TAxisOptions HiAxOptions() const { return FHiAxOptions; }
    void SetLoAxOptions(TAxisOptions v) { FLoAxOptions = v; }
    void SetHiAxOptions(TAxisOptions v) { FHiAxOptions = v; }
    TLabelFormat LabelFormat() const { return FLabelFormat; }
    void SetLabelFormat(TLabelFormat v) { FLabelFormat = v; }
    double UserOffset() const { return FUserOffset; }
    void SetUserOffset(double v) { FUserOffset = v; }
    TAxisLabels& AxisLabels() { return FLabels; }
    const TAxisLabels& AxisLabels() const { return FLabels; }

    TScalePositionEvent OnScalePosition;

protected:
    double FDispFactor = 0;
    double FUserFactor = 0;
    double FDispLo = 0;
    double FDispHi = 0;
    double FUserLo = 0;
    double FUserHi = 0;
    double FUserOffset = 0;
    TScale FScale = scLin;
    TAxis FAxis;
    TAxisOptions FLoAxOptions = TAxisOptions::All();
    TAxisOptions FHiAxOptions = {axoAxis, axoTicks};
    TLabelFormat FLabelFormat = lfFloat;
    TAxisLabels FLabels;
};

class TLinScaler : public TScaler {
public:
    explicit TLinScaler(TAxis AAxis);

    void Assign(const TScaler& Source) override;
    void CalcFactors() override;
    void PrepareTicksAndLabels(TCanvas* Canvas, int32_t ANoOfLabels) override;
    double DispToUser(double Disp) const override;
    // Clamped to -2147483647 .. 2147483647.
    double UserToDisp(double User) const override;
    bool GetTickPos(int32_t Index, double& UserPos, bool& CanSkip) const override;

    double LoTick() const { return FLoTick; }
    double HiTick() const { return FHiTick; }
    double TickStepSize() const { return FTickStepSize; }
    int32_t TicksPerLabel() const { return FTicksPerLabel; }
    int32_t TickOffset() const { return FTickOffset; }

private:
    double FLoTick = 0;
    double FHiTick = 0;
    double FTickStepSize = 0;
    int32_t FTicksPerLabel = 0;
    int32_t FTickOffset = 0;
};

class TLogScaler : public TScaler {
public:
    // User range 1 .. 1000 on the display range 0 .. 10.
    explicit TLogScaler(TAxis AAxis);

    void Assign(const TScaler& Source) override;
    void CalcFactors() override;
    // Labels the decades; the label count and format are not used.
    void PrepareTicksAndLabels(TCanvas* Canvas, int32_t ANoOfLabels) override;
    double DispToUser(double Disp) const override;
    double UserToDisp(double User) const override;
    // Indices 0..8 give 1..9 x StartValue, 9 gives 10 x StartValue, 10..17
    // give 20..90 x StartValue, and so on, starting at the low limit.
    bool GetTickPos(int32_t Index, double& UserPos, bool& CanSkip) const override;

    double StartValue() const { return FStartValue; }

private:
    double FStartValue = 1;
};

// Round numbers: 1, 2, 5 or 10 times a power of ten. With Round the nearest
// (limits 1.5, 3, 7), without the one at or above (limits 1, 3, 7).
double NiceNumber(bool Round, double x);
// The power of ten at or below x.
double DecimalPower(double x);
// The largest entry of an ascending table that is <= x; 0 when none.
double FloorTableEntry(std::span<const double> Table, double x);
// A clock-like step in days: whole days, 1..24 hours, 1 s .. 30 min, or
// 0.01 .. 0.5 s; 0 below 0.01 s.
double NiceTimeStep(double x);
// The tick step of a time label step.
double TimeTickStep(double x);
// v rounded up (down) to a multiple of step, forgiving a thousandth of a
// step; v itself for step 0.
double CeilToStep(double v, double step);
double FloorToStep(double v, double step);
// The label step and the first and last label of a range for about n
// labels; false when the step does not suit n (or is zero).
bool CalcNiceTicks(int32_t n, double& Lo, double& Hi, double UserLo, double UserHi, double& Step, bool IsTime,
                   bool IntegerSteps);
