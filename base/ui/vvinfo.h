#pragma once
// Texts that identify a program build and the machine it runs on, and the
// program-wide information lines (library loaders add the versions they
// found).
#include <QString>
#include <QStringList>

// Build settings (the maker's contact texts and addresses).
extern QString BuildVersionText;    // empty: every version text is the release text
extern QString SupportMailAddress;
extern QString WebAddress;          // without scheme
extern QString MakerName, MakerSlogan, LegalNotice;
extern QString LicenseText;  // the licence line of the about box

// The build date (from the compiler's build date unless set).
void SetBuildDate(int year, int month, int day);
void GetBuildDate(int& year, int& month, int& day);

QString GetBuildDateText();        // "YYYY.MMDD"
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
