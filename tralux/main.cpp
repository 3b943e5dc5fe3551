// The wave-import program: one main form.
#include <QApplication>

#include "base/ui/uiinit.h"
#include "base/ui/vvinfo.h"
#include "tralux/core/paradmin.h"
#include "tralux/ui/fmmain.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tralux"));
    InitBaseUI();
    TParAdmin::SetSoftwareText(GetProductVersionText(QString()));
    TMainForm form;
    form.show();
    return app.exec();
}
