#pragma once
// Enumerations shared by the bin scalers, the accumulating tables and the
// diagrams that draw from them. The diagram layer adds its own enumerations
// beside these.
#include <cstdint>

// Kind of a scale or bin scaler.
enum TScale : int32_t { scLin, scLog };

// How the values falling into one cell are combined (ordinals 0..7 matter:
// they are stored by the diagrams; any ordinal above 7 means haAbsMax).
enum THowToAccu : int32_t { haAdd, haAbsMax, haMin, haMax, haGlobalAv, haLastAv, haMinMax, haClstCount };

// What a table does with a value outside its range.
enum TBinExtMode : int32_t { beFixedMode, beCenterMode, beRollMode, beExpandMode };
