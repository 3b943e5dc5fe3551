// A dialog never acts on a value it refused: a refused text is typed into a
// field, then confirmed with Enter or with a click on the button that would
// act; the refusal's message comes (answered by the scripted prompt), and
// the dialog stays open, has not acted, and the focus is back in the
// refused field. Each program's tests run their dialogs through this table.
// A dialog that is shown only inside its own run (a wizard's page) opens
// itself and calls the check while the page is shown (Open).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <memory>

#include "base/ui/scripted_prompt.h"

struct TRefusedValueCase {
    const char* Name;
    // Builds the dialog (shown by the check).
    std::function<std::unique_ptr<QWidget>()> Make;
    std::function<QLineEdit*(QWidget*)> Field;
    QString Refused;
    // The button a click on which would act (OK, Start, Find ...).
    std::function<QAbstractButton*(QWidget*)> Button;
    // Whether the dialog acted (closed with OK, ran, found ...); a dialog
    // that closed at all counts.
    std::function<bool(QWidget*)> Acted;
    // In place of Make: opens the dialog, calls the check with it while it
    // is shown, and closes it.
    std::function<void(const std::function<void(QWidget*)>&)> Open = {};
};

// Waits (serving events) until the condition holds, at most AMs.
template <class F>
bool WaitUntil(F ACondition, int AMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!ACondition()) {
        if (t.elapsed() > AMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void SendKey(QWidget* AWidget, int AKey, const QString& AText = {})
{
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
    QApplication::sendEvent(AWidget, &release);
}

// A click as the mouse makes it: the press takes the focus, then the
// button's press and release.
inline void ClickButton(QAbstractButton* AButton)
{
    if (AButton->focusPolicy() & Qt::ClickFocus)
        AButton->setFocus(Qt::MouseFocusReason);
    const QPointF at = AButton->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, AButton->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(AButton, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, AButton->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(AButton, &release);
}

inline void CheckRefusedValues(const TRefusedValueCase* ACases, size_t ACount)
{
    for (size_t i = 0; i < ACount; ++i) {
        const TRefusedValueCase& c = ACases[i];
        for (const bool enter : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (enter ? ", Enter" : ", mouse"));
            TScriptedPrompt prompt(mrOk);
            const auto check = [&](QWidget* dlg) {
                dlg->show();
                dlg->activateWindow();
                ASSERT_TRUE(WaitUntil([&] { return dlg->isActiveWindow(); }));
                QLineEdit* field = c.Field(dlg);
                ASSERT_NE(field, nullptr);
                field->setFocus();
                ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }));
                field->selectAll();
                for (const QChar ch : c.Refused)
                    SendKey(field,
                            ch.unicode() >= 'a' && ch.unicode() <= 'z' ? Qt::Key_A + (ch.unicode() - 'a') : ch.unicode(),
                            QString(ch));
                ASSERT_EQ(field->text(), c.Refused) << "the key filter took every character";
                if (enter) {
                    SendKey(field, Qt::Key_Return, QStringLiteral("\r"));
                } else {
                    QAbstractButton* b = c.Button(dlg);
                    ASSERT_NE(b, nullptr);
                    ClickButton(b);
                }
                QCoreApplication::processEvents();
                EXPECT_FALSE(prompt.Requests.empty()) << "the value is refused with a message";
                EXPECT_TRUE(dlg->isVisible()) << "the dialog stays open";
                if (auto* d = qobject_cast<QDialog*>(dlg)) {
                    EXPECT_NE(d->result(), int(QDialog::Accepted));
                }
                EXPECT_FALSE(c.Acted(dlg)) << "the dialog acted on the refused value";
                EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == field; }))
                    << "the focus is back in the refused field";
            };
            if (c.Open) {
                c.Open(check);
            } else {
                const std::unique_ptr<QWidget> dlg = c.Make();
                check(dlg.get());
            }
        }
    }
}
