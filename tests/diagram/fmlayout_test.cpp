/*
 * Exercises the page layout dialog against small ini files written to a temporary directory.
 * LoadLayoutList picks the section for the given window count and returns the code texts,
 * FillLayoutView turns them into captions, normalized codes and thumbnails, and Execute runs the
 * whole dialog and hands back the chosen layout as parsed codes. SetLayoutFileName has to come
 * before loading or executing. The last test covers where the file name itself comes from.
 */
#include "diagram/fmlayout.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include "base/regedit.h"
#include "base/ui/dialog_script.h"
#include "base/ui/nyimagelist.h"
#include "base/ui/scripted_prompt.h"

namespace {

class PageLayout : public testing::Test {
protected:
    QString FileName() const { return FDir.filePath(QStringLiteral("layout.ini")); }
    void Write(const QByteArray& text)
    {
        // ASSERT_TRUE leaves just this helper, not the calling test. The file is closed when f
        // goes out of scope, so the dialog reads complete content.
        QFile f(FileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QStringList Captions(const TfmPageLayout& dlg) const
    {
        QStringList l;
        for (int i = 0; i < dlg.LvLayouts()->count(); ++i)
            l << dlg.LvLayouts()->item(i)->text();
        return l;
    }
    QTemporaryDir FDir;
    // Collects message boxes in Requests, so tests can count them and compare their text.
    TScriptedPrompt FPrompt;
};

// Three windows: one nested layout (a big top cell over an arranger of two
// columns), the same text with other blanks, then one under a lower-case key
// name; an inconsistent code (one nested arranger, but no code for it) ends
// the list before the valid fifth key.
const QByteArray kSample = "; screen layouts\r\n"
                           "[ScreenLayoutsHeader]\r\n"
                           "Version=0100\r\n"
                           "[ScreenLayouts3]\r\n"
                           "Layout01=02040102 01030002\r\n"
                           "Layout02= 0204 0102  0103 0002 \r\n"
                           "layout03=01020003\r\n"
                           "Layout04=01000102\r\n"
                           "Layout05=01030003\r\n"
                           "[ScreenLayouts4]\r\n"
                           "Layout01=01000004\r\n";

}  // namespace

TEST_F(PageLayout, ReadsUpToTheFirstBadLayoutAndSharesEqualThumbnails)
{
    Write(kSample);
    TfmPageLayout dlg;
    dlg.SetLayoutFileName(FileName());
    QStringList codes;
    dlg.LoadLayoutList(3, codes);
    EXPECT_TRUE(FPrompt.Requests.empty());
    // The default for three windows comes first, ahead of the entries in the file. Outer blanks
    // are gone but inner ones are still there; Layout04 stops the reading, so Layout05 is absent
    // although it is valid.
    EXPECT_EQ(codes, (QStringList{"01000003", "02040102 01030002", "0204 0102  0103 0002", "01020003"}));

    dlg.FillLayoutView(codes);
    EXPECT_EQ(Captions(dlg), (QStringList{"Default Layout", "Layout 1", "Layout 2", "Layout 3"}));
    // Filling the view removes the inner blanks, which makes entries 1 and 2 equal.
    EXPECT_EQ(dlg.List(), (QStringList{"01000003", "02040102 01030002", "02040102 01030002", "01020003"}));
    EXPECT_EQ(dlg.LvLayouts()->currentRow(), 0);
    // Each item keeps its thumbnail index under Qt::UserRole. Rows 1 and 2 share one, so four rows
    // need three images.
    const auto image = [&](int i) { return dlg.LvLayouts()->item(i)->data(Qt::UserRole).toInt(); };
    EXPECT_EQ(image(1), image(2));
    EXPECT_NE(image(0), image(1));
    EXPECT_NE(image(3), image(1));
    EXPECT_EQ(dlg.Images()->Count(), 3);
    EXPECT_EQ(dlg.Images()->Size(), QSize(100, 75));
}

TEST_F(PageLayout, MissingFileOrOtherVersionGivesTheDefaultAndTheError)
{
    struct Case {
        // The replacement works on a copy of kSample. Including the carriage return limits it to
        // the version line; a bare 0100 would also match inside codes such as 01000102.
        const char* what;
        QByteArray content;  // empty: no file
    } cases[] = {{"no file", {}}, {"version 0101", QByteArray(kSample).replace("0100\r", "0101\r")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(FileName());
        if (!c.content.isEmpty())
            Write(c.content);
        // Drop the previous case's prompt, so that the count of one below belongs to this case.
        FPrompt.Requests.clear();
        TfmPageLayout dlg;
        dlg.SetLayoutFileName(FileName());
        QStringList codes;
        dlg.LoadLayoutList(3, codes);
        EXPECT_EQ(codes, QStringList{QStringLiteral("01000003")});
        ASSERT_EQ(FPrompt.Requests.size(), 1u);
        EXPECT_EQ(FPrompt.Requests[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(FPrompt.Requests[0].Text, QStringLiteral("Screen Layout File \"") + FileName() +
                                                QStringLiteral("\" not found or version conflict.\n"
                                                               "Only a default layout is available."));
    }
}

TEST_F(PageLayout, PreselectionAndChoice)
{
    Write(kSample);
    // A code that is not listed: nothing selected, OK disabled.
    {
        TDialogScript script([](TScaledDialogForm& d) {
            auto& dlg = dynamic_cast<TfmPageLayout&>(d);
            EXPECT_EQ(dlg.LvLayouts()->count(), 4);
            EXPECT_TRUE(dlg.LvLayouts()->selectedItems().isEmpty());
            EXPECT_FALSE(dlg.BtnOK()->isEnabled());
            // Row 3 is the last of the default plus three file layouts; selecting it is what
            // enables OK.
            dlg.LvLayouts()->setCurrentRow(3);
            EXPECT_TRUE(dlg.BtnOK()->isEnabled());
            return int(mrCancel);
        });
        TfmPageLayout dlg;
        dlg.SetLayoutFileName(FileName());
        TArrangeCodeRawArray codes;
        EXPECT_FALSE(dlg.Execute(3, QStringLiteral("01050003"), codes));
    }
    // A listed code (written with other blanks) is preselected; OK gives
    // the chosen layout's codes.
    TDialogScript script([](TScaledDialogForm& d) {
        auto& dlg = dynamic_cast<TfmPageLayout&>(d);
        // With its blanks ignored, " 0102 0003" equals 01020003, which is Layout 3 in row 3.
        EXPECT_EQ(dlg.LvLayouts()->currentRow(), 3);
        EXPECT_TRUE(dlg.BtnOK()->isEnabled());
        dlg.LvLayouts()->setCurrentRow(1);
        return int(mrOk);
    });
    TfmPageLayout dlg;
    dlg.SetLayoutFileName(FileName());
    TArrangeCodeRawArray codes;
    ASSERT_TRUE(dlg.Execute(3, QStringLiteral(" 0102 0003"), codes));
    // Row 1 holds 02040102 01030002. Taken in pairs from the right, the first code gives 2, 1, 04
    // for aoLinesBigTop and 2; the second gives 2, 0, 03 for aoFixCols and 1. The third array
    // entry stays default because the layout has two codes.
    EXPECT_EQ(codes[0], (TArrangeCode{2, 1, aoLinesBigTop, 2}));
    EXPECT_EQ(codes[1], (TArrangeCode{2, 0, aoFixCols, 1}));
    EXPECT_EQ(codes[2], (TArrangeCode{}));
}

// The screen-layout file named by the general settings is the one read.
TEST(PageLayoutFile, TheGeneralSettingNamesTheFile)
{
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Point the settings at an empty directory before the first lookup, so the fallback name is
    // what comes back.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString fallback = ScreenLayoutFileName();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("Opalix/layout.ini"))) << fallback.toStdString();
    {
        TUserRegistry reg(QStringLiteral("General Settings"));
        ASSERT_TRUE(reg.OpenApplicationKey(true));
        reg.WriteString(QStringLiteral("ScreenLayoutFile"), config.filePath(QStringLiteral("mine.ini")));
        // Write the setting out before the name is looked up again below.
        ASSERT_TRUE(reg.Flush());
    }
    EXPECT_EQ(ScreenLayoutFileName(), config.filePath(QStringLiteral("mine.ini")));
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; isNull keeps the two apart when restoring.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}
