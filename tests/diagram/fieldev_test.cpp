/*
 * Checks how macros such as =[Date] inside a text are replaced by values, both for a bare
 * evaluator with its built-in fields and for one extended by the fixture. The tests pin down a
 * rule that the field order carries: fields are applied one after another in list order, so a
 * value that contains a macro is expanded only if that macro's field comes later. Names match in
 * any letter case, and adding a known name again replaces its field and moves it to the end. The
 * last test looks at a single field and at which of its value sources wins.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QObject>
#include <QLocale>
#include <QTime>

#include "base/ui/vvinfo.h"
#include "diagram/fieldev.h"

namespace {

// Spellings in list order, which is also the order in which the evaluator applies the fields, so
// comparing the whole list checks both.
QStringList MacroList(const TFieldEvaluator& ev)
{
    QStringList r;
    for (const TMacroField* f : ev.Fields())
        r << f->Macro();
    return r;
}

// An evaluator with a page name and a counter that answers 1, 2, 3, ...
class FieldEvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ev.AddField(QStringLiteral("=[TabName]"), QStringLiteral("Parent tab name"), QStringLiteral("Sheet A"));
        ev.AddField(QStringLiteral("=[N]"), QStringLiteral("Counter"),
                    TEvaluateEvent([this](QObject*, const QString&) { return QString::number(++counter); }));
    }
    TFieldEvaluator ev;
    // GoogleTest builds a new fixture for each test, so the first =[N] of every test answers 1.
    int counter = 0;
};

}  // namespace

TEST(FieldEvaluator, DefaultsInOrderWithTheirComments)
{
    TFieldEvaluator ev;
    EXPECT_EQ(MacroList(ev), QStringList({"=[Date]", "=[LongDate]", "=[Time]", "=[LongTime]", "=[AppTitle]",
                                          "=[AppVersion]"}));
    QStringList comments;
    for (const TMacroField* f : ev.Fields())
        comments << f->Comment();
    EXPECT_EQ(comments, QStringList({"Short date", "Long date", "Short time", "Long time", "Application title",
                                     "Application version"}));
    EXPECT_FALSE(ev.CheckIfHot(QStringLiteral("=[Date] =[Time]")));
}

TEST(FieldEvaluator, ProductMacrosAndTheUnknownAnswer)
{
    // Product name and build date are shared by the whole process; they are put back at the end so
    // that other tests don't see the values set here.
    const QString oldName = GetProductName();
    int y, m, d;
    GetBuildDate(y, m, d);
    SetProductName(QStringLiteral("Wavelet"));
    SetBuildDate(2026, 3, 7);

    TFieldEvaluator ev;
    // a field given the default evaluator that it does not know
    ev.AddField(QStringLiteral("=[Other]"), QString(),
                TEvaluateEvent([&ev](QObject* o, const QString& mac) { return ev.DefaultEvaluate(o, mac); }));
    // Month and day are padded to two digits: 2026, 3, 7 gives R2026.0307. The default evaluator
    // answers [n/a] for a macro it has no value for.
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("=[AppTitle] =[appversion] =[Other]")),
              QStringLiteral("Wavelet R2026.0307 [n/a]"));

    SetProductName(oldName);
    SetBuildDate(y, m, d);
}

TEST(FieldEvaluator, DateAndTimeInAnyCaseKeepTheWordsAround)
{
    TFieldEvaluator ev;
    const QLocale loc = QLocale::system();
    auto expected = [&loc] {
        return QStringLiteral("Printed on ") + loc.toString(QDate::currentDate(), QLocale::ShortFormat) +
               QStringLiteral(" at ") + loc.toString(QTime::currentTime(), QLocale::ShortFormat) +
               QStringLiteral(" By Hand");
    };
    const QString before = expected();
    const QString got = ev.EvaluateString(nullptr, QStringLiteral("Printed on =[date] at =[TIME] By Hand"));
    const QString after = expected();  // the minute may turn during the call
    // The expected text is taken on both sides of the call, so a minute that turns in between
    // still matches one of the two.
    EXPECT_TRUE(got == before || got == after) << got.toStdString();
    EXPECT_FALSE(got.contains(QStringLiteral("=[")));
}

TEST_F(FieldEvaluatorTest, Expansion)
{
    struct Case {
        const char* source;
        const char* result;
    };
    const Case cases[] = {
        {"Page =[tabname] of =[TABNAME]!", "Page Sheet A of Sheet A!"},
        {"no bracket: TabName and [TabName]", "no bracket: TabName and [TabName]"},
        {"x =[Unknown] y =[TabName", "x =[Unknown] y =[TabName"},
        {"=[N]/=[n]/=[N]", "1/2/3"},  // computed anew for every occurrence
        {"", ""},
    };
    // The cases share one evaluator and counter; "1/2/3" holds because no earlier row contains
    // =[N].
    for (const Case& c : cases)
        EXPECT_EQ(ev.EvaluateString(nullptr, QString::fromUtf8(c.source)), QString::fromUtf8(c.result)) << c.source;
}

TEST_F(FieldEvaluatorTest, ValueHoldingItsOwnMacroIsAskedOnce)
{
    // an evaluator that answers its own macro; searching the text from the
    // start again would ask it once per answer
    int calls = 0;
    // The answer changes to "stop" at the 50th call, so an evaluator that kept rescanning its own
    // output would end and fail the checks below instead of hanging.
    ev.AddField(QStringLiteral("=[Self]"), QString(), TEvaluateEvent([&calls](QObject*, const QString&) {
                    return ++calls < 50 ? QStringLiteral("(=[self])") : QStringLiteral("stop");
                }));
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("=[Self]!")), QStringLiteral("(=[self])!"));
    ASSERT_EQ(calls, 1);
}

TEST_F(FieldEvaluatorTest, ValueHoldingItsOwnMacroEnds)
{
    ev.AddField(QStringLiteral("=[TabName]"), QString(), QStringLiteral("<=[TabName]>"));
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("=[TabName] and =[tabname]")),
              QStringLiteral("<=[TabName]> and <=[TabName]>"));
    // a page renamed to the macro itself
    ev.AddField(QStringLiteral("=[TabName]"), QString(), QStringLiteral("=[TABNAME]"));
    // The upper-case result shows that the replacement took place; text left alone would still
    // read =[TabName].
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("Tab: =[TabName]")), QStringLiteral("Tab: =[TABNAME]"));
}

TEST_F(FieldEvaluatorTest, ValueIsExpandedByLaterMacrosOnly)
{
    ev.AddField(QStringLiteral("=[Early]"), QString(), QStringLiteral("=[TabName]"));  // now after TabName
    // Added before Mid only so that the second adding has something to move; replaced in place,
    // Late would have had its turn before Mid inserts =[Late].
    ev.AddField(QStringLiteral("=[Late]"), QString(), QStringLiteral("e"));
    ev.AddField(QStringLiteral("=[Mid]"), QString(), QStringLiteral("=[Late]"));
    ev.AddField(QStringLiteral("=[Late]"), QString(), QStringLiteral("L"));  // moved behind Mid
    // The order is now TabName, N, Early, Mid, Late. TabName's turn is over when Early inserts
    // =[TabName], so that stays as text, while the =[Late] from Mid still meets its field and
    // becomes L.
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("=[Early] =[Mid]")), QStringLiteral("=[TabName] L"));
}

TEST_F(FieldEvaluatorTest, LowerCaseFormLongerThanTheCharacter)
{
    // U+0130 lower-cases to two units in the full mapping; the positions must
    // still fit the text
    const QString dotI = QString(QChar(0x0130));
    // Each character before a macro would shift its position by one if lengths differed, so =[N],
    // behind two of them, would be cut two units off.
    EXPECT_EQ(ev.EvaluateString(nullptr, dotI + QStringLiteral("=[TabName]") + dotI + QStringLiteral(" =[N]")),
              dotI + QStringLiteral("Sheet A") + dotI + QStringLiteral(" 1"));
    // a macro holding the character still matches in any case
    ev.AddField(QStringLiteral("=[") + dotI + QStringLiteral("L]"), QString(), QStringLiteral("v"));
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("a=[") + dotI + QStringLiteral("l]b")), QStringLiteral("avb"));
    // Four units in, four out: the lower-case form keeps the length, so "ab" is still found at
    // index 1.
    const QString low = MacroLowerCase(dotI + QStringLiteral("AB") + dotI);
    EXPECT_EQ(low.size(), 4);
    EXPECT_EQ(low.mid(1, 2), QStringLiteral("ab"));
}

TEST_F(FieldEvaluatorTest, ReAddingReplacesAndMovesToTheEnd)
{
    // Six defaults plus the two fields from SetUp.
    ASSERT_EQ(ev.FieldCount(), 8);
    TMacroField* f = ev.AddField(QStringLiteral("=[TABNAME]"), QStringLiteral("Parent tab name"),
                                 QStringLiteral("Sheet B"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ev.FieldCount(), 8);
    // Skips the six defaults. =[N] has moved up, and the replaced field shows its new spelling.
    EXPECT_EQ(MacroList(ev).mid(6), QStringList({"=[N]", "=[TABNAME]"}));
    EXPECT_EQ(ev.Fields().Last(), f);
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("=[TabName]")), QStringLiteral("Sheet B"));
}

TEST_F(FieldEvaluatorTest, SeparatorsEmptyMacrosAndRegainedDefaults)
{
    ev.AddFieldSeparator();
    ev.AddFieldSeparator();
    EXPECT_EQ(ev.FieldCount(), 10);  // separators never replace each other
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("=[N] - =[-]")), QStringLiteral("1 - =[-]"));
    // An empty macro is refused: the result is null and the list keeps its length.
    EXPECT_EQ(ev.AddField(QString(), QStringLiteral("none"), QStringLiteral("v")), nullptr);
    EXPECT_EQ(ev.FieldCount(), 10);

    ev.ClearFields();
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("=[TabName]")), QStringLiteral("=[TabName]"));
    ev.AddField(QStringLiteral("=[TabName]"), QString(), QStringLiteral("T"));
    // Adding to a cleared list brings the defaults back ahead of the new field, though until then
    // the macro was left unexpanded.
    EXPECT_EQ(MacroList(ev), QStringList({"=[Date]", "=[LongDate]", "=[Time]", "=[LongTime]", "=[AppTitle]",
                                          "=[AppVersion]", "=[TabName]"}));
}

TEST_F(FieldEvaluatorTest, HotMacros)
{
    // Being computed doesn't make a macro hot: =[N] has an event too, but was added with AddField
    // rather than AddFieldHot.
    EXPECT_FALSE(ev.CheckIfHot(QStringLiteral("=[TabName] =[N]")));
    ev.AddFieldHot(QStringLiteral("=[Now]"), QStringLiteral("Now"),
                   TEvaluateEvent([](QObject*, const QString&) { return QStringLiteral("now"); }));
    EXPECT_TRUE(ev.CheckIfHot(QStringLiteral("at =[NOW].")));
    EXPECT_FALSE(ev.CheckIfHot(QStringLiteral("at =[TabName]")));
    // Only the complete macro counts, including its opening "=[".
    EXPECT_FALSE(ev.CheckIfHot(QStringLiteral("at Now]")));
    EXPECT_EQ(ev.EvaluateString(nullptr, QStringLiteral("at =[Now]")), QStringLiteral("at now"));
}

TEST(MacroField, ValueSources)
{
    QObject owner;
    QObject* seen = nullptr;
    // All three sources are given, and the event wins over the method and the fixed text. The two
    // callbacks take owner and macro in opposite order.
    TMacroField both(QStringLiteral("=[A]"), QStringLiteral("fixed"), QString(), false,
                     [&seen](QObject* o, const QString& m) {
                         seen = o;
                         return QStringLiteral("event ") + m;
                     },
                     [](const QString&, QObject*) { return QStringLiteral("method"); });
    EXPECT_EQ(both.GetValue(&owner), QStringLiteral("event =[A]"));
    EXPECT_EQ(seen, &owner);
    EXPECT_EQ(both.Value(), QStringLiteral("event =[A]"));

    // Without an event the method is next, still ahead of the fixed text.
    TMacroField method(QStringLiteral("=[B]"), QStringLiteral("fixed"), QString(), false, nullptr,
                       [](const QString& m, QObject*) { return QStringLiteral("method ") + m; });
    EXPECT_EQ(method.GetValue(nullptr), QStringLiteral("method =[B]"));
    EXPECT_EQ(method.Value(), QStringLiteral("method =[B]"));

    TMacroField fixed(QStringLiteral("=[C]"), QStringLiteral("fixed"), QString(), false, nullptr, nullptr);
    EXPECT_EQ(fixed.GetValue(nullptr), QStringLiteral("fixed"));
}
