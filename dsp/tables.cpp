/*
 * Accumulates values into a grid of X and Z bins whose axes can roll, recentre or widen to take in
 * values beyond their ends. A value passes through PlaceX and, in three dimensions, PlaceZ, which
 * adapt the axis until the value has a bin; the table's DoAccu then applies its own rule, such as
 * sum, extreme or mean. Whenever an axis changes, cells and scaler must move together, or stored
 * data would appear at wrong coordinates. Bins count from 1, and a cell's value has a meaning only
 * while its used flag is set.
 */
#include "dsp/tables.h"

#include <cmath>
#include <limits>

#include "base/mathutil.h"

namespace {
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
// GetIndex never needs more than a handful of shifts or widenings; the cap
// only guards against a loop that makes no progress.
constexpr int kMaxPlaceSteps = 4096;
}  // namespace

// --- TBasicTable ------------------------------------------------------------------

TBasicTable::TBasicTable(int32_t AXDim, int32_t AZDim) : FBinsX(AXDim), FBinsZ(AZDim), FUsed(AXDim, AZDim) {}

// The default merges nothing, so a table type without its own rule keeps its target cell as it is
// when CombineBins is called.
void TBasicTable::DoCombine(const TIndex&, const TIndex&, const TIndex&) {}

// The shared operations reach a derived table's data through the two array lists, which its
// constructor fills with pointers to its own members. An array that is not registered there would
// be missed by clearing, moving and copying.
void TBasicTable::ClearData()
{
    FUsed.ClearData();
    for (auto* a : FSingleArrays)
        a->ClearData();
    for (auto* a : FLongArrays)
        a->ClearData();
}

// The used flags move with the same arguments as the values; otherwise cells would be read as
// filled where their values have gone.
void TBasicTable::MoveAndClearX(int32_t Source, int32_t Dest, int32_t Len)
{
    FUsed.MoveAndClearX(Source, Dest, Len);
    for (auto* a : FSingleArrays)
        a->MoveAndClearX(Source, Dest, Len);
    for (auto* a : FLongArrays)
        a->MoveAndClearX(Source, Dest, Len);
}

void TBasicTable::MoveAndClearZ(int32_t Source, int32_t Dest, int32_t Len)
{
    FUsed.MoveAndClearZ(Source, Dest, Len);
    for (auto* a : FSingleArrays)
        a->MoveAndClearZ(Source, Dest, Len);
    for (auto* a : FLongArrays)
        a->MoveAndClearZ(Source, Dest, Len);
}

void TBasicTable::ClearRangeX(int32_t Source, int32_t Len)
{
    FUsed.ClearRangeX(Source, Len);
    for (auto* a : FSingleArrays)
        a->ClearRangeX(Source, Len);
    for (auto* a : FLongArrays)
        a->ClearRangeX(Source, Len);
}

void TBasicTable::ClearRangeZ(int32_t Source, int32_t Len)
{
    FUsed.ClearRangeZ(Source, Len);
    for (auto* a : FSingleArrays)
        a->ClearRangeZ(Source, Len);
    for (auto* a : FLongArrays)
        a->ClearRangeZ(Source, Len);
}

bool TBasicTable::GetMinMaxRow(int32_t, float&, float&) const { return false; }
// The range over every row that has one; the bounds are left alone when no
// row has a value.
bool TBasicTable::GetMinMaxTotal(float& AUsLo, float& AUsHi) const
{
    bool any = false;
    for (int32_t z = 1; z <= FBinsZ; ++z) {
        float lo, hi;
        // A row without values leaves lo and hi unset, so they may be read only after a true
        // result.
        if (!GetMinMaxRow(z, lo, hi))
            continue;
        if (!any || lo < AUsLo)
            AUsLo = lo;
        if (!any || hi > AUsHi)
            AUsHi = hi;
        any = true;
    }
    return any;
}

bool TBasicTable::GetKumMaxRow(int32_t, float& KumMax, float& FirstValue, float& LastValue) const
{
    KumMax = FirstValue = LastValue = 0;
    return false;
}

float TBasicTable::GetKumMaxTotal() const { return 0; }

bool TBasicTable::GetMinMaxIndices(int32_t& AIndexLoX, int32_t& AIndexHiX, int32_t& AIndexLoZ, int32_t& AIndexHiZ) const
{
    return FUsed.GetMinMaxTrueIndices(AIndexLoX, AIndexHiX, AIndexLoZ, AIndexHiZ);
}

// DoCombine starts from its first source and adds the second. If the target is the second source,
// the two are swapped so that the cell staying in place is the starting one. The order matters for
// TAverageTable, where the first source keeps its sample count.
void TBasicTable::CombineBins(const TIndex& New, const TIndex& Old1, const TIndex& Old2)
{
    if (New == Old2)
        DoCombine(New, Old2, Old1);
    else
        DoCombine(New, Old1, Old2);
}

// Copies the used flag too, so copying an empty cell empties the target. Widening uses this for
// the one bin left without a partner.
void TBasicTable::CopyCell(const TIndex& New, const TIndex& Old)
{
    if (New == Old)
        return;
    FUsed.SetAt(New, FUsed.GetAt(Old));
    for (auto* a : FSingleArrays)
        a->SetAt(New, a->GetAt(Old));
    for (auto* a : FLongArrays)
        a->SetAt(New, a->GetAt(Old));
}

// --- TSimpleTable and its rules ----------------------------------------------------

TSimpleTable::TSimpleTable(int32_t AXDim, int32_t AZDim) : TBasicTable(AXDim, AZDim), FValues(AXDim, AZDim)
{
    // Registers the values so that the base class clears, moves and copies them along with the
    // used flags.
    FSingleArrays.push_back(&FValues);
}

// Copies Old1 to New and then feeds Old2 through the table's own DoAccu, so sum, minimum, maximum
// and mean share this code. An empty Old2 adds nothing, and an empty Old1 leaves New unused, so
// that DoAccu takes Old2 as the first value.
void TSimpleTable::DoCombine(const TIndex& New, const TIndex& Old1, const TIndex& Old2)
{
    // Old2 is read before New is written, so the result also holds when both are the same cell.
    const bool used2 = IsUsed(Old2);
    const float value2 = FValues.GetAt(Old2);
    FValues.SetAt(New, FValues.GetAt(Old1));
    FUsed.SetAt(New, FUsed.GetAt(Old1));
    if (used2)
        DoAccu(New, value2);
}

bool TSimpleTable::GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const
{
    AUsLo = 0;
    AUsHi = 0;
    if (!InRow(ZIndex))
        return false;
    bool any = false;
    for (int32_t x = 1; x <= FBinsX; ++x) {
        const TIndex i{x, ZIndex};
        if (!IsUsed(i))
            continue;
        const float v = FValues.GetAt(i);
        if (!any || v < AUsLo)
            AUsLo = v;
        if (!any || v > AUsHi)
            AUsHi = v;
        any = true;
    }
    return any;
}

// Sets the bounds to 0 first, so an empty table reports 0 and 0, where the base method would leave
// the caller's values.
bool TSimpleTable::GetMinMaxTotal(float& AUsLo, float& AUsHi) const
{
    AUsLo = 0;
    AUsHi = 0;
    return TBasicTable::GetMinMaxTotal(AUsLo, AUsHi);
}

// Finds the highest running sum along the row, skipping empty cells. Values -1, 3, -2 give the
// sums -1, 2, 0, so KumMax is 2, FirstValue -1 and LastValue -2. KumMax starts at 0 and stays
// there if no sum is positive, although the result is still true for a row with values.
bool TSimpleTable::GetKumMaxRow(int32_t ZIndex, float& KumMax, float& FirstValue, float& LastValue) const
{
    KumMax = FirstValue = LastValue = 0;
    if (!InRow(ZIndex))
        return false;
    bool any = false;
    float sum = 0;
    for (int32_t x = 1; x <= FBinsX; ++x) {
        const TIndex i{x, ZIndex};
        if (!IsUsed(i))
            continue;
        const float v = FValues.GetAt(i);
        if (!any)
            FirstValue = v;
        LastValue = v;
        sum += v;
        if (sum > KumMax)
            KumMax = sum;
        any = true;
    }
    return any;
}

float TSimpleTable::GetKumMaxTotal() const
{
    float best = 0;
    for (int32_t z = 1; z <= FBinsZ; ++z) {
        float kum, first, last;
        if (GetKumMaxRow(z, kum, first, last) && kum > best)
            best = kum;
    }
    return best;
}

// Adds without testing the used flag, so it relies on an empty cell holding 0.
void TAddTable::DoAccu(const TIndex& Index, float NewValue)
{
    FValues.SetAt(Index, FValues.GetAt(Index) + NewValue);
    FUsed.SetAt(Index, true);
}

// Compares magnitudes but keeps the sign: after 3, a value of -5 is stored as -5. On a tie the
// earlier value stays.
void TAbsMaxTable::DoAccu(const TIndex& Index, float NewValue)
{
    if (!IsUsed(Index) || std::fabs(FValues.GetAt(Index)) < std::fabs(NewValue))
        FValues.SetAt(Index, NewValue);
    FUsed.SetAt(Index, true);
}

void TMaxTable::DoAccu(const TIndex& Index, float NewValue)
{
    // The used test comes first so that a cell's first value is taken whatever the stale number
    // is; a negative maximum would otherwise lose against a 0.
    if (!IsUsed(Index) || NewValue > FValues.GetAt(Index))
        FValues.SetAt(Index, NewValue);
    FUsed.SetAt(Index, true);
}

void TMinTable::DoAccu(const TIndex& Index, float NewValue)
{
    if (!IsUsed(Index) || NewValue < FValues.GetAt(Index))
        FValues.SetAt(Index, NewValue);
    FUsed.SetAt(Index, true);
}

TAverageTable::TAverageTable(int32_t AXDim, int32_t AZDim) : TSimpleTable(AXDim, AZDim), FCounter(AXDim, AZDim)
{
    // The sample counter is registered too, so it follows its mean when cells are moved or copied.
    FLongArrays.push_back(&FCounter);
}

void TAverageTable::DoCombine(const TIndex& New, const TIndex& Old1, const TIndex& Old2)
{
    // The merged mean of Old2 then counts as one more sample.
    FCounter.SetAt(New, FCounter.GetAt(Old1));
    TSimpleTable::DoCombine(New, Old1, Old2);
}

void TAverageTable::DoAccu(const TIndex& Index, float NewValue)
{
    if (!IsUsed(Index)) {
        FCounter.SetAt(Index, 1);
        FValues.SetAt(Index, NewValue);
    } else {
        // Updates the mean without keeping a sum: with 2 samples of mean 4, a new value of 10
        // gives 2/3 x 4 + 10/3 = 6 and a count of 3. The weights are computed in double and only
        // the result is rounded to float.
        const double n = FCounter.GetAt(Index);
        FValues.SetAt(Index, static_cast<float>(n / (n + 1) * FValues.GetAt(Index) + NewValue / (n + 1)));
        FCounter.SetAt(Index, FCounter.GetAt(Index) + 1);
    }
    FUsed.SetAt(Index, true);
}

// --- TMinMaxTable ------------------------------------------------------------------

TMinMaxTable::TMinMaxTable(int32_t AXDim, int32_t AZDim) : TBasicTable(AXDim, AZDim), FMin(AXDim, AZDim), FMax(AXDim, AZDim)
{
    FSingleArrays.push_back(&FMin);
    FSingleArrays.push_back(&FMax);
}

void TMinMaxTable::DoCombine(const TIndex& New, const TIndex& Old1, const TIndex& Old2)
{
    const bool used2 = IsUsed(Old2);
    const float min2 = FMin.GetAt(Old2), max2 = FMax.GetAt(Old2);
    FMin.SetAt(New, FMin.GetAt(Old1));
    FMax.SetAt(New, FMax.GetAt(Old1));
    FUsed.SetAt(New, FUsed.GetAt(Old1));
    // Feeding both ends of Old2 is enough to merge the ranges: 2 to 5 merged with 1 to 3 takes in
    // 1 and then 3, giving 1 to 5.
    if (used2) {
        DoAccu(New, min2);
        DoAccu(New, max2);
    }
}

void TMinMaxTable::DoAccu(const TIndex& Index, float NewValue)
{
    // The first value sets both ends. After that the minimum never exceeds the maximum, so one
    // value can move at most one of them.
    if (!IsUsed(Index)) {
        FMin.SetAt(Index, NewValue);
        FMax.SetAt(Index, NewValue);
    } else if (NewValue > FMax.GetAt(Index))
        FMax.SetAt(Index, NewValue);
    else if (NewValue < FMin.GetAt(Index))
        FMin.SetAt(Index, NewValue);
    FUsed.SetAt(Index, true);
}

// The bounds are written only when the row has a used cell; the caller's values stay otherwise.
bool TMinMaxTable::GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const
{
    if (!InRow(ZIndex))
        return false;
    bool any = false;
    for (int32_t x = 1; x <= FBinsX; ++x) {
        const TIndex i{x, ZIndex};
        if (!IsUsed(i))
            continue;
        const float lo = FMin.GetAt(i), hi = FMax.GetAt(i);
        if (!any || lo < AUsLo)
            AUsLo = lo;
        if (!any || hi > AUsHi)
            AUsHi = hi;
        any = true;
    }
    return any;
}

// --- TClusteredCountTable ----------------------------------------------------------

TClusteredCountTable::TClusteredCountTable(int32_t AXDim, int32_t AZDim)
    : TBasicTable(AXDim, AZDim), FValues(AXDim, AZDim), FTime(AXDim, AZDim)
{
    FLongArrays.push_back(&FValues);
    FLongArrays.push_back(&FTime);
}

// Counts one event in every bin within PlusBins of its X bin. Each bin has its own count and
// reference time, so neighbouring bins can be at different stages of their windows.
void TClusteredCountTable::DoCluster(const TIndex& Index, int32_t Time)
{
    if (!InRow(Index.Z))
        return;
    // Cuts the range at the table's edges: with PlusBins 2, an event in bin 1 counts in bins 1 to
    // 3. The 64-bit arithmetic keeps an X near the integer limits from overflowing.
    const int64_t lo = std::max<int64_t>(1, int64_t(Index.X) - PlusBins);
    const int64_t hi = std::min<int64_t>(FBinsX, int64_t(Index.X) + PlusBins);
    for (int64_t x = lo; x <= hi; ++x) {
        const TIndex i{static_cast<int32_t>(x), Index.Z};
        int32_t count;
        // An unused bin starts its count at 1. A used one restarts when the event lies beyond the
        // window: with a TimeWindow of 100 and a reference of 50, time 160 restarts it and time
        // 150 still counts.
        if (!IsUsed(i)) {
            count = 1;
            FTime.SetAt(i, Time);
            FUsed.SetAt(i, true);
        } else if (TimeEnabled && int64_t(Time) - FTime.GetAt(i) > TimeWindow) {
            count = 1;
            FTime.SetAt(i, Time);
        } else {
            count = FValues.GetAt(i) + 1;
            // With tkLastEvent the window runs from the latest event and slides along; otherwise
            // it stays tied to the event that started the count.
            if (TimeKind == tkLastEvent)
                FTime.SetAt(i, Time);
        }
        FValues.SetAt(i, count);
        // The callback runs for each count at or above the limit, not only when the limit is first
        // reached, and possibly several times for one event. It runs inside the loop, before the
        // remaining bins are updated.
        if (count >= Limit && OnLimit)
            OnLimit(count);
    }
}

bool TClusteredCountTable::GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const
{
    if (!InRow(ZIndex))
        return false;
    bool any = false;
    for (int32_t x = 1; x <= FBinsX; ++x) {
        const TIndex i{x, ZIndex};
        if (!IsUsed(i))
            continue;
        const float v = static_cast<float>(FValues.GetAt(i));
        if (!any || v < AUsLo)
            AUsLo = v;
        if (!any || v > AUsHi)
            AUsHi = v;
        any = true;
    }
    return any;
}

// --- TMultiTable -------------------------------------------------------------------

TMultiTable::TMultiTable() { Reset(100, 1, scLin, scLin, haAbsMax); }

TMultiTable::~TMultiTable() = default;

// Discards table, scalers and data, then builds new ones with fixed axes and no widening, so
// SetAutoScale and the range setters must follow a Reset. Pointers handed out earlier by the data
// getters become invalid.
void TMultiTable::Reset(int32_t AXDim, int32_t AZDim, TScale AXScale, TScale AZScale, THowToAccu AHowToAccu)
{
    FTable.reset();
    FTransferVector.reset();
    FXScaler.reset();
    FZScaler.reset();
    FBinsX = AXDim;
    FBinsZ = AZDim;
    FXScale = AXScale;
    FZScale = AZScale;
    FHowToAccu = AHowToAccu;
    FExpandXLo = FExpandXHi = FExpandZLo = FExpandZHi = false;
    FBinExtModeX = FBinExtModeZ = beFixedMode;
    FExpXCounter = FExpZCounter = 0;
    // With a dimension of zero or less there is no table and no scaler; the other methods test for
    // that and report failure or do nothing. The product is taken in 64 bits so that two large
    // dimensions do not overflow.
    if (AXDim <= 0 || AZDim <= 0 || int64_t(AXDim) * AZDim <= 0)
        return;
    switch (AHowToAccu) {
    case haAdd: FTable = std::make_unique<TAddTable>(AXDim, AZDim); break;
    case haMin: FTable = std::make_unique<TMinTable>(AXDim, AZDim); break;
    case haMax: FTable = std::make_unique<TMaxTable>(AXDim, AZDim); break;
    case haMinMax: FTable = std::make_unique<TMinMaxTable>(AXDim, AZDim); break;
    case haClstCount:
        FTable = std::make_unique<TClusteredCountTable>(AXDim, AZDim);
        // Cluster counts are integers, while GetDataSimple hands out floats, so this table type
        // needs a row buffer for the converted counts.
        FTransferVector = std::make_unique<TSingleVector>(AXDim);
        break;
    // Both averaging modes use the same running-mean table.
    case haGlobalAv:
    case haLastAv: FTable = std::make_unique<TAverageTable>(AXDim, AZDim); break;
    case haAbsMax:
    default: FTable = std::make_unique<TAbsMaxTable>(AXDim, AZDim); break;
    }
    FXScaler = TBinScaler::CreateScaler(AXScale, 1, AXDim);
    FZScaler = TBinScaler::CreateScaler(AZScale, 1, AZDim);
}

// Only stores the settings; they take effect at the next value that falls outside. An axis in
// beFixedMode refuses such values even when its widening flags are set.
void TMultiTable::SetAutoScale(bool AExpandXLo, bool AExpandXHi, TBinExtMode ABinExtModeX, bool AExpandZLo,
                               bool AExpandZHi, TBinExtMode ABinExtModeZ)
{
    FExpandXLo = AExpandXLo;
    FExpandXHi = AExpandXHi;
    FBinExtModeX = ABinExtModeX;
    FExpandZLo = AExpandZLo;
    FExpandZHi = AExpandZHi;
    FBinExtModeZ = ABinExtModeZ;
}

void TMultiTable::SetBinRangeOutsideX(double AUsLo, double AUsHi)
{
    if (FXScaler)
        FXScaler->SetIndexRange(AUsLo, AUsHi);
}

void TMultiTable::SetBinRangeOutsideZ(double AUsLo, double AUsHi)
{
    if (FZScaler)
        FZScaler->SetIndexRange(AUsLo, AUsHi);
}

void TMultiTable::DefineBinCenterX(double AUser, double ABinWidth)
{
    if (FXScaler)
        FXScaler->CenterIndexAt(AUser, ABinWidth);
}

void TMultiTable::DefineBinCenterZ(double AUser, double ABinWidth)
{
    if (FZScaler)
        FZScaler->CenterIndexAt(AUser, ABinWidth);
}

namespace {
void BinsPerDecade(TBinScaler* scaler, int32_t bins, int32_t ABins, int32_t& perDecade)
{
    // Only a logarithmic scale has decades; in the other cases perDecade keeps its former value.
    if (!scaler || scaler->Scale() != scLog || ABins <= 0)
        return;
    perDecade = ABins;
    double decades = double(bins) / perDecade;
    // Raises the density until the axis spans at most 20 decades, which bounds the power below.
    // For 100 bins, a request of 2 per decade would span 50 decades, so it becomes 12 and spans
    // about 8.3. A request of 20 is kept and gives the range 1 to 1e5.
    while (decades > 20) {
        perDecade += 10;
        decades = double(bins) / perDecade;
    }
    scaler->SetIndexRange(1, std::pow(10.0, decades));
}

bool BinRange(const TBinScaler* s, int32_t& ABinLo, int32_t& ABinHi, double& AUsLo, double& AUsHi)
{
    if (!s)
        return false;
    ABinLo = s->IndexLo();
    ABinHi = s->IndexHi();
    AUsLo = s->UsLo();
    AUsHi = s->UsHi();
    return true;
}
}  // namespace

void TMultiTable::SetBinsPerDecadeX(int32_t ABins) { BinsPerDecade(FXScaler.get(), FBinsX, ABins, FBinsPerDecX); }
void TMultiTable::SetBinsPerDecadeZ(int32_t ABins) { BinsPerDecade(FZScaler.get(), FBinsZ, ABins, FBinsPerDecZ); }

bool TMultiTable::GetBinRangeOutsideX(int32_t& ABinLo, int32_t& ABinHi, double& AUsLo, double& AUsHi) const
{
    return BinRange(FXScaler.get(), ABinLo, ABinHi, AUsLo, AUsHi);
}

bool TMultiTable::GetBinRangeOutsideZ(int32_t& ABinLo, int32_t& ABinHi, double& AUsLo, double& AUsHi) const
{
    return BinRange(FZScaler.get(), ABinLo, ABinHi, AUsLo, AUsHi);
}

double TMultiTable::GetBinToUserX(double ABin) const { return FXScaler ? FXScaler->IndexToUser(ABin) : 0; }
double TMultiTable::GetBinToUserZ(double ABin) const { return FZScaler ? FZScaler->IndexToUser(ABin) : 0; }

// Moves the scaler so that bin a comes to the middle; a logarithmic scale
// moves by whole decades. A change when bin a then lies inside.
bool TMultiTable::CenterScale(TBinScaler& Scaler, int32_t Bins, int32_t a)
{
    // With 100 bins and bin 120 wanted, the offset is -70 and the bin lands at 50.
    int64_t offset = RoundEven(Bins * 0.5 - double(a));
    if (Scaler.Scale() == scLog) {
        double decades = double(offset) * Scaler.IndexFactor();
        // Rounds away from zero to whole decades; adding 0.9999 instead of 1 leaves an offset that
        // is already whole unchanged. At 20 bins per decade, -70 bins are -3.5 decades, which
        // become -4 or -80 bins, and bin 120 lands at 40.
        decades = decades > 0 ? std::trunc(decades + 0.9999) : std::trunc(decades - 0.9999);
        offset = RoundEven(decades * Scaler.UserFactor());
    }
    offset = std::clamp<int64_t>(offset, kInt32Min, kInt32Max);
    Scaler.MoveScaleByIndex(static_cast<int32_t>(offset));
    const int64_t moved = int64_t(a) + offset;
    return moved >= 1 && moved <= Bins;
}

// Centre mode along X or Z: the used cells and bin a are moved to the middle
// of the axis. When they do not fit in it, the axis turns to widening.
bool TMultiTable::CenterBins(bool AlongZ, int32_t a)
{
    TBinScaler& scaler = AlongZ ? *FZScaler : *FXScaler;
    const int32_t bins = AlongZ ? FBinsZ : FBinsX;
    int32_t xlo, xhi, zlo, zhi;
    // Without used cells there is nothing to keep in view, so only the scale moves.
    if (!FTable->GetMinMaxIndices(xlo, xhi, zlo, zhi))
        return CenterScale(scaler, bins, a);
    const int32_t usedLo = AlongZ ? zlo : xlo, usedHi = AlongZ ? zhi : xhi;
    const int64_t lo = std::min<int64_t>(a, usedLo), hi = std::max<int64_t>(a, usedHi);
    // The used cells and the new bin span more than the axis, so no shift can hold them all. The
    // mode stays at widening for later values too, until SetAutoScale or Reset sets it again; the
    // false result lets the caller widen at once if its flag allows.
    if (hi - lo >= bins) {
        (AlongZ ? FBinExtModeZ : FBinExtModeX) = beExpandMode;
        return false;
    }
    // Centres the span lo to hi: with 10 bins, used cells 6 to 8 and a new bin 12, the offset is
    // (10 - 12 - 6 + 1) / 2 = -3.5, rounded to the even -4. The cells go to 2 to 4 and the new bin
    // to 8.
    const int32_t offset = RoundEven32(double(bins - hi - lo + 1) / 2);
    if (AlongZ)
        FTable->MoveAndClearZ(usedLo, usedLo + offset, usedHi - usedLo + 1);
    else
        FTable->MoveAndClearX(usedLo, usedLo + offset, usedHi - usedLo + 1);
    // The scale shifts by the same number of bins as the cells, which keeps each cell at its
    // coordinate.
    scaler.MoveScaleByIndex(offset);
    return true;
}

bool TMultiTable::ExtendBinsX(int32_t a)
{
    // A true result means that the axis has moved, not that the value fits yet; PlaceX computes
    // the bin again. Rolling goes only towards higher values, so a bin below 1 is left to
    // widening.
    switch (FBinExtModeX) {
    case beRollMode: {
        if (a <= FBinsX)
            return false;
        // Roll by a sixth of the table; a table of fewer than 6 bins cannot
        // roll and refuses the value (unless it may widen).
        const int32_t step = FBinsX / 6;
        if (step <= 0)
            return false;
        const int64_t beyond = int64_t(a) - FBinsX;
        if (beyond > FBinsX) {
            // Far beyond the table: every cell would be rolled out anyway,
            // so clear once and move the scale by all the rolls at once.
            const int64_t rolls = (beyond + step - 1) / step;
            FTable->ClearData();
            FXScaler->MoveScale(static_cast<float>(-double(rolls * step) * FXScaler->IndexFactor()));
            return true;
        }
        // Drops the lowest bins and empties the same number at the top. For 100 bins, cells 17 to
        // 100 move to 1 to 84; a value at bin 120 goes to 104 and, after a second roll, to 88.
        FTable->MoveAndClearX(step + 1, 1, FBinsX - step);
        FXScaler->MoveScaleByIndex(-step);
        return true;
    }
    case beCenterMode: return CenterBins(false, a);
    default: return false;
    }
}

bool TMultiTable::ExtendBinsZ(int32_t a)
{
    switch (FBinExtModeZ) {
    case beRollMode: {
        if (a <= FBinsZ)
            return false;
        // Exactly as far as needed: bin a becomes the last row.
        const int64_t shift = int64_t(a) - FBinsZ;
        if (shift >= FBinsZ)
            FTable->ClearData();
        else
            FTable->MoveAndClearZ(static_cast<int32_t>(shift + 1), 1, static_cast<int32_t>(FBinsZ - shift));
        FZScaler->MoveScale(static_cast<float>(-double(shift) * FZScaler->IndexFactor()));
        return true;
    }
    case beCenterMode: return CenterBins(true, a);
    default: return false;
    }
}

// Widening: each new bin covers two old ones. With an odd bin count the
// unpaired old bin goes alone into the new bin that covers it.
void TMultiTable::DoExpandXHi()
{
    ++FExpXCounter;
    // Works in place from the low end. The target i never lies above its sources 2i - 1 and 2i, so
    // no bin is overwritten before it has been read. With 5 bins, 1 and 2 go to 1, 3 and 4 to 2,
    // and 5 alone to 3.
    const int32_t h = FBinsX / 2;
    for (int32_t z = 1; z <= FBinsZ; ++z) {
        for (int32_t i = 1; i <= h; ++i)
            FTable->CombineBins({i, z}, {2 * i - 1, z}, {2 * i, z});
        if (FBinsX % 2)
            FTable->CopyCell({h + 1, z}, {2 * h + 1, z});
    }
    // The upper bins still hold data that has been merged further down, so they are emptied: 4 and
    // 5 of 5 bins, or 3 and 4 of 4.
    if (FBinsX % 2)
        FTable->ClearRangeX(h + 2, FBinsX - h - 1);
    else
        FTable->ClearRangeX(h + 1, h);
    // The scaler widens only after the cells have been merged; both must happen for each call, as
    // PlaceX reads the new bin from the scaler.
    FXScaler->DoExpandHi();
}

// The mirror image of DoExpandXHi: it works from the high end down, so targets stay at or above
// their sources. With 5 bins, 5 and 4 go to 5, 3 and 2 to 4, and 1 alone to 3; bins 1 and 2 are
// then emptied for lower values.
void TMultiTable::DoExpandXLo()
{
    ++FExpXCounter;
    const int32_t h = FBinsX / 2, b = FBinsX;
    for (int32_t z = 1; z <= FBinsZ; ++z) {
        for (int32_t j = 0; j < h; ++j)
            FTable->CombineBins({b - j, z}, {b - 2 * j, z}, {b - 2 * j - 1, z});
        if (b % 2)
            FTable->CopyCell({b - h, z}, {1, z});
    }
    if (b % 2)
        FTable->ClearRangeX(1, b - h - 1);
    else
        FTable->ClearRangeX(1, h);
    FXScaler->DoExpandLo();
}

void TMultiTable::DoExpandZHi()
{
    ++FExpZCounter;
    // Merges whole rows in rising order, so each source row is still intact when it is read; an
    // odd last row is carried over alone.
    const int32_t h = FBinsZ / 2;
    for (int32_t i = 1; i <= h; ++i)
        for (int32_t x = 1; x <= FBinsX; ++x)
            FTable->CombineBins({x, i}, {x, 2 * i - 1}, {x, 2 * i});
    if (FBinsZ % 2) {
        for (int32_t x = 1; x <= FBinsX; ++x)
            FTable->CopyCell({x, h + 1}, {x, 2 * h + 1});
        FTable->ClearRangeZ(h + 2, FBinsZ - h - 1);
    } else
        FTable->ClearRangeZ(h + 1, h);
    FZScaler->DoExpandHi();
}

void TMultiTable::DoExpandZLo()
{
    ++FExpZCounter;
    // Rows are merged from the top down for the same reason as in DoExpandXLo, and the freed rows
    // at the low end are emptied.
    const int32_t h = FBinsZ / 2, b = FBinsZ;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t x = 1; x <= FBinsX; ++x)
            FTable->CombineBins({x, b - j}, {x, b - 2 * j}, {x, b - 2 * j - 1});
    if (b % 2) {
        for (int32_t x = 1; x <= FBinsX; ++x)
            FTable->CopyCell({x, b - h}, {x, 1});
        FTable->ClearRangeZ(1, b - h - 1);
    } else
        FTable->ClearRangeZ(1, h);
    FZScaler->DoExpandLo();
}

// Adapts the axis until the value has a bin, trying the axis mode first and widening only when
// that declines. Each widening halves the distance: in a table of 100 bins, bin 350 becomes 175
// and then 88. X receives the last computed bin even when the result is false.
bool TMultiTable::PlaceX(double XValue, int32_t& X, bool checkEnds)
{
    // A value that is not a number (or infinite) has no bin.
    if (!std::isfinite(XValue))
        return false;
    for (int step = 0; step < kMaxPlaceSteps; ++step) {
        const int32_t b = FXScaler->UserToIndex(XValue);
        X = b;
        if (std::isnan(FXScaler->UserToBin(XValue)))
            return false;  // the logarithm of a value that is not positive
        if (b >= 1 && b <= FBinsX)
            return true;
        if (b > FBinsX) {
            // With checkEnds, a bin number at the limit of the integer range is refused instead of
            // being approached by moving or widening the axis.
            if ((checkEnds && b == kInt32Max) || FBinExtModeX == beFixedMode)
                return false;
            if (!ExtendBinsX(b)) {
                if (!FExpandXHi)
                    return false;
                DoExpandXHi();
            }
        } else {
            if ((checkEnds && b == kInt32Min) || FBinExtModeX == beFixedMode)
                return false;
            if (!ExtendBinsX(b)) {
                if (!FExpandXLo)
                    return false;
                DoExpandXLo();
            }
        }
    }
    return false;
}

// Works like PlaceX but without the test for the ends of the integer range. The side on which the
// bin lies decides which widening flag must be set.
bool TMultiTable::PlaceZ(double ZValue, int32_t& Z)
{
    if (!std::isfinite(ZValue))
        return false;
    for (int step = 0; step < kMaxPlaceSteps; ++step) {
        if (std::isnan(FZScaler->UserToBin(ZValue)))
            return false;
        const int32_t b = FZScaler->UserToIndex(ZValue);
        Z = b;
        if (b >= 1 && b <= FBinsZ)
            return true;
        if (FBinExtModeZ == beFixedMode)
            return false;
        if (!ExtendBinsZ(b)) {
            if (b > FBinsZ ? !FExpandZHi : !FExpandZLo)
                return false;
            if (b > FBinsZ)
                DoExpandZHi();
            else
                DoExpandZLo();
        }
    }
    return false;
}

// The plane is a row number and must already exist; only the X axis adapts to the value.
bool TMultiTable::GetIndex2D(int32_t Plane, double XValue, TIndex& Index)
{
    if (!FTable || !FXScaler || Plane < 1 || Plane > FBinsZ)
        return false;
    Index.Z = Plane;
    return PlaceX(XValue, Index.X, true);
}

bool TMultiTable::GetIndex3D(double XValue, double ZValue, TIndex& Index)
{
    if (!FTable || !FXScaler || !FZScaler)
        return false;
    // Z is tested before PlaceX runs, because PlaceX may already move or widen the X axis for a
    // value that cannot be stored.
    if (!std::isfinite(ZValue))
        return false;
    return PlaceX(XValue, Index.X, false) && PlaceZ(ZValue, Index.Z);
}

// False means that the value was not accumulated, because there is no table, the plane is out of
// range or X has no bin.
bool TMultiTable::Set2D(int32_t Plane, double XValue, float YValue)
{
    TIndex index;
    if (!GetIndex2D(Plane, XValue, index))
        return false;
    FTable->DoAccu(index, YValue);
    return true;
}

bool TMultiTable::Set3D(double XValue, float YValue, double ZValue)
{
    TIndex index;
    if (!GetIndex3D(XValue, ZValue, index))
        return false;
    FTable->DoAccu(index, YValue);
    return true;
}

// Hands out pointers into the table, which stay owned by it; both are null when there is no single
// value per cell, as with a minimum and maximum table. Cluster counts come through one shared row
// buffer, so the next call for another plane overwrites the values seen through an earlier
// pointer.
void TMultiTable::GetDataSimple(int32_t Plane, TSingleVector*& AValues, TBooleanVector*& AUsed)
{
    AValues = nullptr;
    AUsed = nullptr;
    if (!FTable || Plane < 1 || Plane > FBinsZ)
        return;
    if (auto* simple = dynamic_cast<TSimpleTable*>(FTable.get())) {
        AValues = simple->Values().GetVector(Plane);
        AUsed = simple->Used().GetVector(Plane);
    } else if (auto* cluster = dynamic_cast<TClusteredCountTable*>(FTable.get())) {
        const TLongintVector* counts = cluster->Values().GetVector(Plane);
        for (int32_t x = 1; x <= FTransferVector->Dimensions() && x <= counts->Dimensions(); ++x)
            FTransferVector->SetAt(x, static_cast<float>(counts->GetAt(x)));
        AValues = FTransferVector.get();
        AUsed = cluster->Used().GetVector(Plane);
    }
}

void TMultiTable::GetDataMinMax(int32_t Plane, TSingleVector*& AMin, TSingleVector*& AMax, TBooleanVector*& AUsed)
{
    AMin = AMax = nullptr;
    AUsed = nullptr;
    if (!FTable || Plane < 1 || Plane > FBinsZ)
        return;
    if (auto* mm = dynamic_cast<TMinMaxTable*>(FTable.get())) {
        AMin = mm->Min().GetVector(Plane);
        AMax = mm->Max().GetVector(Plane);
        AUsed = mm->Used().GetVector(Plane);
    }
}

bool TMultiTable::GetMinMaxXZ(float& AXUsLo, float& AXUsHi, float& AZUsLo, float& AZUsHi) const
{
    AXUsLo = AXUsHi = AZUsLo = AZUsHi = 0;
    if (!FTable || !FXScaler || !FZScaler)
        return false;
    int32_t xlo, xhi, zlo, zhi;
    // A bin's centre lies at its whole number and its edges half a bin away, so used bins 3 to 5
    // give the range from 2.5 to 5.5.
    if (FTable->GetMinMaxIndices(xlo, xhi, zlo, zhi)) {
        AXUsLo = FXScaler->IndexToUser(xlo - 0.5f);
        AXUsHi = FXScaler->IndexToUser(xhi + 0.5f);
        AZUsLo = FZScaler->IndexToUser(zlo - 0.5f);
        AZUsHi = FZScaler->IndexToUser(zhi + 0.5f);
        return true;
    }
    // An empty table still yields the full range of both axes; the false result tells the caller
    // that no cell is used.
    AXUsLo = FXScaler->IndexToUser(0.5f);
    AXUsHi = FXScaler->IndexToUser(FBinsX + 0.5f);
    AZUsLo = FZScaler->IndexToUser(0.5f);
    AZUsHi = FZScaler->IndexToUser(FBinsZ + 0.5f);
    return false;
}

bool TMultiTable::GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const
{
    return FTable && FTable->GetMinMaxRow(ZIndex, AUsLo, AUsHi);
}

bool TMultiTable::GetMinMaxTotal(float& AUsLo, float& AUsHi) const
{
    return FTable && FTable->GetMinMaxTotal(AUsLo, AUsHi);
}

bool TMultiTable::GetKumMaxRow(int32_t ZIndex, float& KumMax, float& FirstValue, float& LastValue) const
{
    // Sets the outputs to 0, so a caller that ignores the result still reads defined numbers.
    if (!FTable) {
        KumMax = FirstValue = LastValue = 0;
        return false;
    }
    return FTable->GetKumMaxRow(ZIndex, KumMax, FirstValue, LastValue);
}

float TMultiTable::GetKumMaxTotal() const { return FTable ? FTable->GetKumMaxTotal() : 0; }
