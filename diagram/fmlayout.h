#pragma once
// The layout chooser "Page Layouts": for a number of windows it lists the
// default layout and the layouts of the screen-layout file as thumbnails of
// their cells and returns the arrange codes of the one chosen.
//
// The screen-layout file is an INI file written by the suite's analysis
// program and only read here (private-profile rules, base/inireader.h):
//   [ScreenLayoutsHeader] Version=0100
//   [ScreenLayouts<n>]    Layout01= ... Layout100= (arrange-code texts for
//                         n windows)
// Reading stops at the first layout key that is missing or does not parse;
// a missing file or another version gives the default layout alone.
#include <QString>
#include <QStringList>

#include "base/ui/fmdialog.h"
#include "diagram/arrange.h"

class QGroupBox;
class QListWidget;
class TNyImageList;

extern QString SLayoutCaption;         // "Page Layouts"
extern QString SLayoutAvailable;       // "&Available Layouts:"
extern QString SLayoutDefault;         // "Default Layout"
extern QString SLayoutItem;            // "Layout %1"
extern QString SLayoutFileError;       // "Screen Layout File \"%1\" not found or version conflict.\nOnly a default layout is available."

// The screen-layout file: the value "ScreenLayoutFile" of "General
// Settings" when set, else "Opalix/layout.ini" beside the suite's binary
// folder (/opt/torvik/Opalix/layout.ini).
QString ScreenLayoutFileName();

class TfmPageLayout : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmPageLayout(QWidget* AOwner = nullptr);

    // The file read by LoadLayoutList; ScreenLayoutFileName() at first.
    QString LayoutFileName() const { return FLayoutFileName; }
    void SetLayoutFileName(const QString& v) { FLayoutFileName = v; }

    // Lists the layouts for NumWindows, preselects the one whose text equals
    // CodeString (none when absent) and runs the dialog; on OK the chosen
    // codes, and whether they parse.
    bool Execute(int NumWindows, const QString& CodeString, TArrangeCodeRawArray& Codes);
    // Shows CodeList with entry CodeIdx selected (-1: none); true for OK with
    // an entry selected, which then comes back in CodeIdx.
    bool Execute(int NumWindows, int& CodeIdx, const QStringList& CodeList);

    // The default layout for NumWindows and the layouts of the file, as read;
    // a missing file or another version is reported through the prompt.
    void LoadLayoutList(int NumWindows, QStringList& CodeList);
    // One item per entry up to the first that does not parse; the first
    // item is selected.
    void FillLayoutView(const QStringList& CodeList);

    QListWidget* LvLayouts() const { return FLvLayouts; }
    TNyImageList* Images() const { return FImages; }
    // The normalised code texts of the items shown.
    const QStringList& List() const { return FList; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void UpdateButtons();
    QString FLayoutFileName;
    TNyImageList* FImages;
    QStringList FList;
    QGroupBox* FGroup;
    QListWidget* FLvLayouts;
};
