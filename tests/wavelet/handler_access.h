#pragma once
// Tests fill the wavelet handler's table by hand through this friend.
#include <algorithm>

#include "wavelet/wvlhndl.h"

struct TWaveletHandlerTestAccess {
    // A table of Range = SA.size() rows and MMax + 1 = SA[0].size() columns.
    static void SetTable(TWaveletHandler& h, const TWTDoubleArr2D& sa, uint32_t sampleRate, uint32_t freqResHz)
    {
        h.FSA = sa;
        h.FSampleRate = sampleRate;
        h.FSetup.Range = uint32_t(sa.size());
        h.FSetup.WTFreqResHz = freqResHz;
        h.FMMax = sa.empty() ? 0 : uint32_t(sa[0].size() - 1);
        h.FSetup.MaxFreqHz = (h.FMMax + 1) * freqResHz;
        h.FMax3D = 0;
        for (const auto& row : sa)
            for (double v : row)
                h.FMax3D = std::max(h.FMax3D, v);
        if (h.FMax3D == 0)
            h.FMax3D = 1;
    }
    static void SetMaxCoeff(TWaveletHandler& h, const std::vector<double>& m) { h.FMaxCoeff = m; }
    static void SetTransform(TWaveletHandler& h, TTransformType t) { h.FSetup.Transform = t; }
    static void SetShape(TWaveletHandler& h, uint32_t range, uint32_t mmax)
    {
        h.FSetup.Range = range;
        h.FMMax = mmax;
    }
};
