#pragma once
// TPgDispersion: the one printable page of the dispersion program. It holds
// the plate setup and the curves of a computation (TDispersionData) and the
// diagrams the main form places on its container, and loads and saves them
// as ".tdc" curve files.
#include <QString>

#include "diagram/pgpage.h"
#include "dispersion/core/dispdata.h"

class TPgDispersion : public TBasicPage {
    Q_OBJECT
public:
    explicit TPgDispersion(QWidget* AOwner = nullptr);

    TDispersionData& Data() { return FData; }
    const TDispersionData& Data() const { return FData; }
    TPlateWaveSetup& Setup() { return FData.Setup(); }
    // "<none>" until the first load or save.
    const QString& FileName() const { return FFileName; }
    // A new document: no file ("<none>").
    void SetUntitled() { FFileName = QStringLiteral("<none>"); }

    void Clear() { FData.Clear(); }
    void Denormalize() { FData.Denormalize(); }
    bool CanSave() const { return FData.CanSave(); }
    bool CanPrint() const { return FData.CanSave(); }
    // Denormalises, then copies setup, page comment and curves into Curves.
    void GetDispersionCurves(TDispersionCurves& Curves);
    void SetDispersionCurves(const TDispersionCurves& Curves);

    // A file that cannot be read, or whose material values or points lie
    // outside the plate's range, is refused with its error box ("Error
    // reading <name>." and the reason); the page keeps its curves, setup
    // and file name.
    bool LoadFromFile(const QString& AFileName);
    // Writes beside the file first and replaces it only when the whole file
    // is written, so a failed save leaves a former file as it was.
    bool SaveToFile(const QString& AFileName);

private:
    TDispersionData FData;
    QString FFileName = QStringLiteral("<none>");
};
