// Pictures of the comment editing dialogs, the page tab dialog, the layout
// chooser and a page of four diagram containers (on the screen and printed at
// 300 pixels per inch with header, comment and footer), written beside the
// test program for a look; widgets are checked to lie inside their parents
// and printed texts inside the page.
#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "base/ui/fmtabfrm.h"
#include "base/ui/dialog_script.h"
#include "base/ui/prompt.h"
#include "diagram/fieldev.h"
#include "diagram/diacntn.h"
#include "diagram/diagram2d.h"
#include "diagram/fmcommnt.h"
#include "diagram/fmdiahdr.h"
#include "diagram/fmlayout.h"
#include "diagram/fmpagtab.h"
#include "diagram/gbcommnt.h"
#include "diagram/legcntn.h"
#include "diagram/arrange.h"
#include "diagram/contain.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/pgpage.h"
#include "base/ui/pixels.h"
#include <QApplication>
#include <QTabWidget>
#include "picture_checks.h"

namespace {

// Every visible child widget lies inside its parent.
void ExpectInside(const QWidget& top)
{
    // The search is recursive, so a nested widget is tested against its direct parent and not
    // against the top one.
    for (const QWidget* w : top.findChildren<QWidget*>()) {
        // Widgets on a tab page that is not selected are hidden and skipped here; a caller has to
        // switch the tab and check again. Pop-ups are windows of their own, with a position in
        // screen coordinates that says nothing about the parent.
        if (!w->isVisibleTo(&top) || w->isWindow() || !w->parentWidget())
            continue;
        // Both rectangles are in the parent's coordinates, so they compare directly. In a parent
        // 100 pixels wide, a child at x 90 may be 10 wide (columns 90 to 99) but not 11.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << w->metaObject()->className() << " " << w->objectName().toStdString() << " at (" << w->x() << ", "
            << w->y() << ", " << w->width() << " x " << w->height() << ") in "
            << w->parentWidget()->metaObject()->className();
    }
}

}  // namespace

// The script has to exist before Execute runs: it acts in the user's place, and the value it
// returns is the dialog's answer. Cancel is enough here, since only the look is examined.
TEST(CommentPicture, PageCommentDialog)
{
    TFieldEvaluator ev;
    THugeComment c;
    c.SetCaption(QStringLiteral("Plate 3, sensor 2 =[Date]"));
    c.SetCaptionVisible(true);
    c.SetText(QStringLiteral("Pencil-lead breaks at 100 mm distance.\nThreshold 40 dB, gain 34 dB."));
    c.SetCommentVisible(true);
    TDialogScript script([](TScaledDialogForm& d) {
        // Shown first, because the layout gives the widgets their final places only then; checks
        // and picture depend on it.
        d.show();
        ExpectInside(d);
        auto& dlg = dynamic_cast<TfmCommentML&>(d);
        // bottom() is the last row the tools cover, so the strict comparison allows them to touch
        // the button but not to share a row with it.
        EXPECT_LT(dlg.PnCommentTools()->geometry().bottom(), dlg.BtnOK()->y());
        EXPECT_TRUE(d.grab().save(OutPath(QStringLiteral("comment_dialog.png"))));
        return int(mrCancel);
    });
    TfmCommentML dlg;
    dlg.Execute(c, QStringLiteral("Page Caption and Comment"), QString(), QString(),
                QStringLiteral("PageTab_CaptionComment"), &ev);
}

TEST(CommentPicture, PageTabDialog)
{
    TTabForm form;
    for (const char* n : {"Waveform", "Wavelet", "3-D view"})
        form.AddPage(new QWidget, QString::fromLatin1(n), -1);
    TDialogScript script([](TScaledDialogForm& d) {
        d.show();
        ExpectInside(d);
        EXPECT_TRUE(d.grab().save(OutPath(QStringLiteral("page_tabs_dialog.png"))));
        return int(mrCancel);
    });
    TfmPageTabs::cExecute(&form);
}

TEST(CommentPicture, LayoutChooser)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("layout.ini"));
    {
        // The inner block closes the file, and so flushes it, before the dialog reads it.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The digit in the section's name is the number of clients that Execute is called with
        // below; a different number there would not match these five layouts.
        f.write("[ScreenLayoutsHeader]\nVersion=0100\n[ScreenLayouts4]\n"
                "Layout01=01050004\nLayout02=01020004\nLayout03=01070004\n"
                "Layout04=02040102 01030003\nLayout05=03010202 01020002 01020002\n");
    }
    TDialogScript script([](TScaledDialogForm& d) {
        d.show();
        ExpectInside(d);
        auto& dlg = dynamic_cast<TfmPageLayout&>(d);
        // One entry more than the five layouts written to the file.
        EXPECT_EQ(dlg.LvLayouts()->count(), 6);
        // Two columns of thumbnails side by side.
        const QRect r0 = dlg.LvLayouts()->visualItemRect(dlg.LvLayouts()->item(0));
        const QRect r1 = dlg.LvLayouts()->visualItemRect(dlg.LvLayouts()->item(1));
        // The same top means the same row: in a list of one column, item 1 would start below item
        // 0 and fail here.
        EXPECT_EQ(r0.top(), r1.top());
        EXPECT_GT(r1.left(), r0.right());
        EXPECT_TRUE(d.grab().save(OutPath(QStringLiteral("layout_chooser.png"))));
        return int(mrCancel);
    });
    TfmPageLayout dlg;
    // The file name must be set before Execute, or the dialog would not work from the list written
    // above.
    dlg.SetLayoutFileName(name);
    TArrangeCodeRawArray codes;
    // The code passed in equals Layout02 of the file.
    dlg.Execute(4, QStringLiteral("01020004"), codes);
}

namespace {

// Builds one filled container for the page test. The number n makes the four distinguishable: for
// n = 3 the X axis runs from 0 to 30 and the texts say "Channel 3" and "Sensor 3".
TDiagramContainer* MakeContainer(QWidget* Owner, int n)
{
    auto* c = new TDiagramContainer(Owner);
    // SetFont9 writes straight into the control's font object, so FontChanged has to follow to
    // make the control take it up. The labels and the legend below have fonts of their own and
    // need the same pair of calls.
    SetFont9(c->Font());
    c->FontChanged();
    auto* d = new TDiagram2D;
    d->SetBkgndColor(bcWhite);
    SetFont9(d->Font());
    d->Axis().SetUserUnitsX(0, 10 * n, 0);
    d->Axis().SetUserUnitsY(0, 100, 0);
    c->SetDiagram(d);
    for (TLabelLegend* l : {c->HeaderTop(), c->HeaderBot(), c->Comment()}) {
        SetFont9(l->Font());
        l->FontChanged();
    }
    TLegendControl* lg = c->Legend();
    SetFont9(lg->Font());
    lg->FontChanged();
    lg->SetBkgndColor(bcWhite);
    lg->AddLeft(QStringLiteral("Hits"), nullptr);
    lg->AddRight(QStringLiteral("Threshold"), nullptr);
    // The texts as the Diagram Comment dialog sets them.
    THugeComment comment;
    // arg() fills in %1 alone; the date macro stays in the text and is evaluated later. The page
    // test checks that no macro is left unevaluated in print.
    comment.SetCaption(QStringLiteral("Channel %1, =[Date]").arg(n));
    comment.SetCaptionVisible(true);
    comment.SetText(QStringLiteral("Sensor %1 at 120 mm").arg(n));
    comment.SetCommentVisible(true);
    TDiagramLegend texts;
    texts.HeaderBot().SetCaption(QStringLiteral("Time [ms]"));
    texts.HeaderBot().SetVisible(true);
    texts.HeaderBot().SetAlignment(taCenter);
    // Caption and comment travel in one object, the axis title under the diagram in the other.
    CopyContainerTexts(c, comment, texts);
    return c;
}

}  // namespace

// One page goes through the whole path: texts and containers are set, the layout is checked on the
// screen, then the page is printed twice, into an image for the lines and into a recorder for the
// texts.
TEST(CommentPicture, PageWithFourContainers)
{
    TBasicPage page;
    page.resize(900, 640);
    page.SetCaption(QStringLiteral("Overview"));
    for (TLabelLegend* l : {page.Header(), page.Comment(), page.Footer()}) {
        l->Font().Name = QStringLiteral("DejaVu Sans");
        l->FontChanged();
    }
    page.HugeComment().SetCaption(QStringLiteral("Plate test, page =[TabName]"));
    page.HugeComment().SetCaptionVisible(true);
    page.HugeComment().SetText(QStringLiteral("Pencil-lead breaks on a 5 mm steel plate, four sensors."));
    page.HugeComment().SetCommentVisible(true);
    // Carries the texts of HugeComment over to the header and comment labels and makes the page's
    // caption known to the TabName macro, so it comes after both are set.
    page.UpdateComments();
    // The loop over the printed texts recognizes the footer by its first word, "Printed"; no other
    // text may begin with it.
    page.Footer()->SetCaption(QStringLiteral("Printed by the picture test"));
    auto* arranger = new TArranger(page.Container());
    SetWidgetAlign(arranger, alClient);
    std::vector<TFocusControl*> list;
    for (int n = 1; n <= 4; ++n)
        list.push_back(MakeContainer(arranger, n));
    // The codes are computed before the call. A failed conversion is reported with EXPECT, because
    // ASSERT returns without a value and would not compile in a lambda that returns one.
    arranger->BuildByCodeInsertClients([] {
        TArrangeCodeRawArray codes;
        EXPECT_TRUE(StrToArrangeCodes(QStringLiteral("02040102 01030003"), codes));
        return codes;
    }(), list);
    // No placement by hand: the containers place their bands when shown.
    page.show();
    // Delivers the pending layout and paint events, so that the picture and the geometries below
    // are the settled ones.
    QApplication::processEvents();
    ASSERT_TRUE(page.grab().save(OutPath(QStringLiteral("page_screen.png"))));
    EXPECT_GE(page.Header()->height(), QFontMetrics(page.Header()->Font().ToQFont()).height());
    EXPECT_EQ(page.Header()->geometry().top(), 0);
    // Header, arranger and comment must join without gap or overlap: a header of 30 rows covers 0
    // to 29, so the arranger starts at 30. The comment ends at row 639, the last of the 640.
    EXPECT_EQ(arranger->geometry().top(), page.Header()->geometry().bottom() + 1);
    EXPECT_EQ(page.Comment()->geometry().top(), arranger->geometry().bottom() + 1);
    EXPECT_EQ(page.Comment()->geometry().bottom(), 639);

    // A4-like page at 300 pixels per inch on a preview target: the footer
    // goes below the frame.
    const int W = 2400, H = 1700, F = 100;
    // The devices are 1800 rows high, but the output rectangle set below has only 1700; the
    // remaining 100 rows are the room for the footer.
    QImage print = WhiteImage(W, H + F, 300);
    TRecordingPaintDevice dev(W, H + F, 300);
    for (QPaintDevice* d : std::initializer_list<QPaintDevice*>{&print, &dev}) {
        TCanvas canvas;
        ASSERT_TRUE(canvas.Begin(d));
        TTargetInfo target(tdPreview, &canvas, 300);
        target.SetOutRect(QRect(0, 0, W, H));
        page.Print(&target);
        canvas.End();
    }
    ASSERT_TRUE(print.save(OutPath(QStringLiteral("page_300ppi.png"))));
    // Guards against an empty success: the page's own three labels alone could not give so many
    // texts, so the containers must have printed theirs.
    EXPECT_GT(CheckTexts(dev, W, H + F, QStringLiteral("page 300 ppi")), 20);
    int footers = 0;
    for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text)) {
        EXPECT_FALSE(p.text.contains(QStringLiteral("=["))) << p.text.toStdString();
        if (p.text.startsWith(QStringLiteral("Printed "))) {
            ++footers;
            // The footer starts at row 1700 or lower, and every other text ends above that row.
            EXPECT_GE(RecordedTextBox(p).top(), H);
        } else {
            EXPECT_LT(RecordedTextBox(p).bottom(), H) << p.text.toStdString();
        }
    }
    EXPECT_EQ(footers, 1);
    // Either of the last two rows, 1699 or 1698, may carry the line.
    EXPECT_TRUE(IsInk(print, W / 2, H - 1) || IsInk(print, W / 2, H - 2));  // the frame's bottom edge
    // The footer is shown for printing only and must be hidden again afterwards.
    EXPECT_FALSE(page.Footer()->IsVisibleFlag());
}

// Takes a picture of both tabs of one dialog, filled from a container whose labels are set
// directly.
TEST(CommentPicture, DiagramCommentDialog)
{
    TDiagramContainer c;
    c.resize(400, 300);
    c.HeaderTop()->SetCaption(QStringLiteral("Channel 1, =[Date]"));
    c.HeaderTop()->show();
    c.HeaderBot()->SetCaption(QStringLiteral("Time [ms]"));
    c.Comment()->SetCaption(QStringLiteral("Sensor 1 at 120 mm"));
    c.Comment()->show();
    // This setting belongs to the class and outlives a dialog, so it is put into a known state:
    // the first picture has to show the text tab.
    TfmDiaHeader::SetLegendTabActive(false);
    TDialogScript script([](TScaledDialogForm& d) {
        auto& dlg = dynamic_cast<TfmDiaHeader&>(d);
        d.show();
        ExpectInside(d);
        EXPECT_TRUE(d.grab().save(OutPath(QStringLiteral("diagram_comment_text.png"))));
        dlg.PnDiaLegend2D()->OnDefaults = [] {};
        dlg.PageControl()->setCurrentIndex(1);
        // The legend panel was hidden during the first check and therefore skipped; it can be
        // checked only after the switch of tabs.
        ExpectInside(*dlg.PnDiaLegend2D());
        EXPECT_TRUE(d.grab().save(OutPath(QStringLiteral("diagram_comment_legend.png"))));
        return int(mrCancel);
    });
    TfmDiaHeader::cExecute(&c, false);
}
