#pragma once
// "Default Properties": the plate materials of "dispersion.ini", one to pick
// as the setup of the next computation.
#include <QString>
#include <QStringList>
#include <vector>

#include "base/ui/fmdialog.h"
#include "dsp/dispcurve.h"

class QTreeWidget;

// The materials of an INI file: [Header] MaterialCount, then sections
// "Material1" .. with Material, CL and CT (m/s). A section counts when it
// has a name and values the solver is made for (CheckPlateSetup); the rest
// keep their order. A named section with other values is left out with its
// reason in Refused. At most MaxMaterials sections are looked at.
std::vector<TPlateWaveSetup> ReadDefaultSetups(const QString& FileName, QStringList* Refused = nullptr);
constexpr int MaxMaterials = 10000;
// "dispersion.ini" beside the program, else in the installed data folder;
// the name beside the program when neither exists.
QString DefaultSetupFileName();

class TfmDispersionDefaults : public TScaledDialogForm {
    Q_OBJECT
public:
    // Reads FileName (empty: DefaultSetupFileName()).
    explicit TfmDispersionDefaults(QWidget* AOwner = nullptr, const QString& FileName = QString());
    // On OK the picked entry replaces ASetup whole (1 mm, header on, both
    // families); false without a list (after the error box) or on Cancel.
    bool Execute(TPlateWaveSetup& ASetup);
    // The first entry within 0.1 m/s of the working setup's velocities, -1
    // when none is.
    int FindDefaultIndex() const;
    const std::vector<TPlateWaveSetup>& DefaultSetups() const { return FDefaultSetups; }
    QTreeWidget* List() const { return FLvDefaults; }
    // The warning on the materials left out: at most MaxRefusedShown lines
    // of them (the last "... and N more." when there are more).
    QString RefusedMaterialsText() const;
    static constexpr qsizetype MaxRefusedShown = 5;
    const TPlateWaveSetup& Working() const { return FSetup; }

private:
    QString FFileName;
    std::vector<TPlateWaveSetup> FDefaultSetups;
    QStringList FRefused;
    TPlateWaveSetup FSetup;
    QTreeWidget* FLvDefaults = nullptr;
};
