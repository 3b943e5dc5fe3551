#pragma once
// Texts that identify a program build and the machine it runs on, and the
// program-wide information lines (library loaders add the versions they
// found).
#include <QString>
#include <QStringList>

// Build settings (the maker's contact texts and addresses).
extern QString BuildVersionText;    // empty: every version text is the release text
// The build's own support address and web address (scheme optional); empty
// in our builds, which know neither: the settings below name them.
extern QString SupportMailAddress;
extern QString WebAddress;
extern QString MakerName, MakerSlogan, LegalNotice;
extern QString LicenseText;  // the licence line of the about box

// The build date (from the compiler's build date unless set).
void SetBuildDate(int year, int month, int day);
// The settings of "General Settings" that name the support address and the
// web address of updates when the build names none.
extern const char* const SupportMailSetting;  // "SupportMailAddress"
extern const char* const WebAddressSetting;   // "WebAddress"
// The build's address, else the setting's (trimmed); empty when neither
// names one, and then nothing is to be opened or written to. A web address
// is one only with http, https or no scheme (then https is meant).
QString ConfiguredSupportMailAddress();
QString ConfiguredWebAddress();
// "<what>: no <which> is configured." and where to set it (the setting and
// the settings file), for the message of a command that has nothing to open.
QString NotConfiguredText(const QString& What, const QString& Which, const char* Setting);
void GetBuildDate(int& year, int& month, int& day);

QString GetBuildDateText();        // "YYYY.MMDD"
// The build date as a date ("2026-03-07"), not as the release it names.
QString GetBuildDateIsoText();
QString GetReleaseText();          // "R" + build date text
QString GetVersionText(bool WithBuild);
// The product name of the program (the application name unless set).
QString GetProductName();
void SetProductName(const QString& name);
QString GetProductVersionText(const QString& Name);
QString GetOSVersionText();
QString GetMemoryStatusText();
int GetProcessorCount();
QString GetLocaleText();
QString GetSystemInfoText();

void AddInfoLine(const QString& S);
QString GetInfoText();
bool HasInfoText();
void ClearInfoLines();

// Operating-system flags of the machine (set once at start-up).
struct TOSFlags {
    bool Linux = false;
    bool Is64Bit = false;
    int KernelMajor = 0, KernelMinor = 0, KernelBuild = 0;
};
const TOSFlags& OSFlags();
