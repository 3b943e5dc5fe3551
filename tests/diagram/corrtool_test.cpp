/*
 * Checks the stores behind clouds of 2-D and 3-D points, how they are painted and how a click
 * finds a point. Records go into a cloud's stream; a paint reads them, and a large pass keeps one
 * point per grid cell and stores the kept points in a second stream, the cache, for later
 * repaints. The position of the stream's reader links these steps: a paint moves it to the end, an
 * incremental paint goes on from there, and a hit test has to restore it. Most paint tests draw on
 * a recording device and count primitives, others compare pixels of an image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "base/ui/basctrl.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/axis2d.h"
#include "diagram/axis3d.h"
#include "diagram/corrtool.h"
#include "diagram/diagbase.h"

namespace {

// The four-pixel points drawn on a recording device.
int DrawnDots(const TRecordingPaintDevice& Dev)
{
    // A simple dot is a block of 2 x 2 pixels and is recorded as four points, so the number of
    // points is divided by 4.
    int n = 0;
    for (const auto& p : Dev.OfKind(TRecordedPrimitive::Points))
        n += int(p.points.size()) / 4;
    return n;
}

// A screen target of 96 pixels per inch (cells of 2 pixels) on a recording
// device, with a 2-D axis of one user unit per pixel over a data area of
// 1600 x 1200 pixels at (0, 0).
class CloudFixture : public ::testing::Test {
protected:
    CloudFixture() : FDev(1600, 1200, 96), FTarget(tdScreen, &FCanvas, 96), FAxis(nullptr)
    {
        // Without a frame the data area is the whole origin rectangle. User Y runs upwards and
        // pixel rows downwards: the point (10, 10) lands on the pixel (10, 1200 - 10) = (10,
        // 1190).
        FAxis.SetAxisFrame(0);
        FAxis.SetOrigin(QRect(0, 0, 1600, 1200));
        View(0, 1600, 0, 1200);
    }
    // The new ranges have to be set before RealizeWorld, which puts them into effect for the
    // conversions.
    void View(float xlo, float xhi, float ylo, float yhi)
    {
        FAxis.SetUserUnitsX(xlo, xhi, 0);
        FAxis.SetUserUnitsY(ylo, yhi, 0);
        FAxis.RealizeWorld();
    }
    // Paints on the recording device, emptied first.
    void Paint(TSingleCorr& c, bool all = true)
    {
        FDev.Clear();
        PaintOn(&FDev, c, FTarget, all);
    }
    void PaintOn(QPaintDevice* Device, TSingleCorr& c, TTargetInfo& Target, bool all = true)
    {
        // The targets point to FCanvas, not to a device. Whatever device the canvas is begun on is
        // the one they draw on, so one target serves both the recorder and the images.
        ASSERT_TRUE(FCanvas.Begin(Device));
        TCorrPaintInfo info;
        info.TargetInfo = &Target;
        info.Axis2D = &FAxis;
        // True repaints the whole cloud; false draws only the records behind the reader's
        // position.
        info.AllPoints = all;
        c.Paint2D(info);
        FCanvas.End();
    }
    // The four-pixel points drawn, and the point primitives (batches).
    int Drawn() const { return DrawnDots(FDev); }
    int Batches() const { return int(FDev.OfKind(TRecordedPrimitive::Points).size()); }

    TRecordingPaintDevice FDev;
    TCanvas FCanvas;
    TTargetInfo FTarget;
    TAxis2D FAxis;
};

// Simple dots, no lines.
std::unique_ptr<TSingleCorr> SimpleCloud()
{
    auto c = std::make_unique<TSingleCorr>(16);
    // The style is a copy: changes reach the cloud only through SetGraphStyle.
    TGraphStyle s = c->GraphStyle();
    s.SetDotStyle(TDotStyle::dsSimple);
    c->SetGraphStyle(s);
    return c;
}

// N records, two at a time in one pixel, the pairs 4 pixels apart.
void FillPairs(TSingleCorr& c, int n)
{
    // A row holds 390 pairs, from x = 10 to 10 + 4 * 389 = 1566. 50000 records make 25000 pairs in
    // 65 rows, up to y = 266, so all of them lie in the visible range. Records 0 and 1 are (10,
    // 10) and (10.25, 10.25); the next pair is 4 pixels away and so falls into another 2-pixel
    // cell.
    for (int i = 0; i < n; ++i) {
        const int pair = i / 2;
        const float x = 10 + 4 * (pair % 390), y = 10 + 4 * (pair / 390);
        ASSERT_TRUE(c.StoreDataXY(x + (i % 2) * 0.25f, y + (i % 2) * 0.25f));
    }
}

// Index counts from 1 and DSetNo is 0 when only X and Y are given. The values are exact in binary,
// so they are compared without a tolerance.
TEST(CorrStore, StoreDataXYNumbersTheRecords)
{
    TSingleCorr c(16);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(c.StoreDataXY(1.5f * i, -2.0f * i));
    ASSERT_TRUE(c.TempStream().ResetRead());
    TCorrData2D r[3];
    ASSERT_TRUE(c.TempStream().Read(r, 3));
    const int32_t idx[] = {1, 2, 3};
    const float xs[] = {0, 1.5f, 3}, ys[] = {0, -2, -4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].Index, idx[i]);
        EXPECT_EQ(r[i].DSetNo, 0);
        EXPECT_EQ(r[i].XValue, xs[i]);
        EXPECT_EQ(r[i].YValue, ys[i]);
    }
    EXPECT_EQ(c.RecordCount(), 3);
    // ResetWrite empties the store, both the record count and the stream.
    EXPECT_TRUE(c.ResetWrite());
    EXPECT_EQ(c.RecordCount(), 0);
    EXPECT_EQ(c.TempStream().Count(), 0);
}

TEST(CorrStore, FastFindXValueStandsAtOrBeforeTheFirstNotSmaller)
{
    TSingleCorr c(16);
    for (int i = 0; i < 1000; ++i)
        c.StoreDataXY(float(i), 0);
    // X equals the position of the record, so the first value not below 500.5 stands at 501. The
    // search may stop a little before it, but not behind it, where a reader going forward would
    // miss it.
    ASSERT_TRUE(c.FastFindXValue(500.5f));
    EXPECT_GE(c.TempStream().ReadIndex(), 499);
    EXPECT_LE(c.TempStream().ReadIndex(), 501);
    // A value below all records leads to the first one and is no failure.
    ASSERT_TRUE(c.FastFindXValue(-5));
    EXPECT_EQ(c.TempStream().ReadIndex(), 0);
}

TEST_F(CloudFixture, SmallPassDrawsEveryPointAndKeepsNoCache)
{
    auto c = SimpleCloud();
    // One record short of the 50000 at which the next test sees thinning, so both dots of a pair
    // are drawn although they share a pixel.
    FillPairs(*c, 49999);
    Paint(*c);
    EXPECT_EQ(Drawn(), 49999);
    EXPECT_EQ(Batches(), 1);
    EXPECT_FALSE(c->SubStreamInfo().Valid);
}

TEST_F(CloudFixture, LargePassThinsToOnePointPerCellAndBuildsTheCache)
{
    auto c = SimpleCloud();
    FillPairs(*c, 50000);
    Paint(*c);
    EXPECT_EQ(Drawn(), 25000);
    EXPECT_TRUE(c->SubStreamInfo().Valid);
    // The cache holds the 25000 kept points, while LastIndex counts the records it covers, all
    // 50000.
    EXPECT_EQ(c->SubStreamCount(), 25000);
    EXPECT_EQ(c->SubStreamInfo().LastIndex, 50000);
    // the first of the two points in a cell is the one drawn
    const QPolygonF pts = FDev.OfKind(TRecordedPrimitive::Points).front().points;
    EXPECT_EQ(pts[0], QPointF(10, 1190));
}

TEST_F(CloudFixture, PointsBeyondOneBatchAreDrawnInTwo)
{
    // The cloud is large enough to be thinned, but with 4 pixels between the points nothing is
    // dropped. 65000 dots fill one batch and the last one opens a second.
    auto c = SimpleCloud();
    // 65001 points, each in its own cell
    for (int i = 0; i < 65001; ++i)
        ASSERT_TRUE(c->StoreDataXY(float(2 + 4 * (i % 395)), float(2 + 4 * (i / 395))));
    Paint(*c);
    const auto batches = FDev.OfKind(TRecordedPrimitive::Points);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].points.size(), 65000u * 4);
    EXPECT_EQ(batches[1].points.size(), 4u);
}

// After a full paint of a large cloud the reader is put back to the start:
// a repaint from the cache does not move it, a rebuild reads to the end.
TEST_F(CloudFixture, CacheIsReusedForSmallPansAndRebuiltForLargeOnes)
{
    // The views are 1600 x 1200 units, so a pan by 8 or 6 units is 0.5 % and one by 32 or 24 is 2
    // %. The limit for reuse lies in between and holds for each direction by itself.
    struct TCase {
        const char* Name;
        float XLo, YLo;
        bool Reused;
    } cases[] = {
        {"unchanged", 0, 0, true},
        {"X by 0.5 %", 8, 0, true},
        {"Y by 0.5 %", 0, 6, true},
        {"X by 2 %", 32, 0, false},
        {"Y by 2 %", 0, 24, false},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        // Each case needs a new cloud, or it would start from the cache left by the case before.
        auto c = SimpleCloud();
        FillPairs(*c, 50000);
        View(0, 1600, 0, 1200);
        Paint(*c);
        ASSERT_TRUE(c->SubStreamInfo().Valid);
        c->ResetRead();
        View(k.XLo, k.XLo + 1600, k.YLo, k.YLo + 1200);
        Paint(*c);
        EXPECT_TRUE(c->SubStreamInfo().Valid);
        if (k.Reused) {
            // A reused cache also keeps the range it was built for, which starts at 0, and not the
            // range now painted.
            EXPECT_EQ(c->TempStream().ReadIndex(), 0);
            EXPECT_EQ(c->SubStreamInfo().XUsLo, 0);
            EXPECT_EQ(c->SubStreamInfo().YUsLo, 0);
        } else {
            EXPECT_EQ(c->TempStream().ReadIndex(), 50000);
            EXPECT_EQ(c->SubStreamInfo().XUsLo, k.XLo);
            EXPECT_EQ(c->SubStreamInfo().YUsLo, k.YLo);
        }
    }
}

TEST_F(CloudFixture, CachedRepaintAddsTheRecordsStoredSince)
{
    auto c = SimpleCloud();
    FillPairs(*c, 50000);
    Paint(*c);
    c->StoreDataXY(1500, 1100);
    c->StoreDataXY(1501, 1100);
    c->StoreDataXY(1510, 1100);
    Paint(*c);
    // The first two new points are one pixel apart and still count separately: records added to a
    // cached picture are drawn without thinning, 25000 + 3.
    EXPECT_EQ(Drawn(), 25003);
    EXPECT_EQ(c->TempStream().ReadIndex(), 50003);
}

TEST_F(CloudFixture, IncrementalPaintDrawsOnlyTheNewRecords)
{
    auto c = SimpleCloud();
    for (int i = 0; i < 10; ++i)
        c->StoreDataXY(float(100 + 10 * i), 100);
    // The full paint leaves the reader behind the tenth record, which is where the incremental one
    // starts.
    Paint(*c);
    EXPECT_EQ(Drawn(), 10);
    c->StoreDataXY(500, 600);
    c->StoreDataXY(510, 600);
    c->StoreDataXY(520, 600);
    Paint(*c, false);
    const auto batches = FDev.OfKind(TRecordedPrimitive::Points);
    ASSERT_EQ(batches.size(), 1u);
    const QPolygonF& p = batches[0].points;
    // Three dots of four points each; entries 0, 4 and 8 are their first pixels. User y = 600 is
    // pixel row 1200 - 600 = 600.
    ASSERT_EQ(p.size(), 12);
    EXPECT_EQ(p[0], QPointF(500, 600));
    EXPECT_EQ(p[4], QPointF(510, 600));
    EXPECT_EQ(p[8], QPointF(520, 600));
    // nothing new: nothing drawn
    Paint(*c, false);
    EXPECT_EQ(Batches(), 0);
}

TEST_F(CloudFixture, XIncrementalAxisStopsBehindTheVisibleRange)
{
    for (bool incremental : {false, true}) {
        auto c = SimpleCloud();
        // On an incremental axis X is taken to ascend, so the pass ends at 2000, the first value
        // beyond the range, and 30 is not reached: 2 dots. Otherwise only 2000 itself is skipped:
        // 3 dots.
        for (float x : {10.0f, 20.0f, 2000.0f, 30.0f})
            c->StoreDataXY(x, 100);
        FAxis.SetIsXIncremental(incremental);
        Paint(*c);
        EXPECT_EQ(Drawn(), incremental ? 2 : 3) << incremental;
    }
}

TEST_F(CloudFixture, InvisibleAndPaintReplacedCloudsDrawNothing)
{
    auto c = SimpleCloud();
    c->StoreDataXY(100, 100);
    c->SetVisible(false);
    Paint(*c);
    EXPECT_EQ(FDev.Primitives().size(), 0u);
    c->SetVisible(true);
    int calls = 0;
    // A handler in OnPaint replaces the cloud's own drawing. It is called once and the cloud adds
    // nothing to it.
    c->OnPaint = [&calls] { ++calls; };
    Paint(*c);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(FDev.Primitives().size(), 0u);
}

TEST_F(CloudFixture, SymbolsAreStampedOncePerPoint)
{
    TMultiCorr m(cor2D);
    TSingleCorr* c = m.AddPlane();
    // These are the defaults that a multi-cloud gives to a new plane, so the style is not set
    // here.
    EXPECT_EQ(c->GraphStyle().DotStyle(), TDotStyle::dsCircle);
    EXPECT_EQ(c->GraphStyle().BarStyle(), TBarStyle::bsNone);
    for (int i = 0; i < 3; ++i)
        c->StoreDataXY(float(100 + 50 * i), 300);
    Paint(*c);
    // The circle reaches the device as an image, once per point, and not as an ellipse.
    const auto images = FDev.OfKind(TRecordedPrimitive::Image);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(FDev.OfKind(TRecordedPrimitive::Ellipse).size(), 0u);
    // each stamp is centred on its point (within the half pixel of an odd size)
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(images[size_t(i)].rect.center().x(), 100 + 50 * i, 0.5) << i;
        // User y = 300 is pixel row 1200 - 300 = 900.
        EXPECT_NEAR(images[size_t(i)].rect.center().y(), 900, 0.5) << i;
    }
}

TEST_F(CloudFixture, LinesSkipPointsWithinACellAndContinueTheLine)
{
    auto c = SimpleCloud();
    TGraphStyle s = c->GraphStyle();
    s.SetBarStyle(TBarStyle::bsLine);
    s.SetDotStyle(TDotStyle::dsNone);
    c->SetGraphStyle(s);
    for (float x : {100.0f, 101.0f, 102.0f, 110.0f, 200.0f})
        c->StoreDataXY(x, 600);
    Paint(*c);
    // 101 and 102 lie within a cell of the last kept point
    EXPECT_EQ(c->SubStreamCount(), 3);
    EXPECT_TRUE(c->SubStreamInfo().Valid);
    EXPECT_EQ(c->SubStreamInfo().LastPoint, QPoint(200, 600));
    // a new record continues from the last point drawn
    c->StoreDataXY(300, 500);
    Paint(*c, false);
    const auto lines = FDev.OfKind(TRecordedPrimitive::Line);
    // Only the new stretch is drawn. Its start comes from LastPoint, as the record before it was
    // already read by the full paint.
    ASSERT_EQ(lines.size(), 1u);
    // (the canvas leaves the end pixel out)
    EXPECT_EQ(lines[0].points[0], QPointF(200, 600));
    EXPECT_NEAR(lines[0].points[1].x(), 300, 1);
    EXPECT_NEAR(lines[0].points[1].y(), 700, 1);
}

TEST_F(CloudFixture, PrintNeverUsesOrKeepsTheCache)
{
    auto c = SimpleCloud();
    FillPairs(*c, 50000);
    Paint(*c);
    ASSERT_TRUE(c->SubStreamInfo().Valid);
    // The same axis and canvas, but a bitmap target: this counts as printing.
    TTargetInfo bitmap(tdBitmap, &FCanvas, 96);
    FDev.Clear();
    PaintOn(&FDev, *c, bitmap);
    // The print is thinned like a screen paint, but from the records. It also leaves the cache
    // invalid, so the next screen paint has to build it again.
    EXPECT_EQ(Drawn(), 25000);
    EXPECT_EQ(c->TempStream().ReadIndex(), 50000);
    EXPECT_FALSE(c->SubStreamInfo().Valid);
}

TEST_F(CloudFixture, SimpleDotsAreWrittenIntoImages)
{
    QImage img(1600, 1200, QImage::Format_RGB32);
    img.fill(Qt::black);
    auto c = SimpleCloud();
    TGraphStyle s = c->GraphStyle();
    // The colour has red in its lowest byte, so 0x00FFFF is red plus green. The entry for bcBlack
    // applies only to a black background, which is why the target's background is set to match.
    s.Symbol()->Color[bcBlack].ColFrame = 0x00FFFF;  // the symbol pen: yellow
    c->SetGraphStyle(s);
    FTarget.SetBkgndColor(bcBlack);
    c->StoreDataXY(100, 100);
    // This dot would cover columns 1599 and 1600, and the image ends at 1599. Only its left half
    // may be written.
    c->StoreDataXY(1599, 1000);  // at the right edge: half outside
    PaintOn(&img, *c, FTarget);
    const QRgb y = qRgb(255, 255, 0), k = qRgb(0, 0, 0);
    // The point is the upper left pixel of its dot: (100, 100) covers columns 100 and 101 and rows
    // 1100 and 1101.
    EXPECT_EQ(img.pixel(100, 1100), y);
    EXPECT_EQ(img.pixel(101, 1100), y);
    EXPECT_EQ(img.pixel(100, 1101), y);
    EXPECT_EQ(img.pixel(101, 1101), y);
    EXPECT_EQ(img.pixel(102, 1100), k);
    EXPECT_EQ(img.pixel(99, 1100), k);
    EXPECT_EQ(img.pixel(1599, 200), y);
    EXPECT_EQ(img.pixel(1599, 201), y);
}

// A repaint from the cache writes the same four-pixel dots straight into an
// image, leaves out the cached points that the pan moved beyond the axis
// range and draws nothing else. The image is larger than the data area so
// that such a point would land on it.
TEST_F(CloudFixture, CachedRepaintWritesDotsIntoImages)
{
    QImage img(1700, 1300, QImage::Format_RGB32);
    auto c = SimpleCloud();
    TGraphStyle s = c->GraphStyle();
    s.Symbol()->Color[bcBlack].ColFrame = 0x00FFFF;  // yellow
    c->SetGraphStyle(s);
    FTarget.SetBkgndColor(bcBlack);
    // 49996 equal records and the four below make 50000, just enough for a cache. It keeps five
    // points, one for each place.
    for (int i = 0; i < 49996; ++i)
        ASSERT_TRUE(c->StoreDataXY(400, 300));  // one cell: one point kept
    ASSERT_TRUE(c->StoreDataXY(100, 100));
    ASSERT_TRUE(c->StoreDataXY(1591, 500));
    ASSERT_TRUE(c->StoreDataXY(1592.4f, 700));  // right of the panned X range
    ASSERT_TRUE(c->StoreDataXY(300, 5.6f));     // below the panned Y range
    img.fill(Qt::black);
    PaintOn(&img, *c, FTarget);
    ASSERT_TRUE(c->SubStreamInfo().Valid);
    ASSERT_EQ(c->SubStreamCount(), 5);
    c->ResetRead();
    // Now (400, 300) lands on (408, 906). 1592.4 would land on column 1600 and 5.6 on row 1200,
    // both just outside the data area but inside the image, so a missing range check would show.
    View(-8, 1592, 6, 1206);  // 0.5 % in both directions: x + 8, 1206 - y
    img.fill(Qt::black);
    PaintOn(&img, *c, FTarget);
    EXPECT_EQ(c->TempStream().ReadIndex(), 0);  // from the cache

    const QRgb y = qRgb(255, 255, 0), k = qRgb(0, 0, 0);
    // The dot of (1591, 500) starts in column 1599 and spills into 1600. That column can therefore
    // be written, and the missing dot of (1592.4, 700) is due to its position beyond the range.
    struct TPix {
        int X, Y;
        QRgb Col;
    } pixels[] = {
        {408, 906, y},   {409, 906, y},   {408, 907, y},   {409, 907, y},   // (400, 300)
        {108, 1106, y},  {109, 1106, y},  {108, 1107, y},  {109, 1107, y},  // (100, 100)
        {107, 1106, k},  {110, 1106, k},  {108, 1105, k},  {108, 1108, k},  //
        {1599, 706, y},  {1600, 706, y},  {1599, 707, y},  {1600, 707, y},  // (1591, 500)
        {1600, 506, k},  {1601, 506, k},  {1600, 507, k},                   // (1592.4, 700)
        {308, 1200, k},  {309, 1200, k},  {308, 1201, k},                   // (300, 5.6)
    };
    int yellow = 0;
    for (const TPix& p : pixels) {
        EXPECT_EQ(img.pixel(p.X, p.Y), p.Col) << p.X << ", " << p.Y;
        yellow += p.Col == y;
    }
    // The whole image is searched: three dots of four pixels make 12, so no stray pixel is left
    // over. The second count shows that the table names all 12.
    int found = 0;
    for (int row = 0; row < img.height(); ++row)
        for (int col = 0; col < img.width(); ++col)
            found += img.pixel(col, row) == y;
    EXPECT_EQ(found, 12);
    EXPECT_EQ(yellow, 12);
}

// The cache lists the kept points by grid row and, within a row, by grid
// column, whatever the order of the records: 5000 cells of 2 x 2 pixels,
// each stored 10 times, scrambled.
TEST_F(CloudFixture, CacheHoldsTheKeptPointsRowByRowAndByColumn)
{
    std::vector<std::pair<int, int>> cells;  // (row, column)
    std::set<std::pair<int, int>> seen;
    // A fixed start value gives the same cells in every run. The unsigned arithmetic wraps around
    // by definition, and the lowest 8 bits are dropped because they vary least in such a
    // generator.
    uint32_t r = 5;
    while (cells.size() < 5000) {
        r = r * 1664525u + 1013904223u;
        const int row = int((r >> 8) % 600);
        r = r * 1664525u + 1013904223u;
        const int col = int((r >> 8) % 800);
        // The set lets a cell in only once, so 5000 different cells out of 600 x 800 are sure to
        // result.
        if (seen.insert({row, col}).second)
            cells.push_back({row, col});
    }
    auto c = SimpleCloud();
    for (size_t i = 0; i < 50000; ++i) {
        // 7919 and 5000 have no common divisor, so each run of 5000 records visits every cell once
        // in a scrambled order, and 50000 records visit it ten times.
        const auto [row, col] = cells[(i * 7919) % cells.size()];
        ASSERT_TRUE(c->StoreDataXY(float(2 * col), float(1200 - 2 * row)));  // the pixel (2 col, 2 row)
    }
    Paint(*c);
    ASSERT_TRUE(c->SubStreamInfo().Valid);
    ASSERT_EQ(c->SubStreamCount(), 5000);
    // Pairs sort by row and then by column, the order expected of the cache.
    std::sort(cells.begin(), cells.end());
    ASSERT_TRUE(c->SubStream().ResetRead());
    for (const auto& [row, col] : cells) {
        TCorrPointF p;
        // The cache holds user coordinates, not pixels. They are whole numbers here, so the
        // comparison can be exact.
        ASSERT_TRUE(c->SubStream().Read(p));
        ASSERT_EQ(p.X, float(2 * col)) << row << ", " << col;
        ASSERT_EQ(p.Y, float(1200 - 2 * row)) << row << ", " << col;
    }
}

// A cloud that rebuilds its cache paints the picture a fresh cloud of the
// same records paints: nothing of the working memory of an earlier pass (a
// larger or a smaller grid, more kept points) nor of the cache it writes
// over (of more than one view of the store, then less, then more again)
// shows in the next one. The cache keeps its file, grown to the largest
// cache; emptying the cloud releases it and the working memory.
TEST_F(CloudFixture, RebuildsPaintWhatAFreshCloudPaints)
{
    QImage img(1600, 1200, QImage::Format_RGB32), fresh(1600, 1200, QImage::Format_RGB32);
    // The start value is the same for each cloud, so all clouds hold the same records. The shift
    // binds before the mask: values from 0 to 2047 give X up to 1637.6 and Y up to 1228.2, so some
    // points fall outside the view.
    auto fill = [](TSingleCorr& c) {
        uint32_t r = 99;
        for (int i = 0; i < 300000; ++i) {
            r = r * 1664525u + 1013904223u;
            const float x = float(r >> 8 & 0x7FF) * 0.8f;
            r = r * 1664525u + 1013904223u;
            ASSERT_TRUE(c.StoreDataXY(x, float(r >> 8 & 0x7FF) * 0.6f));
        }
    };
    auto cloud = [&] {
        auto c = SimpleCloud();
        TGraphStyle s = c->GraphStyle();
        s.Symbol()->Color[bcBlack].ColFrame = 0x00FFFF;  // yellow
        c->SetGraphStyle(s);
        fill(*c);
        return c;
    };
    FTarget.SetBkgndColor(bcBlack);
    auto c = cloud();
    int64_t cacheFile = 0;  // the size of the cache's file after the first paint
    // Each step moves the view too far for the cache to be reused. The third shrinks the grid from
    // 800 x 600 cells to 350 x 250, and the fourth goes back to the large one.
    struct TStep {
        const char* Name;
        QRect Origin;
        float XLo, YLo;
    } steps[] = {
        {"first", QRect(0, 0, 1600, 1200), 0, 0},
        {"panned by 3 %", QRect(0, 0, 1600, 1200), 48, 36},
        {"smaller area", QRect(0, 0, 700, 500), 100, 80},
        {"larger again", QRect(0, 0, 1600, 1200), 10, 20},
    };
    for (const TStep& k : steps) {
        SCOPED_TRACE(k.Name);
        FAxis.SetOrigin(k.Origin);
        // The range is as wide as the area in pixels, which keeps one user unit per pixel at each
        // size.
        View(k.XLo, k.XLo + k.Origin.width(), k.YLo, k.YLo + k.Origin.height());
        c->ResetRead();
        img.fill(Qt::black);
        PaintOn(&img, *c, FTarget);
        ASSERT_TRUE(c->SubStreamInfo().Valid);
        EXPECT_EQ(c->SubStreamInfo().XUsLo, k.XLo);
        // The reference has no earlier pass behind it, so a difference can only come from what the
        // reused cloud carried over.
        auto f = cloud();
        fresh.fill(Qt::black);
        PaintOn(&fresh, *f, FTarget);
        EXPECT_TRUE(img == fresh);
        int drawn = 0;  // points were drawn
        for (int row = 0; row < img.height(); ++row)
            for (int col = 0; col < img.width(); ++col)
                drawn += img.pixel(col, row) != qRgb(0, 0, 0);
        // Without this, two empty images would pass as equal.
        EXPECT_GT(drawn, 10000);
        // written over, not made anew for a smaller cache
        if (cacheFile == 0)
            cacheFile = c->SubStream().FileSize();
        EXPECT_GE(c->SubStream().FileSize(), cacheFile);
    }
    EXPECT_GT(c->KeptBytes(), 0);
    ASSERT_TRUE(c->ResetWrite());
    EXPECT_EQ(c->KeptBytes(), 0);
}

// ------------------------------------------------------------- hit tests

TEST_F(CloudFixture, ClosestPointNamesTheHigherCloudAtEqualDistance)
{
    TMultiCorr m(cor2D);
    TSingleCorr* a = m.AddPlane();
    TSingleCorr* b = m.AddPlane();
    // The braces are Index, DSetNo, X and Y. Unlike StoreDataXY this call takes the caller's
    // numbers, so a hit can be traced to its record.
    a->StoreCorrData2D({7, 70, 300, 300});
    b->StoreCorrData2D({8, 80, 300, 300});
    a->StoreCorrData2D({9, 90, 500, 500});
    b->StoreCorrData2D({10, 100, 503, 500});
    // In pixels both clouds have a point at (300, 900), so the first click is 2 away from each and
    // the later plane wins. The other points are (500, 700) and (503, 700): a click at 501 is 1
    // and 2 away and names plane 1, one at 502 is 2 and 1 away and names plane 2. Planes count
    // from 1.
    struct TCase {
        QPoint Click;
        int32_t Plane, Index, DSetNo;
        float Distance;
    } cases[] = {
        {{302, 900}, 2, 8, 80, 2},
        {{501, 700}, 1, 9, 90, 1},
        {{502, 700}, 2, 10, 100, 1},
    };
    for (const TCase& k : cases) {
        TMouseClickInfo info;
        info.X = k.Click.x();
        info.Y = k.Click.y();
        info.CatchRadius = 5;
        ASSERT_TRUE(m.FindClosestPoint2D(FAxis, info)) << k.Click.x();
        EXPECT_EQ(info.PlaneIndex, k.Plane);
        EXPECT_EQ(info.Index, k.Index);
        EXPECT_EQ(info.DSetNo, k.DSetNo);
        EXPECT_FLOAT_EQ(info.Distance, k.Distance);
        EXPECT_TRUE(info.Found);
    }
    TMouseClickInfo far;
    far.X = 1000;
    far.Y = 100;
    far.CatchRadius = 5;
    // Nothing within the catch radius gives false, and so does a cloud without records.
    EXPECT_FALSE(m.FindClosestPoint2D(FAxis, far));
    TMultiCorr empty(cor2D);
    empty.AddPlane();
    EXPECT_FALSE(empty.FindClosestPoint2D(FAxis, far));
}

TEST_F(CloudFixture, HitTestsLeaveTheReaderWhereItStood)
{
    TMultiCorr m(cor2D);
    TSingleCorr* a = m.AddPlane();
    for (int i = 0; i < 100; ++i)
        a->StoreDataXY(float(10 * i), 300);
    // Both kinds of axis are tried, with the reader at the start, in the middle and at the end,
    // since a search moves the reader and has to put it back in each case.
    for (bool incremental : {false, true}) {
        FAxis.SetIsXIncremental(incremental);
        for (int32_t pos : {0, 37, 100}) {
            if (pos < 100) {
                ASSERT_TRUE(a->TempStream().SetReadIndex(pos));
            } else {
                // at the end, as a paint leaves it
                TCorrData2D r;
                ASSERT_TRUE(a->TempStream().SetReadIndex(99));
                ASSERT_TRUE(a->TempStream().Read(&r, 1));
            }
            TMouseClickInfo hit;
            hit.X = 402;
            hit.Y = 900;
            hit.CatchRadius = 4;
            EXPECT_TRUE(m.FindClosestPoint2D(FAxis, hit));
            // Index counts from 1, so x = 400 belongs to record 41. The click at 402 is 2 pixels
            // away, within the radius of 4.
            EXPECT_EQ(hit.Index, 41);
            EXPECT_EQ(a->TempStream().ReadIndex(), pos);
            TMouseClickInfo idx;
            EXPECT_TRUE(m.FindIndex2D(0, 55, FAxis, idx));
            EXPECT_EQ(idx.PlaneIndex, 1);
            // Record 55 is the one stored with i = 54, so X is 540.
            EXPECT_EQ(idx.UserX, 540);
            EXPECT_EQ(idx.DispPoint, QPoint(540, 900));
            // Success shows in the return value only; Found stays false after a search by index.
            EXPECT_FALSE(idx.Found);
            EXPECT_EQ(a->TempStream().ReadIndex(), pos);
            TMouseClickInfo none;
            EXPECT_FALSE(m.FindIndex2D(0, 101, FAxis, none));
            EXPECT_FALSE(m.FindIndex2D(2, 55, FAxis, none));
            // A search that fails has to restore the reader as well.
            EXPECT_EQ(a->TempStream().ReadIndex(), pos);
        }
    }
}

TEST(CorrMulti, PlanesCountsAndAssign)
{
    TMultiCorr m(cor3D);
    m.SetPlanes(3);
    EXPECT_EQ(m.Planes(), 3);
    // A 3-D record has one value more than a 2-D one: its size is 20, against the 16 given to the
    // 2-D clouds above.
    EXPECT_EQ(m.GetPlane(1)->TempStream().SetSize(), 20);
    // Planes are numbered from 1 to 3; a number beyond them gives null and no new plane.
    EXPECT_EQ(m.GetPlane(4), nullptr);
    m.GetPlane(1)->StoreDataXYZ(1, 2, 3);
    m.GetPlane(3)->StoreDataXYZ(4, 5, 6);
    m.GetPlane(3)->StoreDataXYZ(7, 8, 9);
    EXPECT_EQ(m.GetCount(), 3);
    m.GetPlane(3)->TempStream().SetReadIndex(1);
    m.GetPlane(1)->TempStream().SetReadIndex(0);
    // Counts what lies behind each reader: one of the two records in plane 3, the only one in
    // plane 1 and none in the empty plane 2.
    EXPECT_EQ(m.GetPointsToDraw(false), 2);

    TMultiCorr copy(cor2D);
    copy.Assign(m);
    // Assign takes over the data type too: the copy was made as 2-D and becomes 3-D.
    EXPECT_EQ(copy.CorrDataType(), cor3D);
    EXPECT_EQ(copy.Planes(), 3);
    EXPECT_EQ(copy.GetCount(), 3);
    TCorrData3D r;
    ASSERT_TRUE(copy.GetPlane(3)->TempStream().ResetRead());
    ASSERT_TRUE(copy.GetPlane(3)->TempStream().Read(&r, 1));
    // Each plane numbers its own records, so the first one of plane 3 has Index 1, not 2.
    EXPECT_EQ(r.Index, 1);
    EXPECT_EQ(r.ZValue, 6);
    m.SetPlanes(1);
    EXPECT_EQ(m.Planes(), 1);
    EXPECT_TRUE(m.ResetWrite());
    EXPECT_EQ(m.GetCount(), 0);
}

// ------------------------------------------------------------- 3-D

class Cloud3DFixture : public ::testing::Test {
protected:
    // FControl is declared before FAxis and so exists when the axis receives its address. FMulti
    // owns the cloud; FCloud only points to it.
    Cloud3DFixture() : FDev(400, 400, 96), FTarget(tdScreen, &FCanvas, 96), FAxis(&FControl)
    {
        FAxis.SetAxisFrame(0);
        FAxis.SetOrigin(QRect(0, 0, 400, 400));
        FAxis.SetUserUnitsX(0, 10, 0);
        FAxis.SetUserUnitsY(0, 10, 0);
        FAxis.SetUserUnitsZ(0, 10, 0);
        FAxis.RealizeWorld();
        FCloud = FMulti.AddPlane();
        TGraphStyle s = FCloud->GraphStyle();
        s.SetDotStyle(TDotStyle::dsSimple);
        FCloud->SetGraphStyle(s);
        // Ten points on a line with X from 0 to 9 in the middle of Y and Z, so a limit on X alone
        // decides how many remain.
        for (int i = 0; i < 10; ++i)
            FCloud->StoreDataXYZ(float(i), 5, 5);
    }
    void Paint()
    {
        FDev.Clear();
        ASSERT_TRUE(FCanvas.Begin(&FDev));
        TCorrPaintInfo info;
        info.TargetInfo = &FTarget;
        info.Axis3Di = &FAxis;
        FMulti.Paint3D(info);
        FCanvas.End();
    }
    int Drawn() const { return DrawnDots(FDev); }
    TBasicControl FControl;
    TRecordingPaintDevice FDev;
    TCanvas FCanvas;
    TTargetInfo FTarget;
    TAxis3D FAxis;
    TMultiCorr FMulti{cor3D};
    TSingleCorr* FCloud;
};

TEST_F(Cloud3DFixture, PaintKeepsWhatTheClipCheckAccepts)
{
    Paint();
    EXPECT_EQ(Drawn(), 10);
    // The check receives user coordinates. X from 0 to 4 passes, which leaves 5 of the 10 points;
    // 4.5 lies between two of them, so rounding cannot matter.
    FCloud->OnClipCheck3D = [](const TURDVector3D& v) { return v.User.X < 4.5f; };
    Paint();
    EXPECT_EQ(Drawn(), 5);
}

TEST_F(Cloud3DFixture, FindIndexGivesTheRecordAndHonoursTheClipCheck)
{
    TMouseClickInfo info;
    ASSERT_TRUE(FMulti.FindIndex3D(0, 7, FAxis, info));
    EXPECT_EQ(info.PlaneIndex, 1);
    EXPECT_EQ(info.UserX, 6);
    EXPECT_EQ(info.UserZ, 5);
    // A search by index measures no distance to a click and reports 0.
    EXPECT_EQ(info.Distance, 0);
    FCloud->OnClipCheck3D = [](const TURDVector3D& v) { return v.User.X < 4.5f; };
    TMouseClickInfo clipped;
    // Record 7 has X = 6 and is clipped, so it is not found although it is stored. Record 3 has X
    // = 2 and passes.
    EXPECT_FALSE(FMulti.FindIndex3D(0, 7, FAxis, clipped));
    EXPECT_TRUE(FMulti.FindIndex3D(0, 3, FAxis, clipped));
}

// A 3-D axis that maps (x, y, z) to the pixel (x, y) and a click to the box
// +-r around it, to check the closest-point search alone.
class TFlatAxis3D : public IAxis3D {
public:
    bool Valid() const override { return true; }
    void FastUserToDisplay(float X, float Y, float, QPoint& Disp) const override { Disp = QPoint(int(X), int(Y)); }
    void UserToScreenEx(float X, float Y, float Z, QPoint& Disp, bool& IsVisible) const override
    {
        Disp = QPoint(int(X), int(Y));
        // A negative Z stands for a hidden point.
        IsVisible = Z >= 0;
    }
    // The two results are opposite corners of the box. It reaches from -100 to 100 in Z, so no
    // point of the test is excluded by its depth and a hidden one has to be rejected by its
    // visibility.
    void ScreenToUser(const QPoint& Pt, int32_t PixWidth, TPoint3D& P1, TPoint3D& P2) const override
    {
        P1 = {float(Pt.x() + PixWidth), float(Pt.y() - PixWidth), 100};
        P2 = {float(Pt.x() - PixWidth), float(Pt.y() + PixWidth), -100};
    }
    bool GetIsXIncremental() const override { return false; }
};

TEST(Corr3D, ClosestPointSkipsHiddenPointsAndNamesTheHigherCloud)
{
    TFlatAxis3D axis;
    TMultiCorr m(cor3D);
    TSingleCorr* a = m.AddPlane();
    TSingleCorr* b = m.AddPlane();
    // The braces are Index, DSetNo, X, Y and Z.
    a->StoreCorrData3D({1, 0, 10, 10, 1});
    a->StoreCorrData3D({2, 0, 50, 50, -1});  // hidden
    b->StoreCorrData3D({3, 0, 10, 10, 2});
    b->StoreCorrData3D({4, 0, 53, 50, 1});
    TMouseClickInfo hit;
    hit.X = 11;
    hit.Y = 10;
    hit.CatchRadius = 4;
    ASSERT_TRUE(m.FindClosestPoint3D(axis, hit));
    // Both clouds have a point at (10, 10), 1 pixel from the click. As in 2-D the later plane
    // wins, and UserZ = 2 confirms whose point it is.
    EXPECT_EQ(hit.PlaneIndex, 2);
    EXPECT_EQ(hit.Index, 3);
    EXPECT_EQ(hit.UserZ, 2);
    TMouseClickInfo hidden;
    hidden.X = 50;
    hidden.Y = 50;
    hidden.CatchRadius = 4;
    ASSERT_TRUE(m.FindClosestPoint3D(axis, hidden));
    // Record 2 lies exactly under the click but is hidden, so the search goes on to record 4 at x
    // = 53, which is 3 pixels away and within the radius of 4.
    EXPECT_EQ(hidden.Index, 4);
    EXPECT_FLOAT_EQ(hidden.Distance, 3);
}

}  // namespace
