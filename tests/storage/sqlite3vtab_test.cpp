/*
 * Exercises the bulk transfer of record arrays from memory into an SQLite table by way of a
 * virtual table. The fixture sets up the column layout from the record's description, ties it to a
 * connection and table name, creates the base table and then initialises the virtual table, in
 * that order. Tests pass records to WriteExternalData and read the base table back as text. The
 * remaining tests cover read-only access, transactions, keys, and what happens when the virtual
 * table, its owner or the connection goes away first.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "storage/sqlite3vtab.h"

namespace {

// The row type decides which masked columns carry a value: A for type 1, B for type 2, neither for
// type 3. The other columns are written for each type.
struct TRowRec {
    uint8_t SetType = 0;  // row type: the first byte
    int32_t A = 0;
    int32_t B = 0;
    int64_t C = 0;
    uint32_t U = 0;
    QString S;
    QByteArray Data;
    static void DescribeType(TTypeBuilder<TRowRec>& b)
    {
        b.Name("TRowRec");
        b.Field<&TRowRec::SetType>("SetType", StorageAttribute("SetType"));
        b.Field<&TRowRec::A>("A", StorageAttribute("A", {1}));
        b.Field<&TRowRec::B>("B", StorageAttribute("B", {2}));
        b.Field<&TRowRec::C>("C", StorageAttribute("C"));
        b.Field<&TRowRec::U>("U", StorageAttribute("U"));
        b.Field<&TRowRec::S>("S", StorageAttribute("S"));
        b.Field<&TRowRec::Data>("Data", StorageAttribute("Data"));
    }
};

struct TKeyRec {
    int32_t ID = 0;
    double X = 0;
    static void DescribeType(TTypeBuilder<TKeyRec>& b)
    {
        b.Name("TKeyRec");
        b.Field<&TKeyRec::ID>("ID", StorageAttribute("ID", {TStorageFlag::sfPrimaryKey, TStorageFlag::sfAutoInc}));
        b.Field<&TKeyRec::X>("X", StorageAttribute("X"));
    }
};

// Provides a base table "rows", its virtual table and three records with the row types 1, 2 and 3.
class SQLiteVTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.OpenDatabase(dir.filePath("v.db")));
        // The layout has to exist before CreateTable, which builds the base table's columns from
        // it, and the connection has to be open before Setup receives its handle.
        TRecordStorageInfo<TRowRec>::InitVirtualTable(vt);
        vt.Setup(db.DB(), "rows");
        ASSERT_TRUE(vt.CreateTable());
        ASSERT_TRUE(vt.VTInit()) << db.GetLastErrorStr().toStdString();
        // C lies above 32 bits and U above the signed 32-bit limit, so narrowing or a wrong sign
        // would show. Record 0 has empty text and record 1 an empty blob, so each of these cases
        // meets a filled one in another row.
        for (int i = 0; i < 3; ++i) {
            TRowRec r;
            r.SetType = static_cast<uint8_t>(i + 1);
            r.A = 10 + i;
            r.B = 20 + i;
            r.C = (int64_t(1) << 40) + i;
            r.U = 4000000000u + static_cast<uint32_t>(i);
            r.S = i == 0 ? QString() : QString::fromUtf8("µ%1").arg(i);
            r.Data = i == 1 ? QByteArray() : QByteArray(5, char('a' + i));
            recs.push_back(r);
        }
    }
    void TearDown() override
    {
        // The virtual table is dropped and its module unregistered while the connection is still
        // open.
        vt.DropAndUnregister();
        db.CloseDatabase();
    }
    // The default of -1 keeps a failed query apart from an empty table.
    int64_t Rows() { return db.GetTableValue("select count(*) from rows", -1); }
    // Returns one line per row. SQLite's quote() writes NULL, text and blobs differently, so a
    // NULL cannot pass for an empty value, and ordering by rowid makes two dumps comparable.
    QStringList Dump()
    {
        QStringList out;
        TSQLiteQuery q;
        // ASSERT macros return without a value and so cannot be used in a function that returns
        // one; hence EXPECT.
        EXPECT_TRUE(q.Prepare(db.DB(), "select quote(SetType),quote(A),quote(B),quote(C),quote(U),quote(S),"
                                       "quote(Data) from rows order by rowid"));
        while (q.StepRow()) {
            QStringList row;
            for (int i = 0; i < 7; ++i)
                row << q.ColumnString(i);
            out << row.join('|');
        }
        return out;
    }
    QTemporaryDir dir;
    TSQLiteConnection db;
    TVirtualTableArray vt;
    std::vector<TRowRec> recs;
};

}  // namespace

TEST_F(SQLiteVTab, NoRecordsWritesNothing)
{
    EXPECT_TRUE(vt.WriteExternalData(nullptr, 0, false));
    EXPECT_EQ(Rows(), 0);
    // A null pointer is accepted only together with a count of zero.
    EXPECT_FALSE(vt.WriteExternalData(nullptr, 2, false));
}

TEST_F(SQLiteVTab, ByValueAndByReferenceGiveTheSameRows)
{
    ASSERT_TRUE(vt.WriteExternalData(recs.data(), 3, false)) << db.GetLastErrorStr().toStdString();
    // The step is the distance from one array entry to the next: the size of a record for an array
    // of records, the size of a pointer for an array of pointers.
    EXPECT_EQ(vt.StepSize(), static_cast<int32_t>(sizeof(TRowRec)));
    const QStringList byValue = Dump();
    ASSERT_TRUE(db.ExecSQL("delete from rows"));
    // These point into recs, which must not grow or shrink while they are in use.
    std::vector<const TRowRec*> ptrs{&recs[0], &recs[1], &recs[2]};
    ASSERT_TRUE(vt.WriteExternalData(ptrs.data(), 3, true));
    EXPECT_EQ(vt.StepSize(), static_cast<int32_t>(sizeof(void*)));
    EXPECT_EQ(Dump(), byValue);
    ASSERT_EQ(byValue.size(), 3);
    // Row types 1, 2, 3: A only for row 1, B only for row 2; the unsigned
    // 32-bit value positive; empty text and blob as NULL.
    EXPECT_EQ(byValue[0].toStdString(), "1|10|NULL|1099511627776|4000000000|NULL|X'6161616161'");
    // C is 2^40 + 1 = 1099511627777. B shows 21 because row type 2 is in its mask; A's 11 is
    // masked out.
    EXPECT_EQ(byValue[1].toStdString(), "2|NULL|21|1099511627777|4000000001|'µ1'|NULL");
    // Type 3 is in neither mask, so the 12 and 22 held by the record do not appear. The blob is
    // five times 'c', which is 63 in hex.
    EXPECT_EQ(byValue[2].toStdString(), "3|NULL|NULL|1099511627778|4000000002|'µ2'|X'6363636363'");
}

// Compares the two ways of writing a record, which agree except for masked columns and empty text.
TEST_F(SQLiteVTab, BulkPathAgreesWithDirectBinding)
{
    ASSERT_TRUE(vt.WriteExternalData(recs.data(), 1, false));
    // Make row 1 carry every column, then bind the same record directly.
    TSQLiteRecordInfo& info = vt.RecordInfo();
    TSQLiteQuery ins;
    ASSERT_TRUE(ins.Prepare(db.DB(), info.SQLInsert("rows")));
    // Direct binding writes the used fields without looking at the record's row type, so B's 20 is
    // stored although record 0 is of type 1.
    info.BindRecord(ins, &recs[0]);
    ASSERT_TRUE(ins.ExecAndReset());
    const QStringList d = Dump();
    ASSERT_EQ(d.size(), 2);
    // The masked column B is NULL on the bulk path only; an empty text is
    // NULL there and an empty text when bound.
    EXPECT_EQ(d[0].toStdString(), "1|10|NULL|1099511627776|4000000000|NULL|X'6161616161'");
    EXPECT_EQ(d[1].toStdString(), "1|10|20|1099511627776|4000000000|''|X'6161616161'");
}

TEST_F(SQLiteVTab, VirtualTableIsReadOnly)
{
    // Makes the records visible through the virtual table without copying them to the base table;
    // the query below counts them in memory.
    vt.SetData(recs.data(), 3, false);
    EXPECT_EQ(db.GetTableValue("select count(*) from temp.tmp_rows", -1), 3);
    EXPECT_FALSE(db.ExecSQL("insert into temp.tmp_rows(A) values(1)"));
    EXPECT_FALSE(db.ExecSQL("update temp.tmp_rows set A = 1"));
    EXPECT_FALSE(db.ExecSQL("delete from temp.tmp_rows"));
    EXPECT_FALSE(db.ExecSQL("alter table temp.tmp_rows rename to other"));
    // The refused statements changed nothing, so the same three records are still seen.
    EXPECT_EQ(db.GetTableValue("select count(*) from temp.tmp_rows", -1), 3);
}

TEST_F(SQLiteVTab, InitTwiceDropAndInitAgain)
{
    // SetUp has already initialised the table; a repeated call succeeds and leaves it valid.
    EXPECT_TRUE(vt.VTInit());
    EXPECT_TRUE(vt.VTValid());
    ASSERT_TRUE(vt.WriteExternalData(recs.data(), 3, false));
    EXPECT_TRUE(vt.VTDrop());
    EXPECT_FALSE(vt.VTValid());
    EXPECT_FALSE(db.TableExists("tmp_rows"));
    // Once dropped, the object refuses transfers until VTInit has been called again.
    EXPECT_FALSE(vt.WriteExternalData(recs.data(), 3, false));
    EXPECT_TRUE(vt.VTInit());
    EXPECT_TRUE(vt.WriteExternalData(recs.data(), 3, false));
    // Dropping the virtual table leaves the base table alone: three rows from before and three
    // from after make 6.
    EXPECT_EQ(Rows(), 6);
}

TEST_F(SQLiteVTab, TransferRunsInTheCallersTransaction)
{
    // The transfer must not commit by itself, or the rollback below could not remove its rows.
    ASSERT_TRUE(db.BeginTransaction());
    ASSERT_TRUE(vt.WriteExternalData(recs.data(), 3, false));
    EXPECT_EQ(Rows(), 3);
    ASSERT_TRUE(db.Rollback());
    EXPECT_EQ(Rows(), 0);
    // The base table may refuse a batch; nothing of it is kept.
    ASSERT_TRUE(db.ExecSQL("create unique index u on rows(C)"));
    // The third record now repeats the first one's C, so the index refuses it after two rows have
    // gone in. The count of 0 shows that those two were undone.
    recs[2].C = recs[0].C;
    EXPECT_FALSE(vt.WriteExternalData(recs.data(), 3, false));
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(vt.WriteExternalData(recs.data(), 2, false));
    EXPECT_EQ(Rows(), 2);
}

// Covers keys assigned by SQLite and keys taken from the records. Each array object has its own
// block, so it is destroyed while the connection is still open.
TEST(SQLiteVTabKeys, PrimaryKeyRecordAndUnregister)
{
    QTemporaryDir dir;
    TSQLiteConnection db;
    ASSERT_TRUE(db.OpenDatabase(dir.filePath("k.db")));
    {
        TVirtualTableArray vt;
        TRecordStorageInfo<TKeyRec>::InitVirtualTable(vt);
        vt.Setup(db.DB(), "keys");
        ASSERT_TRUE(vt.CreateTable());
        // Narrowed after CreateTable, so the base table still has its ID column, and before
        // VTInit. Transfers then supply X alone.
        vt.RecordInfo().SetUsedFields(QStringList{"X"});
        ASSERT_TRUE(vt.VTInit()) << db.GetLastErrorStr().toStdString();
        // Both IDs are 0 and would collide if they were written. As ID is left out, SQLite assigns
        // 1 and 2.
        TKeyRec r[2] = {{0, 1.5}, {0, 2.5}};
        ASSERT_TRUE(vt.WriteExternalData(r, 2, false));
        EXPECT_EQ(db.GetTableValue("select max(ID) from keys", 0), 2);
    }
    {
        // Every column used: the key declaration is taken by the virtual
        // table too, and the keys come from the records.
        TVirtualTableArray vt;
        TRecordStorageInfo<TKeyRec>::InitVirtualTable(vt);
        vt.Setup(db.DB(), "keys2");
        ASSERT_TRUE(vt.CreateTable());
        ASSERT_TRUE(vt.VTInit()) << db.GetLastErrorStr().toStdString();
        TKeyRec r[2] = {{5, 1.5}, {6, 2.5}};
        ASSERT_TRUE(vt.WriteExternalData(r, 2, false));
        // 5 + 6 = 11 proves that the keys came from the records; assigned ones would sum to 3.
        EXPECT_EQ(db.GetTableValue("select sum(ID) from keys2", 0), 11);
    }
    // Destroyed: the module is gone with the table.
    EXPECT_FALSE(db.ExecSQL("create virtual table temp.again using vtmod_keys"));
    // The rows outlive the object that wrote them: 1.5 + 2.5 = 4.
    EXPECT_EQ(db.GetTableValue("select sum(X) from keys", 0), 4);
}

TEST(SQLiteVTabKeys, ConnectionClosedFirstIsSafe)
{
    QTemporaryDir dir;
    // Held by pointer so that the connection can be destroyed ahead of the table object, the
    // reverse of the usual order.
    auto db = std::make_unique<TSQLiteConnection>();
    ASSERT_TRUE(db->OpenDatabase(dir.filePath("c.db")));
    TVirtualTableArray vt;
    TRecordStorageInfo<TKeyRec>::InitVirtualTable(vt);
    vt.Setup(db->DB(), "keys");
    ASSERT_TRUE(vt.CreateTable());
    ASSERT_TRUE(vt.VTInit());
    TKeyRec r[1] = {{1, 1.0}};
    ASSERT_TRUE(vt.WriteExternalData(r, 1, false));
    // The transfer statement keeps the closed connection alive until the
    // table object lets go of it; the object must not use the handle after.
    db->CloseDatabase();
    db.reset();
    // Called after the connection object is gone; it also clears the stored handle, so the calls
    // below report failure instead of using it.
    vt.VTDrop();
    EXPECT_EQ(vt.SQLDB(), nullptr);
    EXPECT_FALSE(vt.VTInit());
    EXPECT_FALSE(vt.WriteExternalData(r, 1, false));
}
