#include "dispersion/core/dispdata.h"

#include <algorithm>
#include <cmath>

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
