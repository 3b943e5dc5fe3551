/*
 * Builds a mailto link and has the desktop open it; the support mail takes its subject and body
 * from the product name and system details, then goes through the same send path.
 */
#include "wavelet/sendmail.h"

#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"
#include "base/ui/shell95.h"
#include "base/ui/vvinfo.h"

QString SMailClientFailed = QStringLiteral("Couldn't open e-mail client.");

QString SupportMailBody(const QString& ProductName)
{
    return QStringLiteral("Product: ") + GetProductVersionText(ProductName) + QStringLiteral("\r\nOperating System: ") +
           GetOSVersionText() + QStringLiteral("\r\nMemory: ") + GetMemoryStatusText() +
           QStringLiteral("\r\n\r\n<Replace this text with your comment.>");
}

bool SendMail(const QString& Recipient, const QString& Subject, const QString& Body, bool ShowErrors)
{
    // True means only that the desktop accepted the link, not that a mail was sent.
    const bool ok = OpenUrlWithDesktop(MailtoUrl(Recipient, Subject, Body));
    if (!ok && ShowErrors)
        ShowWarning(SMailClientFailed);
    return ok;
}

bool SendSupportMail(QWidget*, const QString& Recipient, const QString& ProductName)
{
    // Resolved before both uses, so an empty ProductName still gives subject and body the same
    // name.
    const QString name = ProductName.isEmpty() ? GetProductName() : ProductName;
    return SendMail(Recipient, name, SupportMailBody(name), true);
}
