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

const std::map<QString, std::function<QStringList()>>& Windows()
{
    static const std::map<QString, std::function<QStringList()>> windows = {
        {"MainOverview", [] { TMainForm f; return WindowTexts(&f); }},
    };
    return windows;
}

}  // namespace

TEST(HelpControls, EveryControlAPageNamesIsInItsWindow)
{
    TScriptedPrompt prompt;
    const QStringList pages =
        QDir(HelpFolder).entryList({QStringLiteral("*.html")}, QDir::Files).filter(QRegularExpression("^(?!index)"));
    ASSERT_EQ(pages.size(), 1);
    const bool dump = qEnvironmentVariableIsSet("HELP_CONTROLS_DUMP");
    for (const QString& page : pages) {
        const QString keyword = QFileInfo(page).completeBaseName();
        SCOPED_TRACE(page.toStdString());
        const auto it = Windows().find(keyword);
        ASSERT_NE(it, Windows().end()) << "no window for the page";
        const QStringList names = PageControls(ReadPage(HelpFolder + QLatin1Char('/') + page));
        EXPECT_FALSE(names.isEmpty()) << "the page names no control";
        const QStringList texts = it->second();
        if (dump)
            std::printf("== %s\n%s\n", qPrintable(keyword), qPrintable(texts.join(QStringLiteral(" | "))));
        for (const QString& n : names)
            EXPECT_TRUE(Shows(texts, n)) << '"' << n.toStdString() << "\" is not in the window";
    }
}
