#pragma once
// The size editor of an export image: width and height in pixels or
// millimetres at a resolution, a font scale and the file format, with the
// resulting pixel size and byte size shown below. The display rules live in
// a pure function (UpdateBitmapSizeDisplay) that the group box only shows.
#include <QGroupBox>
#include <QLocale>
#include <QSize>
#include <functional>

#include "diagram/fmoptjpg.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

// The texts and sizes the group shows for a size info.
struct TBitmapSizeDisplay {
    QString Width, Height, Equivalent, Size, Resolution, FontScale, Screen;
    QSize Pixels;
    int64_t Bytes = 0;
};

// Pixel size of the export: millimetres at the resolution, rounded halves
// to even, or the rounded pixel values.
QSize BitmapPixelSize(const TBitmapSizeInfo& Info);
// The same size in the units To at Info's resolution: millimetres become
// their whole pixels (rounded halves to even), pixels the millimetres they
// span (unrounded, so that they give the same pixels again).
TBitmapSizeInfo BitmapSizeInUnits(TBitmapSizeInfo Info, TDimensionUnits To);
// Limits the size info (10..600 dpi, sizes at least 10, font scale
// 0.5..3.0), takes the colour depth of the selected format and gives the
// texts of the display in the locale's number format.
TBitmapSizeDisplay UpdateBitmapSizeDisplay(TBitmapSizeInfo& Info, const TSaveOptionsImage& Options, int ScreenPpi,
                                           const QLocale& Locale = QLocale());
// Images whose drawing surface (32 bits a pixel) would pass 1 GiB are
// refused before anything is allocated.
constexpr int64_t MaxExportImageBytes = int64_t(1) << 30;
bool BitmapSizeInRange(const QSize& Pixels);

// The smallest legible page image (kPageImageLeastInches per unit of font
// scale) at Info's resolution and font scale, in Info's units (pixels or
// millimetres, rounded up), turned as Info's size is (a portrait size, higher
// than wide, gets the least width and height swapped: its page is laid out
// upright), and the least resolution whose texts are read at Info's font
// scale (kPageImageLeastDpi).
QSizeF LeastPageImageSize(const TBitmapSizeInfo& Info);
int32_t LeastPageImageResolution(const TBitmapSizeInfo& Info);
// Empty for a legible page image, else the reason with the smallest
// legible size or resolution named.
QString PageImageIllegible(const TBitmapSizeInfo& Info, const QLocale& Locale = QLocale());
// The page image of a page of WidthMM x HeightMM printed at Dpi, as Print
// to Bitmap proposes it from the print settings: the page's size in
// millimetres at its resolution and font scale 1 (the rest of Info kept),
// enlarged in its proportions to the smallest legible size where it is
// smaller, at the least legible resolution at least, and at a resolution
// low enough for the image to be made: a size the group accepts.
TBitmapSizeInfo PrintSettingsPageImage(TBitmapSizeInfo Info, double WidthMM, double HeightMM, int32_t Dpi);

class TGrpExportBitmap : public QGroupBox {
    Q_OBJECT
public:
    explicit TGrpExportBitmap(QWidget* AOwner = nullptr);

    void Initialize();
    void UpdateItems();
    // Runs UpdateItems; false, after a warning, for an image too large to
    // be made, and for a page image (PageImage) one that is not legible.
    bool CheckBitmapSizeInRange();
    // The group edits the size of page images: sizes and resolutions too
    // small to be read are refused (PageImageIllegible).
    bool PageImage = false;
    // The "Image Format Options" dialog on the group's options (all pages or
    // only the selected format's); OK updates the display.
    bool CallImageOptionsDialog(bool ShowAllFormats);
    // Before a copy (always a bitmap): switches to BMP and asks for its
    // options when another format is selected. Former gets the format to
    // restore afterwards; false on Cancel, with the format restored.
    bool AskBmpOptions(TValidImageFormat& Former);

    bool ShowFormatOptions() const { return FShowFormatOptions; }
    void SetShowFormatOptions(bool Value);
    std::function<void(TGrpExportBitmap*)> OnFormatChange;

    TDimensionUnits DimUnits() const { return FSizeInfo.DimUnits; }
    int32_t Resolution() const { return FSizeInfo.Resolution; }
    float FontScale() const { return FSizeInfo.FontScale; }
    float BmpWidth() const { return FSizeInfo.Width; }
    float BmpHeight() const { return FSizeInfo.Height; }
    int32_t PixelFormat() const { return FSizeInfo.PixelFormat; }
    const TBitmapSizeInfo& SizeInfo() const { return FSizeInfo; }
    void SetSizeInfo(const TBitmapSizeInfo& v);
    const TSaveOptionsImage& SaveOptionsImage() const { return FSaveOptionsImage; }
    void SetSaveOptionsImage(const TSaveOptionsImage& v);
    TValidImageFormat SelectedType() const { return FSaveOptionsImage.SelectedType; }
    void SetSelectedType(TValidImageFormat v);
    int64_t BitmapSizeB() const { return FBitmapSizeB; }
    const TBitmapSizeDisplay& Display() const { return FDisplay; }

    QComboBox* CobDimUnits() const { return FCobDimUnits; }
    QComboBox* CobImgFormat() const { return FCobImgFormat; }
    QLineEdit* EdWidth() const { return FEdWidth; }
    QLineEdit* EdHeight() const { return FEdHeight; }
    QLineEdit* EdRes() const { return FEdRes; }
    QLineEdit* EdScale() const { return FEdScale; }
    QLabel* LbDim() const { return FLbDim; }
    QLabel* LbSize() const { return FLbSize; }
    QPushButton* BtnImgOptions() const { return FBtnImgOptions; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceControls();
    int S(int x) const;
    void EditDone(QLineEdit* Edit);
    void SetValidators();

    QComboBox* FCobDimUnits;
    QLineEdit* FEdWidth;
    QLabel* FLbWidth;
    QLineEdit* FEdHeight;
    QLabel* FLbHeight;
    QLabel* FLbDim;
    QLabel* FLbSize;
    QFrame* FBevel;
    QLabel* FLbScreen;
    QLineEdit* FEdRes;
    QLabel* FLbRes;
    QLineEdit* FEdScale;
    QLabel* FLbScale;
    bool FShowFormatOptions = true;
    QComboBox* FCobImgFormat;
    QLabel* FLbImgFormat;
    QPushButton* FBtnImgOptions;
    TBitmapSizeInfo FSizeInfo;
    TSaveOptionsImage FSaveOptionsImage;
    int64_t FBitmapSizeB = 0;
    TBitmapSizeDisplay FDisplay;
    bool FUpdating = false;
};
