/*
 * Declares the two header records of the format and the class that answers the TTRBasicFile2
 * interface from them. The class holds one file header and one set header in memory: getters such
 * as SampleRate read the first, while Channel, TimeOfSet and the like read the second and so
 * describe the set header loaded last. SetTRIndex and changes made through the FileHeader and
 * SetHeader pointers touch memory only; WriteFileHeader and WriteSetHeader carry them to the file.
 */
#pragma once
// The ".tra" file of the newer acquisition-system family: a 1024-byte file
// header that starts with a text tag, a parameter area of ParameterSize
// bytes, then the sets, each a 128-byte set header followed by the samples.
#include <array>
#include <cstdint>

#include "storage/trbasfil.h"

// The format tag of the file header, CR LF and byte 26 included.
inline constexpr char Zelk4FileTag[] = "Torvik Transient Recorder File\r\n\x1a";
inline constexpr int Zelk4FileHeaderSize = 1024;
inline constexpr int Zelk4SetHeaderSize = 128;
inline constexpr uint16_t Zelk4Version = 256;

// File header, read and written field by field at its offsets.
struct TTRFileHeaderV2 {
    std::array<char, 64> IDStr{};      // 0
    std::array<char, 256> Comment{};   // 64
    uint16_t Version = 0;              // 320
    uint16_t HeaderSize = 0;           // 322
    uint16_t ParameterSize = 0;        // 324
    uint16_t Dummy1 = 0;               // 326
    uint16_t Dummy2 = 0;               // 328
    uint16_t SetHeaderSize = 0;        // 330
    // After ReadFileHeader this can be lower than the number stored in the file, because
    // incomplete sets are left out.
    int32_t SetsOnFile = 0;            // 332
    uint32_t SamplesPerSet = 0;        // 336
    // CheckFormat accepts only 2 here; the getter of the same name returns 2 without looking at
    // this field.
    uint8_t BytesPerSample = 0;        // 340
    uint8_t BitsPerSample = 0;         // 341
    TTimeRecord TimeOfStart{};         // 342
    int32_t SampleRate = 0;            // 356
    int32_t TimeBase = 0;              // 360
    // Room for the samples of one set, without the set header. It may exceed SamplesPerSet * 2 but
    // not fall below it.
    int32_t BytesPerSet = 0;           // 364
    int32_t MaxSetsOnFile = 0;         // 368
    // Only carried through; the format is recognised by IDStr, not by this number.
    uint32_t FileTag = 0;              // 372
    // Kept so that a header read and written back returns these bytes unchanged.
    std::array<uint8_t, 648> Dummy{};  // 376

    void Decode(const uint8_t* b);
    void Encode(uint8_t* b) const;
};

// Set header in front of the samples of every set.
struct TTRSetHeaderV2 {
    uint16_t SetType = 0;                     // 0
    uint16_t Channel = 0;                     // 2
    THitFlags Status = 0;                     // 4
    uint8_t DummyB = 0;                       // 6
    uint8_t TriggerMode = 0;                  // 7
    TPrimaryTime AbsTime = 0;                 // 8
    int32_t TRIndex = 0;                      // 16
    int32_t PreTriggerSamples = 0;            // 20
    uint16_t Amplitude = 0;                   // 24
    uint16_t Threshold = 0;                   // 26
    // When not 0 it replaces Threshold, in steps half as large.
    uint16_t Threshold17 = 0;                 // 28
    uint16_t DummyW = 0;                      // 30
    // In dB; VScaleFactor divides by 10^(Gain / 20), so 40 dB divides by 100.
    float Gain = 0;                           // 32
    float RiseTimex = 0;                      // 36
    float Durationx = 0;                      // 40
    float Countsx = 0;                        // 44
    float Energyx = 0;                        // 48
    std::array<uint8_t, 32> PaxChannelsx{};   // 52
    int32_t PCTDx = 0;                        // 84
    int32_t PCTAx = 0;                        // 88
    std::array<uint8_t, 16> Maintenance{};    // 92
    std::array<uint8_t, 20> Dummy{};          // 108

    void Decode(const uint8_t* b);
    void Encode(uint8_t* b) const;
};

class TTRFileZelk4 : public TTRBasicFile2 {
public:
    explicit TTRFileZelk4(const QString& AFileName);

    bool SeekSet(int32_t ASetNo) override;
    bool SeekSample(int32_t ASetNo, int32_t OffsetSamples) override;

    int32_t SetsOnFile() const override { return FFileHeader.SetsOnFile; }
    int32_t MaxSetsOnFile() const override;
    int32_t SamplesPerSet() const override;
    int32_t BytesPerSet() const override { return FFileHeader.BytesPerSet; }
    uint8_t BytesPerSample() const override { return 2; }
    int32_t PreTriggerSamples() const override { return FSetHeader.PreTriggerSamples; }
    int32_t SampleRate() const override { return FFileHeader.SampleRate; }
    int32_t TimeBase() const override;
    float ThresholdPos() const override;
    float VScaleFactor() const override;
    float ThrScaleFactor() const override;
    int32_t Channel() const override { return FSetHeader.Channel; }
    int32_t TRIndex() const override { return FSetHeader.TRIndex; }
    int64_t TimeOfSet() const override { return FSetHeader.AbsTime; }
    int32_t SetHeaderSize() const override { return Zelk4SetHeaderSize; }
    TTRFileFormats FileFormat() const override { return TTRFileFormats::trfZelk4; }

    bool WriteFileHeader() override;
    void InitFileHeader() override;
    bool ReadFileHeader() override;
    bool CheckFormat() override;
    bool ReadSetHeader(int32_t ASetNo) override;
    bool WriteSetHeader(int32_t ASetNo) override;
    void SetTRIndex(int32_t AValue) override { FSetHeader.TRIndex = AValue; }

    // File position of set ASetNo (its set header); nothing is positioned.
    int64_t GetSetPosition(int32_t ASetNo) const;
    // Takes over the sizes and the set count too, so positions follow the layout of the source.
    // The set header and the file stay as they are.
    void AssignFileHeader(const TTRFileZelk4& ATRFile) { FFileHeader = ATRFile.FFileHeader; }
    // Points into this object and is valid only as long as it lives. Changing a size through it
    // moves every position that GetSetPosition gives from then on.
    TTRFileHeaderV2* FileHeader() { return &FFileHeader; }
    TTRSetHeaderV2* SetHeader() { return &FSetHeader; }

protected:
    int64_t SamplePosition(int32_t ASetNo, int32_t OffsetSamples) const override;

private:
    TTRFileHeaderV2 FFileHeader;
    TTRSetHeaderV2 FSetHeader;
    // VScaleFactor of the gain with these bits.
    mutable float FScale = 1.0f;
    mutable uint32_t FScaleGainBits = 0;
    // Bits of 0 belong to a real gain of 0 dB, so they cannot mark an empty cache. Without this
    // flag the first call at that gain would return the initial 1.0 instead of 0.152587890625.
    mutable bool FScaleKnown = false;
};
