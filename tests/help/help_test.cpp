// The help pages every program delivers: each help keyword that a program's
// windows, dialogs and wizard use (found in the sources of the folders the
// program is built from) has its page in the folder the build installs
// beside the program, and the help interface opens that page, never a
// "not found" message.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include "base/ui/helpintf.h"
#include "base/ui/scripted_prompt.h"

namespace {

struct TProgram {
    const char* Name;
    const char* HelpDir;
    QStringList Folders;    // source folders the program is built from
    QStringList Excluded;   // sub-folders of those it does not link
};

#ifndef HELP_DIR_wavelet
#define HELP_DIR_wavelet ""
#endif
#ifndef HELP_DIR_tralux
#define HELP_DIR_tralux ""
#endif
#ifndef HELP_DIR_dispersion
#define HELP_DIR_dispersion ""
#endif

const TProgram Programs[] = {
    {"wavelet", HELP_DIR_wavelet, {"wavelet", "diagram", "trview", "base"}, {}},
    {"tralux", HELP_DIR_tralux, {"tralux", "diagram", "trview", "base"}, {"diagram/gl3d"}},
    {"dispersion", HELP_DIR_dispersion, {"dispersion", "diagram", "base"}, {"diagram/gl3d"}},
};

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every help keyword named in the sources of the program's folders.
QSet<QString> HelpKeywords(const TProgram& p)
{
    static const QRegularExpression direct(
        QStringLiteral(R"re((?:SetHelpJump|ShowHelpKeyword)\(\s*(?:QStringLiteral|QString::fromLatin1)?\(?\s*"([^"]+)")re"));
    static const QRegularExpression assigned(QStringLiteral(R"re((?:HelpJump|HelpTopic)\s*=\s*(?:QStringLiteral\()?"([^"]+)")re"));
    // Keywords handed on as an argument (a dialog's Execute, a message box).
    static const QRegularExpression call(QStringLiteral(R"re((?:\.Execute|MessageDlg|MessageBoxHelp|SelectOptionDialogHelp)\(([^;]*);)re"));
    static const QRegularExpression literal(QStringLiteral(R"re(QStringLiteral\("([A-Za-z]+_[A-Za-z0-9_]+)"\))re"));
    QSet<QString> keys;
    const QDir root(QStringLiteral(TORVIK_SOURCE_DIR));
    for (const QString& folder : p.Folders) {
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString rel = root.relativeFilePath(file);
            if (std::any_of(p.Excluded.begin(), p.Excluded.end(), [&](const QString& x) { return rel.startsWith(x + '/'); }))
                continue;
            const QString text = ReadText(file);
            for (const QRegularExpression* re : {&direct, &assigned})
                for (const QRegularExpressionMatch& m : re->globalMatch(text))
                    keys << m.captured(1);
            for (const QRegularExpressionMatch& m : call.globalMatch(text))
                for (const QRegularExpressionMatch& l : literal.globalMatch(m.captured(1)))
                    keys << l.captured(1);
        }
    }
    return keys;
}

class HelpPages : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        FOld = SetDesktopOpener([this](const QUrl& u) {
            Opened << u;
            return true;
        });
    }
    void TearDown() override
    {
        SetDesktopOpener(FOld);
        SetHelpFile(QString());
    }
    QList<QUrl> Opened;
    TDesktopOpener FOld;
};

}  // namespace

TEST_P(HelpPages, EveryKeywordOfTheProgramOpensItsOwnPage)
{
    const TProgram& p = Programs[GetParam()];
    SCOPED_TRACE(p.Name);
    ASSERT_STRNE(p.HelpDir, "") << "the program is not built";
    const QDir dir(QString::fromUtf8(p.HelpDir));
    ASSERT_TRUE(dir.exists()) << p.HelpDir;
    const QSet<QString> keys = HelpKeywords(p);
    // The scan finds the main window's topic and the shared page dialogs.
    for (const char* k : {"MainOverview", "PrintSettings", "PageTab_CaptionComment", "ZaveDuz_BitmapToClipboard"})
        EXPECT_TRUE(keys.contains(QLatin1String(k))) << k;

    TScriptedPrompt prompt;
    SetHelpFile(dir.path());
    for (const QString& k : keys) {
        const QString page = dir.filePath(k + QStringLiteral(".html"));
        ASSERT_TRUE(QFile::exists(page)) << k.toStdString() << " has no page in " << p.HelpDir;
        const QString html = ReadText(page);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("<title>[^<]+</title>")).match(html).hasMatch()) << k.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("<h1>[^<]+</h1>\\s*<p>[^<]{40,}")).match(html).hasMatch())
            << k.toStdString() << " says what the window is for";
        Opened.clear();
        EXPECT_TRUE(ShowHelpKeyword(k));
        EXPECT_EQ(Opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath())}) << k.toStdString();
    }
    EXPECT_TRUE(prompt.Requests.empty()) << prompt.Requests.front().Text.toStdString();

    // The contents page opens for an empty keyword; its links all lead to a page.
    Opened.clear();
    EXPECT_TRUE(ShowHelpContents());
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_TRUE(Opened.front().toLocalFile().endsWith(QStringLiteral("/index.html")));
    const QString index = ReadText(dir.filePath(QStringLiteral("index.html")));
    int links = 0;
    for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).globalMatch(index)) {
        ++links;
        EXPECT_TRUE(QFile::exists(dir.filePath(m.captured(1)))) << m.captured(1).toStdString();
    }
    EXPECT_GE(links, 3);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("help.css"))));
}

INSTANTIATE_TEST_SUITE_P(Programs, HelpPages, ::testing::Values(0, 1, 2), [](const auto& info) {
    return std::string(Programs[info.param].Name);
});

TEST(HelpFolder, EachProgramHasItsOwnFolderBesideIt)
{
    EXPECT_TRUE(ProgramHelpFolder(QStringLiteral("tralux")).endsWith(QStringLiteral("/help/tralux")));
    EXPECT_NE(ProgramHelpFolder(QStringLiteral("tralux")), ProgramHelpFolder(QStringLiteral("wavelet")));
}
