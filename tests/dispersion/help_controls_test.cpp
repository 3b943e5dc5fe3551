// The help pages of dispersion describe its windows as built: every control
// a page names is shown by the window or dialog its keyword opens (the
// shared pages are checked with wavelet, which builds every shared dialog).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <map>

#include "base/ui/scripted_prompt.h"
#include "dispersion/ui/fmdispdf.h"
#include "dispersion/ui/fmdispsu.h"
#include "dispersion/ui/main.h"
#include "help/page_controls.h"

namespace {

using namespace helpcontrols;

const QString HelpFolder = QStringLiteral(TORVIK_TEST_DATA "/../../help/dispersion");

const TWindows& Windows()
{
    static const TWindows windows = {
        {"MainOverview", [] { TMainForm f; return WindowTexts(&f); }},
        {"CurveSetup", [] { TfmDispersionSetup d; return WindowTexts(&d); }},
        {"CurveSetupDefault", [] { TfmDispersionDefaults d; return WindowTexts(&d); }},
    };
    return windows;
}

}  // namespace

TEST(HelpControls, EveryControlAPageNamesIsInItsWindow)
{
    TScriptedPrompt prompt;
    const QStringList pages = HelpPages(HelpFolder);
    ASSERT_EQ(pages.size(), 3);
    CheckPages(pages, Windows());
}
