#include "storage/trgenopn.h"

#include <QFileInfo>

#include "base/errorhook.h"
#include "storage/traedb.h"
#include "storage/trqob3.h"
#include "storage/trzelk4.h"

namespace {

// The object when it opens and passes its format check; freed otherwise.
// Any failure inside the flavour is absorbed.
std::unique_ptr<TTRBasicFile> Accept(std::unique_ptr<TTRBasicFile> file)
{
    try {
        if (file->OpenFileRead() && file->CheckFormat())
            return file;
    } catch (...) {
    }
    return nullptr;
}

// ".tradb" names are never tried as binary files.
std::unique_ptr<TTRBasicFile> OpenTRDatabase(const QString& AFileName)
{
    return Accept(std::make_unique<TTRFileAEDB>(AFileName));
}

}  // namespace

std::unique_ptr<TTRBasicFile> OpenTRFile(const QString& AFileName, bool& Exists)
{
    Exists = false;
    try {
        const QFileInfo info(AFileName);
        Exists = !AFileName.isEmpty() && info.exists() && !info.isDir();
        if (!Exists)
            return nullptr;
        // Only regular files: opening a named pipe would wait for a writer.
        if (!info.isFile())
            return nullptr;
        const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot < 0 ? QString() : AFileName.mid(dot);
        if (ext.compare(QLatin1String(".tradb"), Qt::CaseInsensitive) == 0)
            return OpenTRDatabase(AFileName);
        if (ext.compare(QLatin1String(".tra"), Qt::CaseInsensitive) == 0) {
            if (auto older = Accept(std::make_unique<TTRFileQob3>(AFileName)))
                return older;
            return Accept(std::make_unique<TTRFileZelk4>(AFileName));
        }
    } catch (...) {
    }
    return nullptr;
}

bool CheckTRFile(const QString& AFileName)
{
    bool exists = false;
    if (OpenTRFile(AFileName, exists))
        return true;
    if (exists)
        ReportError(QStringLiteral("Error"), AFileName + QStringLiteral(" is not a valid transient data file."));
    else if (AFileName != QLatin1String("<none>"))
        ReportError(QStringLiteral("Error"), AFileName + QStringLiteral(" not found."));
    return false;
}
