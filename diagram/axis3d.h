#pragma once
// The rotatable 3-D axis box drawn with ordinary canvas calls.
//
// TAxis3D maps user points (X, Y, Z) through one scaler per axis onto a box
// of half extents InternalScale x ScaleFact around the origin, turns the box
// by the angles Alpha (about X), Beta (about Y) and Gamma (about Z), applies
// an optional central perspective and places it in the middle of the draw
// rectangle. Drawing shows the six outer edges of the box, the three rear
// edges that meet at the vertex farthest from the viewer (the three edges at
// the nearest vertex are never drawn), ticks and labels along the lower of
// the two outer edges of each axis, grid lines on the rear faces and the
// axis titles along the upper outer edge, turned so that they never read
// upside down.
//
// As with the 2-D axis, the owner sets angles, factors and limits, calls
// RealizeWorld whenever one of them or the draw rectangle changes, and then
// DrawAxis and the projection routines.
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "diagram/axis2d.h"
#include "diagram/cube3d.h"

struct TPoint3D {
    float X = 0, Y = 0, Z = 0;
};
using TVector3DArray = std::vector<TPoint3D>;
using TPointArray = std::vector<QPoint>;

// A 3 x 3 rotation matrix stored row by row.
struct TMatrix3D {
    std::array<float, 9> M{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// A user point and its rotated display coordinates.
struct TURVector3D {
    TPoint3D User;
    TPoint3D Rot;
};

// A user point, its rotated display coordinates and its pixel.
struct TURDVector3D {
    TPoint3D User;
    TPoint3D Rot;
    QPoint Disp;
};

// Answers the title of an axis.
using TAxisTextEvent = std::function<QString(TAxis Axis)>;

// The 3-D axis interface through which point clouds paint and hit-test. No
// ownership passes through it.
class IAxis3D {
public:
    virtual bool Valid() const = 0;
    virtual void FastUserToDisplay(float XUser, float YUser, float ZUser, QPoint& Disp) const = 0;
    virtual void UserToScreenEx(float XUser, float YUser, float ZUser, QPoint& Disp, bool& IsVisible) const = 0;
    virtual void ScreenToUser(const QPoint& Pt, int32_t PixWidth, TPoint3D& P1, TPoint3D& P2) const = 0;
    virtual bool GetIsXIncremental() const = 0;

protected:
    ~IAxis3D() = default;
};

class TAxis3D : public TAxis2D, public IAxis3D {
public:
    explicit TAxis3D(TBasicControl* ADiagram);
    ~TAxis3D() override;

    // Copies rectangles, tick length, frame, diagram, limits, scale kinds,
    // options, label formats, angles, factors, origin, perspective, eye
    // distance, matrix and titles; nothing for nullptr. The isotropy flag
    // stays.
    void Assign(const TAxis3D* Source);

    // Alpha -25, Beta 15, Gamma 0, all scale factors 1.
    void SetDefaultAngle();
    // Angles into -180 .. 180 (a non-finite angle becomes 0), scale factors
    // into 0.1 .. 8 (Y and Z follow X on isotropic axes), the eye distance
    // into 1 .. 1e10 until RealizeWorld sets it anew.
    void VerifyAngles();

    bool Valid() const override;
    void DrawAxis() override;
    void RealizeWorld() override;
    bool GetIsXIncremental() const override { return TAxis2D::GetIsXIncremental(); }

    // Z limits with a border of Border times the range (in decades on a
    // logarithmic Z axis); marks the scaling invalid.
    void SetUserUnitsZ(float LoValue, float HiValue, float Border);

    // Projections with the current scalers and matrix. Before RealizeWorld
    // every user point lands on the box centre.
    // User to Rot (scaled, turned and, with perspective, put in depth).
    void ScaleRotateOnly(TURVector3D& URVec) const;
    // Only Rot.Z, for sorting by depth.
    void ScaleRotateOnlyZ(TURVector3D& URVec) const;
    // User to Rot and Disp; a point at or behind the eye stays within
    // +-214748368 pixels of the origin.
    void ScaleRotateDisp(TURVector3D& URVec, QPoint& Disp) const;
    void ScaleRotateDispEx(TURDVector3D& URDVec) const;
    // User taken as display units already scaled: turn and project.
    void RotateDispOnly(TURDVector3D& URDVec) const;
    // Rot to Disp only.
    void DispOnly(TURDVector3D& URDVec) const;
    void FastUserToDisplay(float XUser, float YUser, float ZUser, QPoint& Disp) const override;
    QPoint FastUserToDisplay(float XUser, float YUser, float ZUser) const;
    // One pixel per user point; Disp is resized to match.
    void FastUserToDisplayArray(const TVector3DArray& User, TPointArray& Disp) const;
    void UserToScreenEx(float XUser, float YUser, float ZUser, QPoint& Disp, bool& IsVisible) const override;
    // Not available: throws Exception "TAxis3D.ScreenToUser not implemented!".
    void ScreenToUser(const QPoint& Pt, int32_t PixWidth, TPoint3D& P1, TPoint3D& P2) const override;

    // The title angle in degrees (counter-clockwise) of a text along the
    // screen line (X1, Y1) - (X2, Y2), turned by 180 degrees where it would
    // read upside down: always within -90 .. 90.
    static double AxisTitleAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    // Whether a title at Angle moves 1.5 text heights across its edge, away
    // from labels of the high side's orientation HiOrientation.
    static bool AxisTitleShifted(double Angle, TAxTickOrientation HiOrientation);

    float Alpha() const { return FAlpha; }
    float Beta() const { return FBeta; }
    float Gamma() const { return FGamma; }
    void SetAlpha(float v) { FAlpha = v; }
    void SetBeta(float v) { FBeta = v; }
    void SetGamma(float v) { FGamma = v; }
    float ScaleFactX() const { return FScaleFactX; }
    float ScaleFactY() const { return FScaleFactY; }
    float ScaleFactZ() const { return FScaleFactZ; }
    void SetScaleFactX(float v) { FScaleFactX = v; }
    void SetScaleFactY(float v) { FScaleFactY = v; }
    void SetScaleFactZ(float v) { FScaleFactZ = v; }
    TAxisOptions AxOptionsZLo() const { return FAxOptionsZLo; }
    TAxisOptions AxOptionsZHi() const { return FAxOptionsZHi; }
    void SetAxOptionsZLo(TAxisOptions v) { FAxOptionsZLo = v; }
    void SetAxOptionsZHi(TAxisOptions v) { FAxOptionsZHi = v; }
    TLabelFormat ZLabelFormat() const { return FZLabelFormat; }
    void SetZLabelFormat(TLabelFormat v) { FZLabelFormat = v; }
    bool Perspective() const { return FPerspective; }
    void SetPerspective(bool v) { FPerspective = v; }
    QPoint Origin3D() const { return FOrigin3D; }
    float InternalScale() const { return FInternalScale; }
    const QString& AxisTextX() const { return FAxisText[axXAxis]; }
    const QString& AxisTextY() const { return FAxisText[axYAxis]; }
    const QString& AxisTextZ() const { return FAxisText[axZAxis]; }
    void SetAxisTextX(const QString& v) { FAxisText[axXAxis] = v; }
    void SetAxisTextY(const QString& v) { FAxisText[axYAxis] = v; }
    void SetAxisTextZ(const QString& v) { FAxisText[axZAxis] = v; }
    TAxisTextEvent OnGetAxisText;

    // The state RealizeWorld and DrawAxis leave, for the point clouds.
    float ZFactor() const { return FZFactor; }
    const TMatrix3D& RotMat() const { return FRotMat; }
    // Vertex VID (1 .. 8).
    const TURDVector3D& Cube(int32_t VID) const { return FCube[size_t(VID - 1)]; }
    int32_t RearPoint() const { return FRearPoint; }
    int32_t FrontPoint() const { return FFrontPoint; }
    // The six outer edges in table order, and the three at the rear vertex.
    const std::vector<const TCubeLine*>& VisibleAxis() const { return FVisibleAxis; }
    const std::vector<const TCubeLine*>& NativeAxis() const { return FNativeAxis; }
    const TCubeLine* NativeX() const { return FNative[axXAxis]; }
    const TCubeLine* NativeY() const { return FNative[axYAxis]; }
    const TCubeLine* NativeZ() const { return FNative[axZAxis]; }
    // Per axis, the outer edge lowest and highest on the screen (set by
    // DrawAxis).
    const TCubeLine* FrontAxisLo(TAxis A) const { return FFrontAxisLo[A]; }
    const TCubeLine* FrontAxisHi(TAxis A) const { return FFrontAxisHi[A]; }

protected:
    // A label's pixel on the lower outer edge of its axis (DispLo) and on
    // the upper one (DispHi).
    void ScalePosition(TScaler* Sender, TAxis Axis, double Value, QPoint& DispLo, QPoint& DispHi) override;

private:
    // The scaled (display unit) coordinates of a user point.
    TPoint3D Scale(const TPoint3D& User) const;
    // Turns (and with perspective projects) scaled coordinates.
    TPoint3D Rotate(const TPoint3D& Scaled) const;
    // The pixel of a point on Edge where its axis's coordinate is Value.
    QPoint EdgePoint(const TCubeLine* Edge, TAxis Axis, double Value) const;
    void ProjectCube();
    void ClassifyEdges();
    void FindFrontEdges();
    void DrawAxisTicks(TAxis A, TAxisOptions Lo, TAxisOptions Hi);
    // Drawn: the text rectangles of the labels drawn so far (all axes).
    bool DrawAxisLabels(TAxis A, TAxisOptions Lo, TAxisOptions Hi, std::vector<QRect>& Drawn);
    QRect LabelRect(const TAxisLabel& Label, bool AtLo, TAxTickOrientation Orientation) const;
    void DrawAxisTitle(TAxis A, const std::vector<QRect>& Labels);
    TAxisOptions LoOptions(TAxis A) const;
    TAxisOptions HiOptions(TAxis A) const;

    TAxisOptions FAxOptionsZLo = TAxisOptions::All();
    TAxisOptions FAxOptionsZHi = {axoAxis};
    TLabelFormat FZLabelFormat = lfFloat;
    float FInternalScale = 0;
    float FAlpha = -25, FBeta = 15, FGamma = 0;
    float FScaleFactX = 1, FScaleFactY = 1, FScaleFactZ = 1;
    QPoint FOrigin3D;
    bool FPerspective = true;
    float FZFactor = -1;
    TMatrix3D FRotMat;
    std::array<TURDVector3D, 8> FCube{};
    int32_t FRearPoint = 0;
    int32_t FFrontPoint = 0;
    std::vector<const TCubeLine*> FVisibleAxis;
    std::vector<const TCubeLine*> FNativeAxis;
    std::array<const TCubeLine*, 3> FNative{};
    std::array<const TCubeLine*, 3> FFrontAxisLo{};
    std::array<const TCubeLine*, 3> FFrontAxisHi{};
    std::array<QString, 3> FAxisText;
};
