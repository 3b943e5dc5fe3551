#pragma once
// Dispersion curves: the plate setup and (TDispersionCurves) the complete
// result of a computation with its ".tdc" file.
#include <QString>
#include <cstdint>

enum TPWMode : int32_t { pwModeA, pwModeS };
// Set of TPWMode: bit 0 A, bit 1 S.
using TPWModes = uint32_t;
constexpr TPWModes PWModeBit(TPWMode m) { return TPWModes(1) << m; }

// Velocities are normalised to this longitudinal velocity before solving.
constexpr double PlateWaveReferenceVelocity = 6500;

struct TPlateWaveSetup {
    QString Name;
    double CL = 0;         // longitudinal (bulk) velocity, m/s
    double CT = 0;         // transversal (shear) velocity, m/s
    double Thickness = 0;  // m
    bool Header = false;
    TPWModes Modes = 0;
    double Scale = 0;  // velocity scale of a normalised setup; 1 when not normalised

    // Raises CL to the reference velocity, scaling CT alike and keeping the
    // factor in Scale; nothing when CL is already at or above it.
    void Normalize();
    // Back to real velocities; Scale becomes 1.
    void DeNormalize();
    // 1e4 / Thickness in Hz (10 MHz at 1 mm); 1 for a zero thickness.
    double GetFreqMax() const;
};
