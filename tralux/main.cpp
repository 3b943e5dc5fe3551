// The wave-import program: one main form.
#include <QApplication>

#include <csignal>

#include "base/ui/prompt.h"
#include "base/ui/uiinit.h"
#include "base/ui/vvinfo.h"
#include "tralux/core/paradmin.h"
#include "tralux/ui/fmmain.h"

int main(int argc, char** argv)
{
    // A write beyond the file-size limit fails with its reason ("File too
    // large") and the import reports it, instead of the signal ending the
    // program in the middle of a batch.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tralux"));
    InitBaseUI();
    // what the file and storage layers report is shown in a message box
    InstallErrorBoxHook();
    TParAdmin::SetSoftwareText(GetProductVersionText(QString()));
    TMainForm form;
    form.show();
    return app.exec();
}
