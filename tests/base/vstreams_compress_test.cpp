// Compression routines over streams, bytes and byte strings; Base64 in
// lines; the byte-string stream; the dictionary with defaults.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "base/genutils.h"
#include "base/vstreams.h"
#include "base/zlibex.h"

TEST(CompressRoutines, EmptyAndGarbage)
{
    // Compressing nothing gives an empty result, not the few bytes that an empty zlib stream would
    // take.
    EXPECT_TRUE(CompressBytes(QByteArray(), TZCompressionLevel::zcDefault).isEmpty());
    EXPECT_TRUE(DecompressString("this is no zlib data").isEmpty());
    // 78 9C is a well-formed zlib header, so this input passes the header check and fails in the
    // body: 01 opens a stored block whose length field is cut off.
    EXPECT_TRUE(DecompressString(QByteArray("\x78\x9c\x01\x02", 4)).isEmpty());
    // DecompressBytes raises on the input for which DecompressString returns an empty result.
    EXPECT_THROW(DecompressBytes("this is no zlib data"), EZDecompressionError);
}

TEST(CompressRoutines, ZlibRoundTripAndCap)
{
    const QByteArray data(100000, 'x');
    const QByteArray z = CompressString(data, TZCompressionLevel::zcMax);
    // 0x78 opens a zlib stream with a 32 KiB window; gzip framing would start with 0x1F.
    EXPECT_EQ(uint8_t(z.at(0)), 0x78);
    EXPECT_LT(z.size(), 1000);
    EXPECT_EQ(DecompressString(z), data);
    // The cap is one byte below the real size of 100000, and the result is empty rather than cut
    // to 99999 bytes.
    EXPECT_TRUE(DecompressString(z, 99999).isEmpty());
    EXPECT_THROW(DecompressBytes(z, {}, 1000), EZDecompressionError);
}

TEST(CompressRoutines, GZipHeaderCarriesNameAndUtcTime)
{
    const QByteArray data("gzip payload, gzip payload, gzip payload");
    // 2020-01-02 03:04:05 as days since 1899-12-30.
    const double when = 43832.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0;
    const QByteArray gz = CompressBytes(data, TZCompressionLevel::zcDefault, true, when, QStringLiteral("Wörter.xml"));
    // The fixed part of a gzip header is 10 bytes; the assertion also guards the at() calls below.
    ASSERT_GE(gz.size(), 10);
    EXPECT_EQ(uint8_t(gz.at(0)), 0x1F);
    EXPECT_EQ(uint8_t(gz.at(1)), 0x8B);

    TMemoryReadStream src(gz.constData(), gz.size());
    TZDecompressionStreamEx z(src);
    TRawByteStringStream out;
    // A count of 0 copies the whole stream, as the comparison with data shows.
    CopyStreamData(z, out, 0);
    EXPECT_TRUE(z.IsGZip());
    EXPECT_EQ(z.GZName(), QStringLiteral("Wörter.xml"));
    // Day 25569 is 1970-01-01, so (43832 - 25569) * 86400 + 11045 seconds gives 1577934245.
    EXPECT_EQ(z.GZTime(), 1577934245u);
    EXPECT_EQ(out.DataString(), data);

    // A time of 0 is stored as 0, which in gzip means that no time stamp is available.
    const QByteArray gz0 = CompressBytes(data, TZCompressionLevel::zcFastest, true, 0, QString());
    TMemoryReadStream s0(gz0.constData(), gz0.size());
    TZDecompressionStreamEx z0(s0);
    char c;
    z0.Read(&c, 1);
    EXPECT_EQ(z0.GZTime(), 0u);
}

TEST(CompressRoutines, CallbackSequenceAlsoOnError)
{
    const QByteArray data(300000, 'a');
    std::vector<std::pair<int, int>> calls;
    // Keeps the state and the percentage; the stream and the last argument are not looked at.
    auto record = [&calls](TStream&, int state, int percent, int) { calls.emplace_back(state, percent); };
    CompressBytes(data, TZCompressionLevel::zcDefault, false, 0, QString(), record);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), std::make_pair(0, 0));
    EXPECT_EQ(calls.back(), std::make_pair(2, 100));
    // State 0 opens the sequence and 2 closes it; what lies between must be progress calls with
    // state 1.
    for (size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i].first, 1);
    EXPECT_EQ(calls[calls.size() - 2].second, 100);

    calls.clear();
    TMemoryReadStream src(data.constData(), data.size());
    char small[4];
    // The zlib header and checksum alone take 6 bytes, so 4 can never be enough.
    TMemoryReadStream dest(static_cast<void*>(small), 4);   // too small: the write fails
    EXPECT_THROW(CompressStream(src, dest, TZCompressionLevel::zcDefault, false, 0, QString(), record), Exception);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), std::make_pair(0, 0));
    // The closing call comes with 100 percent even when an exception leaves the routine, so it
    // does not tell a caller that the work succeeded.
    EXPECT_EQ(calls.back(), std::make_pair(2, 100));
}

TEST(CompressRoutines, SaveStringToFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("out.bin");
    // The explicit length keeps the zero byte and "def" in the data; a plain C string would end
    // after "abc".
    EXPECT_TRUE(SaveStringToFile(name, QByteArray("abc\0def", 7)));
    EXPECT_TRUE(SaveStringToFile(name, "xy"));   // replaces
    TMemoryStream m;
    ASSERT_TRUE(m.LoadFromFile(name));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(m.Memory()), int(m.GetSize())), QByteArray("xy"));
    // A failed save is reported by the return value, not by an exception.
    EXPECT_FALSE(SaveStringToFile(dir.filePath("no/such/folder/out.bin"), "x"));
    EXPECT_FALSE(SaveStringToFile(dir.path(), "x"));   // a folder
}

TEST(Base64, LinesOf76WithCrLf)
{
    EXPECT_EQ(EncodeBase64String("Man"), "TWFu");
    EXPECT_EQ(EncodeBase64String("Ma"), "TWE=");
    EXPECT_EQ(EncodeBase64String("M"), "TQ==");
    // 57 bytes fill one line of 76 characters, so the 58th byte (57, the character 9) starts a
    // second line as OQ==.
    QByteArray b58;
    for (int i = 0; i < 58; ++i)
        b58 += char(i);
    EXPECT_EQ(EncodeBase64String(b58),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\nOQ==");
    EXPECT_EQ(EncodeBase64String(b58.left(57)).size(), 76);   // one full line, no break after it

    // Up to 200 bytes cover zero to three line breaks, the exact multiples of 57 and all three
    // padding cases.
    for (int n = 0; n <= 200; ++n) {
        QByteArray data;
        // 37 is odd, so the bytes of one run are all different and a swapped or lost byte shows.
        for (int i = 0; i < n; ++i)
            data += char((i * 37 + n) & 0xFF);
        const QByteArray text = EncodeBase64String(data);
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (i + 1 < lines.size()) {
                ASSERT_EQ(lines[i].size(), 77) << n;   // 76 characters and the CR
                ASSERT_TRUE(lines[i].endsWith('\r'));
            } else {
                ASSERT_LE(lines[i].size(), 76);
                ASSERT_FALSE(lines[i].endsWith('\r'));
            }
        }
        ASSERT_EQ(DecodeBase64Bytes(text), data) << n;
    }
}

TEST(Base64, RejectsForeignCharactersAndCutGroups)
{
    EXPECT_EQ(DecodeBase64String("TW\r\nFu"), "Man");
    EXPECT_THROW(DecodeBase64String("TW*u"), EBase64Error);
    EXPECT_THROW(DecodeBase64String("TWF"), EBase64Error);
    // Nothing may follow the padding, not even a complete group.
    EXPECT_THROW(DecodeBase64String("TQ==TWFu"), EBase64Error);
    // One character carries 6 bits, too few for a byte.
    EXPECT_THROW(DecodeBase64String("T==="), EBase64Error);
    EXPECT_THROW(DecodeBase64String("TQ=u"), EBase64Error);
}

TEST(RawByteStringStream, OverAStringAndGrowing)
{
    TRawByteStringStream s("abc");
    EXPECT_EQ(s.GetSize(), 3);
    EXPECT_EQ(s.GetPosition(), 0);
    char buf[3];
    EXPECT_EQ(s.Read(buf, 3), 3);
    EXPECT_EQ(QByteArray(buf, 3), "abc");
    // The read has moved the position to the end, so this write appends; at position 0 it would
    // overwrite "abc".
    s.WriteBuffer("defgh", 5);
    EXPECT_EQ(s.DataString(), "abcdefgh");
    s.SetSize(2);
    EXPECT_EQ(s.DataString(), "ab");
    EXPECT_EQ(BytesToString(QByteArray()), QByteArray());
}

TEST(DefaultDictionary, DefaultsReplaceAndAssign)
{
    TDefaultDictionary<int, bool> d;
    EXPECT_FALSE(d.DefItems(5));
    EXPECT_EQ(d.Count(), 0);   // reading adds nothing
    d.SetReplaceItem(5, true);
    // An existing key is overwritten without an error, so the count stays at 2 for three calls.
    d.SetReplaceItem(5, false);
    d.SetReplaceItem(7, true);
    EXPECT_EQ(d.Count(), 2);
    EXPECT_FALSE(d.GetDefItem(5));
    EXPECT_TRUE(d.GetDefItem(7));

    TDefaultDictionary<int, int*> p;
    EXPECT_EQ(p.DefItems(1), nullptr);

    d.Assign(std::vector<std::pair<int, bool>>{{1, true}, {2, false}});
    EXPECT_EQ(d.Count(), 2);
    EXPECT_FALSE(d.ContainsKey(7));
    // Unlike SetReplaceItem, Assign refuses a key that occurs twice in its input.
    EXPECT_THROW(d.Assign(std::vector<std::pair<int, bool>>{{1, true}, {1, false}}), EListError);
}

TEST(DeleteStrings, TrueOnlyWhenEveryValueWasPresent)
{
    QStringList l{"a", "B", "c"};
    EXPECT_TRUE(DeleteStrings(l, {"b", "A"}));
    EXPECT_EQ(l, QStringList{"c"});
    // The result is false because of "x", yet "c" is removed all the same. Values are matched
    // without regard to case.
    EXPECT_FALSE(DeleteStrings(l, {"c", "x"}));
    EXPECT_TRUE(l.isEmpty());
}
