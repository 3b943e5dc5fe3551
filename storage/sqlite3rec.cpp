/*
 * Moves field values between C++ records in memory and SQLite, and builds the SQL that goes with
 * them. BuildFields gives each described field four routines for its C++ type: one sets a function
 * result, one reads a function argument, one binds a parameter and one reads a column. The SQL
 * builders, BindRecord and ReadRecord walk the same field list in the same order and skip fields
 * whose Used is false, so Used must not change between building a statement and binding or reading
 * it. The name/value table further down stands apart: it keeps text pairs in a table of two
 * columns, and Setup must prepare its statements before SetValues can write.
 */
#include "storage/sqlite3rec.h"

#include <sqlite3.h>

#include <cstring>
#include <typeinfo>

namespace {

// ---- routines per stored C type. Fields are read and written through
// memcpy, so any field of the right width and layout (enumerations, QChar)
// takes the routine of its integer type.

template <class S>
S Load(const void* f)
{
    S v;
    std::memcpy(&v, f, sizeof(S));
    return v;
}
template <class S>
void Store(void* f, S v)
{
    std::memcpy(f, &v, sizeof(S));
}

// Integers of up to 32 bits (not unsigned 32-bit): bound as 32-bit.
template <class S>
struct TIntRoutines {
    // Widening to int keeps the sign of the stored type: an int8_t of -1 goes out as -1, a
    // uint16_t of 65535 as 65535. Reading narrows without a range check, so a column holding 300
    // gives 44 in a uint8_t field.
    static void Res(sqlite3_context* c, const void* f) { sqlite3_result_int(c, static_cast<int>(Load<S>(f))); }
    static void Val(sqlite3_value* v, void* f) { Store<S>(f, static_cast<S>(sqlite3_value_int(v))); }
    static bool Bind(sqlite3_stmt* s, int i, const void* f)
    {
        return sqlite3_bind_int(s, i, static_cast<int>(Load<S>(f))) == SQLITE_OK;
    }
    static void Col(sqlite3_stmt* s, int i, void* f) { Store<S>(f, static_cast<S>(sqlite3_column_int(s, i))); }
};

struct TBoolRoutines {
    // The field is read as a byte and compared with 0, so a byte other than 0 or 1 still counts as
    // true and is stored as 1.
    static void Res(sqlite3_context* c, const void* f) { sqlite3_result_int(c, Load<uint8_t>(f) != 0); }
    // The test takes all 64 bits: 4294967296 has 32 zero low bits and would read as false through
    // the 32-bit call.
    static void Val(sqlite3_value* v, void* f) { *static_cast<bool*>(f) = sqlite3_value_int64(v) != 0; }
    static bool Bind(sqlite3_stmt* s, int i, const void* f) { return sqlite3_bind_int(s, i, Load<uint8_t>(f) != 0) == SQLITE_OK; }
    static void Col(sqlite3_stmt* s, int i, void* f) { *static_cast<bool*>(f) = sqlite3_column_int64(s, i) != 0; }
};

// Unsigned 32-bit: 64-bit, zero-extended, on every path (the bulk path
// included, so values from 2^31 are never stored negative).
struct TUInt32Routines {
    static void Res(sqlite3_context* c, const void* f) { sqlite3_result_int64(c, static_cast<int64_t>(Load<uint32_t>(f))); }
    // The 64-bit read is needed for the upper half of the range: 4294967295 comes back as itself.
    // A negative value wraps, so -1 also reads as 4294967295.
    static void Val(sqlite3_value* v, void* f) { Store<uint32_t>(f, static_cast<uint32_t>(sqlite3_value_int64(v))); }
    static bool Bind(sqlite3_stmt* s, int i, const void* f)
    {
        return sqlite3_bind_int64(s, i, static_cast<int64_t>(Load<uint32_t>(f))) == SQLITE_OK;
    }
    static void Col(sqlite3_stmt* s, int i, void* f) { Store<uint32_t>(f, static_cast<uint32_t>(sqlite3_column_int64(s, i))); }
};

struct TInt64Routines {
    static void Res(sqlite3_context* c, const void* f) { sqlite3_result_int64(c, Load<int64_t>(f)); }
    static void Val(sqlite3_value* v, void* f) { Store<int64_t>(f, sqlite3_value_int64(v)); }
    static bool Bind(sqlite3_stmt* s, int i, const void* f) { return sqlite3_bind_int64(s, i, Load<int64_t>(f)) == SQLITE_OK; }
    static void Col(sqlite3_stmt* s, int i, void* f) { Store<int64_t>(f, sqlite3_column_int64(s, i)); }
};

template <class S>
struct TFloatRoutines {
    static void Res(sqlite3_context* c, const void* f) { sqlite3_result_double(c, static_cast<double>(Load<S>(f))); }
    static void Val(sqlite3_value* v, void* f) { Store<S>(f, static_cast<S>(sqlite3_value_double(v))); }
    static bool Bind(sqlite3_stmt* s, int i, const void* f)
    {
        return sqlite3_bind_double(s, i, static_cast<double>(Load<S>(f))) == SQLITE_OK;
    }
    static void Col(sqlite3_stmt* s, int i, void* f) { Store<S>(f, static_cast<S>(sqlite3_column_double(s, i))); }
};

// Copies UTF-16 text out of SQLite's buffer, which lasts only until the next step or conversion.
// The length comes in bytes, hence the halving: 6 bytes are 3 code units. SQL NULL arrives as a
// null pointer and gives an empty string.
QString TextOf(const void* p, int bytes)
{
    if (!p || bytes <= 0)
        return {};
    return QString::fromUtf16(static_cast<const char16_t*>(p), bytes / 2);
}

struct TStringRoutines {
    // The record stays unchanged while the statement steps (bulk path), so
    // the text need not be copied.
    static void Res(sqlite3_context* c, const void* f)
    {
        const QString& s = *static_cast<const QString*>(f);
        // As a function result an empty string becomes NULL, while Bind below stores it as empty
        // text. Both read back as an empty string, but SQL conditions such as "is null" tell them
        // apart.
        if (s.isEmpty())
            sqlite3_result_null(c);
        else
            sqlite3_result_text16(c, s.utf16(), static_cast<int>(s.size() * 2), SQLITE_STATIC);
    }
    static void Val(sqlite3_value* v, void* f)
    {
        *static_cast<QString*>(f) = TextOf(sqlite3_value_text16(v), sqlite3_value_bytes16(v));
    }
    static bool Bind(sqlite3_stmt* s, int i, const void* f)
    {
        const QString& t = *static_cast<const QString*>(f);
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the record may change or go away
        // between the bind and the step. The length is in bytes: "abc" passes 6.
        return sqlite3_bind_text16(s, i, t.utf16(), static_cast<int>(t.size() * 2), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    static void Col(sqlite3_stmt* s, int i, void* f)
    {
        *static_cast<QString*>(f) = TextOf(sqlite3_column_text16(s, i), sqlite3_column_bytes16(s, i));
    }
};

// Byte arrays: an empty array is NULL on every path.
template <class B>
struct TBlobRoutines {
    static const void* Data(const B& b) { return b.data(); }
    static int Size(const B& b) { return static_cast<int>(b.size()); }
    static void Assign(B& b, const void* p, int n)
    {
        // Covers both NULL and a blob of length zero, for which SQLite hands out a null pointer.
        // The old content of the field is dropped, so nothing of the previous row remains.
        if (!p || n <= 0) {
            b = B();
            return;
        }
        if constexpr (std::is_same_v<B, QByteArray>) {
            b = QByteArray(static_cast<const char*>(p), n);
        } else {
            const auto* c = static_cast<const uint8_t*>(p);
            b.assign(c, c + n);
        }
    }
    static void Res(sqlite3_context* c, const void* f)
    {
        const B& b = *static_cast<const B*>(f);
        // SQLITE_STATIC below means that SQLite keeps only the pointer, so the array must stay
        // alive and unchanged while the result is in use.
        if (b.size() == 0)
            sqlite3_result_null(c);
        else
            sqlite3_result_blob(c, Data(b), Size(b), SQLITE_STATIC);
    }
    static void Val(sqlite3_value* v, void* f) { Assign(*static_cast<B*>(f), sqlite3_value_blob(v), sqlite3_value_bytes(v)); }
    static bool Bind(sqlite3_stmt* s, int i, const void* f)
    {
        const B& b = *static_cast<const B*>(f);
        if (b.size() == 0)
            return sqlite3_bind_null(s, i) == SQLITE_OK;
        return sqlite3_bind_blob(s, i, Data(b), Size(b), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    static void Col(sqlite3_stmt* s, int i, void* f)
    {
        // The pointer is fetched before the length because sqlite3_column_blob may convert the
        // value, and the length must be that of the converted bytes.
        const void* p = sqlite3_column_blob(s, i);
        Assign(*static_cast<B*>(f), p, sqlite3_column_bytes(s, i));
    }
};

// Sets the four pointers together from one routine type, so a value is written and read back by
// matching rules. R needs static Res, Val, Bind and Col with these signatures.
template <class R>
void SetRoutines(TSQLiteRecordInfo::TFieldInfo& fi, TSQLiteConnection::TSQLiteDataType t)
{
    fi.SqlType = t;
    fi.SqlTypeStr = QString::fromLatin1(TSQLiteConnection::DataTypeWord(t));
    fi.ResFunc = &R::Res;
    fi.ValFunc = &R::Val;
    fi.BindFunc = &R::Bind;
    fi.ColFunc = &R::Col;
}

template <class S>
void SetIntRoutines(TSQLiteRecordInfo::TFieldInfo& fi)
{
    SetRoutines<TIntRoutines<S>>(fi, TSQLiteConnection::TSQLiteDataType::stINT);
}

// Chooses the routines from the kind and size of the field's type. A combination without a rule
// leaves the field as it was, and BuildFields then refuses it because its routines are missing.
void ApplyTypeRules(TSQLiteRecordInfo::TFieldInfo& fi)
{
    using DT = TSQLiteConnection::TSQLiteDataType;
    const TTypeDesc* t = fi.GenInfo.TypeInfo;
    if (!t)
        return;
    switch (t->Kind) {
    case TTypeKind::tkBoolean:
        // Only one-byte Booleans are taken, because the routines write through a bool pointer.
        if (t->OrdSize == 1)
            SetRoutines<TBoolRoutines>(fi, DT::stINT);
        break;
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkEnumeration:
        switch (t->OrdSize) {
        case 1:
            t->Signed ? SetIntRoutines<int8_t>(fi) : SetIntRoutines<uint8_t>(fi);
            break;
        case 2:
            t->Signed ? SetIntRoutines<int16_t>(fi) : SetIntRoutines<uint16_t>(fi);
            break;
        case 4:
            // Only a plain unsigned integer takes the 64-bit path. Characters and enumerations of
            // 4 bytes go as signed 32-bit whatever their sign, so an enumeration value of
            // 0xFFFFFFFF is stored as -1 and gets its bits back when read.
            if (t->Kind == TTypeKind::tkInteger && !t->Signed)
                SetRoutines<TUInt32Routines>(fi, DT::stINT);
            else
                SetIntRoutines<int32_t>(fi);
            break;
        case 8:
            SetRoutines<TInt64Routines>(fi, DT::stINT);
            break;
        default:
            break;
        }
        break;
    case TTypeKind::tkFloat:
        // Other widths, such as a long double of 16 bytes, get no routines.
        if (t->Size == 4)
            SetRoutines<TFloatRoutines<float>>(fi, DT::stREAL);
        else if (t->Size == 8)
            SetRoutines<TFloatRoutines<double>>(fi, DT::stREAL);
        break;
    case TTypeKind::tkString:
        SetRoutines<TStringRoutines>(fi, DT::stTEXT);
        break;
    case TTypeKind::tkByteArray:
        SetRoutines<TBlobRoutines<QByteArray>>(fi, DT::stBLOB);
        break;
    case TTypeKind::tkDynArray:
        // The exact C++ type is compared because the blob routines cast the field's address to
        // this very vector type. A vector of another element type has the same kind but must not
        // be handled as bytes.
        if (t->CppType && *t->CppType == typeid(std::vector<uint8_t>))
            SetRoutines<TBlobRoutines<std::vector<uint8_t>>>(fi, DT::stBLOB);
        break;
    default:
        break;
    }
}

template <class P>
const uint8_t* At(P* rec, int32_t offset)
{
    return static_cast<const uint8_t*>(rec) + offset;
}

}  // namespace

// ---------------------------------------------------------------------------

void TSQLiteRecordInfo::BuildFields(const TStoreFieldInfoList& AList)
{
    // Starts the list anew, so a row id field put in by AddRowID is lost and has to be added again
    // afterwards.
    FFieldInfo.clear();
    UseMask = false;
    for (const TStorageFieldInfo& gi : AList) {
        auto fi = std::make_unique<TFieldInfo>();
        fi->GenInfo = gi;
        ApplyTypeRules(*fi);
        fi->Valid = fi->ResFunc && fi->ValFunc && fi->BindFunc && fi->ColFunc;
        fi->Used = !gi.Flags.Contains(TStorageFlag::sfDontUse);
        // The key text replaces the type word, while the two flags after it append to whatever is
        // there. The order matters: a primary key with sfAutoInc becomes "INTEGER PRIMARY KEY
        // AUTOINCREMENT".
        if (gi.Flags.Contains(TStorageFlag::sfPrimaryKey))
            fi->SqlTypeStr = QStringLiteral("INTEGER PRIMARY KEY");
        if (gi.Flags.Contains(TStorageFlag::sfUnique))
            fi->SqlTypeStr += QStringLiteral(" UNIQUE");
        if (gi.Flags.Contains(TStorageFlag::sfAutoInc))
            fi->SqlTypeStr += QStringLiteral(" AUTOINCREMENT");
        // Fields marked sfDontUse are checked as well, since they can be switched on later. After
        // the exception the list holds the fields before the refused one.
        if (!fi->Valid)
            throw EStorageError(QStringLiteral("Unhandled type for field %1")
                                    .arg(gi.TypeInfo ? gi.TypeInfo->Name : gi.Name));
        // One field with a mask of -1 or more is enough. A mask of -1 has all bits set and so
        // matches each row type in EnableByRowType and DisableByRowType.
        if (gi.Mask >= -1)
            UseMask = true;
        FFieldInfo.push_back(std::move(fi));
    }
}

// Puts a key column in front of the record's own fields. It has no routines and no place in the
// record: BindRecord binds NULL for it, which lets SQLite assign the row id on an insert, and
// ReadRecord passes over its column.
void TSQLiteRecordInfo::AddRowID(const QString& AName, bool AUsed)
{
    auto fi = std::make_unique<TFieldInfo>();
    fi->GenInfo.Name = AName;
    fi->GenInfo.Flags.Include(TStorageFlag::sfPrimaryKey);
    fi->Used = AUsed;
    fi->SqlType = TSQLiteDataType::stINT;
    fi->SqlTypeStr = QStringLiteral("INTEGER PRIMARY KEY");
    FFieldInfo.insert(FFieldInfo.begin(), std::move(fi));
}

// The list keeps ownership of the result, which stays valid until BuildFields clears the list.
// Null when no field has that name.
TSQLiteRecordInfo::TFieldInfo* TSQLiteRecordInfo::FieldByName(const QString& AName) const
{
    for (const auto& f : FFieldInfo)
        if (f->FldName().compare(AName, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

QString TSQLiteRecordInfo::FieldsCSV() const
{
    QStringList l;
    for (const auto& f : FFieldInfo)
        if (f->Used)
            l << SQLQuoteIdent(f->FldName());
    return l.join(QLatin1Char(','));
}

void TSQLiteRecordInfo::GetFields(QStringList& AList, bool All) const
{
    AList.clear();
    for (const auto& f : FFieldInfo)
        if (All || f->Used)
            AList << f->FldName();
}

// Hands out borrowed pointers in list order, which is also the order of the parameters and
// columns.
void TSQLiteRecordInfo::GetUsedFields(std::vector<TFieldInfo*>& Flds) const
{
    Flds.clear();
    for (const auto& f : FFieldInfo)
        if (f->Used)
            Flds.push_back(f.get());
}

int TSQLiteRecordInfo::UsedFieldCount() const
{
    int n = 0;
    for (const auto& f : FFieldInfo)
        n += f->Used ? 1 : 0;
    return n;
}

// A null list switches all fields on, an empty list switches them all off. Names that match no
// field are ignored.
void TSQLiteRecordInfo::SetUsedFields(const QStringList* AList)
{
    for (const auto& f : FFieldInfo)
        f->Used = !AList || AList->contains(f->FldName(), Qt::CaseInsensitive);
}

void TSQLiteRecordInfo::AddUsedFields(const QStringList& AList)
{
    for (const auto& f : FFieldInfo)
        if (AList.contains(f->FldName(), Qt::CaseInsensitive))
            f->Used = true;
}

// Narrows the selection only: a used optional field stays when AList names it, and a field that is
// off is not switched on.
void TSQLiteRecordInfo::SetOptionalFields(const QStringList& AList)
{
    for (const auto& f : FFieldInfo)
        if (f->Used && f->Flags().Contains(TStorageFlag::sfOptional) && !AList.contains(f->FldName(), Qt::CaseInsensitive))
            f->Used = false;
}

void TSQLiteRecordInfo::DisableAllFields()
{
    for (const auto& f : FFieldInfo)
        f->Used = false;
}

void TSQLiteRecordInfo::EnableByRowType(TStorageRowID ARow)
{
    // Row type 3 gives bit 8, so a field with mask 12 (bits 4 and 8) is switched on. The "& 31"
    // keeps the shift within 32 bits, which makes row type 33 share the bit of row type 1.
    const uint32_t bit = 1u << (static_cast<uint32_t>(ARow) & 31u);
    for (const auto& f : FFieldInfo)
        if (static_cast<uint32_t>(f->GenInfo.Mask) & bit)
            f->Used = true;
}

// Switches off a field even when its mask also names other row types, so the order of enabling and
// disabling calls decides the outcome.
void TSQLiteRecordInfo::DisableByRowType(TStorageRowID ARow)
{
    const uint32_t bit = 1u << (static_cast<uint32_t>(ARow) & 31u);
    for (const auto& f : FFieldInfo)
        if (static_cast<uint32_t>(f->GenInfo.Mask) & bit)
            f->Used = false;
}

QString TSQLiteRecordInfo::SQLCreateTable(const QString& ATableName) const
{
    QStringList cols;
    for (const auto& f : FFieldInfo)
        if (f->Used)
            cols << SQLQuoteIdent(f->FldName()) + QLatin1Char(' ') + f->SqlTypeStr;
    // Both texts are filled in by one arg call, so a "%1" inside a table or field name is not
    // taken for a placeholder. Chained calls would replace it.
    return QStringLiteral("create table %1 (%2)").arg(SQLQuoteTable(ATableName), cols.join(QLatin1Char(',')));
}

QString TSQLiteRecordInfo::SQLInsert(const QString& ATableName) const
{
    QStringList marks;
    // One mark for each used field, in step with the names from FieldsCSV: three used fields give
    // "?,?,?".
    for (int i = UsedFieldCount(); i > 0; --i)
        marks << QStringLiteral("?");
    return QStringLiteral("insert into %1 ( %2 ) values (%3)")
        .arg(SQLQuoteTable(ATableName), FieldsCSV(), marks.join(QLatin1Char(',')));
}

QString TSQLiteRecordInfo::SQLSelect(const QString& ATableName) const
{
    return QStringLiteral("select %1 from %2").arg(FieldsCSV(), SQLQuoteTable(ATableName));
}

QString TSQLiteRecordInfo::SQLUpdate(const QString& ATableName) const
{
    QString set;
    for (const auto& f : FFieldInfo)
        if (f->Used)
            set += QLatin1Char(',') + SQLQuoteIdent(f->FldName()) + QStringLiteral("=?");
    // Each part starts with a comma, and mid(1) cuts the first. There is no where clause, so the
    // statement as it stands changes every row. Parameters of a condition added by the caller
    // start at the result of BindRecord plus 1.
    return QStringLiteral("update %1 set %2").arg(SQLQuoteTable(ATableName), set.mid(1));
}

// The result is the number of parameters used up, not a sign of success. With three used fields it
// is 3, and further parameters of the caller start at 4.
int TSQLiteRecordInfo::BindRecord(TSQLiteQuery& AStm, const void* ARecord) const
{
    int index = 0;
    for (const auto& f : FFieldInfo) {
        if (!f->Used)
            continue;
        ++index;
        if (f->BindFunc)
            f->BindFunc(AStm.Statement, index, At(ARecord, f->GenInfo.Offset));
        else
            AStm.BindNull(index);
    }
    return index;
}

int TSQLiteRecordInfo::ReadRecord(const TSQLiteQuery& AStm, void* ARecord) const
{
    int col = 0;
    for (const auto& f : FFieldInfo) {
        if (!f->Used)
            continue;
        // A field without a routine leaves the record alone, but its column is still counted
        // below, or all later fields would read the column before their own.
        if (f->ColFunc && AStm.Statement)
            f->ColFunc(AStm.Statement, col, static_cast<uint8_t*>(ARecord) + f->GenInfo.Offset);
        ++col;
    }
    return col;
}

// ---------------------------------------------------------------------------

TNameValueTable::TNameValueTable(const QString& ATableName, const QString& AKeyFld, const QString& AValueFld)
    : FTbName(ATableName), FKey(AKeyFld), FValue(AValueFld)
{
}

// Begins with an empty table: an existing one of that name is dropped with its rows. The UNIQUE
// key is what lets the "insert or replace" of Setup overwrite a pair. Setup comes after this,
// since a statement can only be prepared when its table exists.
bool TNameValueTable::CreateTable(TSQLiteConnection* ADB)
{
    FDB = ADB;
    if (!FDB)
        return false;
    FDB->DropTable(FTbName);
    return FDB->ExecSQL(QStringLiteral("create table %1(%2 UNIQUE, %3)")
                            .arg(SQLQuoteTable(FTbName), SQLQuoteIdent(FKey), SQLQuoteIdent(FValue)));
}

bool TNameValueTable::Setup(TSQLiteConnection* ADB)
{
    FDB = ADB;
    // Drops the statements of an earlier connection first, so with a null ADB none of them remain.
    Finalize();
    if (!FDB)
        return false;
    const bool r = FStmRead.Prepare(FDB->DB(), QStringLiteral("select %1 from %2 where %3=?")
                                                   .arg(SQLQuoteIdent(FValue), SQLQuoteTable(FTbName), SQLQuoteIdent(FKey)));
    const bool w = FStmWrite.Prepare(FDB->DB(), QStringLiteral("insert or replace into %1 (%2,%3) values (?,?)")
                                                    .arg(SQLQuoteTable(FTbName), SQLQuoteIdent(FKey), SQLQuoteIdent(FValue)));
    // Both statements are tried even when the first fails, so after false one of them may still be
    // prepared.
    return r && w;
}

// Prepares a query of its own, so it needs the connection but not the statements of Setup. Rows
// with an empty value are left out.
bool TNameValueTable::GetValues(QStringList& AList)
{
    AList.clear();
    if (!FDB)
        return false;
    TSQLiteQuery q;
    if (!q.Prepare(FDB->DB(), QStringLiteral("select %1,%2 from %3")
                                  .arg(SQLQuoteIdent(FKey), SQLQuoteIdent(FValue), SQLQuoteTable(FTbName))))
        return false;
    while (q.StepRow()) {
        const QString name = q.ColumnString(0);
        const QString value = q.ColumnString(1);
        if (value.isEmpty())
            continue;
        // name=value pairs: a later row with the same name replaces the line.
        bool replaced = false;
        // Names are compared up to the first "=" and by case. Equal names can occur even with a
        // UNIQUE key, since SQLite lets several NULL keys stand and each reads as an empty name.
        for (QString& line : AList)
            if (line.section(QLatin1Char('='), 0, 0) == name) {
                line = name + QLatin1Char('=') + value;
                replaced = true;
                break;
            }
        if (!replaced)
            AList << name + QLatin1Char('=') + value;
    }
    return true;
}

bool TNameValueTable::SetValues(const QStringList& AList)
{
    if (!FDB || !FStmWrite.Valid())
        return false;
    // The savepoint makes the list all or nothing, and unlike a plain "begin" it also works inside
    // a transaction that is already open.
    static const QString sp = QStringLiteral("TNameValueTable_SetValues");
    if (!FDB->SavePoint(sp))
        return false;
    bool ok = true;
    for (const QString& line : AList) {
        // Splits at the first "=" only: "a=b=c" gives the name "a" and the value "b=c". A line
        // without "=" stores an empty value, which GetValues then leaves out.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        if (!FStmWrite.Bind(1, name) || !FStmWrite.Bind(2, value) || !FStmWrite.ExecAndReset()) {
            // Frees the failed statement before the savepoint is ended, so it is neither active
            // during the rollback nor left unready for the next call.
            FStmWrite.Reset();
            ok = false;
            break;
        }
    }
    // A release that cannot commit is rolled back and reported.
    if (!FDB->ReleaseSavePoint(sp, ok, true))
        ok = false;
    return ok;
}

// Leaves FDB set, so GetValues still works afterwards. The connection is only borrowed and must
// outlive its use here.
void TNameValueTable::Finalize()
{
    FStmRead.Finalize();
    FStmWrite.Finalize();
}
