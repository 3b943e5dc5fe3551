#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <stdexcept>

#include "base/regedit.h"
#include "base/ui/dlgopt.h"
#include "base/ui/scripted_prompt.h"
#include "base/ui/helpintf.h"
#include "diagram/diacntn.h"
#include "diagram/fmprevw.h"
#include "diagram/pgpage.h"
#include "diagram/fmbmpclp.h"
#include "diagram/grpexpbmp.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "image_bytes.h"
#include "picture_checks.h"

namespace {

// A diagram that fills its print rectangle with grey (or throws) and
// remembers where it was printed.
class TGreyDiagram : public TBasicControl {
public:
    bool Throw = false;
    QRect Printed;

protected:
    void DoPrint(const QRect& AOutRect) override
    {
        if (Throw)
            throw std::runtime_error("paint failed");
        Printed = AOutRect;
        Canvas()->Brush.Color = RGBColor(128, 128, 128);
        Canvas()->FillRect(AOutRect);
    }
};

// A container with top header, comment and bottom legend shown, a hidden
// right header, and the grey diagram.
struct ExportFixture : ::testing::Test {
    QTemporaryDir dir;
    TDiagramContainer box;
    TGreyDiagram* diagram = new TGreyDiagram;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setenv("XDG_CONFIG_HOME", dir.path().toUtf8().constData(), 1);
        box.resize(300, 200);
        box.SetDiagram(diagram);
        SetFont9(box.HeaderTop()->Font());
        box.HeaderTop()->SetCaption(QStringLiteral("Header"));
        box.HeaderTop()->show();
        box.Comment()->SetCaption(QStringLiteral("Comment"));
        box.Comment()->show();
        box.Legend()->AddLeft(QStringLiteral("Line"), nullptr);
        box.Legend()->show();
    }
    QString Shown() const
    {
        QString s;
        for (TBasicControl* c : std::initializer_list<TBasicControl*>{box.HeaderTop(), box.HeaderInfo(), box.HeaderLeft(),
                                                                      box.HeaderRight(), box.HeaderBot(), box.Comment(),
                                                                      box.Legend(), box.LegendR()})
            s += c->IsVisibleFlag() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
};

TBitmapSizeInfo Pixels(float w, float h, int dpi, int depth = 4)
{
    TBitmapSizeInfo si;
    si.Width = w;
    si.Height = h;
    si.Resolution = dpi;
    si.PixelFormat = depth;
    return si;
}

}  // namespace

TEST(BitmapSizeDisplay, Table)
{
    // a locale that groups digits ("1,600") where a text asks for it
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    TSaveOptionsImage options;  // 16-bit colour depth by default
    struct Case {
        const char* what;
        TBitmapSizeInfo info;
        const char* width;
        const char* equivalent;
        const char* resolution;
        const char* scale;
        QSize pixels;
        int64_t bytes;
    };
    TBitmapSizeInfo mm;
    mm.DimUnits = TDimensionUnits::dimMM;
    mm.Width = 100;
    mm.Height = 50;
    mm.Resolution = 300;
    TBitmapSizeInfo big = Pixels(300, 200, 601);
    big.FontScale = 5;
    TBitmapSizeInfo wideMM = mm;
    wideMM.Width = 1200;
    wideMM.Height = 100;
    wideMM.Resolution = 100;
    TBitmapSizeInfo small = Pixels(3, 200, 5);
    small.FontScale = 0.1f;
    const Case cases[] = {
        {"mm at 300 dpi", mm, "100.0", "Equivalents to 1181 x 591 pixels.", "300", "1.0", {1181, 591}, 1395942},
        {"pixels give mm", Pixels(300, 200, 120), "300", "Equivalents to 63.5 x 42.3 mm.", "120", "1.0", {300, 200},
         120000},
        {"too high", big, "300", "Equivalents to 12.7 x 8.5 mm.", "600", "3.0", {300, 200}, 120000},
        {"too small", small, "10", "Equivalents to 25.4 x 508.0 mm.", "10", "0.5", {10, 200}, 4000},
        // fields hold plain numbers: no group separator
        {"wide", Pixels(1600, 1200, 96), "1600", "Equivalents to 423.3 x 317.5 mm.", "96", "1.0", {1600, 1200},
         3840000},
        {"wide mm", wideMM, "1200.0", "Equivalents to 4724 x 394 pixels.", "100", "1.0", {4724, 394}, 3722512},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TBitmapSizeInfo info = k.info;
        const TBitmapSizeDisplay d = UpdateBitmapSizeDisplay(info, options, 96, c);
        EXPECT_EQ(d.Width, QLatin1String(k.width));
        EXPECT_EQ(d.Equivalent, QLatin1String(k.equivalent));
        EXPECT_EQ(d.Resolution, QLatin1String(k.resolution));
        EXPECT_EQ(d.FontScale, QLatin1String(k.scale));
        EXPECT_EQ(d.Pixels, k.pixels);
        EXPECT_EQ(d.Bytes, k.bytes);
        EXPECT_EQ(info.PixelFormat, 3);
    }
    TBitmapSizeInfo info = mm;
    EXPECT_EQ(UpdateBitmapSizeDisplay(info, options, 96, c).Size, QStringLiteral("Bitmap size: 1.3 MB"));
    EXPECT_EQ(UpdateBitmapSizeDisplay(info, options, 144, c).Screen,
              QStringLiteral("Current screen resolution is 144 dpi."));
}

TEST(GrpExportBitmap, EditsAreLimitedWhenLeft)
{
    TGrpExportBitmap g;
    g.setLocale(QLocale::c());
    g.EdRes()->setText(QStringLiteral("900"));
    emit g.EdRes()->editingFinished();
    EXPECT_EQ(g.EdRes()->text(), QStringLiteral("600"));
    g.EdScale()->setText(QStringLiteral("5"));
    emit g.EdScale()->editingFinished();
    EXPECT_EQ(g.EdScale()->text(), QStringLiteral("3.0"));
    g.EdWidth()->setText(QString());
    emit g.EdWidth()->editingFinished();
    EXPECT_EQ(g.EdWidth()->text(), QStringLiteral("300"));  // no number: the previous value
    EXPECT_EQ(g.EdWidth()->maxLength(), 6);
    // A size no export can allocate is refused before painting.
    TScriptedPrompt prompt;
    g.SetSizeInfo(Pixels(99999, 99999, 600));
    EXPECT_FALSE(g.CheckBitmapSizeInRange());
    EXPECT_EQ(prompt.Requests.size(), 1u);
    g.SetSizeInfo(Pixels(2000, 1000, 600));
    EXPECT_TRUE(g.CheckBitmapSizeInRange());
}

// A change of the unit tells the same size in the other unit, at the
// resolution chosen: millimetres become their whole pixels, pixels the
// millimetres they span, so that a change back gives the pixels again.
TEST(GrpExportBitmap, AChangeOfTheUnitKeepsTheSize)
{
    struct Case {
        const char* What;
        float Width, Height;  // millimetres
        int32_t Resolution;
        QSize Pixels;
        const char *WidthMM, *HeightMM;  // the pixels in millimetres again
    };
    const Case cases[] = {
        {"the page at 100 dpi", 169.9f, 257.1f, 100, {669, 1012}, "169.9", "257.0"},
        {"the page at 300 dpi", 169.9f, 257.1f, 300, {2007, 3037}, "169.9", "257.1"},
        {"A4 landscape at 600 dpi", 297, 210, 600, {7016, 4961}, "297.0", "210.0"},
        {"8 x 6 inches at 120 dpi", 203.2f, 152.4f, 120, {960, 720}, "203.2", "152.4"},
    };
    const auto inMM = [](const Case& c) {
        TBitmapSizeInfo mm;
        mm.DimUnits = TDimensionUnits::dimMM;
        mm.Width = c.Width;
        mm.Height = c.Height;
        mm.Resolution = c.Resolution;
        return mm;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TBitmapSizeInfo mm = inMM(c);
        const TBitmapSizeInfo px = BitmapSizeInUnits(mm, TDimensionUnits::dimPixels);
        EXPECT_EQ(px.DimUnits, TDimensionUnits::dimPixels);
        EXPECT_EQ(QSize(int(px.Width), int(px.Height)), c.Pixels);
        EXPECT_EQ(BitmapPixelSize(px), BitmapPixelSize(mm));
        const TBitmapSizeInfo back = BitmapSizeInUnits(px, TDimensionUnits::dimMM);
        EXPECT_EQ(BitmapPixelSize(back), c.Pixels);
        EXPECT_EQ(BitmapSizeInUnits(back, TDimensionUnits::dimMM).Width, back.Width);  // the same unit: as it was

        // in the group, as the user switches its unit
        TGrpExportBitmap g;
        g.setLocale(QLocale::c());
        g.SetSizeInfo(mm);
        ASSERT_EQ(g.CobDimUnits()->currentIndex(), 1);
        emit g.CobDimUnits()->activated(0);
        EXPECT_EQ(g.EdWidth()->text(), QString::number(c.Pixels.width()));
        EXPECT_EQ(g.EdHeight()->text(), QString::number(c.Pixels.height()));
        EXPECT_EQ(g.SizeInfo().Resolution, c.Resolution);
        emit g.CobDimUnits()->activated(1);
        EXPECT_EQ(g.EdWidth()->text(), QLatin1String(c.WidthMM));
        EXPECT_EQ(g.EdHeight()->text(), QLatin1String(c.HeightMM));
        EXPECT_EQ(BitmapPixelSize(g.SizeInfo()), c.Pixels);
    }
    // Print to Bitmap as the user sees it after the change to pixels
    TDialogRunner old = SetDialogRunner([&cases](TScaledDialogForm& f) {
        if (auto* setup = dynamic_cast<TfmBitmapSetup*>(&f)) {
            emit setup->GrpExpBmp()->CobDimUnits()->activated(0);
            EXPECT_EQ(setup->GrpExpBmp()->EdWidth()->text(), QString::number(cases[0].Pixels.width()));
            f.grab().save(OutPath(QStringLiteral("print_to_bitmap_unit_pixels.png")));
        }
        return int(mrCancel);
    });
    TfmBitmapSetup setup;
    TBitmapSizeInfo si = inMM(cases[0]);
    TSaveOptionsImage so;
    bool isSave = false;
    EXPECT_FALSE(setup.Execute(QStringLiteral("Print to Bitmap"), si, so, nullptr, true, isSave));
    SetDialogRunner(old);
}

TEST_F(ExportFixture, ExcludedPartsAreAbsentAndTheContainerIsRestored)
{
    box.SetBorderStyle(bsLowered);
    const QString before = Shown();
    TBitmapRes bmp;
    // Everything but the top header and the legend.
    const TBitmapOptions opts = BitOf(boFrame) | BitOf(boComment);
    ASSERT_TRUE(PaintContainerBitmap(&box, Pixels(600, 400, 300), opts, DefaultSetContainerOptions, bmp));
    EXPECT_EQ(bmp.Width(), 600);
    EXPECT_EQ(bmp.Height(), 400);
    EXPECT_EQ(bmp.XPelsPerMeter(), 11811);
    EXPECT_EQ(bmp.YPelsPerMeter(), 11811);
    // No header band: the diagram starts right inside the frame.
    EXPECT_LE(diagram->Printed.top(), 4);
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(box.BorderStyle(), bsLowered);

    // With the header: the diagram starts below a text line of 300 ppi.
    ASSERT_TRUE(PaintContainerBitmap(&box, Pixels(600, 400, 300), opts | BitOf(boHeaderTop), nullptr, bmp));
    EXPECT_GE(diagram->Printed.top(), 38);
    // Without the frame the border goes for the export only.
    ASSERT_TRUE(PaintContainerBitmap(&box, Pixels(600, 400, 300), BitOf(boComment), nullptr, bmp));
    EXPECT_EQ(diagram->Printed.top(), 0);
    EXPECT_EQ(bmp.Image().pixel(0, 0) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(box.BorderStyle(), bsLowered);
    EXPECT_EQ(Shown(), before);

    // A failing paint: the error, and the container as before.
    TScriptedPrompt prompt;
    diagram->Throw = true;
    EXPECT_FALSE(PaintContainerBitmap(&box, Pixels(600, 400, 300), BitOf(boComment), nullptr, bmp));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith(QStringLiteral("Unexpected error occurred during image creation.")));
    EXPECT_EQ(box.BorderStyle(), bsLowered);
    EXPECT_EQ(Shown(), before);
}

TEST_F(ExportFixture, PaletteDepths)
{
    TBitmapRes bmp;
    ASSERT_TRUE(PaintContainerBitmap(&box, Pixels(300, 200, 96, 1), 0xFF, nullptr, bmp));
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_LE(bmp.Image().colorCount(), 16);
    ASSERT_TRUE(PaintContainerBitmap(&box, Pixels(300, 200, 96, 2), 0xFF, nullptr, bmp));
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_LE(bmp.Image().colorCount(), 256);
    ASSERT_TRUE(PaintContainerBitmap(&box, Pixels(300, 200, 96, 0), 0xFF, nullptr, bmp));
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf1bit);
}

// A bitmap painted again at its size paints in its own memory: the
// background is laid anew over everything the former picture left, in
// the exact bytes QImage::fill sets (the transparent colour in its channel
// order), and the new picture is the one a fresh bitmap gets.
TEST_F(ExportFixture, RepaintedBitmapIsTheFreshPicture)
{
    TBitmapRes reused;
    auto paint = [](TBitmapRes& b, bool grey) {
        return PaintTargetBitmap(Pixels(300, 200, 96), b, [grey](TTargetInfo& t) {
            if (!grey)
                return;
            t.Canvas()->Brush.Color = RGBColor(128, 128, 128);
            t.Canvas()->FillRect(QRect(10, 10, 200, 100));
        });
    };
    ASSERT_TRUE(paint(reused, true));
    struct TCase {
        const char* Name;
        bool Transparent;
        TColor Color;
    } cases[] = {{"white", false, 0}, {"transparent colour", true, RGBColor(200, 30, 60)}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        reused.SetTransparent(k.Transparent);
        reused.SetTransparentColor(k.Color);
        ASSERT_TRUE(paint(reused, false));
        QImage background(reused.Image().size(), reused.Image().format());
        background.fill(k.Transparent ? QColor(200, 30, 60) : QColor(Qt::white));
        EXPECT_TRUE(reused.Image() == background);
        ASSERT_TRUE(paint(reused, true));
        TBitmapRes fresh;
        fresh.SetTransparent(k.Transparent);
        fresh.SetTransparentColor(k.Color);
        ASSERT_TRUE(paint(fresh, true));
        EXPECT_TRUE(reused.Image() == fresh.Image());
        EXPECT_EQ(reused.Image().format(), QImage::Format_BGR888);
    }
}

TEST_F(ExportFixture, IncludeGroupDisablesWhatTheContainerCannotShow)
{
    TfmBitmapClipboard dlg;
    // No "Bitmap Export" key yet: every box starts unchecked.
    TDialogRunner old = SetDialogRunner([](TScaledDialogForm&) { return int(mrCancel); });
    dlg.Execute(&box);
    SetDialogRunner(old);
    TGrpInclude* g = dlg.GrpInclude();
    EXPECT_EQ(g->Options(), 0);
    EXPECT_FALSE(g->Box(boHeaderRight)->isVisibleTo(g));
    EXPECT_TRUE(g->Box(boHeaderTop)->isVisibleTo(g));
    EXPECT_TRUE(g->Box(boFrame)->isVisibleTo(g));
    // Stored options including the hidden header: never effective.
    g->Setup(0xFF, g->DisabledOptions());
    EXPECT_FALSE(g->EffectiveOptions() & BitOf(boHeaderRight));
    EXPECT_TRUE(g->EffectiveOptions() & BitOf(boHeaderTop));
    box.Comment()->SetPrintable(false);
    g->InitDisabledOptions(&box);
    EXPECT_FALSE(g->EffectiveOptions() & BitOf(boComment));
    EXPECT_FALSE(g->DisabledOptions() & BitOf(boFrame));
}

TEST_F(ExportFixture, CopyWithPngAsksForBmpOptionsAndKeepsPng)
{
    TfmBitmapClipboard dlg;
    std::vector<QString> dialogs;
    std::vector<TValidImageFormat> formatDuring;
    TDialogRunner old = SetDialogRunner([&](TScaledDialogForm& f) {
        dialogs.push_back(f.windowTitle());
        formatDuring.push_back(dlg.GrpExpBmp()->SelectedType());
        return int(mrOk);
    });
    dlg.Execute(&box);
    TSaveOptionsImage o = dlg.GrpExpBmp()->SaveOptionsImage();
    o.SelectedType = TValidImageFormat::vifPNG;
    dlg.GrpExpBmp()->SetSaveOptionsImage(o);
    dlg.GrpExpBmp()->SetSizeInfo(Pixels(300, 200, 96));
    dlg.GrpInclude()->Setup(BitOf(boHeaderTop), dlg.GrpInclude()->DisabledOptions());
    QGuiApplication::clipboard()->clear();
    dlg.CopyClick();
    SetDialogRunner(old);
    // The dialog itself, the image options on the BMP page, the information.
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[1], QStringLiteral("Image Format Options"));
    EXPECT_EQ(formatDuring[1], TValidImageFormat::vifBMP);
    EXPECT_EQ(dialogs[2], QStringLiteral("Bitmap Export Information"));
    EXPECT_EQ(dlg.GrpExpBmp()->SelectedType(), TValidImageFormat::vifPNG);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(300, 200));
    // The settings were written: the next dialog starts from them.
    auto reg = TUserRegistry::CreateGeneral(QStringLiteral("Bitmap Export"), false);
    ASSERT_TRUE(reg->HasOpenKey());
    EXPECT_TRUE(reg->ReadBool(QStringLiteral("ShowHeaderTop")));
    EXPECT_FALSE(reg->ReadBool(QStringLiteral("ShowLegend")));
}

TEST_F(ExportFixture, SaveWritesTheFileOrReportsTheFailure)
{
    // A save dialog that answers with a file name.
    struct TAnswer : TSaveDialogImage {
        QString Answer;
        int Filter = 3;
        bool Execute() override
        {
            FFileName = Answer;
            SetFilterIndex(Filter);
            return true;
        }
    };
    TfmBitmapClipboard dlg;
    auto* save = new TAnswer;
    save->Answer = dir.filePath(QStringLiteral("export.png"));
    dlg.SetSaveDialog(save);
    std::vector<QString> dialogs;
    TDialogRunner old = SetDialogRunner([&](TScaledDialogForm& f) {
        dialogs.push_back(f.windowTitle());
        for (QLabel* l : f.findChildren<QLabel*>())
            if (!l->text().isEmpty())
                dialogs.push_back(l->text());
        return int(mrOk);
    });
    dlg.Execute(&box);
    dlg.GrpExpBmp()->SetSizeInfo(Pixels(320, 240, 150));
    dlg.SaveClick();
    const QImage img(save->Answer);
    EXPECT_EQ(img.size(), QSize(320, 240));
    EXPECT_EQ(dlg.GrpExpBmp()->SelectedType(), TValidImageFormat::vifPNG);
    ASSERT_GE(dialogs.size(), 3u);
    EXPECT_EQ(dialogs.back(), QStringLiteral("Bitmap successfully saved as %1\n\nSwitch to any other application and "
                                             "import\nthe image for further use.")
                                  .arg(save->Answer));

    // a failure names its own reason: the folder missing (or deleted after it
    // was chosen), a file where a folder should be, a folder at the name
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.png")));
    {
        QFile f(dir.filePath(QStringLiteral("plain")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        QString Name, Reason;
    } failures[] = {
        {dir.filePath(QStringLiteral("missing/folder/export.png")),
         QStringLiteral("The folder %1 does not exist.").arg(dir.filePath(QStringLiteral("missing")))},
        {dir.filePath(QStringLiteral("plain/export.png")),
         QStringLiteral("%1 is a file, not a folder.").arg(dir.filePath(QStringLiteral("plain")))},
        {dir.filePath(QStringLiteral("taken.png")),
         QStringLiteral("%1 is a folder.").arg(dir.filePath(QStringLiteral("taken.png")))},
    };
    for (const auto& f : failures) {
        TScriptedPrompt prompt;
        save->Answer = f.Name;
        dlg.SaveClick();
        ASSERT_EQ(prompt.Requests.size(), 1u) << f.Name.toStdString();
        EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("Could not save %1.\n%2").arg(f.Name, f.Reason));
    }
    SetDialogRunner(old);
}

TEST(BitmapExportMessages, OpenButtonGoesThroughTheDesktop)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a b's \"image\".png"));
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(file, "PNG"));
    std::vector<QUrl> opened;
    TDesktopOpener oldOpener = SetDesktopOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    bool hadOpen = false;
    TDialogRunner old = SetDialogRunner([&](TScaledDialogForm& f) {
        hadOpen = f.findChild<QPushButton*>(QStringLiteral("BtnOpen")) != nullptr;
        return int(hadOpen ? mrYes : mrOk);
    });
    EXPECT_TRUE(ShowExportInfo(file, true));
    EXPECT_TRUE(hadOpen);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(file));
    // No viewer without AllowOpen, for a missing file or for the clipboard.
    EXPECT_FALSE(ShowExportInfo(file, false));
    EXPECT_FALSE(hadOpen);
    EXPECT_FALSE(ShowExportInfo(dir.filePath(QStringLiteral("gone.png")), true));
    EXPECT_FALSE(hadOpen);
    EXPECT_FALSE(ShowExportInfo(QString(), true));
    EXPECT_EQ(opened.size(), 1u);
    SetDialogRunner(old);
    SetDesktopOpener(oldOpener);
}

TEST(BitmapExportMessages, PageImageSetupThroughThePreviewHook)
{
    struct TAnswer : TSaveDialogImage {
        bool Execute() override
        {
            FFileName = QStringLiteral("/tmp/page.jpg");
            SetFilterIndex(2);
            return true;
        }
    } save;
    const TPageImageUI former = GetPageImageUI();
    ASSERT_TRUE(bool(GetPageImageUI().Setup));
    bool copyShown = true;
    TDialogRunner old = SetDialogRunner([&](TScaledDialogForm& f) {
        auto& setup = dynamic_cast<TfmBitmapSetup&>(f);
        copyShown = !setup.BtnCopy()->isHidden();
        setup.SaveClick();
        return setup.ModalResult();
    });
    TBitmapSizeInfo size;
    size.Resolution = 900;
    // legible at the 600 dpi it is limited to
    size.Width = 5000;
    size.Height = 3800;
    TSaveOptionsImage options;
    bool toFile = false;
    EXPECT_TRUE(GetPageImageUI().Setup(nullptr, size, toFile, false, save, options));
    SetDialogRunner(old);
    EXPECT_TRUE(toFile);
    EXPECT_FALSE(copyShown);
    EXPECT_EQ(size.Resolution, 600);
    EXPECT_EQ(options.SelectedType, TValidImageFormat::vifJPG);
    EXPECT_FALSE(bool(save.OnOptions));  // the handler went with the dialog
    SetPageImageUI(former);
}

namespace {

// "Copy" in Print to Bitmap at a size of Width x Height pixels at
// Resolution for the page; the titles of the dialogs shown.
std::vector<QString> CopyPageImage(TBasicPage& Page, float Width, float Height, int32_t Resolution)
{
    std::vector<QString> titles;
    TDialogRunner old = SetDialogRunner([&](TScaledDialogForm& f) {
        titles.push_back(f.windowTitle());
        if (auto* setup = dynamic_cast<TfmBitmapSetup*>(&f)) {
            TBitmapSizeInfo si;
            si.Width = Width;
            si.Height = Height;
            si.Resolution = Resolution;
            setup->GrpExpBmp()->SetSizeInfo(si);
            setup->CopyClick();
            return setup->ModalResult();
        }
        return int(mrOk);
    });
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(ExportPrintableBitmap(nullptr, [&Page](TTargetInfo* t) { Page.Print(t); }));
    SetDialogRunner(old);
    return titles;
}

// A page with its header shown; the settings go to a folder of their own.
struct THeaderPage {
    THeaderPage()
    {
        setenv("XDG_CONFIG_HOME", Dir.path().toUtf8().constData(), 1);
        Page.resize(400, 300);
        Page.HugeComment().SetCaption(QStringLiteral("Page header"));
        Page.HugeComment().SetCaptionVisible(true);
        Page.UpdateComments();
    }
    QTemporaryDir Dir;
    TBasicPage Page;
};

}  // namespace

TEST(BitmapExportMessages, PageCopiedAtTheChosenSize)
{
    THeaderPage p;
    TBasicPage& page = p.Page;
    const std::vector<QString> titles = CopyPageImage(page, 1700, 1250, 200);
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Print to Bitmap"), QStringLiteral("Bitmap Export Information")}));
    const QImage img = QGuiApplication::clipboard()->image();
    EXPECT_EQ(img.size(), QSize(1700, 1250));
    // The page's frame and header left ink on the white picture.
    bool ink = false;
    for (int y = 0; y < img.height() && !ink; ++y)
        for (int x = 0; x < img.width() && !ink; ++x)
            ink = (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_TRUE(ink);
    // The size was kept for the next export.
    TBitmapSizeInfo kept;
    ASSERT_TRUE(LoadBitmapSizeInfo(kept));
    EXPECT_EQ(kept.Width, 1700.0f);
    EXPECT_EQ(kept.Resolution, 200);
}

// "Copy" of a page image asks for the BMP options when another format is
// selected; the copy has the colour depth chosen there, and the other
// format stays selected for the next save.
TEST(BitmapExportMessages, PageCopyHasTheBmpColourDepthItAskedFor)
{
    THeaderPage p;
    TBasicPage& page = p.Page;
    const struct {
        TValidImageFormat selected;
        int32_t bmpDepth;  // colour-depth index
        int bits;
    } cases[] = {
        {TValidImageFormat::vifPNG, 1, 4},  // 16 colours
        {TValidImageFormat::vifJPG, 0, 1},  // black and white
        {TValidImageFormat::vifBMP, 2, 8},  // 256 colours, asked for by no dialog
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.bits);
        TSaveOptionsImage options;
        options.SelectedType = k.selected;
        options.BMP.PixelFormat = k.bmpDepth;
        options.PNG.PixelFormat = 4;  // true colour
        ASSERT_TRUE(SaveImageSaveOptions(options));
        const std::vector<QString> titles = CopyPageImage(page, 800, 600, 96);
        const bool asked = k.selected != TValidImageFormat::vifBMP;
        EXPECT_EQ(titles.size(), asked ? 3u : 2u);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        const QByteArray bmp = data->data(QStringLiteral("image/bmp"));
        ASSERT_GT(bmp.size(), 54);
        EXPECT_EQ(LE16(bmp, 14 + 14), k.bits) << "bits per pixel of the copy";
        // the format stays as it was for the next export
        TSaveOptionsImage kept;
        ASSERT_TRUE(LoadImageSaveOptions(kept));
        EXPECT_EQ(kept.SelectedType, k.selected);
    }
}
