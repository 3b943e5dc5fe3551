// Sample blob compression: raw, zlib and FLAC through the handler and the
// record's own decoder. FLAC is checked by round trip, never by its bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "childrun.h"
#include "storage/storage_ae.h"
#include "tradbfix.h"
#include "trfixtures.h"

namespace {

using tradbfix::FlacBlob;
using tradbfix::FlacBlob16;
using tradbfix::RawBlob;
using tradbfix::ZlibBlob;

// QByteArray copies the bytes here, so the vector may be a temporary.
QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Builds an uncompressed record. Samples counts values while RawSize counts bytes, so 2048 samples
// give 4096.
TTRRecord RawRecord(const std::vector<int16_t>& s)
{
    TTRRecord r;
    r.Samples = static_cast<int32_t>(s.size());
    r.Data = Bytes(RawBlob(s));
    r.RawSize = static_cast<uint32_t>(r.Data.size());
    return r;
}

// Sample count and format are taken as given and not checked against the blob, which lets tests
// build records that contradict their data.
TTRRecord Blob(int32_t samples, TWaveCompressType fmt, const std::vector<uint8_t>& blob)
{
    TTRRecord r;
    r.Samples = samples;
    r.Format = fmt;
    r.Data = Bytes(blob);
    return r;
}

std::vector<int16_t> Constant(int n, int16_t v = 1234) { return std::vector<int16_t>(static_cast<size_t>(n), v); }

// Uses the top 16 bits of each generated number. A fixed seed gives the same samples on each run,
// and data this random is what the encoders cannot shrink.
std::vector<int16_t> Noise(int n, uint64_t seed)
{
    trfix::Rng rng(seed);
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (auto& x : s)
        x = static_cast<int16_t>(static_cast<uint16_t>(rng.Next() >> 48));
    return s;
}

// Runs of three at the highest value alternate with runs of three at the lowest: indexes 0 to 2
// give 32767, 3 to 5 give -32768. Neighbouring samples can thus differ by 65535, more than 16 bits
// can hold as a signed number.
std::vector<int16_t> Extremes(int n)
{
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = (i / 3) % 2 ? int16_t(-32768) : int16_t(32767);
    return s;
}

using trfix::Burst;

class CompressTest : public ::testing::Test {
protected:
    // A missing library fails the tests instead of skipping them.
    void SetUp() override { ASSERT_TRUE(LoadLibFlac()) << "libFLAC.so.12 is a dependency of the storage tests"; }
    // The switch outlives a single test, so it is turned back here, even when an ASSERT has ended
    // the test early.
    void TearDown() override { SetLibFlacDisabled(false); }
};

TEST_F(CompressTest, LibraryInformationLines)
{
    const QStringList info = LibFlacInfo();
    ASSERT_EQ(info.size(), 3);
    EXPECT_EQ(info[0], "-");
    EXPECT_TRUE(info[1].startsWith("libFLAC 1.")) << info[1].toStdString();
    EXPECT_TRUE(info[2].startsWith("Full path: /")) << info[2].toStdString();
}

// Every special set survives both encoders unchanged; what does not shrink
// stays raw.
TEST_F(CompressTest, RoundTripsOfSpecialSets)
{
    struct Case {
        const char* Name;
        std::vector<int16_t> Samples;
        // Whether FLAC is expected to be smaller than the raw bytes; the zlib pass does not use
        // it.
        bool FlacShrinks;
    };
    // For a single sample the raw form is two bytes, less than the FLAC marker alone, so that set
    // has to stay raw.
    const std::vector<Case> cases = {
        {"constant", Constant(2048), true},
        {"burst", Burst(2048, 7), true},
        {"extremes", Extremes(2048), true},
        {"noise", Noise(2048, 99), false},
        {"odd length", Burst(1001, 3), true},
        {"one sample", Constant(1, -5), false},
        {"long set", Burst(100000, 11), true},
    };
    for (TWaveCompressType fmt : {TWaveCompressType::bcFlac, TWaveCompressType::bcZLib}) {
        // One handler serves all cases of a format, so anything left over from one set would show
        // up in the next, whatever its length.
        TTRCompressHandler h;
        ASSERT_TRUE(h.Setup(fmt));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (fmt == TWaveCompressType::bcFlac ? " flac" : " zlib"));
            TTRRecord r = RawRecord(c.Samples);
            const QByteArray raw = r.Data;
            ASSERT_TRUE(h.Compress(r));
            // bcNone after a successful Compress means that packing did not pay, and the bytes
            // must then be untouched.
            if (r.Format == TWaveCompressType::bcNone) {
                EXPECT_EQ(r.Data, raw);
            } else {
                EXPECT_EQ(r.Format, fmt);
                EXPECT_LT(r.Data.size(), raw.size());
                // RawSize follows the bytes now held in Data; it does not keep the size before
                // compression.
                EXPECT_EQ(r.RawSize, static_cast<uint32_t>(r.Data.size()));
            }
            if (fmt == TWaveCompressType::bcFlac) {
                EXPECT_EQ(r.Format != TWaveCompressType::bcNone, c.FlacShrinks);
            }
            // Each decoder gets its own copy of the packed record, because Decompress replaces the
            // data in place.
            TTRRecord viaRecord = r;
            ASSERT_TRUE(viaRecord.Decompress());
            EXPECT_EQ(viaRecord.Format, TWaveCompressType::bcNone);
            EXPECT_EQ(viaRecord.Data, raw);
            TTRRecord viaHandler = r;
            ASSERT_TRUE(h.Decompress(viaHandler));
            EXPECT_EQ(viaHandler.Data, raw);
        }
    }
}

TEST_F(CompressTest, ConstantSetIsMuchSmallerAsFlac)
{
    TTRCompressHandler h;
    ASSERT_TRUE(h.Setup(TWaveCompressType::bcFlac));
    TTRRecord r = RawRecord(Constant(2048));
    ASSERT_TRUE(h.Compress(r));
    EXPECT_EQ(r.Format, TWaveCompressType::bcFlac);
    // The raw set takes 4096 bytes, so the limit of 200 asks for less than a twentieth of it.
    EXPECT_LT(r.Data.size(), 200);
    EXPECT_EQ(r.Data.left(4), QByteArray("fLaC"));
}

TEST_F(CompressTest, ZlibBlobIsLevelOneHuffmanOnlyAndGzipIsRead)
{
    TTRCompressHandler h;
    ASSERT_TRUE(h.Setup(TWaveCompressType::bcZLib));
    const std::vector<int16_t> s = Burst(2048, 5);
    TTRRecord r = RawRecord(s);
    ASSERT_TRUE(h.Compress(r));
    ASSERT_EQ(r.Format, TWaveCompressType::bcZLib);
    ASSERT_GE(r.Data.size(), 2);
    // The two-byte zlib header: 0x78 stands for deflate with a 32 KiB window, and 0x01 marks the
    // fastest level and completes the header's check bits.
    EXPECT_EQ(static_cast<uint8_t>(r.Data[0]), 0x78);
    EXPECT_EQ(static_cast<uint8_t>(r.Data[1]), 0x01);
    // The same bytes as zlib itself makes with these settings.
    EXPECT_EQ(r.Data, Bytes(ZlibBlob(s)));

    // The same samples in a gzip wrapper, still labelled bcZLib: the decoder has to tell the
    // wrappers apart by the data, not by the format field.
    TTRRecord gz = Blob(2048, TWaveCompressType::bcZLib, ZlibBlob(s, true));
    ASSERT_TRUE(gz.Decompress());
    EXPECT_EQ(gz.Data, Bytes(RawBlob(s)));
}

TEST_F(CompressTest, ShortFlacStreamIsCutOrExtendedToTheSet)
{
    const std::vector<int16_t> s = Burst(2000, 21);
    // The record claims 2048 samples but the stream has 2000. The missing 48 are filled with
    // zeros: 4000 decoded bytes and 96 added ones make 4096.
    TTRRecord r = Blob(2048, TWaveCompressType::bcFlac, FlacBlob16(s));
    ASSERT_TRUE(r.Decompress());
    ASSERT_EQ(r.Data.size(), 4096);
    EXPECT_EQ(r.Data.left(4000), Bytes(RawBlob(s)));
    EXPECT_EQ(r.Data.mid(4000), QByteArray(96, '\0'));

    // The other way round: the set has 1000 samples, so only the first 2000 of the 4000 decoded
    // bytes are kept.
    TTRRecord longer = Blob(1000, TWaveCompressType::bcFlac, FlacBlob16(s));
    ASSERT_TRUE(longer.Decompress());
    EXPECT_EQ(longer.Data, Bytes(RawBlob(s)).left(2000));
}

// A FLAC stream keeps its samples when stray bytes follow it or when the
// stream reports an error after them, and never gives more than the set's
// samples, however long it is.
TEST_F(CompressTest, FlacSamplesSurviveStrayBytesAndLateErrors)
{
    const std::vector<int16_t> s = Burst(5000, 31);  // frames of 4096 and 904
    std::vector<uint8_t> stray = FlacBlob16(s);
    // The bytes vary with i, so the tail is neither a constant run nor another stream.
    for (int i = 0; i < 300; ++i)
        stray.push_back(static_cast<uint8_t>(0x5A ^ (i * 37)));
    std::vector<uint8_t> late = FlacBlob16(s);
    // A FLAC frame ends in a two-byte checksum, so the third byte from the end is still frame
    // data, and changing it makes the checksum fail. The first frame stays whole, which is why
    // 4096 samples, or 8192 bytes, are expected back.
    late[late.size() - 3] ^= 0xFF;  // inside the last frame
    const std::vector<int16_t> longSet = Burst(70000, 32);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Blob;
        int32_t Samples;
        QByteArray Expected;  // the first bytes of the decoded set
    } cases[] = {
        {"stray bytes", stray, 5000, Bytes(RawBlob(s))},
        {"late error", late, 5000, Bytes(RawBlob(s)).left(8192)},
        {"stream longer than the set", FlacBlob16(longSet), 100, Bytes(RawBlob(longSet)).left(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTRRecord r = Blob(c.Samples, TWaveCompressType::bcFlac, c.Blob);
        ASSERT_TRUE(r.Decompress());
        EXPECT_EQ(r.Format, TWaveCompressType::bcNone);
        // The record's own decoder fills the set up to its full size even when the stream fails
        // late.
        ASSERT_EQ(r.Data.size(), 2 * c.Samples);
        EXPECT_EQ(r.Data.left(c.Expected.size()), c.Expected);
        TTRCompressHandler h;
        TTRRecord r2 = Blob(c.Samples, TWaveCompressType::bcFlac, c.Blob);
        ASSERT_TRUE(h.Decompress(r2));
        // For the handler only the upper limit is checked, so its result may be shorter than the
        // set.
        EXPECT_LE(r2.Data.size(), 2 * c.Samples);
        EXPECT_EQ(r2.Data.left(c.Expected.size()), c.Expected);
    }
}

// A 42-byte stream (the marker and its stream information, no frame) that
// claims 2^27 samples gives a set of 2^27 zeros, made once: a child whose
// address space holds one such set and not two must manage it.
TEST_F(CompressTest, ShortStreamClaimingAHugeSetIsExtendedOnce)
{
    std::vector<uint8_t> blob = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 34,  // last block, STREAMINFO, 34 bytes
                                 0x10, 0x00, 0x10, 0x00,                   // block sizes 4096, 4096
                                 0, 0, 0, 0, 0, 0};                        // frame sizes unknown
    // 44100 Hz (20 bits), 1 channel (3 bits: 0), 16 bits (5 bits: 15),
    // 2^27 samples (36 bits).
    const uint64_t packed = (uint64_t(44100) << 44) | (uint64_t(15) << 36) | (uint64_t(1) << 27);
    // FLAC stores numbers with the highest byte first, so the bytes are taken from the top down.
    for (int i = 7; i >= 0; --i)
        blob.push_back(static_cast<uint8_t>(packed >> (8 * i)));
    blob.resize(blob.size() + 16, 0);  // MD5 unknown
    ASSERT_EQ(blob.size(), 42u);
    // Runs in a child process because the limit on address space would otherwise stay on the test
    // program itself.
    EXPECT_TRUE(childrun::ChildSucceeds(
        [&] {
            // One set takes 2^28 bytes, or 256 MiB, and 96 MiB are left for everything else. A
            // second set would need 512 MiB and cannot fit. Where the limit does not work, only
            // the result is checked.
            if (childrun::AddressSpaceLimitWorks && !childrun::LimitAddressSpace((256u + 96u) << 20))
                return false;
            TTRRecord r = Blob(1 << 27, TWaveCompressType::bcFlac, blob);
            // 2^27 samples of two bytes each are 2^28 bytes.
            if (!r.Decompress() || r.Data.size() != (qsizetype(1) << 28))
                return false;
            return std::all_of(r.Data.cbegin(), r.Data.cend(), [](char b) { return b == 0; });
        },
        30));
}

// Damaged or foreign blobs fail cleanly: False, no exception, the blob and
// its format kept.
TEST_F(CompressTest, BadBlobsFailWithoutThrowing)
{
    const std::vector<int16_t> s = Burst(2048, 4);
    std::vector<int32_t> wide(2048);
    // Multiplying by 256 moves 16-bit samples into the 24-bit range, for a valid stream of a
    // sample size that the decoder has to refuse.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = s[i] * 256;
    std::vector<uint8_t> badZlib = ZlibBlob(s);
    // Starts at byte 10, so the two-byte header stays intact and the damage is met only while
    // inflating.
    for (size_t i = 10; i < badZlib.size(); i += 7)
        badZlib[i] ^= 0x5A;
    std::vector<uint8_t> badFlac = FlacBlob16(s);
    // Starts at byte 100, so the marker still identifies the stream as FLAC and the errors come
    // later.
    for (size_t i = 100; i < badFlac.size(); i += 50)
        badFlac[i] ^= 0xA5;
    std::vector<uint8_t> cutZlib = ZlibBlob(s);
    cutZlib.resize(cutZlib.size() / 2);
    // A small blob that would inflate to 16 MiB for a set of 2048 samples.
    std::vector<uint8_t> bomb;
    {
        std::vector<uint8_t> zeros(16 * 1048576, 0);
        uLongf len = compressBound(static_cast<uLong>(zeros.size()));
        // compressBound gives the largest size the output can need; compress2 then puts the real
        // size into len, and the second resize cuts the buffer to it.
        bomb.resize(len);
        compress2(bomb.data(), &len, zeros.data(), static_cast<uLong>(zeros.size()), 9);
        bomb.resize(len);
    }
    struct Case {
        const char* Name;
        int32_t Samples;
        TWaveCompressType Format;
        std::vector<uint8_t> Blob;
    };
    const std::vector<Case> cases = {
        {"24-bit FLAC", 2048, TWaveCompressType::bcFlac, FlacBlob(wide, 24)},
        {"damaged FLAC", 2048, TWaveCompressType::bcFlac, badFlac},
        {"not FLAC", 2048, TWaveCompressType::bcFlac, RawBlob(s)},
        {"damaged zlib", 2048, TWaveCompressType::bcZLib, badZlib},
        {"cut zlib", 2048, TWaveCompressType::bcZLib, cutZlib},
        {"zlib bomb", 2048, TWaveCompressType::bcZLib, bomb},
        {"unknown format", 2048, static_cast<TWaveCompressType>(7), RawBlob(s)},
        {"negative sample count", -1, TWaveCompressType::bcZLib, ZlibBlob(s)},
        {"absurd sample count", 0x7FFFFFFF, TWaveCompressType::bcFlac, FlacBlob16(s)},
    };
    // Makes sure that the blob really is small next to the 16 MiB it inflates to; otherwise the
    // case would prove nothing.
    ASSERT_LT(bomb.size(), 100000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTRRecord r = Blob(c.Samples, c.Format, c.Blob);
        // Starts as true so that a call that throws before assigning a result also fails the check
        // below.
        bool ok = true;
        EXPECT_NO_THROW(ok = r.Decompress());
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.Format, c.Format);
        EXPECT_EQ(r.Data, Bytes(c.Blob));
        TTRCompressHandler h;
        TTRRecord r2 = Blob(c.Samples, c.Format, c.Blob);
        EXPECT_NO_THROW(ok = h.Decompress(r2));
        EXPECT_FALSE(ok);
        // The handler, too, must leave the blob as it was when it cannot decode it.
        EXPECT_EQ(r2.Data, Bytes(c.Blob));
    }
}

TEST_F(CompressTest, AlreadyCompressedRecordsAndFormatChanges)
{
    TTRCompressHandler flac;
    ASSERT_TRUE(flac.Setup(TWaveCompressType::bcFlac));
    const std::vector<int16_t> s = Burst(2048, 8);
    TTRRecord r = Blob(2048, TWaveCompressType::bcFlac, FlacBlob16(s));
    const QByteArray before = r.Data;
    // The record is already in the handler's format, so it is left byte for byte as it was.
    EXPECT_TRUE(flac.Compress(r));
    EXPECT_EQ(r.Data, before);
    EXPECT_EQ(r.Format, TWaveCompressType::bcFlac);

    // A FLAC record given to a zlib handler is decoded and packed anew.
    TTRCompressHandler zlib;
    ASSERT_TRUE(zlib.Setup(TWaveCompressType::bcZLib));
    ASSERT_TRUE(zlib.Compress(r));
    EXPECT_EQ(r.Format, TWaveCompressType::bcZLib);
    ASSERT_TRUE(r.Decompress());
    EXPECT_EQ(r.Data, Bytes(RawBlob(s)));
}

TEST_F(CompressTest, WithoutLibFlacEverythingStaysRaw)
{
    SetLibFlacDisabled(true);
    TTRCompressHandler h;
    EXPECT_FALSE(h.Setup(TWaveCompressType::bcFlac));
    // A first Setup that is refused leaves the handler without a working format.
    EXPECT_FALSE(h.Active());
    TTRRecord r = RawRecord(Constant(2048));
    const QByteArray raw = r.Data;
    // The return value is left unchecked; what counts is that the record stays raw and unchanged.
    h.Compress(r);
    EXPECT_EQ(r.Format, TWaveCompressType::bcNone);
    EXPECT_EQ(r.Data, raw);

    // A zlib handler keeps its format when FLAC is refused.
    ASSERT_TRUE(h.Setup(TWaveCompressType::bcZLib));
    // A refused Setup does not disturb the format set before it.
    EXPECT_FALSE(h.Setup(TWaveCompressType::bcFlac));
    EXPECT_EQ(h.CompressionFormat(), TWaveCompressType::bcZLib);

    // The library is switched on just while the FLAC test blob is being made, then off again for
    // the decoding attempt.
    SetLibFlacDisabled(false);
    const std::vector<uint8_t> blob = FlacBlob16(Burst(2048, 1));
    SetLibFlacDisabled(true);
    TTRRecord f = Blob(2048, TWaveCompressType::bcFlac, blob);
    EXPECT_FALSE(f.Decompress());
    // The format is kept, so the record still says what its data is and can be decoded once the
    // library is available.
    EXPECT_EQ(f.Format, TWaveCompressType::bcFlac);
}

TEST(TTRRecordTest, SampleHelpers)
{
    TTRRecord r;
    // Sizes the data to two bytes per sample, so 4 samples give 8 bytes.
    r.SetSamples(4);
    ASSERT_EQ(r.Data.size(), 8);
    const int16_t v[4] = {-3, 700, -32768, 12};
    std::memcpy(r.Data.data(), v, sizeof v);
    r.ScanMinMax();
    EXPECT_EQ(r.MinVal, -32768);
    EXPECT_EQ(r.MaxVal, 700);
    // The second argument counts bytes, not samples: 4 bytes keep just -3 and 700 of the four
    // values, while the sample count stays at 4.
    r.SetRawData(v, 4);
    EXPECT_EQ(r.RawSize, 4u);
    EXPECT_EQ(r.Data.size(), 4);
    // Fewer bytes than samples: only what is there is scanned.
    r.ScanMinMax();
    EXPECT_EQ(r.MinVal, -3);
    EXPECT_EQ(r.MaxVal, 700);
    r.ClearData();
    EXPECT_TRUE(r.Data.isEmpty());
    EXPECT_EQ(r.RawSize, 0u);
    // A negative count leaves the record without data.
    r.SetSamples(-5);
    EXPECT_TRUE(r.Data.isEmpty());
}

}  // namespace
