/*
 * Opens help pages and documents through the desktop. Both help calls meet in OpenHelpAt, which
 * turns the one stored path into a page, the start page or the help file itself. A failure to find
 * or open something is shown here before false is returned, so callers need no message of their
 * own.
 */
#include "base/ui/helpintf.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "base/ui/prompt.h"

QString SHelpNotFound = QStringLiteral("The help file '%1' was not found.");
QString SCannotOpenFile = QStringLiteral("The file '%1' could not be opened.");

namespace {
QString helpPath;
TDesktopOpener opener;
}  // namespace

void SetHelpFile(const QString& path)
{
    helpPath = path;
}

QString HelpFile()
{
    return helpPath;
}

QString ProgramHelpFolder(const QString& program)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help/") + program;
}

TDesktopOpener SetDesktopOpener(TDesktopOpener o)
{
    // After the swap the parameter holds the former opener, so a caller can put it back later.
    std::swap(opener, o);
    return o;
}

bool OpenUrlWithDesktop(const QUrl& url)
{
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

namespace {

// "../x" fails on the slash and ".x" on the leading dot. A refused keyword is no error: OpenHelpAt
// falls back to index.html.
bool ValidKeyword(const QString& k)
{
    // A keyword names a page inside the help folder, never a path.
    if (k.isEmpty() || k.size() > 200)
        return false;
    for (QChar c : k)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    return !k.startsWith(QLatin1Char('.'));
}

bool OpenHelpAt(const QString& keyword)
{
    const QFileInfo fi(helpPath);
    if (helpPath.isEmpty() || !fi.exists()) {
        ShowError(SHelpNotFound.arg(QDir::toNativeSeparators(helpPath)));
        return false;
    }
    // When the help is a single file this stays the target and the keyword has no effect.
    QString target = fi.absoluteFilePath();
    if (fi.isDir()) {
        const QDir dir(fi.absoluteFilePath());
        const QString page = ValidKeyword(keyword) ? dir.filePath(keyword + QStringLiteral(".html")) : QString();
        if (!page.isEmpty() && QFileInfo::exists(page))
            target = page;
        else if (QFileInfo::exists(dir.filePath(QStringLiteral("index.html"))))
            target = dir.filePath(QStringLiteral("index.html"));
        else {
            ShowError(SHelpNotFound.arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("index.html")))));
            return false;
        }
    }
    if (!OpenUrlWithDesktop(QUrl::fromLocalFile(target))) {
        ShowError(SCannotOpenFile.arg(QDir::toNativeSeparators(target)));
        return false;
    }
    return true;
}

}  // namespace

bool ShowHelpKeyword(const QString& keyword)
{
    return OpenHelpAt(keyword);
}

bool ShowHelpContents()
{
    // An empty keyword fails ValidKeyword, which leads a help folder to its index.html.
    return OpenHelpAt(QString());
}

bool OpenDocument(const QString& fileName)
{
    const QFileInfo fi(fileName);
    // A folder is refused here, unlike in OpenHelpAt.
    if (fileName.isEmpty() || !fi.isFile()) {
        ShowError(SCannotOpenFile.arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (!OpenUrlWithDesktop(QUrl::fromLocalFile(fi.absoluteFilePath()))) {
        ShowError(SCannotOpenFile.arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    return true;
}
