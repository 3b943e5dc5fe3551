#pragma once
// Record-to-table mapping: TSQLiteRecordInfo turns the column list of a
// record type (the storage walk of storage_gen.h) into column declarations,
// SQL texts and per-field routines that bind a record to a statement, read a
// row into a record, or hand a field to a virtual-table column.
//
// Type rules: integers up to 32 bits, enumerations, Booleans and characters
// are INT bound as 32-bit; unsigned 32-bit is INT bound as 64-bit,
// zero-extended; 64-bit is INT; float and double are REAL; QString is TEXT;
// a byte array (QByteArray or std::vector<uint8_t>) is BLOB.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "storage/sqlite3lib.h"
#include "storage/storage_gen.h"

struct sqlite3_value;
class TStorageMetaTable;
class TVirtualTableArray;

class TSQLiteRecordInfo {
public:
    using TSQLiteDataType = TSQLiteConnection::TSQLiteDataType;
    // Gives the field at address as the result of a virtual-table column.
    using TResFunc = void (*)(sqlite3_context* context, const void* field);
    // Stores an SQL value into the field.
    using TValFunc = void (*)(sqlite3_value* value, void* field);
    using TBindFunc = bool (*)(sqlite3_stmt* stm, int index, const void* field);
    using TColFunc = void (*)(sqlite3_stmt* stm, int index, void* field);

    class TFieldInfo {
    public:
        TStorageFieldInfo GenInfo;
        bool Used = false;
        bool Valid = false;
        TSQLiteDataType SqlType = TSQLiteDataType::stUnknown;
        QString SqlTypeStr;
        TResFunc ResFunc = nullptr;
        TValFunc ValFunc = nullptr;
        TBindFunc BindFunc = nullptr;
        TColFunc ColFunc = nullptr;

        const QString& FldName() const { return GenInfo.Name; }
        TStorageFlags Flags() const { return GenInfo.Flags; }
    };
    using TFieldList = std::vector<std::unique_ptr<TFieldInfo>>;

    TSQLiteRecordInfo() = default;
    TSQLiteRecordInfo(const TSQLiteRecordInfo&) = delete;
    TSQLiteRecordInfo& operator=(const TSQLiteRecordInfo&) = delete;

    // Builds the fields from a column list; raises EStorageError
    // "Unhandled type for field %s" for a column of a type without routines.
    void BuildFields(const TStoreFieldInfoList& AList);
    void AddRowID(const QString& AName, bool AUsed);
    TFieldInfo* FieldByName(const QString& AName) const;
    QString FieldsCSV() const;
    void GetFields(QStringList& AList, bool All) const;
    void GetUsedFields(std::vector<TFieldInfo*>& Flds) const;
    int UsedFieldCount() const;
    // Every field used when AList is null, else exactly the named ones.
    void SetUsedFields(const QStringList* AList);
    void SetUsedFields(const QStringList& AList) { SetUsedFields(&AList); }
    void AddUsedFields(const QStringList& AList);
    // Used optional fields not named in AList become unused.
    void SetOptionalFields(const QStringList& AList);
    void DisableAllFields();
    void EnableByRowType(TStorageRowID ARow);
    void DisableByRowType(TStorageRowID ARow);

    QString SQLCreateTable(const QString& ATableName) const;
    QString SQLInsert(const QString& ATableName) const;
    QString SQLSelect(const QString& ATableName) const;
    QString SQLUpdate(const QString& ATableName) const;

    // Binds the used fields of ARecord to parameters 1, 2, ...; returns the
    // number of used fields.
    int BindRecord(TSQLiteQuery& AStm, const void* ARecord) const;
    // Reads columns 0, 1, ... into the used fields of ARecord.
    int ReadRecord(const TSQLiteQuery& AStm, void* ARecord) const;

    const TFieldList& FieldInfo() const { return FFieldInfo; }
    bool UseMask = false;
    int32_t RecSize = 0;

private:
    TFieldList FFieldInfo;
};

// The column list of record type T, built once on first use.
template <class T>
class TRecordStorageInfo {
public:
    static const TStoreFieldInfoList& FieldInfo()
    {
        static const TStoreFieldInfoList list = TStoreFieldInfoList::Build(TypeInfoOf<T>());
        return list;
    }
    static void InitRecordInfo(TSQLiteRecordInfo& Info)
    {
        Info.RecSize = static_cast<int32_t>(sizeof(T));
        Info.BuildFields(FieldInfo());
    }
    static void InitMetaTable(TStorageMetaTable& AMeta) { AMeta.Init(TypeInfoOf<T>()); }
    // On the record info of a virtual table (sqlite3vtab.h).
    template <class VT>
    static void InitVirtualTable(VT& ATable)
    {
        InitRecordInfo(ATable.RecordInfo());
    }
};

// A key/value table (the global information of a database).
class TNameValueTable {
public:
    TNameValueTable(const QString& ATableName, const QString& AKeyFld, const QString& AValueFld);
    ~TNameValueTable() { Finalize(); }
    TNameValueTable(const TNameValueTable&) = delete;
    TNameValueTable& operator=(const TNameValueTable&) = delete;

    bool CreateTable(TSQLiteConnection* ADB);
    bool Setup(TSQLiteConnection* ADB);
    // AList: name=value lines.
    bool GetValues(QStringList& AList);
    // All lines or none: inside a savepoint that is rolled back on failure.
    bool SetValues(const QStringList& AList);
    void Finalize();

    TSQLiteQuery& ReadStatement() { return FStmRead; }

private:
    QString FTbName;
    QString FKey;
    QString FValue;
    TSQLiteConnection* FDB = nullptr;
    TSQLiteQuery FStmRead;
    TSQLiteQuery FStmWrite;
};
