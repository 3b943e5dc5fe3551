#pragma once
// An append-only store of fixed-size records ("sets") in a temporary file
// that is read and written through memory-mapped views, so that point clouds
// of millions of points need neither the heap nor more address space than
// the views the reader and the writer keep mapped (each at most
// KeptViewBytes, and one view beyond; the reader reads through the
// writer's where it has them). One writer appends (or writes anew
// after Rewind), one reader reads sequentially, at any index
// or by binary search. A second stream can read another's sets through a
// duplicate of its file descriptor, also after the other stream is gone.
//
// File layout: views of ViewSize bytes; set k lies in view k / IncCount at
// byte (k % IncCount) * SetSize within it. A set never straddles two views;
// the last ViewSize % SetSize bytes of each view stay unused.
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>

class TMMapTempStream {
public:
    // Knows the caller's record, into which the search reads each probed set;
    // negative: that set lies before the wanted key, 0: found, positive:
    // behind it.
    using TCheckRecordFunc = std::function<int32_t()>;

    // The granularity at which views are mapped (a multiple of the page size).
    static constexpr int32_t DefaultAllocSize = 65536;
    // Address space of the views that the reader and the writer each keep
    // mapped.
    static constexpr int64_t KeptViewBytes = int64_t(256) << 20;

    // Creates the file (unnamed, mode 0600) in the program's private temporary
    // folder. Raises EInvalidOperation for a set size below 1 or above a view,
    // or a granularity that is no positive multiple of the page size. When
    // the file cannot be made the stream stays empty and Write fails.
    TMMapTempStream(int32_t ASetSize, const QString& APrefix, int32_t AAllocSize = DefaultAllocSize);
    virtual ~TMMapTempStream();
    TMMapTempStream(const TMMapTempStream&) = delete;
    TMMapTempStream& operator=(const TMMapTempStream&) = delete;

    // Empties the store: mappings closed, positions 0, a fresh empty file (a
    // stream that took over the sets with AssignRead keeps reading the old
    // one).
    void Clear();
    // Empties the store as Clear does but keeps its file and the views that
    // are mapped: the next writes land on memory the store holds already,
    // without making, faulting in and mapping it anew. The file keeps the
    // size of the most sets held since the last Clear, which releases it.
    // Sets that another stream reads after AssignRead are overwritten: such
    // a store is emptied with Clear.
    void Rewind();

    // Appends NumSets sets from Data. False, with nothing appended, when the
    // file cannot grow or no view can be mapped (errno in LastError), or the
    // count would pass 2^31 - 1.
    bool Write(const void* Data, int32_t NumSets);
    // Reads NumSets sets at the read index into Data. False, with nothing
    // read and the reader unchanged, when fewer sets than that lie between
    // the read index and Count, or no view can be mapped.
    bool Read(void* Data, int32_t NumSets);
    // Moves the reader to set Value (0 <= Value < Count). False, the reader
    // unchanged, otherwise or when no view can be mapped.
    bool SetReadIndex(int32_t Value);
    // True when the reader stands at Value, else SetReadIndex(Value).
    bool CheckReadIndex(int32_t Value);
    bool ResetRead() { return SetReadIndex(0); }
    // Hands out up to MaxSets sets from the read index on without copying
    // them: Data points at them inside the reader's view and stays valid
    // until the reader moves again (the next read, seek or search). Returns
    // the number of sets, fewer than MaxSets where the view ends; 0 when
    // none are left to read or MaxSets < 1; -1 when no view can be mapped
    // (the reader unchanged).
    int32_t ReadView(const void*& Data, int32_t MaxSets);
    int32_t SetsToRead() const { return Count() - ReadIndex(); }

    // Empties this stream and makes its reader read Source's sets (as many
    // as Source holds now) through a duplicate of Source's file, independent
    // of Source's own reader and alive after Source is gone. This stream is
    // not written to afterwards; Source must not grow its mapping during the
    // call.
    void AssignRead(const TMMapTempStream& Source);

    // Binary search over all sets, which must be sorted for CheckFunc; each
    // probed set is read into ARecord. True when found, or always when
    // EqualOnly is false. With RestorePos, or when the result is false, the
    // reader returns to where it stood; otherwise it stays behind the last
    // set read and ARecord holds that set.
    bool FastFindIndexEx(bool EqualOnly, bool RestorePos, void* ARecord, const TCheckRecordFunc& CheckFunc);
    // The same with the signed 32-bit integer at 32-bit word DWOffset of the
    // record compared with ACmpValue (sets sorted ascending by it).
    bool FastFindIndex(int32_t ACmpValue, int32_t DWOffset, bool EqualOnly, bool RestorePos, void* ARecord);

    // The number of sets written.
    int32_t Count() const { return FCount.load(std::memory_order_acquire); }
    int32_t ReadIndex() const { return FRdInfo.FIdx; }
    int32_t SetSize() const { return FSetSize; }
    int32_t AllocSize() const { return FAllocSize; }
    // Bytes per view and sets per view.
    int32_t ViewSize() const { return FWrInfo.FViewSize; }
    int32_t IncCount() const { return FWrInfo.FIncCount; }
    // Sets that the writer's current mapping holds.
    int64_t MapCapacity() const { return FWrInfo.FMaxCount; }
    // The descriptor of the temporary file (-1 without one); for inspection.
    int Handle() const { return FFile; }
    // The size of the temporary file in bytes (0 without one): the memory
    // the store holds; for inspection.
    int64_t FileSize() const;
    // The views all stores of the process keep mapped; for inspection.
    static int64_t KeptViewCount();
    // The system's error code of the last failure.
    int LastError() const { return FLastError; }

protected:
    // The state of the reader or the writer: its mapping (a descriptor of
    // the file, grown to the mapping's size), the view it stands in and its
    // position. The views among the first KeptViewBytes of the file stay
    // mapped once mapped, until the file is closed: the next pass over them
    // finds their pages mapped already, and a page mapped anew costs far
    // more than reading it. Views beyond are mapped while they are used.
    struct TBlockInfo {
        TMMapTempStream* FHnd = nullptr;
        int FMap = -1;            // descriptor of the mapping; -1 when closed
        int32_t FIncCount = 0;    // sets per view
        int32_t FViewSize = 0;    // bytes per view
        bool FIsWriter = false;
        int64_t FMaxCount = 0;    // sets that the mapping holds
        int32_t FRangeStart = 0;  // first and last set of the mapped view
        int32_t FRangeEnd = -1;
        int32_t FAvail = 0;       // sets left in the view from FIdx
        int32_t FIdx = 0;         // the next set to read or write
        uint8_t* FMem = nullptr;  // the mapped view; nullptr when none
        uint8_t* FPtr = nullptr;  // set FIdx in the view; nullptr when none
        void* FHint = nullptr;    // base of the previous view
        // The kept views by number (nullptr where none), made at the first:
        // the reader of the same stream looks the writer's up while the
        // writer may map more, so entries and table are atomic and the table
        // never moves.
        std::atomic<std::atomic<uint8_t*>*> FKept{nullptr};
        size_t FKeptCap = 0;  // entries of the table

        void Init(TMMapTempStream* AHandler, bool AWriter);
        bool InRange(int32_t AValue) const { return FMem && FRangeStart <= AValue && AValue <= FRangeEnd; }
        // Leaves the view it stands in (unmapped unless kept).
        void UnMap();
        // Closes the descriptor of the mapping; the kept views stay.
        void CloseMap();
        // Unmaps the kept views (the file is closed or changed).
        void ReleaseViews();
        // The view kept mapped for this reader or writer, or for a reader
        // of the stream's own sets the one its writer keeps; nullptr when
        // none is.
        uint8_t* Kept(size_t View) const;
        bool CreateMap(int32_t ATargetIdx);
        bool CopyMap(const TBlockInfo& ASrc);
        bool DoMap(int32_t AIdx);
        bool SetIndex(int32_t AIdx);
        // Forgets the view position, keeping Idx; the next access maps again.
        void Park(int32_t Idx);
        int32_t DoRead(void* Addr, int32_t N);
        int32_t DoWrite(const void* Addr, int32_t N);
    };

    // One set through the view without the general routines while it has room.
    bool WriteOne(const void* Data)
    {
        if (FWrInfo.FAvail > 0 && FWrInfo.FIdx < INT32_MAX) {
            std::memcpy(FWrInfo.FPtr, Data, static_cast<size_t>(FSetSize));
            FWrInfo.FPtr += FSetSize;
            --FWrInfo.FAvail;
            FCount.store(++FWrInfo.FIdx, std::memory_order_release);
            return true;
        }
        return Write(Data, 1);
    }
    bool ReadOne(void* Data)
    {
        if (FRdInfo.FAvail > 0) {
            if (FRdInfo.FIdx < 0 || FRdInfo.FIdx >= Count())
                return false;
            std::memcpy(Data, FRdInfo.FPtr, static_cast<size_t>(FSetSize));
            FRdInfo.FPtr += FSetSize;
            --FRdInfo.FAvail;
            ++FRdInfo.FIdx;
            return true;
        }
        return Read(Data, 1);
    }

private:
    void CloseFile();
    void OpenFile();

    int FFile = -1;
    QString FPrefix;
    std::mutex FCRT;
    int32_t FSetSize;
    int32_t FAllocSize;
    TBlockInfo FRdInfo;
    TBlockInfo FWrInfo;
    bool FReadsOwnFile = true;  // false after AssignRead
    std::atomic<int32_t> FCount{0};
    std::atomic<int> FLastError{0};
};

// The typed store: one set is one record of type T.
template <class T>
class TMMapTempStreamRec : public TMMapTempStream {
    static_assert(std::is_trivially_copyable_v<T>, "sets are copied as bytes");

public:
    explicit TMMapTempStreamRec(const QString& APrefix, int32_t AAllocSize = DefaultAllocSize)
        : TMMapTempStream(static_cast<int32_t>(sizeof(T)), APrefix, AAllocSize)
    {
    }
    using TMMapTempStream::FastFindIndexEx;
    using TMMapTempStream::Read;
    using TMMapTempStream::ReadView;
    using TMMapTempStream::Write;
    bool Write(const T& Data) { return WriteOne(&Data); }
    bool Read(T& Data) { return ReadOne(&Data); }
    int32_t ReadView(const T*& Data, int32_t MaxSets)
    {
        const void* p = nullptr;
        const int32_t n = TMMapTempStream::ReadView(p, MaxSets);
        Data = static_cast<const T*>(p);
        return n;
    }
    bool FastFindIndexEx(bool EqualOnly, bool RestorePos, T& ARecord, const TCheckRecordFunc& CheckFunc)
    {
        return TMMapTempStream::FastFindIndexEx(EqualOnly, RestorePos, &ARecord, CheckFunc);
    }
};
