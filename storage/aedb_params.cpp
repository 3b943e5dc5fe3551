/*
 * Keeps scaling factors for raw acquisition values in memory, by channel, moves them to and from
 * an SQLite table, and builds a view that multiplies the raw columns by them. The order of calls
 * matters: column selection marks fields as used, the insert and select statements are then
 * prepared from those marks, and reads and writes go through these two statements. The database
 * class drives that sequence when it is configured and undoes it on closing. Records are shared by
 * pointer, and clearing the channel list, which closing or recreating the table also does, ends
 * every pointer handed out before.
 */
#include "storage/aedb_params.h"

#include <cmath>
#include <cstring>

namespace {

const QString kID = QStringLiteral("ID");
const QString kSetupID = QStringLiteral("SetupID");
const QString kChan = QStringLiteral("Chan");
const QString kParameter = QStringLiteral("Parameter");
const QString kFactor = QStringLiteral("Factor");

}  // namespace

// ---------------------------------------------------------------------------

double TAEParamRecord::VarFld(int AIndex) const
{
    switch (AIndex) {
    case 0: return ADC2uV;
    case 1: return ADC2TE;
    case 2: return ADC2SS;
    case 3: return TR2mV;
    // Indexes 4 to 19 map to ADC2PAx[0] to ADC2PAx[15], so VarFieldCount has to stay 4 plus the
    // array size. Index 20 or a negative one gives 0.0 and never touches the array.
    default: return AIndex >= 4 && AIndex < VarFieldCount ? ADC2PAx[AIndex - 4] : 0.0;
    }
}

void TAEParamRecord::SetVarFld(int AIndex, double AValue)
{
    switch (AIndex) {
    case 0: ADC2uV = AValue; break;
    case 1: ADC2TE = AValue; break;
    case 2: ADC2SS = AValue; break;
    case 3: TR2mV = AValue; break;
    default:
        if (AIndex >= 4 && AIndex < VarFieldCount)
            ADC2PAx[AIndex - 4] = AValue;
        break;
    }
}

// The order of the fields matters: VarFieldIndex skips the first three and counts on from there,
// so a new field before ADC2uV, or a changed order, would shift its results against the cases in
// VarFld.
void TAEParamRecord::DescribeType(TTypeBuilder<TAEParamRecord>& b)
{
    b.Name(QStringLiteral("TAEParamRecord"));
    b.Field<&TAEParamRecord::ID>(QStringLiteral("ID"), StorageAttribute(kID, {TStorageFlag::sfPrimaryKey}));
    b.Field<&TAEParamRecord::SetupID>(QStringLiteral("SetupID"), StorageAttribute(kSetupID));
    b.Field<&TAEParamRecord::Chan>(QStringLiteral("Chan"), StorageAttribute(kChan));
    b.Field<&TAEParamRecord::ADC2uV>(QStringLiteral("ADC2uV"), StorageAttribute(QStringLiteral("ADC_µV")));
    b.Field<&TAEParamRecord::ADC2TE>(QStringLiteral("ADC2TE"), StorageAttribute(QStringLiteral("ADC_TE")));
    b.Field<&TAEParamRecord::ADC2SS>(QStringLiteral("ADC2SS"), StorageAttribute(QStringLiteral("ADC_SS")));
    b.Field<&TAEParamRecord::TR2mV>(QStringLiteral("TR2mV"), StorageAttribute(QStringLiteral("TR_mV")));
    // The pattern has to stay the same as the one in PaxParam, which builds the name for a single
    // input from it.
    b.Field<&TAEParamRecord::ADC2PAx>(QStringLiteral("ADC2PAx"), StorageAttribute(QStringLiteral("PA%d_mV")));
}

void TAEDataRecord::DescribeType(TTypeBuilder<TAEDataRecord>& b)
{
    using F = TStorageFlag;
    const QString uV = QStringLiteral("[µV]");
    const QString eu = QStringLiteral("[eu]");
    const QString nVs = QStringLiteral("[nVs]");
    // These three repeat the column names that TAEParamRecord gives to its factors. A name changed
    // in one place only would no longer find its factor, since CreateView and SelectColumns look
    // parameters up by name.
    const QString adcUV = QStringLiteral("ADC_µV");
    const QString adcTE = QStringLiteral("ADC_TE");
    const QString adcSS = QStringLiteral("ADC_SS");
    b.Name(QStringLiteral("TAEDataRecord"));
    b.Field<&TAEDataRecord::SetType>(QStringLiteral("SetType"), StorageAttribute(QStringLiteral("SetType")));
    b.Field<&TAEDataRecord::Time>(QStringLiteral("Time"), StorageAttribute(QStringLiteral("Time")),
                                  StorageMetaUnit(QStringLiteral("[s]")));
    b.Field<&TAEDataRecord::Channel>(QStringLiteral("Channel"), StorageAttribute(QStringLiteral("Chan"), {2, 3}));
    b.Field<&TAEDataRecord::Status>(QStringLiteral("Status"), StorageAttribute(QStringLiteral("Status"), {1, 2, 3}));
    b.Field<&TAEDataRecord::ParamID>(QStringLiteral("ParamID"), StorageAttribute(QStringLiteral("ParamID"), {1, 2, 3}));
    b.Field<&TAEDataRecord::Threshold>(QStringLiteral("Threshold"),
                                       StorageAttribute(QStringLiteral("Thr"), {2, 3}, {F::sfOptional}, 0),
                                       StorageMetaUnit(uV), AEParamAttribute(adcUV));
    b.Field<&TAEDataRecord::Amplitude>(QStringLiteral("Amplitude"),
                                       StorageAttribute(QStringLiteral("Amp"), {2}, {F::sfOptional}, 0),
                                       StorageMetaUnit(uV), AEParamAttribute(adcUV));
    b.Field<&TAEDataRecord::RiseTime>(QStringLiteral("RiseTime"),
                                      StorageAttribute(QStringLiteral("RiseT"), {2}, {F::sfOptional}, 0),
                                      StorageMetaUnit(QStringLiteral("[µs]")));
    b.Field<&TAEDataRecord::Duration>(QStringLiteral("Duration"),
                                      StorageAttribute(QStringLiteral("Dur"), {2}, {F::sfOptional}, 0),
                                      StorageMetaUnit(QStringLiteral("[µs]")));
    b.Field<&TAEDataRecord::Energy>(QStringLiteral("Energy"),
                                    StorageAttribute(QStringLiteral("Eny"), {2, 3}, {F::sfOptional}, 0),
                                    StorageMetaUnit(eu), AEParamAttribute(adcTE));
    b.Field<&TAEDataRecord::EnySS>(QStringLiteral("EnySS"),
                                   StorageAttribute(QStringLiteral("SS"), {2, 3}, {F::sfOptional}, 0),
                                   StorageMetaUnit(nVs), AEParamAttribute(adcSS));
    b.Field<&TAEDataRecord::RMS>(QStringLiteral("RMS"),
                                 StorageAttribute(QStringLiteral("RMS"), {2, 3}, {F::sfOptional}, 0),
                                 StorageMetaUnit(uV), AEParamAttribute(adcUV), StorageFactor(0.0065536));
    b.Field<&TAEDataRecord::Counts>(QStringLiteral("Counts"),
                                    StorageAttribute(QStringLiteral("Counts"), {2}, {F::sfOptional}, 0));
    b.Field<&TAEDataRecord::TRIndex>(QStringLiteral("TRIndex"),
                                     StorageAttribute(QStringLiteral("TRAI"), {2}, {F::sfOptional}, 0));
    b.Field<&TAEDataRecord::CascadedCounts>(QStringLiteral("CascadedCounts"),
                                            StorageAttribute(QStringLiteral("CCnt"), {2}, {F::sfOptional}, 0));
    b.Field<&TAEDataRecord::CascadedEnergy>(QStringLiteral("CascadedEnergy"),
                                            StorageAttribute(QStringLiteral("CEny"), {2}, {F::sfOptional}, 0),
                                            StorageMetaUnit(eu), AEParamAttribute(adcTE));
    b.Field<&TAEDataRecord::CascadedEnySS>(QStringLiteral("CascadedEnySS"),
                                           StorageAttribute(QStringLiteral("CSS"), {2}, {F::sfOptional}, 0),
                                           StorageMetaUnit(nVs), AEParamAttribute(adcSS));
    b.Field<&TAEDataRecord::CascadedHits>(QStringLiteral("CascadedHits"),
                                          StorageAttribute(QStringLiteral("CHits"), {2}, {F::sfOptional}, 0));
    b.Field<&TAEDataRecord::PCTD>(QStringLiteral("PCTD"),
                                  StorageAttribute(QStringLiteral("PCTD"), {1}, {F::sfOptional}, 0));
    b.Field<&TAEDataRecord::PCTA>(QStringLiteral("PCTA"),
                                  StorageAttribute(QStringLiteral("PCTA"), {1}, {F::sfOptional}, 0));
    // Both patterns carry a %d for the input number, so each parametric input is paired with a
    // factor of its own rather than one shared by all 16.
    b.Field<&TAEDataRecord::PAx>(QStringLiteral("PAx"), StorageAttribute(QStringLiteral("PA%d"), {1}, {F::sfOptional}, 0),
                                 StorageMetaUnit(QStringLiteral("[mV]")), AEParamAttribute(QStringLiteral("PA%d_mV")));
}

// ---------------------------------------------------------------------------

void TAEParamMatrix::ClearChannels()
{
    // Destroys the records themselves, so pointers from GetChanRecord or GetReadParams must not be
    // used afterwards.
    FList.clear();
    FList.reserve(256);
}

PAEParamRecord TAEParamMatrix::GetChanRecord(uint16_t Chan)
{
    // The list is indexed directly by channel, so a request for channel 5 on an empty list makes
    // six slots, of which 0 to 4 stay null. Growing moves only the owning pointers; records handed
    // out earlier keep their address.
    if (FList.size() <= Chan)
        FList.resize(static_cast<size_t>(Chan) + 1);
    auto& slot = FList[Chan];
    if (!slot) {
        slot = std::make_unique<TAEParamRecord>();
        slot->Chan = Chan;
    }
    return slot.get();
}

bool TAEParamMatrix::HasChan(int32_t Chan) const
{
    // The sign is tested before the cast, because a negative channel would turn into a huge index.
    // A slot inside the list can still be null, hence the last test.
    return Chan >= 0 && static_cast<size_t>(Chan) < FList.size() && FList[static_cast<size_t>(Chan)];
}

int32_t TAEParamMatrix::GetChanID(int32_t Chan) const
{
    // 0 stands for a channel without a record, but a record that was made and not yet written or
    // read also has ID 0.
    return HasChan(Chan) ? FList[static_cast<size_t>(Chan)]->ID : 0;
}

QString TAEParamMatrix::PaxParam(int32_t PaxChan)
{
    return FormatStorageName(QStringLiteral("PA%d_mV"), PaxChan);
}

// ---------------------------------------------------------------------------

TSQLiteParamTable::TSQLiteParamTable(TSQLiteConnection* ADB, const QString& ATableName)
    : FTable(ATableName), FDB(ADB), FRecInfo(std::make_unique<TSQLiteRecordInfo>())
{
    TRecordStorageInfo<TAEParamRecord>::InitRecordInfo(*FRecInfo);
    // Points into FRecInfo and is valid as long as that object lives. It may be null, which
    // PrepareStatements checks.
    FFldID = FRecInfo->FieldByName(kID);
}

TSQLiteParamTable::~TSQLiteParamTable()
{
    CloseStatements();
}

// Besides finalizing both statements this drops all channel records, so factors that were not
// written are lost. PrepareStatements must run again before the next read or write.
void TSQLiteParamTable::CloseStatements()
{
    FReadStm.Finalize();
    FWriteStm.Finalize();
    ClearChannels();
}

bool TSQLiteParamTable::CreateTable()
{
    // The records carry IDs of rows in the table that is about to be dropped, so they must not
    // survive it.
    ClearChannels();
    if (!FDB)
        return false;
    FDB->DropTable(FTable);
    return FDB->ExecSQL(FRecInfo->SQLCreateTable(FTable)) &&
           FDB->CreateSimpleIndex(FTable, QStringList{kSetupID, kChan}, false);
}

// Decides which columns the SQL built from FRecInfo covers. A data column whose "Parameter" value
// is "ADC_µV", for example, switches on that factor column; data columns without such a value add
// nothing. Call PrepareStatements afterwards, as statements prepared earlier still have the old
// column set.
void TSQLiteParamTable::SelectColumns(const QStringList& ADataFields, TStorageMetaTable& AMeta)
{
    // Starts from nothing, so that factors selected by an earlier call do not stay switched on.
    FRecInfo->DisableAllFields();
    FRecInfo->AddUsedFields(QStringList{kID, kSetupID, kChan});
    for (const QString& c : ADataFields) {
        QString p;
        if (!AMeta.TryGetValueStr(c, kParameter, p) || p.isEmpty())
            continue;
        // Only names of the record's own fields are taken.
        if (TSQLiteRecordInfo::TFieldInfo* f = FRecInfo->FieldByName(p))
            f->Used = true;
    }
}

bool TSQLiteParamTable::PrepareStatements()
{
    FReadStm.Finalize();
    FWriteStm.Finalize();
    if (!FDB || !FDB->DBValid() || !FFldID)
        return false;
    // ID is left out of the insert so that SQLite assigns it, and is put back at once because the
    // select needs it to fill the record's ID.
    FFldID->Used = false;
    const QString ins = FRecInfo->SQLInsert(FTable);
    FFldID->Used = true;
    // Both statements are prepared before the results are combined. If the insert fails, the
    // select can still serve GetReadParams even though this returns false.
    const bool w = FWriteStm.Prepare(FDB->DB(), ins);
    const bool r = FReadStm.Prepare(FDB->DB(), FRecInfo->SQLSelect(FTable) + QStringLiteral(" where %1=?").arg(SQLQuoteIdent(kID)));
    return w && r;
}

// Inserts the channel's record as a new row and never updates an old one. Returns false when the
// channel has no record or no insert is prepared. The record takes the new row's ID only after the
// insert has succeeded.
bool TSQLiteParamTable::WriteChannelParams(uint16_t AChan, int32_t ASetupID)
{
    if (!HasChan(AChan) || !FWriteStm.Valid())
        return false;
    TAEParamRecord* rec = FList[AChan].get();
    rec->SetupID = ASetupID;
    int index = 0;
    bool ok = true;
    for (const auto& f : FRecInfo->FieldInfo()) {
        // Has to skip just the fields that PrepareStatements left out of the insert, or values
        // would land in the wrong columns. With ID, SetupID, Chan and ADC_µV in use, SetupID is
        // bound as 1, Chan as 2 and ADC_µV as 3.
        if (!f->Used || f.get() == FFldID)
            continue;
        // The value is taken from the record by its byte offset. After a first failure the short
        // circuit skips all further binds.
        ok = ok && f->BindFunc(FWriteStm.Statement, ++index, reinterpret_cast<const uint8_t*>(rec) + f->GenInfo.Offset);
    }
    ok = ok && FWriteStm.ExecAndReset();
    if (!ok) {
        FWriteStm.Reset();
        return false;
    }
    // ID is the primary key left to SQLite, so the last row ID is the key of this row. A later
    // GetReadParams for that ID can then use the record as it is.
    rec->ID = static_cast<int32_t>(FDB->LastInsertRowID());
    return true;
}

bool TSQLiteParamTable::WriteTable(int32_t ASetupID)
{
    static const QString sp = QStringLiteral("write_params");
    if (!FDB || !FDB->SavePoint(sp))
        return false;
    // SQLite keeps bound values across a reset, so leftovers of an earlier insert are cleared
    // first.
    FWriteStm.ResetBindings();
    std::vector<std::pair<TAEParamRecord*, int32_t>> before;
    bool ok = true;
    // An empty matrix has LastChan() of -1, so the loop does not run and nothing is written, which
    // still counts as success. The loop ends at the first channel that fails.
    for (int32_t ch = 0; ch <= LastChan() && ok; ++ch) {
        if (!HasChan(ch))
            continue;
        TAEParamRecord* rec = FList[static_cast<size_t>(ch)].get();
        // The old ID has to be saved before the write, since WriteChannelParams replaces it. The
        // raw pointers stay good because nothing clears the list in between.
        before.emplace_back(rec, rec->ID);
        ok = WriteChannelParams(static_cast<uint16_t>(ch), ASetupID);
    }
    // A failed release counts as a failed write too, so the IDs are put back in that case as well.
    if (!FDB->ReleaseSavePoint(sp, ok, true))
        ok = false;
    // Rolled back: no record may keep the ID of a row that is gone.
    if (!ok)
        for (const auto& [rec, id] : before)
            rec->ID = id;
    return ok;
}

// Works as a cache of one row per channel: the table is queried only when the record holds another
// ID or the last lookup missed. The record is overwritten in place, so a pointer kept from an
// earlier call for this channel then shows the new row's factors.
PAEParamRecord TSQLiteParamTable::GetReadParams(uint16_t AChan, int32_t AParID, bool* Found)
{
    TAEParamRecord* rec = GetChanRecord(AChan);
    bool found = true;
    // After a miss the record still carries the asked-for ID, so the ID alone would look like a
    // hit. If row 7 was missing, the flag makes the next request for 7 query again and find a row
    // added since.
    if (rec->ID != AParID || FMissingID(AChan)) {
        found = false;
        if (FReadStm.Valid() && FReadStm.Bind(1, AParID) && FReadStm.StepRow()) {
            FRecInfo->ReadRecord(FReadStm, rec);
            found = true;
        }
        // Runs on hit and miss alike, because a select left standing on a row would keep its read
        // open and could not be bound again.
        FReadStm.Reset();
        if (!found) {
            // Never leave another row's factors in place.
            *rec = TAEParamRecord();
            rec->ID = AParID;
            rec->Chan = AChan;
        }
        SetMissing(AChan, !found);
    }
    if (Found)
        *Found = found;
    return rec;
}

// Turns a field name into the index that VarFld and SetVarFld take, ignoring case. The field at
// position 3 gives 0 and the one at position 6 gives 3. Unknown names give -1, and so do fields
// that SelectColumns did not switch on.
int TSQLiteParamTable::VarFieldIndex(const QString& AField) const
{
    const auto& fl = FRecInfo->FieldInfo();
    for (size_t i = 3; i < fl.size(); ++i)
        if (fl[i]->Used && fl[i]->FldName().compare(AField, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i) - 3;
    return -1;
}

bool TSQLiteParamTable::FMissingID(uint16_t AChan) const
{
    // A channel beyond the end has had no lookup recorded yet and counts as not missing.
    return AChan < FMissing.size() && FMissing[AChan];
}

void TSQLiteParamTable::SetMissing(uint16_t AChan, bool AMissing)
{
    if (FMissing.size() <= AChan)
        FMissing.resize(static_cast<size_t>(AChan) + 1, false);
    FMissing[AChan] = AMissing;
}

// ---------------------------------------------------------------------------

TAEDBWithParameters::TAEDBWithParameters(TAEDataSourceType AType) : TAEDBBase(AType) {}

TAEDBWithParameters::~TAEDBWithParameters()
{
    if (FTbParams)
        FTbParams->CloseStatements();
}

TSQLiteParamTable& TAEDBWithParameters::ParTable()
{
    // Created on first use. The table name is fixed at that moment, and the object keeps a pointer
    // to this database's connection.
    if (!FTbParams)
        FTbParams = std::make_unique<TSQLiteParamTable>(&FDB, TbNameParams());
    return *FTbParams;
}

void TAEDBWithParameters::ConfigureDB()
{
    TAEDBBase::ConfigureDB();
    // The selection must come first, as the statements are built from it. A failed preparation is
    // not reported here; it shows up later in DBValid, which asks whether the insert is ready.
    ParTable().SelectColumns(FDataFields, MetaInfo());
    ParTable().PrepareStatements();
}

bool TAEDBWithParameters::CloseDB()
{
    // SQLite does not fully close a connection that still has open statements, so they are
    // finalized before the base class closes it.
    if (FTbParams)
        FTbParams->CloseStatements();
    return TAEDBBase::CloseDB();
}

bool TAEDBWithParameters::DBValid(bool ForWrite)
{
    if (!TAEDBBase::DBValid(ForWrite))
        return false;
    // A database without a parameter table is accepted, as it has no factors to write. Once the
    // table exists the insert must be prepared, whatever ForWrite says.
    if (!FDB.TableExists(TbNameParams()))
        return true;
    return ParTable().InsertPrepared();
}

QStringList TAEDBWithParameters::ReadTables() const
{
    return TAEDBBase::ReadTables() << TbNameParams();
}

// Hook for derived classes: CreateView passes the finished list of select expressions, to which
// more can be appended. The data table has the alias d there; the alias p exists only if some
// column uses a parameter.
void TAEDBWithParameters::AddViewColumns(QStringList& /*AList*/) {}

int32_t TAEDBWithParameters::GetLastUsedSetupID()
{
    // 0 also tells the caller that the database is closed or has no parameter table.
    if (!IsOpen() || !FDB.TableExists(TbNameParams()))
        return 0;
    return static_cast<int32_t>(FDB.GetTableValue(
        QStringLiteral("select max(%1) from %2").arg(SQLQuoteIdent(kSetupID), SQLQuoteIdent(TbNameParams())), 0));
}

// Fills the matrix with the records of one setup; 0 asks for the highest setup number in the
// table. The read statement must be prepared before, because each full record is fetched through
// GetReadParams. A setup without rows leaves the matrix empty and still returns true.
bool TAEDBWithParameters::ReadParams(int32_t ASetupID)
{
    if (ASetupID == 0)
        ASetupID = GetLastUsedSetupID();
    ParTable().ClearChannels();
    TSQLiteWorkLimit limit(FDB, MetaReadWork);
    TSQLiteQuery q;
    if (!q.Prepare(FDB.DB(), QStringLiteral("select %1,%2 from %3 where %4=?")
                                 .arg(SQLQuoteIdent(kID), SQLQuoteIdent(kChan), SQLQuoteIdent(TbNameParams()),
                                      SQLQuoteIdent(kSetupID))))
        return false;
    q.Bind(1, ASetupID);
    while (q.StepRow()) {
        const int32_t id = q.ColumnInt(0);
        // Read as 64 bits so that the range test sees the stored value. Cut to 16 bits first,
        // 65541 would pass as channel 5.
        const int64_t chan = q.ColumnInt64(1);
        if (chan < 0 || chan > 65535)
            continue;
        ParTable().GetReadParams(static_cast<uint16_t>(chan), id);
    }
    return true;
}

bool TAEDBWithParameters::CreateParamsTable()
{
    // Without a ParamID column no data row can point to a parameter record, so leaving the table
    // out is a success.
    if (!FDataFields.contains(QStringLiteral("ParamID"), Qt::CaseInsensitive))
        return true;
    FDB.DropTable(TbNameParams());
    // Has to come before CreateTable, whose SQL is built from the selected fields.
    ParTable().SelectColumns(FDataFields, MetaInfo());
    return ParTable().CreateTable();
}

bool TAEDBWithParameters::CreateView()
{
    // The savepoint covers dropping the old view and creating the new one, so a failure brings the
    // old view back.
    static const QString sp = QStringLiteral("prepare_view");
    if (!FDB.SavePoint(sp))
        return false;
    QStringList cols;
    FDB.GetTableFields(TbNameData(), cols);
    QStringList items;
    bool join = false;
    TSQLiteMetaTable& meta = MetaInfo();
    for (const QString& c : cols) {
        if (c.compare(QStringLiteral("ParamID"), Qt::CaseInsensitive) == 0)
            continue;
        // Each column becomes the raw value times its constant factor times its parameter, under
        // its old name. RMS with factor 0.0065536 and parameter ADC_µV gives
        // (d.RMS*0.0065536*p.ADC_µV) as RMS.
        QString expr = QStringLiteral("d.") + SQLQuoteIdent(c);
        const double f = meta.GetFieldAttrFloat(c, kFactor, 1.0);
        // A factor of 1 would change nothing and is left out. Infinity and NaN have no form as an
        // SQL number, so they are ignored.
        if (std::isfinite(f) && f != 1.0)
            expr += QLatin1Char('*') + QString::number(f, 'g', 12);
        QString p;
        // The name comes from the meta table, so it is used only if the parameter record has such
        // a field; otherwise the view would refer to a column that does not exist.
        if (meta.TryGetValueStr(c, kParameter, p) && !p.isEmpty() && ParTable().RecInfo().FieldByName(p)) {
            expr += QStringLiteral("*p.") + SQLQuoteIdent(p);
            join = true;
        }
        items << QStringLiteral("(%1) as %2").arg(expr, SQLQuoteIdent(c));
    }
    AddViewColumns(items);
    // This form of arg() fills all places in one pass, so a "%1" inside a column name is not taken
    // for a placeholder.
    QString sql = QStringLiteral("create view %1 as select %2 from %3 d ")
                      .arg(SQLQuoteIdent(TbNameView()), items.join(QLatin1Char(',')), SQLQuoteIdent(TbNameData()));
    // The join is added only when needed, so a view without parameters does not depend on that
    // table. Being a left join, it keeps data rows whose parameter record is missing; their scaled
    // columns read as NULL.
    if (join)
        sql += QStringLiteral(" left join %1 p on p.ID=d.%2 ").arg(SQLQuoteIdent(TbNameParams()), SQLQuoteIdent(QStringLiteral("ParamID")));
    FDB.DropView(TbNameView());
    bool ok = FDB.ExecSQL(sql);
    if (!FDB.ReleaseSavePoint(sp, ok, true))
        ok = false;
    return ok;
}
