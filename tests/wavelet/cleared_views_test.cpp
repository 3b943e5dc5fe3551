// Views with nothing to show: after a set step, a refused 3-D render and
// in a page that never ran, no view draws a scale (the numbers would be
// those of another set or a placeholder), and no pixel of the contour
// before stays. A record of zeros has no magnitude scale: no view invents
// one, on the screen or in any output, and their headers say why.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QtMath>
#include <functional>

#include <QRegularExpression>
#include <map>
#include <memory>

#include "base/ui/canvas.h"
#include "base/ui/dialog_script.h"
#include "base/ui/recording_paint_device.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/diacom2d.h"
#include "diagram/fmbmpclp.h"
#include "diagram/fmoptjpg.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/leglabel.h"
#include "diagram/picture_checks.h"
#include "diagramgl/gl_checks.h"
#include "storage/trfixtures.h"
#include "trview/trdiag.h"
#include "trview/trmarker.h"
#include "trview/trwavdia.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

namespace {

// Two sets of 6000 samples at 10 MHz, 200 before the trigger: a transform
// of the whole set has 600,000 points, above the 3-D view's question.
// Zeros: the first set holds only zeros.
QString WriteFile(trfix::TempFiles& Files, int Samples = 6000, bool Zeros = false)
{
    trfix::Zelk4Spec s;
    s.SamplesPerSet = uint32_t(Samples);
    s.BytesPerSet = 2 * Samples;
    for (int n = 1; n <= 2; ++n) {
        trfix::Zelk4Set set;
        set.TRIndex = n;
        set.AbsTime = 1000 * n;
        set.PreTriggerSamples = 200;
        set.Threshold = 100;
        set.Samples = Zeros && n == 1 ? std::vector<int16_t>(size_t(Samples), 0) : trfix::Burst(Samples, uint64_t(n));
        s.Sets.push_back(set);
    }
    return Files.Write(Zeros ? QStringLiteral("zeros.tra") : QStringLiteral("two.tra"), trfix::MakeZelk4(s).Bytes);
}

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

bool Dark(QRgb c) { return qGray(c) < 128; }

// The plot of a diagram in the pixels of its image (the axis keeps it in
// the widget's units), widened by Margin of those units.
QRect PlotInImage(TDiagram2D& D, const QImage& Img, int Margin)
{
    const QRect r = D.Axis().Origin().adjusted(-Margin, -Margin, Margin, Margin);
    const qreal k = Img.devicePixelRatio();
    return QRect(QPoint(qFloor(r.left() * k), qFloor(r.top() * k)), QPoint(qCeil((r.right() + 1) * k) - 1, qCeil((r.bottom() + 1) * k) - 1));
}

// Dark pixels of a 2-D diagram left of and below its plot (and its frame,
// and the markers' labels at its edges): the ticks and numbers of the
// scales (the axis titles are panels of their own).
enum TScaleSide { sideLeft = 1, sideBelow = 2, sideBoth = 3 };
int ScaleInk(TDiagram2D& D, TScaleSide Side = sideBoth)
{
    const QImage img = D.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect plot = PlotInImage(D, img, 4);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (((Side & sideLeft) && x < plot.left()) ||
                  ((Side & sideBelow) && y > plot.bottom() && x >= plot.left() && x <= plot.right())) &&
                 Dark(img.pixel(x, y));
    return n;
}

// Where the coloured pixels (the curves) on a 2-D diagram's plot lie across
// it (Across: along X, else along Y): their mean as a share of the plot,
// 0 at its left (top) edge, 1 at its right (bottom) edge; -1 without any.
double CurvesAcross(TDiagram2D& D, bool Across)
{
    const QImage img = D.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect plot = PlotInImage(D, img, -3);
    double sum = 0;
    int n = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            const int hi = std::max({qRed(c), qGreen(c), qBlue(c)}), lo = std::min({qRed(c), qGreen(c), qBlue(c)});
            if (hi - lo > 60) {
                sum += Across ? double(x - plot.left()) / std::max(1, plot.width() - 1)
                              : double(y - plot.top()) / std::max(1, plot.height() - 1);
                ++n;
            }
        }
    return n ? sum / n : -1;
}

// Numbers of the 3-D view's scales that were drawn last (the axis titles
// are not counted).
int LabelsDrawn(const TWave3DContainer& C, std::initializer_list<TAxis> Axes)
{
    const TGLAxis3d* ax = C.Diagram3D()->Axis();
    int n = 0;
    for (TAxis a : Axes)
        for (const TLabelObject& l : ax->Labels(a))
            n += l.Visible && !l.Text.isEmpty() && l.Text != ax->AxisText(a);
    return n;
}

int ScaleLabels(TWave3DContainer& C)
{
    (void)C.grab();
    return LabelsDrawn(C, {axXAxis, axYAxis, axZAxis});
}

// Diagrams on white, as the program shows them.
struct TWhiteDiagrams {
    TWhiteDiagrams() { DiagramDefaults.BkgndColor = bcWhite; }
    ~TWhiteDiagrams() { DiagramDefaults.BkgndColor = FOld; }
    TBkgndColorType FOld = DiagramDefaults.BkgndColor;
};

// Pixels of the contour's colours (any strongly coloured pixel) on its
// plot and the two pixels around it.
int ContourPixels(TCntnWavelet& C)
{
    TCombiDiagram2D* d = C.Diagram();
    const QImage img = d->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect plot = PlotInImage(*d, img, 2).intersected(img.rect());
    int n = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80;
        }
    return n;
}

// A page of 1000 x 800 on File with every view, its window Range samples
// from 200 before the trigger, shown.
void ShowEveryView(TWvltChildPage& Page, const QString& File, uint32_t Range)
{
    TTransformSetupRecord setup;
    setup.Range = Range;
    setup.Offset = -200;
    Page.resize(1000, 800);
    Page.SetSetup(setup);
    Page.SetFileName(File);
    Page.CreateVisual2DTime(true);
    Page.CreateVisual2DFreq(true);
    Page.CreateVisual3D(true);
    Page.show();
}

struct TViewState {
    int Contour, Time, Freq, Labels3D;
};

TViewState Scales(TWvltChildPage& P)
{
    Settle();
    return {ScaleInk(*P.CntnWavelet()->Diagram()), ScaleInk(*P.CntnProjTime()->WvDiagram()),
            ScaleInk(*dynamic_cast<TDiagram2D*>(P.CntnProjFreq()->Diagram())), ScaleLabels(*P.CntnWave3D())};
}

}  // namespace

TEST(ClearedViews, ShowNoScaleOfAnotherSetOrAPlaceholder)
{
    REQUIRE_GL_OR_SKIP();
    TWhiteDiagrams white;
    TScriptedPrompt prompt;
    trfix::TempFiles files;
    const QString file = WriteFile(files);
    ASSERT_FALSE(file.isEmpty());
    int answer = mrOk;  // the question of the 3-D view
    TDialogScript script([&](TScaledDialogForm&) { return answer; });
    // every view of a page on a file, the transform not yet run
    TWvltChildPage page(nullptr, nullptr);
    ShowEveryView(page, file, 6000);

    struct TCase {
        const char* What;
        std::function<void()> Step;
        bool Shown[4];  // contour, time, frequency, 3-D
    };
    int32_t start = 0;
    const TCase cases[] = {
        {"new window", [] {}, {false, false, false, false}},
        {"run", [&] { ASSERT_TRUE(page.RunTransformation(true, start)); }, {true, true, true, true}},
        {"set step",
         [&] {
             // the time marker at the end of the contour's time axis
             page.CntnWavelet()->TimeMarker()->SetPosition(float(page.CntnWavelet()->Diagram()->Axis().UserRect().right()));
             Settle();
             page.TRContainer()->GotoSet(2);
         },
         {false, false, false, false}},
        {"refused 3-D render",
         [&] {
             answer = mrCancel;
             ASSERT_TRUE(page.RunTransformation(true, start));
         },
         {true, true, true, false}},
    };
    QImage never3D;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Step();
        const TViewState s = Scales(page);
        const int got[4] = {s.Contour, s.Time, s.Freq, s.Labels3D};
        const char* views[4] = {"contour", "time projection", "frequency projection", "3-D view"};
        for (int v = 0; v < 4; ++v) {
            if (c.Shown[v])
                EXPECT_GT(got[v], v == 3 ? 5 : 20) << views[v] << ": the scale of the data";
            else
                EXPECT_EQ(got[v], 0) << views[v] << ": no scale without data";
        }
        // an emptied 3-D view looks as one that never had data
        const QImage view3D = page.CntnWave3D()->Diagram3D()->grab().toImage();
        if (&c == &cases[0])
            never3D = view3D;
        else if (!c.Shown[3]) {
            EXPECT_EQ(view3D, never3D) << "the 3-D view as in a new window";
        }
        if (!c.Shown[0]) {
            EXPECT_EQ(ContourPixels(*page.CntnWavelet()), 0) << "nothing of the contour before stays";
        }
        else
            EXPECT_GT(ContourPixels(*page.CntnWavelet()), 1000);
        page.grab().save(OutPath(QStringLiteral("wavelet_cleared_%1.png").arg(QString::fromLatin1(c.What).replace(' ', '_'))));
    }
}

namespace {

// A container printed to a recording device as the page's outputs print
// it (paper, the preview, an image).
std::unique_ptr<TRecordingPaintDevice> Printed(TDiagramContainer& C, TTargetDisplay Kind)
{
    const int ppi = Kind == tdPrinter ? 600 : Kind == tdPreview ? 48 : 192;
    const QSize size = C.size() * ppi / 96;
    auto dev = std::make_unique<TRecordingPaintDevice>(size.width(), size.height(), ppi);
    TCanvas canvas;
    EXPECT_TRUE(canvas.Begin(dev.get()));
    TTargetInfo t(Kind, &canvas, ppi);
    t.SetIsMonochrome(false);
    t.SetOutRect(QRect(QPoint(0, 0), size));
    C.Print(&t);
    canvas.End();
    return dev;
}

// The numbers drawn, grouped by the row they stand in (their baseline):
// the largest count in one row, and the number of rows.
void NumberRows(const TRecordingPaintDevice& Dev, int& MostInARow, int& Rows)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9][0-9.,]*(E[-+]?[0-9]+)?$"));
    std::map<int, int> rows;
    for (const TRecordedPrimitive& p : Dev.OfKind(TRecordedPrimitive::Text))
        if (number.match(p.text.trimmed()).hasMatch())
            ++rows[qRound(p.points.value(0).y() / 2)];
    MostInARow = 0;
    for (const auto& [y, n] : rows)
        MostInARow = std::max(MostInARow, n);
    Rows = int(rows.size());
}

bool SaysAllZero(const TRecordingPaintDevice& Dev)
{
    for (const TRecordedPrimitive& p : Dev.OfKind(TRecordedPrimitive::Text))
        if (p.text.contains(SWvAllZero))
            return true;
    return false;
}

}  // namespace

// A record of zeros (its transform's maximum is 0): the projections and the
// 3-D view draw no magnitude scale (the 0 .. 1 the views draw it on is none
// of the data's), keep their time and frequency scales and say "every
// value is 0" in their headers, on the screen, in a print, the preview and
// an image (the page image and the wizard's images print so). The next set
// of a burst gets its scales back.
TEST(ZeroRecord, NoViewShowsAnInventedMagnitudeScale)
{
    REQUIRE_GL_OR_SKIP();
    TWhiteDiagrams white;
    TScriptedPrompt prompt;
    trfix::TempFiles files;
    const QString file = WriteFile(files, 1200, true);
    ASSERT_FALSE(file.isEmpty());
    TWvltChildPage page(nullptr, nullptr);
    ShowEveryView(page, file, 1000);
    TCntnWTProjTime2D& time = *page.CntnProjTime();
    TCntnWTProjFreq2D& freq = *page.CntnProjFreq();
    TWave3DContainer& view3D = *page.CntnWave3D();
    for (const int set : {1, 2}) {
        const bool zero = set == 1;
        SCOPED_TRACE(zero ? "zeros" : "burst");
        page.TRContainer()->GotoSet(set);
        int32_t start = 0;
        ASSERT_TRUE(page.RunTransformation(true, start));
        ASSERT_EQ(page.CntnWavelet()->WvlHandler().AllZero(), zero);
        Settle();
        page.grab().save(OutPath(QStringLiteral("wavelet_zero_record_%1.png").arg(set)));
        // the headers
        EXPECT_EQ(time.HeaderInfo()->Caption().endsWith(QStringLiteral(" - every value is 0")), zero);
        EXPECT_EQ(freq.HeaderInfo()->Caption().endsWith(QStringLiteral(" - every value is 0")), zero);
        EXPECT_EQ(view3D.HeaderTop()->Caption().endsWith(QStringLiteral(" - every value is 0")), zero);
        // the screen: the time projection's magnitude scale stands left of
        // its plot, the turned frequency projection's below it
        {
            SCOPED_TRACE("screen");
            EXPECT_EQ(ScaleInk(*time.WvDiagram(), sideLeft) > 20, !zero) << "time projection: magnitude";
            EXPECT_GT(ScaleInk(*time.WvDiagram(), sideBelow), 20) << "time projection: time";
            auto* fd = dynamic_cast<TDiagram2D*>(freq.Diagram());
            EXPECT_EQ(ScaleInk(*fd, sideBelow) > 20, !zero) << "frequency projection: magnitude";
            EXPECT_GT(ScaleInk(*fd, sideLeft), 20) << "frequency projection: frequency";
            (void)view3D.grab();
            EXPECT_EQ(LabelsDrawn(view3D, {axYAxis}) > 0, !zero) << "3-D view: magnitude";
            EXPECT_GT(LabelsDrawn(view3D, {axXAxis, axZAxis}), 2) << "3-D view: time and frequency";
            // without a magnitude scale, the flat line of the zeros runs
            // through the middle of both projections' plots
            if (zero) {
                EXPECT_NEAR(CurvesAcross(*time.WvDiagram(), false), 0.5, 0.02) << "time projection";
                EXPECT_NEAR(CurvesAcross(*fd, true), 0.5, 0.02) << "frequency projection";
            }
        }
        for (const TTargetDisplay kind : {tdPrinter, tdPreview, tdBitmap}) {
            SCOPED_TRACE(kind == tdPrinter ? "print" : kind == tdPreview ? "preview" : "image");
            int most = 0, rows = 0;
            // the time labels stand in one row, the magnitude's in rows of
            // their own
            const auto t = Printed(time, kind);
            NumberRows(*t, most, rows);
            EXPECT_GE(most, 3) << "time projection: time";
            EXPECT_EQ(rows > 2, !zero) << "time projection: magnitude (" << rows << " rows)";
            EXPECT_EQ(SaysAllZero(*t), zero);
            // the frequency labels stand one in a row, the magnitude's in one
            const auto f = Printed(freq, kind);
            NumberRows(*f, most, rows);
            EXPECT_GE(rows, 3) << "frequency projection: frequency";
            EXPECT_EQ(most >= 3, !zero) << "frequency projection: magnitude (" << most << " in a row)";
            EXPECT_EQ(SaysAllZero(*f), zero);
            const auto v = Printed(view3D, kind);
            EXPECT_EQ(LabelsDrawn(view3D, {axYAxis}) > 0, !zero) << "3-D view: magnitude";
            EXPECT_GT(LabelsDrawn(view3D, {axXAxis, axZAxis}), 2) << "3-D view: time and frequency";
            EXPECT_EQ(SaysAllZero(*v), zero);
        }
        // the page image as the program writes it by default
        TBitmapRes bmp;
        ASSERT_TRUE(PaintTargetBitmap(PageImageSizeInfo(), bmp, [&](TTargetInfo& t) { page.Print(&t); }));
        bmp.Image().save(OutPath(QStringLiteral("wavelet_zero_record_%1_page_image.png").arg(set)));
    }
}
