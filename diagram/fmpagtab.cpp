/*
 * Lets the user rename and reorder the pages of a tab form. Execute takes the form's page list
 * into FList, and all changes are made there until OK hands the list back and sets the page
 * titles. List box rows and FList entries share the same index, so FillList rebuilds the box after
 * each change and SelectionChanged then brings the edit field and the arrow buttons in line with
 * the current row. Typed text reaches FList only through TakeEdit, which therefore has to run
 * before anything reloads the edit field.
 */
#include "diagram/fmpagtab.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QResizeEvent>
#include <QToolButton>

#include "base/ui/fmtabfrm.h"
#include "base/ui/statpan.h"
#include "base/ui/prompt.h"
#include "base/ui/resimages.h"

QString SPageTabsCaption = QStringLiteral("Page Tab Settings");
QString SPageTabsGroup = QStringLiteral("Edit tab name and order:");
QString SPageTabsInfo = QStringLiteral(
    "Below is a list with the names of all visible pages. The tab names are shown on the lower tab set to identify "
    "the pages. \nSelect a page in the list and edit its name in the edit field. The top down order of the names in "
    "the list box equals the left to right order on the tab set. Change the order with the blue Up/Down buttons.");

TfmPageTabs::TfmPageTabs(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(SPageTabsCaption);
    SetHelpJump(QStringLiteral("PageTab_TabSettings"));
    FLbInfo = new QLabel(SPageTabsInfo, this);
    FLbInfo->setWordWrap(true);
    FLbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FGroup = new QGroupBox(SPageTabsGroup, this);
    FEdTabName = new QLineEdit(FGroup);
    FLbTabs = new QListWidget(FGroup);
    FBtnUp = new QToolButton(FGroup);
    FBtnDown = new QToolButton(FGroup);
    FBtnUp->setIcon(QIcon(QPixmap::fromImage(ResourceImageOnly(QStringLiteral("bmpArrowUp")))));
    FBtnDown->setIcon(QIcon(QPixmap::fromImage(ResourceImageOnly(QStringLiteral("bmpArrowDown")))));
    FBtnUp->setToolTip(QStringLiteral("Up"));
    FBtnDown->setToolTip(QStringLiteral("Down"));
    // FillList clears and refills the box, which moves the current row several times; reacting to
    // that would load the edit field from passing rows.
    connect(FLbTabs, &QListWidget::currentRowChanged, this, [this] {
        if (!FFilling)
            SelectionChanged();
    });
    ConnectEditExit(FEdTabName, this, [this] { TakeEdit(); });
    connect(FBtnUp, &QToolButton::clicked, this, [this] { Move(-1); });
    connect(FBtnDown, &QToolButton::clicked, this, [this] { Move(+1); });
    // Comes last because resizeEvent places the controls and needs all of them to exist.
    SetClientSize(S(470), S(381));
}

bool TfmPageTabs::cExecute(TTabForm* ATabForm)
{
    TfmPageTabs dlg;
    return dlg.Execute(ATabForm);
}

bool TfmPageTabs::Execute(TTabForm* ATabForm)
{
    if (!ATabForm)
        return false;
    FList = ATabForm->ScreenPageList();
    FillList(ATabForm->ActivePageIndex());
    // Called by hand, since the row change inside FillList is ignored while FFilling is set.
    SelectionChanged();
    if (ShowModal() != mrOk)
        return false;
    // A name typed but not yet taken over (Enter pressed in the edit) counts.
    TakeEdit();
    ATabForm->SetScreenPageList(FList);
    // Pages count from 1 and FList from 0, so page 1 gets the name in FList[0]. The new list has
    // to be set first for names and pages to be paired in the new order; the loop stops at the
    // shorter of the two.
    for (int i = 1; i <= ATabForm->Count() && i <= int(FList.size()); ++i)
        if (QWidget* page = ATabForm->GetPageControl(i))
            page->setWindowTitle(FList[size_t(i - 1)].first);
    return true;
}

void TfmPageTabs::FillList(int Selected)
{
    FFilling = true;
    FLbTabs->clear();
    for (const auto& e : FList)
        FLbTabs->addItem(e.first);
    // A Selected outside the list, such as -1, falls back to the first row; an empty list gets no
    // current row.
    if (!FList.empty())
        FLbTabs->setCurrentRow(Selected >= 0 && Selected < int(FList.size()) ? Selected : 0);
    FFilling = false;
}

// Without a current row the edit field is emptied and both buttons are disabled. With three pages,
// row 0 allows only Down, row 1 both and row 2 only Up.
void TfmPageTabs::SelectionChanged()
{
    const int i = FLbTabs->currentRow();
    const int n = int(FList.size());
    FEdTabName->setText(i >= 0 && i < n ? FList[size_t(i)].first : QString());
    FBtnUp->setEnabled(n > 1 && i > 0);
    FBtnDown->setEnabled(n > 1 && i >= 0 && i < n - 1);
}

// Writes to the current row, so it must run before that row changes. An unchanged name returns
// early and spares rebuilding the list.
void TfmPageTabs::TakeEdit()
{
    const int i = FLbTabs->currentRow();
    if (i < 0 || i >= int(FList.size()) || FList[size_t(i)].first == FEdTabName->text())
        return;
    FList[size_t(i)].first = FEdTabName->text();
    FillList(i);
}

void TfmPageTabs::Move(int Delta)
{
    // Takes the typed name first; SelectionChanged below reloads the edit field and would discard
    // it.
    TakeEdit();
    const int i = FLbTabs->currentRow();
    const int j = i + Delta;
    if (i < 0 || j < 0 || j >= int(FList.size()))
        return;
    // Swaps whole entries, so what is stored with a name moves along with it.
    std::swap(FList[size_t(i)], FList[size_t(j)]);
    FillList(j);
    SelectionChanged();
}

void TfmPageTabs::resizeEvent(QResizeEvent* e)
{
    TScaledDialogForm::resizeEvent(e);
    const int m = S(8);
    const int w = width() - 2 * m;
    const int infoH = FLbInfo->heightForWidth(w);
    FLbInfo->setGeometry(m, m, w, infoH);
    const int gTop = m + infoH + m;
    // The group fills the space between the info text and the OK button. With a margin of 8, a
    // text 60 high and the button at 345, it starts at 76 and is 345 - 8 - 76 = 261 high.
    const int gH = BtnOK()->y() - m - gTop;
    FGroup->setGeometry(m, gTop, w, std::max(gH, 0));
    const int top = FGroup->fontMetrics().height() + S(8);
    const int gw = w - 2 * m;
    const int eh = FEdTabName->sizeHint().height();
    FEdTabName->setGeometry(m, top, gw, eh);
    const int bh = S(26);
    const int lbTop = top + eh + S(6);
    // Positions here are relative to the group. The 14 is the gap of 6 above the arrow buttons
    // plus 8 below them; a very small window gives height 0, not a negative one.
    FLbTabs->setGeometry(m, lbTop, gw, std::max(gH - lbTop - bh - S(14), 0));
    const int by = lbTop + FLbTabs->height() + S(6);
    FBtnUp->setGeometry(m, by, S(40), bh);
    FBtnDown->setGeometry(m + S(46), by, S(40), bh);
}
