// Shared pieces of the benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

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

}  // namespace benchutil
