/*
 * Runs work items and parallel loops on worker threads that take their work from one locked queue.
 * A worker reports the end of an item and its exception through a TEvent, or through the counters
 * of a TTask when the item is a replica. ChunkedLoop cuts the range up beforehand and waits for
 * one event per chunk, while StridedLoop lets the replicas of a task draw pieces from a shared
 * counter. Synchronize passes a call back to a thread waiting in ServeSync. TScratch lends out
 * buffers kept per worker, and one global pool is created on first use.
 */
#include "dsp/parallel.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>

#include "base/errorhook.h"

namespace {

// Set once at the start of WorkerLoop. The index has a meaning only together with the pool in
// tlsWorkerOf, so check IsWorkerThread before using it to index FScratch.
thread_local const TThreadPool* tlsWorkerOf = nullptr;
thread_local int32_t tlsWorkerIndex = -1;

constexpr int32_t kMaxReplicas = 64;
// A waiting thread spins this long before it sleeps: loops hand out their
// work in quick succession, and waking a sleeping thread costs far more.
constexpr auto kSpin = std::chrono::microseconds(50);

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    // Tells the processor that this is a spin loop, which saves power and leaves more to the other
    // thread of the core. On other processors the function does nothing.
    __builtin_ia32_pause();
#endif
}

// Spins until ready() or kSpin has passed; true when ready.
template <typename F>
bool SpinFor(F ready)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        // The clock is read once per 32 checks, so most of the spin goes into polling ready(). The
        // last ready() after the deadline catches a change made since the previous check.
        for (int i = 0; i < 32; ++i) {
            if (ready())
                return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

// The type behind an exception_ptr can only be reached by throwing it again, hence the rethrow
// into two handlers.
QString ExceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

}  // namespace

// -------------------------------------------------------------------- TEvent

void TEvent::SetEvent()
{
    // The notification is sent with FLock held: a waiter cannot return from WaitFor before the
    // lock is released, so it cannot destroy the event while notify_all still uses FCond.
    std::lock_guard<std::mutex> g(FLock);
    FSet = true;
    FCond.notify_all();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> g(FLock);
    FSet = false;
}

// A negative timeout waits without limit, and 0 only polls. Waiting does not clear FSet, so the
// event stays set for further waiters until ResetEvent. A stored exception is not thrown here;
// call RaiseException for that.
bool TEvent::WaitFor(int32_t TimeoutMs)
{
    std::unique_lock<std::mutex> l(FLock);
    if (TimeoutMs < 0) {
        FCond.wait(l, [this] { return FSet; });
        return true;
    }
    return FCond.wait_for(l, std::chrono::milliseconds(TimeoutMs), [this] { return FSet; });
}

bool TEvent::IsSet() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FSet;
}

// Does not set the event. WorkerLoop stores the exception first and calls SetEvent afterwards, so
// whoever wakes up already finds it.
void TEvent::SetException(std::exception_ptr E)
{
    std::lock_guard<std::mutex> g(FLock);
    FException = std::move(E);
}

std::exception_ptr TEvent::TakeException()
{
    std::lock_guard<std::mutex> g(FLock);
    return std::exchange(FException, nullptr);
}

// Takes the exception out before throwing, so a second call does not throw it again.
void TEvent::RaiseException()
{
    if (auto e = TakeException())
        std::rethrow_exception(e);
}

// --------------------------------------------------------------------- TTask

TTask::TTask(TThreadPool* Pool, void* Sender, TWorkEvent Event)
    : FPool(Pool), FSender(Sender), FEvent(std::move(Event))
{
}

void TTask::Start() { QueueReplicas(1); }

void TTask::QueueReplicas(int32_t Count)
{
    {
        // The count goes up before anything is queued, because a replica may finish before
        // PostCopies returns, and ReplicaDone would then take FPending below zero.
        std::lock_guard<std::mutex> g(FLock);
        FPending += Count;
    }
    // shared_from_this requires the task to be owned by a shared_ptr. When queuing fails, the
    // count is taken back, so that a waiter does not wait for replicas that never run.
    try {
        // Each queued replica holds the task.
        FPool->PostCopies(FSender, [self = shared_from_this()](void*) { self->RunReplica(); }, Count);
    } catch (...) {
        std::lock_guard<std::mutex> g(FLock);
        FPending -= Count;
        if (FPending == 0)
            FDoneSeen.store(true, std::memory_order_release);
        FDone.notify_all();
        throw;
    }
}

// Replicas check this once, before FEvent. An event that is already running goes on after Cancel
// unless it calls this itself.
void TTask::CheckCanceled()
{
    if (FCanceled.load(std::memory_order_relaxed))
        throw EOperationCanceled();
}

// Runs on a worker. No exception leaves it: a cancellation or an error of FEvent is kept for Wait,
// and ReplicaDone is reached in either case so that FPending can come down to 0.
void TTask::RunReplica()
{
    try {
        CheckCanceled();
        FEvent(FSender);
    } catch (...) {
        StoreException(std::current_exception());
    }
    ReplicaDone();
}

// The caller's own share of the work. It is not counted in FPending and so must not call
// ReplicaDone; FPending can reach 0 while this is still running.
void TTask::RunInline()
{
    try {
        CheckCanceled();
        FEvent(FSender);
    } catch (...) {
        StoreException(std::current_exception());
    }
}

void TTask::StoreException(std::exception_ptr E)
{
    std::lock_guard<std::mutex> g(FLock);
    FException = std::move(E);  // the last one wins
}

void TTask::ReplicaDone()
{
    bool done;
    {
        std::lock_guard<std::mutex> g(FLock);
        // After WorkDone the waiters have been told already, so the last replica to end does not
        // notify again.
        done = --FPending == 0 && !FWorkDone;
        if (done) {
            FDoneSeen.store(true, std::memory_order_release);
            FDone.notify_all();
        }
    }
    // Called after FLock is released. ServeSync holds FSyncLock when it calls IsDone, which takes
    // FLock; taking the two in the opposite order here could deadlock.
    if (done)
        FPool->NotifySyncServer();
}

// Marks the task as done while replicas may still be queued or on their way out. WaitFor and
// IsDone accept this in place of FPending reaching 0.
void TTask::WorkDone()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FWorkDone = true;
        FDoneSeen.store(true, std::memory_order_release);
        FDone.notify_all();
    }
    FPool->NotifySyncServer();
}

bool TTask::WaitFor(int32_t TimeoutMs)
{
    // FDoneSeen only lets the spin poll without the lock. The result comes from the condition
    // under FLock below, so a spin that runs out costs time and nothing else.
    if (TimeoutMs < 0)
        SpinFor([this] { return FDoneSeen.load(std::memory_order_acquire); });
    auto done = [this] { return FPending == 0 || FWorkDone; };
    std::unique_lock<std::mutex> l(FLock);
    if (TimeoutMs < 0) {
        FDone.wait(l, done);
        return true;
    }
    return FDone.wait_for(l, std::chrono::milliseconds(TimeoutMs), done);
}

// Waits, then throws the stored exception, taking it out first so that a second Wait does not
// throw it again. Replicas that found no work left may still be ending when this returns.
void TTask::Wait()
{
    WaitFor(-1);
    std::exception_ptr e;
    {
        std::lock_guard<std::mutex> g(FLock);
        e = std::exchange(FException, nullptr);
    }
    if (e)
        std::rethrow_exception(e);
}

void TTask::Cancel() { FCanceled.store(true, std::memory_order_relaxed); }

bool TTask::IsDone()
{
    std::lock_guard<std::mutex> g(FLock);
    return FPending == 0 || FWorkDone;
}

TReplicableTask::TReplicableTask(TThreadPool* Pool, void* Sender, TWorkEvent Event, int64_t AWorkCount,
                                 bool ACallerJoins)
    : TTask(Pool, Sender, std::move(Event)), FWorkCount(AWorkCount), FCallerJoins(ACallerJoins)
{
}

void TReplicableTask::Start()
{
    // No more replicas than units of work, and at least one. With a ReplicaCount of 8, a work
    // count of 3 and a joining caller, 3 replicas are wanted and 2 are queued. With a work count
    // of 1 nothing is queued and the caller does it all in RunInline.
    const int64_t replicas = std::max<int64_t>(1, std::min<int64_t>(FPool->ReplicaCount(), FWorkCount));
    const int32_t queued = static_cast<int32_t>(replicas - (FCallerJoins ? 1 : 0));
    if (queued > 0)
        QueueReplicas(queued);
}

TNestedReplicableTask::TNestedReplicableTask(TThreadPool* Pool, TNestedProc NestedProc, int64_t AWorkCount,
                                             bool ACallerJoins)
    : TReplicableTask(Pool, Pool, [proc = std::move(NestedProc)](void*) { proc(); }, AWorkCount, ACallerJoins)
{
}

// ------------------------------------------------------------------ scratch

double* TScratchMemory::Allocate(size_t Count)
{
    // The old contents are dropped, not carried over. Freeing first also means that a throw below
    // leaves the object empty.
    Free();
    // Keeps Count * sizeof(double) + 4095 in the next step from wrapping around.
    if (Count > (SIZE_MAX - 4095) / sizeof(double))
        throw std::bad_alloc();
    // Rounds up to whole blocks of 4096 bytes: 513 doubles are 4104 bytes and get 8192. A Count of
    // 0 still gets 4096, so the result is never null. Fresh anonymous pages read as zero.
    const size_t bytes = std::max<size_t>((Count * sizeof(double) + 4095) & ~size_t(4095), 4096);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    FData = static_cast<double*>(p);
    FBytes = bytes;
    return FData;
}

void TScratchMemory::Free() noexcept
{
    if (FData)
        munmap(FData, FBytes);
    FData = nullptr;
    FBytes = 0;
}

// Buffer i of a slot belongs to whoever set bit i of Claimed; only that
// holder reads or changes Buf[i].
struct TScratch::TSlot {
    std::atomic<uint32_t> Claimed{0};
    std::atomic<size_t> Kept{0};  // bytes of all buffers
    std::array<TScratchMemory, kScratchBuffers> Buf;
};

// A worker uses the slot with its own index. Threads outside the pool share the last slot, so
// their claims can collide; Doubles then falls back to a private buffer.
TScratch::TScratch(TThreadPool& Pool)
{
    // the last slot is the outside threads'
    FSlot = Pool.IsWorkerThread() ? Pool.FScratch[static_cast<size_t>(tlsWorkerIndex)].get()
                                  : Pool.FScratch.back().get();
}

// Gives back just the bits this holder set. The release pairs with the acquire of the next claim,
// so the next holder sees the buffers as they were left here.
TScratch::~TScratch() { FSlot->Claimed.fetch_and(~FClaimed, std::memory_order_release); }

// Returns room for at least Count doubles; asking again with a larger Count may replace the buffer
// and lose its contents. Index must be below kScratchBuffers. The slot's buffer is tried first,
// and FOwn serves when another holder has it or when it would grow past the limit.
double* TScratch::Doubles(int32_t Index, size_t Count)
{
    const uint32_t bit = uint32_t(1) << Index;
    const size_t bytes = Count * sizeof(double);
    // Once this holder has a private buffer for Index it stays with it and does not try to claim
    // the shared one again.
    if (!(FClaimed & bit) && !FOwn[Index].Data()) {
        if (!(FSlot->Claimed.fetch_or(bit, std::memory_order_acquire) & bit))
            FClaimed |= bit;
    }
    if (FClaimed & bit) {
        TScratchMemory& buf = FSlot->Buf[Index];
        // The test of Data() matters for a Count of 0: an unused buffer has 0 bytes, which would
        // be enough, but there is no memory behind it yet.
        if (buf.Bytes() >= bytes && buf.Data())
            return buf.Data();
        const size_t others = FSlot->Kept.load(std::memory_order_relaxed) - buf.Bytes();
        if (others + bytes <= kScratchKeptBytes) {
            // The old size leaves Kept before the buffer is freed and the new one is added after
            // Allocate. If Allocate throws, Kept still matches the buffer, which is then empty.
            FSlot->Kept.fetch_sub(buf.Bytes(), std::memory_order_relaxed);
            buf.Free();
            buf.Allocate(Count);
            FSlot->Kept.fetch_add(buf.Bytes(), std::memory_order_relaxed);
            return buf.Data();
        }
        // too much to keep: a private buffer for this holder
        FSlot->Claimed.fetch_and(~bit, std::memory_order_release);
        FClaimed &= ~bit;
    }
    if (FOwn[Index].Bytes() < bytes || !FOwn[Index].Data())
        FOwn[Index].Allocate(Count);
    return FOwn[Index].Data();
}

// Claims each buffer as a TScratch would before freeing it, so a buffer in use is skipped and
// keeps its memory. A holder that asks for the same index meanwhile finds the bit taken and uses a
// private buffer.
void TThreadPool::ReleaseScratch()
{
    for (auto& slot : FScratch)
        for (int32_t i = 0; i < TScratch::kScratchBuffers; ++i) {
            const uint32_t bit = uint32_t(1) << i;
            if (slot->Claimed.fetch_or(bit, std::memory_order_acquire) & bit)
                continue;  // in use
            slot->Kept.fetch_sub(slot->Buf[i].Bytes(), std::memory_order_relaxed);
            slot->Buf[i].Free();
            slot->Claimed.fetch_and(~bit, std::memory_order_release);
        }
}

size_t TThreadPool::KeptScratchBytes() const
{
    size_t sum = 0;
    for (const auto& slot : FScratch)
        sum += slot->Kept.load(std::memory_order_relaxed);
    return sum;
}

// --------------------------------------------------------------- TThreadPool

struct TThreadPool::TWorkerData {
    // A null item in the queue is the order to stop. FDoneEvent is not owned and may be null, in
    // which case an exception goes to ReportError.
    void* FSender;
    TWorkEvent FWorkerEvent;
    TEvent* FDoneEvent;
};

// Shared by the waiting worker and the thread that serves it. Started and Done change under
// FSyncLock; Error is written without it, but before Done is set. Proc points to the argument of
// Synchronize, which therefore may not return while the call is running.
struct TThreadPool::TSyncCall {
    const TNestedProc* Proc = nullptr;
    bool Started = false;
    bool Done = false;
    std::exception_ptr Error;
};

TThreadPool::TThreadPool(int32_t AProcessorCount)
{
    int32_t p = AProcessorCount;
    if (p <= 0)
        p = static_cast<int32_t>(std::thread::hardware_concurrency());
    FProcessorCount = std::max(p, 1);
    // Two workers per processor, and one scratch slot more than workers: 4 processors give 8
    // workers and 9 slots. The slots are made before the threads, since a worker may need its slot
    // at once.
    const int32_t count = 2 * FProcessorCount;
    for (int32_t i = 0; i <= count; ++i)
        FScratch.push_back(std::make_unique<TScratch::TSlot>());
    FThreads.reserve(count);
    try {
        for (int32_t i = 0; i < count; ++i)
            FThreads.emplace_back([this, i] { WorkerLoop(i); });
    } catch (...) {
        {
            // The destructor does not run when the constructor throws, and destroying a joinable
            // std::thread ends the program. The threads already started are therefore stopped and
            // joined here.
            std::lock_guard<std::mutex> g(FQueueLock);
            for (size_t i = 0; i < FThreads.size(); ++i)
                FQueue.push_back(nullptr);
        }
        FQueueCond.notify_all();
        for (auto& t : FThreads)
            t.join();
        throw;
    }
}

TThreadPool::~TThreadPool()
{
    {
        // The null items go behind the work already queued, so that work is still carried out
        // before the workers end.
        std::lock_guard<std::mutex> g(FQueueLock);
        for (size_t i = 0; i < FThreads.size(); ++i)
            FQueue.push_back(nullptr);  // a null item ends one worker
        FQueued.store(static_cast<int32_t>(FQueue.size()), std::memory_order_relaxed);
    }
    FQueueCond.notify_all();
    for (auto& t : FThreads)
        t.join();
}

// Twice the processor count, capped: 4 processors give 8, and 40 give 64.
int32_t TThreadPool::ReplicaCount() const { return std::min(2 * FProcessorCount, kMaxReplicas); }

bool TThreadPool::IsWorkerThread() const { return tlsWorkerOf == this; }

void TThreadPool::WorkerLoop(int32_t Index)
{
    tlsWorkerOf = this;
    tlsWorkerIndex = Index;
    for (;;) {
        std::unique_ptr<TWorkerData> item;
        // At most P - 1 workers spin: one processor stays free for the thread
        // that hands out the work and waits for it.
        if (FSpinning.fetch_add(1) < FProcessorCount - 1)
            SpinFor([this] { return FQueued.load(std::memory_order_relaxed) > 0; });
        // Must come before the queue is checked under the lock. If a worker went to sleep while
        // still counted as spinning, WakeWorkers would rely on it and send no wake-up.
        FSpinning.fetch_sub(1);
        {
            std::unique_lock<std::mutex> l(FQueueLock);
            // The spin was only a hint from FQueued, as another worker may have taken the item by
            // now. The queue itself decides.
            FQueueCond.wait(l, [this] { return !FQueue.empty(); });
            item = std::move(FQueue.front());
            FQueue.pop_front();
            FQueued.store(static_cast<int32_t>(FQueue.size()), std::memory_order_relaxed);
        }
        if (!item)
            break;
        try {
            item->FWorkerEvent(item->FSender);
        } catch (...) {
            if (item->FDoneEvent)
                item->FDoneEvent->SetException(std::current_exception());
            else
                ReportError(QStringLiteral("Thread pool"), ExceptionText(std::current_exception()));
        }
        // The last use of the event, as its owner may destroy it once it is set. The item, with
        // everything its function captured, is destroyed only afterwards, so do not count on
        // captured objects being gone when the wait returns.
        if (item->FDoneEvent)
            item->FDoneEvent->SetEvent();
    }
}

void TThreadPool::Post(std::unique_ptr<TWorkerData> Item)
{
    {
        std::lock_guard<std::mutex> g(FQueueLock);
        FQueue.push_back(std::move(Item));
        FQueued.store(static_cast<int32_t>(FQueue.size()), std::memory_order_relaxed);
    }
    WakeWorkers(1);
}

void TThreadPool::PostCopies(void* Sender, const TWorkEvent& Event, int32_t Count)
{
    // The items are built before the lock is taken. A copy of Event that throws leaves the queue
    // untouched, and the workers are not held up by the allocations.
    std::vector<std::unique_ptr<TWorkerData>> items;
    items.reserve(Count);
    for (int32_t r = 0; r < Count; ++r)
        items.push_back(std::make_unique<TWorkerData>(TWorkerData{Sender, Event, nullptr}));
    {
        std::lock_guard<std::mutex> g(FQueueLock);
        for (auto& item : items)
            FQueue.push_back(std::move(item));
        FQueued.store(static_cast<int32_t>(FQueue.size()), std::memory_order_relaxed);
    }
    WakeWorkers(Count);
}

// Called after Count items were queued. A spinning worker checks the queue
// under the lock before it sleeps, so the spinners need no wake-up: either
// this load sees a spinner gone, or that spinner sees the items.
void TThreadPool::WakeWorkers(int32_t Count)
{
    const int32_t spinning = FSpinning.load();
    for (int32_t r = spinning; r < Count; ++r)
        FQueueCond.notify_one();
}

// ADoneEvent must live until the item has run. Without one, nobody is told of the end and an
// exception is only reported.
void TThreadPool::QueueWorkItem(void* Sender, TWorkEvent WorkerEvent, TEvent* ADoneEvent)
{
    Post(std::make_unique<TWorkerData>(TWorkerData{Sender, std::move(WorkerEvent), ADoneEvent}));
}

// The caller owns the event and must keep it until it is set, because the worker holds a plain
// pointer to it. Waiting does not throw; RaiseException passes on what the work threw.
std::unique_ptr<TEvent> TThreadPool::QueueWorkItemEvent(void* Sender, TWorkEvent WorkerEvent)
{
    auto e = std::make_unique<TEvent>(false);
    QueueWorkItem(Sender, std::move(WorkerEvent), e.get());
    return e;
}

void TThreadPool::QueueNestedWorkItem(void* /*Sender*/, TNestedProc NestedProc, TEvent* ADoneEvent)
{
    QueueWorkItem(nullptr, [proc = std::move(NestedProc)](void*) { proc(); }, ADoneEvent);
}

std::unique_ptr<TEvent> TThreadPool::QueueNestedWorkItemEvent(void* Sender, TNestedProc NestedProc)
{
    auto e = std::make_unique<TEvent>(false);
    QueueNestedWorkItem(Sender, std::move(NestedProc), e.get());
    return e;
}

// ------------------------------------------------------------ chunked loops

void TThreadPool::ChunkedLoop(int32_t Low, int32_t High, bool Interleave, const std::function<void(int32_t)>& Body)
{
    // Computed in 64 bits, as the full int32 range has more indices than int32 can hold.
    const int64_t n = int64_t(High) - Low + 1;
    if (n <= 0)
        return;
    // A worker runs the loop itself. If workers queued chunks and waited for them, all of them
    // could be waiting with none left to run the chunks.
    if (IsWorkerThread()) {
        for (int64_t i = Low; i <= High; ++i)
            Body(static_cast<int32_t>(i));
        return;
    }
    // Held for the whole loop, because WaitEvents is shared: a second outside thread waits here
    // until the first loop has ended.
    std::lock_guard<std::mutex> chunkGuard(FChunkLock);
    if (FChunkCount == 0) {
        FChunkCount = ReplicaCount();
        WaitEvents.resize(FChunkCount);
    }
    const int32_t cc = FChunkCount;
    // Fewer than four indices per chunk are run by the caller. With 8 chunks, 31 indices run here
    // and 32 are spread out.
    if (n < 4 * int64_t(cc)) {
        for (int64_t i = Low; i <= High; ++i)
            Body(static_cast<int32_t>(i));
        return;
    }
    const int64_t size = n / cc;
    int32_t queued = 0;
    auto waitQueued = [&] {
        for (int32_t c = 0; c < queued; ++c)
            WaitEvents[c]->WaitFor(-1);
    };
    try {
        for (int32_t c = 0; c < cc; ++c) {
            std::function<void(void*)> chunk;
            if (Interleave) {
                chunk = [&Body, Low, High, c, cc](void*) {
                    // Chunk c takes every cc-th index from Low + c on, which spreads the load when
                    // the cost changes steadily along the range.
                    for (int64_t i = int64_t(Low) + c; i <= High; i += cc)
                        Body(static_cast<int32_t>(i));
                };
            } else {
                const int64_t from = Low + c * size;
                // The last chunk also takes the remainder: for 0..34 in 8 chunks, size is 4,
                // chunks 0 to 6 cover 0..27 and chunk 7 covers 28..34.
                const int64_t to = c == cc - 1 ? int64_t(High) : from + size - 1;
                chunk = [&Body, from, to](void*) {
                    for (int64_t i = from; i <= to; ++i)
                        Body(static_cast<int32_t>(i));
                };
            }
            if (!WaitEvents[c])
                WaitEvents[c] = std::make_unique<TEvent>(false);
            else
                WaitEvents[c]->ResetEvent();
            // Drops an exception left from an earlier loop that ended early in the handler below
            // and did not collect it.
            WaitEvents[c]->TakeException();
            QueueWorkItem(nullptr, std::move(chunk), WaitEvents[c].get());
            // Counted only after queuing succeeded, so waitQueued does not wait for an event that
            // no worker will set.
            ++queued;
        }
    } catch (...) {
        // The queued chunks refer to Body, which belongs to the caller, so they must end before
        // the exception leaves.
        waitQueued();
        throw;
    }
    waitQueued();
    // The exception of the lowest chunk is thrown and the later ones are dropped. A throwing chunk
    // skips the rest of its own indices, while the other chunks run to their end.
    for (int32_t c = 0; c < cc; ++c)
        if (auto e = WaitEvents[c]->TakeException()) {
            for (int32_t d = c + 1; d < cc; ++d)
                WaitEvents[d]->TakeException();
            std::rethrow_exception(e);
        }
}

void TThreadPool::ParallelLoop(void* Sender, int32_t ALowBound, int32_t AHighBound, TIteratorEvent AIteratorEvent,
                               bool AInterleave)
{
    ChunkedLoop(ALowBound, AHighBound, AInterleave, [&](int32_t i) { AIteratorEvent(Sender, i); });
}

void TThreadPool::NestedParallelLoop(int32_t ALowBound, int32_t AHighBound, TNestedIteratorProc NestedProc,
                                     bool AInterleave)
{
    ChunkedLoop(ALowBound, AHighBound, AInterleave, NestedProc);
}

// --------------------------------------------------------- replicable loops

std::shared_ptr<TTask> TThreadPool::StartStrided(int32_t AStride, int32_t Low, int32_t High,
                                                 std::function<void(int32_t)> Body, bool CallerJoins)
{
    // Pieces of AStride indices from one shared counter. A piece that raises
    // keeps its exception and the replica goes on with the next piece; the
    // piece that completes the count reports the work done, so the caller
    // never waits for replicas that start after the last piece.
    struct TState {
        std::atomic<int64_t> Next;
        int64_t End;
        int64_t Stride;
        int64_t Pieces;
        std::atomic<int64_t> Completed{0};
        std::function<void(int32_t)> Body;
        // A plain pointer, as the task already holds this state through its function and a
        // shared_ptr back would keep both alive for ever. Whoever runs a replica holds the task.
        TTask* Task = nullptr;
    };
    auto st = std::make_shared<TState>();
    st->Next.store(Low);
    st->End = int64_t(High) + 1;
    st->Stride = std::max<int32_t>(AStride, 1);
    // Rounded up: 1..10 with a stride of 4 has End 11 and gives 13 / 4 = 3 pieces, 1..4, 5..8 and
    // 9..10.
    st->Pieces = (st->End - Low + st->Stride - 1) / st->Stride;
    st->Body = std::move(Body);
    auto task = std::make_shared<TNestedReplicableTask>(this, [st] {
        for (;;) {
            // fetch_add hands each start to one replica. Next may run past End when several
            // replicas find the work used up.
            const int64_t s = st->Next.fetch_add(st->Stride, std::memory_order_relaxed);
            if (s >= st->End)
                break;
            const int64_t e = std::min(s + st->Stride, st->End);
            try {
                for (int64_t i = s; i < e; ++i)
                    st->Body(static_cast<int32_t>(i));
            } catch (...) {
                st->Task->StoreException(std::current_exception());
            }
            // A piece that threw counts too, otherwise the total would not be reached. Its
            // exception is stored before this, so Wait finds it once the work is reported done.
            if (st->Completed.fetch_add(1, std::memory_order_acq_rel) + 1 == st->Pieces)
                st->Task->WorkDone();
        }
    }, st->Pieces, CallerJoins);
    // Must be set before Start, since a replica may use it right away.
    st->Task = task.get();
    task->Start();
    return task;
}

void TThreadPool::StridedLoop(int32_t AStride, int32_t Low, int32_t High, std::function<void(int32_t)> Body,
                              int32_t ASyncTimeout)
{
    if (High < Low)
        return;
    if (IsWorkerThread()) {
        for (int64_t i = Low; i <= High; ++i)
            Body(static_cast<int32_t>(i));
        return;
    }
    // Without synchronised calls to serve, the caller works as one of the
    // replicas instead of waiting idle.
    const bool join = ASyncTimeout == 0;
    auto task = StartStrided(AStride, Low, High, std::move(Body), join);
    if (join)
        task->RunInline();
    else
        ServeSync(*task, ASyncTimeout);
    task->Wait();
}

void TThreadPool::For(void* Sender, int32_t ALowBound, int32_t AHighBound, TIteratorEvent AIteratorEvent)
{
    // The lambda may refer to the arguments: StridedLoop returns after the last piece, and a
    // replica that starts later does not call the body.
    StridedLoop(1, ALowBound, AHighBound, [&](int32_t i) { AIteratorEvent(Sender, i); }, 0);
}

void TThreadPool::ForWithStride(void* Sender, int32_t AStride, int32_t ALowBound, int32_t AHighBound,
                                TIteratorEvent AIteratorEvent)
{
    StridedLoop(AStride, ALowBound, AHighBound, [&](int32_t i) { AIteratorEvent(Sender, i); }, 0);
}

void TThreadPool::NestedFor(int32_t ALowBound, int32_t AHighBound, TNestedIteratorProc AIteratorEvent,
                            int32_t ASyncTimeout)
{
    StridedLoop(1, ALowBound, AHighBound, std::move(AIteratorEvent), ASyncTimeout);
}

void TThreadPool::NestedForWithStride(int32_t AStride, int32_t ALowBound, int32_t AHighBound,
                                      TNestedIteratorProc AIteratorEvent)
{
    StridedLoop(AStride, ALowBound, AHighBound, std::move(AIteratorEvent), 0);
}

// Returns without waiting, so whatever the iterator refers to must live until the task is done. An
// empty range gives nullptr, which the caller must check before waiting. The caller does not join,
// so even a single index goes to a worker.
std::shared_ptr<ITask> TThreadPool::StartNestedFor(int32_t ALowBound, int32_t AHighBound,
                                                   TNestedIteratorProc AIteratorEvent)
{
    if (AHighBound < ALowBound)
        return nullptr;
    return StartStrided(1, ALowBound, AHighBound, std::move(AIteratorEvent), false);
}

// ------------------------------------------------------- synchronised calls

void TThreadPool::NotifySyncServer()
{
    // The lock is needed although no data changes: without it the notification could fall between
    // the server's check of IsDone and its sleep, and be lost.
    std::lock_guard<std::mutex> g(FSyncLock);
    FSyncCond.notify_all();
}

// Runs queued calls on the waiting thread until Task is done; the queue is emptied before each
// check. Calls from other loops are served as well. A positive timeout only limits each sleep,
// after which the loop looks again.
void TThreadPool::ServeSync(TTask& Task, int32_t ASyncTimeout)
{
    std::unique_lock<std::mutex> l(FSyncLock);
    for (;;) {
        while (!FSyncQueue.empty()) {
            auto call = std::move(FSyncQueue.front());
            FSyncQueue.pop_front();
            // Set in the same locked section that takes the call off the queue, so Synchronize can
            // tell from it whether the call can still be withdrawn.
            call->Started = true;
            // Released while Proc runs, so that other workers can queue calls and a waiting one
            // can time out.
            l.unlock();
            try {
                (*call->Proc)();
            } catch (...) {
                call->Error = std::current_exception();
            }
            l.lock();
            call->Done = true;
            FSyncCond.notify_all();
        }
        if (Task.IsDone())
            return;
        auto ready = [&] { return !FSyncQueue.empty() || Task.IsDone(); };
        if (ASyncTimeout < 0)
            FSyncCond.wait(l, ready);
        else
            FSyncCond.wait_for(l, std::chrono::milliseconds(ASyncTimeout), ready);
    }
}

// Outside the pool's workers Proc runs directly. A worker queues it and waits for a thread in
// ServeSync; false means that Proc did not run and will not. An exception of Proc is thrown again
// here, in the worker.
bool TThreadPool::Synchronize(const TNestedProc& Proc, int32_t TimeoutMs)
{
    if (!IsWorkerThread()) {
        Proc();
        return true;
    }
    auto call = std::make_shared<TSyncCall>();
    call->Proc = &Proc;
    std::unique_lock<std::mutex> l(FSyncLock);
    FSyncQueue.push_back(call);
    FSyncCond.notify_all();
    auto done = [&] { return call->Done; };
    if (TimeoutMs < 0) {
        FSyncCond.wait(l, done);
    } else if (!FSyncCond.wait_for(l, std::chrono::milliseconds(TimeoutMs), done)) {
        if (!call->Started) {
            // Not started means still in the queue, so find succeeds.
            FSyncQueue.erase(std::find(FSyncQueue.begin(), FSyncQueue.end(), call));
            return false;
        }
        FSyncCond.wait(l, done);  // it runs now; Proc must stay valid until it ends
    }
    if (call->Error)
        std::rethrow_exception(call->Error);
    return true;
}

// ----------------------------------------------------------- global instance

namespace {
// gPoolLock guards creating and freeing, and gPool owns the pool. gPoolPtr repeats the address so
// that readers need no lock; its release store pairs with their acquire load, which shows them a
// fully built pool.
std::mutex gPoolLock;
std::unique_ptr<TThreadPool> gPool;
std::atomic<TThreadPool*> gPoolPtr{nullptr};
}  // namespace

// Does nothing when a pool exists, so a different processor count then has no effect. Call it
// before the first GlobalThreadPool to choose the count.
void CreateGlobalThreadPool(int32_t AProcessorCount)
{
    std::lock_guard<std::mutex> g(gPoolLock);
    if (!gPool) {
        gPool = std::make_unique<TThreadPool>(AProcessorCount);
        gPoolPtr.store(gPool.get(), std::memory_order_release);
    }
}

// The pointer is cleared first, then the pool finishes its queued work and joins its threads.
// References obtained earlier are invalid afterwards, and a later GlobalThreadPool builds a new
// pool.
void FreeGlobalThreadPool()
{
    std::lock_guard<std::mutex> g(gPoolLock);
    gPoolPtr.store(nullptr, std::memory_order_release);
    gPool.reset();
}

TThreadPool& GlobalThreadPool()
{
    if (TThreadPool* p = gPoolPtr.load(std::memory_order_acquire))
        return *p;
    // When several threads get here together, the first one creates the pool and the others find
    // it, so the pointer is read again. A count of 0 means the number of hardware threads.
    CreateGlobalThreadPool(0);
    return *gPoolPtr.load(std::memory_order_acquire);
}

bool GlobalThreadPoolExists() { return gPoolPtr.load(std::memory_order_acquire) != nullptr; }
