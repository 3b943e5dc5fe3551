/*
 * Runs a modal dialog around one comment panel: Execute loads the texts and the evaluator into the
 * panel, and reads the panel back only after OK, so a cancelled run leaves the caller's comment
 * alone.
 */
#include "diagram/fmcommnt.h"

#include <QResizeEvent>

#include "base/ui/prompt.h"
#include "diagram/gbcommnt.h"

TfmCommentBasic::TfmCommentBasic(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false);
    setSizeGripEnabled(true);
    SetClientSize(S(500), S(400));
    setMinimumSize(S(300), S(250));
}

TfmCommentML::TfmCommentML(QWidget* AOwner) : TfmCommentBasic(AOwner)
{
    FPnCommentTools = new TPnCommentTools(this);
    FPnCommentTools->lower();
    setWindowTitle(SGbcComment);
}

void TfmCommentML::resizeEvent(QResizeEvent* e)
{
    TfmCommentBasic::resizeEvent(e);
    // The panel ends one margin above the OK button: with a margin of 8 and the button at y 360 it
    // is 344 high and ends at 352.
    const int m = S(8);
    FPnCommentTools->setGeometry(m, m, width() - 2 * m, BtnOK()->y() - 2 * m);
}

bool TfmCommentML::Execute(THugeComment& AComment, const QString& ACaption, const QString& TitleCaption,
                           const QString& TitleComment, const QString& AHelpJump, TFieldEvaluator* Evaluator)
{
    setWindowTitle(ACaption);
    // An empty title keeps the panel's present one, including one set by an earlier call.
    if (!TitleCaption.isEmpty())
        FPnCommentTools->SetTitleCaption(TitleCaption);
    if (!TitleComment.isEmpty())
        FPnCommentTools->SetTitleComment(TitleComment);
    FPnCommentTools->SetFieldEvaluator(Evaluator);
    FPnCommentTools->SetComment(AComment);
    SetHelpJump(AHelpJump);
    if (ShowModal() != mrOk)
        return false;
    FPnCommentTools->GetComment(AComment);
    return true;
}
