#pragma once
// The support mail: a new mail to the maker, composed in the user's mail
// program through the desktop (a "mailto:" link), its body naming the
// product, the operating system and the memory of the machine.
#include <QString>

class QWidget;

// Shown when the desktop could not hand the mail to a mail program.
extern QString SMailClientFailed;  // "Couldn't open e-mail client."

// "Product: <product and version>\r\nOperating System: ...\r\nMemory: ...
// \r\n\r\n<Replace this text with your comment.>"
QString SupportMailBody(const QString& ProductName);

// Opens the mail program's compose window with the recipient, subject and
// body. False when nothing took the mail; then, with ShowErrors, one
// warning.
bool SendMail(const QString& Recipient, const QString& Subject, const QString& Body, bool ShowErrors);

// The support mail to Recipient; ProductName empty: the program's product
// name, which is also the subject.
bool SendSupportMail(QWidget* Parent, const QString& Recipient, const QString& ProductName);
