#pragma once
// The table of long operations: each row starts an operation on an input
// that makes it long and runs the event loop until it has ended. A heartbeat
// timer on the GUI thread records the longest time the event loop was not
// served; cancels at fixed moments and at the start of every stage the
// operation goes through must end it and leave what a cancel leaves.
//
// What the table asserts does not depend on the machine's speed or load:
// - the event loop turns throughout: no freeze (a gap between two turns
//   less the time the GUI thread waited for a processor in it: its work
//   and its waits for a lock, a file or a sleep count, the machine's load
//   does not) reaches FreezeMs, and no gap on the clock reaches HangMs.
//   Both lie far above anything a sliced operation shows on a slow or busy
//   machine (a few hundred ms at worst); they catch a freeze, not a slow
//   slice. How short the slices are (the 100 ms goal) is measured by
//   bench/bench_long_operations, which reads the figures every run writes
//   (LONG_OPERATIONS_REPORT);
// - a cancel ends the operation (within CancelEndsMs, a cancel that never
//   ends) and leaves no result, with the failing condition named, and the
//   work done after it (counted by the row: bytes, transform passes, rows,
//   curves) is no more than the piece in hand;
// - a row that follows its stages names them: its run to the end reports
//   each and no other, every one is cancelled in a run of its own, at the
//   moment the operation reports that stage (its own status, never a time
//   taken from another run), and a stage that a later run never reaches
//   fails the row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/ui/fmwait.h"
#include "base/ui/scripted_prompt.h"
#include "long_operations_report.h"
#include "own_runtime_folder.h"

// The time the calling thread has spent ready to run but waiting for a
// processor (its run-queue delay, the second field of
// /proc/thread-self/schedstat), in ms; the thread that made the object is
// the one measured.
class TRunQueueDelay {
public:
    TRunQueueDelay() : FFd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~TRunQueueDelay()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TRunQueueDelay(const TRunQueueDelay&) = delete;
    TRunQueueDelay& operator=(const TRunQueueDelay&) = delete;
    // -1 where the system does not tell it
    double Ms() const
    {
        if (FFd < 0)
            return -1;
        char text[96];
        const ssize_t n = ::pread(FFd, text, sizeof text - 1, 0);
        if (n <= 0)
            return -1;
        text[n] = 0;
        unsigned long long onCpu = 0, waited = 0;
        if (std::sscanf(text, "%llu %llu", &onCpu, &waited) != 2)
            return -1;
        return double(waited) / 1e6;
    }

private:
    int FFd = -1;
};

// The gaps between two turns of the event loop while it runs, each measured
// three ways: on the clock; as a freeze, the clock's gap less the time the
// GUI thread waited for a processor in it (what the program itself spent:
// its work and its waits for a lock, a file, a sleep; a thread that a busy
// machine keeps off the processors adds nothing); and the GUI thread's
// processor time in it. Each figure is the longest of its own over the run.
class THeartbeat : public QObject {
public:
    THeartbeat()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Beat(); });
    }
    void Start()
    {
        FLongest = 0;
        FLongestFreeze = 0;
        FLongestCpu = 0;
        FTurns = 0;
        FCpuAt = ThreadCpuMs();
        FDelayAt = FDelay.Ms();
        FSince.start();
        FTimer.start();
    }
    // The longest gap on the clock so far (ms), the one still open included.
    double Longest() const
    {
        return std::max(FLongest, FSince.isValid() ? double(FSince.nsecsElapsed()) / 1e6 : 0.0);
    }
    // The longest freeze (ms): a gap less the GUI thread's run-queue delay
    // in it; the processor time of the gap where the delay is not known.
    double LongestFreeze() const { return FLongestFreeze; }
    double LongestCpu() const { return FLongestCpu; }
    // Whether the freezes were measured with the run-queue delay.
    bool FreezeMeasured() const { return FDelayAt >= 0; }
    // The turns of the event loop in which the heartbeat beat.
    int Turns() const { return FTurns; }
    void Stop()
    {
        if (FTimer.isActive()) {
            Close();
            FTimer.stop();
        }
    }
    static double ThreadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

private:
    // The gap that ends now.
    void Close()
    {
        const double gap = double(FSince.nsecsElapsed()) / 1e6;
        FSince.start();
        const double cpu = ThreadCpuMs(), delay = FDelayAt >= 0 ? FDelay.Ms() : -1;
        FLongest = std::max(FLongest, gap);
        FLongestCpu = std::max(FLongestCpu, cpu - FCpuAt);
        FLongestFreeze = std::max(FLongestFreeze, delay >= 0 ? std::max(0.0, gap - (delay - FDelayAt))
                                                             : cpu - FCpuAt);
        FCpuAt = cpu;
        FDelayAt = delay;
    }
    void Beat()
    {
        Close();
        ++FTurns;
    }
    QTimer FTimer;
    QElapsedTimer FSince;
    TRunQueueDelay FDelay;
    double FLongest = 0, FLongestFreeze = 0, FLongestCpu = 0, FCpuAt = 0, FDelayAt = -1;
    int FTurns = 0;
};

// The wait window that shows, if any.
inline TfmWait* ShownWaitWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wait = qobject_cast<TfmWait*>(w); wait && wait->isVisible())
            return wait;
    return nullptr;
}

// The status line of the wait window that shows (a row's stage); empty when
// none shows.
inline std::string WaitWindowStage()
{
    TfmWait* w = ShownWaitWindow();
    return w ? w->LbStatus()->text().toStdString() : std::string();
}

// The user's Cancel in the wait window that shows, answered Yes.
inline void CancelInWaitWindow(TScriptedPrompt& Prompt)
{
    Prompt.Answers = {mrYes};
    if (TfmWait* w = ShownWaitWindow())
        w->BtnCancel()->click();
}

// The names of the files in a folder, hidden ones included.
inline QStringList FilesIn(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The files in a folder that were not there before (Before: FilesIn of
// it). Files that went meanwhile (the stores of curves a finished run
// frees a few at a time) are no concern of an operation's.
inline QStringList NewFilesIn(const QString& Folder, const QStringList& Before)
{
    QStringList added;
    for (const QString& f : FilesIn(Folder))
        if (!Before.contains(f))
            added << f;
    return added;
}

// The limits of the table: far above what any sliced operation shows on a
// slow or busy machine, so that only a freeze or a lost cancel reaches them.
// A freeze, the GUI thread's own time between two turns of the event loop
// (its work and its waits; the run-queue delay left out, so the load of the
// machine adds nothing but the slower work of a shared core): its slices
// are of some 30 ms, the longest stretch 170 ms on an idle machine, and a
// busy machine makes the same work take 2-4 times the processor time.
constexpr double FreezeMs = 2000;
// A gap on the clock, the run-queue delay included: a second guard, against
// a GUI thread kept off the processors for seconds (by the program's own
// threads); a busy machine delays it by a few hundred ms at worst.
constexpr double HangMs = 10000;
// A cancel that has not ended the operation by then never will.
constexpr qint64 CancelEndsMs = 30000;

// The machine's 1-minute load, printed beside the figures.
inline double MachineLoad()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 0).toDouble();
}

// Follows the stages of the wait windows: Observer gets each new status a
// wait window shows, on the GUI thread, before the operation goes on.
class TWaitWindowStages {
public:
    explicit TWaitWindowStages(std::function<void(const std::string&)> Observer)
        : FFormer(TfmWait::SetStatusObserver(
              [Observer = std::move(Observer)](TfmWait&, const QString& Status) { Observer(Status.toStdString()); }))
    {
    }
    ~TWaitWindowStages() { TfmWait::SetStatusObserver(std::move(FFormer)); }
    TWaitWindowStages(const TWaitWindowStages&) = delete;
    TWaitWindowStages& operator=(const TWaitWindowStages&) = delete;

private:
    TfmWait::TStatusObserver FFormer;
};

// A row's WatchStages for an operation behind a wait window.
inline std::shared_ptr<void> WatchWaitWindowStages(std::function<void(const std::string&)> Observer)
{
    return std::make_shared<TWaitWindowStages>(std::move(Observer));
}

// The Start of an operation that runs to its end inside Body (serving the
// event loop itself): Ended is false while Body runs and true when it has
// returned, also when an assertion in it returned early.
inline std::function<void()> RunsToItsEnd(bool& Ended, std::function<void()> Body)
{
    return [&Ended, Body = std::move(Body)] {
        Ended = false;
        struct TDone {
            bool& E;
            ~TDone() { E = true; }
        } done{Ended};
        Body();
    };
}

struct TLongOperation {
    std::string Name;
    // Before each run, outside the watched time: the test's own setup
    // (files of the run before removed), which is no work of the program.
    std::function<void()> Prepare;
    // Starts the operation; it may run to its end inside (a modal run that
    // serves the event loop itself) or return while it goes on.
    std::function<void()> Start;
    std::function<bool()> Ended;
    // Cancels as the user does (the wait window's Cancel and Yes).
    std::function<void()> Cancel;
    // After a cancel: what a cancel leaves (no result, views cleared).
    std::function<bool()> CancelLeft;
    // After a run to its end: the result is there.
    std::function<bool()> Completed;
    // The moments of a cancel, in ms after the start, or after Begun first
    // answered true when it is given (an operation that starts behind
    // dialogs of its own: a cancel before it shows is none a user can make).
    std::vector<int> CancelAt;
    std::function<bool()> Begun;
    // The stage the operation is in (its wait window's status), empty when
    // none shows: with WatchStages, a stage's cancel is made as long as the
    // operation is in it.
    std::function<std::string()> Stage;
    // Whether a stage is one a cancel can end (all when not given): a stage
    // that runs to its end on purpose, with its Cancel disabled, gets no
    // cancel in its middle.
    std::function<bool(const std::string&)> StageCancellable;
    // Follows the operation's stages as they begin: calls Observer on the
    // GUI thread with each stage the operation reports, before it goes on
    // with that stage (an operation of another thread waits for it), so a
    // cancel made there is made in that stage. Watching ends when the
    // returned handle goes. A row that has it is cancelled in every stage its
    // run to the end went through, each in a run of its own.
    std::function<std::shared_ptr<void>(std::function<void(const std::string&)> Observer)> WatchStages;
    // Whether a cancel can be made now, as a user makes it (its window
    // shows); a stage's cancel waits for it while the stage lasts.
    std::function<bool()> CanCancel;
    // What the cancel left that it should not: empty when all is as a
    // cancel leaves it (rows give it or CancelLeft).
    std::function<std::string()> CancelLeftFault;
    // The stages the operation goes through, as Stage and WatchStages name
    // them: a row that follows its stages names every one, and its run to
    // the end must report each of them and no other (a stage that is lost,
    // because the work no longer reports it, or a new one that no cancel is
    // made in, fails the row).
    std::vector<std::string> Stages;
    // The work the operation has done so far, in a unit of the row's (bytes
    // read and written, transform passes, rows, curves), and how much of it
    // may still be done after a cancel is made (the piece in hand): a cancel
    // that is only seen once the work is done fails the row, whatever the
    // time it took. Every row that is cancelled counts its work.
    std::function<int64_t()> WorkDone;
    int64_t WorkAfterCancel = 0;
    // Where given, the piece in hand instead of WorkAfterCancel, asked after
    // each run (once Completed has seen the run to the end): one whose size
    // that run tells (the document a print finishes in one go).
    std::function<int64_t()> WorkInHand;
    // Where given, WorkDone as the cancel reached the operation (negative:
    // it never did), counted from there instead of from the click: for
    // workers that go on while the GUI thread asks and sets the cancel and
    // do much work a millisecond. A wait window's cancel counts from its
    // answered question without it.
    std::function<int64_t()> WorkAtCancel;
    // Whether the row also runs once to its end.
    bool RunToEnd = true;
};

// Runs a row to its end, once per cancel moment, and once per stage that
// its run to the end went through, cancelled as that stage begins. Start
// runs from the event loop, so that an operation that serves the event loop
// itself is watched by the heartbeat and reached by the cancel timer.
inline void RunLongOperation(const TLongOperation& Op)
{
    // the stages of the run to the end, in order
    std::vector<std::string> stages;
    // CancelAt >= 0: a cancel at that moment; StageAt: a cancel in that stage
    auto run = [&](int cancelAt, const std::string& stageAt) {
        if (Op.Prepare)
            Op.Prepare();
        THeartbeat beat;
        QElapsedTimer clock, since, sinceCancel;  // since: the start, or Begun
        bool started = false, cancelled = false, stageReached = false;
        std::string cancelledIn;  // the stage the operation was in at the cancel
        qint64 cancelTook = -1;
        int64_t workAtCancel = 0, workAtStart = 0;
        const bool toEnd = cancelAt < 0 && stageAt.empty();
        std::string current;  // the stage reported last
        const auto cancel = [&] {
            if (cancelled || !started || Op.Ended() || (Op.CanCancel && !Op.CanCancel()))
                return;
            cancelled = true;
            cancelledIn = current;
            if (Op.WorkDone)
                workAtCancel = Op.WorkDone();
            sinceCancel.start();
            Op.Cancel();
        };
        const auto stageBegins = [&](const std::string& stage) {
            current = stage;
            if (toEnd && (stages.empty() || stages.back() != stage))
                stages.push_back(stage);
            if (!stageAt.empty() && stage == stageAt) {
                stageReached = true;
                cancel();
            }
        };
        // a wait window's cancel counts from its answered question: the
        // workers go on while it is asked
        int64_t workAtAnswer = -1;
        TfmWait::TCancelObserver formerCancelObserver = TfmWait::SetCancelObserver([&](TfmWait&) {
            if (cancelled && workAtAnswer < 0 && Op.WorkDone)
                workAtAnswer = Op.WorkDone();
        });
        std::shared_ptr<void> watching;
        if (Op.WatchStages)
            watching = Op.WatchStages(stageBegins);
        QTimer check;
        check.setInterval(2);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!started)
                return;
            if (!since.isValid() && Op.Begun && Op.Begun())
                since.start();
            // a stage's cancel that could not be made as it began (its window
            // did not show yet), made while the operation is still in it
            if (!stageAt.empty() && stageReached && !cancelled && Op.Stage && Op.Stage() == stageAt)
                cancel();
            if (!cancelled && cancelAt >= 0 && since.isValid() && since.elapsed() >= cancelAt)
                cancel();
            if (cancelled && cancelTook < 0 && Op.Ended())
                cancelTook = sinceCancel.elapsed();
        });
        beat.Start();
        check.start();
        QTimer::singleShot(0, [&] {
            if (Op.WorkDone)
                workAtStart = Op.WorkDone();
            clock.start();
            if (!Op.Begun)
                since.start();
            started = true;
            Op.Start();
        });
        QElapsedTimer limit;
        limit.start();
        // an operation still going on after five minutes (or five minutes
        // after its cancel) has hung
        while (!(started && Op.Ended()) && limit.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (cancelled && cancelTook < 0)
            cancelTook = sinceCancel.elapsed();
        const int64_t workNow = Op.WorkDone ? Op.WorkDone() : 0;
        TfmWait::SetCancelObserver(std::move(formerCancelObserver));
        if (cancelled && Op.WorkAtCancel && Op.WorkAtCancel() >= 0)
            workAtCancel = Op.WorkAtCancel();
        else if (cancelled && workAtAnswer >= 0)
            workAtCancel = workAtAnswer;
        const int64_t workAfterCancel = cancelled ? workNow - workAtCancel : 0;
        const qint64 endedAt = clock.isValid() ? clock.elapsed() : 0;
        const qint64 endedSince = since.isValid() ? since.elapsed() : endedAt;
        beat.Stop();
        check.stop();
        watching.reset();
        std::string runName = toEnd ? std::string("to its end")
                                    : (cancelAt >= 0 ? "cancel at " + std::to_string(cancelAt) + " ms"
                                                     : "cancel in stage \"" + stageAt + "\"");
        const std::string what = Op.Name + ", " + runName;
        std::string outcome = cancelled ? "cancelled" : "ended";
        outcome += " after " + std::to_string(endedAt) + " ms";
        if (Op.WorkDone)
            outcome += ", " + std::to_string(workNow - workAtStart) + " of work";
        if (cancelled) {
            outcome += ", the cancel took " + std::to_string(cancelTook) + " ms";
            if (Op.WorkDone)
                outcome += ", " + std::to_string(workAfterCancel) + " of work after it";
            if (!cancelledIn.empty())
                outcome += " (made in \"" + cancelledIn + "\")";
        }
        std::printf("%s: %s; longest gap of the event loop %.0f ms, longest freeze (a gap less the GUI thread's "
                    "wait for a processor) %.0f ms%s, GUI thread's work between two turns %.0f ms, %d turns "
                    "(load %.1f)\n",
                    what.c_str(), outcome.c_str(), beat.Longest(), beat.LongestFreeze(),
                    beat.FreezeMeasured() ? "" : " (the wait is not known here: the work alone)", beat.LongestCpu(),
                    beat.Turns(), MachineLoad());
        AppendLongOperationReport(Op.Name, runName, beat.Longest(), beat.LongestFreeze(), beat.LongestCpu(),
                                  cancelled ? cancelTook : -1);
        ASSERT_TRUE(Op.Ended()) << what << ": it has not ended after " << limit.elapsed() << " ms";
        const auto ms = [](double Ms) { return std::to_string(std::llround(Ms)) + " ms"; };
        EXPECT_LT(beat.LongestFreeze(), FreezeMs)
            << what << ": the GUI thread spent " << ms(beat.LongestFreeze())
            << " of its own (working or waiting) without a turn of the event loop, a freeze (a sliced operation "
               "takes a few hundred at worst); the gap on the clock "
            << ms(beat.Longest()) << ", its work " << ms(beat.LongestCpu());
        EXPECT_LT(beat.Longest(), HangMs) << what << ": the event loop was not served for " << ms(beat.Longest())
                                          << " (a hang: the GUI thread was kept from its work)";
        if (!stageAt.empty()) {
            EXPECT_TRUE(stageReached) << what << ": the operation never reached the stage, so it was not cancelled in it";
            EXPECT_TRUE(cancelled) << what << ": the stage went by before a cancel could be made in it";
        }
        if (!cancelled) {
            // ended before the moment of the cancel (or none asked for);
            // an operation that went on past it without serving the event
            // loop could not be cancelled at all
            if (cancelAt >= 0) {
                EXPECT_TRUE(since.isValid()) << what << ": it never began";
                EXPECT_LT(endedSince, cancelAt + HangMs) << what << ": the cancel could not reach it";
            }
            if (toEnd || cancelAt >= 0) {
                EXPECT_TRUE(Op.Completed()) << what << ": the operation's result is not there";
            }
            if (toEnd && Op.WorkDone) {
                EXPECT_GT(workNow - workAtStart, Op.WorkInHand ? Op.WorkInHand() : Op.WorkAfterCancel)
                    << what << ": the count of the work sees no more of it than a cancel may leave";
            }
            return;
        }
        EXPECT_LT(cancelTook, CancelEndsMs) << what << ": the cancel did not end the operation";
        if (Op.WorkDone) {
            const int64_t inHand = Op.WorkInHand ? Op.WorkInHand() : Op.WorkAfterCancel;
            EXPECT_LE(workAfterCancel, inHand)
                << what << ": the operation went on with its work after the cancel (" << workAfterCancel << " done)";
        }
        if (Op.CancelLeftFault) {
            const std::string fault = Op.CancelLeftFault();
            EXPECT_TRUE(fault.empty()) << what << ": " << fault;
        } else {
            EXPECT_TRUE(Op.CancelLeft()) << what << ": the cancel left a result or a file";
        }
    };
    // a row that is cancelled counts its work, and one that follows its
    // stages names them
    if (!Op.CancelAt.empty() || Op.WatchStages) {
        EXPECT_TRUE(Op.WorkDone) << Op.Name << ": the row is cancelled but counts no work";
    }
    EXPECT_EQ(Op.WatchStages != nullptr, !Op.Stages.empty())
        << Op.Name << ": a row that follows its stages names them, and only such a row";
    if (Op.RunToEnd || Op.WatchStages)
        run(-1, {});
    for (const std::string& s : stages)
        std::printf("%s: stage \"%s\"\n", Op.Name.c_str(), s.c_str());
    if (Op.WatchStages) {
        std::string lost, unnamed;
        for (const std::string& s : Op.Stages)
            if (std::find(stages.begin(), stages.end(), s) == stages.end())
                lost += " \"" + s + "\"";
        for (const std::string& s : stages)
            if (std::find(Op.Stages.begin(), Op.Stages.end(), s) == Op.Stages.end())
                unnamed += " \"" + s + "\"";
        EXPECT_TRUE(lost.empty()) << Op.Name << ": the run to its end never reported the stage(s)" << lost;
        EXPECT_TRUE(unnamed.empty()) << Op.Name << ": the run to its end went through stage(s) the row does not name"
                                     << unnamed;
    }
    for (int at : Op.CancelAt)
        run(at, {});
    for (const std::string& s : stages)
        if (!Op.StageCancellable || Op.StageCancellable(s))
            run(-1, s);
}
