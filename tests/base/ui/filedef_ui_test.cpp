/*
 * Checks that a known kind number fills a file dialog with its suffix and filters, and that an
 * unknown one is refused.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include "base/ui/filedef_ui.h"

TEST(FileDialogKind, KnownAndUnknownKinds)
{
    // QApplication keeps references to these, so they must outlive this test.
    static int argc = 1;
    static char arg0[] = "baseui_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    QFileDialog dlg;
    dlg.setDefaultSuffix(QStringLiteral("old"));
    EXPECT_FALSE(SetFileDialogKind(2, dlg));
    EXPECT_EQ(dlg.defaultSuffix(), QStringLiteral("old"));
    // Even a refused kind sets the mode, as a new QFileDialog starts with AnyFile.
    EXPECT_EQ(dlg.fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(SetFileDialogKind(135, dlg));
    EXPECT_EQ(dlg.defaultSuffix(), QStringLiteral("tra"));
    EXPECT_EQ(dlg.nameFilters(), QStringList{QStringLiteral("Torvik Transient Data (*.tra *.tradb)")});
    EXPECT_TRUE(dlg.isSizeGripEnabled());
}
