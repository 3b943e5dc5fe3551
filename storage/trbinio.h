/*
 * Converts integers, floats and byte arrays to and from little-endian bytes at a given offset,
 * whatever the host's byte order. The wider accessors build on the 32-bit ones. No bounds are
 * checked, so the caller must supply a buffer that covers the offset plus the field's width.
 */
#pragma once
// Little-endian field access for the binary layouts of the storage units.
#include <cstdint>
#include <cstring>

namespace trbin {

inline uint16_t GetU16(const uint8_t* b, int off) { return uint16_t(b[off] | (b[off + 1] << 8)); }
inline uint32_t GetU32(const uint8_t* b, int off)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
    // into the sign bit.
    return uint32_t(b[off]) | (uint32_t(b[off + 1]) << 8) | (uint32_t(b[off + 2]) << 16) |
           (uint32_t(b[off + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* b, int off) { return static_cast<int32_t>(GetU32(b, off)); }
inline int64_t GetI64(const uint8_t* b, int off)
{
    return static_cast<int64_t>(uint64_t(GetU32(b, off)) | (uint64_t(GetU32(b, off + 4)) << 32));
}
inline float GetF32(const uint8_t* b, int off)
{
    const uint32_t u = GetU32(b, off);
    float f;
    // Copying the bits avoids an aliasing cast and keeps NaN patterns.
    std::memcpy(&f, &u, 4);
    return f;
}

inline void PutU16(uint8_t* b, int off, uint16_t v)
{
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* b, int off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}
inline void PutI32(uint8_t* b, int off, int32_t v) { PutU32(b, off, static_cast<uint32_t>(v)); }
inline void PutI64(uint8_t* b, int off, int64_t v)
{
    const uint64_t u = static_cast<uint64_t>(v);
    PutU32(b, off, uint32_t(u));
    PutU32(b, off + 4, uint32_t(u >> 32));
}
inline void PutF32(uint8_t* b, int off, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(b, off, u);
}

template <class Array>
inline void GetBytes(const uint8_t* b, int off, Array& a)
{
    // The length is an element count, so Array must hold one-byte elements.
    std::memcpy(a.data(), b + off, a.size());
}
template <class Array>
inline void PutBytes(uint8_t* b, int off, const Array& a)
{
    std::memcpy(b + off, a.data(), a.size());
}

}  // namespace trbin
