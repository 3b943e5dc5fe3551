#include "tralux/core/importjob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/mathutil.h"
#include "base/safefile.h"
#include "storage/ae_db.h"
#include "storage/libflac.h"
#include "storage/sqlite3db.h"
#include "storage/sqlite3lib.h"
#include "tralux/core/paradmin.h"
#include "tralux/core/trdbwrite.h"

TMeasRange MeasurementRange(int32_t AIndex)
{
    switch (AIndex) {
    case 0:
        return {1, QStringLiteral("1 mV"), QStringLiteral("+/- 1 mV")};
    case 1:
        return {10, QStringLiteral("10 mV"), QStringLiteral("+/- 10 mV")};
    case 3:
        return {1000, QStringLiteral("1 V"), QStringLiteral("+/- 1 V")};
    case 4:
        return {10000, QStringLiteral("10 V"), QStringLiteral("+/- 10 V")};
    case 2:
        return {100, QStringLiteral("100 mV"), QStringLiteral("+/- 100 mV")};
    default:
        return {100, QStringLiteral("100 mV"), QString()};
    }
}

void SetRangeGain(TAEChannel& AChannel, int32_t ARangeIndex)
{
    // 5 V at the converter over the range: +/-32768 steps are +/- the range.
    AChannel.SetPreampGaindB(FactorToDecibel(5000.0f / MeasurementRange(ARangeIndex).RangemV));
}

float ImportStep(int32_t ARangeIndex)
{
    TAEChannel ch;
    SetRangeGain(ch, ARangeIndex);
    return ch.TR2mVFactor();
}

TConversionStats ConvertSamplesInto(const float* ASamples, int32_t ACount, float AFactor, float AStep,
                                    float AThresholdmV, uint8_t* AOut)
{
    TConversionStats r;
    // The first crossing (a value that is not a number never crosses).
    for (int32_t i = 0; i < ACount; ++i)
        if (std::fabs(AFactor * ASamples[i]) >= AThresholdmV) {
            r.Crossing = i;
            r.Crossed = true;
            break;
        }
    // Adding and taking away 1.5 x 2^52 rounds a double below 2^51 in
    // magnitude to an integer, halves to even, as nearbyint does (and much
    // faster); larger values, infinities included, stay beyond the limits
    // and are clipped in floating point before any integer conversion.
    constexpr double Rounder = 6755399441055744.0;
    const double step = AStep;
    constexpr int32_t Block = 4096;
    int16_t steps[Block];
    float maxAbs = 0;
    bool overflow = false;
    int32_t clippedCount = 0, nanCount = 0;
    for (int32_t start = 0; start < ACount; start += Block) {
        const int32_t n = std::min(Block, ACount - start);
        const float* s = ASamples + start;
        int32_t clipped = 0, nan = 0;
        for (int32_t i = 0; i < n; ++i) {
            const float v = AFactor * s[i];
            const float a = std::fabs(v);
            maxAbs = a > maxAbs ? a : maxAbs;   // not a number: not counted
            double q = (double(v) / step + Rounder) - Rounder;
            clipped += !(q >= -32768.0 && q <= 32767.0);   // beyond, or not a number
            nan += v != v;
            q = q < -32768.0 ? -32768.0 : q;
            q = q > 32767.0 ? 32767.0 : q;
            q = v == v ? q : 0.0;
            steps[i] = int16_t(int32_t(q));
        }
        overflow |= clipped > 0;
        clippedCount += clipped - nan;
        nanCount += nan;
        uint8_t* out = AOut + 2 * size_t(start);
        for (int32_t i = 0; i < n; ++i) {
            const auto u = uint16_t(steps[i]);
            out[2 * i] = uint8_t(u & 0xFF);
            out[2 * i + 1] = uint8_t(u >> 8);
        }
    }
    r.MaxAbs = maxAbs;
    r.Overflow = overflow;
    r.Clipped = clippedCount;
    r.NotNumbers = nanCount;
    return r;
}

bool ConvertSamplesInto(const float* ASamples, int32_t ACount, float AFactor, float AStep, float AThresholdmV,
                        uint8_t* AOut, TConversionStats& AStats, const std::function<bool()>& AStop)
{
    constexpr int32_t Piece = 1 << 20;
    AStats = {};
    for (int32_t start = 0; start < ACount; start += Piece) {
        if (AStop && AStop())
            return false;
        const int32_t n = std::min(Piece, ACount - start);
        const TConversionStats s =
            ConvertSamplesInto(ASamples + start, n, AFactor, AStep, AThresholdmV, AOut + 2 * size_t(start));
        if (s.Crossed && !AStats.Crossed) {
            AStats.Crossed = true;
            AStats.Crossing = start + s.Crossing;
        }
        AStats.MaxAbs = std::max(AStats.MaxAbs, s.MaxAbs);
        AStats.Overflow |= s.Overflow;
        AStats.Clipped += s.Clipped;
        AStats.NotNumbers += s.NotNumbers;
    }
    return true;
}

TConversion ConvertSamples(const float* ASamples, int32_t ACount, float AFactor, float AStep, float AThresholdmV)
{
    std::vector<uint8_t> bytes(2 * size_t(std::max(ACount, 0)));
    TConversion r;
    static_cast<TConversionStats&>(r) = ConvertSamplesInto(ASamples, ACount, AFactor, AStep, AThresholdmV, bytes.data());
    r.Data.resize(size_t(std::max(ACount, 0)));
    for (size_t i = 0; i < r.Data.size(); ++i)
        r.Data[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return r;
}

double ImportClockPeriod(double AInterval)
{
    const double period = AInterval > 1e-9 ? std::min(AInterval, 1.0) : 1e-9;
    TBaseClock c;
    RoundBaseClock(c, period);
    return c.Period;
}

bool ImportIntervalStorable(double AInterval)
{
    return AInterval >= 1e-9 * (1 - 1e-6) && AInterval <= 1 + 1e-6;
}

QString IntervalText(double ASeconds)
{
    struct TUnit {
        double Scale;
        const char* Name;
    };
    static const TUnit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "\u00b5s"}, {1e-9, "ns"}};
    const double a = std::fabs(ASeconds);
    for (const TUnit& u : units)
        if (a >= u.Scale || u.Scale == 1e-9)
            return QString::asprintf("%.7g ", ASeconds / u.Scale) + QString::fromUtf8(u.Name);
    return {};
}

float ImportFactor(const TImportSettings& ASettings)
{
    return float(double(ASettings.Scale) * std::pow(10.0, ASettings.Scale10));
}

QString ImportOutputName(const QString& AInputName)
{
    const QFileInfo fi(AInputName);
    const QString suffix = fi.suffix();
    QString base = AInputName;
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + QStringLiteral(".tradb");
}

QString ImportFileIdentity(const QString& AFileName)
{
    struct stat st;
    if (::stat(QFile::encodeName(AFileName).constData(), &st) == 0)
        return QStringLiteral("file %1:%2").arg(st.st_dev).arg(st.st_ino);
    const QFileInfo fi(AFileName);
    if (::stat(QFile::encodeName(fi.absolutePath()).constData(), &st) == 0)
        return QStringLiteral("in %1:%2 ").arg(st.st_dev).arg(st.st_ino) + fi.fileName();
    return QStringLiteral("path ") + QDir::cleanPath(fi.absoluteFilePath());
}

QString InputRefusalReason(const QString& AFileName)
{
    const QFileInfo info(AFileName);
    if (!info.exists() && info.isSymLink()) {
        // A link to nothing, or one of a loop of links.
        struct stat st;
        const bool loop = ::stat(QFile::encodeName(AFileName).constData(), &st) != 0 && errno == ELOOP;
        return loop ? QStringLiteral("It is a link in a loop of links that leads to no file.")
                    : QStringLiteral("It is a link to %1, which does not exist.").arg(info.symLinkTarget());
    }
    if (!info.exists())
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    if (info.isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    if (!info.isFile()) {
        struct stat st;
        return ::stat(QFile::encodeName(AFileName).constData(), &st) == 0 ? NotRegularFileText(st.st_mode)
                                                                           : QStringLiteral("It is not a regular file.");
    }
    // An empty file is no file of an unknown format.
    if (info.size() == 0)
        return QStringLiteral("The file is empty.");
    return {};
}

namespace {

// A value in mV; the range's limits with six digits (the step is held in
// single precision: -100 mV, not -99.99999 mV).
QString MilliVolts(double AValue, int ADigits = 7)
{
    return QString::asprintf("%0.*g mV", ADigits, AValue);
}

}  // namespace

QString ClippedSamplesText(const TConversionStats& AStats, int32_t ACount, int32_t ARangeIndex)
{
    QStringList parts;
    if (AStats.Clipped > 0) {
        const double step = ImportStep(ARangeIndex);
        const QString range = MeasurementRange(ARangeIndex).BoxEntry.isEmpty()
                                  ? MeasurementRange(2).BoxEntry
                                  : MeasurementRange(ARangeIndex).BoxEntry;
        const QString limits = QStringLiteral("%1 or %2").arg(MilliVolts(-32768 * step, 6), MilliVolts(32767 * step, 6));
        if (AStats.Clipped + AStats.NotNumbers >= ACount)
            parts << QStringLiteral("Every sample (all %1) lies beyond the measurement range of %2 and was cut to "
                                    "%3: the stored waveform holds nothing of the signal.")
                         .arg(ACount)
                         .arg(range, limits);
        else
            parts << QStringLiteral("%1 of the %2 samples lie beyond the measurement range of %3 and were cut to %4.")
                         .arg(AStats.Clipped)
                         .arg(ACount)
                         .arg(range, limits);
    }
    if (AStats.NotNumbers > 0)
        parts << QStringLiteral("%1 of the %2 samples were no numbers and are stored as 0.")
                     .arg(AStats.NotNumbers)
                     .arg(ACount);
    return parts.join(QLatin1Char(' '));
}

QString OverflowWarningText(const TConversionStats& AStats, int32_t ACount, int32_t ARangeIndex)
{
    // A value is cut when it rounds beyond the largest step: the largest
    // allowed is that step, below the range's nominal end.
    const QString head =
        AStats.Clipped > 0
            ? QStringLiteral("Data overflow detected (Max detected: %1, max allowed %2).\n")
                  .arg(MilliVolts(AStats.MaxAbs), MilliVolts(32767 * double(ImportStep(ARangeIndex)), 6))
            : QStringLiteral("Data overflow detected.\n");
    return head + ClippedSamplesText(AStats, ACount, ARangeIndex) +
           QStringLiteral("\nDecrease scale factor or increase measurement range to avoid overflow.");
}

float ClampScale(double AValue)
{
    return float(std::clamp(std::isnan(AValue) ? 1.0 : AValue, 1e-6, 1e6));
}

int32_t ClampScale10(int64_t AValue)
{
    return int32_t(std::clamp<int64_t>(AValue, -20, 20));
}

float ClampThreshold(double AValue)
{
    return float(std::clamp(std::isnan(AValue) ? 0.1 : std::fabs(AValue), 1e-6, 1000.0));
}

int32_t ClampPretrigger(int64_t AValue)
{
    return int32_t(std::clamp<int64_t>(AValue, -8192, 8192));
}

QString ClampedValueText(const QString& AField, const QString& AMin, const QString& AMax, const QString& AUnit,
                         const QString& AUsed)
{
    const QString unit = AUnit.isEmpty() ? QString() : QLatin1Char(' ') + AUnit;
    return QStringLiteral("%1 must lie between %2 and %3%4; %5 is used.").arg(AField, AMin, AMax, unit, AUsed);
}

QString ImportOutcomeText(TImportOutcome AOutcome)
{
    switch (AOutcome) {
    case TImportOutcome::ioCompleted:
        return QStringLiteral("completed");
    case TImportOutcome::ioSkipped:
        return QStringLiteral("skipped");
    case TImportOutcome::ioCancelled:
        return QStringLiteral("cancelled");
    case TImportOutcome::ioClipped:
        return QStringLiteral("completed, clipped");
    case TImportOutcome::ioRefused:
        return QStringLiteral("refused");
    case TImportOutcome::ioPadded:
        return QStringLiteral("short, padded with zeros");
    case TImportOutcome::ioFullyClipped:
        return QStringLiteral("fully clipped");
    case TImportOutcome::ioFailed:
        break;
    }
    return QStringLiteral("failed");
}

QString ReplacingStatusText(const QString& AOutputFile)
{
    return QStringLiteral("Renaming the new file to %1 (it completes; a Cancel stops the import after it) ...")
        .arg(AOutputFile);
}

QString OutputFailedText(const QString& AOutputFile, const QString& AReason)
{
    return QStringLiteral("%1 could not be written.\n%2").arg(AOutputFile, AReason);
}

QString OverwriteQuestionText(const QString& AOutputFile, bool AWriteProtected)
{
    return AWriteProtected
               ? QStringLiteral("The file \"%1\" already exists and is write-protected.\nDo you want to replace it? "
                                "The new file is write-protected too.")
                     .arg(AOutputFile)
               : QStringLiteral("The file \"%1\" already exists.\nDo you want to replace it?").arg(AOutputFile);
}

bool IsWriteProtected(const QString& AFileName)
{
    struct stat st;
    if (::lstat(QFile::encodeName(AFileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IWUSR) == 0;
    if (st.st_gid == ::getegid())
        return (st.st_mode & S_IWGRP) == 0;
    return (st.st_mode & S_IWOTH) == 0;
}

QString BatchSummaryText(const std::vector<TImportResult>& AResults)
{
    int completed = 0, clipped = 0, padded = 0, fullyClipped = 0;
    QStringList others;
    for (const TImportResult& r : AResults) {
        completed += r.Outcome == TImportOutcome::ioCompleted || r.Outcome == TImportOutcome::ioClipped;
        if (!ImportCompleted(r.Outcome))
            others << QStringLiteral("%1 (%2)").arg(QFileInfo(r.InputFile).fileName(), ImportOutcomeText(r.Outcome));
        clipped += r.Outcome == TImportOutcome::ioClipped;
        padded += r.Outcome == TImportOutcome::ioPadded;
        fullyClipped += r.Outcome == TImportOutcome::ioFullyClipped;
    }
    QString text = QStringLiteral("%1 of %2 files completed").arg(completed).arg(AResults.size());
    if (clipped > 0)
        text += QStringLiteral(", %1 of them clipped").arg(clipped);
    text += QLatin1Char('.');
    // Written, but not what the file promised or held: never counted as
    // completed.
    if (padded > 0)
        text += QStringLiteral(" %1 short (fewer samples than the header gives, padded with zeros).").arg(padded);
    if (fullyClipped > 0)
        text += QStringLiteral(" %1 fully clipped (nothing of the signal is left).").arg(fullyClipped);
    if (!others.isEmpty())
        text += QStringLiteral(" Not completed: %1.").arg(others.join(QStringLiteral(", ")));
    return text;
}

TFileListRows TextFileRows(const TTXTReader& AReader)
{
    TFileListRows r;
    r.Columns = QStringList{QStringLiteral("Line"), QStringLiteral("Value"), QStringLiteral("Converted to")};
    const QStringList& lines = AReader.List();
    const qsizetype shown = std::min<qsizetype>(lines.size(), TextListLines);
    for (qsizetype i = 0; i < shown; ++i) {
        QString converted;
        if (i == 0)
            converted = QString::asprintf("%0.0f ns interval", AReader.SampleInterval() * 1e9);
        else if (i == 1)
            converted = QStringLiteral("%1 Samples").arg(AReader.Samples());
        else if (i - 2 < AReader.Samples() && size_t(i - 2) < AReader.Data().size())
            converted = QString::asprintf("Sample %5d:  %0.5g", int(i - 1), double(AReader.Data()[size_t(i - 2)]));
        r.Rows.push_back({QString::number(i + 1), lines[i], converted});
    }
    if (lines.size() > shown || AReader.MoreLines())
        r.Rows.push_back({QStringLiteral("<more>")});
    return r;
}

TFileListRows FamosFileRows(const TDSFReader& AReader)
{
    TFileListRows r;
    r.Columns = QStringList{QStringLiteral("Key"), QStringLiteral("Parameters")};
    for (const TDSFKeyItem& h : AReader.Header())
        r.Rows.push_back({h.Key, h.Par.isEmpty() ? QStringLiteral("<none>") : h.Par});
    return r;
}

namespace {

// The files SQLite can keep beside a database (the new file's writer makes
// none of them), removed with the new file when they are the user's.
QStringList DatabaseCompanionSuffixes()
{
    return {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
}

// The new file is written under a temporary name the user never sees: a
// reason of the database or the output that names it, or its lock file,
// speaks of "the new file" instead (the message names the output above it).
QString ShownReason(QString AReason, const QString& ATempName)
{
    if (ATempName.isEmpty())
        return AReason;
    const QString lockFile = TFileWriteLock::LockFileName(ATempName);
    AReason.replace(QStringLiteral("The lock file ") + lockFile, QStringLiteral("The lock file of the new file"));
    AReason.replace(lockFile, QStringLiteral("the lock file of the new file"));
    AReason.replace(ATempName + QStringLiteral("-journal"), QStringLiteral("beside the new file"));
    AReason.replace(QStringLiteral("The new file ") + ATempName, QStringLiteral("The new file"));
    if (AReason.startsWith(ATempName))
        AReason.replace(0, ATempName.size(), QStringLiteral("The new file"));
    AReason.replace(ATempName, QStringLiteral("the new file"));
    return AReason;
}

// A new import file reads back as a valid file of one set: the set's own
// row (not the count the file keeps of its sets) is there, alone, and holds
// the blob as it was written (AStored: its bytes, raw or compressed, so
// that a file read back as written is never decoded again), compared piece
// by piece with AStop asked between (false with no reason when it said
// stop). A blob that differs is decoded to say how: ASamples samples whose
// bytes have the hash ARawHash were written.
bool HoldsOneSet(const QString& AFile, int AFolderFd, int32_t ASamples, size_t ARawHash, QByteArrayView AStored,
                 const std::function<bool()>& AStop, QString& AReason)
{
    TTRDatabase check;
    check.SetFolderHandle(AFolderFd);
    if (!check.OpenRead(AFile) || !check.DBValid(false)) {
        const QString why = check.FailureReason();
        AReason = why.isEmpty() ? QStringLiteral("The new file does not read back as written.")
                                : QStringLiteral("The new file does not read back as written: %1").arg(why);
        return false;
    }
    const int64_t rows =
        check.DB()->GetTableValue(QStringLiteral("select count(*) from %1").arg(SQLQuoteIdent(check.TbNameData())), -1);
    if (rows == 0) {
        AReason = QStringLiteral("The new file does not hold the set that was written.");
        return false;
    }
    if (rows != 1 || check.SetsOnFile() != 1) {
        AReason = QStringLiteral("The new file does not read back as written: it counts %1 sets and holds %2.")
                      .arg(check.SetsOnFile())
                      .arg(rows);
        return false;
    }
    {
        TSQLiteQuery q;
        const QString sql =
            QStringLiteral("select rowid, Samples, length(Data) from %1").arg(SQLQuoteIdent(check.TbNameData()));
        if (q.Prepare(check.DB()->DB(), sql) && q.StepRow() && q.ColumnInt64(1) == ASamples &&
            q.ColumnInt64(2) == AStored.size()) {
            const QByteArray table = check.TbNameData().toUtf8();
            sqlite3_blob* blob = nullptr;
            bool same = sqlite3_blob_open(check.DB()->DB(), "main", table.constData(), "Data", q.ColumnInt64(0), 0,
                                          &blob) == SQLITE_OK;
            // 4 MiB are a few milliseconds of reading and comparing.
            constexpr qsizetype Piece = 1 << 22;
            QByteArray piece(std::min<qsizetype>(Piece, AStored.size()), Qt::Uninitialized);
            bool stopped = false;
            for (qsizetype at = 0; same && at < AStored.size(); at += Piece) {
                if (AStop && AStop()) {
                    stopped = true;
                    break;
                }
                const int n = int(std::min<qsizetype>(Piece, AStored.size() - at));
                same = sqlite3_blob_read(blob, piece.data(), n, int(at)) == SQLITE_OK &&
                       std::memcmp(piece.constData(), AStored.data() + at, size_t(n)) == 0;
            }
            sqlite3_blob_close(blob);
            if (stopped) {
                AReason.clear();
                return false;
            }
            if (same)
                return true;
        }
    }
    TTRRecord set;
    if (!check.ReadTRSet(1, set, true)) {
        AReason = QStringLiteral("The new file does not read back as written: %1").arg(check.LastError());
        return false;
    }
    if (set.Samples != ASamples || set.Data.size() != 2 * qsizetype(ASamples)) {
        AReason = QStringLiteral("The new file does not read back as written: its set holds %1 of the %2 samples.")
                      .arg(std::min<qsizetype>(set.Samples, set.Data.size() / 2))
                      .arg(ASamples);
        return false;
    }
    if (qHash(QByteArrayView(set.Data)) != ARawHash) {
        AReason = QStringLiteral("The new file does not read back as written: its samples differ from those written.");
        return false;
    }
    return true;
}

// Passes everything on and keeps the texts of the boxes shown for one
// file: they are its reason in the list of results.
class TFileFeedback : public TImportFeedback {
public:
    // AUnattended: the boxes are only kept (a batch of several files runs
    // unattended; its results list and summary say what the boxes would).
    TFileFeedback(TImportFeedback& AOuter, bool AUnattended) : FOuter(AOuter), FUnattended(AUnattended) {}
    void Status(const QString& AText) override { FOuter.Status(AText); }
    void Error(const QString& AText) override
    {
        Boxes << AText;
        if (!FUnattended)
            FOuter.Error(AText);
    }
    void Information(const QString& AText) override
    {
        Boxes << AText;
        if (!FUnattended)
            FOuter.Information(AText);
    }
    void Warning(const QString& AText) override
    {
        if (!FUnattended)
            FOuter.Warning(AText);
    }
    TOverwriteAnswer ConfirmOverwrite(const QString& AFileName, bool ABatch) override
    {
        return FOuter.ConfirmOverwrite(AFileName, ABatch);
    }
    void ShowResult(const QString& AFileName) override { FOuter.ShowResult(AFileName); }
    void Progress(int64_t ADone, int64_t ATotal) override { FOuter.Progress(ADone, ATotal); }
    void Writing() override { FOuter.Writing(); }
    void WritingEnded() override { FOuter.WritingEnded(); }
    void FileEnded(const TImportResult& AResult) override { FOuter.FileEnded(AResult); }
    bool Cancelled() const override { return FOuter.Cancelled(); }
    bool BeginReplace() override { return FOuter.BeginReplace(); }
    void ReplaceEnded() override { FOuter.ReplaceEnded(); }
    void BatchEnding() override { FOuter.BatchEnding(); }

    QStringList Boxes;

private:
    TImportFeedback& FOuter;
    bool FUnattended;
};

}  // namespace

std::unique_ptr<TAnyReader> MakeImportReader(const QString& AFileName)
{
    // A file that cannot be opened (or is no regular file: a named pipe is
    // never waited for) goes to the FAMOS reader, whose "File open error"
    // says so.
    QFile f;
    char first = 0;
    if (!OpenRegularFile(f, AFileName, true) || f.read(&first, 1) != 1 || first == '|')
        return std::make_unique<TDSFReader>();
    return std::make_unique<TTXTReader>();
}

bool ReadImportFile(TAnyReader& AReader, const QString& AFileName, TImportFeedback& AFeedback, bool AListedOnly)
{
    // One box for a file that cannot be read: it names the file and gives
    // the reason (the reader's own texts are that reason, never a box of
    // their own).
    auto refuse = [&](const QString& AReason) {
        AFeedback.Error(QStringLiteral("%1 cannot be imported: %2").arg(AFileName, AReason));
        return false;
    };
    if (const QString why = InputRefusalReason(AFileName); !why.isEmpty())
        return refuse(why);
    AReader.SetReport([](TReaderMessageKind, const QString&) {});
    AReader.SetProgress([&AFeedback](int64_t ADone, int64_t ATotal) {
        AFeedback.Progress(ADone, ATotal);
        return !AFeedback.Cancelled();
    });
    auto* txt = dynamic_cast<TTXTReader*>(&AReader);
    const bool ok = (AListedOnly && txt ? txt->ReadHead(AFileName) : AReader.ReadFile(AFileName)) && AReader.Samples() > 0;
    AReader.SetProgress({});
    AReader.SetReport({});
    if (AReader.Cancelled())
        return false;
    const auto* dsf = dynamic_cast<const TDSFReader*>(&AReader);
    if (dsf && dsf->Unsupported() && !dsf->UnsupportedReason().isEmpty())
        return refuse(dsf->UnsupportedReason() + QLatin1Char('.'));
    if (!AReader.FailureReason().isEmpty())
        return refuse(AReader.FailureReason());
    if (!ok || (dsf && dsf->Unsupported())) {
        AFeedback.Error(QStringLiteral("%1 has unknown file format.").arg(AFileName));
        return false;
    }
    return true;
}

TImportResult TImportJob::Run(TAnyReader& AReader, const QString& AInputName, TSafeOutput& AOutput, bool AReplace,
                              TImportFeedback& AFeedback)
{
    TImportResult result;
    result.InputFile = AInputName;
    result.OutputFile = AOutput.FinalName();
    const QString& name = result.OutputFile;
    const QString temp = AOutput.TempName();
    auto cancelled = [&] {
        // The new file goes at once; the output stays as it was.
        AOutput.Discard();
        FinalStatus(AFeedback, name + QStringLiteral(" cancelled."));
        result.Outcome = TImportOutcome::ioCancelled;
        return result;
    };

    // (an interval the file cannot store was refused before; one that is
    // stored rounded is named in the notes)
    const double interval = AReader.SampleInterval();

    const std::unique_ptr<TTRDatabase> dbObject = FDatabaseFactory ? FDatabaseFactory() : std::make_unique<TTRDatabase>();
    TTRDatabase& db = *dbObject;
    // The new file is the output's alone: no file beside it while it is
    // written (journal in memory, SQLite's lock held throughout).
    db.SetPrivateNewFile(true);
    // It is opened, checked and renamed through the held descriptor of its
    // private folder: a folder put in that folder's place by someone who
    // can write the output's folder takes no part.
    db.SetFolderHandle(AOutput.TempFolderHandle());
    // The reason of the first step that failed; the steps after it are
    // not tried, so one failure makes one box.
    QString failure;
    auto step = [&](bool ok) {
        if (!ok && failure.isEmpty()) {
            failure = db.FailureReason();
            if (failure.isEmpty())
                failure = QStringLiteral("The database gave no reason.");
        }
        // Every step starts with no failure noted, so that a failed one
        // tells its own reason.
        db.ClearFailure();
        return failure.isEmpty();
    };
    db.SetTRCompress(LoadLibFlac());
    // The long stretches (the conversion, the compression, the write of the
    // set and its read-back) ask for a cancel every few milliseconds.
    const std::function<bool()> stop = [&AFeedback] { return AFeedback.Cancelled(); };
    db.SetStopCheck(stop);

    TParAdmin par;
    par.SetTREnabled(true);
    const TBaseClock clock{ImportClockPeriod(AReader.SampleInterval())};
    par.SetTRBaseClock(clock);
    par.SetTRClock(clock);
    par.SetTRSamplesPerSet(AReader.Samples());

    TAEChannel* ch = par.NewAEChannel(1);
    ch->SetAEAvailable(true);
    ch->SetTRAvailable(true);
    ch->SetAEEnabled(true);
    ch->SetTREnabled(true);
    ch->SetLogChannel(1);

    if (AFeedback.Cancelled())
        return cancelled();
    AFeedback.Writing();
    AFeedback.Status(QStringLiteral("Creating TR-File ") + result.OutputFile + QStringLiteral(" ..."));
    // The new file is written beside the output and put in its place only
    // when it is complete: until then a file of that name stays as it was.
    db.ClearFailure();
    step(db.OpenWrite(AOutput.TempName(), true) && CreateTRDatabaseFile(db, par));

    TTRRecord rec;
    rec.Time = 0;
    rec.TRIndex = 1;
    rec.Channel = 1;

    SetRangeGain(*ch, FSettings.RangeIndex);
    QStringList notes;
    // The samples' bytes, to say how a read-back blob differs.
    size_t writtenHash = 0;
    if (failure.isEmpty()) {
        AFeedback.Status(QStringLiteral("Initializing TR-File..."));
        rec.SetSamples(par.TRSamplesPerSet());

        const float factor = ImportFactor(FSettings);
        const float stepmV = ch->TR2mVFactor();
        rec.SampleRate = int32_t(PeriodToRate(clock));
        rec.Threshold = RoundEven32(double(FSettings.Threshold) * 1000.0 / double(ch->ADC2uVFactor(false)));

        // Straight into the record; the samples in input units are not
        // needed afterwards.
        const int32_t samples = AReader.Samples();
        const auto* txt = dynamic_cast<const TTXTReader*>(&AReader);
        const int32_t fromFile = txt ? txt->ValuesRead() : samples;
        if (!ConvertSamplesInto(AReader.Data().data(), samples, factor, stepmV, FSettings.Threshold,
                                reinterpret_cast<uint8_t*>(rec.Data.data()), result.Conversion, stop)) {
            db.CloseDB();
            return cancelled();
        }
        AReader.ReleaseData();
        rec.RawSize = uint32_t(rec.Data.size());
        writtenHash = qHash(QByteArrayView(rec.Data));

        if (AReader.SampleInterval() <= 0)
            notes << QStringLiteral("The sample interval is unknown; 1 ns was used.");
        if (interval > 0 && rec.SampleRate > 0) {
            const double stored = 1.0 / rec.SampleRate;
            if (std::fabs(stored - interval) > 1e-6 * interval)
                notes << QStringLiteral("The sample interval of %1 is stored as %2.")
                             .arg(IntervalText(interval), IntervalText(stored));
        }
        if (FSettings.FindThreshold && !result.Conversion.Crossed)
            notes << QStringLiteral("The threshold of %1 mV was never reached (the signal's peak is %2 mV); the "
                                    "pretrigger offset is 0.")
                         .arg(QString::asprintf("%0.7g", double(FSettings.Threshold)),
                              QString::asprintf("%0.7g", double(result.Conversion.MaxAbs)));
        if (fromFile < samples)
            notes << QStringLiteral("%1 of the %2 samples came from the file; the rest are 0.").arg(fromFile).arg(samples);
        if (const QString cut = ClippedSamplesText(result.Conversion, samples, FSettings.RangeIndex); !cut.isEmpty())
            notes.prepend(cut);
        rec.PreTriggerSamples = FSettings.FindThreshold ? result.Conversion.Crossing : FSettings.Pretrigger;
        if (rec.PreTriggerSamples > samples) {
            notes << QStringLiteral("The pretrigger offset of %1 samples is longer than the record; %2 was used.")
                         .arg(rec.PreTriggerSamples)
                         .arg(samples);
            rec.PreTriggerSamples = samples;
        }
        result.Pretrigger = rec.PreTriggerSamples;

        step(db.SetRecording(true));
        if (failure.isEmpty()) {
            step(WriteParamSetup(db, par, 1));
            rec.ParamID = db.ParTable().GetChanID(1);
        }
        if (AFeedback.Cancelled()) {
            db.CloseDB();
            return cancelled();
        }
        if (failure.isEmpty()) {
            AFeedback.Status(QStringLiteral("Writing Data ..."));
            step(db.WriteTRSet(rec));
        }
        if (AFeedback.Cancelled()) {
            db.CloseDB();
            return cancelled();
        }
        if (failure.isEmpty()) {
            AFeedback.Status(QStringLiteral("Closing file ..."));
            step(db.SetRecording(false));
        }
    }
    // Closed means out of write-ahead mode with everything in the file,
    // then checked and renamed into place.
    const bool closed = db.CloseDB();
    if (failure.isEmpty() && !closed)
        step(false);
    // A cancel is honoured up to the rename; the rename, once begun, runs
    // to its end.
    bool replaceRefused = false;   // cancelled before the rename began
    auto replace = [&](bool AReplaceTaken) {
        if (!AFeedback.BeginReplace()) {
            replaceRefused = true;
            return false;
        }
        AFeedback.Status(ReplacingStatusText(name));
        const bool ok = AOutput.Commit(AReplaceTaken);
        AFeedback.ReplaceEnded();
        return ok;
    };
    if (failure.isEmpty()) {
        QString reason;
        const bool checked =
            DatabaseFileComplete(AOutput.TempName(), reason, AOutput.TempFolderHandle()) &&
            HoldsOneSet(AOutput.TempName(), AOutput.TempFolderHandle(), par.TRSamplesPerSet(), writtenHash, rec.Data,
                        stop, reason);
        // (a read-back that a cancel stopped)
        if (!checked && reason.isEmpty() && AFeedback.Cancelled())
            return cancelled();
        bool committed = checked && replace(AReplace);
        if (replaceRefused)
            return cancelled();
        // A name that was free has been taken by a writer that keeps no
        // lock: the new file waits for the user's word.
        if (!committed && reason.isEmpty() && AOutput.TargetExists()) {
            if (const TOverwriteAnswer a = AFeedback.ConfirmOverwrite(name, false);
                a == TOverwriteAnswer::oaNo || a == TOverwriteAnswer::oaNoToAll) {
                AOutput.Discard();
                FinalStatus(AFeedback, QFileInfo(AInputName).fileName() + QStringLiteral(" skipped."));
                result.Outcome = TImportOutcome::ioSkipped;
                result.Reason = QStringLiteral("The existing file was kept.");
                return result;
            }
            committed = replace(true);
            if (replaceRefused)
                return cancelled();
        }
        if (!committed) {
            if (reason.isEmpty())
                reason = AOutput.ErrorText();
            if (const QString why = db.FailureReason(); !why.isEmpty())
                reason = why + QLatin1Char('\n') + reason;
            failure = reason;
        }
    }
    AOutput.Discard();
    AFeedback.WritingEnded();

    for (QString& n : notes)
        n = n.trimmed();
    result.Notes = notes;
    if (!failure.isEmpty()) {
        failure = ShownReason(failure, temp);
        AFeedback.Error(OutputFailedText(name, failure));
        FinalStatus(AFeedback, name + QStringLiteral(" failed."));
        result.Outcome = TImportOutcome::ioFailed;
        result.Reason = OutputFailedText(name, failure);
        return result;
    }
    // The clipped values stay in the file; the file's outcome and notes say
    // how many were cut.
    result.Outcome = result.Conversion.Overflow ? TImportOutcome::ioClipped : TImportOutcome::ioCompleted;
    if (result.Conversion.Overflow && int64_t(result.Conversion.Clipped) + result.Conversion.NotNumbers >= rec.Samples)
        result.Outcome = TImportOutcome::ioFullyClipped;
    else if (const auto* txt = dynamic_cast<const TTXTReader*>(&AReader); txt && txt->ValuesRead() < rec.Samples)
        result.Outcome = TImportOutcome::ioPadded;
    FinalStatus(AFeedback, name + QLatin1Char(' ') + ImportOutcomeText(result.Outcome) + QLatin1Char('.'));
    AFeedback.ShowResult(result.OutputFile);
    if (result.Conversion.Overflow)
        AFeedback.Warning(OverflowWarningText(result.Conversion, par.TRSamplesPerSet(), FSettings.RangeIndex));
    return result;
}

TImportResult TImportJob::ImportFile(const QString& AFile, bool ABatch, bool& AYesToAll, TImportFeedback& AFeedback)
{
    TImportResult r;
    r.InputFile = AFile;
    r.Outcome = TImportOutcome::ioSkipped;
    r.OutputFile = ImportOutputName(AFile);
    const QString name = QFileInfo(AFile).fileName();
    AFeedback.Status(QStringLiteral("Reading ") + name + QStringLiteral(" ..."));
    // No import replaces a file it reads: an output that is an input of the
    // batch (the file it is, whatever name leads to it) is refused before
    // anything is read or asked; so is one whose lock file (which the import
    // removes when it ends) or journal, log or shared memory (which every
    // reader of the output takes up as its own, and removes) is an input.
    const struct {
        QString Name;
        const char* What;   // null: the output itself
        const char* Fate;
    } written[] = {
        {r.OutputFile, nullptr, nullptr},
        {TFileWriteLock::LockFileName(r.OutputFile), "lock file", "the import removes it when it ends"},
        {r.OutputFile + QStringLiteral("-journal"), "journal", "a reader of the output takes it up and removes it"},
        {r.OutputFile + QStringLiteral("-wal"), "write-ahead log", "a reader of the output takes it up and removes it"},
        {r.OutputFile + QStringLiteral("-shm"), "shared-memory file", "a reader of the output takes it up"},
    };
    const QString inputId = ImportFileIdentity(AFile);
    for (const auto& w : written) {
        const QString writtenId = ImportFileIdentity(w.Name);
        const auto found = FInputIds.constFind(writtenId);
        if (found != FInputIds.cend()) {
            const QString& input = found.value();
            const QString what = inputId == writtenId ? QStringLiteral("this file itself")
                                 : input == w.Name    ? QStringLiteral("an input of this batch")
                                                      : QStringLiteral("%1, an input of this batch").arg(input);
            r.Outcome = TImportOutcome::ioRefused;
            r.Reason = !w.What ? QStringLiteral("%1 cannot be imported: its output %2 is %3, and an import never "
                                                "replaces a file it reads.")
                                     .arg(AFile, r.OutputFile, what)
                               : QStringLiteral("%1 cannot be imported: its output's %2 %3 is %4 (%5), and an import "
                                                "never removes a file it reads.")
                                     .arg(AFile, QString::fromLatin1(w.What), w.Name, what,
                                          QString::fromLatin1(w.Fate));
            AFeedback.Error(r.Reason);
            FinalStatus(AFeedback, name + QStringLiteral(" refused."));
            return r;
        }
    }
    // A fresh reader for every file: a file that cannot be read again
    // leaves no samples behind for the next step.
    std::unique_ptr<TAnyReader> reader = MakeImportReader(AFile);
    if (!ReadImportFile(*reader, AFile, AFeedback)) {
        if (reader->Cancelled()) {
            FinalStatus(AFeedback, r.OutputFile + QStringLiteral(" cancelled."));
            r.Outcome = TImportOutcome::ioCancelled;
            return r;
        }
        FinalStatus(AFeedback, name + QStringLiteral(" refused."));
        r.Outcome = TImportOutcome::ioRefused;
        return r;
    }
    if (AFeedback.Cancelled()) {
        FinalStatus(AFeedback, r.OutputFile + QStringLiteral(" cancelled."));
        r.Outcome = TImportOutcome::ioCancelled;
        return r;
    }
    // The time axis is never changed silently: an interval the file cannot
    // store is refused before anything is asked or written.
    const double interval = reader->SampleInterval();
    if (interval != 0 && !ImportIntervalStorable(interval)) {
        AFeedback.Error(QStringLiteral("%1 cannot be imported: its sample interval of %2 is outside the range a "
                                       "TRA-file can store (1 ns to 1 s).")
                            .arg(AFile, IntervalText(interval)));
        FinalStatus(AFeedback, name + QStringLiteral(" refused."));
        r.Outcome = TImportOutcome::ioRefused;
        return r;
    }
    // The output's writer lock is held from here to the rename: whether
    // the output exists, the question and the rename see the same file,
    // and no other import can complete into that name meanwhile. The
    // temporary file, the links and the lock are refused here too.
    TSafeOutput output(r.OutputFile, DatabaseCompanionSuffixes(), TOutputLock::olWriterLock);
    // In a folder of its own: nobody else can put a file beside the new
    // database that SQLite would take up.
    output.SetPrivateFolder(true);
    QString beginFailure;
    if (!output.Begin()) {
        beginFailure = output.ErrorText();
    } else if (qsizetype bytes = 0, most = 0; !SQLitePathTooLongText(output.TempName(), &bytes, &most).isEmpty()) {
        // The database is written at a path longer than the output's (its
        // name is in it twice): one SQLite cannot open would fail with a
        // reason of no use.
        output.Discard();
        const qsizetype over = bytes - most;
        beginFailure = QStringLiteral("The new file is written first into a folder of its own beside it (its name, "
                                      "\".XXXXXX.part/\" and its name again), a path of %1 bytes; a database's path "
                                      "may have %2 bytes at most. Shorten its name by %3 bytes, or its folder's path "
                                      "by %4.")
                           .arg(bytes)
                           .arg(most)
                           .arg((over + 1) / 2)
                           .arg(over);
    }
    if (!beginFailure.isEmpty()) {
        r.Outcome = TImportOutcome::ioFailed;
        r.Reason = OutputFailedText(r.OutputFile, beginFailure);
        AFeedback.Error(r.Reason);
        FinalStatus(AFeedback, r.OutputFile + QStringLiteral(" failed."));
        return r;
    }
    // The rename replaces only what the user agreed to replace.
    const bool exists = output.FinalExists();
    if (exists && !AYesToAll) {
        const TOverwriteAnswer a = FNoToAll ? TOverwriteAnswer::oaNoToAll : AFeedback.ConfirmOverwrite(r.OutputFile, ABatch);
        FNoToAll = a == TOverwriteAnswer::oaNoToAll;
        if (a == TOverwriteAnswer::oaNo || a == TOverwriteAnswer::oaNoToAll) {
            output.Discard();
            r.Reason = QStringLiteral("The existing file was kept.");
            FinalStatus(AFeedback, name + QStringLiteral(" skipped."));
            return r;
        }
        AYesToAll = a == TOverwriteAnswer::oaYesToAll;
    }
    return Run(*reader, AFile, output, exists, AFeedback);
}

void TImportJob::FinalStatus(TImportFeedback& AFeedback, const QString& AText) const
{
    // (told first: a cancel made once this status shows is one too late)
    if (FLastFile)
        AFeedback.BatchEnding();
    AFeedback.Status(AText);
}

std::vector<TImportResult> TImportJob::RunBatch(const QStringList& AFiles)
{
    std::vector<TImportResult> results;
    bool yesToAll = false;
    FNoToAll = false;
    bool cancelled = false;
    FInputIds.clear();
    for (const QString& file : AFiles) {
        const QString id = ImportFileIdentity(file);
        if (!FInputIds.contains(id))
            FInputIds.insert(id, file);
    }
    for (qsizetype i = 0; i < AFiles.size(); ++i) {
        const QString& file = AFiles[i];
        FLastFile = i + 1 == AFiles.size();
        TImportResult r;
        if (cancelled || FFeedback.Cancelled()) {
            r.InputFile = file;
            r.OutputFile = ImportOutputName(file);
            r.Outcome = TImportOutcome::ioCancelled;
            r.Reason = QStringLiteral("Not imported: the import was cancelled.");
            // (a cancel before the only file began: the status says so, as
            // a batch's summary does)
            if (AFiles.size() == 1)
                FinalStatus(FFeedback, r.OutputFile + QStringLiteral(" cancelled."));
        } else {
            TFileFeedback feedback(FFeedback, AFiles.size() > 1);
            r = ImportFile(file, AFiles.size() > 1, yesToAll, feedback);
            if (r.Reason.isEmpty() && !ImportCompleted(r.Outcome))
                r.Reason = feedback.Boxes.join(QLatin1Char('\n'));
            if (r.Outcome == TImportOutcome::ioCancelled && r.Reason.isEmpty())
                r.Reason = QStringLiteral("The import was cancelled.");
        }
        cancelled = r.Outcome == TImportOutcome::ioCancelled;
        results.push_back(r);
        FFeedback.FileEnded(results.back());
    }
    FLastFile = false;
    if (results.size() > 1) {
        FFeedback.BatchEnding();
        FFeedback.Status(BatchSummaryText(results));
    }
    // The samples and blobs of a long file were large: give their memory
    // back to the system now, not at the next allocation. Not after a
    // cancel: the trim walks every arena of the process (the GUI thread's
    // too), and a cancel ends the import at once.
    if (!cancelled && !FFeedback.Cancelled())
        malloc_trim(0);
    return results;
}
