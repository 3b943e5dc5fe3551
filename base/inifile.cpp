/*
 * Parses INI text into a hash of sections, each a hash from key to value, and answers look-ups
 * from it. A file is read whole, decoded and handed to the text parser; each load first empties
 * the hash, so a failed one leaves no old values behind. Names pass through NameKey both when
 * stored and when looked up, which is what makes them match without regard to case.
 */
#include "base/inifile.h"

#include <QFile>

#include "base/unicodes.h"

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString TrimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

}  // namespace

bool TIniFileReader::LoadFromFile(const QString& FileName)
{
    FSections.clear();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() > MaxFileSize)
        return false;
    // One byte more than the limit is requested, so a file that grew after the size check is still
    // noticed.
    QByteArray bytes = f.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        return false;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    LoadFromText(Utf8BytesToString(bytes));
    return true;
}

void TIniFileReader::LoadFromText(const QString& Text)
{
    FSections.clear();
    QHash<QString, QString>* section = nullptr;
    qsizetype at = 0;
    const qsizetype n = Text.size();
    while (at < n) {
        qsizetype end = at;
        while (end < n && Text[end] != QLatin1Char('\r') && Text[end] != QLatin1Char('\n'))
            ++end;
        const QString line = TrimBlanks(Text.mid(at, end - at));
        at = end;
        if (at < n && Text[at] == QLatin1Char('\r'))
            ++at;
        if (at < n && Text[at] == QLatin1Char('\n'))
            ++at;

        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The last bracket counts: "[a]b]" names the section "a]b", and "[abc" runs to the end
            // of the line.
            qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (close < 1)
                close = line.size();
            // The pointer into the hash holds until the next insertion there, which happens only
            // at a later section line, where it is replaced.
            section = &FSections[NameKey(TrimBlanks(line.mid(1, close - 1)))];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!section || eq < 0)
            continue;
        const QString key = NameKey(TrimBlanks(line.left(eq)));
        QString value = TrimBlanks(line.mid(eq + 1));
        // The length test keeps a lone quote character from being taken as a pair.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (!section->contains(key))
            section->insert(key, value);
    }
}

bool TIniFileReader::SectionExists(const QString& Section) const
{
    return FSections.contains(NameKey(Section));
}

bool TIniFileReader::ValueExists(const QString& Section, const QString& Key) const
{
    const auto s = FSections.constFind(NameKey(Section));
    return s != FSections.cend() && s->contains(NameKey(Key));
}

QString TIniFileReader::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
    const auto s = FSections.constFind(NameKey(Section));
    if (s == FSections.cend())
        return Default;
    const auto v = s->constFind(NameKey(Key));
    return v == s->cend() ? Default : *v;
}
