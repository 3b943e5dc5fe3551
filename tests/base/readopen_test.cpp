// Files read by a name a user or a folder listing gives: only a regular
// file is read; a named pipe (whose blocking open would wait for a writer
// for ever), a device or a folder at the name is refused at once by every
// reader of the base library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "childrun.h"

#include "base/fileclas.h"
#include "base/inireader.h"
#include "base/regedit.h"
#include "base/safefile.h"
#include "base/streams.h"
#include "base/xmlstream.h"

namespace {

TEST(ReadOpen, OnlyARegularFileIsOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("file.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
    }
    const QString pipe = dir.filePath("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    int error = -1;
    QString why;
    const int fd = OpenRegularFile(file, false, &error, &why);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(error, 0);
    char buf[4] = {};
    // the descriptor reads as any other (blocking again)
    EXPECT_EQ(::read(fd, buf, sizeof buf), 3);
    ::close(fd);

    struct Case {
        QString name;
        int error;
        QString text;
    } cases[] = {
        {pipe, EINVAL, "It is a named pipe, not a regular file."},
        {dir.path(), EISDIR, QString::fromLocal8Bit(std::strerror(EISDIR))},
        {"/dev/null", EINVAL, "It is a device, not a regular file."},
        {dir.filePath("missing"), ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT))},
        {QString(), ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenRegularFile(c.name, false, &error, &why), -1) << c.name.toStdString();
        EXPECT_EQ(error, c.error) << c.name.toStdString();
        EXPECT_EQ(why, c.text) << c.name.toStdString();
    }
    QFile q;
    EXPECT_FALSE(OpenRegularFile(q, pipe, false, &why));
    EXPECT_EQ(why, "It is a named pipe, not a regular file.");
    EXPECT_FALSE(q.isOpen());
    ASSERT_TRUE(OpenRegularFile(q, file, true, &why));
    EXPECT_EQ(q.readAll(), "abc");
}

// Every reader of the base library, with a named pipe (no writer) at its
// path: each refuses at once; a reader that waited would be stopped by the
// child's alarm and fail the case.
TEST(ReadOpen, ANamedPipeAtAnyReadersPathIsRefusedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()).constData(), 1);
    const QString settings = TUserRegistry::CompanyFolder();
    ASSERT_EQ(::mkdir(QFile::encodeName(settings).constData(), 0700), 0);

    struct Case {
        const char* reader;
        QString path;
        std::function<bool(const QString&)> refuses;
    } cases[] = {
        {"TFile::OpenRead (.tra, .tdc)", dir.filePath("a.tdc"),
         [](const QString& p) {
             TFile f(p);
             return !f.OpenRead(TFileShare::fsRead) && f.GetErrorMessage().contains("named pipe");
         }},
        {"TFileStream", dir.filePath("b.bin"),
         [](const QString& p) {
             try {
                 TFileStream s(p, TFileStream::TMode::fmOpenRead);
             } catch (const EFOpenError& e) {
                 return e.Message().contains("named pipe");
             }
             return false;
         }},
        {"TMemoryStream::LoadFromFile", dir.filePath("c.bin"),
         [](const QString& p) { return !TMemoryStream().LoadFromFile(p); }},
        {"ReadRegularFile", dir.filePath("d.txt"),
         [](const QString& p) {
             QByteArray bytes;
             bool exists = false;
             return !ReadRegularFile(p, 1024, bytes, exists) && exists;
         }},
        {"TIniReader (layout and material lists)", dir.filePath("layout.ini"),
         [](const QString& p) { return !TIniReader().Load(p); }},
        {"TXMLStream (device catalogue)", dir.filePath("e.xml"),
         [](const QString& p) { return !TXMLStream().LoadFromFile(p); }},
        {"TXMLFileDocProp::QuickLoadAndCheck", dir.filePath("f.xml"),
         [](const QString& p) {
             TXMLFileDocProp doc;
             return !doc.QuickLoadAndCheck(p, false, false, 0, "Title", 1);
         }},
        {"settings file", settings + "/pipeapp.ini",
         [](const QString&) {
             TUserRegistry r("pipeapp");
             return !r.OpenApplicationKey(false) && !r.OpenApplicationKey(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        ASSERT_EQ(::mkfifo(QFile::encodeName(c.path).constData(), 0600), 0);
        EXPECT_TRUE(childrun::ChildSucceeds([&] { return c.refuses(c.path); }, 10));
    }
}

}  // namespace
