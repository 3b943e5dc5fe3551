#pragma once
// Data classes below the GUI never show a message box. They report through
// this hook; the programs set it to a message box, tests to a recorder.
#include <QString>
#include <functional>

using TErrorReportHook = std::function<void(const QString& caption, const QString& text)>;

// Replaces the hook and returns the former one. An empty hook writes to stderr.
TErrorReportHook SetErrorReportHook(TErrorReportHook hook);
void ReportError(const QString& caption, const QString& text);
