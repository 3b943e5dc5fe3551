/*
 * Checks image export down to the bytes. Small bitmaps of known colours go through SaveAsImage,
 * and the written BMP, PNG or JPEG is read back as raw bytes for its header fields, and in places
 * decoded again to compare pixels. Further groups cover the colour reduction by ReducePixelFormat,
 * the saving and loading of options under the user's settings, and the rules for a page image that
 * is large enough to read. The file and settings fixtures give each test a fresh temporary folder,
 * and the settings one points XDG_CONFIG_HOME there before a key is opened.
 */
#include "diagram/fmoptjpg.h"
#include "diagram/grpexpbmp.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "base/regedit.h"
#include "base/streams.h"
#include "diagram/palettelibrary.h"
#include "image_bytes.h"

namespace {

// A 24-bit image of a few distinct, non-grey colours in blocks.
QImage Sample(int w, int h)
{
    // Pixel (x, y) takes entry (x / 2 + y) % 6, so blocks are two pixels wide and shift by one
    // entry per row. Pixel (4, 0) takes entry 2, (40, 60, 220). A row of 12 pixels holds every
    // colour exactly twice, which later tests count on.
    static const QRgb colors[] = {qRgb(200, 30, 40), qRgb(20, 180, 60), qRgb(40, 60, 220), qRgb(250, 250, 250),
                                  qRgb(0, 0, 0),     qRgb(255, 192, 111)};
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, colors[(x / 2 + y) % 6]);
    return img;
}

// Builds a bitmap at one of the export depths. depthIndex is a row of the pixel format table: 0 to
// 4 stand for 1, 4, 8, 16 and 24 bits. The image must be set before the reduction, which works on
// the bitmap's present pixels.
TBitmapRes MakeBitmap(const QImage& img, int depthIndex, int dpi)
{
    TBitmapRes b;
    b.SetImage(img);
    ReducePixelFormat(b, PixelFormatRow(depthIndex).PixelFormat);
    b.SetXPelsPerMeter(DpiToPelsPerMeter(dpi));
    b.SetYPelsPerMeter(DpiToPelsPerMeter(dpi));
    return b;
}

// Default options with just the format chosen, so a test that passes them on unchanged also
// depends on the defaults of TSaveOptionsImage.
TSaveOptionsImage Options(TValidImageFormat f)
{
    TSaveOptionsImage o;
    o.SelectedType = f;
    return o;
}

// Gives each test its own folder. GoogleTest builds a new fixture object per test, and
// QTemporaryDir deletes the folder with its contents when that object goes, so tests may reuse
// file names and may count the files they find.
class ImageFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
};

// --- BMP ---------------------------------------------------------------

struct TBmpCase {
    int Depth;
    int Dpi;
    uint16_t Bits;
    uint32_t Compression;
    // Start of the pixel data: 14 bytes of file header and 40 of info header, then palette entries
    // or colour masks of 4 bytes each. Two entries give 54 + 8 = 62, sixteen give 118, 256 give
    // 1078, and three masks give 66.
    uint32_t OffBits;
    // Each row is padded to a multiple of 4 bytes: five 16-bit pixels need 10 bytes and take 12,
    // five 24-bit pixels need 15 and take 16.
    uint32_t FileSize;  // 5 x 3 pixels
    // Pixels per metre: dots per inch divided by 0.0254 and rounded. 300 gives 11811.02, stored as
    // 11811; 96 gives 3779.53, stored as 3780.
    int32_t Pels;
};

TEST_F(ImageFiles, BmpHeadersAndReloadForEveryDepth)
{
    const TBmpCase cases[] = {
        {0, 300, 1, 0, 62, 62 + 3 * 4, 11811},      {1, 600, 4, 0, 118, 118 + 3 * 4, 23622},
        {2, 96, 8, 0, 1078, 1078 + 3 * 8, 3780},    {3, 300, 16, 3, 66, 66 + 3 * 12, 11811},
        {4, 72, 24, 0, 54, 54 + 3 * 16, 2835},
    };
    for (const TBmpCase& c : cases) {
        SCOPED_TRACE(c.Depth);
        const TBitmapRes b = MakeBitmap(Sample(5, 3), c.Depth, c.Dpi);
        // The name ends in .png although BMP is selected. The selected type decides the extension,
        // so the file must appear as .bmp and nothing may be left under the name passed in.
        const QString name = Path(QStringLiteral("d%1.png").arg(c.Depth));
        ASSERT_TRUE(b.SaveAsImage(name, Options(TValidImageFormat::vifBMP)));
        const QString written = Path(QStringLiteral("d%1.bmp").arg(c.Depth));
        EXPECT_FALSE(QFileInfo::exists(name));
        const QByteArray f = ReadAll(written);
        ASSERT_EQ(f.size(), int(c.FileSize));
        EXPECT_EQ(f.left(2), QByteArray("BM"));
        EXPECT_EQ(LE32(f, 2), c.FileSize);
        EXPECT_EQ(LE32(f, 10), c.OffBits);
        EXPECT_EQ(LE32(f, 14), 40u);
        EXPECT_EQ(LE32(f, 18), 5u);
        EXPECT_EQ(LE32(f, 22), 3u);
        EXPECT_EQ(LE16(f, 28), c.Bits);
        EXPECT_EQ(LE32(f, 30), c.Compression);
        EXPECT_EQ(int32_t(LE32(f, 38)), c.Pels);
        EXPECT_EQ(int32_t(LE32(f, 42)), c.Pels);
        // The 16-bit case has compression 3, bit fields: red, green and blue masks of 5, 6 and 5
        // bits follow the 40-byte header, which is why its pixels start at 66.
        if (c.Bits == 16) {
            EXPECT_EQ(LE32(f, 54), 0xF800u);
            EXPECT_EQ(LE32(f, 58), 0x07E0u);
            EXPECT_EQ(LE32(f, 62), 0x001Fu);
        }

        // Reloading must restore depth and resolution as well as pixels. Pixels are compared with
        // the reduced bitmap and not with Sample, because the reduction to 2 colours has already
        // changed them.
        TBitmapRes back;
        TFileStream s(written, TFileStream::TMode::fmOpenRead);
        back.LoadFromStream(s);
        EXPECT_EQ(back.PixelFormat(), b.PixelFormat());
        EXPECT_EQ(back.XPelsPerMeter(), c.Pels);
        EXPECT_EQ(back.YPelsPerMeter(), c.Pels);
        ASSERT_EQ(back.Width(), 5);
        ASSERT_EQ(back.Height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(back.Image().pixel(x, y), b.Image().pixel(x, y)) << x << "," << y;
    }
}

// Uses images whose indices and colours are set by hand, so that each expected byte can be worked
// out on paper.
TEST_F(ImageFiles, BmpPixelBytesOfPackedAndSixteenBitRows)
{
    // 4 bits, width 3: the left pixel in the high nibble, the last byte's low
    // nibble 0. The bottom row comes first in the file.
    QImage ind(3, 2, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 16; ++i)
        table << qRgb(i * 16, 255 - i * 16, i * 8);
    ind.setColorTable(table);
    const uchar top[] = {1, 2, 3}, bottom[] = {0xA, 0xB, 0xC};
    for (int x = 0; x < 3; ++x) {
        ind.setPixel(x, 0, top[x]);
        ind.setPixel(x, 1, bottom[x]);
    }
    TBitmapRes b4;
    b4.SetImage(ind);
    // The image already has a table of 16 colours, so going to 4 bits must keep the index values;
    // the bytes checked below are these indices, packed two to a byte.
    b4.SetPixelFormat(TPixelFormat::pf4bit);
    const QByteArray f4 = b4.BmpBytes();
    // The 118 bytes are 54 of headers and 16 palette entries of 4 bytes. Each of the two rows
    // needs 2 bytes for its three pixels and is padded to 4.
    ASSERT_EQ(f4.size(), 118 + 2 * 4);
    EXPECT_EQ(f4.mid(118, 8), QByteArray("\xAB\xC0\x00\x00\x12\x30\x00\x00", 8));
    // Palette entry 1 as blue, green, red, 0.
    EXPECT_EQ(f4.mid(54 + 4, 4), QByteArray("\x08\xEF\x10\x00", 4));

    // 1 bit, width 3: pixels 1, 0, 1 give 1010 0000.
    QImage mono(3, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.setPixel(0, 0, 1);
    mono.setPixel(1, 0, 0);
    mono.setPixel(2, 0, 1);
    TBitmapRes b1;
    b1.SetImage(mono);
    // Pixel data starts at 62, after the headers and two palette entries. The leftmost pixel is
    // the highest bit, and three zero bytes pad the row.
    EXPECT_EQ(b1.BmpBytes().mid(62, 4), QByteArray("\xA0\x00\x00\x00", 4));

    // 16 bits: pure red, green and blue as 5-6-5 words.
    QImage rgb(3, 1, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(255, 0, 0));
    rgb.setPixel(1, 0, qRgb(0, 255, 0));
    rgb.setPixel(2, 0, qRgb(0, 0, 255));
    TBitmapRes b16;
    b16.SetImage(rgb);
    b16.SetPixelFormat(TPixelFormat::pf16bit);
    // Words are stored low byte first: red 0xF800 becomes 00 F8, green 0x07E0 becomes E0 07 and
    // blue 0x001F becomes 1F 00. Two zero bytes pad the 6 bytes of pixels to 8.
    EXPECT_EQ(b16.BmpBytes().mid(66, 8), QByteArray("\x00\xF8\xE0\x07\x1F\x00\x00\x00", 8));
}

TEST_F(ImageFiles, BmpLoadRefusesOtherBytesAndKeepsTheBitmap)
{
    TBitmapRes b = MakeBitmap(Sample(4, 4), 4, 300);
    TMemoryStream s;
    // The data is longer than the 54 bytes of headers, so the refusal must come from the content
    // and not from a short read.
    s.WriteBuffer("PNG not a bitmap at all, long enough to have a header of 54 bytes....", 70);
    s.SetPosition(0);
    EXPECT_THROW(b.LoadFromStream(s), EReadError);
    // A failed load must leave the bitmap as it was, size and resolution included.
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.XPelsPerMeter(), 11811);
}

// --- PNG ---------------------------------------------------------------

TEST_F(ImageFiles, PngResolutionColourTypeAndBitDepthPerDepth)
{
    struct TCase {
        int Depth;
        // Colour type 3 is palette and 2 is true colour. The 4-bit bitmap is expected with 8-bit
        // indices, and the 16-bit one as true colour with 8 bits a channel, since PNG has no 5-6-5
        // layout.
        uint8_t BitDepth, ColorType;
    } const cases[] = {{0, 1, 3}, {1, 8, 3}, {2, 8, 3}, {3, 8, 2}, {4, 8, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Depth);
        const TBitmapRes b = MakeBitmap(Sample(9, 5), c.Depth, 600);
        const QString name = Path(QStringLiteral("p%1.jpg").arg(c.Depth));
        ASSERT_TRUE(b.SaveAsImage(name, Options(TValidImageFormat::vifPNG)));
        const QByteArray f = ReadAll(Path(QStringLiteral("p%1.png").arg(c.Depth)));
        const QByteArray ihdr = PngChunk(f, "IHDR");
        // The header chunk has a fixed length of 13 bytes: width and height as big-endian words,
        // then bit depth at offset 8 and colour type at 9.
        ASSERT_EQ(ihdr.size(), 13);
        EXPECT_EQ(BE32(ihdr, 0), 9u);
        EXPECT_EQ(BE32(ihdr, 4), 5u);
        EXPECT_EQ(uint8_t(ihdr[8]), c.BitDepth);
        EXPECT_EQ(uint8_t(ihdr[9]), c.ColorType);
        const QByteArray phys = PngChunk(f, "pHYs");
        ASSERT_EQ(phys.size(), 9);
        // PNG stores pixels per metre as well: 600 dots per inch divided by 0.0254 is 23622.05,
        // stored as 23622.
        EXPECT_EQ(BE32(phys, 0), 23622u);
        EXPECT_EQ(BE32(phys, 4), 23622u);
        EXPECT_EQ(uint8_t(phys[8]), 1);  // metre
    }
}

TEST_F(ImageFiles, PngLevelReachesZlib)
{
    // The second byte of the zlib stream tells the level class: 0x01 for
    // levels 0 and 1, 0x5E for 2 to 5, 0x9C for 6, 0xDA for 7 to 9.
    QImage img(200, 100, QImage::Format_RGB32);
    // The three channels vary at different rates, so the image gives the compressor real work and
    // the sizes at levels 0 and 9 can differ.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            img.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF));
    TBitmapRes b;
    b.SetImage(img);
    struct TCase {
        int Level;
        uint8_t Flag;
    } const cases[] = {{0, 0x01}, {1, 0x01}, {5, 0x5E}, {6, 0x9C}, {7, 0xDA}, {9, 0xDA}};
    qint64 size0 = 0, size9 = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        TSaveOptionsImage o = Options(TValidImageFormat::vifPNG);
        o.PNG.Compression = c.Level;
        const QString name = Path(QStringLiteral("l%1.png").arg(c.Level));
        ASSERT_TRUE(b.SaveAsImage(name, o));
        const QByteArray f = ReadAll(name);
        const QByteArray idat = PngChunk(f, "IDAT");
        ASSERT_GE(idat.size(), 2);
        // 0x78 is the first byte of a zlib stream with the deflate method and a 32 KB window. It
        // does not depend on the level; the byte after it does.
        EXPECT_EQ(uint8_t(idat[0]), 0x78);
        EXPECT_EQ(uint8_t(idat[1]), c.Flag);
        if (c.Level == 0)
            size0 = f.size();
        if (c.Level == 9)
            size9 = f.size();
    }
    EXPECT_GT(size0, size9);
    // Level 0 stores: at least the raw 3 bytes a pixel plus a filter byte a row.
    EXPECT_GT(size0, 200 * 100 * 3 + 100);
}

TEST_F(ImageFiles, PngTransparentColourIsTransparentAfterReload)
{
    // Covers a palette bitmap (row 2, 8 bits) and a true colour one (row 4, 24 bits), since PNG
    // marks transparency differently in the two colour types.
    for (int depth : {2, 4}) {
        SCOPED_TRACE(depth);
        TBitmapRes b;
        b.SetImage(Sample(12, 4));
        b.SetTransparent(true);
        b.SetTransparentColor(RGBColor(255, 192, 111));
        ReducePixelFormat(b, PixelFormatRow(depth).PixelFormat);
        TSaveOptionsImage o = Options(TValidImageFormat::vifPNG);
        o.PNG.Transparency = true;
        o.PNG.TransparentColor = RGBColor(1, 2, 3);  // the bitmap's own colour wins
        const QString name = Path(QStringLiteral("t%1.png").arg(depth));
        ASSERT_TRUE(b.SaveAsImage(name, o));
        const QImage back(name);
        ASSERT_FALSE(back.isNull());
        EXPECT_TRUE(back.hasAlphaChannel());
        int transparent = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x) {
                const QRgb src = Sample(12, 4).pixel(x, y);
                // The mask drops the alpha byte. QRgb keeps red in the high colour byte, so (255,
                // 192, 111) reads 0xFFC06F here, while the TColor form of the same colour is
                // 0x6FC0FF.
                const bool key = (src & 0xFFFFFF) == 0xFFC06F;
                EXPECT_EQ(qAlpha(back.pixel(x, y)), key ? 0 : 255) << x << "," << y;
                transparent += key;
            }
        // Each of the 4 rows is 12 pixels wide and holds the key colour twice, which makes 8. The
        // count shows that the comparison above really met transparent pixels.
        EXPECT_EQ(transparent, 8);
    }

    // Without a transparent bitmap the option's colour is taken.
    TBitmapRes plain;
    plain.SetImage(Sample(12, 4));
    TSaveOptionsImage o = Options(TValidImageFormat::vifPNG);
    o.PNG.Transparency = true;
    o.PNG.TransparentColor = RGBColor(40, 60, 220);
    ASSERT_TRUE(plain.SaveAsImage(Path("opt.png"), o));
    const QImage back(Path("opt.png"));
    // Pixel (4, 0) has colour entry 4 / 2 = 2, the chosen colour; pixel (0, 0) has entry 0 and
    // must stay opaque.
    EXPECT_EQ(qAlpha(back.pixel(4, 0)), 0);   // (40, 60, 220)
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 255);
}

// --- JPEG --------------------------------------------------------------

TEST_F(ImageFiles, JpegProgressiveGreyAndDensityByMarkers)
{
    const TBitmapRes b = MakeBitmap(Sample(40, 30), 4, 300);
    struct TCase {
        bool Progressive, Grey;
    } const cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Progressive << c.Grey);
        TSaveOptionsImage o = Options(TValidImageFormat::vifJPG);
        o.JPG.Progressive = c.Progressive;
        o.JPG.GrayScale = c.Grey;
        o.JPG.Compression = 80;
        ASSERT_TRUE(b.SaveAsImage(Path("x.png"), o, true));
        EXPECT_FALSE(QFileInfo::exists(Path("x.png")));
        const QByteArray f = ReadAll(Path("x.jpg"));
        ASSERT_GT(f.size(), 20);
        EXPECT_EQ(BE16(f, 0), 0xFFD8);
        // Marker C2 starts a progressive frame and C0 a baseline one. JpegMarker answers a
        // negative offset for a marker that is absent, so exactly one of the two must be found.
        const int sof2 = JpegMarker(f, 0xC2), sof0 = JpegMarker(f, 0xC0);
        EXPECT_EQ(sof2 >= 0, c.Progressive);
        EXPECT_EQ(sof0 >= 0, !c.Progressive);
        const int sof = c.Progressive ? sof2 : sof0;
        ASSERT_GE(sof, 0);
        // Offsets count from the marker's 0xFF byte: two bytes of marker, two of length and one of
        // sample precision come before the height. The component count at 9 is 1 for grey and 3
        // for colour.
        EXPECT_EQ(BE16(f, sof + 5), 30);  // height
        EXPECT_EQ(BE16(f, sof + 7), 40);  // width
        EXPECT_EQ(uint8_t(f[sof + 9]), c.Grey ? 1 : 3);
        const int app0 = JpegMarker(f, 0xE0);
        ASSERT_GE(app0, 0);
        // The JFIF segment gives the density in its own unit, here dots per inch, so 300 is stored
        // as it is, with no conversion to metres as in BMP and PNG.
        EXPECT_EQ(f.mid(app0 + 4, 5), QByteArray("JFIF\0", 5));
        EXPECT_EQ(uint8_t(f[app0 + 11]), 1);  // dots per inch
        EXPECT_EQ(BE16(f, app0 + 12), 300);
        EXPECT_EQ(BE16(f, app0 + 14), 300);
    }
}

TEST_F(ImageFiles, JpegTooWideRaisesAndTheNextSaveWorks)
{
    TBitmapRes wide;
    // JPEG holds the width in 16 bits, at most 65535, so 70000 cannot be written. One row keeps
    // the test image small.
    wide.SetImage(QImage(70000, 1, QImage::Format_RGB32));
    wide.Image().fill(Qt::white);
    try {
        wide.SaveAsImage(Path("wide.bmp"), Options(TValidImageFormat::vifJPG));
        FAIL() << "no error";
    } catch (const EJPEGError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("JPEG error: "))) << e.what();
        // The prefix "JPEG error: " is 12 characters long, so a longer message proves that a
        // reason follows it.
        EXPECT_GT(e.Message().size(), 12);
    }
    EXPECT_FALSE(QFileInfo::exists(Path("wide.jpg")));
    // An error inside the encoder must leave no state behind that spoils a later save, nor a
    // partial file under the target name.
    const TBitmapRes b = MakeBitmap(Sample(8, 8), 4, 96);
    EXPECT_TRUE(b.SaveAsImage(Path("after.jpg"), Options(TValidImageFormat::vifJPG)));
    EXPECT_FALSE(QImage(Path("after.jpg")).isNull());
}

// A stop that comes while an image is encoded and written (its third ask)
// ends the save there in every format, JPEG's compression included: no
// file is left, and the file of the name the save was to replace is as it
// was.
TEST_F(ImageFiles, AStopWhileEncodingLeavesTheFileAsItWas)
{
    // The image is large so that encoding takes long enough for the stop function to be asked
    // several times.
    const TBitmapRes b = MakeBitmap(Sample(1600, 1200), 4, 96);
    struct TCase {
        const char* Name;
        TValidImageFormat Format;
        bool Progressive;
    } const cases[] = {
        {"bmp", TValidImageFormat::vifBMP, false},
        {"jpg", TValidImageFormat::vifJPG, false},
        {"progressive jpg", TValidImageFormat::vifJPG, true},
        {"png", TValidImageFormat::vifPNG, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSaveOptionsImage o = Options(c.Format);
        o.JPG.Progressive = c.Progressive;
        // The name already has the extension of its format, so the save aims at exactly the file
        // written below.
        const QString name = ImageFileName(Path("page"), c.Format);
        const QByteArray own("the user's own image");
        {
            // The inner scope closes the file, which flushes its bytes to disk before the save
            // starts.
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(own) == own.size());
        }
        int asks = 0;
        // Answers false twice and true from the third ask on. The count is checked afterwards:
        // below 3 the stop never happened, above 4 the encoder went on working after it.
        const std::function<bool()> stop = [&asks] { return ++asks >= 3; };
        EXPECT_FALSE(b.SaveAsImage(name, o, true, nullptr, stop));
        EXPECT_GE(asks, 3);
        EXPECT_LE(asks, 4);  // no more work after the stop
        EXPECT_TRUE(ReadAll(name) == own);
        // Hidden files are listed too, so a temporary file left beside the target would fail the
        // test.
        EXPECT_EQ(QDir(Path("")).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(name).fileName()});
        // Clears the folder for the unstopped save and again after it. Both JPEG cases use the
        // same name, and the listing above expects a single file.
        QFile::remove(name);
        // unstopped, the same save replaces it
        EXPECT_TRUE(b.SaveAsImage(name, o, true, nullptr, [] { return false; }));
        EXPECT_EQ(QImage(name).size(), QSize(1600, 1200));
        QFile::remove(name);
    }
}

TEST_F(ImageFiles, SaveIntoAMissingFolderOrOfAnEmptyBitmapAnswersFalse)
{
    const TBitmapRes b = MakeBitmap(Sample(8, 8), 4, 96);
    const TBitmapRes empty;
    // Both failures are reported by the return value and not by an exception, and neither may
    // leave a file behind.
    for (auto f : {TValidImageFormat::vifBMP, TValidImageFormat::vifJPG, TValidImageFormat::vifPNG}) {
        EXPECT_FALSE(b.SaveAsImage(Path("no/such/folder/x"), Options(f)));
        EXPECT_FALSE(empty.SaveAsImage(Path("empty"), Options(f)));
    }
    EXPECT_TRUE(QDir(Path("")).entryList(QDir::Files).isEmpty());
}

TEST_F(ImageFiles, ClipboardCarriesTheResolution)
{
    const TBitmapRes b = MakeBitmap(Sample(6, 4), 3, 300);
    b.CopyToClipboard();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The clipboard carries two forms of the picture: BMP bytes, whose header has depth and
    // resolution, and a QImage with the same resolution. Row 3 of the depths is 16 bits, hence the
    // 16 at offset 28.
    const QByteArray bmp = data->data(QStringLiteral("image/bmp"));
    ASSERT_GT(bmp.size(), 54);
    EXPECT_EQ(LE16(bmp, 28), 16);
    EXPECT_EQ(LE32(bmp, 38), 11811u);
    EXPECT_EQ(LE32(bmp, 42), 11811u);
    const QImage img = qvariant_cast<QImage>(data->imageData());
    EXPECT_EQ(img.size(), QSize(6, 4));
    EXPECT_EQ(img.dotsPerMeterX(), 11811);
}

// Only the last suffix goes: dots in folder names stay, and x.tar.gz loses just its .gz. A name
// without a suffix gets one added.
TEST(ImageFileName, ExtensionIsAlwaysReplaced)
{
    EXPECT_EQ(ImageFileName("/a/b.c/x.png", TValidImageFormat::vifJPG), "/a/b.c/x.jpg");
    EXPECT_EQ(ImageFileName("/a/b.c/x", TValidImageFormat::vifBMP), "/a/b.c/x.bmp");
    EXPECT_EQ(ImageFileName("x.tar.gz", TValidImageFormat::vifPNG), "x.tar.png");
}

// --- quantiser ---------------------------------------------------------

QImage DistinctColours(int n, int w, int h)
{
    // Walks through n colours pixel by pixel. Since 53 is odd, k * 53 + 17 gives a different red
    // modulo 256 for each k below 256, so the n colours really differ. k = 1 gives (70, 102, 229).
    // The image needs at least n pixels to show them all.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (x + y * w) % n;
            img.setPixel(x, y, qRgb((k * 53 + 17) % 256, (k * 97 + 5) % 256, (k * 29 + 200) % 256));
        }
    return img;
}

// When the colours fit the palette the reduction must lose nothing. The comparison sets the alpha
// byte on both sides, so only red, green and blue count.
TEST(Quantiser, KeepsUpTo16ColoursExactly)
{
    for (int n : {2, 9, 16}) {
        SCOPED_TRACE(n);
        const QImage src = DistinctColours(n, 13, 7);
        TBitmapRes b;
        b.SetImage(src);
        ReducePixelFormat(b, TPixelFormat::pf4bit);
        EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf4bit);
        EXPECT_LE(b.Image().colorCount(), 16);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(b.Image().pixel(x, y) | 0xFF000000u, src.pixel(x, y) | 0xFF000000u) << x << "," << y;
    }
}

TEST(Quantiser, TransparentColourIsAlwaysAnEntry)
{
    // Absent from the image: still an entry, and 15 colours stay exact.
    const QImage src = DistinctColours(15, 10, 6);
    TBitmapRes b;
    b.SetImage(src);
    b.SetTransparent(true);
    b.SetTransparentColor(RGBColor(255, 0, 255));
    ReducePixelFormat(b, TPixelFormat::pf4bit);
    ASSERT_LE(b.Image().colorCount(), 16);
    EXPECT_TRUE(b.Image().colorTable().contains(qRgb(255, 0, 255)));
    EXPECT_EQ(b.TransparentColor(), RGBColor(255, 0, 255));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(b.Image().pixel(x, y) | 0xFF000000u, src.pixel(x, y) | 0xFF000000u);

    // A photo-like image of thousands of colours: still an entry, at most 256.
    QImage photo(64, 64, QImage::Format_RGB32);
    // Red and green are x * 4 and y * 4, so each of the 4096 pixels has its own colour, far more
    // than 256 entries can hold.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xFF));
    TBitmapRes p;
    p.SetImage(photo);
    p.SetTransparent(true);
    p.SetTransparentColor(RGBColor(1, 254, 3));
    ReducePixelFormat(p, TPixelFormat::pf8bit);
    EXPECT_EQ(p.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_LE(p.Image().colorCount(), 256);
    // The lower bound catches a quantiser that meets the limit of 256 by using just a small part
    // of the palette.
    EXPECT_GT(p.Image().colorCount(), 128);
    EXPECT_TRUE(p.Image().colorTable().contains(qRgb(1, 254, 3)));
    // Every pixel maps to a near colour.
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb a = photo.pixel(x, y), q = p.Image().pixel(x, y);
            // Keeps the largest difference found in any single channel over the whole image, so
            // one badly mapped pixel is enough to fail.
            worst = std::max({worst, std::abs(qRed(a) - qRed(q)), std::abs(qGreen(a) - qGreen(q)),
                              std::abs(qBlue(a) - qBlue(q))});
        }
    EXPECT_LE(worst, 40);
}

TEST(Quantiser, SixteenBitBitmapTakesTheNearestTransparentColour)
{
    TBitmapRes b;
    b.SetImage(Sample(4, 4));
    b.SetTransparent(true);
    // In 5-6-5, green 192 shifts down to 48, and repeating its top bits widens that to 195; blue
    // 111 becomes 13 and then 107; red 255 stays 255. The bitmap's transparent colour has to
    // follow, or it would no longer equal the converted pixels.
    b.SetTransparentColor(RGBColor(255, 192, 111));
    ReducePixelFormat(b, TPixelFormat::pf16bit);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf16bit);
    // 5-6-5 holds (255, 195, 107) as the nearest colour.
    EXPECT_EQ(b.TransparentColor(), RGBColor(255, 195, 107));
}

// --- settings ----------------------------------------------------------

class ImageSettings : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Sends the settings to the temporary folder, so tests start with no stored key and do not
        // touch the user's own configuration. The last argument 1 replaces a value that is already
        // set.
        setenv("XDG_CONFIG_HOME", FDir.path().toUtf8().constData(), 1);
    }
    // Opens the general key that LoadImageSaveOptions and LoadBitmapSizeInfo read, so a test can
    // store values that the save functions would not write and can look at raw stored ones.
    static std::unique_ptr<TUserRegistry> Key()
    {
        return TUserRegistry::CreateGeneral(QStringLiteral("Print Settings"), true);
    }
    QTemporaryDir FDir;
};

TEST_F(ImageSettings, MissingKeyLeavesDefaults)
{
    TSaveOptionsImage o;
    // Set to something other than the default, as is the width below, to show that a load that
    // answers false still resets the fields and does not leave the caller's values.
    o.JPG.Compression = 3;
    EXPECT_FALSE(LoadImageSaveOptions(o));
    EXPECT_EQ(o.SelectedType, TValidImageFormat::vifBMP);
    EXPECT_EQ(o.BMP.PixelFormat, 3);
    EXPECT_EQ(o.JPG.Compression, 95);
    EXPECT_TRUE(o.JPG.Progressive);
    EXPECT_EQ(o.PNG.PixelFormat, 3);
    EXPECT_EQ(o.PNG.Compression, 7);
    EXPECT_EQ(o.PNG.TransparentColor, 0x6FC0FFu);
    TBitmapSizeInfo i;
    i.Width = 1;
    EXPECT_FALSE(LoadBitmapSizeInfo(i));
    // the default page image, legible
    EXPECT_EQ(i.Resolution, 120);
    EXPECT_EQ(i.Width, 1280.0f);
    EXPECT_EQ(i.Height, 960.0f);
    EXPECT_TRUE(PageImageIllegible(i).isEmpty());
    EXPECT_EQ(i.FontScale, 1.0f);
    EXPECT_EQ(i.PixelFormat, 3);
}

TEST_F(ImageSettings, RoundTripKeepsEveryValue)
{
    TSaveOptionsImage o;
    o.SelectedType = TValidImageFormat::vifPNG;
    // The braces fill the fields in declaration order: pixel format and grey for BMP; quality,
    // progressive and grey for JPEG. The values differ from the defaults, so a field that is not
    // saved shows up.
    o.BMP = {1, true};
    o.JPG = {42, false, true};
    o.PNG.PixelFormat = 2;
    o.PNG.Compression = 4;
    o.PNG.Interlaced = true;
    o.PNG.Transparency = true;
    o.PNG.TransparentColor = RGBColor(1, 2, 3);
    ASSERT_TRUE(SaveImageSaveOptions(o));
    TBitmapSizeInfo s;
    s.DimUnits = TDimensionUnits::dimMM;
    s.Resolution = 300;
    // 100.5 and 1.5 have exact binary forms, so the values read back can be compared for equality.
    s.Width = 100.5f;
    s.Height = 50;
    s.FontScale = 1.5f;
    s.PixelFormat = 4;
    ASSERT_TRUE(SaveBitmapSizeInfo(s));

    TSaveOptionsImage r;
    ASSERT_TRUE(LoadImageSaveOptions(r));
    EXPECT_EQ(r.SelectedType, TValidImageFormat::vifPNG);
    EXPECT_EQ(r.BMP.PixelFormat, 1);
    EXPECT_TRUE(r.BMP.GrayScale);
    EXPECT_EQ(r.JPG.Compression, 42);
    EXPECT_FALSE(r.JPG.Progressive);
    EXPECT_TRUE(r.JPG.GrayScale);
    EXPECT_EQ(r.PNG.PixelFormat, 2);
    EXPECT_EQ(r.PNG.Compression, 4);
    EXPECT_TRUE(r.PNG.Interlaced);
    EXPECT_TRUE(r.PNG.Transparency);
    // The colour is stored as one integer with red in the low byte: (1, 2, 3) is 0x030201.
    EXPECT_EQ(r.PNG.TransparentColor, 0x030201u);
    EXPECT_EQ(Key()->ReadInteger("pngTransparentColor"), 0x030201);
    TBitmapSizeInfo t;
    ASSERT_TRUE(LoadBitmapSizeInfo(t));
    EXPECT_EQ(t.DimUnits, TDimensionUnits::dimMM);
    EXPECT_EQ(t.Resolution, 300);
    EXPECT_EQ(t.Width, 100.5f);
    EXPECT_EQ(t.Height, 50.0f);
    EXPECT_EQ(t.FontScale, 1.5f);
    EXPECT_EQ(t.PixelFormat, 4);

    // The application's own "Print Settings" are apart from the general ones.
    TSaveOptionsImage a;
    EXPECT_FALSE(LoadImageSaveOptionsFor(QStringLiteral("wavelet"), a));
    a.JPG.Compression = 55;
    ASSERT_TRUE(SaveImageSaveOptionsFor(QStringLiteral("wavelet"), a));
    TSaveOptionsImage b;
    ASSERT_TRUE(LoadImageSaveOptionsFor(QStringLiteral("wavelet"), b));
    EXPECT_EQ(b.JPG.Compression, 55);
    ASSERT_TRUE(LoadImageSaveOptions(b));
    // The general quality is still 42 after 55 was saved for "wavelet", so the two sets do not
    // overwrite each other.
    EXPECT_EQ(b.JPG.Compression, 42);
}

TEST_F(ImageSettings, EditedValuesAreLimitedOnRead)
{
    // Each row stores one integer outside its range and names the value expected back, the nearer
    // limit: 0 to 4 for pixel formats, 1 to 100 for JPEG quality, 0 to 9 for the PNG level and 0
    // to 2 for the file type.
    struct TIntCase {
        const char* Name;
        int32_t Stored;
        int32_t Read;
    } const ints[] = {
        {"bmpPixelFormat", 99, 4}, {"bmpPixelFormat", -3, 0},  {"jpgCompression", 0, 1},
        {"jpgCompression", 250, 100}, {"pngPixelFormat", 5, 4}, {"pngCompression", 12, 9},
        {"pngCompression", -1, 0},    {"imgDefault", 7, 2},     {"imgDefault", -2, 0},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.Name);
        // Rows share one key, so earlier values stay stored; that does no harm, as each row checks
        // just the field it wrote last.
        Key()->WriteInteger(c.Name, c.Stored);
        TSaveOptionsImage o;
        ASSERT_TRUE(LoadImageSaveOptions(o));
        const QString n = c.Name;
        const int32_t got = n == "bmpPixelFormat"   ? o.BMP.PixelFormat
                            : n == "jpgCompression" ? o.JPG.Compression
                            : n == "pngPixelFormat" ? o.PNG.PixelFormat
                            : n == "pngCompression" ? o.PNG.Compression
                                                    : int32_t(o.SelectedType);
        EXPECT_EQ(got, c.Read);
    }

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    {
        auto k = Key();
        k->WriteInteger("ExpBmpDimUnits", 5);
        k->WriteInteger("ExpBmpResolution", 5000);
        k->WriteInteger("ExpBmpPixelFormat", -1);
        // Integers outside their range go to the nearer limit, but a size or scale that is not
        // finite or is negative has no sensible nearest value and falls back to its default.
        k->WriteFloat("ExpBmpWidth", nan);
        k->WriteFloat("ExpBmpHeight", -5);
        k->WriteFloat("ExpBmpFontScale", inf);
    }
    TBitmapSizeInfo i;
    ASSERT_TRUE(LoadBitmapSizeInfo(i));
    EXPECT_EQ(i.DimUnits, TDimensionUnits::dimMM);
    EXPECT_EQ(i.Resolution, 600);
    EXPECT_EQ(i.PixelFormat, 0);
    EXPECT_EQ(i.Width, 1280.0f);
    EXPECT_EQ(i.Height, 960.0f);
    EXPECT_EQ(i.FontScale, 1.0f);
    {
        auto k = Key();
        k->WriteInteger("ExpBmpDimUnits", -4);
        k->WriteInteger("ExpBmpResolution", 1);
        // A positive width that is too small is raised to 10, unlike the negative height above,
        // which gave the default. Likewise a finite scale of 9 is cut to 3.
        k->WriteFloat("ExpBmpWidth", 3);
        k->WriteFloat("ExpBmpHeight", 1e30);
        k->WriteFloat("ExpBmpFontScale", 9);
    }
    ASSERT_TRUE(LoadBitmapSizeInfo(i));
    EXPECT_EQ(i.DimUnits, TDimensionUnits::dimPixels);
    EXPECT_EQ(i.Resolution, 10);
    EXPECT_EQ(i.Width, 10.0f);
    EXPECT_EQ(i.FontScale, 3.0f);

    // A value of another type keeps its default.
    Key()->WriteString("jpgCompression", "high");
    Key()->WriteString("ExpBmpWidth", "wide");
    TSaveOptionsImage o;
    ASSERT_TRUE(LoadImageSaveOptions(o));
    EXPECT_EQ(o.JPG.Compression, 95);
    ASSERT_TRUE(LoadBitmapSizeInfo(i));
    EXPECT_EQ(i.Width, 1280.0f);
}

TEST(ImageOptions, SelectedPixelFormatIndex)
{
    TSaveOptionsImage o;
    o.BMP.PixelFormat = 1;
    o.PNG.PixelFormat = 2;
    // With no type set the options stand on BMP, so its index 1 is answered. JPEG has no depth
    // setting of its own and answers 4, the 24-bit row.
    EXPECT_EQ(SelectedPixelFormatIndex(o), 1);
    o.SelectedType = TValidImageFormat::vifJPG;
    EXPECT_EQ(SelectedPixelFormatIndex(o), 4);
    o.SelectedType = TValidImageFormat::vifPNG;
    EXPECT_EQ(SelectedPixelFormatIndex(o), 2);
}

}  // namespace

// The smallest legible page image follows the size's orientation: an
// upright size needs the least width and height swapped, and a size
// accepted one way is accepted turned.
TEST(PageImageLegibility, SmallestSizeFollowsTheOrientation)
{
    TBitmapSizeInfo i;
    i.DimUnits = TDimensionUnits::dimMM;
    i.Resolution = 600;
    i.Width = 169.9f;
    i.Height = 257.1f;
    // The least size is 6 by 8 inches at this resolution: 6 * 25.4 = 152.4 mm and 8 * 25.4 = 203.2
    // mm. QSizeF compares with a small tolerance, so rounding in the conversion does not matter.
    EXPECT_EQ(LeastPageImageSize(i), QSizeF(152.4, 203.2));
    EXPECT_TRUE(PageImageIllegible(i).isEmpty()) << PageImageIllegible(i).toStdString();
    std::swap(i.Width, i.Height);
    EXPECT_EQ(LeastPageImageSize(i), QSizeF(203.2, 152.4));
    EXPECT_TRUE(PageImageIllegible(i).isEmpty());
    // too narrow upright: the upright smallest size is named
    i.Width = 150;
    i.Height = 250;
    // 250 is high enough but 150 is below 152.4, and one short side is enough for a refusal. The C
    // locale fixes the decimal point, so the text does not depend on the system's language.
    EXPECT_TRUE(PageImageIllegible(i, QLocale::c()).contains(QStringLiteral("152.4 x 203.2 mm")))
        << PageImageIllegible(i, QLocale::c()).toStdString();
}

// Print to Bitmap's proposal from the print settings is accepted for every
// page: its own size where that is legible, else enlarged in its
// proportions; a printer's resolution below the least legible one raised,
// and one at which the image could not be made lowered.
TEST(PageImageLegibility, PrintSettingsProposalIsAlwaysAccepted)
{
    const struct {
        const char* name;
        double w, h;
        int dpi;
        // False means that the size or the resolution must change. A5 portrait is 128 mm wide
        // where 152.4 is needed, so it has to grow by at least 152.4 / 128, about 1.19, while A4
        // at 50 dpi is large enough but too coarse.
        bool own;  // the page's size and resolution as they are
    } cases[] = {
        {"A4 portrait", 169.9, 257.1, 600, true},
        {"A4 landscape", 257.1, 169.9, 600, true},
        {"letter portrait at 300 dpi", 203.9, 266.7, 300, true},
        {"A5 portrait", 128, 190, 600, false},
        {"A6 landscape", 128, 85, 600, false},
        {"square", 100, 100, 600, false},
        {"A4 at 50 dpi", 169.9, 257.1, 50, false},
        {"A0 portrait at 1200 dpi", 821, 1169, 1200, false},
        {"A0 landscape at 600 dpi", 1169, 821, 600, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TBitmapSizeInfo base;
        base.FontScale = 2.0f;  // the print settings' scale is 1
        const TBitmapSizeInfo p = PrintSettingsPageImage(base, k.w, k.h, k.dpi);
        EXPECT_TRUE(PageImageIllegible(p).isEmpty()) << PageImageIllegible(p).toStdString();
        // Checks the size in pixels as well. A0 at 1200 dpi would be 1169 / 25.4 * 1200, about
        // 55200 pixels high, so legibility alone does not make a proposal usable.
        EXPECT_TRUE(BitmapSizeInRange(BitmapPixelSize(p)));
        EXPECT_EQ(p.DimUnits, TDimensionUnits::dimMM);
        EXPECT_EQ(p.FontScale, 1.0f);
        // The proportions must hold however the size was changed; the tolerance allows for float
        // rounding.
        EXPECT_NEAR(p.Width / p.Height, k.w / k.h, 0.01);
        if (k.own) {
            EXPECT_FLOAT_EQ(p.Width, float(k.w));
            EXPECT_FLOAT_EQ(p.Height, float(k.h));
            EXPECT_EQ(p.Resolution, k.dpi);
        } else {
            // A changed page may come out narrower than asked only if its resolution moved too.
            // The request is first capped at 600, the highest resolution the settings accept, so
            // that this cap alone does not count as a change.
            EXPECT_TRUE(p.Width >= k.w || p.Resolution != std::min(k.dpi, 600));
        }
    }
}
