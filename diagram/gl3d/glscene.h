#pragma once
// The small scene layer of the OpenGL diagrams: named nodes in a tree, each
// with a position, a rotation and a scaling (its local matrix is
// translation x rotation x scaling), a camera and the display-list
// bookkeeping of nodes that compile their drawing once and replay it.
//
// Nodes do not own one another: a node is owned by whoever made it (the
// diagram, the axis, a data object) and leaves its parent's child list when
// it is destroyed. Rendering walks the tree from a root with the current
// modelview matrix loaded for every node; an invisible node hides its
// subtree.
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <vector>

#include "diagram/gl3d/glmath.h"

// A rendering drawn in slices, one per turn of the event loop: the draws of
// the scene are counted in the order a rendering issues them; a slice
// issues the draws the slices before it left, and a draw in pieces (a large
// net) stops after a piece once the slice's time is up, the next slice
// going on from there. Every draw is issued once, in the order of a whole
// rendering, so the picture is the same.
class TGLSlices {
public:
    // Before each slice: it may take BudgetMs of drawing.
    void BeginSlice(int BudgetMs);
    // A draw that is never split: whether this slice issues it.
    bool Take();
    // A draw in pieces: its number in Unit, and the index this slice
    // starts it at (-1: not in this slice).
    int64_t Resume(int& Unit);
    // The indices of the next piece (even, at most Largest): learnt from
    // the pieces drawn, so that a piece takes a fraction of a slice.
    int32_t NextPiece(int32_t Largest) const;
    // A piece of Indices drawn (and finished) in Nanoseconds.
    void PieceDrawn(int32_t Indices, int64_t Nanoseconds);
    bool TimeUp() const { return FClock.elapsed() >= FBudget; }
    // Ends the slice: the next one goes on with Unit at index At.
    void Suspend(int Unit, int64_t At);
    // Whether the last slice left draws to the next one.
    bool Suspended() const { return FSuspended; }
    // The next slice starts the rendering anew.
    void Restart();
    // How far the draw in pieces has come: Done of Total (indices), set
    // by the draw as its pieces are finished; the percent of it (0 before
    // any such draw and after a restart).
    void SetDrawn(int64_t Done, int64_t Total);
    int Percent() const;

private:
    QElapsedTimer FClock;
    int FBudget = 0;
    int FUnit = 0;
    int FDone = 0;
    int64_t FDoneAt = 0;
    bool FSuspended = false;
    double FIndicesPerMs = 0;
    int64_t FDrawn = 0, FDrawTotal = 0;
};

// What a node needs to know while it renders.
struct TGLRenderInfo {
    TMat4 View;            // world to eye
    TMat4 Projection;      // eye to clip (of the current tile)
    TMat4 Tile;            // clip of the whole picture to clip of the tile
    TViewport Viewport;    // the whole picture's viewport
    double DpiScale = 1;   // render dpi / 96
    uint64_t Generation = 0;  // of the context: display lists of an older one are gone
    bool FrontFaceCW = false;
    // A rendering in slices (a screen picture of a large scene), or
    // nullptr: every draw at once.
    TGLSlices* Slices = nullptr;
};

class TGLNode {
public:
    explicit TGLNode(const QString& AName = QString(), TGLNode* AParent = nullptr);
    virtual ~TGLNode();
    TGLNode(const TGLNode&) = delete;
    TGLNode& operator=(const TGLNode&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& n) { FName = n; }
    TGLNode* Parent() const { return FParent; }
    // Moves the node to the end of NewParent's children (nullptr: detached).
    void MoveTo(TGLNode* NewParent);
    const std::vector<TGLNode*>& Children() const { return FChildren; }
    // The first node of this subtree with the name (depth first).
    TGLNode* FindChild(const QString& AName);

    // The size of the node's own box (a dummy cube's cube size), unscaled.
    TVec3 CubeDimensions{1, 1, 1};

    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }

    TVec3 Position() const { return FPosition; }
    void SetPosition(const TVec3& p) { FPosition = p; }
    TVec3 Scale() const { return FScale; }
    void SetScale(const TVec3& s) { FScale = s; }
    // The rotation part (a pure rotation matrix, no translation).
    const TMat4& Rotation() const { return FRotation; }
    void SetRotation(const TMat4& r) { FRotation = r; }
    void ResetRotation() { FRotation = TMat4::Identity(); }
    // About the node's own X, Y and Z axes.
    void Pitch(double Degrees);
    void Turn(double Degrees);
    void Roll(double Degrees);
    // About an axis of the parent's frame (the world for a root's child).
    void RotateAbsolute(const TVec3& Axis, double Degrees);
    // The node's local Z axis (direction) and Y axis (up) in the parent's frame.
    TVec3 Direction() const { return FRotation.Column(2); }
    TVec3 Up() const { return FRotation.Column(1); }

    TMat4 LocalMatrix() const;
    TMat4 AbsoluteMatrix() const;
    // The absolute position (the origin of the node in world units).
    TVec3 AbsolutePosition() const { return AbsoluteMatrix().MapPoint({}); }
    // Sets the position so that the node's origin lands at the world point.
    void SetAbsolutePosition(const TVec3& World);

    // Renders the visible subtree with ModelView = View x AbsoluteMatrix.
    // In a rendering in slices a node's drawing is one draw that a slice
    // issues or leaves, unless the node draws in pieces.
    void RenderTree(const TGLRenderInfo& Info, const TMat4& ParentMatrix);
    // Deletes the GL objects of the subtree; the context is current.
    void ReleaseTree();

protected:
    // Draws the node itself with its modelview loaded.
    virtual void Render(const TGLRenderInfo&) {}
    // Whether Render follows the slices of a rendering itself (draws in
    // pieces).
    virtual bool DrawsInPieces() const { return false; }
    // Frees GL objects; called with the context current.
    virtual void ReleaseGL() {}

private:
    QString FName;
    TGLNode* FParent = nullptr;
    std::vector<TGLNode*> FChildren;
    bool FVisible = true;
    TVec3 FPosition;
    TVec3 FScale{1, 1, 1};
    TMat4 FRotation;
};

// A node that compiles its drawing into a display list when its structure
// changed (or the context is new) and replays the list otherwise.
class TGLListNode : public TGLNode {
public:
    using TGLNode::TGLNode;

    bool StructureChanged() const { return FStructureChanged; }
    void StructureChange() { FStructureChanged = true; }
    // The display list in use (0: none).
    uint32_t ListHandle() const { return FList; }

protected:
    void Render(const TGLRenderInfo& Info) override;
    void ReleaseGL() override;
    // For nodes that keep their drawing other than in the list.
    void SetStructureChanged(bool v) { FStructureChanged = v; }
    // Issues the GL calls of the list; false when the list is incomplete
    // (a cancelled build), which keeps the structure marked changed so the
    // next render builds it again.
    virtual bool BuildList(const TGLRenderInfo& Info) = 0;
    // Runs before a list is compiled (lists cannot be made inside a list).
    virtual void PrepareBuild(const TGLRenderInfo&) {}
    // Set up around the replay (material, texture); the base does nothing.
    virtual void BeforeCall(const TGLRenderInfo&) {}
    virtual void AfterCall(const TGLRenderInfo&) {}

private:
    uint32_t FList = 0;
    uint64_t FListGeneration = 0;
    bool FStructureChanged = true;
};

// The camera: at Position, looking down -Z with +Y up. The framing depends
// only on the focal length and the picture's aspect, never on its pixel
// size, so a print at any resolution frames the scene as the screen does.
class TGLCamera : public TGLNode {
public:
    using TGLNode::TGLNode;

    double FocalLength = 300;
    double DepthOfView = 40;
    double NearPlane = 1;
    bool Perspective = true;

    // Half the smaller picture extent at unit distance, for the focal length.
    double HalfFieldAtUnit() const { return 100.0 / (FocalLength > 0 ? FocalLength : 1); }
    TMat4 ViewMatrix() const { return TMat4::Translation(-Position()); }
    TMat4 ProjectionMatrix(int Width, int Height) const;
};

// The matrix that turns the projection of a whole picture of W x H pixels
// into the projection of its tile (X, Y bottom-up, TW x TH).
TMat4 TileMatrix(int W, int H, int X, int Y, int TW, int TH);
