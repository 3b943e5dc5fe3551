/*
 * Fills a tool panel from a working copy of the display options and passes each change on to the
 * bound contour container. The binding lists hold raw pointers into that copy, so it is assigned
 * in place and must stay at its address while the panel lives. A handler first reads the controls
 * into the copy, then pushes the copy through FastApply or ApplyColorOptions, and UpdateItems
 * finally fills the controls again. UpdateItems is also what binds a container: a new one brings
 * its own options, while the same one again leaves the copy as edited.
 */
#include "wavelet/fmwvopt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "wavelet/wvlhndl.h"

QString SWvMinAboveMax = QStringLiteral(
    "Min. Scale (%1 %) must not be above Max. Scale (%2 %).\nThe colour limits stay as they were.");
QString SWvNoCurves = QStringLiteral("[No dispersion curves imported.]");
// Shown instead of SWvNoCurves when the container reports through CurvesDropped() that it had
// curves and lost them.
QString SWvCurvesDropped = QStringLiteral(
    "[No dispersion curves: the set change or new transform cleared them. Import them again with Ctrl+I.]");

// ---------------------------------------------------------------- bindings

void TBoolProperties::Add(bool& Value, QCheckBox* ChkBox) { FItems.push_back({&Value, ChkBox}); }

void TBoolProperties::UpdateValues()
{
    for (const TBoolRecord& r : FItems)
        *r.ValPtr = r.ChkBox->isChecked();
}

void TBoolProperties::UpdateUI()
{
    for (const TBoolRecord& r : FItems) {
        // setChecked emits toggled when the state changes; the blocker holds that back until this
        // turn of the loop ends.
        const QSignalBlocker block(r.ChkBox);
        r.ChkBox->setChecked(*r.ValPtr);
    }
}

// Changes the bound values alone; the boxes show the old state until UpdateUI runs.
void TBoolProperties::ForceValues(bool AValue)
{
    for (const TBoolRecord& r : FItems)
        *r.ValPtr = AValue;
}

void TBoolProperties::SetEnabled(bool AEnabled)
{
    for (const TBoolRecord& r : FItems)
        r.ChkBox->setEnabled(AEnabled);
}

// Keeps the addresses of Value and Enable, not their contents, so both variables must outlive the
// list and must not move. The format is copied into the record.
void TNumberProperties::Add(double& Value, QLineEdit* Edit, int Factor, const char* Format, bool* Enable)
{
    FItems.push_back({&Value, Enable, Edit, Factor, QString::fromLatin1(Format)});
}

// Skips disabled edits, so their "n/a" stays. A frequency of 150000 Hz with factor 1000 and
// "%0.1f" is formatted from 150.0.
void TNumberProperties::UpdateUI()
{
    for (const TNumberRecord& r : FItems)
        if (r.Edit->isEnabled())
            r.Edit->setText(FormatFloatLocal(r.Fmt.toLatin1().constData(), *r.ValPtr / r.Factor));
}

void TNumberProperties::UpdateValues()
{
    for (const TNumberRecord& r : FItems) {
        // A disabled edit reads "n/a" and its value may have been set from elsewhere, so the
        // stored number is left alone.
        if (!r.Edit->isEnabled())
            continue;
        const QString t = r.Edit->text().trimmed();
        bool ok = false;
        // Parsed with the default locale, so the decimal sign is the user's. With factor 1000 a
        // typed 150.5 is stored as 150500; infinity and NaN are refused like plain text.
        const double v = QLocale().toDouble(t, &ok);
        if (ok && std::isfinite(v))
            *r.ValPtr = v * r.Factor;
    }
}

void TNumberProperties::ForceValues(double AValue)
{
    for (const TNumberRecord& r : FItems)
        *r.ValPtr = AValue;
}

// Reads each flag at the time of the call, so it has to run again after a flag changes. It
// overwrites the text of disabled edits but puts no number back into enabled ones: UpdateUI must
// follow.
void TNumberProperties::SetEnabled(bool AEnabled)
{
    for (const TNumberRecord& r : FItems) {
        const bool on = AEnabled && (!r.EnbPtr || *r.EnbPtr);
        r.Edit->setEnabled(on);
        if (!on)
            r.Edit->setText(QStringLiteral("n/a"));
    }
}

// ---------------------------------------------------------------- the window

namespace {

// Enter takes the edit's value (and goes no further); other keys pass the
// number filter.
class TEnterFilter : public QObject {
public:
    TEnterFilter(QObject* Parent, std::function<void()> OnEnter) : QObject(Parent), FOnEnter(std::move(OnEnter)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter) {
                FOnEnter();
                // Returning true ends the key here, so neither the line edit nor the dialog behind
                // it handles Enter as well.
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> FOnEnter;
};

// Builds an edit whose OnExit runs both on Enter and when the field is left, so OnExit must bear
// being called twice for the same text. The filter is a child of the edit and is deleted with it.
QLineEdit* NumberEdit(QWidget* Parent, std::function<void()> OnExit)
{
    auto* e = new QLineEdit(Parent);
    InstallEditKeyFilter(e, kfDigits | kfFloat);
    // Qt asks the filter installed last first, so Enter is caught here before filters installed
    // earlier see it.
    e->installEventFilter(new TEnterFilter(e, OnExit));
    ConnectEditExit(e, e, [OnExit] { OnExit(); });
    return e;
}

}  // namespace

TfmWaveletOptions::TfmWaveletOptions(QWidget* AOwner) : QDialog(AOwner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // Set before Build, which copies the window title into the heading label.
    setWindowTitle(QStringLiteral("Display Options"));
    Build();
}

void TfmWaveletOptions::Build()
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(6);

    // Docked in its document window the panel has no title bar: its title
    // and the close button head it.
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(windowTitle(), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    head->addWidget(title, 1);
    FBtnClose = new QToolButton(this);
    FBtnClose->setText(QStringLiteral("×"));
    FBtnClose->setToolTip(QStringLiteral("Close display options"));
    FBtnClose->setAutoRaise(true);
    connect(FBtnClose, &QToolButton::clicked, this, &QWidget::close);
    head->addWidget(FBtnClose);
    lay->addLayout(head);

    auto* coding = new QGroupBox(QStringLiteral("Color Coding:"), this);
    auto* cl = new QVBoxLayout(coding);
    FPnColorMax = new TPnLbEdUd(coding);
    FPnColorMax->Lb()->setText(QStringLiteral("M&ax. Scale [%]:"));
    FPnColorMax->Delta = 1;
    FPnColorMax->Arrange();
    FPnColorMax->SetValue(100);
    FPnColorMin = new TPnLbEdUd(coding);
    FPnColorMin->Lb()->setText(QStringLiteral("M&in. Scale [%]:"));
    FPnColorMin->Delta = 1;
    FPnColorMin->Arrange();
    FPnColorMin->SetValue(0);
    cl->addWidget(FPnColorMax);
    cl->addWidget(FPnColorMin);
    auto* fix = new QHBoxLayout;
    FChkFixScale = new QCheckBox(QStringLiteral("100%, Fi&x Scale:"), coding);
    connect(FChkFixScale, &QCheckBox::clicked, this, &TfmWaveletOptions::ChkFixScaleClick);
    FEd100 = NumberEdit(coding, [this] { Ed100Exit(); });
    FEd100->setFixedWidth(80);
    fix->addWidget(FChkFixScale);
    fix->addWidget(FEd100);
    cl->addLayout(fix);
    FCobScale = new QComboBox(coding);
    FCobScale->addItems({QStringLiteral("Linear Scale"), QStringLiteral("Logarithmic Scale")});
    // activated fires only for a choice by the user, so UpdateItems can set the index without
    // starting another apply. Index 1 stands for the logarithmic scale here, in UpdateItems and in
    // ApplyColorOptions.
    connect(FCobScale, &QComboBox::activated, this, [this] { ApplyColorOptions(); });
    cl->addWidget(FCobScale);
    lay->addWidget(coding);

    auto* table = new QGroupBox(QStringLiteral("Color table display options:"), this);
    auto* tl = new QVBoxLayout(table);
    FChkHalftone = new QCheckBox(QStringLiteral("Use &halftoning"), table);
    FChkGrayScale = new QCheckBox(QStringLiteral("&Gray scale"), table);
    FChkInverse = new QCheckBox(QStringLiteral("I&nverse color order"), table);
    FChkBlackForZero = new QCheckBox(QStringLiteral("&Black for zero"), table);
    for (QCheckBox* b : {FChkHalftone, FChkGrayScale, FChkInverse, FChkBlackForZero}) {
        tl->addWidget(b);
        connect(b, &QCheckBox::clicked, this, &TfmWaveletOptions::ChkDispOptionsClick);
    }
    auto* pos = new QHBoxLayout;
    auto* lbPos = new QLabel(QStringLiteral("Leg. P&osition:"), table);
    FCobPosition = new QComboBox(table);
    // The index is cast straight to TWvColorPos and back, so these entries must keep the order of
    // that enumeration.
    FCobPosition->addItems({QStringLiteral("<No color legend>"), QStringLiteral("Left, top"),
                            QStringLiteral("Left, full height"), QStringLiteral("Left, bottom"),
                            QStringLiteral("Right, top"), QStringLiteral("Right, full height"),
                            QStringLiteral("Right, bottom")});
    lbPos->setBuddy(FCobPosition);
    connect(FCobPosition, &QComboBox::activated, this, &TfmWaveletOptions::CobPositionClick);
    pos->addWidget(lbPos);
    pos->addWidget(FCobPosition, 1);
    tl->addLayout(pos);
    lay->addWidget(table);

    auto* maxima = new QGroupBox(QStringLiteral("Maximum magnitude indicators:"), this);
    auto* ml = new QVBoxLayout(maxima);
    ml->setSpacing(2);
    // All seven rows share one click handler and one exit handler, because the binding lists read
    // every row at once. The row number doubles as the access key, Alt+1 to Alt+7.
    for (int n = 0; n < 7; ++n) {
        auto* row = new QHBoxLayout;
        FChkFreqMax[n] = new QCheckBox(QStringLiteral("Show Max &%1 at [kHz]:").arg(n + 1), maxima);
        connect(FChkFreqMax[n], &QCheckBox::clicked, this, &TfmWaveletOptions::ChkFreqMaxClick);
        FEdFreqMax[n] = NumberEdit(maxima, [this] { EdFreqMaxExit(); });
        FEdFreqMax[n]->setFixedWidth(70);
        row->addWidget(FChkFreqMax[n]);
        row->addWidget(FEdFreqMax[n]);
        ml->addLayout(row);
    }
    lay->addWidget(maxima);

    auto* disp = new QGroupBox(QStringLiteral("Dispersion curve settings:"), this);
    auto* dl = new QVBoxLayout(disp);
    FPnDispTime = new TPnLbEdUd(disp);
    FPnDispTime->Lb()->setText(QStringLiteral("&Time offset [µs]:"));
    FPnDispTime->Delta = 0.5f;
    FPnDispTime->Arrange();
    FPnDispTime->SetValue(0);
    FPnDispDist = new TPnLbEdUd(disp);
    FPnDispDist->Lb()->setText(QStringLiteral("Distance to &source [mm]:"));
    FPnDispDist->Delta = 1;
    FPnDispDist->Min = 0;  // a source behind the sensor would draw arrivals before the trigger
    FPnDispDist->Arrange();
    FPnDispDist->SetValue(60);
    // A value typed into a colour limit (Enter or leaving the field) or
    // stepped by its arrows colours the picture at once: a field must not
    // show a limit the picture does not use.
    FPnColorMax->OnChange = [this] { ApplyColorOptions(); };
    // The change handlers are attached only after the start values were set, so none of them can
    // run on a panel still being built.
    FPnColorMin->OnChange = [this] { ApplyColorOptions(); };
    FPnDispTime->OnChange = [this] { DispersionChange(); };
    FPnDispDist->OnChange = [this] { DispersionChange(); };
    dl->addWidget(FPnDispTime);
    dl->addWidget(FPnDispDist);
    FLbDispInfo = new QLabel(SWvNoCurves, disp);
    // With rich text forced, any text from outside has to be escaped before it is put into this
    // label.
    FLbDispInfo->setTextFormat(Qt::RichText);
    FLbDispInfo->setWordWrap(true);
    connect(FLbDispInfo, &QLabel::linkActivated, this, [this](const QString& l) {
        if (OnLinkClick)
            OnLinkClick(l);
    });
    dl->addWidget(FLbDispInfo);
    lay->addWidget(disp);

    lay->addStretch(1);

    // From here on the lists point into FDisplayOptions; each value is paired with the control
    // that edits it.
    TWvDisplayOptions& o = FDisplayOptions;
    FBoolProps.Add(o.UseHalfTone, FChkHalftone);
    FBoolProps.Add(o.UseGrayScale, FChkGrayScale);
    FBoolProps.Add(o.UseInverse, FChkInverse);
    FBoolProps.Add(o.UseBlackForZero, FChkBlackForZero);
    FBoolProps.Add(o.UseRefValue, FChkFixScale);
    for (int n = 0; n < 7; ++n)
        FBoolProps.Add(o.FreqMax[size_t(n)].Enabled, FChkFreqMax[n]);
    // The flag of the fixed scale also enables its edit, as each indicator's flag does below.
    // Frequencies are stored in Hz and shown in kHz through the factor 1000.
    FNumProps.Add(o.Ref100, FEd100, 1, "%0.7g", &o.UseRefValue);
    for (int n = 0; n < 7; ++n)
        FNumProps.Add(o.FreqMax[size_t(n)].FrequencyHz, FEdFreqMax[n], 1000, "%0.1f", &o.FreqMax[size_t(n)].Enabled);
    FBoolProps.UpdateUI();
    // Has to come before UpdateUI, which fills only edits that are already enabled.
    FNumProps.SetEnabled(true);
    FNumProps.UpdateUI();
}

// Binds first and applies second: ApplyColorOptions reads the colour limits from the controls,
// which would otherwise still show those of the previous container.
void TfmWaveletOptions::ShowNow(TCntnWavelet* AContainer)
{
    UpdateItems(AContainer);
    ApplyColorOptions();
}

void TfmWaveletOptions::SetupDispersionCurves(const TDispersionCurves* ACurves,
                                              const TWvDisplayOptions& ADisplayOptions)
{
    FDisplayOptions = ADisplayOptions;
    if (FContainer)
        FContainer->SetupDispersionCurves(ACurves, FDisplayOptions);
    // Runs after the container took the curves, so the information text describes the new ones.
    // With no container bound only the working copy has changed.
    UpdateItems(FContainer);
}

void TfmWaveletOptions::UpdateItems(TCntnWavelet* AContainer)
{
    if (!AContainer)
        return;
    if (AContainer != FContainer) {
        // The previous container may live on; without this its later curve changes would still
        // refresh the panel. The guarded pointer is null if it was deleted.
        if (FContainer)
            disconnect(FContainer, &TCntnWavelet::DispersionCurvesChanged, this, nullptr);
        FContainer = AContainer;
        FDisplayOptions = AContainer->DisplayOptions();
        // whatever clears or brings curves, the panel names only those drawn
        connect(AContainer, &TCntnWavelet::DispersionCurvesChanged, this, [this] { ShowDispersionInfo(); });
    }
    const bool image = AContainer->GetWaveletValid();
    FPnColorMax->setEnabled(image);
    FPnColorMin->setEnabled(image);
    ShowDispersionInfo();
    FPnColorMin->SetValue(float(FDisplayOptions.MinColScale * 100));
    FPnColorMax->SetValue(float(FDisplayOptions.MaxColScale * 100));
    FBoolProps.SetEnabled(true);
    FBoolProps.UpdateUI();
    // While the scale is not fixed the reference follows the current maximum of the data, so
    // ticking the box later starts from that maximum.
    if (!FDisplayOptions.UseRefValue)
        FDisplayOptions.Ref100 = AContainer->WvlHandler().Max3D();
    FNumProps.SetEnabled(true);
    FNumProps.UpdateUI();
    FCobPosition->setEnabled(true);
    FCobPosition->setCurrentIndex(int(FDisplayOptions.ColorPos));
    FCobScale->setEnabled(true);
    FCobScale->setCurrentIndex(FDisplayOptions.Scale == scLog ? 1 : 0);
    FPnDispTime->SetValue(FDisplayOptions.Disp_TimeOffset);
    FPnDispDist->SetValue(FDisplayOptions.Disp_DistMM);
}

void TfmWaveletOptions::ShowDispersionInfo()
{
    if (!FContainer)
        return;
    const TDispersionCurves& curves = FContainer->DispCurves();
    // Either mode group alone is enough to count as having curves.
    const bool haveCurves = curves.GroupModesA().Count() + curves.GroupModesS().Count() > 0;
    FPnDispTime->setEnabled(haveCurves);
    FPnDispDist->setEnabled(haveCurves);
    if (haveCurves) {
        // The name is escaped because the label shows rich text. All four arguments go into one
        // arg call, which replaces them in a single pass, so a name containing "%2" is not filled
        // in again. Thickness is multiplied by 1000 for mm: 0.002 reads 2.0.
        const TPlateWaveSetup& s = curves.Setup();
        // as the import dialog writes them: no group separators
        FLbDispInfo->setText(QStringLiteral("<b>Curve information for %1:</b><br>P-Wave velocity (long): <b>%2 "
                                            "[m/s]</b><br>S-Wave velocity (shear): <b>%3 [m/s]</b><br>Thickness: "
                                            "<b>%4 [mm]</b>")
                                 .arg(s.Name.toHtmlEscaped(), FormatFloatLocal("%0.0f", s.CL),
                                      FormatFloatLocal("%0.0f", s.CT), FormatFloatLocal("%0.1f", s.Thickness * 1000)));
    } else if (FContainer->CurvesDropped()) {
        FLbDispInfo->setText(SWvCurvesDropped);
    } else {
        FLbDispInfo->setText(SWvNoCurves);
    }
}

void TfmWaveletOptions::ApplyColorOptions()
{
    // the colour limits keep their order: a minimum above the maximum
    // would label each end with the other's value
    if (FPnColorMin->Value() > FPnColorMax->Value()) {
        // The typed values are kept for the message before the panels go back to the limits in the
        // working copy. The return leaves the copy and the container as they were; equal limits
        // pass.
        const float minValue = FPnColorMin->Value(), maxValue = FPnColorMax->Value();
        FPnColorMin->SetValue(float(FDisplayOptions.MinColScale * 100));
        FPnColorMax->SetValue(float(FDisplayOptions.MaxColScale * 100));
        ShowError(SWvMinAboveMax.arg(FormatFloatLocal("%0.1f", minValue), FormatFloatLocal("%0.1f", maxValue)));
        return;
    }
    // Percent on the panel, a fraction in the options: 80 is stored as 0.8.
    FDisplayOptions.MinColScale = FPnColorMin->Value() / 100.0;
    FDisplayOptions.MaxColScale = FPnColorMax->Value() / 100.0;
    FDisplayOptions.Scale = FCobScale->currentIndex() == 1 ? scLog : scLin;
    if (FContainer)
        FContainer->UpdateWavelet(FDisplayOptions);
    // The listener is called after the container took the new options, so it already finds the
    // updated picture.
    if (OnWaveletChange)
        OnWaveletChange();
    UpdateItems(FContainer);
}

// Takes the short way through FastUpdate: it neither calls OnWaveletChange nor refreshes the
// panel, so callers add UpdateItems themselves.
void TfmWaveletOptions::FastApply()
{
    if (FContainer)
        FContainer->FastUpdate(FDisplayOptions);
}

void TfmWaveletOptions::ChkFixScaleClick()
{
    FBoolProps.UpdateValues();
    // Just after ticking, the edit is still disabled and is skipped, so the reference keeps the
    // maximum UpdateItems stored. After unticking, the number read here is replaced by the maximum
    // again.
    FNumProps.UpdateValues();
    ApplyColorOptions();
}

void TfmWaveletOptions::Ed100Exit()
{
    FNumProps.UpdateValues();
    // Rewrites the edit from the stored value, so a refused text gives way to the previous number
    // before the colours are applied.
    UpdateItems(FContainer);
    ApplyColorOptions();
}

void TfmWaveletOptions::ChkFreqMaxClick()
{
    FBoolProps.UpdateValues();
    FastApply();
    // Enables or disables the edit beside the clicked box and writes its frequency or "n/a".
    UpdateItems(FContainer);
}

void TfmWaveletOptions::EdFreqMaxExit()
{
    // Must come before UpdateItems, which overwrites every edit from the working copy and would
    // lose the typed number.
    FNumProps.UpdateValues();
    UpdateItems(FContainer);
    FastApply();
    UpdateItems(FContainer);
}

void TfmWaveletOptions::ChkDispOptionsClick()
{
    // The clicks go into the copy first; UpdateItems sets the boxes from it and would otherwise
    // undo them.
    FBoolProps.UpdateValues();
    UpdateItems(FContainer);
    ApplyColorOptions();
}

void TfmWaveletOptions::CobPositionClick(int Index)
{
    // A negative index means no entry is selected and has no place in the enumeration.
    if (Index < 0)
        return;
    FDisplayOptions.ColorPos = TWvColorPos(Index);
    FastApply();
    UpdateItems(FContainer);
}

void TfmWaveletOptions::DispersionChange()
{
    FDisplayOptions.Disp_TimeOffset = FPnDispTime->Value();
    FDisplayOptions.Disp_DistMM = FPnDispDist->Value();
    if (FContainer)
        FContainer->SetupDispersionCurves(&FContainer->DispCurves(), FDisplayOptions);
    UpdateItems(FContainer);
}
