/*
 * Draws text, tunes pens, converts and greys images, and picks font names for the user interface.
 * Most of the functions stand alone and work on the canvas or image passed in; the shared state is
 * the default font names, which InitFontNames resolves from the installed fonts. Text with side
 * labels goes through DrawTextLeftRight, which wraps it with WrapTextLines before it measures or
 * paints. Button glyphs come from a resource, are painted on the button face colour and get their
 * disabled half from GrayBitmap. The canvas helpers differ in what they put back, so a caller must
 * check which pen, brush and font settings remain changed.
 */
#include "base/ui/hdctools.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "base/exceptions.h"
#include "base/mathutil.h"
#include "base/ui/nyimagelist.h"
#include "base/ui/resimages.h"

// Starting values, in force until InitFontNames replaces the two names; it leaves the size alone.
QString DefaultFontName = QStringLiteral("DejaVu Sans");
int32_t DefaultFontSize = 8;
QString DefaultGUIFontName = QStringLiteral("DejaVu Sans");

const TPixelFormatRow& PixelFormatRow(int index)
{
    static const TPixelFormatRow rows[PixelFormatRowCount] = {
        {TPixelFormat::pf1bit, 2, QStringLiteral("Black and White")},
        {TPixelFormat::pf4bit, 16, QStringLiteral("16 Colors")},
        {TPixelFormat::pf8bit, 256, QStringLiteral("256 Colors")},
        {TPixelFormat::pf16bit, 65536, QStringLiteral("64K Colors")},
        {TPixelFormat::pf24bit, 16777216, QStringLiteral("True Color")},
    };
    // An index outside the table gives the nearest end row, so a caller needs no range check.
    return rows[std::clamp(index, 0, PixelFormatRowCount - 1)];
}

int PixelFormatIndex(TPixelFormat pf)
{
    for (int i = 0; i < PixelFormatRowCount; ++i)
        if (PixelFormatRow(i).PixelFormat == pf)
            return i;
    // Formats without a row of their own, such as pf15bit and pf32bit, are shown as the 16-bit
    // row.
    return 3;
}

QImage::Format PixelFormatToQImage(TPixelFormat pf)
{
    switch (pf) {
    case TPixelFormat::pf1bit: return QImage::Format_Mono;
    // QImage has no 4-bit format, so 16-colour images are held with one byte per pixel;
    // QImageToPixelFormat then reports them as pf8bit, and the round trip does not give pf4bit
    // back.
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: return QImage::Format_Indexed8;
    case TPixelFormat::pf15bit: return QImage::Format_RGB555;
    case TPixelFormat::pf16bit: return QImage::Format_RGB16;
    // BGR888 keeps blue first in memory, the byte order of a Windows 24-bit bitmap.
    case TPixelFormat::pf24bit: return QImage::Format_BGR888;
    default: return QImage::Format_RGB32;
    }
}

TPixelFormat QImageToPixelFormat(QImage::Format f)
{
    switch (f) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return TPixelFormat::pf1bit;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8: return TPixelFormat::pf8bit;
    case QImage::Format_RGB555: return TPixelFormat::pf15bit;
    case QImage::Format_RGB16: return TPixelFormat::pf16bit;
    case QImage::Format_BGR888:
    case QImage::Format_RGB888: return TPixelFormat::pf24bit;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return TPixelFormat::pf32bit;
    default: return TPixelFormat::pfCustom;
    }
}

int64_t GetDeviceColors(const QPaintDevice* device)
{
    if (!device)
        return 2;
    const int depth = device->depth();
    // The shift below must stay inside a signed 64-bit value, hence the upper limit; a missing
    // device or an unusable depth counts as two colours. A depth of 24 gives 16777216.
    if (depth <= 0 || depth > 62)
        return 2;
    return int64_t(1) << depth;
}

bool IsHighColorScreen()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s && s->depth() > 8;
}

int GetBitmapBitsPerPixel(const QImage& image)
{
    return image.isNull() ? 0 : image.depth();
}

int MaxTextWidth(TCanvas& canvas, const QStringList& strings)
{
    int w = 0;
    for (const QString& s : strings)
        w = std::max(w, canvas.TextWidth(s));
    return w;
}

// Wraps in place: a line that is too wide is cut, and its rest is inserted as the next entry,
// which the same loop then measures and cuts again. Only the very first line loses
// firstLineReserve. With 10 pixels per character and a width of 50, "ab cdef" fits 5 characters,
// breaks at the space at index 2 and becomes "ab" and "cdef".
void WrapTextLines(TCanvas& canvas, QStringList& lines, int width, int firstLineReserve)
{
    for (int i = 0; i < lines.size(); ++i) {
        const int avail = (i == 0) ? width - firstLineReserve : width;
        const QString line = lines[i];
        if (line.size() <= 1 || canvas.TextWidth(line) <= avail)
            continue;
        // The longest prefix that fits; at least one character so that the
        // loop always makes progress.
        int fit = 1;
        while (fit < line.size() && canvas.TextWidth(line.left(fit + 1)) <= avail)
            ++fit;
        int cut = -1;
        // The search starts at fit itself, the first character that no longer fits, because a
        // space there is dropped and needs no room. The index is valid: the whole line was too
        // wide, so fit stays below its length. Index 0 is left out, as a cut there would leave an
        // empty line.
        for (int k = fit; k > 0; --k)
            if (line[k] == QLatin1Char(' ')) {
                cut = k;
                break;
            }
        if (cut > 0) {
            lines[i] = line.left(cut);
            lines.insert(i + 1, line.mid(cut + 1));
        } else {
            // A word wider than the line is split between characters, and nothing is dropped.
            lines[i] = line.left(fit);
            lines.insert(i + 1, line.mid(fit));
        }
    }
}

// Draws text with an optional label at the left and right of its first line, and returns the
// height of the wrapped lines. Without labels the canvas does all the work; with them only the
// centre, right, calculate and no-clip flags have an effect. DT_CALCRECT paints nothing and
// changes only the bottom of rect.
int DrawTextLeftRight(TCanvas& canvas, const QString& text, const QString& leftText, const QString& rightText, QRect& rect,
                      uint32_t format)
{
    if (leftText.isEmpty() && rightText.isEmpty())
        return canvas.DrawText(text, rect, format);
    // The width of a "W" is the gap between a label and the text; a and b are label plus gap, or 0
    // without a label.
    const int m = canvas.TextWidth(QStringLiteral("W"));
    const int a = leftText.isEmpty() ? 0 : m + canvas.TextWidth(leftText);
    const int b = rightText.isEmpty() ? 0 : m + canvas.TextWidth(rightText);
    const bool centred = format & DT_CENTER;
    const bool right = !centred && (format & DT_RIGHT);
    int reserve;
    // Centred text between two labels gives up the wider one on both sides, so that it stays in
    // the middle: a = 30 and b = 50 reserve 100 pixels. Otherwise the labels take just their own
    // widths.
    if (centred)
        reserve = (a > 0 && b > 0) ? 2 * std::max(a, b) : std::max(a, b);
    else
        reserve = a + b;
    QStringList lines = text.split(QLatin1Char('\n'));
    WrapTextLines(canvas, lines, rect.width(), reserve);
    const int lineHeight = canvas.TextMetrics().tmHeight;
    const int height = std::max<int>(int(lines.size()), 1) * lineHeight;
    if (format & DT_CALCRECT) {
        // The bottom of a QRect is inclusive, hence the 1: top 10 with two lines of 15 pixels
        // gives bottom 39.
        rect.setBottom(rect.top() + height - 1);
        return height;
    }
    QPainter* p = canvas.Painter();
    if (!p)
        return height;
    p->save();
    // Intersecting keeps a clip the painter already has; the restore at the end brings it back.
    if (!(format & DT_NOCLIP))
        p->setClipRect(rect, Qt::IntersectClip);
    // QRect::right() would be one pixel less than this edge.
    const int rightEdge = rect.left() + rect.width();
    if (!leftText.isEmpty())
        canvas.TextOut(rect.left(), rect.top(), leftText);
    // b includes the gap m, so this start makes the label end exactly at the right edge.
    if (!rightText.isEmpty())
        canvas.TextOut(rightEdge + m - b, rect.top(), rightText);
    int y = rect.top();
    for (int i = 0; i < lines.size(); ++i, y += lineHeight) {
        const int w = canvas.TextWidth(lines[i]);
        int x;
        if (centred) {
            int l = rect.left(), r = rightEdge;
            // Only the first line makes room for the labels; the lines below use the full width.
            if (i == 0) {
                const int side = std::max(a, b);
                l += side;
                r -= side;
            }
            x = l + (r - l - w) / 2;
        } else if (right) {
            x = rightEdge - w - (i == 0 ? b : 0);
        } else {
            x = rect.left() + (i == 0 ? a : 0);
        }
        canvas.TextOut(x, y, lines[i]);
    }
    p->restore();
    return height;
}

void SetFontAngle(TFont& font, double degrees)
{
    // Orientation counts tenths of a degree: 12.5 degrees is stored as 125.
    font.Orientation = RoundEven32(degrees * 10.0);
}

// Builds the outline from four copies of the text, shifted by width to each side, up and down, and
// then paints the text itself over them. The order matters, as the last pass must lie on top.
// Afterwards the font colour is 0, whatever it was before, while the brush style is put back.
void TextOutOutlined(TCanvas& canvas, int x, int y, TColor outlineColor, TColor textColor, int width, const QString& text)
{
    const TBrushStyle oldBrush = canvas.Brush.Style;
    // With a filled background each pass would wipe out parts of the passes before it.
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Font.Color = outlineColor;
    canvas.TextOut(x - width, y, text);
    canvas.TextOut(x + width, y, text);
    canvas.TextOut(x, y - width, text);
    canvas.TextOut(x, y + width, text);
    canvas.Font.Color = textColor;
    canvas.TextOut(x, y, text);
    canvas.Font.Color = 0;
    canvas.Brush.Style = oldBrush;
}

void GrayBitmap(QImage& image, bool lighten)
{
    if (image.isNull())
        return;
    const bool alpha = image.hasAlphaChannel();
    // The loop reads pixels as QRgb, which needs 32 bits each. The alpha format is the one that is
    // not premultiplied, so the grey value can be set without regard to alpha.
    image = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            // Weighted brightness: pure blue gives 0.11 * 255, rounded to 28, which lighten raises
            // to 127. Values from 127 up stay as they are, so only the dark parts turn pale.
            int g = RoundEven32(0.3 * qRed(c) + 0.59 * qGreen(c) + 0.11 * qBlue(c));
            if (lighten && g < 127)
                g = 127;
            line[x] = qRgba(g, g, g, qAlpha(c));
        }
    }
}

void SetBitmapBkColor(TColor color, QImage& image)
{
    if (image.isNull())
        return;
    // Transparent parts of the image let the fill colour through; the result has no alpha channel.
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(ColorToQColor(color));
    {
        // The inner block ends the painter before the image it paints on is assigned.
        QPainter p(&out);
        p.drawImage(0, 0, image);
    }
    image = out;
}

int64_t CalcImageBytes(int64_t width, int64_t height, TPixelFormat pf)
{
    int bits = 32;
    switch (pf) {
    case TPixelFormat::pf1bit: bits = 1; break;
    case TPixelFormat::pf4bit: bits = 4; break;
    case TPixelFormat::pf8bit: bits = 8; break;
    case TPixelFormat::pf15bit: bits = 15; break;
    case TPixelFormat::pf16bit: bits = 16; break;
    case TPixelFormat::pf24bit: bits = 24; break;
    default: bits = 32; break;
    }
    // Counts pixel bits without padding of rows and drops a partial last byte: 10 x 10 at 1 bit is
    // 100 / 8 = 12.
    return width * height * bits / 8;
}

bool PrintDIB(TCanvas& canvas, const QImage& image, const QRect& rect)
{
    // Failure is reported by the exception; the function never returns false.
    if (image.isNull() || !canvas.Active())
        throw Exception(QStringLiteral("Printing failed (StretchDIBits error)"));
    canvas.StretchDraw(rect, image);
    return true;
}

bool IsFontInstalled(const QString& face)
{
    return QFontDatabase::families().contains(face, Qt::CaseInsensitive);
}

namespace {
// A face counts as available when a font asked for it really gets it.
bool FaceSelects(const QString& face)
{
    // Qt quietly substitutes another font for a missing face, so the family actually obtained is
    // compared with the one asked for.
    QFont f(face);
    f.setStyleStrategy(QFont::NoFontMerging);
    return QFontInfo(f).family().compare(face, Qt::CaseInsensitive) == 0;
}
}  // namespace

QString GetGUIFontName()
{
    const QString sys = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // These two names are accepted as they are, without the FaceSelects test the other candidates
    // must pass.
    if (sys.compare(QLatin1String("ms sans serif"), Qt::CaseInsensitive) == 0 ||
        sys.compare(QLatin1String("microsoft sans serif"), Qt::CaseInsensitive) == 0)
        return sys;
    if (!sys.isEmpty() && FaceSelects(sys))
        return sys;
    if (FaceSelects(QStringLiteral("DejaVu Sans")))
        return QStringLiteral("DejaVu Sans");
    // Last resort: whatever family the application's default font resolves to.
    return QFontInfo(QFont()).family();
}

QString GetDefaultFontName(bool preferTahoma)
{
    if (preferTahoma && FaceSelects(QStringLiteral("Tahoma")))
        return QStringLiteral("Tahoma");
    if (FaceSelects(QStringLiteral("Arial")))
        return QStringLiteral("Arial");
    if (FaceSelects(QStringLiteral("Tahoma")))
        return QStringLiteral("Tahoma");
    // Relies on the GUI font name being set already, see the order in InitFontNames.
    return DefaultGUIFontName;
}

void InitFontNames(bool preferTahoma)
{
    // The GUI name must come first, because GetDefaultFontName falls back on it when neither Arial
    // nor Tahoma is available.
    DefaultGUIFontName = GetGUIFontName().left(124);
    DefaultFontName = GetDefaultFontName(preferTahoma);
}

void DrawPowerOfTen(TCanvas& canvas, int x, int y, const QString& numberText)
{
    const QString ten = QStringLiteral("10");
    canvas.TextOut(x, y, ten);
    const int h = canvas.TextHeight(ten);
    // numberText is expected to start with "10", as its first two characters are skipped: "103"
    // draws 10 with a raised 3. At a text height of 20 the exponent sits 8 pixels higher, in the
    // same font size.
    canvas.TextOut(x + canvas.TextWidth(ten), y - RoundEven32(0.4 * h), numberText.mid(2));
}

void RotatedTextOutAt(TCanvas& canvas, int x, int y, double angle, const QString& text)
{
    SetFontAngle(canvas.Font, angle);
    canvas.TextOut(x, y, text);
    // The angle is reset to 0, not to the value the font had before the call.
    canvas.Font.Orientation = 0;
}

// Text larger than rect sticks out on opposite sides, as nothing is clipped here.
void CenterTextInRect(TCanvas& canvas, const QRect& rect, const QString& text)
{
    const TBrushStyle old = canvas.Brush.Style;
    canvas.Brush.Style = TBrushStyle::bsClear;
    const QSize s = canvas.TextExtent(text);
    const int cx = rect.left() + rect.width() / 2, cy = rect.top() + rect.height() / 2;
    canvas.TextOut(cx - s.width() / 2, cy - s.height() / 2, text);
    canvas.Brush.Style = old;
}

QRect RectFromSize(int left, int top, int width, int height)
{
    return QRect(left, top, width, height);
}

QRect RectAroundPoint(int x, int y, int width, int height)
{
    // The halves are rounded down: x = 100 with width 5 starts at 98 and covers 98 to 102.
    return QRect(x - width / 2, y - height / 2, width, height);
}

QString GetControlText(const QWidget* control)
{
    if (!control)
        return {};
    // Labels, buttons and line edits have a "text" property. An empty text is still a valid one
    // and is returned; the window title serves only widgets without the property.
    const QVariant t = control->property("text");
    if (t.isValid())
        return t.toString();
    return control->windowTitle();
}

bool IsControlOnScreen(const QWidget* control)
{
    return control && control->isVisible() && control->window()->testAttribute(Qt::WA_WState_Created);
}

void SetCanvasPen(TCanvas& canvas, int width, TColor color)
{
    canvas.Pen.Color = color;
    canvas.Pen.Width = width;
    canvas.Pen.Style = TPenStyle::psSolid;
    // Thin pens keep the cap and join set earlier; from width 2 on, flat caps make a line stop
    // exactly at its end points.
    if (width < 2) {
        canvas.Pen.Geometric = false;
    } else {
        canvas.Pen.Geometric = true;
        canvas.Pen.Cap = TPenCap::pcFlat;
        canvas.Pen.Join = TPenJoin::pjMiter;
    }
}

// Call it after SetCanvasPen, which sets the cap to flat again for widths from 2 up. Colour, width
// and style stay unchanged.
void SetPenEndCap(TCanvas& canvas, bool flat)
{
    canvas.Pen.Geometric = true;
    canvas.Pen.Join = TPenJoin::pjMiter;
    canvas.Pen.Cap = flat ? TPenCap::pcFlat : TPenCap::pcSquare;
}

// Image receives the whole resource and Mask a 1-bit picture of the same size. Both stay untouched
// when the result is false.
bool LoadImageMaskHalves(const QString& ResName, QImage& Image, QImage& Mask)
{
    const QImage img = ResourceImageOnly(ResName);
    if (img.isNull())
        return false;
    Image = img;
    // The mask of the image's own alpha: white where it is transparent.
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    Mask = QImage(argb.size(), QImage::Format_Mono);
    Mask.setColor(0, qRgb(0, 0, 0));
    Mask.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        // The limit is half opacity: alpha 127 becomes white (1), alpha 128 black (0).
        for (int x = 0; x < argb.width(); ++x)
            Mask.setPixel(x, y, qAlpha(line[x]) < 128 ? 1 : 0);
    }
    return true;
}

bool LoadBitmapHalf(const QString& ResName, QImage& Bitmap, bool LeftHalfOnly)
{
    const QImage img = ResourceImage(ResName);
    if (img.isNull())
        return false;
    // An odd width is rounded down: 33 pixels give a left half of 16.
    Bitmap = LeftHalfOnly ? img.copy(0, 0, img.width() / 2, img.height()) : img;
    return true;
}

int ImageListAddResBitmap(TNyImageList* ImageList, const QString& ResName)
{
    // Without a list the result is -1, so no image index is mistaken for a real one.
    return ImageList ? ImageList->AddMaskedBmpResource(ResName) : -1;
}

int ImageListAddResMasked(TNyImageList* ImageList, const QString& ResName, bool LeftHalfOnly)
{
    return ImageList ? ImageList->AddBmpResource(ResName, LeftHalfOnly) : -1;
}

// Paints the resource on the button face colour, so the glyph needs no transparency. WithDisabled
// makes it twice as wide, normal at the left and grey at the right: a 16 x 16 image gives 32 x 16.
// Glyph is unchanged when the resource is not found.
bool MakeGlyphFromResource(const QString& ResName, QImage& Glyph, bool WithDisabled)
{
    const QImage image = ResourceImageOnly(ResName);
    if (image.isNull())
        return false;
    const QColor face = ColorToQColor(clBtnFace);
    QImage normal(image.size(), QImage::Format_RGB32);
    normal.fill(face);
    {
        QPainter p(&normal);
        p.drawImage(0, 0, image);
    }
    if (!WithDisabled) {
        Glyph = normal;
        return true;
    }
    QImage grey = image;
    // Greyed before it is laid on the face colour: GrayBitmap keeps alpha, so the background of
    // the disabled half is the same as that of the normal one.
    GrayBitmap(grey, true);
    Glyph = QImage(image.width() * 2, image.height(), QImage::Format_RGB32);
    Glyph.fill(face);
    QPainter p(&Glyph);
    p.drawImage(0, 0, normal);
    p.drawImage(image.width(), 0, grey);
    return true;
}
