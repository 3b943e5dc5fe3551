#pragma once
// The automatic transformation wizard: runs the transform of a wavelet page
// on every set of the page's transient-record file and stores one image of
// the page per set. Five pages on the wizard frame: information, image
// setup, target folder, the run with its progress and Cancel, and the
// result.
//
// The wizard works on the page's parts, not on the page: the waveform
// container (file and set navigation), the contour container (whose
// progress callback it takes over while it runs), the page's transform run,
// the print callback that paints the page, and the page's transform setup
// (read and written): the wizard puts the user's analysis window (range and
// offset, as they are when the run starts) back before each set and at the
// end, because a run clips the window to the set it ran on.
//
// Images are named "<folder>/<file stem>_NNNNNNN.<ext>" (n = set number) and
// written through the print preview's hidden image mode with a PDF writer
// of the wizard's own, so no printer is needed. Before a run that would
// replace images the wizard asks once ("Replace all" or Cancel, which keeps
// the user on the folder page); without that agreement no existing file is
// replaced, not even one that appears while the run goes on. The folder
// of a run is proposed again by the next wizard. A set that its own limits
// keep from being transformed (the run raises ESetNotTransformable: too
// short, sampled too slowly) is skipped: no image, its reason noted, and the
// run goes on with the next set with the user's setup; the last page names
// the sets skipped and why. Any other failed or refused run, exception of
// the run or image that cannot be written stops the wizard; its last page
// then names the set.
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "diagram/fmoptjpg.h"
#include "diagram/fmprevw.h"
#include "diagram/fmw2kwiz.h"
#include "dsp/fmwavelet.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TCntnWavelet;
class TGrpExportBitmap;
class TTRBasicFile;
class TTRDiagramContainer;
class TfmAutoTrafoWizard;

// Runs the transform of the page's current set; false when it was
// cancelled, refused or failed; ESetNotTransformable for a set to skip.
// StartSample gets the first sample analysed.
using TRunTrafo = std::function<bool(bool AIsAutoMode, int& StartSample)>;
// Asked before a Cancel is accepted; CanClose starts true.
using TCloseQueryEvent = std::function<void(bool& CanClose)>;

// One page of the wizard: a widget without a window of its own, made for
// its host and freed when the host leaves it.
class TfmAutoPage : public QWidget {
    Q_OBJECT
public:
    explicit TfmAutoPage(TfmAutoTrafoWizard* AHost);
    // Before the page is shown: Next becomes the default button and takes
    // the focus when it is enabled.
    virtual void Init();
    // After the page is shown.
    virtual void Run() {}
    // When the page is left with Back or Next.
    virtual void Finish() {}
    // Before Next leaves the page: false keeps the user on it.
    virtual bool CanLeave() { return true; }

protected:
    TfmAutoTrafoWizard* FHost;
};
using TfmAutoPageClass = std::function<TfmAutoPage*(TfmAutoTrafoWizard* AHost)>;

// A label of rich text whose "<link>...</link>" parts are links
// ("link:0", "link:1", ... in their order) and "\r" line breaks. Names put
// into the text must be escaped (toHtmlEscaped) by the caller.
QString AutoLinkMarkup(const QString& AText);
// The number of a link made by AutoLinkMarkup; -1 for any other link.
int AutoLinkIndex(const QString& ALink);

// A page whose text is a rich-text link label.
class TfmAutoLinkPage : public TfmAutoPage {
    Q_OBJECT
public:
    using TfmAutoPage::TfmAutoPage;
    QLabel* LinkLb() const { return FLinkLb; }

protected:
    // The label from Top down to 16 above the page's bottom, 32 in from
    // either side.
    void CreateLinkLabel(int Top);
    QLabel* FLinkLb = nullptr;
};

// Information; its link opens the transform setup.
class TfmAutoPage1 : public TfmAutoLinkPage {
    Q_OBJECT
public:
    using TfmAutoLinkPage::TfmAutoLinkPage;
    void Init() override;
};

// Image size and format.
class TfmAutoPage2 : public TfmAutoPage {
    Q_OBJECT
public:
    using TfmAutoPage::TfmAutoPage;
    void Init() override;
    void Finish() override;
    // Next: only with a size whose images are legible (else the group says
    // which is the smallest).
    bool CanLeave() override;
    TGrpExportBitmap* GrpBmpOpt() const { return FGrpBmpOpt; }
    QPushButton* DefBtn() const { return FDefBtn; }

private:
    void DefaultClick();
    TGrpExportBitmap* FGrpBmpOpt = nullptr;
    QPushButton* FDefBtn = nullptr;
};

// Target folder; its link opens the folder chooser.
class TfmAutoPage3 : public TfmAutoLinkPage {
    Q_OBJECT
public:
    using TfmAutoLinkPage::TfmAutoLinkPage;
    void Init() override;
    // Asks once before a run that would skip every set or most of them
    // (their window lies past their end, their rate is too low), naming how
    // many, and once before a run that would replace existing images.
    bool CanLeave() override;
    void ChooseFolder();

private:
    void ShowFolder();
};

// The run: one transform and one image per set.
class TfmAutoPage4 : public TfmAutoPage {
    Q_OBJECT
public:
    using TfmAutoPage::TfmAutoPage;
    void Init() override;
    void Run() override;

    QLabel* LbInfo() const { return FLbInfo; }
    QLabel* PnProgress() const { return FPnProgress; }
    QProgressBar* PbOne() const { return FPbOne; }
    QProgressBar* PbAll() const { return FPbAll; }
    int32_t Sets() const { return FSets; }
    int32_t CurrSet() const { return FCurrSet; }
    bool Running() const { return FRunning; }
    // The progress callback of the transform: set bar = Value, overall bar
    // = set x 100 + Value - 100; events are processed; Cancel = the
    // wizard's cancelled flag.
    void Progress(int32_t Value, bool& Cancel);

private:
    void Transformation();
    void CloseQuery(bool& CanClose);
    void SetStatus(const QString& AText);

    QLabel* FLbInfo = nullptr;
    QGroupBox* FGrpBox = nullptr;
    QLabel* FPnProgress = nullptr;
    QProgressBar* FPbOne = nullptr;
    QProgressBar* FPbAll = nullptr;
    int32_t FSets = 0;
    int32_t FCurrSet = 0;
    bool FRunning = false;
};

// The result; its link opens the target folder.
class TfmAutoPage5 : public TfmAutoLinkPage {
    Q_OBJECT
public:
    using TfmAutoLinkPage::TfmAutoLinkPage;
    void Init() override;
};

struct TSeqData {
    QString Title;
    QString Header;
    TfmAutoPageClass FormClass;
};
constexpr int AutoTrafoSteps = 5;
const std::array<TSeqData, AutoTrafoSteps>& AutoTrafoSequence();

class TfmAutoTrafoWizard : public TfmMSISetupSeq {
    Q_OBJECT
public:
    // The frame with the help button on the help topic; the image options
    // and size come from the settings (PNG and the default size when they
    // cannot be read).
    explicit TfmAutoTrafoWizard(QWidget* AOwner = nullptr);
    ~TfmAutoTrafoWizard() override;

    // Runs the five pages; the wizard closes at their end.
    TW2KUserSelection ExecuteWizard();

    TTRDiagramContainer* FTRContainer = nullptr;
    TCntnWavelet* FWVContainer = nullptr;
    TRunTrafo FOnRunTrafo;
    TOnPrintEvent FPreviewPaint;
    TCloseQueryEvent FOnCancel;
    std::function<void()> FOnSetup;
    // The page's transform setup; either may be empty (the window is then
    // left as the runs leave it).
    std::function<TTransformSetupRecord()> FGetSetup;
    std::function<void(const TTransformSetupRecord&)> FSetSetup;
    // Why the run would skip set SetNo of File (its header read), from the
    // page's setup; empty when it would transform it. May be empty: no set
    // is counted as skipped before the run then.
    std::function<QString(const TTRBasicFile& File, int32_t SetNo)> FSetRefusal;
    // Called once the run has ended (completed, failed or cancelled), after
    // the window was put back and before the result page shows; may be
    // empty.
    std::function<void()> FOnRunEnded;
    bool FCancelled = false;
    QString FTargetFolder;
    // The user agreed to replace the images already in the target folder;
    // without it an existing file is never replaced.
    bool FReplaceImages = false;
    TBitmapSizeInfo FSizeInfo;
    TSaveOptionsImage FSaveOptionsImage;

    // How the run ended: the set that failed (0: none, or before the first
    // set) and why (empty: no failure); the images written.
    int32_t FFailedSet = 0;
    int32_t FFailedOf = 0;
    QString FFailure;
    QStringList FImagesWritten;
    // The sets skipped, in order, and why (the run's message, plain text).
    struct TSkippedSet {
        int32_t Set = 0;
        QString Reason;
    };
    std::vector<TSkippedSet> FSkipped;

    // The step shown (0..4) and its page.
    int Step() const { return FStep; }
    TfmAutoPage* Page() const { return FPage; }
    // Called when a page is shown and waits for the user (tests drive the
    // wizard from here).
    std::function<void(TfmAutoTrafoWizard& Wizard, int Step)> OnStepShown;

    // Enables Next and clicks it.
    void PressNext();
    // The user's range and offset (KeepWindow, when the run starts) put
    // back into the page's setup (RestoreWindow).
    void KeepWindow();
    void RestoreWindow();
    // The image file of set n.
    QString ImageFileName(int32_t SetNo) const;
    // The images of the run that are there already (a link counts), in set
    // order; empty when the file cannot be opened.
    QStringList ExistingImages() const;
    // The sets the run would skip for their own limits (FSetRefusal) and
    // the first one's reason, counted before it starts. The count ends once
    // half the sets or more would be transformed (Skipped then counts only
    // the sets looked at: the run skips half of them at most). Going is
    // called before the first set and every 40 ms with the sets looked at
    // (it serves the event loop); false cancels the count (Cancelled).
    // Nothing counted without FSetRefusal or a file.
    struct TSkipCount {
        int32_t Sets = 0;
        int32_t Skipped = 0;
        QString FirstReason;
        bool Cancelled = false;
    };
    TSkipCount CountSkippedSets(const std::function<bool(int32_t Done, int32_t Of)>& Going = {}) const;
    // From this many sets on, the count's wait window shows at once.
    static constexpr int32_t CountWaitSets = 20000;

    // The target folder of the last run (the settings' "AutoTrafoFolder"
    // of the program's key), when it is still a folder; else empty.
    static QString LastTargetFolder();
    static void StoreTargetFolder(const QString& AFolder);

protected:
    void CancelClick() override;
    void NextClick() override;
    // The help button takes the place of the hidden info button.
    void PlaceControls() override;

private:
    void Sequence();
    int FStep = -1;
    bool FWindowKept = false;
    uint32_t FUserRange = 0;
    int32_t FUserOffset = 0;
    TfmAutoPage* FPage = nullptr;
};

// The refusal of a target folder that holds a folder by an image's name
// (%1 the image's name, %2 the target folder).
extern QString SWzImageNameIsFolder;
// The question at Start when the run would skip every set (%1 the file's
// name, %2 the count of sets, %3 the first set's reason) or most of them
// (%1 skipped, %2 the count of sets, %3 the file's name, %4 the first
// reason).
extern QString SWzEverySetSkipped;
extern QString SWzMostSetsSkipped;
// The wait window of the count before that question.
extern QString SWzCountCaption;
extern QString SWzCountHeader;

// The folder chooser: the system folder dialog with the caption, starting
// at StartFolder (new folders can be made); true when a folder was chosen.
bool SelectFolder(const QString& Caption, const QString& StartFolder, QString& Folder);
// Replaces the folder dialog (tests); returns the former one (empty: the
// dialog).
using TFolderChooser = std::function<bool(const QString& Caption, const QString& StartFolder, QString& Folder)>;
TFolderChooser SetFolderChooser(TFolderChooser AChooser);

// Starts the wizard for a page: its waveform container, contour container,
// the transform setup dialog, the print callback of the page, its transform
// run and its setup (read, write). The target folder starts as the last
// run's when it is still there, else as the folder of the page's file.
// AOnRunEnded runs when the run has ended (FOnRunEnded).
void RunAutoTransformWizard(TTRDiagramContainer* ATRContainer, TCntnWavelet* AWVContainer,
                            std::function<void()> AOnSetup, TOnPrintEvent APreviewPaint, TRunTrafo AOnRunTrafo,
                            std::function<TTransformSetupRecord()> AGetSetup,
                            std::function<void(const TTransformSetupRecord&)> ASetSetup, QWidget* AOwner = nullptr,
                            std::function<void()> AOnRunEnded = {},
                            std::function<QString(const TTRBasicFile&, int32_t)> ASetRefusal = {});
// The same for a wavelet page: its containers, RunTransformation and setup
// (in wzautotra_page.cpp, so that the wizard alone needs only the parts).
// The page goes back to where the user was (TWvltChildPage::ReturnTo) as
// soon as the run has ended, whether it completed, failed or was
// cancelled, before the result page shows (and at the latest when the
// wizard ends); APageBack runs right after that (the main form shows its
// options panel again there). The 3-D view keeps the user's orientation
// in every image.
class TWvltChildPage;
void RunAutoTransformWizard(TWvltChildPage* APage, std::function<void()> AOnSetup, TOnPrintEvent APreviewPaint,
                            QWidget* AOwner = nullptr, std::function<void()> APageBack = {});
