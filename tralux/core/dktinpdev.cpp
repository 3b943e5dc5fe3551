/*
 * Fills a process-wide list of input devices from an XML file and answers lookups by id.
 * InputDeviceByID goes through Instance, which loads the list when it is empty; LoadFromFile reads
 * the records, drops those whose id was rejected, and has BuildIndexList make the table that
 * GetDevice reads. The table holds plain pointers to the list's records, so it has to be rebuilt
 * after the list changes.
 */
#include "tralux/core/dktinpdev.h"

#include <algorithm>
#include <memory>

#include "base/delaydll.h"
#include "base/xmlstream.h"

void DescribeType(TTypeBuilder<TDktInputMode>& b)
{
    b.Name("TDktInputMode")
        .EnumNames({"dktim_NA", "dktim_Mode1_DC28V50Ohm", "dktim_Mode2_AC0V100kOhm", "dktim_Mode3_DCxV200Ohm",
                    "dktim_Mode4_DCxV50Ohm"});
}

void DescribeType(TTypeBuilder<TPulsingMode>& b)
{
    b.Name("TPulsingMode").EnumNames({"pmNone", "pmPulseThru", "pmASTPulse", "pmCCT"});
}

void DescribeType(TTypeBuilder<THWChannelCode>& b)
{
    b.Name("THWChannelCode").EnumNames({"hwccUnknown", "hwccDektP", "hwccDekt2", "hwccDekt4"});
}

// --- TDktInputDeviceRec --------------------------------------------------------------

void TDktInputDeviceRec::SetDefaults()
{
    // Id 0 matters here: BuildIndexList puts a record with these values into slot 0 when the
    // catalogue has no device 0.
    Setup(0, QStringLiteral("<undefined>"), QString(), 34.0f, false, 0.0f, TDktInputMode::dktim_Mode2_AC0V100kOhm,
          TPulsingMode::pmNone, TPulsingModes{TPulsingMode::pmNone}, THWChannelCodes{});
}

void TDktInputDeviceRec::Setup(uint8_t ADevID, const QString& AName, const QString& AGrpName, float APreampGaindB,
                               bool AProgGainKrev3, float ADC, TDktInputMode AInpMode, TPulsingMode APulsingMode,
                               TPulsingModes APulsingModes, THWChannelCodes AValidFor)
{
    FDevID = ADevID;
    FName = AName;
    FGrpName = AGrpName;
    FPreampGaindB = APreampGaindB;
    FProgGainKrev3 = AProgGainKrev3;
    FDC = ADC;
    FInpMode = AInpMode;
    FPulsingMode = APulsingMode;
    FPulsingModes = APulsingModes;
    FValidFor = AValidFor;
}

namespace {

// Member AIndex of a set as a Boolean; indices above 7 are never members
// and are ignored when set.
template <class S>
bool SetMember(S set, int32_t index)
{
    // The range test comes first because shifting by a negative count is undefined. With bits 6
    // (binary 110), indices 1 and 2 give true, 0 and 3 give false.
    return index >= 0 && index <= 7 && ((set.ToBits() >> index) & 1) != 0;
}

template <class S>
void SetSetMember(S& set, int32_t index, bool value)
{
    if (index < 0 || index > 7)
        return;
    // Index 2 gives bit 4: setting it turns bits 3 into 7, clearing it turns 7 back into 3. The
    // other members keep their state.
    const auto bit = uint8_t(1u << index);
    set = S::FromBits(value ? uint8_t(set.ToBits() | bit) : uint8_t(set.ToBits() & ~bit));
}

} // namespace

bool TDktInputDeviceRec::GetPulsingFlag(int32_t AIndex) const
{
    return SetMember(FPulsingModes, AIndex);
}

void TDktInputDeviceRec::SetPulsingFlag(int32_t AIndex, bool AValue)
{
    SetSetMember(FPulsingModes, AIndex, AValue);
}

bool TDktInputDeviceRec::GetValidFlag(int32_t AIndex) const
{
    return SetMember(FValidFor, AIndex);
}

void TDktInputDeviceRec::SetValidFlag(int32_t AIndex, bool AValue)
{
    SetSetMember(FValidFor, AIndex, AValue);
}

void TDktInputDeviceRec::XMLPersistNotify(TXMLSerializer*, const std::function<QDomElement()>& AGetNode, bool&,
                                          TXMLNotifyKind AKind)
{
    // Other notifications leave the flag alone, so LoadFromFile can still test it once reading is
    // over.
    if (AKind != xnBeforeRead)
        return;
    // The id is one byte: a larger number in the file must not turn into
    // the id of another device.
    QString text;
    int32_t id = 0;
    // Assigned on each read, so an earlier rejection does not stick. "256" and "-1" are rejected;
    // a missing ID or text that is no integer is not. The record is only marked here, and
    // LoadFromFile removes it.
    FIdRejected = ReadXMLText(AGetNode(), QStringLiteral("ID"), text) && TryStrToInt(text, id) && (id < 0 || id > 255);
}

void TDktInputDeviceRec::DescribeType(TTypeBuilder<TDktInputDeviceRec>& b)
{
    using R = TDktInputDeviceRec;
    b.Name("TDktInputDeviceRec").Implements<IXMLPersistNotify>().Annotate(TXMLPersistAttribute("InputDevice"));
    b.Field<&R::FDevID>("FDevID", TXMLPersistAttribute("ID"));
    b.Field<&R::FName>("FName", TXMLPersistAttribute("Name"));
    b.Field<&R::FGrpName>("FGrpName", TXMLPersistAttribute("GroupName"));
    b.Field<&R::FPreampGaindB>("FPreampGaindB", TXMLPersistAttribute("PreampGaindB", 1));
    b.Field<&R::FProgGainKrev3>("FProgGainKrev3", TXMLPersistAttribute("ProgGain"));
    b.Field<&R::FDC>("FDC", TXMLPersistAttribute("DC", 2));
    b.Field<&R::FInpMode>("FInpMode", TXMLPersistAttribute("InputMode"));
    b.Field<&R::FPulsingMode>("FPulsingMode", TXMLPersistAttribute("PulsingMode"));
    // The number is the enumerator's ordinal, handed to the flag accessors as AIndex: 1 is
    // pmPulseThru, 2 is pmASTPulse. Reordering the enum would tie the XML names to other modes.
    b.IndexedProperty<&R::GetPulsingFlag, &R::SetPulsingFlag>("pm_PT", 1, TXMLPersistAttribute("pm_PulseThrough"));
    b.IndexedProperty<&R::GetPulsingFlag, &R::SetPulsingFlag>("pm_AST", 2, TXMLPersistAttribute("pm_AST"));
    // Ordinals of THWChannelCode, from 1 for hwccDektP to 3 for hwccDekt4; hwccUnknown (0) is not
    // stored.
    b.IndexedProperty<&R::GetValidFlag, &R::SetValidFlag>("vf_DektP", 1, TXMLPersistAttribute("vf_DektP"));
    b.IndexedProperty<&R::GetValidFlag, &R::SetValidFlag>("vf_Dekt2", 2, TXMLPersistAttribute("vf_Dekt-2"));
    b.IndexedProperty<&R::GetValidFlag, &R::SetValidFlag>("vf_Dekt4", 3, TXMLPersistAttribute("vf_Dekt-4"));
}

// --- TDktInputDevicesList ----------------------------------------------------------------

namespace {

std::unique_ptr<TDktInputDevicesList>& InstancePtr()
{
    static std::unique_ptr<TDktInputDevicesList> p;
    return p;
}

QString& CatalogOverride()
{
    static QString path;
    return path;
}

int32_t GInstanceLoads = 0;

} // namespace

void TDktInputDevicesList::DescribeType(TTypeBuilder<TDktInputDevicesList>& b)
{
    b.Name("TDktInputDevicesList")
        .Parent<TXMLPersistentList<TDktInputDeviceRec>>()
        .Annotate(TXMLPersistAttribute("InputDeviceList", "InputDevice"));
}

TDktInputDevicesList& TDktInputDevicesList::Instance()
{
    std::unique_ptr<TDktInputDevicesList>& p = InstancePtr();
    if (!p)
        p = std::make_unique<TDktInputDevicesList>();
    // Tests the count, not just the pointer, so a list that was emptied is loaded again. A failed
    // load leaves the default record, so a missing file is not retried at every lookup.
    if (p->Count() == 0) {
        ++GInstanceLoads;
        p->LoadBinY5();
    }
    return *p;
}

QString TDktInputDevicesList::CatalogPath()
{
    const QString& o = CatalogOverride();
    return o.isEmpty() ? SuiteBinFolder() + QStringLiteral("Dekt2InputDevices.xml") : o;
}

void TDktInputDevicesList::SetCatalogPath(const QString& APath)
{
    // A list already loaded keeps its records until it is reset or loaded again. An empty path
    // restores the default file name.
    CatalogOverride() = APath;
}

void TDktInputDevicesList::ResetInstance()
{
    InstancePtr().reset();
    GInstanceLoads = 0;
}

int32_t TDktInputDevicesList::InstanceLoadCount()
{
    return GInstanceLoads;
}

bool TDktInputDevicesList::LoadBinY5()
{
    return LoadFromFile(CatalogPath());
}

bool TDktInputDevicesList::LoadFromFile(const QString& AFileName)
{
    // From here until BuildIndexList runs, the table still holds the previous records' pointers,
    // so GetDevice must not be called in between.
    Clear();
    FLoadMessages.clear();
    TXMLFileDocProp doc;
    const bool ok = doc.QuickLoadAndCheck(AFileName, false, false, 0, QString::fromLatin1(DocumentTitle),
                                          DocumentVersion);
    FErrorMessage = doc.ErrorMessage();
    if (ok) {
        doc.XMLIn(*this);
        FLoadMessages = doc.Serializer().Messages();
        // Runs backwards so that a deletion does not shift the records still to be tested.
        for (int32_t i = Count() - 1; i >= 0; --i)
            if (GetItem(i)->IdRejected())
                Delete(i);
    }
    // Needed after a failure too: it gives the emptied list its default device.
    BuildIndexList();
    return ok;
}

bool TDktInputDevicesList::SaveToFile(const QString& AFileName)
{
    // Title and version are the ones LoadFromFile checks for.
    return TXMLFileDocProp::cQuickSaveToFile(*this, AFileName, QString::fromLatin1(DocumentTitle), DocumentVersion,
                                             QString(), false, false, 0);
}

void TDktInputDevicesList::BuildIndexList()
{
    FDevicesById.clear();
    // Only a first guess, at least 1 so that slot 0 exists. Ids 0, 5, 3 start with length 4 from
    // the last record, and id 5 then grows the table to 6.
    size_t length = std::max<size_t>(1, size_t(Count()));
    if (Count() > 0)
        length = std::max<size_t>(length, size_t(Last()->DevID()) + 1);
    FDevicesById.assign(length, nullptr);
    for (TDktInputDeviceRec* rec : *this) {
        const size_t id = rec->DevID();
        if (id >= FDevicesById.size())
            FDevicesById.resize(id + 1, nullptr);
        // With duplicate ids the later record wins the slot; the earlier one stays in the list but
        // cannot be found by id.
        FDevicesById[id] = rec;
    }
    // Inserting at the front moves the other records' positions, which does no harm because the
    // table stores pointers, not positions.
    if (!FDevicesById[0]) {
        auto* def = new TDktInputDeviceRec();
        Insert(0, def);
        FDevicesById[0] = def;
    }
}

TDktInputDeviceRec* TDktInputDevicesList::GetDevice(uint8_t ADeviceID) const
{
    // The table is empty only before the first BuildIndexList; afterwards slot 0 is filled, so the
    // fallback below is not null.
    if (FDevicesById.empty())
        return nullptr;
    if (ADeviceID < FDevicesById.size() && FDevicesById[ADeviceID])
        return FDevicesById[ADeviceID];
    return FDevicesById[0];
}

TDktInputDeviceRec* InputDeviceByID(uint8_t AID)
{
    return TDktInputDevicesList::Instance().GetDevice(AID);
}
