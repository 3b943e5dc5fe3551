// The thread pool: every index exactly once, the inline path, strides,
// exceptions carried to the caller, synchronised calls, cancel, shut-down,
// the scratch slots.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dsp/parallel.h"

namespace {

enum class Form { Loop, LoopInterleaved, NestedLoop, For, ForStride, NestedFor, NestedForStride };

struct Case {
    Form form;
    int32_t low, high, stride;
};

void RunForm(TThreadPool& pool, const Case& c, const std::function<void(int32_t)>& body)
{
    int sender = 0;
    auto ev = [&](void* s, int32_t i) {
        ASSERT_EQ(s, &sender);
        body(i);
    };
    switch (c.form) {
    case Form::Loop: pool.ParallelLoop(&sender, c.low, c.high, ev, false); break;
    case Form::LoopInterleaved: pool.ParallelLoop(&sender, c.low, c.high, ev, true); break;
    case Form::NestedLoop: pool.NestedParallelLoop(c.low, c.high, body, false); break;
    case Form::For: pool.For(&sender, c.low, c.high, ev); break;
    case Form::ForStride: pool.ForWithStride(&sender, c.stride, c.low, c.high, ev); break;
    case Form::NestedFor: pool.NestedFor(c.low, c.high, body, 0); break;
    case Form::NestedForStride: pool.NestedForWithStride(c.stride, c.low, c.high, body); break;
    }
}

}  // namespace

TEST(ThreadPool, EveryIndexExactlyOnce)
{
    TThreadPool pool(4);
    EXPECT_EQ(pool.ThreadCount(), 8);
    const Case cases[] = {
        {Form::Loop, 0, 100, 1},          {Form::LoopInterleaved, 0, 100, 1}, {Form::NestedLoop, -50, 1000, 1},
        {Form::Loop, 5, 4, 1},            {Form::LoopInterleaved, 3, 33, 1},  {Form::For, 5, 5, 1},
        {Form::For, 0, 999, 1},           {Form::For, 10, 9, 1},              {Form::ForStride, 0, 24, 10},
        {Form::ForStride, 0, 100, 0},     {Form::ForStride, -7, 7, -3},       {Form::NestedFor, 0, 4999, 1},
        {Form::NestedForStride, 1, 777, 16}, {Form::NestedFor, 7, 6, 1},
    };
    for (const auto& c : cases) {
        const int32_t n = std::max(c.high - c.low + 1, 0);
        std::vector<std::atomic<int>> hits(n + 1);
        RunForm(pool, c, [&](int32_t i) {
            ASSERT_GE(i, c.low);
            ASSERT_LE(i, c.high);
            hits[i - c.low].fetch_add(1);
        });
        for (int32_t k = 0; k < n; ++k)
            ASSERT_EQ(hits[k].load(), 1) << "form " << int(c.form) << " index " << c.low + k;
    }
}

TEST(ThreadPool, SmallChunkedLoopsRunInlineInOrder)
{
    TThreadPool pool(4);  // 8 chunks: inline below 32 indices
    const auto caller = std::this_thread::get_id();
    std::vector<int32_t> order;
    pool.ParallelLoop(nullptr, 0, 30, [&](void*, int32_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    }, false);
    EXPECT_EQ(pool.ChunkCount(), 8);
    ASSERT_EQ(order.size(), 31u);
    for (int32_t i = 0; i < 31; ++i)
        EXPECT_EQ(order[i], i);

    std::atomic<int> onWorkers{0};
    pool.ParallelLoop(nullptr, 0, 31, [&](void*, int32_t) { onWorkers += pool.IsWorkerThread() ? 1 : 0; }, false);
    EXPECT_EQ(onWorkers.load(), 32);
}

TEST(ThreadPool, StrideHandsOutBlocks)
{
    TThreadPool pool(4);
    struct Hit {
        std::thread::id thread;
        int seq;
    };
    std::vector<Hit> hits(25);
    std::mutex m;
    std::map<std::thread::id, int> seqOf;
    pool.NestedForWithStride(10, 0, 24, [&](int32_t i) {
        std::lock_guard<std::mutex> g(m);
        const auto id = std::this_thread::get_id();
        hits[i] = {id, seqOf[id]++};
    });
    for (auto [from, to] : {std::pair{0, 9}, std::pair{10, 19}, std::pair{20, 24}})
        for (int i = from + 1; i <= to; ++i) {
            EXPECT_EQ(hits[i].thread, hits[from].thread) << i;
            EXPECT_EQ(hits[i].seq, hits[from].seq + (i - from)) << i;
        }
}

TEST(ThreadPool, ExceptionsReachTheCallerAfterAllWork)
{
    TThreadPool pool(4);
    // replicable loop: the other indices still run, the caller gets the error
    std::atomic<int> done{0};
    try {
        pool.NestedFor(0, 999, [&](int32_t i) {
            if (i == 500)
                throw std::runtime_error("index 500");
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            done.fetch_add(1);
        }, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "index 500");
        EXPECT_EQ(done.load(), 999);
    }
    // chunked loops carry the error too, contiguous and interleaved
    for (bool interleave : {false, true}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(pool.ParallelLoop(nullptr, 0, 199, [&](void*, int32_t i) {
            if (i == 77)
                throw std::logic_error("chunk");
            ran.fetch_add(1);
        }, interleave), std::logic_error);
        // the failing chunk stops at its index; every other chunk ran
        EXPECT_GE(ran.load(), 199 - 25);
        // and the next loop on the same events is clean
        std::atomic<int> again{0};
        pool.ParallelLoop(nullptr, 0, 199, [&](void*, int32_t) { again.fetch_add(1); }, interleave);
        EXPECT_EQ(again.load(), 200);
    }
    // a single work item leaves its exception in its done event
    auto ev = pool.QueueNestedWorkItemEvent(nullptr, [] { throw std::runtime_error("item"); });
    ASSERT_TRUE(ev->WaitFor(5000));
    EXPECT_THROW(ev->RaiseException(), std::runtime_error);
}

TEST(ThreadPool, SynchronisedCallsServedOnlyWithTimeout)
{
    TThreadPool pool(2);
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> served{false}, ranOnCaller{false}, returned{false};
    pool.NestedFor(0, 0, [&](int32_t) {
        returned = pool.Synchronize([&] {
            served = true;
            ranOnCaller = std::this_thread::get_id() == caller;
        }, 5000);
    }, 10);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(served);
    EXPECT_TRUE(ranOnCaller);

    // Without a timeout the caller serves nothing: calls from the workers
    // time out. (The caller may run bodies itself; its own calls run
    // directly. It holds its index until a worker has taken one, so that
    // the workers get indices however late they wake.)
    served = false;
    std::atomic<int> onWorkers{0}, refused{0};
    pool.NestedFor(0, 3, [&](int32_t) {
        if (!pool.IsWorkerThread()) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (onWorkers.load() == 0 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        onWorkers.fetch_add(1);
        if (!pool.Synchronize([&] { served = true; }, 100))
            refused.fetch_add(1);
    }, 0);
    EXPECT_GT(onWorkers.load(), 0);
    EXPECT_EQ(refused.load(), onWorkers.load());
    EXPECT_FALSE(served);

    // an exception of the synchronised call is raised on the worker
    EXPECT_THROW(pool.NestedFor(0, 0, [&](int32_t) {
        pool.Synchronize([] { throw std::runtime_error("sync"); }, 5000);
    }, 10), std::runtime_error);
}

TEST(ThreadPool, CancelStopsReplicasThatHaveNotStarted)
{
    TThreadPool pool(1);  // two workers, two replicas
    TEvent release;
    std::atomic<int> blocked{0};
    std::vector<std::unique_ptr<TEvent>> busy;
    for (int i = 0; i < pool.ThreadCount(); ++i)
        busy.push_back(pool.QueueNestedWorkItemEvent(nullptr, [&] {
            blocked.fetch_add(1);
            release.WaitFor(-1);
        }));
    while (blocked.load() < pool.ThreadCount())
        std::this_thread::yield();
    std::atomic<int> ran{0};
    auto task = pool.StartNestedFor(0, 99, [&](int32_t) { ran.fetch_add(1); });
    ASSERT_TRUE(task);
    EXPECT_FALSE(task->IsDone());
    task->Cancel();
    release.SetEvent();
    EXPECT_THROW(task->Wait(), EOperationCanceled);
    EXPECT_EQ(ran.load(), 0);
    for (auto& b : busy)
        b->WaitFor(-1);
    try {
        throw EOperationCanceled();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString("Operation Canceled"));
    }
}

TEST(ThreadPool, DestructionEndsIdleAndBusyWorkers)
{
    for (int round = 0; round < 20; ++round) {
        TThreadPool idle(3);
        EXPECT_EQ(idle.ThreadCount(), 6);
    }
    std::atomic<int> ran{0};
    {
        TThreadPool pool(2);
        for (int i = 0; i < 100; ++i)
            pool.QueueWorkItem(nullptr, [&](void*) { ran.fetch_add(1); }, nullptr);
    }  // queued items run before the workers end
    EXPECT_EQ(ran.load(), 100);
}

TEST(ThreadPool, NestedLoopOnAWorkerRunsInline)
{
    TThreadPool pool(2);
    std::atomic<int> inner{0};
    pool.NestedFor(0, 7, [&](int32_t) { pool.NestedFor(0, 9, [&](int32_t) { inner.fetch_add(1); }, 0); }, 0);
    EXPECT_EQ(inner.load(), 80);
}

TEST(ThreadPool, GlobalPoolHasTwoWorkersPerProcessor)
{
    TThreadPool& g = GlobalThreadPool();
    EXPECT_EQ(&g, &GlobalThreadPool());
    EXPECT_EQ(g.ThreadCount(), 2 * g.ProcessorCount());
    EXPECT_GE(g.ProcessorCount(), 1);
}

TEST(ThreadPool, ScratchIsKeptBoundedNeverSharedAndReleased)
{
    // sizes in whole pages, as the buffers are kept
    TThreadPool pool(2);
    double* first = nullptr;
    {
        TScratch s(pool);
        first = s.Doubles(0, 1024);
        first[1023] = 1.0;
        // a second holder on the same thread gets memory of its own
        TScratch nested(pool);
        double* other = nested.Doubles(0, 10);
        EXPECT_TRUE(other + 10 <= first || other >= first + 1024);
        // more than a slot keeps: private, not counted
        const size_t huge = TScratch::kScratchKeptBytes / sizeof(double) + 1;
        EXPECT_NE(nested.Doubles(1, huge), nullptr);
        EXPECT_EQ(pool.KeptScratchBytes(), 8192u);
        // held buffers survive a release
        pool.ReleaseScratch();
        EXPECT_EQ(pool.KeptScratchBytes(), 8192u);
    }
    {
        TScratch s(pool);
        EXPECT_EQ(s.Doubles(0, 500), first);  // kept from the last holder
        EXPECT_NE(s.Doubles(2, 512), first);
    }
    EXPECT_EQ(pool.KeptScratchBytes(), 12288u);
    pool.ReleaseScratch();
    EXPECT_EQ(pool.KeptScratchBytes(), 0u);

    // Kept buffers are not taken from the heap: one kept there would split
    // it, and the results that callers allocate around it then take many
    // times as long to allocate.
    const struct mallinfo2 before = mallinfo2();
    {
        TScratch s(pool);
        s.Doubles(4, size_t(1) << 16)[0] = 1.0;
        s.Doubles(5, 100)[0] = 1.0;
    }
    const struct mallinfo2 after = mallinfo2();
    EXPECT_EQ(after.uordblks, before.uordblks);
    EXPECT_EQ(after.hblkhd, before.hblkhd);
    EXPECT_GT(pool.KeptScratchBytes(), 0u);
}
