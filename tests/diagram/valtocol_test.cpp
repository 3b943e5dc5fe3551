/*
 * Checks a table of six levels, each with a value and two colours, from its defaults through
 * interpolation and lookup to its binary form and its registry. Levels are marked as fixed and
 * given values, then UpdateValues works out which levels are used and fills in those between;
 * lookups, the minimum and the custom colour list rely on that result, so it has to run after the
 * setters. One hand-written 256-byte block serves as the expected output of Save and, with single
 * bytes altered, as input for Load. Mappings registered for an owner class share a static
 * registry, from which the custom colours of one class are collected.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

#include "base/fileclas.h"
#include "diagram/valtocol.h"

namespace {

// Empty types whose typeid serves as the owner class of a mapping.
struct TOwnerA {};
struct TOwnerB {};

// The block of a mapping with levels 1 (10) and 4 (40) fixed after
// UpdateValues, level 1's colour on white changed to 0x123456.
QByteArray GoldenBlock()
{
    const char* rows[] = {
        // identifier "ValueToColor", version 257, header size 256, total 256, 6 levels
        "56616C7565546F436F6C6F7200000000", "01010001000100000600000000000000",
        "00000000000000000000000000000000", "00000000000000000000000000000000",
        // level 1: 10.0, fixed, used, lime / 0x123456
        "00002041000000000101000000FF0000", "56341200000000000000000000000000",
        // level 2: 20.0, used, green
        "0000A041000000000001000000800000", "00800000000000000000000000000000",
        // level 3: 30.0, used, aqua
        "0000F041000000000001000000FFFF00", "00FFFF00000000000000000000000000",
        // level 4: 40.0, fixed, used, teal
        "00002042000000000101000000808000", "00808000000000000000000000000000",
        // level 5: 100.0, fuchsia
        "0000C8420000000000000000FF00FF00", "FF00FF00000000000000000000000000",
        // level 6: 120.0, red
        "0000F0420000000000000000FF000000", "FF000000000000000000000000000000",
    };
    QByteArray hex;
    for (const char* r : rows)
        hex += r;
    return QByteArray::fromHex(hex);
}

// Fixes levels 1 and 4 only. UpdateValues then spaces the two between them evenly, (40 - 10) / 3 =
// 10 apart, giving 20 and 30; levels 5 and 6 keep their default values and stay unused.
void MakeGoldenMapping(TValueToColor& m)
{
    m.SetFixed(1, true);
    m.SetValue(1, 10);
    m.SetFixed(4, true);
    m.SetValue(4, 40);
    m.SetColOnWhite(1, 0x00123456);
    m.UpdateValues();
}

class ValueToColorFile : public ::testing::Test {
protected:
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
    void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // An ASSERT leaves only this helper; the calling test goes on with its failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Passes the bytes through a real file, overwritten on each call, and returns what Load
    // reports. WriteBytes has closed its file by the time it is opened for reading.
    bool LoadFrom(const QByteArray& bytes, TValueToColor& m)
    {
        const QString p = Path("in.bin");
        WriteBytes(p, bytes);
        TFile f(p);
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void.
        EXPECT_TRUE(f.OpenRead(TFileShare::fsRead));
        return m.Load(f);
    }
    QTemporaryDir FDir;
};

}  // namespace

TEST(ValueToColor, NewMappingDefaults)
{
    TValueToColor m;
    EXPECT_EQ(m.Count(), 6);
    EXPECT_FLOAT_EQ(m.Value(1), 20);
    EXPECT_FLOAT_EQ(m.Value(6), 120);
    EXPECT_FALSE(m.Used(3));
    EXPECT_EQ(m.ColOnBlack(1), 0x0000FF00u);
    EXPECT_EQ(m.ColOnWhite(6), 0x000000FFu);
    // With no used level the minimum is the largest float, so any real value compares below it or
    // equal.
    EXPECT_EQ(m.MinValue(), std::numeric_limits<float>::max());
    // Level numbers start at 1, so 0 and 7 are the nearest ones out of range.
    EXPECT_THROW(m.Value(0), EListError);
    EXPECT_THROW(m.Value(7), EListError);
}

TEST(ValueToColor, UpdateValuesInterpolatesBetweenFixedLevels)
{
    TValueToColor m;
    MakeGoldenMapping(m);
    // Levels up to the last fixed one count as used; those above it do not.
    const bool used[] = {true, true, true, true, false, false};
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(m.Used(i), used[i - 1]) << i;
    EXPECT_FLOAT_EQ(m.Value(2), 20);
    EXPECT_FLOAT_EQ(m.Value(3), 30);
    EXPECT_FLOAT_EQ(m.MinValue(), 10);

    // no fixed level: nothing used, no minimum
    TValueToColor none;
    none.UpdateValues();
    for (int i = 1; i <= 6; ++i)
        EXPECT_FALSE(none.Used(i));
    EXPECT_EQ(none.MinValue(), std::numeric_limits<float>::max());

    // a used level 1 becomes fixed; rounded values, halves to even
    TValueToColor r;
    r.SetRounded(true);
    r.SetFixed(3, true);
    r.SetValue(3, 5);
    // Level 1 is given a value but is not marked as fixed; UpdateValues has to do that, since it
    // is used as soon as level 3 is fixed.
    r.SetValue(1, 0.5f);
    r.UpdateValues();
    EXPECT_TRUE(r.Fixed(1));
    // Rounding comes before interpolation: 0.5 becomes 0 and the midpoint 2.5. Starting from 0.5
    // the midpoint would be 2.75 and level 2 would be 3.
    EXPECT_FLOAT_EQ(r.Value(1), 0);
    EXPECT_FLOAT_EQ(r.Value(2), 2);  // halfway from 0 to 5: 2.5 -> 2
    EXPECT_FLOAT_EQ(r.MinValue(), 0);
}

TEST(ValueToColor, FindColorWalksTheUsedLevels)
{
    TValueToColor m;
    m.SetFixed(1, true);
    m.SetValue(1, 10);
    m.SetFixed(3, true);
    m.SetValue(3, 30);
    m.UpdateValues();
    TColorInfo c{};
    int32_t idx = -1;
    // The result is the highest used level whose value does not exceed the one asked for. The used
    // levels are 10, 20 and 30, so 25 finds level 2.
    ASSERT_TRUE(m.FindColorIndex(25, c, idx));
    EXPECT_EQ(idx, 2);
    EXPECT_EQ(c[bcBlack].ColFill, 0x00008000u);
    EXPECT_EQ(c[bcWhite].ColPen, 0x00008000u);
    // Beyond the last used value that level still applies; levels 4 to 6 are unused and not
    // considered.
    ASSERT_TRUE(m.FindColorIndex(1000, c, idx));
    EXPECT_EQ(idx, 3);
    idx = -1;
    // Below the first level there is no colour, and the index passed in is left as it was.
    EXPECT_FALSE(m.FindColorIndex(5, c, idx));
    EXPECT_EQ(idx, -1);
    // A value equal to a level's own belongs to that level.
    EXPECT_TRUE(m.FindColor(10, c));
    EXPECT_EQ(c[bcBlack].ColFill, 0x0000FF00u);
}

TEST_F(ValueToColorFile, SaveWritesTheGoldenBlock)
{
    TValueToColor m;
    MakeGoldenMapping(m);
    const QString p = Path("out.bin");
    {
        TFile f(p);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(m.Save(f));
    }
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared as hex text so that a mismatch prints readably.
    EXPECT_EQ(f.readAll().toHex().toUpper(), GoldenBlock().toHex().toUpper());
}

TEST_F(ValueToColorFile, LoadTakesTheBlockOrLeavesTheMappingAlone)
{
    TValueToColor m;
    ASSERT_TRUE(LoadFrom(GoldenBlock(), m));
    EXPECT_FLOAT_EQ(m.Value(3), 30);
    EXPECT_TRUE(m.Fixed(4));
    EXPECT_TRUE(m.Used(4));
    EXPECT_FALSE(m.Used(5));
    EXPECT_EQ(m.ColOnWhite(1), 0x00123456u);

    // version 256: values and flags, but every level its default colour
    QByteArray old = GoldenBlock();
    // The version is the little-endian word at offset 16, so 00 01 makes it 256.
    old[16] = 0x00;
    old[17] = 0x01;
    TValueToColor o;
    // A colour set beforehand shows that loading the older version resets the colours instead of
    // leaving them as they were.
    o.SetColOnBlack(2, 0x00ABCDEF);
    ASSERT_TRUE(LoadFrom(old, o));
    EXPECT_TRUE(o.Fixed(1));
    EXPECT_EQ(o.ColOnWhite(1), 0x0000FF00u);
    EXPECT_EQ(o.ColOnBlack(2), 0x00008000u);

    struct {
        int Offset;
        // One altered byte per case. The high byte stays 01, so 02 at offset 16 reads as 0x0102 =
        // 258 and 01 at offset 18 as 0x0101 = 257.
        char Byte;
    } bad[] = {{0, 'X'}, {16, 0x02}, {18, 0x01}};  // foreign id, version 258, header size 257
    for (const auto& b : bad) {
        QByteArray block = GoldenBlock();
        block[b.Offset] = b.Byte;
        TValueToColor u;
        EXPECT_FALSE(LoadFrom(block, u)) << b.Offset;
        // Level 1 is fixed at 10 in the block, so the defaults seen here prove that nothing was
        // taken over.
        EXPECT_FALSE(u.Fixed(1));
        EXPECT_FLOAT_EQ(u.Value(1), 20);
    }
    TValueToColor s;
    // 100 bytes hold the 64-byte header and all of level 1, yet even that level is not applied: a
    // block is taken whole or not at all.
    EXPECT_FALSE(LoadFrom(GoldenBlock().left(100), s));  // short read
    EXPECT_FALSE(s.Used(1));
}

TEST(ValueToColor, CustomColorsOfOneOwnerClass)
{
    TValueToColor a, b, other;
    a.RegisterInstance(typeid(TOwnerA));
    b.RegisterInstance(typeid(TOwnerA));
    other.RegisterInstance(typeid(TOwnerB));
    a.SetFixed(2, true);
    a.SetColOnWhite(2, 0x00123456);
    a.UpdateValues();  // levels 1 and 2: lime/lime, green/123456
    b.SetFixed(1, true);
    b.SetColOnWhite(1, 0x000000FF);
    b.UpdateValues();  // level 1: lime (listed already) / red
    other.SetFixed(1, true);
    other.SetColOnBlack(1, 0x00FF0000);
    other.UpdateValues();

    QStringList list{"stale"};
    // The list is replaced, not extended. The mapping's own colours come first, then those of
    // others with the same owner class, each colour once and from used levels only. Names run from
    // ColorA, and the digits are the TColor value in hex, so red 0x000000FF is written 0000FF.
    a.GetCustomColors(list);
    EXPECT_EQ(list, (QStringList{"ColorA=00FF00", "ColorB=008000", "ColorC=123456", "ColorD=0000FF"}));

    // never more than 16 entries
    // all six levels used, level i with the colours i x Unit + 1 and + 2
    auto allUsed = [](TValueToColor& m, TColor Unit) {
        m.RegisterInstance(typeid(TOwnerB));
        m.SetFixed(6, true);
        for (int i = 1; i <= 6; ++i) {
            m.SetColOnBlack(i, TColor(Unit * i + 1));
            m.SetColOnWhite(i, TColor(Unit * i + 2));
        }
        m.UpdateValues();
    };
    TValueToColor many, more;
    allUsed(many, 0x100);
    allUsed(more, 0x10000);
    many.GetCustomColors(list);
    // its own twelve, then "other" (registered first: FF0000, 00FF00), then
    // the first two of "more"
    ASSERT_EQ(list.size(), 16);
    EXPECT_EQ(list[0], QStringLiteral("ColorA=000101"));
    EXPECT_EQ(list[11], QStringLiteral("ColorL=000602"));
    EXPECT_EQ(list[12], QStringLiteral("ColorM=FF0000"));
    EXPECT_EQ(list[15], QStringLiteral("ColorP=010002"));
}

TEST(ValueToColor, RegistryForgetsDestroyedMappings)
{
    // Measured relative to the current size, so the test does not rely on an empty registry.
    const auto before = TValueToColor::Registry().size();
    {
        TValueToColor m;
        m.RegisterInstance(typeid(TOwnerA));
        // Registering the same mapping again adds no second entry.
        m.RegisterInstance(typeid(TOwnerA));
        EXPECT_EQ(TValueToColor::Registry().size(), before + 1);
        TValueToColor copy;
        // Assign copies the owner class but does not register the copy, so the count stays the
        // same.
        copy.Assign(m);
        EXPECT_EQ(copy.OwnerClass(), &typeid(TOwnerA));
        EXPECT_EQ(TValueToColor::Registry().size(), before + 1);
    }
    EXPECT_EQ(TValueToColor::Registry().size(), before);
}

TEST(ValueToColor, XmlWriteOnlyWithAFixedLevel)
{
    TValueToColor m;
    // An in-out flag: the mapping clears it to stop the write.
    bool cont = true;
    m.XMLPersistNotify(nullptr, {}, cont, xnBeforeWrite);
    EXPECT_FALSE(cont);
    m.SetFixed(5, true);
    // The flag comes in as false from the call above, so a fixed level must set it, not just leave
    // it alone.
    m.XMLPersistNotify(nullptr, {}, cont, xnBeforeWrite);
    EXPECT_TRUE(cont);
    cont = false;
    // Before a read the flag is left as the caller had it.
    m.XMLPersistNotify(nullptr, {}, cont, xnBeforeRead);
    EXPECT_FALSE(cont);
}
