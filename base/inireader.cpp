/*
 * Parses INI bytes into arrays of positions and answers typed look-ups by binary search. Loading
 * goes over the text twice, once to count and once to record sections and entries, then sorts both
 * arrays; values are decoded only when a read method asks for them. The searches depend on names
 * being folded the same way at load and at look-up, on one byte order for sorting and searching,
 * and on text and name buffers that stay unchanged after loading.
 */
#include "base/inireader.h"

#include <QChar>
#include <QLocale>

#include <algorithm>
#include <cstring>

#include "base/fileclas.h"

namespace {

// The code point that starts at p (before end) and its length in bytes; a
// byte that starts no valid sequence is U+FFFD of length 1.
char32_t DecodeAt(const char* p, const char* end, int& len)
{
    const auto b = uchar(*p);
    len = 1;
    if (b < 0x80)
        return b;
    int n = 0;
    char32_t cp = 0;
    // Lead bytes C2 to DF open two bytes, E0 to EF three, F0 to F4 four; the mask keeps the
    // payload bits. C2 A0 gives 2, then (2 << 6) | 0x20 = U+00A0, a blank to QChar::isSpace.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0xFFFD;
    }
    // A sequence cut off by end keeps length 1, so the caller does not step past its range.
    if (end - p < n)
        return 0xFFFD;
    for (int i = 1; i < n; ++i) {
        const auto c = uchar(p[i]);
        if ((c & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (c & 0x3F);
    }
    len = n;
    return cp;
}

// Blanks as QString::trimmed() knows them, in UTF-8, dropped from both ends
// of [b, e).
void Trim(const char* d, uint32_t& b, uint32_t& e)
{
    while (b < e) {
        int len;
        if (!QChar::isSpace(DecodeAt(d + b, d + e, len)))
            break;
        b += len;
    }
    while (e > b) {
        uint32_t s = e - 1;
        // Steps back over at most three continuation bytes to the lead byte of the last character.
        while (s > b && e - s < 4 && (uchar(d[s]) & 0xC0) == 0x80)
            --s;
        int len;
        const char32_t cp = DecodeAt(d + s, d + e, len);
        if (s + len != e)
            break;  // a broken sequence at the end: no blank
        if (!QChar::isSpace(cp))
            break;
        e = s;
    }
}

// Appends the lower-case form of the UTF-8 name [p, p + n) to Out.
void AppendFolded(QByteArray& Out, const char* p, qsizetype n)
{
    // Plain ASCII is folded straight into the buffer; the detour through QString may change the
    // length, which is why addName measures the buffer before and after.
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = uchar(p[i]) < 0x80;
    if (!ascii) {
        Out += QString::fromUtf8(p, n).toLower().toUtf8();
        return;
    }
    const qsizetype at = Out.size();
    Out.resize(at + n);
    char* o = Out.data() + at;
    for (qsizetype i = 0; i < n; ++i)
        o[i] = (p[i] >= 'A' && p[i] <= 'Z') ? char(p[i] + ('a' - 'A')) : p[i];
}

// Byte order, and of two names with a common start the shorter first: "ab" before "abc". Sorting
// and both searches use it and rely on the same order.
int CompareBytes(const char* a, uint32_t an, const char* b, uint32_t bn)
{
    const int c = std::memcmp(a, b, std::min(an, bn));
    return c != 0 ? c : (an < bn ? -1 : an > bn ? 1 : 0);
}

}  // namespace

void TIniReader::Clear()
{
    FText.clear();
    FNames.clear();
    FSections.clear();
    FSections.shrink_to_fit();
    FEntries.clear();
    FEntries.shrink_to_fit();
}

bool TIniReader::Load(const QString& FileName)
{
    Clear();
    // Only a regular file is read: a FIFO or a device at the name would
    // block or never end.
    QByteArray bytes;
    bool exists = false;
    return ReadRegularFile(FileName, MaxFileSize, bytes, exists) && exists && LoadFromBytes(bytes);
}

bool TIniReader::LoadFromBytes(const QByteArray& Bytes)
{
    Clear();
    if (Bytes.size() > MaxFileSize)
        return false;
    FText = Bytes;
    const char* d = FText.constData();
    const auto n = uint32_t(FText.size());
    const uint32_t start = FText.startsWith("\xEF\xBB\xBF") ? 3 : 0;

    // A first pass counts sections, entries and name bytes, so that the
    // arrays are made once at their size (no growth that holds two copies).
    {
        // Space, tab and CR alone are skipped here, while the second pass drops further blanks, so
        // the counts may differ from what is stored. They only size the reserves; the arrays still
        // grow when needed.
        size_t sections = 0, entries = 0, nameBytes = 0;
        for (uint32_t pos = start; pos < n;) {
            const void* nl = std::memchr(d + pos, '\n', n - pos);
            const uint32_t eol = nl ? uint32_t(static_cast<const char*>(nl) - d) : n;
            uint32_t b = pos;
            while (b < eol && (d[b] == ' ' || d[b] == '\t' || d[b] == '\r'))
                ++b;
            if (b < eol && d[b] == '[') {
                ++sections;
                nameBytes += eol - b;
            } else if (b < eol && d[b] != ';') {
                if (const void* eq = std::memchr(d + b, '=', eol - b)) {
                    ++entries;
                    nameBytes += size_t(static_cast<const char*>(eq) - (d + b));
                }
            }
            pos = eol + 1;
        }
        FSections.reserve(sections);
        FEntries.reserve(entries);
        FNames.reserve(qsizetype(nameBytes));
    }

    // Names are kept as offsets, since a later append may move the buffer.
    auto addName = [this](const char* p, uint32_t len) {
        TSpan s;
        s.Pos = uint32_t(FNames.size());
        AppendFolded(FNames, p, len);
        s.Len = uint32_t(FNames.size()) - s.Pos;
        return s;
    };

    bool inSection = false;
    for (uint32_t pos = start; pos < n;) {
        const void* nl = std::memchr(d + pos, '\n', n - pos);
        // Lines end at LF only; the CR of a CR LF pair goes as a blank in Trim. The last line may
        // lack its LF and then ends at n.
        const uint32_t eol = nl ? uint32_t(static_cast<const char*>(nl) - d) : n;
        uint32_t b = pos, e = eol;
        pos = eol + 1;
        Trim(d, b, e);
        if (b == e || d[b] == ';')
            continue;
        if (d[b] == '[') {
            // The first closing bracket ends the name: "[a]b]" gives "a".
            const void* close = std::memchr(d + b + 1, ']', e - b - 1);
            uint32_t nb = b + 1, ne = close ? uint32_t(static_cast<const char*>(close) - d) : e;
            Trim(d, nb, ne);
            TSection s;
            s.Name = addName(d + nb, ne - nb);
            // A section's entries are contiguous because a repeated name opens a new record here,
            // and Count grows only on the last one. Sorting the sections therefore has to wait
            // until all lines are read.
            s.First = uint32_t(FEntries.size());
            FSections.push_back(s);
            inSection = true;
            continue;
        }
        const void* eqp = std::memchr(d + b, '=', e - b);
        if (!inSection || !eqp || eqp == d + b)
            continue;
        const auto eq = uint32_t(static_cast<const char*>(eqp) - d);
        uint32_t kb = b, ke = eq, vb = eq + 1, ve = e;
        Trim(d, kb, ke);
        Trim(d, vb, ve);
        // Blanks were trimmed before the quotes are removed, so blanks inside the quotes stay part
        // of the value.
        if (ve - vb >= 2 && d[vb] == '"' && d[ve - 1] == '"') {
            ++vb;
            --ve;
        }
        TEntry en;
        en.Key = addName(d + kb, ke - kb);
        en.Value = {vb, ve - vb};
        FEntries.push_back(en);
        ++FSections.back().Count;
    }

    // Sections by name, the first of a name kept; each section's entries by
    // key, file order within a name (values lie in file order).
    const char* names = FNames.constData();
    auto nameLess = [names](TSpan a, TSpan b) {
        return CompareBytes(names + a.Pos, a.Len, names + b.Pos, b.Len);
    };
    std::sort(FSections.begin(), FSections.end(), [&](const TSection& a, const TSection& b) {
        const int c = nameLess(a.Name, b.Name);
        return c != 0 ? c < 0 : a.First < b.First;
    });
    // unique drops neighbours only and so needs the sort above. Entries of a dropped section stay
    // in FEntries, but no section refers to them.
    FSections.erase(std::unique(FSections.begin(), FSections.end(),
                                [&](const TSection& a, const TSection& b) { return nameLess(a.Name, b.Name) == 0; }),
                    FSections.end());
    // Only each section's own range is sorted, so First and Count stay valid. With a=1 before A=2
    // both keys are "a", the smaller value position comes first, and the look-up finds 1.
    for (const TSection& s : FSections)
        std::sort(FEntries.begin() + s.First, FEntries.begin() + s.First + s.Count,
                  [&](const TEntry& a, const TEntry& b) {
                      const int c = nameLess(a.Key, b.Key);
                      return c != 0 ? c < 0 : a.Value.Pos < b.Value.Pos;
                  });
    return true;
}

// Folded must be made with toLower().toUtf8() to match the stored names. lower_bound gives the
// first name not less than it, so equality is tested afterwards. The pointer holds until the next
// load.
const TIniReader::TSection* TIniReader::FindSection(const QByteArray& Folded) const
{
    const char* names = FNames.constData();
    const auto it = std::lower_bound(FSections.begin(), FSections.end(), Folded, [&](const TSection& s, const QByteArray& k) {
        return CompareBytes(names + s.Name.Pos, s.Name.Len, k.constData(), uint32_t(k.size())) < 0;
    });
    if (it == FSections.end() ||
        CompareBytes(names + it->Name.Pos, it->Name.Len, Folded.constData(), uint32_t(Folded.size())) != 0)
        return nullptr;
    return &*it;
}

const TIniReader::TEntry* TIniReader::Find(const QString& Section, const QString& Key) const
{
    const TSection* s = FindSection(Section.toLower().toUtf8());
    if (!s)
        return nullptr;
    const QByteArray key = Key.toLower().toUtf8();
    const char* names = FNames.constData();
    const auto first = FEntries.begin() + s->First, last = first + s->Count;
    const auto it = std::lower_bound(first, last, key, [&](const TEntry& e, const QByteArray& k) {
        return CompareBytes(names + e.Key.Pos, e.Key.Len, k.constData(), uint32_t(k.size())) < 0;
    });
    if (it == last || CompareBytes(names + it->Key.Pos, it->Key.Len, key.constData(), uint32_t(key.size())) != 0)
        return nullptr;
    return &*it;
}

bool TIniReader::SectionExists(const QString& Section) const
{
    return FindSection(Section.toLower().toUtf8()) != nullptr;
}

bool TIniReader::ValueExists(const QString& Section, const QString& Key) const
{
    return Find(Section, Key) != nullptr;
}

QString TIniReader::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
    const TEntry* e = Find(Section, Key);
    // A key with an empty value gives the empty text; Default is for a missing one.
    return e ? QString::fromUtf8(FText.constData() + e->Value.Pos, e->Value.Len) : Default;
}

int32_t TIniReader::ReadInteger(const QString& Section, const QString& Key, int32_t Default) const
{
    const TEntry* e = Find(Section, Key);
    if (!e)
        return Default;
    const char* v = FText.constData() + e->Value.Pos;
    const uint32_t n = e->Value.Len;
    uint32_t i = 0;
    bool negative = false;
    if (i < n && (v[i] == '-' || v[i] == '+'))
        negative = v[i++] == '-';
    int64_t value = 0;
    uint32_t digits = 0;
    while (i < n && v[i] >= '0' && v[i] <= '9') {
        value = value * 10 + (v[i++] - '0');
        // Giving up at the eleventh digit keeps value far below the int64_t limit.
        if (++digits > 10)
            return Default;
    }
    if (digits == 0)
        return Default;
    value = negative ? -value : value;
    // Checked after the sign is applied: -2147483648 passes, 2147483648 gives Default.
    if (value < INT32_MIN || value > INT32_MAX)
        return Default;
    return static_cast<int32_t>(value);
}

double TIniReader::ReadFloat(const QString& Section, const QString& Key, double Default) const
{
    const TEntry* e = Find(Section, Key);
    if (!e)
        return Default;
    const QString v = QString::fromUtf8(FText.constData() + e->Value.Pos, e->Value.Len);
    bool ok = false;
    // The C locale goes first so that "1.234" is 1.234 everywhere; a locale with "." as group
    // separator would read 1234.
    double d = QLocale::c().toDouble(v, &ok);
    if (!ok)
        d = QLocale().toDouble(v, &ok);
    return ok ? d : Default;
}
