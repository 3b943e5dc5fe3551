/*
 * Feeds TIniFileReader a text from memory and files from a temporary folder, then checks what its
 * lookups return. The first test loads one text full of odd lines and runs a table of section and
 * key pairs through ValueExists and ReadString together. The second keeps one reader and one file
 * name, so its steps depend on their order: the file is missing, then written in two encodings,
 * then too large.
 */
#include "base/inifile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(IniFileReader, PrivateProfileRules)
{
    TIniFileReader ini;
    // The section header ends in a lone CR, so Layout01 gives its first value only if a bare CR
    // ends a line. The later [screen layouts3] continues the earlier section despite [Other] in
    // between, which is why Layout05 is expected under the same name.
    ini.LoadFromText(QStringLiteral("orphan=before any section\r\n"
                                    "; comment=not a key\r\n"
                                    "  [ Screen Layouts3 ]  \r"
                                    "Layout01 =  01050002 00000000  \n"
                                    "noequals\n"
                                    "LAYOUT02=\"  quoted, with comma  \"\n"
                                    "Layout03='single'\n"
                                    "Layout04=\"unpaired\n"
                                    "Layout01=second value ignored\n"
                                    "[Other]\n"
                                    "Empty=\n"
                                    "[screen layouts3]\n"
                                    "Layout05=continued\n"
                                    "[Unclosed\n"
                                    "k=v\n"));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;  // nullptr: missing
    } cases[] = {
        {"Screen Layouts3", "Layout01", "01050002 00000000"},
        {"SCREEN LAYOUTS3", "layout01", "01050002 00000000"},
        {"Screen Layouts3", "Layout02", "  quoted, with comma  "},
        {"Screen Layouts3", "Layout03", "single"},
        {"Screen Layouts3", "Layout04", "\"unpaired"},
        {"Screen Layouts3", "Layout05", "continued"},
        {"Screen Layouts3", "noequals", nullptr},
        {"Screen Layouts3", "; comment", nullptr},
        {"Other", "Empty", ""},
        {"Other", "Layout01", nullptr},
        {"Unclosed", "k", "v"},
        {"", "orphan", nullptr},
        {"Missing", "Layout01", nullptr},
    };
    for (const Case& c : cases) {
        const QString s = QString::fromLatin1(c.section), k = QString::fromLatin1(c.key);
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ValueExists(s, k), c.expected != nullptr);
        // The default tells a missing key from an empty one: "Empty=" exists and reads as an empty
        // string, not as <default>.
        EXPECT_EQ(ini.ReadString(s, k, QStringLiteral("<default>")),
                  c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<default>"));
    }
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("other")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Missing")));
}

TEST(IniFileReader, FilesAndEncodings)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("a.ini"));
    TIniFileReader ini;
    EXPECT_FALSE(ini.LoadFromFile(name));

    // Truncate matters because the second text is shorter than the first. The literals passed in
    // are split before the final e, which the hex escape would otherwise take as another digit.
    auto write = [&](const QByteArray& bytes) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // A byte-order mark before the first section, UTF-8 text.
    write("\xEF\xBB\xBF[S]\nName=Gr\xC3\xBC\xC3\x9F" "e\n");
    ASSERT_TRUE(ini.LoadFromFile(name));
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("name")), QStringLiteral("Grüße"));
    // Windows-1252 text.
    write("[S]\nName=Gr\xFC\xDF" "e\n");
    ASSERT_TRUE(ini.LoadFromFile(name));
    // The byte FC cannot start a UTF-8 sequence, so the same expected text is reached only through
    // the other encoding.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Name")), QStringLiteral("Grüße"));
    // Too large: refused, and what was loaded before is gone.
    write(QByteArray("[S]\nName=x\n") + QByteArray(TIniFileReader::MaxFileSize, ' '));
    // The file is 11 bytes over the limit and its content is well formed, so only its size can
    // make the load fail.
    EXPECT_FALSE(ini.LoadFromFile(name));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("S")));
}
