#pragma once
// The import run without its window: for every chosen waveform file, read
// it, build a one-channel parameter set, create "<input>.tradb" beside it,
// convert the samples to 16-bit steps of the chosen measurement range and
// write them as set 1. What the user must see (status texts, error boxes,
// the overflow warning, the overwrite question, the result window) goes
// through TImportFeedback.
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tralux/core/wavereaders.h"

// One entry of the measurement-range table: full scale in mV, the text of
// the overflow warning and the entry of the range box.
struct TMeasRange {
    float RangemV;
    QString Text;
    QString BoxEntry;
};
inline constexpr int32_t MeasRangeCount = 5;
// Index 0 to 4 (1 mV to 10 V); any other index gives 100 mV.
TMeasRange MeasurementRange(int32_t AIndex);

// The five import values the user sets.
struct TImportSettings {
    float Scale = 1.0f;        // mV per input unit
    int32_t Scale10 = 0;       // power of ten on top of Scale
    int32_t Pretrigger = 0;    // samples, when the threshold search is off
    float Threshold = 0.1f;    // mV
    int32_t RangeIndex = 2;
    bool FindThreshold = false;
};

class TAEChannel;
// The preamplifier gain that makes +/-32768 steps of the channel +/- the
// range, up to single-precision rounding.
void SetRangeGain(TAEChannel& AChannel, int32_t ARangeIndex);
// mV per step of a channel with that gain (its TR2mVFactor).
float ImportStep(int32_t ARangeIndex);

// What a conversion to 16-bit steps found.
struct TConversionStats {
    bool Overflow = false;   // a value was clipped, or was not a number
    float MaxAbs = 0;        // the largest |v| in mV (infinite values included)
    int32_t Clipped = 0;     // samples cut to the range's limits
    int32_t NotNumbers = 0;  // samples that were not numbers (stored as 0)
    int32_t Crossing = 0;    // the first sample with |v| >= the threshold, else 0
    bool Crossed = false;    // a sample reached the threshold
};
// Samples converted to 16-bit steps.
struct TConversion : TConversionStats {
    std::vector<int16_t> Data;
};
// v = AFactor x sample (single precision); steps = Round(v / AStep), halves
// to even, limited to -32768..32767 in floating point first; a clipped
// value sets the overflow flag (so -range gives -32768 without it and
// +range 32767 with it); +-Inf clip and NaN becomes 0, both with the flag.
TConversion ConvertSamples(const float* ASamples, int32_t ACount, float AFactor, float AStep, float AThresholdmV);
// The same, written as little-endian 16-bit values to AOut (2 x ACount
// bytes).
TConversionStats ConvertSamplesInto(const float* ASamples, int32_t ACount, float AFactor, float AStep,
                                    float AThresholdmV, uint8_t* AOut);
// The same in pieces of a million samples (a few milliseconds of work
// each), asking AStop before each: false, with AOut partly written, when
// it said stop.
bool ConvertSamplesInto(const float* ASamples, int32_t ACount, float AFactor, float AStep, float AThresholdmV,
                        uint8_t* AOut, TConversionStats& AStats, const std::function<bool()>& AStop);

// The sample interval limited to 1 ns .. 1 s (NaN and 0 give 1 ns) and
// rounded to whole nanoseconds.
double ImportClockPeriod(double AInterval);
// Whether a ".tradb" file can store the interval: 1 ns .. 1 s, within one
// part in a million.
bool ImportIntervalStorable(double AInterval);
// An interval in seconds as the messages show it: "5 s", "2.5 ms",
// "0.5 µs" is "500 ns" (seven significant digits in the largest unit of
// s, ms, µs and ns that gives a value of at least 1).
QString IntervalText(double ASeconds);
// FScale x 10^FScale10 in single precision.
float ImportFactor(const TImportSettings& ASettings);
// The input name with its extension replaced by ".tradb".
QString ImportOutputName(const QString& AInputName);
// The file a name is, whatever name leads to it (links, a folder reached
// through a link, letter case where the file system ignores it): the
// device and inode of the file when it exists, else of its folder with its
// name, else its cleaned path. Two names with one identity are one file.
QString ImportFileIdentity(const QString& AFileName);
// Why a file cannot be imported from what it is: missing, a link to nothing
// or in a loop, a folder, no regular file or empty; empty when it may be
// read.
QString InputRefusalReason(const QString& AFileName);
// What a conversion of ACount samples into the range cut: how many samples
// lay beyond the range and the limits they were cut to (-range and the
// largest value a step short of +range, so the largest value detected
// always exceeds the largest allowed), and how many were no numbers. Empty
// when nothing was cut; says so plainly when every sample was.
QString ClippedSamplesText(const TConversionStats& AStats, int32_t ACount, int32_t ARangeIndex);
// The overflow warning text: the largest value detected and allowed, then
// ClippedSamplesText and the advice.
QString OverflowWarningText(const TConversionStats& AStats, int32_t ACount, int32_t ARangeIndex);

// Clamping of the edits of the import form (the form's locale reads the
// numbers first).
float ClampScale(double AValue);
int32_t ClampScale10(int64_t AValue);
float ClampThreshold(double AValue);
int32_t ClampPretrigger(int64_t AValue);
// The message for a value of an edit that was limited to its range: the
// field, its range and the value used (numbers in the form's format).
QString ClampedValueText(const QString& AField, const QString& AMin, const QString& AMax, const QString& AUnit,
                         const QString& AUsed);

// What the import form lists for a file that was read: the column
// captions and one row of texts per line (text files: lines 0 to 500, then
// "<more>"; FAMOS files: one row per header entry, "<none>" for empty
// parameters).
struct TFileListRows {
    QStringList Columns;
    std::vector<QStringList> Rows;
};
TFileListRows TextFileRows(const TTXTReader& AReader);
TFileListRows FamosFileRows(const TDSFReader& AReader);

enum class TOverwriteAnswer { oaYes, oaYesToAll, oaNo, oaNoToAll };

struct TImportResult;

class TImportFeedback {
public:
    virtual ~TImportFeedback() = default;
    // The status line (repainted at once by the form).
    virtual void Status(const QString& AText) = 0;
    // An error box with one OK button.
    virtual void Error(const QString& AText) = 0;
    // An information box with one OK button (a reader's conversion error).
    virtual void Information(const QString& AText) = 0;
    // The overflow warning box.
    virtual void Warning(const QString& AText) = 0;
    // An output file exists: replace it?
    virtual TOverwriteAnswer ConfirmOverwrite(const QString& AFileName, bool ABatch) = 0;
    // Set 1 of a written file is to be shown.
    virtual void ShowResult(const QString& AFileName) = 0;
    // How far the reading of the current file is (bytes of its size).
    virtual void Progress(int64_t ADone, int64_t ATotal) { (void)ADone, (void)ATotal; }
    // The samples of the current file are read and its database is being
    // made and written: a stage with no measure of how far it is.
    virtual void Writing() {}
    // The current file's database is written and closed, or failed: the
    // stage of Writing has ended (before any box of the file).
    virtual void WritingEnded() {}
    // A file of the batch ended (completed, failed, skipped or cancelled),
    // with its notes and the reason it was not completed.
    virtual void FileEnded(const TImportResult& AResult) { (void)AResult; }
    // The user stopped the import (asked often, from the importing thread).
    virtual bool Cancelled() const { return false; }
    // The new file is about to be renamed over the output: false when the
    // import was cancelled (it is then discarded). From a true answer on,
    // the rename runs to its end (the file completes); a cancel made
    // meanwhile stops the batch after it. A form decides both under one
    // lock, so that no cancel is taken and then ignored.
    virtual bool BeginReplace() { return !Cancelled(); }
    virtual void ReplaceEnded() {}
    // The batch's last file is in place or has ended otherwise: nothing is
    // left that a cancel could stop. Told before that file's last status
    // (and before a batch's summary), so that a form deciding its cancels
    // under the same lock takes none once a status says the import is
    // over; may come more than once.
    virtual void BatchEnding() {}
};

// The status while the new file is renamed over the output.
QString ReplacingStatusText(const QString& AOutputFile);

// The reader a file's content asks for: FAMOS when its first byte is "|",
// else text (the open dialog's filter does not decide).
std::unique_ptr<TAnyReader> MakeImportReader(const QString& AFileName);
// Reads the file with the reader; false, after one error box, when it
// cannot be read or holds no samples, or its data are no 4-byte floats:
// "%s cannot be imported: " with the reason (the system's for a file that
// is missing or cannot be opened or read, the reader's for a malformed
// number, an empty file, samples that cannot be imported), else "%s has
// unknown file format.". AListedOnly: a text file is read only as far
// as the import form lists it. Progress goes to the feedback, which can
// stop the read (then false without a message).
bool ReadImportFile(TAnyReader& AReader, const QString& AFileName, TImportFeedback& AFeedback, bool AListedOnly = false);

// ioClipped: completed, with samples cut to the range; ioRefused: the file
// was not imported for what it holds (it cannot be read, or its interval
// cannot be stored); ioSkipped: the user kept the existing output;
// ioFailed: the output could not be written. ioPadded: written, but the
// file held fewer samples than its header gives (the rest are 0);
// ioFullyClipped: written, but every sample was cut to the range (nothing
// of the signal is left).
enum class TImportOutcome { ioCompleted, ioFailed, ioSkipped, ioCancelled, ioClipped, ioRefused, ioPadded, ioFullyClipped };
// "completed", "failed", "skipped", "cancelled", "completed, clipped",
// "refused", "short, padded with zeros", "fully clipped".
QString ImportOutcomeText(TImportOutcome AOutcome);
// An output was written (its notes, not a reason, say what it holds).
inline bool ImportCompleted(TImportOutcome AOutcome)
{
    return AOutcome == TImportOutcome::ioCompleted || AOutcome == TImportOutcome::ioClipped ||
           AOutcome == TImportOutcome::ioPadded || AOutcome == TImportOutcome::ioFullyClipped;
}

struct TImportResult {
    TImportOutcome Outcome = TImportOutcome::ioFailed;
    QString InputFile;
    QString OutputFile;
    TConversionStats Conversion;
    int32_t Pretrigger = 0;
    // What a completed import changed or could not take from the file, one
    // sentence each.
    QStringList Notes;
    // Why the file was not completed (the text of its box, or why it was
    // skipped or not imported).
    QString Reason;
};

// The message for an output that could not be written: the file and the
// reason of the call that failed.
QString OutputFailedText(const QString& AOutputFile, const QString& AReason);
// The overwrite question; it says so when the file is write-protected.
QString OverwriteQuestionText(const QString& AOutputFile, bool AWriteProtected);
// True when the file's mode gives its user no write permission.
bool IsWriteProtected(const QString& AFileName);
// The end of a batch of several files: how many completed (and how many of
// them were clipped), how many were written short (padded with zeros) or
// fully clipped, each counted apart, and which were not written.
QString BatchSummaryText(const std::vector<TImportResult>& AResults);

class TTRDatabase;

class TSafeOutput;

class TImportJob {
public:
    using TDatabaseFactory = std::function<std::unique_ptr<TTRDatabase>()>;

    TImportJob(const TImportSettings& ASettings, TImportFeedback& AFeedback)
        : FSettings(ASettings), FFeedback(AFeedback)
    {
    }

    // The batch in the given order. Each file is read again, once (a file
    // that can no longer be read is skipped, never written with other
    // samples). Its output is then taken under its writer lock, and kept
    // from the existence check through the overwrite question to the
    // rename: an existing output is replaced only when the user agreed,
    // and a name that was free is never taken from another writer's new
    // file. A file that fails is reported with its name and reason and
    // the batch goes on with the next; a cancel ends it (the files after
    // it are listed as not imported). A batch of several files runs
    // unattended: its refusals, failures and overflow warnings show no box
    // (they are the files' reasons and notes), only the overwrite question
    // is asked; it ends with BatchSummaryText in the status line. Every
    // file's result goes to FileEnded.
    std::vector<TImportResult> RunBatch(const QStringList& AFiles);
    // Tests: makes the database objects (a plain TTRDatabase by default).
    void SetDatabaseFactory(TDatabaseFactory AFactory) { FDatabaseFactory = std::move(AFactory); }

private:
    // Writes the samples of a reader that read AInputName successfully
    // into the temporary file of AOutput (begun, its lock held) and renames
    // it into place once it was closed and read back, so a failed,
    // cancelled or killed import leaves a file that was there as it was;
    // the reader's samples are given back once they are converted. The
    // first failed step ends the file with one box (OutputFailedText); the
    // final status says "completed.", "failed." or, when the user stopped
    // it, "cancelled."; only a completed file is shown.
    // AReplace: the user agreed to replace the file that was there.
    TImportResult Run(TAnyReader& AReader, const QString& AInputName, TSafeOutput& AOutput, bool AReplace,
                      TImportFeedback& AFeedback);
    // One file of the batch.
    TImportResult ImportFile(const QString& AFile, bool ABatch, bool& AYesToAll, TImportFeedback& AFeedback);
    // A file's last status ("completed.", "failed.", ...); for the batch's
    // last file BatchEnding comes first.
    void FinalStatus(TImportFeedback& AFeedback, const QString& AText) const;

    TDatabaseFactory FDatabaseFactory;
    // "No to All": every later existing output of the batch is kept.
    bool FNoToAll = false;
    // The file being imported is the batch's last.
    bool FLastFile = false;
    // The batch's inputs by their identity (ImportFileIdentity), the first
    // name of each: no output may be one of them.
    QHash<QString, QString> FInputIds;
    TImportSettings FSettings;
    TImportFeedback& FFeedback;
};
