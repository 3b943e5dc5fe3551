// Acquisition-parameter sets: the clock encoding, the "ParAdmin" block
// (header bytes, round trip, refusals), the "AcquisitionSetup" document,
// the parametric and calibration rules, online filters and the merge with
// a hardware detection.
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

#include "base/fileclas.h"
#include "base/xmlstream.h"
#include "tralux/core/paradmin.h"
#include "traluxfix.h"

namespace {

// Checks how parameter sets are stored, corrected and merged. The round-trip tests fill one
// TParAdmin with Fill, write it as a binary block or an XML document, read it into a second set
// and hand that to ExpectFilled. Fill and ExpectFilled are a pair: a value changed in one has to
// be changed in the other, and the header test repeats several of them as raw bytes at fixed
// offsets. The remaining tests build small sets of their own and drive the setters, the filter and
// the detection merge directly. Files go to the fixture's folder FDir.
class ParAdminTest : public TTraluxTest {
protected:
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

    // Returns what Save reported. The file is closed before the return, so a following Bytes or
    // LoadFrom on the same path opens a finished file.
    bool SaveTo(TParAdmin& pa, const QString& path)
    {
        TFile f(path);
        if (!f.OpenCreate())
            return false;
        const bool ok = pa.Save(f);
        f.Close();
        return ok;
    }
    // False means either that the file could not be opened or that Load refused it. Tests that
    // expect a refusal therefore assert first that the file was written.
    bool LoadFrom(TParAdmin& pa, const QString& path)
    {
        TFile f(path);
        return f.OpenReadShareDenyNone() && pa.Load(f);
    }
    // Gives an empty array if the file cannot be opened; the callers assert the save before they
    // read.
    QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// A set with two AE channels, a parametric input, a comment and filters.
void Fill(TParAdmin& pa)
{
    pa.SetSystemType(TAESystemType::stZelk4);
    pa.SetTRBaseClock(TBaseClock{2.5e-8});
    // Four base periods of 25 ns make the 100 ns that ExpectFilled looks for in TRClock.
    pa.SetTRClockRelative(4);
    pa.SetTREnabled(true);
    pa.SetTRSamplesPerSet(4096);
    pa.SetSquaredEnergy(true);
    pa.SetFirstSet(5, 6);
    pa.SetCalPulsePause(500);
    TAEChannel* a = pa.NewAEChannel(0x0101);
    a->SetLogChannel(1);
    a->SetTREnabled(true);
    a->SetPreampGaindB(40);
    a->SetThreshold(45);
    TAEChannel* b = pa.NewAEChannel(0x0102);
    b->SetLogChannel(2);
    b->SetAEEnabled(false);
    // The second argument is the channel number, from which the name "PA1" comes; the first is the
    // hardware address.
    TPaxChannel* p = pa.NewPaxChannel(0x0200, 1);
    p->SetAvailable(true);
    p->SetEnabled(true);
    p->SetFactor(2.5f);
    pa.Comment().SetCaption(QStringLiteral("Caption \u00B5"));
    pa.Comment().SetText(QStringLiteral("Line 1\nLine 2"));
    pa.AEFilter().SetEnabled(true);
    pa.AEFilter().AmplitudeCondition().SetLimits(40, 60);
    // Limits are set here while the TR filter stays off. ExpectFilled checks that they survive
    // storage although the filter is not enabled.
    pa.TRFilter().CountsCondition().SetLimits(3, 300);
    pa.DeviceList() << QStringLiteral("Device A");
}

// The binary block holds no system type: a loaded set is checked as stZelk6.
void ExpectFilled(TParAdmin& pa, TAESystemType system)
{
    // The caller passes the expected type because the two storage forms differ: stZelk6 after the
    // binary block, stZelk4 after the document.
    EXPECT_EQ(pa.SystemType(), system);
    EXPECT_DOUBLE_EQ(pa.BaseClock().Period, 2.5e-8);
    EXPECT_DOUBLE_EQ(pa.TRClock().Period, 1e-7);
    EXPECT_TRUE(pa.TREnabled());
    EXPECT_EQ(pa.TRSamplesPerSet(), 4096);
    EXPECT_TRUE(pa.SquaredEnergy());
    EXPECT_EQ(pa.FirstAESet(), 5);
    EXPECT_EQ(pa.FirstTRSet(), 6);
    EXPECT_FLOAT_EQ(pa.CalPulsePause(), 500);
    // The count is asserted before channels are fetched by index. A failed ASSERT leaves this
    // helper alone; the calling test goes on with its own checks after it.
    ASSERT_EQ(pa.AECount(), 2);
    EXPECT_EQ(pa.GetAEChannel(0)->HWChannel(), 0x0101);
    EXPECT_EQ(pa.GetAEChannel(0)->Channel(), 1);
    EXPECT_TRUE(pa.GetAEChannel(0)->TREnabled());
    EXPECT_FLOAT_EQ(pa.GetAEChannel(0)->Threshold(), 45);
    EXPECT_FALSE(pa.GetAEChannel(1)->AEEnabled());
    EXPECT_EQ(pa.GetAEChannel(1)->Channel(), 2);
    ASSERT_EQ(pa.PaxCount(), 1);
    EXPECT_EQ(pa.GetPaxChannel(0)->Name(), QStringLiteral("PA1"));
    EXPECT_FLOAT_EQ(pa.GetPaxChannel(0)->Factor(), 2.5f);
    EXPECT_EQ(pa.Comment().Caption(), QStringLiteral("Caption \u00B5"));
    EXPECT_EQ(pa.Comment().Text(), QStringLiteral("Line 1\nLine 2"));
    EXPECT_TRUE(pa.AEFilter().Enabled());
    EXPECT_DOUBLE_EQ(pa.AEFilter().AmplitudeCondition().LoUseValue(), 40);
    EXPECT_DOUBLE_EQ(pa.AEFilter().AmplitudeCondition().HiUseValue(), 60);
    EXPECT_FALSE(pa.TRFilter().Enabled());
    EXPECT_DOUBLE_EQ(pa.TRFilter().CountsCondition().HiUseValue(), 300);
    // Fill never touches the duration condition, so this is the default upper limit, carried
    // through the round trip.
    EXPECT_DOUBLE_EQ(pa.TRFilter().DurationCondition().HiUseValue(), 999999);
}

// A period is stored as mantissa times a power of ten, with as few digits as represent it exactly:
// 2.5e-8 becomes 25 and -9, 1.2345e-5 becomes 12345 and -9. The mantissa has to fit 16 bits.
TEST_F(ParAdminTest, ClockEncoding)
{
    struct Case {
        double period;
        uint16_t mantissa;
        int16_t exponent;
    } cases[] = {
        {1e-7, 1, -7},      // 10 MHz
        {2.5e-8, 25, -9},   // Round(2.5) = 2 is not exact: one more digit
        {1e-9, 1, -9},
        {1.2345e-5, 12345, -9},
        {3e-3, 3, -3},
    };
    for (const Case& c : cases) {
        uint16_t m = 0;
        int16_t e = 0;
        ASSERT_TRUE(EncodeBaseClock(c.period, m, e)) << c.period;
        EXPECT_EQ(m, c.mantissa) << c.period;
        EXPECT_EQ(e, c.exponent) << c.period;
        // Decoding must give the very same double as RoundBaseClock, hence EXPECT_EQ and not a
        // comparison with a tolerance.
        TBaseClock rounded;
        RoundBaseClock(rounded, c.period);
        EXPECT_EQ(DecodeBaseClock(m, e), rounded.Period) << c.period;
    }
    uint16_t m = 0;
    int16_t e = 0;
    // A period has to be a positive number; zero, negative values and NaN are answered with false.
    for (double bad : {0.0, -1e-7, std::nan("")})
        EXPECT_FALSE(EncodeBaseClock(bad, m, e));
    // Ratios below one are stored as the negated reciprocal, so that an integer can hold them: 1 /
    // 0.25 = 4 gives -4, and decoding -4 gives 0.25 again.
    EXPECT_EQ(EncodeTRClockFactor(4), 4);
    EXPECT_EQ(EncodeTRClockFactor(0.25), -4);
    EXPECT_DOUBLE_EQ(DecodeTRClockFactor(4), 4);
    EXPECT_DOUBLE_EQ(DecodeTRClockFactor(-4), 0.25);
    // Hostile ratios: limited before rounding, never undefined behaviour.
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and both infinities fall back to the neutral factor 1, while finite ratios out of range
    // go to the ends of the 32-bit integer. 1e-19 has the reciprocal 1e19 and so ends at the
    // negative limit.
    EXPECT_EQ(EncodeTRClockFactor(std::nan("")), 1);
    EXPECT_EQ(EncodeTRClockFactor(inf), 1);
    EXPECT_EQ(EncodeTRClockFactor(-inf), 1);
    EXPECT_EQ(EncodeTRClockFactor(1e19), INT32_MAX);
    EXPECT_EQ(EncodeTRClockFactor(1e-19), INT32_MIN);
}

TEST_F(ParAdminTest, BlockHeaderBytesAndRoundTrip)
{
    TParAdmin pa;
    Fill(pa);
    ASSERT_TRUE(SaveTo(pa, Path("pa.bin")));
    const QByteArray raw = Bytes(Path("pa.bin"));
    // Points into raw, which must stay alive and unchanged while b and the two lambdas below are
    // in use.
    const auto* b = reinterpret_cast<const uint8_t*>(raw.constData());
    // header 512, 2 AE records, 1 parametric record, the comment block, 2
    // filter blocks of 64 + 4 x 32 bytes
    const int filt = int(raw.indexOf(QByteArray("TOnlineFilter\0", 14)));
    // Strictly greater than 1792, since the comment block lies between the parametric record and
    // the filters. It also stops the test when the search gave -1, before filt is used as an
    // offset.
    ASSERT_GT(filt, 512 + 2 * 512 + 256);
    ASSERT_EQ(raw.size(), filt + 2 * 192);
    // Fields are stored low byte first. They are put together byte by byte, which depends neither
    // on alignment nor on the byte order of the machine.
    auto u16 = [b](int off) { return int(b[off] | (b[off + 1] << 8)); };
    // The top byte is widened to unsigned before the shift, because a value of 128 or more would
    // otherwise be shifted into the sign bit of an int.
    auto i32 = [b](int off) { return int32_t(b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (uint32_t(b[off + 3]) << 24)); };
    EXPECT_EQ(raw.left(9), QByteArray("ParAdmin\0", 9));
    EXPECT_EQ(u16(16), 257);
    EXPECT_EQ(u16(18), 512);
    // The header holds the length of the whole block, with the records, the comment and both
    // filters included.
    EXPECT_EQ(i32(20), raw.size());
    EXPECT_EQ(u16(24), 512);
    EXPECT_EQ(u16(26), 256);
    EXPECT_EQ(u16(28), 2);
    EXPECT_EQ(u16(30), 1);
    EXPECT_EQ(b[50], 0);
    EXPECT_EQ(b[51], 1);              // no absolute time
    EXPECT_EQ(i32(52), 5);
    // The base clock of 2.5e-8 s in the encoding of the ClockEncoding test: mantissa 25, exponent
    // -9.
    EXPECT_EQ(u16(72), 25);
    EXPECT_EQ(int16_t(u16(74)), -9);
    EXPECT_EQ(b[128], 1);
    EXPECT_EQ(i32(132), 4096);
    // The TR clock is stored as the factor 4 to the base clock, not as a period of its own.
    EXPECT_EQ(i32(136), 4);
    EXPECT_EQ(b[208], 1);
    EXPECT_EQ(b[220], 255);           // no record reference channel
    EXPECT_EQ(u16(264), 1);
    EXPECT_EQ(u16(266), 4);
    // The AE filter block.
    EXPECT_EQ(raw.mid(filt, 14), QByteArray("TOnlineFilter\0", 14));
    EXPECT_EQ(u16(filt + 16), 256);
    EXPECT_EQ(u16(filt + 18), 64);
    EXPECT_EQ(i32(filt + 20), 192);
    EXPECT_EQ(u16(filt + 24), 32);
    EXPECT_EQ(u16(filt + 26), 4);
    EXPECT_EQ(b[filt + 28], 1);
    float lo, hi;
    // Copied out with memcpy, since a float pointer into a byte array may be misaligned. 40 and 60
    // are exact in single precision, so plain equality holds.
    std::memcpy(&lo, b + filt + 64, 4);
    std::memcpy(&hi, b + filt + 68, 4);
    EXPECT_EQ(lo, 40.0f);
    EXPECT_EQ(hi, 60.0f);
    EXPECT_EQ(b[filt + 72], 0);

    TParAdmin back;
    ASSERT_TRUE(LoadFrom(back, Path("pa.bin")));
    ExpectFilled(back, TAESystemType::stZelk6);
    EXPECT_EQ(back.RecordPaxRef(), -1);   // 255 reads back as "none"
}

TEST_F(ParAdminTest, BlockRefusalsLeaveNoChannels)
{
    TParAdmin pa;
    Fill(pa);
    ASSERT_TRUE(SaveTo(pa, Path("pa.bin")));
    const QByteArray good = Bytes(Path("pa.bin"));
    const int filt = int(good.indexOf(QByteArray("TOnlineFilter\0", 14)));
    // Each entry overwrites one byte of a stored field. With the low byte first, offset 19 is the
    // high byte of the header size: 512 (0x0200) becomes 256 (0x0100). Likewise offset 16 turns
    // version 257 into 256, and the filter version goes the other way, from 256 to 257.
    const struct Patch {
        const char* what;
        int off;
        char value;
    } patches[] = {{"identifier", 0, 'Q'},   {"version 256", 16, 0},   {"header size", 19, 1},
                   {"AE record size", 25, 1}, {"Pax record size", 27, 0}, {"filter version", filt + 16, 1},
                   {"AE record identifier", 512, 'x'}};
    for (const Patch& p : patches) {
        // A fresh copy for each patch, so that a single field is wrong at a time and the refusal
        // can be put down to it.
        QByteArray bad = good;
        bad[p.off] = p.value;
        QFile f(Path("bad.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        TParAdmin back;
        // A channel present before the load shows that a refused load also clears what the set
        // held; without it a count of 0 would prove little.
        back.NewAEChannel(7);
        EXPECT_FALSE(LoadFrom(back, Path("bad.bin"))) << p.what;
        EXPECT_EQ(back.AECount(), 0) << p.what;
        EXPECT_EQ(back.PaxCount(), 0) << p.what;
        EXPECT_EQ(back.SystemType(), TAESystemType::stZelk6) << p.what;   // the settings check ran
    }
    // A cut file fails the same way.
    QFile f(Path("cut.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 1000 bytes hold the complete 512-byte header but just 488 of the 512 bytes of the first AE
    // record, so the failure comes while the records are read.
    f.write(good.left(1000));
    f.close();
    TParAdmin back;
    EXPECT_FALSE(LoadFrom(back, Path("cut.bin")));
    EXPECT_EQ(back.AECount(), 0);
}

TEST_F(ParAdminTest, AcquisitionSetupDocumentRoundTrip)
{
    // The text belongs to the class, not to one set. It has to be in place before the export,
    // which writes it as a Name and Value pair, and is emptied at the end so that later tests in
    // the same process do not see it.
    TParAdmin::SetSoftwareText(QStringLiteral("tralux R2026.1216"));
    TParAdmin pa;
    Fill(pa);
    pa.SetRecordPaxRef(3);
    pa.SetAppContMode(true);
    TXMLStream out;
    out.StartXMLDoc();
    out.XMLOut(pa);
    const QByteArray xml = out.SaveTo();
    // The fragments are matched as plain text, so they also fix the spelling of numbers and
    // booleans and the order of adjacent attributes, such as MaxValue before MinValue. Both clocks
    // appear as periods: 2.5E-8 for the base and four times that, 1E-7, for TR.
    for (const char* part : {"<AcquisitionSetup ", "SystemType=\"2\"", "<AEChannels>", "<AEChannel ", "<PAXChannels>",
                             "<PAXChannel ", "Clock=\"2.5E-8\"", "Clock=\"1E-7\"", "<AEFixedFilter Enabled=\"True\"",
                             "<Amplitude MaxValue=\"60\" MinValue=\"40\"", "<TRFixedFilter", "<Counts MaxValue=\"300\"",
                             "ContinuousMode=\"True\"", "Name=\"Software\"", "Value=\"tralux R2026.1216\"", "<Comment>",
                             "Device A", "SamplesPerSet=\"4096\""})
        EXPECT_TRUE(xml.contains(part)) << part << "\n" << xml.toStdString();
    // Fill names no optional fields, and the attribute is then left out.
    EXPECT_FALSE(xml.contains("SavedFields"));

    TXMLStream in;
    ASSERT_TRUE(in.LoadFrom(xml));
    TParAdmin back;
    back.NewAEChannel(9);   // cleared before reading
    in.XMLIn(back);
    // Problems met while reading are collected as messages, so an empty list is the sign of a
    // complete read.
    EXPECT_TRUE(in.Serializer().Messages().isEmpty()) << in.Serializer().Messages().join("\n").toStdString();
    // Unlike the binary block, the document carries the system type, so stZelk4 comes back.
    ExpectFilled(back, TAESystemType::stZelk4);
    EXPECT_EQ(back.RecordPaxRef(), 3);
    EXPECT_TRUE(back.AppContMode());
    EXPECT_EQ(back.DeviceList(), QStringList{QStringLiteral("Device A")});
    // The Name and Value attributes return as one "Name=Value" entry.
    EXPECT_EQ(back.CustomInfo(), QStringList{QStringLiteral("Software=tralux R2026.1216")});
    TParAdmin::SetSoftwareText(QString());
}

TEST_F(ParAdminTest, SavedFieldsAreReadOnlyWhenPresent)
{
    const QByteArray xml = "<Torvik_XML><AcquisitionSetup><Data SavedFields=\"Amp,pa1,PA1,Dur\"/>"
                           "<PAXChannels><PAXChannel Channel=\"1\" Name=\"PA1\" Available=\"True\"/></PAXChannels>"
                           "</AcquisitionSetup></Torvik_XML>";
    TXMLStream in;
    ASSERT_TRUE(in.LoadFrom(xml));
    TParAdmin pa;
    in.XMLIn(pa);
    // Names are compared without regard to case and the first spelling stays: "PA1" is dropped as
    // a duplicate of "pa1".
    EXPECT_EQ(pa.OptionalFields(), (QStringList{"Amp", "pa1", "Dur"}));
    ASSERT_EQ(pa.PaxCount(), 1);
    EXPECT_TRUE(pa.GetPaxChannel(0)->Enabled());   // its name is a saved field
    // Channels are counted from 0 up to the saved PA1, which makes two.
    EXPECT_EQ(pa.CountRunPaxChan(0), 2);
}

TEST_F(ParAdminTest, InitSavedFieldsFollowsTheChannels)
{
    TParAdmin pa;
    Fill(pa);   // TR on; channel 1 AE-enabled; parametric input 1 enabled
    pa.GetAEChannel(0)->SetDurDisTime(100);
    pa.GetAEChannel(0)->SetRearmTimeMs(0.1f);   // 100 µs: no cascaded features
    // Two entries that match no channel or known field, to show that InitSavedFields rebuilds the
    // list and does not add to it.
    pa.OptionalFields() = QStringList{"Foreign", "PA7"};

    pa.InitSavedFields(false);
    EXPECT_EQ(pa.OptionalFields(), (QStringList{"SetType", "Time", "Chan", "Status", "ParamID"}));

    pa.InitSavedFields(true);
    QStringList f = pa.OptionalFields();
    EXPECT_TRUE(f.contains("Amp") && f.contains("Thr") && f.contains("PCTA") && f.contains("TRAI")) << f.join(',').toStdString();
    EXPECT_FALSE(f.contains("CCnt") || f.contains("CEny") || f.contains("CSS")) << f.join(',').toStdString();
    EXPECT_FALSE(f.contains("Foreign") || f.contains("PA0") || f.contains("PA7")) << f.join(',').toStdString();
    // The pattern is anchored at both ends because filter also accepts partial matches; it picks
    // out the parametric names alone.
    EXPECT_EQ(f.filter(QRegularExpression("^PA\\d+$")), QStringList{"PA1"});
    EXPECT_TRUE(pa.IsFieldEnabled("pa1"));

    // Rearm time apart from the discrimination time: the cascaded features;
    // TR off: no transient-record index; a second parametric input enabled.
    pa.GetAEChannel(0)->SetRearmTimeMs(0.5f);
    pa.SetTREnabled(false);
    TPaxChannel* p3 = pa.NewPaxChannel(0x0203, 3);
    // Enabling is enough for PA3 to be listed; the channel is never marked available here.
    p3->SetEnabled(true);
    pa.InitSavedFields(true);
    f = pa.OptionalFields();
    EXPECT_TRUE(f.contains("CCnt") && f.contains("CEny") && f.contains("CSS")) << f.join(',').toStdString();
    EXPECT_FALSE(f.contains("TRAI")) << f.join(',').toStdString();
    EXPECT_EQ(f.filter(QRegularExpression("^PA\\d+$")), (QStringList{"PA1", "PA3"}));
    // A channel that is not AE-enabled does not count.
    pa.GetAEChannel(0)->SetAEEnabled(false);
    pa.InitSavedFields(true);
    EXPECT_FALSE(pa.OptionalFields().contains("CCnt"));
}

TEST_F(ParAdminTest, ParametricAndCalibrationRules)
{
    TParAdmin pa;
    pa.SetSystemType(TAESystemType::stQob3);
    pa.SetPaxClock(0.2f);
    pa.SetPaxInterval(0.3f);   // Round(1.5) = 2 steps = 0.4, below the lower bound 1
    EXPECT_FLOAT_EQ(pa.PaxInterval(), 1);
    // 0.12 rounds to one step of 0.1, which the lower bound then raises to 0.2.
    pa.SetPaxClock(0.12f);     // steps of 0.1, at least 0.2
    EXPECT_FLOAT_EQ(pa.PaxClock(), 0.2f);
    pa.SetPaxClock(99);
    EXPECT_FLOAT_EQ(pa.PaxClock(), 10);
    pa.SetPaxInterval(1e9f);
    EXPECT_FLOAT_EQ(pa.PaxInterval(), 600000);
    // Hostile values: NaN is refused, infinities and 1e19 give the ends.
    const float inf = std::numeric_limits<float>::infinity();
    // Known valid values first, so that a refused NaN shows as "unchanged"; 7.0 is exactly 14
    // steps of 0.5 and is not rounded.
    pa.SetPaxClock(0.5f);
    pa.SetPaxInterval(7.0f);
    pa.SetPaxClock(std::nanf(""));
    pa.SetPaxInterval(std::nanf(""));
    EXPECT_FLOAT_EQ(pa.PaxClock(), 0.5f);
    EXPECT_FLOAT_EQ(pa.PaxInterval(), 7.0f);
    for (const auto& [value, clock, interval] : {std::tuple{inf, 10.0f, 600000.0f}, {-inf, 0.2f, 1.0f}, {1e19f, 10.0f, 600000.0f}, {-1e19f, 0.2f, 1.0f}}) {
        // The clock is set before the interval because the interval is rounded to whole steps of
        // the clock.
        pa.SetPaxClock(value);
        pa.SetPaxInterval(value);
        EXPECT_FLOAT_EQ(pa.PaxClock(), clock) << value;
        EXPECT_FLOAT_EQ(pa.PaxInterval(), interval) << value;
    }
    // With steps of 0.6, rounding 0.3 gives 0 or 0.6, both below the bound. The bound itself is
    // the result although 1 is no whole number of steps.
    pa.SetPaxClock(0.6f);
    pa.SetPaxInterval(0.3f);   // below the lower bound: the bound, as before
    EXPECT_FLOAT_EQ(pa.PaxInterval(), 1);
    pa.SetSystemType(TAESystemType::stZelk6);
    // 0.12 / 0.05 = 2.4 gives two steps, 0.1. The lower bound of 0.2 seen with stQob3 does not
    // apply to this system.
    pa.SetPaxClock(0.12f);     // steps of 0.05
    EXPECT_FLOAT_EQ(pa.PaxClock(), 0.1f);

    struct Run {
        std::vector<int> saved;
        int expected;
    } runs[] = {{{0, 3}, 4}, {{0}, 2}, {{}, 0}};
    // All four inputs are available, yet the saved names decide. The results fit a count from
    // channel 0 to the highest saved one, rounded up to an even number: PA3 gives 4, PA0 gives 1
    // and so 2, and no saved name gives 0.
    for (const Run& r : runs) {
        TParAdmin p;
        for (int n : {0, 1, 2, 3}) {
            TPaxChannel* c = p.NewPaxChannel(0x0200 + n, uint16_t(n));
            c->SetChannel(uint16_t(n));
            c->SetAvailable(true);
        }
        for (int n : r.saved)
            p.OptionalFields() << QStringLiteral("PA%1").arg(n);
        EXPECT_EQ(p.CountRunPaxChan(0), r.expected);
    }

    TParAdmin c;
    EXPECT_EQ(c.SystemType(), TAESystemType::stUnknown);
    // Set while the system type is still unknown. CheckSettings turns that into stZelk6, where
    // 1001 is a permitted value.
    c.SetCalPulsePause(1001);
    c.CheckSettings();
    EXPECT_EQ(c.SystemType(), TAESystemType::stZelk6);
    EXPECT_FLOAT_EQ(c.CalPulsePause(), 1001);
    c.SetSystemType(TAESystemType::stZelk4);
    // The pause is fitted again to the new system: 1001 / 4 = 250.25, so 250 steps, 1000.
    c.CheckSettings();
    EXPECT_FLOAT_EQ(c.CalPulsePause(), 1000);   // steps of 4 there
    // A width of 0 is raised to 5.2.
    c.SetCalASTWidth(0);
    EXPECT_FLOAT_EQ(c.CalASTWidth(), 5.2f);
}

TEST_F(ParAdminTest, AmplitudeFilterCompareValues)
{
    TParAdmin pa;
    TAEChannel* ch = pa.NewAEChannel(1);   // 34 dB: 3.0445 µV per step
    ch->SetLogChannel(1);
    TOnlineFilter& f = pa.AEFilter();
    f.SetEnabled(true);
    f.AmplitudeCondition().SetLimits(40, 60);
    // Compare values are limits converted to amplitude steps of each channel, so this has to
    // follow the setting of the limits and of the channels.
    f.UpdateCompareValues();
    ASSERT_TRUE(f.Enabled());
    const auto& cv = f.AmplitudeCondition().CompareValues();
    // The array is indexed by logical channel number; channel 1 needs two entries, and entry 0
    // belongs to no channel.
    ASSERT_EQ(cv.size(), 2u);
    // 33 steps = 100.47 µV = 40.04 dB (32 steps: 39.77 dB); 328 steps =
    // 59.99 dB (329 steps: 60.01 dB).
    EXPECT_EQ(cv[1].first, 33);
    EXPECT_EQ(cv[1].second, 328);
    EXPECT_EQ(f.AmplitudeCondition().AttrString(), QStringLiteral("A [dB]"));
    EXPECT_EQ(f.AmplitudeCondition().HiUseString(), QStringLiteral("60"));
    EXPECT_EQ(f.EnergyCondition().HiUseString(), QStringLiteral("100E18"));
    EXPECT_EQ(f.DurationCondition().AttrString(), QStringLiteral("D [\u00B5s]"));

    TAEDataRecord hit;
    hit.SetType = 2;
    hit.Channel = 1;
    // In steps, not in dB. 33 is the lower compare value itself, so this also shows that the limit
    // is inclusive.
    hit.Amplitude = 33;
    hit.Duration = 10;
    hit.Counts = 5;
    EXPECT_TRUE(f.Pass(hit));
    hit.Amplitude = 32;
    EXPECT_FALSE(f.Pass(hit));
    // The amplitude of 32 still lies below the limit; the record passes because the filter judges
    // hits alone.
    hit.SetType = 1;   // not a hit
    EXPECT_TRUE(f.Pass(hit));
    // A channel beyond the compare values is refused, never read past them.
    hit.SetType = 2;
    // 100 lies well between 33 and 328, so the refusals that follow come from the channel number
    // and not from the amplitude.
    hit.Amplitude = 100;
    hit.Channel = 60000;
    EXPECT_FALSE(f.Pass(hit));
    hit.Channel = 0;   // inside the array, but no channel of the set
    EXPECT_FALSE(f.Pass(hit));

    // A condition without an attribute has nothing to compare: the update reports false, and
    // asking for its value throws instead of returning a number.
    THitSetCondition none(&pa, TFilterAttribute::tocNone);
    EXPECT_FALSE(none.UpdateCompareValues());
    EXPECT_EQ(none.AttrString(), QStringLiteral("<none>"));
    EXPECT_THROW(none.AttrValue(hit), Exception);
}

TEST_F(ParAdminTest, UpdateFromDetectFollowsAMovedBoard)
{
    TParAdmin own;
    // The detection below knows neither 0x0100 nor 0x0101. This enabled channel is matched to
    // 0x0200, which has the same low byte, and keeps its own threshold while it takes over the new
    // address and the revision.
    TAEChannel* a = own.NewAEChannel(0x0100);
    a->SetLogChannel(1);
    a->SetAEAvailable(true);
    a->SetThreshold(50);
    own.NewAEChannel(0x0101)->SetAEEnabled(false);   // removed: not enabled

    TParAdmin detected;
    detected.SetSystemType(TAESystemType::stZelk7);
    for (THWChannelAddr addr : {0x0200, 0x0201}) {
        TAEChannel* d = detected.NewAEChannel(addr);
        d->SetAEAvailable(true);
        d->SetRevision(0x0105);
    }
    // The own set has no parametric channel, so this one is added with its number and
    // availability.
    TPaxChannel* dp = detected.NewPaxChannel(0x0300, 2);
    dp->SetAvailable(true);

    own.UpdateFromDetect(detected);
    EXPECT_EQ(own.SystemType(), TAESystemType::stZelk7);
    ASSERT_EQ(own.AECount(), 2);
    EXPECT_EQ(own.GetAEChannel(0)->HWChannel(), 0x0200);   // the enabled channel moved
    EXPECT_TRUE(own.GetAEChannel(0)->AEAvailable());
    EXPECT_TRUE(own.GetAEChannel(0)->AEEnabled());
    EXPECT_FLOAT_EQ(own.GetAEChannel(0)->Threshold(), 50);
    EXPECT_EQ(own.GetAEChannel(0)->Revision(), 0x0105);
    // The dropped 0x0101 does not return under the new address with its old settings: 0x0201
    // enters as a new channel.
    EXPECT_EQ(own.GetAEChannel(1)->HWChannel(), 0x0201);   // new: added, not enabled
    EXPECT_FALSE(own.GetAEChannel(1)->AEEnabled());
    EXPECT_TRUE(own.GetAEChannel(1)->AEAvailable());
    ASSERT_EQ(own.PaxCount(), 1);
    EXPECT_EQ(own.GetPaxChannel(0)->Channel(), 2);
    EXPECT_TRUE(own.GetPaxChannel(0)->Available());
}

TEST_F(ParAdminTest, ClockProperties)
{
    TParAdmin pa;
    EXPECT_EQ(pa.TimeBaseRate(), 10000000);
    // Setting a rate leaves TR switched on and fixes the clock relative to the base: 10 MHz / 2.5
    // MHz = 4, a period of 4e-7 s.
    pa.SetTRSampleRate(2500000);
    EXPECT_TRUE(pa.TREnabled());
    EXPECT_DOUBLE_EQ(pa.TRClock().Period, 4e-7);
    EXPECT_DOUBLE_EQ(pa.TRClockRelative(), 4);
    pa.SetTRSamplesPerSet(1000);
    // 1000 samples of 0.4 µs each; the product is not exact in floating point, hence the
    // tolerance.
    EXPECT_NEAR(pa.TRPageLengthus(), 400, 1e-9);
    // A factor of 0 would give a period of zero; the result is that of factor 1, the base period.
    pa.SetTRClockRelative(0);
    EXPECT_DOUBLE_EQ(pa.TRClock().Period, 1e-7);
}

} // namespace
