#pragma once
// Dispersion curves: the plate setup and (TDispersionCurves) the complete
// result of a computation with its ".tdc" file.
#include <QString>
#include <cstdint>

#include "base/hugecmnt.h"
#include "dsp/platewave.h"

class TFile;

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

// The result of a dispersion computation: setup, comment and the phase and
// group velocities of the A and S modes, and its ".tdc" file, one block:
//   0    32  identifier "Torvik Dispersion Setup" CR LF 0x1A, zero-padded
//   32    2  version 256
//   34    2  header size 1024
//   36    4  total size of the file (back-patched)
//   40  256  material name, UTF-8, zero-padded, cut at a character boundary
//   296   8  CL, 304 8 CT (m/s), 312 8 Thickness (m), doubles
//   320 704  zero
//   1024     comment block, then the "Modes" blocks phase A, phase S,
//            group A, group S
// Header, Modes and Scale are not stored; the velocities are real ones.
class TDispersionCurves {
public:
    static constexpr int32_t HeaderSize = 1024;

    // Setup zeroed; empty comment with caption and comment hidden.
    TDispersionCurves();
    TDispersionCurves(const TDispersionCurves&) = delete;
    TDispersionCurves& operator=(const TDispersionCurves&) = delete;

    const TPlateWaveSetup& Setup() const { return FSetup; }
    TPlateWaveSetup& Setup() { return FSetup; }
    void SetSetup(const TPlateWaveSetup& Value) { FSetup = Value; }
    THugeComment& HugeComment() { return FHugeComment; }
    const THugeComment& HugeComment() const { return FHugeComment; }
    TPointXYListList& PhaseModesA() { return FPhaseModesA; }
    TPointXYListList& GroupModesA() { return FGroupModesA; }
    TPointXYListList& PhaseModesS() { return FPhaseModesS; }
    TPointXYListList& GroupModesS() { return FGroupModesS; }
    const TPointXYListList& PhaseModesA() const { return FPhaseModesA; }
    const TPointXYListList& GroupModesA() const { return FGroupModesA; }
    const TPointXYListList& PhaseModesS() const { return FPhaseModesS; }
    const TPointXYListList& GroupModesS() const { return FGroupModesS; }

    void Assign(const TDispersionCurves& Source);
    // Empties the four curve lists; setup and comment stay.
    void Clear();
    // Any list holds a curve.
    bool Valid() const;
    // Denormalises the setup (Scale becomes 1) and writes the block. The
    // curves are written as they are, so they must be in real units. A set
    // with a value that is not finite is not written (false, SaveError
    // says why); else a false result is the file's failure.
    bool Save(TFile& AFile);
    const QString& SaveError() const { return FSaveError; }
    // The first of the velocities, the thickness and the points that is no
    // finite number, as a sentence ("Its thickness (NAN m) is not a finite
    // number."); empty when all are finite. Curves read from a file are
    // checked with it before they are shown.
    QString NonFiniteValue() const;
    // False on a short read, another identifier, version or header size,
    // or a damaged nested block; the object then holds what was read and
    // LoadError says why in one sentence.
    bool Load(TFile& AFile);
    const QString& LoadError() const { return FLoadError; }

private:
    TPlateWaveSetup FSetup;
    THugeComment FHugeComment;
    TPointXYListList FPhaseModesA;
    TPointXYListList FGroupModesA;
    TPointXYListList FPhaseModesS;
    TPointXYListList FGroupModesS;
    QString FLoadError;
    QString FSaveError;
};
