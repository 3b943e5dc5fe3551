#pragma once
// The help interface: the help delivered beside a program is opened through
// the desktop. A help folder holds one HTML page per keyword
// ("<keyword>.html") and "index.html"; a help file of another kind is opened
// whole. Missing help is reported with a clear message.
#include <QString>
#include <QUrl>
#include <functional>

// The help of the program (a folder or a file); empty: none set.
void SetHelpFile(const QString& path);
// The folder of a program's help pages as the build installs them beside
// the program: "help/<program>" in the program's own folder.
QString ProgramHelpFolder(const QString& program);
QString HelpFile();

// Opens the help at a keyword (its page when the help folder has one, else
// the help's start page). False, after a message, when no help is there or
// the desktop refused to open it.
bool ShowHelpKeyword(const QString& keyword);
bool ShowHelpContents();
// Opens a document (the manual) with the desktop's program for it; false,
// after a message, when the file is missing or nothing could open it.
bool OpenDocument(const QString& fileName);

// The desktop opener (QDesktopServices::openUrl unless a test replaced it);
// returns the former one.
using TDesktopOpener = std::function<bool(const QUrl&)>;
TDesktopOpener SetDesktopOpener(TDesktopOpener opener);
bool OpenUrlWithDesktop(const QUrl& url);

// The texts of the failure messages.
extern QString SHelpNotFound;   // "The help file '%1' was not found."
extern QString SCannotOpenFile; // "The file '%1' could not be opened."
