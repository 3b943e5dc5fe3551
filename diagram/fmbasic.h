#pragma once
// The base of the program's forms and pages: a help keyword and a print
// operation that descendants fill.
#include <QString>
#include <QWidget>

class TTargetInfo;

class TBasicForm : public QWidget {
    Q_OBJECT
public:
    // The dialog font of the program; no help keyword.
    explicit TBasicForm(QWidget* AOwner = nullptr);

    QString HelpJump() const { return FHelpJump; }
    void SetHelpJump(const QString& v) { FHelpJump = v; }
    // Prints the form on the target; nothing in the base.
    virtual void Print(TTargetInfo* ATargetInfo);

private:
    QString FHelpJump;
};
