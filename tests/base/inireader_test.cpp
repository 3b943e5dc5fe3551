// The read-only INI file with the classic private-profile rules.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "base/inireader.h"

TEST(IniReader, PrivateProfileRules)
{
    TIniReader ini;
    ini.LoadFromBytes("\xEF\xBB\xBF; a comment\r\n"
                      "[Header]\r\n"
                      "  MaterialCount = 3 \r\n"
                      "[material1]\n"
                      "MATERIAL=\"Steel, mild\"\n"
                      "Note=a,b 100%\n"
                      "CL=5960\n"
                      "CL=1\n"
                      "broken line\n"
                      "[HEADER]\n"
                      "Extra=1\n");
    EXPECT_EQ(ini.ReadInteger("header", "materialcount", 0), 3);
    EXPECT_EQ(ini.ReadString("Material1", "Material"), "Steel, mild");
    EXPECT_EQ(ini.ReadString("Material1", "Note"), "a,b 100%");
    EXPECT_EQ(ini.ReadFloat("Material1", "CL", 0), 5960) << "the first key of a name counts";
    EXPECT_FALSE(ini.ValueExists("Header", "Extra")) << "only the first section of a name counts";
    EXPECT_EQ(ini.ReadString("Material2", "Material", "none"), "none");
}

TEST(IniReader, NumbersTable)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TIniReader ini;
    ini.LoadFromBytes("[N]\nDot=6420.5\nComma=6420,5\nText=fast\nLead=12abc\nNeg=-7\nHuge=99999999999\n"
                      "Empty=\nExp=1e3\n");
    const struct {
        const char* Key;
        double Float;
        int32_t Int;
    } table[] = {{"Dot", 6420.5, 6420},   {"Comma", 6420.5, 6420}, {"Text", -1, -1},   {"Lead", -1, 12},
                 {"Neg", -7, -7},         {"Huge", 99999999999.0, -1}, {"Empty", -1, -1}, {"Exp", 1000, 1},
                 {"Missing", -1, -1}};
    for (const auto& row : table) {
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", row.Key, -1), row.Float) << row.Key;
        EXPECT_EQ(ini.ReadInteger("N", row.Key, -1), row.Int) << row.Key;
    }
    QLocale::setDefault(QLocale::c());
}

TEST(IniReader, MissingOrOversizedFileReadsAsEmpty)
{
    TIniReader ini;
    EXPECT_FALSE(ini.Load("/nonexistent/dispersion.ini"));
    QTemporaryDir dir;
    const QString big = dir.filePath("big.ini");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[A]\nB=1\n");
    f.resize(TIniReader::MaxFileSize + 1);
    f.close();
    EXPECT_FALSE(ini.Load(big));
    EXPECT_FALSE(ini.SectionExists("A"));
}
