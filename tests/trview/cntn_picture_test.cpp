// Renders a wave master with its client and a transient-record container
// with its navigation panel on samples/burst.tradb into PNG files beside the
// test program, to be looked at; checks the parts are placed side by side
// and inside the picture.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "base/ui/canvas.h"
#include "diagram/arrange.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/picture_checks.h"
#include "storage/trfixtures.h"
#include "trview/trcntn.h"
#include "trview/trctrpan.h"
#include "trview/trdiag.h"

namespace {

// Prints c over the whole of Device at Ppi pixels per inch. A failed ASSERT_TRUE leaves only this
// function, so the caller then goes on with whatever the device held before.
void PrintOn(TBasicControl& c, QPaintDevice& Device, int Ppi)
{
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&Device));
    TTargetInfo target(tdBitmap, &canvas, Ppi);
    target.SetIsMonochrome(false);
    target.SetOutRect(QRect(0, 0, Device.width(), Device.height()));
    c.Print(&target);
    canvas.End();
}

// Four rounds of event handling and grabbing, because laying out and painting can post further
// events that only the next round handles. The grab after the last round is the picture that is
// kept.
QImage Settle(QWidget& w)
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        (void)w.grab();
    }
    return w.grab().toImage();
}

}  // namespace

TEST(ContainerPicture, MasterWithClientAndTRContainerWithPanel)
{
    trfix::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        TWaveContainer m;
        SetFont9(m.Font());
        m.resize(1000, 420);
        std::vector<float> data(4096);
        // A sine inside an envelope that peaks at sample 900 with 20 and falls by a factor e every
        // 600 samples, so at sample 1500 it is about 7.4.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = float(std::sin(double(i) * 0.25) * std::exp(-std::abs(double(i) - 900) / 600.0) * 20);
        m.SetDataPreTrigger(data.data(), 4096, 2000000, 512);
        m.SetMCEnabled(true);
        m.show();
        m.CreateTRClient();
        m.DiagramChanged(false);
        const QImage img = Settle(m);
        ASSERT_TRUE(img.save(OutPath(QStringLiteral("wvcntn_master_client.png"))));
        TSingleWaveContainer* c = m.MasterClient();
        ASSERT_NE(c, nullptr);
        // mapTo puts both rectangles into the coordinates of m, whatever widgets lie between, so
        // that they can be compared with each other and with m.rect().
        const QRect cr(c->mapTo(&m, QPoint(0, 0)), c->size());
        const QRect sr(m.SubContainer()->mapTo(&m, QPoint(0, 0)), m.SubContainer()->size());
        EXPECT_LE(sr.right(), cr.left());
        EXPECT_TRUE(m.rect().contains(cr));
        EXPECT_GT(cr.width(), 300);
    }
    {
        TTRDiagramContainer t;
        SetFont9(t.Font());
        t.resize(1000, 460);
        t.SetFileName(trfix::TestData(QStringLiteral("../../samples/burst.tradb")));
        ASSERT_GT(t.TRDiagram()->GetSetsOnFile(), 0);
        t.SetMCEnabled(true);
        t.TRDiagram()->SetFilterType(dfBandPass);
        t.TRDiagram()->SetFilterLoFreq(100000);
        t.TRDiagram()->SetFilterHiFreq(500000);
        TGaussCorrelator* g = t.TRDiagram()->Correlators().AddNewItem();
        // The correlator frequency, 250 kHz, lies inside the 100 to 500 kHz pass band set above.
        g->Setup(t.TRDiagram()->Samples(), t.TRDiagram()->SampleRate(), 40, 250000);
        t.show();
        t.ShowTools();
        t.CreateTRClient();
        t.DiagramChanged(false);
        const QImage img = Settle(t);
        ASSERT_TRUE(img.save(OutPath(QStringLiteral("trcntn_panel_client.png"))));
        EXPECT_TRUE(t.ControlPanel()->isVisible());
        EXPECT_TRUE(t.Legend()->isVisible());
        // The info line lies below the panel.
        EXPECT_GE(t.HeaderInfo()->y(), t.ControlPanel()->geometry().bottom());

        // Printed at 300 pixels per inch (about 7 x 3.2 inches).
        QImage print(2100, 960, QImage::Format_RGB32);
        // A QImage made from a size starts with undefined pixels, so the page must be filled
        // before anything is printed on it.
        print.fill(Qt::white);
        PrintOn(t, print, 300);
        ASSERT_TRUE(print.save(OutPath(QStringLiteral("trcntn_300ppi.png"))));
    }
}
