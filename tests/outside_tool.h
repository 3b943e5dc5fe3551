#pragma once
// Outside tools the tests run (zip, unzip, pdftoppm, Xvfb, xdotool, and
// Debian's Python with openpyxl as a second reader of workbooks): a test
// checks its tool is on PATH before it runs it, so a missing tool fails (or
// skips) naming the tool, not with the tool's absent output.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <initializer_list>
#include <string>

inline std::string MissingToolText(const char* Tool)
{
    return std::string("the tool '") + Tool + "' is missing (scripts/setup.sh installs it)";
}

// Success when Tool is on PATH; else a failure that names it:
// ASSERT_TRUE(ToolOnPath("zip")).
inline ::testing::AssertionResult ToolOnPath(const char* Tool)
{
    if (!QStandardPaths::findExecutable(QString::fromLatin1(Tool)).isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << MissingToolText(Tool);
}

// Whether Tool is on PATH; when not, a failure of the running test names it
// (for helpers that return a value).
inline bool ToolFound(const char* Tool)
{
    const ::testing::AssertionResult found = ToolOnPath(Tool);
    if (!found)
        ADD_FAILURE() << found.message();
    return bool(found);
}

// The first of Tools that is not on PATH; null when all are there.
inline const char* MissingTool(std::initializer_list<const char*> Tools)
{
    for (const char* t : Tools)
        if (!ToolOnPath(t))
            return t;
    return nullptr;
}

// Success when Debian's Python 3 (/usr/bin/python3, not another one on
// PATH) imports Module; else a failure that names the package.
inline ::testing::AssertionResult PythonModuleFound(const char* Module, const char* Package)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + QLatin1String(Module)});
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the Python module '" << Module << "' of /usr/bin/python3 is missing ("
                                         << Package << "; scripts/setup.sh installs it)";
}
