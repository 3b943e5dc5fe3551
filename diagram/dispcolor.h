#pragma once
// The colours of the plate-wave modes: one colour per mode, the same in the
// dispersion program's diagrams and in the dispersion overlay of the
// wavelet contour.
#include <cstdint>

#include "base/colortype.h"

// Modes of one family that have a colour of their own; a higher index
// takes the colour of the index this many below it. No plate the solver
// takes (10 MHz mm at most, shear velocities of 100 m/s and more) has
// nearly as many modes.
constexpr int32_t DispersionModeColors = 1024;

// The colour of mode Index (0-based; A0, A1, ... or S0, S1, ...) of the
// antisymmetric (Symmetric false) or symmetric family. The first six modes
// of each family take twelve colours chosen to read on white and on the
// grey of a legend; every mode of both families has a colour no other has.
TColor DispersionModeColor(bool Symmetric, int32_t Index);
