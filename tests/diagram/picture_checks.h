#pragma once
// Checks shared by the picture tests of the diagrams.
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QImage>
#include <QDir>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include "base/ui/basctrl.h"
#include "base/ui/canvas.h"
#include "base/ui/recording_paint_device.h"

// The box a recorded text covers on the device: its cell (ascent and
// descent around the base line) in the text's own frame, mapped by the
// transform it was drawn with.
inline QRectF RecordedTextBox(const TRecordedPrimitive& p)
{
    const QFontMetricsF fm(p.font);
    const QTransform& t = p.transform;
    const QPointF baseLocal = t.inverted().map(p.points.front());
    const QRectF local(baseLocal.x(), baseLocal.y() - fm.ascent(), fm.horizontalAdvance(p.text),
                       fm.ascent() + fm.descent());
    return t.mapRect(local);
}

// Expects every text on the device to lie inside (0, 0, w, h); gives the
// number of texts.
inline int CheckTexts(const TRecordingPaintDevice& dev, int w, int h, const QString& what)
{
    int texts = 0;
    for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text)) {
        const QRectF box = RecordedTextBox(p);
        EXPECT_TRUE(QRectF(0, 0, w, h).contains(box))
            << what.toStdString() << ": \"" << p.text.toStdString() << "\" at (" << box.x() << ", " << box.y() << ", "
            << box.width() << " x " << box.height() << ")";
        ++texts;
    }
    return texts;
}

// Where a picture test writes its PNG files: beside the test program, in the
// build folder.
inline QString OutPath(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// The DejaVu font of 9 points at 96 pixels per inch.
inline void SetFont9(TFont& f)
{
    f.Name = QStringLiteral("DejaVu Sans");
    f.PixelsPerInch = 96;
    f.SetSize(9);
}

// A white image of Size that Print drew on a target of Kind at Ppi covering
// it whole (a page image, a preview's picture or paper).
inline QImage PrintedImage(TTargetDisplay Kind, int Ppi, const QSize& Size,
                           const std::function<void(TTargetInfo&)>& Print)
{
    QImage img(Size, QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas canvas;
    EXPECT_TRUE(canvas.Begin(&img));
    TTargetInfo target(Kind, &canvas, Ppi);
    target.SetOutRect(QRect(QPoint(), Size));
    Print(target);
    canvas.End();
    return img;
}

// Prints a control as a colour bitmap target on the whole of Device.
inline void PrintWhole(TBasicControl& c, QPaintDevice& Device, int Ppi)
{
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&Device));
    TTargetInfo target(tdBitmap, &canvas, Ppi);
    target.SetIsMonochrome(false);
    target.SetOutRect(QRect(0, 0, Device.width(), Device.height()));
    c.Print(&target);
    canvas.End();
}
