#pragma once
// Optional shared libraries (libFLAC): finding, loading and entry points.
//
// Libraries are asked for by their standard shared-object name
// ("libFLAC.so.12"), never by a path. LoadDll tries, in order: a library of
// that name already in the process; an explicit trusted path or folder; the
// trusted folders of the search list; the system's own search order for the
// bare name. A folder (and a library file in it) is trusted only when it is
// an absolute path owned by root and writable by nobody else, so a library
// is never taken from a folder a user could write to. The suite's binary
// folder (/opt/torvik/bin, or $TORVIK_BIN) is put on the search list when
// the registry is first used.
#include <QString>
#include <QStringList>

#include "base/exceptions.h"

// A missing library or entry point: "Error loading " and the name.
class EDllError : public Exception {
public:
    using Exception::Exception;
};

// The suite's binary folder: $TORVIK_BIN when set, else /opt/torvik/bin;
// with a trailing "/".
QString SuiteBinFolder();

// Appends folder (with a trailing "/") to the search list; duplicates and
// relative paths are ignored.
void AddDllFolder(const QString& folder);
QStringList DllFolders();

// The handle cached for name, else that of a library of that name already
// loaded in the process (which is then cached), else nullptr.
void* GetDllModule(const QString& name);
inline bool IsDllLoaded(const QString& name) { return GetDllModule(name) != nullptr; }
// The full path of the loaded library; empty when not loaded.
QString GetDllPath(const QString& name);

// True when a library of that name is (now) loaded; see the top of this
// file for the order. A name with a path delimiter is refused. On success
// the handle is cached under the file name that was loaded and under name.
bool LoadDll(const QString& name, const QString& pathOrFolder = QString());

// The entry point proc of the loaded library name; raises EDllError
// "Error loading <proc>" when it is missing ("Error loading <name>" when the
// library is not loaded).
void* GetDllProc(const QString& name, const char* proc);

// An absolute folder or file owned by root and not writable by group or
// others (for a file: its folder too).
bool IsTrustedLibraryLocation(const QString& path);
