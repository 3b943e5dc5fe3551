/*
 * Gathers build identity, contact addresses and machine facts and formats them as display texts.
 * The release text rests on GetBuildDate, which takes the compiler's date at first use unless
 * SetBuildDate came earlier, and the version and product texts build on it. Contact addresses
 * prefer the build's own value and fall back to the general settings. The machine texts come from
 * Qt, the environment and /proc, and GetSystemInfoText joins them. Date, product name and
 * information lines are kept for the whole process.
 */
#include "base/ui/vvinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/exceptions.h"
#include "base/mathutil.h"
#include "base/regedit.h"

QString BuildVersionText;
QString SupportMailAddress;
QString WebAddress;
const char* const SupportMailSetting = "SupportMailAddress";
const char* const WebAddressSetting = "WebAddress";
QString MakerName = QStringLiteral("Torvik Group");
QString MakerSlogan = QStringLiteral("Listening to materials");
QString LegalNotice = QStringLiteral("Copyright Torvik Group. All rights reserved.");
QString LicenseText = QStringLiteral("Proprietary; all rights reserved by Torvik Group. "
                                     "Qt is used under the GNU Lesser General Public License, version 3.");

namespace {

// Year 0 marks the date as not yet known; GetBuildDate then fills all three fields.
int buildYear = 0, buildMonth = 0, buildDay = 0;
QString productName;
// Kept apart from the name so that an empty name given to SetProductName still counts as set.
bool productNameSet = false;

QStringList& InfoLines()
{
    // Built at the first call, so lines can be added even while other units' static objects are
    // being constructed.
    static QStringList lines;
    return lines;
}

void CompilerBuildDate(int& y, int& m, int& d)
{
    // __DATE__ is "Mmm dd yyyy" (the reproducible date when the build sets
    // SOURCE_DATE_EPOCH).
    static const char* const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    // The offset in the month string gives the number: "Mar" is found at 6, and 6 / 3 + 1 = 3. The
    // three letters are copied first because strstr needs a terminated string.
    m = int((std::strstr(months, QByteArray(date, 3).constData()) - months) / 3 + 1);
    // A day below 10 is padded with a space, which trimmed() removes before the conversion.
    d = QByteArray(date + 4, 2).trimmed().toInt();
    y = QByteArray(date + 7, 4).toInt();
}

}  // namespace

// Takes effect for texts made afterwards. A year of 0 makes the next GetBuildDate return to the
// compiler's date.
void SetBuildDate(int year, int month, int day)
{
    buildYear = year;
    buildMonth = month;
    buildDay = day;
}

void GetBuildDate(int& year, int& month, int& day)
{
    if (buildYear == 0)
        CompilerBuildDate(buildYear, buildMonth, buildDay);
    year = buildYear;
    month = buildMonth;
    day = buildDay;
}

namespace {

QString GeneralSetting(const char* Name)
{
    // A key that does not open, a missing value and a value that cannot be read as text all give
    // the same empty string, so callers need one test only.
    try {
        TUserRegistry reg(QStringLiteral("General Settings"));
        if (reg.OpenApplicationKey(false))
            return reg.DefReadString(QString::fromLatin1(Name), QString()).trimmed();
    } catch (const Exception&) {
        // a value of another type counts as unset
    }
    return QString();
}

}  // namespace

QString ConfiguredSupportMailAddress()
{
    // Trimmed before the test, so a build address of blanks alone also falls back to the setting.
    const QString build = SupportMailAddress.trimmed();
    return build.isEmpty() ? GeneralSetting(SupportMailSetting) : build;
}

QString ConfiguredWebAddress()
{
    const QString build = WebAddress.trimmed();
    const QString address = build.isEmpty() ? GeneralSetting(WebAddressSetting) : build;
    // only a web page: an address of another kind (file:, a program's
    // scheme) would have the desktop open something else
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const QString s = address.left(scheme).toLower();
        if (s != QLatin1String("http") && s != QLatin1String("https"))
            return QString();
    } else if (address.contains(QLatin1Char(':')) &&
               !QRegularExpression(QStringLiteral("^[^/:]+:[0-9]+(/|$)")).match(address).hasMatch()) {
        // The pattern wants digits straight after the first colon, up to a slash or the end:
        // "host:8080/x" is kept, "mailto:x" is dropped.
        return QString();  // "mailto:x", "file:/x" (a host's port is kept)
    }
    return address;
}

QString NotConfiguredText(const QString& What, const QString& Which, const char* Setting)
{
    // One arg() call with all four texts replaces the markers in a single pass, so a "%1" inside
    // What or the path is not taken for a marker.
    return QStringLiteral("%1: no %2 is configured.\nSet \"%3\" in the general settings (%4).")
        .arg(What, Which, QString::fromLatin1(Setting),
             QDir::toNativeSeparators(TUserRegistry::CompanyFolder() + QStringLiteral("/General Settings.ini")));
}

QString GetBuildDateText()
{
    int y, m, d;
    GetBuildDate(y, m, d);
    return QString::asprintf("%4.4d.%2.2d%2.2d", y, m, d);
}

QString GetBuildDateIsoText()
{
    int y, m, d;
    GetBuildDate(y, m, d);
    return QString::asprintf("%4.4d-%2.2d-%2.2d", y, m, d);
}

QString GetReleaseText()
{
    return QStringLiteral("R") + GetBuildDateText();
}

QString GetVersionText(bool WithBuild)
{
    if (BuildVersionText.isEmpty())
        return GetReleaseText();
    // mid(2) drops the century: version "4.1" built on 2026-03-07 reads "V4.1 (Build: 26.0307)".
    if (WithBuild)
        return QStringLiteral("V%1 (Build: %2)").arg(BuildVersionText, GetBuildDateText().mid(2));
    return QStringLiteral("V%1").arg(BuildVersionText);
}

QString GetProductName()
{
    // The application name is read once and kept, so a change to it after the first call is not
    // seen here; SetProductName still overrides it.
    if (!productNameSet) {
        productName = QCoreApplication::applicationName();
        productNameSet = true;
    }
    return productName;
}

void SetProductName(const QString& name)
{
    productName = name;
    productNameSet = true;
}

QString GetProductVersionText(const QString& Name)
{
    // Shows the release text even when BuildVersionText is set, unlike GetVersionText.
    return (Name.isEmpty() ? GetProductName() : Name) + QLatin1Char(' ') + GetReleaseText();
}

const TOSFlags& OSFlags()
{
    // The lambda runs once, at the first call, and every later caller gets the same object.
    static const TOSFlags flags = [] {
        TOSFlags f;
        f.Linux = QSysInfo::kernelType() == QLatin1String("linux");
        const QString arch = QSysInfo::currentCpuArchitecture();
        // Matches names such as "x86_64" and "arm64"; this is the architecture of the running
        // machine, not the one the program was built for.
        f.Is64Bit = arch.contains(QLatin1String("64"));
        // Minor and build are optional and anything after them is ignored: "6.8.0-45-generic"
        // gives 6, 8, 0. A group that is absent converts to 0.
        const auto m = QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"))
                           .match(QSysInfo::kernelVersion());
        if (m.hasMatch()) {
            f.KernelMajor = m.captured(1).toInt();
            f.KernelMinor = m.captured(2).toInt();
            f.KernelBuild = m.captured(3).toInt();
        }
        return f;
    }();
    return flags;
}

QString GetOSVersionText()
{
    const TOSFlags& f = OSFlags();
    const QString inner = QString::asprintf("Version %d.%d Build %d, %s-bit", f.KernelMajor, f.KernelMinor, f.KernelBuild,
                                            f.Is64Bit ? "64" : "32");
    return QStringLiteral("%1 (%2)").arg(QSysInfo::prettyProductName(), inner);
}

QString GetMemoryStatusText()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<na>.");
    qint64 total = -1, avail = -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // simplified() folds the padding blanks, so the label is always part 0 and the number part
        // 1.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "MemTotal:")
            total = parts[1].toLongLong();
        else if (parts[0] == "MemAvailable:")
            avail = parts[1].toLongLong();
    }
    // Covers a missing line as well as a zero total, which would otherwise be divided by below.
    if (total <= 0 || avail < 0)
        return QStringLiteral("<na>.");
    // The file counts in kB. With a total of 16384000 and 12288000 available this gives 16000 MB
    // and a load of 25.
    const double mb = double(total) / 1024.0;
    const int load = RoundEven32(100.0 * double(total - avail) / double(total));
    return QStringLiteral("%1 MB, %2% in use.").arg(QLocale(QLocale::English).toString(mb, 'f', 1)).arg(load);
}

int GetProcessorCount()
{
    // The library returns 0 when it cannot tell the number of cores; the result is then 1.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

QString GetLocaleText()
{
    // The system locale from LANG, the user's from the locale in force.
    QByteArray lang = qgetenv("LANG");
    // Cuts the encoding suffix: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes "C", which
    // the next test recognises.
    lang = lang.left(lang.indexOf('.') >= 0 ? lang.indexOf('.') : lang.size());
    const QLocale sys = lang.isEmpty() || lang == "C" || lang == "POSIX" ? QLocale::c() : QLocale(QString::fromLatin1(lang));
    const QLocale user = QLocale::system();
    return QStringLiteral("%1 [%2] / %3 [%4]")
        .arg(QLocale::languageToString(sys.language()), sys.name(), QLocale::languageToString(user.language()),
             user.name());
}

QString GetSystemInfoText()
{
    return QStringLiteral("OS: ") + GetOSVersionText() + QLatin1Char('\n') + QStringLiteral("Memory available:") +
           QLatin1Char(' ') + GetMemoryStatusText() + QLatin1Char('\n') + QStringLiteral("CPU-Cores detected:") +
           QLatin1Char(' ') + QString::number(GetProcessorCount()) + QLatin1Char('\n') +
           QStringLiteral("System/User locale:") + QLatin1Char(' ') + GetLocaleText();
}

void AddInfoLine(const QString& S)
{
    // A lone "-" stands for a separator and is stored as 65 dashes.
    if (S == QLatin1String("-"))
        InfoLines().append(QString(65, QLatin1Char('-')));
    else
        InfoLines().append(S);
}

QString GetInfoText()
{
    return InfoLines().join(QLatin1Char('\n')).trimmed();
}

bool HasInfoText()
{
    // Asks for the trimmed text, not the number of lines, so stored blank lines alone count as no
    // information.
    return !GetInfoText().isEmpty();
}

void ClearInfoLines()
{
    InfoLines().clear();
}
