/*
 * Finds optional shared libraries, loads them and keeps their handles in one process-wide registry
 * of folders and modules. LoadDll first asks GetDllModule, which looks in the cache and then among
 * the libraries already in the process, and only then tries files. GetDllProc and GetDllPath work
 * on what GetDllModule returns and load nothing themselves. The registry's mutex is not recursive,
 * so LoadDll calls GetDllModule and DllFolders before it takes the lock.
 */
#include "base/delaydll.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <map>
#include <mutex>

namespace {

struct TDllRegistry {
    std::mutex Lock;
    QStringList Folders;
    std::map<QString, void*> Modules;
    TDllRegistry() { Folders << SuiteBinFolder(); }
};

TDllRegistry& Registry()
{
    // Built on first use, so a TORVIK_BIN set later has no effect on the search list.
    static TDllRegistry r;
    return r;
}

QString WithSlash(QString f)
{
    if (!f.endsWith('/'))
        f += '/';
    return f;
}

bool SafeStat(const QString& path)
{
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    if (stat(p.constData(), &st) != 0)
        return false;
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void* TryOpen(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    return dlopen(p.constData(), RTLD_NOW | RTLD_LOCAL);
}

// RTLD_NOLOAD yields a handle only when the library is already in the process; nothing is loaded
// here.
void* FindLoaded(const QString& name)
{
    const QByteArray p = QFile::encodeName(name);
    return dlopen(p.constData(), RTLD_NOW | RTLD_NOLOAD);
}

} // namespace

QString SuiteBinFolder()
{
    const QByteArray env = qgetenv("TORVIK_BIN");
    return WithSlash(env.isEmpty() ? QStringLiteral("/opt/torvik/bin") : QFile::decodeName(env));
}

bool IsTrustedLibraryLocation(const QString& path)
{
    if (path.isEmpty() || !path.startsWith('/'))
        return false;
    QFileInfo fi(path);
    if (fi.isDir())
        return SafeStat(path);
    // Whoever may write to the folder may swap the file, so the owner and mode of the file alone
    // are not enough.
    return SafeStat(path) && SafeStat(fi.absolutePath());
}

void AddDllFolder(const QString& folder)
{
    if (folder.isEmpty() || !folder.startsWith('/'))
        return;
    TDllRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    const QString f = WithSlash(folder);
    if (!r.Folders.contains(f))
        r.Folders << f;
}

QStringList DllFolders()
{
    TDllRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    return r.Folders;
}

void* GetDllModule(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    TDllRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    auto it = r.Modules.find(name);
    if (it != r.Modules.end())
        return it->second;
    // A slash would make dlopen take the name as a path, so such a name ends here.
    if (name.contains('/'))
        return nullptr;
    void* h = FindLoaded(name);
    if (h)
        r.Modules[name] = h;
    return h;
}

QString GetDllPath(const QString& name)
{
    void* h = GetDllModule(name);
    if (!h)
        return QString();
    struct link_map* map = nullptr;
    if (dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return QString();
    return QFile::decodeName(map->l_name);
}

bool LoadDll(const QString& name, const QString& pathOrFolder)
{
    if (name.isEmpty() || name.contains('/'))
        return false;
    if (GetDllModule(name))
        return true;

    // The argument may be a file or a folder, so it is tried both as it stands and with name
    // appended; the isFile test below drops the reading that does not fit.
    QStringList candidates;
    if (!pathOrFolder.isEmpty()) {
        candidates << pathOrFolder;
        candidates << WithSlash(pathOrFolder) + name;
    }
    for (const QString& f : DllFolders())
        candidates << f + name;

    void* h = nullptr;
    QString loaded;
    for (const QString& c : candidates) {
        // Check the file that would really be loaded, links resolved.
        const QString real = QFileInfo(c).canonicalFilePath();
        if (real.isEmpty() || !QFileInfo(real).isFile() || !IsTrustedLibraryLocation(real))
            continue;
        h = TryOpen(real);
        if (h) {
            loaded = QFileInfo(c).fileName();
            break;
        }
    }
    if (!h) {
        h = TryOpen(name);   // the system's search order for the bare name
        loaded = name;
    }
    if (!h)
        return false;
    TDllRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // A file given under another name is cached twice: /x/libA.so asked for as libB.so is found
    // under both.
    r.Modules[loaded] = h;
    if (loaded.compare(name, Qt::CaseInsensitive) != 0)
        r.Modules[name] = h;
    return true;
}

void* GetDllProc(const QString& name, const char* proc)
{
    void* h = GetDllModule(name);
    if (!h)
        throw EDllError(QStringLiteral("Error loading ") + name);
    void* p = dlsym(h, proc);
    if (!p)
        throw EDllError(QStringLiteral("Error loading ") + QString::fromUtf8(proc));
    return p;
}
