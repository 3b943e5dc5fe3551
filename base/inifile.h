#pragma once
// A read-only INI file with the rules of Windows private-profile files, for
// the files other programs of the suite write (the screen-layout file).
//
// - Lines end with CR LF, LF or CR; leading and trailing blanks and tabs of a
//   line are dropped; empty lines and lines starting with ";" are skipped.
// - "[name]" starts a section; the name is the text up to the last "]" of the
//   line (the rest of the line when there is none), without outer blanks.
// - "key=value" lines belong to the section above them; key and value lose
//   their outer blanks, and a value enclosed in a pair of double or single
//   quotes loses them. A line without "=" and lines before the first
//   section are skipped.
// - Section and key names match without regard to case. A section named
//   twice continues the first one; of a key given twice the first value
//   counts.
// - The text is UTF-8 (a leading byte-order mark is dropped); a file that is
//   no valid UTF-8 is read as Windows-1252.
// Unlike QSettings, commas in values stay as they are and names keep their
// case-insensitive meaning on every platform.
#include <QHash>
#include <QString>
#include <cstdint>

class TIniFileReader {
public:
    // Files larger than this are refused (no INI file of the suite comes
    // near it).
    static constexpr int64_t MaxFileSize = 1 << 20;

    // Reads the file; false (and nothing loaded) when it is missing, cannot
    // be read or is larger than MaxFileSize.
    bool LoadFromFile(const QString& FileName);
    // Parses the text (replacing what was loaded).
    void LoadFromText(const QString& Text);

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Key) const;
    // The value, or Default when the section or key is missing.
    QString ReadString(const QString& Section, const QString& Key, const QString& Default = QString()) const;

private:
    static QString NameKey(const QString& name) { return name.toCaseFolded(); }
    QHash<QString, QHash<QString, QString>> FSections;
};
