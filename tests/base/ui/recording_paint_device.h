/*
 * Turns painting into a list of records. The device hands QPainter its engine; updateState keeps
 * the latest pen, brush, font and transform, and the draw methods add records that Make has
 * stamped with copies of them. The integer versions convert their input and pass it to the
 * floating point ones, so each kind is recorded in one place. The list keeps the drawing order and
 * grows over several paints until Clear is called.
 */
#pragma once
// A paint device for tests that records the primitives drawn on it, with
// the pen, brush, font and transform in force, instead of rasterising them.
// Tests of painting code check what was asked to be drawn:
//
//     TRecordingPaintDevice dev(400, 300, 96);
//     TCanvas c; c.Begin(&dev); ... c.End();
//     for (const auto& p : dev.Primitives()) ...
//
// Points and rectangles are recorded in device coordinates (the transform
// applied). Header-only, so every test folder can include it as
// "base/ui/recording_paint_device.h".
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <vector>

// Only the fields that belong to the kind are filled, the others keep their defaults, so look at
// kind before reading the geometry.
struct TRecordedPrimitive {
    enum Kind { Line, Rect, Ellipse, Polygon, Polyline, Path, Points, Text, Image } kind = Line;
    QPolygonF points;   // Line: two points; Polygon/Polyline/Points: all points
    QRectF rect;        // Rect, Ellipse, Image target; Path and Text bounds
    QString text;       // Text
    QPen pen;
    QBrush brush;
    QFont font;
    QTransform transform;  // the transform in force
    QSize imageSize;       // Image
};

class TRecordingPaintEngine : public QPaintEngine {
public:
    // With all features claimed QPainter does not emulate any, transforms included. Shapes
    // therefore arrive in logical coordinates, and each draw method has to apply FTransform
    // itself.
    TRecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // Neither the list nor the kept state is cleared here, so a second paint adds to the records
    // of the first.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the parts flagged as dirty are taken over; the others keep the value of an earlier
    // call.
    void updateState(const QPaintEngineState& s) override
    {
        const auto f = s.state();
        if (f & DirtyPen)
            FPen = s.pen();
        if (f & DirtyBrush)
            FBrush = s.brush();
        if (f & DirtyFont)
            FFont = s.font();
        if (f & DirtyTransform)
            FTransform = s.transform();
    }

    // One record for each line, even when a single call brings several.
    void drawLines(const QLineF* lines, int n) override
    {
        for (int i = 0; i < n; ++i) {
            auto p = Make(TRecordedPrimitive::Line);
            p.points << FTransform.map(lines[i].p1()) << FTransform.map(lines[i].p2());
            FItems.push_back(p);
        }
    }
    void drawLines(const QLine* lines, int n) override
    {
        for (int i = 0; i < n; ++i) {
            const QLineF l(lines[i]);
            drawLines(&l, 1);
        }
    }
    void drawRects(const QRectF* rects, int n) override
    {
        for (int i = 0; i < n; ++i) {
            auto p = Make(TRecordedPrimitive::Rect);
            // Gives the upright box around the mapped rectangle. At scale 2, a 10 by 20 rectangle
            // at (5, 5) is recorded as 20 by 40 at (10, 10); under a rotation the box can be
            // larger than the shape.
            p.rect = FTransform.mapRect(rects[i]);
            FItems.push_back(p);
        }
    }
    void drawRects(const QRect* rects, int n) override
    {
        for (int i = 0; i < n; ++i) {
            const QRectF r(rects[i]);
            drawRects(&r, 1);
        }
    }
    void drawEllipse(const QRectF& r) override
    {
        auto p = Make(TRecordedPrimitive::Ellipse);
        p.rect = FTransform.mapRect(r);
        FItems.push_back(p);
    }
    void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
    void drawPolygon(const QPointF* pts, int n, PolygonDrawMode mode) override
    {
        // Only an open line is told apart. The fill rules all become Polygon, and the rule itself
        // is not recorded.
        auto p = Make(mode == PolylineMode ? TRecordedPrimitive::Polyline : TRecordedPrimitive::Polygon);
        for (int i = 0; i < n; ++i)
            p.points << FTransform.map(pts[i]);
        FItems.push_back(p);
    }
    void drawPolygon(const QPoint* pts, int n, PolygonDrawMode mode) override
    {
        QPolygonF f;
        for (int i = 0; i < n; ++i)
            f << QPointF(pts[i]);
        drawPolygon(f.constData(), n, mode);
    }
    void drawPoints(const QPointF* pts, int n) override
    {
        // Unlike lines and rectangles, all points of a call share one record.
        auto p = Make(TRecordedPrimitive::Points);
        for (int i = 0; i < n; ++i)
            p.points << FTransform.map(pts[i]);
        FItems.push_back(p);
    }
    void drawPoints(const QPoint* pts, int n) override
    {
        QPolygonF f;
        for (int i = 0; i < n; ++i)
            f << QPointF(pts[i]);
        drawPoints(f.constData(), n);
    }
    void drawPath(const QPainterPath& path) override
    {
        auto p = Make(TRecordedPrimitive::Path);
        // Only the bounds are kept, not the outline. The path is mapped first, so the box fits the
        // shape as transformed.
        p.rect = FTransform.map(path).boundingRect();
        FItems.push_back(p);
    }
    // Handling text here keeps it readable as a string, where the base class would draw it as a
    // path. The mapped position is the single entry in points.
    void drawTextItem(const QPointF& pos, const QTextItem& item) override
    {
        auto p = Make(TRecordedPrimitive::Text);
        p.text = item.text();
        p.font = item.font();
        p.points << FTransform.map(pos);
        FItems.push_back(p);
    }
    // The source rectangle is left out: rect is the target area and imageSize the size of the
    // whole pixmap, so a test can see the scaling by comparing them.
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF&) override
    {
        auto p = Make(TRecordedPrimitive::Image);
        p.rect = FTransform.mapRect(r);
        p.imageSize = pm.size();
        FItems.push_back(p);
    }
    void drawImage(const QRectF& r, const QImage& img, const QRectF&, Qt::ImageConversionFlags) override
    {
        auto p = Make(TRecordedPrimitive::Image);
        p.rect = FTransform.mapRect(r);
        p.imageSize = img.size();
        FItems.push_back(p);
    }

    std::vector<TRecordedPrimitive> FItems;

private:
    // The state is copied into the record, so later changes of pen or transform do not alter what
    // is already recorded.
    TRecordedPrimitive Make(TRecordedPrimitive::Kind k) const
    {
        TRecordedPrimitive p;
        p.kind = k;
        p.pen = FPen;
        p.brush = FBrush;
        p.font = FFont;
        p.transform = FTransform;
        return p;
    }
    QPen FPen;
    QBrush FBrush;
    QFont FFont;
    QTransform FTransform;
};

class TRecordingPaintDevice : public QPaintDevice {
public:
    TRecordingPaintDevice(int width, int height, int ppi = 96) : FWidth(width), FHeight(height), FPPI(ppi) {}
    QPaintEngine* paintEngine() const override { return &FEngine; }
    // Refers to the live list. Drawing more or calling Clear makes references to its elements
    // invalid, so copy what has to last.
    const std::vector<TRecordedPrimitive>& Primitives() const { return FEngine.FItems; }
    void Clear() { FEngine.FItems.clear(); }
    // The primitives of one kind.
    std::vector<TRecordedPrimitive> OfKind(TRecordedPrimitive::Kind k) const
    {
        // These are copies in drawing order, which stay valid after Clear.
        std::vector<TRecordedPrimitive> r;
        for (const auto& p : FEngine.FItems)
            if (p.kind == k)
                r.push_back(p);
        return r;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return FWidth;
        case PdmHeight: return FHeight;
        // Whole number arithmetic for 25.4 mm per inch, rounded down: 400 pixels at 96 ppi are
        // 101600 / 960 = 105 mm.
        case PdmWidthMM: return FWidth * 254 / (FPPI * 10);
        case PdmHeightMM: return FHeight * 254 / (FPPI * 10);
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return FPPI;
        case PdmDevicePixelRatio: return 1;
        // Qt expects this ratio multiplied by its fixed scale; it stands for the same ratio of 1
        // as the line above.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    int FWidth, FHeight, FPPI;
    // Mutable because paintEngine() is const but has to return an engine that painting can change.
    mutable TRecordingPaintEngine FEngine;
};
