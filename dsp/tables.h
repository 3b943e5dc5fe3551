/*
 * Declares the binned accumulation tables and the front end that feeds them. A base class keeps a
 * used flag for each cell and lists of the derived classes' arrays, so clearing and moving can
 * treat every kind of table alike; the derived classes supply the storage and the rule in DoAccu.
 * The front end turns a coordinate into a cell index through a scaler, and that lookup may
 * rearrange the cells already filled. Scalers, cells and flags therefore have to change together,
 * or stored values would end up under the wrong coordinates.
 */
#pragma once
// Accumulating tables: points (X[, Z], Y) are mapped to a cell by two bin
// scalers, and each cell combines the Y values falling into it by a fixed
// rule. TMultiTable is the front end: it owns the table and the scalers and
// shifts (centre, roll) or widens its grid when a value falls outside.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/diadefs.h"
#include "dsp/mtrxclas.h"
#include "dsp/tablesln.h"

enum TTimeKind : int32_t { tkFirstEvent, tkLastEvent };
using TOnLimit = std::function<void(int32_t AValue)>;

class TBasicTable {
public:
    TBasicTable(int32_t AXDim, int32_t AZDim);
    // Virtual because TMultiTable deletes its table through a pointer to this base class.
    virtual ~TBasicTable() = default;
    // Copying is barred because the array lists hold raw pointers: a member-wise copy would still
    // point into the arrays of the source object.
    TBasicTable(const TBasicTable&) = delete;
    TBasicTable& operator=(const TBasicTable&) = delete;

    int32_t BinsX() const { return FBinsX; }
    int32_t BinsZ() const { return FBinsZ; }
    TBooleanVectorXZ& Used() { return FUsed; }
    const TBooleanVectorXZ& Used() const { return FUsed; }

    // Merges cells Old1 and Old2 into New (New may equal Old1).
    virtual void DoCombine(const TIndex& New, const TIndex& Old1, const TIndex& Old2);
    // Clear and move operations apply to the used flags and every array.
    virtual void ClearData();
    virtual void MoveAndClearX(int32_t Source, int32_t Dest, int32_t Len);
    virtual void MoveAndClearZ(int32_t Source, int32_t Dest, int32_t Len);
    virtual void ClearRangeX(int32_t Source, int32_t Len);
    virtual void ClearRangeZ(int32_t Source, int32_t Len);
    virtual bool GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const;
    virtual bool GetMinMaxTotal(float& AUsLo, float& AUsHi) const;
    virtual bool GetKumMaxRow(int32_t ZIndex, float& KumMax, float& FirstValue, float& LastValue) const;
    virtual float GetKumMaxTotal() const;
    // The one pure virtual member, which makes this class abstract and forces each concrete table
    // to state its own rule.
    virtual void DoAccu(const TIndex& Index, float NewValue) = 0;

    bool GetMinMaxIndices(int32_t& AIndexLoX, int32_t& AIndexHiX, int32_t& AIndexLoZ, int32_t& AIndexHiZ) const;
    // When New equals Old2 the two old cells swap roles; then DoCombine.
    void CombineBins(const TIndex& New, const TIndex& Old1, const TIndex& Old2);
    // Copies one cell (flag and every array) to another; used for the
    // unpaired bin when a table with an odd bin count is widened.
    void CopyCell(const TIndex& New, const TIndex& Old);

protected:
    // Rows count from 1, so a table with one row accepts ZIndex 1 and refuses both 0 and 2.
    bool InRow(int32_t ZIndex) const { return ZIndex >= 1 && ZIndex <= FBinsZ; }
    bool IsUsed(const TIndex& I) const { return FUsed.GetAt(I); }

    int32_t FBinsX;
    int32_t FBinsZ;
    // Kept apart from the values so that a cell holding 0 can be told from one that was never
    // filled.
    TBooleanVectorXZ FUsed;
    // The arrays of the derived classes, kept in step with FUsed.
    std::vector<TSingleVectorXZ*> FSingleArrays;
    // Both lists point to arrays without owning them. An array missing from its list would be
    // skipped by clear and move operations, leaving its contents out of step with the flags.
    std::vector<TLongintVectorXZ*> FLongArrays;
};

// Holds one float per cell and stays abstract, since DoAccu is still left to the subclasses.
class TSimpleTable : public TBasicTable {
public:
    TSimpleTable(int32_t AXDim, int32_t AZDim);
    TSingleVectorXZ& Values() { return FValues; }
    const TSingleVectorXZ& Values() const { return FValues; }

    // The add, absolute-maximum, maximum and minimum tables override nothing but DoAccu and so
    // share this merge; a change here reaches all four.
    void DoCombine(const TIndex& New, const TIndex& Old1, const TIndex& Old2) override;
    bool GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const override;
    bool GetMinMaxTotal(float& AUsLo, float& AUsHi) const override;
    bool GetKumMaxRow(int32_t ZIndex, float& KumMax, float& FirstValue, float& LastValue) const override;
    float GetKumMaxTotal() const override;

protected:
    TSingleVectorXZ FValues;
};

class TAddTable : public TSimpleTable {
public:
    using TSimpleTable::TSimpleTable;
    void DoAccu(const TIndex& Index, float NewValue) override;
};

class TAbsMaxTable : public TSimpleTable {
public:
    using TSimpleTable::TSimpleTable;
    void DoAccu(const TIndex& Index, float NewValue) override;
};

class TMaxTable : public TSimpleTable {
public:
    using TSimpleTable::TSimpleTable;
    void DoAccu(const TIndex& Index, float NewValue) override;
};

class TMinTable : public TSimpleTable {
public:
    using TSimpleTable::TSimpleTable;
    void DoAccu(const TIndex& Index, float NewValue) override;
};

// Needs a count beside the value because two averages cannot be merged on their own: a cell
// averaging 2 over three entries and one averaging 6 over a single entry combine to 12 / 4 = 3,
// not 4.
class TAverageTable : public TSimpleTable {
public:
    TAverageTable(int32_t AXDim, int32_t AZDim);
    TLongintVectorXZ& Counter() { return FCounter; }
    void DoCombine(const TIndex& New, const TIndex& Old1, const TIndex& Old2) override;
    void DoAccu(const TIndex& Index, float NewValue) override;

protected:
    TLongintVectorXZ FCounter;
};

// Derives from the basic table, not the simple one, as each cell needs two floats; code that
// expects a single Values() array cannot handle it.
class TMinMaxTable : public TBasicTable {
public:
    TMinMaxTable(int32_t AXDim, int32_t AZDim);
    TSingleVectorXZ& Min() { return FMin; }
    TSingleVectorXZ& Max() { return FMax; }
    void DoCombine(const TIndex& New, const TIndex& Old1, const TIndex& Old2) override;
    void DoAccu(const TIndex& Index, float NewValue) override;
    bool GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const override;

protected:
    TSingleVectorXZ FMin;
    TSingleVectorXZ FMax;
};

class TClusteredCountTable : public TBasicTable {
public:
    TClusteredCountTable(int32_t AXDim, int32_t AZDim);
    TLongintVectorXZ& Values() { return FValues; }
    TLongintVectorXZ& Time() { return FTime; }
    // The reach to each side, so one event covers 2 * 3 + 1 = 7 columns by default: an event at
    // column 10 spans columns 7 to 13.
    int32_t PlusBins = 3;
    int32_t TimeWindow = 1;
    TTimeKind TimeKind = tkFirstEvent;
    bool TimeEnabled = false;
    int32_t Limit = 999999;
    // Empty until a handler is assigned, and calling an empty std::function throws, so it has to
    // be tested before use.
    TOnLimit OnLimit;

    // Counting goes through DoCluster only.
    void DoAccu(const TIndex&, float) override {}
    // Counts one event at Index and in PlusBins columns on either side.
    void DoCluster(const TIndex& Index, int32_t Time);
    // Integer counts leave here as floats, which are exact for whole numbers up to 16777216; the
    // default Limit of 999999 lies well below that.
    bool GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const override;

protected:
    TLongintVectorXZ FValues;
    TLongintVectorXZ FTime;
};

class TMultiTable {
public:
    // The default 100 x 1 absolute-maximum table.
    TMultiTable();
    ~TMultiTable();
    // Deleting the copy operations also suppresses the implicit moves, so the object cannot be
    // returned or stored by moving it.
    TMultiTable(const TMultiTable&) = delete;
    TMultiTable& operator=(const TMultiTable&) = delete;

    // Each accumulation rule is a class of its own, so switching rules means a new table object;
    // pointers obtained earlier from Table() or the GetData methods must then be fetched again.
    void Reset(int32_t AXDim, int32_t AZDim, TScale AXScale, TScale AZScale, THowToAccu AHowToAccu);
    void SetAutoScale(bool AExpandXLo, bool AExpandXHi, TBinExtMode ABinExtModeX, bool AExpandZLo, bool AExpandZHi,
                      TBinExtMode ABinExtModeZ);
    void SetBinRangeOutsideX(double AUsLo, double AUsHi);
    void SetBinRangeOutsideZ(double AUsLo, double AUsHi);
    void DefineBinCenterX(double AUser, double ABinWidth);
    void DefineBinCenterZ(double AUser, double ABinWidth);
    void SetBinsPerDecadeX(int32_t ABins);
    void SetBinsPerDecadeZ(int32_t ABins);
    bool GetBinRangeOutsideX(int32_t& ABinLo, int32_t& ABinHi, double& AUsLo, double& AUsHi) const;
    bool GetBinRangeOutsideZ(int32_t& ABinLo, int32_t& ABinHi, double& AUsLo, double& AUsHi) const;
    // The bin is a double, so positions between whole bins can be converted too.
    double GetBinToUserX(double ABin) const;
    double GetBinToUserZ(double ABin) const;
    // Raises the counter alone and leaves bins, scaler and cells as they are; a caller that
    // compares ExpXCounter() with a remembered value will see a change.
    void PseudoExpandXHi() { ++FExpXCounter; }

    // Not const, because finding the place may shift or widen the grid. An index kept from an
    // earlier call may then refer to different data.
    bool GetIndex2D(int32_t Plane, double XValue, TIndex& Index);
    bool GetIndex3D(double XValue, double ZValue, TIndex& Index);
    bool Set2D(int32_t Plane, double XValue, float YValue);
    // Y stands before Z here, while GetIndex3D takes X and Z only. Swapped arguments would still
    // compile, since float and double convert implicitly.
    bool Set3D(double XValue, float YValue, double ZValue);

    // Rows of the table (not copies), or nullptr.
    void GetDataSimple(int32_t Plane, TSingleVector*& AValues, TBooleanVector*& AUsed);
    // The pointers lead into the table's own rows, so writing through them alters the table, and
    // they must not outlive it.
    void GetDataMinMax(int32_t Plane, TSingleVector*& AMin, TSingleVector*& AMax, TBooleanVector*& AUsed);
    bool GetMinMaxXZ(float& AXUsLo, float& AXUsHi, float& AZUsLo, float& AZUsHi) const;
    bool GetMinMaxRow(int32_t ZIndex, float& AUsLo, float& AUsHi) const;
    bool GetMinMaxTotal(float& AUsLo, float& AUsHi) const;
    bool GetKumMaxRow(int32_t ZIndex, float& KumMax, float& FirstValue, float& LastValue) const;
    float GetKumMaxTotal() const;

    THowToAccu HowToAccu() const { return FHowToAccu; }
    int32_t BinsX() const { return FBinsX; }
    int32_t BinsZ() const { return FBinsZ; }
    int32_t Planes() const { return FBinsZ; }
    int32_t BinsPerDecX() const { return FBinsPerDecX; }
    int32_t BinsPerDecZ() const { return FBinsPerDecZ; }
    bool ExpandXLo() const { return FExpandXLo; }
    bool ExpandXHi() const { return FExpandXHi; }
    bool ExpandZLo() const { return FExpandZLo; }
    bool ExpandZHi() const { return FExpandZHi; }
    TBinExtMode BinExtModeX() const { return FBinExtModeX; }
    TBinExtMode BinExtModeZ() const { return FBinExtModeZ; }
    TScale XScale() const { return FXScale; }
    TScale ZScale() const { return FZScale; }
    // Ownership stays with this object. The method is const, yet the scaler it returns can be
    // modified, and changing it directly does not move the cells already filled.
    TBinScaler* XScaler() const { return FXScaler.get(); }
    TBinScaler* ZScaler() const { return FZScaler.get(); }
    int32_t ExpXCounter() const { return FExpXCounter; }
    int32_t ExpZCounter() const { return FExpZCounter; }
    TBasicTable* Table() const { return FTable.get(); }
    TSingleVector* TransferVector() const { return FTransferVector.get(); }

private:
    bool ExtendBinsX(int32_t a);
    bool ExtendBinsZ(int32_t a);
    // Works on whichever scaler it is given, so both axes can share it. The cells must follow any
    // shift of the scale by the same number of bins.
    bool CenterScale(TBinScaler& Scaler, int32_t Bins, int32_t a);
    bool CenterBins(bool AlongZ, int32_t a);
    // Widening merges neighbouring bins in pairs: five columns give two merged pairs and one
    // leftover that is copied, so the old data ends up in three.
    void DoExpandXHi();
    void DoExpandXLo();
    void DoExpandZHi();
    void DoExpandZLo();
    // One axis of GetIndex: loops until the value is inside or refused.
    bool PlaceX(double XValue, int32_t& X, bool checkEnds);
    bool PlaceZ(double ZValue, int32_t& Z);

    THowToAccu FHowToAccu = haAbsMax;
    // The table keeps its own bin counts as well, and its row check uses those, so the two sets
    // have to agree.
    int32_t FBinsX = 0;
    int32_t FBinsZ = 0;
    int32_t FBinsPerDecX = 0;
    int32_t FBinsPerDecZ = 0;
    bool FExpandXLo = false;
    bool FExpandXHi = false;
    bool FExpandZLo = false;
    bool FExpandZHi = false;
    TBinExtMode FBinExtModeX = beFixedMode;
    TBinExtMode FBinExtModeZ = beFixedMode;
    TScale FXScale = scLin;
    TScale FZScale = scLin;
    std::unique_ptr<TBinScaler> FXScaler;
    std::unique_ptr<TBinScaler> FZScaler;
    int32_t FExpXCounter = 0;
    int32_t FExpZCounter = 0;
    std::unique_ptr<TBasicTable> FTable;
    std::unique_ptr<TSingleVector> FTransferVector;
};
