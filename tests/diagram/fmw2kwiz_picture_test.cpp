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

#include "diagram/fmw2kwiz.h"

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
