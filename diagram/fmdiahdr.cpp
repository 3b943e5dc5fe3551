/*
 * Moves a container's texts through two tabbed panels and back. Execute reads them into the
 * dialog's own comment and legend, hands these to the panels, and after OK gathers them again and
 * writes both to the container in one step. cExecute wraps this for a single run with a temporary
 * dialog. The last active tab is kept in a flag that outlives the dialog objects.
 */
#include "diagram/fmdiahdr.h"

#include <QResizeEvent>
#include <QTabWidget>

#include "base/ui/prompt.h"
#include "diagram/diacntn.h"
#include "diagram/gbcommnt.h"
#include "diagram/legcntn.h"

QString SDiaHeaderCaption = QStringLiteral("Diagram Comment");
QString SDiaHeaderTabText = QStringLiteral("Caption && Comment");
QString SDiaHeaderTabLegend = QStringLiteral("Legend");
QString SDiaHeaderTop = QStringLiteral("Top header caption:");
QString SDiaHeaderBottom = QStringLiteral("Bottom comment:");

namespace {
bool GLegendTabActive = false;
}

bool TfmDiaHeader::LegendTabActive()
{
    return GLegendTabActive;
}

void TfmDiaHeader::SetLegendTabActive(bool v)
{
    GLegendTabActive = v;
}

TfmDiaHeader::TfmDiaHeader(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false);
    setSizeGripEnabled(true);
    setWindowTitle(SDiaHeaderCaption);
    FPageControl = new QTabWidget(this);
    // The panels are made without a parent; addTab below places them in the tab widget, which then
    // owns them.
    FPnCommentTools = new TPnCommentTools;
    FPnDiaLegend2D = new TPnDiaLegend2D;
    // Tab texts show "&&" as one ampersand, as in the caption.
    FPageControl->addTab(FPnCommentTools, SDiaHeaderTabText);
    // The order of the tabs matters: Execute takes index 1 for the legend when it restores and
    // stores the active tab.
    FPageControl->addTab(FPnDiaLegend2D, SDiaHeaderTabLegend);
    setMinimumSize(S(300), S(390));
    SetClientSize(S(420), S(470));
}

bool TfmDiaHeader::cExecute(TDiagramContainer* AContainer, bool AInvalidate)
{
    TfmDiaHeader dlg;
    const bool ok = dlg.Execute(AContainer);
    if (ok && AInvalidate && AContainer)
        AContainer->ModifyAndInvalidate();
    return ok;
}

bool TfmDiaHeader::Execute(TDiagramContainer* AContainer)
{
    if (!AContainer)
        return false;
    ReadContainerTexts(AContainer, FComment, FDiaLegend);
    FPnCommentTools->SetTitleCaption(SDiaHeaderTop);
    FPnCommentTools->SetTitleComment(SDiaHeaderBottom);
    FPnCommentTools->SetFieldEvaluator(AContainer->FieldEvaluator());
    FPnCommentTools->SetComment(FComment);
    FPnDiaLegend2D->SetFieldEvaluator(AContainer->FieldEvaluator());
    FPnDiaLegend2D->SetDiaLegend(FDiaLegend);
    FPageControl->setCurrentIndex(GLegendTabActive ? 1 : 0);
    const bool ok = ShowModal() == mrOk;
    if (ok) {
        FPnCommentTools->GetComment(FComment);
        FPnDiaLegend2D->GetDiaLegend(FDiaLegend);
        CopyContainerTexts(AContainer, FComment, FDiaLegend);
    }
    // Stored after Cancel too, so the next dialog opens on the tab last looked at, whether or not
    // the texts were taken.
    GLegendTabActive = FPageControl->currentIndex() == 1;
    return ok;
}

void TfmDiaHeader::resizeEvent(QResizeEvent* e)
{
    TScaledDialogForm::resizeEvent(e);
    const int m = S(8);
    FPageControl->setGeometry(m, m, width() - 2 * m, BtnOK()->y() - 2 * m);
}
