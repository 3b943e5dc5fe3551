#include "base/ui/statpan.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>

#include "base/mathutil.h"
#include "base/ui/fminfo.h"
#include "base/ui/hdctools.h"
#include "base/ui/helpintf.h"
#include "base/ui/langcnst.h"
#include "base/ui/resimages.h"

TBitBtnResource::TBitBtnResource(QWidget* parent) : QPushButton(parent)
{
    resize(width(), RoundEven32(25.0 * logicalDpiX() / 96.0));
}

QString TBitBtnResource::ResName(TBitBtnStyle s)
{
    static const char* const names[] = {nullptr,          "bmpglBtnHelp",  "bmpglBtnInfo",  "bmpglBtnPlus",
                                        "bmpglBtnMinus",  "bmpglBtnPrint", "bmpglBtnReport", "bmpglBtnCopy",
                                        "bmpglBtnPaste",  "bmpglBtnSave",  "bmpglBtnOpen",  "bmpglBtnNotepad",
                                        "bmpglBtnDelete"};
    const int i = int(s);
    if (i <= 0 || i >= int(sizeof(names) / sizeof(names[0])))
        return {};
    return QString::fromLatin1(names[i]);
}

void TBitBtnResource::SetBitBtnStyle(TBitBtnStyle s)
{
    FBitBtnStyle = s;
    SetResourceName(ResName(s));
}

void TBitBtnResource::SetResourceName(const QString& name)
{
    FResourceName = name;
    ReloadGlyph();
}

void TBitBtnResource::ReloadGlyph()
{
    if (FResourceName.isEmpty()) {
        setIcon(QIcon());
        return;
    }
    const QImage normal = ResourceImageOnly(FResourceName);
    if (normal.isNull()) {
        setIcon(QIcon());
        return;
    }
    // The disabled copy beside the image, or made from it; both scaled to
    // the button's resolution.
    QImage disabled;
    if (IsImagePairResource(FResourceName)) {
        disabled = ResourceImage(FResourceName).copy(normal.width(), 0, normal.width(), normal.height());
    } else {
        disabled = normal;
        GrayBitmap(disabled, true);
    }
    const double f = logicalDpiX() / 96.0;
    const QSize s(RoundEven32(normal.width() * f), RoundEven32(normal.height() * f));
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal.scaled(s)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(disabled.scaled(s)), QIcon::Disabled);
    setIcon(icon);
    setIconSize(s);
}

void TBitBtnResource::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::ParentChange)
        ReloadGlyph();
}

TBtnInfo::TBtnInfo(QWidget* parent) : TBitBtnResource(parent)
{
    setText(SAboutMenu);
    SetBitBtnStyle(bbsInfo);
    connect(this, &QPushButton::clicked, this, [] { ShowAboutBox(false); });
}

TBtnHelp::TBtnHelp(QWidget* parent) : TBitBtnResource(parent)
{
    setText(SHelpMenu);
    SetBitBtnStyle(bbsHelp);
    connect(this, &QPushButton::clicked, this, [this] {
        if (!FHelpJump.isEmpty())
            ShowHelpKeyword(FHelpJump);
    });
}

bool FilterEditKey(QChar& Key, uint32_t Flags)
{
    const char16_t k = Key.unicode();
    bool accepted;
    if (Flags & kfFileName) {
        static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
        accepted = !forbidden.contains(Key);
    } else {
        accepted = k == 0 || k == 3 || k == 8 || k == 22;  // NUL, Ctrl+C, Backspace, Ctrl+V
        if (!accepted && k <= 255) {
            if ((Flags & kfDigits) && k >= u'0' && k <= u'9')
                accepted = true;
            else if ((Flags & kfMinus) && k == u'-')
                accepted = true;
            else if ((Flags & kfFloat) && (k == u'E' || k == u'e' || Key == QLocale().decimalPoint().front()))
                accepted = true;
        }
    }
    if (!accepted) {
        QApplication::beep();
        Key = QChar(0);
    }
    return accepted;
}

namespace {
class TEditKeyFilter : public QObject {
public:
    TEditKeyFilter(QObject* parent, uint32_t flags) : QObject(parent), FFlags(flags) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            const QString t = ke->text();
            if (t.size() == 1 && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                QChar c = t[0];
                if (c.unicode() >= 32 && !FilterEditKey(c, FFlags))
                    return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    uint32_t FFlags;
};
}  // namespace

void InstallEditKeyFilter(QLineEdit* edit, uint32_t Flags)
{
    if (edit)
        edit->installEventFilter(new TEditKeyFilter(edit, Flags));
}
