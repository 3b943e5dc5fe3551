#include "base/ui/fminfo.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"
#include "base/ui/langcnst.h"
#include "base/ui/resimages.h"
#include "base/ui/shell95.h"
#include "base/ui/vvinfo.h"

QString AboutBoxProgramName(const QString& title)
{
    const int open = title.indexOf(QLatin1Char('['));
    if (open >= 0 && title.indexOf(QLatin1Char(']'), open) > open)
        return title.left(open).trimmed();
    return title;
}

QString AboutMailSubject(const QString& title, uint32_t thread)
{
    return title + QLatin1Char(' ') + GetVersionText(false) + QString::asprintf(", Thread: %8.8x", thread);
}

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
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

QLabel* Link(const QString& text, const QString& href, QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: blue\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped()),
                         parent);
    l->setTextFormat(Qt::RichText);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

}  // namespace

TfmInfo2::TfmInfo2(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Program Information"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    BtnOK()->hide();
    BtnCancel()->hide();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, S(8));
    lay->setSpacing(S(4));

    // Header: maroon bar, dark-blue bar with the slogan, logo at the right.
    auto* header = new QWidget(this);
    header->setFixedHeight(S(44 + 8 + 22));
    auto* red = new QWidget(header);
    red->setStyleSheet(QStringLiteral("background: #800000;"));
    red->setGeometry(0, 0, S(500), S(44 + 8));
    auto* blue = new QLabel(MakerSlogan, header);
    blue->setStyleSheet(QStringLiteral("background: rgb(0, 51, 102); color: white; padding-left: 8px;"));
    blue->setGeometry(0, S(52), S(500), S(22));
    auto* logo = new QLabel(header);
    logo->setPixmap(QPixmap::fromImage(ResourceImage(QStringLiteral("fminfo_Header"))));
    logo->setGeometry(S(500) - S(20) - S(144), S(8) / 2, S(144), S(75) - S(8));
    logo->setScaledContents(true);
    lay->addWidget(header);

    auto* app = new QGroupBox(QStringLiteral("Application:"), this);
    auto* appLay = new QVBoxLayout(app);
    appLay->setContentsMargins(S(8), S(4), S(8), S(4));
    FLbAppName = Embossed(QString(), QColor(128, 0, 0), 27, true, app);
    appLay->addWidget(FLbAppName);
    appLay->addWidget(Embossed(QStringLiteral("Release: ") + GetVersionText(true), QColor(0, 0, 128), 17, false, app));
    lay->addWidget(app);

    auto* support = new QGroupBox(QStringLiteral("Customer Support:"), this);
    auto* grid = new QGridLayout(support);
    auto* maker = new QLabel(MakerName, support);
    QFont bf = maker->font();
    bf.setBold(true);
    maker->setFont(bf);
    grid->addWidget(maker, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Phone: "), support), 0, 2);
    grid->addWidget(new QLabel(MakerPhone, support), 0, 3);
    grid->addWidget(new QLabel(MakerStreet, support), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Email:"), support), 1, 2);
    FMailLink = Link(SupportMailAddress, QStringLiteral("mail"), support);
    grid->addWidget(FMailLink, 1, 3);
    grid->addWidget(new QLabel(MakerTown, support), 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("Internet: "), support), 2, 2);
    QLabel* web = Link(WebAddress, QStringLiteral("web"), support);
    grid->addWidget(web, 2, 3);
    grid->setColumnStretch(1, 1);
    lay->addWidget(support);
    connect(FMailLink, &QLabel::linkActivated, this, [this] {
        const QString title = AppName();
        ComposeMail(SupportMailAddress, AboutMailSubject(title, QRandomGenerator::global()->generate()),
                    AboutMailBody(title));
    });
    connect(web, &QLabel::linkActivated, this,
            [] { OpenUrlWithDesktop(QUrl(QStringLiteral("https://") + WebAddress)); });

    auto* more = new QGroupBox(QStringLiteral("Additional Information:"), this);
    auto* moreLay = new QVBoxLayout(more);
    moreLay->setContentsMargins(S(4), S(4), S(4), S(4));
    FMemo = new QPlainTextEdit(more);
    FMemo->setReadOnly(true);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QString text = GetSystemInfoText();
    if (HasInfoText())
        text += QLatin1Char('\n') + GetInfoText();
    FMemo->setPlainText(text);
    moreLay->addWidget(FMemo);
    lay->addWidget(more, 1);

    auto* legal = new QLabel(LegalNotice, this);
    legal->setAlignment(Qt::AlignCenter);
    legal->setFixedHeight(S(21));
    legal->setStyleSheet(QStringLiteral("background: rgb(0, 51, 102); color: white;"));
    lay->addWidget(legal);

    FBtnClose = new QPushButton(SCloseMenu, this);
    FBtnClose->setFixedSize(S(120), S(25));
    FBtnClose->setDefault(true);
    connect(FBtnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    lay->addWidget(FBtnClose, 0, Qt::AlignHCenter);

    resize(S(500), S(524));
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

void TfmInfo2::mousePressEvent(QMouseEvent* e)
{
    FDragStart = e->globalPosition().toPoint() - frameGeometry().topLeft();
    TScaledDialogForm::mousePressEvent(e);
}

void TfmInfo2::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        move(e->globalPosition().toPoint() - FDragStart);
    TScaledDialogForm::mouseMoveEvent(e);
}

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
    SetWWWPath(WebAddress);
    SetMailAddress(SupportMailAddress);
    const int lh = fontMetrics().height();
    FLbWWW->move(22, 2);
    FLbMail->move(22, 2 + lh * 5 / 4);
    FImgMail->setGeometry(2, 2 + lh * 5 / 4, 16, 16);
    resize(std::max(FLbWWW->sizeHint().width(), FLbMail->sizeHint().width()) + 26, 2 + lh * 5 / 4 + lh + 4);
    auto clickable = [this](QLabel* l, std::function<void()> f) {
        class Filter : public QObject {
        public:
            Filter(QObject* p, std::function<void()> fn) : QObject(p), F(std::move(fn)) {}
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::MouseButtonRelease) {
                    F();
                    return true;
                }
                return QObject::eventFilter(o, e);
            }
            std::function<void()> F;
        };
        l->installEventFilter(new Filter(l, std::move(f)));
    };
    auto web = [this] {
        const QString p = FWWWPath.contains(QLatin1String("://")) ? FWWWPath : QStringLiteral("https://") + FWWWPath;
        OpenUrlWithDesktop(QUrl(p));
    };
    clickable(FLbWWW, web);
    clickable(FImgWWW, web);
    clickable(FLbMail, [this] { SendSupportMail(); });
    clickable(FImgMail, [this] { SendSupportMail(); });
}

void TPanelInternet::SetWWWPath(const QString& s)
{
    FWWWPath = s;
    FLbWWW->setText(s);
    FLbWWW->adjustSize();
}

void TPanelInternet::SetMailAddress(const QString& s)
{
    FMailAddress = s;
    FLbMail->setText(QStringLiteral("e-mail: ") + s);
    FLbMail->adjustSize();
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

void TPanelInternet::SendSupportMail()
{
    ComposeMail(FMailAddress, SupportMailSubject(), SupportMailBody());
}
