#include "dispersion/core/dispdata.h"

#include <algorithm>
#include <cmath>
#include <utility>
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

namespace {

// How a refusal shows a value and the bound it fails: with the usual digits
// (7 significant in m/s or mm; 3 decimals in m/ms), and more where the two
// would look the same, until the value visibly fails the bound. A bound is
// rounded toward the admissible side (an upper bound down, a lower one up),
// so that a value that passes the bound as shown passes the true one.
class TRefusalNumbers {
public:
    TRefusalNumbers(bool Dialog, double Scale) : FDialog(Dialog), FScale(Scale) {}
    // Round: 0 to the nearest, -1 down, 1 up; Extra digits beyond the usual.
    QString Text(double Value, int Round, int Extra) const
    {
        const double v = Value / FScale;
        if (!std::isfinite(v) || v == 0)
            return FDialog ? Localised(QString::asprintf("%0.*f", 3 + Extra, v)) : Num(v);
        if (FDialog) {
            const int decimals = 3 + Extra;
            const double unit = std::pow(10.0, decimals);
            const double r = Round < 0 ? std::floor(v * unit) / unit : Round > 0 ? std::ceil(v * unit) / unit : v;
            return Localised(QString::asprintf("%0.*f", decimals, r));
        }
        const int digits = std::min(17, 7 + Extra);
        const double unit = std::pow(10.0, digits - 1 - int(std::floor(std::log10(std::fabs(v)))));
        const double r = Round < 0 ? std::floor(v * unit) / unit : Round > 0 ? std::ceil(v * unit) / unit : v;
        return QString::number(r, 'g', digits);
    }
    // The value and the bound with the fewest digits that tell them apart.
    std::pair<QString, QString> Pair(double Value, double Bound, int BoundRound) const
    {
        for (int extra = 0; extra <= 10; ++extra) {
            std::pair<QString, QString> p{Text(Value, 0, extra), Text(Bound, BoundRound, extra)};
            if (p.first != p.second)
                return p;
        }
        // equal to the last digit: the value is the bound itself
        return {Text(Value, 0, 0), Text(Bound, BoundRound, 0)};
    }

private:
    static QString Localised(QString s)
    {
        const QString point = QLocale().decimalPoint();
        if (point != QLatin1String("."))
            s.replace(QLatin1Char('.'), point);
        return s;
    }
    bool FDialog;
    double FScale;
};

}  // namespace

QString CheckPlateSetup(const TPlateWaveSetup& Setup, TSetupTerms Terms)
{
    const bool dialog = Terms == TSetupTerms::stDialog;
    // velocities in the unit the user reads them in
    const QString unit = dialog ? QStringLiteral(" m/ms") : QStringLiteral(" m/s");
    const TRefusalNumbers speeds(dialog, dialog ? 1000 : 1), lengths(false, 1e-3);
    const QString cl = dialog ? QStringLiteral("the P-wave velocity (longitudinal)")
                              : QStringLiteral("the longitudinal velocity CL");
    const QString ct = dialog ? QStringLiteral("the S-wave velocity (shear)") : QStringLiteral("the shear velocity CT");
    auto upper = [](QString s) { return s.replace(0, 1, s.at(0).toUpper()); };
    // "... of <value> lies outside the range of <lo> to <hi>", the value told
    // apart from the end it passes
    auto range = [](const QString& What, const TRefusalNumbers& Numbers, const QString& Unit, double Value, double Lo,
                     double Hi) {
        const auto [value, end] = Numbers.Pair(Value, Value < Lo ? Lo : Hi, 0);
        const QString lo = Value < Lo ? end : Numbers.Text(Lo, 0, 0), hi = Value < Lo ? Numbers.Text(Hi, 0, 0) : end;
        return QStringLiteral("%1 of %2 lies outside the range of %3 to %4.").arg(What, value + Unit, lo, hi + Unit);
    };
    if (!Within(Setup.CL, MinPlateVelocity, MaxPlateVelocity))
        return range(upper(cl), speeds, unit, Setup.CL, MinPlateVelocity, MaxPlateVelocity);
    if (!Within(Setup.CT, MinPlateVelocity, MaxPlateVelocity))
        return range(upper(ct), speeds, unit, Setup.CT, MinPlateVelocity, MaxPlateVelocity);
    // A Poisson's ratio of -1 or less is no solid: cT < sqrt(3)/2 cL, which
    // leaves no shear velocity in its range where cL is below 2/sqrt(3)
    // times the smallest: then only a larger cL helps.
    const double shearBound = std::sqrt(3.0) / 2 * Setup.CL;
    if (!(4 * Setup.CT * Setup.CT < 3 * Setup.CL * Setup.CL) && !(shearBound > MinPlateVelocity)) {
        // a cL that admits this cT, or where none can, the smallest that admits any
        double need = 2 * Setup.CT / std::sqrt(3.0);
        if (!(need <= MaxPlateVelocity))
            need = 2 * MinPlateVelocity / std::sqrt(3.0);
        const auto [value, bound] = speeds.Pair(Setup.CL, need, 1);
        return QStringLiteral("%1 (%2) must be below sqrt(3)/2 = 0.866 times %3 (%4),\n"
                              "and no value of at least %5 is: %3 must be above %6.")
            .arg(upper(ct), speeds.Text(Setup.CT, 0, 0) + unit, cl, value + unit,
                 speeds.Text(MinPlateVelocity, 0, 0) + unit, bound + unit);
    }
    if (!(Setup.CT < Setup.CL)) {
        const auto [value, bound] = speeds.Pair(Setup.CT, Setup.CL, 0);
        return QStringLiteral("%1 (%2) must be below\n%3 (%4).").arg(upper(ct), value + unit, cl, bound + unit);
    }
    if (!(4 * Setup.CT * Setup.CT < 3 * Setup.CL * Setup.CL)) {
        const auto [value, bound] = speeds.Pair(Setup.CT, shearBound, -1);
        return QStringLiteral("%1 (%2) must be below %3,\nsqrt(3)/2 = 0.866 times %4 (%5).\n"
                              "A solid needs a Poisson's ratio nu > -1; these values give nu = %6.")
            .arg(upper(ct), value + unit, bound + unit, cl, speeds.Text(Setup.CL, 0, 0) + unit,
                 QString::number(PoissonRatio(Setup.CL, Setup.CT), 'g', 4));
    }
    if (!Within(Setup.Thickness, MinPlateThickness, MaxPlateThickness))
        return range(dialog ? QStringLiteral("The plate thickness") : QStringLiteral("The thickness"), lengths,
                     QStringLiteral(" mm"), Setup.Thickness, MinPlateThickness, MaxPlateThickness);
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
