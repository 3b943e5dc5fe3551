/*
 * Holds the settings and the detected hardware state of two kinds of channel, TAEChannel and
 * TPaxChannel, with a list type for each, and moves them to and from fixed-size binary records and
 * XML attributes. In a TAEChannel many fields depend on others: the hardware code and the input
 * device ID decide the extra ADC bit, the supply voltage and the allowed pulsing modes. The bulk
 * paths (copying and record loading) therefore write the fields directly and finish with
 * ValidateSettings, which derives the dependent ones again through SetHWChannelCode and
 * ApplyInputDevice. The lists find channels by hardware address or by logical number, drop those
 * no longer wanted, and the TAEChannel list also gives out logical numbers without duplicates.
 */
#include "tralux/core/aechannel.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/fileclas.h"
#include "base/lebytes.h"
#include "base/mathutil.h"
#include "base/unicodes.h"

using namespace le;
#include "tralux/core/paradmin.h"

// The names carry no numbers, so only their position ties them to the enum values: a new value
// needs its name at the same place in this list. The same holds for the enum descriptions that
// follow.
void DescribeType(TTypeBuilder<TTRTrigger>& b)
{
    b.Name("TTRTrigger").EnumNames({"tmNormal", "tmMaster", "tmSlave", "tmPool", "tmExtTrig"});
}

void DescribeType(TTypeBuilder<TAESystemType>& b)
{
    b.Name("TAESystemType").EnumNames({"stUnknown", "stQob3", "stZelk4", "stZelk5", "stZelk6", "stZelk7"});
}

// LoadFromBuffer takes fs_ADC_raw as the highest byte it accepts, so a value added behind it would
// be read back as fs_IIR5 until that bound moves too.
void DescribeType(TTypeBuilder<TDktDataSelect>& b)
{
    b.Name("TDktDataSelect").EnumNames({"fs_IIR5", "fs_IIR4", "fs_FIR", "fs_ADC", "fs_ADC_raw"});
}

// The position is also arithmetic: InternalADC2uVFactor and MaxChanInputV use the value as a shift
// count, so 0, 1 and 2 stand for a division by 1, 2 and 4.
void DescribeType(TTypeBuilder<TDekt2_FBGain>& b)
{
    b.Name("TDekt2_FBGain").EnumNames({"fgX1", "fgX2", "fgX4"});
}

void DescribeType(TTypeBuilder<TPaxChannelMode>& b)
{
    b.Name("TPaxChannelMode").EnumNames({"pcmNA", "pcmVoltage", "pcmCurrent"});
}

// --- TIIRDigFilterSetup ----------------------------------------------------------

void TIIRDigFilterSetup::Init(float AHP, float ALP, int32_t AOrder)
{
    HP = AHP;
    LP = ALP;
    Order = AOrder;
}

// Five significant digits are kept, so a value with more digits does not survive a round trip
// through FromText. HP 25, LP 850 and order 4 give "25 850 4".
QString TIIRDigFilterSetup::ToText() const
{
    return QString::asprintf("%.5g %.5g %d", double(HP), double(LP), Order);
}

// Takes up to three items in the order HP, LP, Order. An item that is missing or cannot be read
// leaves its field as it was, so a partial text changes only part of the setup.
void TIIRDigFilterSetup::FromText(const QString& AText)
{
    // The minus sign is a separator, so "25-850:4" reads as 25, 850 and 4, and a negative number
    // loses its sign. Runs of separators count as one.
    static const QRegularExpression sep(QStringLiteral("[ \\-:;]+"));
    const QStringList items = AText.split(sep, Qt::SkipEmptyParts);
    bool ok = false;
    if (items.size() > 0) {
        // The C locale keeps the decimal point independent of the user's language settings.
        const float v = QLocale::c().toFloat(items[0], &ok);
        if (ok)
            HP = v;
    }
    if (items.size() > 1) {
        const float v = QLocale::c().toFloat(items[1], &ok);
        if (ok)
            LP = v;
    }
    if (items.size() > 2) {
        const int v = items[2].toInt(&ok);
        if (ok)
            Order = v;
    }
}

void TIIRDigFilterSetup::DescribeType(TTypeBuilder<TIIRDigFilterSetup>& b)
{
    using R = TIIRDigFilterSetup;
    b.Name("TIIRDigFilterSetup");
    b.Field<&R::HP>("HP", TXMLPersistAttribute("@HP"));
    b.Field<&R::LP>("LP", TXMLPersistAttribute("@LP"));
    b.Field<&R::Order>("Order", TXMLPersistAttribute("@O"));
}

// --- TAEChannel: construction and conversions ---------------------------------------

TAEChannel::TAEChannel()
{
    // The hardware code comes first because SetInputDeviceID ends in ApplyInputDevice, which reads
    // it. Setting the device ID to its own initial value is not idle: it brings the gain, supply
    // voltage and pulsing modes in line with that device.
    SetHWChannelCode(THWChannelCode::hwccDektP);
    SetInputDeviceID(FDktInpDevID);
}

TAEChannel::~TAEChannel() = default;

// Microvolts per ADC step at the ADC input, without the preamplifier. On hwccDekt2 the step is
// halved once per feedback gain stage and once more for the extra bit: fgX4 (shift 2) with the
// extra bit (1) gives ADCStepuV / 8. Other hardware ignores both and uses the explicit factor
// unless that is 0.
float TAEChannel::InternalADC2uVFactor(bool AUseExtraBit) const
{
    if (FHWChannelCode == THWChannelCode::hwccDekt2) {
        const int shift = (AUseExtraBit ? FADCExtraBit : 0) + int(FDekt2FBGain);
        return float(ADCStepuV / double(1 << shift));
    }
    if (FExplicitADC2uV != 0)
        return FExplicitADC2uV;
    return float(ADCStepuV);
}

// Refers the step back to the preamplifier input by dividing by the preamplifier's gain factor.
float TAEChannel::ADC2uVFactor(bool AUseExtraBit) const
{
    return InternalADC2uVFactor(AUseExtraBit) / DecibelToFactor(FPreampGaindB);
}

// Factor from summed ADC values to energy: the step size is scaled (squared and times 100 when ATE
// is set, otherwise times 1000) and multiplied by a sample period in seconds. With 1 uV per step
// and a period of 1e-7 the results are 1e-5 and 1e-4. The extra bit is left out here, unlike in
// the threshold conversions.
double TAEChannel::ADC2euFactor(bool ATE) const
{
    const double f = ADC2uVFactor(false);
    const double e = ATE ? f * f * 100.0 : f * 1000.0;
    const TAESystemType st = FParAdmin ? FParAdmin->SystemType() : TAESystemType::stUnknown;
    // These boards and systems use a fixed period of 1e-7; the others take it from the base clock
    // of FParAdmin, or the same 1e-7 when there is no FParAdmin.
    if (FHWChannelCode == THWChannelCode::hwccDekt2 || FHWChannelCode == THWChannelCode::hwccDekt4 ||
        st == TAESystemType::stZelk5 || st == TAESystemType::stZelk6 || st == TAESystemType::stZelk7)
        return e * 1e-7;
    return e * (FParAdmin ? FParAdmin->BaseClock().Period : 1e-7);
}

double TAEChannel::ADC2euFactor() const
{
    return ADC2euFactor(FParAdmin && FParAdmin->SquaredEnergy());
}

// The inverse of ADCtodB, rounded to whole steps and limited to MaxAbsADCVal. Levels above 200 dB
// are treated as 200 dB.
int32_t TAEChannel::dBtoADC(float AdB) const
{
    const double steps = double(DecibelToFactor(std::min(AdB, 200.0f))) / double(ADC2uVFactor(true));
    // Written as a negated "less than" so that a step count that is not a number also ends at the
    // maximum instead of reaching the integer rounding.
    if (!(steps < double(MaxAbsADCVal())))
        return MaxAbsADCVal();
    return RoundEven32(steps);
}

float TAEChannel::ADCtodB(int32_t ASteps) const
{
    return FactorToDecibel(ADC2uVFactor(true) * float(ASteps));
}

// Goes to whole ADC steps and back, which gives the level that the hardware can really represent
// nearest to the wanted one.
float TAEChannel::CalcExactdBAE(float AdB) const
{
    return ADCtodB(std::clamp(dBtoADC(AdB), 0, MaxAbsADCVal()));
}

// Limits the value only upwards; the threshold itself is kept in dB, so it depends on the gain at
// the time of the call.
void TAEChannel::SetThrADCValue(int32_t AValue)
{
    FThreshold = ADCtodB(std::min(AValue, MaxAbsADCVal()));
}

// Solves volts = DAC * factor + offset for the DAC value: with offset 1 and factor 0.5, 5 V gives
// 8. A factor of zero, below zero or close to zero means there is no usable calibration, and the
// result is 0 rather than a huge quotient.
int32_t TAEChannel::VtoDAC(float APowerV) const
{
    if (FDekt2PreampFactor <= 1e-5f)
        return 0;
    return RoundEven32(double((APowerV - FDekt2PreampOffset) / FDekt2PreampFactor));
}

// The full range of 10 V shrinks with the feedback gain: fgX4 leaves 10 / 4 = 2.5 V.
float TAEChannel::MaxChanInputV() const
{
    return 10.0f / float(1 << int(FDekt2FBGain));
}

// Lowest supply voltage that can be set. Only hwccDekt2 with an AB revision from 1 to 770 needs 8
// V; revision 0 counts as not among them and gets 4 V.
float TAEChannel::DktPowerLoV() const
{
    return (FHWChannelCode == THWChannelCode::hwccDekt2 && FABRevision >= 1 && FABRevision <= 770) ? 8.0f : 4.0f;
}

// --- TAEChannel: setters ----------------------------------------------------------------

void TAEChannel::SetHWChannelCode(THWChannelCode AValue)
{
    FHWChannelCode = AValue;
    if (AValue == THWChannelCode::hwccDekt2 || AValue == THWChannelCode::hwccDekt4)
        FHasSquarer = true;
    FADCExtraBit = AValue == THWChannelCode::hwccDekt2 ? 1 : 0;
}

// A channel without AE cannot offer TR, so switching off takes TR along; switching on leaves TR
// for the caller to set. SetAEEnabled keeps the same rule for the enabled flags.
void TAEChannel::SetAEAvailable(bool AValue)
{
    FAEAvailable = AValue;
    if (!AValue)
        FTRAvailable = false;
}

void TAEChannel::SetAEEnabled(bool AValue)
{
    FAEEnabled = AValue;
    if (!AValue)
        FTREnabled = false;
}

// The index counts from 1, the array from 0. Any other index reads as an empty text and is ignored
// by the setter.
QString TAEChannel::FilterDescription(int32_t AIndex) const
{
    return AIndex == 1 || AIndex == 2 ? FFilterDescription[size_t(AIndex - 1)] : QString();
}

void TAEChannel::SetFilterDescription(int32_t AIndex, const QString& AValue)
{
    if (AIndex == 1 || AIndex == 2)
        FFilterDescription[size_t(AIndex - 1)] = AValue;
}

// Counts from 0 to 3, unlike the filter descriptions. Outside that range the getter gives 0 and
// the setter does nothing.
float TAEChannel::Dekt2NotchFrequencies(int32_t AIndex) const
{
    return AIndex >= 0 && AIndex < 4 ? FDekt2NotchStageFreq[size_t(AIndex)] : 0.0f;
}

void TAEChannel::SetDekt2NotchFrequencies(int32_t AIndex, float AValue)
{
    if (AIndex >= 0 && AIndex < 4)
        FDekt2NotchStageFreq[size_t(AIndex)] = AValue;
}

// The input mode decides how much of the request is kept: Mode1 forces 28 V, Mode2 forces 0 V,
// Mode3 and Mode4 limit it to the range from DktPowerLoV to 28 V, and dktim_NA takes it unchanged.
// A request of 2 V in Mode3 on a board with the 8 V limit gives 8 V. Hardware code and AB revision
// must be set before, because the lower limit depends on them.
void TAEChannel::SetDktPreampPowerV(float AVolt)
{
    switch (FDktInputMode) {
    case TDktInputMode::dktim_Mode1_DC28V50Ohm:
        FDktPreampPowerV = 28;
        break;
    case TDktInputMode::dktim_Mode2_AC0V100kOhm:
        FDktPreampPowerV = 0;
        break;
    case TDktInputMode::dktim_Mode3_DCxV200Ohm:
    case TDktInputMode::dktim_Mode4_DCxV50Ohm:
        FDktPreampPowerV = std::clamp(AVolt, DktPowerLoV(), 28.0f);
        break;
    case TDktInputMode::dktim_NA:
        FDktPreampPowerV = AVolt;
        break;
    }
    // FDC28V means that any supply voltage is present, not that it is exactly 28 V.
    FDC28V = FDktPreampPowerV > 0;
}

void TAEChannel::SetDktInputMode(TDktInputMode AMode, float APowerV)
{
    FDktInputMode = AMode;
    SetDktPreampPowerV(APowerV);
}

// Replaces the preamplifier gain with that of the device and makes the Qepa data unchecked again.
// A caller that wants to keep another gain or the checked mark must write them after this call.
void TAEChannel::SetInputDeviceID(uint8_t AID)
{
    FDktInpDevID = AID;
    FPreampGaindB = GetInputDevice()->PreampGaindB();
    AdjustThreshold();
    FQepaChecked = false;
    ApplyInputDevice();
}

void TAEChannel::ClearQepaInfo()
{
    FQepaType.clear();
    FDeviceID.clear();
    FGainList.clear();
}

// Derives the fields that follow from the input device: programmable gain, input mode, supply
// voltage and allowed pulsing modes. It can be run repeatedly, because the present voltage is
// passed through the mode's limits again.
void TAEChannel::ApplyInputDevice()
{
    const TDktInputDeviceRec* dev = GetInputDevice();
    FProgGainKrev3 = dev->ProgGainKrev3();
    // Must run before the Qepa test below, since it refreshes FDC28V.
    SetDktInputMode(dev->InpMode(), FDktPreampPowerV);
    // Once the Qepa data is checked, the detected pulsing modes and texts are kept as they are.
    // Until then the modes come from the device, and Qepa data stays only with a supply voltage
    // and without the Krev3 gain; in that case pmCCT is allowed as well.
    if (!FQepaChecked) {
        if (FHWChannelCode == THWChannelCode::hwccDekt2 || FHWChannelCode == THWChannelCode::hwccDekt4)
            FPulsingModes = dev->PulsingModes();
        if (HasQepa()) {
            if (FProgGainKrev3 || !FDC28V)
                ClearQepaInfo();
            else
                FPulsingModes.Include(TPulsingMode::pmCCT);
        }
    }
    // A mode that is no longer allowed falls back to the device's own mode; pmNone is left alone.
    if (FPulsingMode != TPulsingMode::pmNone && !FPulsingModes.Contains(FPulsingMode))
        FPulsingMode = dev->PulsingMode();
}

// --- TAEChannel: texts --------------------------------------------------------------------

QString TAEChannel::DktInpDevText() const
{
    return HasQepa() ? FQepaType : GetInputDevice()->Name();
}

QString TAEChannel::GainListStr() const
{
    QStringList parts;
    for (int32_t g : FGainList)
        parts << QString::number(g);
    return parts.join(QLatin1Char(','));
}

// On hwccDekt2 the high byte is the major and the low byte the minor number with two digits:
// 0x0105 gives "1.05". Other hardware shows the plain number.
QString TAEChannel::RevText() const
{
    if (FHWChannelCode == THWChannelCode::hwccDekt2)
        return QString::asprintf("%d.%2.2d", FRevision >> 8, FRevision & 0xFF);
    return QString::number(FRevision);
}

QString TAEChannel::HWChannelText() const
{
    return HWChannelAddrText(FHWChannel, FHWChannelCode == THWChannelCode::hwccDekt2 ||
                                             FHWChannelCode == THWChannelCode::hwccDekt4);
}

QString TAEChannel::ChannelTextFull() const
{
    return QStringLiteral("%1 (HW: %2)").arg(FChannel).arg(HWChannelText());
}

// --- TAEChannel: copies and updates ---------------------------------------------------------

void TAEChannel::Assign(const TAEChannel& ASource)
{
    FChannel = ASource.FChannel;
    FHWChannel = ASource.FHWChannel;
    FHWChannelCode = ASource.FHWChannelCode;
    FADCExtraBit = ASource.FADCExtraBit;
    FRevision = ASource.FRevision;
    FABRevision = ASource.FABRevision;
    FHasSquarer = ASource.FHasSquarer;
    FAEAvailable = ASource.FAEAvailable;
    FTRAvailable = ASource.FTRAvailable;
    FPulsingModes = ASource.FPulsingModes;
    FQepaType = ASource.FQepaType;
    FDeviceID = ASource.FDeviceID;
    FGainList = ASource.FGainList;
    FQepaChecked = ASource.FQepaChecked;
    CopySettingsFrom(ASource);
}

// Copies what the user can set and leaves the channel number, address, availability and detected
// data alone. A new setting must be added to this list by hand, or copies lose it.
void TAEChannel::CopySettingsFrom(const TAEChannel& s)
{
    FAEEnabled = s.FAEEnabled;
    FTREnabled = s.FTREnabled;
    FPulsingMode = s.FPulsingMode;
    FDC28V = s.FDC28V;
    FProgGainKrev3 = s.FProgGainKrev3;
    FDurDisTime = s.FDurDisTime;
    FPeakDetWindow = s.FPeakDetWindow;
    FRearmTime = s.FRearmTime;
    FStatusInterval = s.FStatusInterval;
    FMaxDuration = s.FMaxDuration;
    FThreshold = s.FThreshold;
    FPreampGaindB = s.FPreampGaindB;
    FThrToNoiseRatio = s.FThrToNoiseRatio;
    FDekt1FilterNo = s.FDekt1FilterNo;
    FTRTrigger = s.FTRTrigger;
    FTRPool = s.FTRPool;
    FTRPreTrigger = s.FTRPreTrigger;
    FTRPostDuration = s.FTRPostDuration;
    FIsPulsing = s.FIsPulsing;
    FPreAmpDescription = s.FPreAmpDescription;
    FSensorDescription = s.FSensorDescription;
    FFilterDescription = s.FFilterDescription;
    FDktPreampPowerV = s.FDktPreampPowerV;
    FDktAEDataSelect = s.FDktAEDataSelect;
    FDktTRDataSelect = s.FDktTRDataSelect;
    FDekt2FBGain = s.FDekt2FBGain;
    FDekt2DigFltID = s.FDekt2DigFltID;
    FDekt2TRLSB = s.FDekt2TRLSB;
    FDekt2TRMemSizeMB = s.FDekt2TRMemSizeMB;
    FDekt2FBHPIdx = s.FDekt2FBHPIdx;
    FDekt2PreampFactor = s.FDekt2PreampFactor;
    FDekt2PreampOffset = s.FDekt2PreampOffset;
    FDktInpDevID = s.FDktInpDevID;
    FDktInputMode = s.FDktInputMode;
    FInpRange = s.FInpRange;
    FDekt2NotchStageCnt = s.FDekt2NotchStageCnt;
    FDekt2NotchStageFreq = s.FDekt2NotchStageFreq;
    FDigFilter = s.FDigFilter;
    // The target may have other hardware than the source, so the copied values are fitted to the
    // target's own code and pulsing modes.
    ValidateSettings();
}

// Takes over the input side of another channel; a null channel changes nothing. The order matters:
// the voltage is written first because SetInputDeviceID passes it through the mode's limits, while
// gain, type and gain list follow because that call replaces the gain and may clear the Qepa data.
void TAEChannel::AssignInputOptions(const TAEChannel* AChannel)
{
    if (!AChannel)
        return;
    // Taken before the type is overwritten: a serial that belonged to the former Qepa device must
    // not stay, whereas one entered for another device is kept unless the source brings a type of
    // its own.
    const bool hadType = HasQepa();
    FDktPreampPowerV = AChannel->FDktPreampPowerV;
    SetInputDeviceID(AChannel->FDktInpDevID);
    FPreampGaindB = AChannel->FPreampGaindB;
    FQepaType = AChannel->FQepaType;
    FGainList = AChannel->FGainList;
    if (hadType)
        FDeviceID.clear();
    if (!FQepaType.isEmpty())
        FDeviceID = AChannel->FDeviceID;
}

// Brings a configured channel in line with what was found at the hardware. With null the channel
// becomes unavailable but keeps its settings, so they are still there when it is found again.
void TAEChannel::UpdateFromDetected(const TAEChannel* ADetected)
{
    if (!ADetected) {
        SetAEAvailable(false);
        return;
    }
    FHWChannel = ADetected->FHWChannel;
    SetHWChannelCode(ADetected->FHWChannelCode);
    SetAEAvailable(ADetected->FAEAvailable);
    // Written after the two setters above, since SetAEAvailable may clear the TR flag and
    // SetHWChannelCode may set the squarer flag; the detected values have the last word.
    FTRAvailable = ADetected->FTRAvailable;
    FHasSquarer = ADetected->FHasSquarer;
    FRevision = ADetected->FRevision;
    FABRevision = ADetected->FABRevision;
    if (ADetected->HasQepa()) {
        AssignInputOptions(ADetected);
        // AssignInputOptions went through SetInputDeviceID, which reset the checked mark and may
        // have changed the modes, so both are taken from the detected channel afterwards.
        FPulsingModes = ADetected->FPulsingModes;
        FQepaChecked = ADetected->FQepaChecked;
        if (FPulsingMode != TPulsingMode::pmNone && !FPulsingModes.Contains(FPulsingMode))
            FPulsingMode = TPulsingMode::pmNone;
    } else if (HasQepa()) {
        ClearQepaInfo();
        SetInputDeviceID(25);
    }
}

// Repairs values that would be invalid and derives the dependent fields again; it ends the bulk
// copies and record loading, which bypass the setters.
void TAEChannel::ValidateSettings()
{
    // Looks idle, but it renews FADCExtraBit and the squarer flag after the code was written
    // directly.
    SetHWChannelCode(FHWChannelCode);
    if (int(FTRTrigger) > int(TTRTrigger::tmExtTrig))
        FTRTrigger = TTRTrigger::tmNormal;
    if (FTRPool == 0)
        FTRPool = 1;
    // Without a serial, one is put together from the two descriptions: "P1 " and "S2" give "P1
    // S2".
    if (FDeviceID.isEmpty()) {
        FDeviceID = FPreAmpDescription.trimmed();
        if (!FSensorDescription.isEmpty())
            FDeviceID += QLatin1Char(' ') + FSensorDescription;
    }
    ApplyInputDevice();
}

// Lists the channels that share this one's address apart from bits 6 and 7. Address 0x45 has the
// base 0x05, so 0x05, 0x45, 0x85 and 0xC5 are looked up in this order. The search ends at the
// first address without a channel, so nothing behind a gap is listed.
std::vector<TAEChannel*> TAEChannel::SubChannels() const
{
    std::vector<TAEChannel*> r;
    if (!FParAdmin)
        return r;
    const THWChannelAddr base = FHWChannel & ~THWChannelAddr(0xC0);
    for (int pos = 0; pos < 4; ++pos) {
        TAEChannel* c = FParAdmin->FindHwAEChannel(base | (pos << 6));
        if (!c)
            break;
        r.push_back(c);
    }
    return r;
}

// Lets a file give the preamplifier gain either directly or as a total gain. Before reading, the
// gain is set to NaN as a mark; if it is still NaN afterwards, the file had no such attribute and
// the gain is the total minus the feedback gain: 40 dB with 6 dB of feedback gain gives 34 dB. If
// the file has no total either, the one computed before reading is used.
void TAEChannel::XMLPersistNotify(TXMLSerializer*, const std::function<QDomElement()>&, bool&, TXMLNotifyKind AKind)
{
    if (AKind == xnBeforeRead || AKind == xnBeforeWrite)
        FOldCalcGaindB = float(FBGainDB() + double(FPreampGaindB));
    if (AKind == xnBeforeRead)
        FPreampGaindB = std::numeric_limits<float>::quiet_NaN();
    if (AKind == xnAfterRead && std::isnan(FPreampGaindB))
        FPreampGaindB = float(RoundEven(double(FOldCalcGaindB) - FBGainDB()));
}

// --- TAEChannel: the binary record ---------------------------------------------------------------

namespace {

void PutText(uint8_t* b, int off, int size, const QString& text)
{
    StringToUtf8Buf(b + off, size, text);
}

QString GetText(const uint8_t* b, int off, int size)
{
    return Utf8BufToString(b + off, size);
}

// Name, version and size must all match, so a record of another layout is refused instead of being
// read at wrong offsets.
bool RecordHeaderOK(const uint8_t* b, const char* ident, uint16_t version, uint16_t size)
{
    return CompareIdentField(b, 8, ident) == 0 && GetU16(b, 8) == version && GetU16(b, 10) == size;
}

} // namespace

// Writes the record at fixed byte offsets that LoadFromBuffer mirrors; b must have room for
// RecordSize bytes. Some settings have no place in it, such as the maximum duration, the TR pool
// and post duration, the digital filter setup and the Qepa type.
void TAEChannel::SaveToBuffer(uint8_t* b) const
{
    // Clears the gaps between the fields too, so the same settings give the same bytes.
    std::fill(b, b + RecordSize, uint8_t(0));
    StrCopyAnsi(b, 8, "AEChan");
    PutU16(b, 8, RecordVersion);
    PutU16(b, 10, uint16_t(RecordSize));
    PutU16(b, 12, FChannel);
    // The record has 16 bits for the address; higher bits are dropped.
    PutU16(b, 14, uint16_t(FHWChannel & 0xFFFF));
    PutU16(b, 16, FRevision);
    b[20] = FAEAvailable;
    b[21] = FAEEnabled;
    b[22] = FTRAvailable;
    b[23] = FTREnabled;
    b[24] = uint8_t(FHWChannelCode);
    b[27] = FHasSquarer;
    PutF32(b, 28, FDurDisTime);
    PutF32(b, 32, FPeakDetWindow);
    PutF32(b, 36, RearmTimeMs());
    PutF32(b, 44, FStatusInterval);
    PutF32(b, 48, FThreshold);
    PutF32(b, 52, FThrToNoiseRatio);
    b[57] = uint8_t(FPulsingMode);
    b[59] = FDC28V;
    b[60] = FProgGainKrev3;
    // The gain without the feedback gain: readers subtract it again, as the
    // acquisition software that shares this record expects.
    PutF32(b, 64, FPreampGaindB);
    PutU16(b, 68, FDekt1FilterNo);
    PutU16(b, 70, uint16_t(FTRTrigger));
    PutI32(b, 72, FTRPreTrigger);
    PutText(b, 76, 32, FSensorDescription);
    PutText(b, 108, 32, FPreAmpDescription);
    PutText(b, 140, 16, FFilterDescription[0]);
    PutText(b, 156, 16, FFilterDescription[1]);
    PutI32(b, 172, FDekt2DigFltID);
    b[176] = FDktInpDevID;
    b[177] = uint8_t(FDekt2FBGain);
    b[178] = uint8_t(FDktTRDataSelect);
    PutF32(b, 179, FDktPreampPowerV);
    // Tells the reader that the notch fields follow. The four frequencies start at 187, 191, 195
    // and 199 and end right before byte 203.
    b[183] = 1;
    b[184] = uint8_t(FDekt2NotchStageCnt);
    for (int i = 0; i < 4; ++i)
        PutF32(b, 187 + 4 * i, FDekt2NotchStageFreq[size_t(i)]);
    b[203] = uint8_t(FDekt2FBHPIdx);
}

// Header and gain are tested before the first field is written, so a refused record leaves the
// channel unchanged. Later oddities do not refuse it: an enum byte out of range becomes a default
// value. Settings that the record does not carry keep their present values.
bool TAEChannel::LoadFromBuffer(const uint8_t* b)
{
    if (!RecordHeaderOK(b, "AEChan", RecordVersion, uint16_t(RecordSize)))
        return false;
    // The stored gain is rounded to whole dB below: a gain that is no number
    // or lies beyond any amplifier refuses the record before a field changes.
    const float storedGain = GetF32(b, 64);
    if (!FiniteWithin(storedGain, -MaxRecordGaindB, MaxRecordGaindB))
        return false;
    FChannel = GetU16(b, 12);
    FHWChannel = GetU16(b, 14);
    FRevision = GetU16(b, 16);
    FAEAvailable = b[20] != 0;
    FAEEnabled = b[21] != 0;
    FTRAvailable = b[22] != 0;
    FTREnabled = b[23] != 0;
    FHWChannelCode = b[24] <= uint8_t(THWChannelCode::hwccDekt4) ? THWChannelCode(b[24]) : THWChannelCode::hwccUnknown;
    FHasSquarer = b[27] != 0;
    FDurDisTime = GetF32(b, 28);
    FPeakDetWindow = GetF32(b, 32);
    SetRearmTimeMs(GetF32(b, 36));
    FStatusInterval = GetF32(b, 44);
    FThreshold = GetF32(b, 48);
    FThrToNoiseRatio = GetF32(b, 52);
    FPulsingMode = b[57] <= uint8_t(TPulsingMode::pmCCT) ? TPulsingMode(b[57]) : TPulsingMode::pmNone;
    FDC28V = b[59] != 0;
    FDekt1FilterNo = GetU16(b, 68);
    const uint16_t trig = GetU16(b, 70);
    FTRTrigger = trig <= uint16_t(TTRTrigger::tmExtTrig) ? TTRTrigger(trig) : TTRTrigger::tmNormal;
    FTRPreTrigger = GetI32(b, 72);
    FSensorDescription = GetText(b, 76, 32);
    FPreAmpDescription = GetText(b, 108, 32);
    FFilterDescription[0] = GetText(b, 140, 16);
    FFilterDescription[1] = GetText(b, 156, 16);
    FDekt2DigFltID = GetI32(b, 172);
    // A stored filter ID of 0 is read as 2.
    if (FDekt2DigFltID == 0)
        FDekt2DigFltID = 2;
    FDktInpDevID = b[176];
    FDekt2FBGain = b[177] <= uint8_t(TDekt2_FBGain::fgX4) ? TDekt2_FBGain(b[177]) : TDekt2_FBGain::fgX1;
    FDktTRDataSelect = b[178] <= uint8_t(TDktDataSelect::fs_ADC_raw) ? TDktDataSelect(b[178]) : TDktDataSelect::fs_IIR5;
    const float power = GetF32(b, 179);
    // A stored voltage of 0 leaves the present voltage, which ValidateSettings then fits to the
    // device's input mode.
    if (power != 0)
        FDktPreampPowerV = power;
    // The stored gain is read as a total gain that includes the feedback
    // gain (see SaveToBuffer).
    FPreampGaindB = float(RoundEven(double(storedGain) - FBGainDB()));
    if (b[183] == 1) {
        FDekt2NotchStageCnt = b[184];
        for (int i = 0; i < 4; ++i)
            FDekt2NotchStageFreq[size_t(i)] = GetF32(b, 187 + 4 * i);
    }
    FDekt2FBHPIdx = b[203];
    // Must come last: the input mode, the Krev3 gain flag and the extra ADC bit are not read above
    // but derived here from the device ID and the hardware code.
    ValidateSettings();
    return true;
}

bool TAEChannel::Save(TFile& AFile) const
{
    uint8_t b[RecordSize];
    SaveToBuffer(b);
    return AFile.Write(b, RecordSize);
}

// A short read ends before LoadFromBuffer is called, so it leaves the channel as it was, just like
// a refused record.
bool TAEChannel::Load(TFile& AFile)
{
    uint8_t b[RecordSize];
    return AFile.Read(b, RecordSize) && LoadFromBuffer(b);
}

void TAEChannel::DescribeType(TTypeBuilder<TAEChannel>& b)
{
    using C = TAEChannel;
    using O = TXMLPersistOption;
    b.Name("TAEChannel").Implements<IXMLPersistNotify>();
    b.Field<&C::FChannel>("FChannel", TXMLPersistAttribute("@Channel"));
    b.Field<&C::FHWChannel>("FHWChannel", TXMLPersistAttribute("@HWChannel", xfHex, 15, {}));
    b.Field<&C::FHWChannelCode>("FHWChannelCode", TXMLPersistAttribute("@HWType"));
    b.Field<&C::FRevision>("FRevision", TXMLPersistAttribute("HW/@Revision", xfVersion, 15, {}));
    b.Field<&C::FAEAvailable>("FAEAvailable", TXMLPersistAttribute("AE/@Available"));
    b.Field<&C::FAEEnabled>("FAEEnabled", TXMLPersistAttribute("AE/@Enabled"));
    b.Field<&C::FTRAvailable>("FTRAvailable", TXMLPersistAttribute("TR/@Available"));
    b.Field<&C::FTREnabled>("FTREnabled", TXMLPersistAttribute("TR/@Enabled"));
    b.Field<&C::FPulsingMode>("FPulsingMode", TXMLPersistAttribute("@PulsingMode"));
    b.Field<&C::FDurDisTime>("FDurDisTime", TXMLPersistAttribute("AE/@DDT", 1));
    b.Field<&C::FPeakDetWindow>("FPeakDetWindow", TXMLPersistAttribute("AE/@PDW", 1));
    b.Field<&C::FStatusInterval>("FStatusInterval", TXMLPersistAttribute("AE/@StatusInterval", 1));
    b.Field<&C::FMaxDuration>("FMaxDuration", TXMLPersistAttribute("AE/@MaxDur", 1));
    b.Field<&C::FThreshold>("FThreshold", TXMLPersistAttribute("AE/@Thr", 1));
    b.Field<&C::FThrToNoiseRatio>("FThrToNoiseRatio", TXMLPersistAttribute("AE/@ThrToNoise", 1));
    b.Field<&C::FTRTrigger>("FTRTrigger", TXMLPersistAttribute("TR/@Trigger"));
    b.Field<&C::FTRPool>("FTRPool", TXMLPersistAttribute("TR/@Pool"));
    b.Field<&C::FTRPreTrigger>("FTRPreTrigger", TXMLPersistAttribute("TR/@PreTrigger"));
    b.Field<&C::FTRPostDuration>("FTRPostDuration", TXMLPersistAttribute("TR/@PostDuration"));
    // Accepted when reading but not written; XMLPersistNotify turns it into the preamplifier gain
    // when that is absent.
    b.Field<&C::FOldCalcGaindB>("FOldCalcGaindB", TXMLPersistAttribute("AE/@CalcGain", xfNormal, 1,
                                                                        {O::xoDontStore, O::xoRestoreExistingOnly}));
    // The NaN mark of XMLPersistNotify depends on xoRestoreExistingOnly: an absent attribute must
    // leave the field untouched, not set it to a default.
    b.Field<&C::FPreampGaindB>("FPreampGaindB",
                               TXMLPersistAttribute("Input/@PreampGain", xfNormal, 1, {O::xoRestoreExistingOnly}));
    // This and the sensor description are read but not written; ValidateSettings can build the
    // device serial from them.
    b.Field<&C::FPreAmpDescription>("FPreAmpDescription",
                                    TXMLPersistAttribute("Input/@PreampDescription", TXMLPersistOptions{O::xoDontStore}));
    b.Field<&C::FSensorDescription>("FSensorDescription",
                                    TXMLPersistAttribute("Input/@SensorDescription", TXMLPersistOptions{O::xoDontStore}));
    b.Field<&C::FDeviceID>("FDeviceID", TXMLPersistAttribute("Input/@DeviceSerial"));
    b.Field<&C::FQepaType>("FQepaType", TXMLPersistAttribute("Input/@Qepa-Type"));
    b.Field<&C::FDktInpDevID>("FDktInpDevID", TXMLPersistAttribute("Input/@DeviceID"));
    b.Field<&C::FDktInputMode>("FDktInputMode", TXMLPersistAttribute("Input/@Mode"));
    b.Field<&C::FDekt2FBGain>("FDekt2FBGain", TXMLPersistAttribute("Input/@Range"));
    b.Field<&C::FDktPreampPowerV>("FDktPreampPowerV", TXMLPersistAttribute("Input/@PreampDC", 1));
    b.Field<&C::FDktTRDataSelect>("FDktTRDataSelect", TXMLPersistAttribute("TR/@SignalSource"));
    b.Field<&C::FDekt2DigFltID>("FDekt2DigFltID", TXMLPersistAttribute("DigFilter/@ID"));
    b.Field<&C::FDigFilter>("FDigFilter", TXMLPersistAttribute("DigFilter"));
    b.Field<&C::FInpRange>("FInpRange", TXMLPersistAttribute("Input/@RangeIdx"));
    b.Field<&C::FDekt2NotchStageCnt>("FDekt2NotchStageCnt", TXMLPersistAttribute("DigFilter/Notch/@Count"));
    b.Field<&C::FID>("FID", TXMLPersistAttribute("@ID"));
    // Goes through the accessors, so the XML holds milliseconds as the binary record does.
    b.Property<&C::RearmTimeMs, &C::SetRearmTimeMs>("RearmTimeMs", TXMLPersistAttribute("AE/@RAT", 4));
    // The four notch frequencies, counted from 0.
    for (int i = 0; i < 4; ++i)
        b.IndexedProperty<&C::Dekt2NotchFrequencies, &C::SetDekt2NotchFrequencies>(
            QStringLiteral("NotchFrequency%1").arg(i), i,
            TXMLPersistAttribute(QStringLiteral("DigFilter/Notch/@Frequency_%1").arg(i)));
}

// --- TAEChannelList -------------------------------------------------------------------------

TAEChannel* TAEChannelList::FindHWChannel(THWChannelAddr AAddr) const
{
    for (TAEChannel* c : *this)
        if (c->HWChannel() == AAddr)
            return c;
    return nullptr;
}

// Logical numbers can repeat until AdjustChannelNumbers has run; the first match in list order is
// returned.
TAEChannel* TAEChannelList::FindLogChannel(int32_t AChannel) const
{
    for (TAEChannel* c : *this)
        if (c->Channel() == AChannel)
            return c;
    return nullptr;
}

// Starts a detection round: clear the marks, let the round mark each channel it finds, then call
// ClearChannelsNotQueried to make the rest unavailable.
void TAEChannelList::ClearQueryFlag()
{
    for (TAEChannel* c : *this)
        c->SetQueried(false);
}

void TAEChannelList::ClearChannelsNotQueried()
{
    for (TAEChannel* c : *this)
        if (!c->Queried())
            c->SetAEAvailable(false);
}

void TAEChannelList::ClearEnabledFlag()
{
    for (TAEChannel* c : *this)
        c->SetAEEnabled(false);
}

void TAEChannelList::Cleanup(TCleanupOption AOption)
{
    // Runs from the end because a deletion moves the later items down; going forward would skip
    // the item after each deleted one.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        const TAEChannel* c = GetItem(i);
        bool keep = false;
        switch (AOption) {
        case TCleanupOption::coKeepAvailable:
            keep = c->AEAvailable();
            break;
        case TCleanupOption::coKeepEnabled:
            keep = c->AEEnabled();
            break;
        case TCleanupOption::coKeepWhereBoth:
            keep = c->AEAvailable() && c->AEEnabled();
            break;
        case TCleanupOption::coKeepWhereAny:
            keep = c->AEAvailable() || c->AEEnabled();
            break;
        }
        if (!keep)
            Delete(i);
    }
}

// Looks only at enabled channels with a number other than 0, so a disabled channel may share a
// number without making the result false.
bool TAEChannelList::UniqueLogNumbers() const
{
    std::set<int32_t> seen;
    for (const TAEChannel* c : *this)
        if (c->AEEnabled() && c->Channel() != 0 && !seen.insert(c->Channel()).second)
            return false;
    return true;
}

void TAEChannelList::Sort()
{
    SortOwningList(*this, [](const TAEChannel* a, const TAEChannel* b) {
        return NormalizedHWAddr(a->HWChannel()) < NormalizedHWAddr(b->HWChannel());
    });
}

// Gives each channel its own logical number and changes as few as possible of the enabled ones.
// After sorting, enabled 3, enabled 3, disabled 1 and enabled 0 become 3, 1, 2 and 4: only the
// first 3 is kept.
void TAEChannelList::AdjustChannelNumbers()
{
    // Sorting comes first, since it decides which of two equal numbers is kept and the keeper
    // marks below go by position.
    Sort();
    std::set<int32_t> kept;
    std::vector<bool> keeper(size_t(Count()), false);
    // A separate pass, because all kept numbers must be known before free ones are given out;
    // otherwise an early channel could get a number that a later one keeps.
    for (int32_t i = 0; i < Count(); ++i) {
        const TAEChannel* c = GetItem(i);
        if (c->AEEnabled() && c->Channel() != 0 && kept.insert(c->Channel()).second)
            keeper[size_t(i)] = true;
    }
    // Never goes back: every number below it is already taken.
    int32_t next = 1;
    for (int32_t i = 0; i < Count(); ++i) {
        if (keeper[size_t(i)])
            continue;
        while (kept.count(next))
            ++next;
        GetItem(i)->SetLogChannel(uint16_t(next));
        kept.insert(next);
    }
}

// Counts from 1; an index outside 1 to Count gives null.
TAEChannel* TAEChannelList::GetChannel(int32_t AIndex) const
{
    return AIndex >= 1 && AIndex <= Count() ? GetItem(AIndex - 1) : nullptr;
}

TAEChannel* TAEChannelList::GetFirstUnused() const
{
    for (TAEChannel* c : *this)
        if (c->AEAvailable() && !c->AEEnabled())
            return c;
    return nullptr;
}

// Makes deep copies. The source must be another list, as this one is emptied first. The copies may
// end up in another order and with other logical numbers than the source, because
// AdjustChannelNumbers runs at the end.
void TAEChannelList::Assign(const TAEChannelList& ASource)
{
    Clear();
    for (const TAEChannel* s : ASource) {
        auto* c = new TAEChannel();
        // The channel's own Assign does not copy this pointer; the copies refer to the same
        // FParAdmin as the source.
        c->SetParAdmin(s->ParAdmin());
        c->Assign(*s);
        Add(c);
    }
    AdjustChannelNumbers();
}

void TAEChannelList::DescribeType(TTypeBuilder<TAEChannelList>& b)
{
    b.Name("TAEChannelList").Parent<TXMLPersistentList<TAEChannel>>();
}

// --- TPaxChannel -------------------------------------------------------------------------------

void TPaxChannel::SetChannel(uint16_t AValue)
{
    FChannel = AValue;
    FName = QStringLiteral("PA%1").arg(AValue);
}

// The unit text follows the mode, and pcmNA shows "[mV]" like pcmVoltage.
void TPaxChannel::SetPaxMode(TPaxChannelMode AMode)
{
    FPaxMode = AMode;
    FUnitText = AMode == TPaxChannelMode::pcmCurrent ? QStringLiteral("[mA]") : QStringLiteral("[mV]");
}

// Takes over number, address and revision only from an available channel, and the name is then
// reset by SetChannel. Otherwise only the availability is cleared and the rest stays for later.
void TPaxChannel::UpdateFromDefault(const TPaxChannel* AChannel)
{
    if (AChannel && AChannel->FAvailable) {
        SetChannel(AChannel->FChannel);
        FHWChannel = AChannel->FHWChannel;
        FAvailable = AChannel->FAvailable;
        FRevision = AChannel->FRevision;
    } else {
        FAvailable = false;
    }
}

// Copies the fields directly rather than through the setters, which would overwrite the name and
// the unit text.
void TPaxChannel::Assign(const TPaxChannel& s)
{
    FChannel = s.FChannel;
    FHWChannel = s.FHWChannel;
    FRevision = s.FRevision;
    FAvailable = s.FAvailable;
    FEnabled = s.FEnabled;
    FName = s.FName;
    FLongName = s.FLongName;
    FDescription = s.FDescription;
    FPaxMode = s.FPaxMode;
    FUnitText = s.FUnitText;
    FOffset = s.FOffset;
    FFactor = s.FFactor;
    FHighGain = s.FHighGain;
}

// Fixed offsets again, mirrored by LoadFromBuffer. The number is written at both 12 and 14, and
// the reader uses the one at 12; the hardware address is at 216. The enabled flag and the mode are
// not stored.
void TPaxChannel::SaveToBuffer(uint8_t* b) const
{
    std::fill(b, b + RecordSize, uint8_t(0));
    StrCopyAnsi(b, 8, "PaxChan");
    PutU16(b, 8, RecordVersion);
    PutU16(b, 10, uint16_t(RecordSize));
    PutU16(b, 12, FChannel);
    PutU16(b, 14, FChannel);
    PutU16(b, 16, FRevision);
    b[20] = FAvailable;
    b[22] = FHighGain;
    PutText(b, 24, 8, FName);
    PutText(b, 32, 32, FLongName);
    PutText(b, 64, 128, FDescription);
    PutText(b, 192, 16, FUnitText);
    PutF32(b, 208, FOffset);
    PutF32(b, 212, FFactor);
    PutU16(b, 216, uint16_t(FHWChannel & 0xFFFF));
}

bool TPaxChannel::LoadFromBuffer(const uint8_t* b)
{
    if (!RecordHeaderOK(b, "PaxChan", RecordVersion, uint16_t(RecordSize)))
        return false;
    FChannel = GetU16(b, 12);
    FRevision = GetU16(b, 16);
    FAvailable = b[20] != 0;
    FHighGain = b[22] != 0;
    FName = GetText(b, 24, 8);
    FLongName = GetText(b, 32, 32);
    FDescription = GetText(b, 64, 128);
    FUnitText = GetText(b, 192, 16);
    FOffset = GetF32(b, 208);
    FFactor = GetF32(b, 212);
    FHWChannel = GetU16(b, 216);
    // The record holds no mode. The field is written directly because SetPaxMode would replace the
    // unit text just read.
    FPaxMode = TPaxChannelMode::pcmNA;
    return true;
}

bool TPaxChannel::Save(TFile& AFile) const
{
    uint8_t b[RecordSize];
    SaveToBuffer(b);
    return AFile.Write(b, RecordSize);
}

bool TPaxChannel::Load(TFile& AFile)
{
    uint8_t b[RecordSize];
    return AFile.Read(b, RecordSize) && LoadFromBuffer(b);
}

void TPaxChannel::DescribeType(TTypeBuilder<TPaxChannel>& b)
{
    using C = TPaxChannel;
    b.Name("TPaxChannel");
    b.Field<&C::FChannel>("FChannel", TXMLPersistAttribute("@Channel"));
    b.Field<&C::FHWChannel>("FHWChannel", TXMLPersistAttribute("@HWChannel", xfHex, 15, {}));
    b.Field<&C::FAvailable>("FAvailable", TXMLPersistAttribute("@Available"));
    b.Field<&C::FEnabled>("FEnabled", TXMLPersistAttribute("@Enabled"));
    b.Field<&C::FName>("FName", TXMLPersistAttribute("@Name"));
    b.Field<&C::FLongName>("FLongName", TXMLPersistAttribute("@LongName"));
    b.Field<&C::FDescription>("FDescription", TXMLPersistAttribute("@Description"));
    // Stored by its name, so renaming a value in the enum description changes what files must
    // contain.
    b.Field<&C::FPaxMode>("FPaxMode", TXMLPersistAttribute("@Mode", xfEnumName, 15, {}));
    b.Field<&C::FUnitText>("FUnitText", TXMLPersistAttribute("@Unit"));
    b.Field<&C::FOffset>("FOffset", TXMLPersistAttribute("@Offset"));
    b.Field<&C::FFactor>("FFactor", TXMLPersistAttribute("@Factor"));
    b.Field<&C::FHighGain>("FHighGain", TXMLPersistAttribute("@HighGain"));
}

// --- TPaxChannelList ------------------------------------------------------------------------------

TPaxChannel* TPaxChannelList::FindLogChannel(int32_t AChannel) const
{
    for (TPaxChannel* c : *this)
        if (c->Channel() == AChannel)
            return c;
    return nullptr;
}

TPaxChannel* TPaxChannelList::FindHWChannel(THWChannelAddr AAddr) const
{
    for (TPaxChannel* c : *this)
        if (c->HWChannel() == AAddr)
            return c;
    return nullptr;
}

// Runs backwards for the same reason as TAEChannelList::Cleanup.
void TPaxChannelList::DeleteUnavailable()
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (!GetItem(i)->Available())
            Delete(i);
}

// Unlike the TAEChannel list, this copy keeps the order and the numbers of the source. The source
// must be another list, since this one is emptied first.
void TPaxChannelList::Assign(const TPaxChannelList& ASource)
{
    Clear();
    for (const TPaxChannel* s : ASource) {
        auto* c = new TPaxChannel();
        c->Assign(*s);
        Add(c);
    }
}

void TPaxChannelList::ClearQueryFlag()
{
    for (TPaxChannel* c : *this)
        c->SetQueried(false);
}

void TPaxChannelList::ClearAvailFlag()
{
    for (TPaxChannel* c : *this)
        c->SetAvailable(false);
}

void TPaxChannelList::ClearChannelsNotQueried()
{
    for (TPaxChannel* c : *this)
        if (!c->Queried())
            c->SetAvailable(false);
}

TPaxChannel* TPaxChannelList::GetChannel(int32_t AIndex) const
{
    return AIndex >= 1 && AIndex <= Count() ? GetItem(AIndex - 1) : nullptr;
}

// Orders by logical number first; the normalized hardware address only decides between equal
// numbers.
void TPaxChannelList::Sort()
{
    SortOwningList(*this, [](const TPaxChannel* a, const TPaxChannel* b) {
        if (a->Channel() != b->Channel())
            return a->Channel() < b->Channel();
        return NormalizedHWAddr(a->HWChannel()) < NormalizedHWAddr(b->HWChannel());
    });
}

void TPaxChannelList::DescribeType(TTypeBuilder<TPaxChannelList>& b)
{
    b.Name("TPaxChannelList").Parent<TXMLPersistentList<TPaxChannel>>();
}
