#pragma once
// Binned curves on a 2-D axis system.
//
// A TPlane holds one curve over a fixed number of bins (counted from 1): one
// value per bin (a simple graph) or a minimum and a maximum per bin (a
// min/max graph), with a flag per bin that says whether the bin holds data.
// It paints itself as a line, bars, stairs (plain or cumulative), a min/max
// envelope or min/max bars, with or without point symbols, and finds the
// point of its curve nearest to a mouse click.
//
// A TMultiGraph is an ordered, owning list of planes of equal bin count over
// a bin scaler that maps bin numbers to user values; it paints all planes on
// a copy of a diagram's axis system whose bin axis it re-scales to bin
// numbers. Graphs can be turned by 90 degrees: bins along Y, values along X.
//
// The display points and items of the last paint are kept until the next
// one; the hit test reads them.
#include <QPoint>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/genutils.h"
#include "base/grstyles.h"
#include "diagram/diadefs.h"
#include "diagram/drawstyles.h"
#include "dsp/mtrxclas.h"
#include "dsp/tablesln.h"

class TAxis2D;
struct TMouseClickInfo;

// How a stairs curve is completed at an end: not at all, down to the zero
// line, out to the axis limit, or both (along the zero line).
enum TStairsComplete : int32_t { scNone, scVertical, scHorizontal, scBoth };

enum TPlaneDispDataItemKind : int32_t { ddPoint, ddLine, ddRect };

// --- plane data -------------------------------------------------------------

class TPlaneDataBasic {
public:
    explicit TPlaneDataBasic(int32_t ADimensions);
    virtual ~TPlaneDataBasic() = default;
    TPlaneDataBasic(const TPlaneDataBasic&) = delete;
    TPlaneDataBasic& operator=(const TPlaneDataBasic&) = delete;

    int32_t Dimensions() const { return FDimensions; }
    // Per bin: the bin holds data.
    TBooleanVector& Used() { return FUsed; }
    const TBooleanVector& Used() const { return FUsed; }

protected:
    int32_t FDimensions;
    TBooleanVector FUsed;
};

class TPlaneData : public TPlaneDataBasic {
public:
    explicit TPlaneData(int32_t ADimensions);

    // The minima; nullptr for a simple chain.
    TSingleVector* Min() { return FMin.get(); }
    const TSingleVector* Min() const { return FMin.get(); }
    // The values of a simple chain, the maxima of a min/max chain.
    TSingleVector& Max() { return FValues; }
    const TSingleVector& Max() const { return FValues; }
    TSingleVector& Values() { return FValues; }
    const TSingleVector& Values() const { return FValues; }
    bool Simple() const { return FSimple; }
    bool MinMax() const { return FMinMax; }

protected:
    std::unique_ptr<TSingleVector> FMin;
    TSingleVector FValues;
    bool FSimple = true;
    bool FMinMax = false;
};

class TPlaneDataMinMax : public TPlaneData {
public:
    explicit TPlaneDataMinMax(int32_t ADimensions);
};

// --- display data -----------------------------------------------------------

// A rectangle of display pixels with an exclusive right and bottom edge, as
// the drawing calls take it; the corners need not be ordered.
struct TDispRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TDispRect&, const TDispRect&) = default;
};

// One drawn item of a min/max envelope. A point item uses Point1 (Point()),
// a line item Point1 and Point2, a rectangle item Rect.
struct TPlaneDispDataItem {
    uint16_t BinIndex = 0;  // the bin that produced the item; 0 for points
    TPlaneDispDataItemKind Kind = ddPoint;
    QPoint Point1, Point2;
    TDispRect Rect;
    const QPoint& Point() const { return Point1; }
};

class TPlaneDispDataPointList : public TRecordList<QPoint> {
public:
    void Add(const QPoint& P) { TRecordList<QPoint>::Add(P); }
    void Add(int32_t X, int32_t Y) { TRecordList<QPoint>::Add(QPoint(X, Y)); }
};

class TPlaneDispDataItemList : public TRecordList<TPlaneDispDataItem> {
public:
    void AddPoint(int32_t X, int32_t Y);
    void AddLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint16_t BinIndex);
    void AddRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint16_t BinIndex);
};

// The display data of one paint: the points of a line or stairs curve, or
// the items of a min/max envelope.
struct TPlaneDispData {
    TPlaneDispDataPointList FPoints;
    TPlaneDispDataItemList FItems;

    void Clear();
    // Makes room for the next build: with AIsLine ADimensions + 6 points, else
    // ADimensions items (a longer item list is first cut to that count).
    void Init(int32_t ADimensions, bool AIsLine);
};

// --- plane ------------------------------------------------------------------

class TMultiGraph;

class TPlane {
public:
    // A simple chain of ADimensions bins, no bin used, draw range 1 .. 1,
    // both stairs ends scVertical, visible and printable.
    explicit TPlane(int32_t ADimensions);
    virtual ~TPlane();
    TPlane(const TPlane&) = delete;
    TPlane& operator=(const TPlane&) = delete;

    const TGraphStyle& GraphStyle() const { return FGraphStyle; }
    TGraphStyle& GraphStyle() { return FGraphStyle; }
    void SetGraphStyle(const TGraphStyle& AStyle) { FGraphStyle.Assign(&AStyle); }
    TGraphType GraphType() const { return FGraphType; }
    // The same type only clears the used flags (values stay); another type
    // makes a new, empty chain. The plane holds no data afterwards.
    void SetGraphType(TGraphType AGraphType);
    TStairsComplete StairsEndLeft() const { return FStairsEndLeft; }
    void SetStairsEndLeft(TStairsComplete v) { FStairsEndLeft = v; }
    TStairsComplete StairsEndRight() const { return FStairsEndRight; }
    void SetStairsEndRight(TStairsComplete v) { FStairsEndRight = v; }
    bool Printable() const { return FPrintable; }
    void SetPrintable(bool v) { FPrintable = v; }
    bool Visible() const { return FVisible; }
    // Sets both Visible and Printable.
    void SetVisible(bool v) { FVisible = v, FPrintable = v; }
    bool DataValid() const { return FDataValid; }
    TPlaneData* Chain() const { return FChain.get(); }
    int32_t UsBinLo() const { return FUsBinLo; }
    int32_t UsBinHi() const { return FUsBinHi; }
    int32_t Dimensions() const { return FDimensions; }
    TDiagRotation Rotation() const { return FRotation; }
    bool Turned() const { return FRotation != drNone; }
    // Pen width in pixels of the last paint.
    int32_t PenWidth() const { return FPenWidth; }
    const TPlaneDispData& DispData() const { return FDispData; }

    // Values and used flags are copied when given with the plane's bin
    // count; otherwise the values become zero and every bin counts as used.
    void SetDataSimple(const TSingleVector* AValues, const TBooleanVector* AUsed);
    // ACount values from bin 1 on; every bin counts as used.
    void SetDataSimple(const float* AValues, int32_t ACount);
    // Needs a min/max chain for the minima (a simple chain takes only the
    // maxima).
    void SetDataMinMax(const TSingleVector* AMin, const TSingleVector* AMax, const TBooleanVector* AUsed);
    // The draw range from the first to the last used bin (1 .. Dimensions
    // when none is used) and DataValid.
    void FindUsedBins();

    // Paints on Axis, an axis system whose bin axis counts in bins. The draw
    // range is narrowed to the visible bins and kept so until the next
    // FindUsedBins.
    void PaintPlane(const TAxis2D& Axis);
    // The point of the last paint's curve nearest to the click, within its
    // catch radius.
    bool FindClosestPoint2D(const TAxis2D& Axis, TMouseClickInfo& MouseClickInfo) const;

    // The builders of the display data over the draw range, in display
    // pixels of Axis (bins along the bin axis of the plane's orientation).
    // Each leaves the lists empty when the draw range holds no bin of the
    // chain or the chain does not fit the style.
    void BuildLinePoints(const TAxis2D& Axis);
    void BuildStairsPoints(const TAxis2D& Axis, TBarStyle AStyle);
    void BuildMinMaxLines(const TAxis2D& Axis);

private:
    friend class TMultiGraph;

    // The draw range lies inside the chain and is not empty.
    bool DrawRangeValid() const;
    void PaintBars(const TAxis2D& Axis, TCanvas& Canvas);
    void PaintMinMaxBars(const TAxis2D& Axis, TCanvas& Canvas);
    void PaintSymbols(const TAxis2D& Axis);
    void DrawPointList(TCanvas& Canvas);
    void DrawItemList(TCanvas& Canvas);

    TGraphStyle FGraphStyle;
    TDrawStyles FDrawStyle;
    int32_t FUsBinLo = 1;
    int32_t FUsBinHi = 1;
    // The used bins as FindUsedBins found them; FUsBin* is that range
    // narrowed to the view of the last paint.
    int32_t FUsedLo = 1;
    int32_t FUsedHi = 1;
    bool FDataValid = false;
    std::unique_ptr<TPlaneData> FChain;
    TPlaneDispData FDispData;
    int32_t FDimensions;
    TGraphType FGraphType = gtSimple;
    TStairsComplete FStairsEndLeft = scVertical;
    TStairsComplete FStairsEndRight = scVertical;
    int32_t FPenWidth = 1;
    bool FPrintable = true;
    bool FVisible = true;
    TDiagRotation FRotation = drNone;
    std::vector<QPoint> FPolyline;  // reused by every paint of the point list
};

// --- multi-graph ------------------------------------------------------------

class TMultiGraph {
public:
    // No plane, bin count 0, linear X and Z scalers over the index range 0 .. 1.
    TMultiGraph();
    virtual ~TMultiGraph();
    TMultiGraph(const TMultiGraph&) = delete;
    TMultiGraph& operator=(const TMultiGraph&) = delete;

    // Frees all planes and sets the bin count of new planes.
    void Reset(int32_t ADimensions);
    int32_t Planes() const { return FPlaneList.Count(); }
    // Frees all planes and adds ACount new ones.
    void SetPlanes(int32_t ACount);
    // A new plane of Dimensions bins drawn as bars without symbols, turned as
    // the multi-graph is.
    TPlane* AddPlane();
    // The plane by its 1-based number.
    TPlane* GetPlane(int32_t Index) const { return FPlaneList.GetItem(Index - 1); }
    int32_t Dimensions() const { return FDimensions; }
    bool DataValid() const;
    TDiagRotation Rotation() const { return FRotation; }
    void SetRotation(TDiagRotation v);
    bool Turned() const { return FRotation != drNone; }
    TBinScaler* XScaler() const { return FXScaler.get(); }
    TBinScaler* ZScaler() const { return FZScaler.get(); }
    // Copies the scaler, making a new one first when the kind of scale
    // differs.
    void SetXScaler(const TBinScaler& AScaler);
    void SetZScaler(const TBinScaler& AScaler);
    int32_t UsedBinZLo() const { return FUsedBinZLo; }
    int32_t UsedBinZHi() const { return FUsedBinZHi; }
    int32_t UsedBinXLo() const { return FUsedBinXLo; }
    int32_t UsedBinXHi() const { return FUsedBinXHi; }

    // The X scaler's MoveScale.
    void MoveXScaleTo(double AUsHi);
    // Bins ABinLo .. ABinHi span the user range AUsLo .. AUsHi.
    void SetBinRangeX(int32_t ABinLo, int32_t ABinHi, double AUsLo, double AUsHi);
    // AUsLo and AUsHi are the centres of the first and the last bin, so the
    // range grows by half a bin on either side. A single bin has no width:
    // the range is taken as it is.
    void SetBinRangeCenterX(int32_t ABinLo, int32_t ABinHi, double AUsLo, double AUsHi);
    // Each plane's FindUsedBins, then the planes and the bins that hold data.
    void FindUsedBins();

    // Paints every plane on a copy of Axis whose bin axis counts in bins.
    void Paint2D(const TAxis2D& Axis);
    // The nearest hit over all planes; at equal distance the later plane.
    bool FindClosestPoint2D(const TAxis2D& Axis, TMouseClickInfo& MouseClickInfo) const;

private:
    TDiagRotation FRotation = drNone;
    int32_t FUsedBinZLo = 0;
    int32_t FUsedBinZHi = 0;
    int32_t FUsedBinXLo = 0;
    int32_t FUsedBinXHi = 0;
    std::unique_ptr<TBinScaler> FXScaler;
    std::unique_ptr<TBinScaler> FZScaler;
    TXObjectList<TPlane> FPlaneList;
    int32_t FDimensions = 0;
};
