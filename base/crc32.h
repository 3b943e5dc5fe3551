#pragma once
// The standard reflected CRC-32 (polynomial 0xEDB88320: the CRC of
// ISO-HDLC, zlib and PNG).
//
// Crc32Update runs the bare register update over Count bytes:
//     for every byte b: crc = (crc >> 8) ^ T[(crc ^ b) & 0xFF]
// The start value and the final inversion are the caller's. The standard
// CRC-32 of a buffer is therefore
//     Crc32Update(0xFFFFFFFF, data, n) ^ 0xFFFFFFFF
// (Crc32 below); other users (the database integrity function) choose
// their own start value and may leave out the inversion.
#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const void* data, size_t count) noexcept;

// The standard CRC-32: start 0xFFFFFFFF, final inversion.
inline uint32_t Crc32(const void* data, size_t count) noexcept
{
    return Crc32Update(0xFFFFFFFFu, data, count) ^ 0xFFFFFFFFu;
}

// The 256-entry table of the reflected polynomial (T above).
const uint32_t* Crc32Table() noexcept;
