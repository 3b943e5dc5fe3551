/*
 * Builds byte images of transient-record files, parses hex fixtures and generates waveforms for
 * the storage tests. MakeQob3 and MakeZelk4 size a ByteBuf from the spec, lay down filler, then
 * write the header and set fields through the put_ calls, which split each value into
 * little-endian bytes. Header fields are copied from the spec unchecked, while the distance
 * between sets uses a fixed set-header length, so a spec can describe a header that disagrees with
 * the contents. Rng carries its state from call to call, so the order of draws decides the samples
 * of a burst.
 */
#include "trfixtures.h"

#include <algorithm>

#include <QFile>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace trfix {

void ByteBuf::put_u8(size_t off, uint8_t v)
{
    // at() throws std::out_of_range past the end, so a wrong offset stops the test instead of
    // growing the buffer.
    Bytes.at(off) = v;
}

void ByteBuf::put_u16(size_t off, uint16_t v)
{
    put_u8(off, uint8_t(v & 0xFF));
    put_u8(off + 1, uint8_t(v >> 8));
}

void ByteBuf::put_u32(size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        put_u8(off + i, uint8_t((v >> (8 * i)) & 0xFF));
}

void ByteBuf::put_i64(size_t off, int64_t v)
{
    // Shifting an unsigned copy keeps negative values in two's complement: -1 becomes eight 0xFF
    // bytes.
    const uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        put_u8(off + i, uint8_t((u >> (8 * i)) & 0xFF));
}

void ByteBuf::put_f32(size_t off, float v)
{
    uint32_t u;
    // Copies the bit pattern instead of converting the value: 1.5f is 0x3FC00000 and is stored as
    // 00 00 C0 3F.
    std::memcpy(&u, &v, 4);
    put_u32(off, u);
}

void ByteBuf::put_text(size_t off, const std::string& s)
{
    // No terminator is written; a shorter text ends at the zeros the buffer was created with.
    for (size_t i = 0; i < s.size(); ++i)
        put_u8(off + i, static_cast<uint8_t>(s[i]));
}

void ByteBuf::fill_ni(size_t off, size_t len, uint8_t seed)
{
    // The low bit is set after the sum wraps to a byte, so no filler byte is zero: seed 0x11 gives
    // 0x11, then 0x36 | 1 = 0x37.
    for (size_t i = 0; i < len; ++i)
        put_u8(off + i, uint8_t(seed + 37 * i) | 1);
}

bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure too.
    return f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

std::vector<uint8_t> ParseHexFixture(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot open fixture " + path.toStdString());
    std::vector<uint8_t> out;
    while (!f.atEnd()) {
        QString line = QString::fromUtf8(f.readLine());
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        // Only spaces separate words, so the line break stays on the last one; hence the trimmed()
        // calls below.
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words[0].trimmed().isEmpty())
            continue;
        if (words[0] == QLatin1String("size")) {
            // Replaces the whole buffer with zeros, so the size line must precede the byte lines:
            // without it the first byte fails the bounds check below.
            out.assign(words.at(1).trimmed().toULongLong(), 0);
            continue;
        }
        if (!words[0].startsWith(QLatin1Char('@')))
            throw std::runtime_error("bad fixture line: " + line.toStdString());
        bool ok = false;
        size_t off = words[0].mid(1).toULongLong(&ok, 16);
        if (!ok)
            throw std::runtime_error("bad offset: " + line.toStdString());
        // Bytes go to consecutive offsets: "@10 ff 01" puts 0xFF at 16 and 0x01 at 17.
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QString w = words[i].trimmed();
            if (w.isEmpty())
                continue;
            const uint v = w.toUInt(&ok, 16);
            if (!ok || v > 0xFF || off >= out.size())
                throw std::runtime_error("bad byte: " + line.toStdString());
            out[off++] = uint8_t(v);
        }
    }
    return out;
}

ByteBuf MakeQob3(const Qob3Spec& s)
{
    // A negative SetSize counts as zero for the layout, but the header still receives the raw
    // value.
    const size_t setSize = static_cast<size_t>(std::max(s.SetSize, 0));
    const size_t slot = 32 + setSize;
    ByteBuf b(256 + s.Sets.size() * slot);
    if (s.FillNotInterpreted) {
        b.put_u16(4, 0x0102);        // Formt
        b.put_i32(10, 0x01020304);   // LastByte
        b.put_u16(18, 0x0605);       // PreTrigger of the header
        b.put_u8(21, 3);             // PageLengthCode
        b.fill_ni(22, 32, 0x11);     // KanTrig
        b.fill_ni(54, 32, 0x22);     // KanGainCode
        b.fill_ni(86, 42, 0x33);     // AEFile
        b.fill_ni(128, 42, 0x44);    // Comment
        b.fill_ni(170, 32, 0x55);    // AEFilt
        b.put_f32(202, 1.25f);       // FHCDT1
        b.put_f32(206, -2.5f);       // FHCDT2
        b.fill_ni(210, 46, 0x66);    // sp1
    }
    // An explicit LastSet lets the header claim more or fewer sets than are written.
    b.put_i32(0, s.LastSet.value_or(int32_t(s.Sets.size())));
    b.put_u16(6, s.FHSize);
    b.put_u16(8, s.SetHSize);
    b.put_i32(14, s.SetSize);
    b.put_u8(20, s.SampleRateCode);
    for (size_t n = 0; n < s.Sets.size(); ++n) {
        const Qob3Set& set = s.Sets[n];
        const size_t base = 256 + n * slot;
        if (s.FillNotInterpreted) {
            b.put_u8(base + 1, 0x77);      // SRate
            b.put_u16(base + 16, 0x0809);  // HWPage
            b.put_u16(base + 18, 0x0a0b);  // Status
            b.put_u8(base + 21, 0x0c);     // Amp
            b.put_u16(base + 22, 0x0d0e);  // Rise
            b.put_u16(base + 24, 0x0f10);  // Dur
            b.put_u16(base + 26, 0x1112);  // Cts
            b.put_u16(base + 28, 0x1314);  // Eny
            b.put_u8(base + 30, 0x15);     // PoolChs
        }
        b.put_u8(base + 0, set.Chan);
        b.put_u16(base + 2, set.PreTrig);
        b.put_i64(base + 4, set.AbsTime);
        b.put_i32(base + 12, set.PriIndex);
        b.put_u8(base + 20, set.Thr);
        b.put_u8(base + 31, set.GainTrig);
        // Clipping keeps samples out of the next set's header; with an odd SetSize of 5, two
        // samples fit.
        const size_t count = std::min(set.Samples.size(), setSize / 2);
        for (size_t k = 0; k < count; ++k)
            b.put_i16(base + 32 + 2 * k, set.Samples[k]);
    }
    return b;
}

ByteBuf MakeZelk4(const Zelk4Spec& s)
{
    const size_t first = size_t(s.HeaderSize) + s.ParameterSize;
    const size_t bytesPerSet = static_cast<size_t>(std::max(s.BytesPerSet, 0));
    const size_t slot = 128 + bytesPerSet;
    // Samples actually stored per set: never more than the slot holds.
    const size_t stored = std::min<size_t>(s.SamplesPerSet, bytesPerSet / 2);
    // The last set may stop after its samples. With the default sizes and two sets: 37888 + 4224 +
    // 128 + 2 * 2044 = 46328 bytes. The empty case is kept apart because size() - 1 would wrap.
    size_t size = first;
    if (!s.Sets.empty())
        size = first + (s.Sets.size() - 1) * slot + 128 + (s.PadLastSlot ? bytesPerSet : 2 * stored);
    // The header fields and filler sit at fixed offsets up to 1023, so the buffer needs 1024 bytes
    // even if HeaderSize is smaller.
    ByteBuf b(std::max<size_t>(size, 1024));
    if (s.FillNotInterpreted) {
        b.fill_ni(376, 648, 0x21);  // Dummy
        b.fill_ni(342, 14, 0x31);   // TimeOfStart
        b.put_u32(372, 0xCAFEF00D);  // FileTag
        // The length is unsigned, so the test for first > 1024 prevents a wrap to a huge count.
        b.fill_ni(1024, first > 1024 ? first - 1024 : 0, 0x41);  // parameter area
    }
    b.put_text(0, s.Tag);
    b.put_text(64, "fixture");
    b.put_u16(320, s.Version);
    b.put_u16(322, s.HeaderSize);
    b.put_u16(324, s.ParameterSize);
    b.put_u16(330, s.SetHeaderSize);
    b.put_i32(332, s.SetsOnFile.value_or(int32_t(s.Sets.size())));
    b.put_u32(336, s.SamplesPerSet);
    b.put_u8(340, s.BytesPerSample);
    b.put_u8(341, 16);
    b.put_i32(356, s.SampleRate);
    b.put_i32(360, s.TimeBase);
    b.put_i32(364, s.BytesPerSet);
    b.put_i32(368, s.MaxSetsOnFile);
    for (size_t n = 0; n < s.Sets.size(); ++n) {
        const Zelk4Set& set = s.Sets[n];
        // The stride uses 128 whatever SetHeaderSize says, so a false header value does not move
        // the sets.
        const size_t base = first + n * slot;
        if (s.FillNotInterpreted) {
            b.put_u16(base + 0, 0x0201);  // SetType
            b.put_u16(base + 4, 0x0403);  // Status
            b.put_u8(base + 6, 1);        // DummyB
            b.put_u8(base + 7, 2);        // TriggerMode
            b.put_u16(base + 24, 0x0605); // Amplitude
            b.put_u16(base + 30, 0x0807); // DummyW
            b.put_f32(base + 36, 1.5f);   // RiseTimex
            b.put_f32(base + 40, 2.5f);   // Durationx
            b.put_f32(base + 44, 3.5f);   // Countsx
            b.put_f32(base + 48, 4.5f);   // Energyx
            b.fill_ni(base + 52, 32, 0x51);  // PaxChannelsx
            b.put_i32(base + 84, -7);     // PCTDx
            b.put_i32(base + 88, -8);     // PCTAx
            b.fill_ni(base + 92, 16, 0x61);  // Maintenance
            b.fill_ni(base + 108, 20, 0x71); // Dummy
        }
        b.put_u16(base + 2, set.Channel);
        b.put_i64(base + 8, set.AbsTime);
        b.put_i32(base + 16, set.TRIndex);
        b.put_i32(base + 20, set.PreTriggerSamples);
        b.put_u16(base + 26, set.Threshold);
        b.put_u16(base + 28, set.Threshold17);
        b.put_f32(base + 32, set.Gain);
        // Samples missing from a short vector stay zero.
        const size_t count = std::min<size_t>(set.Samples.size(), stored);
        for (size_t k = 0; k < count; ++k)
            b.put_i16(base + 128 + 2 * k, set.Samples[k]);
    }
    return b;
}

uint64_t Rng::Next()
{
    // A zero state would stay zero forever, which is why the constructor replaces a zero seed.
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return FState;
}

double Rng::Uniform()
{
    // Keeps the top 53 bits, as many as a double holds, and divides by 2^53. The added half keeps
    // the result above zero, so the logarithm in Gauss stays finite.
    return (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0;
}

double Rng::Gauss()
{
    // Separate statements fix the order of the two draws, which keeps the sequence repeatable.
    const double u1 = Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

std::vector<int16_t> MakeBurst(Rng& rng, int samples, int pretrigger, double sampleRate, double amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(samples));
    const double tauR = 5e-6, tauD = 80e-6;
    for (int i = 0; i < samples; ++i) {
        // Noise is drawn for every sample, so moving the pretrigger does not shift the random
        // sequence.
        double v = 3.0 * rng.Gauss();
        if (i >= pretrigger) {
            // Time counts from the trigger, where the rise factor is 0, so the burst starts
            // without a jump. At 10 MHz the 5 µs rise constant spans 50 samples.
            const double t = (i - pretrigger) / sampleRate;
            v += amplitude * (1.0 - std::exp(-t / tauR)) * std::exp(-t / tauD) *
                 (std::sin(2 * M_PI * 150e3 * t) + 0.5 * std::sin(2 * M_PI * 310e3 * t));
        }
        v = std::nearbyint(v);
        // The clamp must come before the cast, since converting an out-of-range double to int16_t
        // is undefined.
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

}  // namespace trfix
