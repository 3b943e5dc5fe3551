/*
 * Stores tables as separately owned row vectors, so a shift along Z only swaps row pointers while
 * a shift along X is passed to each row. The scalers keep a bin range and a user range, from which
 * ScaleFactors derives bins per user unit (per decade when logarithmic) and the inverse.
 * IndexToUser and UserToBin read only those stored results, so a changed bin range takes effect
 * after the next ScaleFactors, for example through SetIndexRange.
 */
#include "dsp/tablesln.h"

#include <QString>
#include <cmath>
#include <limits>
#include <utility>

// --- X x Z tables -------------------------------------------------------------

template <typename V>
TVectorXZ<V>::TVectorXZ(int32_t AXDim, int32_t AZDim) : FXDimensions(AXDim), FZDimensions(AZDim)
{
    for (int32_t z = 0; z < AZDim; ++z)
        FRows.push_back(std::make_unique<V>(AXDim));
}

template <typename V>
TVectorXZ<V>::~TVectorXZ()
{
    // Rows go from the last to the first.
    while (!FRows.empty())
        FRows.pop_back();
}

template <typename V>
void TVectorXZ<V>::ClearData()
{
    for (auto& row : FRows)
        row->Clear();
}

template <typename V>
void TVectorXZ<V>::MoveAndClearX(int32_t Source, int32_t Dest, int32_t Len)
{
    for (auto& row : FRows)
        row->MoveAndClear(Source, Dest, Len);
}

template <typename V>
void TVectorXZ<V>::MoveAndClearZ(int32_t Source, int32_t Dest, int32_t Len)
{
    if (Source == Dest || Len < 1)
        return;
    const int64_t rows = static_cast<int64_t>(FRows.size());
    // One step: row(Dest+i) takes row(Source+i), which is then cleared. The
    // rows are swapped as pointers, so the cleared row is the former target.
    auto step = [&](int64_t i) {
        const int64_t s = int64_t(Source) + i, d = int64_t(Dest) + i;
        // A step with either end outside the table is skipped whole: its source is not cleared and
        // its target keeps its content.
        if (s < 1 || s > rows || d < 1 || d > rows)
            return;
        // Row objects change places, so a pointer taken earlier with GetVector follows its object
        // to the new index.
        std::swap(FRows[size_t(d - 1)], FRows[size_t(s - 1)]);
        FRows[size_t(s - 1)]->Clear();
    };
    // The order keeps a source row from being overwritten before it is read. Moving rows 1..3 to
    // 2..4 starts with 3 to 4; starting with 1 to 2 would carry row 1 on into rows 3 and 4.
    if (Dest < Source)
        for (int64_t i = 0; i < Len; ++i)
            step(i);
    else
        for (int64_t i = int64_t(Len) - 1; i >= 0; --i)
            step(i);
}

template <typename V>
void TVectorXZ<V>::ClearRangeX(int32_t Source, int32_t Len)
{
    for (auto& row : FRows)
        row->ClearRange(Source, Len);
}

template <typename V>
void TVectorXZ<V>::ClearRangeZ(int32_t Source, int32_t Len)
{
    if (Len < 1)
        return;
    // The sum is 64-bit so that it cannot overflow, and the range is clipped to the table: with 10
    // rows, Source -1 and Len 4 clear rows 1 and 2.
    const int64_t hi = std::min<int64_t>(int64_t(Source) + Len - 1, int64_t(FRows.size()));
    for (int64_t z = std::max<int64_t>(Source, 1); z <= hi; ++z)
        FRows[size_t(z - 1)]->Clear();
}

// The member bodies are visible only here, so a new element type needs its own instantiation.
template class TVectorXZ<TBooleanVector>;
template class TVectorXZ<TLongintVector>;
template class TVectorXZ<TSingleVector>;

TBooleanVector* TBooleanVectorXZ::GetVector(int32_t Index) const
{
    // The qualified name is required; a plain GetVector would call this method again without end.
    TBooleanVector* row = TVectorXZ<TBooleanVector>::GetVector(Index);
    if (row == nullptr)
        RaiseListIndexError();
    return row;
}

bool TBooleanVectorXZ::GetMinMaxTrueIndices(int32_t& XMin, int32_t& XMax, int32_t& ZMin, int32_t& ZMax) const
{
    // The minima start at the top and the maxima at the bottom, so the first row with a True cell
    // can replace them.
    XMin = FXDimensions;
    XMax = 1;
    ZMin = FZDimensions;
    ZMax = 1;
    bool any = false;
    for (int32_t z = 1; z <= static_cast<int32_t>(FRows.size()); ++z) {
        int32_t lo, hi;
        if (!FRows[size_t(z - 1)]->GetMinMaxTrueIndices(lo, hi))
            continue;
        XMin = std::min(XMin, lo);
        XMax = std::max(XMax, hi);
        ZMax = z;
        if (!any)
            ZMin = z;
        any = true;
    }
    return any;
}

// --- bin scalers ----------------------------------------------------------------

std::unique_ptr<TBinScaler> TBinScaler::CreateScaler(TScale AScale, int32_t AIndexLo, int32_t AIndexHi)
{
    if (AScale == scLog)
        return std::make_unique<TBinScalerLog>(AIndexLo, AIndexHi);
    return std::make_unique<TBinScalerLin>(AIndexLo, AIndexHi);
}

void TBinScaler::SetBinRange(int32_t AIndexLo, int32_t AIndexHi)
{
    // ScaleFactors cannot be called here: the base constructor uses this method while that
    // function is still pure virtual.
    FIndexLo = std::min(AIndexLo, AIndexHi);
    FIndexHi = std::max(AIndexLo, AIndexHi);
}

void TBinScaler::SetIndexRange(double AUsLo, double AUsHi)
{
    FUsLo = std::min(AUsLo, AUsHi);
    FUsHi = std::max(AUsLo, AUsHi);
    ScaleFactors();
}

void TBinScaler::Assign(const TBinScaler& ASource)
{
    FIndexHi = ASource.FIndexHi;
    FIndexLo = ASource.FIndexLo;
    FUsHi = ASource.FUsHi;
    FUsLo = ASource.FUsLo;
    FScale = ASource.FScale;
    // Recomputed, not copied, because the formula belongs to this object's own class.
    ScaleFactors();
}

int32_t TBinScaler::UserToIndex(double User) const
{
    const double bin = UserToBin(User);
    if (std::isnan(bin))
        return std::numeric_limits<int32_t>::min();
    // Limits are tested before the cast, since converting an out-of-range double is undefined.
    // Truncation sends bin -0.5 to index 0.
    const double t = std::trunc(static_cast<double>(bin));
    if (t >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (t <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

void TBinScaler::MoveScaleByIndex(int32_t AIndexOffset)
{
    MoveScale(static_cast<double>(AIndexOffset) * FIndexFactor);
}

// Linear: equal parts of the user range.

void TBinScalerLin::ScaleFactors()
{
    const double range = double(FUsHi) - double(FUsLo);
    if (FIndexHi != FIndexLo && range != 0) {
        const double n = double(FIndexHi) - double(FIndexLo) + 1;
        // Bins 0..9 over 0..100 give 0.1 bins per unit and 10 units per bin.
        FUserFactor = n / range;
        FIndexFactor = 1.0 / FUserFactor;
    } else {
        // With zero factors every finite user value maps to FIndexLo and every finite index to
        // FUsLo.
        FUserFactor = 0;
        FIndexFactor = 0;
    }
}

void TBinScalerLin::CenterIndexAt(double AUsLo, double AWidth)
{
    const double n = double(FIndexHi) - double(FIndexLo) + 1;
    // AUsLo becomes the middle of the first bin: 10 with width 2 and bins 0..4 gives the range
    // 9..19.
    FUsLo = AUsLo - AWidth / 2;
    FUsHi = FUsLo + AWidth * n;
    ScaleFactors();
}

double TBinScalerLin::IndexToUser(double AIndex) const
{
    // The half bin yields the bin's middle, so UserToBin of the result is AIndex + 0.5.
    return (AIndex + 0.5 - FIndexLo) * FIndexFactor + FUsLo;
}

double TBinScalerLin::UserToBin(double User) const
{
    return FIndexLo + (User - FUsLo) * FUserFactor;
}

void TBinScalerLin::DoExpandLo()
{
    // Doubles the range downward: 10..20 becomes 0..20.
    FUsLo = 2.0 * FUsLo - FUsHi;
    ScaleFactors();
}

void TBinScalerLin::DoExpandHi()
{
    FUsHi = 2.0 * FUsHi - FUsLo;
    ScaleFactors();
}

void TBinScalerLin::MoveScale(double UserOffset)
{
    // Both ends move equally, so the factors stay valid.
    FUsLo = FUsLo - UserOffset;
    FUsHi = FUsHi - UserOffset;
}

// Logarithmic: equal parts of the decimal logarithm. A logarithm of a value
// that is not positive fails: the factors become 0, a bin becomes NaN.

void TBinScalerLog::ScaleFactors()
{
    FUserFactor = 0;
    FIndexFactor = 0;
    if (FIndexHi == FIndexLo || double(FUsHi) - double(FUsLo) == 0)
        return;
    // The negated test also catches NaN.
    if (!(FUsLo > 0) || !(FUsHi > 0))
        return;
    const double decades = std::log10(double(FUsHi) / double(FUsLo));
    if (!std::isfinite(decades) || decades == 0)
        return;
    const double n = double(FIndexHi) - double(FIndexLo) + 1;
    // Bins 0..29 over 1..1000 span three decades, giving 10 bins per decade.
    FUserFactor = n / decades;
    FIndexFactor = 1.0 / FUserFactor;
}

void TBinScalerLog::CenterIndexAt(double, double) {}

double TBinScalerLog::IndexToUser(double AIndex) const
{
    if (!(FUsLo > 0))
        return std::numeric_limits<double>::quiet_NaN();
    return std::pow(10.0, std::log10(FUsLo) + (AIndex + 0.5 - FIndexLo) * FIndexFactor);
}

double TBinScalerLog::UserToBin(double User) const
{
    const double ratio = User / FUsLo;
    if (!(FUsLo > 0) || !(ratio > 0))
        return std::numeric_limits<double>::quiet_NaN();
    return std::log10(ratio) * FUserFactor + FIndexLo;
}

void TBinScalerLog::DoExpandLo()
{
    if (FUsHi != 0)
        FUsLo = FUsLo * FUsLo / FUsHi;
    ScaleFactors();
}

void TBinScalerLog::DoExpandHi()
{
    if (FUsLo != 0)
        FUsHi = FUsHi * FUsHi / FUsLo;
    ScaleFactors();
}

void TBinScalerLog::MoveScale(double UserOffset)
{
    // The offset is in decades: 1 turns 10..100 into 1..10, and the unchanged ratio keeps the
    // factors valid.
    if (FUsLo > 0)
        FUsLo = std::pow(10.0, std::log10(FUsLo) - UserOffset);
    if (FUsHi > 0)
        FUsHi = std::pow(10.0, std::log10(FUsHi) - UserOffset);
}
