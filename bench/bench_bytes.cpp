// Byte helpers: CRC-32 against the plain table loop of its definition,
// inflating a sample-like blob through DecompressStream against one call of
// zlib's uncompress into a ready buffer, and CopyStreamData between memory
// streams against memcpy. Compare each pair as a ratio.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/crc32.h"
#include "base/vstreams.h"
#include "base/zlibex.h"

namespace {

// Three pairs of benchmarks, each a plain reference followed by the program's own routine, work on
// one shared 4 MiB buffer (4 << 20 = 4194304 bytes). The buffer and its compressed form are
// function-local statics, built on first use and then only read, so both sides of a pair get
// identical input. Each case reports throughput over the same uncompressed byte count, which makes
// the rates within a pair directly comparable.
constexpr size_t kBytes = 4 << 20;

std::vector<uint8_t> SampleBytes()
{
    // 16-bit samples of a decaying noisy burst, as transient records hold them.
    std::mt19937 rng(3);
    // The fixed seed above makes the sequence, and so the input, repeat from run to run.
    std::normal_distribution<double> noise(0, 40);
    std::vector<uint8_t> d(kBytes);
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
        // The index counts bytes, so the burst decays over 200000 bytes, or 100000 samples. The
        // noise is scaled by 31 at the start (deviation 40 * 31 = 1240) and by almost 1 at the
        // end.
        const int16_t s = int16_t(noise(rng) * (1.0 + 30.0 * std::exp(-double(i) / 200000.0)));
        // Low byte first: a sample of -2 is stored as FE FF.
        d[i] = uint8_t(s & 0xFF);
        d[i + 1] = uint8_t((s >> 8) & 0xFF);
    }
    return d;
}

const std::vector<uint8_t>& Data()
{
    static const std::vector<uint8_t> d = SampleBytes();
    return d;
}

const std::vector<uint8_t>& Packed()
{
    static const std::vector<uint8_t> p = [] {
        TMemoryStream out;
        {
            // The inner block ends the compressor's life before the bytes of its output stream are
            // copied.
            TZCompressionStreamEx z(out, TZCompressionLevel::zcFastest, zsHuffman);
            z.WriteBuffer(Data().data(), int64_t(Data().size()));
            z.Finish();
        }
        return std::vector<uint8_t>(out.Memory(), out.Memory() + out.GetSize());
    }();
    return p;
}

void BM_Crc32_ReferenceByteLoop(benchmark::State& state)
{
    const uint32_t* t = Crc32Table();
    for (auto _ : state) {
        // Same start value as the library case, and neither applies a final inversion.
        uint32_t crc = 0xFFFFFFFFu;
        for (uint8_t b : Data())
            crc = (crc >> 8) ^ t[(crc ^ b) & 0xFF];
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Crc32_ReferenceByteLoop);

void BM_Crc32Update(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Update(0xFFFFFFFFu, Data().data(), Data().size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Crc32Update);

void BM_Inflate_ReferenceUncompress(benchmark::State& state)
{
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        // uncompress overwrites the length with the size it produced, so the full capacity is set
        // again before each call.
        uLongf len = uLongf(out.size());
        uncompress(out.data(), &len, Packed().data(), uLong(Packed().size()));
        benchmark::DoNotOptimize(out.data());
    }
    // Counts inflated bytes, not packed ones.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Inflate_ReferenceUncompress);

void BM_Inflate_DecompressStream(benchmark::State& state)
{
    for (auto _ : state) {
        TMemoryReadStream src(static_cast<const void*>(Packed().data()), int64_t(Packed().size()));
        TMemoryStream dest;
        DecompressStream(src, dest, {}, int64_t(kBytes));
        benchmark::DoNotOptimize(dest.Memory());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Inflate_DecompressStream);

void BM_Copy_ReferenceMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), Data().data(), kBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Copy_ReferenceMemcpy);

void BM_Copy_CopyStreamData(benchmark::State& state)
{
    TMemoryStream dest;
    for (auto _ : state) {
        TMemoryReadStream src(static_cast<const void*>(Data().data()), int64_t(kBytes));
        // Rewinding makes each pass overwrite the same range instead of appending another 4 MiB.
        dest.SetPosition(0);
        benchmark::DoNotOptimize(CopyStreamData(src, dest, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Copy_CopyStreamData);

} // namespace

BENCHMARK_MAIN();
