/*
 * Lets SQLite read an array of records in memory as a table, so that one prepared insert-select
 * can copy it into a real table. The free functions are the callbacks of the module; they find the
 * C++ object from the module's user pointer, the table object or the cursor and pass the work to
 * its virtual methods. The order of use is Setup, choice of fields, VTInit, then SetData and
 * WriteData for each batch. The current row (FItem, FRowMask) belongs to the table object and not
 * to the cursor: xEof sets it and xColumn reads it.
 */
#include "storage/sqlite3vtab.h"

#include <cstring>

namespace {

// The cast works because Base is the first member of TVTab, so both share one address.
TVirtualTable* OwnerOf(sqlite3_vtab* vt)
{
    return reinterpret_cast<TVirtualTable::TVTab*>(vt)->Owner;
}

int DoConnect(void* aux, int argc, sqlite3_vtab** ppVTab)
{
    // SQLite passes the module, database and table names as the first three arguments.
    if (argc < 3)
        return SQLITE_NOTFOUND;
    // aux is the this pointer that VTInit gave when it registered the module.
    auto* owner = static_cast<TVirtualTable*>(aux);
    const int rc = owner->DeclareTable();
    if (rc != SQLITE_OK)
        return rc;
    *ppVTab = owner->VTabObject();
    return SQLITE_OK;
}

// Create and connect behave alike, but are two routines: with one routine
// for both the library would also offer the module as an eponymous table.
int xCreate(sqlite3*, void* aux, int argc, const char* const*, sqlite3_vtab** ppVTab, char**)
{
    return DoConnect(aux, argc, ppVTab);
}

int xConnect(sqlite3*, void* aux, int argc, const char* const*, sqlite3_vtab** ppVTab, char**)
{
    return DoConnect(aux, argc, ppVTab);
}

// No constraint is taken over, so SQLite scans all rows and tests any where clause itself.
int xBestIndex(sqlite3_vtab*, sqlite3_index_info*)
{
    return SQLITE_OK;
}

// Also serves as disconnect and destroy: the table object is a member of TVirtualTable, so there
// is nothing to free.
int xNoOp(sqlite3_vtab*)
{
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab* vt, sqlite3_vtab_cursor** ppCursor)
{
    TVirtualTable* owner = OwnerOf(vt);
    auto* c = static_cast<TVirtualTable::TCursor*>(sqlite3_malloc(sizeof(TVirtualTable::TCursor)));
    if (!c)
        return SQLITE_NOMEM;
    std::memset(c, 0, sizeof(*c));
    c->Row = 0;
    // The count is fixed when the cursor opens; a later SetData does not change the end of a
    // running scan.
    c->RowCount = owner->Count();
    c->Owner = owner;
    owner->CursorOpened();
    *ppCursor = &c->Base;
    return SQLITE_OK;
}

TVirtualTable::TCursor* CursorOf(sqlite3_vtab_cursor* c)
{
    return reinterpret_cast<TVirtualTable::TCursor*>(c);
}

int xClose(sqlite3_vtab_cursor* c)
{
    // Pairs with the sqlite3_malloc in xOpen.
    sqlite3_free(c);
    return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor*, int, const char*, int, sqlite3_value**)
{
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor* c)
{
    ++CursorOf(c)->Row;
    return SQLITE_OK;
}

// SQLite asks for the end after xFilter and after each xNext, before it reads columns, so this is
// where the row is loaded. With RowCount 3, rows 0 to 2 are loaded and Row 3 reports the end
// without touching the array.
int xEof(sqlite3_vtab_cursor* c)
{
    TVirtualTable::TCursor* cur = CursorOf(c);
    if (cur->Row >= cur->RowCount)
        return 1;
    cur->Owner->MoveToRow(cur);
    return 0;
}

int xColumn(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int col)
{
    CursorOf(c)->Owner->ColumnValue(ctx, col);
    return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor* c, sqlite3_int64* rowid)
{
    *rowid = CursorOf(c)->Row;
    return SQLITE_OK;
}

int xUpdate(sqlite3_vtab* vt, int, sqlite3_value**, sqlite3_int64*)
{
    return OwnerOf(vt)->UpdateRow();
}

// Zero means no function is overloaded for this table.
int xFindFunction(sqlite3_vtab*, int, const char*, void (**)(sqlite3_context*, int, sqlite3_value**), void**)
{
    return 0;
}

int xRename(sqlite3_vtab*, const char*)
{
    return SQLITE_READONLY;
}

}  // namespace

// ---------------------------------------------------------------------------

TVirtualTable::TVirtualTable()
{
    std::memset(&FVTInfo, 0, sizeof(FVTInfo));
    std::memset(&FModuleRecord, 0, sizeof(FModuleRecord));
}

TVirtualTable::~TVirtualTable()
{
    // Unregister is virtual, but by now only this class's part is left.
    try {
        TVirtualTable::Unregister();
    } catch (...) {
    }
}

// Called for each create or connect. The library fills in Base itself, so it starts zeroed; the
// memory stays owned by this object.
sqlite3_vtab* TVirtualTable::VTabObject()
{
    std::memset(&FVTInfo.Base, 0, sizeof(FVTInfo.Base));
    FVTInfo.Owner = this;
    return &FVTInfo.Base;
}

// Only stores the handle and derives names; the database is not touched. Base name "x" gives
// module "vtmod_x" and table "temp.tmp_x".
void TVirtualTable::Setup(sqlite3* ADB, const QString& ABaseName)
{
    FDB = ADB;
    FBaseName = ABaseName;
    FModName = QStringLiteral("vtmod_") + ABaseName;
    FTableName = QStringLiteral("temp.tmp_") + ABaseName;
}

// SQLite accepts this call only from within xCreate or xConnect, so FCreateSQL must be set before
// the table is created.
int TVirtualTable::DeclareTable()
{
    return sqlite3_declare_vtab(FDB, FCreateSQL.toUtf8().constData());
}

// SQLite keeps the pointer to this record and does not copy it, which is why it is a member that
// lives as long as the registration.
void TVirtualTable::FillModule()
{
    std::memset(&FModuleRecord, 0, sizeof(FModuleRecord));
    FModuleRecord.iVersion = 0;
    FModuleRecord.xCreate = xCreate;
    FModuleRecord.xConnect = xConnect;
    FModuleRecord.xBestIndex = xBestIndex;
    FModuleRecord.xDisconnect = xNoOp;
    FModuleRecord.xDestroy = xNoOp;
    FModuleRecord.xOpen = xOpen;
    FModuleRecord.xClose = xClose;
    FModuleRecord.xFilter = xFilter;
    FModuleRecord.xNext = xNext;
    FModuleRecord.xEof = xEof;
    FModuleRecord.xColumn = xColumn;
    FModuleRecord.xRowid = xRowid;
    FModuleRecord.xUpdate = xUpdate;
    FModuleRecord.xBegin = xNoOp;
    FModuleRecord.xSync = xNoOp;
    FModuleRecord.xCommit = xNoOp;
    FModuleRecord.xRollback = xNoOp;
    FModuleRecord.xFindFunction = xFindFunction;
    FModuleRecord.xRename = xRename;
}

bool TVirtualTable::VTInit()
{
    if (!FDB)
        return false;
    VTDrop();
    FillModule();
    // Replacing an earlier registration of the name destroys that one; the
    // flag keeps its destroy notice from clearing this registration.
    FRegistering = true;
    FRegistered = sqlite3_create_module_v2(FDB, FModName.toUtf8().constData(), &FModuleRecord, this,
                                           &TVirtualTable::ModuleDestroyed) == SQLITE_OK;
    FRegistering = false;
    if (!FRegistered)
        return false;
    // Runs xCreate, and through it DeclareTable, before it returns.
    FVTValid = TSQLiteQuery::cExecSQL(
        FDB, QStringLiteral("create virtual table %1 using %2").arg(SQLQuoteTable(FTableName), SQLQuoteIdent(FModName)));
    return FVTValid;
}

bool TVirtualTable::VTDrop()
{
    FVTValid = false;
    if (!FDB)
        return false;
    return TSQLiteQuery::cExecSQL(FDB, QStringLiteral("drop table if exists ") + SQLQuoteTable(FTableName));
}

void TVirtualTable::ModuleDestroyed(void* owner)
{
    // The library lets go of the module: unregistered, or the connection
    // closed. After a close the handle must not be used again.
    auto* vt = static_cast<TVirtualTable*>(owner);
    if (vt->FRegistering)
        return;
    vt->FRegistered = false;
    vt->FVTValid = false;
    vt->FDB = nullptr;
}

// The table goes first, while its module still exists; passing a null module then removes the
// registration, which calls ModuleDestroyed. A second call finds FDB null and does nothing.
void TVirtualTable::Unregister()
{
    if (!FDB)
        return;
    if (FRegistered) {
        VTDrop();
        FRegistered = false;
        sqlite3_create_module(FDB, FModName.toUtf8().constData(), nullptr, nullptr);
    }
    FModName.clear();
    FDB = nullptr;
}

// ---------------------------------------------------------------------------

TVirtualTableArray::~TVirtualTableArray()
{
    // The statement and the table are released while the members of this class still exist; the
    // base destructor then finds no handle left.
    FStm.Finalize();
    try {
        TVirtualTable::Unregister();
    } catch (...) {
    }
}

void TVirtualTableArray::SetData(const void* AData, int32_t ACount, bool UseReference)
{
    FBase = static_cast<const uint8_t*>(AData);
    FCount = ACount < 0 ? 0 : ACount;
    FUseRef = UseReference;
    // Distance between array entries: the size of a pointer (8 bytes on a 64-bit platform) or of a
    // whole record.
    FStepSize = UseReference ? static_cast<int32_t>(sizeof(void*)) : FRecInfo.RecSize;
}

void TVirtualTableArray::MoveToRow(TCursor* cursor)
{
    FItem = FBase + static_cast<ptrdiff_t>(FStepSize) * cursor->Row;
    if (FUseRef) {
        const uint8_t* p;
        std::memcpy(&p, FItem, sizeof(p));
        FItem = p;
    }
    // With UseMask the low five bits of the record's first byte pick the row type: 2 gives mask 4,
    // and so does 34, as 34 & 31 is 2. Without it every mask bit is set.
    FRowMask = FRecInfo.UseMask && FItem ? 1u << (FItem[0] & 31u) : 0xFFFFFFFFu;
}

// column counts within the used fields, so FUsedFlds must keep the order of the declared columns.
// A null record pointer, or a field whose mask excludes this row type, yields NULL.
void TVirtualTableArray::ColumnValue(sqlite3_context* context, int column)
{
    if (column < 0 || column >= static_cast<int>(FUsedFlds.size()) || !FItem) {
        sqlite3_result_null(context);
        return;
    }
    const TSQLiteRecordInfo::TFieldInfo* f = FUsedFlds[static_cast<size_t>(column)];
    if ((static_cast<uint32_t>(f->GenInfo.Mask) & FRowMask) != 0 && f->ResFunc)
        f->ResFunc(context, FItem + f->GenInfo.Offset);
    else
        sqlite3_result_null(context);
}

bool TVirtualTableArray::CreateTable()
{
    if (!FDB)
        return false;
    TSQLiteConnection::cDropTable(FDB, FBaseName);
    return TSQLiteQuery::cExecSQL(FDB, FRecInfo.SQLCreateTable(FBaseName));
}

TSQLiteQuery TVirtualTableArray::PrepareTransferSQL(const QString& SourceWhere)
{
    // The same list names the target and the source columns, so values pair up whatever the column
    // order of the base table.
    const QString fields = FRecInfo.FieldsCSV();
    QString sql = QStringLiteral("insert into %1(%2) select %2 from %3")
                      .arg(SQLQuoteTable(FBaseName), fields, SQLQuoteTable(FTableName));
    if (!SourceWhere.isEmpty())
        sql += QStringLiteral(" where ") + SourceWhere;
    TSQLiteQuery q;
    q.Prepare(FDB, sql);
    return q;
}

bool TVirtualTableArray::VTInit()
{
    FStm.Finalize();
    FUsedFlds.clear();
    // The declaration names no schema: the library takes the table name
    // from the create statement.
    FCreateSQL = FRecInfo.SQLCreateTable(QStringLiteral("x"));
    if (!TVirtualTable::VTInit())
        return false;
    FRecInfo.GetUsedFields(FUsedFlds);
    // Preparing needs both tables, so the base table must exist by now. A change to the used
    // fields takes effect only with another VTInit.
    FStm = PrepareTransferSQL();
    return FVTValid && FStm.Valid();
}

bool TVirtualTableArray::VTDrop()
{
    // A statement still open on the table could keep it locked and make the drop fail.
    FStm.Finalize();
    return TVirtualTable::VTDrop();
}

bool TVirtualTableArray::WriteData()
{
    if (FCount == 0)
        return true;
    if (!FBase || !FStm.Valid())
        return false;
    const bool ok = FStm.Execute();
    // Ends the scan and makes the statement ready for the next batch, after a failure too.
    FStm.Reset();
    return ok;
}

bool TVirtualTableArray::WriteExternalData(const void* AData, int32_t ACount, bool UseReference)
{
    SetData(AData, ACount, UseReference);
    return WriteData();
}
