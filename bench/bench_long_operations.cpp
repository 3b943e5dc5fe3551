// The long operations of the three programs against the 100 ms goal: the
// longest gap of the event loop as the user sees it, on the clock and as a
// freeze (the gap less the GUI thread's wait for a processor in it, so the
// machine's load adds nothing), beside the GUI thread's work between two
// turns, in every run of every row of the tests' table
// (tests/long_operations.h). The tests only hold them to a freeze of
// seconds; this program measures them.
//
// It runs the test programs next to it in the build tree
// (<build>/tests/wavelet/wavelet_tests, <build>/tests/tralux/tralux_tests,
// <build>/tests/dispersion/dispersion_tests) with
// --gtest_filter=*LongOperations*, one process at a time, each writing its
// figures to a report file (LONG_OPERATIONS_REPORT, see
// tests/long_operations_report.h), and reports one case per run ("<row>:
// <run>") and one per row, the worst over its runs ("<row>: worst of N
// runs"). The counters: gap_ms, freeze_ms, gui_work_ms, cancel_ms (-1: no
// cancel), gap_vs_goal, freeze_vs_goal and gui_work_vs_goal (the figure /
// 100 ms), and the machine's 1-minute load and processors while the run
// ended (load1, cpus). Each case's time is the run's gap on the clock
// (manual time, one iteration): nothing is run again. The summary at the
// end counts, for each of the three figures, the runs at or over the goal
// and names the worst, with the load beside it.
//
// The tests need an X display, and REQUIRE_GL=1 so that the 3-D rows fail
// rather than skip without OpenGL; from the build folder:
//   REQUIRE_GL=1 xvfb-run -a -s "-screen 0 1280x1024x24"
//       bench/bench_long_operations [gtest filter] [--benchmark_... flags]
// (one command line).
// The optional filter replaces *LongOperations* (e.g.
// "LongOperations.ChoiWilliamsDistribution"). The tests' own output goes to
// standard error.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double GoalMs = 100;

// One line of the report: one run of a row.
struct TRun {
    std::string Row, Run;
    double GapMs = 0, FreezeMs = 0, GuiWorkMs = 0, CancelMs = -1, Load1 = -1, Cpus = 0;
};

// The build folder: the parent of this program's own folder.
fs::path BuildFolder()
{
    std::error_code e;
    const fs::path self = fs::read_symlink("/proc/self/exe", e);
    return e ? fs::path() : self.parent_path().parent_path();
}

// Runs a test program in its own folder (as ctest does) with Filter, its
// standard output sent to standard error; its exit status (-1 when it
// could not start or did not exit).
int RunTests(const fs::path& Program, const std::string& Filter)
{
    std::string exe = Program.string(), filter = "--gtest_filter=" + Filter;
    std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, Program.parent_path().c_str());
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The runs of a report file; a line that is not one is told and left out.
std::vector<TRun> ReadReport(const fs::path& File)
{
    std::vector<TRun> runs;
    std::ifstream in(File);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, '\t');)
            f.push_back(field);
        if (f.size() != 8) {
            std::fprintf(stderr, "not a report line: %s\n", line.c_str());
            continue;
        }
        TRun r;
        r.Row = f[0];
        r.Run = f[1];
        r.GapMs = std::atof(f[2].c_str());
        r.FreezeMs = std::atof(f[3].c_str());
        r.GuiWorkMs = std::atof(f[4].c_str());
        r.CancelMs = std::atof(f[5].c_str());
        r.Load1 = std::atof(f[6].c_str());
        r.Cpus = std::atof(f[7].c_str());
        runs.push_back(r);
    }
    return runs;
}

void Report(benchmark::State& state, const TRun& r)
{
    for (auto _ : state)
        state.SetIterationTime(r.GapMs / 1e3);
    state.counters["gap_ms"] = r.GapMs;
    state.counters["freeze_ms"] = r.FreezeMs;
    state.counters["gui_work_ms"] = r.GuiWorkMs;
    state.counters["cancel_ms"] = r.CancelMs;
    state.counters["gap_vs_goal"] = r.GapMs / GoalMs;
    state.counters["freeze_vs_goal"] = r.FreezeMs / GoalMs;
    state.counters["gui_work_vs_goal"] = r.GuiWorkMs / GoalMs;
    state.counters["load1"] = r.Load1;
    state.counters["cpus"] = r.Cpus;
}

// The worst of a row's runs, each figure on its own: the longest gap, the
// longest freeze, the most GUI work, the slowest cancel, the highest load.
TRun Worst(const std::vector<TRun>& Runs)
{
    TRun w = Runs.front();
    for (const TRun& r : Runs) {
        w.GapMs = std::max(w.GapMs, r.GapMs);
        w.FreezeMs = std::max(w.FreezeMs, r.FreezeMs);
        w.GuiWorkMs = std::max(w.GuiWorkMs, r.GuiWorkMs);
        w.CancelMs = std::max(w.CancelMs, r.CancelMs);
        w.Load1 = std::max(w.Load1, r.Load1);
    }
    return w;
}

// One line of the summary: how many runs reach the goal in Figure, and the
// worst of them with its load.
void Headline(const std::vector<TRun>& Runs, const char* What, double TRun::*Figure)
{
    const auto over =
        std::count_if(Runs.begin(), Runs.end(), [Figure](const TRun& r) { return r.*Figure >= GoalMs; });
    const TRun& worst = *std::max_element(Runs.begin(), Runs.end(),
                                          [Figure](const TRun& a, const TRun& b) { return a.*Figure < b.*Figure; });
    std::printf("%s: %ld of %zu runs at or over the %.0f ms goal; the most %.1f ms (%s: %s, load %.2f on %.0f "
                "processors)\n",
                What, long(over), Runs.size(), GoalMs, worst.*Figure, worst.Row.c_str(), worst.Run.c_str(),
                worst.Load1, worst.Cpus);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 2 || (argc == 2 && std::string(argv[1]).rfind("--benchmark", 0) == 0)) {
        std::fprintf(stderr, "usage: %s [gtest filter] [--benchmark_... flags]\n", argv[0]);
        return 1;
    }
    const std::string filter = argc == 2 ? argv[1] : "*LongOperations*";

    char folderName[] = "/tmp/long_operations_XXXXXX";
    if (!mkdtemp(folderName)) {
        std::perror("temporary folder");
        return 1;
    }
    const fs::path folder = folderName, report = folder / "report.tsv";
    setenv("LONG_OPERATIONS_REPORT", report.c_str(), 1);

    const fs::path build = BuildFolder();
    for (const char* program : {"wavelet", "tralux", "dispersion"}) {
        const fs::path exe = build / "tests" / program / (std::string(program) + "_tests");
        if (!fs::exists(exe)) {
            std::fprintf(stderr, "%s: not built, left out\n", exe.c_str());
            continue;
        }
        std::fprintf(stderr, "running %s --gtest_filter=%s\n", exe.c_str(), filter.c_str());
        const int status = RunTests(exe, filter);
        if (status != 0)
            std::fprintf(stderr, "%s ended with status %d\n", exe.c_str(), status);
    }
    const std::vector<TRun> runs = ReadReport(report);
    std::error_code e;
    fs::remove_all(folder, e);
    if (runs.empty()) {
        std::fprintf(stderr, "no run was reported (filter %s)\n", filter.c_str());
        return 1;
    }

    // the rows in the order of their first run
    std::vector<std::string> rows;
    std::map<std::string, std::vector<TRun>> byRow;
    for (const TRun& r : runs) {
        if (!byRow.count(r.Row))
            rows.push_back(r.Row);
        byRow[r.Row].push_back(r);
    }
    for (const TRun& r : runs)
        benchmark::RegisterBenchmark((r.Row + ": " + r.Run).c_str(), [r](benchmark::State& s) { Report(s, r); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    for (const std::string& row : rows) {
        const std::vector<TRun>& of = byRow[row];
        const TRun w = Worst(of);
        benchmark::RegisterBenchmark((row + ": worst of " + std::to_string(of.size()) + " runs").c_str(),
                                     [w](benchmark::State& s) { Report(s, w); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();

    // the headline: what the user sees (the gaps) beside the GUI thread's work
    std::printf("\n");
    Headline(runs, "longest gap of the event loop on the clock", &TRun::GapMs);
    Headline(runs, "longest freeze (a gap less the GUI thread's wait for a processor)", &TRun::FreezeMs);
    Headline(runs, "GUI thread's work between two turns of the event loop", &TRun::GuiWorkMs);
    benchmark::Shutdown();
    return 0;
}
