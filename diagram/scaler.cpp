/*
 * Converts between user values and display positions, linearly or logarithmically, and picks round
 * label values and tick positions for an axis. SetScaling stores ordered limits and has
 * CalcFactors derive the factors for UserToDisp and DispToUser. PrepareTicksAndLabels comes next:
 * it fills the labels and leaves the tick state that GetTickPos reads. The linear scaler tries
 * label counts downward: CalcNiceTicks proposes a round step, and TAxisLabels refuses a label that
 * collides, which leads to a smaller count. The logarithmic scaler labels powers of ten.
 */
#include "diagram/scaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/mathutil.h"
#include "base/numfmt.h"
#include "base/ui/canvas.h"

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr double MaxDisp = 2147483647.0;

bool SameValue(double a, double b)
{
    // relative tolerance of 1e-12 of the larger magnitude
    const double eps = std::max(std::fabs(a), std::fabs(b)) * 1e-12;
    return std::fabs(a - b) <= eps;
}

double Pow10(double e)
{
    return std::pow(10.0, e);
}

}  // namespace

// --- free functions -----------------------------------------------------------

double NiceNumber(bool Round, double x)
{
    if (!(x > 0) || !std::isfinite(x))
        return 0;
    const double L = std::log10(x);
    // x is split into a power of ten p and a leading part f, which is rounded to 1, 2, 5 or 10.
    // For 130, p is 100 and f is 1.3: with Round the result is 100, without it 200, since there f
    // must not exceed 1 to give 1.
    const double e = L > 0 ? std::trunc(L) : std::trunc(L - 0.9);
    const double p = Pow10(e);
    const double f = std::fabs(x / p);
    double digit;
    if (Round)
        digit = f < 1.5 ? 1 : (f < 3 ? 2 : (f < 7 ? 5 : 10));
    else
        digit = f <= 1 ? 1 : (f < 3 ? 2 : (f < 7 ? 5 : 10));
    return digit * p;
}

double DecimalPower(double x)
{
    if (!(x > 0) || !std::isfinite(x))
        return 0;
    const double L = std::log10(x);
    // The power of ten at or below x: 250 gives 100. Below 1 trunc would round up, so 0.99999 is
    // taken off first: for 0.02 the logarithm -1.7 becomes -2.7, cut to -2, giving 0.01.
    return Pow10(L > 0 ? std::trunc(L) : std::trunc(L - 0.99999));
}

double FloorTableEntry(std::span<const double> Table, double x)
{
    for (auto it = Table.rbegin(); it != Table.rend(); ++it)
        if (*it <= x)
            return *it;
    return 0;
}

double NiceTimeStep(double x)
{
    static constexpr std::array<double, 7> Hours{1, 2, 3, 4, 6, 12, 24};
    static constexpr std::array<double, 12> Seconds{1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200, 1800};
    static constexpr std::array<double, 6> Hundredths{1, 2, 5, 10, 20, 50};
    if (!std::isfinite(x))
        return 0;
    // x is in days. Above one day the next whole number is taken, so 2.5 and 2 both give 3. Below
    // that a table entry at or below x is used: 0.3 days are 7.2 hours and give 6 hours, 0.07 s
    // gives 0.05 s, and less than 0.01 s gives 0.
    if (x > 1)
        return std::trunc(x) + 1;
    if (x >= 1.0 / 24)
        return FloorTableEntry(Hours, x * 24) / 24;
    const double s = x * SecondsPerDay;
    const double step = s >= 1 ? FloorTableEntry(Seconds, s) : FloorTableEntry(Hundredths, s * 100) * 0.01;
    return step / SecondsPerDay;
}

double TimeTickStep(double x)
{
    static constexpr std::array<double, 13> LabelSteps{1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200, 1800, 3600};
    static constexpr std::array<double, 13> TickSteps{1, 1, 1, 2, 10, 10, 30, 30, 60, 120, 240, 600, 600};
    // Both tables run in step, and the first label step not below x picks the row: 45 picks the
    // row of 60 and returns 30. Past 3600, 90000 gives 10 * 3600 = 36000.
    for (size_t i = 0; i < LabelSteps.size(); ++i)
        if (x <= LabelSteps[i])
            return TickSteps[i];
    return DecimalPower(x / 3600) * 3600;
}

double CeilToStep(double v, double step)
{
    if (step == 0)
        return v;
    if (v >= 0) {
        double k = step * std::trunc(v / step);
        if (v > k)
            k += step;
        return k;
    }
    // trunc already rounds a negative quotient up. The thousandth of a step keeps a value just
    // above a multiple at that multiple: -5.9999 with step 2 gives -3.00095, cut to -3, so the
    // result is -6.
    return step * std::trunc((v - 0.001 * step) / step);
}

double FloorToStep(double v, double step)
{
    if (step == 0)
        return v;
    // The tolerance works upward here: 5.999 with step 2 gives 6, not 4. For a negative v almost a
    // whole step is taken off before the cut: -7 / 2 - 0.99999 is cut to -4, giving -8.
    if (v >= 0)
        return step * std::trunc((v + 0.001 * step) / step);
    return step * std::trunc(v / step - 0.99999);
}

bool CalcNiceTicks(int32_t n, double& Lo, double& Hi, double UserLo, double UserHi, double& Step, bool IsTime,
                   bool IntegerSteps)
{
    if (std::isnan(UserLo) || std::isnan(UserHi))
        return false;
    const double d = UserHi - UserLo;
    if (std::fabs(d) <= 1e-20 || n <= 2 || !std::isfinite(d)) {
        Step = d;
        Lo = UserLo;
        Hi = UserHi;
        return false;
    }
    const double r = IsTime ? NiceTimeStep(d) : NiceNumber(false, d);
    // For 3 to 97 with n = 6 the range 94 becomes 100, and 100 / 5 gives Step 20, hence Lo 20 and
    // Hi 80.
    Step = IsTime ? NiceTimeStep(r / (n - 1)) : NiceNumber(true, r / (n - 1));
    if (IntegerSteps && Step < 1)
        Step = 1;
    if (!(Step > 0)) {
        // no step of this kind fits (a time range below a hundredth of a
        // second per label): a failed attempt, the caller asks for fewer
        Step = 0;
        Lo = UserLo;
        Hi = UserHi;
        return false;
    }
    Lo = CeilToStep(UserLo, Step);
    Hi = FloorToStep(UserHi, Step);
    // h counts the steps in the range and must stay near n: in that example trunc(94 / 20) = 4
    // lies between 3 and 9. Times accept fewer, but more than 4 steps need a step of about a
    // second or longer.
    const double h = std::trunc(std::fabs(d) / Step + 0.001);
    bool result;
    if (IsTime)
        result = h >= 0.2 * n && (h <= 4 || Step >= 0.99 / SecondsPerDay);
    else
        result = 0.5 * n <= h && h <= 1.5 * n;
    // A step raised to 1 may fit just once, as for 0 to 1 with n = 5; such a scale of two whole
    // numbers is accepted.
    if (IntegerSteps && !result && h == 1)
        result = true;
    return result;
}

// --- TAxisLabel / TAxisLabels ---------------------------------------------------

TAxisLabel::TAxisLabel(TAxisLabels* Parent, double AValue, QPoint ADispLo, QPoint ADispHi, bool AShowDots)
    : FParent(Parent), FValue(AValue), FDispLo(ADispLo), FDispHi(ADispHi), FShowDots(AShowDots)
{
}

QSize TAxisLabels::MeasureText(const QString& S) const
{
    if (FCanvas)
        return FCanvas->TextExtent(S);
    QSize size(0, 0);
    if (OnGetTextExtent)
        OnGetTextExtent(S, size);
    return size;
}

void TAxisLabels::Reset(TCanvas* ACanvas, double InitStepSize, TScale InitScale)
{
    Clear();
    FStepSize = InitStepSize == 0 || !std::isfinite(InitStepSize) ? 1 : InitStepSize;
    FForceE = false;
    const int32_t e = int32_t(std::trunc(std::log10(std::fabs(FStepSize))));
    FExponent = FNachKomma = e;
    FCanvas = ACanvas;
    FScale = InitScale;
    FSpace = MeasureText(QStringLiteral("000")).width();
    // Steps of moderate size are written without an exponent; otherwise FExponent is the power of
    // ten that MakeText splits off. With a step of 50000 e is 4, and 150000 becomes 15 followed by
    // E4.
    if (e >= -3 && e <= 3) {
        FExponent = 0;
        FNachKomma = e < 0 ? -e : 0;
    } else
        FNachKomma = 0;
    if (FNachKomma == 0) {
        double m = 1;
        const double step = std::fabs(FStepSize);
        // Counts the decimals the step needs: 2.5 is not whole but 25 is, so one. The factor 1.001
        // forgives rounding noise, and the limits end the search for a step such as 1/3.
        while (m < 10000 && m * step < 1000000 && m * step > std::trunc(m * step) * 1.001) {
            ++FNachKomma;
            m *= 10;
        }
    }
    ++FNachKomma;
}

void TAxisLabels::MakeText(TAxisLabel& L) const
{
    const double v = L.FValue;
    switch (L.FFormat) {
    case lfExp10:
        L.FText = FormatExp10(v);
        break;
    case lfDateTime:
    case lfTimeHHMMSS:
    case lfTimeHHMM:
    case lfTimeMMSS:
        L.FText = FormatDateTime(L.FFormatString, std::fabs(v));
        if (v < 0)
            L.FText.prepend(QLatin1Char('-'));
        break;
    case lfDecimal:
        // The decimals the exponent and the decimals of lfFloat resolve.
        L.FText = FormatDecimal(v, std::clamp(FNachKomma - FExponent, 0, 15));
        break;
    default:
        if (FExponent != 0) {
            const double x = RoundToDecimals(v / Pow10(FExponent), FNachKomma);
            L.FText = FormatGeneral(x, 7);
            if (L.FText != QLatin1String("0"))
                L.FText += QLatin1Char('E') + QString::number(FExponent);
        } else
            L.FText = FormatGeneral(RoundToDecimals(v, FNachKomma), 7);
        break;
    }
    L.FExtent = MeasureText(L.FText);
    if (L.FFormat == lfExp10)
        L.FExtent.setHeight(RoundEven32(1.5 * L.FExtent.height()));
}

bool TAxisLabels::AddLabel(double AValue, QPoint DispLo, QPoint DispHi, TLabelFormat AFormat, bool AEnableDotLine)
{
    // Rounding can leave a small residue where 0 is meant, so a value under about a tenth of the
    // step becomes 0, such as 0.01 with step 0.2.
    if (FScale == scLin && std::fabs(1.001 * AValue) < 0.1 * FStepSize)
        AValue = 0;

    QString pattern;
    switch (AFormat) {
    case lfDateTime: {
        AValue = RoundEvenF(AValue * 86400000.0) / 86400000.0;
        // The date is written on the first label and where the whole day number has grown; other
        // labels carry the time alone.
        const bool newDay = Count() == 0 || std::trunc(AValue) > std::trunc(Last()->Value());
        if (newDay)
            pattern = QStringLiteral("ddddd");
        const double frac = std::fabs(AValue - std::trunc(AValue));
        if (frac >= 1.0 / SecondsPerDay) {
            if (!pattern.isEmpty())
                pattern += QLatin1Char(' ');
            // 0.0006875 days are 59.4 seconds, just under a minute, so that a step of one minute
            // passes in spite of rounding; 0.99 does the same for a second.
            if (FStepSize >= 0.0006875)
                pattern += QStringLiteral("t");
            else if (FStepSize >= 0.99 / SecondsPerDay)
                pattern += QStringLiteral("tt");
            else
                // milliseconds with three digits, so that .05 s does not read as .5 s
                pattern += QStringLiteral("tt.zzz");
        }
        break;
    }
    case lfTimeHHMMSS: pattern = QStringLiteral("h:nn:ss"); break;
    case lfTimeHHMM: pattern = QStringLiteral("h:nn"); break;
    case lfTimeMMSS: pattern = QStringLiteral("n:ss"); break;
    default: pattern = QStringLiteral("c"); break;
    }

    auto* label = new TAxisLabel(this, AValue, DispLo, DispHi, AEnableDotLine);
    label->FFormat = AFormat;
    label->FFormatString = pattern;
    MakeText(*label);
    Add(label);
    if (Count() == 1)
        return true;

    // Equal texts would hide the difference between two labels, so the precision grows, by a lower
    // exponent while there is one, else by another decimal, and every text is made anew. The
    // limits stop the loop where more digits do not help.
    if (!IsTimeFormat(AFormat)) {
        auto hasTwin = [this, label]() {
            for (int32_t i = 0; i < Count() - 1; ++i)
                if (GetItem(i)->Text() == label->Text())
                    return true;
            return false;
        };
        while (hasTwin() && FNachKomma <= 5 && FExponent >= -15) {
            if (FExponent != 0)
                --FExponent;
            else
                ++FNachKomma;
            for (TAxisLabel* l : *this)
                MakeText(*l);
        }
    }

    if (OnCrowded) {
        // When set, this callback decides in place of the test below. A refused label is taken off
        // the list again.
        if (!OnCrowded(*this))
            return true;
        Delete(Count() - 1);
        return false;
    }
    // the previous label with a gap of Space on either side, and the new one
    const TAxisLabel* prev = GetItem(Count() - 2);
    const int pw = prev->Width() + 2 * FSpace, ph = prev->Height();
    // The rectangles are centred on DispLo. A previous label 30 wide at x = 100 with FSpace 15
    // covers 70 to 130; a new one 30 wide at 140 starts at 125 and collides if the heights overlap
    // too.
    const int pl = prev->DispLo().x() - pw / 2, pt = prev->DispLo().y() - ph / 2;
    const int nw = label->Width(), nh = label->Height();
    const int nl = label->DispLo().x() - nw / 2, nt = label->DispLo().y() - nh / 2;
    const bool overlap = std::max(pl, nl) < std::min(pl + pw, nl + nw) && std::max(pt, nt) < std::min(pt + ph, nt + nh);
    if (overlap) {
        Delete(Count() - 1);
        return false;
    }
    return true;
}

// --- TScaler ---------------------------------------------------------------------

TScaler::TScaler(TAxis AAxis) : FAxis(AAxis) {}

TScaler::~TScaler() = default;

std::unique_ptr<TScaler> TScaler::CreateScaler(TScale AScale, TAxis AAxis)
{
    if (AScale == scLog)
        return std::make_unique<TLogScaler>(AAxis);
    return std::make_unique<TLinScaler>(AAxis);
}

std::unique_ptr<TScaler> TScaler::CreateScaler(const TScaler& Source)
{
    auto s = CreateScaler(Source.Scale(), Source.Axis());
    // The virtual Assign also copies the tick state of the scaler's kind. Labels are not copied,
    // so the new scaler needs its own PrepareTicksAndLabels.
    s->Assign(Source);
    return s;
}

void TScaler::Assign(const TScaler& Source)
{
    FDispFactor = Source.FDispFactor;
    FUserFactor = Source.FUserFactor;
    FDispLo = Source.FDispLo;
    FDispHi = Source.FDispHi;
    FUserLo = Source.FUserLo;
    FUserHi = Source.FUserHi;
    FUserOffset = Source.FUserOffset;
    FScale = Source.FScale;
    FAxis = Source.FAxis;
    FLoAxOptions = Source.FLoAxOptions;
    FHiAxOptions = Source.FHiAxOptions;
    FLabelFormat = Source.FLabelFormat;
    OnScalePosition = Source.OnScalePosition;
}

void TScaler::SetScaling(double AUserLo, double AUserHi, int32_t ADispLo, int32_t ADispHi, bool AInvert)
{
    SetScalingFloat(AUserLo, AUserHi, double(ADispLo), double(ADispHi), AInvert);
}

void TScaler::SetScalingFloat(double AUserLo, double AUserHi, double ADispLo, double ADispHi, bool AInvert)
{
    FDispLo = std::min(ADispLo, ADispHi);
    FDispHi = std::max(ADispLo, ADispHi);
    // The order of the display arguments does not matter; AInvert alone turns the direction by
    // making FDispLo the larger limit. User 0 to 10 on 100 to 300, inverted, gives the linear
    // factor -20, and 2.5 lands on 250.
    if (AInvert)
        std::swap(FDispLo, FDispHi);
    FUserLo = std::min(AUserLo, AUserHi);
    FUserHi = std::max(AUserLo, AUserHi);
    CalcFactors();
}

int32_t TScaler::UserToDispRound(double User, bool KeepRange) const
{
    double d = UserToDisp(User);
    if (std::isnan(d))
        d = FDispLo;
    if (KeepRange)
        // between the two display limits, whichever is the larger
        d = std::clamp(d, std::min(FDispLo, FDispHi), std::max(FDispLo, FDispHi));
    return RoundEven32(std::clamp(d, -MaxDisp, MaxDisp));
}

// --- TLinScaler ------------------------------------------------------------------

TLinScaler::TLinScaler(TAxis AAxis) : TScaler(AAxis)
{
    FScale = scLin;
}

void TLinScaler::Assign(const TScaler& Source)
{
    TScaler::Assign(Source);
    if (const auto* s = dynamic_cast<const TLinScaler*>(&Source)) {
        FLoTick = s->FLoTick;
        FHiTick = s->FHiTick;
        FTickStepSize = s->FTickStepSize;
        FTicksPerLabel = s->FTicksPerLabel;
        FTickOffset = s->FTickOffset;
    }
}

void TLinScaler::CalcFactors()
{
    const double dd = FDispHi - FDispLo, du = FUserHi - FUserLo;
    if (dd != 0 && du != 0 && std::isfinite(dd / du)) {
        FUserFactor = dd / du;
        FDispFactor = 1 / FUserFactor;
    } else {
        // With factors of 0 a finite value maps to FDispLo and a finite position back to FUserLo.
        FUserFactor = 0;
        FDispFactor = 0;
    }
}

double TLinScaler::UserToDisp(double User) const
{
    const double d = (User - FUserLo) * FUserFactor + FDispLo;
    if (std::isnan(d))
        return d;
    return std::clamp(d, -MaxDisp, MaxDisp);
}

double TLinScaler::DispToUser(double Disp) const
{
    return (Disp - FDispLo) * FDispFactor + FUserLo;
}

void TLinScaler::PrepareTicksAndLabels(TCanvas* Canvas, int32_t ANoOfLabels)
{
    if (!OnScalePosition || std::isnan(FUserLo) || std::isnan(FUserHi))
        return;
    // Labels show values with FUserOffset added, while positions are asked for without it: offset
    // 1000 and user values 0 to 10 give labels within 1000 to 1010.
    const double lo = FUserLo + FUserOffset, hi = FUserHi + FUserOffset;
    const bool integerSteps = FLabelFormat == lfInteger;
    const bool isTime = IsTimeFormat(FLabelFormat);

    int32_t n = ANoOfLabels;
    double Lo = lo, Hi = hi, Step = 0;
    double labelledStep = 0;
    bool labelled = false;
    // whether the labels made are those of a count that fitted; where none
    // fits, the labels the last overlap stopped stay only as a scale of two
    // or more (its "0" alone is none)
    bool fitted = false;
    for (;;) {
        bool ok = CalcNiceTicks(n, Lo, Hi, lo, hi, Step, isTime, integerSteps);
        // a step already tried with labels would be rejected the same way
        if (ok && labelled && SameValue(Step, labelledStep))
            ok = false;
        if (!ok) {
            --n;
            if (n > 1)
                continue;
            break;
        }
        labelled = true;
        labelledStep = Step;
        Hi += Step / 2;  // the last label survives rounding
        FLabels.Reset(Canvas, Step, scLin);
        bool rejected = false;
        // the label count is bounded by the check of CalcNiceTicks; the cap
        // guards against steps lost in the rounding of huge values
        for (int32_t k = 0; k < 100000; ++k) {
            const double v = Lo + k * Step;
            if (!(v <= Hi))
                break;
            QPoint dispLo, dispHi;
            OnScalePosition(this, FAxis, v - FUserOffset, dispLo, dispHi);
            if (!FLabels.AddLabel(v, dispLo, dispHi, FLabelFormat, true)) {
                rejected = true;
                break;
            }
        }
        if (rejected) {
            --n;
            if (n <= 0)
                break;
            continue;
        }
        if (FLabels.Count() == 0) {
            --n;
            if (n > 1)
                continue;
        }
        fitted = true;
        break;
    }
    // An owner that measures its labels as drawn (a 3-D axis, often short
    // on the output) gets a scale of two numbers, a round step apart, the
    // widest that fits, where no count fits: a coarser step rather than a
    // scale the overlap cut short.
    if (!fitted && FLabels.OnCrowded && !isTime && hi > lo) {
        // The widest step comes first. For 3 to 33 top is 10: steps 50 and 20 leave no room for
        // two multiples, 10 is tried with labels 10 and 20, and if these collide, 5, 2 and 1
        // follow.
        const double top = DecimalPower(hi - lo);
        for (double p = top; p >= top / 10 && !fitted; p /= 10)
            for (double m : {5.0, 2.0, 1.0}) {
                const double step = m * p, first = CeilToStep(lo, step);
                if ((integerSteps && step < 1) || first + step > hi + 1e-9 * step)
                    continue;
                FLabels.Reset(Canvas, step, scLin);
                bool ok = true;
                for (double v : {first, first + step}) {
                    QPoint dispLo, dispHi;
                    OnScalePosition(this, FAxis, v - FUserOffset, dispLo, dispHi);
                    ok = ok && FLabels.AddLabel(v, dispLo, dispHi, FLabelFormat, true);
                }
                if (ok) {
                    Step = step;
                    Lo = first;
                    labelled = fitted = true;
                    break;
                }
            }
    }
    if (!labelled || (!fitted && FLabels.Count() < 2))
        FLabels.Reset(Canvas, Step, scLin);

    const double s = Step;
    const int32_t c = FLabels.Count();
    double tick;
    if (c > 2)
        tick = isTime ? TimeTickStep(s) : DecimalPower(s);
    else if (c == 2) {
        if (isTime)
            tick = 0;
        else {
            tick = DecimalPower(s);
            // Halving puts at least one tick between the two labels: step 10 gives tick 5, while
            // step 20 keeps tick 10.
            while (tick > s / 2 && tick > 0)
                tick /= 2;
        }
    } else
        tick = 0;

    FTickStepSize = tick;
    if (std::fabs(tick) <= 1e-12) {
        FTicksPerLabel = 0;
        FTickOffset = 0;
        return;
    }
    if (std::trunc((0.001 * tick + std::fabs(hi - lo)) / tick) > 10.0 * c) {
        tick = s;
        FTickStepSize = tick;
    }
    FLoTick = CeilToStep(lo, tick);
    FHiTick = FloorToStep(hi, tick);
    // For 3 to 97 with step 20 and tick 10, FLoTick is 10; there are 2 ticks to a label, and the
    // offset is 1 because the first label, 20, is one tick further on.
    FTicksPerLabel = RoundEven32(std::clamp(s / tick, 0.0, MaxDisp));
    FTickOffset = RoundEven32(std::clamp(std::fabs(Lo - FLoTick) / tick, 0.0, MaxDisp));
}

bool TLinScaler::GetTickPos(int32_t Index, double& UserPos, bool& CanSkip) const
{
    UserPos = Index * FTickStepSize + FLoTick - FUserOffset;
    // True where a label stands: in that example at index 1, 3 and 5, which are 20, 40 and 60. The
    // test for 0 keeps the remainder from dividing by zero.
    CanSkip = FTicksPerLabel != 0 && (Index - FTickOffset) % FTicksPerLabel == 0;
    return FTickStepSize > 0 && FUserLo <= UserPos && UserPos <= FUserHi;
}

// --- TLogScaler ------------------------------------------------------------------

TLogScaler::TLogScaler(TAxis AAxis) : TScaler(AAxis)
{
    FScale = scLog;
    SetScaling(1, 1000, 0, 10, false);
}

void TLogScaler::Assign(const TScaler& Source)
{
    TScaler::Assign(Source);
    if (const auto* s = dynamic_cast<const TLogScaler*>(&Source))
        FStartValue = s->FStartValue;
}

void TLogScaler::CalcFactors()
{
    // A logarithm needs positive limits. The high one is settled first because the low one is
    // derived from it: 0 to 500 becomes 0.5 to 500.
    if (FUserHi <= 0)
        FUserHi = 0.001;
    if (FUserLo <= 0)
        FUserLo = FUserHi * 0.001;
    const double uf = (FDispHi - FDispLo) / std::log10(FUserHi / FUserLo);
    // Equal user limits make the logarithm 0 and the quotient infinite or NaN; factors of 0 then
    // send values to FDispLo.
    if (!std::isfinite(uf)) {
        FUserFactor = 0;
        FDispFactor = 0;
        return;
    }
    FUserFactor = uf;
    FDispFactor = std::fabs(uf) <= 1e-12 ? 0 : 1 / uf;
}

double TLogScaler::UserToDisp(double User) const
{
    const double d = std::log10(std::max(1e-20, User) / FUserLo) * FUserFactor + FDispLo;
    return std::isfinite(d) ? d : FDispLo;
}

double TLogScaler::DispToUser(double Disp) const
{
    const double u = std::pow(10.0, (Disp - FDispLo) * FDispFactor) * FUserLo;
    return std::isfinite(u) ? u : FUserLo;
}

void TLogScaler::PrepareTicksAndLabels(TCanvas* Canvas, int32_t /*ANoOfLabels*/)
{
    if (!OnScalePosition)
        return;
    FLabels.Reset(Canvas, 1, scLog);
    if (!(FUserLo > 0) || !std::isfinite(FUserLo) || !std::isfinite(FUserHi))
        return;
    const float a = float(std::log10(FUserLo));
    // The walk starts at a power of ten not above the low limit: 20 gives 10. A negative logarithm
    // goes one further down, so 0.1 gives 0.01, and the loop skips what lies below the range.
    FStartValue = a >= 0 ? Pow10(std::trunc(a)) : Pow10(std::trunc(a - 1));
    // a Single grows to infinity above its largest value, which ends the walk
    for (float c = float(FStartValue); std::isfinite(c) && c > 0 && c <= FUserHi; c *= 10) {
        if (c >= FUserLo) {
            QPoint dispLo, dispHi;
            OnScalePosition(this, FAxis, c, dispLo, dispHi);
            FLabels.AddLabel(c, dispLo, dispHi, lfExp10, true);
        }
    }
}

bool TLogScaler::GetTickPos(int32_t Index, double& UserPos, bool& CanSkip) const
{
    double s = FStartValue;
    UserPos = 0;
    CanSkip = false;
    if (!(s > 0) || !std::isfinite(s))
        return false;
    double v = s;
    // at most one decade lies between the start value and the low limit
    for (int k = 0; FUserLo > v && k < 100; ++k) {
        v += s;
        ++Index;
    }
    if (Index >= 9) {
        // Past nine multiples the next decade begins: index 10 becomes 0 with s tenfold, then 1,
        // so start 10 gives 2 * 100 = 200.
        while (Index >= 9) {
            Index -= 10;
            s *= 10;
        }
        Index += 1;
    }
    UserPos = (Index + 1) * s;
    // Index 0 and 9 stand for s and 10 * s, the powers of ten, where labels belong.
    CanSkip = Index % 9 == 0;
    return FUserLo <= UserPos && UserPos <= FUserHi;
}
