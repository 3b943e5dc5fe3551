/*
 * Paints the named pictures, button glyphs and mouse cursors of the programs in code; no image
 * file is read here. A name goes through Table() to a function that draws the picture anew, by way
 * of Draw for a single image or Glyph for an image with its disabled copy. Both get their canvas
 * from NewImage, which takes its scale from the thread's GDrawRatio. ResourceImageAt sets that
 * ratio for the length of one call; outside such a call it is 1. Glyph marks its result with a
 * text tag, and ResourceImageOnly and IsImagePairResource read the tag to tell a pair from a
 * single picture.
 */
#include "base/ui/resimages.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <map>

#include "base/ui/hdctools.h"

namespace {

using Painter = std::function<void(QPainter&, int size)>;

// The device pixel ratio the images are drawn for (ResourceImageAt): the
// image has the size times the ratio in pixels and carries the ratio, so
// the painter draws the same picture in finer pixels.
thread_local qreal GDrawRatio = 1;

// Makes a transparent canvas of w by h units at the ratio in force. At ratio 1.5 a 16 by 16
// picture gets 24 by 24 pixels, and 144 by 75 gets 216 by 113, since 112.5 is rounded up.
QImage NewImage(int w, int h)
{
    const qreal r = GDrawRatio;
    // Rounding up keeps the last partial pixel of the picture. The 1e-9 is taken off first so that
    // a product which floating point puts a hair above a whole number does not gain an empty row
    // or column. The lower bound of 1 keeps a tiny ratio from giving a null image, on which a
    // painter cannot start.
    QImage img(std::max(1, int(std::ceil(w * r - 1e-9))), std::max(1, int(std::ceil(h * r - 1e-9))),
               QImage::Format_ARGB32_Premultiplied);
    // With the ratio set on the image, a painter opened on it scales its coordinates by itself, so
    // the drawing code below stays in units whatever the pixel count.
    img.setDevicePixelRatio(r);
    // A new QImage holds uninitialised memory; without the fill, the places a picture leaves
    // unpainted would show random pixels.
    img.fill(Qt::transparent);
    return img;
}

// Runs one painter function on a fresh canvas with antialiasing on. The painter gets the shorter
// side as its size, but the functions here leave that argument unnamed and draw with fixed
// coordinates, so a picture asked for at another w and h would be cut off or leave space, not
// scale.
QImage Draw(int w, int h, const Painter& paint)
{
    QImage img = NewImage(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    paint(p, std::min(w, h));
    return img;
}

// A glyph resource: the image and its disabled (grey, light) copy side by
// side.
QImage Glyph(const Painter& paint)
{
    const QImage normal = Draw(16, 16, paint);
    QImage grey = normal;
    GrayBitmap(grey, true);
    // Sets the grey copy to the ratio of the normal image, whatever GrayBitmap left on it. At
    // ratio 2 both are 32 pixels wide and must count as 16 units; with ratio 1 the grey one would
    // be drawn 32 units wide and run out of its half.
    grey.setDevicePixelRatio(normal.devicePixelRatio());
    QImage both = NewImage(32, 16);
    {
        // The inner block ends this painter before the image is tagged and returned, so no painter
        // is active on it by then. The second offset is in units: at ratio 2, x = 16 is pixel 32
        // of 64.
        QPainter p(&both);
        p.drawImage(0, 0, normal);
        p.drawImage(16, 0, grey);
    }
    // The tag travels with the image and is what marks it as a pair. ResourceImageOnly and
    // IsImagePairResource compare the same key and value, so a change of either string has to be
    // made in all three places.
    both.setText(QStringLiteral("Layout"), QStringLiteral("ImageAndDisabled"));
    return both;
}

// A disc of 14 units with a margin of 1 on each side of the 16-unit square. Letter centres its
// text in the same square, so a sign drawn after the disc sits in its middle.
void Circle(QPainter& p, QColor c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, 14, 14));
}

void Letter(QPainter& p, const QString& s, QColor c = Qt::white)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // The size is given in pixels, not points, so the letter does not depend on the screen's DPI;
    // the painter still enlarges it with the image's ratio.
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, s);
}

void Page(QPainter& p)
{
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::white);
    // Coordinates ending in .5 put a pen one unit wide on the middle of a pixel: at ratio 1 the
    // left edge at 3.5 fills just column 3. On whole numbers an antialiased edge would spread over
    // two columns as a paler line. Many outlines below use this.
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
}

// The body is drawn first, so that the sheet going in above it and the sheet coming out below it
// lie on top of its outline.
void PrintPic(QPainter& p, int)
{
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(1.5, 6.5, 13, 6));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
}

void ReportPic(QPainter& p, int)
{
    Page(p);
    p.setPen(QColor(30, 90, 200));
    // Gives three text lines, at y = 4, 7 and 10; 13 is already outside the loop.
    for (int y = 4; y < 13; y += 3)
        p.drawLine(5, y, 11, y);
}

void CopyPic(QPainter& p, int)
{
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 8, 10));
    // The second sheet is shifted by 5 and 3 units and filled white, so it hides the corner of the
    // first; the order decides which sheet lies in front.
    p.drawRect(QRectF(6.5, 4.5, 8, 10));
}

void PastePic(QPainter& p, int)
{
    p.setPen(QColor(90, 60, 20));
    p.setBrush(QColor(200, 150, 80));
    p.drawRect(QRectF(2.5, 2.5, 10, 12));
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 6.5, 8, 8));
}

// The closed folder is the back part alone. The open one adds a lighter, slanted front that shares
// the bottom edge at y = 13.5 and, drawn later, covers the lower part of the back.
void Folder(QPainter& p, bool open)
{
    p.setPen(QColor(120, 90, 10));
    p.setBrush(QColor(240, 200, 80));
    QPainterPath back;
    back.moveTo(1.5, 3.5); back.lineTo(6.5, 3.5); back.lineTo(8, 5.5); back.lineTo(14.5, 5.5);
    back.lineTo(14.5, 13.5); back.lineTo(1.5, 13.5); back.closeSubpath();
    p.drawPath(back);
    if (open) {
        p.setBrush(QColor(252, 226, 130));
        QPainterPath front;
        front.moveTo(1.5, 13.5); front.lineTo(4, 7.5); front.lineTo(15.5, 7.5); front.lineTo(13.5, 13.5); front.closeSubpath();
        p.drawPath(front);
    }
}

void Book(QPainter& p)
{
    p.setPen(QColor(20, 50, 110));
    p.setBrush(QColor(50, 100, 190));
    p.drawRect(QRectF(3.5, 1.5, 10, 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 12.5, 10, 2));
    p.drawLine(QPointF(5.5, 1.5), QPointF(5.5, 12.5));
}

// Text lines of an alignment button: left, centred or right.
// A small coefficient contour: rainbow rings around a hot core.
void ContourPic(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 0, 160));
    p.drawRoundedRect(QRectF(1, 2, 14, 12), 2, 2);
    const QColor rings[] = {QColor(0, 90, 255), QColor(0, 200, 200), QColor(90, 220, 0), QColor(255, 220, 0),
                            QColor(240, 40, 0)};
    // The ellipses run from the largest to the smallest, so each leaves a ring of the one before
    // visible: the radii go from 6.0 by 4.0 at i = 0 down to 1.6 by 1.2 at i = 4. Drawn the other
    // way round, only the first colour would remain.
    for (int i = 0; i < 5; ++i) {
        p.setBrush(rings[i]);
        p.drawEllipse(QPointF(7, 9), 6.0 - i * 1.1, 4.0 - i * 0.7);
    }
}

// Two axes of a diagram.
void AxesPic(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.drawLine(QPointF(2.5, 1.5), QPointF(2.5, 13.5));
    p.drawLine(QPointF(2.5, 13.5), QPointF(14.5, 13.5));
}

// Draws five lines, flush left for align 0, centred for 1 and flush right for any other value. All
// variants stay within columns 2 to 13: a line of length 6 covers 2 to 7, 5 to 10 or 8 to 13.
void AlignLines(QPainter& p, int align)
{
    // Without antialiasing the whole-number coordinates give crisp rows of one pixel at ratio 1.
    // The hint is not restored, so anything drawn afterwards with the same painter would be jagged
    // too.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    const int lengths[] = {12, 8, 12, 6, 10};
    for (int i = 0; i < 5; ++i) {
        const int len = lengths[i];
        const int x0 = align == 0 ? 2 : align == 1 ? 8 - len / 2 : 14 - len;
        p.drawLine(x0, 3 + 2 * i, x0 + len - 1, 3 + 2 * i);
    }
}

// A blue arrow pointing up or down.
void Arrow(QPainter& p, bool up)
{
    p.setPen(QPen(QColor(20, 50, 140), 1));
    p.setBrush(QColor(40, 100, 220));
    QPainterPath a;
    if (up) {
        a.moveTo(8, 2); a.lineTo(14, 9); a.lineTo(10.5, 9); a.lineTo(10.5, 14); a.lineTo(5.5, 14); a.lineTo(5.5, 9);
        a.lineTo(2, 9);
    } else {
        // The same outline mirrored about y = 8: each y becomes 16 - y, so 2 turns into 14 and 9
        // into 7. A change of one branch has to be mirrored in the other to keep the two arrows
        // alike.
        a.moveTo(8, 14); a.lineTo(14, 7); a.lineTo(10.5, 7); a.lineTo(10.5, 2); a.lineTo(5.5, 2); a.lineTo(5.5, 7);
        a.lineTo(2, 7);
    }
    a.closeSubpath();
    p.drawPath(a);
}

// Navigation glyphs of the waveform viewer: set steps, zoom and play.
void StepPic(QPainter& p, bool forward, QColor c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath tri;
    if (forward) {
        tri.moveTo(3, 2.5); tri.lineTo(11, 8); tri.lineTo(3, 13.5);
        p.drawRect(QRectF(11.5, 2.5, 2, 11));
    } else {
        // Mirrors the forward shape about x = 8: the tip at 11 becomes 5, and the bar from 11.5 to
        // 13.5 becomes one from 2.5 to 4.5.
        tri.moveTo(13, 2.5); tri.lineTo(5, 8); tri.lineTo(13, 13.5);
        p.drawRect(QRectF(2.5, 2.5, 2, 11));
    }
    tri.closeSubpath();
    p.drawPath(tri);
}

void ZoomPic(QPainter& p, bool in, QColor glass, QColor sign)
{
    QPen handle(QColor(90, 60, 20));
    handle.setWidthF(2.5);
    p.setPen(handle);
    // The handle comes before the glass. Its inner end at (10, 10) lies just inside the rim, about
    // 4.95 units from the centre (6.5, 6.5) with a radius of 5, so the glass covers the end and no
    // gap shows.
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(QColor(40, 40, 40));
    p.setBrush(glass);
    p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    QPen s(sign);
    s.setWidthF(1.6);
    p.setPen(s);
    p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
    if (in)
        p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
}

void PlayPic(QPainter& p, int)
{
    p.setPen(QColor(30, 30, 30));
    p.setBrush(QColor(70, 70, 70));
    QPainterPath cone;
    cone.moveTo(1.5, 5.5); cone.lineTo(4.5, 5.5); cone.lineTo(8.5, 2); cone.lineTo(8.5, 14); cone.lineTo(4.5, 10.5);
    cone.lineTo(1.5, 10.5); cone.closeSubpath();
    p.drawPath(cone);
    QPen wave(QColor(0, 110, 40));
    wave.setWidthF(1.3);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at -60 degrees and spanning 120 leaves the arcs open towards the cone, like sound going out
    // to the right.
    p.drawArc(QRectF(6, 4.5, 5, 7), -60 * 16, 120 * 16);
    p.drawArc(QRectF(6, 2, 9, 12), -60 * 16, 120 * 16);
}

// Maps each name to a function that draws, not to a finished image, so that a picture follows the
// ratio in force at the time of the call; stored images would be fixed to the ratio of their first
// use. The map is built once, on first use, and not changed afterwards. Names are compared with
// case. If a name were listed twice, the map would keep the first entry without a warning.
// Choosing Glyph or Draw in an entry decides whether callers get a pair or a single image.
const std::map<QString, std::function<QImage()>>& Table()
{
    static const std::map<QString, std::function<QImage()>> table = {
        {QStringLiteral("bmpglBtnHelp"), [] { return Glyph([](QPainter& p, int) { Circle(p, QColor(30, 90, 200)); Letter(p, QStringLiteral("?")); }); }},
        {QStringLiteral("bmpglBtnInfo"), [] { return Glyph([](QPainter& p, int) { Circle(p, QColor(30, 90, 200)); Letter(p, QStringLiteral("i")); }); }},
        {QStringLiteral("bmpglBtnPlus"), [] { return Glyph([](QPainter& p, int) { Circle(p, QColor(40, 150, 60)); Letter(p, QStringLiteral("+")); }); }},
        {QStringLiteral("bmpglBtnMinus"), [] { return Glyph([](QPainter& p, int) { Circle(p, QColor(190, 50, 40)); Letter(p, QStringLiteral("-")); }); }},
        {QStringLiteral("bmpglBtnPrint"), [] { return Glyph(PrintPic); }},
        {QStringLiteral("bmpglBtnReport"), [] { return Glyph(ReportPic); }},
        {QStringLiteral("bmpglBtnCopy"), [] { return Glyph(CopyPic); }},
        {QStringLiteral("bmpglBtnPaste"), [] { return Glyph(PastePic); }},
        {QStringLiteral("bmpglBtnSave"), [] { return Glyph([](QPainter& p, int) {
             p.setPen(QColor(20, 40, 90)); p.setBrush(QColor(40, 80, 170)); p.drawRect(QRectF(1.5, 1.5, 13, 13));
             p.setBrush(Qt::white); p.drawRect(QRectF(4.5, 1.5, 7, 5)); }); }},
        {QStringLiteral("bmpglBtnOpen"), [] { return Glyph([](QPainter& p, int) { Folder(p, false); }); }},
        {QStringLiteral("bmpglBtnNotepad"), [] { return Glyph([](QPainter& p, int) { Page(p);
             p.setPen(QColor(120, 120, 120)); for (int y = 4; y < 13; y += 2) p.drawLine(5, y, 11, y); }); }},
        {QStringLiteral("bmpglBtnDelete"), [] { return Glyph([](QPainter& p, int) {
             QPen pen(QColor(200, 30, 30)); pen.setWidthF(2.5); p.setPen(pen); p.drawLine(3, 3, 13, 13); p.drawLine(13, 3, 3, 13); }); }},
        {QStringLiteral("bmp_Mail"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(60, 60, 60)); p.setBrush(QColor(250, 240, 200)); p.drawRect(QRectF(1.5, 3.5, 13, 9));
             p.drawLine(QPointF(1.5, 3.5), QPointF(8, 9)); p.drawLine(QPointF(14.5, 3.5), QPointF(8, 9)); }); }},
        {QStringLiteral("bmp_Explorer"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(20, 70, 150)); p.setBrush(QColor(120, 180, 240)); p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setBrush(Qt::NoBrush); p.drawEllipse(QRectF(5, 1.5, 6, 13)); p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8)); }); }},
        {QStringLiteral("fminfo_Header"), [] { return Draw(144, 75, [](QPainter& p, int) {
             // A stylised sensor with three wave fronts.
             p.setPen(Qt::NoPen); p.setBrush(QColor(255, 255, 255)); p.drawEllipse(QRectF(8, 20, 34, 34));
             // Sensor and waves are white on a transparent ground, so they show only where the
             // picture is placed on a coloured background.
             QPen pen(QColor(255, 255, 255)); pen.setWidthF(4);
             p.setPen(pen); p.setBrush(Qt::NoBrush);
             // Each step moves the corner by 14 and grows the square by 28, which keeps the centre
             // at (25, 37), also the centre of the disc. The radii are 25, 39 and 53, and each arc
             // spans 45 degrees to either side of the right.
             for (int i = 0; i < 3; ++i) p.drawArc(QRectF(0 - i * 14, 12 - i * 14, 50 + i * 28, 50 + i * 28), -45 * 16, 90 * 16); }); }},
        // Standard command images of menus and toolbars (one image each).
        {QStringLiteral("resbmpstdBrowse"), [] { return Draw(16, 16, [](QPainter& p, int) { Folder(p, false);
             QPen pen(QColor(40, 40, 40)); pen.setWidthF(1.6); p.setPen(pen); p.setBrush(QColor(220, 235, 255));
             p.drawEllipse(QRectF(6.5, 5.5, 6, 6)); p.drawLine(QPointF(11.8, 10.8), QPointF(14.8, 13.8)); }); }},
        {QStringLiteral("resbmpstdInfo"), [] { return Draw(16, 16, [](QPainter& p, int) { Circle(p, QColor(30, 90, 200)); Letter(p, QStringLiteral("i")); }); }},
        {QStringLiteral("resbmpstdHelp"), [] { return Draw(16, 16, [](QPainter& p, int) { Circle(p, QColor(30, 90, 200)); Letter(p, QStringLiteral("?")); }); }},
        {QStringLiteral("resbmpstdFldClose"), [] { return Draw(16, 16, [](QPainter& p, int) { Folder(p, false); }); }},
        {QStringLiteral("resbmpstdFldOpen"), [] { return Draw(16, 16, [](QPainter& p, int) { Folder(p, true); }); }},
        {QStringLiteral("resbmpstdHelpBook"), [] { return Draw(16, 16, [](QPainter& p, int) { Book(p); }); }},
        {QStringLiteral("resbmpstdHelpOnHelp"), [] { return Draw(16, 16, [](QPainter& p, int) { Book(p);
             QFont f(QStringLiteral("DejaVu Sans")); f.setPixelSize(9); f.setBold(true); p.setFont(f);
             p.setPen(Qt::white); p.drawText(QRectF(4, 2, 10, 11), Qt::AlignCenter, QStringLiteral("?")); }); }},
        {QStringLiteral("resbmpstdFileOpen"), [] { return Draw(16, 16, [](QPainter& p, int) { Folder(p, true); }); }},
        {QStringLiteral("resbmpstdFileSave"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(20, 40, 90)); p.setBrush(QColor(40, 80, 170)); p.drawRect(QRectF(1.5, 1.5, 13, 13));
             p.setBrush(Qt::white); p.drawRect(QRectF(4.5, 1.5, 7, 5)); p.drawRect(QRectF(3.5, 9.5, 9, 5)); }); }},
        {QStringLiteral("resbmpstdNew"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(80, 80, 80)); p.setBrush(Qt::white);
             // The outline leaves out the upper right corner of the sheet; the two short lines
             // drawn afterwards complete the folded ear.
             QPainterPath path; path.moveTo(3.5, 1.5); path.lineTo(9.5, 1.5); path.lineTo(12.5, 4.5); path.lineTo(12.5, 14.5);
             path.lineTo(3.5, 14.5); path.closeSubpath(); p.drawPath(path);
             p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5)); p.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5)); }); }},
        {QStringLiteral("resbmpstdPrint"), [] { return Draw(16, 16, PrintPic); }},
        {QStringLiteral("resbmpstdReport"), [] { return Draw(16, 16, ReportPic); }},
        {QStringLiteral("resbmpstdClipCut"), [] { return Draw(16, 16, [](QPainter& p, int) {
             QPen pen(QColor(90, 90, 90)); pen.setWidthF(1.4); p.setPen(pen);
             p.drawLine(QPointF(5, 1.5), QPointF(10.5, 10)); p.drawLine(QPointF(11, 1.5), QPointF(5.5, 10));
             p.setPen(QPen(QColor(190, 30, 30), 1.6)); p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 9.5, 5, 5)); p.drawEllipse(QRectF(9.5, 9.5, 5, 5)); }); }},
        {QStringLiteral("resbmpstdClipCopy"), [] { return Draw(16, 16, CopyPic); }},
        {QStringLiteral("resbmpstdClipPaste"), [] { return Draw(16, 16, PastePic); }},
        {QStringLiteral("bmpAlignLeft"), [] { return Draw(16, 16, [](QPainter& p, int) { AlignLines(p, 0); }); }},
        {QStringLiteral("bmpAlignCenter"), [] { return Draw(16, 16, [](QPainter& p, int) { AlignLines(p, 1); }); }},
        {QStringLiteral("bmpAlignRight"), [] { return Draw(16, 16, [](QPainter& p, int) { AlignLines(p, 2); }); }},
        {QStringLiteral("bmpMacro"), [] { return Draw(16, 16, [](QPainter& p, int) {
             QFont f(QStringLiteral("DejaVu Sans")); f.setPixelSize(10); f.setBold(true); p.setFont(f);
             p.setPen(QColor(128, 0, 0)); p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("=[]")); }); }},
        {QStringLiteral("bmpArrowUp"), [] { return Draw(16, 16, [](QPainter& p, int) { Arrow(p, true); }); }},
        {QStringLiteral("bmpArrowDown"), [] { return Draw(16, 16, [](QPainter& p, int) { Arrow(p, false); }); }},
        {QStringLiteral("bmpglPrevSet"), [] { return Glyph([](QPainter& p, int) { StepPic(p, false, QColor(40, 40, 40)); }); }},
        {QStringLiteral("bmpglNextSet"), [] { return Glyph([](QPainter& p, int) { StepPic(p, true, QColor(40, 40, 40)); }); }},
        {QStringLiteral("bmpglZoomIn"), [] { return Glyph([](QPainter& p, int) { ZoomPic(p, true, Qt::white, Qt::black); }); }},
        {QStringLiteral("bmpglZoomOut"), [] { return Glyph([](QPainter& p, int) { ZoomPic(p, false, Qt::white, Qt::black); }); }},
        {QStringLiteral("bmpglPlayWave"), [] { return Glyph(PlayPic); }},
        {QStringLiteral("resbmptrPrev256"), [] { return Draw(16, 16, [](QPainter& p, int) { StepPic(p, false, QColor(20, 70, 170)); }); }},
        {QStringLiteral("resbmptrNext256"), [] { return Draw(16, 16, [](QPainter& p, int) { StepPic(p, true, QColor(20, 70, 170)); }); }},
        {QStringLiteral("resbmptrZoomIn256"), [] { return Draw(16, 16, [](QPainter& p, int) { ZoomPic(p, true, QColor(210, 235, 255), QColor(20, 110, 40)); }); }},
        {QStringLiteral("resbmptrZoomOut256"), [] { return Draw(16, 16, [](QPainter& p, int) { ZoomPic(p, false, QColor(210, 235, 255), QColor(170, 30, 30)); }); }},
        // Commands of the wavelet program's tool bar.
        {QStringLiteral("resbmpstdSetup"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(Qt::NoPen); p.setBrush(QColor(90, 90, 100));
             // Eight teeth, 45 degrees apart. Save and restore let each tooth start from the
             // unturned picture; without them the shifts and turns would add up and the teeth
             // would wander off. A tooth reaches from 7.5 to 3.5 units from the centre, and the
             // disc of radius 5.2 drawn next hides the inner ends.
             for (int i = 0; i < 8; ++i) { p.save(); p.translate(8, 8); p.rotate(i * 45); p.drawRect(QRectF(-1.5, -7.5, 3, 4)); p.restore(); }
             p.drawEllipse(QPointF(8, 8), 5.2, 5.2); p.setBrush(Qt::white); p.drawEllipse(QPointF(8, 8), 2.2, 2.2); }); }},
        {QStringLiteral("resbmpstdOptions"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(80, 80, 80)); p.setBrush(Qt::white); p.drawRect(QRectF(1.5, 2.5, 13, 11));
             p.setBrush(QColor(200, 215, 235)); p.drawRect(QRectF(9.5, 2.5, 5, 11));
             p.setPen(QPen(QColor(30, 60, 140), 1.4));
             for (int y : {5, 8, 11}) p.drawLine(QPointF(10.5, y + 0.5), QPointF(13.5, y + 0.5)); }); }},
        {QStringLiteral("bmpWaveletTrafo"), [] { return Draw(16, 16, [](QPainter& p, int) { ContourPic(p); }); }},
        {QStringLiteral("bmpWaveletAuto"), [] { return Draw(16, 16, [](QPainter& p, int) {
             // Shrinks the contour towards the upper left, where it ends near 11.8 in x, to make
             // room for the green triangle. The shift is set before the scale, so it is a full
             // unit and not 0.85. The restore brings the triangle back to normal coordinates.
             p.save(); p.translate(-1, -1); p.scale(0.85, 0.85); ContourPic(p); p.restore();
             p.setPen(QColor(20, 90, 20)); p.setBrush(QColor(60, 190, 60));
             p.drawPolygon(QPolygonF({QPointF(8.5, 8.5), QPointF(15.5, 12), QPointF(8.5, 15.5)})); }); }},
        {QStringLiteral("bmpView2DTime"), [] { return Draw(16, 16, [](QPainter& p, int) { AxesPic(p);
             QPainterPath path; path.moveTo(3, 12);
             // A bell curve with its foot at y = 12 and a height of 9: at x = 6 the exponent is 0
             // and y is 3, and by x = 15 the curve is back at practically 12. Y grows downwards,
             // hence the subtraction.
             for (double x = 3; x <= 15; x += 0.5) path.lineTo(x, 12 - 9 * std::exp(-(x - 6) * (x - 6) / 6));
             p.setPen(QPen(QColor(20, 40, 170), 1.3)); p.setBrush(Qt::NoBrush); p.drawPath(path); }); }},
        {QStringLiteral("bmpView2DFreq"), [] { return Draw(16, 16, [](QPainter& p, int) { AxesPic(p);
             QPainterPath path; path.moveTo(13, 1.5);
             // The same kind of bell turned on its side: y runs along the axis and the value
             // pushes the curve to the left, from x = 13 to x = 4 at y = 9.
             for (double y = 1.5; y <= 13; y += 0.5) path.lineTo(13 - 9 * std::exp(-(y - 9) * (y - 9) / 4), y);
             p.setPen(QPen(QColor(150, 20, 20), 1.3)); p.setBrush(Qt::NoBrush); p.drawPath(path); }); }},
        {QStringLiteral("bmpView3D"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QPen(QColor(60, 60, 60), 1));
             const QPolygonF floor({QPointF(1, 11), QPointF(9, 15), QPointF(15, 11), QPointF(7, 7)});
             p.setBrush(QColor(220, 225, 235)); p.drawPolygon(floor);
             QPainterPath peak; peak.moveTo(3, 11.5); peak.cubicTo(6, 11, 7, 1, 8.5, 1.5); peak.cubicTo(10, 2, 10, 11, 13, 11.5);
             p.setBrush(QColor(240, 80, 40)); p.drawPath(peak); }); }},
        {QStringLiteral("resbmpstdPageLayout"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(80, 80, 80)); p.setBrush(Qt::white); p.drawRect(QRectF(2.5, 1.5, 11, 13));
             p.setPen(Qt::NoPen); p.setBrush(QColor(60, 110, 200));
             p.drawRect(QRectF(4, 3, 8, 4)); p.drawRect(QRectF(4, 8, 3.5, 5)); p.drawRect(QRectF(8.5, 8, 3.5, 5)); }); }},
        // A waveform with its samples marked.
        {QStringLiteral("resbmpTRSampleMarks"), [] { return Draw(16, 16, [](QPainter& p, int) {
             QPainterPath wave; wave.moveTo(1, 8);
             for (double x = 1; x <= 15; x += 0.5) wave.lineTo(x, 8 - 5.5 * std::sin((x - 1) * 0.75));
             p.setPen(QPen(QColor(30, 150, 40), 1.2)); p.setBrush(Qt::NoBrush); p.drawPath(wave);
             p.setPen(Qt::NoPen); p.setBrush(QColor(20, 40, 160));
             // The eight marks, at the odd x from 1 to 15, repeat the formula of the curve above;
             // if one is changed, the other must follow or the marks leave the line. Taking 1 off
             // both coordinates centres each square of 2 units on its sample.
             for (int x = 1; x <= 15; x += 2) p.drawRect(QRectF(x - 1, 8 - 5.5 * std::sin((x - 1) * 0.75) - 1, 2, 2)); }); }},
        // A page with its tabs below it, the first one in front.
        {QStringLiteral("bmpPagesTabs"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(80, 80, 80)); p.setBrush(Qt::white); p.drawRect(QRectF(1.5, 1.5, 13, 9));
             p.setPen(Qt::NoPen); p.setBrush(QColor(60, 110, 200)); p.drawRect(QRectF(3, 3, 10, 3));
             p.setPen(QColor(80, 80, 80)); p.setBrush(QColor(200, 200, 200));
             p.drawRect(QRectF(6.5, 10.5, 4, 4)); p.drawRect(QRectF(10.5, 10.5, 4, 4));
             p.setBrush(Qt::white); p.drawRect(QRectF(1.5, 10.5, 5, 4.5));
             // Paints over the border between the front tab and the page, so that the two look
             // like one sheet. It has to come after both outlines.
             p.setPen(Qt::white); p.drawLine(QPointF(2, 10.5), QPointF(6, 10.5)); }); }},
        // The title picture of the automatic transformation: a waveform
        // turned into a stack of contour images.
        {QStringLiteral("bmpWaveletWizard"), [] { return Draw(48, 48, [](QPainter& p, int) {
             // Counts down so that the rearmost frame is drawn first and the one with k = 0 ends
             // on top; only that one gets the contour, as the others are mostly hidden. The
             // rearmost starts at (20, 12) and ends at x = 46.5 with its half-unit shift, still
             // within the 48 units.
             for (int k = 2; k >= 0; --k) {
                 const QRectF frame(12 + 4 * k, 4 + 4 * k, 26, 24);  // the last one inside the picture
                 p.setPen(QColor(70, 70, 70)); p.setBrush(Qt::white); p.drawRect(frame.adjusted(0.5, 0.5, 0.5, 0.5));
                 if (k == 0) {
                     p.save(); p.translate(frame.left() + 2, frame.top() + 2); p.scale(1.42, 1.3); ContourPic(p); p.restore();
                 }
             }
             QPainterPath wave; wave.moveTo(2, 40);
             // A sine under a bell-shaped envelope centred on x = 10. The factor 7 keeps the curve
             // between y = 33 and 47, inside the picture, and it ends at x = 22, where the arrow
             // begins.
             for (double x = 2; x <= 22; x += 0.5) wave.lineTo(x, 40 - 7 * std::exp(-(x - 10) * (x - 10) / 18) * std::sin(x * 1.6));
             p.setPen(QPen(QColor(30, 150, 40), 1.6)); p.setBrush(Qt::NoBrush); p.drawPath(wave);
             p.setPen(QPen(QColor(20, 100, 40), 1)); p.setBrush(QColor(60, 170, 80));
             p.drawPolygon(QPolygonF({QPointF(22, 36), QPointF(30, 36), QPointF(30, 32), QPointF(38, 39.5),
                                      QPointF(30, 47), QPointF(30, 43), QPointF(22, 43)})); }); }},
        {QStringLiteral("bmpExcel"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(20, 90, 40)); p.setBrush(Qt::white); p.drawRect(QRectF(3.5, 1.5, 11, 13));
             // The rules of the sheet are drawn over its full width first; the green tile drawn
             // after them then covers their left part.
             p.setPen(QColor(150, 190, 160)); for (int y = 4; y < 14; y += 3) p.drawLine(QPointF(4, y + 0.5), QPointF(14, y + 0.5));
             p.drawLine(QPointF(9.5, 2), QPointF(9.5, 14));
             p.setPen(Qt::NoPen); p.setBrush(QColor(30, 120, 60)); p.drawRoundedRect(QRectF(0.5, 4, 8, 8), 1, 1);
             QFont f(QStringLiteral("DejaVu Sans")); f.setPixelSize(8); f.setBold(true); p.setFont(f);
             p.setPen(Qt::white); p.drawText(QRectF(0.5, 4, 8, 8), Qt::AlignCenter, QStringLiteral("X")); }); }},
        {QStringLiteral("bmpMailLog"), [] { return Draw(16, 16, [](QPainter& p, int) { Page(p);
             p.setPen(QColor(90, 90, 90)); for (int y = 4; y < 13; y += 2) p.drawLine(QPointF(5, y + 0.5), QPointF(11, y + 0.5)); }); }},
        {QStringLiteral("resbmpstdComment"), [] { return Draw(16, 16, [](QPainter& p, int) {
             p.setPen(QColor(120, 100, 20)); p.setBrush(QColor(255, 240, 150));
             QPainterPath b; b.addRoundedRect(QRectF(1.5, 2.5, 13, 8), 2, 2); b.moveTo(4, 10.5); b.lineTo(4, 14); b.lineTo(7.5, 10.5);
             // The bubble and its tail are two overlapping outlines in one path. simplified()
             // merges them into one, so that no border line is drawn where the tail joins the
             // bubble.
             p.drawPath(b.simplified()); p.setPen(QColor(120, 100, 20));
             p.drawLine(QPointF(4, 5.5), QPointF(12, 5.5)); p.drawLine(QPointF(4, 7.5), QPointF(10, 7.5)); }); }},
        // The logo on the empty frame of the main program: the burst of the
        // application icon on a tile with a sensor's wave fronts.
        {QStringLiteral("bmp_Logo"), [] { return Draw(160, 160, [](QPainter& p, int) {
             p.setPen(Qt::NoPen); p.setBrush(QColor(128, 0, 0)); p.drawRoundedRect(QRectF(0, 0, 160, 160), 22, 22);
             QPen arc(QColor(255, 255, 255, 110)); arc.setWidthF(5); p.setPen(arc); p.setBrush(Qt::NoBrush);
             // The squares share the centre (0, 140) on the left edge of the tile, with radii of
             // 40, 66 and 92. The arcs run from 0 to 90 degrees, so they open to the upper right.
             for (int i = 0; i < 3; ++i) p.drawArc(QRectF(-40 - i * 26, 100 - i * 26, 80 + i * 52, 80 + i * 52), 0, 90 * 16);
             QPen pen(Qt::white); pen.setWidthF(6); pen.setJoinStyle(Qt::RoundJoin); pen.setCapStyle(Qt::RoundCap); p.setPen(pen);
             QPainterPath path; path.moveTo(14, 80);
             for (int x = 15; x <= 146; ++x) {
                 // Dividing by 5 brings x to the scale of MAINICON, whose side is 32 against 160
                 // here. The curve then has the same form as there, with the middle line at 80
                 // instead of 16 and a height of 54 instead of 11, but with five times as many
                 // points. A change of the wave in one picture needs the same change in the other.
                 const double t = x / 5.0;
                 path.lineTo(x, 80 - 54 * std::exp(-(t - 12) * (t - 12) / 30.0) * std::sin(t * 1.4));
             }
             p.drawPath(path); }); }},
        {QStringLiteral("MAINICON"), [] { return Draw(32, 32, [](QPainter& p, int) {
             p.setPen(Qt::NoPen); p.setBrush(QColor(128, 0, 0)); p.drawRoundedRect(QRectF(0, 0, 32, 32), 5, 5);
             QPen pen(Qt::white); pen.setWidthF(2.2); p.setPen(pen);
             QPainterPath path; path.moveTo(3, 16);
             for (int x = 4; x <= 29; ++x) path.lineTo(x, 16 - 11 * std::exp(-(x - 12) * (x - 12) / 30.0) * std::sin(x * 1.4));
             p.drawPath(path); }); }},
    };
    return table;
}

}  // namespace

// Draws the picture at each call, so a caller that needs it often should hold on to the result. An
// unknown name gives a null image. A pair comes back whole, with the disabled copy in the right
// half.
QImage ResourceImage(const QString& name)
{
    const auto& t = Table();
    const auto it = t.find(name);
    return it == t.end() ? QImage() : it->second();
}

// Looks the name up without drawing anything, which makes it cheaper than testing ResourceImage
// for null.
bool HasResourceImage(const QString& name)
{
    return Table().count(name) != 0;
}

// Draws the whole picture to read its tag. An unknown name gives a null image without the text,
// hence false.
bool IsImagePairResource(const QString& name)
{
    return ResourceImage(name).text(QStringLiteral("Layout")) == QLatin1String("ImageAndDisabled");
}

// Returns the picture without a disabled half. The cut is made in device pixels, as
// QImage::width() and copy() count those: a pair at ratio 2 is 64 pixels wide, and its left 32 are
// kept. Single images and the null image of an unknown name pass through unchanged.
QImage ResourceImageOnly(const QString& name)
{
    const QImage img = ResourceImage(name);
    if (img.text(QStringLiteral("Layout")) == QLatin1String("ImageAndDisabled"))
        return img.copy(0, 0, img.width() / 2, img.height());
    return img;
}

// Draws the picture for a screen of the given ratio: a 16-unit image at 1.5 has 24 pixels a side
// but still takes 16 units when painted. An unknown name gives a null image.
QImage ResourceImageAt(const QString& name, qreal Ratio)
{
    struct TRatio {
        // Remembers the ratio at construction, so this object must exist before the assignment
        // below. Its destructor puts the ratio back on any way out, an exception included, and
        // hands a nested call's ratio back to the outer one. Without it, later pictures on this
        // thread would keep this scale.
        qreal Former = GDrawRatio;
        ~TRatio() { GDrawRatio = Former; }
    } back;
    // Zero, negative, infinite and NaN ratios fall back to 1, since NewImage multiplies by the
    // value and converts the product to int.
    GDrawRatio = Ratio > 0 && std::isfinite(Ratio) ? Ratio : 1;
    QImage img = ResourceImageOnly(name);
    img.setDevicePixelRatio(GDrawRatio);  // a copy of a pair's half loses it
    return img;
}

// The icon holds a single pixmap of 32 by 32 units. QPixmap needs the GUI application object, so
// this may be called only once that exists.
QIcon MainIcon()
{
    return QIcon(QPixmap::fromImage(ResourceImage(QStringLiteral("MAINICON"))));
}

// Gives the cursor for one of the cr ids: a standard Qt shape or one drawn here on a 32-unit
// canvas. An unknown id gives the arrow. Like MainIcon, it needs the GUI application object.
QCursor ProgramCursor(int id)
{
    // hx and hy are the hot spot, the point of the picture that counts as the mouse position. They
    // must match the drawing; if a picture is moved, its hot spot has to move along.
    auto make = [](const Painter& paint, int hx, int hy) {
        const QImage img = Draw(32, 32, paint);
        return QCursor(QPixmap::fromImage(img), hx, hy);
    };
    QPen black(Qt::black);
    black.setWidthF(1.5);
    switch (id) {
    case crMagnify:
        // The hot spot (9, 9) is the centre of the lens, a circle of 14 units that starts at 2.
        // The lens fill is partly transparent, so what lies under it can still be seen.
        return make([black](QPainter& p, int) {
            p.setPen(black); p.setBrush(QColor(255, 255, 255, 180)); p.drawEllipse(QRectF(2, 2, 14, 14));
            QPen h(Qt::black); h.setWidthF(3); p.setPen(h); p.drawLine(QPointF(14, 14), QPointF(22, 22)); }, 9, 9);
    case crHandMove:
        return QCursor(Qt::OpenHandCursor);
    case crRectangle:
        // The cross runs from 0 to 16 in both directions and meets at (8, 8), the hot spot. The
        // small shape at the lower right tells the mode; the ellipse and vertex cursors are built
        // in the same way.
        return make([black](QPainter& p, int) { p.setPen(black); p.drawLine(8, 0, 8, 16); p.drawLine(0, 8, 16, 8);
            p.drawRect(QRectF(12, 12, 12, 9)); }, 8, 8);
    case crEllipse:
        return make([black](QPainter& p, int) { p.setPen(black); p.drawLine(8, 0, 8, 16); p.drawLine(0, 8, 16, 8);
            p.drawEllipse(QRectF(12, 12, 12, 9)); }, 8, 8);
    case crMoveRes:
        return QCursor(Qt::SizeAllCursor);
    case crRotate:
        // The arc has its centre at the hot spot (14, 14) and a radius of 10. It runs from 30 to
        // 330 degrees, open on the right, and the short stroke starts at its 30-degree end, near
        // (22.6, 9).
        return make([black](QPainter& p, int) { p.setPen(black); p.drawArc(QRectF(4, 4, 20, 20), 30 * 16, 300 * 16);
            p.drawLine(QPointF(22.6, 9), QPointF(24, 4)); }, 14, 14);
    case crVertex:
        return make([black](QPainter& p, int) { p.setPen(black); p.drawLine(8, 0, 8, 16); p.drawLine(0, 8, 16, 8);
            p.setBrush(Qt::white); p.drawRect(QRectF(14, 14, 6, 6)); }, 8, 8);
    case crDragCopyRes:
        return QCursor(Qt::DragCopyCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}
