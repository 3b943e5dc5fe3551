#include "dispersion/ui/fmfndvel.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "dsp/dispcurve.h"

namespace {
const char* const InitialText = "Click \"Find\" for velocity.";
}

TfmFindVelocity::TfmFindVelocity(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Find Group Velocity"));
    BtnOK()->hide();
    BtnCancel()->setText(QStringLiteral("Close"));
    // Close ends the dialog as done, not as cancelled
    disconnect(BtnCancel(), nullptr, nullptr, nullptr);
    connect(BtnCancel(), &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });

    FCobMode = new QComboBox(this);
    FCobMode->addItems({QStringLiteral("A-Modes"), QStringLiteral("S-Modes")});
    FCobMode->setGeometry(S(8), S(8), S(112), S(22));
    connect(FCobMode, &QComboBox::activated, this, [this] { ModeChange(); });
    FCobGroup = new QComboBox(this);
    FCobGroup->setGeometry(S(130), S(8), S(115), S(22));
    connect(FCobGroup, &QComboBox::activated, this, [this] { GroupChange(); });
    FEdFrequency = new QLineEdit(this);
    FEdFrequency->setGeometry(S(130), S(38), S(115), S(22));
    InstallEditKeyFilter(FEdFrequency, kfDigits | kfFloat);
    connect(FEdFrequency, &QLineEdit::editingFinished, this, [this] { EdFrequencyExit(); });
    connect(FEdFrequency, &QLineEdit::textEdited, this,
            [this] { FLbVelocity->setText(QString::fromLatin1(InitialText)); });
    auto* label = new QLabel(QStringLiteral("&Frequency [kHz]:"), this);
    label->move(S(8), S(42));
    label->setBuddy(FEdFrequency);
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(S(8), S(68), S(237), S(30));
    FLbVelocity = new QLabel(QString::fromLatin1(InitialText), panel);
    QFont bold = FLbVelocity->font();
    bold.setBold(true);
    FLbVelocity->setFont(bold);
    FLbVelocity->setAlignment(Qt::AlignCenter);
    FLbVelocity->setGeometry(S(2), S(2), S(233), S(26));
    FBtnFind = new QPushButton(QStringLiteral("&Find"), this);
    FBtnFind->setDefault(true);
    connect(FBtnFind, &QPushButton::clicked, this, &TfmFindVelocity::Find);
    SetClientSize(S(253), S(145));
    FBtnFind->setGeometry(BtnCancel()->x() - S(98), BtnCancel()->y(), BtnCancel()->width(), BtnCancel()->height());
}

bool TfmFindVelocity::Prepare(const TDispersionCurves& Curves)
{
    const bool a = Curves.GroupModesA().Count() > 0, s = Curves.GroupModesS().Count() > 0;
    if (!a && !s)
        return false;
    FCurves = &Curves;
    FCobMode->setEnabled(a && s);
    FCobMode->setCurrentIndex(a ? 0 : 1);
    FFrequency = 0;
    FLbVelocity->setText(QString::fromLatin1(InitialText));
    ModeChange();
    return true;
}

bool TfmFindVelocity::Execute(const TDispersionCurves& Curves)
{
    if (!Prepare(Curves))
        return false;
    ShowModal();
    return true;
}

void TfmFindVelocity::ModeChange()
{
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
    if (!FMode || FMode->Count() == 0) {
        FEdFrequency->setText(QStringLiteral("n/a"));
        FEdFrequency->setEnabled(false);
        FBtnFind->setEnabled(false);
        return;
    }
    const double f1 = FMode->GetPoint(0).X / 1000, f2 = FMode->GetPoint(FMode->Count() - 1).X / 1000;
    FFrequency = float(std::clamp(double(FFrequency), std::min(f1, f2), std::max(f1, f2)));
    FEdFrequency->setText(FormatFloatLocal("%0.1f", FFrequency));
    FEdFrequency->setEnabled(true);
    FBtnFind->setEnabled(true);
}

void TfmFindVelocity::EdFrequencyExit()
{
    double v = FFrequency;
    if (EditTextToFloat(FEdFrequency->text(), v))
        FFrequency = float(v);
    Refresh();
}

void TfmFindVelocity::Find()
{
    if (!FMode || FMode->Count() == 0)
        return;
    const float target = FFrequency * 1000;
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
    FLbVelocity->setText(QStringLiteral("%1 m/ms at %2 kHz")
                             .arg(FormatFloatLocal("%0.3f", p.Y / 1000), FormatFloatLocal("%0.1f", p.X / 1000)));
}
