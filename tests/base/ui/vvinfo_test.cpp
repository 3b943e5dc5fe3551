/*
 * Checks the version and system texts, the about box, and the ways to mail, help and web pages.
 * Calls that would start another program go through a desktop opener that the tests replace with a
 * recording one, and message boxes go to a scripted prompt, so a test can inspect what would have
 * been opened or shown. Build date, product name, info lines, help file and support address are
 * global state: a test sets what it relies on before it creates a box or panel, and several tests
 * put the state back at the end. The last test also redirects the settings folder, since the
 * addresses are read from there.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "base/ui/fminfo.h"
#include "base/ui/helpintf.h"
#include "base/ui/shell95.h"
#include "base/ui/vvinfo.h"
#include "base/regedit.h"
#include "scripted_prompt.h"

namespace {
// Stands in for the desktop opener during its lifetime: it keeps each URL in order and answers
// with the fixed result, where false plays a desktop that cannot open anything. The installed
// function holds the address of this object, so the object must not be copied or moved. The
// destructor puts the former opener back, so nested openers have to end in reverse order, as local
// variables do.
struct TOpener {
    explicit TOpener(bool result = true)
    {
        FOld = SetDesktopOpener([this, result](const QUrl& u) {
            Opened.push_back(u);
            return result;
        });
    }
    ~TOpener() { SetDesktopOpener(FOld); }
    std::vector<QUrl> Opened;
    TDesktopOpener FOld;
};
}  // namespace

// Without a version text the release is R, the year, a dot, and month and day with two digits
// each: 7 March 2026 gives R2026.0307. With a version text, V and that text lead, and the build
// follows with a two-digit year only when the long form is asked for.
TEST(VersionTexts, FromBuildDate)
{
    SetBuildDate(2026, 3, 7);
    EXPECT_EQ(GetBuildDateText(), QStringLiteral("2026.0307"));
    EXPECT_EQ(GetReleaseText(), QStringLiteral("R2026.0307"));
    EXPECT_EQ(GetVersionText(true), GetReleaseText());
    BuildVersionText = QStringLiteral("1.2");
    EXPECT_EQ(GetVersionText(true), QStringLiteral("V1.2 (Build: 26.0307)"));
    EXPECT_EQ(GetVersionText(false), QStringLiteral("V1.2"));
    // The version text is global, and while it is set the R form does not appear; the checks below
    // and later tests need that form.
    BuildVersionText.clear();
    SetProductName(QStringLiteral("Wavelet"));
    // An empty name stands for the product name set before; a given name replaces it.
    EXPECT_EQ(GetProductVersionText(QString()), QStringLiteral("Wavelet R2026.0307"));
    EXPECT_EQ(GetProductVersionText(QStringLiteral("X")), QStringLiteral("X R2026.0307"));
}

TEST(VersionTexts, SystemTexts)
{
    const QString os = GetOSVersionText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^.+ \\(Version \\d+\\.\\d+ Build \\d+, (32|64)-bit\\)$")).match(os).hasMatch())
        << os.toStdString();
    // The width is only checked where the processor is known to be 64-bit; elsewhere the pattern
    // above accepts both.
    if (QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64")) {
        EXPECT_TRUE(os.endsWith(QStringLiteral("64-bit)")));
    }
    const QString mem = GetMemoryStatusText();
    // Commas may group the digits, as in "16,384.0 MB, 42% in use."; a system that gives no
    // figures yields "<na>." instead.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[\\d,]+\\.\\d MB, \\d+% in use\\.$")).match(mem).hasMatch() ||
                mem == QStringLiteral("<na>."))
        << mem.toStdString();
    EXPECT_GE(GetProcessorCount(), 1);
    const QStringList lines = GetSystemInfoText().split(QLatin1Char('\n'));
    // The lines are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("OS: ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("CPU-Cores detected: ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("System/User locale: ")));
}

TEST(VersionTexts, InfoLines)
{
    // The info lines are global. They are cleared first so that leftovers do not count, and last
    // so that other tests start without them.
    ClearInfoLines();
    EXPECT_FALSE(HasInfoText());
    AddInfoLine(QStringLiteral("SQLite 3"));
    AddInfoLine(QStringLiteral("-"));
    EXPECT_TRUE(HasInfoText());
    // A lone "-" becomes a rule of 65 dashes. Lines are joined by a line feed, with none after the
    // last.
    EXPECT_EQ(GetInfoText(), QStringLiteral("SQLite 3\n") + QString(65, QLatin1Char('-')));
    ClearInfoLines();
}

// A bracketed part is cut off together with the space before it, but only when a "[" is closed by
// a later "]". An unclosed bracket, or a "]" that comes before the "[", leaves the title whole.
TEST(AboutBox, ProgramNameFromTitle)
{
    struct {
        const char *title, *shown;
    } cases[] = {{"Wavelet [test build]", "Wavelet"},
                 {"Wavelet [", "Wavelet ["},
                 {"Wavelet ] [", "Wavelet ] ["},
                 {"Plain", "Plain"}};
    for (const auto& c : cases)
        EXPECT_EQ(AboutBoxProgramName(QString::fromUtf8(c.title)), QString::fromUtf8(c.shown)) << c.title;
}

TEST(AboutBox, MemoShowsSystemAndInfoTexts)
{
    ClearInfoLines();
    {
        TfmInfo2 box;
        // Exact equality: without info lines the system text stands alone, with no empty line
        // after it.
        EXPECT_EQ(box.Memo()->toPlainText(), GetSystemInfoText());
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Program Information"));
        EXPECT_EQ(box.BtnClose()->text(), QStringLiteral("C&lose"));
    }
    AddInfoLine(QStringLiteral("FLAC 1.4"));
    // A new box is made after the line is added, so the test does not depend on an open box
    // following later changes.
    TfmInfo2 box;
    EXPECT_TRUE(box.Memo()->toPlainText().endsWith(QStringLiteral("\nFLAC 1.4")));
    ClearInfoLines();
}

// The box tells what the build is (release, date, Qt, licence) and gives no
// contact details the maker does not have.
TEST(AboutBox, ShowsTheBuildAndNoContactDetails)
{
    TfmInfo2 box;
    box.SetAppName(QStringLiteral("Wavelet"));
    QStringList texts;
    // findChildren also descends into the groups and the header, so no label escapes the search
    // below.
    for (QLabel* l : box.findChildren<QLabel*>())
        texts << l->text();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Release: ") + GetVersionText(true)));
    // the date of the build as a date, not the release text again
    EXPECT_FALSE(texts.contains(GetBuildDateText()));
    EXPECT_TRUE(texts.contains(QString::fromLatin1(qVersion())));
    EXPECT_TRUE(texts.contains(LicenseText));
    for (const char* word : {"Phone", "@", "Street", "Email", "Internet", ".example"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(word))) << word;
}

TEST(AboutBox, BarsAndGroupsFollowTheWindowWidth)
{
    TfmInfo2 box;
    box.show();
    // The widths go up and then below the first one, so the parts have to follow in both
    // directions.
    for (const int w : {box.S(500), box.S(760), box.S(440)}) {
        const int h = box.S(560);
        box.resize(w, h);
        // Pending resize and layout events must run before any geometry is read.
        QApplication::processEvents();
        // If a minimum size kept the window wider than asked, all the checks below would compare
        // with the wrong width.
        ASSERT_EQ(box.width(), w);
        TPnHeaderRB* header = box.Header();
        EXPECT_EQ(header->geometry(), QRect(0, 0, w, header->height())) << w;
        EXPECT_EQ(header->PnRedBar()->width(), w) << w;
        EXPECT_EQ(header->PnBlueBar()->width(), w) << w;
        EXPECT_EQ(header->PnRedBar()->height(), box.S(44) + box.S(8)) << w;
        // The logo at the top right within the indents 20 and 8.
        EXPECT_EQ(header->PnImage()->geometry().right() + 1, w - box.S(20)) << w;
        EXPECT_EQ(header->PnImage()->y(), box.S(8)) << w;
        // The groups keep 8 to either side and stand one below the other.
        const auto groups = box.findChildren<QGroupBox*>();
        // The groups come in the order in which they were added to their parent. The checks take
        // the first as the top one and the third as the bottom one, so a change in that order
        // breaks them.
        ASSERT_EQ(groups.size(), 3);
        for (QGroupBox* g : groups) {
            EXPECT_EQ(g->x(), box.S(8)) << w << " " << g->title().toStdString();
            // QRect::right() and bottom() give the last pixel inside, hence the + 1 to get the
            // edge.
            EXPECT_EQ(g->geometry().right() + 1, w - box.S(8)) << w << " " << g->title().toStdString();
        }
        EXPECT_EQ(groups[0]->y(), header->height() + box.S(4)) << w;
        EXPECT_GE(groups[0]->height(), box.S(74)) << w;
        EXPECT_GE(groups[1]->height(), box.S(76)) << w;
        // The notice bar spans the window 8 below the groups and 41 above the
        // bottom; Close stands centred 8 above the bottom.
        EXPECT_EQ(box.LegalBar()->x(), 0) << w;
        EXPECT_EQ(box.LegalBar()->width(), w) << w;
        EXPECT_EQ(box.LegalBar()->y(), groups[2]->geometry().bottom() + 1 + box.S(8)) << w;
        EXPECT_EQ(box.LegalBar()->geometry().bottom() + 1, h - box.S(41)) << w;
        EXPECT_EQ(box.BtnClose()->geometry().bottom() + 1, h - box.S(8)) << w;
        // The centre is doubled to stay in whole numbers. A button 100 wide at x = 200 in a window
        // of 500 has its centre at 249, which gives 499, 1 away from 500; the tolerance of 2
        // allows for such rounding.
        EXPECT_LE(std::abs(box.BtnClose()->geometry().center().x() * 2 + 1 - w), 2) << w;
    }
}

TEST(Mail, SpecialCharactersReachTheMailProgramIntact)
{
    TOpener opener;
    const QString body = QStringLiteral("a & b # c 'd' <e> \"f\"\nline two");
    // Subject and body carry characters with a meaning in URLs: a bare & would start another query
    // item, and a bare # would cut off the rest as a fragment.
    ASSERT_TRUE(ComposeMail(QStringLiteral("support@example.org"), QStringLiteral("S&ub#ject"), body));
    ASSERT_EQ(opener.Opened.size(), 1u);
    const QUrl u = opener.Opened[0];
    EXPECT_EQ(u.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(u.path(), QStringLiteral("support@example.org"));
    const QByteArray enc = u.toEncoded();
    EXPECT_FALSE(enc.contains(" "));
    EXPECT_FALSE(enc.contains("#"));
    EXPECT_EQ(enc.count('&'), 1);  // only the separator of subject and body
    // Decoding has to give back the very texts passed in, including the line feed and the quotes.
    const QUrlQuery q(u);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("S&ub#ject"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
}

TEST(Mail, NoMailProgramGivesMessage)
{
    TOpener opener(false);
    // No answers are queued, so the error box is answered with mrOk at once and the test does not
    // wait for a user.
    TScriptedPrompt prompt;
    EXPECT_FALSE(ComposeMail(QStringLiteral("a@b.example"), QStringLiteral("s"), QStringLiteral("b")));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, SCannotSendMail);
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
}

TEST(Help, OpensKeywordPageOrStartPage)
{
    QTemporaryDir dir;
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement. Only the existence of the pages matters here.
    QFile(dir.filePath(QStringLiteral("index.html"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("Diag2D.html"))).open(QIODevice::WriteOnly);
    // This page really exists, and the keyword with "../" below would lead to it if it were used
    // as a path. Getting the start page therefore shows that the path was not followed.
    QFile(dir.filePath(QStringLiteral("secret.html"))).open(QIODevice::WriteOnly);
    SetHelpFile(dir.path());
    TOpener opener;
    TScriptedPrompt prompt;
    EXPECT_TRUE(ShowHelpKeyword(QStringLiteral("Diag2D")));
    EXPECT_TRUE(ShowHelpKeyword(QStringLiteral("Unknown")));
    // A keyword is a page name, never a path.
    EXPECT_TRUE(ShowHelpKeyword(QStringLiteral("../") + QDir(dir.path()).dirName() + QStringLiteral("/secret")));
    EXPECT_TRUE(ShowHelpContents());
    ASSERT_EQ(opener.Opened.size(), 4u);
    EXPECT_EQ(opener.Opened[0].toLocalFile(), dir.filePath(QStringLiteral("Diag2D.html")));
    // The unknown keyword, the one with a path and the call for the contents all end at the start
    // page, without a message.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(opener.Opened[size_t(i)].toLocalFile(), dir.filePath(QStringLiteral("index.html")));
    EXPECT_TRUE(prompt.Requests.empty());
    // The help location is global and the folder is about to be deleted.
    SetHelpFile(QString());
}

TEST(Help, MissingHelpAndManualSaySo)
{
    TOpener opener;
    TScriptedPrompt prompt;
    SetHelpFile(QStringLiteral("/nonexistent/wavelet-help"));
    EXPECT_FALSE(ShowHelpKeyword(QStringLiteral("MainOverview")));
    EXPECT_FALSE(OpenDocument(QStringLiteral("/nonexistent/manual.pdf")));
    // Files that do not exist are reported before the desktop is asked, and each message names
    // what was looked for.
    EXPECT_TRUE(opener.Opened.empty());
    ASSERT_EQ(prompt.Requests.size(), 2u);
    EXPECT_TRUE(prompt.Requests[0].Text.contains(QStringLiteral("/nonexistent/wavelet-help")));
    EXPECT_TRUE(prompt.Requests[0].Text.contains(QStringLiteral("not found")));
    EXPECT_TRUE(prompt.Requests[1].Text.contains(QStringLiteral("manual.pdf")));
    SetHelpFile(QString());
}

#include <QKeyEvent>

#include "base/ui/fmdialog.h"
#include "base/ui/prompt.h"

TEST(Help, F1WithoutModifiersOpensDialogKeyword)
{
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("index.html"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("Setup.html"))).open(QIODevice::WriteOnly);
    SetHelpFile(dir.path());
    TOpener opener;
    TScaledDialogForm d;
    d.SetHelpJump(QStringLiteral("Setup"));
    QKeyEvent shiftF1(QEvent::KeyPress, Qt::Key_F1, Qt::ShiftModifier);
    // sendEvent delivers the key before it returns, so the opener can be checked right away.
    QApplication::sendEvent(&d, &shiftF1);
    EXPECT_TRUE(opener.Opened.empty());
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&d, &f1);
    ASSERT_EQ(opener.Opened.size(), 1u);
    EXPECT_EQ(opener.Opened[0].toLocalFile(), dir.filePath(QStringLiteral("Setup.html")));
    SetHelpFile(QString());
}

TEST(Prompt, HelpContextReachesThePrompt)
{
    // mrNo is the standing answer, and both questions below get it because the queue stays empty.
    TScriptedPrompt prompt(mrNo);
    EXPECT_EQ(MessageDlg(QStringLiteral("Sure?"), TMsgDlgType::mtConfirmation, mbYesNo, QStringLiteral("Topic")), mrNo);
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].HelpJump, QStringLiteral("Topic"));
    // A question with a help topic must also offer the help button, or the user could not reach
    // the topic.
    EXPECT_TRUE(prompt.Requests[0].Buttons & mbHelp);
    // AskYesNo turns the answer into a bool, with mrNo as false.
    EXPECT_FALSE(AskYesNo(QStringLiteral("again?")));
}

TEST(PanelInternet, SupportMailAndLinks)
{
    SetBuildDate(2026, 1, 2);
    SetProductName(QStringLiteral("Tralux"));
    TOpener opener;
    TPanelInternet panel;
    // A new panel starts with the configured address, whether or not there is one.
    EXPECT_EQ(panel.LbMail()->text(), QStringLiteral("e-mail: ") + ConfiguredSupportMailAddress());
    // SetMailAddress replaces the configured address for this panel: the label changes at once,
    // and the mail sent below goes to the new one.
    panel.SetMailAddress(QStringLiteral("help@example.org"));
    EXPECT_EQ(panel.LbMail()->text(), QStringLiteral("e-mail: help@example.org"));
    EXPECT_EQ(TPanelInternet::SupportMailSubject(), QStringLiteral("Help me with Tralux R2026.0102"));
    EXPECT_TRUE(TPanelInternet::SupportMailBody().endsWith(QStringLiteral("\n\n<Enter your question here>")));
    panel.SendSupportMail();
    ASSERT_EQ(opener.Opened.size(), 1u);
    EXPECT_EQ(opener.Opened[0].path(), QStringLiteral("help@example.org"));
    // The thread number is written as hexadecimal padded to eight digits, so 0xabc becomes
    // 00000abc.
    const QString subject = AboutMailSubject(QStringLiteral("Wavelet"), 0xabc);
    EXPECT_EQ(subject, QStringLiteral("Wavelet R2026.0102, Thread: 00000abc"));
    EXPECT_TRUE(AboutMailBody(QStringLiteral("Wavelet")).startsWith(QStringLiteral("Product: Wavelet R2026.0102\nOperating System: ")));
}

TEST(AboutBox, BuildDateIsTheDateNotTheRelease)
{
    int y, m, d;
    // The date is global, so the old one is kept and put back at the end.
    GetBuildDate(y, m, d);
    SetBuildDate(2026, 3, 7);
    TfmInfo2 box;
    // The label is looked up by its object name, so renaming it in the box breaks this test.
    QLabel* date = box.findChild<QLabel*>(QStringLiteral("Build0"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->text(), QStringLiteral("2026-03-07"));
    SetBuildDate(y, m, d);
}

// Neither the support address nor the update site is built in: both come
// from the general settings, and without them nothing is opened or mailed.
TEST(SupportAddresses, EmptyUnlessTheGeneralSettingsNameThem)
{
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Settings are now looked for in an empty temporary folder, so the user's own settings can
    // neither influence the test nor be overwritten by it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    EXPECT_TRUE(SupportMailAddress.isEmpty());
    EXPECT_TRUE(WebAddress.isEmpty());
    EXPECT_TRUE(ConfiguredSupportMailAddress().isEmpty());
    EXPECT_TRUE(ConfiguredWebAddress().isEmpty());
    {
        TOpener opener;
        TPanelInternet panel;
        EXPECT_FALSE(panel.HasAddress());
        // Children of a hidden widget are not visible anyway; only in a shown panel do the two
        // checks below prove that the labels themselves are hidden.
        panel.show();
        EXPECT_FALSE(panel.LbMail()->isVisible());
        EXPECT_FALSE(panel.LbWWW()->isVisible());
        panel.SendSupportMail();
        EXPECT_TRUE(opener.Opened.empty());
    }
    const QString text = NotConfiguredText(QStringLiteral("Contact Support"), QStringLiteral("support address"),
                                           SupportMailSetting);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Contact Support: no support address is configured.\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"SupportMailAddress\"")));
    EXPECT_TRUE(text.contains(config.path() + QStringLiteral("/Torvik Group/General Settings.ini"))) << text.toStdString();

    {
        TUserRegistry reg(QStringLiteral("General Settings"));
        ASSERT_TRUE(reg.OpenApplicationKey(true));
        // The spaces around the address are there on purpose: reading has to trim them, as the
        // comparison below expects.
        reg.WriteString(QString::fromLatin1(SupportMailSetting), QStringLiteral(" help@example.org "));
        reg.WriteString(QString::fromLatin1(WebAddressSetting), QStringLiteral("www.example.org/updates"));
        // The values must be on disk before they are read back through the functions under test.
        ASSERT_TRUE(reg.Flush());
    }
    EXPECT_EQ(ConfiguredSupportMailAddress(), QStringLiteral("help@example.org"));
    EXPECT_EQ(ConfiguredWebAddress(), QStringLiteral("www.example.org/updates"));
    {
        TOpener opener;
        TPanelInternet panel;
        EXPECT_TRUE(panel.HasAddress());
        EXPECT_EQ(panel.LbMail()->text(), QStringLiteral("e-mail: help@example.org"));
        EXPECT_EQ(panel.LbWWW()->text(), QStringLiteral("www.example.org/updates"));
        panel.SendSupportMail();
        ASSERT_EQ(opener.Opened.size(), 1u);
        EXPECT_EQ(opener.Opened[0].path(), QStringLiteral("help@example.org"));
    }
    // a web address opens a web page, nothing else
    for (const auto& [value, taken] : std::initializer_list<std::pair<const char*, bool>>{
             {"https://example.org/u", true}, {"HTTP://example.org", true}, {"example.org:8080/u", true},
             {"file:///etc/passwd", false}, {"file:/etc/passwd", false}, {"javascript:x", false},
             {"smb://host/share", false}, {"mailto:a@example.org", false}}) {
        {
            TUserRegistry reg(QStringLiteral("General Settings"));
            ASSERT_TRUE(reg.OpenApplicationKey(true));
            reg.WriteString(QString::fromLatin1(WebAddressSetting), QString::fromLatin1(value));
            ASSERT_TRUE(reg.Flush());
        }
        // The value was replaced just before, so the function has to read the setting again on
        // each call. A host with a port, such as example.org:8080/u, must not be mistaken for a
        // scheme and is accepted, while other schemes give an empty address.
        EXPECT_EQ(ConfiguredWebAddress().isEmpty(), !taken) << value;
    }
    // a build's own address comes first
    SupportMailAddress = QStringLiteral("build@example.org");
    EXPECT_EQ(ConfiguredSupportMailAddress(), QStringLiteral("build@example.org"));
    // The variable is global, and this test begins by expecting it to be empty.
    SupportMailAddress.clear();
    // A null value means that the variable did not exist, so it is removed instead of being set to
    // an empty text.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}
