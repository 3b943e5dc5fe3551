#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fileclas.h"

namespace {

QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteAll(const QString& name, const QByteArray& data)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Expected bytes, put together at the literal offsets of the block header.
struct TBytes {
    QByteArray b;
    TBytes& Header(const char* ident, uint16_t version, uint16_t headerSize, int32_t total)
    {
        QByteArray h(headerSize, '\0');
        std::memcpy(h.data(), ident, std::strlen(ident));
        h[16] = char(version & 0xFF);
        h[17] = char(version >> 8);
        h[18] = char(headerSize & 0xFF);
        h[19] = char(headerSize >> 8);
        const uint32_t t = uint32_t(total);
        h[20] = char(t & 0xFF);
        h[21] = char((t >> 8) & 0xFF);
        h[22] = char((t >> 16) & 0xFF);
        h[23] = char(t >> 24);
        b += h;
        return *this;
    }
    TBytes& Raw(const QByteArray& r)
    {
        b += r;
        return *this;
    }
};

// A header buffer as a writer fills it (total size left 0).
std::vector<uint8_t> MakeHeader(const char* ident, uint16_t version, uint16_t headerSize)
{
    std::vector<uint8_t> h(headerSize, 0);
    std::memcpy(h.data(), ident, std::strlen(ident));
    h[16] = uint8_t(version);
    h[17] = uint8_t(version >> 8);
    h[18] = uint8_t(headerSize);
    h[19] = uint8_t(headerSize >> 8);
    return h;
}

class FileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Name(const char* n) const { return dir.filePath(QString::fromLatin1(n)); }
    void TearDown() override { SetHandleStreamWriteFault(0); }
};

}  // namespace

TEST_F(FileTest, NestedBlocksBackPatchTotalSizes)
{
    TFile f(Name("nested.bin"));
    ASSERT_TRUE(f.OpenCreate());
    f.Write("XY", 2);  // something before the outer block: marks are positions, not offsets from 0
    auto outer = MakeHeader("Outer", 3, 28);
    auto inner = MakeHeader("Inner", 1, 24);
    ASSERT_TRUE(f.WriteMarkHeader(outer.data(), int32_t(outer.size())));
    ASSERT_TRUE(f.Write("abc", 3));
    ASSERT_TRUE(f.WriteMarkHeader(inner.data(), int32_t(inner.size())));
    ASSERT_TRUE(f.Write("12345", 5));
    EXPECT_TRUE(f.UpdateHeader(inner.data() + BlockTotalSizeOffset));
    ASSERT_TRUE(f.Write("z", 1));
    EXPECT_TRUE(f.UpdateHeader(outer.data() + BlockTotalSizeOffset));
    EXPECT_EQ(f.PendingHeaders(), 0);
    EXPECT_EQ(f.FilePos(), 2 + 28 + 3 + 24 + 5 + 1);
    EXPECT_EQ(f.FilePos(), f.Size());
    f.Close();

    TBytes want;
    want.Raw("XY")
        .Header("Outer", 3, 28, 28 + 3 + 29 + 1)
        .Raw("abc")
        .Header("Inner", 1, 24, 29)
        .Raw("12345")
        .Raw("z");
    EXPECT_EQ(ReadAll(Name("nested.bin")).toHex(' '), want.b.toHex(' '));
}

TEST_F(FileTest, FailedHeaderWriteStillPushesItsMark)
{
    TFile f(Name("fault.bin"));
    ASSERT_TRUE(f.OpenCreate());
    auto outer = MakeHeader("Outer", 1, 24);
    auto inner = MakeHeader("Inner", 1, 24);
    ASSERT_TRUE(f.WriteMarkHeader(outer.data(), 24));
    ASSERT_TRUE(f.Write("pp", 2));
    SetHandleStreamWriteFault(1);
    EXPECT_FALSE(f.WriteMarkHeader(inner.data(), 24));
    EXPECT_EQ(f.ErrorCode(), EIO);
    EXPECT_EQ(f.PendingHeaders(), 2);
    // the inner writer ends its block as always: its own mark is popped,
    // and the header that never reached the file is not written now either
    EXPECT_FALSE(f.UpdateHeader(inner.data() + BlockTotalSizeOffset));
    EXPECT_EQ(f.FilePos(), 26);
    EXPECT_EQ(f.PendingHeaders(), 1);
    ASSERT_TRUE(f.Write("q", 1));
    EXPECT_TRUE(f.UpdateHeader(outer.data() + BlockTotalSizeOffset));
    EXPECT_EQ(f.PendingHeaders(), 0);
    // the outer header holds the outer block's size, measured from its own mark
    TBytes want;
    want.Header("Outer", 1, 24, 24 + 2 + 1).Raw("pp").Raw("q");
    TMemoryStream written;
    f.FileToStream(written, 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(written.Memory()), int(written.GetSize())).toHex(' '),
              want.b.toHex(' '));
    // a file with a failed write never takes its name
    EXPECT_FALSE(f.Close());
    EXPECT_FALSE(QFileInfo::exists(Name("fault.bin")));
}

TEST_F(FileTest, UpdateHeaderReportsAFailedRewrite)
{
    TFile f(Name("rewrite.bin"));
    ASSERT_TRUE(f.OpenCreate());
    auto h = MakeHeader("B", 1, 24);
    ASSERT_TRUE(f.WriteMarkHeader(h.data(), 24));
    ASSERT_TRUE(f.Write("data", 4));
    SetHandleStreamWriteFault(1);
    EXPECT_FALSE(f.UpdateHeader(h.data() + BlockTotalSizeOffset));
    EXPECT_EQ(f.FilePos(), 28);  // back at the end all the same
}

TEST_F(FileTest, UpdateHeaderStackRules)
{
    TFile f(Name("stack.bin"));
    uint8_t field[4] = {};
    EXPECT_FALSE(f.UpdateHeader(field));  // closed: nothing, no raise
    ASSERT_TRUE(f.OpenCreate());
    EXPECT_THROW(f.UpdateHeader(field), EHeaderStackError);
    // a header written on a closed file pushes no mark
    f.Close();
    auto h = MakeHeader("B", 1, 24);
    EXPECT_FALSE(f.WriteMarkHeader(h.data(), 24));
    EXPECT_EQ(f.PendingHeaders(), 0);
}

TEST_F(FileTest, OpenExistingRefusals)
{
    WriteAll(Name("exists"), "abc");
    // A named pipe with no writer would block the open (and the program)
    // for ever; it is no file of ours.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Name("pipe")).constData(), 0600), 0);
    const QString cases[] = {QStringLiteral("<none>"), QString(), Name("missing"), dir.path(), Name("pipe")};
    for (const QString& n : cases) {
        TFile f(n);
        EXPECT_FALSE(f.OpenRead(TFileShare::fsRead)) << n.toStdString();
        EXPECT_FALSE(f.IsOpen());
        // the refusal keeps its reason
        EXPECT_NE(f.ErrorCode(), 0) << n.toStdString();
        EXPECT_FALSE(f.OpenWrite(TFileShare::fsNone)) << n.toStdString();
        EXPECT_FALSE(f.Reset()) << n.toStdString();
        EXPECT_FALSE(f.IsOpen());
        char c;
        EXPECT_FALSE(f.Read(&c, 1));
        EXPECT_FALSE(f.Write(&c, 1));
        EXPECT_FALSE(f.Seek(0));
        EXPECT_EQ(f.Size(), 0);
        EXPECT_EQ(f.FilePos(), 0);
        EXPECT_EQ(f.Date(), 0);
    }
}

TEST_F(FileTest, ReadIsAllOrNothing)
{
    WriteAll(Name("r"), "abcde");
    TFile f(Name("r"));
    ASSERT_TRUE(f.OpenReadShareDenyNone());
    char buf[8] = {};
    EXPECT_TRUE(f.Read(buf, 3));
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_FALSE(f.Read(buf, 3));  // only 2 remain
    EXPECT_TRUE(f.Seek(1));
    EXPECT_FALSE(f.Seek(-5, TSeekOrigin::soCurrent));
    EXPECT_EQ(f.FilePos(), 1);
    EXPECT_FALSE(f.Write("x", 1));  // opened for reading
    EXPECT_EQ(ReadAll(Name("r")), QByteArray("abcde"));
}

TEST_F(FileTest, OpenCreateEmptiesOrFails)
{
    WriteAll(Name("old"), "old contents");
    TFile f(Name("old"));
    ASSERT_TRUE(f.OpenCreate());
    EXPECT_EQ(f.Size(), 0);
    EXPECT_EQ(f.ErrorCode(), 0);
    f.Close();
    EXPECT_EQ(ReadAll(Name("old")), QByteArray());

    for (const QString& n : {QStringLiteral("<none>"), QString()}) {
        TFile none(n);
        EXPECT_FALSE(none.OpenCreate());
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("<none>")));
    }

    TFile missing(Name("no/such/folder/x.bin"));
    EXPECT_FALSE(missing.OpenCreate());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.ErrorCode(), ENOENT);
    EXPECT_FALSE(missing.GetErrorMessage().isEmpty());
}

namespace {

// A file in a folder the user may not change: no new file can be made
// beside it, and it is never opened and emptied instead. Returns 0 when
// OpenCreate refused with the system's reason and left the file as it was.
int CreateInAFolderThatCannotChange(const QString& base)
{
    const QString folder = base + QStringLiteral("/locked");
    if (!QDir().mkdir(folder))
        return 10;
    const QString name = folder + QStringLiteral("/keep.bin");
    {
        QFile out(name);
        if (!out.open(QIODevice::WriteOnly) || out.write("0123456789") != 10)
            return 11;
    }
    const QByteArray f = QFile::encodeName(folder);
    if (::chmod(f.constData(), 0555) != 0)
        return 12;
    TFile file(name);
    const bool opened = file.OpenCreate();
    const QString why = file.GetErrorMessage();
    file.Close();
    ::chmod(f.constData(), 0755);
    if (opened)
        return 1;
    if (why != QStringLiteral("Permission denied"))
        return 2;
    if (ReadAll(name) != "0123456789")
        return 3;
    return 0;
}

}  // namespace

TEST_F(FileTest, OpenCreateInAFolderThatCannotChangeLeavesTheFileAlone)
{
    if (::geteuid() != 0) {
        EXPECT_EQ(CreateInAFolderThatCannotChange(dir.path()), 0);
        return;
    }
    // root may change anything: run the case as an unprivileged user
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(20);
            std::_Exit(CreateInAFolderThatCannotChange(dir.path()));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FileTest, ResetOpensForReadWriteOrRewinds)
{
    WriteAll(Name("w"), "abc");
    TFile f(Name("w"));
    ASSERT_TRUE(f.Reset());
    EXPECT_TRUE(f.Write("X", 1));
    EXPECT_EQ(f.FilePos(), 1);
    EXPECT_TRUE(f.Reset());
    EXPECT_EQ(f.FilePos(), 0);
    char c[3];
    ASSERT_TRUE(f.Read(c, 3));
    EXPECT_EQ(std::string(c, 3), "Xbc");
    EXPECT_TRUE(f.Seek(1));
    EXPECT_TRUE(f.TruncateFile());
    EXPECT_EQ(f.Size(), 1);
    EXPECT_TRUE(f.FlushFileBuffers());
}

TEST_F(FileTest, WriteStringForms)
{
    TFile f(Name("s"));
    ASSERT_TRUE(f.OpenCreate());
    EXPECT_TRUE(f.WriteString(QStringLiteral("ab")));
    EXPECT_TRUE(f.WriteString(QString(QChar(0x20AC))));  // one code unit, little-endian
    EXPECT_TRUE(f.WriteString(QByteArray("cd")));
    EXPECT_TRUE(f.WriteBytes(std::vector<uint8_t>{0xFF, 0x00}));
    EXPECT_TRUE(f.WriteString(QString()));
    f.Close();
    EXPECT_EQ(ReadAll(Name("s")).toHex(' '), QByteArray("61 00 62 00 ac 20 63 64 ff 00"));
}

TEST_F(FileTest, DateRoundTripsAndRejectsNonsense)
{
    TFile f(Name("d"));
    ASSERT_TRUE(f.OpenCreate());
    // 2021-07-15 13:45:30 local
    const int32_t packed = ((2021 - 1980) << 25) | (7 << 21) | (15 << 16) | (13 << 11) | (45 << 5) | 15;
    ASSERT_TRUE(f.SetDate(packed));
    EXPECT_EQ(f.Date(), packed);
    TFileInformation info;
    ASSERT_TRUE(f.GetFileInfo(info));
    EXPECT_TRUE(S_ISREG(info.Mode));
    EXPECT_EQ(info.Size, 0);
    // 31 February, month 13
    EXPECT_FALSE(f.SetDate(((2021 - 1980) << 25) | (2 << 21) | (31 << 16)));
    EXPECT_FALSE(f.SetDate(((2021 - 1980) << 25) | (13 << 21) | (1 << 16)));
    EXPECT_EQ(f.Date(), packed);
}

TEST_F(FileTest, StreamCopiesBothWays)
{
    TMemoryStream src;
    std::vector<uint8_t> data(1048576 + 1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    src.WriteBuffer(data.data(), int64_t(data.size()));
    TFile f(Name("copy"));
    ASSERT_TRUE(f.OpenCreate());
    EXPECT_EQ(f.StreamToFile(src, 0), int64_t(data.size()));  // whole source from its start
    EXPECT_EQ(f.Size(), int64_t(data.size()));
    TMemoryStream back;
    EXPECT_EQ(f.FileToStream(back, 0), int64_t(data.size()));
    ASSERT_EQ(back.GetSize(), int64_t(data.size()));
    EXPECT_EQ(std::memcmp(back.Memory(), data.data(), data.size()), 0);
    // a count larger than what is left copies what there is
    ASSERT_TRUE(f.Seek(-10, TSeekOrigin::soEnd));
    TMemoryStream tail;
    EXPECT_EQ(f.FileToStream(tail, 100), 10);
    f.Close();
    EXPECT_EQ(f.StreamToFile(src, 0), 0);
}
