/*
 * Keeps one process-wide error hook under a mutex and falls back to stderr when it is empty.
 */
#include "base/errorhook.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex hookMutex;
TErrorReportHook currentHook;
}  // namespace

TErrorReportHook SetErrorReportHook(TErrorReportHook hook)
{
    std::lock_guard lock(hookMutex);
    std::swap(currentHook, hook);
    return hook;
}

void ReportError(const QString& caption, const QString& text)
{
    // Calls a copy outside the lock, so a hook may itself call SetErrorReportHook without
    // deadlock.
    TErrorReportHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = currentHook;
    }
    if (hook) {
        hook(caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}
