/*
 * Checks the painting base of the controls by the pixels, pens, fonts and counters that a paint
 * leaves behind. A TCanvas is opened on an image, a PDF printer or a recording device, and a
 * TTargetInfo joins it to a kind of display and a resolution. Some tests call the target's own
 * drawing methods, others hand the target to a control's Print, and screen paints are started with
 * grab, repaint or the event loop. Cached screen pictures, overlays, errors in a paint and changes
 * made in the middle of one are covered as well, followed by ghost lists, menu actions and text
 * metrics.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QFileInfo>

#include "base/exceptions.h"
#include "base/mathutil.h"
#include "base/ui/basctrl.h"
#include "base/ui/recording_paint_device.h"
#include "pixels.h"
#include "scripted_prompt.h"

namespace {

// Counts paints and can change itself while painting.
class TProbe : public TBasicControl {
public:
    using TBasicControl::TBasicControl;
    // How many of the coming paints invalidate the control again. DoPaint counts it down, so a
    // value of 1 spoils one paint and lets the next one finish clean.
    int ChangesDuringPaint = 0;
    bool FailBitmap = false;
    bool Throw = false;
    // The target of the latest DoPaint, kept for comparing addresses. The tests' targets are
    // locals, so it must not be followed after a test's target has gone.
    TTargetInfo* SeenTarget = nullptr;
    std::vector<TTargetInfo*> ChildTargets;

protected:
    QImage CreateOffScreenImage(const QSize& s, QImage::Format f) override
    {
        // A null QImage is how Qt reports that the pixel memory could not be had, so this plays an
        // allocation failure without using up memory.
        return FailBitmap ? QImage() : TBasicControl::CreateOffScreenImage(s, f);
    }
    void DoPaint() override
    {
        // The base paint comes first and the throw last, so even a failing paint has drawn its
        // picture and recorded its targets before the exception leaves.
        TBasicControl::DoPaint();
        SeenTarget = TargetInfo();
        ChildTargets.clear();
        // QObject keeps children in the order they were added, so ChildTargets has the order in
        // which a test creates its child controls.
        for (QObject* o : children())
            if (auto* b = qobject_cast<TBasicControl*>(o))
                ChildTargets.push_back(b->TargetInfo());
        if (ChangesDuringPaint > 0) {
            --ChangesDuringPaint;
            ModifyAndInvalidate();
        }
        if (Throw)
            throw Exception(QStringLiteral("broken paint"));
    }
};

// Handling one event can post another, such as a paint that asks for a repaint. Several rounds let
// such follow-up events arrive, which a single call might leave in the queue.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

}  // namespace

TEST(TargetInfo, PenWidth300FollowsResolution)
{
    // A width in 1/300 inch is scaled by ppi / 300, rounded, and held to at least one pixel. At 96
    // ppi a width of 2 gives 0.64 and so 1, at 600 ppi it gives 4, and a width of 0 still gives 1.
    struct {
        int ppi, in300, px;
    } cases[] = {{96, 2, 1}, {300, 2, 2}, {600, 2, 4}, {96, 0, 1}, {600, 0, 1}, {120, 5, 2}, {600, 5, 10}};
    for (const auto& c : cases) {
        TTargetInfo t(tdBitmap, nullptr, c.ppi);
        EXPECT_EQ(t.PenWidth300(c.in300), c.px) << c.ppi << " " << c.in300;
    }
}

TEST(TargetInfo, ResolutionByKind)
{
    // With neither a canvas nor a resolution to go by, both kinds fall back to 120 ppi.
    TTargetInfo preview(tdPreview, nullptr, 0);
    EXPECT_EQ(preview.PixelsPerInch(), 120);
    EXPECT_FALSE(preview.IsMonochrome());
    TTargetInfo bitmap(tdBitmap, nullptr, 0);
    EXPECT_EQ(bitmap.PixelsPerInch(), 120);
    EXPECT_TRUE(bitmap.IsMonochrome());
    EXPECT_EQ(bitmap.MinPrintPage(), 1);
    EXPECT_EQ(bitmap.MaxPrintPage(), 1);

    // High resolution keeps the printer's value away from the 96 passed below, so the two checks
    // can tell that the printer wins over the argument.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    TTargetInfo prn(tdPrinter, nullptr, 96, &printer);
    EXPECT_EQ(prn.PixelsPerInch(), printer.resolution());
    EXPECT_NE(prn.PixelsPerInch(), 96);

    // A screen target over a control canvas follows the control.
    TBasicControl ctl;
    EXPECT_EQ(ctl.ScreenTarget()->BoundControl(), &ctl);
    EXPECT_EQ(ctl.ScreenTarget()->PixelsPerInch(), ctl.logicalDpiX());
}

TEST(TargetInfo, AdaptFontCachesAndRemeasures)
{
    TCanvas a, b;
    TTargetInfo t(tdBitmap, &a, 600);
    TFont f;
    f.SetSize(10);
    // The second call with the same font and canvas must be answered from the cache, which the
    // measure count of 1 proves. The height set on the canvas is 10 points * 600 / 72 = 83.3,
    // rounded to 83; it is negative because a negative font height means the character height
    // without the internal leading.
    t.AdaptFont(&f);
    t.AdaptFont(&f);
    EXPECT_EQ(t.MeasureCount(), 1);
    // The point size maps to the target's pixels.
    EXPECT_EQ(a.Font.Height, -83);
    EXPECT_GT(t.TextHeight(), 80);
    // A new canvas makes the old measurements void. The text height reads 0 until AdaptFont has
    // run again, so a caller that changes the canvas must adapt the font before it asks for
    // metrics.
    t.SetCanvas(&b);
    EXPECT_EQ(t.TextHeight(), 0);
    t.AdaptFont(&f);
    EXPECT_EQ(t.MeasureCount(), 2);
}

TEST(TargetInfo, CourierBecomesCourierNewOffScreenOnly)
{
    TFont f;
    // The upper-case spelling shows that the match ignores case. On the screen target the name
    // must come through unchanged, capitals included.
    f.Name = QStringLiteral("COURIER");
    TCanvas c1, c2;
    TTargetInfo prn(tdPrinter, &c1, 300);
    prn.AdaptFont(&f);
    EXPECT_EQ(c1.Font.Name, QStringLiteral("Courier New"));
    TTargetInfo scr(tdScreen, &c2, 96);
    scr.AdaptFont(&f);
    EXPECT_EQ(c2.Font.Name, QStringLiteral("COURIER"));
}

TEST(TargetInfo, Paint3DRectPrintOnly)
{
    for (TTargetDisplay td : {tdScreen, tdPrinter}) {
        QImage img = WhiteImage(20, 20);
        TCanvas c;
        ASSERT_TRUE(c.Begin(&img));
        TTargetInfo t(td, &c, 96);
        // The rectangle spans columns 2 to 13 and rows 2 to 11, so (13, 11) is the last frame
        // pixel and (7, 6) lies inside, where nothing may be filled.
        t.Paint3DRect(bsPrintOnly, QRect(2, 2, 12, 10));
        c.End();
        if (td == tdScreen) {
            EXPECT_TRUE(InkBounds(img).isEmpty());
        } else {
            // A black 1-pixel frame inside the rectangle, right and bottom
            // edges excluded.
            EXPECT_EQ(InkBounds(img), QRect(2, 2, 12, 10)) << Picture(img, 20, 20).toStdString();
            EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0u);
            EXPECT_EQ(img.pixel(13, 11) & 0xFFFFFF, 0u);
            EXPECT_FALSE(IsInk(img, 7, 6));
        }
    }
}

// The frame is 2/300 inch wide at every resolution, and so is the outline of
// PaintRect, on raster and on PDF.
TEST(TargetInfo, FrameWidthIn300thInch)
{
    for (int ppi : {96, 120, 600}) {
        const int size = ppi;  // one inch
        QImage img = WhiteImage(size, size, ppi);
        TCanvas c;
        ASSERT_TRUE(c.Begin(&img));
        TTargetInfo t(tdPrinter, &c, ppi);
        t.Paint3DRect(bsSingle, QRect(0, 0, size, size));
        c.End();
        int w = 0;
        // Walks in from the left edge along the middle row, clear of the top and bottom frame
        // lines, and stops at the first white pixel. The expected widths are 1 at 96 ppi (0.64), 1
        // at 120 ppi (0.8) and 4 at 600 ppi.
        while (w < size && IsInk(img, w, size / 2))
            ++w;
        EXPECT_EQ(w, std::max(1, RoundEven32(2.0 * ppi / 300))) << ppi;
    }
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("f.pdf"));
    TCanvas c;
    ASSERT_TRUE(c.Begin(&printer));
    TTargetInfo t(tdPrinter, &c, 0, &printer);
    EXPECT_EQ(t.PixelsPerInch(), printer.resolution());
    t.PaintRect(0, QRect(100, 100, 1000, 1000));
    // The pen is read before End, because a QPainter that has been ended no longer reports the pen
    // it drew with.
    EXPECT_EQ(c.Painter()->pen().width(), RoundEven32(2.0 * printer.resolution() / 300));
    c.End();
    EXPECT_GT(QFileInfo(dir.filePath("f.pdf")).size(), 0);
}

TEST(TargetInfo, RecordedFrameUsesTargetPen)
{
    TRecordingPaintDevice dev(600, 600, 600);
    TCanvas c;
    ASSERT_TRUE(c.Begin(&dev));
    TTargetInfo t(tdPrinter, &c, 600);
    t.PaintRect(RGBColor(255, 0, 0), QRect(10, 10, 100, 50));
    c.End();
    const auto rects = dev.OfKind(TRecordedPrimitive::Rect);
    ASSERT_EQ(rects.size(), 1u);
    // 2 * 600 / 300 = 4 pixels. The recording shows the pen and brush as they were handed to the
    // painter, and having no brush means the outline leaves its inside untouched.
    EXPECT_EQ(rects[0].pen.width(), 4);
    EXPECT_EQ(rects[0].pen.color(), QColor(255, 0, 0));
    EXPECT_EQ(rects[0].brush.style(), Qt::NoBrush);
}

TEST(BasicControl, SecondPaintWithoutChangeCopiesBitmap)
{
    TProbe p;
    p.resize(60, 40);
    p.SetOffScreen(true);
    // grab paints at once, without the event loop. The first one fills the off-screen bitmap and
    // clears Modified; the second finds nothing changed and copies the bitmap, so PaintCount stays
    // at 1.
    p.grab();
    EXPECT_EQ(p.PaintCount(), 1);
    EXPECT_FALSE(p.Modified());
    const QImage again = p.grab().toImage();
    EXPECT_EQ(p.PaintCount(), 1);
    EXPECT_TRUE(p.PaintSkipped());
    // The copy shows the painted picture (raised frame over the background).
    EXPECT_EQ(again.pixelColor(0, 20), ColorToQColor(clBtnHighlight, &p.palette()));
    p.ModifyAndInvalidate();
    p.grab();
    EXPECT_EQ(p.PaintCount(), 2);
}

TEST(BasicControl, ChangeDuringOffScreenPaintPaintsOnceMore)
{
    QWidget host;
    host.resize(100, 100);
    auto* p = new TProbe(&host);
    p->resize(60, 40);
    p->SetOffScreen(true);
    host.show();
    Pump();
    // Showing the host may cause more than one paint, so the later counts are taken relative to
    // this value.
    const int before = p->PaintCount();
    p->ChangesDuringPaint = 1;
    p->ModifyAndInvalidate();
    // repaint runs the paint before it returns. The change made inside it must not start a nested
    // paint: the count rises by one, Modified stays set, and the second paint comes from the event
    // loop.
    p->repaint();
    EXPECT_EQ(p->PaintCount(), before + 1);
    EXPECT_TRUE(p->Modified());  // the picture is out of date
    Pump();
    EXPECT_EQ(p->PaintCount(), before + 2);
    EXPECT_FALSE(p->Modified());
}

TEST(BasicControl, ChangeDuringDirectPaintKeepsModified)
{
    TProbe p;
    p.resize(60, 40);
    // Without an off-screen bitmap the same rule holds: finishing a paint must not clear a
    // Modified flag that was set while it ran.
    p.ChangesDuringPaint = 1;
    p.grab();
    EXPECT_EQ(p.PaintCount(), 1);
    EXPECT_TRUE(p.Modified());
}

TEST(BasicControl, NoMemoryForBitmapPaintsDirectly)
{
    TProbe p;
    p.resize(60, 40);
    p.FailBitmap = true;
    p.SetOffScreen(true);
    const QImage img = p.grab().toImage();
    // The failed allocation switches off-screen mode off, and the same paint goes on straight to
    // the widget. A count of 1 shows that the picture was not painted a second time for it.
    EXPECT_FALSE(p.OffScreen());
    EXPECT_EQ(p.PaintCount(), 1);
    EXPECT_EQ(img.pixelColor(0, 20), ColorToQColor(clBtnHighlight, &p.palette()));
}

TEST(BasicControl, PrintSwitchesPrintableChildrenAndReturnsThem)
{
    TProbe parent;
    parent.resize(200, 100);
    auto* printable = new TProbe(&parent);
    auto* skipped = new TProbe(&parent);
    skipped->SetPrintable(false);
    QImage img = WhiteImage(400, 200, 300);
    TCanvas c;
    ASSERT_TRUE(c.Begin(&img));
    TTargetInfo target(tdPrinter, &c, 300);
    target.SetOutRect(QRect(0, 0, 400, 200));
    // While Print runs, the parent and its printable child point at the print target, and the
    // other child keeps its own screen target. All three must be back on their screen targets
    // afterwards, since this target is a local that soon goes out of scope.
    parent.Print(&target);
    c.End();
    EXPECT_EQ(parent.SeenTarget, &target);
    ASSERT_EQ(parent.ChildTargets.size(), 2u);
    EXPECT_EQ(parent.ChildTargets[0], &target);
    EXPECT_EQ(parent.ChildTargets[1], skipped->ScreenTarget());
    for (TBasicControl* b : {static_cast<TBasicControl*>(&parent), static_cast<TBasicControl*>(printable),
                             static_cast<TBasicControl*>(skipped)}) {
        EXPECT_EQ(b->TargetInfo(), b->ScreenTarget());
        EXPECT_FALSE(b->Printing());
    }
    // Paper colours: white page, black frame of 2/300 inch at 300 ppi.
    EXPECT_EQ(img.pixel(0, 100) & 0xFFFFFF, 0u);
    // The frame is 2 * 300 / 300 = 2 pixels wide, so columns 0 and 1 are black and column 2 is
    // already paper.
    EXPECT_EQ(img.pixel(1, 100) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixel(2, 100) & 0xFFFFFF, 0xFFFFFFu);

    // A non-printable control is not printed at all.
    skipped->SeenTarget = nullptr;
    skipped->Print(&target);
    EXPECT_EQ(skipped->SeenTarget, nullptr);
}

TEST(BasicControl, PrintErrorUnwindsTargets)
{
    TProbe p;
    p.Throw = true;
    QImage img = WhiteImage(50, 50);
    TCanvas c;
    ASSERT_TRUE(c.Begin(&img));
    TTargetInfo target(tdPrinter, &c, 96);
    // The exception reaches the caller of Print, unlike one in a screen paint. On its way out the
    // canvas lock, the printing state and the target must all be put back, or the control could
    // not paint on the screen again.
    EXPECT_THROW(p.Print(&target), Exception);
    EXPECT_EQ(c.LockCount(), 0);
    EXPECT_FALSE(p.Printing());
    EXPECT_EQ(p.TargetInfo(), p.ScreenTarget());
}

TEST(BasicControl, TargetColours)
{
    TBasicControl ctl;
    ctl.SetBkgndColor(bcBlack);
    // Forcing the background colour counts for a bitmap target alone: the printer row sets it too
    // and still gets paper colours.
    struct {
        TTargetDisplay td;
        bool force;
        TColor workspace, axis;
    } cases[] = {
        {tdBitmap, true, 0x000000, 0xFFFFFF},  // screen colours kept
        {tdBitmap, false, 0xFFFFFF, 0x000000}, // paper colours
        {tdPrinter, true, 0xFFFFFF, 0x000000},
        {tdPreview, false, 0xFFFFFF, 0x000000},
    };
    for (const auto& c : cases) {
        QImage img = WhiteImage(40, 40);
        TCanvas cv;
        ASSERT_TRUE(cv.Begin(&img));
        TTargetInfo t(c.td, &cv, 96);
        t.SetForceBkgndColor(c.force);
        t.SetOutRect(QRect(0, 0, 40, 40));
        ctl.Print(&t);
        cv.End();
        // The colours are read after Print has returned, so they are those of the latest print.
        // One control serves all rows, which also shows that black from the first row does not
        // linger into the second.
        EXPECT_EQ(ctl.colWorkSpace(), c.workspace) << c.td << c.force;
        EXPECT_EQ(ctl.colAxis(), c.axis) << c.td << c.force;
    }
}

TEST(BasicControl, PrintOnlyBorderInsetsOnlyOffScreen)
{
    class TInset : public TBasicControl {
    public:
        // Starts at -1, a value no inset has, so a DoPaint that did not run cannot pass for an
        // inset of 0. The inset depends on the current target and is therefore taken during the
        // paint.
        int Seen = -1;

    protected:
        void DoPaint() override
        {
            TBasicControl::DoPaint();
            Seen = ClientInset();
        }
    } ctl;
    ctl.SetBorderStyle(bsPrintOnly);
    EXPECT_EQ(ctl.ClientInset(), 0);
    EXPECT_EQ(ctl.contentsMargins().left(), 0);
    QImage img = WhiteImage(40, 40, 600);
    TCanvas cv;
    ASSERT_TRUE(cv.Begin(&img));
    TTargetInfo t(tdPrinter, &cv, 600);
    ctl.Print(&t);
    cv.End();
    // 2 * 600 / 300 = 4 pixels, the width of the printed frame. On the screen the same border
    // style takes no room at all.
    EXPECT_EQ(ctl.Seen, 4);
    ctl.SetBorderStyle(bsLowered);
    EXPECT_EQ(ctl.contentsMargins().left(), 1);
}

TEST(BasicControl, PaintErrorIsShownOnceAfterThePaint)
{
    TScriptedPrompt prompt;
    bool duringPaint = false;
    TProbe p;
    prompt.OnShow = [&](const TPromptRequest&) { duringPaint = p.Painting(); };
    p.resize(30, 30);
    p.Throw = true;
    // The exception must not escape into Qt's paint code. It is held back and its message is shown
    // from the event loop, when the control is no longer painting.
    p.grab();
    EXPECT_TRUE(prompt.Requests.empty());  // nothing inside the paint
    Pump();
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("broken paint"));
    EXPECT_FALSE(duringPaint);
    // This paint fails again, as Throw is still set, but no second message may appear; otherwise
    // each repaint of a broken control would bring up another prompt.
    p.ModifyAndInvalidate();
    p.grab();
    Pump();
    EXPECT_EQ(prompt.Requests.size(), 1u);
}

namespace {

// An off-screen probe of 40 x 30 whose overlay is a red vertical line at
// markerX, counting its overlay paints.
void SetRedMarkerOverlay(TProbe& p, const int& markerX, int& overlays)
{
    p.resize(40, 30);
    p.SetOffScreen(true);
    p.SetDoubleMap(true);
    // The lambda holds references, so a test moves the marker by assigning its own variable, and
    // both variables must live as long as paints can happen.
    p.OnPaintDoubleMap = [&markerX, &overlays](TBasicControl* s) {
        ++overlays;
        s->Canvas()->Pen.Color = RGBColor(255, 0, 0);
        s->Canvas()->MoveTo(markerX, 0);
        // 60 is more than the tallest size used with this overlay (50), so the line crosses the
        // full height at each size.
        s->Canvas()->LineTo(markerX, 60);
    };
}

}  // namespace

TEST(BasicControl, DoubleMapOverlayLeavesCacheUntouched)
{
    TProbe p;
    int overlays = 0;
    int markerX = 10;
    SetRedMarkerOverlay(p, markerX, overlays);
    QImage a = p.grab().toImage();
    markerX = 20;
    // update asks for a paint without setting Modified, so the cached picture is reused and only
    // the overlay is drawn afresh, at column 20. Had the first overlay been drawn into the cache,
    // column 10 would still be red.
    p.update();
    QImage b = p.grab().toImage();
    EXPECT_EQ(p.PaintCount(), 1);  // the picture itself was painted once
    EXPECT_EQ(overlays, 2);
    EXPECT_EQ(b.pixelColor(20, 15), QColor(255, 0, 0));
    EXPECT_NE(b.pixelColor(10, 15), QColor(255, 0, 0));  // old marker gone
    EXPECT_EQ(a.pixelColor(10, 15), QColor(255, 0, 0));
}

// The overlay's copy of the cached picture keeps its memory from paint to
// paint; after a resize it must take the new size and show no stale pixels
// of the old overlay.
TEST(BasicControl, DoubleMapOverlayFollowsResize)
{
    TProbe p;
    int overlays = 0;
    int markerX = 10;
    SetRedMarkerOverlay(p, markerX, overlays);
    p.grab();
    // The sizes grow, stay the same and then shrink, so the copy's memory is enlarged, reused as
    // it is, and used for a smaller picture.
    for (const QSize size : {QSize(60, 50), QSize(60, 50), QSize(25, 20)}) {
        // The marker alternates: 18, 10, 18 over the three rounds, with the stale column at 10,
        // 18, 10. Both columns lie within the smallest width of 25.
        markerX = markerX == 10 ? 18 : 10;
        p.resize(size);
        const QImage img = p.grab().toImage();
        ASSERT_EQ(img.size(), size);
        const int stale = markerX == 10 ? 18 : 10;
        for (int y = 0; y < size.height(); ++y) {
            EXPECT_EQ(img.pixelColor(markerX, y), QColor(255, 0, 0)) << size.width() << " y " << y;
            EXPECT_NE(img.pixelColor(stale, y), QColor(255, 0, 0)) << size.width() << " y " << y;
        }
    }
}

namespace {

// The control printed on a white image of 100 x 80 pixels at 96 ppi, into
// the rectangle from (10, 20), 60 x 40.
QImage PrintedAt(TBasicControl& C, TTargetDisplay Kind)
{
    QImage img = WhiteImage(100, 80);
    TCanvas c;
    // An ASSERT would not compile here, because it returns without a value and this function
    // returns an image.
    EXPECT_TRUE(c.Begin(&img));
    TTargetInfo target(Kind, &c, 96);
    target.SetOutRect(QRect(10, 20, 60, 40));
    C.Print(&target);
    // The painter has to be finished before the image is handed out.
    c.End();
    return img;
}

}  // namespace

TEST(BasicControl, DoubleMapOverlayIsPrintedAndExported)
{
    // A marker of the overlay, at a position of the output rectangle, in
    // magenta: it must show in a bitmap export and on a printed page, with
    // and without the off-screen cache.
    for (const TTargetDisplay td : {tdBitmap, tdPrinter, tdPreview})
        for (const bool offScreen : {false, true}) {
            TProbe p;
            p.resize(40, 30);
            p.SetOffScreen(offScreen);
            p.SetDoubleMap(true);
            p.OnPaintDoubleMap = [](TBasicControl* s) {
                // Positions come from OutRect, so the same overlay code lands in the right place
                // on the widget and inside the output rectangle of a print.
                const QRect r = s->OutRect();
                s->Canvas()->Pen.Color = RGBColor(255, 0, 255);
                s->Canvas()->MoveTo(r.left() + 25, r.top());
                s->Canvas()->LineTo(r.left() + 25, r.top() + r.height());
            };
            p.grab();  // a screen paint first: the cache exists
            const QImage img = PrintedAt(p, td);
            // The rectangle starts at column 10, so the marker stands at 10 + 25 = 35. The rows
            // checked keep clear of both ends of the rectangle, 20 and 59, where the frame is
            // drawn.
            for (int y = 24; y < 56; ++y)
                ASSERT_EQ(img.pixelColor(35, y), QColor(255, 0, 255)) << td << " " << offScreen << " y " << y;
            EXPECT_EQ(img.pixelColor(36, 40), QColor(255, 255, 255)) << td << " " << offScreen;
            EXPECT_EQ(p.TargetInfo(), p.ScreenTarget());
        }
}

// A change that the screen has not painted yet is still to be painted
// after a print (an image, a preview, paper) came first: the print paints
// its own target, never the screen's cached picture, which stays out of
// date until the screen paints it again.
TEST(BasicControl, AChangeNotYetOnTheScreenIsPaintedAfterAPrint)
{
    for (const TTargetDisplay td : {tdBitmap, tdPrinter, tdPreview})
        for (const bool doubleMap : {false, true}) {
            SCOPED_TRACE(testing::Message() << td << (doubleMap ? ", double map" : ""));
            TProbe p;
            p.resize(40, 30);
            p.SetOffScreen(true);
            p.SetDoubleMap(doubleMap);
            TColor colour = RGBColor(255, 0, 0);
            p.OnPaint = [&colour](TBasicControl* s) {
                s->Canvas()->Brush.Color = colour;
                s->Canvas()->FillRect(s->OutRect());
            };
            EXPECT_EQ(p.grab().toImage().pixelColor(20, 15), QColor(255, 0, 0));
            // the change, and a print before the screen's paint
            colour = RGBColor(0, 0, 255);
            // Marks the cached picture as out of date. The print that follows must show the new
            // colour, yet must not clear this mark, or the next grab would copy the old red
            // picture.
            p.ModifyAndInvalidate();
            EXPECT_EQ(PrintedAt(p, td).pixelColor(40, 40), QColor(0, 0, 255));
            EXPECT_EQ(p.grab().toImage().pixelColor(20, 15), QColor(0, 0, 255)) << "the screen shows the change";
            // and without a change the screen's picture is copied, not painted again
            const int paints = p.PaintCount();
            (void)PrintedAt(p, td);
            EXPECT_EQ(p.grab().toImage().pixelColor(20, 15), QColor(0, 0, 255));
            // PaintCount includes print paints, so the print adds one and the grab, which copies
            // the cache, adds none.
            EXPECT_EQ(p.PaintCount(), paints + 1) << "the print's paint alone";
        }
}

// A print that lets the event loop run (a long page image serves the
// user's input) can take in a change of the control and the paint that the
// change asks for. That paint is left out while the control prints; it
// comes once the print has ended, so the screen shows the change without
// another event.
TEST(BasicControl, APaintLeftOutWhilePrintingComesAfterThePrint)
{
    for (const bool offScreen : {false, true}) {
        SCOPED_TRACE(offScreen ? "off screen" : "direct");
        QWidget host;
        host.resize(100, 100);
        auto* p = new TProbe(&host);
        p->resize(40, 30);
        p->SetOffScreen(offScreen);
        TColor colour = RGBColor(255, 0, 0);
        int screenPaints = 0;
        bool changed = false;
        p->OnPaint = [&](TBasicControl* s) {
            s->Canvas()->Brush.Color = colour;
            s->Canvas()->FillRect(s->OutRect());
            if (s->TargetInfo()->TargetDisplay() == tdScreen) {
                ++screenPaints;
            } else if (!changed) {
                // Set before the events are processed, so a paint that comes in through them
                // cannot make the change again and recurse.
                changed = true;
                colour = RGBColor(0, 0, 255);
                s->ModifyAndInvalidate();
                // Runs the event loop in the middle of the print, so the paint just asked for
                // arrives while the control is still printing and has to be put off.
                for (int i = 0; i < 5; ++i)
                    QApplication::processEvents();
            }
        };
        host.show();
        // Waits for a number of screen paints instead of a fixed time; the limit of 30 seconds
        // only ends a test that would otherwise hang.
        const auto paintedOnScreen = [&](int Paints) {
            QElapsedTimer t;
            t.start();
            while (screenPaints < Paints && t.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            return screenPaints >= Paints;
        };
        ASSERT_TRUE(paintedOnScreen(1));
        (void)PrintedAt(*p, tdBitmap);
        ASSERT_TRUE(changed);
        EXPECT_TRUE(paintedOnScreen(2)) << "the change is not painted on the screen";
        EXPECT_FALSE(p->Modified());
        EXPECT_EQ(host.grab().toImage().pixelColor(20, 15), QColor(0, 0, 255));
    }
}

TEST(GhostList, HideFreesAndFinds)
{
    QWidget host;
    TGhostList list;
    auto* g1 = new TGhostControl(&host);
    auto* g2 = new TGhostControl(&host);
    g2->SetFreeOnHide(true);
    list.Add(g1);
    list.Add(g2);
    EXPECT_EQ(list.FindGhostByClass<TGhostControl>(), g1);
    EXPECT_THROW(list.GetGhost(2), Exception);
    // The host is not shown, so g1 does not become visible, but show clears its hidden flag. That
    // is why the check after HideAll uses isHidden.
    g1->show();
    list.HideAll();
    EXPECT_TRUE(g1->isHidden());
    // The ghost is deleted through a deferred-delete event, which is delivered by hand here. Its
    // place in the list then reads as null instead of shifting or dangling; an index past the end
    // throws.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.GetGhost(1), nullptr);  // freed on hide
    // Deletes the remaining ghost at once, although the host is its parent; no events are
    // delivered before the search for children.
    list.KillAndClear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(host.findChildren<TGhostControl*>().isEmpty());
}

TEST(Menus, ActionHintWithoutHotkey)
{
    QObject owner;
    QAction* a = CreateAction(&owner, QStringLiteral("&Print..."), QString(), nullptr);
    EXPECT_EQ(a->toolTip(), QStringLiteral("Print..."));
    QMenu m;
    AddActionMenuItem(&m, a);
    // A null action stands for a separator. A null image, further down, is refused by
    // AssignToClipboard with false.
    AddActionMenuItem(&m, nullptr);
    ASSERT_EQ(m.actions().size(), 2);
    EXPECT_TRUE(m.actions()[1]->isSeparator());
    EXPECT_FALSE(AssignToClipboard(QImage()));
}

// The same paint code gives the same physical sizes at every resolution:
// a line of 30/300 inch and a box of one inch.
TEST(BasicControl, SizesIn300thInchAtEveryResolution)
{
    class TRuler : public TBasicControl {
    protected:
        void DoPaint() override
        {
            TBasicControl::DoPaint();
            TCanvas* c = Canvas();
            const int ppi = TargetInfo()->PixelsPerInch();
            c->Pen.Color = RGBColor(255, 0, 0);
            c->Pen.Width = PenWidth300(30);
            c->Pen.Geometric = true;
            // A flat cap ends the line at its end points. Other caps would add half the pen width
            // at each end, 30 pixels at 600 ppi, and spoil the measured length.
            c->Pen.Cap = TPenCap::pcFlat;
            c->MoveTo(OutRect().left() + ppi / 4, OutRect().top() + ppi / 2);
            c->LineTo(OutRect().left() + ppi, OutRect().top() + ppi / 2);
        }
    } ruler;
    ruler.SetBorderStyle(bsNone);
    for (int ppi : {96, 120, 600}) {
        QImage img = WhiteImage(2 * ppi, ppi, ppi);
        TCanvas c;
        ASSERT_TRUE(c.Begin(&img));
        TTargetInfo t(tdPrinter, &c, ppi);
        t.SetOutRect(QRect(0, 0, 2 * ppi, ppi));
        ruler.Print(&t);
        c.End();
        int thick = 0;
        // Column ppi / 2 lies between the line's ends at ppi / 4 and ppi, so counting red pixels
        // down it gives the thickness: 10 at 96 ppi (9.6), 12 at 120 and 60 at 600.
        for (int y = 0; y < ppi; ++y)
            thick += img.pixelColor(ppi / 2, y) == QColor(255, 0, 0);
        EXPECT_EQ(thick, RoundEven32(30.0 * ppi / 300)) << ppi;
        int len = 0;
        for (int x = 0; x < 2 * ppi; ++x)
            len += img.pixelColor(x, ppi / 2) == QColor(255, 0, 0);
        // The line runs from a quarter inch to one inch, 72 pixels at 96 ppi and 450 at 600. One
        // pixel either way is allowed for how the ends are rasterized.
        EXPECT_NEAR(len, ppi - ppi / 4, 1) << ppi;
    }
}

TEST(TargetInfo, DiagFrameAndViewport)
{
    QImage img = WhiteImage(20, 20);
    TCanvas c;
    ASSERT_TRUE(c.Begin(&img));
    TTargetInfo t(tdScreen, &c, 96);
    // The rectangle covers columns 2 to 11, but the outer ring's right side is at 10 and the inner
    // ring's at 9, so column 11 stays white.
    t.PaintDiagFrame(QRect(2, 2, 10, 10));
    const QColor shadow = c.Resolve(clBtnShadow), light = c.Resolve(clBtnHighlight), face = c.Resolve(clBtnFace);
    // Outer ring: shadow left/top, highlight right/bottom one pixel in.
    EXPECT_EQ(img.pixel(2, 5), shadow.rgb());
    EXPECT_EQ(img.pixel(5, 2), shadow.rgb());
    EXPECT_EQ(img.pixel(10, 5), light.rgb());
    EXPECT_EQ(img.pixel(5, 10), light.rgb());
    EXPECT_EQ(img.pixelColor(11, 5), QColor(Qt::white));
    // Inner ring: shadow left/top, face right/bottom.
    EXPECT_EQ(img.pixel(3, 5), shadow.rgb());
    EXPECT_EQ(img.pixel(9, 5), face.rgb());
    EXPECT_EQ(img.pixel(5, 9), face.rgb());
    // Isotropic viewport: 100 x 100 logical units in at most 20 x 10 pixels.
    t.SetWindowViewPort(100, 100, 20, 10);
    EXPECT_TRUE(t.UseViewport());
    c.Brush.Color = 0;
    c.FillRect(QRect(0, 0, 100, 100));
    c.End();
    EXPECT_EQ(InkBounds(img) & QRect(0, 0, 10, 10), QRect(0, 0, 10, 10));
    EXPECT_EQ(img.pixelColor(12, 5), QColor(Qt::white));
}

TEST(BasicControl, TextMetricsOfTheCurrentTarget)
{
    TBasicControl ctl;
    const int h = ctl.TextHeight();
    const TTextMetric& tm = ctl.TargetInfo()->TextMetrics();
    // tmHeight already includes the descent, so TextHeight counts it twice and leaves extra room
    // between lines: with a height of 16 and a descent of 3 it gives 19, where TextHeightList
    // gives 16.
    EXPECT_EQ(h, tm.tmHeight + tm.tmDescent);
    EXPECT_EQ(ctl.TextHeightList(), tm.tmHeight);
    EXPECT_EQ(ctl.TextWidth(), tm.tmAveCharWidth);
    EXPECT_GT(ctl.TextWidth(), 0);
}
