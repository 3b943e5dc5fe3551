#pragma once
// The one application object of a benchmark program that paints: on the
// offscreen platform unless the environment names another one.
#include <QApplication>

namespace benchutil {

// It lives until CloseApp: a static object would be destroyed at exit
// after Qt's own statics that it made (the list of input devices, which
// its destructor then uses).
namespace detail {
inline QApplication*& AppObject()
{
    static QApplication* app = nullptr;
    return app;
}
}  // namespace detail

inline QApplication& App()
{
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    QApplication*& app = detail::AppObject();
    if (!app) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
    }
    return *app;
}

// Deletes the application object (at the end of main, before exit).
inline void CloseApp()
{
    delete detail::AppObject();
    detail::AppObject() = nullptr;
}

}  // namespace benchutil
