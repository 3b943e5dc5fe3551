#pragma once
// The OpenGL 3-D diagram: a private scene (camera with its light, the
// nested dummy cubes "Main_Cube" > "Axis_Cube" > "Container_Cube" and the
// axis cube) rendered by the process's one shared off-screen viewer and read
// back into the control's off-screen image, with the axis texts drawn over
// the picture where the depth buffer shows their anchors.
//
// Main_Cube carries the user's orientation, position and stretch; the
// container's scaling fits the box into the view (refit). The mouse turns
// Main_Cube (left drag: dy/5 degrees about the screen X axis, dx/5 about Y,
// Shift: about Z, Alt: about the cube's own axes nearest to the screen
// axes), Ctrl+drag moves it, the wheel zooms the stretch. Printing renders
// a picture of the plot size at the target's resolution (at most 600 ppi),
// in tiles of the shared buffer. When no OpenGL context can be made the
// diagram shows "3D Diagram error: " with the reason and does not try again.
//
// Data objects derive from TGL3DObject; they register with the diagram,
// hang under the axis cube's drawing root and are destroyed with it.
#include <QImage>
#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "diagram/diagbase.h"
#include "diagram/gl3d/glscene.h"

class TGLAxis3d;
struct TAxisRenderState;
class TDiagramGL3D;
class T3dSharedMemViewer;
class QWheelEvent;
class QPainter;
class TCanvas;

// A scene object of a 3-D diagram: registered with the diagram (which
// destroys it with itself) and placed under the axis cube's drawing root.
class TGL3DObject : public TGLListNode {
public:
    explicit TGL3DObject(TDiagramGL3D* ADiagram);
    ~TGL3DObject() override;

    TDiagramGL3D* Diagram() const { return FDiagram; }
    TGLAxis3d* Axis() const { return FAxis; }
    // Called when the diagram rebuilds its objects; the base does nothing.
    virtual void UpdateObject() {}
    // Builds what the object keeps for its drawing (a net's buffers)
    // without drawing, the shared context current; the base does nothing.
    virtual void Build(const TGLRenderInfo&) {}

protected:
    // Makes the shared context current, for freeing GL objects; false
    // without a diagram or a context.
    bool MakeContextCurrent();

private:
    friend class TDiagramGL3D;
    TDiagramGL3D* FDiagram;
    TGLAxis3d* FAxis;
};

// Integer vector of X, Y, Z (bin indices).
struct TVector3i {
    int32_t X = 0, Y = 0, Z = 0;
    int32_t& operator[](int i) { return i == 0 ? X : (i == 1 ? Y : Z); }
    int32_t operator[](int i) const { return i == 0 ? X : (i == 1 ? Y : Z); }
};

// A 3-D object over a range of table bins, scaled from bins to the axis.
class TGL3DRangeObject : public TGL3DObject {
public:
    using TGL3DObject::TGL3DObject;

    TVector3i WorkLo;
    TVector3i WorkHi;
    int32_t XWorkingLo() const { return WorkLo.X; }
    int32_t XWorkingHi() const { return WorkHi.X; }
    int32_t ZWorkingLo() const { return WorkLo.Z; }
    int32_t ZWorkingHi() const { return WorkHi.Z; }
    int32_t XExtent() const { return WorkHi.X - WorkLo.X + 1; }
    int32_t YExtent() const { return WorkHi.Y - WorkLo.Y + 1; }
    int32_t ZExtent() const { return WorkHi.Z - WorkLo.Z + 1; }

    // Bin ABinLo at the display value of AUsLo, ABinHi at that of AUsHi, on
    // axis AAxis (0 X, 1 Y, 2 Z); nothing without an axis or for equal bins.
    void SetScale(int AAxis, int32_t ABinLo, int32_t ABinHi, double AUsLo, double AUsHi);
};

class TDiagramGL3D : public TDiagramWithHint {
    Q_OBJECT
public:
    static constexpr std::array<double, 6> FocalLengths{1000, 500, 300, 200, 150, 100};
    static constexpr double LightFactors[4][3] = {{-2, 2, 0}, {2, 2, 0}, {-2, -2, 0}, {2, -2, 0}};
    static constexpr double ContainerSize = 5;
    static constexpr double WheelFactor = 1.05;

    explicit TDiagramGL3D(QWidget* AOwner = nullptr);
    ~TDiagramGL3D() override;

    bool Perspective() const;
    void SetPerspective(bool v);
    int FocalLengthIndex() const { return FFocalIndex; }
    void SetFocalLengthIndex(int Index);
    int LightPositionIndex() const { return FLightIndex; }
    void SetLightPositionIndex(int Index);
    bool ShowAxis() const;
    void SetShowAxis(bool v);
    // 0 X, 1 Y, 2 Z.
    float Stretch(int Index) const;
    void SetStretch(int Index, float Value);
    float DefaultStretch(int Index) const { return FDefaultStretch[size_t(Index)]; }
    void SetDefaultStretch(int Index, float Value);
    bool MouseRotationAllowed = true;
    // The light (RGBA) and its constant attenuation.
    std::array<float, 4> LightAmbient{0, 0, 0, 1};
    std::array<float, 4> LightDiffuse{0.8f, 0.8f, 0.8f, 1};
    float LightConstantAttenuation = 1;

    // A font of at most 9 points below 120 pixels per inch becomes 10
    // points; then as the base control's FontChanged.
    void FontChanged() override;
    void SetDefaultView() override;
    void VerifyView() override;
    void Zoom(double Factor);
    // Rebuilds the objects: front face, axis target, every object's update.
    virtual void UpdateObjects();

    TGLNode* MainCube() { return &FMainCube; }
    TGLNode* AxisCube() { return &FAxisCube; }
    TGLNode* ContainerCube() { return &FContainerCube; }
    TGLCamera* Camera() { return &FCamera; }
    TGLAxis3d* Axis() const { return FAxis.get(); }
    TGLNode* SceneRoot() { return &FRoot; }
    const std::vector<TGL3DObject*>& Objects() const { return FObjects; }
    bool FrontFaceCW() const { return FFrontFaceCW; }
    QSize RenderSize() const { return FRenderRect.size(); }
    bool FitNeeded() const { return FFitNeeded; }
    void MarkStructureChanged() { FStructureChanged = true; }

    // Renders the scene into a new picture of Width x Height pixels at Dpi
    // (texts included); on failure the picture shows the error text. Used
    // by the paint; public for checks and exports.
    QImage RenderScene(int Width, int Height, int Dpi);
    // The screen's picture of a large scene (a net drawn in pieces, see
    // NetSliceIndices) is rendered in slices of at most SliceMs of drawing,
    // one per turn of the event loop: a paint draws the first slice and,
    // while the picture is unfinished, shows the last finished picture; the
    // diagram paints again with the new one when its last slice is done.
    // One diagram's rendering in slices holds the shared buffer at a time
    // (another 3-D diagram's paint waits for it); a print or picture taken
    // meanwhile renders at once, and the slices start again. A smaller
    // scene is finished in its paint's slice, as one rendering.
    int SliceMs = 40;
    // The slices of a print that serves the event loop (see PrintScene):
    // shorter, as a turn that ends a tile also reads it back and hands it
    // on.
    int PrintSliceMs = 30;
    // The pixels of such a print's tile read back between two turns of the
    // event loop (whole rows, one at least).
    int64_t PrintBandPixels = int64_t(1) << 18;
    // Whether a rendering in slices is unfinished.
    bool RenderingInSlices() const { return FSlicing; }
    // How far it has come: the percent of the net's indices drawn (0 at
    // its start, 100 when none is unfinished).
    int SlicesPercent() const { return FSlicing ? FSlices.Percent() : 100; }
    // Builds the objects' drawings for the screen's rendering (a height
    // field's net, whose build may let the event loop run) without drawing
    // them; the next paint draws them.
    void BuildObjects();
    // True while a scene is being rendered. A surface built in a rendering
    // outside a paint may let the event loop run (its wait window): a 3-D
    // diagram painted meanwhile leaves out its picture and paints again
    // when the rendering has ended, so the shared viewer serves one
    // rendering at a time.
    static bool Rendering();
    // Renders the scene as a picture of Width x Height pixels at Dpi and
    // paints it, tile by tile, over Plot of Painter (texts included, clipped
    // to Plot); on failure Plot shows the error text. Tiles are the shared
    // buffer's size or TileLimit where that is smaller. With Canvas (whose
    // painter Painter is) the tiles go onto the target through it (its
    // device work runner takes the long ones), and where the canvas has an
    // event server each tile is drawn in slices of at most PrintSliceMs of
    // drawing and read back in bands of PrintBandPixels, the server called
    // between them (the same pixels; the server may throw to end the
    // print, which ends the rendering there).
    void PrintScene(QPainter& Painter, const QRect& Plot, int Width, int Height, int Dpi, QSize TileLimit = {},
                    TCanvas* Canvas = nullptr);
    // The largest tile of a print (empty: the shared buffer's size).
    QSize PrintTileLimit;
    // Refits the container to a view of Width x Height pixels.
    void Refit(int Width, int Height);
    // The matrices of the last rendering (the view-projection of the
    // world, the viewport) and its depth picture (bottom row first; read
    // from the shared buffer when first asked for).
    const TMat4& LastViewProjection() const { return FLastViewProjection; }
    const TViewport& LastViewport() const { return FLastViewport; }
    float LastDepth(int X, int Y) const;
    // Makes sure the last rendering is of the diagram as it is now (the
    // queries of the axis call it).
    void CheckActiveBuffer();

    // The print picture's size for a plot of PlotSize at TargetPpi: at most
    // 600 ppi, never more pixels than the plot has.
    static QSize PrintBitmapSize(const QSize& PlotSize, int TargetPpi, int& RenderPpi);

    // The colour the picture is cleared to.
    TColor SceneColor() const { return FSceneColor; }
    // The last text of a failed rendering ("" when it worked).
    QString ErrorText() const { return FErrorText; }
    int RenderCount() const { return FRenderCount; }
    // How far the last rendering zoomed out to fit its texts (1: not at all).
    double LastFitZoom() const { return FLastFitZoom; }

protected:
    QImage::Format OffScreenPixelFormat() const override { return QImage::Format_RGB32; }
    // Sets the axis colours and the scene's background (the workspace colour).
    void UpdateTargetColors() override;
    // The colour the picture is cleared to, and the walls' colour to suit it.
    void SetSceneColor(TColor c);
    void DoPaint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    friend class TGL3DObject;
    void InitiateRendering(int Width, int Height);
    void DrawScene(const TGLRenderInfo& Info);
    void PaintError(QPainter& p, const QRect& Rect, const QString& Message, int Dpi);
    // A tile of the picture (top-down rows) and its top-left pixel in it.
    using TTileSink = std::function<void(const QImage& Tile, const QPoint& TopLeft)>;
    // Draws the texts, given the depth at a pixel (bottom-up) of the picture.
    using TTextPass = std::function<void(const std::function<float(int, int)>& DepthAt)>;
    // Renders Width x Height pixels in tiles of the shared buffer (at most
    // TileLimit), hands each to Sink, then runs Texts; false (ErrorText set)
    // without a context.
    // With Slices, a picture of one tile is drawn in slices: a slice that
    // leaves draws to the next returns true and hands nothing on. With
    // Serve (and no Slices), every tile is drawn in slices of PrintSliceMs
    // and read back in bands, one after the other, Serve called between
    // them (it may throw); a tile whose buffer another rendering took
    // meanwhile is drawn anew.
    bool RenderTiles(int Width, int Height, int Dpi, const TTileSink& Sink, const TTextPass& Texts,
                     QSize TileLimit = {}, TGLSlices* Slices = nullptr, const std::function<void()>& Serve = {});
    // RenderScene, or one slice of it (a null picture while unfinished).
    QImage RenderPicture(int Width, int Height, int Dpi, TGLSlices* Slices);
    // The screen's rendering in slices: starts it anew for a picture of
    // Size at Dpi and draws its first slice, or draws the next; the
    // finished picture, or null while unfinished (the next slice is then
    // on its way).
    QImage StartSlices(const QSize& Size, int Dpi);
    QImage NextSlice();
    void ContinueSlices(uint64_t Generation);
    void EndSlices();
    // The picture shown while one is rendered in slices: the last
    // finished one (scaled where its size differs), else the scene colour.
    QImage ShownMeanwhile(const QSize& Size) const;
    // Zooms the picture out (the projection, about its centre) until the
    // axis' texts laid out for State lie inside it; lays the axis out again
    // for the projection it answers.
    TMat4 FitTexts(TAxisRenderState& State, const TMat4& Projection, const TMat4& View);
    void StartDrag(TShiftState Shift, int X, int Y);
    // ModifyAndInvalidate, and the cached rendering is out of date.
    void Changed();
    QFont RenderFont(int Dpi) const;
    // Whether the last rendering's depth is at hand (read, or still in the
    // shared buffer).
    bool LastDepthAtHand() const;

    TGLNode FRoot{QStringLiteral("Scene")};
    TGLCamera FCamera{QStringLiteral("Camera"), &FRoot};
    TGLNode FLight{QStringLiteral("Light"), &FCamera};
    TGLNode FMainCube{QStringLiteral("Main_Cube"), &FRoot};
    TGLNode FAxisCube{QStringLiteral("Axis_Cube"), &FMainCube};
    TGLNode FContainerCube{QStringLiteral("Container_Cube"), &FAxisCube};
    std::unique_ptr<TGLAxis3d> FAxis;
    std::vector<TGL3DObject*> FObjects;
    T3dSharedMemViewer* FViewer = nullptr;
    std::array<float, 3> FDefaultStretch{1, 1, 1};
    int FFocalIndex = -1;
    int FLightIndex = -1;
    QRect FRenderRect;
    bool FFitNeeded = true;
    bool FStructureChanged = true;
    bool FFrontFaceCW = false;
    uint64_t FRenderGeneration = 0;
    // Drag state.
    bool FDragging = false;
    TShiftState FDragShift = 0;
    QPoint FDragStart;
    bool FCursorChanged = false;
    std::array<TVec3, 3> FSnapAxes;
    TMat4 FSavedRotation;
    TVec3 FSavedPosition;
    int FWheelDelta = 0;
    // The last rendering, for the queries.
    TMat4 FLastViewProjection;
    TViewport FLastViewport;
    // The depth picture, read on first use while the shared buffer still
    // holds the rendering numbered FLastSerial (FLastDepthRead false).
    mutable std::vector<float> FLastDepth;
    mutable bool FLastDepthRead = true;
    uint64_t FLastSerial = 0;
    bool FLastValid = false;
    QString FErrorText;
    TColor FSceneColor = 0;
    int FRenderCount = 0;
    double FLastFitZoom = 1;
    bool FInFontRule = false;
    // The rendering in slices (see SliceMs).
    TGLSlices FSlices;
    QSize FSliceSize;
    int FSliceDpi = 96;
    uint64_t FSliceSerial = 0;
    uint64_t FSliceGeneration = 0;
    bool FSlicing = false;
    // True while a print in slices serves the event loop: the queries of
    // the axis answer for the picture they have (a rendering for them
    // would lay the axis out anew under the print).
    bool FServing = false;
    // A picture finished by a slice outside the paint, for the paint.
    QImage FSlicePicture;
    // The last finished screen picture.
    QImage FLastPicture;
};
