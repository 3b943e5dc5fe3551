#include "dispersion/core/disprun.h"

#include <QTimer>

#include "dispersion/core/platewave.h"

// ------------------------------------------------------------ TRepaintCadence

TRepaintCadence::TRepaintCadence(TClock AClock) : FClock(std::move(AClock))
{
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
    Cancel();
    WaitForWorker();
}

bool TDispersionRun::Start(const TRequest& ARequest)
{
    if (FRunning)
        return false;
    WaitForWorker();
    FCancel.store(false);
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
}

void TDispersionRun::PostCurves(TDispRunEvent::TKind Kind, int32_t Mode, const TPointXYListList& Curves)
{
    auto copy = std::make_shared<TPointXYListList>();
    copy->Assign(Curves);
    TDispRunEvent e;
    e.Kind = Kind;
    e.Mode = Mode;
    e.Curves = std::move(copy);
    Post(std::move(e));
}

void TDispersionRun::Work(TRequest R)
{
    bool cancelled = false;
    if (R.DoA)
        cancelled = !Family(R, -1, FPhaseA, FGroupA);
    if (R.DoS && !cancelled)
        cancelled = !Family(R, 1, FPhaseS, FGroupS);
    if (cancelled) {
        FPhaseA.Clear();
        FGroupA.Clear();
        FPhaseS.Clear();
        FGroupS.Clear();
    }
    TDispRunEvent e;
    e.Kind = TDispRunEvent::evFinished;
    e.Cancelled = cancelled;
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
    auto step = [&](int32_t Step, bool Completed) {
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
    auto cancelled = [&] { return stop || FCancel.load() || pw.Cancelled(); };
    pw.OnPointFound = [&](TPlateWave& Sender, int32_t Region, double F, double CP, bool& Cancelled) {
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
    pw.OnModeCompleted = [&](TPlateWave&, int32_t, int32_t, TPointXYListList& PhaseModes, bool& Cancelled) {
        PostCurves(TDispRunEvent::evPhaseModes, Mode, PhaseModes);
        if (FCancel.load()) {
            Cancelled = true;
            stop = true;
        }
    };
    pw.Setup(R.CL, R.CT, R.Thickness, Mode);

    step(1, false);
    pw.CalculateAllRegions();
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
    pw.OptimizeCutOffFrequencies(Phase, 100 * R.CL);
    if (cancelled())
        return false;
    step(3, true);
    PostCurves(TDispRunEvent::evPhaseModes, Mode, Phase);
    step(4, false);
    pw.Oversample(Phase);
    if (cancelled())
        return false;
    step(4, true);
    PostCurves(TDispRunEvent::evPhaseModes, Mode, Phase);
    step(5, false);
    pw.CalculateGroupVelocities(Phase, Group);
    if (cancelled())
        return false;
    step(5, true);
    PostCurves(TDispRunEvent::evGroupModes, Mode, Group);
    return true;
}

void TDispersionRun::Drain()
{
    // a callback that pumps events must not drain the queue again
    if (FDraining)
        return;
    FDraining = true;
    std::deque<TDispRunEvent> events;
    {
        std::lock_guard<std::mutex> g(FLock);
        events.swap(FQueue);
    }
    bool points = false;
    bool finished = false, cancelled = false;
    for (const TDispRunEvent& e : events) {
        if (e.Kind == TDispRunEvent::evPoint)
            points = true;
        if (e.Kind == TDispRunEvent::evFinished) {
            finished = true;
            cancelled = e.Cancelled;
        }
        if (OnEvent)
            OnEvent(e);
    }
    if (points && FCadence.Due() && OnRepaint)
        OnRepaint();
    FDraining = false;
    if (finished) {
        FTimer->stop();
        WaitForWorker();
        FRunning = false;
        if (OnFinished)
            OnFinished(cancelled);
    }
}
