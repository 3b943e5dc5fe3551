/*
 * Keeps named images in one program-wide collection and hands them out through lists that store
 * only names and a size. The add methods turn a bitmap, icon or resource into an ARGB image,
 * settle its transparency and end in Add, which files the pixels in the collection and the name in
 * the list. A main list files a grey copy in its twin in the same step, so one index means the
 * same picture in both. Scaling happens on request, in the collection's Image.
 */
#include "base/ui/nyimagelist.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

#include "base/mathutil.h"
#include "base/ui/hdctools.h"
#include "base/ui/resimages.h"

const QString TNyImageList::DisabledSuffix = QStringLiteral("_Disabled");

// ================================================================ collection

TImageCollection& TImageCollection::Shared()
{
    static TImageCollection shared;
    return shared;
}

void TImageCollection::Add(const QString& name, const QImage& image)
{
    // Indexing creates the entry for a new name. An image of a size already held replaces the old
    // one, so a name has at most one source per size, and the new pixels show in every list that
    // uses the name.
    auto& v = FImages[name];
    for (QImage& existing : v)
        if (existing.size() == image.size()) {
            existing = image;
            return;
        }
    v.push_back(image);
}

bool TImageCollection::HasSourceOfSize(const QString& name, const QSize& size) const
{
    const auto it = FImages.find(name);
    if (it == FImages.end())
        return false;
    for (const QImage& i : it->second)
        if (i.size() == size)
            return true;
    return false;
}

int TImageCollection::SourceCount(const QString& name) const
{
    const auto it = FImages.find(name);
    return it == FImages.end() ? 0 : int(it->second.size());
}

// With sources 16, 32 and 48 wide and square, a request for 24 moves from 16 to 32 and stays
// there, then scales down; a request for 64 ends at 48 and scales up.
QImage TImageCollection::Image(const QString& name, const QSize& size) const
{
    const auto it = FImages.find(name);
    if (it == FImages.end() || it->second.empty())
        return {};
    const QImage* best = nullptr;
    for (const QImage& i : it->second) {
        if (i.size() == size)
            return i;
        // Prefer the smallest source at least as large, else the largest.
        if (!best)
            best = &i;
        else {
            const bool iBig = i.width() >= size.width() && i.height() >= size.height();
            const bool bBig = best->width() >= size.width() && best->height() >= size.height();
            if ((iBig && (!bBig || i.width() < best->width())) || (!iBig && !bBig && i.width() > best->width()))
                best = &i;
        }
    }
    // The aspect ratio is kept, so the result can be smaller than asked on one side: a 32 x 16
    // source asked for at 16 x 16 gives 16 x 8.
    return best->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

namespace {

// The colour of the bottom-left pixel, which is the transparent colour of
// artwork without a mask.
TColor BottomLeftColor(const QImage& image)
{
    const QRgb c = image.pixel(0, image.height() - 1);
    return RGBColor(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)));
}

// The image with the alpha of each pixel taken from the mask of the same
// size: white is transparent, black opaque.
QImage AlphaFromMask(QImage image, const QImage& mask)
{
    // Only the mask's red channel counts, and the image's earlier alpha is lost: red 255 gives
    // alpha 0, red 128 gives 127. The caller must have checked that the sizes match.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QImage m = mask.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), 255 - qRed(m.pixel(x, y))));
        }
    return image;
}

}  // namespace

QImage DisabledImage(const QImage& image)
{
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    GrayBitmap(grey, false);
    QImage out(grey.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the grey copy is blended in.
    // An opaque pixel ends with alpha 204 (0.8 of 255).
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(0.8);
    p.drawImage(0, 0, grey);
    return out;
}

// ================================================================ list

TNyImageList::TNyImageList(QObject* AOwner) : TNyImageList(AOwner, false) {}

// The twin flag ends the recursion: a twin gets no twin of its own, so its FDisabledImages stays
// null.
TNyImageList::TNyImageList(QObject* AOwner, bool twin) : QObject(nullptr), FIsTwin(twin)
{
    Init(AOwner);
    if (!twin) {
        FDisabledImages = new TNyImageList(AOwner, true);
        FDisabledImages->setParent(this);
        FDisabledImages->FSize = FSize;
        // If the twin is deleted first, this clears the pointer that the other methods test.
        FDisabledImages->OnDestroy = [this] { FDisabledImages = nullptr; };
    }
}

void TNyImageList::Init(QObject* AOwner)
{
    if (auto* w = qobject_cast<QWidget*>(AOwner)) {
        setParent(w->window());
        // 96 dpi counts as 100 %: at 120 dpi f is 1.25 and the size 20 x 20. With an owner that is
        // no widget the size stays 16 x 16.
        const double f = w->logicalDpiX() / 96.0;
        FSize = QSize(RoundEven32(16 * f), RoundEven32(16 * f));
    } else {
        setParent(AOwner);
    }
}

TNyImageList::~TNyImageList()
{
    // Deleted here and not left to the QObject base as a child, because the twin's OnDestroy
    // writes to FDisabledImages, which must still exist then.
    delete FDisabledImages;
    if (OnDestroy)
        OnDestroy();
}

QString TNyImageList::Name(int index) const
{
    return (index >= 0 && index < Count()) ? FNames[size_t(index)] : QString();
}

int TNyImageList::IndexOf(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FNames[size_t(i)] == name)
            return i;
    return -1;
}

void TNyImageList::SetSize(int AWidth, int AHeight)
{
    FSize = QSize(AWidth, AHeight);
    if (FDisabledImages)
        FDisabledImages->SetSize(AWidth, AHeight);
}

void TNyImageList::SetScaledSize(int AWidth, int AHeight)
{
    // The parent is the window set in Init. A twin's parent is a list, so the factor stays 1
    // there; the main list passes it finished pixels through SetSize.
    double f = 1.0;
    if (auto* w = qobject_cast<QWidget*>(parent()))
        f = w->logicalDpiX() / 96.0;
    SetSize(RoundEven32(AWidth * f), RoundEven32(AHeight * f));
}

int TNyImageList::Add(const QString& AName, const QImage& AGraphic, bool AForceAdd)
{
    if (AGraphic.isNull())
        return -1;
    TImageCollection& col = TImageCollection::Shared();
    if (!AForceAdd) {
        // Reuse: the list has the name and the collection holds a source of
        // exactly this size under it.
        const int i = IndexOf(AName);
        // On reuse the stored pixels stay, even if AGraphic differs. The same name in a new size
        // gets a further index, though both indexes then look up the same name.
        if (i >= 0 && col.HasSourceOfSize(AName, AGraphic.size()))
            return i;
    }
    const QImage img = AGraphic.convertToFormat(QImage::Format_ARGB32);
    col.Add(AName, img);
    FNames.push_back(AName);
    // Both lists grow together; Icon relies on equal indexes.
    if (FDisabledImages) {
        const QString dn = AName + DisabledSuffix;
        col.Add(dn, DisabledImage(img));
        FDisabledImages->FNames.push_back(dn);
    }
    return Count() - 1;
}

int TNyImageList::AddMasked(const QString& AName, const QImage& ABitmap, uint32_t AMaskColor)
{
    if (ABitmap.isNull())
        return -1;
    QImage img = ABitmap.convertToFormat(QImage::Format_ARGB32);
    // Swaps the byte order from 0x00BBGGRR to Qt's 0xAARRGGBB: 0x00FF8000 becomes 0xFF0080FF.
    const QRgb mask = qRgb(AMaskColor & 0xFF, (AMaskColor >> 8) & 0xFF, (AMaskColor >> 16) & 0xFF);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // The incoming alpha is overwritten, so the colour alone decides what is transparent.
            const QRgb c = line[x] | 0xFF000000u;
            line[x] = (c & 0xFFFFFF) == (mask & 0xFFFFFF) ? (c & 0xFFFFFF) : c;
        }
    }
    return Add(AName, img, false);
}

int TNyImageList::AddBmpResource(const QString& ABmpResourceName, bool AHalfSize)
{
    QImage img = ResourceImage(ABmpResourceName);
    if (img.isNull())
        return -1;
    // Keeps the left half, so 32 x 16 becomes 16 x 16.
    if (AHalfSize)
        img = img.copy(0, 0, img.width() / 2, img.height());
    return AddMasked(ABmpResourceName, img, BottomLeftColor(img));
}

int TNyImageList::AddMaskedBmpResource(const QString& ABmpResourceName, const QString& AName)
{
    // Our artwork carries its transparency in its alpha channel; a disabled
    // copy beside the image is left out (the twin list makes its own).
    const QImage img = ResourceImageOnly(ABmpResourceName);
    if (img.isNull())
        return -1;
    return Add(AName.isEmpty() ? ABmpResourceName : AName, img, false);
}

int TNyImageList::AddPngResource(const QString& APngResourceName)
{
    const QImage img = ResourceImage(APngResourceName);
    if (img.isNull())
        return -1;
    return Add(APngResourceName, img, false);
}

int TNyImageList::AddIcon(const QString& AIconName, const QImage& AColor, const QImage& AMask, TIconKind AKind)
{
    if (AColor.isNull())
        return -1;
    const QImage c = AColor.convertToFormat(QImage::Format_ARGB32);
    switch (AKind) {
    case icNoMask:
        return AddMasked(AIconName, c, BottomLeftColor(c));
    case icMaskedIcon:
        // A null mask has another size too and is refused here.
        if (AMask.size() != c.size())
            return -1;
        return Add(AIconName, AlphaFromMask(c, AMask), false);
    case icAlphaIcon:
        return Add(AIconName, c, false);
    }
    return -1;
}

QImage TNyImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    // Looked up by name at each call, so a changed size or a replaced source shows at the next
    // call.
    return TImageCollection::Shared().Image(FNames[size_t(index)], FSize);
}

QIcon TNyImageList::Icon(int index) const
{
    QIcon icon;
    const QImage n = Image(index);
    if (n.isNull())
        return icon;
    icon.addPixmap(QPixmap::fromImage(n), QIcon::Normal);
    if (FDisabledImages) {
        const QImage d = FDisabledImages->Image(index);
        if (!d.isNull())
            icon.addPixmap(QPixmap::fromImage(d), QIcon::Disabled);
    }
    return icon;
}
