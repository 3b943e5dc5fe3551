#include "dispersion/ui/fmdispsu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/numfmt.h"
#include "base/ui/convedit.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "dispersion/ui/fmdispdf.h"

namespace {

constexpr TPWModes kBoth = PWModeBit(pwModeA) | PWModeBit(pwModeS);

QString FixedText(double v, int decimals) { return FormatFixed(v, 15, decimals, QLocale().decimalPoint().front()); }

}  // namespace

TfmDispersionSetup::TfmDispersionSetup(QWidget* AOwner, const QString& ADefaultsFile)
    : TScaledDialogForm(AOwner), FDefaultsFile(ADefaultsFile)
{
    setWindowTitle(QStringLiteral("Dispersion Curve Setup"));
    SetHelpJump(QStringLiteral("CurveSetup"));
    BtnOK()->setText(QStringLiteral("&Start"));

    const auto edit = [this](bool number) {
        auto* e = new QLineEdit;
        if (number) {
            e->setMaxLength(8);
            e->setFixedWidth(S(80));
            InstallEditKeyFilter(e, kfDigits | kfFloat);
        }
        connect(e, &QLineEdit::editingFinished, this, [this, e] { EdExit(e); });
        return e;
    };
    FEdName = edit(false);
    FEdCL = edit(true);
    FEdCT = edit(true);
    FEdWidth = edit(true);
    const auto label = [](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };

    auto* material = new QGroupBox(QStringLiteral("Material properties:"));
    auto* mg = new QGridLayout(material);
    mg->addWidget(label(QStringLiteral("&Name:"), FEdName), 0, 0);
    mg->addWidget(FEdName, 0, 1);
    mg->addWidget(label(QStringLiteral("&P-Wave velocity (longitudinal) [m/ms]:"), FEdCL), 1, 0);
    mg->addWidget(FEdCL, 1, 1, Qt::AlignRight);
    mg->addWidget(label(QStringLiteral("&S-Wave velocity (shear) [m/ms]:"), FEdCT), 2, 0);
    mg->addWidget(FEdCT, 2, 1, Qt::AlignRight);
    FBtnDefault = new QPushButton(QStringLiteral("Pick &default properties..."));
    mg->addWidget(FBtnDefault, 3, 0, 1, 2, Qt::AlignRight);
    mg->setColumnStretch(1, 1);

    auto* structural = new QGroupBox(QStringLiteral("Structural properties:"));
    auto* sg = new QGridLayout(structural);
    sg->addWidget(label(QStringLiteral("Plate &thickness [mm]:"), FEdWidth), 0, 0);
    sg->addWidget(FEdWidth, 0, 1, Qt::AlignRight);
    sg->setColumnStretch(0, 1);

    auto* header = new QGroupBox(QStringLiteral("Page header:"));
    FChkHeader = new QCheckBox(QStringLiteral("Set page &header with material property values"));
    (new QVBoxLayout(header))->addWidget(FChkHeader);

    auto* modes = new QGroupBox(QStringLiteral("Mode groups:"));
    auto* note = new QLabel(QStringLiteral(
        "This option is for debug purposes only. For proper operation always use \"A and S-Modes\"."));
    note->setWordWrap(true);
    FCobModes = new QComboBox;
    FCobModes->addItems({QStringLiteral("A and S modes"), QStringLiteral("A modes only"),
                         QStringLiteral("S modes only")});
    auto* mog = new QGridLayout(modes);
    mog->addWidget(note, 0, 0, 1, 2);
    mog->addWidget(label(QStringLiteral("&Modes to be calculated:"), FCobModes), 1, 0);
    mog->addWidget(FCobModes, 1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(S(8), S(8), S(8), S(41));
    for (QWidget* g : {static_cast<QWidget*>(material), static_cast<QWidget*>(structural),
                       static_cast<QWidget*>(header), static_cast<QWidget*>(modes)})
        layout->addWidget(g);
    layout->addStretch(1);
    layout->activate();
    SetClientSize(std::max(S(352), layout->totalSizeHint().width()),
                  std::max(S(376), layout->totalSizeHint().height()));

    connect(FChkHeader, &QCheckBox::toggled, this, [this](bool on) {
        if (!FFilling)
            FSetup.Header = on;
    });
    connect(FCobModes, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (FFilling)
            return;
        FSetup.Modes = i == 1 ? PWModeBit(pwModeA) : i == 2 ? PWModeBit(pwModeS) : kBoth;
    });
    connect(FBtnDefault, &QPushButton::clicked, this, [this] { BtnDefaultClick(); });
    // Start first runs the exit handler of the field being edited.
    disconnect(BtnOK(), &QPushButton::clicked, this, nullptr);
    connect(BtnOK(), &QPushButton::clicked, this, [this] {
        if (QWidget* f = focusWidget(); qobject_cast<QLineEdit*>(f))
            EdExit(f);
        BtnOK()->setFocus();
        SetModalResult(mrOk);
    });
}

void TfmDispersionSetup::FillControls()
{
    FFilling = true;
    FEdName->setText(FSetup.Name);
    FEdCL->setText(FixedText(FSetup.CL / 1000, 3));
    FEdCT->setText(FixedText(FSetup.CT / 1000, 3));
    FEdWidth->setText(FixedText(FSetup.Thickness * 1000, 2));
    FChkHeader->setChecked(FSetup.Header);
    if (FSetup.Modes == PWModeBit(pwModeA))
        FCobModes->setCurrentIndex(1);
    else if (FSetup.Modes == PWModeBit(pwModeS))
        FCobModes->setCurrentIndex(2);
    else {
        FCobModes->setCurrentIndex(0);
        FSetup.Modes = kBoth;
    }
    FFilling = false;
}

bool TfmDispersionSetup::Execute(TPlateWaveSetup& ASetup)
{
    FSetup = ASetup;
    FillControls();
    if (ShowModal() != mrOk)
        return false;
    ASetup = FSetup;
    return true;
}

void TfmDispersionSetup::EdExit(QObject* Sender)
{
    auto* e = qobject_cast<QLineEdit*>(Sender);
    if (FFilling || !e || !e->isModified())
        return;
    const QString text = e->text();
    e->setModified(false);  // an error box taking the focus must not run this again
    if (e == FEdName) {
        FSetup.Name = text.isEmpty() ? QStringLiteral("Unknown Material") : text;
    } else if (e == FEdCL) {
        if (auto v = EditTextToFloat(text)) {
            FSetup.CL = *v * 1000;
            if (FSetup.CT > FSetup.CL)
                FSetup.CL = FSetup.CT;
        }
    } else if (e == FEdCT) {
        if (auto v = EditTextToFloat(text)) {
            FSetup.CT = std::max(*v * 1000, 100.0);
            if (FSetup.CT > FSetup.CL)
                FSetup.CT = FSetup.CL;
        }
    } else if (e == FEdWidth) {
        if (auto v = EditTextToFloat(text))
            FSetup.Thickness = std::max(*v / 1000, 1e-5);
    }
    FillControls();
}

void TfmDispersionSetup::BtnDefaultClick()
{
    TfmDispersionDefaults d(this, FDefaultsFile);
    d.Execute(FSetup);
    FillControls();
}
