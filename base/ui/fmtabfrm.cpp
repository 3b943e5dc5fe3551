/*
 * Shows one page of a set at a time and lets the user pick it from a row of tabs below. Mouse
 * presses and plain navigation keys on the bar go to TTabForm::RequestTab, which asks
 * OnAllowChangeTab, moves the tab mark at once and posts DoSwitch, where the pages are hidden and
 * shown and OnTabChange fires. Entry i of FPages belongs to tab i, so a change of order or count
 * must touch both. UpdateEmptyState decides between the pages and the picture shown when there are
 * none.
 */
#include "base/ui/fmtabfrm.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/ui/fminfo.h"
#include "base/ui/nyimagelist.h"

// ================================================================ tab set

TSpecialTabSet::TSpecialTabSet(TTabForm* form) : QTabBar(form), FForm(form)
{
    setShape(QTabBar::RoundedSouth);
    setFocusPolicy(Qt::StrongFocus);
    setExpanding(false);
    setDrawBase(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

int TSpecialTabSet::StyleTabHeight() const
{
    // What the style makes of a tab with a line of text and an image, the
    // way the bar measures its tabs.
    QStyleOptionTab opt;
    opt.initFrom(this);
    opt.shape = shape();
    opt.text = QStringLiteral("Xg");
    opt.iconSize = iconSize();
    const QFontMetrics fm = fontMetrics();
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, this);
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &opt, this);
    const QSize contents(fm.horizontalAdvance(opt.text) + hframe + iconSize().width(),
                         std::max(fm.height(), iconSize().height()) + vframe);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, contents, this).height();
}

QSize TSpecialTabSet::sizeHint() const
{
    QSize s = QTabBar::sizeHint();
    s.setHeight(std::max({20, s.height(), StyleTabHeight()}));
    return s;
}

QSize TSpecialTabSet::minimumSizeHint() const
{
    QSize s = QTabBar::minimumSizeHint();
    s.setHeight(std::max({20, s.height(), StyleTabHeight()}));
    return s;
}

// Left and right presses do not reach QTabBar, whose own handler would select the tab without
// asking OnAllowChangeTab. A press beside the tabs takes the focus but requests nothing.
void TSpecialTabSet::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        if (e->button() == Qt::RightButton)
            window()->raise();
        const int i = tabAt(e->position().toPoint());
        if (i >= 0)
            FForm->RequestTab(i);
        e->accept();
        return;
    }
    QTabBar::mousePressEvent(e);
}

// HandleNavigationKey also reports a key as handled when the change was refused, so QTabBar does
// not then move the tab itself.
void TSpecialTabSet::keyPressEvent(QKeyEvent* e)
{
    if (FForm->HandleNavigationKey(e->key(), e->modifiers()))
        return;
    QTabBar::keyPressEvent(e);
}

// QTabBar would change the tab on a wheel turn without going through RequestTab; an ignored event
// passes to the parent instead.
void TSpecialTabSet::wheelEvent(QWheelEvent* e)
{
    e->ignore();
}

void TSpecialTabSet::focusInEvent(QFocusEvent* e)
{
    QTabBar::focusInEvent(e);
    setBackgroundRole(QPalette::Light);
}

void TSpecialTabSet::focusOutEvent(QFocusEvent* e)
{
    QTabBar::focusOutEvent(e);
    setBackgroundRole(QPalette::Button);
}

// ================================================================ tab form

TTabForm::TTabForm(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    FPnClient = new QStackedWidget(this);
    FPnClient->setFrameShape(QFrame::Panel);
    FPnClient->setFrameShadow(QFrame::Sunken);
    // FEmpty stays in the stack next to the pages, so stack positions do not match FPages; switch
    // by widget, not by index.
    FEmpty = new QWidget(FPnClient);
    FPnClient->addWidget(FEmpty);
    FImage = new QLabel(FEmpty);
    FPanelInternet = new TPanelInternet(FEmpty);
    FPanelInternet->hide();
    FTabSet = new TSpecialTabSet(this);
    FTabSet->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lay->addWidget(FPnClient, 1);
    lay->addWidget(FTabSet);
    setFocusPolicy(Qt::StrongFocus);
    UpdateEmptyState();
}

TTabForm::~TTabForm() = default;

// The callers block the tab bar's signals and decide whether the page is shown. The image index
// must be stored before RefreshTab, which reads it back to choose the icon: image 3 is kept as 4,
// and -1 as 0.
void TTabForm::InsertPage(QWidget* page, const QString& name, int imageIndex)
{
    page->setWindowFlags(Qt::Widget);  // a form loses its border inside the tab form
    FPnClient->addWidget(page);
    page->hide();
    FPages.emplace_back(name, page);
    const int i = FTabSet->addTab(name);
    FTabSet->setTabData(i, imageIndex + 1);
    RefreshTab(i);
    UpdateEmptyState();
}

// Only the first page is activated here. DoSwitch runs directly, so that page is in place when the
// call returns, and OnAllowChangeTab is not asked. Later pages stay hidden until they are
// requested.
QWidget* TTabForm::AddPage(QWidget* ANewPage, const QString& AName, int AImageIndex)
{
    if (!ANewPage)
        return nullptr;
    // Inserting into an empty tab bar selects the tab by itself; the page
    // is shown by the switch either way.
    const QSignalBlocker block(FTabSet);
    const bool first = FPages.empty();
    InsertPage(ANewPage, AName, AImageIndex);
    if (first) {
        FTabSet->setCurrentIndex(0);
        DoSwitch();
    }
    return ANewPage;
}

QWidget* TTabForm::AddPage(QWidget* ANewPage, int AImageIndex)
{
    return ANewPage ? AddPage(ANewPage, ANewPage->windowTitle(), AImageIndex) : nullptr;
}

QWidget* TTabForm::AddPageNoIndexUpdate(QWidget* ANewPage)
{
    if (!ANewPage)
        return nullptr;
    const QSignalBlocker block(FTabSet);
    const int before = FTabSet->currentIndex();
    InsertPage(ANewPage, ANewPage->windowTitle(), -1);
    if (before < 0)
        FTabSet->setCurrentIndex(-1);
    return ANewPage;
}

QWidget* TTabForm::GetPageControl(int Index) const
{
    if (Index < 1 || Index > Count())
        return nullptr;
    return FPages[size_t(Index - 1)].second;
}

// Compares with the stored names, not with captions rewritten by OnEvalTabName; of pages with
// equal names the first in tab order is found.
QWidget* TTabForm::FindPage(const QString& NameOfPage) const
{
    for (const auto& p : FPages)
        if (p.first == NameOfPage)
            return p.second;
    return nullptr;
}

QString TTabForm::NameOfPage(QWidget* APage) const
{
    const int i = IndexOfPage(APage);
    return i >= 0 ? FPages[size_t(i)].first : QString();
}

int TTabForm::IndexOfPage(QWidget* APage) const
{
    for (size_t i = 0; i < FPages.size(); ++i)
        if (FPages[i].second == APage)
            return int(i);
    return -1;
}

QWidget* TTabForm::ActivePage() const
{
    return GetPageControl(ActivePageIndex() + 1);
}

int TTabForm::ActivePageIndex() const
{
    return FTabSet->currentIndex();
}

void TTabForm::SetActivePageIndex(int i)
{
    if (FPages.empty())
        return;
    i = std::clamp(i, 0, Count() - 1);
    // A lone page's tab may be current already while the page was never shown, as after
    // AddPageNoIndexUpdate. RequestTab would turn that down as no change, so the switch is made
    // directly.
    if (Count() == 1) {
        FTabSet->setCurrentIndex(0);
        DoSwitch();
        return;
    }
    RequestTab(i);
}

void TTabForm::SetActivePage(QWidget* page)
{
    const int i = IndexOfPage(page);
    if (i >= 0)
        SetActivePageIndex(i);
}

// Also returns false when the index is out of range or the tab is current already. Until the
// posted switch runs, ActivePage names the new page while the old one is still on screen.
// FSwitchPosted lets one switch serve several requests: asking for tab 1 and then 2 within one
// event shows page 2 only.
bool TTabForm::RequestTab(int NewTab)
{
    if (NewTab < 0 || NewTab >= Count() || NewTab == FTabSet->currentIndex())
        return false;
    if (OnAllowChangeTab && !OnAllowChangeTab(NewTab))
        return false;
    {
        const QSignalBlocker block(FTabSet);
        FTabSet->setCurrentIndex(NewTab);
    }
    if (!FSwitchPosted) {
        FSwitchPosted = true;
        QPointer<TTabForm> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) {
                // Cleared before the switch so that an OnTabChange handler can post the next one.
                self->FSwitchPosted = false;
                self->DoSwitch();
            }
        });
    }
    return true;
}

// Brings the pages in line with the tab that is current when it runs. Without a current page none
// is shown, yet OnTabChange still fires.
void TTabForm::DoSwitch()
{
    FTabSet->update();
    const int cur = FTabSet->currentIndex();
    for (int i = 0; i < Count(); ++i)
        if (i != cur)
            FPages[size_t(i)].second->hide();
    if (QWidget* p = GetPageControl(cur + 1)) {
        FPnClient->setCurrentWidget(p);
        p->show();
        p->raise();
    }
    if (OnTabChange)
        OnTabChange(this);
}

// The page is deleted before this returns, so the caller's pointer is dead afterwards. If pages
// remain, the posted switch shows the one whose tab is now current and fires OnTabChange, even
// when the removed page was not the active one.
void TTabForm::RemoveControl(QWidget* AControl)
{
    const int i = IndexOfPage(AControl);
    if (i >= 0) {
        {
            const QSignalBlocker block(FTabSet);
            FTabSet->removeTab(i);
        }
        QWidget* page = FPages[size_t(i)].second;
        FPages.erase(FPages.begin() + i);
        FPnClient->removeWidget(page);
        delete page;
        if (!FPages.empty()) {
            QPointer<TTabForm> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->DoSwitch();
            });
        }
    }
    UpdateEmptyState();
}

void TTabForm::Clear()
{
    {
        const QSignalBlocker block(FTabSet);
        while (FTabSet->count() > 0)
            FTabSet->removeTab(0);
    }
    // FPages is emptied before the pages are deleted, so code that asks the form meanwhile finds
    // no page instead of a freed one.
    const auto pages = FPages;
    FPages.clear();
    for (const auto& p : pages) {
        FPnClient->removeWidget(p.second);
        delete p.second;
    }
    UpdateEmptyState();
}

// Pulls each listed page to its slot, moving tab and entry together: A, B, C with the list C, A, B
// moves C from 2 to 0, and the other two then fit. A widget that is no page of this form is
// skipped. Neither OnAllowChangeTab nor OnTabChange is called.
void TTabForm::SetScreenPageList(const std::vector<std::pair<QString, QWidget*>>& Value)
{
    QWidget* active = ActivePage();
    const QSignalBlocker block(FTabSet);
    for (size_t i = 0; i < Value.size() && i < FPages.size(); ++i) {
        const int at = IndexOfPage(Value[i].second);
        if (at < 0)
            continue;
        if (size_t(at) != i) {
            const auto entry = FPages[size_t(at)];
            FPages.erase(FPages.begin() + at);
            FPages.insert(FPages.begin() + long(i), entry);
            FTabSet->moveTab(at, int(i));
        }
        FPages[i].first = Value[i].first;
        RefreshTab(int(i));
        FPages[i].second->hide();
    }
    if (active) {
        FTabSet->setCurrentIndex(IndexOfPage(active));
        active->show();
        active->raise();
        FPnClient->setCurrentWidget(active);
    }
    FTabSet->update();
}

void TTabForm::RefreshTab(int i)
{
    if (i < 0 || i >= Count())
        return;
    // OnEvalTabName gets the stored name each time, not its own earlier result, so refreshing
    // twice does not rewrite a caption twice.
    const QString name = FPages[size_t(i)].first;
    FTabSet->setTabText(i, OnEvalTabName ? OnEvalTabName(this, i, name) : name);
    const int img = FTabSet->tabData(i).toInt() - 1;
    FTabSet->setTabIcon(i, (FImages && img >= 0) ? FImages->Icon(img) : QIcon());
}

void TTabForm::SetPicture(const QPixmap& p)
{
    FImage->setPixmap(p);
    FImage->adjustSize();
    PlaceExtras();
}

void TTabForm::SetPnInetShow(bool v)
{
    FPnInetShow = v;
    UpdateEmptyState();
}

void TTabForm::SetImages(TNyImageList* l)
{
    FImages = l;
    for (int i = 0; i < Count(); ++i)
        RefreshTab(i);
}

int TTabForm::PageImageIndex(int Index) const
{
    if (Index < 1 || Index > Count())
        return -1;
    return FTabSet->tabData(Index - 1).toInt() - 1;
}

void TTabForm::SetPageImageIndex(int Index, int ImageIndex)
{
    if (Index < 1 || Index > Count())
        return;
    FTabSet->setTabData(Index - 1, ImageIndex + 1);
    RefreshTab(Index - 1);
}

void TTabForm::UpdateEmptyState()
{
    const bool empty = FPages.empty();
    FImage->setVisible(empty);
    FPanelInternet->setVisible(empty && FPnInetShow && FPanelInternet->HasAddress());
    if (empty)
        FPnClient->setCurrentWidget(FEmpty);
    PlaceExtras();
}

// In an area of 800 by 600 a picture of 200 by 100 goes to (300, 250); the web panel keeps
// FPnInetBorder from the right and lower edges.
void TTabForm::PlaceExtras()
{
    const QSize s = FEmpty->size();
    FImage->move((s.width() - FImage->width()) / 2, (s.height() - FImage->height()) / 2);
    FPanelInternet->move(s.width() - FPanelInternet->width() - FPnInetBorder,
                         s.height() - FPanelInternet->height() - FPnInetBorder);
}

void TTabForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    PlaceExtras();
}

// Returns true for a navigation key even if the tab does not change: on the last of three tabs
// Right gives 3, clamped to 2, which RequestTab declines as current. The test for no pages must
// come first, as clamp needs an upper bound not below the lower.
bool TTabForm::HandleNavigationKey(int key, Qt::KeyboardModifiers mods)
{
    if (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (Count() == 0)
        return false;
    const int cur = ActivePageIndex();
    int target;
    switch (key) {
    case Qt::Key_End: target = Count() - 1; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_Left:
    case Qt::Key_Up: target = cur - 1; break;
    case Qt::Key_Right:
    case Qt::Key_Down: target = cur + 1; break;
    default: return false;
    }
    RequestTab(std::clamp(target, 0, Count() - 1));
    return true;
}

void TTabForm::keyPressEvent(QKeyEvent* e)
{
    if (HandleNavigationKey(e->key(), e->modifiers()))
        return;
    QWidget::keyPressEvent(e);
}
