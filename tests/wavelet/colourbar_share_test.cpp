// The contour's colour bar takes the same share of the plot's width on the
// screen, in the print preview, in the PDF and in a page image, at most a
// fifth of it, for a wide, a narrow and a tiled contour of the program's
// page; and the frequency marker never covers the bar's values. Measured
// in pixels: the upper half of samples/burst.tradb's contour is magenta
// (the lowest colour), so a row there reads plot, bar, plot.
#include <gtest/gtest.h>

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
#include "trview/trmarker.h"
#include "wavelet/childwin.h"
#include "wavelet/main.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"

namespace {

bool Magenta(QRgb p) { return qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) > 180; }

// The colour bar's width over the plot's: the median over the rows that
// run magenta from the plot's left edge to its right edge but for the
// bar's box (the widest gap of the row) and narrow gaps (marker lines).
// 0 without ten such rows.
double BarShare(const QImage& Img, int* Rows = nullptr)
{
    std::vector<double> shares;
    for (int y = 0; y < Img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        // the gaps between magenta pixels, from the first to the last
        int first = -1, last = -1;
        std::vector<std::pair<int, int>> gaps;
        for (int x = 0; x < Img.width(); ++x) {
            if (!Magenta(line[x]))
                continue;
            if (last >= 0 && x > last + 1)
                gaps.emplace_back(last + 1, x);
            if (first < 0)
                first = x;
            last = x;
        }
        if (first < 0 || gaps.empty())
            continue;
        const auto widest = std::max_element(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) {
            return a.second - a.first < b.second - b.first;
        });
        const int bar = widest->second - widest->first, span = last + 1 - first;
        int others = 0;
        for (const auto& g : gaps)
            if (&g != &*widest)
                others += g.second - g.first;
        if (bar < 3 || others * 10 > span)
            continue;
        shares.push_back(double(bar) / span);
    }
    if (Rows)
        *Rows = int(shares.size());
    if (shares.size() < 10)
        return 0;
    std::nth_element(shares.begin(), shares.begin() + shares.size() / 2, shares.end());
    return shares[shares.size() / 2];
}

struct TOutputs {
    QImage Screen, Preview, Pdf, PageImage;
};

// The page's contour on the screen and the page through the preview, to a
// PDF file (read back by pdftoppm) and to a page image.
TOutputs Render(TMainForm& Form, const QString& Name)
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
            w.resize(1500, 1150);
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

TEST(ColourBarShare, SameOnEveryOutputAndAtMostAFifth)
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
        const double screen = BarShare(out.Screen);
        ASSERT_GT(screen, 0.03) << "no colour bar found on the screen";
        EXPECT_LE(screen, TCntnWavelet::kMaxBarShare + 0.01);
        const struct {
            const char* what;
            const QImage& img;
        } outputs[] = {{"preview", out.Preview}, {"PDF", out.Pdf}, {"page image", out.PageImage}};
        for (const auto& o : outputs) {
            int rows = 0;
            const double share = BarShare(o.img, &rows);
            EXPECT_NEAR(share, screen, 0.02) << o.what << " (screen " << screen << ", " << rows << " rows)";
            EXPECT_LE(share, TCntnWavelet::kMaxBarShare + 0.01) << o.what;
        }
    }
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
        float t = 0, f = 0;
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
