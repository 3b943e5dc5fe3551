/*
 * Pins down the keyed list, the string matrix, the object and record lists, and the helpers for
 * variants, searching, number text and string lists. The container tests drive a list through
 * adds, lookups and removals and compare order, count and return values after the steps. Ownership
 * is observed through TCounted, whose Alive counter is shared by several tests and compared with
 * absolute numbers, so objects left over from one test would upset the next.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>

#include "base/genutils.h"

namespace {

// Takes a non-const reference because iterating can reorder the list: a sorted list that is dirty
// gets sorted before the first item is handed out.
QStringList Keys(TKeyedList<QString, QVariant>& l)
{
    QStringList out;
    for (const auto& p : l)
        out << p.Key;
    return out;
}

// Counts living objects. An implicit copy would not raise Alive but would lower it on destruction,
// so instances are handled through pointers.
struct TCounted {
    static inline int Alive = 0;
    int Id;
    explicit TCounted(int id) : Id(id) { ++Alive; }
    ~TCounted() { --Alive; }
};

}  // namespace

TEST(KeyedList, SortsOnDemandAndAgainAfterAnAdd)
{
    TKeyedList<QString, QVariant> l;
    l.SetSorted(true);
    l.Add("b", 2);
    l.Add("a", 1);
    l.Add("c", 3);
    EXPECT_TRUE(l.DirtySort());
    // Access by index shows the insertion order while the list is dirty; the key lookup in the
    // next line triggers the sort.
    EXPECT_EQ(l.Items(0).Key, QStringLiteral("b"));  // adding costs no sort
    EXPECT_EQ(l.IndexOfKey("a"), 0);
    EXPECT_FALSE(l.DirtySort());
    EXPECT_EQ(Keys(l), (QStringList{"a", "b", "c"}));
    l.Add("B", 4);  // ordinal: upper case first
    EXPECT_TRUE(l.DirtySort());
    EXPECT_EQ(Keys(l), (QStringList{"B", "a", "b", "c"}));
    EXPECT_EQ(l.IndexOfKey("zz"), -1);
    EXPECT_EQ(l.GetValue("c").toInt(), 3);
    // A missing key has three outcomes: IndexOfKey gives -1, GetValue throws, and GetDefValue
    // returns an empty variant or the given default.
    EXPECT_THROW(l.GetValue("zz"), EListError);
    // Replacing a value keeps the count and adding "d" raises it, so four entries become five.
    l.SetValue("a", 10);  // in place
    l.SetValue("d", 5);   // appended
    EXPECT_EQ(l.Count(), 5);
    EXPECT_EQ(l.GetDefValue("a").toInt(), 10);
    EXPECT_TRUE(VarIsEmpty(l.GetDefValue("q")));
    EXPECT_EQ(l.GetDefValue("q", 7).toInt(), 7);
    EXPECT_TRUE(l.RemoveKey("B"));
    EXPECT_FALSE(l.RemoveKey("B"));
    EXPECT_EQ(Keys(l), (QStringList{"a", "b", "c", "d"}));
}

TEST(KeyedList, UnsortedListFindsLinearlyAndSortedFlagRules)
{
    TKeyedList<QString, QVariant> l;
    l.Add("b", 1);
    l.Add("a", 2);
    EXPECT_EQ(l.IndexOfKey("a"), 1);  // no sort while unsorted
    EXPECT_EQ(Keys(l), (QStringList{"b", "a"}));
    l.SetSorted(true);  // turning it on marks the list dirty
    EXPECT_TRUE(l.DirtySort());
    EXPECT_EQ(l.IndexOfKey("a"), 0);
    // Switching sorting off keeps the present order a, b. "0" would sort first but now stays at
    // the end, at index 2.
    l.SetSorted(false);
    l.Add("0", 0);
    EXPECT_EQ(l.IndexOfKey("0"), 2);

    TKeyedList<QString, QVariant> copy;
    copy.Add("x", 1);
    // Assign replaces the old content, so "x" is gone afterwards.
    copy.Assign(l);
    EXPECT_EQ(Keys(copy), (QStringList{"a", "b", "0"}));
}

TEST(KeyedList, GetValueExAndTryGetValue)
{
    TKeyedList<QString, int> l;
    l.SetSorted(true);
    l.Add("k", 1);
    int v = -1;
    // The second argument decides whether a missing key is added with the default. Without adding,
    // the result is false though v still receives the default; with adding, the result is true and
    // the count grows.
    EXPECT_TRUE(l.GetValueEx("k", false, 9, v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(l.GetValueEx("absent", false, 9, v));
    EXPECT_EQ(v, 9);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_TRUE(l.GetValueEx("absent", true, 8, v));
    EXPECT_EQ(v, 8);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.GetValue("absent"), 8);
    v = 5;
    EXPECT_FALSE(l.TryGetValue("none", v));
    EXPECT_EQ(v, 0);  // cleared
}

TEST(KeyedList, OwnedValuesAreFreedOnRemoval)
{
    {
        // The constructor argument makes the list own its values. Three objects are created and
        // the replaced one is freed, which leaves 2, then 1 after RemoveKey, and 0 once the list
        // is destroyed.
        TKeyedList<int, TCounted*> l(true);
        l.Add(1, new TCounted(1));
        l.Add(2, new TCounted(2));
        l.SetValue(2, new TCounted(3));  // the replaced value goes
        EXPECT_EQ(TCounted::Alive, 2);
        EXPECT_TRUE(l.RemoveKey(1));
        EXPECT_EQ(TCounted::Alive, 1);
        EXPECT_EQ(l.GetValue(2)->Id, 3);
    }
    EXPECT_EQ(TCounted::Alive, 0);
}

TEST(StrVariantMatrix, CaseRulesKeysAndValueKinds)
{
    TStrVariantMatrix ci(false), cs(true);
    for (TStrVariantMatrix* m : {&ci, &cs}) {
        m->SetValue("Row", "Col", 1.5);
        // The pairs "a","bc" and "ab","c" both join to "abc", so they would collide if the matrix
        // merely strung row and column together.
        m->SetValue("a", "bc", "first");
        m->SetValue("ab", "c", "second");
        m->SetValue("t", "x", "12");
        m->SetValue("n", "x", VarNull());
        m->SetValue("e", "x", QVariant());
    }
    EXPECT_EQ(ci.GetValueFloat("ROW", "col", -1), 1.5);
    EXPECT_EQ(cs.GetValueFloat("ROW", "col", -1), -1);
    EXPECT_EQ(cs.GetValueFloat("Row", "Col", -1), 1.5);
    // only ASCII letters are folded
    ci.SetValue(QStringLiteral("\u00c4"), "x", 1);
    EXPECT_TRUE(VarIsEmpty(ci.GetValue(QStringLiteral("\u00e4"), "x")));

    TStrVariantMatrix& m = ci;
    EXPECT_EQ(m.GetValueStr("a", "bc", "-"), QStringLiteral("first"));
    EXPECT_EQ(m.GetValueStr("ab", "c", "-"), QStringLiteral("second"));
    EXPECT_EQ(m.GetValueFloat("t", "x", -1), -1);  // text is no number
    EXPECT_EQ(m.GetValueStr("Row", "Col", "-"), QStringLiteral("1.5"));

    QString s = QStringLiteral("old");
    // A stored null behaves like a missing cell for text reads: the result is false and the old
    // text is cleared, while GetValueStr falls back to its default.
    EXPECT_FALSE(m.TryGetValueStr("n", "x", s));  // null
    EXPECT_EQ(s, QString());
    EXPECT_EQ(m.GetValueStr("n", "x", "def"), QStringLiteral("def"));
    EXPECT_TRUE(m.TryGetValueStr("e", "x", s));  // empty is not null
    EXPECT_EQ(s, QString());
    EXPECT_FALSE(m.TryGetValueStr("missing", "x", s));
    EXPECT_EQ(m.GetValueStr("missing", "x", "def"), QStringLiteral("def"));

    QVariant v = 5;
    // The variant form reports whether the cell exists, so a stored null gives true here, unlike
    // in TryGetValueStr.
    EXPECT_TRUE(m.GetValue("n", "x", v));
    EXPECT_TRUE(VarIsNull(v));
    EXPECT_FALSE(m.GetValue("missing", "x", v));
    EXPECT_TRUE(VarIsEmpty(v));
    EXPECT_FALSE(VarIsNull(v));
    EXPECT_EQ(m.GetDefValue("missing", "x", 3).toInt(), 3);
    // Six cells from the loop plus the one with the umlaut; reading missing cells has added
    // nothing.
    EXPECT_EQ(m.Count(), 7);
    m.Clear();
    EXPECT_EQ(m.Count(), 0);
}

TEST(VarToStr, Kinds)
{
    EXPECT_EQ(VarToStr(QVariant(true)), QStringLiteral("True"));
    EXPECT_EQ(VarToStr(QVariant(qint64(-12))), QStringLiteral("-12"));
    EXPECT_EQ(VarToStr(QVariant(0.1)), QStringLiteral("0.1"));
    EXPECT_EQ(VarToStr(VarNull()), QString());
    EXPECT_EQ(VarToStr(QVariant(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)))),
              QStringLiteral("2020-01-02T03:04:05.000"));
    // A bool is not numeric, and neither is text that looks like a number.
    EXPECT_FALSE(VarIsNumeric(QVariant(true)));
    EXPECT_FALSE(VarIsNumeric(QVariant(QStringLiteral("1"))));
    EXPECT_TRUE(VarIsNumeric(QVariant(1.0f)));
}

TEST(BinarySearchIndex, Table)
{
    const std::vector<int> v{10, 20, 30, 40};
    struct {
        int count;
        int value;
        bool found;
        int index;
    } cases[] = {
        {0, 10, false, 0},  // empty
        {4, 5, false, 0},   // before all
        {4, 50, false, 4},  // behind all: index = count
        {4, 30, true, 2},   // exact
        {4, 25, false, 2},  // insertion point
        {1, 10, true, 0},
    };
    for (const auto& c : cases) {
        // Starting from -7 reveals a search that leaves the index unset, above all for count 0.
        int32_t index = -7;
        // The callback returns element minus wanted value, so a negative result means the element
        // lies before it. For 25, index 1 gives -5 and index 2 gives 5, hence insertion point 2.
        const bool found = BinarySearchIndex(c.count, index, [&](int32_t i) { return v[size_t(i)] - c.value; });
        EXPECT_EQ(found, c.found) << c.count << " " << c.value;
        EXPECT_EQ(index, c.index) << c.count << " " << c.value;
    }
}

TEST(ReverseEnumeration, EmptyOrderAndDeletionAtCurrent)
{
    std::vector<int*> none;
    int n = 0;
    for (int* p : TRevListEnumerator(none)) {
        (void)p;
        ++n;
    }
    EXPECT_EQ(n, 0);

    TXObjectList<TCounted> l;
    for (int i = 0; i < 5; ++i)
        l.Add(new TCounted(i));
    std::vector<int> seen;
    // Walking backwards makes deletion at the current item harmless to the order: removing Id 3
    // shifts only Id 4, which has already been visited.
    for (TCounted* c : l.GetReverseEnumerator()) {
        seen.push_back(c->Id);
        if (c->Id % 2 == 1)
            l.Delete(l.IndexOf(c));  // the current item
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 0}));
    std::vector<int> left;
    for (TCounted* c : l)
        left.push_back(c->Id);
    EXPECT_EQ(left, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(TCounted::Alive, 3);
}

TEST(XObjectList, OwnershipAndAccess)
{
    {
        TXObjectList<TCounted> l;
        EXPECT_THROW(l.First(), EListError);
        EXPECT_THROW(l.Last(), EListError);
        l.Add(new TCounted(1));
        l.Add(std::make_unique<TCounted>(2));
        l.Add(new TCounted(3));
        EXPECT_EQ(l.First()->Id, 1);
        EXPECT_EQ(l.Last()->Id, 3);
        l.SetItem(1, new TCounted(20));  // the replaced object is freed
        EXPECT_EQ(TCounted::Alive, 3);
        // Extract gives up ownership without freeing, so Alive stays at 3 while the list shrinks
        // to 2.
        std::unique_ptr<TCounted> out(l.Extract(l[0]));
        EXPECT_EQ(out->Id, 1);
        EXPECT_EQ(l.Count(), 2);
        // Remove returns the index the object had and frees it. What remains is the extracted
        // object and Id 3, hence 2 alive.
        EXPECT_EQ(l.Remove(l[0]), 0);
        EXPECT_EQ(TCounted::Alive, 2);
        EXPECT_THROW(l[5], EListError);
    }
    EXPECT_EQ(TCounted::Alive, 0);
}

TEST(RecordList, PointersAndAssign)
{
    struct TRec {
        int32_t A;
        double B;
    };
    TRecordList<TRec> l;
    // An empty record list answers with null pointers, where the object list above throws.
    EXPECT_EQ(l.LastItem(), nullptr);
    EXPECT_EQ(l.BaseItem(), nullptr);
    // The new record starts zeroed. The pointer is used only before the next Add; later checks
    // fetch records anew and so do not rely on stable addresses.
    TRec* r = l.AddDefault();
    EXPECT_EQ(r->A, 0);
    EXPECT_EQ(r->B, 0.0);
    r->A = 7;
    l.Add({8, 1.5});
    EXPECT_EQ(l.BasePtr()->A, 7);
    EXPECT_EQ(l.LastItem()->A, 8);
    EXPECT_EQ(l.GetPItem(1)->B, 1.5);
    EXPECT_EQ(l.GetPtr(0), l.BaseItem());
    TRecordList<TRec> copy;
    copy.AddDefault();
    copy.Assign(l);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_NE(copy.BaseItem(), l.BaseItem());
    EXPECT_EQ(copy[1].A, 8);
    EXPECT_THROW(copy[2], EListError);
}

TEST(FloatToStrRound, GeneralFormat)
{
    // The value is rounded to the given decimals and shown with at most the given significant
    // digits. 123456.789 with precision 4 needs six integer digits, so it becomes 1.235E05.
    // Likewise 1e15 has 16 integer digits and switches to an exponent at precision 15, while
    // 999999999999999 just fits. Results that round to zero lose their sign.
    struct {
        double v;
        int precision, digits;
        const char* want;
    } cases[] = {
        {0, 15, 2, "0"},
        {1.5, 15, 2, "1.5"},
        {-2.0, 15, 2, "-2"},
        {1.005, 15, 2, "1"},     // 1.005 is just below 1.005 in binary
        {0.125, 15, 2, "0.12"},  // halves to even
        {0.375, 15, 2, "0.38"},
        {123456.789, 4, 2, "1.235E05"},  // more integer digits than precision
        {1e20, 15, 0, "1E20"},
        {1.5e-7, 15, 9, "1.5E-0007"},    // rounded to 9 decimals; exponent digits at most 4
        {0.0001, 15, 4, "0.0001"},
        {0.00001, 15, 5, "1E-0005"},
        {0.00001, 15, 0, "0"},
        {-0.00002, 15, 3, "0"},
        {1e15, 15, 0, "1E15"},
        {999999999999999.0, 15, 0, "999999999999999"},
        {1.0 / 3, 15, 20, "0.333333333333333"},
        {2.5, 15, 0, "2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrRound(c.v, c.precision, c.digits), QString::fromLatin1(c.want)) << c.v;
    EXPECT_EQ(FloatToStrRound(1.25, 15, 2, QLatin1Char(',')), QStringLiteral("1,25"));
    EXPECT_EQ(FloatToStrRound(std::nan(""), 15, 2), QStringLiteral("NAN"));
    EXPECT_EQ(FloatToStrRound(-HUGE_VAL, 15, 2), QStringLiteral("-INF"));
}

TEST(NewGUIDText, BracedUpperCaseAndFresh)
{
    const QString g = NewGUIDText();
    // 32 hexadecimal digits, 4 hyphens and 2 braces.
    EXPECT_EQ(g.size(), 38);
    EXPECT_TRUE(g.startsWith('{') && g.endsWith('}'));
    EXPECT_EQ(g, g.toUpper());
    EXPECT_NE(NewGUIDText(), g);
}

TEST(StringListHelpers, CaseRulesMovesAndInserts)
{
    QStringList l;
    AddStringsFromArray({"a", "b", "c"}, 1, l);  // values 0..1
    EXPECT_EQ(l, (QStringList{"a", "b"}));
    // Despite its name this call keeps the existing entries and appends. The last index 5 is
    // reduced to 0, the end of the one-element array.
    SetStringsFromArray(l, {"x"}, 5);  // clamped to the array
    EXPECT_EQ(l, (QStringList{"a", "b", "x"}));
    EXPECT_TRUE(StringsContain(l, "A"));
    EXPECT_FALSE(StringsContain(l, "A", Qt::CaseSensitive));
    // By default case is ignored, so "B" counts as present because of "b"; the case-sensitive call
    // then adds it.
    AddStringOnce(l, "B");
    AddStringOnce(l, "B", Qt::CaseSensitive);
    EXPECT_EQ(l, (QStringList{"a", "b", "x", "B"}));
    EXPECT_TRUE(MoveOrInsertString(l, "x", 0, false, Qt::CaseSensitive));
    EXPECT_EQ(l, (QStringList{"x", "a", "b", "B"}));
    // With the insert flag off, a missing string leaves the list alone and gives false. With it
    // on, position 99 is cut back to the end.
    EXPECT_FALSE(MoveOrInsertString(l, "new", 1, false));
    EXPECT_TRUE(MoveOrInsertString(l, "new", 99, true));
    EXPECT_EQ(l.last(), QStringLiteral("new"));
    EXPECT_TRUE(DeleteString(l, "NEW"));
    EXPECT_FALSE(DeleteString(l, "NEW"));
    EXPECT_EQ(l.size(), 4);
}
