/*
 * Checks that a diagram legend is stored as one 4096-byte block and read back unchanged. The
 * expected block is built by hand at fixed offsets and the same content is set through the
 * legend's setters, so the two descriptions must be changed together. The fixture passes legends
 * and raw bytes through one file in a temporary folder, which lets tests compare what was saved or
 * load a damaged block.
 */
#include "diagram/legstrg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/fileclas.h"

namespace {

// Test-only byte writer at the literal offsets of the block.
struct TBytes {
    QByteArray b;
    // Every byte starts as zero, so a comparison with a saved file also requires zeros wherever no
    // writer put a value.
    explicit TBytes(int size) : b(size, '\0') {}
    TBytes& Str(int at, const QByteArray& s)
    {
        for (int i = 0; i < s.size(); ++i)
            b[at + i] = s[i];
        return *this;
    }
    TBytes& U8(int at, uint8_t v)
    {
        b[at] = char(v);
        return *this;
    }
    // Low byte first: 4096 (0x1000) is stored as 00 10.
    TBytes& U16(int at, uint16_t v) { return U8(at, uint8_t(v)).U8(at + 1, uint8_t(v >> 8)); }
    TBytes& U32(int at, uint32_t v) { return U16(at, uint16_t(v)).U16(at + 2, uint16_t(v >> 16)); }
    // A text record: length byte, UTF-8, visible at 256, alignment at 258.
    TBytes& Rec(int at, const QByteArray& utf8, uint8_t visible, uint8_t align)
    {
        // The length counts UTF-8 bytes, not characters, and must fit in one byte: "Résumé" has 6
        // characters but stores 8.
        return U8(at, uint8_t(utf8.size())).Str(at + 1, utf8).U8(at + 256, visible).U8(at + 258, align);
    }
};

// Records are multiples of 384 bytes apart, so the last one, at 3712, ends exactly at 4096.
// Alignment is stored as 0 for left, 1 for right and 2 for centre.
QByteArray GoldenBlock()
{
    TBytes g(4096);
    g.Str(0, "TDiagramLegend").U16(16, 256).U16(18, 4096).U32(20, 4096).U8(24, 0);
    g.Rec(1024, "Left =[Date]", 1, 0);
    g.Rec(1408, "R\xC3\xA9sum\xC3\xA9", 1, 1);
    g.Rec(1792, "Bottom", 0, 2);
    g.Rec(2944, "Time [ms]", 1, 2);
    g.Rec(3328, "", 0, 0);
    g.Rec(3712, "Z", 1, 1);
    return g.b;
}

// Mirrors GoldenBlock through the setters. The record at 3328 gets no call here because it holds
// only zeros there, as an untouched text does.
TDiagramLegend GoldenLegend()
{
    TDiagramLegend l;
    l.SetLegendVisible(false);
    auto set = [](TLegendString& s, const QString& c, bool v, TAlignment a) {
        s.SetCaption(c);
        s.SetVisible(v);
        s.SetAlignment(a);
    };
    set(l.HeaderLeft(), QStringLiteral("Left =[Date]"), true, taLeftJustify);
    set(l.HeaderRight(), QStringLiteral("Résumé"), true, taRightJustify);
    set(l.HeaderBot(), QStringLiteral("Bottom"), false, taCenter);
    set(l.AxisTextX(), QStringLiteral("Time [ms]"), true, taCenter);
    set(l.AxisTextZ(), QStringLiteral("Z"), true, taRightJustify);
    return l;
}

class DiagramLegend : public testing::Test {
protected:
    QString Path() const { return FDir.filePath(QStringLiteral("legend.bin")); }
    QByteArray FileBytes() const
    {
        QFile f(Path());
        // An unreadable file yields an empty array, which then fails the comparison with a full
        // block.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void PutFile(const QByteArray& bytes)
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    bool Save(const TDiagramLegend& l)
    {
        TFile f(Path());
        return f.OpenCreate() && l.Save(f);
    }
    bool Load(TDiagramLegend& l)
    {
        TFile f(Path());
        return f.OpenRead(TFileShare::fsRead) && l.Load(f);
    }
    // Each test has its own fixture object, hence its own folder, removed with its contents when
    // the test ends.
    QTemporaryDir FDir;
};

}  // namespace

TEST_F(DiagramLegend, SavesTheGoldenBlockAndReadsItBack)
{
    ASSERT_TRUE(Save(GoldenLegend()));
    EXPECT_EQ(FileBytes(), GoldenBlock());

    TDiagramLegend l;
    ASSERT_TRUE(Load(l));
    EXPECT_TRUE(l == GoldenLegend());
}

TEST_F(DiagramLegend, NewLegendShowsThePlaneLegendOnly)
{
    TDiagramLegend l;
    ASSERT_TRUE(Save(l));
    TBytes g(4096);
    g.Str(0, "TDiagramLegend").U16(16, 256).U16(18, 4096).U32(20, 4096).U8(24, 1);
    EXPECT_EQ(FileBytes(), g.b);
}

TEST_F(DiagramLegend, ForeignOrShortBlocksLeaveTheLegendUnchanged)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray good = GoldenBlock();
    QByteArray ident = good, version = good, header = good;
    ident[1] = 'x';
    version[16] = char(1);   // 257
    header[18] = char(0xFF); // 4351
    const Case cases[] = {
        {"identifier", ident}, {"version", version}, {"header size", header}, {"short", good.left(4095)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(c.bytes);
        TDiagramLegend l = GoldenLegend();
        // Makes the legend differ from the good block, so a load that took over the first caption
        // before refusing the block would be noticed.
        l.HeaderLeft().SetCaption(QStringLiteral("kept"));
        const TDiagramLegend before = l;
        EXPECT_FALSE(Load(l));
        EXPECT_TRUE(l == before);
    }
}

TEST_F(DiagramLegend, LongCaptionIsCutAtAWholeCharacter)
{
    // 300 bytes of two-byte characters; 255 bytes would split the 128th.
    TDiagramLegend l;
    l.HeaderBot().SetCaption(QString(150, QChar(0x00E9)));
    ASSERT_TRUE(Save(l));
    const QByteArray b = FileBytes();
    ASSERT_EQ(b.size(), 4096);
    // 127 whole characters take 254 bytes. The 255th text byte stays zero, which the next check
    // covers by comparing one byte more than the caption.
    EXPECT_EQ(uint8_t(b[1792]), 254);
    EXPECT_EQ(b.mid(1793, 255), QString(127, QChar(0x00E9)).toUtf8() + QByteArray(1, '\0'));
    TDiagramLegend r;
    ASSERT_TRUE(Load(r));
    EXPECT_EQ(r.HeaderBot().Caption(), QString(127, QChar(0x00E9)));
}

TEST(LegendString, AssignCopiesAllAndIgnoresNull)
{
    TDiagramLegend a = GoldenLegend(), b;
    b.Assign(&a);
    EXPECT_TRUE(b == a);
    // A null source must neither clear the target nor change it.
    b.Assign(nullptr);
    EXPECT_TRUE(b == a);
    TLegendString s;
    s.Assign(&a.HeaderRight());
    EXPECT_EQ(s.Caption(), QStringLiteral("Résumé"));
    EXPECT_TRUE(s.Visible());
    EXPECT_EQ(s.Alignment(), taRightJustify);
}
