/*
 * Reduces bitmaps to a small colour table and keeps the transparent colour in step with it.
 * ReducePixelFormat chooses the way: monochrome conversion, quantising or a plain format change.
 * ReduceToPalette gives the transparent colour to a TOctreeQuantizer as a fixed entry, feeds it
 * the pixels, takes the table and maps each pixel to its nearest entry. The quantiser's tree
 * shrinks while colours are added, and the table is built from its leaves on demand.
 */
#include "diagram/palettelibrary.h"

#include <QHash>
#include <algorithm>

#include "diagram/fmoptjpg.h"

namespace {

// Squared RGB distance, alpha left out; the largest, 3 * 255 * 255 = 195075, fits an int. On a tie
// the lower index wins. An empty table gives 0, which a caller must not use as an index.
int NearestTableIndex(const QVector<QRgb>& table, QRgb c)
{
    int best = 0, bestDist = INT32_MAX;
    for (int i = 0; i < table.size(); ++i) {
        const int dr = qRed(table[i]) - qRed(c), dg = qGreen(table[i]) - qGreen(c), db = qBlue(table[i]) - qBlue(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

// ================================================================== octree

struct TOctreeQuantizer::TNode {
    // A leaf holds the sums and the count of the pixels that ended in it; dividing them gives its
    // colour. An inner node's sums stay 0 until Reduce makes it a leaf.
    bool Leaf = false;
    uint64_t R = 0, G = 0, B = 0;
    uint64_t Count = 0;
    std::unique_ptr<TNode> Child[8];
};

TOctreeQuantizer::TOctreeQuantizer(int MaxColors, int ColorBits)
    : FMaxColors(std::clamp(MaxColors, 1, 256)), FColorBits(std::clamp(ColorBits, 1, 8)), FRoot(new TNode),
      FReducible(size_t(FColorBits))
{
    // The lists point at nodes they do not own. Reduce takes a node off its list before making it
    // a leaf, so no entry is left pointing at a freed node.
    FReducible[0].push_back(FRoot.get());
}

TOctreeQuantizer::~TOctreeQuantizer() = default;

void TOctreeQuantizer::AddFixedColor(QRgb Color)
{
    const QRgb c = Color | 0xFF000000u;
    if (!FFixed.contains(c) && FFixed.size() < FMaxColors)
        FFixed.append(c);
    FTableValid = false;
}

void TOctreeQuantizer::AddColor(QRgb c)
{
    TNode* n = FRoot.get();
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    for (int level = 0; level < FColorBits && !n->Leaf; ++level) {
        const int shift = 7 - level;
        // One bit of each channel, highest first, picks the child. For (200, 100, 50) the top bits
        // 1, 0, 0 give 4 and the next bits 1, 1, 0 give 6.
        const int idx = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
        std::unique_ptr<TNode>& child = n->Child[idx];
        if (!child) {
            child = std::make_unique<TNode>();
            if (level + 1 == FColorBits) {
                child->Leaf = true;
                ++FLeafCount;
            } else {
                FReducible[size_t(level + 1)].push_back(child.get());
            }
        }
        n = child.get();
    }
    n->R += uint64_t(r);
    n->G += uint64_t(g);
    n->B += uint64_t(b);
    ++n->Count;
    // Fixed colours use up table entries, so the tree gets the rest. At least one leaf is allowed:
    // with a room of 0 the loop would not end once the root had become the last leaf.
    const int room = std::max(1, FMaxColors - int(FFixed.size()));
    while (FLeafCount > room)
        Reduce();
}

// Merges the children of the deepest inner node into it.
void TOctreeQuantizer::Reduce()
{
    // No inner node lies below the deepest filled level, so the children of the node taken there
    // are leaves and their sums are complete.
    int level = FColorBits - 1;
    while (level > 0 && FReducible[size_t(level)].empty())
        --level;
    if (FReducible[size_t(level)].empty())
        return;
    TNode* n = FReducible[size_t(level)].back();
    FReducible[size_t(level)].pop_back();
    int children = 0;
    for (auto& c : n->Child) {
        if (!c)
            continue;
        n->R += c->R;
        n->G += c->G;
        n->B += c->B;
        n->Count += c->Count;
        c.reset();
        ++children;
    }
    n->Leaf = true;
    // The children vanish and n becomes a leaf: merging 3 children lowers the count by 2. A single
    // child lowers it by nothing, which is why AddColor calls this in a loop.
    FLeafCount -= children - 1;
    FTableValid = false;
}

void TOctreeQuantizer::ProcessImage(const QImage& Image)
{
    const QImage img = (Image.format() == QImage::Format_RGB32 || Image.format() == QImage::Format_ARGB32)
                           ? Image
                           : Image.convertToFormat(QImage::Format_RGB32);
    QVector<QRgb> fixed;
    for (QRgb c : FFixed)
        fixed.append(c & 0x00FFFFFFu);
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x] & 0x00FFFFFFu;
            if (!fixed.isEmpty() && fixed.contains(c))
                continue;  // a fixed colour has an entry of its own
            AddColor(c);
        }
    }
    FTableValid = false;
}

void TOctreeQuantizer::CollectLeaves(const TNode* n, QVector<QRgb>& out) const
{
    if (n->Leaf) {
        if (n->Count > 0) {
            const uint64_t k = n->Count;
            // Adding half the count rounds to the nearest value: a sum of 5 over 2 pixels gives (5
            // + 1) / 2 = 3.
            out.append(qRgb(int((n->R + k / 2) / k), int((n->G + k / 2) / k), int((n->B + k / 2) / k)));
        }
        return;
    }
    for (const auto& c : n->Child)
        if (c)
            CollectLeaves(c.get(), out);
}

QVector<QRgb> TOctreeQuantizer::ColorTable() const
{
    if (!FTableValid) {
        FTable = FFixed;
        CollectLeaves(FRoot.get(), FTable);
        // An empty image still yields one entry, so an index from NearestIndex is valid in the
        // table.
        if (FTable.isEmpty())
            FTable.append(qRgb(0, 0, 0));
        FTableValid = true;
    }
    return FTable;
}

int TOctreeQuantizer::NearestIndex(QRgb Color) const { return NearestTableIndex(ColorTable(), Color); }

// ============================================================ reductions

namespace {

int FormatBits(TPixelFormat pf)
{
    switch (pf) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit: return 15;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    default: return 32;
    }
}

QRgb ToQRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
TColor ToTColor(QRgb c) { return RGBColor(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))); }

}  // namespace

void ReduceToPalette(TBitmapRes& ABitmap, int MaxColors, TPixelFormat APixelFormat)
{
    const TPixelFormat present = ABitmap.PixelFormat();
    if ((present != TPixelFormat::pf24bit && present != TPixelFormat::pf32bit) || MaxColors > 256 || MaxColors < 1 ||
        ABitmap.Empty())
        return;
    if (APixelFormat == TPixelFormat::pf4bit)
        MaxColors = std::min(MaxColors, 16);
    TOctreeQuantizer q(MaxColors, 8);
    // The fixed entry gets index 0, so pixels of exactly this colour find it at distance 0.
    if (ABitmap.Transparent())
        q.AddFixedColor(ToQRgb(ABitmap.TransparentColor()));
    const QImage src = ABitmap.Image().convertToFormat(QImage::Format_RGB32);
    q.ProcessImage(src);
    const QVector<QRgb> table = q.ColorTable();

    QImage dst(src.width(), src.height(), QImage::Format_Indexed8);
    if (dst.isNull())
        return;
    dst.setColorTable(table);
    // The table search runs once for each distinct colour; further pixels take the index from
    // here.
    QHash<QRgb, uchar> cache;
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* d = dst.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            const QRgb c = s[x] | 0xFF000000u;
            auto it = cache.constFind(c);
            if (it == cache.constEnd())
                it = cache.insert(c, uchar(q.NearestIndex(c)));
            d[x] = *it;
        }
    }
    TBitmapRes result;
    result.AssignRes(&ABitmap);
    result.SetImage(dst);
    result.SetPixelFormat(APixelFormat);
    result.SetTransparent(ABitmap.Transparent());
    if (ABitmap.Transparent())
        result.SetTransparentColor(ToTColor(table[q.NearestIndex(ToQRgb(ABitmap.TransparentColor()))]));
    ABitmap.Assign(result);
}

void FixTransparentColor(TBitmapRes& ABitmap)
{
    if (!ABitmap.Transparent())
        return;
    if (ABitmap.Empty())
        ABitmap.SetSize(1, 1);
    const QImage& img = ABitmap.Image();
    const QRgb want = ToQRgb(ABitmap.TransparentColor());
    QRgb got = want;
    if (img.colorCount() > 0) {
        got = img.colorTable()[NearestTableIndex(img.colorTable(), want)];
    } else {
        // Without a colour table, a single pixel of the same format stores the colour and hands
        // back what the format kept of it.
        QImage px(1, 1, img.format());
        px.setPixelColor(0, 0, QColor::fromRgb(want));
        got = px.pixel(0, 0);
    }
    ABitmap.SetTransparentColor(ToTColor(got));
}

void ReducePixelFormat(TBitmapRes& ABitmap, TPixelFormat APixelFormat)
{
    int maxColors = 0;
    switch (APixelFormat) {
    case TPixelFormat::pf1bit: maxColors = 2; break;
    case TPixelFormat::pf4bit: maxColors = 16; break;
    case TPixelFormat::pf8bit: maxColors = 256; break;
    default: break;
    }
    bool quantised = false;
    const TPixelFormat present = ABitmap.PixelFormat();
    if (maxColors > 0 && FormatBits(APixelFormat) < FormatBits(present)) {
        if (APixelFormat == TPixelFormat::pf1bit) {
            ABitmap.SetPixelFormat(TPixelFormat::pf1bit);
        } else {
            // A 15- or 16-bit bitmap comes back from ReduceToPalette unchanged, so quantised stays
            // false: the conversion below makes its palette, and the transparent colour must then
            // be matched to it.
            quantised = present == TPixelFormat::pf24bit || present == TPixelFormat::pf32bit;
            ReduceToPalette(ABitmap, maxColors, APixelFormat);
        }
    }
    if (ABitmap.PixelFormat() != APixelFormat)
        ABitmap.SetPixelFormat(APixelFormat);
    if (!quantised)
        FixTransparentColor(ABitmap);
}
