#pragma once
// Device helpers shared by the painting code and the dialogs: colour depth,
// text wrapping and drawing, rotated and outlined text, grey bitmaps, image
// sizes, pen set-up, rectangle helpers and the choice of the program-wide
// font faces.
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include "base/ui/canvas.h"

class QPaintDevice;
class QWidget;

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TPixelFormatRow {
    TPixelFormat PixelFormat;
    int64_t Colors;
    QString Text;
};
// The colour-depth table: 1, 4, 8, 16 and 24 bit.
const TPixelFormatRow& PixelFormatRow(int index);
constexpr int PixelFormatRowCount = 5;
// The row of the table with that pixel format; the "64K Colors" row when
// there is none.
int PixelFormatIndex(TPixelFormat pf);

// The QImage format of a pixel format (4 bit is kept as 8 bit).
QImage::Format PixelFormatToQImage(TPixelFormat pf);
TPixelFormat QImageToPixelFormat(QImage::Format f);

// 2^(bits per pixel) of the device; 2 when it cannot tell.
int64_t GetDeviceColors(const QPaintDevice* device);
bool IsHighColorScreen();
// Bits per pixel of an image; 0 for a null image.
int GetBitmapBitsPerPixel(const QImage& image);

int MaxTextWidth(TCanvas& canvas, const QStringList& strings);
// Breaks every line wider than Width (Width - FirstLineReserve for the first
// line) at the last blank that makes it fit, else after the last character
// that fits. The rest becomes the next line, without the blank.
void WrapTextLines(TCanvas& canvas, QStringList& lines, int width, int firstLineReserve);
// DrawText with an optional text at the top-left and one at the top-right.
// Returns the text height.
int DrawTextLeftRight(TCanvas& canvas, const QString& text, const QString& leftText, const QString& rightText, QRect& rect,
                      uint32_t format);

// Font orientation := round(Degrees x 10) tenths of a degree.
void SetFontAngle(TFont& font, double degrees);
// The text four times in OutlineColor around (X, Y) at +-Width, then once in
// TextColor; the font colour is black afterwards.
void TextOutOutlined(TCanvas& canvas, int x, int y, TColor outlineColor, TColor textColor, int width, const QString& text);

// Every pixel grey 0.3 R + 0.59 G + 0.11 B (rounded); with Lighten levels
// below 127 become 127. The image keeps its size and becomes 32 bit.
void GrayBitmap(QImage& image, bool lighten);
// Fills with Color and draws the former content over it (alpha respected).
void SetBitmapBkColor(TColor color, QImage& image);

// Resource bitmaps of the program's artwork (resimages.h): an image beside
// its disabled copy, or one image, each with its own alpha. Image becomes
// the image (without the disabled copy) and Mask the monochrome mask of its
// alpha (white = transparent).
bool LoadImageMaskHalves(const QString& ResName, QImage& Image, QImage& Mask);
bool LoadBitmapHalf(const QString& ResName, QImage& Bitmap, bool LeftHalfOnly);
class TNyImageList;
// The new index, -1 on any error.
int ImageListAddResBitmap(TNyImageList* ImageList, const QString& ResName);
int ImageListAddResMasked(TNyImageList* ImageList, const QString& ResName, bool LeftHalfOnly);
// A button glyph on the button-face colour from an image-and-mask resource;
// with WithDisabled twice as wide, the right half the lightened grey copy.
bool MakeGlyphFromResource(const QString& ResName, QImage& Glyph, bool WithDisabled);

// Width x Height x bits / 8, without row padding.
int64_t CalcImageBytes(int64_t width, int64_t height, TPixelFormat pf);

// Draws an image stretched into Rect on any canvas (printer included).
// Throws Exception "Printing failed (StretchDIBits error)" when there is no
// image or nothing to draw on.
bool PrintDIB(TCanvas& canvas, const QImage& image, const QRect& rect);

bool IsFontInstalled(const QString& face);
QString GetGUIFontName();
QString GetDefaultFontName(bool preferTahoma);

// "10" at (X, Y) and, right of it and raised by round(0.4 x text height),
// NumberText from its third character on ("1E5" style exponent texts).
void DrawPowerOfTen(TCanvas& canvas, int x, int y, const QString& numberText);
void RotatedTextOutAt(TCanvas& canvas, int x, int y, double angle, const QString& text);
void CenterTextInRect(TCanvas& canvas, const QRect& rect, const QString& text);

// Rectangles in the right/bottom-exclusive convention of the drawing code:
// the result's right() + 1 and bottom() + 1 are Left + Width, Top + Height.
QRect RectFromSize(int left, int top, int width, int height);
QRect RectAroundPoint(int x, int y, int width, int height);

QString GetControlText(const QWidget* control);
bool IsControlOnScreen(const QWidget* control);

// Width below 2: a solid cosmetic pen; otherwise a geometric pen with flat
// ends and mitred joins.
void SetCanvasPen(TCanvas& canvas, int width, TColor color);
// A geometric pen of the same colour and width, mitred joins, square or flat
// ends.
void SetPenEndCap(TCanvas& canvas, bool flat);

// The resolution the font faces were chosen for at start-up.
extern QString DefaultFontName;     // proportional face of the basic controls
extern int32_t DefaultFontSize;     // points
extern QString DefaultGUIFontName;  // face of new forms and dialogs
// Chooses the faces once (the application must exist).
void InitFontNames(bool preferTahoma);
