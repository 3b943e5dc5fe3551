/*
 * Exports a diagram container, or whatever a print callback draws, as an image to the clipboard or
 * to a file. The dialogs collect size, format and included parts, and PaintTargetBitmap draws
 * through a TTargetInfo onto a bitmap and reduces its colours afterwards where needed. For a
 * container, PaintContainerBitmap applies the chosen parts before painting and puts the former
 * ones back when it leaves. One set of option bits links the check boxes, the stored settings and
 * the parts of the container.
 */
#include "diagram/fmbmpclp.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <cstring>
#include <memory>

#include "base/exceptions.h"
#include "base/fileclas.h"
#include "base/mathutil.h"
#include "base/regedit.h"
#include "base/ui/dlgopt.h"
#include "base/ui/hdctools.h"
#include "base/ui/helpintf.h"
#include "base/ui/langcnst.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "diagram/diacntn.h"
#include "diagram/fmprevw.h"
#include "diagram/grpexpbmp.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/palettelibrary.h"

QString SBitmapCreateError = QStringLiteral(
    "Unexpected error occurred during image creation.\n\nPossible reasons:\n"
    "   - Color format might not be supported for this graphic type.\n"
    "   - The image might be too large for the memory available.\n"
    "   - System resources might be too low to perform this operation.\n\n"
    "Try to use a different color depth and smaller bitmap size.");

namespace {

const QString kBitmapExport = QStringLiteral("Bitmap Export");

// The include options in the order of their boxes, with their captions
// and stored value names.
struct TIncludeRow {
    TBitmapIncludeOptions Option;
    const char* Caption;
    const char* Name;
    const char* Value;
};
// Row i belongs to FBoxes[i] in TGrpInclude, and the loops there run to a literal 8. A new row
// therefore needs the array and those loops changed with it.
constexpr TIncludeRow IncludeRows[8] = {
    {boFrame, "&Frame lines", "CbFrame", "ShowFrame"},
    {boHeaderTop, "&Top header", "CbHeaderTop", "ShowHeaderTop"},
    {boHeaderInfo, "I&nformation header", "CbHeaderInfo", "ShowHeaderInfo"},
    {boHeaderLeft, "&Left header", "CbHeaderLeft", "ShowHeaderLeft"},
    {boHeaderRight, "Right hea&der", "CbHeaderRight", "ShowHeaderRight"},
    {boHeaderBot, "&Bottom header", "CbHeaderBot", "ShowHeaderBot"},
    {boComment, "Co&mment", "CbComment", "ShowComment"},
    {boLegend, "Le&gend", "CbLegend", "ShowLegend"},
};

// The container's parts with their option.
std::vector<std::pair<TBitmapIncludeOptions, TBasicControl*>> PartsOf(TDiagramContainer* c)
{
    // The frame is missing here because it is the container's border style and not a control;
    // callers treat boFrame on their own.
    return {{boHeaderTop, c->HeaderTop()}, {boHeaderInfo, c->HeaderInfo()}, {boHeaderLeft, c->HeaderLeft()},
            {boHeaderBot, c->HeaderBot()}, {boHeaderRight, c->HeaderRight()}, {boComment, c->Comment()},
            {boLegend, c->Legend()}};
}

}  // namespace

// ---------------------------------------------------------------- painting

TBitmapOptions ContainerOptions(TDiagramContainer* AContainer)
{
    TBitmapOptions o = AContainer->BorderStyle() != bsNone ? BitOf(boFrame) : 0;
    for (const auto& [option, part] : PartsOf(AContainer))
        if (part->IsVisibleFlag())
            o |= BitOf(option);
    return o;
}

// Returns the set shown before the change, so that a caller can undo it by passing the result back
// in.
TBitmapOptions DefaultSetContainerOptions(TDiagramContainer* AContainer, TBitmapOptions AOptions)
{
    const TBitmapOptions present = ContainerOptions(AContainer);
    if (present == AOptions)
        return present;
    // A border is set only where there was none, so a style other than bsSingle survives when the
    // frame stays on. Once the frame has been taken off, switching it on again gives bsSingle,
    // which is why PaintContainerBitmap remembers the style itself.
    if (!(AOptions & BitOf(boFrame)))
        AContainer->SetBorderStyle(bsNone);
    else if (AContainer->BorderStyle() == bsNone)
        AContainer->SetBorderStyle(bsSingle);
    for (const auto& [option, part] : PartsOf(AContainer)) {
        part->hide();
        if (AOptions & BitOf(option))
            part->show();
    }
    AContainer->AlignControls();
    AContainer->DiagramChanged(false);
    return present;
}

bool PaintControlBitmap(TBasicControl& AControl, const TBitmapSizeInfo& ASizeInfo, TBitmapRes& ABitmap)
{
    return PaintTargetBitmap(ASizeInfo, ABitmap, [&](TTargetInfo& target) { AControl.Print(&target); });
}

namespace {

// QImage::fill of an opaque colour, which paints 24-bit images through a
// painter: there the first line is set pixel by pixel and copied to the
// others, the same bytes in a fraction of the time.
void FillImage(QImage& AImage, const QColor& AColor)
{
    const QImage::Format f = AImage.format();
    // The quick way below needs three bytes per pixel, a colour without alpha and a first line to
    // write to; a null image has none.
    if ((f != QImage::Format_BGR888 && f != QImage::Format_RGB888) || AColor.alpha() != 255 || AImage.isNull()) {
        AImage.fill(AColor);
        return;
    }
    const uchar r = uchar(AColor.red()), g = uchar(AColor.green()), b = uchar(AColor.blue());
    // The bytes follow the order of the format: pure red is 0, 0, 255 in BGR888 and 255, 0, 0 in
    // RGB888.
    const uchar px[3] = {f == QImage::Format_BGR888 ? b : r, g, f == QImage::Format_BGR888 ? r : b};
    uchar* first = AImage.scanLine(0);
    // Counts the pixels' bytes without the padding that may end a scan line. An image 5 pixels
    // wide has 15 such bytes, while Qt aligns its lines to 4 and uses 16.
    const size_t bytes = size_t(AImage.width()) * 3;
    for (size_t x = 0; x < bytes; x += 3)
        std::memcpy(first + x, px, 3);
    for (int y = 1; y < AImage.height(); ++y)
        std::memcpy(AImage.scanLine(y), first, bytes);
}

}  // namespace

bool PaintTargetBitmap(const TBitmapSizeInfo& ASizeInfo, TBitmapRes& ABitmap,
                       const std::function<void(TTargetInfo&)>& APaint, const TCanvas::TDeviceWorkRunner& ARunner,
                       const std::function<void()>& AServe)
{
    // Heavy steps go through the caller's runner when there is one, else they run directly. The
    // lambdas capture locals by reference, so a runner has to finish the call before it returns.
    const auto run = [&ARunner](const std::function<void()>& Call) {
        if (ARunner)
            ARunner(Call);
        else
            Call();
    };
    // The limits are applied to a copy, so the caller's size info keeps the values it had.
    TBitmapSizeInfo info = ASizeInfo;
    LimitBitmapSizeInfo(info);
    const TPixelFormat requested = PixelFormatRow(info.PixelFormat).PixelFormat;
    const QSize px = BitmapPixelSize(info);
    try {
        // Thrown although the handler is in this same function: a size out of range then ends in
        // the same message and the same false as a failure while painting.
        if (!BitmapSizeInRange(px))
            throw Exception(SBitmapCreateError);
        // Up to 8 bits the picture is drawn in true colour and reduced
        // afterwards; black and white is drawn on a monochrome target.
        const TPixelFormat draw = requested == TPixelFormat::pf16bit ? requested : TPixelFormat::pf24bit;
        // A bitmap that holds an image of this size and format is painted
        // again in its memory (it is filled whole below): tens of megabytes
        // of a page image are not freed and faulted in anew for every page.
        const QImage& former = ABitmap.Image();
        // An image that does not fit is dropped first, so that the format and size below are set
        // on an empty bitmap.
        if (former.size() != px || former.format() != PixelFormatToQImage(draw))
            ABitmap.SetImage(QImage());
        ABitmap.SetPixelFormat(draw);
        ABitmap.SetSize(px.width(), px.height());
        if (ABitmap.Empty())
            throw Exception(SBitmapCreateError);
        // Image files store the resolution per metre: 300 dpi is 300 / 0.0254, about 11811 pixels.
        const int32_t pels = DpiToPelsPerMeter(info.Resolution);
        ABitmap.SetXPelsPerMeter(pels);
        ABitmap.SetYPelsPerMeter(pels);
        // Has to come before the background is read, so that the fill uses the transparent colour
        // as it stands after this call.
        FixTransparentColor(ABitmap);
        const QColor background =
            ABitmap.Transparent() ? ColorToQColor(ABitmap.TransparentColor()) : QColor(Qt::white);
        QImage& image = ABitmap.Image();
        // A reused image still holds the former picture, so the whole area is filled. With
        // transparency on, the pixels that nothing paints over keep the transparent colour.
        run([&image, &background] { FillImage(image, background); });
        {
            // The block ends the canvas before the colours are reduced, since the image must not
            // be exchanged while a painter is active on it.
            TCanvas canvas;
            if (!canvas.Begin(&ABitmap.Image()))
                throw Exception(SBitmapCreateError);
            canvas.SetDeviceWorkRunner(ARunner);
            canvas.SetEventServer(AServe);
            // FontScale enters through the target's resolution. At 200 dpi and a scale of 1.25 the
            // target works with 250, so sizes derived from its resolution grow by a quarter, while
            // the pixel size and the resolution stored in the bitmap stay as computed above.
            TTargetInfo target(tdBitmap, &canvas, RoundEven32(double(info.Resolution) * info.FontScale));
            target.SetIsMonochrome(requested == TPixelFormat::pf1bit);
            target.SetOutRect(QRect(0, 0, px.width(), px.height()));
            APaint(target);
            canvas.End();
        }
        // Equal formats skip this step: a 16-bit bitmap was drawn as such, and an 8-bit one was
        // drawn in 24 bits and is converted here.
        if (requested != draw)
            run([&] { ReducePixelFormat(ABitmap, requested); });
        return true;
    } catch (const std::exception&) {
        // Our exceptions derive from std::exception too.
        ShowError(SBitmapCreateError);
    }
    return false;
}

bool PaintContainerBitmap(TDiagramContainer* AContainer, const TBitmapSizeInfo& ASizeInfo, TBitmapOptions AOptions,
                          const TSetContainerOptions& ASetOptions, TBitmapRes& ABitmap)
{
    if (!AContainer)
        return false;
    const TBorderStyle border = AContainer->BorderStyle();
    // An empty function stands for the default way of showing and hiding the parts.
    const TSetContainerOptions set = ASetOptions ? ASetOptions : TSetContainerOptions(DefaultSetContainerOptions);
    bool applied = false;
    TBitmapOptions former = 0;
    // Whatever happens, the container shows its former parts and border.
    struct Restore {
        // The destructor runs on each way out below, after the return value has been computed, so
        // the picture is painted before the parts change back.
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] {
        // former holds a real set only after the first call of set has returned. This second call
        // runs inside a destructor, where an escaping exception ends the program, so a caller's
        // function must not throw here.
        if (applied)
            set(AContainer, former);
        // Comes after set, because the default function can only bring a removed border back as
        // bsSingle.
        AContainer->SetBorderStyle(border);
        AContainer->AlignControls();
        if (AContainer->UpdateAfterClipboard())
            AContainer->repaint();
    }};
    // The function may be the caller's and throw anything, hence the catch of all types.
    try {
        former = set(AContainer, AOptions);
        applied = true;
    } catch (...) {
        ShowError(SBitmapCreateError);
        return false;
    }
    return PaintControlBitmap(*AContainer, ASizeInfo, ABitmap);
}

// ---------------------------------------------------------------- messages

bool ShowExportInfo(const QString& AFileName, bool AllowOpen)
{
    TScaledDialogForm dlg;
    dlg.setWindowTitle(QStringLiteral("Bitmap Export Information"));
    // The stock buttons give way to a centred row of one or two buttons made below.
    dlg.BtnOK()->hide();
    dlg.BtnCancel()->hide();
    auto* icon = new QLabel(&dlg);
    icon->setPixmap(dlg.style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setGeometry(dlg.S(16), dlg.S(16), dlg.S(32), dlg.S(32));
    const QString text =
        AFileName.isEmpty()
            ? QStringLiteral("Bitmap successfully copied to clipboard.\n\nSwitch to any other application and use\n"
                             "\"Paste\" out of \"Edit\" menu to retrieve bitmap.")
            : QStringLiteral("Bitmap successfully saved as %1\n\nSwitch to any other application and import\n"
                             "the image for further use.")
                  .arg(AFileName);
    auto* label = new QLabel(text, &dlg);
    // Keeps Qt from reading a file name with angle brackets as rich text.
    label->setTextFormat(Qt::PlainText);
    label->move(dlg.S(64), dlg.S(16));
    label->adjustSize();
    // QRect::right() is left + width - 1, so the 1 gives the true edge. The same holds for
    // bottom() in the next line.
    const int w = label->geometry().right() + 1 + dlg.S(32);
    const int h = label->geometry().bottom() + 1 + dlg.S(49);
    auto* ok = new QPushButton(SOKMenu, &dlg);
    ok->setDefault(true);
    ok->resize(dlg.S(90), dlg.S(25));
    QObject::connect(ok, &QPushButton::clicked, &dlg, [&dlg] { dlg.SetModalResult(mrOk); });
    QPushButton* open = nullptr;
    // Viewing is offered only for a file that exists now under this name; the clipboard case has
    // an empty name and gets the OK button alone.
    if (AllowOpen && !AFileName.isEmpty() && QFileInfo(AFileName).isFile()) {
        open = new QPushButton(QStringLiteral("Open in Image &Viewer"), &dlg);
        open->setObjectName(QStringLiteral("BtnOpen"));
        open->resize(dlg.S(140), dlg.S(25));
        QObject::connect(open, &QPushButton::clicked, &dlg, [&dlg] { dlg.SetModalResult(mrYes); });
    }
    // At 96 dpi two buttons take 90 + 32 + 140 = 262 pixels, so the window is at least 294 wide
    // and the row starts 16 or more from its left edge. Their top is at h - 37: 12 pixels below
    // the text and, with a height of 25, 12 above the bottom.
    const int total = ok->width() + (open ? dlg.S(32) + open->width() : 0);
    const int cw = std::max(w, total + dlg.S(32));
    int x = (cw - total) / 2;
    ok->move(x, h - dlg.S(37));
    if (open)
        open->move(x + ok->width() + dlg.S(32), h - dlg.S(37));
    dlg.SetClientSize(cw, h);
    if (dlg.ShowModal() != mrYes)
        return false;
    // The desktop's viewer opens the file; no command line is built.
    OpenUrlWithDesktop(QUrl::fromLocalFile(AFileName));
    return true;
}

void ShowSaveError(const QString& AFileName, const QString& AReason)
{
    // The arg call with two strings replaces both markers in one pass, so a "%2" inside the file
    // name is not taken for the place of the reason.
    if (!AReason.isEmpty())
        ShowError(QStringLiteral("Could not save %1.\n%2").arg(AFileName, AReason));
    else
        ShowError(
            QStringLiteral("Could not save %1.\nCheck for device full, write protection or\nmissing user privileges.")
                .arg(AFileName));
}

// ---------------------------------------------------------------- include group

TGrpInclude::TGrpInclude(QWidget* AOwner) : QGroupBox(AOwner)
{
    setTitle(QStringLiteral("Include checked items:"));
    setObjectName(QStringLiteral("GrpInclude"));
    setGeometry(S(8), S(8), S(178), S(242));
    for (int i = 0; i < 8; ++i) {
        FBoxes[i] = new QCheckBox(QString::fromLatin1(IncludeRows[i].Caption), this);
        FBoxes[i]->setObjectName(QLatin1String(IncludeRows[i].Name));
    }
    ShowOptions();
}

int TGrpInclude::S(int x) const
{
    // Design pixels are meant for 96 dpi: at 144 dpi S(8) gives 12.
    return RoundEven32(double(x) * logicalDpiX() / 96.0);
}

QCheckBox* TGrpInclude::Box(TBitmapIncludeOptions o) const
{
    for (int i = 0; i < 8; ++i)
        if (IncludeRows[i].Option == o)
            return FBoxes[i];
    return nullptr;
}

void TGrpInclude::ShowOptions()
{
    // Counts the boxes shown so far, so that hidden ones leave no gap. At 96 dpi the frame box
    // stands at 20; with the top header disabled the information header follows at 42 instead of
    // 64.
    int shown = 0;
    for (int i = 0; i < 8; ++i) {
        const TBitmapOptions bit = BitOf(IncludeRows[i].Option);
        QCheckBox* b = FBoxes[i];
        const bool disabled = FDisabledOptions & bit;
        b->setEnabled(!disabled);
        b->setVisible(!disabled);
        // A disabled box gets its check mark too. UpdateOptions reads all eight boxes, so the
        // choice for a hidden part survives until a container shows that part again.
        b->setChecked(FOptions & bit);
        if (!disabled)
            b->setGeometry(S(8), S(20) + S(22) * shown++, width() - S(16), S(20));
    }
}

void TGrpInclude::Setup(TBitmapOptions Options, TBitmapOptions DisabledOptions)
{
    FOptions = Options;
    FDisabledOptions = DisabledOptions;
    ShowOptions();
}

void TGrpInclude::UpdateOptions()
{
    for (int i = 0; i < 8; ++i) {
        const TBitmapOptions bit = BitOf(IncludeRows[i].Option);
        // The bit operators promote to int, hence the casts back to TBitmapOptions.
        FOptions = FBoxes[i]->isChecked() ? TBitmapOptions(FOptions | bit) : TBitmapOptions(FOptions & ~bit);
    }
}

void TGrpInclude::LoadSettings()
{
    auto reg = TUserRegistry::CreateGeneral(kBitmapExport, false);
    if (reg->HasOpenKey())
        for (const TIncludeRow& r : IncludeRows)
            if (reg->DefReadBool(QLatin1String(r.Value), true))
                FOptions |= BitOf(r.Option);
    ShowOptions();
}

void TGrpInclude::SaveSettings()
{
    // A click changes just the box; FOptions follows here, before its bits are written.
    UpdateOptions();
    auto reg = TUserRegistry::CreateGeneral(kBitmapExport, true);
    if (!reg->HasOpenKey())
        return;
    for (const TIncludeRow& r : IncludeRows)
        reg->WriteBool(QLatin1String(r.Value), FOptions & BitOf(r.Option));
    reg->Flush();
}

void TGrpInclude::InitDisabledOptions(TDiagramContainer* DiagContainer)
{
    // Starts from zero, so a null container disables nothing. The frame stays available with a
    // container too, since PartsOf does not list it.
    FDisabledOptions = 0;
    if (DiagContainer)
        for (const auto& [option, part] : PartsOf(DiagContainer))
            if (!part->IsVisibleFlag() || !part->Printable())
                FDisabledOptions |= BitOf(option);
    ShowOptions();
}

// ---------------------------------------------------------------- container dialog

namespace {

TSaveDialogImage* MakeImageSaveDialog(QWidget* Owner)
{
    auto* d = new TSaveDialogImage(Owner);
    // The filters have to stand in the order of TValidImageFormat, because the dialogs convert the
    // one-based filter index to that type by subtracting 1.
    d->setNameFilters({QStringLiteral("Windows Bitmap (*.bmp)"), QStringLiteral("JPG File (*.jpg)"),
                       QStringLiteral("PNG File (*.png)")});
    d->setDefaultSuffix(QStringLiteral("bmp"));
    return d;
}

}  // namespace

TfmBitmapClipboard::TfmBitmapClipboard(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Bitmap to Clipboard/File"));
    SetHelpJump(QStringLiteral("ZaveDuz_BitmapToClipboard"));
    BtnOK()->setText(QStringLiteral("Co&py"));
    // Takes off the form's own reaction to the button. CopyClick decides whether the dialog
    // closes, as it stays open when the BMP options are cancelled or the size is out of range.
    BtnOK()->disconnect(this);
    connect(BtnOK(), &QPushButton::clicked, this, [this] { CopyClick(); });
    FBtnSave = new QPushButton(QStringLiteral("&Save..."), this);
    FBtnSave->resize(BtnOK()->size());
    connect(FBtnSave, &QPushButton::clicked, this, [this] { SaveClick(); });
    FGrpInclude = new TGrpInclude(this);
    FGrpExpBmp = new TGrpExportBitmap(this);
    // The dialog grows when the export group needs more room than its
    // design size.
    SetClientSize(S(492), std::max(S(291), FGrpExpBmp->geometry().bottom() + 1 + S(41)));
    // Needs the client size set just before. With the design size at 96 dpi the include group
    // starts at 492 - 8 - 178 = 306, and the export group gets the 306 - 4 - 8 = 294 pixels to its
    // left.
    const int incLeft = width() - S(8) - FGrpInclude->width();
    FGrpInclude->setGeometry(incLeft, S(8), FGrpInclude->width(), BtnCancel()->y() - S(8) - S(8));
    FGrpExpBmp->setGeometry(S(8), S(8), incLeft - S(4) - S(8), FGrpExpBmp->height());
    FGrpExpBmp->Initialize();
    FSetContainerOptions = DefaultSetContainerOptions;
    SetSaveDialog(MakeImageSaveDialog(this));
    FBtnSave->move(BtnOK()->x() - S(98), BtnOK()->y());
}

TfmBitmapClipboard::~TfmBitmapClipboard() = default;

// The dialog becomes a child of this form, which then deletes it. A former one is deleted here,
// but not when the same pointer is set again.
void TfmBitmapClipboard::SetSaveDialog(TSaveDialogOptions* ADialog)
{
    if (FSaveDialog && FSaveDialog != ADialog)
        delete FSaveDialog;
    FSaveDialog = ADialog;
    if (!ADialog)
        return;
    // The form of setParent with one argument would clear the window flags and turn the save
    // dialog into an embedded child widget.
    ADialog->setParent(this, ADialog->windowFlags());
    // "Options..." of the save dialog: the options of the format chosen
    // there.
    ADialog->OnOptions = [this](QObject*) {
        // The index counts from 1, so 3 becomes 2; the clamp keeps values outside the filters
        // within the range of the enum.
        const int f = std::clamp(FSaveDialog->FilterIndex() - 1, 0, ValidImageFormatCount - 1);
        FGrpExpBmp->SetSelectedType(TValidImageFormat(f));
        FGrpExpBmp->CallImageOptionsDialog(false);
    };
}

void TfmBitmapClipboard::Prepare(TDiagramContainer* AContainer)
{
    // The pointer is kept for the Copy and Save buttons, so the container has to live as long as
    // the dialog runs.
    FContainer = AContainer;
    auto reg = TUserRegistry::CreateGeneral(kBitmapExport, false);
    // Without stored settings the groups keep the values they have.
    if (reg->HasOpenKey()) {
        TBitmapSizeInfo si;
        TSaveOptionsImage so;
        ReadBitmapSizeInfo(*reg, si);
        ReadImageSaveOptions(*reg, so);
        FGrpExpBmp->SetSaveOptionsImage(so);
        FGrpExpBmp->SetSizeInfo(si);
        FGrpInclude->LoadSettings();
    }
    FGrpInclude->InitDisabledOptions(AContainer);
    FGrpExpBmp->UpdateItems();
}

void TfmBitmapClipboard::Execute(TDiagramContainer* AContainer)
{
    Prepare(AContainer);
    ShowModal();
}

void TfmBitmapClipboard::Execute(TDiagramContainer* AContainer, TSetContainerOptions ASetContainerOptions)
{
    FSetContainerOptions = ASetContainerOptions ? ASetContainerOptions : TSetContainerOptions(DefaultSetContainerOptions);
    Execute(AContainer);
}

void TfmBitmapClipboard::WriteSettings()
{
    TAskedSettingsSave asked;   // the dialog's OK or Save: a failed save is told
    {
        // The inner block lets go of this key before SaveSettings opens the same one, while asked
        // stays in force for both writes.
        auto reg = TUserRegistry::CreateGeneral(kBitmapExport, true);
        if (reg->HasOpenKey()) {
            WriteBitmapSizeInfo(*reg, FGrpExpBmp->SizeInfo());
            WriteImageSaveOptions(*reg, FGrpExpBmp->SaveOptionsImage());
            reg->Flush();
        }
    }
    FGrpInclude->SaveSettings();
}

void TfmBitmapClipboard::CopyClick()
{
    // Moving the focus makes an edit field that had it finish its input before the sizes are read.
    BtnOK()->setFocus();
    TValidImageFormat former;
    // Copying works with the BMP format for the moment. former receives the format selected until
    // then, and a false result leaves the dialog open with nothing copied.
    if (!FGrpExpBmp->AskBmpOptions(former))
        return;
    const bool inRange = FGrpExpBmp->CheckBitmapSizeInRange();
    if (inRange) {
        FGrpInclude->UpdateOptions();
        TBitmapRes bmp;
        if (PaintContainerBitmap(FContainer, FGrpExpBmp->SizeInfo(), FGrpInclude->EffectiveOptions(),
                                 FSetContainerOptions, bmp)) {
            bmp.CopyToClipboard();
            ShowExportInfo(QString(), false);
        }
    }
    // Comes before WriteSettings, so that the stored settings name the user's file format and not
    // the BMP of the copy. It also comes before the range test, so a refused size leaves the
    // selection as it was.
    FGrpExpBmp->SetSelectedType(former);
    if (!inRange)
        return;
    WriteSettings();
    SetModalResult(mrOk);
}

void TfmBitmapClipboard::SaveClick()
{
    FBtnSave->setFocus();
    if (!FGrpExpBmp->CheckBitmapSizeInRange() || !FSaveDialog)
        return;
    const QString start = GetBitmapFileName();
    FSaveDialog->SetFileName(start == QLatin1String("<none>") ? QString() : start);
    if (!FSaveDialog->FileName().isEmpty())
        FSaveDialog->setDirectory(QFileInfo(FSaveDialog->FileName()).absolutePath());
    FSaveDialog->SetFilterIndex(int(FGrpExpBmp->SelectedType()) + 1);
    if (!FSaveDialog->Execute())
        return;
    // The filter picked in the save dialog wins over the format selected in the group. It is
    // stored together with the other settings before painting, so they are kept even if the export
    // fails.
    const int f = std::clamp(FSaveDialog->FilterIndex() - 1, 0, ValidImageFormatCount - 1);
    FGrpExpBmp->SetSelectedType(TValidImageFormat(f));
    WriteSettings();
    const QString name = FSaveDialog->FileName();
    SetBitmapFileName(name);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt keeps override cursors on a stack, and this object takes one entry off at the end. The
    // exchange for the arrow further down removes one and adds one, so the count still matches.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    const TSaveOptionsImage& options = FGrpExpBmp->SaveOptionsImage();
    TBitmapRes bmp;
    // Has to be set before painting, because PaintTargetBitmap fills the background with the
    // transparent colour.
    if (options.SelectedType == TValidImageFormat::vifPNG && options.PNG.Transparency) {
        bmp.SetTransparent(true);
        bmp.SetTransparentColor(options.PNG.TransparentColor);
    }
    FGrpInclude->UpdateOptions();
    if (PaintContainerBitmap(FContainer, FGrpExpBmp->SizeInfo(), FGrpInclude->EffectiveOptions(),
                             FSetContainerOptions, bmp)) {
        bool saved = false, declined = false;
        QString reason;
        // Saving may ask the user something, and the messages wait for a click, so the wait cursor
        // gives way to the arrow first.
        QApplication::restoreOverrideCursor();
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        try {
            saved = SaveImageAsking(bmp, name, options, FSaveDialog->ConfirmedName(), declined, &reason);
        } catch (const Exception& e) {
            saved = false;
            reason = e.Message();
        }
        // A declined save is the user's own answer and gets no message; other failures are told
        // with the reason, if there is one. The dialog closes in each of these cases.
        if (saved)
            ShowExportInfo(ImageFileName(name, options.SelectedType), true);
        else if (!declined)
            ShowSaveError(name, reason);
    }
    SetModalResult(mrOk);
}

// ---------------------------------------------------------------- page images

TfmBitmapSetup::TfmBitmapSetup(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Print to Bitmap"));
    SetHelpJump(QStringLiteral("PrintBitmap"));
    BtnOK()->setText(QStringLiteral("&Save..."));
    BtnOK()->disconnect(this);
    connect(BtnOK(), &QPushButton::clicked, this, [this] { SaveClick(); });
    FBtnCopy = new QPushButton(QStringLiteral("Co&py"), this);
    FBtnCopy->resize(BtnOK()->size());
    connect(FBtnCopy, &QPushButton::clicked, this, [this] { CopyClick(); });
    FGrpExpBmp = new TGrpExportBitmap(this);
    FGrpExpBmp->PageImage = true;  // pages only: a size too small to be read is refused
    const int w = S(455);
    FGrpExpBmp->setGeometry(S(8), S(8), w - S(16), FGrpExpBmp->height());
    FGrpExpBmp->Initialize();
    // The height follows from the group after Initialize, and the buttons are placed by the new
    // client size, so FBtnCopy can be aligned to BtnOK only afterwards.
    SetClientSize(w, FGrpExpBmp->geometry().bottom() + 1 + S(41));
    FBtnCopy->move(BtnOK()->x() - S(98), BtnOK()->y());
}

bool TfmBitmapSetup::Execute(const QString& ACaption, TBitmapSizeInfo& SizeInfo, TSaveOptionsImage& ImageOptions,
                             TSaveDialogOptions* ASaveDialog, bool AllowCopy, bool& IsSave)
{
    setWindowTitle(ACaption);
    FSaveDialog = ASaveDialog;
    // The save dialog outlives this one: its options handler is ours only
    // while this dialog runs.
    std::function<void(QObject*)> formerOptions;
    // Holds a reference to formerOptions, which is filled just below, and hands the handler back
    // on leaving, also after an exception. The handler set meanwhile captures this and must not
    // outlast the call.
    struct Back {
        TSaveDialogOptions* d;
        std::function<void(QObject*)>& f;
        ~Back()
        {
            if (d)
                d->OnOptions = f;
        }
    } back{ASaveDialog, formerOptions};
    if (ASaveDialog)
        formerOptions = ASaveDialog->OnOptions;
    if (ASaveDialog)
        ASaveDialog->OnOptions = [this](QObject*) {
            // Works on a copy that carries the format chosen in the save dialog. When the options
            // are accepted, the group's own selected type is put back first, so only the details
            // of the formats change.
            TSaveOptionsImage o = FGrpExpBmp->SaveOptionsImage();
            o.SelectedType = TValidImageFormat(std::clamp(FSaveDialog->FilterIndex() - 1, 0, ValidImageFormatCount - 1));
            if (TfmOptionsImage::Execute(o, false)) {
                o.SelectedType = FGrpExpBmp->SelectedType();
                FGrpExpBmp->SetSaveOptionsImage(o);
            }
        };
    FGrpExpBmp->SetSaveOptionsImage(ImageOptions);
    FGrpExpBmp->SetSizeInfo(SizeInfo);
    FBtnCopy->setVisible(AllowCopy);
    FSaveBitmap = false;
    const bool ok = ShowModal() == mrOk;
    // Set on cancel as well; SizeInfo and ImageOptions are written only after an accepted dialog.
    IsSave = FSaveBitmap;
    if (ok) {
        SizeInfo = FGrpExpBmp->SizeInfo();
        // For a copy the group has already returned to the file format, so its size info no longer
        // has the depth asked for; CopyClick kept that in FCopyPixelFormat.
        if (!IsSave)
            SizeInfo.PixelFormat = FCopyPixelFormat;
        ImageOptions = FGrpExpBmp->SaveOptionsImage();
        if (IsSave && FSaveDialog)
            ImageOptions.SelectedType =
                TValidImageFormat(std::clamp(FSaveDialog->FilterIndex() - 1, 0, ValidImageFormatCount - 1));
    }
    return ok;
}

void TfmBitmapSetup::SaveClick()
{
    BtnOK()->setFocus();
    // Without a save dialog the button does nothing. With one it just records the choice, and the
    // caller of Execute paints and writes the file.
    if (!FGrpExpBmp->CheckBitmapSizeInRange() || !FSaveDialog)
        return;
    FSaveDialog->SetFilterIndex(int(FGrpExpBmp->SelectedType()) + 1);
    if (FSaveDialog->Execute()) {
        FSaveBitmap = true;
        SetModalResult(mrOk);
    }
}

void TfmBitmapSetup::CopyClick()
{
    FBtnCopy->setFocus();
    TValidImageFormat former;
    if (!FGrpExpBmp->AskBmpOptions(former))
        return;
    // Checked while the BMP options are still in force, since the depth belongs to the picture to
    // be copied. A size out of range leaves the dialog open with the former format selected again.
    const bool inRange = FGrpExpBmp->CheckBitmapSizeInRange();
    // the depth of the BMP options just asked for (the size info follows
    // the selected format, which is restored now)
    FCopyPixelFormat = FGrpExpBmp->PixelFormat();
    FGrpExpBmp->SetSelectedType(former);
    if (inRange)
        SetModalResult(mrOk);
}

bool ExportPrintableBitmap(QWidget* AOwner, const std::function<void(TTargetInfo*)>& APrint)
{
    TBitmapSizeInfo size;
    TSaveOptionsImage options;
    LoadBitmapSizeInfo(size);
    LoadImageSaveOptions(options);
    // Declared before dlg and thus destroyed after it; its file name and the confirmed name are
    // still needed once the setup dialog has closed.
    TSaveDialogImage save(AOwner);
    save.setNameFilters({QStringLiteral("Windows Bitmap (*.bmp)"), QStringLiteral("JPG File (*.jpg)"),
                         QStringLiteral("PNG File (*.png)")});
    const QString start = GetBitmapFileName();
    save.SetFileName(start == QLatin1String("<none>") ? QString() : start);
    TfmBitmapSetup dlg(AOwner);
    bool toFile = false;
    if (!dlg.Execute(QStringLiteral("Print to Bitmap"), size, options, &save, true, toFile))
        return false;
    {
        // The block limits asked to the two writes, so it is gone before painting starts.
        TAskedSettingsSave asked;
        SaveBitmapSizeInfo(size);
        SaveImageSaveOptions(options);
    }
    TBitmapRes bmp;
    // A copy to the clipboard is painted on white even when PNG transparency is switched on.
    if (toFile && options.SelectedType == TValidImageFormat::vifPNG && options.PNG.Transparency) {
        bmp.SetTransparent(true);
        bmp.SetTransparentColor(options.PNG.TransparentColor);
    }
    // PaintTargetBitmap has already shown its error, so nothing more is reported here.
    if (!PaintTargetBitmap(size, bmp, [&APrint](TTargetInfo& target) { APrint(&target); }))
        return false;
    if (!toFile) {
        bmp.CopyToClipboard();
        ShowExportInfo(QString(), false);
        return true;
    }
    const QString name = save.FileName();
    SetBitmapFileName(name);
    bool saved = false, declined = false;
    QString reason;
    try {
        saved = SaveImageAsking(bmp, name, options, save.ConfirmedName(), declined, &reason);
    } catch (const Exception& e) {
        saved = false;
        reason = e.Message();
    }
    // A declined save returns false like a failed one, but without a message.
    if (!saved) {
        if (!declined)
            ShowSaveError(name, reason);
        return false;
    }
    ShowExportInfo(ImageFileName(name, options.SelectedType), true);
    return true;
}
