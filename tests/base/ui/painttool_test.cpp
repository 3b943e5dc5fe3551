/*
 * Checks the pen and brush that SetPaintTool puts on the canvas for different targets and
 * backgrounds. Apply prints a small control whose hook runs within the paint, calls SetPaintTool
 * there and copies the pen and brush out for the test. The tests compare these copies, not pixels,
 * so nothing has to be drawn with the tool.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/grstyles.h"
#include "base/ui/basctrl.h"
#include "pixels.h"

namespace {

// Runs a hook inside its paint, after the base paint set the target colours.
class THooked : public TBasicControl {
public:
    std::function<void(THooked&)> Hook;

protected:
    void DoPaint() override
    {
        TBasicControl::DoPaint();
        if (Hook)
            Hook(*this);
    }
};

struct TToolResult {
    TPen pen;
    TBrush brush;
};

TToolResult Apply(const TPaintTool& tool, bool penOnly, TTargetDisplay td, bool mono, bool force, TBkgndColorType bk,
                  int ppi = 96)
{
    THooked ctl;
    ctl.SetBkgndColor(bk);
    TToolResult r;
    // The copies are taken inside the paint, while the control has its canvas. The hook refers to
    // locals of this function, which is fine because Print runs it before returning.
    ctl.Hook = [&](THooked& c) {
        c.SetPaintTool(tool, penOnly);
        r.pen = c.Canvas()->Pen;
        r.brush = c.Canvas()->Brush;
    };
    QImage img = WhiteImage(20, 20, ppi);
    TCanvas cv;
    cv.Begin(&img);
    // The target kind is only stated here; the canvas paints on an image in any case, so the
    // printer rules need no printer.
    TTargetInfo t(td, &cv, ppi);
    t.SetIsMonochrome(mono);
    t.SetForceBkgndColor(force);
    t.SetOutRect(QRect(0, 0, 20, 20));
    ctl.Print(&t);
    cv.End();
    return r;
}

TPaintTool Tool(TColor frame, TColor fill, TColor pen, int16_t width = 2, TPenStyle style = TPenStyle::psSolid)
{
    TPaintTool t;
    // All entries get the same colours, so the result does not depend on which of them the control
    // picks.
    for (auto& half : t.Color)
        half = TPBColor{frame, fill, pen};
    t.PenWidth = width;
    t.PenStyle = style;
    return t;
}

constexpr TColor Red = RGBColor(255, 0, 0), Silver = RGBColor(192, 192, 192), Gray = RGBColor(128, 128, 128),
                 Blue = RGBColor(0, 0, 255), White = 0xFFFFFF;

}  // namespace

TEST(SetPaintTool, ColourRules)
{
    // Silver, grey or white would be lost on white and turn black (0). With force set the given
    // background decides; in the printer rows it is off, and white paper counts although bcBlack
    // is passed.
    struct {
        const char* what;
        TPaintTool tool;
        bool penOnly;
        TTargetDisplay td;
        bool mono, force;
        TBkgndColorType bk;
        TColor pen, brush;
    } cases[] = {
        {"frame colour", Tool(Blue, Red, Gray), false, tdBitmap, false, true, bcBlack, Blue, Red},
        {"pen colour", Tool(Blue, Red, Gray), true, tdBitmap, false, true, bcBlack, Gray, Red},
        {"silver on white turns black", Tool(Silver, Silver, Silver), false, tdBitmap, false, true, bcWhite, 0, 0},
        {"grey pen on white turns black", Tool(Gray, Blue, Gray), true, tdBitmap, false, true, bcWhite, 0, Blue},
        {"white fill on white turns black", Tool(Blue, White, Blue), false, tdBitmap, false, true, bcWhite, Blue, 0},
        {"silver kept on black", Tool(Silver, Silver, Silver), false, tdBitmap, false, true, bcBlack, Silver, Silver},
        {"monochrome: black pen, grey fill", Tool(Blue, Red, Blue), false, tdPrinter, true, false, bcBlack, 0,
         ColorToGray(Red)},
        {"paper is white: silver turns black", Tool(Silver, Red, Silver), false, tdPrinter, false, false, bcBlack, 0,
         Red},
    };
    for (const auto& c : cases) {
        const TToolResult r = Apply(c.tool, c.penOnly, c.td, c.mono, c.force, c.bk);
        EXPECT_EQ(r.pen.Color, c.pen) << c.what;
        EXPECT_EQ(r.brush.Color, c.brush) << c.what;
    }
}

TEST(SetPaintTool, WorkspaceFlagsAndWidths)
{
    TPaintTool t = Tool(Blue, Red, Blue, 5);
    t.PenBackground = true;
    t.BrushBkgnd = true;
    // Screen colours on black: the workspace is black.
    TToolResult r = Apply(t, false, tdBitmap, false, true, bcBlack);
    EXPECT_EQ(r.pen.Color, 0u);
    EXPECT_EQ(r.brush.Color, 0u);
    // Paper: white.
    r = Apply(t, false, tdPrinter, false, false, bcBlack, 600);
    EXPECT_EQ(r.pen.Color, White);
    EXPECT_EQ(r.brush.Color, White);
    EXPECT_EQ(r.pen.Width, 10);  // 5/300 inch at 600 ppi
    // A non-solid pen is 1 pixel wide whatever the tool's width.
    t = Tool(Blue, Red, Blue, 5, TPenStyle::psDash);
    r = Apply(t, false, tdPrinter, false, false, bcBlack, 600);
    EXPECT_EQ(r.pen.Width, 1);
    EXPECT_EQ(r.pen.Style, TPenStyle::psDash);
}
