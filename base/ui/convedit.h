#pragma once
// Numbers typed into edit fields: read in the user's notation; a text that
// is no number shows the conversion error ("'abc' is not a valid integer
// value") through the prompt and gives nothing, so the field keeps its
// previous value.
#include <QString>
#include <cstdint>
#include <optional>

// A whole number of the 32-bit signed range (spaces around it allowed).
std::optional<int64_t> EditTextToInt(const QString& Text);
// A finite number in the user's notation (QLocale()).
std::optional<double> EditTextToFloat(const QString& Text);

extern QString SInvalidInteger;  // "'%1' is not a valid integer value"
extern QString SInvalidFloat;    // "'%1' is not a valid floating point value"
