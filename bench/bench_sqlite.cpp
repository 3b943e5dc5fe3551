// Bulk insert of small records: the virtual-table transfer (one statement
// per batch) against a plain prepared INSERT stepped once per record, both
// inside one transaction on a file database with the standard settings.
// The rows per second of both and their ratio (the prepared INSERT is the
// reference) are printed at the end.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"
#include "storage/sqlite3db.h"
#include "storage/sqlite3vtab.h"

namespace {

// Both benchmarks feed the same batch of these records into a table "data" in a new database for
// each pass, and both take the columns from DescribeType, so the row content is equal. Set-up, row
// count and closing lie outside the clock; transaction, inserts and commit lie inside. main then
// sets the collected times against the prepared INSERT.
struct TBenchRec {
    int32_t SetType = 2;
    int64_t Time = 0;
    uint16_t Chan = 0;
    int32_t Amp = 0;
    double Energy = 0;
    static void DescribeType(TTypeBuilder<TBenchRec>& b)
    {
        b.Name("TBenchRec");
        b.Field<&TBenchRec::SetType>("SetType", StorageAttribute("SetType"));
        b.Field<&TBenchRec::Time>("Time", StorageAttribute("Time"));
        b.Field<&TBenchRec::Chan>("Chan", StorageAttribute("Chan"));
        b.Field<&TBenchRec::Amp>("Amp", StorageAttribute("Amp"));
        // The column is named "Eny", unlike the field; the other four columns carry their field's
        // name.
        b.Field<&TBenchRec::Energy>("Energy", StorageAttribute("Eny"));
    }
};

constexpr int64_t kRecords = 1000000;
// Must divide kRecords: the loops write whole batches, so 3000 would give 334 batches, 1,002,000
// rows, and the row count check would fail.
constexpr int kBatch = 1000;

// Row 999, the last, gets Time 999000, Chan 8 (999 % 16 + 1), Amp 6993 and Energy 499.5; SetType
// keeps its default 2.
std::vector<TBenchRec> MakeBatch()
{
    std::vector<TBenchRec> v(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        v[i].Time = i * 1000;
        v[i].Chan = static_cast<uint16_t>(i % 16 + 1);
        v[i].Amp = i * 7;
        v[i].Energy = i * 0.5;
    }
    return v;
}

void BM_PreparedInsert(benchmark::State& state)
{
    std::vector<TBenchRec> batch = MakeBatch();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        TSQLiteDatabase db;
        db.OpenWrite(dir.filePath("b.db"), true);
        TSQLiteRecordInfo info;
        TRecordStorageInfo<TBenchRec>::InitRecordInfo(info);
        db.ExecSQL(info.SQLCreateTable("data"));
        state.ResumeTiming();
        db.DB()->BeginTransaction();
        TSQLiteQuery ins = db.DB()->PrepareSQL(info.SQLInsert("data"));
        // The one batch is written 1000 times over, so rows repeat and the table has to accept
        // duplicates.
        for (int64_t n = 0; n < kRecords; n += kBatch)
            for (const TBenchRec& r : batch) {
                info.BindRecord(ins, &r);
                ins.ExecAndReset();
            }
        ins.Finalize();
        db.DB()->Commit();
        state.PauseTiming();
        // Counted with the clock stopped, so that a pass which lost rows is reported as an error
        // and not as a fast one.
        if (db.DB()->GetTableValue("select count(*) from data", 0) != kRecords)
            state.SkipWithError("row count");
        db.CloseDB();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_VirtualTableBulk(benchmark::State& state)
{
    std::vector<TBenchRec> batch = MakeBatch();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        TSQLiteDatabase db;
        db.OpenWrite(dir.filePath("b.db"), true);
        // Setup needs the open connection, and the table has to exist and be initialised before
        // the first WriteExternalData.
        TVirtualTableArray vt;
        TRecordStorageInfo<TBenchRec>::InitVirtualTable(vt);
        vt.Setup(db.DB()->DB(), "data");
        vt.CreateTable();
        vt.VTInit();
        state.ResumeTiming();
        db.DB()->BeginTransaction();
        // Each call hands over a pointer to 1000 adjacent records, so a pass makes 1000 calls
        // where the prepared INSERT is stepped a million times.
        for (int64_t n = 0; n < kRecords; n += kBatch)
            vt.WriteExternalData(batch.data(), kBatch, false);
        db.DB()->Commit();
        state.PauseTiming();
        if (db.DB()->GetTableValue("select count(*) from data", 0) != kRecords)
            state.SkipWithError("row count");
        // Comes after the count, which reads "data", and before CloseDB, while the connection is
        // still there.
        vt.DropAndUnregister();
        db.CloseDB();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

// The fixed count keeps the library from choosing its own number of million-row passes.
BENCHMARK(BM_PreparedInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VirtualTableBulk)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TSecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ref = reporter.Seconds.find("BM_PreparedInsert");
    if (ref != reporter.Seconds.end() && ref->second > 0) {
        std::printf("\n%lld records in batches of %d, one transaction\n", static_cast<long long>(kRecords), kBatch);
        // Time is turned into speed, so above 1 is faster: 0.5 s against a reference of 1 s gives
        // 2,000,000 rows/s and 2.00 x. The reference's own line shows 1.00.
        for (const auto& [name, s] : reporter.Seconds)
            std::printf("%-22s %10.0f rows/s  %6.2f x prepared INSERT\n", name.c_str(), kRecords / s,
                        ref->second / s);
    }
    benchmark::Shutdown();
    return 0;
}
