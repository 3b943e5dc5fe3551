/*
 * Drives the image options dialog from code. A runner installed through SetDialogRunner receives
 * the form that Execute or ExecuteJPG opens, changes its controls as a user would and returns mrOk
 * or mrCancel; the test then checks what reached the caller's options. The runner and the colour
 * picker are hooks shared between tests, so guard objects put the earlier ones back at the end of
 * their scope. The last tests build the form directly and look at its rendered pages and label
 * texts.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include "base/ui/prompt.h"
#include "diagram/fmoptjpg.h"

namespace {

// Installs a dialog runner for the life of the object. SetDialogRunner hands back the runner it
// replaces, and the destructor reinstalls it even when a failed ASSERT leaves the test early, so a
// lambda of one test cannot run in the next.
struct TRunner {
    explicit TRunner(TDialogRunner r) { FOld = SetDialogRunner(std::move(r)); }
    ~TRunner() { SetDialogRunner(FOld); }
    TDialogRunner FOld;
};

// The same guard for the colour picker, whose callback gets the colour by reference and answers
// whether one was chosen.
struct TPicker {
    explicit TPicker(TColorPicker p) { FOld = SetColorPicker(std::move(p)); }
    ~TPicker() { SetColorPicker(FOld); }
    TColorPicker FOld;
};

TEST(ImageOptionsDialog, EditsEveryPageAndOkCopiesBack)
{
    TSaveOptionsImage o;
    o.SelectedType = TValidImageFormat::vifPNG;
    TPicker picker([](TColor& c) {
        c = RGBColor(10, 20, 30);
        return true;
    });
    TRunner runner([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmOptionsImage&>(f);
        EXPECT_TRUE(d.Pages()->tabBar()->isVisibleTo(&d));
        // Pages stand in the order of TValidImageFormat, so the selected PNG type opens page 2.
        EXPECT_EQ(d.Pages()->currentIndex(), 2);
        d.BmpDepth()->setCurrentIndex(1);
        d.JpgQuality()->setValue(80);
        EXPECT_EQ(d.JpgQualityLabel()->text(), QStringLiteral("Compression Quality (1..100): 80 (use 80 or better!)"));
        d.JpgProgressive()->setChecked(false);
        d.JpgGray()->setChecked(true);
        d.PngLevel()->setCurrentIndex(9);
        d.PngDepth()->setCurrentIndex(2);
        // The colour box only while transparency is on, and only then picks.
        EXPECT_FALSE(d.PngColorBox()->isVisibleTo(&d));
        d.PickTransparentColor();
        // Transparency is still off, so the picker's (10, 20, 30) is not taken and the default
        // stays. Red is the low byte: 0x6FC0FF is red 255, green 192, blue 111.
        EXPECT_EQ(d.Options().PNG.TransparentColor, 0x6FC0FFu);
        d.PngTransparency()->setChecked(true);
        EXPECT_TRUE(d.PngColorBox()->isVisibleTo(&d));
        EXPECT_TRUE(d.PngColorLabel()->isVisibleTo(&d));
        d.PickTransparentColor();
        return int(mrOk);
    });
    ASSERT_TRUE(TfmOptionsImage::Execute(o, true));
    EXPECT_EQ(o.SelectedType, TValidImageFormat::vifPNG);
    EXPECT_EQ(o.BMP.PixelFormat, 1);
    EXPECT_EQ(o.JPG.Compression, 80);
    EXPECT_FALSE(o.JPG.Progressive);
    EXPECT_TRUE(o.JPG.GrayScale);
    EXPECT_EQ(o.PNG.Compression, 9);
    EXPECT_EQ(o.PNG.PixelFormat, 2);
    EXPECT_TRUE(o.PNG.Transparency);
    EXPECT_EQ(o.PNG.TransparentColor, RGBColor(10, 20, 30));
}

TEST(ImageOptionsDialog, CancelKeepsOptionsAndOnePageHidesTheTabs)
{
    TSaveOptionsImage o;
    o.SelectedType = TValidImageFormat::vifJPG;
    o.BMP.PixelFormat = 17;  // out of range: the last entry is shown
    o.PNG.Compression = 40;  // out of range: limited to the list
    TRunner runner([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmOptionsImage&>(f);
        EXPECT_FALSE(d.Pages()->tabBar()->isVisibleTo(&d));
        EXPECT_EQ(d.Pages()->currentIndex(), 1);
        EXPECT_EQ(d.BmpDepth()->currentIndex(), 4);
        EXPECT_EQ(d.PngLevel()->currentIndex(), 9);
        d.JpgQuality()->setValue(5);
        return int(mrCancel);
    });
    const TSaveOptionsImage before = o;
    EXPECT_FALSE(TfmOptionsImage::Execute(o, false));
    EXPECT_EQ(o.JPG.Compression, before.JPG.Compression);
    // The stored 17 survives although the box showed entry 4: limiting happens in the controls,
    // and Cancel copies nothing back.
    EXPECT_EQ(o.BMP.PixelFormat, 17);
}

// ExecuteJPG takes bare JPEG options and opens their page without tabs. The runner leaves the grey
// box alone, so GrayScale must come back false.
TEST(ImageOptionsDialog, JpegPageAlone)
{
    TSaveOptionsJPG j;
    j.Compression = 60;
    TRunner runner([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmOptionsImage&>(f);
        EXPECT_EQ(d.Pages()->currentIndex(), 1);
        EXPECT_FALSE(d.Pages()->tabBar()->isVisibleTo(&d));
        EXPECT_EQ(d.JpgQuality()->value(), 60);
        d.JpgQuality()->setValue(90);
        d.JpgProgressive()->setChecked(false);
        return int(mrOk);
    });
    ASSERT_TRUE(TfmOptionsImage::ExecuteJPG(j));
    EXPECT_EQ(j.Compression, 90);
    EXPECT_FALSE(j.Progressive);
    EXPECT_FALSE(j.GrayScale);
}

// Renders the three pages into TORVIK_SHOTS (when set) for a look.
TEST(ImageOptionsDialog, RendersEveryPage)
{
    TfmOptionsImage d;
    TSaveOptionsImage o;
    o.PNG.Transparency = true;
    d.SetOptions(o);
    const QByteArray shots = qgetenv("TORVIK_SHOTS");
    for (int page = 0; page < 3; ++page) {
        d.ShowAllPages(TValidImageFormat(page));
        const QImage img = d.grab().toImage();
        ASSERT_FALSE(img.isNull());
        // The same width is expected on every page, so changing pages must not resize the form.
        EXPECT_EQ(img.width(), d.S(489));
        if (!shots.isEmpty())
            img.save(QString::fromLocal8Bit(shots) + QStringLiteral("/fmoptionsimage_%1.png").arg(page));
    }
    d.ShowOnlyPage(TValidImageFormat::vifJPG);
    const QImage one = d.grab().toImage();
    ASSERT_FALSE(one.isNull());
    if (!shots.isEmpty())
        one.save(QString::fromLocal8Bit(shots) + QStringLiteral("/fmoptionsimage_jpgonly.png"));
}

// The format descriptions claim nothing about other systems' programs.
TEST(ImageOptionsDialog, DescriptionsSayWhatIsTrueHere)
{
    TfmOptionsImage d;
    QStringList texts;
    // findChildren searches recursively, so labels on pages that are not current are read too.
    for (QLabel* l : d.findChildren<QLabel*>())
        texts << l->text();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("<b>BMP</b>"))) << all.toStdString();
    for (const char* word : {"Windows", "higer"})
        EXPECT_FALSE(all.contains(QLatin1String(word))) << word;
}

}  // namespace
