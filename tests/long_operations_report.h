#pragma once
// placeholder, replaced by the report writer
#include <QtGlobal>
#include <string>
inline void AppendLongOperationReport(const std::string&, const std::string&, qint64, double, qint64) {}
