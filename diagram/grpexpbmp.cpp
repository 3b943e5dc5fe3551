/*
 * Computes the size of an exported bitmap and runs the group box in which the user sets it. The
 * free functions convert between millimetres and pixels, find the least legible size for a page
 * image and prepare the texts to show; they need no widget. In the group box, FSizeInfo and
 * FSaveOptionsImage hold the state. Edits and setters change these two and then call UpdateItems,
 * which limits the values and writes them back to the controls, so the controls show what is
 * stored and not what was typed.
 */
#include "diagram/grpexpbmp.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "base/fileclas.h"
#include "base/ui/statpan.h"
#include "base/mathutil.h"
#include "base/ui/hdctools.h"
#include "base/ui/prompt.h"

QSize BitmapPixelSize(const TBitmapSizeInfo& Info)
{
    // Sizes are limited to finite values before this runs; the clamp keeps
    // any other caller inside int.
    const auto px = [](double v) { return int(std::clamp(double(RoundEven32(std::clamp(v, 0.0, 2.0e9))), 0.0, 2.0e9)); };
    // Millimetres go through inches: 254 mm at 100 dpi is 100 * 254 / 25.4 = 1000 pixels.
    if (Info.DimUnits == TDimensionUnits::dimMM)
        return QSize(px(Info.Resolution * double(Info.Width) / 25.4), px(Info.Resolution * double(Info.Height) / 25.4));
    return QSize(px(Info.Width), px(Info.Height));
}

TBitmapSizeInfo BitmapSizeInUnits(TBitmapSizeInfo Info, TDimensionUnits To)
{
    // Without a positive resolution there is no conversion, and the info comes back in its old
    // unit; a caller that needs the new one has to look at DimUnits.
    if (Info.DimUnits == To || Info.Resolution <= 0)
        return Info;
    if (To == TDimensionUnits::dimPixels) {
        // Has to run while Info still carries its old unit, which BitmapPixelSize reads; DimUnits
        // is therefore set last. The result is whole pixels, so a size taken to pixels and back
        // can differ slightly from where it began.
        const QSize px = BitmapPixelSize(Info);
        Info.Width = float(px.width());
        Info.Height = float(px.height());
    } else {
        Info.Width = float(double(Info.Width) * 25.4 / Info.Resolution);
        Info.Height = float(double(Info.Height) * 25.4 / Info.Resolution);
    }
    Info.DimUnits = To;
    return Info;
}

bool BitmapSizeInRange(const QSize& Pixels)
{
    // Counts four bytes for a pixel whatever pixel format is selected. The width is widened first,
    // because a product such as 40000 * 40000 * 4 does not fit an int.
    return int64_t(Pixels.width()) * Pixels.height() * 4 <= MaxExportImageBytes;
}

TBitmapSizeDisplay UpdateBitmapSizeDisplay(TBitmapSizeInfo& Info, const TSaveOptionsImage& Options, int ScreenPpi,
                                           const QLocale& Locale)
{
    TBitmapSizeDisplay d;
    // Changes the caller's Info, not a copy: what is shown and what is stored stay the same. The
    // limits come before the pixel size and the texts, which are all worked out from the limited
    // values.
    LimitBitmapSizeInfo(Info);
    // A negative index, when no row matches, falls back to row 0.
    Info.PixelFormat = std::max(0, SelectedPixelFormatIndex(Options));
    d.Equivalent = QStringLiteral("Invalid dimensions.");
    d.Pixels = BitmapPixelSize(Info);
    // the fields hold plain numbers ("1600", not "1,600"), as they are typed
    QLocale field = Locale;
    field.setNumberOptions(Locale.numberOptions() | QLocale::OmitGroupSeparator);
    if (Info.DimUnits == TDimensionUnits::dimMM) {
        d.Width = field.toString(Info.Width, 'f', 1);
        d.Height = field.toString(Info.Height, 'f', 1);
        d.Equivalent = QStringLiteral("Equivalents to %1 x %2 pixels.").arg(d.Pixels.width()).arg(d.Pixels.height());
    } else {
        d.Width = field.toString(Info.Width, 'f', 0);
        d.Height = field.toString(Info.Height, 'f', 0);
        d.Equivalent = QStringLiteral("Equivalents to %1 x %2 mm.")
                           .arg(Locale.toString(Info.Width * 25.4 / Info.Resolution, 'f', 1),
                                Locale.toString(Info.Height * 25.4 / Info.Resolution, 'f', 1));
    }
    // The size shown follows the selected pixel format, while BitmapSizeInRange counts a fixed
    // four bytes per pixel, so the two figures can differ.
    d.Bytes = CalcImageBytes(d.Pixels.width(), d.Pixels.height(), PixelFormatRow(Info.PixelFormat).PixelFormat);
    d.Size = QStringLiteral("Bitmap size: %1").arg(FormatByteSize(double(d.Bytes), Locale));
    d.Resolution = QString::number(Info.Resolution);
    d.FontScale = field.toString(Info.FontScale, 'f', 1);
    d.Screen = QStringLiteral("Current screen resolution is %1 dpi.").arg(ScreenPpi);
    return d;
}

QSizeF LeastPageImageSize(const TBitmapSizeInfo& Info)
{
    TBitmapSizeInfo i = Info;
    LimitBitmapSizeInfo(i);
    double w = kPageImageLeastInchesX * i.FontScale, h = kPageImageLeastInchesY * i.FontScale;
    // The least size is turned with the image: one that is taller than wide gets the two sides
    // swapped.
    if (i.Height > i.Width)
        std::swap(w, h);
    // Rounds up to tenths of a millimetre, so the result is not below the least: 1.01 inches are
    // 25.654 mm, ceil(256.54) is 257, and that gives 25.7 mm.
    if (i.DimUnits == TDimensionUnits::dimMM)
        return QSizeF(std::ceil(w * 254) / 10, std::ceil(h * 254) / 10);
    return QSizeF(std::ceil(w * i.Resolution), std::ceil(h * i.Resolution));
}

int32_t LeastPageImageResolution(const TBitmapSizeInfo& Info)
{
    TBitmapSizeInfo i = Info;
    LimitBitmapSizeInfo(i);
    // Larger fonts stay legible at fewer dpi: a font scale of 2 halves the resolution needed. The
    // small subtraction keeps a quotient that is a whole number but for rounding noise from going
    // up by one.
    return int32_t(std::ceil(kPageImageLeastDpi / double(i.FontScale) - 1e-9));
}

// An empty string means the image is legible. The resolution is tested before the size, and
// CheckBitmapSizeInRange relies on this when it picks the field to focus.
QString PageImageIllegible(const TBitmapSizeInfo& Info, const QLocale& Locale)
{
    TBitmapSizeInfo i = Info;
    LimitBitmapSizeInfo(i);
    const int32_t leastDpi = LeastPageImageResolution(i);
    if (i.Resolution < leastDpi)
        return QStringLiteral("At %1 dpi and a font scale factor of %2 the texts of the image are too small to be "
                              "read.\nThe least legible resolution at this font scale factor is %3 dpi.")
            .arg(i.Resolution)
            .arg(Locale.toString(i.FontScale, 'f', 1))
            .arg(leastDpi);
    const QSizeF least = LeastPageImageSize(i);
    // the size as the group shows it
    const bool mm = i.DimUnits == TDimensionUnits::dimMM;
    // Compares what the user sees: 99.96 mm is shown as 100.0 and passes a least width of 100,
    // where the raw value would be refused with two equal numbers in the message.
    const auto shown = [&](double v) { return mm ? std::round(v * 10) / 10 : std::round(v); };
    if (shown(i.Width) >= least.width() && shown(i.Height) >= least.height())
        return QString();
    const auto text = [&](double v) { return Locale.toString(v, 'f', mm ? 1 : 0); };
    const QString unit = mm ? QStringLiteral("mm") : QStringLiteral("pixels");
    // The unit is %3 and occurs twice; the first arg call fills both places together with %1 and
    // %2, and the later calls go on from %4.
    return QStringLiteral("An image of %1 x %2 %3 is too small for the page: its titles and labels would cover the "
                          "diagrams.\nThe smallest legible size at %4 dpi and a font scale factor of %5 is %6 x %7 %3.")
        .arg(text(shown(i.Width)), text(shown(i.Height)), unit)
        .arg(i.Resolution)
        .arg(Locale.toString(i.FontScale, 'f', 1), text(least.width()), text(least.height()));
}

TBitmapSizeInfo PrintSettingsPageImage(TBitmapSizeInfo Info, double WidthMM, double HeightMM, int32_t Dpi)
{
    Info.DimUnits = TDimensionUnits::dimMM;
    Info.Resolution = Dpi;
    Info.FontScale = 1.0f;
    Info.Width = float(WidthMM);
    Info.Height = float(HeightMM);
    LimitBitmapSizeInfo(Info);
    // Raised before the least size is computed, because in pixels and in the search below the
    // resolution counts too; the font scale was set to 1 above, so the least resolution is fixed
    // from here on.
    Info.Resolution = std::max(Info.Resolution, LeastPageImageResolution(Info));
    // the sizes as the group shows them, tenths of millimetres, never below
    // the least
    const auto tenthsUp = [](double v) { return float(std::ceil(v * 10 - 1e-6) / 10); };
    const QSizeF least = LeastPageImageSize(Info);
    // One factor for both sides keeps the shape of the page. A page of 100 x 50 with a least size
    // of 120 x 40 gives k = 1.2 and becomes 120 x 60.
    const double k = std::max({1.0, least.width() / Info.Width, least.height() / Info.Height});
    if (k > 1) {
        Info.Width = std::max(tenthsUp(Info.Width * k), float(least.width()));
        Info.Height = std::max(tenthsUp(Info.Height * k), float(least.height()));
    }
    // a large page at a fine resolution: the finest one whose image can be
    // made
    if (!BitmapSizeInRange(BitmapPixelSize(Info))) {
        // The pixels are the area in square inches times dpi squared, so the square root of
        // allowed pixels over area is the finest dpi. If 100 million pixels were allowed, 100
        // square inches would give 1000 dpi.
        const double inches2 = double(Info.Width) * Info.Height / (25.4 * 25.4);
        int32_t dpi = int32_t(std::floor(std::sqrt(double(MaxExportImageBytes / 4) / inches2)));
        // Each side is rounded to whole pixels on its own, which can push the image just over the
        // limit; stepping down finds the first dpi that fits.
        while (dpi > LeastPageImageResolution(Info)) {
            Info.Resolution = dpi;
            if (BitmapSizeInRange(BitmapPixelSize(Info)))
                break;
            --dpi;
        }
        // Legibility comes before the size limit: the search does not go below the least
        // resolution.
        Info.Resolution = std::max(dpi, LeastPageImageResolution(Info));
    }
    return Info;
}

namespace {
int ScreenPpi()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen the usual 96 dpi is assumed.
    return s ? int(std::lround(s->logicalDotsPerInch())) : 96;
}
}  // namespace

TGrpExportBitmap::TGrpExportBitmap(QWidget* AOwner) : QGroupBox(AOwner)
{
    setTitle(QStringLiteral("Bitmap settings:"));
    FCobDimUnits = new QComboBox(this);
    FLbWidth = new QLabel(QStringLiteral("&Width:"), this);
    FEdWidth = new QLineEdit(this);
    FLbWidth->setBuddy(FEdWidth);
    FLbHeight = new QLabel(QStringLiteral("x    H&eight:"), this);
    FEdHeight = new QLineEdit(this);
    FLbHeight->setBuddy(FEdHeight);
    FLbDim = new QLabel(this);
    FLbSize = new QLabel(this);
    FBevel = new QFrame(this);
    FBevel->setFrameShape(QFrame::HLine);
    FBevel->setFrameShadow(QFrame::Sunken);
    FLbScreen = new QLabel(QStringLiteral("Screen resolution unknown."), this);
    FLbRes = new QLabel(QStringLiteral("Image &resolution (dpi):"), this);
    FEdRes = new QLineEdit(this);
    FLbRes->setBuddy(FEdRes);
    FLbScale = new QLabel(QStringLiteral("Font sc&ale factor:"), this);
    FEdScale = new QLineEdit(this);
    FLbScale->setBuddy(FEdScale);
    FLbImgFormat = new QLabel(QStringLiteral("&Image format:"), this);
    FCobImgFormat = new QComboBox(this);
    FLbImgFormat->setBuddy(FCobImgFormat);
    FBtnImgOptions = new QPushButton(QStringLiteral("&Options..."), this);
    setGeometry(S(8), S(8), S(242), S(270));
    PlaceControls();
    FEdWidth->setMaxLength(6);
    FEdHeight->setMaxLength(6);
    FEdRes->setMaxLength(4);
    FEdScale->setMaxLength(4);
    // The four edits share one handler, which tells them apart by pointer.
    for (QLineEdit* e : {FEdWidth, FEdHeight, FEdRes, FEdScale})
        ConnectEditExit(e, this, [this, e] { EditDone(e); });
    // The activated signal comes only from a choice by the user, so setCurrentIndex in UpdateItems
    // does not lead back here.
    connect(FCobDimUnits, &QComboBox::activated, this, [this](int i) {
        // the size stays the same, told in the other unit
        FSizeInfo = BitmapSizeInUnits(FSizeInfo, i == 1 ? TDimensionUnits::dimMM : TDimensionUnits::dimPixels);
        UpdateItems();
    });
    connect(FCobImgFormat, &QComboBox::activated, this, [this](int i) {
        // The index is used directly as the format, so the order of the entries added in
        // Initialize has to match TValidImageFormat. OnFormatChange is told only of a choice made
        // in this box, not of a call to SetSelectedType.
        SetSelectedType(TValidImageFormat(std::clamp(i, 0, ValidImageFormatCount - 1)));
        if (OnFormatChange)
            OnFormatChange(this);
    });
    connect(FBtnImgOptions, &QPushButton::clicked, this, [this] { CallImageOptionsDialog(false); });
    Initialize();
    SetShowFormatOptions(true);
}

void TGrpExportBitmap::PlaceControls()
{
    // Rows from the top; the edits keep to the right edge, so a wider group
    // gives its labels more room. Width and height stay together as one
    // "W x H" pair: in a wide group the height follows its label.
    const int w = width(), edit = S(60), right = w - S(10) - edit;
    FCobDimUnits->setGeometry(S(10), S(22), w - S(20), S(24));
    FLbWidth->setGeometry(S(10), S(56), S(46), S(22));
    FEdWidth->setGeometry(S(56), S(54), edit, S(24));
    const int heightLabelX = S(56) + edit + S(6);
    // The ampersand only marks the shortcut key and is not drawn, so it is left out of the
    // measured width.
    const int heightLabelText = FLbHeight->fontMetrics().horizontalAdvance(FLbHeight->text().remove('&')) + S(6);
    // The height edit follows its label but stops at the right edge. At 96 dpi and a width of 242,
    // right is 172 and the label starts at 122, which leaves it at most 46 pixels.
    const int heightX = std::min(right, heightLabelX + heightLabelText);
    FLbHeight->setGeometry(heightLabelX, S(56), heightX - heightLabelX - S(4), S(22));
    FEdHeight->setGeometry(heightX, S(54), edit, S(24));
    FLbDim->setGeometry(S(10), S(84), w - S(20), S(20));
    FLbSize->setGeometry(S(10), S(104), w - S(20), S(20));
    FBevel->setGeometry(S(10), S(128), w - S(20), S(4));
    FLbScreen->setGeometry(S(10), S(136), w - S(20), S(20));
    FLbRes->setGeometry(S(10), S(162), right - S(14), S(22));
    FEdRes->setGeometry(right, S(160), edit, S(24));
    FLbScale->setGeometry(S(10), S(190), right - S(14), S(22));
    FEdScale->setGeometry(right, S(188), edit, S(24));
    FLbImgFormat->setGeometry(S(10), S(220), S(90), S(22));
    FCobImgFormat->setGeometry(S(100), S(219), S(64), S(24));
    FBtnImgOptions->setGeometry(w - S(10) - S(80), S(218), S(80), S(26));
}

void TGrpExportBitmap::resizeEvent(QResizeEvent* e)
{
    QGroupBox::resizeEvent(e);
    PlaceControls();
}

int TGrpExportBitmap::S(int x) const
{
    // Layout numbers are meant for 96 dpi: at 144 dpi S(10) is 15.
    return RoundEven32(double(x) * logicalDpiX() / 96.0);
}

void TGrpExportBitmap::Initialize()
{
    FUpdating = true;
    FCobDimUnits->clear();
    FCobDimUnits->addItems({QStringLiteral("Dimensions in pixels"), QStringLiteral("Dimensions in mm")});
    FCobImgFormat->clear();
    FCobImgFormat->addItems({QStringLiteral("Bmp"), QStringLiteral("Jpg"), QStringLiteral("Png")});
    FCobImgFormat->setCurrentIndex(0);
    // Cleared before the call, since UpdateItems sets the flag itself and ends by clearing it; it
    // is a plain flag and does not nest.
    FUpdating = false;
    UpdateItems();
}

void TGrpExportBitmap::SetValidators()
{
    // Digits only, or digits with the decimal separator of the user.
    const QString sep = QRegularExpression::escape(locale().decimalPoint());
    const auto digits = [this](const QString& re) { return new QRegularExpressionValidator(QRegularExpression(re), this); };
    const bool mm = FSizeInfo.DimUnits == TDimensionUnits::dimMM;
    const QString dec = QStringLiteral("[0-9]*(%1[0-9]*)?").arg(sep);
    for (QLineEdit* e : {FEdWidth, FEdHeight, FEdRes, FEdScale}) {
        // The group box owns the validators and setValidator does not delete the one it replaces,
        // so without the delete below they would pile up with each update.
        const QValidator* old = e->validator();
        // The resolution takes digits only and the font scale takes decimals; width and height
        // take decimals only in millimetres. Empty text passes the pattern, but EditDone cannot
        // read it as a number and keeps the old value.
        e->setValidator(digits(e == FEdRes || (!mm && e != FEdScale) ? QStringLiteral("[0-9]*") : dec));
        delete old;
    }
}

void TGrpExportBitmap::EditDone(QLineEdit* Edit)
{
    if (FUpdating)
        return;
    bool ok = false;
    const QLocale loc = locale();
    if (Edit == FEdRes) {
        const int v = loc.toInt(Edit->text(), &ok);
        if (ok)
            FSizeInfo.Resolution = v;
    } else {
        // Read with the same locale that formats the fields and supplies the validator's decimal
        // separator. The value is stored as typed and limited afterwards in UpdateItems.
        const float v = loc.toFloat(Edit->text(), &ok);
        if (ok) {
            if (Edit == FEdWidth)
                FSizeInfo.Width = v;
            else if (Edit == FEdHeight)
                FSizeInfo.Height = v;
            else
                FSizeInfo.FontScale = v;
        }
    }
    // Text that is no number gets the previous value back.
    UpdateItems();
}

void TGrpExportBitmap::UpdateItems()
{
    FUpdating = true;
    // Comes first because it limits FSizeInfo, from which the unit box, the validators and the
    // texts below are set.
    FDisplay = UpdateBitmapSizeDisplay(FSizeInfo, FSaveOptionsImage, ScreenPpi(), locale());
    FBitmapSizeB = FDisplay.Bytes;
    FCobDimUnits->setCurrentIndex(FSizeInfo.DimUnits == TDimensionUnits::dimMM ? 1 : 0);
    SetValidators();
    FEdWidth->setText(FDisplay.Width);
    FEdHeight->setText(FDisplay.Height);
    FLbDim->setText(FDisplay.Equivalent);
    FLbSize->setText(FDisplay.Size);
    FEdRes->setText(FDisplay.Resolution);
    FEdScale->setText(FDisplay.FontScale);
    FLbScreen->setText(FDisplay.Screen);
    FCobImgFormat->setCurrentIndex(int(FSaveOptionsImage.SelectedType));
    for (QWidget* w : {static_cast<QWidget*>(FLbImgFormat), static_cast<QWidget*>(FCobImgFormat),
                       static_cast<QWidget*>(FBtnImgOptions)})
        w->setVisible(FShowFormatOptions);
    FUpdating = false;
}

bool TGrpExportBitmap::CheckBitmapSizeInRange()
{
    // Refreshes FDisplay and limits FSizeInfo, so both tests below judge the current values.
    UpdateItems();
    if (PageImage) {
        const QString illegible = PageImageIllegible(FSizeInfo, locale());
        if (!illegible.isEmpty()) {
            ShowWarning(illegible);
            // as below: the field of what was refused takes the focus
            RefuseEdit(FSizeInfo.Resolution < LeastPageImageResolution(FSizeInfo) ? FEdRes : FEdWidth);
            return false;
        }
    }
    if (BitmapSizeInRange(FDisplay.Pixels))
        return true;
    ShowWarning(QStringLiteral("The image of %1 x %2 pixels is too large.\nPlease reduce its size or resolution "
                               "to continue.")
                    .arg(FDisplay.Pixels.width())
                    .arg(FDisplay.Pixels.height()));
    // the size is what was refused: its field takes the focus (as above)
    RefuseEdit(FEdWidth);
    return false;
}

bool TGrpExportBitmap::CallImageOptionsDialog(bool ShowAllFormats)
{
    // The dialog works on a copy, so a cancelled dialog leaves the options as they were.
    TSaveOptionsImage o = FSaveOptionsImage;
    if (!TfmOptionsImage::Execute(o, ShowAllFormats))
        return false;
    FSaveOptionsImage = o;
    UpdateItems();
    return true;
}

bool TGrpExportBitmap::AskBmpOptions(TValidImageFormat& Former)
{
    // Set on every path, so the caller can put the earlier format back after its export. If the
    // format is BMP already, no dialog is shown.
    Former = SelectedType();
    if (Former == TValidImageFormat::vifBMP)
        return true;
    // Has to precede the dialog, which starts from the stored options; a cancel below restores the
    // former type.
    SetSelectedType(TValidImageFormat::vifBMP);
    if (CallImageOptionsDialog(false))
        return true;
    SetSelectedType(Former);
    return false;
}

void TGrpExportBitmap::SetShowFormatOptions(bool Value)
{
    FShowFormatOptions = Value;
    const QWidget* last = Value ? static_cast<QWidget*>(FCobImgFormat) : static_cast<QWidget*>(FEdScale);
    // The group ends a margin below its last visible row. At 96 dpi that is 188 + 24 + 10 = 222
    // without the format row and 219 + 24 + 10 = 253 with it.
    resize(width(), last->geometry().bottom() + 1 + S(10));
    UpdateItems();
}

void TGrpExportBitmap::SetSizeInfo(const TBitmapSizeInfo& v)
{
    FSizeInfo = v;
    // Limits the new values as well, so SetSizeInfo may store something other than v.
    UpdateItems();
}

void TGrpExportBitmap::SetSaveOptionsImage(const TSaveOptionsImage& v)
{
    FSaveOptionsImage = v;
    LimitImageSaveOptions(FSaveOptionsImage);
    UpdateItems();
}

void TGrpExportBitmap::SetSelectedType(TValidImageFormat v)
{
    FSaveOptionsImage.SelectedType = v;
    UpdateItems();
}
