/*
 * Assembles and splits numbers with shifts on single bytes, so the result does not depend on the
 * byte order of the machine or on the alignment of the field. The signed, floating-point and
 * 64-bit forms build on the unsigned ones. Nothing checks a length: the caller has to make sure
 * that the offset plus the width of the field lies inside the buffer. The Put forms without an
 * offset write at the start, so PutU16(b, 5) stores the value 5 there.
 */
#pragma once
// Little-endian field access for the binary layouts: every file format is
// read and written field by field through these, never by copying structs.
// `b` points at a buffer, `off` is the byte offset of the field in it.
#include <cstdint>
#include <cstring>

namespace le {

inline uint16_t GetU16(const uint8_t* b, int off = 0) { return uint16_t(b[off] | (b[off + 1] << 8)); }
inline int16_t GetI16(const uint8_t* b, int off = 0) { return static_cast<int16_t>(GetU16(b, off)); }
inline uint32_t GetU32(const uint8_t* b, int off = 0)
{
    // Each byte is widened before the shift; as an int, a top byte of 0x80 or more would not fit
    // after << 24.
    return uint32_t(b[off]) | (uint32_t(b[off + 1]) << 8) | (uint32_t(b[off + 2]) << 16) |
           (uint32_t(b[off + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* b, int off = 0) { return static_cast<int32_t>(GetU32(b, off)); }
inline uint64_t GetU64(const uint8_t* b, int off = 0)
{
    return uint64_t(GetU32(b, off)) | (uint64_t(GetU32(b, off + 4)) << 32);
}
inline int64_t GetI64(const uint8_t* b, int off = 0) { return static_cast<int64_t>(GetU64(b, off)); }
inline float GetF32(const uint8_t* b, int off = 0)
{
    const uint32_t u = GetU32(b, off);
    float f;
    // Copies the bits as they are; a conversion would change them.
    std::memcpy(&f, &u, 4);
    return f;
}
inline double GetF64(const uint8_t* b, int off = 0)
{
    const uint64_t u = GetU64(b, off);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

inline void PutU16(uint8_t* b, int off, uint16_t v)
{
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}
inline void PutU16(uint8_t* b, uint16_t v) { PutU16(b, 0, v); }
inline void PutU32(uint8_t* b, int off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}
inline void PutU32(uint8_t* b, uint32_t v) { PutU32(b, 0, v); }
// The cast wraps modulo 2^32: -1 is stored as FF FF FF FF.
inline void PutI32(uint8_t* b, int off, int32_t v) { PutU32(b, off, static_cast<uint32_t>(v)); }
inline void PutI32(uint8_t* b, int32_t v) { PutI32(b, 0, v); }
inline void PutU64(uint8_t* b, int off, uint64_t v)
{
    PutU32(b, off, uint32_t(v));
    PutU32(b, off + 4, uint32_t(v >> 32));
}
inline void PutI64(uint8_t* b, int off, int64_t v) { PutU64(b, off, static_cast<uint64_t>(v)); }
inline void PutF32(uint8_t* b, int off, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(b, off, u);
}
inline void PutF32(uint8_t* b, float v) { PutF32(b, 0, v); }
inline void PutF64(uint8_t* b, int off, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutU64(b, off, u);
}
inline void PutF64(uint8_t* b, double v) { PutF64(b, 0, v); }

// The size of the array is taken as a byte count, so its elements must be one byte wide.
template <class Array>
inline void GetBytes(const uint8_t* b, int off, Array& a)
{
    std::memcpy(a.data(), b + off, a.size());
}
template <class Array>
inline void PutBytes(uint8_t* b, int off, const Array& a)
{
    std::memcpy(b + off, a.data(), a.size());
}

}  // namespace le
