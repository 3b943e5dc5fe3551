#include "dispersion/ui/pgdisp.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "base/fileclas.h"
#include "base/ui/prompt.h"

namespace {

// The hourglass for the lifetime of the object.
struct TWaitCursor {
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The message of the page's file operations, with the system's reason on a
// line of its own when there is one.
void FileError(QWidget* AOn, const char* What, const QString& Name, const QString& Why = QString())
{
    MessageDlgOn(AOn, QString::fromLatin1(What) + Name + (Why.isEmpty() ? QString() : QLatin1Char('\n') + Why),
                 TMsgDlgType::mtError, mbOK);
}

}  // namespace

TPgDispersion::TPgDispersion(QWidget* AOwner) : TBasicPage(AOwner) {}

void TPgDispersion::GetDispersionCurves(TDispersionCurves& Curves)
{
    FData.HugeComment().Assign(HugeComment());
    FData.GetDispersionCurves(Curves);
}

void TPgDispersion::SetDispersionCurves(const TDispersionCurves& Curves)
{
    FData.SetDispersionCurves(Curves);
    HugeComment().Assign(FData.HugeComment());
}

bool TPgDispersion::LoadFromFile(const QString& AFileName)
{
    TFile f(AFileName);
    if (!f.OpenRead(TFileShare::fsRead)) {
        FileError(window(), "Error opening file ", AFileName, f.GetErrorMessage());
        return false;
    }
    // Read and checked aside: a file that fails leaves the page as it was.
    QString why;
    {
        TWaitCursor wait;
        TDispersionCurves curves;
        if (!curves.Load(f))
            why = curves.LoadError();
        else
            why = CheckCurveSet(curves);
        if (why.isEmpty()) {
            FFileName = AFileName;
            Clear();
            SetDispersionCurves(curves);
            UpdateComments();
        }
    }
    if (!why.isEmpty())
        MessageDlgOn(window(), QStringLiteral("Error reading %1.").arg(AFileName) + QLatin1Char('\n') + why,
                     TMsgDlgType::mtError, mbOK);
    return why.isEmpty();
}

bool TPgDispersion::SaveToFile(const QString& AFileName)
{
    // The new file is made beside the name and written through its own
    // descriptor; Close renames it over the name (a link there is replaced,
    // never followed). Until then a former file stays as it was, and a
    // failed save leaves it so.
    TFile f(AFileName);
    if (!f.OpenCreate()) {
        FileError(window(), "Error creating file ", AFileName, f.GetErrorMessage());
        return false;
    }
    bool ok;
    QString why;
    {
        TWaitCursor wait;
        TDispersionCurves curves;
        GetDispersionCurves(curves);
        ok = curves.Save(f);
        why = curves.SaveError();
    }
    if (!ok) {
        if (why.isEmpty())
            why = f.GetErrorMessage();
        f.Abandon();
        FileError(window(), "Error writing file ", AFileName, why);
        return false;
    }
    if (!f.Close()) {
        FileError(window(), "Error writing file ", AFileName, f.GetErrorMessage());
        return false;
    }
    // The document is that file only once it holds it.
    FFileName = AFileName;
    return true;
}
