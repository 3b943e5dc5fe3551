/*
 * Keeps the setup of a measurement: AE and parametric channel lists, clocks, trigger, pulse and TR
 * settings and two hit filters, together with their binary and XML storage. TBasicParAdmin owns
 * the channel work and the merge with detected hardware, and TParAdmin adds the remaining settings
 * and the storage. Assign, Load and the XML read all end in CheckSettings, which links the
 * channels to their admin and fills in unset values. The filters hold limits in user units and
 * compare raw record values, so UpdateCompareValues has to run after a change of limits, channels
 * or base clock and before Pass. The TR clock is stored in the binary block as a factor of the
 * base clock, so the base clock must be known first.
 */
#include "tralux/core/paradmin.h"

#include <QCoreApplication>
#include <QDomElement>
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/exceptions.h"
#include "base/fileclas.h"
#include "base/lebytes.h"
#include "base/mathutil.h"
#include "base/unicodes.h"
#include "storage/storage_gen.h"

using namespace le;

// --- clock encoding of the binary block ----------------------------------------------

bool EncodeBaseClock(double APeriod, uint16_t& AMantissa, int16_t& AExponent)
{
    // Splits the period into mantissa * 10^exponent. The negated comparison also refuses NaN, and
    // on false neither output is written.
    if (!(APeriod > 0) || !std::isfinite(APeriod))
        return false;
    // The rounded exponent is only a start value; the loop below lowers it as digits are needed.
    // 2.5e-8 starts as 2.5 * 10^-8, is not whole, and becomes 25 with exponent -9. A third of a
    // microsecond never gets exact and stops at 33333 with exponent -11.
    int32_t exponent = RoundEven32(std::log10(APeriod));
    double value = APeriod / std::pow(10.0, exponent);
    int64_t mantissa = RoundEven(value);
    // One more digit while the mantissa is not yet exact and still fits.
    while (mantissa <= 6552 && std::fabs(value - double(mantissa)) > 1e-4) {
        --exponent;
        value *= 10;
        mantissa = RoundEven(value);
    }
    // The loop multiplies only while the mantissa is at most 6552, so the value is at most 6552.5
    // and the next mantissa at most 65525, which fits 16 bits. The limit here covers a start value
    // outside that reasoning.
    AMantissa = uint16_t(std::min<int64_t>(mantissa, 65535));
    AExponent = int16_t(exponent);
    return true;
}

double DecodeBaseClock(uint16_t AMantissa, int16_t AExponent)
{
    TBaseClock c;
    // The power of ten is not exact in binary, so the product goes through RoundBaseClock before
    // it is used as a period.
    RoundBaseClock(c, double(AMantissa) * std::pow(10.0, AExponent));
    return c.Period;
}

// Packs a ratio into one signed integer: ratios from 1 up are stored as they are, smaller ones as
// the negative reciprocal. 4 gives 4 and 0.25 gives -4. Ratios between whole steps are rounded:
// 0.3 becomes -3.33, is stored as -3 and reads back as 0.333.
int32_t EncodeTRClockFactor(double ARelative)
{
    // A ratio that is zero, negative, infinite or NaN is stored as 1, meaning the same clock as
    // the base.
    if (!(ARelative > 0) || !std::isfinite(ARelative))
        return 1;
    // The factor is limited before it is rounded: a tiny or huge ratio
    // gives the largest factor the field holds.
    const double v = ARelative >= 1 ? ARelative : -1.0 / ARelative;
    return RoundEven32(std::clamp<double>(v, INT32_MIN, INT32_MAX));
}

// Reverses EncodeTRClockFactor: -4 gives 0.25. A stored 0 comes back as 0, which
// SetTRClockRelative takes as "same as the base clock".
double DecodeTRClockFactor(int32_t AFactor)
{
    return AFactor < 0 ? -1.0 / double(AFactor) : double(AFactor);
}

namespace {

// Shared loop of the counting methods; the predicate gets each channel once, and an empty list
// counts 0.
template <class Pred>
int32_t CountChannels(const TAEChannelList& AList, Pred APred)
{
    int32_t n = 0;
    for (TAEChannel* c : AList)
        if (APred(c))
            ++n;
    return n;
}

} // namespace

// --- TBasicParAdmin -----------------------------------------------------------------------

TBasicParAdmin::TBasicParAdmin() = default;
TBasicParAdmin::~TBasicParAdmin() = default;

void TBasicParAdmin::RestoreDefaultMapping()
{
    // Sorted first, because the numbers are handed out in list order. Available channels get 1, 2,
    // 3 and so on without gaps; the others are passed over and keep their number until
    // AdjustChannelNumbers runs.
    FAEChannels.Sort();
    uint16_t n = 1;
    for (TAEChannel* c : FAEChannels)
        if (c->AEAvailable())
            c->SetLogChannel(n++);
    AdjustChannelNumbers();
}

// Makes the setup usable after it was copied or read. It can be run again without harm to set
// values, since defaults go only where a value is unknown, empty or zero.
void TBasicParAdmin::CheckSettings()
{
    if (FSystemType == TAESystemType::stUnknown)
        FSystemType = TAESystemType::stZelk6;
    for (TAEChannel* c : FAEChannels) {
        // The link to this admin is set before the validation, so that a channel can reach the
        // settings of its admin while it checks itself.
        c->SetParAdmin(this);
        c->ValidateSettings();
    }
    // The name matters beyond display: CountRunPaxChan looks it up in the saved-field list, where
    // the entries have the same form, such as PA3.
    for (TPaxChannel* p : FPaxChannels)
        if (p->Name().isEmpty())
            p->SetName(QStringLiteral("PA%1").arg(p->Channel()));
    AdjustChannelNumbers();
    if (FBaseClock.Period == 0)
        FBaseClock.Period = 1e-7;
}

// This and the next two methods differ only in which AE channels they keep: the available, the
// enabled, or those that coKeepWhereAny selects. Parametric channels go in all three when they are
// unavailable, even from DeleteNotEnabled.
void TBasicParAdmin::DeleteNotAvailable()
{
    FAEChannels.Cleanup(TAEChannelList::TCleanupOption::coKeepAvailable);
    FPaxChannels.DeleteUnavailable();
}

void TBasicParAdmin::DeleteNotEnabled()
{
    FAEChannels.Cleanup(TAEChannelList::TCleanupOption::coKeepEnabled);
    FPaxChannels.DeleteUnavailable();
}

void TBasicParAdmin::CleanupChannels()
{
    FAEChannels.Cleanup(TAEChannelList::TCleanupOption::coKeepWhereAny);
    FPaxChannels.DeleteUnavailable();
}

void TBasicParAdmin::EnableAEChannels()
{
    for (TAEChannel* c : FAEChannels)
        if (c->AEAvailable())
            c->SetAEEnabled(true);
}

int32_t TBasicParAdmin::CountAEAvailable() const
{
    return CountChannels(FAEChannels, [](TAEChannel* c) { return c->AEAvailable(); });
}

int32_t TBasicParAdmin::CountAEAvailableAndEnabled() const
{
    return CountChannels(FAEChannels, [](TAEChannel* c) { return c->AEAvailable() && c->AEEnabled(); });
}

int32_t TBasicParAdmin::CountAEEnabled() const
{
    return CountChannels(FAEChannels, [](TAEChannel* c) { return c->AEEnabled(); });
}

int32_t TBasicParAdmin::CountTRAvailable() const
{
    return CountChannels(FAEChannels, [](TAEChannel* c) { return c->TRAvailable(); });
}

int32_t TBasicParAdmin::CountTREnabled() const
{
    return CountChannels(FAEChannels, [](TAEChannel* c) { return c->TREnabled(); });
}

// Creates a channel that is already linked to this admin and in the list. The link comes before
// the address, and the caller gets a pointer to the list entry, which is valid until the list
// drops it.
TAEChannel* TBasicParAdmin::NewAEChannel(THWChannelAddr AAddr)
{
    auto* c = new TAEChannel();
    c->SetParAdmin(this);
    c->SetHWChannel(AAddr);
    FAEChannels.Add(c);
    return c;
}

// A logical number of 0 means "not given"; the number is then taken from the low 16 bits of the
// hardware address.
TPaxChannel* TBasicParAdmin::NewPaxChannel(THWChannelAddr AAddr, uint16_t ALogChannel)
{
    auto* p = new TPaxChannel();
    p->SetHWChannel(AAddr);
    p->SetChannel(ALogChannel != 0 ? ALogChannel : uint16_t(AAddr));
    FPaxChannels.Add(p);
    return p;
}

// Checks enabled channels only: each needs a nonzero DktInpDevID, a number from 1 to 255 and no
// later enabled channel with the same number. Comparing only with later entries is enough, as each
// pair is met once. An empty list is accepted.
bool TBasicParAdmin::ChannelsUnique() const
{
    for (int32_t i = 0; i < FAEChannels.Count(); ++i) {
        const TAEChannel* c = FAEChannels.GetItem(i);
        if (!c->AEEnabled())
            continue;
        if (c->DktInpDevID() == 0 || c->Channel() < 1 || c->Channel() > 255)
            return false;
        for (int32_t j = i + 1; j < FAEChannels.Count(); ++j) {
            const TAEChannel* d = FAEChannels.GetItem(j);
            if (d->AEEnabled() && d->Channel() == c->Channel())
                return false;
        }
    }
    return true;
}

// Merges a detection result into this setup in three rounds for the AE channels: match by address,
// hand leftover detected channels to enabled ones without hardware, then add what is still unknown
// as disabled. Parametric channels are matched by logical number instead.
void TBasicParAdmin::UpdateFromDetect(const TBasicParAdmin& ADetected)
{
    FSystemType = ADetected.FSystemType;
    FAEChannels.Cleanup(TAEChannelList::TCleanupOption::coKeepEnabled);
    // Detected channels not yet given to an own channel. An entry is removed when it is matched,
    // so no detected channel serves two own channels in the first two rounds.
    std::vector<const TAEChannel*> work;
    for (const TAEChannel* d : ADetected.FAEChannels)
        if (d->AEAvailable())
            work.push_back(d);
    // First round: own and detected channels are compared by normalized address. An own channel
    // without a partner is told so with a null pointer.
    for (int32_t i = FAEChannels.Count() - 1; i >= 0; --i) {
        TAEChannel* own = FAEChannels.GetItem(i);
        const int32_t key = NormalizedHWAddr(own->HWChannel());
        auto it = std::find_if(work.begin(), work.end(),
                               [key](const TAEChannel* d) { return NormalizedHWAddr(d->HWChannel()) == key; });
        if (it != work.end()) {
            own->UpdateFromDetected(*it);
            work.erase(it);
        } else {
            own->UpdateFromDetected(nullptr);
        }
    }
    // Second round: enabled channels that are still not available take the leftover detected
    // channels in list order. With two leftovers and three such channels, the third stays as it
    // is.
    size_t next = 0;
    for (TAEChannel* own : FAEChannels) {
        if (next >= work.size())
            break;
        if (own->AEEnabled() && !own->AEAvailable())
            own->UpdateFromDetected(work[next++]);
    }
    AdjustChannelNumbers();
    // Third round: asks the list by address instead of using the rest of the work list, so a
    // channel that is already present at that address is not added twice.
    for (const TAEChannel* d : ADetected.FAEChannels) {
        if (!d->AEAvailable() || FindHwAEChannel(d->HWChannel()))
            continue;
        TAEChannel* c = NewAEChannel(d->HWChannel());
        c->Assign(*d);
        // Comes after Assign, so that a newly found channel ends up disabled whatever Assign
        // brought along; the user has to enable it.
        c->SetAEEnabled(false);
    }
    // Cleared before the loop, so that availability afterwards comes from this detection and not
    // from an earlier one. CleanupChannels below then deletes the parametric channels that are
    // unavailable.
    FPaxChannels.ClearAvailFlag();
    for (const TPaxChannel* d : ADetected.FPaxChannels) {
        if (!d->Available())
            continue;
        TPaxChannel* own = FPaxChannels.FindLogChannel(d->Channel());
        if (!own)
            own = NewPaxChannel(d->HWChannel(), d->Channel());
        own->UpdateFromDefault(d);
    }
    CleanupChannels();
    FAEChannels.Sort();
    FPaxChannels.Sort();
}

// Partners are found by hardware address, so differing logical numbers or list orders in the two
// setups do not matter.
void TBasicParAdmin::AssignInputOptions(const TBasicParAdmin& ASource)
{
    for (TAEChannel* c : FAEChannels)
        c->AssignInputOptions(ASource.FindHwAEChannel(c->HWChannel()));
}

void TBasicParAdmin::SetThreshold(float AdB)
{
    for (TAEChannel* c : FAEChannels)
        c->SetThreshold(AdB);
}

// Ties fields to the names used in XML. These strings are the storage format, so changing one
// breaks the reading of existing documents; FSquaredEnergy, for instance, is stored as TrueEnergy.
void TBasicParAdmin::DescribeType(TTypeBuilder<TBasicParAdmin>& b)
{
    using P = TBasicParAdmin;
    b.Name("TBasicParAdmin");
    b.Field<&P::FAEChannels>("FAEChannels", TXMLPersistAttribute("AEChannels", "AEChannel"));
    b.Field<&P::FPaxChannels>("FPaxChannels", TXMLPersistAttribute("PAXChannels", "PAXChannel"));
    b.Field<&P::FSystemType>("FSystemType", TXMLPersistAttribute("@SystemType"));
    b.Field<&P::FSquaredEnergy>("FSquaredEnergy", TXMLPersistAttribute("AE/@TrueEnergy"));
    b.Property<&P::GetAEClock, &P::SetAEClock>("_AEClock", TXMLPersistAttribute("AE/@Clock", xfFloatExp, 15, {}));
}

// --- THitSetCondition ---------------------------------------------------------------------------

THitSetCondition::THitSetCondition(TBasicParAdmin* AParAdmin, TFilterAttribute AAttribute)
    : FParAdmin(AParAdmin), FAttribute(AAttribute)
{
}

// Copies the limits only. The attribute and the admin stay those given at construction, so the
// compare values are built from the channels of this object's own admin.
void THitSetCondition::Assign(const THitSetCondition& ASource)
{
    SetLimits(ASource.FLoUseValue, ASource.FHiUseValue);
}

void THitSetCondition::SetLimits(double ALow, double AHigh)
{
    FLoUseValue = ALow;
    FHiUseValue = AHigh;
    // Only marks the compare values as outdated; the table itself stays. Pass goes on with the
    // earlier values until UpdateCompareValues has run.
    FValid = false;
}

// Translates the limits from user units into raw record units, separately for each enabled
// channel, so that Pass needs only an index and two comparisons per hit. Returns false, with an
// empty table, when there is no attribute or no admin.
bool THitSetCondition::UpdateCompareValues()
{
    FCompareValues.clear();
    FValid = false;
    if (FAttribute == TFilterAttribute::tocNone || !FParAdmin)
        return false;
    const TAEChannelList& list = FParAdmin->AEList();
    // Channels without compare values get NaN limits: no hit of theirs passes.
    const std::pair<double, double> none{std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::quiet_NaN()};
    // The table is indexed by logical channel number, hence the extra entry for index 0. The last
    // channel need not have the highest number: with last channel 4 the table has 5 entries, and a
    // channel 7 met later enlarges it to 11.
    if (list.Count() > 0)
        FCompareValues.assign(size_t(list.Last()->Channel()) + 1, none);
    for (const TAEChannel* c : list) {
        if (!c->AEEnabled())
            continue;
        const size_t n = c->Channel();
        if (n >= FCompareValues.size())
            FCompareValues.resize(n + 4, none);
        double lo = 0, hi = 0;
        switch (FAttribute) {
        case TFilterAttribute::tocAmplitude: {
            // The conversion to an ADC value can land on the wrong side of the limit. The low
            // limit is therefore moved up until its dB value is no longer below the requested one,
            // and the high limit down until it is no longer above. The range of the ADC value ends
            // both loops.
            int32_t l = c->dBtoADC(float(FLoUseValue));
            while (l <= c->MaxAbsADCVal() && double(c->ADCtodB(l)) < FLoUseValue)
                ++l;
            int32_t h = c->dBtoADC(float(FHiUseValue));
            while (h > 0 && double(c->ADCtodB(h)) > FHiUseValue)
                --h;
            lo = l;
            hi = h;
            break;
        }
        case TFilterAttribute::tocEnergy: {
            // Records carry raw energy, so the limit in eu is divided by the channel's factor; two
            // channels with different factors get different raw limits for the same setting.
            const double f = c->ADC2euFactor();
            lo = FLoUseValue / f;
            hi = FHiUseValue / f;
            break;
        }
        case TFilterAttribute::tocDuration: {
            // Records carry the duration in ticks of the base clock. With a clock of 0.1 µs a
            // limit of 1000 µs becomes 10000 ticks, so a changed base clock makes these values
            // outdated.
            const double us = FParAdmin->BaseClockUS();
            lo = FLoUseValue / us;
            hi = FHiUseValue / us;
            break;
        }
        case TFilterAttribute::tocCounts:
            lo = FLoUseValue;
            hi = FHiUseValue;
            break;
        case TFilterAttribute::tocNone:
            break;
        }
        // An inverted range shrinks to the single value lo. This happens with swapped limits,
        // where counts of 10 to 5 become 10 to 10, and when no ADC step lies between two close
        // amplitude limits.
        if (lo > hi)
            hi = lo;
        FCompareValues[n] = {lo, hi};
    }
    // Also reached with an empty channel list. The table is empty then, and Pass rejects each
    // record of set type 2.
    FValid = true;
    return true;
}

// Picks the record value in the same raw unit that UpdateCompareValues used for the limits; the
// two switches have to stay in step. Without an attribute the table stays empty, so Pass returns
// before it gets here.
double THitSetCondition::AttrValue(const TAEDataRecord& r) const
{
    switch (FAttribute) {
    case TFilterAttribute::tocAmplitude:
        return r.Amplitude;
    case TFilterAttribute::tocEnergy:
        return double(r.Energy);
    case TFilterAttribute::tocDuration:
        return r.Duration;
    case TFilterAttribute::tocCounts:
        return r.Counts;
    case TFilterAttribute::tocNone:
        break;
    }
    throw Exception(QStringLiteral("OnlFilt: Fatal Error. Target address not defined!."));
}

bool THitSetCondition::Pass(const TAEDataRecord& ARecord) const
{
    // The limits concern only records of set type 2; all others pass unchecked.
    if (ARecord.SetType != 2)
        return true;
    // A channel beyond the compare values is no channel of this set.
    if (ARecord.Channel >= FCompareValues.size())
        return false;
    const auto& [lo, hi] = FCompareValues[ARecord.Channel];
    const double v = AttrValue(ARecord);
    // Both ends belong to the range. With NaN limits both comparisons are false, which is how
    // disabled channels are rejected.
    return v >= lo && v <= hi;
}

QString THitSetCondition::LimitText(double v) const
{
    if (FAttribute == TFilterAttribute::tocEnergy) {
        // "000E-0": three mantissa digits, the exponent without padding.
        if (v == 0 || !std::isfinite(v))
            return QStringLiteral("000E0");
        // Chooses the exponent so that three digits stand before the point: 12345 gives e = 2 and
        // 123E2, 1e20 gives 100E18 and 0.05 gives 500E-4.
        int e = int(std::floor(std::log10(std::fabs(v)))) - 2;
        double m = RoundEvenF(v / std::pow(10.0, e));
        // Rounding can carry into a fourth digit: 9996 gives 999.6, rounded to 1000. With the next
        // exponent it becomes 100E2.
        if (std::fabs(m) >= 1000) {
            ++e;
            m = RoundEvenF(v / std::pow(10.0, e));
        }
        return QStringLiteral("%1E%2").arg(int64_t(m), 3, 10, QLatin1Char('0')).arg(e);
    }
    // "0.#": at most one decimal.
    QString s = QLocale::c().toString(RoundEvenF(v * 10) / 10, 'f', 1);
    if (s.endsWith(QLatin1String(".0")))
        s.chop(2);
    return s;
}

QString THitSetCondition::LoUseString() const
{
    return LimitText(FLoUseValue);
}

QString THitSetCondition::HiUseString() const
{
    return LimitText(FHiUseValue);
}

QString THitSetCondition::AttrString() const
{
    switch (FAttribute) {
    case TFilterAttribute::tocAmplitude:
        return QStringLiteral("A [dB]");
    case TFilterAttribute::tocEnergy:
        return QStringLiteral("E [eu]");
    case TFilterAttribute::tocDuration:
        return QStringLiteral("D [\u00B5s]");
    case TFilterAttribute::tocCounts:
        return QStringLiteral("CNTS");
    case TFilterAttribute::tocNone:
        break;
    }
    return QStringLiteral("<none>");
}

// Only the limits are stored. Which attribute they belong to follows from the element that
// TOnlineFilter gives each condition.
void THitSetCondition::DescribeType(TTypeBuilder<THitSetCondition>& b)
{
    using C = THitSetCondition;
    b.Name("THitSetCondition");
    b.Field<&C::FLoUseValue>("FLoUseValue", TXMLPersistAttribute("@MinValue"));
    b.Field<&C::FHiUseValue>("FHiUseValue", TXMLPersistAttribute("@MaxValue"));
}

// --- TOnlineFilter ----------------------------------------------------------------------------------

TOnlineFilter::TOnlineFilter(TBasicParAdmin* AParAdmin)
    : FAmplitude(std::make_unique<THitSetCondition>(AParAdmin, TFilterAttribute::tocAmplitude)),
      FDuration(std::make_unique<THitSetCondition>(AParAdmin, TFilterAttribute::tocDuration)),
      FEnergy(std::make_unique<THitSetCondition>(AParAdmin, TFilterAttribute::tocEnergy)),
      FCounts(std::make_unique<THitSetCondition>(AParAdmin, TFilterAttribute::tocCounts))
{
    // Sets the enable flag and the widest limits. This touches no channel, so the admin may still
    // be under construction when it passes its own pointer in.
    Clear();
}

// Switches the filter off and opens the limits: 0 to 100 for amplitude, 0 to 999999 for duration,
// and so on. The new limits take effect in Pass only after UpdateCompareValues.
void TOnlineFilter::Clear()
{
    FEnabled = false;
    FAmplitude->SetLimits(0, 100);
    FDuration->SetLimits(0, 999999);
    FEnergy->SetLimits(0, 1e20);
    FCounts->SetLimits(0, 1000000);
}

void TOnlineFilter::Assign(const TOnlineFilter& ASource)
{
    FEnabled = ASource.FEnabled;
    for (int32_t i = 1; i <= Count(); ++i)
        GetCondition(i)->Assign(*ASource.GetCondition(i));
}

// The index starts at 1, and this order is also the order of the records in Save and Load, so it
// must not change. The loops in this class use the result unchecked, so Count() has to match the
// cases here.
THitSetCondition* TOnlineFilter::GetCondition(int32_t AIndex) const
{
    switch (AIndex) {
    case 1:
        return FAmplitude.get();
    case 2:
        return FDuration.get();
    case 3:
        return FEnergy.get();
    case 4:
        return FCounts.get();
    default:
        return nullptr;
    }
}

void TOnlineFilter::UpdateCompareValues()
{
    bool all = true;
    // The call stands before "&& all", so that each condition is updated even after an earlier one
    // has failed.
    for (int32_t i = 1; i <= Count(); ++i)
        all = GetCondition(i)->UpdateCompareValues() && all;
    // A filter that cannot be evaluated is switched off, and Pass then lets everything through.
    if (!all)
        FEnabled = false;
}

// A record has to meet all four conditions; the first one that fails decides.
bool TOnlineFilter::Pass(const TAEDataRecord& ARecord) const
{
    if (!FEnabled)
        return true;
    for (int32_t i = 1; i <= Count(); ++i)
        if (!GetCondition(i)->Pass(ARecord))
            return false;
    return true;
}

// Writes a header with record size at 24, record count at 26 and the enable flag at 28, then one
// pair of 32-bit floats per condition. The limits are doubles in memory, so they lose digits
// beyond float precision.
bool TOnlineFilter::Save(TFile& AFile) const
{
    uint8_t h[HeaderSize] = {};
    StrCopyAnsi(h, BlockIdentSize, "TOnlineFilter");
    PutU16(h, BlockVersionOffset, BlockVersion);
    PutU16(h, BlockHeaderSizeOffset, uint16_t(HeaderSize));
    PutU16(h, 24, uint16_t(ConditionRecordSize));
    PutU16(h, 26, uint16_t(Count()));
    h[28] = FEnabled;
    bool ok = AFile.WriteMarkHeader(h, HeaderSize);
    for (int32_t i = 1; ok && i <= Count(); ++i) {
        uint8_t r[ConditionRecordSize] = {};
        PutF32(r, 0, float(GetCondition(i)->LoUseValue()));
        PutF32(r, 4, float(GetCondition(i)->HiUseValue()));
        ok = AFile.Write(r, ConditionRecordSize);
    }
    // Stands first in the expression, so that the header is completed even when a record could not
    // be written; the result still reports the failure.
    return AFile.UpdateHeader(h + BlockTotalSizeOffset) && ok;
}

bool TOnlineFilter::Load(TFile& AFile)
{
    uint8_t h[HeaderSize];
    if (!AFile.Read(h, HeaderSize))
        return false;
    // Identifier, version, both sizes and the count must all match, as the records are read with
    // fixed sizes. A mismatch leaves the filter unchanged.
    if (CompareIdentField(h, BlockIdentSize, "TOnlineFilter") != 0 || GetU16(h, BlockVersionOffset) != BlockVersion ||
        GetU16(h, BlockHeaderSizeOffset) != HeaderSize || GetU16(h, 24) != ConditionRecordSize ||
        GetU16(h, 26) != Count())
        return false;
    for (int32_t i = 1; i <= Count(); ++i) {
        uint8_t r[ConditionRecordSize];
        if (!AFile.Read(r, ConditionRecordSize))
            return false;
        // Takes effect at once, so a read error in a later record leaves the earlier conditions
        // with their new limits. SetLimits also marks the compare values as outdated, so
        // UpdateCompareValues is due after loading.
        GetCondition(i)->SetLimits(GetF32(r, 0), GetF32(r, 4));
    }
    FEnabled = h[28] != 0;
    return true;
}

void TOnlineFilter::DescribeType(TTypeBuilder<TOnlineFilter>& b)
{
    using F = TOnlineFilter;
    b.Name("TOnlineFilter");
    b.Field<&F::FEnabled>("FEnabled", TXMLPersistAttribute("@Enabled"));
    b.Field<&F::FAmplitude>("FAmplitude", TXMLPersistAttribute("Amplitude"));
    b.Field<&F::FDuration>("FDuration", TXMLPersistAttribute("Duration"));
    b.Field<&F::FEnergy>("FEnergy", TXMLPersistAttribute("Energy"));
    b.Field<&F::FCounts>("FCounts", TXMLPersistAttribute("Counts"));
}

// --- TParAdmin --------------------------------------------------------------------------------------

namespace {

QString& SoftwareTextStore()
{
    // One text for the whole process, created at first use and therefore ready whenever
    // SetSoftwareText is called.
    static QString text;
    return text;
}

// Appends AName unless the list holds it in any letter case.
void AddUnique(QStringList& AList, const QString& AName)
{
    if (!AList.contains(AName, Qt::CaseInsensitive))
        AList << AName;
}

// Accepts "PA" in any letter case followed by a number: PA0 and pa12 do, while PA alone and PAX do
// not.
bool IsPaxFieldName(const QString& AName)
{
    if (!AName.startsWith(QLatin1String("PA"), Qt::CaseInsensitive) || AName.size() < 3)
        return false;
    bool ok = false;
    AName.mid(2).toInt(&ok);
    return ok;
}

} // namespace

// The filters get the pointer to this object before it is complete. That works because they only
// store it and first follow it in UpdateCompareValues.
TParAdmin::TParAdmin() : FAEFilter(this), FTRFilter(this)
{
    InitDefaults();
}

TParAdmin::~TParAdmin() = default;

void TParAdmin::SetSoftwareText(const QString& AText)
{
    SoftwareTextStore() = AText;
}

// A text set by SetSoftwareText wins; otherwise name and version of the application are joined,
// and trimmed so that no blank remains when one of them is empty.
QString TParAdmin::SoftwareText()
{
    const QString& s = SoftwareTextStore();
    if (!s.isEmpty())
        return s;
    return (QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()).trimmed();
}

void TParAdmin::InitDefaults()
{
    // Has to come before FTRClock at the end, which copies it so that both clocks start out equal.
    FBaseClock.Period = 1e-7;
    FSquaredEnergy = false;
    FTimeOfStart = {};
    FFirstAESet = 0;
    FFirstTRSet = 0;
    FExtendedPCTA = false;
    FAppSpecFunc = {};
    // Interval and clock are written directly, without the rounding of their setters, so the pair
    // must fit by itself: 1000 is a multiple of 10.
    FPaxInterval = 1000;
    FPaxClock = 10;
    FTriggerLevel = 2000;
    FTriggerHysteresis = -1000;
    FRecordHighLevel = 10239.7f;
    FRecordLowLevel = -10240;
    FRecordPaxRef = -1;
    FCalAmplitude = 200;
    FCalPulsePause = 1000;
    FCalPulsesPerBurst = 1;
    FCalBurstsPerChannel = 4;
    FCalASTWidth = 0;
    FTREnabled = false;
    FTRVariable = true;
    FTRArtificial = false;
    FTRMinMax = false;
    FTRCompression = true;
    FTRSamplesPerSet = 2097152;
    FNoAbsoluteTime = true;
    FTRClock = FBaseClock;
}

void TParAdmin::ClearChannelList()
{
    ClearAEChannels();
    ClearPaxChannels();
}

// Empties the lists, the comment and the filters. Single settings such as clocks, trigger levels
// and the system type keep their values; InitDefaults is what resets those it covers.
void TParAdmin::Clear()
{
    ClearChannelList();
    FAEFilter.Clear();
    FTRFilter.Clear();
    FComment.Clear();
    FSavedFields.clear();
    FDeviceList.clear();
}

// With a null source nothing is copied and only CheckSettings runs.
void TParAdmin::Assign(const TParAdmin* s)
{
    if (s) {
        FComment.Assign(s->FComment);
        FAEFilter.Assign(s->FAEFilter);
        FTRFilter.Assign(s->FTRFilter);
        FBaseClock = s->FBaseClock;
        FSquaredEnergy = s->FSquaredEnergy;
        FNoAbsoluteTime = s->FNoAbsoluteTime;
        FTimeOfStart = s->FTimeOfStart;
        FFirstAESet = s->FFirstAESet;
        FFirstTRSet = s->FFirstTRSet;
        FExtendedPCTA = s->FExtendedPCTA;
        FAppSpecFunc = s->FAppSpecFunc;
        // Copied directly because source interval and clock already belong together; the setters
        // would round each one against a partner not yet copied.
        FPaxInterval = s->FPaxInterval;
        FPaxClock = s->FPaxClock;
        FCalAmplitude = s->FCalAmplitude;
        FCalPulsePause = s->FCalPulsePause;
        FCalPulsesPerBurst = s->FCalPulsesPerBurst;
        FCalBurstsPerChannel = s->FCalBurstsPerChannel;
        SetCalASTWidth(s->FCalASTWidth);
        FTriggerLevel = s->FTriggerLevel;
        FTriggerHysteresis = s->FTriggerHysteresis;
        FRecordHighLevel = s->FRecordHighLevel;
        FRecordLowLevel = s->FRecordLowLevel;
        FRecordPaxRef = s->FRecordPaxRef;
        FTREnabled = s->FTREnabled;
        FTRSamplesPerSet = s->FTRSamplesPerSet;
        FTRClock = s->FTRClock;
        FTRVariable = s->FTRVariable;
        FTRArtificial = s->FTRArtificial;
        FTRCompression = s->FTRCompression;
        FSystemType = s->FSystemType;
        FAEChannels.Assign(s->FAEChannels);
        // The channels must point to this admin and not to that of the source, since they look up
        // settings through it.
        for (TAEChannel* c : FAEChannels)
            c->SetParAdmin(this);
        FPaxChannels.Assign(s->FPaxChannels);
        FSavedFields = s->FSavedFields;
        FDeviceList = s->FDeviceList;
        FCustomInfo = s->FCustomInfo;
    }
    // Comes last, because the channels are validated against the system type and base clock copied
    // above.
    CheckSettings();
}

// The rack address is the second lowest byte of the hardware address, so 0x0203 belongs to rack 2.
// An ARackAddr of 0 counts all racks.
int32_t TParAdmin::CountPaxAvailable(int32_t ARackAddr) const
{
    int32_t n = 0;
    for (const TPaxChannel* p : FPaxChannels)
        if (p->Available() && (ARackAddr == 0 || ((p->HWChannel() >> 8) & 0xFF) == ARackAddr))
            ++n;
    return n;
}

int32_t TParAdmin::CountAEAvailable(int32_t ARackAddr) const
{
    int32_t n = 0;
    for (const TAEChannel* c : FAEChannels)
        if (c->AEAvailable() && (ARackAddr == 0 || ((c->HWChannel() >> 8) & 0xFF) == ARackAddr))
            ++n;
    return n;
}

bool TParAdmin::HasActivePulseMode(TPulsingMode AMode) const
{
    for (const TAEChannel* c : FAEChannels)
        if (c->AEEnabled() && c->PulsingMode() == AMode)
            return true;
    return false;
}

uint32_t TParAdmin::CalculatePaxGainBits() const
{
    uint32_t bits = 0;
    // The bit position is the logical channel number: channels 0 and 3 give 0x9. Numbers from 32
    // up are skipped, as the mask has no bit for them and such a shift is undefined in C++.
    for (const TPaxChannel* p : FPaxChannels)
        if (p->Available() && p->HighGain() && p->Channel() < 32)
            bits |= uint32_t(1) << p->Channel();
    return bits;
}

void TParAdmin::ResetChangedFlags()
{
    for (TAEChannel* c : FAEChannels)
        c->SetError(TAEChanError::ce_NoError);
}

// Corrects the parametric settings for the current system type and returns false if the clock or a
// gain had to be changed. An interval adapted by SetPaxClock is not reported.
bool TParAdmin::CheckPAXSettings()
{
    bool ok = true;
    const float clock = FPaxClock;
    SetPaxClock(clock);
    if (FPaxClock != clock)
        ok = false;
    // High gain stays only on stZelk6; on other systems it is switched off for each channel that
    // has it.
    if (FSystemType != TAESystemType::stZelk6)
        for (TPaxChannel* p : FPaxChannels)
            if (p->HighGain()) {
                p->SetHighGain(false);
                ok = false;
            }
    return ok;
}

void TParAdmin::AddSavedField(const QString& AName)
{
    AddUnique(FSavedFields, AName);
}

// Builds the saved-field list from the fields of a hit record. With AAutoEnable the list is then
// fitted to the setup: TRAI follows TR recording, the cascade fields follow the channel timing,
// and the PA fields follow the enabled parametric channels.
void TParAdmin::InitSavedFields(bool AAutoEnable)
{
    // The field list of a hit record, built once.
    static const TStoreFieldInfoList hitFields = TStoreFieldInfoList::Build(TypeInfoOf<TAEDataRecord>());
    hitFields.GetFieldList(FSavedFields, true, AAutoEnable);
    if (!AAutoEnable)
        return;
    const auto setField = [this](const QString& AName, bool AOn) {
        if (AOn)
            AddSavedField(AName);
        else
            FSavedFields.removeIf([&](const QString& f) { return f.compare(AName, Qt::CaseInsensitive) == 0; });
    };
    setField(QStringLiteral("TRAI"), FTREnabled);
    bool cascaded = false;
    // One enabled channel whose duration discrimination time and rearm time differ by more than
    // 0.1 is enough to switch on CCnt, CEny and CSS; the tolerance absorbs float rounding.
    for (const TAEChannel* c : FAEChannels)
        if (c->AEEnabled() && std::fabs(double(c->DurDisTime()) - double(c->RearmTime())) > 0.1)
            cascaded = true;
    for (const char* name : {"CCnt", "CEny", "CSS"})
        setField(QLatin1String(name), cascaded);
    // All PA entries go first, so that none remains for a channel that has been disabled or
    // deleted.
    FSavedFields.removeIf(IsPaxFieldName);
    for (const TPaxChannel* p : FPaxChannels)
        if (p->Enabled())
            AddSavedField(QStringLiteral("PA%1").arg(p->Channel()));
}

// Enables the existing parametric channels with numbers below ACount and disables the rest; no
// channel is created. ACount 4 enables 0 to 3. The PA entries of the field list are rebuilt to
// match.
void TParAdmin::AddPaxChannels(int32_t ACount)
{
    // Runs backwards, so that a removal does not shift entries still to be looked at.
    for (qsizetype i = FSavedFields.size() - 1; i >= 0; --i)
        if (IsPaxFieldName(FSavedFields[i]))
            FSavedFields.removeAt(i);
    for (TPaxChannel* p : FPaxChannels) {
        p->SetEnabled(p->Channel() < ACount);
        if (p->Enabled())
            AddSavedField(QStringLiteral("PA%1").arg(p->Channel()));
    }
}

void TParAdmin::CheckSettings()
{
    // The permitted pulse pauses depend on the system type, so a value taken over from another
    // system is moved to one that this system offers.
    FCalPulsePause = float(QuantizeToRange(GetPulsePauseRange(FSystemType), FCalPulsePause));
    if (FTRClock.Period == 0)
        FTRClock = FBaseClock;
    TBasicParAdmin::CheckSettings();
}

// Returns a channel count that reaches up to the highest channel in use, rounded up to an even
// number, so gaps below it are included. For one rack the position is the low byte of the address,
// otherwise the logical number.
int32_t TParAdmin::CountRunPaxChan(int32_t ARackAddr) const
{
    int32_t n = -1;
    for (const TPaxChannel* p : FPaxChannels) {
        if (!p->Available() || !IsFieldEnabled(p->Name()))
            continue;
        if (ARackAddr == 0)
            n = std::max<int32_t>(n, p->Channel());
        else if (((p->HWChannel() >> 8) & 0xFF) == ARackAddr)
            n = std::max<int32_t>(n, p->HWChannel() & 0xFF);
    }
    // With no channel n is -1 and the result 0; n = 0 and n = 1 give 2, n = 2 gives 4.
    return ((n + 2) / 2) * 2;
}

bool TParAdmin::IsFieldEnabled(const QString& AName) const
{
    return FSavedFields.contains(AName, Qt::CaseInsensitive);
}

// Looks at all channels of type hwccDekt2, including disabled ones.
bool TParAdmin::Dkt2DCUsed() const
{
    for (const TAEChannel* c : FAEChannels)
        if (c->HWChannelCode() == THWChannelCode::hwccDekt2 &&
            c->DktInputMode() != TDktInputMode::dktim_Mode2_AC0V100kOhm)
            return true;
    return false;
}

void TParAdmin::SetFirstSet(int32_t AAESet, int32_t ATRSet)
{
    FFirstAESet = AAESet;
    FFirstTRSet = ATRSet;
}

void TParAdmin::SetTRSampleRate(double ARate)
{
    // The rate doubles as the switch: zero or less turns TR recording off.
    FTREnabled = ARate > 0;
    RateToClock(FTRClock, ARate);
}

double TParAdmin::TRPageLengthus() const
{
    // Without a sample rate the division below would be by zero. Samples divided by MHz give
    // microseconds: 2097152 samples at 10 MHz last 209715.2 µs.
    if (TRSampleRate() == 0)
        return 0;
    return double(FTRSamplesPerSet) / ClockToMHz(FTRClock);
}

// Ratio of the TR period to the base period: 4e-7 over 1e-7 gives 4. An unset clock on either side
// counts as 1, so callers never get 0.
double TParAdmin::TRClockRelative() const
{
    if (FBaseClock.Period == 0)
        return 1;
    const double r = FTRClock.Period / FBaseClock.Period;
    return r == 0 ? 1 : r;
}

// Needs the final base clock, as the TR clock is calculated from it at once and does not follow
// later changes. 0 selects the base clock itself.
void TParAdmin::SetTRClockRelative(double AValue)
{
    if (AValue == 0)
        FTRClock = FBaseClock;
    else
        ScaleClock(FTRClock, FBaseClock.Period, AValue);
}

// The interval is kept in the channels. The setter gives all of them the same value, so the first
// one can speak for all; without channels the answer is 10000 and a set value is not kept.
float TParAdmin::StatusInterval() const
{
    return FAEChannels.Count() == 0 ? 10000.0f : FAEChannels.First()->StatusInterval();
}

void TParAdmin::SetStatusInterval(float AValue)
{
    for (TAEChannel* c : FAEChannels)
        c->SetStatusInterval(AValue);
}

void TParAdmin::SetPaxClock(float AValue)
{
    // Relies on the order of the enum values. Systems up to stZelk5 use steps of 0.1 from 0.2,
    // later ones steps of 0.05 from 0.1; both end at 10. A request of 0.13 gives 0.2 on the former
    // and 0.15 on the latter.
    const bool older = int(FSystemType) <= int(TAESystemType::stZelk5);
    const double step = older ? 0.1 : 0.05;
    const double lo = older ? 0.2 : 0.1;
    // Brought into a range whose ends give the ends of the clock before it is
    // rounded; a value that is no number is refused and the clock stays.
    if (!std::isnan(AValue))
        FPaxClock = float(std::clamp(RoundEvenF(std::clamp(double(AValue), -1.0, 20.0) / step) * step, lo, 10.0));
    // The interval has to be a multiple of the clock, so it is rounded again for the new one.
    SetPaxInterval(FPaxInterval);
}

void TParAdmin::SetPaxInterval(float AValue)
{
    if (std::isnan(AValue))
        return;  // refused: the interval stays as it was
    const double clock = FPaxClock;
    // The interval cannot be shorter than one clock step, nor below 1.
    const double lo = std::max(1.0, clock), hi = 600000.0;
    const double v = std::clamp(double(AValue), -1.0, 2 * hi);  // beyond these the result is an end
    // Rounded to a multiple of the clock and then limited: with clock 10 a value of 1004 gives
    // 1000 and 1006 gives 1010. A clock of 0 skips the rounding, which would divide by it.
    FPaxInterval = float(std::clamp(clock > 0 ? RoundEvenF(v / clock) * clock : v, lo, hi));
}

void TParAdmin::SetAppContMode(bool v)
{
    if (v)
        FAppSpecFunc.Include(TAppSpecFunction::sfCont);
    else
        FAppSpecFunc.Exclude(TAppSpecFunction::sfCont);
}

void TParAdmin::SetAppPulseLowFreq(bool v)
{
    if (v)
        FAppSpecFunc.Include(TAppSpecFunction::sfPulseLowFreq);
    else
        FAppSpecFunc.Exclude(TAppSpecFunction::sfPulseLowFreq);
}

// Binary block (header 512 bytes, little-endian, unset bytes zero):
//   0 "ParAdmin", 16 version 257, 18 header size 512, 20 total size,
//   24 AE record size, 26 parametric record size, 28 AE count, 30 parametric
//   count, 40 start time (14 bytes; 50 := 0, 51 := no-absolute-time flag),
//   52 first AE set, 56 first TR set, 72 base clock mantissa (u16), 74 its
//   exponent (s16), 128 TR enabled, 132 samples per set, 136 TR clock factor,
//   192 trigger level, 196 hysteresis, 200 record high, 204 record low,
//   208 squared energy, 209 extended PCTA, 210 application functions,
//   212 parametric interval, 216 parametric clock, 220 record reference
//   channel (low byte), 256 calibration amplitude, 260 pulse pause,
//   264 pulses per burst (u16), 266 bursts per channel (u16), 268 pulse width.
// Then the AE records, the parametric records, the comment block and the AE
// and TR filter blocks.
bool TParAdmin::Save(TFile& AFile)
{
    uint8_t h[HeaderSize] = {};
    StrCopyAnsi(h, BlockIdentSize, "ParAdmin");
    PutU16(h, BlockVersionOffset, BlockVersion);
    PutU16(h, BlockHeaderSizeOffset, uint16_t(HeaderSize));
    PutU16(h, 24, uint16_t(TAEChannel::RecordSize));
    PutU16(h, 26, uint16_t(TPaxChannel::RecordSize));
    PutU16(h, 28, uint16_t(FAEChannels.Count()));
    PutU16(h, 30, uint16_t(FPaxChannels.Count()));
    // The 14 bytes reach up to offset 53 and so overlap the two flag bytes and the start of the
    // first AE set. They must be copied before those are written.
    std::copy(FTimeOfStart.begin(), FTimeOfStart.end(), h + 40);
    h[50] = 0;
    h[51] = FNoAbsoluteTime;
    PutI32(h, 52, FFirstAESet);
    PutI32(h, 56, FFirstTRSet);
    uint16_t mantissa = 0;
    int16_t exponent = 0;
    // On failure both fields stay zero from the initialization of the header.
    if (EncodeBaseClock(FBaseClock.Period, mantissa, exponent)) {
        PutU16(h, 72, mantissa);
        PutU16(h, 74, uint16_t(exponent));
    }
    h[128] = FTREnabled;
    PutI32(h, 132, FTRSamplesPerSet);
    // The TR clock is stored only as a factor, so a ratio such as 2.3 comes back as 2. Without a
    // base clock the factor is 1.
    PutI32(h, 136, EncodeTRClockFactor(FBaseClock.Period > 0 ? FTRClock.Period / FBaseClock.Period : 1));
    PutF32(h, 192, FTriggerLevel);
    PutF32(h, 196, FTriggerHysteresis);
    PutF32(h, 200, FRecordHighLevel);
    PutF32(h, 204, FRecordLowLevel);
    h[208] = FSquaredEnergy;
    h[209] = FExtendedPCTA;
    h[210] = FAppSpecFunc.ToBits();
    PutF32(h, 212, FPaxInterval);
    PutF32(h, 216, FPaxClock);
    h[220] = uint8_t(FRecordPaxRef & 0xFF);
    PutF32(h, 256, FCalAmplitude);
    PutF32(h, 260, FCalPulsePause);
    PutU16(h, 264, uint16_t(FCalPulsesPerBurst));
    PutU16(h, 266, uint16_t(FCalBurstsPerChannel));
    PutF32(h, 268, FCalASTWidth);

    bool ok = AFile.WriteMarkHeader(h, HeaderSize);
    for (const TAEChannel* c : FAEChannels)
        ok = ok && c->Save(AFile);
    for (const TPaxChannel* p : FPaxChannels)
        ok = ok && p->Save(AFile);
    ok = ok && FComment.Save(AFile);
    ok = ok && FAEFilter.Save(AFile);
    ok = ok && FTRFilter.Save(AFile);
    FModified = false;
    // Called after the nested blocks have been written, and even after a failed write, since it
    // stands before "&& ok".
    return AFile.UpdateHeader(h + BlockTotalSizeOffset) && ok;
}

// The channels are dropped before anything is read. A wrong header leaves the other settings
// alone, while an error further on keeps the header values already taken; in both cases the
// channel lists end up empty and CheckSettings still runs.
bool TParAdmin::Load(TFile& AFile)
{
    ClearChannelList();
    bool ok = false;
    uint8_t h[HeaderSize];
    if (AFile.Read(h, HeaderSize) && CompareIdentField(h, BlockIdentSize, "ParAdmin") == 0 &&
        GetU16(h, BlockVersionOffset) == BlockVersion && GetU16(h, BlockHeaderSizeOffset) == HeaderSize &&
        GetU16(h, 24) == TAEChannel::RecordSize && GetU16(h, 26) == TPaxChannel::RecordSize) {
        FModified = false;
        // Takes the same 14 bytes as Save, so the last four repeat flags and set number; the next
        // Save overwrites them again.
        std::copy(h + 40, h + 54, FTimeOfStart.begin());
        FFirstAESet = GetI32(h, 52);
        FFirstTRSet = GetI32(h, 56);
        FNoAbsoluteTime = h[51] != 0;
        // Must precede SetTRClockRelative, which multiplies the stored factor by this period.
        FBaseClock.Period = DecodeBaseClock(GetU16(h, 72), GetI16(h, 74));
        FTREnabled = h[128] != 0;
        FTRSamplesPerSet = GetI32(h, 132);
        SetTRClockRelative(DecodeTRClockFactor(GetI32(h, 136)));
        FTriggerLevel = GetF32(h, 192);
        FTriggerHysteresis = GetF32(h, 196);
        FRecordHighLevel = GetF32(h, 200);
        FRecordLowLevel = GetF32(h, 204);
        FSquaredEnergy = h[208] != 0;
        FExtendedPCTA = h[209] != 0;
        // Only the three lowest bits are taken over.
        FAppSpecFunc = TAppSpecFunctions::FromBits(uint8_t(h[210] & 0x07));
        FPaxInterval = GetF32(h, 212);
        FPaxClock = GetF32(h, 216);
        // The byte holds 0..255; 255 is the low byte of -1, "no channel".
        FRecordPaxRef = h[220] == 255 ? -1 : h[220];
        FCalAmplitude = GetF32(h, 256);
        FCalPulsePause = GetF32(h, 260);
        FCalPulsesPerBurst = GetU16(h, 264);
        FCalBurstsPerChannel = GetU16(h, 266);
        SetCalASTWidth(GetF32(h, 268));
        ok = true;
        const int aeCount = GetU16(h, 28);
        const int paxCount = GetU16(h, 30);
        // Each channel joins its list before its record is read, so a channel whose Load fails is
        // removed by ClearChannelList like the others.
        for (int i = 0; ok && i < aeCount; ++i)
            ok = NewAEChannel(0)->Load(AFile);
        for (int i = 0; ok && i < paxCount; ++i) {
            auto* p = new TPaxChannel();
            FPaxChannels.Add(p);
            ok = p->Load(AFile);
        }
        ok = ok && FComment.Load(AFile);
        ok = ok && FAEFilter.Load(AFile);
        ok = ok && FTRFilter.Load(AFile);
    }
    if (!ok)
        ClearChannelList();
    CheckSettings();
    return ok;
}

// Does by hand what the field description does not cover: emptying the setup before a read,
// tidying up after it, the software entry before a write and the comment block after it.
void TParAdmin::XMLPersistNotify(TXMLSerializer*, const std::function<QDomElement()>& AGetNode, bool&,
                                 TXMLNotifyKind AKind)
{
    switch (AKind) {
    case xnBeforeRead:
        Clear();
        break;
    case xnAfterRead: {
        const QDomElement node = AGetNode();
        const QDomElement comment = node.isNull() ? QDomElement() : node.firstChildElement(QStringLiteral("Comment"));
        if (!comment.isNull())
            FComment.XMLLoad(comment);
        // The saved-field list ignores letter case and duplicates.
        const QStringList fields = FSavedFields;
        FSavedFields.clear();
        for (const QString& f : fields)
            if (!f.trimmed().isEmpty())
                AddSavedField(f.trimmed());
        // A channel listed by name in the saved fields is switched on. The reverse does not
        // happen: an enabled channel missing from the list stays enabled.
        for (TPaxChannel* p : FPaxChannels)
            if (!p->Enabled() && IsFieldEnabled(p->Name()))
                p->SetEnabled(true);
        CheckSettings();
        break;
    }
    case xnBeforeWrite: {
        const QString entry = QStringLiteral("Software=") + SoftwareText();
        bool found = false;
        // The part before the first "=" is the key. An existing software entry is replaced in
        // place, so repeated saving does not pile up entries.
        for (QString& s : FCustomInfo)
            if (s.section(QLatin1Char('='), 0, 0).compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0) {
                s = entry;
                found = true;
            }
        if (!found)
            FCustomInfo << entry;
        break;
    }
    case xnAfterWrite: {
        QDomElement node = AGetNode();
        if (!node.isNull()) {
            // Must keep the element name that xnAfterRead looks for.
            QDomElement comment = node.ownerDocument().createElement(QStringLiteral("Comment"));
            node.appendChild(comment);
            FComment.XMLSave(comment);
        }
        break;
    }
    }
}

// XML and the binary block do not hold the same settings. Saved fields, device list, custom info
// and the TR variable, artificial and compression flags appear only here, so Load leaves them as
// they were; start time, extended PCTA and bursts per channel appear only in the block.
void TParAdmin::DescribeType(TTypeBuilder<TParAdmin>& b)
{
    using P = TParAdmin;
    using O = TXMLPersistOption;
    b.Name("TParAdmin").Parent<TBasicParAdmin>().Implements<IXMLPersistNotify>().Annotate(
        TXMLPersistAttribute("AcquisitionSetup"));
    b.Field<&P::FAEFilter>("FAEFilter", TXMLPersistAttribute("AEFixedFilter"));
    b.Field<&P::FTRFilter>("FTRFilter", TXMLPersistAttribute("TRFixedFilter"));
    b.Field<&P::FFirstAESet>("FFirstAESet", TXMLPersistAttribute("@FirstAESet"));
    b.Field<&P::FFirstTRSet>("FFirstTRSet", TXMLPersistAttribute("@FirstTRSet"));
    b.Field<&P::FPaxInterval>("FPaxInterval", TXMLPersistAttribute("PAX/@Interval", 0));
    b.Field<&P::FPaxClock>("FPaxClock", TXMLPersistAttribute("PAX/@Clock", 2));
    b.Field<&P::FTriggerLevel>("FTriggerLevel", TXMLPersistAttribute("PAX/PCTA/@Level", 3));
    b.Field<&P::FTriggerHysteresis>("FTriggerHysteresis", TXMLPersistAttribute("PAX/PCTA/@Hysteresis", 3));
    b.Field<&P::FRecordHighLevel>("FRecordHighLevel", TXMLPersistAttribute("PAX/RecordControl/@HighLevel", 2));
    b.Field<&P::FRecordLowLevel>("FRecordLowLevel", TXMLPersistAttribute("PAX/RecordControl/@LowLevel", 2));
    b.Field<&P::FRecordPaxRef>("FRecordPaxRef", TXMLPersistAttribute("PAX/RecordControl/@Channel"));
    b.Field<&P::FCalAmplitude>("FCalAmplitude", TXMLPersistAttribute("Pulse/@Amplitude", 0));
    b.Field<&P::FCalPulsePause>("FCalPulsePause", TXMLPersistAttribute("Pulse/@Pause", 0));
    b.Field<&P::FCalPulsesPerBurst>("FCalPulsesPerBurst", TXMLPersistAttribute("Pulse/@PulsesPerBurst"));
    b.Field<&P::FCalASTWidth>("FCalASTWidth", TXMLPersistAttribute("Pulse/@ASTWidth", 2));
    b.Field<&P::FTREnabled>("FTREnabled", TXMLPersistAttribute("TR/@Enabled"));
    b.Field<&P::FTRVariable>("FTRVariable", TXMLPersistAttribute("TR/@Variable"));
    b.Field<&P::FTRArtificial>("FTRArtificial", TXMLPersistAttribute("TR/@ArtificialHits"));
    b.Field<&P::FTRCompression>("FTRCompression", TXMLPersistAttribute("TR/@Compression"));
    b.Field<&P::FTRSamplesPerSet>("FTRSamplesPerSet", TXMLPersistAttribute("TR/@SamplesPerSet"));
    // What is read here is raw text from the document; xnAfterRead trims the entries and drops
    // empty and repeated ones.
    b.Field<&P::FSavedFields>("FSavedFields", TXMLPersistAttribute("Data/@SavedFields", xfStringsComma, 1,
                                                                    {O::xoDontStore, O::xoRestoreExistingOnly}));
    b.Field<&P::FDeviceList>("FDeviceList", TXMLPersistAttribute("DeviceList", xfStrings, 15, {}));
    b.Field<&P::FCustomInfo>("FCustomInfo", TXMLPersistAttribute("CustomInfo", xfStringsNamedItems, 15, {}));
    b.Property<&P::AppContMode, &P::SetAppContMode>("AppContMode", TXMLPersistAttribute("Application/@ContinuousMode"));
    b.Property<&P::AppPulseLowFreq, &P::SetAppPulseLowFreq>("AppPulseLowFreq",
                                                             TXMLPersistAttribute("Pulse/@LowFrequency"));
    b.Property<&P::GetTRClock, &P::SetTRClockPeriod>("_TRClock", TXMLPersistAttribute("TR/@Clock", xfFloatExp, 15, {}));
}
