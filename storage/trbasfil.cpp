#include "storage/trbasfil.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/errorhook.h"
#include "base/mathutil.h"

// Samples are read and written as the file holds them: signed 16-bit,
// little-endian.
static_assert(std::endian::native == std::endian::little);

// ---------------------------------------------------------------- TTRSetList

TTRSetEntry* TTRSetList::GetEntry(int32_t Index)
{
    if (Index < 1 || static_cast<size_t>(Index) > size())
        return nullptr;
    return &(*this)[static_cast<size_t>(Index) - 1];
}

bool TTRSetList::Verify()
{
    std::stable_sort(begin(), end(),
                     [](const TTRSetEntry& a, const TTRSetEntry& b) { return a.TRIndex < b.TRIndex; });
    int32_t previous = -1;
    for (const TTRSetEntry& e : *this) {
        QString fault;
        if (e.TRIndex < 1)
            fault = QStringLiteral("Invalid TR-Index detected.");
        else if (e.TRIndex <= previous)
            fault = QStringLiteral("Double TR-Index assignment detected: TR-Index: ") + QString::number(e.TRIndex);
        else if (e.TRClass < 1 || e.TRClass > ClassCount)
            fault = QStringLiteral("Class number out of range: ") + QString::number(e.TRClass);
        if (!fault.isEmpty()) {
            ReportError(QStringLiteral("Error"), fault);
            return false;
        }
        previous = e.TRIndex;
    }
    return true;
}

// ---------------------------------------------------------------- TTRBasicFile

TTRBasicFile::TTRBasicFile(const QString& AFileName) : FFileName(AFileName) {}

TTRBasicFile::~TTRBasicFile() = default;

bool TTRBasicFile::SeekSample(int32_t ASetNo, int32_t /*OffsetSamples*/)
{
    return SetsOnFile() >= ASetNo;
}

int32_t TTRBasicFile::SampleClock() const
{
    const int32_t rate = SampleRate();
    if (rate <= 0)
        return 0;
    return RoundEven32(static_cast<double>(TimeBase()) / rate);
}

bool TTRBasicFile::GoToNextSet(int32_t ARefSet, int32_t& ANewSet, bool AForward)
{
    const int64_t next = static_cast<int64_t>(ARefSet) + (AForward ? 1 : -1);
    if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max())
        return false;
    ANewSet = static_cast<int32_t>(next);
    if (ANewSet < 1 || ANewSet > SetsOnFile())
        return false;
    return ReadSetHeader(ANewSet);
}

void TTRBasicFile::GetTRAIRange(int32_t& TRAIMin, int32_t& TRAIMax)
{
    TRAIMin = 0;
    TRAIMax = 0;
    if (!ReadSetHeader(1))
        return;
    TRAIMin = TRIndex();
    TRAIMax = TRAIMin;
    if (ReadSetHeader(SetsOnFile()))
        TRAIMax = TRIndex();
}

bool TTRBasicFile::FindTRIndexSet(int32_t ATRIndex, int32_t& ASetNo)
{
    int32_t lo = 1;
    int32_t hi = SetsOnFile();
    while (lo <= hi) {
        ASetNo = lo + (hi - lo) / 2;
        if (!ReadSetHeader(ASetNo))
            return false;
        const int32_t index = TRIndex();
        if (index < ATRIndex)
            lo = ASetNo + 1;
        else if (index > ATRIndex)
            hi = ASetNo - 1;
        else
            return true;
    }
    return false;
}

QString FileFormatText(TTRFileFormats AFormat)
{
    switch (AFormat) {
    case TTRFileFormats::trfQob3:
        return QStringLiteral("Qob3");
    case TTRFileFormats::trfZelk4:
        return QStringLiteral("Zelk4/Zelk5");
    case TTRFileFormats::trfDBv1:
        return QStringLiteral("TR Database");
    case TTRFileFormats::trfUnknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString TTRBasicFile::FileFormatStr() const
{
    return FileFormatText(FileFormat());
}

namespace {

// Out[i] := (sample i + Offset) x Factor in single precision, the samples
// little-endian 16-bit at Raw (any alignment). The blocks of a fixed length
// become vector code at the optimisation level of the build; each value is
// computed exactly as by a plain loop.
inline float ScaledSample(const uint8_t* Raw, int32_t i, float Offset, float Factor)
{
    int16_t v;
    std::memcpy(&v, Raw + 2 * static_cast<ptrdiff_t>(i), sizeof v);
    return (static_cast<float>(v) + Offset) * Factor;
}

[[gnu::always_inline]] inline void ScaleSamplesBody(const uint8_t* __restrict Raw, int32_t Count, float Offset,
                                                    float Factor, float* __restrict Out)
{
    constexpr int32_t block = 16;
    int32_t i = 0;
    for (; i + block <= Count; i += block)
        for (int32_t k = 0; k < block; ++k)
            Out[i + k] = ScaledSample(Raw, i + k, Offset, Factor);
    for (; i < Count; ++i)
        Out[i] = ScaledSample(Raw, i, Offset, Factor);
}

void ScaleSamplesBase(const uint8_t* __restrict Raw, int32_t Count, float Offset, float Factor, float* __restrict Out)
{
    ScaleSamplesBody(Raw, Count, Offset, Factor, Out);
}

// The same operations on wider vectors (no fused multiply-add: the same
// bits as the base code).
[[gnu::target("avx2")]] void ScaleSamplesAvx2(const uint8_t* __restrict Raw, int32_t Count, float Offset, float Factor,
                                              float* __restrict Out)
{
    ScaleSamplesBody(Raw, Count, Offset, Factor, Out);
}

// Picked once at run time, by what the processor offers.
void ScaleSamples(const uint8_t* Raw, int32_t Count, float Offset, float Factor, float* Out)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? ScaleSamplesAvx2 : ScaleSamplesBase)(Raw, Count, Offset, Factor, Out);
}

}  // namespace

bool TTRBasicFile::SeekAndReadSingle(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToRead, float* Data)
{
    if (OffsetSamples < 0 || SamplesToRead < 0 || (SamplesToRead > 0 && Data == nullptr))
        return false;
    // The set is read first: a set the file does not hold allocates nothing,
    // and the window is checked against the size of the set that is read,
    // not of the one that was current before (sets of a database differ in
    // length).
    if (!ReadSetHeader(ASetNo))
        return false;
    const int bps = BytesPerSample();
    if (bps != 2 || static_cast<int64_t>(SamplesToRead) * bps > BytesPerSet())
        return false;
    // Samples the flavour holds in memory already are converted where they
    // lie.
    if (const uint8_t* view = RawSamplesView(ASetNo, OffsetSamples, SamplesToRead)) {
        ScaleSamples(view, SamplesToRead, VScaleOffset(), VScaleFactor(), Data);
        return true;
    }
    // Small sets go through a buffer on the stack: no allocation per set,
    // and the raw samples stay in the first-level cache.
    constexpr int32_t stackSamples = 2048;
    int16_t stackRaw[stackSamples];
    std::vector<int16_t> heapRaw;
    int16_t* raw = stackRaw;
    if (SamplesToRead > stackSamples) {
        heapRaw.resize(static_cast<size_t>(SamplesToRead));
        raw = heapRaw.data();
    } else {
        // A set may hold fewer samples than asked for (a database row with
        // a short blob): those read as 0.
        std::fill_n(raw, SamplesToRead, int16_t(0));
    }
    if (!SeekAndRead(ASetNo, OffsetSamples, SamplesToRead, raw))
        return false;
    ScaleSamples(reinterpret_cast<const uint8_t*>(raw), SamplesToRead, VScaleOffset(), VScaleFactor(), Data);
    return true;
}

bool TTRBasicFile::SeekAndReadEx(int32_t ASetNo, int32_t TriggerOffset, int32_t SamplesToRead, int16_t* Data,
                                 int32_t RefSampleRate)
{
    if (SamplesToRead < 0 || (SamplesToRead > 0 && Data == nullptr) || RefSampleRate < 0)
        return false;
    // The window is placed by the pretrigger of the set that is read, so its
    // header is read first.
    if (!ReadSetHeader(ASetNo))
        return false;
    const int32_t rate = SampleRate();
    if (rate <= 0)
        return false;
    if (RefSampleRate == 0)
        RefSampleRate = rate;
    const float ratio = static_cast<float>(rate) / static_cast<float>(RefSampleRate);
    const double r = ratio;
    const int64_t count = RoundEven(static_cast<double>(SamplesToRead) * r);
    const int64_t start = RoundEven(static_cast<double>(PreTriggerSamples()) + static_cast<double>(TriggerOffset) * r);
    // The part of the window [start, start + count) inside the set; the rest
    // reads as zeros. Nothing larger than one set is ever allocated.
    const int64_t setSamples = std::max<int32_t>(SamplesPerSet(), 0);
    const int64_t lo = std::clamp<int64_t>(start, 0, setSamples);
    const int64_t hi = std::clamp<int64_t>(start + count, lo, setSamples);
    std::vector<int16_t> inside(static_cast<size_t>(hi - lo));
    if (!SeekAndRead(ASetNo, static_cast<int32_t>(lo), static_cast<int32_t>(hi - lo), inside.data()))
        return false;
    for (int32_t i = 0; i < SamplesToRead; ++i) {
        const int64_t step = RoundEven(r * i);
        const int64_t k = start + step;
        Data[i] = (step < count && k >= lo && k < hi) ? inside[static_cast<size_t>(k - lo)] : int16_t(0);
    }
    return true;
}

bool TTRBasicFile::CheckSetData(int32_t TrigOffset, int32_t Samples, bool UsePadd)
{
    if (UsePadd)
        return true;
    const int64_t first = static_cast<int64_t>(TrigOffset) + PreTriggerSamples();
    return first >= 0 && first + Samples <= SamplesPerSet();
}

bool TTRBasicFile::CheckSetData(int32_t TrigOffset, int32_t Samples, int32_t ASamplingRate, bool UsePadd)
{
    if (UsePadd)
        return true;
    if (ASamplingRate <= 0)
        return CheckSetData(TrigOffset, Samples, UsePadd);
    const int32_t rate = SampleRate();
    if (rate <= 0)
        return false;
    // A window counted at ASamplingRate covers rate / ASamplingRate samples
    // of the set per step, as in SeekAndReadEx.
    const double ratio = static_cast<double>(rate) / ASamplingRate;
    const int64_t first = RoundEven(static_cast<double>(TrigOffset) * ratio) + PreTriggerSamples();
    const int64_t count = RoundEven(static_cast<double>(Samples) * ratio);
    return first >= 0 && first + count <= SamplesPerSet();
}

float TTRBasicFile::GetCurrentDataSizeMB() const
{
    return static_cast<float>(static_cast<double>(FullSetSize()) * SetsOnFile() / 1048576.0);
}

QString FormatDumpValue(float Value)
{
    if (Value == 0.0f || !std::isfinite(Value))
        return QStringLiteral("+000000e+00");
    char buf[64];
    // d.ddddde[+-]x: six significant digits.
    std::snprintf(buf, sizeof buf, "%.5e", static_cast<double>(std::fabs(Value)));
    QString digits;
    const char* p = buf;
    digits += QLatin1Char(*p++);
    if (*p == '.')
        ++p;
    while (*p >= '0' && *p <= '9')
        digits += QLatin1Char(*p++);
    int exponent = 0;
    if (*p == 'e' || *p == 'E')
        exponent = std::atoi(p + 1);
    exponent -= 5;
    return (Value < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits + QLatin1Char('e') +
           (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
}

bool TTRBasicFile::GetASCIIFileInfo(QStringList& AStringList)
{
    AStringList.clear();
    const bool ok = ReadFileHeader();
    if (ok) {
        AStringList << QStringLiteral("[FILEINFO]") << QStringLiteral("File: ") + FFileName
                    << QStringLiteral("SampleRate[Hz]: ") + QString::number(SampleRate())
                    << QStringLiteral("SetsOnFile: ") + QString::number(SetsOnFile())
                    << QStringLiteral("Samples: ") + QString::number(SamplesPerSet());
    }
    return ok;
}

bool TTRBasicFile::GetASCIISetInfo(int32_t ASetNo, QStringList& AStringList)
{
    AStringList.clear();
    const bool ok = ReadSetHeader(ASetNo);
    if (ok) {
        AStringList << QStringLiteral("[SETINFO]") << QString::asprintf("Set: %d", ASetNo)
                    << QString::asprintf("Index: %d", TRIndex()) << QStringLiteral("Time: ") + GetTimeString()
                    << QString::asprintf("Channel: %d", Channel())
                    << QString::asprintf("PreTriggerSamples: %d", PreTriggerSamples());
    }
    return ok;
}

bool TTRBasicFile::GetASCIISetData(int32_t ASetNo, QStringList& AStringList)
{
    AStringList.clear();
    if (!ReadSetHeader(ASetNo))
        return false;
    AStringList << QStringLiteral("[DATA]");
    constexpr int32_t chunk = 256;
    int16_t raw[chunk];
    int32_t total = SamplesPerSet();
    const float offset = VScaleOffset();
    const float factor = VScaleFactor();
    bool ok = true;
    for (int32_t done = 0; done < total;) {
        int32_t n = std::min(chunk, total - done);
        // A set may hold fewer samples than it counts (a database row with
        // a short blob): what it does not hold reads 0, not the last chunk.
        std::fill_n(raw, n, int16_t(0));
        if (!SeekAndRead(ASetNo, done, n, raw)) {
            ok = false;
            break;
        }
        // Once its samples are read, a database set knows how many its blob
        // holds, which may be fewer than its row counts.
        total = std::min(total, SamplesPerSet());
        n = std::min(n, std::max(total - done, 0));
        for (int32_t i = 0; i < n; ++i)
            AStringList << FormatDumpValue((static_cast<float>(raw[i]) + offset) * factor);
        done += n;
    }
    AStringList << QStringLiteral("[ENDDATA]");
    return ok;
}

// ---------------------------------------------------------------- TTRBasicFile2

TTRBasicFile2::TTRBasicFile2(const QString& AFileName)
    : TTRBasicFile(AFileName), FFile(std::make_unique<TFile>(AFileName))
{
}

TTRBasicFile2::~TTRBasicFile2() = default;

bool TTRBasicFile2::CreateFile()
{
    DropReadBlock();
    FFile->Close();
    return FFile->OpenCreate() && WriteFileHeader();
}

bool TTRBasicFile2::OpenFileRead()
{
    DropReadBlock();
    FOpenFailure.clear();
    if (!FFile->OpenReadShareDenyNone()) {
        FOpenFailure = FFile->GetErrorMessage();
        return false;
    }
    return ReadFileHeader();
}

bool TTRBasicFile2::OpenFileWrite()
{
    DropReadBlock();
    return FFile->OpenWrite(TFileShare::fsRead) && ReadFileHeader();
}

void TTRBasicFile2::CloseFile()
{
    DropReadBlock();
    // A file written by CreateFile or OpenFileWrite takes its name here; a
    // rename that fails leaves the file that was there, and the writer is
    // told (the reason stays in the TFile).
    if (!FFile->Close())
        ReportError(QStringLiteral("Error"),
                    QStringLiteral("%1 could not be written.\n%2").arg(FileName(), FFile->GetErrorMessage()));
}

void TTRBasicFile2::SetFileName(const QString& NewFileName)
{
    FFile.reset();
    DropReadBlock();
    TTRBasicFile::SetFileName(NewFileName);
    FFile = std::make_unique<TFile>(NewFileName);
}

bool TTRBasicFile2::WindowInSlot(int32_t OffsetSamples, int32_t Count) const
{
    const int bps = BytesPerSample();
    if (bps <= 0 || OffsetSamples < 0 || Count < 0)
        return false;
    return static_cast<int64_t>(OffsetSamples) + Count <= BytesPerSet() / bps;
}

bool TTRBasicFile2::SeekAndRead(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToRead, void* Data)
{
    if (!WindowInSlot(OffsetSamples, SamplesToRead))
        return false;
    return ReadSetHeader(ASetNo) && SetsOnFile() >= ASetNo &&
           ReadAt(SamplePosition(ASetNo, OffsetSamples), Data, SamplesToRead * BytesPerSample());
}

bool TTRBasicFile2::SeekAndWrite(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToWrite, const void* Data)
{
    if (!WindowInSlot(OffsetSamples, SamplesToWrite))
        return false;
    DropReadBlock();
    return SeekSample(ASetNo, OffsetSamples) && FFile->Write(Data, SamplesToWrite * BytesPerSample());
}

bool TTRBasicFile2::ReadFullSet(int32_t ASetNo, void* Data)
{
    const int64_t size = FullSetSize();
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
        return false;
    return SeekSet(ASetNo) && FFile->Read(Data, static_cast<int32_t>(size));
}

bool TTRBasicFile2::WriteFullSet(int32_t ASetNo, const void* Data)
{
    const int64_t size = FullSetSize();
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
        return false;
    DropReadBlock();
    return SeekSet(ASetNo) && FFile->Write(Data, static_cast<int32_t>(size));
}

namespace {

// 128 KiB: large enough that the system calls do not count, small enough
// that the block stays in the second-level cache while its sets are
// converted.
constexpr int64_t ReadBlockSize = 128 * 1024;

}  // namespace

const uint8_t* TTRBasicFile2::BlockAt(int64_t Pos, int32_t Size)
{
    if (Pos < 0 || Size < 0 || Size > ReadBlockSize / 2)
        return nullptr;
    if (Pos >= FBlockPos && Pos + Size <= FBlockPos + FBlockLen)
        return FBlock.data() + (Pos - FBlockPos);
    FBlockLen = 0;
    if (!FFile->IsOpen())
        return nullptr;
    // The block grows to its full size only for a file that large, so that
    // a small file costs a small block.
    if (static_cast<int64_t>(FBlock.size()) < ReadBlockSize) {
        const int64_t want = std::clamp<int64_t>(FFile->Size() - Pos, Size, ReadBlockSize);
        if (static_cast<int64_t>(FBlock.size()) < want)
            FBlock.resize(static_cast<size_t>(want));
    }
    // One positioned read; the file position stays where it was.
    const int handle = FFile->Stream()->Handle();
    int64_t got = 0;
    while (got < static_cast<int64_t>(FBlock.size())) {
        const ssize_t n = ::pread(handle, FBlock.data() + got, FBlock.size() - static_cast<size_t>(got), Pos + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
        if (got >= Size)
            break;
    }
    if (got < Size)
        return nullptr;
    FBlockPos = Pos;
    FBlockLen = got;
    return FBlock.data();
}

bool TTRBasicFile2::ReadAt(int64_t Pos, void* Data, int32_t Size)
{
    if (Pos < 0 || Size < 0)
        return false;
    if (Size == 0)
        return FFile->IsOpen();
    if (const uint8_t* p = BlockAt(Pos, Size)) {
        std::memcpy(Data, p, static_cast<size_t>(Size));
        return true;
    }
    // A large window, or the file ends (or fails) inside it: a plain read,
    // which keeps the system's error code.
    return FFile->Seek(Pos) && FFile->Read(Data, Size);
}

const uint8_t* TTRBasicFile2::RawSamplesView(int32_t ASetNo, int32_t OffsetSamples, int32_t Count)
{
    if (!WindowInSlot(OffsetSamples, Count) || ASetNo < 1 || SetsOnFile() < ASetNo || BytesPerSample() != 2)
        return nullptr;
    return BlockAt(SamplePosition(ASetNo, OffsetSamples), Count * 2);
}

int32_t TTRBasicFile2::CompleteSets(int64_t First, int64_t Slot, int64_t Need, int32_t Counted) const
{
    if (Slot <= 0 || Counted <= 0 || First < 0 || Need < 0)
        return Counted;
    const int64_t size = FFile->Size();
    if (size < First + Need)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(Counted, (size - First - Need) / Slot + 1));
}
