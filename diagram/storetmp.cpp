#include "diagram/storetmp.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/exceptions.h"
#include "base/fileclas.h"

namespace {

// Writes of this many bytes or more make their pages writable beforehand.
constexpr size_t PopulateBytes = 65536;

// Views kept mapped by all stores of the process together. Each view is a
// mapping of its own, and the system allows a process some 65,000 (a
// mapping beyond fails, and with it the write or read): beyond this many
// the stores map their views while they use them, as without keeping.
constexpr int64_t MaxKeptViews = 16384;
std::atomic<int64_t> KeptViews{0};

bool ReserveKeptView()
{
    if (KeptViews.fetch_add(1, std::memory_order_relaxed) < MaxKeptViews)
        return true;
    KeptViews.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

// One granule when it is 8 KB or more, else the most granules within 8 KB.
int32_t ViewBytes(int32_t Granularity)
{
    return Granularity * (std::max(Granularity, 8192) / Granularity);
}

}  // namespace

// --- TBlockInfo ----------------------------------------------------------------

void TMMapTempStream::TBlockInfo::Init(TMMapTempStream* AHandler, bool AWriter)
{
    FHnd = AHandler;
    FIsWriter = AWriter;
    FViewSize = ViewBytes(AHandler->FAllocSize);
    FIncCount = FViewSize / AHandler->FSetSize;
}

void TMMapTempStream::TBlockInfo::UnMap()
{
    if (FMem) {
        if (Kept(static_cast<size_t>(FRangeStart / FIncCount)) != FMem)
            ::munmap(FMem, static_cast<size_t>(FViewSize));
        FHint = FMem;
        FMem = nullptr;
    }
    FPtr = nullptr;
    FAvail = 0;
}

void TMMapTempStream::TBlockInfo::CloseMap()
{
    if (FMap >= 0) {
        UnMap();
        ::close(FMap);
        FMap = -1;
        FIdx = 0;
        FMaxCount = 0;
    }
}

void TMMapTempStream::TBlockInfo::ReleaseViews()
{
    UnMap();
    std::atomic<uint8_t*>* table = FKept.exchange(nullptr);
    if (!table)
        return;
    for (size_t i = 0; i < FKeptCap; ++i)
        if (uint8_t* v = table[i].load()) {
            ::munmap(v, static_cast<size_t>(FViewSize));
            KeptViews.fetch_sub(1, std::memory_order_relaxed);
        }
    delete[] table;
    FKeptCap = 0;
}

uint8_t* TMMapTempStream::TBlockInfo::Kept(size_t View) const
{
    const std::atomic<uint8_t*>* table = FKept.load(std::memory_order_acquire);
    if (table && View < FKeptCap)
        if (uint8_t* v = table[View].load(std::memory_order_acquire))
            return v;
    // the writer's views show the same file with the same layout
    if (!FIsWriter && FHnd->FReadsOwnFile && &FHnd->FRdInfo == this)
        return FHnd->FWrInfo.Kept(View);
    return nullptr;
}

bool TMMapTempStream::TBlockInfo::CreateMap(int32_t ATargetIdx)
{
    std::lock_guard<std::mutex> lock(FHnd->FCRT);
    CloseMap();
    if (FHnd->FFile < 0) {
        FHnd->FLastError = EBADF;
        return false;
    }
    // about a tenth of headroom plus one view, in 64 bits: near 2^31 sets
    // the 32-bit sum would wrap
    const int64_t target = ATargetIdx;
    const int64_t maxCount = target + target / 10 + FIncCount;
    const int64_t bytes = ((maxCount - 1) / FIncCount + 1) * static_cast<int64_t>(FViewSize);
    // the file must hold every view before it is mapped (a view past the end
    // of the file faults on access); it never shrinks here, so views of
    // other readers stay valid
    struct stat st;
    if (::fstat(FHnd->FFile, &st) != 0 || (st.st_size < bytes && ::ftruncate(FHnd->FFile, bytes) != 0)) {
        FHnd->FLastError = errno;
        return false;
    }
    const int fd = ::fcntl(FHnd->FFile, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        FHnd->FLastError = errno;
        return false;
    }
    FMap = fd;
    FMaxCount = maxCount;
    return true;
}

bool TMMapTempStream::TBlockInfo::CopyMap(const TBlockInfo& ASrc)
{
    std::lock_guard<std::mutex> lock(FHnd->FCRT);
    CloseMap();
    if (ASrc.FMap < 0)
        return false;
    const int fd = ::fcntl(ASrc.FMap, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        FHnd->FLastError = errno;
        return false;
    }
    FMap = fd;
    FMaxCount = ASrc.FMaxCount;
    FIncCount = ASrc.FIncCount;
    FViewSize = ASrc.FViewSize;
    return true;
}

bool TMMapTempStream::TBlockInfo::DoMap(int32_t AIdx)
{
    UnMap();
    FRangeStart = AIdx;
    FRangeEnd = static_cast<int32_t>(std::min<int64_t>(int64_t(AIdx) + FIncCount - 1, INT32_MAX));
    const size_t view = static_cast<size_t>(AIdx / FIncCount);
    if (uint8_t* kept = Kept(view)) {
        FMem = kept;
        return true;
    }
    const off_t offset = static_cast<off_t>(view) * FViewSize;
    const int prot = FIsWriter ? PROT_READ | PROT_WRITE : PROT_READ;
    // The previous base is only a hint: the system takes it when it is free.
    // A reader walks its view from start to end, so its pages are mapped in
    // one go instead of one fault each.
    const int flags = FIsWriter ? MAP_SHARED : MAP_SHARED | MAP_POPULATE;
    void* p = ::mmap(FHint, static_cast<size_t>(FViewSize), prot, flags, FMap, offset);
    if (p == MAP_FAILED) {
        FHnd->FLastError = errno;
        return false;
    }
    // A write to a page of the file not in memory yet would read ahead
    // the pages after it, holes that the system fills with zeros: a store
    // of a few hundred sets (a curve) would make and keep its whole view
    // of zeros, and a window of a few hundred curves spends most of its
    // first paint on them. The writer brings in the pages it writes, and
    // only those (large writes all at once, below).
    if (FIsWriter)
        ::madvise(p, static_cast<size_t>(FViewSize), MADV_RANDOM);
    FMem = static_cast<uint8_t*>(p);
    std::atomic<uint8_t*>* table = FKept.load(std::memory_order_relaxed);
    if (!table) {
        FKeptCap = static_cast<size_t>(std::max<int64_t>(1, KeptViewBytes / FViewSize));
        table = new std::atomic<uint8_t*>[FKeptCap]();
        FKept.store(table, std::memory_order_release);
    }
    if (view < FKeptCap && ReserveKeptView())
        table[view].store(FMem, std::memory_order_release);
    return true;
}

void TMMapTempStream::TBlockInfo::Park(int32_t Idx)
{
    FIdx = Idx;
    FPtr = nullptr;
    FAvail = 0;
}

bool TMMapTempStream::TBlockInfo::SetIndex(int32_t AIdx)
{
    const int32_t idx = FIdx;
    const int32_t b = AIdx % FIncCount;
    const int32_t s = AIdx - b;
    if (!InRange(s)) {
        bool mapped = FMap >= 0;
        if (s >= FMaxCount)
            mapped = FIsWriter ? CreateMap(s) : CopyMap(FHnd->FWrInfo);  // the writer's may have grown
        if (!mapped || !DoMap(s)) {
            UnMap();
            Park(idx);
            return false;
        }
    }
    FIdx = AIdx;
    FAvail = FIncCount - b;
    FPtr = FMem + static_cast<ptrdiff_t>(b) * FHnd->FSetSize;
    return true;
}

int32_t TMMapTempStream::TBlockInfo::DoRead(void* Addr, int32_t N)
{
    const int32_t n = std::min(N, FAvail);
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(FHnd->FSetSize);
    std::memcpy(Addr, FPtr, bytes);
    FPtr += bytes;
    FIdx += n;
    FAvail -= n;
    return n;
}

int32_t TMMapTempStream::TBlockInfo::DoWrite(const void* Addr, int32_t N)
{
    const int32_t n = std::min(N, FAvail);
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(FHnd->FSetSize);
    // Many pages at once are made writable in one call rather than one
    // fault each (a fault costs far more than the copy of a page). Where
    // the system cannot, the copy faults them in as before.
    if (bytes >= PopulateBytes) {
        const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t lo = reinterpret_cast<uintptr_t>(FPtr) & ~(page - 1);
        const uintptr_t hi = reinterpret_cast<uintptr_t>(FPtr) + bytes;
        ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
    }
    std::memcpy(FPtr, Addr, bytes);
    FPtr += bytes;
    FIdx += n;
    FAvail -= n;
    return n;
}

// --- TMMapTempStream -------------------------------------------------------------

TMMapTempStream::TMMapTempStream(int32_t ASetSize, const QString& APrefix, int32_t AAllocSize)
    : FPrefix(APrefix), FSetSize(ASetSize), FAllocSize(AAllocSize)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (AAllocSize <= 0 || (page > 0 && AAllocSize % page != 0))
        throw EInvalidOperation(QStringLiteral("TMMapTempStream: the granularity is no multiple of the page size"));
    if (ASetSize <= 0 || ASetSize > ViewBytes(AAllocSize))
        throw EInvalidOperation(QStringLiteral("TMMapTempStream: the set size does not fit a view"));
    FRdInfo.Init(this, false);
    FWrInfo.Init(this, true);
    Clear();
}

TMMapTempStream::~TMMapTempStream()
{
    FRdInfo.CloseMap();
    FWrInfo.CloseMap();
    FRdInfo.ReleaseViews();
    FWrInfo.ReleaseViews();
    CloseFile();
}

void TMMapTempStream::CloseFile()
{
    if (FFile >= 0) {
        ::close(FFile);
        FFile = -1;
    }
}

void TMMapTempStream::OpenFile()
{
    const QString folder = GetAppTempFolder();
    if (folder.isEmpty()) {
        FLastError = ENOENT;
        return;
    }
    // an unnamed file, gone with its last descriptor; where the file system
    // cannot make one, a fresh unpredictable name unlinked at once
    FFile = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FFile < 0) {
        QString name;
        FFile = CreateTempFileHandle(folder, FPrefix, name);
    }
    if (FFile < 0)
        FLastError = errno;
}

void TMMapTempStream::Clear()
{
    FRdInfo.CloseMap();
    FWrInfo.CloseMap();
    FRdInfo.ReleaseViews();
    FWrInfo.ReleaseViews();
    FRdInfo.Park(0);
    FWrInfo.Park(0);
    FReadsOwnFile = true;
    FCount.store(0, std::memory_order_release);
    // A new file instead of truncating this one: a stream that reads these
    // sets after AssignRead has its views on it.
    CloseFile();
    OpenFile();
}

void TMMapTempStream::Rewind()
{
    // The kept views stay mapped; the reader's show what the writer writes
    // since both map the same file shared.
    for (TBlockInfo* b : {&FRdInfo, &FWrInfo}) {
        if (!b->InRange(0))
            b->UnMap();
        b->Park(0);
    }
    FCount.store(0, std::memory_order_release);
}

int64_t TMMapTempStream::KeptViewCount() { return KeptViews.load(std::memory_order_relaxed); }

int64_t TMMapTempStream::FileSize() const
{
    struct stat st;
    return FFile >= 0 && ::fstat(FFile, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool TMMapTempStream::Write(const void* Data, int32_t NumSets)
{
    if (NumSets < 0)
        return false;
    const int32_t start = FWrInfo.FIdx;
    if (static_cast<int64_t>(start) + NumSets > INT32_MAX) {
        FLastError = EFBIG;
        return false;
    }
    auto* p = static_cast<const uint8_t*>(Data);
    int32_t left = NumSets;
    while (left > 0) {
        if (FWrInfo.FAvail == 0 && !FWrInfo.SetIndex(FWrInfo.FIdx)) {
            // all or nothing: the sets of this call already copied are dropped
            FWrInfo.UnMap();
            FWrInfo.Park(start);
            return false;
        }
        const int32_t n = FWrInfo.DoWrite(p, left);
        p += static_cast<size_t>(n) * static_cast<size_t>(FSetSize);
        left -= n;
    }
    FCount.store(FWrInfo.FIdx, std::memory_order_release);
    return true;
}

bool TMMapTempStream::Read(void* Data, int32_t NumSets)
{
    const int32_t start = FRdInfo.FIdx;
    if (NumSets < 0 || start < 0 || static_cast<int64_t>(start) + NumSets > Count())
        return false;
    auto* p = static_cast<uint8_t*>(Data);
    int32_t left = NumSets;
    while (left > 0) {
        if (FRdInfo.FAvail == 0 && !FRdInfo.SetIndex(FRdInfo.FIdx)) {
            FRdInfo.UnMap();
            FRdInfo.Park(start);
            return false;
        }
        const int32_t n = FRdInfo.DoRead(p, left);
        p += static_cast<size_t>(n) * static_cast<size_t>(FSetSize);
        left -= n;
    }
    return true;
}

int32_t TMMapTempStream::ReadView(const void*& Data, int32_t MaxSets)
{
    Data = nullptr;
    const int32_t idx = FRdInfo.FIdx;
    const int32_t left = Count() - idx;
    if (MaxSets < 1 || idx < 0 || left <= 0)
        return 0;
    if (FRdInfo.FAvail == 0 && !FRdInfo.SetIndex(idx)) {
        FRdInfo.UnMap();
        FRdInfo.Park(idx);
        return -1;
    }
    const int32_t n = std::min({MaxSets, left, FRdInfo.FAvail});
    Data = FRdInfo.FPtr;
    FRdInfo.FPtr += static_cast<size_t>(n) * static_cast<size_t>(FSetSize);
    FRdInfo.FIdx += n;
    FRdInfo.FAvail -= n;
    return n;
}

bool TMMapTempStream::SetReadIndex(int32_t Value)
{
    if (Value < 0 || Value >= Count())
        return false;
    return FRdInfo.SetIndex(Value);
}

bool TMMapTempStream::CheckReadIndex(int32_t Value)
{
    if (FRdInfo.FIdx == Value)
        return true;
    return SetReadIndex(Value);
}

void TMMapTempStream::AssignRead(const TMMapTempStream& Source)
{
    if (&Source == this)
        return;
    Clear();
    FReadsOwnFile = false;
    FSetSize = Source.FSetSize;
    FAllocSize = Source.FAllocSize;
    FRdInfo.Init(this, false);
    FWrInfo.Init(this, true);
    FRdInfo.CopyMap(Source.FWrInfo);
    const int32_t n = Source.Count();
    FWrInfo.Park(n);
    FCount.store(n, std::memory_order_release);
}

bool TMMapTempStream::FastFindIndexEx(bool EqualOnly, bool RestorePos, void* ARecord,
                                      const TCheckRecordFunc& CheckFunc)
{
    const int32_t count = Count();
    if (count <= 0)
        return false;
    const int32_t saved = FRdInfo.FIdx;
    ResetRead();
    bool found = false;
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const bool ok = CheckReadIndex(mid) && ReadOne(ARecord);
        const int32_t c = ok ? CheckFunc() : -1;
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid - 1;
        } else {
            found = true;
            break;
        }
    }
    const bool result = found || !EqualOnly;
    if (RestorePos || !result) {
        // back to where the reader stood; the view follows at the next read
        if (!FRdInfo.InRange(saved) || !FRdInfo.SetIndex(saved))
            FRdInfo.Park(saved);
    }
    return result;
}

bool TMMapTempStream::FastFindIndex(int32_t ACmpValue, int32_t DWOffset, bool EqualOnly, bool RestorePos,
                                    void* ARecord)
{
    if (DWOffset < 0 || (static_cast<int64_t>(DWOffset) + 1) * 4 > FSetSize)
        return false;
    const auto* word = static_cast<const uint8_t*>(ARecord) + static_cast<ptrdiff_t>(DWOffset) * 4;
    return FastFindIndexEx(EqualOnly, RestorePos, ARecord, [word, ACmpValue]() -> int32_t {
        int32_t v;
        std::memcpy(&v, word, sizeof v);
        return v < ACmpValue ? -1 : (v > ACmpValue ? 1 : 0);
    });
}
