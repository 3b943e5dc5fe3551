// The dispersion page's data: the spreadsheet matrix and the return to real
// units.
#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "dispersion/core/dispdata.h"

namespace {

// Checks the data behind a dispersion page, from its four families of curves to the numbers that
// leave it. The curves are kept in Hz and m/s. GetAsVarArray lays them side by side as MHz and
// m/ms in a matrix, while Denormalize multiplies curves and velocities by the setup's scale and
// then sets that to 1. Copying the page into a TDispersionCurves denormalises the page itself on
// the way. The last test takes the refusal texts of CheckPlateSetup and tries out the bounds they
// state.
void AddCurve(TPointXYListList& l, int points, double f0, double v0)
{
    TPointXYList* c = l.AddList();
    for (int i = 0; i < points; ++i)
        c->AddXY(f0 + i * 1e5, v0 + i);
}

}  // namespace

TEST(DispersionData, NewPageHasTheInitialSetupAndNothingToSave)
{
    TDispersionData d;
    // A page without curves has nothing to save, even though its setup is filled in.
    EXPECT_FALSE(d.CanSave());
    EXPECT_EQ(d.Setup().Name, "Aluminum");
    EXPECT_EQ(d.Setup().CL, 6420);
    EXPECT_EQ(d.Setup().CT, 3040);
    EXPECT_EQ(d.Setup().Thickness, 0.001);
    EXPECT_EQ(d.Setup().Scale, 0);
    EXPECT_TRUE(d.Setup().Header);
    EXPECT_EQ(d.Setup().Modes, 3u);
}

TEST(DispersionData, MatrixOfTwoPhaseCurvesOfDifferentLength)
{
    TDispersionData d;
    AddCurve(d.PhaseModesA(), 3, 1e6, 2000);
    AddCurve(d.PhaseModesA(), 5, 2e6, 3000);
    // Each curve takes two columns, frequency and then velocity, but just one header. Rows and
    // columns of At count from 1.
    TDispMatrix m;
    d.GetAsVarArray(m);
    // The longest curve sets the number of rows.
    EXPECT_EQ(m.Rows, 5);
    EXPECT_EQ(m.Cols, 4);
    EXPECT_EQ(m.Headers, QStringList({"Phase A0", "Phase A1"}));
    EXPECT_DOUBLE_EQ(m.At(1, 1), 1.0);    // MHz
    EXPECT_DOUBLE_EQ(m.At(3, 2), 2.002);  // m/ms
    // The fifth point of the second curve: 2e6 + 4 * 1e5 Hz = 2.4 MHz, and 3000 + 4 m/s = 3.004
    // m/ms.
    EXPECT_DOUBLE_EQ(m.At(5, 3), 2.4);
    EXPECT_DOUBLE_EQ(m.At(5, 4), 3.004);
    // The first curve ends after three points; the rest of its two columns is filled with zeros.
    for (int row : {4, 5})
        for (int col : {1, 2})
            EXPECT_EQ(m.At(row, col), 0.0) << row << "," << col;
}

TEST(DispersionData, MatrixOrderIsGroupSGroupAPhaseSPhaseA)
{
    TDispersionData d;
    // The curves are added in the reverse of the expected order, so the order of the columns can
    // only come from the matrix code.
    AddCurve(d.PhaseModesA(), 1, 1e6, 1000);
    AddCurve(d.PhaseModesS(), 1, 2e6, 2000);
    AddCurve(d.GroupModesA(), 1, 3e6, 3000);
    AddCurve(d.GroupModesS(), 2, 4e6, 4000);
    TDispMatrix m;
    d.GetAsVarArray(m);
    EXPECT_EQ(m.Headers, QStringList({"Group S0", "Group A0", "Phase S0", "Phase A0"}));
    EXPECT_EQ(m.Rows, 2);
    EXPECT_EQ(m.Cols, 8);
    EXPECT_DOUBLE_EQ(m.At(1, 1), 4.0);
    EXPECT_DOUBLE_EQ(m.At(1, 3), 3.0);
    EXPECT_DOUBLE_EQ(m.At(1, 5), 2.0);
    EXPECT_DOUBLE_EQ(m.At(1, 7), 1.0);
    // Group A0 has one point while group S0 has two, so its second row is padding.
    EXPECT_EQ(m.At(2, 3), 0.0);
}

TEST(DispersionData, EmptyCurvesTakeNoColumnsAndLimitsRefuseBeforeAllocating)
{
    // One long curve among thousands of empty ones (a small hostile file
    // once asked for 4 GB): two columns.
    TDispersionData d;
    AddCurve(d.PhaseModesA(), 0, 0, 0);
    AddCurve(d.PhaseModesA(), 32768, 1e6, 2000);
    for (int i = 0; i < 8192; ++i)
        d.GroupModesS().AddList();
    TDispMatrix m;
    ASSERT_TRUE(d.GetAsVarArray(m));
    EXPECT_EQ(m.Rows, 32768);
    EXPECT_EQ(m.Cols, 2);
    // 32768 rows by 2 columns. With a pair of columns for each empty curve as well, the matrix
    // would have more than 16000 columns.
    EXPECT_EQ(m.Values.size(), 65536u);
    EXPECT_EQ(m.Headers, QStringList{"Phase A1"});   // the mode keeps its number
    EXPECT_DOUBLE_EQ(m.At(32768, 1), 1.0 + 32767 * 0.1);

    // Over either limit: refused, the matrix left empty.
    m.Headers << "stale";
    // The limits are rows and then columns. One row fewer than the curve has points is enough for
    // a refusal, and the headers of the earlier call must go as well.
    EXPECT_FALSE(d.GetAsVarArray(m, 32767, 100));
    EXPECT_EQ(m.Rows, 0);
    EXPECT_TRUE(m.Values.empty() && m.Headers.isEmpty());
    // The second curve brings the matrix to four columns. A limit of 3 refuses it and a limit of 4
    // takes it, so the limit itself is still allowed.
    AddCurve(d.GroupModesA(), 1, 1e6, 2000);
    EXPECT_FALSE(d.GetAsVarArray(m, 32768, 3));
    EXPECT_TRUE(d.GetAsVarArray(m, 32768, 4));
    EXPECT_EQ(m.Headers, (QStringList{"Group A0", "Phase A1"}));
}

TEST(DispersionData, EmptyPageGivesAnEmptyMatrix)
{
    TDispersionData d;
    TDispMatrix m;
    // The old header shows whether the matrix is cleared even when there is nothing to put into
    // it.
    m.Headers << "stale";
    d.GetAsVarArray(m);
    EXPECT_EQ(m.Rows, 0);
    EXPECT_EQ(m.Cols, 0);
    EXPECT_TRUE(m.Headers.isEmpty());
}

TEST(DispersionData, DenormalizeTable)
{
    const struct {
        double Scale;
        // A scale of 0 counts as 1 and leaves the values alone. With 0.5 everything is halved: 1e6
        // Hz to 0.5e6, 2000 m/s to 1000, 6420 to 3210 and 3040 to 1520.
        double F, V, CL, CT;  // afterwards
    } table[] = {
        {0, 1e6, 2000, 6420, 3040},
        {1, 1e6, 2000, 6420, 3040},
        {0.5, 0.5e6, 1000, 3210, 1520},
    };
    for (const auto& row : table) {
        TDispersionData d;
        d.Setup().Scale = row.Scale;
        for (TPointXYListList* l : {&d.PhaseModesA(), &d.GroupModesA(), &d.PhaseModesS(), &d.GroupModesS()})
            AddCurve(*l, 1, 1e6, 2000);
        d.Denormalize();
        for (TPointXYListList* l : {&d.PhaseModesA(), &d.GroupModesA(), &d.PhaseModesS(), &d.GroupModesS()}) {
            EXPECT_DOUBLE_EQ(l->GetList(0)->GetPoint(0).X, row.F) << row.Scale;
            EXPECT_DOUBLE_EQ(l->GetList(0)->GetPoint(0).Y, row.V) << row.Scale;
        }
        // The scale is 1 afterwards, also where it was 0, so the factor is not applied a second
        // time by a later call.
        EXPECT_EQ(d.Setup().Scale, 1) << row.Scale;
        EXPECT_DOUBLE_EQ(d.Setup().CL, row.CL) << row.Scale;
        EXPECT_DOUBLE_EQ(d.Setup().CT, row.CT) << row.Scale;
    }
}

TEST(DispersionData, CurvesRoundTripThroughTheFileObject)
{
    TDispersionData d;
    d.Setup().Scale = 0.5;
    d.Setup().Name = "Steel";
    AddCurve(d.GroupModesS(), 4, 1e6, 2000);
    TDispersionCurves c;
    // The values are copied in real units, which is why the page's own scale changes here.
    d.GetDispersionCurves(c);
    EXPECT_EQ(d.Setup().Scale, 1) << "copying out denormalises the page";
    TDispersionData e;
    e.SetDispersionCurves(c);
    EXPECT_TRUE(e.CanSave());
    EXPECT_EQ(e.Setup().Name, "Steel");
    ASSERT_EQ(e.GroupModesS().Count(), 1);
    EXPECT_EQ(e.GroupModesS().GetList(0)->Count(), 4);
    // Point 3 was 1e6 + 3 * 1e5 = 1.3e6 Hz and was halved once on the way out, not again on the
    // way in.
    EXPECT_DOUBLE_EQ(e.GroupModesS().GetList(0)->GetPoint(3).X, 0.5 * 1.3e6);
}

// A refusal of a material names a way out that works: the bound it states
// is one the refused value visibly fails (more digits where both would read
// the same, the bound rounded toward the admissible side), and where no
// value of the field itself is admissible it names the field that must
// change. In the file's terms (m/s) and the dialog's (m/ms).
TEST(DispersionData, RefusedMaterialsNameABoundTheValueVisiblyFails)
{
    // The ratio cT / cL is the root of (1 - 2 nu) / (2 (1 - nu)); at nu = -1 this is sqrt(3/4), or
    // sqrt(3)/2.
    const double nuMinus1 = std::sqrt(3.0) / 2 * 6000;  // cT at Poisson's ratio -1 exactly
    const struct {
        double CL, CT, Thickness;
        TSetupTerms Terms;
        // Only the start of the text is compared, so what follows the stated bound is left open.
        // For a cL of 101 m/s the limit is 87.47 m/s, under the smallest velocity allowed, so the
        // text turns to cL: 100 / 0.866 = 115.47, rounded up to 0.116 in m/ms. For 20000 m/s the
        // needed cL would be about 23094, over the range, so the smallest usable cL is named.
        const char* Starts;
    } table[] = {
        {6000, nuMinus1, 0.001, TSetupTerms::stFile,
         "The shear velocity CT (5196.152423 m/s) must be below 5196.152422 m/s,\nsqrt(3)/2 = 0.866 times the "
         "longitudinal velocity CL (6000 m/s).\n"},
        {6000, nuMinus1, 0.001, TSetupTerms::stDialog,
         "The S-wave velocity (shear) (5.1962 m/ms) must be below 5.1961 m/ms,\nsqrt(3)/2 = 0.866 times the P-wave "
         "velocity (longitudinal) (6.000 m/ms).\n"},
        {6420, 5560, 0.001, TSetupTerms::stDialog,
         "The S-wave velocity (shear) (5.560 m/ms) must be below 5.559 m/ms,"},
        // no shear velocity of 100 m/s or more lies below sqrt(3)/2 x 101 m/s
        {101, 100, 0.001, TSetupTerms::stFile,
         "The shear velocity CT (100 m/s) must be below sqrt(3)/2 = 0.866 times the longitudinal velocity CL (101 "
         "m/s),\nand no value of at least 100 m/s is: the longitudinal velocity CL must be above 115.4701 m/s."},
        {101, 100, 0.001, TSetupTerms::stDialog,
         "The S-wave velocity (shear) (0.100 m/ms) must be below sqrt(3)/2 = 0.866 times the P-wave velocity "
         "(longitudinal) (0.101 m/ms),\nand no value of at least 0.100 m/ms is: the P-wave velocity (longitudinal) "
         "must be above 0.116 m/ms."},
        {110, 110, 0.001, TSetupTerms::stFile,
         "The shear velocity CT (110 m/s) must be below sqrt(3)/2 = 0.866 times the longitudinal velocity CL (110 "
         "m/s),\nand no value of at least 100 m/s is: the longitudinal velocity CL must be above 127.0171 m/s."},
        // no longitudinal velocity admits this cT: the smallest that admits any
        {101, 20000, 0.001, TSetupTerms::stFile,
         "The shear velocity CT (20000 m/s) must be below sqrt(3)/2 = 0.866 times the longitudinal velocity CL (101 "
         "m/s),\nand no value of at least 100 m/s is: the longitudinal velocity CL must be above 115.4701 m/s."},
        {6420, 20000.0001, 0.001, TSetupTerms::stFile,
         "The shear velocity CT of 20000.0001 m/s lies outside the range of 100 to 20000 m/s."},
        {6420, 20000.4, 0.001, TSetupTerms::stDialog,
         "The S-wave velocity (shear) of 20.0004 m/ms lies outside the range of 0.100 to 20.0000 m/ms."},
        {99.99999, 50, 0.001, TSetupTerms::stFile,
         "The longitudinal velocity CL of 99.99999 m/s lies outside the range of 100 to 20000 m/s."},
        {6420, 3040, 1.0000001, TSetupTerms::stFile,
         "The thickness of 1000.0001 mm lies outside the range of 0.01 to 1000 mm."},
        {6420, 6420, 0.001, TSetupTerms::stFile,
         "The shear velocity CT (6420 m/s) must be below\nthe longitudinal velocity CL (6420 m/s)."},
    };
    const QLocale locale;
    // The expected texts use a decimal point, so the default locale is set to C and put back at
    // the end. An ASSERT that fails in between returns early and leaves it at C.
    QLocale::setDefault(QLocale::c());
    for (const auto& row : table) {
        TPlateWaveSetup s = TDispersionData::InitialSetup();
        s.CL = row.CL;
        s.CT = row.CT;
        s.Thickness = row.Thickness;
        const QString text = CheckPlateSetup(s, row.Terms);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(row.Starts))) << text.toStdString();
    }
    // Near the limit sqrt(3)/2 cL the stated bound lies below the refused
    // value as shown, and a value just below it as shown is accepted.
    const QRegularExpression below(QStringLiteral("\\(([0-9.]+) m/s\\) must be below ([0-9.]+) m/s"));
    // The first velocity is barely above the smallest that allows a shear velocity of 100 m/s. The
    // factors then put the shear velocity on the limit itself and slightly over it, where short
    // numbers would read the same.
    for (double cl : {100.0 * 2 / std::sqrt(3.0) + 1e-9, 333.3, 6000.0, 6420.0, 12345.678, 20000.0})
        for (double over : {0.0, 1e-13, 1e-9, 1e-6, 1e-3}) {
            TPlateWaveSetup s = TDispersionData::InitialSetup();
            s.CL = cl;
            s.CT = std::sqrt(3.0) / 2 * cl * (1 + over);
            const QString text = CheckPlateSetup(s, TSetupTerms::stFile);
            const QRegularExpressionMatch m = below.match(text);
            ASSERT_TRUE(m.hasMatch()) << text.toStdString();
            // The two numbers are compared as text first, since that is what the user sees, and
            // then by size.
            EXPECT_NE(m.captured(1), m.captured(2)) << text.toStdString();
            EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble()) << text.toStdString();
            // Tries the bound as the user would, a hair below the number shown. Near the smallest
            // cL that number can fall under 100 m/s, which would be refused for its range, so it
            // is held at 100.
            s.CT = std::max(100.0, m.captured(2).toDouble() * (1 - 1e-15));
            EXPECT_EQ(CheckPlateSetup(s, TSetupTerms::stFile), QString()) << text.toStdString();
        }
    QLocale::setDefault(locale);
}
