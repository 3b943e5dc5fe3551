/*
 * Shows a plate's data as read-only labels and lets the user edit a time offset and a source
 * distance. Execute copies the caller's values into members, and UpdateItems writes these into the
 * widgets. EdExit goes the other way and parses one edit into its member, when the edit is left or
 * OK is clicked. The members thus hold the accepted state, and the caller's variables change only
 * after the dialog ends with OK.
 */
#include "wavelet/fmimpdsp.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cmath>

#include "base/ui/prompt.h"
#include "base/ui/statpan.h"

QString SWvNegativeDistance = QStringLiteral("The distance to the source cannot be negative (0 mm or more).");

TfmImportDispersion::TfmImportDispersion(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Import dispersion curves"));
    SetHelpJump(QStringLiteral("DiagImportCurves"));
    BtnOK()->setText(QStringLiteral("&OK"));
    BtnCancel()->setText(QStringLiteral("&Cancel"));
    BtnHelp()->setText(QStringLiteral("&Help"));

    auto* info = new QGroupBox(QStringLiteral("Information on calculated curves:"), this);
    info->setGeometry(S(8), S(6), S(344), S(112));
    const char* names[4] = {"Material:", "P-Wave velocity (longitudinal) [m/s]:", "S-Wave velocity (shear) [m/s]:",
                            "Thickness [mm]:"};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(QString::fromLatin1(names[i]), info);
        l->move(S(12), S(22 + 22 * i));
        FValues[i] = new QLabel(info);
        FValues[i]->setGeometry(S(236), S(22 + 22 * i), S(100), l->sizeHint().height());
        FValues[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // the material name comes from the curve file
        FValues[i]->setTextFormat(Qt::PlainText);
    }
    auto* settings = new QGroupBox(QStringLiteral("Dispersion curve settings:"), this);
    settings->setGeometry(S(8), S(124), S(344), S(76));
    // Builds one captioned edit; the buddy link lets the caption's & letter move the focus into
    // it.
    auto edit = [this, settings](const QString& caption, int y) {
        auto* e = new QLineEdit(settings);
        e->setGeometry(S(256), S(y), S(80), S(22));
        e->setAlignment(Qt::AlignRight);
        InstallEditKeyFilter(e, kfDigits | kfMinus | kfFloat);
        ConnectEditExit(e, this, [this, e] { EdExit(e); });
        auto* l = new QLabel(caption, settings);
        l->move(S(12), S(y + 4));
        l->setBuddy(e);
        return e;
    };
    FEdTime = edit(QStringLiteral("&Time offset [µs]:"), 18);
    FEdDistance = edit(QStringLiteral("Distance to &source [mm]:"), 46);
    // Drops the connections already on the button, so that a click runs OkClick alone and cannot
    // close the dialog before the texts are checked.
    disconnect(BtnOK(), nullptr, nullptr, nullptr);
    connect(BtnOK(), &QPushButton::clicked, this, &TfmImportDispersion::OkClick);
    BtnOK()->setDefault(true);
    SetClientSize(S(360), S(244));
}

void TfmImportDispersion::UpdateItems()
{
    FValues[0]->setText(FSetup.Name);
    FValues[1]->setText(FormatFloatLocal("%0.0f", FSetup.CL));
    FValues[2]->setText(FormatFloatLocal("%0.0f", FSetup.CT));
    // The label is in mm, so a Thickness of 0.002 appears as 2.0.
    FValues[3]->setText(FormatFloatLocal("%0.1f", FSetup.Thickness * 1000));
    // OkClick parses these texts again, so the one decimal shown here is what survives: an
    // untouched 12.34 goes back as 12.3.
    FEdTime->setText(FormatFloatLocal("%0.1f", FTime));
    FEdDistance->setText(FormatFloatLocal("%0.1f", FDistance));
}

bool TfmImportDispersion::EdExit(QLineEdit* Edit, bool Show)
{
    const QString t = Edit->text().trimmed();
    bool ok = false;
    // The user's locale is tried first, so 1,5 is read as 1.5 where the comma is the decimal sign;
    // the C locale only gets texts that this one rejects.
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    bool taken = true;
    if (ok && std::isfinite(v) && Edit == FEdDistance && v < 0) {
        // a source behind the sensor: the curves would arrive before the trigger
        taken = false;
        FRefused = true;
        UpdateItems();
        MessageDlg(SWvNegativeDistance, TMsgDlgType::mtError, mbOK);
        RefuseEdit(Edit);
        return taken;
    }
    if (ok && std::isfinite(v))
        (Edit == FEdTime ? FTime : FDistance) = float(v);
    if (Show)
        UpdateItems();
    return taken;
}

void TfmImportDispersion::OkClick()
{
    // a value still being typed counts; a refused one keeps the dialog open
    if (!CommitFocusedEdit())
        return;
    // both texts are read before either edit is shown again; a refused
    // distance keeps the dialog open with the focus in its field
    FRefused = false;
    // The time goes first because a refused distance calls UpdateItems, which rewrites both edits;
    // by then the new time is already in FTime. EdExit returns false only for the distance, so &&
    // never skips the second read.
    const bool taken = EdExit(FEdTime, false) && EdExit(FEdDistance, false);
    UpdateItems();
    if (!taken || FRefused)
        return;
    SetModalResult(mrOk);
}

bool TfmImportDispersion::Execute(const TPlateWaveSetup& ASetup, float& ADistance, float& ATime)
{
    FSetup = ASetup;
    FDistance = ADistance;
    FTime = ATime;
    UpdateItems();
    if (ShowModal() != mrOk)
        return false;
    ADistance = FDistance;
    ATime = FTime;
    return true;
}
