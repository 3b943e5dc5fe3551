#pragma once
// Parameter records: the factors that turn raw values of an acoustic-emission
// database into physical units, one record per channel and acquisition
// setup, kept in the table P + "_params". Every data row names its record
// by "ParamID"; the view "view_" + P + "_data" joins the two.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/aedb_base.h"
#include "storage/sqlite3rec.h"
#include "storage/storage_ae.h"

// Factors of one channel (channel 0: the parametric inputs).
struct TAEParamRecord {
    int32_t ID = 0;
    int32_t SetupID = 0;
    uint16_t Chan = 0;
    double ADC2uV = 0;   // µV per converter step (amplitudes, thresholds)
    double ADC2TE = 0;   // energy units per converter unit
    double ADC2SS = 0;   // signal-strength units per converter unit
    double TR2mV = 0;    // mV per sample step of the transient records
    double ADC2PAx[16] = {};  // mV per step of parametric input 0..15

    static constexpr int VarFieldCount = 20;
    // The factors from ADC2uV on by index: 0 ADC2uV, 1 ADC2TE, 2 ADC2SS,
    // 3 TR2mV, 4.. ADC2PAx[0..15]. Out of range: 0 / ignored.
    double VarFld(int AIndex) const;
    void SetVarFld(int AIndex, double AValue);

    static void DescribeType(TTypeBuilder<TAEParamRecord>& b);
};
using PAEParamRecord = TAEParamRecord*;

// The 16 parametric inputs of a parametric set.
using TPaxData = std::array<int16_t, 16>;

// One row of primary acquisition data (hit, status or parametric set). No
// file of this system stores it; its field list names the hit features a
// parameter set can record. Row types: 1 parametric, 2 hit, 3 status.
struct TAEDataRecord {
    int32_t SetType = 0;
    int64_t Time = 0;
    uint16_t Channel = 0;
    uint16_t Status = 0;
    int32_t ParamID = 0;
    uint16_t Threshold = 0;
    uint16_t Amplitude = 0;
    int32_t RiseTime = 0;
    int32_t Duration = 0;
    int64_t Energy = 0;
    int64_t EnySS = 0;
    int64_t RMS = 0;
    int32_t Counts = 0;
    int32_t TRIndex = 0;
    int32_t CascadedCounts = 0;
    int64_t CascadedEnergy = 0;
    int64_t CascadedEnySS = 0;
    int32_t CascadedHits = 0;
    int64_t PCTD = 0;
    int64_t PCTA = 0;
    TPaxData PAx = {};

    static void DescribeType(TTypeBuilder<TAEDataRecord>& b);
};

// The records of one setup by channel; slots without record are empty.
class TAEParamMatrix {
public:
    TAEParamMatrix() { ClearChannels(); }
    virtual ~TAEParamMatrix() = default;
    TAEParamMatrix(const TAEParamMatrix&) = delete;
    TAEParamMatrix& operator=(const TAEParamMatrix&) = delete;

    void ClearChannels();
    // The channel's record, made zero-filled (with Chan set) when missing.
    PAEParamRecord GetChanRecord(uint16_t Chan);
    bool HasChan(int32_t Chan) const;
    int32_t GetChanID(int32_t Chan) const;
    PAEParamRecord PaxRecord() { return GetChanRecord(0); }
    static QString PaxParam(int32_t PaxChan);
    // The highest channel that has a slot, -1 when there is none.
    int32_t LastChan() const { return static_cast<int32_t>(FList.size()) - 1; }

protected:
    std::vector<std::unique_ptr<TAEParamRecord>> FList;
};

// The parameter table P + "_params".
class TSQLiteParamTable : public TAEParamMatrix {
public:
    TSQLiteParamTable(TSQLiteConnection* ADB, const QString& ATableName);
    ~TSQLiteParamTable() override;

    // Writes every channel's record as a new row of setup ASetupID; all or
    // nothing (savepoint "write_params").
    bool WriteTable(int32_t ASetupID);
    bool WriteChannelParams(uint16_t AChan, int32_t ASetupID);
    // The channel's record holding the row AParID. When that row does not
    // exist the record is reset (ID := AParID, every factor 0) and Found is
    // false, so no other row's factors are ever used.
    PAEParamRecord GetReadParams(uint16_t AChan, int32_t AParID, bool* Found = nullptr);
    int VarFieldIndex(const QString& AField) const;

    bool CreateTable();
    // "ID", "SetupID", "Chan" and the parameter columns that the meta values
    // "Parameter" of the data columns name.
    void SelectColumns(const QStringList& ADataFields, TStorageMetaTable& AMeta);
    bool PrepareStatements();
    void CloseStatements();
    // Reads the current row of a select of the used columns into the record.
    void ReadRow(const TSQLiteQuery& AStm, TAEParamRecord& ARec) const { FRecInfo->ReadRecord(AStm, &ARec); }

    const QString& TableName() const { return FTable; }
    TSQLiteRecordInfo& RecInfo() { return *FRecInfo; }
    bool InsertPrepared() const { return FWriteStm.Valid(); }

private:
    QString FTable;
    TSQLiteConnection* FDB;
    std::unique_ptr<TSQLiteRecordInfo> FRecInfo;
    TSQLiteQuery FReadStm;
    TSQLiteQuery FWriteStm;
    TSQLiteRecordInfo::TFieldInfo* FFldID = nullptr;
    std::vector<bool> FMissing;  // per channel: the asked-for row did not exist

    bool FMissingID(uint16_t AChan) const;
    void SetMissing(uint16_t AChan, bool AMissing);
};

class TAEDBWithParameters : public TAEDBBase {
public:
    explicit TAEDBWithParameters(TAEDataSourceType AType);
    ~TAEDBWithParameters() override;

    void ConfigureDB() override;
    bool CloseDB() override;
    bool DBValid(bool ForWrite) override;

    virtual void AddViewColumns(QStringList& AList);
    virtual bool CreateView();
    virtual void InitRecordTypes() = 0;

    QString TbNameParams() const { return TablePrefix() + QStringLiteral("_params"); }
    QString TbNameView() const { return QStringLiteral("view_") + TbNameData(); }
    int32_t GetLastUsedSetupID();
    bool ReadParams(int32_t ASetupID);
    bool WriteParams(int32_t ASetupID) { return ParTable().WriteTable(ASetupID); }
    PAEParamRecord GetReadParams(uint16_t AChan, int32_t AParID, bool* Found = nullptr)
    {
        return ParTable().GetReadParams(AChan, AParID, Found);
    }
    bool CreateParamsTable();
    TSQLiteParamTable& ParTable();

protected:
    QStringList ReadTables() const override;

    std::unique_ptr<TSQLiteParamTable> FTbParams;
};
