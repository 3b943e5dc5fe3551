/*
 * Carries captions, alignments and visibility flags between a container's labels and the comment
 * and legend objects, with one function for each direction. Reading only copies values out.
 * Writing also resizes labels and changes their stacking order, so it does all its work between
 * DisableAlign and EnableAlign. Both functions return at once on a null container and leave the
 * two objects as they were.
 */
#include "diagram/legcntn.h"

#include "base/hugecmnt.h"
#include "diagram/diacntn.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/legstrg.h"

namespace {

void ReadLabel(const TLabelLegend* L, TLegendString& S)
{
    S.SetCaption(L->Caption());
    S.SetAlignment(L->Alignment());
    S.SetVisible(L->IsVisibleFlag());
}

void WriteLabel(TLabelLegend* L, const QString& Text, TAlignment Align, bool Visible)
{
    L->SetCaption(Text);
    L->SetAlignment(Align);
    L->setVisible(Visible);
}

}  // namespace

void ReadContainerTexts(TDiagramContainer* AContainer, THugeComment& AComment, TDiagramLegend& ALegend)
{
    if (!AContainer)
        return;
    const TLabelLegend* top = AContainer->HeaderTop();
    AComment.SetCaption(top->Caption());
    AComment.SetCaptionAlign(top->Alignment());
    AComment.SetCaptionVisible(top->IsVisibleFlag());
    ReadLabel(AContainer->HeaderLeft(), ALegend.HeaderLeft());
    ReadLabel(AContainer->HeaderRight(), ALegend.HeaderRight());
    ReadLabel(AContainer->HeaderBot(), ALegend.HeaderBot());
    const TLabelLegend* comment = AContainer->Comment();
    AComment.SetText(comment->Caption());
    AComment.SetCommentAlign(comment->Alignment());
    AComment.SetCommentVisible(comment->IsVisibleFlag());
    // The flag of LegendR is carried in neither direction; writing only consults it to decide on
    // the stacking.
    ALegend.SetLegendVisible(AContainer->Legend()->IsVisibleFlag());
}

void CopyContainerTexts(TDiagramContainer* AContainer, const THugeComment& AComment, const TDiagramLegend& ALegend)
{
    if (!AContainer)
        return;
    // Keep the matching EnableAlign reachable: an early return added between the two would skip
    // it.
    AContainer->DisableAlign();
    const int w = AContainer->width();
    TLabelLegend* top = AContainer->HeaderTop();
    WriteLabel(top, AComment.Caption(), AComment.CaptionAlign(), AComment.CaptionVisible());
    top->resize(w, top->height());
    const std::pair<TLabelLegend*, const TLegendString*> headers[] = {
        {AContainer->HeaderLeft(), &ALegend.HeaderLeft()},
        {AContainer->HeaderRight(), &ALegend.HeaderRight()},
        {AContainer->HeaderBot(), &ALegend.HeaderBot()}};
    for (const auto& [label, s] : headers)
        WriteLabel(label, s->Caption(), s->Alignment(), s->Visible());
    AContainer->HeaderBot()->resize(w, AContainer->HeaderBot()->height());

    // The comment goes to the bottom edge: the outermost bottom band.
    TLabelLegend* comment = AContainer->Comment();
    WriteLabel(comment, AComment.Text(), AComment.CommentAlign(), AComment.CommentVisible());
    // The top edge lies at the container's height, so in a container 300 high the label starts at
    // 300, past the last row. With lower() it also becomes the first child.
    comment->setGeometry(comment->x(), AContainer->height(), w, comment->height());
    comment->lower();

    // Bands of one edge lie in the order of the children, the first
    // outermost: a legend put just before a header lies just beyond it.
    TLegendControl* legend = AContainer->Legend();
    legend->setVisible(ALegend.LegendVisible());
    TLabelLegend* bot = AContainer->HeaderBot();
    // With either one hidden the stacking stays as it was. The comment, already lowered, remains
    // outside the legend.
    if (legend->IsVisibleFlag() && bot->IsVisibleFlag())
        legend->stackUnder(bot);
    TLegendControl* legendR = AContainer->LegendR();
    TLabelLegend* right = AContainer->HeaderRight();
    if (legendR->IsVisibleFlag() && right->IsVisibleFlag())
        legendR->stackUnder(right);

    AContainer->EnableAlign();
    AContainer->InvalidateMacroLabels();
}
