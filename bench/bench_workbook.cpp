// The worksheet export of a coefficient table, in one run:
//   - BM_Export/<rows>: a table of <rows> x 100 numbers (times, frequencies
//     and magnitudes as the wavelet export writes them) written as a new
//     workbook in constant memory and copied into the export folder: the
//     reference;
//   - BM_Numbers/<rows>: the rewrite of that workbook's number cells in
//     their shortest decimal, which the export includes, alone.
//   - BM_FormattedExport/<rows>: the wavelet program's worksheet export of
//     a table of <rows> x 100 cells (eight decimals in 8-point Arial, thin
//     lines inside, a medium outline, the header row and time column bold
//     on grey), the number rewrite and the copy into the export folder
//     included; it runs off the GUI thread, so its CPU column is what the
//     GUI thread spent meanwhile (serving its event loop);
//   - BM_Library/<rows>: the same numbers and formats written with the
//     library directly (each format made once, no rewrite, no copy): the
//     reference of the export.
// The program prints what the rewrite takes as a fraction of the export
// and the formatted export as a multiple of the library alone. Every case
// runs once untimed before its timed loop.
#include <benchmark/benchmark.h>

#include <QDir>
#include <cmath>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "base/ui/helpintf.h"
#include "benchapp.h"
#include "benchutil.h"
#include "diagram/msexcel.h"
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

// The wavelet program's worksheet export of a table of Rows times and 99
// frequencies (the time column makes 100), as the user starts it.
void BM_FormattedExport(benchmark::State& state)
{
    benchutil::App();
    Dir();
    const int rows = int(state.range(0));
    TWaveletHandler handler;
    TWTDoubleArr2D table(size_t(rows), 99);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 99; ++c)
            table[size_t(r)][size_t(c)] = std::fabs(Cell(r + 4, c + 2));
    TWaveletHandlerTestAccess::SetTable(handler, table, 10000000, 10000);
    benchutil::RunWarm(state, [&] {
        if (!handler.ExportExcel(0, QStringLiteral("table")))
            state.SkipWithError("export failed");
        QDir(Dir().filePath(QStringLiteral("exports"))).removeRecursively();
    });
}

void BM_Library(benchmark::State& state)
{
    Dir();
    const int rows = int(state.range(0)), lastRow = rows + 3, lastCol = 100;
    const QByteArray name = Dir().filePath(QStringLiteral("library.xlsx")).toUtf8();
    benchutil::RunWarm(state, [&] {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(name.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        // the formats, each made once: (header row or time column) x the
        // four edges of the outline
        lxw_format* formats[2][2][2][2][2];
        for (int head = 0; head < 2; ++head)
            for (int l = 0; l < 2; ++l)
                for (int t = 0; t < 2; ++t)
                    for (int rt = 0; rt < 2; ++rt)
                        for (int b = 0; b < 2; ++b) {
                            lxw_format* f = workbook_add_format(book);
                            format_set_font_name(f, "Arial");
                            format_set_font_size(f, 8);
                            format_set_num_format(f, "0.00000000");
                            format_set_left(f, l ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN);
                            format_set_top(f, t ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN);
                            format_set_right(f, rt ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN);
                            format_set_bottom(f, b ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN);
                            if (head) {
                                format_set_bold(f);
                                format_set_pattern(f, LXW_PATTERN_SOLID);
                                format_set_bg_color(f, 0xC0C0C0);
                            }
                            formats[head][l][t][rt][b] = f;
                        }
        auto fmt = [&](int r, int c) {
            return formats[r == 3 || c == 1][c == 1][r == 3][c == lastCol][r == lastRow];
        };
        for (int c = 2; c <= lastCol; ++c)
            worksheet_write_number(sheet, 2, lxw_col_t(c - 1), (c - 1) * 10000 / 1000.0, fmt(3, c));
        for (int r = 4; r <= lastRow; ++r)
            for (int c = 1; c <= lastCol; ++c)
                worksheet_write_number(sheet, lxw_row_t(r - 1), lxw_col_t(c - 1), Cell(r, c), fmt(r, c));
        if (workbook_close(book) != LXW_NO_ERROR)
            state.SkipWithError("library write failed");
    });
    QFile::remove(QString::fromUtf8(name));
}

}  // namespace

BENCHMARK(BM_FormattedExport)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numbers)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : {"2000", "20000"}) {
        const double t = reporter.Sec(std::string("BM_Export/") + arg), m = reporter.Sec(std::string("BM_Numbers/") + arg);
        if (t > 0 && m > 0)
            std::printf("The rewrite of the number cells as a fraction of the whole export, %s rows: %.3f\n", arg, m / t);
    }
    const double lib = reporter.Sec("BM_Library/20000"), fmt = reporter.Sec("BM_FormattedExport/20000");
    if (lib > 0 && fmt > 0)
        std::printf("20000 x 100 formatted cells through the workbook as a multiple of the library alone: %.2f x "
                    "(load %.1f)\n",
                    fmt / lib, benchutil::LoadAverage());
    benchmark::Shutdown();
    return 0;
}
