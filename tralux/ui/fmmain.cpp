#include "tralux/ui/fmmain.h"

#include "tralux/ui/fmwaveform.h"

#include <utility>

#include "base/processhook.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QStyleOptionFrame>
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
#include <QPainter>
#include <QClipboard>
#include <QGuiApplication>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "base/regedit.h"
#include "base/ui/helpintf.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "base/ui/vvinfo.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "storage/trbasfil.h"

namespace {

constexpr const char* NoFile = "<none>";
constexpr const char* HelpTopic = "MainOverview";

QLabel* BuddyLabel(const QString& AText, QWidget* ABuddy)
{
    auto* l = new QLabel(AText);
    l->setBuddy(ABuddy);
    return l;
}

// Draws an item's text wrapped into its column (at word boundaries, long
// names anywhere), every line whole; the row is as high as the text needs.
class TWrapDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QStyleOptionViewItem opt = AOption;
        initStyleOption(&opt, AIndex);
        const QString text = opt.text;
        opt.text.clear();
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, w);
        const QRect r = opt.rect.adjusted(Margin(opt), Margin(opt), -Margin(opt), -Margin(opt));
        const bool selected = opt.state & QStyle::State_Selected;
        APainter->save();
        APainter->setClipRect(opt.rect);
        APainter->setFont(opt.font);
        APainter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetricsF fm(opt.font);
        for (const TLine& l : Lines(text, opt.font, r.width()))
            APainter->drawText(QPointF(r.left() + l.X, r.top() + l.Y + fm.ascent()), l.Text);
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QStyleOptionViewItem opt = AOption;
        initStyleOption(&opt, AIndex);
        const int m = Margin(opt);
        const QFontMetrics fm(opt.font);
        int natural = 0;
        for (const QString& line : opt.text.split(QLatin1Char('\n')))
            natural = std::max(natural, fm.horizontalAdvance(line));
        const int width = opt.rect.width() > 2 * m ? opt.rect.width() - 2 * m : natural;
        const std::vector<TLine> lines = Lines(opt.text, opt.font, width);
        const double bottom = lines.empty() ? fm.height() : lines.back().Y + fm.height();
        return QSize(natural + 2 * m, int(std::ceil(bottom)) + 2 * m);
    }

private:
    struct TLine {
        double X, Y;
        QString Text;
    };
    static int Margin(const QStyleOptionViewItem& AOption)
    {
        const QWidget* w = AOption.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    }
    static std::vector<TLine> Lines(const QString& AText, const QFont& AFont, int AWidth)
    {
        QString text = AText;
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, AFont);
        QTextOption o;
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(o);
        std::vector<TLine> lines;
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(AWidth, 1));
            line.setPosition(QPointF(0, y));
            y += line.height();
            QString t = text.mid(line.textStart(), line.textLength());
            while (!t.isEmpty() && (t.back().isSpace() || t.back() == QChar::LineSeparator))
                t.chop(1);
            lines.push_back({line.x(), line.y(), t});
        }
        layout.endLayout();
        return lines;
    }
};

// A scroll area whose least size is its widget's, as far as Room (what the
// screen holds for it) allows: a window holds its controls whole where the
// screen has room for them, and scrolls them where it has not.
class TFittedScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    std::function<QSize()> Room;
    QSize minimumSizeHint() const override
    {
        const QSize least = widget() ? widget()->minimumSizeHint() : QScrollArea::minimumSizeHint();
        return Room ? least.boundedTo(Room()) : least;
    }
};

// The width an edit needs to show the longest of its values whole.
int EditWidthFor(const QLineEdit* AEdit, const QStringList& AValues)
{
    const QFontMetrics fm(AEdit->font());
    int text = 0;
    for (const QString& v : AValues)
        text = std::max(text, fm.horizontalAdvance(v));
    const QMargins tm = AEdit->textMargins();
    const QMargins cm = AEdit->contentsMargins();
    QStyleOptionFrame opt;
    opt.initFrom(AEdit);
    opt.lineWidth = AEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, AEdit);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    // the edit's own margin of 2 each side, and room for the cursor
    const int inner = text + 2 * 2 + 2 + tm.left() + tm.right() + cm.left() + cm.right();
    return AEdit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(inner, fm.height()), AEdit).width();
}

// Keeps the texts of the boxes of reading a file, and shows none: the
// files of a selection of several are read without a box each.
class TBoxCollector : public TImportFeedback {
public:
    void Status(const QString&) override {}
    void Error(const QString& AText) override { Texts << AText; }
    void Information(const QString& AText) override { Texts << AText; }
    void Warning(const QString& AText) override { Texts << AText; }
    TOverwriteAnswer ConfirmOverwrite(const QString&, bool) override { return TOverwriteAnswer::oaNo; }
    void ShowResult(const QString&) override {}
    QStringList Texts;
};

} // namespace

QStringList TMainForm::TypedFileNames(const QString& AText, const QString& AFolder)
{
    QStringList names;
    if (AText.contains(QLatin1Char('"'))) {
        const QStringList parts = AText.split(QLatin1Char('"'));
        for (qsizetype i = 1; i < parts.size(); i += 2)
            if (!parts[i].isEmpty())
                names << parts[i];
    } else if (!AText.trimmed().isEmpty()) {
        names << AText.trimmed();
    }
    QStringList files;
    const QDir folder(AFolder);
    for (const QString& n : names) {
        QString f = QDir::cleanPath(folder.absoluteFilePath(n));
        if (!QFileInfo(f).isFile() && QFileInfo(f).suffix().isEmpty() && QFileInfo(f + QStringLiteral(".dat")).isFile())
            f += QStringLiteral(".dat");
        if (!files.contains(f))
            files << f;
    }
    return files;
}

bool TMainForm::RunOpenDialog(QWidget* AParent, TFileChoice& AChoice)
{
    QFileDialog dlg(AParent);
    // (the dialog of this library: its file-name field is read below)
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    const QStringList filters = QString::fromLatin1(OpenFilter).split(QStringLiteral(";;"));
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.value(AChoice.FilterIndex - 1, filters.first()));
    dlg.setDefaultSuffix(QStringLiteral("dat"));
    if (!AChoice.InitialDir.isEmpty())
        dlg.setDirectory(AChoice.InitialDir);
    if (!AChoice.FileName.isEmpty())
        dlg.selectFile(AChoice.FileName);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The dialog gives only the names its filter shows once one typed name
    // matches it: the names typed or chosen are read from its field, and
    // every file is recognised by its content later.
    QStringList files;
    if (const auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        files = TypedFileNames(edit->text(), dlg.directory().absolutePath());
    for (const QString& f : dlg.selectedFiles())
        if (!files.contains(f) && !QFileInfo(f).isDir())
            files << f;
    // Every name chosen that is no folder stays, whatever it is: a named
    // pipe, a link to nothing or a loop of links is listed with the reason
    // it cannot be imported, never dropped without a word.
    AChoice.Files.clear();
    for (const QString& f : files) {
        const QFileInfo fi(f);
        if (!fi.isDir() && (fi.exists() || fi.isSymLink()))
            AChoice.Files << f;
    }
    AChoice.FilterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return !AChoice.Files.isEmpty();
}

// The feedback of the import thread: status texts and progress are queued
// to the form; boxes, the overwrite question and the result window run on
// the GUI thread while the import waits for them, or until the form goes
// (a box then counts as dismissed, the question as "No").
namespace {
using TWorkerStatusHook = TProcessHook<TMainForm, TMainForm::TWorkerStatusObserver>;
}  // namespace

TMainForm::TWorkerStatusObserver TMainForm::SetWorkerStatusObserver(TWorkerStatusObserver AObserver)
{
    return TWorkerStatusHook::Set(std::move(AObserver));
}

class TWorkerFeedback : public TImportFeedback {
public:
    TWorkerFeedback(TMainForm* AForm, const std::atomic<bool>& ACancel) : FForm(AForm), FCancel(ACancel) {}

    void Status(const QString& AText) override
    {
        QMetaObject::invokeMethod(FForm, [f = FForm, AText] { f->SetStatus(AText); }, Qt::QueuedConnection);
        if (TWorkerStatusHook::Get())
            TWorkerStatusHook::Get()(AText);
    }
    void Progress(int64_t ADone, int64_t ATotal) override
    {
        const int permille = ATotal > 0 ? int(std::min<int64_t>(ADone, ATotal) * 1000 / ATotal) : 0;
        if (permille == FPermille)
            return;
        FPermille = permille;
        QMetaObject::invokeMethod(FForm, [f = FForm, permille] { f->SetProgress(permille); }, Qt::QueuedConnection);
    }
    void Writing() override
    {
        FPermille = -1;
        QMetaObject::invokeMethod(FForm, [f = FForm] { f->SetWriting(); }, Qt::QueuedConnection);
    }
    void WritingEnded() override
    {
        FPermille = 1000;
        QMetaObject::invokeMethod(FForm, [f = FForm] { f->SetProgress(1000); }, Qt::QueuedConnection);
    }
    void FileEnded(const TImportResult& AResult) override
    {
        QMetaObject::invokeMethod(FForm, [f = FForm, AResult] { f->AddResult(AResult); }, Qt::QueuedConnection);
    }
    bool Cancelled() const override { return FCancel.load(); }
    bool BeginReplace() override { return FForm->BeginReplace(); }
    void ReplaceEnded() override { FForm->ReplaceEnded(); }
    void BatchEnding() override { FForm->BatchEnding(); }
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
        // The import does not wait for the result window: it reads the
        // file on a thread of its own, and the batch ends meanwhile.
        QMetaObject::invokeMethod(FForm, [f = FForm, AFileName] { f->ShowResult(AFileName); }, Qt::QueuedConnection);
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
    FFileChooser = RunOpenDialog;
    // set 1 of a written file in the result window, made on first use and
    // reused; a closed window is gone and the next import makes a new one
    FResultViewer = [this](const QString& AFileName) { StartPreview(AFileName); };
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
    PlaceOnScreen();
}

TMainForm::~TMainForm()
{
    if (FWorker.joinable()) {
        FCancel = true;
        FWorkerFeedback->Abort();
        FWorker.join();
    }
    if (FPreviewThread.joinable())
        FPreviewThread.join();
    delete FWaveForm.data();
    const QString app = AppTitle();
    TAskedSettingsSave asked;   // the program's exit: a failed save is told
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
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 8);
    outer->setSpacing(6);
    // All but the row of buttons scrolls where the screen is smaller than
    // the controls (the smallest screen at a large scale): the window keeps
    // to its screen, and its buttons stay in view.
    auto* area = new TFittedScrollArea(this);
    area->Room = [this] { return ContentRoom(); };
    FContentArea = area;
    FContentArea->setFrameShape(QFrame::NoFrame);
    FContentArea->setFocusPolicy(Qt::NoFocus);
    FContentArea->setWidgetResizable(true);
    auto* content = new QWidget(FContentArea);
    auto* main = new QVBoxLayout(content);
    main->setContentsMargins(0, 0, 0, 0);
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

    // The results of the last batch, below the file information; the
    // splitter between them and the window's size are the user's.
    auto* grpResults = new QGroupBox(QStringLiteral("&Import results:"), this);
    auto* resultsLayout = new QVBoxLayout(grpResults);
    FResults = new QTableWidget(0, 3, grpResults);
    FResults->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Result"), QStringLiteral("Notes")});
    FResults->verticalHeader()->hide();
    FResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    FResults->setWordWrap(true);
    FResults->setItemDelegate(new TWrapDelegate(FResults));
    FResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FResults->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // (a scroll bar that comes and goes would change the notes' width)
    FResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FResults->horizontalHeader()->setStretchLastSection(true);
    FResults->horizontalHeader()->setHighlightSections(false);
    // a new width of the notes changes how high their rows must be (once
    // the view has taken the new width: the signal comes before it has)
    connect(FResults->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { FitRowsToNotes(); },
            Qt::QueuedConnection);
    resultsLayout->addWidget(FResults);
    // Ctrl+C copies the chosen rows as text, one row a line, the columns
    // apart by tabs.
    auto* copy = new QShortcut(QKeySequence::Copy, FResults, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] {
        QStringList lines;
        for (int r = 0; r < FResults->rowCount(); ++r) {
            if (!FResults->item(r, 0) || !FResults->item(r, 0)->isSelected())
                continue;
            QStringList cells;
            for (int c = 0; c < FResults->columnCount(); ++c)
                cells << FResults->item(r, c)->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines << cells.join(QLatin1Char('\t'));
        }
        if (!lines.isEmpty())
            QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    });

    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setChildrenCollapsible(false);
    FSplitter->addWidget(grpInfo);
    FSplitter->addWidget(grpResults);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 1);
    main->addWidget(FSplitter, 1);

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
    gs->addWidget(BuddyLabel(QStringLiteral("m&ultiplied by 10^x, with x="), FEdScale10), 1, 0);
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
    FChkThreshold = new QCheckBox(QStringLiteral("Fi&nd threshold crossing"), grpTrigger);
    FEdPretrigger = new QLineEdit(grpTrigger);
    gt->addWidget(BuddyLabel(QStringLiteral("&Threshold [mV]:"), FEdThreshold), 0, 0);
    gt->addWidget(FEdThreshold, 0, 1, 1, 2);
    gt->addWidget(FChkThreshold, 1, 0, 1, 3);
    gt->addWidget(BuddyLabel(QStringLiteral("Pretrigger &offset:"), FEdPretrigger), 2, 0);
    gt->addWidget(FEdPretrigger, 2, 1);
    gt->addWidget(new QLabel(QStringLiteral("(samples)")), 2, 2);
    row->addWidget(grpTrigger, 0);
    main->addLayout(row);

    // The status line shows a few lines at most and scrolls the rest (a
    // batch's summary can be long): the window keeps its size, and its
    // buttons stay where they are.
    FStatusArea = new QScrollArea(this);
    FStatusArea->setFrameShape(QFrame::NoFrame);
    FStatusArea->setFocusPolicy(Qt::NoFocus);
    FStatusArea->setWidgetResizable(true);
    FStatusArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FStatusArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FStatusArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FPnStatus = new TPanelStatus(FStatusArea->viewport());
    FPnStatus->SetHeader(QStringLiteral("Status:"));
    // (the header beside the first line of a long text, which scrolls)
    FPnStatus->HeaderLabel()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FPnStatus->HeaderLabel()->setContentsMargins(0, FPnStatus->StatusPanel()->frameWidth(), 0, 0);
    FStatusArea->setWidget(FPnStatus);
    FPnStatus->installEventFilter(this);
    main->addWidget(FStatusArea);

    auto* buttons = new QHBoxLayout;
    FBtnHelp = new TBtnHelp(this);
    FBtnHelp->SetHelpJump(QString::fromLatin1(HelpTopic));
    FBtnInfo = new TBtnInfo(this);
    FBtnStart = new QPushButton(QStringLiteral("&Create TRA-file"), this);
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
    FContentArea->setWidget(content);
    // (its least size follows the controls': a longer file name, say)
    content->installEventFilter(this);
    outer->addWidget(FContentArea, 1);
    outer->addLayout(buttons);

    // Each edit is as wide as its longest value (seven digits in "%0.7g",
    // with the decimal separator and the exponent the format may need).
    const QString sep = QLocale().decimalPoint();
    const QStringList floats = {QStringLiteral("0") + sep + QStringLiteral("0008888888"),
                                QStringLiteral("8") + sep + QStringLiteral("888888e-08"), QStringLiteral("8888888")};
    FEdScale->setFixedWidth(EditWidthFor(FEdScale, floats));
    FEdThreshold->setFixedWidth(EditWidthFor(FEdThreshold, floats));
    FEdScale10->setFixedWidth(EditWidthFor(FEdScale10, {QStringLiteral("-20"), QStringLiteral("-88")}));
    FEdPretrigger->setFixedWidth(EditWidthFor(FEdPretrigger, {QStringLiteral("-8888")}));
    InstallEditKeyFilter(FEdScale, kfDigits | kfFloat);
    InstallEditKeyFilter(FEdThreshold, kfDigits | kfFloat);
    InstallEditKeyFilter(FEdScale10, kfDigits | kfMinus);
    InstallEditKeyFilter(FEdPretrigger, kfDigits | kfMinus);
    for (QLineEdit* e : {FEdScale, FEdScale10, FEdThreshold, FEdPretrigger})
        ConnectEditExit(e, this, [this, e] { EdExit(e); });
    connect(FCobRange, &QComboBox::activated, this, [this](int i) {
        FSettings.RangeIndex = i;
        UpdateMainControls();
    });
    connect(FChkThreshold, &QCheckBox::toggled, this, [this] { UpdateMainControls(); });
    connect(FBtnStart, &QPushButton::clicked, this, &TMainForm::BtnStartClick);
    FBtnStart->installEventFilter(this);
    connect(FBtnExit, &QPushButton::clicked, this, &QWidget::close);
}

void TMainForm::PlaceOnScreen()
{
    // 517 x 600 at 96 dpi (wider when the controls need it), never larger
    // than the screen, centred on it; the user may resize it. (Once the
    // controls hold their first texts and their layouts are brought up to
    // date: their least size is known.)
    for (QWidget* w : FContentArea->widget()->findChildren<QWidget*>())
        w->updateGeometry();
    FContentArea->widget()->layout()->activate();
    const double scale = logicalDpiX() / 96.0;
    QSize size(std::max(int(517 * scale + 0.5), minimumSizeHint().width()),
               std::max(int(600 * scale + 0.5), minimumSizeHint().height()));
    if (QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        size = size.boundedTo(avail.size() - QSize(16, 48));
        resize(size);
        move(avail.center() - rect().center());
    } else {
        resize(size);
    }
}

QSize TMainForm::ContentRoom() const
{
    // What the screen holds beside the row of buttons and the margins.
    const QScreen* s = screen();
    if (!s)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QMargins m = layout()->contentsMargins();
    const int buttons = FBtnStart->sizeHint().height() + layout()->spacing();
    return s->availableGeometry().size() - QSize(16, 48) -
           QSize(m.left() + m.right(), m.top() + m.bottom() + buttons);
}

void TMainForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (QWindow* w = windowHandle(); w && !FScreenWatched) {
        FScreenWatched = true;
        connect(w, &QWindow::screenChanged, FContentArea, [this] { FContentArea->updateGeometry(); });
    }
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
    FitStatusArea();
    FStatusArea->verticalScrollBar()->setValue(0);
    FPnStatus->repaint();
}

void TMainForm::FitStatusArea()
{
    // The area (which keeps the panel as wide as itself) as high as the
    // panel, up to three whole lines of its text.
    if (FFittingStatus)
        return;
    FFittingStatus = true;
    const QLabel* text = FPnStatus->StatusLabel();
    const QFontMetrics fm(text->font());
    const int top = text->mapTo(FPnStatus, QPoint(0, 0)).y();
    // (a text of more lines scrolls: the area ends at the third line's
    // foot, the rest of the panel below it)
    const int h = std::min(FPnStatus->height(), top + fm.height() + 2 * fm.lineSpacing());
    if (FStatusArea->height() != h || FStatusArea->minimumHeight() != h)
        FStatusArea->setFixedHeight(h);
    FFittingStatus = false;
}

void TMainForm::SetProgress(int APermille)
{
    if (FProgress->maximum() != 1000)
        FProgress->setRange(0, 1000);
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
    // The result window goes with this one, and a file still being read for
    // it (the import's last, completed as Exit was pressed) is not shown:
    // it would come up after this window has gone, and keep the program
    // running.
    ++FPreviewGeneration;
    FPreviewNext.clear();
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
    bool ending = false;
    {
        std::lock_guard lock(FReplaceLock);
        ending = FBatchEnding;
    }
    // Cancel only while a cancel can act: once the batch's last file is in
    // place (or ended) the button is "Create TRA-file" again, disabled
    // until the import has ended.
    if (FImporting)
        FBtnStart->setText(ending ? QStringLiteral("&Create TRA-file") : QStringLiteral("&Cancel"));
    FBtnStart->setEnabled(FImporting ? !FCancel.load() && !ending : FFileValid);
    FEdPretrigger->setEnabled(edit && !FChkThreshold->isChecked());
    FEdScale->setText(FormatFloatLocal("%0.7g", FSettings.Scale));
    FEdScale10->setText(QString::number(FSettings.Scale10));
    FEdThreshold->setText(FormatFloatLocal("%0.7g", FSettings.Threshold));
    FEdPretrigger->setText(QString::number(FSettings.Pretrigger));
    FCobRange->setCurrentIndex(FSettings.RangeIndex >= 0 && FSettings.RangeIndex < MeasRangeCount ? FSettings.RangeIndex : -1);
}

bool TMainForm::ReadFloatEdit(const QString& AText, double& AValue)
{
    const QString t = AText.trimmed();
    bool ok = false;
    double d = QLocale().toDouble(t, &ok);
    if (!ok)
        d = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(d)) {
        MessageDlgOn(this, QStringLiteral("'%1' is not a valid floating point value").arg(AText), TMsgDlgType::mtError,
                     mbOK);
        return false;
    }
    AValue = d;
    return true;
}

void TMainForm::ShowClamped(const QString& AText)
{
    MessageDlgOn(this, AText, TMsgDlgType::mtInformation, mbOK);
}

void TMainForm::EdExit(QLineEdit* AEdit)
{
    // A value beyond its field's range is limited to it, shown, and said.
    const QString text = AEdit->text().trimmed();
    QString clamped;
    auto flt = [](double v) { return FormatFloatLocal("%0.7g", v); };
    if (AEdit == FEdScale || AEdit == FEdThreshold) {
        double v = 0;
        if (ReadFloatEdit(text, v)) {
            if (AEdit == FEdScale) {
                FSettings.Scale = ClampScale(v);
                if (v < 1e-6 || v > 1e6)
                    clamped = ClampedValueText(QStringLiteral("The scaling factor"), flt(1e-6), flt(1e6),
                                               QStringLiteral("mV/unit"), flt(FSettings.Scale));
            } else {
                FSettings.Threshold = ClampThreshold(v);
                if (std::fabs(v) < 1e-6 || std::fabs(v) > 1000)
                    clamped = ClampedValueText(QStringLiteral("The threshold"), flt(1e-6), flt(1000),
                                               QStringLiteral("mV"), flt(FSettings.Threshold));
            }
        }
    } else {
        bool ok = false;
        const qlonglong v = QLocale().toLongLong(text, &ok);
        if (!ok) {
            MessageDlgOn(this, QStringLiteral("'%1' is not a valid integer value").arg(text), TMsgDlgType::mtError,
                         mbOK);
        } else if (AEdit == FEdScale10) {
            FSettings.Scale10 = ClampScale10(v);
            if (FSettings.Scale10 != v)
                clamped = ClampedValueText(QStringLiteral("The power of ten"), QStringLiteral("-20"),
                                           QStringLiteral("20"), QString(), QString::number(FSettings.Scale10));
        } else {
            FSettings.Pretrigger = ClampPretrigger(v);
            if (FSettings.Pretrigger != v)
                clamped = ClampedValueText(QStringLiteral("The pretrigger offset"), QStringLiteral("-8192"),
                                           QStringLiteral("8192"), QStringLiteral("samples"),
                                           QString::number(FSettings.Pretrigger));
        }
    }
    // the value used is shown before the message takes the focus
    UpdateMainControls();
    if (!clamped.isEmpty())
        ShowClamped(clamped);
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
    if (FContentArea && AObject == FContentArea->widget() && AEvent->type() == QEvent::LayoutRequest)
        FContentArea->updateGeometry();
    if (AObject == FLvFileInfo->viewport() && AEvent->type() == QEvent::Resize)
        FitLastColumn();
    // the panel's height follows its text and width: the area follows it
    if (FPnStatus && AObject == FPnStatus && AEvent->type() == QEvent::Resize)
        FitStatusArea();
    // A press on the button while an import runs is that import's Cancel:
    // should the import end before the release, the click starts nothing.
    if (FBtnStart && AObject == FBtnStart && (AEvent->type() == QEvent::MouseButtonPress ||
                                 (AEvent->type() == QEvent::KeyPress &&
                                  (static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Space ||
                                   static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Return ||
                                   static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Enter))))
        FPressedWhileImporting = FImporting;
    return QWidget::eventFilter(AObject, AEvent);
}

bool TMainForm::LoadFile(const QString& AFileName, QString* AReason)
{
    // The content tells the reader, not the dialog's filter; of a text
    // file only what the list shows is read.
    FAnyReader = MakeImportReader(AFileName);
    TBoxCollector quiet;
    TImportFeedback& feedback = AReason ? static_cast<TImportFeedback&>(quiet) : *this;
    if (!ReadImportFile(*FAnyReader, AFileName, feedback, true)) {
        if (AReason)
            *AReason = quiet.Texts.join(QLatin1Char('\n'));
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

bool TMainForm::ChooseImportReader(const QString& AFileName, QString* AReason)
{
    FFileName = AFileName;
    // Import is possible only with a file that was read.
    FFileValid = LoadFile(AFileName, AReason);
    if (FFileValid)
        SetStatus(QStringLiteral("Click on \"Create\" to write TRA-file."));
    else
        SetStatus(QStringLiteral("%1 cannot be imported.").arg(QFileInfo(AFileName).fileName()));
    UpdateMainControls();
    return FFileValid;
}

TfmWaveForm* TMainForm::WaveForm() const
{
    return FWaveForm && FWaveForm->isVisible() ? FWaveForm.data() : nullptr;
}

void TMainForm::BtnBrowseBtnClick()
{
    // (a result still being read for the window is not shown)
    ++FPreviewGeneration;
    FPreviewNext.clear();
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
    FResults->setRowCount(0);
    FRefused.clear();
    if (FChoice.Files.size() == 1) {
        // One box, and the file's row in the results: why nothing can be
        // imported stays in view.
        TImportResult r;
        if (!ChooseImportReader(FChoice.Files.first(), &r.Reason)) {
            r.InputFile = FChoice.Files.first();
            r.OutputFile = ImportOutputName(r.InputFile);
            r.Outcome = TImportOutcome::ioRefused;
            AddResult(r);
            Error(r.Reason);
        }
        return;
    }
    // Of several files, one that cannot be read blocks none of the others:
    // it is listed as refused (no box) and the first that reads is shown.
    const qsizetype chosen = FChoice.Files.size();
    while (!FChoice.Files.isEmpty()) {
        TImportResult r;
        if (ChooseImportReader(FChoice.Files.first(), &r.Reason))
            break;
        r.InputFile = FChoice.Files.takeFirst();
        r.OutputFile = ImportOutputName(r.InputFile);
        r.Outcome = TImportOutcome::ioRefused;
        FRefused.push_back(r);
        AddResult(r);
    }
    if (FChoice.Files.isEmpty()) {
        FFileName = QString::fromLatin1(NoFile);
        FFileValid = false;
        SetStatus(QStringLiteral("None of the %1 files can be imported.").arg(chosen));
    } else if (!FRefused.empty()) {
        SetStatus(QStringLiteral("%1 of the %2 files refused (see the import results). Click on \"Create\" to write "
                                 "the TRA-files of the others.")
                      .arg(FRefused.size())
                      .arg(chosen));
    }
    UpdateMainControls();
}

std::vector<QStringList> TMainForm::SharedOutputs(const QStringList& AFiles)
{
    std::vector<QStringList> groups;
    QHash<QString, size_t> at;
    for (const QString& f : AFiles) {
        // (a file refused for what it is writes nothing: it shares no output)
        if (!InputRefusalReason(f).isEmpty())
            continue;
        // the file the output would be, whatever name leads to it
        const QString out = ImportFileIdentity(ImportOutputName(f));
        const auto it = at.constFind(out);
        if (it == at.constEnd()) {
            at.insert(out, groups.size());
            groups.push_back({f});
        } else {
            groups[*it] << f;
        }
    }
    std::erase_if(groups, [](const QStringList& g) { return g.size() < 2; });
    return groups;
}

void TMainForm::BtnStartClick()
{
    if (FImporting) {
        FPressedWhileImporting = false;
        CancelImport();
        return;
    }
    // Pressed as Cancel, released once the import had ended: no new import.
    if (std::exchange(FPressedWhileImporting, false))
        return;
    if (!FFileValid || FChoice.Files.isEmpty())
        return;
    // Files whose outputs are one file: none of them is imported (each
    // would overwrite the other's output), and the user says once whether
    // the others are.
    QStringList files = FChoice.Files;
    std::vector<TImportResult> shared;
    if (const std::vector<QStringList> groups = SharedOutputs(files); !groups.empty()) {
        QStringList lines;
        for (const QStringList& g : groups) {
            QStringList names;
            for (const QString& f : g)
                names << QFileInfo(f).fileName();
            const QString out = ImportOutputName(g.first());
            lines << QStringLiteral("%1 would %2 be written to %3.")
                         .arg(names.join(QStringLiteral(", ")),
                              g.size() == 2 ? QStringLiteral("both") : QStringLiteral("all"), out);
            for (const QString& f : g) {
                files.removeAll(f);
                TImportResult r;
                r.InputFile = f;
                r.OutputFile = out;
                r.Outcome = TImportOutcome::ioRefused;
                QStringList others = names;
                others.removeAll(QFileInfo(f).fileName());
                r.Reason = QStringLiteral("Its output %1 is also the output of %2 in this batch; none of them is "
                                          "imported, so that no file of the batch overwrites another's output.")
                               .arg(out, others.join(QStringLiteral(", ")));
                shared.push_back(r);
            }
        }
        if (files.isEmpty()) {
            MessageDlgOn(this,
                         lines.join(QLatin1Char('\n')) +
                             QStringLiteral("\n\nNothing is imported: no file of a batch may overwrite another's output. "
                                            "Rename the files, or import them one at a time."),
                         TMsgDlgType::mtError, mbOK);
            return;
        }
        TPromptRequest ask;
        ask.Text = lines.join(QLatin1Char('\n')) +
                   QStringLiteral("\n\nThese %1 files are not imported, so that no file of the batch overwrites "
                                  "another's output.\nImport the other %2?")
                       .arg(shared.size())
                       .arg(files.size() == 1 ? QStringLiteral("file") : QStringLiteral("%1 files").arg(files.size()));
        ask.Type = TMsgDlgType::mtConfirmation;
        ask.Buttons = mbYes | mbNo;
        ask.Parent = this;
        // (the buttons say what they do)
        ask.Captions = {{mrYes, QStringLiteral("&Import the rest")}, {mrNo, QStringLiteral("Import &none")}};
        if (ShowPrompt(ask) != mrYes)
            return;
    }
    TImportSettings s = FSettings;
    s.FindThreshold = FChkThreshold->isChecked();
    FCancel = false;
    FBatchEnding = false;
    FImporting = true;
    FBtnStart->setText(QStringLiteral("&Cancel"));
    FProgress->setRange(0, 1000);
    FProgress->setValue(0);
    FProgress->show();
    FResults->setRowCount(0);
    FWrittenOutputs.clear();
    // (the files of the selection that were refused stay listed, and those
    // that share an output are listed with them)
    FBatchResults.clear();
    for (const std::vector<TImportResult>* rows : {&FRefused, &shared})
        for (const TImportResult& r : *rows)
            AddResult(r);
    FOwnRows = int(FBatchResults.size());
    // The import's own first status, shown now: the thread's texts arrive
    // through the event loop, and on a busy machine it may be a while
    // before the first does; until then the line would still give the
    // outcome of the import before ("... completed.") while this one runs.
    SetStatus(QStringLiteral("Reading ") + QFileInfo(files.first()).fileName() + QStringLiteral(" ..."));
    UpdateMainControls();
    FWorkerFeedback = std::make_unique<TWorkerFeedback>(this, FCancel);
    FWorker = std::thread([this, s, files, feedback = FWorkerFeedback.get()] {
        TImportJob job(s, *feedback);
        job.RunBatch(files);
        QMetaObject::invokeMethod(this, [this] { FinishImport(); }, Qt::QueuedConnection);
    });
}

void TMainForm::CancelImport()
{
    if (!FImporting || FCancel)
        return;
    bool replacing = false;
    {
        std::lock_guard lock(FReplaceLock);
        // nothing left that a cancel could stop: the import's own last
        // status stands
        if (FBatchEnding)
            return;
        replacing = FReplacing;
        FCancel = true;
    }
    // A rename under way is never stopped halfway: its file completes, and
    // the batch stops after it.
    SetStatus(replacing ? QStringLiteral("Cancelling once the file being renamed is in place ...")
                        : QStringLiteral("Cancelling ..."));
    UpdateMainControls();
}

bool TMainForm::BeginReplace()
{
    {
        std::lock_guard lock(FReplaceLock);
        if (FCancel)
            return false;
        FReplacing = true;
    }
    QMetaObject::invokeMethod(this, [this] { UpdateMainControls(); }, Qt::QueuedConnection);
    return true;
}

void TMainForm::ReplaceEnded()
{
    {
        std::lock_guard lock(FReplaceLock);
        FReplacing = false;
    }
    QMetaObject::invokeMethod(this, [this] { UpdateMainControls(); }, Qt::QueuedConnection);
}

void TMainForm::BatchEnding()
{
    {
        std::lock_guard lock(FReplaceLock);
        FBatchEnding = true;
    }
    QMetaObject::invokeMethod(this, [this] { UpdateMainControls(); }, Qt::QueuedConnection);
}

void TMainForm::FinishImport()
{
    if (FWorker.joinable())
        FWorker.join();
    FWorkerFeedback.reset();
    FImporting = false;
    // (a press still held is the import's Cancel; one that let go, or was
    // undone by a disabled button, is over)
    if (!FBtnStart->isDown())
        FPressedWhileImporting = false;
    FBtnStart->setText(QStringLiteral("&Create TRA-file"));
    FProgress->hide();
    // The summary counts the refused files of the selection too.
    if (FOwnRows > 0 && FBatchResults.size() > 1)
        SetStatus(BatchSummaryText(FBatchResults));
    UpdateMainControls();
    emit ImportFinished();
    if (FCloseWhenDone)
        close();
}

void TMainForm::Error(const QString& AText)
{
    MessageDlgOn(this, AText, TMsgDlgType::mtError, mbOK);
}

void TMainForm::Information(const QString& AText)
{
    MessageDlgOn(this, AText, TMsgDlgType::mtInformation, mbOK);
}

void TMainForm::Warning(const QString& AText)
{
    MessageDlgOn(this, AText, TMsgDlgType::mtWarning, mbOK);
}

TOverwriteAnswer TMainForm::ConfirmOverwrite(const QString& AFileName, bool ABatch)
{
    // (asked while the import holds the output's writer lock)
    QString text = OverwriteQuestionText(AFileName, IsWriteProtected(AFileName));
    // A file this batch wrote (under another name of the same file, a
    // link): the question says so.
    struct stat st;
    if (::stat(QFile::encodeName(AFileName).constData(), &st) == 0)
        for (const auto& [dev, ino, input] : FWrittenOutputs)
            if (dev == uint64_t(st.st_dev) && ino == uint64_t(st.st_ino)) {
                text = QStringLiteral("This batch wrote \"%1\" from %2 a moment ago.\n").arg(AFileName, input) + text;
                break;
            }
    const int r = MessageDlgOn(this, text, TMsgDlgType::mtConfirmation,
                               mbYes | mbNo | (ABatch ? uint32_t(mbYesToAll | mbNoToAll) : 0u));
    if (r == mrYesToAll)
        return TOverwriteAnswer::oaYesToAll;
    if (r == mrNoToAll)
        return TOverwriteAnswer::oaNoToAll;
    return r == mrYes ? TOverwriteAnswer::oaYes : TOverwriteAnswer::oaNo;
}

void TMainForm::SetWriting()
{
    // No measure of how far: a busy bar.
    FProgress->setRange(0, 0);
}

void TMainForm::AddResult(const TImportResult& AResult)
{
    if (FImporting) {
        FBatchResults.push_back(AResult);
        struct stat st;
        if (ImportCompleted(AResult.Outcome) && ::stat(QFile::encodeName(AResult.OutputFile).constData(), &st) == 0)
            FWrittenOutputs.emplace_back(uint64_t(st.st_dev), uint64_t(st.st_ino), AResult.InputFile);
    }
    const int row = FResults->rowCount();
    FResults->insertRow(row);
    const QString notes = ImportCompleted(AResult.Outcome) ? AResult.Notes.join(QLatin1Char('\n')) : AResult.Reason;
    const QString texts[] = {QFileInfo(AResult.InputFile).fileName(), ImportOutcomeText(AResult.Outcome), notes};
    for (int c = 0; c < 3; ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setToolTip(c == 0 ? AResult.InputFile : texts[c]);
        FResults->setItem(row, c, item);
    }
    FitRowsToNotes();
    FResults->scrollToItem(FResults->item(row, 0));
}

void TMainForm::FitRowsToNotes()
{
    if (FFittingRows)
        return;
    FFittingRows = true;
    FResults->resizeRowsToContents();
    FFittingRows = false;
}

void TMainForm::ShowResult(const QString& AFileName)
{
    if (FResultViewer)
        FResultViewer(AFileName);
}

QRect TMainForm::ButtonRow() const
{
    int top = INT_MAX, bottom = INT_MIN;
    for (const QWidget* b : std::initializer_list<const QWidget*>{FBtnHelp, FBtnInfo, FBtnStart, FBtnExit}) {
        const QPoint at = b->mapToGlobal(QPoint(0, 0));
        top = std::min(top, at.y());
        bottom = std::max(bottom, at.y() + b->height() - 1);
    }
    return QRect(QPoint(frameGeometry().left(), top), QPoint(frameGeometry().right(), bottom));
}

void TMainForm::StartPreview(const QString& AFileName)
{
    if (FPreviewThread.joinable()) {
        FPreviewNext = AFileName;
        return;
    }
    struct TLoaded {
        std::unique_ptr<TTRBasicFile> File;
        QString Refusal;
    };
    FPreviewThread = std::thread([this, AFileName, generation = FPreviewGeneration] {
        auto loaded = std::make_shared<TLoaded>();
        loaded->File = TfmWaveForm::OpenPreviewFile(AFileName, 1, loaded->Refusal);
        QMetaObject::invokeMethod(
            this,
            [this, AFileName, generation, loaded] {
                PreviewLoaded(AFileName, generation, std::move(loaded->File), loaded->Refusal);
            },
            Qt::QueuedConnection);
    });
}

void TMainForm::PreviewLoaded(const QString& AFileName, uint64_t AGeneration, std::unique_ptr<TTRBasicFile> AFile,
                              const QString& ARefusal)
{
    if (FPreviewThread.joinable())
        FPreviewThread.join();
    // a later file of the batch replaces this one before it shows
    if (!FPreviewNext.isEmpty()) {
        StartPreview(std::exchange(FPreviewNext, QString()));
        return;
    }
    if (AGeneration != FPreviewGeneration)
        return;
    // a closed window is hidden until its deletion: it counts as gone (one
    // waiting for a box to close to come up does not)
    if (!FWaveForm || (!FWaveForm->isVisible() && !FWaveForm->ShowPending())) {
        if (FWaveForm)
            FWaveForm->deleteLater();
        FWaveForm = new TfmWaveForm();
        // never over this window's buttons
        FWaveForm->SetKeepFree([this] { return ButtonRow(); });
        FWaveForm->PlaceBeside(this);
    }
    FWaveForm->ShowWaveForm(std::move(AFile), AFileName, 1, ARefusal);
    emit PreviewShown();
}
