#pragma once
// The base of every diagram control: the plot rectangle from four margins
// counted in characters and text lines of the current target (so a diagram
// lays itself out alike on screen, in a bitmap and on paper), the mouse
// protocol of the diagrams, hit testing on clicks and the speech-bubble
// hint that shows what a click hit.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "base/ui/basctrl.h"

class QKeyEvent;
class QMouseEvent;

// Shift and button state of a mouse or key event.
enum TShiftFlag : uint16_t {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
using TShiftState = uint16_t;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// The shift state of the modifiers and buttons held.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// A hit of a click: filled by the hit tests of the concrete diagrams and
// passed to the hint and the hit event. A hit test starts from a record
// that is zero except X, Y and Shift.
struct TMouseClickInfo {
    int32_t X = 0, Y = 0;        // clicked point in control pixels
    TShiftState Shift = 0;
    int32_t CatchRadius = 0;     // pixels within which a point counts as hit
    bool NoHint = false;         // a double-click hit shows no hint and fires no hit event
    bool Found = false;
    bool RightAxes = false;      // the hit belongs to the second axis system
    bool IsGraph = false;        // a graph plane point, not a point-cloud point
    float Distance = 0;          // pixels from the click to the point found
    int32_t PlaneIndex = 0;      // 1-based data set within its layer
    int32_t Index = 0;           // record index; -1 for graph hits
    int32_t DSetNo = 0;
    float Value = 0;             // free for the users of the record
    QPoint DispPoint;            // where the hint arrow points
    double UserX = 0, UserY = 0, UserZ = 0;
};

// Hook objects a container binds to a diagram's paint events. The first
// two hooks are called by nobody; their parameter records are opaque.
struct TPainterParams {
    QPoint Point;
    bool Flag1 = false;
    bool Flag2 = false;
};

class TPainter {
public:
    virtual ~TPainter() = default;
    // The hooks in their order; the first two clear both flags of each
    // record, the others do nothing.
    virtual void Hook1(TPainterParams& A, TPainterParams& B);
    virtual void Hook2(TPainterParams& A, TPainterParams& B, TPainterParams& C);
    virtual void Hook3() {}
    virtual void Hook4() {}
};

class TPainter2D : public TPainter {
public:
    // The post-paint handler of a combined 2-D diagram.
    virtual void PostPaint(TBasicControl* /*Sender*/) {}
    virtual bool Query() { return false; }
    virtual void Notify() {}
};

class TDiagram : public TBasicControl {
    Q_OBJECT
public:
    explicit TDiagram(QWidget* AOwner = nullptr);

    // Margins in average character widths and in text lines of the target
    // font; a negative value computes no margin on that side. The screen's
    // paints widen the side margins for wide labels (the next paint has
    // room); an output (print, preview, page image) starts from the margins
    // set here and takes the room its own labels need within its paint,
    // leaving these as they are.
    float CharsAtLeft() const { return FCharsAtLeft; }
    void SetCharsAtLeft(float v);
    float CharsAtRight() const { return FCharsAtRight; }
    void SetCharsAtRight(float v);
    float LinesOnTop() const { return FLinesOnTop; }
    void SetLinesOnTop(float v);
    float LinesOnBottom() const { return FLinesOnBottom; }
    void SetLinesOnBottom(float v);
    int32_t ID() const { return FID; }
    void SetID(int32_t v);
    bool ShowID() const { return FShowID; }
    void SetShowID(bool v);
    bool Frame3D() const { return FFrame3D; }

    // The plot rectangle of the last computation (right and bottom
    // exclusive: left + width, top + height).
    QRect PlotRect() const { return FPlotRect; }

    // Computes PlotRect from the current target; nothing for a screen
    // target while the control is not showing.
    virtual void CalcPlotRect();
    // Called by CalcPlotRect with the output rectangle and the plot the
    // margins leave of it, on the target being laid out: may narrow the
    // plot to give a strip beside it to something of its own (a colour
    // bar), so that the plot's data never lies under it.
    std::function<void(const QRect& Out, QRect& Plot)> OnPlotRect;
    // The plot rectangle that the margins leave of the output rectangle R
    // for an average character width tw and a text height th.
    QRect PlotRectFor(const QRect& R, int32_t tw, int32_t th) const;
    // Prepares the screen target and its colours again.
    virtual void RefreshTarget();
    // Tick length of the current target: text height div 3.
    virtual int32_t TickLength();

    void EndPrint() override;

protected:
    void DoPaint() override;
    // Widens the side margins of the current target to at least Lo and Hi
    // characters (a negative margin only where Always); true when one grew.
    // On the screen the margins above grow, on an output those of its
    // paint alone.
    bool GrowMargins(int32_t Lo, int32_t Hi, bool Always);

    // The mouse and key protocol of the diagrams, fed from Qt's events. A
    // double click arrives as a press with ssDouble.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void KeyDown(int& Key, TShiftState Shift);

    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    QRect FPlotRect;

private:
    void ChangeMargin(float& field, float v);

    float FCharsAtLeft = 5;
    float FCharsAtRight = 2;
    // The side margins as they were set, before the screen's paints widened
    // them, and those of the output being painted.
    float FSetCharsAtLeft = 5;
    float FSetCharsAtRight = 2;
    float FOutCharsAtLeft = 5;
    float FOutCharsAtRight = 2;
    float FLinesOnTop = 0.5f;
    float FLinesOnBottom = 1;
    int32_t FID = 0;
    bool FShowID = false;
    bool FFrame3D = true;
};

class THintInfo;

class TDiagramWithHint : public TDiagram {
    Q_OBJECT
public:
    explicit TDiagramWithHint(QWidget* AOwner = nullptr);
    ~TDiagramWithHint() override;

    using THitEvent = std::function<void(TDiagramWithHint* Sender, const TMouseClickInfo& Info)>;
    using TGetHintTextEvent = std::function<void(TDiagramWithHint* Sender, const TMouseClickInfo& Info, QString& Text)>;

    TNotifyEvent OnHideHint;
    THitEvent OnHit;
    TGetHintTextEvent OnGetHintText;
    // The gestures: HintsEnabled is the master switch and enables the
    // double click; Ctrl+left and Ctrl+right clicks need their own flag.
    bool HintsEnabled = false;
    bool HintOnCtrlClick = false;
    bool HintOnCtrlRightClick = false;

    virtual void HintText(const TMouseClickInfo& Info, QString& Text);
    // Fills Info for a click point; the base hits nothing.
    virtual bool HitTest(const QPoint& Point, TMouseClickInfo& Info);
    virtual void ShowHitHint(const TMouseClickInfo& Info);
    virtual void SetDefaultView() {}
    virtual void VerifyView() {}

    void CreateHintInfo();
    void ShowHintAt(const QPoint& Point, const QString& Text);
    void HideHint();
    THintInfo* HintInfo() const { return FHintInfo; }
    TGhostList& GhostList() { return FGhostList; }
    // Whether the last right press keeps the context menu from opening (a
    // hint shown by Ctrl+right click, or Ctrl held).
    bool PopupSuppressed() const { return FPopupSuppressed; }

protected:
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    TGhostList FGhostList;
    THintInfo* FHintInfo = nullptr;
    bool FPopupSuppressed = false;
};

// The blue speech bubble over a diagram, with an arrow to the point it is
// for; above the point unless there is no room.
class THintInfo : public TGhostControl {
    Q_OBJECT
public:
    explicit THintInfo(QWidget* AOwner = nullptr);

    // Shows AHint (lines split at carriage returns) for the point (X, Y) of
    // the parent.
    void ShowInfo(int X, int Y, const QString& AHint);
    // Sizes the bubble to its text and places it at its point, at least 2
    // pixels inside the parent.
    void AdjustSize();

    QString Caption() const { return FCaption; }
    QStringList Lines() const { return FLines; }
    QRect TextBox() const { return FTextBox; }
    QPoint Arrow() const { return FArrow; }
    bool IsUp() const { return FIsUp; }
    int32_t YOfs() const { return FYOfs; }

protected:
    bool GetAlignExtents(QSize& ASize) override;
    void DoPaint() override;

private:
    int32_t FYOfs = 10;
    QRect FTextBox;
    QStringList FLines;
    QPoint FArrow;
    bool FIsUp = false;
    int32_t FX = 0, FY = 0;
    QString FCaption;
};
