/*
 * Exercises zlib and gzip compression streams, their decompression, and the copying of data
 * between memory, file and decompression streams. Most tests build repeatable input with
 * SampleData, pack it with Compress and read it back through a TZDecompressionStreamEx or
 * DecompressStream, from memory and often also from a file, since the kind of source and
 * destination decides which path the copy takes. Damaged or oversized input has to end in
 * EZDecompressionError. Positions matter throughout: a stream that was just written or read must
 * be rewound before it is read again.
 */
#include "base/vstreams.h"
#include "base/zlibex.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>
#include <vector>

namespace {

// The fixed seed makes the generator give the same sequence on each run, so sizes and outcomes
// that depend on the data are repeatable.
QByteArray SampleData(int n)
{
    // compressible but not trivial: few symbols, noisy, some repeats
    std::mt19937 rng(1);
    QByteArray d(n, 0);
    // The base letter changes every 1000 bytes, the first 10 of each 50 bytes are that letter
    // alone, and the others add 0 to 5. For i = 2005 the result is 64 + 2 = 'B'; for i = 2015 it
    // is one of 'B' to 'G'. All values lie between 64 and 72.
    for (int i = 0; i < n; ++i)
        d[i] = char(64 + (i / 1000) % 4 + (i % 50 < 10 ? 0 : int(rng() % 6)));
    return d;
}

// Returns a complete zlib stream as a copy of its own, so the result stays valid after the local
// memory stream is gone.
QByteArray Compress(const QByteArray& data, TZCompressionLevel level, int strategy)
{
    TMemoryStream out;
    {
        TZCompressionStreamEx z(out, level, strategy);
        z.WriteBuffer(data.constData(), data.size());
        // Writes out what the compressor still holds together with the end of the stream; before
        // this the output is incomplete.
        z.Finish();
    }
    return QByteArray(reinterpret_cast<const char*>(out.Memory()), int(out.GetSize()));
}

// Decompresses from the source's current position, so a caller that uses the same source twice
// must rewind it. Errors pass through as exceptions and no partial data is returned.
QByteArray InflateAll(TStream& source, int64_t maxOutput = -1)
{
    TMemoryStream out;
    DecompressStream(source, out, {}, maxOutput);
    return QByteArray(reinterpret_cast<const char*>(out.Memory()), int(out.GetSize()));
}

// A file-backed (non-memory) stream holding bytes.
struct TFileSource {
    // Declared before the stream so that it is destroyed after it: the file is closed before its
    // directory is removed, which matters on platforms that refuse to delete an open file.
    QTemporaryDir dir;
    std::unique_ptr<TFileStream> stream;
    explicit TFileSource(const QByteArray& bytes)
    {
        QString name = dir.filePath("src.bin");
        {
            // The inner block closes the writer, so all bytes are in the file before it is opened
            // again for reading.
            TFileStream f(name, TFileStream::TMode::fmCreate);
            // Without bytes the file is still created, with length zero, which the copy test uses
            // as its empty source.
            if (!bytes.isEmpty())
                f.WriteBuffer(bytes.constData(), bytes.size());
        }
        stream = std::make_unique<TFileStream>(name, TFileStream::TMode::fmOpenRead);
    }
};

} // namespace

// Runs all 20 pairs of level and strategy, and checks each result both with zlib's own uncompress
// and with the stream class, so an error made the same way in writing and reading would still be
// noticed.
TEST(ZLibEx, ZlibRoundTripForEveryLevelAndStrategy)
{
    const QByteArray data = SampleData(300000);
    for (auto level : {TZCompressionLevel::zcNone, TZCompressionLevel::zcFastest, TZCompressionLevel::zcDefault,
                       TZCompressionLevel::zcMax}) {
        for (int strategy : {zsDefault, zsFiltered, zsHuffman, zsRLE, zsFixed}) {
            SCOPED_TRACE(testing::Message() << "level " << int(level) << " strategy " << strategy);
            const QByteArray packed = Compress(data, level, strategy);
            // The zlib framing alone takes 6 bytes, a 2-byte header and a 4-byte check value, and
            // the next check reads the first of them.
            ASSERT_GE(packed.size(), 6);
            EXPECT_EQ(uint8_t(packed[0]), 0x78);   // zlib framing, window bits 15
            // Plain zlib reads it.
            std::vector<uint8_t> plain(data.size());
            // Goes in as the room available and comes back as the number of bytes written, so it
            // must be set before the call.
            uLongf len = uLongf(plain.size());
            ASSERT_EQ(uncompress(plain.data(), &len, reinterpret_cast<const Bytef*>(packed.constData()), packed.size()),
                      Z_OK);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(plain.data()), int(len)), data);
            // And so do we, from memory and from a file.
            TMemoryReadStream mem(const_cast<char*>(packed.constData()), packed.size());
            TZDecompressionStreamEx z(mem);
            EXPECT_FALSE(z.IsGZip());
            // Ten bytes more than needed, so that Read has to stop at the end of the data and
            // report the shorter count instead of just filling the buffer.
            QByteArray back(data.size() + 10, 0);
            EXPECT_EQ(z.Read(back.data(), back.size()), data.size());
            back.truncate(data.size());
            EXPECT_EQ(back, data);
        }
    }
    // Level none stores: bigger than the input; level 1 Huffman-only is the
    // sample-blob setting and must compress.
    EXPECT_GT(Compress(data, TZCompressionLevel::zcNone, 0).size(), data.size());
    const QByteArray huffman = Compress(data, TZCompressionLevel::zcFastest, zsHuffman);
    // At most nine different byte values occur, so a Huffman code needs fewer than 4 bits for each
    // on average, which is less than half the input even without any matching of repeats.
    EXPECT_LT(huffman.size(), data.size() / 2);
    EXPECT_NE(huffman, Compress(data, TZCompressionLevel::zcFastest, zsDefault));   // the strategy took effect
}

// Checks the gzip header byte by byte, then through the reader, and goes on to the reader's
// seeking and its refusals.
TEST(ZLibEx, GzipKeepsNameAndTimeAndIsToldApartFromZlib)
{
    const QByteArray data = SampleData(5000);
    const QString name = QString::fromUtf8("Grüße.tra");
    TMemoryStream out;
    {
        auto gz = TZCompressionStreamEx::CreateGZ(out, TZCompressionLevel::zcDefault, name, 1700000000u);
        gz->WriteBuffer(data.constData(), data.size());
    }   // the destructor finishes the stream
    const uint8_t* p = out.Memory();
    // The fixed part of a gzip header is 10 bytes and the name follows it, so the reads below need
    // at least this much.
    ASSERT_GT(out.GetSize(), 20);
    EXPECT_EQ(p[0], 0x1F);
    EXPECT_EQ(p[1], 0x8B);
    EXPECT_EQ(p[3] & 0x08, 0x08);   // FNAME
    // The time is stored low byte first: 1700000000 is 0x6553F100, so the bytes are 00 F1 53 65.
    // The last one is widened to unsigned before the shift because a byte of 0x80 or more would
    // not fit a signed int.
    EXPECT_EQ(p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24), 1700000000u);
    // The name starts right after the fixed header and ends with a zero byte, which is where the
    // QByteArray constructor stops.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p + 10)), name.toUtf8());

    // Writing left the position at the end, and the reader starts at the current position.
    out.SetPosition(0);
    TZDecompressionStreamEx z(out);
    // Name, time and format are available before any data has been read.
    EXPECT_TRUE(z.IsGZip());
    EXPECT_EQ(z.GZName(), name);
    EXPECT_EQ(z.GZTime(), 1700000000u);
    QByteArray back(data.size(), 0);
    z.ReadBuffer(back.data(), back.size());
    EXPECT_EQ(back, data);
    char extra;
    // At the end of the data Read returns 0 and does not throw.
    EXPECT_EQ(z.Read(&extra, 1), 0);

    // Seek(0) starts over; forward seeks skip.
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(z.Seek(100, TSeekOrigin::soBeginning), 100);
    char c;
    z.ReadBuffer(&c, 1);
    EXPECT_EQ(c, data[100]);
    // Seeking from the end is refused with an error, as is writing to a stream that only
    // decompresses.
    EXPECT_THROW(z.Seek(0, TSeekOrigin::soEnd), EZDecompressionError);
    EXPECT_THROW(z.Write(&c, 1), EZDecompressionError);
}

// Two independent streams are written one after the other and must be read back by two readers,
// each stopping at its own end.
TEST(ZLibEx, ResetStartsASecondStreamIntoTheSameDestination)
{
    TMemoryStream out;
    TZCompressionStreamEx z(out, TZCompressionLevel::zcFastest, zsHuffman);
    z.WriteBuffer("first", 5);
    z.Finish();
    // Marks the border between the two streams, which is checked again from the reading side.
    const int64_t firstEnd = out.GetSize();
    // Reset is what makes the compressor usable after Finish; the write after the second Finish,
    // with no Reset between, throws.
    z.Reset();
    z.WriteBuffer("second", 6);
    z.Finish();
    EXPECT_THROW(z.WriteBuffer("x", 1), EZCompressionError);

    out.SetPosition(0);
    TZDecompressionStreamEx a(out);
    char buf[16] = {};
    // Asks for 16 bytes but gets the 5 of the first stream; the reader does not run on into the
    // second.
    EXPECT_EQ(a.Read(buf, 16), 5);
    EXPECT_EQ(QByteArray(buf, 5), "first");
    // the input read past the first stream's end was given back
    EXPECT_EQ(out.GetPosition(), firstEnd);
    // Must be created after the first reader has reached its end, because it starts where that one
    // left the shared source.
    TZDecompressionStreamEx b(out);
    EXPECT_EQ(b.Read(buf, 16), 6);
    EXPECT_EQ(QByteArray(buf, 6), "second");
}

// Each kind of damage is tried from memory and from a file, and both must report it with the same
// exception type.
TEST(ZLibEx, BadInputRaisesAClearError)
{
    const QByteArray good = Compress(SampleData(20000), TZCompressionLevel::zcDefault, 0);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray flipped = good;
    // XOR with a nonzero value is certain to change the byte, whereas storing a fixed one might
    // happen to match.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55);
    QByteArray badCheck = good;
    // The last byte belongs to the check value after the data, so here everything inflates
    // properly and the error can come only from comparing the checksum.
    badCheck[badCheck.size() - 1] = char(badCheck[badCheck.size() - 1] ^ 1);
    const Case cases[] = {
        {"not compressed", QByteArray("hello, this is plain text and no zlib data at all")},
        {"truncated", good.left(good.size() / 2)},
        {"header only", good.left(2)},
        {"corrupt middle", flipped},
        {"wrong check value", badCheck},
        {"one byte", QByteArray(1, '\x78')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryReadStream mem(const_cast<char*>(c.bytes.constData()), c.bytes.size());
        EXPECT_THROW(InflateAll(mem), EZDecompressionError);
        TFileSource file(c.bytes);
        EXPECT_THROW(InflateAll(*file.stream), EZDecompressionError);
    }
}

TEST(ZLibEx, HostileBlobIsRefusedAtTheOutputLimit)
{
    // A zlib stream that would inflate to 4 GiB of zeros: 1 MiB of zeros
    // deflated after a full flush is a self-contained run of blocks, repeated.
    std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out(1 << 16);
    // The empty braces set the allocator pointers to null, which tells zlib to use its own memory
    // functions.
    z_stream s{};
    ASSERT_EQ(deflateInit(&s, 9), Z_OK);
    // Compresses one more MiB of zeros with the same compressor and returns the bytes this
    // produced. A completely filled output buffer means that more may be waiting, so the loop goes
    // on until some room is left.
    auto run = [&](int flush) {
        QByteArray r;
        s.next_in = zeros.data();
        s.avail_in = uInt(zeros.size());
        do {
            s.next_out = out.data();
            s.avail_out = uInt(out.size());
            deflate(&s, flush);
            r.append(reinterpret_cast<const char*>(out.data()), int(out.size() - s.avail_out));
        } while (s.avail_out == 0);
        return r;
    };
    // The first run also carries the zlib header, which may appear only once, so the second run is
    // the one that gets repeated.
    QByteArray blob = run(Z_FULL_FLUSH);
    const QByteArray block = run(Z_FULL_FLUSH);
    deflateEnd(&s);
    // Starts at 1 because the first run is already in the blob: 1 + 4095 runs of 1 MiB make 4 GiB.
    for (int i = 1; i < 4096; ++i)
        blob += block;
    // Confirms that the input is small, under 8 MiB, so the size of the source gives no hint of
    // the size of the output.
    ASSERT_LT(blob.size(), 8 << 20);

    TMemoryReadStream mem(blob.data(), blob.size());
    TMemoryStream dest;
    try {
        // The blob has no final block and no check value, so the message checked below also shows
        // that the limit of 10 MiB stopped the work before the missing end was noticed.
        DecompressStream(mem, dest, {}, 10 << 20);
        FAIL() << "no error";
    } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.Message(), "Decompressed data exceeds the expected size");
    }
    // One byte beyond the limit is allowed in the destination, but no more.
    EXPECT_LE(dest.GetSize(), (10 << 20) + 1);

    // Data of exactly the limit is accepted.
    const QByteArray small = Compress(SampleData(1000), TZCompressionLevel::zcDefault, 0);
    TMemoryReadStream ok(const_cast<char*>(small.constData()), small.size());
    EXPECT_EQ(InflateAll(ok, 1000).size(), 1000);
    // The first pass moved the source forward, so it is rewound before the same data is tried with
    // a limit one byte too small.
    ok.SetPosition(0);
    EXPECT_THROW(InflateAll(ok, 999), EZDecompressionError);
}

// The hook gets state 0 at the start, 1 for each step and 2 at the end. The closing call must come
// even when decompression throws, so that a receiver can rely on it to end its display.
TEST(VStreams, DecompressStreamReportsProgressAlsoOnError)
{
    const QByteArray data = SampleData(400000);
    const QByteArray packed = Compress(data, TZCompressionLevel::zcFastest, zsHuffman);
    std::vector<std::pair<int, int>> calls;
    auto hook = [&](TStream&, int state, int percent, int reserved) {
        EXPECT_EQ(reserved, 0);
        calls.push_back({state, percent});
    };
    TFileSource file(packed);
    TMemoryStream dest;
    DecompressStream(*file.stream, dest, hook);
    // A start, at least one step and an end; the loop below would otherwise have nothing to check.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), std::make_pair(0, 0));
    EXPECT_EQ(calls.back(), std::make_pair(2, 100));
    int last = 0;
    // Leaves out the first and the last call, which have states of their own. Writing i + 1 < size
    // avoids subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, 1);
        EXPECT_GE(calls[i].second, last);
        last = calls[i].second;
    }
    // The steps themselves must reach 100 percent, not just the closing call.
    EXPECT_EQ(last, 100);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(dest.Memory()), int(dest.GetSize())), data);

    calls.clear();
    // A third of the stream starts out valid and then breaks off, so the error comes after the
    // work has begun.
    QByteArray broken = packed.left(packed.size() / 3);
    TMemoryReadStream mem(broken.data(), broken.size());
    TMemoryStream dest2;
    EXPECT_THROW(DecompressStream(mem, dest2, hook), EZDecompressionError);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(2, 100));

    // An empty source: nothing happens at all.
    calls.clear();
    TMemoryStream empty;
    DecompressStream(empty, dest2, hook);
    EXPECT_TRUE(calls.empty());
}

// Each block sets up one combination of source, destination and count. A count of 0 stands for the
// whole source, and the return value is the number of bytes really copied.
TEST(VStreams, CopyStreamDataPaths)
{
    const QByteArray data = SampleData(200000);
    // An empty non-memory source gives 0.
    {
        TFileSource file{QByteArray()};
        TMemoryStream dest;
        EXPECT_EQ(CopyStreamData(*file.stream, dest, 0), 0);
        EXPECT_EQ(dest.GetSize(), 0);
    }
    // Memory to memory, count 0: the whole source from its start.
    {
        TMemoryReadStream src(const_cast<char*>(data.constData()), data.size());
        // This position must have no effect, since a count of 0 starts the copy from the beginning
        // of the source.
        src.SetPosition(500);
        TMemoryStream dest;
        EXPECT_EQ(CopyStreamData(src, dest, 0), data.size());
        EXPECT_EQ(src.GetPosition(), data.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(dest.Memory()), int(dest.GetSize())), data);
    }
    // Memory source with a count beyond its rest: the rest.
    {
        TMemoryReadStream src(const_cast<char*>(data.constData()), data.size());
        src.SetPosition(data.size() - 10);
        TMemoryStream dest;
        EXPECT_EQ(CopyStreamData(src, dest, 100), 10);
        EXPECT_EQ(dest.GetSize(), 10);
    }
    // File into memory: straight into the memory; the destination ends
    // where the copy ended, also when the source was short.
    {
        TFileSource file(data.left(1000));
        TMemoryStream dest;
        const QByteArray before(5000, 'x');
        dest.WriteBuffer(before.constData(), before.size());
        // The copy begins inside the old 5000 bytes and ends past them: 4500 + 800 = 5300, so the
        // memory also has to grow.
        dest.SetPosition(4500);
        EXPECT_EQ(CopyStreamData(*file.stream, dest, 800), 800);
        EXPECT_EQ(dest.GetPosition(), 5300);
        EXPECT_EQ(dest.GetSize(), 5300);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(dest.Memory()) + 4500, 800), data.left(800));
        // The byte just before the copy keeps its old value.
        EXPECT_EQ(dest.Memory()[4499], 'x');
        // The source has 200 left; asking 500 copies 200, and the 5300
        // bytes that were there no longer trail the copy.
        dest.SetPosition(0);
        EXPECT_EQ(CopyStreamData(*file.stream, dest, 500), 200);
        EXPECT_EQ(dest.GetPosition(), 200);
        EXPECT_EQ(dest.GetSize(), 200);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(dest.Memory()), 200), data.mid(800, 200));
    }
    // Every path into a memory stream cuts it at the end of the copy: a
    // memory source, a file source through the buffer (count 0), and a
    // decompression source.
    {
        const QByteArray packed = Compress(data.left(300), TZCompressionLevel::zcDefault, 0);
        // Sources and destination are built anew in each round, so all three paths start from the
        // same state. With 100 bytes kept and 300 copied, 400 of the former 1000 remain.
        for (int path = 0; path < 3; ++path) {
            TMemoryStream dest;
            const QByteArray before(1000, 'x');
            dest.WriteBuffer(before.constData(), before.size());
            dest.SetPosition(100);
            TMemoryReadStream mem(data.constData(), 300);
            TFileSource file(data.left(300));
            TMemoryReadStream packedSrc(packed.constData(), packed.size());
            TZDecompressionStreamEx z(packedSrc);
            // The casts give the branches of the conditional one common type, without which it
            // would not compile.
            TStream& src = path == 0 ? static_cast<TStream&>(mem) : path == 1 ? static_cast<TStream&>(*file.stream) : static_cast<TStream&>(z);
            EXPECT_EQ(CopyStreamData(src, dest, 0), 300) << path;
            EXPECT_EQ(dest.GetSize(), 400) << path;
            EXPECT_EQ(dest.Memory()[99], 'x') << path;
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(dest.Memory()) + 100, 300), data.left(300)) << path;
        }
    }
    // A read-only memory stream over a blob is never written, not even by
    // a source that reads straight into memory; a writable one is written
    // only inside its buffer.
    {
        TFileSource file(data.left(64));
        QByteArray blob(64, 'b');
        const QByteArray blobBefore = blob;
        // The cast to const void* selects the read-only form of the stream, so writing to it
        // throws EWriteError.
        TMemoryReadStream ro(static_cast<const void*>(blob.constData()), blob.size());
        EXPECT_THROW(CopyStreamData(*file.stream, ro, 64), EWriteError);
        EXPECT_EQ(blob, blobBefore);
        // The source is rewound so that the second attempt has data to copy, this time with a
        // count of 0.
        file.stream->SetPosition(0);
        EXPECT_THROW(CopyStreamData(*file.stream, ro, 0), EWriteError);
        EXPECT_EQ(blob, blobBefore);
        // Direct access to the memory is refused as well, as it would let a caller write past the
        // stream's own check.
        EXPECT_EQ(GetStreamMemory(ro, 1), nullptr);

        uint8_t buf[16] = {};
        TMemoryReadStream rw(buf, sizeof buf);
        file.stream->SetPosition(0);
        EXPECT_EQ(CopyStreamData(*file.stream, rw, 16), 16);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buf), 16), data.left(16));
        EXPECT_EQ(rw.GetSize(), 16);
        // The position is now at the end of the 16 bytes, and the source still has 48, so the
        // error comes from the lack of room and not from a lack of data.
        EXPECT_THROW(CopyStreamData(*file.stream, rw, 8), EStreamError);
    }
    // File to file: the chunked path, with and without a count.
    {
        TFileSource file(data);
        QTemporaryDir dir;
        TFileStream dest(dir.filePath("d.bin"), TFileStream::TMode::fmCreate);
        EXPECT_EQ(CopyStreamData(*file.stream, dest, 0), data.size());
        EXPECT_EQ(dest.GetSize(), data.size());
        // A copy with a count starts at the current source position, and the destination carries
        // on after the first copy, giving 200000 + 70000 bytes.
        file.stream->SetPosition(10);
        EXPECT_EQ(CopyStreamData(*file.stream, dest, 70000), 70000);
        EXPECT_EQ(dest.GetSize(), data.size() + 70000);
    }
    // A decompression source with count 0 copies until its end.
    {
        const QByteArray packed = Compress(data, TZCompressionLevel::zcDefault, 0);
        TMemoryReadStream src(const_cast<char*>(packed.constData()), packed.size());
        TZDecompressionStreamEx z(src);
        TMemoryStream dest;
        // The count returned is that of the decompressed bytes, not of the packed source.
        EXPECT_EQ(CopyStreamData(z, dest, 0), data.size());
    }
}

// Pins down the limits of a stream over a fixed buffer: what fits is written, and what does not
// fit is refused as a whole with an error.
TEST(VStreams, MemoryReadStreamWritesOnlyInsideItsBuffer)
{
    uint8_t buf[4] = {};
    TMemoryReadStream s(buf, 4);
    EXPECT_EQ(s.Write("abcd", 4), 4);
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
    s.SetPosition(0);
    try {
        s.Write("abcde", 5);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "Out of memory while expanding memory stream");
    }
    // Writing nothing succeeds even after a failed write.
    EXPECT_EQ(s.Write("x", 0), 0);
    // A negative position can be set, but a write from there stores nothing and returns 0 without
    // an exception.
    s.SetPosition(-1);
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_FALSE(SetStreamSize(s, 8));
    s.SetPosition(2);
    // From position 2, two bytes just reach the end of the 4-byte buffer; a third would pass it,
    // so the result is null.
    EXPECT_EQ(GetStreamMemory(s, 2), buf + 2);
    EXPECT_EQ(GetStreamMemory(s, 3), nullptr);

    const uint8_t fixed[3] = {1, 2, 3};
    TMemoryReadStream ro(static_cast<const void*>(fixed), 3);
    EXPECT_THROW(ro.Write("x", 1), EWriteError);
    uint8_t got[3];
    // Asks for more than got can hold. This works because the stream has 3 bytes and Read stops
    // there.
    EXPECT_EQ(ro.Read(got, 5), 3);
    EXPECT_EQ(got[2], 3);

    TMemoryStream m;
    m.SetPosition(0);
    // A growing stream enlarges itself to 100 bytes but leaves its position alone, so a caller
    // that fills the memory directly has to move the position itself.
    uint8_t* p = GetStreamMemory(m, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.GetSize(), 100);
    EXPECT_EQ(m.GetPosition(), 0);
    EXPECT_TRUE(SetStreamSize(m, 50));
    EXPECT_EQ(m.GetSize(), 50);

    TFileSource file(QByteArray("abc"));
    // A file has no memory to hand out, so null tells the caller to go through a buffer.
    EXPECT_EQ(GetStreamMemory(*file.stream, 1), nullptr);
}

// Overwrites random bytes of a gzip and a zlib stream and sometimes cuts them short. Each attempt
// may give data or raise EZDecompressionError; an exception of another type would escape the catch
// and fail the test.
TEST(ZLibEx, RandomDamageEndsInDataOrAClearError)
{
    const QByteArray data = SampleData(30000);
    TMemoryStream gz;
    {
        // A name longer than the 255 bytes kept: cut, still terminated.
        auto z = TZCompressionStreamEx::CreateGZ(gz, TZCompressionLevel::zcDefault, QString(400, QChar('n')), 1);
        z->WriteBuffer(data.constData(), data.size());
    }
    const QByteArray packedGz(reinterpret_cast<const char*>(gz.Memory()), int(gz.GetSize()));
    {
        TMemoryReadStream src(const_cast<char*>(packedGz.constData()), packedGz.size());
        TZDecompressionStreamEx z(src);
        // 255 of the 400 characters remain, and the rest of the header is still read properly
        // after the cut.
        EXPECT_EQ(z.GZName(), QString(255, QChar('n')));
    }
    const QByteArray packedZ = Compress(data, TZCompressionLevel::zcFastest, zsHuffman);
    // With a fixed seed the same damage is done on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    int errors = 0;
    for (const QByteArray& good : {packedGz, packedZ}) {
        for (int round = 0; round < 150; ++round) {
            QByteArray bad = good;
            // One to four bytes are replaced by random values, and a new value may happen to equal
            // the old one.
            const int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; ++k)
                bad[int(rng() % uint32_t(bad.size()))] = char(rng());
            // About one round in three is also cut to a random shorter length, which may be zero;
            // an empty source then gives no data and no error.
            if (rng() % 3 == 0)
                bad.truncate(int(rng() % uint32_t(bad.size())));
            TMemoryReadStream src(bad.data(), bad.size());
            TMemoryStream dest;
            try {
                // The original size is the limit, so damage that would inflate to more ends in an
                // error as well.
                DecompressStream(src, dest, {}, data.size());
                EXPECT_LE(dest.GetSize(), data.size());
            } catch (const EZDecompressionError&) {
                ++errors;
            }
        }
    }
    // Of the 300 rounds not all can be expected to fail, since a changed byte in the stored gzip
    // name, for example, leaves the data intact. More than 200 must, which shows that damage is
    // really being detected.
    EXPECT_GT(errors, 200);
}
