#include "diagram/gl3d/glbmpviewer.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstring>

#include "diagram/gl3d/glinc.h"

namespace {

T3dSharedMemViewer* GViewer = nullptr;

// The context (and its surface) of the last viewer, kept for the next one:
// a new context costs the software renderer a few hundred milliseconds of
// the GUI thread (its programs are compiled again), which every 3-D view
// that is shown again would otherwise pay. Dropped when the application
// ends.
std::unique_ptr<QOpenGLContext> GKeptContext;
std::unique_ptr<QOffscreenSurface> GKeptSurface;

void DropKeptContext()
{
    if (GKeptContext)
        GKeptContext->doneCurrent();
    GKeptContext.reset();
    GKeptSurface.reset();
}

int GrowTo64(int have, int want)
{
    if (have >= want)
        return have;
    return (want + 64) / 64 * 64;
}

// Reads the rows Row .. Row + Rows - 1 (bottom-up) of the rectangle of
// Img's size at (X, Y) (bottom-up) of the bound framebuffer into their
// places in the top-down RGB32 image Img.
void ReadColorRows(QImage& Img, int X, int Y, int Row, int Rows)
{
    const int W = Img.width();
    // the band's rows in the image, top-down: GL's row Row + Rows - 1 first
    const int top = Img.height() - Row - Rows;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, int(Img.bytesPerLine() / 4));
    glReadPixels(X, Y + Row, W, Rows, GL_BGRA, GL_UNSIGNED_BYTE, Img.scanLine(top));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // GL's rows run bottom-up: swap them in place, and make the picture
    // opaque whatever alpha the buffer kept, in one pass.
    std::vector<uint32_t> row(size_t(W), 0);
    auto opaque = [W](uint32_t* to, const uint32_t* from) {
        for (int x = 0; x < W; ++x)
            to[x] = from[x] | 0xFF000000u;
    };
    for (int y = top, z = top + Rows - 1; y <= z; ++y, --z) {
        auto* upper = reinterpret_cast<uint32_t*>(Img.scanLine(y));
        auto* lower = reinterpret_cast<uint32_t*>(Img.scanLine(z));
        opaque(row.data(), upper);
        opaque(upper, lower);
        if (y != z)
            std::memcpy(lower, row.data(), size_t(W) * 4);
    }
}

// Reads W x H pixels at (X, Y) (bottom-up) of the bound framebuffer into a
// top-down RGB32 image.
QImage ReadColor(int X, int Y, int W, int H)
{
    QImage img(W, H, QImage::Format_RGB32);
    if (!img.isNull())
        ReadColorRows(img, X, Y, 0, H);
    return img;
}

}  // namespace

T3dSharedMemViewer::T3dSharedMemViewer()
{
    const QSize s = LargestScreen();
    FWidth = s.width();
    FHeight = s.height();
}

T3dSharedMemViewer::~T3dSharedMemViewer()
{
    if (FContext && MakeCurrent()) {
        for (auto& hook : OnLastRelease)
            hook();
        FMultisample.reset();
        FResolve.reset();
        FContext->doneCurrent();
        if (QGuiApplication::instance() && !GKeptContext) {
            static const bool dropped = [] {
                qAddPostRoutine(DropKeptContext);
                return true;
            }();
            (void)dropped;
            GKeptContext = std::move(FContext);
            GKeptSurface = std::move(FSurface);
        }
    }
    FContext.reset();
    FSurface.reset();
}

T3dSharedMemViewer* T3dSharedMemViewer::Acquire()
{
    if (!GViewer)
        GViewer = new T3dSharedMemViewer();
    ++GViewer->FClients;
    return GViewer;
}

void T3dSharedMemViewer::Release()
{
    if (!GViewer)
        return;
    if (--GViewer->FClients < 1) {
        delete GViewer;
        GViewer = nullptr;
    }
}

T3dSharedMemViewer* T3dSharedMemViewer::Instance()
{
    return GViewer;
}

QSize T3dSharedMemViewer::LargestScreen()
{
    int w = 64, h = 64;
    for (QScreen* s : QGuiApplication::screens()) {
        w = std::max(w, s->size().width());
        h = std::max(h, s->size().height());
    }
    return {w, h};
}

void T3dSharedMemViewer::Unbind(const void* Owner)
{
    if (FCameraOwner == Owner)
        FCameraOwner = nullptr;
    if (FRenderOwner == Owner)
        FRenderOwner = nullptr;
}

bool T3dSharedMemViewer::CreateContext()
{
    FTried = true;
    QSurfaceFormat fmt;
    fmt.setRenderableType(QSurfaceFormat::OpenGL);
    fmt.setProfile(QSurfaceFormat::CompatibilityProfile);
    fmt.setVersion(2, 1);
    fmt.setDepthBufferSize(24);
    fmt.setStencilBufferSize(8);
    const QString platform = QGuiApplication::platformName();
    auto fail = [&](const QString& why) {
        FContext.reset();
        FSurface.reset();
        FContextError = why + QStringLiteral(" (platform ") + platform + QStringLiteral(")");
        return false;
    };
    if (!QGuiApplication::instance())
        return fail(QStringLiteral("OpenGL context could not be created: no application object"));
    if (GKeptContext && GKeptSurface && GKeptContext->isValid() && GKeptSurface->isValid()) {
        // the last viewer's context: no GL object of it is left
        FContext = std::move(GKeptContext);
        FSurface = std::move(GKeptSurface);
    } else {
        DropKeptContext();
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(fmt);
        FContext = std::move(context);
        if (!FContext->create())
            return fail(QStringLiteral("OpenGL context could not be created"));
        FSurface = std::make_unique<QOffscreenSurface>();
        FSurface->setFormat(FContext->format());
        FSurface->create();
        if (!FSurface->isValid())
            return fail(QStringLiteral("OpenGL off-screen surface could not be created"));
    }
    if (!FContext->makeCurrent(FSurface.get()))
        return fail(QStringLiteral("OpenGL context could not be made current"));
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    FSamples = std::min<GLint>(samples, 4);
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    FMaxViewport = std::min(dims[0], dims[1]);
    if (!QOpenGLFramebufferObject::hasOpenGLFramebufferBlit())
        FSamples = 0;
    ++FGeneration;
    FContextError.clear();
    return true;
}

bool T3dSharedMemViewer::EnsureBuffers(bool Multisample)
{
    if (!FResolve || FResolve->width() != FWidth || FResolve->height() != FHeight) {
        FMultisample.reset();
        FResolve.reset();
        FMultisampleFailed = false;
        FTileW = FTileH = 0;  // the last tile went with the buffers
        ++FRenderSerial;      // and with them what a rendering in slices drew
        QOpenGLFramebufferObjectFormat f;
        f.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        f.setSamples(0);
        FResolve = std::make_unique<QOpenGLFramebufferObject>(FWidth, FHeight, f);
        if (!FResolve->isValid()) {
            FResolve.reset();
            FContextError =
                QStringLiteral("OpenGL frame buffer of %1 x %2 pixels could not be made").arg(FWidth).arg(FHeight);
            return false;
        }
    }
    // The multisampled buffer (four times the resolved one) is made when a
    // rendering first asks for it: a process that only prints large
    // pictures never holds it.
    if (Multisample && FSamples > 0 && !FMultisample && !FMultisampleFailed) {
        QOpenGLFramebufferObjectFormat f;
        f.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        f.setSamples(FSamples);
        FMultisample = std::make_unique<QOpenGLFramebufferObject>(FWidth, FHeight, f);
        if (!FMultisample->isValid()) {
            FMultisample.reset();
            FMultisampleFailed = true;  // render without, and do not try every time
        }
    }
    return true;
}

bool T3dSharedMemViewer::PrepareSharedContext(int Width, int Height)
{
    if (!FContext) {
        if (FTried)
            return false;
        if (!CreateContext())
            return false;
    }
    FWidth = GrowTo64(FWidth, Width);
    FHeight = GrowTo64(FHeight, Height);
    if (!MakeCurrent())
        return false;
    return EnsureBuffers(false);
}

bool T3dSharedMemViewer::MakeCurrent()
{
    return FContext && FSurface && FContext->makeCurrent(FSurface.get());
}

void T3dSharedMemViewer::DoneCurrent()
{
    if (FContext)
        FContext->doneCurrent();
}

bool T3dSharedMemViewer::RenderTile(int TW, int TH, bool Multisample, const std::function<bool()>& Draw, QImage& Color,
                                    const QRect& Viewport, const std::function<void()>& BetweenBands,
                                    int64_t BandPixels)
{
    ++FRenderSerial;
    FTileW = FTileH = 0;
    if (!MakeCurrent() || !EnsureBuffers(Multisample) || TW <= 0 || TH <= 0 || TW > FWidth || TH > FHeight)
        return false;
    QOpenGLFramebufferObject* target = (Multisample && FMultisample) ? FMultisample.get() : FResolve.get();
    target->bind();
    if (Viewport.isEmpty())
        glViewport(0, 0, TW, TH);
    else
        glViewport(Viewport.x(), Viewport.y(), Viewport.width(), Viewport.height());
    if (!Draw()) {
        glFlush();
        Color = QImage();
        return true;
    }
    glFlush();
    FTileW = TW;
    FTileH = TH;
    const bool resolved = target == FResolve.get();
    FDepthResolved = resolved ? QRect(0, 0, TW, TH) : QRect();
    // Only the colour is resolved here: the depth is resolved where it is
    // read (ResolveDepth, ReadDepth, ReadDepthImage).
    if (!resolved && !BetweenBands) {
        const QRect r(0, 0, TW, TH);
        QOpenGLFramebufferObject::blitFramebuffer(FResolve.get(), r, target, r, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    FResolve->bind();
    if (!BetweenBands) {
        Color = ReadColor(0, 0, TW, TH);
        return !Color.isNull();
    }
    // In bands of rows, resolved and read one after the other with
    // BetweenBands called between them: a software renderer takes a while
    // for a large tile's pixels.
    QImage img(TW, TH, QImage::Format_RGB32);
    Color = QImage();
    if (img.isNull())
        return false;
    const int rows = int(std::clamp<int64_t>(BandPixels / TW, 1, TH));
    for (int y = 0; y < TH; y += rows) {
        const int n = std::min(rows, TH - y);
        if (y > 0) {
            const uint64_t serial = FRenderSerial;
            BetweenBands();
            // another rendering took the buffer's picture: the tile is
            // to be drawn anew
            if (FRenderSerial != serial || !MakeCurrent())
                return true;
        }
        if (!resolved) {
            const QRect r(0, y, TW, n);
            QOpenGLFramebufferObject::blitFramebuffer(FResolve.get(), r, target, r, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        FResolve->bind();
        ReadColorRows(img, 0, 0, y, n);
    }
    Color = std::move(img);
    return true;
}

bool T3dSharedMemViewer::ResolveDepth(const QRect& Rect)
{
    const QRect r = Rect.intersected(QRect(0, 0, FTileW, FTileH));
    if (!FResolve || r.isEmpty() || !MakeCurrent())
        return false;
    if (!FDepthResolved.contains(r)) {
        if (!FMultisample)
            return false;
        QOpenGLFramebufferObject::blitFramebuffer(FResolve.get(), r, FMultisample.get(), r, GL_DEPTH_BUFFER_BIT,
                                                  GL_NEAREST);
        FDepthResolved = r;
    }
    return true;
}

bool T3dSharedMemViewer::ReadDepthImage(std::vector<float>& Depth)
{
    Depth.clear();
    if (!ResolveDepth(QRect(0, 0, FTileW, FTileH)))
        return false;
    FResolve->bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    Depth.assign(size_t(FTileW) * size_t(FTileH), 1.0f);
    glReadPixels(0, 0, FTileW, FTileH, GL_DEPTH_COMPONENT, GL_FLOAT, Depth.data());
    return true;
}

QImage T3dSharedMemViewer::ReadRect(const QRect& Rect)
{
    const QRect r = Rect.intersected(QRect(0, 0, FWidth, FHeight));
    if (!FResolve || r.isEmpty() || !MakeCurrent())
        return QImage();
    FResolve->bind();
    // Rect counts rows top-down over the buffer's height.
    return ReadColor(r.x(), FHeight - r.y() - r.height(), r.width(), r.height());
}

float T3dSharedMemViewer::ReadDepth(int X, int Y)
{
    float d = 1;
    if (X < 0 || Y < 0 || X >= FTileW || Y >= FTileH || !ResolveDepth(QRect(X, Y, 1, 1)))
        return d;
    FResolve->bind();
    glReadPixels(X, Y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

void CopyBufferToBitmap(T3dSharedMemViewer* Buffer, QImage& Bitmap, const QRect& Rect)
{
    const QSize size = Rect.size().expandedTo(QSize(1, 1));
    if (!Buffer || !Buffer->HasContext() || !Buffer->MakeCurrent()) {
        Bitmap = QImage(size, QImage::Format_RGB32);
        Bitmap.fill(Qt::white);
        QPainter p(&Bitmap);
        p.drawEllipse(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Error"));
        return;
    }
    Bitmap = Buffer->ReadRect(Rect);
}

void RenderBufferToBitmap(T3dSharedMemViewer* Buffer, QImage& Bitmap)
{
    CopyBufferToBitmap(Buffer, Bitmap, QRect(0, 0, Buffer ? Buffer->Width() : 1, Buffer ? Buffer->Height() : 1));
}
