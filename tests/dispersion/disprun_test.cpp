// The computation run of the dispersion program: the solver on its worker,
// events drained on the calling thread in order, cancel and repaint rules.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <map>
#include <tuple>
#include <vector>

#include "dispersion/core/disprun.h"
#include "dsp/dispcurve.h"
#include "dsp/parallel.h"

namespace {

TDispersionRun::TRequest Aluminium1mm(bool a, bool s)
{
    TPlateWaveSetup setup;
    setup.CL = 6420;
    setup.CT = 3040;
    setup.Thickness = 0.001;
    setup.Scale = 1;
    setup.Normalize();
    TDispersionRun::TRequest r;
    r.CL = setup.CL;
    r.CT = setup.CT;
    r.Thickness = setup.Thickness;
    r.DoA = a;
    r.DoS = s;
    return r;
}

// Runs until OnFinished through the drain timer (the real event loop).
struct TRecorded {
    std::vector<TDispRunEvent> Events;
    bool Finished = false, Cancelled = false;
    int Repaints = 0;
};

void RunToEnd(TDispersionRun& run, const TDispersionRun::TRequest& r, TRecorded& rec)
{
    run.OnEvent = [&rec](const TDispRunEvent& e) { rec.Events.push_back(e); };
    run.OnRepaint = [&rec] { ++rec.Repaints; };
    run.OnFinished = [&rec](bool c) {
        rec.Finished = true;
        rec.Cancelled = c;
    };
    ASSERT_TRUE(run.Start(r));
    EXPECT_FALSE(run.Start(r)) << "a second start while running";
    QElapsedTimer t;
    t.start();
    while (!rec.Finished && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(rec.Finished);
    EXPECT_FALSE(run.Running());
}

}  // namespace

TEST(RepaintCadence, FirstAfter250ThenEvery1000)
{
    int64_t now = 1000;
    TRepaintCadence c([&now] { return now; });
    c.Start();
    const struct {
        int64_t At;
        bool Due;
    } table[] = {{1000, false}, {1249, false}, {1250, true},  {1251, false},
                 {2249, false}, {2250, true},  {3000, false}, {3400, true}};
    for (const auto& row : table) {
        now = row.At;
        EXPECT_EQ(c.Due(), row.Due) << "at " << row.At;
    }
}

TEST(DispersionRun, SymmetricOnlyRunsNoAntisymmetricStageAndKeepsItsCurves)
{
    TThreadPool pool;
    TDispersionRun run;
    run.SetThreadPool(&pool);
    TRecorded rec;
    RunToEnd(run, Aluminium1mm(false, true), rec);
    EXPECT_FALSE(rec.Cancelled);
    std::vector<std::pair<int, bool>> steps;
    int points = 0;
    bool group = false;
    for (const auto& e : rec.Events) {
        EXPECT_EQ(e.Mode, e.Kind == TDispRunEvent::evFinished ? 0 : 1);
        if (e.Kind == TDispRunEvent::evStep)
            steps.emplace_back(e.Step, e.Completed);
        if (e.Kind == TDispRunEvent::evPoint) {
            ++points;
            EXPECT_GE(e.Region, 1);
            EXPECT_LE(e.Region, 3);
        }
        if (e.Kind == TDispRunEvent::evGroupCurve) {
            group = true;
            EXPECT_GT(e.Curve->Count(), 0);
        }
    }
    const std::vector<std::pair<int, bool>> expected = {{1, false}, {1, true}, {2, false}, {2, true}, {3, false},
                                                         {3, true},  {4, false}, {4, true}, {5, false}, {5, true}};
    EXPECT_EQ(steps, expected);
    EXPECT_GT(points, 100);
    EXPECT_TRUE(group);
    EXPECT_EQ(rec.Events.back().Kind, TDispRunEvent::evFinished);
    EXPECT_EQ(run.PhaseModesA().Count(), 0);
    EXPECT_GT(run.PhaseModesS().Count(), 0);
    EXPECT_EQ(run.GroupModesS().Count(), run.PhaseModesS().Count());
}

TEST(DispersionRun, CancelInAntisymmetricSkipsSymmetricAndClearsTheCurves)
{
    TDispersionRun run;
    run.OnWorkerPoint = [&run](int32_t, int32_t count) {
        if (count == 20)
            run.Cancel();
    };
    TRecorded rec;
    RunToEnd(run, Aluminium1mm(true, true), rec);
    EXPECT_TRUE(rec.Cancelled);
    int points = 0;
    for (const auto& e : rec.Events) {
        EXPECT_NE(e.Mode, 1) << "no symmetric event after a cancel in A";
        if (e.Kind == TDispRunEvent::evPoint)
            ++points;
        EXPECT_FALSE(e.Kind == TDispRunEvent::evStep && e.Step > 1);
    }
    // what was queued when the cancel came is dropped, never drawn
    EXPECT_LE(points, 20);
    EXPECT_EQ(run.PhaseModesA().Count() + run.GroupModesA().Count() + run.PhaseModesS().Count() +
                  run.GroupModesS().Count(),
              0);
}

TEST(DispersionRun, DestroyedWhileRunningStopsTheWorker)
{
    std::atomic<int> seen{0};
    {
        TDispersionRun run;
        run.OnWorkerPoint = [&seen](int32_t, int32_t) { ++seen; };
        ASSERT_TRUE(run.Start(Aluminium1mm(true, true)));
        while (seen.load() < 5)
            std::this_thread::yield();
    }
    SUCCEED();
}

// A cancel inside any stage ends the run there: the stage's own loops read
// the cancel flag, no later stage starts, and the curves are cleared.
TEST(DispersionRun, CancelInsideEveryStageEndsTheRunThere)
{
    for (int32_t stage = 2; stage <= 5; ++stage) {
        TDispersionRun run;
        run.OnWorkerStep = [&run, stage](int32_t, int32_t step) {
            if (step == stage)
                run.Cancel();
        };
        TRecorded rec;
        RunToEnd(run, Aluminium1mm(false, true), rec);
        EXPECT_TRUE(rec.Cancelled) << stage;
        for (const auto& e : rec.Events) {
            EXPECT_FALSE(e.Kind == TDispRunEvent::evStep && e.Step > stage) << stage;
            EXPECT_FALSE(e.Kind == TDispRunEvent::evStep && e.Step == stage && e.Completed) << stage;
            EXPECT_NE(e.Kind, TDispRunEvent::evGroupModes) << stage;
            EXPECT_FALSE(stage < 5 && e.Kind == TDispRunEvent::evGroupCurve) << stage;
        }
        EXPECT_EQ(run.PhaseModesS().Count() + run.GroupModesS().Count(), 0) << stage;
    }
}

// An update of the curves carries what is new: the set of a family's curves
// once, when stage 2 has found them, and afterwards the one curve a stage
// has just finished (with its group curve in stage 5). So what a run hands
// to the GUI thread grows with its points, not with points times modes.
TEST(DispersionRun, UpdatesCarryOnlyTheCurveAStageFinished)
{
    TThreadPool pool;
    TDispersionRun run;
    run.SetThreadPool(&pool);
    TRecorded rec;
    RunToEnd(run, Aluminium1mm(true, true), rec);
    ASSERT_FALSE(rec.Cancelled);
    int64_t carried = 0, largest = 0;
    std::map<std::tuple<int, int, int>, int64_t> perCurve;  // (kind, mode, index) -> most points
    int sets = 0, step = 0;
    for (const auto& e : rec.Events) {
        if (e.Kind == TDispRunEvent::evStep)
            step = e.Step;
        if (e.Kind == TDispRunEvent::evPhaseModes || e.Kind == TDispRunEvent::evGroupModes) {
            ++sets;
            EXPECT_EQ(step, 2) << "a whole set only when stage 2 found the modes";
            for (int i = 0; i < e.Curves->Count(); ++i)
                carried += e.Curves->GetList(i)->Count();
        }
        if (e.Kind == TDispRunEvent::evPhaseCurve || e.Kind == TDispRunEvent::evGroupCurve) {
            ASSERT_TRUE(e.Curve);
            EXPECT_GE(e.Index, 0);
            EXPECT_LT(e.Index, e.Count);
            EXPECT_GE(step, 3);
            EXPECT_TRUE(e.Kind == TDispRunEvent::evPhaseCurve || step == 5);
            carried += e.Curve->Count();
            int64_t& most = perCurve[{int(e.Kind), e.Mode, e.Index}];
            most = std::max<int64_t>(most, e.Curve->Count());
        }
    }
    for (const auto& [key, n] : perCurve)
        largest += n;
    EXPECT_EQ(sets, 2) << "one set per family";
    ASSERT_GT(largest, 1000);
    // stage 2's set and each curve from stages 3, 4 and 5: a few times the
    // curves' largest size (every curve again at every mode: ten times that)
    EXPECT_LT(carried, 4 * largest);
    // the last update of each curve is the run's result
    for (int32_t mode : {-1, 1}) {
        const TPointXYListList& phase = mode < 0 ? run.PhaseModesA() : run.PhaseModesS();
        const TPointXYListList& group = mode < 0 ? run.GroupModesA() : run.GroupModesS();
        for (int32_t i = 0; i < phase.Count(); ++i) {
            const TDispRunEvent* lastPhase = nullptr;
            const TDispRunEvent* lastGroup = nullptr;
            for (const auto& e : rec.Events)
                if (e.Mode == mode && e.Index == i)
                    (e.Kind == TDispRunEvent::evPhaseCurve ? lastPhase : lastGroup) = &e;
            ASSERT_TRUE(lastPhase && lastGroup) << mode << " " << i;
            EXPECT_EQ(lastPhase->Curve->Points(), phase.GetList(i)->Points()) << mode << " " << i;
            EXPECT_EQ(lastGroup->Curve->Points(), group.GetList(i)->Points()) << mode << " " << i;
        }
    }
}

// The drain hands out events for a slice of time and leaves the rest for the
// next turn of the event loop, so the GUI's own events are served between
// slices however far the drawing lags behind the solver. A cancel drops what
// is still queued: only the end of the run is handed out, with no curves,
// also when the worker had finished before the cancel came.
TEST(DispersionRun, DrainsInSlicesAndACancelDropsTheQueue)
{
    TThreadPool pool;
    for (const bool cancel : {false, true}) {
        TDispersionRun run;
        run.SetThreadPool(&pool);
        int handed = 0;
        bool finished = false, cancelled = false;
        run.OnEvent = [&handed](const TDispRunEvent&) {
            ++handed;
            // drawing that costs a millisecond per event
            QElapsedTimer busy;
            busy.start();
            while (busy.nsecsElapsed() < 1000000) {
            }
        };
        run.OnFinished = [&](bool c) {
            finished = true;
            cancelled = c;
        };
        ASSERT_TRUE(run.Start(Aluminium1mm(false, true)));
        run.WaitForWorker();  // everything is queued now
        const size_t queued = run.Queued();
        ASSERT_GT(queued, 500u);
        if (cancel)
            run.Cancel();
        run.Drain();
        if (!cancel) {
            // one slice: the drain returned with events left, after as many
            // as its slice holds (each takes a millisecond at least, so a
            // slice of DrainSliceMs ends after that many and the one it
            // was in), however slow or busy the machine
            EXPECT_LE(handed, TDispersionRun::DrainSliceMs + 1) << "one slice";
            EXPECT_GT(handed, 0);
            EXPECT_LT(size_t(handed), queued);
            EXPECT_EQ(run.Queued(), queued - size_t(handed));
            EXPECT_FALSE(finished);
            // the timer drains the rest, slice by slice
            QElapsedTimer t;
            t.start();
            while (!finished && t.elapsed() < 120000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            EXPECT_TRUE(finished);
            EXPECT_FALSE(cancelled);
            EXPECT_EQ(size_t(handed), queued);
            EXPECT_GT(run.PhaseModesS().Count(), 0);
        } else {
            EXPECT_EQ(handed, 1) << "the end of the run alone";
            EXPECT_TRUE(finished);
            EXPECT_TRUE(cancelled);
            EXPECT_EQ(run.PhaseModesS().Count() + run.GroupModesS().Count(), 0);
            EXPECT_EQ(run.Queued(), 0u);
        }
    }
}

// The end of the run, on which the window lays out and repaints both
// diagrams, comes in a slice of its own: never after the curves of a slice,
// also when the whole queue would fit in one.
TEST(DispersionRun, TheEndOfTheRunComesInASliceOfItsOwn)
{
    TThreadPool pool;
    TDispersionRun run;
    run.SetThreadPool(&pool);
    std::vector<std::vector<TDispRunEvent::TKind>> slices;
    bool finished = false;
    run.OnEvent = [&slices](const TDispRunEvent& e) { slices.back().push_back(e.Kind); };
    run.OnFinished = [&](bool) {
        finished = true;
        EXPECT_EQ(slices.back(), std::vector<TDispRunEvent::TKind>{TDispRunEvent::evFinished});
    };
    ASSERT_TRUE(run.Start(Aluminium1mm(true, true)));
    run.WaitForWorker();
    const size_t queued = run.Queued();
    ASSERT_GT(queued, 1u);
    while (!finished && slices.size() < 100000) {
        slices.emplace_back();
        run.Drain();
    }
    ASSERT_TRUE(finished);
    ASSERT_GE(slices.size(), 2u);
    EXPECT_EQ(slices.back(), std::vector<TDispRunEvent::TKind>{TDispRunEvent::evFinished});
    EXPECT_NE(slices[slices.size() - 2].back(), TDispRunEvent::evFinished);
    size_t handed = 0;
    for (const auto& slice : slices)
        handed += slice.size();
    EXPECT_EQ(handed, queued);
    EXPECT_FALSE(run.Running());
}

// A handler that is not done with an event asks for it again: the slice
// ends there, the next one hands the same event out first and the rest
// follows in order; a cancel drops it with the rest of the queue.
TEST(DispersionRun, AnEventAskedForAgainComesFirstInTheNextSlice)
{
    TThreadPool pool;
    for (const bool cancel : {false, true}) {
        TDispersionRun run;
        run.SetThreadPool(&pool);
        std::vector<std::vector<TDispRunEvent::TKind>> slices;
        int again = 0;
        bool finished = false;
        run.OnEvent = [&](const TDispRunEvent& e) {
            slices.back().push_back(e.Kind);
            if (e.Kind == TDispRunEvent::evPhaseModes && again < 3) {
                ++again;
                run.Again();
            }
        };
        run.OnFinished = [&finished](bool) { finished = true; };
        ASSERT_TRUE(run.Start(Aluminium1mm(false, true)));
        run.WaitForWorker();
        const size_t queued = run.Queued();
        size_t handed = 0;
        while (!finished && slices.size() < 100000) {
            slices.emplace_back();
            run.Drain();
            handed += slices.back().size();
            if (cancel && again == 1) {
                run.Cancel();
                slices.emplace_back();
                run.Drain();
                EXPECT_EQ(slices.back(), std::vector<TDispRunEvent::TKind>{TDispRunEvent::evFinished});
                EXPECT_TRUE(finished);
                break;
            }
        }
        ASSERT_TRUE(finished);
        if (cancel)
            continue;
        int seen = 0;
        for (const auto& slice : slices)
            for (size_t i = 0; i < slice.size(); ++i)
                if (slice[i] == TDispRunEvent::evPhaseModes) {
                    ++seen;
                    if (seen <= 3) {
                        EXPECT_EQ(i + 1, slice.size()) << "the slice ends with it";
                    }
                    if (seen >= 2) {
                        EXPECT_EQ(i, 0u) << "the next slice begins with it";
                    }
                }
        EXPECT_EQ(seen, 4);
        EXPECT_EQ(handed, queued + 3);
    }
}
