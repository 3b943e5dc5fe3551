// The wavelet program: time-frequency analysis of transient records.
#include <QApplication>

#include "base/ui/prompt.h"
#include "base/ui/uiinit.h"
#include "base/ui/vvinfo.h"
#include "diagram/msexcel.h"
#include "dsp/parallel.h"
#include "storage/libflac.h"
#include "storage/sqlite3lib.h"
#include "wavelet/main.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavelet"));
    SetProductName(QStringLiteral("Wavelet"));
    InitBaseUI();
    // the about box lists the versions of the storage libraries
    LoadLibFlac();
    for (const QString& line : SQLiteLibraryInfo() + LibFlacInfo())
        AddInfoLine(line);
    // what the file and storage layers report is shown in a message box
    InstallErrorBoxHook();
    int result = 0;
    CreateGlobalThreadPool();
    {
        TMainForm form;
        // a later start hands its file to the running program and ends; one
        // whose file is not there says so and ends, the running program
        // left as it is
        const bool later = form.InstanceStart() == TInstanceStart::isForwarded ||
                           (CommandLine().OtherInstanceRunning() && !form.MissingFiles().isEmpty() &&
                            CommandLine().Count() == 0);
        if (later) {
            form.ReportMissingFiles();
        } else {
            form.Initialize();
            form.show();
            result = QApplication::exec();
        }
    }
    // an export cancelled while the workbook was being compressed may
    // still be finishing: the program waits for it, behind a window
    FinishCancelledExports();
    FreeGlobalThreadPool();
    return result;
}
