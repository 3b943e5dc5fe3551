/*
 * Shows one set of a transient-record file in a waveform diagram and steps through the sets.
 * SetFile takes over the file and resets the view; after that, FSetNo decides what is shown. Two
 * remembered set numbers are compared with it: FCachedSetNo tells whether the curve must be
 * recalculated, FHeaderSetNo whether the copied header values are still right. The value -1 in
 * either forces a new read. ReadData and Reload set FHasData, on which the full scale, the header
 * text and the threshold lines depend.
 */
#include "trview/trdiag.h"

#include <QApplication>
#include <QFileInfo>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <vector>

#include "storage/trgenopn.h"

namespace {

TPaintTool SolidTool(int32_t PaletteIndex)
{
    TPaintTool t;
    ColorInfoFromIndex(PaletteIndex, t.Color);
    t.PenStyle = TPenStyle::psSolid;
    t.PenWidth = DiagramDefaults.LinePenWidth;
    return t;
}

}  // namespace

TTRDiagram::TTRDiagram(QWidget* AOwner)
    : TWaveMarkerDiagram(AOwner), FThresholdTool(SolidTool(8)), FZeroLineTool(SolidTool(7))
{
    setEnabled(true);
}

TTRDiagram::~TTRDiagram() = default;

void TTRDiagram::SetFileName(const QString& Name)
{
    bool exists = false;
    QString refusal;
    std::unique_ptr<TTRBasicFile> file = OpenTRFile(Name, exists, refusal);
    SetFile(std::move(file), Name, refusal);
}

// Everything tied to the old file is reset before the new one is used, so with a null AFile the
// diagram ends up empty, at set 0, and keeps the refusal text for the header line.
void TTRDiagram::SetFile(std::unique_ptr<TTRBasicFile> AFile, const QString& Name, const QString& ARefusal)
{
    FSetNo = 0;
    FViewOffset = 0;
    FViewRange = 0;
    FMaxRange = 0;
    FFile.reset();
    FHasData = false;
    FFileName = Name;
    FFile = std::move(AFile);
    FRefusal = FFile ? QString() : ARefusal;
    InvalidateCache();
    FCachedSetNo = -1;
    FHeaderSetNo = -1;
    if (FFile) {
        // Getting the range can leave another set's header in the file object, so the first set's
        // header is read afterwards and before UpdateFromFile takes its values.
        FFile->GetTRAIRange(FTRAIMin, FTRAIMax);
        FSetNo = FFile->GetFirstSet();
        FFile->ReadSetHeader(FSetNo);
        UpdateFromFile();
        FViewOffset = 0;
        FViewRange = FSamples;
        FMaxRange = FSamples;
        // Passes the present limit through its setter again, now that the new file's sample rate
        // is in place.
        SetFFTMaxFreq(FFFTMaxFreq);
    }
    ModifyAndInvalidate();
    Recalculate();
}

QString TTRDiagram::GetFileName() const
{
    return FFile ? FFile->FileName() : QString();
}

void TTRDiagram::SetSetNo(int32_t Value)
{
    if (Value == FSetNo)
        return;
    // Limited to the last set: with 100 sets on file, 120 becomes 100. No header is read here; the
    // changed number makes ReadOwnHeader and NeedsRecalc act later.
    FSetNo = FFile ? std::min(Value, FFile->SetsOnFile()) : 0;
    ModifyAndInvalidate();
}

// Reads the file header again for a file whose content has changed. If fewer sets remain, say 40
// while set 50 was shown, the last one is taken. It does not repaint; that is left to the caller.
bool TTRDiagram::ResetFile()
{
    if (!FFile)
        return false;
    const bool ok = FFile->ReadFileHeader();
    InvalidateCache();
    FHeaderSetNo = -1;  // the set's header values are read again too
    if (ok) {
        FFile->GetTRAIRange(FTRAIMin, FTRAIMax);
        // the range was read from the last set: the shown set's header again
        FSetNo = std::min(FSetNo, FFile->SetsOnFile());
        if (FSetNo > 0)
            FFile->ReadSetHeader(FSetNo);
    }
    return ok;
}

int32_t TTRDiagram::GetSetsOnFile() const
{
    return FFile ? FFile->SetsOnFile() : 0;
}

void TTRDiagram::ReadOwnHeader() const
{
    if (!FFile || FHeaderSetNo == FSetNo)
        return;
    FSetChannel = FSetTRIndex = 0;
    FSetThreshold = 0;
    FSetTime.clear();
    // Noted before the read, so a failed read is not repeated by every getter; the values stay 0
    // and empty until the set changes or FHeaderSetNo is reset.
    FHeaderSetNo = FSetNo;
    if (!FFile->ReadSetHeader(FSetNo))
        return;
    FSetChannel = FFile->Channel();
    FSetTRIndex = FFile->TRIndex();
    FSetThreshold = FFile->ThresholdPos();
    FSetTime = FFile->GetTimeString().trimmed();
}

int32_t TTRDiagram::GetChannel() const
{
    ReadOwnHeader();
    // FFile is tested again because ReadOwnHeader returns early without a file and the copy may
    // still hold a former file's channel.
    return FFile ? FSetChannel : 0;
}

int32_t TTRDiagram::GetTRIndex() const
{
    ReadOwnHeader();
    return FFile ? FSetTRIndex : 0;
}

float TTRDiagram::ThresholdPos() const
{
    ReadOwnHeader();
    return FFile ? FSetThreshold : 0;
}

QString TTRDiagram::GetTimeText() const
{
    if (OnGetTimeText) {
        QString t;
        OnGetTimeText(t);
        return t;
    }
    ReadOwnHeader();
    return FFile ? FSetTime : QString();
}

void TTRDiagram::UpdateFromFile()
{
    if (!FFile)
        return;
    FPreTrigger = FFile->PreTriggerSamples();
    FSamples = FFile->SamplesPerSet();
    FSampleRate = FFile->SampleRate();
    FTimeOffset = -FFile->RealTriggerOffset();
    // Half the range of the sample width times the volts factor: 2 bytes give 2^15 = 32768, and
    // with a factor of 0.01 a full scale of 327.68. FHasData must be set before this call, or the
    // scale is 100.
    FFullScale = FHasData ? float(std::ldexp(1.0, 8 * FFile->BytesPerSample() - 1) * FFile->VScaleFactor()) : 100.0f;
}

void TTRDiagram::BuildHeaderText(uint8_t Flags, QString& Text)
{
    if (!FFile) {
        if (FFileName.isEmpty())
            Text = QStringLiteral("No file specified.");
        else if (!FRefusal.isEmpty())
            Text = TRFileFailureText(FFileName, true, FRefusal).replace(QLatin1Char('\n'), QLatin1Char(' '));
        else
            Text = QStringLiteral("Invalid file: ") + FFileName;
        return;
    }
    if (!FHasData || FForceInvalid) {
        Text = QStringLiteral("[ No data ]");
        return;
    }
    QStringList parts;
    if (Flags & hfFile)
        parts << QStringLiteral("File: ") + FFile->FileName();
    if (Flags & hfChannel)
        parts << QStringLiteral("Chan: %1").arg(GetChannel());
    if (Flags & hfSet)
        parts << QStringLiteral("Set: ") + FormatN0(FSetNo);
    if (Flags & hfIndex)
        parts << QStringLiteral("Index: ") + FormatN0(GetTRIndex());
    if (Flags & hfTime)
        parts << GetTimeText();
    // Counted from the trigger: a view starting at sample 0 with 200 pre-trigger samples shows
    // -200.
    if (Flags & hfOffset)
        parts << QStringLiteral("Offset: ") + FormatN0(double(FViewOffset) - FPreTrigger);
    if (Flags & hfSamples)
        parts << QStringLiteral("Samples: ") + FormatN0(FViewRange);
    if (Flags & hfAxisName) {
        QString axis;
        GetXAxisText(axis);
        parts << axis;
    }
    Text = parts.join(QStringLiteral("  "));
}

// Compares transient indexes, not set numbers, with the range of the file. GetTRIndex may read the
// set's header first.
bool TTRDiagram::HasPreviousSet()
{
    return FFile && FSetNo > 0 && FTRAIMin < GetTRIndex();
}

bool TTRDiagram::HasNextSet()
{
    return FFile && FSetNo > 0 && GetTRIndex() < FTRAIMax;
}

bool TTRDiagram::GotoPreviousSet()
{
    if (!HasPreviousSet())
        return false;
    // FSetNo is passed both as the start and as the place for the result. The diagram is
    // invalidated whether or not the step succeeds.
    const bool ok = FFile->GoToNextSet(FSetNo, FSetNo, false);
    ModifyAndInvalidate();
    return ok;
}

bool TTRDiagram::GotoNextSet()
{
    if (!HasNextSet())
        return false;
    const bool ok = FFile->GoToNextSet(FSetNo, FSetNo, true);
    ModifyAndInvalidate();
    return ok;
}

// Plays the whole set, not just the visible part. The buffer holds 16-bit values, so other sample
// widths are turned away, and the header is read first because the sample count is taken from it.
void TTRDiagram::PlayWave()
{
    if (!FFile || FFile->BytesPerSample() != 2 || !FFile->ReadSetHeader(FSetNo))
        return;
    const int32_t n = FFile->SamplesPerSet();
    if (n <= 0)
        return;
    std::vector<int16_t> samples(static_cast<size_t>(n));
    if (FFile->SeekAndRead(FSetNo, 0, n, samples.data()))
        PlayWaveData(samples);
}

void TTRDiagram::GetAmplitudeAxisText(QString& Text)
{
    if (FFile && FDisplayMode != tmFFTdB)
        Text = QStringLiteral("Amplitude [%1]").arg(FFile->LinUnit());
    else
        TWaveMarkerDiagram::GetAmplitudeAxisText(Text);
}

void TTRDiagram::GetHeaderText(QString& Text)
{
    BuildHeaderText(FHeaderFlags, Text);
}

void TTRDiagram::GetInfoText(bool WithFileInfo, QString& Text)
{
    TWaveMarkerDiagram::GetInfoText(WithFileInfo, Text);
    if (FFile && WithFileInfo) {
        const QFileInfo fi(FFile->FileName());
        // The three-argument arg fills the markers in one pass, so a "%2" inside a file name is
        // not replaced.
        Text = QStringLiteral("File:        \t%1\nPath:        \t%2\nFile format: \t%3\n")
                   .arg(fi.fileName(), QDir::toNativeSeparators(fi.path()), FFile->FileFormatStr()) +
               Text;
    }
}

void TTRDiagram::ReadData(float* Buffer, int32_t AOffset, int32_t ACount)
{
    if (!FFile || FForceInvalid) {
        FHasData = false;
        return;
    }
    if (FFile->BytesPerSample() != 2) {
        FHasData = false;
        QApplication::beep();
        return;
    }
    // FHasData is set before UpdateFromFile, which picks the full scale by it. On the early
    // returns above, Buffer is left unfilled and FHasData is false.
    FHasData = FFile->SeekAndReadSingle(FSetNo, AOffset, ACount, Buffer);
    UpdateFromFile();
}

// Works as a pair with MarkCalculated: the base class tests its own conditions, and the set number
// is added here.
bool TTRDiagram::NeedsRecalc()
{
    return FSetNo != FCachedSetNo || TWaveMarkerDiagram::NeedsRecalc();
}

void TTRDiagram::MarkCalculated()
{
    TWaveMarkerDiagram::MarkCalculated();
    FCachedSetNo = FSetNo;
}

void TTRDiagram::Reload()
{
    FHeaderSetNo = -1;  // read the set's header values again too
    // Here the flag only says that the header could be read; ReadData decides again when the
    // samples are fetched.
    FHasData = FFile && FFile->ReadSetHeader(FSetNo);
    if (FHasData)
        UpdateFromFile();
    TWaveMarkerDiagram::Reload();
}

void TTRDiagram::PaintAfterLayers()
{
    TWaveMarkerDiagram::PaintAfterLayers();
    if (FDisplayMode != tmSampledSignal || !FFile || !FHasData || FForceInvalid)
        return;
    TCanvas* c = Canvas();
    if (!c)
        return;
    Axis().RealizeWorld();
    const float t = ThresholdPos();
    // SetPaintTool changes the canvas pen, so a return added below this line would have to restore
    // it first.
    const TPen saved = c->Pen;
    if (FShowThreshold && t != 0) {
        SetPaintTool(FThresholdTool, true);
        // The threshold is drawn on both sides of zero; a position of 0 draws no lines.
        for (float y : {t, -t}) {
            MoveToUser(XUsLo(), y);
            LineToUser(XUsHi(), y);
        }
    }
    SetPaintTool(FZeroLineTool, true);
    const float span = YUsHi() - YUsLo();
    // A vertical line at time 0 that leaves 5 percent free at each end: on an axis from -100 to
    // 100 it runs from -90 to 90.
    MoveToUser(0, YUsLo() + 0.05f * span);
    LineToUser(0, YUsHi() - 0.05f * span);
    c->Pen = saved;
}
