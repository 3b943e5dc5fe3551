#include "base/unicodes.h"

#include <gtest/gtest.h>

#include <vector>

static QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(Unicodes, InvalidUtf8FallsBackToWindows1252)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("\xC4\xE4"), U("Ää")},                        // ANSI text, invalid as UTF-8
        {QByteArray("\xC3\x84\xC3\xA4"), U("Ää")},                // the same as UTF-8
        {QByteArray("Gr\xC3\xBC\xC3\x9F" "e"), U("Grüße")},
        {QByteArray("\x80 \x9F \x81"), U("€ Ÿ \u0081")},        // the code page's own 0x80..0x9F
        {QByteArray("\xC0\x80"), U("À€")},                        // overlong zero: not UTF-8
        {QByteArray("\xED\xA0\x80"), U("í\u00A0€")},              // a surrogate: not UTF-8
        {QByteArray("abc\0\0\0", 6), U("abc")},                   // trailing zeros dropped
        // The text ends at its first zero: what follows is neither text nor
        // a reason to read the text as Windows-1252.
        {QByteArray("St\xC3\xA4hl\0\xFF", 8), U("Stähl")},
        {QByteArray("St\xE4hl\0\xC3\xA4", 8), U("Stähl")},         // legacy text, UTF-8 after the zero
        {QByteArray("\0abc", 4), QString()},
        {QByteArray(8, '\0'), QString()},                         // an all-zero field
        {QByteArray("\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + "x"},  // a BOM is kept, not dropped
    };
    for (const Case& c : cases) {
        const QString got = Utf8BytesToString(c.bytes);
        EXPECT_EQ(got, c.text) << c.bytes.toHex().constData();
    }
    // length < 0: up to the first zero byte
    const uint8_t z[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(Utf8BufToString(z, -1), "ab");
    EXPECT_EQ(Utf8BufToString(z, 4), "ab");
    EXPECT_EQ(Utf8BufToString(z + 3, 1), "c");
}

TEST(Unicodes, Cp1252TableRoundTrip)
{
    std::vector<uint8_t> all;
    for (int b = 1; b < 256; ++b)
        all.push_back(uint8_t(b));
    const QString text = Cp1252ToString(all.data(), int64_t(all.size()));
    EXPECT_EQ(text.size(), 255);
    EXPECT_EQ(text[0x80 - 1], QChar(0x20AC));
    EXPECT_EQ(text[0xE4 - 1], QChar(0xE4));
    EXPECT_EQ(StringToCp1252(text), QByteArray(reinterpret_cast<const char*>(all.data()), int(all.size())));
    EXPECT_EQ(StringToCp1252(U("a€ж")), QByteArray("a\x80?"));
}

TEST(Unicodes, Utf8BufCutsAtACharacterBoundary)
{
    struct Case {
        QString text;
        int size;
        int result;
        QByteArray field;   // the whole field after the call
    };
    const Case cases[] = {
        {U("abc"), 5, 3, QByteArray("abc\0\0", 5)},
        {U("abcde"), 5, 5, QByteArray("abcde")},              // fits exactly, no terminator
        {U("abcdef"), 5, 5, QByteArray("abcde")},
        {U("abcdä"), 5, 4, QByteArray("abcd\0", 5)},           // ä would be split: left out
        {U("aä"), 3, 3, QByteArray("a\xC3\xA4")},
        {U("a€"), 3, 1, QByteArray("a\0\0", 3)},              // 3-byte character, 2 bytes of room
        {U("😀x"), 3, 0, QByteArray(3, '\0')},                // 4-byte character into 3 bytes
        {U("ab") + QChar(0) + "cd", 5, 2, QByteArray("ab\0\0\0", 5)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(size_t(c.size), 0xEE);
        EXPECT_EQ(StringToUtf8Buf(buf.data(), c.size, c.text), c.result) << c.text.toStdString();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buf.data()), c.size), c.field) << c.text.toStdString();
        // What was cut reads back as UTF-8, never as the fallback.
        EXPECT_TRUE(c.text.startsWith(Utf8BufToString(buf.data(), c.size)));
    }
    uint8_t one[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(StringToUtf8Buf(one, 3, QString()), 0);   // empty: one zero byte only
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], 0xEE);
    EXPECT_EQ(StringToUtf8Buf(one, 0, U("x")), 0);
    EXPECT_EQ(one[1], 0xEE);
}

TEST(Unicodes, ShortFieldTakesAtMost255Bytes)
{
    uint8_t field[256];
    StringToUtf8Short(field, 255, QString(300, QChar('x')));
    EXPECT_EQ(field[0], 255);
    EXPECT_EQ(Utf8ShortToString(field), QString(255, QChar('x')));

    // 200 umlauts are 400 bytes: cut to 127 whole characters (254 bytes).
    StringToUtf8Short(field, 255, QString(200, QChar(0xE4)));
    EXPECT_EQ(field[0], 254);
    EXPECT_EQ(field[255], 0);
    EXPECT_EQ(Utf8ShortToString(field), QString(127, QChar(0xE4)));

    StringToUtf8Short(field, 255, U("Überschrift"));
    EXPECT_EQ(field[0], 12);
    EXPECT_EQ(Utf8ShortToString(field), U("Überschrift"));
}

TEST(Unicodes, IdentifiersCompareBytewise)
{
    char field[16];
    StrCopyAnsi(field, sizeof field, "THugeString");
    EXPECT_EQ(QByteArray(field, 16), QByteArray("THugeString\0\0\0\0\0", 16));
    EXPECT_EQ(CompareIdentField(field, 16, "THugeString"), 0);
    EXPECT_EQ(CompareIdentField(field, 16, "THugeStrinG"), 1);
    EXPECT_EQ(CompareIdentField(field, 16, "THugeStringX"), -1);
    StrCopyAnsi(field, sizeof field, "ABCDEFGHIJKLMNOPQRST");   // cut at the field, no terminator
    EXPECT_EQ(QByteArray(field, 16), QByteArray("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(CompareIdentField(field, 16, "ABCDEFGHIJKLMNOP"), 0);
    EXPECT_EQ(CompareAnsiZ("a", "b"), -1);
    EXPECT_EQ(CompareAnsiZ("b", "a"), 1);
    EXPECT_EQ(CompareAnsiZ("abc", "abc"), 0);
    EXPECT_EQ(CompareAnsiZ("abc", "ABC"), 1);   // case-sensitive
    EXPECT_EQ(CompareAnsiZ("\xE4", "z"), 1);    // bytes compare unsigned
}
