/*
 * Converts between the clock, level and address forms of the acquisition system and formats some
 * of them as text. The functions keep no state between calls apart from one constant locale
 * object. Clock periods are in seconds, and the setters pass through one rounding step to whole
 * nanoseconds. Hardware addresses come in a 16-bit and a longer form, and the address functions
 * tell them apart by value alone.
 */
#include "storage/aetypes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/mathutil.h"

const QLocale& InvariantFormat()
{
    static const QLocale invariant = [] {
        QLocale l(QLocale::C);
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    return invariant;
}

int64_t PeriodToRate(const TBaseClock& Clock)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative periods.
    if (!(Clock.Period > 0.0) || !std::isfinite(Clock.Period))
        return 0;
    const double rate = 1.0 / Clock.Period;
    // A tiny period can give infinity or a rate beyond int64, whose limit is about 9.22e18, so the
    // test precedes the conversion.
    if (!std::isfinite(rate) || std::fabs(rate) >= 9.2e18)
        return 0;
    return RoundEven(rate);
}

namespace {

// "##0.0000##": at least one integer digit, four to six decimals.
QString FormatMilliseconds(double ms)
{
    // Uses the default locale, not InvariantFormat, so the decimal sign may be a comma and has to
    // be looked up before the zeros are cut.
    const QLocale loc;
    QString s = loc.toString(ms, 'f', 6);
    const QChar point = loc.decimalPoint().isEmpty() ? QChar('.') : loc.decimalPoint().at(0);
    const qsizetype dot = s.lastIndexOf(point);
    if (dot < 0)
        return s;
    qsizetype keep = s.size();
    // Stops with four decimals left: 12.500000 becomes 12.5000, while 12.345670 becomes 12.34567.
    while (keep > dot + 5 && s.at(keep - 1) == QChar('0'))
        --keep;
    s.truncate(keep);
    return s;
}

}  // namespace

QString FormatDuration(int32_t TimeBase, int64_t Ticks)
{
    double seconds = 0.0;
    if (TimeBase != 0) {
        // |INT64_MIN| does not fit an int64; take the magnitude as a double.
        seconds = std::fabs(static_cast<double>(Ticks)) / std::fabs(static_cast<double>(TimeBase));
    }
    const double whole = std::trunc(seconds);
    const int64_t days = static_cast<int64_t>(std::trunc(whole / 86400.0));
    const int64_t secOfDay = static_cast<int64_t>(std::fmod(whole, 86400.0));
    const int hh = static_cast<int>(secOfDay / 3600);
    const int mm = static_cast<int>((secOfDay / 60) % 60);
    const int ss = static_cast<int>(secOfDay % 60);
    const QString clock = QString::asprintf("%02d:%02d:%02d", hh, mm, ss);
    const double ms = (seconds - whole) * 1000.0;
    return QString::asprintf("%3lld ", static_cast<long long>(days)) + clock + QLatin1Char(' ') +
           FormatMilliseconds(ms);
}

double ClockToMS(const TBaseClock& Clock)
{
    return Clock.Period * 1000.0;
}

double ClockToUS(const TBaseClock& Clock)
{
    return Clock.Period * 1000000.0;
}

double ClockToMHz(const TBaseClock& Clock)
{
    if (!(Clock.Period > 0.0))
        return 0.0;
    return 1.0 / ClockToUS(Clock);
}

double ClockRatio(const TBaseClock& Clock, double APeriod)
{
    return APeriod / Clock.Period;
}

void RoundBaseClock(TBaseClock& Clock, double APeriod)
{
    constexpr double p = 1e-9;
    const double n = APeriod / p;
    // Rounds to the nearest nanosecond, halves away from zero: 12.6 ns becomes 13 and -12.6
    // becomes -13. A period below half a nanosecond ends up as 0.
    Clock.Period = p * std::trunc(APeriod >= 0 ? n + 0.5 : n - 0.5);
}

void RateToClock(TBaseClock& Clock, double ARate)
{
    // A rate of 0 has no period and leaves the clock as it was.
    if (ARate != 0.0)
        RoundBaseClock(Clock, 1.0 / ARate);
}

void ScaleClock(TBaseClock& Clock, double ABase, double AFactor)
{
    RoundBaseClock(Clock, ABase * AFactor);
}

float DecibelToFactor(float ADecibel)
{
    return std::pow(10.0f, ADecibel / 20.0f);
}

float FactorToDecibel(float AFactor)
{
    // Zero, negative and NaN factors have no logarithm and give 0 dB, the same result as a factor
    // of 1.
    if (!(AFactor > 0.0f))
        return 0.0f;
    return 20.0f * std::log10(AFactor);
}

TPulsePauseRange GetPulsePauseRange(TAESystemType ASystem)
{
    switch (ASystem) {
    case TAESystemType::stQob3:
    case TAESystemType::stZelk4:
    case TAESystemType::stZelk5:
        return {4, 48, 1020};
    default:
        return {1, 10, 3200};
    }
}

int32_t QuantizeToRange(const TPulsePauseRange& ARange, float AValue)
{
    // Limited in the floating domain first, so a huge or NaN value cannot
    // reach the integer conversion.
    double v = std::isnan(AValue) ? double(ARange.Min) : double(AValue);
    v = std::clamp(v, double(ARange.Min), double(ARange.Max));
    const int32_t step = ARange.Step > 0 ? ARange.Step : 1;
    // Rounds down to a multiple of the step, so 50.9 with step 4 gives 48. Min should itself be a
    // multiple of the step, or the result can fall below it.
    return int32_t(std::trunc(v / step)) * step;
}

namespace {

QString HexPair(int a, int b)
{
    return QString::asprintf("%02X.%02X", a & 0xFF, b & 0xFF);
}

} // namespace

QString HWChannelAddrText(THWChannelAddr AAddr, bool AAlwaysSuffix)
{
    if (AAddr >= 0 && AAddr < 65536) {
        const int board = (AAddr >> 8) & 0xFF;
        const int chan = AAddr & 0x3F;
        // Bits 6 and 7 select the suffix letter and the low six bits the channel: 0x0245 reads as
        // board 2, channel 5, letter b, giving "02.05.b".
        const int onBoard = (AAddr >> 6) & 3;
        if (board == 0)
            return QString::number(AAddr);
        QString s = HexPair(board, chan);
        if (AAlwaysSuffix || onBoard != 0)
            s += QLatin1Char('.') + QChar(char16_t(u'a' + onBoard));
        return s;
    }
    const int first = (AAddr >> 16) & 0xFF;
    const int second = (AAddr >> 8) & 0xFF;
    const int sub = AAddr & 0xFF;
    if (second == 0)
        return HexPair(first, sub);
    QString s = HexPair(first, second);
    // Without a sub-channel the forced suffix names the first one, as the
    // 16-bit form does.
    if (AAlwaysSuffix || sub >= 1)
        s += QLatin1Char('.') + QChar(char16_t(u'a' + (sub >= 1 ? sub - 1 : 0)));
    return s;
}

QString BoardAddrText(THWChannelAddr AAddr)
{
    if (AAddr >= 0 && AAddr < 65536)
        return HexPair((AAddr >> 8) & 0xFF, AAddr & 0x3F);
    return HexPair((AAddr >> 16) & 0xFF, (AAddr >> 8) & 0xFF);
}

int32_t NormalizedHWAddr(THWChannelAddr AAddr)
{
    if (AAddr < 0 || AAddr >= 65536)
        return AAddr;
    // Moves bits 6 and 7 to the bottom so that the sub-channels of one channel become neighbours:
    // 0x0205 gives 0x0814 and 0x0245 gives 0x0815.
    return ((AAddr & ~0xC0) << 2) | ((AAddr >> 6) & 3);
}
