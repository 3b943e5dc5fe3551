#pragma once
// The "TR-Display Settings" dialog: the views of a master diagram and of its
// client (offset and range in samples, the offsets shown relative to the
// trigger), the FFT maximum frequency, the minimum FFT range and the FFT
// window. The rules that keep the values valid live in TTRViewSettings, a
// plain value class, so that they can be used and checked without a form.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "base/ui/fmdialog.h"
#include "dsp/fftclass.h"

class QCheckBox;
class TCustomWaveDiagram;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

// The values the dialog edits, with the limits of the master's set.
struct TTRViewSettings {
    // Limits: samples of the set, the diagram's minimum and maximum view
    // range, sample rate (Hz) and pretrigger samples.
    int32_t Samples = 0;
    int32_t MinRange = 16;
    int32_t MaxRange = 0;
    int32_t SampleRate = 0;
    int32_t PreTrigger = 0;
    // Views in samples from the start of the set.
    int32_t MasterOffset = 0;
    int32_t MasterRange = 0;
    int32_t ClientOffset = 0;
    int32_t ClientRange = 0;
    int32_t FFTMinSamples = 32;
    int32_t FFTMaxFreq = 0;  // Hz
    TFFTWindowType WindowType = TFFTWindowType::wtRect;

    // An offset entered relative to the trigger; the range follows so that
    // the view stays inside the set and at least MinRange long.
    void SetMasterOffset(int32_t Value) { ApplyOffset(MasterOffset, MasterRange, Value); }
    // A range kept within MinRange .. MaxRange; the offset follows.
    void SetMasterRange(int32_t Value) { ApplyRange(MasterOffset, MasterRange, Value); }
    void SetClientOffset(int32_t Value) { ApplyOffset(ClientOffset, ClientRange, Value); }
    void SetClientRange(int32_t Value) { ApplyRange(ClientOffset, ClientRange, Value); }
    // round(kHz x 1000) Hz, at least 1000 and otherwise at most half the
    // sample rate.
    void SetMaxFreqKHz(double Value);
    // The powers of two from the smallest not below MinRange to the largest
    // not above MaxRange, as decimal numbers.
    QStringList FFTRangeItems() const;

private:
    void ApplyOffset(int32_t& Offset, int32_t& Range, int64_t Value) const;
    void ApplyRange(int32_t& Offset, int32_t& Range, int64_t Value) const;
};

// Centres a dialog over its owner (when the owner is a control with a
// parent), else on the screen; then keeps its top at least 4 pixels
// (scaled) below the top of the owner's window and its bottom at least 4
// pixels above that window's bottom (the bottom rule wins).
void PlaceDialogOverOwner(TScaledDialogForm& ADialog, QWidget* AOwner);

class TfmEditTRSettings : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmEditTRSettings(QWidget* AOwner = nullptr);

    // Edits the view of AMaster and of its client AClient (nullptr without
    // one); the window box is enabled only with AExtended. On OK both get
    // their view and the FFT settings and are repainted; true then.
    bool Execute(TCustomWaveDiagram* AMaster, TCustomWaveDiagram* AClient, bool AExtended);
    // The values of a master (and client) diagram as the dialog edits them.
    static TTRViewSettings ValuesOf(const TCustomWaveDiagram& AMaster, const TCustomWaveDiagram* AClient);

    // Runs the dialog on AValues (the client views only with AHasClient;
    // the window box enabled only with AExtended); AInfo is the data set
    // information shown at the bottom. True, with the edited values in
    // AValues, when closed with OK; AValues is untouched otherwise.
    bool ExecuteValues(TTRViewSettings& AValues, bool AHasClient, bool AExtended, const QString& AInfo);

    const TTRViewSettings& Values() const { return FValues; }

    // The controls, for tests.
    QLineEdit* EdMasterOffset() const { return FEdMasterOffset; }
    QLineEdit* EdMasterRange() const { return FEdMasterRange; }
    QLineEdit* EdClientOffset() const { return FEdClientOffset; }
    QLineEdit* EdClientRange() const { return FEdClientRange; }
    QLineEdit* EdMaxFreq() const { return FEdMaxFreq; }
    QComboBox* CobFFTRange() const { return FCobFFTRange; }
    QComboBox* CobWindow() const { return FCobWindow; }
    QGroupBox* GrpMaster() const { return FGrpMaster; }
    QGroupBox* GrpClient() const { return FGrpClient; }
    QLabel* LbFileInfo() const { return FLbFileInfo; }
    // Prepares the form as ExecuteValues does, without running it.
    void Prepare(const TTRViewSettings& AValues, bool AHasClient, bool AExtended, const QString& AInfo);

private:
    void FillEdits();
    void EditLeft(QLineEdit* AEdit);

    QWidget* FOwner = nullptr;
    TTRViewSettings FValues;
    bool FIsMaster = false;
    QWidget* FPanel = nullptr;
    QGroupBox* FGrpMaster = nullptr;
    QGroupBox* FGrpClient = nullptr;
    QGroupBox* FGrpFFT = nullptr;
    QGroupBox* FGrpFileInfo = nullptr;
    QLineEdit* FEdMasterOffset = nullptr;
    QLineEdit* FEdMasterRange = nullptr;
    QLineEdit* FEdClientOffset = nullptr;
    QLineEdit* FEdClientRange = nullptr;
    QLineEdit* FEdMaxFreq = nullptr;
    QComboBox* FCobFFTRange = nullptr;
    QComboBox* FCobWindow = nullptr;
    QCheckBox* FChkWindow = nullptr;
    QLabel* FLbFileInfo = nullptr;
};
