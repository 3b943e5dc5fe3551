#pragma once
// The caption and comment dialog of a page: a resizable dialog of 500 x 400
// with the caption box above the comment box, the macros of the page on the
// macro buttons, and the help keyword of the caller.
#include "base/hugecmnt.h"
#include "base/ui/fmdialog.h"

class TFieldEvaluator;
class TPnCommentTools;

// A sizeable scaled dialog of 500 x 400.
class TfmCommentBasic : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmCommentBasic(QWidget* AOwner = nullptr);
};

class TfmCommentML : public TfmCommentBasic {
    Q_OBJECT
public:
    explicit TfmCommentML(QWidget* AOwner = nullptr);

    // Shows AComment with the window caption ACaption, the box titles (when
    // not empty), the macros of Evaluator and the help keyword; on OK the
    // edited texts go into AComment. True on OK.
    bool Execute(THugeComment& AComment, const QString& ACaption, const QString& TitleCaption,
                 const QString& TitleComment, const QString& AHelpJump, TFieldEvaluator* Evaluator);

    TPnCommentTools* PnCommentTools() const { return FPnCommentTools; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    TPnCommentTools* FPnCommentTools;
};
