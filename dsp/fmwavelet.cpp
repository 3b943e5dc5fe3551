/*
 * Gives the long and short display names for the transform kind in a settings record.
 */
#include "dsp/fmwavelet.h"

namespace {
const char* const kLongNames[2] = {"Wavelet", "Choi-Williams"};
const char* const kShortNames[2] = {"WT", "ChWT"};

// Any value but tft_CW maps to 0, so the index stays inside both tables.
unsigned Index(TTransformType t) { return t == TTransformType::tft_CW ? 1u : 0u; }
}  // namespace

QString TTransformSetupRecord::strLong() const { return QString::fromLatin1(kLongNames[Index(Transform)]); }

QString TTransformSetupRecord::strShort() const { return QString::fromLatin1(kShortNames[Index(Transform)]); }
