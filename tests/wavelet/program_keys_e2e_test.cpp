// The real wavelet program under an X server of its own, with keys as the
// user presses them: Ctrl+F4 closes the active file window (the other
// stays), and the program writes nothing on its error output.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "program_driver.h"

TEST(WaveletProgramKeys, CtrlF4ClosesTheActiveFileWindow)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    const QString sample = QStringLiteral(SAMPLES_DIR "/burst.tradb");
    TDrivenProgram driven(QStringLiteral(WAVELET_PROGRAM), {QStringLiteral("a.tradb")}, [&](const QString& Home) {
        QFile::copy(sample, Home + QStringLiteral("/a.tradb"));
        QFile::copy(sample, Home + QStringLiteral("/b.tradb"));
    });
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    QProcess& program = driven.Process();
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*a\\.tradb")); }, 30000));

    // a second start hands b.tradb over: a second window, the active one
    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment(driven.HomePath()));
    second.start(QStringLiteral(WAVELET_PROGRAM), {driven.Home(QStringLiteral("b.tradb"))});
    ASSERT_TRUE(second.waitForFinished(30000));
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Wavelet R.*b\\.tradb")); }, 30000));

    const QString main = ShownWindow(QStringLiteral("^Wavelet R"));
    const auto ctrlF4 = [&](const QString& Shown) {
        return Until(
            [&] {
                Xdo({"windowfocus", "--sync", main});
                Keys("ctrl+F4");
            },
            [&] { return WindowShown(Shown); }, 3000, 20000, false);
    };
    EXPECT_TRUE(ctrlF4(QStringLiteral("^Wavelet R.*a\\.tradb"))) << "b.tradb's window closed, a.tradb's shows";
    EXPECT_TRUE(ctrlF4(QStringLiteral("^Wavelet R[^\\[]*$"))) << "no file window left";
    EXPECT_EQ(program.state(), QProcess::Running);

    program.terminate();
    program.waitForFinished(15000);
    // (the test's environment has no runtime folder, which Qt notes)
    QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    errors.remove(QRegularExpression(QStringLiteral("^QStandardPaths: XDG_RUNTIME_DIR not set[^\n]*\n"),
                                     QRegularExpression::MultilineOption));
    EXPECT_EQ(errors.toStdString(), "");
}
