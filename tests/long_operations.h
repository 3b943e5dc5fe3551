#pragma once
// The table of long operations: each row starts an operation on an input
// that makes it long and runs the event loop until it has ended. A heartbeat
// timer on the GUI thread records the longest time the event loop was not
// served; a cancel at several moments must end the operation within half a
// second and leave what a cancel leaves.
//
// The gap is measured twice. The GUI thread's own work between two turns
// of the event loop (its processor time) must stay under 100 ms. The time
// on the clock between two turns also holds the time other processes, and
// the operation's own workers (two per processor), kept the processors
// from the GUI thread, and the time the GUI thread waited for its workers
// without serving the event loop: it must stay under 200 ms times the
// slack of the machine's load, at most 800 ms. The slack is twice the
// 1-minute load per processor, at least 1, at most 8; the cancel's half
// second gets it too. The figures are printed with every row.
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
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/ui/fmwait.h"
#include "base/ui/scripted_prompt.h"

// The longest time between two turns of the event loop while it runs, on
// the clock and in processor time of the GUI thread.
class THeartbeat : public QObject {
public:
    THeartbeat()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            FLongest = std::max(FLongest, FSince.restart());
            const double cpu = ThreadCpuMs();
            FLongestCpu = std::max(FLongestCpu, cpu - FCpuAt);
            FCpuAt = cpu;
        });
    }
    void Start()
    {
        FLongest = 0;
        FLongestCpu = 0;
        FCpuAt = ThreadCpuMs();
        FSince.start();
        FTimer.start();
    }
    // The longest gap so far (ms), the one still open included.
    qint64 Longest() const { return std::max(FLongest, FSince.isValid() ? FSince.elapsed() : 0); }
    double LongestCpu() const { return FLongestCpu; }
    void Stop()
    {
        FLongest = Longest();
        FLongestCpu = std::max(FLongestCpu, ThreadCpuMs() - FCpuAt);
        FTimer.stop();
    }
    static double ThreadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

private:
    QTimer FTimer;
    QElapsedTimer FSince;
    qint64 FLongest = 0;
    double FLongestCpu = 0, FCpuAt = 0;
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

// Gives this test process a private runtime folder of its own (kept until
// the process ends), so that what other test processes leave in the
// program's shared temporary folder meanwhile is not taken for what an
// operation left. It takes effect where the process has not asked for its
// temporary folder yet: every test that ctest runs has a process of its own.
inline void UseOwnRuntimeFolder()
{
    static QTemporaryDir own;
    static const bool set = [] {
        if (!own.isValid())
            return false;
        QFile::setPermissions(own.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own.path()));
        return true;
    }();
    (void)set;
}

// The slack factor of this machine's load (1 .. 8).
inline double LoadSlack()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    double load = 0;
    if (f.open(QIODevice::ReadOnly))
        load = QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 0).toDouble();
    const double cpus = std::max(1, QThread::idealThreadCount());
    return std::clamp(2 * load / cpus, 1.0, 8.0);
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
    // none shows: a row that has it is cancelled, besides at CancelAt, in
    // the middle of every stage its run to the end went through.
    std::function<std::string()> Stage;
    // Whether a stage is one a cancel can end (all when not given): a stage
    // that runs to its end on purpose, with its Cancel disabled, gets no
    // cancel in its middle.
    std::function<bool(const std::string&)> StageCancellable;
    // Whether the row also runs once to its end.
    bool RunToEnd = true;
    // Whether the gaps of the event loop are held to the limits (a row
    // whose every paint takes longer on the test machine says why not).
    bool GapsChecked = true;
};

// Runs a row to its end and once per cancel moment. Start runs from the
// event loop, so that an operation that serves the event loop itself is
// watched by the heartbeat and reached by the cancel timer.
inline void RunLongOperation(const TLongOperation& Op)
{
    const double slack = LoadSlack();
    const qint64 gapAllowed = std::min<qint64>(800, qint64(200 * slack)), cancelAllowed = qint64(500 * slack);
    // the stages of the run to the end: name, from, to (ms)
    struct TStage {
        std::string Name;
        qint64 From, To;
    };
    std::vector<TStage> stages;
    auto run = [&](int cancelAt) {
        if (Op.Prepare)
            Op.Prepare();
        THeartbeat beat;
        QElapsedTimer clock, since, sinceCancel;  // since: the start, or Begun
        bool started = false, cancelled = false;
        qint64 cancelTook = -1;
        QTimer check;
        check.setInterval(2);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!started)
                return;
            if (cancelAt < 0 && Op.Stage && !Op.Ended()) {
                const std::string stage = Op.Stage();
                if (!stage.empty() && (stages.empty() || stages.back().Name != stage)) {
                    if (!stages.empty())
                        stages.back().To = clock.elapsed();
                    stages.push_back({stage, clock.elapsed(), -1});
                }
            }
            if (!since.isValid() && Op.Begun && Op.Begun())
                since.start();
            if (!cancelled && cancelAt >= 0 && since.isValid() && since.elapsed() >= cancelAt && !Op.Ended()) {
                cancelled = true;
                sinceCancel.start();
                Op.Cancel();
            }
            if (cancelled && cancelTook < 0 && Op.Ended())
                cancelTook = sinceCancel.elapsed();
        });
        beat.Start();
        check.start();
        QTimer::singleShot(0, [&] {
            clock.start();
            if (!Op.Begun)
                since.start();
            started = true;
            Op.Start();
        });
        QElapsedTimer limit;
        limit.start();
        while (!(started && Op.Ended()) && limit.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (cancelled && cancelTook < 0)
            cancelTook = sinceCancel.elapsed();
        const qint64 endedAt = clock.isValid() ? clock.elapsed() : 0;
        const qint64 endedSince = since.isValid() ? since.elapsed() : endedAt;
        if (!stages.empty() && stages.back().To < 0)
            stages.back().To = endedAt;
        beat.Stop();
        check.stop();
        const std::string what =
            Op.Name + (cancelAt < 0 ? " to its end"
                                    : (cancelled ? " cancelled at " : " (ended before a cancel at ") +
                                          std::to_string(cancelAt) + (cancelled ? " ms" : " ms)"));
        std::printf("%s: longest gap of the event loop %lld ms (allowed %lld), GUI thread's work in it %.0f ms "
                    "(allowed 100)%s\n",
                    what.c_str(), (long long)beat.Longest(), (long long)gapAllowed, beat.LongestCpu(),
                    cancelled ? (", cancel took " + std::to_string(cancelTook) + " ms (allowed " +
                                 std::to_string(cancelAllowed) + ")")
                                    .c_str()
                              : "");
        ASSERT_TRUE(Op.Ended()) << what;
        if (Op.GapsChecked) {
            EXPECT_LT(beat.Longest(), gapAllowed) << what;
            EXPECT_LT(beat.LongestCpu(), 100) << what;
        }
        if (!cancelled) {
            // ended before the moment of the cancel (or none asked for);
            // an operation that went on past it without serving the event
            // loop could not be cancelled at all
            if (cancelAt >= 0) {
                EXPECT_TRUE(since.isValid()) << what << ": it never began";
                EXPECT_LT(endedSince, cancelAt + cancelAllowed) << what << ": the cancel could not reach it";
            }
            EXPECT_TRUE(Op.Completed()) << what;
            return;
        }
        EXPECT_LT(cancelTook, cancelAllowed) << what;
        EXPECT_TRUE(Op.CancelLeft()) << what;
    };
    if (Op.RunToEnd || Op.Stage)
        run(-1);
    std::vector<int> moments = Op.CancelAt;
    for (const TStage& s : stages) {
        std::printf("%s: stage \"%s\" from %lld to %lld ms\n", Op.Name.c_str(), s.Name.c_str(), (long long)s.From,
                    (long long)s.To);
        if (!Op.StageCancellable || Op.StageCancellable(s.Name))
            moments.push_back(int((s.From + s.To) / 2));
    }
    if (Op.Stage) {
        EXPECT_FALSE(stages.empty()) << Op.Name << ": no stage was seen";
    }
    for (int at : moments)
        run(at);
}
