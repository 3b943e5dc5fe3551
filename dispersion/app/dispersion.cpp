// The dispersion program: Lamb-wave dispersion curves of a plate.
#include <QApplication>

#include "base/ui/prompt.h"
#include "base/ui/uiinit.h"
#include "base/ui/vvinfo.h"
#include "diagram/msexcel.h"
#include "dispersion/core/disprun.h"
#include "dispersion/ui/main.h"
#include "dsp/parallel.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dispersion"));
    SetProductName(QStringLiteral("Dispersion"));
    InitBaseUI();
    // what the file and storage layers report is shown in a message box
    InstallErrorBoxHook();
    CreateGlobalThreadPool();
    int result;
    {
        TMainForm form;
        form.Run()->SetThreadPool(&GlobalThreadPool());
        form.show();
        result = QApplication::exec();
    }
    // an export cancelled while the workbook was being compressed may
    // still be finishing: the program waits for it, behind a window
    FinishCancelledExports();
    FreeGlobalThreadPool();
    return result;
}
