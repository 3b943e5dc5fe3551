#include "base/regedit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include "base/lebytes.h"

namespace {

const QString kCompany = QStringLiteral("Torvik Group");
const QString kGeneral = QStringLiteral("General Settings");

bool ValidKeyName(const QString& n)
{
    return !n.isEmpty() && n != "." && n != ".." && !n.contains('/') && !n.contains('\\') && !n.contains(QChar(0));
}

bool ValidValueName(const QString& n)
{
    return !n.isEmpty() && !n.contains('/') && !n.contains('\\') && !n.contains(QChar(0));
}

QString MatchName(const QStringList& names, const QString& name)
{
    if (names.contains(name))
        return name;
    for (const QString& n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return QString();
}

ERegistryException InvalidType(const QString& name)
{
    return ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

bool IsIntegerVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

TUserRegistry::TUserRegistry(const QString& AApplication)
    : FCompany(kCompany), FApplication(AApplication.isEmpty() ? QCoreApplication::applicationName() : AApplication)
{
}

TUserRegistry::~TUserRegistry() = default;   // QSettings writes pending changes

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

void TUserRegistry::CloseKey()
{
    FSettings.reset();
    FSubKey.clear();
    FWrite = false;
}

bool TUserRegistry::OpenApplicationKey(bool AWrite)
{
    CloseKey();
    if (!ValidKeyName(FApplication))
        return false;
    const QString file = ApplicationFile();
    if (!QFileInfo::exists(file)) {
        if (!AWrite)
            return false;
        if (!QDir().mkpath(CompanyFolder()))
            return false;
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
    }
    FSettings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    if (FSettings->status() != QSettings::NoError) {
        FSettings.reset();
        return false;
    }
    FWrite = AWrite;
    return true;
}

bool TUserRegistry::OpenApplicationSubKey(const QString& ASubKey, bool AWrite)
{
    if (!OpenApplicationKey(AWrite))
        return false;
    QStringList parts = ASubKey.split('\\', Qt::SkipEmptyParts);
    QStringList actual;
    for (const QString& part : parts) {
        if (!ValidKeyName(part)) {
            CloseKey();
            return false;
        }
        QString found = MatchName(FSettings->childGroups(), part);
        if (found.isEmpty()) {
            if (!AWrite) {
                CloseKey();
                return false;
            }
            found = part;   // made by the first value written into it
        }
        FSettings->beginGroup(found);
        actual << found;
    }
    FSubKey = actual.join('\\');
    return true;
}

bool TUserRegistry::OpenApplicationSubKey(TGeneralSubKey ASubKey, bool AWrite)
{
    return OpenApplicationSubKey(GeneralSubKeyName(ASubKey), AWrite);
}

bool TUserRegistry::DeleteApplicationKey()
{
    CloseKey();
    if (!ValidKeyName(FApplication))
        return false;
    const QString file = ApplicationFile();
    if (!QFileInfo::exists(file) || !QFile::remove(file))
        return false;
    QDir company(CompanyFolder());
    const QStringList left = company.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& e : left)
        if (!e.endsWith(QStringLiteral(".lock")))
            return true;   // other keys remain
    for (const QString& e : left)
        company.remove(e);
    return QDir().rmdir(CompanyFolder());
}

QString TUserRegistry::FindName(const QString& Name) const
{
    if (!FSettings || !ValidValueName(Name))
        return QString();
    return MatchName(FSettings->childKeys(), Name);
}

bool TUserRegistry::ValueExists(const QString& Name) const
{
    return !FindName(Name).isEmpty();
}

QStringList TUserRegistry::GetValueNames() const
{
    return FSettings ? FSettings->childKeys() : QStringList();
}

QStringList TUserRegistry::GetKeyNames() const
{
    return FSettings ? FSettings->childGroups() : QStringList();
}

bool TUserRegistry::DeleteValue(const QString& Name)
{
    const QString n = FindName(Name);
    if (n.isEmpty() || !FWrite)
        return false;
    FSettings->remove(n);
    return true;
}

int32_t TUserRegistry::ReadInteger(const QString& Name) const
{
    const QString n = FindName(Name);
    if (n.isEmpty())
        throw InvalidType(Name);
    const QVariant v = FSettings->value(n);
    bool ok = false;
    qlonglong x = 0;
    if (IsIntegerVariant(v)) {
        x = v.toLongLong(&ok);
    } else if (v.typeId() == QMetaType::QString) {
        x = v.toString().trimmed().toLongLong(&ok, 10);
    }
    // 32-bit values; unsigned ones as the registry's DWORD bit pattern
    if (!ok || x < INT32_MIN || x > qlonglong(UINT32_MAX))
        throw InvalidType(Name);
    return int32_t(uint32_t(x));
}

bool TUserRegistry::ReadBool(const QString& Name) const
{
    return ReadInteger(Name) != 0;
}

double TUserRegistry::ReadFloat(const QString& Name) const
{
    const QString n = FindName(Name);
    if (n.isEmpty())
        throw InvalidType(Name);
    const QVariant v = FSettings->value(n);
    const QByteArray b = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
    if (b.size() != 8)
        throw InvalidType(Name);
    return le::GetF64(reinterpret_cast<const uint8_t*>(b.constData()));
}

QString TUserRegistry::ReadString(const QString& Name) const
{
    const QString n = FindName(Name);
    if (n.isEmpty())
        throw InvalidType(Name);
    const QVariant v = FSettings->value(n);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::QStringList)   // unquoted commas in a hand-edited file
        return v.toStringList().join(',');
    if (IsIntegerVariant(v))
        return v.toString();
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

void TUserRegistry::CheckWrite(const QString& Name) const
{
    if (!FSettings || !FWrite || !ValidValueName(Name))
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(Name));
}

void TUserRegistry::WriteInteger(const QString& Name, int32_t Value)
{
    CheckWrite(Name);
    const QString n = FindName(Name);
    FSettings->setValue(n.isEmpty() ? Name : n, Value);
}

void TUserRegistry::WriteBool(const QString& Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}

void TUserRegistry::WriteFloat(const QString& Name, double Value)
{
    CheckWrite(Name);
    QByteArray b(8, 0);
    le::PutF64(reinterpret_cast<uint8_t*>(b.data()), Value);
    const QString n = FindName(Name);
    FSettings->setValue(n.isEmpty() ? Name : n, b);
}

void TUserRegistry::WriteString(const QString& Name, const QString& Value)
{
    CheckWrite(Name);
    const QString n = FindName(Name);
    FSettings->setValue(n.isEmpty() ? Name : n, Value);
}

bool TUserRegistry::Flush()
{
    if (!FSettings)
        return false;
    FSettings->sync();
    return FSettings->status() == QSettings::NoError;
}

// --- one-call helpers --------------------------------------------------------

bool TryReadAppInteger(const QString& AApplication, const QString& Name, int32_t& Value)
{
    TUserRegistry r(AApplication);
    if (!r.OpenApplicationKey(false) || !r.ValueExists(Name))
        return false;
    try {
        Value = r.ReadInteger(Name);
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

int32_t ReadAppInteger(const QString& AApplication, const QString& Name, int32_t Default)
{
    int32_t v;
    return TryReadAppInteger(AApplication, Name, v) ? v : Default;
}

bool TryReadAppFloat(const QString& AApplication, const QString& Name, float& Value)
{
    TUserRegistry r(AApplication);
    if (!r.OpenApplicationKey(false) || !r.ValueExists(Name))
        return false;
    try {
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

QString GetOpenCommandProgram(const QString& Extension)
{
    static const QRegularExpression kExt(QStringLiteral("^\\.[A-Za-z0-9_+-]{1,16}$"));
    if (!kExt.match(Extension).hasMatch())
        return QString();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + Extension,
                                                           QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QString();
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return QString();
    QProcess p;
    p.start(tool, {QStringLiteral("query"), QStringLiteral("default"), type.name()});
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    const QString desktop = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (desktop.isEmpty() || desktop.contains('/') || !desktop.endsWith(QStringLiteral(".desktop")))
        return QString();
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return desktop;
    QTextStream in(&f);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('['))
            inEntry = line == QStringLiteral("[Desktop Entry]");
        else if (inEntry && line.startsWith(QStringLiteral("Exec="))) {
            const QString prog = ReduceOpenCommand(line.mid(5));
            return prog.isEmpty() ? desktop : prog;
        }
    }
    return desktop;
}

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
