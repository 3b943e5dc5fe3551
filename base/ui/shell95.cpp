/*
 * Asks the desktop for file icons and hands it documents and mails. ShellOpenDocument goes through
 * the desktop only without parameters; with them it starts the file itself as a detached process,
 * in the file's own folder. ComposeMail sends the link from MailtoUrl and shows an error when it
 * is refused.
 */
#include "base/ui/shell95.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QProcess>

#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"

QString SCannotSendMail =
    QStringLiteral("Cannot send mail. No mail program is setup to send mail using internet shortcuts.");

QIcon GetFileIconHandle(const QString& FileName, bool, bool)
{
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(FileName));
}

bool ShellOpenDocument(QWidget*, const QString& FileName, const QStringList& Parameters)
{
    if (FileName.isEmpty())
        return false;
    if (Parameters.isEmpty()) {
        const QUrl url = FileName.contains(QLatin1String("://")) ? QUrl(FileName) : QUrl::fromLocalFile(FileName);
        return OpenUrlWithDesktop(url);
    }
    const QFileInfo fi(FileName);
    return QProcess::startDetached(fi.absoluteFilePath(), Parameters, fi.absolutePath());
}

QUrl MailtoUrl(const QString& Address, const QString& Subject, const QString& Body)
{
    // The "@" stays as it is, while a subject "a&b" becomes "a%26b", so its "&" cannot end the
    // subject field.
    const QByteArray link = "mailto:" + QUrl::toPercentEncoding(Address, "@") + "?subject=" +
                            QUrl::toPercentEncoding(Subject) + "&body=" + QUrl::toPercentEncoding(Body);
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

bool ComposeMail(const QString& Address, const QString& Subject, const QString& Body)
{
    if (OpenUrlWithDesktop(MailtoUrl(Address, Subject, Body)))
        return true;
    ShowError(SCannotSendMail);
    return false;
}
