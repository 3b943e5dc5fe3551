#pragma once
// Correlation point clouds: scatter data of one acquired quantity against
// another (2-D) or two others (3-D), of any size, painted fast.
//
// A TSingleCorr keeps its records in a memory-mapped temporary store, never
// in memory. Painting reads them in blocks and draws the points in batches
// of at most BatchSize. A pass over ThinLimit records or more keeps at most
// one point per grid cell of 5/300 inch and remembers the user points it
// drew in a second store (the cache), so that a repaint of a similar view
// (same scales, a data area and ranges within 0.85 .. 1.25 of the cached
// ones, both starts moved by less than 1 % of their ranges) reads only the
// cache and the records stored since. Records stored after a paint can be
// painted alone (incremental painting). With a bar style the points are
// joined in stored order (lines mode), skipping points closer than a cell.
//
// Painting and the hit tests share the store's one reader: painting leaves
// it behind what it read, so the next incremental paint continues there;
// every hit test puts it back where it stood.
#include <QPoint>
#include <QPointF>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/ui/canvas.h"
#include "diagram/axis3d.h"
#include "diagram/drawstyles.h"
#include "diagram/scaler.h"
#include "diagram/storetmp.h"

class TAxis2D;
class IAxis2D;
class TTargetInfo;
struct TMouseClickInfo;

// The stored records (little-endian, no padding). The binary searches read
// Index as the record's first 32-bit word and XValue at byte 8.
struct TCorrData2D {
    int32_t Index = 0;   // record number, ascending
    int32_t DSetNo = 0;  // the acquisition record the point comes from
    float XValue = 0;
    float YValue = 0;
    QPointF Pt() const { return {XValue, YValue}; }
};
struct TCorrData3D {
    int32_t Index = 0;
    int32_t DSetNo = 0;
    float XValue = 0;
    float YValue = 0;
    float ZValue = 0;
};
static_assert(sizeof(TCorrData2D) == 16 && offsetof(TCorrData2D, Index) == 0 && offsetof(TCorrData2D, DSetNo) == 4 &&
                  offsetof(TCorrData2D, XValue) == 8 && offsetof(TCorrData2D, YValue) == 12,
              "2-D cloud record layout");
static_assert(sizeof(TCorrData3D) == 20 && offsetof(TCorrData3D, Index) == 0 && offsetof(TCorrData3D, DSetNo) == 4 &&
                  offsetof(TCorrData3D, XValue) == 8 && offsetof(TCorrData3D, YValue) == 12 &&
                  offsetof(TCorrData3D, ZValue) == 16,
              "3-D cloud record layout");

enum TCorrDataType { cor2D, cor3D };

// A user point as the cache stores it.
struct TCorrPointF {
    float X = 0, Y = 0;
};
static_assert(sizeof(TCorrPointF) == 8);

// What a paint draws on.
struct TCorrPaintInfo {
    TTargetInfo* TargetInfo = nullptr;
    TColor colWorkSpace = 0;     // colour of the data area of that target
    TAxis2D* Axis2D = nullptr;   // for Paint2D
    IAxis3D* Axis3Di = nullptr;  // for Paint3D
    bool AllPoints = true;       // false: only the records stored since the last paint
};

// True keeps the 3-D point.
using TOnClipCheck3D = std::function<bool(const TURDVector3D& Vector)>;

// The view for which the cache was built.
struct TSubStreamInfo {
    float XUsLo = 0, XUsHi = 0;
    TScale XScale = scLin;
    float YUsLo = 0, YUsHi = 0;
    TScale YScale = scLin;
    float ZUsLo = 0, ZUsHi = 0;
    TScale ZScale = scLin;
    int32_t DX = 0, DY = 0;          // data area in pixels
    int32_t LastIndex = 0;           // records painted by the last pass
    QPoint LastPoint{-1, -1};        // the last display point drawn
    bool Valid = false;
};

// The thinning grid: one bit per cell, row by row, so that the grid of a
// full screen stays within the processor's second-level cache.
class TPoints2D {
public:
    TPoints2D() = default;
    TPoints2D(int32_t Width, int32_t Height) { Reset(Width, Height); }
    // An empty grid of that size; the memory of a grid as large or larger
    // is kept.
    void Reset(int32_t Width, int32_t Height)
    {
        FWidth = Width;
        FHeight = Height;
        const size_t cells = static_cast<size_t>(std::max(Width, 0)) * static_cast<size_t>(std::max(Height, 0));
        FBits.assign((cells + 63) / 64, 0);
        FRank.clear();
    }
    // False when the cell lies outside the grid or is marked already;
    // otherwise marks it.
    bool Mark(int32_t X, int32_t Y)
    {
        if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
            return false;
        const size_t cell = static_cast<size_t>(Y) * static_cast<size_t>(FWidth) + static_cast<size_t>(X);
        uint64_t& w = FBits[cell / 64];
        const uint64_t bit = uint64_t(1) << (cell % 64);
        if (w & bit)
            return false;
        w |= bit;
        return true;
    }
    // After the marking, for Order: counts the marked cells before each
    // word of the grid.
    void Rank()
    {
        FRank.resize(FBits.size());
        uint32_t n = 0;
        for (size_t i = 0; i < FBits.size(); ++i) {
            FRank[i] = n;
            n += static_cast<uint32_t>(std::popcount(FBits[i]));
        }
    }
    // After Rank: the number of marked cells before the marked cell (X, Y)
    // in row-by-row order, that is its place in a list of the marked cells
    // sorted by row and, within a row, by column.
    size_t Order(int32_t X, int32_t Y) const
    {
        const size_t cell = static_cast<size_t>(Y) * static_cast<size_t>(FWidth) + static_cast<size_t>(X);
        const uint64_t below = (uint64_t(1) << (cell % 64)) - 1;
        return FRank[cell / 64] + static_cast<size_t>(std::popcount(FBits[cell / 64] & below));
    }
    // Forgets the grid and frees its memory.
    void Release() { *this = TPoints2D(); }
    // The memory the grid holds.
    size_t Bytes() const { return FBits.capacity() * sizeof(uint64_t) + FRank.capacity() * sizeof(uint32_t); }

private:
    int32_t FWidth = 0, FHeight = 0;
    std::vector<uint64_t> FBits;
    std::vector<uint32_t> FRank;  // marked cells before each word (at most one per record)
};

class TSingleCorr {
public:
    // Passes over this many records or more are thinned and cached.
    static constexpr int32_t ThinLimit = 50000;
    // Points drawn per batch.
    static constexpr int32_t BatchSize = 65000;

    // ARecordSize: 16 (2-D records) or 20 (3-D records).
    explicit TSingleCorr(int32_t ARecordSize);
    virtual ~TSingleCorr();
    TSingleCorr(const TSingleCorr&) = delete;
    TSingleCorr& operator=(const TSingleCorr&) = delete;

    // Copies the graph style and reads Source's records (Source's reader
    // is reset).
    void Assign(TSingleCorr& Source);
    void ResetRead();
    // Empties the cloud and its cache.
    bool ResetWrite();

    // Append a record; False when the store cannot take it (nothing
    // stored, the count unchanged). The first two number the records.
    bool StoreDataXY(float X, float Y);
    bool StoreDataXYZ(float X, float Y, float Z);
    bool StoreCorrData2D(const TCorrData2D& DataRec);
    bool StoreCorrData3D(const TCorrData3D& DataRec);

    // For records sorted by X: puts the reader at or before the first record
    // with X >= AValue.
    bool FastFindXValue(float AValue);

    void Paint2D(const TCorrPaintInfo& Info);
    void Paint3D(const TCorrPaintInfo& Info);

    // The stored point nearest to the click within the catch radius that is
    // closer than a hit already in MouseClickInfo.
    bool FindClosestPoint2D(const IAxis2D& Axis, TMouseClickInfo& MouseClickInfo);
    bool FindClosestPoint3D(const IAxis3D& Axis, TMouseClickInfo& MouseClickInfo);
    // The record numbered AIndex; Found is left alone.
    bool FindIndex2D(int32_t AIndex, const IAxis2D& Axis, TMouseClickInfo& MouseClickInfo);
    bool FindIndex3D(int32_t AIndex, const IAxis3D& Axis, TMouseClickInfo& MouseClickInfo);

    TMMapTempStream& TempStream() { return *FTempStream; }
    const TMMapTempStream& TempStream() const { return *FTempStream; }
    int32_t RecordCount() const { return FStreamRecIdx; }
    const TGraphStyle& GraphStyle() const { return FDrawStyles->GraphStyle(); }
    void SetGraphStyle(const TGraphStyle& v) { FDrawStyles->SetGraphStyle(v); }
    TDrawStyles& DrawStyles() { return *FDrawStyles; }
    std::function<void()> OnPaint;
    TOnClipCheck3D OnClipCheck3D;
    bool Visible() const { return FVisible; }
    void SetVisible(bool v)
    {
        FVisible = v;
        FPrintable = v;
    }
    bool Printable() const { return FPrintable; }
    void SetPrintable(bool v) { FPrintable = v; }
    // The view of the cache and the points it holds (for inspection).
    const TSubStreamInfo& SubStreamInfo() const { return FSubStreamInfo; }
    int32_t SubStreamCount() const { return FSubStream->Count(); }
    TMMapTempStreamRec<TCorrPointF>& SubStream() { return *FSubStream; }
    // The memory the cloud keeps from paint to paint besides its records:
    // the cache's file and the working memory of the thinning pass. Bounded
    // by the largest cache and grid since the cloud was last emptied;
    // ResetWrite releases it.
    int64_t KeptBytes() const;

private:
    struct TPass;
    struct TCachedPoint {
        TCorrPointF Pt;
        int32_t Row = 0;
        int32_t Col = 0;
    };
    bool StoreRecord(const void* Rec);
    bool StoreCellOrdered();
    // Reads the records from the reader's position, passing each to Visit
    // until it returns false; false when a read fails.
    template <class F>
    bool ForEachRecord(F&& Visit);
    bool CacheUsable(const TAxis2D& Axis) const;
    void ResetCache(const TAxis2D& Axis);
    void PointsPass(TPass& P);
    void LinesPass(TPass& P);
    bool CachedPass(TPass& P, bool Lines);
    bool CachedDotsDirect(TPass& P);
    void Flush(TPass& P);
    void DrawPointList(TPass& P);
    void StampSimple(TCanvas& C);
    bool Clipped3D(const IAxis3D& Axis, float X, float Y, float Z) const;

    std::unique_ptr<TDrawStyles> FDrawStyles;
    std::unique_ptr<TMMapTempStream> FTempStream;
    int32_t FStreamRecIdx = 0;
    std::unique_ptr<TMMapTempStreamRec<TCorrPointF>> FSubStream;
    TSubStreamInfo FSubStreamInfo;
    bool FPrintable = true;
    bool FVisible = true;
    std::vector<QPoint> FPoints;
    // Working memory of a thinning pass, kept from pass to pass: a first
    // paint of a large cloud would otherwise map, fault in and unmap several
    // megabytes each time.
    TPoints2D FGrid;
    std::vector<TCachedPoint> FKept;
    std::vector<TCorrPointF> FSorted;
};

// An owning list of clouds of one dimension.
class TMultiCorr {
public:
    explicit TMultiCorr(TCorrDataType ACorrDataType);
    ~TMultiCorr();
    TMultiCorr(const TMultiCorr&) = delete;
    TMultiCorr& operator=(const TMultiCorr&) = delete;

    // A new cloud (circle symbols), appended.
    TSingleCorr* AddPlane();
    // The clouds, taken out (the list is empty then), and a cloud of the
    // same dimension taken before put back at the end: clouds change their
    // order or list without their records being stored again.
    std::vector<std::unique_ptr<TSingleCorr>> TakePlanes();
    void AddPlane(std::unique_ptr<TSingleCorr> Plane);
    void Assign(TMultiCorr& Source);
    // Empties the clouds in order; False at the first that fails.
    bool ResetWrite();
    // Records stored (AllPoints) or not yet painted, summed over the clouds.
    int32_t GetPointsToDraw(bool AllPoints) const;
    int32_t GetCount() const;
    // 1-based.
    TSingleCorr* GetPlane(int32_t Index) const;
    int32_t Planes() const { return static_cast<int32_t>(FPlaneList.size()); }
    void SetPlanes(int32_t Value);
    TCorrDataType CorrDataType() const { return FCorrDataType; }
    bool ReverseDraw() const { return FReverseDraw; }
    void SetReverseDraw(bool v) { FReverseDraw = v; }

    void Paint2D(const TCorrPaintInfo& Info);
    void Paint3D(const TCorrPaintInfo& Info);
    // The nearest point of all clouds; PlaneIndex names its cloud (the
    // higher-numbered one at equal distance).
    bool FindClosestPoint2D(const IAxis2D& Axis, TMouseClickInfo& MouseClickInfo);
    bool FindClosestPoint3D(const IAxis3D& Axis, TMouseClickInfo& MouseClickInfo);
    // Cloud APlane only when APlane > 0, else the first cloud holding AIndex.
    bool FindIndex2D(int32_t APlane, int32_t AIndex, const IAxis2D& Axis, TMouseClickInfo& MouseClickInfo);
    bool FindIndex3D(int32_t APlane, int32_t AIndex, const IAxis3D& Axis, TMouseClickInfo& MouseClickInfo);

private:
    template <class F>
    bool FindClosest(TMouseClickInfo& MouseClickInfo, F Find);
    template <class F>
    bool FindIndex(int32_t APlane, TMouseClickInfo& MouseClickInfo, F Find);

    TCorrDataType FCorrDataType;
    std::vector<std::unique_ptr<TSingleCorr>> FPlaneList;
    bool FReverseDraw = false;
};
