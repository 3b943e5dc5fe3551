/*
 * Checks that file kind codes are taken modulo 128, that unknown codes leave both outputs
 * untouched, and that pairs of name and pattern become dialog filter lines.
 */
#include <gtest/gtest.h>

#include "base/filedef.h"

TEST(FileKinds, CodesModulo128AndFilters)
{
    QString ext = QStringLiteral("keep"), filter = QStringLiteral("keep");
    EXPECT_FALSE(GetFileKind(1, ext, filter));
    EXPECT_FALSE(GetFileKind(9, ext, filter));
    EXPECT_EQ(ext, QStringLiteral("keep"));
    EXPECT_EQ(filter, QStringLiteral("keep"));
    // 135 modulo 128 is 7, so the kind is that of plain 7.
    ASSERT_TRUE(GetFileKind(7 + 128, ext, filter));
    EXPECT_EQ(ext, QStringLiteral("tra"));
    EXPECT_EQ(filter, QStringLiteral("Torvik Transient Data|*.tra;*.tradb"));
    ASSERT_TRUE(GetFileKind(6, ext, filter));
    EXPECT_EQ(ext, QStringLiteral("tdc"));
    EXPECT_EQ(DialogNameFilters(filter), QStringList{QStringLiteral("Torvik Dispersion Curve (*.tdc)")});
    EXPECT_EQ(DialogNameFilters(QStringLiteral("A|*.a;*.b|B|*.c")),
              (QStringList{QStringLiteral("A (*.a *.b)"), QStringLiteral("B (*.c)")}));
}
