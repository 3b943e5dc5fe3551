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

struct TPayload {
    int32_t FCount = 0;
    QString FText;
    double FValue = 0;
    static void DescribeType(TTypeBuilder<TPayload>& b)
    {
        b.Name("TPayload").Annotate(TXMLPersistAttribute("Payload"));
        b.Field<&TPayload::FCount>("FCount", TXMLPersistAttribute("@Count"));
        b.Field<&TPayload::FText>("FText", TXMLPersistAttribute("Text"));
        b.Field<&TPayload::FValue>("FValue", TXMLPersistAttribute("Value", 17));
    }
    bool operator==(const TPayload&) const = default;
};

TPayload Sample()
{
    TPayload p;
    p.FCount = 42;
    p.FText = QStringLiteral("Grüße <&> \"zitiert\"\nzweite Zeile");
    p.FValue = 1.0 / 3.0;
    return p;
}

QByteArray Saved(const TPayload& p, bool wrap, bool compress, uint16_t key, const QString& title = "Payload Doc",
                 uint16_t version = 0x0100)
{
    TXMLFileDocProp doc;
    TPayload copy = p;
    doc.XMLOut(copy);
    return doc.QuickSaveToBytes(wrap, compress, key, title, version);
}

bool Load(const QByteArray& bytes, bool wrap, bool decompress, uint16_t key, TXMLFileDocProp& doc,
          const QString& title = "Payload Doc", uint16_t version = 0x0100)
{
    TMemoryReadStream s(bytes.constData(), bytes.size());
    return doc.QuickLoadAndCheck(s, wrap, decompress, key, title, version);
}

} // namespace

TEST(XMLDocument, PlainDocumentLayoutAndProperties)
{
    const QByteArray bytes = Saved(Sample(), false, false, 0);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Torvik_XML>\n"));
    EXPECT_TRUE(bytes.contains("  <DocumentProperties>\n    <Title>Payload Doc</Title>\n    <Version>01.00</Version>\n"));
    EXPECT_TRUE(bytes.contains("<Payload Count=\"42\">")) << bytes.constData();
    // SaveDate: UTC with milliseconds and "Z".
    const qsizetype at = bytes.indexOf("<SaveDate>");
    ASSERT_GE(at, 0);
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
    ASSERT_TRUE(Load(doc.SaveTo(), false, false, 0, again));
    EXPECT_EQ(again.SaveTo(), doc.SaveTo());
}

TEST(XMLDocument, CompressedAndScrambledRoundTripAndWrongKey)
{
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
    EXPECT_FALSE(Load(bytes, false, true, TestKey + 1, wrong));
    EXPECT_EQ(wrong.ErrorMessage(), "invalid format");
    EXPECT_TRUE(wrong.XMLDoc().documentElement().isNull());
    EXPECT_TRUE(wrong.XMLDoc().firstChild().isNull());

    TXMLFileDocProp uncompressed;
    EXPECT_FALSE(Load(bytes, false, false, TestKey, uncompressed));
}

TEST(XMLDocument, ForeignTitleOrVersionGivesItsMessage)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("a.xml");
    ASSERT_TRUE(SaveStringToFile(name, Saved(Sample(), false, false, 0, "A", 0x0100)));

    TXMLFileDocProp doc;
    EXPECT_FALSE(doc.QuickLoadAndCheck(name, false, false, 0, "B", 0x0100));
    EXPECT_EQ(doc.ErrorMessage(), QStringLiteral("File \"%1\": unexpected format").arg(name));
    EXPECT_TRUE(doc.QuickLoadAndCheck(name, false, false, 0, "a", 0x0100));   // case does not matter
    EXPECT_FALSE(doc.QuickLoadAndCheck(name, false, false, 0, "A", 0x0200));
    EXPECT_EQ(doc.ErrorMessage(),
              QStringLiteral("File \"%1\": version mismatch (version expected 02.00, found 01.00)").arg(name));
    const QString missing = dir.filePath("none.xml");
    EXPECT_FALSE(doc.QuickLoadAndCheck(missing, false, false, 0, "A", 0x0100));
    EXPECT_EQ(doc.ErrorMessage(), QStringLiteral("File \"%1\": not found.").arg(missing));

    TXMLDocProps p;
    p.Setup("T", 0x0102);
    EXPECT_TRUE(p.Check("t", {0x0101, 0x0102}));
    EXPECT_TRUE(p.Check("T", 0x0100, 0x01FF));
    EXPECT_FALSE(p.Check("T", 0x0103, 0x01FF));
}

TEST(XMLDocument, ByteWrapperRoundTripsWithLinesOf76)
{
    const QByteArray bytes = Saved(Sample(), true, true, TestKey);
    TXMLFileDocProp doc;
    ASSERT_TRUE(Load(bytes, true, true, TestKey, doc)) << doc.ErrorMessage().toStdString();
    TPayload back;
    doc.XMLIn(back);
    EXPECT_EQ(back, Sample());

    QByteArray payload;
    for (int i = 0; i < 1000; ++i)
        payload += char(i * 7);
    QTemporaryDir dir;
    const QString name = dir.filePath("wrap.xml");
    TXMLFileDocProp w;
    ASSERT_TRUE(w.xcQuickSaveBinWrap(name, payload, true, TestKey, "Blob", 0x0101));
    TXMLFileDocProp r;
    EXPECT_EQ(r.QuickGetBinWrap(name, true, TestKey, "Blob", 0x0101), payload) << r.ErrorMessage().toStdString();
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
    TXMLStream loaded;
    ASSERT_TRUE(loaded.LoadFromStream(file));
    const QString content = loaded.RootNode().firstChildElement("Content").text();
    EXPECT_EQ(content.toLatin1(), EncodeBase64String(payload));
    EXPECT_EQ(content.split("\r\n").first().size(), 76);
}

namespace {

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

struct TOuter {
    TInner FInner;
    int32_t FAfter = 0;
    static void DescribeType(TTypeBuilder<TOuter>& b)
    {
        b.Name("TOuter").Annotate(TXMLPersistAttribute("Outer"));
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
    EXPECT_TRUE(back.Serializer().Messages().isEmpty()) << back.Serializer().Messages().join("|").toStdString();
    EXPECT_EQ(r.FInner.FA, 5);
    EXPECT_EQ(r.FInner.FB, "inner text");
    EXPECT_EQ(r.FAfter, 3);
}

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
