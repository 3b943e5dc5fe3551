/*
 * Supplies glyph buttons, checked number and file-name edits, and two self-arranging display
 * widgets. A button turns its style into a resource name and that into an icon for its resolution.
 * FilterEditKey judges single typed characters, while EditTextToFloat and EditTextToInt check a
 * whole text and show a message on failure. Inside ConnectEditExit such a message leads to
 * RefuseEdit, which arms one application-wide guard and returns the focus to the edit. The status
 * panel and the group button place their children in AlignControls, which runs again after a
 * resize, a font change and the setters that alter the layout.
 */
#include "base/ui/statpan.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>

#include "base/fileclas.h"
#include "base/mathutil.h"
#include "base/ui/fminfo.h"
#include "base/ui/hdctools.h"
#include "base/ui/helpintf.h"
#include "base/ui/langcnst.h"
#include "base/ui/prompt.h"
#include "base/ui/resimages.h"

TBitBtnResource::TBitBtnResource(QWidget* parent) : QPushButton(parent)
{
    // The height is 25 at 96 dpi, so 50 at 192 dpi; the width stays as it was.
    resize(width(), RoundEven32(25.0 * logicalDpiX() / 96.0));
}

QString TBitBtnResource::ResName(TBitBtnStyle s)
{
    // Indexed by the value of TBitBtnStyle, so the order here must match the enum; the null entry
    // stands for bbsCustom.
    static const char* const names[] = {nullptr,          "bmpglBtnHelp",  "bmpglBtnInfo",  "bmpglBtnPlus",
                                        "bmpglBtnMinus",  "bmpglBtnPrint", "bmpglBtnReport", "bmpglBtnCopy",
                                        "bmpglBtnPaste",  "bmpglBtnSave",  "bmpglBtnOpen",  "bmpglBtnNotepad",
                                        "bmpglBtnDelete"};
    const int i = int(s);
    // bbsCustom and values outside the table give an empty name, which ReloadGlyph turns into a
    // button without an icon.
    if (i <= 0 || i >= int(sizeof(names) / sizeof(names[0])))
        return {};
    return QString::fromLatin1(names[i]);
}

void TBitBtnResource::SetBitBtnStyle(TBitBtnStyle s)
{
    FBitBtnStyle = s;
    SetResourceName(ResName(s));
}

// Leaves FBitBtnStyle alone, so a name set directly can differ from the one the style stands for.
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
        // The disabled copy begins where the left half ends: in a pair of 32 x 16 the normal image
        // is 16 wide and the copy is taken from x = 16.
        disabled = ResourceImage(FResourceName).copy(normal.width(), 0, normal.width(), normal.height());
    } else {
        // QImage copies its pixels on the first write, so graying this one leaves normal as it
        // was.
        disabled = normal;
        GrayBitmap(disabled, true);
    }
    const double f = logicalDpiX() / 96.0;
    const QSize s(RoundEven32(normal.width() * f), RoundEven32(normal.height() * f));
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal.scaled(s)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(disabled.scaled(s)), QIcon::Disabled);
    setIcon(icon);
    // The icon size equals the size of the scaled pixmaps, so the glyph is not scaled a second
    // time when drawn.
    setIconSize(s);
}

void TBitBtnResource::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    // A new parent can bring another logicalDpiX, on which the glyph's size depends.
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
    // FHelpJump is read at the click, so SetHelpJump may be called at any time before; while it is
    // empty the button does nothing.
    connect(this, &QPushButton::clicked, this, [this] {
        if (!FHelpJump.isEmpty())
            ShowHelpKeyword(FHelpJump);
    });
}

bool FilterEditKey(QChar& Key, uint32_t Flags)
{
    const char16_t k = Key.unicode();
    bool accepted;
    // kfFileName overrides the other flags: here everything outside the forbidden set passes,
    // control characters included.
    if (Flags & kfFileName) {
        static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
        accepted = !forbidden.contains(Key);
    } else {
        accepted = k == 0 || k == 3 || k == 8 || k == 22;  // NUL, Ctrl+C, Backspace, Ctrl+V
        if (!accepted && k <= 255) {
            // The flags add up. An exponent such as "1e-5" needs kfMinus besides kfFloat and
            // kfDigits, because kfFloat alone does not admit the sign.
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
// Applies FilterEditKey to the key presses of one edit. It is a child of that edit and is deleted
// with it.
class TEditKeyFilter : public QObject {
public:
    TEditKeyFilter(QObject* parent, uint32_t flags) : QObject(parent), FFlags(flags) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            const QString t = ke->text();
            // Cursor and function keys carry no text, and Ctrl or Alt combinations are shortcuts;
            // they all go on to the edit unchecked.
            if (t.size() == 1 && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                QChar c = t[0];
                // Characters below 32, such as Enter, Tab and Backspace, pass without a beep.
                // FilterEditKey changes only the copy c, so a refused key is stopped by returning
                // true, not by the NUL.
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
    // A second call adds another filter, and a character then has to be accepted by both.
    if (edit)
        edit->installEventFilter(new TEditKeyFilter(edit, Flags));
}

// --- shortening texts to a width -------------------------------------------------

bool EditTextToFloat(const QString& Text, double& Value)
{
    const QString t = Text.trimmed();
    bool ok = false;
    // The default locale's reading comes first; the C locale is tried only when that fails, which
    // lets "1.5" through where the separator is a comma.
    double d = QLocale().toDouble(t, &ok);
    if (!ok)
        d = QLocale::c().toDouble(t, &ok);
    // Infinity and NaN count as failures too, even where the conversion itself reports success.
    if (!ok || !std::isfinite(d)) {
        ShowError(QStringLiteral("'%1' is not a valid floating point value").arg(Text));
        return false;
    }
    Value = d;
    return true;
}

bool EditTextToInt(const QString& Text, int64_t& Value)
{
    bool ok = false;
    // Read as 64 bits so that the range can be tested afterwards: 2147483648 converts but is
    // refused, 2147483647 passes. QString reads by C locale rules, so group separators are
    // refused.
    const qlonglong v = Text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX) {
        ShowError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
        return false;
    }
    Value = v;
    return true;
}

namespace {

// A refusal holds until the event it came from has been handled (a key
// press goes on to the edit's parents, a click's press to its button);
// until the user's next key or mouse press a button's release that would
// click it is dropped.
class TRefusalGuard : public QObject {
public:
    static TRefusalGuard& Instance()
    {
        // Made on first use, so the QApplication must exist by then, which also owns it.
        static TRefusalGuard* guard = new TRefusalGuard(qApp);
        return *guard;
    }
    void Arm(QWidget* AWindow)
    {
        // FArmed tells whether the filter is installed. It outlasts FPending, because the button's
        // release comes in a later event than the press.
        if (!FArmed)
            qApp->installEventFilter(this);
        FArmed = true;
        FPending = true;
        FWindow = AWindow;
        // The zero timer fires once control is back in the event loop, so FPending covers the rest
        // of the current event's handling.
        QTimer::singleShot(0, this, [this] { FPending = false; });
    }
    // (only the window of the refused edit is held)
    bool Pending(const QWidget* AWindow) const
    {
        // FWindow becomes null when the window is destroyed or when no edit was given; then only a
        // query without a window finds the refusal pending.
        return FPending && (!AWindow || (FWindow && AWindow->window() == FWindow));
    }

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // (the event being handled passes the filter again on its way
            // to the edit's parents: only a later one ends the guard)
            if (!FPending) {
                FArmed = false;
                qApp->removeEventFilter(this);
            }
            break;
        case QEvent::MouseButtonRelease:
            // Example: a click on OK takes the focus from an edit with a bad value. The press has
            // put the button down, the refusal follows, and this release would click it. Raising
            // the button and swallowing the release prevents that.
            if (auto* b = qobject_cast<QAbstractButton*>(AObject); b && b->isDown()) {
                b->setDown(false);
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;
    bool FArmed = false;
    bool FPending = false;
    QPointer<QWidget> FWindow;
};

}  // namespace

void RefuseEdit(QLineEdit* AEdit)
{
    // Armed at once, not in the timer below, because the event that left the edit is still on its
    // way to other handlers. A null edit arms the guard as well.
    TRefusalGuard::Instance().Arm(AEdit ? AEdit->window() : nullptr);
    if (!AEdit)
        return;
    // (after the event that left the edit: a click's focus change is done)
    QTimer::singleShot(0, AEdit, [AEdit] {
        // A message box may have taken the activation, and focus set in an inactive window would
        // not receive the keys.
        if (QWidget* w = AEdit->window(); w && !w->isActiveWindow())
            w->activateWindow();
        AEdit->setFocus(Qt::OtherFocusReason);
        AEdit->selectAll();
    });
    // After Enter the edit still has the focus, so its text can be selected without waiting for
    // the timer.
    if (AEdit->hasFocus())
        AEdit->selectAll();
}

bool EditRefusalPending(const QWidget* AWindow)
{
    return TRefusalGuard::Instance().Pending(AWindow);
}

void ConnectEditExit(QLineEdit* AEdit, QObject* AContext, std::function<void()> AExit)
{
    QObject::connect(AEdit, &QLineEdit::editingFinished, AContext, [AEdit, AExit = std::move(AExit)] {
        // AExit needs no return value: any prompt it shows raises the count. With 4 before and 5
        // after, the value is refused; with 4 and 4 it stands.
        const uint64_t before = PromptsShown();
        AExit();
        if (PromptsShown() != before)
            RefuseEdit(AEdit);
    });
}

QString FormatFloatLocal(const char* Format, double Value)
{
    // The format must take exactly one double. asprintf writes "." in every locale, so 1.5 with
    // "%0.3f" gives "1.500" and, for a comma locale, "1,500". The replacement also hits a "." in
    // the format's literal text.
    QString s = QString::asprintf(Format, Value);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        s.replace(QLatin1Char('.'), point);
    return s;
}

QString FitPathToWidth(const QFontMetrics* fm, const QString& AText, int AMaxWidth)
{
    if (!fm || !AText.contains(QLatin1Char('/')))
        return AText;
    // Tries every length from the full one downwards, so the first form that fits is the longest.
    for (int n = int(AText.size()); n >= 1; --n) {
        const QString candidate = ShortenPathText(AText, n);
        if (fm->horizontalAdvance(candidate) <= AMaxWidth)
            return candidate;
    }
    // Can still be too wide; SetLbCaption therefore passes the result on to CutTextToWidth.
    return ShortenPathText(AText, 1);
}

void CutTextToWidth(QLabel* ALabel, const QString& AText, int AMaxWidth)
{
    if (!ALabel)
        return;
    const QFontMetrics fm(ALabel->font());
    QString s = AText;
    // "abcdef" is tried whole, then as "abcde...", "abcd..." and so on down to "a...", which stays
    // even if too wide. A text of one character is never cut.
    for (qsizetype k = AText.size() - 1; k >= 1 && fm.horizontalAdvance(s) > AMaxWidth; --k)
        s = AText.left(k) + QStringLiteral("...");
    ALabel->setText(s);
}

// --- TPanelStatus ----------------------------------------------------------------------

namespace {

void SetLabelColor(QLabel* label, const QColor& c)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

} // namespace

// FLbStatus is a child of FPnStatus but is declared before it, so it starts as null and is made in
// the body. AlignControls uses all three children and has to come last.
TPanelStatus::TPanelStatus(QWidget* parent)
    : QFrame(parent), FLbStatus(nullptr), FLbHeader(new QLabel(this)), FPnStatus(new QFrame(this))
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
    // Plain text keeps a "<" or "&" in the text from being read as markup or a shortcut.
    FLbHeader->setTextFormat(Qt::PlainText);
    FLbHeader->setText(QStringLiteral("Status:"));
    FLbHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLbHeader->setContentsMargins(0, 0, 0, 0);
    FPnStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FLbStatus = new QLabel(FPnStatus);
    FLbStatus->setTextFormat(Qt::PlainText);
    FLbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLbStatus->setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    AlignControls();
}

int TPanelStatus::Scaled(int v) const
{
    return RoundEven32(v * logicalDpiX() / 96.0);
}

QString TPanelStatus::Caption() const
{
    return FLbStatus->text();
}

void TPanelStatus::SetCaption(const QString& AText)
{
    FLbStatus->setText(AText);
    // A new text can wrap to another number of lines, which changes the panel's height.
    AlignControls();
}

QString TPanelStatus::Header() const
{
    return FLbHeader->text();
}

void TPanelStatus::SetHeader(const QString& AText)
{
    if (AText == FLbHeader->text())
        return;
    FLbHeader->setText(AText);
    AlignControls();
}

void TPanelStatus::SetHeaderWidth(int AWidth)
{
    FHeaderWidth = AWidth;
    AlignControls();
}

QColor TPanelStatus::TextColor() const
{
    return FLbStatus->palette().color(QPalette::WindowText);
}

void TPanelStatus::SetTextColor(const QColor& AColor)
{
    // Compared with the panel's color at this moment; setting that same color counts as having no
    // color of its own.
    FOwnTextColor = AColor != palette().color(QPalette::WindowText);
    SetLabelColor(FLbStatus, AColor);
}

// The inner panel: its frame, padding 4 above and below, and the status
// text wrapped to the width it has, one line at least ("jI" covers ascent
// and descent of an empty text).
int TPanelStatus::InnerHeight() const
{
    const QFontMetrics fm(FLbStatus->font());
    int text = fm.boundingRect(QStringLiteral("jI") + FLbStatus->text()).height();
    // Before the first layout FTextWidth is 0 and one line is assumed. The rectangle is so high
    // that only its width limits the wrapping.
    if (FTextWidth > 0)
        text = std::max(text, fm.boundingRect(QRect(0, 0, FTextWidth, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft,
                                              FLbStatus->text())
                                  .height());
    return 2 * FPnStatus->frameWidth() + std::max(text, fm.height());
}

QSize TPanelStatus::sizeHint() const
{
    // A long text wraps: the panel asks for the width of a short one.
    const int pad = Scaled(4);
    // At 96 dpi a text 500 pixels wide counts as 200, one of 120 as 120.
    const int text = std::min(QFontMetrics(FLbStatus->font()).horizontalAdvance(FLbStatus->text()), Scaled(200));
    const int w = FLbHeader->sizeHint().width() + Scaled(4) + text + 2 * pad + 2 * frameWidth() + Scaled(8) +
                  2 * FPnStatus->frameWidth();
    // The height rests on FTextWidth from the last AlignControls, not on the width returned here.
    return QSize(w, InnerHeight() + 2 * pad + 2 * frameWidth());
}

void TPanelStatus::AlignControls()
{
    const int pad = Scaled(4);
    const QRect client = contentsRect().adjusted(pad, pad, -pad, -pad);
    const int headerW = FHeaderWidth > 0 ? Scaled(FHeaderWidth) : FLbHeader->sizeHint().width();
    // A fixed header width already includes the gap, a measured one gets 4 more. At 96 dpi with
    // client.left() 6, a fixed 60 puts the inner panel at 66, and a header text 40 wide puts it at
    // 50.
    const int left = FHeaderWidth > 0 ? client.left() + Scaled(FHeaderWidth) : client.left() + headerW + Scaled(4);
    const int innerW = std::max(0, client.right() + 1 - left);
    // Padding 4 at left and right inside the inner panel.
    FTextWidth = std::max(1, innerW - 2 * FPnStatus->frameWidth() - 2 * Scaled(4));
    // InnerHeight wraps to FTextWidth, so that has to be set first.
    const int inner = InnerHeight();
    FLbHeader->setGeometry(client.left(), client.top(), headerW, inner);
    FPnStatus->setGeometry(left, client.top(), innerW, inner);
    // Uses the inner panel's contents, so it must follow the panel's own setGeometry.
    FLbStatus->setGeometry(FPnStatus->contentsRect().adjusted(Scaled(4), 0, -Scaled(4), 0));
    // A word longer than the line (a path) cannot wrap: the whole text is
    // the tooltip whenever it does not fit on one line.
    const bool oneLine = QFontMetrics(FLbStatus->font()).horizontalAdvance(FLbStatus->text()) <= FTextWidth;
    FLbStatus->setToolTip(oneLine ? QString() : FLbStatus->text());
    // A layout is told to ask for the new height; without one the panel resizes itself. That
    // resize runs AlignControls again, and it ends there because the width, and so the wrapping,
    // is unchanged.
    if (height() != sizeHint().height()) {
        updateGeometry();
        if (!parentWidget() || !parentWidget()->layout())
            resize(width(), sizeHint().height());
    }
}

void TPanelStatus::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    AlignControls();
}

void TPanelStatus::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        const QColor own = TextColor();
        // Both labels need the new font before AlignControls, which measures with it.
        FLbStatus->setFont(font());
        FLbHeader->setFont(font());
        if (FOwnTextColor)
            SetLabelColor(FLbStatus, own);
        AlignControls();
    }
}

// --- TGroupButton ----------------------------------------------------------------------

int GroupButtonWidth(int ATextWidth, int AGlyphWidth, double AScale)
{
    const int w = ATextWidth + AGlyphWidth;
    // The integer division does the rounding down. Text 110 and glyph 16 make 126, less 5 is 121,
    // which gives 4 x 30 = 120. A sum of 76 gives 60, and at scale 1 the minimum of 90 applies.
    return std::max((w - 5) / 30 * 30, RoundEven32(90 * AScale));
}

TGroupButton::TGroupButton(QWidget* parent)
    : QGroupBox(parent), FButton(new TBitBtnResource(this)), FLabel(new QLabel(this))
{
    // Only the height lasts: AlignControls keeps it and works out the position and width anew.
    FButton->setGeometry(Scaled(10), Scaled(10), Scaled(90), Scaled(25));
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLabelMaxWidth = width();
    FLabelCaption = FLabel->text();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(FButton, &QPushButton::clicked, this, &TGroupButton::BtnClick);
}

int TGroupButton::Scaled(int v) const
{
    return RoundEven32(v * logicalDpiX() / 96.0);
}

// The box's contents with the padding: left 4, top -6, right 4, bottom 4.
QRect TGroupButton::ClientRect() const
{
    return contentsRect().adjusted(Scaled(4), -Scaled(6), -Scaled(4), -Scaled(4));
}

void TGroupButton::SetBitBtnStyle(TBitBtnStyle AStyle)
{
    FButton->SetBitBtnStyle(AStyle);
    // The glyph's width is part of the button's width, so a new style moves the button's left edge
    // and the label's end.
    AlignControls();
}

void TGroupButton::SetBtnCaption(const QString& AText)
{
    FButton->setText(AText);
    AlignControls();
}

void TGroupButton::SetBtnVisible(bool AVisible)
{
    // The label does not grow into the room of a hidden button, as AlignControls does not look at
    // visibility.
    FButton->setVisible(AVisible);
}

void TGroupButton::SetEnabled(bool AValue)
{
    FButton->setEnabled(AValue);
    setEnabled(AValue);
}

QColor TGroupButton::TextColor() const
{
    return FLabel->palette().color(QPalette::WindowText);
}

void TGroupButton::SetTextColor(const QColor& AColor)
{
    FOwnTextColor = AColor != palette().color(QPalette::WindowText);
    SetLabelColor(FLabel, AColor);
}

void TGroupButton::SetLbCaption(const QString& AText)
{
    FLabelCaption = AText;
    // Before the box has a window there is no width to fit to yet.
    if (!testAttribute(Qt::WA_WState_Created)) {
        FLabel->setText(AText);
        return;
    }
    if (FCanCut) {
        const QFontMetrics fm(FLabel->font());
        // The path form is tried first; the dots then cut what is still too wide, such as a text
        // without "/". FCanCut false skips just the first step, not the dots.
        CutTextToWidth(FLabel, FitPathToWidth(&fm, AText, FLabelMaxWidth), FLabelMaxWidth);
    } else {
        CutTextToWidth(FLabel, AText, FLabelMaxWidth);
    }
}

void TGroupButton::SetCanCut(bool AValue)
{
    FCanCut = AValue;
    // Starts again from the full caption, so an earlier shortening is not built upon.
    SetLbCaption(FLabelCaption);
}

QSize TGroupButton::sizeHint() const
{
    const QRect c = ClientRect();
    // The last term is the room below the contents: with height 50 and contents ending at row 46
    // it is 3. A top of 10, a button of 25 and padding of 4 then give 42.
    const int h = c.top() + FButton->height() + Scaled(4) + (height() - contentsRect().bottom() - 1);
    return QSize(QGroupBox::sizeHint().width(), h);
}

void TGroupButton::AlignControls()
{
    if (!parentWidget())
        return;
    const QFontMetrics fm(font());
    const int glyph = FButton->icon().isNull() ? 0 : FButton->iconSize().width();
    const int bw = GroupButtonWidth(fm.horizontalAdvance(FButton->text()), glyph, logicalDpiX() / 96.0);
    const QRect c = ClientRect();
    const int bh = FButton->height();
    // QRect's right() is the last column inside, hence the + 1 to end the button flush with the
    // client area.
    FButton->setGeometry(c.right() + 1 - bw, c.top(), bw, bh);
    // With c.left() 5 and the button at 205 the label is 195 wide, ends at 200 and leaves the same
    // 5 before the button. In a very narrow box the width stops at 0.
    FLabel->setGeometry(c.left(), c.top(), std::max(0, FButton->x() - 2 * c.left()), bh);
    FLabelMaxWidth = FLabel->width();
    if (height() != sizeHint().height())
        updateGeometry();
}

void TGroupButton::resizeEvent(QResizeEvent* e)
{
    QGroupBox::resizeEvent(e);
    AlignControls();
}

void TGroupButton::changeEvent(QEvent* e)
{
    QGroupBox::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        const QColor own = TextColor();
        FLabel->setFont(font());
        if (FOwnTextColor)
            SetLabelColor(FLabel, own);
        AlignControls();
    } else if (e->type() == QEvent::ParentChange) {
        // AlignControls does nothing without a parent, so the layout is made up for once there is
        // one.
        AlignControls();
    }
}
