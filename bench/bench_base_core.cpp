// Base core: the cost of back-patched block headers against plain writes of
// the same bytes, and of the keyed list sorted on demand against std::map.
// Compare each pair of figures as a ratio; absolute times depend on the
// machine and its disk.
#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <map>
#include <vector>

#include "base/fileclas.h"
#include "base/genutils.h"

namespace {

constexpr int Blocks = 256;
constexpr int Payload = 4096;

void WriteBlocks(benchmark::State& state, bool marked)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("b.bin"));
    std::vector<uint8_t> payload(Payload, 0x5A);
    for (auto _ : state) {
        TFile f(name);
        if (!f.OpenCreate()) {
            state.SkipWithError("cannot create");
            return;
        }
        for (int b = 0; b < Blocks; ++b) {
            uint8_t header[BlockHeaderMinSize] = {'B', 'l', 'o', 'c', 'k'};
            header[BlockHeaderSizeOffset] = BlockHeaderMinSize;
            if (marked) {
                f.WriteMarkHeader(header, BlockHeaderMinSize);
                f.Write(payload.data(), Payload);
                f.UpdateHeader(header + BlockTotalSizeOffset);
            } else {
                f.Write(header, BlockHeaderMinSize);
                f.Write(payload.data(), Payload);
            }
        }
        f.Close();
    }
    state.SetBytesProcessed(state.iterations() * Blocks * (Payload + BlockHeaderMinSize));
}

void BM_BlocksPlainWrites(benchmark::State& state)
{
    WriteBlocks(state, false);
}
void BM_BlocksBackPatched(benchmark::State& state)
{
    WriteBlocks(state, true);
}
BENCHMARK(BM_BlocksPlainWrites);
BENCHMARK(BM_BlocksBackPatched);

std::vector<QString> MakeKeys(int n)
{
    std::vector<QString> keys;
    keys.reserve(size_t(n));
    uint32_t x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        keys.push_back(QStringLiteral("row%1").arg(x) + QChar(0) + QStringLiteral("col%1").arg(i % 17));
    }
    return keys;
}

// Fill, then look every key up once: the sort happens at the first lookup.
void BM_KeyedListFillLookup(benchmark::State& state)
{
    const auto keys = MakeKeys(int(state.range(0)));
    for (auto _ : state) {
        TKeyedList<QString, QVariant> l;
        l.SetSorted(true);
        for (size_t i = 0; i < keys.size(); ++i)
            l.Add(keys[i], int(i));
        int64_t sum = 0;
        for (const QString& k : keys)
            sum += l.IndexOfKey(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapFillLookup(benchmark::State& state)
{
    const auto keys = MakeKeys(int(state.range(0)));
    for (auto _ : state) {
        std::map<QString, QVariant> m;
        for (size_t i = 0; i < keys.size(); ++i)
            m.emplace(keys[i], int(i));
        int64_t sum = 0;
        for (const QString& k : keys)
            sum += m.find(k)->second.toInt();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapFillLookup)->Arg(1000)->Arg(100000);
BENCHMARK(BM_KeyedListFillLookup)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
