/*
 * Compares the CRC-32 routines with known values and with a simple byte loop over the same table.
 */
#include "base/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// The plain byte loop of the definition, to compare the fast path against.
static uint32_t ByteLoop(uint32_t crc, const uint8_t* p, size_t n)
{
    const uint32_t* t = Crc32Table();
    for (size_t i = 0; i < n; ++i)
        crc = (crc >> 8) ^ t[(crc ^ p[i]) & 0xFF];
    return crc;
}

TEST(Crc32, CheckValueOfTheStandard)
{
    const char* s = "123456789";
    EXPECT_EQ(Crc32(s, 9), 0xCBF43926u);
    // Crc32 amounts to a register that starts with all bits set and is inverted at the end;
    // Crc32Update leaves both steps to its caller.
    EXPECT_EQ(Crc32Update(0xFFFFFFFFu, s, 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
    EXPECT_EQ(Crc32Table()[1], 0x77073096u);
    EXPECT_EQ(Crc32Table()[255], 0x2D02EF8Du);
}

TEST(Crc32, UpdateIsTheBareRegisterForAnyStartValue)
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> buf(1000);
    for (auto& b : buf)
        b = uint8_t(rng());
    for (uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(17), size_t(1000)})
            EXPECT_EQ(Crc32Update(start, buf.data(), n), ByteLoop(start, buf.data(), n)) << start << " " << n;
    }
    // Chunked updates equal one pass.
    uint32_t c = Crc32Update(0xFFFFFFFFu, buf.data(), 333);
    // The second part continues from the register of the first: 333 + 667 = 1000 bytes.
    c = Crc32Update(c, buf.data() + 333, 667);
    EXPECT_EQ(c, Crc32Update(0xFFFFFFFFu, buf.data(), 1000));
}
