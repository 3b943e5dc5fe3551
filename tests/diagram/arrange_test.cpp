/*
 * Checks how an area is divided into cells and how a layout of nested arrangers is written as text
 * and read back. The table in the first test gives ArrangeCellRects an order, a cell count and an
 * area, and compares the result as exclusive edges by way of EdgesOf. The other two tests build
 * the expected code arrays with Codes and compare them with what ArrangeCodesToStr and
 * StrToArrangeCodes give, first for valid layouts and then for a table of accepted and refused
 * texts. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "diagram/arrange.h"

namespace {

// A cell as (left, top, right, bottom), right and bottom exclusive.
struct Edges {
    int l, t, r, b;
    bool operator==(const Edges&) const = default;
};
// GoogleTest finds this operator through the namespace of Edges and prints a wrong cell as its
// four edges; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Edges& e)
{
    return os << "(" << e.l << ", " << e.t << ", " << e.r << ", " << e.b << ")";
}
// Adds width and height to the corner because QRect::right() and bottom() name the last pixel
// inside: a cell at 0 of width 150 has right() 149, but its exclusive edge is 150, where the next
// cell starts.
std::vector<Edges> EdgesOf(const std::vector<QRect>& cells)
{
    std::vector<Edges> out;
    for (const QRect& q : cells)
        out.push_back({q.left(), q.top(), q.left() + q.width(), q.top() + q.height()});
    return out;
}

// The array starts zeroed, so entries behind the given ones compare equal to unused codes. The
// list must not be longer than the array, since the index is not checked.
TArrangeCodeRawArray Codes(std::initializer_list<TArrangeCode> used)
{
    TArrangeCodeRawArray a{};
    int i = 0;
    for (const TArrangeCode& c : used)
        a[i++] = c;
    return a;
}

}  // namespace

TEST(ArrangeCells, OrdersTable)
{
    struct Case {
        const char* what;
        TArrangeOrder order;
        int n;
        // Given as x, y, width and height, unlike the cells below it: {10, 20, 100, 50} has the
        // exclusive edges 110 and 70. With edit frames the area shrinks by 5 on each side to 15,
        // 25, 105, 65 before it is divided, so the inner border at 60 gets no inset of its own.
        QRect r;
        bool editFrames;
        std::vector<Edges> cells;
    } cases[] = {
        {"one client fills the area", aoAutoLines, 1, {0, 0, 300, 200}, false, {{0, 0, 300, 200}}},
        {"four make 2 x 2",
         aoAutoLines,
         4,
         {0, 0, 300, 200},
         false,
         {{0, 0, 150, 100}, {150, 0, 300, 100}, {0, 100, 150, 200}, {150, 100, 300, 200}}},
        {"five make rows of 3 and 2",
         aoAutoLines,
         5,
         {0, 0, 300, 200},
         false,
         {{0, 0, 100, 100}, {100, 0, 200, 100}, {200, 0, 300, 100}, {0, 100, 150, 200}, {150, 100, 300, 200}}},
        {"seven make rows of 3, 2 and 2",
         aoAutoLines,
         7,
         {0, 0, 300, 300},
         false,
         {{0, 0, 100, 100},
          {100, 0, 200, 100},
          {200, 0, 300, 100},
          {0, 100, 150, 200},
          {150, 100, 300, 200},
          {0, 200, 150, 300},
          {150, 200, 300, 300}}},
        {"three make rows of 2 and 1",
         aoAutoLines,
         3,
         {0, 0, 100, 50},
         false,
         {{0, 0, 50, 25}, {50, 0, 100, 25}, {0, 25, 100, 50}}},
        {"auto columns of 2 and 1",
         aoAutoCols,
         3,
         {0, 0, 100, 50},
         false,
         {{0, 0, 50, 25}, {0, 25, 50, 50}, {50, 0, 100, 50}}},
        {"auto columns: ceil(sqrt 5) columns of 2, 2 and 1",
         aoAutoCols,
         5,
         {0, 0, 300, 200},
         false,
         {{0, 0, 100, 100}, {0, 100, 100, 200}, {100, 0, 200, 100}, {100, 100, 200, 200}, {200, 0, 300, 200}}},
        {"fixed lines, thirds of 100", aoFixLines, 3, {0, 0, 100, 100}, false,
         {{0, 0, 100, 33}, {0, 33, 100, 67}, {0, 67, 100, 100}}},
        {"half pixel 2.5 rounds to 2", aoFixCols, 2, {0, 0, 5, 4}, false, {{0, 0, 2, 4}, {2, 0, 5, 4}}},
        {"half pixel 3.5 rounds to 4", aoFixCols, 2, {0, 0, 7, 4}, false, {{0, 0, 4, 4}, {4, 0, 7, 4}}},
        {"big top", aoLinesBigTop, 3, {0, 0, 100, 200}, false, {{0, 0, 100, 100}, {0, 100, 100, 150}, {0, 150, 100, 200}}},
        {"big bottom", aoLinesBigBottom, 3, {0, 0, 100, 200}, false,
         {{0, 0, 100, 50}, {0, 50, 100, 100}, {0, 100, 100, 200}}},
        {"big left", aoColsBigLeft, 2, {0, 0, 90, 10}, false, {{0, 0, 60, 10}, {60, 0, 90, 10}}},
        {"big right", aoColsBigRight, 2, {0, 0, 90, 10}, false, {{0, 0, 30, 10}, {30, 0, 90, 10}}},
        {"edit frames inset 5 px", aoAutoLines, 1, {0, 0, 300, 200}, true, {{5, 5, 295, 195}}},
        {"offset area with edit frames", aoFixCols, 2, {10, 20, 100, 50}, true, {{15, 25, 60, 65}, {60, 25, 105, 65}}},
        {"no cells", aoAutoLines, 0, {0, 0, 100, 100}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the orders with a big cell, that cell counts as two shares: three lines in a height
        // of 200 make four shares of 50, so the big one is 100 high.
        EXPECT_EQ(EdgesOf(ArrangeCellRects(c.order, c.n, c.r, c.editFrames)), c.cells);
    }
}

TEST(ArrangeCodes, TextForm)
{
    // A word holds four bytes: the codes in this subtree including itself, the order, the nested
    // arrangers and the cells. So 01050002 is one code, order 5, no nested arranger, two cells,
    // while the initializer lists the same fields from the last byte to the first except that the
    // order comes third.
    EXPECT_EQ(ArrangeCodesToStr(Codes({{2, 0, aoLinesBigBottom, 1}})), QStringLiteral("01050002"));
    // Three cells, the first a nested arranger of two fixed lines.
    const TArrangeCodeRawArray nested = Codes({{3, 1, aoAutoLines, 2}, {2, 0, aoFixLines, 1}});
    EXPECT_EQ(ArrangeCodesToStr(nested), QStringLiteral("02000103 01020002"));
    EXPECT_EQ(TArrangeCode::FromCode(0x02000103u), (TArrangeCode{3, 1, 0, 2}));
    EXPECT_EQ((TArrangeCode{3, 1, 0, 2}).Code(), 0x02000103u);

    TArrangeCodeRawArray back;
    ASSERT_TRUE(StrToArrangeCodes(QStringLiteral("02000103 01020002"), back));
    EXPECT_EQ(back, nested);

    TArrangeCodeRawArray def;
    DefaultArrangeCodes(4, def);
    EXPECT_EQ(def, Codes({{4, 0, aoAutoLines, 1}}));
    EXPECT_EQ(ArrangeCodesToStr(def), QStringLiteral("01000004"));
    // All-zero codes still write one word.
    EXPECT_EQ(ArrangeCodesToStr(TArrangeCodeRawArray{}), QStringLiteral("00000000"));
}

TEST(ArrangeCodes, ParserTable)
{
    // Both texts end in a blank and differ by one word, to fix the capacity of the array at
    // exactly 64 codes.
    const QString sixtyFive = QStringLiteral("00000000 ").repeated(65);
    const QString sixtyFour = QStringLiteral("00000000 ").repeated(64);
    struct Case {
        const char* what;
        QString text;
        bool ok;
        TArrangeCodeRawArray codes;  // checked when ok
    } cases[] = {
        {"one code", QStringLiteral("01050002"), true, Codes({{2, 0, aoLinesBigBottom, 1}})},
        {"blank dropped after the length test", QStringLiteral("0105 0002"), true, Codes({{2, 0, aoLinesBigBottom, 1}})},
        {"lower case", QStringLiteral("0100000a"), true, Codes({{10, 0, aoAutoLines, 1}})},
        {"nested", QStringLiteral("02000103 01020002"), true, Codes({{3, 1, 0, 2}, {2, 0, aoFixLines, 1}})},
        {"7 characters", QStringLiteral("0105000"), false, {}},
        {"empty", QString(), false, {}},
        {"8 characters without hex give zero codes", QStringLiteral("zzzz-xyz"), true, TArrangeCodeRawArray{}},
        {"64 codes fit", sixtyFour, true, TArrangeCodeRawArray{}},
        {"65 codes", sixtyFive, false, {}},
        {"more arrangers than cells", QStringLiteral("01000201"), false, {}},
        {"nested code counting 0 codes", QStringLiteral("02000102 00000002"), false, {}},
        {"subtree past the codes in use", QStringLiteral("02000102 02000002"), false, {}},
        {"subtree shorter than its count", QStringLiteral("03000102 01000002"), false, {}},
        {"arranger missing behind its parent", QStringLiteral("01000102"), false, {}},
        {"count past 64 codes", QStringLiteral("41000102 01000002"), false, {}},
        {"order out of range", QStringLiteral("01080002"), false, {}},
        {"nested order out of range", QStringLiteral("02000102 01090002"), false, {}},
        {"lone arranger counting 0 codes", QStringLiteral("00000003"), true, Codes({{3, 0, 0, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TArrangeCodeRawArray codes;
        // A nested code must count at least itself, and a subtree must use exactly the codes it
        // counts: 03000102 01000002 is refused because the first word claims three codes and only
        // two follow from it. A lone code may count 0.
        EXPECT_EQ(StrToArrangeCodes(c.text, codes), c.ok);
        if (c.ok) {
            EXPECT_EQ(codes, c.codes);
        }
    }
    // Two levels of nesting: cell 1 holds an arranger of 2 cells whose cell 1
    // holds another.
    TArrangeCodeRawArray deep;
    // The counts 3, 2 and 1 each include the codes below: the last word counts itself, the middle
    // one itself and the last, the first all three.
    EXPECT_TRUE(StrToArrangeCodes(QStringLiteral("03000102 02000102 01000002"), deep));
    EXPECT_TRUE(ArrangeCodesConsistent(TArrangeCodeRawArray{}));
}
