#pragma once
// The "Default Properties" dialog: the plate materials of "dispersion.ini"
// (beside the program, else in the installed data folder), one of which
// replaces the setup on OK.
#include <QString>
#include <vector>

#include "base/ui/fmdialog.h"
#include "dsp/dispcurve.h"

class QTreeWidget;

class TfmDispersionDefaults : public TScaledDialogForm {
    Q_OBJECT
public:
    // Reads the materials of AFileName (empty: DispersionIniFileName()).
    explicit TfmDispersionDefaults(QWidget* AOwner = nullptr, const QString& AFileName = QString());

    // Without materials: the error box and false. Else selects the entry
    // of FindDefaultIndex (the first when none matches) and runs the list;
    // on OK the chosen entry replaces ASetup whole (thickness 1 mm, header
    // on, both mode families) and the result is true.
    bool Execute(TPlateWaveSetup& ASetup);
    // The first entry whose CL and CT both lie within 0.1 m/s of the
    // working setup's; -1 when none does.
    int FindDefaultIndex() const;

    const QString& FileName() const { return FFileName; }
    const std::vector<TPlateWaveSetup>& DefaultSetups() const { return FDefaultSetups; }
    QTreeWidget* LvDefaults() const { return FLvDefaults; }
    const TPlateWaveSetup& WorkingSetup() const { return FSetup; }

    // "dispersion.ini" beside the program when it is there, else the one of
    // the installed data folder ("torvik/dispersion.ini"), else the name
    // beside the program.
    static QString DispersionIniFileName();
    // Sections read at most.
    static constexpr int32_t MaxMaterialCount = 10000;

private:
    void ItemClicked();
    QString FFileName;
    std::vector<TPlateWaveSetup> FDefaultSetups;
    TPlateWaveSetup FSetup;
    QTreeWidget* FLvDefaults = nullptr;
};

extern QString SInvalidDefaultsFile;  // "Invalid or missing default setup up file %1\nNo default settings available."
