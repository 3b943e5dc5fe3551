#pragma once
// Records the links handed to the desktop while it lives, answering each
// with Result.
#include <QUrl>
#include <vector>

#include "base/ui/helpintf.h"

struct TScopedOpener {
    explicit TScopedOpener(bool Result = true)
    {
        FOld = SetDesktopOpener([this, Result](const QUrl& u) {
            Urls.push_back(u);
            return Result;
        });
    }
    ~TScopedOpener() { SetDesktopOpener(FOld); }
    TScopedOpener(const TScopedOpener&) = delete;
    TScopedOpener& operator=(const TScopedOpener&) = delete;
    std::vector<QUrl> Urls;
    TDesktopOpener FOld;
};
