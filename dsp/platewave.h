#pragma once
// Point lists of dispersion curves: TPointXYList is one curve (one mode) of
// (frequency [Hz], velocity [m/s]) points with a mode label and a visibility
// flag; TPointXYListList is the set of curves of one kind. The curve list
// also carries geometric tests on a curve (its direction around a point,
// whether a point continues it, whether two curves join) and a 3-point
// smoothing; the plate-wave solver does not use them (it follows each mode
// along its branch of the dispersion relation), and no program calls them.
// Distances and directions are measured in scaled units: X in MHz (1e6 Hz
// per unit, see SetXUnit) and Y in km/s; the thinning of ReduceSamples too.
//
// Binary blocks (little-endian, own 8-byte identifiers, total sizes stored
// directly):
//   "Mode"  header 64:  id[8], version 256 @8, header size 64 @10,
//                       total 64 + 16 n @12, count n @16, Visible @20;
//                       then n x (X double, Y double)
//   "Modes" header 128: id[8], version 256 @8, header size 128 @10,
//                       total 128 + sum of curve blocks @12, count @16;
//                       then one "Mode" block per curve
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TFile;

struct TPointXY {
    double X = 0;  // frequency, Hz
    double Y = 0;  // velocity, m/s
    friend bool operator==(const TPointXY&, const TPointXY&) = default;
};

class TPointXYList {
public:
    static constexpr int32_t HeaderSize = 64;
    static constexpr int32_t PointSize = 16;

    TPointXYList() = default;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TPointXY& GetPoint(int32_t Index) const { return FItems[size_t(Index)]; }
    TPointXY& Point(int32_t Index) { return FItems[size_t(Index)]; }
    const std::vector<TPointXY>& Points() const { return FItems; }

    const QString& ModeID() const { return FModeID; }
    void SetModeID(const QString& Value) { FModeID = Value; }
    double DistToLast() const { return FDistToLast; }
    bool FitsToEnd() const { return FFitsToEnd; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    // Hz per scaled X unit of the distances (1e6: MHz).
    double XUnit() const { return FXUnit; }
    void SetXUnit(double Value) { FXUnit = Value; }

    void Clear() { FItems.clear(); }
    // Points, ModeID, DistToLast, FitsToEnd, Visible (and the X unit).
    void Assign(const TPointXYList& Source);
    void Multiply(double AFactor);
    void AddXY(double X, double Y) { FItems.push_back({X, Y}); }
    void AddPointXY(const TPointXY& Point) { FItems.push_back(Point); }
    void InsertPointXY(int32_t Index, const TPointXY& Point);
    void Delete(int32_t Index) { FItems.erase(FItems.begin() + Index); }

    // Scaled distance of two points.
    double ScaledDistance(const TPointXY& A, const TPointXY& B) const;
    // Direction of the curve around point Index by a least-squares line over
    // the neighbours within ALimit in X; degrees in [-90, 90].
    bool GetAngleAroundIndex(int32_t Index, double ALimit, float& Angle) const;
    // Whether (X, Y) continues the curve; sets FitsToEnd and DistToLast.
    bool CheckFitToEnd(double X, double Y, double ALimit);
    // Whether AList joins this curve end to end. Leaves both sorted by Y.
    bool CheckConnect(TPointXYList& AList, double ALimit);
    // Appends copies of all points of AList, then clears AList.
    void GrabPointsFrom(TPointXYList& AList);
    // 3-point moving average of the inner points.
    void Smooth();
    // Stable: points with equal keys keep their order.
    void SortByX();
    void SortByY();  // highest first
    // Thins points closer than about 1/(ANo - 1) of the chord; keeps the ends.
    void ReduceSamples(int32_t ANo);

    int32_t TotalSize() const { return HeaderSize + PointSize * Count(); }
    bool Save(TFile& AFile) const;
    bool Load(TFile& AFile);

private:
    std::vector<TPointXY> FItems;
    QString FModeID;
    double FDistToLast = 0;
    bool FFitsToEnd = false;
    bool FVisible = true;
    double FXUnit = 1e6;
};

class TPointXYListList {
public:
    static constexpr int32_t HeaderSize = 128;

    TPointXYListList() = default;
    TPointXYListList(const TPointXYListList&) = delete;
    TPointXYListList& operator=(const TPointXYListList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FLists.size()); }
    void Clear() { FLists.clear(); }
    // Appends and returns a new empty curve.
    TPointXYList* AddList();
    // 0-based; nullptr outside the list.
    TPointXYList* GetList(int32_t Index) const
    {
        return Index >= 0 && Index < Count() ? FLists[size_t(Index)].get() : nullptr;
    }
    void Delete(int32_t Index) { FLists.erase(FLists.begin() + Index); }
    void Assign(const TPointXYListList& Source);
    void Multiply(double AFactor);
    int32_t GetMaxEntries() const;
    int32_t VisibleCount() const;
    int32_t TotalSize() const;
    bool Save(TFile& AFile) const;
    bool Load(TFile& AFile);

private:
    std::vector<std::unique_ptr<TPointXYList>> FLists;
};
