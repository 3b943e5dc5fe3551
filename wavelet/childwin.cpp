#include "wavelet/childwin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>

#include "base/fileclas.h"
#include "base/numfmt.h"
#include "base/ui/fmtabfrm.h"
#include "base/ui/prompt.h"
#include "base/ui/uiinit.h"
#include "diagram/unitntctrls.h"
#include "dsp/dispcurve.h"
#include "trview/wavediag.h"
#include "wavelet/fmimpdsp.h"
#include "wavelet/fmwvopt.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"

QString SDeletePageQuestion = QStringLiteral("Are you sure you want to delete current page?");
QString SErrorReading = QStringLiteral("Error reading %1.");

namespace {

constexpr const char* NoFile = "<none>";

}  // namespace

TMDIChild::TMDIChild(QWidget* AOwner, const TWaveletActionRec* AActions, const QString& AFileName)
    : QMainWindow(AOwner), FFileName(AFileName), FActions(AActions)
{
    setWindowTitle(AFileName);
    setMinimumSize(300, 300);
    resize(708, 567);

    FToolBar = new TToolBar(this);
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    FToolBar->setIconSize(QSize(16, 16));
    FToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, FToolBar);
    // The main form binds the buttons to its actions; here they are made in
    // their order, the separators as the bar's own 4-pixel gaps.
    auto button = [this](TToolButton*& B) {
        B = FToolBar->AddBtnByAction(nullptr);
        B->SetStyle(tbsButton);
        B->setAutoRaise(true);
        B->setFixedSize(24, 24);
    };
    auto separator = [this] { FToolBar->AddBtnByAction(nullptr); };
    TToolButtons& b = FButtons;
    button(b.BtnFileOpen);
    button(b.BtnFilePrint);
    separator();
    button(b.BtnEditSetup);
    button(b.BtnEditOptions);
    separator();
    button(b.BtnEditTrafo);
    button(b.BtnEditAutoTrafo);
    separator();
    button(b.BtnView2DTime);
    button(b.BtnView2DFreq);
    button(b.BtnView3D);
    button(b.BtnLayout);
    separator();
    button(b.BtnFileExcel);
    button(b.BtnFileText);
    separator();
    button(b.BtnHelpOverview);
    button(b.BtnHelpAbout);

    for (QLabel*& p : FPanels) {
        p = new QLabel(statusBar());
        p->setTextFormat(Qt::PlainText);   // a file name is never markup
        p->setFrameShape(QFrame::StyledPanel);
        p->setFrameShadow(QFrame::Sunken);
        statusBar()->addWidget(p);
    }
    FPanels[0]->setFixedWidth(100);
    FPanels[1]->setFixedWidth(50);
    FPanels[2]->setFixedWidth(50);

    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setHandleWidth(4);
    FSplitter->setChildrenCollapsible(false);
    FTabForm = new TTabForm(FSplitter);
    FTabForm->OnTabChange = [this](TTabForm*) { TabChanged(); };
    FTabForm->TabSet()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTabForm->TabSet(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (FTabPopup)
            FTabPopup->exec(FTabForm->TabSet()->mapToGlobal(pos));
    });
    FSplitter->addWidget(FTabForm);

    // the display options, docked at the right; closing only hides them
    fmWvOptions = new TfmWaveletOptions(this);
    fmWvOptions->setWindowFlags(Qt::Widget);
    // a low window scrolls the panel instead of squeezing its groups
    FOptionsArea = new QScrollArea(FSplitter);
    FOptionsArea->setFrameShape(QFrame::NoFrame);
    FOptionsArea->setWidgetResizable(true);
    FOptionsArea->setWidget(fmWvOptions);
    // a narrow window scrolls the panel sideways as well
    FOptionsArea->setMinimumWidth(0);
    FSplitter->addWidget(FOptionsArea);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    fmWvOptions->OnWaveletChange = [this] {
        if (TWvltChildPage* p = ActivePage())
            p->WaveletChanged(fmWvOptions);
    };
    connect(fmWvOptions, &QDialog::rejected, this, [this] { PanelClosed(); });
    connect(fmWvOptions, &QDialog::accepted, this, [this] { PanelClosed(); });
    setCentralWidget(FSplitter);
    fmWvOptions->show();
}

TMDIChild::~TMDIChild()
{
    // the panel reports to the pages: cut it off before they go
    fmWvOptions->OnWaveletChange = nullptr;
    OnUpdateMenu = nullptr;
    FTabForm->OnTabChange = nullptr;
}

TWvltChildPage* TMDIChild::ActivePage() const
{
    return qobject_cast<TWvltChildPage*>(FTabForm->ActivePage());
}

TWvltChildPage* TMDIChild::GetPage(int Index) const
{
    return qobject_cast<TWvltChildPage*>(FTabForm->GetPageControl(Index));
}

int TMDIChild::PageCount() const
{
    return FTabForm->PageCount();
}

TWvltChildPage* TMDIChild::AddPage(TWvltChildPage* ACopyOf)
{
    auto* page = new TWvltChildPage(this, FActions);
    page->SetFileName(FFileName);
    // a copy is complete before it shows, so the options panel takes the
    // copy's contour and curves with its first look at the page
    page->CopyLayout(ACopyOf);
    // a set change clears the transform: the exports and overlays go off
    connect(page, &TWvltChildPage::SetChanged, this, [this] { UpdateItems(); });
    const QString caption = QStringLiteral("Page %1").arg(PageCount() + 1);
    FTabForm->AddPage(page, caption, -1);
    FTabForm->SetActivePage(page);
    TabChanged();
    return page;
}

TWvltChildPage* TMDIChild::DuplicatePage()
{
    TWvltChildPage* source = ActivePage();
    if (!source)
        return nullptr;
    // no drawing lock around the page's own (Qt would keep the page
    // locked); the new page is shown by the tab switch after this event
    return AddPage(source);
}

bool TMDIChild::CanPageDelete() const
{
    return ActivePage() && PageCount() > 1;
}

bool TMDIChild::RemovePage()
{
    if (CanPageDelete() && MessageDlg(SDeletePageQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes)
        FTabForm->RemoveControl(ActivePage());
    UpdateItems();
    return true;
}

void TMDIChild::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    FitOptionsWidth();
}

void TMDIChild::FitOptionsWidth()
{
    if (FOptionsArea->isHidden())
        return;
    const int own = fmWvOptions->sizeHint().width() + FOptionsArea->verticalScrollBar()->sizeHint().width();
    const int all = FSplitter->width() - FSplitter->handleWidth();
    const int w = std::min(own, all / 3);
    FSplitter->setSizes({all - w, w});
}

void TMDIChild::TabChanged()
{
    if (TWvltChildPage* p = ActivePage())
        fmWvOptions->UpdateItems(p->CntnWavelet());
    UpdateItems();
}

void TMDIChild::PanelClosed()
{
    FOptionsArea->hide();
    UpdateItems();
}

bool TMDIChild::OptionsVisible() const
{
    return !FOptionsArea->isHidden() && !fmWvOptions->isHidden();
}

void TMDIChild::SetOptionsVisible(bool Value)
{
    if (Value) {
        TWvltChildPage* p = ActivePage();
        if (p && p->CntnWavelet()) {
            FOptionsArea->show();
            fmWvOptions->show();
            FitOptionsWidth();
            fmWvOptions->UpdateItems(p->CntnWavelet());
        }
    } else if (OptionsVisible()) {
        fmWvOptions->close();
    }
}

void TMDIChild::UpdateMainMenu()
{
    if (OnUpdateMenu)
        OnUpdateMenu();
}

void TMDIChild::UpdateItems()
{
    UpdateMainMenu();
    TWvltChildPage* p = ActivePage();
    const QString name = p ? p->FileName() : QString();
    const bool named = !name.isEmpty() && name != QLatin1String(NoFile);
    FPanels[0]->setText(QStringLiteral("File: %1").arg(named && QFileInfo(name).isFile() ? name : QString::fromLatin1(NoFile)));
    if (p && named && p->SetsOnFile() <= 0) {
        // no set, no sample rate: the header's is none of the file's data
        FPanels[1]->setText(QStringLiteral("No sets in the file"));
        FPanels[2]->clear();
    } else if (p && named) {
        FPanels[1]->setText(QStringLiteral("Sets: %1").arg(FormatN0(p->SetsOnFile())));
        FPanels[2]->setText(FormatFrequency(p->SampleRate(), QLocale().decimalPoint().at(0)));
    } else {
        FPanels[1]->clear();
        FPanels[2]->clear();
    }
    // each panel as wide as its text and two digits more
    for (QLabel* l : FPanels) {
        const QMargins m = l->contentsMargins();
        l->setFixedWidth(l->fontMetrics().horizontalAdvance(l->text() + QStringLiteral("00")) + m.left() + m.right() +
                         2 * l->frameWidth());
    }
}

void TMDIChild::Import_DispersionCurves(const QString& AFileName)
{
    TDispersionCurves curves;
    TFile file(AFileName);
    // why a file gives no curves: the system's reason, the reader's, or none
    QString why;
    bool loaded = false;
    if (!file.OpenRead(TFileShare::fsRead))
        why = file.GetErrorMessage();
    else if (!curves.Load(file))
        why = curves.LoadError();
    else if (const QString value = curves.NonFiniteValue(); !value.isEmpty())
        why = value;  // no plate to draw, and no number to show
    else if (!curves.Valid())
        why = QStringLiteral("It holds no curves.");
    else
        loaded = true;
    file.Close();
    if (why.isEmpty())
        why = QStringLiteral("It cannot be read.");
    TWvDisplayOptions options = fmWvOptions->DisplayOptions();
    if (options.Disp_DistMM == 0 && options.Disp_TimeOffset == 0) {
        options.Disp_DistMM = 10;
        if (TWvltChildPage* p = ActivePage())
            options.Disp_TimeOffset = float(p->CntnWavelet()->OffsetUS());
    }
    if (loaded) {
        TfmImportDispersion dlg(this);
        if (dlg.Execute(curves.Setup(), options.Disp_DistMM, options.Disp_TimeOffset))
            fmWvOptions->SetupDispersionCurves(&curves, options);
    } else {
        // a file that cannot be read changes nothing: the curves shown stay
        ShowError(SErrorReading.arg(AFileName) + QLatin1Char('\n') + why);
    }
}

void TMDIChild::PrintAll(PPrintPageRecord PrintPages, TTargetInfo* ATargetInfo)
{
    const int n = PageCount();
    if (PrintPages) {
        PrintPages->MaxPage = n;
        if (PrintPages->CurrentPage > n)
            PrintPages->CurrentPage = n;
    }
    if (!ATargetInfo)
        return;
    if (ATargetInfo->MinPrintPage() > n)
        ATargetInfo->SetMinPrintPage(n);
    if (ATargetInfo->MaxPrintPage() > n)
        ATargetInfo->SetMaxPrintPage(n);
    const int first = std::max(1, ATargetInfo->MinPrintPage());
    const int last = ATargetInfo->MaxPrintPage();
    for (int i = first; i <= last; ++i) {
        if (TWvltChildPage* p = GetPage(i))
            p->Print(ATargetInfo);
        if (i < last)
            ATargetInfo->NewPage();
    }
}
