#pragma once
// The frame of one diagram: five header labels (top, info, left, right,
// bottom), two legends (bottom, right) and a comment around the diagram,
// all sharing one text-macro evaluator. Dragging one container onto another
// of the same arranger tree exchanges or shifts the two in the flattened
// order of the outermost arranger.
#include <QPointer>
#include <memory>
#include <vector>

#include "diagram/contain.h"

class TLabelLegend;
class TLegendControl;
class TFieldEvaluator;
class TArranger;

enum TDragDropOperation { ddoNOP, ddoPositionExchange, ddoPositionShift };

class TDiagramContainer : public TControlContainer {
    Q_OBJECT
public:
    explicit TDiagramContainer(QWidget* AOwner = nullptr);
    ~TDiagramContainer() override;

    TLabelLegend* HeaderTop() const { return FHeaderTop; }
    TLabelLegend* HeaderInfo() const { return FHeaderInfo; }
    TLabelLegend* HeaderLeft() const { return FHeaderLeft; }
    TLabelLegend* HeaderRight() const { return FHeaderRight; }
    TLabelLegend* HeaderBot() const { return FHeaderBot; }
    TLegendControl* Legend() const { return FLegend; }
    TLegendControl* LegendR() const { return FLegendR; }
    TLabelLegend* Comment() const { return FComment; }
    TBasicControl* Diagram() const { return FDiagram; }
    virtual void SetDiagram(TBasicControl* AValue);
    // Descendants reload their diagram and texts.
    virtual void DiagramChanged(bool /*ForceRefresh*/) {}
    TFieldEvaluator* FieldEvaluator() const { return FEvaluator.get(); }
    TDragDropOperation DragOperation() const { return FDragOperation; }
    bool UpdateAfterClipboard() const { return FUpdateAfterClipboard; }
    void SetUpdateAfterClipboard(bool v) { FUpdateAfterClipboard = v; }
    // After a drag exchanged or shifted containers; Sender is the target.
    TNotifyEvent OnModified;

    // Copies the texts and settings of the headers, legends and comment.
    void Assign(const TDiagramContainer& Source);
    QAction* AddUndoMouseZoomMenu();
    QAction* MitUndoMouseZoom() const { return FMitUndoMouseZoom; }
    // Repaints every label and legend that shows a macro and collects those
    // whose macros change while shown (the hot list).
    void InvalidateMacroLabels();
    // Repaints the hot list; places the bands again once when one of them
    // grew.
    void InvalidateHotMacroLabels();
    const std::vector<QPointer<TBasicControl>>& LabelHotList() const { return FLabelHotList; }

    // Start dragging this container at once; the drop exchanges or shifts.
    void BeginDragPositionExchange();
    void BeginDragPositionShift();
    // Ends a drag this container started (also on Escape).
    void EndDrag();

    void ClientDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept) override;
    void ClientDragDrop(QObject* Sender, QObject* Source, int X, int Y) override;
    void DoPopup() override;
    // Opens "Bitmap to Clipboard/File" for this container.
    void DoCopyBmpClipbrd() override;
    void UpdateControlUI() override;

    // The MIME type of a container drag (in-process only).
    static const char* const DragMimeType;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // The operation of a drag this container runs (set by the drag start).
    void SetDragOperation(TDragDropOperation v) { FDragOperation = v; }

private:
    void StartDrag(TDragDropOperation Operation);
    void UndoMouseZoomClick();

    QAction* FMitUndoMouseZoom = nullptr;
    TLabelLegend* FHeaderTop = nullptr;
    TLabelLegend* FHeaderInfo = nullptr;
    TLabelLegend* FHeaderLeft = nullptr;
    TLabelLegend* FHeaderRight = nullptr;
    TLabelLegend* FHeaderBot = nullptr;
    TLegendControl* FLegend = nullptr;
    TLegendControl* FLegendR = nullptr;
    TLabelLegend* FComment = nullptr;
    QPointer<TBasicControl> FDiagram;
    std::unique_ptr<TFieldEvaluator> FEvaluator;
    TDragDropOperation FDragOperation = ddoNOP;
    std::vector<QPointer<TBasicControl>> FLabelHotList;
    bool FUpdateAfterClipboard = false;
};
