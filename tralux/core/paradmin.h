#pragma once
// A complete acquisition-parameter set: the AE and parametric channels, the
// clocks, the transient-record settings, the parametric-input and
// calibration-pulse settings, two online hit filters, a comment and free
// text lists. It persists as XML (root element "AcquisitionSetup") and as
// a "ParAdmin" block of our binary block format.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/hugecmnt.h"
#include "base/typeregistry.h"
#include "base/vxmlwrap.h"
#include "storage/aedb_params.h"
#include "storage/aetypes.h"
#include "tralux/core/aechannel.h"

class TFile;

// The base clock as mantissa x 10^exponent of the binary block: nothing
// (false) for a period that is 0, negative or NaN.
bool EncodeBaseClock(double APeriod, uint16_t& AMantissa, int16_t& AExponent);
// mantissa x 10^exponent rounded to whole nanoseconds.
double DecodeBaseClock(uint16_t AMantissa, int16_t AExponent);
// The TR clock relative to the base clock as the block's factor: n > 0
// multiplies, n < 0 divides by -n.
int32_t EncodeTRClockFactor(double ARelative);
double DecodeTRClockFactor(int32_t AFactor);

class TBasicParAdmin {
public:
    TBasicParAdmin();
    virtual ~TBasicParAdmin();
    TBasicParAdmin(const TBasicParAdmin&) = delete;
    TBasicParAdmin& operator=(const TBasicParAdmin&) = delete;

    void ClearAEChannels() { FAEChannels.Clear(); }
    void ClearPaxChannels() { FPaxChannels.Clear(); }
    void RestoreDefaultMapping();
    virtual void CheckSettings();
    void AdjustChannelNumbers() { FAEChannels.AdjustChannelNumbers(); }
    void DeleteNotAvailable();
    void DeleteNotEnabled();
    void CleanupChannels();
    void EnableAEChannels();
    int32_t CountAEAvailable() const;
    int32_t CountAEAvailableAndEnabled() const;
    int32_t CountAEEnabled() const;
    int32_t CountTRAvailable() const;
    int32_t CountTREnabled() const;
    void SetTRBaseClock(const TBaseClock& AClock) { FBaseClock = AClock; }
    void SetSystemType(TAESystemType AType) { FSystemType = AType; }
    TAEChannel* NewAEChannel(THWChannelAddr AAddr);
    TPaxChannel* NewPaxChannel(THWChannelAddr AAddr, uint16_t ALogChannel);
    TAEChannel* FindHwAEChannel(THWChannelAddr AAddr) const { return FAEChannels.FindHWChannel(AAddr); }
    TPaxChannel* FindHWPaxChannel(THWChannelAddr AAddr) const { return FPaxChannels.FindHWChannel(AAddr); }
    TAEChannel* FindLogAEChannel(int32_t AChannel) const { return FAEChannels.FindLogChannel(AChannel); }
    TPaxChannel* FindLogPaxChannel(int32_t AChannel) const { return FPaxChannels.FindLogChannel(AChannel); }
    bool ChannelsUnique() const;
    // Merges what a hardware detection found into this set.
    void UpdateFromDetect(const TBasicParAdmin& ADetected);
    void AssignInputOptions(const TBasicParAdmin& ASource);
    void SetThreshold(float AdB);
    // 0-based.
    TAEChannel* GetAEChannel(int32_t AIndex) const { return FAEChannels.GetItem(AIndex); }
    TPaxChannel* GetPaxChannel(int32_t AIndex) const { return FPaxChannels.GetItem(AIndex); }

    int32_t AECount() const { return FAEChannels.Count(); }
    TAEChannelList& AEList() { return FAEChannels; }
    const TAEChannelList& AEList() const { return FAEChannels; }
    int32_t PaxCount() const { return FPaxChannels.Count(); }
    TPaxChannelList& PaxList() { return FPaxChannels; }
    const TPaxChannelList& PaxList() const { return FPaxChannels; }
    TAESystemType SystemType() const { return FSystemType; }
    const TBaseClock& BaseClock() const { return FBaseClock; }
    double BaseClockUS() const { return ClockToUS(FBaseClock); }
    double BaseClockMS() const { return ClockToMS(FBaseClock); }
    bool SquaredEnergy() const { return FSquaredEnergy; }
    void SetSquaredEnergy(bool v) { FSquaredEnergy = v; }

    static void DescribeType(TTypeBuilder<TBasicParAdmin>& b);

protected:
    double GetAEClock() const { return FBaseClock.Period; }
    void SetAEClock(double v) { FBaseClock.Period = v; }

    TAEChannelList FAEChannels;
    TPaxChannelList FPaxChannels;
    TAESystemType FSystemType = TAESystemType::stUnknown;
    bool FSquaredEnergy = false;
    TBaseClock FBaseClock{1e-7};
};

class TParAdmin;

enum class TFilterAttribute : uint8_t { tocNone, tocAmplitude, tocEnergy, tocDuration, tocCounts };

// One condition of an online filter: a hit passes when its attribute lies
// within the compare values of its channel.
class THitSetCondition {
public:
    THitSetCondition(TBasicParAdmin* AParAdmin, TFilterAttribute AAttribute);

    void Assign(const THitSetCondition& ASource);
    void SetLimits(double ALow, double AHigh);
    // The per-channel compare values from the limits; false (not valid)
    // for a condition without attribute.
    bool UpdateCompareValues();
    // Hits (set type 2) pass within their channel's compare values; a hit
    // of a channel without compare values does not pass. Other records pass.
    bool Pass(const TAEDataRecord& ARecord) const;
    // The condition's attribute of a hit record; raises
    // "OnlFilt: Fatal Error. Target address not defined!." for tocNone.
    double AttrValue(const TAEDataRecord& ARecord) const;
    QString LoUseString() const;
    QString HiUseString() const;
    QString AttrString() const;

    TFilterAttribute Attribute() const { return FAttribute; }
    double LoUseValue() const { return FLoUseValue; }
    double HiUseValue() const { return FHiUseValue; }
    bool Valid() const { return FValid; }
    // Indexed by logical channel number: (low, high).
    const std::vector<std::pair<double, double>>& CompareValues() const { return FCompareValues; }

    static void DescribeType(TTypeBuilder<THitSetCondition>& b);

private:
    QString LimitText(double AValue) const;

    TBasicParAdmin* FParAdmin;
    TFilterAttribute FAttribute;
    std::vector<std::pair<double, double>> FCompareValues;
    double FLoUseValue = 0;
    double FHiUseValue = 0;
    bool FValid = false;
};

class TOnlineFilter {
public:
    static constexpr int32_t HeaderSize = 64;
    static constexpr int32_t ConditionRecordSize = 32;
    static constexpr uint16_t BlockVersion = 256;

    explicit TOnlineFilter(TBasicParAdmin* AParAdmin);
    TOnlineFilter(const TOnlineFilter&) = delete;
    TOnlineFilter& operator=(const TOnlineFilter&) = delete;

    // Disabled, default limits.
    void Clear();
    void Assign(const TOnlineFilter& ASource);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    // Every condition; the filter is disabled when one did not become valid.
    void UpdateCompareValues();
    bool Load(TFile& AFile);
    bool Save(TFile& AFile) const;
    bool Pass(const TAEDataRecord& ARecord) const;
    static constexpr int32_t Count() { return 4; }
    // 1 to 4: amplitude, duration, energy, counts.
    THitSetCondition* GetCondition(int32_t AIndex) const;
    THitSetCondition& AmplitudeCondition() const { return *FAmplitude; }
    THitSetCondition& DurationCondition() const { return *FDuration; }
    THitSetCondition& EnergyCondition() const { return *FEnergy; }
    THitSetCondition& CountsCondition() const { return *FCounts; }

    static void DescribeType(TTypeBuilder<TOnlineFilter>& b);

private:
    bool FEnabled = false;
    std::unique_ptr<THitSetCondition> FAmplitude;
    std::unique_ptr<THitSetCondition> FDuration;
    std::unique_ptr<THitSetCondition> FEnergy;
    std::unique_ptr<THitSetCondition> FCounts;
};

class TParAdmin : public TBasicParAdmin, public IXMLPersistNotify {
public:
    enum class TAppSpecFunction : uint8_t { sfPA1Thr, sfCont, sfPulseLowFreq };
    using TAppSpecFunctions = TEnumSet<TAppSpecFunction, uint8_t>;

    static constexpr int32_t HeaderSize = 512;
    static constexpr uint16_t BlockVersion = 257;

    TParAdmin();
    ~TParAdmin() override;

    void ClearChannelList();
    void Clear();
    void ClearAEChannelsNotQueried() { FAEChannels.ClearChannelsNotQueried(); }
    void ClearPAXChannelsNotQueried() { FPaxChannels.ClearChannelsNotQueried(); }
    void Assign(const TParAdmin* ASource);
    // The "ParAdmin" block (see the .cpp for the layout).
    bool Load(TFile& AFile);
    bool Save(TFile& AFile);
    int32_t CountPaxAvailable(int32_t ARackAddr) const;
    int32_t CountAEAvailable(int32_t ARackAddr) const;
    using TBasicParAdmin::CountAEAvailable;
    bool HasActivePulseMode(TPulsingMode AMode) const;
    uint32_t CalculatePaxGainBits() const;
    void ResetChangedFlags();
    bool CheckPAXSettings();
    void InitDefaults();
    void AddPaxChannels(int32_t ACount);
    void CheckSettings() override;
    int32_t CountRunPaxChan(int32_t ARackAddr) const;
    bool IsFieldEnabled(const QString& AName) const;
    // The saved fields become the hit record's field list, its optional
    // fields only with AAutoEnable; with it the transient-record index, the
    // cascaded features and one "PA<n>" per enabled parametric channel
    // follow the channels' settings.
    void InitSavedFields(bool AAutoEnable);
    bool Dkt2DCUsed() const;
    void SetFirstSet(int32_t AAESet, int32_t ATRSet);

    // --- properties ---------------------------------------------------------
    int64_t TRSampleRate() const { return PeriodToRate(FTRClock); }
    void SetTRSampleRate(double ARate);
    int64_t TimeBaseRate() const { return PeriodToRate(FBaseClock); }
    double TRPageLengthus() const;
    double TRClockRelative() const;
    void SetTRClockRelative(double AValue);
    const TBaseClock& TRClock() const { return FTRClock; }
    void SetTRClock(const TBaseClock& v) { FTRClock = v; }
    float StatusInterval() const;
    void SetStatusInterval(float AValue);
    float PaxClock() const { return FPaxClock; }
    void SetPaxClock(float AValue);
    float PaxInterval() const { return FPaxInterval; }
    void SetPaxInterval(float AValue);
    float CalASTWidth() const { return FCalASTWidth; }
    void SetCalASTWidth(float AValue) { FCalASTWidth = AValue == 0 ? 5.2f : AValue; }
    QStringList& OptionalFields() { return FSavedFields; }
    bool TREnabled() const { return FTREnabled; }
    void SetTREnabled(bool v) { FTREnabled = v; }
    bool TRMinMax() const { return FTRMinMax; }
    void SetTRMinMax(bool v) { FTRMinMax = v; }
    int32_t TRSamplesPerSet() const { return FTRSamplesPerSet; }
    void SetTRSamplesPerSet(int32_t v) { FTRSamplesPerSet = v; }
    bool TRCompression() const { return FTRCompression; }
    const QString& SessionID() const { return FSessionID; }
    void SetSessionID(const QString& v) { FSessionID = v; }
    bool Modified() const { return FModified; }
    void SetModified(bool v) { FModified = v; }
    THugeComment& Comment() { return FComment; }
    TOnlineFilter& AEFilter() { return FAEFilter; }
    TOnlineFilter& TRFilter() { return FTRFilter; }
    int32_t RecordPaxRef() const { return FRecordPaxRef; }
    void SetRecordPaxRef(int32_t v) { FRecordPaxRef = v; }
    float CalPulsePause() const { return FCalPulsePause; }
    void SetCalPulsePause(float v) { FCalPulsePause = v; }
    TAppSpecFunctions AppSpecFunc() const { return FAppSpecFunc; }
    void SetAppSpecFunc(TAppSpecFunctions v) { FAppSpecFunc = v; }
    bool AppContMode() const { return FAppSpecFunc.Contains(TAppSpecFunction::sfCont); }
    void SetAppContMode(bool v);
    bool AppPulseLowFreq() const { return FAppSpecFunc.Contains(TAppSpecFunction::sfPulseLowFreq); }
    void SetAppPulseLowFreq(bool v);
    bool NoAbsoluteTime() const { return FNoAbsoluteTime; }
    void SetNoAbsoluteTime(bool v) { FNoAbsoluteTime = v; }
    const TTimeRecord& TimeOfStart() const { return FTimeOfStart; }
    void SetTimeOfStart(const TTimeRecord& v) { FTimeOfStart = v; }
    int32_t FirstAESet() const { return FFirstAESet; }
    int32_t FirstTRSet() const { return FFirstTRSet; }
    QStringList& DeviceList() { return FDeviceList; }
    QStringList& CustomInfo() { return FCustomInfo; }

    // The text of the custom-info entry "Software" written with the XML
    // form (the program sets its product name and release).
    static void SetSoftwareText(const QString& AText);
    static QString SoftwareText();

    static void DescribeType(TTypeBuilder<TParAdmin>& b);

protected:
    void XMLPersistNotify(TXMLSerializer* ASerializer, const std::function<QDomElement()>& AGetNode, bool& AContinue,
                          TXMLNotifyKind AKind) override;

private:
    double GetTRClock() const { return FTRClock.Period; }
    void SetTRClockPeriod(double v) { FTRClock.Period = v; }
    void AddSavedField(const QString& AName);

    THugeComment FComment;
    TOnlineFilter FAEFilter;
    TOnlineFilter FTRFilter;
    TTimeRecord FTimeOfStart = {};
    int32_t FFirstAESet = 0;
    int32_t FFirstTRSet = 0;
    bool FExtendedPCTA = false;
    TAppSpecFunctions FAppSpecFunc;
    float FPaxInterval = 1000;
    float FPaxClock = 10;
    float FTriggerLevel = 2000;
    float FTriggerHysteresis = -1000;
    float FRecordHighLevel = 10239.7f;
    float FRecordLowLevel = -10240;
    int32_t FRecordPaxRef = -1;
    float FCalAmplitude = 200;
    float FCalPulsePause = 1000;
    int32_t FCalPulsesPerBurst = 1;
    int32_t FCalBurstsPerChannel = 4;
    float FCalASTWidth = 0;
    bool FTREnabled = false;
    bool FTRVariable = true;
    bool FTRArtificial = false;
    bool FTRMinMax = false;
    bool FTRCompression = true;
    int32_t FTRSamplesPerSet = 2097152;
    bool FNoAbsoluteTime = true;
    QStringList FSavedFields;
    QStringList FDeviceList;
    QStringList FCustomInfo;
    bool FModified = false;
    QString FSessionID;
    TBaseClock FTRClock{1e-7};
};
