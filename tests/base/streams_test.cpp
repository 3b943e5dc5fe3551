/*
 * Checks the memory stream's size and position rules and the file stream's create, reopen and
 * failure paths. TFileStream reports a file it cannot open or create by throwing, while
 * LoadFromFile and SaveToFile return false.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/streams.h"

TEST(MemoryStream, WriteSeekReadAndShortRead)
{
    TMemoryStream m;
    const char data[] = "abcdef";
    m.WriteBuffer(data, 6);
    EXPECT_EQ(m.GetSize(), 6);
    EXPECT_EQ(m.GetPosition(), 6);
    m.SetPosition(4);
    char out[8] = {};
    EXPECT_EQ(m.Read(out, 8), 2);  // only what is left
    EXPECT_STREQ(out, "ef");
    m.SetPosition(5);
    // Read returns a short count, but ReadBuffer must deliver all it was asked for: at position 5
    // of 6 only one byte is left, so asking for two throws.
    EXPECT_THROW(m.ReadBuffer(out, 2), EReadError);
    // Shrinking below the current position pulls the position back to the new end.
    m.SetSize(2);
    EXPECT_EQ(m.GetPosition(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Memory()), 2), "ab");
}

TEST(MemoryStream, WritePastEndZeroGapIsGrown)
{
    TMemoryStream m;
    m.SetPosition(10);
    const uint8_t b = 7;
    m.WriteBuffer(&b, 1);
    EXPECT_EQ(m.GetSize(), 11);
    EXPECT_EQ(m.Memory()[10], 7);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m.Memory()[i], 0) << i;
}

TEST(FileStream, CreateWriteReopenAndErrors)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("x.bin");
    {
        // The block closes the file before it is loaded again.
        TFileStream f(name, TFileStream::TMode::fmCreate);
        f.WriteBuffer("hello", 5);
        f.SetSize(3);
    }
    TMemoryStream m;
    ASSERT_TRUE(m.LoadFromFile(name));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Memory()), m.GetSize()), "hel");
    EXPECT_THROW(TFileStream(dir.filePath("missing"), TFileStream::TMode::fmOpenRead), EFOpenError);
    // POSIX lets a directory be opened for reading, so a successful open alone does not prove that
    // the name is a file.
    EXPECT_THROW(TFileStream(dir.path(), TFileStream::TMode::fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir.filePath("no/such/x"), TFileStream::TMode::fmCreate), EFCreateError);

    // A named pipe without a writer would block the open for ever; a pipe
    // is no file and is refused at once in every mode.
    const QString pipe = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_THROW(TFileStream(pipe, TFileStream::TMode::fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(pipe, TFileStream::TMode::fmCreate), EFCreateError);
    EXPECT_FALSE(m.LoadFromFile(pipe));
    EXPECT_FALSE(m.SaveToFile(pipe));
}
