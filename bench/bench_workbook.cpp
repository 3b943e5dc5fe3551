// The worksheet export of a coefficient table, in one run:
//   - BM_Export/<rows>: a table of <rows> x 100 numbers (times, frequencies
//     and magnitudes as the wavelet export writes them) written as a new
//     workbook in constant memory and copied into the export folder: the
//     reference;
//   - BM_Numbers/<rows>: the rewrite of that workbook's number cells in
//     their shortest decimal, which the export includes, alone.
// The program prints what the rewrite takes as a fraction of the export.
// Every case runs once untimed before its timed loop.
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

}  // namespace

BENCHMARK(BM_Export)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numbers)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchutil::RunWithCaseRatios(argc, argv, "BM_Export", "BM_Numbers",
                                        "The rewrite of the number cells as a fraction of the whole export:",
                                        {"2000", "20000"});
}
