#pragma once
// A read-only INI file with the rules of the classic private-profile files:
// "[Section]" lines and "Key=Value" lines, names without regard to letter
// case, blanks around names and values dropped, one pair of double quotes
// around a value removed, lines starting with ";" ignored, no escapes (a
// value such as "a,b" or "100%" is kept as it stands). The first section of
// a name and its first key of a name count. The text is UTF-8 (a byte order
// mark is skipped); files above MaxFileSize are not read.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

class TIniReader {
public:
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // False (and empty) when the file cannot be read or is too large.
    bool Load(const QString& FileName);
    void LoadFromBytes(const QByteArray& Bytes);
    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Key) const;
    QString ReadString(const QString& Section, const QString& Key, const QString& Default = QString()) const;
    // A leading integer (blanks and a sign allowed, "12abc" gives 12);
    // Default when the value has none or is out of the 32-bit range.
    int32_t ReadInteger(const QString& Section, const QString& Key, int32_t Default) const;
    // A decimal number with "." or the default locale's separator; Default
    // when the whole value is no number.
    double ReadFloat(const QString& Section, const QString& Key, double Default) const;

private:
    struct TSection {
        QHash<QString, QString> Values;  // lower-case key -> value
    };
    const QString* Find(const QString& Section, const QString& Key) const;
    QHash<QString, size_t> FIndex;  // lower-case section -> FSections
    std::vector<TSection> FSections;
};
