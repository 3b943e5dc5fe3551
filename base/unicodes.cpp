/*
 * Moves text into and out of fixed binary fields. Writing converts to UTF-8, cut between
 * characters; reading tries UTF-8 first and falls back to Windows-1252 when the bytes do not
 * survive a round trip. The length-prefixed and byte-array functions only adapt their arguments,
 * so the rules for cutting, zero bytes and fallback sit in StringToUtf8Buf and Utf8BufToString.
 */
#include "base/unicodes.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace {

// 0x80..0x9F of Windows-1252; the rest of the code page equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,   // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,   // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,   // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,   // 98
};

} // namespace

void StrCopyAnsi(void* dest, size_t destSize, const char* source)
{
    // A source of destSize bytes or more fills the field without a terminator, which
    // CompareIdentField allows for.
    const size_t n = source ? std::min(std::strlen(source), destSize) : 0;
    std::memcpy(dest, source, n);
    std::memset(static_cast<char*>(dest) + n, 0, destSize - n);
}

int CompareAnsiZ(const char* a, const char* b)
{
    // A null pointer compares as an empty string. strcmp promises only the sign of its result,
    // hence the mapping to -1, 0 and 1.
    const int r = std::strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareIdentField(const void* field, size_t fieldSize, const char* ident)
{
    const char* f = static_cast<const char*>(field);
    // Bounded by fieldSize, because a full field has no terminator to stop at.
    const size_t flen = strnlen(f, fieldSize);
    const size_t ilen = std::strlen(ident);
    const int r = std::memcmp(f, ident, std::min(flen, ilen));
    if (r != 0)
        return r < 0 ? -1 : 1;
    // With the common part equal the shorter one sorts first: "AB" against "ABC" gives -1.
    return flen < ilen ? -1 : (flen > ilen ? 1 : 0);
}

int StringToUtf8Buf(uint8_t* dest, int size, const QString& text)
{
    if (size <= 0)
        return 0;
    // Only the first byte is written here; the rest of the field keeps its content, and
    // Utf8BufToString stops at that zero.
    if (text.isEmpty()) {
        dest[0] = 0;
        return 0;
    }
    std::memset(dest, 0, size_t(size));
    const qsizetype nul = text.indexOf(QChar(0));
    const QByteArray utf8 = (nul >= 0 ? text.left(nul) : text).toUtf8();
    qsizetype n = utf8.size();
    if (n > size) {
        // Cut before the character that no longer fits whole: back up over
        // continuation bytes to the start of the split character.
        n = size;
        // Looks at the first byte cut off. For "abc€" in 4 bytes, byte 4 is 0x82, a continuation,
        // so n drops to 3, where the lead byte 0xE2 ends the loop and "abc" is stored.
        while (n > 0 && (uint8_t(utf8[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dest, utf8.constData(), size_t(n));
    return int(n);
}

void StringToUtf8Short(uint8_t* dest, int maxLen, const QString& text)
{
    // The length must fit the single prefix byte.
    maxLen = std::clamp(maxLen, 0, 255);
    dest[0] = uint8_t(StringToUtf8Buf(dest + 1, maxLen, text));
}

QString Cp1252ToString(const uint8_t* data, int64_t length)
{
    QString r;
    r.resize(qsizetype(length));
    for (int64_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        r[qsizetype(i)] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return r;
}

QByteArray StringToCp1252(const QString& text)
{
    QByteArray r;
    r.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            r.append(char(u));
            continue;
        }
        // Reverse lookup by position: U+2019 is entry 18 and becomes 0x92. A character stored as a
        // surrogate pair is visited twice and gives two "?".
        const auto* hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), u);
        r.append(hit != std::end(kCp1252High) ? char(0x80 + (hit - std::begin(kCp1252High))) : '?');
    }
    return r;
}

QString Utf8BufToString(const uint8_t* data, int64_t length)
{
    if (!data)
        return QString();
    // The text ends at its first zero byte: what follows in the field is
    // left-over bytes, not text (our writers never put a zero inside one).
    if (length < 0)
        length = int64_t(std::strlen(reinterpret_cast<const char*>(data)));
    else if (const void* nul = std::memchr(data, 0, size_t(length)))
        length = static_cast<const uint8_t*>(nul) - data;
    if (length == 0)
        return QString();
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(length));
    // An initial BOM is kept as U+FEFF, as it is in the bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // A lone 0xE9 is not valid UTF-8, so it is read as Windows-1252 "é". The whole field switches,
    // not just the offending byte.
    if (!decoder.hasError() && text.toUtf8() == bytes)
        return text;
    return Cp1252ToString(data, length);
}

QString Utf8ShortToString(const uint8_t* field)
{
    return Utf8BufToString(field + 1, field[0]);
}

QString Utf8BytesToString(const QByteArray& bytes)
{
    return Utf8BufToString(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}
