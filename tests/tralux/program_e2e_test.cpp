// The real import program under the X server of the test run, driven by
// keys as a user would: browse to a text file, create the database, see
// the result window. The database it writes is read back here.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "program_driver.h"
#include "storage/trgenopn.h"

TEST(TraluxProgram, ImportATextFileAndShowTheResult)
{
    if (!TDrivenProgram::ToolsPresent())
        GTEST_SKIP() << "needs Xvfb and xdotool (./test installs both)";
    // the text file the user will browse to
    QTemporaryDir input;
    ASSERT_TRUE(input.isValid());
    const QString txt = input.filePath(QStringLiteral("burst.txt"));
    {
        QFile f(txt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1e-6\n4\n1.5\n-2\n0.25\n0.5\n");
    }
    TDrivenProgram driven(QStringLiteral(TRALUX_PROGRAM));
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    QProcess& program = driven.Process();

    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^tralux")); }, 30000)) << "main window";
    const QString main = Xdo({"search", "--onlyvisible", "--name", "^tralux"}).section('\n', 0, 0);
    auto focusMain = [&main] { Xdo({"windowfocus", "--sync", main}); };

    // Browse...: the open dialog takes the file's full name
    ASSERT_TRUE(Until([&] { focusMain(); Keys("alt+b"); }, [] { return WindowShown(QStringLiteral("^Open")); }, 3000,
                      30000));
    TypeText(txt);
    Keys("Return");
    ASSERT_TRUE(WaitFor([] { return !WindowShown(QStringLiteral("^Open")); }, 15000));

    // Create TRA-file: "T" also marks the threshold, so the button is
    // clicked with the mouse (bottom right, left of Exit); the database
    // goes beside the text file, then the result window shows
    const QString tradb = input.filePath(QStringLiteral("burst.tradb"));
    auto clickCreate = [&main] {
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : Xdo({"getwindowgeometry", "--shell", main}).split('\n')) {
            const QString v = line.section('=', 1);
            if (line.startsWith("X="))
                x = v.toInt();
            else if (line.startsWith("Y="))
                y = v.toInt();
            else if (line.startsWith("WIDTH="))
                w = v.toInt();
            else if (line.startsWith("HEIGHT="))
                h = v.toInt();
        }
        Xdo({"mousemove", QString::number(x + w - 145), QString::number(y + h - 20), "click", "1"});
    };
    ASSERT_TRUE(Until([&] { focusMain(); clickCreate(); },
                      [&] { return QFileInfo(tradb).size() > 0 && WindowShown(QStringLiteral("^Waveform$")); }, 5000,
                      60000))
        << "database and result window";
    program.kill();
    program.waitForFinished(5000);

    bool exists = false;
    std::unique_ptr<TTRBasicFile> f = OpenTRFile(tradb, exists);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 1);
    EXPECT_EQ(f->SampleRate(), 1000000);
    float mv[4];
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 4, mv));
    EXPECT_NEAR(mv[0], 1.5, 0.01);
    EXPECT_NEAR(mv[1], -2, 0.01);
    EXPECT_NEAR(mv[3], 0.5, 0.01);
}
