// The command line, the requests of the single-instance channel and the
// channel itself (in process, and with a second program started).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/ui/instancechannel.h"
#include "base/ui/mrulist.h"

namespace {

// Each test owns a fresh temporary directory, removed with the fixture, so neither files nor the
// socket carry over from one test to the next. The aliases further down reuse this class under
// other suite names.
class CommandTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    // Symbolic links are resolved because existing files and folders are queued under their
    // canonical path; if the temporary directory lies behind a link, FDir.path() would differ from
    // it.
    QString Folder() const { return QFileInfo(FDir.path()).canonicalFilePath(); }
    QString MakeFile(const QString& name)
    {
        // The file is left empty, as only its existence matters here. EXPECT is used since the
        // ASSERT macros need a function returning void.
        QFile f(FDir.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        return Folder() + QLatin1Char('/') + name;
    }
    // The socket lies in the test's own directory, so tests cannot reach each other's server or
    // one the user has running.
    QString Socket() const { return FDir.path() + QStringLiteral("/instance"); }
    QTemporaryDir FDir;
};

// "kind:info" of every queued command, in queue order.
QStringList Described(const TCommandLine& c)
{
    // Indexed by the numeric value of Cmd, so the order must follow the command constants and a
    // new command needs an entry here.
    static const char* const kinds[] = {"unknown", "file", "folder", "switch", "paste", "quit", "window"};
    QStringList s;
    // The tag stands between kind and info: "switch:7:2" is tag 7 with argument "2". Info is
    // filled in last, so a "%1" inside a file name is not taken for a placeholder.
    for (const TCommand& x : c.Commands())
        s << QStringLiteral("%1:%2:%3").arg(QLatin1String(kinds[x.Cmd])).arg(x.Tag).arg(x.Info);
    return s;
}

// Runs the event loop until done() holds; false when it never did.
template <class F>
bool SpinUntil(F done)
{
    // The condition is polled from a timer while a local event loop delivers socket and process
    // events. Having its own loop lets this also be called from a handler that already runs inside
    // another SpinUntil.
    QEventLoop loop;
    QTimer poll, limit;
    bool timedOut = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // The condition is tested every 5 ms, and the wait is given up after 60 seconds.
    poll.start(5);
    limit.start(60000);
    // A condition that already holds returns without entering the loop. As done() is called
    // repeatedly, and once more for the result, it should only look at state and not change it.
    if (!done())
        loop.exec();
    return !timedOut && done();
}

}  // namespace

// ================================================================ command line

using CommandLineDecode = CommandTest;

TEST_F(CommandLineDecode, TakesTheFirstExistingFileAndQueuesItBeforeSwitches)
{
    const QString first = MakeFile("first.tra");
    const QString second = MakeFile("second.tra");
    TCommandLine c;
    c.AddSwitch(7, "zoom=");
    QStringList invalid;
    int news = 0;
    // Returning true lets the search go on, so after the missing name is reported the next
    // parameter, first.tra, is tried.
    c.OnInvalidFile = [&](const QString& f) { invalid << f; return true; };
    c.OnNewCmd = [&] { ++news; };
    // "-Zoom=2" matches the registered "zoom=" regardless of case and leaves "2" as its argument
    // under tag 7. "-other" is not registered and queues nothing; second.tra is ignored because a
    // file was already found.
    c.DecodeCmdLine(false, {"prog", "-Zoom=2", FDir.path() + "/missing.tra", FDir.path() + "/first.tra",
                            FDir.path() + "/second.tra", "-other"});
    EXPECT_EQ(invalid, QStringList({FDir.path() + "/missing.tra"}));
    EXPECT_EQ(Described(c), QStringList({"file:0:" + first, "switch:7:2"}));
    // One notification covers the whole command line, although two commands were queued.
    EXPECT_EQ(news, 1);
    (void)second;

    QStringList calls;
    c.OnOpen = [&](const QString& f) { calls << "open " + f; return true; };
    c.OnCmdSwitch = [&](int tag, const QString& a) {
        calls << QStringLiteral("switch %1 %2").arg(tag).arg(a);
        c.Queue(cmd_Paste, QString());   // a handler may queue more
        return false;
    };
    EXPECT_FALSE(c.ProcessCommand());   // the result of the last handler
    EXPECT_EQ(calls, QStringList({"open " + first, "switch 7 2"}));
    // The paste queued by the switch handler is still there: it was not handled in the pass that
    // queued it and waits for the next ProcessCommand.
    EXPECT_EQ(Described(c), QStringList({"paste:0:"}));
}

TEST_F(CommandLineDecode, FoldersNewFilesAndNothingAtAll)
{
    QDir(FDir.path()).mkdir("runs");
    TCommandLine c;
    int news = 0;
    c.OnNewCmd = [&] { ++news; };
    c.DecodeCmdLine(false, {"prog", FDir.path() + "/runs"});
    EXPECT_EQ(Described(c), QStringList({"folder:0:" + Folder() + "/runs"}));

    TCommandLine n;
    // With true as first argument a file that does not exist yet is accepted. Its path is only
    // tidied as text, "/sub/../new.tra" becoming "/new.tra", hence FDir.path() rather than
    // Folder() in the expectation.
    n.DecodeCmdLine(true, {"prog", FDir.path() + "/sub/../new.tra", FDir.path() + "/other.tra"});
    EXPECT_EQ(Described(n), QStringList({"file:0:" + FDir.path() + "/new.tra"}));

    TCommandLine e;
    e.OnNewCmd = [&] { ++news; };
    e.DecodeCmdLine(false, {"prog", "-x"});
    EXPECT_EQ(e.Count(), 0);
    // The counter is shared with the first decode, which raised it to 1; a command line that
    // queues nothing must not notify.
    EXPECT_EQ(news, 1);
    EXPECT_FALSE(e.ProcessCommand());

    QString name;
    EXPECT_TRUE(c.GetFolder(name, 0));
    EXPECT_EQ(name, Folder() + "/runs");
    // Entry 0 is a folder, so asking for it as a file fails and also empties the name that the
    // call before had filled in.
    EXPECT_FALSE(c.GetFileName(name, 0));
    EXPECT_EQ(name, "");
}

TEST(CommandLineSwitches, AreFoundByTheirBeginningIgnoringCase)
{
    // Results are indexes into this list, with the program at 0. "S" fits both "-Socket=/x" at 2
    // and "-s2" at 3, and the first one wins.
    const QStringList params = {"prog", "/data/file.tra", "-Socket=/x", "-s2", "--long"};
    EXPECT_EQ(FindCmdSwitch("socket=", params), 2);
    EXPECT_EQ(FindCmdSwitch("S", params), 2);
    EXPECT_EQ(FindCmdSwitch("s2", params), 3);
    // Only one dash is taken off as the switch mark, so "--long" is found as "-long".
    EXPECT_EQ(FindCmdSwitch("-long", params), 4);
    EXPECT_EQ(FindCmdSwitch("data", params), -1);   // "/" starts a path, not a switch
    EXPECT_EQ(FindCmdSwitch("prog", params), -1);   // the program itself is no parameter
}

// ================================================================ requests

using InstanceRequest = CommandTest;

TEST_F(InstanceRequest, OnlyTheListedBracketedCommandsAreTaken)
{
    const QString plain = MakeFile("plain.tra");
    // Quotes in a name are doubled inside a request, so this file is asked for as say ""hi"".tra
    // and must come out with single ones.
    const QString quoted = MakeFile("say \"hi\".tra");
    QDir(FDir.path()).mkdir("runs");
    const QString runs = Folder() + "/runs";
    // An empty queued list means the request is refused. Only the first line counts: "[quit]"
    // after a line break is ignored, and "\n[paste]" fails because its first line is empty. The
    // path must be absolute and exist as the kind asked for, so fileopen refuses a folder and
    // folderopen a file.
    struct Case {
        QString request;
        QStringList queued;
    } cases[] = {
        {"[fileopen(\"" + plain + "\")]", {"file:0:" + plain}},
        {"[FileOpen(\"" + plain + "\")]", {"file:0:" + plain}},
        {"[fileopen(" + plain + ")]", {"file:0:" + plain}},
        {"[fileopen(\"" + Folder() + "/say \"\"hi\"\".tra\")]", {"file:0:" + quoted}},
        {"  [fileopen(\"" + plain + "\")]  \r\n[quit]", {"file:0:" + plain}},
        {"[folderopen(\"" + runs + "\")]", {"folder:0:" + runs}},
        {"[paste]", {"paste:0:"}},
        {"[quit]", {"quit:0:"}},
        {"[QuitNow]", {"quit:0:"}},
        {"fileopen(\"" + plain + "\")", {}},
        {"paste", {}},
        {"[paste", {}},
        {"\n[paste]", {}},
        {"[]", {}},
        {"[print(\"" + plain + "\")]", {}},
        {"[fileopen \"" + plain + "\"]", {}},
        {"[fileopen(\"" + runs + "\")]", {}},
        {"[folderopen(\"" + plain + "\")]", {}},
        {"[fileopen(\"" + FDir.path() + "/missing.tra\")]", {}},
        {"[fileopen(\"plain.tra\")]", {}},
        {"[fileopen(\"/" + QString(5000, QLatin1Char('a')) + "\")]", {}},
    };
    for (const Case& c : cases) {
        TCommandLine cl;
        int news = 0;
        cl.OnNewCmd = [&] { ++news; };
        EXPECT_EQ(cl.ExecuteRequest(c.request), !c.queued.isEmpty()) << c.request.toStdString();
        EXPECT_EQ(Described(cl), c.queued) << c.request.toStdString();
        // A refused request must leave the handler uncalled as well as the queue empty.
        EXPECT_EQ(news, c.queued.isEmpty() ? 0 : 1) << c.request.toStdString();
    }
}

TEST_F(InstanceRequest, RegisteredWindowCommandsQueueInOrderAndReachTheirHandler)
{
    const QString plain = MakeFile("plain.tra");
    struct Case {
        QString request;
        QStringList queued;
    } cases[] = {
        {"[help]", {"window:1:"}},
        {"[HELP]", {"window:1:"}},
        {"[runtransform]", {"window:3:"}},
        {"[manual]\n[help]", {"window:2:"}},
        {"[helpme]", {}},              // exactly the name, no more
        {"[help(\"" + plain + "\")]", {}},
        {"[hel]", {}},
        {"help", {}},
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps the queue of one request out of the next comparison.
        TCommandLine cl;
        cl.AddWindowCommand(1, "help");
        cl.AddWindowCommand(2, "manual");
        cl.AddWindowCommand(3, "runtransform");
        EXPECT_EQ(cl.ExecuteRequest(c.request), !c.queued.isEmpty()) << c.request.toStdString();
        EXPECT_EQ(Described(cl), c.queued) << c.request.toStdString();
    }

    // window commands keep their order behind a file opened meanwhile
    TCommandLine cl;
    // Tag 3 is requested before tag 1, so the expected order below can only come from the order of
    // the requests, not from sorted tags.
    cl.AddWindowCommand(3, "runtransform");
    cl.AddWindowCommand(1, "help");
    std::vector<QString> handled;
    cl.OnWindowCmd = [&](int32_t tag) {
        handled.push_back(QString::number(tag));
        return true;
    };
    cl.OnOpen = [&](const QString& f) {
        handled.push_back(f);
        return true;
    };
    ASSERT_TRUE(cl.ExecuteRequest("[runtransform]"));
    ASSERT_TRUE(cl.ExecuteRequest("[help]"));
    ASSERT_TRUE(cl.ExecuteRequest("[fileopen(\"" + plain + "\")]"));
    EXPECT_TRUE(cl.ProcessCommand());
    // The file was requested last but is handled first; the two window commands follow in the
    // order they came. One ProcessCommand call empties the queue.
    EXPECT_EQ(handled, (std::vector<QString>{plain, "3", "1"}));
    EXPECT_EQ(cl.Count(), 0);
    // nobody registered: refused
    EXPECT_FALSE(TCommandLine().ExecuteRequest("[help]"));
}

TEST(InstanceRequestText, QuotesThePathAndDoublesItsQuotes)
{
    // This is the counterpart of the unquoting in ExecuteRequest: the text built here has the form
    // that the request cases above accept.
    EXPECT_EQ(TCommandLine::RequestText({cmd_FileOpen, 0, "/a/say \"hi\".tra"}),
              "[fileopen(\"/a/say \"\"hi\"\".tra\")]");
    EXPECT_EQ(TCommandLine::RequestText({cmd_FolderOpen, 0, "/a/b"}), "[folderopen(\"/a/b\")]");
}

TEST(InstanceRequestBytes, AreOneLineOfLimitedLength)
{
    // The field complete says that no more bytes will come, so a line without its line feed then
    // counts as finished. The limit of 16384 bytes leaves out the line feed: 16384 plus "\n"
    // passes, while 16385 is too long even before a line end has been seen.
    struct Case {
        QByteArray data;
        bool complete, have, tooLong;
        QString request;
    } cases[] = {
        {"[paste]\n", false, true, false, "[paste]"},
        {"[paste]\nrest", false, true, false, "[paste]"},
        {"[paste]", false, false, false, ""},   // the line goes on
        {"[paste]", true, true, false, "[paste]"},
        {"", true, false, false, ""},
        {"[fileopen(\"/\xc3\xa4.tra\")]\n", false, true, false, QString::fromUtf8("[fileopen(\"/\xc3\xa4.tra\")]")},
        {QByteArray(16384, 'x') + '\n', false, true, false, QString(16384, QLatin1Char('x'))},
        {QByteArray(16385, 'x') + '\n', false, false, true, ""},
        {QByteArray(16385, 'x'), false, false, true, ""},
    };
    for (const Case& c : cases) {
        QString r;
        // Starting from true shows that the call itself resets the flag for input within the
        // limit.
        bool tooLong = true;
        EXPECT_EQ(TakeInstanceRequest(c.data, c.complete, r, tooLong), c.have) << c.data.left(40).constData();
        EXPECT_EQ(tooLong, c.tooLong) << c.data.left(40).constData();
        if (c.have) {
            EXPECT_EQ(r, c.request);
        }
    }
}

// ================================================================ channel

TEST(InstancePeer, OnlyTheSameUserIsServed)
{
    // The first argument tells whether the peer's user could be determined at all. Without that,
    // equal numbers do not help, and user 0 gets no exception either.
    EXPECT_TRUE(InstancePeerAccepted(true, 1000, 1000));
    EXPECT_FALSE(InstancePeerAccepted(true, 0, 1000));
    EXPECT_FALSE(InstancePeerAccepted(true, 1001, 1000));
    EXPECT_FALSE(InstancePeerAccepted(false, 1000, 1000));

    // Both ends of the pair belong to this process, so the peer's user must be the process's own
    // effective user.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    uint32_t uid = 12345;
    EXPECT_TRUE(LocalPeerUid(fds[0], uid));
    EXPECT_EQ(uid, uint32_t(::geteuid()));
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(LocalPeerUid(-1, uid));
}

using InstanceChannel = CommandTest;

TEST_F(InstanceChannel, ServesRequestsAndDropsOverlongOnes)
{
    const QString plain = MakeFile("plain.tra");
    TCommandLine server;
    // The name has to be set before EnableDDEOpen, which starts the server on it.
    server.SetInstanceSocketName(Socket());
    ASSERT_EQ(server.EnableDDEOpen(), TInstanceStart::isServer);
    EXPECT_EQ(server.EnableDDEOpen(), TInstanceStart::isServer);   // once
    TInstanceServer* s = server.Server();
    ASSERT_NE(s, nullptr);
    // Others may neither read nor write the socket file, and the group may not read it.
    EXPECT_EQ(QFileInfo(Socket()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);

    // A client in this process, driven by the event loop.
    int done = 0;
    QObject::connect(s, &TInstanceServer::ConnectionDone, [&] { ++done; });
    QLocalSocket a;
    QByteArray answer;
    QObject::connect(&a, &QLocalSocket::readyRead, [&] { answer += a.readAll(); });
    a.connectToServer(Socket());
    a.write(("[fileopen(\"" + plain + "\")]\n").toUtf8());
    // The client's answer and the server's signal can arrive in either order, so both are awaited.
    // Blocking on the client socket would keep the server in this same process from running.
    ASSERT_TRUE(SpinUntil([&] { return done == 1 && answer == "1\n"; }));
    EXPECT_EQ(Described(server), QStringList({"file:0:" + plain}));

    QLocalSocket b;
    b.connectToServer(Socket());
    // 20000 bytes without a line feed exceed the limit of 16384, so the server drops the
    // connection instead of waiting for the line to end.
    b.write(QByteArray(20000, '['));
    ASSERT_TRUE(SpinUntil([&] { return done == 2; }));
    EXPECT_EQ(s->Dropped(), 1);
    // Still the one file from the first client; the dropped data queued nothing.
    EXPECT_EQ(server.Count(), 1);
}

TEST_F(InstanceChannel, AStaleSocketFileIsTakenOver)
{
    // The socket of an instance that died: the file is there, nobody listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(Socket());
    // Strictly less, so that a zero byte of the cleared address remains after the path.
    ASSERT_LT(size_t(path.size()), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // Binding creates the socket file, and closing the descriptor does not remove it. As listen is
    // never called, a connection to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(Socket()));

    TCommandLine c;
    c.SetInstanceSocketName(Socket());
    EXPECT_EQ(c.EnableDDEOpen(), TInstanceStart::isServer);
    EXPECT_TRUE(InstanceServerRunning(Socket()));
}

namespace {

// Starts the small test program with Args and runs the event loop (so this
// process can serve it) until it ends; its exit code, -1 when it failed.
int RunClient(const QStringList& Args)
{
    QProcess p;
    p.setProgram(QStringLiteral(TORVIK_INSTANCE_CLIENT));
    p.setArguments(Args);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    if (!p.waitForStarted())
        return -1;
    // Waiting with waitForFinished would block this process's event loop, and a client expecting
    // an answer from the server here would not get one.
    if (!SpinUntil([&] { return p.state() == QProcess::NotRunning; }))
        return -1;
    // After a crash the exit code means nothing, so that case also gives -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

TEST_F(InstanceChannel, ASecondStartHandsItsFileToTheFirstAndEnds)
{
    const QString file = MakeFile("run 7 \"final\".tra");
    TCommandLine first;
    first.SetInstanceSocketName(Socket());
    int news = 0;
    first.OnNewCmd = [&] { ++news; };
    ASSERT_EQ(first.EnableDDEOpen(), TInstanceStart::isServer);

    // The client's exit code tells how it ended: 0 after handing its file over, 3 when it became
    // the server, 4 when it ran on its own.
    EXPECT_EQ(RunClient({"-socket=" + Socket(), FDir.path() + "/run 7 \"final\".tra"}), 0);
    EXPECT_EQ(Described(first), QStringList({"file:0:" + file}));
    EXPECT_EQ(news, 1);

    // A start without a file has nothing to hand over and runs on its own.
    EXPECT_EQ(RunClient({"-socket=" + Socket()}), 4);
    EXPECT_EQ(first.Count(), 1);
}

// The running instance answers before it handles the file: handling it may
// show a box (a file it cannot read) whose event loop runs until the user
// closes it, and the second start must have ended by then, not wait for its
// answer until it gives up and stays as a program of its own.
TEST_F(InstanceChannel, TheAnswerGoesOutBeforeTheFileIsHandled)
{
    const QString file = MakeFile("unreadable.tradb");
    TCommandLine first;
    first.SetInstanceSocketName(Socket());
    QProcess client;
    bool endedDuringTheBox = false;
    int boxes = 0;
    first.OnNewCmd = [&] {
        // as a message box: an event loop of its own, here until the second
        // start has ended (at most 20 s)
        ++boxes;
        // If the answer were sent only after this handler returned, the client would wait for the
        // answer and the handler for the client, and this wait would fail.
        EXPECT_TRUE(SpinUntil([&] { return client.state() == QProcess::NotRunning; }));
        endedDuringTheBox = client.state() == QProcess::NotRunning;
    };
    ASSERT_EQ(first.EnableDDEOpen(), TInstanceStart::isServer);
    client.setProgram(QStringLiteral(TORVIK_INSTANCE_CLIENT));
    client.setArguments({"-socket=" + Socket(), file});
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start();
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(SpinUntil([&] { return boxes == 1 && client.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(endedDuringTheBox);
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << "handed over, ended";
    EXPECT_EQ(Described(first), QStringList({"file:0:" + file}));
}

TEST_F(InstanceChannel, AForeignUserIsRefused)
{
    // The file exists, so the request itself would be acceptable and the user is the only ground
    // for refusing it.
    MakeFile("plain.tra");
    TCommandLine first;
    first.SetInstanceSocketName(Socket());
    first.SetTrustedUid(uint32_t(::geteuid()) + 1);   // as if the client were another user
    ASSERT_EQ(first.EnableDDEOpen(), TInstanceStart::isServer);

    // The second start gets no answer and runs on its own.
    EXPECT_EQ(RunClient({"-socket=" + Socket(), FDir.path() + "/plain.tra"}), 4);
    // At least one, which leaves room for a client that connects more than once before giving up.
    EXPECT_GE(first.Server()->Refused(), 1);
    EXPECT_EQ(first.Count(), 0);
}

TEST_F(InstanceChannel, WithoutARunningInstanceTheStartServes)
{
    MakeFile("plain.tra");
    // No server is started in this process, so the client finds nobody on the socket and takes the
    // role itself.
    EXPECT_EQ(RunClient({"-socket=" + Socket(), FDir.path() + "/plain.tra"}), 3);
    // It ended, and with it its server: the next start serves again.
    EXPECT_FALSE(InstanceServerRunning(Socket()));
}
