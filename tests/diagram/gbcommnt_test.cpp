/*
 * Exercises the editors for captions, comments and legend headers: a value goes in through a
 * setter or Execute, the child widgets are clicked and edited as a user would, and the result is
 * read back and compared. The modal dialog is driven by a TDialogScript, which has to exist before
 * Execute is called, and messages are collected by a TScriptedPrompt and counted. The macro menu
 * is tested on its own and then through the edit box that receives the chosen macro.
 */
#include "diagram/gbcommnt.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "base/ui/dialog_script.h"
#include "base/ui/prompt.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/fieldev.h"
#include "diagram/fmcommnt.h"

namespace {

// Caption and comment get different alignments, so a mix-up of the two would show. Neither is
// left-aligned, which makes a click on the left button a real change.
THugeComment SampleComment()
{
    THugeComment c;
    c.SetCaption(QStringLiteral("Run 7"));
    c.SetCaptionVisible(true);
    c.SetCaptionAlign(taCenter);
    c.SetText(QStringLiteral("line one\nline two"));
    c.SetCommentVisible(true);
    c.SetCommentAlign(taRightJustify);
    return c;
}

}  // namespace

// An accepted dialog writes its edits back into the comment, a cancelled one must leave it equal
// to a copy taken before. Each round has its own script, and the inner block ends the first before
// the second is created.
TEST(CommentDialog, ClearingTheCaptionSwitchesItOffAndCancelKeepsAll)
{
    TFieldEvaluator ev;
    THugeComment c = SampleComment();
    {
        // The script's return value acts as the dialog's result, so mrOk here is what makes
        // Execute answer true.
        TDialogScript script([](TScaledDialogForm& d) {
            auto& dlg = dynamic_cast<TfmCommentML&>(d);
            EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Page comment"));
            EXPECT_EQ(dlg.PnCommentTools()->TitleCaption(), QStringLiteral("Header:"));
            // Execute is given an empty comment title below, and the panel is still expected to
            // show this text.
            EXPECT_EQ(dlg.PnCommentTools()->TitleComment(), QStringLiteral("Comment:"));
            EXPECT_EQ(dlg.HelpJump(), QStringLiteral("PageTab_CaptionComment"));
            EXPECT_EQ(dlg.PnCommentTools()->MoComment()->Memo()->toPlainText(), QStringLiteral("line one\nline two"));
            // The caption's visible box is not touched here; CaptionVisible turning false
            // afterwards follows from the emptied text alone.
            dlg.PnCommentTools()->MoCaption()->Memo()->clear();
            dlg.PnCommentTools()->MoComment()->Tools()->BtnLeft()->click();
            return int(mrOk);
        });
        TfmCommentML dlg;
        ASSERT_TRUE(dlg.Execute(c, QStringLiteral("Page comment"), QStringLiteral("Header:"), QString(),
                                QStringLiteral("PageTab_CaptionComment"), &ev));
    }
    EXPECT_EQ(c.Caption(), QString());
    EXPECT_FALSE(c.CaptionVisible());
    EXPECT_EQ(c.Text(), QStringLiteral("line one\nline two"));
    EXPECT_TRUE(c.CommentVisible());
    EXPECT_EQ(c.CommentAlign(), taLeftJustify);

    const THugeComment before = SampleComment();
    c = before;
    TDialogScript cancel([](TScaledDialogForm& d) {
        auto& dlg = dynamic_cast<TfmCommentML&>(d);
        dlg.PnCommentTools()->MoComment()->Memo()->setPlainText(QStringLiteral("changed"));
        dlg.PnCommentTools()->MoCaption()->Tools()->CbVisible()->click();
        dlg.PnCommentTools()->MoCaption()->Tools()->BtnRight()->click();
        return int(mrCancel);
    });
    TfmCommentML dlg;
    EXPECT_FALSE(dlg.Execute(c, QStringLiteral("x"), QString(), QString(), QString(), nullptr));
    EXPECT_TRUE(c == before);
}

// The caption takes one line of 255 characters: what is typed or pasted
// beyond is left out with a message, never silently; text the program sets
// is cut without one.
TEST(CommentDialog, CaptionBoxTakesOneLineOf255Characters)
{
    TScriptedPrompt prompt;
    TPnCommentTools pn;
    pn.SetComment(SampleComment());
    // The input has 303 characters. The line break becomes a space and the cut falls at 255, which
    // leaves "a b" and 252 of the 300 c's. Text set directly on the memo takes the same path as
    // typing, hence one message.
    pn.MoCaption()->Memo()->setPlainText(QStringLiteral("a\nb") + QString(300, QLatin1Char('c')));
    THugeComment c;
    pn.GetComment(c);
    EXPECT_EQ(c.Caption(), QStringLiteral("a b") + QString(252, QLatin1Char('c')));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text,
              QStringLiteral("This text takes at most 255 characters; the characters beyond were left out."));
    // typing at the limit
    pn.MoCaption()->Memo()->moveCursor(QTextCursor::End);
    // The memo already holds 255 characters, so this single one is refused and raises the second
    // message. The request counts in this test are cumulative.
    pn.MoCaption()->Memo()->insertPlainText(QStringLiteral("d"));
    EXPECT_EQ(pn.MoCaption()->Memo()->toPlainText().size(), 255);
    EXPECT_EQ(prompt.Requests.size(), 2u);
    // a line break alone is no cut
    pn.MoCaption()->Memo()->setPlainText(QStringLiteral("x\ny"));
    EXPECT_EQ(pn.MoCaption()->Memo()->toPlainText(), QStringLiteral("x y"));
    EXPECT_EQ(prompt.Requests.size(), 2u);
    // the comment set by the program
    THugeComment longer = SampleComment();
    longer.SetCaption(QString(300, QLatin1Char('e')));
    // SetComment is the program's path: the 300 characters are cut to 255 and the count stays at
    // 2.
    pn.SetComment(longer);
    EXPECT_EQ(pn.MoCaption()->Memo()->toPlainText().size(), 255);
    EXPECT_EQ(prompt.Requests.size(), 2u);

    // the header edits of a container's legend alike
    TEditToolsBox box;
    TLegendString s;
    s.SetCaption(QString(300, QLatin1Char('h')));
    s.SetVisible(true);
    box.SetLegendString(s);
    EXPECT_EQ(box.Edit()->text().size(), 255);
    EXPECT_EQ(prompt.Requests.size(), 2u);
    // Moving to the end without selecting matters, because an insert over a selection would
    // replace text and could fit within the limit.
    box.Edit()->end(false);
    // Two refused characters in one insert give one message, taking the count from 2 to 3.
    box.Edit()->insert(QStringLiteral("ij"));
    EXPECT_EQ(box.Edit()->text(), QString(255, QLatin1Char('h')));
    ASSERT_EQ(prompt.Requests.size(), 3u);
    EXPECT_EQ(prompt.Requests[2].Text, prompt.Requests[0].Text);
    EXPECT_EQ(box.MaxLength(), 255);
}

TEST(EditToolsBox, VisibleBoxEnablesEditAndAlignment)
{
    TEditToolsBox box;
    TLegendString s;
    s.SetCaption(QStringLiteral("Left header"));
    s.SetAlignment(taRightJustify);
    s.SetVisible(false);
    box.SetLegendString(s);
    EXPECT_FALSE(box.Edit()->isEnabled());
    for (QToolButton* b : {box.Tools()->BtnLeft(), box.Tools()->BtnCenter(), box.Tools()->BtnRight()})
        EXPECT_FALSE(b->isEnabled());
    // The alignment is shown by the checked button even while the header is switched off and the
    // buttons are disabled.
    EXPECT_TRUE(box.Tools()->BtnRight()->isChecked());
    // The mask drops the vertical flag that a line edit's alignment also carries.
    EXPECT_EQ(box.Edit()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    // This click has to come before the one on the centre button, since click() does nothing on a
    // disabled button.
    box.Tools()->CbVisible()->click();
    EXPECT_TRUE(box.Edit()->isEnabled());
    EXPECT_TRUE(box.Tools()->BtnCenter()->isEnabled());
    box.Tools()->BtnCenter()->click();
    EXPECT_EQ(box.Edit()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    TLegendString r;
    box.GetLegendString(r);
    EXPECT_EQ(r.Caption(), QStringLiteral("Left header"));
    EXPECT_TRUE(r.Visible());
    EXPECT_EQ(r.Alignment(), taCenter);
}

TEST(MacroPopup, ItemsShowTheDescriptionOnlyWhenThereIsOne)
{
    TFieldEvaluator ev;
    // With an empty description the item's text is the bare macro, without the tab that otherwise
    // separates the two.
    ev.AddField(QStringLiteral("=[Plain]"), QString(), QStringLiteral("v"));
    ev.AddFieldSeparator();
    ev.AddField(QStringLiteral("=[TabName]"), QStringLiteral("Parent tab name"), QStringLiteral("Page 1"));
    QMenu menu;
    QStringList clicked;
    FillMacroPopup(&menu, &ev, [&](TMacroField* f) { clicked << f->Macro(); });
    QStringList texts;
    for (QAction* a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"=[Date]\tShort date", "=[LongDate]\tLong date", "=[Time]\tShort time",
                                  "=[LongTime]\tLong time", "=[AppTitle]\tApplication title",
                                  "=[AppVersion]\tApplication version", "=[Plain]", "-",
                                  "=[TabName]\tParent tab name"}));
    // Six standard macros fill positions 0 to 5, so the first added field is at 6 and the
    // separator at 7.
    menu.actions().at(6)->trigger();
    EXPECT_EQ(clicked, QStringList{QStringLiteral("=[Plain]")});

    // The tool panel's macro item goes into its edit at the cursor.
    TEditToolsBox box;
    box.SetFieldEvaluator(&ev);
    EXPECT_FALSE(box.Tools()->BtnMacro()->isHidden());
    box.Edit()->setText(QStringLiteral("ab"));
    // The cursor stands between "a" and "b", so an insert at the cursor can be told from one at
    // either end.
    box.Edit()->setCursorPosition(1);
    box.Tools()->MacroPopup()->actions().at(6)->trigger();
    EXPECT_EQ(box.Edit()->text(), QStringLiteral("a=[Plain]b"));
    box.SetFieldEvaluator(nullptr);
    EXPECT_TRUE(box.Tools()->BtnMacro()->isHidden());
}

TEST(DiaLegendPanel, DefaultsButtonAndAxisTextsUntouched)
{
    TDiagramLegend l;
    l.HeaderBot().SetCaption(QStringLiteral("bottom"));
    l.HeaderBot().SetVisible(true);
    l.AxisTextX().SetCaption(QStringLiteral("axis"));
    l.SetLegendVisible(false);
    TPnDiaLegend2D pn;
    pn.SetDiaLegend(l);
    EXPECT_TRUE(pn.BtnDefaults()->isHidden());
    int defaults = 0;
    pn.OnDefaults = [&] { ++defaults; };
    // The legend is set again after the handler is assigned, and the defaults button, hidden
    // before, is now expected to show.
    pn.SetDiaLegend(l);
    EXPECT_FALSE(pn.BtnDefaults()->isHidden());
    pn.BtnDefaults()->click();
    EXPECT_EQ(defaults, 1);

    pn.HeaderLeft()->Tools()->CbVisible()->click();
    pn.HeaderLeft()->Edit()->setText(QStringLiteral("left"));
    // The legend went in as not visible, so one click turns it on.
    pn.CbLegVisible()->click();
    TDiagramLegend r;
    // The target has its own axis text, different from the "axis" in the legend given to the
    // panel. If GetDiaLegend overwrote the whole legend, "kept" would be lost.
    r.AxisTextX().SetCaption(QStringLiteral("kept"));
    pn.GetDiaLegend(r);
    EXPECT_EQ(r.HeaderLeft().Caption(), QStringLiteral("left"));
    EXPECT_TRUE(r.HeaderLeft().Visible());
    EXPECT_EQ(r.HeaderBot().Caption(), QStringLiteral("bottom"));
    EXPECT_TRUE(r.LegendVisible());
    EXPECT_EQ(r.AxisTextX().Caption(), QStringLiteral("kept"));
}
