#pragma once
// The figures of each run of a long operation, for the benchmark that
// measures them against the 100 ms goal (bench/bench_long_operations.cpp).
// When LONG_OPERATIONS_REPORT names a file, every run appends one line to
// it, its fields separated by tabs:
//   row, run, the longest gap of the event loop on the clock (ms), the
//   longest freeze (a gap less the GUI thread's wait for a processor in it,
//   ms), the GUI thread's longest work between two turns (ms), each with
//   one decimal, the cancel's time (ms, -1 when none), the machine's
//   1-minute load (-1 when unknown), the number of processors.
// The file is opened in append mode and each line is one write, so several
// test processes can append to one file. Without the variable nothing
// happens.
#include <QThread>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace long_operations_report {

// The text of a field: no tab or line break of its own.
inline std::string Field(std::string Text)
{
    for (char& c : Text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return Text;
}

// The 1-minute load of the machine, -1 when it cannot be read.
inline double Load1()
{
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

}  // namespace long_operations_report

inline void AppendLongOperationReport(const std::string& Row, const std::string& Run, double GapMs, double FreezeMs,
                                      double GuiWorkMs, qint64 CancelMs)
{
    const char* path = std::getenv("LONG_OPERATIONS_REPORT");
    if (!path || !*path)
        return;
    using namespace long_operations_report;
    char figures[200];
    std::snprintf(figures, sizeof figures, "\t%.1f\t%.1f\t%.1f\t%lld\t%.2f\t%d\n", GapMs, FreezeMs, GuiWorkMs,
                  (long long)CancelMs, Load1(), QThread::idealThreadCount());
    const std::string line = Field(Row) + "\t" + Field(Run) + figures;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "long operations report: cannot open %s\n", path);
        return;
    }
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        std::fprintf(stderr, "long operations report: cannot write to %s\n", path);
    ::close(fd);
}
