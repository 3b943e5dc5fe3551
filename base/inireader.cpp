#include "base/inireader.h"

#include <QFile>
#include <QLocale>
#include <QStringView>

bool TIniReader::Load(const QString& FileName)
{
    FIndex.clear();
    FSections.clear();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxFileSize)
        return false;
    const QByteArray bytes = f.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        return false;
    LoadFromBytes(bytes);
    return true;
}

void TIniReader::LoadFromBytes(const QByteArray& Bytes)
{
    FIndex.clear();
    FSections.clear();
    QString text = QString::fromUtf8(Bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    TSection* current = nullptr;
    for (QStringView line : QStringView(text).split(QChar('\n'))) {
        line = line.trimmed();  // also drops a CR
        if (line.isEmpty() || line.startsWith(QChar(';')))
            continue;
        if (line.startsWith(QChar('['))) {
            const qsizetype close = line.indexOf(QChar(']'));
            const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString().toLower();
            auto it = FIndex.constFind(name);
            if (it == FIndex.constEnd()) {
                FIndex.insert(name, FSections.size());
                FSections.emplace_back();
                current = &FSections.back();
            } else {
                current = nullptr;  // only the first section of a name counts
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QChar('='));
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString().toLower();
        QStringView value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QChar('"')) && value.endsWith(QChar('"')))
            value = value.mid(1, value.size() - 2);
        if (!current->Values.contains(key))
            current->Values.insert(key, value.toString());
    }
}

const QString* TIniReader::Find(const QString& Section, const QString& Key) const
{
    auto it = FIndex.constFind(Section.toLower());
    if (it == FIndex.constEnd())
        return nullptr;
    const auto& values = FSections[it.value()].Values;
    auto v = values.constFind(Key.toLower());
    return v == values.constEnd() ? nullptr : &v.value();
}

bool TIniReader::SectionExists(const QString& Section) const { return FIndex.contains(Section.toLower()); }

bool TIniReader::ValueExists(const QString& Section, const QString& Key) const
{
    return Find(Section, Key) != nullptr;
}

QString TIniReader::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
    const QString* v = Find(Section, Key);
    return v ? *v : Default;
}

int32_t TIniReader::ReadInteger(const QString& Section, const QString& Key, int32_t Default) const
{
    const QString* v = Find(Section, Key);
    if (!v)
        return Default;
    qsizetype i = 0;
    const qsizetype n = v->size();
    bool negative = false;
    if (i < n && (v->at(i) == QChar('-') || v->at(i) == QChar('+')))
        negative = v->at(i++) == QChar('-');
    int64_t value = 0;
    qsizetype digits = 0;
    while (i < n && v->at(i).isDigit() && v->at(i).unicode() < 128) {
        value = value * 10 + (v->at(i++).unicode() - '0');
        if (++digits > 10)
            return Default;
    }
    if (digits == 0)
        return Default;
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX)
        return Default;
    return static_cast<int32_t>(value);
}

double TIniReader::ReadFloat(const QString& Section, const QString& Key, double Default) const
{
    const QString* v = Find(Section, Key);
    if (!v)
        return Default;
    bool ok = false;
    double d = QLocale::c().toDouble(*v, &ok);
    if (!ok)
        d = QLocale().toDouble(*v, &ok);
    return ok ? d : Default;
}
