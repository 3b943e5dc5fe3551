#pragma once
// The settings of one time-frequency transform run of the wavelet program:
// a plain value, copied whole.
#include <QString>
#include <cstdint>

enum class TTransformType : uint8_t {
    tft_WT = 0,  // Morlet wavelet transform
    tft_CW = 1   // Choi-Williams distribution
};

struct TTransformSetupRecord {
    TTransformType Transform = TTransformType::tft_WT;
    uint32_t Range = 1000;           // samples of the analysed window
    int32_t Offset = 0;              // start relative to the pretrigger point, samples
    uint32_t MaxFreqHz = 1000000;    // highest frequency of the grid
    uint32_t WTFreqResHz = 10000;    // frequency step of the grid
    uint32_t WTSizeSamples = 200;    // length of the Morlet wavelet
    int32_t CWNumDamp = 112;         // terms of the Choi-Williams damping sum
    int32_t CWDampPar = 20;          // Choi-Williams exponential damping parameter
    float ScaleFactor = 1.0f;        // factor applied to every output magnitude

    // Sets every field to its default.
    void Init() { *this = TTransformSetupRecord(); }
    // "Wavelet" or "Choi-Williams".
    QString strLong() const;
    // "WT" or "ChWT".
    QString strShort() const;

    bool operator==(const TTransformSetupRecord&) const = default;
};
