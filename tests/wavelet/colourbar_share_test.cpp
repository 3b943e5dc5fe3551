// The contour's colour bar takes at most a fifth of the width of the plot
// and its strip on the screen, in the print preview, in the PDF and in a
// page image, for a wide, a narrow and a tiled contour of the program's
// page, the same share in the preview as on the paper it shows; the
// preview shows the bar's texts as the PDF does; and the frequency marker
// never covers the bar's values.
// Measured in pixels: the upper half of samples/burst.tradb's contour is
// magenta (the lowest colour), so a row there reads the plot's data, and
// the bar's box, framed in black, stands right after them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "base/ui/scripted_prompt.h"
#include "diagram/diacom2d.h"
#include "diagram/fmprevw.h"
#include "diagram/picture_checks.h"
#include "diagram/four_diagrams_page.h"
#include "outside_tool.h"
#include "scaled_rerun.h"
#include "trview/trmarker.h"
#include "wavelet/childwin.h"
#include "wavelet/main.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"

namespace {

bool Magenta(QRgb p) { return qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) > 180; }
// Below Limit in every channel; a frame scaled down into a small preview
// turns grey, so the preview's is looked for with a higher limit.
bool Black(QRgb p, int Limit = 110) { return qRed(p) < Limit && qGreen(p) < Limit && qBlue(p) < Limit; }

int Median(std::vector<int> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Where the plot's data and the bar's box lie in an image: the data from
// the median first to the median last magenta pixel of the rows that run
// magenta; the box is the longest black line (its frame's top and bottom)
// that starts a little after the data. Empty rectangles when not found.
struct TBarBox {
    int DataLeft = 0, DataRight = -1;
    QRect Box;
    int Rows = 0;
};

TBarBox FindBarBox(const QImage& Img, int BlackLimit = 110)
{
    TBarBox b;
    std::vector<int> lefts, rights;
    for (int y = 0; y < Img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        int first = -1, last = -1, n = 0;
        for (int x = 0; x < Img.width(); ++x)
            if (Magenta(line[x])) {
                if (first < 0)
                    first = x;
                last = x;
                ++n;
            }
        if (first >= 0 && last - first > 50 && n * 10 > (last + 1 - first) * 9) {
            lefts.push_back(first);
            rights.push_back(last);
        }
    }
    b.Rows = int(lefts.size());
    if (lefts.size() < 10)
        return b;
    b.DataLeft = Median(lefts);
    b.DataRight = Median(rights);
    const int from = b.DataRight + 1, to = b.DataRight + 6 + (b.DataRight - b.DataLeft) / 15;
    int best = 0;
    std::vector<std::pair<int, std::pair<int, int>>> runs;  // row, start, length
    for (int y = 0; y < Img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        for (int x = from; x <= std::min(to, Img.width() - 1); ++x) {
            if (!Black(line[x], BlackLimit) || Black(line[x - 1], BlackLimit))
                continue;
            int e = x;
            while (e + 1 < Img.width() && Black(line[e + 1], BlackLimit))
                ++e;
            runs.push_back({y, {x, e + 1 - x}});
            best = std::max(best, e + 1 - x);
        }
    }
    if (best < std::max(6, (b.DataRight - b.DataLeft) / 50))
        return b;
    int top = Img.height(), bottom = -1, left = 0;
    for (const auto& [y, r] : runs)
        if (r.second * 10 >= best * 9) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = r.first;
        }
    b.Box = QRect(left, top, best, bottom + 1 - top);
    return b;
}

// The colour bar's width over that of the plot and the bar's strip (from
// the data's left edge to the box's right edge). 0 when not found.
double BarShare(const QImage& Img, int* Rows = nullptr)
{
    const TBarBox b = FindBarBox(Img);
    if (Rows)
        *Rows = b.Rows;
    if (b.Box.isEmpty() || b.Box.height() < 10)
        return 0;
    return double(b.Box.width()) / (b.Box.left() + b.Box.width() - b.DataLeft);
}

struct TOutputs {
    QImage Screen, Preview, Pdf, PageImage;
};

// The page's contour on the screen and the page through the preview, to a
// PDF file (read back by pdftoppm) and to a page image.
TOutputs Render(TMainForm& Form, const QString& Name, const QSize& PreviewSize = QSize(1500, 1150))
{
    TOutputs out;
    TWvltChildPage* page = Form.GetActivePage();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    out.Screen = page->CntnWavelet()->grab().toImage();
    const TOnPrintEvent onPrint = [&Form](TPreviewDialog* d, TTargetInfo& t) { Form.PrintActivePage(d, t); };
    {
        TPreviewDialog preview;
        const TfmPrintPreview::TPreviewRunner old = TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
            if (PreviewSize.isValid())
                w.resize(PreviewSize);  // else the size it opens in
            w.show();
            w.RedrawPreview();
            QCoreApplication::processEvents();
            out.Preview = w.PreviewImage();
            w.BtnClose()->click();
        });
        preview.Execute(onPrint, true);
        TfmPrintPreview::SetPreviewRunner(old);
    }
    const QString pdf = OutPath(Name + QStringLiteral(".pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        TPreviewDialog preview;
        preview.Printer = &printer;
        QFile::remove(pdf);
        EXPECT_TRUE(preview.Execute(onPrint, false, apmPDFHide, pdf)) << Name.toStdString();
    }
    const QString pdfPng = OutPath(Name + QStringLiteral("_pdf"));
    EXPECT_TRUE(ToolOnPath("pdftoppm"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                 QStringLiteral("-singlefile"), pdf, pdfPng}),
              0)
        << "pdftoppm (poppler-utils) reads the PDF back";
    out.Pdf = QImage(pdfPng + QStringLiteral(".png"));
    {
        EXPECT_TRUE(StorePngPageImageSize(257, 170, 150));
        TPreviewDialog preview;
        const QString png = OutPath(Name + QStringLiteral("_image.png"));
        QFile::remove(png);
        EXPECT_TRUE(preview.Execute(onPrint, false, apmJPGHide, png));
        out.PageImage = QImage(png);
    }
    out.Screen.save(OutPath(Name + QStringLiteral("_screen.png")));
    out.Preview.save(OutPath(Name + QStringLiteral("_preview.png")));
    return out;
}

// A copy of the sample under Name, opened in Form and transformed.
void Open(TMainForm& Form, const QTemporaryDir& Dir, const QString& Name)
{
    const QString file = Dir.filePath(Name);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    ASSERT_TRUE(Form.OpenFile(file));
    int32_t start = 0;
    ASSERT_TRUE(Form.GetActivePage()->RunTransformation(true, start));
}

// The contours of the cases, each in a main window of its own.
struct TPlot {
    const char* Name;
    std::function<void(TMainForm&, const QTemporaryDir&)> Arrange;
};
const TPlot kPlots[] = {
    // the contour alone below the waveform
    {"wide", [](TMainForm& f, const QTemporaryDir& d) { Open(f, d, QStringLiteral("wide.tradb")); }},
    // beside the 3-D view, below the time projection
    {"narrow",
     [](TMainForm& f, const QTemporaryDir& d) {
         Open(f, d, QStringLiteral("narrow.tradb"));
         f.GetActivePage()->CreateVisual2DTime(true);
         f.GetActivePage()->CreateVisual3D(true);
     }},
    // every view, in one of two file windows side by side
    {"tiled",
     [](TMainForm& f, const QTemporaryDir& d) {
         Open(f, d, QStringLiteral("other.tradb"));
         Open(f, d, QStringLiteral("tiled.tradb"));
         TWvltChildPage* page = f.GetActivePage();
         page->CreateVisual2DTime(true);
         page->CreateVisual2DFreq(true);
         page->CreateVisual3D(true);
         f.ActWindowTileVert->trigger();
     }},
};

}  // namespace

TEST(ColourBarShare, AtMostAFifthOnEveryOutputAndAlikeOnPaper)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TPlot& p : kPlots) {
        SCOPED_TRACE(p.Name);
        TMainForm form;
        form.resize(1280, 960);
        form.show();
        p.Arrange(form, dir);
        ASSERT_FALSE(HasFatalFailure());
        const TOutputs out = Render(form, QStringLiteral("colourbar_%1").arg(QLatin1String(p.Name)));
        const struct {
            const char* what;
            const QImage& img;
        } outputs[] = {{"screen", out.Screen}, {"preview", out.Preview}, {"PDF", out.Pdf}, {"page image", out.PageImage}};
        double shares[4] = {};
        for (size_t i = 0; i < std::size(outputs); ++i) {
            int rows = 0;
            shares[i] = BarShare(outputs[i].img, &rows);
            EXPECT_GT(shares[i], 0.03) << outputs[i].what << ": no colour bar found (" << rows << " rows)";
            EXPECT_LE(shares[i], TCntnWavelet::kMaxBarShare + 0.01) << outputs[i].what;
        }
        // the preview is a picture of the paper the PDF prints on
        EXPECT_NEAR(shares[1], shares[2], 0.02) << "preview and PDF";
    }
}

namespace {

// Text ink: dark grey to black, not a colour of the bar.
bool Ink(QRgb p)
{
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    return hi < 200 && hi - lo < 60;
}

double InkShare(const QImage& Img, const QRect& R)
{
    int n = 0;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            n += Ink(Img.pixel(x, y));
    return R.isEmpty() ? 0 : double(n) / (double(R.width()) * R.height());
}

// The preview's colour bar beside the PDF's, both boxes brought to the
// preview's size: the header (above the PDF's colour band), the values
// (the right half beside it) and the footer (below it) show text in the
// preview where the PDF has it, and the two boxes differ little.
void ComparePreviewWithPdf(const QImage& Preview, const QImage& Pdf, const char* What)
{
    SCOPED_TRACE(What);
    const TBarBox p = FindBarBox(Preview, 170), d = FindBarBox(Pdf);
    ASSERT_FALSE(p.Box.isEmpty()) << "no colour bar in the preview";
    ASSERT_FALSE(d.Box.isEmpty()) << "no colour bar in the PDF";
    const QImage pc = Preview.copy(p.Box).convertToFormat(QImage::Format_RGB32);
    const QImage dc = Pdf.copy(d.Box)
                          .convertToFormat(QImage::Format_RGB32)
                          .scaled(pc.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int w = pc.width(), h = pc.height(), m = 3;
    // the PDF's colour band: the rows with colours of the bar
    int bandTop = -1, bandBottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = dc.pixel(x, y);
            if (std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 150) {
                if (bandTop < 0)
                    bandTop = y;
                bandBottom = y;
                break;
            }
        }
    ASSERT_GT(bandTop, m + 2) << "the PDF's header above the band";
    ASSERT_LT(bandBottom, h - m - 3) << "the PDF's footer below the band";
    const struct {
        const char* name;
        QRect r;
    } parts[] = {
        {"header", QRect(QPoint(m, m), QPoint(w - 1 - m, bandTop - 1))},
        {"values", QRect(QPoint(w / 2, bandTop), QPoint(w - 1 - m, bandBottom))},
        {"footer", QRect(QPoint(m, bandBottom + 1), QPoint(w - 1 - m, h - 1 - m))},
    };
    for (const auto& part : parts) {
        const double pdf = InkShare(dc, part.r), preview = InkShare(pc, part.r);
        EXPECT_GT(pdf, 0.005) << part.name << " in the PDF";
        EXPECT_GT(preview, pdf / 3) << part.name << ": the preview's text " << preview << ", the PDF's " << pdf;
    }
    double diff = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            diff += std::abs(qGray(pc.pixel(x, y)) - qGray(dc.pixel(x, y)));
    EXPECT_LT(diff / (double(w) * h), 40) << "mean grey difference of the boxes";
    if (::testing::Test::HasFailure()) {
        pc.save(OutPath(QStringLiteral("%1_box_failed.png").arg(QLatin1String(What))));
        dc.save(OutPath(QStringLiteral("%1_pdf_box_failed.png").arg(QLatin1String(What))));
    }
}

void CheckPreviewShowsWhatPrints(const char* Ratio)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TMainForm form;
    form.resize(1280, 960);
    form.show();
    kPlots[0].Arrange(form, dir);  // the wide contour
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // the preview as it opens, and a large one
    for (const QSize size : {QSize(), QSize(1500, 1150)}) {
        const QString name = QStringLiteral("colourbar_preview_%1_%2")
                                 .arg(QLatin1String(Ratio).left(3))
                                 .arg(size.isValid() ? QStringLiteral("large") : QStringLiteral("opened"));
        const TOutputs out = Render(form, name, size);
        ComparePreviewWithPdf(out.Preview, out.Pdf, name.toLatin1().constData());
    }
}

}  // namespace

TEST(ColourBarShare, PreviewShowsTheTextsOfThePrint)
{
    CheckPreviewShowsWhatPrints("100 %");
}

TEST(ColourBarShare, PreviewShowsTheTextsOfThePrintAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    CheckPreviewShowsWhatPrints("200 %");
}

TEST(ColourBarShare, PreviewShowsTheTextsOfThePrintAtRatio2)
{
    RunScaled(QStringLiteral("ColourBarShare.PreviewShowsTheTextsOfThePrintAtRatio2Child"), 1);
}

namespace {

// The pixels of Box (logical pixels of the control) that differ.
int Changed(const QImage& A, const QImage& B, const QRect& Box)
{
    const double r = A.devicePixelRatio();
    int n = 0;
    for (int y = int(Box.top() * r); y < int((Box.bottom() + 1) * r); ++y)
        for (int x = int(Box.left() * r); x < int((Box.right() + 1) * r); ++x)
            n += A.pixel(x, y) != B.pixel(x, y);
    return n;
}

}  // namespace

// Both markers run through the colour bar: on the screen (where the
// markers' handles are the lines), in a print and on the screen again
// after the print, not a pixel of the bar, its values or its texts
// changes.
TEST(ColourBarShare, MarkersLeaveTheBarAsItIs)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TPlot& p : kPlots) {
        SCOPED_TRACE(p.Name);
        TMainForm form;
        form.resize(1280, 960);
        form.show();
        p.Arrange(form, dir);
        ASSERT_FALSE(HasFatalFailure());
        TCntnWavelet* c = form.GetActivePage()->CntnWavelet();
        TCombiDiagram2D* d = c->Diagram();
        auto settle = [&] {
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
            return d->grab().toImage();
        };
        auto printed = [&] {
            QImage img(c->size() * 2, QImage::Format_RGB32);
            img.fill(Qt::white);
            PrintWhole(*c, img, 192);
            return std::make_pair(img, c->ColorBarRect());
        };
        // both markers shown (the wide page has no projections to show them)
        for (TDiagLineMarker* m : {c->FreqMarker(), c->TimeMarker()})
            if (!m->Visible())
                m->SetVisible(true);
        // the markers at the plot's lower left corner, away from the bar
        const TAxis2D& a = d->Axis();
        auto moveTo = [&](float T, float F) {
            c->FreqMarker()->SetPosition(F);
            c->TimeMarker()->SetPosition(T);
        };
        moveTo(a.XUsLo(), a.YUsLo());
        const QImage away = settle();
        const QRect bar = c->ColorBarRect();
        ASSERT_FALSE(bar.isEmpty());
        // through the bar's middle
        double t = 0, f = 0;
        a.DispToUser(bar.center().x(), bar.center().y(), t, f);
        moveTo(t, f);
        const QImage through = settle();
        ASSERT_TRUE(c->FreqMarker()->LinePainted());
        EXPECT_GE(c->FreqMarker()->LineAt(), bar.top());
        EXPECT_LE(c->FreqMarker()->LineAt(), bar.bottom());
        EXPECT_EQ(Changed(away, through, bar), 0) << "on the screen";
        // printed with the markers through the bar and away from it
        const auto [throughPrinted, printedBar] = printed();
        moveTo(a.XUsLo(), a.YUsLo());
        const auto [awayPrinted, printedBar2] = printed();
        EXPECT_EQ(printedBar2, printedBar);
        EXPECT_EQ(Changed(awayPrinted, throughPrinted, printedBar), 0) << "printed";
        // on the screen after the prints
        moveTo(t, f);
        const QImage after = settle();
        EXPECT_EQ(Changed(away, after, bar), 0) << "on the screen after a print";
        if (::testing::Test::HasFailure()) {
            awayPrinted.save(OutPath(QStringLiteral("colourbar_markers_%1_p1.png").arg(QLatin1String(p.Name))));
            throughPrinted.save(OutPath(QStringLiteral("colourbar_markers_%1_p2.png").arg(QLatin1String(p.Name))));
            through.save(OutPath(QStringLiteral("colourbar_markers_%1.png").arg(QLatin1String(p.Name))));
            after.save(OutPath(QStringLiteral("colourbar_markers_%1_after_print.png").arg(QLatin1String(p.Name))));
        }
    }
}
