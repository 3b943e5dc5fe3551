#pragma once
// A transient-record file of one set of Samples samples (a burst) at a
// sample rate, for the tests that show the wavelet page on a set of a
// chosen length.
#include <QString>
#include <cstdint>

#include "storage/trfixtures.h"

inline QString WriteLongSet(trfix::TempFiles& Files, uint32_t Samples, int32_t SampleRate = 10000000,
                            const QString& Name = QStringLiteral("long.tra"))
{
    trfix::Zelk4Spec s;
    s.SampleRate = SampleRate;
    s.SamplesPerSet = Samples;
    s.BytesPerSet = int32_t(2 * Samples);
    trfix::Zelk4Set set;
    set.TRIndex = 1;
    set.AbsTime = 1000;
    set.PreTriggerSamples = 0;
    set.Threshold = 100;
    set.Samples = trfix::Burst(int(Samples), 1);
    s.Sets.push_back(set);
    return Files.Write(Name, trfix::MakeZelk4(s).Bytes);
}
