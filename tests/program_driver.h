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

// The X display the driven program and xdotool use (empty: $DISPLAY).
inline QString& DriverDisplay()
{
    static QString display;
    return display;
}

// Runs xdotool; its output.
inline QString Xdo(const QStringList& args)
{
    QProcess p;
    if (!DriverDisplay().isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), DriverDisplay());
        p.setProcessEnvironment(env);
    }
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
    if (!DriverDisplay().isEmpty())
        env.insert(QStringLiteral("DISPLAY"), DriverDisplay());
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

// An X server of the test's own, so that no other test's window takes the
// keyboard focus while keys are sent: Xvfb on a free display, which it
// reports on its standard output. DriverDisplay() is set while it runs.
class TPrivateXServer {
public:
    TPrivateXServer()
    {
        FServer.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!FServer.waitForStarted(10000))
            return;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 20000 && FServer.state() == QProcess::Running) {
            FServer.waitForReadyRead(200);
            out += FServer.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            DriverDisplay() = QStringLiteral(":%1").arg(number);
    }
    ~TPrivateXServer()
    {
        DriverDisplay().clear();
        FServer.terminate();
        if (!FServer.waitForFinished(5000))
            FServer.kill();
    }
    bool Running() const { return !DriverDisplay().isEmpty(); }

private:
    QProcess FServer;
};
