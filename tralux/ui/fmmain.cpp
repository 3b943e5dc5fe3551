#include "tralux/ui/fmmain.h"

#include "tralux/ui/fmwaveform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/regedit.h"
#include "base/ui/helpintf.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "base/ui/vvinfo.h"

#include <condition_variable>
#include <mutex>

namespace {

constexpr const char* NoFile = "<none>";
constexpr const char* HelpTopic = "MainOverview";

bool DefaultFileChooser(QWidget* AParent, TMainForm::TFileChoice& AChoice)
{
    QFileDialog dlg(AParent);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    const QStringList filters = QString::fromLatin1(TMainForm::OpenFilter).split(QStringLiteral(";;"));
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.value(AChoice.FilterIndex - 1, filters.first()));
    dlg.setDefaultSuffix(QStringLiteral("dat"));
    if (!AChoice.InitialDir.isEmpty())
        dlg.setDirectory(AChoice.InitialDir);
    if (!AChoice.FileName.isEmpty())
        dlg.selectFile(AChoice.FileName);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    AChoice.Files = dlg.selectedFiles();
    AChoice.FilterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return !AChoice.Files.isEmpty();
}

QLabel* BuddyLabel(const QString& AText, QWidget* ABuddy)
{
    auto* l = new QLabel(AText);
    l->setBuddy(ABuddy);
    return l;
}

} // namespace

// The feedback of the import thread: status texts and progress are queued
// to the form; boxes, the overwrite question and the result window run on
// the GUI thread while the import waits for them, or until the form goes
// (a box then counts as dismissed, the question as "No").
class TWorkerFeedback : public TImportFeedback {
public:
    TWorkerFeedback(TMainForm* AForm, const std::atomic<bool>& ACancel) : FForm(AForm), FCancel(ACancel) {}

    void Status(const QString& AText) override
    {
        QMetaObject::invokeMethod(FForm, [f = FForm, AText] { f->SetStatus(AText); }, Qt::QueuedConnection);
    }
    void Progress(int64_t ADone, int64_t ATotal) override
    {
        const int permille = ATotal > 0 ? int(std::min<int64_t>(ADone, ATotal) * 1000 / ATotal) : 0;
        if (permille == FPermille)
            return;
        FPermille = permille;
        QMetaObject::invokeMethod(FForm, [f = FForm, permille] { f->SetProgress(permille); }, Qt::QueuedConnection);
    }
    bool Cancelled() const override { return FCancel.load(); }
    void Error(const QString& AText) override
    {
        OnGui([f = FForm, AText] { return (f->Error(AText), 0); }, 0);
    }
    void Information(const QString& AText) override
    {
        OnGui([f = FForm, AText] { return (f->Information(AText), 0); }, 0);
    }
    void Warning(const QString& AText) override
    {
        OnGui([f = FForm, AText] { return (f->Warning(AText), 0); }, 0);
    }
    TOverwriteAnswer ConfirmOverwrite(const QString& AFileName, bool ABatch) override
    {
        return OnGui([f = FForm, AFileName, ABatch] { return f->ConfirmOverwrite(AFileName, ABatch); },
                     TOverwriteAnswer::oaNo);
    }
    void ShowResult(const QString& AFileName) override
    {
        OnGui([f = FForm, AFileName] { return (f->ShowResult(AFileName), 0); }, 0);
    }

    // The form goes: every wait ends at once.
    void Abort()
    {
        std::lock_guard lock(FMutex);
        FAborted = true;
        FDone.notify_all();
    }

private:
    template <class R, class F>
    R OnGui(F AFunc, R AFallback)
    {
        struct TCall {
            bool Done = false;
            R Value{};
        };
        auto call = std::make_shared<TCall>();
        QMetaObject::invokeMethod(
            FForm,
            [this, call, AFunc] {
                R r = AFunc();
                std::lock_guard lock(FMutex);
                call->Value = r;
                call->Done = true;
                FDone.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(FMutex);
        FDone.wait(lock, [&] { return call->Done || FAborted; });
        return call->Done ? call->Value : AFallback;
    }

    TMainForm* FForm;
    const std::atomic<bool>& FCancel;
    int FPermille = -1;
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FAborted = false;
};

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), FFileName(QString::fromLatin1(NoFile))
{
    setWindowTitle(GetProductVersionText(QString()));
    SetHelpFile(ProgramHelpFolder(QStringLiteral("tralux")));
    FFileChooser = DefaultFileChooser;
    // set 1 of a written file in the result window, made on first use and
    // reused; a closed window is gone and the next import makes a new one
    FResultViewer = [this](const QString& AFileName) {
        // a closed window is hidden until its deletion: it counts as gone
        if (!FWaveForm || !FWaveForm->isVisible()) {
            if (FWaveForm)
                FWaveForm->deleteLater();
            FWaveForm = new TfmWaveForm();
            FWaveForm->PlaceBeside(this);
        }
        FWaveForm->ShowWaveForm(AFileName, 1);
    };
    BuildControls();

    const QString app = AppTitle();
    FSettings.Scale = ReadAppFloat(app, QStringLiteral("Scale"), 1.0f);
    FSettings.Scale10 = ReadAppInteger(app, QStringLiteral("Scale10"), 0);
    FSettings.Pretrigger = ReadAppInteger(app, QStringLiteral("Pretrigger"), 0);
    FSettings.Threshold = ReadAppFloat(app, QStringLiteral("Threshold"), 0.1f);
    FSettings.RangeIndex = ReadAppInteger(app, QStringLiteral("RangeIndex"), 2);

    FMRUList = std::make_unique<TMRUList>(this, nullptr, nullptr, app);
    FMRUList->LoadFromRegistry();
    const QString recent = FMRUList->Count() > 0 ? FMRUList->MRUFile() : QString();
    if (!recent.isEmpty() && recent != QLatin1String(NoFile)) {
        const QFileInfo fi(recent);
        FChoice.InitialDir = fi.absolutePath();
        FChoice.FileName = fi.fileName();
        const QString ext = fi.suffix().toLower();
        FChoice.FilterIndex = ext == QLatin1String("dsf") || ext == QLatin1String("dat") ? 2 : 1;
    }
    SetStatus(QStringLiteral("Click on 'Browse' to select import file"));
    UpdateMainControls();
}

TMainForm::~TMainForm()
{
    if (FWorker.joinable()) {
        FCancel = true;
        FWorkerFeedback->Abort();
        FWorker.join();
    }
    delete FWaveForm.data();
    const QString app = AppTitle();
    WriteAppFloat(app, QStringLiteral("Scale"), FSettings.Scale);
    WriteAppInteger(app, QStringLiteral("Scale10"), FSettings.Scale10);
    WriteAppInteger(app, QStringLiteral("Pretrigger"), FSettings.Pretrigger);
    WriteAppFloat(app, QStringLiteral("Threshold"), FSettings.Threshold);
    WriteAppInteger(app, QStringLiteral("RangeIndex"), FSettings.RangeIndex);
}

QString TMainForm::AppTitle() const
{
    return QCoreApplication::applicationName();
}

void TMainForm::BuildControls()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(8, 6, 8, 8);
    main->setSpacing(6);

    FBtnBrowse = new TGroupButton(this);
    FBtnBrowse->setTitle(QStringLiteral("Import file:"));
    FBtnBrowse->SetBtnCaption(QStringLiteral("&Browse..."));
    FBtnBrowse->SetBitBtnStyle(bbsOpen);
    connect(FBtnBrowse, &TGroupButton::BtnClick, this, &TMainForm::BtnBrowseBtnClick);
    main->addWidget(FBtnBrowse);

    auto* grpInfo = new QGroupBox(QStringLiteral("File information:"), this);
    auto* infoLayout = new QVBoxLayout(grpInfo);
    FLvFileInfo = new QTreeWidget(grpInfo);
    FLvFileInfo->setRootIsDecorated(false);
    FLvFileInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLvFileInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLvFileInfo->setAlternatingRowColors(false);
    FLvFileInfo->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; "
                                              "border-bottom: 1px solid #d0d0d0; }"));
    FLvFileInfo->setHeaderLabels({QString()});
    FLvFileInfo->viewport()->installEventFilter(this);
    infoLayout->addWidget(FLvFileInfo);
    main->addWidget(grpInfo, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* grpSettings = new QGroupBox(QStringLiteral("Scaling settings:"), this);
    auto* gs = new QGridLayout(grpSettings);
    gs->setContentsMargins(6, 4, 6, 6);
    gs->setHorizontalSpacing(4);
    FEdScale = new QLineEdit(grpSettings);
    FEdScale10 = new QLineEdit(grpSettings);
    FCobRange = new QComboBox(grpSettings);
    for (int i = 0; i < MeasRangeCount; ++i)
        FCobRange->addItem(MeasurementRange(i).BoxEntry);
    gs->addWidget(BuddyLabel(QStringLiteral("&Scaling Factor [mV/unit]:"), FEdScale), 0, 0);
    gs->addWidget(FEdScale, 0, 1);
    gs->addWidget(new QLabel(QStringLiteral("multiplied by 10^x, with x=")), 1, 0);
    gs->addWidget(FEdScale10, 1, 1);
    // The range row is a layout of its own: the box's width need not hold
    // the longest label and the range box side by side.
    auto* rangeRow = new QHBoxLayout;
    rangeRow->setSpacing(4);
    rangeRow->addWidget(BuddyLabel(QStringLiteral("Measurement &Range:"), FCobRange));
    rangeRow->addWidget(FCobRange);
    rangeRow->addStretch(1);
    gs->addLayout(rangeRow, 2, 0, 1, 2);
    row->addWidget(grpSettings, 1);

    auto* grpTrigger = new QGroupBox(QStringLiteral("Trigger settings:"), this);
    auto* gt = new QGridLayout(grpTrigger);
    gt->setContentsMargins(6, 4, 6, 6);
    gt->setHorizontalSpacing(4);
    FEdThreshold = new QLineEdit(grpTrigger);
    FChkThreshold = new QCheckBox(QStringLiteral("Find threshold crossing"), grpTrigger);
    FEdPretrigger = new QLineEdit(grpTrigger);
    gt->addWidget(BuddyLabel(QStringLiteral("&Threshold [mV]:"), FEdThreshold), 0, 0);
    gt->addWidget(FEdThreshold, 0, 1, 1, 2);
    gt->addWidget(FChkThreshold, 1, 0, 1, 3);
    gt->addWidget(BuddyLabel(QStringLiteral("Pretrigger &offset:"), FEdPretrigger), 2, 0);
    gt->addWidget(FEdPretrigger, 2, 1);
    gt->addWidget(new QLabel(QStringLiteral("(samples)")), 2, 2);
    row->addWidget(grpTrigger, 0);
    main->addLayout(row);

    FPnStatus = new TPanelStatus(this);
    FPnStatus->SetHeader(QStringLiteral("Status:"));
    main->addWidget(FPnStatus);

    auto* buttons = new QHBoxLayout;
    FBtnHelp = new TBtnHelp(this);
    FBtnHelp->SetHelpJump(QString::fromLatin1(HelpTopic));
    FBtnInfo = new TBtnInfo(this);
    FBtnStart = new QPushButton(QStringLiteral("Create &TRA-file"), this);
    FBtnStart->setDefault(true);
    FBtnExit = new QPushButton(QStringLiteral("E&xit"), this);
    // How far the reading of a file is, while an import runs.
    FProgress = new QProgressBar(this);
    FProgress->setRange(0, 1000);
    FProgress->setTextVisible(false);
    QSizePolicy keep = FProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    FProgress->setSizePolicy(keep);
    FProgress->hide();
    buttons->addWidget(FBtnHelp);
    buttons->addWidget(FBtnInfo);
    buttons->addWidget(FProgress, 1);
    buttons->addWidget(FBtnStart);
    buttons->addWidget(FBtnExit);
    main->addLayout(buttons);

    // The edits hold short numbers; the labels keep the rest of the width.
    const double dpi = logicalDpiX() / 96.0;
    for (QLineEdit* e : {FEdScale, FEdScale10, FEdThreshold, FEdPretrigger})
        e->setFixedWidth(int(56 * dpi));
    InstallEditKeyFilter(FEdScale, kfDigits | kfFloat);
    InstallEditKeyFilter(FEdThreshold, kfDigits | kfFloat);
    InstallEditKeyFilter(FEdScale10, kfDigits | kfMinus);
    InstallEditKeyFilter(FEdPretrigger, kfDigits | kfMinus);
    for (QLineEdit* e : {FEdScale, FEdScale10, FEdThreshold, FEdPretrigger})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { EdExit(e); });
    connect(FCobRange, &QComboBox::activated, this, [this](int i) {
        FSettings.RangeIndex = i;
        UpdateMainControls();
    });
    connect(FChkThreshold, &QCheckBox::toggled, this, [this] { UpdateMainControls(); });
    connect(FBtnStart, &QPushButton::clicked, this, &TMainForm::BtnStartClick);
    connect(FBtnExit, &QPushButton::clicked, this, &QWidget::close);

    // 517 x 454 at 96 dpi, fixed, centred on the screen.
    const double scale = logicalDpiX() / 96.0;
    setFixedSize(int(517 * scale + 0.5), int(454 * scale + 0.5));
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TMainForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && FImporting) {
        CancelImport();
        return;
    }
    if (e->key() == Qt::Key_F1 && (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
        ShowHelpKeyword(QString::fromLatin1(HelpTopic));
        return;
    }
    QWidget::keyPressEvent(e);
}

void TMainForm::SetStatus(const QString& AText)
{
    FPnStatus->SetCaption(AText);
    FPnStatus->repaint();
}

void TMainForm::SetProgress(int APermille)
{
    FProgress->setValue(APermille);
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    // The window closes once the import has stopped.
    if (FImporting) {
        FCloseWhenDone = true;
        CancelImport();
        e->ignore();
        return;
    }
    if (FWaveForm)
        FWaveForm->close();
    QWidget::closeEvent(e);
}

void TMainForm::UpdateMainControls()
{
    const qsizetype n = FChoice.Files.size();
    FBtnBrowse->SetLbCaption(n < 2 ? FFileName : QStringLiteral("%1 (+%2 more)").arg(FFileName).arg(n - 1));
    // While an import runs, its settings and files stay as they are.
    const bool edit = FFileValid && !FImporting;
    FBtnBrowse->setEnabled(!FImporting);
    for (QWidget* w : std::initializer_list<QWidget*>{FEdScale, FEdScale10, FEdThreshold, FCobRange, FChkThreshold})
        w->setEnabled(edit);
    FBtnStart->setEnabled(FImporting ? !FCancel.load() : FFileValid);
    FEdPretrigger->setEnabled(edit && !FChkThreshold->isChecked());
    FEdScale->setText(FormatFloatLocal("%0.7g", FSettings.Scale));
    FEdScale10->setText(QString::number(FSettings.Scale10));
    FEdThreshold->setText(FormatFloatLocal("%0.7g", FSettings.Threshold));
    FEdPretrigger->setText(QString::number(FSettings.Pretrigger));
    FCobRange->setCurrentIndex(FSettings.RangeIndex >= 0 && FSettings.RangeIndex < MeasRangeCount ? FSettings.RangeIndex : -1);
}

void TMainForm::EdExit(QLineEdit* AEdit)
{
    const QString text = AEdit->text().trimmed();
    if (AEdit == FEdScale || AEdit == FEdThreshold) {
        double v = 0;
        if (EditTextToFloat(text, v)) {
            if (AEdit == FEdScale)
                FSettings.Scale = ClampScale(v);
            else
                FSettings.Threshold = ClampThreshold(v);
        }
    } else {
        bool ok = false;
        const qlonglong v = QLocale().toLongLong(text, &ok);
        if (!ok)
            ShowError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        else if (AEdit == FEdScale10)
            FSettings.Scale10 = ClampScale10(v);
        else
            FSettings.Pretrigger = ClampPretrigger(v);
    }
    UpdateMainControls();
}

void TMainForm::FillList(const TFileListRows& ARows)
{
    FLvFileInfo->setUpdatesEnabled(false);
    FLvFileInfo->clear();
    // Columns of the former list (its "Converted to") go.
    FLvFileInfo->setColumnCount(int(ARows.Columns.size()));
    FLvFileInfo->setHeaderLabels(ARows.Columns);
    QList<QTreeWidgetItem*> items;
    for (const QStringList& r : ARows.Rows)
        items << new QTreeWidgetItem(r);
    FLvFileInfo->addTopLevelItems(items);
    QHeaderView* h = FLvFileInfo->header();
    const double scale = logicalDpiX() / 96.0;
    const int last = int(ARows.Columns.size()) - 1;
    if (ARows.Columns.size() == 3) {
        FLvFileInfo->setColumnWidth(0, int(60 * scale));
        FLvFileInfo->resizeColumnToContents(1);
        FLvFileInfo->setColumnWidth(1, std::max(FLvFileInfo->columnWidth(1), int(60 * scale)));
    } else {
        FLvFileInfo->setColumnWidth(0, int(80 * scale));
    }
    // The last column shows its longest value whole (the list scrolls
    // sideways) and fills the rest of the list when its values are shorter.
    h->setStretchLastSection(false);
    FLvFileInfo->resizeColumnToContents(last);
    FLastColumnContent = FLvFileInfo->columnWidth(last);
    FitLastColumn();
    FLvFileInfo->setUpdatesEnabled(true);
}

void TMainForm::FitLastColumn()
{
    const int last = FLvFileInfo->columnCount() - 1;
    if (last < 1)
        return;
    int used = 0;
    for (int i = 0; i < last; ++i)
        used += FLvFileInfo->columnWidth(i);
    FLvFileInfo->setColumnWidth(last, std::max(FLastColumnContent, FLvFileInfo->viewport()->width() - used));
}

bool TMainForm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AObject == FLvFileInfo->viewport() && AEvent->type() == QEvent::Resize)
        FitLastColumn();
    return QWidget::eventFilter(AObject, AEvent);
}

bool TMainForm::LoadFile(const QString& AFileName)
{
    // The content tells the reader, not the dialog's filter; of a text
    // file only what the list shows is read.
    FAnyReader = MakeImportReader(AFileName);
    if (!ReadImportFile(*FAnyReader, AFileName, *this, true)) {
        FAnyReader.reset();
        FFileName = QString::fromLatin1(NoFile);
        FLvFileInfo->clear();
        return false;
    }
    FMRUList->SetMRUFile(AFileName);
    FMRUList->SaveToRegistry();
    if (const auto* txt = dynamic_cast<const TTXTReader*>(FAnyReader.get()))
        FillList(TextFileRows(*txt));
    else if (const auto* dsf = dynamic_cast<const TDSFReader*>(FAnyReader.get()))
        FillList(FamosFileRows(*dsf));
    // The import reads every file again: the samples are not kept here.
    FAnyReader->ReleaseData();
    return true;
}

bool TMainForm::ChooseImportReader(const QString& AFileName)
{
    FFileValid = QFileInfo(AFileName).isFile();
    if (!FFileValid) {
        UpdateMainControls();
        return false;
    }
    FFileName = AFileName;
    // Import is possible only with a file that was read.
    FFileValid = LoadFile(AFileName);
    if (FFileValid)
        SetStatus(QStringLiteral("Click on \"Create\" to write TRA-file."));
    UpdateMainControls();
    return FFileValid;
}

TfmWaveForm* TMainForm::WaveForm() const
{
    return FWaveForm && FWaveForm->isVisible() ? FWaveForm.data() : nullptr;
}

void TMainForm::BtnBrowseBtnClick()
{
    if (FWaveForm) {
        FWaveForm->close();
        FWaveForm = nullptr;
    }
    if (FAnyReader) {
        FAnyReader.reset();
        UpdateMainControls();
    }
    TFileChoice choice = FChoice;
    choice.Files.clear();
    if (!FFileChooser || !FFileChooser(this, choice) || choice.Files.isEmpty())
        return;
    FLvFileInfo->clear();
    FChoice = choice;
    const QFileInfo first(FChoice.Files.first());
    FChoice.InitialDir = first.absolutePath();
    FChoice.FileName = first.fileName();
    ChooseImportReader(FChoice.Files.first());
}

void TMainForm::BtnStartClick()
{
    if (FImporting) {
        CancelImport();
        return;
    }
    if (!FFileValid || FChoice.Files.isEmpty())
        return;
    TImportSettings s = FSettings;
    s.FindThreshold = FChkThreshold->isChecked();
    FCancel = false;
    FImporting = true;
    FBtnStart->setText(QStringLiteral("&Cancel"));
    FProgress->setValue(0);
    FProgress->show();
    UpdateMainControls();
    FWorkerFeedback = std::make_unique<TWorkerFeedback>(this, FCancel);
    FWorker = std::thread([this, s, files = FChoice.Files, feedback = FWorkerFeedback.get()] {
        TImportJob job(s, *feedback);
        job.RunBatch(files);
        QMetaObject::invokeMethod(this, [this] { FinishImport(); }, Qt::QueuedConnection);
    });
}

void TMainForm::CancelImport()
{
    if (!FImporting || FCancel)
        return;
    FCancel = true;
    SetStatus(QStringLiteral("Cancelling ..."));
    UpdateMainControls();
}

void TMainForm::FinishImport()
{
    if (FWorker.joinable())
        FWorker.join();
    FWorkerFeedback.reset();
    FImporting = false;
    FBtnStart->setText(QStringLiteral("Create &TRA-file"));
    FProgress->hide();
    UpdateMainControls();
    emit ImportFinished();
    if (FCloseWhenDone)
        close();
}

void TMainForm::Error(const QString& AText)
{
    MessageDlg(AText, TMsgDlgType::mtError, mbOK);
}

void TMainForm::Information(const QString& AText)
{
    MessageDlg(AText, TMsgDlgType::mtInformation, mbOK);
}

void TMainForm::Warning(const QString& AText)
{
    MessageDlg(AText, TMsgDlgType::mtWarning, mbOK);
}

TOverwriteAnswer TMainForm::ConfirmOverwrite(const QString& AFileName, bool ABatch)
{
    const int r = MessageDlg(QStringLiteral("The file \"%1\" already exists.\nDo you want to replace it?").arg(AFileName),
                             TMsgDlgType::mtConfirmation, mbYes | mbNo | (ABatch ? uint32_t(mbYesToAll) : 0u));
    if (r == mrYesToAll)
        return TOverwriteAnswer::oaYesToAll;
    return r == mrYes ? TOverwriteAnswer::oaYes : TOverwriteAnswer::oaNo;
}

void TMainForm::ShowResult(const QString& AFileName)
{
    if (FResultViewer)
        FResultViewer(AFileName);
}
