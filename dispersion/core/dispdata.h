#pragma once
// TDispersionData: what the dispersion program's page holds besides its
// diagrams: a curve set (setup, comment, the four curve lists) with the
// page's own operations on it, the return to real units and the value
// matrix of the spreadsheet export. Kept apart from the page widget so that
// it can be used and tested without a screen.
//
// Between computations the curves are in real units (Hz and m/s) and the
// setup's Scale is 1 or 0; during a computation the setup is normalised and
// the curves hold normalised values.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "dsp/dispcurve.h"

// The spreadsheet matrix: Rows x Cols values (row-major), zero where a curve
// has no point, and one header per curve (two columns each).
struct TDispMatrix {
    int32_t Rows = 0, Cols = 0;
    std::vector<double> Values;
    QStringList Headers;
    // 1-based, as the spreadsheet counts.
    double At(int32_t Row, int32_t Col) const
    {
        return Values[static_cast<size_t>(Row - 1) * static_cast<size_t>(Cols) + static_cast<size_t>(Col - 1)];
    }
};

// The plates the solver is made for: bulk velocities of 100 m/s to 20 km/s
// with the shear velocity below the longitudinal one and below sqrt(3)/2
// times it (a solid's Poisson's ratio lies above -1), and thicknesses of
// 0.01 to 1000 mm. A value of the right size in the wrong unit (m/s where
// m/ms is asked, mm where m) falls outside.
constexpr double MinPlateVelocity = 100, MaxPlateVelocity = 20000;  // m/s
constexpr double MinPlateThickness = 1e-5, MaxPlateThickness = 1;   // m

// How a message names the material values: as files store them (CL and CT
// in m/s) or as the setup dialog shows them (its field names, m/ms, the
// numbers in the locale's form).
enum class TSetupTerms { stFile, stDialog };

// Empty when the material values lie in that range; else why not, naming
// the field and the range in the terms given.
QString CheckPlateSetup(const TPlateWaveSetup& Setup, TSetupTerms Terms = TSetupTerms::stFile);
// Poisson's ratio of a solid with these bulk velocities.
double PoissonRatio(double CL, double CT);
// The same for a curve set read from a file, and for its points: finite,
// frequencies from 0 to twice the plate's band, velocities from 0 to 100
// times cL (the highest a computation follows a mode to).
QString CheckCurveSet(const TDispersionCurves& Curves);

// One curve of the spreadsheet export: its header and its points (not
// copied).
struct TDispSheetCurve {
    QString Header;
    const TPointXYList* Curve = nullptr;
};

class TDispersionData : public TDispersionCurves {
public:
    TDispersionData();

    // "Aluminum", 6420 and 3040 m/s, 1 mm, header on, both families, Scale 0.
    static TPlateWaveSetup InitialSetup();

    // Real units again: with a Scale other than 0 and 1 every point is
    // multiplied by it; then the setup is denormalised (Scale 1).
    void Denormalize();
    // The most points of any curve.
    int32_t GetMaxEntries() const;
    // The curves of the spreadsheet in the order group S, group A, phase S,
    // phase A, with their headers; curves without points are left out (the
    // others keep the number of their mode).
    std::vector<TDispSheetCurve> SheetCurves() const;
    // The number of points of all curves.
    int64_t PointCount() const;
    // The matrix of SheetCurves, two columns per curve; MHz and m/ms. False,
    // with an empty matrix and nothing allocated, when the rows or columns
    // would pass MaxRows or MaxCols, or when the matrix would hold more than
    // DenseFactor times the curves' own values (plus DenseSlack): a dense
    // matrix of one long curve and many short ones grows with the square
    // of the file's size. No program uses it (the spreadsheet export writes
    // SheetCurves curve by curve, without the dense matrix); only the tests
    // call it.
    static constexpr int64_t DenseFactor = 4, DenseSlack = 65536;
    bool GetAsVarArray(TDispMatrix& Matrix, int64_t MaxRows = INT32_MAX, int64_t MaxCols = INT32_MAX) const;
    // Denormalises, then copies setup, comment and curves into Curves.
    void GetDispersionCurves(TDispersionCurves& Curves);
    void SetDispersionCurves(const TDispersionCurves& Curves) { Assign(Curves); }
    // Any curve in any list.
    bool CanSave() const { return Valid(); }
};
