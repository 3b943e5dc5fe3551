#pragma once
// Export of one diagram container as an image: the parts of the frame to
// include (TGrpInclude), the size and format (TGrpExportBitmap), and the
// dialog "Bitmap to Clipboard/File" that prints the container into a bitmap
// and copies or saves it. PaintControlBitmap is the painting step alone, for
// any printable control (pages use it for their images).
#include <QGroupBox>
#include <cstdint>
#include <functional>

#include "base/ui/fmdialog.h"
#include "diagram/fmoptjpg.h"

class QCheckBox;
class TBasicControl;
class TTargetInfo;
class TDiagramContainer;
class TGrpExportBitmap;
class TSaveDialogOptions;

enum TBitmapIncludeOptions {
    boFrame,
    boHeaderTop,
    boHeaderInfo,
    boHeaderLeft,
    boHeaderBot,
    boHeaderRight,
    boComment,
    boLegend,
    boDiagram
};
// A set of include options, bit n for option n.
using TBitmapOptions = uint16_t;
constexpr TBitmapOptions BitOf(TBitmapIncludeOptions o)
{
    return TBitmapOptions(1u << unsigned(o));
}
// Shows the parts of the container selected by the options; answers the
// options in force before.
using TSetContainerOptions = std::function<TBitmapOptions(TDiagramContainer*, TBitmapOptions)>;

// The parts the container shows now: the frame (a border), headers, comment
// and bottom legend.
TBitmapOptions ContainerOptions(TDiagramContainer* AContainer);
TBitmapOptions DefaultSetContainerOptions(TDiagramContainer* AContainer, TBitmapOptions AOptions);

// The message texts.
extern QString SBitmapCreateError;

// Prints the control into ABitmap at the size, resolution, font scale and
// colour depth of the size info (formats up to 8 bits are drawn in 24 bits
// and reduced afterwards; black and white is drawn monochrome). ABitmap's
// transparency is kept. False, after the error message, when the bitmap
// cannot be made or painting failed.
bool PaintControlBitmap(TBasicControl& AControl, const TBitmapSizeInfo& ASizeInfo, TBitmapRes& ABitmap);
// The same with APaint drawing on the bitmap's target (its output
// rectangle the whole bitmap); an exception from APaint also answers false
// after the error message. A caller that keeps the event loop served gives
// ARunner (the filling of the picture, its large images and the reduction
// of its colours are handed to it, see TCanvas::SetDeviceWorkRunner) and
// AServe (called between the page's controls, see TCanvas::SetEventServer).
bool PaintTargetBitmap(const TBitmapSizeInfo& ASizeInfo, TBitmapRes& ABitmap,
                       const std::function<void(TTargetInfo&)>& APaint,
                       const TCanvas::TDeviceWorkRunner& ARunner = {}, const std::function<void()>& AServe = {});
// The whole export of a printable thing (a page): "Print to Bitmap" with
// the size and format kept under "Print Settings", then the image copied
// or saved with the messages. False when the user cancelled or it failed.
bool ExportPrintableBitmap(QWidget* AOwner, const std::function<void(TTargetInfo*)>& APrint);
// The same for a container with the parts of AOptions; the container shows
// exactly its former parts and border afterwards, also after a failure.
bool PaintContainerBitmap(TDiagramContainer* AContainer, const TBitmapSizeInfo& ASizeInfo, TBitmapOptions AOptions,
                          const TSetContainerOptions& ASetOptions, TBitmapRes& ABitmap);

// "Bitmap Export Information": the copy (empty file name) or the saved
// file; with AllowOpen and an existing file a button opens it in the
// desktop's image viewer (answers true then).
bool ShowExportInfo(const QString& AFileName, bool AllowOpen);
// "Could not save <file>." and the reason (SaveFailureReason); without a
// reason the general hint (a full device, write protection, privileges).
void ShowSaveError(const QString& AFileName, const QString& AReason = QString());

class TGrpInclude : public QGroupBox {
    Q_OBJECT
public:
    explicit TGrpInclude(QWidget* AOwner = nullptr);
    void Setup(TBitmapOptions Options, TBitmapOptions DisabledOptions);
    void UpdateOptions();
    // ORs the stored "Show..." values into the options / writes them.
    void LoadSettings();
    void SaveSettings();
    // Parts the container hides or does not print are disabled.
    void InitDisabledOptions(TDiagramContainer* DiagContainer);
    TBitmapOptions Options() const { return FOptions; }
    TBitmapOptions DisabledOptions() const { return FDisabledOptions; }
    TBitmapOptions EffectiveOptions() const { return TBitmapOptions(FOptions & ~FDisabledOptions); }
    QCheckBox* Box(TBitmapIncludeOptions o) const;

private:
    void ShowOptions();
    int S(int x) const;
    QCheckBox* FBoxes[8] = {};
    TBitmapOptions FDisabledOptions = 0;
    TBitmapOptions FOptions = 0;
};

class TfmBitmapClipboard : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmBitmapClipboard(QWidget* AOwner = nullptr);
    ~TfmBitmapClipboard() override;

    void Execute(TDiagramContainer* AContainer);
    void Execute(TDiagramContainer* AContainer, TSetContainerOptions ASetContainerOptions);
    // The buttons' work (the dialog closes afterwards).
    void CopyClick();
    void SaveClick();

    TGrpExportBitmap* GrpExpBmp() const { return FGrpExpBmp; }
    TGrpInclude* GrpInclude() const { return FGrpInclude; }
    QPushButton* BtnSave() const { return FBtnSave; }
    QPushButton* BtnCopy() const { return BtnOK(); }
    TSaveDialogOptions* SaveDialog() const { return FSaveDialog; }
    // Replaces the save dialog (taking ownership).
    void SetSaveDialog(TSaveDialogOptions* ADialog);

private:
    void Prepare(TDiagramContainer* AContainer);
    void WriteSettings();

    TSaveDialogOptions* FSaveDialog = nullptr;
    TDiagramContainer* FContainer = nullptr;
    TGrpExportBitmap* FGrpExpBmp;
    TGrpInclude* FGrpInclude;
    QPushButton* FBtnSave;
    TSetContainerOptions FSetContainerOptions;
};

// "Print to Bitmap": the size and format of page images. On OK the size
// and options are returned; IsSave tells whether "&Save..." ended the
// dialog (then the options' format follows the save dialog's filter).
class TfmBitmapSetup : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmBitmapSetup(QWidget* AOwner = nullptr);
    // After "Copy" SizeInfo carries the colour depth of the BMP options
    // (a copy is always a bitmap), whichever format stays selected.
    bool Execute(const QString& ACaption, TBitmapSizeInfo& SizeInfo, TSaveOptionsImage& ImageOptions,
                 TSaveDialogOptions* ASaveDialog, bool AllowCopy, bool& IsSave);
    void SaveClick();
    void CopyClick();
    TGrpExportBitmap* GrpExpBmp() const { return FGrpExpBmp; }
    QPushButton* BtnSave() const { return BtnOK(); }
    QPushButton* BtnCopy() const { return FBtnCopy; }

private:
    TSaveDialogOptions* FSaveDialog = nullptr;
    bool FSaveBitmap = false;
    // the BMP colour depth a copy asked for
    int32_t FCopyPixelFormat = 0;
    TGrpExportBitmap* FGrpExpBmp;
    QPushButton* FBtnCopy;
};

