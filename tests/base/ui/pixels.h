#pragma once
// Small helpers for pixel tests on QImage targets.
#include <QImage>
#include <QString>

// A white RGB32 image of the given size and resolution.
inline QImage WhiteImage(int w, int h, int ppi = 96)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    const int dpm = int(ppi / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
}

inline bool IsInk(const QImage& img, int x, int y)
{
    return (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
}

// The rows of an image as '#' (not white) and '.' (white), for readable
// failure output.
inline QString Picture(const QImage& img, int w, int h)
{
    QString s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            s += IsInk(img, x, y) ? QLatin1Char('#') : QLatin1Char('.');
        s += QLatin1Char('\n');
    }
    return s;
}

// Bounding box of the inked pixels (empty when none).
inline QRect InkBounds(const QImage& img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (IsInk(img, x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}
