/*
 * Stores vectors of booleans, integers and floats in a file and offers simple arithmetic and
 * searches on them. Save and Load share one layout, a 32-bit element count followed by the
 * elements, and go through overloaded helpers that convert one element at a time. Positions passed
 * to or returned by the methods count from 1, while the data array counts from 0.
 */
#include "dsp/mtrxclas.h"

#include "base/fileclas.h"
#include "base/lebytes.h"

namespace {
// Elements go to the file little-endian, one at a time into a byte buffer.
void PutElement(uint8_t* p, uint8_t v) { p[0] = v ? 1 : 0; }
void PutElement(uint8_t* p, int32_t v) { le::PutI32(p, v); }
void PutElement(uint8_t* p, float v) { le::PutF32(p, v); }
// Any nonzero byte becomes 1, because IsEqual compares the stored bytes and not their truth
// values.
void GetElement(const uint8_t* p, uint8_t& v) { v = p[0] != 0 ? 1 : 0; }
void GetElement(const uint8_t* p, int32_t& v) { v = le::GetI32(p); }
void GetElement(const uint8_t* p, float& v) { v = le::GetF32(p); }
}  // namespace

template <typename T>
bool TVector<T>::Save(TFile& AFile) const
{
    std::vector<uint8_t> bytes(static_cast<size_t>(SizeOnFile()));
    PutElement(bytes.data(), FDimensions);
    for (int32_t i = 0; i < FDimensions; ++i)
        PutElement(bytes.data() + 4 + size_t(i) * ElementSize, FData[size_t(i)]);
    return AFile.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

template <typename T>
bool TVector<T>::Load(TFile& AFile)
{
    // Emptied first, so a bad count does not leave the old contents behind.
    Allocate(0);
    uint8_t head[4];
    if (!AFile.Read(head, 4))
        return false;
    int32_t dims;
    GetElement(head, dims);
    if (dims < 0)
        return false;
    // A damaged dimension must not ask for more memory than the file holds.
    const int64_t left = AFile.Size() - AFile.FilePos();
    // The product is formed in 64 bits; in 32 bits a huge count could wrap round and pass.
    if (int64_t(dims) * ElementSize > left)
        return false;
    std::vector<uint8_t> bytes(size_t(dims) * ElementSize);
    Allocate(dims);
    if (dims == 0)
        return true;
    // When this read fails, the vector already has its new dimension but no elements from the
    // file.
    const bool ok = AFile.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (ok)
        for (int32_t i = 0; i < dims; ++i)
            GetElement(bytes.data() + size_t(i) * ElementSize, FData[size_t(i)]);
    return ok;
}

// The template bodies are in a source file, so other units can link only to the types instantiated
// here. A new element type needs its own line.
template class TVector<bool>;
template class TVector<int32_t>;
template class TVector<float>;

// --- TBooleanVector ---------------------------------------------------------

void TBooleanVector::Fill() { std::fill(FData.begin(), FData.end(), uint8_t(1)); }

bool TBooleanVector::IsEqual(const TBooleanVector& AVector) const
{
    return FDimensions == AVector.FDimensions && FData == AVector.FData;
}

bool TBooleanVector::GetMinMaxTrueIndices(int32_t& Min, int32_t& Max) const
{
    // 0 can stand for "none found" because positions start at 1. The values 0, 1, 0, 1 give 2 and
    // 4; without a true element Min and Max stay untouched.
    int32_t first = 0, last = 0;
    for (int32_t i = 0; i < FDimensions; ++i)
        if (FData[size_t(i)]) {
            if (first == 0)
                first = i + 1;
            last = i + 1;
        }
    if (first == 0)
        return false;
    Min = first;
    Max = last;
    return true;
}

int32_t TBooleanVector::TrueCount() const
{
    return static_cast<int32_t>(std::count_if(FData.begin(), FData.end(), [](uint8_t b) { return b != 0; }));
}

// --- TLongintVector ---------------------------------------------------------

void TLongintVector::Fill()
{
    for (int32_t i = 0; i < FDimensions; ++i)
        FData[size_t(i)] = i + 1;
}

// --- TSingleVector ----------------------------------------------------------

void TSingleVector::Fill()
{
    for (int32_t i = 0; i < FDimensions; ++i)
        FData[size_t(i)] = static_cast<float>(i + 1);
}

void TSingleVector::Reset(int32_t ADimensions)
{
    FDimensions = ADimensions > 0 ? ADimensions : 0;
    // Resizing keeps the leading values, so this does not clear the vector.
    FData.resize(size_t(FDimensions));
}

void TSingleVector::GetMinMax(float& Min, float& Max) const
{
    Min = 0;
    Max = 0;
    if (FDimensions <= 0)
        return;
    // Starting from the first element and not from 0 gives the right minimum when all values are
    // positive.
    Min = Max = FData[0];
    for (float v : FData) {
        if (v < Min)
            Min = v;
        if (v > Max)
            Max = v;
    }
}

void TSingleVector::MultiplyByConst(double Value)
{
    for (float& v : FData)
        v = static_cast<float>(v * Value);
}

void TSingleVector::AddOffset(float AOffset)
{
    for (float& v : FData)
        v += AOffset;
}

bool TSingleVector::Add(const TSingleVector& AVector)
{
    // Vectors of different length are refused before anything is changed.
    if (AVector.FDimensions != FDimensions)
        return false;
    for (size_t i = 0; i < FData.size(); ++i)
        FData[i] += AVector.FData[i];
    return true;
}

bool TSingleVector::Sub(const TSingleVector& AVector)
{
    if (AVector.FDimensions != FDimensions)
        return false;
    for (size_t i = 0; i < FData.size(); ++i)
        FData[i] -= AVector.FData[i];
    return true;
}

void TSingleVector::SetData(const float* AData, int32_t AFirst, int32_t ACount)
{
    if (AFirst < 1 || AFirst > FDimensions || AData == nullptr)
        return;
    // Limits the count to the places left: with 10 elements and AFirst 8, a count of 5 becomes 3.
    // A negative count copies nothing.
    const int32_t n = std::clamp(ACount, 0, FDimensions - AFirst + 1);
    std::copy(AData, AData + n, FData.begin() + (AFirst - 1));
}
