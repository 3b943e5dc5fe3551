#pragma once
// X x Z tables (Z row vectors of X elements) and bin scalers.
//
// The tables shift and clear whole ranges along X (inside every row) or
// along Z (whole rows, moved as pointers). The bin scalers map a user value
// to a fractional bin and back, linearly or logarithmically; every stored
// quantity is a 32-bit float.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/genutils.h"
#include "dsp/diadefs.h"
#include "dsp/mtrxclas.h"

// A cell address of the tables, both counted from 1.
struct TIndex {
    int32_t X = 0;
    int32_t Z = 0;
    friend bool operator==(const TIndex&, const TIndex&) = default;
};

template <typename V>
class TVectorXZ {
public:
    using TRow = V;
    using value_type = typename V::value_type;

    // ZDimensions rows of XDimensions elements, all zero.
    TVectorXZ(int32_t AXDim, int32_t AZDim);
    virtual ~TVectorXZ();
    TVectorXZ(const TVectorXZ&) = delete;
    TVectorXZ& operator=(const TVectorXZ&) = delete;

    int32_t XDimensions() const { return FXDimensions; }
    int32_t ZDimensions() const { return FZDimensions; }

    // Row Z = Index, or nullptr outside 1..ZDimensions.
    V* GetVector(int32_t Index) const
    {
        return Index >= 1 && Index <= static_cast<int32_t>(FRows.size()) ? FRows[size_t(Index - 1)].get() : nullptr;
    }
    // Element X of row Z; unchecked (asserted in debug builds).
    value_type GetAt(const TIndex& Index) const { return FRows[size_t(Index.Z - 1)]->GetAt(Index.X); }
    void SetAt(const TIndex& Index, value_type Value) { FRows[size_t(Index.Z - 1)]->SetAt(Index.X, Value); }

    void ClearData();
    // MoveAndClear of every row: columns outside the destination are cleared.
    void MoveAndClearX(int32_t Source, int32_t Dest, int32_t Len);
    // Moves whole rows like an overlapping memory move; source rows that the
    // block no longer covers are cleared, all other rows stay untouched.
    void MoveAndClearZ(int32_t Source, int32_t Dest, int32_t Len);
    void ClearRangeX(int32_t Source, int32_t Len);
    // Clears rows Source..Source+Len-1; nothing when Len < 1.
    void ClearRangeZ(int32_t Source, int32_t Len);

protected:
    int32_t FXDimensions;
    int32_t FZDimensions;
    std::vector<std::unique_ptr<V>> FRows;
};

class TBooleanVectorXZ : public TVectorXZ<TBooleanVector> {
public:
    using TVectorXZ<TBooleanVector>::TVectorXZ;
    // Row Z = Index; raises EListError outside 1..ZDimensions.
    TBooleanVector* GetVector(int32_t Index) const;
    // Bounding box of the True cells; false (outputs at their starting
    // values XDimensions, 1, ZDimensions, 1) when no cell is True.
    bool GetMinMaxTrueIndices(int32_t& XMin, int32_t& XMax, int32_t& ZMin, int32_t& ZMax) const;
};

class TLongintVectorXZ : public TVectorXZ<TLongintVector> {
public:
    using TVectorXZ<TLongintVector>::TVectorXZ;
};

class TSingleVectorXZ : public TVectorXZ<TSingleVector> {
public:
    using TVectorXZ<TSingleVector>::TVectorXZ;
};

extern template class TVectorXZ<TBooleanVector>;
extern template class TVectorXZ<TLongintVector>;
extern template class TVectorXZ<TSingleVector>;

// --- bin scalers ----------------------------------------------------------

class TBinScaler {
public:
    virtual ~TBinScaler() = default;

    // A linear or logarithmic scaler with bins AIndexLo..AIndexHi.
    static std::unique_ptr<TBinScaler> CreateScaler(TScale AScale, int32_t AIndexLo, int32_t AIndexHi);

    double IndexFactor() const { return FIndexFactor; }
    double UserFactor() const { return FUserFactor; }
    int32_t IndexHi() const { return FIndexHi; }
    int32_t IndexLo() const { return FIndexLo; }
    double UsHi() const { return FUsHi; }
    double UsLo() const { return FUsLo; }
    TScale Scale() const { return FScale; }

    // Stores the indices in ascending order; the factors are not recomputed.
    void SetBinRange(int32_t AIndexLo, int32_t AIndexHi);
    // Stores the user values in ascending order, then ScaleFactors.
    void SetIndexRange(double AUsLo, double AUsHi);
    void Assign(const TBinScaler& ASource);
    // UserToBin truncated toward zero, clamped to the int32 range (NaN gives
    // the lowest int32 value).
    int32_t UserToIndex(double User) const;
    void MoveScaleByIndex(int32_t AIndexOffset);

    virtual void CenterIndexAt(double AUsLo, double AWidth) = 0;
    virtual void ScaleFactors() = 0;
    virtual double IndexToUser(double AIndex) const = 0;
    virtual double UserToBin(double User) const = 0;
    virtual void DoExpandLo() = 0;
    virtual void DoExpandHi() = 0;
    virtual void MoveScale(double UserOffset) = 0;

protected:
    TBinScaler(TScale AScale, int32_t AIndexLo, int32_t AIndexHi) : FScale(AScale) { SetBinRange(AIndexLo, AIndexHi); }

    double FIndexFactor = 0;
    double FUserFactor = 0;
    int32_t FIndexHi = 0;
    int32_t FIndexLo = 0;
    double FUsHi = 0;
    double FUsLo = 0;
    TScale FScale;
};

class TBinScalerLin : public TBinScaler {
public:
    TBinScalerLin(int32_t AIndexLo, int32_t AIndexHi) : TBinScaler(TScale::scLin, AIndexLo, AIndexHi) {}
    void CenterIndexAt(double AUsLo, double AWidth) override;
    void ScaleFactors() override;
    double IndexToUser(double AIndex) const override;
    double UserToBin(double User) const override;
    void DoExpandLo() override;
    void DoExpandHi() override;
    void MoveScale(double UserOffset) override;
};

class TBinScalerLog : public TBinScaler {
public:
    TBinScalerLog(int32_t AIndexLo, int32_t AIndexHi) : TBinScaler(TScale::scLog, AIndexLo, AIndexHi) {}
    // Does nothing on a logarithmic scale.
    void CenterIndexAt(double AUsLo, double AWidth) override;
    void ScaleFactors() override;
    double IndexToUser(double AIndex) const override;
    double UserToBin(double User) const override;
    void DoExpandLo() override;
    void DoExpandHi() override;
    void MoveScale(double UserOffset) override;
};
