#pragma once
// The program's own artwork, drawn by code: button glyphs (normal and
// disabled image side by side), the mail and web images, the logo, the
// application icon and the cursors. Looked up by resource name.
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QString>

// Every image has its own alpha channel (no mask bitmaps). Button glyphs
// hold the image and its disabled copy side by side (twice as wide as high);
// every other resource is one image.

// The image of a resource name as stored; a null image for an unknown name.
QImage ResourceImage(const QString& name);
bool HasResourceImage(const QString& name);
// True for a resource of an image beside its disabled copy.
bool IsImagePairResource(const QString& name);
// The image of a resource without a disabled copy beside it: the left half
// of an image pair, else the whole image; null for an unknown name.
QImage ResourceImageOnly(const QString& name);
// The same drawn for a device pixel ratio: its pixels are the size times
// Ratio, and it carries Ratio, so it shows sharp on a screen of that ratio.
QImage ResourceImageAt(const QString& name, qreal Ratio);
// The application icon "MAINICON".
QIcon MainIcon();

// Program cursors by number (92 to 100); the arrow for other numbers.
enum : int {
    crDragCopyRes = 92,
    crVertex = 93,
    crRotate = 94,
    crMoveRes = 95,
    crEllipse = 96,
    crRectangle = 97,
    crHandMove = 98,
    crMagnify = 100,
};
QCursor ProgramCursor(int id);
