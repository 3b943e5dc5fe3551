// Why a file could not be saved, in words that name what is in the way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "base/safefile.h"
#include "base/streams.h"

// Each case pairs a path, an error code and the system's text with the sentence expected for them.
// An obstacle in the path itself wins over the system's text: gone/sub/x.bmp comes with the ENOENT
// message, yet the answer names the folder gone.
TEST(SaveFailureReason, NamesTheFolderOrFileInTheWay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // Two levels, so that after the removal both gone and gone/sub are missing and the test can
    // tell that the topmost missing folder is named.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("gone/sub")));
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("image.png")));
    {
        QFile f(root + QStringLiteral("/plain"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // a folder chosen in the dialog and deleted before the save
    ASSERT_TRUE(QDir(root + QStringLiteral("/gone")).removeRecursively());

    const struct {
        QString Name;
        // An errno value. Code 0 means no error and expects an empty reason.
        int Code;
        // Text is preferred when it is given; if it is empty, the message for Code takes its
        // place, as the two ENOSPC cases show.
        QString Text, Reason;
    } cases[] = {
        {root + QStringLiteral("/missing/a/b.txt"), ENOENT, QString(),
         QStringLiteral("The folder %1/missing does not exist.").arg(root)},
        {root + QStringLiteral("/gone/sub/x.bmp"), ENOENT, SysErrorMessage(ENOENT),
         QStringLiteral("The folder %1/gone does not exist.").arg(root)},
        {root + QStringLiteral("/plain/x.pdf"), ENOTDIR, QString(),
         QStringLiteral("%1/plain is a file, not a folder.").arg(root)},
        {root + QStringLiteral("/image.png"), EISDIR, SysErrorMessage(EISDIR),
         QStringLiteral("%1/image.png is a folder.").arg(root)},
        // the path is sound: the system's reason
        {root + QStringLiteral("/full.txt"), ENOSPC, QString(), SysErrorMessage(ENOSPC)},
        {root + QStringLiteral("/full.txt"), ENOSPC, QStringLiteral("Disk quota exceeded"),
         QStringLiteral("Disk quota exceeded")},
        {root + QStringLiteral("/fine.txt"), 0, QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveFailureReason(c.Name, c.Code, c.Text), c.Reason) << c.Name.toStdString();
}
