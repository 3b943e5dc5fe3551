// The read-only INI file with the classic private-profile rules.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "base/inireader.h"
#include "childrun.h"

#include <sys/stat.h>

TEST(IniReader, PrivateProfileRules)
{
    TIniReader ini;
    // A byte-order mark directly before the comment must not turn that line into something else.
    // The second [HEADER] is there to be ignored, so its Extra key must not be found.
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
    // In German the comma is the decimal sign and the dot groups digits. A conversion that
    // followed the default locale would misread Dot=6420.5, while both spellings must give the
    // same number.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TIniReader ini;
    ini.LoadFromBytes("[N]\nDot=6420.5\nComma=6420,5\nText=fast\nLead=12abc\nNeg=-7\nHuge=99999999999\n"
                      "Empty=\nExp=1e3\n");
    const struct {
        const char* Key;
        // The whole text must be a number, otherwise the default of -1 comes back: "12abc" gives
        // -1, while "1e3" gives 1000.
        double Float;
        // Reading stops at the first character that cannot belong to an integer: "12abc" gives 12,
        // "6420,5" gives 6420 and "1e3" gives 1. A value beyond 32 bits gives the default instead
        // of a cut-off number.
        int32_t Int;
    } table[] = {{"Dot", 6420.5, 6420},   {"Comma", 6420.5, 6420}, {"Text", -1, -1},   {"Lead", -1, 12},
                 {"Neg", -7, -7},         {"Huge", 99999999999.0, -1}, {"Empty", -1, -1}, {"Exp", 1000, 1},
                 {"Missing", -1, -1}};
    for (const auto& row : table) {
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", row.Key, -1), row.Float) << row.Key;
        EXPECT_EQ(ini.ReadInteger("N", row.Key, -1), row.Int) << row.Key;
    }
    // The default locale belongs to the whole process and would stay German for later tests. The
    // loop uses EXPECT, which does not return, so a failing row still reaches this line.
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
    // Extends the file to one byte past the limit. The valid section at its start would show up in
    // SectionExists if part of the file were read.
    f.resize(TIniReader::MaxFileSize + 1);
    f.close();
    EXPECT_FALSE(ini.Load(big));
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_FALSE(ini.Load("/dev/zero")) << "a device is no file";
    // A FIFO at the name: refused at once, nothing waits for its writer.
    const QString fifo = dir.filePath("layout.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The load runs in a child process with a time limit, so an open that waits for a writer fails
    // this check instead of hanging the test run.
    EXPECT_TRUE(childrun::ChildSucceeds([&] { return !TIniReader().Load(fifo); }, 10));
}

TEST(IniReader, LargeFilesKeepTheFirstSectionAndKeyOfEachName)
{
    // Sections in descending order, a later duplicate of many of them, names
    // in mixed case, non-ASCII names, blanks of every kind.
    QByteArray text = "; list\n";
    const int n = 20000;
    // Counting down puts each duplicate after its original: at i = 3 the text gets [material6],
    // and [MATERIAL6] was written three rounds before. Every even number up to n is duplicated
    // this way.
    for (int i = n; i >= 1; --i) {
        text += (i % 2 ? "[Material" : "[MATERIAL") + QByteArray::number(i) + "]\r\n";
        text += "Material=first " + QByteArray::number(i) + "\r\nmaterial=second\r\n";
        text += "CL = " + QByteArray::number(i) + ".5\r\n";
        if (2 * i <= n)
            text += "[material" + QByteArray::number(2 * i) + "]\nMaterial=duplicate\nExtra=1\n";
    }
    // No-break spaces and an em space surround the key and the value, and must be trimmed like
    // ordinary blanks.
    text += "[\xC3\x84rger]\n\xC2\xA0Schl\xC3\xBC" "ssel\xE2\x80\x83=\xC2\xA0Wert\xC2\xA0\n";
    TIniReader ini;
    ASSERT_TRUE(ini.LoadFromBytes(text));
    for (int i = 1; i <= n; ++i) {
        const QString s = QStringLiteral("material%1").arg(i);
        ASSERT_EQ(ini.ReadString(s, "MATERIAL"), QStringLiteral("first %1").arg(i)) << i;
        // Halves are exact in binary, so comparing for equality is sound here.
        ASSERT_EQ(ini.ReadFloat(s, "cl", 0), i + 0.5) << i;
        // Extra stands only in the duplicate sections, so finding it would mean that sections had
        // been merged.
        ASSERT_FALSE(ini.ValueExists(s, "Extra")) << i;
    }
    // The numbers just outside the range, and key names one character shorter or longer than
    // Material, show that a lookup compares whole names and does not settle for a neighbour.
    EXPECT_FALSE(ini.SectionExists("Material0"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Material%1").arg(n + 1)));
    EXPECT_FALSE(ini.ValueExists("Material1", "Materia"));
    EXPECT_FALSE(ini.ValueExists("Material1", "Material1"));
    // Both names differ from the file in the case of non-ASCII letters, so folding ASCII alone
    // would not find them.
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("\xC3\xA4RGER"), QString::fromUtf8("SCHL\xC3\x9CSSEL")),
              QString::fromUtf8("Wert"));
    // A refused load also drops what was loaded before, as the next check shows.
    EXPECT_FALSE(ini.LoadFromBytes(QByteArray(TIniReader::MaxFileSize + 1, ' ')));
    EXPECT_FALSE(ini.SectionExists("Material1"));
}
