// XML documents: compression and scrambling, document properties and their
// checks, the byte wrapper, extended members, and damaged input.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/scramble.h"
#include "base/vstreams.h"
#include "base/xmlstream.h"

namespace {

// Test keys stand in for values a program would take from its settings.
constexpr uint16_t TestKey = 0x5A3C;

// One member goes out as an attribute and two as child elements, so a round trip of this type
// covers both ways of storing a value.
struct TPayload {
    int32_t FCount = 0;
    QString FText;
    double FValue = 0;
    static void DescribeType(TTypeBuilder<TPayload>& b)
    {
        b.Name("TPayload").Annotate(TXMLPersistAttribute("Payload"));
        // The leading "@" makes the value an attribute of the element, giving <Payload
        // Count="42">, while names without it become child elements.
        b.Field<&TPayload::FCount>("FCount", TXMLPersistAttribute("@Count"));
        b.Field<&TPayload::FText>("FText", TXMLPersistAttribute("Text"));
        b.Field<&TPayload::FValue>("FValue", TXMLPersistAttribute("Value", 17));
    }
    // The comparison is exact for the double too, so a value that loses its last digits in the
    // text form counts as a failed round trip.
    bool operator==(const TPayload&) const = default;
};

// The values are chosen to be awkward: letters outside ASCII, markup characters, quotes and a line
// break need encoding or escaping, and 1/3 has no finite decimal form, so its text must carry
// enough digits to give back the same double.
TPayload Sample()
{
    TPayload p;
    p.FCount = 42;
    p.FText = QStringLiteral("Grüße <&> \"zitiert\"\nzweite Zeile");
    p.FValue = 1.0 / 3.0;
    return p;
}

// Puts p into a fresh document and returns the bytes of the whole save, with title and version
// set. Key 0 without compression leaves readable XML, which tests that search the bytes rely on.
// The version holds two hex pairs, so 0x0100 appears as 01.00.
QByteArray Saved(const TPayload& p, bool wrap, bool compress, uint16_t key, const QString& title = "Payload Doc",
                 uint16_t version = 0x0100)
{
    TXMLFileDocProp doc;
    TPayload copy = p;
    doc.XMLOut(copy);
    return doc.QuickSaveToBytes(wrap, compress, key, title, version);
}

// Returns true when the bytes parse and both title and version match. On failure the reason stays
// in doc.ErrorMessage(), which is why the caller supplies doc.
bool Load(const QByteArray& bytes, bool wrap, bool decompress, uint16_t key, TXMLFileDocProp& doc,
          const QString& title = "Payload Doc", uint16_t version = 0x0100)
{
    TMemoryReadStream s(bytes.constData(), bytes.size());
    return doc.QuickLoadAndCheck(s, wrap, decompress, key, title, version);
}

} // namespace

// Checks the written text first, then reads it back into an object, and at the end requires that
// loading and saving again changes no byte.
TEST(XMLDocument, PlainDocumentLayoutAndProperties)
{
    const QByteArray bytes = Saved(Sample(), false, false, 0);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Torvik_XML>\n"));
    EXPECT_TRUE(bytes.contains("  <DocumentProperties>\n    <Title>Payload Doc</Title>\n    <Version>01.00</Version>\n"));
    EXPECT_TRUE(bytes.contains("<Payload Count=\"42\">")) << bytes.constData();
    // SaveDate: UTC with milliseconds and "Z".
    const qsizetype at = bytes.indexOf("<SaveDate>");
    // Stops here if the element is absent, since the slice below would otherwise start from an
    // index of -1 and compare unrelated text.
    ASSERT_GE(at, 0);
    // The tag <SaveDate> is 10 characters long, and a date such as 2001-02-03T04:05:06.789Z takes
    // 24.
    const QByteArray date = bytes.mid(at + 10, 24);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$").match(QString(date)).hasMatch())
        << date.constData();

    TXMLFileDocProp doc;
    ASSERT_TRUE(Load(bytes, false, false, 0, doc));
    EXPECT_EQ(doc.DocumentProperties().Title(), "Payload Doc");
    EXPECT_EQ(doc.DocumentProperties().Version(), 0x0100);
    TPayload back;
    doc.XMLIn(back);
    EXPECT_EQ(back, Sample());

    // The same document always gives the same bytes.
    EXPECT_EQ(doc.SaveTo(), doc.SaveTo());
    TXMLFileDocProp again;
    // SaveDate is part of the compared bytes, so a SaveTo that stamped the current time would
    // normally show up as a difference here.
    ASSERT_TRUE(Load(doc.SaveTo(), false, false, 0, again));
    EXPECT_EQ(again.SaveTo(), doc.SaveTo());
}

TEST(XMLDocument, CompressedAndScrambledRoundTripAndWrongKey)
{
    // With this key the high byte is 0x5A, so the first byte of the result is 0x78 ^ 0x5A = 0x22.
    const QByteArray bytes = Saved(Sample(), false, true, TestKey);
    EXPECT_FALSE(bytes.contains("Payload"));
    // The first byte: 0x78 (zlib) scrambled with the key's high byte.
    EXPECT_EQ(uint8_t(bytes.at(0)), uint8_t(0x78 ^ (TestKey >> 8)));

    TXMLFileDocProp doc;
    ASSERT_TRUE(Load(bytes, false, true, TestKey, doc)) << doc.ErrorMessage().toStdString();
    TPayload back;
    doc.XMLIn(back);
    EXPECT_EQ(back, Sample());

    TXMLFileDocProp wrong;
    // TestKey + 1 is 0x5A3D and has the same high byte, so the first byte still unscrambles to
    // 0x78. The load must therefore fail on what follows, not on the first byte.
    EXPECT_FALSE(Load(bytes, false, true, TestKey + 1, wrong));
    EXPECT_EQ(wrong.ErrorMessage(), "invalid format");
    // A failed load leaves an empty document, with neither a root element nor an XML declaration,
    // so no half-read content can be taken for a result.
    EXPECT_TRUE(wrong.XMLDoc().documentElement().isNull());
    EXPECT_TRUE(wrong.XMLDoc().firstChild().isNull());

    TXMLFileDocProp uncompressed;
    // The key is right here, but without the decompression step the unscrambled bytes are still
    // zlib data and do not parse as XML.
    EXPECT_FALSE(Load(bytes, false, false, TestKey, uncompressed));
}

// Each call differs from the saved file in one respect, so each message can be tied to one cause:
// title, then version, then a file that does not exist.
TEST(XMLDocument, ForeignTitleOrVersionGivesItsMessage)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("a.xml");
    ASSERT_TRUE(SaveStringToFile(name, Saved(Sample(), false, false, 0, "A", 0x0100)));

    TXMLFileDocProp doc;
    EXPECT_FALSE(doc.QuickLoadAndCheck(name, false, false, 0, "B", 0x0100));
    EXPECT_EQ(doc.ErrorMessage(), QStringLiteral("File \"%1\": unexpected format").arg(name));
    EXPECT_TRUE(doc.QuickLoadAndCheck(name, false, false, 0, "a", 0x0100));   // case does not matter
    // The title matches this time, so the check gets as far as the version, and the message shows
    // both numbers as hex pairs.
    EXPECT_FALSE(doc.QuickLoadAndCheck(name, false, false, 0, "A", 0x0200));
    EXPECT_EQ(doc.ErrorMessage(),
              QStringLiteral("File \"%1\": version mismatch (version expected 02.00, found 01.00)").arg(name));
    const QString missing = dir.filePath("none.xml");
    EXPECT_FALSE(doc.QuickLoadAndCheck(missing, false, false, 0, "A", 0x0100));
    EXPECT_EQ(doc.ErrorMessage(), QStringLiteral("File \"%1\": not found.").arg(missing));

    TXMLDocProps p;
    p.Setup("T", 0x0102);
    // Accepted versions can be given as a list or as a lower and upper bound: 0x0102 is in the
    // list and lies between 0x0100 and 0x01FF, but is below 0x0103.
    EXPECT_TRUE(p.Check("t", {0x0101, 0x0102}));
    EXPECT_TRUE(p.Check("T", 0x0100, 0x01FF));
    EXPECT_FALSE(p.Check("T", 0x0103, 0x01FF));
}

// Covers the wrapper twice: around a whole document, and around raw bytes stored through a file,
// including how wrong keys and titles are reported.
TEST(XMLDocument, ByteWrapperRoundTripsWithLinesOf76)
{
    const QByteArray bytes = Saved(Sample(), true, true, TestKey);
    TXMLFileDocProp doc;
    ASSERT_TRUE(Load(bytes, true, true, TestKey, doc)) << doc.ErrorMessage().toStdString();
    TPayload back;
    doc.XMLIn(back);
    EXPECT_EQ(back, Sample());

    QByteArray payload;
    // Since 7 and 256 share no factor, i * 7 runs through all 256 byte values, so the payload
    // holds zeros and control bytes that XML text could not carry directly.
    for (int i = 0; i < 1000; ++i)
        payload += char(i * 7);
    QTemporaryDir dir;
    const QString name = dir.filePath("wrap.xml");
    TXMLFileDocProp w;
    ASSERT_TRUE(w.xcQuickSaveBinWrap(name, payload, true, TestKey, "Blob", 0x0101));
    TXMLFileDocProp r;
    EXPECT_EQ(r.QuickGetBinWrap(name, true, TestKey, "Blob", 0x0101), payload) << r.ErrorMessage().toStdString();
    // An empty array is the sign of failure, and the message tells a wrong key from a wrong title:
    // the title matches here, so the error comes from decoding the content.
    EXPECT_TRUE(r.QuickGetBinWrap(name, true, TestKey + 1, "Blob", 0x0101).isEmpty());
    EXPECT_EQ(r.ErrorMessage(), QStringLiteral("File \"%1\": error decoding content").arg(name));
    EXPECT_TRUE(r.QuickGetBinWrap(name, true, TestKey, "Other", 0x0101).isEmpty());
    EXPECT_EQ(r.ErrorMessage(), QStringLiteral("File \"%1\": unexpected format").arg(name));

    // Unscrambled, uncompressed: the Content text is the payload's Base64 in
    // lines of 76 characters, CR LF kept through the file.
    TXMLFileDocProp plain;
    ASSERT_TRUE(plain.xcQuickSaveBinWrap(name, payload, false, 0, "Blob", 0x0101));
    TMemoryStream file;
    ASSERT_TRUE(file.LoadFromFile(name));
    // The plain stream class is used to get at the Content element itself, without unwrapping it.
    TXMLStream loaded;
    ASSERT_TRUE(loaded.LoadFromStream(file));
    const QString content = loaded.RootNode().firstChildElement("Content").text();
    EXPECT_EQ(content.toLatin1(), EncodeBase64String(payload));
    // 1000 bytes give 1336 Base64 characters, that is 17 full lines and one of 44. An XML parser
    // turns a literal CR LF into LF, so splitting at CR LF works only if the CR was written as a
    // character reference.
    EXPECT_EQ(content.split("\r\n").first().size(), 76);
}

namespace {

// The settings for the encoded form, compression level and key among them, are attached to the
// type itself, and take effect where a member asks for extended storage.
struct TInner {
    int32_t FA = 0;
    QString FB;
    static void DescribeType(TTypeBuilder<TInner>& b)
    {
        b.Name("TInner").Annotate(XMLExAttribute(TZCompressionLevel::zcMax, true, TestKey));
        b.Field<&TInner::FA>("FA", TXMLPersistAttribute("A"));
        b.Field<&TInner::FB>("FB", TXMLPersistAttribute("B"));
    }
};

// Places an extended member beside an ordinary one, so the test can see that reading the encoded
// part does not disturb its neighbour.
struct TOuter {
    TInner FInner;
    int32_t FAfter = 0;
    static void DescribeType(TTypeBuilder<TOuter>& b)
    {
        b.Name("TOuter").Annotate(TXMLPersistAttribute("Outer"));
        // xfXMLExtended selects the encoded form for this member; the rest of Outer stays
        // readable.
        b.Field<&TOuter::FInner>("FInner", TXMLPersistAttribute("Inner", xfXMLExtended, 15, {}));
        b.Field<&TOuter::FAfter>("FAfter", TXMLPersistAttribute("@After"));
    }
};

} // namespace

TEST(XMLDocument, ExtendedMemberIsStoredEncodedAndReadBack)
{
    TOuter o;
    o.FInner.FA = 5;
    o.FInner.FB = QStringLiteral("inner text");
    o.FAfter = 3;
    TXMLFileDocProp doc;
    doc.XMLOut(o);
    const QByteArray bytes = doc.QuickSaveToBytes(false, false, 0, "X", 1);
    EXPECT_FALSE(bytes.contains("inner text"));
    EXPECT_TRUE(bytes.contains("<Outer After=\"3\">"));

    TXMLFileDocProp back;
    ASSERT_TRUE(Load(bytes, false, false, 0, back, "X", 1));
    TOuter r;
    back.XMLIn(r);
    // Problems met while reading are collected as messages, so the list must be checked as well as
    // the values.
    EXPECT_TRUE(back.Serializer().Messages().isEmpty()) << back.Serializer().Messages().join("|").toStdString();
    EXPECT_EQ(r.FInner.FA, 5);
    EXPECT_EQ(r.FInner.FB, "inner text");
    EXPECT_EQ(r.FAfter, 3);
}

// Loads a saved document, asks for formatting and saves again. The result must match the first
// save byte for byte, so indentation may neither pile up nor get into the text value, which has a
// line break of its own.
TEST(XMLDocument, FormatNeededCopyLoadsBackEqual)
{
    TXMLFileDocProp doc;
    TPayload p = Sample();
    doc.XMLOut(p);
    const QByteArray first = doc.QuickSaveToBytes(false, false, 0, "F", 1);
    TXMLFileDocProp re;
    ASSERT_TRUE(Load(first, false, false, 0, re, "F", 1));
    re.SetFormatNeeded(true);
    const QByteArray second = re.SaveTo();
    TXMLFileDocProp again;
    ASSERT_TRUE(Load(second, false, false, 0, again, "F", 1));
    TPayload back;
    again.XMLIn(back);
    EXPECT_EQ(back, Sample());
    EXPECT_EQ(second, first);
}

TEST(XMLDocument, CharactersXMLCannotHoldFailTheSaveByName)
{
    // Every value either reads back exactly or the save fails with a
    // message naming the place and the character; never a document that
    // reads back differently.
    struct Case {
        QString value;
        const char* bad;   // the character named, nullptr: round-trips
    };
    // In this order the two halves form one valid character, U+1F600; either one alone, or the two
    // reversed, is not valid Unicode text.
    const QChar hi(0xD83D), lo(0xDE00);
    // Where two characters are bad, the first is the one expected in the message. The valid rows
    // include the neighbours of the forbidden ranges: U+D7FF and U+E000 on either side of the
    // surrogates, U+FFFD below U+FFFE, and the space above the control characters.
    const Case cases[] = {
        {QString("a") + hi + "b", "U+D83D"},                  // lone high surrogate
        {QString("a") + lo + "b", "U+DE00"},                  // lone low surrogate
        {QString(lo) + hi, "U+DE00"},                          // a pair the wrong way round
        {QString("end") + hi, "U+D83D"},
        {QString("a") + QChar(0) + "b", "U+0000"},
        {QString("bell\x07"), "U+0007"},
        {QString("v\x0Bt"), "U+000B"},
        {QString("f\x0C"), "U+000C"},
        {QString("\x1B[0m"), "U+001B"},
        {QString("us\x1F"), "U+001F"},
        {QString("x") + QChar(0xFFFE), "U+FFFE"},
        {QString("x") + QChar(0xFFFF), "U+FFFF"},
        {QString("tab\tLF\nCR\rCRLF\r\n"), nullptr},
        {QString(hi) + lo + QChar(0xFFFD) + QChar(0xE000) + QChar(0xD7FF) + QChar(0x20), nullptr},
        {QString("<&>\"' ]]>"), nullptr},
    };
    for (const Case& c : cases) {
        // Attributes and text need separate runs because a parser turns literal tabs and line
        // breaks in attributes into spaces, while in text it changes only CR.
        for (const bool attribute : {true, false}) {
            SCOPED_TRACE(QString("%1 %2").arg(attribute ? "attribute" : "text", c.bad ? c.bad : "valid").toStdString());
            TXMLStream doc;
            QDomElement e = doc.XMLDoc().createElement("Caption");
            doc.RootNode().appendChild(e);
            e.setAttribute("Align", 2);
            if (attribute)
                e.setAttribute("Text", c.value);
            else
                e.appendChild(doc.XMLDoc().createTextNode(c.value));
            const QByteArray bytes = doc.SaveTo();
            if (c.bad) {
                EXPECT_TRUE(bytes.isEmpty()) << bytes.constData();
                // The place is given as the path of element names from the root, with the
                // attribute name in front where there is one.
                const QString where = attribute ? "attribute \"Text\" of \"Torvik_XML/Caption\""
                                                : "text of \"Torvik_XML/Caption\"";
                EXPECT_TRUE(doc.SaveError().contains(where)) << doc.SaveError().toStdString();
                EXPECT_TRUE(doc.SaveError().contains(c.bad)) << doc.SaveError().toStdString();
                continue;
            }
            ASSERT_FALSE(bytes.isEmpty()) << doc.SaveError().toStdString();
            TXMLStream back;
            ASSERT_TRUE(back.LoadFrom(bytes)) << bytes.constData();
            const QDomElement r = back.XMLDoc().documentElement().firstChildElement("Caption");
            EXPECT_EQ(attribute ? r.attribute("Text") : r.text(), c.value) << bytes.constData();
            // The second attribute shows that the tested value did not spill into its neighbour.
            EXPECT_EQ(r.attribute("Align"), "2");
        }
    }
}

TEST(XMLDocument, ObjectWithAnUnwritableValueIsNotSaved)
{
    // Through the serializer, a stored document and an extended member: the
    // message shows the value with the character written out.
    TPayload p = Sample();
    p.FText = QString("Kanal ") + QChar(0xDC00) + " 3";
    TXMLFileDocProp doc;
    doc.XMLOut(p);
    EXPECT_TRUE(doc.QuickSaveToBytes(false, false, 0, "Payload Doc", 0x0100).isEmpty());
    EXPECT_EQ(doc.ErrorMessage(), "Cannot write the text of \"Torvik_XML/Payload/Text\": its value "
                                  "\"Kanal \\uDC00 3\" holds the character U+DC00, which XML cannot store.");

    QTemporaryDir dir;
    const QString path = dir.filePath("p.xml");
    QString message;
    EXPECT_FALSE(TXMLFileDocProp::cQuickSaveToFile(p, path, "Payload Doc", 0x0100, QString(), false, false, 0,
                                                   &message));
    EXPECT_TRUE(message.startsWith("File \"" + path + "\": Cannot write the text")) << message.toStdString();
    // The refused save must not leave an empty or partial file behind.
    EXPECT_FALSE(QFileInfo::exists(path));

    TOuter o;
    o.FInner.FB = QString("in\x01");
    // Cleared so that the text checked below can come only from the second call.
    message.clear();
    // The bad character sits in the extended member, whose encoded form would hide it from a check
    // of the outer text, yet the save must still fail and name it.
    EXPECT_FALSE(TXMLFileDocProp::cQuickSaveToFile(o, path, "X", 1, QString(), false, false, 0, &message));
    EXPECT_TRUE(message.contains("U+0001")) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}
