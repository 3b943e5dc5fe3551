#pragma once
// Image files of the programs: a bitmap that carries its resolution in pels
// per metre and saves itself as BMP (our own writer, every depth of the
// colour-depth table including 16-bit), JPEG (libjpeg) or PNG (Qt), or puts
// itself on the clipboard; the image-format options with their settings in
// "General Settings\Print Settings"; and the "Image Format Options" dialog.
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>

#include "base/colortype.h"
#include "base/exceptions.h"
#include "base/ui/fmdialog.h"
#include "base/ui/hdctools.h"

class TStream;
class TUserRegistry;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QTabWidget;
class QWidget;

enum class TValidImageFormat { vifBMP, vifJPG, vifPNG };
constexpr int ValidImageFormatCount = 3;

struct TSaveOptionsBMP {
    int32_t PixelFormat = 3;  // index into the colour-depth table
    bool GrayScale = false;   // kept with the options, not applied
};

struct TSaveOptionsJPG {
    int32_t Compression = 95;  // quality 1..100
    bool Progressive = true;
    bool GrayScale = false;
};

struct TSaveOptionsPNG {
    int32_t PixelFormat = 3;   // index into the colour-depth table
    int32_t Compression = 7;   // zlib level 0..9
    bool Interlaced = false;   // kept with the options, not applied
    bool Transparency = false;
    bool GrayScale = false;    // kept with the options, not applied
    TColor TransparentColor = 0x6FC0FF;  // RGB 255, 192, 111
};

struct TSaveOptionsImage {
    TValidImageFormat SelectedType = TValidImageFormat::vifBMP;
    TSaveOptionsBMP BMP;
    TSaveOptionsJPG JPG;
    TSaveOptionsPNG PNG;
};

enum class TDimensionUnits { dimPixels, dimMM };

struct TBitmapSizeInfo {
    TDimensionUnits DimUnits = TDimensionUnits::dimPixels;
    int32_t Resolution = 120;  // dots per inch
    float FontScale = 1.0f;
    float Width = 300.0f;      // pixels or mm by DimUnits
    float Height = 200.0f;
    int32_t PixelFormat = 3;   // index into the colour-depth table
};

// Page images (a page of diagrams printed into an image: the print
// preview's "Print to Bitmap", the pages' own image export, the wavelet
// program's automatic images) are read only where the page's titles and
// labels keep to their places beside the plots and are large enough: the
// image is at least kPageImageLeastInches wide and high per unit of font
// scale (its texts are in points, so that is where they take no more of
// the page than on paper), and its texts are drawn at kPageImageLeastDpi
// pixels per inch at least (resolution x font scale: the page's smallest
// texts, of 8 points, eight pixels high).
constexpr double kPageImageLeastInchesX = 8.0;
constexpr double kPageImageLeastInchesY = 6.0;
constexpr int32_t kPageImageLeastDpi = 72;
// The default size of page images: 1280 x 960 pixels at 120 dpi, legible.
TBitmapSizeInfo PageImageSizeInfo();

// "Bmp", "Jpg", "Png" and ".bmp", ".jpg", ".png".
QString ImageFormatName(TValidImageFormat f);
QString ImageFormatExt(TValidImageFormat f);
// The file name with its extension replaced by the format's.
QString ImageFileName(const QString& FileName, TValidImageFormat f);

// round(dpi / 0.0254), the pels per metre of a resolution.
int32_t DpiToPelsPerMeter(double Dpi);
// The screen's pels per metre (96 dpi without a screen).
int32_t ScreenPelsPerMeter();

// The colour depth the selected format is saved in: the BMP entry, 4 (true
// colour) for JPEG, the PNG entry.
int SelectedPixelFormatIndex(const TSaveOptionsImage& AOptions);

// Brings every value into its range: colour depths 0..4, quality 1..100,
// level 0..9, the selected type 0..2.
void LimitImageSaveOptions(TSaveOptionsImage& AOptions);
// Units 0..1, resolution 10..600 dpi, colour depth 0..4; a size or font
// scale that is not finite or is negative becomes its default; then sizes
// at least 10 and the font scale 0.5..3.0.
void LimitBitmapSizeInfo(TBitmapSizeInfo& AInfo);

// Settings. The Load functions set the defaults first (the size of page
// images, PageImageSizeInfo, for LoadBitmapSizeInfo) and answer false when
// the key cannot be opened (the defaults stay); a value of the wrong type
// keeps its default; everything read is limited as above. The Save
// functions create the key and answer false when the values could not be
// written. Without the For suffix they use "General Settings\Print
// Settings", with it "Print Settings" below the application key AApp.
bool LoadImageSaveOptions(TSaveOptionsImage& AOptions);
bool SaveImageSaveOptions(const TSaveOptionsImage& AOptions);
bool LoadImageSaveOptionsFor(const QString& AApp, TSaveOptionsImage& AOptions);
bool SaveImageSaveOptionsFor(const QString& AApp, const TSaveOptionsImage& AOptions);
bool LoadBitmapSizeInfo(TBitmapSizeInfo& AInfo);
bool SaveBitmapSizeInfo(const TBitmapSizeInfo& AInfo);
// On an already open key (the Write functions raise ERegistryException when
// the key is not open for writing).
void ReadImageSaveOptions(const TUserRegistry& Reg, TSaveOptionsImage& AOptions);
void WriteImageSaveOptions(TUserRegistry& Reg, const TSaveOptionsImage& AOptions);
void ReadBitmapSizeInfo(const TUserRegistry& Reg, TBitmapSizeInfo& AInfo);
void WriteBitmapSizeInfo(TUserRegistry& Reg, const TBitmapSizeInfo& AInfo);

// A failure of the JPEG encoder (the libjpeg message follows the fixed
// text).
class EJPEGError : public Exception {
public:
    using Exception::Exception;
};

// An image not written because a file (or a link) has its name and
// replacing it was not agreed; the message says so.
class EImageFileExists : public Exception {
public:
    explicit EImageFileExists(const QString& AFileName);
    QString FileName;
};

// A bitmap with its resolution. The image is kept as a QImage: 1 bit as
// Mono, 4 and 8 bits as Indexed8 (4 bits with at most 16 entries), 16 bits
// as RGB16 (5-6-5), 24 bits as BGR888; other QImage formats are taken as
// 32 bits and saved as 24.
class TBitmapRes {
public:
    // An empty bitmap at the screen's resolution.
    TBitmapRes();
    TBitmapRes(int AWidth, int AHeight, TPixelFormat APixelFormat = TPixelFormat::pf24bit);

    const QImage& Image() const { return FImage; }
    // For painting; keep the format (call SetImage to replace the image).
    QImage& Image() { return FImage; }
    // Takes the image; the pixel format follows from its format.
    void SetImage(const QImage& AImage);

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool Empty() const { return FImage.isNull(); }
    // Resizes, keeping the pixel format; the content is undefined.
    void SetSize(int AWidth, int AHeight);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the pixels: 1 bit by a threshold, 4 bits to the 16 standard
    // colours, 8 bits to Qt's palette (use ReducePixelFormat for the
    // quantised reduction).
    void SetPixelFormat(TPixelFormat APixelFormat);

    int32_t XPelsPerMeter() const { return FXPelsPerMeter; }
    int32_t YPelsPerMeter() const { return FYPelsPerMeter; }
    void SetXPelsPerMeter(int32_t v);
    void SetYPelsPerMeter(int32_t v);

    // Transparency with a fixed transparent colour.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v) { FTransparent = v; }
    TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TColor c) { FTransparentColor = c; }

    // The image, pixel format and transparency of Source, then AssignRes.
    void Assign(const TBitmapRes& Source);
    // Resolutions of Source when both are above 0, else the screen's.
    void AssignRes(const TBitmapRes* Source);

    // Writes a BMP file at the stream's position (1, 4, 8 bits with a
    // palette, 16 bits as bit fields 5-6-5, else 24 bits) with the two
    // resolutions in its header. Raises EWriteError when the stream fails.
    void SaveToStream(TStream& Stream) const;
    // Reads a BMP file from the stream's position to its end, with its
    // resolutions. Raises EReadError "Bitmap image is not valid" for
    // anything else; the bitmap is unchanged then.
    void LoadFromStream(TStream& Stream);
    // The BMP file as bytes, and the packed DIB (the file without its
    // 14-byte file header).
    QByteArray BmpBytes() const;

    // Puts the bitmap on the clipboard as an image with its resolution and
    // as "image/bmp".
    void CopyToClipboard() const;

    // Saves in the selected format under the name with the format's
    // extension (ImageFileName): a new file beside it, renamed over the
    // name when complete (a link there is replaced, never followed). A file
    // of that name is replaced only with AReplace (the user agreed), else
    // EImageFileExists. False when the file cannot be written (a file that
    // was there is then unchanged); raises EJPEGError when libjpeg refuses
    // the image. AReason (when given) gets why a file could not be written
    // (SaveFailureReason, base/safefile.h).
    // AStop, when given, is asked while the file is written (it may run on
    // a thread of its own): true stops the save (false, no reason, no file
    // left, a file of the name as it was).
    bool SaveAsImage(const QString& AFileName, const TSaveOptionsImage& AOptions, bool AReplace = false,
                     QString* AReason = nullptr, const std::function<bool()>& AStop = {}) const;

private:
    void SyncImageRes();
    QImage FImage;
    TPixelFormat FPixelFormat = TPixelFormat::pf24bit;
    int32_t FXPelsPerMeter;
    int32_t FYPelsPerMeter;
    bool FTransparent = false;
    TColor FTransparentColor = 0;
};

// Writes Image as a JPEG file with the quality (limited to 1..100), the
// progressive and grey flags and the resolution as a density in dots per
// inch, written and put in place as SaveAsImage does. False when the file
// cannot be written; EJPEGError when libjpeg refuses the image (an image
// wider or higher than 65,500 pixels); EImageFileExists as SaveAsImage.
bool SaveJPEGFile(const QString& FileName, const QImage& Image, const TSaveOptionsJPG& Options, int32_t XPelsPerMeter,
                  int32_t YPelsPerMeter, bool AReplace = false, QString* AReason = nullptr,
                  const std::function<bool()>& AStop = {});

// Saves a bitmap the user named in a save dialog (off the GUI thread behind
// a wait window, whose Cancel counts as Declined): SaveAsImage, replacing a
// file of the name only when it is the file the dialog asked about
// (AConfirmedName, the dialog's choice); a file of another name (the
// format's extension, a page number) is replaced only when the user agrees
// to "... exists already. Replace it?". False when nothing was saved;
// Declined then tells that the user kept the file (nothing to report),
// else AReason (when given) why it could not be written.
bool SaveImageAsking(const TBitmapRes& ABitmap, const QString& AFileName, const TSaveOptionsImage& AOptions,
                     const QString& AConfirmedName, bool& Declined, QString* AReason = nullptr);

extern QString SImageWaitCaption;  // the wait window of an image save
extern QString SImageWaitHeader;   // "Saving "<file>"..."

// The "Image Format Options" dialog.
class TfmOptionsImage : public TScaledDialogForm {
public:
    explicit TfmOptionsImage(QWidget* AOwner = nullptr);

    // Shows the page of SelectedType; with EnableAllPages false only that
    // page (no tabs). OK copies the options back.
    static bool Execute(TSaveOptionsImage& AOptions, bool EnableAllPages);
    // The JPEG page alone; OK copies quality and the two flags back.
    static bool ExecuteJPG(TSaveOptionsJPG& AJPGOptions);

    // The options shown, and filling the controls from them.
    const TSaveOptionsImage& Options() const { return FOptions; }
    void SetOptions(const TSaveOptionsImage& AOptions);
    // Shows only the page of that format (no tabs), or all three.
    void ShowOnlyPage(TValidImageFormat f);
    void ShowAllPages(TValidImageFormat current);

    QTabWidget* Pages() const { return FPages; }
    QComboBox* BmpDepth() const { return FBmpDepth; }
    QSlider* JpgQuality() const { return FJpgQuality; }
    QLabel* JpgQualityLabel() const { return FJpgQualityLabel; }
    QCheckBox* JpgProgressive() const { return FJpgProgressive; }
    QCheckBox* JpgGray() const { return FJpgGray; }
    QComboBox* PngLevel() const { return FPngLevel; }
    QComboBox* PngDepth() const { return FPngDepth; }
    QCheckBox* PngInterlaced() const { return FPngInterlaced; }
    QCheckBox* PngTransparency() const { return FPngTransparency; }
    QWidget* PngColorBox() const { return FPngColorBox; }
    QLabel* PngColorLabel() const { return FPngColorLabel; }
    // A click on the colour box: the colour dialog (tests replace it).
    void PickTransparentColor();

private:
    void ControlsChanged();
    void FillControls();
    QWidget* FPageBMP = nullptr;
    QWidget* FPageJPG = nullptr;
    QWidget* FPagePNG = nullptr;
    QTabWidget* FPages = nullptr;
    QComboBox* FBmpDepth = nullptr;
    QSlider* FJpgQuality = nullptr;
    QLabel* FJpgQualityLabel = nullptr;
    QCheckBox* FJpgProgressive = nullptr;
    QCheckBox* FJpgGray = nullptr;
    QComboBox* FPngLevel = nullptr;
    QComboBox* FPngDepth = nullptr;
    QCheckBox* FPngInterlaced = nullptr;
    QCheckBox* FPngTransparency = nullptr;
    QWidget* FPngColorBox = nullptr;
    QLabel* FPngColorLabel = nullptr;
    TSaveOptionsImage FOptions;
    bool FFilling = false;
};

// The colour dialog of the transparent colour: returns false on Cancel.
// Tests replace it; the former one is returned.
using TColorPicker = std::function<bool(TColor& AColor)>;
TColorPicker SetColorPicker(TColorPicker APicker);
