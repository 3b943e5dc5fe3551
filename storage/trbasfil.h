#pragma once
// The abstract transient-record file: numbered sets (from 1) of a set header
// and a fixed number of signed 16-bit samples, with scaling to the linear
// unit, set navigation, resampled reading and a text dump.
// TTRBasicFile2 adds the binary file that the two ".tra" layouts share.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/fileclas.h"
#include "storage/aetypes.h"

struct TTRSetEntry {
    int32_t TRIndex = 0;  // transient-record index
    int32_t TRClass = 0;  // class number
    int32_t TRSetNo = 0;  // set number; 0 for an entry made from index and class

    static TTRSetEntry Make(int32_t ATRIndex, int32_t ATRClass) { return {ATRIndex, ATRClass, 0}; }
};

// A list of set entries ordered by TRIndex on Verify.
class TTRSetList : public std::vector<TTRSetEntry> {
public:
    int32_t ClassCount = 0;

    // 1-based; nullptr outside 1..size().
    TTRSetEntry* GetEntry(int32_t Index);
    // Sorts by TRIndex ascending (the list stays sorted) and checks every
    // entry: index >= 1, strictly ascending, class in 1..ClassCount. The
    // first fault is reported through the error hook and ends the walk.
    bool Verify();
};

class TTRBasicFile {
public:
    explicit TTRBasicFile(const QString& AFileName);
    virtual ~TTRBasicFile();
    TTRBasicFile(const TTRBasicFile&) = delete;
    TTRBasicFile& operator=(const TTRBasicFile&) = delete;

    const QString& FileName() const { return FFileName; }
    TTRSetList& SetList() { return FSetList; }

    // --- positioning ---
    // Positions at the set header of ASetNo; false outside 1..SetsOnFile.
    virtual bool SeekSet(int32_t ASetNo) = 0;
    // Base: true when SetsOnFile >= ASetNo, without positioning.
    virtual bool SeekSample(int32_t ASetNo, int32_t OffsetSamples);

    // --- file and current-set properties ---
    virtual int32_t SetsOnFile() const = 0;
    virtual int32_t MaxSetsOnFile() const = 0;
    virtual int32_t SamplesPerSet() const = 0;
    virtual int32_t BytesPerSet() const = 0;
    virtual uint8_t BytesPerSample() const = 0;
    virtual int32_t PreTriggerSamples() const = 0;
    virtual float RealTriggerOffset() const { return 0.0f; }
    virtual int32_t SampleRate() const = 0;  // Hz
    virtual int32_t TimeBase() const = 0;    // ticks per second
    // Time-base ticks per sample; 0 when the rate is not positive.
    virtual int32_t SampleClock() const;
    virtual float ThresholdPos() const = 0;  // linear unit
    virtual float VScaleFactor() const = 0;  // linear unit per sample step
    virtual float ThrScaleFactor() const { return VScaleFactor(); }
    virtual float VScaleOffset() const { return 0.0f; }  // sample steps
    virtual int32_t Channel() const = 0;
    virtual int32_t TRIndex() const = 0;
    virtual int64_t TimeOfSet() const = 0;  // ticks of TimeBase
    virtual int32_t SetHeaderSize() const = 0;
    virtual QString LinUnit() const { return QStringLiteral("mV"); }
    virtual TAcqFileStatus AcqFileStatus() const { return TAcqFileStatus::asOffline; }
    virtual TTRFileFormats FileFormat() const { return TTRFileFormats::trfUnknown; }
    virtual QString FileID() const { return QString(); }

    // --- file operations ---
    virtual bool WriteFileHeader() = 0;
    virtual void InitFileHeader() = 0;
    virtual bool CreateFile() = 0;
    virtual bool OpenFileRead() = 0;
    // Why the last OpenFileRead failed when the file could not be read at
    // all: the system's reason or the file layer's ("It is a named pipe, not
    // a regular file.", "Permission denied", "The journal F (of an
    // unfinished write) is not played back: ...", "No space left on
    // device", ...). Empty after an open that succeeded, or one that failed
    // on the content of the file it read.
    const QString& OpenFailure() const { return FOpenFailure; }
    virtual bool OpenFileWrite() = 0;
    virtual bool ReadFileHeader() = 0;
    // True when the header read is one of this flavour and describes a file
    // that can be read safely.
    virtual bool CheckFormat() = 0;
    // Reads the header of set ASetNo, which becomes the current set.
    virtual bool ReadSetHeader(int32_t ASetNo) = 0;
    virtual bool WriteSetHeader(int32_t ASetNo) = 0;
    // Raw samples (BytesPerSample bytes each) of set ASetNo.
    virtual bool SeekAndRead(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToRead, void* Data) = 0;
    virtual bool SeekAndWrite(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToWrite,
                              const void* Data) = 0;
    // ANewSet := ARefSet +/- 1; true when that set exists and its header was read.
    virtual bool GoToNextSet(int32_t ARefSet, int32_t& ANewSet, bool AForward);
    virtual void GetTRAIRange(int32_t& TRAIMin, int32_t& TRAIMax);
    virtual int32_t GetFirstSet() { return 1; }
    virtual void CloseFile() = 0;
    // Binary search by TRIndex over sets stored in ascending index order.
    virtual bool FindTRIndexSet(int32_t ATRIndex, int32_t& ASetNo);
    virtual void SetFileName(const QString& NewFileName) { FFileName = NewFileName; }
    virtual void SetTRIndex(int32_t AValue) = 0;

    // --- non-virtual ---
    int64_t FullSetSize() const { return static_cast<int64_t>(BytesPerSet()) + SetHeaderSize(); }
    QString FileFormatStr() const;

    // Samples in the linear unit: (sample + VScaleOffset) x VScaleFactor in
    // single precision. The set's header is read first (the set becomes
    // current) and bounds the window. Data must hold SamplesToRead values;
    // it is left untouched when the read fails.
    bool SeekAndReadSingle(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToRead, float* Data);
    // SamplesToRead raw samples of set ASetNo resampled (nearest sample) to
    // RefSampleRate (0: the file's rate), starting TriggerOffset reference
    // samples from the trigger; the part of the window outside the set is
    // zero. Data must hold SamplesToRead values; nothing beyond is touched.
    bool SeekAndReadEx(int32_t ASetNo, int32_t TriggerOffset, int32_t SamplesToRead, int16_t* Data,
                       int32_t RefSampleRate);
    // Whether a window (counted from the trigger) lies inside the current set.
    bool CheckSetData(int32_t TrigOffset, int32_t Samples, bool UsePadd);
    // The same for a window counted at ASamplingRate (> 0), the rate that
    // SeekAndReadEx calls RefSampleRate.
    bool CheckSetData(int32_t TrigOffset, int32_t Samples, int32_t ASamplingRate, bool UsePadd);
    QString GetTimeString() const { return FormatDuration(TimeBase(), TimeOfSet()); }
    float GetCurrentDataSizeMB() const;

    // The text dump; each clears the list first.
    bool GetASCIIFileInfo(QStringList& AStringList);
    bool GetASCIISetInfo(int32_t ASetNo, QStringList& AStringList);
    bool GetASCIISetData(int32_t ASetNo, QStringList& AStringList);

protected:
    // The raw samples (little-endian 16-bit) of a window of set ASetNo,
    // whose header was just read, where the flavour holds them in memory
    // already: valid until the next read of the file. nullptr when it does
    // not (the window is then read by SeekAndRead).
    virtual const uint8_t* RawSamplesView(int32_t /*ASetNo*/, int32_t /*OffsetSamples*/, int32_t /*Count*/)
    {
        return nullptr;
    }

    QString FFileName;
    QString FOpenFailure;
    TTRSetList FSetList;
};

// Text of a file format: "unknown", "Qob3", "Zelk4/Zelk5", "TR Database".
QString FileFormatText(TTRFileFormats AFormat);

// One sample value of the text dump: six mantissa digits without a decimal
// point and a signed exponent of at least two digits ("+150000e-05").
QString FormatDumpValue(float Value);

class TTRBasicFile2 : public TTRBasicFile {
public:
    explicit TTRBasicFile2(const QString& AFileName);
    ~TTRBasicFile2() override;

    bool CreateFile() override;
    bool OpenFileRead() override;
    bool OpenFileWrite() override;
    bool SeekAndRead(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToRead, void* Data) override;
    bool SeekAndWrite(int32_t ASetNo, int32_t OffsetSamples, int32_t SamplesToWrite, const void* Data) override;
    void CloseFile() override;
    void SetFileName(const QString& NewFileName) override;

    // Set header followed by the samples: FullSetSize bytes.
    bool ReadFullSet(int32_t ASetNo, void* Data);
    bool WriteFullSet(int32_t ASetNo, const void* Data);

    TFile& File() { return *FFile; }

protected:
    // Whether a window of samples lies inside a set's sample slot.
    bool WindowInSlot(int32_t OffsetSamples, int32_t Count) const;
    // File position of sample OffsetSamples of set ASetNo; nothing is
    // positioned.
    virtual int64_t SamplePosition(int32_t ASetNo, int32_t OffsetSamples) const = 0;
    // Size bytes at file position Pos. Small reads are served from a
    // read-ahead block of the file, so that reading set after set costs one
    // system call per block instead of several per set; all-or-nothing like
    // TFile::Read.
    bool ReadAt(int64_t Pos, void* Data, int32_t Size);
    // The Size bytes at Pos inside the read-ahead block (filled from Pos when
    // it does not hold them); nullptr for a large window or when the file
    // does not hold the bytes. Valid until the next read.
    const uint8_t* BlockAt(int64_t Pos, int32_t Size);
    const uint8_t* RawSamplesView(int32_t ASetNo, int32_t OffsetSamples, int32_t Count) override;
    // Forgets the read-ahead block: after every write, and whenever the file
    // header is read again (another process may have written meanwhile).
    void DropReadBlock() { FBlockLen = 0; }
    // How many of the Counted sets the file holds whole, for sets that start
    // at First + (n - 1) x Slot and need Need bytes each. A recording that
    // was cut short leaves its last set incomplete; only the complete sets
    // are exposed. Counted itself when Slot is not positive.
    int32_t CompleteSets(int64_t First, int64_t Slot, int64_t Need, int32_t Counted) const;

    std::unique_ptr<TFile> FFile;

private:
    std::vector<uint8_t> FBlock;
    int64_t FBlockPos = 0;
    int64_t FBlockLen = 0;
};
