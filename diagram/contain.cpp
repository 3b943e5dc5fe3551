#include "diagram/contain.h"

#include <QChildEvent>
#include <QEvent>
#include <algorithm>
#include <functional>

namespace {

// The bands of one alignment: Extent gives the wanted size (false: the
// control takes no band), Place puts the control into its band. A band
// takes at most its control's share of what is left (WidgetMaxShare);
// bottom bands without a share of their own take at most half of the
// height left (integer division), so a large comment or legend never
// swallows the rest.
void LayBands(QRect& R, const QList<QWidget*>& List, TAlign Align,
              const std::function<bool(QWidget*, const QRect&, QSize&)>& Extent,
              const std::function<void(QWidget*, const QRect&)>& Place)
{
    for (QWidget* w : List) {
        QSize s;
        if (!Extent(w, R, s))
            continue;
        const double share = WidgetMaxShare(w);
        const auto capped = [share](int want, int room) {
            return share > 0 && share < 1 ? std::min(want, int(room * share)) : want;
        };
        switch (Align) {
        case alTop: {
            const int h = capped(s.height(), R.height());
            Place(w, QRect(R.left(), R.top(), R.width(), h));
            R.setTop(R.top() + h);
            break;
        }
        case alBottom: {
            const int h = share > 0 ? capped(s.height(), R.height()) : std::min(s.height(), R.height() / 2);
            Place(w, QRect(R.left(), R.bottom() + 1 - h, R.width(), h));
            R.setBottom(R.bottom() - h);
            break;
        }
        case alLeft: {
            const int wd = capped(s.width(), R.width());
            Place(w, QRect(R.left(), R.top(), wd, R.height()));
            R.setLeft(R.left() + wd);
            break;
        }
        case alRight: {
            const int wd = capped(s.width(), R.width());
            Place(w, QRect(R.right() + 1 - wd, R.top(), wd, R.height()));
            R.setRight(R.right() - wd);
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

void TAlignList::Sort()
{
    const TAlign a = FAlign;
    std::stable_sort(begin(), end(), [a](QWidget* x, QWidget* y) {
        const QRect gx = x->geometry(), gy = y->geometry();
        switch (a) {
        case alTop:
            return gx.top() < gy.top();
        case alBottom:
            return gx.top() + gx.height() > gy.top() + gy.height();
        case alLeft:
            return gx.left() < gy.left();
        case alRight:
            return gx.left() + gx.width() > gy.left() + gy.width();
        default:
            return false;
        }
    });
}

TControlContainer::TControlContainer(QWidget* AOwner) : TComplexControl(AOwner)
{
    resize(150, 100);
    SetEraseBkgnd(false);
    SetPaintBkgnd(false);
    setEnabled(true);
    setFocusPolicy(Qt::ClickFocus);
}

void TControlContainer::EnableToolsOnEnter(bool Value)
{
    FToolsOnEnter = Value;
    setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

void TControlContainer::SetToolsVisible(bool Value)
{
    if (Value == FToolsVisible)
        return;
    if (Value)
        ShowTools();
    else
        HideTools();
}

void TControlContainer::PostTools(bool Visible)
{
    // Queued, so the focus change ends before tool bars appear or vanish.
    QMetaObject::invokeMethod(this, [this, Visible] { SetToolsVisible(Visible); }, Qt::QueuedConnection);
}

void TControlContainer::DoEnter()
{
    TComplexControl::DoEnter();
    if (FToolsOnEnter && CanShowTools())
        PostTools(true);
}

void TControlContainer::DoExit()
{
    TComplexControl::DoExit();
    if (FToolsOnEnter && CanHideTools())
        PostTools(false);
}

void TControlContainer::EnableAlign()
{
    if (FAlignDisabled > 0 && --FAlignDisabled == 0)
        AlignControls();
}

void TControlContainer::AlignControls()
{
    FAlignPending = false;
    if (FAlignDisabled > 0 || Printing() || FAligning)
        return;
    FAligning = true;
    const int inset = ClientInset();
    QRect R = rect().adjusted(inset, inset, -inset, -inset);
    // Creation order decides which band lies outermost.
    TAlignList lists[4] = {TAlignList(alTop), TAlignList(alBottom), TAlignList(alLeft), TAlignList(alRight)};
    QList<QWidget*> rest;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        const TAlign a = WidgetAlign(w);
        if (a >= alTop && a <= alRight)
            lists[a - alTop].append(w);
        else if (a == alClient)
            rest.append(w);
    }
    // On the screen an auto-sized control measures itself in the band's
    // width (or height); any other keeps its size across the band.
    const auto extent = [](QWidget* w, const QRect& band, QSize& s) {
        const TAlign a = WidgetAlign(w);
        if (a == alTop || a == alBottom)
            w->resize(band.width(), w->height());
        else
            w->resize(w->width(), band.height());
        auto* b = qobject_cast<TBasicControl*>(w);
        if (!b || !b->AutoSize() || !b->AlignExtents(s))
            s = w->size();
        return true;
    };
    const auto place = [](QWidget* w, const QRect& r) { w->setGeometry(r); };
    for (TAlignList& l : lists)
        LayBands(R, l, l.Alignment(), extent, place);
    for (QWidget* w : rest)
        w->setGeometry(R.width() > 0 && R.height() > 0 ? R : QRect(R.topLeft(), QSize(0, 0)));
    FAligning = false;
}

void TControlContainer::RequestAlign()
{
    if (FAlignPending)
        return;
    FAlignPending = true;
    QMetaObject::invokeMethod(this, [this] { if (FAlignPending) AlignControls(); }, Qt::QueuedConnection);
}

bool TControlContainer::event(QEvent* e)
{
    if (e->type() == QEvent::LayoutRequest) {
        AlignControls();
        return true;
    }
    return TComplexControl::event(e);
}

void TControlContainer::resizeEvent(QResizeEvent* e)
{
    TComplexControl::resizeEvent(e);
    AlignControls();
}

void TControlContainer::showEvent(QShowEvent* e)
{
    TComplexControl::showEvent(e);
    // The first placement ran before the children's windows existed, when
    // auto-sized bands could not measure themselves yet.
    AlignControls();
}

void TControlContainer::childEvent(QChildEvent* e)
{
    TComplexControl::childEvent(e);
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved)
        RequestAlign();
}

void TControlContainer::DoPrint(const QRect& AOutRect)
{
    TComplexControl::DoPrint(AOutRect);
    const int inset = ClientInset();
    QRect R = AOutRect.adjusted(inset, inset, -inset, -inset);
    TAlignList lists[4] = {TAlignList(alTop), TAlignList(alBottom), TAlignList(alLeft), TAlignList(alRight)};
    std::vector<TBasicControl*> rest;
    for (QObject* o : children()) {
        auto* b = qobject_cast<TBasicControl*>(o);
        if (!b || !b->IsVisibleFlag() || !b->Printable())
            continue;
        const TAlign a = WidgetAlign(b);
        if (a >= alTop && a <= alRight)
            lists[a - alTop].append(b);
        else if (a == alNone || a == alClient)
            rest.push_back(b);
    }
    // Every band asks for its size on the print target, inside what is left.
    const auto extent = [](QWidget* w, const QRect& r, QSize& s) {
        auto* b = static_cast<TBasicControl*>(w);
        b->TargetInfo()->SetOutRect(r);
        return b->AlignExtents(s);
    };
    const auto place = [](QWidget* w, const QRect& r) { static_cast<TBasicControl*>(w)->PrintInto(r); };
    for (TAlignList& l : lists) {
        l.Sort();
        LayBands(R, l, l.Alignment(), extent, place);
    }
    for (TBasicControl* b : rest)
        b->PrintInto(R);
}
