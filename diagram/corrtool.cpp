#include "diagram/corrtool.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "base/grstyles.h"
#include "base/mathutil.h"
#include "base/ui/basctrl.h"
#include "diagram/axis2d.h"
#include "diagram/diagbase.h"

namespace {

// Records read from the store at once while painting.
constexpr int32_t ReadBlock = 4096;
constexpr TColor clBlackC = 0x000000;
constexpr TColor clWhiteC = 0xFFFFFF;

// The axis's user-to-display conversion, done in place for linear scalers
// (the same arithmetic as the scaler's, without a call per coordinate).
class TDispMap {
public:
    explicit TDispMap(const TAxis2D& A) : FAxis(A)
    {
        const TScaler* xs = A.XScaler();
        const TScaler* ys = A.YScaler();
        FLin = xs && ys && typeid(*xs) == typeid(TLinScaler) && typeid(*ys) == typeid(TLinScaler);
        if (FLin) {
            FX = {xs->UserLo(), xs->UserFactor(), xs->DispLo()};
            FY = {ys->UserLo(), ys->UserFactor(), ys->DispLo()};
        }
    }
    bool Linear() const { return FLin; }
    QPoint MapInRange(float X, float Y) const { return {FX.MapInRange(X), FY.MapInRange(Y)}; }
    QPoint operator()(float X, float Y) const
    {
        if (!FLin) {
            QPoint d;
            FAxis.UserToDisp(X, Y, d);
            return d;
        }
        return {FX.Map(X), FY.Map(Y)};
    }

private:
    struct TLin {
        double UserLo = 0, Factor = 0, DispLo = 0;
        int32_t Map(float U) const
        {
            constexpr double MaxDisp = 2147483647.0;
            const double d = (double(U) - UserLo) * Factor + DispLo;
            // rounds halves to even like RoundEven32, without a library call:
            // adding 1.5 x 2^52 leaves no fraction bits in the sum
            constexpr double Magic = 6755399441055744.0;
            const double c = std::isnan(d) ? DispLo : std::clamp(d, -MaxDisp, MaxDisp);
            return static_cast<int32_t>((c + Magic) - Magic);
        }
        // Map for a value known to lie within the scaler's user range: the
        // result is a display position, no clamp is needed.
        int32_t MapInRange(float U) const
        {
            constexpr double Magic = 6755399441055744.0;
            return static_cast<int32_t>((((double(U) - UserLo) * Factor + DispLo) + Magic) - Magic);
        }
    };
    const TAxis2D& FAxis;
    bool FLin = false;
    TLin FX, FY;
};

// Simple dots written straight into the 32-bit pixels of an image target
// instead of through the painter: each dot sets the four pixels (x, y) ..
// (x + 1, y + 1) that lie within the painter's clip.
class TDirectDots {
public:
    // False when the canvas does not paint on a detached 32-bit image under
    // an identity transform.
    bool Open(TCanvas& C, const QColor& Col)
    {
        QPainter* painter = C.Painter();
        auto* img = dynamic_cast<QImage*>(C.Device());
        if (!painter || !img || !img->isDetached() || !painter->transform().isIdentity() ||
            !(img->format() == QImage::Format_RGB32 || img->format() == QImage::Format_ARGB32 ||
              img->format() == QImage::Format_ARGB32_Premultiplied))
            return false;
        FClip = img->rect();
        if (painter->hasClipping())
            FClip &= painter->clipBoundingRect().toAlignedRect();
        // dots whose four pixels all lie within the clip take the short way
        FInnerW = static_cast<uint32_t>(std::max(0, FClip.width() - 1));
        FInnerH = static_cast<uint32_t>(std::max(0, FClip.height() - 1));
        FValue = Col.rgba() | 0xFF000000u;
        FStride = img->bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
        FBits = reinterpret_cast<QRgb*>(img->bits());
        return true;
    }
    // Draws a dot for each i in 0 .. N - 1 for which At(i, x, y) gives true
    // and a position.
    template <class F>
    void Draw(int32_t N, F At) const
    {
        // copies in locals: the pixel writes cannot change them, so they stay
        // in registers
        const int left = FClip.left(), top = FClip.top(), right = FClip.right(), bottom = FClip.bottom();
        const uint32_t innerW = FInnerW, innerH = FInnerH;
        const QRgb v = FValue;
        const qsizetype stride = FStride;
        QRgb* const bits = FBits;
        for (int32_t i = 0; i < N; ++i) {
            int X, Y;
            if (!At(i, X, Y))
                continue;
            // unsigned differences: left of or above the clip wraps to a large value
            if (static_cast<uint32_t>(X) - static_cast<uint32_t>(left) < innerW &&
                static_cast<uint32_t>(Y) - static_cast<uint32_t>(top) < innerH) {
                QRgb* line = bits + static_cast<qsizetype>(Y) * stride + X;
                line[0] = line[1] = v;
                line += stride;
                line[0] = line[1] = v;
                continue;
            }
            for (int dy = 0; dy < 2; ++dy) {
                const int y = Y + dy;
                if (y < top || y > bottom)
                    continue;
                QRgb* line = bits + static_cast<qsizetype>(y) * stride;
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = X + dx;
                    if (x >= left && x <= right)
                        line[x] = v;
                }
            }
        }
    }

private:
    QRect FClip;
    uint32_t FInnerW = 0, FInnerH = 0;
    QRgb FValue = 0;
    qsizetype FStride = 0;
    QRgb* FBits = nullptr;
};

TCorrData3D RecordAt(const uint8_t* p, int32_t Size)
{
    TCorrData3D r;
    std::memcpy(&r, p, static_cast<size_t>(std::min<int32_t>(Size, sizeof(TCorrData3D))));
    return r;
}
template <size_t Size>
TCorrData3D RecordAt(const uint8_t* p)
{
    static_assert(Size <= sizeof(TCorrData3D));
    TCorrData3D r;
    std::memcpy(static_cast<void*>(&r), p, Size);
    return r;
}

// Bytes of a view read ahead of the record at hand.
constexpr size_t PrefetchAhead = 1024;

}  // namespace

// The state of one paint.
struct TSingleCorr::TPass {
    const TCorrPaintInfo& Info;
    TCanvas& Canvas;
    const TAxis2D* Axis = nullptr;
    int32_t Q = 1;  // grid cell in pixels
    bool Lines = false;
    bool StampReady = false;
    QImage Stamp;
    int StampOffset = 0;
};

TSingleCorr::TSingleCorr(int32_t ARecordSize)
    : FDrawStyles(std::make_unique<TDrawStyles>()),
      // The records are read whole at every first paint and the cache at
      // every repaint: views of 1 MiB keep the mapping calls (and the
      // processors' translation flushes of each unmapping) few.
      FTempStream(std::make_unique<TMMapTempStream>(ARecordSize, QStringLiteral("tmp"), 1 << 20)),
      FSubStream(std::make_unique<TMMapTempStreamRec<TCorrPointF>>(QStringLiteral("tmp"), 1 << 20))
{
    TGraphStyle s = FDrawStyles->GraphStyle();
    s.SetBarStyle(TBarStyle::bsNone);
    FDrawStyles->SetGraphStyle(s);
}

TSingleCorr::~TSingleCorr() = default;

void TSingleCorr::Assign(TSingleCorr& Source)
{
    SetGraphStyle(Source.GraphStyle());
    Source.ResetRead();
    ResetWrite();
    FTempStream->AssignRead(*Source.FTempStream);
    FStreamRecIdx = Source.FStreamRecIdx;
}

void TSingleCorr::ResetRead() { FTempStream->ResetRead(); }

bool TSingleCorr::ResetWrite()
{
    FTempStream->Clear();
    FStreamRecIdx = 0;
    FSubStreamInfo = TSubStreamInfo{};
    FSubStreamInfo.LastPoint = QPoint(0, 0);
    // the cache's file and the working memory go with the points
    FSubStream->Clear();
    FGrid.Release();
    FKept = std::vector<TCachedPoint>();
    FSorted = std::vector<TCorrPointF>();
    FPoints = std::vector<QPoint>();
    return true;
}

int64_t TSingleCorr::KeptBytes() const
{
    return FSubStream->FileSize() +
           static_cast<int64_t>(FGrid.Bytes() + FKept.capacity() * sizeof(TCachedPoint) +
                                FSorted.capacity() * sizeof(TCorrPointF) + FPoints.capacity() * sizeof(QPoint));
}

bool TSingleCorr::StoreRecord(const void* Rec)
{
    if (!FTempStream->Write(Rec, 1))
        return false;
    ++FStreamRecIdx;
    return true;
}

bool TSingleCorr::StoreDataXY(float X, float Y)
{
    TCorrData2D r{FStreamRecIdx + 1, 0, X, Y};
    if (FTempStream->SetSize() != sizeof(TCorrData2D)) {
        TCorrData3D r3{r.Index, 0, X, Y, 0};
        return StoreRecord(&r3);
    }
    return StoreRecord(&r);
}

bool TSingleCorr::StoreDataXYZ(float X, float Y, float Z)
{
    if (FTempStream->SetSize() != sizeof(TCorrData3D))
        return StoreDataXY(X, Y);
    TCorrData3D r{FStreamRecIdx + 1, 0, X, Y, Z};
    return StoreRecord(&r);
}

bool TSingleCorr::StoreCorrData2D(const TCorrData2D& DataRec)
{
    if (FTempStream->SetSize() != sizeof(TCorrData2D)) {
        TCorrData3D r3{DataRec.Index, DataRec.DSetNo, DataRec.XValue, DataRec.YValue, 0};
        return StoreRecord(&r3);
    }
    return StoreRecord(&DataRec);
}

bool TSingleCorr::StoreCorrData3D(const TCorrData3D& DataRec)
{
    if (FTempStream->SetSize() != sizeof(TCorrData3D)) {
        TCorrData2D r{DataRec.Index, DataRec.DSetNo, DataRec.XValue, DataRec.YValue};
        return StoreRecord(&r);
    }
    return StoreRecord(&DataRec);
}

bool TSingleCorr::FastFindXValue(float AValue)
{
    TCorrData3D rec;
    const bool ok = FTempStream->FastFindIndexEx(false, false, &rec, [&rec, AValue]() -> int32_t {
        if (std::fabs(double(rec.XValue) - double(AValue)) < 1e-15)
            return 0;
        return rec.XValue < AValue ? -1 : 1;
    });
    if (ok)
        FTempStream->SetReadIndex(std::max(0, FTempStream->ReadIndex() - 1));
    return ok;
}

// ---------------------------------------------------------------- painting

bool TSingleCorr::CacheUsable(const TAxis2D& Axis) const
{
    const TSubStreamInfo& s = FSubStreamInfo;
    if (!s.Valid || s.LastIndex > FStreamRecIdx || s.XScale != Axis.XScale() || s.YScale != Axis.YScale())
        return false;
    if (s.DX == 0 || s.DY == 0)
        return false;
    auto within = [](double v) { return v >= 0.85 && v <= 1.25; };
    const QRect o = Axis.Origin();
    if (!within(double(o.width()) / s.DX) || !within(double(o.height()) / s.DY))
        return false;
    const double xr = double(Axis.XUsHi()) - Axis.XUsLo(), yr = double(Axis.YUsHi()) - Axis.YUsLo();
    const double cxr = double(s.XUsHi) - s.XUsLo, cyr = double(s.YUsHi) - s.YUsLo;
    if (cxr == 0 || cyr == 0 || !within(xr / cxr) || !within(yr / cyr))
        return false;
    // A pan in either direction exposes points the cache never held.
    return std::fabs(double(Axis.XUsLo()) - s.XUsLo) < 0.01 * std::fabs(xr) &&
           std::fabs(double(Axis.YUsLo()) - s.YUsLo) < 0.01 * std::fabs(yr);
}

void TSingleCorr::ResetCache(const TAxis2D& Axis)
{
    // the memory of the last cache is written over, not made anew
    FSubStream->Rewind();
    TSubStreamInfo& s = FSubStreamInfo;
    s.Valid = true;
    s.XUsLo = Axis.XUsLo();
    s.XUsHi = Axis.XUsHi();
    s.XScale = Axis.XScale();
    s.YUsLo = Axis.YUsLo();
    s.YUsHi = Axis.YUsHi();
    s.YScale = Axis.YScale();
    s.DX = Axis.Origin().width();
    s.DY = Axis.Origin().height();
    s.LastIndex = -1;
    s.LastPoint = QPoint(-1, -1);
    ResetRead();
    if (Axis.GetIsXIncremental() && FTempStream->Count() > 0)
        FastFindXValue(Axis.XUsLo());
}

void TSingleCorr::Paint2D(const TCorrPaintInfo& Info)
{
    TTargetInfo* ti = Info.TargetInfo;
    if (!ti || !ti->Canvas() || !Info.Axis2D || !Info.Axis2D->Valid())
        return;
    const bool screen = ti->TargetDisplay() == tdScreen;
    if (screen ? !FVisible : !FPrintable)
        return;
    FDrawStyles->SetTargetInfo(ti);
    // The draw styles lose the target and a print leaves no cache, also when
    // the paint throws.
    struct TGuard {
        TSingleCorr* Self;
        bool Screen;
        ~TGuard()
        {
            if (!Screen)
                Self->FSubStreamInfo.Valid = false;
            Self->FDrawStyles->SetTargetInfo(nullptr);
        }
    } guard{this, screen};
    if (OnPaint) {
        OnPaint();
        return;
    }
    TPass P{Info, *ti->Canvas(), nullptr, 1, false, false, QImage(), 0};
    P.Axis = Info.Axis2D;
    P.Q = ti->PenWidth300(5);
    P.Lines = GraphStyle().BarStyle() != TBarStyle::bsNone;
    FPoints.clear();
    if (!screen)
        FSubStreamInfo.Valid = false;
    if (Info.AllPoints) {
        if (CachedPass(P, P.Lines))
            return;
    }
    if (P.Lines)
        LinesPass(P);
    else
        PointsPass(P);
}

bool TSingleCorr::CachedPass(TPass& P, bool Lines)
{
    const TAxis2D& A = *P.Axis;
    if (!CacheUsable(A)) {
        ResetCache(A);
        return false;
    }
    const bool any = FSubStream->Count() > 0 && FSubStream->ResetRead();
    if (any && (Lines || !CachedDotsDirect(P))) {
        const TScaler& xs = *A.XScaler();
        const TScaler& ys = *A.YScaler();
        const TDispMap toDisp(A);
        TCorrPointF buf[ReadBlock];
        bool first = true;
        while (FSubStream->SetsToRead() > 0) {
            const int32_t n = std::min<int32_t>(ReadBlock, FSubStream->SetsToRead());
            if (!FSubStream->Read(buf, n)) {
                QApplication::beep();
                break;
            }
            for (int32_t i = 0; i < n; ++i) {
                // Points of the cache that a small pan moved out of view are
                // left out; lines keep every point so the line stays whole.
                if (!Lines && !(xs.IsPointVisible(buf[i].X) && ys.IsPointVisible(buf[i].Y)))
                    continue;
                const QPoint d = toDisp(buf[i].X, buf[i].Y);
                if (Lines && first)
                    FDrawStyles->LineStart(d);
                first = false;
                FPoints.push_back(d);
                if (static_cast<int32_t>(FPoints.size()) >= BatchSize)
                    Flush(P);
            }
        }
        Flush(P);
    }
    if (FSubStreamInfo.LastIndex == FStreamRecIdx)
        return true;
    // Records stored since the cache was built follow from where the reader
    // stands.
    if (Lines)
        LinesPass(P);
    else
        PointsPass(P);
    return true;
}

// The common repaint in one pass over the cache where it lies in the store's
// views: simple dots on an image under linear scalers, each visible point
// mapped and written straight into the pixels (what DrawPointList and
// StampSimple do, without the point list). False, with nothing read (the
// canvas may hold the symbol's pen), where this does not apply.
bool TSingleCorr::CachedDotsDirect(TPass& P)
{
    const TAxis2D& A = *P.Axis;
    const TDispMap toDisp(A);
    const TGraphStyle& gs = GraphStyle();
    if (!toDisp.Linear() || gs.DotStyle() != TDotStyle::dsSimple || P.Info.TargetInfo->TargetDisplay() == tdPrinter)
        return false;
    TCanvas& c = P.Canvas;
    ApplyPaintTool(c, *P.Info.TargetInfo, P.Info.colWorkSpace, *gs.Symbol(), false);
    TDirectDots dots;
    if (!dots.Open(c, c.Resolve(c.Pen.Color)))
        return false;
    // points of the cache that a small pan moved out of view are left out
    const double xLo = A.XScaler()->UserLo(), xHi = A.XScaler()->UserHi();
    const double yLo = A.YScaler()->UserLo(), yHi = A.YScaler()->UserHi();
    const TCorrPointF* pts = nullptr;
    int32_t n;
    while ((n = FSubStream->ReadView(pts, std::numeric_limits<int32_t>::max())) > 0) {
        dots.Draw(n, [&](int32_t i, int& X, int& Y) {
            const double x = pts[i].X, y = pts[i].Y;
            if (!(xLo <= x && x <= xHi && yLo <= y && y <= yHi))
                return false;
            const QPoint d = toDisp.MapInRange(pts[i].X, pts[i].Y);
            X = d.x();
            Y = d.y();
            return true;
        });
    }
    if (n < 0)
        QApplication::beep();
    return true;
}

template <class F>
bool TSingleCorr::ForEachRecord(F&& Visit)
{
    // in place in the store's views, no copy
    const int32_t size = FTempStream->SetSize();
    const void* view = nullptr;
    int32_t n;
    // a loop of its own for the 2-D records: a copy of a known size is one
    // load, not a call
    const auto walk = [&](auto At) {
        const int32_t first = FTempStream->ReadIndex() - n;
        const auto* p = static_cast<const uint8_t*>(view);
        const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(size);
        for (int32_t i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>(i) * static_cast<size_t>(size);
            // the view's pages are read in order but the processor does not
            // fetch ahead across a page by itself
            if (at + PrefetchAhead < bytes)
                __builtin_prefetch(p + at + PrefetchAhead);
            if (!Visit(At(p + at))) {
                // the reader stays behind the record that ended the walk
                if (first + i + 1 < FTempStream->Count())
                    FTempStream->SetReadIndex(first + i + 1);
                return false;
            }
        }
        return true;
    };
    while ((n = FTempStream->ReadView(view, std::numeric_limits<int32_t>::max())) > 0) {
        bool more;
        if (size == int32_t(sizeof(TCorrData2D)))
            more = walk([](const uint8_t* p) { return RecordAt<sizeof(TCorrData2D)>(p); });
        else
            more = walk([size](const uint8_t* p) { return RecordAt(p, size); });
        if (!more)
            return true;
    }
    return n == 0;
}

void TSingleCorr::PointsPass(TPass& P)
{
    const TAxis2D& A = *P.Axis;
    const TScaler& xs = *A.XScaler();
    const TScaler& ys = *A.YScaler();
    const TDispMap toDisp(A);
    const QRect o = A.Origin();
    const int32_t gw = std::abs(o.width()) / P.Q, gh = std::abs(o.height()) / P.Q;
    const bool thin = FTempStream->SetsToRead() >= ThinLimit;
    if (thin)
        FGrid.Reset(gw + 1, gh + 1);
    const bool incremental = A.GetIsXIncremental();
    const float xHi = A.XUsHi();
    // The kept points with their grid cells, stored in the cache cell by
    // cell after the pass: a repaint from the cache then writes the image in
    // ascending addresses instead of all over it.
    FKept.clear();
    const bool ok = ForEachRecord([&](const TCorrData3D& r) {
        if (xs.IsPointVisible(r.XValue) && ys.IsPointVisible(r.YValue)) {
            const QPoint d = toDisp(r.XValue, r.YValue);
            if (thin) {
                const int32_t col = (d.x() - o.left()) / P.Q, row = (d.y() - o.top()) / P.Q;
                if (!FGrid.Mark(col, row))
                    return true;
                FKept.push_back({{r.XValue, r.YValue}, row, col});
            }
            FPoints.push_back(d);
            if (static_cast<int32_t>(FPoints.size()) >= BatchSize)
                Flush(P);
            return true;
        }
        // sorted by X: nothing further is visible
        return !(incremental && r.XValue > xHi);
    });
    if (!ok)
        QApplication::beep();
    FSubStreamInfo.LastIndex = FStreamRecIdx;
    Flush(P);
    if (!thin)
        FSubStreamInfo.Valid = false;
    else if (!StoreCellOrdered())
        FSubStreamInfo.Valid = false;
}

// The kept points sorted by grid row and, within a row, by grid column (one
// point per cell: ascending display X), then one write to the cache. Each
// point goes straight to its place, the number of marked cells before its
// own in the grid. A cache that cannot take the points is not used.
bool TSingleCorr::StoreCellOrdered()
{
    if (FKept.empty())
        return true;
    FGrid.Rank();
    FSorted.resize(FKept.size());
    for (const TCachedPoint& k : FKept)
        FSorted[FGrid.Order(k.Col, k.Row)] = k.Pt;
    return FSubStream->Write(FSorted.data(), static_cast<int32_t>(FSorted.size()));
}

void TSingleCorr::LinesPass(TPass& P)
{
    const TAxis2D& A = *P.Axis;
    const TDispMap toDisp(A);
    const bool incremental = A.GetIsXIncremental();
    const float xHi = A.XUsHi();
    constexpr int32_t Far = std::numeric_limits<int32_t>::min() / 2;
    QPoint last(Far, Far);
    bool firstRec = true;
    const bool ok = ForEachRecord([&](const TCorrData3D& r) {
        if (incremental && r.XValue > xHi)
            return false;
        const QPoint d = toDisp(r.XValue, r.YValue);
        if (firstRec) {
            // new records continue the line drawn before
            const bool cont = FSubStreamInfo.Valid && FSubStreamInfo.LastPoint.x() >= 0;
            FDrawStyles->LineStart(cont ? FSubStreamInfo.LastPoint : d);
            firstRec = false;
        }
        if (std::abs(int64_t(d.x()) - last.x()) <= P.Q && std::abs(int64_t(d.y()) - last.y()) <= P.Q)
            return true;
        FPoints.push_back(d);
        last = d;
        FSubStream->Write(TCorrPointF{r.XValue, r.YValue});
        if (static_cast<int32_t>(FPoints.size()) >= BatchSize)
            Flush(P);
        return true;
    });
    if (!ok)
        QApplication::beep();
    FSubStreamInfo.LastIndex = FStreamRecIdx;
    Flush(P);
}

void TSingleCorr::Flush(TPass& P)
{
    if (FPoints.empty())
        return;
    if (P.Lines)
        FSubStreamInfo.LastPoint = FPoints.back();
    DrawPointList(P);
}

void TSingleCorr::DrawPointList(TPass& P)
{
    if (FPoints.empty())
        return;
    TCanvas& c = P.Canvas;
    const TTargetInfo& ti = *P.Info.TargetInfo;
    const TGraphStyle& gs = GraphStyle();
    const bool printer = ti.TargetDisplay() == tdPrinter;
    if (gs.BarStyle() != TBarStyle::bsNone) {
        ApplyPaintTool(c, ti, P.Info.colWorkSpace, *gs.Line(), true);
        FDrawStyles->DrawLines(FPoints.data(), FPoints.size());
    }
    if (gs.DotStyle() != TDotStyle::dsNone) {
        ApplyPaintTool(c, ti, P.Info.colWorkSpace, *gs.Symbol(), false);
        if (gs.DotStyle() == TDotStyle::dsSimple) {
            if (printer) {
                c.Pen.Width = 1;
                for (const QPoint& p : FPoints)
                    FDrawStyles->DotSimplePrint(p);
            } else {
                StampSimple(c);
            }
        } else if (printer) {
            for (const QPoint& p : FPoints)
                FDrawStyles->DrawDot(p);
        } else {
            // The symbol is drawn once and stamped at every point; its image
            // is transparent where the symbol does not cover.
            if (!P.StampReady) {
                FDrawStyles->BuildSymbolMask(P.Stamp, nullptr, P.StampOffset);
                P.StampReady = true;
            }
            for (const QPoint& p : FPoints)
                c.Draw(p.x() - P.StampOffset, p.y() - P.StampOffset, P.Stamp);
        }
    }
    FPoints.clear();
}

// Each point sets the four pixels (x, y) .. (x + 1, y + 1): written straight
// into an image target, otherwise as one point primitive for the batch.
void TSingleCorr::StampSimple(TCanvas& C)
{
    QPainter* painter = C.Painter();
    if (!painter)
        return;
    const QColor col = C.Resolve(C.Pen.Color);
    TDirectDots dots;
    if (dots.Open(C, col)) {
        const QPoint* pts = FPoints.data();
        dots.Draw(static_cast<int32_t>(FPoints.size()), [pts](int32_t i, int& X, int& Y) {
            X = pts[i].x();
            Y = pts[i].y();
            return true;
        });
        return;
    }
    std::vector<QPoint> pts;
    pts.reserve(FPoints.size() * 4);
    for (const QPoint& p : FPoints) {
        pts.push_back(p);
        pts.emplace_back(p.x() + 1, p.y());
        pts.emplace_back(p.x() + 1, p.y() + 1);
        pts.emplace_back(p.x(), p.y() + 1);
    }
    painter->save();
    QPen pen(col);
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->drawPoints(pts.data(), static_cast<int>(pts.size()));
    painter->restore();
}

bool TSingleCorr::Clipped3D(const IAxis3D& Axis, float X, float Y, float Z) const
{
    if (!OnClipCheck3D)
        return false;
    const auto* box = dynamic_cast<const TAxis3D*>(&Axis);
    if (!box)
        return false;
    TURDVector3D v;
    v.User = {X, Y, Z};
    box->ScaleRotateDispEx(v);
    return !OnClipCheck3D(v);
}

void TSingleCorr::Paint3D(const TCorrPaintInfo& Info)
{
    TTargetInfo* ti = Info.TargetInfo;
    if (!ti || !ti->Canvas() || !Info.Axis3Di)
        return;
    const bool screen = ti->TargetDisplay() == tdScreen;
    if (screen ? !FVisible : !FPrintable)
        return;
    FDrawStyles->SetTargetInfo(ti);
    struct TGuard {
        TDrawStyles* D;
        ~TGuard() { D->SetTargetInfo(nullptr); }
    } guard{FDrawStyles.get()};
    if (OnPaint) {
        OnPaint();
        return;
    }
    const IAxis3D& A = *Info.Axis3Di;
    TPass P{Info, *ti->Canvas(), nullptr, 1, false, false, QImage(), 0};
    P.Q = ti->PenWidth300(5);
    P.Lines = GraphStyle().BarStyle() != TBarStyle::bsNone;
    FPoints.clear();
    if (Info.AllPoints)
        ResetRead();
    bool first = true;
    const bool ok = ForEachRecord([&](const TCorrData3D& r) {
        if (Clipped3D(A, r.XValue, r.YValue, r.ZValue))
            return true;
        QPoint d;
        A.FastUserToDisplay(r.XValue, r.YValue, r.ZValue, d);
        if (first && P.Lines)
            FDrawStyles->LineStart(d);
        first = false;
        FPoints.push_back(d);
        if (static_cast<int32_t>(FPoints.size()) >= BatchSize)
            DrawPointList(P);
        return true;
    });
    if (!ok)
        QApplication::beep();
    DrawPointList(P);
}

// ---------------------------------------------------------------- hit tests

namespace {

// Puts the store's reader back where it stood when the hit test began.
struct TReaderKeeper {
    TMMapTempStream& S;
    int32_t Pos;
    explicit TReaderKeeper(TMMapTempStream& AS) : S(AS), Pos(AS.ReadIndex()) {}
    ~TReaderKeeper()
    {
        if (!S.CheckReadIndex(Pos) && Pos == S.Count() && Pos > 0 && S.SetReadIndex(Pos - 1)) {
            // the reader stood at the end: read the last set to get there
            TCorrData3D r;
            S.Read(&r, 1);
        }
    }
};

int32_t HitRadius(const TMouseClickInfo& M)
{
    return M.CatchRadius + std::max(0, DiagramDefaults.SymbolSize - 3);
}

}  // namespace

namespace {

// Fills the hit from the record (Found is left alone).
void TakeRecord(TMouseClickInfo& M, const TCorrData3D& Rec, const QPoint& D, float Distance, bool WithZ)
{
    M.Distance = Distance;
    M.DispPoint = D;
    M.UserX = Rec.XValue;
    M.UserY = Rec.YValue;
    if (WithZ)
        M.UserZ = Rec.ZValue;
    M.Index = Rec.Index;
    M.DSetNo = Rec.DSetNo;
}

// Makes the record the hit when its display point D lies within the search's
// best squared distance (Best, lowered on success) and closer than a hit
// found before; IsVisible (when given) must accept it as well.
template <class V>
bool TakeCloser(TMouseClickInfo& M, int64_t& Best, const QPoint& D, const TCorrData3D& Rec, bool WithZ, V IsVisible)
{
    const int64_t dx = int64_t(D.x()) - M.X, dy = int64_t(D.y()) - M.Y;
    const int64_t d2 = dx * dx + dy * dy;
    const float dist = static_cast<float>(std::sqrt(double(d2)));
    if (d2 >= Best || (M.Found && !(M.Distance > dist)) || !IsVisible())
        return false;
    Best = d2;
    TakeRecord(M, Rec, D, dist, WithZ);
    M.Found = true;
    return true;
}

}  // namespace

bool TSingleCorr::FindClosestPoint2D(const IAxis2D& Axis, TMouseClickInfo& M)
{
    if (FTempStream->Count() == 0)
        return false;
    TReaderKeeper keep(*FTempStream);
    const int32_t r = HitRadius(M);
    double x1, y1, x2, y2;
    Axis.DispToUser(M.X - r, M.Y - r, x1, y1);
    Axis.DispToUser(M.X + r, M.Y + r, x2, y2);
    const double left = std::min(x1, x2), right = std::max(x1, x2);
    const double top = std::min(y1, y2), bottom = std::max(y1, y2);
    const bool incremental = Axis.GetIsXIncremental();
    if (incremental) {
        if (!FastFindXValue(left))
            return false;
        FTempStream->SetReadIndex(std::max(0, FTempStream->ReadIndex() - 1));
    } else {
        ResetRead();
    }
    int64_t best = int64_t(r) * r;
    bool result = false;
    ForEachRecord([&](const TCorrData3D& rec) {
        if (rec.XValue >= left && rec.XValue < right && rec.YValue >= top && rec.YValue < bottom) {
            QPoint d;
            Axis.UserToDisp(rec.XValue, rec.YValue, d);
            if (TakeCloser(M, best, d, rec, false, [] { return true; }))
                result = true;
            return true;
        }
        return !(incremental && rec.XValue > right);
    });
    return result;
}

bool TSingleCorr::FindClosestPoint3D(const IAxis3D& Axis, TMouseClickInfo& M)
{
    if (FTempStream->Count() == 0)
        return false;
    TReaderKeeper keep(*FTempStream);
    const int32_t r = HitRadius(M);
    TPoint3D p1, p2;
    Axis.ScreenToUser(QPoint(M.X, M.Y), r, p1, p2);
    const TPoint3D lo{std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::min(p1.Z, p2.Z)};
    const TPoint3D hi{std::max(p1.X, p2.X), std::max(p1.Y, p2.Y), std::max(p1.Z, p2.Z)};
    if (!FastFindXValue(lo.X))
        return false;
    int64_t best = int64_t(r) * r;
    bool result = false;
    ForEachRecord([&](const TCorrData3D& rec) {
        if (rec.XValue < lo.X || rec.XValue > hi.X || rec.YValue < lo.Y || rec.YValue > hi.Y || rec.ZValue < lo.Z ||
            rec.ZValue > hi.Z)
            return true;
        QPoint d;
        Axis.FastUserToDisplay(rec.XValue, rec.YValue, rec.ZValue, d);
        const auto visible = [&] {
            QPoint sd;
            bool v = false;
            Axis.UserToScreenEx(rec.XValue, rec.YValue, rec.ZValue, sd, v);
            return v;
        };
        if (TakeCloser(M, best, d, rec, true, visible))
            result = true;
        return true;
    });
    return result;
}

bool TSingleCorr::FindIndex2D(int32_t AIndex, const IAxis2D& Axis, TMouseClickInfo& M)
{
    if (!Axis.Valid())
        return false;
    TCorrData3D rec;
    if (!FTempStream->FastFindIndex(AIndex, 0, true, true, &rec))
        return false;
    QPoint d;
    Axis.UserToDisp(rec.XValue, rec.YValue, d);
    TakeRecord(M, rec, d, 0, false);
    return true;
}

bool TSingleCorr::FindIndex3D(int32_t AIndex, const IAxis3D& Axis, TMouseClickInfo& M)
{
    if (!Axis.Valid())
        return false;
    TCorrData3D rec;
    if (!FTempStream->FastFindIndex(AIndex, 0, true, true, &rec))
        return false;
    if (FTempStream->SetSize() < int32_t(sizeof(TCorrData3D)))
        rec.ZValue = 0;
    if (Clipped3D(Axis, rec.XValue, rec.YValue, rec.ZValue))
        return false;
    QPoint d;
    bool visible = false;
    Axis.UserToScreenEx(rec.XValue, rec.YValue, rec.ZValue, d, visible);
    if (!visible)
        return false;
    TakeRecord(M, rec, d, 0, true);
    return true;
}

// ---------------------------------------------------------------- TMultiCorr

TMultiCorr::TMultiCorr(TCorrDataType ACorrDataType) : FCorrDataType(ACorrDataType) {}

TMultiCorr::~TMultiCorr() = default;

TSingleCorr* TMultiCorr::AddPlane()
{
    auto c = std::make_unique<TSingleCorr>(FCorrDataType == cor3D ? 20 : 16);
    TGraphStyle s = c->GraphStyle();
    s.SetDotStyle(TDotStyle::dsCircle);
    c->SetGraphStyle(s);
    FPlaneList.push_back(std::move(c));
    return FPlaneList.back().get();
}

std::vector<std::unique_ptr<TSingleCorr>> TMultiCorr::TakePlanes()
{
    std::vector<std::unique_ptr<TSingleCorr>> planes;
    planes.swap(FPlaneList);
    return planes;
}

void TMultiCorr::AddPlane(std::unique_ptr<TSingleCorr> Plane)
{
    if (Plane)
        FPlaneList.push_back(std::move(Plane));
}

void TMultiCorr::SetPlanes(int32_t Value)
{
    Value = std::max(0, Value);
    while (Planes() > Value)
        FPlaneList.pop_back();
    while (Planes() < Value)
        AddPlane();
}

void TMultiCorr::Assign(TMultiCorr& Source)
{
    if (&Source == this)
        return;
    if (FCorrDataType != Source.FCorrDataType) {
        // the record size changes: the clouds are made anew
        FPlaneList.clear();
        FCorrDataType = Source.FCorrDataType;
    }
    SetPlanes(Source.Planes());
    ResetWrite();
    for (int32_t i = 0; i < Planes(); ++i)
        FPlaneList[i]->Assign(*Source.FPlaneList[i]);
}

bool TMultiCorr::ResetWrite()
{
    for (auto& c : FPlaneList)
        if (!c->ResetWrite())
            return false;
    return true;
}

int32_t TMultiCorr::GetPointsToDraw(bool AllPoints) const
{
    int64_t n = 0;
    for (const auto& c : FPlaneList)
        n += AllPoints ? c->TempStream().Count() : c->TempStream().SetsToRead();
    return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

int32_t TMultiCorr::GetCount() const { return GetPointsToDraw(true); }

TSingleCorr* TMultiCorr::GetPlane(int32_t Index) const
{
    if (Index < 1 || Index > Planes())
        return nullptr;
    return FPlaneList[Index - 1].get();
}

void TMultiCorr::Paint2D(const TCorrPaintInfo& Info)
{
    if (FReverseDraw)
        for (auto it = FPlaneList.rbegin(); it != FPlaneList.rend(); ++it)
            (*it)->Paint2D(Info);
    else
        for (auto& c : FPlaneList)
            c->Paint2D(Info);
}

void TMultiCorr::Paint3D(const TCorrPaintInfo& Info)
{
    if (FReverseDraw)
        for (auto it = FPlaneList.rbegin(); it != FPlaneList.rend(); ++it)
            (*it)->Paint3D(Info);
    else
        for (auto& c : FPlaneList)
            c->Paint3D(Info);
}

template <class F>
bool TMultiCorr::FindClosest(TMouseClickInfo& M, F Find)
{
    // One working copy goes from the last cloud to the first, so each cloud
    // reports only a point closer than the best so far.
    TMouseClickInfo work = M;
    bool result = false;
    for (int32_t i = Planes(); i >= 1; --i) {
        if (!Find(*FPlaneList[i - 1], work))
            continue;
        if (!result || work.Distance < M.Distance) {
            M = work;
            M.PlaneIndex = i;
            result = true;
        }
    }
    return result;
}

bool TMultiCorr::FindClosestPoint2D(const IAxis2D& Axis, TMouseClickInfo& M)
{
    return FindClosest(M, [&Axis](TSingleCorr& c, TMouseClickInfo& W) { return c.FindClosestPoint2D(Axis, W); });
}

bool TMultiCorr::FindClosestPoint3D(const IAxis3D& Axis, TMouseClickInfo& M)
{
    return FindClosest(M, [&Axis](TSingleCorr& c, TMouseClickInfo& W) { return c.FindClosestPoint3D(Axis, W); });
}

template <class F>
bool TMultiCorr::FindIndex(int32_t APlane, TMouseClickInfo& M, F Find)
{
    for (int32_t i = 1; i <= Planes(); ++i) {
        if (APlane > 0 && i != APlane)
            continue;
        if (Find(*FPlaneList[i - 1], M)) {
            M.PlaneIndex = i;
            return true;
        }
    }
    return false;
}

bool TMultiCorr::FindIndex2D(int32_t APlane, int32_t AIndex, const IAxis2D& Axis, TMouseClickInfo& M)
{
    return FindIndex(APlane, M,
                     [AIndex, &Axis](TSingleCorr& c, TMouseClickInfo& W) { return c.FindIndex2D(AIndex, Axis, W); });
}

bool TMultiCorr::FindIndex3D(int32_t APlane, int32_t AIndex, const IAxis3D& Axis, TMouseClickInfo& M)
{
    return FindIndex(APlane, M,
                     [AIndex, &Axis](TSingleCorr& c, TMouseClickInfo& W) { return c.FindIndex3D(AIndex, Axis, W); });
}
