#include "trview/trwavdia.h"

#include <algorithm>
#include <cstring>

TTRWaveDiagram::TTRWaveDiagram(QWidget* AOwner) : TWaveMarkerDiagram(AOwner) {}

void TTRWaveDiagram::SetData(const float* Data, int32_t Count, int32_t ASampleRate)
{
    SetDataPreTrigger(Data, Count, ASampleRate, 0);
}

void TTRWaveDiagram::SetDataPreTrigger(const float* Data, int32_t Count, int32_t ASampleRate, int32_t APreTrigger)
{
    Count = std::max(Count, 0);
    const bool changed = ASampleRate != FSampleRate || Count != FSamples;
    FSampleRate = ASampleRate;
    FSamples = Count;
    FMaxRange = Count;
    FPreTrigger = APreTrigger;
    FBuffer.assign(size_t(Count), 0.0f);
    if (Data) {
        FHasData = true;
        if (FFFTMaxFreq <= 0 || FFFTMaxFreq > FSampleRate / 2)
            SetFFTMaxFreq(FSampleRate / 2);
        if (changed)
            SetView(0, FMaxRange);
        if (Count > 0)
            std::memcpy(FBuffer.data(), Data, size_t(Count) * sizeof(float));
    }
    if (!Data || Count == 0) {
        // No data: the curve shown before goes (a view longer than no
        // samples is never calculated again, so its graph would stay).
        FHasData = false;
        MultiGraphL().Reset(0);
        MultiGraphR().Reset(0);
    }
    InvalidateCache();
    ModifyAndInvalidate();
    Recalculate();
}

void TTRWaveDiagram::ReadData(float* Buffer, int32_t AOffset, int32_t ACount)
{
    InvalidateCache();
    FHasData = !FBuffer.empty();
    if (!FHasData || ACount <= 0)
        return;
    // Only the part inside the buffer is copied; the rest reads as zeros.
    const int64_t first = std::max<int64_t>(AOffset, 0);
    const int64_t end = std::min<int64_t>(int64_t(AOffset) + ACount, int64_t(FBuffer.size()));
    std::fill(Buffer, Buffer + ACount, 0.0f);
    if (end > first)
        std::memcpy(Buffer + (first - AOffset), FBuffer.data() + first, size_t(end - first) * sizeof(float));
}
