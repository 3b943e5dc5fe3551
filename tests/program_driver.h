#pragma once
// Driving a real program under the X server of the test run with xdotool:
// windows found by their titles, keys and typed text, and waits on
// conditions (checked every 100 ms, never a fixed sleep).
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

// Runs xdotool; its output.
inline QString Xdo(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(20000))
        return QString();
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// Waits until Ready holds, checking every 100 ms; false after TimeoutMs.
inline bool WaitFor(const std::function<bool()>& Ready, int TimeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!Ready()) {
        if (t.elapsed() > TimeoutMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

inline bool WindowShown(const QString& Name)
{
    return !Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), Name}).isEmpty();
}

inline void Keys(const QString& Keys)
{
    Xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), Keys});
}

inline void TypeText(const QString& Text) { Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), Text}); }

// Does Act, then waits up to WaitMs for Done; again (after Escape closes
// what a missed key may have opened) until Timeout. Keys can get lost or
// arrive early on a busy machine, and a command stays disabled while a run
// goes on, so every step is retried until its window shows.
inline bool Until(const std::function<void()>& Act, const std::function<bool()>& Done, int WaitMs, int TimeoutMs,
           bool EscapeBetween = true)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        Act();
        if (WaitFor(Done, WaitMs))
            return true;
        if (t.elapsed() > TimeoutMs)
            return false;
        if (EscapeBetween) {
            Keys("Escape");
            Keys("Escape");
        }
    }
}


// The environment of a program under test: its own home and settings
// folder, the X server of the run (not the offscreen platform of the tests).
inline QProcessEnvironment ProgramEnvironment(const QString& Home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return env;
}

// Kills the program when the test ends early.
struct TProgramGuard {
    QProcess& P;
    ~TProgramGuard()
    {
        if (P.state() != QProcess::NotRunning) {
            P.kill();
            P.waitForFinished(5000);
        }
    }
};
