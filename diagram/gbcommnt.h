#pragma once
// Edit boxes for the texts around a diagram or a page: a one-line edit with
// alignment, a tool row with the alignment buttons, the "visible" box and
// the macro button, and the two composite panels of the comment dialogs
// (caption and comment of a THugeComment; the three headers and the legend
// switch of a TDiagramLegend).
//
// The panels work on copies: the caller's objects are touched only by the
// Get operations.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "base/hugecmnt.h"
#include "diagram/legstrg.h"

class QButtonGroup;
class TFieldEvaluator;
class TMacroField;
class TNyImageList;

// Replaceable texts of these controls.
extern QString SGbcVisible;        // "visible"
extern QString SGbcHintLeft;       // "Left text alignment"
extern QString SGbcHintCenter;     // "Center text alignment"
extern QString SGbcHintRight;      // "Right text alignment"
extern QString SGbcHintMacro;      // "Insert Macro text"
extern QString SGbcLeft;           // "Left"
extern QString SGbcCenter;         // "Center"
extern QString SGbcRight;          // "Right"
extern QString SGbcCaption;        // "Caption:"
extern QString SGbcComment;        // "Comment:"
extern QString SGbcTextCut;        // "This text takes at most %1 characters; the characters beyond were left out."
extern QString SGbcFillDefaults;   // "&Fill with defaults"
extern QString SGbcLegendVisible;  // "Plane Legend Visible"
extern QString SGbcHeaderLeft;     // "&Left Header:"
extern QString SGbcHeaderRight;    // "&Right Header:"
extern QString SGbcHeaderBot;      // "&Bottom Header:"
extern QString SGbcAxisX;          // "&X-Axis:"
extern QString SGbcAxisY;          // "&Y-Axis:"
extern QString SGbcAxisZ;          // "&Z-Axis:"

// Clears the menu and adds one item per macro field of the evaluator in list
// order ("text", or "text<Tab>description" with the description as the
// hint; a separator field gives a separator). A click calls OnClick with the
// field. Without an evaluator the menu stays empty.
void FillMacroPopup(QMenu* Menu, TFieldEvaluator* Evaluator, const std::function<void(TMacroField*)>& OnClick);
// Inserts the text at the selection of a line or plain-text edit.
void InsertIntoEdit(QWidget* AEdit, const QString& AText);

// A one-line edit whose text alignment is a TAlignment.
class TEditAlign : public QLineEdit {
    Q_OBJECT
public:
    explicit TEditAlign(QWidget* AParent = nullptr);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);

private:
    TAlignment FAlignment = taLeftJustify;
};

// The tool row: three alignment buttons (one always down), the macro button
// and the "visible" box.
class TToolPanel : public QWidget {
    Q_OBJECT
public:
    explicit TToolPanel(QWidget* AParent = nullptr);

    // The macro button shows only with both; the popup is refilled. A macro
    // click inserts the field's text into AEdit.
    void SetMacroInfo(TFieldEvaluator* AFieldEvaluator, QWidget* AEdit);
    void DisableTextAlignment();
    TAlignment Alignment() const;
    void SetAlignment(TAlignment v);
    // Enables or disables the alignment buttons.
    void SetAlignmentEnabled(bool v);

    QToolButton* BtnLeft() const { return FBtnLeft; }
    QToolButton* BtnCenter() const { return FBtnCenter; }
    QToolButton* BtnRight() const { return FBtnRight; }
    QToolButton* BtnMacro() const { return FBtnMacro; }
    QCheckBox* CbVisible() const { return FCbVisible; }
    // The Alt key of "visible": its letter AIndex, so the panels of one
    // window each have their own.
    void SetVisibleKey(int AIndex);
    QMenu* MacroPopup() const { return FMacroPopup; }

    // An alignment button was clicked; the "visible" box was clicked.
    std::function<void(TAlignment)> OnAlignment;
    std::function<void(bool)> OnVisibleClick;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Place();
    TFieldEvaluator* FFieldEvaluator = nullptr;
    QWidget* FEdit = nullptr;
    QMenu* FMacroPopup;
    TNyImageList* FImages15;
    QButtonGroup* FGroup;
    QToolButton* FBtnLeft;
    QToolButton* FBtnCenter;
    QToolButton* FBtnRight;
    QToolButton* FBtnMacro;
    QCheckBox* FCbVisible;
    bool FAlignDisabled = false;
};

// A group box with one aligned edit (at most 255 characters) and, with an
// evaluator, a macro button right of it.
class TEditBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TEditBox(QWidget* AParent = nullptr);

    TEditAlign* Edit() const { return FEdit; }
    QToolButton* BtnMacro() const { return FBtnMacro; }
    // Text typed or pasted beyond the limit is left out with a message
    // (SGbcTextCut), never silently; text set by the program is cut.
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int v);
    virtual void SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator);

protected:
    void resizeEvent(QResizeEvent* e) override;
    virtual void Place();
    // The top of the edit.
    virtual int EditTop() const;

    TFieldEvaluator* FFieldEvaluator = nullptr;
    QMenu* FMacroPopup;
    TNyImageList* FImages15;
    TEditAlign* FEdit;
    QToolButton* FBtnMacro;

    bool FSetting = false;  // the program sets the text

private:
    void LimitText();
    int FMaxLength = 255;
};

// An edit box with the tool row above the edit; edits a TLegendString.
class TEditToolsBox : public TEditBox {
    Q_OBJECT
public:
    explicit TEditToolsBox(QWidget* AParent = nullptr);

    TToolPanel* Tools() const { return FTools; }
    void SetLegendString(const TLegendString& ALegString);
    void GetLegendString(TLegendString& ALegString) const;
    void SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator) override;

protected:
    void Place() override;
    int EditTop() const override;

private:
    void VisibleChanged();
    TToolPanel* FTools;
};

// A group box with the tool row and a multi-line edit of the caption or the
// comment part of a THugeComment.
class TMemoToolsBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TMemoToolsBox(QWidget* AParent = nullptr);

    // Edits the comment part (IsComment) or the caption part of AComment,
    // which must outlive the box's use of it.
    void SetComment(THugeComment* AComment, bool IsComment);
    void SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator);
    bool ToolsVisible() const { return !FTools->isHidden(); }
    void SetToolsVisible(bool v);
    // 0: no limit. Text typed or pasted beyond it is left out with a
    // message (SGbcTextCut), never silently.
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int v);
    // Line breaks typed or pasted become blanks when not allowed.
    void SetAllowLineBreaks(bool v) { FAllowLineBreaks = v; }

    TToolPanel* Tools() const { return FTools; }
    QPlainTextEdit* Memo() const { return FMemo; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Place();
    void SetMemoAlignment(TAlignment a);
    void LimitText();
    TToolPanel* FTools;
    QPlainTextEdit* FMemo;
    THugeComment* FComment = nullptr;
    bool FIsComment = false;
    TFieldEvaluator* FFieldEvaluator = nullptr;
    int FMaxLength = 0;
    bool FAllowLineBreaks = true;
    bool FLimiting = false;
    bool FSetting = false;  // the program sets the text
};

// Caption box (4/10 of the height) above the comment box.
class TPnCommentTools : public QWidget {
    Q_OBJECT
public:
    explicit TPnCommentTools(QWidget* AParent = nullptr);

    // Copies AComment and fills both boxes.
    void SetComment(const THugeComment& AComment);
    // Takes the texts back into the own copy, copies it to AComment and
    // switches a part off whose text is empty.
    void GetComment(THugeComment& AComment);
    void SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator);
    QString TitleCaption() const { return FMoCaption->title(); }
    void SetTitleCaption(const QString& v) { FMoCaption->setTitle(v); }
    QString TitleComment() const { return FMoComment->title(); }
    void SetTitleComment(const QString& v) { FMoComment->setTitle(v); }

    TMemoToolsBox* MoCaption() const { return FMoCaption; }
    TMemoToolsBox* MoComment() const { return FMoComment; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    THugeComment FComment;
    TMemoToolsBox* FMoCaption;
    TMemoToolsBox* FMoComment;
};

// The three headers and the legend switch of a diagram container.
class TPnDiaLegend2D : public QWidget {
    Q_OBJECT
public:
    explicit TPnDiaLegend2D(QWidget* AParent = nullptr);

    // Fills the boxes; "&Fill with defaults" shows only with OnDefaults.
    void SetDiaLegend(const TDiagramLegend& ADiaLegend);
    // The headers and the legend switch back; the axis texts stay.
    void GetDiaLegend(TDiagramLegend& ADiaLegend) const;
    void SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator);

    std::function<void()> OnDefaults;

    QPushButton* BtnDefaults() const { return FBtnDefaults; }
    QCheckBox* CbLegVisible() const { return FCbLegVisible; }
    TEditToolsBox* HeaderLeft() const { return FHeaderLeft; }
    TEditToolsBox* HeaderRight() const { return FHeaderRight; }
    TEditToolsBox* HeaderBot() const { return FHeaderBot; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QPushButton* FBtnDefaults;
    QCheckBox* FCbLegVisible;
    TEditToolsBox* FHeaderLeft;
    TEditToolsBox* FHeaderRight;
    TEditToolsBox* FHeaderBot;
};
