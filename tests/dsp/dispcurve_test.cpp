/*
 * Pins the scaling of plate setups and the exact bytes of saved curve files. Expected files are
 * assembled by hand at literal offsets, so Save and Load cannot drift together unnoticed. The file
 * tests share one temporary path: a test saves a set, reads or changes the bytes and loads them
 * again. The layout is a header of 1024 bytes, a comment block, and then four curve sets in the
 * order phase A, phase S, group A, group S.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/fileclas.h"
#include "dsp/dispcurve.h"

namespace {

// Test-only writer of expected bytes at literal offsets.
struct Bytes {
    QByteArray b;
    // All bytes start as zero, so whatever the writers below leave alone is expected as zero
    // padding.
    explicit Bytes(int size) : b(size, '\0') {}
    // Copies no terminator; the zeroed buffer supplies it. The caller must keep the text inside
    // the buffer.
    void Text(int at, const char* s) { std::memcpy(b.data() + at, s, std::strlen(s)); }
    // Low byte first: 1024 is 0x0400 and becomes 00 04.
    void U16(int at, uint16_t v) { b[at] = char(v & 0xFF), b[at + 1] = char(v >> 8); }
    void I32(int at, int32_t v)
    {
        // Shifting the unsigned value gives the two's complement bytes of a negative number as
        // well. 2113 is 0x841 and becomes 41 08 00 00.
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    }
    void F64(int at, double v)
    {
        // Takes the bit pattern through memcpy and writes it low byte first, so the result does
        // not depend on the byte order of the machine.
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            b[at + i] = char((u >> (8 * i)) & 0xFF);
    }
};

// Normalize raises a CL below 6500 to that value and keeps the way back in Scale: 3000 / 6500 =
// 0.4615, and CT becomes 1500 / 0.4615 = 3250. DeNormalize multiplies by Scale and resets it to 1.
// A CL of 7000 stays as it is, and a CL of 0 must not lead to a division.
TEST(PlateWaveSetup, NormaliseAndFrequencyLimit)
{
    TPlateWaveSetup s;
    s.CL = 3000;
    s.CT = 1500;
    s.Scale = 1;
    s.Normalize();
    EXPECT_NEAR(s.Scale, 3000.0 / 6500, 1e-15);
    EXPECT_NEAR(s.Scale, 0.4615, 1e-4);
    EXPECT_DOUBLE_EQ(s.CL, 6500);
    EXPECT_DOUBLE_EQ(s.CT, 3250);
    s.DeNormalize();
    EXPECT_DOUBLE_EQ(s.CL, 3000);
    EXPECT_DOUBLE_EQ(s.CT, 1500);
    EXPECT_EQ(s.Scale, 1);

    TPlateWaveSetup al{QStringLiteral("Aluminum"), 6420, 3040, 0.001, false, 3, 1};
    al.Normalize();
    EXPECT_NEAR(al.Scale, 0.98769, 1e-5);
    EXPECT_DOUBLE_EQ(al.CL, 6500);
    TPlateWaveSetup steel{QStringLiteral("Steel"), 7000, 3500, 0.001, false, 3, 1};
    steel.Normalize();
    EXPECT_EQ(steel.CL, 7000);
    EXPECT_EQ(steel.Scale, 1);
    TPlateWaveSetup zero;
    zero.Normalize();  // no velocity: nothing to scale
    EXPECT_EQ(zero.CL, 0);
    zero.DeNormalize();
    EXPECT_EQ(zero.Scale, 1);

    // Limit times thickness is 10000 in both cases, so twice the thickness halves the limit. A
    // thickness of 0 yields 1 instead of a division by zero.
    EXPECT_DOUBLE_EQ(al.GetFreqMax(), 1e7);
    al.Thickness = 0.002;
    EXPECT_DOUBLE_EQ(al.GetFreqMax(), 5e6);
    al.Thickness = 0;
    EXPECT_EQ(al.GetFreqMax(), 1);
}

// Save, Load, ReadAll and WriteAll all work on the same path, so each call sees what the one
// before it left there.
class CurveFile : public ::testing::Test {
protected:
    QByteArray ReadAll()
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteAll(const QByteArray& b)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    bool Save(TDispersionCurves& c)
    {
        // The file object ends with this call, so the file is closed before a test reads it back.
        TFile f(path);
        return f.OpenCreate() && c.Save(f);
    }
    bool Load(TDispersionCurves& c)
    {
        TFile f(path);
        return f.OpenRead(TFileShare::fsRead) && c.Load(f);
    }
    static void Aluminium(TDispersionCurves& c)
    {
        TPlateWaveSetup s;
        s.Name = QStringLiteral("Aluminum");
        s.CL = 6420;
        s.CT = 3040;
        s.Thickness = 0.001;
        // A scale of 1 marks the velocities as real ones, so saving has nothing to convert.
        s.Scale = 1;
        c.SetSetup(s);
    }
    // Declared ahead of path, whose initializer uses it: members are initialised in the order of
    // declaration.
    QTemporaryDir dir;
    QString path = dir.filePath("a.tdc");
};

// The file of a set without curves, material "Aluminum".
Bytes EmptyAluminiumFile()
{
    // 1024 for the header, 577 for the comment block and 4 x 128 for the empty curve sets make
    // 2113.
    Bytes e(2113);
    e.Text(0, "Torvik Dispersion Setup\r\n\x1a");
    // Format version 256, header size 1024, then the size of the whole file.
    e.U16(32, 256);
    e.U16(34, 1024);
    e.I32(36, 2113);
    e.Text(40, "Aluminum");
    // The name field takes 256 bytes from 40, so the three doubles begin at 296.
    e.F64(296, 6420);
    e.F64(304, 3040);
    e.F64(312, 0.001);
    // comment block: both hidden, caption centred
    e.Text(1024, "THugeComment");
    e.U16(1024 + 16, 260);
    e.U16(1024 + 18, 512);
    // 512 bytes of the block's own header plus the 65 of the string block that follows it.
    e.I32(1024 + 20, 577);
    e.b[1024 + 26] = 2;
    e.Text(1536, "THugeString");
    e.U16(1536 + 16, 257);
    e.U16(1536 + 18, 64);
    // 64 bytes of header plus the text, which counts its terminator: an empty text still has
    // length 1.
    e.I32(1536 + 20, 65);
    e.I32(1536 + 24, 1);
    // An empty set is its 128-byte header alone, so header size and total size are equal and the
    // curve count at offset 16 stays 0.
    for (int i = 0; i < 4; ++i) {
        const int at = 1601 + 128 * i;
        e.Text(at, "Modes");
        e.U16(at + 8, 256);
        e.U16(at + 10, 128);
        e.I32(at + 12, 128);
    }
    return e;
}

TEST_F(CurveFile, EmptySetHasItsGoldenBytes)
{
    const Bytes e = EmptyAluminiumFile();
    TDispersionCurves c;
    Aluminium(c);
    // A set without curves is not valid but can still be saved.
    EXPECT_FALSE(c.Valid());
    ASSERT_TRUE(Save(c));
    const QByteArray got = ReadAll();
    // Compared as hex ahead of the full loop, so a wrong header field or double shows up readably;
    // the loop then stops at the first differing byte.
    EXPECT_EQ(got.mid(32, 8).toHex(), QByteArray("0001000441080000"));
    EXPECT_EQ(got.mid(296, 24).toHex(), QByteArray("000000000014b940" "0000000000c0a740" "fca9f1d24d62503f"));
    ASSERT_EQ(got.size(), e.b.size());
    for (int i = 0; i < got.size(); ++i)
        ASSERT_EQ(uint8_t(got[i]), uint8_t(e.b[i])) << "offset " << i;
}

TEST_F(CurveFile, MaterialNameEndsAtItsTerminator)
{
    // Bytes after the terminator of the 256-byte name field are left-overs:
    // they are not read, and the next save writes the name alone.
    struct Case {
        QByteArray field;   // from byte 40
        QString name;
    };
    const Case cases[] = {
        {QByteArray("St\xc3\xa4hl\0\xff", 8), QStringLiteral("St\u00e4hl")},
        {QByteArray("St\xe4hl\0\xc3\xa4", 8), QStringLiteral("St\u00e4hl")},   // legacy Windows-1252 name
        {QByteArray("\0Aluminum", 9), QString()},
    };
    // The second name is followed by bytes that are valid UTF-8 on their own; they must not sway
    // how the name before the terminator is decoded.
    for (const Case& c : cases) {
        Bytes file = EmptyAluminiumFile();
        // Replaces 256 bytes by 256, so the later offsets and the stored file size remain right.
        file.b.replace(40, 256, QByteArray(256, '\0'));
        file.b.replace(40, c.field.size(), c.field);
        WriteAll(file.b);
        TDispersionCurves curves;
        ASSERT_TRUE(Load(curves)) << curves.LoadError().toStdString();
        EXPECT_EQ(curves.Setup().Name, c.name) << c.field.toHex().constData();
        ASSERT_TRUE(Save(curves));
        // The expected field is zero behind the name, so a left-over such as 0xff has to be gone
        // after saving.
        QByteArray field = c.name.toUtf8();
        field.append(256 - field.size(), '\0');
        EXPECT_EQ(ReadAll().mid(40, 256).toHex(), field.toHex());
    }
}

TEST_F(CurveFile, SmallSetHasItsGoldenBytesAndRoundTrips)
{
    TDispersionCurves c;
    Aluminium(c);
    c.Setup().Name = QStringLiteral("Alumínium €");
    c.HugeComment().SetText(QStringLiteral("two\nlines"));
    TPointXYList* a0 = c.PhaseModesA().AddList();
    a0->AddXY(1e5, 950);
    a0->AddXY(2e5, 1300);
    TPointXYList* g0 = c.GroupModesS().AddList();
    g0->AddXY(3e5, 5300);
    g0->SetVisible(false);
    ASSERT_TRUE(c.Valid());
    ASSERT_TRUE(Save(c));
    const QByteArray got = ReadAll();
    // comment grows by its 9 bytes; one phase-A curve of 2 points (96) and
    // one group-S curve of 1 point (80)
    const int comment = 512 + 64 + 10;
    // A curve takes 64 bytes of header and 16 for each point: 64 + 2 x 16 = 96 and 64 + 16 = 80.
    // The 10 in the comment size is the 9 text bytes and the terminator.
    ASSERT_EQ(got.size(), 1024 + comment + 4 * 128 + 96 + 80);
    EXPECT_EQ(got.mid(40, 16), QByteArray("Alum\xc3\xadnium \xe2\x82\xac\0\0", 16));
    const int phaseA = 1024 + comment;
    // "Modes", version 256, header size 128, total size 224 (128 + 96 for its curve), one curve.
    EXPECT_EQ(got.mid(phaseA, 20).toHex(), QByteArray("4d6f64657300000000018000e0000000" "01000000"));
    // "Mode", version 256, header size 64, total size 96, two points, and the visible flag at
    // offset 20.
    EXPECT_EQ(got.mid(phaseA + 128, 21).toHex(), QByteArray("4d6f64650000000000014000600000000200000001"));
    EXPECT_EQ(got.mid(phaseA + 128 + 64, 16).toHex(), QByteArray("00000000006af840" "0000000000b08d40"));
    // A set is followed directly by its curves, so phase S moves back by the 96 bytes of the phase
    // A curve, while the empty sets in between take 128 each.
    const int phaseS = phaseA + 128 + 96, groupA = phaseS + 128, groupS = groupA + 128;
    EXPECT_EQ(got.mid(phaseS, 5), QByteArray("Modes"));
    EXPECT_EQ(got.mid(groupS + 16, 4).toHex(), QByteArray("01000000"));
    EXPECT_EQ(uint8_t(got[groupS + 128 + 20]), 0);  // not visible

    TDispersionCurves back;
    // Given a value before loading, to show that Load leaves this field alone.
    back.Setup().Modes = 2;
    ASSERT_TRUE(Load(back));
    EXPECT_EQ(back.Setup().Name, c.Setup().Name);
    EXPECT_EQ(back.Setup().CL, 6420);
    EXPECT_EQ(back.Setup().Thickness, 0.001);
    EXPECT_TRUE(back.Setup().Header);
    EXPECT_EQ(back.Setup().Scale, 1);
    EXPECT_EQ(back.Setup().Modes, 2u);  // kept, not stored
    EXPECT_EQ(back.HugeComment().Text(), QStringLiteral("two\nlines"));
    ASSERT_EQ(back.PhaseModesA().Count(), 1);
    EXPECT_EQ(back.PhaseModesA().GetList(0)->Points(), a0->Points());
    EXPECT_EQ(back.PhaseModesS().Count(), 0);
    ASSERT_EQ(back.GroupModesS().Count(), 1);
    EXPECT_FALSE(back.GroupModesS().GetList(0)->Visible());

    TDispersionCurves copy;
    copy.Assign(back);
    EXPECT_EQ(copy.GroupModesS().GetList(0)->Points(), g0->Points());
    // Clear removes the curves but keeps the plate's setup.
    copy.Clear();
    EXPECT_FALSE(copy.Valid());
    EXPECT_EQ(copy.Setup().Name, c.Setup().Name);
}

// Normalize has changed CL to 6500 and Scale to 0.98769. Save turns the set itself back to real
// velocities, so its Scale is 1 afterwards; the tolerance allows for rounding on the way there and
// back.
TEST_F(CurveFile, SaveWritesRealVelocities)
{
    TDispersionCurves c;
    Aluminium(c);
    c.Setup().Normalize();
    ASSERT_TRUE(Save(c));
    EXPECT_EQ(c.Setup().Scale, 1);
    TDispersionCurves back;
    ASSERT_TRUE(Load(back));
    EXPECT_NEAR(back.Setup().CL, 6420, 1e-9);
    EXPECT_NEAR(back.Setup().CT, 3040, 1e-9);
}

TEST_F(CurveFile, LongNameIsCutAtACharacterBoundary)
{
    TDispersionCurves c;
    Aluminium(c);
    // 255 letters and the two bytes of the umlaut make 257. A cut at byte 256 would leave half a
    // character, so the umlaut is dropped whole and a zero fills the last byte.
    const QString name = QString(255, QChar('a')) + QStringLiteral("ä") + QStringLiteral("tail");
    c.Setup().Name = name;
    ASSERT_TRUE(Save(c));
    const QByteArray got = ReadAll();
    EXPECT_EQ(got.mid(40, 256), QByteArray(255, 'a') + QByteArray(1, '\0'));
    TDispersionCurves back;
    ASSERT_TRUE(Load(back));
    EXPECT_EQ(back.Setup().Name, QString(255, QChar('a')));

    // 256 bytes exactly fill the field without a terminator.
    c.Setup().Name = QString(254, QChar('b')) + QStringLiteral("é");
    ASSERT_TRUE(Save(c));
    ASSERT_TRUE(Load(back));
    EXPECT_EQ(back.Setup().Name, c.Setup().Name);

    // A name written by an older program in the legacy code page.
    QByteArray legacy = ReadAll();
    // 0xE4 followed by "r" is not valid UTF-8, which tells such a name from a current one.
    legacy.replace(40, 256, QByteArray("M\xe4rz", 4) + QByteArray(252, '\0'));
    WriteAll(legacy);
    ASSERT_TRUE(Load(back));
    EXPECT_EQ(back.Setup().Name, QStringLiteral("März"));
}

TEST_F(CurveFile, DamagedFilesAreRefused)
{
    TDispersionCurves c;
    Aluminium(c);
    c.PhaseModesA().AddList()->AddXY(1, 2);
    ASSERT_TRUE(Save(c));
    const QByteArray good = ReadAll();
    // each with the reason it is refused for
    const char* notCurves = "It is no dispersion curve file: it does not begin with the identifier";
    const char* version = "Its format version ";
    const char* comment = "Its comment (from byte 1024) is damaged or cut short.";
    const char* phaseA = "Its phase velocities of the A modes (from byte ";
    // Each case alters or cuts the good file in one place. Byte 32 set to 1 turns version 0x0100
    // into 257; 0xFF as point count claims 255 points where one is stored; 0x40 in the top byte
    // makes the comment length exceed a billion. Losing the last byte hits the group S set, which
    // comes last in the file.
    struct Case {
        QByteArray bytes;
        const char* what;
        const char* why;
    } cases[] = {
        {QByteArray(good).replace(0, 1, "t"), "identifier", notCurves},
        {QByteArray(good).replace(25, 1, "\r"), "identifier terminator", notCurves},
        {QByteArray(good).replace(32, 1, "\x01"), "version 257", "Its format version 257 (header size 1024) is not"},
        {QByteArray(good).replace(34, 1, "\x01"), "header size", version},
        {QByteArray(good).replace(1024, 1, "X"), "comment", comment},
        {QByteArray(good).replace(1601, 1, "m"), "curve set", phaseA},
        {QByteArray(good).replace(1601 + 128 + 16, 1, "\xff"), "point count", phaseA},
        {QByteArray(good).replace(1536 + 27, 1, "\x40"), "comment length", comment},
        {good.left(1023), "short header", "It is no dispersion curve file: it holds 1023 bytes, less than the 1024"},
        {good.left(good.size() - 1), "short curve", "Its group velocities of the S modes (from byte "},
        {QByteArray(), "empty", "it holds 0 bytes"},
        {good.left(1), "one byte", "it holds 1 byte, less than"},
    };
    for (const Case& k : cases) {
        WriteAll(k.bytes);
        TDispersionCurves back;
        EXPECT_FALSE(Load(back)) << k.what;
        // Only part of the message is compared, so the cases need not repeat sizes and offsets
        // that follow it.
        EXPECT_TRUE(back.LoadError().contains(QLatin1String(k.why))) << k.what << ": " << back.LoadError().toStdString();
    }
    // A padding byte after the identifier's terminator does not matter.
    WriteAll(QByteArray(good).replace(30, 1, "x"));
    TDispersionCurves back;
    EXPECT_TRUE(Load(back));
}

// A set holding a value that is not a finite number (a velocity, the
// thickness, a point of any list) is no plate: saving it writes nothing and
// says which value it is; a file holding one (written by hand or by another
// program) reads, and the same check names the value before it is shown.
TEST_F(CurveFile, ValuesThatAreNotFiniteAreNamedAndNeverWritten)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    // The offsets follow the layout: the phase A set at 1601, its 128-byte header, then the
    // curve's 64-byte header. The first frequency is therefore at 1793 and its velocity 8 bytes
    // later.
    struct Case {
        const char* what;
        std::function<void(TDispersionCurves&)> spoil;
        int offset;      // of the value in the file of the good set
        double value;
        const char* why;
    } cases[] = {
        {"CL", [&](TDispersionCurves& c) { c.Setup().CL = inf; }, 296, inf,
         "Its longitudinal velocity CL (INF m/s) is not a finite number."},
        {"CT", [&](TDispersionCurves& c) { c.Setup().CT = nan; }, 304, nan,
         "Its shear velocity CT (NAN m/s) is not a finite number."},
        {"thickness", [&](TDispersionCurves& c) { c.Setup().Thickness = -inf; }, 312, -inf,
         "Its thickness (-INF m) is not a finite number."},
        {"a frequency", [&](TDispersionCurves& c) { c.PhaseModesA().GetList(0)->Clear(), c.PhaseModesA().GetList(0)->AddXY(nan, 2); },
         1601 + 128 + 64, nan, "Point 1 of its phase velocity A0 curve (NAN Hz, 2 m/s) is not a finite number."},
        {"a velocity", [&](TDispersionCurves& c) { c.PhaseModesA().GetList(0)->Clear(), c.PhaseModesA().GetList(0)->AddXY(1, inf); },
         1601 + 128 + 64 + 8, inf, "Point 1 of its phase velocity A0 curve (1 Hz, INF m/s) is not a finite number."},
    };
    TDispersionCurves good;
    Aluminium(good);
    // One point is needed so that the offsets for frequency and velocity exist in the saved file.
    good.PhaseModesA().AddList()->AddXY(1, 2);
    ASSERT_TRUE(Save(good));
    const QByteArray before = ReadAll();
    EXPECT_EQ(good.NonFiniteValue(), "");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TDispersionCurves c;
        // Spoils a copy, so the good set and its bytes serve the next case unchanged.
        c.Assign(good);
        k.spoil(c);
        EXPECT_EQ(c.NonFiniteValue(), k.why);
        {
            TFile f(path);
            ASSERT_TRUE(f.OpenCreate());
            EXPECT_FALSE(c.Save(f));
            EXPECT_EQ(c.SaveError(), k.why);
            // Gives up the file that was opened for creation, so the path still holds the earlier
            // bytes, as the comparison after this block checks.
            f.Abandon();
        }
        EXPECT_EQ(ReadAll(), before) << "the file as it was";
        // the same value in a file: read, and named by the check
        Bytes b(int(before.size()));
        // The buffer takes over the good file and one double is overwritten in place; no size
        // changes, so Load has no reason to refuse it.
        b.b = before;
        b.F64(k.offset, k.value);
        WriteAll(b.b);
        TDispersionCurves back;
        ASSERT_TRUE(Load(back));
        EXPECT_EQ(back.NonFiniteValue(), k.why);
        // Puts the good file back, because the next case compares the path with these bytes after
        // its refused save.
        WriteAll(before);
    }
}

}  // namespace
