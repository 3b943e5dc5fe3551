/*
 * Stores values described by runtime type information as XML and restores them, steered by the
 * annotations on types and members. XMLOut leads to WriteValue, which picks a shape (list, string
 * list, structure or single text) and recurses through members and items; XMLIn and ReadValue
 * mirror that path. While writing, TNodeRef delays creating a node until something is stored in
 * it, so empty values leave no trace. Errors inside a structure's members are collected in
 * FMessages and the walk goes on. The skip list is consulted only for writing, so Skip must be
 * called before XMLOut. The remaining functions print a DOM tree and parse one within fixed
 * limits.
 */
#include "base/xmlserializer.h"

#include <QDateTime>
#include <QDomAttr>
#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/genutils.h"
#include "base/mathutil.h"
#include "base/scramble.h"
#include "base/vstreams.h"

// --- helpers ----------------------------------------------------------------------

namespace {

QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

[[noreturn]] void Fail(const QString& text)
{
    throw EXMLSerializerError(text);
}

QString ExceptionText(const std::exception& e)
{
    // The application's own exceptions carry their message as a QString; others offer only what(),
    // read in the local 8-bit encoding.
    if (const auto* x = dynamic_cast<const Exception*>(&e))
        return x->Message();
    return QString::fromLocal8Bit(e.what());
}

// Format(name, [index]) for the element names of lists: "%d" takes the
// index, "%%" stands for "%".
QString FormatName(const QString& name, int64_t index)
{
    if (!name.contains(QLatin1Char('%')))
        return name;
    QString r;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A "%" at the end or before another character is kept as it stands. With index 3,
        // "Item%d" gives "Item3".
        if (name[i] == QLatin1Char('%') && i + 1 < name.size()) {
            if (name[i + 1] == QLatin1Char('d')) {
                r += QString::number(index);
                ++i;
                continue;
            }
            if (name[i + 1] == QLatin1Char('%')) {
                r += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        r += name[i];
    }
    return r;
}

const QStringList* EnumNamesOf(const TTypeDesc* t)
{
    // An XMLNamesAttribute replaces the registered names as a whole, for writing as well as for
    // reading. The pointer leads into the type description and is not owned by the caller.
    if (const auto* a = FindAnnotation<XMLNamesAttribute>(t->Annotations))
        return &a->Names();
    return &t->EnumNames;
}

// An integer text: decimal, or hexadecimal after "0x" or "$" (either
// case), with an optional sign. False when it does not parse.
bool ParseInt64(const QString& text, int64_t& value)
{
    QString s = text.trimmed();
    bool neg = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        neg = s.startsWith(QLatin1Char('-'));
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    // The sign has already been removed, so a second one, as in "--5", makes the text invalid.
    if (s.isEmpty() || s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+')))
        return false;
    bool ok = false;
    const qulonglong u = s.toULongLong(&ok, base);
    if (!ok)
        return false;
    if (neg) {
        // The bound admits 2^63 so that "-9223372036854775808" parses. The negation is done on the
        // unsigned value, where wrapping around is defined.
        if (u > 0x8000000000000000ull)
            return false;
        value = int64_t(0 - u);
        return true;
    }
    // Decimal text must fit the signed range, while hexadecimal text may use all 64 bits:
    // "0xFFFFFFFFFFFFFFFF" gives -1.
    if (base == 10 && u > uint64_t(INT64_MAX))
        return false;
    value = int64_t(u);   // hex texts give the bit pattern
    return true;
}

// The day number of 1970-01-01 when days are counted from 1899-12-30; it converts between
// date-time values and Qt's milliseconds since 1970.
constexpr double UnixEpochDays = 25569.0;

QString DateText(double days, bool dateOnly)
{
    // Zero means no date and gives an empty text, which the callers do not store. The other tests
    // keep NaN and infinities away from the rounding and hold the milliseconds to about 2.6e14,
    // far inside int64_t.
    if (days == 0 || !std::isfinite(days) || std::fabs(days) > 3.0e6)
        return QString();
    // For example 25569.5 is half a day after the epoch: 43200000 ms, written as
    // 1970-01-01T12:00:00.000Z.
    const int64_t ms = RoundEven((days - UnixEpochDays) * 86400000.0);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (!dt.isValid())
        return QString();
    return dateOnly ? dt.toString(QStringLiteral("yyyy-MM-dd")) : dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

double DateFromText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        // Text that is neither a date-time nor a date gives 0, the same value as an empty text; no
        // message is recorded for it.
        if (!d.isValid())
            return 0;
        dt = QDateTime(d, QTime(0, 0), Qt::UTC);
    }
    // The inverse of DateText: 43200000 ms gives 0.5 + 25569 = 25569.5.
    return double(dt.toMSecsSinceEpoch()) / 86400000.0 + UnixEpochDays;
}

// Comma text: items with a blank, comma or quote are quoted, quotes doubled.
QString CommaText(const QStringList& list)
{
    QStringList parts;
    for (const QString& s : list) {
        // An empty item is quoted too, so a list of one empty string gives "" in quotes and stays
        // distinct from an empty list, which gives no text at all.
        const bool quote = s.isEmpty() || std::any_of(s.begin(), s.end(), [](QChar c) {
                               return c == QLatin1Char(',') || c == QLatin1Char('"') || c.unicode() <= 32;
                           });
        if (quote) {
            QString q = s;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts << Quoted(q);
        } else {
            parts << s;
        }
    }
    return parts.join(QLatin1Char(','));
}

QStringList FromCommaText(const QString& text)
{
    QStringList r;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= 32)
            ++i;
    };
    skipBlanks();
    // Blank text means an empty list. Without this test the loop below would always deliver at
    // least one item.
    if (i >= n)
        return r;
    for (;;) {
        QString item;
        if (i < n && text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote stands for one quote inside the item; a single one closes
                    // it. When the closing quote is missing, the item runs to the end of the text.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Whatever stands between the closing quote and the next comma is dropped.
            while (i < n && text[i] != QLatin1Char(','))
                ++i;
        } else {
            while (i < n && text[i] != QLatin1Char(','))
                item += text[i++];
            // Only blanks around an unquoted item are removed; those inside stay, so "a b, c"
            // gives "a b" and "c".
            item = item.trimmed();
        }
        r << item;
        // The end is tested before the comma is passed, so "a," goes round once more and yields a
        // second, empty item.
        if (i >= n)
            break;
        ++i;   // the comma
        skipBlanks();
    }
    return r;
}

QString NormalizeLineBreaks(QString s)
{
    // The pairs must go first: replacing single CRs first would turn each CR LF into two line
    // feeds.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QString NodeText(const QDomNode& n)
{
    // A missing node reads as empty text, which TextToValue turns into the default of the type.
    if (n.isNull())
        return QString();
    if (n.isAttr())
        return n.toAttr().value();
    if (n.isElement())
        return n.toElement().text();
    return n.nodeValue();
}

bool IsNumericKind(const TTypeDesc* t)
{
    // Sets count as ordinal but are left out: written by name, as in "[a,b]", their text holds
    // commas itself, and ArrayFromText splits at every comma.
    return (t->IsOrdinal() && t->Kind != TTypeKind::tkSet) || t->Kind == TTypeKind::tkFloat;
}

enum class TShape { List, Strings, Structure, Scalar };

// How a value is walked: a list (a list handler, or an array with a list
// kind), a string list, a structure of members, or one text.
TShape ShapeOf(const TTypeDesc* t, const TXMLPersistAttribute& attr, bool hasHandler)
{
    const bool isList = attr.List() != xlNone;
    const bool isArray = t->Kind == TTypeKind::tkStaticArray || t->Kind == TTypeKind::tkDynArray;
    // The list handler is asked for first, so a structure that has one is a list whatever its
    // annotation says. An array without a list kind goes on to Scalar and becomes one
    // comma-separated text.
    if (hasHandler || (isList && isArray))
        return TShape::List;
    // A structure annotated as a list but without a handler offers no way to count or add items,
    // so this is raised and not guessed around.
    if (isList && t->IsStructure())
        Fail(QStringLiteral("Class %1 does not support persistence.").arg(t->Name));
    if (t->Kind == TTypeKind::tkStringList)
        return TShape::Strings;
    if (t->IsStructure() && attr.Format() != xfXMLText)
        return TShape::Structure;
    return TShape::Scalar;
}

// Follows a reference to the object (dynamic type) or value; false for an
// empty reference.
bool Follow(void*& address, const TTypeDesc*& type)
{
    // Loops because a reference may lead to another reference. Address and type move together, so
    // each pair stays consistent; after a false return they may already have moved, and the caller
    // must not go on with them.
    while (type->IsReference()) {
        void* target = type->Deref ? type->Deref(address) : nullptr;
        const TTypeDesc* et = type->ElemType();
        if (!target || !et)
            return false;
        address = target;
        type = DynamicTypeOf(et, address);
    }
    // A value held directly may also be of a derived type; its own description is used so that the
    // members of the derived type are visited too.
    if (type->IsStructure())
        type = DynamicTypeOf(type, address);
    return true;
}

// The first character of s that XML 1.0 cannot hold: a control other than
// tab, LF and CR, U+FFFE, U+FFFF, or a surrogate outside a high-low pair;
// -1 when there is none. The stream writer would drop such a character or
// break off in the middle of the document.
qsizetype UnwritableXMLChar(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // A high and a low surrogate in sequence form one valid character, so both are passed
        // over. Either half alone is caught by the test below.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            ++i;
            continue;
        }
        // Below 0x20 only tab, LF and CR pass; from 0x20 on, lone surrogates and the codes 0xFFFE
        // and 0xFFFF are refused.
        if (c < 0x20 ? c != 0x9 && c != 0xA && c != 0xD : QChar::isSurrogate(c) || c >= 0xFFFE)
            return i;
    }
    return -1;
}

// The element names from the document element down to n, "/"-separated.
QString ElementPath(QDomNode n)
{
    QStringList names;
    // The document node is no element, so the loop ends above the document element.
    for (; !n.isNull() && n.isElement(); n = n.parentNode())
        names.prepend(n.nodeName());
    return names.join(QLatin1Char('/'));
}

QString CodeOf(char16_t c)
{
    // At least four digits, padded with zeros: 0x1B gives "001B".
    return QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

// Refuses a value with a character XML cannot hold, naming where it is
// (AWhat: "the attribute "Text"", "the text", ...) and the value itself,
// such characters shown as \uXXXX.
void CheckWritable(const QDomNode& AOwner, const QString& AWhat, const QString& AValue)
{
    const qsizetype bad = UnwritableXMLChar(AValue);
    if (bad < 0)
        return;
    // Only the beginning of the value goes into the message, so a very long text does not fill it.
    constexpr qsizetype kShown = 60;
    QString shown;
    for (qsizetype i = 0; i < AValue.size() && i < kShown; ++i) {
        const bool pair = AValue[i].isHighSurrogate() && i + 1 < AValue.size() && AValue[i + 1].isLowSurrogate();
        // A pair is tested as one slice; its halves tested singly would both count as unwritable
        // and be shown as escapes.
        const QStringView c = QStringView(AValue).sliced(i, pair ? 2 : 1);
        if (UnwritableXMLChar(c) == 0)
            shown += QStringLiteral("\\u") + CodeOf(AValue[i].unicode());
        else
            shown += c;
        i += pair ? 1 : 0;
    }
    if (AValue.size() > kShown)
        shown += QChar(0x2026);
    Fail(QStringLiteral("Cannot write %1 of %2: its value %3 holds the character U+%4, which XML cannot store.")
             .arg(AWhat, Quoted(ElementPath(AOwner)), Quoted(shown), CodeOf(AValue[bad].unicode())));
}

void WriteNode(QXmlStreamWriter& w, const QDomNode& n, bool format);

void WriteElement(QXmlStreamWriter& w, const QDomElement& e, bool format)
{
    // Each name and value is checked before the writer receives it, so a bad one raises with its
    // element path.
    CheckWritable(e, QStringLiteral("the element name"), e.tagName());
    w.writeStartElement(e.tagName());
    const QDomNamedNodeMap attrs = e.attributes();
    std::vector<std::pair<QString, QString>> list;
    list.reserve(size_t(attrs.count()));
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        list.emplace_back(a.name(), a.value());
    }
    // The DOM keeps attributes in a hash: name order makes the bytes stable.
    std::sort(list.begin(), list.end());
    for (const auto& [name, value] : list) {
        CheckWritable(e, QStringLiteral("an attribute name"), name);
        CheckWritable(e, QStringLiteral("the attribute ") + Quoted(name), value);
        w.writeAttribute(name, value);
    }
    // A separate pass, because blank text may stand before the first element child. In an element
    // without element children blank text is content and is kept.
    bool hasElements = false;
    for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling())
        if (c.isElement())
            hasElements = true;
    for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling()) {
        // Indentation between elements comes from the writer; whitespace
        // text beside element children is dropped so it does not pile up.
        if (hasElements && c.isText() && c.nodeValue().trimmed().isEmpty())
            continue;
        WriteNode(w, c, format);
    }
    w.writeEndElement();
}

void WriteNode(QXmlStreamWriter& w, const QDomNode& n, bool format)
{
    // Elements are checked in WriteElement, where the name and each attribute can be reported
    // separately.
    if (!n.isElement())
        CheckWritable(n.parentNode(), QStringLiteral("the text"), n.nodeValue());
    if (n.isProcessingInstruction())
        CheckWritable(n.parentNode(), QStringLiteral("a processing instruction"), n.nodeName());
    switch (n.nodeType()) {
    case QDomNode::ElementNode:
        WriteElement(w, n.toElement(), format);
        break;
    case QDomNode::TextNode: {
        // A CR would come back as LF: it is written as a reference, so
        // line breaks such as the CR LF of Base64 lines survive.
        const QStringList parts = n.nodeValue().split(QLatin1Char('\r'));
        // A reference is written between the parts, one for each CR: "a", CR, "b" comes out as
        // a&#13;b.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                w.writeEntityReference(QStringLiteral("#13"));
            if (!parts[i].isEmpty())
                w.writeCharacters(parts[i]);
        }
        break;
    }
    case QDomNode::CDATASectionNode:
        w.writeCDATA(n.nodeValue());
        break;
    case QDomNode::CommentNode:
        w.writeComment(n.nodeValue());
        break;
    case QDomNode::ProcessingInstructionNode:
        // QDom keeps the XML declaration as a processing instruction named "xml". It is left out
        // because XMLDocumentBytes writes its own, and a second one would make the document
        // malformed.
        if (n.nodeName().compare(QStringLiteral("xml"), Qt::CaseInsensitive) != 0)
            w.writeProcessingInstruction(n.nodeName(), n.nodeValue());
        break;
    // Other kinds of nodes, such as a document type, are not written.
    default:
        break;
    }
}

} // namespace

QString XMLInnerText(const QDomNode& ANode)
{
    // The result has neither a declaration nor indentation. Called with a document, it gives the
    // document element itself, which XMLStringRef relies on.
    QString out;
    QXmlStreamWriter w(&out);
    for (QDomNode c = ANode.firstChild(); !c.isNull(); c = c.nextSibling())
        WriteNode(w, c, false);
    if (w.hasError())
        Fail(QStringLiteral("Cannot write the XML text of %1.").arg(Quoted(ElementPath(ANode))));
    return out;
}

namespace {

// Whether no markup construct ("<" to the next unquoted ">") holds more
// than max "=" outside quotes. The stream reader's own time grows with the
// square of an element's attribute count, so this cheap count comes first.
bool AttributeCountsWithin(const QByteArray& text, int max)
{
    bool inTag = false;
    char quote = 0;
    int count = 0;
    for (const char c : text) {
        // Outside a tag only "<" matters, so quotes and "=" in running text have no effect.
        // Inside, a quoted value may hold ">" or "=" without ending the tag or being counted.
        if (!inTag) {
            if (c == '<') {
                inTag = true;
                count = 0;
            }
        } else if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=') {
            if (++count > max)
                return false;
        } else if (c == '>') {
            inTag = false;
        }
    }
    return true;
}

} // namespace

bool ParseXMLDocument(QDomDocument& ADoc, const QByteArray& AText)
{
    // The result is emptied first and assigned only at the end, so after false the caller holds a
    // null document and no partial one.
    ADoc = QDomDocument();
    if (!AttributeCountsWithin(AText, XMLMaxAttributes))
        return false;
    QXmlStreamReader r(AText);
    // With namespace processing on, a prefix without a declaration would be an error; here names
    // with prefixes are taken as plain names.
    r.setNamespaceProcessing(false);
    int depth = 0;
    int64_t elements = 0;
    // This first pass enforces the limits and finds syntax errors before setContent builds a whole
    // tree in memory.
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            // The document element has depth 1, and a depth equal to XMLMaxDepth still passes. The
            // attribute count is tested again here on the parsed element.
            if (++depth > XMLMaxDepth || ++elements > XMLMaxElements || r.attributes().size() > XMLMaxAttributes)
                return false;
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (r.hasError())
        return false;
    QDomDocument doc;
    if (!doc.setContent(AText) || doc.documentElement().isNull())
        return false;
    ADoc = doc;
    return true;
}

void SetXMLInnerText(QDomElement ANode, const QString& AText)
{
    QDomDocument frag;
    // XML needs exactly one root, which a fragment such as "a<b/>c" lacks, so it is wrapped in
    // one. A text that closes the wrapper itself, "</x><x>", gives two roots and is refused.
    if (!ParseXMLDocument(frag, (QStringLiteral("<x>") + AText + QStringLiteral("</x>")).toUtf8()))
        Fail(QStringLiteral("invalid format"));
    // The old content is removed only after the new text has parsed, so a failure leaves the
    // element as it was.
    while (!ANode.firstChild().isNull())
        ANode.removeChild(ANode.firstChild());
    QDomDocument doc = ANode.ownerDocument();
    // importNode makes a copy that belongs to the target document. The original stays in frag, so
    // nextSibling still works in the loop.
    for (QDomNode c = frag.documentElement().firstChild(); !c.isNull(); c = c.nextSibling())
        ANode.appendChild(doc.importNode(c, true));
}

QByteArray XMLDocumentBytes(const QDomDocument& ADoc, bool AIndent, int AIndentWidth)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(AIndent);
    w.setAutoFormattingIndent(AIndentWidth);
    // Writes the declaration with standalone="yes". Declarations held in the tree are skipped by
    // WriteNode.
    w.writeStartDocument(QStringLiteral("1.0"), true);
    for (QDomNode c = ADoc.firstChild(); !c.isNull(); c = c.nextSibling())
        WriteNode(w, c, AIndent);
    w.writeEndDocument();
    if (w.hasError())
        Fail(QStringLiteral("Cannot write the XML document."));
    return out;
}

bool CheckXMLEngine(bool)
{
    return true;
}

TXMLPersistAttribute* XMLTypeAttribute(const TTypeDesc* AType)
{
    return AType ? FindAnnotation<TXMLPersistAttribute>(AType->Annotations) : nullptr;
}

// Writing into a node that is made only when something is written.
struct TXMLSerializer::TNodeRef {
    // While this is set, Base is not used: the start node comes from the enclosing TNodeRef, which
    // must outlive this one.
    TNodeRef* Outer = nullptr;   // the enclosing lazy node, or
    QDomNode Base;               // the node the path starts from
    QString Path;
    QDomNode Node;
    // Says that the lookup has been done, not that it succeeded: Node may still be null
    // afterwards, for instance when no element can hold the attribute.
    bool Made = false;

    // Asking the enclosing reference for its node makes that node as well, so the first value
    // stored deep inside creates the whole chain of parents, and nothing is created before that.
    QDomNode Start() { return Outer ? Outer->Get() : Base; }
    QDomNode Get()
    {
        if (!Made) {
            Node = GetXMLNodeByPath(Start(), Path, true, false);
            Made = true;
        }
        return Node;
    }
    void WriteText(const QString& text)
    {
        // Returns without touching Made, so an empty value creates neither its own node nor a
        // parent.
        if (text.isEmpty())
            return;
        if (Made)
            WriteXMLText(Node, QStringLiteral("."), text);
        else {
            WriteXMLText(Start(), Path, text);
            // WriteXMLText reports only success, so the node it used or created is looked up once
            // more and kept for later calls of Get.
            Node = GetXMLNodeByPath(Start(), Path, false, false);
            Made = true;
        }
    }
};

// --- value texts ------------------------------------------------------------------

QString TXMLSerializer::ValueToText(const TTypeDesc* t, const void* a, const TXMLPersistAttribute& attr)
{
    const TXMLPersistFormat fmt = attr.Format();
    switch (t->Kind) {
    case TTypeKind::tkBoolean: {
        const QStringList& names = *EnumNamesOf(t);
        // Every value other than 0 counts as true, so index 1 is the highest used. Without names
        // the text is "0" or "1".
        const int64_t v = GetOrdValue(t, a) != 0 ? 1 : 0;
        return v < names.size() ? names[int(v)] : QString::number(v);
    }
    case TTypeKind::tkEnumeration: {
        const int64_t v = GetOrdValue(t, a);
        // Names are written only on request, and a value beyond the names falls back to its
        // number. TextToValue accepts both forms.
        if (fmt == xfEnumName) {
            const QStringList& names = *EnumNamesOf(t);
            if (v >= 0 && v < names.size())
                return names[int(v)];
        }
        return QString::number(v);
    }
    case TTypeKind::tkChar: {
        const int64_t v = GetOrdValue(t, a);
        // The null character becomes an empty text and is not stored; TextToValue turns a missing
        // text back into 0.
        return v == 0 ? QString() : QString(QChar(char16_t(v)));
    }
    case TTypeKind::tkInteger: {
        const int64_t v = GetOrdValue(t, a);
        // An empty text is how a value asks not to be stored. A version of 0 is left out even
        // without xoSkip0.
        if (v == 0 && (attr.HasOption(TXMLPersistOption::xoSkip0) || fmt == xfVersion))
            return QString();
        if (fmt == xfHex) {
            // Cuts off the sign extension of narrow types: a 16-bit -1 gives 0xFFFF and not
            // sixteen F digits. Eight-byte values skip the mask because shifting by 64 bits is
            // undefined.
            uint64_t u = uint64_t(v);
            if (t->OrdSize < 8)
                u &= (uint64_t(1) << (8 * t->OrdSize)) - 1;
            return QStringLiteral("0x") + QString::number(u, 16).toUpper();
        }
        // High and low byte as two hexadecimal digits each: 261 is 0x0105 and gives "01.05".
        if (fmt == xfVersion)
            return QString::asprintf("%02X.%02X", int((v >> 8) & 0xFF), int(v & 0xFF));
        // The value arrives as int64_t, so the upper half of the unsigned range would otherwise be
        // printed as negative.
        if (!t->Signed && t->OrdSize == 8)
            return QString::number(uint64_t(v));
        return QString::number(v);
    }
    case TTypeKind::tkSet: {
        const uint64_t bits = uint64_t(GetOrdValue(t, a));
        if (fmt != xfEnumName)
            return QString::number(bits);
        const TTypeDesc* et = t->ElemType();
        const QStringList* names = et ? EnumNamesOf(et) : nullptr;
        QStringList parts;
        // Bit i stands for the element with ordinal i; one without a name is written as its
        // number. An empty set gives "[]", which is not empty text and is therefore stored.
        for (int i = 0; i < 64; ++i)
            if (bits & (uint64_t(1) << i))
                parts << (names && i < names->size() ? (*names)[i] : QString::number(i));
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case TTypeKind::tkFloat: {
        const double v = GetFloatValue(t, a);
        if (t->IsDateTime || fmt == xfDateTime)
            return DateText(v, t->IsDate);
        if (v == 0 && attr.HasOption(TXMLPersistOption::xoSkip0))
            return QString();
        // 17 significant digits are enough to restore any double exactly; four-byte values get 8.
        const int precision = t->Size == 4 ? 8 : 17;
        // The annotation can lower the precision but not raise it: the default of 15 digits
        // becomes 8 for a four-byte field.
        const int digits = std::clamp(std::min(precision, attr.Digits()), 0, precision);
        // Infinities and NaN are written before any of the rounding below can meet them.
        if (!std::isfinite(v))
            return FloatToStrGeneral(v, precision, 0);
        // Here the digits count decimals, so 1.5 with 2 digits gives "1.50"; xfFloatExp passes
        // them on as precision, at least 1.
        if (fmt == xfFloatFixed)
            return QLocale::c().toString(v, 'f', digits);
        if (fmt == xfFloatExp)
            return FloatToStrGeneral(v, std::max(digits, 1), 0);
        return FloatToStrGeneral(RoundToDecimals(v, digits), precision, 0);
    }
    case TTypeKind::tkString:
        return *static_cast<const QString*>(a);
    case TTypeKind::tkVariant:
        return VarToStr(*static_cast<const QVariant*>(a));
    case TTypeKind::tkStringList:
        return CommaText(*static_cast<const QStringList*>(a));
    case TTypeKind::tkByteArray:
    case TTypeKind::tkStaticArray:
    case TTypeKind::tkDynArray:
        return ArrayText(const_cast<void*>(a), t, attr);
    default:
        return QString();
    }
}

void TXMLSerializer::InvalidValue(const QString& text, const TXMLPersistAttribute& attr)
{
    // An empty text stands for a missing value and is not reported. The message is only collected;
    // the caller decides what to store and reading continues.
    if (!text.isEmpty())
        FMessages << QStringLiteral("Invalid value %1 for %2.").arg(Quoted(text), Quoted(attr.Name()));
}

void TXMLSerializer::TextToValue(const TTypeDesc* t, void* a, const QString& text, const TXMLPersistAttribute& attr)
{
    // The trimmed copy serves numbers, dates, enumerations and sets. Characters, strings and
    // variants take the text as it came, because blanks belong to their content.
    const QString s = text.trimmed();
    const bool check = !attr.HasOption(TXMLPersistOption::xoNoRangeCheck);
    switch (t->Kind) {
    case TTypeKind::tkBoolean:
    case TTypeKind::tkEnumeration: {
        int64_t v = 0;
        // Empty text counts as understood and gives ordinal 0, or the lowest value when 0 lies
        // outside the known range.
        bool ok = s.isEmpty();
        if (!ok) {
            const QStringList& names = *EnumNamesOf(t);
            // Names are tried before numbers and compare without regard to case, so text written
            // with or without xfEnumName can be read.
            for (int i = 0; i < names.size() && !ok; ++i)
                if (names[i].compare(s, Qt::CaseInsensitive) == 0) {
                    v = i;
                    ok = true;
                }
            if (!ok)
                ok = ParseInt64(s, v);
        }
        // A maximum below the minimum marks a type whose range is not known; then only the parsing
        // can fail.
        const bool known = t->MaxValue >= t->MinValue;
        if (!ok || (known && (v < t->MinValue || v > t->MaxValue))) {
            // xoNoRangeCheck lets a number outside the range through unchanged, but text that
            // could not be parsed is replaced in either case.
            if (check || !ok) {
                InvalidValue(text, attr);
                v = known ? t->MinValue : 0;
            }
        }
        SetOrdValue(t, a, v);
        return;
    }
    case TTypeKind::tkChar:
        SetOrdValue(t, a, text.isEmpty() ? 0 : text[0].unicode());
        return;
    case TTypeKind::tkInteger: {
        int64_t v = 0;
        // The two parts are hexadecimal bytes: "01.05" gives (1 << 8) | 5 = 261. Text without a
        // point is parsed as a plain integer.
        if (attr.Format() == xfVersion && s.contains(QLatin1Char('.'))) {
            const QStringList parts = s.split(QLatin1Char('.'));
            bool ok1 = false;
            bool ok2 = false;
            const uint hi = parts.value(0).toUInt(&ok1, 16);
            const uint lo = parts.value(1).toUInt(&ok2, 16);
            if (parts.size() == 2 && ok1 && ok2 && hi <= 0xFF && lo <= 0xFF)
                v = int64_t((hi << 8) | lo);
            else
                InvalidValue(text, attr);
        } else if (!s.isEmpty() && !ParseInt64(s, v)) {
            v = 0;
            InvalidValue(text, attr);
        }
        if (check && t->OrdSize < 8 && (v < t->MinValue || v > t->MaxValue))
            InvalidValue(text, attr);
        SetOrdValue(t, a, v);
        return;
    }
    case TTypeKind::tkSet: {
        int64_t bits = 0;
        const TTypeDesc* et = t->ElemType();
        if (s.startsWith(QLatin1Char('['))) {
            QString inner = s.mid(1);
            if (inner.endsWith(QLatin1Char(']')))
                inner.chop(1);
            const QStringList* names = et ? EnumNamesOf(et) : nullptr;
            for (const QString& part : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString p = part.trimmed();
                int idx = -1;
                for (int i = 0; names && i < names->size(); ++i)
                    if ((*names)[i].compare(p, Qt::CaseInsensitive) == 0)
                        idx = i;
                // An unknown name, or one whose bit the storage lacks, is reported and left out
                // while the others still count. With the names a, b, c the text "[a,c]" gives 1 |
                // 4 = 5.
                if (idx < 0 || idx >= 8 * t->OrdSize)
                    InvalidValue(text, attr);
                else
                    bits |= int64_t(1) << idx;
            }
        } else if (!s.isEmpty() && !ParseInt64(s, bits)) {
            bits = 0;
            InvalidValue(text, attr);
        }
        // Reports bits above the highest element. The bounds on MaxValue keep the shift between 1
        // and 63, where it is defined.
        if (check && et && et->MaxValue >= 0 && et->MaxValue < 63 && (uint64_t(bits) >> (et->MaxValue + 1)) != 0)
            InvalidValue(text, attr);
        SetOrdValue(t, a, bits);
        return;
    }
    case TTypeKind::tkFloat: {
        double v = 0;
        if (t->IsDateTime || attr.Format() == xfDateTime)
            v = DateFromText(s);
        else if (!s.isEmpty()) {
            bool ok = false;
            v = QLocale::c().toDouble(s, &ok);
            // NaN, infinities and values a single cannot hold are refused:
            // whatever rounds the field later never meets them.
            const double limit = t->Size == 4 ? double(std::numeric_limits<float>::max()) : std::numeric_limits<double>::max();
            // Written as a negated comparison because NaN compares false with everything and so is
            // caught along with the values that are too large.
            if (ok && !(std::fabs(v) <= limit)) {
                InvalidValue(text, attr);
                ok = false;
            }
            if (!ok)
                v = 0;
        }
        SetFloatValue(t, a, v);
        return;
    }
    case TTypeKind::tkString:
        *static_cast<QString*>(a) = text;
        return;
    // A variant comes back as text, whatever type it held when it was stored; empty text gives an
    // invalid QVariant.
    case TTypeKind::tkVariant:
        *static_cast<QVariant*>(a) = text.isEmpty() ? QVariant() : QVariant(text);
        return;
    case TTypeKind::tkStringList:
        *static_cast<QStringList*>(a) = FromCommaText(text);
        return;
    case TTypeKind::tkByteArray:
    case TTypeKind::tkStaticArray:
    case TTypeKind::tkDynArray:
        ArrayFromText(a, t, text, attr);
        return;
    default:
        return;
    }
}

QString TXMLSerializer::ArrayText(void* a, const TTypeDesc* t, const TXMLPersistAttribute& attr)
{
    if (t->Kind == TTypeKind::tkByteArray) {
        const QByteArray& b = *static_cast<const QByteArray*>(a);
        QStringList parts;
        // The cast gives 0 to 255 even where char is signed, the range that ArrayFromText accepts.
        for (char c : b)
            parts << QString::number(uint8_t(c));
        return parts.join(QLatin1Char(','));
    }
    const TTypeDesc* et = t->ElemType();
    if (!et)
        return QString();
    const int64_t n = t->Kind == TTypeKind::tkStaticArray ? t->ElemCount : t->GetLength(a);
    // Items keep the options of the array except xoSkip0: with it a zero would leave an empty
    // part, as in "1,,2", where "1,0,2" is meant.
    TXMLPersistAttribute itemAttr(attr.Name(), attr.Format(), attr.Digits(), attr.Opt() - TXMLPersistOptions{TXMLPersistOption::xoSkip0});
    QStringList parts;
    for (int64_t i = 0; i < n; ++i) {
        void* e = t->Kind == TTypeKind::tkStaticArray ? static_cast<char*>(a) + i * int64_t(et->Size)
                                                      : (t->ElemAddress ? t->ElemAddress(a, i) : nullptr);
        // One unreachable element gives up the whole text, since leaving only that one out would
        // shift the index of those behind it.
        if (!e)
            return QString();
        parts << ValueToText(et, e, itemAttr);
    }
    return parts.join(QLatin1Char(','));
}

void TXMLSerializer::ArrayFromText(void* a, const TTypeDesc* t, const QString& text, const TXMLPersistAttribute& attr)
{
    // Splitting an empty text would give one empty part, so an empty array would come back with
    // one element.
    const QStringList parts = text.trimmed().isEmpty() ? QStringList() : text.split(QLatin1Char(','));
    if (t->Kind == TTypeKind::tkByteArray) {
        QByteArray& b = *static_cast<QByteArray*>(a);
        b.clear();
        for (const QString& p : parts) {
            int64_t v = 0;
            // A bad part is reported but still adds a byte, so the bytes behind it keep their
            // index.
            if (!ParseInt64(p, v) || v < 0 || v > 255)
                InvalidValue(p.trimmed(), attr);
            b += char(uint8_t(v));
        }
        return;
    }
    const TTypeDesc* et = t->ElemType();
    if (!et || !IsNumericKind(et))
        Fail(QStringLiteral("array of type %1 not handled.").arg(Quoted(t->Name)));
    int64_t n = t->ElemCount;
    if (t->Kind == TTypeKind::tkDynArray) {
        // Both functions are needed: one to size the array, the other to reach its elements in the
        // loop below.
        if (!t->SetLength || !t->ElemAddress)
            Fail(QStringLiteral("array of type %1 not handled.").arg(Quoted(t->Name)));
        // A dynamic array takes its length from the text, while a static one keeps its own and
        // ignores surplus parts.
        n = parts.size();
        t->SetLength(a, n);
    }
    for (int64_t i = 0; i < n; ++i) {
        void* e = t->Kind == TTypeKind::tkStaticArray ? static_cast<char*>(a) + i * int64_t(et->Size) : t->ElemAddress(a, i);
        // Missing parts are read as empty text and reset their elements: four integers read from
        // "7,8" become 7, 8, 0, 0.
        TextToValue(et, e, i < parts.size() ? parts[int(i)] : QString(), attr);
    }
}

// --- skips ---------------------------------------------------------------------------

void TXMLSerializer::Skip(const void* AAddress, const TTypeDesc* AType)
{
    FSkipList.push_back({AAddress, AType});
}

void TXMLSerializer::Skip(std::initializer_list<const void*> AAddresses)
{
    for (const void* p : AAddresses)
        Skip(p);
}

bool TXMLSerializer::IsSkipped(const void* AAddress, const TTypeDesc* AType) const
{
    // An object and its first member can share one address; the type tells them apart. An entry
    // without a type matches whatever lies there.
    for (const TSkip& s : FSkipList)
        if (s.Address == AAddress && (!s.Type || s.Type == AType))
            return true;
    return false;
}

// --- writing -------------------------------------------------------------------------

// The annotation of the root: with a path (and when writing a type without
// an annotation) a temporary one of that name that takes the name list,
// format and list kind of the type's own; otherwise the type's own.
const TXMLPersistAttribute* TXMLSerializer::RootAttribute(const TTypeDesc* t, const QString& path, bool writing,
                                                          TXMLPersistAttribute& tmp)
{
    const TXMLPersistAttribute* own = XMLTypeAttribute(t);
    // When reading, a type without an annotation and without a path gives nullptr, which XMLIn
    // reports as an error.
    if (path.isEmpty() && (own || !writing))
        return own;
    if (own) {
        // Assign leaves digits and options alone, so with an explicit path those of the type,
        // xoDontStore included, do not apply to the root.
        tmp.Assign(*own);
        tmp.SetName(path);
    }
    return &tmp;
}

void TXMLSerializer::XMLOut(TRttiValueRef AObject, const QDomElement& ANode, const QString& APath)
{
    // Raised to the caller, unlike in XMLIn, which turns its errors into messages.
    if (!AObject.Type)
        Fail(QStringLiteral("No type information found for %1").arg(Quoted(APath)));
    FWriting = true;
    TXMLPersistAttribute tmp(APath, xfNormal, 15, {});
    const TXMLPersistAttribute* attr = RootAttribute(AObject.Type, APath, true, tmp);
    TNodeRef root;
    root.Base = ANode;
    // Only the path is noted here; the node is made when the first value is written, so an object
    // with nothing to store leaves ANode unchanged.
    root.Path = attr->Name();
    WriteValue(AObject.Address, AObject.Type, attr, root);
}

void TXMLSerializer::WriteValue(void* a, const TTypeDesc* t, const TXMLPersistAttribute* attr, TNodeRef& node)
{
    // Tested here with the place and type as declared and again below with the object behind a
    // reference, so a skip can name either the referring field or the object itself.
    if (IsSkipped(a, t))
        return;
    // An empty reference is not stored at all.
    if (!Follow(a, t))
        return;
    if (!attr)
        attr = XMLTypeAttribute(t);
    if (!attr)
        Fail(QStringLiteral("No node specified for %1").arg(Quoted(t->Name)));
    if (attr->HasOption(TXMLPersistOption::xoDontStore) || IsSkipped(a, t))
        return;

    // Entries added to the skip list from here on, such as those an object makes in its
    // xnBeforeWrite call, hold for this value and what lies below it; cutting the list back to the
    // mark removes them.
    const size_t skipMark = FSkipList.size();
    IXMLPersistNotify* notify = t->IsStructure() ? QueryInterface<IXMLPersistNotify>(t, a) : nullptr;
    IXMLListHandler* handler = t->IsStructure() ? QueryInterface<IXMLListHandler>(t, a) : nullptr;
    // Calling this makes the element, so an object that asks for its node gets one even when none
    // of its members is stored.
    auto getNode = [&node] { return node.Get().toElement(); };
    if (notify) {
        bool cont = true;
        notify->XMLPersistNotify(this, getNode, cont, xnBeforeWrite);
        if (!cont) {
            FSkipList.resize(skipMark);
            return;
        }
    }
    const TShape shape = ShapeOf(t, *attr, handler != nullptr);
    if (shape == TShape::List)
        WriteList(a, t, *attr, node);
    else if (shape == TShape::Strings)
        WriteStrings(*static_cast<const QStringList*>(a), *attr, node);
    else if (shape == TShape::Structure)
        WriteStructure(a, t, node);
    else {
        QString text = ValueToText(t, a, *attr);
        if (!text.isEmpty()) {
            // The text is markup and becomes child nodes; written as plain text it would be
            // escaped.
            if (attr->Format() == xfXMLText)
                SetXMLInnerText(node.Get().toElement(), text);
            else {
                // The last part of the path tells whether the value goes into an attribute, as in
                // "a/@b". Attributes get LF line breaks only; element text keeps its CRs, which
                // WriteNode writes as references.
                if (attr->Name().section(QLatin1Char('/'), -1).startsWith(QLatin1Char('@')))
                    text = NormalizeLineBreaks(text);
                node.WriteText(text);
            }
        }
    }
    if (notify) {
        // The flag is there only to fill the parameter; its value is not looked at after writing.
        bool cont = true;
        notify->XMLPersistNotify(this, getNode, cont, xnAfterWrite);
    }
    FSkipList.resize(skipMark);

    // Packs the finished content into one Base64 text: inner XML as UTF-8, then compressed, then
    // scrambled. ReadValue undoes the steps in reverse, so their order must match there. It runs
    // after xnAfterWrite, so child nodes the object added in that call are packed too.
    if (attr->Format() == xfXMLExtended && node.Made && node.Node.isElement()) {
        if (const auto* ex = FindAnnotation<XMLExAttribute>(t->Annotations)) {
            QDomElement e = node.Node.toElement();
            QByteArray bytes = XMLInnerText(e).toUtf8();
            if (ex->Compress())
                bytes = CompressBytes(bytes, ex->Level());
            if (ex->Key() != 0)
                ScrambleByteArray(bytes, ex->Key());
            while (!e.firstChild().isNull())
                e.removeChild(e.firstChild());
            const QDomNamedNodeMap attrs = e.attributes();
            // The names are collected first because the attribute map is live: removing entries
            // while indexing it would skip some.
            QStringList names;
            for (int i = 0; i < attrs.count(); ++i)
                names << attrs.item(i).nodeName();
            for (const QString& n : names)
                e.removeAttribute(n);
            e.appendChild(e.ownerDocument().createTextNode(QString::fromLatin1(EncodeBase64String(bytes))));
        }
    }
}

namespace {

// The levels of a structure, the type itself first, each with the object
// address seen as that type.
std::vector<std::pair<const TTypeDesc*, void*>> Levels(const TTypeDesc* t, void* o)
{
    std::vector<std::pair<const TTypeDesc*, void*>> r;
    // The address is converted before t moves up, because the conversion belongs to the derived
    // type. A base can lie at another address than the object itself.
    for (; t; o = t->ToParent ? t->ToParent(o) : o, t = t->ParentType())
        r.emplace_back(t, o);
    return r;
}

} // namespace

void TXMLSerializer::VisitMembers(void* o, const TTypeDesc* t, void (TXMLSerializer::*visit)(void*, const TFieldDesc&, TMemberNode&),
                                  TMemberNode& node)
{
    // Own fields, then those of the bases, then own properties, then those
    // of the bases. An error ends this object's members, not the walk.
    const auto levels = Levels(t, o);
    // Remembers the member being visited, so the message below can name it.
    const TFieldDesc* current = nullptr;
    try {
        for (bool properties : {false, true})
            for (const auto& [lt, lo] : levels)
                for (const TFieldDesc& f : properties ? lt->Properties : lt->Fields) {
                    current = &f;
                    (this->*visit)(lo, f, node);
                }
    } catch (const std::exception& e) {
        // A nested structure catches its own errors in its own call, so only the remaining members
        // of the innermost one are lost. What was written or read before the error stays.
        FMessages << QStringLiteral("Error in %1.%2: %3").arg(t->Name, current ? current->Name : QString(), ExceptionText(e));
    }
}

void TXMLSerializer::WriteStructure(void* o, const TTypeDesc* t, TNodeRef& node)
{
    // Only the write side is set. WriteMemberVisit dereferences it without a test, so this visitor
    // must go with this initializer; ReadStructure pairs the other two.
    TMemberNode m{&node, nullptr};
    VisitMembers(o, t, &TXMLSerializer::WriteMemberVisit, m);
}

void TXMLSerializer::WriteMemberVisit(void* o, const TFieldDesc& f, TMemberNode& m)
{
    WriteMember(o, f, *m.Write);
}

void TXMLSerializer::WriteMember(void* o, const TFieldDesc& f, TNodeRef& outer)
{
    const TXMLPersistAttribute* attr = f.Find<TXMLPersistAttribute>();
    // Members without the annotation take no part in persistence.
    if (!attr || attr->HasOption(TXMLPersistOption::xoDontStore) || !f.Readable())
        return;
    const TTypeDesc* ft = f.Type();
    TNodeRef node;
    // Ties the member to its parent's node, which comes into being only if this member writes
    // something.
    node.Outer = &outer;
    node.Path = attr->Name();
    if (f.Address) {
        WriteValue(f.Address(o), ft, attr, node);
        return;
    }
    // A property without an address is written from a temporary filled by its getter, so its type
    // must be able to create a value.
    if (!ft->NewValue)
        return;
    // The deleter comes from the type description and runs also when the getter or WriteValue
    // raises.
    std::unique_ptr<void, void (*)(void*)> v(ft->NewValue(), ft->DeleteValue);
    f.GetValue(o, v.get());
    WriteValue(v.get(), ft, attr, node);
}

void TXMLSerializer::WriteList(void* a, const TTypeDesc* t, const TXMLPersistAttribute& attr, TNodeRef& node)
{
    IXMLListHandler* handler = t->IsStructure() ? QueryInterface<IXMLListHandler>(t, a) : nullptr;
    int64_t count = 0;
    if (handler)
        count = handler->Count();
    else if (t->Kind == TTypeKind::tkStaticArray)
        count = t->ElemCount;
    else if (t->Kind == TTypeKind::tkDynArray)
        count = t->GetLength(a);
    // An empty list creates no node, so it looks the same in the XML as a missing one.
    if (count <= 0)
        return;
    const QStringList& names = attr.ElementNames();
    // One name serves all items, while several names give one to each and so must cover the count.
    // This is tested before the first item is written.
    if (names.size() > 1 && names.size() < count)
        Fail(QStringLiteral("Not enough storage names in %1").arg(attr.Name()));
    // The name "." makes each item write into its own element; format, digits and options come
    // from the list.
    TXMLPersistAttribute itemAttr(QStringLiteral("."), attr.Format(), attr.Digits(), attr.Opt());
    for (int64_t i = 0; i < count; ++i) {
        void* item = nullptr;
        const TTypeDesc* it = nullptr;
        if (handler) {
            item = handler->Items(int32_t(i));
            it = handler->ItemClass();
            if (!item)
                continue;
            it = DynamicTypeOf(it, item);
        } else {
            it = t->ElemType();
            item = t->Kind == TTypeKind::tkStaticArray ? static_cast<char*>(a) + i * int64_t(it->Size)
                                                       : (t->ElemAddress ? t->ElemAddress(a, i) : nullptr);
            if (!item)
                continue;
        }
        QString name;
        if (names.isEmpty()) {
            const TTypeDesc* nt = it;
            void* probe = item;
            // Works on copies, because WriteValue needs the original address to follow the
            // reference itself and test it for skips. An empty reference is passed over before an
            // element is made for it.
            if (nt->IsReference() && !Follow(probe, nt))
                continue;
            const TXMLPersistAttribute* ia = XMLTypeAttribute(nt);
            if (!ia)
                Fail(QStringLiteral("No storage name specified for %1").arg(Quoted(nt->Name)));
            name = ia->Name();
        } else {
            // Beyond the last name the last one is used again: with the single name "Item%d", item
            // 4 is stored as "Item4".
            name = FormatName(names[int(std::min<int64_t>(i, names.size() - 1))], i);
        }
        if (name.isEmpty())
            continue;
        // The list's own element is made with the first item that has a name. It is null when the
        // path names an attribute, which cannot hold items.
        QDomElement list = node.Get().toElement();
        if (list.isNull())
            return;
        QDomElement e = list.ownerDocument().createElement(name);
        list.appendChild(e);
        TNodeRef itemNode;
        itemNode.Node = e;
        // The element exists before its value is written, so an item with empty text still leaves
        // an element: "a", "", "b" gives three, and the count is kept.
        itemNode.Made = true;
        WriteValue(item, it, &itemAttr, itemNode);
    }
}

void TXMLSerializer::WriteStrings(const QStringList& list, const TXMLPersistAttribute& attr, TNodeRef& node)
{
    if (list.isEmpty())
        return;
    switch (attr.Format()) {
    case xfStringsText:
        node.WriteText(list.join(QLatin1Char('\n')));
        return;
    case xfStringsComma:
        node.WriteText(CommaText(list));
        return;
    default: {
        const bool named = attr.Format() == xfStringsNamedItems;
        QDomElement e = node.Get().toElement();
        if (e.isNull())
            return;
        for (const QString& s : list) {
            QDomElement item = e.ownerDocument().createElement(QStringLiteral("Item"));
            e.appendChild(item);
            if (named) {
                // Splits at the first "=", so "k=a=b" gives the name "k" and the value "a=b".
                const qsizetype eq = s.indexOf(QLatin1Char('='));
                item.setAttribute(QStringLiteral("Name"), NormalizeLineBreaks(eq < 0 ? s : s.left(eq)));
                item.setAttribute(QStringLiteral("Value"), NormalizeLineBreaks(eq < 0 ? QString() : s.mid(eq + 1)));
            } else {
                item.setAttribute(QStringLiteral("Value"), NormalizeLineBreaks(s));
            }
        }
    }
    }
}

// --- reading -------------------------------------------------------------------------

void TXMLSerializer::XMLIn(TRttiValueRef AObject, const QDomElement& ANode, const QString& APath)
{
    FWriting = false;
    const TTypeDesc* t = AObject.Type;
    TXMLPersistAttribute tmp(APath, xfNormal, 15, {});
    const TXMLPersistAttribute* attr = RootAttribute(t, APath, false, tmp);
    // Errors at the root become messages too, so a failed read does not raise to the caller; it
    // must look at the messages.
    try {
        if (!t)
            Fail(QStringLiteral("No type information found for %1").arg(Quoted(APath)));
        if (!attr)
            Fail(QStringLiteral("No node specified for %1").arg(Quoted(t->Name)));
        // The node may be null. Reading goes on then, and missing values are set to their
        // defaults.
        const QDomNode node = GetXMLNodeByPath(ANode, attr->Name(), false, false);
        ReadValue(AObject.Address, t, attr, node);
    } catch (const std::exception& e) {
        FMessages << QStringLiteral("Error in %1.%2: %3")
                         .arg(t ? t->Name : QString(), attr ? attr->Name() : QString(), ExceptionText(e));
    }
}

void TXMLSerializer::ReadValue(void* a, const TTypeDesc* t, const TXMLPersistAttribute* attr, const QDomNode& nodeIn)
{
    // Objects are not created for empty references: what is to be restored must already exist.
    if (!Follow(a, t))
        return;
    if (!attr)
        attr = XMLTypeAttribute(t);
    if (!attr)
        Fail(QStringLiteral("No node specified for %1").arg(Quoted(t->Name)));
    QDomNode node = nodeIn;
    IXMLPersistNotify* notify = t->IsStructure() ? QueryInterface<IXMLPersistNotify>(t, a) : nullptr;
    IXMLListHandler* handler = t->IsStructure() ? QueryInterface<IXMLListHandler>(t, a) : nullptr;
    auto getNode = [&node] { return node.toElement(); };
    if (notify) {
        bool cont = true;
        notify->XMLPersistNotify(this, getNode, cont, xnBeforeRead);
        // The object is left as it is: nothing is read into it and xnAfterRead is not sent.
        if (!cont)
            return;
    }
    if (attr->Format() == xfXMLExtended && node.isElement()) {
        // Unpacks in the reverse order of WriteValue: Base64, unscramble, decompress up to
        // XMLMaxDecompressedSize, parse. The plain content replaces the text in the caller's own
        // document, so the same element cannot be unpacked a second time.
        if (const auto* ex = FindAnnotation<XMLExAttribute>(t->Annotations)) {
            QDomElement e = node.toElement();
            QByteArray bytes = DecodeBase64String(e.text().toLatin1());
            if (ex->Key() != 0)
                UnscrambleByteArray(bytes, ex->Key());
            if (ex->Compress() && !bytes.isEmpty())
                bytes = DecompressBytes(bytes, {}, XMLMaxDecompressedSize);
            SetXMLInnerText(e, QString::fromUtf8(bytes));
        }
    }
    // The same choice as in WriteValue, made from the same annotation, so a value is read in the
    // shape it was written in.
    const TShape shape = ShapeOf(t, *attr, handler != nullptr);
    if (shape == TShape::List)
        ReadList(a, t, *attr, node);
    else if (shape == TShape::Strings)
        ReadStrings(*static_cast<QStringList*>(a), *attr, node);
    else if (shape == TShape::Structure)
        ReadStructure(a, t, node);
    else
        TextToValue(t, a, attr->Format() == xfXMLText ? XMLInnerText(node) : NodeText(node), *attr);
    if (notify) {
        bool cont = true;
        notify->XMLPersistNotify(this, getNode, cont, xnAfterRead);
    }
}

void TXMLSerializer::ReadStructure(void* o, const TTypeDesc* t, const QDomNode& node)
{
    TMemberNode m{nullptr, &node};
    VisitMembers(o, t, &TXMLSerializer::ReadMemberVisit, m);
}

void TXMLSerializer::ReadMemberVisit(void* o, const TFieldDesc& f, TMemberNode& m)
{
    ReadMember(o, f, *m.Read);
}

void TXMLSerializer::ReadMember(void* o, const TFieldDesc& f, const QDomNode& parent)
{
    const TXMLPersistAttribute* attr = f.Find<TXMLPersistAttribute>();
    if (!attr || attr->HasOption(TXMLPersistOption::xoDontRestore) || !f.Writable())
        return;
    // Below a missing parent the members are still visited with a null node, which resets them one
    // by one.
    const QDomNode node = parent.isNull() ? QDomNode() : GetXMLNodeByPath(parent, attr->Name(), false, false);
    // This option keeps the present value when the XML has none; without it the member is set to
    // its default.
    if (node.isNull() && attr->HasOption(TXMLPersistOption::xoRestoreExistingOnly))
        return;
    const TTypeDesc* ft = f.Type();
    if (f.Address) {
        ReadValue(f.Address(o), ft, attr, node);
        return;
    }
    if (!ft->NewValue)
        return;
    std::unique_ptr<void, void (*)(void*)> v(ft->NewValue(), ft->DeleteValue);
    // The temporary starts with the present value, so references in it can be followed and parts
    // the XML does not touch keep their content.
    if (f.Readable())
        f.GetValue(o, v.get());
    ReadValue(v.get(), ft, attr, node);
    // The setter runs only after the whole value has been read; an error on the way leaves the
    // property as it was.
    f.SetValue(o, v.get());
}

void TXMLSerializer::ReadList(void* a, const TTypeDesc* t, const TXMLPersistAttribute& attr, const QDomNode& node)
{
    IXMLListHandler* handler = t->IsStructure() ? QueryInterface<IXMLListHandler>(t, a) : nullptr;
    const QStringList& names = attr.ElementNames();
    // A fixed list keeps its items and fills each from the element with its name. A static array
    // whose single name holds "%d" is treated likewise, since each index has an element name of
    // its own.
    const bool fixed = attr.List() == xlFixedList ||
                       (t->Kind == TTypeKind::tkStaticArray && names.size() == 1 && names[0].contains(QStringLiteral("%d")));
    // Done before the node is looked at, so a list missing from the XML ends up empty.
    if (handler && !fixed)
        handler->Clear();
    if (!handler && names.isEmpty())
        Fail(QStringLiteral("Array requires element names in %1").arg(attr.Name()));
    TXMLPersistAttribute itemAttr(QStringLiteral("."), attr.Format(), attr.Digits(), attr.Opt());
    const TTypeDesc* et = handler ? handler->ItemClass() : t->ElemType();
    auto itemAt = [&](int64_t i, const TTypeDesc*& it) -> void* {
        it = et;
        if (handler) {
            void* p = handler->Items(int32_t(i));
            // An item may be of a type derived from ItemClass, so its own description is used.
            if (p)
                it = DynamicTypeOf(et, p);
            return p;
        }
        if (t->Kind == TTypeKind::tkStaticArray)
            return static_cast<char*>(a) + i * int64_t(et->Size);
        return t->ElemAddress ? t->ElemAddress(a, i) : nullptr;
    };

    if (fixed) {
        const int64_t count = handler ? handler->Count() : (t->Kind == TTypeKind::tkStaticArray ? t->ElemCount : t->GetLength(a));
        for (int64_t i = 0; i < count; ++i) {
            // Mirrors the naming in WriteList, so item i looks for the same element name: with the
            // names x, y, z item 1 is read from "y".
            const QString name = names.isEmpty() ? QString() : FormatName(names[int(std::min<int64_t>(i, names.size() - 1))], i);
            if (name.isEmpty())
                continue;
            // A missing element gives a null node, and the item is then reset to its defaults, not
            // left alone.
            const QDomNode child = node.isNull() ? QDomNode() : GetXMLNodeByPath(node, name, false, false);
            const TTypeDesc* it = nullptr;
            if (void* item = itemAt(i, it))
                ReadValue(item, it, &itemAttr, child);
        }
        return;
    }
    // A list with a handler has been cleared by now; an array keeps the elements it had.
    if (node.isNull())
        return;
    // Stays empty when there are several names; every child element is then taken as an item, in
    // document order.
    QString single;
    if (names.size() == 1)
        single = names[0];
    else if (names.isEmpty()) {
        const TXMLPersistAttribute* ia = XMLTypeAttribute(et);
        if (!ia)
            Fail(QStringLiteral("No storage name specified for %1").arg(Quoted(et ? et->Name : QString())));
        single = ia->Name();
    }
    // The children are collected first because an array needs their number before the first one is
    // read.
    std::vector<QDomElement> children;
    for (QDomElement c = node.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (single.isEmpty() || c.tagName().compare(single, Qt::CaseInsensitive) == 0)
            children.push_back(c);
    int64_t n = int64_t(children.size());
    if (!handler) {
        // Surplus elements are ignored; with too few, the rest of the static array stays
        // unchanged.
        if (t->Kind == TTypeKind::tkStaticArray)
            n = std::min(n, t->ElemCount);
        else {
            if (!t->SetLength)
                Fail(QStringLiteral("array of type %1 not handled.").arg(Quoted(t->Name)));
            t->SetLength(a, n);
        }
    }
    for (int64_t i = 0; i < n; ++i) {
        void* item = nullptr;
        const TTypeDesc* it = et;
        if (handler) {
            item = handler->AddNew();
            // AddNew may make an object of a derived type, whose extra members would be missed
            // with ItemClass alone.
            it = DynamicTypeOf(et, item);
        } else {
            item = itemAt(i, it);
        }
        if (item)
            ReadValue(item, it, &itemAttr, children[size_t(i)]);
    }
}

void TXMLSerializer::ReadStrings(QStringList& list, const TXMLPersistAttribute& attr, const QDomNode& node)
{
    // Cleared before the node is tested, so a missing node gives an empty list.
    list.clear();
    if (node.isNull())
        return;
    switch (attr.Format()) {
    case xfStringsText: {
        // With CR LF turned into LF first, no line keeps a CR at its end. An empty text must not
        // be split, as that would give one empty line.
        const QString text = NormalizeLineBreaks(NodeText(node));
        if (!text.isEmpty())
            list = text.split(QLatin1Char('\n'));
        return;
    }
    case xfStringsComma:
        list = FromCommaText(NodeText(node));
        return;
    default: {
        const bool named = attr.Format() == xfStringsNamedItems;
        for (QDomElement c = node.firstChildElement(QStringLiteral("Item")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("Item"))) {
            // Items without a Value attribute are accepted too, with the element's text as the
            // value.
            const QString value = c.hasAttribute(QStringLiteral("Value")) ? c.attribute(QStringLiteral("Value")) : c.text();
            if (named)
                list << (c.hasAttribute(QStringLiteral("Name")) ? c.attribute(QStringLiteral("Name")) : c.tagName()) +
                            QLatin1Char('=') + value;
            else
                list << value;
        }
    }
    }
}

// --- copies --------------------------------------------------------------------------

QString TXMLSerializer::XMLStringRef(TRttiValueRef AObject)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("Torvik_XML"));
    doc.appendChild(root);
    // A serializer of its own starts with an empty skip list; the messages it collects end with
    // this call.
    TXMLSerializer s;
    // The path "." resolves to root itself, so the members become direct children or attributes of
    // the element made above.
    s.XMLOut(AObject, root, QStringLiteral("."));
    return XMLInnerText(doc);
}

// Copies by way of XML, so only annotated members take part. A member the source does not store
// reads as missing and is reset in the destination, unless xoDontRestore or xoRestoreExistingOnly
// prevents it.
void TXMLSerializer::ObjCopyRef(TRttiValueRef ASource, TRttiValueRef ADest)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("Torvik_XML"));
    doc.appendChild(root);
    TXMLSerializer s;
    // When this raises, ADest has not been touched yet.
    s.XMLOut(ASource, root, QStringLiteral("."));
    s.XMLIn(ADest, root, QStringLiteral("."));
}
