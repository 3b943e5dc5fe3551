#pragma once
// The "Diagram Comment" dialog of a diagram container: the caption (top
// header) and comment on one tab, the left, right and bottom headers and the
// plane legend's switch on the other. The dialog edits copies; the
// container changes only on OK.
#include <QString>

#include "base/hugecmnt.h"
#include "base/ui/fmdialog.h"
#include "diagram/legstrg.h"

class QTabWidget;
class TDiagramContainer;
class TPnCommentTools;
class TPnDiaLegend2D;

extern QString SDiaHeaderCaption;   // "Diagram Comment"
extern QString SDiaHeaderTabText;   // "Caption && Comment"
extern QString SDiaHeaderTabLegend; // "Legend"
extern QString SDiaHeaderTop;       // "Top header caption:"
extern QString SDiaHeaderBottom;    // "Bottom comment:"

class TfmDiaHeader : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmDiaHeader(QWidget* AOwner = nullptr);

    // Runs the dialog on AContainer; after OK the container is repainted
    // when AInvalidate. True on OK.
    static bool cExecute(TDiagramContainer* AContainer, bool AInvalidate);
    bool Execute(TDiagramContainer* AContainer);

    QTabWidget* PageControl() const { return FPageControl; }
    TPnCommentTools* PnCommentTools() const { return FPnCommentTools; }
    TPnDiaLegend2D* PnDiaLegend2D() const { return FPnDiaLegend2D; }
    // Whether the "Legend" tab was active when the dialog last closed (for
    // the whole run of the program).
    static bool LegendTabActive();
    static void SetLegendTabActive(bool v);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    THugeComment FComment;
    TDiagramLegend FDiaLegend;
    QTabWidget* FPageControl;
    TPnCommentTools* FPnCommentTools;
    TPnDiaLegend2D* FPnDiaLegend2D;
};
