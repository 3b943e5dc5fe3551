/*
 * Translates the file header and set headers of a transient recording between bytes and structs,
 * and works out where each set and sample lies. ReadFileHeader or InitFileHeader has to fill
 * FFileHeader first, because GetSetPosition and the set count are taken from it; CheckFormat then
 * judges that header against the limits of the format and the file size. ReadSetHeader loads one
 * set header into FSetHeader, and the threshold and scale methods answer from it until another one
 * is loaded.
 */
#include "storage/trzelk4.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/lebytes.h"
#include "storage/storage_ae.h"

using namespace le;

// ---------------------------------------------------------------- headers

void TTRFileHeaderV2::Decode(const uint8_t* b)
{
    GetBytes(b, 0, IDStr);
    GetBytes(b, 64, Comment);
    Version = GetU16(b, 320);
    HeaderSize = GetU16(b, 322);
    ParameterSize = GetU16(b, 324);
    Dummy1 = GetU16(b, 326);
    Dummy2 = GetU16(b, 328);
    SetHeaderSize = GetU16(b, 330);
    SetsOnFile = GetI32(b, 332);
    SamplesPerSet = GetU32(b, 336);
    BytesPerSample = b[340];
    BitsPerSample = b[341];
    GetBytes(b, 342, TimeOfStart);
    SampleRate = GetI32(b, 356);
    TimeBase = GetI32(b, 360);
    BytesPerSet = GetI32(b, 364);
    MaxSetsOnFile = GetI32(b, 368);
    FileTag = GetU32(b, 372);
    // The last field ends at 376 + 648 = 1024, so b must hold a full Zelk4FileHeaderSize bytes.
    GetBytes(b, 376, Dummy);
}

void TTRFileHeaderV2::Encode(uint8_t* b) const
{
    // The callers pass an uninitialised array; clearing it keeps stack content out of the file
    // wherever no Put call writes.
    std::memset(b, 0, Zelk4FileHeaderSize);
    PutBytes(b, 0, IDStr);
    PutBytes(b, 64, Comment);
    PutU16(b, 320, Version);
    PutU16(b, 322, HeaderSize);
    PutU16(b, 324, ParameterSize);
    PutU16(b, 326, Dummy1);
    PutU16(b, 328, Dummy2);
    PutU16(b, 330, SetHeaderSize);
    PutI32(b, 332, SetsOnFile);
    PutU32(b, 336, SamplesPerSet);
    b[340] = BytesPerSample;
    b[341] = BitsPerSample;
    PutBytes(b, 342, TimeOfStart);
    PutI32(b, 356, SampleRate);
    PutI32(b, 360, TimeBase);
    PutI32(b, 364, BytesPerSet);
    PutI32(b, 368, MaxSetsOnFile);
    PutU32(b, 372, FileTag);
    PutBytes(b, 376, Dummy);
}

void TTRSetHeaderV2::Decode(const uint8_t* b)
{
    SetType = GetU16(b, 0);
    Channel = GetU16(b, 2);
    Status = GetU16(b, 4);
    DummyB = b[6];
    TriggerMode = b[7];
    AbsTime = GetI64(b, 8);
    TRIndex = GetI32(b, 16);
    PreTriggerSamples = GetI32(b, 20);
    Amplitude = GetU16(b, 24);
    Threshold = GetU16(b, 26);
    Threshold17 = GetU16(b, 28);
    DummyW = GetU16(b, 30);
    Gain = GetF32(b, 32);
    RiseTimex = GetF32(b, 36);
    Durationx = GetF32(b, 40);
    Countsx = GetF32(b, 44);
    Energyx = GetF32(b, 48);
    GetBytes(b, 52, PaxChannelsx);
    PCTDx = GetI32(b, 84);
    PCTAx = GetI32(b, 88);
    GetBytes(b, 92, Maintenance);
    GetBytes(b, 108, Dummy);
}

void TTRSetHeaderV2::Encode(uint8_t* b) const
{
    std::memset(b, 0, Zelk4SetHeaderSize);
    PutU16(b, 0, SetType);
    PutU16(b, 2, Channel);
    PutU16(b, 4, Status);
    b[6] = DummyB;
    b[7] = TriggerMode;
    PutI64(b, 8, AbsTime);
    PutI32(b, 16, TRIndex);
    PutI32(b, 20, PreTriggerSamples);
    PutU16(b, 24, Amplitude);
    PutU16(b, 26, Threshold);
    PutU16(b, 28, Threshold17);
    PutU16(b, 30, DummyW);
    PutF32(b, 32, Gain);
    PutF32(b, 36, RiseTimex);
    PutF32(b, 40, Durationx);
    PutF32(b, 44, Countsx);
    PutF32(b, 48, Energyx);
    PutBytes(b, 52, PaxChannelsx);
    PutI32(b, 84, PCTDx);
    PutI32(b, 88, PCTAx);
    PutBytes(b, 92, Maintenance);
    PutBytes(b, 108, Dummy);
}

// ---------------------------------------------------------------- TTRFileZelk4

TTRFileZelk4::TTRFileZelk4(const QString& AFileName) : TTRBasicFile2(AFileName) {}

// Sets count from 1. With the values of InitFileHeader, set 1 starts at 1024 + 36864 = 37888. The
// casts keep the arithmetic in 64 bits, so positions in large files do not overflow.
int64_t TTRFileZelk4::GetSetPosition(int32_t ASetNo) const
{
    return static_cast<int64_t>(FFileHeader.HeaderSize) + FFileHeader.ParameterSize +
           (static_cast<int64_t>(ASetNo) - 1) * FullSetSize();
}

bool TTRFileZelk4::SeekSet(int32_t ASetNo)
{
    if (ASetNo < 1 || ASetNo > SetsOnFile())
        return false;
    return FFile->Seek(GetSetPosition(ASetNo));
}

bool TTRFileZelk4::SeekSample(int32_t ASetNo, int32_t OffsetSamples)
{
    if (SetsOnFile() < ASetNo)
        return false;
    // Samples are 2 bytes whatever the header's BytesPerSample says, so that
    // positions and the bounds of SeekAndRead agree.
    return FFile->Seek(GetSetPosition(ASetNo) + Zelk4SetHeaderSize + static_cast<int64_t>(OffsetSamples) * 2);
}

// The result is never below the number of sets counted: fields of 0 and 12 give 12.
int32_t TTRFileZelk4::MaxSetsOnFile() const
{
    return std::max(FFileHeader.MaxSetsOnFile, FFileHeader.SetsOnFile);
}

// The header field is unsigned, the interface signed: 3000000000 is reported as 2147483647 instead
// of turning negative.
int32_t TTRFileZelk4::SamplesPerSet() const
{
    return static_cast<int32_t>(
        std::min<uint32_t>(FFileHeader.SamplesPerSet, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
}

// CheckFormat lets a time base of 0 pass, and it is read here as the value that InitFileHeader
// writes.
int32_t TTRFileZelk4::TimeBase() const
{
    return FFileHeader.TimeBase == 0 ? 10000000 : FFileHeader.TimeBase;
}

float TTRFileZelk4::VScaleFactor() const
{
    // Kept for the gain it was computed for: reading set after set asks for
    // it once per set, mostly for the same gain.
    uint32_t gainBits;
    // Comparing bits instead of floats lets a NaN gain match itself, so that its result is reused
    // too.
    std::memcpy(&gainBits, &FSetHeader.Gain, sizeof gainBits);
    if (FScaleKnown && gainBits == FScaleGainBits)
        return FScale;
    // 10000 mV / 65536 per step at 0 dB, divided by the gain.
    float factor = 1.0f;
    // The gain is in dB: 20 dB gives a power of 10, and so 0.0152587890625 mV per step.
    const double power = std::pow(10.0, static_cast<double>(FSetHeader.Gain) / 20.0);
    // A NaN or infinite gain, or one so low that the power underflows to 0, leaves the factor at
    // 1.0.
    if (std::isfinite(power) && power != 0.0) {
        factor = static_cast<float>(0.152587890625 / power);
        // Narrowing to float can fail where the double was fine: at 1000 dB the quotient is about
        // 1.5e-51, which becomes 0 as a float.
        if (!std::isfinite(factor) || factor == 0.0f)
            factor = 1.0f;
    }
    FScale = factor;
    FScaleGainBits = gainBits;
    FScaleKnown = true;
    return factor;
}

float TTRFileZelk4::ThrScaleFactor() const
{
    return FSetHeader.Threshold17 != 0 ? VScaleFactor() / 2.0f : VScaleFactor();
}

float TTRFileZelk4::ThresholdPos() const
{
    // Threshold17 counts half steps and takes precedence when set. At 0 dB, 200 contributes 200 *
    // 0.152587890625 / 2 = 15.2587890625 mV, as much as a Threshold of 100.
    if (FSetHeader.Threshold17 != 0)
        return (VScaleOffset() + static_cast<float>(FSetHeader.Threshold17)) * VScaleFactor() / 2.0f;
    return (VScaleOffset() + static_cast<float>(FSetHeader.Threshold)) * VScaleFactor();
}

// Must give the same position as SeekSample. With the values of InitFileHeader, sample 10 of set 1
// lies at 37888 + 128 + 20 = 38036.
int64_t TTRFileZelk4::SamplePosition(int32_t ASetNo, int32_t OffsetSamples) const
{
    return GetSetPosition(ASetNo) + Zelk4SetHeaderSize + static_cast<int64_t>(OffsetSamples) * 2;
}

bool TTRFileZelk4::WriteFileHeader()
{
    DropReadBlock();
    uint8_t buf[Zelk4FileHeaderSize];
    FFileHeader.Encode(buf);
    // The chain stops at the first failing step, so Reset runs only after the whole header was
    // written.
    return FFile->Seek(0) && FFile->Write(buf, Zelk4FileHeaderSize) && FFile->Reset();
}

void TTRFileZelk4::InitFileHeader()
{
    FFileHeader = TTRFileHeaderV2{};
    // sizeof counts the terminating zero as well, 34 bytes in all, which fits the 64-byte field.
    std::memcpy(FFileHeader.IDStr.data(), Zelk4FileTag, sizeof Zelk4FileTag);
    FFileHeader.Version = Zelk4Version;
    FFileHeader.HeaderSize = Zelk4FileHeaderSize;
    FFileHeader.ParameterSize = 36864;
    FFileHeader.SetHeaderSize = Zelk4SetHeaderSize;
    FFileHeader.SetsOnFile = 0;
    FFileHeader.BytesPerSet = 4096;
    // 2044 samples take 4088 bytes and fit the 4096 of BytesPerSet; above 2048 samples CheckFormat
    // would refuse the header.
    FFileHeader.SamplesPerSet = 2044;
    FFileHeader.BytesPerSample = 2;
    FFileHeader.BitsPerSample = 16;
    FFileHeader.SampleRate = 10000000;
    FFileHeader.TimeBase = 10000000;
}

namespace {

// Byte-wise comparison of the zero-terminated tag field with the tag.
bool TagMatches(const std::array<char, 64>& id)
{
    // A field without a terminator yields 64, so the length test rejects it, as it does a longer
    // text that merely begins with the tag.
    const size_t len = ::strnlen(id.data(), id.size());
    return len == std::strlen(Zelk4FileTag) && std::memcmp(id.data(), Zelk4FileTag, len) == 0;
}

}  // namespace

bool TTRFileZelk4::ReadFileHeader()
{
    // Cleared first, so that a failed read leaves a set count of 0 and not the count of an earlier
    // header.
    FFileHeader = TTRFileHeaderV2{};
    DropReadBlock();
    uint8_t buf[Zelk4FileHeaderSize];
    if (!FFile->Seek(0) || !FFile->Read(buf, Zelk4FileHeaderSize))
        return false;
    FFileHeader.Decode(buf);
    if (!TagMatches(FFileHeader.IDStr) || FFileHeader.Version != Zelk4Version)
        return false;
    // Only the sets the file holds whole are counted: the last set of a
    // recording that was cut short is left out.
    if (FFileHeader.BytesPerSet >= 0)
        FFileHeader.SetsOnFile = CompleteSets(GetSetPosition(1), FullSetSize(),
                                              Zelk4SetHeaderSize + static_cast<int64_t>(FFileHeader.SamplesPerSet) * 2,
                                              FFileHeader.SetsOnFile);
    return true;
}

bool TTRFileZelk4::CheckFormat()
{
    const TTRFileHeaderV2& h = FFileHeader;
    if (!TagMatches(h.IDStr) || h.Version > Zelk4Version || h.HeaderSize != Zelk4FileHeaderSize ||
        h.SetHeaderSize != Zelk4SetHeaderSize)
        return false;
    // The header must describe a file that can be read: 2-byte samples that
    // fit their slot, a sample rate, no negative sizes, and every set that
    // it counts present in the file.
    if (h.BytesPerSample != 2 || h.BytesPerSet < 0 || h.SetsOnFile < 0 || h.SampleRate <= 0 || h.TimeBase < 0)
        return false;
    // Checked whatever the set count: no reader takes sets this large.
    if (static_cast<int64_t>(h.SamplesPerSet) * 2 > h.BytesPerSet || h.SamplesPerSet > uint32_t(MaxTRSamples))
        return false;
    // ReadFileHeader counts only the complete sets; this holds unless the
    // file shrank since.
    if (h.SetsOnFile > 0) {
        // Only the samples of the last set must be present, not the rest of its slot. With the
        // values of InitFileHeader, one set needs 37888 + 128 + 4088 = 42104 bytes.
        const int64_t end = GetSetPosition(h.SetsOnFile) + Zelk4SetHeaderSize + static_cast<int64_t>(h.SamplesPerSet) * 2;
        if (end > FFile->Size())
            return false;
    }
    return true;
}

bool TTRFileZelk4::ReadSetHeader(int32_t ASetNo)
{
    uint8_t buf[Zelk4SetHeaderSize];
    // On failure FSetHeader keeps the set loaded before, and the getters go on answering for that
    // one.
    if (ASetNo < 1 || ASetNo > SetsOnFile() || !ReadAt(GetSetPosition(ASetNo), buf, Zelk4SetHeaderSize))
        return false;
    FSetHeader.Decode(buf);
    return true;
}

bool TTRFileZelk4::WriteSetHeader(int32_t ASetNo)
{
    uint8_t buf[Zelk4SetHeaderSize];
    FSetHeader.Encode(buf);
    DropReadBlock();
    // SeekSet refuses numbers above SetsOnFile, so the count must include a set before its header
    // can be written.
    return SeekSet(ASetNo) && FFile->Write(buf, Zelk4SetHeaderSize);
}
