#pragma once
// The axis box of an OpenGL 3-D diagram: three walls, the visible box
// edges, ticks, labels, grid lines and titles, laid out again for the
// camera of every rendering, and the IAxis3D queries in GL terms.
//
// The axis maps user values through one scaler per axis onto the local box
// of its target (the diagram's Container_Cube, half extents FAABB). The
// layout (which vertex is rear, which edges are front, tick vectors, label
// anchors and their hiding, grid polylines) is computed on the CPU by
// UpdateAxis from the rendering's matrices into lists: the GL code only
// draws the lines and walls, and the texts are drawn with QPainter on the
// read-back picture where the depth picture shows their anchor (the test
// d - 0.9999 z > -0.0001 of the anchor's depth z against the buffer's d).
//
// Vertices and edges are numbered as in diagram/cube3d.h.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "base/colortype.h"
#include "base/hugecmnt.h"
#include "diagram/axis3d.h"
#include "diagram/gl3d/glscene.h"
#include "diagram/scaler.h"

class QPainter;
class TDiagramGL3D;
class TGLAxis3d;

enum TTextLayout { tlTop, tlCenter, tlBottom };
// The text alignment of the comments (left, right, centre), so that the
// axis and the header labels can be used in one unit.
using TTextAlignment = TAlignment;

// A text over the picture: its anchor in window pixels (Y top-down) with
// the depth of its 3-D point, how it hangs from the anchor, its turn in
// degrees counter-clockwise.
struct TLabelObject {
    QString Text;
    bool Visible = false;
    QPointF Anchor;
    double Depth = 0;
    double Rotation = 0;
    TTextAlignment Alignment = taLeftJustify;
    TTextLayout Layout = tlTop;
    TColor Color = 0;

    // The text's box (unturned) for a text of Extent at the anchor.
    QRectF Rect(const QSizeF& Extent) const;
};

enum TMarkerType { mtNone, mtCross, mtDiagCross, mtCircle };

// A small glyph at a point, drawn facing the camera.
struct TMarker {
    TMarkerType MarkerType = mtCross;
    float Length = 1;
    float LineWidth = 1.5f;
    TVec3 WorldPosition;
    // The glyph's line segments in units of Length (pairs of points).
    static std::vector<QPointF> Segments(TMarkerType Type);
};

// A free text tied to a user point with a marker.
class TCustom3dLabel {
public:
    TMarker MarkerObject;
    TLabelObject LabelObject;
    TVec3 UserCoord;
    TVec3 UserRefPoint;
    QString Text;
    TTextLayout Layout = tlBottom;
    TTextAlignment Alignment = taLeftJustify;
    TColor Color = 0;
    bool AutoAlign = false;
};

// One polyline of the axis in its local units.
struct TAxisLine {
    std::vector<TVec3> Points;
    TColor Color = 0;
    float Width = 1;
};

// What UpdateAxis needs of a rendering.
struct TAxisRenderState {
    TMat4 ViewProjection;   // world to clip of the whole picture
    TViewport Viewport;     // the whole picture
    TVec3 CameraPosition;   // world
    double DpiScale = 1;    // render dpi / 96
    QFont Font;             // the text font at the render resolution
};

class TGLAxis3d : public TGLNode, public IAxis3D {
public:
    static constexpr int32_t RequestedLabels = 17;

    explicit TGLAxis3d(TDiagramGL3D* ADiagram);
    ~TGLAxis3d() override;

    // --- user units ---
    void SetUserUnitsAxis(TAxis AAxis, double LoValue, double HiValue, double Border);
    void SetUserUnitsX(double Lo, double Hi, double Border) { SetUserUnitsAxis(axXAxis, Lo, Hi, Border); }
    void SetUserUnitsY(double Lo, double Hi, double Border) { SetUserUnitsAxis(axYAxis, Lo, Hi, Border); }
    void SetUserUnitsZ(double Lo, double Hi, double Border) { SetUserUnitsAxis(axZAxis, Lo, Hi, Border); }
    double UsLo(TAxis a) const { return FUsLo[a]; }
    double UsHi(TAxis a) const { return FUsHi[a]; }
    // Sets a limit directly; the range as given widens to include it.
    void SetUsLo(TAxis a, double v);
    void SetUsHi(TAxis a, double v);
    double RangeLo(TAxis a) const { return FRangeLo[a]; }
    double RangeHi(TAxis a) const { return FRangeHi[a]; }
    TScale Scale(TAxis a) const { return FScale[a]; }
    void SetScale(TAxis a, TScale s);
    TLabelFormat LabelFormat(TAxis a) const { return FLabelFormat[a]; }
    void SetLabelFormat(TAxis a, TLabelFormat f);
    double XUserOffset() const { return FXUserOffset; }
    void SetXUserOffset(double v);
    TScaler* Scaler(TAxis a) const { return FScaler[a].get(); }
    bool Isotropic() const { return FIsotropic; }
    void SetIsotropic(bool v);
    void SetIsXIncremental(bool v) { FXIncremental = v; }

    // --- looks ---
    // 0 front edges, 1 rear edges, 2 ticks, 3 text, 4 grid, 5 planes.
    TColor AxisColor(int Index) const { return FColors[size_t(Index)]; }
    void SetAxisColor(int Index, TColor c) { FColors[size_t(Index)] = c; }
    // 0 X low, 1 X high, 2 Y low, 3 Y high, 4 Z low, 5 Z high.
    TAxisOptions AxOptions(int Index) const { return FAxOptions[size_t(Index)]; }
    void SetAxOptions(int Index, TAxisOptions o);
    const QString& AxisText(TAxis a) const { return FAxisText[a]; }
    void SetAxisText(TAxis a, const QString& t) { FAxisText[a] = t; }
    TAxisTextEvent OnGetAxisText;
    float TickSize = 8;
    bool AntiAliasedLines = true;
    bool ShowAxis() const { return FShowAxis; }
    void SetShowAxis(bool v);
    bool ShowPlanes = true;

    // --- target ---
    TGLNode* TargetObject() const { return FTargetObject; }
    void SetTargetObject(TGLNode* t);
    // Takes the target's half extents, becomes its child and sets up the
    // scalers.
    void UpdateTarget();
    TVec3 HalfExtents() const { return FAABB; }

    TGLNode* DrawRoot() { return &FDrawRoot; }
    TGLNode* UserDrawRoot() { return &FUserDrawRoot; }

    // --- conversions ---
    double UserToDisplayAxis(TAxis a, double v) const;
    double DisplayToUserAxis(TAxis a, double v) const;
    TVec3 UserToDisplay(const TVec3& u) const;
    TVec3 DisplayToUser(const TVec3& d) const;
    TVec3 UserToWorld(const TVec3& u) const;
    // The window point (Y bottom-up) and depth through the cached matrices.
    bool UserToScreen(const TVec3& u, TVec3& Window) const;
    double AdjustValue(double v) const { return v * FDPIScale; }

    // --- IAxis3D ---
    bool Valid() const override;
    void FastUserToDisplay(float X, float Y, float Z, QPoint& Disp) const override;
    void UserToScreenEx(float X, float Y, float Z, QPoint& Disp, bool& IsVisible) const override;
    void ScreenToUser(const QPoint& Pt, int32_t PixWidth, TPoint3D& P1, TPoint3D& P2) const override;
    bool GetIsXIncremental() const override { return FXIncremental; }
    // Asked before a query so that the cached rendering is this diagram's.
    std::function<void()> OnCheckActiveBuffer;
    // The depth at a window pixel (Y bottom-up) of the last rendering.
    std::function<float(int X, int Y)> OnReadDepth;

    // --- custom labels ---
    TCustom3dLabel* CreateCustomLabel(const TVec3& AUserPoint, const QString& AText);
    const std::vector<std::unique_ptr<TCustom3dLabel>>& CustomLabels() const { return FCustomLabels; }
    void ClearCustomLabels() { FCustomLabels.clear(); }

    // --- layout of one rendering ---
    void UpdateAxis(const TAxisRenderState& State);
    // The layout left by UpdateAxis.
    int32_t RearPoint() const { return FRearPoint; }
    int32_t FrontPoint() const { return FFrontPoint; }
    const TCubeLine* FrontLo(TAxis a) const { return FFrontLo[a]; }
    const TCubeLine* FrontHi(TAxis a) const { return FFrontHi[a]; }
    const TCubeLine* Native(TAxis a) const { return FNative[a]; }
    // Local corner (1 .. 8) and its window point (Y bottom-up, depth).
    TVec3 CubeLocal(int32_t VID) const { return FCubeLocal[size_t(VID - 1)]; }
    TVec3 CubeScreen(int32_t VID) const { return FCubeScreen[size_t(VID - 1)]; }
    QPointF TickVector(TAxis a, bool Hi) const { return FTickVector[size_t(a * 2 + (Hi ? 1 : 0))]; }
    // Per axis: entry 0 the title, then the low side's labels, then the high side's.
    const std::vector<TLabelObject>& Labels(TAxis a) const { return FLabels[a]; }
    const std::vector<TAxisLine>& Lines() const { return FLinesOut; }
    const std::vector<TAxisLine>& GridLines(TAxis a) const { return FGrid[a]; }
    QSizeF CharSize() const { return FCharSize; }
    // The box a title covers in window pixels (Y top-down), turned with it.
    QPolygonF TitleBox(TAxis a) const;
    // The box of every visible text as laid out, before any was moved into
    // the picture (window pixels, Y top-down): the diagram zooms the scene
    // out until it lies inside.
    QRectF LaidOutTextBounds() const { return FTextBounds; }
    QSizeF TextExtent(const QString& Text) const;
    // The room two numbers of one axis keep between their boxes: the width
    // of "000" across, as the flat axes keep it, and half a line between
    // rows (numbers stacked along a short axis read as one block of text
    // otherwise); closer, they crowd, and the axis labels a coarser step.
    QSizeF LabelGap() const { return FLabelGap; }
    bool Crowded(const QRectF& A, const QRectF& B) const;

    // Draws the edges, grid and ticks (after the data, depth tested) and
    // the markers of the custom labels.
    void RenderLines(const TGLRenderInfo& Info);
    // Draws every visible text whose anchor passes the depth test.
    // Depth(x, y) gives the buffer depth at a window pixel (Y bottom-up).
    void DrawTexts(QPainter& p, const std::function<float(int, int)>& Depth) const;
    // Whether a text anchored at depth z is shown over buffer depth d.
    static bool DepthVisible(float d, double z) { return d - 0.9999 * z > -0.0001; }

    // The walls' node (drawn in the tree, before the data).
    void RenderPlanes();

private:
    void SetupScaler(TAxis a);
    TVec3 LocalToWindow(const TVec3& Local) const;
    TVec3 WindowToLocal(const TVec3& Window) const;
    TVec3 EdgePoint(const TCubeLine* Edge, TAxis a, double t) const;
    void ApplyIsotropy();
    void LayoutBox();
    void LayoutAxis(TAxis a);
    void LayoutCustomLabels();
    void AddLine(std::vector<TAxisLine>& to, std::vector<TVec3> pts, TColor c, float w);
    void GiveWayToLowerAxes(TAxis a);
    void HideLoneNumbers();
    void PlaceTitle(TAxis a);
    bool TitleOnLabel(TAxis a) const;
    bool TitleOnTitle(TAxis a) const;
    QRectF TextBounds() const;
    void KeepTextsInPicture();

    TDiagramGL3D* FDiagram;
    TGLNode FDrawRoot{QStringLiteral("Draw_Root"), this};
    TGLNode FTextRoot{QStringLiteral("Text_Root"), this};
    TGLNode FUserDrawRoot{QStringLiteral("User_Draw_Root"), &FDrawRoot};
    std::unique_ptr<TGLNode> FAxisDrawRoot;
    TGLNode FMarkersRoot{QStringLiteral("Markers_Root"), &FDrawRoot};
    TGLNode FAxisTextRoot{QStringLiteral("Axis_Text_Root"), &FTextRoot};

    TGLNode* FTargetObject = nullptr;
    TVec3 FAABB{1, 1, 1};
    std::array<double, 3> FUsLo{1, 3, 5}, FUsHi{2, 4, 6};
    std::array<double, 3> FRangeLo{1, 3, 5}, FRangeHi{2, 4, 6};
    std::array<TScale, 3> FScale{scLin, scLin, scLin};
    std::array<TLabelFormat, 3> FLabelFormat{lfFloat, lfFloat, lfFloat};
    std::array<std::unique_ptr<TScaler>, 3> FScaler;
    double FXUserOffset = 0;
    std::array<TAxisOptions, 6> FAxOptions;
    std::array<QString, 3> FAxisText{QStringLiteral("X Axis"), QStringLiteral("Y Axis"), QStringLiteral("Z Axis")};
    std::array<TColor, 6> FColors;
    bool FShowAxis = true;
    bool FIsotropic = false;
    bool FXIncremental = false;

    // Layout of the current rendering.
    TAxisRenderState FState;
    TMat4 FLocalToClip;
    double FDPIScale = 1;
    std::array<TVec3, 8> FCubeLocal{};
    std::array<TVec3, 8> FCubeScreen{};
    int32_t FRearPoint = 0, FFrontPoint = 0;
    std::array<const TCubeLine*, 3> FFrontLo{}, FFrontHi{}, FNative{};
    std::array<QPointF, 6> FTickVector{};
    QRectF FTextBounds;
    std::array<QPointF, 3> FTitleOut{};  // unit vector away from the box, Y top-down
    std::array<std::vector<TLabelObject>, 3> FLabels;
    std::array<std::vector<TAxisLine>, 3> FGrid;
    std::vector<TAxisLine> FLinesOut;
    QSizeF FCharSize{8, 16};
    QSizeF FLabelGap{24, 8};
    bool FLaidOut = false;
    std::vector<std::unique_ptr<TCustom3dLabel>> FCustomLabels;
};
