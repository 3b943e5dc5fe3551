#pragma once
// A table of values (cells x by z, value = height) drawn in a 3-D diagram:
// as a shaded surface net (dlNet, the wavelet view) or as one small solid
// per cell (plates, blocks, cylinders, pyramids, bands), coloured through a
// colour table or a one-dimensional texture, with z-clipping and a build
// progress that can cancel.
//
// The objects sit under the axis cube's drawing root in display units:
// their position and scaling come from SetScale (bins to the axis), the
// heights from the axis's Y scaler, and the base height (the position's Y)
// is subtracted from every height. The net is computed row by row into a
// vertex sink: for GL it lands in a vertex buffer (one vertex per cell) and
// an index buffer (the row strips joined into one), which later renders
// draw with one call until the structure changes; the solids of the other
// layouts are compiled into a display list. A cancelled build leaves the
// structure marked changed, so the next rendering builds it again; a
// cancelled net is not drawn (neither the rows built nor the net before).
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "base/colortype.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "diagram/scaler.h"

using TColorTable = std::vector<TColor>;

struct TColorVector {
    float R = 0, G = 0, B = 0, A = 1;
    bool operator==(const TColorVector&) const = default;
};
struct TTexPoint {
    float S = 0, T = 0;
    bool operator==(const TTexPoint&) const = default;
};

// The height h (user units) of cell (x, z), its colour and texture point,
// and whether it is left out.
using THeightFieldGetHeightEventEx =
    std::function<void(float x, float z, float& h, TColorVector& color, TTexPoint& texPoint, bool& skip)>;
// Percent of a build done; setting Cancel stops it.
using TProgressProc = std::function<void(int32_t Progress, bool& Cancel)>;
// The stages of a net's build, each reported as it begins; the progress
// after it is that stage's own, from 0: the rows (the cells read, the
// normals and strips made), the strips joined into the draw's indices,
// and the arrays handed to the driver (copied where it cannot draw from
// them in place).
enum TNetBuildStage { nbsRows, nbsJoin, nbsHandOver };
using TBuildStageProc = std::function<void(TNetBuildStage Stage)>;
// The pieces of work the nets of this process have gone through so far:
// rows built, blocks of columns joined, slices of a drawing in slices (or
// pieces of one drawn in one go). Each is a step between two looks at a
// cancel, so a test tells from it that a cancel stopped a build or a
// drawing: nothing after it beyond the piece in hand.
int64_t NetWorkDone();

enum TZClipping { zcNone, zcLimit, zcSoft, zcOpenGL };
enum TDisplayLayout { dlNone, dlPlates, dlBlocks, dlCylinders, dlPyramids, dlBands, dlNet };
enum THeightFieldColorMode { hfcmNone, hfcmEmission, hfcmAmbient, hfcmDiffuse, hfcmAmbientAndDiffuse };
enum THeightFieldOption : uint8_t { hfoTextureCoordinates = 1, hfoTwoSided = 2 };
using THeightFieldOptions = uint8_t;

// One cell of the net.
struct TNetCell {
    float H = 0;
    TColorVector Color;
    TTexPoint Tex;
    TVec3 Normal{0, 1, 0};
    bool Skip = false;
};

// Receives the net as triangle strips between two rows.
class TNetSink {
public:
    virtual ~TNetSink() = default;
    virtual void BeginStrip() = 0;
    virtual void Vertex(float X, float Z, const TNetCell& Cell) = 0;
    virtual void EndStrip() = 0;
};

// The columns of one block of the net's index order (see TNetArraySink).
constexpr int32_t NetBlockColumns = 32;
// The indices of the net drawn by one call (see DrawNetBuffers).
constexpr int32_t NetDrawPieceIndices = 1 << 20;
// A net of more indices is drawn in pieces across the slices of a
// rendering in slices (a smaller one is one draw of a slice).
constexpr int32_t NetSliceIndices = 1 << 21;
// The most indices of one piece of a rendering in slices: a piece is
// drawn and finished between two turns of the event loop, and its time
// on a software renderer grows with the pixels its triangles cover, which
// the pieces before it do not tell (a tile's net may lie outside it for
// the first pieces and fill it for the next).
constexpr int32_t NetSlicePieceIndices = 1 << 16;

// Storage in whole memory pages mapped from the system, for arrays that may
// become the storage of the driver's buffers (see
// TGL3dTableField::KeepNetArrays) and for the large arrays of a build: freed,
// the pages go back to the system at once (never left resident on the C
// library's heap, which would keep them until it is trimmed).
void* AllocatePages(size_t Bytes);
void FreePages(void* Pages, size_t Bytes) noexcept;
template <class T>
struct TPageAllocator {
    using value_type = T;
    TPageAllocator() = default;
    template <class U>
    TPageAllocator(const TPageAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocatePages(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { FreePages(p, n * sizeof(T)); }
    friend bool operator==(const TPageAllocator&, const TPageAllocator&) { return true; }
};

// Gathers the net into arrays for a vertex buffer and an index buffer: a
// vertex per cell (a row shared by two strips is stored once: the strips
// must come row after row, as BuildNet gives them) and, after Finish, the
// indices of one triangle strip that draws the same triangles with the same
// windings as the row strips, in blocks of BlockColumns columns run down all
// rows, so that the driver can use each shaded vertex for both strips that
// hold it. The pieces are joined by two repeated indices each (degenerate
// triangles). Strips of fewer than two columns draw nothing and are left
// out.
class TNetArraySink : public TNetSink {
public:
    TNetArraySink(bool Colors, bool Texture, int32_t BlockColumns = NetBlockColumns);
    // Floats per vertex: position, normal, then RGBA and S, T where given.
    static int Floats(bool Colors, bool Texture) { return 6 + (Colors ? 4 : 0) + (Texture ? 2 : 0); }
    // Room for the vertices of a net of this many cells (Data is then made
    // once at its size).
    void Reserve(size_t Vertices);

    void BeginStrip() override;
    void Vertex(float X, float Z, const TNetCell& c) override;
    void EndStrip() override;
    // Builds Indices from the strips received; Going, where given, is
    // asked after each block of columns with the percent of the columns
    // done, and a false answer stops it (false, no indices).
    bool Finish(const std::function<bool(int32_t Percent)>& Going = {});

    std::vector<float, TPageAllocator<float>> Data;
    std::vector<uint32_t, TPageAllocator<uint32_t>> Indices;

private:
    bool FColors, FTexture;
    int32_t FBlockColumns;
    size_t FInStrip = 0;
    // The strips received, one after the other, and where each ends.
    std::vector<uint32_t, TPageAllocator<uint32_t>> FStrips;
    std::vector<size_t, TPageAllocator<size_t>> FStripEnds;
    std::vector<uint32_t> FRowB, FLastRow;
    std::vector<float> FRowBX, FLastX;
    float FRowBZ = 0, FLastZ = -1e30f;
};

class TGL3dTableFieldBase : public TGL3DRangeObject {
public:
    explicit TGL3dTableFieldBase(TDiagramGL3D* ADiagram);
    ~TGL3dTableFieldBase() override;

    THeightFieldGetHeightEventEx OnGetHeight;
    TProgressProc OnBuildProgress;
    TBuildStageProc OnBuildStage;
    THeightFieldColorMode ColorMode = hfcmNone;
    THeightFieldOptions Options = hfoTextureCoordinates | hfoTwoSided;
    TZClipping ZClipping = zcLimit;
    // The surface's material (RGBA, front and back).
    TColorVector MaterialAmbient{0.8f, 0.8f, 0.8f, 1};
    TColorVector MaterialDiffuse{0.8f, 0.8f, 0.8f, 1};
    TColorVector MaterialEmission{0.3f, 0.3f, 0.3f, 1};
    const TColorTable& ColorTable() const { return FColorTable; }
    TScaler* ColorScaler() const { return FColorScaler.get(); }
    int32_t NumColors() const { return FNumColors; }
    TDisplayLayout DisplayLayout() const { return FDisplayLayout; }
    void SetDisplayLayout(TDisplayLayout v);
    float BaseH() const { return FBaseH; }
    bool TextureEnabled() const { return FTextureEnabled; }

    // The height of a cell when no event is set; the base skips every cell.
    virtual void GetHeight(float x, float z, bool& skip, TColorVector& color, float& h);
    // Colour coding: MinValue .. MaxValue onto ANumColors colours of
    // AColorTable (nullptr: the rainbow, reversed with Inverse), as vertex
    // colours or (UseTexture) as a texture of ANumColors x 1 pixels.
    void SetupColors(double MinValue, double MaxValue, int32_t ANumColors, const TColor* AColorTable, TScale Scale,
                     bool UseTexture, bool Inverse);
    void UpdateObject() override;
    // The cell (x, z) as the net uses it: height in display units above the
    // base, colour, texture point, skip.
    void QueryCell(int32_t x, int32_t z, TNetCell& Cell);

protected:
    void BeforeCall(const TGLRenderInfo& Info) override;
    void AfterCall(const TGLRenderInfo& Info) override;
    void ReleaseGL() override;

    TColorTable FColorTable;
    std::unique_ptr<TScaler> FColorScaler;
    int32_t FNumColors = 0;
    TDisplayLayout FDisplayLayout = dlNone;
    float FBaseH = 0;
    bool FTextureEnabled = false;

private:
    uint32_t FTexture = 0;
    uint64_t FTextureGeneration = 0;
    bool FTextureDirty = true;
};

class TGL3dTableField : public TGL3dTableFieldBase {
public:
    explicit TGL3dTableField(TDiagramGL3D* ADiagram);
    // Frees the list, the texture and the net's buffers (here, while the
    // field's own ReleaseGL can still be called).
    ~TGL3dTableField() override;

    bool AntiAliasedLines = false;
    // The net's indices drawn by one call (see DrawNetBuffers; even).
    int32_t DrawPieceIndices = NetDrawPieceIndices;
    // A net of more indices is drawn in pieces across the slices of a
    // rendering in slices, each of at most SlicePieceIndices (even).
    int32_t SliceIndices = NetSliceIndices;
    int32_t SlicePieceIndices = NetSlicePieceIndices;
    // Whether the net's arrays become the storage of its buffers where the
    // driver can draw from memory it is given: kept while the buffers
    // are, and never copied (a copy costs a software renderer about a
    // second per GB of the GUI thread, in one call). False copies them
    // into buffers of the driver's own.
    bool KeepNetArrays = true;
    // Whether the net's buffers draw from its kept arrays.
    bool NetArraysKept() const { return !FNetData.empty(); }
    // The net into Sink; false when the progress callback cancelled it.
    virtual bool BuildNet(TNetSink& Sink);
    // A net whose structure changed is built into its buffers (drawn by
    // the next rendering).
    void Build(const TGLRenderInfo& Info) override;

protected:
    // The net (dlNet) is kept in vertex and index buffers, built when the
    // structure changed and drawn with one call; the solids replay a list.
    void Render(const TGLRenderInfo& Info) override;
    bool DrawsInPieces() const override { return FDisplayLayout == dlNet && WorkLo.Z >= 0; }
    bool BuildList(const TGLRenderInfo& Info) override;
    void PrepareBuild(const TGLRenderInfo& Info) override;
    void ReleaseGL() override;

private:
    bool BuildCells();
    void BuildCellSolid();
    // Builds the net into the buffers; false when the build was cancelled
    // (then no buffers are left and nothing is drawn). The progress
    // callback is asked (at 100) also while the indices are made and,
    // where the driver copies them, the arrays handed to it in pieces, so
    // a cancel reaches every stage and the event loop may run between the
    // pieces (see KeepNetArrays).
    bool BuildNetBuffers(const TGLRenderInfo& Info);
    // Draws the net from index From on; with Slices, in pieces until the
    // slice's time is up (the net being the slices' draw number Unit).
    void DrawNetBuffers(TGLSlices* Slices = nullptr, int Unit = 0, int64_t From = 0);
    // Deletes the net's buffers, then the arrays they drew from.
    void ReleaseNetBuffers();

    uint32_t FObjHandle = 0;
    uint64_t FObjGeneration = 0;
    TDisplayLayout FObjLayout = dlNone;
    // The net's buffers: vertices (position, normal, then colour and
    // texture point where the net has them) and triangle-strip indices.
    uint32_t FNetVertices = 0, FNetIndices = 0;
    // The net's arrays, where they are the storage of its buffers.
    std::vector<float, TPageAllocator<float>> FNetData;
    std::vector<uint32_t, TPageAllocator<uint32_t>> FNetIndexData;
    uint64_t FNetGeneration = 0;
    int32_t FNetIndexCount = 0;
    bool FNetColors = false, FNetTexture = false;
};

class TGL3dHeightField : public TGL3dTableField {
public:
    explicit TGL3dHeightField(TDiagramGL3D* ADiagram);
};
