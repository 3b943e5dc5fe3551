/*
 * Runs a chained XOR over a buffer in place, each scrambled byte feeding the key for the next. The
 * array and copying functions end in two raw loops that share one key step. Its constants are
 * process-wide, so data must be unscrambled under the pair that scrambled it.
 */
#include "base/scramble.h"

#include <atomic>

#include "base/regedit.h"

namespace {

// Both halves share one atomic word, so a reader never gets the multiplier of one pair with the
// addend of another.
std::atomic<uint32_t> GConstants{(uint32_t(ScrambleMultiplierDefault) << 16) | ScrambleAddendDefault};

inline uint16_t Advance(uint16_t key, uint8_t scrambled, TScrambleConstants c)
{
    // The sum wraps to 16 bits first, so the product plus addend fits 32 bits. With the default
    // pair, key 0x0100 turns 0x41 into 0x40 and becomes 0x3B47.
    return uint16_t((uint32_t(uint16_t(key + scrambled)) * c.Multiplier + c.Addend) & 0xFFFFu);
}

} // namespace

TScrambleConstants ScrambleConstants()
{
    const uint32_t v = GConstants.load(std::memory_order_relaxed);
    return TScrambleConstants{uint16_t(v >> 16), uint16_t(v & 0xFFFFu)};
}

void SetScrambleConstants(TScrambleConstants c)
{
    GConstants.store((uint32_t(c.Multiplier) << 16) | c.Addend, std::memory_order_relaxed);
}

bool ApplyScrambleSettings(const TUserRegistry& reg)
{
    const TScrambleConstants old = ScrambleConstants();
    TScrambleConstants c = old;
    auto take = [&reg](const char* name, uint16_t& slot) {
        try {
            const int32_t v = reg.DefReadInteger(QString::fromLatin1(name), -1);
            if (v >= 0 && v <= 0xFFFF)
                slot = uint16_t(v);
        } catch (const ERegistryException&) {
            // a value of another type keeps the built-in one
        }
    };
    take("ScrambleMultiplier", c.Multiplier);
    take("ScrambleAddend", c.Addend);
    SetScrambleConstants(c);
    return c.Multiplier != old.Multiplier || c.Addend != old.Addend;
}

void ScrambleBytes(void* buffer, int64_t length, uint16_t key)
{
    // Read once, so a change by another thread cannot switch constants in mid-buffer.
    const TScrambleConstants c = ScrambleConstants();
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < length; ++i) {
        const uint8_t s = uint8_t(p[i] ^ (key >> 8));
        p[i] = s;
        key = Advance(key, s, c);
    }
}

void UnscrambleBytes(void* buffer, int64_t length, uint16_t key)
{
    const TScrambleConstants c = ScrambleConstants();
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < length; ++i) {
        // Kept before the overwrite, because the key advances with the scrambled byte.
        const uint8_t s = p[i];
        p[i] = uint8_t(s ^ (key >> 8));
        key = Advance(key, s, c);
    }
}

QByteArray ScrambleString(const QByteArray& data, uint16_t key)
{
    QByteArray r = data;
    ScrambleByteArray(r, key);
    return r;
}

QByteArray UnscrambleString(const QByteArray& data, uint16_t key)
{
    QByteArray r = data;
    UnscrambleByteArray(r, key);
    return r;
}

void ScrambleByteArray(QByteArray& data, uint16_t key)
{
    if (!data.isEmpty())
        ScrambleBytes(data.data(), data.size(), key);
}

void UnscrambleByteArray(QByteArray& data, uint16_t key)
{
    if (!data.isEmpty())
        UnscrambleBytes(data.data(), data.size(), key);
}
