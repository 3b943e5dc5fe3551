// The help page of tralux describes its window as built: every control
// a page names is shown by the window or dialog its keyword opens (the
// shared pages are checked with wavelet, which builds every shared dialog).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <map>

#include "base/ui/scripted_prompt.h"
#include "tralux/ui/fmmain.h"
#include "help/page_controls.h"

namespace {

using namespace helpcontrols;

const QString HelpFolder = QStringLiteral(TORVIK_TEST_DATA "/../../help/tralux");

const TWindows& Windows()
{
    static const TWindows windows = {
        {"MainOverview", [] { TMainForm f; return WindowTexts(&f); }},
    };
    return windows;
}

}  // namespace

TEST(HelpControls, EveryControlAPageNamesIsInItsWindow)
{
    TScriptedPrompt prompt;
    const QStringList pages = HelpPages(HelpFolder);
    ASSERT_EQ(pages.size(), 1);
    CheckPages(pages, Windows());
}
