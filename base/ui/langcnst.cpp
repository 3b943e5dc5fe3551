/*
 * Holds the shared captions as changeable global strings and lists their addresses in one table.
 * Code that shows a caption reads the variable, while code that checks or replaces them all walks
 * the table from AllCaptionTexts. Whoever adds a text has to define it here, declare it in the
 * header and enter it in the table, because nothing ties the three together.
 */
#include "base/ui/langcnst.h"

// In Qt menus and buttons "&" marks the next letter as the shortcut. The Menu variant carries it
// and the plain one is for places that would show the sign itself. They are separate variables, so
// a replacement has to set both.
QString SAboutMenu = QStringLiteral("&About...");
QString SAbout = QStringLiteral("About...");
QString SAddMenu = QStringLiteral("&Add...");
QString SAdd = QStringLiteral("Add...");
QString SDeleteMenu = QStringLiteral("&Delete");
QString SDelete = QStringLiteral("Delete");
QString SRemoveMenu = QStringLiteral("&Remove");
QString SRemove = QStringLiteral("Remove");
QString SCloseMenu = QStringLiteral("C&lose");
QString SClose = QStringLiteral("Close");
QString SCopyMenu = QStringLiteral("&Copy");
QString SCopy = QStringLiteral("Copy");
QString SCopyToClipboardMenu = QStringLiteral("&Copy to clipboard");
QString SCopyToClipboard = QStringLiteral("Copy to clipboard");
// This one has no plain partner.
QString SCopiedMenu = QStringLiteral("&Copied");
QString SPasteMenu = QStringLiteral("&Paste");
QString SPaste = QStringLiteral("Paste");
QString SPrintMenu = QStringLiteral("&Print...");
QString SPrint = QStringLiteral("Print...");
QString SEditMenu = QStringLiteral("&Edit");
QString SEdit = QStringLiteral("Edit");
QString SPropertiesMenu = QStringLiteral("&Properties...");
QString SProperties = QStringLiteral("Properties...");
QString SSaveMenu = QStringLiteral("&Save");
QString SSave = QStringLiteral("Save");
// The arrows are part of the text, so a replacement has to bring its own.
QString SNextMenu = QStringLiteral("&Next >");
QString SBackMenu = QStringLiteral("< &Back");
QString SContinueMenu = QStringLiteral("Con&tinue");
QString SContinue = QStringLiteral("Continue");
QString SFinishMenu = QStringLiteral("&Finish");
QString SFinish = QStringLiteral("Finish");
QString SBrowseFolderMenu = QStringLiteral("&Browse folder...");
QString SBrowseFolder = QStringLiteral("Browse folder...");
// Both move texts equal their Menu variants and have no shortcut letter.
QString SMoveUpMenu = QStringLiteral("Move Up");
QString SMoveUp = QStringLiteral("Move Up");
QString SMoveDownMenu = QStringLiteral("Move Down");
QString SMoveDown = QStringLiteral("Move Down");
QString SNone = QStringLiteral("<none>");
QString SEmpty = QStringLiteral("<empty>");
QString SError = QStringLiteral("Error");
QString SWarning = QStringLiteral("Warning");
QString SInformation = QStringLiteral("Information");
QString SConfirm = QStringLiteral("Confirm");
QString SOKMenu = QStringLiteral("&OK");
QString SOK = QStringLiteral("OK");
QString SOptionsMenu = QStringLiteral("&Options...");
QString SOptions = QStringLiteral("Options...");
QString SCancelMenu = QStringLiteral("&Cancel");
QString SCancel = QStringLiteral("Cancel");
QString SLogFileMenu = QStringLiteral("&Log file...");
QString SLogFile = QStringLiteral("Log file...");
QString SAbort = QStringLiteral("Abort");
QString SRetry = QStringLiteral("Retry");
QString SIgnore = QStringLiteral("Ignore");
QString SYes = QStringLiteral("Yes");
QString SNo = QStringLiteral("No");
QString SAll = QStringLiteral("All");
QString SNoToAll = QStringLiteral("No to All");
QString SYesToAll = QStringLiteral("Yes to All");
QString SHelpMenu = QStringLiteral("&Help");
QString SAbortOperation = QStringLiteral("Are you sure you want to abort current operation?");
QString SDontShowAgain = QStringLiteral("Don't show this message again.");
// The "%s" places are not filled by QString::arg, which looks for %1 and the like; they need
// printf-style formatting. A replacement must keep their number and order: SElapsedRemaining takes
// the elapsed time first and the remaining time second.
QString SProcessingFile = QStringLiteral("Processing file '%s'...");
QString SPleaseWaitLoading = QStringLiteral("Please wait while loading...");
QString STimeLeft = QStringLiteral("Time left: %s");
QString SElapsedRemaining = QStringLiteral("Elapsed: %s, remaining: %s");
// Singular and plural are separate texts, so the caller picks by the count; no plural is formed by
// adding a letter.
QString SYear = QStringLiteral("year");
QString SYears = QStringLiteral("years");
QString SMonth = QStringLiteral("month");
QString SMonths = QStringLiteral("months");
QString SDay = QStringLiteral("day");
QString SDays = QStringLiteral("days");
QString SHour = QStringLiteral("hour");
QString SHours = QStringLiteral("hours");
QString SMinute = QStringLiteral("minute");
QString SMinutes = QStringLiteral("minutes");
QString SSecond = QStringLiteral("second");
QString SSeconds = QStringLiteral("seconds");
QString SFile = QStringLiteral("File");
QString SFiles = QStringLiteral("Files");
QString SFilename = QStringLiteral("Filename");
QString SSize = QStringLiteral("Size");
QString SLocation = QStringLiteral("Location");
QString SFolder = QStringLiteral("Folder");
QString SFolders = QStringLiteral("Folders");
QString SProperty = QStringLiteral("Property");
// Differs from SProperties by the missing dots.
QString SPropertiesText = QStringLiteral("Properties");
QString SValue = QStringLiteral("Value");
QString SValues = QStringLiteral("Values");
QString SName = QStringLiteral("Name");
QString SCaption = QStringLiteral("Caption");
QString STitle = QStringLiteral("Title");
QString SComment = QStringLiteral("Comment");
QString SReport = QStringLiteral("Report");

// "Name" becomes "Name:". The text is not inspected, so one that already ends in a colon gets a
// second, and a shortcut "&" is kept.
QString CaptionWithColon(const QString& s)
{
    return s + QLatin1Char(':');
}

// The entries point at the variables themselves, so writing through one changes the caption for
// the whole program. Controls that already copied the old text keep it until they are set again.
// An entry's place is its index for callers, so inserting in the middle shifts those after it.
QString* const* AllCaptionTexts(int& count)
{
    // Static, because the caller gets a pointer into it that must stay valid after the return.
    static QString* const all[] = {
        &SAboutMenu, &SAbout, &SAddMenu, &SAdd, &SDeleteMenu, &SDelete, &SRemoveMenu, &SRemove, &SCloseMenu, &SClose,
        &SCopyMenu, &SCopy, &SCopyToClipboardMenu, &SCopyToClipboard, &SCopiedMenu, &SPasteMenu, &SPaste, &SPrintMenu,
        &SPrint, &SEditMenu, &SEdit, &SPropertiesMenu, &SProperties, &SSaveMenu, &SSave, &SNextMenu, &SBackMenu,
        &SContinueMenu, &SContinue, &SFinishMenu, &SFinish, &SBrowseFolderMenu, &SBrowseFolder, &SMoveUpMenu, &SMoveUp,
        &SMoveDownMenu, &SMoveDown, &SNone, &SEmpty, &SError, &SWarning, &SInformation, &SConfirm, &SOKMenu, &SOK,
        &SOptionsMenu, &SOptions, &SCancelMenu, &SCancel, &SLogFileMenu, &SLogFile, &SAbort, &SRetry, &SIgnore, &SYes,
        &SNo, &SAll, &SNoToAll, &SYesToAll, &SHelpMenu, &SAbortOperation, &SDontShowAgain, &SProcessingFile,
        &SPleaseWaitLoading, &STimeLeft, &SElapsedRemaining, &SYear, &SYears, &SMonth, &SMonths, &SDay, &SDays, &SHour,
        &SHours, &SMinute, &SMinutes, &SSecond, &SSeconds, &SFile, &SFiles, &SFilename, &SSize, &SLocation, &SFolder,
        &SFolders, &SProperty, &SPropertiesText, &SValue, &SValues, &SName, &SCaption, &STitle, &SComment, &SReport,
    };
    // Taken from the array itself, so it follows when entries are added or removed.
    count = int(sizeof(all) / sizeof(all[0]));
    return all;
}
