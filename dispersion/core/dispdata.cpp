#include "dispersion/core/dispdata.h"

#include <algorithm>
#include <cmath>
#include <QLocale>

namespace {

QString Num(double v) { return QString::number(v, 'g', 7); }

bool Within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

double PoissonRatio(double CL, double CT)
{
    const double l2 = CL * CL, t2 = CT * CT;
    return (l2 - 2 * t2) / (2 * (l2 - t2));
}

QString CheckPlateSetup(const TPlateWaveSetup& Setup, TSetupTerms Terms)
{
    const bool dialog = Terms == TSetupTerms::stDialog;
    // velocities in the unit the user reads them in
    const QString unit = dialog ? QStringLiteral(" m/ms") : QStringLiteral(" m/s");
    auto number = [dialog](double MetresPerSecond) {
        if (!dialog)
            return Num(MetresPerSecond);
        QString s = QString::asprintf("%0.3f", MetresPerSecond / 1000);
        const QString point = QLocale().decimalPoint();
        if (point != QLatin1String("."))
            s.replace(QLatin1Char('.'), point);
        return s;
    };
    auto velocity = [&](double MetresPerSecond) { return number(MetresPerSecond) + unit; };
    const QString cl = dialog ? QStringLiteral("the P-wave velocity (longitudinal)")
                              : QStringLiteral("the longitudinal velocity CL");
    const QString ct = dialog ? QStringLiteral("the S-wave velocity (shear)") : QStringLiteral("the shear velocity CT");
    auto upper = [](QString s) { return s.replace(0, 1, s.at(0).toUpper()); };
    const QString range = QStringLiteral("%1 of %2 lies outside the range of %3 to %4.");
    if (!Within(Setup.CL, MinPlateVelocity, MaxPlateVelocity))
        return range.arg(upper(cl), velocity(Setup.CL), number(MinPlateVelocity), velocity(MaxPlateVelocity));
    if (!Within(Setup.CT, MinPlateVelocity, MaxPlateVelocity))
        return range.arg(upper(ct), velocity(Setup.CT), number(MinPlateVelocity), velocity(MaxPlateVelocity));
    if (!(Setup.CT < Setup.CL))
        return QStringLiteral("%1 (%2) must be below\n%3 (%4).")
            .arg(upper(ct), velocity(Setup.CT), cl, velocity(Setup.CL));
    // A Poisson's ratio of -1 or less is no solid: cT < sqrt(3)/2 cL.
    if (!(4 * Setup.CT * Setup.CT < 3 * Setup.CL * Setup.CL))
        return QStringLiteral("%1 (%2) must be below %3,\nsqrt(3)/2 = 0.866 times %4 (%5).\n"
                              "A solid needs a Poisson's ratio nu > -1; these values give nu = %6.")
            .arg(upper(ct), velocity(Setup.CT), velocity(std::sqrt(3.0) / 2 * Setup.CL), cl, velocity(Setup.CL),
                 QString::number(PoissonRatio(Setup.CL, Setup.CT), 'g', 4));
    if (!Within(Setup.Thickness, MinPlateThickness, MaxPlateThickness))
        return (dialog ? QStringLiteral("The plate thickness of ") : QStringLiteral("The thickness of ")) +
               QStringLiteral("%1 lies outside the range of %2 to %3 mm.")
                   .arg(Num(Setup.Thickness * 1000) + QStringLiteral(" mm"), Num(MinPlateThickness * 1000),
                        Num(MaxPlateThickness * 1000));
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

std::vector<TDispSheetCurve> TDispersionData::SheetCurves() const
{
    const struct {
        const TPointXYListList* List;
        const char* Header;
    } order[] = {{&GroupModesS(), "Group S%1"}, {&GroupModesA(), "Group A%1"}, {&PhaseModesS(), "Phase S%1"},
                 {&PhaseModesA(), "Phase A%1"}};
    std::vector<TDispSheetCurve> curves;
    for (const auto& o : order)
        for (int32_t k = 0; k < o.List->Count(); ++k)
            if (const TPointXYList* c = o.List->GetList(k); !c->Points().empty())
                curves.push_back({QString::fromLatin1(o.Header).arg(k), c});
    return curves;
}

int64_t TDispersionData::PointCount() const
{
    int64_t n = 0;
    for (const TPointXYListList* l : {&PhaseModesA(), &GroupModesA(), &PhaseModesS(), &GroupModesS()})
        for (int32_t k = 0; k < l->Count(); ++k)
            n += l->GetList(k)->Count();
    return n;
}

bool TDispersionData::GetAsVarArray(TDispMatrix& Matrix, int64_t MaxRows, int64_t MaxCols) const
{
    Matrix = TDispMatrix{};
    // The limits are checked before anything is allocated.
    const std::vector<TDispSheetCurve> curves = SheetCurves();
    const int64_t rows = GetMaxEntries(), cols = 2 * int64_t(curves.size());
    if (rows > MaxRows || cols > MaxCols || rows * cols > DenseFactor * 2 * PointCount() + DenseSlack)
        return false;
    Matrix.Rows = int32_t(rows);
    Matrix.Cols = int32_t(cols);
    Matrix.Values.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0);
    int32_t col = 0;  // 0-based first column of the next curve
    for (const TDispSheetCurve& c : curves) {
        Matrix.Headers << c.Header;
        const std::vector<TPointXY>& pts = c.Curve->Points();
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
