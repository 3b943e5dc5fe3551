/*
 * Exercises path shortening, size formatting, wildcard search, temporary files and path lookup.
 * Most of the file system checks build a small tree in a QTemporaryDir with Touch and ::symlink,
 * call the library, then compare the names, modes or lists it gives back. ModeOf reads the
 * permission bits behind the library's back, so privacy is checked on the disk itself. The
 * application temp folder and the bitmap file name outlive a single call, so those tests undo what
 * they leave there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "base/fileclas.h"

namespace {

// Creates an empty file; the QFile destructor closes it. A failed ASSERT_TRUE leaves this helper
// but not the calling test, which goes on with the failure recorded.
void Touch(const QString& name)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
}

// Uses lstat, so a symbolic link reports its own mode and not that of its target. A failed call
// gives 0, which passes neither S_ISDIR nor a comparison with 0700 or 0600.
mode_t ModeOf(const QString& name)
{
    struct stat st;
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

}  // namespace

TEST(ShortenPathText, Table)
{
    // Four folders of 5 characters plus "/file.txt" with 9 make 29. Replacing "dddd" by the
    // one-character ellipsis gives 26, which fits 27 but not 25; leaving out "cccc" as well gives
    // 21. For 14, keeping "/aaaa" would still need 16, so the 11-character minimum remains.
    const QString p = QStringLiteral("/aaaa/bbbb/cccc/dddd/file.txt");  // 29 characters
    struct {
        int maxLen;
        const char* want;
    } cases[] = {
        {29, "/aaaa/bbbb/cccc/dddd/file.txt"},  // fits
        {27, "/aaaa/bbbb/cccc/\u2026/file.txt"},   // the innermost folder left out
        {25, "/aaaa/bbbb/\u2026/file.txt"},        // two: one ellipsis for the run
        {14, "/\u2026/file.txt"},                  // nothing fits: root, ellipsis, name
        {3, "/\u2026/file.txt"},                   // the file name is never cut
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenPathText(p, c.maxLen), QString::fromUtf8(c.want)) << c.maxLen;
    // no ".." ever: that would name another real folder
    for (int len = 1; len <= 29; ++len)
        EXPECT_FALSE(ShortenPathText(p, len).contains(QStringLiteral(".."))) << len;
    // The minimum form may exceed the limit: 11 characters come back for a limit of 5. With no
    // folder to leave out, as in the next check, the name returns whole.
    EXPECT_EQ(ShortenPathText(QStringLiteral("/aaaa/file.txt"), 5), QStringLiteral("/\u2026/file.txt"));
    EXPECT_EQ(ShortenPathText(QStringLiteral("/longfilename.txt"), 5), QStringLiteral("/longfilename.txt"));
    // The placeholder is passed through and not expanded as a relative name.
    EXPECT_EQ(ShortenPathText(QStringLiteral("<none>"), 2), QStringLiteral("<none>"));
    // relative names are expanded first
    EXPECT_EQ(ShortenPathText(QStringLiteral("x/./y.tra"), 1000), QDir::currentPath() + QStringLiteral("/x/y.tra"));
}

TEST(FormatByteSize, Table)
{
    // A fixed locale keeps the expected separators independent of the machine's settings.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const double TB = 1024.0 * 1024 * 1024 * 1024;
    // The unit changes at 1000 although the divisor is 1024: 1000 bytes are 0.98 KB and show as "1
    // KB". 1572864 is 1.5 x 1024 x 1024.
    struct {
        double bytes;
        const char* want;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1 KB"},
        {1023, "1 KB"},
        {1572864, "1.5 MB"},
        {2.0 * 1024 * 1024 * 1024, "2.00 GB"},
        {5 * TB, "5.00 TB"},
        {1000 * TB, "1,000.00 TB"},  // stays in TB, with a thousands separator
        {123456 * TB, "123,456.00 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatByteSize(c.bytes, us), QString::fromLatin1(c.want)) << c.bytes;
    EXPECT_EQ(FormatByteSize(1572864, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("1,5 MB"));
    EXPECT_EQ(FormatMBSize(1.5, us), QStringLiteral("1.5 MB"));
}

TEST(FindFiles, RecursionOrderDotFoldersLinksAndCallback)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QLatin1Char('/');
    QDir d(root);
    // "other.tra" is a folder whose name fits the pattern: it has to be searched like other
    // folders but must not be listed as a file.
    ASSERT_TRUE(d.mkpath("sub/deeper") && d.mkpath("zsub") && d.mkpath(".hid") && d.mkpath("other.tra"));
    // "zsub/f.tradb" guards against a pattern match that stops after "tra".
    for (const char* n : {"a.tra", "B.TRA", "c.txt", ".hid/x.tra", "sub/d.tra", "sub/deeper/e.tra", "zsub/f.tradb",
                          "zsub/g.tra"})
        Touch(root + QLatin1String(n));
    // a link back to the root (a loop) and a link to a file
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.path()).constData(), QFile::encodeName(root + "loop").constData()), 0);
    // The relative target is resolved from the link's own folder, so it points to root + "a.tra".
    ASSERT_EQ(::symlink("a.tra", QFile::encodeName(root + "link.tra").constData()), 0);

    // The entry put in beforehand shows that results are appended, and it is included in the
    // counts passed to the callback.
    QStringList list{QStringLiteral("kept")};
    QStringList visits;
    // The callback gets the folder and the list size on entering it: 1 at the root for "kept",
    // then 4 after the root's three matches. Neither ".hid" nor "loop" is visited; following the
    // loop would not end.
    FindFiles(root + "*.tra", list, true, false,
              [&](const QString& folder, int count) { visits << folder.mid(root.size()) + QString::number(count); });
    EXPECT_EQ(list, (QStringList{"kept", "B.TRA", "a.tra", "link.tra", "sub/d.tra", "sub/deeper/e.tra", "zsub/g.tra"}));
    EXPECT_EQ(visits, (QStringList{"1", "other.tra/4", "sub/4", "sub/deeper/5", "zsub/6"}));

    QStringList full;
    // Here recursion is off and full paths are on, so the names carry the root and the subfolders
    // add nothing.
    FindFiles(root + "*.*", full, false, true);
    EXPECT_EQ(full, (QStringList{root + "B.TRA", root + "a.tra", root + "c.txt", root + "link.tra"}));

    QStringList unchanged{QStringLiteral("x")};
    FindFilesSimple(root + "*.none", unchanged);
    FindFilesSimple(root + "missing/*.tra", unchanged);
    EXPECT_EQ(unchanged, QStringList{QStringLiteral("x")});
}

TEST(TempFiles, AppTempFolderIsPrivateAndMadeOnce)
{
    const QString first = GetAppTempFolder();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.endsWith(QStringLiteral("/base_tests/"))) << first.toStdString();
    const mode_t mode = ModeOf(first);
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 0777, 0700u);
    // An empty folder argument puts the file into the application temp folder, and the prefix is
    // cut to three characters. The file then serves as a witness: it would be gone if the second
    // GetAppTempFolder call made the folder anew.
    const QString marker = MakeTempFileName(QString(), QStringLiteral("mark"));
    ASSERT_TRUE(marker.startsWith(first + QStringLiteral("mar"))) << marker.toStdString();
    EXPECT_EQ(GetAppTempFolder(), first);
    EXPECT_TRUE(QFileInfo::exists(marker));  // not made again
    QFile::remove(marker);
}

TEST(TempFiles, NamesHandlesAndPrivateFolders)
{
    QTemporaryDir tmp;
    const QString name = MakeTempFileName(tmp.path(), QStringLiteral("wavelet"));
    const QFileInfo info(name);
    EXPECT_EQ(info.path(), tmp.path());
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("wav")));
    EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".tmp")));
    // Three prefix characters, six generated ones and ".tmp" make 13.
    EXPECT_EQ(info.fileName().size(), 3 + 6 + 4);
    EXPECT_EQ(info.size(), 0);
    // This also proves that the file was really created, since ModeOf gives 0 for a missing one
    // while a size of 0 would not tell.
    EXPECT_EQ(ModeOf(name) & 0777, 0600u);
    EXPECT_NE(MakeTempFileName(tmp.path(), QStringLiteral("wavelet")), name);
    // a prefix cannot lead out of the folder
    EXPECT_EQ(QFileInfo(MakeTempFileName(tmp.path(), QStringLiteral("../x"))).path(), tmp.path());
    EXPECT_TRUE(MakeTempFileName(tmp.filePath("missing"), QStringLiteral("abc")).isEmpty());

    QString handleName;
    // The name is still reported although the directory entry is already gone; the storage lasts
    // until the descriptor is closed.
    const int fd = CreateTempFileHandle(tmp.path(), QStringLiteral("abc"), handleName);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(QFileInfo(handleName).fileName().startsWith(QStringLiteral("abc")));
    EXPECT_FALSE(QFileInfo::exists(handleName));  // only the descriptor leads to it
    ASSERT_EQ(::write(fd, "xyz", 3), 3);
    char back[3];
    // After the write the file position is 3, so pread with offset 0 reads the bytes back without
    // a seek.
    ASSERT_EQ(::pread(fd, back, 3, 0), 3);
    EXPECT_EQ(std::string(back, 3), "xyz");
    ::close(fd);
    QString none;
    EXPECT_EQ(CreateTempFileHandle(tmp.filePath("missing"), QStringLiteral("abc"), none), -1);

    const QString fresh = tmp.filePath("fresh");
    EXPECT_TRUE(MakePrivateFolder(fresh));
    EXPECT_EQ(ModeOf(fresh) & 0777, 0700u);
    const QString wide = tmp.filePath("wide");
    // The mode is widened by a separate chmod because the umask limits what mkdir grants. An
    // existing folder of the same owner is then tightened to 0700, not refused.
    ASSERT_TRUE(QDir().mkdir(wide));
    ::chmod(QFile::encodeName(wide).constData(), 0777);
    EXPECT_TRUE(MakePrivateFolder(wide));
    EXPECT_EQ(ModeOf(wide) & 0777, 0700u);
    // The target would be accepted by itself, so the refusal is due to the link.
    const QString link = tmp.filePath("link");
    ASSERT_EQ(::symlink(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(MakePrivateFolder(link));
    EXPECT_FALSE(MakePrivateFolder(name));  // a file
    // Giving a folder to another owner needs root, so ordinary runs skip this case.
    if (::geteuid() == 0) {
        const QString foreign = tmp.filePath("foreign");
        ASSERT_TRUE(QDir().mkdir(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(MakePrivateFolder(foreign));
    }
}

TEST(Paths, LongPathNameAndBitmapName)
{
    QTemporaryDir tmp;
    Touch(tmp.filePath("real.tra"));
    ASSERT_EQ(::symlink("real.tra", QFile::encodeName(tmp.filePath("alias.tra")).constData()), 0);
    // The temp path may itself contain links, so the expected value has to be built from the
    // canonical form.
    const QString canon = QFileInfo(tmp.path()).canonicalFilePath();
    EXPECT_EQ(LongPathName(tmp.filePath("alias.tra")), canon + "/real.tra");
    EXPECT_EQ(LongPathName(tmp.filePath("missing.tra")), QString());
    EXPECT_TRUE(GetTempFolder().endsWith(QLatin1Char('/')));

    EXPECT_EQ(GetBitmapFileName(), QStringLiteral("<none>"));
    SetBitmapFileName(QStringLiteral("/x/pic.png"));
    EXPECT_EQ(GetBitmapFileName(), QStringLiteral("/x/pic.png"));
    SetBitmapFileName(QStringLiteral("<none>"));
}
