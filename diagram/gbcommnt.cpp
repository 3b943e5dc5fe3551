/*
 * Builds the panels that edit texts of a diagram: a caption and a comment, or three headers with
 * the legend's visibility. A tool strip (alignment buttons, macro button, visible box) sits above
 * each text field and reports the user's clicks through callbacks, while values set by the program
 * pass silently. The header boxes hold their values in the controls until they are read back; the
 * comment boxes write alignment and visibility into a shared comment at each click, and its texts
 * are collected at the end. Length limits run on each text change, with a message for the user's
 * own input only.
 */
#include "diagram/gbcommnt.h"

#include <QButtonGroup>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTextOption>

#include "base/mathutil.h"
#include "base/ui/prompt.h"
#include "base/ui/nyimagelist.h"
#include "diagram/fieldev.h"

// Controls copy these texts when they are built, so a replaced title or hint appears in panels
// built after that.
QString SGbcVisible = QStringLiteral("visible");
QString SGbcHintLeft = QStringLiteral("Left text alignment");
QString SGbcHintCenter = QStringLiteral("Center text alignment");
QString SGbcHintRight = QStringLiteral("Right text alignment");
QString SGbcHintMacro = QStringLiteral("Insert Macro text");
QString SGbcLeft = QStringLiteral("Left");
QString SGbcCenter = QStringLiteral("Center");
QString SGbcRight = QStringLiteral("Right");
QString SGbcCaption = QStringLiteral("Caption:");
QString SGbcComment = QStringLiteral("Comment:");
QString SGbcTextCut =
    QStringLiteral("This text takes at most %1 characters; the characters beyond were left out.");
QString SGbcFillDefaults = QStringLiteral("&Fill with defaults");
QString SGbcLegendVisible = QStringLiteral("&Plane Legend Visible");
QString SGbcHeaderLeft = QStringLiteral("&Left Header:");
QString SGbcHeaderRight = QStringLiteral("&Right Header:");
QString SGbcHeaderBot = QStringLiteral("&Bottom Header:");
QString SGbcAxisX = QStringLiteral("&X-Axis:");
QString SGbcAxisY = QStringLiteral("&Y-Axis:");
QString SGbcAxisZ = QStringLiteral("&Z-Axis:");

namespace {

// x designed at 96 pixels per inch, at the widget's resolution.
int S(const QWidget* w, int x)
{
    // A design size of 22 gives 33 at 144 pixels per inch.
    return RoundEven32(double(x) * w->logicalDpiX() / 96.0);
}

// Vertical centring is included for line edits; SetMemoAlignment masks it off again.
Qt::Alignment QtAlign(TAlignment a)
{
    switch (a) {
    case taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// MakeButton looks its icon up by these same names, so a button with a new picture needs its name
// in this list too.
TNyImageList* MakeImages15(QObject* owner)
{
    auto* l = new TNyImageList(owner);
    l->SetScaledSize(15, 15);
    for (const char* n : {"bmpAlignLeft", "bmpAlignCenter", "bmpAlignRight", "bmpMacro"})
        l->AddMaskedBmpResource(QString::fromLatin1(n));
    return l;
}

QToolButton* MakeButton(QWidget* parent, TNyImageList* images, const char* image, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    // A click must not take the keyboard focus away from the text being edited.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(hint);
    b->setIcon(images->Icon(images->IndexOf(QString::fromLatin1(image))));
    b->setIconSize(images->Size());
    b->resize(S(parent, 22), S(parent, 22));
    return b;
}

// The macro button opens its popup below itself.
void ConnectMacroButton(QToolButton* b, QMenu* popup)
{
    // The button is also the connection's context, so the connection ends with it. The popup is
    // held as a plain pointer and has to live as long as the button; the callers make both
    // children of one widget.
    QObject::connect(b, &QToolButton::clicked, b, [b, popup] {
        if (!popup->isEmpty())
            popup->popup(b->mapToGlobal(QPoint(0, b->height())));
    });
}

}  // namespace

// Rebuilds the menu from scratch, so it can be called again for another evaluator. With a null
// evaluator the menu ends up empty, and the macro button then opens nothing.
void FillMacroPopup(QMenu* Menu, TFieldEvaluator* Evaluator, const std::function<void(TMacroField*)>& OnClick)
{
    // the macros are data, as the lines of a list: no Alt keys
    Menu->setProperty("listItem", true);
    Menu->clear();
    if (!Evaluator)
        return;
    for (int i = 0; i < Evaluator->FieldCount(); ++i) {
        TMacroField* f = Evaluator->Fields()[i];
        if (f->IsSeparator()) {
            Menu->addSeparator();
            continue;
        }
        // In a menu, text after a tab is set in the shortcut column, so the comments line up to
        // the right of the macros.
        const QString text = f->Comment().isEmpty() ? f->Macro() : f->Macro() + QLatin1Char('\t') + f->Comment();
        QAction* a = Menu->addAction(text);
        a->setToolTip(f->Comment());
        a->setStatusTip(f->Comment());
        // The action keeps the field's pointer and its own copy of OnClick. The evaluator's fields
        // must therefore stay alive until the menu is filled again or destroyed.
        QObject::connect(a, &QAction::triggered, Menu, [f, OnClick] {
            if (OnClick)
                OnClick(f);
        });
    }
}

// Inserts at the cursor and replaces a selection, as typing would. A widget that is neither a line
// edit nor a plain text edit, or a null one, is left alone.
void InsertIntoEdit(QWidget* AEdit, const QString& AText)
{
    if (auto* le = qobject_cast<QLineEdit*>(AEdit))
        le->insert(AText);
    else if (auto* pe = qobject_cast<QPlainTextEdit*>(AEdit))
        pe->insertPlainText(AText);
}

// TEditAlign

TEditAlign::TEditAlign(QWidget* AParent) : QLineEdit(AParent)
{
    setAlignment(QtAlign(FAlignment));
}

// Keeps the value in its own type beside the Qt flags, which also carry the vertical centring.
void TEditAlign::SetAlignment(TAlignment v)
{
    FAlignment = v;
    setAlignment(QtAlign(v));
}

// TToolPanel

TToolPanel::TToolPanel(QWidget* AParent) : QWidget(AParent)
{
    FMacroPopup = new QMenu(this);
    FImages15 = MakeImages15(this);
    FBtnLeft = MakeButton(this, FImages15, "bmpAlignLeft", SGbcHintLeft);
    FBtnCenter = MakeButton(this, FImages15, "bmpAlignCenter", SGbcHintCenter);
    FBtnRight = MakeButton(this, FImages15, "bmpAlignRight", SGbcHintRight);
    FBtnMacro = MakeButton(this, FImages15, "bmpMacro", SGbcHintMacro);
    FBtnMacro->hide();
    FGroup = new QButtonGroup(this);
    FGroup->setExclusive(true);
    const std::pair<QToolButton*, TAlignment> buttons[] = {
        {FBtnLeft, taLeftJustify}, {FBtnCenter, taCenter}, {FBtnRight, taRightJustify}};
    for (const auto& [b, a] : buttons) {
        b->setCheckable(true);
        // The alignment value serves as the button's id, which lets Alignment() turn the checked
        // id straight back and SetAlignment() find its button.
        FGroup->addButton(b, int(a));
        // The clicked signal comes from the user's click and not from setChecked, so
        // SetAlignment() does not call OnAlignment. The visible box below relies on the same rule.
        connect(b, &QToolButton::clicked, this, [this, a = a] {
            if (OnAlignment)
                OnAlignment(a);
        });
    }
    FBtnLeft->setChecked(true);
    ConnectMacroButton(FBtnMacro, FMacroPopup);
    FCbVisible = new QCheckBox(SGbcVisible, this);
    connect(FCbVisible, &QCheckBox::clicked, this, [this](bool on) {
        if (OnVisibleClick)
            OnVisibleClick(on);
    });
    resize(S(this, 240), S(this, 24));
    setMinimumHeight(S(this, 24));
    Place();
}

// Puts the Alt key before the letter at AIndex, so that several panels in one window can have
// different keys: 0 gives "&visible", 1 gives "v&isible". An index outside the word gives no key.
void TToolPanel::SetVisibleKey(int AIndex)
{
    QString text = SGbcVisible;
    if (AIndex >= 0 && AIndex < text.size())
        text.insert(AIndex, QLatin1Char('&'));
    FCbVisible->setText(text);
    Place();
}

// The macro button shows only when there are both an evaluator and a field to insert into. The
// popup's callback reads FEdit at the click, not at the time of this call.
void TToolPanel::SetMacroInfo(TFieldEvaluator* AFieldEvaluator, QWidget* AEdit)
{
    FFieldEvaluator = AFieldEvaluator;
    FEdit = AEdit;
    FBtnMacro->setVisible(FFieldEvaluator && FEdit);
    FillMacroPopup(FMacroPopup, FFieldEvaluator, [this](TMacroField* f) {
        if (FEdit) {
            InsertIntoEdit(FEdit, f->Macro());
            FEdit->setFocus();
        }
    });
    // The check box moves to make room for the macro button or to close the gap it leaves.
    Place();
}

// Outlasts later calls: SetAlignmentEnabled(true) keeps the buttons grey once this flag is set.
void TToolPanel::DisableTextAlignment()
{
    FAlignDisabled = true;
    SetAlignmentEnabled(false);
}

TAlignment TToolPanel::Alignment() const
{
    const int id = FGroup->checkedId();
    // No checked button gives the id -1, which counts as left.
    return id < 0 ? taLeftJustify : TAlignment(id);
}

void TToolPanel::SetAlignment(TAlignment v)
{
    if (QAbstractButton* b = FGroup->button(int(v)))
        b->setChecked(true);
}

void TToolPanel::SetAlignmentEnabled(bool v)
{
    for (QToolButton* b : {FBtnLeft, FBtnCenter, FBtnRight})
        b->setEnabled(v && !FAlignDisabled);
}

void TToolPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Place();
}

// At 96 pixels per inch the alignment buttons start at 0, 22 and 44 and the macro button at 72.
// The check box starts at 104, or at 76 when the macro button is hidden.
void TToolPanel::Place()
{
    const int bw = S(this, 22);
    const int top = (height() - bw) / 2;
    int x = 0;
    for (QToolButton* b : {FBtnLeft, FBtnCenter, FBtnRight}) {
        b->setGeometry(x, top, bw, bw);
        x += bw;
    }
    x += S(this, 6);
    // isHidden() reports an explicit hide, whereas isVisible() would also be false for a shown
    // button whose window has not opened yet.
    if (!FBtnMacro->isHidden()) {
        FBtnMacro->setGeometry(x, top, bw, bw);
        x += bw + S(this, 6);
    }
    const QSize cb = FCbVisible->sizeHint();
    FCbVisible->setGeometry(x + S(this, 4), (height() - cb.height()) / 2, cb.width(), cb.height());
}

// TEditBox

TEditBox::TEditBox(QWidget* AParent) : QGroupBox(AParent)
{
    FMacroPopup = new QMenu(this);
    FImages15 = MakeImages15(this);
    FEdit = new TEditAlign(this);
    // textChanged also fires for texts set by the program, so these are limited too; FSetting
    // tells them apart.
    connect(FEdit, &QLineEdit::textChanged, this, [this] { LimitText(); });
    FBtnMacro = MakeButton(this, FImages15, "bmpMacro", SGbcHintMacro);
    FBtnMacro->hide();
    ConnectMacroButton(FBtnMacro, FMacroPopup);
}

// Zero or a negative value means no limit. A text already in the field is cut at once, without the
// message.
void TEditBox::SetMaxLength(int v)
{
    FMaxLength = std::max(v, 0);
    FSetting = true;
    LimitText();
    FSetting = false;
}

void TEditBox::LimitText()
{
    const QString t = FEdit->text();
    if (FMaxLength <= 0 || t.size() <= FMaxLength)
        return;
    // Read before setText(), which moves the cursor to the end. With a limit of 10, a cursor at 12
    // goes to 10 and one at 4 stays there.
    const int pos = std::min(FEdit->cursorPosition(), FMaxLength);
    {
        // Keeps the shortened text from calling LimitText() again through textChanged.
        const QSignalBlocker block(FEdit);
        FEdit->setText(t.left(FMaxLength));
        FEdit->setCursorPosition(pos);
    }
    // the user's typing, pasting or macro, not a text the program set
    if (!FSetting)
        MessageDlg(SGbcTextCut.arg(FMaxLength), TMsgDlgType::mtInformation, mbOK);
}

void TEditBox::SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator)
{
    FFieldEvaluator = AFieldEvaluator;
    FillMacroPopup(FMacroPopup, FFieldEvaluator, [this](TMacroField* f) {
        FEdit->insert(f->Macro());
        FEdit->setFocus();
    });
    FBtnMacro->setVisible(FFieldEvaluator && FMacroPopup);
    Place();
}

void TEditBox::resizeEvent(QResizeEvent* e)
{
    QGroupBox::resizeEvent(e);
    Place();
}

// The edit starts below the line that the group box's title takes.
int TEditBox::EditTop() const
{
    return fontMetrics().height() + S(this, 4);
}

// For a box 300 wide at 96 pixels per inch the edit gets 284, or 258 beside the macro button,
// which then runs from 270 to 292 and keeps the right margin of 8.
void TEditBox::Place()
{
    const int margin = S(this, 8);
    const int eh = FEdit->sizeHint().height();
    const int top = EditTop();
    int w = width() - 2 * margin;
    if (!FBtnMacro->isHidden()) {
        const int bw = S(this, 22);
        w -= bw + S(this, 4);
        FBtnMacro->setGeometry(margin + w + S(this, 4), top + (eh - bw) / 2, bw, bw);
    }
    FEdit->setGeometry(margin, top, std::max(w, 0), eh);
}

// TEditToolsBox

TEditToolsBox::TEditToolsBox(QWidget* AParent) : TEditBox(AParent)
{
    FTools = new TToolPanel(this);
    FTools->OnAlignment = [this](TAlignment a) { FEdit->SetAlignment(a); };
    FTools->OnVisibleClick = [this](bool) { VisibleChanged(); };
    // The tool panel's macro popup serves this box.
    FBtnMacro->hide();
}

// Panel and edit are both given the alignment, because setting it on the panel does not reach the
// edit through OnAlignment. VisibleChanged() is called by hand for the same reason, after the box
// has its new state.
void TEditToolsBox::SetLegendString(const TLegendString& ALegString)
{
    FTools->SetAlignment(ALegString.Alignment());
    FEdit->SetAlignment(ALegString.Alignment());
    FSetting = true;
    FEdit->setText(ALegString.Caption());
    FSetting = false;
    FTools->CbVisible()->setChecked(ALegString.Visible());
    VisibleChanged();
}

void TEditToolsBox::GetLegendString(TLegendString& ALegString) const
{
    ALegString.SetAlignment(FTools->Alignment());
    ALegString.SetCaption(FEdit->text());
    ALegString.SetVisible(FTools->CbVisible()->isChecked());
}

// Goes to the panel's macro button instead of the base's, whose button stays hidden so that the
// edit keeps the full width.
void TEditToolsBox::SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator)
{
    FFieldEvaluator = AFieldEvaluator;
    FTools->SetMacroInfo(AFieldEvaluator, FEdit);
    Place();
}

// Hiding a header only disables its controls; the text stays and is still returned by
// GetLegendString().
void TEditToolsBox::VisibleChanged()
{
    const bool on = FTools->CbVisible()->isChecked();
    FEdit->setEnabled(on);
    FTools->SetAlignmentEnabled(on);
}

int TEditToolsBox::EditTop() const
{
    return TEditBox::EditTop() + FTools->height() + S(this, 2);
}

void TEditToolsBox::Place()
{
    const int margin = S(this, 8);
    // The panel comes first, since EditTop() of this class adds the panel's current height.
    FTools->setGeometry(margin, TEditBox::EditTop(), std::max(width() - 2 * margin, 0), S(this, 24));
    TEditBox::Place();
}

// TMemoToolsBox

TMemoToolsBox::TMemoToolsBox(QWidget* AParent) : QGroupBox(AParent)
{
    FTools = new TToolPanel(this);
    FMemo = new QPlainTextEdit(this);
    FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a comment attached, the choice changes only how the memo looks.
    FTools->OnAlignment = [this](TAlignment a) {
        if (FComment) {
            if (FIsComment)
                FComment->SetCommentAlign(a);
            else
                FComment->SetCaptionAlign(a);
        }
        SetMemoAlignment(a);
    };
    FTools->OnVisibleClick = [this](bool on) {
        if (!FComment)
            return;
        if (FIsComment)
            FComment->SetCommentVisible(on);
        else
            FComment->SetCaptionVisible(on);
    };
    connect(FMemo, &QPlainTextEdit::textChanged, this, [this] { LimitText(); });
}

// Keeps the pointer, not a copy: later clicks write into AComment, which must outlive its use
// here. The memo's text is not written back by this box. Null detaches the comment and leaves the
// controls as they were.
void TMemoToolsBox::SetComment(THugeComment* AComment, bool IsComment)
{
    FComment = AComment;
    FIsComment = IsComment;
    if (!FComment)
        return;
    const TAlignment a = IsComment ? FComment->CommentAlign() : FComment->CaptionAlign();
    // Setting the text runs LimitText() through textChanged; the flag keeps a cut silent.
    FSetting = true;
    FMemo->setPlainText(IsComment ? FComment->Text() : FComment->Caption());
    FSetting = false;
    FTools->SetAlignment(a);
    SetMemoAlignment(a);
    FTools->CbVisible()->setChecked(IsComment ? FComment->CommentVisible() : FComment->CaptionVisible());
}

void TMemoToolsBox::SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator)
{
    FFieldEvaluator = AFieldEvaluator;
    FTools->SetMacroInfo(AFieldEvaluator, FMemo);
}

void TMemoToolsBox::SetToolsVisible(bool v)
{
    FTools->setVisible(v);
    Place();
}

void TMemoToolsBox::SetMaxLength(int v)
{
    FMaxLength = std::max(v, 0);
    FSetting = true;
    LimitText();
    FSetting = false;
}

void TMemoToolsBox::SetMemoAlignment(TAlignment a)
{
    QTextOption o = FMemo->document()->defaultTextOption();
    o.setAlignment(QtAlign(a) & Qt::AlignHorizontal_Mask);
    // The document's option also carries the wrap mode of the edit.
    o.setWrapMode(FMemo->wordWrapMode());
    FMemo->document()->setDefaultTextOption(o);
}

// Applies both rules to a copy of the text and touches the memo only if something changed, since
// setPlainText() resets the cursor and the undo history.
void TMemoToolsBox::LimitText()
{
    if (FLimiting)
        return;
    QString t = FMemo->toPlainText();
    const QString before = t;
    // One character replaces one, so the length and the cursor position still fit. This happens
    // without a message; only a cut is reported.
    if (!FAllowLineBreaks)
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool cut = FMaxLength > 0 && t.size() > FMaxLength;
    if (cut)
        t.truncate(FMaxLength);
    if (t == before)
        return;
    // setPlainText() fires textChanged and would come back in here.
    FLimiting = true;
    const int pos = std::min(FMemo->textCursor().position(), int(t.size()));
    FMemo->setPlainText(t);
    QTextCursor c = FMemo->textCursor();
    c.setPosition(pos);
    FMemo->setTextCursor(c);
    FLimiting = false;
    // the user's typing or pasting, not a text the program set
    if (cut && !FSetting)
        MessageDlg(SGbcTextCut.arg(FMaxLength), TMsgDlgType::mtInformation, mbOK);
}

void TMemoToolsBox::resizeEvent(QResizeEvent* e)
{
    QGroupBox::resizeEvent(e);
    Place();
}

// With a height of 200 at 96 pixels per inch the memo gets 144 below the tools, or 172 when they
// are hidden.
void TMemoToolsBox::Place()
{
    const int margin = S(this, 8);
    int top = S(this, 20);
    if (!FTools->isHidden()) {
        FTools->setGeometry(margin, top, std::max(width() - 2 * margin, 0), S(this, 24));
        top += S(this, 24) + S(this, 4);
    }
    FMemo->setGeometry(margin, top, std::max(width() - 2 * margin, 0), std::max(height() - top - margin, 0));
}

// TPnCommentTools

TPnCommentTools::TPnCommentTools(QWidget* AParent) : QWidget(AParent)
{
    FMoCaption = new TMemoToolsBox(this);
    FMoCaption->setTitle(SGbcCaption);
    FMoCaption->SetMaxLength(255);
    FMoCaption->SetAllowLineBreaks(false);
    FMoComment = new TMemoToolsBox(this);
    FMoComment->setTitle(SGbcComment);
    FMoComment->Memo()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMoCaption->Tools()->SetVisibleKey(0);
    FMoComment->Tools()->SetVisibleKey(1);
    // Both boxes work on the one FComment member, one on its caption side and the other on its
    // comment side.
    FMoCaption->SetComment(&FComment, false);
    FMoComment->SetComment(&FComment, true);
}

// Works on a copy, so the caller's comment stays unchanged until GetComment() delivers the result.
void TPnCommentTools::SetComment(const THugeComment& AComment)
{
    FComment.Assign(AComment);
    FMoCaption->SetComment(&FComment, false);
    FMoComment->SetComment(&FComment, true);
}

void TPnCommentTools::GetComment(THugeComment& AComment)
{
    // Alignment and visibility are already in FComment from the clicks; the two texts are fetched
    // only now.
    FComment.SetCaption(FMoCaption->Memo()->toPlainText());
    FComment.SetText(FMoComment->Memo()->toPlainText());
    AComment.Assign(FComment);
    // An empty text is handed out as not visible even if its box is ticked. Only the result is
    // changed; FComment and the check boxes keep the user's choice.
    if (AComment.Caption().isEmpty())
        AComment.SetCaptionVisible(false);
    if (AComment.Text().isEmpty())
        AComment.SetCommentVisible(false);
}

void TPnCommentTools::SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator)
{
    FMoCaption->SetFieldEvaluator(AFieldEvaluator);
    FMoComment->SetFieldEvaluator(AFieldEvaluator);
}

void TPnCommentTools::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const int w = width(), h = height();
    // Four tenths go to the caption: of a height of 300 it takes 120, and at 96 pixels per inch
    // the comment gets 176 after a gap of 4.
    const int ch = h * 4 / 10;
    const int gap = S(this, 4);
    FMoCaption->setGeometry(0, 0, w, ch);
    FMoComment->setGeometry(0, ch + gap, w, std::max(h - ch - gap, 0));
}

// TPnDiaLegend2D

TPnDiaLegend2D::TPnDiaLegend2D(QWidget* AParent) : QWidget(AParent)
{
    FHeaderLeft = new TEditToolsBox(this);
    FHeaderLeft->setTitle(SGbcHeaderLeft);
    FHeaderRight = new TEditToolsBox(this);
    FHeaderRight->setTitle(SGbcHeaderRight);
    FHeaderBot = new TEditToolsBox(this);
    FHeaderBot->setTitle(SGbcHeaderBot);
    int key = 0;
    for (TEditToolsBox* b : {FHeaderLeft, FHeaderRight, FHeaderBot})
        b->Tools()->SetVisibleKey(key++);
    FCbLegVisible = new QCheckBox(SGbcLegendVisible, this);
    FBtnDefaults = new QPushButton(SGbcFillDefaults, this);
    FBtnDefaults->hide();
    connect(FBtnDefaults, &QPushButton::clicked, this, [this] {
        if (OnDefaults)
            OnDefaults();
    });
}

void TPnDiaLegend2D::SetDiaLegend(const TDiagramLegend& ADiaLegend)
{
    FHeaderLeft->SetLegendString(ADiaLegend.HeaderLeft());
    FHeaderRight->SetLegendString(ADiaLegend.HeaderRight());
    FHeaderBot->SetLegendString(ADiaLegend.HeaderBot());
    FCbLegVisible->setChecked(ADiaLegend.LegendVisible());
    // OnDefaults has to be assigned before this call for the button to appear.
    FBtnDefaults->setVisible(bool(OnDefaults));
}

// Fills the legend's own header objects in place through the references it returns.
void TPnDiaLegend2D::GetDiaLegend(TDiagramLegend& ADiaLegend) const
{
    FHeaderLeft->GetLegendString(ADiaLegend.HeaderLeft());
    FHeaderRight->GetLegendString(ADiaLegend.HeaderRight());
    FHeaderBot->GetLegendString(ADiaLegend.HeaderBot());
    ADiaLegend.SetLegendVisible(FCbLegVisible->isChecked());
}

void TPnDiaLegend2D::SetFieldEvaluator(TFieldEvaluator* AFieldEvaluator)
{
    for (TEditToolsBox* b : {FHeaderLeft, FHeaderRight, FHeaderBot})
        b->SetFieldEvaluator(AFieldEvaluator);
}

void TPnDiaLegend2D::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const int w = width();
    const int gap = S(this, 6);
    // Repeats the layout of a header box: title line, tool panel of 24 with its gap of 2, edit,
    // and 10 below. A change to the heights in TEditToolsBox has to be made here as well.
    const int boxH = fontMetrics().height() + S(this, 4) + S(this, 26) + FHeaderLeft->Edit()->sizeHint().height() +
                     S(this, 10);
    int y = 0;
    for (TEditToolsBox* b : {FHeaderLeft, FHeaderRight, FHeaderBot}) {
        b->setGeometry(0, y, w, boxH);
        y += boxH + gap;
    }
    const QSize cb = FCbLegVisible->sizeHint();
    FCbLegVisible->setGeometry(S(this, 8), y + S(this, 4), cb.width(), cb.height());
    const QSize bs = FBtnDefaults->sizeHint();
    // The button grows with a longer caption but is at least 120 scaled pixels wide, and stays at
    // the right edge.
    const int bw = std::max(bs.width(), S(this, 120));
    FBtnDefaults->setGeometry(w - bw, y, bw, std::max(bs.height(), S(this, 25)));
}
