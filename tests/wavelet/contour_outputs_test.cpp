// The contour has a column per sample: every output (the screen, the print
// preview, a page image, the PDF) draws it at the pixels it has for it, so
// each shows the picture the page image shows at every data size, around
// the 65,500 pixels a PDF's JPEG images end at and far beyond; and a peak
// one sample wide stays in sight when a million samples share a thousand
// pixels. Compared in pixels: every picture's plot is cut into bins whose
// largest place on the colour strip is compared; the PDF's contour is the
// image the file holds (pdfimages), and its page read back (pdftoppm) shows
// it in the plot (poppler-utils).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "base/ui/canvas.h"
#include "diagram/diacom2d.h"
#include "diagram/fmbmpclp.h"
#include "diagram/picture_checks.h"
#include "handler_access.h"
#include "long_set.h"
#include "outside_tool.h"
#include "storage/trfixtures.h"
#include "tests/diagram/four_diagrams_page.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

namespace {

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// The place on the strip (0 .. 255) of each colour of a picture, by the
// nearest colour of the strip; -1 for a colour far from every one (white,
// black, the lines of the plot).
class TStripPlaces {
public:
    explicit TStripPlaces(const QImage& Strip)
    {
        for (int i = 0; i < Strip.width(); ++i)
            FStrip.push_back(Strip.pixel(i, 0));
    }
    int Of(QRgb c)
    {
        c |= 0xFF000000u;
        const auto found = FKnown.constFind(c);
        if (found != FKnown.constEnd())
            return *found;
        int best = -1, bestD = 3 * 36 * 36;
        for (size_t i = 0; i < FStrip.size(); ++i) {
            const int dr = qRed(c) - qRed(FStrip[i]), dg = qGreen(c) - qGreen(FStrip[i]),
                      db = qBlue(c) - qBlue(FStrip[i]);
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestD || (d == bestD && best >= 0)) {
                bestD = d;
                best = int(i);
            }
        }
        FKnown.insert(c, best);
        return best;
    }

private:
    std::vector<QRgb> FStrip;
    QHash<QRgb, int> FKnown;
};

// The plot of a picture cut into Bins columns: each bin's largest place
// on the strip (-1 where no pixel has a colour of the strip). The plot's
// frame and a pixel of antialiasing inside it are left out.
std::vector<int> Profile(const QImage& Img, const QRect& Plot, TStripPlaces& Places, int Bins)
{
    std::vector<int> out(size_t(Bins), -1);
    const QRect r = Plot.adjusted(2, 2, -2, -2).intersected(Img.rect());
    if (r.width() < Bins)
        return out;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const size_t b = size_t(int64_t(x - r.left()) * Bins / r.width());
            out[b] = std::max(out[b], Places.Of(Img.pixel(x, y)));
        }
    return out;
}

std::string Text(const std::vector<int>& P)
{
    std::string s;
    for (int v : P)
        s += std::to_string(v) + ' ';
    return s;
}

// The contour's plot on the target last drawn of each kind.
struct TPlots {
    std::map<TTargetDisplay, QRect> Plot;
    std::function<void(const QRect&, QRect&)> Former;
    TDiagram* D;
    explicit TPlots(TDiagram* AD) : D(AD)
    {
        Former = D->OnPlotRect;
        D->OnPlotRect = [this](const QRect& Out, QRect& P) {
            if (Former)
                Former(Out, P);
            Plot[D->TargetDisplay()] = P;
        };
    }
    ~TPlots() { D->OnPlotRect = Former; }
};

struct TShot {
    QImage Image;
    QRect Plot;  // in the image's pixels
};

// The widget's picture on the screen, with the plot (in the widget's
// coordinates) in the picture's pixels.
TShot ScreenShot(QWidget* W, const QRect& Plot)
{
    Settle();
    const QImage img = W->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double r = img.devicePixelRatio();
    return {img, QRect(QPoint(int(std::lround(Plot.left() * r)), int(std::lround(Plot.top() * r))),
                       QPoint(int(std::lround((Plot.right() + 1) * r)) - 1, int(std::lround((Plot.bottom() + 1) * r)) - 1))};
}

constexpr int kPdfDpi = 600;

// Print's drawing on an A4 landscape sheet at kPdfDpi, in the PDF file
// Path.pdf; the sheet's printable area, in its pixels.
QRect PrintPdf(const QString& Path, const std::function<void(TTargetInfo&)>& Print)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(kPdfDpi);
    printer.setOutputFileName(Path + QStringLiteral(".pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    TCanvas canvas;
    EXPECT_TRUE(canvas.Begin(&printer));
    TTargetInfo target(tdPrinter, &canvas, 0, &printer);
    target.SetOutRect(QRect(QPoint(), paint.size()));
    Print(target);
    canvas.End();
    return paint;
}

// The page printed to a PDF file of an A4 landscape sheet at 600 dpi: the
// contour's image as the file holds it (the largest image, read by
// pdfimages), after the page read back at 100 dpi (pdftoppm) showed it in
// the plot's place.
TShot Pdf(TWvltChildPage& Page, TPlots& Plots, TStripPlaces& Places, const QString& Path)
{
    const QRect paint = PrintPdf(Path, [&](TTargetInfo& t) { Page.Print(&t); });
    EXPECT_TRUE(ToolOnPath("pdftoppm"));
    EXPECT_TRUE(ToolOnPath("pdfimages"));
    const QString pdf = Path + QStringLiteral(".pdf");
    EXPECT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"),
                                                             QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                                             pdf, Path}),
              0);
    const QImage page = QImage(Path + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    const QRect p = Plots.Plot[tdPrinter].translated(paint.topLeft());
    const double k = 100.0 / kPdfDpi;
    const QRect plot(QPoint(int(std::lround(p.left() * k)), int(std::lround(p.top() * k))),
                     QPoint(int(std::lround(p.right() * k)), int(std::lround(p.bottom() * k))));
    // no bin of the plot without the contour's colours (white: not drawn)
    const std::vector<int> drawn = Profile(page, plot, Places, 40);
    EXPECT_GE(*std::min_element(drawn.begin(), drawn.end()), 0) << "the plot on the page: " << Text(drawn);
    EXPECT_EQ(QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, Path + QStringLiteral("_img")}),
              0);
    TShot s;
    for (const QFileInfo& f : QDir(QFileInfo(Path).absolutePath())
                                  .entryInfoList({QFileInfo(Path).fileName() + QStringLiteral("_img*.png")})) {
        const QImage img(f.absoluteFilePath());
        if (int64_t(img.width()) * img.height() > int64_t(s.Image.width()) * s.Image.height())
            s.Image = img.convertToFormat(QImage::Format_RGB32);
    }
    s.Plot = s.Image.rect().adjusted(-2, -2, 2, 2);
    return s;
}

struct TOutput {
    const char* Name;
    std::function<TShot(TWvltChildPage&, TPlots&, TStripPlaces&, const QString& Path)> Take;
};

const TOutput kOutputs[] = {
    {"page image",
     [](TWvltChildPage& p, TPlots& Plots, TStripPlaces&, const QString&) {
         TBitmapRes bmp;
         EXPECT_TRUE(PaintTargetBitmap(PageImageSize(257, 170, 150), bmp, [&](TTargetInfo& t) { p.Print(&t); }));
         return TShot{bmp.Image().convertToFormat(QImage::Format_RGB32), Plots.Plot[tdBitmap]};
     }},
    {"screen",
     [](TWvltChildPage& p, TPlots& Plots, TStripPlaces&, const QString&) {
         return ScreenShot(p.CntnWavelet()->Diagram(), Plots.Plot[tdScreen]);
     }},
    {"preview",
     [](TWvltChildPage& p, TPlots& Plots, TStripPlaces&, const QString&) {
         const QImage img = PrintedImage(tdPreview, 90, QSize(1050, 740), [&](TTargetInfo& t) { p.Print(&t); });
         return TShot{img, Plots.Plot[tdPreview]};
     }},
    {"PDF",
     [](TWvltChildPage& p, TPlots& Plots, TStripPlaces& Places, const QString& Path) {
         return Pdf(p, Plots, Places, Path);
     }},
};

}  // namespace

TEST(ContourOutputs, EveryOutputShowsThePageImagesContourAtEveryDataWidth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kBins = 40;
    // around the largest side a PDF's JPEG image takes, and far beyond it
    for (const uint32_t samples : {65500u, 65501u, 65502u, 131072u, 1048576u}) {
        SCOPED_TRACE(samples);
        trfix::TempFiles files;
        TWvltChildPage page(nullptr, nullptr);
        page.resize(1000, 700);
        TTransformSetupRecord s;
        s.Range = samples;
        s.Offset = 0;
        // a short transform: four frequencies
        s.MaxFreqHz = 400000;
        s.WTFreqResHz = 100000;
        page.SetSetup(s);
        page.SetFileName(WriteLongSet(files, samples));
        page.show();
        int32_t start = 0;
        ASSERT_TRUE(page.RunTransformation(true, start));
        ASSERT_EQ(page.CntnWavelet()->WvlHandler().Bitmap().width(), int(samples));
        TPlots plots(page.CntnWavelet()->Diagram());
        TStripPlaces places(page.CntnWavelet()->WvlHandler().RainbowBmp());
        std::vector<int> reference;
        for (const TOutput& o : kOutputs) {
            SCOPED_TRACE(o.Name);
            const QString name = QStringLiteral("contour_%1_%2").arg(samples).arg(QString::fromLatin1(o.Name).replace(' ', '_'));
            const TShot shot = o.Take(page, plots, places, dir.filePath(name));
            ASSERT_FALSE(shot.Image.isNull());
            ASSERT_GT(shot.Plot.width(), kBins) << "no plot drawn";
            const std::vector<int> profile = Profile(shot.Image, shot.Plot, places, kBins);
            if (reference.empty()) {
                reference = profile;
                // the burst and the quiet before it, in the page image
                EXPECT_GE(*std::max_element(profile.begin(), profile.end()), 200) << Text(profile);
                EXPECT_LE(*std::min_element(profile.begin(), profile.end()), 60) << Text(profile);
            }
            // each bin of either picture within what the other shows there
            // or beside it (a plot a pixel wider moves an edge into the next
            // bin, and a coarser output's pixel on an edge covers both
            // sides), within the colours' JPEG and smoothing error
            const auto outside = [&](const std::vector<int>& A, const std::vector<int>& B) {
                int worst = 0;
                for (int b = 0; b < kBins; ++b) {
                    int lo = 1000, hi = -1000;
                    for (int n = std::max(0, b - 1); n <= std::min(kBins - 1, b + 1); ++n) {
                        lo = std::min(lo, B[size_t(n)]);
                        hi = std::max(hi, B[size_t(n)]);
                    }
                    worst = std::max({worst, lo - A[size_t(b)], A[size_t(b)] - hi});
                }
                return worst;
            };
            const int worst = std::max(outside(profile, reference), outside(reference, profile));
            EXPECT_LE(worst, 40) << "page image: " << Text(reference) << "\n" << o.Name << ": " << Text(profile);
            if (::testing::Test::HasFailure() || samples == 1048576u)
                shot.Image.save(OutPath(name + QStringLiteral(".png")));
        }
    }
}

// One cell of a million-sample table stands out: every output has a pixel
// of its colour where it lies, however many samples share a pixel.
TEST(ContourOutputs, APeakOneSampleWideStaysInSight)
{
    constexpr int kRows = 1 << 20, kPeak = 700001;
    TCntnWavelet c;
    c.resize(1100, 360);
    TWTDoubleArr2D sa(kRows, 3);
    for (double& v : sa[kPeak])
        v = 1;
    TWaveletHandlerTestAccess::SetTable(c.WvlHandler(), sa, 10000000, 100000);
    sa = TWTDoubleArr2D();
    TWvDisplayOptions o;
    o.UseHalfTone = true;  // the smoothed drawing too
    c.UpdateWavelet(o);
    c.SetupDiagram(0);
    c.show();
    TPlots plots(c.Diagram());
    TStripPlaces places(c.WvlHandler().RainbowBmp());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        std::function<TShot()> take;
    } outputs[] = {
        {"screen",
         [&] { return ScreenShot(c.Diagram(), plots.Plot[tdScreen]); }},
        {"page image",
         [&] {
             TBitmapRes bmp;
             EXPECT_TRUE(PaintTargetBitmap(PageImageSize(250, 90, 100), bmp, [&](TTargetInfo& t) { c.Print(&t); }));
             return TShot{bmp.Image().convertToFormat(QImage::Format_RGB32), plots.Plot[tdBitmap]};
         }},
        {"preview",
         [&] {
             return TShot{PrintedImage(tdPreview, 60, QSize(900, 330), [&](TTargetInfo& t) { c.Print(&t); }),
                          plots.Plot[tdPreview]};
         }},
        // the contour's image as the PDF file holds it
        {"PDF",
         [&] {
             const QString path = dir.filePath(QStringLiteral("peak"));
             PrintPdf(path, [&](TTargetInfo& t) { c.Print(&t); });
             EXPECT_TRUE(ToolOnPath("pdfimages"));
             EXPECT_EQ(QProcess::execute(QStringLiteral("pdfimages"),
                                         {QStringLiteral("-png"), path + QStringLiteral(".pdf"), path}),
                       0);
             const QImage img = QImage(path + QStringLiteral("-000.png")).convertToFormat(QImage::Format_RGB32);
             return TShot{img, img.rect().adjusted(-2, -2, 2, 2)};
         }},
    };
    for (const auto& out : outputs) {
        SCOPED_TRACE(out.name);
        const TShot shot = out.take();
        ASSERT_GT(shot.Plot.width(), 100);
        // the peak's colour is the top of the strip; the rest the bottom
        const QRect r = shot.Plot.adjusted(2, 2, -2, -2);
        int hot = -1;
        for (int x = r.left(); x <= r.right() && hot < 0; ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (places.Of(shot.Image.pixel(x, y)) >= 240) {
                    hot = x;
                    break;
                }
        const double expected = r.left() + double(kPeak) / kRows * r.width();
        EXPECT_NEAR(hot, expected, 4) << "no pixel of the peak's colour near column " << expected;
        if (::testing::Test::HasFailure())
            shot.Image.save(OutPath(QStringLiteral("contour_peak_%1.png").arg(QString::fromLatin1(out.name).replace(' ', '_'))));
    }
}
