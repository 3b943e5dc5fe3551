#pragma once
// The waveform diagram of a sample buffer handed in by its owner; the
// diagram keeps its own copy.
#include <cstdint>
#include <vector>

#include "trview/wvmrkdia.h"

class TTRWaveDiagram : public TWaveMarkerDiagram {
    Q_OBJECT
public:
    explicit TTRWaveDiagram(QWidget* AOwner = nullptr);

    void SetData(const float* Data, int32_t Count, int32_t ASampleRate);
    // Copies Count samples (nullptr leaves a zeroed buffer and the data flag
    // as it was); a new rate or count shows the whole set.
    void SetDataPreTrigger(const float* Data, int32_t Count, int32_t ASampleRate, int32_t APreTrigger);
    void ReadData(float* Buffer, int32_t AOffset, int32_t ACount) override;
    int32_t BufferSize() const { return int32_t(FBuffer.size() * sizeof(float)); }

private:
    std::vector<float> FBuffer;
};
