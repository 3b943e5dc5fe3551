// The "Printer Page Settings" window: controls, preview, printing, PDF and
// page images.
#include <QElapsedTimer>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "base/fileclas.h"
#include "base/mathutil.h"
#include "base/safefile.h"
#include "base/ui/basctrl.h"
#include "base/ui/dlgopt.h"
#include "base/ui/fmwait.h"
#include "base/ui/helpintf.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "diagram/fmbmpclp.h"
#include "diagram/fmprevw.h"
#include "diagram/grpexpbmp.h"

namespace {

// Why a PDF file could not be made: the writer writes into the private
// temporary folder first.
const QString SPdfNoTempFolder = QStringLiteral("There is no private temporary folder to write the PDF file in.");
const QString SPdfNotWritten =
    QStringLiteral("The PDF writer could not write the document into the temporary folder %1 (is its disk full?).");

// The wait window of a print or PDF output.
const QString SPrintWaitCaption = QStringLiteral("Please wait");
const QString SPrintDrawingPage = QStringLiteral("Drawing page %1 ...");
const QString SPrintFinishing = QStringLiteral("Finishing the document for %1 ...");
const QString SPrintCopying = QStringLiteral("Writing \"%1\" ...");
// How an output ended, in the status line.
const QString SPrintDone = QStringLiteral("Printing done. Click on \"Close\" to exit.");
const QString SPrintCancelled = QStringLiteral("Printing cancelled. Click on \"Close\" to exit.");
const QString SPrintFailed = QStringLiteral("Printing failed. Click on \"Close\" to exit.");
const QString SBitmapDone = QStringLiteral("Bitmap completed. Click on \"Close\" to exit.");
const QString SBitmapCancelled = QStringLiteral("Bitmap cancelled. Click on \"Close\" to exit.");
const QString SBitmapFailed = QStringLiteral("Bitmap failed. Click on \"Close\" to exit.");

const QColor kScrollBoxColor(155, 154, 179);
// After this long, a drawing of the preview disables what would start inside
// it (a quick one leaves the controls as they are).
constexpr qint64 kDrawingLongMs = 150;
const QString kPositionID = QStringLiteral("PrintPreview");

TfmPrintPreview::TPrintDialogRunner& PrintDialogRunner()
{
    static TfmPrintPreview::TPrintDialogRunner r;
    return r;
}
TfmPrintPreview::TPreviewRunner& PreviewRunner()
{
    static TfmPrintPreview::TPreviewRunner r;
    return r;
}

// The hourglass for the lifetime of the object.
struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The name a printer is shown by in the status line.
QString PrinterDisplayName(const QPrinter& p)
{
    if (p.outputFormat() == QPrinter::PdfFormat)
        return QFileInfo(p.outputFileName()).fileName().isEmpty() ? QStringLiteral("PDF")
                                                                   : QFileInfo(p.outputFileName()).fileName();
    return p.printerName();
}

}  // namespace

TfmPrintPreview::TPrintDialogRunner TfmPrintPreview::SetPrintDialogRunner(TPrintDialogRunner ARunner)
{
    TPrintDialogRunner old = PrintDialogRunner();
    PrintDialogRunner() = std::move(ARunner);
    return old;
}

TfmPrintPreview::TPreviewRunner TfmPrintPreview::SetPreviewRunner(TPreviewRunner ARunner)
{
    TPreviewRunner old = PreviewRunner();
    PreviewRunner() = std::move(ARunner);
    return old;
}

// ================================================================ building

TfmPrintPreview::TfmPrintPreview(QWidget* AOwner) : QDialog(AOwner)
{
    BuildWindow();
    FTimer = new QTimer(this);
    FTimer->setInterval(250);
    connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
}

TfmPrintPreview::~TfmPrintPreview() = default;

int TfmPrintPreview::S(int x) const { return RoundEven32(double(x) * logicalDpiX() / 96.0); }

QChar TfmPrintPreview::DecimalSeparator() const
{
    const QString s = QLocale().decimalPoint();
    return s.isEmpty() ? QLatin1Char('.') : s.front();
}

void TfmPrintPreview::BuildWindow()
{
    setWindowTitle(QStringLiteral("Printer Page Settings"));
    setSizeGripEnabled(true);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(S(6), S(6), S(6), S(6));
    body->setSpacing(S(6));
    root->addLayout(body, 1);

    // The preview: the picture in a scroll box of its own colour.
    FScrollBox = new QScrollArea(this);
    FScrollBox->setFrameShape(QFrame::StyledPanel);
    FScrollBox->setFrameShadow(QFrame::Sunken);
    FScrollBox->setWidgetResizable(true);
    FScrollBox->setAlignment(Qt::AlignCenter);
    QPalette pal = FScrollBox->palette();
    pal.setColor(QPalette::Window, kScrollBoxColor);
    pal.setColor(QPalette::Base, kScrollBoxColor);
    FScrollBox->setPalette(pal);
    FScrollBox->setBackgroundRole(QPalette::Window);
    FScrollBox->viewport()->setAutoFillBackground(true);
    FLbPreview = new QLabel(QStringLiteral("Painting preview..."));
    FLbPreview->setAlignment(Qt::AlignCenter);
    FLbPreview->setAutoFillBackground(true);
    FLbPreview->setPalette(pal);
    FScrollBox->setWidget(FLbPreview);
    FScrollBox->viewport()->installEventFilter(this);
    FLbPreview->installEventFilter(this);
    body->addWidget(FScrollBox, 1);

    // The settings column.
    auto* column = new QVBoxLayout;
    column->setSpacing(S(4));
    body->addLayout(column, 0);
    const int colWidth = S(196);

    FGbOrientation = new QGroupBox(QStringLiteral("Orientation:"), this);
    auto* lo = new QVBoxLayout(FGbOrientation);
    FRbPortrait = new QRadioButton(QStringLiteral("P&ortrait"), FGbOrientation);
    FRbLandscape = new QRadioButton(QStringLiteral("Land&scape"), FGbOrientation);
    lo->addWidget(FRbPortrait);
    lo->addWidget(FRbLandscape);
    connect(FRbPortrait, &QRadioButton::clicked, this, [this] { OrientationClicked(false); });
    connect(FRbLandscape, &QRadioButton::clicked, this, [this] { OrientationClicked(true); });

    FGbUnits = new QGroupBox(QStringLiteral("Units:"), this);
    auto* lu = new QVBoxLayout(FGbUnits);
    FRbMM = new QRadioButton(QStringLiteral("&mm"), FGbUnits);
    FRbMil = new QRadioButton(QStringLiteral("m&il = 0.001 * inch"), FGbUnits);
    lu->addWidget(FRbMM);
    lu->addWidget(FRbMil);
    connect(FRbMM, &QRadioButton::clicked, this, [this] { UnitsClicked(puMM); });
    connect(FRbMil, &QRadioButton::clicked, this, [this] { UnitsClicked(puInch); });

    auto makeEdit = [this](QLabel*& label, QLineEdit*& edit, bool signedValue) {
        label = new QLabel(this);
        edit = new QLineEdit(this);
        label->setBuddy(edit);
        InstallEditKeyFilter(edit, kfDigits | kfFloat | (signedValue ? kfMinus : 0u));
        QLineEdit* e = edit;
        connect(edit, &QLineEdit::textEdited, this, [this, e] { EditChanged(e); });
    };

    auto* gbPos = new QGroupBox(QStringLiteral("Position on Page:"), this);
    auto* lp = new QGridLayout(gbPos);
    makeEdit(FLbLeft, FEdLeft, true);
    makeEdit(FLbTop, FEdTop, true);
    lp->addWidget(FLbLeft, 0, 0);
    lp->addWidget(FEdLeft, 0, 1);
    lp->addWidget(FLbTop, 1, 0);
    lp->addWidget(FEdTop, 1, 1);
    FCbCenter = new QCheckBox(QStringLiteral("C&enter on Page"), gbPos);
    lp->addWidget(FCbCenter, 2, 0, 1, 2);
    connect(FCbCenter, &QCheckBox::clicked, this, [this](bool v) {
        FLayout.SetCenterOnPage(v);
        LayoutChanged();
    });

    auto* gbSize = new QGroupBox(QStringLiteral("Size on Page:"), this);
    auto* ls = new QGridLayout(gbSize);
    makeEdit(FLbWidth, FEdWidth, false);
    makeEdit(FLbHeight, FEdHeight, false);
    ls->addWidget(FLbWidth, 0, 0);
    ls->addWidget(FEdWidth, 0, 1);
    ls->addWidget(FLbHeight, 1, 0);
    ls->addWidget(FEdHeight, 1, 1);
    FCbFit = new QCheckBox(QStringLiteral("&Fit on Page"), gbSize);
    ls->addWidget(FCbFit, 2, 0, 1, 2);
    connect(FCbFit, &QCheckBox::clicked, this, [this](bool v) {
        FLayout.SetFitOnPage(v);
        LayoutChanged();
    });
    FLbRatio = new QLabel(QStringLiteral("Size &Ratio:"), gbSize);
    FCbRatio = new QComboBox(gbSize);
    for (int i = 0; i < PrintRatioCount; ++i)
        FCbRatio->addItem(PrintRatioText(TPrintRatios(i)));
    FLbRatio->setBuddy(FCbRatio);
    ls->addWidget(FLbRatio, 3, 0);
    ls->addWidget(FCbRatio, 3, 1);
    connect(FCbRatio, &QComboBox::activated, this, [this](int i) {
        FLayout.SetRatio(TPrintRatios(i));
        LayoutChanged();
    });
    for (QGridLayout* g : {lp, ls})
        g->setColumnStretch(1, 1);

    FGbFooter = new QGroupBox(QStringLiteral("Page Footer:"), this);
    auto* lf = new QVBoxLayout(FGbFooter);
    FCbFileInfo = new QCheckBox(QStringLiteral("Include File I&nfo"), FGbFooter);
    lf->addWidget(FCbFileInfo);
    connect(FCbFileInfo, &QCheckBox::clicked, this, [this](bool v) {
        FLayout.Info.FileInfo = v;
        if (OnPrintLayout)
            OnPrintLayout(FLayout.Info);
        RequestRedraw();
    });

    for (QGroupBox* g : {FGbOrientation, FGbUnits, gbPos, gbSize, FGbFooter}) {
        g->setFixedWidth(colWidth);
        g->layout()->setContentsMargins(S(8), S(4), S(8), S(6));
        g->layout()->setSpacing(S(3));
        column->addWidget(g);
    }
    column->addStretch(1);

    FBtnBitmap = new QPushButton(QStringLiteral("&Bitmap..."), this);
    FBtnBitmap->setEnabled(false);
    FBtnHelp = new QPushButton(QStringLiteral("&Help"), this);
    FBtnPrint = new QPushButton(QStringLiteral("&Print..."), this);
    FBtnClose = new QPushButton(QStringLiteral("&Close"), this);
    FBtnClose->setDefault(true);
    auto* buttons = new QGridLayout;
    buttons->addWidget(FBtnBitmap, 0, 0);
    buttons->addWidget(FBtnHelp, 0, 1);
    buttons->addWidget(FBtnPrint, 1, 0);
    buttons->addWidget(FBtnClose, 1, 1);
    column->addLayout(buttons);
    connect(FBtnBitmap, &QPushButton::clicked, this, [this] { DoBitmapExport(true); });
    connect(FBtnHelp, &QPushButton::clicked, this, [this] { ShowHelpKeyword(HelpJump); });
    connect(FBtnPrint, &QPushButton::clicked, this, [this] {
        if (DoPrintJob(true)) {
            FOK = true;
            QDialog::accept();
        }
    });
    connect(FBtnClose, &QPushButton::clicked, this, [this] { reject(); });

    // Status bar: the page counter with its up-down, then the messages.
    FStatusBar = new QStatusBar(this);
    FStatusBar->setSizeGripEnabled(false);
    auto* pagePanel = new QWidget(FStatusBar);
    auto* lpg = new QHBoxLayout(pagePanel);
    lpg->setContentsMargins(S(2), 0, S(2), 0);
    lpg->setSpacing(S(4));
    FLbPage = new QLabel(pagePanel);
    lpg->addWidget(FLbPage);
    FUpDown = new QWidget(pagePanel);
    auto* lud = new QHBoxLayout(FUpDown);
    lud->setContentsMargins(0, 0, 0, 0);
    lud->setSpacing(0);
    FBtnPrior = new QToolButton(FUpDown);
    FBtnPrior->setArrowType(Qt::LeftArrow);
    FBtnNext = new QToolButton(FUpDown);
    FBtnNext->setArrowType(Qt::RightArrow);
    for (QToolButton* b : {FBtnPrior, FBtnNext}) {
        b->setFixedSize(S(16), S(16));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        lud->addWidget(b);
    }
    connect(FBtnPrior, &QToolButton::clicked, this, [this] { PriorPage(); });
    connect(FBtnNext, &QToolButton::clicked, this, [this] { NextPage(); });
    lpg->addWidget(FUpDown);
    pagePanel->setMinimumWidth(S(150));
    FStatusBar->addWidget(pagePanel);
    FLbStatus = new QLabel(QStringLiteral("Click on \"Print\" to continue or \"Close\" to quit."), FStatusBar);
    FStatusBar->addWidget(FLbStatus, 1);
    root->addWidget(FStatusBar);

    // The design size, or what the controls need in this style and font.
    const QSize need = root->minimumSize();
    setMinimumSize(QSize(S(626), S(465)).expandedTo(need));
    resize(QSize(S(618), S(477)).expandedTo(minimumSize()));
}

// ================================================================ state

void TfmPrintPreview::SetPrinter(QPrinter* APrinter)
{
    FPrinter = APrinter;
    PreparePrinter();
}

void TfmPrintPreview::SetDefaults(const TPrintInfoRecord& APrintInfo)
{
    ++FPreviewDisable;
    FLayout.SetDefaults(APrintInfo);
    PreparePrinter();
    --FPreviewDisable;
}

void TfmPrintPreview::SetFixBitmapSize(int32_t AWidth, int32_t AHeight)
{
    FLayout.SetFixBitmapSize(AWidth, AHeight);
    FLayout.UpdateSize();
    UpdateControls();
}

void TfmPrintPreview::SetFixBitmapSizeRes(int32_t AWidth, int32_t AHeight, int32_t XRes, int32_t YRes)
{
    FLayout.SetFixBitmapSizeRes(AWidth, AHeight, XRes, YRes);
    FLayout.UpdateSize();
    UpdateControls();
}

void TfmPrintPreview::PreparePrinter()
{
    if (FPreparing)
        return;
    FPreparing = true;
    ++FPreviewDisable;
    if (FPrinter) {
        FLayout.Metrics = ReadPrinterMetrics(*FPrinter);
        FLayout.UpdateSize();
    }
    UpdateControls();
    --FPreviewDisable;
    FPreparing = false;
}

void TfmPrintPreview::UpdateControls(QLineEdit* Typing)
{
    ++FPreviewDisable;
    FEditModify = true;
    const TPrintInfoRecord& I = FLayout.Info;
    const QString unit = PrinterUnitName(I.Units);
    FLbLeft->setText(QStringLiteral("&Left [%1]:").arg(unit));
    FLbTop->setText(QStringLiteral("&Top [%1]:").arg(unit));
    FLbWidth->setText(QStringLiteral("&Width [%1]:").arg(unit));
    FLbHeight->setText(QStringLiteral("Hei&ght [%1]:").arg(unit));
    const bool idle = !FIsPrinting && !FDrawingLong;
    FEdLeft->setEnabled(idle && FLayout.PositionEditable());
    FEdTop->setEnabled(idle && FLayout.PositionEditable());
    FEdWidth->setEnabled(idle && FLayout.SizeEditable());
    FEdHeight->setEnabled(idle && FLayout.SizeEditable());
    FCbCenter->setEnabled(idle && FLayout.CenterEditable());
    FCbFit->setEnabled(idle);
    FGbOrientation->setEnabled(idle);
    FGbUnits->setEnabled(idle);
    FCbRatio->setEnabled(idle);
    FCbFileInfo->setEnabled(idle);

    const QChar sep = DecimalSeparator();
    auto put = [&](QLineEdit* e, float mm) {
        if (e != Typing)
            e->setText(FormatPrintValue(mm, I.Units, sep));
    };
    put(FEdLeft, I.LeftMM);
    put(FEdTop, I.TopMM);
    put(FEdWidth, I.WidthMM);
    put(FEdHeight, I.HeightMM);
    FCbCenter->setChecked(I.CenterOnPage);
    FCbFit->setChecked(I.FitOnPage);
    FCbFileInfo->setChecked(I.FileInfo);
    FRbMM->setChecked(I.Units == puMM);
    FRbMil->setChecked(I.Units == puInch);
    FCbRatio->setCurrentIndex(int(FLayout.BmpScale));
    FLbRatio->setVisible(FLayout.HasFixedBitmap());
    FCbRatio->setVisible(FLayout.HasFixedBitmap());
    FGbFooter->setVisible(HasFileInfo);

    const bool landscape = FPrinter && FPrinter->pageLayout().orientation() == QPageLayout::Landscape;
    FRbPortrait->setChecked(!landscape);
    FRbLandscape->setChecked(landscape);
    FBtnPrint->setEnabled(bool(OnPrint) && idle);
    FBtnBitmap->setEnabled(AllowPrintBitmap && FBtnPrint->isEnabled() && bool(GetPageImageUI().Setup));
    FBtnClose->setEnabled(!FIsPrinting);
    FBtnHelp->setEnabled(!HelpFile().isEmpty());
    FEditModify = false;
    --FPreviewDisable;
}

// ================================================================ edits

void TfmPrintPreview::EditChanged(QLineEdit* Edit)
{
    if (FEditModify)
        return;
    double mm = 0;
    if (!ParsePrintValue(Edit->text(), FLayout.Info.Units, DecimalSeparator(), mm))
        return;  // not a number (yet): ignored
    if (Edit == FEdWidth)
        FLayout.WidthTyped(mm);
    else if (Edit == FEdHeight)
        FLayout.HeightTyped(mm);
    else if (Edit == FEdLeft)
        FLayout.LeftTyped(mm);
    else if (Edit == FEdTop)
        FLayout.TopTyped(mm);
    LayoutChanged(Edit);
}

void TfmPrintPreview::LayoutChanged(QLineEdit* Typing)
{
    UpdateControls(Typing);
    RequestRedraw();
}

void TfmPrintPreview::OrientationClicked(bool Landscape)
{
    if (!FPrinter)
        return;
    const bool now = FPrinter->pageLayout().orientation() == QPageLayout::Landscape;
    if (now == Landscape)
        return;
    FLayout.ChangeOrientation(now, Landscape);
    FPrinter->setPageOrientation(Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    PreparePrinter();
    RedrawPreview();
}

void TfmPrintPreview::UnitsClicked(TPrinterUnits u)
{
    FLayout.Info.Units = u;
    UpdateControls();
}

// ================================================================ preview

void TfmPrintPreview::RequestRedraw()
{
    FRedrawRequest = true;
    FRedrawTimer.SetTime(500);
}

void TfmPrintPreview::TimerTick()
{
    if (FRedrawRequest && FRedrawTimer.TimeOut())
        RedrawPreview();
}

void TfmPrintPreview::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    UpdateControls();
    QTimer::singleShot(0, this, [this] { RedrawPreview(); });
    FTimer->start();
}

void TfmPrintPreview::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    RequestRedraw();
}

void TfmPrintPreview::UpdatePageCounter()
{
    FLbPage->setText(QStringLiteral("Page %1 of %2").arg(FPrintPages.CurrentPage).arg(FPrintPages.MaxPage));
    FUpDown->setVisible(FPrintPages.MaxPage > FPrintPages.MinPage);
}

void TfmPrintPreview::RedrawPreview()
{
    if (FPreviewDisable > 0)
        return;
    if (FIsPrinting) {
        // none inside an output's drawing (from the events it serves): the
        // timer draws it after the output
        RequestRedraw();
        return;
    }
    if (FDrawing) {
        // asked while the picture is drawn (from the events served
        // meanwhile): that drawing stops and starts again with what is asked
        // now
        FRedrawAgain = true;
        return;
    }
    const QPointer<TfmPrintPreview> alive(this);
    FDrawing = true;
    struct TDrawn {
        const QPointer<TfmPrintPreview>& W;
        ~TDrawn()
        {
            if (!W)
                return;
            W->FDrawing = false;
            if (W->FDrawingLong) {
                W->FDrawingLong = false;
                W->UpdateControls();
            }
        }
    } drawn{alive};
    do {
        FRedrawAgain = false;
        if (!DrawPreview(alive))
            return;  // the window is gone
    } while (FRedrawAgain && isVisible());
}

bool TfmPrintPreview::DrawPreview(const QPointer<TfmPrintPreview>& Alive)
{
    UpdatePageCounter();
    TWaitCursor wait;
    // The page is drawn in the screen's device pixels: on a scaled screen
    // the picture has the pixels the screen shows, never an enlarged copy.
    const double dpr = std::max(1.0, FScrollBox->viewport()->devicePixelRatioF());
    const int m = int(std::lround(S(4) * dpr));
    const QSize room = FScrollBox->maximumViewportSize();
    FGeometry = CalcPreviewGeometry(FLayout, QSize(int(room.width() * dpr), int(room.height() * dpr)), m, FUserScale);
    FRedrawRequest = false;
    if (!FGeometry.Valid) {
        // No paper or no room: the preview stays empty.
        FPreviewImage = QImage();
        FLbPreview->setPixmap(QPixmap());
        return true;
    }
    const TPreviewGeometry& g = FGeometry;
    QImage img(g.ImageSize, QImage::Format_RGB32);
    if (img.isNull())
        return true;
    img.fill(kScrollBoxColor);
    QString failure;
    {
        QPainter p(&img);
        p.fillRect(g.Shadow, Qt::black);
        p.fillRect(g.Paper, ColorToQColor(clBtnFace, &palette()));
        p.fillRect(g.Printable.intersected(g.Paper), Qt::white);
    }
    if (g.PrintedVisible && OnPrint) {
        TCanvas canvas;
        if (canvas.Begin(&img)) {
            std::unique_ptr<TTargetInfo> target;
            if (UseViewportPreview && FLayout.Metrics.HorzResPerIn > 0) {
                // The callback draws in printer pixels of the paper, mapped
                // onto the preview.
                TPrinterMetrics paper = FLayout.Metrics;
                paper.GutterLeft = paper.GutterTop = 0;
                const QRect out = FLayout.PrintRectFor(paper);
                target = std::make_unique<TTargetInfo>(tdPreview, &canvas, FLayout.Metrics.HorzResPerIn);
                target->SetOutRect(out);
                const int wx = std::max(1, out.right() + 1), wy = std::max(1, out.bottom() + 1);
                target->SetWindowViewPort(wx, wy, std::max(1, RoundEven32(wx / g.R)), std::max(1, RoundEven32(wy / g.R)));
            } else {
                // The preview's own resolution: its pixels per inch of paper,
                // so text and lines keep the proportions of the printout.
                const double paperInch = FLayout.Metrics.HorzSizeMM() / 25.4;
                const int ppi = std::max(1, RoundEven32((g.Paper.width()) / paperInch));
                target = std::make_unique<TTargetInfo>(tdPreview, &canvas, ppi);
                target->SetOutRect(g.Printed);
            }
            target->SetIsMonochrome(FLayout.Metrics.IsBW);
            target->SetMinPrintPage(FPrintPages.CurrentPage);
            target->SetMaxPrintPage(FPrintPages.CurrentPage);
            target->OnNewPage = [] { return false; };
            // The window that shows has its events served between the
            // page's controls and a long control's own steps (a 3-D view's
            // slices), user input at first excepted. Once the drawing has
            // gone on for a while, the settings and the outputs are disabled
            // until it ends, so none starts inside it, and user input is
            // served: Close, the page and zoom keys and the wheel act. A redraw asked meanwhile (a resize, a zoom) or the
            // window closed or gone ends the drawing there.
            struct TDrawStopped {};  // thrown through the callback
            if (isVisible()) {
                QElapsedTimer clock;
                clock.start();
                canvas.SetEventServer([this, Alive, clock] {
                    if (!FDrawingLong && clock.elapsed() >= kDrawingLongMs) {
                        FDrawingLong = true;
                        UpdateControls();
                    }
                    QCoreApplication::processEvents(FDrawingLong ? QEventLoop::AllEvents
                                                                 : QEventLoop::ExcludeUserInputEvents);
                    if (!Alive || FRedrawAgain || !isVisible())
                        throw TDrawStopped();
                });
            }
            bool stopped = false;
            try {
                OnPrint(PreviewDialog, *target);
            } catch (const TDrawStopped&) {
                stopped = true;
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            canvas.SetEventServer({});
            canvas.End();
            if (!Alive)
                return false;
            if (stopped)
                return true;  // the picture shown stays until one is whole
        }
    }
    img.setDevicePixelRatio(dpr);
    FPreviewImage = img;
    FLbPreview->setPixmap(QPixmap::fromImage(img));
    if (FPrintPages.CurrentPage > FPrintPages.MaxPage) {
        FPrintPages.CurrentPage = std::max(FPrintPages.MinPage, FPrintPages.MaxPage);
        RequestRedraw();
    }
    if (FPrintPages.CurrentPage < FPrintPages.MinPage)
        FPrintPages.CurrentPage = FPrintPages.MinPage;
    UpdatePageCounter();
    if (!failure.isEmpty())
        QueuePaintError(failure);
    return true;
}

void TfmPrintPreview::ShowPage(int32_t Page)
{
    if (Page < FPrintPages.MinPage || Page > FPrintPages.MaxPage) {
        QApplication::beep();
        return;
    }
    if (Page != FPrintPages.CurrentPage) {
        FPrintPages.CurrentPage = Page;
        RedrawPreview();
    }
}

void TfmPrintPreview::NextPage() { ShowPage(FPrintPages.CurrentPage + 1); }
void TfmPrintPreview::PriorPage() { ShowPage(FPrintPages.CurrentPage - 1); }

void TfmPrintPreview::SetUserScale(int AScale)
{
    const int s = std::clamp(AScale, 1, 3);
    if (s == FUserScale) {
        QApplication::beep();
        return;
    }
    FUserScale = s;
    RedrawPreview();
}

void TfmPrintPreview::keyPressEvent(QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_PageDown:
        NextPage();
        return;
    case Qt::Key_PageUp:
        PriorPage();
        return;
    case Qt::Key_Home:
        if (ctrl) {
            ShowPage(FPrintPages.MinPage);
            return;
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            ShowPage(FPrintPages.MaxPage);
            return;
        }
        break;
    case Qt::Key_F1:
        if (e->modifiers() == Qt::NoModifier) {
            ShowHelpKeyword(HelpJump);
            return;
        }
        break;
    case Qt::Key_Escape:
        if (FIsPrinting)
            return;
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

bool TfmPrintPreview::eventFilter(QObject* o, QEvent* e)
{
    if (o != FLbPreview && o != FScrollBox->viewport())
        return QDialog::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        // 120 units make a notch; touch pads send smaller steps, summed here.
        const bool zoom = w->modifiers() & Qt::ControlModifier;
        int& sum = zoom ? FWheelZoom : FWheelPages;
        sum += w->angleDelta().y();
        while (std::abs(sum) >= 120) {
            const bool up = sum > 0;
            sum += up ? -120 : 120;
            if (zoom)
                SetUserScale(FUserScale + (up ? 1 : -1));
            else if (up)
                PriorPage();
            else
                NextPage();
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        FMouseMove = true;
        FMouseStart = FMousePos = m->globalPosition().toPoint();
        FMouseDif = 0;
        return true;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (FMouseMove && (m->buttons() & Qt::LeftButton)) {
            const QPoint p = m->globalPosition().toPoint();
            const QPoint d = p - FMousePos;
            FMousePos = p;
            FMouseDif = std::max(FMouseDif, (p - FMouseStart).manhattanLength());
            FScrollBox->horizontalScrollBar()->setValue(FScrollBox->horizontalScrollBar()->value() - d.x());
            FScrollBox->verticalScrollBar()->setValue(FScrollBox->verticalScrollBar()->value() - d.y());
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (!FMouseMove)
            return true;
        FMouseMove = false;
        if (FMouseDif >= 5)
            return true;
        if (m->modifiers() != Qt::NoModifier)
            QApplication::beep();
        else if (m->button() == Qt::LeftButton)
            SetUserScale(FUserScale + 1);
        else if (m->button() == Qt::RightButton)
            SetUserScale(FUserScale - 1);
        else
            QApplication::beep();
        return true;
    }
    default:
        return QDialog::eventFilter(o, e);
    }
}

// ================================================================ running

bool TfmPrintPreview::QueryPages()
{
    // The callback tells its page count while it draws a preview; this one
    // is drawn small and thrown away, so the hidden modes know it too.
    QImage scratch(64, 64, QImage::Format_RGB32);
    scratch.fill(Qt::white);
    TCanvas canvas;
    if (!OnPrint || !canvas.Begin(&scratch))
        return true;
    TTargetInfo target(tdPreview, &canvas, 24);
    target.SetOutRect(QRect(0, 0, 64, 64));
    target.SetPagesOnly(true);
    target.SetMinPrintPage(FPrintPages.CurrentPage);
    target.SetMaxPrintPage(FPrintPages.CurrentPage);
    target.OnNewPage = [] { return false; };
    QString failure;
    try {
        OnPrint(PreviewDialog, target);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    canvas.End();
    FPrintPages.CurrentPage = std::clamp(FPrintPages.CurrentPage, FPrintPages.MinPage,
                                         std::max(FPrintPages.MinPage, FPrintPages.MaxPage));
    if (!failure.isEmpty()) {
        ShowError(failure);
        return false;
    }
    return true;
}

bool TfmPrintPreview::Execute(TAutoPrintMode AutoPrint, const QString& AutoFileName)
{
    FAutoFileName = AutoFileName;
    if (!FPrinter || !FPrinter->isValid()) {
        ShowError(QStringLiteral("Invalid Printer. No Printer defined or network resource not accessible."));
        return false;
    }
    const bool hidden = AutoPrint == apmPrintHide || AutoPrint == apmJPGHide || AutoPrint == apmPDFHide;
    if (!QueryPages() && hidden)
        return false;
    switch (AutoPrint) {
    case apmPrintHide:
        return DoPrintJob(false);
    case apmJPGHide:
        return DoBitmapExport(false);
    case apmPDFHide:
        return DoPdfExport(AutoFileName);
    case apmPrint:
    case apmJPG:
        // After the window is shown: print or export, then close.
        QTimer::singleShot(0, this, [this, AutoPrint] {
            FOK = AutoPrint == apmPrint ? DoPrintJob(false) : DoBitmapExport(false);
            QDialog::accept();
        });
        break;
    case apmManual:
        break;
    }
    FOK = false;
    LoadFormPosition(this, kPositionID);
    UpdateControls();
    if (PreviewRunner())
        PreviewRunner()(*this);
    else
        exec();
    SaveFormPosition(this, kPositionID);
    FTimer->stop();
    return FOK;
}

void TfmPrintPreview::reject()
{
    // "Close" is the cancel button: it keeps the layout.
    if (FIsPrinting)
        return;
    CalcPrintRect();
    FOK = true;
    QDialog::reject();
}

void TfmPrintPreview::CalcPrintRect() { FPrintRect = FLayout.PrintRect(); }

bool TfmPrintPreview::CheckPrintSize()
{
    bool widthEdit = true;
    const QString msg = FLayout.CheckMinSize(widthEdit, DecimalSeparator());
    if (msg.isEmpty())
        return true;
    ShowError(msg);
    (widthEdit ? FEdWidth : FEdHeight)->setFocus();
    return false;
}

void TfmPrintPreview::SetStatus(const QString& Text, bool Busy)
{
    FLbStatus->setText(Text);
    QPalette p = FLbStatus->palette();
    p.setColor(QPalette::WindowText, Busy ? QColor(128, 0, 128) : QColor(Qt::black));
    FLbStatus->setPalette(p);
}

void TfmPrintPreview::BeginBusy()
{
    FIsPrinting = true;
    UpdateControls();
    FScrollBox->setEnabled(false);
}

void TfmPrintPreview::EndBusy(const QString& Status)
{
    FScrollBox->setEnabled(true);
    FIsPrinting = false;
    UpdateControls();
    SetStatus(Status, false);
}

bool TfmPrintPreview::DoPrintJob(bool WithDialog)
{
    if (!FPrinter || !CheckPrintSize())
        return false;
    const int32_t first = FPrintPages.MinPage, last = FPrintPages.MaxPage;
    int32_t from = first, to = last;
    QPrinter& printer = *FPrinter;
    if (WithDialog) {
        const QString oldName = printer.printerName();
        const QPrinter::OutputFormat oldFormat = printer.outputFormat();
        QPrintDialog dlg(&printer, this);
        QAbstractPrintDialog::PrintDialogOptions opts = QAbstractPrintDialog::PrintToFile;
        if (last > first)
            opts |= QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage;
        dlg.setOptions(opts);
        dlg.setMinMax(first, last);
        printer.setFromTo(first, last);
        printer.setPrintRange(QPrinter::AllPages);
        const int res = PrintDialogRunner() ? PrintDialogRunner()(dlg) : dlg.exec();
        if (res != QDialog::Accepted)
            return false;
        if (printer.printerName() != oldName || printer.outputFormat() != oldFormat) {
            ShowInfo(QStringLiteral("Current printer has been changed. Please verify your page settings and click on "
                                    "\"Print\" again."));
            PreparePrinter();
            RedrawPreview();
            return false;
        }
        switch (dlg.printRange()) {
        case QAbstractPrintDialog::CurrentPage:
            from = to = FPrintPages.CurrentPage;
            break;
        case QAbstractPrintDialog::PageRange:
            from = dlg.fromPage();
            to = dlg.toPage();
            LimitPrintRange(first, last, from, to);
            break;
        default:
            break;
        }
    }
    if (printer.printerState() == QPrinter::Active) {
        ShowInfo(QStringLiteral("Printer driver is busy. Please retry to print in a few moments."));
        return false;
    }
    const int32_t pages = to - from + 1;
    if (pages > 25 &&
        MessageDlg(QStringLiteral("Are you sure you want to start a print job with %1 pages?").arg(pages),
                   TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return false;
    // A file of the selected printer is the one its print dialog asked
    // about.
    return RunPrint(printer, from, to, true);
}

namespace {

// A PDF file ends with its end-of-file marker (and at most a line end).
bool PdfFileComplete(const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16 || !f.seek(f.size() - 16))
        return false;
    return f.read(16).trimmed().endsWith("%%EOF");
}

}  // namespace

bool TfmPrintPreview::RunPrint(QPrinter& APrinter, int32_t From, int32_t To, bool ReplaceFile)
{
    // The PDF writer opens its file by name: it writes into the private
    // temporary folder, and the document is copied into its file when it is
    // complete.
    const QString displayName = PrinterDisplayName(APrinter);
    const QString outFile = APrinter.outputFormat() == QPrinter::PdfFormat ? APrinter.outputFileName() : QString();
    // The temporary file is a TSafeOutput's: recorded while this writer
    // lives, so that a later output in that folder removes it when this
    // process died before it was done.
    QString tempFile;
    std::unique_ptr<TSafeOutput> temp;
    if (!outFile.isEmpty()) {
        const QString folder = GetAppTempFolder();
        if (!folder.isEmpty()) {
            temp = std::make_unique<TSafeOutput>(folder + QStringLiteral("print.pdf"));
            if (temp->Begin())
                tempFile = temp->TempName();
        }
        if (tempFile.isEmpty()) {
            PageImageSaveError(outFile, SPdfNoTempFolder);
            SetStatus(SPrintFailed, false);
            return false;
        }
        APrinter.setOutputFileName(tempFile);
    }
    struct TFileBack {
        QPrinter& Printer;
        QString Name;
        std::unique_ptr<TSafeOutput>& Temp;
        ~TFileBack()
        {
            if (Temp) {
                Printer.setOutputFileName(Name);
                Temp.reset();   // the temporary file goes
            }
        }
    } fileBack{APrinter, outFile, temp};
    const QString sending = QStringLiteral("Please wait while sending data to %1 ...").arg(displayName);
    SetStatus(sending, true);
    BeginBusy();
    // The pages are drawn on the GUI thread (controls paint there), which
    // serves the event loop between pages; the writer's long work (large
    // images, which it compresses as they are drawn, and the end of the
    // document, which compresses and writes the pages or hands the job to
    // the printer) and the copy into the output run off it. The wait
    // window's Cancel ends the output at the next page or after the
    // writer's call: nothing is printed or written then, and a file of the
    // output's name stays as it was.
    ++FPreviewDisable;  // no preview drawn by the callback meanwhile
    struct TEnable {
        int& Count;
        ~TEnable() { --Count; }
    } enable{FPreviewDisable};
    // The wait window shows at once, before anything that may take a
    // while: the output is under way from the click on.
    TfmWait wait(isVisible() ? this : nullptr);
    wait.Show(SPrintWaitCaption, sending);
    const int32_t pages = std::max(1, To - From + 1);
    int32_t page = From;
    const auto pageStatus = [&] {
        wait.ProgressStatus(int(qint64(page - From) * 100 / pages), SPrintDrawingPage.arg(page), QString());
    };
    pageStatus();
    TPrinterMetrics metrics;
    if (&APrinter == FPrinter) {
        const TPrinterMetrics before = FLayout.Metrics;
        PreparePrinter();
        metrics = FLayout.Metrics;
        // A changed paper is shown after the output: the preview's whole
        // page drawn first (a large 3-D view takes seconds) would keep the
        // output waiting for a picture it does not use.
        if (!(metrics == before))
            RequestRedraw();
    } else
        metrics = ReadPrinterMetrics(APrinter);
    struct TPrintCancelled {};  // thrown through the callback
    FPrintRect = FLayout.PrintRectFor(metrics);
    bool ok = true, cancelled = false;
    QString failure;
    if (OnPrint) {
        APrinter.setDocName(DocTitle);
        TCanvas canvas;
        if (!canvas.Begin(&APrinter)) {
            ok = false;
            if (!outFile.isEmpty())
                PageImageSaveError(outFile, SPdfNotWritten.arg(QFileInfo(tempFile).absolutePath()));
            else
                failure = QStringLiteral("Error: Cannot access printer driver!\n\nPlease check your standard printer. "
                                         "Maybe no printer defined.");
        } else {
            TTargetInfo target(tdPrinter, &canvas, 0, &APrinter);
            target.SetOutRect(FPrintRect);
            target.SetIsMonochrome(metrics.IsBW);
            target.SetMinPrintPage(From);
            target.SetMaxPrintPage(To);
            const auto serve = [&] {
                QCoreApplication::processEvents();
                if (wait.Cancelled())
                    throw TPrintCancelled();
            };
            target.OnNewPage = [&] {
                ++page;
                pageStatus();
                serve();
                return APrinter.newPage();
            };
            canvas.SetDeviceWorkRunner([&](const std::function<void()>& Call) {
                RunWithWaitWindow(wait, [&](TWorkProgress&) { Call(); });
                if (wait.Cancelled())
                    throw TPrintCancelled();
            });
            // between a page's controls and a long control's own steps (a
            // 3-D view's slices)
            canvas.SetEventServer(serve);
            try {
                serve();  // the window painted, and a cancel before the first page
                OnPrint(PreviewDialog, target);
            } catch (const TPrintCancelled&) {
                cancelled = true;
            } catch (const std::exception& e) {
                ok = false;
                failure = QString::fromUtf8(e.what());
            }
            canvas.SetDeviceWorkRunner({});
            canvas.SetEventServer({});
            // A cancelled job is taken back where the printer allows it (the
            // PDF writer's document is thrown away below).
            if (cancelled)
                APrinter.abort();
            // Ending the painter finishes the document.
            wait.ProgressStatus(-1, SPrintFinishing.arg(displayName), QString());
            QPainter* p = canvas.Painter();
            bool ended = true;
            if (p && p->isActive())
                RunWithWaitWindow(wait, [&](TWorkProgress&) { ended = p->end(); });
            if (!ended)
                ok = false;
            canvas.End();
        }
    }
    SetStatus(QStringLiteral("Please wait while %1 is printing ...").arg(displayName), true);
    while (APrinter.printerState() == QPrinter::Active)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    cancelled = cancelled || wait.Cancelled();
    if (ok && !cancelled && OnPrint && !outFile.isEmpty()) {
        QString error;
        bool exists = false, copied = false;
        // The PDF writer does not report a failed write (a full disk, a
        // size limit): a document without its end is not complete.
        if (!PdfFileComplete(tempFile)) {
            ok = false;
            PageImageSaveError(outFile, SPdfNotWritten.arg(QFileInfo(tempFile).absolutePath()));
        } else {
            wait.ProgressStatus(-1, SPrintCopying.arg(QFileInfo(outFile).fileName()), QString());
            RunWithWaitWindow(wait, [&](TWorkProgress& Progress) {
                copied = CopyFileToOutput(tempFile, outFile, ReplaceFile, error, exists,
                                          [&Progress] { return Progress.Cancelled(); });
            });
            // a cancel that came when the file was in place is too late
            cancelled = !copied && wait.Cancelled();
            if (!copied && !cancelled) {
                ok = false;
                if (exists)
                    failure = error;
                else
                    PageImageSaveError(outFile, SaveFailureReason(outFile, 0, error));
            }
        }
    }
    wait.Close();
    if (cancelled)
        ok = false;
    EndBusy(cancelled ? SPrintCancelled : ok ? SPrintDone : SPrintFailed);
    if (!failure.isEmpty())
        ShowError(failure);
    return ok;
}

bool TfmPrintPreview::DoPdfExport(const QString& FileName)
{
    if (!FPrinter || !CheckPrintSize())
        return false;
    const QString pdfName = ChangeFileExt(FileName, QStringLiteral("pdf"));
    // A writer of its own: the selected printer is never switched.
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setResolution(600);
    pdf.setPageSize(FPrinter->pageLayout().pageSize());
    pdf.setPageOrientation(FPrinter->pageLayout().orientation());
    pdf.setOutputFileName(pdfName);
    return RunPrint(pdf, FPrintPages.MinPage, FPrintPages.MaxPage, PreviewDialog && PreviewDialog->ReplaceAutoFiles);
}

// ================================================================ page images

bool TfmPrintPreview::SaveAutoImage(const TBitmapRes& ABitmap, const QString& AName, bool& Stopped, QString& Reason)
{
    // Encoded and written off the GUI thread, which serves the event loop
    // meanwhile (writing waits for the disk); the caller's cancel stops the
    // write and leaves no file.
    const bool replace = PreviewDialog && PreviewDialog->ReplaceAutoFiles;
    const std::function<bool()> stopped = PreviewDialog ? PreviewDialog->AutoStopped : std::function<bool()>();
    if (stopped && stopped()) {
        Stopped = true;
        return false;
    }
    bool saved = false;
    RunServingEvents(
        [&](TWorkProgress& Progress) {
            saved = ABitmap.SaveAsImage(AName, FSaveOptions, replace, &Reason, [&Progress] { return Progress.Cancelled(); });
        },
        [&](TWorkProgress& Progress, bool) {
            if (stopped && !Progress.Cancelled() && stopped())
                Progress.Cancel();
        });
    Stopped = !saved && stopped && stopped();
    return saved;
}

bool TfmPrintPreview::DoBitmapExport(bool Interactive)
{
    if (!CheckPrintSize())
        return false;
    const int32_t first = FPrintPages.MinPage, last = FPrintPages.MaxPage;
    const bool multi = last > first;

    int choice = 0;
    if (Interactive &&
        !SelectOptionDialog(QStringLiteral("Export bitmap size initialization"),
                            QStringLiteral("Please select where to take settings from to initialize bitmap size:"),
                            {QStringLiteral("Initialize bitmap size with last used settings."),
                             QStringLiteral("Use currently specified print settings.")},
                            choice))
        return false;
    TBitmapSizeInfo size;
    LoadBitmapSizeInfo(size);  // limited to sane sizes and resolutions
    if (choice == 1) {
        // the page's own size where the group accepts it, else the nearest
        // size it accepts
        size = PrintSettingsPageImage(size, FLayout.Info.WidthMM, FLayout.Info.HeightMM, FLayout.Metrics.HorzResPerIn);
        size.PixelFormat = FLayout.Metrics.IsBW ? 0 : 4;
    }
    FSaveOptions = TSaveOptionsImage();
    LoadImageSaveOptions(FSaveOptions);
    bool toFile = true;
    QString fileName = FAutoFileName;
    if (Interactive) {
        const TPageImageUI& ui = GetPageImageUI();
        if (!ui.Setup)
            return false;
        if (!FSaveDialog) {
            FSaveDialog = std::make_unique<TSaveDialogImage>(this);
            FSaveDialog->setNameFilters({QStringLiteral("Windows Bitmap (*.bmp)"), QStringLiteral("JPG File (*.jpg)"),
                                         QStringLiteral("PNG File (*.png)")});
        }
        FSaveDialog->SetFileName(ProposedImageName(GetBitmapFileName(), PreviewDialog ? PreviewDialog->ImageName : QString(),
                                                   FSaveOptions.SelectedType));
        FSaveDialog->SetFilterIndex(int(FSaveOptions.SelectedType) + 1);
        if (!ui.Setup(this, size, toFile, !multi, *FSaveDialog, FSaveOptions))
            return false;
        LimitBitmapSizeInfo(size);
        {
            TAskedSettingsSave asked;   // the dialog's OK: a failed save is told
            SaveBitmapSizeInfo(size);
            SaveImageSaveOptions(FSaveOptions);
        }
        fileName = FSaveDialog->FileName();
        SetBitmapFileName(fileName);
        if (multi)
            toFile = true;  // the clipboard takes one page only
        if (!toFile)
            FSaveOptions.SelectedType = TValidImageFormat::vifBMP;
    }

    TWaitCursor wait;
    BeginBusy();
    if (PreviewDialog)
        PreviewDialog->ImageFailure.clear();
    SetStatus(QStringLiteral("Building memory bitmap ..."), true);
    const bool transparent =
        toFile && FSaveOptions.SelectedType == TValidImageFormat::vifPNG && FSaveOptions.PNG.Transparency;
    bool ok = true;
    TBitmapRes own;
    TBitmapRes& bmp = PreviewDialog ? PreviewDialog->PageBitmap() : own;
    // A page image is drawn on the GUI thread with the event loop served
    // between its controls; the filling of the picture, its large images
    // (scaled onto large areas) and the reduction of its colours run off
    // it meanwhile. Controls do not paint themselves while they print.
    // The drawing stops at the next control or step when the wait window's
    // Cancel (or, in the automatic modes, the caller's stop) says so: no
    // image is saved or copied then.
    struct TImageCancelled {};  // thrown through the callback
    std::unique_ptr<TfmWait> waitWindow;
    if (Interactive)
        waitWindow = std::make_unique<TfmWait>(isVisible() ? this : nullptr);
    const std::function<bool()> autoStopped =
        !Interactive && PreviewDialog ? PreviewDialog->AutoStopped : std::function<bool()>();
    const auto stopped = [&] { return (waitWindow && waitWindow->Cancelled()) || (autoStopped && autoStopped()); };
    const auto offThread = [&](const std::function<void()>& Call) {
        RunServingEvents([&Call](TWorkProgress&) { Call(); });
        if (stopped())
            throw TImageCancelled();
    };
    const auto serve = [&] {
        QCoreApplication::processEvents();
        if (stopped())
            throw TImageCancelled();
    };
    bool cancelled = false;  // also a save the user declined (a file kept, its wait window's Cancel)
    for (int32_t page = first; page <= last && ok; ++page) {
        SetStatus(QStringLiteral("Painting memory bitmap ..."), true);
        bmp.SetTransparent(transparent);
        bmp.SetTransparentColor(FSaveOptions.PNG.TransparentColor);
        if (waitWindow) {
            waitWindow->Show(SPrintWaitCaption, QStringLiteral("Painting memory bitmap ..."));
            waitWindow->ProgressStatus(int(qint64(page - first) * 100 / (last - first + 1)),
                                       SPrintDrawingPage.arg(page), QString());
        }
        // Drawn (and its colours reduced) at the size info; a bitmap that
        // cannot be made or a failing callback is reported there.
        try {
            serve();  // the wait window painted, and a cancel before the page
            ok = PaintTargetBitmap(
                size, bmp,
                [&](TTargetInfo& target) {
                    target.SetMinPrintPage(page);
                    target.SetMaxPrintPage(page);
                    target.OnNewPage = [] { return false; };
                    if (OnPrint)
                        OnPrint(PreviewDialog, target);
                },
                offThread, serve);
        } catch (const TImageCancelled&) {
            cancelled = true;
        }
        // a cancel asked during the page's last step
        if (cancelled || (ok && stopped())) {
            cancelled = true;
            ok = false;
        }
        if (waitWindow)
            waitWindow->Close();
        if (!ok)
            break;
        const QString name = ImageFileName(PageImageFileName(fileName, page, multi, FSaveOptions.SelectedType),
                                           FSaveOptions.SelectedType);
        if (toFile) {
            SetStatus(QStringLiteral("Saving memory bitmap ..."), true);
            bool saved = false, declined = false;
            QString failure, reason;
            try {
                // A name the user chose replaces a file only as the save
                // dialog or the question agreed; the automatic modes as
                // their caller says.
                if (Interactive)
                    saved =
                        SaveImageAsking(bmp, name, FSaveOptions, FSaveDialog->ConfirmedName(), declined, &reason);
                else
                    saved = SaveAutoImage(bmp, name, declined, reason);
            } catch (const Exception& e) {
                failure = e.Message();
            }
            if (!saved) {
                ok = false;
                if (declined) {
                    cancelled = true;
                    break;
                }
                if (PreviewDialog)
                    PreviewDialog->ImageFailure = failure.isEmpty() ? reason : failure;
                if (failure.isEmpty())
                    PageImageSaveError(name, reason);
                else
                    ShowError(failure);
                break;
            }
            if (Interactive && !multi)
                PageImageExportInfo(name, true);
        } else {
            SetStatus(QStringLiteral("Copying bitmap to clipboard ..."), true);
            bmp.CopyToClipboard();
            PageImageExportInfo(QString(), false);
        }
    }
    EndBusy(cancelled ? SBitmapCancelled : ok ? SBitmapDone : SBitmapFailed);
    FBtnClose->setDefault(true);
    if (Interactive)
        FBtnClose->setFocus();
    return ok;
}
