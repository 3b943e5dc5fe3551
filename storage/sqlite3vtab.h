#pragma once
// Bulk writing through a virtual table: an array of records in memory is
// exposed to SQLite as the read-only table "temp.tmp_" + base name (module
// "vtmod_" + base name), and one prepared "insert into base(...) select ...
// from temp.tmp_base" copies a whole batch in one step, inside whatever
// transaction the caller holds.
//
// The owner unregisters the virtual table (VTDrop / Unregister, or by
// destroying the object) before it closes the connection; when the
// connection closes first, the object learns of it and forgets the handle.
#include <sqlite3.h>

#include <QString>
#include <vector>

#include "storage/sqlite3rec.h"

class TVirtualTable {
public:
    TVirtualTable();
    virtual ~TVirtualTable();
    TVirtualTable(const TVirtualTable&) = delete;
    TVirtualTable& operator=(const TVirtualTable&) = delete;

    void Setup(sqlite3* ADB, const QString& ABaseName);
    // Registers the module and creates the virtual table (dropping an
    // earlier one first).
    virtual bool VTInit();
    virtual bool VTDrop();
    void DropAndUnregister() { Unregister(); }

    // Refuses every change: read-only.
    virtual int UpdateRow() { return SQLITE_READONLY; }
    virtual int32_t Count() const { return 0; }
    virtual void SetCount(int32_t) {}
    virtual int DeclareTable();
    virtual void Unregister();
    virtual void FillModule();
    virtual void CursorOpened() {}
    struct TCursor {
        sqlite3_vtab_cursor Base;
        int64_t Row;
        int64_t RowCount;
        TVirtualTable* Owner;
    };
    virtual void MoveToRow(TCursor*) {}
    virtual void ColumnValue(sqlite3_context*, int) {}
    virtual bool CreateTable() { return false; }
    virtual bool WriteData() { return false; }

    sqlite3* SQLDB() const { return FDB; }
    const QString& BaseName() const { return FBaseName; }
    const QString& TableName() const { return FTableName; }
    bool VTValid() const { return FVTValid; }

    // The table object handed to the library; the owner is found from it.
    struct TVTab {
        sqlite3_vtab Base;
        TVirtualTable* Owner;
    };
    sqlite3_vtab* VTabObject();

protected:
    TVTab FVTInfo;
    sqlite3* FDB = nullptr;
    QString FBaseName;
    QString FModName;
    QString FTableName;
    QString FCreateSQL;
    bool FVTValid = false;
    bool FRegistered = false;
    bool FRegistering = false;
    sqlite3_module FModuleRecord;

private:
    static void ModuleDestroyed(void* owner);
};

class TVirtualTableArray : public TVirtualTable {
public:
    TVirtualTableArray() = default;
    ~TVirtualTableArray() override;

    int32_t Count() const override { return FCount; }
    void CursorOpened() override { FItem = nullptr; }
    void MoveToRow(TCursor* cursor) override;
    void ColumnValue(sqlite3_context* context, int column) override;
    // Drops the base table and creates it from the record info.
    bool CreateTable() override;
    bool WriteData() override;
    // The caller sets up the record info (fields, used fields) before.
    bool VTInit() override;
    bool VTDrop() override;

    // AData: ACount records, or with UseReference ACount record pointers.
    // The array must stay unchanged until WriteData has returned.
    void SetData(const void* AData, int32_t ACount, bool UseReference);
    bool WriteExternalData(const void* AData, int32_t ACount, bool UseReference);
    // The write transfer: "insert into base(cols) select cols from the
    // virtual table", with " where " and SourceWhere when given.
    TSQLiteQuery PrepareTransferSQL(const QString& SourceWhere = QString());

    TSQLiteRecordInfo& RecordInfo() { return FRecInfo; }
    const std::vector<TSQLiteRecordInfo::TFieldInfo*>& UsedFields() const { return FUsedFlds; }
    int32_t StepSize() const { return FStepSize; }

private:
    TSQLiteRecordInfo FRecInfo;
    uint32_t FRowMask = 0xFFFFFFFFu;
    const uint8_t* FBase = nullptr;
    const uint8_t* FItem = nullptr;
    int32_t FStepSize = 0;
    std::vector<TSQLiteRecordInfo::TFieldInfo*> FUsedFlds;
    TSQLiteQuery FStm;
    int32_t FCount = 0;
    bool FUseRef = false;
};
