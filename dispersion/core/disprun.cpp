/*
 * Runs the plate-wave solver on a worker thread and replays its findings as events on the GUI
 * thread. Start clears the last run's state and launches Work, which takes each requested family
 * through Family; the solver's callbacks turn roots and curves into events that Post appends to
 * FQueue. Drain takes them off again and, at the finished event, joins the worker before it calls
 * OnFinished. FLock guards only the queue: the four result lists have no lock, so the GUI side
 * here clears them only while no worker is alive. A cancel travels the other way, through the
 * atomic FCancel.
 */
#include "dispersion/core/disprun.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "dispersion/core/platewave.h"

// ------------------------------------------------------------ TRepaintCadence

TRepaintCadence::TRepaintCadence(TClock AClock) : FClock(std::move(AClock))
{
    // An empty clock is replaced by the steady one, which a change of the system time cannot move.
    if (!FClock)
        FClock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
}

void TRepaintCadence::Start() { FDue = FClock() + FirstInterval; }

bool TRepaintCadence::Due()
{
    const int64_t now = FClock();
    if (now < FDue)
        return false;
    // Counted from now, not from the missed due time, so a late call brings no burst: started at 0
    // and first asked at 900 ms, it returns true and is next due at 1900, not 1250.
    FDue = now + Interval;
    return true;
}

// ------------------------------------------------------------- TDispersionRun

namespace {
// The drain timer's period: often enough for a live picture, seldom enough
// to leave the GUI thread idle between roots.
constexpr int DrainInterval = 20;
}  // namespace

TDispersionRun::TDispersionRun(QObject* Parent) : QObject(Parent), FTimer(new QTimer(this))
{
    FTimer->setInterval(DrainInterval);
    connect(FTimer, &QTimer::timeout, this, &TDispersionRun::Drain);
}

TDispersionRun::~TDispersionRun()
{
    // The worker uses this object's members, and destroying a joinable std::thread ends the
    // program, so the thread is joined before any member goes.
    Cancel();
    WaitForWorker();
}

bool TDispersionRun::Start(const TRequest& ARequest)
{
    if (FRunning)
        return false;
    // The join must precede the resets below, which touch lists the worker writes without a lock;
    // assigning to FWorker while it is joinable would also end the program.
    WaitForWorker();
    FCancel.store(false);
    FWorkAtCancel.store(-1);
    FPhaseA.Clear();
    FGroupA.Clear();
    FPhaseS.Clear();
    FGroupS.Clear();
    {
        std::lock_guard<std::mutex> g(FLock);
        FQueue.clear();
    }
    FRunning = true;
    FCadence.Start();
    // The request is captured by value, so the caller's object need not outlive this call.
    FWorker = std::thread([this, ARequest] { Work(ARequest); });
    FTimer->start();
    return true;
}

void TDispersionRun::WaitForWorker()
{
    if (FWorker.joinable())
        FWorker.join();
}

void TDispersionRun::Post(TDispRunEvent&& E)
{
    std::lock_guard<std::mutex> g(FLock);
    FQueue.push_back(std::move(E));
    // Relaxed order is enough for a mere counter; the event itself is published by the lock. Drain
    // counts again on handing out, so an event posted and delivered once adds 2.
    FWork.fetch_add(1, std::memory_order_relaxed);
}

void TDispersionRun::PostCurves(TDispRunEvent::TKind Kind, int32_t Mode, const TPointXYListList& Curves)
{
    // The event gets its own copy because the worker goes on changing the list in later stages
    // while the GUI thread reads the event.
    auto copy = std::make_shared<TPointXYListList>();
    copy->Assign(Curves);
    TDispRunEvent e;
    e.Kind = Kind;
    e.Mode = Mode;
    e.Curves = std::move(copy);
    Post(std::move(e));
}

void TDispersionRun::PostCurve(TDispRunEvent::TKind Kind, int32_t Mode, int32_t Index, int32_t Count,
                               int32_t Progress, const TPointXYList& Curve)
{
    auto copy = std::make_shared<TPointXYList>();
    copy->Assign(Curve);
    TDispRunEvent e;
    e.Kind = Kind;
    e.Mode = Mode;
    e.Index = Index;
    e.Count = Count;
    e.Progress = Progress;
    e.Curve = std::move(copy);
    Post(std::move(e));
}

size_t TDispersionRun::Queued()
{
    std::lock_guard<std::mutex> g(FLock);
    return FQueue.size();
}

void TDispersionRun::Work(TRequest R)
{
    bool cancelled = false;
    // Family returns true for a completed family, so a cancel during A leaves S unstarted.
    if (R.DoA)
        cancelled = !Family(R, -1, FPhaseA, FGroupA);
    if (R.DoS && !cancelled)
        cancelled = !Family(R, 1, FPhaseS, FGroupS);
    // Both families are cleared, even an A that completed before S was cancelled, so no partial
    // result is left.
    if (cancelled) {
        FPhaseA.Clear();
        FGroupA.Clear();
        FPhaseS.Clear();
        FGroupS.Clear();
    }
    TDispRunEvent e;
    e.Kind = TDispRunEvent::evFinished;
    e.Cancelled = cancelled;
    // Posted after a cancel too: Drain stops the timer and ends the run only on this event.
    Post(std::move(e));
}

// One family through the five stages; false when it was cancelled.
bool TDispersionRun::Family(const TRequest& R, int32_t Mode, TPointXYListList& Phase, TPointXYListList& Group)
{
    TPlateWave pw;
    pw.SetThreadPool(FPool);
    pw.SetStopFlag(&FCancel);
    TPointXYList roots;
    int32_t count = 0;
    bool stop = false;
    int32_t stage = 0;
    auto step = [&](int32_t Step, bool Completed) {
        stage = Step;
        TDispRunEvent e;
        e.Kind = TDispRunEvent::evStep;
        e.Mode = Mode;
        e.Step = Step;
        e.Completed = Completed;
        e.Progress = pw.Progress();
        Post(std::move(e));
        if (!Completed && OnWorkerStep)
            OnWorkerStep(Mode, Step);
    };
    // The stop may come from a callback, from a flag set between two callbacks, or from the solver
    // itself.
    auto cancelled = [&] { return stop || FCancel.load() || pw.Cancelled(); };
    pw.OnPointFound = [&](TPlateWave& Sender, int32_t Region, double F, double CP, bool& Cancelled) {
        // Gathered in the order reported; stage 2 builds the modes from this list.
        roots.AddXY(F, CP);
        ++count;
        TDispRunEvent e;
        e.Kind = TDispRunEvent::evPoint;
        e.Mode = Mode;
        e.Region = Region;
        e.F = F;
        e.CP = CP;
        e.Progress = Sender.Progress();
        Post(std::move(e));
        if (OnWorkerPoint)
            OnWorkerPoint(Mode, count);
        if (FCancel.load()) {
            Cancelled = true;
            stop = true;
        }
    };
    // The stages after the second report each mode as they finish it: only
    // that curve goes to the queue (a copy of every curve at every mode made
    // a run's cost grow with the square of its modes).
    pw.OnModeCompleted = [&](TPlateWave& Sender, int32_t, int32_t ModeIndex, TPointXYListList& PhaseModes,
                             bool& Cancelled) {
        const int32_t n = PhaseModes.Count();
        if (const TPointXYList* c = PhaseModes.GetList(ModeIndex))
            PostCurve(TDispRunEvent::evPhaseCurve, Mode, ModeIndex, n, Sender.Progress(), *c);
        if (stage == 5)
            if (const TPointXYList* g = Group.GetList(ModeIndex))
                PostCurve(TDispRunEvent::evGroupCurve, Mode, ModeIndex, n, Sender.Progress(), *g);
        if (FCancel.load()) {
            Cancelled = true;
            stop = true;
        }
    };
    pw.Setup(R.CL, R.CT, R.Thickness, Mode);

    step(1, false);
    pw.CalculateAllRegions();
    // Each stage is checked before its completed step is posted, so a cancelled stage is not
    // reported as done.
    if (cancelled())
        return false;
    step(1, true);
    step(2, false);
    pw.DetectModes(roots, Phase);
    if (cancelled())
        return false;
    step(2, true);
    PostCurves(TDispRunEvent::evPhaseModes, Mode, Phase);
    step(3, false);
    // The velocity limit is 100 times cL: a cL of 6420 m/s gives 642000 m/s.
    pw.OptimizeCutOffFrequencies(Phase, 100 * R.CL);
    if (cancelled())
        return false;
    step(3, true);
    step(4, false);
    pw.Oversample(Phase);
    if (cancelled())
        return false;
    step(4, true);
    step(5, false);
    pw.CalculateGroupVelocities(Phase, Group);
    if (cancelled())
        return false;
    step(5, true);
    return true;
}

void TDispersionRun::Drain()
{
    // a callback that pumps events must not drain the queue again
    if (FDraining)
        return;
    FDraining = true;
    FSlice.start();
    FAgain = false;
    bool points = false;
    bool finished = false, cancelled = false;
    int handed = 0;
    for (;;) {
        TDispRunEvent e;
        {
            // The lock covers only the taking of an event; the callbacks run without it, so the
            // worker can keep posting meanwhile.
            std::lock_guard<std::mutex> g(FLock);
            if (FQueue.empty())
                break;
            if (FCancel.load()) {
                // What a cancelled run had queued is never drawn: only its end
                // is handed out.
                const auto it = std::find_if(FQueue.begin(), FQueue.end(), [](const TDispRunEvent& q) {
                    return q.Kind == TDispRunEvent::evFinished;
                });
                // The worker has not ended yet: the backlog is dropped and a later tick looks for
                // the finished event.
                if (it == FQueue.end()) {
                    FQueue.clear();
                    break;
                }
                e = std::move(*it);
                FQueue.clear();
            } else {
                // The run's end (the window lays out and repaints both
                // diagrams) gets a turn of the event loop of its own rather
                // than the rest of a slice that has drawn already.
                if (handed > 0 && FQueue.front().Kind == TDispRunEvent::evFinished)
                    break;
                e = std::move(FQueue.front());
                FQueue.pop_front();
            }
        }
        if (e.Kind == TDispRunEvent::evPoint || e.Kind == TDispRunEvent::evPhaseCurve ||
            e.Kind == TDispRunEvent::evGroupCurve)
            points = true;
        if (e.Kind == TDispRunEvent::evFinished) {
            finished = true;
            cancelled = e.Cancelled;
        }
        if (OnEvent)
            OnEvent(e);
        FWork.fetch_add(1, std::memory_order_relaxed);
        ++handed;
        if (FAgain && !finished) {
            FAgain = false;
            // The worker appends at the back, so putting the event back at the front keeps the
            // order. The finished event is not put back, whatever its handler asks.
            std::lock_guard<std::mutex> g(FLock);
            if (!FCancel.load())
                FQueue.push_front(std::move(e));
            break;
        }
        // Tested after the delivery, so a slice hands out at least one waiting event, and one slow
        // handler can overrun the limit.
        if (finished || SliceOver())
            break;
    }
    FSlice.invalidate();
    // Due is asked only after new points or curves, since a true answer already moves the next
    // repaint on.
    if (points && FCadence.Due() && OnRepaint)
        OnRepaint();
    FDraining = false;
    if (finished) {
        FTimer->stop();
        WaitForWorker();
        // a cancel asked for after the worker's last check still counts
        if (FCancel.load() && !cancelled) {
            cancelled = true;
            FPhaseA.Clear();
            FGroupA.Clear();
            FPhaseS.Clear();
            FGroupS.Clear();
        }
        // Reset before OnFinished, so that the handler can start the next run; the return then
        // leaves that run's timer alone.
        FRunning = false;
        if (OnFinished)
            OnFinished(cancelled);
        return;
    }
    // the rest of a backlog at the next turn of the event loop, after the
    // events waiting there
    FTimer->setInterval(Queued() > 0 ? 0 : DrainInterval);
}
