#pragma once
// The transient-record database (".tradb"): an SQLite file with one row per
// set in "tr_data" (header values and the sample blob, raw, zlib or FLAC),
// the parameter records in "tr_params", the global information in
// "tr_globalinfo", the field descriptions in "tr_fieldinfo" and the view
// "view_tr_data" in physical units. Sets are numbered by their row ID
// "SetID" from 1 in writing order.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "storage/aedb_params.h"
#include "storage/sqlite3vtab.h"
#include "storage/storage_ae.h"

class TTRDatabase : public TAEDBWithParameters {
public:
    static constexpr int32_t DefaultWriteChunkSize = 1048576;

    TTRDatabase();
    ~TTRDatabase() override;

    QString TablePrefix() const override { return QStringLiteral("tr"); }
    void InitRecordTypes() override;
    void ConfigureDB() override;
    bool DBValid(bool ForWrite) override;
    bool CloseDB() override;
    bool ReadFillDataStatus() override;
    bool SetRecording(bool Recording) override;
    void AddViewColumns(QStringList& AList) override;

    // The default page size for sets of ASamplesPerSet samples: 65536 when a
    // set is smaller than 8192 bytes (or "BytesPerSample" is not known yet),
    // else 8192.
    void OptimizePageSize(int32_t ASamplesPerSet);
    // Re-creates every table of the file, all or nothing. A time base below
    // 1 (after taking the in-memory one for ATimeBase <= 0) fails and leaves
    // the file as it was.
    bool CreateFile(int32_t ATimeBase, bool UseMinMax);

    // Writing needs SetRecording(true) first. With TRCompress the records
    // are compressed in place (a record stays raw when that does not make
    // it smaller). One statement per batch: all records or none.
    bool WriteTRSet(TTRRecord& ASet) { return WriteExternalData(&ASet, 1); }
    // Asked during the compression and the writing of the records (a few
    // milliseconds of work apart; the writing of a private new file only,
    // see SetPrivateNewFile): true stops the write, which then fails and
    // leaves nothing of its records in the file.
    void SetStopCheck(std::function<bool()> AStop);
    bool WriteExternalData(TTRRecord* TRData, int32_t DataSets);
    bool WriteExternalPtrList(TTRRecord** TRList, int32_t DataSets);
    // Reads set ASetID; with IncludeData the samples come raw (decoded).
    // A blob that cannot be decoded fails with the header values in ASet.
    bool ReadTRSet(int64_t ASetID, TTRRecord& ASet, bool IncludeData);
    // Why the last ReadTRSet failed; empty after a success.
    const QString& LastError() const { return FLastError; }
    // Updates the row of ASetID: with IncludeData every column; otherwise
    // the header columns only ("Data" and "DataFormat" stay as stored, so a
    // decoded set in memory never relabels a compressed blob).
    bool WriteRandomTRSet(int64_t ASetID, TTRRecord& ASet, bool IncludeData);
    bool FindTRIndexSet(int32_t ATRIndex, int64_t& ASetID);
    // Removes the rows beyond "ValidSets" (left by an interrupted writer).
    bool CutFile();
    bool CreateTRIndices();
    bool DropTRIndices();
    bool IsTRAIUnique();
    bool ReAssignTRAI();

    TTRFileStatus TRStatus() const { return {SetsOnFile()}; }
    bool TRCompress() const { return FTRCompress; }
    void SetTRCompress(bool v) { FTRCompress = v; }
    TTRCompressHandler& TRCompressor() { return *FTRCompressor; }
    int32_t BytesPerSample() const { return static_cast<int32_t>(GetInfoInt(QStringLiteral("BytesPerSample"))); }
    void SetBytesPerSample(int32_t v) { SetInfoInt(QStringLiteral("BytesPerSample"), v); }
    TVirtualTableArray& TRTable() { return *FTRData; }
    TSQLiteRecordInfo& TRRecInfo() { return FTRData->RecordInfo(); }

private:
    bool WriteRecords(const void* AData, int32_t DataSets, bool UseReference, TTRRecord* const* APtrs,
                      TTRRecord* AArray);
    void FinalizeStatements();

    std::unique_ptr<TVirtualTableArray> FTRData;
    TSQLiteRecordInfo::TFieldInfo* FInfoBlob = nullptr;
    TSQLiteRecordInfo::TFieldInfo* FInfoFormat = nullptr;
    TSQLiteQuery FStmRdHd;
    TSQLiteQuery FStmRdRec;
    TSQLiteQuery FStmWrRec;
    TSQLiteQuery FStmWrHd;
    int FWrWhereParam = 0;
    int FWrHdWhereParam = 0;
    TSQLiteQuery FFindTRAI;
    std::unique_ptr<TTRCompressHandler> FTRCompressor;
    bool FTRCompress = false;
    QString FLastError;
    std::function<bool()> FStop;
};
