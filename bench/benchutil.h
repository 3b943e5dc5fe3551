// Shared pieces of the benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace benchutil {

// The 1-minute load average of the machine (-1 when it cannot be read).
inline double LoadAverage()
{
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

// A field of /proc/self/status in kB ("VmHWM": the peak resident memory,
// "VmRSS": the resident memory now), -1 when unknown.
inline long StatusKB(const char* Field)
{
    long kb = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        const std::string key = std::string(Field) + ":";
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::string(line).rfind(key, 0) == 0) {
                kb = std::strtol(line + key.size(), nullptr, 10);
                break;
            }
        std::fclose(f);
    }
    return kb;
}

// Runs Once once untimed, then once per iteration: the case starts on the
// heap and caches it leaves itself, never on what another case freed. The
// machine's load at the end is the case's "load" counter.
template <class F>
void RunWarm(benchmark::State& state, F&& Once)
{
    Once();
    for (auto _ : state)
        Once();
    state.counters["load"] = LoadAverage();
}

// Prints the usual console table and keeps, for each run that completed,
// its real time per iteration in seconds. The key is the function name,
// followed by "/" and the arguments when there are any ("BM_Read/1"), so
// that a program can print ratios between its runs after they finish. With
// repetitions the median of them is kept (also when only the aggregates
// are reported).
class TSecondsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if ((r.run_type == Run::RT_Iteration || (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")) &&
                r.iterations > 0 && !r.error_occurred) {
                std::string key = r.run_name.function_name;
                if (!r.run_name.args.empty())
                    key += "/" + r.run_name.args;
                Seconds[key] = r.real_accumulated_time / double(r.iterations);
                const auto load = r.counters.find("load");
                if (load != r.counters.end())
                    Load[key] = load->second.value;
            }
    }

    // Seconds per iteration of the named run, 0 when it did not complete.
    double Sec(const std::string& key) const
    {
        const auto it = Seconds.find(key);
        return it == Seconds.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> Seconds;
    std::map<std::string, double> Load;  // the "load" counter, where a run has one
};

// The main() of a benchmark program that compares its runs with one
// reference run: runs what the command line selects, then prints Headline
// and every run's time as a multiple of Reference (when that completed).
inline int RunWithRatios(int argc, char** argv, const std::string& Reference, const std::string& Headline)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ref = reporter.Sec(Reference);
    if (ref > 0) {
        std::printf("\n%s\n", Headline.c_str());
        for (const auto& [name, s] : reporter.Seconds) {
            std::printf("%-26s %8.2f ms  %6.2f x", name.c_str(), s * 1e3, s / ref);
            const auto load = reporter.Load.find(name);
            if (load != reporter.Load.end())
                std::printf("  load %.1f", load->second);
            std::printf("\n");
        }
    }
    benchmark::Shutdown();
    return 0;
}

// The main() of a benchmark program whose cases each have their own
// reference: after the runs, prints Headline and, for every argument of
// Args whose two runs completed, "<Measured>/<arg>" as a multiple of
// "<Reference>/<arg>" (or, with Added, what it adds as a fraction of it),
// followed by the goal of that case when one is given.
inline int RunWithCaseRatios(int argc, char** argv, const std::string& Reference, const std::string& Measured,
                             const std::string& Headline, const std::vector<std::string>& Args,
                             const std::vector<std::string>& Goals = {}, bool Added = false)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%s\n", Headline.c_str());
    for (size_t i = 0; i < Args.size(); ++i) {
        const double t = reporter.Sec(Reference + "/" + Args[i]);
        const double m = reporter.Sec(Measured + "/" + Args[i]);
        if (t <= 0 || m <= 0)
            continue;
        std::printf("case %s: %s %.2f ms, %s %.2f ms, %s %.3f", Args[i].c_str(), Reference.c_str(), t * 1e3,
                    Measured.c_str(), m * 1e3, Added ? "added" : "ratio", Added ? (m - t) / t : m / t);
        const auto load = reporter.Load.find(Measured + "/" + Args[i]);
        if (load != reporter.Load.end())
            std::printf(", load %.1f", load->second);
        if (i < Goals.size())
            std::printf(" (goal %s)", Goals[i].c_str());
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchutil
