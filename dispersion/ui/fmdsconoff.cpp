#include "dispersion/ui/fmdsconoff.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "base/ui/screenfit.h"
#include "dispersion/core/dispdata.h"
#include "dispersion/ui/fmwait.h"

TfmDispOnOff::TfmDispOnOff(QWidget* AOwner) : QDialog(AOwner, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Show Curves"));
    // The two groups lie in a scroll area: with many modes (a hundred and
    // more of each family) the window keeps to its screen and Close stays
    // in sight.
    FScroll = new QScrollArea(this);
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setWidgetResizable(false);
    FContent = new QWidget;
    FScroll->setWidget(FContent);
    // two groups of at least 70 pixels, wider when the title needs it
    const int group = std::max(70, (TitleFitWidth(this, windowTitle()) - 24 + 1) / 2);
    FGrpAModes = new QGroupBox(QStringLiteral("A-Modes"), FContent);
    FGrpAModes->setGeometry(8, 8, group, 46);
    FGrpSModes = new QGroupBox(QStringLiteral("S-Modes"), FContent);
    FGrpSModes->setGeometry(FGrpAModes->geometry().right() + 1 + 8, 8, group, 46);
    FBtnClose = new QPushButton(QStringLiteral("C&lose"), this);
    FBtnClose->resize(75, 25);
    connect(FBtnClose, &QPushButton::clicked, this, &QDialog::close);
    Arrange();
}

void TfmDispOnOff::Arrange()
{
    const int h = std::max(FGrpAModes->height(), FGrpSModes->height());
    const int top = FGrpAModes->y();
    const QSize content(FGrpSModes->geometry().right() + 1 + 8, top + h);
    FContent->resize(content);
    const int buttons = 8 + FBtnClose->height() + 8;
    // The window with its frame within the available part of its screen.
    const int room = ScreenRoomHeight(this);
    const int view = std::max(std::min(content.height(), room - buttons), 18 * 3);
    const bool scrolls = view < content.height();
    FScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int width = content.width() + (scrolls ? FScroll->verticalScrollBar()->sizeHint().width() : 0);
    FScroll->setGeometry(0, 0, width, view);
    resize(width, view + buttons);
    FBtnClose->move((width - FBtnClose->width()) / 2, view + 8);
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
    Arrange();
    QDialog::show();
    // (shown, the window knows its screen: arranged again for it, and kept
    // within it)
    Arrange();
    KeepOnScreen(this);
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
