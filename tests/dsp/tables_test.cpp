/*
 * Feeds values into TMultiTable and reads back which bin they reached and what the bin then holds.
 * Reset chooses the size, the scales and the rule for combining values in a cell; the bin ranges
 * follow, and then Set2D or Set3D turns user coordinates into columns and rows, both counted from
 * 1. When a value lies outside the range, the mode given to SetAutoScale decides whether it is
 * refused or the scale is rolled, widened or centred. In those cases the tests check the scale and
 * the old cells together, as the two must move by the same amount.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/tables.h"

namespace {

float Cell(TMultiTable& t, int32_t x, int32_t plane = 1)
{
    TSingleVector* values;
    TBooleanVector* used;
    t.GetDataSimple(plane, values, used);
    // NAN equals nothing, so a missing plane fails the caller's comparison instead of crashing.
    return values ? values->GetAt(x) : NAN;
}

TEST(Tables, CellRules)
{
    struct Case {
        THowToAccu how;
        std::vector<float> ys;
        float expected;
    };
    // The first value must replace the empty cell outright: compared with a 0, the maximum of -5
    // and -3 would come out as 0. The absolute maximum keeps the sign, and on a tie the earlier
    // value stays, hence -4 and not 4.
    const Case cases[] = {
        {haMax, {-5, -3}, -3},
        {haMin, {-5, -3}, -5},
        {haAbsMax, {3, -4, 4}, -4},
        {haAdd, {1, 2, 3.5f}, 6.5f},
        {haGlobalAv, {1, 2, 3}, 2},
        {haLastAv, {4}, 4},
        {THowToAccu(9), {3, -4, 4}, -4},  // any ordinal above 7: absolute maximum
    };
    for (const Case& c : cases) {
        TMultiTable t;
        t.Reset(10, 1, scLin, scLin, c.how);
        t.SetBinRangeOutsideX(0, 10);
        for (float y : c.ys)
            ASSERT_TRUE(t.Set2D(1, 2.5f, y));
        EXPECT_EQ(Cell(t, 3), c.expected) << int(c.how);
    }

    TMultiTable avg;
    avg.Reset(10, 1, scLin, scLin, haGlobalAv);
    avg.SetBinRangeOutsideX(0, 10);
    for (float y : {1.f, 2.f, 3.f})
        avg.Set2D(1, 0.5f, y);
    // The cast is unchecked and relies on haGlobalAv having built a TAverageTable.
    EXPECT_EQ(static_cast<TAverageTable*>(avg.Table())->Counter().GetAt({1, 1}), 3);

    TMultiTable mm;
    mm.Reset(10, 1, scLin, scLin, haMinMax);
    mm.SetBinRangeOutsideX(0, 10);
    for (float y : {2.f, 5.f, 1.f})
        mm.Set2D(1, 0.5f, y);
    TSingleVector *mn, *mx;
    TBooleanVector* used;
    mm.GetDataMinMax(1, mn, mx, used);
    ASSERT_NE(mn, nullptr);
    EXPECT_EQ(mn->GetAt(1), 1);
    EXPECT_EQ(mx->GetAt(1), 5);
    EXPECT_TRUE(used->GetAt(1));
    EXPECT_FALSE(used->GetAt(2));
    TSingleVector* v;
    mm.GetDataSimple(1, v, used);
    // A min/max table has two values per cell, so the single-value access returns null, as does a
    // plane that does not exist.
    EXPECT_EQ(v, nullptr);
    mm.GetDataMinMax(2, mn, mx, used);
    EXPECT_EQ(mn, nullptr);
}

TEST(Tables, KumMaxAndMinMaxRows)
{
    TMultiTable t;
    t.Reset(10, 1, scLin, scLin, haAdd);
    t.SetBinRangeOutsideX(0, 10);
    t.Set2D(1, 1.5f, 3);
    t.Set2D(1, 4.5f, -5);
    t.Set2D(1, 7.5f, 4);
    float kum, first, last;
    ASSERT_TRUE(t.GetKumMaxRow(1, kum, first, last));
    // The running sum over the columns is 3, -2, 2, so its peak is 3 although the row ends lower.
    // The other two results are the first and last values set.
    EXPECT_EQ(kum, 3);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(t.GetKumMaxTotal(), 3);
    float lo, hi;
    ASSERT_TRUE(t.GetMinMaxRow(1, lo, hi));
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 4);
    EXPECT_FALSE(t.GetKumMaxRow(2, kum, first, last));

    float x0, x1, z0, z1;
    ASSERT_TRUE(t.GetMinMaxXZ(x0, x1, z0, z1));
    // Outer edges of the used bins: column 2 begins at 1 and column 8 ends at 8.
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(x1, 8);
}

TEST(Tables, FixedAndRollMode)
{
    TMultiTable t;
    t.Reset(100, 1, scLin, scLin, haAbsMax);
    t.SetBinRangeOutsideX(0, 100);
    EXPECT_FALSE(t.Set2D(1, 150, 1));
    EXPECT_FALSE(t.Set2D(2, 50, 1));  // no such plane
    EXPECT_FALSE(t.Set2D(1, NAN, 1));
    EXPECT_FALSE(t.Set2D(1, INFINITY, 1));

    ASSERT_TRUE(t.Set2D(1, 20.5f, 7));  // column 21, rolled out after 64 columns
    ASSERT_TRUE(t.Set2D(1, 90.5f, 9));  // column 91, ends in column 27
    t.SetAutoScale(false, false, beRollMode, false, false, beFixedMode);
    // The value belongs in column 151, at least 51 beyond the end. Rolling goes in steps of 16
    // columns, so four steps shift by 64: column 151 becomes 87, 91 becomes 27, and 21 drops out.
    ASSERT_TRUE(t.Set2D(1, 150.5f, 5));
    EXPECT_EQ(t.XScaler()->UsLo(), 64);
    EXPECT_EQ(t.XScaler()->UsHi(), 164);
    EXPECT_EQ(Cell(t, 87), 5);
    EXPECT_EQ(Cell(t, 27), 9);
    int32_t lo, hi, zlo, zhi;
    ASSERT_TRUE(t.Table()->GetMinMaxIndices(lo, hi, zlo, zhi));
    EXPECT_EQ(lo, 27);
    EXPECT_EQ(hi, 87);
    EXPECT_FALSE(t.Set2D(1, 10, 1));  // below the range: no roll

    // Far beyond the range: one jump, same place as rolling step by step.
    ASSERT_TRUE(t.Set2D(1, 1e6f + 0.5f, 1));
    // The smallest sufficient number of 16-column steps puts the value in one of the last 16
    // columns, 85 to 100. A lower first index would mean that old data survived the jump.
    EXPECT_FALSE(t.Table()->GetMinMaxIndices(lo, hi, zlo, zhi) && lo < 84);
    EXPECT_EQ(std::fmod(double(t.XScaler()->UsLo()) - 64, 16.0), 0);
}

TEST(Tables, RollModeWithFewerThanSixBinsRefusesInsteadOfLooping)
{
    TMultiTable t;
    t.Reset(5, 1, scLin, scLin, haAbsMax);
    t.SetBinRangeOutsideX(0, 5);
    t.SetAutoScale(false, false, beRollMode, false, false, beFixedMode);
    // A sixth of 100 bins gives the step of 16 seen above; for five bins the same division gives
    // 0, and stepping by 0 would never reach the value. The scale must stay untouched.
    EXPECT_FALSE(t.Set2D(1, 7, 1));
    EXPECT_EQ(t.XScaler()->UsLo(), 0);
}

TEST(Tables, ExpandMode)
{
    TMultiTable t;
    t.Reset(100, 1, scLin, scLin, haAdd);
    t.SetBinRangeOutsideX(0, 100);
    t.Set2D(1, 0.5f, 1);  // columns 1 and 2 merge into 1
    t.Set2D(1, 1.5f, 2);
    t.Set2D(1, 99.5f, 4);  // column 100 goes to 50
    t.SetAutoScale(false, true, beExpandMode, false, false, beFixedMode);
    // The range doubles to 0..200 with the same 100 bins, so each new bin is 2 wide and 150 falls
    // in column 76. Cells that merge are combined by the table's own rule, here 1 + 2 = 3.
    ASSERT_TRUE(t.Set2D(1, 150, 8));
    EXPECT_EQ(t.ExpXCounter(), 1);
    EXPECT_EQ(t.XScaler()->UsHi(), 200);
    EXPECT_EQ(Cell(t, 1), 3);
    EXPECT_EQ(Cell(t, 50), 4);
    EXPECT_EQ(Cell(t, 76), 8);

    // Widening downwards, and an odd bin count: the unpaired bin keeps its
    // value in the new bin that covers it and nothing outside is touched.
    TMultiTable o;
    o.Reset(5, 1, scLin, scLin, haMinMax);
    o.SetBinRangeOutsideX(0, 5);
    for (int x = 0; x < 5; ++x)
        o.Set2D(1, x + 0.5f, float(x + 1));
    // In expand mode the first flag lets the scale grow downwards, the second upwards.
    o.SetAutoScale(true, false, beExpandMode, false, false, beFixedMode);
    ASSERT_TRUE(o.Set2D(1, -1, 0));
    EXPECT_EQ(o.XScaler()->UsLo(), -5);
    TSingleVector *mn, *mx;
    TBooleanVector* used;
    o.GetDataMinMax(1, mn, mx, used);
    // New bins of width 2 from -5: [-5,-3) [-3,-1) [-1,1) [1,3) [3,5)
    EXPECT_FALSE(used->GetAt(1));
    EXPECT_FALSE(used->GetAt(2));
    EXPECT_EQ(mn->GetAt(3), 0);  // old bin 1 (value 1) and the new value 0
    EXPECT_EQ(mx->GetAt(3), 1);
    // Old bins 2 and 3 cover 1 to 3 and meet here, leaving their smaller value in one table and
    // the larger in the other.
    EXPECT_EQ(mn->GetAt(4), 2);
    EXPECT_EQ(mx->GetAt(4), 3);
    EXPECT_EQ(mn->GetAt(5), 4);
    EXPECT_EQ(mx->GetAt(5), 5);

    TMultiTable up;
    up.Reset(5, 1, scLin, scLin, haAdd);
    up.SetBinRangeOutsideX(0, 5);
    for (int x = 0; x < 5; ++x)
        up.Set2D(1, x + 0.5f, float(x + 1));
    up.SetAutoScale(false, true, beExpandMode, false, false, beFixedMode);
    ASSERT_TRUE(up.Set2D(1, 9, 100));
    // Pairs add up as 1 + 2 and 3 + 4, and the odd fifth bin moves alone to column 3. The value 9
    // falls in [8,10), column 5, so column 4 stays unused.
    EXPECT_EQ(Cell(up, 1), 3);
    EXPECT_EQ(Cell(up, 2), 7);
    EXPECT_EQ(Cell(up, 3), 5);
    EXPECT_EQ(Cell(up, 5), 100);
    TSingleVector* v;
    up.GetDataSimple(1, v, used);
    EXPECT_FALSE(used->GetAt(4));
}

TEST(Tables, CenterMode)
{
    TMultiTable t;
    t.Reset(100, 1, scLin, scLin, haAbsMax);
    t.SetBinRangeOutsideX(0, 100);
    t.SetAutoScale(false, false, beCenterMode, false, false, beFixedMode);
    ASSERT_TRUE(t.Set2D(1, 150.5f, 2));  // bin 151
    // The table is still empty, so only the new value is centred: 151 - 101 = 50.
    EXPECT_EQ(t.XScaler()->UsLo(), 101);
    EXPECT_EQ(Cell(t, 50), 2);

    // With data: the used block and the value are centred together.
    // 240.5 falls in bin 140 of the moved scale; the block 50..140 moves by
    // round((100 - 140 - 50 + 1) / 2) = round(-44.5) = -44 bins to 6..96.
    ASSERT_TRUE(t.Set2D(1, 240.5f, 3));
    int32_t lo, hi, zlo, zhi;
    ASSERT_TRUE(t.Table()->GetMinMaxIndices(lo, hi, zlo, zhi));
    EXPECT_EQ(lo, 6);
    EXPECT_EQ(hi, 96);
    EXPECT_EQ(Cell(t, 6), 2);
    EXPECT_EQ(Cell(t, 96), 3);
    // 101 from the first move plus 44 from the second.
    EXPECT_EQ(t.XScaler()->UsLo(), 145);

    // No longer fits: the mode turns into expand mode for good.
    EXPECT_FALSE(t.Set2D(1, 1000, 1));
    EXPECT_EQ(t.BinExtModeX(), beExpandMode);

    // The same along Z: rows move, the columns and the X scale stay.
    TMultiTable z;
    z.Reset(2, 10, scLin, scLin, haAdd);
    z.SetBinRangeOutsideX(0, 2);
    z.SetBinRangeOutsideZ(0, 10);
    ASSERT_TRUE(z.Set3D(0.5f, 1, 2.5f));  // row 3
    z.SetAutoScale(false, false, beFixedMode, false, false, beCenterMode);
    // round((10 - 11 - 3 + 1) / 2) = round(-1.5) = -2, as halves go to the even number, so row 3
    // becomes 1 and row 11 becomes 9.
    ASSERT_TRUE(z.Set3D(1.5f, 2, 10.5f));  // row 11: rows 3..11 move down by 2
    EXPECT_EQ(z.ZScaler()->UsLo(), 2);
    EXPECT_EQ(z.XScaler()->UsLo(), 0);
    TSingleVector* v;
    TBooleanVector* used;
    z.GetDataSimple(1, v, used);
    EXPECT_EQ(v->GetAt(1), 1);
    z.GetDataSimple(3, v, used);
    EXPECT_FALSE(used->GetAt(1));
    z.GetDataSimple(9, v, used);
    EXPECT_EQ(v->GetAt(2), 2);
    EXPECT_FALSE(used->GetAt(1));
    // Only the axis that ran out of room changes its mode; X stays fixed.
    EXPECT_FALSE(z.Set3D(0.5f, 1, 100));
    EXPECT_EQ(z.BinExtModeZ(), beExpandMode);
    EXPECT_EQ(z.BinExtModeX(), beFixedMode);
}

TEST(Tables, LogarithmicBinsPerDecadeAndPlanes)
{
    TMultiTable t;
    t.Reset(100, 1, scLog, scLin, haMax);
    t.SetBinsPerDecadeX(2);
    // The argument is not the number of bins itself: 2 results in 12 bins per decade. The 100 bins
    // then span 100 / 12 decades upwards from 1.
    EXPECT_EQ(t.BinsPerDecX(), 12);
    EXPECT_NEAR(t.XScaler()->UsHi(), std::pow(10.0, 100.0 / 12), 1e3);
    EXPECT_EQ(t.XScaler()->UsLo(), 1);
    EXPECT_FALSE(t.Set2D(1, -5, 1));  // no logarithm
    EXPECT_FALSE(t.Set2D(1, 0, 1));
    EXPECT_TRUE(t.Set2D(1, 10, 1));

    t.Reset(10, 0, scLin, scLin, haMax);
    // Without planes there is no table, and both setters must return false instead of using the
    // null pointer.
    EXPECT_EQ(t.Table(), nullptr);
    EXPECT_FALSE(t.Set2D(1, 1, 1));
    EXPECT_FALSE(t.Set3D(1, 1, 1));
}

TEST(Tables, ThreeDimensionsRollAlongZByExactlyTheNeededRows)
{
    TMultiTable t;
    t.Reset(4, 10, scLin, scLin, haAdd);
    t.SetBinRangeOutsideX(0, 4);
    t.SetBinRangeOutsideZ(0, 10);
    ASSERT_TRUE(t.Set3D(0.5f, 1, 3.5f));   // row 4
    ASSERT_TRUE(t.Set3D(0.5f, 2, 9.5f));   // row 10
    EXPECT_FALSE(t.Set3D(0.5f, 2, 12.5f));  // fixed
    t.SetAutoScale(false, false, beFixedMode, false, false, beRollMode);
    ASSERT_TRUE(t.Set3D(1.5f, 5, 12.5f));  // row 13: shift by 3
    EXPECT_EQ(t.ZScaler()->UsLo(), 3);
    TSingleVector* v;
    TBooleanVector* used;
    t.GetDataSimple(1, v, used);
    EXPECT_EQ(v->GetAt(1), 1);  // former row 4
    t.GetDataSimple(7, v, used);
    EXPECT_EQ(v->GetAt(1), 2);  // former row 10
    t.GetDataSimple(10, v, used);
    EXPECT_EQ(v->GetAt(2), 5);
    ASSERT_TRUE(t.Set3D(0.5f, 1, 100.5f));  // beyond the table: cleared
    float lo, hi;
    ASSERT_TRUE(t.GetMinMaxTotal(lo, hi));
    // The old values 2 and 5 would show up in the maximum if any row had survived.
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 1);
}

TEST(Tables, ClusteredCount)
{
    TMultiTable t;
    t.Reset(10, 1, scLin, scLin, haClstCount);
    auto* c = dynamic_cast<TClusteredCountTable*>(t.Table());
    ASSERT_NE(c, nullptr);
    int32_t limitHits = 0;
    c->Limit = 3;
    c->OnLimit = [&](int32_t n) { limitHits += n; };
    c->DoCluster({2, 1}, 0);
    c->DoCluster({2, 1}, 5);
    TSingleVector* v;
    TBooleanVector* used;
    t.GetDataSimple(1, v, used);
    ASSERT_NE(v, nullptr);
    // The hit on column 2 also counts in its neighbours, here up to column 5 and down to the edge
    // at column 1. Two hits give 2 in each of them, still below the limit.
    const float expected[] = {2, 2, 2, 2, 2, 0, 0, 0, 0, 0};
    for (int x = 1; x <= 10; ++x)
        EXPECT_EQ(v->GetAt(x), expected[x - 1]) << x;
    c->TimeEnabled = true;
    c->DoCluster({2, 1}, 7);  // 7 - 0 > 1: restarts
    EXPECT_EQ(c->Values().GetAt({1, 1}), 1);
    c->TimeEnabled = false;
    // From column 1 the hits reach only to column 4. Columns 1 to 4 thus go from 1 to 2 and then
    // 3, while column 5 stays at 1, which is the row minimum checked below.
    c->DoCluster({1, 1}, 8);
    EXPECT_EQ(c->Values().GetAt({1, 1}), 2);
    c->DoCluster({1, 1}, 9);
    EXPECT_EQ(limitHits, 4 * 3);  // columns 1..4 reach the limit 3
    float lo, hi;
    ASSERT_TRUE(t.GetMinMaxRow(1, lo, hi));
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    EXPECT_TRUE(t.Set2D(1, 50, 1));  // DoAccu counts nothing
    EXPECT_EQ(c->Values().GetAt({1, 1}), 3);
}

}  // namespace
