#pragma once
// TDispersionRun: one computation of dispersion curves, the solver on a
// worker thread of its own while the GUI thread draws what it finds.
//
// The worker runs the families asked for (A before S), each through the five
// stages of TPlateWave, and puts every root, step and curve into a queue:
// the whole set of a family's curves once, when stage 2 has found them, and
// afterwards only the curve a stage has just finished (with the group curve
// of the same mode in stage 5), so an update costs what is new. A timer on
// the GUI thread drains the queue in order, in slices of at most
// DrainSliceMs, and hands the events to the callbacks, so the callbacks run
// on the GUI thread, no event loop runs inside a solver callback and the
// GUI's events are served between slices. The worker looks at the cancel
// flag at every root; a cancelled family ends there, the families after it
// are skipped and the run's curves are cleared. Once a cancel is asked for,
// the events still queued are dropped: only the finished event is handed
// out.
//
// Velocities and frequencies in the events are those of the normalised setup
// the run was started with (m/s and Hz); the caller scales them.
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "dsp/platewave.h"

class QTimer;
class TThreadPool;

// The repaint rule of a running computation: the first repaint is due
// FirstInterval ms after the start, every later one Interval ms after the
// one before. The clock (ms) can be replaced for tests.
class TRepaintCadence {
public:
    using TClock = std::function<int64_t()>;
    static constexpr int64_t FirstInterval = 250;
    static constexpr int64_t Interval = 1000;

    explicit TRepaintCadence(TClock AClock = {});
    void Start();
    // True when a repaint is due; then the next one is Interval away.
    bool Due();

private:
    TClock FClock;
    int64_t FDue = 0;
};

struct TDispRunEvent {
    enum TKind {
        evPoint,       // a root: Region, F, CP, Progress
        evStep,        // a stage of a family starts (Completed false) or ends
        evPhaseModes,  // the phase curves of the family so far (Curves)
        evGroupModes,  // the group curves of the family (Curves)
        evFinished,    // the run has ended (Cancelled)
        evPhaseCurve,  // phase curve Index of Count has changed (Curve), Progress
        evGroupCurve   // group curve Index of Count is done (Curve), Progress
    };
    TKind Kind = evPoint;
    int32_t Mode = 0;  // -1 antisymmetric, 1 symmetric
    int32_t Region = 0;
    double F = 0, CP = 0;
    int32_t Step = 0;  // 1 .. 5
    bool Completed = false;
    int32_t Progress = 0;
    bool Cancelled = false;
    std::shared_ptr<const TPointXYListList> Curves;
    int32_t Index = -1;  // evPhaseCurve, evGroupCurve
    int32_t Count = 0;   // the curves of the family
    std::shared_ptr<const TPointXYList> Curve;
};

class TDispersionRun : public QObject {
    Q_OBJECT
public:
    struct TRequest {
        double CL = 0, CT = 0, Thickness = 0;  // normalised, m/s and m
        bool DoA = true, DoS = true;
    };

    explicit TDispersionRun(QObject* Parent = nullptr);
    // Cancels a running computation and waits for the worker.
    ~TDispersionRun() override;

    // Starts the worker and the drain timer; false while a run is going.
    bool Start(const TRequest& ARequest);
    // Asks the worker to stop at its next root.
    void Cancel()
    {
        if (!FCancel.exchange(true))
            FWorkAtCancel.store(FWork.load());
    }
    bool CancelRequested() const { return FCancel.load(); }
    // From Start until the finished event has been handed out.
    bool Running() const { return FRunning; }
    // Waits until the worker has stopped (the queue may still hold events).
    void WaitForWorker();
    // Hands the queued events to the callbacks, in order, until the queue is
    // empty or DrainSliceMs have passed; the timer calls it (again at once
    // while events are left). The finished event comes in a slice of its
    // own, never after other events. After a cancel only the finished event
    // is handed out.
    void Drain();
    static constexpr int DrainSliceMs = 30;
    // For OnEvent: the slice has used its time (false outside a slice). A handler whose event is
    // much work does it item by item and stops here (see Again).
    bool SliceOver() const { return FSlice.isValid() && FSlice.elapsed() >= DrainSliceMs; }
    // For OnEvent: the event is not done. The slice ends and the next one
    // hands the same event out again first, before any later one; the
    // handler goes on where it stopped. A cancel drops it with the rest.
    void Again() { FAgain = true; }
    // Events waiting to be drained.
    size_t Queued();
    // The work of the runs of this object so far: every root, step and
    // curve the worker has queued and every event handed out. A cancel ends
    // it within the root in hand of each of the solver's threads.
    int64_t WorkDone() const { return FWork.load(std::memory_order_relaxed); }
    // WorkDone as the last run's cancel was set (-1 before one): the worker
    // posts many events a millisecond, so a count read before the cancel
    // (while its question is answered) holds work that came before it.
    int64_t WorkAtCancel() const { return FWorkAtCancel.load(); }

    // The curves of the finished run (empty after a cancel), for the caller
    // to take over in OnFinished.
    TPointXYListList& PhaseModesA() { return FPhaseA; }
    TPointXYListList& GroupModesA() { return FGroupA; }
    TPointXYListList& PhaseModesS() { return FPhaseS; }
    TPointXYListList& GroupModesS() { return FGroupS; }

    // Stage 1 of the solver spreads over this pool (null: the worker alone).
    void SetThreadPool(TThreadPool* APool) { FPool = APool; }
    void SetCadenceClock(TRepaintCadence::TClock AClock) { FCadence = TRepaintCadence(std::move(AClock)); }
    // Called on the worker thread at every root, before the cancel flag is
    // read (for tests that cancel at a chosen root).
    std::function<void(int32_t Mode, int32_t Count)> OnWorkerPoint;
    // Called on the worker thread when a stage of a family starts (for tests
    // that cancel inside a chosen stage).
    std::function<void(int32_t Mode, int32_t Step)> OnWorkerStep;

    // GUI-thread callbacks.
    std::function<void(const TDispRunEvent&)> OnEvent;
    // A repaint is due (the cadence after the points or curves of a drain).
    std::function<void()> OnRepaint;
    std::function<void(bool Cancelled)> OnFinished;

private:
    void Work(TRequest R);
    bool Family(const TRequest& R, int32_t Mode, TPointXYListList& Phase, TPointXYListList& Group);
    void Post(TDispRunEvent&& E);
    void PostCurves(TDispRunEvent::TKind Kind, int32_t Mode, const TPointXYListList& Curves);
    void PostCurve(TDispRunEvent::TKind Kind, int32_t Mode, int32_t Index, int32_t Count, int32_t Progress,
                   const TPointXYList& Curve);

    std::thread FWorker;
    std::atomic<bool> FCancel{false};
    std::atomic<int64_t> FWork{0};
    std::atomic<int64_t> FWorkAtCancel{-1};
    std::mutex FLock;
    std::deque<TDispRunEvent> FQueue;
    QTimer* FTimer = nullptr;
    bool FRunning = false;
    bool FDraining = false;
    bool FAgain = false;
    QElapsedTimer FSlice;
    TRepaintCadence FCadence;
    TThreadPool* FPool = nullptr;
    TPointXYListList FPhaseA, FGroupA, FPhaseS, FGroupS;
};
