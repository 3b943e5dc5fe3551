// The "Image Format Options" dialog.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/ui/prompt.h"
#include "diagram/fmoptjpg.h"

namespace {

// Empty until SetColorPicker installs a function; while it is empty PickTransparentColor falls
// back to DefaultColorPicker. It is one variable for the whole program, so a replacement applies
// to every instance of the dialog.
TColorPicker colorPicker;

// Answers false and leaves c as it was when the user cancels, because QColorDialog::getColor then
// returns an invalid colour. Otherwise c is rebuilt from the three 8-bit channels alone, without
// an alpha value.
bool DefaultColorPicker(TColor& c)
{
    const QColor start(GetRValue(c), GetGValue(c), GetBValue(c));
    const QColor picked = QColorDialog::getColor(start, nullptr);
    if (!picked.isValid())
        return false;
    c = RGBColor(uint8_t(picked.red()), uint8_t(picked.green()), uint8_t(picked.blue()));
    return true;
}

// One name per row of the colour-depth table, in table order. The combo boxes filled from it
// therefore have item indexes equal to table indexes, and ControlsChanged stores currentIndex
// directly as PixelFormat. Sorting or filtering the names would break that.
QStringList DepthNames()
{
    QStringList names;
    for (int i = 0; i < PixelFormatRowCount; ++i)
        names << PixelFormatRow(i).Text;
    return names;
}

// Plain text is forced so that Qt does not guess the format, and a character such as < in the text
// would be shown as it is.
QLabel* WrappedLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

}  // namespace

// After the swap the parameter holds the former picker, which is what the caller gets back.
// Passing an empty function brings the standard colour dialog back, so a test can restore the
// earlier state by handing in the returned value.
TColorPicker SetColorPicker(TColorPicker APicker)
{
    std::swap(colorPicker, APicker);
    return APicker;
}

// Builds the three pages, puts them on the tabs, connects the controls and fills them from the
// default FOptions. The order matters: FillControls uses the controls of all pages, so it can only
// run once every page is built. The pages start without a parent and are taken over by the tab
// widget in addTab.
TfmOptionsImage::TfmOptionsImage(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Image Format Options"));
    FPages = new QTabWidget(this);

    // --- BMP
    FPageBMP = new QWidget;
    {
        auto* group = new QGroupBox(QStringLiteral("BMP Image Options:"), FPageBMP);
        // Fixed text of our own, rich text for its bold format name; the line
        // break after the two <br> is white space there.
        auto* text = new QLabel(
            QStringLiteral("The <b>BMP</b> format is a plain bitmap format that nearly every image viewer and "
                           "editor reads.<br><br>") +
                QStringLiteral("\n") +
                QStringLiteral("As this format is an uncompressed image format, the files can be very large "
                               "depending on the color depth used. The more colors used the bigger the file. Specify "
                               "the color depth in the combo box below:"),
            group);
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        FBmpDepth = new QComboBox(group);
        FBmpDepth->addItems(DepthNames());
        auto* depthLabel = new QLabel(QStringLiteral("Color &depth:"), group);
        depthLabel->setBuddy(FBmpDepth);
        auto* row = new QHBoxLayout;
        row->addWidget(depthLabel);
        row->addWidget(FBmpDepth, 1);
        row->addStretch(1);
        auto* v = new QVBoxLayout(group);
        v->addWidget(text);
        v->addStretch(1);
        v->addLayout(row);
        auto* page = new QVBoxLayout(FPageBMP);
        page->addWidget(group);
    }

    // --- JPG
    FPageJPG = new QWidget;
    {
        auto* group = new QGroupBox(QStringLiteral("JPG Image Options:"), FPageJPG);
        auto* text = WrappedLabel(
            QStringLiteral("This is a standard image format for digital photos that nearly every image viewer, "
                           "editor and web browser reads. As it is a lossy compression format, the image quality "
                           "decreases with higher compression ratios."),
            group);
        FJpgQuality = new QSlider(Qt::Horizontal, group);
        // The same bounds as the clamp in FillControls; quality 0 cannot be chosen.
        FJpgQuality->setRange(1, 100);
        FJpgQuality->setTickInterval(5);
        FJpgQuality->setTickPosition(QSlider::TicksBelow);
        FJpgQuality->setPageStep(5);
        FJpgQualityLabel = new QLabel(group);
        auto* lower = new QLabel(QStringLiteral("Lower quality,\nsmaller file"), group);
        auto* better = new QLabel(QStringLiteral("Better quality,\nlarger file"), group);
        better->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        FJpgProgressive = new QCheckBox(QStringLiteral("Use &progressive encoding"), group);
        FJpgGray = new QCheckBox(QStringLiteral("Save as &grayscale"), group);
        auto* sliderRow = new QHBoxLayout;
        sliderRow->addWidget(lower);
        sliderRow->addWidget(FJpgQuality, 1);
        sliderRow->addWidget(better);
        auto* v = new QVBoxLayout(group);
        v->addWidget(text);
        v->addSpacing(S(6));
        v->addWidget(FJpgQualityLabel);
        v->addLayout(sliderRow);
        v->addSpacing(S(6));
        v->addWidget(FJpgProgressive);
        v->addWidget(FJpgGray);
        v->addStretch(1);
        auto* page = new QVBoxLayout(FPageJPG);
        page->addWidget(group);
    }

    // --- PNG
    FPagePNG = new QWidget;
    {
        auto* group = new QGroupBox(QStringLiteral("PNG Image Options:"), FPagePNG);
        auto* text = WrappedLabel(
            QStringLiteral("This format is best for use with diagrams with about 256 colors. For those images it "
                           "provides better compression and quality than the JPG format. It is not a good selection "
                           "for photos."),
            group);
        FPngLevel = new QComboBox(group);
        // The item index is the zlib level itself: "0" first, then 1 to 6 from the loop, then 7, 8
        // and 9, ten items in all. The words in brackets are only shown, never parsed, so the
        // texts may change but not their order or number.
        FPngLevel->addItem(QStringLiteral("0 (no compression)"));
        for (int i = 1; i <= 6; ++i)
            FPngLevel->addItem(QString::number(i));
        FPngLevel->addItem(QStringLiteral("7 (default compression)"));
        FPngLevel->addItem(QStringLiteral("8"));
        FPngLevel->addItem(QStringLiteral("9 (maximum compression)"));
        FPngDepth = new QComboBox(group);
        FPngDepth->addItems(DepthNames());
        auto* levelLabel = new QLabel(QStringLiteral("Co&mpression:"), group);
        levelLabel->setBuddy(FPngLevel);
        auto* depthLabel = new QLabel(QStringLiteral("Color &depth:"), group);
        depthLabel->setBuddy(FPngDepth);
        FPngInterlaced = new QCheckBox(QStringLiteral("&Interlaced (default: off)"), group);
        FPngTransparency = new QCheckBox(QStringLiteral("Use background &transparency"), group);
        FPngColorLabel = new QLabel(QStringLiteral("Transparent co&lor:"), group);
        auto* box = new QPushButton(group);
        box->setFixedSize(S(48), S(21));
        box->setFocusPolicy(Qt::TabFocus);
        // Kept as a plain QWidget for the accessor; FillControls casts it back to QPushButton, so
        // whatever is stored here must remain a push button.
        FPngColorBox = box;
        FPngColorLabel->setBuddy(box);
        connect(box, &QPushButton::clicked, this, [this] { PickTransparentColor(); });
        auto* grid = new QGridLayout;
        grid->addWidget(levelLabel, 0, 0);
        grid->addWidget(FPngLevel, 0, 1);
        grid->addWidget(depthLabel, 1, 0);
        grid->addWidget(FPngDepth, 1, 1);
        grid->setColumnStretch(2, 1);
        auto* colorRow = new QHBoxLayout;
        colorRow->addSpacing(S(18));
        colorRow->addWidget(FPngColorLabel);
        colorRow->addWidget(box);
        colorRow->addStretch(1);
        auto* v = new QVBoxLayout(group);
        v->addWidget(text);
        v->addSpacing(S(4));
        v->addLayout(grid);
        v->addWidget(FPngInterlaced);
        v->addWidget(FPngTransparency);
        v->addLayout(colorRow);
        v->addStretch(1);
        auto* page = new QVBoxLayout(FPagePNG);
        page->addWidget(group);
    }

    // The tab order must match TValidImageFormat (BMP 0, JPG 1, PNG 2), since ShowOnlyPage and
    // ShowAllPages use the enum value as the tab index.
    FPages->addTab(FPageBMP, QStringLiteral("BMP"));
    FPages->addTab(FPageJPG, QStringLiteral("JPG"));
    FPages->addTab(FPagePNG, QStringLiteral("PNG"));

    SetClientSize(S(489), S(336));
    // The tabs get a margin of 8 at the left, top and right, and 41 stay free below them: 489 - 16
    // = 473 wide and 336 - 8 - 41 = 287 high before scaling.
    FPages->setGeometry(S(8), S(8), S(489 - 16), S(336 - 8 - 41));

    // One handler serves all the controls, as ControlsChanged reads every one of them again
    // whichever was changed. The colour box is not among them; its click goes to
    // PickTransparentColor.
    const auto changed = [this] { ControlsChanged(); };
    connect(FBmpDepth, &QComboBox::currentIndexChanged, this, changed);
    connect(FJpgQuality, &QSlider::valueChanged, this, changed);
    connect(FJpgProgressive, &QCheckBox::toggled, this, changed);
    connect(FJpgGray, &QCheckBox::toggled, this, changed);
    connect(FPngLevel, &QComboBox::currentIndexChanged, this, changed);
    connect(FPngDepth, &QComboBox::currentIndexChanged, this, changed);
    connect(FPngInterlaced, &QCheckBox::toggled, this, changed);
    connect(FPngTransparency, &QCheckBox::toggled, this, changed);
    FillControls();
}

// The options are stored as given and only the controls show limited values. A quality of 150
// appears as 100 but stays 150 in FOptions until a control changes and ControlsChanged reads them
// all back.
void TfmOptionsImage::SetOptions(const TSaveOptionsImage& AOptions)
{
    FOptions = AOptions;
    FillControls();
}

void TfmOptionsImage::FillControls()
{
    // The setters below emit change signals. Without this flag the first one, say a new BMP depth,
    // would run ControlsChanged while the other controls still show old values, and those would
    // overwrite the options not yet displayed.
    FFilling = true;
    // An index outside the table selects its last row, for -1 as well, so the combo box is never
    // left without a selection.
    const auto depth = [](int i) { return (i < 0 || i >= PixelFormatRowCount) ? PixelFormatRowCount - 1 : i; };
    FBmpDepth->setCurrentIndex(depth(FOptions.BMP.PixelFormat));
    FJpgQuality->setValue(std::clamp(FOptions.JPG.Compression, 1, 100));
    // The text takes its number from the slider, not from the options, so both show the limited
    // value.
    FJpgQualityLabel->setText(
        QStringLiteral("Compression Quality (1..100): %1 (use 80 or better!)").arg(FJpgQuality->value()));
    FJpgProgressive->setChecked(FOptions.JPG.Progressive);
    FJpgGray->setChecked(FOptions.JPG.GrayScale);
    FPngLevel->setCurrentIndex(std::clamp(FOptions.PNG.Compression, 0, FPngLevel->count() - 1));
    FPngDepth->setCurrentIndex(depth(FOptions.PNG.PixelFormat));
    FPngInterlaced->setChecked(FOptions.PNG.Interlaced);
    FPngTransparency->setChecked(FOptions.PNG.Transparency);
    // The colour row is only visible while transparency is on. ControlsChanged ends in
    // FillControls, so ticking the box shows or hides it at once.
    FPngColorLabel->setVisible(FOptions.PNG.Transparency);
    FPngColorBox->setVisible(FOptions.PNG.Transparency);
    const TColor c = FOptions.PNG.TransparentColor;
    QPixmap swatch(FPngColorBox->width() - S(10), FPngColorBox->height() - S(10));
    swatch.fill(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    {
        // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
        // should not be copied while a painter is still active on it.
        QPainter p(&swatch);
        p.setPen(Qt::black);
        // A one-pixel outline covers one pixel more than the width and height given, hence the -
        // 1: for a swatch of 38 x 11 the call gets 37 x 10 and the frame lies on the outermost
        // pixels.
        p.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    }
    auto* box = static_cast<QPushButton*>(FPngColorBox);
    box->setIcon(QIcon(swatch));
    box->setIconSize(swatch.size());
    FFilling = false;
}

// Copies all the controls into FOptions and fills them again, which updates the quality text and
// the visibility of the colour row. SelectedType and TransparentColor have no control to read and
// keep their values. The second pass does not recurse, because FFilling is set during it.
void TfmOptionsImage::ControlsChanged()
{
    if (FFilling)
        return;
    FOptions.BMP.PixelFormat = FBmpDepth->currentIndex();
    FOptions.JPG.Compression = FJpgQuality->value();
    FOptions.JPG.Progressive = FJpgProgressive->isChecked();
    FOptions.JPG.GrayScale = FJpgGray->isChecked();
    FOptions.PNG.Compression = FPngLevel->currentIndex();
    FOptions.PNG.PixelFormat = FPngDepth->currentIndex();
    FOptions.PNG.Interlaced = FPngInterlaced->isChecked();
    FOptions.PNG.Transparency = FPngTransparency->isChecked();
    FillControls();
}

// Does nothing while transparency is off; the box is hidden then, but the method is public and can
// be called directly. The picker works on a copy, so Cancel leaves the options untouched.
void TfmOptionsImage::PickTransparentColor()
{
    if (!FOptions.PNG.Transparency)
        return;
    TColor c = FOptions.PNG.TransparentColor;
    const bool ok = colorPicker ? colorPicker(c) : DefaultColorPicker(c);
    if (!ok)
        return;
    // Keeps the three colour bytes and clears the top one: 0x016FC0FF would be stored as 0x6FC0FF.
    FOptions.PNG.TransparentColor = c & 0x00FFFFFFu;
    FillControls();
}

void TfmOptionsImage::ShowOnlyPage(TValidImageFormat f)
{
    const int page = std::clamp(int(f), 0, FPages->count() - 1);
    for (int i = 0; i < FPages->count(); ++i)
        FPages->setTabVisible(i, i == page);
    // Set after the loop, because hiding the current tab makes Qt move to another one.
    FPages->setCurrentIndex(page);
    FPages->tabBar()->hide();
}

// Undoes ShowOnlyPage: every tab must be made visible again as well as the bar itself.
void TfmOptionsImage::ShowAllPages(TValidImageFormat current)
{
    for (int i = 0; i < FPages->count(); ++i)
        FPages->setTabVisible(i, true);
    FPages->tabBar()->show();
    FPages->setCurrentIndex(std::clamp(int(current), 0, FPages->count() - 1));
}

// AOptions is written only after OK; any other way of closing leaves it as it was.
bool TfmOptionsImage::Execute(TSaveOptionsImage& AOptions, bool EnableAllPages)
{
    TfmOptionsImage dlg;
    dlg.SetOptions(AOptions);
    if (EnableAllPages)
        dlg.ShowAllPages(AOptions.SelectedType);
    else
        dlg.ShowOnlyPage(AOptions.SelectedType);
    if (dlg.ShowModal() != mrOk)
        return false;
    // The caller's format is kept: SelectedType only decides which page is shown first, and
    // looking at another tab does not choose that format.
    const TValidImageFormat selected = AOptions.SelectedType;
    AOptions = dlg.Options();
    AOptions.SelectedType = selected;
    return true;
}

bool TfmOptionsImage::ExecuteJPG(TSaveOptionsJPG& AJPGOptions)
{
    TfmOptionsImage dlg;
    // The BMP and PNG parts keep their defaults; they merely fill the hidden pages and are dropped
    // afterwards.
    TSaveOptionsImage o;
    o.SelectedType = TValidImageFormat::vifJPG;
    o.JPG = AJPGOptions;
    dlg.SetOptions(o);
    dlg.ShowOnlyPage(TValidImageFormat::vifJPG);
    if (dlg.ShowModal() != mrOk)
        return false;
    AJPGOptions.Compression = dlg.Options().JPG.Compression;
    AJPGOptions.Progressive = dlg.Options().JPG.Progressive;
    AJPGOptions.GrayScale = dlg.Options().JPG.GrayScale;
    return true;
}
