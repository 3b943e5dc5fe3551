#pragma once
// The shared caption texts of dialogs, buttons and menus. They are
// program-wide variables: a program may replace them, and a control's
// UpdateControlUI applies them again afterwards.
#include <QString>

extern QString SAboutMenu, SAbout, SAddMenu, SAdd, SDeleteMenu, SDelete, SRemoveMenu, SRemove, SCloseMenu, SClose,
    SCopyMenu, SCopy, SCopyToClipboardMenu, SCopyToClipboard, SCopiedMenu, SPasteMenu, SPaste, SPrintMenu, SPrint,
    SEditMenu, SEdit, SPropertiesMenu, SProperties, SSaveMenu, SSave, SNextMenu, SBackMenu, SContinueMenu, SContinue,
    SFinishMenu, SFinish, SBrowseFolderMenu, SBrowseFolder, SMoveUpMenu, SMoveUp, SMoveDownMenu, SMoveDown, SNone,
    SEmpty, SError, SWarning, SInformation, SConfirm, SOKMenu, SOK, SOptionsMenu, SOptions, SCancelMenu, SCancel,
    SLogFileMenu, SLogFile, SAbort, SRetry, SIgnore, SYes, SNo, SAll, SNoToAll, SYesToAll, SHelpMenu,
    SAbortOperation, SDontShowAgain, SProcessingFile, SPleaseWaitLoading, STimeLeft, SElapsedRemaining, SYear,
    SYears, SMonth, SMonths, SDay, SDays, SHour, SHours, SMinute, SMinutes, SSecond, SSeconds, SFile, SFiles,
    SFilename, SSize, SLocation, SFolder, SFolders, SProperty, SPropertiesText, SValue, SValues, SName, SCaption,
    STitle, SComment, SReport;

// S followed by ":".
QString CaptionWithColon(const QString& s);
// The 94 texts in their fixed order (for checks and translation tables).
QString* const* AllCaptionTexts(int& count);
