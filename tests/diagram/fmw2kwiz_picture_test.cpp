// Pictures of the wizard frame with a page, at the default font and at 11
// points, written beside the test program for a look; the pixels of the
// embossed bottom text and the white band are checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QPainter>

#include "base/ui/resimages.h"
#include "diagram/fmw2kwiz.h"
#include "scaled_rerun.h"

namespace {

QWidget* MakePage(const QString& text)
{
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(32, 16, 32, 8);
    auto* lb = new QLabel(text, page);
    lb->setWordWrap(true);
    lay->addWidget(lb);
    lay->addWidget(new QLineEdit(QStringLiteral("/home/user/measurements/plate 3.tra"), page));
    lay->addWidget(new QCheckBox(QStringLiteral("Keep the source file"), page));
    lay->addStretch();
    return page;
}

QImage Shoot(int points, const QString& file)
{
    const QFont old = QApplication::font();
    QFont f = old;
    f.setPointSize(points);
    QApplication::setFont(f);
    QImage img;
    {
        TfmMSISetupSeq w;
        w.LoadTopImage(QStringLiteral("bmpInstaller"));
        w.LbTitle()->setText(QStringLiteral("Transformation source"));
        w.LbTitle()->adjustSize();
        w.LbHeader()->setText(QStringLiteral("Choose the recording to transform and what happens to it."));
        w.LbHeader()->adjustSize();
        w.SetClient(MakePage(QStringLiteral("The wizard reads the waveforms of this file and writes the "
                                            "transformed diagrams beside it.")));
        w.show();
        img = w.grab().toImage();
        img.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + file);
    }
    QApplication::setFont(old);
    return img;
}

}  // namespace

TEST(FmW2KWizardPicture, FrameWithPageAtTwoFontSizes)
{
    for (int points : {9, 11}) {
        SCOPED_TRACE(points);
        const QImage img = Shoot(points, QStringLiteral("wizard_frame_%1pt.png").arg(points));
        ASSERT_EQ(img.size(), QSize(540, 340));
        // The title band is white left of the title and below the header.
        EXPECT_EQ(img.pixelColor(4, 4), QColor(Qt::white));
        EXPECT_EQ(img.pixelColor(300, 56), QColor(Qt::white));
        // The embossed maker text left of the bottom line: grey and white
        // pixels on the dialog's face.
        bool grey = false, white = false;
        for (int y = 280; y < 300; ++y)
            for (int x = 6; x < 60; ++x) {
                const QColor c = img.pixelColor(x, y);
                grey |= c == QColor(128, 128, 128);
                white |= c == QColor(Qt::white);
            }
        EXPECT_TRUE(grey);
        EXPECT_TRUE(white);
    }
}

// The title band's picture at ratio 2 is drawn in the screen's pixels: the
// band shows the picture as drawn for ratio 2 (over white), not its design
// size enlarged and blurred.
TEST(FmW2KWizardPicture, SharpTitlePictureAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    const QString name = QStringLiteral("bmpWaveletWizard");
    TfmMSISetupSeq w;
    w.LoadTopImage(name);
    w.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.devicePixelRatioF(), 2.0);
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/wizard_frame_ratio2.png"));
    const QRect r = w.TopImage()->geometry();
    const QPoint at = w.TopPanel()->mapTo(&w, r.topLeft()) * 2;
    QImage sharp(r.size() * 2, QImage::Format_RGB32);
    sharp.fill(Qt::white);
    {
        QPainter p(&sharp);
        QImage img = ResourceImageAt(name, 2);
        img.setDevicePixelRatio(1);
        p.drawImage(QRect(QPoint(0, 0), sharp.size()), img);
    }
    int off = 0;
    for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < sharp.width(); ++x) {
            const QColor a = shot.pixelColor(at.x() + x, at.y() + y), b = sharp.pixelColor(x, y);
            off += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24;
        }
    EXPECT_LT(off, sharp.width() * sharp.height() / 100) << off << " of " << sharp.width() * sharp.height();
}

TEST(FmW2KWizardPicture, SharpTitlePictureAtRatio2)
{
    RunScaled(QStringLiteral("FmW2KWizardPicture.SharpTitlePictureAtRatio2Child"), 1);
}
