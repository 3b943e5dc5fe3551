// The waveform readers on byte fixtures: the text grammar (counts, missing
// values, blank lines, "2,5", byte-order marks, CR-only line ends), read in
// blocks of every small size so that line breaks, CR LF pairs and long
// lines fall on block edges; what the import form lists; stopping a read;
// and the FAMOS entries (versions, no "CF", CR LF or runs of blanks
// between entries, ";" inside the data, the padded buffer field, "|CD" and
// "|CP"), with every prefix of a valid FAMOS file and damaged counts
// refused cleanly.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "tralux/core/wavereaders.h"
#include "traluxfix.h"

namespace {

// Exercises two waveform readers, one for text and one for FAMOS files, against byte strings put
// into a temporary folder. A test builds its bytes, stores them with Write and passes the path to
// Read, which records the reader's messages in FMessages and hands back its verdict. The test then
// compares samples, counts, interval, listed lines or header entries. Read empties FMessages
// first, so an expectation on messages covers just the latest Read; a direct call of ReadHead
// leaves the list as it was.
class Readers : public ::testing::Test {
protected:
    // The QFile is closed as the function returns, so the bytes are on disk before a reader opens
    // the path. A name used again overwrites the earlier file, which lets a loop reuse one name
    // but changes what an older path refers to.
    QString Write(const QByteArray& bytes, const char* name = "f.dat")
    {
        const QString p = FDir.filePath(QString::fromLatin1(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return p;
    }
    // Reads with the reader, recording its messages.
    bool Read(TAnyReader& r, const QString& path)
    {
        FMessages.clear();
        // The callback keeps a pointer to the fixture, so the reader must not be read again after
        // the test ends. The prefix records the kind of message: "E: " for rmError and "I: " for
        // the others, so that the expected strings check kind and text together.
        r.SetReport([this](TReaderMessageKind k, const QString& t) {
            FMessages << (k == TReaderMessageKind::rmError ? QStringLiteral("E: ") : QStringLiteral("I: ")) + t;
        });
        return r.ReadFile(path);
    }
    QTemporaryDir FDir;
    QStringList FMessages;
};

QByteArray Floats(std::initializer_list<float> values)
{
    QByteArray b;
    for (float v : values) {
        uint32_t u;
        // Copying the bits, not converting the value, preserves signed zeros and NaN payloads,
        // which a later test compares bit by bit.
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i)
            b += char((u >> (8 * i)) & 0xFF);
    }
    return b;
}

// Copies the data into a plain vector so that it can be compared with the expected list in one
// expectation and printed when they differ.
std::vector<float> Samples(const TAnyReader& r)
{
    return std::vector<float>(r.Data().begin(), r.Data().end());
}

TEST_F(Readers, TextGrammar)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
        std::vector<float> samples;
        QString message;
    } cases[] = {
        {"three samples", "1e-6\n3\n1.5\n-2\n0.25\n", true, {1.5f, -2, 0.25f}, {}},
        {"missing values stay 0", "1e-6\n5\n1\n2", true, {1, 2, 0, 0, 0}, {}},
        {"three lines", "1e-6\n2\n1\n", false, {}, {}},
        {"thousands separator", "1e-6\n2,5\n1\n2\n", false, {}, "I: Invalid input in line 2 : \"2,5\""},
        {"2.5 rounds to 2", "1e-6\n2.5\n1\n2\n3\n", true, {1, 2}, {}},
        {"3.5 rounds to 4", "1e-6\n3.5\n1\n2\n3\n4\n5\n", true, {1, 2, 3, 4}, {}},
        {"blank line inside the count", "1e-6\n3\n1\n\n2\n", false, {}, "I: Invalid input in line 4 : \"\""},
        {"lines after the samples are not read", "1e-6\n1\n7\nnot a number\n", true, {7}, {}},
        {"number forms", "1E-6\n4\n+1.5\n.5\n5.\n-2e+1\n", true, {1.5f, 0.5f, 5, -20}, {}},
        {"blanks and tabs trimmed", " 1e-6 \n\t2\t\n  3\n4  \n", true, {3, 4}, {}},
        {"CR only", "1e-6\r2\r3\r4\r", true, {3, 4}, {}},
        {"CR LF", "1e-6\r\n2\r\n3\r\n4\r\n", true, {3, 4}, {}},
        {"UTF-8 BOM", "\xEF\xBB\xBF" "1e-6\n1\n9\n", false, {}, {}},
        {"UTF-8 BOM, four lines", "\xEF\xBB\xBF" "1e-6\n2\n9\n8\n", true, {9, 8}, {}},
        {"inf", "1e-6\n2\ninf\n1\n", false, {}, "I: Invalid input in line 3 : \"inf\""},
        {"nan", "1e-6\n2\n1\nNaN\n", false, {}, "I: Invalid input in line 4 : \"NaN\""},
        {"out of range", "1e-6\n2\n1e999\n1\n", false, {}, "I: Invalid input in line 3 : \"1e999\""},
        {"negative count", "1e-6\n-1\n1\n2\n", false, {}, "I: Invalid input in line 2 : \"-1\""},
        {"huge count", "1e-6\n1e12\n1\n2\n", false, {}, "I: Invalid input in line 2 : \"1e12\""},
        {"count 0", "1e-6\n0\n1\n2\n", true, {}, {}},
        {"bad interval", "1 us\n2\n1\n2\n", false, {}, "I: Invalid input in line 1 : \"1 us\""},
        // a byte of no valid UTF-8 sequence is quoted escaped, never raw
        {"invalid UTF-8 byte", "1e-6\n2\n1\n2\xB5\n", false, {}, QStringLiteral("I: Invalid input in line 4 : \"2\\xB5\"")},
    };
    // Block 0 stands for the reader's default size. The small sizes must give the same result and
    // the same message, so a value, a line end or a byte-order mark cut in two may not change
    // anything.
    for (const Case& c : cases)
        for (int block : {0, 1, 2, 3, 5, 8}) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            TTXTReader r;
            if (block > 0)
                r.SetBlockSize(block);
            EXPECT_EQ(Read(r, Write(c.bytes, "t.txt")), c.ok);
            EXPECT_EQ(Samples(r), c.samples);
            EXPECT_EQ(r.Samples(), int32_t(c.samples.size()));
            EXPECT_EQ(FMessages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
            // The interval is checked for accepted files only; all of those in the table begin
            // with 1e-6.
            if (c.ok) {
                EXPECT_DOUBLE_EQ(r.SampleInterval(), 1e-6);
            }
        }
}

TEST_F(Readers, TextListedLinesCountsAndStops)
{
    // 2000 values announced, 1000 lines in all; line 800 is no number.
    QByteArray bytes = "1e-6\r\n2000\r\n";
    for (int i = 2; i < 1000; ++i)
        bytes += i == 800 ? QByteArray("x7\r\n") : QByteArray::number(i) + "\r\n";
    const QString path = Write(bytes, "l.txt");

    // What the form lists: lines 0 to 500, their values, the count announced.
    TTXTReader head;
    ASSERT_TRUE(head.ReadHead(path));
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_EQ(head.Samples(), 2000);
    EXPECT_EQ(head.List().size(), TextListLines);
    EXPECT_EQ(head.List().back(), QStringLiteral("500"));
    EXPECT_TRUE(head.MoreLines());
    ASSERT_EQ(head.Data().size(), size_t(TextListLines - 2));
    EXPECT_EQ(head.Data().back(), 500.0f);

    // The whole file: the bad line counts.
    TTXTReader whole;
    EXPECT_FALSE(Read(whole, path));
    EXPECT_EQ(FMessages, QStringList{"I: Invalid input in line 801 : \"x7\""});
    EXPECT_TRUE(whole.Data().empty());

    // Fewer values than announced: the rest are 0, and the reader says how
    // many came from the file.
    bytes.replace("x7", "7");
    ASSERT_TRUE(Read(whole, Write(bytes, "l.txt")));
    ASSERT_EQ(whole.Samples(), 2000);
    EXPECT_EQ(whole.ValuesRead(), 998);
    EXPECT_EQ(whole.Data()[997], 999.0f);
    EXPECT_EQ(whole.Data()[998], 0.0f);

    // A read stopped by its progress callback keeps nothing and says
    // nothing.
    whole.SetBlockSize(64);
    int64_t seen = 0;
    // Returning false asks the reader to stop. The file is several thousand bytes long, so the
    // limit of 1000 is reached well before its end.
    whole.SetProgress([&seen](int64_t done, int64_t total) {
        EXPECT_LE(done, total);
        seen = done;
        return done < 1000;
    });
    // The path still names l.txt, which now holds the repaired line; the refusal can therefore
    // come only from the callback and not from bad input.
    EXPECT_FALSE(Read(whole, path));
    EXPECT_TRUE(whole.Cancelled());
    EXPECT_TRUE(whole.Data().empty());
    EXPECT_EQ(whole.Samples(), 0);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_GE(seen, 1000);
    // Sixteen blocks of 64 bytes are 1024, the first multiple past the limit. The bound leaves
    // room for one more block (1088) but not for two (1152), so the reader must stop promptly.
    EXPECT_LT(seen, 1100);
}

TEST_F(Readers, TextLongLines)
{
    // A value after a megabyte of blanks, one before them, and a line of
    // more than a megabyte of digits (no number; shown cut).
    const QByteArray blanks(1100000, ' ');
    // With blocks of 4096 bytes one line spans hundreds of blocks, so the reader has to carry an
    // unfinished line across many of them.
    for (int block : {0, 4096}) {
        TTXTReader r;
        if (block > 0)
            r.SetBlockSize(block);
        ASSERT_TRUE(Read(r, Write("1e-6\n3\n" + blanks + "2.5\n1.5" + blanks + "\n7\n", "b.txt"))) << block;
        EXPECT_EQ(Samples(r), (std::vector<float>{2.5f, 1.5f, 7})) << block;
        EXPECT_FALSE(Read(r, Write("1e-6\n2\n1\n" + QByteArray(1100000, '1') + "\n", "b.txt"))) << block;
        ASSERT_EQ(FMessages.size(), 1) << block;
        // The quoted text is cut to 2^20 = 1048576 of the 1100000 digits, with nothing added to
        // mark the cut; the rest of the length is the fixed wording, including the "I: " prefix.
        EXPECT_EQ(FMessages[0].size(), qsizetype(std::strlen("I: Invalid input in line 4 : \"\"")) + (1 << 20)) << block;
    }
}

TEST_F(Readers, TextInUtf16AndTheListOfLines)
{
    for (bool le : {true, false}) {
        const QString text = QStringLiteral("2.5e-7\r\n2\r\n-1\r\n4\r\nend \u00B5\r\n");
        QByteArray bytes = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        // Writes both bytes of a UTF-16 unit in the order the mark announces: 0x00B5 becomes B5 00
        // after FF FE and 00 B5 after FE FF.
        for (QChar ch : text) {
            const char lo = char(ch.unicode() & 0xFF), hi = char(ch.unicode() >> 8);
            bytes += le ? lo : hi;
            bytes += le ? hi : lo;
        }
        // Blocks of 1 and 3 bytes split the two-byte units, so half a unit must wait for the next
        // block.
        for (int block : {0, 1, 3}) {
            TTXTReader r;
            if (block > 0)
                r.SetBlockSize(block);
            ASSERT_TRUE(Read(r, Write(bytes, "u.txt"))) << le;
            EXPECT_DOUBLE_EQ(r.SampleInterval(), 2.5e-7);
            EXPECT_EQ(Samples(r), (std::vector<float>{-1, 4}));
            // Lines after the samples are not read.
            EXPECT_EQ(r.List(), (QStringList{"2.5e-7", "2", "-1", "4"}));
            // The head read lists the line after the samples too, where the full read stops at the
            // announced count; the micro sign in it shows that the text was decoded.
            ASSERT_TRUE(r.ReadHead(Write(bytes, "u.txt")));
            EXPECT_EQ(r.List(), (QStringList{"2.5e-7", "2", "-1", "4", QStringLiteral("end \u00B5")}));
        }
    }
    TTXTReader r;
    // A missing text file is reported by the return value alone, unlike a missing FAMOS file,
    // which also sends an error message.
    EXPECT_FALSE(Read(r, FDir.filePath("missing.txt")));
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(Readers, FamosEntries)
{
    const QByteArray two = Floats({1.5f, -2});
    // Four bytes of which one is ';' (0x3B): the data is counted, not searched.
    const QByteArray semi("\x3B\x3B\x3B\x3B", 4);
    float semiValue;
    std::memcpy(&semiValue, semi.constData(), 4);
    // The count in "CS" depends on the version. In version 2 it is in bytes and includes the
    // buffer field: "1," and two floats are 2 + 8 = 10. In version 1, or without "CF", it is the
    // number of samples, here 2. A damaged "CS" is left out of the header, while one with no
    // samples is listed and makes the reader give a reason.
    struct Case {
        const char* name;
        QByteArray bytes;
        int version;
        std::vector<float> samples;
        std::vector<std::pair<QString, QString>> header;
        QString refused = {};   // why the samples are refused (empty: they are read)
    } cases[] = {
        {"version 2", "|CF,2,1,1;|CS,1,10,1," + two + ";", 2, {1.5f, -2},
         {{"CF", "2,1,1 (FAMOS Version 3)"}, {"CS", "2 samples"}}},
        {"CR LF between entries", "|CF,2,1,1;\r\n|CK,1,3,1,1;\r\n|CS,1,10,1," + two + ";\r\n", 2, {1.5f, -2},
         {{"CF", "2,1,1 (FAMOS Version 3)"}, {"CK", "1,3,1,1"}, {"CS", "2 samples"}}},
        {"version 1", "|CF,1,1,1;|CS,1,2," + two + ";", 1, {1.5f, -2},
         {{"CF", "1,1,1 (FAMOS Version 2)"}, {"CS", "2 samples"}}},
        {"no CF", "|NO,1,abc;|NT;|CS,1,2," + two + ";", 0, {1.5f, -2},
         {{"NO", "1,abc"}, {"NT", ""}, {"CS", "2 samples"}}},
        {"';' inside the data", "|CF,2,1,1;|CS,1,10,1," + semi + Floats({3}) + ";", 2, {semiValue, 3},
         {{"CF", "2,1,1 (FAMOS Version 3)"}, {"CS", "2 samples"}}},
        {"no CS", "|CF,2,1,1;|CN,1,2;", 2, {}, {{"CF", "2,1,1 (FAMOS Version 3)"}, {"CN", "1,2"}}},
        {"a later CS replaces the samples", "|CS,1,1," + Floats({7}) + ";|CS,1,2," + two + ";", 0, {1.5f, -2},
         {{"CS", "1 samples"}, {"CS", "2 samples"}}},
        {"another byte ends the entries", "|CS,1,1," + Floats({7}) + ";x|CS,1,2," + two + ";", 0, {7},
         {{"CS", "1 samples"}}},
        {"header entry without ';'", "|CS,1,1," + Floats({7}) + ";|NO,1,2", 0, {7}, {{"CS", "1 samples"}}},
        {"non-numeric count", "|CF,2,1,1;|CS,1,1x,1," + two + ";", 2, {}, {{"CF", "2,1,1 (FAMOS Version 3)"}}},
        {"count beyond the bytes", "|CS,1,3," + two + ";", 0, {}, {}},
        {"byte count below the buffer field", "|CF,2,1,1;|CS,1,1,1," + two + ";", 2, {},
         {{"CF", "2,1,1 (FAMOS Version 3)"}}},
        {"data entry without ';'", "|CS,1,2," + two, 0, {}, {}},
        {"too few commas", "|CF,2,1,1;|CS,1,10;", 2, {}, {{"CF", "2,1,1 (FAMOS Version 3)"}}},
        {"data entry of no samples", "|CS,,0,;", 0, {}, {{"CS", "0 samples"}}, "The data entry holds no samples"},
        {"version 2 entry of no samples", "|CF,2,1,1;|CS,1,2,1,;", 2, {},
         {{"CF", "2,1,1 (FAMOS Version 3)"}, {"CS", "0 samples"}}, "The data entry holds no samples"},
        {"no samples after samples", "|CS,1,1," + Floats({7}) + ";|CS,1,0,;", 0, {},
         {{"CS", "1 samples"}, {"CS", "0 samples"}}, "The data entry holds no samples"},
    };
    for (const Case& c : cases) {
        TDSFReader r;
        // Reading succeeds even for the damaged entries; what was wrong shows in the missing
        // samples, the shorter header or the refusal reason. Callers cannot take true to mean that
        // there are samples.
        EXPECT_TRUE(Read(r, Write(c.bytes))) << c.name;
        EXPECT_EQ(r.Version(), c.version) << c.name;
        EXPECT_EQ(Samples(r), c.samples) << c.name;
        EXPECT_EQ(r.Samples(), int32_t(c.samples.size())) << c.name;
        std::vector<std::pair<QString, QString>> header;
        // The pairs stay in file order and keep repeated keys, since a file with two "CS" entries
        // must list both although only the later one supplies the samples.
        for (const TDSFKeyItem& h : r.Header())
            header.emplace_back(h.Key, h.Par);
        EXPECT_EQ(header, c.header) << c.name;
        // None of the cases has a "CD" entry, so the interval stays 0.
        EXPECT_EQ(r.SampleInterval(), 0) << c.name;
        EXPECT_EQ(r.Unsupported(), !c.refused.isEmpty()) << c.name;
        EXPECT_EQ(r.UnsupportedReason(), c.refused) << c.name;
        EXPECT_TRUE(FMessages.isEmpty()) << c.name;
    }
}

// A writer's layout: the byte count padded with blanks, the buffer field
// too, and the ";" the last byte but one.
QByteArray PaddedFile(int samples)
{
    QByteArray data;
    for (int i = 0; i < samples; ++i)
        data += Floats({float(i) * 0.5f - 100});
    const QByteArray buffer = "         1,";
    // The count covers the padded buffer field as well as the data. For 2402 samples that is 11 +
    // 9608 = 9619, padded on the left to ten characters.
    const QByteArray count = QByteArray::number(buffer.size() + data.size()).rightJustified(10, ' ');
    return "|CF,2,1,1;\r\n|CD,2,  30,  2.5E-6, 1, s, 0, 0, 0;\r\n|CP,1,  20,  1,  4,  7,  32,  0,  0, 1,  0;\r\n"
           "|CS,1," + count + "," + buffer + data + ";\n";
}

TEST_F(Readers, FamosPaddedBufferFieldAndInterval)
{
    const QByteArray file = PaddedFile(2402);
    // Checks the fixture before the reader: if the padding were lost, the test would pass without
    // covering the padded form.
    ASSERT_TRUE(file.contains("|CS,1,      9619,         1,"));
    TDSFReader r;
    ASSERT_TRUE(Read(r, Write(file)));
    ASSERT_EQ(r.Samples(), 2402);
    EXPECT_EQ(r.Data().front(), -100.0f);
    // The last sample has index 2401, and 2401 * 0.5 - 100 = 1100.5; a wrong start or length of
    // the data would shift one of the two ends.
    EXPECT_EQ(r.Data().back(), 1100.5f);
    EXPECT_DOUBLE_EQ(r.SampleInterval(), 2.5e-6);
    EXPECT_TRUE(r.IntervalKnown());
    EXPECT_FALSE(r.Unsupported());
    EXPECT_EQ(r.Header().back().Par, QStringLiteral("2402 samples"));
}

TEST_F(Readers, FamosEntriesApartByRunsOfBlanks)
{
    // Values whose bits must survive: signed zero, the smallest subnormal,
    // the largest float, a NaN with a payload.
    std::vector<float> values = {0.25f, -0.0f, 1e-45f, 3.4028235e38f, -1.5e-7f, 1e6f};
    const uint32_t nanBits = 0x7FC01234;
    float nan;
    std::memcpy(&nan, &nanBits, 4);
    values.push_back(nan);
    QByteArray data;
    for (float v : values)
        data += Floats({v});
    TDSFReader r;
    ASSERT_TRUE(Read(r, Write(BlankSeparatedFamos(data))));
    ASSERT_EQ(r.Samples(), int32_t(values.size()));
    // Bits are compared because == would fail for the NaN, which is unequal to itself, and would
    // accept 0 in place of -0.
    EXPECT_EQ(std::memcmp(r.Data().data(), values.data(), values.size() * 4), 0);
    EXPECT_DOUBLE_EQ(r.SampleInterval(), 2.5e-6);
    EXPECT_FALSE(r.Unsupported());
    QStringList keys;
    for (const TDSFKeyItem& h : r.Header())
        keys << h.Key;
    EXPECT_EQ(keys, (QStringList{"CF", "CK", "NO", "NT", "CC", "CP", "CD", "CS"}));
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(Readers, FamosOtherNumberFormatsAreRefused)
{
    const QByteArray data = Floats({1, 2});
    // The second number of "CP" selects the format and the third gives the bits that appear in the
    // reason. Formats 3 and 4 both end in the same 16-bit wording, and a format without a name of
    // its own is quoted by number.
    struct Case {
        const char* cp;
        QString reason;
    } cases[] = {
        {"2,  4,  16", "16-bit integer samples are not supported"},
        {"2,  3,  16", "16-bit integer samples are not supported"},
        {"8,  8,  64", "64-bit floating-point samples are not supported"},
        {"1,  2,  8", "8-bit integer samples are not supported"},
        {"2,  11,  16", "Digital samples are not supported"},
        {"4,  6,  32", "32-bit integer samples are not supported"},
        {"4,  9,  32", "Samples of number format 9 are not supported"},
        {"x,  7,  32", ""},
    };
    for (const Case& c : cases) {
        TDSFReader r;
        EXPECT_TRUE(Read(r, Write(BlankSeparatedFamos(data, c.cp)))) << c.cp;
        // Checked apart from the reason, because an unreadable "CP" field refuses the samples with
        // an empty reason.
        EXPECT_TRUE(r.Unsupported()) << c.cp;
        EXPECT_EQ(r.UnsupportedReason(), c.reason) << c.cp;
        EXPECT_EQ(r.Samples(), 0) << c.cp;
        EXPECT_TRUE(r.Data().empty()) << c.cp;
    }
}

TEST_F(Readers, FamosEveryPrefixIsRefusedCleanly)
{
    const QByteArray file = PaddedFile(5);
    // Searching from the end finds the ";" that closes the data entry, even if a data byte happens
    // to have the same value. Only the final line feed follows it.
    const qsizetype csEnd = file.lastIndexOf(';') + 1;
    for (qsizetype n = 0; n <= file.size(); ++n) {
        TDSFReader r;
        const bool ok = Read(r, Write(file.left(n)));
        // Only the empty file fails to read; a single byte is enough for success, though it yields
        // no samples.
        EXPECT_EQ(ok, n > 0) << n;
        // The samples appear once the closing ";" is there. A prefix holding all the data but not
        // that byte still gives 0, so a truncated entry does not pass for a complete one.
        EXPECT_EQ(r.Samples(), n >= csEnd ? 5 : 0) << n;
        EXPECT_EQ(r.Data().size(), size_t(r.Samples())) << n;
    }
}

TEST_F(Readers, FamosFileErrors)
{
    TDSFReader r;
    const QString missing = FDir.filePath("missing.dsf");
    EXPECT_FALSE(Read(r, missing));
    // The message names the file before the system's reason, while FailureReason leaves the path
    // out, for callers that show it themselves.
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("E: File open error: ") + missing + " (No such file or directory)"});
    EXPECT_EQ(r.FailureReason(), "File open error: No such file or directory");
    // An empty file is refused without a message, so the return value is the only sign of it.
    EXPECT_FALSE(Read(r, Write(QByteArray())));
    EXPECT_TRUE(FMessages.isEmpty());
    // A second read starts empty.
    ASSERT_TRUE(Read(r, Write("|CS,1,1," + Floats({4}) + ";")));
    // The second file has no data entry; the sample 4 and the "CS" entry of the file before must
    // be gone, leaving "CN" alone in the header.
    ASSERT_TRUE(Read(r, Write("|CN,1;")));
    EXPECT_EQ(r.Samples(), 0);
    EXPECT_EQ(r.Header().size(), 1u);
}

} // namespace
