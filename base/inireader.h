#pragma once
// A read-only INI file with the rules of the classic private-profile files:
// "[Section]" lines and "Key=Value" lines, names without regard to letter
// case, blanks around names and values dropped, one pair of double quotes
// around a value removed, lines starting with ";" ignored, no escapes (a
// value such as "a,b" or "100%" is kept as it stands). The first section of
// a name and its first key of a name count. The text is UTF-8 (a byte order
// mark is skipped); files above MaxFileSize are not read.
//
// The file stays in memory as it was read; names and values are ranges of
// it. Entries are one flat array, each section's range sorted by key, and
// the sections one array sorted by name, so loading takes a few times the
// file's size whatever its shape, and a look-up is two binary searches.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class TIniReader {
public:
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // False (and empty) when the file cannot be read, is too large or is no
    // regular file.
    bool Load(const QString& FileName);
    // False (and empty) when Bytes are larger than MaxFileSize.
    bool LoadFromBytes(const QByteArray& Bytes);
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
    // A range of FNames (folded names) or FText (values).
    struct TSpan {
        uint32_t Pos = 0;
        uint32_t Len = 0;
    };
    struct TEntry {
        TSpan Key;    // in FNames
        TSpan Value;  // in FText
    };
    struct TSection {
        TSpan Name;  // in FNames
        uint32_t First = 0, Count = 0;  // its entries
    };

    void Clear();
    const TEntry* Find(const QString& Section, const QString& Key) const;
    const TSection* FindSection(const QByteArray& Folded) const;

    QByteArray FText;   // the file as read
    QByteArray FNames;  // section and key names in lower case, one after the other
    std::vector<TSection> FSections;  // by name; the first section of a name only
    std::vector<TEntry> FEntries;     // each section's range by key, file order within a name
};
