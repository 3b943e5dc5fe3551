#include "storage/ae_db.h"

#include <algorithm>
#include <cstdint>

namespace {

const QString kSetID = QStringLiteral("SetID");
const QString kTRAI = QStringLiteral("TRAI");
const QString kData = QStringLiteral("Data");
const QString kDataFormat = QStringLiteral("DataFormat");
const QString kParameter = QStringLiteral("Parameter");
const QString kTRmV = QStringLiteral("TR_mV");

// Marks one field unused for the life of the object.
class TFieldOff {
public:
    explicit TFieldOff(TSQLiteRecordInfo::TFieldInfo* f) : FField(f), FWas(f && f->Used)
    {
        if (FField)
            FField->Used = false;
    }
    ~TFieldOff()
    {
        if (FField)
            FField->Used = FWas;
    }
    TFieldOff(const TFieldOff&) = delete;
    TFieldOff& operator=(const TFieldOff&) = delete;

private:
    TSQLiteRecordInfo::TFieldInfo* FField;
    bool FWas;
};

}  // namespace

TTRDatabase::TTRDatabase()
    : TAEDBWithParameters(TAEDataSourceType::dsTR),
      FTRData(std::make_unique<TVirtualTableArray>()),
      FTRCompressor(std::make_unique<TTRCompressHandler>())
{
    FDefaultPageSize = 8192;
    FWriteChunkSize = DefaultWriteChunkSize;
    // The largest value of a file of ours is a raw sample blob of the most
    // samples a set may have; a row holds it and a few numbers.
    FReadMaxLength = MaxTRSamples * 2 + 65536;
    // Without libFLAC the handler stays raw.
    FTRCompressor->Setup(TWaveCompressType::bcFlac);
    InitRecordTypes();
}

TTRDatabase::~TTRDatabase()
{
    try {
        TTRDatabase::CloseDB();
    } catch (...) {
    }
}

void TTRDatabase::InitRecordTypes()
{
    TSQLiteRecordInfo& ri = FTRData->RecordInfo();
    TRecordStorageInfo<TTRRecord>::InitRecordInfo(ri);
    FInfoBlob = ri.FieldByName(kData);
    FInfoFormat = ri.FieldByName(kDataFormat);
    MetaInfo().Init<TTRRecord>();
}

void TTRDatabase::FinalizeStatements()
{
    FStmRdHd.Finalize();
    FStmRdRec.Finalize();
    FStmWrRec.Finalize();
    FStmWrHd.Finalize();
    FFindTRAI.Finalize();
}

void TTRDatabase::ConfigureDB()
{
    TAEDBWithParameters::ConfigureDB();
    FinalizeStatements();
    TSQLiteRecordInfo& ri = FTRData->RecordInfo();
    // Exactly the columns of the file that are fields of the record.
    ri.SetUsedFields(FDataFields);
    const QString table = TbNameData();
    const QString where = QStringLiteral(" where %1 = ?").arg(SQLQuoteIdent(kSetID));
    // Only committed sets are found: rows beyond "ValidSets" are left by a
    // writer that stopped before counting them.
    FFindTRAI.Prepare(FDB.DB(), QStringLiteral("select %1 from %2 where %3=? and %1 between 1 and ?")
                                    .arg(SQLQuoteIdent(kSetID), SQLQuoteIdent(table), SQLQuoteIdent(kTRAI)));
    FTRData->Setup(FDB.DB(), table);
    if (ri.UsedFieldCount() == 0)
        return;
    FStmRdRec.Prepare(FDB.DB(), ri.SQLSelect(table) + where);
    FStmWrRec.Prepare(FDB.DB(), ri.SQLUpdate(table) + where);
    FWrWhereParam = ri.UsedFieldCount() + 1;
    {
        TFieldOff blob(FInfoBlob);
        // The header comes with the blob's length, which bounds the samples
        // of a raw set.
        if (ri.UsedFieldCount() > 0)
            FStmRdHd.Prepare(FDB.DB(), QStringLiteral("select %1,length(%2) from %3")
                                               .arg(ri.FieldsCSV(), SQLQuoteIdent(kData), SQLQuoteIdent(table)) +
                                           where);
        TFieldOff format(FInfoFormat);
        if (ri.UsedFieldCount() > 0) {
            FStmWrHd.Prepare(FDB.DB(), ri.SQLUpdate(table) + where);
            FWrHdWhereParam = ri.UsedFieldCount() + 1;
        }
    }
}

bool TTRDatabase::DBValid(bool ForWrite)
{
    return TAEDBWithParameters::DBValid(ForWrite) && FInfoBlob && FInfoBlob->Used && FStmRdRec.Valid();
}

bool TTRDatabase::CloseDB()
{
    try {
        FTRData->Unregister();
    } catch (...) {
    }
    FinalizeStatements();
    return TAEDBWithParameters::CloseDB();
}

bool TTRDatabase::ReadFillDataStatus()
{
    const bool ok = TAEDBWithParameters::ReadFillDataStatus();
    if (IsOpen() && FDataFields.contains(kTRAI, Qt::CaseInsensitive))
        SetLastTrai(static_cast<int32_t>(FDB.GetMaxIntDataField(TbNameData(), kTRAI)));
    return ok;
}

bool TTRDatabase::SetRecording(bool Recording)
{
    bool vt = Recording ? FTRData->VTInit() : FTRData->VTDrop();
    if (!Recording)
        vt = true;  // nothing registered is nothing to drop
    const bool ok = TAEDBWithParameters::SetRecording(Recording);
    return vt && ok;
}

void TTRDatabase::AddViewColumns(QStringList& AList)
{
    const QString item = QStringLiteral("p.%1 as %1").arg(SQLQuoteIdent(kTRmV));
    AList.insert(std::max<qsizetype>(0, AList.size() - 1), item);
}

void TTRDatabase::OptimizePageSize(int32_t ASamplesPerSet)
{
    const int64_t bytes = static_cast<int64_t>(ASamplesPerSet) * GetInfoInt(QStringLiteral("BytesPerSample"));
    SetDefaultPageSize(bytes < 8192 ? 65536 : 8192);
}

bool TTRDatabase::CreateFile(int32_t ATimeBase, bool UseMinMax)
{
    if (ATimeBase <= 0)
        ATimeBase = TimeBase();
    InitRecordTypes();
    TSQLiteRecordInfo& ri = FTRData->RecordInfo();
    ri.SetUsedFields(nullptr);
    if (!UseMinMax)
        ri.SetOptionalFields(QStringList());
    QStringList columns;
    ri.GetFields(columns, false);
    if (ATimeBase < 1 || !IsOpen() || !FIsWrite)
        return false;
    FinalizeStatements();
    try {
        FTRData->Unregister();
    } catch (...) {
    }
    const QString table = TbNameData();
    const bool ok = ClearDBFile([&]() -> bool {
        InitFileInfo();
        SetBytesPerSample(2);
        SetTimeBase(ATimeBase);
        // The row ID "SetID" heads the table but is no field of the record:
        // inserts and selects leave it to the row ID.
        ri.AddRowID(kSetID, true);
        FTRData->Setup(FDB.DB(), table);
        bool r = FTRData->CreateTable();
        TRecordStorageInfo<TTRRecord>::InitRecordInfo(ri);
        ri.SetUsedFields(columns);
        FInfoBlob = ri.FieldByName(kData);
        FInfoFormat = ri.FieldByName(kDataFormat);
        r = r && FDB.CreateSimpleIndex(table, kTRAI, false);
        r = r && InfoTable().CreateTable(&FDB) && WriteFileInfo();
        FDB.GetTableFields(table, FDataFields);
        r = r && WriteMeta() && CreateParamsTable();
        if (r) {
            // The blob is not scaled in the view; its factor is a column.
            TSQLiteMetaTable& meta = MetaInfo();
            const QVariant keep = meta.GetValue(kData, kParameter);
            meta.SetValue(kData, kParameter, QVariant());
            r = CreateView();
            meta.SetValue(kData, kParameter, keep);
        }
        return r;
    });
    if (!ok) {
        // Rolled back: the file is as it was; take its state up again.
        ConfigureDB();
    }
    return ok;
}

bool TTRDatabase::WriteRecords(const void* AData, int32_t DataSets, bool UseReference, TTRRecord* const* APtrs,
                               TTRRecord* AArray)
{
    if (!IsOpen() || DataSets < 0 || (DataSets > 0 && !AData))
        return false;
    if (FTRCompress)
        for (int32_t i = 0; i < DataSets; ++i) {
            FTRCompressor->Compress(APtrs ? *APtrs[i] : AArray[i]);
            if (FTRCompressor->Stopped())
                return false;
        }
    if (!FTRData->VTValid() || (FStop && FStop()))
        return false;
    const TSQLiteStopScope stop(FStop);
    if (DataSets == 0)
        return true;
    // The sets and their count are committed together: a writer that dies
    // between two batches leaves "ValidSets" equal to the rows it wrote, so
    // nothing committed is ever counted out (or cut off by CutFile). The
    // count is the last set number in the file, read inside the same
    // transaction: it counts every row there is, whoever wrote it.
    static const QString sp = QStringLiteral("write_sets");
    if (!FDB.SavePoint(sp))
        return false;
    bool ok = FTRData->WriteExternalData(AData, DataSets, UseReference);
    const int64_t lastID = FDB.LastInsertRowID();
    const int64_t sets =
        ok ? FDB.GetTableValue(QStringLiteral("select max(rowid) from %1").arg(SQLQuoteIdent(TbNameData())), -1) : -1;
    ok = ok && sets >= 0 && sets <= INT32_MAX;
    ok = ok && FDB.ExecSQL(QStringLiteral("insert or replace into %1 (%2,%3) values (?,?)")
                               .arg(SQLQuoteIdent(TbNameInfo()), SQLQuoteIdent(QStringLiteral("Key")),
                                    SQLQuoteIdent(QStringLiteral("Value"))),
                           {QStringLiteral("ValidSets"), QString::number(sets)});
    if (!FDB.ReleaseSavePoint(sp, ok, true))
        ok = false;
    if (ok) {
        FSetsOnFile = static_cast<int32_t>(sets);
        SetInfoInt(QStringLiteral("ValidSets"), FSetsOnFile);
        FLastSetID = std::max<int64_t>(FLastSetID, lastID);
    }
    return ok;
}

void TTRDatabase::SetStopCheck(std::function<bool()> AStop)
{
    FStop = std::move(AStop);
    FTRCompressor->SetStopCheck(FStop);
}

bool TTRDatabase::WriteExternalData(TTRRecord* TRData, int32_t DataSets)
{
    return WriteRecords(TRData, DataSets, false, nullptr, TRData);
}

bool TTRDatabase::WriteExternalPtrList(TTRRecord** TRList, int32_t DataSets)
{
    if (TRList)
        for (int32_t i = 0; i < DataSets; ++i)
            if (!TRList[i])
                return false;
    return WriteRecords(TRList, DataSets, true, TRList, nullptr);
}

bool TTRDatabase::ReadTRSet(int64_t ASetID, TTRRecord& ASet, bool IncludeData)
{
    FLastError.clear();
    TSQLiteQuery& q = IncludeData ? FStmRdRec : FStmRdHd;
    bool ok = q.Valid() && q.Bind(1, ASetID) && q.StepRow();
    int64_t blobBytes = -1;
    if (ok) {
        TFieldOff blob(IncludeData ? nullptr : FInfoBlob);
        const int columns = FTRData->RecordInfo().ReadRecord(q, &ASet);
        blobBytes = IncludeData ? ASet.Data.size() : q.ColumnInt64(columns);
    } else {
        FLastError = QStringLiteral("Set %1 cannot be read.").arg(ASetID);
    }
    if (q.Valid())
        q.Reset();
    // No reader takes more samples than the cap; a raw set has no more
    // samples than its blob holds, whatever its row counts.
    if (ok && (ASet.Samples < 0 || ASet.Samples > MaxTRSamples)) {
        ok = false;
        FLastError = QStringLiteral("Set %1 counts %2 samples, more than can be read.").arg(ASetID).arg(ASet.Samples);
    }
    if (ok && ASet.Format == TWaveCompressType::bcNone && ASet.Samples > blobBytes / 2)
        ASet.Samples = static_cast<int32_t>(std::max<int64_t>(blobBytes, 0) / 2);
    if (ok && IncludeData) {
        ASet.RawSize = static_cast<uint32_t>(ASet.Data.size());
        if (ASet.Format != TWaveCompressType::bcNone) {
            ok = ASet.Decompress();
            if (!ok && ASet.Format == TWaveCompressType::bcFlac && !LoadLibFlac())
                FLastError = QStringLiteral("The samples of set %1 are FLAC-compressed, and the FLAC library (%2) "
                                            "is not available.")
                                 .arg(ASetID)
                                 .arg(QString::fromLatin1(LibFlacName));
            else if (!ok)
                FLastError = QStringLiteral("The samples of set %1 are damaged.").arg(ASetID);
            // A stream that gives fewer samples than its row counts: the
            // set is what it gives.
            if (ok && ASet.Samples > ASet.Data.size() / 2)
                ASet.Samples = static_cast<int32_t>(ASet.Data.size() / 2);
        }
    }
    if (!IncludeData || !ok)
        ASet.ClearData();
    return ok;
}

bool TTRDatabase::WriteRandomTRSet(int64_t ASetID, TTRRecord& ASet, bool IncludeData)
{
    TSQLiteQuery& q = IncludeData ? FStmWrRec : FStmWrHd;
    if (!q.Valid())
        return false;
    TSQLiteRecordInfo& ri = FTRData->RecordInfo();
    {
        TFieldOff blob(IncludeData ? nullptr : FInfoBlob);
        TFieldOff format(IncludeData ? nullptr : FInfoFormat);
        ri.BindRecord(q, &ASet);
    }
    const bool ok = q.Bind(IncludeData ? FWrWhereParam : FWrHdWhereParam, ASetID) && q.ExecAndReset();
    if (!ok)
        q.Reset();
    return ok && FDB.RowsChanged() > 0;
}

bool TTRDatabase::FindTRIndexSet(int32_t ATRIndex, int64_t& ASetID)
{
    if (!FFindTRAI.Valid())
        return false;
    const bool ok = FFindTRAI.Bind(1, ATRIndex) && FFindTRAI.Bind(2, static_cast<int64_t>(FSetsOnFile)) &&
                    FFindTRAI.StepRow();
    if (ok)
        ASetID = FFindTRAI.ColumnInt64(0);
    FFindTRAI.Reset();
    return ok;
}

bool TTRDatabase::CutFile()
{
    if (!ReadFileInfo())
        return false;
    const bool ok = FDB.ExecSQL(QStringLiteral("delete from %1 where rowid > ?").arg(SQLQuoteIdent(TbNameData())),
                                {static_cast<int64_t>(FSetsOnFile)});
    if (ok) {
        FLastSetID = FDB.GetMaxIntDataField(TbNameData(), QStringLiteral("rowid"));
    }
    return ok;
}

bool TTRDatabase::CreateTRIndices()
{
    return IsOpen() && FDB.CreateSimpleIndex(TbNameData(), kTRAI, false);
}

bool TTRDatabase::DropTRIndices()
{
    return IsOpen() && FDB.DropTableIndices(TbNameData());
}

bool TTRDatabase::IsTRAIUnique()
{
    if (!IsOpen())
        return false;
    return FDB.GetTableValue(QStringLiteral("select count(*) from %1 group by %2 having count(*) > 1 limit 1")
                                 .arg(SQLQuoteIdent(TbNameData()), SQLQuoteIdent(kTRAI)),
                             0) == 0;
}

bool TTRDatabase::ReAssignTRAI()
{
    return IsOpen() && FDB.ExecSQL(QStringLiteral("update %1 set %2=%3")
                                       .arg(SQLQuoteIdent(TbNameData()), SQLQuoteIdent(kTRAI), SQLQuoteIdent(kSetID)));
}
