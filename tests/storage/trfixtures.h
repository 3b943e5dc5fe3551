#pragma once
// Test-only byte writer for transient-record files. It puts every field at
// the literal offset of the layout and shares nothing with the production
// readers and writers, so a wrong offset cannot be written and read back
// the same way.
#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace trfix {

class ByteBuf {
public:
    explicit ByteBuf(size_t size = 0) : Bytes(size, 0) {}
    void put_u8(size_t off, uint8_t v);
    void put_u16(size_t off, uint16_t v);
    void put_i16(size_t off, int16_t v) { put_u16(off, static_cast<uint16_t>(v)); }
    void put_u32(size_t off, uint32_t v);
    void put_i32(size_t off, int32_t v) { put_u32(off, static_cast<uint32_t>(v)); }
    void put_i64(size_t off, int64_t v);
    void put_f32(size_t off, float v);
    void put_text(size_t off, const std::string& s);
    // Non-zero pattern bytes for fields the reader must not interpret.
    void fill_ni(size_t off, size_t len, uint8_t seed);
    size_t size() const { return Bytes.size(); }

    std::vector<uint8_t> Bytes;
};

bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes);

// A private temporary folder for the files of one test.
class TempFiles {
public:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // Writes the bytes under the name and returns the path.
    QString Write(const QString& name, const std::vector<uint8_t>& bytes) const
    {
        const QString p = Path(name);
        WriteBytes(p, bytes);
        return p;
    }

private:
    QTemporaryDir FDir;
};

// Number texts in a chosen locale for the life of the object.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

// The path of a file of tests/data.
inline QString TestData(const QString& name)
{
    return QStringLiteral(TORVIK_TEST_DATA "/") + name;
}

// Parses the annotated hex format of tests/data/*.hex: "size N" and
// "@OFF b b ..." lines; '#' starts a comment.
std::vector<uint8_t> ParseHexFixture(const QString& path);

// ---- older layout
struct Qob3Set {
    uint8_t Chan = 1;
    uint16_t PreTrig = 0;
    int64_t AbsTime = 0;
    int32_t PriIndex = 1;
    uint8_t Thr = 0;
    uint8_t GainTrig = 0;
    std::vector<int16_t> Samples;  // at most SetSize / 2 are written
};

struct Qob3Spec {
    std::optional<int32_t> LastSet;  // default: the number of sets
    uint16_t FHSize = 256;
    uint16_t SetHSize = 32;
    int32_t SetSize = 2048;
    uint8_t SampleRateCode = 5;
    bool FillNotInterpreted = true;
    std::vector<Qob3Set> Sets;
};

ByteBuf MakeQob3(const Qob3Spec& spec);

// ---- newer layout
struct Zelk4Set {
    uint16_t Channel = 1;
    int64_t AbsTime = 0;
    int32_t TRIndex = 1;
    int32_t PreTriggerSamples = 0;
    uint16_t Threshold = 0;
    uint16_t Threshold17 = 0;
    float Gain = 0.0f;
    std::vector<int16_t> Samples;
};

struct Zelk4Spec {
    std::string Tag = std::string("Torvik Transient Recorder File\r\n\x1a");
    uint16_t Version = 256;
    uint16_t HeaderSize = 1024;
    uint16_t ParameterSize = 36864;
    uint16_t SetHeaderSize = 128;
    std::optional<int32_t> SetsOnFile;  // default: the number of sets
    uint32_t SamplesPerSet = 2044;
    uint8_t BytesPerSample = 2;
    int32_t SampleRate = 10000000;
    int32_t TimeBase = 10000000;
    int32_t BytesPerSet = 4096;
    int32_t MaxSetsOnFile = 0;
    bool FillNotInterpreted = true;
    // Write the whole slot of the last set (true) or only its samples.
    bool PadLastSlot = false;
    std::vector<Zelk4Set> Sets;
};

ByteBuf MakeZelk4(const Zelk4Spec& spec);

// ---- waveforms
// Deterministic xorshift64 with a Box-Muller step.
class Rng {
public:
    explicit Rng(uint64_t seed) : FState(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t Next();
    double Uniform();  // (0, 1)
    double Gauss();    // mean 0, sigma 1

private:
    uint64_t FState;
};

// A synthetic AE hit: Gaussian noise (sigma 3 steps) before the trigger,
// then a rising and decaying burst of 150 kHz and 310 kHz, clipped to int16.
std::vector<int16_t> MakeBurst(Rng& rng, int samples, int pretrigger, double sampleRate, double amplitude = 12000.0);

// A hit of n samples at 10 MHz, a quarter of them before the trigger, drawn
// from its own seed.
inline std::vector<int16_t> Burst(int n, uint64_t seed)
{
    Rng rng(seed);
    return MakeBurst(rng, n, n / 4, 10e6);
}

}  // namespace trfix
