/*
 * Checks reading and writing XML values by path in a Qt DOM document, then the annotations that
 * tell how fields are stored, and last a persistent list reached through its type description. A
 * path such as Caption/@Text is walked from a given node: writers create the parts that are
 * missing, while readers leave the document as it is and answer with a default or an empty text.
 * Most tests build a small document, call the path routines and compare the whole document or
 * single nodes. The two annotated classes serve the last test, which finds their annotations and
 * handles the list through an interface pointer.
 */
#include "base/vxmlwrap.h"
#include "base/xmlserializer.h"

#include <gtest/gtest.h>

namespace {

struct Doc {
    QDomDocument doc;
    QDomElement root;
    Doc()
    {
        // The root has to be appended to the document; an element that is merely created would not
        // show up in Xml().
        root = doc.createElement("Root");
        doc.appendChild(root);
    }
    // An indent of -1 adds no white space between elements, which the literal comparisons in the
    // tests rely on.
    QString Xml() const { return doc.toString(-1); }
};

class TGauss {
public:
    double FWidth = 1;
    // The type itself is stored under the name Gauss, and its width as an attribute with 6 digits.
    static void DescribeType(TTypeBuilder<TGauss>& b)
    {
        b.Name("TGauss").Annotate(TXMLPersistAttribute("Gauss")).Field<&TGauss::FWidth>("FWidth",
                                                                                         TXMLPersistAttribute("@Width", 6));
    }
};

class THolder {
public:
    TXMLPersistentList<TGauss> FList;
    int32_t FValues[3] = {};
    // The list gets an element Correlators with one Correlator per item. The array takes its
    // element names from the pattern V%d, where the index replaces %d.
    static void DescribeType(TTypeBuilder<THolder>& b)
    {
        b.Name("THolder")
            .Field<&THolder::FList>("FList", TXMLPersistAttribute("Correlators", "Correlator"))
            .Field<&THolder::FValues>("FValues", XMLArrayAttribute("Values", "V%d", xfHex, 0));
    }
};

} // namespace

TEST(VXmlWrap, WriteTextCreatesOnceAndChangesInPlace)
{
    Doc d;
    // Writing an empty text to a missing node counts as success but must not leave an empty
    // Caption behind.
    EXPECT_TRUE(WriteXMLText(d.root, "Caption/@Text", ""));   // empty: nothing at all
    EXPECT_EQ(d.Xml(), "<Root/>");
    EXPECT_TRUE(WriteXMLText(d.root, "Caption/@Text", "x"));
    EXPECT_EQ(d.Xml(), "<Root><Caption Text=\"x\"/></Root>");
    // The text is handed over raw; escaping is left to the DOM when the document is printed, so
    // the attribute reads back unchanged below.
    EXPECT_TRUE(WriteXMLText(d.root, "Caption/@Text", "y & <z>"));
    EXPECT_TRUE(WriteXMLBool(d.root, "Caption/@Visible", true));
    EXPECT_TRUE(WriteXMLInt(d.root, "Caption/Align", -2));
    // Four writes went through Caption, and all of them must have found the same element.
    EXPECT_EQ(d.root.elementsByTagName("Caption").size(), 1);
    EXPECT_EQ(d.root.firstChildElement("Caption").attribute("Text"), "y & <z>");
    EXPECT_EQ(d.root.firstChildElement("Caption").attribute("Visible"), "True");
    EXPECT_EQ(d.root.firstChildElement("Caption").firstChildElement("Align").text(), "-2");
    EXPECT_TRUE(WriteXMLText(d.root, ".", "self"));   // the node itself: its text replaces its children
    EXPECT_EQ(d.Xml(), "<Root>self</Root>");

    // From the document node down.
    QDomDocument doc;
    // With the document node as the start, Top has to become the document element and must come
    // after this declaration.
    doc.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\""));
    EXPECT_TRUE(WriteXMLText(doc, "Top/Inner/@a", "1"));
    EXPECT_TRUE(doc.toString(-1).endsWith("?>\n<Top><Inner a=\"1\"/></Top>")) << doc.toString(-1).toStdString();
    // A null start node gives false instead of an exception.
    EXPECT_FALSE(WriteXMLText(QDomNode(), "a", "1"));
}

TEST(VXmlWrap, ReadFindsAttributeOrTextOnlyChild)
{
    QDomDocument doc;
    // A has an attribute, B a child element, C both, D a child with mixed content and E an empty
    // child. The same path is read against these shapes.
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<R><A><Caption Text=\"attr\"/></A>"
        "<B><Caption><Text>child</Text></Caption></B>"
        "<C><Caption Text=\"first\"><Text>second</Text></Caption></C>"
        "<D><Caption><Text><X/>mixed</Text></Caption></D>"
        "<E><Caption><Text/></Caption></E></R>")));
    const QDomElement r = doc.documentElement();
    const QString before = doc.toString(-1);
    struct Case {
        const char* element;
        const char* path;
        bool found;
        const char* text;
    };
    // A trailing slash leaves an empty last part, which is not found, whereas a trailing "." stays
    // on the node already reached.
    const Case cases[] = {
        {"A", "Caption/Text", true, "attr"},
        {"A", "Caption/@Text", true, "attr"},
        {"B", "Caption/Text", true, "child"},
        {"B", "Caption/@Text", true, "child"},   // "@" is dropped when reading
        {"C", "Caption/Text", true, "first"},    // attributes first
        {"D", "Caption/Text", false, ""},        // not text-only
        {"E", "Caption/Text", true, ""},
        {"A", "Missing/Text", false, ""},
        {"A", "Caption/Missing", false, ""},
        {"A", "Caption/", false, ""},            // readers never raise
        {"B", "Caption/Text/.", true, "child"},
        {"A", "Caption/Text/", false, ""},
    };
    for (const Case& c : cases) {
        // The preset text shows that a failed read clears the output rather than leaving the old
        // value in it.
        QString t = "junk";
        EXPECT_EQ(ReadXMLText(r.firstChildElement(c.element), c.path, t), c.found) << c.element << " " << c.path;
        EXPECT_EQ(t, c.text) << c.element << " " << c.path;
    }
    EXPECT_EQ(doc.toString(-1), before);   // nothing was created
    EXPECT_EQ(ReadXMLTextDef(r.firstChildElement("A"), "Caption/Nope", "def"), "def");
}

// A caption pasted from another program or read from an old binary file can
// hold control characters that XML 1.0 cannot carry, not even as character
// references. The text is kept whole, and saving the document fails with a
// message that names it: nothing is left out behind the user's back.
TEST(VXmlWrap, TextsWithCharactersXmlCannotHoldFailTheSave)
{
    // Tab and line feed are legal in XML 1.0, as are the two accented and currency characters at
    // the end. The other special characters here are not.
    const QString text = QStringLiteral("a") + QChar(0x01) + QChar(0x0B) + QStringLiteral("b\tc\nd") + QChar(0x0C) +
                         QChar(0x1B) + QChar(0xFFFE) + QChar(0xFFFF) + QString::fromUtf8("é€");
    // The three paths store the text as an attribute, as the text of a child and as the node's own
    // text. A new document per path keeps the cases apart.
    for (const char* path : {"Caption/@Text", "Caption/Text", "."}) {
        Doc d;
        QDomElement node = d.doc.createElement("Node");
        d.root.appendChild(node);
        ASSERT_TRUE(WriteXMLText(node, path, text)) << path;
        QString back;
        EXPECT_TRUE(ReadXMLText(node, path, back)) << path;
        EXPECT_EQ(back, text) << path;
        try {
            // The writes above succeeded, so the save is the step that must raise. Its message
            // names U+0001, the first forbidden character in the text.
            XMLDocumentBytes(d.doc, true, 2);
            ADD_FAILURE() << path << ": saved";
        } catch (const EXMLSerializerError& e) {
            EXPECT_TRUE(e.Message().contains("U+0001")) << e.Message().toStdString();
        }
    }
}

TEST(VXmlWrap, NumbersAndBooleansWithDefaults)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<R a=\"7\" b=\"abc\" c=\"$1F\" d=\"0x10\" e=\" -12 \" f=\"true\" g=\"FALSE\" h=\"0\" i=\"2.5\" j=\"yes\""
        " k=\"99999999999\" l=\"-2147483648\" m=\"$FFFFFFFF\" n=\"-9223372036854775808\""
        " o=\"-18446744073709551615\"/>")));
    const QDomElement r = doc.documentElement();
    // 7 is limited to the upper bound 2 and -12 below to 0, but "abc" is no number and gives the
    // default 1, which differs from both bounds.
    EXPECT_EQ(ReadXMLIntRange(r, "a", 1, 0, 2), 2);
    EXPECT_EQ(ReadXMLIntRange(r, "b", 1, 0, 2), 1);
    EXPECT_EQ(ReadXMLIntRange(r, "e", 1, 0, 2), 0);
    // Both $ and 0x mark hexadecimal numbers: $1F is 16 + 15 = 31.
    EXPECT_EQ(ReadXMLIntDef(r, "c", 0), 31);
    EXPECT_EQ(ReadXMLIntDef(r, "d", 0), 16);
    EXPECT_EQ(ReadXMLIntDef(r, "e", 0), -12);
    EXPECT_EQ(ReadXMLIntDef(r, "k", 5), 5);   // out of range: the default
    EXPECT_EQ(ReadXMLIntDef(r, "l", 5), INT32_MIN);
    // A hexadecimal value that fills 32 bits is taken as a bit pattern, so $FFFFFFFF is -1 and not
    // out of range.
    EXPECT_EQ(ReadXMLIntDef(r, "m", 5), -1);
    EXPECT_EQ(ReadXMLIntDef(r, "n", 5), 5);   // far below the range, no overflow on the way
    // This is -(2^64 - 1), which would wrap round to 1 in 64-bit arithmetic; getting the default
    // proves that it does not.
    EXPECT_EQ(ReadXMLIntDef(r, "o", 5), 5);
    EXPECT_EQ(ReadXMLIntDef(r, "missing", 9), 9);
    EXPECT_TRUE(ReadXMLBoolDef(r, "f", false));
    EXPECT_FALSE(ReadXMLBoolDef(r, "g", true));
    EXPECT_FALSE(ReadXMLBoolDef(r, "h", true));
    // A number counts as true when it is not zero, fractions included.
    EXPECT_TRUE(ReadXMLBoolDef(r, "i", false));
    // "yes" is neither a number nor a known word, so the default comes back, tried here with both
    // values.
    EXPECT_TRUE(ReadXMLBoolDef(r, "j", true));
    EXPECT_FALSE(ReadXMLBoolDef(r, "j", false));
    EXPECT_TRUE(ReadXMLBoolDef(r, "a", false));
}

TEST(VXmlWrap, NodePathCreationAndInvalidNames)
{
    Doc d;
    for (int i = 0; i < 3; ++i) {
        // With the last argument true a new Item is appended on each pass, while the existing
        // Items element is used again.
        QDomNode n = GetXMLNodeByPath(d.root, "Items/Item", true, true);
        ASSERT_TRUE(n.isElement());
        n.toElement().setAttribute("i", i);
    }
    EXPECT_EQ(d.Xml(), "<Root><Items><Item i=\"0\"/><Item i=\"1\"/><Item i=\"2\"/></Items></Root>");
    // Of several elements with the same name, the search returns the first.
    EXPECT_EQ(FindXMLNodeByPath(d.root, "Items/Item", false).toElement().attribute("i"), "0");
    EXPECT_TRUE(FindXMLNodeByPath(d.root, "Items/Other", false).isNull());
    EXPECT_TRUE(FindXMLNodeByPath(d.root, "None/Item", false).isNull());
    EXPECT_TRUE(FindXMLNodeByPath(d.root, "Items/@x", false).isNull());
    // Both "." and the empty path stand for the start node itself.
    EXPECT_EQ(FindXMLNodeByPath(d.root, ".", false), d.root);
    EXPECT_EQ(FindXMLNodeByPath(d.root, "", false), d.root);
    EXPECT_TRUE(FindXMLNodeByPath(QDomNode(), "a", true).isNull());

    // Empty parts, names that start with a digit, blanks, a bare @ and markup characters are
    // refused. The message quotes the whole path, not just the bad part.
    for (const char* bad : {"a/", "/a", "a//b", "1abc", "a b/c", "@", "x/@", "a/<b>"}) {
        try {
            GetXMLNodeByPath(d.root, bad, true, false);
            ADD_FAILURE() << bad;
        } catch (const EXMLDocError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid XML node name \"%1\".").arg(bad));
        }
    }
    // The tree is unchanged, so a path is checked before anything is created; otherwise "a/" would
    // have left an element a behind.
    EXPECT_EQ(d.Xml(), "<Root><Items><Item i=\"0\"/><Item i=\"1\"/><Item i=\"2\"/></Items></Root>");
}

TEST(VXmlWrap, AnnotationsAndAssign)
{
    const TXMLPersistAttribute plain("Name");
    EXPECT_EQ(plain.Format(), xfNormal);
    EXPECT_EQ(plain.Digits(), 15);
    EXPECT_TRUE(plain.Opt().Empty());
    EXPECT_EQ(plain.List(), xlNone);
    EXPECT_TRUE(plain.ElementNames().isEmpty());

    const TXMLPersistAttribute list("Channels", "AEChannel, PaxChannel");
    EXPECT_EQ(list.List(), xlList);
    // The names are split at the comma and lose the blanks around them; looking one up ignores
    // case.
    EXPECT_EQ(list.ElementNames(), (QStringList{"AEChannel", "PaxChannel"}));
    EXPECT_EQ(list.IndexOfElementName("paxchannel"), 1);
    // An empty string of element names does not make the member a list.
    EXPECT_EQ(TXMLPersistAttribute("N", "").List(), xlNone);

    const TXMLPersistAttribute digits("X", 4);
    EXPECT_EQ(digits.Digits(), 4);
    const TXMLPersistAttribute opts("Y", TXMLPersistOptions{TXMLPersistOption::xoSkip0});
    EXPECT_TRUE(opts.HasOption(TXMLPersistOption::xoSkip0));
    EXPECT_EQ(opts.Digits(), 15);
    const XMLArrayAttribute arr("Arr", "A%d", xfFloatFixed, 3);
    EXPECT_EQ(arr.List(), xlFixedList);
    EXPECT_EQ(arr.Format(), xfFloatFixed);
    EXPECT_EQ(arr.Digits(), 3);

    TXMLPersistAttribute target("T", xfHex, 7, {TXMLPersistOption::xoDontStore});
    // Assign takes over name, format, list kind and element names but leaves digits and options
    // alone: the target keeps its 7 although the source has 15.
    target.Assign(list);
    EXPECT_EQ(target.Name(), "Channels");
    EXPECT_EQ(target.Format(), xfNormal);
    EXPECT_EQ(target.List(), xlList);
    EXPECT_EQ(target.ElementNames(), list.ElementNames());
    EXPECT_EQ(target.Digits(), 7);
    EXPECT_TRUE(target.HasOption(TXMLPersistOption::xoDontStore));

    EXPECT_EQ(TypeInfoOf<TXMLPersistFormat>()->EnumName(xfStringsComma), "xfStringsComma");
    EXPECT_EQ(XMLFormatSettings().DecimalSeparator, '.');
}

TEST(VXmlWrap, PersistentListThroughTheRegistry)
{
    const TTypeDesc* h = TypeInfoOf<THolder>();
    // Fields stand in the order in which DescribeType registered them, so index 0 is FList and 1
    // is FValues.
    const TFieldDesc& f = h->Fields[0];
    const TXMLPersistAttribute* a = f.Find<TXMLPersistAttribute>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ElementNames(), QStringList{"Correlator"});
    EXPECT_EQ(FindTypeAttribute<TXMLPersistAttribute>(TypeInfoOf<TGauss>(), true)->Name(), "Gauss");
    // The array annotation is found as the base annotation class too.
    EXPECT_EQ(h->Fields[1].Find<TXMLPersistAttribute>()->List(), xlFixedList);

    THolder holder;
    // The interface is looked up from the field's type and its address inside holder, so calls on
    // it change holder.FList directly.
    IXMLListHandler* lh = QueryInterface<IXMLListHandler>(f.Type(), f.Address(&holder));
    ASSERT_NE(lh, nullptr);
    EXPECT_EQ(lh->ItemClass(), TypeInfoOf<TGauss>());
    // AddNew returns an untyped pointer; the cast is valid because ItemClass was just seen to be
    // TGauss.
    auto* g = static_cast<TGauss*>(lh->AddNew());
    g->FWidth = 2;
    lh->AddNew();
    EXPECT_EQ(lh->Count(), 2);
    EXPECT_EQ(holder.FList.Count(), 2);
    EXPECT_EQ(lh->Items(0), g);
    // Valid indexes run from 0 to Count - 1, so with two items 2 is refused like -1.
    EXPECT_THROW(lh->Items(2), EListError);
    EXPECT_THROW(lh->Items(-1), EListError);
    std::vector<TGauss*> rev;
    for (TGauss* x : holder.FList.GetReverseEnumerator())
        rev.push_back(x);
    ASSERT_EQ(rev.size(), 2u);
    // The reverse walk starts at the newest item, so the one added first comes last.
    EXPECT_EQ(rev[1], g);
    lh->Clear();
    EXPECT_EQ(holder.FList.Count(), 0);
    EXPECT_TRUE(TypeInfoOf<TXMLPersistentList<TGauss>>()->Name.startsWith("TXMLPersistentList<TGauss>"));
}
