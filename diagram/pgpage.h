#pragma once
// A page: the content of one tab of a document window and the unit of
// printing. An outer container fills the page; the inner container inside
// it holds the page header, the page comment and the page's arrangement of
// diagram containers (a descendant adds its arranger to Container()). The
// inner container's frame is drawn on printed pages only; a footer line is
// printed below that frame. Header and comment take their texts from the
// page's THugeComment, with the macros of the page's evaluator, which
// knows "=[TabName]" (the page's caption) after the first UpdateComments.
#include <QString>
#include <memory>

#include "base/hugecmnt.h"
#include "diagram/fmbasic.h"

class TControlContainer;
class TFieldEvaluator;
class TLabelLegend;

extern QString SPageCaption;     // "Page"
extern QString SPageTabNameInfo; // "Parent tab name"

class TBasicPage : public TBasicForm {
    Q_OBJECT
public:
    explicit TBasicPage(QWidget* AOwner = nullptr);
    ~TBasicPage() override;

    THugeComment& HugeComment() { return FHugeComment; }
    TLabelLegend* Header() const { return FHeader; }
    TLabelLegend* Comment() const { return FComment; }
    // Its text is set by the descendant; it shows on printed pages only.
    TLabelLegend* Footer() const { return FFooter; }
    TControlContainer* OutMost() const { return FOutMost; }
    TControlContainer* Container() const { return FContainer; }
    TFieldEvaluator* Evaluator() const { return FEvaluator.get(); }
    // The page's name on its tab.
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& v) { setWindowTitle(v); }

    // Prints the whole page into the target's output rectangle; on a printer
    // or preview with a footer text the rectangle is extended downward by
    // the footer so the arrangement keeps its size. The screen layout is the
    // same afterwards, also when printing fails.
    void Print(TTargetInfo* ATargetInfo) override;
    // Suspends the placement of both containers and shows the footer when
    // it has a text.
    virtual void BeginPrintPage(TTargetInfo* ATargetInfo);
    // Header and comment visible as the text block says, the footer hidden,
    // placement resumed (inner, then outer container).
    virtual void EndPrintPage(TTargetInfo* ATargetInfo);
    // The caption and comment dialog on the page's text block; refreshes
    // header and comment on OK. True on OK.
    virtual bool EditPageComment(const QString& ACaption, const QString& TitleCaption, const QString& TitleComment);
    // "=[TabName]" set to the present caption; header and comment take
    // text, alignment and visibility from the text block.
    virtual void UpdateComments();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    THugeComment FHugeComment;
    std::unique_ptr<TFieldEvaluator> FEvaluator;
    TControlContainer* FOutMost;
    TControlContainer* FContainer;
    TLabelLegend* FHeader;
    TLabelLegend* FComment;
    TLabelLegend* FFooter;
};
