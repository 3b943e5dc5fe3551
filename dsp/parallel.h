#pragma once
// The thread pool: 2 x P worker threads (P = logical processors) taking work
// items from one queue, chunked parallel loops, and replicable loops whose
// bodies run several times at once and pull the next index from a shared
// atomic counter.
//
// Exceptions: an exception raised by a loop body is raised again in the
// calling thread once the loop's work has ended (the last one wins for
// replicable loops, whose replicas go on with the next piece; the lowest
// chunk wins for chunked loops, whose failing chunk stops). The loops return
// only when every index has been handled.
//
// The loop operations are meant for one outside thread (the GUI thread). A
// body that starts a loop of its own pool runs that inner loop inline on its
// worker, so that a busy pool cannot deadlock itself.
//
// Scratch memory: every worker, and the outside threads together, have a
// slot of a few numbered buffers that the pool keeps between loops (see
// TScratch), so that a transform called again does not free its work arrays
// and fault them in anew.
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/exceptions.h"

class EOperationCanceled : public Exception {
public:
    EOperationCanceled() : Exception(QStringLiteral("Operation Canceled")) {}
};

using TWorkEvent = std::function<void(void* Sender)>;
using TIteratorEvent = std::function<void(void* Sender, int32_t AIndex)>;
using TNestedIteratorProc = std::function<void(int32_t AIndex)>;
using TNestedProc = std::function<void()>;

// A manual-reset event. A work item that raised leaves its exception in the
// done event it sets; RaiseException raises it in the waiting thread.
class TEvent {
public:
    explicit TEvent(bool InitiallySet = false) : FSet(InitiallySet) {}
    void SetEvent();
    void ResetEvent();
    // Waits at most TimeoutMs milliseconds (negative: no limit); true when set.
    bool WaitFor(int32_t TimeoutMs);
    bool IsSet() const;

    void SetException(std::exception_ptr E);
    std::exception_ptr TakeException();
    void RaiseException();

private:
    mutable std::mutex FLock;
    std::condition_variable FCond;
    bool FSet;
    std::exception_ptr FException;
};

class TThreadPool;

class ITask {
public:
    virtual ~ITask() = default;
    // Waits until the task is done, then raises the stored exception.
    virtual void Wait() = 0;
    // Waits at most TimeoutMs milliseconds; true when the task is done.
    // Raises nothing.
    virtual bool WaitFor(int32_t TimeoutMs) = 0;
    // Replicas that have not started yet end with EOperationCanceled.
    virtual void Cancel() = 0;
    // Done: every replica has ended, or the body reported that all of its
    // work is finished (a replicable loop: every index handled). Replicas
    // still queued then find nothing to do; they keep the task alive.
    virtual bool IsDone() = 0;
};

// A body queued once.
class TTask : public ITask, public std::enable_shared_from_this<TTask> {
public:
    TTask(TThreadPool* Pool, void* Sender, TWorkEvent Event);
    ~TTask() override = default;
    TTask(const TTask&) = delete;
    TTask& operator=(const TTask&) = delete;

    void Wait() override;
    bool WaitFor(int32_t TimeoutMs) override;
    void Cancel() override;
    bool IsDone() override;

    // Queues the body (once for TTask).
    virtual void Start();

    // Runs the body once on the calling thread, as one more replica.
    void RunInline();
    // Called by the body when all of its work is finished.
    void WorkDone();
    // Keeps E for Wait (the last one wins).
    void StoreException(std::exception_ptr E);

protected:
    void QueueReplicas(int32_t Count);
    void CheckCanceled();

    TThreadPool* FPool;
    void* FSender;
    TWorkEvent FEvent;

private:
    void RunReplica();
    void ReplicaDone();

    std::atomic<bool> FCanceled{false};
    std::mutex FLock;
    std::condition_variable FDone;
    int32_t FPending = 0;
    bool FWorkDone = false;
    std::atomic<bool> FDoneSeen{false};  // done, for a short spin before sleeping
    std::exception_ptr FException;
};

// Queues the body once per replica: TThreadPool::ReplicaCount(), or fewer
// when the loop has fewer pieces of work than that.
// With ACallerJoins one replica fewer is queued: the caller runs it with
// RunInline.
class TReplicableTask : public TTask {
public:
    TReplicableTask(TThreadPool* Pool, void* Sender, TWorkEvent Event, int64_t AWorkCount = INT64_MAX,
                    bool ACallerJoins = false);
    void Start() override;

private:
    int64_t FWorkCount;
    bool FCallerJoins;
};

class TNestedReplicableTask : public TReplicableTask {
public:
    TNestedReplicableTask(TThreadPool* Pool, TNestedProc NestedProc, int64_t AWorkCount = INT64_MAX,
                          bool ACallerJoins = false);
};

// The buffers of the calling thread's scratch slot in Pool, for as long as
// the object lives. Buffer Index (0..kScratchBuffers - 1) is claimed by the
// first Doubles call that names it; a buffer another object holds at that
// moment (a nested call on the same thread, another outside thread) is
// replaced by a private one that goes with this object, so two holders
// never share memory. A slot keeps at most kScratchKeptBytes in all: a
// larger request gets a private buffer as well. The memory is not
// initialised.
// Memory of one scratch buffer, mapped from the system rather than taken
// from the heap: a buffer kept between calls never splits the heap that the
// callers allocate their results from (the C library then trims it and
// finds room in it as if the buffer were not there).
class TScratchMemory {
public:
    TScratchMemory() = default;
    ~TScratchMemory() { Free(); }
    TScratchMemory(const TScratchMemory&) = delete;
    TScratchMemory& operator=(const TScratchMemory&) = delete;
    // At least Count doubles, not initialised; earlier contents are lost.
    // Raises std::bad_alloc.
    double* Allocate(size_t Count);
    void Free() noexcept;
    double* Data() const { return FData; }
    size_t Bytes() const { return FBytes; }

private:
    double* FData = nullptr;
    size_t FBytes = 0;
};

class TScratch {
public:
    static constexpr int32_t kScratchBuffers = 8;
    static constexpr size_t kScratchKeptBytes = size_t(32) << 20;

    explicit TScratch(TThreadPool& Pool);
    ~TScratch();
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    // At least Count doubles; the pointer stays valid until the next call
    // with the same Index or the end of this object. Earlier contents are
    // not kept when the buffer grows.
    double* Doubles(int32_t Index, size_t Count);

private:
    struct TSlot;
    TSlot* FSlot;
    uint32_t FClaimed = 0;
    std::array<TScratchMemory, kScratchBuffers> FOwn;
    friend class TThreadPool;
};

class TThreadPool {
public:
    // AProcessorCount 0 takes the number of logical processors of the machine.
    explicit TThreadPool(int32_t AProcessorCount = 0);
    ~TThreadPool();
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    int32_t ProcessorCount() const { return FProcessorCount; }
    int32_t ThreadCount() const { return static_cast<int32_t>(FThreads.size()); }
    // Replicas of a replicable loop: 2 x P, at most 64.
    int32_t ReplicaCount() const;
    // Chunks of a parallel loop: 0 until the first chunked loop, then 2 x P
    // (at most 64).
    int32_t ChunkCount() const { return FChunkCount; }
    // True on the worker threads of this pool.
    bool IsWorkerThread() const;

    // The event runs on a worker; ADoneEvent (may be null) is set afterwards
    // and holds the exception the event raised. Without a done event such an
    // exception goes to the error-report hook.
    void QueueWorkItem(void* Sender, TWorkEvent WorkerEvent, TEvent* ADoneEvent);
    std::unique_ptr<TEvent> QueueWorkItemEvent(void* Sender, TWorkEvent WorkerEvent);
    void QueueNestedWorkItem(void* Sender, TNestedProc NestedProc, TEvent* ADoneEvent);
    std::unique_ptr<TEvent> QueueNestedWorkItemEvent(void* Sender, TNestedProc NestedProc);

    // Calls the event for every index ALowBound..AHighBound, in ChunkCount()
    // contiguous or interleaved chunks; fewer than 4 x ChunkCount() indices
    // run inline on the caller in rising order. One chunked loop at a time
    // per pool (a second caller waits).
    void ParallelLoop(void* Sender, int32_t ALowBound, int32_t AHighBound, TIteratorEvent AIteratorEvent,
                      bool AInterleave);
    void NestedParallelLoop(int32_t ALowBound, int32_t AHighBound, TNestedIteratorProc NestedProc, bool AInterleave);

    // Replicable loops: every index handed out exactly once, in no fixed
    // order. A stride below 1 counts as 1. Unless it has synchronised calls
    // to serve, the calling thread works as one of the replicas.
    void For(void* Sender, int32_t ALowBound, int32_t AHighBound, TIteratorEvent AIteratorEvent);
    void ForWithStride(void* Sender, int32_t AStride, int32_t ALowBound, int32_t AHighBound,
                       TIteratorEvent AIteratorEvent);
    // With ASyncTimeout other than 0 the calling thread serves Synchronize
    // calls of the workers while it waits, checking at least every
    // ASyncTimeout milliseconds.
    void NestedFor(int32_t ALowBound, int32_t AHighBound, TNestedIteratorProc AIteratorEvent, int32_t ASyncTimeout);
    void NestedForWithStride(int32_t AStride, int32_t ALowBound, int32_t AHighBound,
                             TNestedIteratorProc AIteratorEvent);
    // Starts a NestedFor on the workers and returns at once; the caller polls
    // or waits on the task (Wait raises a body's exception). The closure and
    // whatever it refers to must stay valid until the task is done. Returns
    // null for an empty range.
    std::shared_ptr<ITask> StartNestedFor(int32_t ALowBound, int32_t AHighBound, TNestedIteratorProc AIteratorEvent);

    // Called on a worker: runs Proc on the thread that waits in NestedFor
    // with ASyncTimeout other than 0, and returns true after it ran (an
    // exception of Proc is raised here). Returns false, without running Proc,
    // when nobody took it within TimeoutMs (negative: no limit). Called from
    // a thread that is no worker of this pool, runs Proc directly.
    bool Synchronize(const TNestedProc& Proc, int32_t TimeoutMs = -1);

    // Frees the kept scratch memory of every slot; a buffer held at the
    // moment is left alone. The pool's destruction frees all of it.
    void ReleaseScratch();
    // Bytes of scratch memory the slots keep now.
    size_t KeptScratchBytes() const;

private:
    friend class TTask;
    friend class TScratch;
    struct TWorkerData;
    struct TSyncCall;

    void Post(std::unique_ptr<TWorkerData> Item);
    // Count copies of one item under one lock; wakes the workers needed.
    void PostCopies(void* Sender, const TWorkEvent& Event, int32_t Count);
    void WorkerLoop(int32_t Index);
    void ChunkedLoop(int32_t Low, int32_t High, bool Interleave, const std::function<void(int32_t)>& Body);
    void StridedLoop(int32_t AStride, int32_t Low, int32_t High, std::function<void(int32_t)> Body,
                     int32_t ASyncTimeout);
    std::shared_ptr<TTask> StartStrided(int32_t AStride, int32_t Low, int32_t High,
                                        std::function<void(int32_t)> Body, bool CallerJoins);
    void ServeSync(TTask& Task, int32_t ASyncTimeout);
    void NotifySyncServer();

    int32_t FProcessorCount;
    // one per worker, then one for the outside threads; made before the
    // workers start, freed after they ended
    std::vector<std::unique_ptr<TScratch::TSlot>> FScratch;
    std::vector<std::thread> FThreads;
    std::mutex FQueueLock;
    std::condition_variable FQueueCond;
    std::deque<std::unique_ptr<TWorkerData>> FQueue;
    std::atomic<int32_t> FQueued{0};    // FQueue.size(), for a short spin before sleeping
    std::atomic<int32_t> FSpinning{0};  // workers spinning for the next item (at most P - 1)
    void WakeWorkers(int32_t Count);

    std::mutex FChunkLock;
    int32_t FChunkCount = 0;
    std::vector<std::unique_ptr<TEvent>> WaitEvents;

    std::mutex FSyncLock;
    std::condition_variable FSyncCond;
    std::deque<std::shared_ptr<TSyncCall>> FSyncQueue;
};

// The process-wide pool. CreateGlobalThreadPool at start-up (P 0: the
// machine's processors), FreeGlobalThreadPool at exit; GlobalThreadPool
// creates it on first use when start-up did not.
void CreateGlobalThreadPool(int32_t AProcessorCount = 0);
void FreeGlobalThreadPool();
TThreadPool& GlobalThreadPool();
// Whether the process-wide pool is there now (GlobalThreadPool need not
// make it).
bool GlobalThreadPoolExists();
