#include "dispersion/ui/fmdsconoff.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QPushButton>

#include "dispersion/core/dispdata.h"
#include "dispersion/ui/fmwait.h"

TfmDispOnOff::TfmDispOnOff(QWidget* AOwner) : QDialog(AOwner, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Show Curves"));
    // two groups of at least 70 pixels, wider when the title needs it
    const int group = std::max(70, (TitleFitWidth(this, windowTitle()) - 24 + 1) / 2);
    FGrpAModes = new QGroupBox(QStringLiteral("A-Modes"), this);
    FGrpAModes->setGeometry(8, 8, group, 46);
    FGrpSModes = new QGroupBox(QStringLiteral("S-Modes"), this);
    FGrpSModes->setGeometry(FGrpAModes->geometry().right() + 1 + 8, 8, group, 46);
    FBtnClose = new QPushButton(QStringLiteral("C&lose"), this);
    FBtnClose->resize(75, 25);
    connect(FBtnClose, &QPushButton::clicked, this, &QDialog::close);
    const int width = FGrpSModes->geometry().right() + 1 + 8;
    resize(width, 8 + 46 + FBtnClose->height() + 16);
    FBtnClose->move((width - FBtnClose->width()) / 2, 8 + 46 + 8);
}

void TfmDispOnOff::Show(const TDispersionData& Page, TModeChange OnAModeChange, TModeChange OnSModeChange)
{
    for (QCheckBox* b : FChkAModes)
        delete b;
    for (QCheckBox* b : FChkSModes)
        delete b;
    FChkAModes.clear();
    FChkSModes.clear();
    auto build = [](QGroupBox* group, const TPointXYListList& curves, const char* format,
                    std::vector<QCheckBox*>& boxes, const TModeChange& handler) {
        for (int i = 0; i < curves.Count(); ++i) {
            auto* b = new QCheckBox(QString::fromLatin1(format).arg(i), group);
            // (a list of the modes, hundreds of them, not commands: no Alt keys)
            b->setProperty("listItem", true);
            b->setGeometry(8, 20 + 18 * i, group->width() - 16, 17);
            b->setChecked(curves.GetList(i)->Visible());
            QObject::connect(b, &QCheckBox::clicked, group, [handler, i](bool on) {
                if (handler)
                    handler(i, on);
            });
            b->show();
            boxes.push_back(b);
        }
        group->resize(group->width(), curves.Count() * 18 + 28);
    };
    build(FGrpAModes, Page.GroupModesA(), "A%1", FChkAModes, OnAModeChange);
    build(FGrpSModes, Page.GroupModesS(), "S%1", FChkSModes, OnSModeChange);
    const int h = std::max(FGrpAModes->height(), FGrpSModes->height());
    FGrpAModes->resize(FGrpAModes->width(), h);
    FGrpSModes->resize(FGrpSModes->width(), h);
    const int top = FGrpAModes->y();
    resize(width(), h + top + FBtnClose->height() + 16);
    FBtnClose->move(FBtnClose->x(), h + top + 8);
    QDialog::show();
}

void TfmDispOnOff::closeEvent(QCloseEvent* e)
{
    if (OnCloseQuery && !OnCloseQuery()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
    if (OnClose)
        OnClose();
}
