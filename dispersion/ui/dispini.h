#pragma once
// A small reader of INI files such as "dispersion.ini": "[Section]" lines and
// "Key=Value" lines, names compared without regard to case, values taken as
// they stand (no escapes, "a,b" stays one text), lines starting with ';' or
// '#' ignored; the first of repeated keys counts. A file above 1 MiB or one
// that cannot be read reads as empty.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>

class TDispIniFile {
public:
    TDispIniFile() = default;
    // Reads the file; Loaded() tells whether it could be read.
    explicit TDispIniFile(const QString& FileName);
    // Parses the bytes (UTF-8).
    static TDispIniFile FromText(const QByteArray& Text);

    bool Loaded() const { return FLoaded; }
    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    // A decimal integer; Default when the value is missing or none.
    int32_t ReadInteger(const QString& Section, const QString& Key, int32_t Default) const;
    // A finite number with "." as decimal point, or else with the user's
    // decimal separator; Default when the value is missing or none.
    double ReadFloat(const QString& Section, const QString& Key, double Default) const;

    static constexpr qint64 MaxFileSize = 1 << 20;

private:
    void Parse(const QByteArray& Text);
    const QString* Value(const QString& Section, const QString& Key) const;
    std::map<QString, std::map<QString, QString>> FSections;  // lower-case names
    bool FLoaded = false;
};
