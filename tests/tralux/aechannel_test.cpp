// Acquisition channels: conversion factors, channel numbering, preamplifier
// power, the 512- and 256-byte records at their byte offsets (the gain
// asymmetry of the AE record pinned), and the XML gain rule.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include <QDomDocument>
#include <QTemporaryDir>
#include <cstring>

#include "base/fileclas.h"
#include "base/xmlserializer.h"
#include "tralux/core/aechannel.h"
#include "tralux/core/dktinpdev.h"
#include "tralux/core/paradmin.h"
#include "traluxfix.h"

namespace {

// The catalogue is missing in the tests: every id gives the default device
// 0 ("<undefined>", 34 dB, AC input).
using Channels = TTraluxTest;

// Assembles the value from single bytes, low byte first, so the result depends neither on the
// host's byte order nor on the offset's alignment.
uint16_t U16(const uint8_t* b, int off) { return uint16_t(b[off] | (b[off + 1] << 8)); }
// Copies through memcpy because a float in these records may start at an odd offset, such as 179;
// a cast pointer would be an unaligned read. The bytes are taken in host order, so the host must
// be little-endian like the record.
float F32(const uint8_t* b, int off)
{
    float f;
    std::memcpy(&f, b + off, 4);
    return f;
}

TEST_F(Channels, ConversionFactors)
{
    TAEChannel ch;
    EXPECT_EQ(ch.HWChannelCode(), THWChannelCode::hwccDektP);
    EXPECT_FLOAT_EQ(ch.PreampGaindB(), 34.0f);
    // 34 dB is a factor of 50.119, not 50, hence 3.0445 here against 3.0518 µV per step once the
    // gain is set from the exact factor 50 below.
    EXPECT_NEAR(ch.ADC2uVFactor(true), 3.04454, 1e-4);
    ch.SetPreampGaindB(FactorToDecibel(50));
    EXPECT_NEAR(ch.ADC2uVFactor(true), 3.0517578, 1e-5);   // 100 mV over 32768 steps
    EXPECT_NEAR(ch.TR2mVFactor(), 0.0030517578, 1e-8);
    // 250 dB is far beyond the converter's range, so the result is limited to the largest step
    // instead of overflowing.
    EXPECT_EQ(ch.dBtoADC(250), 32767);
    EXPECT_EQ(ch.MaxAbsADCVal(), 32767);

    TAEChannel d2;
    d2.SetHWChannelCode(THWChannelCode::hwccDekt2);
    d2.SetDekt2FBGain(TDekt2_FBGain::fgX2);
    d2.SetPreampGaindB(0);
    // The extra bit halves the step and doubles the step count: 65536 steps of 38.147 µV and 32768
    // steps of 76.294 µV both span 2.5 V. The argument true selects the finer step.
    EXPECT_EQ(d2.ADCExtraBit(), 1);
    EXPECT_TRUE(d2.HasSquarer());
    EXPECT_FLOAT_EQ(d2.ADC2uVFactor(true), 38.14697265625f);
    EXPECT_FLOAT_EQ(d2.ADC2uVFactor(false), 76.2939453125f);
    EXPECT_EQ(d2.MaxAbsADCVal(), 65535);
    EXPECT_NEAR(d2.FBGainDB(), 6.0206, 1e-4);
}

// The channel takes system type, base clock and squared flag from the administration that made it,
// at the time of the call: the loop changes those on pa alone and the same channel gives a new
// factor.
TEST_F(Channels, EnergyFactorBySystemAndSquaredFlag)
{
    TParAdmin pa;
    TAEChannel* ch = pa.NewAEChannel(1);
    // A fixed 100 µV per step and a gain of 0 dB keep converter and preamplifier out of the
    // result, so the expected values follow from round numbers.
    ch->SetExplicitADC2uV(100);
    ch->SetPreampGaindB(0);
    struct Case {
        // stZelk6 keeps to 1e-7 s although its clock is set to 2e-7, while the other two systems
        // multiply by the clock given: 100 * 100 * 100 * 2e-7 = 0.2 and 100 * 1000 * 5e-8 = 0.005.
        TAESystemType system;
        double clock;
        bool squared;
        double expected;
    } cases[] = {
        {TAESystemType::stZelk6, 2e-7, true, 0.1},    // 100 * 100 * 100 * 1e-7
        {TAESystemType::stZelk6, 2e-7, false, 0.01},  // 100 * 1000 * 1e-7
        {TAESystemType::stQob3, 2e-7, true, 0.2},     // times the base clock
        {TAESystemType::stZelk4, 5e-8, false, 0.005},
    };
    for (const Case& c : cases) {
        pa.SetSystemType(c.system);
        pa.SetTRBaseClock(TBaseClock{c.clock});
        pa.SetSquaredEnergy(c.squared);
        EXPECT_NEAR(ch->ADC2euFactor(), c.expected, c.expected * 1e-6) << int(c.system) << " " << c.squared;
    }
    // A Dekt-4 channel always uses 1e-7 s.
    ch->SetHWChannelCode(THWChannelCode::hwccDekt4);
    // The last case left pa at a clock of 5e-8 s with squared energy off. The result is still 100
    // * 100 * 100 * 1e-7 = 0.1, so the clock is ignored and the argument, not pa's flag, chooses
    // the squared formula.
    EXPECT_NEAR(ch->ADC2euFactor(true), 0.1, 1e-7);
}

TEST_F(Channels, ThresholdSnapsToTheConverterGrid)
{
    TAEChannel ch;
    ch.SetExplicitADC2uV(100);
    ch.SetPreampGaindB(0);
    // 45 dB = 177.8 µV = 1.78 steps -> 2 steps = 200 µV = 46.0206 dB.
    EXPECT_EQ(ch.dBtoADC(45), 2);
    EXPECT_NEAR(ch.CalcExactdBAE(45), 46.0206, 1e-4);
    ch.SetAdjustedThreshold(45);
    EXPECT_NEAR(ch.Threshold(), 46.0206, 1e-4);
    // 100000 is cut to 32767 steps; at 100 µV each that is 3.2767 V, or 20 * log10(3276700) =
    // 130.3087 dB.
    ch.SetThrADCValue(100000);   // limited to the largest value
    EXPECT_NEAR(ch.Threshold(), 130.3087, 1e-3);
}

// Enabled channels come first: in hardware order each keeps its number unless it is 0 or already
// taken. The rest get the lowest free numbers. In the second case the first channel keeps 2, the 0
// becomes 1, the repeated 2 becomes 3, and the disabled channel finds its 1 taken and gets 4.
TEST_F(Channels, AdjustChannelNumbers)
{
    struct Case {
        std::vector<std::pair<int, bool>> in;   // number, AE enabled; in hardware order
        std::vector<int> out;
    } cases[] = {
        {{{3, true}, {3, true}, {0, false}}, {3, 1, 2}},
        {{{2, true}, {0, true}, {2, true}, {1, false}}, {2, 1, 3, 4}},
        {{{1, false}, {1, true}}, {2, 1}},     // a disabled channel keeps nothing
        {{{5, true}, {4, true}}, {5, 4}},
    };
    for (const Case& c : cases) {
        TAEChannelList list;
        // Added in reverse to show the list is sorted by address first.
        for (int i = int(c.in.size()) - 1; i >= 0; --i) {
            auto* ch = new TAEChannel();
            // The address rises with the index, so after sorting, position i of the list belongs
            // to entry i of the case and can be compared with out directly.
            ch->SetHWChannel(0x0100 + i);
            ch->SetLogChannel(uint16_t(c.in[size_t(i)].first));
            ch->SetAEEnabled(c.in[size_t(i)].second);
            list.Add(ch);
        }
        list.AdjustChannelNumbers();
        std::vector<int> got;
        for (TAEChannel* ch : list)
            got.push_back(ch->Channel());
        EXPECT_EQ(got, c.out);
        EXPECT_TRUE(list.UniqueLogNumbers());
    }
}

// The input mode decides what becomes of the voltage asked for: the two DCx modes limit it to a
// range, Mode1 gives 28 V and Mode2 gives 0 V whatever is asked, and dktim_NA takes it as it is.
TEST_F(Channels, PreampPowerByInputMode)
{
    TAEChannel ch;
    ch.SetHWChannelCode(THWChannelCode::hwccDekt2);
    // At this revision the lower limit is 8 V, which is why 2 V becomes 8; the upper limit shows
    // in 30 becoming 28.
    ch.SetABRevision(700);
    struct Case {
        TDktInputMode mode;
        float asked;
        float expected;
    } cases[] = {
        {TDktInputMode::dktim_Mode3_DCxV200Ohm, 2, 8},
        {TDktInputMode::dktim_Mode4_DCxV50Ohm, 30, 28},
        {TDktInputMode::dktim_Mode3_DCxV200Ohm, 12, 12},
        {TDktInputMode::dktim_Mode1_DC28V50Ohm, 2, 28},
        {TDktInputMode::dktim_Mode2_AC0V100kOhm, 12, 0},
        {TDktInputMode::dktim_NA, 7, 7},
    };
    for (const Case& c : cases) {
        ch.SetDktInputMode(c.mode, c.asked);
        EXPECT_FLOAT_EQ(ch.DktPreampPowerV(), c.expected) << int(c.mode);
        // The flag means that some supply voltage is on, not that it is 28 V: it is also set at 7,
        // 8 and 12 V.
        EXPECT_EQ(ch.DC28V(), c.expected > 0);
    }
    ch.SetABRevision(771);   // later boards go down to 4 V
    ch.SetDktInputMode(TDktInputMode::dktim_Mode3_DCxV200Ohm, 2);
    EXPECT_FLOAT_EQ(ch.DktPreampPowerV(), 4);
}

// Pins the layout byte by byte, since files hold these records: a moved field would still survive
// a round trip through the same code, but would no longer match records already written.
TEST_F(Channels, AERecordGoldenBytesAndGainAsymmetry)
{
    TAEChannel ch;
    ch.SetLogChannel(7);
    // Wider than 16 bits on purpose, so that the cut to the record's 16-bit field shows as 0x2345
    // below and after loading.
    ch.SetHWChannel(0x12345);
    ch.SetRevision(0x0203);
    ch.SetAEAvailable(true);
    ch.SetTRAvailable(true);
    ch.SetTREnabled(true);
    ch.SetHWChannelCode(THWChannelCode::hwccDekt2);
    ch.SetDurDisTime(300);
    ch.SetRearmTimeMs(1.5f);
    ch.SetThreshold(45.5f);
    ch.SetTRTrigger(TTRTrigger::tmPool);
    ch.SetTRPreTrigger(-12);
    ch.SetSensorDescription(QStringLiteral("S\u00B5"));
    ch.SetPreAmpDescription(QStringLiteral("Pre"));
    ch.SetFilterDescription(2, QStringLiteral("F2"));
    ch.SetDekt2DigFltID(9);
    ch.SetDekt2FBGain(TDekt2_FBGain::fgX2);
    ch.SetDktInputMode(TDktInputMode::dktim_NA, 24.5f);
    ch.SetDekt2NotchStageCnt(2);
    ch.SetDekt2NotchFrequencies(0, 50);
    ch.SetDekt2NotchFrequencies(3, 150);
    ch.SetDekt2FBHPIdx(3);
    ch.SetPreampGaindB(40);

    // Left uninitialised, so the zeros checked in the gaps below must have been written by
    // SaveToBuffer itself; stale memory would otherwise end up in files.
    uint8_t b[512];
    ch.SaveToBuffer(b);
    // The explicit length makes the comparison include the terminating zero, which a plain C
    // string comparison would stop at.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 7), std::string("AEChan\0", 7));
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(U16(b, 8), 257);
    EXPECT_EQ(U16(b, 10), 512);
    EXPECT_EQ(U16(b, 12), 7);
    EXPECT_EQ(U16(b, 14), 0x2345);   // the low 16 bits only
    EXPECT_EQ(U16(b, 16), 0x0203);
    EXPECT_EQ(std::vector<int>(b + 20, b + 25), (std::vector<int>{1, 1, 1, 1, 2}));
    EXPECT_EQ(b[27], 1);
    EXPECT_FLOAT_EQ(F32(b, 28), 300);
    EXPECT_FLOAT_EQ(F32(b, 36), 1.5f);
    EXPECT_FLOAT_EQ(F32(b, 48), 45.5f);
    EXPECT_FLOAT_EQ(F32(b, 64), 40);          // the gain without the feedback gain
    EXPECT_EQ(U16(b, 70), 3);
    // A negative pre-trigger checks that the field is a signed 32-bit value: the four bytes are
    // joined low byte first and read as two's complement.
    EXPECT_EQ(int32_t(b[72] | b[73] << 8 | b[74] << 16 | b[75] << 24), -12);
    // Text is stored as UTF-8, so the one character µ takes two bytes, C2 B5. Field sizes
    // therefore count bytes, not characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 76), 4), std::string("S\xC2\xB5\0", 4));
    EXPECT_EQ(b[108], 'P');
    EXPECT_EQ(b[140], 0);
    EXPECT_EQ(b[156], 'F');
    EXPECT_EQ(b[172], 9);
    EXPECT_EQ(b[177], 1);
    EXPECT_FLOAT_EQ(F32(b, 179), 24.5f);      // unaligned
    EXPECT_EQ(b[183], 1);
    EXPECT_EQ(b[184], 2);
    EXPECT_FLOAT_EQ(F32(b, 187), 50);
    // The notch frequencies are consecutive floats from offset 187, so index 3 lies at 187 + 3 * 4
    // = 199.
    EXPECT_FLOAT_EQ(F32(b, 199), 150);
    EXPECT_EQ(b[203], 3);
    for (int off : {18, 19, 25, 26, 40, 41, 42, 43, 56, 58, 61, 62, 63, 185, 186, 204, 300, 511})
        EXPECT_EQ(b[off], 0) << off;

    TAEChannel back;
    ASSERT_TRUE(back.LoadFromBuffer(b));
    EXPECT_EQ(back.Channel(), 7);
    EXPECT_EQ(back.HWChannel(), 0x2345);
    EXPECT_EQ(back.HWChannelCode(), THWChannelCode::hwccDekt2);
    // The record holds the rearm time in milliseconds (1.5 at offset 36), while RearmTime gives
    // microseconds.
    EXPECT_FLOAT_EQ(back.RearmTime(), 1500);
    EXPECT_EQ(back.TRTrigger(), TTRTrigger::tmPool);
    EXPECT_EQ(back.SensorDescription(), QStringLiteral("S\u00B5"));
    EXPECT_EQ(back.FilterDescription(2), QStringLiteral("F2"));
    EXPECT_FLOAT_EQ(back.Dekt2NotchFrequencies(3), 150);
    // The record keeps the acquisition software's meaning: the stored gain
    // is read as a total gain, so a round trip loses the feedback gain
    // (6.02 dB at fgX2) and rounds to whole dB.
    EXPECT_FLOAT_EQ(back.PreampGaindB(), 34);
    // With a feedback gain of 1 nothing is subtracted on loading, so this pass shows the rounding
    // alone: 33.98 comes back as 34.
    ch.SetDekt2FBGain(TDekt2_FBGain::fgX1);
    ch.SetPreampGaindB(33.98f);
    ch.SaveToBuffer(b);
    ASSERT_TRUE(back.LoadFromBuffer(b));
    EXPECT_FLOAT_EQ(back.PreampGaindB(), 34);
}

// A refused record must leave the channel as it was, so the gain has to be checked before the
// first field is stored.
TEST_F(Channels, RecordWithAHostileGainIsRefusedUntouched)
{
    TAEChannel ch;
    ch.SetLogChannel(3);
    uint8_t b[512];
    ch.SaveToBuffer(b);
    const float inf = std::numeric_limits<float>::infinity();
    // NaN fails every ordered comparison, so a check of the form "gain > 200" would let it
    // through. 1e19 exceeds the 64-bit integer range and could not be rounded to an integer; 200.5
    // lies just past the limit.
    for (float gain : {std::nanf(""), inf, -inf, 1e19f, -1e19f, 200.5f}) {
        std::memcpy(b + 64, &gain, 4);  // little-endian host, as the fixtures
        TAEChannel back;
        // Both values differ from the record and from a new channel's defaults, so a partly loaded
        // record would show.
        back.SetLogChannel(9);
        back.SetPreampGaindB(21);
        EXPECT_FALSE(back.LoadFromBuffer(b)) << gain;
        EXPECT_EQ(back.Channel(), 9) << gain;
        EXPECT_FLOAT_EQ(back.PreampGaindB(), 21) << gain;
    }
    // The limit itself is accepted: 200 loads, 200.5 does not.
    const float edge = 200;
    std::memcpy(b + 64, &edge, 4);
    TAEChannel back;
    ASSERT_TRUE(back.LoadFromBuffer(b));
    EXPECT_EQ(back.Channel(), 3);
}

TEST_F(Channels, RecordsRefuseForeignHeaders)
{
    TAEChannel ch;
    uint8_t b[512];
    // One byte is changed at a time in a freshly saved record, so a refusal can come from that
    // byte alone. Version 257 is stored as 1, 1 and size 512 as 0, 2; writing 1 at offset 11
    // therefore turns the size into 256.
    struct Patch {
        int off;
        uint8_t value;
    } patches[] = {{0, 'X'}, {8, 0}, {9, 0}, {11, 1}};   // identifier, version 256, version 1, size 256
    for (const Patch& p : patches) {
        ch.SaveToBuffer(b);
        b[p.off] = p.value;
        TAEChannel back;
        EXPECT_FALSE(back.LoadFromBuffer(b)) << p.off;
    }
    TPaxChannel pax;
    uint8_t pb[256];
    pax.SaveToBuffer(pb);
    // The reverse mix-up: the high byte of the size turns 256 into 512, the size of an AE record.
    pb[11] = 2;
    EXPECT_FALSE(pax.LoadFromBuffer(pb));
}

TEST_F(Channels, PaxRecordGoldenBytes)
{
    TPaxChannel p;
    p.SetChannel(3);
    p.SetHWChannel(0x0107);
    p.SetAvailable(true);
    p.SetHighGain(true);
    p.SetPaxMode(TPaxChannelMode::pcmCurrent);
    p.SetOffset(-1.5f);
    p.SetFactor(2);
    EXPECT_EQ(p.Name(), QStringLiteral("PA3"));
    EXPECT_EQ(p.UnitText(), QStringLiteral("[mA]"));
    EXPECT_FLOAT_EQ(p.ADC2mVFactor(), 0.03125f);

    uint8_t b[256];
    p.SaveToBuffer(b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 8), std::string("PaxChan\0", 8));
    EXPECT_EQ(U16(b, 8), 257);
    EXPECT_EQ(U16(b, 10), 256);
    EXPECT_EQ(U16(b, 12), 3);
    EXPECT_EQ(U16(b, 14), 3);
    EXPECT_EQ(b[20], 1);
    EXPECT_EQ(b[21], 0);
    EXPECT_EQ(b[22], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 24), 4), std::string("PA3\0", 4));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 32), 11), "Param. Inp.");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 64), 16), "Parametric Input");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 192), 4), "[mA]");
    EXPECT_FLOAT_EQ(F32(b, 208), -1.5f);
    EXPECT_FLOAT_EQ(F32(b, 212), 2);
    EXPECT_EQ(U16(b, 216), 0x0107);
    EXPECT_EQ(b[218], 0);

    TPaxChannel back;
    ASSERT_TRUE(back.LoadFromBuffer(b));
    EXPECT_EQ(back.PaxMode(), TPaxChannelMode::pcmNA);   // the mode is not stored
    // The unit survives although the mode does not, because the unit's text is stored in the
    // record, at offset 192. Deriving it from the mode on loading would lose it.
    EXPECT_EQ(back.UnitText(), QStringLiteral("[mA]"));
    EXPECT_EQ(back.HWChannel(), 0x0107);
    EXPECT_TRUE(back.HighGain());
}

TEST_F(Channels, RecordsThroughAFile)
{
    const QString path = FDir.filePath("rec.bin");
    TAEChannel ch;
    ch.SetLogChannel(4);
    {
        TFile f(path);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(ch.Save(f));
        f.Close();
    }
    TFile f(path);
    ASSERT_TRUE(f.OpenReadShareDenyNone());
    TAEChannel back;
    ASSERT_TRUE(back.Load(f));
    EXPECT_EQ(back.Channel(), 4);
    TAEChannel more;
    // The file holds one record and the first Load has moved past it, so this one finds no bytes
    // and must report failure.
    EXPECT_FALSE(more.Load(f));   // short read at the end
}

// Older files give only the total gain. The preamplifier's share is found by subtracting the
// feedback gain, so it depends on Input/@Range, which stands after CalcGain in the document.
TEST_F(Channels, XmlGainFromTheOlderTotalGain)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArray("<AEChannel Channel=\"2\"><AE CalcGain=\"46\"/><Input Range=\"1\"/></AEChannel>")));
    TAEChannel ch;
    TXMLSerializer s;
    s.XMLIn(ch, doc.documentElement(), QStringLiteral("."));
    EXPECT_EQ(ch.Channel(), 2);
    EXPECT_EQ(ch.Dekt2FBGain(), TDekt2_FBGain::fgX2);
    EXPECT_FLOAT_EQ(ch.PreampGaindB(), 40);   // Round(46 - 6.02)

    // With "Input/@PreampGain" present, that value holds.
    ASSERT_TRUE(doc.setContent(
        QByteArray("<AEChannel><AE CalcGain=\"46\"/><Input Range=\"1\" PreampGain=\"21.5\"/></AEChannel>")));
    s.XMLIn(ch, doc.documentElement(), QStringLiteral("."));
    // The explicit value is taken unrounded, unlike the derived one, and CalcGain no longer has a
    // say.
    EXPECT_FLOAT_EQ(ch.PreampGaindB(), 21.5f);
}

TEST_F(Channels, XmlNamesOfAChannel)
{
    TAEChannel ch;
    ch.SetHWChannel(0x1A0);
    ch.SetRearmTimeMs(1.25f);
    ch.SetDekt2NotchFrequencies(0, 50);
    ch.SetDekt2NotchFrequencies(3, 60);
    // Set so that the description has something to write; the check below then proves that it is
    // left out, not merely empty.
    ch.SetPreAmpDescription(QStringLiteral("not written"));
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("AEChannel"));
    doc.appendChild(e);
    TXMLSerializer s;
    s.XMLOut(ch, e, QStringLiteral("."));
    // An indent of -1 adds no whitespace between elements, so the fragments can be searched for as
    // plain text.
    const QString xml = doc.toString(-1);
    for (const char* part : {"HWChannel=\"0x1A0\"", "RAT=\"1.25\"", "Frequency_0=\"50\"", "Frequency_3=\"60\"",
                             "Thr=", "<TR ", "<DigFilter ", "PreampGain=\"34\""})
        EXPECT_TRUE(xml.contains(QLatin1String(part))) << part << "\n" << xml.toStdString();
    for (const char* part : {"PreampDescription", "CalcGain", "SensorDescription"})
        EXPECT_FALSE(xml.contains(QLatin1String(part))) << part;

    TAEChannel back;
    s.XMLIn(back, e, QStringLiteral("."));
    EXPECT_FLOAT_EQ(back.RearmTime(), 1250);
    EXPECT_FLOAT_EQ(back.Dekt2NotchFrequencies(3), 60);
    EXPECT_EQ(back.HWChannel(), 0x1A0);
}

TEST_F(Channels, SubChannelsOfABoard)
{
    TParAdmin pa;
    // The position on the board is in bits 6 and 7 of the address: 0, 1 and 3 give 0x0100, 0x0140
    // and 0x01C0, leaving a gap at 0x0180.
    for (int pos : {0, 1, 3})
        pa.NewAEChannel(0x0100 | (pos << 6));
    // Counting stops at the first gap: positions 0 and 1 count, position 3 does not until 0x0180
    // is added, which makes it four.
    EXPECT_EQ(pa.FindHwAEChannel(0x0140)->SubChannels().size(), 2u);
    pa.NewAEChannel(0x0180);
    EXPECT_EQ(pa.FindHwAEChannel(0x01C0)->SubChannels().size(), 4u);
}

TEST_F(Channels, DigitalFilterText)
{
    TIIRDigFilterSetup f;
    f.Init(25, 850.5f, 4);
    EXPECT_EQ(f.ToText(), QStringLiteral("25 850.5 4"));
    TIIRDigFilterSetup g;
    // "-" and ";" separate numbers here; the hyphen is not a sign, so the second value is 400, not
    // -400.
    g.FromText(QStringLiteral("12.5-400;6"));
    EXPECT_EQ(g, (TIIRDigFilterSetup{12.5f, 400, 6}));
    g.FromText(QStringLiteral("x: 300 2"));
    // A field whose text is no number keeps its former value: "x:" leaves 12.5 in place while 300
    // and 2 are taken over.
    EXPECT_EQ(g, (TIIRDigFilterSetup{12.5f, 300, 2}));
    EXPECT_TRUE(g.IsValid());
    EXPECT_FALSE((TIIRDigFilterSetup{-1, -1, 2}).IsValid());
}

} // namespace
