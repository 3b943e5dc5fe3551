#include "base/ui/prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include "base/ui/helpintf.h"
#include "base/ui/langcnst.h"

namespace {

class TMessageBoxPrompt : public IPrompt {
public:
    int Show(const TPromptRequest& r) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(r.Caption.isEmpty() ? DlgTypeCaption(r.Type) : r.Caption);
        box.setText(r.Text);
        switch (r.Type) {
        case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
        case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
        case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
        case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
        case TMsgDlgType::mtCustom: break;
        }
        struct Map {
            uint32_t bit;
            QMessageBox::StandardButton button;
            int result;
        };
        static const Map maps[] = {
            {mbYes, QMessageBox::Yes, mrYes},         {mbNo, QMessageBox::No, mrNo},
            {mbOK, QMessageBox::Ok, mrOk},            {mbCancel, QMessageBox::Cancel, mrCancel},
            {mbAbort, QMessageBox::Abort, mrAbort},   {mbRetry, QMessageBox::Retry, mrRetry},
            {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
            {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
        };
        QMessageBox::StandardButtons set;
        for (const Map& m : maps)
            if (r.Buttons & m.bit)
                set |= m.button;
        if (!set)
            set = QMessageBox::Ok;
        box.setStandardButtons(set);
        QPushButton* help = nullptr;
        if ((r.Buttons & mbHelp) && !r.HelpJump.isEmpty()) {
            help = box.addButton(SHelpMenu, QMessageBox::HelpRole);
            // Help opens the topic and keeps the box open.
            help->disconnect();
            QObject::connect(help, &QPushButton::clicked, [jump = r.HelpJump] { ShowHelpKeyword(jump); });
        }
        // "All" and "Yes to All" share one standard button: the answer is
        // the one of the requested bit.
        const int b = box.exec();
        for (const Map& m : maps)
            if (b == m.button && (r.Buttons & m.bit))
                return m.result;
        return (r.Buttons & mbCancel) ? mrCancel : mrNone;
    }
};

TMessageBoxPrompt defaultPrompt;
IPrompt* currentPrompt = nullptr;

QSet<QString>& ShownPaintErrors()
{
    static QSet<QString> shown;
    return shown;
}

}  // namespace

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

int MessageDlg(const QString& text, TMsgDlgType type, uint32_t buttons, const QString& helpJump)
{
    TPromptRequest r;
    r.Text = text;
    r.Type = type;
    r.Buttons = buttons | (helpJump.isEmpty() ? 0u : uint32_t(mbHelp));
    r.HelpJump = helpJump;
    return Prompt().Show(r);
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
