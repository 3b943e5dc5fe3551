// The real import program under the X server of the test run, driven by
// keys as a user would: browse to a text file or a FAMOS file, create the
// database, see the result window. The database it writes is read back
// here.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <functional>

#include "program_driver.h"
#include "storage/trgenopn.h"
#include "traluxfix.h"

namespace {

// Clicks "Create TRA-file" of the main window (bottom right, left of Exit):
// clicked with the mouse, as a user would.
void ClickCreate(const QString& main)
{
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
}

// The first visible window whose name matches.
QString WindowId(const QString& name)
{
    return Xdo({"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
}

// Answers the window whose name matches with AKeys, until it is gone: each
// try first makes it the focused window (keys sent before it has the focus
// are lost on a busy machine), and nothing is sent once it has gone.
bool AnswerWindow(const QString& name, const std::function<void()>& keys, int timeoutMs)
{
    return Until(
        [&] {
            const QString id = WindowId(name);
            if (id.isEmpty())
                return;
            Xdo({"windowfocus", "--sync", id});
            keys();
        },
        [&] { return !WindowShown(name); }, 10000, timeoutMs, false);
}

// Browse... by its key, unless the open dialog came meanwhile.
void OpenDialogByKeys(const std::function<void()>& focusMain)
{
    if (WindowShown(QStringLiteral("^Open")))
        return;
    focusMain();
    Keys("alt+b");
}

// Types ANames into the open dialog's field (cleared first) and opens them.
bool OpenByKeys(const QString& names)
{
    return AnswerWindow(
        QStringLiteral("^Open"),
        [&] {
            Keys("ctrl+a");
            TypeText(names);
            Keys("Return");
        },
        60000);
}

// A file of the import under way beside the output (its new file, or the
// writer lock of the output).
bool ImportUnderWay(const QString& folder)
{
    return !QDir(folder)
                .entryList({QStringLiteral("*.part"), QStringLiteral("*-lock")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                .isEmpty();
}

// Clicks "Create TRA-file" once the click is seen to have started the
// import, AStarted telling so: a click again while it runs would cancel it.
bool StartImport(const QString& main, const std::function<bool()>& started)
{
    return Until(
        [&] {
            Xdo({"windowfocus", "--sync", main});
            ClickCreate(main);
        },
        started, 10000, 60000, false);
}

// The text on the clipboard of the driven program's X server, read by a
// start of this test program there.
QString DrivenClipboard()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("clipboard.txt"));
    if (!RunOnDrivenDisplay(QStringLiteral("TraluxProgram.ClipboardChild"), {{QStringLiteral("TORVIK_CLIPBOARD_OUT"), out}}))
        return QString();
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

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
    if (!Until([&] { OpenDialogByKeys(focusMain); }, [] { return WindowShown(QStringLiteral("^Open")); }, 10000, 60000,
               false)) {
        ADD_FAILURE() << "open dialog";
        return nullptr;
    }
    EXPECT_TRUE(OpenByKeys(input)) << "the open dialog took the name";

    // Create TRA-file; the database goes beside the input, then the result
    // window shows
    const QString folder = QFileInfo(tradb).absolutePath();
    EXPECT_TRUE(StartImport(main, [&] {
        return QFileInfo(tradb).size() > 0 || ImportUnderWay(folder) || WindowShown(QStringLiteral("^Waveform$"));
    })) << "the import started";
    EXPECT_TRUE(
        WaitFor([&] { return QFileInfo(tradb).size() > 0 && WindowShown(QStringLiteral("^Waveform$")); }, 60000))
        << "database and result window";
    program.kill();
    program.waitForFinished(5000);

    bool exists = false;
    return OpenTRFile(tradb, exists);
}

} // namespace

TEST(TraluxProgram, ImportATextFileAndShowTheResult)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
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
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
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

// Reads the clipboard for ABatchWithARefusedFileAndAClampedPretrigger (run
// by it on the driven program's X server).
TEST(TraluxProgram, ClipboardChild)
{
    const QString out = QString::fromLocal8Bit(qgetenv("TORVIK_CLIPBOARD_OUT"));
    if (out.isEmpty())
        GTEST_SKIP() << "reads the clipboard of a driven program for another test";
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QGuiApplication::clipboard()->text().toUtf8());
}

// A batch typed into the open dialog under its text filter: a text file
// with fewer values than it announces, a file of no known format and a
// FAMOS file, with a pretrigger beyond its field's range. The refused file
// is reported and the batch goes on; every note and reason is read back
// from the window's list of results (copied with Ctrl+C).
TEST(TraluxProgram, ABatchWithARefusedFileAndAClampedPretrigger)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    TDrivenProgram driven(QStringLiteral(TRALUX_PROGRAM), {}, [](const QString& home) {
        auto write = [&home](const char* name, const QByteArray& bytes) {
            QFile f(home + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("a.txt", "1e-6\n5\n1.5\n-2\n");
        write("bad.txt", "1e-6\n2\n7\nx\n");
        write("c.dat", BlankSeparatedFamos(FloatBytes({0.5f, -0.25f, 1.0f})));
    });
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    const QString home = driven.HomePath();
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^tralux")); }, 30000)) << "main window";
    const QString main = WindowId(QStringLiteral("^tralux"));
    auto focusMain = [&main] { Xdo({"windowfocus", "--sync", main}); };

    // Browse...: the three names, quoted, under the text filter
    ASSERT_TRUE(Until([&] { OpenDialogByKeys(focusMain); }, [] { return WindowShown(QStringLiteral("^Open")); }, 10000,
                      60000, false))
        << "open dialog";
    ASSERT_TRUE(OpenByKeys(QStringLiteral("\"%1/a.txt\" \"%1/bad.txt\" \"%1/c.dat\"").arg(home)))
        << "the open dialog took the names";

    // Pretrigger offset 10000: limited to 8192, and said so (typed again
    // only while no message came)
    ASSERT_TRUE(Until(
        [&] {
            if (WindowShown(QStringLiteral("^Information")))
                return;
            focusMain();
            Keys("alt+o ctrl+a");
            TypeText(QStringLiteral("10000"));
            Keys("Tab");
        },
        [] { return WindowShown(QStringLiteral("^Information")); }, 10000, 60000, false))
        << "the message of the limited pretrigger";
    ASSERT_TRUE(AnswerWindow(QStringLiteral("^Information"), [] { Keys("Return"); }, 60000));

    // Create TRA-file: the batch runs unattended past the refused file (no
    // box: its reason is in the results)
    ASSERT_TRUE(StartImport(main, [&] { return QFileInfo(home + "/a.tradb").size() > 0 || ImportUnderWay(home); }))
        << "the import started";
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(home + "/c.tradb").size() > 0 && !ImportUnderWay(home); }, 60000))
        << "the batch went on";
    EXPECT_FALSE(WindowShown(QStringLiteral("^Error")));
    EXPECT_FALSE(WindowShown(QStringLiteral("^Information")));

    // Every note, read back from the list of results
    const QString expected = "a.txt\tshort, padded with zeros\t2 of the 5 samples came from the file; the rest are 0. The pretrigger "
                             "offset of 8192 samples is longer than the record; 5 was used.\n"
                             "bad.txt\trefused\t" + home + "/bad.txt cannot be imported: Invalid input in line 4 : \"x\"\n"
                             "c.dat\tcompleted\tThe pretrigger offset of 8192 samples is longer than the record; 3 was used.\n";
    QString copied;
    EXPECT_TRUE(Until(
        [&] {
            focusMain();
            Keys("alt+i ctrl+a ctrl+c");
        },
        [&] { return (copied = DrivenClipboard()) == expected; }, 3000, 60000, false))
        << copied.toStdString();
    driven.Process().kill();
    driven.Process().waitForFinished(5000);

    for (const auto& [name, samples] : {std::pair{"a.tradb", 5}, std::pair{"c.tradb", 3}}) {
        bool exists = false;
        std::unique_ptr<TTRBasicFile> f = OpenTRFile(home + "/" + name, exists);
        ASSERT_TRUE(f) << name;
        ASSERT_TRUE(f->SeekSet(1));
        float mv[1];
        ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 1, mv)) << name;
        EXPECT_EQ(f->SamplesPerSet(), samples) << name;
        EXPECT_EQ(f->PreTriggerSamples(), samples) << name;
    }
    EXPECT_FALSE(QFile::exists(home + "/bad.tradb"));
}

// A text file named like its output ("self.tradb"), or like its output's
// lock file ("lock.tradb-lock", which the import would remove when it ends),
// is refused with its box before anything is asked, and keeps every byte;
// then a file whose samples
// are clipped: its warning holds the keyboard and no window of the program
// comes up over it (the result window waits for it), and once it is
// answered the result window shows.
TEST(TraluxProgram, AnInputNamedAsItsOutputIsRefusedAndTheWarningStaysOnTop)
{
    if (const char* missing = TDrivenProgram::MissingTool())
        GTEST_SKIP() << MissingToolText(missing);
    const QByteArray selfText("1e-6\n2\n1\n2\n");
    TDrivenProgram driven(QStringLiteral(TRALUX_PROGRAM), {}, [&selfText](const QString& home) {
        auto write = [&home](const char* name, const QByteArray& bytes) {
            QFile f(home + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("self.tradb", selfText);
        write("lock.tradb-lock", selfText);
        write("clip.txt", "1e-6\n3\n1000\n-1000\n5\n");
    });
    ASSERT_TRUE(driven.Ready()) << driven.Why().toStdString();
    const QString home = driven.HomePath();
    ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^tralux")); }, 30000)) << "main window";
    const QString main = WindowId(QStringLiteral("^tralux"));
    auto focusMain = [&main] { Xdo({"windowfocus", "--sync", main}); };
    auto browse = [&](const QString& Name) {
        return Until([&] { OpenDialogByKeys(focusMain); }, [] { return WindowShown(QStringLiteral("^Open")); }, 10000,
                     60000, false) &&
               OpenByKeys(home + "/" + Name);
    };

    // self.tradb, lock.tradb-lock: refused with their reason, no replace
    // question
    for (const QString& name : {QStringLiteral("self.tradb"), QStringLiteral("lock.tradb-lock")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(browse(name)) << "the open dialog took the name";
        ASSERT_TRUE(StartImport(main, [] { return WindowShown(QStringLiteral("^Error$")); })) << "the refusal's box";
        EXPECT_FALSE(WindowShown(QStringLiteral("^Confirm$")));
        ASSERT_TRUE(AnswerWindow(QStringLiteral("^Error$"), [] { Keys("Return"); }, 60000));
        QFile f(home + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), selfText);
    }

    // clip.txt: the clipping warning is the window with the keyboard, and
    // the result window is not over it
    ASSERT_TRUE(browse(QStringLiteral("clip.txt"))) << "the open dialog took the name";
    ASSERT_TRUE(StartImport(main, [] { return WindowShown(QStringLiteral("^Warning$")); })) << "the clipping warning";
    const QString warning = WindowId(QStringLiteral("^Warning$"));
    // (the warning maps before it takes the keyboard)
    EXPECT_TRUE(WaitFor([&] { return Xdo({"getwindowfocus"}) == warning; }, 10000)) << "the warning has the keyboard";
    EXPECT_FALSE(WindowShown(QStringLiteral("^Waveform$"))) << "the result window came up over the warning";
    EXPECT_EQ(Xdo({"getwindowfocus"}), warning);
    // Return answers the box that has the keyboard: the warning
    Keys("Return");
    EXPECT_TRUE(WaitFor([] { return !WindowShown(QStringLiteral("^Warning$")); }, 30000));
    EXPECT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("^Waveform$")); }, 60000)) << "the result window";
    EXPECT_GT(QFileInfo(home + "/clip.tradb").size(), 0);
    driven.Process().kill();
    driven.Process().waitForFinished(5000);
}
