#pragma once
// A waveform diagram for the panel and dialog tests: numbered sets of a
// decaying sine, stepped without a file.
#include <cmath>

#include "trview/wavediag.h"

// A waveform diagram over numbered sets of a sine burst.
class TPanelWave : public TWaveDiagram {
public:
    int32_t SetNo = 1;
    int32_t Sets = 1;

    void SetSet(int32_t ASamples, int32_t ARate = 1000000, int32_t APreTrigger = 0)
    {
        FPreTrigger = APreTrigger;
        FSamples = ASamples;
        FSampleRate = ARate;
        FMaxRange = ASamples;
        FHasData = ASamples > 0;
        SetView(0, ASamples);
    }
    void ReadData(float* Buffer, int32_t AOffset, int32_t ACount) override
    {
        for (int32_t i = 0; i < ACount; ++i) {
            const double t = double(AOffset + i);
            Buffer[i] = float(std::sin(t * 0.3) * std::exp(-t / 300.0) * (1 + SetNo));
        }
    }
    bool HasPreviousSet() override { return SetNo > 1; }
    bool HasNextSet() override { return SetNo < Sets; }
    bool GotoPreviousSet() override { return SetNo > 1 && (--SetNo, true); }
    bool GotoNextSet() override { return SetNo < Sets && (++SetNo, true); }
};
