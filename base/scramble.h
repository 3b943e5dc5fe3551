#pragma once
// A reversible, length-keeping byte transformation driven by a 16-bit key.
//
// This is obfuscation, not protection: the state is 16 bits wide, so every
// key can be tried in microseconds, and a known start of the data (every
// XML document begins with "<?xml") gives the key's high byte at once. Do
// not use it to keep anything secret.
//
// For each byte: c = p XOR (key >> 8); key = ((key + c) * Multiplier +
// Addend) mod 65536. Unscrambling advances the key with the scrambled byte,
// so the same starting key restores the data. The two constants are the
// same in both directions; the built-in pair is the default, and a setting
// can replace it (ApplyScrambleSettings). A nonzero key must come from a
// setting, never from a literal in the code.
#include <QByteArray>
#include <cstdint>

class TUserRegistry;

inline constexpr uint16_t ScrambleMultiplierDefault = 0x6F4B;
inline constexpr uint16_t ScrambleAddendDefault = 0x1D87;

struct TScrambleConstants {
    uint16_t Multiplier = ScrambleMultiplierDefault;
    uint16_t Addend = ScrambleAddendDefault;
};

// The pair in use (the built-in one unless replaced).
TScrambleConstants ScrambleConstants();
void SetScrambleConstants(TScrambleConstants c);
// Takes the values "ScrambleMultiplier" and "ScrambleAddend" of the open key
// of reg when present (each 0 .. 65535); a missing or invalid value keeps
// the built-in one. Returns whether the pair changed.
bool ApplyScrambleSettings(const TUserRegistry& reg);

void ScrambleBytes(void* buffer, int64_t length, uint16_t key);
void UnscrambleBytes(void* buffer, int64_t length, uint16_t key);
// On a copy.
QByteArray ScrambleString(const QByteArray& data, uint16_t key);
QByteArray UnscrambleString(const QByteArray& data, uint16_t key);
// In place, over the whole array.
void ScrambleByteArray(QByteArray& data, uint16_t key);
void UnscrambleByteArray(QByteArray& data, uint16_t key);
