/*
 * Builds a page of nested containers with header, comment and footer labels, keeps header and
 * comment in step with the page's text block and prints the page. UpdateComments carries texts,
 * alignment and visibility from FHugeComment to the labels; it has to run after the text block or
 * the page caption changes. Print brackets the output with BeginPrintPage and EndPrintPage, which
 * switch the widgets between screen and printing state.
 */
#include "diagram/pgpage.h"

#include "base/ui/basctrl.h"
#include "diagram/contain.h"
#include "diagram/fieldev.h"
#include "diagram/fmcommnt.h"
#include "diagram/leglabel.h"

QString SPageCaption = QStringLiteral("Page");
QString SPageTabNameInfo = QStringLiteral("Parent tab name");

namespace {

TLabelLegend* MakeBand(TControlContainer* Owner, TAlign Align)
{
    auto* l = new TLabelLegend(Owner);
    l->SetCaption(QString());
    l->SetAlign(Align);
    l->hide();
    return l;
}

}  // namespace

TBasicPage::TBasicPage(QWidget* AOwner) : TBasicForm(AOwner), FEvaluator(std::make_unique<TFieldEvaluator>())
{
    setWindowTitle(SPageCaption);
    // Both start invisible, in line with the bands that MakeBand hides.
    FHugeComment.SetCaptionVisible(false);
    FHugeComment.SetCommentVisible(false);

    FOutMost = new TControlContainer(this);
    FOutMost->SetBorderStyle(bsNone);
    FOutMost->SetEraseBkgnd(false);
    FOutMost->SetPaintBkgnd(false);
    FOutMost->setGeometry(rect());

    FContainer = new TControlContainer(FOutMost);
    SetWidgetAlign(FContainer, alClient);
    FContainer->SetBorderStyle(bsPrintOnly);
    FContainer->SetEraseBkgnd(false);
    FContainer->SetPaintBkgnd(true);

    FHeader = MakeBand(FContainer, alTop);
    FHeader->SetBorderStyle(bsRaised);
    FHeader->SetAlignment(taCenter);
    FHeader->SetFrameTopLines(0.15f);
    FHeader->SetFrameBotLines(0.15f);
    FHeader->Font().SetSize(10);
    FHeader->Font().Style = fsBold;
    // The font was edited in place, so the label has to be told.
    FHeader->FontChanged();
    FHeader->SetFieldEvaluator(FEvaluator.get());

    FComment = MakeBand(FContainer, alBottom);
    FComment->SetBorderStyle(bsRaised);
    FComment->SetFrameTopLines(0.15f);
    FComment->SetFrameBotLines(0.15f);
    FComment->SetFieldEvaluator(FEvaluator.get());

    FFooter = MakeBand(FOutMost, alBottom);
    FFooter->SetBorderStyle(bsNone);
    FFooter->Font().SetSize(7);
    FFooter->FontChanged();
    FFooter->SetFrameLeftChars(0);
    FFooter->SetFrameRightChars(0);
    FFooter->SetFrameTopLines(0.1f);
    FFooter->SetFrameBotLines(0);
    FFooter->SetAlignment(taCenter);
}

TBasicPage::~TBasicPage()
{
    // The labels point at the evaluator; they go with the widget tree later.
    FHeader->SetFieldEvaluator(nullptr);
    // The footer was not given the evaluator and needs no reset.
    FComment->SetFieldEvaluator(nullptr);
}

void TBasicPage::resizeEvent(QResizeEvent* e)
{
    TBasicForm::resizeEvent(e);
    // The outer container is sized by hand here; FContainer inside it has the alClient alignment.
    FOutMost->setGeometry(rect());
}

void TBasicPage::UpdateComments()
{
    // The field comes first, so that the labels find the present tab name when they evaluate their
    // texts.
    FEvaluator->AddField(QStringLiteral("=[TabName]"), SPageTabNameInfo, Caption());
    FHeader->SetAlignment(FHugeComment.CaptionAlign());
    FHeader->setVisible(FHugeComment.CaptionVisible());
    FHeader->SetCaption(FHugeComment.Caption());
    FComment->SetAlignment(FHugeComment.CommentAlign());
    FComment->setVisible(FHugeComment.CommentVisible());
    FComment->SetCaption(FHugeComment.Text());
    FHeader->ModifyAndInvalidate();
    FComment->ModifyAndInvalidate();
}

bool TBasicPage::EditPageComment(const QString& ACaption, const QString& TitleCaption, const QString& TitleComment)
{
    TfmCommentML dlg(this);
    const bool ok = dlg.Execute(FHugeComment, ACaption, TitleCaption, TitleComment,
                                QStringLiteral("PageTab_CaptionComment"), FEvaluator.get());
    if (ok)
        UpdateComments();
    return ok;
}

void TBasicPage::BeginPrintPage(TTargetInfo*)
{
    // Placement is suspended before the footer appears, or showing it could move the containers of
    // the screen layout.
    FOutMost->DisableAlign();
    FContainer->DisableAlign();
    FFooter->setVisible(!FFooter->Caption().isEmpty());
}

void TBasicPage::EndPrintPage(TTargetInfo*)
{
    // Visibility is put back while placement is still suspended, so that resuming it works on the
    // screen state.
    FHeader->setVisible(FHugeComment.CaptionVisible());
    FComment->setVisible(FHugeComment.CommentVisible());
    FFooter->hide();
    FContainer->EnableAlign();
    FOutMost->EnableAlign();
}

void TBasicPage::Print(TTargetInfo* ATargetInfo)
{
    if (!ATargetInfo)
        return;
    BeginPrintPage(ATargetInfo);
    const QRect kept = ATargetInfo->OutRect();
    try {
        const TTargetDisplay d = ATargetInfo->TargetDisplay();
        QSize footer;
        if ((d == tdPrinter || d == tdPreview) && FFooter->IsVisibleFlag() &&
            FFooter->GetPrintAlignExtents(ATargetInfo, footer)) {
            // Only the bottom edge moves: a rectangle 1000 high with a footer 40 high becomes 1040
            // high.
            ATargetInfo->SetOutRect(kept.adjusted(0, 0, 0, footer.height()));
        }
        FOutMost->Print(ATargetInfo);
    } catch (...) {
        // The same steps as at the normal end, before the exception goes on to the caller.
        ATargetInfo->SetOutRect(kept);
        EndPrintPage(ATargetInfo);
        throw;
    }
    ATargetInfo->SetOutRect(kept);
    EndPrintPage(ATargetInfo);
}
