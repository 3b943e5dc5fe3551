/*
 * Holds a picture with its own resolution, converts it between pixel formats and writes it as a
 * BMP, JPEG or PNG file, and loads and stores the options for doing so under the print settings.
 * TBitmapRes keeps image, pixel format and resolution in step; SaveAsImage picks the encoder by
 * the selected type. The encoders feed WriteWhole, which fills a new file and commits it under the
 * target name at the end, so a failure or a stop leaves an existing file as it was.
 * SaveImageAsking adds the wait window and the question about replacing.
 */
#include "diagram/fmoptjpg.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QScreen>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "base/lebytes.h"
#include "base/mathutil.h"
#include "base/regedit.h"
#include "base/safefile.h"
#include "base/streams.h"
#include "base/ui/fmwait.h"
#include "base/ui/prompt.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

using namespace le;

QString SImageWaitCaption = QStringLiteral("Please wait");
QString SImageWaitHeader = QStringLiteral("Saving \"%1\"...");

namespace {

const QString kPrintSettings = QStringLiteral("Print Settings");

// Falls back to 96 when Qt reports no primary screen, so bitmaps and settings can also be made
// without a display.
int ScreenDpi()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? RoundEven32(s->logicalDotsPerInchX()) : 96;
}

// A value that is not finite or is negative becomes the default.
float SaneSize(float v, float def) { return (std::isfinite(v) && v >= 0.0f) ? v : def; }

}  // namespace

// ============================================================ names, options

QString ImageFormatName(TValidImageFormat f)
{
    // Indexed by the enum's value, so the order must follow TValidImageFormat. The clamp keeps a
    // value cast from a bad number inside the table; the same holds for the extensions below.
    static const char* const names[ValidImageFormatCount] = {"Bmp", "Jpg", "Png"};
    return QString::fromLatin1(names[std::clamp(int(f), 0, ValidImageFormatCount - 1)]);
}

QString ImageFormatExt(TValidImageFormat f)
{
    static const char* const exts[ValidImageFormatCount] = {".bmp", ".jpg", ".png"};
    return QString::fromLatin1(exts[std::clamp(int(f), 0, ValidImageFormatCount - 1)]);
}

QString ImageFileName(const QString& FileName, TValidImageFormat f)
{
    // The extension is what follows the last dot of the last path element.
    const int slash = FileName.lastIndexOf('/');
    // A dot counts as the start of an extension when it comes after the last slash. For PNG,
    // "/tmp/v1.2/plan" has its dot in the folder and becomes "/tmp/v1.2/plan.png", while
    // "/tmp/plan.old" becomes "/tmp/plan.png". Applying the function again with the same format
    // changes nothing, which lets SaveImageAsking pass on a name that SaveAsImage completes once
    // more.
    const int dot = FileName.lastIndexOf('.');
    const QString stem = (dot > slash) ? FileName.left(dot) : FileName;
    return stem + ImageFormatExt(f);
}

// An inch is 0.0254 m, so 96 dpi gives 96 / 0.0254 = 3779.5, rounded to 3780 pixels per metre.
int32_t DpiToPelsPerMeter(double Dpi) { return RoundEven32(Dpi / 0.0254); }

int32_t ScreenPelsPerMeter() { return DpiToPelsPerMeter(ScreenDpi()); }

int SelectedPixelFormatIndex(const TSaveOptionsImage& AOptions)
{
    switch (AOptions.SelectedType) {
    case TValidImageFormat::vifBMP: return std::clamp(AOptions.BMP.PixelFormat, 0, PixelFormatRowCount - 1);
    case TValidImageFormat::vifJPG: return 4;
    case TValidImageFormat::vifPNG: return std::clamp(AOptions.PNG.PixelFormat, 0, PixelFormatRowCount - 1);
    }
    return 4;
}

// Brings each numeric option into the range the encoders and the row tables accept. Called after
// every read of the settings, since stored numbers can be anything and the enum is made by a plain
// cast.
void LimitImageSaveOptions(TSaveOptionsImage& o)
{
    o.SelectedType = TValidImageFormat(std::clamp(int(o.SelectedType), 0, ValidImageFormatCount - 1));
    o.BMP.PixelFormat = std::clamp(o.BMP.PixelFormat, 0, PixelFormatRowCount - 1);
    o.JPG.Compression = std::clamp(o.JPG.Compression, 1, 100);
    o.PNG.PixelFormat = std::clamp(o.PNG.PixelFormat, 0, PixelFormatRowCount - 1);
    o.PNG.Compression = std::clamp(o.PNG.Compression, 0, 9);
    // Keeps the three colour bytes and drops the top byte, so that the value is a plain RGB
    // colour.
    o.PNG.TransparentColor &= 0x00FFFFFFu;
}

// Replaces unusable sizes by the type's defaults and then applies the limits: a width of -5
// becomes the default width, a width of 3 becomes 10, and a font scale of 4 becomes 3.
void LimitBitmapSizeInfo(TBitmapSizeInfo& i)
{
    const TBitmapSizeInfo def;
    i.DimUnits = TDimensionUnits(std::clamp(int(i.DimUnits), 0, 1));
    i.Resolution = std::clamp(i.Resolution, 10, 600);
    i.PixelFormat = std::clamp(i.PixelFormat, 0, PixelFormatRowCount - 1);
    // SaneSize must come first: a comparison with NaN is false, so std::max would hand a NaN
    // straight through instead of raising it to 10.
    i.Width = std::max(SaneSize(i.Width, def.Width), 10.0f);
    i.Height = std::max(SaneSize(i.Height, def.Height), 10.0f);
    i.FontScale = std::clamp(SaneSize(i.FontScale, def.FontScale), 0.5f, 3.0f);
}

// ================================================================== settings

void ReadImageSaveOptions(const TUserRegistry& r, TSaveOptionsImage& o)
{
    o.BMP.PixelFormat = ReadIntegerOr(r, QStringLiteral("bmpPixelFormat"), o.BMP.PixelFormat);
    o.BMP.GrayScale = ReadBoolOr(r, QStringLiteral("bmpGrayScale"), o.BMP.GrayScale);
    o.JPG.Compression = ReadIntegerOr(r, QStringLiteral("jpgCompression"), o.JPG.Compression);
    o.JPG.Progressive = ReadBoolOr(r, QStringLiteral("jpgProgressive"), o.JPG.Progressive);
    o.JPG.GrayScale = ReadBoolOr(r, QStringLiteral("jpgGrayScale"), o.JPG.GrayScale);
    o.PNG.PixelFormat = ReadIntegerOr(r, QStringLiteral("pngPixelFormat"), o.PNG.PixelFormat);
    o.PNG.Compression = ReadIntegerOr(r, QStringLiteral("pngCompression"), o.PNG.Compression);
    o.PNG.Interlaced = ReadBoolOr(r, QStringLiteral("pngInterlaced"), o.PNG.Interlaced);
    o.PNG.GrayScale = ReadBoolOr(r, QStringLiteral("pngGrayScale"), o.PNG.GrayScale);
    o.PNG.Transparency = ReadBoolOr(r, QStringLiteral("pngTransparency"), o.PNG.Transparency);
    o.PNG.TransparentColor =
        TColor(ReadIntegerOr(r, QStringLiteral("pngTransparentColor"), int32_t(o.PNG.TransparentColor)));
    // The cast may give a value outside the enum; LimitImageSaveOptions on the next line corrects
    // it before anyone switches on it.
    o.SelectedType = TValidImageFormat(ReadIntegerOr(r, QStringLiteral("imgDefault"), int32_t(o.SelectedType)));
    LimitImageSaveOptions(o);
}

void WriteImageSaveOptions(TUserRegistry& r, const TSaveOptionsImage& o)
{
    r.WriteInteger(QStringLiteral("bmpPixelFormat"), o.BMP.PixelFormat);
    r.WriteBool(QStringLiteral("bmpGrayScale"), o.BMP.GrayScale);
    r.WriteInteger(QStringLiteral("jpgCompression"), o.JPG.Compression);
    r.WriteBool(QStringLiteral("jpgProgressive"), o.JPG.Progressive);
    r.WriteBool(QStringLiteral("jpgGrayScale"), o.JPG.GrayScale);
    r.WriteInteger(QStringLiteral("pngPixelFormat"), o.PNG.PixelFormat);
    // The PNG level is limited on writing as well; the other fields are stored as they are and
    // limited when they are read back.
    r.WriteInteger(QStringLiteral("pngCompression"), std::clamp(o.PNG.Compression, 0, 9));
    r.WriteBool(QStringLiteral("pngInterlaced"), o.PNG.Interlaced);
    r.WriteBool(QStringLiteral("pngGrayScale"), o.PNG.GrayScale);
    r.WriteBool(QStringLiteral("pngTransparency"), o.PNG.Transparency);
    r.WriteInteger(QStringLiteral("pngTransparentColor"), int32_t(o.PNG.TransparentColor));
    r.WriteInteger(QStringLiteral("imgDefault"), int32_t(o.SelectedType));
}

void ReadBitmapSizeInfo(const TUserRegistry& r, TBitmapSizeInfo& i)
{
    i.DimUnits = TDimensionUnits(ReadIntegerOr(r, QStringLiteral("ExpBmpDimUnits"), int32_t(i.DimUnits)));
    // Without a stored value this takes the screen's resolution, unlike the other fields, which
    // fall back to what the caller put into i.
    i.Resolution = ReadIntegerOr(r, QStringLiteral("ExpBmpResolution"), ScreenDpi());
    i.PixelFormat = ReadIntegerOr(r, QStringLiteral("ExpBmpPixelFormat"), i.PixelFormat);
    // a size that is not finite or is negative keeps the caller's default
    i.Width = SaneSize(float(ReadFloatOr(r, QStringLiteral("ExpBmpWidth"), i.Width)), i.Width);
    i.Height = SaneSize(float(ReadFloatOr(r, QStringLiteral("ExpBmpHeight"), i.Height)), i.Height);
    i.FontScale = SaneSize(float(ReadFloatOr(r, QStringLiteral("ExpBmpFontScale"), i.FontScale)), i.FontScale);
    LimitBitmapSizeInfo(i);
}

void WriteBitmapSizeInfo(TUserRegistry& r, const TBitmapSizeInfo& i)
{
    r.WriteInteger(QStringLiteral("ExpBmpDimUnits"), int32_t(i.DimUnits));
    r.WriteInteger(QStringLiteral("ExpBmpResolution"), i.Resolution);
    r.WriteInteger(QStringLiteral("ExpBmpPixelFormat"), i.PixelFormat);
    r.WriteFloat(QStringLiteral("ExpBmpWidth"), i.Width);
    r.WriteFloat(QStringLiteral("ExpBmpHeight"), i.Height);
    r.WriteFloat(QStringLiteral("ExpBmpFontScale"), i.FontScale);
}

namespace {
// Opens the "Print Settings" key of the suite's general settings for a null app, or of the named
// application otherwise. The returned object may have no open key, so callers test HasOpenKey
// before they read or write.
std::unique_ptr<TUserRegistry> OpenPrintSettings(const QString& app, bool write)
{
    std::unique_ptr<TUserRegistry> r;
    if (app.isNull())
        r = TUserRegistry::CreateGeneral(kPrintSettings, write);
    else {
        r = std::make_unique<TUserRegistry>(app);
        r->OpenApplicationSubKey(kPrintSettings, write);
    }
    return r;
}

bool LoadOptions(const QString& app, TSaveOptionsImage& o)
{
    // Reset first, so the caller gets a complete set of defaults even when false is returned
    // because there is no key.
    o = TSaveOptionsImage();
    auto r = OpenPrintSettings(app, false);
    if (!r->HasOpenKey())
        return false;
    ReadImageSaveOptions(*r, o);
    return true;
}

bool SaveOptions(const QString& app, const TSaveOptionsImage& o)
{
    auto r = OpenPrintSettings(app, true);
    if (!r->HasOpenKey())
        return false;
    WriteImageSaveOptions(*r, o);
    // Success is reported from the flush, so a true result means more than that the values were
    // handed over.
    return r->Flush();
}
}  // namespace

bool LoadImageSaveOptions(TSaveOptionsImage& AOptions) { return LoadOptions(QString(), AOptions); }
bool SaveImageSaveOptions(const TSaveOptionsImage& AOptions) { return SaveOptions(QString(), AOptions); }
bool LoadImageSaveOptionsFor(const QString& AApp, TSaveOptionsImage& AOptions)
{
    // A null name would select the general settings in OpenPrintSettings. It is replaced here so
    // that a call meant for an application does not end up in the general branch.
    return LoadOptions(AApp.isNull() ? QStringLiteral("") : AApp, AOptions);
}
bool SaveImageSaveOptionsFor(const QString& AApp, const TSaveOptionsImage& AOptions)
{
    return SaveOptions(AApp.isNull() ? QStringLiteral("") : AApp, AOptions);
}

// The starting values for exporting a page: 1280 x 960 at 120 dpi, with the remaining fields left
// at the type's defaults. LoadBitmapSizeInfo returns them unchanged when there is no settings key.
TBitmapSizeInfo PageImageSizeInfo()
{
    TBitmapSizeInfo i;
    i.Width = 1280;
    i.Height = 960;
    i.Resolution = 120;
    return i;
}

bool LoadBitmapSizeInfo(TBitmapSizeInfo& AInfo)
{
    AInfo = PageImageSizeInfo();
    auto r = OpenPrintSettings(QString(), false);
    if (!r->HasOpenKey())
        return false;
    ReadBitmapSizeInfo(*r, AInfo);
    return true;
}

bool SaveBitmapSizeInfo(const TBitmapSizeInfo& AInfo)
{
    auto r = OpenPrintSettings(QString(), true);
    if (!r->HasOpenKey())
        return false;
    WriteBitmapSizeInfo(*r, AInfo);
    return r->Flush();
}

// ================================================================ BMP writer

namespace {

// The 16 standard colours a 4-bit bitmap takes without a palette of its own.
const QVector<QRgb>& StandardColors16()
{
    static const QVector<QRgb> t = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
        qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    return t;
}

// Maps each pixel to a nearby colour instead of dithering, which would scatter dots over flat
// areas and roughen thin lines and text.
constexpr Qt::ImageConversionFlags kNoDither = Qt::ColorOnly | Qt::ThresholdDither | Qt::AvoidDither;

// The image in the QImage format of the pixel format.
QImage ImageForFormat(const QImage& img, TPixelFormat pf)
{
    if (img.isNull())
        return img;
    switch (pf) {
    case TPixelFormat::pf1bit:
        return img.format() == QImage::Format_Mono ? img : img.convertToFormat(QImage::Format_Mono, kNoDither);
    case TPixelFormat::pf4bit:
        // QImage has no 4-bit format, so 4 bits are held as Indexed8 with at most 16 colours. An
        // image that already fits keeps its own palette, and a two-colour image keeps its two
        // entries. Others go through RGB32 and are matched to the standard colours.
        if (img.format() == QImage::Format_Indexed8 && img.colorCount() <= 16)
            return img;
        if (img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB)
            return img.convertToFormat(QImage::Format_Indexed8);
        return img.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8, StandardColors16(),
                                                                         kNoDither);
    case TPixelFormat::pf8bit:
        return img.format() == QImage::Format_Indexed8 ? img : img.convertToFormat(QImage::Format_Indexed8, kNoDither);
    case TPixelFormat::pf15bit: return img.convertToFormat(QImage::Format_RGB555);
    case TPixelFormat::pf16bit: return img.convertToFormat(QImage::Format_RGB16);
    case TPixelFormat::pf24bit: return img.convertToFormat(QImage::Format_BGR888);
    // The remaining formats, pf32bit among them, are passed through as they are; SetPixelFormat
    // therefore converts to 32 bits itself.
    default: return img;
    }
}

// The depth written to a file: 15-bit and 32-bit images are among those that fall to the default
// and are stored with 24 bits.
int BmpBitCount(TPixelFormat pf)
{
    switch (pf) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf16bit: return 16;
    default: return 24;
    }
}

using TByteSink = std::function<bool(const void*, int64_t)>;

// Writes the BMP file of the image (already in the QImage format of pf, or
// any format for 24 bits) through Sink. False when Sink fails or the file
// would not fit the 32-bit size fields.
bool EncodeBmp(const QImage& src, TPixelFormat pf, int32_t xppm, int32_t yppm, const TByteSink& sink)
{
    const int bits = BmpBitCount(pf);
    // The conversion goes by the file's bit count and not by pf, so that the row loop below can
    // rely on one known memory layout for each depth. An image already in that layout is not
    // converted again.
    QImage img;
    switch (bits) {
    case 1: img = ImageForFormat(src, TPixelFormat::pf1bit); break;
    case 4: img = ImageForFormat(src, TPixelFormat::pf4bit); break;
    case 8: img = ImageForFormat(src, TPixelFormat::pf8bit); break;
    case 16: img = ImageForFormat(src, TPixelFormat::pf16bit); break;
    default: img = ImageForFormat(src, TPixelFormat::pf24bit); break;
    }
    const int64_t w = img.width(), h = img.height();
    // Each row is padded to a multiple of 4 bytes. With 24 bits, 10 pixels need 240 bits: (240 +
    // 31) / 32 = 8 words, thus 32 bytes for 30 bytes of pixels.
    const int64_t rowBytes = ((w * bits + 31) / 32) * 4;
    const int paletteEntries = bits <= 8 ? (1 << bits) : 0;
    // Three 4-byte colour masks follow the header at 16 bits, a palette of 4-byte entries at 8
    // bits or fewer, nothing at 24. The pixels thus start at byte 66 for 16 bits, 1078 for 8, 118
    // for 4, 62 for 1 and 54 for 24.
    const int extra = bits == 16 ? 12 : paletteEntries * 4;
    const int64_t offBits = 14 + 40 + extra;
    const int64_t fileSize = offBits + rowBytes * h;
    // Checked before the first call of the sink, so an image that is too large produces no output
    // at all.
    if (fileSize > int64_t(std::numeric_limits<uint32_t>::max()) || w > INT32_MAX || h > INT32_MAX)
        return false;

    // Zero-filled, which the code relies on: header fields not set below stay 0, and a colour
    // count of 0 tells readers that the palette has its full 2^bits entries.
    std::vector<uint8_t> head(size_t(offBits), 0);
    uint8_t* p = head.data();
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p, 2, uint32_t(fileSize));
    PutU32(p, 10, uint32_t(offBits));
    uint8_t* bi = p + 14;
    PutU32(bi, 0, 40);
    PutI32(bi, 4, int32_t(w));
    PutI32(bi, 8, int32_t(h));  // positive: the rows run bottom-up
    PutU16(bi, 12, 1);
    PutU16(bi, 14, uint16_t(bits));
    PutU32(bi, 16, bits == 16 ? 3u : 0u);  // BI_BITFIELDS or BI_RGB
    PutU32(bi, 20, uint32_t(rowBytes * h));
    PutI32(bi, 24, xppm);
    PutI32(bi, 28, yppm);
    uint8_t* pal = bi + 40;
    if (bits == 16) {
        // The red, green and blue masks of 5-6-5. They are needed because a 16-bit BMP without
        // masks is read as 5-5-5.
        PutU32(pal, 0, 0xF800);
        PutU32(pal, 4, 0x07E0);
        PutU32(pal, 8, 0x001F);
    } else {
        const QVector<QRgb> table = img.colorTable();
        // The file's palette has a fixed length, but the image's table may be shorter; the entries
        // left over stay black. Bytes go in as blue, green, red and a reserved 0.
        for (int i = 0; i < paletteEntries && i < table.size(); ++i) {
            pal[i * 4 + 0] = uint8_t(qBlue(table[i]));
            pal[i * 4 + 1] = uint8_t(qGreen(table[i]));
            pal[i * 4 + 2] = uint8_t(qRed(table[i]));
        }
    }
    if (!sink(head.data(), int64_t(head.size())))
        return false;

    std::vector<uint8_t> row(size_t(rowBytes), 0);
    for (int64_t y = h - 1; y >= 0; --y) {
        const uchar* s = img.constScanLine(int(y));
        // The buffer is used again for every row. Clearing it keeps the padding at 0 and is
        // required by the 4-bit case, which ORs its nibbles into the bytes.
        std::fill(row.begin(), row.end(), 0);
        switch (bits) {
        case 1: {
            const int64_t n = (w + 7) / 8;
            std::memcpy(row.data(), s, size_t(n));
            // With w = 10 two pixels fall into the last byte, and 0xFF << 6 cut to a byte is 0xC0,
            // which keeps just the top two bits. QImage leaves the bits beyond the width
            // undefined.
            if (w % 8)  // the bits right of the last pixel are 0
                row[size_t(n - 1)] &= uint8_t(0xFF << (8 - w % 8));
            break;
        }
        case 4:
            // Two pixels a byte, the left one in the high nibble.
            for (int64_t x = 0; x < w; ++x) {
                const uint8_t v = s[x] & 0x0F;
                row[size_t(x / 2)] |= (x % 2 == 0) ? uint8_t(v << 4) : v;
            }
            break;
        case 8: std::memcpy(row.data(), s, size_t(w)); break;
        case 16:
            for (int64_t x = 0; x < w; ++x)
                PutU16(row.data(), int(x * 2), reinterpret_cast<const uint16_t*>(s)[x]);
            break;
        default:
            // BGR888 keeps blue first, as the file does.
            std::memcpy(row.data(), s, size_t(w * 3));
            break;
        }
        if (!sink(row.data(), rowBytes))
            return false;
    }
    return true;
}

}  // namespace

// ================================================================= TBitmapRes

TBitmapRes::TBitmapRes() : FXPelsPerMeter(ScreenPelsPerMeter()), FYPelsPerMeter(ScreenPelsPerMeter()) {}

// The resolution is set by the delegated constructor and the pixel format before SetSize, because
// SetSize creates the image from both.
TBitmapRes::TBitmapRes(int AWidth, int AHeight, TPixelFormat APixelFormat) : TBitmapRes()
{
    FPixelFormat = APixelFormat;
    SetSize(AWidth, AHeight);
}

// Copies the object's resolution into the QImage. The two members are the authority, so each
// method that replaces FImage or changes them ends with this call. A null image has nowhere to
// keep a resolution and is skipped.
void TBitmapRes::SyncImageRes()
{
    if (FImage.isNull())
        return;
    FImage.setDotsPerMeterX(FXPelsPerMeter);
    FImage.setDotsPerMeterY(FYPelsPerMeter);
}

// Takes over the pixels but not the resolution of AImage, which is overwritten by the object's
// own. Gray images become indexed ones, so that the palette code can treat them like other 8-bit
// images; formats without a counterpart become 32-bit.
void TBitmapRes::SetImage(const QImage& AImage)
{
    FImage = AImage;
    FPixelFormat = QImageToPixelFormat(AImage.format());
    if (FPixelFormat == TPixelFormat::pf8bit && AImage.format() == QImage::Format_Grayscale8) {
        FImage = AImage.convertToFormat(QImage::Format_Indexed8);
    } else if (FPixelFormat == TPixelFormat::pfCustom) {
        FImage = AImage.convertToFormat(QImage::Format_RGB32);
        FPixelFormat = TPixelFormat::pf32bit;
    }
    SyncImageRes();
}

// Makes a new image when the size changes. The old pixels are not carried over and the new ones
// are uninitialised, so the caller must paint the whole area. The same size keeps the picture, and
// a size of zero or less drops it while format and resolution stay.
void TBitmapRes::SetSize(int AWidth, int AHeight)
{
    if (AWidth <= 0 || AHeight <= 0) {
        FImage = QImage();
        return;
    }
    if (FImage.width() == AWidth && FImage.height() == AHeight)
        return;
    const QImage::Format f = PixelFormatToQImage(FPixelFormat);
    QImage img(AWidth, AHeight, f);
    if (!img.isNull() && (f == QImage::Format_Mono || f == QImage::Format_Indexed8)) {
        // An indexed image needs a colour table before it can be painted. The former image's table
        // is kept if it had one; otherwise black and white for 1 bit, the standard colours for 4
        // bits, and a single black entry for the rest.
        img.setColorTable(FImage.colorCount() ? FImage.colorTable()
                          : f == QImage::Format_Mono    ? QVector<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                          : FPixelFormat == TPixelFormat::pf4bit ? StandardColors16()
                                                                 : QVector<QRgb>{qRgb(0, 0, 0)});
    }
    // moved, not shared: setting the resolution of a shared image copies
    // all its pixels
    FImage = std::move(img);
    SyncImageRes();
}

// Converts the present picture and also sets the format for later SetSize calls, so it works on an
// empty bitmap too. The device and custom formats have no fixed layout and are taken as 32 bits.
void TBitmapRes::SetPixelFormat(TPixelFormat APixelFormat)
{
    if (APixelFormat == TPixelFormat::pfDevice || APixelFormat == TPixelFormat::pfCustom)
        APixelFormat = TPixelFormat::pf32bit;
    if (!FImage.isNull()) {
        FImage = APixelFormat == TPixelFormat::pf32bit ? FImage.convertToFormat(QImage::Format_RGB32)
                                                       : ImageForFormat(FImage, APixelFormat);
        SyncImageRes();
    }
    FPixelFormat = APixelFormat;
}

void TBitmapRes::SetXPelsPerMeter(int32_t v)
{
    FXPelsPerMeter = v;
    SyncImageRes();
}

void TBitmapRes::SetYPelsPerMeter(int32_t v)
{
    FYPelsPerMeter = v;
    SyncImageRes();
}

void TBitmapRes::Assign(const TBitmapRes& Source)
{
    if (&Source == this)
        return;
    FImage = Source.FImage;
    FPixelFormat = Source.FPixelFormat;
    FTransparent = Source.FTransparent;
    FTransparentColor = Source.FTransparentColor;
    AssignRes(&Source);
}

// Takes the source's resolution when both values are positive, else the screen's. Assign comes
// through here as well, so copying a bitmap whose file stated a resolution of 0 gives the copy the
// screen's values.
void TBitmapRes::AssignRes(const TBitmapRes* Source)
{
    if (Source && Source->FXPelsPerMeter > 0 && Source->FYPelsPerMeter > 0) {
        FXPelsPerMeter = Source->FXPelsPerMeter;
        FYPelsPerMeter = Source->FYPelsPerMeter;
    } else {
        FXPelsPerMeter = FYPelsPerMeter = ScreenPelsPerMeter();
    }
    SyncImageRes();
}

void TBitmapRes::SaveToStream(TStream& Stream) const
{
    const bool ok = EncodeBmp(FImage, FPixelFormat, FXPelsPerMeter, FYPelsPerMeter, [&](const void* b, int64_t n) {
        Stream.WriteBuffer(b, n);
        return true;
    });
    // The sink above answers true every time, so false from EncodeBmp can here only come from its
    // size check.
    if (!ok)
        throw EWriteError(QStringLiteral("Bitmap image is too large"));
}

// The whole BMP file in memory. An image beyond the 32-bit size limit gives an empty array, as
// EncodeBmp then returns before its first output.
QByteArray TBitmapRes::BmpBytes() const
{
    QByteArray bytes;
    EncodeBmp(FImage, FPixelFormat, FXPelsPerMeter, FYPelsPerMeter, [&](const void* b, int64_t n) {
        bytes.append(static_cast<const char*>(b), qsizetype(n));
        return true;
    });
    return bytes;
}

// Reads from the current position to the end of the stream and takes all of it as one BMP file.
// Every check and the decoding come before SetImage, so when an exception is thrown the bitmap
// still holds its former picture.
void TBitmapRes::LoadFromStream(TStream& Stream)
{
    const int64_t start = Stream.GetPosition();
    const int64_t size = Stream.GetSize() - start;
    const QString invalid = QStringLiteral("Bitmap image is not valid");
    // 54 bytes are the 14-byte file header and the 40-byte info header; a shorter input could not
    // hold the fields read below.
    if (size < 54 || size > int64_t(std::numeric_limits<int32_t>::max()))
        throw EReadError(invalid);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    Stream.ReadBuffer(bytes.data(), size);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (b[0] != 'B' || b[1] != 'M')
        throw EReadError(invalid);
    const int32_t xppm = GetI32(b, 14 + 24);
    const int32_t yppm = GetI32(b, 14 + 28);
    // The depth is taken from the header because the decoded QImage may come in a wider format: 4
    // bits arrive as an indexed 8-bit image. The branches after SetImage use it to restore the
    // format of the file.
    const int bits = GetU16(b, 14 + 14);
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, "bmp");
    QImage img = reader.read();
    if (img.isNull())
        throw EReadError(invalid);
    SetImage(img);
    if (bits == 4) {
        FImage = ImageForFormat(FImage, TPixelFormat::pf4bit);
        FPixelFormat = TPixelFormat::pf4bit;
    } else if (bits == 16) {
        FImage = FImage.convertToFormat(QImage::Format_RGB16);
        FPixelFormat = TPixelFormat::pf16bit;
    } else if (bits == 24 && FPixelFormat != TPixelFormat::pf24bit) {
        FImage = FImage.convertToFormat(QImage::Format_BGR888);
        FPixelFormat = TPixelFormat::pf24bit;
    }
    // Set after SetImage, which has just stamped the old resolution on the picture. The values are
    // kept exactly as the file states them, including 0.
    FXPelsPerMeter = xppm;
    FYPelsPerMeter = yppm;
    SyncImageRes();
}

void TBitmapRes::CopyToClipboard() const
{
    auto* data = new QMimeData;
    // A copy, since the method is const; setting the resolution detaches it from FImage. The
    // picture is offered both as a Qt image and as BMP bytes for programs that ask for that type.
    QImage img = FImage;
    img.setDotsPerMeterX(FXPelsPerMeter);
    img.setDotsPerMeterY(FYPelsPerMeter);
    data->setImageData(img);
    data->setData(QStringLiteral("image/bmp"), BmpBytes());
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

// ====================================================================== JPEG

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and JpegErrorExit casts that
// to the whole structure.
struct TJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's own handler ends the process; this one jumps back to the
// encoder with the message kept.
extern "C" void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Keeps libjpeg from printing its messages to the standard error output; the text of a fatal error
// is kept by JpegErrorExit instead.
extern "C" void JpegNoOutput(j_common_ptr) {}

struct TJpegJob {
    const uint8_t* Pixels;  // RGB888 rows
    int64_t Stride;
    uint32_t Width, Height;
    int Quality;
    bool Progressive, Gray;
    uint16_t XDensity, YDensity;
    // asked while the image is compressed (null: never stopped); Stopped
    // tells that it stopped the compression
    const std::function<bool()>* Stop;
    bool Stopped;
    unsigned char* Out;  // the file's bytes (malloc'd; the caller frees them)
    size_t OutSize;
    char Message[JMSG_LENGTH_MAX];
};

// The compressed bytes go into a buffer of the job's (grown with realloc,
// so that it is the job's to free whatever happens); the stop is asked at
// every full block of output, which the multi-scan (progressive) end of a
// compression writes too.
struct TJpegDest {
    // Must stay the first member, as the callbacks cast cinfo->dest back to TJpegDest.
    jpeg_destination_mgr Pub;
    TJpegJob* Job;
    size_t Capacity;
    JOCTET Block[65536];
};

void JpegAppend(j_compress_ptr cinfo, const JOCTET* Bytes, size_t N)
{
    auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
    TJpegJob& job = *d->Job;
    if (job.OutSize + N > d->Capacity) {
        // At least doubles the buffer, so that few reallocations are needed: capacity starts at 0,
        // the first full block makes it 65536, the second 131072, the third 262144.
        const size_t capacity = std::max(job.OutSize + N, 2 * d->Capacity);
        auto* grown = static_cast<unsigned char*>(std::realloc(job.Out, capacity));
        // A failed realloc leaves the old block valid and job.Out still points to it, so
        // SaveJPEGFile can free it after the error exit. For the same reason job.Out is replaced
        // only after this test.
        if (!grown)
            ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        job.Out = grown;
        d->Capacity = capacity;
    }
    std::memcpy(job.Out + job.OutSize, Bytes, N);
    job.OutSize += N;
}

extern "C" void JpegInitDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
    d->Pub.next_output_byte = d->Block;
    d->Pub.free_in_buffer = sizeof(d->Block);
}

// Does not return when the stop is asked: ERREXIT ends in JpegErrorExit, which jumps to the setjmp
// in CompressJpeg. Stopped is set before that, so that the caller can tell a stop from a real
// error.
void JpegStopWhenAsked(j_compress_ptr cinfo)
{
    TJpegJob& job = *reinterpret_cast<TJpegDest*>(cinfo->dest)->Job;
    if (job.Stop && (*job.Stop)()) {
        job.Stopped = true;
        ERREXIT(cinfo, JMSG_NOMESSAGE);  // back to the encoder's start, which sees Stopped
    }
}

extern "C" boolean JpegEmptyDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
    // libjpeg's contract for this callback is that the whole block is full, whatever
    // free_in_buffer says, so all of it is appended. Returning TRUE tells the library that the
    // buffer is empty again.
    JpegAppend(cinfo, d->Block, sizeof(d->Block));
    d->Pub.next_output_byte = d->Block;
    d->Pub.free_in_buffer = sizeof(d->Block);
    JpegStopWhenAsked(cinfo);
    return TRUE;
}

extern "C" void JpegTermDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
    // The last block is usually part full; what counts is the block's size less the room still
    // free.
    JpegAppend(cinfo, d->Block, sizeof(d->Block) - d->Pub.free_in_buffer);
}

// Only plain data lives in this frame, so the jump back from the error
// handler passes no destructor.
bool CompressJpeg(TJpegJob& job)
{
    jpeg_compress_struct cinfo;
    TJpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegNoOutput;
    err.message[0] = 0;
    // Reached a second time through longjmp, then with a nonzero result. It stands before the
    // first library call that can fail, since JpegErrorExit needs a valid jump target.
    if (setjmp(err.jump)) {
        std::memcpy(job.Message, err.message, sizeof(job.Message));
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    TJpegDest dest;
    dest.Pub.init_destination = JpegInitDest;
    dest.Pub.empty_output_buffer = JpegEmptyDest;
    dest.Pub.term_destination = JpegTermDest;
    dest.Job = &job;
    dest.Capacity = 0;
    cinfo.dest = &dest.Pub;
    cinfo.image_width = job.Width;
    cinfo.image_height = job.Height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set before it and overwrites the other parameters, so the choices below
    // must follow it. The progressive script depends on the number of colour components and thus
    // comes after the switch to gray.
    jpeg_set_defaults(&cinfo);
    if (job.Gray)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, job.Quality, TRUE);
    if (job.Progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = job.XDensity;
    cinfo.Y_density = job.YDensity;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Asked every 64 rows in addition to every full output block, because a picture that
        // compresses well may fill no block for a long time. Row 0 is included, so a stop asked
        // early takes effect at once.
        if (cinfo.next_scanline % 64 == 0)
            JpegStopWhenAsked(&cinfo);
        JSAMPROW row = const_cast<JSAMPROW>(job.Pixels + job.Stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Pixels per metre to dots per inch for the 16-bit JFIF fields: 3780 x 0.0254 = 96.01 gives 96.
// Results below 1 become 1, since 0 is not a valid density.
uint16_t Density(int32_t ppm)
{
    return uint16_t(std::clamp<int64_t>(RoundEven(double(ppm) * 0.0254), 1, 65535));
}

// The new file's descriptor as a device: writes are gathered into blocks
// and written with WriteToHandle, and a write that fails keeps the
// system's error code (a full disk's ENOSPC, which a short write would
// otherwise leave unnamed).
class THandleDevice : public QIODevice {
public:
    explicit THandleDevice(int AFd) : FFd(AFd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Writes what is gathered; false with Error() when the write failed.
    bool Flush()
    {
        if (FError)
            return false;
        if (FBlock.isEmpty())
            return true;
        // Cleared so that an older error code is not taken for this write's. A short write that
        // sets no code is reported as EIO.
        errno = 0;
        const int64_t n = WriteToHandle(FFd, FBlock.constData(), FBlock.size());
        if (n != FBlock.size()) {
            FError = errno ? errno : EIO;
            return false;
        }
        FBlock.clear();
        return true;
    }
    int Error() const { return FError; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        // The first error sticks: later writes are refused, so nothing is appended after a gap.
        if (FError)
            return -1;
        FBlock.append(data, len);
        // Smaller amounts stay in FBlock, so the owner must call Flush after the last write; the
        // destructor does not write them.
        if (FBlock.size() >= kBlock && !Flush())
            return -1;
        return len;
    }

private:
    static constexpr qsizetype kBlock = 256 * 1024;
    int FFd;
    int FError = 0;
    QByteArray FBlock;
};

// A new file beside the name, written through its descriptor and renamed
// over the name when it is complete.
// A file's device whose writes fail once Stop says so: an encoder writing
// into it gives up at its next write.
class TStoppableDevice : public QIODevice {
public:
    // Keeps references to both arguments, which must outlive the device.
    TStoppableDevice(QIODevice& ATarget, const std::function<bool()>& AStop) : FTarget(ATarget), FStop(AStop)
    {
        open(QIODevice::WriteOnly);
    }
    bool Stopped() const { return FStopped; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        // Once a stop was seen it is not asked again, and each further write fails.
        if (FStopped || FStop()) {
            FStopped = true;
            return -1;
        }
        return FTarget.write(data, len);
    }

private:
    QIODevice& FTarget;
    const std::function<bool()>& FStop;
    bool FStopped = false;
};

// Runs write on a new file and commits it under fileName. Returns false for a failure, with the
// text in reason, or for a stop, which leaves reason untouched. Throws EImageFileExists when the
// commit is refused because the target exists, so that the caller can ask and call again with
// replace.
bool WriteWhole(const QString& fileName, bool replace, const std::function<bool(QIODevice&)>& write,
                QString* reason, const std::function<bool()>& stop = {})
{
    const auto failed = [&](int code, const QString& text) {
        if (reason)
            *reason = SaveFailureReason(fileName, code, text);
        return false;
    };
    TSafeOutput out(fileName);
    if (!out.Begin())
        return failed(out.ErrorCode(), out.ErrorText());
    {
        THandleDevice f(out.Handle());
        bool written = false;
        if (stop) {
            // a stop leaves no file: the new one is discarded with out
            TStoppableDevice d(f, stop);
            written = write(d);
            // Tested before the result of the write: a stop makes the encoder fail too, and that
            // must not be reported as a disk error.
            if (d.Stopped() || stop())
                return false;
        } else {
            written = write(f);
        }
        // the system's reason of a write that failed (discarded with out)
        if (!f.Flush() || !written)
            return failed(f.Error(), QString());
    }
    // a stop asked while the last bytes went out still leaves no file
    if (stop && stop())
        return false;
    if (out.Commit(replace))
        return true;
    // Commit has failed at this point; an existing target is told apart from other failures, which
    // go to the caller as text.
    if (out.TargetExists())
        throw EImageFileExists(fileName);
    return failed(out.ErrorCode(), out.ErrorText());
}

}  // namespace

bool SaveJPEGFile(const QString& FileName, const QImage& Image, const TSaveOptionsJPG& Options, int32_t XPelsPerMeter,
                  int32_t YPelsPerMeter, bool AReplace, QString* AReason, const std::function<bool()>& AStop)
{
    // False without a reason: there is nothing to save and no system error to explain.
    if (Image.isNull())
        return false;
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throw EJPEGError(QStringLiteral("JPEG error: out of memory"));
    // The empty braces zero the job, which JpegAppend needs: it starts with a null Out, for which
    // realloc acts like malloc, and with an OutSize of 0.
    TJpegJob job{};
    job.Pixels = rgb.constBits();
    job.Stride = rgb.bytesPerLine();
    job.Width = uint32_t(rgb.width());
    job.Height = uint32_t(rgb.height());
    job.Quality = std::clamp(Options.Compression, 1, 100);
    job.Progressive = Options.Progressive;
    job.Gray = Options.GrayScale;
    job.XDensity = Density(XPelsPerMeter);
    job.YDensity = Density(YPelsPerMeter);
    job.Stop = AStop ? &AStop : nullptr;
    // The picture is compressed completely in memory before a file is opened, so a compression
    // error does not touch the disk.
    const bool ok = CompressJpeg(job);
    // The job's buffer is the caller's to free, also after an error.
    const QByteArray bytes = ok ? QByteArray(reinterpret_cast<const char*>(job.Out), qsizetype(job.OutSize))
                                : QByteArray();
    std::free(job.Out);
    if (job.Stopped)
        return false;  // stopped: no file, none to report
    if (!ok)
        throw EJPEGError(QStringLiteral("JPEG error: ") + QString::fromLocal8Bit(job.Message));
    return WriteWhole(FileName, AReplace, [&](QIODevice& d) { return d.write(bytes) == bytes.size(); }, AReason,
                      AStop);
}

// ============================================================== SaveAsImage

namespace {

// The image a PNG file is written from: 16 bits become 24 (PNG has no
// 5-6-5), and the transparent colour becomes transparent: an alpha of 0 on
// its palette entry, or on every pixel of exactly that colour.
QImage PngImage(const QImage& src, bool transparency, TColor color)
{
    QImage img = src;
    if (img.format() == QImage::Format_RGB16 || img.format() == QImage::Format_RGB555)
        img = img.convertToFormat(QImage::Format_RGB888);
    if (!transparency)
        return img;
    const QRgb key = qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
    if (img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB ||
        img.format() == QImage::Format_Indexed8) {
        // Clears the alpha of the matching palette entries, which makes all pixels using them
        // transparent without touching the pixel data. Several entries of the same colour are all
        // changed.
        QVector<QRgb> table = img.colorTable();
        for (QRgb& c : table)
            if ((c & 0x00FFFFFFu) == (key & 0x00FFFFFFu))
                c = c & 0x00FFFFFFu;
        img.setColorTable(table);
        return img;
    }
    // Other formats may have no alpha channel, so it is added here. Only the three colour bytes
    // are compared: with the key 0xFFFF00FF a matching pixel becomes 0x00FF00FF, and a
    // neighbouring shade such as 0xFFFE00FF stays opaque.
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu))
                line[x] = key & 0x00FFFFFFu;
    }
    return img;
}

}  // namespace

EImageFileExists::EImageFileExists(const QString& AFileName)
    : Exception(FileExistsText(AFileName)), FileName(AFileName)
{
}

bool TBitmapRes::SaveAsImage(const QString& AFileName, const TSaveOptionsImage& AOptions, bool AReplace,
                             QString* AReason, const std::function<bool()>& AStop) const
{
    if (FImage.isNull())
        return false;
    const QString name = ImageFileName(AFileName, AOptions.SelectedType);
    switch (AOptions.SelectedType) {
    case TValidImageFormat::vifBMP:
        return WriteWhole(name, AReplace, [&](QIODevice& d) {
            return EncodeBmp(FImage, FPixelFormat, FXPelsPerMeter, FYPelsPerMeter,
                             [&](const void* b, int64_t n) { return d.write(static_cast<const char*>(b), n) == n; });
        }, AReason, AStop);
    case TValidImageFormat::vifJPG:
        return SaveJPEGFile(name, FImage, AOptions.JPG, FXPelsPerMeter, FYPelsPerMeter, AReplace, AReason, AStop);
    case TValidImageFormat::vifPNG: {
        // A transparent colour set on the bitmap itself takes precedence over the one in the
        // options. Whether it is applied at all is still decided by the Transparency option.
        const TColor color = FTransparent ? FTransparentColor : AOptions.PNG.TransparentColor;
        QImage img = PngImage(FImage, AOptions.PNG.Transparency, color);
        img.setDotsPerMeterX(FXPelsPerMeter);
        img.setDotsPerMeterY(FYPelsPerMeter);
        // The value is limited here too, since the options may come from a caller that has not run
        // LimitImageSaveOptions.
        const int level = std::clamp(AOptions.PNG.Compression, 0, 9);
        return WriteWhole(name, AReplace, [&](QIODevice& d) {
            QImageWriter w(&d, "png");
            // Qt's PNG writer takes the level as (value x 9) / 91 of a
            // 0..100 value; this value gives exactly the zlib level.
            w.setCompression((91 * level + 8) / 9);
            // Level 6 gives (546 + 8) / 9 = 61, which Qt turns back into 549 / 91 = 6; level 9
            // gives 91 and comes back as 9. Rounding up matters: 546 / 9 = 60 would come back as
            // 5.
            return w.write(img);
        }, AReason, AStop);
    }
    }
    return false;
}

bool SaveImageAsking(const TBitmapRes& ABitmap, const QString& AFileName, const TSaveOptionsImage& AOptions,
                     const QString& AConfirmedName, bool& Declined, QString* AReason)
{
    Declined = false;
    // Completed with the extension before it is compared or shown, so that the question names the
    // file that is really written.
    const QString name = ImageFileName(AFileName, AOptions.SelectedType);
    // Encoded and written off the GUI thread behind a wait window whose
    // Cancel leaves no file (a file of the name as it was): declined then.
    const auto save = [&](bool Replace) {
        bool saved = false;
        TfmWait wait;
        wait.Show(SImageWaitCaption, SImageWaitHeader.arg(QFileInfo(name).fileName()));
        RunWithWaitWindow(wait, [&](TWorkProgress& Progress) {
            // Replace goes down to the commit, and the Cancel button is polled through the stop
            // function while the encoder runs.
            saved = ABitmap.SaveAsImage(name, AOptions, Replace, AReason, [&Progress] { return Progress.Cancelled(); });
        });
        wait.Close();
        // A Cancel that comes after the file was completed does not count: the file is there, so
        // the result is a success and not declined.
        if (wait.Cancelled() && !saved)
            Declined = true;
        return saved;
    };
    try {
        // Replaces without asking only if the user has already confirmed exactly this name. If
        // "plan" was confirmed and the extension made it "plan.png", the names differ and an
        // existing file still raises the question.
        return save(!AConfirmedName.isEmpty() && name == AConfirmedName);
    } catch (const EImageFileExists&) {
        TPromptRequest r;
        r.Type = TMsgDlgType::mtConfirmation;
        r.Buttons = mbYes | mbCancel;
        r.Text = QStringLiteral("%1 exists already.\n\nReplace it?").arg(name);
        r.Captions = {{mrYes, QStringLiteral("&Replace")}};
        // Anything but the Replace button, closing the prompt included, counts as declined. The
        // caller can thus tell a refusal from an error, which leaves Declined false.
        if (ShowPrompt(r) != mrYes) {
            Declined = true;
            return false;
        }
    }
    // The first try was discarded, so the picture is encoded again, this time with leave to
    // replace the file.
    return save(true);
}
