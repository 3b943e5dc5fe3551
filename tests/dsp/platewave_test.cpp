/*
 * Exercises a curve of X/Y points: whether a new point continues it, how steep it is locally,
 * whether two curves are pieces of one, and how it is smoothed, sorted and thinned. Distances and
 * angles are taken on scaled axes, where 1e6 in X and 1000 in Y both count as 1, and the
 * hand-computed numbers follow from that. The later tests save curves and sets of curves through
 * TFile, compare the bytes with a fixed layout and load them back, then damage single bytes and
 * expect loading to fail. Their fixture gives each test its own temporary directory.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "base/errorhook.h"
#include "base/fileclas.h"
#include "dsp/platewave.h"

namespace {

TEST(PointXYList, CheckFitToEnd)
{
    TPointXYList l;
    EXPECT_FALSE(l.CheckFitToEnd(1, 1, 1e5));
    // With no point to measure from, the distance is 1e200, so an empty curve loses a comparison
    // for the nearest one.
    EXPECT_EQ(l.DistToLast(), 1e200);
    l.AddXY(0, 1000);
    EXPECT_TRUE(l.CheckFitToEnd(5e6, 9000, 1e5));  // one point: always
    // From (0, 1000) to (5e6, 9000) is 5 MHz and 8 km/s on the scaled axes.
    EXPECT_NEAR(l.DistToLast(), std::hypot(5.0, 8.0), 1e-12);

    // A straight curve at constant velocity; centroid of the trailing points
    // (1e5, 1000).
    l.AddXY(1e5, 1000);
    l.AddXY(2e5, 1000);
    EXPECT_TRUE(l.CheckFitToEnd(3e5, 1000, 1e5));
    // Measured from the centroid at 1e5, not from the last point at 2e5, which would give 0.1.
    EXPECT_NEAR(l.DistToLast(), 0.2, 1e-12);
    EXPECT_FALSE(l.CheckFitToEnd(1e5, 2000, 1e5));  // at 90 degrees
    // FitsToEnd keeps the outcome of the latest CheckFitToEnd, so each new check overwrites it.
    EXPECT_FALSE(l.FitsToEnd());
    // Along the line but beyond the centroid radius: judged by the last point.
    EXPECT_FALSE(l.CheckFitToEnd(2.6e6, 1000, 1e5));
    // 2.6e6 - 2e5 = 2.4e6, measured from the last point this time.
    EXPECT_NEAR(l.DistToLast(), 2.4, 1e-12);
    EXPECT_TRUE(l.CheckFitToEnd(1.05e6 + 1e5, 1000, 1e7));

    // Line at +80 degrees, direction to the centroid at -80: 160 degrees
    // apart counts as agreeing; 80 degrees apart does not.
    const double rad = 3.14159265358979323846 / 180;
    TPointXYList s;
    s.AddXY(0, 0);
    s.AddXY(0.1e6, 0.1 * std::tan(80 * rad) * 1e3);
    // Centroid and candidate are worked out in scaled units, then multiplied by 1e6 and 1e3 for
    // the call. The candidate lies 0.5 from the centroid, so only the angle differs between the
    // two checks.
    const double cx = 0.05, cy = 0.05 * std::tan(80 * rad);
    const double px = cx - 0.5 * std::cos(-80 * rad), py = cy - 0.5 * std::sin(-80 * rad);
    EXPECT_TRUE(s.CheckFitToEnd(px * 1e6, py * 1e3, 1e7));
    EXPECT_FALSE(s.CheckFitToEnd((cx - 0.5) * 1e6, cy * 1e3, 1e7));
}

TEST(PointXYList, AngleAroundIndex)
{
    TPointXYList l;
    float a = 0;
    l.AddXY(0, 5000);
    // A single point has no direction, so no angle is returned.
    EXPECT_FALSE(l.GetAngleAroundIndex(0, 1e5, a));
    for (int i = 1; i <= 10; ++i)
        l.AddXY(i * 1e5, 5000 - i * 100.0);  // -1 km/s per MHz: -45 degrees
    ASSERT_TRUE(l.GetAngleAroundIndex(5, 1e5, a));
    EXPECT_NEAR(a, -45, 1e-4);
    TPointXYList v;
    v.AddXY(1e6, 1000);
    v.AddXY(1e6, 3000);
    ASSERT_TRUE(v.GetAngleAroundIndex(0, 1e5, a));
    // Both points share one X, so the slope would divide by zero; a vertical curve has to give
    // exactly 90.
    EXPECT_EQ(a, 90);
}

TEST(PointXYList, CheckConnectJoinsSplitCurvesOnly)
{
    auto line = [](double from, double to) {
        auto l = std::make_unique<TPointXYList>();
        // The extra 1 keeps the end point in the curve even if the summed x were rounded slightly
        // above it.
        for (double x = from; x <= to + 1; x += 0.05e6)
            l->AddXY(x, 5000 - 1000 * x / 1e6);
        return l;
    };
    // The pieces lie on one straight line with a gap of one 50 kHz step, and must connect
    // whichever of them is asked.
    auto a = line(0, 0.5e6), b = line(0.55e6, 1e6);
    EXPECT_TRUE(a->CheckConnect(*b, 1e5));
    EXPECT_TRUE(b->CheckConnect(*a, 1e5));
    EXPECT_GT(a->GetPoint(0).Y, a->GetPoint(1).Y);  // left sorted by Y

    auto c = line(0, 0.6e6), d = line(0.3e6, 1e6);
    EXPECT_FALSE(c->CheckConnect(*d, 1e5));  // overlap of 300 kHz
    auto far = line(3e6, 4e6);
    // The gap is 2.5 MHz; even the generous 1e7 argument does not bridge it.
    EXPECT_FALSE(a->CheckConnect(*far, 1e7));  // too far apart

    TPointXYList one;
    one.AddXY(0, 0);
    // One point has no course that could be continued, so it never counts as a split curve.
    EXPECT_FALSE(one.CheckConnect(*a, 1e5));
}

TEST(PointXYList, SmoothSortAndReduce)
{
    TPointXYList s;
    s.AddXY(0, 0);
    s.AddXY(3, 3);
    s.AddXY(0, 0);
    s.Smooth();
    // The middle point becomes the mean of itself and its two neighbours, (0 + 3 + 0) / 3 = 1,
    // while the end points have only one neighbour and stay.
    EXPECT_EQ(s.GetPoint(1), (TPointXY{1, 1}));
    EXPECT_EQ(s.GetPoint(0), (TPointXY{0, 0}));
    EXPECT_EQ(s.GetPoint(2), (TPointXY{0, 0}));

    // Stable sorts: equal keys keep their order.
    TPointXYList t;
    t.AddXY(2, 10);
    t.AddXY(1, 30);
    t.AddXY(1, 20);
    t.AddXY(0, 30);
    // Y sorts downwards and X upwards. After this sort (1, 30) stands before (1, 20), and the
    // stable sort by X below must keep that order for their equal X.
    t.SortByY();
    EXPECT_EQ(t.GetPoint(0), (TPointXY{1, 30}));
    EXPECT_EQ(t.GetPoint(1), (TPointXY{0, 30}));
    EXPECT_EQ(t.GetPoint(3), (TPointXY{2, 10}));
    t.SortByX();
    EXPECT_EQ(t.GetPoint(1), (TPointXY{1, 30}));
    EXPECT_EQ(t.GetPoint(2), (TPointXY{1, 20}));

    TPointXYList r;
    for (int i = 0; i < 10000; ++i)
        r.AddXY(i * 1000.0, 6000 - i * 0.3);
    r.ReduceSamples(500);
    EXPECT_NEAR(r.Count(), 500, 10);
    // Thinning must leave both end points exactly as they were, or the curve would get shorter.
    EXPECT_EQ(r.GetPoint(0), (TPointXY{0, 6000}));
    EXPECT_EQ(r.GetPoint(r.Count() - 1), (TPointXY{9999 * 1000.0, 6000 - 9999 * 0.3}));
}

// The one-pass thinning keeps exactly the points of the textbook loop that
// deletes one point at a time and tests the same point again.
TEST(PointXYList, ReduceSamplesMatchesDeleteOneAtATime)
{
    TPointXYList l;
    uint32_t seed = 12345;
    double x = 0;
    for (int i = 0; i < 3000; ++i) {
        // Unsigned arithmetic wraps, so the sequence is the same on every run and platform. X
        // never decreases, as its increments are 0 to 4999.
        seed = seed * 1664525u + 1013904223u;
        x += (seed >> 8) % 5000;
        l.AddXY(x, 3000 + double((seed >> 4) % 900));
    }
    TPointXYList ref;
    ref.Assign(l);
    // 200 wanted points leave 199 intervals along the straight distance between the ends.
    const double step = ref.ScaledDistance(ref.GetPoint(0), ref.GetPoint(ref.Count() - 1)) / 199;
    int32_t i = 0;
    while (i < ref.Count() - 2) {
        // A point is dropped only if its successor is also within one step of point i. The index
        // then stays, as a new neighbour has moved up; stopping at Count() - 2 protects the last
        // point.
        if (ref.ScaledDistance(ref.GetPoint(i), ref.GetPoint(i + 1)) < step &&
            ref.ScaledDistance(ref.GetPoint(i), ref.GetPoint(i + 2)) < step)
            ref.Delete(i + 1);
        else
            ++i;
    }
    l.ReduceSamples(200);
    EXPECT_EQ(l.Points(), ref.Points());
    EXPECT_LT(l.Count(), 3000);
}

class PointXYFile : public ::testing::Test {
protected:
    QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A failed ASSERT leaves only this helper, not the calling test, and it requires the void
    // return type.
    void WriteAll(const QString& path, const QByteArray& b)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    QTemporaryDir dir;
};

TEST_F(PointXYFile, BlocksHaveTheirLayoutAndRoundTrip)
{
    TPointXYListList set;
    TPointXYList* c = set.AddList();
    c->AddXY(1e5, 3000);
    c->AddXY(2e5, 3100.5);
    c->AddXY(3e5, 3200);
    c->SetVisible(false);
    set.AddList();  // an empty curve
    // 64 bytes of header and 3 points of 16 bytes, two doubles each. The set adds its own 128
    // bytes in front, and the empty curve is a header alone.
    EXPECT_EQ(c->TotalSize(), 112);
    EXPECT_EQ(set.TotalSize(), 128 + 112 + 64);
    EXPECT_EQ(set.VisibleCount(), 1);
    EXPECT_EQ(set.GetMaxEntries(), 3);
    const QString path = dir.filePath("m.bin");
    {
        // The block ends the TFile's life before ReadAll opens the same path.
        TFile f(path);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(set.Save(f));
    }
    const QByteArray b = ReadAll(path);
    ASSERT_EQ(b.size(), 304);
    // "Modes" header
    EXPECT_EQ(b.mid(0, 20).toHex(), QByteArray("4d6f6465730000000001800030010000" "02000000"));
    EXPECT_EQ(b.mid(20, 108), QByteArray(108, '\0'));
    // first "Mode" header, then X, Y of the first point
    EXPECT_EQ(b.mid(128, 21).toHex(), QByteArray("4d6f64650000000000014000700000000300000000"));
    EXPECT_EQ(b.mid(149, 43), QByteArray(43, '\0'));
    EXPECT_EQ(b.mid(192, 16).toHex(), QByteArray("00000000006af840" "000000000070a740"));
    // The second curve starts at 128 + 112 = 240.
    EXPECT_EQ(b.mid(240, 21).toHex(), QByteArray("4d6f64650000000000014000400000000000000001"));

    TFile f(path);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    TPointXYListList back;
    ASSERT_TRUE(back.Load(f));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.GetList(0)->Points(), c->Points());
    EXPECT_FALSE(back.GetList(0)->Visible());
    EXPECT_TRUE(back.GetList(1)->Visible());
    EXPECT_EQ(back.GetList(2), nullptr);
}

TEST_F(PointXYFile, DamagedBlocksAreRefused)
{
    TPointXYListList set;
    set.AddList()->AddXY(1, 2);
    const QString path = dir.filePath("m.bin");
    {
        TFile f(path);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(set.Save(f));
    }
    const QByteArray good = ReadAll(path);
    struct Case {
        int offset;
        char value;
        const char* what;
    };
    // Each case changes one byte of a valid file. Offsets from 128 on lie in the curve header; the
    // others lie in the set header. A count larger than the data present must fail as surely as a
    // wrong identifier.
    const Case cases[] = {
        {0, 'm', "set identifier"},     {4, 'S', "set identifier"},  {9, 2, "set version"},
        {10, 64, "set header size"},    {128 + 3, 'E', "curve identifier"}, {128 + 4, 'x', "curve identifier"},
        {128 + 8, 1, "curve version"},  {128 + 10, 65, "curve header size"}, {128 + 19, 0x7f, "point count"},
        {16, 5, "curve count"},         {19, char(0x80), "negative curve count"},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        bad[c.offset] = c.value;
        WriteAll(path, bad);
        TFile f(path);
        ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
        TPointXYListList back;
        EXPECT_FALSE(back.Load(f)) << c.what;
    }
    // The whole file is 128 + 64 + 16 = 208 bytes, so this cuts into the only point.
    WriteAll(path, good.left(good.size() - 1));
    TFile f(path);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    TPointXYListList back;
    EXPECT_FALSE(back.Load(f));
}

// A short write is the false result alone: the program's own message
// names the file and the reason, so nothing else reports it (no second box,
// nothing on stderr).
TEST_F(PointXYFile, ShortWriteIsAFalseResultOnly)
{
    QStringList reports;
    TErrorReportHook old = SetErrorReportHook([&](const QString&, const QString& text) { reports << text; });
    TPointXYList l;
    l.AddXY(1, 2);
    TFile closed(dir.filePath("never.bin"));
    EXPECT_FALSE(l.Save(closed));
    // The hook holds a reference to the local list, so it must be replaced before the test
    // returns. Save is checked with EXPECT, which lets the test get here even when that check
    // fails.
    SetErrorReportHook(old);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(' ').toStdString();
}

}  // namespace
