/*
 * Edits a working copy of a plate setup and gives it back only when it passes the check at Start.
 * FSetup holds SI units (m/s, m) while the fields show m/ms and mm; FillControls converts one way
 * and EdExit the other. Text fields reach FSetup when they are left, the check box and the mode
 * list at once. Every path that changes the setup from outside a control ends in FillControls, so
 * the fields show what FSetup holds.
 */
#include "dispersion/ui/fmdispsu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "dispersion/core/dispdata.h"
#include "dispersion/ui/fmdispdf.h"

namespace {
constexpr TPWModes ModesAS = PWModeBit(pwModeA) | PWModeBit(pwModeS);
}

TfmDispersionSetup::TfmDispersionSetup(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Dispersion Curve Setup"));
    SetHelpJump(QStringLiteral("CurveSetup"));
    BtnOK()->setText(QStringLiteral("&Start"));
    BtnCancel()->setText(QStringLiteral("&Cancel"));
    BtnHelp()->setText(QStringLiteral("&Help"));

    // Builds an edit at unscaled coordinates, which S() scales. Numeric ones get a length limit
    // and a key filter, but the value itself is judged in EdExit, which all four edits share and
    // which tells them apart by pointer.
    auto edit = [this](QWidget* parent, int x, int y, int w, bool number) {
        auto* e = new QLineEdit(parent);
        e->setGeometry(S(x), S(y), S(w), S(22));
        if (number) {
            e->setMaxLength(8);
            InstallEditKeyFilter(e, kfDigits | kfFloat);
        }
        ConnectEditExit(e, this, [this, e] { EdExit(e); });
        return e;
    };
    auto label = [this](QWidget* parent, const QString& text, int x, int y, QWidget* buddy) {
        auto* l = new QLabel(text, parent);
        l->move(S(x), S(y));
        // The buddy makes the '&' letter of the label move the focus to its edit or list.
        l->setBuddy(buddy);
        return l;
    };

    auto* material = new QGroupBox(QStringLiteral("Material properties:"), this);
    material->setGeometry(S(8), S(6), S(336), S(140));
    FEdName = edit(material, 70, 22, 254, false);
    label(material, QStringLiteral("&Name:"), 12, 26, FEdName);
    FEdCL = edit(material, 254, 50, 70, true);
    label(material, QStringLiteral("&P-Wave velocity (longitudinal) [m/ms]:"), 12, 54, FEdCL);
    FEdCT = edit(material, 254, 78, 70, true);
    label(material, QStringLiteral("S-&Wave velocity (shear) [m/ms]:"), 12, 82, FEdCT);
    auto* btnDefault = new QPushButton(QStringLiteral("Pick &default properties..."), material);
    btnDefault->setGeometry(S(12), S(106), S(200), S(25));
    connect(btnDefault, &QPushButton::clicked, this, &TfmDispersionSetup::PickDefault);

    auto* structure = new QGroupBox(QStringLiteral("Structural properties:"), this);
    structure->setGeometry(S(8), S(150), S(336), S(52));
    FEdWidth = edit(structure, 254, 20, 70, true);
    label(structure, QStringLiteral("Plate &thickness [mm]:"), 12, 24, FEdWidth);

    auto* header = new QGroupBox(QStringLiteral("Page header:"), this);
    header->setGeometry(S(8), S(206), S(336), S(48));
    FChkHeader = new QCheckBox(QStringLiteral("Set page h&eader with material property values"), header);
    FChkHeader->setGeometry(S(12), S(20), S(312), S(20));
    // clicked comes from the user only, not from setChecked, so FillControls can set the box
    // without writing back into FSetup.
    connect(FChkHeader, &QCheckBox::clicked, this, [this](bool on) { FSetup.Header = on; });

    auto* modes = new QGroupBox(QStringLiteral("Mode groups:"), this);
    modes->setGeometry(S(8), S(258), S(336), S(80));
    auto* note = new QLabel(
        QStringLiteral(
            "This option is for debug purposes only. For proper operation always use \"A and S-Modes\"."),
        modes);
    note->setWordWrap(true);
    note->setGeometry(S(12), S(18), S(312), S(30));
    FCobModes = new QComboBox(modes);
    FCobModes->addItems({QStringLiteral("A and S modes"), QStringLiteral("A modes only"), QStringLiteral("S modes only")});
    FCobModes->setGeometry(S(184), S(50), S(140), S(22));
    label(modes, QStringLiteral("&Modes to be calculated:"), 12, 54, FCobModes);
    // activated likewise fires only on a user's choice, not on setCurrentIndex. The index follows
    // the order of addItems: 1 is A, 2 is S, and 0 gives both.
    connect(FCobModes, &QComboBox::activated, this, [this](int i) {
        FSetup.Modes = i == 1 ? PWModeBit(pwModeA) : i == 2 ? PWModeBit(pwModeS) : ModesAS;
    });

    SetClientSize(S(352), S(376));
    BtnOK()->setDefault(true);
}

void TfmDispersionSetup::LoadSetup(const TPlateWaveSetup& ASetup)
{
    FSetup = ASetup;
    FillControls();
}

void TfmDispersionSetup::FillControls()
{
    FEdName->setText(FSetup.Name);
    // m/s to m/ms: 5900 shows as 5.900. Three decimals make the smallest visible step 1 m/s; for
    // the thickness below, 0.0015 m shows as 1.50 with steps of 0.01 mm.
    FEdCL->setText(FormatFloatLocal("%0.3f", FSetup.CL / 1000));
    FEdCT->setText(FormatFloatLocal("%0.3f", FSetup.CT / 1000));
    FEdWidth->setText(FormatFloatLocal("%0.2f", FSetup.Thickness * 1000));
    FChkHeader->setChecked(FSetup.Header);
    if (FSetup.Modes == PWModeBit(pwModeA)) {
        FCobModes->setCurrentIndex(1);
    } else if (FSetup.Modes == PWModeBit(pwModeS)) {
        FCobModes->setCurrentIndex(2);
    } else {
        FCobModes->setCurrentIndex(0);
        // Any mask other than a single family, an empty one included, becomes both, so the setup
        // agrees with the list entry shown.
        FSetup.Modes = ModesAS;
    }
}

void TfmDispersionSetup::EdExit(QLineEdit* Edit)
{
    // The message box below takes the focus and can make an edit report its exit again; the flag
    // stops that nested call, which would otherwise check and complain a second time.
    if (FInExit)
        return;
    FInExit = true;
    QString refused;
    if (Edit == FEdName) {
        // An empty name is replaced, so the setup always carries one after this field is left.
        FSetup.Name = Edit->text().isEmpty() ? QStringLiteral("Unknown Material") : Edit->text();
    } else {
        // Each value is checked against the plates the solver is made for;
        // a value of the right size in another unit falls outside. Whether
        // the shear velocity lies below the longitudinal one is checked at
        // Start, so the two can be entered in either order.
        auto inRange = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
        const QString range = QStringLiteral("%1 must lie between %2 and %3 %4.");
        double v = 0;
        // Text that does not parse leaves both FSetup and refused untouched; the refill below then
        // puts the old value back.
        if (EditTextToFloat(Edit->text(), v)) {
            if (Edit == FEdCL || Edit == FEdCT) {
                // The test is made in m/s, after conversion: 5.9 typed becomes 5900. FSetup is
                // written only when the value is in range, so it keeps its last accepted value
                // otherwise.
                if (inRange(v * 1000, MinPlateVelocity, MaxPlateVelocity))
                    (Edit == FEdCL ? FSetup.CL : FSetup.CT) = v * 1000;
                else
                    refused = range.arg(Edit == FEdCL ? QStringLiteral("The P-wave velocity (longitudinal)")
                                                      : QStringLiteral("The S-wave velocity (shear)"),
                                        FormatFloatLocal("%0.3f", MinPlateVelocity / 1000),
                                        FormatFloatLocal("%0.3f", MaxPlateVelocity / 1000), QStringLiteral("m/ms"));
            } else if (Edit == FEdWidth) {
                // From mm to metres: 1.5 typed is tested and stored as 0.0015.
                if (inRange(v / 1000, MinPlateThickness, MaxPlateThickness))
                    FSetup.Thickness = v / 1000;
                else
                    refused = range.arg(QStringLiteral("The plate thickness"),
                                        FormatFloatLocal("%0.2f", MinPlateThickness * 1000),
                                        FormatFloatLocal("%0.0f", MaxPlateThickness * 1000), QStringLiteral("mm"));
            }
        }
    }
    // the old value is shown again before the message takes the focus
    FillControls();
    if (!refused.isEmpty())
        MessageDlgOn(this, refused, TMsgDlgType::mtError, mbOK);
    // Cleared only after the message has been answered, so the guard covers the whole time it is
    // open.
    FInExit = false;
}

void TfmDispersionSetup::PickDefault()
{
    TfmDispersionDefaults defaults(this, FDefaultsFile);
    // The result needs no test: on Cancel or without a list FSetup is unchanged. A picked material
    // replaces everything, so the thickness goes to 1 mm and the modes to both families too.
    defaults.Execute(FSetup);
    FillControls();
}

bool TfmDispersionSetup::Execute(TPlateWaveSetup& ASetup)
{
    LoadSetup(ASetup);
    // A refused setup reopens the dialog with the user's entries still in place, as LoadSetup runs
    // only once before the loop. ASetup is written on success alone; Cancel leaves it as it was.
    while (ShowModal() == mrOk) {
        // Checks the setup as a whole, which the separate fields cannot do: each velocity may be
        // in range while the pair is not acceptable.
        const QString why = CheckPlateSetup(FSetup, TSetupTerms::stDialog);
        if (why.isEmpty()) {
            ASetup = FSetup;
            return true;
        }
        MessageDlgOn(this, why, TMsgDlgType::mtError, mbOK);
    }
    return false;
}
