#pragma once
// The image list of menus, toolbars and tabs. All lists draw on one image
// collection shared by the program: an image added once under a name serves
// every list at every size. Each list keeps a twin with the disabled (grey,
// faded) versions of its images, named with DisabledSuffix.
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

// The shared collection: every name holds one or more sizes of its image.
class TImageCollection {
public:
    static TImageCollection& Shared();
    void Add(const QString& name, const QImage& image);  // another size of the name, or a new name
    bool Has(const QString& name) const { return FImages.count(name) != 0; }
    bool HasSourceOfSize(const QString& name, const QSize& size) const;
    // The image of that name at the size (the closest source, scaled).
    QImage Image(const QString& name, const QSize& size) const;
    int SourceCount(const QString& name) const;
    void Clear() { FImages.clear(); }

private:
    std::map<QString, std::vector<QImage>> FImages;
};

class TNyImageList : public QObject {
    Q_OBJECT
public:
    enum TIconKind { icNoMask, icMaskedIcon, icAlphaIcon };
    static const QString DisabledSuffix;

    // Owned by the window of AOwner when it is a widget, so the list lives as
    // long as the form; 16 x 16 scaled to the owner's resolution.
    explicit TNyImageList(QObject* AOwner = nullptr);
    ~TNyImageList() override;

    TNyImageList* DisabledImages() const { return FDisabledImages; }
    std::function<void()> OnDestroy;

    int Count() const { return int(FNames.size()); }
    QString Name(int index) const;
    int IndexOf(const QString& name) const;
    QSize Size() const { return FSize; }
    void SetSize(int AWidth, int AHeight);
    void SetScaledSize(int AWidth, int AHeight);

    int Add(const QString& AName, const QImage& AGraphic, bool AForceAdd = false);
    // The image with alpha 0 where a pixel equals AMaskColor (0x00BBGGRR),
    // 255 elsewhere; -1 for no image.
    int AddMasked(const QString& AName, const QImage& ABitmap, uint32_t AMaskColor);
    int AddBmpResource(const QString& ABmpResourceName, bool AHalfSize);
    // A resource of our artwork (resimages.h) with its own alpha: the image
    // without the disabled copy beside it, under AName (the resource name
    // when empty); -1 for an unknown resource.
    int AddMaskedBmpResource(const QString& ABmpResourceName, const QString& AName = {});
    int AddPngResource(const QString& APngResourceName);
    int AddIcon(const QString& AIconName, const QImage& AColor, const QImage& AMask, TIconKind AKind);

    // The image at index at the list's size; null outside the list.
    QImage Image(int index) const;
    bool IsDisabledList() const { return FIsTwin; }
    // Normal and disabled pixmaps of the image.
    QIcon Icon(int index) const;

private:
    TNyImageList(QObject* AOwner, bool twin);
    void Init(QObject* AOwner);
    std::vector<QString> FNames;
    TNyImageList* FDisabledImages = nullptr;
    QSize FSize{16, 16};
    bool FIsTwin = false;
};

// The disabled look: grey, 80 % opacity.
QImage DisabledImage(const QImage& image);
