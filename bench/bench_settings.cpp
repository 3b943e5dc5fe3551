// Settings files: the cost of a look-up in the settings store with 5,000
// values against one with 10 (the ratio should be near 1), the time to open
// a store of 5,000 values and read them all, and the INI reader on a 4 MB
// file of one-key sections: its load time against reading and decoding the
// same bytes, and its peak memory (measured in a process of its own) as a
// multiple of the file's size.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "benchutil.h"
#include "base/inireader.h"
#include "base/regedit.h"

namespace {

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

QString ValueName(int i)
{
    return QStringLiteral("Value-%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A settings file "store<N>" of N integer values in the application key.
QString MakeStore(int N)
{
    const QString app = QStringLiteral("store%1").arg(N);
    TUserRegistry w(app);
    if (!w.OpenApplicationKey(true))
        return QString();
    if (!w.ValueExists(ValueName(0))) {
        for (int i = 0; i < N; ++i)
            w.WriteInteger(ValueName(i), i);
        if (!w.Flush())
            return QString();
    }
    return app;
}

// 1,000 look-ups (names in another letter case) in an open store of N values.
void BM_RegLookup(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString app = MakeStore(n);
    TUserRegistry r(app);
    if (app.isEmpty() || !r.OpenApplicationKey(false)) {
        state.SkipWithError("no store");
        return;
    }
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names << ValueName(int((int64_t(i) * 7919) % n)).toUpper();
    benchutil::RunWarm(state, [&] {
        int64_t sum = 0;
        for (const QString& name : names)
            sum += r.DefReadInteger(name, 0);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_RegLookup)->Arg(10)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Opens the store of 5,000 values and reads every one.
void BM_RegReadAll(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString app = MakeStore(n);
    if (app.isEmpty()) {
        state.SkipWithError("no store");
        return;
    }
    benchutil::RunWarm(state, [&] {
        TUserRegistry r(app);
        int64_t sum = 0;
        if (r.OpenApplicationKey(false))
            for (int i = 0; i < n; ++i)
                sum += r.DefReadInteger(ValueName(i), 0);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_RegReadAll)->Arg(5000)->Unit(benchmark::kMillisecond);

// Writes a recent-file list of 25 entries into the store of 5,000 values.
void BM_RegSaveList(benchmark::State& state)
{
    const QString app = MakeStore(int(state.range(0)));
    if (app.isEmpty()) {
        state.SkipWithError("no store");
        return;
    }
    benchutil::RunWarm(state, [&] {
        TUserRegistry w(app);
        if (!w.OpenApplicationSubKey(QStringLiteral("MRU-Files"), true))
            return;
        w.ClearKey();
        w.WriteString(QStringLiteral("MRU-InitialDir"), QStringLiteral("/data/"));
        w.WriteInteger(QStringLiteral("MRU-Count"), 25);
        for (int i = 1; i <= 25; ++i)
            w.WriteString(QStringLiteral("MRU-%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("/data/run%1.tra").arg(i));
        benchmark::DoNotOptimize(w.Flush());
    });
}
BENCHMARK(BM_RegSaveList)->Arg(10)->Arg(5000)->Unit(benchmark::kMillisecond);

// The INI file of one-key sections, just under 4 MB.
const QString& IniFile()
{
    static const QString name = [] {
        const QString n = Dir().filePath(QStringLiteral("layout.ini"));
        QByteArray text;
        text.reserve(4000000 + 64);
        for (int i = 1; text.size() < 4000000; ++i)
            text += "[Section" + QByteArray::number(i) + "]\nKey=" + QByteArray::number(i * 3) + "\n";
        QFile f(n);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return QString();
        return n;
    }();
    return name;
}

// The reference: the file's bytes read and decoded from UTF-8.
void BM_IniReadAndDecode(benchmark::State& state)
{
    benchutil::RunWarm(state, [] {
        QFile f(IniFile());
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QString text = QString::fromUtf8(f.readAll());
        benchmark::DoNotOptimize(text.size());
    });
}
BENCHMARK(BM_IniReadAndDecode)->Unit(benchmark::kMillisecond);

void BM_IniLoad(benchmark::State& state)
{
    benchutil::RunWarm(state, [] {
        TIniReader ini;
        ini.Load(IniFile());
        benchmark::DoNotOptimize(ini.ReadInteger(QStringLiteral("section77"), QStringLiteral("KEY"), 0));
    });
}
BENCHMARK(BM_IniLoad)->Unit(benchmark::kMillisecond);

// The peak resident memory that loading the INI file adds, in kB, measured
// in a child process that starts its peak afresh (Linux: 5 into
// clear_refs) just before; -1 when it cannot be measured.
long IniLoadPeakKB(bool Reference)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        long delta = -1;
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) {
            clear.close();
            const long before = benchutil::StatusKB("VmRSS");
            long ok = 0;
            if (Reference) {
                QFile f(IniFile());
                ok = f.open(QIODevice::ReadOnly) && !f.readAll().isEmpty();
            } else {
                TIniReader ini;
                ok = ini.Load(IniFile()) && ini.ValueExists(QStringLiteral("Section1"), QStringLiteral("Key"));
            }
            delta = ok ? benchutil::StatusKB("VmHWM") - before : -1;
        }
        const ssize_t w = ::write(fds[1], &delta, sizeof delta);
        ::_exit(w == sizeof delta ? 0 : 1);
    }
    ::close(fds[1]);
    long delta = -1;
    if (pid < 0 || ::read(fds[0], &delta, sizeof delta) != sizeof delta)
        delta = -1;
    ::close(fds[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return delta;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("XDG_CONFIG_HOME", Dir().path().toUtf8());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (IniFile().isEmpty())
        return 1;
    // Memory first, in children of a process that has done little yet.
    const double size = double(QFile(IniFile()).size());
    const long readKB = IniLoadPeakKB(true), loadKB = IniLoadPeakKB(false);
    const double load = benchutil::LoadAverage();

    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nINI file of one-key sections, %.2f MB:\n", size / 1e6);
    if (loadKB >= 0 && readKB >= 0)
        std::printf("peak memory added by loading: %.1f MB = %.2f x the file (reading its bytes alone: %.2f x), load %.1f\n",
                    loadKB * 1024.0 / 1e6, loadKB * 1024.0 / size, readKB * 1024.0 / size, load);
    else
        std::printf("peak memory: not measurable here\n");
    auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
        const double ta = reporter.Sec(a), tb = reporter.Sec(b);
        if (ta > 0 && tb > 0)
            std::printf("%s: %.3f ms against %.3f ms, ratio %.2f, load %.1f\n", what, ta * 1e3, tb * 1e3, ta / tb,
                        reporter.Load[a]);
    };
    ratio("INI load against reading and decoding the file", "BM_IniLoad", "BM_IniReadAndDecode");
    ratio("1,000 look-ups, store of 5,000 values against one of 10", "BM_RegLookup/5000", "BM_RegLookup/10");
    ratio("recent-file list saved into a store of 5,000 values against one of 10", "BM_RegSaveList/5000",
          "BM_RegSaveList/10");
    if (const double t = reporter.Sec("BM_RegReadAll/5000"); t > 0)
        std::printf("5,000 values opened and read: %.2f ms, load %.1f\n", t * 1e3, reporter.Load["BM_RegReadAll/5000"]);
    benchmark::Shutdown();
    return 0;
}
