// The XML serializer: value texts both ways, and the walker over annotated
// classes with lists, fixed lists, string lists, skips and notifications.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <array>
#include <cstring>
#include <vector>

#include "base/xmlserializer.h"
#include "base/xmlstream.h"

namespace {

enum class TColor : uint8_t { clRed, clGreen, clBlue };
// An enum cannot have a static member, so its description is a free function in the same
// namespace. The names must follow the order of the values.
void DescribeType(TTypeBuilder<TColor>& b)
{
    b.Name("TColor").EnumNames({"clRed", "clGreen", "clBlue"});
}
using TColors = TEnumSet<TColor, uint8_t>;

enum class TMode : uint8_t { mA, mB };
// The additional XML names replace the identifiers in the document: mB is written as Beta.
void DescribeType(TTypeBuilder<TMode>& b)
{
    b.Name("TMode").EnumNames({"mA", "mB"}).Annotate(XMLNamesAttribute({"Alpha", "Beta"}));
}

// Converts one value without any document, using the type description that belongs to T.
template <class T>
QString Text(const T& v, const TXMLPersistAttribute& a)
{
    TXMLSerializer s;
    return s.ValueToText(TypeInfoOf<T>(), &v, a);
}

// The opposite way. The start value lets a test see whether bad input overwrites the variable, and
// the messages come from a serializer made for this one call.
template <class T>
T Value(const QString& text, const TXMLPersistAttribute& a, QStringList* messages = nullptr, T start = T{})
{
    TXMLSerializer s;
    T v = start;
    s.TextToValue(TypeInfoOf<T>(), &v, text, a);
    if (messages)
        *messages = s.Messages();
    return v;
}

// The fixed name V is what the expected messages quote.
TXMLPersistAttribute Attr(TXMLPersistFormat f = xfNormal, int digits = 15, TXMLPersistOptions o = {})
{
    return TXMLPersistAttribute(QStringLiteral("V"), f, digits, o);
}

// Compares doubles bit by bit, which is stricter than ==, since that treats 0.0 and -0.0 as equal.
// Copying the bytes avoids an invalid pointer cast.
uint64_t Bits(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

} // namespace

TEST(XMLValueText, NumbersBothWays)
{
    // With 1 digit, 40.04 is rounded to 40.0 and the trailing zero is dropped.
    EXPECT_EQ(Text(40.04f, Attr(xfNormal, 1)), "40");
    EXPECT_EQ(Text(40.04f, Attr()), "40.040001");   // 8 digits show the single's error
    EXPECT_EQ(Text(1.0 / 3.0, Attr(xfNormal, 17)), "0.33333333333333331");
    // The exponent has a capital E, no plus sign and no leading zeros.
    EXPECT_EQ(Text(1e-7f, Attr()), "1E-7");
    EXPECT_EQ(Text(2.5e20, Attr()), "2.5E20");
    EXPECT_EQ(Text(12345.678, Attr(xfFloatFixed, 2)), "12345.68");
    EXPECT_EQ(Text(1.5e-9, Attr(xfFloatExp, 3)), "1.5E-9");
    // With xoSkip0 a zero becomes an empty text.
    EXPECT_EQ(Text(0.0, Attr(xfNormal, 15, {TXMLPersistOption::xoSkip0})), "");
    EXPECT_EQ(Text(uint16_t(255), Attr(xfHex)), "0xFF");
    // The width follows the type: -1 in 16 bits gives four hexadecimal digits, not eight.
    EXPECT_EQ(Text(int16_t(-1), Attr(xfHex)), "0xFFFF");
    EXPECT_EQ(Text(uint16_t(0x0101), Attr(xfVersion)), "01.01");
    // A version is the high and the low byte as two hexadecimal digits each, so 0x0AFF becomes
    // 0A.FF.
    EXPECT_EQ(Text(uint16_t(0x0AFF), Attr(xfVersion)), "0A.FF");
    // A zero version gives an empty text even without xoSkip0.
    EXPECT_EQ(Text(uint16_t(0), Attr(xfVersion)), "");
    EXPECT_EQ(Text(int32_t(0), Attr(xfNormal, 15, {TXMLPersistOption::xoSkip0})), "");
    EXPECT_EQ(Text(int32_t(-5), Attr()), "-5");
    EXPECT_EQ(Text(uint64_t(0xFFFFFFFFFFFFFFFFull), Attr()), "18446744073709551615");

    for (const char* t : {"0xFF", "0xff", "$ff", "255"})
        EXPECT_EQ(Value<uint16_t>(t, Attr(xfHex)), 255) << t;
    // Read back, this is 1 * 256 + 1 = 257.
    EXPECT_EQ(Value<uint16_t>("01.01", Attr(xfVersion)), 257);
    EXPECT_EQ(Value<uint16_t>("0a.ff", Attr(xfVersion)), 0x0AFF);
    EXPECT_FLOAT_EQ(Value<float>("1.5E-3", Attr()), 1.5e-3f);
    EXPECT_FLOAT_EQ(Value<float>("1.5e-3", Attr()), 1.5e-3f);
    // The decimal separator is a point. Text that is no number replaces the start value 9 with 0
    // instead of leaving it, and so does an empty text.
    EXPECT_EQ(Value<double>("1,5", Attr(), nullptr, 9.0), 0.0);   // not a number: 0
    EXPECT_EQ(Value<int32_t>("", Attr(), nullptr, 9), 0);

    // 17 significant digits are enough to restore a double exactly. With 15, the sum -0.1 - 0.2
    // would come back as -0.3, which has other bits.
    for (double d : {1.0 / 3.0, 123456.78901234567, -0.1 - 0.2, 6.02214076e23}) {
        const QString t = Text(d, Attr(xfNormal, 17));
        EXPECT_EQ(Bits(Value<double>(t, Attr(xfNormal, 17))), Bits(d)) << t.toStdString();
    }

    QStringList msgs;
    // 300 does not fit in 8 bits, so 300 - 256 = 44 is stored and a message is recorded.
    // xoNoRangeCheck drops the message, not the truncation.
    EXPECT_EQ(Value<uint8_t>("300", Attr(), &msgs), uint8_t(44));
    EXPECT_EQ(msgs, QStringList{"Invalid value \"300\" for \"V\"."});
    EXPECT_EQ(Value<uint8_t>("300", Attr(xfNormal, 15, {TXMLPersistOption::xoNoRangeCheck}), &msgs), uint8_t(44));
    EXPECT_TRUE(msgs.isEmpty());

    // Floats that are no number, infinite or beyond a single are refused.
    for (const char* t : {"nan", "NaN", "inf", "-inf", "Infinity"}) {
        EXPECT_EQ(Value<double>(t, Attr(), &msgs, 9.0), 0.0) << t;
        EXPECT_EQ(Value<float>(t, Attr(), &msgs, 9.0f), 0.0f) << t;
    }
    // The largest single is about 3.4E38, so 1e39 is refused, although a double would hold it.
    EXPECT_EQ(Value<float>("1e39", Attr(), &msgs, 9.0f), 0.0f);
    EXPECT_EQ(msgs.size(), 1) << msgs.join('\n').toStdString();   // the messages of the last call
    EXPECT_EQ(Value<float>("1e19", Attr(), &msgs), 1e19f);       // a single holds it; its users limit it
    EXPECT_EQ(Value<double>("1e300", Attr(), &msgs), 1e300);
    EXPECT_TRUE(msgs.isEmpty());
}

TEST(XMLValueText, BooleansEnumsAndSets)
{
    EXPECT_EQ(Text(true, Attr()), "True");
    EXPECT_EQ(Text(false, Attr()), "False");
    EXPECT_EQ(Text(TColor::clBlue, Attr(xfEnumName)), "clBlue");
    // Without xfEnumName the ordinal is written, here 2 for the third colour.
    EXPECT_EQ(Text(TColor::clBlue, Attr()), "2");
    EXPECT_EQ(Text(TMode::mB, Attr(xfEnumName)), "Beta");
    EXPECT_EQ(Text(TColors{TColor::clRed, TColor::clBlue}, Attr(xfEnumName)), "[clRed,clBlue]");
    // A set is written as its bits: clRed is bit 0 and clBlue bit 2, so 1 + 4 = 5.
    EXPECT_EQ(Text(TColors{TColor::clRed, TColor::clBlue}, Attr()), "5");
    EXPECT_EQ(Text(TColors{}, Attr(xfEnumName)), "[]");

    QStringList msgs;
    EXPECT_TRUE(Value<bool>("true", Attr(), &msgs));
    EXPECT_TRUE(msgs.isEmpty());
    // Unlike the readers that take a default, the serializer sets an unknown word to false, even
    // though the variable started as true, and records a message.
    EXPECT_FALSE(Value<bool>("yes", Attr(), &msgs, true));
    EXPECT_EQ(msgs, QStringList{"Invalid value \"yes\" for \"V\"."});
    EXPECT_EQ(Value<TColor>("CLGREEN", Attr(xfEnumName)), TColor::clGreen);
    EXPECT_EQ(Value<TColor>("2", Attr()), TColor::clBlue);
    // The highest colour is 2, so 7 is refused and the value falls back to the first one, clRed.
    EXPECT_EQ(Value<TColor>("7", Attr(), &msgs, TColor::clBlue), TColor::clRed);
    EXPECT_EQ(msgs, QStringList{"Invalid value \"7\" for \"V\"."});
    EXPECT_EQ(Value<TMode>("beta", Attr(xfEnumName)), TMode::mB);
    EXPECT_EQ(Value<TColors>("[clGreen, clBlue]", Attr(xfEnumName)), (TColors{TColor::clGreen, TColor::clBlue}));
    EXPECT_EQ(Value<TColors>("3", Attr()), (TColors{TColor::clRed, TColor::clGreen}));
    // An unknown name leaves the set empty and is reported once.
    EXPECT_EQ(Value<TColors>("[clPink]", Attr(xfEnumName), &msgs), TColors{});
    EXPECT_EQ(msgs.size(), 1);
}

TEST(XMLValueText, DatesArraysAndStrings)
{
    // 2020-01-02 03:04:05.123 as days since 1899-12-30.
    const TDateTimeValue when{43832.0 + (3 * 3600 + 4 * 60 + 5.123) / 86400.0};
    EXPECT_EQ(Text(when, Attr()), "2020-01-02T03:04:05.123Z");
    // The tolerance of 1e-9 days is about 0.09 milliseconds, finer than the milliseconds in the
    // text.
    EXPECT_NEAR(Value<TDateTimeValue>("2020-01-02T03:04:05.123Z", Attr()).Value, when.Value, 1e-9);
    // 05:04 at an offset of +02:00 is 03:04 in UTC, so the value must equal the one above.
    EXPECT_NEAR(Value<TDateTimeValue>("2020-01-02T05:04:05.123+02:00", Attr()).Value, when.Value, 1e-9);
    EXPECT_EQ(Text(TDateValue{43832.0}, Attr()), "2020-01-02");
    // Day 0 stands for no date and gives an empty text; an unreadable text gives 0 on the way
    // back.
    EXPECT_EQ(Text(TDateTimeValue{0}, Attr()), "");
    EXPECT_EQ(Value<TDateTimeValue>("not a date", Attr()).Value, 0.0);

    EXPECT_EQ(Text(std::vector<int32_t>{1, -2, 3}, Attr()), "1,-2,3");
    EXPECT_EQ(Value<std::vector<int32_t>>("4, 5", Attr()), (std::vector<int32_t>{4, 5}));
    using A3 = std::array<int16_t, 3>;
    // The array has a fixed length, so elements without a text become 0.
    EXPECT_EQ(Value<A3>("7", Attr()), (A3{7, 0, 0}));
    // Bytes count as unsigned: 0xFF gives 255, not -1.
    EXPECT_EQ(Text(QByteArray("\x01\xFF", 2), Attr()), "1,255");
    TXMLSerializer s;
    std::vector<QString> strings;
    try {
        // An array of strings is refused with an exception, unlike a bad value, which ends up in
        // Messages().
        s.TextToValue(TypeInfoOf<std::vector<QString>>(), &strings, "a,b", Attr());
        ADD_FAILURE() << "no error";
    } catch (const EXMLSerializerError& e) {
        EXPECT_TRUE(e.Message().startsWith("array of type \"")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith("\" not handled.")) << e.Message().toStdString();
    }
    // Markup characters stay as they are, because escaping belongs to the DOM.
    EXPECT_EQ(Text(QString("a <b> & c"), Attr()), "a <b> & c");
}

// --- the walker ---------------------------------------------------------------

namespace {

class TChannel {
public:
    int32_t FNumber = 0;
    float FGain = 0;
    QString FName;
    // A leading @ makes an attribute, a plain name a child element. The gain has one digit, so
    // 80.08 is stored as 80.1.
    static void DescribeType(TTypeBuilder<TChannel>& b)
    {
        b.Name("TChannel").Annotate(TXMLPersistAttribute("AEChannel"));
        b.Field<&TChannel::FNumber>("FNumber", TXMLPersistAttribute("@Number"));
        b.Field<&TChannel::FGain>("FGain", TXMLPersistAttribute("Gain", 1));
        b.Field<&TChannel::FName>("FName", TXMLPersistAttribute("@Name"));
    }
};

// Adds a name of its own; the link to its parent is what ties it to the persistent list in the
// type description.
class TChannelList : public TXMLPersistentList<TChannel> {
public:
    static void DescribeType(TTypeBuilder<TChannelList>& b)
    {
        b.Name("TChannelList").Parent<TXMLPersistentList<TChannel>>();
    }
};

// A member that throws, between two that do not.
class TThrower {
public:
    int32_t A = 1;
    int32_t GetBoom() const { throw EXMLSerializerError("boom"); }
    // The getter returns a constant and the setter stores into After, so the field changes only
    // when the serializer really calls the setter.
    int32_t GetAfter() const { return 7; }
    void SetAfter(int32_t v) { After = v; }
    int32_t After = 0;
    static void DescribeType(TTypeBuilder<TThrower>& b)
    {
        b.Name("TThrower");
        b.Field<&TThrower::A>("A", TXMLPersistAttribute("@A"));
        // There is no setter, so this property can be written to a document but not read back.
        b.Property<&TThrower::GetBoom, nullptr>("Boom", TXMLPersistAttribute("@Boom"));
        b.Property<&TThrower::GetAfter, &TThrower::SetAfter>("After", TXMLPersistAttribute("@After"));
    }
};

class TBaseSetup {
public:
    virtual ~TBaseSetup() = default;
    int32_t FBaseValue = 0;
    // These members are reached through the Parent call in TSetup and end up in the same XML
    // element as the derived ones.
    static void DescribeType(TTypeBuilder<TBaseSetup>& b)
    {
        b.Name("TBaseSetup");
        b.Field<&TBaseSetup::FBaseValue>("FBaseValue", TXMLPersistAttribute("@BaseValue"));
    }
};

// Brings the supported kinds of member together in one class and takes part in the run through the
// notification interface, which it must also register with Implements.
class TSetup : public TBaseSetup, public IXMLPersistNotify {
public:
    TChannelList FChannels;
    std::array<int32_t, 3> FFixed{};
    QStringList FNames;
    QStringList FNamed;
    QStringList FComma;
    QStringList FText;
    int32_t FKeep = 0;
    int32_t FReset = 0;
    int32_t FSkipMe = 0;
    TThrower FThrower;
    int32_t FLast = 0;
    bool FFlags[4] = {};
    std::vector<int32_t> FKinds;
    bool FCancel = false;

    bool GetFlag(int32_t i) const { return FFlags[i]; }
    void SetFlag(int32_t i, bool v) { FFlags[i] = v; }

    // Called before and after the object is written or read. It records the kinds in order, and
    // setting cont to false in one of the two "before" calls stops the object from being
    // processed.
    void XMLPersistNotify(TXMLSerializer* s, const std::function<QDomElement()>& node, bool& cont,
                          TXMLNotifyKind kind) override
    {
        FKinds.push_back(kind);
        if (kind == xnBeforeWrite) {
            // A member is skipped by its address, so this has to be the field of the object being
            // written, not of a copy.
            s->Skip(&FSkipMe);
            // node() hands out the object's element, so the attribute lands beside the
            // serializer's own.
            node().setAttribute("Notified", "1");
        }
        if (FCancel && (kind == xnBeforeWrite || kind == xnBeforeRead))
            cont = false;
    }

    static void DescribeType(TTypeBuilder<TSetup>& b)
    {
        using O = TXMLPersistOption;
        b.Name("TSetup").Parent<TBaseSetup>().Implements<IXMLPersistNotify>().Annotate(TXMLPersistAttribute("Setup"));
        b.Field<&TSetup::FChannels>("FChannels", TXMLPersistAttribute("AEChannels", "AEChannel"));
        b.Field<&TSetup::FFixed>("FFixed", XMLArrayAttribute("Fixed", "V%d"));
        b.Field<&TSetup::FNames>("FNames", TXMLPersistAttribute("Names", xfStrings, 15, {}));
        b.Field<&TSetup::FNamed>("FNamed", TXMLPersistAttribute("Named", xfStringsNamedItems, 15, {}));
        b.Field<&TSetup::FComma>("FComma", TXMLPersistAttribute("Comma", xfStringsComma, 15, {}));
        b.Field<&TSetup::FText>("FText", TXMLPersistAttribute("Text", xfStringsText, 15, {}));
        // Without this option a missing attribute resets the member, as it does for FReset in the
        // next line.
        b.Field<&TSetup::FKeep>("FKeep", TXMLPersistAttribute("@Keep", TXMLPersistOptions{O::xoRestoreExistingOnly}));
        b.Field<&TSetup::FReset>("FReset", TXMLPersistAttribute("@Reset"));
        b.Field<&TSetup::FSkipMe>("FSkipMe", TXMLPersistAttribute("@SkipMe"));
        b.Field<&TSetup::FThrower>("FThrower", TXMLPersistAttribute("Thrower"));
        b.Field<&TSetup::FLast>("FLast", TXMLPersistAttribute("@Last"));
        // The fixed index 1 is passed to getter and setter. Both flags name the path Flags and
        // therefore share one element.
        b.IndexedProperty<&TSetup::GetFlag, &TSetup::SetFlag>("Flag1", 1, TXMLPersistAttribute("Flags/@One"));
        b.IndexedProperty<&TSetup::GetFlag, &TSetup::SetFlag>("Flag3", 3, TXMLPersistAttribute("Flags/@Three"));
    }
};

// The values are chosen for their edge cases: a comma inside a name, a second equals sign, and a
// blank, a quote and an empty string in the comma list.
void FillSetup(TSetup& s)
{
    s.FBaseValue = 9;
    for (int i = 1; i <= 3; ++i) {
        TChannel* c = s.FChannels.AddNewItem();
        c->FNumber = i;
        c->FGain = 40.04f * float(i);
        c->FName = QStringLiteral("Ch %1").arg(i);
    }
    s.FFixed = {10, 20, 30};
    s.FNames = {"one", "two, three"};
    s.FNamed = {"a=1", "b=x=y"};
    s.FComma = {"plain", "with blank", "quote\"d", ""};
    s.FText = {"line 1", "line 2"};
    s.FKeep = 5;
    s.FReset = 6;
    s.FSkipMe = 8;
    s.FLast = 11;
    s.FFlags[1] = true;
}

// The serializer places the object's own element, here Setup, below this root.
QDomElement NewRoot(QDomDocument& doc)
{
    QDomElement root = doc.createElement("Torvik_XML");
    doc.appendChild(root);
    return root;
}

} // namespace

TEST(XMLWalker, WritesListsStringsSkipsAndRecordsAThrowingMember)
{
    TSetup s;
    FillSetup(s);
    QDomDocument doc;
    QDomElement root = NewRoot(doc);
    TXMLSerializer ser;
    ser.XMLOut(s, root);
    // The exception ends TThrower, so its later member After is missing from the output, but the
    // members of TSetup that follow are still written.
    EXPECT_EQ(ser.Messages(), QStringList{"Error in TThrower.Boom: boom"});
    EXPECT_EQ(s.FKinds, (std::vector<int32_t>{xnBeforeWrite, xnAfterWrite}));

    // Attributes are compared in alphabetical order, not in the order of registration: Name stands
    // before Number. SkipMe is absent because the notification skipped it, and b=x=y is split at
    // the first equals sign.
    const QByteArray expected =
        "<Torvik_XML>"
        "<Setup BaseValue=\"9\" Keep=\"5\" Last=\"11\" Notified=\"1\" Reset=\"6\">"
        "<AEChannels>"
        "<AEChannel Name=\"Ch 1\" Number=\"1\"><Gain>40</Gain></AEChannel>"
        "<AEChannel Name=\"Ch 2\" Number=\"2\"><Gain>80.1</Gain></AEChannel>"
        "<AEChannel Name=\"Ch 3\" Number=\"3\"><Gain>120.1</Gain></AEChannel>"
        "</AEChannels>"
        "<Fixed><V0>10</V0><V1>20</V1><V2>30</V2></Fixed>"
        "<Names><Item Value=\"one\"/><Item Value=\"two, three\"/></Names>"
        "<Named><Item Name=\"a\" Value=\"1\"/><Item Name=\"b\" Value=\"x=y\"/></Named>"
        "<Comma>plain,&quot;with blank&quot;,&quot;quote&quot;&quot;d&quot;,&quot;&quot;</Comma>"
        "<Text>line 1\nline 2</Text>"
        "<Thrower A=\"1\"/>"
        "<Flags One=\"True\" Three=\"False\"/>"
        "</Setup>"
        "</Torvik_XML>";
    EXPECT_EQ(XMLInnerText(doc).toStdString(), expected.toStdString());
}

TEST(XMLWalker, ReadsBackResetsMissingKeepsRestoreExistingOnlyIgnoresForeignElements)
{
    TSetup src;
    FillSetup(src);
    QDomDocument doc;
    QDomElement root = NewRoot(doc);
    TXMLSerializer::cXMLOut(src, root);
    QDomElement setup = root.firstChildElement("Setup");
    // Removing these two attributes shows the difference between a member that keeps its value and
    // one that is reset.
    setup.removeAttribute("Keep");
    setup.removeAttribute("Reset");
    QDomElement channels = setup.firstChildElement("AEChannels");
    // An element with a foreign name inside the list must neither become an item nor cause a
    // message; the count stays at 3.
    channels.appendChild(doc.createElement("Foreign"));

    TSetup dst;
    // The preset values differ from both the defaults and the source, so keeping, resetting and
    // overwriting can be told apart.
    dst.FKeep = 77;
    dst.FReset = 66;
    dst.FChannels.AddNewItem()->FNumber = 99;   // cleared by the read
    dst.FSkipMe = 3;
    TXMLSerializer ser;
    ser.XMLIn(dst, root);
    // Missing attributes, the foreign element and the property without a setter are no errors.
    EXPECT_TRUE(ser.Messages().isEmpty()) << ser.Messages().join("|").toStdString();
    EXPECT_EQ(dst.FKinds, (std::vector<int32_t>{xnBeforeRead, xnAfterRead}));
    EXPECT_EQ(dst.FKeep, 77);
    EXPECT_EQ(dst.FReset, 0);
    EXPECT_EQ(dst.FSkipMe, 0);   // never written, so read as missing
    EXPECT_EQ(dst.FBaseValue, 9);
    ASSERT_EQ(dst.FChannels.Count(), 3);
    EXPECT_EQ(dst.FChannels[2]->FNumber, 3);
    EXPECT_EQ(dst.FChannels[2]->FName, "Ch 3");
    // The gain was 80.08 in the source; the document holds it with one digit, so that is what
    // comes back.
    EXPECT_FLOAT_EQ(dst.FChannels[1]->FGain, 80.1f);
    EXPECT_EQ(dst.FFixed, (std::array<int32_t, 3>{10, 20, 30}));
    EXPECT_EQ(dst.FNames, src.FNames);
    EXPECT_EQ(dst.FNamed, src.FNamed);
    EXPECT_EQ(dst.FComma, src.FComma);
    EXPECT_EQ(dst.FText, src.FText);
    EXPECT_EQ(dst.FThrower.A, 1);
    EXPECT_EQ(dst.FThrower.After, 0);   // not written after the throwing member
    EXPECT_EQ(dst.FLast, 11);
    EXPECT_TRUE(dst.FFlags[1]);
    EXPECT_FALSE(dst.FFlags[3]);
}

TEST(XMLWalker, ClearingTheFlagSkipsTheObject)
{
    TSetup s;
    FillSetup(s);
    s.FCancel = true;
    QDomDocument doc;
    QDomElement root = NewRoot(doc);
    TXMLSerializer::cXMLOut(s, root);
    // The object was cancelled before its members were written, so Setup has no child elements.
    EXPECT_TRUE(root.firstChildElement("Setup").firstChild().isNull());

    // Reading needs a complete document, so an object that does not cancel writes one first.
    TSetup full;
    FillSetup(full);
    QDomDocument doc2;
    QDomElement root2 = NewRoot(doc2);
    TXMLSerializer::cXMLOut(full, root2);
    TSetup dst;
    dst.FCancel = true;
    dst.FLast = 4;
    TXMLSerializer::cXMLIn(dst, root2);
    EXPECT_EQ(dst.FLast, 4);
    // After a cancelled read no xnAfterRead follows, and FLast keeps its 4.
    EXPECT_EQ(dst.FKinds, std::vector<int32_t>{xnBeforeRead});
}

TEST(XMLWalker, ListErrorsAndRootWithoutAnnotation)
{
    // This type has no description and so no name for its element. The serializer records a
    // message and does not raise.
    struct TNoAnnotation {
        int32_t X = 0;
    };
    TNoAnnotation plain;
    QDomDocument doc;
    QDomElement root = NewRoot(doc);
    TXMLSerializer ser;
    ser.XMLIn(plain, root);
    ASSERT_EQ(ser.Messages().size(), 1);
    EXPECT_TRUE(ser.Messages()[0].contains("No node specified for \"")) << ser.Messages()[0].toStdString();

    // More than one element name, fewer names than items.
    struct TTwoNames {
        std::vector<int32_t> Items{1, 2, 3};
        static void DescribeType(TTypeBuilder<TTwoNames>& b)
        {
            b.Name("TTwoNames").Annotate(TXMLPersistAttribute("Two"));
            // A single element name is repeated for all items, but with several names each item
            // needs its own. A and B serve two items, and the third has none.
            b.Field<&TTwoNames::Items>("Items", TXMLPersistAttribute("Items", "A,B"));
        }
    };
    TTwoNames two;
    TXMLSerializer ser2;
    ser2.XMLOut(two, root);
    EXPECT_EQ(ser2.Messages(), QStringList{"Error in TTwoNames.Items: Not enough storage names in Items"});
}

TEST(XMLWalker, ObjCopyAndXMLString)
{
    TSetup src;
    FillSetup(src);
    TSetup dst;
    // dst starts empty, so the channels and names found in it afterwards must have come from src.
    TXMLSerializer::ObjCopy(src, dst);
    EXPECT_EQ(dst.FChannels.Count(), 3);
    EXPECT_EQ(dst.FNames, src.FNames);
    TChannel c;
    c.FNumber = 4;
    c.FGain = 1.25f;
    // The object's members go straight into the root element, without an AEChannel around them.
    // The empty name leaves no attribute, and 1.25, exactly halfway, is rounded to 1.2.
    EXPECT_EQ(TXMLSerializer::XMLString(c), "<Torvik_XML Number=\"4\"><Gain>1.2</Gain></Torvik_XML>");
}
