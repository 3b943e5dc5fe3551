/*
 * Paints controls on the screen, a bitmap, a preview or a printer with the same drawing code,
 * which takes resolution, font metrics and colour mode from a TTargetInfo. A TBasicControl owns
 * one for the screen and works with the caller's between BeginPrint and EndPrint. A paint event
 * fits the cached image if off-screen painting is on, picks the canvas and ends in InternalPaint,
 * where FModified decides whether the cached picture is copied out or painted anew. With a double
 * map, the overlay is drawn on a second image, so the cached picture stays free of it. Focus and
 * ghost controls, a focus panel and helpers for menus, actions and the clipboard build on this or
 * stand beside it.
 */
#include "base/ui/basctrl.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/exceptions.h"
#include "base/mathutil.h"
#include "base/ui/hdctools.h"
#include "base/ui/prompt.h"

// The constructors below copy the background colour from here, so a later change does not reach
// objects that already exist.
TDiagramDefaults DiagramDefaults;

namespace {
constexpr TColor clBlackC = 0x000000;
constexpr TColor clWhiteC = 0xFFFFFF;
constexpr TColor clYellowC = RGBColor(255, 255, 0);
constexpr TColor clNavyC = RGBColor(0, 0, 128);
constexpr TColor clGreenC = RGBColor(0, 128, 0);
constexpr TColor clRedC = RGBColor(255, 0, 0);

int ScreenPPI()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? RoundEven32(s->logicalDotsPerInchX()) : 96;
}
}  // namespace

// ================================================================ TTargetInfo

TTargetInfo::TTargetInfo(TTargetDisplay ATargetDisplay, TCanvas* ACanvas, int32_t APixelsPerInch, QPrinter* APrinter)
    : FTargetDisplay(ATargetDisplay), FCanvas(ACanvas), FExplicitPPI(APixelsPerInch), FPrinter(APrinter)
{
    // A canvas that already draws on a QPrinter is enough: the printer is found through its
    // device, so that resolution, colour mode and NewPage work without APrinter.
    if (!FPrinter && ACanvas && ACanvas->Device())
        FPrinter = dynamic_cast<QPrinter*>(ACanvas->Device());
    switch (ATargetDisplay) {
    // The device's own resolution wins over APixelsPerInch here; the passed value stands only when
    // there is neither a printer nor a device.
    case tdPrinter:
        if (FPrinter) {
            FExplicitPPI = FPrinter->resolution();
            FIsMonochrome = FPrinter->colorMode() == QPrinter::GrayScale;
        } else if (ACanvas && ACanvas->Device()) {
            FExplicitPPI = ACanvas->Device()->logicalDpiX();
        }
        break;
    case tdPreview:
    case tdBitmap:
        // A bitmap starts out monochrome, which makes ApplyPaintTool use black pens and grey fills
        // on it; a preview keeps its colours.
        FIsMonochrome = ATargetDisplay == tdBitmap;
        if (APixelsPerInch == 0)
            FExplicitPPI = 120;
        break;
    case tdScreen:
        // Without a given resolution the control itself is remembered, not its present value, so
        // PixelsPerInch() asks it at each call and follows a change of its resolution.
        if (APixelsPerInch == 0) {
            if (ACanvas && ACanvas->Control())
                FControl = ACanvas->Control();
            else
                FExplicitPPI = ScreenPPI();
        }
        FBkgndColor = DiagramDefaults.BkgndColor;
        break;
    }
    // Keeps the stored resolution positive, for example for a printer target built with no
    // printer, no device and 0; PenWidth300 and the font sizes are computed from it.
    if (FExplicitPPI <= 0)
        FExplicitPPI = 96;
}

// A text height of 0 means "not measured yet" to the text size methods of TBasicControl, and a
// null font makes the next AdaptFont set up the new canvas. Passing the same canvas again keeps
// both, so a caller that needs the font applied afresh must also call ForgetFont.
void TTargetInfo::SetCanvas(TCanvas* ACanvas)
{
    if (ACanvas != FCanvas) {
        FCanvas = ACanvas;
        FTextHeight = 0;
        FFont = nullptr;
    }
}

int32_t TTargetInfo::PixelsPerInch() const
{
    if (FControl)
        return FControl->logicalDpiX();
    return FExplicitPPI;
}

bool TTargetInfo::NewPage()
{
    // A handler takes over completely: its result is returned and the printer is not asked.
    if (OnNewPage)
        return OnNewPage();
    if (FTargetDisplay == tdPrinter && FPrinter)
        return FPrinter->newPage();
    return false;
}

// The four values are stored so that AdaptViewport can apply them again after a change of canvas,
// which SetCanvas does not do by itself.
void TTargetInfo::SetWindowViewPort(int32_t AWindowX, int32_t AWindowY, int32_t AViewportX, int32_t AViewportY)
{
    FWindowX = AWindowX;
    FWindowY = AWindowY;
    FViewportX = AViewportX;
    FViewportY = AViewportY;
    FUseViewport = true;
    AdaptViewport();
}

void TTargetInfo::AdaptViewport()
{
    if (FUseViewport && FCanvas)
        FCanvas->SetIsotropic(FWindowX, FWindowY, FViewportX, FViewportY);
}

int32_t TTargetInfo::PenWidth300(int32_t Inch1_300) const
{
    // Converts 1/300 inch to pixels, but never below 1 so that thin lines stay visible: 2 units at
    // 96 pixels per inch are 0.64 and give 1, at 600 they give 4.
    return std::max<int32_t>(1, RoundEven32(double(Inch1_300) * PixelsPerInch() / 300.0));
}

void TTargetInfo::AdaptFont(const TFont* AFont)
{
    // Fonts are compared by address, so a font changed in place passes for the one already set
    // until ForgetFont is called.
    if (!FCanvas || !AFont || AFont == FFont)
        return;
    FFont = AFont;
    TFont f = *AFont;
    if (FTargetDisplay != tdScreen && f.Name.compare(QLatin1String("courier"), Qt::CaseInsensitive) == 0)
        f.Name = QStringLiteral("Courier New");
    // The size in points is taken from the source font and set again after the target's
    // resolution, so text keeps its point size while its pixel height follows the target.
    const int32_t points = AFont->Size();
    f.PixelsPerInch = PixelsPerInch();
    f.SetSize(points);
    FCanvas->Font = f;
    MeasureFont();
}

void TTargetInfo::MeasureFont()
{
    if (!FCanvas)
        return;
    ++FMeasureCount;
    FTextMetrics = FCanvas->TextMetrics();
    // At least 1, because 0 is the mark for "not measured" and would cause a new measurement at
    // every query.
    FTextHeight = std::max(1, FTextMetrics.tmHeight);
    FTextWidth = FTextMetrics.tmAveCharWidth;
}

void TTargetInfo::Paint3DRect(TBorderStyle ABorderStyle, const QRect& ARect)
{
    if (!FCanvas || ABorderStyle == bsNone)
        return;
    if (ABorderStyle == bsPrintOnly && FTargetDisplay == tdScreen)
        return;
    // Both colours stay black on printer and preview and for styles that are neither raised nor
    // lowered, which turns the bevel into a plain frame.
    TColor c1 = clBlackC, c2 = clBlackC;
    if (FTargetDisplay == tdScreen || FTargetDisplay == tdBitmap) {
        if (ABorderStyle == bsRaised) {
            c1 = clBtnHighlight;
            c2 = clBtnShadow;
        } else if (ABorderStyle == bsLowered) {
            c1 = clBtnShadow;
            c2 = clBtnHighlight;
        }
    }
    const TPen saved = FCanvas->Pen;
    const int w = PenWidth300(2);
    // A wide pen is centred on its line, so the lines move inwards by half its width: a pen of 4
    // gives h = 2, and the left line at l + 2 covers l to l + 4 instead of spilling over the edge.
    const int h = w / 2;
    FCanvas->Pen.Style = TPenStyle::psSolid;
    FCanvas->Pen.Width = w;
    FCanvas->Pen.Geometric = true;
    FCanvas->Pen.Cap = TPenCap::pcSquare;
    FCanvas->Pen.Join = TPenJoin::pjMiter;
    const int l = ARect.left(), t = ARect.top();
    const int r = ARect.left() + ARect.width(), b = ARect.top() + ARect.height();
    FCanvas->Pen.Color = c1;
    // One continuous path from the bottom left corner: up and right in c1, then down and back in
    // c2. Each LineTo starts where the last one ended, so the order of the calls decides which
    // sides get which colour.
    FCanvas->MoveTo(l + h, b - h - 1);
    FCanvas->LineTo(l + h, t + h);
    FCanvas->LineTo(r - h - 1, t + h);
    FCanvas->Pen.Color = c2;
    FCanvas->LineTo(r - h - 1, b - h - 1);
    FCanvas->LineTo(l + h, b - h - 1);
    FCanvas->Pen = saved;
}

void TTargetInfo::PaintRect(TColor AColor, const QRect& ARect)
{
    if (!FCanvas)
        return;
    const TPen savedPen = FCanvas->Pen;
    const TBrush savedBrush = FCanvas->Brush;
    FCanvas->Pen = TPen{};
    FCanvas->Pen.Color = AColor;
    FCanvas->Pen.Width = PenWidth300(2);
    // With a clear brush only the outline is drawn and what lies inside the rectangle is kept.
    FCanvas->Brush.Style = TBrushStyle::bsClear;
    FCanvas->Rectangle(ARect);
    FCanvas->Pen = savedPen;
    FCanvas->Brush = savedBrush;
}

void TTargetInfo::PaintDiagFrame(const QRect& R)
{
    // Smaller rectangles have no room for the inner ring: a width of 3 gives r - l = 2, and the
    // inner strips would be r - l - 2 = 0 long.
    if (!FCanvas || !FCanvas->Painter() || R.width() < 4 || R.height() < 4)
        return;
    QPainter* p = FCanvas->Painter();
    // Right and bottom edges one pixel in.
    const int l = R.left(), t = R.top(), r = R.left() + R.width() - 1, b = R.top() + R.height() - 1;
    const QColor shadow = FCanvas->Resolve(clBtnShadow), light = FCanvas->Resolve(clBtnHighlight),
                 face = FCanvas->Resolve(clBtnFace);
    // Outer ring.
    p->fillRect(QRect(l, t, 1, b - t), shadow);
    p->fillRect(QRect(l, t, r - l, 1), shadow);
    // Drawn after the shadow strips on purpose: they share the bottom left and top right corner
    // pixels, and the later colour wins there.
    p->fillRect(QRect(r - 1, t, 1, b - t), light);
    p->fillRect(QRect(l, b - 1, r - l, 1), light);
    // Inner ring.
    p->fillRect(QRect(l + 1, t + 1, 1, b - t - 2), shadow);
    p->fillRect(QRect(l + 1, t + 1, r - l - 2, 1), shadow);
    p->fillRect(QRect(r - 2, t + 1, 1, b - t - 2), face);
    p->fillRect(QRect(l + 1, b - 2, r - l - 2, 1), face);
}

// ================================================================ TBasicControl

TBasicControl::TBasicControl(QWidget* AOwner) : QWidget(AOwner)
{
    // Must come before the TTargetInfo is built: with a resolution of 0 its constructor asks the
    // canvas for its control.
    FControlCanvas.SetControl(this);
    FControlInfo = std::make_unique<TTargetInfo>(tdScreen, &FControlCanvas, 0);
    // Needed before UpdateContentsMargins below, which works out the border width through
    // FTargetInfo. The pointer does not own anything; during a print it points to the caller's
    // object.
    FTargetInfo = FControlInfo.get();
    FBkgndColor = DiagramDefaults.BkgndColor;
    FControlInfo->SetBkgndColor(FBkgndColor);
    resize(500, 10);
    FFont.Name = DefaultFontName;
    FFont.PixelsPerInch = logicalDpiX();
    // Points to pixels at 72 points per inch, stored as a negative height: 10 points at 96 dpi
    // would give -13.
    FFont.Height = -RoundEven32(double(DefaultFontSize) * logicalDpiX() / 72.0);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAutoFillBackground(false);
    // While the control is disabled CheckSetFocus does nothing, so one that should take the focus
    // has to be enabled first.
    setEnabled(false);
    UpdateContentsMargins();
    PrepareScreenTarget();
    FModified = true;
}

TBasicControl::~TBasicControl()
{
    // A painter has to end before the image or widget it draws on is destroyed.
    FBitmapCanvas.End();
    FControlCanvas.End();
}

void TBasicControl::SetModified(bool v)
{
    // A change during a screen paint is noted separately, since InternalPaint could not otherwise
    // tell it from the change it is just painting and would clear FModified over it.
    if (v && FPainting && !FPrinting)
        FModifiedWhilePainting = true;
    FModified = v;
}

void TBasicControl::ModifyAndInvalidate()
{
    SetModified(true);
    update();
}

void TBasicControl::SetOffScreen(bool v)
{
    if (v == FOffScreen)
        return;
    FOffScreen = v;
    // Switching off also drops the double map; SetDoubleMap sets its flag after this call for that
    // reason.
    if (!v) {
        FreeBitmaps();
        FDoubleMap = false;
    }
    SetModified(true);
    update();
}

void TBasicControl::SetDoubleMap(bool v)
{
    if (v == FDoubleMap)
        return;
    const bool old = FOffScreen;
    // Going off and on again frees the images, so that the next MakeBitmapFit creates them with or
    // without the second one. If off-screen painting was off already, only the flag changes.
    SetOffScreen(false);
    FDoubleMap = v;
    SetOffScreen(old);
}

// Opaque to Qt only while the control paints every pixel itself: one that
// paints no background (containers, arrangers) leaves the pixels between
// its children to its parent, else they would keep whatever the screen
// held there before.
void TBasicControl::SetEraseBkgnd(bool v)
{
    FEraseBkgnd = v;
    setAttribute(Qt::WA_OpaquePaintEvent, !FEraseBkgnd && FPaintBkgnd);
}

void TBasicControl::SetPaintBkgnd(bool v)
{
    FPaintBkgnd = v;
    setAttribute(Qt::WA_OpaquePaintEvent, !FEraseBkgnd && FPaintBkgnd);
}

void TBasicControl::SetBorderStyle(TBorderStyle v)
{
    if (v == FBorderStyle)
        return;
    FBorderStyle = v;
    UpdateContentsMargins();
    ModifyAndInvalidate();
}

void TBasicControl::SetBkgndColor(TBkgndColorType v)
{
    FBkgndColor = v;
    FControlInfo->SetBkgndColor(v);
    ModifyAndInvalidate();
}

void TBasicControl::SetColor(TColor c)
{
    if (c == FColor)
        return;
    FColor = c;
    ModifyAndInvalidate();
}

void TBasicControl::FontChanged()
{
    // Makes the target forget the adapted font. AdaptFont(&FFont) would otherwise see the same
    // address and keep the old font on the canvas.
    PrepareScreenTarget();
    ModifyAndInvalidate();
}

void TBasicControl::SetAutoSize(bool v)
{
    if (v == FAutoSize)
        return;
    FAutoSize = v;
    SetModified(true);
    updateGeometry();
}

int TBasicControl::ClientInset() const
{
    if (FBorderStyle == bsNone)
        return 0;
    if (FBorderStyle == bsPrintOnly && FTargetInfo->TargetDisplay() == tdScreen)
        return 0;
    // The same width as the pen in Paint3DRect, so that the contents begin just inside the border.
    // The tests above match the cases in which no border is drawn.
    return FTargetInfo->PenWidth300(2);
}

void TBasicControl::UpdateContentsMargins()
{
    const int m = ClientInset();
    setContentsMargins(m, m, m, m);
}

int32_t TBasicControl::TextHeight()
{
    if (FTargetInfo->TextHeight() == 0)
        FTargetInfo->MeasureFont();
    const TTextMetric& tm = FTargetInfo->TextMetrics();
    // Adds the descent once more as space between lines, which TextHeightList leaves out: a height
    // of 16 with a descent of 3 gives 19 here and 16 there.
    return tm.tmHeight + tm.tmDescent;
}

int32_t TBasicControl::TextHeightList()
{
    if (FTargetInfo->TextHeight() == 0)
        FTargetInfo->MeasureFont();
    return FTargetInfo->TextMetrics().tmHeight;
}

int32_t TBasicControl::TextWidth()
{
    if (FTargetInfo->TextHeight() == 0)
        FTargetInfo->MeasureFont();
    return FTargetInfo->TextWidth();
}

QImage TBasicControl::CreateOffScreenImage(const QSize& size, QImage::Format format)
{
    return QImage(size, format);
}

void TBasicControl::FreeBitmaps()
{
    // The painter must let go of FBitmap before the image is replaced.
    FBitmapCanvas.End();
    FBitmap = QImage();
    FBitmap2 = QImage();
    FBitmapValid = false;
    FModified = true;
}

QSize TBasicControl::OffScreenPixelSize(const QSize& logical, qreal ratio)
{
    // Rounds up so that a fraction of a pixel at the edge is still covered: 101 at a ratio of 1.25
    // is 126.25 and gives 127. The small deduction absorbs floating point noise, as 110 * 1.1
    // comes out slightly above 121 and would otherwise give 122.
    return QSize(int(std::ceil(logical.width() * ratio - 1e-9)), int(std::ceil(logical.height() * ratio - 1e-9)));
}

void TBasicControl::MakeBitmapFit()
{
    const QSize sz = rect().size();
    // The image has the pixels of the screen the control is on, so the
    // cached picture is as sharp as a direct paint; the paint code keeps
    // working in logical pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = OffScreenPixelSize(sz, ratio);
    // The ratio is compared as well because the pixel size alone is ambiguous: 200 at ratio 1 and
    // 100 at ratio 2 need the same number of pixels but a different scale.
    if (FBitmapValid && FBitmap.size() == pixels && FBitmap.devicePixelRatio() == ratio)
        return;
    // An empty control gives up its images but stays in off-screen mode, unlike the memory failure
    // below, so caching resumes once it has a size.
    if (sz.isEmpty()) {
        FreeBitmaps();
        return;
    }
    bool ok = false;
    try {
        FBitmapCanvas.End();
        FBitmap = CreateOffScreenImage(pixels, OffScreenPixelFormat());
        if (!FBitmap.isNull()) {
            FBitmap.setDevicePixelRatio(ratio);
            // A new QImage holds undefined pixels; the fill gives a defined colour to those that
            // the paint does not touch.
            FBitmap.fill(ColorToQColor(FColor, &palette()));
            ok = true;
            if (FDoubleMap) {
                // the overlay's image: every paint copies the picture into
                // it first (CopyBitmap), so its memory is taken without
                // copying the fresh picture into it as well
                FBitmap2 = QImage(FBitmap.size(), FBitmap.format());
                FBitmap2.setDevicePixelRatio(ratio);
                FBitmap2.setDotsPerMeterX(FBitmap.dotsPerMeterX());
                FBitmap2.setDotsPerMeterY(FBitmap.dotsPerMeterY());
                ok = !FBitmap2.isNull();
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // The new image contains nothing but the fill colour, so the next InternalPaint must not skip
    // painting.
    FModified = true;
    if (!ok) {
        // No memory for the picture: paint directly from now on.
        FreeBitmaps();
        FOffScreen = false;
        FDoubleMap = false;
        return;
    }
    FBitmapValid = true;
}

void TBasicControl::PrepareScreenTarget()
{
    const QRect r(0, 0, width(), height());
    if (FControlInfo->OutRect() != r) {
        FControlInfo->SetOutRect(r);
        SetModified(true);
    }
    // Also leads back from a print: from here on the control uses its own screen target again.
    FTargetInfo = FControlInfo.get();
    FControlInfo->ForgetFont();
    // Depends on FBitmapValid, so paintEvent calls MakeBitmapFit first. Without a valid image the
    // control's own canvas is used even in off-screen mode.
    FControlInfo->SetCanvas((FOffScreen && FBitmapValid) ? &FBitmapCanvas : &FControlCanvas);
}

void TBasicControl::PaintBackground()
{
    const TTargetDisplay td = FTargetInfo->TargetDisplay();
    // Printer and preview get no fill; the background there is left as the page has it.
    if (td != tdScreen && td != tdBitmap)
        return;
    TCanvas* c = Canvas();
    if (!c)
        return;
    const TBrush saved = c->Brush;
    c->Brush.Style = TBrushStyle::bsSolid;
    c->Brush.Color = FcolBackGround;
    c->FillRect(OutRect());
    c->Brush = saved;
}

void TBasicControl::UpdateTargetColors()
{
    const TTargetDisplay td = FTargetInfo->TargetDisplay();
    // A bitmap counts as paper unless its background colour is forced; then it gets the same
    // colours as the screen.
    const bool paper = td == tdPrinter || td == tdPreview || (td == tdBitmap && !FTargetInfo->ForceBkgndColor());
    if (paper) {
        // Written into the target as well, because ApplyPaintTool picks the pen and fill colours
        // by the target's background, not by the control's FBkgndColor.
        FTargetInfo->SetBkgndColor(bcWhite);
        FcolBackGround = clWhiteC;
        FcolWorkSpace = clWhiteC;
        FcolAxis = FcolAxis3DFront = FcolAxis3DRear = FcolAxisTicks = FcolAxisText = clBlackC;
        // grid lines in the screen's grey, so paper shows what the screen does
        FcolDotLine = clBtnShadow;
        return;
    }
    FcolBackGround = FColor;
    const bool white = FBkgndColor == bcWhite;
    FcolWorkSpace = white ? clWhiteC : clBlackC;
    FcolDotLine = clBtnShadow;
    FcolAxis = white ? clBlackC : clWhiteC;
    FcolAxisTicks = clBlackC;
    FcolAxisText = clBlackC;
    FcolAxis3DFront = white ? clBlackC : clYellowC;
    FcolAxis3DRear = white ? clBtnShadow : clNavyC;
    FTargetInfo->SetBkgndColor(FBkgndColor);
}

void ApplyPaintTool(TCanvas& c, const TTargetInfo& Target, TColor WorkSpace, const TPaintTool& APaintTool, bool PenOnly)
{
    const TBkgndColorType bk = Target.BkgndColor();
    const TPBColor& half = APaintTool.Color[bk];
    TColor pen = PenOnly ? half.ColPen : half.ColFrame;
    TColor fill = half.ColFill;
    // The order of the cases matters: a background pen stays in the workspace colour even on a
    // monochrome target, and the fill is then left as it is. Only a colour target with a white
    // background reaches the last case.
    if (APaintTool.PenBackground) {
        pen = WorkSpace;
    } else if (Target.IsMonochrome()) {
        pen = clBlackC;
        fill = ColorToGray(fill);
    } else if (bk == bcWhite) {
        // White and these light greys would hardly show on a white background, so they turn black:
        // a fill of (192, 192, 192) becomes black, while (200, 200, 200) is kept. The mask leaves
        // the top byte out of the comparison.
        auto turnsBlack = [](TColor x) {
            const TColor v = x & 0xFFFFFF;
            return v == RGBColor(128, 128, 128) || v == RGBColor(192, 192, 192) || v == RGBColor(211, 211, 211) ||
                   v == RGBColor(169, 169, 169) || v == clWhiteC;
        };
        if (turnsBlack(pen))
            pen = clBlackC;
        if (turnsBlack(fill))
            fill = clBlackC;
    }
    c.Pen.Color = pen;
    // Pens that are not solid get width 1 whatever PenWidth says; solid ones scale with the
    // resolution.
    c.Pen.Width = APaintTool.PenStyle != TPenStyle::psSolid ? 1 : Target.PenWidth300(APaintTool.PenWidth);
    c.Pen.Style = APaintTool.PenStyle;
    c.Pen.Geometric = false;
    // The workspace colour replaces the fill chosen above, including its grey or black variant.
    c.Brush.Color = APaintTool.BrushBkgnd ? WorkSpace : fill;
    c.Brush.Style = APaintTool.BrushStyle;
}

void TBasicControl::SetPaintTool(const TPaintTool& APaintTool, bool PenOnly)
{
    if (TCanvas* c = Canvas())
        ApplyPaintTool(*c, *FTargetInfo, FcolWorkSpace, APaintTool, PenOnly);
}

void TBasicControl::DoPaint()
{
    ++FPaintCount;
    FPaintSkipped = false;
    // The colours come first because the background fill uses them, and the border comes after
    // that fill, which would cover it.
    UpdateTargetColors();
    AdaptFont(&FFont);
    if (FPaintBkgnd)
        PaintBackground();
    Paint3DRect(FBorderStyle, OutRect());
    // Other targets may hold more than this control, so drawing is limited to its rectangle;
    // InternalPaint lifts the clip afterwards.
    if (FTargetInfo->TargetDisplay() != tdScreen && Canvas())
        Canvas()->SetClipRect(OutRect());
}

void TBasicControl::DoPaintDoubleMap()
{
    if (OnPaintDoubleMap)
        OnPaintDoubleMap(this);
}

void TBasicControl::SetFocusPen()
{
    if (TCanvas* c = Canvas()) {
        c->Pen = TPen{};
        c->Pen.Width = PenWidth300(3);
        c->Pen.Color = clGreenC;
    }
}

bool TBasicControl::GetAlignExtents(QSize& ASize)
{
    // Filled in even when the result is false. On the screen a control counts only once its native
    // window exists; on other targets that does not matter.
    ASize = OutRect().size();
    return IsVisibleFlag() && FAutoSize && (FTargetInfo->TargetDisplay() != tdScreen || testAttribute(Qt::WA_WState_Created));
}

QSize TBasicControl::sizeHint() const
{
    if (FAutoSize) {
        QSize s;
        if (const_cast<TBasicControl*>(this)->GetAlignExtents(s))
            return s;
    }
    return QWidget::sizeHint();
}

void TBasicControl::DoPrint(const QRect& AOutRect)
{
    if (!FPrintable)
        return;
    // Has to run between BeginPrint and EndPrint, since outside them FTargetInfo is the screen's
    // object and its rectangle would be overwritten.
    FTargetInfo->SetOutRect(AOutRect);
    InternalPaint();
}

namespace {

// The pixels of one image into another of the same shape, whose memory is
// kept; any other target becomes a copy. The overlay of a control is painted
// on such a copy at every paint: a fresh image of a large control each time
// costs more than copying the pixels into the one already there.
void CopyPixelsInto(const QImage& from, QImage& to)
{
    // A plain memory copy is right only if both images have the same layout. Images with a colour
    // table take the slow way too, because the table is not part of the pixel data; resolution and
    // ratio must agree since they would not be copied either.
    if (to.size() != from.size() || to.format() != from.format() || to.colorCount() != 0 ||
        from.colorCount() != 0 || to.bytesPerLine() != from.bytesPerLine() ||
        to.devicePixelRatio() != from.devicePixelRatio() || to.dotsPerMeterX() != from.dotsPerMeterX() ||
        to.dotsPerMeterY() != from.dotsPerMeterY() || to.sizeInBytes() != from.sizeInBytes()) {
        to = from.copy();
        return;
    }
    uchar* dst = to.bits();  // a copy still shared elsewhere is parted first
    std::memcpy(dst, from.constBits(), size_t(from.sizeInBytes()));
}

}  // namespace

void TBasicControl::CopyBitmap()
{
    FPaintSkipped = true;
    if (!FBitmapValid)
        return;
    QPainter* screen = FControlCanvas.Painter();
    if (FDoubleMap) {
        // The overlay is drawn on the copy, so FBitmap can serve again without being repainted
        // when only a marker or cursor has moved.
        CopyPixelsInto(FBitmap, FBitmap2);
        // The canvas serves one image at a time, so it must have been ended on FBitmap before this
        // point, as InternalPaint does.
        if (FBitmapCanvas.Begin(&FBitmap2)) {
            FControlInfo->SetCanvas(&FBitmapCanvas);
            FControlInfo->ForgetFont();
            DoPaintDoubleMap();
            FBitmapCanvas.End();
        }
        if (screen)
            screen->drawImage(0, 0, FBitmap2);
        FControlInfo->SetCanvas(&FBitmapCanvas);
    } else if (screen) {
        screen->drawImage(0, 0, FBitmap);
    }
}

void TBasicControl::InternalPaint()
{
    // Guards against a paint started from within a paint, for instance by an OnPaint handler. The
    // guard object below resets the flag on every way out, exceptions included.
    if (FPainting || !IsVisibleFlag())
        return;
    struct PaintingGuard {
        bool& flag;
        explicit PaintingGuard(bool& f) : flag(f) { flag = true; }
        ~PaintingGuard() { flag = false; }
    } guard(FPainting);
    FModifiedWhilePainting = false;

    if (CanSkipPaint()) {
        CopyBitmap();
        return;
    }
    const bool screenTarget = FTargetInfo->TargetDisplay() == tdScreen;
    if (!FOffScreen || !screenTarget) {
        // Cleared before painting, so that a change made during the direct paint sets it again and
        // is not lost.
        FModified = false;
        DoPaint();
        if (OnPaint) {
            SetFocusPen();
            OnPaint(this);
        }
        // The overlay belongs to the picture on every target: markers and
        // cursors are printed and exported with it.
        if (FDoubleMap)
            DoPaintDoubleMap();
        if (!screenTarget && Canvas())
            Canvas()->ClearClip();
        return;
    }
    // Off-screen on the screen: paint into the cached image, then copy it.
    TCanvas* c = Canvas();
    // False when the control's own canvas is in use because there is no valid image; its painter
    // was begun by paintEvent, which also ends it.
    const bool bound = c == &FBitmapCanvas && FBitmapCanvas.Begin(&FBitmap);
    c->Lock();
    try {
        DoPaint();
        // The picture is out of date already: OnPaint is left to the next paint and FModified
        // stays set, so that paint is not skipped. update() only queues an event and does not
        // recurse.
        if (FModifiedWhilePainting) {
            // Something changed while painting: one more paint follows.
            update();
        } else {
            if (OnPaint) {
                SetFocusPen();
                OnPaint(this);
            }
            FModified = false;
        }
    } catch (...) {
        c->Unlock();
        if (bound)
            FBitmapCanvas.End();
        // The error goes on to paintEvent, but lock and painter are released first, or the next
        // paint would find the canvas still bound to the image.
        throw;
    }
    c->Unlock();
    if (bound)
        FBitmapCanvas.End();
    CopyBitmap();
}

bool TBasicControl::CanSkipPaint() const
{
    // A print, preview or export is always painted in full, as the cached picture has the screen's
    // resolution and colours.
    return !FModified && FBitmapValid && FTargetInfo->TargetDisplay() == tdScreen;
}

void TBasicControl::paintEvent(QPaintEvent*)
{
    if (FPainting || FPrinting) {
        // The refused event would be lost, as Qt regards the area as painted; RepaintRefused asks
        // for it again when painting or printing has ended.
        FPaintRefused = true;
        return;
    }
    // Comes before PrepareScreenTarget, since it decides whether there is a valid image and may
    // switch off-screen mode off when memory runs out.
    if (FOffScreen)
        MakeBitmapFit();
    if (!FControlCanvas.Begin(this))
        return;
    PrepareScreenTarget();
    // A failing paint reports its error once, not at every repaint.
    const auto report = [this](const QString& text) {
        if (property("torvikPaintError").toString() != text) {
            setProperty("torvikPaintError", text);
            QueuePaintError(text);
        }
    };
    try {
        // Exceptions must not travel through Qt's event handling, so they are caught here and
        // queued as messages.
        InternalPaint();
        // A successful paint forgets the last error, so the same text is reported again if the
        // fault returns later.
        setProperty("torvikPaintError", QVariant());
    } catch (const Exception& e) {
        report(e.Message());
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    }
    FControlCanvas.End();
    if (FEraseOnce)
        FEraseOnce = false;
    RepaintRefused();
}

void TBasicControl::RepaintRefused()
{
    if (FPaintRefused && !FPainting && !FPrinting) {
        FPaintRefused = false;
        update();
    }
}

void TBasicControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A resize event without a change of size keeps the cached picture valid.
    if (e->size() != FLastSize) {
        FLastSize = e->size();
        SetModified(true);
    }
}

void TBasicControl::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        FontChanged();
}

void TBasicControl::BeginPrint(TTargetInfo* ATargetInfo)
{
    // EndPrint makes the same tests, so visibility and FPrintable must not change between the two
    // calls; otherwise the control would stay in its printing state.
    if (!IsVisibleFlag() || !FPrintable || !ATargetInfo)
        return;
    FPrinting = true;
    FTargetInfo = ATargetInfo;
    // the print paints its own target: a change the screen's cached
    // picture does not show yet stays to be painted there (EndPrint)
    FModifiedBeforePrint = FModified;
    SetModified(true);
    // Direct children of this type get the same target, and each passes it on to its own children.
    for (QObject* o : children())
        if (auto* b = qobject_cast<TBasicControl*>(o))
            b->BeginPrint(ATargetInfo);
}

void TBasicControl::EndPrint()
{
    if (!IsVisibleFlag() || !FPrintable)
        return;
    for (QObject* o : children())
        if (auto* b = qobject_cast<TBasicControl*>(o))
            b->EndPrint();
    PrepareScreenTarget();
    // Painting the print target has cleared FModified although the screen's picture was not
    // renewed, so the earlier state is put back.
    if (FModifiedBeforePrint)
        FModified = true;
    // Must precede RepaintRefused, which does nothing while FPrinting is set.
    FPrinting = false;
    RepaintRefused();
}

void TBasicControl::Print(TTargetInfo* ATargetInfo)
{
    if (!ATargetInfo || !IsVisibleFlag() || !FPrintable)
        return;
    BeginPrint(ATargetInfo);
    TCanvas* c = ATargetInfo->Canvas();
    if (c)
        c->Lock();
    try {
        DoPrint(ATargetInfo->OutRect());
    } catch (...) {
        if (c)
            c->Unlock();
        // Also needed on failure: the control would otherwise keep pointing to the caller's target
        // and refuse all further paint events.
        EndPrint();
        throw;
    }
    if (c)
        c->Unlock();
    EndPrint();
}

void TBasicControl::RotatedTextOut(int X, int Y, double Angle, const QString& Text)
{
    if (TCanvas* c = Canvas())
        RotatedTextOutAt(*c, X, Y, Angle, Text);
}

void TBasicControl::CenterTextOut(const QString& AText)
{
    TCanvas* c = Canvas();
    if (!c)
        return;
    TFont f;
    f.Name = DefaultFontName;
    f.PixelsPerInch = FTargetInfo->PixelsPerInch();
    f.SetSize(12);
    f.Style = fsBold | fsItalic | fsUnderline;
    f.Color = clRedC;
    c->Font = f;
    CenterTextInRect(*c, OutRect(), AText);
    // The font was set directly on the canvas, which the target does not know. Without forgetting
    // first, AdaptFont would take FFont for the current one and leave the red text font in place.
    FTargetInfo->ForgetFont();
    AdaptFont(&FFont);
}

void TBasicControl::CheckSetFocus()
{
    if (hasFocus() || focusPolicy() == Qt::NoFocus || !isEnabled() || !isVisible())
        return;
    // If a child already has the focus it keeps it, so a click on the container does not take it
    // away.
    QWidget* active = QApplication::focusWidget();
    if (active && isAncestorOf(active))
        return;
    setFocus(Qt::MouseFocusReason);
}

// ================================================================ focus, ghosts

TFocusControl::TFocusControl(QWidget* AOwner) : TBasicControl(AOwner)
{
    SetEraseBkgnd(true);
    SetPaintBkgnd(true);
    SetBorderStyle(bsRaised);
    setFocusPolicy(Qt::StrongFocus);
}

bool TFocusControl::DoHelp()
{
    // Climbs the chain of parents as long as they are TFocusControls; at the first other parent
    // the answer is false.
    if (auto* p = qobject_cast<TFocusControl*>(parentWidget()))
        return p->DoHelp();
    return false;
}

void TFocusControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        CheckSetFocus();
    TBasicControl::mousePressEvent(e);
}

TGhostControl::TGhostControl(QWidget* AOwner) : TBasicControl(AOwner)
{
    QWidget::hide();
    SetPaintBkgnd(false);
    SetEraseBkgnd(false);
    // Nothing fills the background, neither this class nor Qt, so whatever lies beneath shows
    // through where the ghost paints nothing.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    SetBorderStyle(bsNone);
    SetAutoSize(true);
}

void TGhostControl::Hide()
{
    // Only this method frees the ghost, a plain hide() does not. Deletion waits for the event
    // loop, so callers such as HideAll can still finish with the object.
    QWidget::hide();
    if (FFreeOnHide)
        deleteLater();
}

void TGhostList::Compact()
{
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [](const auto& p) { return p.isNull(); }), FItems.end());
}

void TGhostList::Remove(TGhostControl* g)
{
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [g](const auto& p) { return p.data() == g; }),
                 FItems.end());
}

TGhostControl* TGhostList::GetGhost(int Index) const
{
    // The result may be null for a valid index too, and positions shift when Compact or Remove
    // drops entries.
    if (Index < 0 || Index >= int(FItems.size()))
        throw EInvalidOperation(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FItems[size_t(Index)].data();
}

void TGhostList::ParentChanged()
{
    Compact();
    // Works on a copy, since a ghost may change the list during the call; the null test covers
    // ghosts that are destroyed on the way.
    const auto items = FItems;
    for (const auto& g : items)
        if (g)
            g->ParentChanged();
}

void TGhostList::HideAll()
{
    Compact();
    const auto items = FItems;
    for (const auto& g : items)
        if (g)
            g->Hide();
}

void TGhostList::InvalidateAll()
{
    for (const auto& g : FItems)
        if (g)
            g->update();
}

void TGhostList::KillAndClear()
{
    const auto items = FItems;
    // Emptied before the deletions, so that a ghost removing itself while being destroyed finds no
    // entry and disturbs no loop. Deleting a null entry does no harm.
    FItems.clear();
    for (const auto& g : items)
        delete g.data();
}

// ================================================================ focus panel

TFocusPanel::TFocusPanel(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
}

void TFocusPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    // Lowered outer bevel.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        // Black, white and black side by side remain visible on light and dark backgrounds alike.
        const QColor cols[3] = {Qt::black, Qt::white, Qt::black};
        for (int i = 0; i < 3; ++i) {
            const int d = 3 + i;
            p.setPen(cols[i]);
            // An outline drawn with a one pixel pen is one pixel larger than its rectangle, hence
            // the extra -1: for a width of 100 and d = 3 the frame covers columns 3 to 96, three
            // pixels from either edge.
            p.drawRect(r.adjusted(d, d, -d - 1, -d - 1));
        }
    }
}

void TFocusPanel::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // The inner frame depends on the focus, so gaining it needs a repaint, as does losing it
    // below.
    update();
}

void TFocusPanel::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

void TFocusPanel::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    // Other keys go to the base class, which ignores those it does not use so that the parent can
    // handle them.
    QWidget::keyPressEvent(e);
}

// ================================================================ menus, actions

QString StripHotkey(const QString& caption)
{
    QString s;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            // A doubled ampersand stands for a real one and a single one is dropped: "&File" gives
            // "File", "Save && Exit" gives "Save & Exit". A single one at the end disappears.
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                s += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        s += caption[i];
    }
    return s;
}

QAction* AddActionMenuItem(QMenu* menu, QAction* action)
{
    if (!menu)
        return nullptr;
    // A null action stands for a separator, and the separator is what the caller gets back.
    if (!action)
        return menu->addSeparator();
    // The menu does not become the owner of the action, so the caller still has to see to its
    // lifetime.
    menu->addAction(action);
    return action;
}

void AddMenuSeparator(QMenu* menu)
{
    if (menu)
        menu->addSeparator();
}

QAction* AddMenuItem(QMenu* parent, const QString& caption, const QKeySequence& shortcut, std::function<void()> onClick)
{
    if (!parent)
        return nullptr;
    QAction* a = parent->addAction(caption);
    a->setShortcut(shortcut);
    // An empty function is not connected because calling it would throw. With the menu as context,
    // the connection ends when the menu is destroyed.
    if (onClick)
        QObject::connect(a, &QAction::triggered, parent, [f = std::move(onClick)] { f(); });
    return a;
}

QAction* CreateAction(QObject* owner, const QString& caption, const QString& hint, std::function<void()> onExecute,
                      const QKeySequence& shortcut)
{
    auto* a = new QAction(caption, owner);
    // Without a hint the caption serves as tool tip and status text, freed of its hotkey marks.
    const QString h = hint.isEmpty() ? StripHotkey(caption) : hint;
    a->setToolTip(h);
    a->setStatusTip(h);
    a->setShortcut(shortcut);
    if (onExecute)
        QObject::connect(a, &QAction::triggered, a, [f = std::move(onExecute)] { f(); });
    return a;
}

void SetMenuItemCaption(QAction* item, const QString& caption)
{
    if (item)
        item->setText(caption);
}

bool AssignToClipboard(const QImage& picture)
{
    // A null image leaves the present contents of the clipboard alone.
    if (picture.isNull())
        return false;
    QApplication::clipboard()->setImage(picture);
    return true;
}
