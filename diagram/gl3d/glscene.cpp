/*
 * Keeps the node tree, draws it with OpenGL, computes the camera's projection and divides a long
 * rendering into slices. RenderTree goes down from a root, multiplying matrices in double
 * precision and loading each visible node's modelview before it draws. In a sliced rendering both
 * sides count draws in the same order, so the tree must not change between slices. Restart has to
 * come before a new rendering, as the resume point otherwise stays.
 */
#include "diagram/gl3d/glscene.h"

#include <algorithm>

#include "diagram/gl3d/glinc.h"

TGLNode::TGLNode(const QString& AName, TGLNode* AParent) : FName(AName)
{
    MoveTo(AParent);
}

TGLNode::~TGLNode()
{
    // Children are detached, not deleted; clearing their parent keeps them from reaching into this
    // node later.
    MoveTo(nullptr);
    for (TGLNode* c : FChildren)
        c->FParent = nullptr;
}

void TGLNode::MoveTo(TGLNode* NewParent)
{
    if (FParent) {
        auto& v = FParent->FChildren;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    // NewParent must lie outside this node's own subtree, or AbsoluteMatrix would recurse without
    // end.
    FParent = NewParent;
    if (FParent)
        FParent->FChildren.push_back(this);
}

TGLNode* TGLNode::FindChild(const QString& AName)
{
    if (FName == AName)
        return this;
    for (TGLNode* c : FChildren)
        if (TGLNode* f = c->FindChild(AName))
            return f;
    return nullptr;
}

void TGLNode::Pitch(double Degrees)
{
    // Multiplying on the right turns about the node's own axis as already rotated; RotateAbsolute
    // multiplies on the left to use the parent's axes.
    FRotation = FRotation * TMat4::Rotation({1, 0, 0}, Degrees);
}

void TGLNode::Turn(double Degrees)
{
    FRotation = FRotation * TMat4::Rotation({0, 1, 0}, Degrees);
}

void TGLNode::Roll(double Degrees)
{
    FRotation = FRotation * TMat4::Rotation({0, 0, 1}, Degrees);
}

void TGLNode::RotateAbsolute(const TVec3& Axis, double Degrees)
{
    FRotation = TMat4::Rotation(Axis, Degrees) * FRotation;
}

TMat4 TGLNode::LocalMatrix() const
{
    return TMat4::Translation(FPosition) * FRotation * TMat4::Scaling(FScale);
}

TMat4 TGLNode::AbsoluteMatrix() const
{
    return FParent ? FParent->AbsoluteMatrix() * LocalMatrix() : LocalMatrix();
}

void TGLNode::SetAbsolutePosition(const TVec3& World)
{
    FPosition = FParent ? FParent->AbsoluteMatrix().Inverted().MapPoint(World) : World;
}

void TGLNode::RenderTree(const TGLRenderInfo& Info, const TMat4& ParentMatrix)
{
    if (!FVisible)
        return;
    const TMat4 m = ParentMatrix * LocalMatrix();
    const auto mv = (Info.View * m).ToFloat();
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(mv.data());
    // Take gives the draw its number, so it is called even for draws this slice skips. Nodes that
    // draw in pieces take theirs through Resume.
    if (!Info.Slices || DrawsInPieces() || Info.Slices->Take())
        Render(Info);
    for (size_t i = 0; i < FChildren.size(); ++i)
        FChildren[i]->RenderTree(Info, m);
}

void TGLNode::ReleaseTree()
{
    ReleaseGL();
    for (TGLNode* c : FChildren)
        c->ReleaseTree();
}

void TGLListNode::Render(const TGLRenderInfo& Info)
{
    // The old number is dropped without glDeleteLists, since in the new context it could name
    // another list.
    if (FList != 0 && FListGeneration != Info.Generation)
        FList = 0;  // made in a context that is gone with its lists
    if (FStructureChanged || FList == 0) {
        if (FList == 0)
            FList = glGenLists(1);
        if (FList == 0)
            return;
        FListGeneration = Info.Generation;
        PrepareBuild(Info);
        glNewList(FList, GL_COMPILE);
        const bool complete = BuildList(Info);
        glEndList();
        // An incomplete list is still replayed below, then built again at the next render.
        FStructureChanged = !complete;
    }
    BeforeCall(Info);
    glCallList(FList);
    AfterCall(Info);
}

void TGLListNode::ReleaseGL()
{
    if (FList != 0)
        glDeleteLists(FList, 1);
    FList = 0;
}

TMat4 TGLCamera::ProjectionMatrix(int Width, int Height) const
{
    if (Width <= 0 || Height <= 0)
        return TMat4::Identity();
    const double m = std::min(Width, Height);
    // The smaller side gets 1: 800 x 400 gives ax = 2 and ay = 1.
    const double ax = Width / m, ay = Height / m;
    // The far plane lies DepthOfView beyond the origin, as the camera looks down -Z.
    const double far = Position().Z + DepthOfView;
    if (Perspective) {
        const double t = HalfFieldAtUnit() * NearPlane;
        return TMat4::Frustum(-t * ax, t * ax, -t * ay, t * ay, NearPlane, far);
    }
    // The orthogonal view shows what the perspective view shows at the
    // origin's distance.
    const double t = HalfFieldAtUnit() * Position().Z;
    return TMat4::Ortho(-t * ax, t * ax, -t * ay, t * ay, NearPlane, far);
}

TMat4 TileMatrix(int W, int H, int X, int Y, int TW, int TH)
{
    TMat4 t;
    if (TW <= 0 || TH <= 0)
        return t;
    // For W = 200, X = 100 and TW = 100 the scale is 2 and the offset -1, so the right half's 0..1
    // becomes -1..1.
    t(0, 0) = double(W) / TW;
    t(1, 1) = double(H) / TH;
    t(0, 3) = double(W - 2 * X - TW) / TW;
    t(1, 3) = double(H - 2 * Y - TH) / TH;
    return t;
}

// --- slices -----------------------------------------------------------------------

void TGLSlices::BeginSlice(int BudgetMs)
{
    FBudget = BudgetMs;
    // FDone and FDoneAt are kept from the slice before.
    FUnit = 0;
    FSuspended = false;
    FClock.start();
}

bool TGLSlices::Take()
{
    const int unit = FUnit++;
    return !FSuspended && unit >= FDone;
}

int64_t TGLSlices::Resume(int& Unit)
{
    Unit = FUnit++;
    if (FSuspended || Unit < FDone)
        return -1;
    // Only the interrupted draw goes on at its saved index; later ones start at 0.
    return Unit == FDone ? FDoneAt : 0;
}

int32_t TGLSlices::NextPiece(int32_t Largest) const
{
    // The first piece is small; then a quarter of the slice's time.
    constexpr int32_t First = 1 << 16, Least = 1 << 12;
    const double want = FIndicesPerMs > 0 ? FIndicesPerMs * std::max(1, FBudget) / 4 : double(First);
    const int32_t n = int32_t(std::clamp(want, double(std::min(Least, Largest)), double(std::max(Largest, 2))));
    // Clearing the lowest bit makes the count even: 5001 becomes 5000.
    return std::max(2, n & ~1);
}

void TGLSlices::PieceDrawn(int32_t Indices, int64_t Nanoseconds)
{
    // A slower piece counts at once (100, then 40, gives 40), a faster one moves the rate halfway
    // (100, then 200, gives 150).
    const double rate = double(Indices) / std::max(1e-3, double(Nanoseconds) / 1e6);
    // the slowest of the recent pieces leads (a loaded machine)
    FIndicesPerMs = FIndicesPerMs > 0 ? std::min(rate, (FIndicesPerMs + rate) / 2) : rate;
}

void TGLSlices::Suspend(int Unit, int64_t At)
{
    FSuspended = true;
    FDone = Unit;
    FDoneAt = At;
}

void TGLSlices::Restart()
{
    // The learnt drawing speed is kept for the next rendering.
    FDone = 0;
    FDoneAt = 0;
    FSuspended = false;
    FDrawn = FDrawTotal = 0;
}

void TGLSlices::SetDrawn(int64_t Done, int64_t Total)
{
    FDrawTotal = std::max<int64_t>(Total, 0);
    FDrawn = std::clamp<int64_t>(Done, 0, FDrawTotal);
}

int TGLSlices::Percent() const
{
    return FDrawTotal > 0 ? int(FDrawn * 100 / FDrawTotal) : 0;
}
