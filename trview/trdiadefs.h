#pragma once
// TTrDiaSetup: the settings record of a transient-record diagram container
// (master view, FFT limits, optional client view, digital filter, the
// channel the set steps are tied to, and the container's correlators) and
// its binary block "TRDiaContainer".
//
// Block "TRDiaContainer" (little-endian, 512-byte header; unlisted bytes 0):
//   0 identifier (16), 16 version 256 (u16), 18 header size: written 0 and
//   never read, 20 total size (back-patched), 24 HasClient, 25 filter flag
//   (written, not read), 26 correlator flag, 28 MasterOffset, 32 MasterRange,
//   36 MasterDisplay (u16), 38 MasterWindow (u16), 40 MasterSetNo,
//   44 FFTMinSamples, 48 FFTMaxFreq, 52 FFTMinFreq, 56 ClientOffset,
//   60 ClientRange, 64 ClientDisplay (u16), 66 MasterFixScale,
//   67 ClientFixScale, 68 FilterFilter, 70 AssignedChannel (u16),
//   72 FilterLoFreq, 76 FilterHiFreq, 80 FilterSlope (f32), 84 MasterFixMax
//   (f32), 88 ClientFixMax (f32). The client fields (56..65, 67, 88) are
//   written only with a client. With the correlator flag the correlator
//   block follows the header.
#include <cstdint>

#include "dsp/fftclass.h"
#include "base/typeregistry.h"
#include "dsp/fftclass_filter.h"

class TFile;
// The display mode of a waveform diagram (signal, linear or dB spectrum).
enum TTRDisplayMode : int32_t;
inline void DescribeType(TTypeBuilder<TTRDisplayMode>& b)
{
    b.Name("TTRDisplayMode").EnumNames({"tmSampledSignal", "tmFFTLin", "tmFFTdB"});
}

class TTrDiaSetup {
public:
    static constexpr int32_t HeaderSize = 512;
    static constexpr uint16_t Version = 256;

    TTrDiaSetup() = default;
    // The fields' XML names; the programs store the record only as the
    // binary block.
    static void DescribeType(TTypeBuilder<TTrDiaSetup>& b);
    TTrDiaSetup(const TTrDiaSetup&) = delete;
    TTrDiaSetup& operator=(const TTrDiaSetup&) = delete;

    // Copies every field and a deep copy of the correlators.
    void Assign(const TTrDiaSetup& Source);
    // The header and, with correlators, their block. False when a write
    // failed; the total size is patched in every case.
    bool Save(TFile& AFile) const;
    // Empties the correlators first. False, with the other fields as they
    // were, for a failed read, another identifier or version, or a mode,
    // window or filter ordinal this program does not know; with correlators
    // the result is that of reading their block.
    bool Load(TFile& AFile);

    const TCorrelatorList& Correlators() const { return FCorrelators; }
    TCorrelatorList& Correlators() { return FCorrelators; }

    bool FHasClient = false;
    int32_t FMasterOffset = 0;
    int32_t FMasterRange = 0;
    TTRDisplayMode FMasterDisplay = TTRDisplayMode(0);
    TFFTWindowType FMasterWindow = TFFTWindowType::wtRect;
    int32_t FMasterSetNo = 0;
    int32_t FFFTMinSamples = 0;
    int32_t FFFTMaxFreq = 0;
    int32_t FFFTMinFreq = 0;
    int32_t FClientOffset = 0;
    int32_t FClientRange = 0;
    TTRDisplayMode FClientDisplay = TTRDisplayMode(0);
    bool FMasterFixScale = false;
    bool FClientFixScale = false;
    TDigitalFilters FFilterFilter = dfNone;
    uint16_t FAssignedChannel = 0;
    int32_t FFilterLoFreq = 0;
    int32_t FFilterHiFreq = 0;
    float FFilterSlope = 0;
    float FMasterFixMax = 0;
    float FClientFixMax = 0;

private:
    TCorrelatorList FCorrelators;
};
