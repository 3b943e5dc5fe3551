/*
 * Looks up the group velocity at a frequency the user types, by picking the closest stored point
 * of one curve. Prepare takes the curve sets and starts a chain: the mode box selects a family,
 * which fills the curve box, which selects a curve, whose range then limits the frequency field.
 * FFrequency holds the accepted frequency in MHz, while the curve points hold Hz, so the two are
 * converted wherever they meet. The dialog keeps pointers into the curves it was given, which must
 * therefore outlive its use.
 */
#include "dispersion/ui/fmfndvel.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "dsp/dispcurve.h"
#include "dispersion/ui/fmwait.h"

namespace {
const char* const InitialText = "Click \"Find\" for velocity.";
}

TfmFindVelocity::TfmFindVelocity(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Find Group Velocity"));
    BtnOK()->hide();
    BtnCancel()->setText(QStringLiteral("C&lose"));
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
    ConnectEditExit(FEdFrequency, this, [this] { EdFrequencyExit(); });
    // textEdited is emitted for the user's typing but not for setText, so the rewriting of the
    // field in Refresh leaves a velocity already shown in place, while a typed change withdraws
    // it.
    connect(FEdFrequency, &QLineEdit::textEdited, this,
            [this] { FLbVelocity->setText(QString::fromLatin1(InitialText)); });
    // MHz, as the diagrams' frequency axis
    auto* label = new QLabel(QStringLiteral("Fre&quency [MHz]:"), this);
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
    // 253 is the right edge of the curve box, 130 + 115 = 245, plus the margin of 8; a longer
    // title makes the window wider than that.
    SetClientSize(std::max(S(253), TitleFitWidth(this, windowTitle())), S(145));
    // a window widened for its title takes its controls along to the right
    const int right = width() - S(8);
    // At scale 1 and a width of 300, right is 292: the curve box and the field grow from 115 to
    // 162, the panel from 237 to 284.
    for (QWidget* w : std::initializer_list<QWidget*>{FCobGroup, FEdFrequency, panel})
        w->resize(right - w->x(), w->height());
    FLbVelocity->resize(panel->width() - S(4), FLbVelocity->height());
    FBtnFind->setGeometry(BtnCancel()->x() - S(98), BtnCancel()->y(), BtnCancel()->width(), BtnCancel()->height());
}

// Without group curves it returns before FCurves is set, so an earlier state is kept. A dialog
// reused for other curves starts again at frequency 0, which Refresh then raises to the low end of
// the first curve.
bool TfmFindVelocity::Prepare(const TDispersionCurves& Curves)
{
    const bool a = Curves.GroupModesA().Count() > 0, s = Curves.GroupModesS().Count() > 0;
    if (!a && !s)
        return false;
    FCurves = &Curves;
    // With one family alone the box is fixed on the family that has curves.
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

// Index 1 is the S family; anything else falls to A. It reads FCurves unchecked, so Prepare must
// have run before.
void TfmFindVelocity::ModeChange()
{
    FModes = FCobMode->currentIndex() == 1 ? &FCurves->GroupModesS() : &FCurves->GroupModesA();
    FCobGroup->clear();
    for (int i = 0; i < FModes->Count(); ++i)
        FCobGroup->addItem(FModes->GetList(i)->ModeID());
    // Filling and selecting by code does not emit activated, so GroupChange is called by hand
    // afterwards.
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
    // The frequency carries over from curve to curve and is pulled into the new range: 7 MHz on a
    // curve from 0.2 to 5 MHz becomes 5 and shows as 5.0000.
    FFrequency = float(std::clamp(double(FFrequency), RangeLo(), RangeHi()));
    FEdFrequency->setText(FormatFloatLocal("%0.4f", FFrequency));
    FEdFrequency->setEnabled(true);
    FBtnFind->setEnabled(true);
}

// Takes the lower of the two end points, so a curve may run in either direction. Its points must
// be ordered by X, and FMode must be set and not empty.
double TfmFindVelocity::RangeLo() const
{
    return std::min(FMode->GetPoint(0).X, FMode->GetPoint(FMode->Count() - 1).X) / 1e6;
}

double TfmFindVelocity::RangeHi() const
{
    return std::max(FMode->GetPoint(0).X, FMode->GetPoint(FMode->Count() - 1).X) / 1e6;
}

void TfmFindVelocity::EdFrequencyExit()
{
    if (!FMode || FMode->Count() == 0)
        return;
    double v = FFrequency;
    QString outside;
    if (EditTextToFloat(FEdFrequency->text(), v)) {
        // a frequency beyond the curve is pulled to its nearer end, and
        // the user is told so
        const double lo = RangeLo(), hi = RangeHi();
        if (v < lo || v > hi)
            outside = QStringLiteral("The frequency of %1 MHz lies outside the range of %2, %3 to %4 MHz; its "
                                     "nearer end is taken.")
                          .arg(FormatFloatLocal("%g", v), FMode->ModeID(), FormatFloatLocal("%0.4f", lo),
                               FormatFloatLocal("%0.4f", hi));
        // Stored unclamped; Refresh below does the pulling. The message text was made beforehand
        // because it names the number as typed.
        FFrequency = float(v);
    }
    Refresh();
    if (!outside.isEmpty())
        MessageDlgOn(this, outside, TMsgDlgType::mtInformation, mbOK);
}

// Works from FFrequency and not from the field's text, so a typed number counts once
// EdFrequencyExit has taken it.
void TfmFindVelocity::Find()
{
    if (!FMode || FMode->Count() == 0)
        return;
    const double target = double(FFrequency) * 1e6;
    int best = 0;
    double bestDist = std::fabs(FMode->GetPoint(0).X - target);
    for (int i = 1; i < FMode->Count(); ++i) {
        const double d = std::fabs(FMode->GetPoint(i).X - target);
        // The strict comparison keeps the earlier point on a tie: with points at 1.0 and 1.2 MHz
        // and a target of 1.1 MHz, equal distances give the first.
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    const TPointXY& p = FMode->GetPoint(best);
    // The frequency shown is that of the point found and can differ from the one typed. Y in m/s
    // divided by 1000 gives m/ms.
    FLbVelocity->setText(QStringLiteral("%1 m/ms at %2 MHz")
                             .arg(FormatFloatLocal("%0.3f", p.Y / 1000), FormatFloatLocal("%0.4f", p.X / 1e6)));
}
