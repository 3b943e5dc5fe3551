// The real import program under the X server of the test run, driven by
// keys as a user would: browse to a text file or a FAMOS file, create the
// database, see the result window. The database it writes is read back
// here.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "program_driver.h"
#include "storage/trgenopn.h"
#include "traluxfix.h"

namespace {

// Starts the program, browses by keys to the input (the open dialog on its
// first filter, "Text file with header", as for a new user), creates the
// database and waits for the result window; then reads set 1 back.
std::unique_ptr<TTRBasicFile> ImportByKeys(const QString& input, const QString& tradb)
{
    TDrivenProgram driven(QStringLiteral(TRALUX_PROGRAM));
    EXPECT_TRUE(driven.Ready()) << driven.Why().toStdString();
    if (!driven.Ready())
        return nullptr;
    QProcess& program = driven.Process();

    EXPECT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^tralux")); }, 30000)) << "main window";
    const QString main = Xdo({"search", "--onlyvisible", "--name", "^tralux"}).section('\n', 0, 0);
    auto focusMain = [&main] { Xdo({"windowfocus", "--sync", main}); };

    // Browse...: the open dialog takes the file's full name
    if (!Until([&] { focusMain(); Keys("alt+b"); }, [] { return WindowShown(QStringLiteral("^Open")); }, 3000, 30000)) {
        ADD_FAILURE() << "open dialog";
        return nullptr;
    }
    TypeText(input);
    Keys("Return");
    EXPECT_TRUE(WaitFor([] { return !WindowShown(QStringLiteral("^Open")); }, 15000));

    // Create TRA-file: "T" also marks the threshold, so the button is
    // clicked with the mouse (bottom right, left of Exit); the database
    // goes beside the input, then the result window shows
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
    EXPECT_TRUE(Until([&] { focusMain(); clickCreate(); },
                      [&] { return QFileInfo(tradb).size() > 0 && WindowShown(QStringLiteral("^Waveform$")); }, 5000,
                      60000))
        << "database and result window";
    program.kill();
    program.waitForFinished(5000);

    bool exists = false;
    return OpenTRFile(tradb, exists);
}

} // namespace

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
    std::unique_ptr<TTRBasicFile> f = ImportByKeys(txt, input.filePath(QStringLiteral("burst.tradb")));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 1);
    EXPECT_EQ(f->SampleRate(), 1000000);
    float mv[4];
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 4, mv));
    EXPECT_NEAR(mv[0], 1.5, 0.01);
    EXPECT_NEAR(mv[1], -2, 0.01);
    EXPECT_NEAR(mv[3], 0.5, 0.01);
}

// A FAMOS file as acquisition software writes it, chosen while the dialog's
// filter still says "Text file": its content decides.
TEST(TraluxProgram, ImportAFamosFileUnderTheTextFilter)
{
    if (!TDrivenProgram::ToolsPresent())
        GTEST_SKIP() << "needs Xvfb and xdotool (./test installs both)";
    QTemporaryDir input;
    ASSERT_TRUE(input.isValid());
    const QString dat = input.filePath(QStringLiteral("burst.dat"));
    {
        QFile f(dat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(BlankSeparatedFamos(FloatBytes({1.5f, -2.0f, 0.25f, 0.5f, 3.0f})));
    }
    std::unique_ptr<TTRBasicFile> f = ImportByKeys(dat, input.filePath(QStringLiteral("burst.tradb")));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SetsOnFile(), 1);
    EXPECT_EQ(f->SamplesPerSet(), 5);
    EXPECT_EQ(f->SampleRate(), 400000);
    float mv[5];
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 5, mv));
    EXPECT_NEAR(mv[0], 1.5, 0.01);
    EXPECT_NEAR(mv[1], -2, 0.01);
    EXPECT_NEAR(mv[4], 3, 0.01);
}
