#pragma once
// The one off-screen OpenGL viewer of the process, shared by every 3-D
// diagram, and the read-back of its buffer into images.
//
// T3dSharedMemViewer owns a QOpenGLContext (compatibility profile), a
// QOffscreenSurface and a framebuffer object of at least the largest
// screen's size, grown in steps of 64 pixels: a multisampled one when the
// driver has samples (made when a rendering first asks for it), resolved
// into a single-sampled one that is read. The
// context is made on the first rendering; when that fails the reason is kept
// in ContextError and no second attempt is made. Each rendering binds the
// painting diagram as the viewer's camera owner; queries of another diagram
// see that and render again. A generation counter grows with every new
// context, so display lists of an older one are known to be gone.
//
// The viewer lives from the first diagram's Acquire to the last Release;
// its context is kept for the next viewer (a new one costs a software
// renderer a few hundred milliseconds) until the application ends.
// GUI thread only.
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "diagram/gl3d/glmath.h"

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLFramebufferObject;

// Pixels above which a rendering goes without multisampling.
constexpr int64_t GLMultisamplePixelBudget = 4'000'000;

class T3dSharedMemViewer {
public:
    // The viewer, made when there is none; counts one more client.
    static T3dSharedMemViewer* Acquire();
    // One client less; the last frees the viewer (before that, OnLastRelease
    // hooks run with the context current so lists can be deleted).
    static void Release();
    // The viewer, or nullptr when no diagram lives.
    static T3dSharedMemViewer* Instance();

    int32_t Clients() const { return FClients; }
    // The reason the context could not be made; empty while it is fine.
    const QString& ContextError() const { return FContextError; }
    bool HasContext() const { return FContext != nullptr; }
    uint64_t Generation() const { return FGeneration; }
    // The buffer size (at least the largest screen).
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Samples() const { return FSamples; }

    // Makes the context on first use and grows the buffer to hold Width x
    // Height: a smaller side becomes (requested + 64) cut down to a multiple
    // of 64. False (with ContextError set) when there is no context.
    bool PrepareSharedContext(int Width, int Height);
    bool MakeCurrent();
    void DoneCurrent();

    // The diagram whose camera the buffer holds (any pointer identifying it).
    const void* CameraOwner() const { return FCameraOwner; }
    void SetCameraOwner(const void* Owner) { FCameraOwner = Owner; }
    // Forgets Owner as camera and render owner (a diagram going away).
    void Unbind(const void* Owner);
    const void* RenderOwner() const { return FRenderOwner; }
    void SetRenderOwner(const void* Owner) { FRenderOwner = Owner; }

    // Renders one tile of TW x TH pixels (at most the buffer size): binds
    // the buffer (multisampled unless Multisample is false), sets the
    // viewport (Viewport, or the tile when that is empty), calls Draw,
    // resolves and reads the colour into Color (Format_RGB32, top row
    // first). The tile's depth stays in the buffer until the next
    // rendering; ReadDepth and ReadDepthImage resolve and read it. A Draw
    // that returns false left the picture unfinished (a slice of a
    // rendering): nothing is read, Color is null, and the next RenderTile
    // draws on into the buffer as it is. False without a context.
    // With BetweenBands, the colour is resolved and read in bands of whole
    // rows, at most BandPixels pixels each (one row at least),
    // BetweenBands called between them (it may serve the event loop, and
    // throw); where another rendering took the buffer meanwhile, the read
    // ends there: Color is null (the tile is to be drawn anew) and the
    // answer true.
    bool RenderTile(int TW, int TH, bool Multisample, const std::function<bool()>& Draw, QImage& Color,
                    const QRect& Viewport = QRect(), const std::function<void()>& BetweenBands = {},
                    int64_t BandPixels = 0);
    // Counts the renderings: the depth of the one that took the number
    // Serial() returned last can be read until it grows again.
    uint64_t Serial() const { return FRenderSerial; }
    // The largest viewport the driver takes (0 before the context exists).
    int MaxViewport() const { return FMaxViewport; }
    // A rectangle (top-down rows) of the resolved buffer; null without one.
    QImage ReadRect(const QRect& Rect);
    // Resolves the last tile's depth in Rect (bottom-up rows), where the
    // next ReadDepth calls will read: one resolve for many pixels (each
    // resolve makes the driver finish its work). False without a tile.
    bool ResolveDepth(const QRect& Rect);
    // The depth (0..1) at a pixel (x, y bottom-up) of the last tile
    // (resolving that pixel unless it is), 1 outside it.
    float ReadDepth(int X, int Y);
    // The whole depth of the last tile (float 0..1, bottom row first);
    // false (and empty) when there is none.
    bool ReadDepthImage(std::vector<float>& Depth);

    // Hooks run with the context current before it is destroyed.
    std::vector<std::function<void()>> OnLastRelease;

    // The size of the largest screen (at least 64 x 64).
    static QSize LargestScreen();

private:
    T3dSharedMemViewer();
    ~T3dSharedMemViewer();
    bool CreateContext();
    bool EnsureBuffers(bool Multisample);

    int32_t FClients = 0;
    QString FContextError;
    bool FTried = false;
    std::unique_ptr<QOffscreenSurface> FSurface;
    std::unique_ptr<QOpenGLContext> FContext;
    std::unique_ptr<QOpenGLFramebufferObject> FMultisample;
    std::unique_ptr<QOpenGLFramebufferObject> FResolve;
    int FWidth = 0, FHeight = 0;
    int FSamples = 0;
    bool FMultisampleFailed = false;
    int FMaxViewport = 0;
    uint64_t FGeneration = 0;
    uint64_t FRenderSerial = 0;
    // The last tile's size, and where its depth is resolved.
    int FTileW = 0, FTileH = 0;
    QRect FDepthResolved;
    const void* FCameraOwner = nullptr;
    const void* FRenderOwner = nullptr;
};

// Reads the Rect of the viewer's last resolved buffer into Bitmap (which
// takes the rectangle's size, Format_RGB32). Without a context the bitmap
// shows an ellipse and the text "Error".
void CopyBufferToBitmap(T3dSharedMemViewer* Buffer, QImage& Bitmap, const QRect& Rect);
// The whole buffer.
void RenderBufferToBitmap(T3dSharedMemViewer* Buffer, QImage& Bitmap);
