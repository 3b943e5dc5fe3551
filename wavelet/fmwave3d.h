#pragma once
// The 3-D view of the wavelet program: the magnitude table of the wavelet
// handler as a rotatable, colour-coded surface in an OpenGL 3-D diagram,
// time along X, magnitude as height along Y, frequency along Z.
//
// The page calls Setup after every transform or display change. The
// surface is built again only when the data are new or its colour coding
// (limits, scale kind, colour table) differs from the handler's; otherwise
// the compiled surface is replayed. The colours and the magnitude axis
// follow the handler's colour scale (linear or logarithmic); a table of
// zeros gets no magnitude numbers, and the header says so. Without an
// OpenGL context the diagram shows its error text; nothing here needs one.
#include <array>
#include <cstdint>

#include "diagram/diacntn.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "diagram/gl3d/gl3dhfld.h"
#include "dsp/fmwavelet.h"
#include "dsp/waveletu.h"

class QAction;
class TWaveletHandler;

// The surface over the handler's table: row x (time step), column z
// (frequency step). It reads the handler's table, which outlives it; a cell
// outside the table (a table changed before the next Setup) is at the
// floor.
class TWavelet3dField : public TGL3dHeightField {
public:
    explicit TWavelet3dField(TDiagramGL3D* ADiagram);

    const TWTDoubleArr2D* Table() const { return FTable; }
    void SetTable(const TWTDoubleArr2D* ATable) { FTable = ATable; }
    // The lowest height drawn: values below it (a logarithmic axis' floor)
    // are raised to it.
    double Floor() const { return FFloor; }
    void SetFloor(double v) { FFloor = v; }

    void UpdateObject() override;
    // The table value at row x, column z; never skipped.
    void GetHeight(float x, float z, bool& skip, TColorVector& color, float& h) override;

private:
    const TWTDoubleArr2D* FTable = nullptr;
    double FFloor = 0;
};

// The diagram: its picture's background is the control's background colour.
class TWavelet3DDiagram : public TDiagramGL3D {
    Q_OBJECT
public:
    using TDiagramGL3D::TDiagramGL3D;

protected:
    void UpdateTargetColors() override;
};

// The orientation of the view: where the user turned, moved and zoomed the
// box to.
struct TWave3DView {
    TVec3 Position;
    TMat4 Rotation;
    TVec3 Scale{1, 1, 1};
};

class TWave3DContainer : public TDiagramContainer {
    Q_OBJECT
public:
    // Above this many points of the table the page asks before rendering.
    static constexpr int64_t MaxPointsWithoutWarning = 500000;

    explicit TWave3DContainer(QWidget* AOwner = nullptr);
    ~TWave3DContainer() override;

    // Titles, axis limits and the surface from the handler's table (see
    // the header comment). IgnoreData hides the surface but still sets the
    // axes and titles.
    void Setup(TWaveletHandler* AWaveletHandler, const TTransformSetupRecord& ASetup, bool NewData, bool IgnoreData);
    // Hides the surface until the next Setup.
    void Clear();

    // The orientation now, and back to one taken before (Setup turns the
    // view to its default).
    TWave3DView View() const;
    void SetView(const TWave3DView& AView);

    // Rows x columns of the handler's table; 0 without a valid image.
    static int64_t DataPoints(const TWaveletHandler& AHandler);
    // The memory (MB) the surface of Points cells takes at most while it is
    // built and drawn: the vertex and index arrays and the driver's copies
    // of them (a driver that draws from the arrays in place makes none),
    // and BuildFixedMB whatever the size.
    static double BuildMemoryMB(int64_t Points);
    static constexpr double BuildFixedMB = 64;

    TWavelet3DDiagram* Diagram3D() const { return FDiagramGL3D; }
    TWavelet3dField* HeightField() const { return FHeightField; }
    TWaveletHandler* WvlHandler() const { return FWvlHandler; }
    const TTransformSetupRecord& SetupRecord() const { return FSetup; }
    QAction* ActHelp() const { return FActHelp; }
    QAction* ActRotate() const { return FActRotate; }
    // The surface build's progress (rows done in percent; Cancel stops it).
    const TProgressProc& OnBuildProgress() const;
    void SetOnBuildProgress(TProgressProc p);
    // The stage of the surface's build as it begins (the progress after it
    // is that stage's own).
    void SetOnBuildStage(TBuildStageProc p);

private:
    // Whether the surface must be built again for the handler's colours.
    bool ColorsDiffer() const;
    // Without a surface the axes lose ticks, numbers and grid (a range
    // kept from another set would be read as the data's); the magnitude
    // axis alone loses them for a table of zeros.
    void ShowScales(bool AShow, bool AShowMagnitude = true);

    TWavelet3DDiagram* FDiagramGL3D = nullptr;
    TWavelet3dField* FHeightField = nullptr;
    TWaveletHandler* FWvlHandler = nullptr;
    TTransformSetupRecord FSetup;
    QAction* FActHelp = nullptr;
    QAction* FActRotate = nullptr;
    std::array<bool, 6> FScalesShown{true, true, true, true, true, true};
    std::array<TAxisOptions, 6> FScalesKept{};
};

// The texts of the view.
extern QString SWv3dTimeTitle;       // "Time [µs]"
extern QString SWv3dFreqTitle;       // "Frequency [kHz]"
extern QString SWv3dCoefficients;    // "%1 Coefficients"
extern QString SWv3dTopHeader;       // "3D Representation of %1 Coefficients"
extern QString SWv3dBottomHint;      // "Hold mouse button and move mouse to rotate. ..."
extern QString SWv3dRotate;          // "Rotate..."
extern QString SWv3dHelp;            // "Help on 3D-display"
