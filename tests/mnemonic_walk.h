// Every Alt key a window shows acts: within one window (or one menu) no two
// items share a key, and every button, menu item and labelled field has
// one; a label's key focuses its field (its buddy). The faults are texts
// naming the window and the items, so a test lists them all at once.
#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include "base/ui/prompt.h"

inline QChar MnemonicOf(const QString& AText)
{
    return MnemonicKeyOf(AText);
}

// The faults of keys that more than one item of a window or menu uses.
inline QStringList SharedKeyFaults(const QMap<QChar, QStringList>& AKeys, const QString& AName,
                                   const QString& AWhat = QString())
{
    QStringList faults;
    for (auto it = AKeys.begin(); it != AKeys.end(); ++it)
        if (it.value().size() > 1)
            faults << QStringLiteral("%1: %2%3 share %4").arg(AName, AWhat, it.value().join(QStringLiteral(", ")), it.key());
    return faults;
}

// The items of one menu (and of its sub-menus, each a menu of its own,
// with ARecurse).
inline QStringList MenuMnemonicFaults(QMenu* AMenu, const QString& AName, bool ARecurse = true)
{
    QStringList faults;
    QMap<QChar, QStringList> keys;
    for (QAction* a : AMenu->actions()) {
        if (a->isSeparator() || !a->isVisible() || a->text().isEmpty())
            continue;
        if (a->menu() && ARecurse)
            faults += MenuMnemonicFaults(a->menu(), AName + QStringLiteral(" > ") + a->text());
        const QChar k = MnemonicOf(a->text());
        if (k.isNull())
            faults << QStringLiteral("%1: \"%2\" has no key").arg(AName, a->text());
        else
            keys[k] << a->text();
    }
    return faults + SharedKeyFaults(keys, AName);
}

// The label standing next left of a field, on its row, in the same parent
// (none when another control stands between them).
inline QLabel* LabelOf(QWidget* AField)
{
    QWidget* parent = AField->parentWidget();
    if (!parent)
        return nullptr;
    const QRect f = AField->geometry();
    QWidget* best = nullptr;
    for (QWidget* l : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (l == AField || !l->isVisibleTo(parent))
            continue;
        const QRect g = l->geometry();
        const int mid = f.center().y();
        if (g.top() > mid || g.bottom() < mid || g.right() > f.left() + 2)
            continue;
        if (!best || g.right() > best->geometry().right())
            best = l;
    }
    auto* label = qobject_cast<QLabel*>(best);
    return label && !label->text().trimmed().isEmpty() && label->pixmap().isNull() ? label : nullptr;
}

// The items of one window: buttons, labels with keys, labelled fields and
// tab titles (visible ones; a page of a tab widget that is not shown counts
// as a window of its own, to be walked with that page shown).
inline QStringList WindowMnemonicFaults(QWidget* AWindow, const QString& AName)
{
    QStringList faults;
    QMap<QChar, QStringList> keys;
    auto add = [&](const QString& AText, bool ARequired) {
        const QChar k = MnemonicOf(AText);
        if (!k.isNull())
            keys[k] << AText;
        else if (ARequired)
            faults << QStringLiteral("%1: \"%2\" has no key").arg(AName, AText);
    };
    for (QWidget* w : AWindow->findChildren<QWidget*>()) {
        // (a list of data items, such as the modes of a curve set, has none)
        if (!w->isVisibleTo(AWindow) || w->window() != AWindow || w->property("listItem").toBool())
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // tool buttons of glyphs only, and the tab bars' scroll buttons
            if (b->text().isEmpty() || qobject_cast<QTabBar*>(b->parentWidget()))
                continue;
            add(b->text(), !qobject_cast<QToolButton*>(b));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!MnemonicOf(l->text()).isNull()) {
                add(l->text(), false);
                if (!l->buddy())
                    faults << QStringLiteral("%1: \"%2\" has a key but no field").arg(AName, l->text());
            }
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            add(g->title(), g->isCheckable());
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                add(t->tabText(i), false);
        }
        const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QAbstractSpinBox*>(w);
        if (field && !qobject_cast<QComboBox*>(w->parentWidget()) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget())) {
            if (QLabel* l = LabelOf(w)) {
                if (MnemonicOf(l->text()).isNull())
                    faults << QStringLiteral("%1: the label \"%2\" of a field has no key").arg(AName, l->text());
                else if (l->buddy() != w)
                    faults << QStringLiteral("%1: \"%2\" does not focus its field").arg(AName, l->text());
            }
        }
    }
    return faults + SharedKeyFaults(keys, AName);
}

// Every menu of a window, each on its own: the menu bar's titles and every
// menu and popup menu it owns.
inline QStringList AllMenusMnemonicFaults(QWidget* AWindow, const QString& AName)
{
    QStringList faults;
    if (auto* bar = AWindow->findChild<QMenuBar*>()) {
        QMap<QChar, QStringList> keys;
        for (QAction* a : bar->actions())
            if (a->isVisible() && !a->text().isEmpty()) {
                const QChar k = MnemonicOf(a->text());
                if (k.isNull())
                    faults << QStringLiteral("%1: menu \"%2\" has no key").arg(AName, a->text());
                else
                    keys[k] << a->text();
            }
        faults += SharedKeyFaults(keys, AName, QStringLiteral("menus "));
    }
    for (QMenu* m : AWindow->findChildren<QMenu*>()) {
        // (a menu of data items, such as the macros to insert, has none)
        if (m->property("listItem").toBool())
            continue;
        const QString title = m->title().isEmpty() ? m->objectName() : m->title();
        faults += MenuMnemonicFaults(m, AName + QStringLiteral(" > ") + (title.isEmpty() ? QStringLiteral("popup") : title),
                                     false);
    }
    return faults;
}

// A window with each page of its tab widgets shown in turn (a page not
// shown is walked when it is); the window is shown for it. Each fault once.
inline QStringList WalkWindowMnemonics(QWidget* AWindow, const QString& AName)
{
    AWindow->show();
    QStringList faults = WindowMnemonicFaults(AWindow, AName);
    for (QTabWidget* tabs : AWindow->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(AWindow))
            continue;
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabEnabled(i) || !tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            faults += WindowMnemonicFaults(AWindow, AName + QStringLiteral(", page \"%1\"").arg(tabs->tabText(i)));
        }
        tabs->setCurrentIndex(was);
    }
    faults += AllMenusMnemonicFaults(AWindow, AName);
    faults.removeDuplicates();
    return faults;
}
