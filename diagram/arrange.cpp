/*
 * Lays child controls out in a grid of cells, where a cell may hold a further arranger with a grid
 * of its own. The tree of arrangers is saved as a flat array of codes, a parent before its
 * children, and can be read from and written to hex text. Rebuild is the one path that turns codes
 * back into widgets: it collects the controls, recreates the nested arrangers, hands the controls
 * out and then calls AlignClients, which sets the geometry. FClients holds the order of the
 * controls and FClientList the cell rectangles. FBuilding holds alignment and recounts back while
 * the tree is in pieces. Thumbnails print an arranger without controls into an image.
 */
#include "diagram/arrange.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "base/ui/nyimagelist.h"

#include "base/mathutil.h"

namespace {

// Codes of the subtree at p, which must end by limit; -1 when it is not
// consistent. Every child's limit is its parent's end and children start
// behind their parent, so the recursion ends within 64 levels.
int CheckSubtree(const TArrangeCodeRawArray& Codes, int p, int limit)
{
    // This test comes before the array access, so a parent that claims more children than its
    // range holds fails here instead of reading past the end.
    if (p >= limit)
        return -1;
    const TArrangeCode& c = Codes[p];
    const int end = p + c.NoOfCodes;
    if (c.NoOfCodes == 0 || end > limit || c.NoOfArrangers > c.NoOfClients || c.Order > aoColsBigRight)
        return -1;
    int q = p + 1;
    for (int k = 0; k < c.NoOfArrangers; ++k) {
        const int n = CheckSubtree(Codes, q, end);
        if (n < 0)
            return -1;
        q += n;
    }
    // The children must fill the parent's range exactly. A parent with NoOfCodes 2 and one child
    // with NoOfCodes 1 gives q = 1 + 1 = 2, equal to end, and returns 2; with NoOfCodes 3 the same
    // pair would be rejected.
    return q == end ? c.NoOfCodes : -1;
}

// Edge k of a length divided into n parts.
int Edge(int length, int n, int k)
{
    // Each edge is rounded from the start of the length and not added up from rounded widths, so
    // the error does not grow. Length 100 in 3 parts gives the edges 0, 33, 67 and 100, that is
    // widths of 33, 34 and 33.
    const float q = float(length) / float(n);
    return RoundEven32(double(q) * k);
}

// Takes edges relative to R, with r and b exclusive. Two cells that use the same edge value
// therefore touch without a gap or an overlap.
QRect FromEdges(const QRect& R, int l, int t, int r, int b)
{
    return QRect(R.left() + l, R.top() + t, r - l, b - t);
}

}  // namespace

QString ArrangeCodesToStr(const TArrangeCodeRawArray& Codes)
{
    // The top code's NoOfCodes is the size of the whole tree. It may be 0 for a lone arranger,
    // which still has to write one code.
    const int n = std::clamp(int(Codes[0].NoOfCodes), 1, MaxArrangeCodes);
    QString s;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            s += QLatin1Char(' ');
        s += QStringLiteral("%1").arg(Codes[i].Code(), 8, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

// Drops everything that is not a hex digit, so separators do not matter, and reads groups of eight
// digits. On false Codes may already be partly filled, so callers must go by the result, as
// BuildByCodeStrKeepClients does.
bool StrToArrangeCodes(const QString& Text, TArrangeCodeRawArray& Codes)
{
    Codes.fill(TArrangeCode{});
    if (Text.size() <= 7)
        return false;
    QString hex;
    for (const QChar ch : Text.toUpper())
        if ((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F')))
            hex += ch;
    int i = 0;
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        if (i >= MaxArrangeCodes)
            return false;
        bool ok = false;
        const uint32_t v = hex.mid(at, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        Codes[i++] = TArrangeCode::FromCode(v);
    }
    return ArrangeCodesConsistent(Codes);
}

void DefaultArrangeCodes(int N, TArrangeCodeRawArray& Codes)
{
    Codes.fill(TArrangeCode{});
    // One flat arranger without nested ones. The clamp keeps N within the byte that stores it;
    // controls beyond that number are still placed, because Rebuild appends what is left over.
    Codes[0] = {uint8_t(std::clamp(N, 0, 255)), 0, aoAutoLines, 1};
}

bool ArrangeCodesConsistent(const TArrangeCodeRawArray& Codes)
{
    const TArrangeCode& top = Codes[0];
    // A zero top code passes as a valid layout; BuildFromCode gives an arranger at least one cell
    // whatever the code says.
    if (top.Code() == 0)
        return true;
    if (top.Order > aoColsBigRight)
        return false;
    // A lone arranger needs nothing behind it; its count may be left 0.
    if (top.NoOfArrangers == 0 && top.NoOfCodes <= 1)
        return true;
    return CheckSubtree(Codes, 0, MaxArrangeCodes) >= 0;
}

std::vector<QRect> ArrangeCellRects(TArrangeOrder Order, int N, const QRect& ARect, bool EditFrames)
{
    std::vector<QRect> cells;
    if (N < 1)
        return cells;
    // Edit mode keeps 5 pixels free on each side, and DoPaint draws its three frame lines in that
    // margin.
    const QRect R = EditFrames ? ARect.adjusted(5, 5, -5, -5) : ARect;
    const int W = R.width(), H = R.height();
    cells.reserve(size_t(N));
    switch (Order) {
    case aoAutoLines:
    case aoAutoCols: {
        // Lines: rows of cells; columns: the same with the axes swapped.
        const bool lines = Order == aoAutoLines;
        const int along = lines ? W : H;  // the length the cells of a line share
        const int across = lines ? H : W;
        // Lines: ceil(sqrt N) cells a row; columns: ceil(sqrt N) columns.
        const int root = int(std::ceil(std::sqrt(double(N))));
        int perLine = lines ? root : (N + root - 1) / root;
        const int lineCount = lines ? (N + root - 1) / root : root;
        int left = N;
        for (int line = 1; line <= lineCount && left > 0; ++line) {
            const int linesLeft = lineCount - line + 1;
            // Once the remaining cells divide evenly among the remaining lines, the later lines
            // get equal shares. For 7 cells in rows, root is 3 and there are 3 rows: 7 % 3 is not
            // 0, so the first row takes 3; then 4 / 2 = 2, and the last two rows take 2 each.
            if (left % linesLeft == 0)
                perLine = left / linesLeft;
            const int inLine = std::min(perLine, left);
            const int a0 = Edge(across, lineCount, line - 1), a1 = Edge(across, lineCount, line);
            for (int c = 1; c <= inLine; ++c) {
                // Divides by perLine and not by root, so a shorter line still fills its whole
                // length: 5 cells give a row of 3 and below it a row of 2 wider cells.
                const int b0 = Edge(along, perLine, c - 1), b1 = Edge(along, perLine, c);
                cells.push_back(lines ? FromEdges(R, b0, a0, b1, a1) : FromEdges(R, a0, b0, a1, b1));
            }
            left -= inLine;
        }
        break;
    }
    case aoFixLines:
        for (int i = 1; i <= N; ++i)
            cells.push_back(FromEdges(R, 0, Edge(H, N, i - 1), W, Edge(H, N, i)));
        break;
    case aoFixCols:
        for (int i = 1; i <= N; ++i)
            cells.push_back(FromEdges(R, Edge(W, N, i - 1), 0, Edge(W, N, i), H));
        break;
    case aoLinesBigTop:
    case aoLinesBigBottom:
    case aoColsBigLeft:
    case aoColsBigRight: {
        // N + 1 units; the big cell takes two of them.
        const bool lines = Order == aoLinesBigTop || Order == aoLinesBigBottom;
        const bool bigFirst = Order == aoLinesBigTop || Order == aoColsBigLeft;
        const int length = lines ? H : W;
        for (int i = 1; i <= N; ++i) {
            int u0, u1;
            if (bigFirst) {
                // With N = 3 there are 4 units. Big first gives the unit ranges 0-2, 2-3 and 3-4;
                // big last gives 0-1, 1-2 and 2-4. A single cell gets 0-2 in both cases, the whole
                // length.
                u0 = i == 1 ? 0 : i;
                u1 = i + 1;
            } else {
                u0 = i - 1;
                u1 = i == N ? N + 1 : i;
            }
            const int e0 = Edge(length, N + 1, u0), e1 = Edge(length, N + 1, u1);
            cells.push_back(lines ? FromEdges(R, 0, e0, W, e1) : FromEdges(R, e0, 0, e1, H));
        }
        break;
    }
    }
    return cells;
}

// ---------------------------------------------------------------- arranger

namespace {

constexpr TColor ArrangerSelectedColor = RGBColor(255, 192, 111);
constexpr TColor ArrangerFrameColor = RGBColor(128, 128, 128);
constexpr TColor ArrangerPrintFrameColor = RGBColor(0, 0, 128);

int IndexIn(const std::vector<TFocusControl*>& List, const TFocusControl* c)
{
    const auto it = std::find(List.begin(), List.end(), c);
    return it == List.end() ? -1 : int(it - List.begin());
}

}  // namespace

TArranger::TArranger(QWidget* AOwner) : TComplexControl(AOwner)
{
    SetBorderStyle(bsNone);
    SetEraseBkgnd(false);
    SetPaintBkgnd(false);
    SetWidgetAlign(this, alClient);
    // Starts with four empty cells; the rectangles stay null until the first AlignClients.
    FClientList.assign(4, QRect());
    // it holds containers that take input: a disabled arranger would
    // disable every diagram, panel and marker handle inside it
    setEnabled(true);
}

TArranger::~TArranger()
{
    // Children going away during the teardown must not queue recounts.
    FBuilding = true;
}

TArranger* TArranger::ParentArranger() const
{
    return qobject_cast<TArranger*>(parentWidget());
}

TArranger* TArranger::Outermost()
{
    TArranger* a = this;
    while (TArranger* p = a->ParentArranger())
        a = p;
    return a;
}

// Brings FClients in line with the real children while keeping the order set by SetPosition or a
// rebuild: entries that were deleted or moved to another parent drop out, new children go to the
// end. The cast fails for an object whose destructor has already run down to a base class. Methods
// that read FClients call this first, except during a rebuild.
void TArranger::SyncClients() const
{
    std::erase_if(FClients, [this](const QPointer<TFocusControl>& c) {
        return !c || c->parentWidget() != this || !qobject_cast<TFocusControl*>(c.data());
    });
    for (QObject* o : children()) {
        auto* f = qobject_cast<TFocusControl*>(o);
        if (f && std::find(FClients.begin(), FClients.end(), f) == FClients.end())
            FClients.emplace_back(f);
    }
}

int TArranger::ClientCount() const
{
    SyncClients();
    return int(FClients.size());
}

// Index counts from 1. A null result for an index within the cell count means an empty cell, which
// is how DoPaint and DoPrint find the cells to draw.
TFocusControl* TArranger::GetClient(int Index) const
{
    SyncClients();
    if (Index < 1 || Index > int(FClients.size()))
        return nullptr;
    return FClients[size_t(Index - 1)];
}

int TArranger::GetClientIndex(const TFocusControl* AClient) const
{
    if (!AClient)
        return -1;
    SyncClients();
    for (size_t i = 0; i < FClients.size(); ++i)
        if (FClients[i] == AClient)
            return int(i) + 1;
    return -1;
}

// Moves a direct client; NewPosition counts from 1 and is clamped. The target is the index after
// the removal: moving A in A B C to position 3 erases it, leaving B C, and inserts at index 2,
// giving B C A.
void TArranger::SetPosition(TFocusControl* AClient, int NewPosition)
{
    const int from = GetClientIndex(AClient) - 1;
    if (from < 0)
        return;
    const int to = std::clamp(NewPosition - 1, 0, int(FClients.size()) - 1);
    QPointer<TFocusControl> c = FClients[size_t(from)];
    FClients.erase(FClients.begin() + from);
    FClients.insert(FClients.begin() + to, c);
    AlignClients();
}

int TArranger::NoOfArrangers() const
{
    SyncClients();
    return int(std::count_if(FClients.begin(), FClients.end(),
                             [](const QPointer<TFocusControl>& c) { return qobject_cast<TArranger*>(c.data()); }));
}

// Sets the number of cells to the largest of 1, Minimum and the number of clients, so a client
// cannot be left without a cell. The new rectangles are null, so AlignClients has to follow.
void TArranger::Recount(int Minimum)
{
    FUpdateRequired = false;
    SyncClients();
    // A zoomed control that has left this arranger must not stay zoomed, or AlignClients would go
    // on hiding the remaining clients.
    if (FZoomedControl && GetClientIndex(FZoomedControl) < 0)
        FZoomedControl = nullptr;
    FClientList.assign(size_t(std::max({1, Minimum, int(FClients.size())})), QRect());
}

// Several child events in a row lead to one recount, since the flag blocks further requests. The
// call is queued because Qt reports an added child while its constructor is still running, when
// the cast to TFocusControl cannot succeed yet.
void TArranger::RequestRecount()
{
    if (FUpdateRequired)
        return;
    FUpdateRequired = true;
    QMetaObject::invokeMethod(this, [this] { HandleRecount(); }, Qt::QueuedConnection);
}

void TArranger::HandleRecount()
{
    // An AlignClients that ran in the meantime has already done the recount and cleared the flag.
    if (FUpdateRequired)
        AlignClients();
}

void TArranger::SetNoOfClients(int Value)
{
    Value = std::max(1, Value);
    if (Value == NoOfClients())
        return;
    // Value is a lower limit for the cells: with 5 clients a Value of 3 still leaves 5 cells.
    Recount(Value);
    AlignClients();
    if (FEditFrames || FShowFrames != asfNone)
        ModifyAndInvalidate();
}

void TArranger::SetOrder(TArrangeOrder Value)
{
    if (Value == FOrder)
        return;
    FOrder = Value;
    AlignClients();
    if (FEditFrames || FShowFrames != asfNone)
        ModifyAndInvalidate();
}

void TArranger::SetSelected(bool Value)
{
    if (Value == FSelected)
        return;
    FSelected = Value;
    ModifyAndInvalidate();
}

void TArranger::EnableAlign()
{
    // Calls nest: only the one that brings the counter back to 0 aligns, and a surplus call does
    // nothing.
    if (FAlignDisabled > 0 && --FAlignDisabled == 0)
        AlignClients();
}

void TArranger::AlignClients()
{
    if (FAlignDisabled > 0 || Printing() || FBuilding)
        return;
    // A nested arranger has its own FBuilding cleared before the outer rebuild is finished, so the
    // flags further up decide as well.
    for (TArranger* p = ParentArranger(); p; p = p->ParentArranger())
        if (p->FBuilding)
            return;
    const bool recounted = FUpdateRequired;
    // A minimum of 0 lets the grid shrink to its clients, so empty cells disappear after a child
    // was added or removed.
    if (recounted)
        Recount(0);
    SyncClients();
    FClientList = ArrangeCellRects(FOrder, NoOfClients(), rect(), FEditFrames);
    FZoomChanged = false;
    for (size_t i = 0; i < FClients.size() && i < FClientList.size(); ++i) {
        TFocusControl* c = FClients[i];
        // While a client is zoomed it takes the whole area and its siblings are hidden; their
        // cells stay in FClientList for the way back.
        if (FZoomedControl && c != FZoomedControl) {
            c->hide();
            continue;
        }
        const QRect r = FZoomedControl ? rect() : FClientList[i];
        c->setGeometry(r);
        // Also needed after a rebuild, because Qt hides a widget when it gets a new parent.
        c->show();
        if (FZoomedControl)
            c->raise();
        // A hidden parent gets no resize events; place nested cells now.
        if (auto* a = qobject_cast<TArranger*>(c))
            a->AlignClients();
    }
    if (FEditFrames || FShowFrames != asfNone || recounted)
        ModifyAndInvalidate();
    if (recounted && OnOrderChanged)
        OnOrderChanged(this);
}

int TArranger::RecursiveNoOfClients() const
{
    SyncClients();
    int n = NoOfClients();
    // A nested arranger takes one cell of its parent and brings its own cells instead, hence the -
    // 1. Three cells, one of them holding an arranger with 2 cells, make 3 + 2 - 1 = 4.
    for (const auto& c : FClients)
        if (auto* a = qobject_cast<TArranger*>(c.data()))
            n += a->RecursiveNoOfClients() - 1;
    return n;
}

int TArranger::RecursiveNoOfClientsInUse() const
{
    SyncClients();
    int n = 0;
    for (const auto& c : FClients)
        if (auto* a = qobject_cast<TArranger*>(c.data()))
            n += a->RecursiveNoOfClientsInUse();
        else
            ++n;
    return n;
}

// Writes this arranger at p and its nested arrangers behind it, and returns the number of codes
// used, or -1 when the array is full or the cells do not fit a byte. The codes record how many
// cells hold arrangers but not which ones, so a rebuilt tree has its nested arrangers in the first
// cells.
int TArranger::WriteCoding(TArrangeCodeRawArray& Codes, int p) const
{
    SyncClients();
    if (p >= MaxArrangeCodes || NoOfClients() > 255)
        return -1;
    const int arrangers = NoOfArrangers();
    Codes[p] = {uint8_t(NoOfClients()), uint8_t(arrangers), uint8_t(FOrder), 1};
    int q = p + 1;
    for (const auto& c : FClients)
        if (auto* a = qobject_cast<TArranger*>(c.data())) {
            const int n = a->WriteCoding(Codes, q);
            if (n < 0)
                return -1;
            q += n;
        }
    // The length of the subtree is known only after the children are written, so the 1 set above
    // is replaced here.
    Codes[p].NoOfCodes = uint8_t(q - p);
    return q - p;
}

bool TArranger::RecursiveGetCoding(TArrangeCodeRawArray& Codes) const
{
    Codes.fill(TArrangeCode{});
    if (WriteCoding(Codes, 0) > 0)
        return true;
    // The failed attempt may have left some codes behind; this replaces them with one flat layout
    // that has a cell for each control, up to 255. False tells the caller that the nesting was
    // lost.
    DefaultArrangeCodes(std::min(255, RecursiveNoOfClientsInUse()), Codes);
    return false;
}

// Appends the controls depth first in client order, without the arrangers themselves. In a rebuilt
// tree the nested arrangers come first, so this is the order in which Distribute hands controls
// out, and an unchanged list puts them back where they were.
void TArranger::BuildControlList(std::vector<TFocusControl*>& ControlList) const
{
    SyncClients();
    for (const auto& c : FClients)
        if (auto* a = qobject_cast<TArranger*>(c.data()))
            a->BuildControlList(ControlList);
        else
            ControlList.push_back(c);
}

// Recreates the arrangers of the subtree at p, without controls. Rebuild has to call TakeOut
// before this, because deleting an old nested arranger also deletes the widgets inside it.
void TArranger::BuildFromCode(const TArrangeCodeRawArray& Codes, int p)
{
    FBuilding = true;
    FZoomedControl = nullptr;
    FUpdateRequired = false;
    // The clients to keep were moved to the outermost arranger and are
    // listed in FClients there; every other focus control goes.
    std::vector<TFocusControl*> keep;
    for (const auto& c : FClients)
        if (c && !qobject_cast<TArranger*>(c.data()))
            keep.push_back(c);
    for (QObject* o : children())
        if (auto* f = qobject_cast<TFocusControl*>(o); f && IndexIn(keep, f) < 0)
            delete f;
    // The kept controls are still children but are not listed from here until Distribute adds them
    // again. SyncClients must not run in between, or it would list them in child order and
    // Distribute would list them a second time.
    FClients.clear();
    const TArrangeCode& c = Codes[size_t(p)];
    FOrder = c.Order <= aoColsBigRight ? TArrangeOrder(c.Order) : aoAutoLines;
    FCodeCells = std::max(1, int(c.NoOfClients));
    FCodeArrangers = c.NoOfArrangers;
    FClientList.assign(size_t(FCodeCells), QRect());
    int q = p + 1;
    for (int k = 0; k < FCodeArrangers && q < MaxArrangeCodes; ++k) {
        auto* a = new TArranger(this);
        a->OnZoomChanged = OnZoomChanged;
        a->OnOrderChanged = OnOrderChanged;
        a->OnClick = OnClick;
        a->FEditFrames = FEditFrames;
        a->FShowFrames = FShowFrames;
        a->SetEraseBkgnd(EraseBkgnd());
        a->SetPaintBkgnd(PaintBkgnd());
        FClients.emplace_back(a);
        a->BuildFromCode(Codes, q);
        // Steps over the child's whole subtree to the next sibling; the minimum of 1 keeps the
        // loop moving when a count is 0.
        q += std::max(1, int(Codes[size_t(q)].NoOfCodes));
    }
    FBuilding = false;
}

// At runs on through the whole recursion, nested arrangers first. With 3 cells, one of them an
// arranger of 2, and the controls A B C D, the nested one takes A and B, and this one takes 3 - 1
// = 2 more, C and D.
void TArranger::Distribute(const std::vector<TFocusControl*>& List, size_t& At)
{
    const auto nested = FClients;
    for (const auto& c : nested)
        if (auto* a = qobject_cast<TArranger*>(c.data()))
            a->Distribute(List, At);
    for (int k = FCodeCells - FCodeArrangers; k > 0 && At < List.size(); --k) {
        TFocusControl* ctl = List[At++];
        ctl->setParent(this);
        FClients.emplace_back(ctl);
    }
}

void TArranger::TakeOut(const std::vector<TFocusControl*>& List)
{
    FClients.clear();
    for (TFocusControl* c : List) {
        if (c->parentWidget() != this)
            c->setParent(this);
        FClients.emplace_back(c);
    }
}

// Replaces the whole tree below this arranger. Pointers to nested arrangers are invalid
// afterwards, and controls in the old tree that are not in List are deleted with it.
void TArranger::Rebuild(const TArrangeCodeRawArray& ACodes, std::vector<TFocusControl*> List)
{
    TArrangeCodeRawArray Codes = ACodes;
    std::erase_if(List, [](TFocusControl* c) { return !c || qobject_cast<TArranger*>(c); });
    if (!ArrangeCodesConsistent(Codes))
        DefaultArrangeCodes(std::min(255, int(List.size())), Codes);
    const bool wasZoomed = FZoomedControl != nullptr;
    setUpdatesEnabled(false);
    FBuilding = true;
    TakeOut(List);
    BuildFromCode(Codes, 0);
    // BuildFromCode clears the flag at its end, but the controls are still to be moved, and those
    // child events must not request recounts.
    FBuilding = true;
    size_t at = 0;
    Distribute(List, at);
    // Controls the codes have no cell for go to this arranger, and the Recount below adds cells
    // for them.
    for (; at < List.size(); ++at) {
        List[at]->setParent(this);
        FClients.emplace_back(List[at]);
    }
    FBuilding = false;
    Recount(NoOfClients());
    FZoomChanged = true;
    setUpdatesEnabled(true);
    AlignClients();
    update();
    // BuildFromCode has dropped the zoom without a notification, so listeners are told here, once
    // the new layout stands.
    if (wasZoomed && OnZoomChanged)
        OnZoomChanged(this);
}

void TArranger::BuildByCodeKeepClients(const TArrangeCodeRawArray& Codes)
{
    std::vector<TFocusControl*> list;
    BuildControlList(list);
    Rebuild(Codes, list);
    if (OnLayoutChanged)
        OnLayoutChanged(this);
}

// ControlList becomes the full set of controls: those that are in the tree now but not in the list
// are deleted.
void TArranger::BuildByCodeInsertClients(const TArrangeCodeRawArray& Codes,
                                         const std::vector<TFocusControl*>& ControlList)
{
    Rebuild(Codes, ControlList);
    if (OnLayoutChanged)
        OnLayoutChanged(this);
}

void TArranger::BuildByCodeStrKeepClients(const QString& CodesText)
{
    TArrangeCodeRawArray codes;
    if (StrToArrangeCodes(CodesText, codes))
        BuildByCodeKeepClients(codes);
    else
        RebuildDefaultLayout();
}

void TArranger::RebuildDefaultLayout()
{
    TArrangeCodeRawArray codes;
    DefaultArrangeCodes(std::min(255, RecursiveNoOfClientsInUse()), codes);
    BuildByCodeKeepClients(codes);
}

void TArranger::NotifyRebuildDefaultLayout()
{
    TArranger* o = Outermost();
    // The rebuild deletes the nested arrangers, perhaps the one this was called on, so it is
    // queued until the caller has returned. Qt drops the call if the outermost arranger is gone by
    // then.
    QMetaObject::invokeMethod(o, [o] { o->RebuildDefaultLayout(); }, Qt::QueuedConnection);
}

// Lets Change reorder the flat control list, then rebuilds with the codes read beforehand, so
// controls can move between nesting levels. The rebuild runs even if Change leaves the list alone.
// A control that Change removes from the list is deleted, and OnLayoutChanged is not called.
void TArranger::UpdateClients(std::function<void(std::vector<TFocusControl*>&)> Change)
{
    TArrangeCodeRawArray codes;
    RecursiveGetCoding(codes);
    std::vector<TFocusControl*> list;
    BuildControlList(list);
    Change(list);
    Rebuild(codes, list);
}

void TArranger::PosExchangeClients(TFocusControl* Client1, TFocusControl* Client2)
{
    UpdateClients([&](std::vector<TFocusControl*>& list) {
        const int i = IndexIn(list, Client1), j = IndexIn(list, Client2);
        if (i >= 0 && j >= 0)
            std::swap(list[size_t(i)], list[size_t(j)]);
    });
}

void TArranger::PosShiftClients(TFocusControl* Client1, TFocusControl* Client2)
{
    UpdateClients([&](std::vector<TFocusControl*>& list) {
        const int i = IndexIn(list, Client1), j = IndexIn(list, Client2);
        if (i < 0 || j < 0 || i == j)
            return;
        // Client1 takes the place of Client2 and those between move up by one. In A B C D,
        // shifting A to C gives B C A D, and shifting D to B gives A D B C.
        if (i < j)
            std::rotate(list.begin() + i, list.begin() + i + 1, list.begin() + j + 1);
        else
            std::rotate(list.begin() + j, list.begin() + i, list.begin() + i + 1);
    });
}

void TArranger::SetGlobalPosition(TFocusControl* AClient, int NewPosition)
{
    UpdateClients([&](std::vector<TFocusControl*>& list) {
        const int i = IndexIn(list, AClient);
        // Unlike SetPosition this counts from 0 across the whole tree, and a position out of range
        // changes nothing instead of being clamped.
        if (i < 0 || NewPosition < 0 || NewPosition >= int(list.size()))
            return;
        list.erase(list.begin() + i);
        list.insert(list.begin() + NewPosition, AClient);
    });
}

// Works from the inside out: a nested arranger that ends up without clients returns true and is
// deleted by its parent. The loop runs over a copy, as the deletions change FClients.
bool TArranger::KillUnusedWindows()
{
    SyncClients();
    const auto clients = FClients;
    for (const auto& c : clients)
        if (auto* a = qobject_cast<TArranger*>(c.data()); a && a->KillUnusedWindows()) {
            if (FZoomedControl == a)
                FZoomedControl = nullptr;
            delete a;
        }
    // Shrinks the grid to the clients left, at least one cell. It also clears the request that the
    // deletions raised, so the queued recount finds nothing to do.
    Recount(1);
    AlignClients();
    return ClientCount() == 0;
}

void TArranger::SetEditFrames()
{
    FEditFrames = true;
    SetEraseBkgnd(true);
    SetPaintBkgnd(true);
    SyncClients();
    for (const auto& c : FClients)
        if (auto* a = qobject_cast<TArranger*>(c.data()))
            a->SetEditFrames();
    // Edit mode moves the cells inwards by the margin, so they are placed again; SetShowFrames
    // changes only the painting and needs no alignment.
    AlignClients();
    ModifyAndInvalidate();
}

void TArranger::SetShowFrames(bool IsDouble)
{
    FShowFrames = IsDouble ? asfDouble : asfSingle;
    SetEraseBkgnd(true);
    SetPaintBkgnd(true);
    SyncClients();
    for (const auto& c : FClients)
        if (auto* a = qobject_cast<TArranger*>(c.data()))
            a->SetShowFrames(IsDouble);
    ModifyAndInvalidate();
}

void TArranger::SetOnEnter(std::function<void(TArranger*)> Handler)
{
    OnClick = Handler;
    SyncClients();
    for (const auto& c : FClients)
        if (auto* a = qobject_cast<TArranger*>(c.data()))
            a->SetOnEnter(Handler);
}

void TArranger::Unselect()
{
    SetSelected(false);
    SyncClients();
    for (const auto& c : FClients)
        if (auto* a = qobject_cast<TArranger*>(c.data()))
            a->Unselect();
}

// With a single cell the client already fills the arranger, so zooming depends on the base class
// alone then.
bool TArranger::CanClientZoom(TFocusControl* AControl)
{
    return TComplexControl::CanClientZoom(AControl) ||
           (NoOfClients() > 1 && AControl && AControl != FZoomedControl);
}

bool TArranger::IsClientZoomed(TFocusControl* AControl)
{
    return AControl && AControl == FZoomedControl;
}

void TArranger::ZoomClient(TFocusControl* AControl)
{
    if (!CanClientZoom(AControl) || GetClientIndex(AControl) < 0)
        return;
    FZoomedControl = AControl;
    // The parent zooms this arranger in turn, and so on upwards, so the control can fill the
    // outermost area and not just this one. It runs before the alignment below, which then uses
    // the enlarged rectangle.
    if (TArranger* p = ParentArranger())
        p->ZoomClient(this);
    FZoomChanged = true;
    AlignClients();
    if (AControl->focusPolicy() != Qt::NoFocus && AControl->isVisible())
        AControl->setFocus();
    if (OnZoomChanged)
        OnZoomChanged(this);
}

void TArranger::UnZoomClient()
{
    if (!FZoomedControl)
        return;
    TFocusControl* was = FZoomedControl;
    // Cleared before the calls up and down the chain: the parent calls back into this arranger,
    // and the test at the top then ends the recursion.
    FZoomedControl = nullptr;
    // The zoom runs through the whole chain of arrangers; it ends along it
    // too, upwards and downwards.
    if (TArranger* p = ParentArranger())
        p->UnZoomClient();
    if (auto* a = qobject_cast<TArranger*>(was))
        a->UnZoomClient();
    FZoomChanged = true;
    SetEraseOnce(true);
    AlignClients();
    if (OnZoomChanged)
        OnZoomChanged(this);
}

void TArranger::DoPaint()
{
    TComplexControl::DoPaint();
    TCanvas* c = Canvas();
    if (!c)
        return;
    const bool all = FEditFrames || FShowFrames != asfNone;
    c->Pen = TPen{};
    c->Brush = TBrush{};
    // Without frames only the empty cells are drawn, since the base background was switched off in
    // the constructor and clients paint their own area.
    for (size_t i = 0; i < FClientList.size(); ++i)
        if (all || !GetClient(int(i) + 1))
            c->Rectangle(FClientList[i]);
    if (FEditFrames) {
        c->Pen.Color = FSelected ? ArrangerSelectedColor : ArrangerFrameColor;
        c->Brush.Style = TBrushStyle::bsClear;
        QRect r = rect();
        for (int k = 0; k < 3; ++k) {
            c->Rectangle(r);
            r.adjust(1, 1, -1, -1);
        }
    }
}

void TArranger::DoPrint(const QRect& AOutRect)
{
    if (!Printable())
        return;
    TargetInfo()->SetOutRect(AOutRect);
    TCanvas* c = Canvas();
    // The cells are computed afresh for the output rectangle, as FClientList holds screen
    // positions.
    const std::vector<QRect> cells = ArrangeCellRects(FOrder, NoOfClients(), AOutRect, FEditFrames);
    // With frames only the structure is printed: nested arrangers recurse and empty cells become
    // rectangles, while controls are left out.
    if (FShowFrames != asfNone) {
        for (size_t i = 0; i < cells.size(); ++i) {
            TFocusControl* client = GetClient(int(i) + 1);
            if (auto* a = qobject_cast<TArranger*>(client)) {
                a->PrintInto(cells[i]);
            } else if (!client && c) {
                c->Pen = TPen{};
                c->Pen.Color = ArrangerPrintFrameColor;
                c->Brush = TBrush{};
                QRect r = cells[i];
                // Single frames: neighbouring cells share one line; the
                // outer cells stay inside the output rectangle.
                if (FShowFrames == asfSingle)
                    r = r.adjusted(0, 0, 1, 1) & AOutRect;
                c->Rectangle(r);
            }
        }
        return;
    }
    if (FZoomedControl) {
        FZoomedControl->PrintInto(AOutRect);
        return;
    }
    for (size_t i = 0; i < cells.size(); ++i)
        if (TFocusControl* client = GetClient(int(i) + 1); client && client->IsVisibleFlag() && client->Printable())
            client->PrintInto(cells[i]);
}

void TArranger::EndPrint()
{
    // The base call has to come first, because AlignClients does nothing while Printing() holds.
    TComplexControl::EndPrint();
    // Cells go back to the screen.
    AlignClients();
}

void TArranger::resizeEvent(QResizeEvent* e)
{
    TComplexControl::resizeEvent(e);
    AlignClients();
}

void TArranger::childEvent(QChildEvent* e)
{
    TComplexControl::childEvent(e);
    if (e->type() != QEvent::ChildAdded && e->type() != QEvent::ChildRemoved)
        return;
    // A child on its way out is no widget any more; any removal recounts.
    if ((e->type() == QEvent::ChildAdded && !e->child()->isWidgetType()) || FBuilding)
        return;
    // Rebuild moves controls into nested arrangers whose own flag is already cleared; their events
    // are ignored through the flag of the arranger being rebuilt.
    for (TArranger* p = ParentArranger(); p; p = p->ParentArranger())
        if (p->FBuilding)
            return;
    RequestRecount();
}

void TArranger::mousePressEvent(QMouseEvent* e)
{
    TComplexControl::mousePressEvent(e);
    if (OnClick && e->button() == Qt::LeftButton)
        OnClick(this);
}

// ---------------------------------------------------------------- thumbnails

void DrawArrangeCodes(QImage& Bitmap, const TArrangeCodeRawArray& Codes, bool IsDouble)
{
    if (Bitmap.isNull())
        return;
    TArranger arranger;
    // Set before the build, because BuildFromCode copies the frame setting to the nested arrangers
    // it creates. The arranger has no controls, so its cells are empty and DoPrint draws them as
    // rectangles.
    arranger.SetShowFrames(IsDouble);
    arranger.BuildByCodeKeepClients(Codes);
    TCanvas c;
    if (!c.Begin(&Bitmap))
        return;
    TTargetInfo target(tdScreen, &c, 120);
    const int w = Bitmap.width(), h = Bitmap.height();
    // A sunken border: shadow at the left and the top, light at the right
    // and the bottom.
    c.Pen = TPen{};
    c.Pen.Color = clBtnShadow;
    c.MoveTo(0, h - 1);
    c.LineTo(0, 0);
    c.LineTo(w, 0);
    c.Pen.Color = clBtnHighlight;
    c.MoveTo(w - 1, 1);
    c.LineTo(w - 1, h - 1);
    c.LineTo(0, h - 1);
    // One pixel is left free on each side for the border drawn above.
    target.SetOutRect(QRect(1, 1, w - 2, h - 2));
    arranger.Print(&target);
    c.End();
}

int DrawArrangeThumbnail(TNyImageList* List, const TArrangeCodeRawArray& Codes, bool IsDouble)
{
    if (!List)
        return -1;
    // The code text serves as the image name, so a layout already in the list is found again and
    // not drawn twice.
    const QString name = ArrangeCodesToStr(Codes);
    const int index = List->IndexOf(name);
    if (index >= 0)
        return index;
    QSize size = List->Size();
    if (size.width() == size.height())
        size = QSize(16, 16);
    QImage bmp(size, QImage::Format_RGB32);
    bmp.fill(Qt::white);
    DrawArrangeCodes(bmp, Codes, IsDouble);
    return List->Add(name, bmp);
}
