#pragma once
// Enumerations of the diagram layer: the axes, the parts of an axis that are
// drawn, and (from dsp/diadefs.h) the kind of a scale.
#include <cstdint>
#include <initializer_list>

#include "dsp/diadefs.h"

enum TAxis : int32_t { axXAxis, axYAxis, axZAxis };

// The parts of one axis: the axis line, the tick marks, the labels, the
// dotted grid lines at the labels.
enum TAxisOption : int32_t { axoAxis, axoTicks, axoLabels, axoDotLines };

// A set of axis options.
class TAxisOptions {
public:
    constexpr TAxisOptions() = default;
    constexpr TAxisOptions(std::initializer_list<TAxisOption> options)
    {
        for (TAxisOption o : options)
            FBits = uint8_t(FBits | Bit(o));
    }
    static constexpr TAxisOptions All() { return {axoAxis, axoTicks, axoLabels, axoDotLines}; }

    constexpr bool Contains(TAxisOption o) const { return (FBits & Bit(o)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TAxisOptions& operator+=(TAxisOption o)
    {
        FBits = uint8_t(FBits | Bit(o));
        return *this;
    }
    constexpr TAxisOptions& operator-=(TAxisOption o)
    {
        FBits = uint8_t(FBits & ~Bit(o));
        return *this;
    }
    constexpr uint8_t Bits() const { return FBits; }
    friend constexpr bool operator==(TAxisOptions, TAxisOptions) = default;

private:
    static constexpr uint8_t Bit(TAxisOption o) { return uint8_t(1u << unsigned(o)); }
    uint8_t FBits = 0;
};

// The options of an axis without its scale: the line alone, no ticks,
// labels or grid (a view with nothing to show).
constexpr TAxisOptions WithoutScale(TAxisOptions o)
{
    o -= axoTicks;
    o -= axoLabels;
    o -= axoDotLines;
    return o;
}

// Simple (one value per bin) or min/max graph.
enum TGraphType : int32_t { gtSimple, gtMinMax };
// Any value but drNone turns a graph by 90 degrees.
enum TDiagRotation : int32_t { drNone, drLeft, drRight };
