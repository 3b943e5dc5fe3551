/*
 * Converts a diagram's header and axis texts to one fixed-size block and back. ToBlock fills the
 * block's leading fields and passes each text to PutRecord, and Save writes the result in a single
 * call. Load checks those leading fields before GetRecord changes any text. Both directions index
 * the same offset table, so their pointer arrays must list the texts in the same order.
 */
#include "diagram/legstrg.h"

#include "base/fileclas.h"
#include "base/lebytes.h"
#include "base/unicodes.h"

namespace {

constexpr const char* kIdent = "TDiagramLegend";
constexpr uint16_t kVersion = 256;
// The last record starts at 3712 and 3712 + 384 = 4096, so a larger record would run past the
// block.
constexpr int kRecordSize = 384;
constexpr int kVisibleOffset = 256;
constexpr int kAlignOffset = 258;
// Record offsets: left, right and bottom header, then (behind 768 reserved
// bytes) the X, Y and Z axis texts.
constexpr int kRecords[6] = {1024, 1408, 1792, 2944, 3328, 3712};

void PutRecord(uint8_t* r, const TLegendString& s)
{
    // The length byte and at most 255 text bytes fill offsets 0 to 255, ending just before the
    // visible flag.
    StringToUtf8Short(r, 255, s.Caption());
    r[kVisibleOffset] = s.Visible() ? 1 : 0;
    r[kAlignOffset] = uint8_t(s.Alignment());
}

void GetRecord(const uint8_t* r, TLegendString& s)
{
    s.SetCaption(Utf8ShortToString(r));
    s.SetVisible(r[kVisibleOffset] != 0);
    const uint8_t a = r[kAlignOffset];
    // An alignment byte above taCenter, such as 7, falls back to left.
    s.SetAlignment(a <= taCenter ? TAlignment(a) : taLeftJustify);
}

}  // namespace

void TLegendString::Assign(const TLegendString* Source)
{
    if (Source)
        *this = *Source;
}

void TDiagramLegend::Assign(const TDiagramLegend* Source)
{
    if (Source)
        *this = *Source;
}

void TDiagramLegend::ToBlock(uint8_t (&b)[BlockSize]) const
{
    // PutRecord skips bytes such as 257, and Save's buffer starts uninitialised, so without this
    // stray stack bytes would reach the file.
    std::fill(std::begin(b), std::end(b), uint8_t(0));
    StrCopyAnsi(b, BlockIdentSize, kIdent);
    le::PutU16(b, BlockVersionOffset, kVersion);
    le::PutU16(b, BlockHeaderSizeOffset, BlockSize);
    le::PutI32(b, BlockTotalSizeOffset, BlockSize);
    b[24] = FLegendVisible ? 1 : 0;
    const TLegendString* texts[6] = {&FHeaderLeft, &FHeaderRight, &FHeaderBot, &FAxisTextX, &FAxisTextY, &FAxisTextZ};
    for (int i = 0; i < 6; ++i)
        PutRecord(b + kRecords[i], *texts[i]);
}

bool TDiagramLegend::Save(TFile& AFile) const
{
    uint8_t b[BlockSize];
    ToBlock(b);
    return AFile.Write(b, BlockSize);
}

bool TDiagramLegend::Load(TFile& AFile)
{
    uint8_t b[BlockSize] = {};
    if (!AFile.Read(b, BlockSize) || CompareIdentField(b, BlockIdentSize, kIdent) != 0 ||
        le::GetU16(b, BlockVersionOffset) != kVersion || le::GetU16(b, BlockHeaderSizeOffset) != BlockSize)
        return false;
    FLegendVisible = b[24] != 0;
    TLegendString* texts[6] = {&FHeaderLeft, &FHeaderRight, &FHeaderBot, &FAxisTextX, &FAxisTextY, &FAxisTextZ};
    for (int i = 0; i < 6; ++i)
        GetRecord(b + kRecords[i], *texts[i]);
    return true;
}
