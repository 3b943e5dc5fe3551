/*
 * Builds the program information window, its two-bar header and a small panel of web and mail
 * links, and composes the texts for support mails. ShowAboutBox fills in the program name and runs
 * the window modally through the base dialog. The header is laid out by hand on each resize, while
 * the window itself uses layouts. The link panel keeps its addresses in fields that the click
 * handlers read at the time of the click.
 */
#include "base/ui/fminfo.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"
#include "base/ui/langcnst.h"
#include "base/ui/resimages.h"
#include "base/ui/shell95.h"
#include "base/ui/vvinfo.h"

// Cuts a bracketed part and what follows it: "Prog [file]" becomes "Prog". Without a "]" after the
// first "[" the title is returned unchanged.
QString AboutBoxProgramName(const QString& title)
{
    const int open = title.indexOf(QLatin1Char('['));
    if (open >= 0 && title.indexOf(QLatin1Char(']'), open) > open)
        return title.left(open).trimmed();
    return title;
}

// The thread number is padded to eight hexadecimal digits, so 255 appears as 000000ff.
QString AboutMailSubject(const QString& title, uint32_t thread)
{
    return title + QLatin1Char(' ') + GetVersionText(false) + QString::asprintf(", Thread: %8.8x", thread);
}

// The doubled line feed leaves an empty line between the system details and the text the user is
// to replace.
QString AboutMailBody(const QString& title)
{
    return QStringLiteral("Product: ") + title + QLatin1Char(' ') + GetVersionText(false) + QLatin1Char('\n') +
           QStringLiteral("Operating System: ") + GetOSVersionText() + QLatin1Char('\n') + QStringLiteral("Memory: ") +
           GetMemoryStatusText() + QLatin1Char('\n') + QLatin1Char('\n') +
           QStringLiteral("<Replace this text with your comment.>");
}

namespace {

QLabel* Embossed(const QString& text, QColor color, int pixelHeight, bool italic, QWidget* parent)
{
    // A bold, centred heading in its colour.
    auto* l = new QLabel(parent);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelHeight);
    f.setBold(true);
    f.setItalic(italic);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setText(text);
    // color.name() yields the #rrggbb form that style sheets accept: QColor(128, 0, 0) becomes
    // #800000.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

}  // namespace

// ================================================================ TPnHeaderRB

TPnHeaderRB::TPnHeaderRB(QWidget* parent) : QWidget(parent)
{
    FPnRedBar = new QWidget(this);
    FPnRedBar->setStyleSheet(QStringLiteral("background: #800000;"));
    FPnBlueBar = new QWidget(this);
    FPnBlueBar->setStyleSheet(QStringLiteral("background: rgb(0, 51, 102);"));
    // The slogan is a child of the blue bar, so its geometry in Place counts from that bar's
    // corner and not from the header's.
    FPnBlueText = new QLabel(MakerSlogan, FPnBlueBar);
    FPnBlueText->setStyleSheet(QStringLiteral("color: white;"));
    FPnImage = new QWidget(this);
    FImgTorvik = new QLabel(FPnImage);
    FImgTorvik->setPixmap(QPixmap::fromImage(ResourceImage(QStringLiteral("fminfo_Header"))));
    // The pixmap is stretched to whatever size Place gives the label, so the logo follows the
    // resolution.
    FImgTorvik->setScaledContents(true);
    Place();
}

// The indents are used as device pixels; Place does not scale them, so the caller passes scaled
// values.
void TPnHeaderRB::SetIndents(int ALeft, int ARight, int ATop)
{
    FIndentLeft = ALeft;
    FIndentRight = ARight;
    FIndentTop = ATop;
    Place();
}

void TPnHeaderRB::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Place();
}

// Sets the header's height from its content and places the bars, slogan and logo. At 96 pixels per
// inch with a top indent of 8, the red bar is 44 + 8 = 52 high and the blue one at least 22.
void TPnHeaderRB::Place()
{
    const double f = logicalDpiX() / 96.0;
    // Adding 0.5 before the cut rounds to the nearest pixel: 22 at 120 pixels per inch is 27.5 and
    // gives 28.
    const auto S = [f](int x) { return int(x * f + 0.5); };
    const int w = width();
    const int redH = S(44) + FIndentTop;
    const int blueH = std::max(S(22), FPnBlueText->sizeHint().height());
    // This can trigger another resizeEvent and so another Place. The height does not depend on the
    // current size, so the second pass sets the same value and the sequence ends.
    setFixedHeight(redH + blueH);
    FPnRedBar->setGeometry(0, 0, w, redH);
    FPnBlueBar->setGeometry(0, redH, w, blueH);
    // In a window narrower than the indent the width would turn negative; it stops at 0.
    FPnBlueText->setGeometry(FIndentLeft, 0, std::max(0, w - FIndentLeft), blueH);
    // The logo, 144 x 75 at most, stays inside the header.
    const int imgW = S(144), imgH = std::min(S(75), redH + blueH - FIndentTop);
    FPnImage->setGeometry(w - FIndentRight - imgW, FIndentTop, imgW, imgH);
    FImgTorvik->setGeometry(0, 0, imgW, imgH);
    // The logo overlaps both bars and has to be raised to stay in front of them.
    FPnImage->raise();
}

// ================================================================ TfmInfo2

TfmInfo2::TfmInfo2(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Program Information"));
    // Replaces the base dialog's flags without its fixed-size hint, since this window may be
    // resized.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The base class always creates its OK and Cancel buttons; here they are hidden and the Close
    // button takes over.
    BtnOK()->hide();
    BtnCancel()->hide();
    // Everything follows the window's width: the header bars span it, the
    // groups keep 8 to either side, the notice bar spans it above the
    // button row.
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // Header: maroon bar, dark-blue bar with the slogan, logo at the right.
    FHeader = new TPnHeaderRB(this);
    FHeader->SetIndents(S(8), S(20), S(8));
    lay->addWidget(FHeader);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(S(8), S(4), S(8), 0);
    body->setSpacing(S(4));
    // The stretch of 1 here, together with that of the memo's group, sends all extra window height
    // to the memo.
    lay->addLayout(body, 1);

    auto* app = new QGroupBox(QStringLiteral("Application:"), this);
    auto* appLay = new QVBoxLayout(app);
    appLay->setContentsMargins(S(8), S(4), S(8), S(4));
    FLbAppName = Embossed(QString(), QColor(128, 0, 0), 27, true, app);
    appLay->addWidget(FLbAppName);
    appLay->addWidget(Embossed(QStringLiteral("Release: ") + GetVersionText(true), QColor(0, 0, 128), 17, false, app));
    // The design height is a minimum: with a larger font the size hint wins, so the headings are
    // not cut off.
    app->setFixedHeight(std::max(S(74), app->sizeHint().height()));
    body->addWidget(app);

    // What the build is made of: its date, the Qt it runs on and the
    // licence (the library versions follow in the memo below).
    auto* build = new QGroupBox(QStringLiteral("Build:"), this);
    auto* grid = new QGridLayout(build);
    grid->setVerticalSpacing(S(2));
    const QStringList rows[] = {
        {QStringLiteral("Build date:"), GetBuildDateIsoText()},
        {QStringLiteral("Qt:"), QString::fromLatin1(qVersion())},
        {QStringLiteral("Licence:"), LicenseText},
    };
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(rows[i][0], build), i, 0, Qt::AlignTop);
        auto* value = new QLabel(rows[i][1], build);
        // Plain text keeps Qt from reading markup into a value such as the licence text.
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        // The names Build0 to Build2 follow the row order and let findChild reach a single value.
        value->setObjectName(QStringLiteral("Build%1").arg(i));
        grid->addWidget(value, i, 1);
    }
    // The value column takes the spare width, which leaves the captions at their natural width and
    // gives wrapped text the most room.
    grid->setColumnStretch(1, 1);
    build->setFixedHeight(std::max(S(76), build->sizeHint().height()));
    body->addWidget(build);

    auto* more = new QGroupBox(QStringLiteral("Additional Information:"), this);
    auto* moreLay = new QVBoxLayout(more);
    moreLay->setContentsMargins(S(4), S(4), S(4), S(4));
    FMemo = new QPlainTextEdit(more);
    FMemo->setReadOnly(true);
    // Long lines are not broken; the memo scrolls sideways for them.
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QString text = GetSystemInfoText();
    if (HasInfoText())
        text += QLatin1Char('\n') + GetInfoText();
    FMemo->setPlainText(text);
    moreLay->addWidget(FMemo);
    body->addWidget(more, 1);

    // The notice bar 8 below the groups and 41 above the bottom, where the
    // Close button stands 8 above the bottom.
    lay->addSpacing(S(8));
    FLegal = new QLabel(LegalNotice, this);
    FLegal->setAlignment(Qt::AlignCenter);
    FLegal->setFixedHeight(std::max(S(21), FLegal->fontMetrics().height() + S(4)));
    FLegal->setStyleSheet(QStringLiteral("background: rgb(0, 51, 102); color: white;"));
    lay->addWidget(FLegal);
    lay->addSpacing(S(8));
    FBtnClose = new QPushButton(SCloseMenu, this);
    FBtnClose->setFixedSize(std::max(S(120), FBtnClose->sizeHint().width()), std::max(S(25), FBtnClose->sizeHint().height()));
    // The base constructor made OK the default button; Enter has to go to Close now that OK is
    // hidden.
    FBtnClose->setDefault(true);
    connect(FBtnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    lay->addWidget(FBtnClose, 0, Qt::AlignHCenter);
    lay->addSpacing(S(8));

    resize(S(500), S(524));
    // The height may shrink by 50 design pixels from its initial 524, down to 474 at 96 pixels per
    // inch.
    setMinimumSize(S(440), S(524) - S(50));
    FBtnClose->setFocus();
}

void TfmInfo2::SetAppName(const QString& s)
{
    FLbAppName->setText(s);
}

QString TfmInfo2::AppName() const
{
    return FLbAppName->text();
}

// Remembers where inside the window the press happened, measured from the frame's corner because
// move() also positions the frame. A press at (310, 220) on a window at (300, 200) stores (10,
// 20).
void TfmInfo2::mousePressEvent(QMouseEvent* e)
{
    FDragStart = e->globalPosition().toPoint() - frameGeometry().topLeft();
    TScaledDialogForm::mousePressEvent(e);
}

void TfmInfo2::mouseMoveEvent(QMouseEvent* e)
{
    // Move events report the held buttons in buttons(), not in button(). With the offset (10, 20),
    // a pointer at (350, 260) puts the window at (340, 240).
    if (e->buttons() & Qt::LeftButton)
        move(e->globalPosition().toPoint() - FDragStart);
    TScaledDialogForm::mouseMoveEvent(e);
}

// Returns once the box is closed. AsContinue changes only the caption of the Close button.
void ShowAboutBox(bool AsContinue)
{
    TfmInfo2 box;
    const QString title = QApplication::applicationDisplayName();
    box.SetAppName(AboutBoxProgramName(title));
    if (AsContinue)
        box.BtnClose()->setText(SContinueMenu);
    box.ShowModal();
}

// ================================================================ TPanelInternet

TPanelInternet::TPanelInternet(QWidget* parent) : QWidget(parent)
{
    FImgMail = new QLabel(this);
    FImgMail->setPixmap(QPixmap::fromImage(ResourceImage(QStringLiteral("bmp_Mail"))));
    FImgWWW = new QLabel(this);
    FImgWWW->setPixmap(QPixmap::fromImage(ResourceImage(QStringLiteral("bmp_Explorer"))));
    FImgWWW->setGeometry(2, 2, 16, 16);
    FLbWWW = new QLabel(this);
    FLbMail = new QLabel(this);
    for (QLabel* l : {FLbWWW, FLbMail}) {
        QFont f = font();
        f.setUnderline(true);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: navy;"));
        l->setCursor(Qt::PointingHandCursor);
        l->setTextFormat(Qt::PlainText);
    }
    for (QLabel* l : {FImgWWW, FImgMail})
        l->setCursor(Qt::PointingHandCursor);
    // The addresses must be set before the placing below, because the panel's width is taken from
    // the label texts.
    SetWWWPath(ConfiguredWebAddress());
    SetMailAddress(ConfiguredSupportMailAddress());
    const int lh = fontMetrics().height();
    FLbWWW->move(22, 2);
    // The second row starts one and a quarter line heights below the first. Multiplying before
    // dividing keeps the fraction until the end: a line height of 17 gives 85 / 4 = 21.
    FLbMail->move(22, 2 + lh * 5 / 4);
    FImgMail->setGeometry(2, 2 + lh * 5 / 4, 16, 16);
    // The 26 added to the wider label is its left offset of 22 plus a margin of 4; the height ends
    // 4 below the second row.
    resize(std::max(FLbWWW->sizeHint().width(), FLbMail->sizeHint().width()) + 26, 2 + lh * 5 / 4 + lh + 4);
    // QLabel has no clicked signal, so an event filter runs the function when a mouse button is
    // released over the label.
    auto clickable = [this](QLabel* l, std::function<void()> f) {
        class Filter : public QObject {
        public:
            Filter(QObject* p, std::function<void()> fn) : QObject(p), F(std::move(fn)) {}
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::MouseButtonRelease) {
                    F();
                    // Returning true ends the handling here; the label does not see the release.
                    return true;
                }
                return QObject::eventFilter(o, e);
            }
            std::function<void()> F;
        };
        // The filter's parent is the label it watches, so both are deleted together.
        l->installEventFilter(new Filter(l, std::move(f)));
    };
    auto web = [this] {
        if (FWWWPath.isEmpty())
            return;
        const QString p = FWWWPath.contains(QLatin1String("://")) ? FWWWPath : QStringLiteral("https://") + FWWWPath;
        OpenUrlWithDesktop(QUrl(p));
    };
    clickable(FLbWWW, web);
    clickable(FImgWWW, web);
    clickable(FLbMail, [this] { SendSupportMail(); });
    clickable(FImgMail, [this] { SendSupportMail(); });
}

// An empty or blank address hides both the text and its icon, leaving nothing to click.
void TPanelInternet::SetWWWPath(const QString& s)
{
    FWWWPath = s.trimmed();
    FLbWWW->setText(FWWWPath);
    FLbWWW->adjustSize();
    FLbWWW->setVisible(!FWWWPath.isEmpty());
    FImgWWW->setVisible(!FWWWPath.isEmpty());
}

void TPanelInternet::SetMailAddress(const QString& s)
{
    FMailAddress = s.trimmed();
    FLbMail->setText(QStringLiteral("e-mail: ") + FMailAddress);
    FLbMail->adjustSize();
    FLbMail->setVisible(!FMailAddress.isEmpty());
    FImgMail->setVisible(!FMailAddress.isEmpty());
}

QString TPanelInternet::SupportMailSubject()
{
    return QStringLiteral("Help me with ") + GetProductVersionText(QString());
}

QString TPanelInternet::SupportMailBody()
{
    return GetProductVersionText(QString()) + QLatin1Char('\n') + GetOSVersionText() + QLatin1Char('\n') +
           QLatin1Char('\n') + QStringLiteral("<Enter your question here>");
}

// Label and icon share this handler; without an address no mail is started.
void TPanelInternet::SendSupportMail()
{
    if (FMailAddress.isEmpty())
        return;
    ComposeMail(FMailAddress, SupportMailSubject(), SupportMailBody());
}
