#pragma once
// The about box and the panel with the web and support-mail links.
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include "base/ui/fmdialog.h"

// The program name shown in the about box: the title cut before its first
// "[" when a "]" follows it, trimmed.
QString AboutBoxProgramName(const QString& title);

// Subject and body of the support mail of the about box.
QString AboutMailSubject(const QString& title, uint32_t thread);
QString AboutMailBody(const QString& title);

// The header of the about box: a maroon bar, below it a dark-blue bar with
// the maker's slogan, and the logo at the top right within the indents.
// The bars span the panel's width whatever it is.
class TPnHeaderRB : public QWidget {
    Q_OBJECT
public:
    explicit TPnHeaderRB(QWidget* parent = nullptr);
    // Left indent of the slogan, right and top indents of the logo.
    void SetIndents(int ALeft, int ARight, int ATop);
    QWidget* PnRedBar() const { return FPnRedBar; }
    QWidget* PnBlueBar() const { return FPnBlueBar; }
    QWidget* PnImage() const { return FPnImage; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Place();
    QWidget* FPnRedBar;
    QWidget* FPnBlueBar;
    QLabel* FPnBlueText;
    QWidget* FPnImage;
    QLabel* FImgTorvik;
    int FIndentLeft = 8, FIndentRight = 20, FIndentTop = 8;
};

class TfmInfo2 : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmInfo2(QWidget* AOwner = nullptr);
    void SetAppName(const QString& s);
    QString AppName() const;
    QPushButton* BtnClose() const { return FBtnClose; }
    QPlainTextEdit* Memo() const { return FMemo; }
    TPnHeaderRB* Header() const { return FHeader; }
    QLabel* LegalBar() const { return FLegal; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    TPnHeaderRB* FHeader = nullptr;
    QLabel* FLegal = nullptr;
    QLabel* FLbAppName = nullptr;
    QPlainTextEdit* FMemo = nullptr;
    QPushButton* FBtnClose = nullptr;
    QPoint FDragStart;
};

// Shows the about box modally; with AsContinue its button reads "Con&tinue".
void ShowAboutBox(bool AsContinue);

// A panel with a web link and a support-mail link, each shown only when
// its address is configured (ConfiguredWebAddress,
// ConfiguredSupportMailAddress).
class TPanelInternet : public QWidget {
    Q_OBJECT
public:
    explicit TPanelInternet(QWidget* parent = nullptr);
    // Either address is set: the panel has a link to show.
    bool HasAddress() const { return !FWWWPath.isEmpty() || !FMailAddress.isEmpty(); }
    QString WWWPath() const { return FWWWPath; }
    void SetWWWPath(const QString& s);
    QString MailAddress() const { return FMailAddress; }
    void SetMailAddress(const QString& s);
    QLabel* LbMail() const { return FLbMail; }
    QLabel* LbWWW() const { return FLbWWW; }
    // Subject and body of the support mail.
    static QString SupportMailSubject();
    static QString SupportMailBody();
    void SendSupportMail();

private:
    QLabel* FLbMail;
    QLabel* FLbWWW;
    QLabel* FImgMail;
    QLabel* FImgWWW;
    QString FWWWPath;
    QString FMailAddress;
};
