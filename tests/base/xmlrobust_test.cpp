// Damaged XML documents: truncated, byte-flipped, decompression bombs and
// entity bombs, plain, compressed, scrambled and Base64-wrapped. Every
// one must fail with a message (or load a valid document), never crash,
// hang or allocate far beyond the cap.
#include <gtest/gtest.h>

#include "base/scramble.h"
#include "base/vstreams.h"
#include "base/xmlstream.h"
#include "base/zlibex.h"

namespace {

constexpr uint16_t TestKey = 0x2B71;   // stands in for a key from the settings

struct TDoc {
    QString FText = QStringLiteral("some text that fills the document a little");
    int32_t FNumber = 12345;
    static void DescribeType(TTypeBuilder<TDoc>& b)
    {
        b.Name("TDoc").Annotate(TXMLPersistAttribute("Doc"));
        b.Field<&TDoc::FText>("FText", TXMLPersistAttribute("Text"));
        b.Field<&TDoc::FNumber>("FNumber", TXMLPersistAttribute("@Number"));
    }
};

struct TVariant {
    const char* Name;
    bool Wrap;
    bool Compress;
    uint16_t Key;
};
const TVariant Variants[] = {
    {"plain", false, false, 0},
    {"compressed", false, true, 0},
    {"scrambled", false, false, TestKey},
    {"compressed+scrambled", false, true, TestKey},
    {"wrapped", true, true, TestKey},
};

QByteArray Make(const TVariant& v)
{
    TXMLFileDocProp doc;
    TDoc d;
    doc.XMLOut(d);
    return doc.QuickSaveToBytes(v.Wrap, v.Compress, v.Key, "Robust", 0x0100);
}

// Loads bytes; on failure the message is set and the document is empty.
void CheckLoad(const QByteArray& bytes, const TVariant& v, const std::string& what)
{
    TXMLFileDocProp doc;
    TMemoryReadStream s(bytes.constData(), bytes.size());
    if (!doc.QuickLoadAndCheck(s, v.Wrap, v.Compress, v.Key, "Robust", 0x0100)) {
        EXPECT_FALSE(doc.ErrorMessage().isEmpty()) << what;
        return;
    }
    TDoc d;
    doc.XMLIn(d);   // a damaged value may still parse; it must not crash
}

// gzip-free zlib stream of n zero bytes, made in chunks.
QByteArray ZerosCompressed(int64_t n)
{
    TRawByteStringStream out;
    {
        TZCompressionStreamEx z(out, TZCompressionLevel::zcMax);
        const QByteArray chunk(1 << 20, '\0');
        for (int64_t done = 0; done < n; done += chunk.size())
            z.WriteBuffer(chunk.constData(), std::min<int64_t>(chunk.size(), n - done));
        z.Finish();
    }
    return out.DataString();
}

} // namespace

TEST(XMLRobustness, TruncatedAndByteFlippedDocuments)
{
    for (const TVariant& v : Variants) {
        const QByteArray good = Make(v);
        ASSERT_FALSE(good.isEmpty()) << v.Name;
        CheckLoad(good, v, v.Name);
        const qsizetype step = std::max<qsizetype>(1, good.size() / 97);
        for (qsizetype len = 0; len < good.size(); len += step)
            CheckLoad(good.left(len), v, std::string(v.Name) + " cut at " + std::to_string(len));
        for (qsizetype pos = 0; pos < good.size(); pos += step) {
            QByteArray bad = good;
            bad[pos] = char(bad[pos] ^ 0x5A);
            CheckLoad(bad, v, std::string(v.Name) + " flipped at " + std::to_string(pos));
        }
    }
}

TEST(XMLRobustness, DecompressionBombIsRefused)
{
    // 300 MiB of zeros: more than the 256 MiB cap, from a file of a few
    // hundred KiB.
    const QByteArray bomb = ZerosCompressed(int64_t(300) << 20);
    ASSERT_LT(bomb.size(), 1 << 20);

    TXMLFileDocProp doc;
    TMemoryReadStream s(bomb.constData(), bomb.size());
    EXPECT_FALSE(doc.QuickLoadAndCheck(s, false, true, 0, "Robust", 0x0100));
    EXPECT_EQ(doc.ErrorMessage(), "invalid format");

    // The same as the payload of a byte wrapper, scrambled.
    QByteArray scrambled = bomb;
    ScrambleByteArray(scrambled, TestKey);
    TXMLFileDocProp wrapper;
    wrapper.DocumentProperties().Setup("Robust", 0x0100);
    wrapper.QuickSetBinWrap(scrambled, false, 0);
    const QByteArray wrapped = wrapper.SaveTo();
    TMemoryReadStream ws(wrapped.constData(), wrapped.size());
    TXMLFileDocProp reader;
    EXPECT_TRUE(reader.QuickGetBinWrap(ws, true, TestKey, "Robust", 0x0100).isEmpty());
    EXPECT_EQ(reader.ErrorMessage(), "error decoding content");
}

TEST(XMLRobustness, EntityBombAndBadBase64)
{
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
    QByteArray prev = "a";
    for (char c = 'b'; c <= 'k'; ++c) {
        laughs += "<!ENTITY " + QByteArray(1, c) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&" + prev + ";";
        laughs += "\">\n";
        prev = QByteArray(1, c);
    }
    laughs += "]>\n<r>&k;</r>\n";
    TXMLStream s;
    const bool loaded = s.LoadFrom(laughs);
    if (loaded) {   // a DOM that does not expand stays small
        EXPECT_LT(s.RootNode().text().size(), 1 << 20);
    }

    TXMLFileDocProp w;
    w.DocumentProperties().Setup("Robust", 0x0100);
    w.QuickSetBinWrap(QByteArray("payload"), false, 0);
    QDomElement content = w.RootNode().firstChildElement("Content");
    content.firstChild().setNodeValue("cGF5bG9h*ZA==");
    const QByteArray bytes = w.SaveTo();
    TMemoryReadStream ms(bytes.constData(), bytes.size());
    TXMLFileDocProp r;
    EXPECT_TRUE(r.QuickGetBinWrap(ms, false, 0, "Robust", 0x0100).isEmpty());
    EXPECT_EQ(r.ErrorMessage(), "error decoding content");
}

TEST(XMLRobustness, ShapesTheDomCannotTakeAreRefusedQuickly)
{
    // Deep nesting, many siblings, many attributes: the DOM parser takes
    // far more than linear time for them, so they are refused beforehand.
    QByteArray deep = "<r>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    deep += "</r>";
    QByteArray wide = "<r>";
    for (int i = 0; i < 300000; ++i)
        wide += "<a/>";
    wide += "</r>";
    QByteArray attrs = "<r ";
    for (int i = 0; i < 20000; ++i)
        attrs += "a" + QByteArray::number(i) + "=\"1\" ";
    attrs += "/>";   // 20000 attributes: seconds in the stream reader alone
    for (const QByteArray& text : {deep, wide, attrs}) {
        TXMLStream s;
        EXPECT_FALSE(s.LoadFrom(text));
        EXPECT_TRUE(s.XMLDoc().documentElement().isNull());
    }

    // Within the limits a document loads.
    QByteArray fine = "<r>";
    for (int i = 0; i < XMLMaxDepth - 1; ++i)
        fine += "<a>";
    for (int i = 0; i < XMLMaxDepth - 1; ++i)
        fine += "</a>";
    fine += "</r>";
    TXMLStream s;
    EXPECT_TRUE(s.LoadFrom(fine));
}
