#pragma once
// The one application object of a benchmark program that paints: on the
// offscreen platform unless the environment names another one.
#include <QApplication>

namespace benchutil {

inline QApplication& App()
{
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

}  // namespace benchutil
