/*
 * Covers how the image save dialog keeps a file name in step with the chosen filter: in the plain
 * function that swaps extensions, on a change of filter, and in the result of Execute. No user is
 * needed, since the tests emit the filter signal themselves and close the modal dialog from a
 * timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "base/ui/dlgopt.h"

TEST(SaveDialog, ChangeFileExt)
{
    EXPECT_EQ(ChangeFileExt(QStringLiteral("pic.bmp"), QStringLiteral("jpg")), QStringLiteral("pic.jpg"));
    // The dot in the directory name starts no extension, so ".png" is appended.
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/a.b/pic"), QStringLiteral("png")), QStringLiteral("/a.b/pic.png"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("x.tar.gz"), QStringLiteral("png")), QStringLiteral("x.tar.png"));
    EXPECT_EQ(ChangeFileExt(QString(), QStringLiteral("png")), QString());
}

TEST(SaveDialog, FilterSwitchRenamesTypedFile)
{
    QTemporaryDir dir;
    TSaveDialogImage d;
    d.setDirectory(dir.path());
    d.selectFile(QStringLiteral("pic.bmp"));
    EXPECT_EQ(d.FilterIndex(), 1);
    d.SetFilterIndex(2);
    emit d.filterSelected(d.selectedNameFilter());
    EXPECT_EQ(d.TypedName(), QStringLiteral("pic.jpg"));
    EXPECT_EQ(d.defaultSuffix(), QStringLiteral("jpg"));
    EXPECT_EQ(d.BtnOptions()->text(), QStringLiteral("&Options..."));
    bool options = false;
    d.OnOptions = [&](QObject*) { options = true; };
    d.BtnOptions()->click();
    EXPECT_TRUE(options);
}

TEST(SaveDialog, ExecuteAppliesFilterExtension)
{
    QTemporaryDir dir;
    TSaveDialogImage d;
    d.setDirectory(dir.path());
    d.SetFilterIndex(3);
    d.SetFileName(dir.filePath(QStringLiteral("shot.bmp")));
    // Execute blocks, so the closing call must be queued first. It goes through QDialog because
    // QFileDialog declares done as protected.
    QTimer::singleShot(0, &d, [&] { static_cast<QDialog&>(d).done(QDialog::Accepted); });
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.FileName(), dir.filePath(QStringLiteral("shot.png")));
    TSaveDialogImage cancelled;
    QTimer::singleShot(0, &cancelled, [&] { static_cast<QDialog&>(cancelled).done(QDialog::Rejected); });
    EXPECT_FALSE(cancelled.Execute());
}
