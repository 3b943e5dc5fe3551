/*
 * Checks the building blocks below the tables: two-dimensional vectors with 1-based columns and
 * rows, and the scalers that convert between user values and bin indices. The vector tests move
 * and clear blocks of cells and look for the bounding box of the true ones. The scaler tests set a
 * range, then widen, shift or centre it and compare the limits and conversion factors, with extra
 * cases for values and ranges that have no proper bin.
 */
#include <gtest/gtest.h>

#include <limits>

#include "dsp/tablesln.h"

namespace {

TEST(TablesLn, MoveAndClearZMovesRowsAndKeepsRowsOutsideBothRanges)
{
    TSingleVectorXZ t(2, 5);
    for (int32_t z = 1; z <= 5; ++z)
        t.SetAt({1, z}, float(z));  // row z holds z
    TSingleVector* r3 = t.GetVector(3);
    // Source row 3, destination row 1, two rows. Rows 3 and 4 are left cleared, and row 5, in
    // neither range, keeps its value.
    t.MoveAndClearZ(3, 1, 2);
    const float expected[] = {3, 4, 0, 0, 5};
    for (int32_t z = 1; z <= 5; ++z)
        EXPECT_EQ(t.GetAt({1, z}), expected[z - 1]) << z;
    EXPECT_EQ(t.GetVector(1), r3);  // moved as a row, not copied

    // Upwards, overlapping.
    for (int32_t z = 1; z <= 5; ++z)
        t.SetAt({1, z}, float(z));
    // Rows 1 to 3 go to 2 to 4. Copying upwards from row 1 without care for the overlap would
    // repeat its value in every destination row.
    t.MoveAndClearZ(1, 2, 3);
    const float up[] = {0, 1, 2, 3, 5};
    for (int32_t z = 1; z <= 5; ++z)
        EXPECT_EQ(t.GetAt({1, z}), up[z - 1]) << z;

    // MoveAndClearX clears every column outside the destination instead.
    TLongintVectorXZ l(4, 2);
    for (int32_t z = 1; z <= 2; ++z)
        for (int32_t x = 1; x <= 4; ++x)
            l.SetAt({x, z}, x);
    l.MoveAndClearX(3, 1, 1);
    for (int32_t z = 1; z <= 2; ++z) {
        EXPECT_EQ(l.GetAt({1, z}), 3);
        for (int32_t x = 2; x <= 4; ++x)
            EXPECT_EQ(l.GetAt({x, z}), 0);
    }
    // An end before the start is an empty range and clears nothing; an end past the last row stops
    // there.
    l.ClearRangeZ(1, 0);
    EXPECT_EQ(l.GetAt({1, 1}), 3);
    l.ClearRangeZ(2, 5);
    EXPECT_EQ(l.GetAt({1, 2}), 0);
    EXPECT_EQ(l.GetAt({1, 1}), 3);
}

TEST(TablesLn, RowAccessAndBoundingBox)
{
    TLongintVectorXZ l(3, 2);
    EXPECT_EQ(l.GetVector(0), nullptr);
    EXPECT_EQ(l.GetVector(3), nullptr);
    TBooleanVectorXZ b(5, 4);
    EXPECT_THROW(b.GetVector(5), EListError);
    int32_t x0, x1, z0, z1;
    EXPECT_FALSE(b.GetMinMaxTrueIndices(x0, x1, z0, z1));
    // With no true cell the limits come back crossed, lowest above highest, so the result must be
    // checked before they are used.
    EXPECT_EQ(x0, 5);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(z0, 4);
    EXPECT_EQ(z1, 1);
    b.SetAt({2, 3}, true);
    b.SetAt({4, 2}, true);
    ASSERT_TRUE(b.GetMinMaxTrueIndices(x0, x1, z0, z1));
    // The box takes its limits from different cells: columns 2 and 4, rows 3 and 2.
    EXPECT_EQ(x0, 2);
    EXPECT_EQ(x1, 4);
    EXPECT_EQ(z0, 2);
    EXPECT_EQ(z1, 3);
}

TEST(TablesLn, LinearScaler)
{
    TBinScalerLin s(1, 10);
    s.SetIndexRange(0, 100);
    EXPECT_EQ(s.UserToIndex(0), 1);
    EXPECT_EQ(s.UserToIndex(9.99f), 1);
    EXPECT_EQ(s.UserToIndex(10), 2);
    // An index converts back to the middle of its bin, 5 for 0..10.
    EXPECT_EQ(s.IndexToUser(1), 5);

    TBinScalerLin r(10, 1);  // bins stored ascending
    r.SetIndexRange(100, 0);
    EXPECT_EQ(r.IndexLo(), 1);
    EXPECT_EQ(r.UsLo(), 0);
    EXPECT_EQ(r.UsHi(), 100);
    EXPECT_EQ(r.UserFactor(), s.UserFactor());
    EXPECT_EQ(r.IndexFactor(), s.IndexFactor());

    TBinScalerLin z(0, 9);
    z.SetIndexRange(0, 100);
    EXPECT_FLOAT_EQ(z.UserToBin(-1), -0.1f);
    // The bin -0.1 is cut towards zero, giving 0; rounding down would give -1.
    EXPECT_EQ(z.UserToIndex(-1), 0);

    // int32 ends
    EXPECT_EQ(s.UserToIndex(1e30f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(s.UserToIndex(-1e30f), std::numeric_limits<int32_t>::min());

    TBinScalerLin c(1, 100);
    c.CenterIndexAt(1000, 10);
    // Bin 1 has its middle at 1000 and a width of 10, so it starts at 995, and 100 such bins end
    // at 1995.
    EXPECT_EQ(c.UsLo(), 995);
    EXPECT_EQ(c.UsHi(), 1995);
    EXPECT_FLOAT_EQ(c.IndexToUser(1), 1000);

    s.DoExpandHi();
    EXPECT_EQ(s.UsHi(), 200);
    EXPECT_FLOAT_EQ(s.UserFactor(), 0.05f);

    TBinScalerLin m(1, 100);
    m.SetIndexRange(0, 100);
    m.MoveScaleByIndex(5);
    // A positive shift raises the index of a given value, so the range itself moves down by 5 bins
    // of width 1.
    EXPECT_EQ(m.UsLo(), -5);
    EXPECT_EQ(m.UsHi(), 95);

    // One bin or an empty range: every value in the first bin.
    TBinScalerLin one(3, 3);
    one.SetIndexRange(0, 10);
    EXPECT_EQ(one.UserToIndex(77), 3);
    EXPECT_EQ(one.IndexToUser(9), 0);

    TBinScalerLin copy(1, 2);
    copy.Assign(c);
    EXPECT_EQ(copy.UsLo(), 995);
    EXPECT_EQ(copy.IndexHi(), 100);
    EXPECT_EQ(copy.UserFactor(), c.UserFactor());
}

TEST(TablesLn, LogarithmicScaler)
{
    auto s = TBinScaler::CreateScaler(scLog, 1, 30);
    ASSERT_EQ(s->Scale(), scLog);
    s->SetIndexRange(1, 1000);
    // 30 bins over three decades make 10 per decade, so the value 10 lies at 1 + 10 = 11, and the
    // middle of bin 1 is half a bin up, 10^0.05.
    EXPECT_FLOAT_EQ(s->UserFactor(), 10);
    EXPECT_FLOAT_EQ(s->UserToBin(10), 11);
    EXPECT_NEAR(s->IndexToUser(1), std::pow(10.0, 0.05), 1e-5);
    s->MoveScale(-1);  // one decade up
    EXPECT_FLOAT_EQ(s->UsLo(), 10);
    EXPECT_FLOAT_EQ(s->UsHi(), 10000);

    TBinScalerLog e(1, 10);
    e.SetIndexRange(1, 10);
    e.DoExpandHi();
    // Expanding doubles the number of decades: 1..10 becomes 1..100, and then two more decades are
    // added below, down to 0.01.
    EXPECT_FLOAT_EQ(e.UsHi(), 100);
    e.DoExpandLo();
    EXPECT_FLOAT_EQ(e.UsLo(), 0.01f);
    e.CenterIndexAt(5, 5);  // nothing on a logarithmic scale
    EXPECT_FLOAT_EQ(e.UsLo(), 0.01f);

    // Not a positive range, or a value that is not positive: no bin.
    TBinScalerLog bad(1, 10);
    bad.SetIndexRange(-1, 10);
    EXPECT_EQ(bad.UserFactor(), 0);
    EXPECT_EQ(bad.IndexFactor(), 0);
    EXPECT_TRUE(std::isnan(e.UserToBin(-3)));
    // Zero has no logarithm, so the index is the lowest int32, which lies outside the scale's
    // bins.
    EXPECT_EQ(e.UserToIndex(0), std::numeric_limits<int32_t>::min());
}

}  // namespace
