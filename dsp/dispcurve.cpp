/*
 * Moves a plate setup between real velocities and the scaled ones a solver works with, and writes
 * and reads the complete result as one binary block. Saving first looks for a value that is not
 * finite, then brings the setup back to real velocities, fills a fixed header by byte offset and
 * appends the comment and four curve lists. Loading walks the same layout, so offsets and block
 * order in the two must change together. Each direction leaves its reason for failure in its own
 * error text.
 */
#include "dsp/dispcurve.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/fileclas.h"
#include "base/genutils.h"
#include "base/unicodes.h"
#include "base/lebytes.h"
#include "base/numfmt.h"

namespace {
using le::GetF64;
using le::GetU16;
using le::PutF64;
using le::PutU16;
// Equality and zero to the default tolerance of floating-point comparisons.
constexpr double kResolution = 1e-12;
bool SameValue(double a, double b)
{
    // The tolerance is relative to the smaller magnitude but never below 1e-12. Near 6500 it is
    // 6.5e-9; between two values below 1 it is the plain 1e-12.
    return std::fabs(a - b) <= std::max(std::min(std::fabs(a), std::fabs(b)) * kResolution, kResolution);
}
bool IsZero(double a) { return std::fabs(a) <= kResolution; }
}  // namespace

// CL 3250 and CT 1600 become 6500 and 3200 with Scale 0.5. The early return leaves Scale alone, so
// a second call on a setup already scaled keeps the factor needed to go back. Writing the test as
// !(CL > 0) also turns away a NaN.
void TPlateWaveSetup::Normalize()
{
    // A velocity that is not positive cannot be scaled.
    if (SameValue(CL, PlateWaveReferenceVelocity) || CL > PlateWaveReferenceVelocity || !(CL > 0))
        return;
    Scale = CL / PlateWaveReferenceVelocity;
    CL = CL / Scale;
    CT = CT / Scale;
}

void TPlateWaveSetup::DeNormalize()
{
    // A Scale of 0 is the default of a setup that was never scaled; multiplying by it would wipe
    // out both velocities.
    if (!IsZero(Scale)) {
        CL = CL * Scale;
        CT = CT * Scale;
    }
    Scale = 1;
}

double TPlateWaveSetup::GetFreqMax() const { return IsZero(Thickness) ? 1 : 1e4 / Thickness; }

// --- TDispersionCurves ------------------------------------------------------------

namespace {
const char kIdent[] = "Torvik Dispersion Setup\r\n\x1a";

}  // namespace

TDispersionCurves::TDispersionCurves()
{
    FHugeComment.SetCaptionVisible(false);
    FHugeComment.SetCommentVisible(false);
}

void TDispersionCurves::Assign(const TDispersionCurves& Source)
{
    if (&Source == this)
        return;
    // The load and save error texts are not copied; they stay those of this object.
    FSetup = Source.FSetup;
    FHugeComment.Assign(Source.FHugeComment);
    FPhaseModesA.Assign(Source.FPhaseModesA);
    FGroupModesA.Assign(Source.FGroupModesA);
    FPhaseModesS.Assign(Source.FPhaseModesS);
    FGroupModesS.Assign(Source.FGroupModesS);
}

void TDispersionCurves::Clear()
{
    FPhaseModesA.Clear();
    FGroupModesA.Clear();
    FPhaseModesS.Clear();
    FGroupModesS.Clear();
}

bool TDispersionCurves::Valid() const
{
    return FPhaseModesA.Count() > 0 || FGroupModesA.Count() > 0 || FPhaseModesS.Count() > 0 || FGroupModesS.Count() > 0;
}

QString TDispersionCurves::NonFiniteValue() const
{
    // The velocities and the thickness as the file holds them, and the points.
    const TPlateWaveSetup& s = FSetup;
    // Velocities are tested and reported in real units even while the setup is normalised. A Scale
    // that is itself not finite makes the product not finite too, so it shows up as a bad CL.
    const double scale = IsZero(s.Scale) ? 1 : s.Scale;
    const struct {
        const char* What;
        double Value;
        const char* Unit;
    } values[] = {{"longitudinal velocity CL", s.CL * scale, "m/s"},
                  {"shear velocity CT", s.CT * scale, "m/s"},
                  {"thickness", s.Thickness, "m"}};
    for (const auto& v : values)
        if (!std::isfinite(v.Value))
            return QStringLiteral("Its %1 (%2 %3) is not a finite number.")
                .arg(QString::fromLatin1(v.What), FloatToStrGeneral(v.Value, 15, 0), QString::fromLatin1(v.Unit));
    const struct {
        const TPointXYListList* List;
        const char* Name;
    } lists[] = {{&FPhaseModesA, "phase velocity A"},
                 {&FPhaseModesS, "phase velocity S"},
                 {&FGroupModesA, "group velocity A"},
                 {&FGroupModesS, "group velocity S"}};
    for (const auto& l : lists)
        for (int32_t m = 0; m < l.List->Count(); ++m) {
            const TPointXYList& c = *l.List->GetList(m);
            for (int32_t i = 0; i < c.Count(); ++i) {
                const TPointXY& p = c.GetPoint(i);
                // The message counts points from 1 but modes from 0: i = 0 in the second list of
                // the first group reads "Point 1 of its phase velocity A1 curve".
                if (!std::isfinite(p.X) || !std::isfinite(p.Y))
                    return QStringLiteral("Point %1 of its %2%3 curve (%4 Hz, %5 m/s) is not a finite number.")
                        .arg(i + 1)
                        .arg(QString::fromLatin1(l.Name))
                        .arg(m)
                        .arg(FloatToStrGeneral(p.X, 15, 0), FloatToStrGeneral(p.Y, 15, 0));
            }
        }
    return {};
}

bool TDispersionCurves::Save(TFile& AFile)
{
    // A value that is not finite would not read back as a plate: nothing
    // is written.
    FSaveError = NonFiniteValue();
    if (!FSaveError.isEmpty())
        return false;
    // Zero-filled so that the reserved bytes and the size field at 36 are defined before anything
    // is put in.
    uint8_t head[HeaderSize] = {};
    StrCopyAnsi(head, 32, kIdent);
    PutU16(&head[32], 256);  // version
    PutU16(&head[34], HeaderSize);
    // Must come before CL and CT are stored: the header has no place for Scale, so a reader could
    // not undo it.
    FSetup.DeNormalize();
    StringToUtf8Buf(&head[40], 256, FSetup.Name);
    PutF64(&head[296], FSetup.CL);
    PutF64(&head[304], FSetup.CT);
    PutF64(&head[312], FSetup.Thickness);
    bool ok = AFile.WriteMarkHeader(head, HeaderSize);
    ok = ok && FHugeComment.Save(AFile);
    ok = ok && FPhaseModesA.Save(AFile);
    ok = ok && FPhaseModesS.Save(AFile);
    ok = ok && FGroupModesA.Save(AFile);
    ok = ok && FGroupModesS.Save(AFile);
    if (AFile.IsOpen())
        ok = AFile.UpdateHeader(&head[36]) && ok;
    return ok;
}

bool TDispersionCurves::Load(TFile& AFile)
{
    // The old curves are gone even if the header is then rejected; setup and comment survive until
    // the header has passed.
    Clear();
    FLoadError.clear();
    uint8_t head[HeaderSize];
    const int64_t start = AFile.FilePos();
    if (!AFile.Read(head, HeaderSize)) {
        const int64_t size = AFile.Size();
        // Tells a file that is too short from a read that failed. The length counts from start, so
        // a block that does not begin at byte 0 is measured correctly.
        if (AFile.IsOpen() && size >= 0 && size - start < HeaderSize)
            FLoadError = QStringLiteral("It is no dispersion curve file: it holds %1, less than the %2 of "
                                        "the header.")
                             .arg(FormatCount(std::max<int64_t>(size - start, 0), QStringLiteral("byte"),
                                              QStringLiteral("bytes")))
                             .arg(HeaderSize);
        else
            FLoadError = AFile.GetErrorMessage();
        return false;
    }
    if (CompareIdentField(head, 32, kIdent) != 0) {
        FLoadError = QStringLiteral("It is no dispersion curve file: it does not begin with the identifier "
                                    "\"Torvik Dispersion Setup\".");
        return false;
    }
    if (GetU16(&head[32]) != 256 || GetU16(&head[34]) != HeaderSize) {
        FLoadError = QStringLiteral("Its format version %1 (header size %2) is not the version 256 (header size "
                                    "%3) that this program reads.")
                         .arg(GetU16(&head[32]))
                         .arg(GetU16(&head[34]))
                         .arg(HeaderSize);
        return false;
    }
    FSetup.Name = Utf8BufToString(&head[40], 256);
    FSetup.CL = GetF64(&head[296]);
    FSetup.CT = GetF64(&head[304]);
    FSetup.Thickness = GetF64(&head[312]);
    FSetup.Header = true;
    // The stored velocities are real, so a factor left from an earlier setup would make the next
    // DeNormalize scale them wrongly.
    FSetup.Scale = 1;
    // Each block in its order, and what a damaged one is called.
    const struct {
        const char* Why;
        std::function<bool()> Load;
    } parts[] = {
        {"Its comment (from byte %1) is damaged or cut short.", [&] { return FHugeComment.Load(AFile); }},
        {"Its phase velocities of the A modes (from byte %1) are damaged or cut short.",
         [&] { return FPhaseModesA.Load(AFile); }},
        {"Its phase velocities of the S modes (from byte %1) are damaged or cut short.",
         [&] { return FPhaseModesS.Load(AFile); }},
        {"Its group velocities of the A modes (from byte %1) are damaged or cut short.",
         [&] { return FGroupModesA.Load(AFile); }},
        {"Its group velocities of the S modes (from byte %1) are damaged or cut short.",
         [&] { return FGroupModesS.Load(AFile); }},
    };
    // The blocks follow one another without an index, so the order must be that of Save, and the
    // first failure ends the load because the start of the next block is then unknown.
    for (const auto& part : parts) {
        // Taken before loading, since a failed block may leave the position somewhere inside it.
        const int64_t at = AFile.FilePos();
        if (!part.Load()) {
            FLoadError = QString::fromLatin1(part.Why).arg(at);
            return false;
        }
    }
    return true;
}
