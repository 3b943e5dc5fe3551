#include "diagram/gl3d/gl3dhfld.h"

#include <QColor>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <sys/mman.h>

#include "base/grstyles.h"
#include "base/mathutil.h"
#include "base/ui/canvas.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/glinc.h"

#ifndef GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD
#define GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD 0x9160
#endif

namespace {

// See NetWorkDone.
std::atomic<int64_t> gNetWork{0};
void CountNetWork() { gNetWork.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

int64_t NetWorkDone() { return gNetWork.load(std::memory_order_relaxed); }

namespace {

constexpr float SolidScale = 0.45f;

TColorVector ToVector(TColor c)
{
    const QColor q = ColorToQColor(c);
    return {float(q.redF()), float(q.greenF()), float(q.blueF()), 1};
}

GLenum ColorMaterialMode(THeightFieldColorMode m)
{
    switch (m) {
    case hfcmEmission: return GL_EMISSION;
    case hfcmAmbient: return GL_AMBIENT;
    case hfcmDiffuse: return GL_DIFFUSE;
    default: return GL_AMBIENT_AND_DIFFUSE;
    }
}

}  // namespace

// --- net arrays -------------------------------------------------------------------

void* AllocatePages(size_t Bytes)
{
    void* p = ::mmap(nullptr, std::max<size_t>(Bytes, 1), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void FreePages(void* Pages, size_t Bytes) noexcept
{
    if (Pages)
        ::munmap(Pages, std::max<size_t>(Bytes, 1));
}

TNetArraySink::TNetArraySink(bool Colors, bool Texture, int32_t BlockColumns)
    : FColors(Colors), FTexture(Texture), FBlockColumns(std::max<int32_t>(BlockColumns, 1))
{
}

void TNetArraySink::Reserve(size_t Vertices)
{
    Data.reserve(Vertices * size_t(Floats(FColors, FTexture)));
    // the strips hold every row twice but the first and the last (pages
    // never written are never brought into memory)
    FStrips.reserve(2 * Vertices);
}

void TNetArraySink::BeginStrip()
{
    FInStrip = 0;
    FRowB.clear();
    FRowBX.clear();
}

void TNetArraySink::Vertex(float X, float Z, const TNetCell& c)
{
    // the calls alternate between the strip's two rows
    const bool first = FInStrip % 2 == 0;
    const size_t k = FInStrip / 2;
    ++FInStrip;
    uint32_t index;
    if (first && Z == FLastZ && k < FLastRow.size() && FLastX[k] == X) {
        index = FLastRow[k];
    } else {
        index = uint32_t(Data.size() / size_t(Floats(FColors, FTexture)));
        Data.insert(Data.end(), {X, c.H, Z, float(c.Normal.X), float(c.Normal.Y), float(c.Normal.Z)});
        if (FColors)
            Data.insert(Data.end(), {c.Color.R, c.Color.G, c.Color.B, c.Color.A});
        if (FTexture)
            Data.insert(Data.end(), {c.Tex.S, c.Tex.T});
    }
    if (!first) {
        FRowB.push_back(index);
        FRowBX.push_back(X);
        FRowBZ = Z;
    }
    FStrips.push_back(index);
}

void TNetArraySink::EndStrip()
{
    // a strip of one column draws nothing
    const size_t begin = FStripEnds.empty() ? 0 : FStripEnds.back();
    if (FStrips.size() - begin < 4)
        FStrips.resize(begin);
    else
        FStripEnds.push_back(FStrips.size());
    FLastRow = FRowB;
    FLastX = FRowBX;
    FLastZ = FRowBZ;
}

bool TNetArraySink::Finish(const std::function<bool(int32_t)>& Going)
{
    Indices.clear();
    // the strips' first index and length
    const auto strip = [this](size_t i) {
        const size_t begin = i == 0 ? 0 : FStripEnds[i - 1];
        return std::pair<const uint32_t*, size_t>(FStrips.data() + begin, FStripEnds[i] - begin);
    };
    size_t columns = 0;
    for (size_t i = 0; i < FStripEnds.size(); ++i)
        columns = std::max(columns, strip(i).second / 2);
    auto append = [this](const uint32_t* from, size_t count) {
        if (!Indices.empty()) {
            // two degenerate triangles lead from the last piece's end
            Indices.push_back(Indices.back());
            Indices.push_back(*from);
        }
        Indices.insert(Indices.end(), from, from + count);
    };
    // Block by block of columns, each block down all strips: a row is
    // shaded for one strip and used again by the next a few hundred
    // indices later, while the driver still holds it. Neighbouring blocks
    // share their border column; every piece has an even length, so every
    // triangle keeps the winding it has in its row's strip.
    const size_t block = size_t(FBlockColumns);
    // counted first, so that the list is made at its size (not grown to
    // twice it beside the strips)
    size_t count = 0;
    for (size_t c0 = 0; c0 + 1 < columns; c0 += block)
        for (size_t i = 0; i < FStripEnds.size(); ++i) {
            const size_t n = strip(i).second / 2;
            if (c0 + 1 < n)
                count += (count ? 2 : 0) + 2 * (std::min(n - 1, c0 + block) - c0 + 1);
        }
    Indices.reserve(count);
    for (size_t c0 = 0; c0 + 1 < columns; c0 += block) {
        for (size_t i = 0; i < FStripEnds.size(); ++i) {
            const auto [st, size] = strip(i);
            const size_t n = size / 2;
            if (c0 + 1 < n) {
                const size_t c1 = std::min(n - 1, c0 + block);
                append(st + 2 * c0, 2 * (c1 - c0 + 1));
            }
        }
        CountNetWork();
        if (Going && !Going(int32_t(std::min(c0 + block, columns) * 100 / std::max<size_t>(columns, 1)))) {
            Indices.clear();
            return false;
        }
    }
    FStrips = {};
    FStripEnds = {};
    return true;
}

// --- base -------------------------------------------------------------------------

TGL3dTableFieldBase::TGL3dTableFieldBase(TDiagramGL3D* ADiagram) : TGL3DRangeObject(ADiagram) {}

TGL3dTableFieldBase::~TGL3dTableFieldBase() = default;

void TGL3dTableFieldBase::SetDisplayLayout(TDisplayLayout v)
{
    FDisplayLayout = v;
    StructureChange();
}

void TGL3dTableFieldBase::GetHeight(float, float, bool& skip, TColorVector&, float&)
{
    skip = true;
}

void TGL3dTableFieldBase::SetupColors(double MinValue, double MaxValue, int32_t ANumColors, const TColor* AColorTable,
                                      TScale Scale, bool UseTexture, bool Inverse)
{
    FNumColors = std::max<int32_t>(ANumColors, 1);
    FColorScaler = TScaler::CreateScaler(Scale, axYAxis);
    FColorScaler->SetScalingFloat(MinValue, MaxValue, 0, FNumColors - 1, false);
    FColorTable.assign(size_t(FNumColors), 0);
    if (AColorTable)
        std::copy(AColorTable, AColorTable + FNumColors, FColorTable.begin());
    else
        FillColorScale(FColorTable.data(), FNumColors - 1, true, Inverse);  // fills 0 .. N - 1
    if (UseTexture) {
        Options |= hfoTextureCoordinates;
        ColorMode = hfcmNone;
        FTextureEnabled = true;
    } else {
        Options &= THeightFieldOptions(~hfoTextureCoordinates);
        ColorMode = hfcmAmbientAndDiffuse;
        FTextureEnabled = false;
    }
    FTextureDirty = true;
    StructureChange();
}

void TGL3dTableFieldBase::UpdateObject()
{
    FTextureEnabled = ColorMode == hfcmNone && (Options & hfoTextureCoordinates);
    FBaseH = float(Position().Y);
}

void TGL3dTableFieldBase::QueryCell(int32_t x, int32_t z, TNetCell& Cell)
{
    Cell = TNetCell{};
    float h = 0;
    bool skip = false;
    if (OnGetHeight)
        OnGetHeight(float(x), float(z), h, Cell.Color, Cell.Tex, skip);
    else
        GetHeight(float(x), float(z), skip, Cell.Color, h);
    Cell.Skip = skip;
    if (skip) {
        Cell.H = 0;
        return;
    }
    double disp = Axis() ? Axis()->UserToDisplayAxis(axYAxis, h) : h;
    // Clipping compares the row index, not the height, with the base: the
    // wavelet view has base 0 and heights below it for values under the
    // middle of its axis, which must stay.
    if (ZClipping != zcNone && float(z) < FBaseH) {
        if (ZClipping == zcSoft)
            Cell.Skip = true;
        if (ZClipping == zcLimit || ZClipping == zcSoft)
            disp = FBaseH;
    }
    if (!Cell.Skip && FColorScaler && FNumColors > 0) {
        const double d = FColorScaler->UserToDisp(h);
        if (Options & hfoTextureCoordinates)
            Cell.Tex = {float(std::clamp(FNumColors > 1 ? d / (FNumColors - 1) : 0.0, 0.0, 1.0)), 0};
        if (ColorMode != hfcmNone && !FColorTable.empty()) {
            const double c = std::clamp(d, 0.0, double(FNumColors - 1));
            Cell.Color = ToVector(FColorTable[size_t(RoundEven32(c))]);
        }
    }
    Cell.H = float(disp - FBaseH);
}

void TGL3dTableFieldBase::BeforeCall(const TGLRenderInfo& Info)
{
    auto rgba = [](const TColorVector& c) { return std::array<float, 4>{c.R, c.G, c.B, c.A}; };
    const auto emission = rgba(MaterialEmission), ambient = rgba(MaterialAmbient), diffuse = rgba(MaterialDiffuse);
    const float black[4] = {0, 0, 0, 1};
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glEnable(GL_LIGHTING);
    // A surface lying on a wall wins over the wall's grid lines there.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1, -1);
    if (Options & hfoTwoSided)
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    if (ColorMode != hfcmNone) {
        glColorMaterial(GL_FRONT_AND_BACK, ColorMaterialMode(ColorMode));
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glDisable(GL_COLOR_MATERIAL);
    }
    if (FTextureEnabled && !FColorTable.empty()) {
        if (FTexture != 0 && FTextureGeneration != Info.Generation)
            FTexture = 0;  // gone with an older context
        if (FTexture == 0) {
            glGenTextures(1, &FTexture);
            FTextureGeneration = Info.Generation;
            FTextureDirty = true;
        }
        glBindTexture(GL_TEXTURE_2D, FTexture);
        if (FTextureDirty) {
            std::vector<uint8_t> px;
            for (TColor c : FColorTable) {
                const QColor q = ColorToQColor(c);
                px.insert(px.end(), {uint8_t(q.red()), uint8_t(q.green()), uint8_t(q.blue()), 255});
            }
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(FColorTable.size()), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         px.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            FTextureDirty = false;
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
    }
}

void TGL3dTableFieldBase::AfterCall(const TGLRenderInfo&)
{
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glPopAttrib();
}

void TGL3dTableFieldBase::ReleaseGL()
{
    TGL3DRangeObject::ReleaseGL();
    if (FTexture != 0)
        glDeleteTextures(1, &FTexture);
    FTexture = 0;
}

// --- table field ------------------------------------------------------------------

TGL3dTableField::TGL3dTableField(TDiagramGL3D* ADiagram) : TGL3dTableFieldBase(ADiagram)
{
    FDisplayLayout = dlBands;
    ColorMode = hfcmAmbientAndDiffuse;
}

TGL3dTableField::~TGL3dTableField()
{
    if (MakeContextCurrent())
        ReleaseGL();
}

void TGL3dTableField::ReleaseGL()
{
    TGL3dTableFieldBase::ReleaseGL();
    if (FObjHandle != 0)
        glDeleteLists(FObjHandle, 1);
    FObjHandle = 0;
    ReleaseNetBuffers();
}

void TGL3dTableField::ReleaseNetBuffers()
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    if (c && (FNetVertices != 0 || FNetIndices != 0)) {
        // arrays the buffers draw from are freed only when no draw of them
        // is still under way
        if (!FNetData.empty())
            glFinish();
        const GLuint b[2] = {FNetVertices, FNetIndices};
        c->functions()->glDeleteBuffers(2, b);
    }
    FNetVertices = FNetIndices = 0;
    FNetIndexCount = 0;
    // The pages of a large net's arrays are given back on a thread of
    // their own: the kernel takes tens of milliseconds for them.
    const size_t bytes = FNetData.size() * sizeof(float) + FNetIndexData.size() * sizeof(uint32_t);
    if (bytes >= (size_t(16) << 20)) {
        try {
            std::thread([data = std::move(FNetData), indices = std::move(FNetIndexData)]() mutable {
                data = {};
                indices = {};
            }).detach();
        } catch (const std::system_error&) {
            // no thread: freed here (below)
        }
    }
    FNetData = {};
    FNetIndexData = {};
}

void TGL3dTableField::Render(const TGLRenderInfo& Info)
{
    TGLSlices* slices = Info.Slices;
    if (FDisplayLayout != dlNet || WorkLo.Z < 0) {
        if (!slices || slices->Take())
            TGL3dTableFieldBase::Render(Info);
        return;
    }
    if (FNetVertices != 0 && FNetGeneration != Info.Generation) {
        FNetVertices = FNetIndices = 0;  // gone with an older context
        FNetIndexCount = 0;
    }
    if (StructureChanged() || FNetVertices == 0) {
        const bool complete = BuildNetBuffers(Info);
        SetStructureChanged(!complete);
        if (!complete) {
            if (slices)
                (void)slices->Take();  // the net's draw, left out
            return;  // cancelled: no surface is drawn
        }
    }
    // A large net is drawn in pieces across the slices of a rendering in
    // slices; a smaller one is one draw of them.
    int unit = 0;
    int64_t from = 0;
    if (slices && FNetIndexCount > SliceIndices) {
        from = slices->Resume(unit);
        if (from < 0)
            return;
    } else if (slices) {
        if (!slices->Take())
            return;
        slices = nullptr;
    }
    BeforeCall(Info);
    DrawNetBuffers(slices, unit, from);
    AfterCall(Info);
}

void TGL3dTableField::Build(const TGLRenderInfo& Info)
{
    if (FDisplayLayout != dlNet || WorkLo.Z < 0 || !Visible())
        return;
    if (FNetVertices != 0 && FNetGeneration != Info.Generation) {
        FNetVertices = FNetIndices = 0;  // gone with an older context
        FNetIndexCount = 0;
    }
    if (StructureChanged() || FNetVertices == 0)
        SetStructureChanged(!BuildNetBuffers(Info));
}

bool TGL3dTableField::BuildNetBuffers(const TGLRenderInfo& Info)
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    if (!c)
        return false;
    QOpenGLFunctions* f = c->functions();
    FNetColors = ColorMode != hfcmNone;
    FNetTexture = Options & hfoTextureCoordinates;
    TNetArraySink sink(FNetColors, FNetTexture, NetBlockColumns);
    sink.Reserve(size_t(std::max(XExtent(), 0)) * size_t(std::max(ZExtent(), 0)));
    // A cancelled build hands nothing to the driver, and the net built
    // before goes: the rendering draws no surface and ends at once.
    // Made current again only where the event loop, run by the progress,
    // left another context current (making it current anew would unbind
    // the buffer a rendering draws into).
    const auto current = [this, c] { return QOpenGLContext::currentContext() == c || MakeContextCurrent(); };
    // the stages after the rows report their own progress (a stage that
    // stayed at the rows' 100 % would look finished while it works)
    const auto stage = [this](TNetBuildStage Stage) {
        if (OnBuildStage)
            OnBuildStage(Stage);
    };
    const auto going = [this](int32_t Percent) {
        bool cancel = false;
        if (OnBuildProgress)
            OnBuildProgress(Percent, cancel);
        return !cancel;
    };
    stage(nbsRows);
    bool built = BuildNet(sink);
    if (built) {
        stage(nbsJoin);
        built = going(0) && sink.Finish(going) && current();
    }
    if (!built) {
        ReleaseNetBuffers();
        return false;
    }
    // the net before goes, with the arrays its buffers may draw from
    ReleaseNetBuffers();
    GLuint b[2] = {0, 0};
    f->glGenBuffers(2, b);
    FNetVertices = b[0];
    FNetIndices = b[1];
    FNetGeneration = Info.Generation;
    // Where the driver can draw from memory it is given, the arrays become
    // the buffers' storage at once and are kept with them: a software
    // renderer would otherwise clear a new buffer and copy the arrays into
    // it, a large net's in a call of a few hundred milliseconds.
    if (KeepNetArrays && !sink.Data.empty() && !sink.Indices.empty() &&
        c->hasExtension(QByteArrayLiteral("GL_AMD_pinned_memory"))) {
        // errors left by earlier calls are not this hand-over's
        for (int i = 0; i < 8 && f->glGetError() != GL_NO_ERROR; ++i)
            continue;
        const auto give = [f](GLuint Buffer, const void* Data, size_t Bytes) {
            f->glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, Buffer);
            f->glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, GLsizeiptr(Bytes), Data, GL_STATIC_DRAW);
            f->glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
        };
        give(FNetVertices, sink.Data.data(), sink.Data.size() * sizeof(float));
        give(FNetIndices, sink.Indices.data(), sink.Indices.size() * sizeof(uint32_t));
        if (f->glGetError() == GL_NO_ERROR) {
            FNetIndexCount = int32_t(sink.Indices.size());
            FNetData = std::move(sink.Data);
            FNetIndexData = std::move(sink.Indices);
            return true;
        }
        // refused: copied as by a driver without it (the buffers anew, so
        // that none keeps the memory it was given)
        ReleaseNetBuffers();
        f->glGenBuffers(2, b);
        FNetVertices = b[0];
        FNetIndices = b[1];
    }
    // handed over in pieces of 16 MB (a large net's arrays take the driver
    // a while to copy)
    stage(nbsHandOver);
    const size_t allBytes = sink.Data.size() * sizeof(float) + sink.Indices.size() * sizeof(uint32_t);
    size_t handed = 0;
    const auto upload = [&](GLenum Target, GLuint Buffer, const void* Data, size_t Bytes) {
        constexpr size_t piece = size_t(16) << 20;
        f->glBindBuffer(Target, Buffer);
        f->glBufferData(Target, GLsizeiptr(Bytes), Bytes <= piece ? Data : nullptr, GL_STATIC_DRAW);
        f->glBindBuffer(Target, 0);
        for (size_t at = 0; Bytes > piece && at < Bytes; at += piece) {
            // the event loop may have run: the context and binding again
            if (!current())
                return false;
            f->glBindBuffer(Target, Buffer);
            f->glBufferSubData(Target, GLintptr(at), GLsizeiptr(std::min(piece, Bytes - at)),
                               static_cast<const char*>(Data) + at);
            f->glBindBuffer(Target, 0);
            CountNetWork();
            if (!going(int32_t((handed + std::min(at + piece, Bytes)) * 100 / std::max<size_t>(allBytes, 1))))
                return false;
        }
        handed += Bytes;
        return current();
    };
    if (!upload(GL_ARRAY_BUFFER, FNetVertices, sink.Data.data(), sink.Data.size() * sizeof(float)) ||
        !upload(GL_ELEMENT_ARRAY_BUFFER, FNetIndices, sink.Indices.data(), sink.Indices.size() * sizeof(uint32_t))) {
        ReleaseNetBuffers();
        return false;
    }
    FNetIndexCount = int32_t(sink.Indices.size());
    return true;
}

void TGL3dTableField::DrawNetBuffers(TGLSlices* Slices, int Unit, int64_t From)
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    if (!c || FNetVertices == 0 || FNetIndexCount < 3)
        return;
    QOpenGLFunctions* f = c->functions();
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glPushMatrix();
    glTranslatef(float(-XWorkingLo()), 0, float(-ZWorkingLo()));
    if (ZClipping == zcOpenGL) {
        // The heights run along Y and are stored above the base, so the
        // base is the plane Y = 0 of the net's own coordinates.
        const double plane[4] = {0, 1, 0, 0};
        glClipPlane(GL_CLIP_PLANE0, plane);
        glEnable(GL_CLIP_PLANE0);
    }
    if (Options & hfoTwoSided)
        glDisable(GL_CULL_FACE);
    const GLsizei stride = GLsizei(TNetArraySink::Floats(FNetColors, FNetTexture) * sizeof(float));
    auto at = [](size_t floats) { return reinterpret_cast<const void*>(floats * sizeof(float)); };
    f->glBindBuffer(GL_ARRAY_BUFFER, FNetVertices);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, at(0));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, at(3));
    if (FNetColors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, stride, at(6));
    }
    if (FNetTexture) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, at(FNetColors ? 10 : 6));
    }
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, FNetIndices);
    // In pieces, each finished before the next: a software rasterizer keeps
    // every triangle of what it was given until it has drawn it, which for
    // a large net would cost more than the net's buffers. Each piece starts
    // at an even index and takes the two before its end along, so every
    // triangle is drawn once with the winding it has in the whole strip.
    const int32_t piece = std::max(2, DrawPieceIndices & ~1);
    if (!Slices) {
        for (int32_t at = 0; at + 2 < FNetIndexCount; at += piece) {
            if (at > 0)
                glFinish();
            glDrawElements(GL_TRIANGLE_STRIP, std::min(piece + 2, FNetIndexCount - at), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(size_t(at) * sizeof(uint32_t)));
            CountNetWork();
        }
    } else {
        // Pieces sized to a fraction of the slice (and bounded, see
        // NetSlicePieceIndices), each finished before the time is looked
        // at; the slice ends after the piece that used up its time, and the
        // next goes on with the piece after it.
        const int32_t largest = std::min(piece, std::max(2, SlicePieceIndices & ~1));
        QElapsedTimer clock;
        Slices->SetDrawn(From, FNetIndexCount);
        for (int32_t at = int32_t(From); at + 2 < FNetIndexCount;) {
            const int32_t n = Slices->NextPiece(largest);
            clock.start();
            glDrawElements(GL_TRIANGLE_STRIP, std::min(n + 2, FNetIndexCount - at), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(size_t(at) * sizeof(uint32_t)));
            glFinish();
            Slices->PieceDrawn(n, clock.nsecsElapsed());
            at += n;
            Slices->SetDrawn(at, FNetIndexCount);
            if (at + 2 < FNetIndexCount && Slices->TimeUp()) {
                Slices->Suspend(Unit, at);
                break;
            }
        }
        CountNetWork();
    }
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

bool TGL3dTableField::BuildNet(TNetSink& Sink)
{
    const int32_t n = XExtent(), rows = ZExtent();
    if (n <= 0 || rows <= 0)
        return true;
    // three rows: two rows back, the previous one and the current one
    // (in pages of their own: a long row's go back to the system with it)
    const size_t cells = static_cast<size_t>(n);
    using TRow = std::vector<TNetCell, TPageAllocator<TNetCell>>;
    TRow r0(cells), r1(cells), r2(cells);
    TRow *before = &r0, *prev = &r1, *cur = &r2;
    auto normals = [n](TRow& row, const TRow* rb, const TRow* ra) {
        for (int32_t i = 0; i < n; ++i) {
            const float h = row[size_t(i)].H;
            double dx = 0, dz = 0;
            if (i > 0)
                dx += row[size_t(i - 1)].H - h;
            if (i + 1 < n)
                dx += h - row[size_t(i + 1)].H;
            if (rb)
                dz += (*rb)[size_t(i)].H - h;
            if (ra)
                dz += h - (*ra)[size_t(i)].H;
            row[size_t(i)].Normal = Normalized({dx, 1, dz});
        }
    };
    auto strip = [&](const TRow& a, int32_t za, const TRow& b, int32_t zb) {
        Sink.BeginStrip();
        for (int32_t i = 0; i < n; ++i) {
            Sink.Vertex(float(XWorkingLo() + i), float(za), a[size_t(i)]);
            Sink.Vertex(float(XWorkingLo() + i), float(zb), b[size_t(i)]);
        }
        Sink.EndStrip();
    };
    const int32_t zLo = ZWorkingLo(), zHi = ZWorkingHi();
    for (int32_t z = zLo; z <= zHi; ++z) {
        for (int32_t i = 0; i < n; ++i)
            QueryCell(XWorkingLo() + i, z, (*cur)[size_t(i)]);
        if (z > zLo)
            normals(*prev, z - 1 > zLo ? before : nullptr, cur);
        if (z > zLo + 1)
            strip(*before, z - 2, *prev, z - 1);
        std::swap(before, prev);
        std::swap(prev, cur);
        CountNetWork();
        if (OnBuildProgress) {
            bool cancel = false;
            // whole percents done, so 100 only once every row is built
            OnBuildProgress(int32_t(int64_t(z - zLo + 1) * 100 / rows), cancel);
            if (cancel)
                return false;
        }
    }
    // the last row: its normals and the strip up to it
    normals(*prev, rows > 1 ? before : nullptr, nullptr);
    if (rows > 1)
        strip(*before, zHi - 1, *prev, zHi);
    return true;
}

void TGL3dTableField::PrepareBuild(const TGLRenderInfo& Info)
{
    if (FDisplayLayout == dlNet || FDisplayLayout == dlNone)
        return;
    if (FObjHandle != 0 && FObjGeneration != Info.Generation)
        FObjHandle = 0;
    if (FObjHandle != 0 && FObjLayout == FDisplayLayout)
        return;
    if (FObjHandle == 0)
        FObjHandle = glGenLists(1);
    FObjGeneration = Info.Generation;
    FObjLayout = FDisplayLayout;
    glNewList(FObjHandle, GL_COMPILE);
    BuildCellSolid();
    glEndList();
}

void TGL3dTableField::BuildCellSolid()
{
    GLUquadric* q = gluNewQuadric();
    if (!q)
        return;
    gluQuadricNormals(q, GLU_SMOOTH);
    gluQuadricOrientation(q, GLU_OUTSIDE);
    glPushMatrix();
    glRotatef(-90, 1, 0, 0);
    const bool cyl = FDisplayLayout == dlCylinders;
    const int slices = cyl ? 16 : 4;
    const double radius = cyl ? 1.0 : std::sqrt(2.0);
    const double top = FDisplayLayout == dlPyramids ? 0.0 : radius;
    if (FDisplayLayout == dlBands)
        glTranslatef(-1, 0, 0);
    else
        glRotatef(45, 0, 0, 1);
    for (int pass = 0; pass < 2; ++pass) {
        glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
        if (pass == 1) {
            glDisable(GL_LIGHTING);
            glDisable(GL_COLOR_MATERIAL);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glColor3f(0, 0, 0);
        } else {
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        }
        if (FDisplayLayout == dlBands) {
            glBegin(GL_QUADS);
            glVertex3f(0, -1, 0);
            glVertex3f(1, -1, 1);
            glVertex3f(1, 1, 1);
            glVertex3f(0, 1, 0);
            glEnd();
        } else {
            if (FDisplayLayout != dlPlates) {
                glPushMatrix();
                glRotatef(180, 1, 0, 0);  // the bottom disk faces down
                gluDisk(q, 0, radius, slices, 1);
                glPopMatrix();
                if (!(pass == 1 && cyl))
                    gluCylinder(q, radius, top, 1, slices, 1);
            }
            if (top > 0 || FDisplayLayout == dlPlates) {
                glPushMatrix();
                if (FDisplayLayout != dlPlates)
                    glTranslatef(0, 0, 1);
                gluDisk(q, 0, radius, slices, 1);
                glPopMatrix();
            }
        }
        glPopAttrib();
    }
    glPopMatrix();
    gluDeleteQuadric(q);
}

bool TGL3dTableField::BuildCells()
{
    if (FObjHandle == 0)
        return true;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glColor4f(0.8f, 0.8f, 0.8f, 1);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    glEnable(GL_NORMALIZE);
    if (AntiAliasedLines) {
        glEnable(GL_LINE_SMOOTH);
        glLineWidth(1);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glPushMatrix();
    glTranslatef(0.5f, 0, 0.5f);
    // The band normals in the cell's frame: rising and falling ramps.
    const float rising[3] = {-1, 1, 0}, falling[3] = {1, -1, 0};
    for (int32_t z = ZWorkingLo(); z <= ZWorkingHi(); ++z) {
        glPushMatrix();
        float prevH = 0;
        for (int32_t x = XWorkingLo(); x <= XWorkingHi(); ++x) {
            bool skip = false;
            TColorVector color;
            float h = 0;
            GetHeight(float(x), float(z), skip, color, h);
            if (!skip) {
                const float hd = float((Axis() ? Axis()->UserToDisplayAxis(axYAxis, h) : h) - FBaseH);
                if (ColorMode != hfcmNone) {
                    if (FColorScaler && !FColorTable.empty()) {
                        const double c = std::clamp(FColorScaler->UserToDisp(h), 0.0, double(FNumColors - 1));
                        color = ToVector(FColorTable[size_t(RoundEven32(c))]);
                    }
                    glColor4f(color.R, color.G, color.B, 1);
                }
                if (FDisplayLayout == dlBands) {
                    if (x > XWorkingLo()) {
                        glPushMatrix();
                        glTranslatef(0, prevH, 0);
                        glScalef(1, hd - prevH, SolidScale);
                        glNormal3fv(hd >= prevH ? rising : falling);
                        glCallList(FObjHandle);
                        glPopMatrix();
                    }
                    prevH = hd;
                } else {
                    glPushMatrix();
                    glScalef(SolidScale, hd, SolidScale);
                    glCallList(FObjHandle);
                    glPopMatrix();
                }
            }
            glTranslatef(1, 0, 0);
        }
        glPopMatrix();
        glTranslatef(0, 0, 1);
    }
    glPopMatrix();
    glPopAttrib();
    return true;
}

bool TGL3dTableField::BuildList(const TGLRenderInfo&)
{
    // the net (dlNet) is drawn from its buffers (Render)
    if (WorkLo.Z < 0 || FDisplayLayout == dlNone || FDisplayLayout == dlNet)
        return true;
    return BuildCells();
}

TGL3dHeightField::TGL3dHeightField(TDiagramGL3D* ADiagram) : TGL3dTableField(ADiagram)
{
    FDisplayLayout = dlNet;
    Options = hfoTextureCoordinates | hfoTwoSided;
    ColorMode = hfcmAmbientAndDiffuse;
}
