#pragma once
// Arrange codes: a whole nested tiling of a page in at most 64 four-byte
// codes, and the cell rectangles of one tiling order.
//
// A code holds NoOfClients (cells, nested arrangers included),
// NoOfArrangers (cells that hold a nested arranger), Order and NoOfCodes
// (codes of the subtree, itself included). The array lists the tree in
// pre-order: each nested arranger's subtree right behind its parent's code,
// in the order of their cells; unused codes are zero. The text form writes
// the codes in use as 32-bit little-endian words, "%8.8X", separated by one
// blank ("01050002": one arranger of two cells, big bottom row).
//
// Codes come from outside (the screen-layout file), so a set is accepted
// only when its tree is consistent; anything else is refused like a text
// that does not parse, and callers fall back to the default layout.
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "diagram/compctrl.h"
#include "diagram/ctrlalign.h"

enum TArrangeOrder : uint8_t {
    aoAutoLines,
    aoAutoCols,
    aoFixLines,
    aoFixCols,
    aoLinesBigTop,
    aoLinesBigBottom,
    aoColsBigLeft,
    aoColsBigRight
};

struct TArrangeCode {
    uint8_t NoOfClients = 0;
    uint8_t NoOfArrangers = 0;
    uint8_t Order = 0;
    uint8_t NoOfCodes = 0;

    // The code as one little-endian 32-bit word (byte 0 least significant).
    uint32_t Code() const
    {
        return uint32_t(NoOfClients) | uint32_t(NoOfArrangers) << 8 | uint32_t(Order) << 16 |
               uint32_t(NoOfCodes) << 24;
    }
    static TArrangeCode FromCode(uint32_t c)
    {
        return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    }
    bool operator==(const TArrangeCode&) const = default;
};

constexpr int MaxArrangeCodes = 64;
using TArrangeCodeRawArray = std::array<TArrangeCode, MaxArrangeCodes>;

enum TArrangerShowFrames { asfNone, asfSingle, asfDouble };

// The codes in use (the first code's NoOfCodes, at least one, at most 64)
// as text.
QString ArrangeCodesToStr(const TArrangeCodeRawArray& Codes);
// Parses the text form: false for 7 characters or fewer, a chunk that is no
// number, more than 64 codes or a tree that is not consistent. Blanks and
// other non-hex characters are dropped after the length test, so 8 or more
// characters without a hex digit give all-zero codes (one cell).
bool StrToArrangeCodes(const QString& Text, TArrangeCodeRawArray& Codes);
// All codes zero, then one arranger of N clients in auto lines.
void DefaultArrangeCodes(int N, TArrangeCodeRawArray& Codes);
// Whether the codes describe a tree: each code's nested arrangers are no
// more than its cells, each subtree counts itself plus its children's
// codes, and everything fits in the 64 codes. All-zero codes are accepted.
bool ArrangeCodesConsistent(const TArrangeCodeRawArray& Codes);

// The N cell rectangles of an order in R (inset by 5 pixels with
// EditFrames). Lengths are single-precision quotients times an integer,
// every edge rounded halves to even.
std::vector<QRect> ArrangeCellRects(TArrangeOrder Order, int N, const QRect& R, bool EditFrames = false);

// ---------------------------------------------------------------- arranger

class TNyImageList;

// Tiles its clients into cells by one order; a cell may hold a nested
// arranger. The clients are the child focus controls in an explicit ordered
// list: the client in cell i (1-based) is the list's entry i - 1. Children
// that arrive later join at the end of the list; a recount of the cells
// follows (queued, so that the new child is fully made). Nested arrangers
// are clients like any other; the flattened order lists the plain clients
// in cell order with every nested arranger expanded in place.
//
// A zoomed client fills the whole area of the outermost arranger: zooming
// climbs the chain of arrangers, and every other client of every level is
// hidden until the zoom ends. Builds from codes keep the clients (they are
// only re-parented and shown again); nested arrangers are made anew.
class TArranger : public TComplexControl {
    Q_OBJECT
public:
    explicit TArranger(QWidget* AOwner = nullptr);
    ~TArranger() override;

    // Cells (at least 1); setting recounts with the value as minimum.
    int NoOfClients() const { return int(FClientList.size()); }
    void SetNoOfClients(int Value);
    TArrangeOrder Order() const { return FOrder; }
    void SetOrder(TArrangeOrder Value);
    TFocusControl* ZoomedControl() const { return FZoomedControl; }
    bool EditFrames() const { return FEditFrames; }
    TArrangerShowFrames ShowFrames() const { return FShowFrames; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool Value);
    // Clients that are arrangers.
    int NoOfArrangers() const;
    // The cell rectangles of the last placement (screen).
    const std::vector<QRect>& CellRects() const { return FClientList; }

    TNotifyEvent OnZoomChanged;
    TNotifyEvent OnOrderChanged;
    TNotifyEvent OnLayoutChanged;

    // Client of cell Index (1-based); null for an empty cell or outside.
    TFocusControl* GetClient(int Index) const;
    // Cell of a client (1-based); -1 when it is none.
    int GetClientIndex(const TFocusControl* AClient) const;
    // Moves a client to cell NewPosition (1-based, clamped to the list).
    void SetPosition(TFocusControl* AClient, int NewPosition);
    // Number of clients in the list.
    int ClientCount() const;

    int RecursiveNoOfClients() const;
    int RecursiveNoOfClientsInUse() const;
    // The layout as codes. A tree that needs more than 64 codes cannot be
    // coded; then the codes are the default layout of the clients in use
    // (one consistent set, never a cut one) and the answer is false.
    bool RecursiveGetCoding(TArrangeCodeRawArray& Codes) const;
    // Appends the clients in flattened order.
    void BuildControlList(std::vector<TFocusControl*>& ControlList) const;

    // Rebuilds the arrangers from codes, keeping the clients in flattened
    // order; inconsistent codes give the default layout. Fires
    // OnLayoutChanged.
    void BuildByCodeKeepClients(const TArrangeCodeRawArray& Codes);
    // Rebuilds from codes and distributes the given controls (the present
    // clients that are not in the list are freed). Fires OnLayoutChanged.
    void BuildByCodeInsertClients(const TArrangeCodeRawArray& Codes, const std::vector<TFocusControl*>& ControlList);
    // Parses the text; a text that does not parse gives the default layout.
    void BuildByCodeStrKeepClients(const QString& CodesText);
    // All clients of all levels in one auto-lines arranger.
    void RebuildDefaultLayout();
    // Queues RebuildDefaultLayout on the outermost arranger.
    void NotifyRebuildDefaultLayout();

    // Exchange, shift or move clients in the flattened order (the layout
    // stays); no OnLayoutChanged.
    void PosExchangeClients(TFocusControl* Client1, TFocusControl* Client2);
    void PosShiftClients(TFocusControl* Client1, TFocusControl* Client2);
    void SetGlobalPosition(TFocusControl* AClient, int NewPosition);

    // Frees nested arrangers without clients and shrinks the cells to the
    // clients; true when nothing is left.
    bool KillUnusedWindows();
    void SetEditFrames();
    void SetShowFrames(bool IsDouble);
    void SetOnEnter(std::function<void(TArranger*)> Handler);
    void Unselect();
    bool Zoomed() const { return FZoomedControl != nullptr; }
    // Click on the arranger's own area (an empty cell, a frame).
    std::function<void(TArranger*)> OnClick;

    bool CanClientZoom(TFocusControl* AControl) override;
    bool IsClientZoomed(TFocusControl* AControl) override;
    void ZoomClient(TFocusControl* AControl) override;
    void UnZoomClient() override;

    // Places the clients in their cells (runs on every resize; public for
    // callers that changed the clients' visibility themselves).
    void AlignClients();
    // Suspends placement; nested calls count.
    void DisableAlign() { ++FAlignDisabled; }
    void EnableAlign();

protected:
    void DoPaint() override;
    void DoPrint(const QRect& AOutRect) override;
    void EndPrint() override;
    void resizeEvent(QResizeEvent* e) override;
    void childEvent(QChildEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    TArranger* ParentArranger() const;
    TArranger* Outermost();
    // Brings the client list in line with the children (gone ones out, new
    // focus controls in at the end).
    void SyncClients() const;
    void Recount(int Minimum);
    void RequestRecount();
    void HandleRecount();
    int WriteCoding(TArrangeCodeRawArray& Codes, int p) const;
    void BuildFromCode(const TArrangeCodeRawArray& Codes, int p);
    void Distribute(const std::vector<TFocusControl*>& List, size_t& At);
    // Takes the clients out (flattened order), rebuilds from the codes and
    // gives them back.
    void Rebuild(const TArrangeCodeRawArray& Codes, std::vector<TFocusControl*> List);
    void TakeOut(const std::vector<TFocusControl*>& List);
    void UpdateClients(std::function<void(std::vector<TFocusControl*>&)> Change);

    mutable std::vector<QPointer<TFocusControl>> FClients;
    std::vector<QRect> FClientList;
    TArrangeOrder FOrder = aoAutoLines;
    QPointer<TFocusControl> FZoomedControl;
    bool FZoomChanged = false;
    bool FEditFrames = false;
    TArrangerShowFrames FShowFrames = asfNone;
    bool FSelected = false;
    bool FUpdateRequired = false;
    bool FBuilding = false;
    int FAlignDisabled = 0;
    // Cells and nested arrangers of the code this arranger was built from.
    int FCodeCells = 0;
    int FCodeArrangers = 0;
};

// Paints the thumbnail of a layout into Bitmap: a sunken border and the
// cells as framed white boxes.
void DrawArrangeCodes(QImage& Bitmap, const TArrangeCodeRawArray& Codes, bool IsDouble);
// The index of the layout's thumbnail in List (named by the code text),
// painted and added when the list has none of that name.
int DrawArrangeThumbnail(TNyImageList* List, const TArrangeCodeRawArray& Codes, bool IsDouble);
