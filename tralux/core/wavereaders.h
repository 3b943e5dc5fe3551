#pragma once
// Readers of one waveform per file: a text file with a two-line header
// (sample interval, sample count, then one value a line) and a FAMOS raw
// file ("|key,...;" entries, the samples as 4-byte floats in "|CS").
// Both are read only and parse with bounds checks: a damaged file is
// refused, never read beyond its end.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Gives a sample array's new elements no value: the readers write every
// sample they size the array for (a text file's missing values as 0), so
// no sample is written twice.
template <class T>
struct TNoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TNoInitAllocator<U>;
    };
    TNoInitAllocator() = default;
    template <class U>
    TNoInitAllocator(const TNoInitAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using TDataType = std::vector<float, TNoInitAllocator<float>>;

// How a reader reports: an information box (a number that does not
// convert) or an error box (a file that cannot be opened).
enum class TReaderMessageKind { rmInformation, rmError };
using TReaderReport = std::function<void(TReaderMessageKind AKind, const QString& AText)>;
// Called as a file is read: bytes read so far and the file's size. A false
// result stops the read (the reader then holds no samples and Cancelled()
// is true).
using TReaderProgress = std::function<bool(int64_t ADone, int64_t ATotal)>;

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
    // Gives the samples' memory back (the count and interval stay).
    void ReleaseData() { TDataType().swap(FData); }

    // Replaces the report (the default goes to ReportError of
    // base/errorhook.h).
    void SetReport(TReaderReport AReport) { FReport = std::move(AReport); }
    void SetProgress(TReaderProgress AProgress) { FProgress = std::move(AProgress); }
    // The last read was stopped by the progress callback.
    bool Cancelled() const { return FCancelled; }
    // Why the last read failed, as far as the reader can tell, without the
    // file's name ("File open error: Permission denied", "Invalid input in
    // line 3 : "x""); empty after a success and for a file of no format the
    // reader knows.
    const QString& FailureReason() const { return FFailureReason; }

protected:
    void Report(TReaderMessageKind AKind, const QString& AText) const;
    void ClearData();
    // False (and Cancelled() true) when the progress callback stops the read.
    bool Progress(int64_t ADone, int64_t ATotal);

    TDataType FData;
    int32_t FSamples = 0;
    double FSampleInterval = 0;
    bool FCancelled = false;
    QString FFailureReason;

private:
    TReaderReport FReport;
    TReaderProgress FProgress;
};

// A number of the text grammar: optional sign, digits with an optional "."
// and fraction (".5" and "5." too), optional exponent; no blanks, no
// thousands separators, no "inf" or "nan", nothing out of range.
bool ParseReaderFloat(const char* AFirst, const char* ALast, double& AValue);
bool ParseReaderFloat(const QString& AText, double& AValue);

// Lines of a text file the import form lists: the two header lines and the
// first 499 values (lines 0 to 500).
inline constexpr int32_t TextListLines = 501;

// Why a text file of 3 lines or fewer (ALines: its lines) cannot be read:
// all its values on one line, or too few lines.
QString ShortTextFileReason(const QStringList& ALines);
// A line's bytes as a message quotes them: valid UTF-8 as it is, every byte
// that is no part of a printable character (a control byte, a byte of no
// valid UTF-8 sequence) as "\xA5".
QString PrintableLineText(const char* AFirst, const char* ALast);

// A text file: line 0 the sample interval in seconds, line 1 the sample
// count, then one value a line. The file is decoded by its byte-order mark
// (UTF-8, UTF-16 LE or BE), else each line as UTF-8 with Latin-1 as the
// fallback; lines end at CR LF, LF or CR, a final line break adds no empty
// line, and every line is trimmed of blanks and control characters. The
// file is streamed in blocks straight into the sample array: neither the
// text nor its lines are held beyond the lines the form lists.
class TTXTReader : public TAnyReader {
public:
    // True when the file was read and converted. A malformed number (or a
    // count that is negative or above MaxReaderSamples) reports
    // "Invalid input in line %d : "<line>"" (lines counted from 1) and gives
    // false; a missing file or one of 3 lines or fewer gives false without a
    // report (FailureReason() says why: the file could not be opened or
    // read, or ShortTextFileReason). A count above the
    // values that follow leaves the rest 0 (ValuesRead() tells how many
    // came from the file); lines after the last sample are not read.
    bool ReadFile(const QString& AFileName) override;
    // Reads what the import form lists and no more: the header and the
    // values of the first TextListLines lines, with the same rules and
    // messages for those lines. Samples() is the count the file announces;
    // Data() holds the values read (ValuesRead() of them).
    bool ReadHead(const QString& AFileName);

    // The first lines of the file (at most TextListLines), trimmed; kept
    // whenever the file could be opened.
    const QStringList& List() const { return FList; }
    // The file has lines beyond List().
    bool MoreLines() const { return FMoreLines; }
    // Samples that came from the file (the rest are 0).
    int32_t ValuesRead() const { return FValuesRead; }
    // Bytes read at a time (tests: small blocks put line breaks and long
    // lines across block edges).
    void SetBlockSize(int64_t ABytes) { FBlockSize = std::max<int64_t>(ABytes, 1); }

private:
    bool Read(const QString& AFileName, bool AHeadOnly);

    QStringList FList;
    bool FMoreLines = false;
    int32_t FValuesRead = 0;
    int64_t FBlockSize = int64_t(1) << 20;
};

struct TDSFKeyItem {
    QString Key;
    QString Par;
};

class TDSFReader : public TAnyReader {
public:
    // True when the whole file was read. Entries are parsed up to the first
    // byte that starts none (blanks, tabs, CR and LF between entries are
    // skipped), a header entry without ";" or a damaged data entry; a
    // damaged data entry, a data entry of no samples or data in a format
    // other than 4-byte IEEE floats leaves no samples (Unsupported() tells
    // the latter two).
    bool ReadFile(const QString& AFileName) override;

    const std::vector<TDSFKeyItem>& Header() const { return FHeader; }
    int32_t Version() const { return FVersion; }
    // The samples cannot be imported: a "|CP" entry described data that
    // is not 4-byte floats, or a "|CS" entry holds no samples.
    bool Unsupported() const { return FUnsupported; }
    // Why, when the file tells ("16-bit integer samples are not
    // supported", "The data entry holds no samples"); empty when a "|CP"
    // entry did not say what the data are.
    const QString& UnsupportedReason() const { return FUnsupportedReason; }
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

    // The file's bytes while it is parsed.
    QByteArray FBuffer;
    std::vector<TDSFKeyItem> FHeader;
    int32_t FVersion = 0;
    bool FUnsupported = false;
    QString FUnsupportedReason;
};
