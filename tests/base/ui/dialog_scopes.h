#pragma once
// Scopes for dialog tests: a dialog runner that answers the dialogs run
// while it lives, and a default locale set for the scope (C afterwards).
#include <QLocale>
#include <utility>

#include "base/ui/fmdialog.h"

struct TScopedDialogRunner {
    explicit TScopedDialogRunner(TDialogRunner r) { FOld = SetDialogRunner(std::move(r)); }
    ~TScopedDialogRunner() { SetDialogRunner(FOld); }
    TDialogRunner FOld;
};

struct TScopedLocale {
    explicit TScopedLocale(const QLocale& l) { QLocale::setDefault(l); }
    ~TScopedLocale() { QLocale::setDefault(QLocale::c()); }
};
