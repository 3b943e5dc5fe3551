#include "tralux/core/wavereaders.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "base/errorhook.h"
#include "base/mathutil.h"
#include "base/safefile.h"

// --- TAnyReader --------------------------------------------------------------------------

TAnyReader::TAnyReader() = default;

void TAnyReader::Report(TReaderMessageKind AKind, const QString& AText) const
{
    if (FReport)
        FReport(AKind, AText);
    else
        ReportError(QString(), AText);
}

void TAnyReader::ClearData()
{
    TDataType().swap(FData);
    FSamples = 0;
    FSampleInterval = 0;
}

bool TAnyReader::Progress(int64_t ADone, int64_t ATotal)
{
    if (!FProgress || FProgress(ADone, ATotal))
        return true;
    FCancelled = true;
    ClearData();
    return false;
}

// --- numbers ------------------------------------------------------------------------------

bool ParseReaderFloat(const char* AFirst, const char* ALast, double& AValue)
{
    const char* i = AFirst;
    if (i == ALast)
        return false;
    if (*i == '+' || *i == '-')
        ++i;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    int digits = 0;
    while (i < ALast && digit(*i))
        ++i, ++digits;
    if (i < ALast && *i == '.') {
        ++i;
        while (i < ALast && digit(*i))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < ALast && (*i == 'e' || *i == 'E')) {
        ++i;
        if (i < ALast && (*i == '+' || *i == '-'))
            ++i;
        int expDigits = 0;
        while (i < ALast && digit(*i))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != ALast)
        return false;
    // The grammar is checked above; from_chars takes no leading "+".
    const char* first = AFirst + (*AFirst == '+' ? 1 : 0);
    double v = 0;
    const auto r = std::from_chars(first, ALast, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != ALast || !std::isfinite(v))
        return false;
    AValue = v;
    return true;
}

bool ParseReaderFloat(const QString& AText, double& AValue)
{
    const QByteArray s = AText.toLatin1();
    if (AText.size() != s.size())
        return false;
    return ParseReaderFloat(s.constData(), s.constData() + s.size(), AValue);
}

// --- TTXTReader --------------------------------------------------------------------------------

namespace {

// A line's text is kept up to this length (after its leading blanks): a
// longer line is no number, and what is shown of it ends there.
constexpr size_t MaxLineBytes = size_t(1) << 20;

inline bool Blank(char c)
{
    return uint8_t(c) <= 32;
}

inline const char* FindBreak(const char* p, const char* end)
{
    for (; p < end; ++p) {
        const auto c = uint8_t(*p);
        if (c <= '\r' && (c == '\n' || c == '\r'))
            return p;
    }
    return end;
}

// The bytes of a text file as the reader scans them: a file with a UTF-16
// byte-order mark transcoded to UTF-8 block by block, one with a UTF-8 mark
// without it, any other as it is.
class TTextSource {
public:
    TTextSource(QFile& AFile, int64_t ABlock) : FFile(AFile), FBlock(ABlock) {}

    // Reads the byte-order mark; false when the file cannot be read.
    bool Start()
    {
        FHead.resize(3);
        const qint64 n = FFile.read(FHead.data(), 3);
        if (n < 0)
            return false;
        FHead.resize(n);
        FRawDone = n;
        if (FHead.startsWith("\xEF\xBB\xBF")) {
            FHead.clear();
            FMarked = true;
        } else if (FHead.startsWith("\xFF\xFE") || FHead.startsWith("\xFE\xFF")) {
            FDecoder.emplace(FHead.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
            FMarked = true;
            FOut = QString(FDecoder->decode(QByteArrayView(FHead).sliced(2))).toUtf8();
            FUnitBytes = FHead.size() - 2;
            FHead.clear();
        }
        return true;
    }

    // Up to AMax bytes into ADest: their count, 0 at the end of the file,
    // -1 when a read fails.
    int64_t Read(char* ADest, int64_t AMax)
    {
        if (!FDecoder) {
            if (!FHead.isEmpty()) {
                const int64_t n = std::min<int64_t>(AMax, FHead.size());
                std::memcpy(ADest, FHead.constData(), size_t(n));
                FHead.remove(0, n);
                return n;
            }
            const qint64 n = FFile.read(ADest, AMax);
            if (n > 0)
                FRawDone += n;
            return n;
        }
        while (FOutPos == FOut.size()) {
            FOut.clear();
            FOutPos = 0;
            FRaw.resize(std::max<int64_t>(FBlock / 2, 2));
            const qint64 n = FFile.read(FRaw.data(), FRaw.size());
            if (n < 0)
                return -1;
            if (n == 0) {
                // An odd byte at the end is no character.
                if (FUnitBytes % 2 == 0)
                    return 0;
                FUnitBytes = 0;
                FOut = QByteArray("\xEF\xBF\xBD");
                break;
            }
            FRawDone += n;
            FUnitBytes += n;
            FOut = QString(FDecoder->decode(QByteArrayView(FRaw.constData(), n))).toUtf8();
        }
        const int64_t n = std::min<int64_t>(AMax, FOut.size() - FOutPos);
        std::memcpy(ADest, FOut.constData() + FOutPos, size_t(n));
        FOutPos += n;
        return n;
    }

    // The text of a trimmed line: UTF-8 in a file with a mark, else UTF-8
    // when the line is valid UTF-8 and Latin-1 when it is not.
    QString Text(const char* AFirst, const char* ALast) const
    {
        const QByteArrayView bytes(AFirst, ALast - AFirst);
        if (FMarked)
            return QString::fromUtf8(bytes);
        QStringDecoder d(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = d.decode(bytes);
        return d.hasError() ? QString::fromLatin1(bytes) : text;
    }

    // Bytes of the file read so far.
    int64_t RawDone() const { return FRawDone; }

private:
    QFile& FFile;
    int64_t FBlock;
    std::optional<QStringDecoder> FDecoder;
    QByteArray FHead, FRaw, FOut;
    qsizetype FOutPos = 0;
    int64_t FRawDone = 0;
    int64_t FUnitBytes = 0;
    bool FMarked = false;
};

} // namespace

bool TTXTReader::ReadFile(const QString& AFileName)
{
    return Read(AFileName, false);
}

QString PrintableLineText(const char* AFirst, const char* ALast)
{
    QString out;
    const auto* p = reinterpret_cast<const unsigned char*>(AFirst);
    const auto* end = reinterpret_cast<const unsigned char*>(ALast);
    auto escape = [&out](unsigned char b) { out += QString::asprintf("\\x%02X", unsigned(b)); };
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b >= 0x20 && b != 0x7F)
                out += QLatin1Char(char(b));
            else
                escape(b);
            ++p;
            continue;
        }
        // One UTF-8 sequence: its length from the lead byte, continuation
        // bytes after it, the shortest form, no surrogate, at most U+10FFFF.
        const int n = b >= 0xF0 ? (b <= 0xF4 ? 4 : 0) : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        char32_t cp = n == 4 ? b & 0x07 : n == 3 ? b & 0x0F : b & 0x1F;
        bool ok = n > 0 && end - p >= n;
        for (int i = 1; ok && i < n; ++i) {
            ok = (p[i] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        ok = ok && !(n == 3 && cp < 0x800) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            if (QChar::isPrint(cp)) {
                out += QString::fromUcs4(&cp, 1);
                p += n;
                continue;
            }
            for (int i = 0; i < n; ++i)
                escape(p[i]);
            p += n;
            continue;
        }
        escape(b);
        ++p;
    }
    return out;
}

QString ShortTextFileReason(const QStringList& ALines)
{
    const QString layout = QStringLiteral("a text file gives the sample interval, the sample count and then each "
                                          "sample on a line of its own.");
    if (ALines.size() == 1) {
        static const QRegularExpression Separators(QStringLiteral("[\\s,;]+"));
        const QStringList parts = ALines[0].split(Separators, Qt::SkipEmptyParts);
        double v = 0;
        const bool numbers =
            parts.size() > 1 && std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return ParseReaderFloat(p, v); });
        if (numbers)
            return QStringLiteral("All its values stand on one line; ") + layout;
    }
    return QStringLiteral("It holds only %1 %2; ").arg(ALines.size()).arg(ALines.size() == 1 ? "line" : "lines") + layout;
}

bool TTXTReader::ReadHead(const QString& AFileName)
{
    return Read(AFileName, true);
}

bool TTXTReader::Read(const QString& AFileName, bool AHeadOnly)
{
    ClearData();
    FList.clear();
    FMoreLines = false;
    FValuesRead = 0;
    FCancelled = false;
    FFailureReason.clear();
    QFile f;
    QString why;
    if (!OpenRegularFile(f, AFileName, true, &why)) {
        FFailureReason = QStringLiteral("File open error: ") + why;
        return false;
    }
    const int64_t total = f.size();
    TTextSource src(f, FBlockSize);
    if (!src.Start()) {
        FFailureReason = QStringLiteral("Read error: ") + f.errorString();
        return false;
    }

    int64_t lines = 0;          // lines seen
    int64_t errorLine = -1;     // a malformed line, reported once the file shows more than 3 lines
    QString errorText;
    bool stop = false;
    double interval = 0;

    auto invalid = [&](int64_t ALine, const char* a, const char* b) {
        errorLine = ALine;
        // (the bytes of a binary file are quoted escaped, never raw)
        errorText = PrintableLineText(a, b);
        // The file must have more than 3 lines before its numbers count.
        stop = ALine >= 3;
    };
    // One line, its bytes without the line break; ACut: the line was longer
    // than what is kept of it.
    auto line = [&](const char* a, const char* b, bool ACut) {
        while (a < b && Blank(*a))
            ++a;
        while (b > a && Blank(b[-1]))
            --b;
        const int64_t k = lines++;
        if (k < TextListLines) {
            FList << src.Text(a, b);
        } else if (k == TextListLines) {
            FMoreLines = true;
            if (AHeadOnly) {
                stop = true;
                return;
            }
        }
        if (errorLine >= 0) {
            stop = k >= 3;
            return;
        }
        double v = 0;
        if (k == 0) {
            if (ACut || !ParseReaderFloat(a, b, interval))
                invalid(k, a, b);
        } else if (k == 1) {
            // The array is made from the count: a negative or huge one is
            // refused before anything is allocated.
            const double rounded = !ACut && ParseReaderFloat(a, b, v) ? RoundEvenF(v) : -1;
            if (rounded < 0 || rounded > double(MaxReaderSamples)) {
                invalid(k, a, b);
                return;
            }
            FSampleInterval = interval;
            FSamples = int32_t(rounded);
            if (AHeadOnly)
                FData.reserve(size_t(std::min<int32_t>(FSamples, TextListLines - 2)));
            else
                FData.resize(size_t(FSamples));   // values from the file, the rest 0 at the end
        } else if (k - 2 < FSamples) {
            if (ACut || !ParseReaderFloat(a, b, v)) {
                invalid(k, a, b);
                return;
            }
            if (AHeadOnly)
                FData.push_back(float(v));
            else
                FData[size_t(k - 2)] = float(v);
            FValuesRead = int32_t(k - 1);
        }
        // Lines after the last sample are not read.
        if (!AHeadOnly && k >= 3 && k - 1 >= FSamples)
            stop = true;
    };

    std::vector<char> buf(size_t(3 * FBlockSize));
    size_t have = 0, pos = 0;
    bool eof = false;
    // A line longer than a block: its first MaxLineBytes (leading blanks
    // left out) and whether anything but blanks followed them.
    bool inLong = false, longCut = false;
    std::string longText;
    auto addLong = [&](const char* a, const char* b) {
        if (longText.empty())
            while (a < b && Blank(*a))
                ++a;
        const size_t take = std::min<size_t>(size_t(b - a), MaxLineBytes - longText.size());
        longText.append(a, take);
        for (a += take; a < b && !longCut; ++a)
            longCut = !Blank(*a);
    };
    auto endLong = [&](const char* a, const char* b) {
        addLong(a, b);
        line(longText.data(), longText.data() + longText.size(), longCut);
        inLong = longCut = false;
        std::string().swap(longText);
    };

    while (!stop) {
        if (pos > 0) {
            std::memmove(buf.data(), buf.data() + pos, have - pos);
            have -= pos;
            pos = 0;
        }
        if (!eof) {
            const int64_t n = src.Read(buf.data() + have, FBlockSize);
            if (n < 0) {
                FFailureReason = QStringLiteral("Read error: ") + f.errorString();
                ClearData();
                return false;
            }
            eof = n == 0;
            have += size_t(n);
            if (!Progress(src.RawDone(), total))
                return false;
        }
        const char* base = buf.data();
        const char* end = base + have;
        while (!stop) {
            const char* p = base + pos;
            const char* e = FindBreak(p, end);
            // An unfinished line, or a CR whose LF may be in the next block.
            if (e == end || (*e == '\r' && e + 1 == end && !eof))
                break;
            // A line is kept up to MaxLineBytes, however the blocks fell.
            if (inLong || size_t(e - p) > MaxLineBytes)
                endLong(p, e);
            else
                line(p, e, false);
            pos = size_t(e - base) + 1;
            if (*e == '\r' && e + 1 < end && e[1] == '\n')
                ++pos;
        }
        if (stop)
            break;
        if (eof) {
            // The last line has no break (a final break adds no line).
            if (inLong || have - pos > MaxLineBytes)
                endLong(base + pos, end);
            else if (pos < have)
                line(base + pos, end, false);
            break;
        }
        // An unfinished line longer than a block is kept in part; a CR at
        // the end stays for the next block.
        const size_t keep = have > pos && end[-1] == '\r' ? 1 : 0;
        if (inLong || have - pos > size_t(FBlockSize)) {
            inLong = true;
            addLong(base + pos, end - keep);
            pos = have - keep;
        }
    }

    // Lines are counted from 1, as editors and the import form's list do.
    if (errorLine >= 0 && lines > 3) {
        FFailureReason = QStringLiteral("Invalid input in line %1 : \"%2\"").arg(errorLine + 1).arg(errorText);
        Report(TReaderMessageKind::rmInformation, FFailureReason);
    }
    if (lines <= 3 && !FList.isEmpty())
        FFailureReason = ShortTextFileReason(FList);
    if (errorLine >= 0 || lines <= 3) {
        ClearData();
        FValuesRead = 0;
        return false;
    }
    if (!AHeadOnly)
        std::fill(FData.begin() + FValuesRead, FData.end(), 0.0f);
    return true;
}

// --- TDSFReader ----------------------------------------------------------------------------------

bool TDSFReader::ReadFile(const QString& AFileName)
{
    ClearData();
    FBuffer.clear();
    ClearHeader();
    FVersion = 0;
    FUnsupported = false;
    FUnsupportedReason.clear();
    FCancelled = false;
    FFailureReason.clear();
    QFile f;
    QString why;
    if (!OpenRegularFile(f, AFileName, true, &why)) {
        FFailureReason = QStringLiteral("File open error: ") + why;
        Report(TReaderMessageKind::rmError, QStringLiteral("File open error: %1 (%2)").arg(AFileName, why));
        return false;
    }
    const int64_t size = f.size();
    if (size <= 0 || size > int64_t(INT32_MAX))
        return false;
    // Read in parts, so that a long file can be stopped.
    FBuffer.resize(qsizetype(size));
    constexpr int64_t part = int64_t(8) << 20;
    for (int64_t done = 0; done < size;) {
        const qint64 n = f.read(FBuffer.data() + done, std::min(part, size - done));
        if (n <= 0) {
            FFailureReason = n < 0 ? QStringLiteral("Read error: ") + f.errorString()
                                   : QStringLiteral("The file became shorter while it was read.");
            FBuffer = QByteArray();
            return false;
        }
        done += n;
        if (!Progress(done, size)) {
            FBuffer = QByteArray();
            return false;
        }
    }

    const int64_t len = FBuffer.size();
    const char* buf = FBuffer.constData();
    int64_t pos = 0;
    while (pos < len && buf[pos] == '|') {
        const bool data = pos + 3 <= len && std::memcmp(FBuffer.constData() + pos, "|CS", 3) == 0;
        const int64_t n = data ? ReadFamosData(pos) : ReadFamosKey(pos);
        if (n <= 0) {
            // A damaged data entry refuses the samples of the whole file.
            if (data)
                ClearData();
            break;
        }
        pos += n;
        // Writers put line breaks or runs of blanks between entries.
        while (pos < len && (buf[pos] == '\r' || buf[pos] == '\n' || buf[pos] == ' ' || buf[pos] == '\t'))
            ++pos;
    }
    // The file's bytes are not needed once the samples are out.
    FBuffer = QByteArray();
    if (FUnsupported)
        ClearData();
    return true;
}

namespace {

// Why samples of a "|CP" number format other than 4-byte floats (7) are
// refused.
QString UnsupportedSamples(int ABytes, int AFormat)
{
    QString what;
    switch (AFormat) {
    case 1:
    case 2:
        what = QStringLiteral("8-bit integer");
        break;
    case 3:
    case 4:
        what = QStringLiteral("16-bit integer");
        break;
    case 5:
    case 6:
        what = QStringLiteral("32-bit integer");
        break;
    case 7:
        what = QStringLiteral("%1-byte floating-point").arg(ABytes);
        break;
    case 8:
        what = QStringLiteral("64-bit floating-point");
        break;
    case 11:
        what = QStringLiteral("Digital");
        break;
    case 13:
        what = QStringLiteral("48-bit integer");
        break;
    default:
        return QStringLiteral("Samples of number format %1 are not supported").arg(AFormat);
    }
    return what + QStringLiteral(" samples are not supported");
}

} // namespace

TDSFKeyItem TDSFReader::ParseFamosKey(const QString& AText)
{
    const qsizetype comma = AText.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {AText, QString()};
    return {AText.left(comma), AText.mid(comma + 1)};
}

void TDSFReader::InterpretKey(TDSFKeyItem& AItem)
{
    if (AItem.Key == QLatin1String("CF")) {
        if (AItem.Par.startsWith(QLatin1Char('2'))) {
            FVersion = 2;
            AItem.Par += QStringLiteral(" (FAMOS Version 3)");
        } else {
            FVersion = 1;
            AItem.Par += QStringLiteral(" (FAMOS Version 2)");
        }
        return;
    }
    const QStringList f = AItem.Par.split(QLatin1Char(','));
    if (AItem.Key == QLatin1String("CP")) {
        // "1,<length>,<buffer>,<bytes>,<number format>,<bits>,...": only
        // 4-byte IEEE floats (format 7) are read.
        bool okBytes = false, okFormat = false;
        const int bytes = f.size() > 3 ? f[3].trimmed().toInt(&okBytes) : 0;
        const int format = f.size() > 4 ? f[4].trimmed().toInt(&okFormat) : 0;
        if (!okBytes || !okFormat || bytes != 4 || format != 7) {
            FUnsupported = true;
            if (okBytes && okFormat)
                FUnsupportedReason = UnsupportedSamples(bytes, format);
        }
    } else if (AItem.Key == QLatin1String("CD")) {
        // "<version>,<length>,<dx>,...": dx is the sample interval in seconds.
        double dx = 0;
        if (f.size() > 2 && ParseReaderFloat(f[2].trimmed(), dx) && dx > 0)
            FSampleInterval = dx;
    }
}

int64_t TDSFReader::ReadFamosKey(int64_t APos)
{
    const int64_t semi = FBuffer.indexOf(';', APos);
    if (semi < 0)
        return 0;
    TDSFKeyItem item = ParseFamosKey(QString::fromLatin1(FBuffer.constData() + APos + 1, semi - APos - 1));
    InterpretKey(item);
    FHeader.push_back(item);
    return semi - APos + 1;
}

int64_t TDSFReader::ReadFamosData(int64_t APos)
{
    const int64_t len = FBuffer.size();
    // The positions just after the first four commas of the entry.
    int64_t after[4] = {};
    int64_t p = APos;
    const int needed = FVersion == 2 ? 4 : 3;
    for (int i = 0; i < needed; ++i) {
        const int64_t c = FBuffer.indexOf(',', p);
        if (c < 0)
            return 0;
        after[i] = c + 1;
        p = c + 1;
    }
    // The count field lies between the second and the third comma.
    const QByteArray countText = FBuffer.mid(after[1], after[2] - 1 - after[1]).trimmed();
    bool ok = false;
    const qint64 count = countText.toLongLong(&ok);
    if (!ok || count < 0)
        return 0;
    int64_t samples = 0;
    int64_t start = 0;
    if (FVersion == 2) {
        // The byte count covers the buffer field, its comma and the data.
        const int64_t data = count - (after[3] - after[2]);
        if (data < 0)
            return 0;
        samples = data / 4;
        start = after[3];
    } else {
        samples = count;
        start = after[2];
    }
    if (samples > MaxReaderSamples || start + samples * 4 > len)
        return 0;
    const int64_t semi = FBuffer.indexOf(';', start + samples * 4);
    if (semi < 0)
        return 0;
    FHeader.push_back({QStringLiteral("CS"), QStringLiteral("%1 samples").arg(samples)});
    if (samples == 0) {
        // Nothing to import: refused with its reason (and no copy of no bytes).
        ClearData();
        FUnsupported = true;
        FUnsupportedReason = QStringLiteral("The data entry holds no samples");
        return semi - APos + 1;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(FBuffer.constData() + start);
    if constexpr (std::endian::native == std::endian::little) {
        // In parts of 2 M samples (a few milliseconds each), so that a long
        // file can be stopped here too.
        FData.clear();   // (a later entry replaces the samples)
        FData.reserve(size_t(samples));
        constexpr int64_t part = int64_t(2) << 20;
        for (int64_t done = 0; done < samples; done += part) {
            if (!Progress(FBuffer.size(), FBuffer.size())) {
                ClearData();
                return 0;
            }
            const int64_t n = std::min(part, samples - done);
            FData.resize(size_t(done + n));
            std::memcpy(FData.data() + done, b + 4 * done, size_t(n) * 4);
        }
    } else {
        FData.resize(size_t(samples));
        for (int64_t i = 0; i < samples; ++i) {
            const uint32_t u = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
                               uint32_t(b[4 * i + 3]) << 24;
            float v;
            std::memcpy(&v, &u, 4);
            FData[size_t(i)] = v;
        }
    }
    FSamples = int32_t(samples);
    return semi - APos + 1;
}
