/*
 * Finds nodes in a QDom tree by slash-separated paths and reads or writes single values there, and
 * also holds the constructors and enumeration names of the XML annotations. The typed writers turn
 * their value into text and go through WriteXMLText, which lets GetXMLNodeByPath create what the
 * path lacks. The typed readers go through ReadXMLText, which creates nothing, then through
 * TryStrToBool or TryStrToInt, and fall back on the caller's default. GetXMLNodeByPath raises
 * EXMLDocError for a malformed path; ReadXMLText turns that into false, the writers pass it on.
 */
#include "base/vxmlwrap.h"

#include <QDomAttr>
#include <QDomNamedNodeMap>
#include <QDomText>
#include <QLocale>
#include <algorithm>
#include <cmath>

void DescribeType(TTypeBuilder<TXMLPersistFormat>& b)
{
    // The names go by position, so their order must follow the enumerators: index 2 is xfHex.
    b.Name("TXMLPersistFormat")
        .EnumNames({"xfNormal", "xfEnumName", "xfHex", "xfVersion", "xfDateTime", "xfFloatFixed", "xfFloatExp",
                    "xfXMLText", "xfXMLExtended", "xfStrings", "xfStringsNamedItems", "xfStringsText",
                    "xfStringsComma"});
}

void DescribeType(TTypeBuilder<TXMLPersistOption>& b)
{
    b.Name("TXMLPersistOption")
        .EnumNames({"xoSkip0", "xoNoRangeCheck", "xoDontStore", "xoDontRestore", "xoRestoreExistingOnly"});
}

void DescribeType(TTypeBuilder<TXMLPersistList>& b)
{
    b.Name("TXMLPersistList").EnumNames({"xlNone", "xlList", "xlFixedList"});
}

// --- annotations -------------------------------------------------------------

TXMLPersistAttribute::TXMLPersistAttribute(const QString& AName, TXMLPersistFormat AFormat, int32_t ADigits,
                                           TXMLPersistOptions AOpt)
    : FName(AName), FFormat(AFormat), FDigits(ADigits), FOpt(AOpt)
{
}

TXMLPersistAttribute::TXMLPersistAttribute(const QString& AName, const QString& AElements) : FName(AName)
{
    // With empty AElements the list kind stays xlNone, so the annotation still describes a single
    // value.
    if (!AElements.isEmpty()) {
        SetElementNamesText(AElements);
        FList = xlList;
    }
}

TXMLPersistAttribute::TXMLPersistAttribute(const QString& AName, int32_t ADigits) : FName(AName), FDigits(ADigits) {}

TXMLPersistAttribute::TXMLPersistAttribute(const QString& AName, TXMLPersistOptions AOpt) : FName(AName), FOpt(AOpt)
{
}

int TXMLPersistAttribute::IndexOfElementName(const QString& name) const
{
    for (int i = 0; i < FElementNames.size(); ++i)
        if (FElementNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TXMLPersistAttribute::SetElementNamesText(const QString& commaText)
{
    FElementNames.clear();
    // Empty parts are kept, so "a,,c" gives three names and "c" stays at index 2. An empty text
    // gives one empty name, not an empty list.
    for (const QString& n : commaText.split(','))
        FElementNames << n.trimmed();
}

void TXMLPersistAttribute::Assign(const TXMLPersistAttribute& ASource)
{
    FName = ASource.FName;
    FFormat = ASource.FFormat;
    FList = ASource.FList;
    FElementNames = ASource.FElementNames;
}

XMLArrayAttribute::XMLArrayAttribute(const QString& AName, const QString& AElements, TXMLPersistFormat AFormat,
                                     int32_t ADigits)
    : TXMLPersistAttribute(AName, AFormat, ADigits, {})
{
    SetElementNamesText(AElements);
    SetList(xlFixedList);
}

const TXMLFormatSettings& XMLFormatSettings()
{
    // Built on the first call and shared from then on; callers get a reference to the one constant
    // object.
    static const TXMLFormatSettings s;
    return s;
}

// --- node paths ----------------------------------------------------------------

namespace {

[[noreturn]] void InvalidName(const QString& path)
{
    throw EXMLDocError(QStringLiteral("Invalid XML node name \"%1\".").arg(path));
}

// A plain XML name: a letter or "_" first, then letters, digits, ".", "-",
// "_" (and ":" for prefixed names).
bool IsXMLName(const QString& n)
{
    if (n.isEmpty())
        return false;
    const QChar f = n[0];
    if (!(f.isLetter() || f == '_'))
        return false;
    for (QChar c : n)
        if (!(c.isLetterOrNumber() || c == '_' || c == '-' || c == '.' || c == ':'))
            return false;
    return true;
}

QDomDocument DocOf(const QDomNode& n)
{
    // A document node has no owner document in Qt, so it must stand for itself here.
    return n.isDocument() ? n.toDocument() : n.ownerDocument();
}

// An element holding only text (no element children).
bool TextOnly(const QDomElement& e)
{
    // Comments and processing instructions do not count against the element. An element without
    // children passes too and reads as empty text.
    for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling())
        if (!c.isText() && !c.isCDATASection() && !c.isComment() && !c.isProcessingInstruction())
            return false;
    return true;
}

void SetElementText(QDomElement e, const QString& text)
{
    // Removes every child, comments and elements included, while the attributes stay. The element
    // handle is a copy but refers to the same node, so the caller's tree changes.
    while (!e.firstChild().isNull())
        e.removeChild(e.firstChild());
    e.appendChild(DocOf(e).createTextNode(text));
}

} // namespace

QDomNode GetXMLNodeByPath(const QDomNode& Node, const QString& Path, bool CreateMissing, bool AlwaysAddNew)
{
    if (Node.isNull() || Path.isEmpty() || Path == ".")
        return Node;
    const QStringList parts = Path.split('/');
    const QString last = parts.last();
    if (last.isEmpty())
        InvalidName(Path);
    // All names are checked before the walk creates anything, so a bad part late in the path
    // raises without leaving half of the path in the document.
    for (int i = 0; i + 1 < parts.size(); ++i)
        if (!IsXMLName(parts[i]))
            InvalidName(Path);
    const bool isAttr = last.startsWith('@');
    if (!IsXMLName(isAttr ? last.mid(1) : last))
        InvalidName(Path);

    QDomNode cur = Node;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        // Among several children of that name the first is taken, also under AlwaysAddNew, which
        // concerns the last part only.
        QDomElement next = cur.firstChildElement(parts[i]);
        if (next.isNull()) {
            if (!CreateMissing)
                return QDomNode();
            QDomDocument doc = DocOf(cur);
            if (doc.isNull())
                return QDomNode();
            next = doc.createElement(parts[i]);
            cur.appendChild(next);
        }
        cur = next;
    }

    if (isAttr) {
        // Only elements carry attributes, so a path such as "@x" starting at the document gives a
        // null node.
        if (!cur.isElement())
            return QDomNode();
        QDomElement e = cur.toElement();
        const QString name = last.mid(1);
        // AlwaysAddNew skips the search and with it the CreateMissing test: the last part is then
        // made even when CreateMissing is false, though missing parts before it still end the
        // walk.
        if (!AlwaysAddNew) {
            QDomAttr a = e.attributeNode(name);
            if (!a.isNull())
                return a;
            if (!CreateMissing)
                return QDomNode();
        }
        QDomAttr a = DocOf(e).createAttribute(name);
        // An element holds each attribute name once, so under AlwaysAddNew the new empty attribute
        // takes the place of an existing one.
        e.setAttributeNode(a);
        return a;
    }
    if (!AlwaysAddNew) {
        QDomElement e = cur.firstChildElement(last);
        if (!e.isNull())
            return e;
        if (!CreateMissing)
            return QDomNode();
    }
    QDomDocument doc = DocOf(cur);
    if (doc.isNull())
        return QDomNode();
    QDomElement e = doc.createElement(last);
    cur.appendChild(e);
    return e;
}

bool WriteXMLText(const QDomNode& Node, const QString& Path, const QString& Text)
{
    // Returns before the path is looked at, so an empty text neither clears a value already stored
    // there nor reports a malformed path.
    if (Text.isEmpty())
        return true;
    QDomNode n = GetXMLNodeByPath(Node, Path, true, false);
    if (n.isNull())
        return false;
    if (n.isAttr()) {
        n.toAttr().setValue(Text);
        return true;
    }
    if (n.isElement()) {
        SetElementText(n.toElement(), Text);
        return true;
    }
    // Reached for a node that is neither attribute nor element, such as the document itself with
    // the path ".".
    return false;
}

bool WriteXMLBool(const QDomNode& Node, const QString& Path, bool Value)
{
    return WriteXMLText(Node, Path, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool WriteXMLInt(const QDomNode& Node, const QString& Path, int32_t Value)
{
    return WriteXMLText(Node, Path, QString::number(Value));
}

bool ReadXMLText(const QDomNode& Node, const QString& Path, QString& Text)
{
    // Cleared first so that each false return leaves an empty text.
    Text.clear();
    QDomNode node = Node;
    QString last = Path;
    try {
        const qsizetype slash = Path.lastIndexOf('/');
        // Only the part before the last slash is resolved as a path: "a/b/@c" finds the element
        // a/b and leaves "@c" to the lookup below.
        if (slash >= 0) {
            node = GetXMLNodeByPath(Node, Path.left(slash), false, false);
            last = Path.mid(slash + 1);
        }
    } catch (const EXMLDocError&) {
        return false;
    }
    if (node.isNull() || last.isEmpty() || !node.isElement())
        return false;
    QDomElement e = node.toElement();
    if (last == ".") {
        Text = e.text();
        return true;
    }
    // The "@" is dropped, so "@x" and "x" read alike: first the attribute x, then the child
    // element x. A value is found in whichever form it was stored.
    if (last.startsWith('@'))
        last.remove(0, 1);
    if (last.isEmpty())
        return false;
    const QDomAttr a = e.attributeNode(last);
    if (!a.isNull()) {
        Text = a.value();
        return true;
    }
    const QDomElement c = e.firstChildElement(last);
    // A child that has elements of its own is a structure, not a value, and counts as not found.
    if (!c.isNull() && TextOnly(c)) {
        Text = c.text();
        return true;
    }
    return false;
}

QString ReadXMLTextDef(const QDomNode& Node, const QString& Path, const QString& Default)
{
    QString t;
    return ReadXMLText(Node, Path, t) ? t : Default;
}

bool TryStrToBool(const QString& S, bool& Value)
{
    const QString s = S.trimmed();
    if (s.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) {
        Value = true;
        return true;
    }
    if (s.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) {
        Value = false;
        return true;
    }
    bool ok = false;
    // Any other text must be a number: "0.0" gives false, "-1" gives true. NaN is refused, because
    // it would compare as different from 0 and pass for true.
    const double d = QLocale::c().toDouble(s, &ok);
    if (!ok || std::isnan(d))
        return false;
    Value = d != 0;
    return true;
}

bool TryStrToInt(const QString& S, int32_t& Value)
{
    QString s = S.trimmed();
    bool neg = false;
    if (s.startsWith('-') || s.startsWith('+')) {
        neg = s.startsWith('-');
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith('$')) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    // The one allowed sign is already gone, so a second one, as in "+-5" or "$-5", is refused here
    // and not left to toULongLong.
    if (s.isEmpty() || s.startsWith('-') || s.startsWith('+'))
        return false;
    bool ok = false;
    const qulonglong u = s.toULongLong(&ok, base);
    if (!ok)
        return false;
    // An unsigned hexadecimal text of up to 32 bits is taken as a bit pattern, so "$FFFFFFFF"
    // gives -1. "-$10" takes the path below and gives -16.
    if (base == 16 && !neg && u <= 0xFFFFFFFFull) {
        Value = int32_t(uint32_t(u));   // hex texts give the bit pattern
        return true;
    }
    // This bound keeps the cast and the negation below within range. "-2147483648" gets through
    // both tests; "2147483648" passes this one and fails the next.
    if (u > 0x80000000ull)
        return false;
    const long long v = neg ? -static_cast<long long>(u) : static_cast<long long>(u);
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    Value = int32_t(v);
    return true;
}

bool ReadXMLBoolDef(const QDomNode& Node, const QString& Path, bool Default)
{
    QString t;
    bool v;
    // v has no value until the conversion succeeds; the && makes sure it is read only then.
    return ReadXMLText(Node, Path, t) && TryStrToBool(t, v) ? v : Default;
}

int32_t ReadXMLIntDef(const QDomNode& Node, const QString& Path, int32_t Default)
{
    QString t;
    int32_t v;
    // As in ReadXMLBoolDef, v is read only after both steps have succeeded.
    return ReadXMLText(Node, Path, t) && TryStrToInt(t, v) ? v : Default;
}

int32_t ReadXMLIntRange(const QDomNode& Node, const QString& Path, int32_t Default, int32_t Min, int32_t Max)
{
    // The default is clamped as well: Default 0 with Min 1 gives 1 when the value is missing.
    const int32_t v = ReadXMLIntDef(Node, Path, Default);
    return v < Min ? Min : (v > Max ? Max : v);
}
