// The worksheet export of a coefficient table, in one run:
//   - BM_Export/<rows>: a table of <rows> x 100 numbers (times, frequencies
//     and magnitudes as the wavelet export writes them) written as a new
//     workbook in constant memory and copied into the export folder: the
//     reference;
//   - BM_Numbers/<rows>: the rewrite of that workbook's number cells in
//     their shortest decimal alone (the export of a workbook kept in memory
//     includes it; a constant-memory one writes them so as its rows go out,
//     and its file is read and written again here unchanged).
//   - BM_FormattedExport/<rows>: the wavelet program's worksheet export of
//     a table of <rows> x 100 cells (eight decimals in 8-point Arial, thin
//     lines inside, a medium outline, the header row and time column bold
//     on grey), the number rewrite and the copy into the export folder
//     included; it runs off the GUI thread, so its CPU column is what the
//     GUI thread spent meanwhile (serving its event loop; BM_CostWavelet
//     gives the processor time of all threads);
//   - BM_Library/<rows>: the same numbers and formats written with the
//     library directly (each format made once, no rewrite, no copy): the
//     reference of the export.
//   - BM_Cost<Case>/<rows>/<cols>: each in a process of its own (forked
//     from this one), the processor time of all its threads (the timed
//     figure) and its peak resident memory (peak_MB, from the table built
//     on: table_MB) of the wavelet program's export of a table of
//     <rows> x <cols> numbers (Wavelet), of the dispersion program's export
//     of curves of <rows> points, two columns each (Dispersion), each with
//     its wait window, the copy into the export folder included, and of the
//     library writing the same numbers in the same formats itself, in
//     constant memory, from no table (LibraryWavelet, LibraryDispersion);
//     base_MB: what the process held when the work began (the program, its
//     window system warmed by one small export, and the table).
// The program prints what the rewrite takes as a fraction of the export,
// the formatted export as a multiple of the library alone, and each
// program's export against the library: processor time as a multiple,
// peak memory beside the library's plus the table. Every case but the
// BM_Cost ones runs once untimed before its timed loop.
#include <benchmark/benchmark.h>

#include <QDir>
#include <cmath>
#include <QFile>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <QUrl>

#include "base/ui/helpintf.h"
#include "benchapp.h"
#include "benchutil.h"
#include "diagram/msexcel.h"
#include "dispersion/core/dispdata.h"
#include "dispersion/ui/dispexport.h"
#include "handler_access.h"
#include "wavelet/wvlhndl.h"

#include <xlsxwriter.h>

namespace {

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    static const bool once = [] {
        SetExcelExportFolder(dir.filePath(QStringLiteral("exports")));
        SetDesktopOpener([](const QUrl&) { return true; });
        return true;
    }();
    (void)once;
    return dir;
}

QString Export(int Rows)
{
    TMSExcel excel;
    excel.StartExcel();
    TExcelWorkbook* book = excel.AddWorkBook(true);
    TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
    sheet->SetName(QStringLiteral("table"));
    for (int c = 2; c <= 100; ++c)
        sheet->WriteNumber(1, c, (c - 1) * 10000 / 1000.0);
    for (int r = 2; r <= Rows + 1; ++r) {
        sheet->WriteNumber(r, 1, (r - 2) * 1e6 / 1e7);
        for (int c = 2; c <= 100; ++c)
            sheet->WriteNumber(r, c, std::sin(r * 0.01 + c) * 1234.5678);
    }
    const QString file = excel.ShowWorkbook(book);
    return file;
}

void BM_Export(benchmark::State& state)
{
    benchutil::App();
    Dir();
    benchutil::RunWarm(state, [&] {
        const QString file = Export(int(state.range(0)));
        if (file.isEmpty())
            state.SkipWithError("export failed");
        QFile::remove(file);
    });
}

void BM_Numbers(benchmark::State& state)
{
    benchutil::App();
    Dir();
    const QString file = Export(int(state.range(0)));
    benchutil::RunWarm(state, [&] {
        QString error;
        if (!WriteShortestNumbers(file, error))
            state.SkipWithError("rewrite failed");
    });
    QFile::remove(file);
}

double Cell(int r, int c) { return c == 1 ? (r - 4) * 1e6 / 1e7 : std::sin(r * 0.01 + c) * 1234.5678; }

// Gives the handler a table of Rows times and Cols - 1 frequencies (the
// time column makes Cols): the magnitudes of the cells the library writes.
// The table built goes, the block the handler's copy was taken from too.
void SetMagnitudes(TWaveletHandler& Handler, int Rows, int Cols)
{
    TWTDoubleArr2D table(size_t(Rows), size_t(Cols - 1));
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cols - 1; ++c)
            table[size_t(r)][size_t(c)] = std::fabs(Cell(r + 4, c + 2));
    TWaveletHandlerTestAccess::SetTable(Handler, table, 10000000, 10000);
    table.clear();
    TWTDoubleArr2D::ReleaseKept();
}

// The wavelet program's worksheet export of a table of Rows times and 99
// frequencies (the time column makes 100), as the user starts it.
void BM_FormattedExport(benchmark::State& state)
{
    benchutil::App();
    Dir();
    TWaveletHandler handler;
    SetMagnitudes(handler, int(state.range(0)), 100);
    benchutil::RunWarm(state, [&] {
        if (!handler.ExportExcel(0, QStringLiteral("table")))
            state.SkipWithError("export failed");
        QDir(Dir().filePath(QStringLiteral("exports"))).removeRecursively();
    });
}

// A new format of the book for numbers in NumFormat, 8-point Arial, each
// edge a medium line where asked, a thin one elsewhere.
lxw_format* CellFormat(lxw_workbook* Book, const char* NumFormat, bool Left, bool Top, bool Right, bool Bottom)
{
    const auto edge = [](bool Medium) { return uint8_t(Medium ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN); };
    lxw_format* f = workbook_add_format(Book);
    format_set_font_name(f, "Arial");
    format_set_font_size(f, 8);
    format_set_num_format(f, NumFormat);
    format_set_left(f, edge(Left));
    format_set_top(f, edge(Top));
    format_set_right(f, edge(Right));
    format_set_bottom(f, edge(Bottom));
    return f;
}

// The library writing the wavelet export's cells itself into Name, in
// constant memory: the header row of LastCol - 1 frequencies and Rows rows
// of a time and LastCol - 1 values (their magnitudes with Magnitudes, as
// the export writes them), each format made once. False when the close
// fails.
bool LibraryWavelet(const QByteArray& Name, int Rows, int LastCol, bool Magnitudes)
{
    const int lastRow = Rows + 3;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(Name.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    // the formats, each made once: (header row or time column) x the
    // four edges of the outline
    lxw_format* formats[2][2][2][2][2];
    for (int head = 0; head < 2; ++head)
        for (int l = 0; l < 2; ++l)
            for (int t = 0; t < 2; ++t)
                for (int rt = 0; rt < 2; ++rt)
                    for (int b = 0; b < 2; ++b) {
                        lxw_format* f = CellFormat(book, "0.00000000", l, t, rt, b);
                        if (head) {
                            format_set_bold(f);
                            format_set_pattern(f, LXW_PATTERN_SOLID);
                            format_set_bg_color(f, 0xC0C0C0);
                        }
                        formats[head][l][t][rt][b] = f;
                    }
    auto fmt = [&](int r, int c) {
        return formats[r == 3 || c == 1][c == 1][r == 3][c == LastCol][r == lastRow];
    };
    for (int c = 2; c <= LastCol; ++c)
        worksheet_write_number(sheet, 2, lxw_col_t(c - 1), (c - 1) * 10000 / 1000.0, fmt(3, c));
    for (int r = 4; r <= lastRow; ++r)
        for (int c = 1; c <= LastCol; ++c)
            worksheet_write_number(sheet, lxw_row_t(r - 1), lxw_col_t(c - 1),
                                   Magnitudes && c != 1 ? std::fabs(Cell(r, c)) : Cell(r, c), fmt(r, c));
    return workbook_close(book) == LXW_NO_ERROR;
}

void BM_Library(benchmark::State& state)
{
    Dir();
    const int rows = int(state.range(0));
    const QByteArray name = Dir().filePath(QStringLiteral("library.xlsx")).toUtf8();
    benchutil::RunWarm(state, [&] {
        if (!LibraryWavelet(name, rows, 100, false))
            state.SkipWithError("library write failed");
    });
    QFile::remove(QString::fromUtf8(name));
}

// --- the cost of the programs' exports against the library ----------------

struct TCost {
    double CpuSeconds = -1;
    double PeakMB = -1;
    double BaseMB = -1;   // resident when the work began
};

double CpuSecondsOfProcess()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs Setup, then Work, in a child process: the processor time of Work
// (all threads) and the peak resident memory from Setup's end (the peak
// set back to what the child holds then, its table included).
TCost InChild(const std::function<void()>& Setup, const std::function<bool()>& Work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The program runs already: its window system, fonts and wait
        // window have been used once. (In the child: threads the window
        // system starts do not live on in a forked copy.)
        QFile::remove(Export(10));
        Setup();
        // what the setup freed goes back to the system: the peak is that of
        // the table and the work
        malloc_trim(0);
        TCost cost;
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        const double base = double(benchutil::StatusKB("VmRSS")) / 1024;
        const double before = CpuSecondsOfProcess();
        const bool ok = Work();
        const double cpu = CpuSecondsOfProcess() - before;
        if (ok && peakReset) {
            cost.CpuSeconds = cpu;
            cost.BaseMB = base;
            cost.PeakMB = double(benchutil::StatusKB("VmHWM")) / 1024;
        }
        const ssize_t w = ::write(fds[1], &cost, sizeof cost);
        ::_exit(w == sizeof cost ? 0 : 1);
    }
    ::close(fds[1]);
    TCost cost;
    if (pid < 0 || ::read(fds[0], &cost, sizeof cost) != sizeof cost)
        cost = {};
    ::close(fds[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return cost;
}

void RunCost(benchmark::State& state, const std::function<void()>& Setup, const std::function<bool()>& Work,
             double TableMB)
{
    double peak = 0, base = 0;
    for (auto _ : state) {
        const TCost c = InChild(Setup, Work);
        if (c.CpuSeconds < 0) {
            state.SkipWithError("the case failed");
            return;
        }
        state.SetIterationTime(c.CpuSeconds);
        peak = std::max(peak, c.PeakMB);
        base = std::max(base, c.BaseMB);
    }
    state.counters["peak_MB"] = peak;
    state.counters["base_MB"] = base;
    state.counters["table_MB"] = TableMB;
    state.counters["load"] = benchutil::LoadAverage();
}

// The wavelet export's table of Rows x (Cols - 1) magnitudes beside the
// time column.
void BM_CostWavelet(benchmark::State& state)
{
    const int rows = int(state.range(0)), cols = int(state.range(1));
    TWaveletHandler handler;
    RunCost(
        state,
        [&] { SetMagnitudes(handler, rows, cols); },
        [&] {
            const bool ok = handler.ExportExcel(0, QStringLiteral("table"));
            QDir(Dir().filePath(QStringLiteral("exports"))).removeRecursively();
            return ok;
        },
        double(rows) * (cols - 1) * sizeof(double) / 1048576);
}

void BM_CostLibraryWavelet(benchmark::State& state)
{
    const int rows = int(state.range(0)), lastCol = int(state.range(1));
    const QByteArray name = Dir().filePath(QStringLiteral("library.xlsx")).toUtf8();
    RunCost(
        state, [] {},
        [&] {
            const bool ok = LibraryWavelet(name, rows, lastCol, true);
            QFile::remove(QString::fromUtf8(name));
            return ok;
        },
        0);
}

// A point of curve k: its frequency (Hz) and velocity (m/s).
TPointXY CurvePoint(int k, int i) { return {(i + 1) * 1e4 + k * 10.0, 1000 + 200 * std::sin(i * 0.001 + k)}; }

// The dispersion export of Cols / 2 curves of Rows points.
void BM_CostDispersion(benchmark::State& state)
{
    const int rows = int(state.range(0)), curves = int(state.range(1)) / 2;
    TDispersionData data;
    RunCost(
        state,
        [&] {
            data.Setup().Name = QStringLiteral("steel");
            data.Setup().Scale = 1;
            for (int k = 0; k < curves; ++k) {
                TPointXYList* c = data.PhaseModesA().AddList();
                for (int i = 0; i < rows; ++i) {
                    const TPointXY p = CurvePoint(k, i);
                    c->AddXY(p.X, p.Y);
                }
            }
        },
        [&] {
            TMSExcel excel;
            TWorkbookFill fill;
            TExcelWorkbook* book = BuildDispersionWorkbook(excel, data, QStringLiteral("Dispersion"), &fill);
            const bool ok = book && !excel.ShowWorkbook(book, fill).isEmpty();
            QDir(Dir().filePath(QStringLiteral("exports"))).removeRecursively();
            return ok;
        },
        double(rows) * curves * sizeof(TPointXY) / 1048576);
}

void BM_CostLibraryDispersion(benchmark::State& state)
{
    const int rows = int(state.range(0)), cols = int(state.range(1)), firstRow = 10, lastRow = rows + firstRow - 1;
    const QByteArray name = Dir().filePath(QStringLiteral("library.xlsx")).toUtf8();
    RunCost(
        state, [] {},
        [&] {
            lxw_workbook_options options{};
            options.constant_memory = LXW_TRUE;
            lxw_workbook* book = workbook_new_opt(name.constData(), &options);
            lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
            // the frame: medium lines around each pair of columns and the table
            lxw_format* formats[2][2];
            for (int left = 0; left < 2; ++left)
                for (int bottom = 0; bottom < 2; ++bottom) {
                    formats[left][bottom] = CellFormat(book, "0.000", left, false, !left, bottom);
                }
            for (int r = firstRow; r <= lastRow; ++r)
                for (int c = 1; c <= cols; ++c) {
                    const TPointXY p = CurvePoint((c - 1) / 2, r - firstRow);
                    worksheet_write_number(sheet, lxw_row_t(r - 1), lxw_col_t(c - 1), c % 2 ? p.X / 1e6 : p.Y / 1000,
                                           formats[c % 2][r == lastRow]);
                }
            const bool ok = workbook_close(book) == LXW_NO_ERROR;
            QFile::remove(QString::fromUtf8(name));
            return ok;
        },
        0);
}

// Keeps the counters of the runs besides their times.
class TCostReporter : public benchutil::TSecondsReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        TSecondsReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                for (const auto& [name, counter] : r.counters)
                    Counters[r.run_name.function_name + "/" + r.run_name.args + "/" + name] = counter.value;
    }
    std::map<std::string, double> Counters;
};

}  // namespace

BENCHMARK(BM_CostLibraryWavelet)->Args({20000, 100})->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostWavelet)->Args({20000, 100})->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostLibraryDispersion)
    ->Args({20000, 100})
    ->Args({100000, 20})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostDispersion)
    ->Args({20000, 100})
    ->Args({100000, 20})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FormattedExport)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numbers)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchutil::App();
    Dir();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TCostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : {"2000", "20000"}) {
        const double t = reporter.Sec(std::string("BM_Export/") + arg), m = reporter.Sec(std::string("BM_Numbers/") + arg);
        if (t > 0 && m > 0)
            std::printf("A rewrite of the number cells as a fraction of the constant-memory export, %s rows: %.3f\n", arg, m / t);
    }
    const double lib = reporter.Sec("BM_Library/20000"), fmt = reporter.Sec("BM_FormattedExport/20000");
    if (lib > 0 && fmt > 0)
        std::printf("20000 x 100 formatted cells through the workbook as a multiple of the library alone: %.2f x "
                    "(load %.1f)\n",
                    fmt / lib, benchutil::LoadAverage());
    // each program's export and the library's, by program and table shape
    const std::pair<const char*, const char*> costCases[] = {
        {"Wavelet", "20000/100"}, {"Dispersion", "20000/100"}, {"Dispersion", "100000/20"}};
    for (const auto& [program, shape] : costCases) {
        const std::string lib = std::string("BM_CostLibrary") + program + "/" + shape,
                          own = std::string("BM_Cost") + program + "/" + shape;
        const double l = reporter.Sec(lib), o = reporter.Sec(own);
        if (l > 0 && o > 0)
            std::printf("%s export %s: processor time %.2f x the library's (goal: at most 2: %s) (load %.1f)\n",
                        program, shape, o / l, o / l <= 2 ? "met" : "MISSED", benchutil::LoadAverage());
    }
    for (const auto& [program, shape] : costCases) {
        const std::string lib = std::string("BM_CostLibrary") + program + "/" + shape,
                          own = std::string("BM_Cost") + program + "/" + shape;
        const auto counter = [&](const std::string& run, const char* name) {
            const auto& c = reporter.Counters;
            const auto it = c.find(run + "/" + name);
            return it == c.end() ? -1.0 : it->second;
        };
        const double lp = counter(lib, "peak_MB"), op = counter(own, "peak_MB"), t = counter(own, "table_MB");
        // a goal missed says so, and by how much
        if (lp > 0 && op > 0)
            std::printf("%s export %s: peak memory %.1f MB against the library's %.1f MB plus the table's %.1f MB "
                        "(goal: at most %.1f MB: %s %.1f MB) (load %.1f)\n",
                        program, shape, op, lp, t, lp + t, op <= lp + t ? "met, with a margin of" : "MISSED by",
                        std::fabs(lp + t - op), benchutil::LoadAverage());
    }
    benchmark::Shutdown();
    return 0;
}
