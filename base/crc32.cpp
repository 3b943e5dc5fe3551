#include "base/crc32.h"

#include <zlib.h>

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

} // namespace

const uint32_t* Crc32Table() noexcept { return kTable.data(); }

uint32_t Crc32Update(uint32_t crc, const void* data, size_t count) noexcept
{
    // zlib's crc32 computes ~update(~crc); its folded kernels are much faster
    // than a byte loop and give the same register.
    if (count == 0 || data == nullptr)
        return crc;
    return ~static_cast<uint32_t>(crc32_z(~static_cast<uLong>(crc) & 0xFFFFFFFFu,
                                          static_cast<const Bytef*>(data), count));
}
