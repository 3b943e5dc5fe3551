#include "dispersion/ui/pgdisp.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <sys/stat.h>

#include "base/fileclas.h"
#include "base/ui/prompt.h"

namespace {

// The hourglass for the lifetime of the object.
struct TWaitCursor {
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

void FileError(const char* What, const QString& Name)
{
    MessageDlg(QString::fromLatin1(What) + Name, TMsgDlgType::mtError, mbOK);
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
        FileError("Error opening file ", AFileName);
        return false;
    }
    // Read and checked aside: a file that fails leaves the page as it was.
    QString why;
    {
        TWaitCursor wait;
        TDispersionCurves curves;
        if (!curves.Load(f))
            why = QStringLiteral("It is no dispersion curve file, or it is damaged or cut short.");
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
        MessageDlg(QStringLiteral("Error reading %1.").arg(AFileName) + QLatin1Char('\n') + why, TMsgDlgType::mtError,
                   mbOK);
    return why.isEmpty();
}

bool TPgDispersion::SaveToFile(const QString& AFileName)
{
    FFileName = AFileName;
    const QFileInfo target(AFileName);
    const QString temp = MakeTempFileName(target.absolutePath(), QStringLiteral("tdc"));
    TFile f(temp);
    if (temp.isEmpty() || target.isDir() || !f.OpenWrite(TFileShare::fsRead)) {
        if (!temp.isEmpty())
            QFile::remove(temp);
        FileError("Error creating file ", AFileName);
        return false;
    }
    bool ok;
    {
        TWaitCursor wait;
        TDispersionCurves curves;
        GetDispersionCurves(curves);
        ok = curves.Save(f) && f.FlushFileBuffers();
        ok = f.Close() && ok;
    }
    if (ok) {
        // a replaced file keeps its permissions; a new one gets the usual ones
        struct stat st;
        const QByteArray name = QFile::encodeName(target.absoluteFilePath());
        const mode_t umaskNow = ::umask(0);
        ::umask(umaskNow);
        const mode_t mode = ::stat(name.constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~umaskNow);
        ::chmod(QFile::encodeName(temp).constData(), mode);
        ok = std::rename(QFile::encodeName(temp).constData(), name.constData()) == 0;
    }
    if (!ok) {
        QFile::remove(temp);
        FileError("Error writing file ", AFileName);
    }
    return ok;
}
