/*
 * Checks that scrambling with a 16-bit key keeps the length, can be undone with the same key, and
 * gives fixed bytes for the built-in constants. The multiplier and addend are state shared by all
 * calls, so the tests that replace them put the built-in pair back with SetScrambleConstants({})
 * at the end. The golden vectors hold only while that pair is in force.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <random>

#include "base/regedit.h"
#include "base/scramble.h"

namespace {

QByteArray Hex(const char* h) { return QByteArray::fromHex(h); }

} // namespace

// Pins the built-in multiplier and addend: a change here would make every
// scrambled file unreadable.
TEST(Scramble, GoldenVectorPinsTheBuiltInConstants)
{
    // The first byte shows the key's high byte at work: '<' is 0x3C, and 0x3C xor 0x12 gives 0x2E.
    // With key 0x0042 the high byte is 0 and 0x3C stays.
    EXPECT_EQ(ScrambleString("<?xml", 0x1234), Hex("2ec18becda"));
    EXPECT_EQ(ScrambleString("<?xml", 0x0042), Hex("3cdb469b7a"));
    EXPECT_EQ(ScrambleString(QByteArray(4, '\0'), 0), Hex("001de8d9"));
    EXPECT_EQ(UnscrambleString(Hex("2ec18becda"), 0x1234), QByteArray("<?xml"));
}

TEST(Scramble, RandomDataAndKeysRoundTrip)
{
    // The fixed seed gives the same data and keys on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const uint16_t fixedKeys[] = {0, 1, 255, 256, 0xFFFF};
    for (int round = 0; round < 200; ++round) {
        QByteArray data(int(rng() % 300), '\0');
        for (char& c : data)
            c = char(rng());
        // The first five rounds use the edge keys, among them both sides of 256; the rest are
        // random.
        const uint16_t key = round < 5 ? fixedKeys[round] : uint16_t(rng());
        QByteArray work = data;
        ScrambleByteArray(work, key);
        EXPECT_EQ(work.size(), data.size());
        UnscrambleByteArray(work, key);
        ASSERT_EQ(work, data) << "key " << key;
    }
}

TEST(Scramble, KeyBelow256KeepsTheFirstByteOnly)
{
    const QByteArray data("ABCDEFGH");
    const QByteArray s = ScrambleString(data, 0x00FF);
    EXPECT_EQ(s.at(0), 'A');
    EXPECT_NE(s.mid(1), data.mid(1));
}

TEST(Scramble, EmptyStaysEmptyAndAWrongKeyDoesNotRestore)
{
    EXPECT_TRUE(ScrambleString(QByteArray(), 0x1234).isEmpty());
    QByteArray empty;
    UnscrambleByteArray(empty, 0x1234);
    EXPECT_TRUE(empty.isEmpty());
    const QByteArray data("<?xml version=\"1.0\"?>");
    // The keys differ only in the lowest bit, which is already enough to spoil the text.
    EXPECT_NE(UnscrambleString(ScrambleString(data, 0x1234), 0x1235), data);
}

TEST(Scramble, ReplacedConstantsChangeTheOutputAndRoundTrip)
{
    const QByteArray data("payload");
    const QByteArray builtIn = ScrambleString(data, 0x4321);
    SetScrambleConstants({0x1111, 0x2222});
    const QByteArray other = ScrambleString(data, 0x4321);
    EXPECT_EQ(UnscrambleString(other, 0x4321), data);
    // An empty initializer selects the built-in pair; the last check proves it by getting the
    // first output again.
    SetScrambleConstants({});
    EXPECT_NE(other, builtIn);
    EXPECT_EQ(ScrambleString(data, 0x4321), builtIn);
}

TEST(Scramble, SettingsReplaceTheConstantsAndBadValuesKeepThem)
{
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // Set before either registry object is made, so that the settings go to the temporary folder
    // and not to the user's own.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    {
        // The block ends the writer's life before the reader opens the same key.
        TUserRegistry w(QStringLiteral("scrambletest"));
        ASSERT_TRUE(w.OpenApplicationKey(true));
        w.WriteInteger("ScrambleMultiplier", 0x1111);
        w.WriteInteger("ScrambleAddend", 70000);   // out of range: kept
    }
    TUserRegistry r(QStringLiteral("scrambletest"));
    ASSERT_TRUE(r.OpenApplicationKey(false));
    // The result is true although the addend, 70000, does not fit in 16 bits: each value is judged
    // on its own, and the multiplier still takes effect.
    EXPECT_TRUE(ApplyScrambleSettings(r));
    EXPECT_EQ(ScrambleConstants().Multiplier, 0x1111);
    EXPECT_EQ(ScrambleConstants().Addend, ScrambleAddendDefault);
    SetScrambleConstants({});
    qputenv("XDG_CONFIG_HOME", old);
}
