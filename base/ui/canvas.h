#pragma once
// The drawing surface of every control, printout and exported image: a thin
// canvas over QPainter that keeps the drawing rules the paint code of the
// system is written for.
//
//   - A line leaves out its end pixel (MoveTo/LineTo, Polyline).
//   - Rectangle, Ellipse, FillRect and FrameRect leave out the right and the
//     bottom edge of their rectangle.
//   - TextOut places the top-left corner of the text cell at (X, Y).
//   - A negative font height is the em height in pixels, a positive one the
//     cell height (ascent + descent).
//   - Font orientation is in tenths of a degree, counter-clockwise.
//   - Only pens of width 1 draw dashes; a wider pen draws solid.
//   - Pen width 0 is one pixel.
//
// The canvas keeps its pen, brush and font while no device is bound; Begin
// binds a paint device (a widget inside its paint event, a QImage, a printer)
// and End releases it.
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "base/colortype.h"

class QPainter;
class QPaintDevice;
class QWidget;

// System colours: high byte 0xFF, low byte the palette role.
constexpr TColor SysColor(QPalette::ColorRole role) { return clSystemColor | TColor(role); }
constexpr TColor clBtnFace = SysColor(QPalette::Button);
constexpr TColor clBtnShadow = SysColor(QPalette::Dark);
constexpr TColor clBtnHighlight = SysColor(QPalette::Light);
constexpr TColor clHighlight = SysColor(QPalette::Highlight);
constexpr TColor clWindow = SysColor(QPalette::Base);
constexpr TColor clWindowText = SysColor(QPalette::WindowText);
constexpr TColor clBtnText = SysColor(QPalette::ButtonText);

// Resolves a colour for drawing; system colours through the palette given
// (the application palette when none).
QColor ColorToQColor(TColor c, const QPalette* palette = nullptr);
// The nearest plain colour of a QColor.
TColor QColorToColor(const QColor& c);

// TPenStyle and TBrushStyle: base/colortype.h.
enum class TPenCap { pcRound, pcSquare, pcFlat };
enum class TPenJoin { pjRound, pjBevel, pjMiter };

struct TPen {
    TColor Color = 0;
    int32_t Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    // A geometric pen has its own caps and joins; a cosmetic pen is always
    // drawn with round ends at width 1.
    bool Geometric = false;
    TPenCap Cap = TPenCap::pcRound;
    TPenJoin Join = TPenJoin::pjRound;
    bool operator==(const TPen&) const = default;
};

struct TBrush {
    TColor Color = 0x00FFFFFF;
    TBrushStyle Style = TBrushStyle::bsSolid;
    bool operator==(const TBrush&) const = default;
};

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A logical font: face, height in pixels of the resolution it was made for,
// style bits, colour and orientation (tenths of a degree, counter-clockwise).
class TFont {
public:
    QString Name = QStringLiteral("DejaVu Sans");
    int32_t Height = -11;  // negative: em height; positive: cell height
    int32_t PixelsPerInch = 96;
    uint8_t Style = 0;
    TColor Color = 0;
    int32_t Orientation = 0;

    // Size in points at the font's own resolution.
    int32_t Size() const;
    void SetSize(int32_t points);
    void Assign(const TFont& other) { *this = other; }
    QFont ToQFont() const;
    bool operator==(const TFont&) const = default;
};

// The fields of the system's text-metric record that the paint code uses.
struct TTextMetric {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
};

// DrawText flags (combinable).
enum TDrawTextFlag : uint32_t {
    DT_LEFT = 0,
    DT_CENTER = 1,
    DT_RIGHT = 2,
    DT_VCENTER = 4,
    DT_BOTTOM = 8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};

class TCanvas {
public:
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Binds a device and starts painting on it. Binding while bound ends the
    // former binding first. False when the device cannot be painted on.
    bool Begin(QPaintDevice* device);
    // Binds a painter that somebody else began (the canvas does not end it).
    void BindPainter(QPainter* painter);
    void End();
    bool Active() const { return FPainter != nullptr; }
    QPainter* Painter() const { return FPainter; }
    QPaintDevice* Device() const { return FDevice; }
    // The control this canvas belongs to (its own control canvas); nullptr
    // for image, printer and other canvases.
    QWidget* Control() const { return FControl; }
    void SetControl(QWidget* w) { FControl = w; }
    // The device's horizontal resolution; 96 without a device.
    int32_t DevicePixelsPerInch() const;

    // Tools. Setting a tool takes effect at the next primitive.
    TPen Pen;
    TBrush Brush;
    TFont Font;

    // Lock and Unlock keep the class library's interface; all painting runs on
    // the GUI thread, so they only count.
    void Lock() { ++FLockCount; }
    void Unlock() { --FLockCount; }
    int LockCount() const { return FLockCount; }

    // Work of the device that can be long: a large image drawn into a PDF
    // writer or printer is compressed inside the call. With a runner set,
    // such calls are handed to it; the runner runs the call to its end off
    // the GUI thread while the event loop is served (the painter is used by
    // one thread at a time), and may throw afterwards to end the paint.
    using TDeviceWorkRunner = std::function<void(const std::function<void()>& Call)>;
    void SetDeviceWorkRunner(TDeviceWorkRunner ARunner) { FDeviceWork = std::move(ARunner); }
    // Called between the controls of a printed page when set: a large
    // page's controls are drawn each in its own turn of the event loop. It
    // may throw to end the paint.
    void SetEventServer(std::function<void()> AServer) { FEventServer = std::move(AServer); }
    bool ServesEvents() const { return bool(FEventServer); }
    void ServeEvents()
    {
        if (FEventServer)
            FEventServer();
    }

    // Primitives (logical coordinates).
    // MoveTo starts a new dash pattern; LineTo and Polyline continue it.
    void MoveTo(int x, int y)
    {
        FPenPos = {x, y};
        FDashSeg = 0;
        FDashInSeg = 0;
    }
    QPoint PenPos() const { return FPenPos; }
    void LineTo(int x, int y);
    // A LineTo to each of the points in turn (the dash pattern goes on).
    void PolylineTo(const QPoint* points, size_t count);
    void Polyline(const std::vector<QPoint>& points);
    void Polygon(const std::vector<QPoint>& points);
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const QRect& r) { Rectangle(r.left(), r.top(), r.right() + 1, r.bottom() + 1); }
    void FillRect(const QRect& r);
    void FrameRect(const QRect& r);
    void Ellipse(int left, int top, int right, int bottom);
    // The part of the ellipse in the box (left, top, right, bottom) cut off
    // by the chord between its arc's ends: the arc runs counter-clockwise
    // from the radial through (x1, y1) to the radial through (x2, y2).
    void Chord(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    // A rectangle with corners rounded by ellipses of cornerW x cornerH.
    void RoundRect(int left, int top, int right, int bottom, int cornerW, int cornerH);
    void SetPixel(int x, int y, TColor c);
    void TextOut(int x, int y, const QString& text);
    // Text in a rectangle with DT_ flags; with DT_CALCRECT only measures and
    // sets the rectangle's bottom (and right for single lines). Returns the
    // text height.
    int DrawText(const QString& text, QRect& rect, uint32_t flags);
    void Draw(int x, int y, const QImage& image);
    void StretchDraw(const QRect& r, const QImage& image);

    // Text measurement with the current font (device pixels).
    QSize TextExtent(const QString& text);
    int TextWidth(const QString& text) { return TextExtent(text).width(); }
    int TextHeight(const QString& text) { return TextExtent(text).height(); }
    TTextMetric TextMetrics();

    // Clipping; an empty optional rectangle removes the clip region.
    void SetClipRect(const QRect& r);
    void ClearClip();

    // Isotropic mapping: window extents (wx, wy) shown in a viewport of at
    // most (vx, vy) device pixels, the same scale on both axes.
    void SetIsotropic(int wx, int wy, int vx, int vy);
    void ClearMapping();

    // The QFont that the current Font makes (pixel size from its height).
    QFont MakeQFont() const;
    // The palette system colours are resolved with (the control's, else the
    // application's).
    QColor Resolve(TColor c) const;

private:
    void ApplyPen();
    void ApplyBrush();
    // The outline box of a filled shape (right and bottom edges left out)
    // with pen and brush applied; false when there is nothing to draw.
    bool PrepareShape(int left, int top, int right, int bottom, QRect& box);
    int EffectivePenWidth() const;
    // Lines from a through each of the points, every end pixel left out.
    void DrawLinesExcludingEnd(QPoint a, const QPoint* points, size_t count);
    // The pixels of a width-1 pen as raster image memory: see the .cpp.
    struct TDirectTarget;
    bool GetDirectTarget(TDirectTarget& t) const;
    void StepLine(QPoint a, QPoint b, const TDirectTarget* direct);
    // Lines of a wider pen with round ends from a through each of the
    // points into raster image memory; false (nothing drawn) where the
    // target or the pen does not allow it.
    bool DrawWideDirect(QPoint a, const QPoint* points, size_t count);
    // Rectangle into raster image memory; false (nothing drawn) where the
    // target, the pen or the brush does not allow it.
    bool RectangleDirect(const QRect& box);

    // Draws an image, through the device work runner when it is large.
    // Pixels: the larger of the image's and of the area it covers.
    void DrawImageCall(const std::function<void()>& Call, qint64 Pixels);
    // Draws a line of Points points, through the runner when it is long and
    // drawn into a picture.
    void LongLineCall(const std::function<void()>& Call, size_t Points);

    QPainter* FPainter = nullptr;
    std::unique_ptr<QPainter> FOwnPainter;
    TDeviceWorkRunner FDeviceWork;
    std::function<void()> FEventServer;
    QPaintDevice* FDevice = nullptr;
    QWidget* FControl = nullptr;
    QPoint FPenPos;
    int FLockCount = 0;
    QPolygon FPointBuffer;
    size_t FDashSeg = 0;
    int FDashInSeg = 0;
    mutable TFont FFontKey;
    mutable QFont FFontCache;
    mutable bool FFontCached = false;
};

// A fresh pen of the given colour, width and style on the canvas (the other
// pen fields at their defaults).
inline void ResetCanvasPen(TCanvas& c, TColor color, int32_t width, TPenStyle style = TPenStyle::psSolid)
{
    c.Pen = TPen{};
    c.Pen.Color = color;
    c.Pen.Width = width;
    c.Pen.Style = style;
}

// Converts a logical font height to the QFont pixel size (em height).
int FontHeightToPixelSize(const QString& face, int height, uint8_t style = 0);
