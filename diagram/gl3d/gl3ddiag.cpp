#include "diagram/gl3d/gl3ddiag.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "base/mathutil.h"
#include "base/ui/canvas.h"
#include "base/ui/hdctools.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/glbmpviewer.h"
#include "diagram/gl3d/glinc.h"

namespace {

constexpr int MaxPrintPpi = 600;
// Texts that stick out of the picture: the picture zooms out in at most
// this many steps, and to no less than this share of its size.
constexpr int MaxFitSteps = 6;
constexpr double MinFitZoom = 0.5;

void SetClearColor(TColor c)
{
    const QColor q = ColorToQColor(c);
    glClearColor(float(q.red()) / 255.0f, float(q.green()) / 255.0f, float(q.blue()) / 255.0f, 1.0f);
}

}  // namespace

// --- objects ----------------------------------------------------------------------

TGL3DObject::TGL3DObject(TDiagramGL3D* ADiagram) : FDiagram(ADiagram), FAxis(ADiagram ? ADiagram->Axis() : nullptr)
{
    if (FDiagram)
        FDiagram->FObjects.push_back(this);
    if (FAxis)
        MoveTo(FAxis->DrawRoot());
}

TGL3DObject::~TGL3DObject()
{
    if (FDiagram) {
        auto& v = FDiagram->FObjects;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        // display lists go with the context current
        if (ListHandle() != 0 && MakeContextCurrent())
            ReleaseTree();
    }
}

bool TGL3DObject::MakeContextCurrent()
{
    return FDiagram && FDiagram->FViewer && FDiagram->FViewer->HasContext() && FDiagram->FViewer->MakeCurrent();
}

void TGL3DRangeObject::SetScale(int AAxis, int32_t ABinLo, int32_t ABinHi, double AUsLo, double AUsHi)
{
    if (!Axis() || AAxis < 0 || AAxis > 2 || ABinHi == ABinLo)
        return;
    const TAxis a = TAxis(AAxis);
    TVec3 p = Position(), s = TGLNode::Scale();
    const double lo = Axis()->UserToDisplayAxis(a, AUsLo), hi = Axis()->UserToDisplayAxis(a, AUsHi);
    p[AAxis] = lo;
    s[AAxis] = (hi - lo) / double(ABinHi - ABinLo);
    SetPosition(p);
    TGLNode::SetScale(s);
}

// --- diagram ----------------------------------------------------------------------

TDiagramGL3D::TDiagramGL3D(QWidget* AOwner) : TDiagramWithHint(AOwner)
{
    FViewer = T3dSharedMemViewer::Acquire();
    FContainerCube.CubeDimensions = {ContainerSize, ContainerSize, ContainerSize};
    FCamera.SetPosition({0, 0, 3 * ContainerSize});
    FCamera.DepthOfView = 5 * ContainerSize + 15;
    FAxis = std::make_unique<TGLAxis3d>(this);
    FAxis->SetTargetObject(&FContainerCube);
    FAxis->OnCheckActiveBuffer = [this]() { CheckActiveBuffer(); };
    FAxis->OnReadDepth = [this](int X, int Y) { return LastDepth(X, Y); };
    SetCharsAtLeft(-1);
    SetCharsAtRight(-1);
    SetLinesOnTop(-1);
    SetLinesOnBottom(-1);
    SetPaintBkgnd(false);
    // the rendered picture covers every pixel
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    SetOffScreen(true);
    setEnabled(true);
    FontChanged();
    SetDefaultView();
    SetLightPositionIndex(1);
    SetFocalLengthIndex(2);
    SetPerspective(true);
}

TDiagramGL3D::~TDiagramGL3D()
{
    EndSlices();
    // Display lists go while the shared context still exists.
    if (FViewer->HasContext() && FViewer->MakeCurrent())
        FRoot.ReleaseTree();
    const std::vector<TGL3DObject*> objects = FObjects;
    for (TGL3DObject* o : objects)
        delete o;
    FAxis.reset();
    FViewer->Unbind(this);
    FViewer = nullptr;
    T3dSharedMemViewer::Release();
}

void TDiagramGL3D::Changed()
{
    FLastValid = false;
    ModifyAndInvalidate();
}

bool TDiagramGL3D::Perspective() const
{
    return FCamera.Perspective;
}

void TDiagramGL3D::SetPerspective(bool v)
{
    FCamera.Perspective = v;
    FFitNeeded = true;
    Changed();
}

void TDiagramGL3D::SetFocalLengthIndex(int Index)
{
    if (Index == FFocalIndex || Index < 0 || Index >= int(FocalLengths.size()))
        return;
    FFocalIndex = Index;
    FCamera.FocalLength = FocalLengths[size_t(Index)];
    FFitNeeded = true;
    Changed();
}

void TDiagramGL3D::SetLightPositionIndex(int Index)
{
    if (Index < 0 || Index > 3)
        return;
    FLightIndex = Index;
    const TVec3 dims = FContainerCube.CubeDimensions;
    const TVec3 s = FContainerCube.Scale();
    FLight.SetPosition({dims.X / 2 * s.X * LightFactors[Index][0], dims.Y / 2 * s.Y * LightFactors[Index][1], 0});
    Changed();
}

bool TDiagramGL3D::ShowAxis() const
{
    return FAxis->ShowAxis();
}

void TDiagramGL3D::SetShowAxis(bool v)
{
    FAxis->SetShowAxis(v);
    Changed();
}

float TDiagramGL3D::Stretch(int Index) const
{
    return float(FMainCube.Scale()[Index]);
}

void TDiagramGL3D::SetStretch(int Index, float Value)
{
    if (Index < 0 || Index > 2)
        return;
    TVec3 s = FMainCube.Scale();
    s[Index] = Value;
    FMainCube.SetScale(s);
    Changed();
}

void TDiagramGL3D::SetDefaultStretch(int Index, float Value)
{
    if (Index < 0 || Index > 2)
        return;
    if (Stretch(Index) == FDefaultStretch[size_t(Index)])
        SetStretch(Index, Value);
    FDefaultStretch[size_t(Index)] = Value;
}

void TDiagramGL3D::SetDefaultView()
{
    FMainCube.SetPosition({});
    FMainCube.ResetRotation();
    FMainCube.Pitch(25);
    FMainCube.Turn(15);
    FMainCube.Roll(0);
    FMainCube.SetScale({FDefaultStretch[0], FDefaultStretch[1], FDefaultStretch[2]});
    Changed();
}

void TDiagramGL3D::VerifyView()
{
    TVec3 s = FMainCube.Scale();
    auto clamp = [](double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 0.1, 10.0); };
    s.X = clamp(s.X);
    if (FAxis->Isotropic()) {
        s.Y = s.Z = s.X;
    } else {
        s.Y = clamp(s.Y);
        s.Z = clamp(s.Z);
    }
    FMainCube.SetScale(s);
}

void TDiagramGL3D::Zoom(double Factor)
{
    FMainCube.SetScale(FMainCube.Scale() * Factor);
    VerifyView();
    Changed();
}

void TDiagramGL3D::FontChanged()
{
    if (Font().PixelsPerInch < 120 && Font().Size() <= 9) {
        Font().SetSize(10);
        FontChanged();
        return;
    }
    TDiagramWithHint::FontChanged();
    FLastValid = false;
}

QFont TDiagramGL3D::RenderFont(int Dpi) const
{
    TFont f = const_cast<TDiagramGL3D*>(this)->Font();
    QFont q = f.ToQFont();
    // the font's em height in pixels at the rendering's resolution
    const int em = f.Height < 0 ? -f.Height : std::max(1, f.Height * 3 / 4);
    q.setPixelSize(std::max(1, RoundEven32(double(em) * Dpi / std::max(1, f.PixelsPerInch))));
    return q;
}

void TDiagramGL3D::UpdateTargetColors()
{
    TDiagramWithHint::UpdateTargetColors();
    const bool screen = TargetDisplay() == tdScreen;
    SetSceneColor(colWorkSpace());
    FAxis->SetAxisColor(0, colAxis3DFront());
    FAxis->SetAxisColor(1, colAxis3DRear());
    FAxis->SetAxisColor(2, screen ? colAxis() : colAxisTicks());
    FAxis->SetAxisColor(3, screen ? colAxis() : colAxisText());
    FAxis->SetAxisColor(4, colDotLine());
}

void TDiagramGL3D::SetSceneColor(TColor c)
{
    FSceneColor = c;
    FAxis->SetAxisColor(5, (c & 0xFFFFFF) == 0xFFFFFFu ? RGBColor(192, 192, 192) : RGBColor(64, 64, 64));
}

void TDiagramGL3D::UpdateObjects()
{
    const TVec3 s = FAxisCube.Scale();
    FFrontFaceCW = s.X * s.Y * s.Z < 0;
    FAxis->UpdateTarget();
    const std::vector<TGL3DObject*> objects = FObjects;
    for (TGL3DObject* o : objects)
        o->UpdateObject();
}

void TDiagramGL3D::Refit(int Width, int Height)
{
    if (Width <= 0 || Height <= 0)
        return;
    // e: the half diagonal of the box at the default stretch. The box may
    // turn any way, so the sphere of that radius is fitted into the view,
    // less a margin g of a 50th of the smaller side and three text lines
    // (labels and titles stand outside the box): the
    // sphere's silhouette seen from the camera spans dx x dy pixels when its
    // radius is e, and the container is scaled so that it spans the rest.
    const double e = std::sqrt(double(FDefaultStretch[0]) * FDefaultStretch[0] +
                               double(FDefaultStretch[1]) * FDefaultStretch[1] +
                               double(FDefaultStretch[2]) * FDefaultStretch[2]) *
                     ContainerSize / 2;
    const double g = std::min(Width, Height) / 50.0 + 3 * QFontMetricsF(RenderFont(96)).height();
    const double m = std::min(Width, Height);
    const double avail = std::min(Width - g, Height - g) / m;  // share of the smaller side
    if (!(avail > 0))
        return;
    const double D = FCamera.Position().Z;
    double r;
    if (FCamera.Perspective)
        r = D * std::sin(std::atan(FCamera.HalfFieldAtUnit() * avail));
    else
        r = FCamera.HalfFieldAtUnit() * D * avail;
    const double s = r / e;
    if (!(s > 0) || !std::isfinite(s))
        return;
    FContainerCube.SetScale({s, s, s});
    FAxis->UpdateTarget();
    if (!Painting())
        update();
}

void TDiagramGL3D::InitiateRendering(int Width, int Height)
{
    if (FFitNeeded)
        Refit(Width, Height);
    if (FStructureChanged)
        UpdateObjects();
    FFitNeeded = false;
    FStructureChanged = false;
}

void TDiagramGL3D::DrawScene(const TGLRenderInfo& Info)
{
    SetClearColor(FSceneColor);
    glClearDepth(1);
    if (!Info.Slices || Info.Slices->Take())
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glFrontFace(Info.FrontFaceCW ? GL_CW : GL_CCW);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_NORMALIZE);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    const auto proj = Info.Projection.ToFloat();
    glLoadMatrixf(proj.data());
    // the light is the camera's child: its position is in eye coordinates
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const TVec3 lp = FLight.Position();
    const float pos[4] = {float(lp.X), float(lp.Y), float(lp.Z), 1};
    const float spec[4] = {1, 1, 1, 1};
    const float sceneAmbient[4] = {0.4f, 0.4f, 0.4f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, LightAmbient.data());
    glLightfv(GL_LIGHT0, GL_DIFFUSE, LightDiffuse.data());
    glLightfv(GL_LIGHT0, GL_SPECULAR, spec);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, LightConstantAttenuation);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, sceneAmbient);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    FRoot.RenderTree(Info, TMat4::Identity());
    if (!Info.Slices || Info.Slices->Take())
        FAxis->RenderLines(Info);
}

void TDiagramGL3D::PaintError(QPainter& p, const QRect& Rect, const QString& Message, int Dpi)
{
    p.fillRect(Rect, ColorToQColor(FSceneColor));
    QFont f = RenderFont(Dpi);
    f.setPixelSize(std::max(1, RoundEven32(10.0 * Dpi / 72)));
    p.setFont(f);
    p.setPen(QColor(255, 0, 0));
    p.drawText(Rect, Qt::AlignCenter | Qt::TextWordWrap, Message);
}

namespace {

int gRenderDepth = 0;
// the diagrams whose paint came during a rendering
std::vector<QPointer<TDiagramGL3D>> gPaintsLeft;
// the diagram whose rendering in slices holds the shared buffer, and the
// diagrams whose paint came meanwhile
TDiagramGL3D* gSlicing = nullptr;
std::vector<QPointer<TDiagramGL3D>> gSlicesLeft;

struct TRenderScope {
    TRenderScope() { ++gRenderDepth; }
    ~TRenderScope()
    {
        if (--gRenderDepth > 0)
            return;
        std::vector<QPointer<TDiagramGL3D>> left;
        left.swap(gPaintsLeft);
        for (const QPointer<TDiagramGL3D>& d : left)
            if (d)
                d->update();
    }
};

}  // namespace

bool TDiagramGL3D::Rendering() { return gRenderDepth > 0; }

bool TDiagramGL3D::RenderTiles(int Width, int Height, int Dpi, const TTileSink& Sink, const TTextPass& Texts,
                               QSize TileLimit, TGLSlices* Slices, const std::function<void()>& Serve)
{
    const TRenderScope rendering;
    ++FRenderCount;
    const bool screen = TargetDisplay() == tdScreen;
    FViewer->SetCameraOwner(this);
    FViewer->SetRenderOwner(this);
    const bool ok = screen ? FViewer->PrepareSharedContext(Width, Height) : FViewer->PrepareSharedContext(1, 1);
    if (!ok) {
        FErrorText = QStringLiteral("3D Diagram error: ") + FViewer->ContextError();
        FLastValid = false;
        return false;
    }
    FErrorText.clear();

    TMat4 proj = FCamera.ProjectionMatrix(Width, Height);
    const TMat4 view = FCamera.ViewMatrix();
    InitiateRendering(Width, Height);
    const TViewport viewport{0, 0, Width, Height};
    TAxisRenderState st;
    st.ViewProjection = proj * view;
    st.Viewport = viewport;
    st.CameraPosition = FCamera.Position();
    st.DpiScale = Dpi / 96.0;
    st.Font = RenderFont(Dpi);
    FAxis->UpdateAxis(st);
    proj = FitTexts(st, proj, view);
    const TMat4 vp = proj * view;

    TGLRenderInfo info;
    info.View = view;
    info.Viewport = viewport;
    info.DpiScale = st.DpiScale;
    info.Generation = FViewer->Generation();
    info.FrontFaceCW = FFrontFaceCW;

    int tw = FViewer->Width(), th = FViewer->Height();
    if (TileLimit.width() > 0)
        tw = std::min(tw, TileLimit.width());
    if (TileLimit.height() > 0)
        th = std::min(th, TileLimit.height());
    const bool single = Width <= tw && Height <= th;
    info.Slices = single ? Slices : nullptr;
    // a print that serves the event loop: each tile in slices of its own,
    // the event loop served between them and between the tiles
    TGLSlices tileSlices;
    const bool served = Serve && !Slices;
    if (served)
        info.Slices = &tileSlices;
    const auto serveEvents = [this, &Serve] {
        FServing = true;
        struct TServed {
            bool& Flag;
            ~TServed() { Flag = false; }
        } servedFlag{FServing};
        Serve();
    };
    const bool multisample = int64_t(Width) * Height <= GLMultisamplePixelBudget;
    // The depth at each visible text anchor, read from the tile holding it:
    // the texts need no more of the depth picture.
    std::map<std::pair<int, int>, float> anchorDepth;
    std::vector<QPoint> anchors;
    auto collect = [&](const TLabelObject& l) {
        if (l.Visible)
            anchors.emplace_back(int(std::floor(l.Anchor.x())), int(std::floor(Height - l.Anchor.y())));
    };
    for (TAxis a : {axXAxis, axYAxis, axZAxis})
        for (const TLabelObject& l : FAxis->Labels(a))
            collect(l);
    for (const auto& cl : FAxis->CustomLabels())
        collect(cl->LabelObject);
    // Tiles are the whole picture's viewport shifted under the buffer: the
    // pixels and samples fall where they fall in one piece, and nothing is
    // clipped at a tile's edge (wide lines whose middle lies in the next
    // tile). A picture wider than the driver's viewport narrows the
    // projection to each tile instead.
    const bool shifted = std::max(Width, Height) <= FViewer->MaxViewport();
    for (int y = 0; y < Height; y += th)
        for (int x = 0; x < Width; x += tw) {
            const int w = std::min(tw, Width - x), h = std::min(th, Height - y);
            info.Tile = shifted ? TMat4::Identity() : TileMatrix(Width, Height, x, y, w, h);
            info.Projection = info.Tile * proj;
            QImage tile;
            const auto draw = [&]() {
                DrawScene(info);
                return !(info.Slices && info.Slices->Suspended());
            };
            if (served) {
                if (x > 0 || y > 0)
                    serveEvents();
                // the pieces sized anew: a tile's net may take far longer
                // than the last one's (the surface fills it)
                tileSlices = TGLSlices();
            }
            for (;;) {
                if (served)
                    tileSlices.BeginSlice(PrintSliceMs);
                if (!FViewer->RenderTile(w, h, multisample, draw, tile,
                                         shifted ? QRect(-x, -y, Width, Height) : QRect())) {
                    FErrorText = QStringLiteral("3D Diagram error: ") + FViewer->ContextError();
                    FLastValid = false;
                    return false;
                }
                if (!tile.isNull())
                    break;
                if (!served)
                    return true;  // a slice: the next one goes on
                // the event loop between two slices of the tile; another
                // rendering meanwhile (a query's) took the buffer's picture
                const uint64_t serial = FViewer->Serial();
                serveEvents();
                if (FViewer->Serial() != serial)
                    tileSlices.Restart();
            }
            // the anchors in this tile, their depth resolved in one piece
            QRect around;
            for (const QPoint& a : anchors)
                if (a.x() >= x && a.x() < x + w && a.y() >= y && a.y() < y + h)
                    around |= QRect(a.x() - x, a.y() - y, 1, 1);
            if (!around.isEmpty())
                FViewer->ResolveDepth(around);
            for (const QPoint& a : anchors)
                if (a.x() >= x && a.x() < x + w && a.y() >= y && a.y() < y + h)
                    anchorDepth[{a.x(), a.y()}] = FViewer->ReadDepth(a.x() - x, a.y() - y);
            // tile rows are top-down; tile y counts bottom-up
            Sink(tile, QPoint(x, Height - y - h));
        }

    if (screen) {
        FLastViewProjection = vp;
        FLastViewport = viewport;
        // The queries' depth picture stays in the shared buffer until a
        // query asks for it; a picture in tiles keeps none.
        FLastDepth.clear();
        FLastDepthRead = !single;
        FLastSerial = FViewer->Serial();
        FLastValid = true;
    }
    Texts([&anchorDepth](int X, int Y) {
        const auto it = anchorDepth.find({X, Y});
        return it == anchorDepth.end() ? 1.0f : it->second;
    });
    T3dSharedMemViewer::TrimHeap();
    return true;
}

TMat4 TDiagramGL3D::FitTexts(TAxisRenderState& State, const TMat4& Projection, const TMat4& View)
{
    // The scene is framed for the screen's texts; where the texts of this
    // picture are larger against it (a print, a small view) and stick out,
    // the picture zooms out about its centre until they lie inside. A text
    // keeps its size while the scene shrinks, so this takes a few steps.
    FLastFitZoom = 1;
    const double W = State.Viewport.W, H = State.Viewport.H;
    const double m = std::max(1.0, 0.1 * FAxis->CharSize().height());
    const QRectF inside(m, m, W - 2 * m, H - 2 * m);
    if (inside.width() <= 0 || inside.height() <= 0)
        return Projection;
    const double cx = W / 2, cy = H / 2;
    double k = 1;
    TMat4 proj = Projection;
    for (int step = 0; step < MaxFitSteps; ++step) {
        const QRectF b = FAxis->LaidOutTextBounds();
        if (b.isEmpty() || inside.contains(b))
            break;
        double f = 1;
        if (b.left() < inside.left())
            f = std::min(f, (cx - inside.left()) / (cx - b.left()));
        if (b.right() > inside.right())
            f = std::min(f, (inside.right() - cx) / (b.right() - cx));
        if (b.top() < inside.top())
            f = std::min(f, (cy - inside.top()) / (cy - b.top()));
        if (b.bottom() > inside.bottom())
            f = std::min(f, (inside.bottom() - cy) / (b.bottom() - cy));
        if (!(f > 0) || k * f < MinFitZoom)
            break;
        k *= std::min(f, 0.995);
        proj = TMat4::Scaling({k, k, 1}) * Projection;
        State.ViewProjection = proj * View;
        FAxis->UpdateAxis(State);
        FLastFitZoom = k;
    }
    return proj;
}

QImage TDiagramGL3D::RenderScene(int Width, int Height, int Dpi)
{
    return RenderPicture(Width, Height, Dpi, nullptr);
}

QImage TDiagramGL3D::RenderPicture(int Width, int Height, int Dpi, TGLSlices* Slices)
{
    Width = std::max(1, Width);
    Height = std::max(1, Height);
    QImage img(Width, Height, QImage::Format_RGB32);
    if (img.isNull())
        return img;
    const bool ok = RenderTiles(
        Width, Height, Dpi,
        [&img](const QImage& tile, const QPoint& at) {
            if (at.isNull() && tile.size() == img.size()) {
                img = tile;  // the whole picture in one tile: no copy
                return;
            }
            for (int r = 0; r < tile.height(); ++r)
                std::memcpy(img.scanLine(at.y() + r) + size_t(at.x()) * 4, tile.constScanLine(r),
                            size_t(tile.width()) * 4);
        },
        [&](const std::function<float(int, int)>& depthAt) {
            QPainter p(&img);
            p.setRenderHint(QPainter::TextAntialiasing);
            FAxis->DrawTexts(p, depthAt);
        },
        {}, Slices);
    if (!ok) {
        QPainter p(&img);
        PaintError(p, img.rect(), FErrorText, Dpi);
    } else if (Slices && Slices->Suspended()) {
        return QImage();
    }
    return img;
}

QImage TDiagramGL3D::StartSlices(const QSize& Size, int Dpi)
{
    FSlices.Restart();
    FSliceSize = Size;
    FSliceDpi = Dpi;
    ++FSliceGeneration;
    FSlicing = true;
    FSlicePicture = QImage();
    return NextSlice();
}

QImage TDiagramGL3D::NextSlice()
{
    // another rendering in the shared buffer since the last slice: its
    // picture is gone, the rendering starts again
    if (FViewer->Serial() != FSliceSerial)
        FSlices.Restart();
    FSlices.BeginSlice(SliceMs);
    QImage img = RenderPicture(FSliceSize.width(), FSliceSize.height(), FSliceDpi, &FSlices);
    FSliceSerial = FViewer->Serial();
    if (img.isNull() && FSlices.Suspended()) {
        gSlicing = this;
        const uint64_t generation = FSliceGeneration;
        QTimer::singleShot(0, this, [this, generation] { ContinueSlices(generation); });
        return QImage();
    }
    EndSlices();
    FLastPicture = img;
    return img;
}

void TDiagramGL3D::ContinueSlices(uint64_t Generation)
{
    if (!FSlicing || Generation != FSliceGeneration)
        return;  // ended, or started anew (with slices of its own)
    if (Rendering()) {
        // a rendering that lets the event loop run (a build): after it
        QTimer::singleShot(10, this, [this, Generation] { ContinueSlices(Generation); });
        return;
    }
    const QImage img = NextSlice();
    if (img.isNull())
        return;
    // shown now; a diagram that cannot paint now renders anew when it does
    SetModified(true);
    if (isVisible() && updatesEnabled()) {
        FSlicePicture = img;
        repaint();
        FSlicePicture = QImage();
    }
}

void TDiagramGL3D::EndSlices()
{
    FSlicing = false;
    if (gSlicing != this)
        return;
    gSlicing = nullptr;
    std::vector<QPointer<TDiagramGL3D>> left;
    left.swap(gSlicesLeft);
    for (const QPointer<TDiagramGL3D>& d : left)
        if (d && d != this)
            d->ModifyAndInvalidate();
}

QImage TDiagramGL3D::ShownMeanwhile(const QSize& Size) const
{
    if (FLastPicture.size() == Size)
        return FLastPicture;
    if (!FLastPicture.isNull())
        return FLastPicture.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage img(Size, QImage::Format_RGB32);
    img.fill(ColorToQColor(FSceneColor));
    return img;
}

void TDiagramGL3D::BuildObjects()
{
    const TRenderScope rendering;
    const QSize at = FRenderRect.isEmpty() ? size() : FRenderRect.size();
    const qreal dpr = std::max<qreal>(1, devicePixelRatioF());
    const int w = std::max(1, int(std::ceil(at.width() * dpr))), h = std::max(1, int(std::ceil(at.height() * dpr)));
    if (!FViewer->PrepareSharedContext(w, h))
        return;
    InitiateRendering(w, h);
    TGLRenderInfo info;
    info.View = FCamera.ViewMatrix();
    info.Viewport = {0, 0, w, h};
    info.Generation = FViewer->Generation();
    info.FrontFaceCW = FFrontFaceCW;
    QPointer<TDiagramGL3D> alive(this);
    const std::vector<TGL3DObject*> objects = FObjects;
    for (TGL3DObject* o : objects) {
        if (!alive || std::find(FObjects.begin(), FObjects.end(), o) == FObjects.end())
            break;
        o->Build(info);
    }
    T3dSharedMemViewer::TrimHeap();
}

void TDiagramGL3D::PrintScene(QPainter& Painter, const QRect& Plot, int Width, int Height, int Dpi,
                              QSize TileLimit, TCanvas* Canvas)
{
    Width = std::max(1, Width);
    Height = std::max(1, Height);
    if (Canvas && Canvas->Painter() != &Painter)
        Canvas = nullptr;
    // the painter as it was, also when the print ends inside (a cancel)
    Painter.save();
    struct TRestore {
        QPainter& P;
        ~TRestore() { P.restore(); }
    } restore{Painter};
    Painter.setClipRect(Plot, Qt::IntersectClip);
    // the picture's pixels onto the plot: every tile goes through the same
    // mapping, so neighbouring tiles meet without a seam
    Painter.translate(Plot.topLeft());
    Painter.scale(double(Plot.width()) / Width, double(Plot.height()) / Height);
    std::function<void()> serve;
    if (Canvas && Canvas->ServesEvents())
        serve = [Canvas] { Canvas->ServeEvents(); };
    const bool ok = RenderTiles(
        Width, Height, Dpi,
        [&Painter, Canvas](const QImage& tile, const QPoint& at) {
            if (Canvas)
                Canvas->Draw(at.x(), at.y(), tile);
            else
                Painter.drawImage(at, tile);
        },
        [&](const std::function<float(int, int)>& depthAt) {
            Painter.setRenderHint(QPainter::TextAntialiasing);
            FAxis->DrawTexts(Painter, depthAt);
        },
        TileLimit, nullptr, serve);
    if (!ok)
        PaintError(Painter, QRect(0, 0, Width, Height), FErrorText, Dpi);
}

bool TDiagramGL3D::LastDepthAtHand() const
{
    return FLastDepthRead || FViewer->Serial() == FLastSerial;
}

float TDiagramGL3D::LastDepth(int X, int Y) const
{
    if (!FLastDepthRead) {
        FLastDepthRead = true;
        if (FViewer->Serial() != FLastSerial || !FViewer->ReadDepthImage(FLastDepth))
            FLastDepth.clear();
    }
    const TViewport& v = FLastViewport;
    if (X < 0 || Y < 0 || X >= v.W || Y >= v.H || FLastDepth.size() != size_t(v.W) * size_t(v.H))
        return 1;
    return FLastDepth[size_t(Y) * size_t(v.W) + size_t(X)];
}

void TDiagramGL3D::CheckActiveBuffer()
{
    if (FLastValid && FViewer->CameraOwner() == this && !Modified() && LastDepthAtHand())
        return;
    if (FSlicing || FServing)
        return;  // the queries answer for the picture shown until it is done
    QSize s = FRenderRect.size();
    if (s.isEmpty())
        s = size();
    (void)RenderScene(s.width(), s.height(), 96);
}

QSize TDiagramGL3D::PrintBitmapSize(const QSize& PlotSize, int TargetPpi, int& RenderPpi)
{
    TargetPpi = std::max(1, TargetPpi);
    RenderPpi = std::min(TargetPpi, MaxPrintPpi);
    const double k = std::min(double(RenderPpi) / TargetPpi, 1.0);
    return {std::max(1, RoundEven32(PlotSize.width() * k)), std::max(1, RoundEven32(PlotSize.height() * k))};
}

void TDiagramGL3D::DoPaint()
{
    TDiagramWithHint::DoPaint();
    if (PaintSkipped() || !Canvas() || !Canvas()->Painter())
        return;
    const QRect plot = PlotRect();
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    QPainter* painter = Canvas()->Painter();
    if (Rendering()) {
        // painted again when the rendering going on has ended
        if (std::find(gPaintsLeft.begin(), gPaintsLeft.end(), this) == gPaintsLeft.end())
            gPaintsLeft.emplace_back(this);
        return;
    }
    if (TargetDisplay() == tdScreen) {
        if (plot != FRenderRect) {
            FRenderRect = plot;
            FFitNeeded = true;
        }
        const qreal dpr = std::max<qreal>(1, devicePixelRatioF());
        const QSize px(int(std::ceil(plot.width() * dpr)), int(std::ceil(plot.height() * dpr)));
        QImage img;
        if (!FSlicePicture.isNull() && FSlicePicture.size() == px) {
            img = FSlicePicture;  // finished by the last slice
        } else if (gSlicing && gSlicing != this) {
            // another diagram's rendering in slices holds the shared
            // buffer: painted again when it has ended
            if (std::find(gSlicesLeft.begin(), gSlicesLeft.end(), this) == gSlicesLeft.end())
                gSlicesLeft.emplace_back(this);
            img = ShownMeanwhile(px);
        } else {
            img = StartSlices(px, RoundEven32(96 * dpr));
            if (img.isNull())
                img = ShownMeanwhile(px);
        }
        img.setDevicePixelRatio(dpr);
        painter->drawImage(plot.topLeft(), img);
        if (Frame3D())
            TargetInfo()->PaintDiagFrame(plot);
        return;
    }
    // a picture only drawn to count the pages: the scene is left out (a
    // large net takes a while whatever the size)
    if (TargetInfo()->PagesOnly())
        return;
    // An output frames the scene for its own plot, as the screen does for
    // its own, and gives the screen's framing back after it: neither the
    // screen's size reaches an output nor an output the screen.
    struct TScreenFit {
        TDiagramGL3D* d;
        TVec3 scale;
        bool needed;
        ~TScreenFit()
        {
            d->FContainerCube.SetScale(scale);
            d->FFitNeeded = needed;
        }
    } screenFit{this, FContainerCube.Scale(), FFitNeeded};
    FFitNeeded = true;
    int ppi = 96;
    const QSize size = PrintBitmapSize(plot.size(), TargetInfo()->PixelsPerInch(), ppi);
    FStructureChanged = true;
    // the screen's rendering anew afterwards, also after a print ended
    // inside (a cancel)
    struct TAfterPrint {
        TDiagramGL3D& D;
        ~TAfterPrint()
        {
            D.FStructureChanged = true;
            D.FLastValid = false;
            D.FViewer->SetCameraOwner(nullptr);
        }
    } after{*this};
    // Tile by tile straight onto the target: no picture of the whole page.
    PrintScene(*painter, plot, size.width(), size.height(), ppi, PrintTileLimit, Canvas());
}

// --- mouse ------------------------------------------------------------------------

void TDiagramGL3D::StartDrag(TShiftState Shift, int X, int Y)
{
    FDragging = true;
    FDragShift = Shift & (ssShift | ssAlt | ssCtrl);
    FDragStart = QPoint(X, Y);
    // the cube's own axes nearest to the screen axes, signed
    const TMat4 abs = FMainCube.AbsoluteMatrix();
    for (int k = 0; k < 3; ++k) {
        TVec3 e;
        e[k] = 1;
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            const TVec3 axis = Normalized(abs.Column(i));
            const double d = Dot(axis, e);
            if (std::fabs(d) > best) {
                best = std::fabs(d);
                FSnapAxes[size_t(k)] = d < 0 ? -axis : axis;
            }
        }
    }
    FSavedRotation = FMainCube.Rotation();
    FSavedPosition = FMainCube.Position();
}

void TDiagramGL3D::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TDiagramWithHint::MouseDown(Button, Shift, X, Y);
    if (Button == TMouseButton::mbLeft && MouseRotationAllowed && !(Shift & ssDouble))
        StartDrag(Shift, X, Y);
}

void TDiagramGL3D::MouseMove(TShiftState Shift, int X, int Y)
{
    TDiagramWithHint::MouseMove(Shift, X, Y);
    if (!FDragging)
        return;
    if ((Shift & (ssShift | ssAlt | ssCtrl)) != FDragShift)
        StartDrag(Shift, X, Y);
    if (QPoint(X, Y) == FDragStart) {
        if (FCursorChanged) {
            FMainCube.SetRotation(FSavedRotation);
            FMainCube.SetPosition(FSavedPosition);
            Changed();
        }
        return;
    }
    const double dx = FDragStart.x() - X, dy = FDragStart.y() - Y;
    if (FDragShift & ssCtrl) {
        // move the cube's origin on the screen by half the mouse's way
        const TMat4 vp = FCamera.ProjectionMatrix(std::max(1, FRenderRect.width()), std::max(1, FRenderRect.height())) *
                         FCamera.ViewMatrix();
        const TViewport v{0, 0, std::max(1, FRenderRect.width()), std::max(1, FRenderRect.height())};
        TVec3 w, p;
        if (Project(vp, v, FSavedPosition, w) && UnProject(vp, v, {w.X - dx / 2, w.Y + dy / 2, w.Z}, p))
            FMainCube.SetAbsolutePosition(p);
    } else {
        // The near face follows the mouse: a drag up (dy > 0) tips it away
        // about the screen X axis, a drag to the left (dx > 0) turns it left
        // about Y (about Z with Shift); dy / 5 and dx / 5 degrees, clockwise
        // looking down the axis.
        const bool snapped = FDragShift & ssAlt;
        const TVec3 ax0 = snapped ? FSnapAxes[0] : TVec3{1, 0, 0};
        const TVec3 ax1 = snapped ? FSnapAxes[1] : TVec3{0, 1, 0};
        const TVec3 ax2 = snapped ? FSnapAxes[2] : TVec3{0, 0, 1};
        TMat4 r;
        if (dy != 0)
            r = TMat4::Rotation(ax0, -dy / 5) * r;
        if (dx != 0)
            r = TMat4::Rotation((FDragShift & ssShift) ? ax2 : ax1, -dx / 5) * r;
        FMainCube.SetRotation(r * FSavedRotation);
    }
    Changed();
    if (!FCursorChanged && cursor().shape() == Qt::ArrowCursor) {
        setCursor(Qt::SizeAllCursor);
        FCursorChanged = true;
    }
}

void TDiagramGL3D::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TDiagramWithHint::MouseUp(Button, Shift, X, Y);
    FDragging = false;
    if (FCursorChanged) {
        unsetCursor();
        FCursorChanged = false;
    }
}

void TDiagramGL3D::wheelEvent(QWheelEvent* e)
{
    // 120 units make a notch; touch pads send smaller steps, summed here.
    FWheelDelta += e->angleDelta().y();
    while (std::abs(FWheelDelta) >= 120) {
        const bool down = FWheelDelta < 0;
        FWheelDelta += down ? 120 : -120;
        Zoom(down ? 1 / WheelFactor : WheelFactor);
    }
    e->accept();
}
