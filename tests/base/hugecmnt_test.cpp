/*
 * Fixes the stored form of a comment, both as bytes and as XML. In the file, a 512-byte header
 * holds the caption, the visibility flags and the alignments, and a string block with its own
 * 64-byte header and the text follows. TBytes builds such images independently of the library, so
 * saving is compared byte for byte and loading can be fed with altered blocks. The fixture keeps
 * the file in a temporary folder and gives the tests helpers for raw bytes and for saving and
 * loading comments.
 */
#include "base/hugecmnt.h"
#include "base/hugestrg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "base/fileclas.h"

namespace {

// Test-only byte writer: puts values at the literal offsets of the layout.
struct TBytes {
    // Zero-filled at full size, so whatever is not written is expected to be zero in the file. The
    // size has to cover the writes that follow.
    QByteArray b;
    explicit TBytes(int size) : b(size, '\0') {}
    // Copies the characters without a terminator; the zero fill behind them ends the text.
    TBytes& Str(int at, const char* s)
    {
        for (int i = 0; s[i]; ++i)
            b[at + i] = s[i];
        return *this;
    }
    TBytes& U8(int at, uint8_t v)
    {
        b[at] = char(v);
        return *this;
    }
    // Low byte first, by arithmetic and not by copying memory, so the image is the same on a
    // machine with another byte order.
    TBytes& U16(int at, uint16_t v)
    {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
        return *this;
    }
    TBytes& U32(int at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    TBytes& Raw(int at, const QByteArray& r)
    {
        for (int i = 0; i < r.size(); ++i)
            b[at + i] = r[i];
        return *this;
    }
};

// Header fields are the identifier at 0, version at 16, header size at 18, block size at 20 and
// payload count at 24. The optional n replaces the count alone, so it can contradict the real
// payload. For "ok" with its zero byte the block size is 67 and the count 3.
QByteArray HugeStringBlock(const QByteArray& payload, uint16_t version = 257, std::optional<int32_t> n = {})
{
    TBytes h(64 + int(payload.size()));
    h.Str(0, "THugeString").U16(16, version).U16(18, 64).U32(20, uint32_t(64 + payload.size()));
    h.U32(24, uint32_t(n ? *n : int32_t(payload.size()))).Raw(64, payload);
    return h.b;
}

// Bytes 24 to 27 are caption visible, comment visible, caption alignment and comment alignment;
// the values 1 and 2 stand for right and centre. The caption follows its length byte at 32. The
// total comes from the caller, and loading also accepts a header with 0 there.
QByteArray HugeCommentHeader(uint16_t version, const char* ident, const QByteArray& caption, uint32_t total)
{
    TBytes h(512);
    h.Str(0, ident).U16(16, version).U16(18, 512).U32(20, total);
    h.U8(24, 1).U8(25, 1).U8(26, 1).U8(27, 2);
    h.U8(32, uint8_t(caption.size())).Raw(33, caption);
    return h.b;
}

class HugeComment : public testing::Test {
protected:
    // One path serves the whole test, so a later save or PutFile replaces the earlier content.
    QString Path() const { return FDir.filePath("c.bin"); }
    QByteArray FileBytes() const
    {
        // A file that cannot be opened gives an empty array, which makes the comparison fail.
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The QFile goes out of scope here, which flushes and closes it before a test loads the file.
    void PutFile(const QByteArray& bytes)
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    bool SaveComment(THugeComment& c)
    {
        TFile f(Path());
        return f.OpenCreate() && c.Save(f);
    }
    bool LoadComment(THugeComment& c)
    {
        TFile f(Path());
        return f.OpenRead(TFileShare::fsRead) && c.Load(f);
    }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(HugeComment, GoldenBytesOfAnEmptyComment)
{
    THugeComment c;
    c.SetCaption("Cap");
    ASSERT_TRUE(SaveComment(c));
    // 512 for the comment header, 64 for the string header and 1 for the zero byte that even an
    // empty text stores. That byte is counted, hence the 1 at offset 512 + 24.
    TBytes expected(577);
    expected.Str(0, "THugeComment").U16(16, 260).U16(18, 512).U32(20, 577);
    expected.U8(24, 1).U8(25, 0).U8(26, 2).U8(27, 0);
    expected.U8(32, 3).Str(33, "Cap");
    expected.Str(512, "THugeString").U16(512 + 16, 257).U16(512 + 18, 64).U32(512 + 20, 65).U32(512 + 24, 1);
    EXPECT_EQ(FileBytes().toHex(), expected.b.toHex());
}

TEST_F(HugeComment, GoldenBytesOfAHugeString)
{
    {
        TFile f(Path());
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(WriteHugeString(f, QString::fromUtf8("Zeile 1\nÄ")));
        ASSERT_TRUE(WriteHugeString(f, QString()));
    }
    // The umlaut takes two bytes in UTF-8, so nine characters become 10 bytes and, with the
    // terminator, a payload of 11.
    const QByteArray text = QByteArray("Zeile 1\n\xC3\x84", 10);
    const QByteArray expected = HugeStringBlock(text + QByteArray(1, '\0')) + HugeStringBlock(QByteArray(1, '\0'));
    EXPECT_EQ(FileBytes().toHex(), expected.toHex());
    TFile f(Path());
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    QString t;
    // The blocks are read one after the other from the current file position, so the third call
    // meets the end.
    EXPECT_TRUE(ReadHugeString(f, t));
    EXPECT_EQ(t, QString::fromUtf8("Zeile 1\nÄ"));
    EXPECT_TRUE(ReadHugeString(f, t));
    EXPECT_EQ(t, "");
    EXPECT_FALSE(ReadHugeString(f, t));   // end of file
}

TEST_F(HugeComment, RoundTripAndCaptionCut)
{
    THugeComment c;
    c.SetCaption(QString(300, QChar('x')));
    c.SetCaptionVisible(false);
    c.SetCaptionAlign(taRightJustify);
    c.SetText(QString::fromUtf8("Kommentar mit Umlauten äöü\nund € zweite Zeile"));
    c.SetCommentVisible(true);
    c.SetCommentAlign(taCenter);
    ASSERT_TRUE(SaveComment(c));
    // The length is a single byte, which limits the caption to 255 bytes.
    EXPECT_EQ(uint8_t(FileBytes()[32]), 255);

    THugeComment back;
    ASSERT_TRUE(LoadComment(back));
    EXPECT_EQ(back.Caption(), QString(255, QChar('x')));
    // Only the cut caption differs from the original, so it is set again to let the comparison
    // cover the remaining fields.
    back.SetCaption(c.Caption());
    EXPECT_TRUE(back == c);

    // Captions cut inside a character keep whole characters.
    c.SetCaption(QString(200, QChar(0x00E9)));
    ASSERT_TRUE(SaveComment(c));
    ASSERT_TRUE(LoadComment(back));
    // This letter takes two bytes, so 255 bytes hold 127 of them and the odd last byte is dropped.
    EXPECT_EQ(back.Caption(), QString(127, QChar(0x00E9)));
}

TEST_F(HugeComment, ForeignOrDamagedBlocksAreRefused)
{
    const QByteArray caption("C");
    const QByteArray good = HugeStringBlock(QByteArray("ok\0", 3));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool ok;
    };
    // The rows vary the valid image in one respect at a time. The identifier with a tail has the
    // right first 12 characters, so the comparison must also look at the byte behind them. The cut
    // text announces 3 bytes but holds 2, and the huge count has to be refused although it is a
    // valid positive number.
    const Case cases[] = {
        {"valid", HugeCommentHeader(260, "THugeComment", caption, 512 + 67) + good, true},
        {"version 259", HugeCommentHeader(259, "THugeComment", caption, 512 + 67) + good, false},
        {"other identifier", HugeCommentHeader(260, "THugeCommenT", caption, 512 + 67) + good, false},
        {"identifier with tail", HugeCommentHeader(260, "THugeCommentX", caption, 512 + 67) + good, false},
        {"short header", HugeCommentHeader(260, "THugeComment", caption, 0).left(300), false},
        {"no text block", HugeCommentHeader(260, "THugeComment", caption, 512), false},
        {"text version", HugeCommentHeader(260, "THugeComment", caption, 0) + HugeStringBlock("ok", 258), false},
        {"count beyond the file",
         HugeCommentHeader(260, "THugeComment", caption, 0) + HugeStringBlock(QByteArray("ok\0", 3), 257, 0x7FFFFFF0),
         false},
        {"negative count", HugeCommentHeader(260, "THugeComment", caption, 0) + HugeStringBlock("ok", 257, -5), false},
        {"cut text", (HugeCommentHeader(260, "THugeComment", caption, 0) + good).chopped(1), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PutFile(k.bytes);
        THugeComment c;
        // The old text shows that a failed load clears the object and does not keep its former
        // content.
        c.SetText("old");
        EXPECT_EQ(LoadComment(c), k.ok);
        if (k.ok) {
            EXPECT_EQ(c.Caption(), "C");
            EXPECT_EQ(c.Text(), "ok");
            EXPECT_TRUE(c.CaptionVisible());
            EXPECT_EQ(c.CaptionAlign(), taRightJustify);
            EXPECT_EQ(c.CommentAlign(), taCenter);
        } else {
            EXPECT_EQ(c.Text(), "");
        }
    }
    // A foreign header gives nothing of its bytes.
    PutFile(HugeCommentHeader(259, "THugeComment", caption, 0) + good);
    THugeComment c;
    EXPECT_FALSE(LoadComment(c));
    // Byte 24 of this header says visible, and a fresh comment is visible too, so false here shows
    // that the refused load reset the flag.
    EXPECT_EQ(c.Caption(), "");
    EXPECT_FALSE(c.CaptionVisible());
}

TEST_F(HugeComment, AnsiBytesFromOlderFilesReadAsWindows1252)
{
    // These bytes are not valid UTF-8, which is what leads to the Windows-1252 reading. The
    // literal is split after \xDC because "be" would otherwise be taken as further hex digits.
    PutFile(HugeCommentHeader(260, "THugeComment", QByteArray("\xDC" "ber"), 0) +
            HugeStringBlock(QByteArray("\xC4\xE4\x80\0", 4)));
    THugeComment c;
    ASSERT_TRUE(LoadComment(c));
    EXPECT_EQ(c.Caption(), QString::fromUtf8("Über"));
    EXPECT_EQ(c.Text(), QString::fromUtf8("Ää€"));
}

TEST_F(HugeComment, XmlRoundTripAndMissingElements)
{
    QDomDocument doc;
    QDomElement node = doc.createElement("Container");
    doc.appendChild(node);
    THugeComment c;
    c.SetCaption("Head & \"quotes\"");
    c.SetText(QString::fromUtf8("Zeile 1\nZeile 2 äö"));
    c.SetCommentVisible(true);
    c.SetCommentAlign(taRightJustify);
    EXPECT_TRUE(c.XMLSave(node));
    // A null node has nowhere to put the elements, so saving reports false.
    EXPECT_FALSE(c.XMLSave(QDomNode()));
    const QDomElement cap = node.firstChildElement("Caption");
    EXPECT_EQ(cap.attribute("Visible"), "True");
    // The alignment was not set, so this is the default, centre, written as its number.
    EXPECT_EQ(cap.attribute("Align"), "2");

    QDomDocument again;
    // Going through text and a new parse also tests the escaping of the ampersand and the quotes
    // in the caption.
    ASSERT_TRUE(again.setContent(doc.toString()));
    THugeComment back;
    // Set against the saved value, so that the load has to change it.
    back.SetCaptionVisible(false);
    EXPECT_TRUE(back.XMLLoad(again.documentElement()));
    EXPECT_TRUE(back == c);

    // Saving again into the same node with empty texts leaves no old text behind.
    THugeComment blank;
    EXPECT_TRUE(blank.XMLSave(node));
    THugeComment reread;
    EXPECT_TRUE(reread.XMLLoad(node));
    EXPECT_EQ(reread.Caption(), "");
    EXPECT_EQ(reread.Text(), "");
    // Saving twice replaces the element; a second one beside it would leave the reader to find the
    // old caption.
    EXPECT_EQ(node.elementsByTagName("Caption").size(), 1);

    // Without a Comment element: empty, hidden, left; out-of-range alignments left.
    QDomDocument part;
    ASSERT_TRUE(part.setContent(QStringLiteral("<X><Caption Text=\"t\" Visible=\"True\" Align=\"9\"/></X>")));
    THugeComment p;
    // The comment fields are given non-default values first, since the missing element must reset
    // them and not leave them as they were.
    p.SetText("old");
    p.SetCommentVisible(true);
    p.SetCommentAlign(taCenter);
    EXPECT_TRUE(p.XMLLoad(part.documentElement()));
    EXPECT_EQ(p.Caption(), "t");
    EXPECT_TRUE(p.CaptionVisible());
    EXPECT_EQ(p.CaptionAlign(), taCenter);   // 9 clamped to the range 0..2
    EXPECT_EQ(p.Text(), "");
    EXPECT_FALSE(p.CommentVisible());
    EXPECT_EQ(p.CommentAlign(), taLeftJustify);
}
