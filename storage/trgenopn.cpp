#include "storage/trgenopn.h"

#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "base/errorhook.h"
#include "base/safefile.h"
#include "base/streams.h"
#include "storage/traedb.h"
#include "storage/trqob3.h"
#include "storage/trzelk4.h"

namespace {

// The object when it opens and passes its format check; freed otherwise,
// with the reason when the file could not be read (ARefusal). Any failure
// inside the flavour is absorbed.
std::unique_ptr<TTRBasicFile> Accept(std::unique_ptr<TTRBasicFile> file, QString& ARefusal)
{
    try {
        if (file->OpenFileRead() && file->CheckFormat())
            return file;
        ARefusal = file->OpenFailure();
    } catch (...) {
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<TTRBasicFile> OpenTRFile(const QString& AFileName, bool& Exists)
{
    QString refusal;
    return OpenTRFile(AFileName, Exists, refusal);
}

std::unique_ptr<TTRBasicFile> OpenTRFile(const QString& AFileName, bool& Exists, QString& ARefusal)
{
    Exists = false;
    ARefusal.clear();
    try {
        if (AFileName.isEmpty())
            return nullptr;
        struct stat st {};
        if (::stat(QFile::encodeName(AFileName).constData(), &st) != 0) {
            // A name that may well be there but cannot be looked at (a
            // folder of its path this user may not enter, a loop of links)
            // is refused with the system's reason.
            const int err = errno;
            Exists = err != ENOENT && err != ENOTDIR;
            if (Exists)
                ARefusal = SysErrorMessage(err);
            return nullptr;
        }
        Exists = !S_ISDIR(st.st_mode);
        if (!Exists)
            return nullptr;
        // Only regular files: opening a named pipe would wait for a writer.
        if (!S_ISREG(st.st_mode)) {
            ARefusal = NotRegularFileText(st.st_mode);
            return nullptr;
        }
        const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot < 0 ? QString() : AFileName.mid(dot);
        // ".tradb" names are never tried as binary files.
        if (ext.compare(QLatin1String(".tradb"), Qt::CaseInsensitive) == 0)
            return Accept(std::make_unique<TTRFileAEDB>(AFileName), ARefusal);
        if (ext.compare(QLatin1String(".tra"), Qt::CaseInsensitive) == 0) {
            if (auto older = Accept(std::make_unique<TTRFileQob3>(AFileName), ARefusal))
                return older;
            return Accept(std::make_unique<TTRFileZelk4>(AFileName), ARefusal);
        }
    } catch (...) {
    }
    return nullptr;
}

QString TRFileFailureText(const QString& AFileName, bool Exists, const QString& ARefusal)
{
    if (!ARefusal.isEmpty())
        return AFileName + QStringLiteral(" cannot be opened.\n") + ARefusal;
    if (Exists)
        return AFileName + QStringLiteral(" is not a valid transient data file.");
    if (AFileName != QLatin1String("<none>"))
        return AFileName + QStringLiteral(" not found.");
    return QString();
}

bool CheckTRFile(const QString& AFileName)
{
    bool exists = false;
    QString refusal;
    if (OpenTRFile(AFileName, exists, refusal))
        return true;
    const QString text = TRFileFailureText(AFileName, exists, refusal);
    if (!text.isEmpty())
        ReportError(QStringLiteral("Error"), text);
    return false;
}
