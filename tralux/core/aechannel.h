/*
 * Holds the settings of measuring channels and converts raw converter readings into physical units
 * from those settings. An AE channel keeps its threshold once, as a decibel value, and works out
 * the converter-step and microvolt forms on request, so no second copy can drift from it. The mV
 * factors are likewise derived from the µV factor at the moment of the call. Channels of one board
 * share a single board-information object, and a channel reaches its neighbours through the
 * parameter set, which must be attached before SubChannels is used. A parametric channel is
 * simpler: its conversion factors are fixed constants, chosen by a gain flag or by the kind of
 * signal.
 */
#pragma once
// The channels of an acquisition-parameter set: AE channels (hit detection,
// transient recorder, input device, board options) and parametric inputs,
// each kind in an owning list. They persist as XML (through the field
// descriptions) and as fixed binary records of 512 and 256 bytes. The AE
// channel owns the factors that turn converter steps into µV, mV and
// energy units.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/typeregistry.h"
#include "base/vxmlwrap.h"
#include "storage/aetypes.h"
#include "tralux/core/dktinpdev.h"

class TFile;
class TBasicParAdmin;

// Enumerations cannot carry static members, so their descriptions are free overloads of
// DescribeType, told apart by the builder's type. The classes below have a static member of the
// same name instead.
void DescribeType(TTypeBuilder<TTRTrigger>& b);
void DescribeType(TTypeBuilder<TAESystemType>& b);

enum class TAEChanError : uint8_t { ce_NoError, ce_PowerFail };
enum class TDktDataSelect : uint8_t { fs_IIR5, fs_IIR4, fs_FIR, fs_ADC, fs_ADC_raw };
void DescribeType(TTypeBuilder<TDktDataSelect>& b);
// The order of the enumerators carries meaning: FBGainDB multiplies the ordinal by the decibels of
// one doubling, and FDekt2FBGainFactor is indexed with it. A new or moved enumerator needs both
// places adapted, including the array size of 3.
enum class TDekt2_FBGain : uint8_t { fgX1, fgX2, fgX4 };
void DescribeType(TTypeBuilder<TDekt2_FBGain>& b);
enum class TPaxChannelMode : uint8_t { pcmNA, pcmVoltage, pcmCurrent };
void DescribeType(TTypeBuilder<TPaxChannelMode>& b);
using TDekt2_NotchFrequencies = std::array<float, 4>;

// Digital IIR filter of a channel: high pass, low pass (kHz) and order.
struct TIIRDigFilterSetup {
    // Both corners at 0 together with order 0 is the unset state, which IsValid rejects because of
    // the order alone.
    float HP = 0;
    float LP = 0;
    int32_t Order = 0;

    void Init(float AHP, float ALP, int32_t AOrder);
    // "%.5g %.5g %d" with a decimal point.
    QString ToText() const;
    // Items split at blanks, "-", ":" and ";": HP, LP (unchanged when not
    // numbers) and the order.
    void FromText(const QString& AText);
    // One corner may be negative as long as the other is not, and the order must be positive. HP =
    // -1, LP = 300, Order = 4 passes; HP = -1, LP = -1 fails with whatever order, and so does HP =
    // 0, LP = 300, Order = 0.
    bool IsValid() const { return (HP >= 0 || LP >= 0) && Order > 0; }
    // Compares the corners as exact floats. A corner that went through ToText and FromText was cut
    // to five significant digits, so 123.456 comes back as 123.46 and no longer compares equal.
    friend bool operator==(const TIIRDigFilterSetup&, const TIIRDigFilterSetup&) = default;

    static void DescribeType(TTypeBuilder<TIIRDigFilterSetup>& b);
};

// Board information of a signal-processor board: filled by acquisition code
// outside this program and shared by the channels of the board.
struct TDekt2BoardInfo;

// 5 V over 32768 steps, in µV.
inline constexpr double ADCStepuV = 152.587890625;
// 20 log10 2.
inline constexpr double FBGainStepdB = 6.0205999132796239;

// One AE channel with its settings, the hardware state found for it and the conversions that
// depend on both. The setters defined here in the class merely store their value, apart from those
// that convert units; none of them recalculates another field. Several settings may therefore be
// changed in a row, and the conversions are then to be called afresh instead of reusing factors
// fetched earlier.
class TAEChannel : public IXMLPersistNotify {
public:
    // Size and version belong to the stored format: existing files hold records of this length and
    // version, so a change of either no longer matches them.
    static constexpr int32_t RecordSize = 512;
    static constexpr uint16_t RecordVersion = 257;
    // The largest total gain (dB, either sign) a stored record may carry.
    static constexpr float MaxRecordGaindB = 200;

    TAEChannel();
    ~TAEChannel() override;
    // Copying is blocked so that a channel is not duplicated by accident, for instance by passing
    // it by value. Contents are transferred explicitly through Assign, CopySettingsFrom or the
    // narrower methods next to them.
    TAEChannel(const TAEChannel&) = delete;
    TAEChannel& operator=(const TAEChannel&) = delete;

    // --- conversions ----------------------------------------------------
    float InternalADC2uVFactor(bool AUseExtraBit) const;
    float ADC2uVFactor(bool AUseExtraBit) const;
    // Takes the µV factor and scales it by 0.001, so a change in the gain calculation needs to be
    // made in one place only.
    float ADC2mVFactor(bool AUseExtraBit) const { return ADC2uVFactor(AUseExtraBit) * 0.001f; }
    // The transient recorder has its own switch for the extra bit, FDekt2TRLSB, which is passed on
    // here. Using ADC2mVFactor with a different flag for recorder samples would scale them
    // differently from what the channel is set to.
    float TR2mVFactor() const { return ADC2uVFactor(FDekt2TRLSB) * 0.001f; }
    // Energy units per converter unit; squared ("true") energy with ATE.
    double ADC2euFactor(bool ATE) const;
    double ADC2euFactor() const;
    // Largest magnitude at the current converter width: 32767 without extra bits, since 2^15 - 1,
    // and 65535 with one, since 2^16 - 1. The result is a signed 32-bit number, so FADCExtraBit
    // has to stay at 15 or less for the shift and the subtraction to fit.
    int32_t MaxAbsADCVal() const { return (int32_t(1) << (15 + FADCExtraBit)) - 1; }
    int32_t dBtoADC(float AdB) const;
    float ADCtodB(int32_t ASteps) const;
    float CalcExactdBAE(float AdB) const;
    int32_t VtoDAC(float APowerV) const;
    float MaxChanInputV() const;
    float DktPowerLoV() const;
    // Uses the ordinal as the number of doublings: fgX1 gives 0 dB, fgX2 gives 1 * 6.02 dB and
    // fgX4 gives 2 * 6.02 = 12.04 dB. This is the nominal gain; the separate entries of
    // FDekt2FBGainFactor do not enter here.
    double FBGainDB() const { return double(FDekt2FBGain) * FBGainStepdB; }

    // --- properties -------------------------------------------------------
    float AdjustedThreshold() const { return CalcExactdBAE(FThreshold); }
    // Stores what CalcExactdBAE returns, not the argument, so Threshold() may differ from the
    // value passed in. SetThreshold stores the value as given.
    void SetAdjustedThreshold(float AValue) { FThreshold = CalcExactdBAE(AValue); }
    // Replaces the stored threshold by its adjusted form. CalcExactdBAE is a member and can draw
    // on the channel's settings, so call this after changing those, not before.
    void AdjustThreshold() { FThreshold = AdjustedThreshold(); }
    // Calculated at each call and not cached, so it follows every change of FThreshold.
    int32_t ThrADCValue() const { return dBtoADC(FThreshold); }
    void SetThrADCValue(int32_t AValue);
    // The decibel value is converted without a further reference factor, which makes 1 µV the
    // reference: 0 dB stands for 1 µV.
    float Thr_uV() const { return DecibelToFactor(FThreshold); }
    // Stores the converted value directly, without the adjustment that SetAdjustedThreshold makes.
    // Call AdjustThreshold afterwards where the adjusted value is wanted.
    void SetThr_uV(float AValue) { FThreshold = FactorToDecibel(AValue); }
    // FRearmTime is kept in microseconds; the default of 2000 reads as 2 ms here. RearmTime and
    // SetRearmTime work with the stored microseconds, so the two pairs must not be mixed.
    float RearmTimeMs() const { return FRearmTime / 1000.0f; }
    void SetRearmTimeMs(float AValue) { FRearmTime = AValue * 1000.0f; }

    uint16_t Channel() const { return FChannel; }
    void SetLogChannel(uint16_t AValue) { FChannel = AValue; }
    THWChannelAddr HWChannel() const { return FHWChannel; }
    void SetHWChannel(THWChannelAddr AValue) { FHWChannel = AValue; }
    THWChannelCode HWChannelCode() const { return FHWChannelCode; }
    void SetHWChannelCode(THWChannelCode AValue);
    uint16_t Revision() const { return FRevision; }
    void SetRevision(uint16_t v) { FRevision = v; }
    uint16_t ABRevision() const { return FABRevision; }
    void SetABRevision(uint16_t v) { FABRevision = v; }
    bool Queried() const { return FQueried; }
    void SetQueried(bool v) { FQueried = v; }
    TAEChanError Error() const { return FError; }
    void SetError(TAEChanError v) { FError = v; }
    bool AEAvailable() const { return FAEAvailable; }
    void SetAEAvailable(bool AValue);
    bool AEEnabled() const { return FAEEnabled; }
    void SetAEEnabled(bool AValue);
    bool TRAvailable() const { return FTRAvailable; }
    void SetTRAvailable(bool v) { FTRAvailable = v; }
    bool TREnabled() const { return FTREnabled; }
    void SetTREnabled(bool v) { FTREnabled = v; }
    TPulsingMode PulsingMode() const { return FPulsingMode; }
    void SetPulsingMode(TPulsingMode v) { FPulsingMode = v; }
    // There is no public setter for this value, nor for DC28V, HasSquarer, PeakDetWindow,
    // MaxDuration, TRPool, TRPostDuration, ADCExtraBit and ProgGainKrev3. Outside code reads them;
    // they change through the members of this class, such as loading or assigning.
    TPulsingModes PulsingModes() const { return FPulsingModes; }
    bool DC28V() const { return FDC28V; }
    bool HasSquarer() const { return FHasSquarer; }
    float DurDisTime() const { return FDurDisTime; }
    void SetDurDisTime(float v) { FDurDisTime = v; }
    float PeakDetWindow() const { return FPeakDetWindow; }
    float RearmTime() const { return FRearmTime; }
    void SetRearmTime(float v) { FRearmTime = v; }
    float StatusInterval() const { return FStatusInterval; }
    void SetStatusInterval(float v) { FStatusInterval = v; }
    int32_t MaxDuration() const { return FMaxDuration; }
    float Threshold() const { return FThreshold; }
    void SetThreshold(float v) { FThreshold = v; }
    TTRTrigger TRTrigger() const { return FTRTrigger; }
    void SetTRTrigger(TTRTrigger v) { FTRTrigger = v; }
    uint16_t TRPool() const { return FTRPool; }
    int32_t TRPreTrigger() const { return FTRPreTrigger; }
    void SetTRPreTrigger(int32_t v) { FTRPreTrigger = v; }
    int32_t TRPostDuration() const { return FTRPostDuration; }
    uint16_t ADCExtraBit() const { return FADCExtraBit; }
    float PreampGaindB() const { return FPreampGaindB; }
    void SetPreampGaindB(float v) { FPreampGaindB = v; }
    const QString& PreAmpDescription() const { return FPreAmpDescription; }
    void SetPreAmpDescription(const QString& v) { FPreAmpDescription = v; }
    const QString& SensorDescription() const { return FSensorDescription; }
    void SetSensorDescription(const QString& v) { FSensorDescription = v; }
    const QString& DeviceID() const { return FDeviceID; }
    void SetDeviceID(const QString& v) { FDeviceID = v; }
    // Two descriptions are stored, so the slots are 0 and 1.
    QString FilterDescription(int32_t AIndex) const;
    void SetFilterDescription(int32_t AIndex, const QString& AValue);
    const QString& QepaType() const { return FQepaType; }
    void SetQepaType(const QString& v) { FQepaType = v; }
    uint8_t DktInpDevID() const { return FDktInpDevID; }
    void SetInputDeviceID(uint8_t AID);
    TDktInputMode DktInputMode() const { return FDktInputMode; }
    void SetDktInputMode(TDktInputMode AMode, float APowerV);
    TDekt2_FBGain Dekt2FBGain() const { return FDekt2FBGain; }
    void SetDekt2FBGain(TDekt2_FBGain v) { FDekt2FBGain = v; }
    float DktPreampPowerV() const { return FDktPreampPowerV; }
    void SetDktPreampPowerV(float AVolt);
    TDktDataSelect DktTRDataSelect() const { return FDktTRDataSelect; }
    void SetDktTRDataSelect(TDktDataSelect v) { FDktTRDataSelect = v; }
    uint16_t Dekt1FilterNo() const { return FDekt1FilterNo; }
    void SetDekt1FilterNo(uint16_t v) { FDekt1FilterNo = v; }
    int32_t Dekt2DigFltID() const { return FDekt2DigFltID; }
    void SetDekt2DigFltID(int32_t v) { FDekt2DigFltID = v; }
    // Hands out the stored filter itself, so callers change it in place and the channel is not
    // told of it. The reference is valid only as long as the channel exists.
    TIIRDigFilterSetup& DigFilter() { return FDigFilter; }
    int32_t InpRange() const { return FInpRange; }
    void SetInpRange(int32_t v) { FInpRange = v; }
    float ExplicitADC2uV() const { return FExplicitADC2uV; }
    void SetExplicitADC2uV(float v) { FExplicitADC2uV = v; }
    uint16_t Dekt2FBHPIdx() const { return FDekt2FBHPIdx; }
    void SetDekt2FBHPIdx(uint16_t v) { FDekt2FBHPIdx = v; }
    // The enumerator is the array index and is not checked. A value read from outside must be
    // known to lie in fgX1 to fgX4 before it is used here.
    float Dekt2FBGainFactor(TDekt2_FBGain AGain) const { return FDekt2FBGainFactor[size_t(AGain)]; }
    void SetDekt2FBGainFactor(TDekt2_FBGain AGain, float v) { FDekt2FBGainFactor[size_t(AGain)] = v; }
    bool Dekt2TRLSB() const { return FDekt2TRLSB; }
    void SetDekt2TRLSB(bool v) { FDekt2TRLSB = v; }
    int32_t Dekt2NotchStageCnt() const { return FDekt2NotchStageCnt; }
    void SetDekt2NotchStageCnt(int32_t v) { FDekt2NotchStageCnt = v; }
    // Four frequencies are stored, so the slots are 0 to 3. Dekt2NotchStageCnt is a separate
    // field, and its setter neither limits the count to four nor clears frequencies.
    float Dekt2NotchFrequencies(int32_t AIndex) const;
    void SetDekt2NotchFrequencies(int32_t AIndex, float AValue);
    // The list itself and not a copy: changes made through the reference take effect in the
    // channel at once.
    std::vector<int32_t>& GainList() { return FGainList; }
    const QString& ID() const { return FID; }
    void SetID(const QString& v) { FID = v; }
    TBasicParAdmin* ParAdmin() const { return FParAdmin; }
    void SetParAdmin(TBasicParAdmin* v) { FParAdmin = v; }
    bool QepaChecked() const { return FQepaChecked; }
    void SetQepaChecked(bool v) { FQepaChecked = v; }
    bool ProgGainKrev3() const { return FProgGainKrev3; }
    float Dekt2PreampFactor() const { return FDekt2PreampFactor; }
    void SetDekt2PreampFactor(float v) { FDekt2PreampFactor = v; }
    float Dekt2PreampOffset() const { return FDekt2PreampOffset; }
    void SetDekt2PreampOffset(float v) { FDekt2PreampOffset = v; }

    // The board information shared by the channels of one board.
    const std::shared_ptr<TDekt2BoardInfo>& Dekt2BoardInfo() const { return FDekt2BoardInfo; }
    // Taken by value and moved into the field, so a caller can keep its own share or give it up
    // with std::move. The share held before is released by the assignment.
    void SetDekt2BoardInfo(std::shared_ptr<TDekt2BoardInfo> AInfo) { FDekt2BoardInfo = std::move(AInfo); }
    // Gives up this channel's share only. The board information lives on until its last holder
    // lets go, so the other channels of the board keep theirs.
    void FreeBoardInfo() { FDekt2BoardInfo.reset(); }

    // --- operations -------------------------------------------------------
    bool IsDekt2() const { return FHWChannelCode == THWChannelCode::hwccDekt2; }
    // The type text doubles as the presence flag: an empty FQepaType means there is none, so
    // setting the text to empty also changes this answer.
    bool HasQepa() const { return !FQepaType.isEmpty(); }
    bool HasPulseAny() const { return FPulsingMode != TPulsingMode::pmNone; }
    void ClearQepaInfo();
    // Looks the device up by its ID at every call instead of keeping a pointer, so the result
    // follows the current value of FDktInpDevID.
    TDktInputDeviceRec* GetInputDevice() const { return InputDeviceByID(FDktInpDevID); }
    void ApplyInputDevice();
    QString DktInpDevText() const;
    QString GainListStr() const;
    QString RevText() const;
    QString HWChannelText() const;
    QString ChannelTextFull() const;
    QString Dkt2BoardAddr() const { return BoardAddrText(FHWChannel); }
    // The position on the board sits in bits 6 and 7 of the hardware address, which limits it to 0
    // to 3. Address 448 gives 448 >> 6 = 7, and 7 & 3 = 3, the last position; address 256 gives 4
    // & 3 = 0, the first.
    int32_t Dekt2ChOnBoard() const { return (FHWChannel >> 6) & 3; }

    void Assign(const TAEChannel& ASource);
    void CopySettingsFrom(const TAEChannel& ASource);
    void AssignInputOptions(const TAEChannel* AChannel);
    void UpdateFromDetected(const TAEChannel* ADetected);
    void ValidateSettings();
    // The channels of this channel's board at positions 0, 1, 2, 3, up to
    // the first position without a channel (needs the parameter set).
    std::vector<TAEChannel*> SubChannels() const;

    // The 512-byte record; false for a short read or write and for a wrong
    // identifier, version or size.
    bool Load(TFile& AFile);
    // The file must be positioned at the start of the channel's record, as the call takes no
    // offset.
    bool Save(TFile& AFile) const;
    // The record as bytes and back (what Load and Save transfer).
    void SaveToBuffer(uint8_t* ABuffer) const;
    // No length is passed, so the caller must supply RecordSize readable bytes, and as many
    // writable ones for SaveToBuffer.
    bool LoadFromBuffer(const uint8_t* ABuffer);

    static void DescribeType(TTypeBuilder<TAEChannel>& b);

protected:
    // Called by the XML serializer around reading and writing a channel. AContinue is a reference,
    // so an implementation can tell the serializer through it whether to go on.
    void XMLPersistNotify(TXMLSerializer* ASerializer, const std::function<QDomElement()>& AGetNode, bool& AContinue,
                          TXMLNotifyKind AKind) override;

private:
    uint16_t FChannel = 0;
    THWChannelAddr FHWChannel = 0;
    THWChannelCode FHWChannelCode = THWChannelCode::hwccUnknown;
    uint16_t FRevision = 0;
    uint16_t FABRevision = 0;
    bool FQueried = false;
    TAEChanError FError = TAEChanError::ce_NoError;
    bool FAEAvailable = false;
    // On by default although FAEAvailable starts as false. The two flags are independent: enabled
    // is a setting, and code that needs a working channel has to look at both.
    bool FAEEnabled = true;
    bool FTRAvailable = false;
    bool FTREnabled = false;
    TPulsingMode FPulsingMode = TPulsingMode::pmNone;
    TPulsingModes FPulsingModes;
    bool FDC28V = true;
    bool FProgGainKrev3 = false;
    bool FHasSquarer = false;
    float FDurDisTime = 250;
    float FPeakDetWindow = 0;
    float FRearmTime = 2000;
    float FStatusInterval = 10000;
    int32_t FMaxDuration = 100;
    // In decibels and the single stored form of the threshold; the µV and converter-step accessors
    // read and write this field.
    float FThreshold = 40;
    // Has no accessor, like FIsPulsing, FOldCalcGaindB, the two memory sizes and FDktAEDataSelect,
    // so only members of this class can reach it.
    float FThrToNoiseRatio = 0;
    TTRTrigger FTRTrigger = TTRTrigger::tmNormal;
    uint16_t FTRPool = 1;
    int32_t FTRPreTrigger = 100;
    int32_t FTRPostDuration = 100;
    bool FIsPulsing = false;
    uint16_t FADCExtraBit = 0;
    float FOldCalcGaindB = 0;
    float FPreampGaindB = 34;
    QString FPreAmpDescription;
    QString FSensorDescription;
    QString FDeviceID;
    std::array<QString, 2> FFilterDescription;
    QString FQepaType;
    uint32_t FDekt2TRMemSizeMB = 0;
    uint32_t FDekt2PhysMemSizeMB = 0;
    uint8_t FDktInpDevID = 25;
    TDktInputMode FDktInputMode = TDktInputMode::dktim_NA;
    TDekt2_FBGain FDekt2FBGain = TDekt2_FBGain::fgX1;
    float FDktPreampPowerV = 0;
    float FDekt2PreampFactor = 0.001832f;
    float FDekt2PreampOffset = 0;
    TDktDataSelect FDktAEDataSelect = TDktDataSelect::fs_IIR5;
    TDktDataSelect FDktTRDataSelect = TDktDataSelect::fs_IIR5;
    uint16_t FDekt1FilterNo = 1;
    int32_t FDekt2DigFltID = 2;
    TIIRDigFilterSetup FDigFilter;
    int32_t FInpRange = 0;
    float FExplicitADC2uV = 0;
    uint16_t FDekt2FBHPIdx = 0;
    // One factor for each enumerator of TDekt2_FBGain, in that order. The entries start at 0, not
    // at 1, so they are no usable gain until set.
    std::array<float, 3> FDekt2FBGainFactor = {};
    bool FDekt2TRLSB = false;
    std::shared_ptr<TDekt2BoardInfo> FDekt2BoardInfo;
    int32_t FDekt2NotchStageCnt = 0;
    TDekt2_NotchFrequencies FDekt2NotchStageFreq = {};
    std::vector<int32_t> FGainList;
    QString FID;
    // A plain pointer, null by default. Whoever sets it has to make sure that the parameter set
    // outlives its use here.
    TBasicParAdmin* FParAdmin = nullptr;
    bool FQepaChecked = false;
};

// Stable sort of an owning list by a "less" of its items.
template <class L, class Less>
void SortOwningList(L& AList, Less ALess)
{
    using T = std::remove_pointer_t<decltype(AList.GetItem(0))>;
    // Holds the items while they are out of the list. Only pointers move, so the objects keep
    // their addresses and pointers to them held elsewhere remain good after sorting.
    std::vector<T*> items;
    // Takes items from the front until none is left, which records them in their present order;
    // the stable sort relies on that for equal items. An empty list skips this and comes out
    // empty.
    while (AList.Count() > 0)
        items.push_back(AList.Extract(AList.GetItem(0)));
    // Equal items keep their order: 2a, 1b, 2c sorted by number becomes 1b, 2a, 2c. ALess receives
    // pointers and must be a strict "less"; it has to return false for equal items.
    std::stable_sort(items.begin(), items.end(), ALess);
    // Adding the items back in sorted order hands them to the list again.
    for (T* p : items)
        AList.Add(p);
}

// Channels are found either by logical number or by hardware address. These are separate fields
// with separate setters, and setting one does not touch the other, so uniqueness of the numbers is
// checked apart, by UniqueLogNumbers.
class TAEChannelList : public TXMLPersistentList<TAEChannel> {
public:
    // The options differ because the two flags do: a channel with the field defaults is enabled
    // but not available, so a test for one gives another answer than a test for the other.
    enum class TCleanupOption { coKeepAvailable, coKeepEnabled, coKeepWhereBoth, coKeepWhereAny };
    // Size of one item's record, not of the whole list. Both list classes offer it under the same
    // name, so generic code can ask either.
    static constexpr int32_t RecordSize() { return TAEChannel::RecordSize; }

    TAEChannel* FindHWChannel(THWChannelAddr AAddr) const;
    TAEChannel* FindLogChannel(int32_t AChannel) const;
    void ClearQueryFlag();
    void ClearChannelsNotQueried();
    void ClearEnabledFlag();
    void Cleanup(TCleanupOption AOption);
    bool UniqueLogNumbers() const;
    void AdjustChannelNumbers();
    // 1-based; nullptr for 0 or beyond the count.
    TAEChannel* GetChannel(int32_t AIndex) const;
    TAEChannel* GetFirstUnused() const;
    void Assign(const TAEChannelList& ASource);
    // By NormalizedHWAddr of the hardware address.
    void Sort();

    static void DescribeType(TTypeBuilder<TAEChannelList>& b);
};

// One parametric input. Unlike TAEChannel it holds plain values and no link to a parameter set or
// board, and its copying is not blocked.
class TPaxChannel {
public:
    static constexpr int32_t RecordSize = 256;
    static constexpr uint16_t RecordVersion = 257;

    uint16_t Channel() const { return FChannel; }
    // The number and the name "PA%d" of it.
    void SetChannel(uint16_t AValue);
    THWChannelAddr HWChannel() const { return FHWChannel; }
    void SetHWChannel(THWChannelAddr v) { FHWChannel = v; }
    uint16_t Revision() const { return FRevision; }
    bool Queried() const { return FQueried; }
    void SetQueried(bool v) { FQueried = v; }
    bool Available() const { return FAvailable; }
    void SetAvailable(bool v) { FAvailable = v; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    const QString& Name() const { return FName; }
    // Replaces the name that SetChannel made from the number. As SetChannel writes the name again,
    // call it first and set a name of one's own afterwards.
    void SetName(const QString& v) { FName = v; }
    const QString& LongName() const { return FLongName; }
    const QString& Description() const { return FDescription; }
    TPaxChannelMode PaxMode() const { return FPaxMode; }
    // The mode and its unit text.
    void SetPaxMode(TPaxChannelMode AMode);
    const QString& UnitText() const { return FUnitText; }
    float Offset() const { return FOffset; }
    void SetOffset(float v) { FOffset = v; }
    float Factor() const { return FFactor; }
    void SetFactor(float v) { FFactor = v; }
    bool HighGain() const { return FHighGain; }
    void SetHighGain(bool v) { FHighGain = v; }

    // High gain makes a converter step worth a tenth of the voltage: 1000 steps are 312.5 mV
    // normally and 31.25 mV with high gain. FOffset and FFactor are not included.
    float ADC2mVFactor() const { return FHighGain ? 0.03125f : 0.3125f; }
    // Static because the current conversion does not depend on the gain flag or any other setting:
    // 1000 steps are 0.75 mA.
    static float ADC2mAFactor() { return 0.00075f; }
    QString HWChannelText() const { return HWChannelAddrText(FHWChannel, false); }
    void UpdateFromDefault(const TPaxChannel* AChannel);
    void Assign(const TPaxChannel& ASource);
    bool Load(TFile& AFile);
    bool Save(TFile& AFile) const;
    void SaveToBuffer(uint8_t* ABuffer) const;
    // Expects RecordSize readable bytes, here 256; the length is not passed and so cannot be
    // checked.
    bool LoadFromBuffer(const uint8_t* ABuffer);

    static void DescribeType(TTypeBuilder<TPaxChannel>& b);

private:
    uint16_t FChannel = 0;
    THWChannelAddr FHWChannel = 0;
    uint16_t FRevision = 0;
    bool FQueried = false;
    bool FAvailable = false;
    // Off by default, in contrast to the AE channels, so a new parametric input has to be enabled
    // explicitly.
    bool FEnabled = false;
    QString FName;
    QString FLongName = QStringLiteral("Param. Inp.");
    QString FDescription = QStringLiteral("Parametric Input");
    TPaxChannelMode FPaxMode = TPaxChannelMode::pcmNA;
    // Belongs to FPaxMode. Change the mode through SetPaxMode, which sets both, so that the text
    // fits the mode.
    QString FUnitText = QStringLiteral("[mV]");
    float FOffset = 0;
    float FFactor = 1;
    bool FHighGain = false;
};

class TPaxChannelList : public TXMLPersistentList<TPaxChannel> {
public:
    static constexpr int32_t RecordSize() { return TPaxChannel::RecordSize; }

    TPaxChannel* FindLogChannel(int32_t AChannel) const;
    TPaxChannel* FindHWChannel(THWChannelAddr AAddr) const;
    void DeleteUnavailable();
    void Assign(const TPaxChannelList& ASource);
    void ClearQueryFlag();
    void ClearAvailFlag();
    void ClearChannelsNotQueried();
    TPaxChannel* GetChannel(int32_t AIndex) const;
    // By number, then by NormalizedHWAddr.
    void Sort();

    static void DescribeType(TTypeBuilder<TPaxChannelList>& b);
};
