// The 3-D diagram rendered through the shared off-screen viewer (under
// Xvfb), and its error display where no context can be made.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <algorithm>

#include "base/ui/pixels.h"
#include "diagram/picture_checks.h"
#include "gl3d_scene.h"
#include "gl_checks.h"

namespace {

// The bounds of the pixels that differ from Background.
QRect InkOf(const QImage& img, QRgb Background)
{
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (Background & 0xFFFFFF)) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// The window pixel (top-down) of a user point in the last rendering.
QPoint PixelOf(TDiagramGL3D& d, TVec3 u)
{
    QPoint p;
    d.Axis()->FastUserToDisplay(float(u.X), float(u.Y), float(u.Z), p);
    return p;
}

// A flat surface of 40 x 20 cells at Height in a 400 x 320 diagram, looked
// at from high above (pitch 70).
void FlatFieldFromAbove(TDiagramGL3D& d, float Height)
{
    d.resize(400, 320);
    TGL3dHeightField* hf = AddWaveletField(d, 40, 20);
    hf->OnGetHeight = [Height](float, float, float& h, TColorVector&, TTexPoint&, bool&) { h = Height; };
    d.MainCube()->ResetRotation();
    d.MainCube()->Pitch(70);
}

}  // namespace

TEST(DiagramGL3DRender, BackgroundIsTheWorkspaceAndTheSurfaceIsDrawn)
{
    REQUIRE_GL_OR_SKIP();
    for (TBkgndColorType bk : {bcWhite, bcBlack}) {
        TDiagramGL3D d;
        d.SetBkgndColor(bk);
        d.resize(400, 300);
        AddWaveletField(d, 100, 40);
        d.show();
        const QImage img = d.grab().toImage();
        EXPECT_EQ(d.ErrorText(), QString());
        const QRgb ws = bk == bcWhite ? 0xFFFFFFFFu : 0xFF000000u;
        for (QPoint p : {QPoint(8, 8), QPoint(391, 8), QPoint(8, 291), QPoint(391, 291)})
            EXPECT_EQ(img.pixel(p), ws) << p.x() << "," << p.y();
        // the top of the high peak is coloured, not the background
        const QPoint peak = PixelOf(d, {300, PeakHeight(30, 14, 100, 40), 175});
        EXPECT_NE(img.pixel(peak) & 0xFFFFFF, ws & 0xFFFFFF);
        EXPECT_TRUE(img.rect().contains(peak));
    }
}

TEST(DiagramGL3DRender, BufferGrowsInStepsOf64)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    T3dSharedMemViewer* v = T3dSharedMemViewer::Instance();
    ASSERT_TRUE(v->PrepareSharedContext(2000, 1500));
    EXPECT_EQ(v->Width(), 2048);
    EXPECT_EQ(v->Height(), 1536);
    ASSERT_TRUE(v->PrepareSharedContext(100, 100));
    EXPECT_EQ(v->Width(), 2048);
}

TEST(DiagramGL3DRender, TwoDiagramsPaintingInTurnKeepTheirPictures)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D a, b;
    a.SetBkgndColor(bcWhite);
    b.SetBkgndColor(bcBlack);
    for (TDiagramGL3D* d : {&a, &b}) {
        d->resize(320, 240);
        d->show();
    }
    a.MainCube()->Turn(70);
    const QImage a1 = a.grab().toImage();
    const QImage b1 = b.grab().toImage();
    a.ModifyAndInvalidate();
    b.ModifyAndInvalidate();
    const QImage a2 = a.grab().toImage();
    const QImage b2 = b.grab().toImage();
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);
    EXPECT_NE(a1, b1);
    EXPECT_EQ(T3dSharedMemViewer::Instance()->Clients(), 2);
}

TEST(DiagramGL3DRender, PrintAtTwiceTheSizeKeepsTheFraming)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.SetBkgndColor(bcWhite);
    d.resize(300, 240);
    AddWaveletField(d, 60, 30);
    d.show();
    (void)d.grab();
    const QImage screen = d.RenderScene(300, 240, 96);
    const QImage big = d.RenderScene(600, 480, 192);
    const QRect a = InkOf(screen, 0xFFFFFFFF);
    const QRect b = InkOf(big.scaled(300, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 0xFFFFFFFF);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NEAR(a.left(), b.left(), 3);
    EXPECT_NEAR(a.right(), b.right(), 3);
    EXPECT_NEAR(a.top(), b.top(), 3);
    EXPECT_NEAR(a.bottom(), b.bottom(), 3);
}

TEST(DiagramGL3DRender, PrintOnABitmapAt1200PpiRendersHalfTheSize)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.resize(300, 240);
    AddWaveletField(d, 60, 30);
    d.show();
    const int W = 1600, H = 1200;
    QImage print(W, H, QImage::Format_RGB32);
    print.fill(Qt::white);
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&print));
    TTargetInfo target(tdBitmap, &canvas, 1200);
    target.SetOutRect(QRect(0, 0, W, H));
    d.Print(&target);
    canvas.End();
    EXPECT_EQ(d.ErrorText(), QString());
    // the picture is stretched over the whole plot (no margins)
    const QRect ink = InkOf(print, 0xFFFFFFFF);
    EXPECT_GT(ink.width(), W / 2);
    EXPECT_EQ(print.pixel(2, 2), 0xFFFFFFFFu);
}

TEST(DiagramGL3DRender, PrintInTilesMatchesPrintInOnePiece)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.SetBkgndColor(bcWhite);
    d.resize(300, 240);
    AddWaveletField(d, 60, 30);
    d.show();
    // a page of 600 x 450 pixels; tiles of 256 x 160 leave part tiles at
    // the right and the bottom
    auto print = [&d](QSize TileLimit) {
        QImage page(600, 450, QImage::Format_RGB32);
        page.fill(Qt::white);
        TCanvas canvas;
        EXPECT_TRUE(canvas.Begin(&page));
        TTargetInfo target(tdBitmap, &canvas, 300);
        target.SetOutRect(page.rect());
        d.PrintTileLimit = TileLimit;
        d.Print(&target);
        canvas.End();
        EXPECT_EQ(d.ErrorText(), QString());
        return page;
    };
    const QImage whole = print(QSize());
    const QImage tiled = print(QSize(256, 160));
    ASSERT_FALSE(InkOf(whole, 0xFFFFFFFF).isEmpty());
    // pixels more than one level of rounding apart
    int flipped = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = whole.pixel(x, y), b = tiled.pixel(x, y);
            if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))}) > 1)
                ++flipped;
        }
    // The samples of a tile fall where they fall in one piece; only a
    // rounding of the shifted window coordinates may flip a sample on the
    // edge of a line here and there (a seam that clips a wide line leaves
    // dozens of pixels).
    EXPECT_LE(flipped, 8);
}

TEST(DiagramGL3DRender, LabelBehindTheSurfaceIsHidden)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.SetBkgndColor(bcWhite);
    // looked at from high above: a point under the flat surface is hidden
    FlatFieldFromAbove(d, 0.8f);
    d.MainCube()->Turn(20);
    TCustom3dLabel* below = d.Axis()->CreateCustomLabel({500, 0.2, 250}, QStringLiteral("WWW"));
    below->Color = RGBColor(255, 0, 0);
    below->MarkerObject.MarkerType = mtNone;
    d.show();
    QImage img = d.grab().toImage();
    QPoint p;
    bool visible = true;
    d.Axis()->UserToScreenEx(500, 0.2f, 250, p, visible);
    EXPECT_FALSE(visible);
    auto redPixels = [](const QImage& img, QPoint at) {
        int n = 0;
        for (int y = at.y() - 20; y < at.y() + 20; ++y)
            for (int x = at.x() - 5; x < at.x() + 40; ++x)
                if (img.rect().contains(x, y)) {
                    const QColor c = img.pixelColor(x, y);
                    n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
                }
        return n;
    };
    EXPECT_EQ(redPixels(img, p), 0);
    // the same label above the surface is drawn
    below->UserCoord = {500, 0.95, 250};
    d.ModifyAndInvalidate();
    img = d.grab().toImage();
    d.Axis()->UserToScreenEx(500, 0.95f, 250, p, visible);
    EXPECT_TRUE(visible);
    EXPECT_GT(redPixels(img, p), 10);
}

TEST(DiagramGL3DRender, QueriesUseTheLastRenderingUntilAnotherDiagramRenders)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    FlatFieldFromAbove(d, 0.8f);
    d.show();
    (void)d.grab();
    const int renders = d.RenderCount();
    // under the flat surface (hidden) and above it (visible), twice each:
    // the depth of the painted picture answers, nothing is rendered again
    QPoint p;
    bool visible = true;
    for (int i = 0; i < 2; ++i) {
        d.Axis()->UserToScreenEx(500, 0.2f, 250, p, visible);
        EXPECT_FALSE(visible);
        d.Axis()->UserToScreenEx(500, 0.95f, 250, p, visible);
        EXPECT_TRUE(visible);
    }
    EXPECT_EQ(d.RenderCount(), renders);
    // An empty diagram paints over the shared buffer: the next query renders
    // the first one again, once, and still finds the point hidden.
    {
        TDiagramGL3D other;
        other.resize(400, 320);
        other.show();
        (void)other.grab();
    }
    for (int i = 0; i < 2; ++i) {
        d.Axis()->UserToScreenEx(500, 0.2f, 250, p, visible);
        EXPECT_FALSE(visible);
    }
    EXPECT_EQ(d.RenderCount(), renders + 1);
}

TEST(DiagramGL3DRender, ScreenToUserBracketsASurfacePoint)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    FlatFieldFromAbove(d, 0.6f);
    d.show();
    (void)d.grab();
    const TVec3 u{400, 0.6, 300};
    const QPoint pt = PixelOf(d, u);
    TPoint3D p1, p2;
    d.Axis()->ScreenToUser(pt, 4, p1, p2);
    EXPECT_LE(p1.X, u.X);
    EXPECT_GE(p2.X, u.X);
    EXPECT_LE(p1.Y, u.Y);
    EXPECT_GE(p2.Y, u.Y);
    EXPECT_LE(p1.Z, u.Z);
    EXPECT_GE(p2.Z, u.Z);
}

TEST(DiagramGL3DRender, ColourTableShowsOnLowAndHighCells)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.SetBkgndColor(bcWhite);
    d.resize(400, 320);
    d.SetPerspective(false);
    TGL3dHeightField* hf = AddWaveletField(d, 40, 20);
    const TColor table[2] = {RGBColor(0, 0, 255), RGBColor(255, 0, 0)};
    hf->SetupColors(0, 1, 2, table, scLin, false, false);
    // the left half low, the right half high
    hf->OnGetHeight = [](float x, float, float& h, TColorVector&, TTexPoint&, bool&) { h = x < 20 ? 0.05f : 0.95f; };
    d.show();
    const QImage img = d.grab().toImage();
    const QColor low = img.pixelColor(PixelOf(d, {200, 0.05, 250}));
    const QColor high = img.pixelColor(PixelOf(d, {800, 0.95, 250}));
    EXPECT_GT(low.blue(), low.red() + 60) << low.name().toStdString();
    EXPECT_GT(high.red(), high.blue() + 60) << high.name().toStdString();
}

// The net's rows are strips joined into one draw; a join that turned the
// next strip's faces round would light every other row from below (two-
// sided lighting), so a level surface would show dark bands.
TEST(DiagramGL3DRender, LevelSurfaceIsShadedAlikeInEveryRow)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.SetBkgndColor(bcWhite);
    d.resize(400, 320);
    TGL3dHeightField* hf = AddWaveletField(d, 40, 20);
    const TColor grey = RGBColor(200, 200, 200);
    hf->SetupColors(0, 1, 1, &grey, scLin, false, false);
    hf->OnGetHeight = [](float, float, float& h, TColorVector&, TTexPoint&, bool&) { h = 0.5f; };
    d.show();
    const QImage img = d.grab().toImage();
    // a patch in the middle of the surface, several rows deep
    const QPoint mid = PixelOf(d, {500, 0.5, 250});
    const QPoint nearRow = PixelOf(d, {500, 0.5, 100}), farRow = PixelOf(d, {500, 0.5, 400});
    ASSERT_GT(std::abs(nearRow.y() - farRow.y()), 30);  // a dozen rows
    int worst = 0;
    for (int y = std::min(nearRow.y(), farRow.y()); y < std::max(nearRow.y(), farRow.y()); ++y)
        for (int x = mid.x() - 10; x <= mid.x() + 10; ++x) {
            const QColor a = img.pixelColor(x, y), b = img.pixelColor(x, y + 1);
            worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
        }
    // the light's fall-off changes neighbouring pixels by a level or two
    EXPECT_LE(worst, 4);
}

// A white diagram of 400 x 320 pixels with a net of 40 x 20 cells, shown.
struct TShownNet {
    TDiagramGL3D d;
    TGL3dHeightField* hf;
    TShownNet()
    {
        d.SetBkgndColor(bcWhite);
        d.resize(400, 320);
        hf = AddWaveletField(d, 40, 20);
        d.show();
    }
};

// A large net is drawn in pieces (the rasterizer's memory stays that of a
// piece): the pieces, of any size, draw the picture of one call.
TEST(DiagramGL3DRender, NetDrawnInPiecesMatchesOneCall)
{
    REQUIRE_GL_OR_SKIP();
    TShownNet net;
    TDiagramGL3D& d = net.d;
    TGL3dHeightField* hf = net.hf;
    const QImage whole = d.grab().toImage();
    for (const int32_t piece : {2, 64, 98, 1000}) {
        hf->DrawPieceIndices = piece;
        d.ModifyAndInvalidate();
        const QImage pieces = d.grab().toImage();
        EXPECT_EQ(pieces, whole) << "pieces of " << piece << " indices";
    }
}

// Where the driver draws from memory it is given, the net's arrays are the
// storage of its buffers (nothing is copied at the end of a build): the
// picture is that of buffers of the driver's own, also after the net was
// built again and the arrays before went with the buffers that drew them.
TEST(DiagramGL3DRender, NetDrawnFromItsOwnArraysMatchesTheDriversCopy)
{
    REQUIRE_GL_OR_SKIP();
    TShownNet net;
    TDiagramGL3D& d = net.d;
    TGL3dHeightField* hf = net.hf;
    const QImage kept = d.grab().toImage();
    if (!hf->NetArraysKept())
        GTEST_SKIP() << "the driver draws from no memory it is given";
    hf->KeepNetArrays = false;
    hf->StructureChange();
    d.ModifyAndInvalidate();
    const QImage copied = d.grab().toImage();
    EXPECT_FALSE(hf->NetArraysKept());
    EXPECT_TRUE(kept == copied);
    hf->KeepNetArrays = true;
    for (int build = 0; build < 2; ++build) {
        hf->StructureChange();
        d.ModifyAndInvalidate();
        EXPECT_TRUE(d.grab().toImage() == copied) << "built again, " << build + 1;
        EXPECT_TRUE(hf->NetArraysKept());
    }
}

// The stages of a field's builds and the progress reported in each, while
// it lives.
struct TBuildRecord {
    TGL3dHeightField* Hf;
    std::vector<TNetBuildStage> Stages;
    std::vector<std::vector<int32_t>> Progress;
    explicit TBuildRecord(TGL3dHeightField* AHf) : Hf(AHf)
    {
        Hf->OnBuildStage = [this](TNetBuildStage s) {
            Stages.push_back(s);
            Progress.emplace_back();
        };
        Hf->OnBuildProgress = [this](int32_t p, bool&) {
            ASSERT_FALSE(Progress.empty()) << "progress before any stage";
            Progress.back().push_back(p);
        };
    }
    ~TBuildRecord()
    {
        Hf->OnBuildStage = nullptr;
        Hf->OnBuildProgress = nullptr;
    }
    TBuildRecord(const TBuildRecord&) = delete;
    TBuildRecord& operator=(const TBuildRecord&) = delete;
};

// A build reports each stage as it begins, and the progress after it is
// that stage's own, from 0 (the work after the rows never shows their
// 100 %); the hand-over is a stage of its own where the driver copies the
// net. The picture is the same either way.
TEST(DiagramGL3DRender, BuildReportsEachStageWithAProgressOfItsOwn)
{
    REQUIRE_GL_OR_SKIP();
    TShownNet net;
    TGL3dHeightField* hf = net.hf;
    const QImage once = net.d.grab().toImage();
    for (const bool keep : {true, false}) {
        hf->KeepNetArrays = keep;
        TBuildRecord rec(hf);
        hf->StructureChange();
        net.d.ModifyAndInvalidate();
        EXPECT_TRUE(net.d.grab().toImage() == once);
        std::vector<TNetBuildStage> expected{nbsRows, nbsJoin};
        if (!hf->NetArraysKept())
            expected.push_back(nbsHandOver);
        EXPECT_EQ(rec.Stages, expected) << "arrays kept: " << keep;
        ASSERT_GE(rec.Progress.size(), 2u);
        EXPECT_EQ(rec.Progress[0].back(), 100);  // the rows
        EXPECT_EQ(rec.Progress[1].front(), 0);   // the strips arranged: from 0
        for (const auto& p : rec.Progress)
            EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    }
}

// A stage's bar reads 100 % only when its work is done: with more rows than
// percents, the rows' progress reaches 100 at the last row alone.
TEST(DiagramGL3DRender, EachStageReads100OnlyAtItsEnd)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.resize(400, 320);
    TGL3dHeightField* hf = AddWaveletField(d, 8, 600);
    d.show();
    (void)d.grab();
    TBuildRecord rec(hf);
    hf->StructureChange();
    d.ModifyAndInvalidate();
    (void)d.grab();
    ASSERT_FALSE(rec.Progress.empty());
    ASSERT_EQ(rec.Progress[0].size(), 600u) << "a report per row";
    for (size_t s = 0; s < rec.Progress.size(); ++s) {
        const auto& p = rec.Progress[s];
        const auto hundreds = std::count(p.begin(), p.end(), 100);
        EXPECT_LE(hundreds, 1) << "stage " << s;
        if (hundreds == 1) {
            EXPECT_EQ(p.back(), 100) << "stage " << s;
        }
    }
    EXPECT_EQ(rec.Progress[0].back(), 100);
}

// A large net's picture is drawn in slices, one per turn of the event
// loop: the paint shows the last finished picture meanwhile, and the
// finished one is the picture of one whole rendering. The net of the test
// counts as large, in pieces of 64 indices and a slice per piece.
TEST(DiagramGL3DRender, LargeNetIsDrawnInSlicesToTheSamePicture)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.resize(400, 300);
    TGL3dHeightField* hf = AddWaveletField(d, 100, 40);
    d.show();
    const QImage before = d.grab().toImage();
    EXPECT_FALSE(d.RenderingInSlices());
    d.MainCube()->Turn(30);
    d.ModifyAndInvalidate();
    const QImage whole = d.grab().toImage();  // small: one rendering
    EXPECT_FALSE(d.RenderingInSlices());
    ASSERT_FALSE(whole == before);

    d.MainCube()->Turn(-30);
    d.ModifyAndInvalidate();
    (void)d.grab();
    hf->SliceIndices = 64;
    hf->DrawPieceIndices = 64;
    d.SliceMs = 0;
    d.MainCube()->Turn(30);
    d.ModifyAndInvalidate();
    EXPECT_TRUE(d.grab().toImage() == before) << "the last finished picture while the new one is drawn";
    EXPECT_TRUE(d.RenderingInSlices());
    int turns = 0;
    while (d.RenderingInSlices() && turns < 100000) {
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_FALSE(d.RenderingInSlices());
    EXPECT_GT(turns, 50);  // about 8,000 indices in pieces of 64
    EXPECT_TRUE(d.grab().toImage() == whole) << "drawn in slices, after " << turns << " turns";
}

// A print whose canvas serves the event loop draws each tile's net in
// slices, the server called between them, and reads each tile back in
// bands of rows, the server called between them too: the same pixels as
// the print in one go, in one tile and in several, also where another
// rendering took the buffer while a tile was read (it is drawn anew). A
// server that throws (a cancelled print) ends the print there; the painter
// keeps no mapping of the view's and the next print is whole. The net of
// the test counts as large, in slices of pieces of at most 64 indices (the
// pieces of a whole rendering left as they are) and a slice per piece.
TEST(DiagramGL3DRender, PrintServingEventsBetweenSlicesIsThePrintInOneGo)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.SetBkgndColor(bcWhite);
    d.resize(300, 240);
    TGL3dHeightField* hf = AddWaveletField(d, 60, 30);
    d.show();
    (void)d.grab();
    hf->SliceIndices = 64;
    hf->SlicePieceIndices = 64;
    d.PrintSliceMs = 0;
    // another diagram, whose rendering takes the shared buffer
    TDiagramGL3D other;
    other.resize(200, 160);
    (void)AddWaveletField(other, 10, 8);
    struct TStop {};
    int served = 0;
    const auto print = [&](QSize TileLimit, const std::function<void()>& Server) {
        QImage page(600, 450, QImage::Format_RGB32);
        page.fill(Qt::white);
        TCanvas canvas;
        EXPECT_TRUE(canvas.Begin(&page));
        canvas.SetEventServer(Server);
        TTargetInfo target(tdBitmap, &canvas, 300);
        target.SetOutRect(page.rect());
        d.PrintTileLimit = TileLimit;
        served = 0;
        try {
            d.Print(&target);
        } catch (const TStop&) {
            // the 3-D view's mapping of its picture is gone
            EXPECT_EQ(canvas.Painter()->transform(), QTransform());
        }
        canvas.End();
        EXPECT_EQ(d.ErrorText(), QString());
        return page;
    };
    const auto count = [&] {
        ++served;
        QCoreApplication::processEvents();
    };
    // one tile; tiles of 256 x 160 (part tiles at the right and the bottom)
    for (const QSize tiles : {QSize(), QSize(256, 160)}) {
        const std::string what = tiles.isEmpty() ? "one tile" : "tiles of 256 x 160";
        d.PrintBandPixels = int64_t(1) << 18;
        const QImage once = print(tiles, {});
        EXPECT_EQ(served, 0);
        ASSERT_FALSE(InkOf(once, 0xFFFFFFFF).isEmpty());
        const QImage sliced = print(tiles, count);
        const int inSlices = served;
        EXPECT_GT(inSlices, tiles.isEmpty() ? 50 : 300) << what;  // about 3,600 indices a tile in pieces of 64
        EXPECT_TRUE(sliced == once) << what;
        // bands of a row: served between the rows of every tile
        d.PrintBandPixels = 1;
        EXPECT_TRUE(print(tiles, count) == once) << what << ", read in bands of a row";
        EXPECT_GT(served, inSlices + 100) << what;
        // the other diagram rendered once, at the 100th call: while the
        // first tile is read (its net takes about 56 slices)
        const QImage taken = print(tiles, [&] {
            count();
            if (served == 100)
                (void)other.RenderScene(200, 160, 96);
        });
        EXPECT_TRUE(taken == once) << what << ", the buffer taken while a tile was read";
        // ended between two slices, and between two bands
        for (const int calls : {20, 120}) {
            int left = calls;
            (void)print(tiles, [&] {
                if (--left == 0)
                    throw TStop();
            });
            EXPECT_EQ(left, 0) << what;
            EXPECT_TRUE(print(tiles, count) == once) << what << ": after a print that ended at call " << calls;
        }
    }
}

TEST(DiagramGL3DRender, CancelledBuildIsNotReplayed)
{
    REQUIRE_GL_OR_SKIP();
    TDiagramGL3D d;
    d.resize(200, 160);
    TGL3dHeightField* hf = AddWaveletField(d, 10, 8);
    d.show();
    hf->SetVisible(false);
    const QImage axesOnly = d.grab().toImage();
    hf->SetVisible(true);
    int queries = 0;
    hf->OnGetHeight = [&](float, float, float& h, TColorVector&, TTexPoint&, bool&) {
        ++queries;
        h = 0.5f;
    };
    // cancelled halfway: the rows built so far are not drawn either (the
    // cancel ends the rendering's work on the surface at once)
    bool cancel = true;
    hf->OnBuildProgress = [&](int32_t Progress, bool& Cancel) { Cancel = cancel && Progress >= 50; };
    d.ModifyAndInvalidate();
    EXPECT_TRUE(d.grab().toImage() == axesOnly) << "the rows built before the cancel are drawn";
    EXPECT_EQ(queries, 40);  // four rows, then cancelled
    EXPECT_TRUE(hf->StructureChanged());
    cancel = false;
    queries = 0;
    d.ModifyAndInvalidate();
    (void)d.grab();
    EXPECT_EQ(queries, 80);  // built again, whole
    EXPECT_FALSE(hf->StructureChanged());
    queries = 0;
    d.ModifyAndInvalidate();
    (void)d.grab();
    EXPECT_EQ(queries, 0);  // the list is replayed
    // a cancelled build of a changed net does not draw the net before it
    cancel = true;
    hf->StructureChange();
    d.ModifyAndInvalidate();
    EXPECT_TRUE(d.grab().toImage() == axesOnly) << "the net before the change is drawn";
    // the progress reaches the stage after the rows (the indices made):
    // a cancel there draws nothing either
    int calls = 0;
    hf->OnBuildProgress = [&](int32_t, bool& Cancel) { Cancel = ++calls > 8; };
    d.ModifyAndInvalidate();
    EXPECT_TRUE(d.grab().toImage() == axesOnly) << "the net cancelled after its rows is drawn";
    EXPECT_EQ(calls, 9);  // eight rows, then the indices
    EXPECT_TRUE(hf->StructureChanged());
}

// Run in a child process without DISPLAY (below): the diagram shows the
// error text and paints again without trying a second time.
TEST(DiagramGL3DNoDisplay, Child)
{
    if (qgetenv("TORVIK_GL_NO_DISPLAY_CHILD") != "1")
        GTEST_SKIP() << "runs in the child process of ShowsTheErrorText";
    ASSERT_TRUE(qgetenv("DISPLAY").isEmpty());
    TDiagramGL3D d;
    d.resize(300, 200);
    d.show();
    const QImage img = d.grab().toImage();
    ASSERT_TRUE(d.ErrorText().startsWith(QStringLiteral("3D Diagram error: OpenGL")))
        << d.ErrorText().toStdString();
    EXPECT_TRUE(d.ErrorText().contains(QStringLiteral("platform")));
    // red text on the workspace colour in the middle
    int red = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 0; x < 300; ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 90;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(img.pixel(3, 3), 0xFF000000u);
    const int renders = d.RenderCount();
    d.ModifyAndInvalidate();
    const QImage again = d.grab().toImage();
    EXPECT_EQ(d.RenderCount(), renders + 1);
    EXPECT_EQ(again, img);
    EXPECT_FALSE(T3dSharedMemViewer::Instance()->HasContext());
}

TEST(DiagramGL3DNoDisplay, ShowsTheErrorText)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORVIK_GL_NO_DISPLAY_CHILD"), QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DiagramGL3DNoDisplay.Child")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

// The axis numbers as the renderings of every output lay them out (the
// scene zoomed out until its texts lie inside): never overlapping at any
// of a few angles, and at the view the wavelet program opens with, every
// axis of an output with room for it keeps its scale of two numbers or more.
TEST(DiagramGL3DRender, AxisNumbersKeepApartOnEveryOutput)
{
    REQUIRE_GL_OR_SKIP();
    struct TView {
        int Pitch, Turn, Roll;
    };
    const TView views[] = {{25, 15, 0}, {60, 100, 0}, {-30, 200, 0}, {10, 300, 30}, {80, 45, 0}};
    for (auto setup : {WaveletAxes, NumbersOnBothSides}) {
        TDiagramGL3D d;
        d.SetBkgndColor(bcWhite);
        AddWaveletField(d, 40, 20);
        setup(d);
        for (const TOutputCase& o : kOutputs)
            for (const TView& v : views) {
                d.MainCube()->ResetRotation();
                d.MainCube()->Pitch(v.Pitch);
                d.MainCube()->Turn(v.Turn);
                d.MainCube()->Roll(v.Roll);
                const QImage img = d.RenderScene(o.W, o.H, o.Dpi);
                ASSERT_FALSE(img.isNull());
                const TGLAxis3d& ax = *d.Axis();
                EXPECT_EQ(NumbersOverlap(ax), "") << o.Name << " " << v.Pitch << "/" << v.Turn << "/" << v.Roll;
                if (&v != &views[0] || setup != WaveletAxes)
                    continue;
                if (o.Roomy) {
                    for (TAxis a : {axXAxis, axYAxis, axZAxis})
                        EXPECT_GE(ShownNumbers(ax, a), 2) << o.Name << " axis " << int(a);
                }
                img.save(OutPath(QStringLiteral("gl3d_numbers_%1.png").arg(QString::fromLatin1(o.Name))
                                         .replace(' ', '_')
                                         .remove('%')));
            }
    }
}
