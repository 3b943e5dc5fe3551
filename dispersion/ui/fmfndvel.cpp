#include "dispersion/ui/fmfndvel.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "base/numfmt.h"
#include "base/ui/convedit.h"
#include "base/ui/langcnst.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "dsp/dispcurve.h"

QString SClickFindForVelocity = QStringLiteral("Click \"Find\" for velocity.");

namespace {
QString Fixed(double v, int decimals) { return FormatFixed(v, 15, decimals, QLocale().decimalPoint().front()); }
}  // namespace

TfmFindVelocity::TfmFindVelocity(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Find Group Velocity"));
    FCobMode = new QComboBox;
    FCobMode->addItems({QStringLiteral("A-Modes"), QStringLiteral("S-Modes")});
    FCobGroup = new QComboBox;
    FEdFrequency = new QLineEdit;
    FEdFrequency->setFixedWidth(S(70));
    InstallEditKeyFilter(FEdFrequency, kfDigits | kfFloat);
    auto* freqLabel = new QLabel(QStringLiteral("&Frequency [kHz]:"));
    freqLabel->setBuddy(FEdFrequency);
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    FLbVelocity = new QLabel(SClickFindForVelocity);
    QFont bold = FLbVelocity->font();
    bold.setBold(true);
    FLbVelocity->setFont(bold);
    FLbVelocity->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(panel))->addWidget(FLbVelocity);

    auto* grid = new QGridLayout;
    grid->addWidget(FCobMode, 0, 0);
    grid->addWidget(FCobGroup, 0, 1);
    grid->addWidget(freqLabel, 1, 0);
    grid->addWidget(FEdFrequency, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(S(8), S(8), S(8), S(41));
    layout->addLayout(grid);
    layout->addWidget(panel);
    layout->activate();
    SetClientSize(std::max(S(253), layout->totalSizeHint().width()), std::max(S(145), layout->totalSizeHint().height()));

    // "&Find" is the default button and keeps the dialog open; "Close" ends it.
    BtnOK()->setText(QStringLiteral("&Find"));
    BtnCancel()->setText(SClose);
    disconnect(BtnOK(), &QPushButton::clicked, this, nullptr);
    disconnect(BtnCancel(), &QPushButton::clicked, this, nullptr);
    connect(BtnOK(), &QPushButton::clicked, this, [this] {
        EdFrequencyExit();
        BtnFindClick();
    });
    connect(BtnCancel(), &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(FCobMode, &QComboBox::activated, this, [this] { ModeChange(); });
    connect(FCobGroup, &QComboBox::activated, this, [this] { GroupChange(); });
    connect(FEdFrequency, &QLineEdit::editingFinished, this, [this] { EdFrequencyExit(); });
    connect(FEdFrequency, &QLineEdit::textEdited, this, [this] { FLbVelocity->setText(SClickFindForVelocity); });
}

bool TfmFindVelocity::Execute(const TDispersionCurves& Curves)
{
    const bool hasA = Curves.GroupModesA().Count() > 0, hasS = Curves.GroupModesS().Count() > 0;
    if (!hasA && !hasS)
        return false;
    FCurves = &Curves;
    FCobMode->setEnabled(hasA && hasS);
    FCobMode->setCurrentIndex(hasA ? 0 : 1);
    FFrequency = 0;
    FLbVelocity->setText(SClickFindForVelocity);
    ModeChange();
    ShowModal();
    return true;
}

void TfmFindVelocity::ModeChange()
{
    if (!FCurves)
        return;
    FModes = FCobMode->currentIndex() == 1 ? &FCurves->GroupModesS() : &FCurves->GroupModesA();
    FCobGroup->clear();
    for (int i = 0; i < FModes->Count(); ++i)
        FCobGroup->addItem(FModes->GetList(i)->ModeID());
    FCobGroup->setCurrentIndex(FModes->Count() > 0 ? 0 : -1);
    GroupChange();
}

void TfmFindVelocity::GroupChange()
{
    FMode = FModes ? FModes->GetList(FCobGroup->currentIndex()) : nullptr;
    Refresh();
}

void TfmFindVelocity::Refresh()
{
    const bool usable = FMode && FMode->Count() > 0;
    FEdFrequency->setEnabled(usable);
    BtnFind()->setEnabled(usable);
    if (!usable) {
        FEdFrequency->setText(QStringLiteral("n/a"));
        return;
    }
    const double f0 = FMode->GetPoint(0).X / 1000, f1 = FMode->GetPoint(FMode->Count() - 1).X / 1000;
    FFrequency = float(std::clamp(double(FFrequency), std::min(f0, f1), std::max(f0, f1)));
    FEdFrequency->setText(Fixed(FFrequency, 1));
    FEdFrequency->setModified(false);
}

void TfmFindVelocity::EdFrequencyExit()
{
    if (!FEdFrequency->isModified())
        return;
    const QString text = FEdFrequency->text();
    FEdFrequency->setModified(false);
    if (auto v = EditTextToFloat(text))
        FFrequency = float(std::clamp(*v, -3.0e38, 3.0e38));
    Refresh();
}

void TfmFindVelocity::BtnFindClick()
{
    if (!FMode || FMode->Count() == 0)
        return;
    const double target = double(float(FFrequency * 1000.0f));
    int best = 0;
    double bestDist = std::fabs(FMode->GetPoint(0).X - target);
    for (int i = 1; i < FMode->Count(); ++i) {
        const double d = std::fabs(FMode->GetPoint(i).X - target);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    const TPointXY& p = FMode->GetPoint(best);
    FLbVelocity->setText(QStringLiteral("%1 m/ms at %2 kHz").arg(Fixed(p.Y / 1000, 3), Fixed(p.X / 1000, 1)));
}
