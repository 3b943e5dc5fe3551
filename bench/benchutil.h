// Shared pieces of the benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchutil {

// Prints the usual console table and keeps, for each run that completed,
// its real time per iteration in seconds. The key is the function name,
// followed by "/" and the arguments when there are any ("BM_Read/1"), so
// that a program can print ratios between its runs after they finish.
class TSecondsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
                std::string key = r.run_name.function_name;
                if (!r.run_name.args.empty())
                    key += "/" + r.run_name.args;
                Seconds[key] = r.real_accumulated_time / double(r.iterations);
            }
    }

    // Seconds per iteration of the named run, 0 when it did not complete.
    double Sec(const std::string& key) const
    {
        const auto it = Seconds.find(key);
        return it == Seconds.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> Seconds;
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
        for (const auto& [name, s] : reporter.Seconds)
            std::printf("%-26s %8.2f ms  %6.2f x\n", name.c_str(), s * 1e3, s / ref);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchutil
