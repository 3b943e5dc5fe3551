#pragma once
// The common part of the acoustic-emission databases: a data table, a
// key/value table of global information and a field-information table,
// named after the table prefix of the concrete database ("tr" for the
// transient-record database). Keeps the global information in memory, tells
// whether the file is valid, whether its content was replaced while open and
// whether a writer process is alive, and switches between recording
// (write-ahead log, chunked growth) and offline (rollback journal).
//
// The writer-alive signal is a lock file "torvik.aedb_writer_{GUID}.lock"
// in the user's private runtime folder on which the writer holds an
// exclusive flock; the system drops the lock when the process ends. Readers
// never create the file and accept only a braced GUID as the writer's id.
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "storage/aetypes.h"
#include "storage/sqlite3db.h"
#include "storage/sqlite3rec.h"

class TAEDBBase : public TSQLiteDatabase {
public:
    using TJournalMode = TSQLiteConnection::TJournalMode;

    explicit TAEDBBase(TAEDataSourceType AType);
    ~TAEDBBase() override;

    void ConfigureDB() override;
    bool CloseDB() override;

    virtual void InitFileInfo();
    virtual bool WriteMeta();
    // The table prefix; the base raises "Not implemented!".
    virtual QString TablePrefix() const;
    virtual bool SetRecording(bool Recording);
    virtual bool WriteFileInfo();
    virtual bool DBValid(bool ForWrite);
    virtual bool ReadFileInfo();
    virtual bool ReadFillDataStatus();
    virtual bool ReadMeta();

    QString TbNameData() const { return TablePrefix() + QStringLiteral("_data"); }
    QString TbNameInfo() const { return TablePrefix() + QStringLiteral("_globalinfo"); }
    QString TbNameMeta() const { return TablePrefix() + QStringLiteral("_fieldinfo"); }

    // The in-memory value of a key; empty when missing. Setting an empty
    // value removes the key.
    QString GetInfo(const QString& AKey) const;
    void SetInfo(const QString& AKey, const QString& Value);
    // The value as an integer; 0 when missing or not a number.
    int64_t GetInfoInt(const QString& AKey) const;
    void SetInfoInt(const QString& AKey, int64_t Value) { SetInfo(AKey, QString::number(Value)); }
    // The pairs as "key=value" lines.
    QStringList FileInfoLines() const;

    bool ChangeFileStatus(TAcqFileStatus AStatus, bool WriteInfo);
    bool IsEmpty() const { return FSetsOnFile < 1; }
    bool IsWriterAlive();
    bool InitFrom(const QString& ASource, const QStringList& TablesToCopy);

    int64_t GetFirstFieldValueWhere(const QString& AField, const QString& ACondition)
    {
        return FDB.GetFirstFieldValueWhere(TbNameData(), AField, ACondition);
    }
    int64_t GetLastFieldValueWhere(const QString& AField, const QString& ACondition)
    {
        return FDB.GetLastFieldValueWhere(TbNameData(), AField, ACondition);
    }
    int64_t GetOneFieldValueWhere(const QString& AField, const QString& ACondition, bool Asc)
    {
        return FDB.GetOneFieldValueWhere(TbNameData(), AField, ACondition, Asc);
    }
    int64_t GetLastRowIDWhere(const QString& ACondition) { return FDB.GetLastRowIDWhere(TbNameData(), ACondition); }
    int64_t GetMaxIntDataField(const QString& AField) { return FDB.GetMaxIntDataField(TbNameData(), AField); }
    int64_t GetFuncDataField(const QString& AFunc, const QString& AField)
    {
        return FDB.GetFuncDataField(AFunc, TbNameData(), AField);
    }

    bool Writing() const { return FWriting; }
    const QStringList& DataFields() const { return FDataFields; }
    TSQLiteMetaTable& MetaInfo() { return *FTbMeta; }
    QString FileID() const { return GetInfo(QStringLiteral("FileID")); }
    QString ReferenceID() const { return GetInfo(QStringLiteral("ReferenceID")); }
    void SetReferenceID(const QString& v) { SetInfo(QStringLiteral("ReferenceID"), v); }
    TAcqFileStatus FileStatus() const;
    bool ClearDetected() const { return FClearDetected; }
    void SetClearDetected(bool v) { FClearDetected = v; }
    int32_t DataVersion() const { return static_cast<int32_t>(GetInfoInt(QStringLiteral("Version"))); }
    int32_t SetsOnFile() const { return FSetsOnFile; }
    void SetSetsOnFile(int32_t v) { FSetsOnFile = v; }
    int64_t LastSetID() const { return FLastSetID; }
    void SetLastSetID(int64_t v) { FLastSetID = v; }
    int32_t LastTrai() const { return static_cast<int32_t>(GetInfoInt(QStringLiteral("TRAI"))); }
    void SetLastTrai(int32_t v) { SetInfoInt(QStringLiteral("TRAI"), v); }
    int32_t TimeBase() const { return static_cast<int32_t>(GetInfoInt(QStringLiteral("TimeBase"))); }
    void SetTimeBase(int32_t v) { SetInfoInt(QStringLiteral("TimeBase"), v); }
    TJournalMode WriteJournalMode() const { return FWriteJournalMode; }
    void SetWriteJournalMode(TJournalMode v) { FWriteJournalMode = v; }
    int32_t WriteChunkSize() const { return FWriteChunkSize; }
    void SetWriteChunkSize(int32_t v) { FWriteChunkSize = v; }
    TAEDataSourceType DataType() const { return FDataType; }
    // True while this object holds the writer lock.
    bool HoldsWriterLock() const { return FWriterEvent >= 0; }

    // The lock-file name of a writer id; empty when the id is not a braced
    // GUID or no private runtime folder exists (Create: make the folder).
    static QString WriterLockPath(const QString& AWriterID, bool Create);
    static bool IsGuidText(const QString& AText);
    // A new braced GUID in upper case.
    static QString NewGuidText();

    // The most virtual-machine steps one read of the global information,
    // the field information or the parameter records may take: a file
    // whose metadata takes more is refused, not waited for.
    static constexpr int64_t MetaReadWork = 20000000;

protected:
    // The tables this database reads. Each must be an ordinary table when
    // present: a view or a virtual table under such a name could make a
    // read endless or huge, so such a file is refused before anything is
    // read from it.
    virtual QStringList ReadTables() const;
    bool ReadTablesArePlain();

    void AdjustPageSize();
    void EnsureWriterEvent();
    void DropWriterEvent();
    TNameValueTable& InfoTable();

    int FWriterEvent = -1;  // descriptor of the held lock file
    QString FWriterLockFile;
    TJournalMode FWriteJournalMode = TJournalMode::jmWAL;
    int32_t FWriteChunkSize = 0;
    std::vector<std::pair<QString, QString>> FFileInfo;
    QStringList FDataFields;
    std::unique_ptr<TNameValueTable> FTbInfo;
    std::unique_ptr<TSQLiteMetaTable> FTbMeta;
    bool FWriting = false;
    QString FLastID;
    bool FClearDetected = false;
    QStringList FPersistentInfo;
    int64_t FLastSetID = 0;
    int32_t FSetsOnFile = 0;
    TAEDataSourceType FDataType;
};
