// The dispersion page's data: the spreadsheet matrix and the return to real
// units.
#include <gtest/gtest.h>

#include "dispersion/core/dispdata.h"

namespace {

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
    TDispMatrix m;
    d.GetAsVarArray(m);
    EXPECT_EQ(m.Rows, 5);
    EXPECT_EQ(m.Cols, 4);
    EXPECT_EQ(m.Headers, QStringList({"Phase A0", "Phase A1"}));
    EXPECT_DOUBLE_EQ(m.At(1, 1), 1.0);    // MHz
    EXPECT_DOUBLE_EQ(m.At(3, 2), 2.002);  // m/ms
    EXPECT_DOUBLE_EQ(m.At(5, 3), 2.4);
    EXPECT_DOUBLE_EQ(m.At(5, 4), 3.004);
    for (int row : {4, 5})
        for (int col : {1, 2})
            EXPECT_EQ(m.At(row, col), 0.0) << row << "," << col;
}

TEST(DispersionData, MatrixOrderIsGroupSGroupAPhaseSPhaseA)
{
    TDispersionData d;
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
    EXPECT_EQ(m.Values.size(), 65536u);
    EXPECT_EQ(m.Headers, QStringList{"Phase A1"});   // the mode keeps its number
    EXPECT_DOUBLE_EQ(m.At(32768, 1), 1.0 + 32767 * 0.1);

    // Over either limit: refused, the matrix left empty.
    m.Headers << "stale";
    EXPECT_FALSE(d.GetAsVarArray(m, 32767, 100));
    EXPECT_EQ(m.Rows, 0);
    EXPECT_TRUE(m.Values.empty() && m.Headers.isEmpty());
    AddCurve(d.GroupModesA(), 1, 1e6, 2000);
    EXPECT_FALSE(d.GetAsVarArray(m, 32768, 3));
    EXPECT_TRUE(d.GetAsVarArray(m, 32768, 4));
    EXPECT_EQ(m.Headers, (QStringList{"Group A0", "Phase A1"}));
}

TEST(DispersionData, EmptyPageGivesAnEmptyMatrix)
{
    TDispersionData d;
    TDispMatrix m;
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
    d.GetDispersionCurves(c);
    EXPECT_EQ(d.Setup().Scale, 1) << "copying out denormalises the page";
    TDispersionData e;
    e.SetDispersionCurves(c);
    EXPECT_TRUE(e.CanSave());
    EXPECT_EQ(e.Setup().Name, "Steel");
    ASSERT_EQ(e.GroupModesS().Count(), 1);
    EXPECT_EQ(e.GroupModesS().GetList(0)->Count(), 4);
    EXPECT_DOUBLE_EQ(e.GroupModesS().GetList(0)->GetPoint(3).X, 0.5 * 1.3e6);
}
