#pragma once
// Collects what the code under test reports through the error hook, for as
// long as the recorder lives.
#include <QStringList>

#include "base/errorhook.h"

class ErrorRecorder {
public:
    ErrorRecorder()
    {
        FOld = SetErrorReportHook([this](const QString&, const QString& text) { Texts << text; });
    }
    ~ErrorRecorder() { SetErrorReportHook(FOld); }
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;
    QStringList Texts;

private:
    TErrorReportHook FOld;
};
