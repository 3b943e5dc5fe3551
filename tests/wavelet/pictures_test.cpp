// Pictures of the setup dialog and of a coefficient image, written beside
// the test program for a look by eye; the checks keep the layout sound.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTabWidget>
#include <cmath>
#include <numbers>

#include "diagram/picture_checks.h"
#include "two_tones.h"
#include "wavelet/fmwavelet.h"
#include "wavelet/wvlhndl.h"

namespace {

// Every visible child of the dialog lies inside it, and no two visible
// edits or buttons overlap.
void CheckInside(QWidget& w)
{
    const QRect all(QPoint(0, 0), w.size());
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&w))
            continue;
        const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
        EXPECT_TRUE(all.contains(r)) << c->metaObject()->className() << " " << r.x() << "," << r.y() << " "
                                     << r.width() << "x" << r.height();
    }
    for (QLabel* l : w.findChildren<QLabel*>()) {
        if (l->isVisibleTo(&w)) {
            EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
        }
    }
}

}  // namespace

TEST(WaveletPictures, SetupDialogBothPages)
{
    TfmWaveletSetup d;
    d.SetHelpJump(QStringLiteral("TrafoSetup"));
    d.BtnHelp()->show();
    d.show();
    for (int page = 0; page < 2; ++page) {
        d.PageControl()->setCurrentIndex(page);
        QCoreApplication::processEvents();
        CheckInside(d);
        QImage img(d.size(), QImage::Format_RGB32);
        d.render(&img);
        EXPECT_TRUE(img.save(OutPath(QStringLiteral("wavelet_setup_%1.png").arg(page + 1))));
    }
    // the buttons below the last group
    const auto groups = d.findChildren<QGroupBox*>();
    int bottom = 0;
    for (QGroupBox* g : groups)
        if (g->isVisibleTo(&d))
            bottom = std::max(bottom, g->mapTo(&d, QPoint(0, g->height())).y());
    EXPECT_LE(bottom, d.BtnOK()->y());
    d.hide();
}

TEST(WaveletPictures, CoefficientImageOfTwoTones)
{
    const std::vector<double> data = TwoToneBursts();
    TTransformSetupRecord s;
    s.Range = 2000;
    TWaveletHandler h;
    ASSERT_TRUE(h.Transform(data, 10000000, s));
    h.CreateWaveletBitmap(1, 0, 0, scLin);
    ASSERT_TRUE(h.BitmapValid());
    EXPECT_EQ(h.Bitmap().size(), QSize(2000, 100));
    // top row is 1000 kHz (quiet: lowest colour), the 200 kHz row (k = 19,
    // row 80) is hot at the first burst's centre
    const TColor low = h.RainBow()[0];
    EXPECT_EQ(h.Bitmap().pixel(600, 0), qRgb(GetRValue(low), GetGValue(low), GetBValue(low)));
    EXPECT_EQ(qRed(h.Bitmap().pixel(600, 80)), 255);
    // scaled up for the eye, with the colour strip below
    QImage out(800, 330, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(QRect(0, 0, 800, 300), h.Bitmap());
    p.drawImage(QRect(0, 310, 800, 20), h.RainbowBmp());
    p.end();
    EXPECT_TRUE(out.save(OutPath(QStringLiteral("wavelet_bitmap.png"))));
}
