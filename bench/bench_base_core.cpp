// Base core: the cost of back-patched block headers against plain writes of
// the same bytes, of the keyed list sorted on demand against std::map, and
// of the saturating rounding to integers against a plain cast of the
// rounded value.
// Compare each pair of figures as a ratio; absolute times depend on the
// machine and its disk.
#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <cmath>
#include <map>
#include <vector>

#include "base/fileclas.h"
#include "base/genutils.h"
#include "base/mathutil.h"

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

namespace {

// A million values in range, as drawing and the transforms convert them.
const std::vector<double>& RoundValues()
{
    static const std::vector<double> v = [] {
        std::vector<double> r(1 << 20);
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = (double(i) - double(r.size() / 2)) * 0.37;
        return r;
    }();
    return v;
}

template <class F>
void RunRounding(benchmark::State& state, F round)
{
    const std::vector<double>& v = RoundValues();
    for (auto _ : state) {
        int64_t sum = 0;
        for (double x : v)
            sum += round(x);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_RoundPlainCast(benchmark::State& state)
{
    RunRounding(state, [](double x) { return static_cast<int64_t>(std::nearbyint(x)); });
}

void BM_RoundEvenSaturating(benchmark::State& state)
{
    RunRounding(state, [](double x) { return RoundEven(x); });
}

}  // namespace

BENCHMARK(BM_RoundPlainCast);
BENCHMARK(BM_RoundEvenSaturating);

BENCHMARK_MAIN();
