/*
 * Checks the recent files list with its menu, images and storage, the warnings about settings that
 * cannot be saved, and the saving and restoring of window and control placement. The tests that
 * touch settings run in a fixture that points the settings folder to a temporary one, so that
 * lists, position savers and direct TUserRegistry access all meet in the same store. Several tests
 * write to that store by hand between a save and a load to imitate damaged or outdated settings.
 * Warnings are read from the Requests of a TScriptedPrompt, which are counted as well as compared.
 */
#include "base/ui/mrulist.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/regedit.h"
#include "base/ui/instancechannel.h"
#include "base/ui/nyimagelist.h"
#include "scripted_prompt.h"

namespace {

// A private settings folder and the program name "mrutest" for each test.
class SettingsTest : public testing::Test {
protected:
    // Folder and program name are process-wide, so the old values are kept for TearDown. The
    // warning state is reset because the write access warning comes once per run and an earlier
    // test may have used it up.
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        ASSERT_TRUE(FFiles.isValid());
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FOldName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("mrutest"));
        ResetWriteAccessWarning();
    }
    void TearDown() override
    {
        QCoreApplication::setApplicationName(FOldName);
        qputenv("XDG_CONFIG_HOME", FOldConfig);
        ResetWriteAccessWarning();
    }
    // An existing file in the test folder; returns its canonical path.
    QString MakeFile(const QString& name)
    {
        QFile f(FFiles.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // The canonical form resolves links in the temporary path itself, so a test can compare
        // the result with what the list stores.
        return QFileInfo(f.fileName()).canonicalFilePath();
    }
    // In the same canonical form as the paths from MakeFile, so that paths built from either
    // compare equal.
    QString Folder() const { return QFileInfo(FFiles.path()).canonicalFilePath(); }

    // Both folders are deleted with the fixture object, and each test gets a new one, so no file
    // or setting passes from one test to the next.
    QTemporaryDir FConfig, FFiles;
    QByteArray FOldConfig;
    QString FOldName;
};

// Reads the list through its public positions, which run from 1 to Count(), the latest file first.
QStringList Entries(const TMRUList& l)
{
    QStringList s;
    for (int i = 1; i <= l.Count(); ++i)
        s << l.GetFileName(i);
    return s;
}

// The placement stored under Key: "Maximized Left Top Width Height".
QString StoredPlacement(const QString& Key)
{
    TUserRegistry r;
    // A key that cannot be opened gives "none", which differs from an open key without values:
    // that one gives "-1 -1 -1 -1 -1".
    if (!r.OpenApplicationSubKey(Key, false))
        return "none";
    QStringList v;
    // The default -1 marks a value that was not stored, so callers must not use -1 as a real
    // coordinate.
    for (const char* n : {"Maximized", "Left", "Top", "Width", "Height"})
        v << QString::number(r.DefReadInteger(QString::fromLatin1(n), -1));
    return v.join(' ');
}

QStringList VisibleCaptions(const TMRUList& l)
{
    QStringList s;
    // The menu items exist even for an empty list and are only hidden, so visibility decides what
    // the user sees.
    for (QAction* a : l.MenuItems())
        if (a->isVisible())
            s << a->text();
    return s;
}

}  // namespace

// ================================================================ recent files

using MRUList = SettingsTest;

TEST_F(MRUList, KeepsTwentyFiveAndMovesReopenedFilesToTheTop)
{
    TMRUList l(nullptr, nullptr, nullptr);
    // Two digits padded with zero give f01 to f26, one file more than the list holds.
    for (int i = 1; i <= 26; ++i)
        l.SetMRUFile(QStringLiteral("/data/f%1.tra").arg(i, 2, 10, QLatin1Char('0')));
    ASSERT_EQ(l.Count(), 25);
    EXPECT_EQ(l.MRUFile(), "/data/f26.tra");
    EXPECT_EQ(l.GetFileName(25), "/data/f02.tra");   // f01 dropped
    EXPECT_EQ(l.GetFileName(26), "");

    // The order is f26, f25, f24 before this call. Moving f25 up pushes f26 to place 2 and leaves
    // f24 at place 3.
    l.SetMRUFile("/data/f25.tra");   // the second entry
    EXPECT_EQ(l.Count(), 25);
    EXPECT_EQ(l.GetFileName(1), "/data/f25.tra");
    EXPECT_EQ(l.GetFileName(2), "/data/f26.tra");
    EXPECT_EQ(l.GetFileName(3), "/data/f24.tra");

    // The first entry again, spelled another way: only the folder changes.
    l.SetInitialDir("/elsewhere");
    EXPECT_EQ(l.InitialDir(), "/elsewhere/");
    const QStringList before = Entries(l);
    // The path names the entry already on top, so the entries keep their old spelling, while the
    // initial folder is taken from the text as given.
    l.SetMRUFile("/data/./f25.tra");
    EXPECT_EQ(l.InitialDir(), "/data/./");
    EXPECT_EQ(Entries(l), before);

    // "<none>" changes nothing.
    l.SetMRUFile("/data/<none>");
    EXPECT_EQ(Entries(l), before);
}

TEST_F(MRUList, KeepsLetterCaseAndComparesCanonicalPaths)
{
    // The two names differ only in case, so this test needs a file system that keeps such files
    // apart.
    const QString upper = MakeFile("Run.tra");
    const QString lower = MakeFile("run.tra");
    ASSERT_TRUE(QFile::link(upper, Folder() + "/link.tra"));
    TMRUList l(nullptr, nullptr, nullptr);
    l.SetMRUFile(upper);
    l.SetMRUFile(lower);
    EXPECT_EQ(Entries(l), QStringList({lower, upper}));   // two files, case kept
    // A link to the first file names the same file: it replaces the entry.
    l.SetMRUFile(Folder() + "/link.tra");
    EXPECT_EQ(Entries(l), QStringList({Folder() + "/link.tra", lower}));
    // The entry is spelled as the link but the argument is the path of its target, so removal must
    // also compare canonical paths.
    l.DeleteMRUFile(upper, true);
    EXPECT_EQ(Entries(l), QStringList({lower}));
}

TEST_F(MRUList, MenuShowsFiveNumberedShortenedEntries)
{
    QMenu menu;
    QAction* open = menu.addAction("&Open...");
    QAction* exit = menu.addAction("E&xit");
    TMRUList l(&menu, &menu, exit);

    // Open, five items, the separator, Exit.
    const QList<QAction*> actions = menu.actions();
    // One item before, five for files, the separator and Exit make eight. The list puts its items
    // in front of the action given as the third argument.
    ASSERT_EQ(actions.size(), 8);
    EXPECT_EQ(actions[0], open);
    EXPECT_EQ(actions[6], l.EndLine());
    EXPECT_TRUE(actions[6]->isSeparator());
    EXPECT_EQ(actions[7], exit);
    // An empty list hides its separator too, otherwise a line with nothing above it would show
    // before Exit.
    EXPECT_FALSE(l.EndLine()->isVisible());
    EXPECT_TRUE(VisibleCaptions(l).isEmpty());

    l.SetMRUFile("/data/R&D/2024/measurements/plate-12/run-07.tra");
    // the folder left out is an ellipsis, never ".." (another real path)
    EXPECT_EQ(VisibleCaptions(l), QStringList({"&1 /data/R&&D/2024/measurements/\u2026/run-07.tra"}));
    EXPECT_TRUE(l.EndLine()->isVisible());

    // Six more files make seven in the list. The menu shows the latest five, so 1.tra and the long
    // path stay in the list without an item.
    for (const char* f : {"/a/1.tra", "/a/2.tra", "/a/3.tra", "/a/4.tra", "/a/5.tra", "/a/6.tra"})
        l.SetMRUFile(QString::fromLatin1(f));
    EXPECT_EQ(VisibleCaptions(l),
              QStringList({"&1 /a/6.tra", "&2 /a/5.tra", "&3 /a/4.tra", "&4 /a/3.tra", "&5 /a/2.tra"}));
    EXPECT_EQ(l.Count(), 7);

    l.EnableMRUClick(false);
    EXPECT_FALSE(l.MenuItems()[0]->isEnabled());
    l.EnableMRUClick(true);

    l.Clear();
    EXPECT_TRUE(VisibleCaptions(l).isEmpty());
    EXPECT_FALSE(l.EndLine()->isVisible());
}

TEST_F(MRUList, CaptionsDoubleEveryAmpersand)
{
    // The index counts from 0 and the shown number from 1. A single ampersand would mark a
    // shortcut letter in a menu, so one becomes two and two become four.
    EXPECT_EQ(TMRUList::MenuCaption(0, "/x/a&b&&c.tra"), "&1 /x/a&&b&&&&c.tra");
    EXPECT_EQ(TMRUList::MenuCaption(4, "/x/plain.dat"), "&5 /x/plain.dat");
    EXPECT_EQ(TMRUList::MenuCaption(1, "/data/R&D/2024/measurements/plate-12/run-07.tra"),
              "&2 /data/R&&D/2024/measurements/\u2026/run-07.tra");
    // The file name is kept whole however long it is; here all three folders give way to one
    // ellipsis.
    EXPECT_EQ(TMRUList::MenuCaption(2, "/a/b/c/measurement-of-plate-twelve&run7.tra"),
              "&3 /\u2026/measurement-of-plate-twelve&&run7.tra");
}

TEST_F(MRUList, ClickMovesTheEntryUpOrDropsItWhenItCannotBeOpened)
{
    QMenu menu;
    QAction* exit = menu.addAction("E&xit");
    TMRUList l(&menu, &menu, exit);
    for (const char* f : {"/a/1.tra", "/a/2.tra", "/a/3.tra"})
        l.SetMRUFile(QString::fromLatin1(f));
    QStringList asked;
    bool ok = true;
    // The handler's result tells the list whether the file could be opened. Capturing ok by
    // reference lets the test change the answer between clicks.
    l.SetOnMRUClick([&](const QString& f) { asked << f; return ok; });

    // The items stand as 3, 2, 1, so index 2 is 1.tra. The handler accepts it and it moves to the
    // top, giving 1, 3, 2.
    l.MenuItems()[2]->trigger();
    EXPECT_EQ(asked, QStringList({"/a/1.tra"}));
    EXPECT_EQ(Entries(l), QStringList({"/a/1.tra", "/a/3.tra", "/a/2.tra"}));

    ok = false;
    // Index 1 is now 3.tra. The refused file leaves the list, and the entry below it moves up and
    // is renumbered.
    l.MenuItems()[1]->trigger();
    EXPECT_EQ(Entries(l), QStringList({"/a/1.tra", "/a/2.tra"}));
    EXPECT_EQ(VisibleCaptions(l), QStringList({"&1 /a/1.tra", "&2 /a/2.tra"}));
}

TEST_F(MRUList, FileTypesShareOneImageNamedAfterTheExtension)
{
    const QString a = MakeFile("a.tra"), b = MakeFile("b.TRA"), c = MakeFile("c.txt");
    TMRUList l(nullptr, nullptr, nullptr);
    // The standard command images come first, in their fixed order.
    EXPECT_EQ(l.ImgExplorer(), 0);
    EXPECT_EQ(l.ImgInfo(), 1);
    EXPECT_EQ(l.ImgHelp(), 2);
    EXPECT_EQ(l.ImgOpen(), 7);
    EXPECT_EQ(l.ImgPaste(), 14);
    EXPECT_EQ(l.Images()->Name(l.ImgSave()), "resbmpstdFileSave");
    // Set in reverse, so that a, b and c end up at places 1, 2 and 3.
    for (const QString& f : {c, b, a})
        l.SetMRUFile(f);
    const int ia = l.GetIconImageIndex(1), ib = l.GetIconImageIndex(2), ic = l.GetIconImageIndex(3);
    // The standard images take the indexes 0 to 14, so an image for a file type cannot come before
    // 15.
    ASSERT_GE(ia, 15);
    // The extensions .tra and .TRA count as one type, and their image carries the lower case name.
    EXPECT_EQ(ia, ib);
    EXPECT_NE(ia, ic);
    EXPECT_EQ(l.Images()->Name(ia), ".tra");
    EXPECT_EQ(l.Images()->Name(ic), ".txt");
    EXPECT_EQ(l.GetIconImageIndex(4), -1);
}

TEST_F(MRUList, SavesUnderItsOwnKeyAndLoadsExistingFilesBack)
{
    const QString a = MakeFile("a.tra"), b = MakeFile("b.dat"), c = MakeFile("c.tra");
    {
        TMRUList l(nullptr, nullptr, nullptr, "Wave");
        // The file set last is stored as MRU-01. SetMRUFile accepts it although it does not exist;
        // the check comes on loading.
        for (const QString& f : {c, b, a, QStringLiteral("/nonexistent/z.tra")})
            l.SetMRUFile(f);
        ASSERT_TRUE(l.SaveToRegistry());
    }
    TUserRegistry r;
    ASSERT_TRUE(r.OpenApplicationKey(false));
    EXPECT_EQ(r.GetKeyNames(), QStringList({"MRU-Files-Wave"}));
    ASSERT_TRUE(r.OpenApplicationSubKey("MRU-Files-Wave", false));
    QStringList names = r.GetValueNames();
    names.sort();
    EXPECT_EQ(names, QStringList({"MRU-01", "MRU-02", "MRU-03", "MRU-04", "MRU-Count", "MRU-InitialDir"}));
    EXPECT_EQ(r.ReadInteger("MRU-Count"), 4);
    EXPECT_EQ(r.ReadString("MRU-01"), "/nonexistent/z.tra");
    EXPECT_EQ(r.ReadString("MRU-02"), a);
    EXPECT_EQ(r.ReadString("MRU-04"), c);
    // The initial folder follows the latest file, here one that does not exist, which matters for
    // the load below.
    EXPECT_EQ(r.ReadString("MRU-InitialDir"), "/nonexistent/");
    r.CloseKey();

    // A list without ID reads its own key: nothing there.
    TMRUList plain(nullptr, nullptr, nullptr);
    // The key without an ID is MRU-Files, so the entries stored for "Wave" must not show up here.
    plain.LoadFromRegistry();
    EXPECT_EQ(plain.Count(), 0);

    TMRUList l(nullptr, nullptr, nullptr, "Wave");
    l.LoadFromRegistry();
    EXPECT_EQ(Entries(l), QStringList({a, b, c}));   // the missing file dropped
    EXPECT_TRUE(l.MRUFileValid());
    EXPECT_FALSE(plain.MRUFileValid());
    EXPECT_EQ(l.InitialDir(), Folder() + "/");        // the stored folder is gone

    // A shorter list leaves no stale values behind.
    l.DeleteMRUFile(b, false);
    l.DeleteMRUFile(c, false);
    ASSERT_TRUE(l.SaveToRegistry());
    ASSERT_TRUE(r.OpenApplicationSubKey("MRU-Files-Wave", false));
    names = r.GetValueNames();
    names.sort();
    EXPECT_EQ(names, QStringList({"MRU-01", "MRU-Count", "MRU-InitialDir"}));
    EXPECT_EQ(r.ReadString("MRU-InitialDir"), Folder() + "/");
}

TEST_F(MRUList, AnEmptyOrDamagedStoreIsFilledFromTheDefaultFolders)
{
    for (const char* f : {"b.tra", "A.tra", "c.tra", "x.txt"})
        MakeFile(QString::fromLatin1(f));
    // A folder whose name fits the mask: it must not be taken for a file.
    QDir(FFiles.path()).mkdir("sub.tra");
    {
        TUserRegistry w;
        ASSERT_TRUE(w.OpenApplicationSubKey("MRU-Files", true));
        w.WriteString("MRU-InitialDir", "/");
        // A count that is no integer makes the stored list unusable, so the files of the mask are
        // taken instead. The stored initial folder is still read, and "/" exists, so it stays.
        w.WriteString("MRU-Count", "three");   // of the wrong type
    }
    TMRUList l(nullptr, nullptr, nullptr);
    l.LoadFromRegistry({FFiles.path() + "/*.tra"});
    // The entries start with the folder as written in the mask, so the expected paths use
    // FFiles.path() and not the canonical Folder().
    EXPECT_EQ(Entries(l), QStringList({FFiles.path() + "/A.tra", FFiles.path() + "/b.tra", FFiles.path() + "/c.tra"}));
    EXPECT_EQ(l.InitialDir(), "/");
}

TEST_F(MRUList, TheWriteAccessWarningComesOncePerRun)
{
    // A file where the settings folder should be: nothing can be written.
    QFile blocker(FConfig.path() + "/Torvik Group");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TScriptedPrompt prompt;
    TMRUList l(nullptr, nullptr, nullptr);
    l.SetMRUFile("/a/1.tra");
    // Three saves fail, two of the list and one of a form, but they share one warning state, so a
    // single request is expected.
    EXPECT_FALSE(l.SaveToRegistry());
    EXPECT_FALSE(l.SaveToRegistry());
    QWidget w;
    EXPECT_FALSE(SaveFormPosition(&w, "Dlg"));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(prompt.Requests[0].Buttons, uint32_t(mbOK));
    // The settings file is named after the application name that SetUp chose, hence mrutest.ini.
    EXPECT_EQ(prompt.Requests[0].Text,
              "You do not have the necessary user access rights for write access in \"" + FConfig.path() +
                  "/Torvik Group\".\n"
                  "You can continue to use this program but some program settings cannot be saved or loaded.\n"
                  "Please contact your system administrator to modify the access rights of the settings file\n\"" +
                  FConfig.path() + "/Torvik Group/mrutest.ini\" for your user as soon as possible.");
}

// A settings save the user asked for (a dialog's OK, the program's exit)
// that fails tells him why, once for that save, however many settings files
// it wrote and whatever wrote them; saves nobody asked for tell nothing.
TEST_F(MRUList, AFailedSaveTheUserAskedForIsToldOnceWithItsReason)
{
    const QString company = FConfig.path() + "/Torvik Group";
    ASSERT_TRUE(QDir().mkpath(company));
    // The settings of "a" and "b" cannot be saved: once their key is open,
    // a folder takes the file's name.
    auto open = [&](const QString& app) {
        const QString ini = company + "/" + app + ".ini";
        // An earlier case may have left a folder under this name; it has to go before the key can
        // create its file again. When there is none the call just fails, which does no harm.
        QDir().rmdir(ini);
        auto r = std::make_unique<TUserRegistry>(app);
        EXPECT_TRUE(r->OpenApplicationKey(true));
        // The changed value gives the later Flush, or the freeing of the key, something to write.
        r->WriteInteger("Saved", 1);
        // "c" is left writable and serves as the save that succeeds.
        if (app != "c") {
            // The file must go first, as a folder cannot be made under a name in use. That the
            // removal succeeds also shows that opening the key had created the file.
            EXPECT_TRUE(QFile::remove(ini) && QDir().mkpath(ini));
        }
        return r;
    };
    auto write = [&](const QString& app) {
        // The key lives to the end of this statement, so it is flushed and then freed, and even so
        // its reason may be told only once.
        open(app)->Flush();   // (the result ignored, as most savers do)
    };
    const QString reasonA = "The settings were not saved to " + company + "/a.ini: " + company + "/a.ini is a folder.";
    const QString reasonB = "The settings were not saved to " + company + "/b.ini: " + company + "/b.ini is a folder.";
    struct Case {
        const char* what;
        // Runs the whole save, including the end of any TAskedSettingsSave in it, so the box is
        // due when this returns.
        std::function<void()> save;
        QStringList reasons;  // of the one box; none when empty
    } cases[] = {
        {"a save nobody asked for", [&] { write("a"); }, {}},
        {"an asked save that succeeds", [&] {
             TAskedSettingsSave asked;
             write("c");
         }, {}},
        {"an asked save of one file", [&] {
             TAskedSettingsSave asked;
             write("a");
         }, {reasonA}},
        {"two files and a second try of one, in nested saves", [&] {
             // The inner save ends while the outer one is still open and must not bring a box of
             // its own. The second failure of "a" adds nothing, so the reasons are a, then b.
             TAskedSettingsSave asked;
             write("a");
             {
                 TAskedSettingsSave inner;
                 write("b");
             }
             write("a");
             write("c");
         }, {reasonA, reasonB}},
        {"a key freed without Flush", [&] {
             TAskedSettingsSave asked;
             // The returned key is not kept, so it is freed at the end of this statement, still
             // within the asked save.
             open("a");
         }, {reasonA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new prompt for each case, so that the count of requests covers this case alone.
        TScriptedPrompt prompt;
        c.save();
        if (c.reasons.isEmpty()) {
            EXPECT_TRUE(prompt.Requests.empty());
            continue;
        }
        ASSERT_EQ(prompt.Requests.size(), 1u);
        EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(prompt.Requests[0].Text, SettingsNotSavedText(c.reasons));
    }
    // The recent files saved at an asked save: its box alone, no second
    // warning about the access rights.
    QFile::remove(company + "/c.ini");
    // Takes away the folders left in place of a.ini and b.ini as well, so that a plain file can
    // then block the whole settings folder.
    ASSERT_TRUE(QDir(company).removeRecursively());
    QFile blocker(company);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TScriptedPrompt prompt;
    {
        TAskedSettingsSave asked;
        // Declared after asked and so destroyed before it: whatever the list does at its end still
        // belongs to the asked save.
        TMRUList l(nullptr, nullptr, nullptr);
        l.SetMRUFile("/a/1.tra");
        EXPECT_FALSE(l.SaveToRegistry());
    }
    ASSERT_EQ(prompt.Requests.size(), 1u);
    // Without reasons the function gives just the common beginning of the message. The reason for
    // a blocked folder is only checked for the name of the file.
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith(SettingsNotSavedText({}))) << prompt.Requests[0].Text.toStdString();
    EXPECT_TRUE(prompt.Requests[0].Text.contains("mrutest.ini")) << prompt.Requests[0].Text.toStdString();
}

TEST_F(MRUList, RenderedMenuShowsTheRecentFiles)
{
    QMenu menu;
    QAction* newItem = menu.addAction("&New");
    QAction* open = menu.addAction("&Open...");
    QAction* exit = menu.addAction("E&xit");
    TMRUList l(&menu, &menu, exit);
    newItem->setIcon(l.Images()->Icon(l.ImgNew()));
    open->setIcon(l.Images()->Icon(l.ImgOpen()));
    const QString a = MakeFile("plate&beam.tra"), b = MakeFile("run 7.dat");
    for (const QString& f : {QStringLiteral("/data/R&D/2024/measurements/plate-12/run-07.tra"), b, a})
        l.SetMRUFile(f);
    menu.adjustSize();
    const QImage img = menu.grab().toImage();
    EXPECT_GT(img.width(), 200);
    // The pictures are for looking at and are written only when TORVIK_SHOTS names a folder.
    const QByteArray shots = qgetenv("TORVIK_SHOTS");
    if (!shots.isEmpty()) {
        img.save(QString::fromLocal8Bit(shots) + "/mrulist_menu.png");
        // The standard command images, four times their size.
        QImage strip(15 * 18 * 4, 18 * 4, QImage::Format_ARGB32);
        strip.fill(Qt::white);
        QPainter p(&strip);
        // Each cell is 72 wide and holds a 64 pixel image with a margin of 4 on each side; image 2
        // starts at 2 * 72 + 4 = 148.
        for (int i = 0; i < 15; ++i)
            p.drawImage(QRect(i * 72 + 4, 4, 64, 64), l.Images()->Image(i));
        // The painter has to finish before the image it paints on is saved.
        p.end();
        strip.save(QString::fromLocal8Bit(shots) + "/mrulist_images.png");
    }
}

// ================================================================ placement

using PositionSaver = SettingsTest;

// The last part of the id becomes "Position-" and its name, or plain "Position" when it is empty.
// A first folder equal to the program title, whatever its case, is dropped: "wavelet\Dlg\X" gives
// "Dlg\Position-X". "Waveletx" merely begins with the title and stays.
TEST(PositionSaverKey, FollowsTheFolderAndTitleRules)
{
    struct Case {
        const char* id;
        const char* key;
    } cases[] = {
        {"", "Position"},
        {"Main", "Position-Main"},
        {"A\\B\\X", "A\\B\\Position-X"},
        {"wavelet\\Dlg\\X", "Dlg\\Position-X"},
        {"WAVELET\\X", "Position-X"},
        {"Waveletx\\X", "Waveletx\\Position-X"},
        {"A\\", "A\\Position"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPositionSaver::KeyName(c.id, "Wavelet"), c.key) << c.id;
}

TEST(FitRectToScreens, MovesRectanglesOntoTheScreens)
{
    // Two screens side by side, the right one smaller: below it lies a part
    // of the desktop that no screen shows.
    const QList<QRect> screens = {QRect(0, 0, 1000, 800), QRect(1000, 0, 600, 400)};
    // The screens span 1600 by 800. A rectangle 300 wide at x 2000 goes to 1600 - 300 = 1300. The
    // one at (1100, 700) first fits at y 650, where no screen shows it; the right screen would
    // need a move of 400 up to y 250, the left one only 300 to x 800, so the left one is chosen.
    struct Case {
        QRect in, out;
    } cases[] = {
        {{100, 100, 300, 200}, {100, 100, 300, 200}},     // inside
        {{900, 100, 300, 200}, {900, 100, 300, 200}},     // across both
        {{-200, 50, 300, 200}, {0, 50, 300, 200}},        // off the left edge
        {{2000, 100, 300, 200}, {1300, 100, 300, 200}},   // right of the desktop
        {{100, -50, 300, 200}, {100, 0, 300, 200}},       // above
        {{1300, 550, 200, 150}, {1300, 250, 200, 150}},   // unseen: onto the right screen
        {{1100, 700, 200, 150}, {800, 650, 200, 150}},    // unseen, nearer the left one
        {{-100, -100, 2000, 1000}, {0, 0, 1600, 800}},    // larger than the desktop: cut
        {{5000, 5000, 300, 200}, {1300, 200, 300, 200}},  // far away: the bottom right corner
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitRectToScreens(c.in, screens), c.out) << c.in.x() << "," << c.in.y();
    // Without any screen there is nothing to fit to, and the rectangle comes back unchanged.
    EXPECT_EQ(FitRectToScreens(QRect(5000, 5000, 30, 20), {}), QRect(5000, 5000, 30, 20));
}

TEST_F(PositionSaver, FormPlacementRoundTripsAndComesBackOnScreen)
{
    // The positions expected below are worked out for this screen size, so any other size stops
    // the test here.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));   // the offscreen screen
    QWidget w;
    w.setGeometry(30, 40, 300, 200);
    ASSERT_TRUE(SaveFormPosition(&w, "Dlg\\Print"));
    EXPECT_EQ(StoredPlacement("Dlg\\Position-Print"), "0 30 40 300 200");
    QWidget w2;
    w2.setGeometry(0, 0, 100, 100);
    LoadFormPosition(&w2, "Dlg\\Print");
    EXPECT_EQ(w2.geometry(), QRect(30, 40, 300, 200));

    // Stored on a screen that is gone: back onto the one there is.
    {
        TUserRegistry r;
        ASSERT_TRUE(r.OpenApplicationSubKey("Dlg\\Position-Print", true));
        // Left 2500 is beyond the 800 pixel screen and becomes 800 - 300 = 500; Top -900 becomes
        // 0.
        r.WriteInteger("Left", 2500);
        r.WriteInteger("Top", -900);
        r.WriteInteger("Maximized", 1);
    }
    QWidget w3;
    LoadFormPosition(&w3, "Dlg\\Print");
    EXPECT_EQ(w3.geometry(), QRect(500, 0, 300, 200));
    EXPECT_TRUE(w3.windowState() & Qt::WindowMaximized);

    // A form of fixed size keeps it.
    QWidget fixed;
    fixed.setFixedSize(120, 80);
    LoadFormPosition(&fixed, "Dlg\\Print");
    // The stored 300 by 200 is ignored, and the position is fitted with the form's own width: 800
    // - 120 = 680.
    EXPECT_EQ(fixed.geometry(), QRect(680, 0, 120, 80));
}

TEST_F(PositionSaver, MaximizedFormSavesItsNormalGeometry)
{
    QWidget w;
    w.setGeometry(50, 60, 320, 240);
    w.show();
    w.showMaximized();
    // Lets the change to the maximized state arrive before it is checked and saved.
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.isMaximized());
    ASSERT_TRUE(SaveMainFormPosition(&w));
    // The first number records the maximized state; the others are the geometry to return to, not
    // that of the full screen.
    EXPECT_EQ(StoredPlacement("Position-Main"), "1 50 60 320 240");
}

TEST_F(PositionSaver, ControlsKeepWhatWasNotSavedOrIsDamaged)
{
    QWidget parent;
    auto* c = new QWidget(&parent);
    c->setGeometry(10, 20, 30, 40);
    TPositionSaver s("Splitter");
    // The values left out are not written at all, so a later load can tell them from stored ones.
    ASSERT_TRUE(s.SaveToRegistry(c, psLeft | psWidth));
    EXPECT_EQ(StoredPlacement("Position-Splitter"), "-1 10 -1 30 -1");   // the chosen values only
    auto* d = new QWidget(&parent);
    d->setGeometry(1, 2, 3, 4);
    s.LoadFromRegistry(d, psAll);
    // Left 10 and width 30 come from the store; top 2 and height 4 were never saved and stay as
    // they were.
    EXPECT_EQ(d->geometry(), QRect(10, 2, 30, 4));

    {
        TUserRegistry r;
        ASSERT_TRUE(r.OpenApplicationSubKey("Position-Splitter", true));
        r.WriteString("Width", "wide");
    }
    d->setGeometry(1, 2, 3, 4);
    // One damaged value spoils the whole placement: the stored Left of 10 is still good, yet it is
    // not applied either.
    s.LoadFromRegistry(d, psAll);
    EXPECT_EQ(d->geometry(), QRect(1, 2, 3, 4));
}
