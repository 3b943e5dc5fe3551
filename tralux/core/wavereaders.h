#pragma once
// Readers of one waveform per file: a text file with a two-line header
// (sample interval, sample count, then one value a line) and a FAMOS raw
// file ("|key,...;" entries, the samples as 4-byte floats in "|CS").
// Both are read only and parse with bounds checks: a damaged file is
// refused, never read beyond its end.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

using TDataType = std::vector<float>;

// How a reader reports: an information box (a number that does not
// convert) or an error box (a file that cannot be opened).
enum class TReaderMessageKind { rmInformation, rmError };
using TReaderReport = std::function<void(TReaderMessageKind AKind, const QString& AText)>;

// The most samples a file may announce (2^27; 256 MiB of 16-bit samples).
inline constexpr int64_t MaxReaderSamples = int64_t(1) << 27;

class TAnyReader {
public:
    TAnyReader();
    virtual ~TAnyReader() = default;
    TAnyReader(const TAnyReader&) = delete;
    TAnyReader& operator=(const TAnyReader&) = delete;

    virtual bool ReadFile(const QString& AFileName) = 0;

    const TDataType& Data() const { return FData; }
    int32_t Samples() const { return FSamples; }
    // Seconds between samples; 0 when the file gives none.
    double SampleInterval() const { return FSampleInterval; }

    // Replaces the report (the default goes to ReportError of
    // base/errorhook.h).
    void SetReport(TReaderReport AReport) { FReport = std::move(AReport); }

protected:
    void Report(TReaderMessageKind AKind, const QString& AText) const;
    void ClearData();

    TDataType FData;
    int32_t FSamples = 0;
    double FSampleInterval = 0;

private:
    TReaderReport FReport;
};

// A number of the text grammar: optional sign, digits with an optional "."
// and fraction (".5" and "5." too), optional exponent; no blanks, no
// thousands separators, no "inf" or "nan", nothing out of range.
bool ParseReaderFloat(const QString& AText, double& AValue);

// The lines of a text file: decoded by its byte-order mark (UTF-8, UTF-16
// LE or BE), else as UTF-8 with Latin-1 as the fallback; lines end at CR LF,
// LF or CR, and a final line break adds no empty line.
QStringList SplitTextLines(const QByteArray& ABytes);

class TTXTReader : public TAnyReader {
public:
    // True when the file was read and converted; the list keeps the trimmed
    // lines whenever the file could be loaded. A malformed number (or a
    // count that is negative or above MaxReaderSamples) reports
    // "Invalid input in line %d : "<line>"" and gives false; a missing file
    // or one of 3 lines or fewer gives false silently.
    bool ReadFile(const QString& AFileName) override;
    const QStringList& List() const { return FList; }

private:
    QStringList FList;
};

struct TDSFKeyItem {
    QString Key;
    QString Par;
};

class TDSFReader : public TAnyReader {
public:
    // True when the whole file was read. Entries are parsed up to the first
    // byte that starts none, a header entry without ";" or a damaged data
    // entry; a damaged data entry or data in a format other than 4-byte
    // IEEE floats leaves no samples (Unsupported() tells the latter).
    bool ReadFile(const QString& AFileName) override;

    const std::vector<TDSFKeyItem>& Header() const { return FHeader; }
    int32_t Version() const { return FVersion; }
    // A "|CP" entry described data that is not 4-byte floats.
    bool Unsupported() const { return FUnsupported; }
    // The sample interval came from a "|CD" entry.
    bool IntervalKnown() const { return FSampleInterval > 0; }

private:
    void ClearHeader() { FHeader.clear(); }
    // Each returns the bytes of the entry through its ";", or 0 when the
    // entry is damaged (parsing stops there).
    int64_t ReadFamosKey(int64_t APos);
    int64_t ReadFamosData(int64_t APos);
    static TDSFKeyItem ParseFamosKey(const QString& AText);
    void InterpretKey(TDSFKeyItem& AItem);

    QByteArray FBuffer;
    std::vector<TDSFKeyItem> FHeader;
    int32_t FVersion = 0;
    bool FUnsupported = false;
};
