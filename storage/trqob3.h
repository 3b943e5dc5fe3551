#pragma once
// The ".tra" file of the older acquisition system: a 256-byte file header,
// then the sets, each a 32-byte set header followed by the samples. The
// file has no tag; it is recognised by its two header sizes.
#include <array>
#include <cstdint>

#include "storage/trbasfil.h"

inline constexpr int Qob3FileHeaderSize = 256;
inline constexpr int Qob3SetHeaderSize = 32;
// The time base and the clock that the sample-rate code divides.
inline constexpr int32_t Qob3Clock = 5000000;

struct TRFileHeaderType {
    int32_t LastSet = 0;                      // 0
    uint16_t Formt = 0;                       // 4
    uint16_t FHSize = 0;                      // 6
    uint16_t SetHSize = 0;                    // 8
    int32_t LastByte = 0;                     // 10
    int32_t SetSize = 0;                      // 14
    uint16_t PreTrigger = 0;                  // 18
    uint8_t SampleRate = 0;                   // 20: divider of the 5 MHz clock
    uint8_t PageLengthCode = 0;               // 21
    std::array<uint8_t, 32> KanTrig{};        // 22
    std::array<uint8_t, 32> KanGainCode{};    // 54
    std::array<uint8_t, 42> AEFile{};         // 86
    std::array<uint8_t, 42> Comment{};        // 128
    std::array<uint8_t, 32> AEFilt{};         // 170
    float FHCDT1 = 0;                         // 202
    float FHCDT2 = 0;                         // 206
    std::array<uint8_t, 46> sp1{};            // 210

    void Decode(const uint8_t* b);
    void Encode(uint8_t* b) const;
};

struct TRSetHeaderType {
    uint8_t Chan = 0;        // 0
    uint8_t SRate = 0;       // 1
    uint16_t PreTrig = 0;    // 2
    int64_t AbsTime = 0;     // 4: ticks of the 5 MHz time base
    int32_t PriIndex = 0;    // 12
    uint16_t HWPage = 0;     // 16
    uint16_t Status = 0;     // 18
    uint8_t Thr = 0;         // 20
    uint8_t Amp = 0;         // 21
    uint16_t Rise = 0;       // 22
    uint16_t Dur = 0;        // 24
    uint16_t Cts = 0;        // 26
    uint16_t Eny = 0;        // 28
    uint8_t PoolChs = 0;     // 30
    uint8_t GainTrig = 0;    // 31: high four bits gain code

    void Decode(const uint8_t* b);
    void Encode(uint8_t* b) const;
};

// Gain factor of a gain code; codes past the table give 1.0.
float Qob3GainFactor(int ACode);

class TTRFileQob3 : public TTRBasicFile2 {
public:
    explicit TTRFileQob3(const QString& AFileName);

    bool SeekSet(int32_t ASetNo) override;
    bool SeekSample(int32_t ASetNo, int32_t OffsetSamples) override;

    int32_t SetsOnFile() const override { return FFileHeader.LastSet; }
    int32_t MaxSetsOnFile() const override { return FFileHeader.LastSet; }
    int32_t SamplesPerSet() const override { return FFileHeader.SetSize / 2; }
    int32_t BytesPerSet() const override { return SamplesPerSet() * 2; }
    uint8_t BytesPerSample() const override { return 2; }
    int32_t PreTriggerSamples() const override { return FSetHeader.PreTrig; }
    // 0 for the undefined code 0, which CheckFormat refuses.
    int32_t SampleRate() const override;
    int32_t TimeBase() const override { return Qob3Clock; }
    float ThresholdPos() const override;
    float VScaleFactor() const override;
    float VScaleOffset() const override { return 0.5f; }
    int32_t Channel() const override { return FSetHeader.Chan; }
    int32_t TRIndex() const override { return FSetHeader.PriIndex; }
    int64_t TimeOfSet() const override { return FSetHeader.AbsTime; }
    int32_t SetHeaderSize() const override { return Qob3SetHeaderSize; }
    TTRFileFormats FileFormat() const override { return TTRFileFormats::trfQob3; }

    bool WriteFileHeader() override;
    void InitFileHeader() override { FFileHeader = TRFileHeaderType{}; }
    bool CreateFile() override;
    bool ReadFileHeader() override;
    bool CheckFormat() override;
    bool ReadSetHeader(int32_t ASetNo) override;
    bool WriteSetHeader(int32_t ASetNo) override;
    void SetTRIndex(int32_t AValue) override { FSetHeader.PriIndex = AValue; }

    TRFileHeaderType* FileHeader() { return &FFileHeader; }
    TRSetHeaderType* SetHeader() { return &FSetHeader; }

protected:
    int64_t SamplePosition(int32_t ASetNo, int32_t OffsetSamples) const override;

private:
    int64_t SetPosition(int32_t ASetNo) const;

    TRFileHeaderType FFileHeader;
    TRSetHeaderType FSetHeader;
};
