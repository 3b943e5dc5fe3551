/*
 * Applies the default font family and window icon to the application once; InitFontNames runs
 * before DefaultGUIFontName is read, and repeat calls return at once.
 */
#include "base/ui/uiinit.h"

#include <QApplication>
#include <QFont>

#include "base/ui/basctrl.h"
#include "base/ui/hdctools.h"
#include "base/ui/nyimagelist.h"
#include "base/ui/resimages.h"
#include "base/ui/vvinfo.h"

void InitBaseUI()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    (void)OSFlags();
    InitFontNames(DiagramDefaults.PreferTahoma);
    QFont f = QApplication::font();
    f.setFamily(DefaultGUIFontName);
    QApplication::setFont(f);
    QApplication::setWindowIcon(MainIcon());
    (void)TImageCollection::Shared();
}
