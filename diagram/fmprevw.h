#pragma once
// Print preview and printing: the one road to paper, page images and PDF.
//
// The program hands TPreviewDialog a print callback that draws its pages
// into a TTargetInfo (from the target's first to its last print page, into
// its output rectangle, calling TargetInfo.NewPage() between pages). The
// "Printer Page Settings" window (TfmPrintPreview) shows a live preview of
// the current page, lets the user place and size the printed area on the
// paper (millimetres or mil) and then prints a page range through the print
// dialog, exports the pages as images, or prints to a PDF file.
//
// Printers: the selected printer is a process-wide QPrinter. With printers
// installed (CUPS) it is the default printer; without any it is the PDF
// writer (600 dpi, no margins), so the preview, page images and the print
// dialog's print-to-file still work. The PDF export always uses a QPrinter
// of its own in PDF mode, so the selected printer is never switched.
//
// The layout arithmetic lives in TPrintLayout (millimetres, printer pixels,
// fit, centre, fixed-bitmap ratio) and CalcPreviewGeometry, free of widgets.
// The page layout is kept in "General Settings\Print Settings".
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/bdtimer.h"
#include "diagram/fmoptjpg.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPrintDialog;
class QPrinter;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStatusBar;
class QTimer;
class QToolButton;
class TSaveDialogImage;
class TTargetInfo;
class TUserRegistry;

enum TPrinterUnits { puMM, puInch };  // puInch is shown as mil (0.001 inch)

struct TPrintInfoRecord {
    float HeightMM = 100;  // printed area
    float WidthMM = 100;
    float LeftMM = 10;     // from the paper's left and top edges
    float TopMM = 10;
    bool CenterOnPage = true;
    bool FitOnPage = true;  // the paper less 20 mm on every side
    TPrinterUnits Units = puMM;
    bool FileInfo = true;   // footer with file information (drawn by the program)
};

struct TPrintPageRecord {
    int32_t MinPage = 1;
    int32_t MaxPage = 1;
    int32_t CurrentPage = 1;
};
using PPrintPageRecord = TPrintPageRecord*;

// Printed size of a fixed-size bitmap: one bitmap pixel is 0.25, 0.5, 1,
// 2 ... 8 printer pixels.
enum TPrintRatios { prManual, pr025, pr05, pr1, pr2, pr3, pr4, pr5, pr6, pr7, pr8 };
constexpr int PrintRatioCount = 11;
// 0 for prManual.
double PrintRatioFactor(TPrintRatios r);
// "Manual", "1 : 1/4", "1 : 1/2", "1 : 1", "1 : 2" ... "1 : 8".
QString PrintRatioText(TPrintRatios r);

enum TAutoPrintMode { apmManual, apmPrint, apmJPG, apmPrintHide, apmJPGHide, apmPDFHide };

class TPreviewDialog;
using TOnPrintEvent = std::function<void(TPreviewDialog* Sender, TTargetInfo& TargetInfo)>;
// True: the layout is the program's own and is not stored.
using TOnPrintLayout = std::function<bool(TPrintInfoRecord& PrintInfo)>;

// ---------------------------------------------------------------- layout

// Paper and printable area of a printer in its pixels. GutterRight and
// GutterBottom are offsets from the paper's left and top edges.
struct TPrinterMetrics {
    int32_t HorzSizePix = 0;
    int32_t VertSizePix = 0;
    int32_t HorzResPerIn = 0;
    int32_t VertResPerIn = 0;
    int32_t GutterLeft = 0;
    int32_t GutterTop = 0;
    int32_t GutterRight = 0;
    int32_t GutterBottom = 0;
    bool IsBW = false;

    // Pixels / dpi x 25.4; 0 without a resolution.
    float HorzSizeMM() const;
    float VertSizeMM() const;
    // dpi / 25.4.
    float XPixelPerMM() const;
    float YPixelPerMM() const;
    bool operator==(const TPrinterMetrics&) const = default;
};

// Makes the printer draw from the corner of its printable area (its margins
// the minimum margins) and reads its paper, resolution and gutters.
TPrinterMetrics ReadPrinterMetrics(QPrinter& Printer);

// "mm" or "mil".
QString PrinterUnitName(TPrinterUnits u);
// Millimetres in the unit (mil = mm / 0.0254) as a general number of 5
// significant digits with the decimal separator.
QString FormatPrintValue(double MM, TPrinterUnits u, QChar DecimalSeparator);
// Text in the unit back to millimetres. An empty text is 0; false for text
// that is no number.
bool ParsePrintValue(const QString& Text, TPrinterUnits u, QChar DecimalSeparator, double& MM);

// The printed area on the paper and the rules that keep it consistent.
class TPrintLayout {
public:
    TPrinterMetrics Metrics;
    TPrintInfoRecord Info;
    float BmpAspectRatio = 0;  // height / width of a fixed-size bitmap, 0: none
    int32_t BmpWidth = 0;
    int32_t BmpHeight = 0;
    TPrintRatios BmpScale = prManual;

    bool HasFixedBitmap() const { return BmpAspectRatio > 0; }
    // Takes the record; a width of 0 or less takes the height.
    void SetDefaults(const TPrintInfoRecord& AInfo);
    // Width or height of 0 or less: no fixed size. Otherwise the aspect
    // ratio is height / width, and an upright bitmap on a wide area (or a
    // wide bitmap on a high area) swaps the area's width and height.
    void SetFixBitmapSize(int32_t AWidth, int32_t AHeight);
    // The same, with the correction for unequal resolutions: with both above
    // 0 the size becomes (YRes x W div m, XRes x H div m), m = min(XRes, YRes).
    void SetFixBitmapSizeRes(int32_t AWidth, int32_t AHeight, int32_t XRes, int32_t YRes);

    // Fit, fixed-bitmap size and centring applied to Info.
    void UpdateSize();
    // The edit rules (then UpdateSize).
    void WidthTyped(double MM);
    void HeightTyped(double MM);
    void LeftTyped(double MM);
    void TopTyped(double MM);
    // Fit on also turns centre on and the ratio to Manual.
    void SetFitOnPage(bool v);
    void SetCenterOnPage(bool v);
    // A ratio other than Manual turns fit off.
    void SetRatio(TPrintRatios r);
    // Before the printer takes the new orientation: swaps width and height
    // when it differs from the current one and there is no fixed bitmap.
    void ChangeOrientation(bool NowLandscape, bool NewLandscape);

    // Edits enabled: left/top, width/height, centre (fit and orientation
    // only depend on a running print).
    bool PositionEditable() const { return !(Info.CenterOnPage && Info.FitOnPage); }
    bool SizeEditable() const { return !Info.FitOnPage && !(HasFixedBitmap() && BmpScale != prManual); }
    bool CenterEditable() const { return !Info.FitOnPage; }

    // The printed area in printer pixels relative to the printable area
    // (right and bottom exclusive: right() + 1 is the right edge).
    QRect PrintRect() const;
    QRect PrintRectFor(const TPrinterMetrics& M) const;
    // Empty when the area may be printed; else the message ("Minimum
    // width: 1 mm !") and which edit it is about (true: width).
    QString CheckMinSize(bool& WidthEdit, QChar DecimalSeparator = QLatin1Char('.')) const;
};

// The preview picture of one page.
struct TPreviewGeometry {
    bool Valid = false;   // false: nothing to draw (no paper, panel too small)
    double R = 0;         // printer pixels per preview pixel of the paper
    double ROuter = 0;    // of the whole picture
    QSize ImageSize;      // the picture
    QRect Paper;          // at the top left
    QRect Shadow;         // the paper moved by the shadow offset
    QRect Printable;      // white
    QRect Printed;        // the callback's output rectangle
    bool PrintedVisible = false;  // false when width or height is below 1 mm
};
// Panel: the client size of the scroll box; Shadow: the shadow offset in
// preview pixels; Zoom 1..3 (factor 1, 0.75, 0.5 on the ratios).
TPreviewGeometry CalcPreviewGeometry(const TPrintLayout& L, const QSize& Panel, int Shadow, int Zoom);

// The printed page range limited to First..Last: From not below First, To
// not above Last, both the full range when To < From.
void LimitPrintRange(int32_t First, int32_t Last, int32_t& From, int32_t& To);

// A page image's file name: with several pages "_%3.3d" (the page number)
// before the extension; the extension is the format's.
QString PageImageFileName(const QString& FileName, int32_t Page, bool MultiPage, TValidImageFormat Format);

// The file name the save dialog of page images proposes: Stem (the
// document's name without extension; a path gives the folder) in the folder
// of the last saved image when there was one, with the format's extension;
// without a stem the last saved image's name ("<none>" proposes nothing).
QString ProposedImageName(const QString& LastSaved, const QString& Stem, TValidImageFormat Format);

// ---------------------------------------------------------------- settings

// "General Settings\Print Settings": the Prn values. Read: units 0..1, a
// size that is not finite or negative keeps its default, an orientation
// other than 0 or 1 counts as missing (-1). FileInfo only with HasFileInfo.
void ReadPrintInfo(const TUserRegistry& Reg, TPrintInfoRecord& AInfo, bool HasFileInfo, int32_t& Orientation);
void WritePrintInfo(TUserRegistry& Reg, const TPrintInfoRecord& AInfo, bool HasFileInfo, int32_t Orientation);
// False when the key is missing (the defaults stay, Orientation -1).
bool LoadPrintInfo(TPrintInfoRecord& AInfo, bool HasFileInfo, int32_t& Orientation);
bool SavePrintInfo(const TPrintInfoRecord& AInfo, bool HasFileInfo, int32_t Orientation);

// ---------------------------------------------------------------- printers

// Whether CUPS reports any printer.
bool PrinterInstalled();
// The selected printer of the process (see above).
QPrinter& SelectedPrinter();

// ---------------------------------------------------------------- page-image dialogs

// The page-image export asks its size, target and file through the
// "Print to Bitmap" dialog of diagram/fmbmpclp and reports through its
// messages; tests replace them here.
struct TPageImageUI {
    // Size, save to file (else clipboard; the clipboard is offered only
    // with AllowClipboard), the save dialog holding the file name and
    // filter, and the image options. False on Cancel.
    std::function<bool(QWidget* Owner, TBitmapSizeInfo& Size, bool& SaveToFile, bool AllowClipboard,
                       TSaveDialogImage& SaveDialog, TSaveOptionsImage& Options)>
        Setup;
    // A file could not be saved, and why (empty: not known).
    std::function<void(const QString& FileName, const QString& Reason)> ShowSaveError;
    // Saved (a file name) or copied (empty); AllowOpen offers the viewer.
    std::function<void(const QString& FileName, bool AllowOpen)> ShowExportInfo;
};
// Installs the dialogs and returns the former ones.
TPageImageUI SetPageImageUI(const TPageImageUI& AUI);
const TPageImageUI& GetPageImageUI();
// The messages through the installed dialogs.
void PageImageSaveError(const QString& FileName, const QString& Reason = QString());
void PageImageExportInfo(const QString& FileName, bool AllowOpen);

// ---------------------------------------------------------------- window

class TfmPrintPreview : public QDialog {
    Q_OBJECT
public:
    explicit TfmPrintPreview(QWidget* AOwner = nullptr);
    ~TfmPrintPreview() override;

    // Takes the record, prepares the printer and sets the check boxes.
    void SetDefaults(const TPrintInfoRecord& APrintInfo);
    void SetFixBitmapSize(int32_t AWidth, int32_t AHeight);
    void SetFixBitmapSizeRes(int32_t AWidth, int32_t AHeight, int32_t XRes, int32_t YRes);
    // Runs the mode: the hidden ones at once (their real result), the others
    // show the window modally (true when Print or Close ended it).
    bool Execute(TAutoPrintMode AutoPrint, const QString& AutoFileName);

    TOnPrintEvent OnPrint;
    TOnPrintLayout OnPrintLayout;
    bool AllowPrintBitmap = false;
    bool UseViewportPreview = false;
    bool HasFileInfo = false;
    QString HelpJump;
    QString DocTitle;
    TPreviewDialog* PreviewDialog = nullptr;

    const TPrintInfoRecord& PrintInfo() const { return FLayout.Info; }
    const TPrintLayout& Layout() const { return FLayout; }
    TPrintPageRecord& PrintPages() { return FPrintPages; }
    QRect PrintRect() const { return FPrintRect; }
    bool IsPrinting() const { return FIsPrinting; }
    int UserScale() const { return FUserScale; }

    // The printer the window lays out for (the selected one unless a test
    // or program gives another; not owned).
    QPrinter* Printer() const { return FPrinter; }
    void SetPrinter(QPrinter* APrinter);
    // Reads the printer's paper, resolution and gutters again.
    void PreparePrinter();
    // Enables the controls and writes the edits from the layout; the edit
    // being typed in keeps its text.
    void UpdateControls(QLineEdit* Typing = nullptr);
    // Draws the preview of the current page now; asked while it is drawn,
    // that drawing starts again when it comes back.
    void RedrawPreview();
    // Lets the callback draw the current page once off the screen, so that
    // it sets the page range; false when it failed (reported).
    bool QueryPages();
    // The picture last drawn (null when none), in device pixels with the
    // screen's ratio.
    const QImage& PreviewImage() const { return FPreviewImage; }

    // Shows another page (clamped; beeps at the ends) or zooms (1..3).
    void ShowPage(int32_t Page);
    void NextPage();
    void PriorPage();
    void SetUserScale(int AScale);

    // Prints through the print dialog or straight to the printer; false when
    // refused, cancelled or failed.
    bool DoPrintJob(bool WithDialog);
    // Prints straight to a PDF file (the name gets ".pdf").
    bool DoPdfExport(const QString& FileName);
    // The page images: interactive (the dialogs) or to AutoFileName with the
    // stored size and image options.
    bool DoBitmapExport(bool Interactive);
    // Saves a page image of an automatic mode (SaveAsImage); Stopped tells
    // that the caller's AutoStopped stopped it.
    bool SaveAutoImage(const TBitmapRes& ABitmap, const QString& AName, bool& Stopped, QString& Reason);

    // Widgets, for the tests and the key handling.
    QLineEdit* EdLeft() const { return FEdLeft; }
    QLineEdit* EdTop() const { return FEdTop; }
    QLineEdit* EdWidth() const { return FEdWidth; }
    QLineEdit* EdHeight() const { return FEdHeight; }
    QCheckBox* CbCenter() const { return FCbCenter; }
    QCheckBox* CbFit() const { return FCbFit; }
    QCheckBox* CbFileInfo() const { return FCbFileInfo; }
    QComboBox* CbRatio() const { return FCbRatio; }
    QRadioButton* RbPortrait() const { return FRbPortrait; }
    QRadioButton* RbLandscape() const { return FRbLandscape; }
    QRadioButton* RbMM() const { return FRbMM; }
    QRadioButton* RbMil() const { return FRbMil; }
    QPushButton* BtnPrint() const { return FBtnPrint; }
    QPushButton* BtnBitmap() const { return FBtnBitmap; }
    QPushButton* BtnClose() const { return FBtnClose; }
    QPushButton* BtnHelp() const { return FBtnHelp; }
    QLabel* PageLabel() const { return FLbPage; }
    QWidget* UpDown() const { return FUpDown; }
    QLabel* StatusLabel() const { return FLbStatus; }
    QLabel* PreviewLabel() const { return FLbPreview; }
    QScrollArea* ScrollBox() const { return FScrollBox; }
    QLabel* RatioLabel() const { return FLbRatio; }
    QGroupBox* FooterGroup() const { return FGbFooter; }

    // Test seams: the print dialog (answers the dialog's result) and the
    // modal run of the window.
    using TPrintDialogRunner = std::function<int(QPrintDialog&)>;
    static TPrintDialogRunner SetPrintDialogRunner(TPrintDialogRunner ARunner);
    using TPreviewRunner = std::function<void(TfmPrintPreview&)>;
    static TPreviewRunner SetPreviewRunner(TPreviewRunner ARunner);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

public:
    // "Close" (and Esc): keeps the layout and answers true.
    void reject() override;

private:
    void BuildWindow();
    void EditChanged(QLineEdit* Edit);
    void LayoutChanged(QLineEdit* Typing = nullptr);
    void RequestRedraw();
    // One drawing of the preview; false when the window was deleted meanwhile.
    bool DrawPreview(const QPointer<TfmPrintPreview>& Alive);
    void TimerTick();
    void OrientationClicked(bool Landscape);
    void UnitsClicked(TPrinterUnits u);
    void SetStatus(const QString& Text, bool Busy);
    void UpdatePageCounter();
    void CalcPrintRect();
    bool CheckPrintSize();
    // ReplaceFile: a PDF file of the printer may replace a file of its name.
    bool RunPrint(QPrinter& APrinter, int32_t From, int32_t To, bool ReplaceFile);
    void BeginBusy();
    void EndBusy(const QString& Status);
    QChar DecimalSeparator() const;
    int S(int x) const;

    QPrinter* FPrinter = nullptr;
    TPrintLayout FLayout;
    TPrintPageRecord FPrintPages;
    QRect FPrintRect;
    bool FOK = false;
    int FPreviewDisable = 0;
    bool FIsPrinting = false;
    bool FPreparing = false;
    bool FRedrawRequest = false;
    // A preview being drawn, and a redraw asked meanwhile.
    bool FDrawing = false;
    bool FRedrawAgain = false;
    // a drawing that has gone on for a while: the settings and the outputs
    // wait for it
    bool FDrawingLong = false;
    TBdTimer FRedrawTimer;
    bool FEditModify = false;
    int FUserScale = 1;
    bool FMouseMove = false;
    QPoint FMousePos;
    QPoint FMouseStart;
    int FMouseDif = 0;
    // Wheel steps not yet making a notch (120 units), for pages and zoom.
    int FWheelPages = 0, FWheelZoom = 0;
    QString FAutoFileName;
    TSaveOptionsImage FSaveOptions;
    std::unique_ptr<TSaveDialogImage> FSaveDialog;
    QImage FPreviewImage;
    TPreviewGeometry FGeometry;

    QScrollArea* FScrollBox = nullptr;
    QLabel* FLbPreview = nullptr;
    QRadioButton* FRbPortrait = nullptr;
    QRadioButton* FRbLandscape = nullptr;
    QRadioButton* FRbMM = nullptr;
    QRadioButton* FRbMil = nullptr;
    QGroupBox* FGbOrientation = nullptr;
    QGroupBox* FGbUnits = nullptr;
    QLabel* FLbLeft = nullptr;
    QLabel* FLbTop = nullptr;
    QLabel* FLbWidth = nullptr;
    QLabel* FLbHeight = nullptr;
    QLineEdit* FEdLeft = nullptr;
    QLineEdit* FEdTop = nullptr;
    QLineEdit* FEdWidth = nullptr;
    QLineEdit* FEdHeight = nullptr;
    QCheckBox* FCbCenter = nullptr;
    QCheckBox* FCbFit = nullptr;
    QLabel* FLbRatio = nullptr;
    QComboBox* FCbRatio = nullptr;
    QGroupBox* FGbFooter = nullptr;
    QCheckBox* FCbFileInfo = nullptr;
    QPushButton* FBtnBitmap = nullptr;
    QPushButton* FBtnHelp = nullptr;
    QPushButton* FBtnPrint = nullptr;
    QPushButton* FBtnClose = nullptr;
    QStatusBar* FStatusBar = nullptr;
    QLabel* FLbPage = nullptr;
    QWidget* FUpDown = nullptr;
    QToolButton* FBtnPrior = nullptr;
    QToolButton* FBtnNext = nullptr;
    QLabel* FLbStatus = nullptr;
    QTimer* FTimer = nullptr;
};

// ---------------------------------------------------------------- component

class TPreviewDialog : public QObject {
    Q_OBJECT
public:
    explicit TPreviewDialog(QObject* AOwner = nullptr);

    // See the window. BmpWidth/BmpHeight above 0 give a fixed-size bitmap,
    // XRes/YRes correct unequal resolutions. True when the user closed the
    // window with Print or Close, or an automatic mode succeeded.
    bool Execute(const TOnPrintEvent& OnPrint, bool AllowPrintBitmap, TAutoPrintMode AutoPrint = apmManual,
                 const QString& AutoFileName = QString(), const TOnPrintLayout& OnPrintLayout = {},
                 int32_t BmpWidth = 0, int32_t BmpHeight = 0, int32_t XRes = 0, int32_t YRes = 0);

    TPrintInfoRecord& Info() { return FPrintInfo; }
    // The window's page record while Execute runs, else nullptr.
    PPrintPageRecord PrintPages() const { return FPrintPages; }
    bool UseViewportPreview = false;
    bool HasFileInfo = false;
    QString HelpJump = QStringLiteral("PrintSettings");
    QString DocTitle;
    // The name proposed for page images (ProposedImageName's Stem).
    QString ImageName;
    // The window while Execute runs (tests).
    TfmPrintPreview* Window() const { return FWindow; }
    // The printer to use instead of the selected one (not owned).
    QPrinter* Printer = nullptr;
    // The files of the automatic modes may replace files of their names
    // (the caller asked the user); otherwise an existing file is never
    // replaced.
    bool ReplaceAutoFiles = false;
    // Asked on the GUI thread while an automatic mode writes its file (off
    // the GUI thread): true stops the write, leaves no file and ends the
    // mode with false, without a message (the caller's cancel).
    std::function<bool()> AutoStopped;
    // Why the last page image of Execute could not be saved (the reason its
    // message gave: the system's, or what is in the way); empty when none
    // failed.
    QString ImageFailure;

    // Always true: the PDF writer is built in.
    static bool PdfPrinterAvailable() { return true; }

    // The page image of the last bitmap export, whose memory the next export
    // of the same size paints again.
    TBitmapRes& PageBitmap() { return FPageBitmap; }

private:
    TPrintInfoRecord FPrintInfo;
    TBitmapRes FPageBitmap;
    PPrintPageRecord FPrintPages = nullptr;
    bool FUseCustomLayout = false;
    TfmPrintPreview* FWindow = nullptr;
};
