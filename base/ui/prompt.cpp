#include "base/ui/prompt.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "base/errorhook.h"
#include "base/ui/helpintf.h"
#include "base/ui/langcnst.h"
#include "base/ui/screenfit.h"

namespace {

class TMessageBoxPrompt : public IPrompt {
public:
    int Show(const TPromptRequest& r) override
    {
        TPromptBox box(r, r.Parent ? r.Parent : QApplication::activeWindow());
        box.exec();
        return box.Result();
    }
};

TMessageBoxPrompt defaultPrompt;
IPrompt* currentPrompt = nullptr;
uint64_t promptsShown = 0;

QSet<QString>& ShownPaintErrors()
{
    static QSet<QString> shown;
    return shown;
}

}  // namespace

QChar MnemonicKeyOf(const QString& AText)
{
    for (qsizetype i = 0; i + 1 < AText.size(); ++i) {
        if (AText[i] != QLatin1Char('&'))
            continue;
        if (AText[i + 1] != QLatin1Char('&'))
            return AText[i + 1].toUpper();
        ++i;
    }
    return QChar();
}

QStringList WithMnemonics(const QStringList& ACaptions)
{
    QStringList out = ACaptions;
    QSet<QChar> taken;
    const auto keyOf = MnemonicKeyOf;
    for (const QString& c : out)
        if (const QChar k = keyOf(c); !k.isNull())
            taken.insert(k);
    for (QString& c : out) {
        if (!keyOf(c).isNull())
            continue;
        // the first free letter that starts a word, else any free letter
        qsizetype at = -1;
        for (int pass = 0; pass < 2 && at < 0; ++pass)
            for (qsizetype i = 0; i < c.size() && at < 0; ++i) {
                const bool start = i == 0 || !c[i - 1].isLetterOrNumber();
                if (c[i].isLetterOrNumber() && (pass == 1 || start) && !taken.contains(c[i].toUpper()))
                    at = i;
            }
        if (at >= 0) {
            taken.insert(c[at].toUpper());
            c.insert(at, QLatin1Char('&'));
        }
    }
    return out;
}

// ================================================================ TPromptBox

TPromptBox::TPromptBox(const TPromptRequest& r, QWidget* parent) : QMessageBox(parent), FRequest(r)
{
    setWindowTitle(r.Caption.isEmpty() ? DlgTypeCaption(r.Type) : r.Caption);
    if (parent && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint);
    // Messages carry file names and other outside text: never markup.
    setTextFormat(Qt::PlainText);
    setText(r.Text);
    switch (r.Type) {
    case TMsgDlgType::mtWarning: setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
    }
    // Every button carries the program's own caption and answers with its
    // own result, so "All" and "Yes to All" are two buttons.
    struct Map {
        uint32_t bit;
        const QString* caption;
        QMessageBox::ButtonRole role;
        int result;
    };
    const Map maps[] = {
        {mbYes, &SYes, QMessageBox::YesRole, mrYes},
        {mbNo, &SNo, QMessageBox::NoRole, mrNo},
        {mbOK, &SOK, QMessageBox::AcceptRole, mrOk},
        {mbCancel, &SCancel, QMessageBox::RejectRole, mrCancel},
        {mbAbort, &SAbort, QMessageBox::RejectRole, mrAbort},
        {mbRetry, &SRetry, QMessageBox::AcceptRole, mrRetry},
        {mbIgnore, &SIgnore, QMessageBox::AcceptRole, mrIgnore},
        {mbAll, &SAll, QMessageBox::YesRole, mrAll},
        {mbNoToAll, &SNoToAll, QMessageBox::NoRole, mrNoToAll},
        {mbYesToAll, &SYesToAll, QMessageBox::YesRole, mrYesToAll},
        {mbClose, &SClose, QMessageBox::RejectRole, mrClose},
    };
    uint32_t buttons = r.Buttons & ~uint32_t(mbHelp);
    if (buttons == 0)
        buttons = mbOK;
    std::vector<std::pair<const Map*, QString>> shown;
    for (const Map& m : maps)
        if (buttons & m.bit) {
            QString caption = *m.caption;
            for (const auto& [result, text] : r.Captions)
                if (result == m.result)
                    caption = text;
            shown.emplace_back(&m, caption);
        }
    // Every button has its own Alt key (Help's is its caption's).
    QStringList captions;
    for (const auto& entry : shown)
        captions << entry.second;
    if ((r.Buttons & mbHelp) && !r.HelpJump.isEmpty())
        captions << SHelpMenu;
    captions = WithMnemonics(captions);
    for (size_t i = 0; i < shown.size(); ++i)
        FResults.emplace_back(addButton(captions[qsizetype(i)], shown[i].first->role), shown[i].first->result);
    // Esc answers Cancel, else No, else OK, else Abort, else Close.
    for (const int result : {int(mrCancel), int(mrNo), int(mrOk), int(mrAbort), int(mrClose)})
        if (QAbstractButton* b = ButtonOf(result)) {
            setEscapeButton(b);
            break;
        }
    for (const int result : {int(mrOk), int(mrYes)})
        if (auto* b = qobject_cast<QPushButton*>(ButtonOf(result))) {
            setDefaultButton(b);
            break;
        }
    if ((r.Buttons & mbHelp) && !r.HelpJump.isEmpty()) {
        FHelp = addButton(captions.last(), QMessageBox::HelpRole);
        // Help opens the topic and keeps the box open.
        FHelp->disconnect();
        connect(FHelp, &QPushButton::clicked, this, [jump = r.HelpJump] { ShowHelpKeyword(jump); });
    }
    // after the icon: setting it lays the box out anew
    if (r.Text.contains(QLatin1Char('\t')))
        ShowInColumns(r.Text);
}

void TPromptBox::ShowInColumns(const QString& text)
{
    // The box's label expands a tab to the next fixed tab stop, so a name a
    // little wider than the others pushes its value a whole stop on. The
    // lines go into a grid instead, each tab a column (the text stays the
    // box's text, as copied).
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(layout());
    const int at = label && grid ? grid->indexOf(label) : -1;
    if (at < 0)
        return;
    int row = 0, col = 0, rows = 1, cols = 1;
    grid->getItemPosition(at, &row, &col, &rows, &cols);
    auto* table = new QWidget(this);
    table->setObjectName(QStringLiteral("PromptColumns"));
    auto* cells = new QGridLayout(table);
    cells->setContentsMargins(label->contentsMargins());
    cells->setHorizontalSpacing(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2);
    cells->setVerticalSpacing(0);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int columns = 1;
    for (const QString& line : lines)
        columns = std::max(columns, int(line.count(QLatin1Char('\t'))) + 1);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList parts = lines[i].split(QLatin1Char('\t'));
        for (int j = 0; j < parts.size(); ++j) {
            auto* cell = new QLabel(table);
            cell->setTextFormat(Qt::PlainText);
            cell->setTextInteractionFlags(label->textInteractionFlags());
            // the names' padding for a fixed-width font goes
            cell->setText(j + 1 < parts.size() ? parts[j].trimmed() : parts[j]);
            const bool last = j + 1 == parts.size();
            cells->addWidget(cell, i, j, 1, last ? columns - j : 1);
        }
    }
    cells->setColumnStretch(columns - 1, 1);
    label->hide();
    grid->addWidget(table, row, col, rows, cols);
}

QAbstractButton* TPromptBox::ButtonOf(int result) const
{
    for (const auto& [button, res] : FResults)
        if (res == result)
            return button;
    return nullptr;
}

int TPromptBox::Result() const
{
    const QAbstractButton* clicked = clickedButton();
    for (const auto& [button, res] : FResults)
        if (button == clicked)
            return res;
    return (FRequest.Buttons & mbCancel) ? int(mrCancel) : int(mrNone);
}

void TPromptBox::FitToScreen()
{
    // A text of many lines (a list of files, of materials...) would make the
    // box taller than its screen, the buttons out of reach: the text then
    // lies in a scroll area, and the box keeps to the available part of the
    // screen (its title bar and frame taken as 40 pixels).
    const QScreen* s = screen();
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!s || !grid)
        return;
    grid->activate();   // the text at its place and size
    const int room = ScreenRoomHeight(this);
    if (height() <= room)
        return;
    QWidget* text = findChild<QWidget*>(QStringLiteral("PromptColumns"));
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!text || text->isHidden())
        text = label;
    const int at = text ? grid->indexOf(text) : -1;
    if (at < 0 || findChild<QScrollArea*>(QStringLiteral("PromptScroll")))
        return;
    int row = 0, col = 0, rows = 1, cols = 1;
    grid->getItemPosition(at, &row, &col, &rows, &cols);
    const QSize textSize = text->size();
    // The box's own label stays where it is, hidden (the box lays it out
    // anew at every layout request); the area shows a copy of it, or the
    // columns of a text with tabs.
    QWidget* shown = text;
    if (text == label) {
        auto* copy = new QLabel;
        copy->setObjectName(QStringLiteral("PromptText"));
        copy->setTextFormat(Qt::PlainText);
        copy->setWordWrap(true);
        copy->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        copy->setTextInteractionFlags(label->textInteractionFlags());
        copy->setContentsMargins(label->contentsMargins());
        copy->setText(label->text());
        shown = copy;
    } else {
        grid->removeWidget(text);
    }
    text->hide();
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("PromptScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(shown);
    shown->show();
    const int bar = area->verticalScrollBar()->sizeHint().width();
    const int view = std::max(fontMetrics().height() * 3, textSize.height() - (height() - room));
    area->setFixedSize(textSize.width() + bar, view);
    grid->addWidget(area, row, col, rows, cols);
    // (the message box lays itself out anew at every layout request: the
    // size is given again then, event())
    FFitSize = QSize(width() + bar, height() - (textSize.height() - view));
    setFixedSize(FFitSize);
    KeepOnScreen(this);
}

bool TPromptBox::event(QEvent* e)
{
    const bool done = QMessageBox::event(e);
    if (e->type() == QEvent::LayoutRequest && FFitSize.isValid() && size() != FFitSize)
        setFixedSize(FFitSize);
    return done;
}

void TPromptBox::showEvent(QShowEvent* e)
{
    QMessageBox::showEvent(e);
    FitToScreen();
    // The buttons in the order they stand, then Help: Tab reaches Help last.
    if (layout())
        layout()->activate();
    std::vector<QAbstractButton*> row;
    for (const auto& entry : FResults)
        row.push_back(entry.first);
    std::stable_sort(row.begin(), row.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
    });
    if (FHelp)
        row.push_back(FHelp);
    for (size_t i = 1; i < row.size(); ++i)
        QWidget::setTabOrder(row[i - 1], row[i]);
}

IPrompt& Prompt()
{
    return currentPrompt ? *currentPrompt : static_cast<IPrompt&>(defaultPrompt);
}

IPrompt* SetPrompt(IPrompt* prompt)
{
    IPrompt* old = currentPrompt;
    currentPrompt = prompt;
    return old;
}

QString DlgTypeCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return SWarning;
    case TMsgDlgType::mtError: return SError;
    case TMsgDlgType::mtInformation: return SInformation;
    case TMsgDlgType::mtConfirmation: return SConfirm;
    default: return QApplication::applicationDisplayName();
    }
}

int ShowPrompt(const TPromptRequest& request)
{
    ++promptsShown;
    return Prompt().Show(request);
}

uint64_t PromptsShown()
{
    return promptsShown;
}

int MessageDlg(const QString& text, TMsgDlgType type, uint32_t buttons, const QString& helpJump)
{
    TPromptRequest r;
    r.Text = text;
    r.Type = type;
    r.Buttons = buttons | (helpJump.isEmpty() ? 0u : uint32_t(mbHelp));
    r.HelpJump = helpJump;
    return ShowPrompt(r);
}

int MessageDlgOn(QWidget* parent, const QString& text, TMsgDlgType type, uint32_t buttons)
{
    TPromptRequest r;
    r.Text = text;
    r.Type = type;
    r.Buttons = buttons;
    r.Parent = parent;
    return ShowPrompt(r);
}

void ShowError(const QString& text)
{
    MessageDlg(text, TMsgDlgType::mtError, mbOK);
}

void ShowWarning(const QString& text)
{
    MessageDlg(text, TMsgDlgType::mtWarning, mbOK);
}

void ShowInfo(const QString& text)
{
    MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
}

bool AskYesNo(const QString& text)
{
    return MessageDlg(text, TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
}

void InstallErrorBoxHook()
{
    SetErrorReportHook([](const QString&, const QString& text) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        if (QThread::currentThread() == app->thread())
            ShowError(text);
        else
            QMetaObject::invokeMethod(app, [text] { ShowError(text); }, Qt::QueuedConnection);
    });
}

void QueuePaintError(const QString& text)
{
    if (ShownPaintErrors().contains(text))
        return;
    ShownPaintErrors().insert(text);
    QTimer::singleShot(0, qApp, [text] { ShowError(text); });
}

void ClearPaintErrors()
{
    ShownPaintErrors().clear();
}
