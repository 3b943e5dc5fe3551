#pragma once
// Reduction of true-colour bitmaps to 2, 16 or 256 colours before they are
// saved in a palette format, with an octree colour quantiser that keeps one
// fixed colour (the transparent colour) as an entry of its own.
#include <QImage>
#include <QVector>
#include <memory>

#include "base/ui/hdctools.h"

class TBitmapRes;

// Octree colour quantiser: at most MaxColors entries (fixed colours
// included), ColorBits levels of the tree (8: every colour exact until the
// tree must be reduced), each pixel mapped to its nearest entry.
class TOctreeQuantizer {
public:
    TOctreeQuantizer(int MaxColors, int ColorBits = 8);
    ~TOctreeQuantizer();
    TOctreeQuantizer(const TOctreeQuantizer&) = delete;
    TOctreeQuantizer& operator=(const TOctreeQuantizer&) = delete;

    // A colour that becomes an entry whatever the image holds (alpha
    // ignored). Add fixed colours before ProcessImage.
    void AddFixedColor(QRgb Color);
    // Adds every pixel of a 24- or 32-bit image.
    void ProcessImage(const QImage& Image);
    // The colour table: the fixed colours first, then the tree's leaves.
    QVector<QRgb> ColorTable() const;
    // The index of the nearest entry of ColorTable.
    int NearestIndex(QRgb Color) const;

private:
    struct TNode;
    void AddColor(QRgb c);
    void Reduce();
    void CollectLeaves(const TNode* n, QVector<QRgb>& out) const;
    int FMaxColors;
    int FColorBits;
    QVector<QRgb> FFixed;
    std::unique_ptr<TNode> FRoot;
    int FLeafCount = 0;
    std::vector<std::vector<TNode*>> FReducible;  // inner nodes per level
    mutable QVector<QRgb> FTable;
    mutable bool FTableValid = false;
};

// Reduces the bitmap to the pixel format: 1 bit makes it monochrome; 4 and
// 8 bits quantise a 24- or 32-bit bitmap (ReduceToPalette); when the format
// still differs it is converted. Unless quantised, FixTransparentColor
// follows.
void ReducePixelFormat(TBitmapRes& ABitmap, TPixelFormat APixelFormat);
// Quantises a 24- or 32-bit bitmap to at most MaxColors (<= 256) palette
// entries in APixelFormat (4 or 8 bits); a transparent bitmap keeps its
// transparent colour as an entry, and that entry becomes its transparent
// colour. Other bitmaps are left alone.
void ReduceToPalette(TBitmapRes& ABitmap, int MaxColors, TPixelFormat APixelFormat);
// For a transparent bitmap: the transparent colour becomes the nearest
// colour the bitmap can hold (an empty bitmap becomes 1 x 1 pixel).
void FixTransparentColor(TBitmapRes& ABitmap);
