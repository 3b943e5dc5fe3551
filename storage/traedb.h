#pragma once
// A ".tradb" transient-record database seen as a transient-record file:
// the set number is the row ID, one row gives a set's header and samples
// (one set cached), the scaling comes from the row's parameter record, and
// navigation follows the transient-record index.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "storage/ae_db.h"
#include "storage/trbasfil.h"

class TTRFileAEDB : public TTRBasicFile {
public:
    explicit TTRFileAEDB(const QString& AFileName);
    ~TTRFileAEDB() override;

    bool SeekSet(int32_t ASetNo) override;
    bool SeekSample(int32_t, int32_t) override { return false; }
    int32_t SetsOnFile() const override;
    int32_t MaxSetsOnFile() const override { return 0; }
    int32_t SamplesPerSet() const override;
    int32_t BytesPerSet() const override;
    uint8_t BytesPerSample() const override;
    int32_t PreTriggerSamples() const override;
    float RealTriggerOffset() const override;
    int32_t SampleRate() const override;
    int32_t TimeBase() const override;
    float ThresholdPos() const override;
    float VScaleFactor() const override;
    int32_t Channel() const override { return FSetHeader.Channel; }
    int32_t TRIndex() const override { return FSetHeader.TRIndex; }
    int64_t TimeOfSet() const override { return FSetHeader.Time; }
    int32_t SetHeaderSize() const override { return 56; }
    QString LinUnit() const override { return QStringLiteral("mV"); }
    TAcqFileStatus AcqFileStatus() const override { return FTRDb->FileStatus(); }
    TTRFileFormats FileFormat() const override { return TTRFileFormats::trfDBv1; }
    QString FileID() const override { return FTRDb->FileID(); }

    bool WriteFileHeader() override { return false; }
    void InitFileHeader() override;
    bool CreateFile() override;
    bool CreateFile(int32_t ATimeBase);
    bool OpenFileRead() override;
    bool OpenFileWrite() override;
    bool ReadFileHeader() override;
    bool CheckFormat() override;
    bool ReadSetHeader(int32_t ASetNo) override;
    bool WriteSetHeader(int32_t ASetNo) override;
    bool SeekAndRead(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToRead, void* Data) override;
    bool SeekAndWrite(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToWrite, const void* Data) override;
    bool GoToNextSet(int32_t ARefSet, int32_t& ANewSet, bool AForward) override;
    void GetTRAIRange(int32_t& TRAIMin, int32_t& TRAIMax) override;
    int32_t GetFirstSet() override;
    void CloseFile() override;
    bool FindTRIndexSet(int32_t ATRIndex, int32_t& ASetNo) override;
    void SetTRIndex(int32_t AValue) override { FSetHeader.TRIndex = AValue; }

    bool GenericCopyTRSet(int32_t ASetNo, TTRBasicFile& ASource);

    // The statements of navigation over the index, on the data table
    // ATable: the neighbour of an index (parameters: the index, the count of
    // committed sets), the smallest or largest index (parameter: the count)
    // and the set with the smallest index (parameter: the count). Each is
    // answered from idx_TRAI when the file has it.
    static QString NextSetSQL(const QString& ATable, bool AForward);
    static QString TRAILimitSQL(const QString& ATable, bool AMax);
    static QString FirstSetSQL(const QString& ATable);

    TTRDatabase& TRDb() { return *FTRDb; }
    const TTRRecord& SetHeader() const { return FSetHeader; }
    const QByteArray& Data() const { return FSetHeader.Data; }
    const TAEParamRecord& SetConfig() const { return FSetConfig; }
    // Why the last set could not be loaded; empty after a success.
    const QString& LastError() const { return FLastError; }

private:
    // Makes set ASetNo the cached current set; with IncludeData its samples
    // raw. A set whose parameter row is missing is refused.
    bool LoadSet(int32_t ASetNo, bool IncludeData);
    void FinalizeNavigation();

    std::unique_ptr<TTRDatabase> FTRDb;
    TTRRecord FSetHeader;
    TAEParamRecord FSetConfig;
    int32_t FLastTRSet = 0;
    int FDataVersion = 0;  // the file's change counter when the set was read
    QString FLastError;
    std::array<TSQLiteQuery, 2> FGoToStm;  // backward, forward
};

// Reads set ASetNo of any transient-record file into ARecord (samples raw
// with IncludeData), with the parameter record of its channel in ADatabase
// (written as a new row of setup 0 when its factor differs).
bool ReadTRSetFromFile(TTRDatabase& ADatabase, int32_t ASetNo, TTRBasicFile& ASource, bool IncludeData,
                       TTRRecord& ARecord);
// Copies one set of any transient-record file into the database.
bool CopyTRSetToDatabase(TTRDatabase& ADatabase, int32_t ASetNo, TTRBasicFile& ASource);
