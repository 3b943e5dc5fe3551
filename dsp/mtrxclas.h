#pragma once
// Fixed-size vectors with 1-based element access: TBooleanVector,
// TLongintVector and TSingleVector. Each owns one contiguous buffer and can
// be saved to and loaded from a binary file:
//
//   offset 0  Dimensions, int32
//   offset 4  the elements in order: Boolean one byte (0/1), int32, float32
//
// all little-endian, no header of its own.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

class TFile;

namespace mtrx_detail {
// Element type T as stored (Booleans as one byte each).
template <typename T>
struct Storage {
    using type = T;
};
template <>
struct Storage<bool> {
    using type = uint8_t;
};
}  // namespace mtrx_detail

template <typename T>
class TVector {
public:
    using value_type = T;
    using store_type = typename mtrx_detail::Storage<T>::type;
    static constexpr int32_t ElementSize = static_cast<int32_t>(sizeof(store_type));

    // ADimensions elements, all zero (False). A dimension of 0 or less gives
    // an empty vector with no buffer.
    explicit TVector(int32_t ADimensions = 0) { Allocate(ADimensions); }
    virtual ~TVector() = default;
    TVector(const TVector&) = default;
    TVector& operator=(const TVector&) = default;

    int32_t Dimensions() const { return FDimensions; }
    int32_t DataSize() const { return FDimensions * ElementSize; }
    int32_t SizeOnFile() const { return DataSize() + 4; }

    // Unchecked 1-based access (asserted in debug builds).
    T GetAt(int32_t Index) const
    {
        assert(Index >= 1 && Index <= FDimensions);
        return static_cast<T>(FData[static_cast<size_t>(Index - 1)]);
    }
    void SetAt(int32_t Index, T Value)
    {
        assert(Index >= 1 && Index <= FDimensions);
        FData[static_cast<size_t>(Index - 1)] = static_cast<store_type>(Value);
    }

    // The buffer (element 1 at [0]); nullptr when the vector is empty.
    store_type* Data() { return FDimensions > 0 ? FData.data() : nullptr; }
    const store_type* Data() const { return FDimensions > 0 ? FData.data() : nullptr; }

    void Clear() { std::fill(FData.begin(), FData.end(), store_type{}); }

    // Takes the other's dimension when the sizes differ, then copies.
    void Assign(const TVector& AVector)
    {
        if (&AVector != this)
            FData = AVector.FData, FDimensions = AVector.FDimensions;
    }
    // Copies the elements of a vector of the same size. A vector of another
    // size is refused (false, nothing copied): copying this vector's size
    // from a smaller one would read past its end.
    bool CopyFrom(const TVector& AVector)
    {
        if (AVector.FDimensions != FDimensions)
            return false;
        if (&AVector != this && FDimensions > 0)
            std::memcpy(FData.data(), AVector.FData.data(), static_cast<size_t>(DataSize()));
        return true;
    }

    // Moves Len elements from Source to Dest (the ranges may overlap), then
    // clears 1..Dest-1 and Dest+Len..Dimensions. Positions outside
    // 1..Dimensions are left out of the move.
    void MoveAndClear(int32_t Source, int32_t Dest, int32_t Len)
    {
        if (FDimensions <= 0)
            return;
        int64_t s = Source, d = Dest, n = Len;
        // Clip the move so that both ranges lie inside the vector.
        if (s < 1) { n -= 1 - s; d += 1 - s; s = 1; }
        if (d < 1) { n -= 1 - d; s += 1 - d; d = 1; }
        n = std::min<int64_t>(n, std::min<int64_t>(FDimensions - s + 1, FDimensions - d + 1));
        if (n > 0 && s != d)
            std::memmove(&FData[static_cast<size_t>(d - 1)], &FData[static_cast<size_t>(s - 1)],
                         static_cast<size_t>(n) * sizeof(store_type));
        // Clear everything outside the destination range Dest..Dest+Len-1.
        ClearRange(1, static_cast<int32_t>(std::clamp<int64_t>(int64_t(Dest) - 1, 0, FDimensions)));
        int64_t after = int64_t(Dest) + std::max<int32_t>(Len, 0);
        if (after < 1)
            after = 1;
        if (after <= FDimensions)
            ClearRange(static_cast<int32_t>(after), static_cast<int32_t>(FDimensions - after + 1));
    }

    // Clears Len elements from Source on (clipped to the vector).
    void ClearRange(int32_t Source, int32_t Len)
    {
        int64_t lo = std::max<int64_t>(Source, 1);
        int64_t hi = std::min<int64_t>(int64_t(Source) + Len - 1, FDimensions);
        for (int64_t i = lo; i <= hi; ++i)
            FData[static_cast<size_t>(i - 1)] = store_type{};
    }

    // Writes Dimensions and the elements; false when a write fails.
    bool Save(TFile& AFile) const;
    // Reads Dimensions and the elements; false when a read fails or when
    // the stored dimension is negative or larger than the bytes left in the
    // file allow (the vector is then empty).
    bool Load(TFile& AFile);

protected:
    void Allocate(int32_t ADimensions)
    {
        FDimensions = ADimensions > 0 ? ADimensions : 0;
        FData.assign(static_cast<size_t>(FDimensions), store_type{});
    }

    int32_t FDimensions = 0;
    std::vector<store_type> FData;
};

class TBooleanVector : public TVector<bool> {
public:
    using TVector<bool>::TVector;

    // All True.
    void Fill();
    TBooleanVector CreateCopy() const { return *this; }
    // Same dimension and the same elements.
    bool IsEqual(const TBooleanVector& AVector) const;
    // False when no element is True; else the first and last True position.
    bool GetMinMaxTrueIndices(int32_t& Min, int32_t& Max) const;
    int32_t TrueCount() const;
};

class TLongintVector : public TVector<int32_t> {
public:
    using TVector<int32_t>::TVector;

    // Element i = i.
    void Fill();
};

class TSingleVector : public TVector<float> {
public:
    using TVector<float>::TVector;

    // Element i = i.
    void Fill();
    // Changes the dimension keeping the old values up to the smaller size;
    // new elements are zero here (the buffer is a value-initialised vector).
    void Reset(int32_t ADimensions);
    // Smallest and largest element; both 0 for an empty vector.
    void GetMinMax(float& Min, float& Max) const;
    void MultiplyByConst(double Value);
    void AddOffset(float AOffset);
    // Element-wise with a vector of the same dimension; false (and nothing
    // changed) for another dimension.
    bool Add(const TSingleVector& AVector);
    bool Sub(const TSingleVector& AVector);
    // Copies ACount floats into the elements from AFirst on, ACount clamped
    // to 0..Dimensions-AFirst+1; nothing when AFirst is outside 1..Dimensions.
    void SetData(const float* AData, int32_t AFirst, int32_t ACount);
};

extern template class TVector<bool>;
extern template class TVector<int32_t>;
extern template class TVector<float>;
