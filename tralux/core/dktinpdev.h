#pragma once
// The process-wide catalogue of input devices (preamplifiers) by one-byte
// id, read once from "Dekt2InputDevices.xml" in the suite's binary folder.
// A lookup always yields a record: an unknown id gives device 0, and when
// the file has none (or is missing or foreign) a default device 0
// ("<undefined>", 34 dB) is put in front.
//
// Used on the GUI thread only.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "base/typeregistry.h"
#include "base/vxmlwrap.h"

// Input mode of a channel's preamplifier supply.
enum class TDktInputMode : uint8_t {
    dktim_NA,
    dktim_Mode1_DC28V50Ohm,
    dktim_Mode2_AC0V100kOhm,
    dktim_Mode3_DCxV200Ohm,
    dktim_Mode4_DCxV50Ohm
};
void DescribeType(TTypeBuilder<TDktInputMode>& b);

enum class TPulsingMode : uint8_t { pmNone, pmPulseThru, pmASTPulse, pmCCT };
void DescribeType(TTypeBuilder<TPulsingMode>& b);
using TPulsingModes = TEnumSet<TPulsingMode, uint8_t>;

// The board model of a channel.
enum class THWChannelCode : uint8_t { hwccUnknown, hwccDektP, hwccDekt2, hwccDekt4 };
void DescribeType(TTypeBuilder<THWChannelCode>& b);
using THWChannelCodes = TEnumSet<THWChannelCode, uint8_t>;

// One input device. Its XML element "InputDevice" holds child elements;
// the pulsing modes and board models are stored one member each
// ("pm_PulseThrough", "pm_AST", "vf_DektP", "vf_Dekt-2", "vf_Dekt-4"), so
// pmNone and pmCCT have no XML form.
class TDktInputDeviceRec : public IXMLPersistNotify {
public:
    TDktInputDeviceRec() { SetDefaults(); }
    ~TDktInputDeviceRec() override = default;

    void SetDefaults();
    void Setup(uint8_t ADevID, const QString& AName, const QString& AGrpName, float APreampGaindB, bool AProgGainKrev3,
               float ADC, TDktInputMode AInpMode, TPulsingMode APulsingMode, TPulsingModes APulsingModes,
               THWChannelCodes AValidFor);

    uint8_t DevID() const { return FDevID; }
    const QString& Name() const { return FName; }
    const QString& GrpName() const { return FGrpName; }
    float PreampGaindB() const { return FPreampGaindB; }
    bool ProgGainKrev3() const { return FProgGainKrev3; }
    float DC() const { return FDC; }
    TDktInputMode InpMode() const { return FInpMode; }
    TPulsingMode PulsingMode() const { return FPulsingMode; }
    TPulsingModes PulsingModes() const { return FPulsingModes; }
    THWChannelCodes ValidFor() const { return FValidFor; }
    // The "ID" text of the last read was outside 0..255.
    bool IdRejected() const { return FIdRejected; }

    static void DescribeType(TTypeBuilder<TDktInputDeviceRec>& b);

protected:
    // Single members of the two sets by ordinal (false / ignored above 7).
    bool GetPulsingFlag(int32_t AIndex) const;
    void SetPulsingFlag(int32_t AIndex, bool AValue);
    bool GetValidFlag(int32_t AIndex) const;
    void SetValidFlag(int32_t AIndex, bool AValue);

    void XMLPersistNotify(TXMLSerializer* ASerializer, const std::function<QDomElement()>& AGetNode, bool& AContinue,
                          TXMLNotifyKind AKind) override;

private:
    uint8_t FDevID = 0;
    QString FName;
    QString FGrpName;
    float FPreampGaindB = 0;
    bool FProgGainKrev3 = false;
    float FDC = 0;
    TDktInputMode FInpMode = TDktInputMode::dktim_NA;
    TPulsingMode FPulsingMode = TPulsingMode::pmNone;
    TPulsingModes FPulsingModes;
    THWChannelCodes FValidFor;
    bool FIdRejected = false;
};

class TDktInputDevicesList : public TXMLPersistentList<TDktInputDeviceRec> {
public:
    static constexpr const char* DocumentTitle = "Dekt-2 Input Devices";
    static constexpr uint16_t DocumentVersion = 0x0100;

    // The process-wide list; loads the catalogue whenever it holds no
    // record (so at most once, since a load always leaves one).
    static TDktInputDevicesList& Instance();
    // The catalogue file: set by SetCatalogPath, else
    // <SuiteBinFolder()>Dekt2InputDevices.xml.
    static QString CatalogPath();
    static void SetCatalogPath(const QString& APath);
    // Tests: drops the process-wide list (the next Instance loads again)
    // and counts the loads made through Instance.
    static void ResetInstance();
    static int32_t InstanceLoadCount();

    bool LoadBinY5();
    // Replaces the records with those of the file; false (and the default
    // record only) for a missing, unreadable or foreign file. A record whose
    // "ID" is outside 0..255 is left out.
    bool LoadFromFile(const QString& AFileName);
    bool SaveToFile(const QString& AFileName);
    void BuildIndexList();
    // The record with the id, else that of id 0.
    TDktInputDeviceRec* GetDevice(uint8_t ADeviceID) const;
    int32_t IndexLength() const { return int32_t(FDevicesById.size()); }

    // "File "<name>": <reason>" of the last load; empty after success.
    const QString& ErrorMessage() const { return FErrorMessage; }
    // Problems with single values of the last load ("Invalid value ...").
    const QStringList& LoadMessages() const { return FLoadMessages; }

    static void DescribeType(TTypeBuilder<TDktInputDevicesList>& b);

private:
    std::vector<TDktInputDeviceRec*> FDevicesById;
    QString FErrorMessage;
    QStringList FLoadMessages;
};

// Instance().GetDevice(AID).
TDktInputDeviceRec* InputDeviceByID(uint8_t AID);
