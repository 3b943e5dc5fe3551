/*
 * Checks how header, comment and legend texts travel between a diagram container and the dialog
 * that edits them. ReadContainerTexts fills a THugeComment and a TDiagramLegend from the
 * container, CopyContainerTexts puts them back, and AlignControls then has to run before band
 * positions are read. The dialog test drives cExecute through a TDialogScript created beforehand
 * and inspects the container afterwards. The legend-tab flag is static, so it outlives each
 * dialog.
 */
#include "diagram/fmdiahdr.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTabWidget>

#include "base/ui/dialog_script.h"
#include "base/ui/prompt.h"
#include "diagram/diacntn.h"
#include "diagram/gbcommnt.h"
#include "diagram/legcntn.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"

namespace {

class DiaHeader : public testing::Test {
protected:
    // The bottom header, the comment and both legends get no show() here; the tests rely on them
    // starting out hidden.
    void SetUp() override
    {
        FC.resize(400, 300);
        FC.HeaderTop()->SetCaption(QStringLiteral("Top =[Date]"));
        FC.HeaderTop()->SetAlignment(taLeftJustify);
        FC.HeaderTop()->show();
        FC.HeaderBot()->SetCaption(QStringLiteral("Time [ms]"));
        FC.HeaderRight()->SetCaption(QStringLiteral("Right"));
        FC.HeaderRight()->SetAlignment(taRightJustify);
        FC.HeaderRight()->show();
        FC.Comment()->SetCaption(QStringLiteral("a comment"));
        FC.Legend()->AddLeft(QStringLiteral("Plane 1"), nullptr);
        FC.LegendR()->AddLeft(QStringLiteral("R"), nullptr);
    }
    // The container itself is not shown, so Qt's isVisible() would be false for its children; the
    // tests ask IsVisibleFlag() instead.
    TDiagramContainer FC;
};

}  // namespace

TEST_F(DiaHeader, ReadsTheContainerTexts)
{
    THugeComment c;
    TDiagramLegend l;
    // The top header's caption, alignment and visibility land in c beside the comment, the other
    // two headers in l.
    ReadContainerTexts(&FC, c, l);
    EXPECT_EQ(c.Caption(), QStringLiteral("Top =[Date]"));
    EXPECT_EQ(c.CaptionAlign(), taLeftJustify);
    EXPECT_TRUE(c.CaptionVisible());
    EXPECT_EQ(c.Text(), QStringLiteral("a comment"));
    EXPECT_FALSE(c.CommentVisible());
    EXPECT_EQ(l.HeaderBot().Caption(), QStringLiteral("Time [ms]"));
    EXPECT_FALSE(l.HeaderBot().Visible());
    EXPECT_EQ(l.HeaderRight().Alignment(), taRightJustify);
    EXPECT_TRUE(l.HeaderRight().Visible());
    EXPECT_FALSE(l.LegendVisible());
}

TEST_F(DiaHeader, BandsFollowTheCopiedTexts)
{
    THugeComment c;
    TDiagramLegend l;
    ReadContainerTexts(&FC, c, l);
    c.SetCommentVisible(true);
    l.HeaderBot().SetVisible(true);
    l.SetLegendVisible(true);
    FC.LegendR()->show();
    CopyContainerTexts(&FC, c, l);
    FC.AlignControls();

    const QRect bot = FC.HeaderBot()->geometry(), legend = FC.Legend()->geometry(),
                comment = FC.Comment()->geometry(), right = FC.HeaderRight()->geometry(),
                legendR = FC.LegendR()->geometry();
    // QRect::bottom() is top + height - 1, so an empty band would pass the adjacency checks below
    // without having been laid out.
    ASSERT_GT(bot.height(), 0);
    ASSERT_GT(legend.height(), 0);
    // From the bottom edge up: comment, legend, bottom header.
    EXPECT_EQ(comment.bottom(), FC.height() - 1 - FC.ClientInset());
    EXPECT_EQ(legend.bottom() + 1, comment.top());
    EXPECT_EQ(bot.bottom() + 1, legend.top());
    // From the right edge in: right legend, right header.
    EXPECT_EQ(right.right() + 1, legendR.left());
    EXPECT_TRUE(FC.HeaderBot()->IsVisibleFlag());
    EXPECT_EQ(FC.Comment()->Caption(), QStringLiteral("a comment"));
}

TEST_F(DiaHeader, DialogWritesBackOnOkOnlyAndKeepsTheTab)
{
    // Start from a known tab, since the flag may still hold what an earlier dialog left.
    TfmDiaHeader::SetLegendTabActive(false);
    {
        // The script's return value serves as the dialog's result; the block ends this script
        // before the next one is created.
        TDialogScript script([](TScaledDialogForm& d) {
            auto& dlg = dynamic_cast<TfmDiaHeader&>(d);
            EXPECT_EQ(dlg.PageControl()->currentIndex(), 0);
            EXPECT_EQ(dlg.PnCommentTools()->TitleCaption(), QStringLiteral("Top header caption:"));
            EXPECT_EQ(dlg.PnCommentTools()->TitleComment(), QStringLiteral("Bottom comment:"));
            EXPECT_TRUE(dlg.BtnHelp()->isHidden());
            dlg.PnCommentTools()->MoCaption()->Memo()->setPlainText(QStringLiteral("changed"));
            dlg.PnDiaLegend2D()->HeaderBot()->Tools()->CbVisible()->click();
            // Unlike the texts, the chosen tab is kept even when the dialog is cancelled.
            dlg.PageControl()->setCurrentIndex(1);
            return int(mrCancel);
        });
        EXPECT_FALSE(TfmDiaHeader::cExecute(&FC, true));
    }
    EXPECT_EQ(FC.HeaderTop()->Caption(), QStringLiteral("Top =[Date]"));
    EXPECT_FALSE(FC.HeaderBot()->IsVisibleFlag());
    EXPECT_TRUE(TfmDiaHeader::LegendTabActive());

    TDialogScript script([](TScaledDialogForm& d) {
        auto& dlg = dynamic_cast<TfmDiaHeader&>(d);
        EXPECT_EQ(dlg.PageControl()->currentIndex(), 1);
        dlg.PnCommentTools()->MoCaption()->Memo()->setPlainText(QStringLiteral("New top"));
        // This click toggles the box from off to on; had the cancelled click stuck, it would
        // switch the header off and fail the check below.
        dlg.PnDiaLegend2D()->HeaderBot()->Tools()->CbVisible()->click();
        dlg.PnDiaLegend2D()->HeaderBot()->Edit()->setText(QStringLiteral("Frequency [kHz]"));
        dlg.PnDiaLegend2D()->CbLegVisible()->click();
        dlg.PageControl()->setCurrentIndex(0);
        return int(mrOk);
    });
    EXPECT_TRUE(TfmDiaHeader::cExecute(&FC, true));
    EXPECT_EQ(FC.HeaderTop()->Caption(), QStringLiteral("New top"));
    EXPECT_EQ(FC.HeaderBot()->Caption(), QStringLiteral("Frequency [kHz]"));
    EXPECT_TRUE(FC.HeaderBot()->IsVisibleFlag());
    EXPECT_TRUE(FC.Legend()->IsVisibleFlag());
    EXPECT_FALSE(TfmDiaHeader::LegendTabActive());
}
