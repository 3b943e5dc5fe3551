/*
 * Copies a diagram's settings record, and moves it to and from a file as one 512-byte header that
 * the correlator block may follow. Save and Load share no table of offsets; each spells out the
 * byte positions itself, so a change in one has to be made in the other. Save fills the header in
 * memory and writes it in one go, which leaves the order of the puts free. Load tests what it can
 * refuse before it stores the first value. A new field also needs a line in Assign and in
 * DescribeType.
 */
#include "trview/trdiadefs.h"

#include <cstring>

#include "base/fileclas.h"
#include "base/lebytes.h"
#include "base/unicodes.h"
#include "base/vxmlwrap.h"

using namespace le;

namespace {

// Fourteen characters, which leaves two spare bytes in the 16-byte identifier field.
constexpr char Ident[] = "TRDiaContainer";
// Highest ordinals of the display modes, windows and filters.
constexpr int MaxDisplay = 2;
// Load refuses ordinals above this one, so a window type added behind wtBlackman stays unreadable
// until the bound is moved.
constexpr int MaxWindow = int(TFFTWindowType::wtBlackman);
constexpr int MaxFilter = int(dfBandReject);

}  // namespace

// A leading @ makes an attribute, and a prefix such as Client/ or Filter/ puts it on a child
// element. The XML names are independent of the field names: FAssignedChannel, for example, goes
// by FixedChan.
void TTrDiaSetup::DescribeType(TTypeBuilder<TTrDiaSetup>& b)
{
    using S = TTrDiaSetup;
    b.Name("TTrDiaSetup");
    b.Field<&S::FHasClient>("FHasClient", TXMLPersistAttribute("@HasClient"));
    b.Field<&S::FMasterOffset>("FMasterOffset", TXMLPersistAttribute("@Offset"));
    b.Field<&S::FMasterRange>("FMasterRange", TXMLPersistAttribute("@Range"));
    b.Field<&S::FMasterDisplay>("FMasterDisplay", TXMLPersistAttribute("@Display"));
    b.Field<&S::FMasterWindow>("FMasterWindow", TXMLPersistAttribute("@Window"));
    b.Field<&S::FMasterSetNo>("FMasterSetNo", TXMLPersistAttribute("@SetNo"));
    b.Field<&S::FFFTMinSamples>("FFFTMinSamples", TXMLPersistAttribute("@FFTMinSamples"));
    b.Field<&S::FFFTMaxFreq>("FFFTMaxFreq", TXMLPersistAttribute("@FFTMaxFreq"));
    b.Field<&S::FFFTMinFreq>("FFFTMinFreq", TXMLPersistAttribute("@FFTMinFreq"));
    b.Field<&S::FClientOffset>("FClientOffset", TXMLPersistAttribute("Client/@Offset"));
    b.Field<&S::FClientRange>("FClientRange", TXMLPersistAttribute("Client/@Range"));
    b.Field<&S::FClientDisplay>("FClientDisplay", TXMLPersistAttribute("Client/@Display"));
    b.Field<&S::FMasterFixScale>("FMasterFixScale", TXMLPersistAttribute("@FixScale"));
    b.Field<&S::FClientFixScale>("FClientFixScale", TXMLPersistAttribute("Client/@FixScale"));
    b.Field<&S::FFilterFilter>("FFilterFilter", TXMLPersistAttribute("Filter/@Type"));
    b.Field<&S::FAssignedChannel>("FAssignedChannel", TXMLPersistAttribute("@FixedChan"));
    b.Field<&S::FFilterLoFreq>("FFilterLoFreq", TXMLPersistAttribute("Filter/@LoFreq"));
    b.Field<&S::FFilterHiFreq>("FFilterHiFreq", TXMLPersistAttribute("Filter/@HiFreq"));
    b.Field<&S::FFilterSlope>("FFilterSlope", TXMLPersistAttribute("Filter/@Slope"));
    b.Field<&S::FMasterFixMax>("FMasterFixMax", TXMLPersistAttribute("@FixMax"));
    b.Field<&S::FClientFixMax>("FClientFixMax", TXMLPersistAttribute("Client/@FixMax"));
    b.Field<&S::FCorrelators>("FCorrelators", TXMLPersistAttribute("Correlators", "Corelator"));
}

// Copying by constructor or operator is deleted, so a field left out here keeps its old value in
// the target without any message.
void TTrDiaSetup::Assign(const TTrDiaSetup& Source)
{
    if (&Source == this)
        return;
    FHasClient = Source.FHasClient;
    FMasterOffset = Source.FMasterOffset;
    FMasterRange = Source.FMasterRange;
    FMasterDisplay = Source.FMasterDisplay;
    FMasterWindow = Source.FMasterWindow;
    FMasterSetNo = Source.FMasterSetNo;
    FFFTMinSamples = Source.FFFTMinSamples;
    FFFTMaxFreq = Source.FFFTMaxFreq;
    FFFTMinFreq = Source.FFFTMinFreq;
    FClientOffset = Source.FClientOffset;
    FClientRange = Source.FClientRange;
    FClientDisplay = Source.FClientDisplay;
    FMasterFixScale = Source.FMasterFixScale;
    FClientFixScale = Source.FClientFixScale;
    FFilterFilter = Source.FFilterFilter;
    FAssignedChannel = Source.FAssignedChannel;
    FFilterLoFreq = Source.FFilterLoFreq;
    FFilterHiFreq = Source.FFilterHiFreq;
    FFilterSlope = Source.FFilterSlope;
    FMasterFixMax = Source.FMasterFixMax;
    FClientFixMax = Source.FClientFixMax;
    FCorrelators.Assign(&Source.FCorrelators);
}

// The buffer starts zeroed, so whatever is not put below, such as the client fields without a
// client, is stored as 0.
bool TTrDiaSetup::Save(TFile& AFile) const
{
    uint8_t h[HeaderSize] = {};
    StrCopyAnsi(h, BlockIdentSize, Ident);
    PutU16(h, BlockVersionOffset, Version);
    h[24] = FHasClient ? 1 : 0;
    PutI32(h, 28, FMasterOffset);
    PutI32(h, 32, FMasterRange);
    // The cast keeps the low byte and the u16 put adds a zero high byte: display mode 2 becomes
    // the bytes 2, 0. Load reads just the first of the two.
    PutU16(h, 36, uint8_t(FMasterDisplay));
    PutU16(h, 38, uint8_t(FMasterWindow));
    PutI32(h, 40, FMasterSetNo);
    PutI32(h, 44, FFFTMinSamples);
    PutI32(h, 48, FFFTMaxFreq);
    PutI32(h, 52, FFFTMinFreq);
    h[66] = FMasterFixScale ? 1 : 0;
    PutF32(h, 84, FMasterFixMax);
    PutU16(h, 70, FAssignedChannel);
    if (FHasClient) {
        PutI32(h, 56, FClientOffset);
        PutI32(h, 60, FClientRange);
        PutU16(h, 64, uint8_t(FClientDisplay));
        h[67] = FClientFixScale ? 1 : 0;
        PutF32(h, 88, FClientFixMax);
    }
    // Derived from the filter type; the type itself goes to byte 68, and that is the one Load
    // uses.
    h[25] = FFilterFilter != dfNone ? 1 : 0;
    h[68] = uint8_t(FFilterFilter);
    PutI32(h, 72, FFilterLoFreq);
    PutI32(h, 76, FFilterHiFreq);
    PutF32(h, 80, FFilterSlope);
    const bool withCorr = FCorrelators.Count() > 0;
    h[26] = withCorr ? 1 : 0;

    bool ok = AFile.WriteMarkHeader(h, HeaderSize);
    if (ok && withCorr)
        ok = FCorrelators.Save(AFile);
    // UpdateHeader stands to the left of && so that it still runs when an earlier write failed. It
    // comes after the correlators because the total size is only known then.
    if (AFile.IsOpen())
        ok = AFile.UpdateHeader(&h[BlockTotalSizeOffset]) && ok;
    return ok;
}

bool TTrDiaSetup::Load(TFile& AFile)
{
    FCorrelators.Clear();
    uint8_t h[HeaderSize];
    if (!AFile.Read(h, HeaderSize))
        return false;
    // The identifier is compared byte for byte; the header-size field is
    // not looked at.
    if (CompareIdentField(h, BlockIdentSize, Ident) != 0 || GetU16(h, BlockVersionOffset) != Version)
        return false;
    // The bytes are unsigned, so an upper bound is enough to check them. The check precedes the
    // assignments so that a refused header leaves the fields alone.
    const int masterDisplay = h[36], clientDisplay = h[64], window = h[38], filter = h[68];
    if (masterDisplay > MaxDisplay || clientDisplay > MaxDisplay || window > MaxWindow || filter > MaxFilter)
        return false;
    FHasClient = h[24] != 0;
    FMasterOffset = GetI32(h, 28);
    FMasterRange = GetI32(h, 32);
    FMasterDisplay = TTRDisplayMode(masterDisplay);
    FMasterWindow = TFFTWindowType(window);
    FMasterSetNo = GetI32(h, 40);
    FFFTMinSamples = GetI32(h, 44);
    FFFTMaxFreq = GetI32(h, 48);
    FFFTMinFreq = GetI32(h, 52);
    // Read without looking at FHasClient; in a block saved without a client these are zeros.
    FClientOffset = GetI32(h, 56);
    FClientRange = GetI32(h, 60);
    FClientDisplay = TTRDisplayMode(clientDisplay);
    FMasterFixScale = h[66] != 0;
    FClientFixScale = h[67] != 0;
    FFilterFilter = TDigitalFilters(filter);
    FAssignedChannel = GetU16(h, 70);
    FFilterLoFreq = GetI32(h, 72);
    FFilterHiFreq = GetI32(h, 76);
    FFilterSlope = GetF32(h, 80);
    FMasterFixMax = GetF32(h, 84);
    FClientFixMax = GetF32(h, 88);
    // By now the fields hold the new values, so a false from the correlator block does not mean
    // that the record is unchanged.
    if (h[26] != 0)
        return FCorrelators.Load(AFile);
    return true;
}
