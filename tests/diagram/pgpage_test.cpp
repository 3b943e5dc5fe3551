/*
 * Prints a page of 400 x 300 pixels and checks where its frame, header, comment and footer land,
 * and that the screen layout is the same afterwards. The fixture fills the page with one plain
 * client; PrintOn prints it and Geometries takes the state to compare before and after. Texts are
 * read from a recording device, lines from the pixels of an image. The client can be made to throw
 * during printing, to test the way back from a failure. The remaining tests follow a caption from
 * HugeComment or the edit dialog through the labels and macros into print.
 */
#include "diagram/pgpage.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <stdexcept>

#include "base/ui/pixels.h"
#include "base/ui/dialog_script.h"
#include "base/ui/prompt.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/contain.h"
#include "diagram/fieldev.h"
#include "diagram/fmcommnt.h"
#include "diagram/gbcommnt.h"
#include "diagram/leglabel.h"
#include "picture_checks.h"

namespace {

// A client of the page's arrangement that fails when printed.
class TFailingControl : public TBasicControl {
public:
    using TBasicControl::TBasicControl;
    // Off at first, so that the same client serves the tests in which printing succeeds.
    bool Fail = false;

protected:
    void DoPrint(const QRect& R) override
    {
        // The exception leaves from the middle of the page's Print, when the page may already have
        // changed its layout for the printer.
        if (Fail)
            throw std::runtime_error("printer gone");
        TBasicControl::DoPrint(R);
    }
};

class Page : public testing::Test {
protected:
    void SetUp() override
    {
        FPage.resize(400, 300);
        FPage.SetCaption(QStringLiteral("Overview"));
        FClient = new TFailingControl(FPage.Container());
        // Without a border and on white the client leaves no ink, so any ink the tests find comes
        // from the page itself.
        FClient->SetBorderStyle(bsNone);
        FClient->SetBkgndColor(bcWhite);
        SetWidgetAlign(FClient, alClient);
        for (TLabelLegend* l : {FPage.Header(), FPage.Comment()}) {
            SetFont9(l->Font());
            l->FontChanged();
        }
        FPage.show();
        // From the outside in: the client can fill the container only when the container has its
        // own size.
        FPage.OutMost()->AlignControls();
        FPage.Container()->AlignControls();
    }
    // Page printed on a target of the kind into a device of w x h, into the
    // page's own size at the top left.
    void PrintOn(QPaintDevice& dev, TTargetDisplay kind, QRect* after = nullptr)
    {
        TCanvas canvas;
        // A failed ASSERT leaves only this helper; the calling test goes on with an empty device.
        ASSERT_TRUE(canvas.Begin(&dev));
        // With 96 pixels per inch and an output rectangle of the page's own size, the expected
        // positions can be read as screen pixels.
        TTargetInfo target(kind, &canvas, 96);
        target.SetOutRect(QRect(0, 0, 400, 300));
        FPage.Print(&target);
        // Read after Print, to show that the caller's rectangle comes back unchanged even where a
        // footer was placed.
        if (after)
            *after = target.OutRect();
        canvas.End();
    }
    // The footer is left out; the tests look at its visible flag instead.
    std::vector<QRect> Geometries() const
    {
        return {FPage.OutMost()->geometry(), FPage.Container()->geometry(), FClient->geometry(),
                FPage.Header()->geometry(), FPage.Comment()->geometry()};
    }
    TBasicPage FPage;
    // Borrowed: the client is a child of the page's container and is deleted with it.
    TFailingControl* FClient = nullptr;
};

}  // namespace

TEST_F(Page, HiddenCaptionAndCommentPrintOnlyTheFrame)
{
    EXPECT_FALSE(FPage.Header()->IsVisibleFlag());
    EXPECT_FALSE(FPage.Comment()->IsVisibleFlag());
    // The device is 100 rows higher than the output rectangle, so drawing below the page would be
    // noticed.
    TRecordingPaintDevice dev(400, 400, 96);
    PrintOn(dev, tdBitmap);
    EXPECT_TRUE(dev.OfKind(TRecordedPrimitive::Text).empty());

    QImage img = WhiteImage(400, 400);
    QRect after;
    PrintOn(img, tdBitmap, &after);
    EXPECT_EQ(after, QRect(0, 0, 400, 300));
    // The print-only frame along the edges of the output rectangle, nothing
    // inside it; on the screen the container has no frame.
    EXPECT_TRUE(IsInk(img, 0, 150));
    EXPECT_TRUE(IsInk(img, 200, 0));
    // The rectangle covers columns 0 to 399 and rows 0 to 299, so these are its last column and,
    // in the next check, its last row.
    EXPECT_TRUE(IsInk(img, 399, 150));
    EXPECT_TRUE(IsInk(img, 200, 299));
    EXPECT_FALSE(IsInk(img, 200, 150));
    EXPECT_FALSE(IsInk(img, 200, 310));
    EXPECT_EQ(FPage.Container()->ClientInset(), 0);
}

TEST_F(Page, FooterIsPrintedBelowTheFrameOnPreviewOnly)
{
    FPage.Footer()->SetCaption(QStringLiteral("Printed footer"));
    const std::vector<QRect> before = Geometries();

    TRecordingPaintDevice dev(400, 400, 96);
    QRect after;
    PrintOn(dev, tdPreview, &after);
    EXPECT_EQ(after, QRect(0, 0, 400, 300));
    const auto texts = dev.OfKind(TRecordedPrimitive::Text);
    // Header and comment are hidden, so the footer is the only text. ASSERT, because the lines
    // below read the first element.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, QStringLiteral("Printed footer"));
    const QRectF box = RecordedTextBox(texts[0]);
    EXPECT_GE(box.top(), 300);
    EXPECT_LT(box.bottom(), 330);
    // 7 points at 96 pixels per inch.
    EXPECT_EQ(texts[0].font.pixelSize(), 9);
    QImage img = WhiteImage(400, 400);
    PrintOn(img, tdPreview);
    EXPECT_TRUE(IsInk(img, 200, 299));  // the frame keeps its place

    // A bitmap export keeps the rectangle: the footer goes inside it.
    TRecordingPaintDevice bmp(400, 400, 96);
    // Here nothing may go below row 299, although the device has room there: the rectangle is the
    // whole picture.
    PrintOn(bmp, tdBitmap);
    const auto bmpTexts = bmp.OfKind(TRecordedPrimitive::Text);
    ASSERT_EQ(bmpTexts.size(), 1u);
    EXPECT_LT(RecordedTextBox(bmpTexts[0]).bottom(), 300);

    EXPECT_FALSE(FPage.Footer()->IsVisibleFlag());
    // Three prints on two kinds of target have run by now, and none may leave a trace in the
    // screen layout.
    EXPECT_EQ(Geometries(), before);
}

TEST_F(Page, ScreenLayoutSurvivesAFailingPrint)
{
    FPage.HugeComment().SetCaption(QStringLiteral("Head"));
    // A visible header gives the failed print a layout of several parts to restore, not just the
    // client.
    FPage.HugeComment().SetCaptionVisible(true);
    FPage.UpdateComments();
    FPage.Container()->AlignControls();
    FPage.Footer()->SetCaption(QStringLiteral("footer"));
    const std::vector<QRect> before = Geometries();
    FClient->Fail = true;
    QImage img = WhiteImage(400, 400);
    // PrintOn is not used, because the exception would leave it before the target's rectangle
    // could be read.
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&img));
    TTargetInfo target(tdPreview, &canvas, 96);
    target.SetOutRect(QRect(0, 0, 400, 300));
    // The page must pass the client's exception on to the caller, not swallow it.
    EXPECT_THROW(FPage.Print(&target), std::runtime_error);
    canvas.End();
    EXPECT_EQ(target.OutRect(), QRect(0, 0, 400, 300));
    EXPECT_FALSE(FPage.Footer()->IsVisibleFlag());
    EXPECT_TRUE(FPage.Header()->IsVisibleFlag());
    // Matching geometries alone would not reveal alignment left switched off; the page would then
    // ignore the next change of size.
    EXPECT_FALSE(FPage.OutMost()->AlignDisabled());
    EXPECT_FALSE(FPage.Container()->AlignDisabled());
    EXPECT_EQ(Geometries(), before);
}

TEST_F(Page, TabNameMacroFollowsRenames)
{
    TFieldEvaluator* ev = FPage.Evaluator();
    // Before the first UpdateComments the macro is not known, and an unknown macro stays in the
    // text as it is. The angle brackets show that the text around it is kept.
    EXPECT_EQ(ev->EvaluateString(nullptr, QStringLiteral("<=[TabName]>")), QStringLiteral("<=[TabName]>"));
    FPage.UpdateComments();
    EXPECT_EQ(ev->EvaluateString(nullptr, QStringLiteral("<=[TabName]>")), QStringLiteral("<Overview>"));
    FPage.SetCaption(QStringLiteral("Details"));
    FPage.UpdateComments();
    // The lower-case spelling checks that macro names are matched without regard to case.
    EXPECT_EQ(ev->EvaluateString(nullptr, QStringLiteral("<=[tabname]>")), QStringLiteral("<Details>"));
    int tabNames = 0;
    for (int i = 0; i < ev->FieldCount(); ++i)
        tabNames += ev->Fields()[i]->Macro() == QLatin1String("=[TabName]");
    // The second UpdateComments has to renew the existing field; adding another one would give 2
    // here.
    EXPECT_EQ(tabNames, 1);
}

TEST_F(Page, EditPageCommentShowsHeaderAndCommentOnOk)
{
    {
        // The block ends this script before the next one is made, so each dialog is answered by
        // its own.
        TDialogScript cancel([](TScaledDialogForm& d) {
            auto& dlg = dynamic_cast<TfmCommentML&>(d);
            dlg.PnCommentTools()->MoCaption()->Memo()->setPlainText(QStringLiteral("ignored"));
            return int(mrCancel);
        });
        EXPECT_FALSE(FPage.EditPageComment(QStringLiteral("Page Caption and Comment"), QString(), QString()));
        // The text typed before Cancel must not have reached the page.
        EXPECT_EQ(FPage.HugeComment().Caption(), QString());
        EXPECT_FALSE(FPage.Header()->IsVisibleFlag());
    }
    TDialogScript ok([](TScaledDialogForm& d) {
        auto& dlg = dynamic_cast<TfmCommentML&>(d);
        EXPECT_EQ(dlg.HelpJump(), QStringLiteral("PageTab_CaptionComment"));
        dlg.PnCommentTools()->MoCaption()->Memo()->setPlainText(QStringLiteral("Page =[TabName]"));
        // A click toggles the box, so this relies on the caption being hidden at the start; the
        // same holds for the comment.
        dlg.PnCommentTools()->MoCaption()->Tools()->CbVisible()->click();
        dlg.PnCommentTools()->MoComment()->Memo()->setPlainText(QStringLiteral("Notes"));
        dlg.PnCommentTools()->MoComment()->Tools()->CbVisible()->click();
        return int(mrOk);
    });
    EXPECT_TRUE(FPage.EditPageComment(QStringLiteral("Page Caption and Comment"), QString(), QString()));
    EXPECT_TRUE(FPage.Header()->IsVisibleFlag());
    // The label keeps the macro as typed; it is evaluated only for output, as "Page Overview"
    // below.
    EXPECT_EQ(FPage.Header()->Caption(), QStringLiteral("Page =[TabName]"));
    EXPECT_TRUE(FPage.Comment()->IsVisibleFlag());
    EXPECT_EQ(FPage.Comment()->Caption(), QStringLiteral("Notes"));

    TRecordingPaintDevice dev(400, 400, 96);
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&dev));
    TTargetInfo target(tdBitmap, &canvas, 96);
    target.SetOutRect(QRect(0, 0, 400, 300));
    FPage.Print(&target);
    canvas.End();
    QStringList texts;
    for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text))
        texts << p.text;
    // The exact list also fixes the order, header before comment, and excludes any further text.
    EXPECT_EQ(texts, (QStringList{"Page Overview", "Notes"}));
}
