/*
 * Turns a print layout in millimetres into printer pixels, preview geometry and image file names,
 * stores that layout in the settings, and runs the preview dialog. ReadPrinterMetrics measures the
 * paper; TPrintLayout keeps size, position and scale consistent with those metrics, its edit
 * methods ending in UpdateSize, and PrintRectFor and CalcPreviewGeometry convert the result for
 * output and screen. TPreviewDialog::Execute ties this together: it picks the printer, loads the
 * stored layout and orientation, hands them to a window living only for that call, and saves them
 * after a successful run. The selected printer and the page-image dialogs are process-wide state,
 * both created on first use.
 */
#include "diagram/fmprevw.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>

#include "base/fileclas.h"
#include "base/mathutil.h"
#include "base/numfmt.h"
#include "base/regedit.h"
#include "base/ui/basctrl.h"
#include "base/ui/dlgopt.h"
#include "base/ui/mrulist.h"
#include "base/ui/prompt.h"
#include "diagram/fmbmpclp.h"

namespace {

const QString kPrintSettings = QStringLiteral("Print Settings");
// One mil is 0.0254 mm, so 25.4 mm become 1000 mil.
constexpr double kMilPerMM = 1.0 / 0.0254;
// Sizes beyond this many millimetres are no paper layout (an edited setting).
constexpr double kMaxLayoutMM = 100000.0;

}  // namespace

// ================================================================ ratios, units

double PrintRatioFactor(TPrintRatios r)
{
    // Indexed by the enum's value, so the order must follow TPrintRatios. Values outside the table
    // are clamped to its ends: -1 counts as Manual, 20 as 1 : 8.
    static const double f[PrintRatioCount] = {0, 0.25, 0.5, 1, 2, 3, 4, 5, 6, 7, 8};
    return f[std::clamp(int(r), 0, PrintRatioCount - 1)];
}

QString PrintRatioText(TPrintRatios r)
{
    static const char* const t[PrintRatioCount] = {"Manual", "1 : 1/4", "1 : 1/2", "1 : 1", "1 : 2", "1 : 3",
                                                   "1 : 4",  "1 : 5",   "1 : 6",   "1 : 7", "1 : 8"};
    return QString::fromLatin1(t[std::clamp(int(r), 0, PrintRatioCount - 1)]);
}

QString PrinterUnitName(TPrinterUnits u) { return u == puInch ? QStringLiteral("mil") : QStringLiteral("mm"); }

QString FormatPrintValue(double MM, TPrinterUnits u, QChar DecimalSeparator)
{
    // Five significant digits apply after the conversion: 100 mm are 3937.0079 mil and show as
    // 3937.
    return FormatGeneral(u == puInch ? MM * kMilPerMM : MM, 5, DecimalSeparator);
}

bool ParsePrintValue(const QString& Text, TPrinterUnits u, QChar DecimalSeparator, double& MM)
{
    // MM is written only on success, so a caller keeps its former value when the text is refused.
    QString t = Text.trimmed();
    if (t.isEmpty()) {
        MM = 0;
        return true;
    }
    if (DecimalSeparator != QLatin1Char('.')) {
        // With a comma as separator a point is refused rather than read as a second separator.
        // After the replacement "1,2,3" becomes "1.2.3", which the C locale conversion rejects.
        if (t.contains(QLatin1Char('.')))
            return false;
        t.replace(DecimalSeparator, QLatin1Char('.'));
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    MM = u == puInch ? v * 0.0254 : v;
    return true;
}

// ================================================================ printer metrics

float TPrinterMetrics::HorzSizeMM() const
{
    // For example 4960 pixels at 600 dpi give about 209.97 mm. The test avoids a division by zero
    // when the printer reports no resolution.
    return HorzResPerIn > 0 ? float(double(HorzSizePix) / HorzResPerIn * 25.4) : 0.0f;
}
float TPrinterMetrics::VertSizeMM() const
{
    return VertResPerIn > 0 ? float(double(VertSizePix) / VertResPerIn * 25.4) : 0.0f;
}
float TPrinterMetrics::XPixelPerMM() const { return float(HorzResPerIn / 25.4); }
float TPrinterMetrics::YPixelPerMM() const { return float(VertResPerIn / 25.4); }

TPrinterMetrics ReadPrinterMetrics(QPrinter& Printer)
{
    TPrinterMetrics m;
    // Drawing starts at the corner of the printable area, as on a printer's
    // device context; for the PDF writer that is the paper's corner.
    Printer.setFullPage(false);
    const QPageLayout pl = Printer.pageLayout();
    // This changes the printer itself and must come before the rectangles are read: pageRect
    // depends on the margins, and the gutters below are taken from it.
    Printer.setPageMargins(pl.minimumMargins(), pl.units());
    const int dpi = Printer.resolution();
    m.HorzResPerIn = m.VertResPerIn = dpi > 0 ? dpi : 0;
    const QRectF paper = Printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = Printer.pageRect(QPrinter::DevicePixel);
    m.HorzSizePix = RoundEven32(paper.width());
    m.VertSizePix = RoundEven32(paper.height());
    m.GutterLeft = RoundEven32(page.left() - paper.left());
    m.GutterTop = RoundEven32(page.top() - paper.top());
    m.GutterRight = RoundEven32(page.left() - paper.left() + page.width());
    m.GutterBottom = RoundEven32(page.top() - paper.top() + page.height());
    // A printer set to grey counts as black and white at once; a native one does so only if its
    // list of modes lacks colour. An empty list says nothing, so colour is assumed.
    if (Printer.colorMode() == QPrinter::GrayScale)
        m.IsBW = true;
    else if (Printer.outputFormat() == QPrinter::NativeFormat) {
        const QPrinterInfo info(Printer);
        const QList<QPrinter::ColorMode> modes = info.supportedColorModes();
        m.IsBW = !modes.isEmpty() && !modes.contains(QPrinter::Color);
    }
    return m;
}

// ================================================================ layout

void TPrintLayout::SetDefaults(const TPrintInfoRecord& AInfo)
{
    Info = AInfo;
    if (Info.WidthMM <= 0)
        Info.WidthMM = Info.HeightMM;
}

void TPrintLayout::SetFixBitmapSize(int32_t AWidth, int32_t AHeight)
{
    // The zero ratio is what HasFixedBitmap tests. The divisions by BmpAspectRatio elsewhere
    // depend on that test, so ratio and sizes are cleared together.
    if (AWidth <= 0 || AHeight <= 0) {
        BmpAspectRatio = 0;
        BmpWidth = BmpHeight = 0;
        return;
    }
    BmpWidth = AWidth;
    BmpHeight = AHeight;
    BmpAspectRatio = float(double(AHeight) / AWidth);
    // A square bitmap counts as upright: on an area 150 mm wide and 100 mm high it swaps the two
    // to 100 by 150.
    const bool upright = AHeight >= AWidth;
    if ((upright && Info.WidthMM > Info.HeightMM) || (!upright && Info.HeightMM > Info.WidthMM))
        std::swap(Info.WidthMM, Info.HeightMM);
}

void TPrintLayout::SetFixBitmapSizeRes(int32_t AWidth, int32_t AHeight, int32_t XRes, int32_t YRes)
{
    // Unequal resolutions mean pixels that are not square, so one side is stretched. A 1000 x 800
    // bitmap with XRes 600 and YRes 300 has m = 300 and becomes 1000 x 1600. The products are
    // formed in 64 bits because they can exceed 32.
    const int32_t m = std::min(XRes, YRes);
    if (m <= 0)
        SetFixBitmapSize(AWidth, AHeight);
    else
        SetFixBitmapSize(int32_t(int64_t(YRes) * AWidth / m), int32_t(int64_t(XRes) * AHeight / m));
}

void TPrintLayout::UpdateSize()
{
    // The order matters: fit or bitmap scale settle the size first, then centring derives the
    // position from it. The method reads Metrics, so it has to run again after they change.
    const double pw = Metrics.HorzSizeMM(), ph = Metrics.VertSizeMM();
    TPrintInfoRecord& I = Info;
    if (I.FitOnPage) {
        // Width is tried first and height follows from the ratio; if that is too high, height
        // leads instead. On 210 x 297 mm with ratio 2, width 170 would need height 340, so the
        // result is 128.5 x 257.
        I.WidthMM = float(pw - 40);
        if (!HasFixedBitmap())
            I.HeightMM = float(ph - 40);
        else {
            I.HeightMM = BmpAspectRatio * I.WidthMM;
            if (I.HeightMM > ph - 40) {
                I.HeightMM = float(ph - 40);
                I.WidthMM = I.HeightMM / BmpAspectRatio;
            }
        }
    } else if (HasFixedBitmap()) {
        // With a ratio chosen, the bitmap's pixels set the size: 1200 pixels at factor 2 on 600
        // dpi are 2400 printer pixels, or 101.6 mm. Without a resolution the old size stays. In
        // Manual the width leads and the height is rounded to whole millimetres, so width 75 with
        // ratio 0.75 gives 56.
        if (BmpScale != prManual) {
            const double f = PrintRatioFactor(BmpScale), xppm = Metrics.XPixelPerMM();
            if (xppm > 0) {
                // Both sides from the horizontal resolution.
                I.WidthMM = float(BmpWidth * f / xppm);
                I.HeightMM = float(BmpHeight * f / xppm);
            }
        } else
            I.HeightMM = float(RoundEven(double(BmpAspectRatio) * I.WidthMM));
    }
    // Centring overwrites any position set before. An area larger than the paper gets a negative
    // left or top.
    if (I.CenterOnPage) {
        I.LeftMM = float((pw - I.WidthMM) / 2);
        I.TopMM = float((ph - I.HeightMM) / 2);
    }
}

void TPrintLayout::WidthTyped(double MM)
{
    Info.WidthMM = float(MM);
    if (HasFixedBitmap())
        Info.HeightMM = float(RoundEven(double(BmpAspectRatio) * Info.WidthMM));
    UpdateSize();
}

void TPrintLayout::HeightTyped(double MM)
{
    // For a fixed bitmap the width is derived here because UpdateSize treats width as the leading
    // side. In Manual without fit it then works the height out again in whole millimetres, so a
    // typed 50.4 ends as 50.
    Info.HeightMM = float(MM);
    if (HasFixedBitmap())
        Info.WidthMM = Info.HeightMM / BmpAspectRatio;
    UpdateSize();
}

void TPrintLayout::LeftTyped(double MM)
{
    Info.LeftMM = float(MM);
    // A centred area cannot simply move, so the typed margin is applied to both sides: left 30 on
    // 210 mm paper makes the width 150, and centring gives 30 again. A margin above half the paper
    // makes the width negative, which CheckMinSize reports.
    if (Info.CenterOnPage && !Info.FitOnPage)
        Info.WidthMM = float(Metrics.HorzSizeMM() - 2 * MM);
    if (HasFixedBitmap())
        Info.HeightMM = BmpAspectRatio * Info.WidthMM;
    UpdateSize();
}

void TPrintLayout::TopTyped(double MM)
{
    Info.TopMM = float(MM);
    // The same rule vertically: top 48.5 on 297 mm paper makes the height 200. For a fixed bitmap
    // the width then follows from that height.
    if (Info.CenterOnPage && !Info.FitOnPage)
        Info.HeightMM = float(Metrics.VertSizeMM() - 2 * MM);
    if (HasFixedBitmap())
        Info.WidthMM = Info.HeightMM / BmpAspectRatio;
    UpdateSize();
}

void TPrintLayout::SetFitOnPage(bool v)
{
    Info.FitOnPage = v;
    if (v) {
        // Switching fit off later does not undo this: centring stays on and editing starts from
        // the fitted width.
        Info.CenterOnPage = true;
        BmpScale = prManual;
    }
    UpdateSize();
}

void TPrintLayout::SetCenterOnPage(bool v)
{
    Info.CenterOnPage = v;
    UpdateSize();
}

void TPrintLayout::SetRatio(TPrintRatios r)
{
    BmpScale = TPrintRatios(std::clamp(int(r), 0, PrintRatioCount - 1));
    // UpdateSize looks at fit before the ratio, so with fit still on the chosen ratio would have
    // no effect.
    if (BmpScale != prManual)
        Info.FitOnPage = false;
    UpdateSize();
}

void TPrintLayout::ChangeOrientation(bool NowLandscape, bool NewLandscape)
{
    // Nothing is recalculated here because Metrics still describe the old orientation. UpdateSize
    // has to follow once they have been read again.
    if (NowLandscape != NewLandscape && !HasFixedBitmap())
        std::swap(Info.WidthMM, Info.HeightMM);
}

QRect TPrintLayout::PrintRect() const { return PrintRectFor(Metrics); }

QRect TPrintLayout::PrintRectFor(const TPrinterMetrics& M) const
{
    // Info measures from the paper's edge while drawing starts at the printable corner, hence the
    // gutters are subtracted. Left 10 mm at 600 dpi is 236.22 pixels; with a gutter of 100 the
    // edge lies at 136. An area reaching into the unprintable margin gets negative coordinates.
    const double xppm = M.XPixelPerMM(), yppm = M.YPixelPerMM();
    const int l = RoundEven32(Info.LeftMM * xppm - M.GutterLeft);
    const int t = RoundEven32(Info.TopMM * yppm - M.GutterTop);
    // The far edges are rounded from the sum of position and size, not added to the rounded near
    // edge, so rounding errors do not pile up.
    const int r = RoundEven32((double(Info.LeftMM) + Info.WidthMM) * xppm - M.GutterLeft);
    const int b = RoundEven32((double(Info.TopMM) + Info.HeightMM) * yppm - M.GutterTop);
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

QString TPrintLayout::CheckMinSize(bool& WidthEdit, QChar DecimalSeparator) const
{
    // The limit is shown in the user's unit: "1 mm" or "39.37 mil".
    const QString tail = QLatin1Char(' ') + FormatPrintValue(1.0, Info.Units, DecimalSeparator) + QLatin1Char(' ') +
                         PrinterUnitName(Info.Units) + QStringLiteral(" !");
    WidthEdit = true;
    // Written as a negation so that a value that is not a number is refused as well, which a plain
    // "less than 1" would let through.
    if (!(Info.WidthMM >= 1.0f))
        return QStringLiteral("Minimum width:") + tail;
    // WidthEdit is also false when the size is accepted, so it means something only together with
    // a message.
    WidthEdit = false;
    if (!HasFixedBitmap() && !(Info.HeightMM >= 1.0f))
        return QStringLiteral("Minimum height:") + tail;
    return QString();
}

TPreviewGeometry CalcPreviewGeometry(const TPrintLayout& L, const QSize& Panel, int Shadow, int Zoom)
{
    TPreviewGeometry g;
    const TPrinterMetrics& M = L.Metrics;
    const double xppm = M.XPixelPerMM(), yppm = M.YPixelPerMM();
    const double PW = M.HorzSizeMM() * xppm, PH = M.VertSizeMM() * yppm;
    // Four pixels stay free in the panel, and the paper must also leave room for its shadow.
    const double aw = Panel.width() - 4 - Shadow, ah = Panel.height() - 4 - Shadow;
    // No paper (metrics missing) or a panel too small for it: nothing to draw.
    if (!(PW >= 1) || !(PH >= 1) || aw < 1 || ah < 1)
        return g;
    // The larger ratio wins so that the page fits in both directions. With paper 4960 pixels wide
    // and a panel of 504 with shadow 4, r is 4960 / 496 = 10 and ro is 4960 / 500 = 9.92: the
    // paper takes 496 pixels and the picture 500, which includes the shadow.
    const double rx = PW / aw, ry = PH / ah;
    double r, ro;
    if (rx >= ry) {
        r = rx;
        ro = PW / (Panel.width() - 4);
    } else {
        r = ry;
        ro = PH / (Panel.height() - 4);
    }
    static const double zoom[3] = {1.0, 0.75, 0.5};
    // The factor shrinks the ratios and so enlarges the picture: zoom 3 halves them and doubles
    // the page. Zoom values outside 1 to 3 are clamped.
    const double z = zoom[std::clamp(Zoom, 1, 3) - 1];
    r *= z;
    ro *= z;
    g.Valid = true;
    g.R = r;
    g.ROuter = ro;
    g.ImageSize = QSize(std::max(1, RoundEven32(PW / ro)), std::max(1, RoundEven32(PH / ro)));
    auto rect = [](double l, double t, double rr, double b) {
        // The corners of a QRect are inclusive, so one is taken off the far edges. Rectangles that
        // share an edge then meet without overlapping.
        return QRect(QPoint(RoundEven32(l), RoundEven32(t)), QPoint(RoundEven32(rr) - 1, RoundEven32(b) - 1));
    };
    g.Paper = rect(0, 0, PW / r, PH / r);
    g.Shadow = g.Paper.translated(Shadow, Shadow);
    g.Printable = rect(M.GutterLeft / r, M.GutterTop / r, M.GutterRight / r, M.GutterBottom / r);
    const TPrintInfoRecord& I = L.Info;
    // Unlike PrintRectFor this keeps the gutters in, because the preview draws the whole paper
    // from its edge.
    g.Printed = rect(I.LeftMM * xppm / r, I.TopMM * yppm / r, (double(I.LeftMM) + I.WidthMM) * xppm / r,
                     (double(I.TopMM) + I.HeightMM) * yppm / r);
    g.PrintedVisible = I.WidthMM >= 1.0f && I.HeightMM >= 1.0f;
    return g;
}

void LimitPrintRange(int32_t First, int32_t Last, int32_t& From, int32_t& To)
{
    From = std::max(From, First);
    To = std::min(To, Last);
    // With pages 1 to 10, a request of 3 to 99 becomes 3 to 10. A request of 12 to 15, or the pair
    // 0 and 0, leaves the end below the start and yields the full range.
    if (To < From) {
        From = First;
        To = Last;
    }
}

QString ProposedImageName(const QString& LastSaved, const QString& Stem, TValidImageFormat Format)
{
    const bool saved = !LastSaved.isEmpty() && LastSaved != QLatin1String("<none>");
    if (Stem.isEmpty())
        return saved ? LastSaved : QString();
    const QFileInfo stem(Stem);
    QString folder;
    // The folder of the last saved image goes before the folder in Stem: "/pics/old.png" and
    // "/docs/plan" propose "plan" in "/pics". With neither folder, the bare name is returned.
    if (saved)
        folder = QFileInfo(LastSaved).absolutePath();
    else if (Stem.contains(QLatin1Char('/')))
        folder = stem.absolutePath();
    const QString name = stem.fileName() + ImageFormatExt(Format);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

QString PageImageFileName(const QString& FileName, int32_t Page, bool MultiPage, TValidImageFormat Format)
{
    QString name = FileName;
    if (MultiPage) {
        // Padding is to three digits at least: page 7 gives "_007", page 1234 gives "_1234".
        const QString tag = QStringLiteral("_%1").arg(Page, 3, 10, QLatin1Char('0'));
        const int slash = name.lastIndexOf(QLatin1Char('/'));
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        // Only a dot inside the file name proper starts an extension. "plan.png" becomes
        // "plan_007.png", while a dot in a folder name or at the very start of the name leads to
        // the tag being appended.
        if (dot > slash + 1)
            name.insert(dot, tag);
        else
            name += tag;
    }
    return ImageFileName(name, Format);
}

// ================================================================ settings

void ReadPrintInfo(const TUserRegistry& Reg, TPrintInfoRecord& AInfo, bool HasFileInfo, int32_t& Orientation)
{
    // Fallbacks come from a fresh record, not from the values AInfo brings in, so a missing
    // setting resets its field. FileInfo alone stays untouched when HasFileInfo is false.
    const TPrintInfoRecord d;
    Orientation = ReadIntegerOr(Reg, QStringLiteral("PrnOrientation"), -1);
    if (Orientation != 0 && Orientation != 1)
        Orientation = -1;
    // Unusable sizes fall back one by one, so a single bad value does not discard the rest. Left
    // and top may be negative, width and height may not.
    auto size = [&](const char* name, float def, bool mayBeNegative) {
        const double v = ReadFloatOr(Reg, QString::fromLatin1(name), def);
        if (!std::isfinite(v) || std::abs(v) > kMaxLayoutMM || (!mayBeNegative && v < 0))
            return def;
        return float(v);
    };
    AInfo.HeightMM = size("PrnHeightMM", d.HeightMM, false);
    AInfo.WidthMM = size("PrnWidthMM", d.WidthMM, false);
    AInfo.LeftMM = size("PrnLeftMM", d.LeftMM, true);
    AInfo.TopMM = size("PrnTopMM", d.TopMM, true);
    AInfo.CenterOnPage = ReadBoolOr(Reg, QStringLiteral("PrnCenterOnPage"), d.CenterOnPage);
    AInfo.FitOnPage = ReadBoolOr(Reg, QStringLiteral("PrnFitOnPage"), d.FitOnPage);
    // Clamped before the cast, so a stored 7 becomes puInch and no value outside the enum arises.
    AInfo.Units = TPrinterUnits(std::clamp(ReadIntegerOr(Reg, QStringLiteral("PrnPrintUnits"), 0), 0, 1));
    if (HasFileInfo)
        AInfo.FileInfo = ReadBoolOr(Reg, QStringLiteral("PrnFileInfo"), d.FileInfo);
}

void WritePrintInfo(TUserRegistry& Reg, const TPrintInfoRecord& AInfo, bool HasFileInfo, int32_t Orientation)
{
    // An unknown orientation is not written, which leaves the one already stored in place.
    if (Orientation == 0 || Orientation == 1)
        Reg.WriteInteger(QStringLiteral("PrnOrientation"), Orientation);
    Reg.WriteFloat(QStringLiteral("PrnHeightMM"), AInfo.HeightMM);
    Reg.WriteFloat(QStringLiteral("PrnWidthMM"), AInfo.WidthMM);
    Reg.WriteFloat(QStringLiteral("PrnLeftMM"), AInfo.LeftMM);
    Reg.WriteFloat(QStringLiteral("PrnTopMM"), AInfo.TopMM);
    Reg.WriteBool(QStringLiteral("PrnCenterOnPage"), AInfo.CenterOnPage);
    Reg.WriteBool(QStringLiteral("PrnFitOnPage"), AInfo.FitOnPage);
    Reg.WriteInteger(QStringLiteral("PrnPrintUnits"), int32_t(AInfo.Units));
    if (HasFileInfo)
        Reg.WriteBool(QStringLiteral("PrnFileInfo"), AInfo.FileInfo);
}

bool LoadPrintInfo(TPrintInfoRecord& AInfo, bool HasFileInfo, int32_t& Orientation)
{
    // Set before the key is opened, so the caller finds -1 even when nothing could be read.
    Orientation = -1;
    auto r = TUserRegistry::CreateGeneral(kPrintSettings, false);
    if (!r->HasOpenKey())
        return false;
    ReadPrintInfo(*r, AInfo, HasFileInfo, Orientation);
    return true;
}

bool SavePrintInfo(const TPrintInfoRecord& AInfo, bool HasFileInfo, int32_t Orientation)
{
    auto r = TUserRegistry::CreateGeneral(kPrintSettings, true);
    if (!r->HasOpenKey())
        return false;
    WritePrintInfo(*r, AInfo, HasFileInfo, Orientation);
    return r->Flush();
}

// ================================================================ printers

bool PrinterInstalled() { return !QPrinterInfo::availablePrinters().isEmpty(); }

namespace {
QPrinter* GSelectedPrinter = nullptr;
void FreeSelectedPrinter()
{
    delete GSelectedPrinter;
    // Cleared so that a later call of SelectedPrinter would create a new object instead of using
    // the deleted one.
    GSelectedPrinter = nullptr;
}
}  // namespace

QPrinter& SelectedPrinter()
{
    // The choice is made once: default printer, else the first available. Later calls return the
    // same object, so its orientation and margins carry over from one print run to the next.
    if (!GSelectedPrinter) {
        const QPrinterInfo def = QPrinterInfo::defaultPrinter();
        const QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
        if (!def.isNull())
            GSelectedPrinter = new QPrinter(def, QPrinter::HighResolution);
        else if (!all.isEmpty())
            GSelectedPrinter = new QPrinter(all.front(), QPrinter::HighResolution);
        else {
            // No printer: the PDF writer stands in, so layouts and page
            // images still work and the print dialog offers a PDF file.
            GSelectedPrinter = new QPrinter(QPrinter::HighResolution);
            GSelectedPrinter->setOutputFormat(QPrinter::PdfFormat);
            GSelectedPrinter->setResolution(600);
        }
        // Frees the printer while the application object is being destroyed; a static object would
        // be destroyed only after main has returned.
        qAddPostRoutine(FreeSelectedPrinter);
    }
    return *GSelectedPrinter;
}

// ================================================================ page-image dialogs

namespace {
// The bitmap-export dialogs of diagram/fmbmpclp.
TPageImageUI DefaultPageImageUI()
{
    TPageImageUI ui;
    ui.Setup = [](QWidget* Owner, TBitmapSizeInfo& Size, bool& SaveToFile, bool AllowClipboard,
                  TSaveDialogImage& SaveDialog, TSaveOptionsImage& Options) {
        TfmBitmapSetup setup(Owner);
        bool isSave = false;
        // The choice goes through a local variable, so on Cancel the caller's SaveToFile is
        // unchanged.
        if (!setup.Execute(QStringLiteral("Print to Bitmap"), Size, Options, &SaveDialog, AllowClipboard, isSave))
            return false;
        SaveToFile = isSave;
        return true;
    };
    ui.ShowSaveError = [](const QString& FileName, const QString& Reason) { ShowSaveError(FileName, Reason); };
    ui.ShowExportInfo = [](const QString& FileName, bool AllowOpen) { ShowExportInfo(FileName, AllowOpen); };
    return ui;
}

TPageImageUI& PageImageUI()
{
    // Built on the first call, so it does not depend on the order in which static objects of
    // different source files are initialised.
    static TPageImageUI ui = DefaultPageImageUI();
    return ui;
}
}  // namespace

void PageImageSaveError(const QString& FileName, const QString& Reason)
{
    // An installed set may leave a function empty, and calling an empty std::function throws.
    if (PageImageUI().ShowSaveError)
        PageImageUI().ShowSaveError(FileName, Reason);
}

void PageImageExportInfo(const QString& FileName, bool AllowOpen)
{
    if (PageImageUI().ShowExportInfo)
        PageImageUI().ShowExportInfo(FileName, AllowOpen);
}

const TPageImageUI& GetPageImageUI() { return PageImageUI(); }

TPageImageUI SetPageImageUI(const TPageImageUI& AUI)
{
    TPageImageUI old = PageImageUI();
    PageImageUI() = AUI;
    return old;
}

// ================================================================ component

TPreviewDialog::TPreviewDialog(QObject* AOwner) : QObject(AOwner)
{
    DocTitle = QCoreApplication::applicationName();
}

bool TPreviewDialog::Execute(const TOnPrintEvent& OnPrint, bool AllowPrintBitmap, TAutoPrintMode AutoPrint,
                             const QString& AutoFileName, const TOnPrintLayout& OnPrintLayout, int32_t BmpWidth,
                             int32_t BmpHeight, int32_t XRes, int32_t YRes)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors form a stack, so this one must be taken off exactly once. Messages and the
    // window restore it early; Active then keeps the destructor from removing a cursor set by
    // someone else.
    struct TCursorBack {
        bool Active = true;
        void Restore()
        {
            if (Active)
                QApplication::restoreOverrideCursor();
            Active = false;
        }
        ~TCursorBack() { Restore(); }
    } cursor;

    // Printing without the dialog needs a real printer; the preview, the page
    // images and the PDF file work with the built-in PDF writer.
    if ((AutoPrint == apmPrint || AutoPrint == apmPrintHide) && !Printer && !PrinterInstalled()) {
        cursor.Restore();
        ShowError(QStringLiteral("Print function not available. No printer installed.\nThere must be a printer "
                                 "installed prior to printing."));
        return false;
    }
    QPrinter& printer = Printer ? *Printer : SelectedPrinter();
    if (!printer.isValid()) {
        cursor.Restore();
        ShowError(QStringLiteral("Error: Cannot access printer driver!\n\nPlease check your standard printer. Maybe no "
                                 "printer defined.\nIf you want to print over a network, then maybe the network "
                                 "resource is not at all or not anymore available."));
        return false;
    }

    TfmPrintPreview window(qobject_cast<QWidget*>(parent()));
    FWindow = &window;
    window.PreviewDialog = this;
    window.SetPrinter(&printer);
    FPrintPages = &window.PrintPages();
    // The window lives on this stack frame, so both pointers into it are cleared on leaving.
    // Declared after the window, this guard is destroyed before it.
    struct TUnlink {
        TPreviewDialog* D;
        ~TUnlink()
        {
            D->FWindow = nullptr;
            D->FPrintPages = nullptr;
        }
    } unlink{this};

    int32_t orientation = -1;
    LoadPrintInfo(FPrintInfo, HasFileInfo, orientation);
    // The orientation must reach the printer before SetDefaults below prepares it, or the paper
    // would be measured the old way round. With -1 the printer keeps its own.
    if (orientation == 0 || orientation == 1)
        printer.setPageOrientation(orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Called after loading, so the program can overrule stored values. Its answer also decides
    // whether the layout is saved at the end.
    FUseCustomLayout = OnPrintLayout ? OnPrintLayout(FPrintInfo) : false;

    window.HasFileInfo = HasFileInfo;
    window.SetDefaults(FPrintInfo);
    if (BmpWidth > 0 && BmpHeight > 0)
        window.SetFixBitmapSizeRes(BmpWidth, BmpHeight, XRes, YRes);
    window.UseViewportPreview = UseViewportPreview;
    window.HelpJump = HelpJump;
    window.DocTitle = DocTitle;
    window.OnPrint = OnPrint;
    window.OnPrintLayout = OnPrintLayout;
    window.AllowPrintBitmap = AllowPrintBitmap;
    cursor.Restore();
    const bool result = window.Execute(AutoPrint, AutoFileName);
    if (result) {
        // Taken over for a custom layout too, so Info() shows the caller what was used even though
        // nothing is stored then.
        FPrintInfo = window.PrintInfo();
        TAskedSettingsSave asked;   // the dialog's OK: a failed save is told
        if (!FUseCustomLayout)
            SavePrintInfo(FPrintInfo, HasFileInfo,
                          printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    }
    return result;
}
