#include "storage/traedb.h"

#include <algorithm>
#include <cstring>

#include "base/mathutil.h"

namespace {

constexpr int32_t DefaultSamplesPerSet = 2097152;
constexpr int32_t DefaultPreTrigger = 512;
constexpr int32_t DefaultSampleRate = 40000000;  // the default clock period of 25 ns

}  // namespace

TTRFileAEDB::TTRFileAEDB(const QString& AFileName) : TTRBasicFile(AFileName), FTRDb(std::make_unique<TTRDatabase>()) {}

TTRFileAEDB::~TTRFileAEDB()
{
    CloseFile();
}

// ---- properties

bool TTRFileAEDB::SeekSet(int32_t ASetNo)
{
    return ASetNo >= 1 && ASetNo <= SetsOnFile();
}

int32_t TTRFileAEDB::SetsOnFile() const
{
    return FTRDb->SetsOnFile();
}

int32_t TTRFileAEDB::SamplesPerSet() const
{
    return FLastTRSet == 0 ? DefaultSamplesPerSet : FSetHeader.Samples;
}

int32_t TTRFileAEDB::BytesPerSet() const
{
    // The samples of the current set, also when only its header was read.
    if (!FSetHeader.Data.isEmpty())
        return static_cast<int32_t>(FSetHeader.Data.size());
    return FSetHeader.Samples > 0 && FSetHeader.Samples <= MaxTRSamples ? FSetHeader.Samples * 2 : 0;
}

uint8_t TTRFileAEDB::BytesPerSample() const
{
    return static_cast<uint8_t>(FTRDb->BytesPerSample());
}

int32_t TTRFileAEDB::PreTriggerSamples() const
{
    return FLastTRSet == 0 ? DefaultPreTrigger : FSetHeader.PreTriggerSamples;
}

int32_t TTRFileAEDB::SampleRate() const
{
    return FLastTRSet == 0 ? DefaultSampleRate : FSetHeader.SampleRate;
}

int32_t TTRFileAEDB::TimeBase() const
{
    return FTRDb->TimeBase();
}

float TTRFileAEDB::RealTriggerOffset() const
{
    const int64_t tb = TimeBase();
    const int64_t rate = SampleRate();
    // A row may carry a rate of 0: no clock, no offset.
    if (tb <= 0 || rate <= 0)
        return 0.0f;
    const int64_t n = tb / rate;
    if (n < 2)
        return 0.0f;
    const int64_t ticks = (TimeOfSet() % n) - n + 1;
    return static_cast<float>(static_cast<double>(ticks) * 1000000.0 / static_cast<double>(tb));
}

float TTRFileAEDB::ThresholdPos() const
{
    return static_cast<float>(FSetHeader.Threshold * FSetConfig.ADC2uV / 1000.0);
}

float TTRFileAEDB::VScaleFactor() const
{
    return static_cast<float>(FSetConfig.TR2mV);
}

// ---- file operations

void TTRFileAEDB::InitFileHeader()
{
    FSetHeader = TTRRecord();
    FSetHeader.Samples = 2048;
    FSetHeader.SampleRate = 10000000;
    FTRDb->SetTimeBase(10000000);
    FTRDb->SetBytesPerSample(2);
}

bool TTRFileAEDB::CreateFile()
{
    if (!FTRDb->OpenWrite(FFileName, true))
        return false;
    InitFileHeader();
    return FTRDb->CreateFile(TimeBase(), false);
}

bool TTRFileAEDB::CreateFile(int32_t ATimeBase)
{
    if (!FTRDb->OpenWrite(FFileName, true))
        return false;
    InitFileHeader();
    return FTRDb->CreateFile(ATimeBase, false);
}

bool TTRFileAEDB::OpenFileRead()
{
    CloseFile();
    FOpenFailure.clear();
    FTRDb->ClearFailure();
    // A file that cannot be opened, or read for a reason outside its content
    // (a companion refused, a lock, a full disk), is no invalid file: the
    // reason is kept for the message.
    if (!FTRDb->OpenRead(FFileName)) {
        FOpenFailure = FTRDb->FailureReason();
        if (FOpenFailure.isEmpty())
            FOpenFailure = QStringLiteral("It cannot be opened.");
        return false;
    }
    if (!FTRDb->DBValid(false) || !ReadFileHeader()) {
        FOpenFailure = FTRDb->AccessFailure();
        return false;
    }
    const QString table = FTRDb->TbNameData();
    sqlite3* db = FTRDb->DB()->DB();
    const bool b = FGoToStm[0].Prepare(db, NextSetSQL(table, false));
    const bool f = FGoToStm[1].Prepare(db, NextSetSQL(table, true));
    return b && f;
}

bool TTRFileAEDB::OpenFileWrite()
{
    CloseFile();
    return FTRDb->OpenWrite(FFileName, true) && FTRDb->DBValid(true);
}

bool TTRFileAEDB::ReadFileHeader()
{
    if (!FTRDb->ReadFileInfo())
        return false;
    int32_t n = FLastTRSet > 0 ? FLastTRSet : 1;
    n = std::min(n, SetsOnFile());
    if (n >= 1)
        LoadSet(n, false);
    return true;
}

bool TTRFileAEDB::CheckFormat()
{
    return FTRDb->DBValid(false) && FTRDb->BytesPerSample() == 2;
}

void TTRFileAEDB::FinalizeNavigation()
{
    for (TSQLiteQuery& q : FGoToStm)
        q.Finalize();
}

void TTRFileAEDB::CloseFile()
{
    FinalizeNavigation();
    try {
        FTRDb->CloseDB();
    } catch (...) {
    }
    FLastTRSet = 0;
}

// ---- sets

bool TTRFileAEDB::LoadSet(int32_t ASetNo, bool IncludeData)
{
    FLastError.clear();
    // Another connection committed since the cached set was read: take the
    // information up again, which notices a replaced file.
    if (FLastTRSet > 0 && FTRDb->IsOpen()) {
        const int version = FTRDb->GetFileChangeCounter();
        if (version != FDataVersion) {
            FTRDb->ReadFileInfo();
            FLastTRSet = 0;
            FTRDb->ParTable().ClearChannels();
        }
    }
    if (FTRDb->ClearDetected()) {
        FLastTRSet = 0;
        // Parameter rows of the former content must not scale the new one.
        FTRDb->ParTable().ClearChannels();
        FTRDb->SetClearDetected(false);
    }
    if (ASetNo > 0 && ASetNo == FLastTRSet && (!IncludeData || !FSetHeader.Data.isEmpty()))
        return true;
    if (ASetNo < 1 || ASetNo > SetsOnFile()) {
        FLastError = QStringLiteral("Set %1 cannot be read.").arg(ASetNo);
        return false;
    }
    TTRRecord rec;
    bool ok = FTRDb->ReadTRSet(ASetNo, rec, IncludeData);
    FLastError = FTRDb->LastError();
    if (ok) {
        bool found = false;
        const TAEParamRecord* par = FTRDb->GetReadParams(rec.Channel, rec.ParamID, &found);
        // Never scale a set with factors that are not its own.
        ok = found;
        if (!found)
            FLastError = QStringLiteral("Set %1 refers to the parameter record %2, which the file does not hold.")
                             .arg(ASetNo)
                             .arg(rec.ParamID);
        if (ok) {
            FSetHeader = std::move(rec);
            FSetConfig = *par;
            FLastTRSet = ASetNo;
            FDataVersion = FTRDb->GetFileChangeCounter();
        }
    }
    if (!ok && IncludeData)
        FSetHeader.ClearData();
    return ok;
}

bool TTRFileAEDB::ReadSetHeader(int32_t ASetNo)
{
    return LoadSet(ASetNo, false);
}

bool TTRFileAEDB::WriteSetHeader(int32_t ASetNo)
{
    return FTRDb->WriteRandomTRSet(ASetNo, FSetHeader, false);
}

bool TTRFileAEDB::SeekAndRead(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToRead, void* Data)
{
    if (!LoadSet(ASetNo, true))
        return false;
    const int64_t avail = std::min<int64_t>(std::max(FSetHeader.Samples, 0), FSetHeader.Data.size() / 2);
    const int64_t off = std::clamp<int64_t>(OffsetSamples, 0, avail);
    const int64_t count = std::clamp<int64_t>(SamplesToRead, 0, avail - off);
    if (count > 0 && Data)
        std::memcpy(Data, FSetHeader.Data.constData() + off * 2, static_cast<size_t>(count * 2));
    return true;
}

bool TTRFileAEDB::SeekAndWrite(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToWrite, const void* Data)
{
    if (!LoadSet(ASetNo, true) || FSetHeader.Data.isEmpty())
        return false;
    const int64_t samples = std::min<int64_t>(std::max(FSetHeader.Samples, 0), FSetHeader.Data.size() / 2);
    const int64_t off = std::clamp<int64_t>(OffsetSamples, 0, samples);
    const int64_t count = std::clamp<int64_t>(SamplesToWrite, 0, samples - off);
    if (count > 0 && Data)
        std::memcpy(FSetHeader.Data.data() + off * 2, Data, static_cast<size_t>(count * 2));
    // Store the set again in the format it had.
    TTRRecord stored;
    const bool known = FTRDb->ReadTRSet(ASetNo, stored, false);
    TTRCompressHandler& comp = FTRDb->TRCompressor();
    TTRRecord out = FSetHeader;
    out.Format = TWaveCompressType::bcNone;
    const TWaveCompressType before = comp.CompressionFormat();
    if (known && stored.Format != TWaveCompressType::bcNone && comp.Setup(stored.Format)) {
        if (comp.CompressData(out.Data.constData(), out.Data.size()))
            comp.SetDataInto(out);
    }
    comp.Setup(before);
    return FTRDb->WriteRandomTRSet(ASetNo, out, true);
}

bool TTRFileAEDB::GoToNextSet(int32_t ARefSet, int32_t& ANewSet, bool AForward)
{
    if (!ReadSetHeader(ARefSet))
        return false;
    TSQLiteQuery& q = FGoToStm[AForward ? 1 : 0];
    if (!q.Valid())
        return false;
    // An index the 32-bit header cannot hold (a real, a larger integer, a
    // text) is bound as the row stores it: cut, it would find the set itself
    // (or one before it) as neighbour.
    TSqlVariant trai = FSetHeader.TRIndex;
    {
        TSQLiteQuery r;
        if (r.Prepare(FTRDb->DB()->DB(), QStringLiteral("select %1 from %2 where %3 = ?")
                                             .arg(SQLQuoteIdent(QStringLiteral("TRAI")),
                                                  SQLQuoteIdent(FTRDb->TbNameData()),
                                                  SQLQuoteIdent(QStringLiteral("SetID")))) &&
            r.Bind(1, static_cast<int64_t>(ARefSet)) && r.StepRow()) {
            const TSqlVariant stored = r.ColumnVariant(0);
            if (!std::holds_alternative<int32_t>(stored) && !std::holds_alternative<std::monostate>(stored))
                trai = stored;
        }
    }
    bool ok = q.BindVar(1, trai) && q.Bind(2, static_cast<int64_t>(SetsOnFile())) && q.StepRow();
    int64_t next = ok ? q.ColumnInt64(0) : 0;
    q.Reset();
    if (!ok || next < 1 || next > INT32_MAX)
        return false;
    ANewSet = static_cast<int32_t>(next);
    return ReadSetHeader(ANewSet);
}

void TTRFileAEDB::GetTRAIRange(int32_t& TRAIMin, int32_t& TRAIMax)
{
    TRAIMin = 0;
    TRAIMax = 0;
    if (!FTRDb->IsOpen())
        return;
    const TSqlArgs sets = {static_cast<int64_t>(SetsOnFile())};
    const QString table = FTRDb->TbNameData();
    TRAIMin = static_cast<int32_t>(FTRDb->DB()->GetTableValue(TRAILimitSQL(table, false), sets, 0));
    TRAIMax = static_cast<int32_t>(FTRDb->DB()->GetTableValue(TRAILimitSQL(table, true), sets, 0));
}

int32_t TTRFileAEDB::GetFirstSet()
{
    if (!FTRDb->IsOpen())
        return 0;
    return static_cast<int32_t>(
        FTRDb->DB()->GetTableValue(FirstSetSQL(FTRDb->TbNameData()), {static_cast<int64_t>(SetsOnFile())}, 0));
}

// Navigation reads only the committed sets: rows beyond "ValidSets" (the
// last parameter) are left by a writer that stopped before counting them.
// The unary plus keeps SQLite from planning the "SetID" range as a scan of
// the row IDs, which sorts every row of the file per call; so the index on
// "TRAI" answers, and only the rows it passes are checked against the
// count. Sets of equal index are ordered by "SetID": both directions reach
// the one with the smallest row ID. A file without the index gives the same
// answers through a scan; a reader never adds one.
QString TTRFileAEDB::NextSetSQL(const QString& ATable, bool AForward)
{
    return QStringLiteral("select %1 from %2 where %3 %4 ?1 and +%1 between 1 and ?2 order by %3 %5, %1 asc limit 1")
        .arg(SQLQuoteIdent(QStringLiteral("SetID")), SQLQuoteIdent(ATable), SQLQuoteIdent(QStringLiteral("TRAI")),
             AForward ? QStringLiteral(">") : QStringLiteral("<"),
             AForward ? QStringLiteral("asc") : QStringLiteral("desc"));
}

// The first and the last non-null index in the index's order: what min()
// and max() give, without reading every row.
QString TTRFileAEDB::TRAILimitSQL(const QString& ATable, bool AMax)
{
    return QStringLiteral("select %1 from %2 where %1 is not null and +%3 between 1 and ?1 order by %1 %4 limit 1")
        .arg(SQLQuoteIdent(QStringLiteral("TRAI")), SQLQuoteIdent(ATable), SQLQuoteIdent(QStringLiteral("SetID")),
             AMax ? QStringLiteral("desc") : QStringLiteral("asc"));
}

QString TTRFileAEDB::FirstSetSQL(const QString& ATable)
{
    return QStringLiteral("select %1 from %2 where +%1 between 1 and ?1 order by %3 asc, %1 asc limit 1")
        .arg(SQLQuoteIdent(QStringLiteral("SetID")), SQLQuoteIdent(ATable), SQLQuoteIdent(QStringLiteral("TRAI")));
}

bool TTRFileAEDB::FindTRIndexSet(int32_t ATRIndex, int32_t& ASetNo)
{
    int64_t id = 0;
    if (!FTRDb->FindTRIndexSet(ATRIndex, id) || id < 1 || id > INT32_MAX)
        return false;
    ASetNo = static_cast<int32_t>(id);
    return ReadSetHeader(ASetNo);
}

bool TTRFileAEDB::GenericCopyTRSet(int32_t ASetNo, TTRBasicFile& ASource)
{
    return CopyTRSetToDatabase(*FTRDb, ASetNo, ASource);
}

// ---------------------------------------------------------------------------

bool ReadTRSetFromFile(TTRDatabase& ADatabase, int32_t ASetNo, TTRBasicFile& ASource, bool IncludeData,
                       TTRRecord& ARecord)
{
    ARecord = TTRRecord();
    if (!ASource.ReadSetHeader(ASetNo))
        return false;
    if (IncludeData) {
        const int32_t n = ASource.SamplesPerSet();
        if (n < 0 || n > MaxTRSamples)
            return false;
        ARecord.SetSamples(n);
        if (!ASource.SeekAndRead(ASetNo, 0, n, ARecord.Data.data()))
            return false;
        ARecord.RawSize = static_cast<uint32_t>(ARecord.Data.size());
    } else {
        ARecord.Samples = ASource.SamplesPerSet();
    }
    ARecord.SampleRate = ASource.SampleRate();
    ARecord.Time = ASource.TimeOfSet();
    ARecord.TRIndex = ASource.TRIndex();
    ARecord.Channel = static_cast<uint16_t>(ASource.Channel());
    ARecord.PreTriggerSamples = ASource.PreTriggerSamples();
    ARecord.Format = TWaveCompressType::bcNone;
    TSQLiteParamTable& pt = ADatabase.ParTable();
    TAEParamRecord* par = pt.GetChanRecord(ARecord.Channel);
    const double factor = ASource.VScaleFactor();
    if (par->TR2mV != factor) {
        par->TR2mV = factor;
        par->ADC2uV = static_cast<double>(ASource.ThrScaleFactor()) * 1000.0;
        if (!pt.WriteChannelParams(ARecord.Channel, 0))
            return false;
    }
    ARecord.ParamID = par->ID;
    // No factor, no threshold in steps.
    ARecord.Threshold = par->ADC2uV != 0.0
                            ? RoundEven32(static_cast<double>(ASource.ThresholdPos()) * 1000.0 / par->ADC2uV)
                            : 0;
    return true;
}

bool CopyTRSetToDatabase(TTRDatabase& ADatabase, int32_t ASetNo, TTRBasicFile& ASource)
{
    TTRRecord rec;
    return ReadTRSetFromFile(ADatabase, ASetNo, ASource, true, rec) && ADatabase.WriteTRSet(rec);
}
