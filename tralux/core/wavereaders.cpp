#include "tralux/core/wavereaders.h"

#include <QFile>
#include <QStringDecoder>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/errorhook.h"
#include "base/mathutil.h"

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
    FData.clear();
    FSamples = 0;
    FSampleInterval = 0;
}

// --- numbers and lines --------------------------------------------------------------------------

bool ParseReaderFloat(const QString& AText, double& AValue)
{
    const QByteArray s = AText.toLatin1();
    if (AText.size() != s.size() || s.isEmpty())
        return false;
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (s[i] == '+' || s[i] == '-')
        ++i;
    qsizetype digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    // The grammar is checked above; from_chars takes no leading "+".
    const char* first = s.constData() + (s[0] == '+' ? 1 : 0);
    double v = 0;
    const auto r = std::from_chars(first, s.constData() + n, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.constData() + n || !std::isfinite(v))
        return false;
    AValue = v;
    return true;
}

QStringList SplitTextLines(const QByteArray& ABytes)
{
    QString text;
    auto decode = [&](QStringConverter::Encoding enc, qsizetype skip) {
        QStringDecoder d(enc, QStringConverter::Flag::Stateless);
        text = d.decode(QByteArrayView(ABytes).sliced(skip));
        return !d.hasError();
    };
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        decode(QStringConverter::Utf8, 3);
    else if (ABytes.startsWith("\xFF\xFE"))
        decode(QStringConverter::Utf16LE, 2);
    else if (ABytes.startsWith("\xFE\xFF"))
        decode(QStringConverter::Utf16BE, 2);
    else if (!decode(QStringConverter::Utf8, 0))
        text = QString::fromLatin1(ABytes);

    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

namespace {

// Trims every character up to the blank (controls included) at both ends.
QString TrimLow(const QString& s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 32)
        ++a;
    while (b > a && s[b - 1].unicode() <= 32)
        --b;
    return s.mid(a, b - a);
}

} // namespace

// --- TTXTReader --------------------------------------------------------------------------------

bool TTXTReader::ReadFile(const QString& AFileName)
{
    ClearData();
    FList.clear();
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    f.close();
    for (const QString& line : SplitTextLines(bytes))
        FList << TrimLow(line);
    if (FList.size() <= 3)
        return false;

    auto invalid = [this](int line) {
        Report(TReaderMessageKind::rmInformation,
               QStringLiteral("Invalid input in line %1 : \"%2\"").arg(line).arg(FList[line]));
        ClearData();
        return false;
    };
    double interval = 0;
    if (!ParseReaderFloat(FList[0], interval))
        return invalid(0);
    double count = 0;
    if (!ParseReaderFloat(FList[1], count))
        return invalid(1);
    const double rounded = RoundEvenF(count);
    // The array is made from the count: a negative or huge one is refused
    // before anything is allocated.
    if (rounded < 0 || rounded > double(MaxReaderSamples))
        return invalid(1);
    FSampleInterval = interval;
    FSamples = int32_t(rounded);
    FData.assign(size_t(FSamples), 0.0f);
    const int32_t last = int32_t(std::min<int64_t>(int64_t(FList.size()) - 2, FSamples));
    for (int32_t i = 0; i < last; ++i) {
        double v = 0;
        if (!ParseReaderFloat(FList[i + 2], v))
            return invalid(i + 2);
        FData[size_t(i)] = float(v);
    }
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
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        Report(TReaderMessageKind::rmError, QStringLiteral("File open error: ") + AFileName);
        return false;
    }
    const int64_t size = f.size();
    if (size <= 0 || size > int64_t(INT32_MAX))
        return false;
    FBuffer = f.read(size);
    if (FBuffer.size() != size)
        return false;

    const int64_t len = FBuffer.size();
    const char* buf = FBuffer.constData();
    int64_t pos = 0;
    while (pos < len && buf[pos] == '|') {
        const bool data = pos + 3 <= len && std::memcmp(FBuffer.constData() + pos, "|CS", 3) == 0;
        const int64_t n = data ? ReadFamosData(pos) : ReadFamosKey(pos);
        if (n <= 0) {
            // A damaged data entry refuses the samples of the whole file.
            if (data) {
                FData.clear();
                FSamples = 0;
            }
            break;
        }
        pos += n;
        while (pos < len && (buf[pos] == '\r' || buf[pos] == '\n'))
            ++pos;
    }
    if (FUnsupported)
        ClearData();
    return true;
}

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
        if (!okBytes || !okFormat || bytes != 4 || format != 7)
            FUnsupported = true;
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
    FData.resize(size_t(samples));
    const auto* b = reinterpret_cast<const uint8_t*>(FBuffer.constData() + start);
    for (int64_t i = 0; i < samples; ++i) {
        const uint32_t u = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
                           uint32_t(b[4 * i + 3]) << 24;
        float v;
        std::memcpy(&v, &u, 4);
        FData[size_t(i)] = v;
    }
    FSamples = int32_t(samples);
    FHeader.push_back({QStringLiteral("CS"), QStringLiteral("%1 samples").arg(samples)});
    return semi - APos + 1;
}
