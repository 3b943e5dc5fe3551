/*
 * Loads INI text into a map of sections, each a map of keys to trimmed text, and answers typed
 * lookups from it. Both ways in, a file or bytes, go through Parse, and the three readers go
 * through Value, which lowers the names just as Parse did when storing them.
 */
#include "dispersion/ui/dispini.h"

#include <QFile>
#include <QLocale>
#include <cmath>

TDispIniFile::TDispIniFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxFileSize)
        return;
    // One byte past the limit is asked for, so a file that holds more than size() reported is
    // still noticed.
    const QByteArray text = f.read(MaxFileSize + 1);
    if (text.size() > MaxFileSize)
        return;
    Parse(text);
    FLoaded = true;
}

TDispIniFile TDispIniFile::FromText(const QByteArray& Text)
{
    TDispIniFile ini;
    ini.Parse(Text.left(MaxFileSize));
    ini.FLoaded = true;
    return ini;
}

void TDispIniFile::Parse(const QByteArray& Text)
{
    QString section;
    bool inSection = false;
    for (const QByteArray& raw : Text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            // A header without its ']' closes the current section: the keys below it are dropped
            // until the next good header.
            inSection = end > 0;
            if (inSection)
                section = line.mid(1, end - 1).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        // Only the first '=' splits, so "a=b=c" stores "b=c" under "a". A section that appears
        // twice is merged, its earlier keys winning.
        FSections[section].try_emplace(key, line.mid(eq + 1).trimmed());
    }
}

const QString* TDispIniFile::Value(const QString& Section, const QString& Key) const
{
    const auto s = FSections.find(Section.toLower());
    if (s == FSections.end())
        return nullptr;
    const auto k = s->second.find(Key.toLower());
    return k == s->second.end() ? nullptr : &k->second;
}

QString TDispIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
    const QString* v = Value(Section, Key);
    return v ? *v : Default;
}

int32_t TDispIniFile::ReadInteger(const QString& Section, const QString& Key, int32_t Default) const
{
    const QString* v = Value(Section, Key);
    bool ok = false;
    const int32_t n = v ? v->toInt(&ok, 10) : 0;
    return ok ? n : Default;
}

double TDispIniFile::ReadFloat(const QString& Section, const QString& Key, double Default) const
{
    const QString* v = Value(Section, Key);
    if (!v)
        return Default;
    // no group separators: "6,5" is 6.5 in a comma locale, never 65
    QLocale c = QLocale::c(), user;
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    user.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double d = c.toDouble(*v, &ok);
    if (!ok)
        d = user.toDouble(*v, &ok);
    // Text such as "inf" or "nan" can parse with ok set, hence the finite test.
    return ok && std::isfinite(d) ? d : Default;
}
