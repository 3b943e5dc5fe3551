/*
 * Leads the user through a modal wizard that transforms the sets of a transient file one after
 * another and writes an image for each set that can be transformed. RunAutoTransformWizard hands
 * the containers and callbacks to the wizard, and Sequence then builds one page at a time from the
 * step table, moving forward or back by the button that ended the step. Pages keep nothing between
 * steps: target folder, image options, replace permission, cancel flag, failure, written images
 * and skipped sets live in the wizard. The folder page must be passed before the run, because its
 * checks settle whether existing images may be replaced. The run page fills in the results and
 * presses Next itself, and the last page only reads them.
 */
#include "wavelet/wzautotra.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <exception>

#include "base/exceptions.h"
#include "base/regedit.h"
#include "base/ui/fmwait.h"
#include "base/ui/helpintf.h"
#include "base/ui/langcnst.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "diagram/grpexpbmp.h"
#include "storage/trgenopn.h"
#include "trview/trcntn.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

// %1 is the image's file name without its path, %2 the target folder with native separators.
QString SWzImageNameIsFolder = QStringLiteral(
    "The image %1 cannot be written in %2: a folder has that name.\n\nChoose another target folder, or rename "
    "or move that folder.");

// %1 is the file name, %2 a ready phrase such as "1 set" or "12 sets", %3 the reason given for the
// first skipped set.
QString SWzEverySetSkipped = QStringLiteral(
    "Every set of %1 would be skipped (%2), and no image would be written:\n\n%3\n\nChange the transform setup on "
    "the first page (Back), or start anyway?");
QString SWzCountCaption = QStringLiteral("Please wait");
QString SWzCountHeader = QStringLiteral("Looking at the sets the transformation would skip ...");
// %1 is the number skipped, %2 the number of sets, %3 the file name, %4 the first reason. Used
// when more than half, but not all, would be skipped.
QString SWzMostSetsSkipped = QStringLiteral(
    "%1 of the %2 sets of %3 would be skipped, and no image would be written of them. The first:\n\n%4\n\nChange "
    "the transform setup on the first page (Back), or start anyway?");

namespace {

const QString kTitle = QStringLiteral("Automatic Transformation to Images");

// Needed for file names and messages that go into rich text. Without it an ampersand or angle
// bracket in a name would be read as markup, and a name could even bring its own link tag into
// AutoLinkMarkup.
QString Escaped(const QString& s)
{
    return s.toHtmlEscaped();
}

// A path for a label: escaped, and breakable after each separator so a
// long path wraps instead of running out of the label.
QString PathMarkup(const QString& APath)
{
    QString p = Escaped(QDir::toNativeSeparators(APath));
    // U+200B is a zero-width space. Escaping comes first and its entities hold no separator, so
    // this replacement cannot split one. The result is for display only: used as a path, it would
    // carry the invisible characters along.
    p.replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B));
    return p;
}

// Digits are grouped as the user's locale does, so 12345 may read 12,345. For messages only;
// ImageFileName formats its set number without the locale.
QString Num(qint64 v)
{
    return QLocale().toString(v);
}

// Built on first use, so it is ready whenever SetFolderChooser is first called. Returned by
// reference because that function swaps the stored value.
TFolderChooser& FolderChooser()
{
    static TFolderChooser chooser;
    return chooser;
}

}  // namespace

// Replaces each link tag pair by an HTML anchor whose target is "link:" and a running number from
// 0, which AutoLinkIndex reads back when the link is clicked. Other markup passes through
// unchanged, so callers must escape names and messages before they put them in the text.
QString AutoLinkMarkup(const QString& AText)
{
    QString out;
    int n = 0, pos = 0;
    static const QString open = QStringLiteral("<link>"), close = QStringLiteral("</link>");
    while (pos < AText.size()) {
        const int a = AText.indexOf(open, pos);
        if (a < 0) {
            out += AText.mid(pos);
            break;
        }
        out += AText.mid(pos, a - pos);
        // The number is filled in before any of the caller's text is appended, so a percent sign
        // in a path is never taken for a place marker.
        out += QStringLiteral("<a href=\"link:%1\">").arg(n++);
        pos = a + open.size();
        const int b = AText.indexOf(close, pos);
        // A link without its closing tag runs to the end of the text, and the anchor is still
        // closed.
        if (b < 0) {
            out += AText.mid(pos) + QStringLiteral("</a>");
            break;
        }
        out += AText.mid(pos, b - pos) + QStringLiteral("</a>");
        pos = b + close.size();
    }
    out.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return out;
}

// Gives the number from a link made by AutoLinkMarkup, or -1 for anything else: "link:12" gives
// 12, "link:" and "link:12345" give -1. At most four digits are accepted, so the conversion to int
// cannot overflow.
int AutoLinkIndex(const QString& ALink)
{
    static const QRegularExpression re(QStringLiteral("^link:(\\d{1,4})$"));
    const QRegularExpressionMatch m = re.match(ALink);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// --- folder chooser ---------------------------------------------------------------

TFolderChooser SetFolderChooser(TFolderChooser AChooser)
{
    // After the swap the parameter holds the former chooser, so a caller can put it back later by
    // passing the returned value in again. An empty chooser brings the folder dialog back.
    std::swap(FolderChooser(), AChooser);
    return AChooser;
}

// Returns false and leaves Folder as it was when the user cancels the dialog. An installed chooser
// replaces the dialog entirely, and its answer and folder are passed on as they are.
bool SelectFolder(const QString& Caption, const QString& StartFolder, QString& Folder)
{
    if (FolderChooser())
        return FolderChooser()(Caption, StartFolder, Folder);
    // The folder dialog offers a new folder and an edit box; only existing
    // folders can be chosen.
    const QString chosen =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), Caption, StartFolder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return false;
    Folder = QDir::cleanPath(chosen);
    return true;
}

// --- sequence table ---------------------------------------------------------------

const std::array<TSeqData, AutoTrafoSteps>& AutoTrafoSequence()
{
    // The position in the table is the step number Sequence counts with. A new step needs
    // AutoTrafoSteps raised too: too many entries do not compile, while too few leave an entry
    // without a page factory. Each factory returns a new page that Sequence takes ownership of.
    static const std::array<TSeqData, AutoTrafoSteps> seq = {{
        {kTitle, QStringLiteral("Step 1: Please read information"),
         [](TfmAutoTrafoWizard* h) -> TfmAutoPage* { return new TfmAutoPage1(h); }},
        {kTitle, QStringLiteral("Step 2: Image Setup"),
         [](TfmAutoTrafoWizard* h) -> TfmAutoPage* { return new TfmAutoPage2(h); }},
        {kTitle, QStringLiteral("Step 3: Target folder for images"),
         [](TfmAutoTrafoWizard* h) -> TfmAutoPage* { return new TfmAutoPage3(h); }},
        {kTitle, QStringLiteral("Step 4: Transformation"),
         [](TfmAutoTrafoWizard* h) -> TfmAutoPage* { return new TfmAutoPage4(h); }},
        {kTitle, QStringLiteral("Step 5: Completed"),
         [](TfmAutoTrafoWizard* h) -> TfmAutoPage* { return new TfmAutoPage5(h); }},
    }};
    return seq;
}

// --- pages ----------------------------------------------------------------------------

TfmAutoPage::TfmAutoPage(TfmAutoTrafoWizard* AHost) : QWidget(nullptr), FHost(AHost) {}

// The derived pages call this first and then change buttons as they need. Sequence has enabled
// Next just before, so Enter normally goes on from a fresh page.
void TfmAutoPage::Init()
{
    QPushButton* next = FHost->BtnNext();
    next->setDefault(true);
    if (next->isEnabled())
        next->setFocus();
}

// Makes the label that fills the page from Top downward. The size comes from the host's client
// area because Init runs before SetClient places the page.
void TfmAutoLinkPage::CreateLinkLabel(int Top)
{
    FLinkLb = new QLabel(this);
    FLinkLb->setTextFormat(Qt::RichText);
    FLinkLb->setWordWrap(true);
    FLinkLb->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLinkLb->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    const QRect r = FHost->ClientAreaRect();
    // A rectangle made from two points includes both, hence the extra 1. In an area 500 wide the
    // label covers 32 to 467, which leaves 32 free on either side.
    FLinkLb->setGeometry(QRect(QPoint(32, Top), QPoint(r.width() - 1 - 32, r.height() - 1 - 16)));
}

void TfmAutoPage1::Init()
{
    TfmAutoPage::Init();
    // There is no step before this one. Sequence shows the button again for the next page.
    FHost->BtnPrev()->hide();
    CreateLinkLabel(16);
    const QString file = FHost->FTRContainer ? FHost->FTRContainer->FileName() : QString();
    FLinkLb->setText(AutoLinkMarkup(
        QStringLiteral("<b>Automatic Transformation to Images</b> runs the Transform on all waveforms in the current "
                       "TRA-file (%1) and produces one image per waveform (TRA-Index).<br><br><link>The "
                       "Transformation uses the current setup.</link><br><br>")
            .arg(PathMarkup(file))));
    // The text's one link opens the transform setup; with the file name
    // escaped, the text can hold no other.
    connect(FLinkLb, &QLabel::linkActivated, this, [this](const QString& link) {
        if (AutoLinkIndex(link) == 0 && FHost->FOnSetup)
            FHost->FOnSetup();
    });
}

// Shows the size and format kept in the wizard, which come from the saved settings or from an
// earlier visit to this page, so going back and forth loses no choice.
void TfmAutoPage2::Init()
{
    TfmAutoPage::Init();
    const QRect r = FHost->ClientAreaRect();
    FGrpBmpOpt = new TGrpExportBitmap(this);
    FGrpBmpOpt->PageImage = true;  // the images are pages: a size too small to be read is refused
    FGrpBmpOpt->setGeometry(32, 8, r.width() - 64, FGrpBmpOpt->height());
    FGrpBmpOpt->Initialize();
    FGrpBmpOpt->SetSizeInfo(FHost->FSizeInfo);
    FGrpBmpOpt->SetSaveOptionsImage(FHost->FSaveOptionsImage);
    FGrpBmpOpt->UpdateItems();
    // "Default" in the group's bottom row, at the right beside "Options...".
    FDefBtn = new QPushButton(QStringLiteral("&Default"), FGrpBmpOpt);
    FDefBtn->setObjectName(QStringLiteral("BtnDefault"));
    // Keeps Enter with Next, which the base Init made the default button.
    FDefBtn->setAutoDefault(false);
    // (The group places its own controls when it is first shown, so the
    // options button's place is taken from the group's width.)
    const QRect opt = FGrpBmpOpt->BtnImgOptions()->geometry();
    // Counted from the right edge: with a group 476 wide and an options button 100 wide, the left
    // edge is 476 - 10 - 100 - 8 - 90 = 268. The button then ends at 358, 8 before the options
    // button at 366.
    FDefBtn->setGeometry(FGrpBmpOpt->width() - 10 - opt.width() - 8 - 90, opt.y(), 90, opt.height());
    connect(FDefBtn, &QPushButton::clicked, this, [this] { DefaultClick(); });
}

// Starts from the options now in the group, so those of the other formats stay as they are; just
// the selected type, the PNG options and the size are reset. The wizard's own values change only
// in Finish.
void TfmAutoPage2::DefaultClick()
{
    TSaveOptionsImage o = FGrpBmpOpt->SaveOptionsImage();
    o.SelectedType = TValidImageFormat::vifPNG;
    o.PNG = TSaveOptionsPNG();
    FGrpBmpOpt->SetSizeInfo(PageImageSizeInfo());
    FGrpBmpOpt->SetSaveOptionsImage(o);
    FGrpBmpOpt->UpdateItems();
}

bool TfmAutoPage2::CanLeave()
{
    // the edits take what was typed last (their exit) before the check
    if (QWidget* f = QApplication::focusWidget(); f && FGrpBmpOpt->isAncestorOf(f))
        f->clearFocus();
    return FGrpBmpOpt->CheckBitmapSizeInRange();
}

// Sequence calls this after Next and after Back, but not after Cancel, so a cancelled wizard
// leaves the saved size and options alone.
void TfmAutoPage2::Finish()
{
    // The edits take what was typed last (their exit) before the group is read.
    if (QWidget* f = QApplication::focusWidget(); f && FGrpBmpOpt->isAncestorOf(f))
        f->clearFocus();
    FGrpBmpOpt->UpdateItems();
    FHost->FSizeInfo = FGrpBmpOpt->SizeInfo();
    FHost->FSaveOptionsImage = FGrpBmpOpt->SaveOptionsImage();
    // A named local, so it lives until both saves below are done.
    TAskedSettingsSave asked;   // the page's OK: a failed save is told
    SaveBitmapSizeInfo(FHost->FSizeInfo);
    SaveImageSaveOptions(FHost->FSaveOptionsImage);
}

void TfmAutoPage3::Init()
{
    TfmAutoPage::Init();
    // Leaving this page starts the run. Sequence sets the caption anew for each step, so it need
    // not be put back.
    FHost->BtnNext()->setText(QStringLiteral("&Start"));
    CreateLinkLabel(16);
    connect(FLinkLb, &QLabel::linkActivated, this, [this](const QString&) { ChooseFolder(); });
    ShowFolder();
}

// Called again after each change of folder. The path is escaped before the tags are turned into
// anchors, so the folder name is the one link in the text.
void TfmAutoPage3::ShowFolder()
{
    FLinkLb->setText(AutoLinkMarkup(QStringLiteral("Please specify target folder for images to be saved into. Click "
                                                   "on the folder name below to browse for another folder.<br><br>"
                                                   "Current target folder: <link>%1</link>")
                                        .arg(PathMarkup(FHost->FTargetFolder))));
}

// Three checks run in turn: too many skipped sets, folders in the way of image names, and images
// that would be replaced. Each can keep the user on the page by returning false; only when all are
// passed is the folder remembered for the next time.
bool TfmAutoPage3::CanLeave()
{
    // A permission given on an earlier press may have been for another folder or format, so it has
    // to be asked for again.
    FHost->FReplaceImages = false;
    // A window past the end of the sets (a setup made for other files)
    // would make a run of skipped sets: said before it starts. The count
    // reads every set's header (seconds for a database of many sets): its
    // wait window shows at once for many sets, else once it takes a while,
    // and its Cancel keeps the user here.
    TfmWait wait(FHost);
    QElapsedTimer counting;
    counting.start();
    const TfmAutoTrafoWizard::TSkipCount skip = FHost->CountSkippedSets([&](int32_t Done, int32_t Of) {
        if (wait.isHidden() && (Of >= TfmAutoTrafoWizard::CountWaitSets || counting.elapsed() >= 500))
            wait.Show(SWzCountCaption, SWzCountHeader);
        // No window has appeared yet, so the wizard would still take clicks. User input is held
        // back here, since a second press of the button would enter this check again while it is
        // counting.
        if (wait.isHidden()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        }
        // The product is formed in 64 bits because a large set number times 100 could pass the
        // 32-bit limit. The divisor is at least 1, as the first call may come with no sets at all.
        // 150 of 600 gives 25.
        wait.ProgressStatus(int(int64_t(Done) * 100 / std::max(Of, 1)), QString(), QString());
        // (the wizard takes no input while the wait window shows)
        QCoreApplication::processEvents();
        return !wait.Cancelled();
    });
    // (a cancel answered after the count's last look counts too)
    const bool cancelled = skip.Cancelled || wait.Cancelled();
    wait.Close();
    if (cancelled)
        return false;
    // Asks only when more than half would be skipped: 5 of 10 pass silently, 6 of 10 ask.
    // CountSkippedSets stops early once half the sets can be transformed, so whenever this holds
    // it has looked at all of them and the number shown is exact.
    if (skip.Skipped > 0 && 2 * int64_t(skip.Skipped) > skip.Sets) {
        const QString file = QFileInfo(FHost->FTRContainer->FileName()).fileName();
        TPromptRequest r;
        r.Type = TMsgDlgType::mtWarning;
        r.Buttons = mbYes | mbCancel;
        r.Parent = FHost;
        // All arguments go into one call, which fills the markers in a single pass, so a percent
        // sign in the file name or the reason is not taken for a marker. The container cannot be
        // null here: without one nothing is counted as skipped.
        r.Text = skip.Skipped == skip.Sets
                     ? SWzEverySetSkipped.arg(file,
                                              skip.Sets == 1 ? QStringLiteral("1 set")
                                                             : QStringLiteral("%1 sets").arg(Num(skip.Sets)),
                                              skip.FirstReason)
                     : SWzMostSetsSkipped.arg(Num(skip.Skipped), Num(skip.Sets), file, skip.FirstReason);
        r.Captions = {{mrYes, QStringLiteral("&Start anyway")}};
        // Cancel keeps the user here (Back leads to the setup).
        if (ShowPrompt(r) != mrYes)
            return false;
    }
    const QStringList existing = FHost->ExistingImages();
    // a folder by an image's name is never replaced: the user moves it or
    // chooses another target folder
    for (const QString& path : existing) {
        // A link that points to a folder counts as a folder here. A link whose target is gone does
        // not, and falls under the question about replacing below.
        if (!QFileInfo(path).isDir())
            continue;
        MessageDlg(SWzImageNameIsFolder.arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(FHost->FTargetFolder)),
                   TMsgDlgType::mtError, mbOK);
        return false;
    }
    if (!existing.isEmpty()) {
        TPromptRequest r;
        r.Type = TMsgDlgType::mtConfirmation;
        r.Buttons = mbYes | mbCancel;
        r.Parent = FHost;
        const QString folder = QDir::toNativeSeparators(FHost->FTargetFolder);
        const QString first = QFileInfo(existing.first()).fileName();
        if (existing.size() == 1) {
            r.Text = QStringLiteral("The image %1 in %2 would be replaced.\n\nReplace it?").arg(first, folder);
            r.Captions = {{mrYes, QStringLiteral("&Replace")}};
        } else {
            r.Text = QStringLiteral("%1 images in %2 would be replaced, the first %3.\n\nReplace them?")
                         .arg(Num(existing.size()), folder, first);
            r.Captions = {{mrYes, QStringLiteral("&Replace all")}};
        }
        // Cancel keeps the user here, free to choose another folder.
        if (ShowPrompt(r) != mrYes)
            return false;
        // Set only after a yes. The run passes it to the preview as ReplaceAutoFiles.
        FHost->FReplaceImages = true;
    }
    TfmAutoTrafoWizard::StoreTargetFolder(FHost->FTargetFolder);
    return true;
}

// The new folder is taken over only when the choice was confirmed; the label is then rebuilt to
// show it.
void TfmAutoPage3::ChooseFolder()
{
    QString folder = FHost->FTargetFolder;
    if (SelectFolder(QStringLiteral("Select target directory for image files"), FHost->FTargetFolder, folder)) {
        FHost->FTargetFolder = folder;
        ShowFolder();
    }
}

// Lays out the progress display and clears the results of any former run. The work itself starts
// in Run, once the page is in place.
void TfmAutoPage4::Init()
{
    TfmAutoPage::Init();
    const QRect r = FHost->ClientAreaRect();
    const int w = r.width(), h = r.height();
    FLbInfo = new QLabel(QStringLiteral("Please wait while creating images...\n\nDepending on the number of data sets "
                                        "and the transformation settings this process might take some time."),
                         this);
    FLbInfo->setWordWrap(true);
    FLbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLbInfo->setGeometry(16, 16, w - 32, 70);

    FGrpBox = new QGroupBox(QStringLiteral("Progress information:"), this);
    // The box sits at the bottom, but never over the text: the label ends at 85, so top is at
    // least 86. With a height of 300 it becomes 150, and the box is 300 - 150 - 12 = 138 high.
    const int top = std::max(FLbInfo->geometry().bottom() + 1, h - 150);
    FGrpBox->setGeometry(16, top, w - 32, h - top - 12);
    const int gw = FGrpBox->width();
    // Fields start at 16 + 110 = 126. In a box 468 wide they get 468 - 126 - 16 = 326, the same
    // margin on the right as on the left.
    const int labelW = 110, left = 16 + labelW, barW = gw - left - 16;
    auto addRow = [&](const QString& text, int y, QWidget* field) {
        auto* lb = new QLabel(text, FGrpBox);
        lb->setGeometry(16, y, labelW, 22);
        field->setGeometry(left, y, barW, 22);
    };
    FPnProgress = new QLabel(FGrpBox);
    FPnProgress->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // SetStatus gets file names unescaped, so the label must not look for markup in them.
    FPnProgress->setTextFormat(Qt::PlainText);
    FPbOne = new QProgressBar(FGrpBox);
    FPbAll = new QProgressBar(FGrpBox);
    for (QProgressBar* b : {FPbOne, FPbAll}) {
        b->setRange(0, 100);
        b->setValue(0);
    }
    addRow(QStringLiteral("Status:"), 26, FPnProgress);
    addRow(QStringLiteral("Progress:"), 58, FPbOne);
    addRow(QStringLiteral("Overall progress:"), 90, FPbAll);

    FHost->BtnPrev()->setEnabled(false);
    FHost->BtnNext()->setEnabled(false);
    FHost->BtnCancel()->setEnabled(true);
    // Sends the wizard's Cancel to this page while it is shown. The callback holds a pointer to
    // the page, so Sequence clears it before the page is destroyed.
    FHost->FOnCancel = [this](bool& CanClose) { CloseQuery(CanClose); };
    FHost->FCancelled = false;
    FHost->FFailedSet = 0;
    FHost->FFailedOf = 0;
    FHost->FFailure.clear();
    FHost->FImagesWritten.clear();
    FHost->FSkipped.clear();
}

// Called directly, Transformation could press Next before ExecuteStep waits for it. The page is
// the context of the queued call, so Qt drops the call if the page is gone by then.
void TfmAutoPage4::Run()
{
    // The run starts once the page is shown and the step waits.
    QMetaObject::invokeMethod(this, [this] { Transformation(); }, Qt::QueuedConnection);
}

void TfmAutoPage4::SetStatus(const QString& AText)
{
    FPnProgress->setText(AText);
    // Painted at once, because the work that follows may keep the event loop from running for a
    // while.
    FPnProgress->repaint();
}

// Answers the Cancel button during this step. It never lets the wizard close: a confirmed cancel
// leads to the last page, which tells what was written so far.
void TfmAutoPage4::CloseQuery(bool& CanClose)
{
    CanClose = false;
    if (FHost->FCancelled)
        return;
    // the question and the buttons of every wait window's Cancel
    if (MessageDlg(SAbortOperation, TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return;
    // The run only looks at this flag, in Progress, between the steps of the loop and while an
    // image is written, so it ends at the next of these points.
    FHost->FCancelled = true;
    // While a set runs, the run stops after it and goes on to the result.
    if (!FRunning)
        FHost->PressNext();
}

// Takes the percentage of the current set and shows it in both bars. The overall bar counts 100
// per set: set 3 at 40 percent gives 3 * 100 + 40 - 100 = 240.
void TfmAutoPage4::Progress(int32_t Value, bool& Cancel)
{
    FPbOne->setValue(Value);
    FPbAll->setValue(FCurrSet * 100 + Value - 100);
    // Serves the Cancel button, so the flag must be read after this and not before.
    QCoreApplication::processEvents();
    Cancel = FHost->FCancelled;
}

// Runs over all sets and leaves the outcome in the wizard for the last page. The file is opened
// here a second time to learn the number of sets, while the container is what moves from set to
// set. Each way out presses Next: the early return does so itself, later ones through the cleanup
// object.
void TfmAutoPage4::Transformation()
{
    TfmAutoTrafoWizard* host = FHost;
    const QString fileName = host->FTRContainer ? host->FTRContainer->FileName() : QString();
    bool exists = false;
    QString refusal;
    std::unique_ptr<TTRBasicFile> file = fileName.isEmpty() ? nullptr : OpenTRFile(fileName, exists, refusal);
    if (!file) {
        // why: the system's or the file layer's reason, or its content
        host->FFailure = QStringLiteral("The file %1 could not be opened.").arg(PathMarkup(fileName));
        if (!refusal.isEmpty())
            host->FFailure += QStringLiteral("<br>") + Escaped(refusal);
        else
            host->FFailure += exists ? QStringLiteral("<br>It is not a valid transient data file.")
                                     : QStringLiteral("<br>It does not exist.");
        // The cleanup object does not exist yet, so Next is pressed here. FFailedSet is still 0,
        // and the last page therefore names no set in its heading.
        host->PressNext();
        return;
    }
    FRunning = true;
    // Must come before the first RestoreWindow in the loop, which puts back the range and offset
    // taken here.
    host->KeepWindow();
    TPreviewDialog preview;
    // A PDF writer of the wizard's own lays out the page, so the images need
    // no printer and do not depend on the one selected.
    QPrinter layoutPrinter(QPrinter::HighResolution);
    layoutPrinter.setOutputFormat(QPrinter::PdfFormat);
    layoutPrinter.setResolution(600);
    preview.Printer = &layoutPrinter;
    preview.ReplaceAutoFiles = host->FReplaceImages;
    // a cancel while an image is written stops the write (no file left)
    preview.AutoStopped = [host] { return host->FCancelled; };
    TCntnWavelet* contour = host->FWVContainer;
    TProgressProc formerProgress;
    if (contour) {
        formerProgress = contour->WhileTransforming;
        contour->WhileTransforming = [this](int32_t v, bool& c) { Progress(v, c); };
    }
    // Whatever happens: the contour gets its progress back, the user's
    // window is put back, and the wizard goes on to the result.
    struct TCleanup {
        TfmAutoPage4* Page;
        TCntnWavelet* Contour;
        TProgressProc Former;
        ~TCleanup()
        {
            if (Contour)
                Contour->WhileTransforming = Former;
            Page->FHost->RestoreWindow();
            Page->FRunning = false;
            // the page goes back to where the user was before the result
            // shows, so it never shows the last (or a cancelled) set meanwhile
            if (Page->FHost->FOnRunEnded) {
                // Nothing may be thrown out of a destructor, as that would end the program. The
                // message becomes the failure text shown on the last page instead.
                try {
                    Page->FHost->FOnRunEnded();
                } catch (const Exception& e) {
                    Page->FHost->FFailure = Escaped(e.Message());
                } catch (const std::exception& e) {
                    Page->FHost->FFailure = Escaped(QString::fromUtf8(e.what()));
                }
            }
            Page->FHost->BtnPrev()->setEnabled(true);
            Page->FHost->PressNext();
        }
    } cleanup{this, contour, std::move(formerProgress)};
    const QString shortName = QFileInfo(fileName).fileName();
    // Records which set stopped the run and why. The text must already be markup with its names
    // escaped, as the last page shows it unchanged.
    auto fail = [&](int32_t n, const QString& markup) {
        host->FFailedSet = n;
        host->FFailedOf = FSets;
        host->FFailure = markup;
    };
    try {
        FSets = file->SetsOnFile();
        if (FSets <= 0)
            host->FFailure = QStringLiteral("The file %1 holds no sets.").arg(PathMarkup(fileName));
        // At least one set is assumed, since a range of 0 to 0 would turn the bar into a busy
        // indicator. Five sets give 0 to 500.
        FPbAll->setRange(0, FPbOne->maximum() * std::max(FSets, 1));
        for (int32_t n = 1; n <= FSets && !host->FCancelled; ++n) {
            FCurrSet = n;
            // Each set starts from the user's own range and offset, even if the transform of the
            // set before it changed them.
            host->RestoreWindow();
            host->FTRContainer->GotoSet(n);
            const QString image = host->ImageFileName(n);
            SetStatus(QStringLiteral("Transforming set %1 of %2 of %3...").arg(Num(n), Num(FSets), shortName));
            FPbOne->setValue(0);
            int startSample = 0;
            bool ok = false;
            QString failure, skip;
            // The attempt ends in one of three ways: a skip reason, which lets the run go on, a
            // failure text, or just a false result. The last two stop the run.
            try {
                ok = host->FOnRunTrafo && host->FOnRunTrafo(true, startSample);
                // A run whose transform was refused (memory) leaves no valid
                // contour, whatever it answered.
                if (ok && contour && !contour->GetWaveletValid() && !host->FCancelled)
                    ok = false;
            } catch (const ESetNotTransformable& e) {
                skip = e.Message();
            } catch (const Exception& e) {
                failure = e.Message();
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            // Looked at before the result, so that a transform broken off by the user is not
            // reported as skipped or failed.
            if (host->FCancelled)
                break;
            if (!skip.isEmpty()) {
                // this set's own limits: no image, and on with the next set;
                // the event loop is served as after a computed set, so its
                // Cancel is answered in a run of skipped sets too
                host->FSkipped.push_back({n, skip});
                // The answer is not needed, because the loop condition reads the same flag.
                bool cancel = false;
                Progress(100, cancel);
                continue;
            }
            if (!ok) {
                fail(n, failure.isEmpty()
                            ? QStringLiteral("The transformation of set %1 was refused or failed.").arg(Num(n))
                            : Escaped(failure));
                break;
            }
            SetStatus(QStringLiteral("Creating image %1...").arg(QFileInfo(image).fileName()));
            FPbOne->setValue(100);
            FPbAll->setValue(FCurrSet * 100);
            // Lets the status appear and a waiting Cancel be answered before the image is written.
            QCoreApplication::processEvents();
            const bool written = preview.Execute(host->FPreviewPaint, false, apmJPGHide, image);
            // An image that was finished in spite of the cancel still goes into the list below;
            // the loop then ends by its own condition.
            if (host->FCancelled && !written)
                break;
            // A reported success is not enough; the file must be there as well before it counts as
            // written.
            if (!written || !QFileInfo::exists(image)) {
                // with the reason its message gave (the system's: a full
                // disk, a folder in the way)
                const QString why = preview.ImageFailure.trimmed();
                fail(n, why.isEmpty()
                            ? QStringLiteral("The image %1 could not be written.").arg(PathMarkup(image))
                            : QStringLiteral("The image %1 could not be written:<br>%2")
                                  .arg(PathMarkup(image), Escaped(why)));
                break;
            }
            host->FImagesWritten << image;
        }
    } catch (const Exception& e) {
        fail(FCurrSet, Escaped(e.Message()));
    } catch (const std::exception& e) {
        fail(FCurrSet, Escaped(QString::fromUtf8(e.what())));
    }
}

namespace {

// The sets a run skipped and why, after a line break ("" for none): the
// first reasons in full, the numbers of the rest.
QString SkippedMarkup(const std::vector<TfmAutoTrafoWizard::TSkippedSet>& ASkipped)
{
    if (ASkipped.empty())
        return QString();
    // With 20 skipped sets the text gives the reasons of the first 3, the numbers of the next 12
    // and then an ellipsis. With 15 all are named and the line ends with a full stop.
    constexpr size_t kReasons = 3, kNumbers = 12;
    const size_t n = ASkipped.size();
    QString text = n == 1 ? QStringLiteral("<br><br>1 set was skipped:")
                          : QStringLiteral("<br><br>%1 sets were skipped:").arg(Num(int32_t(n)));
    for (size_t i = 0; i < std::min(n, kReasons); ++i)
        text += QStringLiteral("<br>") + Escaped(ASkipped[i].Reason);
    if (n > kReasons) {
        QStringList rest;
        for (size_t i = kReasons; i < std::min(n, kReasons + kNumbers); ++i)
            rest << Num(ASkipped[i].Set);
        text += QStringLiteral("<br>Sets also skipped: ") + rest.join(QStringLiteral(", ")) +
                (n > kReasons + kNumbers ? QStringLiteral(", ...") : QStringLiteral("."));
    }
    return text;
}

}  // namespace

// Builds the result text from what the run left behind. A cancel is looked at first, then a
// failure, and only without either is the run called completed. Just Finish can be pressed here.
void TfmAutoPage5::Init()
{
    TfmAutoPage::Init();
    FHost->BtnPrev()->setEnabled(false);
    FHost->BtnCancel()->setEnabled(false);
    CreateLinkLabel(80);
    const QString folder = PathMarkup(FHost->FTargetFolder);
    QString text;
    const int written = int(FHost->FImagesWritten.size());
    const QString count = written == 0   ? QStringLiteral("No image was written.")
                          : written == 1 ? QStringLiteral("1 image was written.")
                                         : QStringLiteral("%1 images were written.").arg(Num(written));
    const QString skipped = SkippedMarkup(FHost->FSkipped);
    if (FHost->FCancelled) {
        text = QStringLiteral("Automatic transformation cancelled by user.<br><br>") + count + skipped;
    } else if (!FHost->FFailure.isEmpty()) {
        // The failure text is markup already (its names escaped).
        const QString head = FHost->FFailedSet > 0
                                 ? QStringLiteral("<b>Automatic transformation stopped at set %1 of %2.</b>")
                                       .arg(Num(FHost->FFailedSet), Num(FHost->FFailedOf))
                                 : QStringLiteral("<b>Automatic transformation stopped.</b>");
        // Joined by plain concatenation, so percent signs in the failure text are not taken for
        // place markers.
        text = head + QStringLiteral("<br><br>") + FHost->FFailure + QStringLiteral("<br><br>") + count + skipped;
        // The folder is offered as a link only if something was written there.
        if (!FHost->FImagesWritten.isEmpty())
            text += QStringLiteral("<br><br>The images of the sets before it are in folder <link>%1</link>.").arg(folder);
    } else {
        const QString longName =
            FHost->FWVContainer ? FHost->FWVContainer->WvlHandler().Setup().strLong() : QStringLiteral("Wavelet");
        text = QStringLiteral("Automatic %1 transformation to images completed.<br><br>%2%3<br><br>You will find the "
                              "image files in folder <link>%4</link>.<br><br>")
                   .arg(Escaped(longName), count, skipped, folder);
    }
    FLinkLb->setText(AutoLinkMarkup(text));
    connect(FLinkLb, &QLabel::linkActivated, this, [this](const QString&) {
        // The folder goes to the desktop as a file URL, never into a command.
        OpenUrlWithDesktop(QUrl::fromLocalFile(FHost->FTargetFolder));
    });
}

// --- wizard ---------------------------------------------------------------------------

TfmAutoTrafoWizard::TfmAutoTrafoWizard(QWidget* AOwner) : TfmMSISetupSeq(AOwner)
{
    setFixedSize(S(540), S(410));
    BtnHelp()->SetHelpJump(QStringLiteral("Wavelet_AutoTrafo"));
    BtnHelp()->show();
    LoadTopImage(QStringLiteral("bmpWaveletWizard"));
    // Without stored options the images are written as PNG.
    if (!LoadImageSaveOptions(FSaveOptionsImage))
        FSaveOptionsImage.SelectedType = TValidImageFormat::vifPNG;
    LoadBitmapSizeInfo(FSizeInfo);  // the defaults when it cannot be read
}

TfmAutoTrafoWizard::~TfmAutoTrafoWizard() = default;

// The run and ExistingImages both use this name, so the files asked about are the files written.
// For "a.b.tra" and set 12 the name is "a.b_0000012" plus the format's extension. The zeros make
// names sort by set; a number of more than seven digits just gets longer.
QString TfmAutoTrafoWizard::ImageFileName(int32_t SetNo) const
{
    const QString stem = FTRContainer ? QFileInfo(FTRContainer->FileName()).completeBaseName() : QString();
    return QDir(FTargetFolder).filePath(stem + QStringLiteral("_") + QStringLiteral("%1").arg(SetNo, 7, 10, QLatin1Char('0')) +
                                        ImageFormatExt(FSaveOptionsImage.SelectedType));
}

// Looks up the image name of each set in the file under the folder and format now chosen. If the
// file cannot be opened the list is empty, and the run then reports the reason.
QStringList TfmAutoTrafoWizard::ExistingImages() const
{
    QStringList existing;
    const QString fileName = FTRContainer ? FTRContainer->FileName() : QString();
    bool exists = false;
    const std::unique_ptr<TTRBasicFile> file = fileName.isEmpty() ? nullptr : OpenTRFile(fileName, exists);
    if (!file)
        return existing;
    const int32_t sets = file->SetsOnFile();
    for (int32_t n = 1; n <= sets; ++n) {
        const QFileInfo fi(ImageFileName(n));
        // exists() follows a link and is false when its target is missing, so such a link is asked
        // for separately; its name is taken all the same.
        if (fi.exists() || fi.isSymLink())
            existing << fi.filePath();
    }
    return existing;
}

// Asks FSetRefusal about set after set without transforming any. Going is called now and then with
// the progress and stops the count by returning false. Without a file or an FSetRefusal nothing is
// counted, and the folder page asks no question.
TfmAutoTrafoWizard::TSkipCount TfmAutoTrafoWizard::CountSkippedSets(
    const std::function<bool(int32_t Done, int32_t Of)>& Going) const
{
    TSkipCount count;
    const QString fileName = FTRContainer ? FTRContainer->FileName() : QString();
    bool exists = false;
    const std::unique_ptr<TTRBasicFile> file =
        fileName.isEmpty() || !FSetRefusal ? nullptr : OpenTRFile(fileName, exists);
    if (!file)
        return count;
    count.Sets = std::max(0, file->SetsOnFile());
    const auto going = [&](int32_t Done) {
        if (Going && !Going(Done, count.Sets))
            count.Cancelled = true;
        return !count.Cancelled;
    };
    // Called before the first header is read, so the caller can show its wait window at once.
    if (!going(0))
        return count;
    QElapsedTimer served;
    served.start();
    for (int32_t n = 1; n <= count.Sets; ++n) {
        // a set whose header cannot be read is the run's to report
        if (file->ReadSetHeader(n)) {
            const QString reason = FSetRefusal(*file, n);
            // The counter is raised after the comparison, so only the first refusal leaves its
            // reason.
            if (!reason.isEmpty() && count.Skipped++ == 0)
                count.FirstReason = reason;
        }
        // half the sets or more transformed: nothing to ask, whatever the
        // rest would give
        if (2 * (int64_t(n) - count.Skipped) >= count.Sets)
            break;
        // The callback serves the event loop and may draw, so it is called at most about every 40
        // ms and not for each set.
        if (served.elapsed() >= 40) {
            if (!going(n))
                break;
            served.restart();
        }
    }
    return count;
}

namespace {
const QString kTargetFolderValue = QStringLiteral("AutoTrafoFolder");
}

// Gives the remembered folder only if it is still there. An empty result makes
// RunAutoTransformWizard use the folder of the data file.
QString TfmAutoTrafoWizard::LastTargetFolder()
{
    TUserRegistry reg;
    if (!reg.OpenApplicationKey(false))
        return QString();
    const QString folder = ReadStringOr(reg, kTargetFolderValue, QString());
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

// If the key cannot be opened nothing is stored and nothing is said; the next start then merely
// proposes another folder.
void TfmAutoTrafoWizard::StoreTargetFolder(const QString& AFolder)
{
    TUserRegistry reg;
    if (reg.OpenApplicationKey(true))
        reg.WriteString(kTargetFolderValue, AFolder);
}

// Only going forward asks the page for leave. CanLeave may show questions of its own, so a false
// answer needs no further message.
void TfmAutoTrafoWizard::NextClick()
{
    if (FPage && !FPage->CanLeave())
        return;
    TfmMSISetupSeq::NextClick();
}

// The base class must place the buttons first, as Help takes over the position it gave to Info.
void TfmAutoTrafoWizard::PlaceControls()
{
    TfmMSISetupSeq::PlaceControls();
    BtnHelp()->move(BtnInfo()->pos());
}

// Keeps only the range and offset of the user's setup. Without a getter the flag is false, and
// RestoreWindow then does nothing.
void TfmAutoTrafoWizard::KeepWindow()
{
    FWindowKept = bool(FGetSetup);
    if (FWindowKept) {
        const TTransformSetupRecord s = FGetSetup();
        FUserRange = s.Range;
        FUserOffset = s.Offset;
    }
}

void TfmAutoTrafoWizard::RestoreWindow()
{
    if (!FWindowKept || !FGetSetup || !FSetSetup)
        return;
    // The current setup is read again and just two fields are overwritten, so its other settings
    // stay as they are now.
    TTransformSetupRecord s = FGetSetup();
    s.Range = FUserRange;
    s.Offset = FUserOffset;
    FSetSetup(s);
}

// Ends the step from code as a click would. The button is enabled first, because a click on a
// disabled one does nothing and the run page has disabled it.
void TfmAutoTrafoWizard::PressNext()
{
    BtnNext()->setEnabled(true);
    BtnNext()->click();
}

// With no callback set the wizard closes at once. The run page sets one that asks the user and
// refuses to close.
void TfmAutoTrafoWizard::CancelClick()
{
    bool canClose = true;
    if (FOnCancel)
        FOnCancel(canClose);
    if (canClose)
        TfmMSISetupSeq::CancelClick();
}

TW2KUserSelection TfmAutoTrafoWizard::ExecuteWizard()
{
    return Execute([this](QObject*) { Sequence(); });
}

// Shows the steps until the index leaves the table, past the end by Finish, or until the user
// cancels. One page exists at a time, and its order of calls is fixed: Init, SetClient, Run, the
// wait in ExecuteStep, then Finish unless cancelled.
void TfmAutoTrafoWizard::Sequence()
{
    int i = 0;
    while (i >= 0 && i < AutoTrafoSteps) {
        const TSeqData& d = AutoTrafoSequence()[size_t(i)];
        LbTitle()->setText(d.Title);
        LbTitle()->adjustSize();
        LbHeader()->setText(d.Header);
        LbHeader()->adjustSize();
        // Pages hide, disable or rename these buttons, so each step starts from the same state
        // before its Init changes them.
        BtnCancel()->setEnabled(true);
        BtnCancel()->show();
        BtnPrev()->setEnabled(true);
        BtnPrev()->show();
        BtnNext()->setEnabled(true);
        BtnNext()->setText(i == AutoTrafoSteps - 1 ? SFinishMenu : SNextMenu);
        FStep = i;
        std::unique_ptr<TfmAutoPage> page(d.FormClass(this));
        FPage = page.get();
        page->Init();
        SetClient(page.get());
        page->Run();
        if (OnStepShown)
            OnStepShown(*this, i);
        const TW2KUserSelection s = ExecuteStep();
        if (s != usCancel)
            page->Finish();
        // Both still refer to the page, so they are cleared before it is destroyed.
        FOnCancel = nullptr;
        FPage = nullptr;
        page.reset();
        if (s == usCancel)
            break;
        i += s == usNext ? 1 : -1;
    }
    // Tells that no step is active any more.
    FStep = -1;
}

// --- start --------------------------------------------------------------------------

void RunAutoTransformWizard(TTRDiagramContainer* ATRContainer, TCntnWavelet* AWVContainer,
                            std::function<void()> AOnSetup, TOnPrintEvent APreviewPaint, TRunTrafo AOnRunTrafo,
                            std::function<TTransformSetupRecord()> AGetSetup,
                            std::function<void(const TTransformSetupRecord&)> ASetSetup, QWidget* AOwner,
                            std::function<void()> AOnRunEnded,
                            std::function<QString(const TTRBasicFile&, int32_t)> ASetRefusal)
{
    // Lives only for this call, which returns when the wizard is closed. The containers are
    // borrowed, so they must outlast the call.
    TfmAutoTrafoWizard w(AOwner);
    w.FOnRunEnded = std::move(AOnRunEnded);
    w.FTRContainer = ATRContainer;
    w.FWVContainer = AWVContainer;
    w.FOnSetup = std::move(AOnSetup);
    w.FPreviewPaint = std::move(APreviewPaint);
    w.FOnRunTrafo = std::move(AOnRunTrafo);
    w.FGetSetup = std::move(AGetSetup);
    w.FSetSetup = std::move(ASetSetup);
    w.FSetRefusal = std::move(ASetRefusal);
    w.FTargetFolder = TfmAutoTrafoWizard::LastTargetFolder();
    // A first run, or one whose remembered folder is gone, proposes the folder of the data file.
    if (w.FTargetFolder.isEmpty() && ATRContainer)
        w.FTargetFolder = QFileInfo(ATRContainer->FileName()).absolutePath();
    w.ExecuteWizard();
}
