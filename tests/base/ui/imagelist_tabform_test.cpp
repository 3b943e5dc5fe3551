/*
 * Tests the named image lists, the tabbed form and the built-in artwork. Image lists keep their
 * sources by name in one shared collection, and a list that has a disabled twin fills it with grey
 * copies. The tab form carries out a page change only after the current event, so its tests run
 * the event loop before they look at the result. The artwork tests read single pixels to prove
 * that transparency and disabled copies survive the way from resource to list or glyph.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "base/ui/fminfo.h"
#include "base/ui/fmtabfrm.h"
#include "base/ui/hdctools.h"
#include "base/ui/nyimagelist.h"
#include "base/ui/resimages.h"

namespace {

QImage Solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

void Pump()
{
    // Handling one event can post another, so the queue is run several times to let delayed page
    // changes and layouts finish.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

}  // namespace

TEST(NyImageList, TwinGetsDisabledCopyAndForceAddsAgain)
{
    QWidget form;
    // Declared after the form, so it is destroyed first and leaves its parent before the form
    // deletes its children.
    TNyImageList list(&form);
    EXPECT_EQ(list.Size(), QSize(16, 16));
    ASSERT_NE(list.DisabledImages(), nullptr);
    const int a = list.Add(QStringLiteral("t_red"), Solid(16, 16, Qt::red));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(list.DisabledImages()->Name(0), QStringLiteral("t_red") + TNyImageList::DisabledSuffix);
    // Disabled: grey at 80 % opacity.
    const QColor d = list.DisabledImages()->Image(0).pixelColor(3, 3);
    EXPECT_EQ(d.red(), d.green());
    EXPECT_EQ(d.green(), d.blue());
    // 80 % of 255 is 204; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(d.alpha(), 204, 1);
    // The same name and size again is reused; forced, it is added.
    EXPECT_EQ(list.Add(QStringLiteral("t_red"), Solid(16, 16, Qt::red)), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Add(QStringLiteral("t_red"), Solid(16, 16, Qt::red), true), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.DisabledImages()->Count(), 2);
    // Another size of the name is another source in the shared collection.
    EXPECT_EQ(list.Add(QStringLiteral("t_red"), Solid(32, 32, Qt::red)), 2);
    // The list now has three entries but the collection only two sources, one for each size: the
    // forced entry added none. The count holds only as long as no other test uses this name.
    EXPECT_EQ(TImageCollection::Shared().SourceCount(QStringLiteral("t_red")), 2);
}

TEST(NyImageList, ListsShareTheCollectionByName)
{
    TNyImageList one, two;
    one.Add(QStringLiteral("t_shared_a"), Solid(16, 16, Qt::blue));
    two.Add(QStringLiteral("t_other"), Solid(16, 16, Qt::green));
    // In list two the name sits at another index than in the collection
    // order; reuse is decided by name.
    EXPECT_EQ(two.Add(QStringLiteral("t_shared_a"), Solid(16, 16, Qt::blue)), 1);
    // "t_other" took index 0, so the shared name got index 1, and adding it again returns that
    // same index.
    EXPECT_EQ(two.Add(QStringLiteral("t_shared_a"), Solid(16, 16, Qt::blue)), 1);
    EXPECT_EQ(two.Image(1).pixelColor(0, 0), QColor(Qt::blue));
}

TEST(NyImageList, MaskedMakesExactlyMaskPixelsTransparent)
{
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    // One level away from the mask colour, so this pixel must stay opaque: the match is exact,
    // without tolerance.
    img.setPixel(1, 0, qRgb(254, 0, 255));
    img.setPixel(2, 1, qRgb(10, 20, 30));
    TNyImageList list;
    // The list takes the size of the image, so every pixel read back is one that was put in, with
    // no scaling between.
    list.SetSize(4, 2);
    // Magenta reads the same with red and blue exchanged, so the byte order of the colour value
    // does not matter here.
    const int i = list.AddMasked(QStringLiteral("t_masked"), img, 0x00FF00FF);
    ASSERT_EQ(i, 0);
    const QImage out = list.Image(0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool magenta = img.pixel(x, y) == qRgb(255, 0, 255);
            EXPECT_EQ(qAlpha(out.pixel(x, y)), magenta ? 0 : 255) << x << "," << y;
        }
    // A null image and an unknown resource are both answered with -1.
    EXPECT_EQ(list.AddMasked(QStringLiteral("t_none"), QImage(), 0), -1);
    EXPECT_EQ(list.AddBmpResource(QStringLiteral("no such resource"), false), -1);
    EXPECT_GE(list.AddMaskedBmpResource(QStringLiteral("bmpglBtnHelp"), QStringLiteral("t_help")), 0);
}

TEST(NyImageList, IconTransparencyFromMaskOrCornerColour)
{
    // Colour: green with a blue bottom-left pixel and a red one beside it.
    QImage color(4, 2, QImage::Format_RGB32);
    color.fill(QColor(0, 200, 0));
    color.setPixel(0, 1, qRgb(0, 0, 255));
    color.setPixel(1, 1, qRgb(255, 0, 0));
    // Mask: white (transparent) in the left column, black elsewhere.
    QImage mask(4, 2, QImage::Format_RGB32);
    mask.fill(Qt::black);
    mask.setPixel(0, 0, qRgb(255, 255, 255));
    mask.setPixel(0, 1, qRgb(255, 255, 255));
    TNyImageList list;
    list.SetSize(4, 2);

    const int masked = list.AddIcon(QStringLiteral("t_icon_masked"), color, mask, TNyImageList::icMaskedIcon);
    ASSERT_GE(masked, 0);
    const QImage m = list.Image(masked);
    // Only the mask decides here. The green pixel at the top left becomes clear although its
    // colour is opaque elsewhere in the icon.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qAlpha(m.pixel(x, y)), x == 0 ? 0 : 255) << x << "," << y;
    EXPECT_EQ(m.pixel(1, 1), qRgba(255, 0, 0, 255));

    // Without a mask the bottom-left colour (blue) is the transparent one.
    const int cornered = list.AddIcon(QStringLiteral("t_icon_corner"), color, QImage(), TNyImageList::icNoMask);
    ASSERT_GE(cornered, 0);
    const QImage c = list.Image(cornered);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qAlpha(c.pixel(x, y)), x == 0 && y == 1 ? 0 : 255) << x << "," << y;

    // A mask of another size is refused.
    const QImage narrowMask(3, 2, QImage::Format_RGB32);
    EXPECT_EQ(list.AddIcon(QStringLiteral("t_icon_bad"), color, narrowMask, TNyImageList::icMaskedIcon), -1);
}

TEST(NyImageList, OwnedByTheForm)
{
    QWidget form;
    auto* child = new QWidget(&form);
    QPointer<TNyImageList> list = new TNyImageList(child);
    // The list attaches itself to the window that holds the child, not to the child, and therefore
    // survives the child's deletion below.
    EXPECT_EQ(list->parent(), &form);
    bool destroyed = false;
    list->OnDestroy = [&] { destroyed = true; };
    delete child;
    EXPECT_FALSE(list.isNull());
    // Deleted by hand while the flag still exists: the form is destroyed after the flag, so its
    // cleanup would call OnDestroy with a dangling reference.
    delete list.data();
    EXPECT_TRUE(destroyed);
}

namespace {
// A shown form with three pages and a counter of reported tab changes. The pages are made without
// a parent and handed to the form, which deletes a page when it is removed.
struct TTabFixture : ::testing::Test {
    TTabForm form;
    QWidget *p1 = new QWidget, *p2 = new QWidget, *p3 = new QWidget;
    int changes = 0;
    void SetUp() override
    {
        form.resize(300, 200);
        form.OnTabChange = [this](TTabForm*) { ++changes; };
        form.AddPage(p1, QStringLiteral("One"), -1);
        form.AddPage(p2, QStringLiteral("Two"), -1);
        form.AddPage(p3, QStringLiteral("Three"), -1);
        form.show();
        Pump();
        // Reports that came while the pages were being added do not count; each test starts from
        // zero.
        changes = 0;
    }
};
}  // namespace

TEST_F(TTabFixture, PagesByIndexAndName)
{
    EXPECT_EQ(form.Count(), 3);
    EXPECT_EQ(form.ActivePage(), p1);
    // Page numbers count from 1 here, so 0 and 4 lie just outside the three pages. ActivePageIndex
    // counts from 0 instead.
    EXPECT_EQ(form.GetPageControl(0), nullptr);
    EXPECT_EQ(form.GetPageControl(4), nullptr);
    EXPECT_EQ(form.GetPageControl(2), p2);
    EXPECT_EQ(form.FindPage(QStringLiteral("Three")), p3);
    EXPECT_EQ(form.FindPage(QStringLiteral("Four")), nullptr);
    QWidget stranger;
    EXPECT_EQ(form.IndexOfPage(&stranger), -1);
    EXPECT_TRUE(form.NameOfPage(&stranger).isEmpty());
    // The picture stays hidden while the form has pages. isVisibleTo asks for the widget's own
    // state, whether or not the form is on the screen.
    EXPECT_FALSE(form.Picture()->isVisibleTo(&form));
}

TEST_F(TTabFixture, RefusedChangeKeepsPageAndFiresNothing)
{
    form.OnAllowChangeTab = [](int) { return false; };
    form.SetActivePageIndex(2);
    // Without this, a change that was merely postponed would look like a refused one.
    Pump();
    EXPECT_EQ(form.ActivePageIndex(), 0);
    EXPECT_TRUE(p1->isVisible());
    EXPECT_EQ(changes, 0);
    // The callback gets the index of the wanted page, counted from 0, so only "Three" may be
    // opened.
    form.OnAllowChangeTab = [](int t) { return t == 2; };
    form.SetActivePageIndex(1);
    form.SetActivePageIndex(2);
    EXPECT_EQ(changes, 0);  // carried out after the current event
    Pump();
    EXPECT_EQ(form.ActivePage(), p3);
    EXPECT_TRUE(p3->isVisible());
    EXPECT_FALSE(p1->isVisible());
    // The refused request for page 1 reports no change, so only the move to page 2 is counted.
    EXPECT_EQ(changes, 1);
}

TEST_F(TTabFixture, NavigationKeys)
{
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&form, &end);
    Pump();
    EXPECT_EQ(form.ActivePageIndex(), 2);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // End went to the form itself, this key goes to the tab bar: both places handle navigation.
    QApplication::sendEvent(form.TabSet(), &right);
    Pump();
    EXPECT_EQ(form.ActivePageIndex(), 2);  // clamped
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(form.TabSet(), &up);
    Pump();
    EXPECT_EQ(form.ActivePageIndex(), 1);
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ShiftModifier);
    QApplication::sendEvent(&form, &home);
    Pump();
    EXPECT_EQ(form.ActivePageIndex(), 1);  // not without modifiers
}

TEST_F(TTabFixture, RemovingPagesAndPicture)
{
    QWidget stranger;
    // A widget that is not a page is ignored and not deleted, which matters as this one lives on
    // the stack.
    form.RemoveControl(&stranger);
    EXPECT_EQ(form.Count(), 3);
    QPointer<QWidget> gone = p2;
    form.RemoveControl(p2);
    // The page was deleted along with its tab, so p2 must not be used from here on.
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(form.Count(), 2);
    form.SetPnInetShow(true);
    // The request to show the panel has no visible effect while pages remain.
    EXPECT_FALSE(form.PanelInternet()->isVisibleTo(&form));
    form.RemoveControl(p1);
    form.RemoveControl(p3);
    Pump();
    EXPECT_EQ(form.Count(), 0);
    // Removing the last page brings the picture back.
    EXPECT_TRUE(form.Picture()->isVisibleTo(&form));
    // no address configured: no panel of links to nowhere
    EXPECT_FALSE(form.PanelInternet()->HasAddress());
    EXPECT_FALSE(form.PanelInternet()->isVisibleTo(&form));
    // Only a mail address is set, so the panel may appear now, with the mail label but without the
    // web one.
    form.PanelInternet()->SetMailAddress(QStringLiteral("support@example.org"));
    form.SetPnInetShow(true);
    EXPECT_TRUE(form.PanelInternet()->isVisibleTo(&form));
    EXPECT_TRUE(form.PanelInternet()->LbMail()->isVisibleTo(&form));
    EXPECT_FALSE(form.PanelInternet()->LbWWW()->isVisibleTo(&form));
}

TEST_F(TTabFixture, ScreenPageListReordersAndRenames)
{
    QWidget stranger;
    // The second entry names a widget that is no page. p1, the third entry, still ends up as page
    // 3, and p2, which is not listed, keeps its old name.
    form.SetScreenPageList({{QStringLiteral("C"), p3}, {QStringLiteral("X"), &stranger}, {QStringLiteral("A"), p1}});
    EXPECT_EQ(form.GetPageControl(1), p3);
    EXPECT_EQ(form.NameOfPage(p3), QStringLiteral("C"));
    EXPECT_EQ(form.TabSet()->tabText(0), QStringLiteral("C"));
    EXPECT_EQ(form.GetPageControl(3), p1);
    EXPECT_EQ(form.TabSet()->tabText(2), QStringLiteral("A"));
    EXPECT_EQ(form.NameOfPage(p2), QStringLiteral("Two"));
    // The selection follows the widget, not the index: p1 moved from tab 0 to tab 2.
    EXPECT_EQ(form.ActivePage(), p1);  // still the active page
    EXPECT_TRUE(p1->isVisible());
}

TEST(Artwork, OwnImagesExist)
{
    for (const char* n : {"bmpglBtnHelp", "bmpglBtnDelete", "bmp_Mail", "bmp_Explorer", "fminfo_Header", "MAINICON"})
        EXPECT_FALSE(ResourceImage(QString::fromLatin1(n)).isNull()) << n;
    // Two 16 x 16 pictures side by side: the image and its disabled copy.
    EXPECT_EQ(ResourceImage(QStringLiteral("bmpglBtnSave")).size(), QSize(32, 16));
    EXPECT_TRUE(ResourceImage(QStringLiteral("unknown")).isNull());
    EXPECT_FALSE(MainIcon().isNull());
}

TEST(Artwork, ImageListsAndGlyphsTakeTheImageBesideItsDisabledCopy)
{
    // "bmpglBtnHelp": a blue disc (30, 90, 200) with a white "?" on a
    // transparent square, beside its grey copy. "bmp_Mail": one 16 x 16
    // envelope filled with (250, 240, 200) on a transparent square.
    const QColor blue(30, 90, 200), envelope(250, 240, 200);
    const QColor face = ColorToQColor(clBtnFace);
    TNyImageList list;
    list.SetSize(16, 16);
    const int help = ImageListAddResBitmap(&list, QStringLiteral("bmpglBtnHelp"));
    const int mail = list.AddMaskedBmpResource(QStringLiteral("bmp_Mail"), QStringLiteral("t_art_mail"));
    ASSERT_GE(help, 0);
    ASSERT_GE(mail, 0);
    EXPECT_EQ(ImageListAddResBitmap(&list, QStringLiteral("no such resource")), -1);
    // Stored as 16 x 16 (not half of the envelope, not the pair).
    EXPECT_TRUE(TImageCollection::Shared().HasSourceOfSize(QStringLiteral("bmpglBtnHelp"), QSize(16, 16)));
    EXPECT_EQ(TImageCollection::Shared().SourceCount(QStringLiteral("t_art_mail")), 1);
    EXPECT_TRUE(TImageCollection::Shared().HasSourceOfSize(QStringLiteral("t_art_mail"), QSize(16, 16)));
    // One pixel to look up, with its expected alpha. The colour is compared only for opaque
    // pixels, so the transparent probes leave it empty.
    struct Probe {
        int index, x, y;
        int alpha;
        QColor color;
    };
    for (const Probe& p : {Probe{help, 0, 0, 0, {}}, Probe{help, 15, 15, 0, {}}, Probe{help, 3, 8, 255, blue},
                           Probe{mail, 0, 0, 0, {}}, Probe{mail, 4, 10, 255, envelope},
                           Probe{mail, 15, 15, 0, {}}}) {
        // Reading in one fixed format without premultiplied alpha makes the colours comparable,
        // whatever format the list returns.
        const QImage img = list.Image(p.index).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(16, 16));
        const QRgb c = img.pixel(p.x, p.y);
        EXPECT_EQ(qAlpha(c), p.alpha) << p.index << " at " << p.x << "," << p.y;
        if (p.alpha == 255) {
            EXPECT_EQ(QColor(c).rgb(), p.color.rgb()) << p.index << " at " << p.x << "," << p.y;
        }
    }

    // Glyphs on the button face: no black where the artwork is transparent,
    // one image wide, or two with the grey copy.
    QImage g;
    ASSERT_TRUE(MakeGlyphFromResource(QStringLiteral("bmp_Mail"), g, false));
    EXPECT_EQ(g.size(), QSize(16, 16));
    EXPECT_EQ(g.pixelColor(0, 0), face);
    EXPECT_EQ(g.pixelColor(4, 10), envelope);
    ASSERT_TRUE(MakeGlyphFromResource(QStringLiteral("bmpglBtnHelp"), g, true));
    EXPECT_EQ(g.size(), QSize(32, 16));
    // The outer corners of the pair and the first pixel of the disabled half, all transparent in
    // the artwork.
    for (const QPoint pt : {QPoint(0, 0), QPoint(31, 15), QPoint(16, 0)})
        EXPECT_EQ(g.pixelColor(pt), face) << pt.x() << "," << pt.y();
    EXPECT_EQ(g.pixelColor(3, 8), blue);
    // x = 19 is the disabled counterpart of x = 3, 16 pixels further right. The disc's grey is 0.3
    // * 30 + 0.59 * 90 + 0.11 * 200, about 84.
    EXPECT_EQ(g.pixelColor(19, 8), QColor(127, 127, 127));  // grey 84, lightened to 127
    ASSERT_TRUE(MakeGlyphFromResource(QStringLiteral("bmp_Explorer"), g, true));
    EXPECT_EQ(g.size(), QSize(32, 16));

    // Image and mask: the mask is white exactly where the image is clear.
    QImage image, mask;
    ASSERT_TRUE(LoadImageMaskHalves(QStringLiteral("bmp_Mail"), image, mask));
    // The envelope has no second half to serve as a mask, so the image keeps its full width and
    // the mask follows its transparency.
    EXPECT_EQ(image.size(), QSize(16, 16));
    ASSERT_EQ(mask.size(), QSize(16, 16));
    EXPECT_EQ(mask.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(mask.pixel(4, 10), qRgb(0, 0, 0));
    ASSERT_TRUE(LoadImageMaskHalves(QStringLiteral("bmpglBtnHelp"), image, mask));
    EXPECT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(mask.pixel(3, 8), qRgb(0, 0, 0));
    EXPECT_FALSE(LoadImageMaskHalves(QStringLiteral("no such resource"), image, mask));
}

TEST(TabForm, TabBarAtLeastAsHighAsTheStyleWants)
{
    // A plain tab bar of the same font and shape says what the style wants.
    for (const int points : {9, 11, 16}) {
        QFont f(QStringLiteral("DejaVu Sans"), points);
        QTabBar ref;
        ref.setShape(QTabBar::RoundedSouth);
        ref.setFont(f);
        ref.addTab(QStringLiteral("Waveform"));
        // Read after a tab is added, since the hint depends on the tab's text and font. 20 pixels
        // is the least height, even for small fonts.
        const int want = std::max(20, ref.sizeHint().height());

        TTabForm form;
        // The font is set before the form is shown, so the bar is measured with it from the start.
        form.setFont(f);
        form.resize(400, 300);
        form.show();
        Pump();
        // An empty bar has to have the full height already, so it does not jump when the first
        // page arrives.
        EXPECT_GE(form.TabSet()->height(), want) << points << " pt, no page";
        form.AddPage(new QWidget, QStringLiteral("Waveform"), -1);
        Pump();
        EXPECT_GE(form.TabSet()->height(), want) << points << " pt";
        // QRect::bottom() is the last row inside the rectangle, so height - 1 means that the bar
        // sits flush on the lower edge.
        EXPECT_EQ(form.TabSet()->geometry().bottom(), form.height() - 1);
    }
}
