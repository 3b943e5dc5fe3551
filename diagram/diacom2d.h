#pragma once
// The 2-D diagram with data layers: a multi-graph and a set of point clouds
// for each of its two axis systems (primary on the left, secondary on the
// right). The layers are painted after the frame and axes, between two hooks
// for the owners' own drawing; a failing layer is reported after the paint
// and the next layer is still painted. RefreshTarget draws only the cloud
// records stored since the last paint; HitTest finds the cloud or graph
// point nearest to a click.
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "diagram/bar2d.h"
#include "diagram/corrtool.h"
#include "diagram/diagram2d.h"

class TCombiDiagram2D : public TDiagram2D {
    Q_OBJECT
public:
    explicit TCombiDiagram2D(QWidget* AOwner = nullptr);
    ~TCombiDiagram2D() override;

    using THitTestEvent = std::function<bool(TCombiDiagram2D* Sender, TMouseClickInfo& Info)>;
    using TGraphHitEvent = std::function<void(TCombiDiagram2D* Sender, TMouseClickInfo& Info)>;

    // Hit radius in pixels at 96 pixels per inch.
    int32_t CatchRadius = 5;
    TNotifyEvent OnBeforeLayers;
    TNotifyEvent OnAfterLayers;
    // The owner's own hit test: asked when no layer point was found, and
    // alone when Ctrl is held.
    THitTestEvent OnHitTest;
    TGraphHitEvent OnGraphHit;
    // The wait cursor while more than 20000 cloud points are painted.
    bool HourglassOnPaint = false;

    TMultiGraph& MultiGraphL() { return *FMultiGraphL; }
    TMultiGraph& MultiGraphR() { return *FMultiGraphR; }
    TMultiCorr& MultiCorrL() { return *FMultiCorrL; }
    TMultiCorr& MultiCorrR() { return *FMultiCorrR; }

    // Takes over both axis systems and both cloud layers (not the graphs).
    void Assign(TCombiDiagram2D* Source);
    bool ZoomToUserRect(const QRectF& R) override;
    bool HitTest(const QPoint& Point, TMouseClickInfo& Info) override;
    // The incremental update: with an off-screen image, the graphs and the
    // new cloud records are painted into the cached image and a repaint is
    // asked for; without one the whole diagram is repainted.
    void RefreshTarget() override;

    // The first line of the message a failing layer shows.
    static QString PaintErrorText(const QString& AFailure);

protected:
    virtual void PaintBeforeLayers();
    virtual void PaintAfterLayers();
    // One layer each; derived classes and tests may wrap them.
    virtual void PaintGraphLayer(TMultiGraph& AGraph, TAxis2D& AAxis);
    virtual void PaintCloudLayer(TMultiCorr& AClouds, const TCorrPaintInfo& AInfo);
    void DoPaint() override;

private:
    // Runs one layer step; a failure is reported after the paint, each
    // distinct text once until a paint completes without a failure.
    template <class F>
    void Trapped(const char* AFailure, F Step);
    void PaintGraphs(bool AUpdate);
    // The paint information of the cloud layers on the current target.
    TCorrPaintInfo CloudPaintInfo(bool AllPoints);

    std::unique_ptr<TMultiGraph> FMultiGraphL;
    std::unique_ptr<TMultiGraph> FMultiGraphR;
    std::unique_ptr<TMultiCorr> FMultiCorrL;
    std::unique_ptr<TMultiCorr> FMultiCorrR;
    QSet<QString> FReported;
    bool FFailed = false;
};
