#pragma once
// Driving a real program under the X server of the test run with xdotool:
// windows found by their titles, keys and typed text, and waits on
// conditions (checked every 100 ms, never a fixed sleep).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <functional>

#include "outside_tool.h"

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


// The first visible window whose title matches Name; empty when none shows.
inline QString ShownWindow(const QString& Name)
{
    return Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), Name})
        .section('\n', 0, 0);
}

// Gives the keyboard to the window titled Name before keys are sent to it.
// A window just mapped gets the keyboard only once the program has handled
// its showing; keys sent before that go to the window behind it (which a
// modal window blocks) and are lost.
inline void FocusShown(const QString& Name)
{
    const QString id = ShownWindow(Name);
    if (!id.isEmpty())
        Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
}

// Sends Keys to the window titled From, focused first, and waits up to
// WaitMs for Done. A window that has just been mapped may not have the
// keyboard yet, so the keys are sent again, but only while From still shows
// and has not taken them: never into a window that comes after it (a second
// Return there would press that window's default button). False when Done
// does not hold after TimeoutMs.
inline bool KeysTo(const QString& From, const QString& Keys_, const std::function<bool()>& Done, int WaitMs,
                   int TimeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QString id = ShownWindow(From);
        if (!id.isEmpty()) {
            Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
            // still the same window with the keyboard (it did not close
            // meanwhile): the keys reach it
            if (Xdo({QStringLiteral("getwindowfocus")}) == id)
                Keys(Keys_);
        }
        // From gone: the keys were taken, what follows may take its time
        if (WaitFor([&] { return Done() || ShownWindow(From).isEmpty(); }, WaitMs) && !Done())
            return WaitFor(Done, std::max<qint64>(TimeoutMs - t.elapsed(), 0));
        if (Done())
            return true;
        if (t.elapsed() > TimeoutMs)
            return false;
    }
}

// Saves the page of the program's preview as an image, as a user would: F2
// opens the preview, Bitmap... asks where the size comes from (the last
// used), then the "Print to Bitmap" dialog, Save... the file dialog that
// takes Path; a box tells where the image went, and both windows are closed
// again. Every key goes to the window meant to take it (see KeysTo). False
// when a step's window never showed.
inline bool SavePageImageByKeysOnce(const std::function<void()>& FocusMain, const QString& Path)
{
    const QString preview = QStringLiteral("Printer Page Settings"),
                  sizeFrom = QStringLiteral("^Export bitmap size initialization"),
                  bitmap = QStringLiteral("^Print to Bitmap"), fileDialog = QStringLiteral("^(Save|Open)"),
                  done = QStringLiteral("^Bitmap Export Information");
    if (!Until([&] { FocusMain(); Keys("F2"); }, [&] { return WindowShown(preview); }, 5000, 30000, false))
        return false;
    if (!KeysTo(preview, QStringLiteral("alt+b"), [&] { return WindowShown(sizeFrom); }, 3000, 30000))
        return false;
    if (!KeysTo(sizeFrom, QStringLiteral("Return"), [&] { return WindowShown(bitmap); }, 3000, 30000))
        return false;
    if (!KeysTo(bitmap, QStringLiteral("alt+s"), [&] { return WindowShown(fileDialog); }, 3000, 30000))
        return false;
    // the name typed into the file dialog, checked by the window that shows
    // it (a lost key would leave it out)
    FocusShown(fileDialog);
    Keys("ctrl+a");
    TypeText(Path);
    // Return takes the name; painting and writing the image may take a
    // while on a busy machine, and the box tells when it is done
    if (!KeysTo(fileDialog, QStringLiteral("Return"), [&] { return WindowShown(done); }, 5000, 60000))
        return false;
    KeysTo(done, QStringLiteral("Escape"), [&] { return !WindowShown(done); }, 2000, 20000);
    KeysTo(preview, QStringLiteral("Escape"), [&] { return !WindowShown(preview); }, 2000, 20000);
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

// Runs a case of this test program (Filter: a gtest filter naming it) in a
// start of its own on the driven program's X server, with these variables
// set (a case that reads the clipboard or takes a picture there); false
// when it did not end, or did not pass, within TimeoutMs. Output (when
// given) gets what the case wrote.
inline bool RunOnDrivenDisplay(const QString& Filter, const QList<QPair<QString, QString>>& Variables,
                               int TimeoutMs = 30000, QString* Output = nullptr)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), DriverDisplay());
    for (const auto& [name, value] : Variables)
        env.insert(name, value);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + Filter});
    const bool ended = p.waitForFinished(TimeoutMs);
    if (Output)
        *Output = QString::fromLocal8Bit(p.readAll());
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
    // AScreen: width x height x depth of its one screen.
    explicit TPrivateXServer(const QString& AScreen = QStringLiteral("1280x1024x24"))
    {
        FServer.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), AScreen, QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp")});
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
    // Xvfb and xdotool are there (scripts/setup.sh installs both); the
    // first one missing, null when both are there.
    static const char* MissingTool() { return ::MissingTool({"Xvfb", "xdotool"}); }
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
