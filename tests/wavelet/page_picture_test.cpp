// The views of a wavelet page side by side, for a look by eye: the waveform
// with its time marker on samples/burst.tradb, the contour of a window of
// it with its colour bar and the arrival times of plate-wave dispersion
// curves read from a ".tdc" file the solver wrote, and both projections at
// the markers. Rendered on screen and printed at 300 pixels per inch into
// PNG files beside the test program; the checks keep every text inside its
// view and the projections filled.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>
#include <vector>

#include "base/fileclas.h"
#include "base/ui/canvas.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/bar2d.h"
#include "diagram/corrtool.h"
#include "diagram/diacom2d.h"
#include "diagram/legend.h"
#include "diagram/picture_checks.h"
#include "dispersion/solver_fixture.h"
#include "storage/trfixtures.h"
#include "trview/trdiag.h"
#include "trview/trmarker.h"
#include "trview/trwavdia.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

namespace {

// The curves of a 2 mm aluminium plate, through a ".tdc" file as the
// import reads it.
bool PlateCurves(const QString& Path, TDispersionCurves& Back)
{
    if (!SavePlateCurves(Path, QStringLiteral("Aluminum 2 mm"), 6420, 3040, 0.002))
        return false;
    TFile f(Path);
    return f.OpenRead(TFileShare::fsRead) && Back.Load(f);
}

QImage Settle(QWidget& w)
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        (void)w.grab();
    }
    return w.grab().toImage();
}

// Every text of the printed view lies inside it, and no two different
// texts overlap (an outlined text is one text drawn several times).
void CheckPrintedTexts(TBasicControl& c, const char* What)
{
    const int w = c.width(), h = c.height();
    TRecordingPaintDevice dev(w, h, 96);
    PrintWhole(c, dev, 96);
    EXPECT_GT(CheckTexts(dev, w, h, QString::fromLatin1(What)), 0) << What;
    const auto texts = dev.OfKind(TRecordedPrimitive::Text);
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            if (texts[i].text == texts[j].text || texts[i].text.trimmed().isEmpty() || texts[j].text.trimmed().isEmpty())
                continue;
            const QRectF x = RecordedTextBox(texts[i]).intersected(RecordedTextBox(texts[j]));
            EXPECT_FALSE(x.width() > 1 && x.height() > 1)
                << What << ": \"" << texts[i].text.toStdString() << "\" and \"" << texts[j].text.toStdString() << "\"";
        }
}

// Whether a recorded line, polyline or polygon crosses Box.
bool Crosses(const TRecordedPrimitive& p, const QRectF& Box)
{
    if (p.kind != TRecordedPrimitive::Line && p.kind != TRecordedPrimitive::Polyline &&
        p.kind != TRecordedPrimitive::Polygon)
        return false;
    const QLineF edges[4] = {{Box.topLeft(), Box.topRight()},
                             {Box.topRight(), Box.bottomRight()},
                             {Box.bottomRight(), Box.bottomLeft()},
                             {Box.bottomLeft(), Box.topLeft()}};
    const int step = p.kind == TRecordedPrimitive::Line ? 2 : 1;
    for (int i = 0; i + 1 < p.points.size(); i += step) {
        const QLineF seg(p.points[i], p.points[i + 1]);
        if (Box.contains(seg.p1()) || Box.contains(seg.p2()))
            return true;
        for (const QLineF& e : edges)
            if (seg.intersects(e, nullptr) == QLineF::BoundedIntersection)
                return true;
    }
    return false;
}

// No line crosses the marker label starting with Prefix: it stands on a
// filled backdrop drawn after the curves and lines below it, and nothing
// drawn later crosses it. Gives its box.
QRectF CheckMarkerLabel(const TRecordingPaintDevice& Dev, const QString& Prefix)
{
    const auto& all = Dev.Primitives();
    size_t text = all.size();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].kind == TRecordedPrimitive::Text && all[i].text.startsWith(Prefix))
            text = i;
    EXPECT_LT(text, all.size()) << Prefix.toStdString();
    if (text == all.size())
        return {};
    const QRectF box = RecordedTextBox(all[text]);
    // the last filled rectangle under the text covers every line across it
    size_t cover = 0;
    for (size_t i = 0; i < text; ++i)
        if (all[i].kind == TRecordedPrimitive::Rect && all[i].brush.style() == Qt::SolidPattern &&
            all[i].rect.contains(box))
            cover = i;
    for (size_t i = cover + 1; i < all.size(); ++i)
        EXPECT_FALSE(Crosses(all[i], box)) << Prefix.toStdString() << " crossed by primitive " << i;
    return box;
}

// No pixel of the dispersion curves' colours lies beside or above the
// contour's plot (the legend below it shows them on purpose, the colour
// bar beside it has every colour).
void ExpectOverlayInsidePlot(TCntnWavelet& c)
{
    TCombiDiagram2D* d = c.Diagram();
    const QImage img = d->grab().toImage();
    const QRect plot = d->Axis().Origin();
    const QRect bar = c.ColorBarRect();
    TMultiCorr& layer = d->MultiCorrL();
    QSet<QRgb> colours;
    for (int p = layer.Planes() / 2 + 1; p <= layer.Planes(); ++p) {
        const TColor col = layer.GetPlane(p)->GraphStyle().Line()->Color[bcWhite].ColPen;
        colours.insert(qRgb(GetRValue(col), GetGValue(col), GetBValue(col)));
    }
    ASSERT_FALSE(colours.isEmpty());
    int outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const bool beside = x > plot.right() + 2 && y <= plot.bottom();
            const bool above = y < plot.top() - 2;
            if ((beside || above) && !bar.contains(x, y) && colours.contains(img.pixel(x, y) | 0xFF000000u))
                ++outside;
        }
    EXPECT_EQ(outside, 0);
}

}  // namespace

TEST(WaveletPagePicture, WaveformContourProjectionsAndOverlay)
{
    trfix::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir;
    TDispersionCurves curves;
    ASSERT_TRUE(PlateCurves(dir.filePath(QStringLiteral("al2mm.tdc")), curves));
    ASSERT_GT(curves.GroupModesA().Count(), 0);

    // the program's diagrams are white
    const TBkgndColorType background = DiagramDefaults.BkgndColor;
    DiagramDefaults.BkgndColor = bcWhite;
    struct Restore {
        TBkgndColorType v;
        ~Restore() { DiagramDefaults.BkgndColor = v; }
    } restore{background};

    QWidget page;
    page.resize(1200, 900);
    TCntnTRWithTimeMarker wave(&page);
    TCntnWavelet contour(&page);
    TCntnWTProjFreq2D freq(&page);
    TCntnWTProjTime2D time(&page);
    for (TBasicControl* c : std::initializer_list<TBasicControl*>{&wave, &contour, &freq, &time})
        SetFont9(c->Font());
    wave.setGeometry(0, 0, 1200, 260);
    contour.setGeometry(0, 260, 820, 400);
    freq.setGeometry(820, 260, 380, 400);
    time.setGeometry(0, 660, 820, 240);

    wave.SetFileName(trfix::TestData(QStringLiteral("../../samples/burst.tradb")));
    TTRDiagram* d = wave.TRDiagram();
    ASSERT_GT(d->GetSetsOnFile(), 0);
    const int32_t n = d->Samples(), r = d->SampleRate(), pre = d->PreTrigger();
    ASSERT_GT(n, 1024);
    std::vector<float> samples(static_cast<size_t>(n));
    d->ReadData(samples.data(), 0, n);

    // the page's window: 1024 samples from 100 samples before the trigger
    TTransformSetupRecord setup;
    setup.Range = 1024;
    setup.Offset = -100;
    const int32_t first = std::clamp(pre + setup.Offset, 0, n - 1);
    std::vector<double> window(samples.begin() + first, samples.begin() + std::min(n, first + 1024));
    ASSERT_TRUE(contour.Transform(window, uint32_t(r), setup));
    TWvDisplayOptions o;
    o.FreqMax[0] = {150000, true};
    o.Disp_DistMM = 100;
    o.Disp_TimeOffset = 0;
    contour.UpdateWavelet(o);
    contour.SetupDiagram(setup.Offset);
    contour.SetupDispersionCurves(&curves, o);
    ASSERT_TRUE(contour.GetWaveletValid());

    freq.Setup(&contour, setup);
    time.Setup(&contour, setup);
    // the markers couple the views as the page does
    contour.OnTimeChange = [&] {
        freq.SetTime(contour.TimeMarker()->Position());
        wave.TimeMarker()->SetPosition(contour.TimeMarker()->Position());
    };
    contour.OnFreqChange = [&] { time.SetFrequency(contour.FreqMarker()->Position() * 1000); };
    for (TDiagLineMarker* m : {contour.TimeMarker(), contour.FreqMarker(), wave.TimeMarker()}) {
        m->SetKeepVisible(false);
        m->SetVisible(true);
    }
    page.show();
    Settle(page);
    contour.FreqMarker()->SetPosition(300);
    contour.TimeMarker()->SetPosition(40);

    EXPECT_EQ(time.Index(), 29);   // 300 kHz
    EXPECT_EQ(freq.Index(), 500);  // 40 µs at 10 MHz, window from -10 µs
    EXPECT_TRUE(freq.Diagram2D()->MultiGraphL().DataValid());
    EXPECT_EQ(time.TRWDiagram()->Samples(), 1024);
    EXPECT_EQ(wave.TimeMarker()->Text(), QStringLiteral("T: 40.00 µs"));

    const QImage screen = Settle(page);
    EXPECT_TRUE(screen.save(OutPath(QStringLiteral("wavelet_page.png"))));
    ExpectOverlayInsidePlot(contour);
    CheckPrintedTexts(wave, "waveform");
    CheckPrintedTexts(contour, "contour");
    CheckPrintedTexts(freq, "frequency projection");
    CheckPrintedTexts(time, "time projection");
    {
        // the marker labels: readable over the curve and the contour, off
        // each other and off the other marker's line
        TRecordingPaintDevice wdev(wave.width(), wave.height(), 96);
        PrintWhole(wave, wdev, 96);
        CheckMarkerLabel(wdev, QStringLiteral("T: 40.0"));
        TRecordingPaintDevice cdev(contour.width(), contour.height(), 96);
        PrintWhole(contour, cdev, 96);
        const QRectF f = CheckMarkerLabel(cdev, QStringLiteral("2D Time Projection @ F: 300 kHz"));
        const QRectF t = CheckMarkerLabel(cdev, QStringLiteral("2D Freq. Projection @ T: 40.0"));
        EXPECT_FALSE(f.intersects(t));
    }

    // printed at 300 pixels per inch, each view on its part of one sheet
    const double k = 300.0 / 96;
    QImage sheet(int(1200 * k), int(900 * k), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (TBasicControl* c : std::initializer_list<TBasicControl*>{&wave, &contour, &freq, &time}) {
        QImage part(int(c->width() * k), int(c->height() * k), QImage::Format_RGB32);
        part.fill(Qt::white);
        PrintWhole(*c, part, 300);
        painter.drawImage(QPoint(int(c->x() * k), int(c->y() * k)), part);
    }
    painter.end();
    EXPECT_TRUE(sheet.save(OutPath(QStringLiteral("wavelet_page_300ppi.png"))));
}
