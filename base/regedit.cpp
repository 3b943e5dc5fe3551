/*
 * Works on an in-memory copy of one settings file plus a list of the changes made to it. Opening a
 * key parses the file into FStore and points FKey at the open group; reads look there, while a
 * write, removal or clearing alters the copy and also records a TChange. A flush replays those
 * records on a fresh parse of the file, saves the result and adopts it as the new copy. A key must
 * be open before values are used, and closing it flushes first. Reasons for failed saves pass from
 * FFlushError to a collector kept per thread. Free functions wrap this for single values, and a
 * separate pair finds the program for a file type.
 */
#include "base/regedit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errorhook.h"
#include "base/fileclas.h"
#include "base/lebytes.h"
#include "base/safefile.h"
#include "base/streams.h"

namespace {

// Both names become parts of file paths, so changing either one leaves the settings files already
// on disk unread.
const QString kCompany = QStringLiteral("Torvik Group");
const QString kGeneral = QStringLiteral("General Settings");

// An application name becomes a file name and a sub-key one part of a path, hence no separators,
// no NUL and neither of the two dot names. "a.b" passes, "a/b" does not.
bool ValidKeyName(const QString& n)
{
    return !n.isEmpty() && n != "." && n != ".." && !n.contains('/') && !n.contains('\\') && !n.contains(QChar(0));
}

// The dot names refused for keys are allowed here, as a value name is not used as a file name.
bool ValidValueName(const QString& n)
{
    return !n.isEmpty() && !n.contains('/') && !n.contains('\\') && !n.contains(QChar(0));
}

// What a settings file's reading left out, once per file and run.
void ReportProblems(const QString& File, const QStringList& Problems)
{
    if (Problems.isEmpty())
        return;
    // Shared by all threads of the process, so a file opened many times is reported on its first
    // faulty reading and then no more.
    static QMutex lock;
    static QSet<QString> reported;
    {
        // The lock ends with this block, before ReportError runs. An error handler that opens
        // settings itself may come back here, and would otherwise wait for a mutex its own thread
        // holds.
        QMutexLocker locker(&lock);
        if (reported.contains(File))
            return;
        reported.insert(File);
    }
    // At most five problems are listed: eight give five lines and "(3 more)".
    QStringList shown = Problems.mid(0, 5);
    if (Problems.size() > shown.size())
        shown << QStringLiteral("(%1 more)").arg(Problems.size() - shown.size());
    ReportError(QStringLiteral("Settings"),
                QStringLiteral("The settings file %1 was read in part:\n%2").arg(File, shown.join(QLatin1Char('\n'))));
}

ERegistryException InvalidType(const QString& name)
{
    return ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

} // namespace

// An empty name is resolved now; a later change of the application's name does not move this
// object to another file.
TUserRegistry::TUserRegistry(const QString& AApplication)
    : FCompany(kCompany), FApplication(AApplication.isEmpty() ? QCoreApplication::applicationName() : AApplication)
{
}

// Pending changes are still saved here. A destructor has no result, so a failure shows up only in
// a TSettingsSaveFailures living on the thread.
TUserRegistry::~TUserRegistry()
{
    CloseKey();
}

// The result of the opening is not passed on. After a failure no key is open: HasOpenKey is false,
// the DefRead methods give their defaults and the Write methods raise.
std::unique_ptr<TUserRegistry> TUserRegistry::CreateGeneral(const QString& ASubKey, bool AWrite)
{
    auto r = std::make_unique<TUserRegistry>(kGeneral);
    if (!ASubKey.isEmpty())
        r->OpenApplicationSubKey(ASubKey, AWrite);
    return r;
}

QString TUserRegistry::CompanyFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + '/' + kCompany;
}

QString TUserRegistry::ApplicationFile() const
{
    return CompanyFolder() + '/' + FApplication + QStringLiteral(".ini");
}

QString TUserRegistry::GeneralSubKeyName(TGeneralSubKey ASubKey)
{
    return ASubKey == kPrint ? QStringLiteral("Print Settings") : QStringLiteral("Acquisition Settings");
}

QString TUserRegistry::GeneralSubKey(TGeneralSubKey ASubKey)
{
    return kGeneral + '\\' + GeneralSubKeyName(ASubKey);
}

// The flush comes first because it needs FStore and FPath. Changes it could not save are dropped
// with the store, so a caller that wants to try again must call Flush itself before closing.
void TUserRegistry::CloseKey()
{
    if (!FChanges.empty())
        Flush();
    FStore.reset();
    // FKey points into the store just freed, so the two are reset together.
    FKey = nullptr;
    FChanges.clear();
    FPath.clear();
    FSubKey.clear();
    FWrite = false;
}

// Closing first saves what is pending for the previous key and leaves this object without a key on
// each failure below; the members are set only once nothing can fail any more.
bool TUserRegistry::OpenApplicationKey(bool AWrite)
{
    CloseKey();
    if (!ValidKeyName(FApplication))
        return false;
    const QString file = ApplicationFile();
    QByteArray text;
    bool exists = false;
    // A failed read ends here, before the branch that creates a file, so an unreadable file is not
    // taken for a missing one.
    if (!ReadRegularFile(file, TUserRegistry::MaxFileSize, text, exists))
        return false;
    if (!exists) {
        if (!AWrite)
            return false;
        // The key exists once it is opened for writing: an empty file, put
        // in place only where the name is free.
        if (!QDir().mkpath(CompanyFolder()))
            return false;
        TSafeOutput out(file);
        // A refused Commit(false) still counts as success when the target exists by then: someone
        // else created the file in the meantime, and a file at that name is all that is needed.
        if (!out.Begin() || (!out.Commit(false) && !out.TargetExists()))
            return false;
    }
    FStore = std::make_unique<TRegStore>();
    FStore->Parse(text);
    ReportProblems(file, FStore->Problems());
    FKey = FStore->Root();
    FWrite = AWrite;
    return true;
}

// Walks the path from the root group. Each failure after the application key was opened closes it
// again; otherwise the object would stay open at the root and later writes would land there
// instead of in the sub-key.
bool TUserRegistry::OpenApplicationSubKey(const QString& ASubKey, bool AWrite)
{
    if (!OpenApplicationKey(AWrite))
        return false;
    const QStringList parts = ASubKey.split('\\', Qt::SkipEmptyParts);
    if (parts.size() > TRegStore::MaxDepth) {
        CloseKey();
        return false;
    }
    // Collects the names as the file spells them, so opening "print settings" yields "Print
    // Settings" when that is the group's spelling.
    QStringList actual;
    TRegStore::TKey* key = FStore->Root();
    for (const QString& part : parts) {
        if (!ValidKeyName(part)) {
            CloseKey();
            return false;
        }
        TRegStore::TKey* child = nullptr;
        // Once a part is missing, key is null and the remaining parts are missing too. Opening
        // "A\B" for writing with only "A" present gives the path A, B and a null FKey.
        if (key) {
            const auto it = key->Keys.find(TRegStore::Fold(part));
            // A group for which HasValues is false counts as missing: reading fails, and writing
            // goes on with the caller's spelling.
            if (it != key->Keys.end() && it->second->HasValues())
                child = it->second.get();
        }
        if (!child && !AWrite) {
            CloseKey();
            return false;
        }
        actual << (child ? child->Name : part);   // a missing key is made by the first value written into it
        key = child;
    }
    FPath = actual;
    FKey = key;
    FSubKey = actual.join('\\');
    return true;
}

bool TUserRegistry::OpenApplicationSubKey(TGeneralSubKey ASubKey, bool AWrite)
{
    return OpenApplicationSubKey(GeneralSubKeyName(ASubKey), AWrite);
}

// Closing comes first so that nothing stays pending; a change left in the list would let a later
// flush create the file again.
bool TUserRegistry::DeleteApplicationKey()
{
    CloseKey();
    if (!ValidKeyName(FApplication))
        return false;
    const QString file = ApplicationFile();
    struct stat st;
    // lstat and unlink both act on the name itself, so a symbolic link is removed and its target
    // stays, and a link that leads nowhere still counts as present.
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0 || ::unlink(QFile::encodeName(file).constData()) != 0)
        return false;
    // Lock files are no keys, so they must not keep the company folder alive.
    auto isLock = [](const QString& e) { return e.endsWith(QStringLiteral(".lock")) || e.endsWith(QStringLiteral("-lock")); };
    QDir company(CompanyFolder());
    // Hidden and system entries are listed as well, because one of them, a broken link for
    // example, also means that the folder is still in use.
    const QStringList left = company.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& e : left)
        if (!isLock(e))
            return true;   // other keys remain
    // rmdir takes an empty folder only, so the lock files go first. If it fails the result is
    // false, although the application's own file is already gone.
    for (const QString& e : left)
        company.remove(e);
    return QDir().rmdir(CompanyFolder());
}

// No open key, a group not yet made and a name that cannot be a value all give null, so callers
// treat the three alike as a missing value.
const TRegStore::TEntry* TUserRegistry::Find(const QString& Name) const
{
    if (!FKey || !ValidValueName(Name))
        return nullptr;
    return TRegStore::Value(FKey, Name);
}

// The store keeps the raw text and decodes it at each read. A missing value raises the same
// exception as one of the wrong type.
TRegStore::TValue TUserRegistry::Read(const QString& Name) const
{
    const TRegStore::TEntry* e = Find(Name);
    if (!e)
        throw InvalidType(Name);
    return TRegStore::Decode(e->Raw);
}

bool TUserRegistry::ValueExists(const QString& Name) const
{
    return Find(Name) != nullptr;
}

QStringList TUserRegistry::GetValueNames() const
{
    return TRegStore::ValueNames(FKey);
}

QStringList TUserRegistry::GetKeyNames() const
{
    return TRegStore::KeyNames(FKey);
}

bool TUserRegistry::DeleteValue(const QString& Name)
{
    // A successful Find also proves that FKey is not null, which the removal below relies on.
    if (!FWrite || !Find(Name))
        return false;
    TRegStore::Remove(FKey, Name);
    // The change holds the path and not FKey, since it is replayed on another store, where that
    // pointer means nothing.
    FChanges.push_back({TChange::kRemove, FPath, Name, {}});
    return true;
}

bool TUserRegistry::ClearKey()
{
    if (!FStore || !FWrite)
        return false;
    if (FKey)
        TRegStore::Clear(FKey);
    // Recorded even when the group does not exist in this copy: another program may have created
    // it since, and the replay then clears it in the file.
    FChanges.push_back({TChange::kClear, FPath, {}, {}});
    return true;
}

int32_t TUserRegistry::ReadInteger(const QString& Name) const
{
    const TRegStore::TValue v = Read(Name);
    bool ok = false;
    qlonglong x = 0;
    // A value that is not a string leaves ok false and is refused below, as is text that is not
    // wholly a decimal number, such as "12abc".
    if (v.Kind == TRegStore::TValue::kString)
        x = v.Text.trimmed().toLongLong(&ok, 10);
    // 32-bit values; unsigned ones as the registry's DWORD bit pattern
    if (!ok || x < INT32_MIN || x > qlonglong(UINT32_MAX))
        throw InvalidType(Name);
    // Keeps the low 32 bits: 4294967295 becomes -1 and 2147483648 becomes -2147483648, while
    // 4294967296 was refused above.
    return int32_t(uint32_t(x));
}

// Any non-zero integer is true, so 5 reads as true; the word "true" is no integer and raises.
bool TUserRegistry::ReadBool(const QString& Name) const
{
    return ReadInteger(Name) != 0;
}

double TUserRegistry::ReadFloat(const QString& Name) const
{
    const TRegStore::TValue v = Read(Name);
    // Only a binary value of exactly eight bytes is accepted. A number typed as text, such as
    // "1.5", raises instead of being parsed.
    if (v.Kind != TRegStore::TValue::kBytes || v.Bytes.size() != 8)
        throw InvalidType(Name);
    return le::GetF64(reinterpret_cast<const uint8_t*>(v.Bytes.constData()));
}

QString TUserRegistry::ReadString(const QString& Name) const
{
    const TRegStore::TValue v = Read(Name);
    if (v.Kind == TRegStore::TValue::kString)
        return v.Text;
    // The list is put together again with commas: the parts "a" and "b" give "a,b".
    if (v.Kind == TRegStore::TValue::kStringList)   // unquoted commas in a hand-edited file
        return v.List.join(',');
    throw InvalidType(Name);
}

int32_t TUserRegistry::DefReadInteger(const QString& Name, int32_t Default) const
{
    return ValueExists(Name) ? ReadInteger(Name) : Default;
}

double TUserRegistry::DefReadFloat(const QString& Name, double Default) const
{
    return ValueExists(Name) ? ReadFloat(Name) : Default;
}

bool TUserRegistry::DefReadBool(const QString& Name, bool Default) const
{
    return ValueExists(Name) ? ReadBool(Name) : Default;
}

QString TUserRegistry::DefReadString(const QString& Name, const QString& Default) const
{
    return ValueExists(Name) ? ReadString(Name) : Default;
}

// Runs before Write touches anything, so a refused write leaves both the store and the list of
// changes as they were.
void TUserRegistry::CheckWrite(const QString& Name) const
{
    if (!FStore || !FWrite || !ValidValueName(Name))
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(Name));
}

void TUserRegistry::Write(const QString& Name, const QByteArray& Raw)
{
    CheckWrite(Name);
    // The group is made at the first write, so opening a missing sub-key for writing adds no empty
    // group.
    if (!FKey)
        FKey = FStore->Make(FPath);
    FStore->Set(FKey, Name, Raw);
    // Writing a name twice records two changes; they are replayed in order and the later one wins.
    FChanges.push_back({TChange::kSet, FPath, Name, Raw});
}

void TUserRegistry::WriteInteger(const QString& Name, int32_t Value)
{
    Write(Name, TRegStore::EncodeInteger(Value));
}

void TUserRegistry::WriteBool(const QString& Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}

void TUserRegistry::WriteFloat(const QString& Name, double Value)
{
    // ReadFloat insists on this length of eight bytes, so the two must change together.
    QByteArray b(8, 0);
    le::PutF64(reinterpret_cast<uint8_t*>(b.data()), Value);
    Write(Name, TRegStore::EncodeBytes(b));
}

void TUserRegistry::WriteString(const QString& Name, const QString& Value)
{
    Write(Name, TRegStore::EncodeString(Value));
}

// Replays one change on a store that may differ from FStore. Setting a value makes the groups it
// lacks; removing and clearing only look them up, so they add no group that another program has
// deleted.
void TUserRegistry::Apply(TRegStore& Store, const TChange& Change)
{
    switch (Change.Kind) {
    case TChange::kSet:
        Store.Set(Store.Make(Change.Path), Change.Name, Change.Raw);
        break;
    case TChange::kRemove:
        TRegStore::Remove(Store.Find(Change.Path), Change.Name);
        break;
    case TChange::kClear:
        if (TRegStore::TKey* k = Store.Find(Change.Path))
            TRegStore::Clear(k);
        break;
    }
}

namespace {
// Points at the outermost collector of this thread. Being per thread it needs no lock, but a
// collector must also be destroyed on the thread that made it.
thread_local TSettingsSaveFailures* gSaveFailures = nullptr;
}  // namespace

// A nested collector finds the pointer set and leaves it alone, so its own FReasons stays empty
// and the outermost receives the notes.
TSettingsSaveFailures::TSettingsSaveFailures() : FOuter(gSaveFailures)
{
    if (!FOuter)
        gSaveFailures = this;
}

TSettingsSaveFailures::~TSettingsSaveFailures()
{
    // Only the collector that registered itself may clear the pointer; a nested one doing so would
    // cut off the outer one, which still lives.
    if (!FOuter)
        gSaveFailures = nullptr;
}

bool TSettingsSaveFailures::Active()
{
    return gSaveFailures != nullptr;
}

void TSettingsSaveFailures::Note(const QString& AReason)
{
    if (gSaveFailures && !gSaveFailures->FReasons.contains(AReason))
        gSaveFailures->FReasons << AReason;
}

// The one place where failures are noted, so a new way to fail in FlushChanges only has to set
// FFlushError and return false.
bool TUserRegistry::Flush()
{
    const bool ok = FlushChanges();
    if (!ok)
        TSettingsSaveFailures::Note(FFlushError);
    return ok;
}

bool TUserRegistry::FlushChanges()
{
    FFlushError.clear();
    if (!FStore) {
        FFlushError = QStringLiteral("The settings were not saved: no settings key is open.");
        return false;
    }
    // Nothing pending means no lock and no reading, so this copy does not pick up changes that
    // others made to the file.
    if (FChanges.empty())
        return true;
    const QString file = ApplicationFile();
    const QByteArray name = QFile::encodeName(file);
    // The file is read again, changed and replaced under its writer lock;
    // another program writing it holds the lock for a moment only.
    TSafeOutput out(file, {}, TOutputLock::olWriterLock);
    // Every refusal says why (FlushError), in the words of a message.
    auto refused = [&](const QString& AReason) {
        FFlushError = QStringLiteral("The settings were not saved to %1: %2").arg(file, AReason);
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    // Only a busy lock is worth waiting for: it is tried every 10 ms for about two seconds, with
    // the calling thread blocked meanwhile. Other errors are refused at once.
    while (!out.Begin()) {
        if (!out.Busy() || waited.elapsed() > 2000)
            return refused(SaveFailureReason(file, out.ErrorCode(), out.ErrorText()));
        QThread::msleep(10);
    }
    // A settings file the user made read-only stays as it is (a link at
    // the name is replaced, whatever it leads to).
    struct stat st;
    // This has to be asked explicitly, because a rename needs write permission for the folder, not
    // for the file it replaces.
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(name.constData(), W_OK) != 0)
        return refused(QStringLiteral("the file is read-only."));
    QByteArray text;
    bool exists = false;
    // A file that has vanished since the opening is no error: the changes are then applied to an
    // empty store and the file is made anew.
    if (!ReadRegularFile(file, TUserRegistry::MaxFileSize, text, exists))
        return refused(QStringLiteral("the file could not be read again (it is larger than %1 MiB, or not a "
                                      "regular file, or the system refused it).")
                           .arg(MaxFileSize >> 20));
    auto merged = std::make_unique<TRegStore>();
    merged->Parse(text);
    // The order matters: a clear followed by a set keeps the new value, the reverse loses it.
    for (const TChange& c : FChanges)
        Apply(*merged, c);
    const QByteArray bytes = merged->Text();
    // A larger text could not be opened again, as reading has the same limit. The shift turns
    // bytes into MiB: 16777216 gives 16.
    if (bytes.size() > MaxFileSize)
        return refused(QStringLiteral("the settings would be larger than %1 MiB.").arg(MaxFileSize >> 20));
    // What is written must read back as the same values, or it is not
    // written at all.
    {
        TRegStore check;
        check.Parse(bytes);
        QString difference;
        if (!merged->SameValues(check, difference)) {
            FFlushError = QStringLiteral("The settings were not saved: the value %1 would not read back as it is.")
                              .arg(difference);
            return false;
        }
    }
    // A file that holds these values already is left as it is: no new
    // file, no wait for the disk (a long run stores its unchanged options at
    // every step, on the GUI thread).
    if (!exists || bytes != text) {
        // A short write can leave errno at 0; EIO then stands in, so that the message still names
        // an error.
        if (WriteToHandle(out.Handle(), bytes.constData(), bytes.size()) != bytes.size())
            return refused(SysErrorMessage(errno ? errno : EIO));   // the new file is discarded, the old one stays
        // With true the new file may replace an existing one, unlike the false used when a key is
        // opened.
        if (!out.Commit(true))
            return refused(SaveFailureReason(file, out.ErrorCode(), out.ErrorText()));
    }
    // Each failure above returns before this point with FStore, FKey and FChanges untouched, so
    // Flush can be called again.
    FStore = std::move(merged);
    // The old pointer went with the old store. The result is null when the group is not in the
    // merged file, and the next Write makes it from FPath.
    FKey = FStore->Find(FPath);
    FChanges.clear();
    return true;
}

// --- one-call helpers --------------------------------------------------------

bool TryReadAppInteger(const QString& AApplication, const QString& Name, int32_t& Value)
{
    TUserRegistry r(AApplication);
    if (!r.OpenApplicationKey(false) || !r.ValueExists(Name))
        return false;
    try {
        // ReadInteger raises before the assignment, so Value keeps its old content whenever the
        // result is false.
        Value = r.ReadInteger(Name);
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

int32_t ReadAppInteger(const QString& AApplication, const QString& Name, int32_t Default)
{
    // Left unset on purpose: it is read only after TryReadAppInteger has returned true and filled
    // it.
    int32_t v;
    return TryReadAppInteger(AApplication, Name, v) ? v : Default;
}

bool TryReadAppFloat(const QString& AApplication, const QString& Name, float& Value)
{
    TUserRegistry r(AApplication);
    if (!r.OpenApplicationKey(false) || !r.ValueExists(Name))
        return false;
    try {
        // The file holds a double. A float stored by WriteAppFloat comes back unchanged, since
        // widening it loses nothing.
        Value = float(r.ReadFloat(Name));
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

float ReadAppFloat(const QString& AApplication, const QString& Name, float Default)
{
    float v;
    return TryReadAppFloat(AApplication, Name, v) ? v : Default;
}

bool WriteAppInteger(const QString& AApplication, const QString& Name, int32_t Value)
{
    TUserRegistry r(AApplication);
    if (!r.OpenApplicationKey(true))
        return false;
    try {
        r.WriteInteger(Name, Value);
    } catch (const ERegistryException&) {
        return false;
    }
    // Flushed here and not left to the destructor, so that the caller learns whether the save
    // worked.
    return r.Flush();
}

bool WriteAppFloat(const QString& AApplication, const QString& Name, float Value)
{
    TUserRegistry r(AApplication);
    if (!r.OpenApplicationKey(true))
        return false;
    try {
        r.WriteFloat(Name, double(Value));
    } catch (const ERegistryException&) {
        return false;
    }
    return r.Flush();
}

// --- the program registered for a file type ----------------------------------

QString ReduceOpenCommand(const QString& Command)
{
    // Traced for "/usr/bin/view" in double quotes followed by %U: the cut at the percent sign
    // leaves a trailing blank, which hides the closing quote from the check for a last quote;
    // removing all quotes and then the trailing blanks gives /usr/bin/view. Arguments before the
    // percent sign stay: view --new %f gives view --new.
    QString s = Command;
    const qsizetype pct = s.indexOf('%');
    if (pct >= 0)
        s.truncate(pct);
    if (s.startsWith('"'))
        s.remove(0, 1);
    if (s.endsWith('"'))
        s.chop(1);
    s.remove('"');
    while (!s.isEmpty() && (s.endsWith(' ') || s.endsWith('"')))
        s.chop(1);
    return s;
}

// Goes from extension to MIME type, to desktop file, to its Exec line. Failures up to the desktop
// file's name give an empty string; after that the name itself is the fallback. The call can block
// for several seconds while the tool runs.
QString GetOpenCommandProgram(const QString& Extension)
{
    // The dot is required and just one is allowed: ".pdf" passes, "pdf" and ".tar.gz" do not.
    static const QRegularExpression kExt(QStringLiteral("^\\.[A-Za-z0-9_+-]{1,16}$"));
    if (!kExt.match(Extension).hasMatch())
        return QString();
    // Matching goes by the name alone, so no file called "x.pdf" has to exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + Extension,
                                                           QMimeDatabase::MatchExtension);
    // The default type is what Qt returns for an unknown extension, so it counts as nothing found.
    if (!type.isValid() || type.isDefault())
        return QString();
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return QString();
    QProcess p;
    p.start(tool, {QStringLiteral("query"), QStringLiteral("default"), type.name()});
    // Also false when the tool could not be started. After the kill a short wait lets the process
    // end before the QProcess is destroyed.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    const QString desktop = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // A slash would turn the name into a path, and the search below is meant for names inside the
    // applications folders.
    if (desktop.isEmpty() || desktop.contains('/') || !desktop.endsWith(QStringLiteral(".desktop")))
        return QString();
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop);
    QFile f;
    if (path.isEmpty() || !OpenRegularFile(f, path, false))
        return desktop;
    QTextStream in(&f);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Other groups, such as those for desktop actions, can have Exec lines of their own, so
        // only lines inside the main group count, and the first one decides.
        if (line.startsWith('['))
            inEntry = line == QStringLiteral("[Desktop Entry]");
        else if (inEntry && line.startsWith(QStringLiteral("Exec="))) {
            const QString prog = ReduceOpenCommand(line.mid(5));
            return prog.isEmpty() ? desktop : prog;
        }
    }
    return desktop;
}

// DefReadInteger already covers a missing value; the catch adds the case of one that is present
// but is no 32-bit integer.
int32_t ReadIntegerOr(const TUserRegistry& Reg, const QString& Name, int32_t Default)
{
    try {
        return Reg.DefReadInteger(Name, Default);
    } catch (const ERegistryException&) {
        return Default;
    }
}

bool ReadBoolOr(const TUserRegistry& Reg, const QString& Name, bool Default)
{
    try {
        return Reg.DefReadBool(Name, Default);
    } catch (const ERegistryException&) {
        return Default;
    }
}

double ReadFloatOr(const TUserRegistry& Reg, const QString& Name, double Default)
{
    try {
        return Reg.DefReadFloat(Name, Default);
    } catch (const ERegistryException&) {
        return Default;
    }
}

QString ReadStringOr(const TUserRegistry& Reg, const QString& Name, const QString& Default)
{
    try {
        return Reg.DefReadString(Name, Default);
    } catch (const ERegistryException&) {
        return Default;
    }
}
