// The display options window and its binding lists.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "base/ui/dialog_scopes.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/picture_checks.h"
#include "diagram/diacom2d.h"
#include "handler_access.h"
#include "wavelet/fmwvopt.h"

namespace {

void Prepare(TCntnWavelet& c)
{
    TWTDoubleArr2D sa(50, std::vector<double>(11, 1.0));
    sa[10][4] = 42.5;
    TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), sa, 10000000, 10000);
    c.UpdateWavelet(TWvDisplayOptions());
    c.SetupDiagram(0);
}

}  // namespace

TEST(DisplayOptions, BindingListsTable)
{
    bool a = false, b = true;
    double x = 2500, y = 7;
    QCheckBox ca, cb;
    QLineEdit ex, ey;
    TBoolProperties bools;
    bools.Add(a, &ca);
    bools.Add(b, &cb);
    int clicks = 0;
    QObject::connect(&ca, &QCheckBox::toggled, [&clicks] { ++clicks; });
    bools.UpdateUI();
    EXPECT_FALSE(ca.isChecked());
    EXPECT_TRUE(cb.isChecked());
    a = true;
    bools.UpdateUI();
    EXPECT_TRUE(ca.isChecked());
    EXPECT_EQ(clicks, 0) << "setting a box fires no handler";

    TNumberProperties nums;
    nums.Add(x, &ex, 1000, "%0.1f", &b);
    nums.Add(y, &ey, 1, "%0.7g");
    nums.SetEnabled(true);
    nums.UpdateUI();
    EXPECT_EQ(ex.text(), "2.5");
    EXPECT_EQ(ey.text(), "7");
    ex.setText("abc");
    ey.setText("12.5");
    nums.UpdateValues();
    EXPECT_EQ(x, 2500) << "no number keeps the value";
    EXPECT_EQ(y, 12.5);
    b = false;
    nums.SetEnabled(true);
    EXPECT_FALSE(ex.isEnabled()) << "its flag is off";
    EXPECT_EQ(ex.text(), "n/a");
    EXPECT_TRUE(ey.isEnabled());
    nums.SetEnabled(false);
    EXPECT_EQ(ey.text(), "n/a");
}

TEST(DisplayOptions, FixScaleOffShowsTheCurrentMaximum)
{
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    EXPECT_FALSE(w.ChkFixScale()->isChecked());
    EXPECT_FALSE(w.Ed100()->isEnabled());
    w.ChkFixScale()->setChecked(true);
    w.ChkFixScaleClick();
    EXPECT_TRUE(w.Ed100()->isEnabled());
    EXPECT_EQ(w.Ed100()->text(), "42.5");
    w.Ed100()->setText("100");
    w.Ed100Exit();
    EXPECT_EQ(c.DisplayOptions().Ref100, 100);
    w.ChkFixScale()->setChecked(false);
    w.ChkFixScaleClick();
    EXPECT_FALSE(w.Ed100()->isEnabled());
    EXPECT_EQ(w.DisplayOptions().Ref100, 42.5);
}

TEST(DisplayOptions, MaximaMarkersAndColourBarPlace)
{
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    EXPECT_FALSE(w.EdFreqMax(1)->isEnabled());
    w.ChkFreqMax(1)->setChecked(true);
    w.ChkFreqMaxClick();
    EXPECT_TRUE(c.DisplayOptions().FreqMax[0].Enabled);
    EXPECT_EQ(w.EdFreqMax(1)->text(), "100.0");
    w.EdFreqMax(1)->setText("abc");
    w.EdFreqMaxExit();
    EXPECT_EQ(c.DisplayOptions().FreqMax[0].FrequencyHz, 100000) << "no number keeps the frequency";
    EXPECT_EQ(w.EdFreqMax(1)->text(), "100.0");
    w.EdFreqMax(1)->setText("50");
    w.EdFreqMaxExit();
    EXPECT_EQ(c.DisplayOptions().FreqMax[0].FrequencyHz, 50000);
    w.CobPositionClick(int(rbpOff));
    EXPECT_EQ(c.DisplayOptions().ColorPos, rbpOff);
    w.PnColorMax()->SetValue(80);
    w.ApplyColorOptions();
    EXPECT_DOUBLE_EQ(c.DisplayOptions().MaxColScale, 0.8);
}

TEST(DisplayOptions, OverlaySettingsAndCurveInformation)
{
    TScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    EXPECT_FALSE(w.PnDispDist()->isEnabled());
    EXPECT_EQ(w.LbDispInfo()->text(), "[No dispersion curves imported.]");
    TDispersionCurves curves;
    curves.Setup().Name = QStringLiteral("Steel <b>& co</b>");
    curves.Setup().CL = 5960;
    curves.Setup().CT = 3235;
    curves.Setup().Thickness = 0.0025;
    TPointXYList* a0 = curves.GroupModesA().AddList();
    a0->AddXY(100000, 2000);
    TWvDisplayOptions o = w.DisplayOptions();
    o.Disp_DistMM = 10;
    o.Disp_TimeOffset = 0;
    w.SetupDispersionCurves(&curves, o);
    EXPECT_TRUE(w.PnDispDist()->isEnabled());
    EXPECT_TRUE(w.LbDispInfo()->text().contains("Steel &lt;b&gt;&amp; co&lt;/b&gt;")) << "the name is text, not markup";
    EXPECT_TRUE(w.LbDispInfo()->text().contains("<b>5,960 [m/s]</b>"));
    EXPECT_TRUE(w.LbDispInfo()->text().contains("<b>2.5 [mm]</b>"));
    w.PnDispDist()->SetValue(20);
    w.DispersionChange();
    EXPECT_EQ(c.DisplayOptions().Disp_DistMM, 20);
    EXPECT_EQ(c.Diagram()->MultiCorrL().Planes(), 2);
}

TEST(DisplayOptions, Picture)
{
    TCntnWavelet c;
    Prepare(c);
    TfmWaveletOptions w;
    w.ShowNow(&c);
    w.show();
    EXPECT_TRUE(w.grab().save(OutPath(QStringLiteral("wavelet_display_options.png"))));
}
