#include "dispersion/ui/fmdsconoff.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "base/mathutil.h"
#include "base/ui/langcnst.h"
#include "dsp/dispcurve.h"

TfmDispOnOff::TfmDispOnOff(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Show Curves"));
    FGrpAModes = new QGroupBox(QStringLiteral("A-Modes"), this);
    FGrpSModes = new QGroupBox(QStringLiteral("S-Modes"), this);
    FGrpAModes->setGeometry(S(8), S(8), S(70), S(28));
    FGrpSModes->setGeometry(FGrpAModes->geometry().right() + 1 + S(8), S(8), S(70), S(28));
    FBtnClose = new QPushButton(SClose, this);
    FBtnClose->resize(S(75), S(25));
    connect(FBtnClose, &QPushButton::clicked, this, &QDialog::close);
    const int w = FGrpSModes->geometry().right() + 1 + S(8);
    setFixedSize(w, S(8) + S(28) + S(25) + S(16));
    FBtnClose->move((w - FBtnClose->width()) / 2, S(8) + S(28) + S(8));
}

int TfmDispOnOff::S(int x) const { return RoundEven32(double(x) * logicalDpiX() / 96.0); }

int TfmDispOnOff::ModeTag(const QObject* Box)
{
    bool ok = false;
    const int tag = Box ? Box->property("Tag").toInt(&ok) : -1;
    return ok ? tag : -1;
}

void TfmDispOnOff::Show(const TDispersionCurves& Curves, TModeToggleEvent OnAModeChange,
                        TModeToggleEvent OnSModeChange)
{
    for (QCheckBox* c : FChkAModes)
        delete c;
    for (QCheckBox* c : FChkSModes)
        delete c;
    FChkAModes.clear();
    FChkSModes.clear();
    const auto build = [this](QGroupBox* group, const TPointXYListList& modes, const QString& prefix,
                              const TModeToggleEvent& onChange, std::vector<QCheckBox*>& boxes) {
        for (int i = 0; i < modes.Count(); ++i) {
            auto* c = new QCheckBox(prefix.arg(i), group);
            c->setGeometry(S(8), S(20 + 18 * i), group->width() - S(16), S(17));
            c->setChecked(modes.GetList(i)->Visible());
            c->setProperty("Tag", i);
            if (onChange)
                connect(c, &QCheckBox::clicked, this, [c, onChange] { onChange(c); });
            c->show();
            boxes.push_back(c);
        }
        return S(int(modes.Count()) * 18 + 28);
    };
    const int hA = build(FGrpAModes, Curves.GroupModesA(), QStringLiteral("A%1"), OnAModeChange, FChkAModes);
    const int hS = build(FGrpSModes, Curves.GroupModesS(), QStringLiteral("S%1"), OnSModeChange, FChkSModes);
    const int h = std::max(hA, hS);
    FGrpAModes->resize(FGrpAModes->width(), h);
    FGrpSModes->resize(FGrpSModes->width(), h);
    const int top = FGrpAModes->y();
    setFixedSize(width(), h + top + FBtnClose->height() + S(16));
    FBtnClose->move(FBtnClose->x(), h + top + S(8));
    show();
}
