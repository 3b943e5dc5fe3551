#pragma once
// Render targets and the base control of every diagram, legend, container
// and overlay.
//
// TTargetInfo describes where the current paint goes (screen, printer,
// preview, bitmap): the canvas, the resolution, the output rectangle, the
// cached text metrics, the background kind and the monochrome flag. Sizes
// are designed for 96 pixels per inch; line widths are given in 1/300 inch
// (PenWidth300) so the same paint code serves every resolution.
//
// TBasicControl owns a screen target and an optional off-screen image that is
// repainted only when the control was modified. A setter that changes what is
// visible calls ModifyAndInvalidate; a paint of an unmodified control copies
// the cached image; a change during an off-screen paint forces one more
// paint. Print switches the control and its basic children to a print target
// and back. Nothing draws outside a paint event: overlays (markers, rubber
// bands) are painted by OnPaintDoubleMap over a copy of the cached image.
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "base/ui/canvas.h"

#include "base/grstyles.h"

class QPrinter;

enum TTargetDisplay { tdScreen, tdPrinter, tdPreview, tdBitmap };

// Border of basic controls.
enum TBorderStyle { bsNone, bsSingle, bsRaised, bsLowered, bsPrintOnly };

// Program-wide defaults of the diagrams.
struct TDiagramDefaults {
    TBkgndColorType BkgndColor = bcBlack;  // the wavelet main form sets bcWhite
    int16_t LinePenWidth = 5;              // 1/300 inch
    int32_t SymbolSize = 3;
    bool PreferTahoma = false;
};
extern TDiagramDefaults DiagramDefaults;

class TTargetInfo {
public:
    // APixelsPerInch 0: a preview or bitmap target uses 120, a screen target
    // follows the control of a control canvas (else the screen). A printer
    // target takes the printer's resolution whatever is passed.
    TTargetInfo(TTargetDisplay ATargetDisplay, TCanvas* ACanvas, int32_t APixelsPerInch, QPrinter* APrinter = nullptr);
    virtual ~TTargetInfo() = default;

    TTargetDisplay TargetDisplay() const { return FTargetDisplay; }
    TCanvas* Canvas() const { return FCanvas; }
    void SetCanvas(TCanvas* ACanvas);
    bool IsMonochrome() const { return FIsMonochrome; }
    void SetIsMonochrome(bool v) { FIsMonochrome = v; }
    int32_t PixelsPerInch() const;
    QWidget* BoundControl() const { return FControl; }
    int32_t TextHeight() const { return FTextHeight; }
    int32_t TextWidth() const { return FTextWidth; }
    const TTextMetric& TextMetrics() const { return FTextMetrics; }
    const TFont* Font() const { return FFont; }
    // Forgets the adapted font so the next AdaptFont measures again.
    void ForgetFont() { FFont = nullptr; }
    // Marks the metrics stale.
    void InvalidateMetrics() { FTextHeight = 0; }
    QRect OutRect() const { return FOutRect; }
    void SetOutRect(const QRect& r) { FOutRect = r; }
    int32_t MinPrintPage() const { return FMinPrintPage; }
    int32_t MaxPrintPage() const { return FMaxPrintPage; }
    void SetMinPrintPage(int32_t v) { FMinPrintPage = v; }
    void SetMaxPrintPage(int32_t v) { FMaxPrintPage = v; }
    bool UseViewport() const { return FUseViewport; }
    TBkgndColorType BkgndColor() const { return FBkgndColor; }
    void SetBkgndColor(TBkgndColorType v) { FBkgndColor = v; }
    bool ForceBkgndColor() const { return FForceBkgndColor; }
    void SetForceBkgndColor(bool v) { FForceBkgndColor = v; }
    QPrinter* Printer() const { return FPrinter; }
    // A target drawn only to learn the page count, its picture thrown
    // away: a control may leave out drawing that takes long.
    bool PagesOnly() const { return FPagesOnly; }
    void SetPagesOnly(bool v) { FPagesOnly = v; }
    // Starts the next sheet of a multi-page output (the paint code calls it
    // between pages): OnNewPage when set, else the printer's next page.
    // False when no sheet could be started (or there are no sheets).
    bool NewPage();
    std::function<bool()> OnNewPage;

    void SetWindowViewPort(int32_t AWindowX, int32_t AWindowY, int32_t AViewportX, int32_t AViewportY);
    void AdaptViewport();

    // round(Inch1_300 x PixelsPerInch / 300), at least 1.
    int32_t PenWidth300(int32_t Inch1_300) const;
    // Makes AFont the canvas font at the target's resolution and measures it;
    // nothing when it is the font adapted last.
    void AdaptFont(const TFont* AFont);
    // Measures the canvas font as it is.
    void MeasureFont();
    void Paint3DRect(TBorderStyle ABorderStyle, const QRect& ARect);
    void PaintRect(TColor AColor, const QRect& ARect);
    void PaintDiagFrame(const QRect& R);

    // Number of font measurements taken (for checks of the cache).
    int MeasureCount() const { return FMeasureCount; }

private:
    TTargetDisplay FTargetDisplay;
    int32_t FMinPrintPage = 1;
    int32_t FMaxPrintPage = 1;
    TCanvas* FCanvas = nullptr;
    bool FIsMonochrome = false;
    int32_t FTextHeight = 0;
    int32_t FTextWidth = 10;
    QPointer<QWidget> FControl;
    int32_t FExplicitPPI = 0;
    QRect FOutRect;
    TTextMetric FTextMetrics;
    const TFont* FFont = nullptr;
    TBkgndColorType FBkgndColor = bcWhite;
    bool FUseViewport = false;
    int32_t FWindowX = 1, FWindowY = 1, FViewportX = 1, FViewportY = 1;
    bool FForceBkgndColor = false;
    QPrinter* FPrinter = nullptr;
    bool FPagesOnly = false;
    int FMeasureCount = 0;
};

// Pen and brush of a canvas from a paint tool, for a target whose data area
// has the colour WorkSpace: the colour half of the target's background, a pen
// in the background colour takes WorkSpace, a monochrome target draws black
// with grey fills, and on white backgrounds the light greys and white turn
// black; the width in 1/300 inch (1 pixel for any pen style but solid).
// TBasicControl::SetPaintTool applies it to the control's own canvas.
void ApplyPaintTool(TCanvas& c, const TTargetInfo& Target, TColor WorkSpace, const TPaintTool& APaintTool, bool PenOnly);

class TBasicControl : public QWidget {
    Q_OBJECT
public:
    explicit TBasicControl(QWidget* AOwner = nullptr);
    ~TBasicControl() override;

    using TNotifyEvent = std::function<void(TBasicControl* Sender)>;

    // The change protocol.
    bool Modified() const { return FModified; }
    void SetModified(bool v);
    void ModifyAndInvalidate();
    bool PaintSkipped() const { return FPaintSkipped; }
    bool Painting() const { return FPainting; }
    bool Printing() const { return FPrinting; }
    bool Printable() const { return FPrintable; }
    void SetPrintable(bool v) { FPrintable = v; }

    bool OffScreen() const { return FOffScreen; }
    void SetOffScreen(bool v);
    bool DoubleMap() const { return FDoubleMap; }
    void SetDoubleMap(bool v);
    bool EraseBkgnd() const { return FEraseBkgnd; }
    void SetEraseBkgnd(bool v);
    bool EraseOnce() const { return FEraseOnce; }
    void SetEraseOnce(bool v) { FEraseOnce = v; }
    bool PaintBkgnd() const { return FPaintBkgnd; }
    void SetPaintBkgnd(bool v);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle v);
    TColor FocusColor() const { return FFocusColor; }
    void SetFocusColor(TColor v) { FFocusColor = v; }
    bool ShowFocus() const { return FShowFocus; }
    void SetShowFocus(bool v) { FShowFocus = v; }
    bool OffscreenFocus() const { return FOffscreenFocus; }
    void SetOffscreenFocus(bool v) { FOffscreenFocus = v; }
    TBkgndColorType BkgndColor() const { return FBkgndColor; }
    void SetBkgndColor(TBkgndColorType v);
    // The control's own colour (the screen background); a system colour by
    // default.
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    // The control's font (its height is in pixels of the control's
    // resolution); call FontChanged after changing it.
    TFont& Font() { return FFont; }
    virtual void FontChanged();
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);

    TTargetInfo* TargetInfo() const { return FTargetInfo; }
    TTargetInfo* ScreenTarget() const { return FControlInfo.get(); }
    TTargetDisplay TargetDisplay() const { return FTargetInfo->TargetDisplay(); }
    TCanvas* Canvas() const { return FTargetInfo->Canvas(); }
    QRect OutRect() const { return FTargetInfo->OutRect(); }
    int32_t TextHeight();      // metric height plus descent
    int32_t TextHeightList();  // metric height
    int32_t TextWidth();       // average character width

    TColor colBackGround() const { return FcolBackGround; }
    TColor colWorkSpace() const { return FcolWorkSpace; }
    TColor colDotLine() const { return FcolDotLine; }
    TColor colAxis() const { return FcolAxis; }
    TColor colAxis3DFront() const { return FcolAxis3DFront; }
    TColor colAxis3DRear() const { return FcolAxis3DRear; }
    TColor colAxisTicks() const { return FcolAxisTicks; }
    TColor colAxisText() const { return FcolAxisText; }

    TNotifyEvent OnPaint;
    TNotifyEvent OnPaintDoubleMap;

    // Printing: the control and its basic children paint on ATargetInfo.
    void Print(TTargetInfo* ATargetInfo);
    virtual void BeginPrint(TTargetInfo* ATargetInfo);
    virtual void EndPrint();

    bool CanSkipPaint() const;
    // The control's own visibility (not hidden explicitly), whether or not
    // its window is on the screen.
    bool IsVisibleFlag() const
    {
        return !(testAttribute(Qt::WA_WState_Hidden) && testAttribute(Qt::WA_WState_ExplicitShowHide));
    }
    // The current target's operations.
    void Paint3DRect(TBorderStyle ABorderStyle, const QRect& ARect) { FTargetInfo->Paint3DRect(ABorderStyle, ARect); }
    void PaintRect(TColor AColor, const QRect& ARect) { FTargetInfo->PaintRect(AColor, ARect); }
    int32_t PenWidth300(int32_t Inch1_300) const { return FTargetInfo->PenWidth300(Inch1_300); }
    void RotatedTextOut(int X, int Y, double Angle, const QString& Text);
    void CenterTextOut(const QString& AText);
    // Pen and brush of the current canvas from a paint tool: the colour half
    // of the target's background, the monochrome and white-background rules,
    // the width in 1/300 inch (1 pixel for any pen style but solid).
    void SetPaintTool(const TPaintTool& APaintTool, bool PenOnly);
    void SetPaintTool(const TPaintTool* APaintTool, bool PenOnly)
    {
        if (APaintTool)
            SetPaintTool(*APaintTool, PenOnly);
    }
    void CheckSetFocus();
    // Space inside the border on the current target (the client inset).
    int ClientInset() const;
    // For containers that lay out and print their children: DoPrint into
    // AOutRect on the current target, and the size the control asks for
    // (GetAlignExtents). A print that has the event loop served between its
    // controls (TCanvas::SetEventServer) has it served after each.
    void PrintInto(const QRect& AOutRect)
    {
        DoPrint(AOutRect);
        if (FTargetInfo && FTargetInfo->Canvas())
            FTargetInfo->Canvas()->ServeEvents();
    }
    bool AlignExtents(QSize& ASize) { return GetAlignExtents(ASize); }

    // Number of DoPaint runs (for the protocol checks).
    int PaintCount() const { return FPaintCount; }

protected:
    virtual QImage::Format OffScreenPixelFormat() const { return QImage::Format_RGB32; }
    // Creates the off-screen image of size device pixels (the logical size
    // times the device pixel ratio, OffScreenPixelSize); a null image means
    // no memory for it. The control gives it the ratio afterwards.
    virtual QImage CreateOffScreenImage(const QSize& size, QImage::Format format);
public:
    // Device pixels of the off-screen image of a control of logical size at
    // the device pixel ratio (rounded up, so the picture covers the control).
    static QSize OffScreenPixelSize(const QSize& logical, qreal ratio);
    // The cached off-screen picture (null when there is none).
    const QImage& OffScreenImage() const { return FBitmap; }

protected:
    virtual void PaintBackground();
    virtual void PrepareScreenTarget();
    virtual void Ctl3DChanged() { ModifyAndInvalidate(); }
    virtual void UpdateTargetColors();
    virtual void AdaptFont(const TFont* AFont) { FTargetInfo->AdaptFont(AFont); }
    virtual void DoPaint();
    virtual void DoPaintDoubleMap();
    virtual void SetFocusPen();
    virtual bool GetAlignExtents(QSize& ASize);
    virtual void DoPrint(const QRect& AOutRect);
    void InternalPaint();
    // The paint refused while painting or printing, now that neither goes on.
    void RepaintRefused();

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    QSize sizeHint() const override;
    void changeEvent(QEvent* e) override;

private:
    void MakeBitmapFit();
    void FreeBitmaps();
    void CopyBitmap();
    void UpdateContentsMargins();

    TBorderStyle FBorderStyle = bsRaised;
    QImage FBitmap2;
    bool FOffScreen = false;
    bool FDoubleMap = false;
    bool FModified = true;
    bool FPaintSkipped = false;
    bool FShowFocus = false;
    bool FOffscreenFocus = false;
    bool FEraseBkgnd = false;
    bool FEraseOnce = false;
    bool FPaintBkgnd = true;
    TColor FFocusColor = clHighlight;
    bool FPainting = false;
    bool FPrinting = false;
    bool FPrintable = true;
    TBkgndColorType FBkgndColor = bcBlack;
    TColor FcolBackGround = 0, FcolWorkSpace = 0, FcolDotLine = 0, FcolAxis = 0, FcolAxis3DFront = 0,
           FcolAxis3DRear = 0, FcolAxisTicks = 0, FcolAxisText = 0;
    TCanvas FControlCanvas;
    TCanvas FBitmapCanvas;
    std::unique_ptr<TTargetInfo> FControlInfo;
    TTargetInfo* FTargetInfo = nullptr;
    QImage FBitmap;
    bool FBitmapValid = false;
    bool FModifiedWhilePainting = false;
    // Whether the screen's picture was out of date when a print began.
    bool FModifiedBeforePrint = false;
    // A paint event came while the control was painting or printing (a
    // print or paint that lets the event loop run) and was left out: the
    // control paints again once that has ended.
    bool FPaintRefused = false;
    TColor FColor = clBtnFace;
    TFont FFont;
    bool FAutoSize = false;
    int FPaintCount = 0;
    QSize FLastSize;
};

// A control that takes the focus and can answer help requests.
class TFocusControl : public TBasicControl {
    Q_OBJECT
public:
    explicit TFocusControl(QWidget* AOwner = nullptr);
    // Asks the parent when it is a TFocusControl; false otherwise.
    virtual bool DoHelp();

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

// A transparent overlay (hints, rubber bands) over a control.
class TGhostControl : public TBasicControl {
    Q_OBJECT
public:
    explicit TGhostControl(QWidget* AOwner = nullptr);
    bool FreeOnHide() const { return FFreeOnHide; }
    void SetFreeOnHide(bool v) { FFreeOnHide = v; }
    // Hides; a ghost with FreeOnHide is deleted (after the current event).
    virtual void Hide();
    virtual void ParentChanged() { Hide(); }

private:
    bool FFreeOnHide = false;
};

// Not owning; ghosts deleted elsewhere drop out.
class TGhostList {
public:
    int Count() const { return int(FItems.size()); }
    void Add(TGhostControl* g) { FItems.emplace_back(g); }
    void Remove(TGhostControl* g);
    // Range-checked; throws EListError-like Exception outside 0..Count-1.
    TGhostControl* GetGhost(int Index) const;
    void ParentChanged();
    void HideAll();
    void InvalidateAll();
    template <class T>
    T* FindGhostByClass() const
    {
        for (const auto& g : FItems)
            if (T* t = qobject_cast<T*>(g.data()))
                return t;
        return nullptr;
    }
    void KillAndClear();

private:
    void Compact();
    std::vector<QPointer<TGhostControl>> FItems;
};

// A focusable panel that draws three outlines inside itself when focused.
class TFocusPanel : public QWidget {
    Q_OBJECT
public:
    explicit TFocusPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
signals:
    void clicked();
};

// Menu and action helpers.
QAction* AddActionMenuItem(QMenu* menu, QAction* action);
void AddMenuSeparator(QMenu* menu);
QAction* AddMenuItem(QMenu* parent, const QString& caption, const QKeySequence& shortcut, std::function<void()> onClick);
QAction* CreateAction(QObject* owner, const QString& caption, const QString& hint, std::function<void()> onExecute,
                      const QKeySequence& shortcut = {});
void SetMenuItemCaption(QAction* item, const QString& caption);
// Puts the image on the clipboard; false when there is none.
bool AssignToClipboard(const QImage& picture);
// The caption without its hotkey marker.
QString StripHotkey(const QString& caption);
