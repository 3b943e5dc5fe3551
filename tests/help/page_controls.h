#pragma once
// The controls a help page names, and the texts a window shows, so that a
// test can check that every control a page describes is there in the
// window its keyword opens. A page names a control as
// <span class="ctl">Caption</span>, written as the window writes it
// without its Alt marker and closing colon or dots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStringList>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <map>

namespace helpcontrols {

// A caption as compared: no "&" marker, one blank for any white space, no
// closing ":" or "...".
inline QString Normalized(QString s)
{
    s.replace(QLatin1String("&&"), QLatin1String("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    s = s.simplified();
    for (bool again = true; again;) {
        again = false;
        for (const char* tail : {"...", ":", "\u2026"})
            if (s.endsWith(QString::fromUtf8(tail))) {
                s.chop(QString::fromUtf8(tail).size());
                s = s.trimmed();
                again = true;
            }
    }
    return s;
}

inline QString ReadPage(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The captions a page marks as controls, as plain text.
inline QStringList PageControls(const QString& html)
{
    static const QRegularExpression ctl(QStringLiteral(R"re(<span class="ctl">(.*?)</span>)re"),
                                        QRegularExpression::DotMatchesEverythingOption);
    QStringList names;
    for (const QRegularExpressionMatch& m : ctl.globalMatch(html))
        names << Normalized(QTextDocumentFragment::fromHtml(m.captured(1)).toPlainText());
    return names;
}

inline void AddMenuTexts(QMenu* menu, QStringList& texts)
{
    texts << Normalized(menu->title());
    for (QAction* a : menu->actions()) {
        if (!a->isVisible())
            continue;
        texts << Normalized(a->text());
        if (a->menu())
            AddMenuTexts(a->menu(), texts);
    }
}

// A control the window shows: neither it nor a parent up to the window is
// hidden, except as a page of a tab or stack that is not the current one.
inline bool ShownIn(QWidget* c, QWidget* w)
{
    for (QWidget* x = c; x && x != w; x = x->parentWidget())
        if (x->isHidden() && !qobject_cast<QStackedWidget*>(x->parentWidget()))
            return false;
    return true;
}

// Every caption the window and its children show: its title, labels,
// buttons (and the tips of picture buttons), group titles, tabs, list
// entries and column titles, and the
// actions of its menus, tool bars and popup menus. A control the window
// hides shows nothing.
inline QStringList WindowTexts(QWidget* w)
{
    QStringList texts{Normalized(w->windowTitle())};
    QList<QWidget*> all = w->findChildren<QWidget*>();
    all.prepend(w);
    for (QWidget* c : all) {
        // a popup menu is a window of its own, hidden until it pops up
        if (!qobject_cast<QMenu*>(c) && !ShownIn(c, w))
            continue;
        if (auto* l = qobject_cast<QLabel*>(c)) {
            const bool rich = l->textFormat() == Qt::RichText ||
                              (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
            const QString t = rich ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text();
            texts << Normalized(t);
            for (const QString& line : t.split(QLatin1Char('\n')))
                texts << Normalized(line);
        } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            // a picture button's caption is its tip
            texts << Normalized(b->text()) << Normalized(b->toolTip());
        } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
            texts << Normalized(g->title());
        } else if (auto* t = qobject_cast<QTabBar*>(c)) {
            for (int i = 0; i < t->count(); ++i)
                texts << Normalized(t->tabText(i));
        } else if (auto* cb = qobject_cast<QComboBox*>(c)) {
            for (int i = 0; i < cb->count(); ++i)
                texts << Normalized(cb->itemText(i));
        } else if (auto* h = qobject_cast<QHeaderView*>(c)) {
            if (h->model())
                for (int i = 0; i < h->count(); ++i)
                    texts << Normalized(h->model()->headerData(i, h->orientation()).toString());
        } else if (auto* m = qobject_cast<QMenu*>(c)) {
            AddMenuTexts(m, texts);
        }
        for (QAction* a : c->actions()) {
            if (!a->isVisible())
                continue;
            texts << Normalized(a->text());
            if (a->menu())
                AddMenuTexts(a->menu(), texts);
        }
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

// A caption names a text of the window when it is that text or the text's
// beginning up to a break between words ("Range" names "Range [samples]").
inline bool Shows(const QStringList& texts, const QString& name)
{
    for (const QString& t : texts)
        if (t == name || (t.startsWith(name) && !t.at(name.size()).isLetterOrNumber()))
            return true;
    return false;
}

// The window a keyword opens, as the texts it shows.
using TWindows = std::map<QString, std::function<QStringList()>>;

// Every page (a path) names only controls that the window its keyword
// opens shows; with HELP_CONTROLS_DUMP set the windows' texts are printed.
inline void CheckPages(const QStringList& Pages, const TWindows& Windows)
{
    const bool dump = qEnvironmentVariableIsSet("HELP_CONTROLS_DUMP");
    for (const QString& page : Pages) {
        const QString keyword = QFileInfo(page).completeBaseName();
        SCOPED_TRACE(page.toStdString());
        const auto it = Windows.find(keyword);
        if (it == Windows.end()) {
            ADD_FAILURE() << "no window for the page";
            continue;
        }
        const QStringList names = PageControls(ReadPage(page));
        EXPECT_FALSE(names.isEmpty()) << "the page names no control";
        const QStringList texts = it->second();
        EXPECT_FALSE(texts.isEmpty());
        if (dump)
            std::printf("== %s\n%s\n", qPrintable(keyword), qPrintable(texts.join(QStringLiteral(" | "))));
        for (const QString& n : names)
            EXPECT_TRUE(Shows(texts, n)) << '"' << n.toStdString() << "\" is not in the window";
    }
}

// The pages of a help folder but its index, as paths.
inline QStringList HelpPages(const QString& Folder)
{
    QStringList pages;
    for (const QString& f : QDir(Folder).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        if (f != QLatin1String("index.html"))
            pages << Folder + QLatin1Char('/') + f;
    return pages;
}

}  // namespace helpcontrols
