#pragma once
// The transient-record diagram: one set of a transient-record file that the
// diagram opens and owns, with the threshold and trigger lines, set
// stepping by index, header and info texts and playback of the set.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/grstyles.h"
#include "trview/wvmrkdia.h"

class TTRBasicFile;

// Parts of the header text.
enum THeaderFlag : uint8_t {
    hfFile = 1,
    hfChannel = 2,
    hfSet = 4,
    hfIndex = 8,
    hfTime = 16,
    hfOffset = 32,
    hfSamples = 64,
    hfAxisName = 128,
};

class TTRDiagram : public TWaveMarkerDiagram {
    Q_OBJECT
public:
    using TGetTimeTextEvent = std::function<void(QString& Text)>;

    explicit TTRDiagram(QWidget* AOwner = nullptr);
    ~TTRDiagram() override;

    // Supplies the time part of the header in place of the file's.
    TGetTimeTextEvent OnGetTimeText;

    // Opens the file (the old one is closed) and shows its first set; a
    // file that cannot be opened leaves no file, and the header says why:
    // "Invalid file: <name>" for one whose content is none of the formats,
    // else that it cannot be opened and the reason (TRFileFailureText on
    // one line).
    void SetFileName(const QString& Name);
    // The same with a file opened elsewhere (null: it could not be opened,
    // ARefusal: why, as OpenTRFile tells it), e.g. on a thread of its own
    // that also read the first set's samples, so that showing them costs
    // no read here.
    void SetFile(std::unique_ptr<TTRBasicFile> AFile, const QString& Name, const QString& ARefusal = QString());
    QString GetFileName() const;
    void SetSetNo(int32_t Value);
    int32_t SetNo() const { return FSetNo; }
    int32_t GetSetsOnFile() const;
    // Reads the file header and, when it was read, the index range again
    // (a file that has grown since it was opened); false without a file or
    // when the header cannot be read.
    bool ResetFile();
    // Channel, index, time and threshold of the set shown. They are read
    // from the set's own header once per set, so a header that someone else
    // read into the shared file object since (a dialog, a search by index)
    // never shows in their place.
    int32_t GetChannel() const;
    int32_t GetTRIndex() const;
    QString GetTimeText() const;
    float ThresholdPos() const;
    void BuildHeaderText(uint8_t Flags, QString& Text);
    void UpdateFromFile();

    TTRBasicFile* File() const { return FFile.get(); }
    uint8_t HeaderFlags() const { return FHeaderFlags; }
    void SetHeaderFlags(uint8_t v) { FHeaderFlags = v; }
    bool ShowThreshold() const { return FShowThreshold; }
    void SetShowThreshold(bool v) { FShowThreshold = v; }
    float FullScale() const { return FFullScale; }
    int32_t TRAIMin() const { return FTRAIMin; }
    int32_t TRAIMax() const { return FTRAIMax; }
    TPaintTool& ThresholdTool() { return FThresholdTool; }
    TPaintTool& ZeroLineTool() { return FZeroLineTool; }

    bool HasPreviousSet() override;
    bool HasNextSet() override;
    bool GotoPreviousSet() override;
    bool GotoNextSet() override;
    // Plays the whole set (files of 2 bytes per sample).
    void PlayWave() override;
    void GetAmplitudeAxisText(QString& Text) override;
    void GetHeaderText(QString& Text) override;
    void GetInfoText(bool WithFileInfo, QString& Text) override;
    // Samples in the linear unit; files of another sample width give no
    // data (and a beep).
    void ReadData(float* Buffer, int32_t AOffset, int32_t ACount) override;
    bool NeedsRecalc() override;
    void MarkCalculated() override;
    void Reload() override;

protected:
    // The threshold lines and the trigger line.
    void PaintAfterLayers() override;

private:
    std::unique_ptr<TTRBasicFile> FFile;
    QString FFileName;
    QString FRefusal;   // why the file of FFileName was not opened
    uint8_t FHeaderFlags = 159;
    TPaintTool FThresholdTool;
    TPaintTool FZeroLineTool;
    int32_t FSetNo = 0;
    int32_t FTRAIMin = 0;
    int32_t FTRAIMax = 0;
    float FFullScale = 100;
    bool FShowThreshold = true;
    int32_t FCachedSetNo = -1;
    // The header values of set FHeaderSetNo (-1: none read yet).
    void ReadOwnHeader() const;
    mutable int32_t FHeaderSetNo = -1;
    mutable int32_t FSetChannel = 0;
    mutable int32_t FSetTRIndex = 0;
    mutable float FSetThreshold = 0;
    mutable QString FSetTime;
};
