/*
 * Exercises the one-based vector classes for float, boolean and 32-bit integer elements, first in
 * memory and then through files. The in-memory tests fill a vector with 1, 2, 3 and so on, apply
 * an operation and compare the whole contents, including ranges that are clipped or refused. The
 * file tests save through TFile and compare the raw bytes, then load them back, so the stored
 * layout is pinned independently of the loading code. Damaged input is written byte by byte and
 * has to make Load return false.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/fileclas.h"
#include "dsp/mtrxclas.h"

namespace {

// Indices run from 1 to Dimensions() inclusive, so a vector of dimension 0 gives an empty result.
std::vector<float> Values(const TSingleVector& v)
{
    std::vector<float> r;
    for (int32_t i = 1; i <= v.Dimensions(); ++i)
        r.push_back(v.GetAt(i));
    return r;
}

TEST(MtrxClas, MoveAndClearMovesAndClearsOutsideTheDestination)
{
    struct Case {
        int32_t source, dest, len;
        std::vector<float> expected;
    };
    // Fill has put 1 to 8 into the vector. In the last case source 6 leaves three elements and
    // destination 7 leaves room for two, so 6 and 7 are moved and everything before them is
    // cleared.
    const Case cases[] = {
        {3, 1, 4, {3, 4, 5, 6, 0, 0, 0, 0}},  // overlapping move down
        {1, 3, 4, {0, 0, 1, 2, 3, 4, 0, 0}},  // overlapping move up
        {1, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {6, 7, 5, {0, 0, 0, 0, 0, 0, 6, 7}},  // clipped at the end
    };
    for (const Case& c : cases) {
        TSingleVector v(8);
        v.Fill();
        v.MoveAndClear(c.source, c.dest, c.len);
        EXPECT_EQ(Values(v), c.expected) << c.source << "," << c.dest << "," << c.len;
    }
}

TEST(MtrxClas, BooleanVectorQueries)
{
    TBooleanVector v(5);
    int32_t lo = -1, hi = -1;
    EXPECT_FALSE(v.GetMinMaxTrueIndices(lo, hi));
    v.SetAt(2, true);
    v.SetAt(4, true);
    ASSERT_TRUE(v.GetMinMaxTrueIndices(lo, hi));
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 4);
    EXPECT_EQ(v.TrueCount(), 2);
    TBooleanVector copy = v.CreateCopy();
    EXPECT_TRUE(copy.IsEqual(v));
    copy.SetAt(1, true);
    EXPECT_FALSE(copy.IsEqual(v));
    // Both hold only false values, so the differing dimension alone makes them unequal.
    EXPECT_FALSE(TBooleanVector(4).IsEqual(TBooleanVector(5)));
}

TEST(MtrxClas, SingleVectorOperations)
{
    TSingleVector v(10);
    const float data[] = {7, 8, 9, 10, 11};
    v.SetData(data, 9, 5);  // only two fit
    EXPECT_EQ(v.GetAt(8), 0);
    EXPECT_EQ(v.GetAt(9), 7);
    EXPECT_EQ(v.GetAt(10), 8);
    v.SetData(data, 11, 1);  // outside: nothing
    v.SetData(data, 0, 1);

    TSingleVector empty(0);
    // Starting at 1 shows that an empty vector still writes 0 to both results.
    float mn = 1, mx = 1;
    empty.GetMinMax(mn, mx);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 0);
    empty.Fill();
    empty.Clear();
    EXPECT_EQ(empty.Data(), nullptr);

    TSingleVector r(4);
    r.Fill();
    // Growing keeps the leading elements and zeroes the new ones; shrinking cuts off the tail.
    r.Reset(6);
    EXPECT_EQ(Values(r), (std::vector<float>{1, 2, 3, 4, 0, 0}));
    r.Reset(2);
    EXPECT_EQ(Values(r), (std::vector<float>{1, 2}));

    TSingleVector a(3), b(3), c(4);
    a.Fill();
    b.Fill();
    EXPECT_TRUE(a.Add(b));
    EXPECT_EQ(Values(a), (std::vector<float>{2, 4, 6}));
    EXPECT_FALSE(a.Sub(c));  // another dimension: refused
    EXPECT_EQ(Values(a), (std::vector<float>{2, 4, 6}));
    // Halving 2, 4, 6 gives 1, 2, 3, and the offset of -1 then gives 0, 1, 2.
    a.MultiplyByConst(0.5);
    a.AddOffset(-1);
    EXPECT_EQ(Values(a), (std::vector<float>{0, 1, 2}));
    a.GetMinMax(mn, mx);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 2);

    // CopyFrom refuses a vector of another size instead of over-reading it.
    TSingleVector big(8);
    big.Fill();
    TSingleVector small(2);
    EXPECT_FALSE(big.CopyFrom(small));
    EXPECT_EQ(big.GetAt(8), 8);
    big.Assign(small);
    EXPECT_EQ(big.Dimensions(), 2);

    TLongintVector l(3);
    l.Fill();
    EXPECT_EQ(l.GetAt(3), 3);
    // Four bytes of dimension plus three elements of four bytes.
    EXPECT_EQ(l.SizeOnFile(), 16);
}

class MtrxClasFile : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(name); }
    void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Each test gets its own fixture object and so its own directory, which is removed along with
    // it.
    QTemporaryDir dir;
};

TEST_F(MtrxClasFile, SaveWritesDimensionAndElementsLittleEndian)
{
    TSingleVector v(3);
    v.SetAt(1, 1.0f);
    v.SetAt(2, -2.0f);
    v.SetAt(3, 0.5f);
    {
        // The enclosing block ends the writer's lifetime before the bytes are read back.
        TFile f(Path("v.bin"));
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(v.Save(f));
    }
    QFile raw(Path("v.bin"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll().toHex(),
              QByteArray("03000000"
                         "0000803f"
                         "000000c0"
                         "0000003f"));

    TBooleanVector b(3);
    b.SetAt(2, true);
    TLongintVector l(2);
    l.SetAt(1, -2);
    {
        TFile f(Path("bl.bin"));
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(b.Save(f));
        ASSERT_TRUE(l.Save(f));
    }
    QFile raw2(Path("bl.bin"));
    ASSERT_TRUE(raw2.open(QIODevice::ReadOnly));
    // Booleans take one byte each, and the second vector follows without padding: 4 + 3 bytes,
    // then 4 + 8.
    EXPECT_EQ(raw2.readAll().toHex(), QByteArray("03000000000100"
                                                 "02000000feffffff00000000"));

    TFile f(Path("bl.bin"));
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    TBooleanVector b2;
    TLongintVector l2;
    // The blocks carry no element type, so they must be loaded in the order they were saved.
    ASSERT_TRUE(b2.Load(f));
    ASSERT_TRUE(l2.Load(f));
    EXPECT_TRUE(b2.IsEqual(b));
    EXPECT_EQ(l2.GetAt(1), -2);
    EXPECT_EQ(l2.Dimensions(), 2);
    TSingleVector past;
    EXPECT_FALSE(past.Load(f));  // at the end
}

TEST_F(MtrxClasFile, LoadRefusesDamagedDimensions)
{
    const QByteArray cases[] = {
        QByteArray::fromHex("ffffff7f0000803f"),  // 2^31-1 elements in 4 bytes
        QByteArray::fromHex("feffffff"),          // negative
        QByteArray::fromHex("020000000000803f"),  // one element short
        QByteArray::fromHex("0300"),              // short dimension
    };
    for (const QByteArray& bytes : cases) {
        // Opening for writing truncates the file, so a shorter case leaves no bytes of the
        // previous one behind.
        WriteBytes(Path("bad.bin"), bytes);
        TFile f(Path("bad.bin"));
        ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
        TSingleVector v(4);
        EXPECT_FALSE(v.Load(f)) << bytes.toHex().constData();
        // The earlier size of 4 must not survive a failed load; 2 is the dimension claimed by the
        // case that is one element short.
        EXPECT_LE(v.Dimensions(), 2);
    }
}

}  // namespace
