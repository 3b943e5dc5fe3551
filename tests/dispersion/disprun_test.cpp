// The computation run of the dispersion program: the solver on its worker,
// events drained on the calling thread in order, cancel and repaint rules.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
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
        if (e.Kind == TDispRunEvent::evGroupModes) {
            group = true;
            EXPECT_GT(e.Curves->Count(), 0);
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
    EXPECT_EQ(points, 20);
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
        }
        EXPECT_EQ(run.PhaseModesS().Count() + run.GroupModesS().Count(), 0) << stage;
    }
}
