// Cases that need a screen of device pixel ratio 2 run in a second start of
// the test program with QT_SCALE_FACTOR=2 (the ratio is fixed when the
// application starts). Such a case begins with SKIP_UNLESS_SCALED(); a case
// of the first start runs it through RunScaled and checks that it passed.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

inline bool RunningScaled() { return qgetenv("TORVIK_SCALED_RUN") == "1"; }

#define SKIP_UNLESS_SCALED()                                                      \
    do {                                                                          \
        if (!RunningScaled())                                                     \
            GTEST_SKIP() << "runs in the scaled start of the test program";       \
    } while (0)

// Runs the named cases (a gtest filter) in a start at ratio 2; every one of
// them must pass.
inline void RunScaled(const QString& Filter, int Cases)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("TORVIK_SCALED_RUN"), QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + Filter});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] %1 test").arg(Cases))) << out.toStdString();
}
