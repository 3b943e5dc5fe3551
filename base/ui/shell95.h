#pragma once
// Desktop calls: file icons, opening a document, running a program with
// arguments, composing a mail.
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

QIcon GetFileIconHandle(const QString& FileName, bool Large, bool Open);
// Opens the file with the desktop's program for it; with Parameters the
// file is run as a program with them as its arguments (never through a
// shell). True when it was started.
bool ShellOpenDocument(QWidget* Window, const QString& FileName, const QStringList& Parameters = {});
// The "mailto:" link of a mail, every part percent-encoded.
QUrl MailtoUrl(const QString& Address, const QString& Subject, const QString& Body);
// Hands the mail to the desktop's mail program; a message when none took it.
bool ComposeMail(const QString& Address, const QString& Subject, const QString& Body);

extern QString SCannotSendMail;
