/*
 * Runs a modal dialog that turns and stretches a 3D diagram and sets its perspective and axis
 * switches. cExecute builds the dialog from the diagram's current state; the turning and
 * stretching buttons then act at once on the diagram's main cube, and the check boxes on the
 * diagram itself. Such a step ends in NotifyChange, which queues Changed; that runs the caller's
 * callback, or has the diagram redraw when there is none, and then refreshes the labels. The step
 * angle and one marked orientation are kept at file level, so they outlast a dialog and are shared
 * by the diagrams of the process.
 */
#include "diagram/gl3d/fmrot3d.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "base/ui/btntmspd.h"
#include "base/ui/helpintf.h"
#include "base/ui/hdctools.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/gl3d/gl3ddiag.h"

namespace {

// The process-wide state of the dialog.
struct TRotateMark {
    TMat4 Rotation;  // up and direction of Main_Cube
    TVec3 Stretch{1, 1, 1};
    bool Perspective = true;
    bool ShowAxis = true;
};
// Step of one click in degrees, used by the screen buttons and the local rotations alike.
// SetIncrement keeps it within its limits, so change it through that method.
int GIncrement = 5;
// Tells whether GMark holds a stored orientation; GMark's initial values are not a mark.
bool GMarked = false;
TRotateMark GMark;

// The order is a contract: the index is the button's tag, index / 2 is the axis (0 X, 1 Y, 2 Z)
// and an even index is the "Lo" button. ButtonImage, MakeAxisPicture and ScreenButtonClick all
// depend on it.
const char* const ButtonNames[6] = {"BmpToolRot3dXLo", "BmpToolRot3dXHi", "BmpToolRot3dYLo",
                                    "BmpToolRot3dYHi", "BmpToolRot3dZLo", "BmpToolRot3dZHi"};

void Arrow(QPainter& p, double angleDeg, QColor c)
{
    // a straight arrow pointing at angleDeg (0 = right, counter-clockwise)
    p.save();
    // Moves the origin to the middle of the 16 x 16 image, so the path below is drawn about its
    // own centre.
    p.translate(8, 8);
    // Qt's y axis points down and a positive rotate turns clockwise, hence the minus sign. With
    // angleDeg 90 the tip (7, 0) lands at (8, 1), the top of the image.
    p.rotate(-angleDeg);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath a;
    a.moveTo(7, 0);
    a.lineTo(1, -6);
    a.lineTo(1, -2.5);
    a.lineTo(-6, -2.5);
    a.lineTo(-6, 2.5);
    a.lineTo(1, 2.5);
    a.lineTo(1, 6);
    a.closeSubpath();
    p.drawPath(a);
    p.restore();
}

// Draws a three-quarter circle with an arrowhead at its end. Unlike Arrow it leaves the painter's
// pen and brush changed.
void TurnArrow(QPainter& p, bool clockwise, QColor c)
{
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF r(3, 3, 10, 10);
    // drawArc counts in sixteenths of a degree, counter-clockwise from the right, so the arc
    // starts at the top and a negative span runs clockwise.
    p.drawArc(r, 90 * 16, (clockwise ? -270 : 270) * 16);
    // the head at the arc's end
    const double end = (90 + (clockwise ? -270 : 270)) * M_PI / 180;
    // Clockwise, the end angle is 90 - 270 = -180 degrees, which puts the tip point at (3, 8), the
    // left of the circle; counter-clockwise it is 360 degrees and (13, 8), the right. The y term
    // is subtracted because image rows grow downwards.
    const QPointF tip(8 + 5 * std::cos(end), 8 - 5 * std::sin(end));
    const double dir = end + (clockwise ? -M_PI / 2 : M_PI / 2);
    // d is the direction of travel at the arc's end and n is at right angles to it. In both cases
    // d comes out as (0, -1), so the head points up, 4 pixels long on a base 7 pixels wide.
    const QPointF d(std::cos(dir), -std::sin(dir)), n(-d.y(), d.x());
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath h;
    h.moveTo(tip + d * 4);
    h.lineTo(tip + n * 3.5);
    h.lineTo(tip - n * 3.5);
    h.closeSubpath();
    p.drawPath(h);
}

QToolButton* SmallButton(const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(false);
    b->setFixedSize(18, 20);
    return b;
}

}  // namespace

// Paints the icon for one of the six names in ButtonNames; any other name gives a null image.
QImage TfmRotate3D::ButtonImage(const QString& Name)
{
    int k = -1;
    for (int i = 0; i < 6; ++i)
        if (Name == QLatin1String(ButtonNames[i]))
            k = i;
    if (k < 0)
        return QImage();
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // the colour of the axis the button turns about
    const QColor c = k / 2 == 0 ? QColor(200, 40, 40) : (k / 2 == 1 ? QColor(40, 150, 50) : QColor(40, 80, 200));
    switch (k) {
    case 0: Arrow(p, 90, c); break;    // X low: the top tips away
    case 1: Arrow(p, -90, c); break;   // X high: the top tips toward the viewer
    case 2: Arrow(p, 0, c); break;     // Y low: the front turns right
    case 3: Arrow(p, 180, c); break;   // Y high: the front turns left
    case 4: TurnArrow(p, true, c); break;
    case 5: TurnArrow(p, false, c); break;
    }
    return img;
}

int TfmRotate3D::Increment()
{
    return GIncrement;
}

void TfmRotate3D::SetIncrement(int v)
{
    // A value out of range is pulled to the nearer limit, so stepping past an end simply stays
    // there.
    GIncrement = std::clamp(v, MinIncrement, MaxIncrement);
}

bool TfmRotate3D::HasMark()
{
    return GMarked;
}

void TfmRotate3D::ForgetMark()
{
    // Only the flag is cleared. The old values remain in GMark, but RestoreOrientation does not
    // read them while the flag is off.
    GMarked = false;
}

QWidget* TfmRotate3D::MakeAxisPicture()
{
    // the axes picture with the six repeat buttons around it
    auto* panel = new QWidget(this);
    auto* g = new QGridLayout(panel);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(2);
    auto* pic = new QLabel(panel);
    QImage img(72, 72, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);  // the form colour shows through
    {
        // The painter has its own block so that it has ended before the image is turned into a
        // pixmap.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        const QPointF o(32, 40);
        struct A {
            QPointF to;
            QColor c;
            const char* name;
            QPointF text;
        };
        for (const A& a : {A{{66, 40}, QColor(200, 40, 40), "X", {60, 54}}, A{{32, 6}, QColor(40, 150, 50), "Y", {38, 12}},
                           A{{10, 62}, QColor(40, 80, 200), "Z", {18, 70}}}) {
            p.setPen(QPen(a.c, 2));
            p.drawLine(o, a.to);
            p.drawText(a.text, QString::fromLatin1(a.name));
        }
    }
    pic->setPixmap(QPixmap::fromImage(img));
    pic->setAlignment(Qt::AlignCenter);
    for (int i = 0; i < 6; ++i) {
        auto* b = new TTimerSpeedButton(panel);
        // Derives the object name from the image name: "BmpToolRot3dXLo" becomes "BtmXLo".
        b->setObjectName(QString::fromLatin1(ButtonNames[i]).replace(QLatin1String("BmpToolRot3d"), QLatin1String("Btm")));
        b->setProperty("tag", i);
        b->setIcon(QIcon(QPixmap::fromImage(ButtonImage(QString::fromLatin1(ButtonNames[i])))));
        b->setFixedSize(24, 24);
        b->SetTimeBtnState(tbAllowTimer);
        // The index is captured by value, because the loop variable no longer exists when a click
        // arrives.
        connect(b, &QToolButton::clicked, this, [this, i]() { ScreenButtonClick(i); });
        ScreenButtons[size_t(i)] = b;
    }
    const QString tips[6] = {QStringLiteral("Turn about the screen's X axis (top away)"),
                             QStringLiteral("Turn about the screen's X axis (top toward you)"),
                             QStringLiteral("Turn about the screen's Y axis (front to the right)"),
                             QStringLiteral("Turn about the screen's Y axis (front to the left)"),
                             QStringLiteral("Turn about the screen's Z axis (clockwise)"),
                             QStringLiteral("Turn about the screen's Z axis (counter-clockwise)")};
    for (int i = 0; i < 6; ++i)
        ScreenButtons[size_t(i)]->setToolTip(tips[i]);
    // The buttons are placed by the way their arrows point, not by index: 3 (Y high) goes left and
    // 2 (Y low) goes right.
    g->addWidget(ScreenButtons[0], 0, 1, Qt::AlignCenter);  // up
    g->addWidget(ScreenButtons[1], 2, 1, Qt::AlignCenter);  // down
    g->addWidget(ScreenButtons[3], 1, 0, Qt::AlignCenter);  // left
    g->addWidget(ScreenButtons[2], 1, 2, Qt::AlignCenter);  // right
    g->addWidget(ScreenButtons[4], 2, 2, Qt::AlignCenter);  // clockwise
    g->addWidget(ScreenButtons[5], 2, 0, Qt::AlignCenter);  // counter-clockwise
    g->addWidget(pic, 1, 1);
    return panel;
}

// ADiagram must not be null, since its state is read here; cExecute checks that first. The
// controls must all exist before UpdateLabels is called at the end.
TfmRotate3D::TfmRotate3D(TDiagramGL3D* ADiagram, TChangeEvent AOnChanged, QWidget* AParent)
    : QDialog(AParent), FDiagram(ADiagram), FOnChanged(std::move(AOnChanged))
{
    setWindowTitle(QStringLiteral("Rotate"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* top = new QVBoxLayout(this);
    auto* grp = new QGroupBox(this);
    grp->setObjectName(QStringLiteral("GrpRotate"));
    auto* gl = new QGridLayout(grp);

    // Builds one pair of small arrow buttons and stores them in the given TUpDown. Both repeat
    // while held, with the same timing as the screen buttons' class defines.
    auto upDown = [this](TUpDown& ud, const QString& name) {
        ud.Down = SmallButton(QStringLiteral("\u25C2"), this);
        ud.Up = SmallButton(QStringLiteral("\u25B8"), this);
        ud.Down->setObjectName(name + QStringLiteral("Down"));
        ud.Up->setObjectName(name + QStringLiteral("Up"));
        ud.Down->setAutoRepeat(true);
        ud.Up->setAutoRepeat(true);
        ud.Down->setAutoRepeatDelay(TTimerSpeedButton::RepeatDelay);
        ud.Up->setAutoRepeatDelay(TTimerSpeedButton::RepeatDelay);
        ud.Down->setAutoRepeatInterval(TTimerSpeedButton::RepeatInterval);
        ud.Up->setAutoRepeatInterval(TTimerSpeedButton::RepeatInterval);
        // UpDownClick tells the pairs apart by address, so the handlers keep a pointer to the
        // dialog's own member. A copy would match no pair and end up in the Z stretch branch.
        TUpDown* p = &ud;
        connect(ud.Down, &QToolButton::clicked, this, [this, p]() { UpDownClick(*p, false); });
        connect(ud.Up, &QToolButton::clicked, this, [this, p]() { UpDownClick(*p, true); });
        auto* w = new QWidget(this);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        h->addWidget(ud.Down);
        h->addWidget(ud.Up);
        return w;
    };
    auto bold = [this](const QString& s) {
        auto* l = new QLabel(s, this);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };

    gl->addWidget(bold(QStringLiteral("Absolute (view) rotation")), 0, 0, 1, 2);
    gl->addWidget(MakeAxisPicture(), 1, 0, 4, 2, Qt::AlignCenter);
    gl->addWidget(bold(QStringLiteral("Local rotation")), 0, 2, 1, 3);
    const QString axisCaptions[3] = {QStringLiteral("X axis:"), QStringLiteral("Y axis:"), QStringLiteral("Z axis:")};
    TUpDown* rot[3] = {&UdRotX, &UdRotY, &UdRotZ};
    const QString rotNames[3] = {QStringLiteral("UdRotX"), QStringLiteral("UdRotY"), QStringLiteral("UdRotZ")};
    for (int i = 0; i < 3; ++i) {
        gl->addWidget(new QLabel(axisCaptions[i], this), 1 + i, 2, Qt::AlignRight);
        gl->addWidget(upDown(*rot[i], rotNames[i]), 1 + i, 3);
    }
    gl->addWidget(new QLabel(QStringLiteral("Increment"), this), 4, 2, Qt::AlignRight);
    gl->addWidget(upDown(UdRotInc, QStringLiteral("UdRotInc")), 4, 3);
    LbRotInc = new QLabel(this);
    LbRotInc->setObjectName(QStringLiteral("LbRotInc"));
    // Reserves the width of a two-digit angle, so the layout does not shift as the number changes.
    LbRotInc->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("45\u00B0 ")));
    gl->addWidget(LbRotInc, 4, 4);

    gl->addWidget(bold(QStringLiteral("Stretch factors:")), 5, 0, 1, 5);
    TUpDown* sc[3] = {&UdScaleX, &UdScaleY, &UdScaleZ};
    // Pointers to the label members, so that the loop below can store each new label in its member
    // for UpdateLabels.
    QLabel** lb[3] = {&LbScaleX, &LbScaleY, &LbScaleZ};
    const QString scNames[3] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
    auto* scRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        scRow->addWidget(new QLabel(scNames[i] + QLatin1Char(':'), this));
        scRow->addWidget(upDown(*sc[i], QStringLiteral("UdScale") + scNames[i]));
        *lb[i] = new QLabel(this);
        (*lb[i])->setObjectName(QStringLiteral("LbScale") + scNames[i]);
        (*lb[i])->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("10.0 ")));
        scRow->addWidget(*lb[i]);
        scRow->addSpacing(6);
    }
    scRow->addStretch(1);
    gl->addLayout(scRow, 6, 0, 1, 5);

    CbPerspective = new QCheckBox(QStringLiteral("&Perspective"), this);
    CbAxis = new QCheckBox(QStringLiteral("3D-&Axis"), this);
    auto* cbRow = new QHBoxLayout;
    cbRow->addWidget(CbPerspective);
    cbRow->addWidget(CbAxis);
    cbRow->addStretch(1);
    gl->addLayout(cbRow, 7, 0, 1, 5);
    top->addWidget(grp);

    auto* buttons = new QHBoxLayout;
    BtnOther = new QToolButton(this);
    BtnOther->setText(QStringLiteral("&Orientation..."));
    BtnOther->setPopupMode(QToolButton::MenuButtonPopup);
    FMenu = new QMenu(BtnOther);
    MiReset = FMenu->addAction(QStringLiteral("&Reset"), this, [this]() { Reset(); });
    MiMark = FMenu->addAction(QStringLiteral("&Mark orientation"), this, [this]() { MarkOrientation(); });
    MiRestore = FMenu->addAction(QStringLiteral("Re&store orientation"), this, [this]() { RestoreOrientation(); });
    BtnOther->setMenu(FMenu);
    // In this popup mode only the arrow part opens the menu by itself; the connection makes the
    // main part open it too.
    connect(BtnOther, &QToolButton::clicked, BtnOther, &QToolButton::showMenu);
    BtnHelp = new QPushButton(this);
    BtnHelp->setText(QStringLiteral("&Help"));
    connect(BtnHelp, &QPushButton::clicked, this, []() { ShowHelpKeyword(QStringLiteral("Diagram_3DRotate")); });
    BtnClose = new QPushButton(this);
    BtnClose->setText(QStringLiteral("&Close"));
    BtnClose->setDefault(true);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
    BtnOther->setMinimumSize(QSize(110, 26));
    buttons->addWidget(BtnOther);
    buttons->addStretch(1);
    buttons->addWidget(BtnHelp);
    buttons->addWidget(BtnClose);
    top->addLayout(buttons);

    // the diagram's state into the controls
    FUpdating = true;
    CbPerspective->setChecked(FDiagram->Perspective());
    CbAxis->setChecked(FDiagram->ShowAxis());
    FUpdating = false;
    // With isotropic axes only the X stretch can be changed here; the Y and Z buttons are
    // disabled.
    const bool iso = FDiagram->Axis()->Isotropic();
    for (QToolButton* b : {UdScaleY.Down, UdScaleY.Up, UdScaleZ.Down, UdScaleZ.Up})
        b->setEnabled(!iso);
    connect(CbPerspective, &QCheckBox::toggled, this, [this](bool v) {
        if (FUpdating)
            return;
        FDiagram->SetPerspective(v);
        NotifyChange();
    });
    connect(CbAxis, &QCheckBox::toggled, this, [this](bool v) {
        if (FUpdating)
            return;
        FDiagram->SetShowAxis(v);
        NotifyChange();
    });
    // Called directly because NotifyChange does nothing until the dialog is visible.
    UpdateLabels();
}

TfmRotate3D::~TfmRotate3D() = default;

// Returns false for a null diagram or a rejected dialog, and true after Close. Changes are applied
// while the dialog is open, and a false result does not undo them.
bool TfmRotate3D::cExecute(TDiagramGL3D* ADiagram, TChangeEvent OnChanged)
{
    if (!ADiagram)
        return false;
    TfmRotate3D dlg(ADiagram, std::move(OnChanged), ADiagram->window());
    dlg.adjustSize();
    dlg.move(ADiagram->mapToGlobal(QPoint(0, 0)));
    const bool ok = dlg.exec() == QDialog::Accepted;
    return ok;
}

void TfmRotate3D::ScreenButtonClick(int Tag)
{
    double angle = GIncrement;
    // The sign gives each pair its two directions. With an increment of 5, tag 3 turns by -5 about
    // Y (3 / 2 = 1) and tag 2 by +5 about the same axis.
    if (Tag == 0 || Tag == 3 || Tag == 4)  // BtmXLo, BtmYHi, BtmZLo
        angle = -angle;
    TVec3 axis;
    axis[Tag / 2] = 1;
    FDiagram->MainCube()->RotateAbsolute(axis, angle);
    NotifyChange();
}

void TfmRotate3D::UpDownClick(const TUpDown& Which, bool Up)
{
    // The increment's label is refreshed only through NotifyChange, so this branch calls it
    // although the cube is not touched.
    if (&Which == &UdRotInc) {
        SetIncrement(GIncrement + (Up ? 1 : -1));
        NotifyChange();
        return;
    }
    // Up gives -1: the local rotations go negative, while the stretch below subtracts 0.1 * s and
    // therefore grows.
    const double s = Up ? -1 : 1;
    TGLNode* cube = FDiagram->MainCube();
    if (&Which == &UdRotX)
        cube->Pitch(s * GIncrement);
    else if (&Which == &UdRotY)
        cube->Turn(s * GIncrement);
    else if (&Which == &UdRotZ)
        cube->Roll(s * GIncrement);
    else {
        const int i = &Which == &UdScaleX ? 0 : (&Which == &UdScaleY ? 1 : 2);
        // Changes one component and writes the whole vector back. A stretch of 1.2 with Up becomes
        // round(1.3 * 10) / 10 = 1.3. No limit is applied at this point; VerifyView follows the
        // new scale, as it does in RestoreOrientation.
        TVec3 st = cube->Scale();
        // in tenths, so that repeated steps stay on the tenths
        st[i] = std::round((st[i] - 0.1 * s) * 10) / 10;
        cube->SetScale(st);
        FDiagram->VerifyView();
    }
    NotifyChange();
}

void TfmRotate3D::Reset()
{
    FDiagram->SetDefaultView();
    // the check boxes' handlers hand both switches to the diagram
    CbPerspective->setChecked(true);
    CbAxis->setChecked(!FDiagram->Axis()->Isotropic());
    // setChecked emits toggled only when the box really changes, so a box that already had the
    // value would tell the diagram nothing. These direct calls cover that case.
    FDiagram->SetPerspective(true);
    FDiagram->SetShowAxis(!FDiagram->Axis()->Isotropic());
    NotifyChange();
}

// Replaces any earlier mark. As the mark is process-wide, it can be restored later in a dialog
// opened for another diagram.
void TfmRotate3D::MarkOrientation()
{
    GMark.Rotation = FDiagram->MainCube()->Rotation();
    GMark.Stretch = FDiagram->MainCube()->Scale();
    GMark.Perspective = FDiagram->Perspective();
    GMark.ShowAxis = FDiagram->ShowAxis();
    GMarked = true;
    // Needed although the diagram is unchanged: the resulting UpdateLabels enables the restore
    // item of the menu.
    NotifyChange();
}

void TfmRotate3D::RestoreOrientation()
{
    // The menu item is only brought up to date by UpdateLabels, so it may still be enabled after
    // ForgetMark; this test keeps stale values from being applied.
    if (!GMarked)
        return;
    FDiagram->MainCube()->SetRotation(GMark.Rotation);
    FDiagram->MainCube()->SetScale(GMark.Stretch);
    FDiagram->VerifyView();
    CbPerspective->setChecked(GMark.Perspective);
    CbAxis->setChecked(GMark.ShowAxis);
    // Set directly as well, for the same reason as in Reset: an unchanged check box emits no
    // signal.
    FDiagram->SetPerspective(GMark.Perspective);
    FDiagram->SetShowAxis(GMark.ShowAxis);
    NotifyChange();
}

void TfmRotate3D::NotifyChange()
{
    if (!isVisible())
        return;
    // Queued, so the callback runs after the current handler has finished and sees its final
    // state. Calls are not merged: a Reset that flips both check boxes queues three. Qt drops a
    // pending call if the dialog is destroyed first.
    QMetaObject::invokeMethod(this, [this]() { Changed(); }, Qt::QueuedConnection);
}

void TfmRotate3D::Changed()
{
    // A callback replaces ModifyAndInvalidate, so a caller that passes one has to mark and redraw
    // the diagram itself.
    if (FOnChanged)
        FOnChanged(FDiagram);
    else
        FDiagram->ModifyAndInvalidate();
    UpdateLabels();
}

void TfmRotate3D::UpdateLabels()
{
    MiRestore->setEnabled(GMarked);
    LbRotInc->setText(QStringLiteral("%1\u00B0").arg(GIncrement));
    QLabel* lb[3] = {LbScaleX, LbScaleY, LbScaleZ};
    // The factors are read back from the diagram rather than remembered from the click, so the
    // labels show what it holds after VerifyView.
    for (int i = 0; i < 3; ++i)
        lb[i]->setText(QString::asprintf("%0.1f", FDiagram->Stretch(i)));
}

void TfmRotate3D::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        ShowHelpKeyword(QStringLiteral("Diagram_3DRotate"));
        e->accept();
        return;
    }
    // Other keys must reach QDialog, which handles Escape and Enter.
    QDialog::keyPressEvent(e);
}
