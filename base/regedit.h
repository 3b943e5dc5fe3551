#pragma once
// Per-user settings in place of the registry.
//
// The company key "Torvik Group" is a folder in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config); every application key below it
// is one INI file named after the key ("wavelet.ini", "General
// Settings.ini"); sub-keys are INI groups ("General Settings\Print
// Settings" is the group "Print Settings" of "General Settings.ini"). The
// file's layout is that of Qt's INI settings files (base/regstore.h).
// Key and value names are those of the registry; names are matched without
// regard to case, as the registry does, and a look-up costs the same
// whatever the number of values.
//
// Value types: integers and Booleans are 32-bit numbers (Booleans 0 or 1),
// strings are strings, floating-point numbers are 8-byte binary values
// holding a little-endian double.
//
// Every user creates a TUserRegistry, opens one key (creating it only when
// writing), reads or writes, and frees it. Writes change the open key at
// once; Flush (and closing the key, and the destructor) writes them to the
// file in one piece: under the file's writer lock the file is read again,
// the changes are applied to what it holds then (so the changes of another
// program since the key was opened stay), and the whole text is written to
// a new file beside it that is renamed over it. A crash or a full disk
// leaves the file as it was; a symbolic link at its name is replaced,
// never written through.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "base/regstore.h"

// A value of the wrong type ("Invalid data type for '%s'") or a write
// without a key open for writing ("Failed to set data for '%s'").
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TUserRegistry {
public:
    enum TGeneralSubKey { kPrint, kAcq };

    // Company "Torvik Group"; application AApplication or, when empty, the
    // application title (QCoreApplication::applicationName). No key open.
    explicit TUserRegistry(const QString& AApplication = QString());
    ~TUserRegistry();
    TUserRegistry(const TUserRegistry&) = delete;
    TUserRegistry& operator=(const TUserRegistry&) = delete;

    static std::unique_ptr<TUserRegistry> CreateApp() { return std::make_unique<TUserRegistry>(); }
    // "General Settings"; with a sub-key, that sub-key opened (see
    // OpenApplicationSubKey).
    static std::unique_ptr<TUserRegistry> CreateGeneral(const QString& ASubKey, bool AWrite);

    const QString& Company() const { return FCompany; }
    const QString& Application() const { return FApplication; }
    // The folder of the company key and the file of the application key.
    static QString CompanyFolder();
    QString ApplicationFile() const;

    // Opens the application key; AWrite creates what is missing. False when
    // the key is missing (reading) or cannot be made (writing), or when the
    // application name cannot be a key.
    bool OpenApplicationKey(bool AWrite);
    // The application key, then ASubKey ("\"-separated) below it.
    bool OpenApplicationSubKey(const QString& ASubKey, bool AWrite);
    bool OpenApplicationSubKey(TGeneralSubKey ASubKey, bool AWrite);
    static QString GeneralSubKeyName(TGeneralSubKey ASubKey);
    // "General Settings\" followed by the sub-key's name.
    static QString GeneralSubKey(TGeneralSubKey ASubKey);
    void CloseKey();
    bool HasOpenKey() const { return FStore != nullptr; }
    // The "\"-separated path of the open key below the application key.
    const QString& CurrentSubKey() const { return FSubKey; }

    // Removes the application key; when no other key is left below the
    // company key, the company key as well. False when it cannot be removed.
    bool DeleteApplicationKey();

    // Values of the open key.
    bool ValueExists(const QString& Name) const;
    QStringList GetValueNames() const;
    QStringList GetKeyNames() const;   // sub-keys of the open key
    bool DeleteValue(const QString& Name);
    // Removes every value and sub-key of the key open for writing.
    bool ClearKey();

    // Raise ERegistryException when the value is missing or of another type.
    int32_t ReadInteger(const QString& Name) const;
    bool ReadBool(const QString& Name) const;
    double ReadFloat(const QString& Name) const;
    QString ReadString(const QString& Name) const;

    // The value when it exists in the open key, else Default (also when no
    // key is open). A value of another type raises ERegistryException.
    int32_t DefReadInteger(const QString& Name, int32_t Default) const;
    double DefReadFloat(const QString& Name, double Default) const;
    bool DefReadBool(const QString& Name, bool Default) const;
    QString DefReadString(const QString& Name, const QString& Default) const;

    // Raise ERegistryException when no key is open for writing.
    void WriteInteger(const QString& Name, int32_t Value);
    void WriteBool(const QString& Name, bool Value);
    void WriteFloat(const QString& Name, double Value);
    void WriteString(const QString& Name, const QString& Value);

    // Writes pending changes; false when they could not be written (they
    // stay pending), with the reason in FlushError (the file, and why: the
    // system's reason, a file read-only or too large, a value that would
    // not read back as it is, a group that could not be kept...). A failed
    // save, by Flush, CloseKey or the destructor, is noted in the
    // TSettingsSaveFailures of the thread, if one lives.
    bool Flush();
    const QString& FlushError() const { return FFlushError; }

    // Settings files larger than this are neither read nor replaced.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

private:
    bool FlushChanges();
    struct TChange {
        enum EKind { kSet, kRemove, kClear };
        EKind Kind;
        QStringList Path;
        QString Name;
        QByteArray Raw;
    };
    static void Apply(TRegStore& Store, const TChange& Change);
    const TRegStore::TEntry* Find(const QString& Name) const;
    TRegStore::TValue Read(const QString& Name) const;
    void CheckWrite(const QString& Name) const;
    void Write(const QString& Name, const QByteArray& Raw);

    QString FCompany;
    QString FApplication;
    QString FSubKey;
    QStringList FPath;   // of the open key below the application key
    bool FWrite = false;
    std::unique_ptr<TRegStore> FStore;        // the file as opened, with our changes
    TRegStore::TKey* FKey = nullptr;          // the open key; null until a write makes it
    std::vector<TChange> FChanges;            // not yet in the file
    QString FFlushError;
};

// Collects the reasons (FlushError) of the settings saves that fail on this
// thread while it lives; nested ones pass theirs to the outermost, which
// alone has Reasons (each reason once, in their order).
class TSettingsSaveFailures {
public:
    TSettingsSaveFailures();
    ~TSettingsSaveFailures();
    TSettingsSaveFailures(const TSettingsSaveFailures&) = delete;
    TSettingsSaveFailures& operator=(const TSettingsSaveFailures&) = delete;
    bool Outermost() const { return FOuter == nullptr; }
    const QStringList& Reasons() const { return FReasons; }
    // Notes a failed save in the outermost one of the thread (nothing when
    // none lives).
    static void Note(const QString& AReason);
    // Whether one lives on this thread.
    static bool Active();

private:
    TSettingsSaveFailures* FOuter;
    QStringList FReasons;
};

// The value of the open key, or Default when it is missing or of another
// type (settings that may have been edited by hand are read this way).
int32_t ReadIntegerOr(const TUserRegistry& Reg, const QString& Name, int32_t Default);
bool ReadBoolOr(const TUserRegistry& Reg, const QString& Name, bool Default);
double ReadFloatOr(const TUserRegistry& Reg, const QString& Name, double Default);
QString ReadStringOr(const TUserRegistry& Reg, const QString& Name, const QString& Default);

// One-call helpers on the application key of AApplication (empty: the
// application title).
bool TryReadAppInteger(const QString& AApplication, const QString& Name, int32_t& Value);
int32_t ReadAppInteger(const QString& AApplication, const QString& Name, int32_t Default);
// False also for a value of another type.
bool TryReadAppFloat(const QString& AApplication, const QString& Name, float& Value);
float ReadAppFloat(const QString& AApplication, const QString& Name, float Default);
bool WriteAppInteger(const QString& AApplication, const QString& Name, int32_t Value);
bool WriteAppFloat(const QString& AApplication, const QString& Name, float Value);

// The program the desktop opens files of the type Extension (".pdf") with;
// empty when none is registered.
QString GetOpenCommandProgram(const QString& Extension);
// The program part of an open command: everything from the first "%" on is
// dropped, then one leading and one trailing double quote, then every other
// double quote, then trailing blanks and double quotes.
QString ReduceOpenCommand(const QString& Command);
