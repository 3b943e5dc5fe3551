#pragma once
// "Display Options": the tool window beside the pages of a file that edits
// the display options of the active page's contour container: colour
// limits, linear or logarithmic colours, a fixed 100 % reference, the colour
// table switches, the colour bar's place, seven frequencies whose maximum
// over time is marked, and the distance and time offset of the dispersion
// overlay. TBoolProperties and TNumberProperties keep fields of the working
// copy in step with their check boxes and edits.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "wavelet/pnwavelet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

class TBoolProperties {
public:
    void Add(bool& Value, QCheckBox* ChkBox);
    void UpdateValues();
    // The boxes from the values, without firing their click handlers.
    void UpdateUI();
    void ForceValues(bool AValue);
    void SetEnabled(bool AEnabled);

private:
    struct TBoolRecord {
        bool* ValPtr;
        QCheckBox* ChkBox;
    };
    std::vector<TBoolRecord> FItems;
};

class TNumberProperties {
public:
    // Enable: the flag that enables the edit (null: always).
    void Add(double& Value, QLineEdit* Edit, int Factor, const char* Format, bool* Enable = nullptr);
    // Each edit shows Value / Factor.
    void UpdateUI();
    // Each edit's number x Factor; a text that is no number keeps the value.
    void UpdateValues();
    void ForceValues(double AValue);
    // Enabled only while AEnabled and its flag; a disabled edit reads "n/a".
    void SetEnabled(bool AEnabled);

private:
    struct TNumberRecord {
        double* ValPtr;
        bool* EnbPtr;
        QLineEdit* Edit;
        int Factor;
        QString Fmt;
    };
    std::vector<TNumberRecord> FItems;
};

class TfmWaveletOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfmWaveletOptions(QWidget* AOwner = nullptr);

    void ShowNow(TCntnWavelet* AContainer);
    void SetupDispersionCurves(const TDispersionCurves* ACurves, const TWvDisplayOptions& ADisplayOptions);
    void UpdateItems(TCntnWavelet* AContainer);
    void ApplyColorOptions();
    void FastApply();

    const TWvDisplayOptions& DisplayOptions() const { return FDisplayOptions; }
    TCntnWavelet* Container() const { return FContainer; }
    std::function<void()> OnWaveletChange;
    // A click on the link of the curve information.
    std::function<void(const QString& Link)> OnLinkClick;

    // The handlers, for the tests as for the controls.
    void ChkFixScaleClick();
    void Ed100Exit();
    void ChkFreqMaxClick();
    void EdFreqMaxExit();
    void ChkDispOptionsClick();
    void CobPositionClick(int Index);
    void DispersionChange();

    TPnLbEdUd* PnColorMax() const { return FPnColorMax; }
    TPnLbEdUd* PnColorMin() const { return FPnColorMin; }
    TPnLbEdUd* PnDispTime() const { return FPnDispTime; }
    TPnLbEdUd* PnDispDist() const { return FPnDispDist; }
    QCheckBox* ChkFixScale() const { return FChkFixScale; }
    QLineEdit* Ed100() const { return FEd100; }
    QComboBox* CobScale() const { return FCobScale; }
    QComboBox* CobPosition() const { return FCobPosition; }
    QCheckBox* ChkFreqMax(int n) const { return FChkFreqMax[n - 1]; }
    QLineEdit* EdFreqMax(int n) const { return FEdFreqMax[n - 1]; }
    QLabel* LbDispInfo() const { return FLbDispInfo; }

private:
    void Build();
    // The curve information of the container's overlay, or why there is none.
    void ShowDispersionInfo();
    TNumberProperties& NumProps() { return FNumProps; }

    TPnLbEdUd* FPnColorMax = nullptr;
    TPnLbEdUd* FPnColorMin = nullptr;
    TPnLbEdUd* FPnDispTime = nullptr;
    TPnLbEdUd* FPnDispDist = nullptr;
    QCheckBox* FChkFixScale = nullptr;
    QLineEdit* FEd100 = nullptr;
    QComboBox* FCobScale = nullptr;
    QCheckBox* FChkHalftone = nullptr;
    QCheckBox* FChkGrayScale = nullptr;
    QCheckBox* FChkInverse = nullptr;
    QCheckBox* FChkBlackForZero = nullptr;
    QComboBox* FCobPosition = nullptr;
    QCheckBox* FChkFreqMax[7] = {};
    QLineEdit* FEdFreqMax[7] = {};
    QLabel* FLbDispInfo = nullptr;
    QToolButton* FBtnClose = nullptr;
    TBoolProperties FBoolProps;
    TNumberProperties FNumProps;
    QPointer<TCntnWavelet> FContainer;
    TWvDisplayOptions FDisplayOptions;
};

// The refusal of a minimum colour limit above the maximum.
extern QString SWvMinAboveMax;  // "Min. Scale (%1 %) must not be above Max. Scale (%2 %).\n..."
extern QString SWvNoCurves;       // "[No dispersion curves imported.]"
extern QString SWvCurvesDropped;  // "[No dispersion curves: the set change or new transform cleared them. ...]"
