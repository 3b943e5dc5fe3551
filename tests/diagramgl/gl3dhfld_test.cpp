// The height field's cells, colours, normals, strips and progress, through
// a recording sink (no OpenGL needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "base/grstyles.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/gl3dhfld.h"

namespace {

// Runs the height field without OpenGL: a handler supplies the heights, and the tests read single
// cells through QueryCell or take the whole net from BuildNet into a sink that stores what it is
// given. The fixture's diagram and work range are the state its tests share, and each test changes
// them before it queries or builds. The second half turns to TNetArraySink, which gathers strips
// into one vertex array and one index list. There the triangles drawn by the index list are
// compared with those of the plain row strips, so the order of drawing may differ but not the
// surface. Finish has to come before either array is read.
struct TRecordedVertex {
    float X, Z, H;
    TVec3 Normal;
};

class TRecordingSink : public TNetSink {
public:
    std::vector<std::vector<TRecordedVertex>> Strips;
    void BeginStrip() override { Strips.emplace_back(); }
    // Copies the values out, because the cell is only a reference for the length of the call. A
    // strip must have been begun first: back() on an empty list is undefined.
    void Vertex(float X, float Z, const TNetCell& c) override { Strips.back().push_back({X, Z, c.H, c.Normal}); }
    void EndStrip() override {}
};

// A diagram whose Y axis shows display units as user units (-2.5 .. 2.5).
struct FieldFixture : ::testing::Test {
    // The work range counts both ends: 0 to 3 in X and 0 to 5 in Z are four columns and six rows.
    // With user units equal to display units on the Y axis, the expected heights below can be
    // written down without converting them.
    FieldFixture()
    {
        d.Axis()->SetUserUnitsY(-2.5f, 2.5f, 0);
        f = new TGL3dHeightField(&d);
        f->WorkLo = {0, 0, 0};
        f->WorkHi = {3, 0, 5};
    }
    // Moves the field to height b and then updates it, in that order, so that cells queried
    // afterwards are measured from the new base.
    void SetBase(float b)
    {
        f->SetPosition({0, b, 0});
        f->UpdateObject();
    }
    TDiagramGL3D d;
    TGL3dHeightField* f;
};

}  // namespace

TEST_F(FieldFixture, CellsClipByTheirRowIndex)
{
    // Every cell has height 1, so differences between the cases come from the clipping, the base
    // and the row alone. Row 5 is the one the handler itself leaves out.
    f->OnGetHeight = [](float, float z, float& h, TColorVector&, TTexPoint&, bool& skip) {
        h = 1;
        skip = z == 5;
    };
    // A cell's height is counted from the base: 1 - 2.5 = -1.5. In the limiting and soft modes
    // rows 0 and 2 lie below the base of 2.5 and are clipped, to height 0 or to a skipped cell,
    // while row 3 lies above it and keeps -1.5. With base 0 even row 0 is kept, as 0 is not below
    // 0.
    struct Case {
        TZClipping clip;
        float base;
        int z;
        float h;
        bool skip;
    };
    for (const Case c : {
             Case{zcLimit, 2.5f, 0, 0, false}, Case{zcLimit, 2.5f, 2, 0, false}, Case{zcLimit, 2.5f, 3, -1.5f, false},
             Case{zcSoft, 2.5f, 2, 0, true}, Case{zcSoft, 2.5f, 3, -1.5f, false}, Case{zcNone, 2.5f, 0, -1.5f, false},
             Case{zcOpenGL, 2.5f, 0, -1.5f, false}, Case{zcLimit, 0, 0, 1, false}, Case{zcSoft, 0, 0, 1, false},
             Case{zcLimit, 2.5f, 5, 0, true},  // a skipped cell has height 0
         }) {
        // The clipping mode is set before SetBase, so that the update in there sees both new
        // settings.
        f->ZClipping = c.clip;
        SetBase(c.base);
        TNetCell cell;
        f->QueryCell(1, c.z, cell);
        EXPECT_FLOAT_EQ(cell.H, c.h) << c.clip << " base " << c.base << " row " << c.z;
        EXPECT_EQ(cell.Skip, c.skip) << c.clip << " base " << c.base << " row " << c.z;
    }
}

TEST_F(FieldFixture, WithoutAnEventTheBaseSkipsEveryCell)
{
    // A field with no height handler. The query must still fill the cell, with the skip flag set
    // and height 0.
    TGL3dTableField plain(&d);
    TNetCell cell;
    plain.QueryCell(0, 0, cell);
    EXPECT_TRUE(cell.Skip);
    EXPECT_EQ(cell.H, 0);
}

TEST_F(FieldFixture, ColourAndTextureMapping)
{
    const TColor table[5] = {RGBColor(10, 0, 0), RGBColor(20, 0, 0), RGBColor(30, 0, 0), RGBColor(40, 0, 0),
                             RGBColor(50, 0, 0)};
    float value = 0;
    // The handler reads value by reference, so each turn of the loops below changes the height
    // without installing a new handler.
    f->OnGetHeight = [&](float, float, float& h, TColorVector&, TTexPoint&, bool&) { h = value; };
    SetBase(0);
    // With the first flag false the table's colours go into the cells; with it true, further down,
    // the cells carry texture coordinates instead and the colour mode is none.
    f->SetupColors(0, 10, 5, table, scLin, false, false);
    EXPECT_EQ(f->ColorMode, hfcmAmbientAndDiffuse);
    EXPECT_FALSE(f->Options & hfoTextureCoordinates);
    // The index is the value's share of the range times 4: 6 gives 2.4, rounded to colour 2 (red
    // 30), and 6.5 gives 2.6, rounded to colour 3 (red 40). -3 and 20 fall outside and take the
    // first and the last colour.
    struct Case {
        float v;
        int red;
    };
    // 0 .. 10 onto the colours 0 .. 4, rounded and clamped
    for (const Case c : {Case{-3, 10}, Case{0, 10}, Case{6, 30}, Case{6.5f, 40}, Case{10, 50}, Case{20, 50}}) {
        value = c.v;
        TNetCell cell;
        f->QueryCell(0, 0, cell);
        // Cell colours run from 0 to 1, so red is scaled by 255 to compare it with the table, with
        // a little room for float rounding.
        EXPECT_NEAR(cell.Color.R * 255, c.red, 0.01) << c.v;
        EXPECT_EQ(cell.Color.A, 1);
    }
    f->SetupColors(0, 10, 5, table, scLin, true, false);
    EXPECT_EQ(f->ColorMode, hfcmNone);
    // The update comes after the switch to texture and before the texture is asked about.
    f->UpdateObject();
    EXPECT_TRUE(f->TextureEnabled());
    struct Tex {
        float v, s;
    };
    // S is the value's share of 0 to 10, held within 0 and 1 and not rounded to a colour: 2.5
    // gives 0.25, and 12 gives 1.2, cut to 1. T stays 0, since the colours vary along one
    // direction only.
    for (const Tex c : {Tex{5, 0.5f}, Tex{-1, 0}, Tex{12, 1}, Tex{2.5f, 0.25f}}) {
        value = c.v;
        TNetCell cell;
        f->QueryCell(0, 0, cell);
        EXPECT_FLOAT_EQ(cell.Tex.S, c.s) << c.v;
        EXPECT_EQ(cell.Tex.T, 0);
    }
}

TEST_F(FieldFixture, ColourTableDefaultsToTheRainbow)
{
    // the program's rainbow scale (base/grstyles), reversed with Inverse
    TColor rainbow[6], reversed[6];
    // FillColorScale takes the last index, SetupColors the number of colours: 5 here and 6 there
    // both mean six entries.
    FillColorScale(rainbow, 5, true, false);
    FillColorScale(reversed, 5, true, true);
    // A null table asks for the default colours. The last flag turns their order round.
    f->SetupColors(0, 1, 6, nullptr, scLin, false, false);
    EXPECT_EQ(f->ColorTable(), TColorTable(rainbow, rainbow + 6));
    f->SetupColors(0, 1, 6, nullptr, scLin, false, true);
    EXPECT_EQ(f->ColorTable(), TColorTable(reversed, reversed + 6));
    EXPECT_EQ(f->ColorTable().front(), rainbow[5]);
    EXPECT_EQ(f->ColorTable().back(), rainbow[0]);
    EXPECT_EQ(rainbow[0], RGBColor(255, 0, 255));  // magenta
    EXPECT_EQ(rainbow[5], RGBColor(255, 0, 0));    // red
}

TEST_F(FieldFixture, NormalsAndStripsOfARamp)
{
    // height = column index: a ramp rising along x
    f->OnGetHeight = [](float x, float, float& h, TColorVector&, TTexPoint&, bool&) { h = x; };
    // Three columns by three rows, the smallest net with an inner column and two strips that share
    // a row.
    f->WorkLo = {0, 0, 0};
    f->WorkHi = {2, 0, 2};
    SetBase(0);
    TRecordingSink sink;
    ASSERT_TRUE(f->BuildNet(sink));
    ASSERT_EQ(sink.Strips.size(), 2u);
    // each strip zig-zags between two rows, column by column
    const std::vector<std::array<float, 2>> xz0 = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    const std::vector<std::array<float, 2>> xz1 = {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}};
    // The height is checked against the X of the vertex, so a mix-up of rows and columns would
    // show here.
    for (size_t s = 0; s < 2; ++s) {
        const auto& xz = s == 0 ? xz0 : xz1;
        ASSERT_EQ(sink.Strips[s].size(), xz.size());
        for (size_t i = 0; i < xz.size(); ++i) {
            EXPECT_EQ(sink.Strips[s][i].X, xz[i][0]);
            EXPECT_EQ(sink.Strips[s][i].Z, xz[i][1]);
            EXPECT_EQ(sink.Strips[s][i].H, xz[i][0]);
        }
    }
    // central differences: (-2, 1, 0) inside, (-1, 1, 0) at the row ends
    const TVec3 inner = sink.Strips[0][2].Normal, end = sink.Strips[0][0].Normal;
    // Inside, the height difference is h(2) - h(0) = 2, and (-2, 1, 0) divided by sqrt(5) gives
    // -0.894427 and 0.447214. At the end only h(1) - h(0) = 1 is there, and (-1, 1, 0) divided by
    // sqrt(2) gives 0.707107 twice.
    EXPECT_NEAR(inner.X, -0.894427, 1e-6);
    EXPECT_NEAR(inner.Y, 0.447214, 1e-6);
    EXPECT_NEAR(inner.Z, 0, 1e-12);
    EXPECT_NEAR(end.X, -0.707107, 1e-6);
    EXPECT_NEAR(end.Y, 0.707107, 1e-6);
    // the last row's normals are computed too
    EXPECT_NEAR(sink.Strips[1][3].Normal.X, -0.894427, 1e-6);
}

TEST_F(FieldFixture, ProgressAndCancel)
{
    f->OnGetHeight = [](float, float, float& h, TColorVector&, TTexPoint&, bool&) { h = 0; };
    SetBase(0);
    std::vector<int> progress;
    f->OnBuildProgress = [&](int32_t p, bool&) { progress.push_back(p); };
    // A single row is a valid net: it is built and reported as 100 percent, but no strip can be
    // made without a second row.
    f->WorkHi = {3, 0, 0};  // one row
    TRecordingSink one;
    EXPECT_TRUE(f->BuildNet(one));
    EXPECT_EQ(progress, (std::vector<int>{100}));
    EXPECT_TRUE(one.Strips.empty());

    progress.clear();
    // The percentages are cut, not rounded: 2 of 3 rows are 66.67 and reported as 66.
    f->WorkHi = {3, 0, 2};  // three rows: whole percents done, 33, 66, 100
    TRecordingSink three;
    EXPECT_TRUE(f->BuildNet(three));
    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));

    progress.clear();
    f->OnBuildProgress = [&](int32_t p, bool& cancel) {
        progress.push_back(p);
        // Cancels after the second of three rows. The build returns false, 100 is never reported,
        // and the sink has not been given a strip by then.
        cancel = p >= 66;
    };
    TRecordingSink cancelled;
    EXPECT_FALSE(f->BuildNet(cancelled));
    EXPECT_EQ(progress, (std::vector<int>{33, 66}));
    EXPECT_EQ(cancelled.Strips.size(), 0u);
}

TEST_F(FieldFixture, SetScaleMapsBinsOntoTheAxis)
{
    d.Axis()->SetUserUnitsX(0, 1000, 0);
    // Bins 0 to 999 are laid on user units 0 to 1000, the full axis. Bin 0 thus sits at the left
    // end, -2.5, and 999 steps share the display width of 5.
    f->SetScale(0, 0, 999, 0, 1000);
    EXPECT_NEAR(f->Position().X, -2.5, 1e-12);
    EXPECT_NEAR(f->Scale().X, 5.0 / 999, 1e-12);
    // equal bins: nothing to scale by
    f->SetScale(2, 3, 3, 0, 1);
    EXPECT_EQ(f->Scale().Z, 1);
}

namespace {

// Feeds Sink the row strips of a net of Cols x Rows cells, as BuildNet
// gives them.
void FeedNet(TNetSink& Sink, int Cols, int Rows)
{
    // One default cell serves every vertex. X and Z alone tell the vertices apart, which is what
    // the tests below number them by.
    const TNetCell cell;
    // With a single row the loop does not run. With a single column each strip has just two
    // vertices, too few for a triangle.
    for (int z = 0; z + 1 < Rows; ++z) {
        Sink.BeginStrip();
        for (int x = 0; x < Cols; ++x) {
            Sink.Vertex(float(x), float(z), cell);
            Sink.Vertex(float(x), float(z + 1), cell);
        }
        Sink.EndStrip();
    }
}

// A cell as x + 1000 z.
using TTriangle = std::array<int, 3>;

// The triangles a strip of cells draws, each in its drawn winding and
// starting at its smallest cell; degenerate ones left out.
std::multiset<TTriangle> StripTriangles(const std::vector<int>& Cells)
{
    std::multiset<TTriangle> out;
    for (size_t i = 0; i + 2 < Cells.size(); ++i) {
        // A triangle strip turns its winding with every vertex, so the odd triangles swap their
        // first two cells to state the direction in which they are really drawn.
        TTriangle t = i % 2 == 0 ? TTriangle{Cells[i], Cells[i + 1], Cells[i + 2]}
                                 : TTriangle{Cells[i + 1], Cells[i], Cells[i + 2]};
        // Repeated cells occur where strips are joined into one list. Such a triangle has no area
        // and draws nothing.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        // Rotating keeps the winding and only fixes the start: (7, 3, 5) becomes (3, 5, 7), while
        // the reversed triangle (7, 5, 3) becomes (3, 7, 5) and stays different.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.insert(t);
    }
    return out;
}

}  // namespace

TEST(NetArraySink, BlocksOfColumnsRunDownAllRows)
{
    // 3 x 3 cells, blocks of one column. The vertices are numbered as the
    // strips first bring them: (x, z) (0, 0) 0, (0, 1) 1, (1, 0) 2, (1, 1) 3,
    // (2, 0) 4, (2, 1) 5, then (0, 2) 6, (1, 2) 7, (2, 2) 8.
    TNetArraySink sink(false, false, 1);
    FeedNet(sink, 3, 3);
    // The list holds four short strips of four indices. Each join repeats the last index and the
    // next first one, so there are 4 * 4 + 3 * 2 = 22 entries. Two extra indices a join keep every
    // strip starting at an even place, which preserves its winding.
    sink.Finish();
    EXPECT_EQ(sink.Data.size(), 9u * 6u);  // each cell once: position and normal
    EXPECT_EQ(sink.Data[6 * 6], 0.0f);     // vertex 6 is x 0, z 2
    EXPECT_EQ(sink.Data[6 * 6 + 2], 2.0f);
    // columns 0-1 down both strips, then columns 1-2
    EXPECT_EQ(std::vector<uint32_t>(sink.Indices.begin(), sink.Indices.end()),
              (std::vector<uint32_t>{0, 1, 2, 3, 3, 1, 1, 6, 3, 7, 7, 2, 2, 3, 4, 5, 5, 3, 3, 7, 5, 8}));
}

TEST(NetArraySink, DrawsTheTrianglesOfTheRowStrips)
{
    // The block counts steps between columns: 33 columns fill one block of 32 exactly, 34 leave
    // one step over, 70 make 32 + 32 + 5, and a block of 100 is wider than its net.
    struct Case {
        int Cols, Rows, Block;
    };
    for (const Case c : {Case{2, 2, 32}, Case{5, 4, 2}, Case{33, 3, 32}, Case{34, 5, 32}, Case{70, 6, 32},
                         Case{7, 9, 3}, Case{4, 3, 100}}) {
        SCOPED_TRACE(::testing::Message() << c.Cols << " x " << c.Rows << " in blocks of " << c.Block);
        TNetArraySink sink(true, true, c.Block);
        FeedNet(sink, c.Cols, c.Rows);
        sink.Finish();
        ASSERT_EQ(sink.Data.size(), size_t(c.Cols * c.Rows) * 12u);  // position, normal, RGBA, S, T
        // the row strips one by one
        std::multiset<TTriangle> rows;
        for (int z = 0; z + 1 < c.Rows; ++z) {
            std::vector<int> strip;
            for (int x = 0; x < c.Cols; ++x)
                strip.insert(strip.end(), {x + 1000 * z, x + 1000 * (z + 1)});
            rows.merge(StripTriangles(strip));
        }
        // Two triangles for each square between cells, 2 * 4 * 3 = 24 for 5 x 4. This guards the
        // comparison below against two lists that are equally wrong.
        EXPECT_EQ(rows.size(), size_t(2 * (c.Cols - 1) * (c.Rows - 1)));
        std::vector<int> cells;
        for (uint32_t i : sink.Indices) {
            // Every index must lie inside the data before it is used to read from it.
            ASSERT_LT(size_t(i) * 12, sink.Data.size());
            // Turns a vertex back into its cell number from the X and Z stored at places 0 and 2
            // of its twelve floats. The numbers are unique while a net has fewer than 1000
            // columns.
            cells.push_back(int(sink.Data[i * 12]) + 1000 * int(sink.Data[i * 12 + 2]));
        }
        // The sets count duplicates, so a triangle drawn twice, left out or wound the other way
        // makes them differ.
        EXPECT_EQ(StripTriangles(cells), rows);
    }
}

// The 3-D view's memory estimate counts each array once at its size and
// at most three indices a cell: none may grow to twice its size.
TEST_F(FieldFixture, TheNetsArraysAreMadeAtTheirSize)
{
    struct Case {
        int cols, rows;
    };
    for (const Case c : {Case{300, 7}, Case{2, 5}, Case{33, 3}, Case{1000, 2}, Case{65, 40}}) {
        f->WorkHi = {c.cols - 1, 0, c.rows - 1};
        f->OnGetHeight = [](float x, float z, float& h, TColorVector&, TTexPoint&, bool&) { h = 0.01f * (x + z); };
        TNetArraySink sink(false, true);
        const size_t cells = size_t(c.cols) * size_t(c.rows);
        // The room is reserved before the build. A vector that had to grow along the way would
        // usually end with more capacity than content, which the comparisons below would show.
        sink.Reserve(cells);
        ASSERT_TRUE(f->BuildNet(sink));
        sink.Finish();
        const size_t floats = size_t(TNetArraySink::Floats(false, true));
        EXPECT_EQ(sink.Data.size(), cells * floats) << c.cols << " x " << c.rows;
        EXPECT_EQ(sink.Data.capacity(), sink.Data.size()) << c.cols << " x " << c.rows;
        EXPECT_EQ(sink.Indices.capacity(), sink.Indices.size()) << c.cols << " x " << c.rows;
        // For 2 x 5 cells, four strips of four indices and three joins of two make 22, within the
        // limit of 30.
        EXPECT_LE(sink.Indices.size(), 3 * cells) << c.cols << " x " << c.rows;
    }
}

TEST(NetArraySink, ANetOfOneColumnOrOneRowDrawsNothing)
{
    // One column gives strips without a triangle, one row gives no strip at all. Both must end in
    // an empty index list, with no stray joins.
    for (const auto& [cols, rows] : {std::pair{1, 5}, std::pair{6, 1}}) {
        TNetArraySink sink(false, false);
        FeedNet(sink, cols, rows);
        sink.Finish();
        EXPECT_TRUE(sink.Indices.empty()) << cols << " x " << rows;
    }
}
