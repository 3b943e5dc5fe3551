// The legends of a plate with many modes (a very low shear velocity gives
// about 200) leave the diagrams readable: on the screen at 100 % and 200 %,
// printed and as an image each legend takes at most its share of its
// diagram, and the modes it cannot show with their marks are named after
// the first ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "base/fileclas.h"
#include "base/ui/canvas.h"
#include "diagram/diacom2d.h"
#include "dispersion/ui/main.h"
#include "dispersion/ui/pgdisp.h"
#include "legend_share.h"
#include "scaled_rerun.h"

namespace {

// A curve file of a 1 mm plate (cL 20, cT 0.1 m/ms) with Count modes in
// all, A and S in turn, each a line falling from the top velocity.
QString ModesFile(const QTemporaryDir& ADir, int ACount)
{
    TPlateWaveSetup setup;
    setup.Name = QStringLiteral("Slow shear");
    setup.CL = 20000;
    setup.CT = 100;
    setup.Thickness = 0.001;
    setup.Scale = 1;
    TDispersionCurves c;
    c.SetSetup(setup);
    for (int i = 0; i < ACount; ++i) {
        const bool symmetric = i % 2;
        const double f0 = 50000.0 * (i + 1);
        TPointXYListList* phase = symmetric ? &c.PhaseModesS() : &c.PhaseModesA();
        TPointXYListList* group = symmetric ? &c.GroupModesS() : &c.GroupModesA();
        for (TPointXYListList* l : {phase, group}) {
            TPointXYList* curve = l->AddList();
            curve->AddXY(f0, 19000);
            curve->AddXY(f0 + 200000, 500);
        }
    }
    const QString path = ADir.filePath(QStringLiteral("modes%1.tdc").arg(ACount));
    TFile f(path);
    EXPECT_TRUE(f.OpenCreate() && c.Save(f));
    return path;
}

QStringList ModeNames(int ACount)
{
    QStringList names;
    for (int i = 0; i < ACount; ++i)
        names << QStringLiteral("%1%2").arg(i % 2 ? 'S' : 'A').arg(i / 2);
    return names;
}

void CheckEveryModeCount(const QString& AScale)
{
    QTemporaryDir dir;
    const struct {
        int Modes;
        std::optional<bool> Summary;
    } rows[] = {{6, false}, {70, {}}, {200, true}};
    for (const auto& r : rows) {
        TMainForm form;
        form.resize(1000, 760);
        form.show();
        ASSERT_TRUE(form.OpenFile(ModesFile(dir, r.Modes)));
        const QString name = QStringLiteral("dispersion_legend_%1_modes_%2.png").arg(r.Modes).arg(AScale);
        EXPECT_TRUE(form.grab().save(OutPath(name)));
        for (auto [container, which] : {std::pair{form.CntPhase(), "phase"}, std::pair{form.CntGroup(), "group"}})
            CheckLegendShare(*container, ModeNames(r.Modes), r.Summary,
                             QStringLiteral("%1 modes, %2, %3").arg(r.Modes).arg(QLatin1String(which), AScale));
    }
}

}  // namespace

TEST(DispersionLegends, ManyModesStayWithinTheirShare)
{
    CheckEveryModeCount(QStringLiteral("100"));
}

TEST(DispersionLegends, ManyModesStayWithinTheirShareAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    CheckEveryModeCount(QStringLiteral("200"));
}

TEST(DispersionLegends, ManyModesStayWithinTheirShareAtRatio2)
{
    RunScaled(QStringLiteral("DispersionLegends.ManyModesStayWithinTheirShareAtRatio2Child"), 1);
}
