#pragma once
// Shared pieces of the OpenGL diagram tests.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "diagram/gl3d/glbmpviewer.h"

// Whether an OpenGL context can be made here (an X server: xvfb-run). The
// probe's viewer is released again, so the tests start from no viewer.
inline bool GLAvailable(QString* Why = nullptr)
{
    T3dSharedMemViewer* v = T3dSharedMemViewer::Acquire();
    const bool ok = v->PrepareSharedContext(64, 64);
    if (!ok && Why)
        *Why = v->ContextError();
    T3dSharedMemViewer::Release();
    return ok;
}

// Skips a GL test without a context, or fails it when REQUIRE_GL=1.
#define REQUIRE_GL_OR_SKIP()                                                          \
    do {                                                                              \
        QString why_;                                                                 \
        if (!GLAvailable(&why_)) {                                                    \
            if (qgetenv("REQUIRE_GL") == "1")                                         \
                FAIL() << "no OpenGL context: " << why_.toStdString();                \
            GTEST_SKIP() << "no OpenGL context: " << why_.toStdString();              \
        }                                                                             \
    } while (false)
