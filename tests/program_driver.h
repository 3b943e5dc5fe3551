#pragma once
// Driving a real program under the X server of the test run with xdotool:
// windows found by their titles, keys and typed text, and waits on
// conditions (checked every 100 ms, never a fixed sleep).
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// One key or several, apart by spaces ("Down Down Return").
inline void Keys(const QString& Keys)
{
    Xdo(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + Keys.split(' ', Qt::SkipEmptyParts));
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


// Saves the page of the program's preview as an image, as a user would: F2
// opens the preview, Bitmap... asks where the size comes from (the last
// used), then the "Print to Bitmap" dialog, Save... the file dialog that
// takes Path; a box tells where the image went, and both windows are closed
// again. A key lost on a busy machine can leave a step's window unshown:
// then what is open is closed and the whole way is tried once more. False
// when a step's window never showed.
inline bool SavePageImageByKeysOnce(const std::function<void()>& FocusMain, const QString& Path)
{
    if (!Until([&] { FocusMain(); Keys("F2"); }, [] { return WindowShown(QStringLiteral("Printer Page Settings")); },
               5000, 30000, false))
        return false;
    if (!Until([] { Keys("alt+b"); }, [] { return WindowShown(QStringLiteral("^Export bitmap size initialization")); },
               3000, 30000, false))
        return false;
    if (!Until([] { Keys("Return"); }, [] { return WindowShown(QStringLiteral("^Print to Bitmap")); }, 3000, 30000,
               false))
        return false;
    if (!Until([] { Keys("alt+s"); }, [] { return WindowShown(QStringLiteral("^(Save|Open)")); }, 3000, 30000, false))
        return false;
    Keys("ctrl+a");
    TypeText(Path);
    if (!Until([] { Keys("Return"); },
               [&] { return WindowShown(QStringLiteral("^Bitmap Export Information")) || QFileInfo(Path).size() > 0; },
               5000, 30000, false))
        return false;
    WaitFor([] { return WindowShown(QStringLiteral("^Bitmap Export Information")); }, 10000);
    Until([] { Keys("Escape"); }, [] { return !WindowShown(QStringLiteral("^Bitmap Export Information")); }, 2000,
          20000, false);
    Until([] { Keys("Escape"); }, [] { return !WindowShown(QStringLiteral("Printer Page Settings")); }, 2000, 20000,
          false);
    return true;
}

inline bool SavePageImageByKeys(const std::function<void()>& FocusMain, const QString& Path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (SavePageImageByKeysOnce(FocusMain, Path))
            return true;
        for (const char* window : {"^(Save|Open)", "^Print to Bitmap", "^Export bitmap size initialization",
                                   "Printer Page Settings"})
            Until([] { Keys("Escape"); }, [&] { return !WindowShown(QString::fromLatin1(window)); }, 2000, 10000,
                  false);
    }
    return false;
}

// The environment of a program under test: its own home, settings and
// temporary folder (so its single-instance channel is its own too), the X
// server of the run (not the offscreen platform of the tests).
inline QProcessEnvironment ProgramEnvironment(const QString& Home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("TMPDIR"), Home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!DriverDisplay().isEmpty())
        env.insert(QStringLiteral("DISPLAY"), DriverDisplay());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return env;
}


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

// A program under test: its own X server and home folder, started from
// there and killed when the test ends early. Ready() is false (with Why())
// when the tools are missing or the program did not start.
class TDrivenProgram {
public:
    // ArgumentsInHome: the program's parameters, each a name relative to
    // the home folder (made before the start by Prepare).
    explicit TDrivenProgram(const QString& Program, const QStringList& ArgumentsInHome = {},
                            const std::function<void(const QString& Home)>& Prepare = {})
    {
        if (!FHome.isValid() || !FServer.Running()) {
            FWhy = QStringLiteral("no X server or home folder of its own");
            return;
        }
        FProcess.setProcessEnvironment(ProgramEnvironment(FHome.path()));
        FProcess.setWorkingDirectory(FHome.path());
        if (Prepare)
            Prepare(FHome.path());
        QStringList args;
        for (const QString& a : ArgumentsInHome)
            args << FHome.filePath(a);
        FProcess.start(Program, args);
        if (!FProcess.waitForStarted(10000))
            FWhy = QStringLiteral("the program did not start");
    }
    ~TDrivenProgram()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // Xvfb and xdotool are there (./test installs both).
    static bool ToolsPresent()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    }
    bool Ready() const { return FWhy.isEmpty(); }
    const QString& Why() const { return FWhy; }
    QString Home(const QString& Name) const { return FHome.filePath(Name); }
    QString HomePath() const { return FHome.path(); }
    QProcess& Process() { return FProcess; }

private:
    TPrivateXServer FServer;
    QTemporaryDir FHome;
    QProcess FProcess;
    QString FWhy;
};
