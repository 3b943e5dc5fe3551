/*
 * Reads and writes the binary layout of a file header followed by equally spaced sets, each a set
 * header and its 16-bit samples. The file header must be loaded first, since its sizes and set
 * count drive every position and range check. ReadSetHeader then makes one set current, and the
 * scale and threshold are computed from that set's header. Header writes drop the read-ahead block
 * so that later reads do not see old bytes.
 */
#include "storage/trqob3.h"

#include <cstring>

#include "base/lebytes.h"
#include "storage/storage_ae.h"

using namespace le;

void TRFileHeaderType::Decode(const uint8_t* b)
{
    LastSet = GetI32(b, 0);
    Formt = GetU16(b, 4);
    FHSize = GetU16(b, 6);
    SetHSize = GetU16(b, 8);
    LastByte = GetI32(b, 10);
    SetSize = GetI32(b, 14);
    PreTrigger = GetU16(b, 18);
    SampleRate = b[20];
    PageLengthCode = b[21];
    GetBytes(b, 22, KanTrig);
    GetBytes(b, 54, KanGainCode);
    GetBytes(b, 86, AEFile);
    GetBytes(b, 128, Comment);
    GetBytes(b, 170, AEFilt);
    FHCDT1 = GetF32(b, 202);
    FHCDT2 = GetF32(b, 206);
    GetBytes(b, 210, sp1);
}

void TRFileHeaderType::Encode(uint8_t* b) const
{
    // Bytes that no field covers are written as zero instead of stack contents.
    std::memset(b, 0, Qob3FileHeaderSize);
    PutI32(b, 0, LastSet);
    PutU16(b, 4, Formt);
    PutU16(b, 6, FHSize);
    PutU16(b, 8, SetHSize);
    PutI32(b, 10, LastByte);
    PutI32(b, 14, SetSize);
    PutU16(b, 18, PreTrigger);
    b[20] = SampleRate;
    b[21] = PageLengthCode;
    PutBytes(b, 22, KanTrig);
    PutBytes(b, 54, KanGainCode);
    PutBytes(b, 86, AEFile);
    PutBytes(b, 128, Comment);
    PutBytes(b, 170, AEFilt);
    PutF32(b, 202, FHCDT1);
    PutF32(b, 206, FHCDT2);
    PutBytes(b, 210, sp1);
}

// Offsets are fixed and must match Encode exactly; a field moved in one has to move in the other.
void TRSetHeaderType::Decode(const uint8_t* b)
{
    Chan = b[0];
    SRate = b[1];
    PreTrig = GetU16(b, 2);
    AbsTime = GetI64(b, 4);
    PriIndex = GetI32(b, 12);
    HWPage = GetU16(b, 16);
    Status = GetU16(b, 18);
    Thr = b[20];
    Amp = b[21];
    Rise = GetU16(b, 22);
    Dur = GetU16(b, 24);
    Cts = GetU16(b, 26);
    Eny = GetU16(b, 28);
    PoolChs = b[30];
    GainTrig = b[31];
}

void TRSetHeaderType::Encode(uint8_t* b) const
{
    std::memset(b, 0, Qob3SetHeaderSize);
    b[0] = Chan;
    b[1] = SRate;
    PutU16(b, 2, PreTrig);
    PutI64(b, 4, AbsTime);
    PutI32(b, 12, PriIndex);
    PutU16(b, 16, HWPage);
    PutU16(b, 18, Status);
    b[20] = Thr;
    b[21] = Amp;
    PutU16(b, 22, Rise);
    PutU16(b, 24, Dur);
    PutU16(b, 26, Cts);
    PutU16(b, 28, Eny);
    b[30] = PoolChs;
    b[31] = GainTrig;
}

float Qob3GainFactor(int ACode)
{
    static constexpr float factors[6] = {1.0f, 0.7071f, 0.5f, 0.35355f, 0.25f, 0.17677f};
    // The code comes from a four-bit value, so 6 to 15 can occur; they get unity gain instead of
    // reading past the table.
    if (ACode < 0 || ACode > 5)
        return 1.0f;
    return factors[ACode];
}

TTRFileQob3::TTRFileQob3(const QString& AFileName) : TTRBasicFile2(AFileName) {}

// Sets count from 1 and lie one slot (SetHSize + SetSize) apart. With SetHSize 32 and SetSize
// 2048, set 3 starts 2 x 2080 = 4160 bytes after the file header. The 64-bit arithmetic keeps
// large files from overflowing.
int64_t TTRFileQob3::SetPosition(int32_t ASetNo) const
{
    return static_cast<int64_t>(FFileHeader.FHSize) +
           (static_cast<int64_t>(ASetNo) - 1) * (static_cast<int64_t>(FFileHeader.SetHSize) + FFileHeader.SetSize);
}

bool TTRFileQob3::SeekSet(int32_t ASetNo)
{
    if (ASetNo < 1 || ASetNo > SetsOnFile())
        return false;
    return FFile->Seek(SetPosition(ASetNo));
}

bool TTRFileQob3::SeekSample(int32_t ASetNo, int32_t OffsetSamples)
{
    if (SetsOnFile() < ASetNo)
        return false;
    return FFile->Seek(SetPosition(ASetNo) + FFileHeader.SetHSize + 2 * static_cast<int64_t>(OffsetSamples));
}

int32_t TTRFileQob3::SampleRate() const
{
    // The stored rate is a divisor of the clock, so 0 must be caught before the division.
    if (FFileHeader.SampleRate == 0)
        return 0;
    return Qob3Clock / FFileHeader.SampleRate;
}

float TTRFileQob3::VScaleFactor() const
{
    // The high four bits of GainTrig select the gain: 0x20 gives code 2, factor 0.5, and so 0.0061
    // per sample step. The result belongs to the set whose header was read last.
    return static_cast<float>(static_cast<double>(Qob3GainFactor(FSetHeader.GainTrig >> 4)) * 0.0122);
}

float TTRFileQob3::ThresholdPos() const
{
    // Places the threshold half a step above the stored count: Thr 10 at gain code 0 gives 10.5 x
    // 0.0122 = 0.1281.
    return (0.5f + static_cast<float>(FSetHeader.Thr)) * VScaleFactor();
}

int64_t TTRFileQob3::SamplePosition(int32_t ASetNo, int32_t OffsetSamples) const
{
    return SetPosition(ASetNo) + FFileHeader.SetHSize + 2 * static_cast<int64_t>(OffsetSamples);
}

bool TTRFileQob3::WriteFileHeader()
{
    DropReadBlock();
    uint8_t buf[Qob3FileHeaderSize];
    FFileHeader.Encode(buf);
    return FFile->Seek(0) && FFile->Write(buf, Qob3FileHeaderSize) && FFile->Reset();
}

bool TTRFileQob3::CreateFile()
{
    // The header fields must be filled in beforehand, as they are written as soon as the file is
    // created.
    return TTRBasicFile2::CreateFile() && WriteFileHeader();
}

bool TTRFileQob3::ReadFileHeader()
{
    // Cleared first, so a failed read leaves no values from an earlier header behind.
    FFileHeader = TRFileHeaderType{};
    DropReadBlock();
    uint8_t buf[Qob3FileHeaderSize];
    if (!FFile->Seek(0) || !FFile->Read(buf, Qob3FileHeaderSize))
        return false;
    FFileHeader.Decode(buf);
    // Only the sets the file holds whole are counted: the last set of a
    // recording that was cut short is left out.
    TRFileHeaderType& h = FFileHeader;
    // A negative SetSize skips the count here and is rejected by CheckFormat. LastSet may
    // afterwards be lower than the number stored in the file, and every range check uses the
    // lowered one.
    if (h.SetSize >= 0)
        h.LastSet = CompleteSets(h.FHSize, static_cast<int64_t>(h.SetHSize) + h.SetSize,
                                 static_cast<int64_t>(h.SetHSize) + 2 * static_cast<int64_t>(SamplesPerSet()), h.LastSet);
    return true;
}

bool TTRFileQob3::CheckFormat()
{
    const TRFileHeaderType& h = FFileHeader;
    // Both sizes must equal the constants because the header buffers and the Decode offsets are
    // fixed to them.
    if (h.SetHSize != Qob3SetHeaderSize || h.FHSize != Qob3FileHeaderSize)
        return false;
    // A sample-rate code of 0 has no rate; negative counts and sizes, and
    // sets larger than any reader takes, make the file invalid, whatever
    // the set count.
    if (h.SampleRate == 0 || h.LastSet < 0 || h.SetSize < 0 || SamplesPerSet() > MaxTRSamples)
        return false;
    // ReadFileHeader counts only the complete sets; this holds unless the
    // file shrank since.
    if (h.LastSet > 0) {
        // End of the last set's samples, measured from its start: header plus two bytes per
        // sample.
        const int64_t end = SetPosition(h.LastSet) + Qob3SetHeaderSize + static_cast<int64_t>(SamplesPerSet()) * 2;
        if (end > FFile->Size())
            return false;
    }
    return true;
}

bool TTRFileQob3::ReadSetHeader(int32_t ASetNo)
{
    uint8_t buf[Qob3SetHeaderSize];
    // The range is tested before the position is computed. On failure FSetHeader keeps the
    // previous set's values.
    if (ASetNo < 1 || ASetNo > SetsOnFile() || !ReadAt(SetPosition(ASetNo), buf, Qob3SetHeaderSize))
        return false;
    FSetHeader.Decode(buf);
    return true;
}

bool TTRFileQob3::WriteSetHeader(int32_t ASetNo)
{
    uint8_t buf[Qob3SetHeaderSize];
    FSetHeader.Encode(buf);
    DropReadBlock();
    // SeekSet refuses numbers outside 1..SetsOnFile, so this rewrites the header of a counted set
    // and cannot append one; the count must be raised first.
    return SeekSet(ASetNo) && FFile->Write(buf, Qob3SetHeaderSize);
}
