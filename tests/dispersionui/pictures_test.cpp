// Pictures of the dispersion dialogs, written beside the test program for a
// look by eye; the checks keep every control inside its window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "base/ui/prompt.h"
#include "dispersion/ui/fmdispdf.h"
#include "dispersion/ui/fmdispstatus.h"
#include "dispersion/ui/fmdispsu.h"
#include "dispersion/ui/fmdsconoff.h"
#include "dispersion/ui/fmfndvel.h"
#include "dispersion/ui/fmgeninput.h"
#include "dsp/dispcurve.h"

namespace {

// The window is shown and its events processed first, so that the layout has settled before
// positions are measured. Labels without word wrap must be at least as wide as their size hint,
// otherwise their text would be cut.
void Picture(QWidget& w, const QString& name)
{
    w.show();
    QCoreApplication::processEvents();
    const QRect all(QPoint(0, 0), w.size());
    for (QWidget* c : w.findChildren<QWidget*>()) {
        // Only direct children are compared, because the position of a deeper widget is relative
        // to its own parent and not to w.
        if (!c->isVisibleTo(&w) || c->parentWidget() != &w)
            continue;
        EXPECT_TRUE(all.contains(QRect(c->pos(), c->size())))
            << name.toStdString() << ": " << c->metaObject()->className();
    }
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->isVisibleTo(&w) && !l->wordWrap()) {
            EXPECT_GE(l->width(), l->sizeHint().width()) << name.toStdString() << ": " << l->text().toStdString();
        }
    QImage img(w.size(), QImage::Format_RGB32);
    w.render(&img);
    EXPECT_TRUE(img.save(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
    w.hide();
}

}  // namespace

// A runner set with SetDialogRunner stays until the next call, so each Execute gets its own one
// just before it.
TEST(DispersionPictures, Dialogs)
{
    TPlateWaveSetup s;
    s.Name = QStringLiteral("Aluminium");
    s.CL = 6320;
    s.CT = 3130;
    s.Thickness = 0.001;
    s.Header = true;
    s.Modes = 3;
    TfmDispersionSetup setup;
    // Made visible so that the button is checked and pictured with the others.
    setup.BtnHelp()->show();
    // fill through Execute's path without running it
    SetDialogRunner([&](TScaledDialogForm& f) {
        Picture(f, QStringLiteral("dispersion_setup.png"));
        return int(mrCancel);
    });
    setup.Execute(s);
    TfmDispersionDefaults defaults(nullptr, QStringLiteral(TORVIK_SOURCE_DIR "/dispersion/dispersion.ini"));
    SetDialogRunner([&](TScaledDialogForm& f) {
        Picture(f, QStringLiteral("dispersion_defaults.png"));
        return int(mrCancel);
    });
    defaults.Execute(s);

    TDispersionCurves curves;
    // Three A curves start at 100, 200 and 300 kHz and end at 900 kHz; the five S curves below
    // carry a name but no points, which is enough for a window that lists them.
    for (int i = 0; i < 3; ++i) {
        TPointXYList* c = curves.GroupModesA().AddList();
        c->SetModeID(QStringLiteral("A%1").arg(i));
        c->AddPointXY({100000.0 * (i + 1), 2000});
        c->AddPointXY({900000, 3000});
    }
    for (int i = 0; i < 5; ++i)
        curves.GroupModesS().AddList()->SetModeID(QStringLiteral("S%1").arg(i));
    TfmFindVelocity find;
    SetDialogRunner([&](TScaledDialogForm& f) {
        // Searching first puts a result into the picture in place of the initial hint.
        find.BtnFindClick();
        Picture(f, QStringLiteral("dispersion_findvelocity.png"));
        return int(mrOk);
    });
    find.Execute(curves);

    TGenericInputForm input(nullptr, QStringLiteral("Distance"), QStringLiteral("Distance to the sensor [mm]:"),
                            QStringLiteral("10.00"));
    // Removes the runner that refers to the local find dialog; the windows below are shown
    // directly and need none.
    SetDialogRunner(nullptr);
    Picture(input, QStringLiteral("dispersion_input.png"));

    TfmDispersionStatus status;
    // Two finished stages and one at 37 percent bring both kinds of status text into the picture.
    status.Setup(dspA1, 0, true);
    status.Setup(dspA2, 0, true);
    status.Setup(dspA3, 37, false);
    Picture(status, QStringLiteral("dispersion_status.png"));

    TfmDispOnOff onoff;
    onoff.Show(curves, nullptr, nullptr);
    Picture(onoff, QStringLiteral("dispersion_showcurves.png"));
}
