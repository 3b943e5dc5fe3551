/*
 * Checks how described record types become storage columns, metadata and SQL text, and how records
 * then pass through prepared SQLite statements. The DescribeType functions are the input: the walk
 * tests inspect the flattened field list built from them, the meta tests the per-column attribute
 * values, and the record-info tests the generated statements. The fixture tests run such
 * statements in a database file of their own and compare what comes back. Many expectations depend
 * on the order in which the record types describe their fields, so a change to a description
 * shifts indexes, offsets and SQL texts further down.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QTemporaryDir>
#include <clocale>

#include "storage/sqlite3rec.h"
#include "storage/storage_gen.h"

namespace {

using SF = TStorageFlag;

enum class TShade : uint8_t { shNone, shLight, shDark };

// Inner part of TAllKinds. A gives no rows and so takes over the rows of the enclosing field,
// while B has its own mask, and the walk test compares the two.
struct TInner {
    int16_t A = 0;
    double B = 0;
    static void DescribeType(TTypeBuilder<TInner>& b)
    {
        b.Name("TInner");
        b.Field<&TInner::A>("A", StorageAttribute("A"), StorageMetaUnit("[a]"));
        b.Field<&TInner::B>("B", StorageAttribute::WithMask("B", StorageRows({2})));
    }
};

// Description order is column order, and tests index into it: the scalar columns take 0 to 12, the
// PA elements 13 to 28, S_A and S_B 29 and 30. A stored field added or moved here needs those
// numbers adjusted.
struct TAllKinds {
    int32_t ID = 0;
    int16_t I16 = 0;
    uint16_t U16 = 0;
    uint32_t U32 = 0;
    int64_t I64 = 0;
    float F = 0;
    double D = 0;
    bool Flag = false;
    TShade Shade = TShade::shNone;
    QString S;
    QByteArray Bytes;
    std::vector<uint8_t> Vec;
    int32_t NotStored = 0;
    int16_t Opt = 0;
    double PA[16] = {};
    TInner Sub;
    static void DescribeType(TTypeBuilder<TAllKinds>& b)
    {
        b.Name("TAllKinds");
        b.Field<&TAllKinds::ID>("ID", StorageAttribute("ID", {SF::sfPrimaryKey, SF::sfAutoInc}));
        b.Field<&TAllKinds::I16>("I16", StorageAttribute("I16"));
        b.Field<&TAllKinds::U16>("U16", StorageAttribute("U16"));
        b.Field<&TAllKinds::U32>("U32", StorageAttribute("U32", {SF::sfUnique}));
        b.Field<&TAllKinds::I64>("I64", StorageAttribute("I64"));
        b.Field<&TAllKinds::F>("F", StorageAttribute("F"));
        b.Field<&TAllKinds::D>("D", StorageAttribute("D"), StorageMetaUnit("[s]"));
        b.Field<&TAllKinds::Flag>("Flag", StorageAttribute("Flag"));
        b.Field<&TAllKinds::Shade>("Shade", StorageAttribute("Shade"));
        b.Field<&TAllKinds::S>("S", StorageAttribute("S"));
        b.Field<&TAllKinds::Bytes>("Bytes", StorageAttribute("Bytes"));
        b.Field<&TAllKinds::Vec>("Vec", StorageAttribute("Vec"));
        // Described without a StorageAttribute, so it yields no column and takes no index in the
        // field list, although its bytes still count in the record size.
        b.Field<&TAllKinds::NotStored>("NotStored");
        b.Field<&TAllKinds::Opt>("Opt", StorageAttribute("Opt", {SF::sfOptional}));
        // sfArrayOffset1 starts the numbering at 1, so PA[0] becomes PA1_mV and PA[15] becomes
        // PA16_mV. The optional flag applies to each of the 16 elements.
        b.Field<&TAllKinds::PA>("PA", StorageAttribute("PA%d_mV", {SF::sfArrayOffset1, SF::sfOptional}),
                                StorageMetaAttribute("Parameter", "PA%d_mV"), StorageMetaUnit("[mV]"));
        // The name serves as a prefix for the inner columns, giving S_A and S_B. Rows 1 and 2 and
        // the tag 7 are handed down to inner fields that set none themselves.
        b.Field<&TAllKinds::Sub>("Sub", StorageAttribute("S_", {1, 2}, {SF::sfSubrecord}, 7),
                                 StorageMetaUnit("u:"));
    }
};

// Without sfArrayOffset1 the numbers start at 0. Grid is flattened row by row, so Grid[i][j] is
// column G(2*i+j) and Grid[1][1] is G3.
struct TZeroBased {
    int16_t PAx[3] = {};
    int32_t Grid[2][2] = {};
    static void DescribeType(TTypeBuilder<TZeroBased>& b)
    {
        b.Name("TZeroBased");
        b.Field<&TZeroBased::PAx>("PAx", StorageAttribute("PA%d"));
        b.Field<&TZeroBased::Grid>("Grid", StorageAttribute("G%d"));
    }
};

// A string list has no column type, so setting up the record info for this type has to raise.
struct TBadField {
    QStringList L;
    static void DescribeType(TTypeBuilder<TBadField>& b)
    {
        b.Name("TBadField");
        b.Field<&TBadField::L>("L", StorageAttribute("L"));
    }
};

// Gives each test a new database file. Members are destroyed in reverse order, so the connection
// goes before the directory that holds its file; keep dir declared first.
struct SQLiteRecordTable : ::testing::Test {
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can count
        // on an open database.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.OpenDatabase(dir.filePath("r.db")));
    }
    QTemporaryDir dir;
    TSQLiteConnection db;
};

}  // namespace

TEST(StorageWalk, ArraysSubrecordsMasksAndTags)
{
    const TStoreFieldInfoList& l = TRecordStorageInfo<TAllKinds>::FieldInfo();
    QStringList names;
    l.GetAllFields(names);
    // 13 scalar columns, 16 array elements and 2 inner columns make 31; neither NotStored nor the
    // sub-record itself is counted.
    ASSERT_EQ(names.size(), 13 + 16 + 2);
    EXPECT_EQ(names.mid(0, 13), (QStringList{"ID", "I16", "U16", "U32", "I64", "F", "D", "Flag", "Shade", "S", "Bytes",
                                             "Vec", "Opt"}));
    EXPECT_EQ(names[13], "PA1_mV");
    EXPECT_EQ(names[28], "PA16_mV");
    EXPECT_EQ(names.mid(29), (QStringList{"S_A", "S_B"}));  // the sub-record itself is not a column
    const int32_t pa = static_cast<int32_t>(offsetof(TAllKinds, PA));
    // Each element is a field of its own, 8 bytes after the one before. Index holds the number
    // used in the name, so PA[0] has Index 1. A field described without rows has the mask -1, all
    // bits set.
    for (int i = 0; i < 16; ++i) {
        const TStorageFieldInfo& e = l[13 + i];
        EXPECT_EQ(e.Offset, pa + 8 * i);
        EXPECT_EQ(e.Index, i + 1);
        EXPECT_EQ(e.Size, 8);
        EXPECT_TRUE(e.Flags.Contains(SF::sfArrayElem));
        EXPECT_EQ(e.Mask, -1);
    }
    const TStorageFieldInfo& a = l[29];
    const TStorageFieldInfo& bb = l[30];
    EXPECT_EQ(a.Prefix, "S_");
    EXPECT_EQ(a.Mask, StorageRows({1, 2}));  // inherited
    EXPECT_EQ(bb.Mask, StorageRows({2}));    // its own
    EXPECT_EQ(a.Tag, 7);
    // Offsets of inner fields count from the start of the outer record, so one base pointer is
    // enough to reach every column.
    EXPECT_EQ(a.Offset, static_cast<int32_t>(offsetof(TAllKinds, Sub) + offsetof(TInner, A)));
    EXPECT_EQ(bb.Offset, static_cast<int32_t>(offsetof(TAllKinds, Sub) + offsetof(TInner, B)));
    QStringList opt, fixed;
    l.GetOptionalFields(opt);
    l.GetFixedFields(fixed);
    // Opt and the 16 PA elements are optional, which leaves 14 of the 31 columns fixed.
    EXPECT_EQ(opt.size(), 17);
    EXPECT_EQ(fixed.size() + opt.size(), names.size());

    // The raw walk reports the sub-record too, before its inner columns.
    QStringList walked;
    StorageAttribute::Traverse(TypeInfoOf<TAllKinds>(), [&](const TStorageFieldInfo& i, const TFieldDesc&) {
        walked << i.Name;
    });
    // Index 29 is where Sub starts here as well, which shows that the raw walk leaves out
    // NotStored too.
    EXPECT_EQ(walked.mid(29), (QStringList{"S_", "S_A", "S_B"}));
}

TEST(StorageWalk, ZeroBasedAndMultiDimensionalArrays)
{
    const TStoreFieldInfoList l = TStoreFieldInfoList::Build(TypeInfoOf<TZeroBased>());
    QStringList names;
    l.GetAllFields(names);
    EXPECT_EQ(names, (QStringList{"PA0", "PA1", "PA2", "G0", "G1", "G2", "G3"}));
    // Neighbouring int16_t elements lie 2 bytes apart.
    EXPECT_EQ(l[1].Offset - l[0].Offset, 2);
    // Index 6 is G3, after three PAx columns and G0 to G2; its offset within Grid is 3 * 4 = 12
    // bytes.
    EXPECT_EQ(l[6].Offset, static_cast<int32_t>(offsetof(TZeroBased, Grid) + 12));
}

// Covers two places that raise: the walk itself, when given a plain integer instead of a described
// record, and the record setup, when a field's type has no column kind.
TEST(StorageWalk, MalformedDescriptionsRaise)
{
    try {
        StorageAttribute::Traverse(TypeInfoOf<int32_t>(), [](const TStorageFieldInfo&, const TFieldDesc&) {});
        // Reached only if nothing was thrown. FAIL returns from the test instead of throwing, so
        // the handler below cannot swallow it.
        FAIL();
    } catch (const EStorageError& e) {
        EXPECT_TRUE(e.Message().startsWith("Unsupported storage for type ")) << e.what();
    }
    TSQLiteRecordInfo info;
    try {
        TRecordStorageInfo<TBadField>::InitRecordInfo(info);
        FAIL();
    } catch (const EStorageError& e) {
        // The message calls the field's type TStrings although the member is a QStringList; the
        // exact text is part of the expectation.
        EXPECT_EQ(e.Message(), "Unhandled type for field TStrings");
    }
}

TEST(StorageNames, FormatAndNumbers)
{
    EXPECT_EQ(FormatStorageName("PA%d_mV", 3), "PA3_mV");
    // As in printf, a doubled percent sign gives a single one, and %d takes the number.
    EXPECT_EQ(FormatStorageName("100%%_%d", 2), "100%_2");
    // A name without a placeholder ignores the number.
    EXPECT_EQ(FormatStorageName("Plain", 2), "Plain");
}

TEST(StorageMeta, CollectsPublicValuesFormatsAndPrefixes)
{
    TStorageMetaTable m;
    m.Init<TAllKinds>();
    EXPECT_EQ(m.GetValue("D", "Unit").toString(), "[s]");
    // Column and attribute names are both looked up without regard to case.
    EXPECT_EQ(m.GetValue("pa3_mv", "unit").toString(), "[mV]");
    // Not a public meta attribute: not collected by default.
    EXPECT_FALSE(m.GetValue("PA3_mV", "Parameter").isValid());
    // Inner column: the prefix row's value comes first.
    EXPECT_EQ(m.GetValue("S_A", "Unit").toString(), "u:[a]");
    // The mask of a column with rows is offered as the attribute SetTypes; S_A shows the rows it
    // inherited from Sub.
    EXPECT_EQ(m.GetValue("S_A", "SetTypes").toInt(), StorageRows({1, 2}));
    // D is stored for all rows, so it has no SetTypes value even though the table has that
    // attribute column.
    EXPECT_FALSE(m.GetValue("D", "SetTypes").isValid());
    EXPECT_TRUE(m.Cols().contains("SetTypes"));

    // Passing the base class as the filter lets plain meta attributes in as well, so Parameter is
    // now collected. Its %d is filled in per element, like the column name.
    TStorageMetaTable all(StorageMetaClassOf<StorageMetaAttribute>());
    all.Init<TAllKinds>();
    EXPECT_EQ(all.GetValue("PA3_mV", "Parameter").toString(), "PA3_mV");
    EXPECT_EQ(all.GetValue("PA16_mV", "Parameter").toString(), "PA16_mV");
}

TEST(StorageMeta, FieldAttrFloatIgnoresUserLocale)
{
    // The default locale is shared by the whole process, so it is put back at the end. EXPECT
    // checks do not leave the function, so a failed one does not prevent that.
    const QLocale saved = QLocale();
    // German writes the decimal separator as a comma. With it as default, "0.5" must still parse
    // and "1,5" must still be refused.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TStorageMetaTable m;
    m.SetValue("f", "Factor", QString("0.5"));
    m.SetValue("g", "Factor", QString("abc"));
    m.SetValue("h", "Factor", 0.25);
    m.SetValue("i", "Factor", QString("1,5"));
    EXPECT_EQ(m.GetFieldAttrFloat("F", "factor", -1), 0.5);
    // Text that is no number gives the caller's default, just as a missing field does below.
    EXPECT_EQ(m.GetFieldAttrFloat("g", "Factor", -1), -1);
    EXPECT_EQ(m.GetFieldAttrFloat("h", "Factor", -1), 0.25);
    EXPECT_EQ(m.GetFieldAttrFloat("i", "Factor", -1), -1);
    EXPECT_EQ(m.GetFieldAttrFloat("none", "Factor", 3), 3);
    QLocale::setDefault(saved);
}

TEST(StorageNumbers, FloatToStr7HasSevenDigitsNoGroups)
{
    const QString s = FloatToStr7(1234567.89);
    EXPECT_FALSE(s.contains(QLocale::system().groupSeparator()) && QLocale::system().groupSeparator() != "");
    // Seven significant digits round 1234567.89 to 1234568. The text is in the system locale's
    // notation, so it is parsed with that same locale.
    EXPECT_EQ(QLocale::system().toDouble(s), 1234568.0);
    // Taking out the locale's own decimal separator leaves the digits 0 and 5, whichever separator
    // that is.
    EXPECT_EQ(FloatToStr7(0.5).remove(QLocale::system().decimalPoint()), "05");
}

TEST(SQLiteRecordInfo, SqlTextsQuoteEveryName)
{
    TSQLiteRecordInfo info;
    TRecordStorageInfo<TZeroBased>::InitRecordInfo(info);
    // The row id column is put in front of the described fields and becomes entry 0 of the field
    // list.
    info.AddRowID("SetID", true);
    EXPECT_EQ(info.SQLCreateTable("t"),
              "create table \"t\" (\"SetID\" INTEGER PRIMARY KEY,\"PA0\" INT,\"PA1\" INT,\"PA2\" INT,"
              "\"G0\" INT,\"G1\" INT,\"G2\" INT,\"G3\" INT)");
    // Fields are matched without regard to case, but the SQL uses the declared spelling, so "pa1"
    // comes out as "PA1".
    info.SetUsedFields(QStringList{"pa1", "G3"});
    // A dotted table name is split and each part quoted by itself; quoted as a whole it would name
    // a table called main.t.
    EXPECT_EQ(info.SQLInsert("main.t"), "insert into \"main\".\"t\" ( \"PA1\",\"G3\" ) values (?,?)");
    EXPECT_EQ(info.SQLSelect("t"), "select \"PA1\",\"G3\" from \"t\"");
    EXPECT_EQ(info.SQLUpdate("t"), "update \"t\" set \"PA1\"=?,\"G3\"=?");
    EXPECT_EQ(info.UsedFieldCount(), 2);
    // Adds to the current selection instead of replacing it. The output keeps field order, not the
    // order of the calls, so PA0 comes before PA1.
    info.AddUsedFields({"PA0"});
    EXPECT_EQ(info.FieldsCSV(), "\"PA0\",\"PA1\",\"G3\"");
    info.DisableAllFields();
    EXPECT_EQ(info.UsedFieldCount(), 0);
    // A null list selects all fields again: the row id, three PAx and four Grid columns make 8.
    info.SetUsedFields(nullptr);
    EXPECT_EQ(info.UsedFieldCount(), 8);
    // The lookup returns the list's own entry, not a copy, and null for an unknown name.
    EXPECT_EQ(info.FieldByName("setid"), info.FieldInfo()[0].get());
    EXPECT_EQ(info.FieldByName("nope"), nullptr);
}

TEST(SQLiteRecordInfo, KeysOptionalAndRowTypes)
{
    TSQLiteRecordInfo info;
    TRecordStorageInfo<TAllKinds>::InitRecordInfo(info);
    // The record size is that of the whole C++ type, including NotStored and padding, not the sum
    // of the column sizes.
    EXPECT_EQ(info.RecSize, static_cast<int32_t>(sizeof(TAllKinds)));
    EXPECT_TRUE(info.UseMask);
    const QString create = info.SQLCreateTable("t");
    EXPECT_TRUE(create.startsWith("create table \"t\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT,\"I16\" INT,"))
        << create.toStdString();
    EXPECT_TRUE(create.contains("\"U32\" INT UNIQUE,\"I64\" INT,\"F\" REAL,\"D\" REAL,\"Flag\" INT,\"Shade\" INT,"
                                "\"S\" TEXT,\"Bytes\" BLOB,\"Vec\" BLOB,\"Opt\" INT,\"PA1_mV\" REAL"));
    EXPECT_TRUE(create.endsWith("\"S_A\" INT,\"S_B\" REAL)"));
    // An empty list switches off Opt and all PA columns, while fixed columns such as S_A stay in
    // use.
    info.SetOptionalFields({});
    EXPECT_FALSE(info.SQLInsert("t").contains("Opt"));
    EXPECT_FALSE(info.SQLSelect("t").contains("PA"));
    EXPECT_TRUE(info.SQLSelect("t").contains("\"S_A\""));
    info.SetUsedFields(nullptr);
    // Of the optional fields, only those listed stay in use.
    info.SetOptionalFields({"PA2_mV"});
    EXPECT_TRUE(info.SQLSelect("t").contains("\"PA2_mV\""));
    EXPECT_FALSE(info.SQLSelect("t").contains("\"PA3_mV\""));
    // Switches off each field whose mask contains row 2: S_A with rows 1 and 2, S_B with row 2,
    // and ID with all rows.
    info.DisableByRowType(2);
    EXPECT_FALSE(info.FieldByName("S_A")->Used);
    EXPECT_FALSE(info.FieldByName("S_B")->Used);
    EXPECT_FALSE(info.FieldByName("ID")->Used);  // all-rows fields hold row 2 as well
    info.DisableAllFields();
    // Row 1 is in the mask of S_A but not in that of S_B, so only the first comes back on.
    info.EnableByRowType(1);
    EXPECT_TRUE(info.FieldByName("S_A")->Used);
    EXPECT_FALSE(info.FieldByName("S_B")->Used);
}

TEST_F(SQLiteRecordTable, BindInsertSelectReadRoundTripsEveryKind)
{
    TSQLiteRecordInfo info;
    TRecordStorageInfo<TAllKinds>::InitRecordInfo(info);
    ASSERT_TRUE(db.ExecSQL(info.SQLCreateTable("t"))) << db.GetLastErrorStr().toStdString();
    TAllKinds r;
    r.ID = 5;
    r.I16 = -1;
    r.U16 = 65535;
    // Above 2147483647, the signed 32-bit limit, so a signed 32-bit bind would store a negative
    // number.
    r.U32 = 3000000000u;
    r.I64 = (int64_t(1) << 41) + 5;
    r.F = 0.1f;
    r.D = -2.5e-300;
    r.Flag = true;
    r.Shade = TShade::shDark;
    r.S = QString::fromUtf8("µs");
    // The length is given because the first byte is zero and would otherwise end the text at once.
    r.Bytes = QByteArray("\x00\x01\xff", 3);
    r.Vec = {};
    r.Opt = 7;
    r.PA[15] = 1.25;
    r.Sub.A = -300;
    r.Sub.B = 9.5;
    TSQLiteQuery ins;
    ASSERT_TRUE(ins.Prepare(db.DB(), info.SQLInsert("t")));
    // The placeholders of the insert and the values bound here both follow the used fields, so the
    // selection must not change between SQLInsert and BindRecord.
    EXPECT_EQ(info.BindRecord(ins, &r), info.UsedFieldCount());
    ASSERT_TRUE(ins.ExecAndReset()) << db.GetLastErrorStr().toStdString();
    // ID is an INTEGER PRIMARY KEY, which SQLite treats as the row id, so the last row id is the
    // record's 5.
    EXPECT_EQ(db.LastInsertRowID(), 5);
    // Stored values as SQLite sees them.
    EXPECT_EQ(db.GetTableValue("select U32 from t", 0), 3000000000LL);
    EXPECT_EQ(db.GetTableValue("select U16 from t", 0), 65535);
    EXPECT_EQ(db.GetTableString("select typeof(Vec) from t"), "null");

    TSQLiteQuery sel;
    ASSERT_TRUE(sel.Prepare(db.DB(), info.SQLSelect("t")));
    ASSERT_TRUE(sel.StepRow());
    TAllKinds o;
    // Filled beforehand, so the check for an empty Vec shows that reading NULL clears old
    // contents.
    o.Vec = {1, 2};
    EXPECT_EQ(info.ReadRecord(sel, &o), info.UsedFieldCount());
    EXPECT_EQ(o.ID, 5);
    EXPECT_EQ(o.I16, -1);
    EXPECT_EQ(o.U16, 65535);
    EXPECT_EQ(o.U32, 3000000000u);
    EXPECT_EQ(o.I64, r.I64);
    // A REAL holds a double, and float to double and back is exact, so comparing for equality is
    // right here.
    EXPECT_EQ(o.F, 0.1f);
    EXPECT_EQ(o.D, r.D);
    EXPECT_TRUE(o.Flag);
    EXPECT_EQ(o.Shade, TShade::shDark);
    EXPECT_EQ(o.S, r.S);
    EXPECT_EQ(o.Bytes, r.Bytes);
    EXPECT_TRUE(o.Vec.empty());
    EXPECT_EQ(o.Opt, 7);
    EXPECT_EQ(o.PA[15], 1.25);
    EXPECT_EQ(o.Sub.A, -300);
    EXPECT_EQ(o.Sub.B, 9.5);

    // A row id column in front takes the row id, bound as NULL on insert.
    TSQLiteRecordInfo z;
    TRecordStorageInfo<TZeroBased>::InitRecordInfo(z);
    z.AddRowID("RID", true);
    ASSERT_TRUE(db.ExecSQL(z.SQLCreateTable("z")));
    TZeroBased zr;
    zr.Grid[1][1] = 42;
    TSQLiteQuery zi;
    ASSERT_TRUE(zi.Prepare(db.DB(), z.SQLInsert("z")));
    // The same record goes in twice; with RID bound as NULL, SQLite assigns 1 and then 2.
    for (int i = 0; i < 2; ++i) {
        z.BindRecord(zi, &zr);
        ASSERT_TRUE(zi.ExecAndReset());
    }
    EXPECT_EQ(db.GetTableValue("select max(RID) from z", 0), 2);
    EXPECT_EQ(db.GetTableValue("select G3 from z where RID=2", 0), 42);
}

TEST_F(SQLiteRecordTable, NameValueTableSetValuesIsAllOrNothing)
{
    TNameValueTable t("tr_globalinfo", "Key", "Value");
    ASSERT_TRUE(t.CreateTable(&db));
    ASSERT_TRUE(t.Setup(&db));
    // "Empty=" is accepted, but GetValues returns no line for it.
    ASSERT_TRUE(t.SetValues({"A=1", "B=2", "Empty="}));
    QStringList l;
    ASSERT_TRUE(t.GetValues(l));
    EXPECT_EQ(l, (QStringList{"A=1", "B=2"}));
    // Refuses one particular value, so that a batch can fail in the middle, after earlier pairs
    // have already been handled.
    ASSERT_TRUE(db.ExecSQL("create trigger no_bad before insert on tr_globalinfo when new.Value = 'bad' "
                           "begin select raise(abort, 'refused'); end"));
    EXPECT_FALSE(t.SetValues({"A=10", "C=3", "D=bad", "E=5"}));
    ASSERT_TRUE(t.GetValues(l));
    // A is still 1 and C is absent: the pairs ahead of the refused one were undone as well.
    EXPECT_EQ(l, (QStringList{"A=1", "B=2"}));
    // The statement stays usable after the failure.
    EXPECT_TRUE(t.SetValues({"A=11"}));
    ASSERT_TRUE(t.GetValues(l));
    EXPECT_TRUE(l.contains("A=11"));
    TSQLiteQuery& rd = t.ReadStatement();
    // Parameter 1 is the key, and column 0 of the result is its value.
    ASSERT_TRUE(rd.Bind(1, QString("B")));
    ASSERT_TRUE(rd.StepRow());
    EXPECT_EQ(rd.ColumnString(0), "2");
    // A stepped statement that is not reset keeps its read open on the database.
    rd.Reset();
}
