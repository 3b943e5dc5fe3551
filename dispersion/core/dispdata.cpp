#include "dispersion/core/dispdata.h"

#include <algorithm>
#include <cmath>

namespace {

QString Num(double v) { return QString::number(v, 'g', 7); }

bool Within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

QString CheckPlateSetup(const TPlateWaveSetup& Setup)
{
    const QString range = QStringLiteral("%1 lies outside the range of %2 to %3 %4.");
    if (!Within(Setup.CL, MinPlateVelocity, MaxPlateVelocity))
        return QStringLiteral("The longitudinal velocity CL of ") +
               range.arg(Num(Setup.CL) + QStringLiteral(" m/s"), Num(MinPlateVelocity), Num(MaxPlateVelocity),
                         QStringLiteral("m/s"));
    if (!Within(Setup.CT, MinPlateVelocity, MaxPlateVelocity))
        return QStringLiteral("The shear velocity CT of ") +
               range.arg(Num(Setup.CT) + QStringLiteral(" m/s"), Num(MinPlateVelocity), Num(MaxPlateVelocity),
                         QStringLiteral("m/s"));
    if (!(Setup.CT < Setup.CL))
        return QStringLiteral("The shear velocity CT (%1 m/s) must be below the longitudinal velocity CL (%2 m/s).")
            .arg(Num(Setup.CT), Num(Setup.CL));
    if (!Within(Setup.Thickness, MinPlateThickness, MaxPlateThickness))
        return QStringLiteral("The thickness of ") +
               range.arg(Num(Setup.Thickness * 1000) + QStringLiteral(" mm"), Num(MinPlateThickness * 1000),
                         Num(MaxPlateThickness * 1000), QStringLiteral("mm"));
    return {};
}

QString CheckCurveSet(const TDispersionCurves& Curves)
{
    const QString setup = CheckPlateSetup(Curves.Setup());
    if (!setup.isEmpty())
        return setup;
    const double fMax = 2 * Curves.Setup().GetFreqMax(), vMax = 100 * Curves.Setup().CL;
    const struct {
        const TPointXYListList* List;
        const char* Name;
    } lists[] = {{&Curves.PhaseModesA(), "phase velocity A"},
                 {&Curves.PhaseModesS(), "phase velocity S"},
                 {&Curves.GroupModesA(), "group velocity A"},
                 {&Curves.GroupModesS(), "group velocity S"}};
    for (const auto& l : lists)
        for (int32_t m = 0; m < l.List->Count(); ++m) {
            const TPointXYList& c = *l.List->GetList(m);
            for (int32_t i = 0; i < c.Count(); ++i) {
                const TPointXY& p = c.GetPoint(i);
                if (!Within(p.X, 0, fMax) || !Within(p.Y, 0, vMax))
                    return QStringLiteral("Point %1 of the %2%3 curve (%4 Hz, %5 m/s) lies outside the plate's "
                                          "range of 0 to %6 Hz and 0 to %7 m/s.")
                        .arg(i + 1)
                        .arg(QString::fromLatin1(l.Name))
                        .arg(m)
                        .arg(Num(p.X), Num(p.Y), Num(fMax), Num(vMax));
            }
        }
    return {};
}

TDispersionData::TDispersionData() { SetSetup(InitialSetup()); }

TPlateWaveSetup TDispersionData::InitialSetup()
{
    TPlateWaveSetup s;
    s.Name = QStringLiteral("Aluminum");
    s.CL = 6420;
    s.CT = 3040;
    s.Thickness = 0.001;
    s.Header = true;
    s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
    s.Scale = 0;
    return s;
}

void TDispersionData::Denormalize()
{
    // 0 and 1 (to the usual tolerance) leave the points as they are
    const double s = Setup().Scale;
    const bool unit = std::fabs(s) <= 1e-12 || std::fabs(s - 1) <= 1e-12;
    if (!unit)
        for (TPointXYListList* l : {&PhaseModesA(), &GroupModesA(), &PhaseModesS(), &GroupModesS()})
            l->Multiply(s);
    Setup().DeNormalize();
}

int32_t TDispersionData::GetMaxEntries() const
{
    return std::max({PhaseModesA().GetMaxEntries(), GroupModesA().GetMaxEntries(), PhaseModesS().GetMaxEntries(),
                     GroupModesS().GetMaxEntries()});
}

bool TDispersionData::GetAsVarArray(TDispMatrix& Matrix, int64_t MaxRows, int64_t MaxCols) const
{
    Matrix = TDispMatrix{};
    const struct {
        const TPointXYListList* List;
        const char* Header;
    } order[] = {{&GroupModesS(), "Group S%1"}, {&GroupModesA(), "Group A%1"}, {&PhaseModesS(), "Phase S%1"},
                 {&PhaseModesA(), "Phase A%1"}};
    // Sized by what the curves hold: a curve without points takes no
    // columns, and the limits are checked before anything is allocated.
    int64_t curves = 0;
    for (const auto& o : order)
        for (int32_t k = 0; k < o.List->Count(); ++k)
            if (!o.List->GetList(k)->Points().empty())
                ++curves;
    const int64_t rows = GetMaxEntries(), cols = 2 * curves;
    if (rows > MaxRows || cols > MaxCols)
        return false;
    Matrix.Rows = int32_t(rows);
    Matrix.Cols = int32_t(cols);
    Matrix.Values.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0);
    int32_t col = 0;  // 0-based first column of the next curve
    for (const auto& o : order)
        for (int32_t k = 0; k < o.List->Count(); ++k) {
            const std::vector<TPointXY>& pts = o.List->GetList(k)->Points();
            if (pts.empty())
                continue;
            Matrix.Headers << QString::fromLatin1(o.Header).arg(k);
            for (size_t r = 0; r < pts.size(); ++r) {
                double* row = Matrix.Values.data() + r * static_cast<size_t>(Matrix.Cols);
                row[col] = pts[r].X / 1e6;
                row[col + 1] = pts[r].Y / 1000;
            }
            col += 2;
        }
    return true;
}

void TDispersionData::GetDispersionCurves(TDispersionCurves& Curves)
{
    Denormalize();
    Curves.Clear();
    Curves.Assign(*this);
}
