#pragma once
// The XML serializer: objects to XML and back without per-class code.
//
// It walks the class and field descriptions of base/typeregistry.h and the
// TXMLPersistAttribute annotations of base/vxmlwrap.h (node path, value
// format, digits, options, list kind, element names). There is no second
// reflection layer: what the walker needs beyond the storage mapping lives
// in the same descriptions (indexed properties, enumeration names, base
// classes) or in the two annotations below.
//
// Member order on writing: the type's own fields, then those of its base
// classes, then its own properties, then those of its base classes.
//
// Value texts never depend on the user's locale: "." as decimal point,
// "E" in exponents without zero padding, upper-case hex digits; readers
// accept either letter case and the "0x" and "$" prefixes.
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "base/exceptions.h"
#include "base/typeregistry.h"
#include "base/vxmlwrap.h"
#include "base/zlibex.h"

// Errors of a walk ("No node specified for "T"" and the others).
class EXMLSerializerError : public Exception {
public:
    using Exception::Exception;
};

// On an enumeration type: the names written and read in place of the
// declared ones (by ordinal).
class XMLNamesAttribute : public TCustomAnnotation {
public:
    explicit XMLNamesAttribute(const QStringList& ANames) : FNames(ANames) {}
    const QStringList& Names() const { return FNames; }

private:
    QStringList FNames;
};

// On a type written with format xfXMLExtended: its XML is stored as the
// Base64 text of its UTF-8 bytes, compressed at ALevel when ACompress, then
// scrambled when AKey is not 0. A nonzero key must come from a setting,
// never a literal.
class XMLExAttribute : public TCustomAnnotation {
public:
    XMLExAttribute(TZCompressionLevel ALevel, bool ACompress, uint16_t AKey)
        : FLevel(ALevel), FCompress(ACompress), FKey(AKey)
    {
    }
    TZCompressionLevel Level() const { return FLevel; }
    bool Compress() const { return FCompress; }
    uint16_t Key() const { return FKey; }

private:
    TZCompressionLevel FLevel;
    bool FCompress;
    uint16_t FKey;
};

// The largest result of inflating stored XML (256 MiB); more is refused.
inline constexpr int64_t XMLMaxDecompressedSize = int64_t(256) << 20;
// The DOM takes time far beyond linear for deep nesting, many siblings or
// many attributes; a document beyond these is refused before it is parsed.
inline constexpr int XMLMaxDepth = 256;
inline constexpr int64_t XMLMaxElements = 250000;
inline constexpr int XMLMaxAttributes = 1024;

// Parses XML text into ADoc after checking it against the limits above;
// false (ADoc empty) for text that is no well-formed document or exceeds
// them.
bool ParseXMLDocument(QDomDocument& ADoc, const QByteArray& AText);

class TXMLSerializer {
public:
    TXMLSerializer() = default;
    TXMLSerializer(const TXMLSerializer&) = delete;
    TXMLSerializer& operator=(const TXMLSerializer&) = delete;

    // Writes the object at Node: a non-empty APath (or a type without an
    // annotation) names the node below Node, else the type's annotation
    // does. Errors of single members go to Messages; others raise.
    void XMLOut(TRttiValueRef AObject, const QDomElement& ANode, const QString& APath = QString());
    // Reads the object from Node; never raises: errors go to Messages.
    void XMLIn(TRttiValueRef AObject, const QDomElement& ANode, const QString& APath = QString());
    template <class T>
    void XMLOut(T& AObject, const QDomElement& ANode, const QString& APath = QString())
    {
        XMLOut(TRttiValueRef{&AObject, TypeInfoOf<T>()}, ANode, APath);
    }
    template <class T>
    void XMLIn(T& AObject, const QDomElement& ANode, const QString& APath = QString())
    {
        XMLIn(TRttiValueRef{&AObject, TypeInfoOf<T>()}, ANode, APath);
    }
    // With a temporary serializer; its messages are dropped.
    template <class T>
    static void cXMLOut(T& AObject, const QDomElement& ANode, const QString& APath = QString())
    {
        TXMLSerializer s;
        s.XMLOut(AObject, ANode, APath);
    }
    template <class T>
    static void cXMLIn(T& AObject, const QDomElement& ANode, const QString& APath = QString())
    {
        TXMLSerializer s;
        s.XMLIn(AObject, ANode, APath);
    }
    // The object written with path "." into a root "Torvik_XML" of a new
    // document: the root's XML text.
    template <class T>
    static QString XMLString(T& AObject)
    {
        return XMLStringRef(TRttiValueRef{&AObject, TypeInfoOf<T>()});
    }
    // Source written into a new document and read back into Dest.
    template <class T>
    static void ObjCopy(T& ASource, T& ADest)
    {
        ObjCopyRef(TRttiValueRef{&ASource, TypeInfoOf<T>()}, TRttiValueRef{&ADest, TypeInfoOf<T>()});
    }

    // Members at these addresses (with AType: only members of that type)
    // are not written. Skips added while an object is written end with it.
    void Skip(const void* AAddress, const TTypeDesc* AType = nullptr);
    void Skip(std::initializer_list<const void*> AAddresses);

    QStringList& Messages() { return FMessages; }
    const QString& TargetFile() const { return FTargetFile; }
    void SetTargetFile(const QString& AFile) { FTargetFile = AFile; }
    bool Writing() const { return FWriting; }

    // Value texts of scalars (the table of the format rules). TextToValue
    // records range problems in Messages.
    QString ValueToText(const TTypeDesc* AType, const void* AValue, const TXMLPersistAttribute& AAttr);
    void TextToValue(const TTypeDesc* AType, void* AValue, const QString& AText, const TXMLPersistAttribute& AAttr);

    static QString XMLStringRef(TRttiValueRef AObject);
    static void ObjCopyRef(TRttiValueRef ASource, TRttiValueRef ADest);

private:
    struct TSkip {
        const void* Address;
        const TTypeDesc* Type;
    };
    struct TNodeRef;
    // The node a structure's members are written into or read from.
    struct TMemberNode {
        TNodeRef* Write;
        const QDomNode* Read;
    };

    static const TXMLPersistAttribute* RootAttribute(const TTypeDesc* AType, const QString& APath, bool AWriting,
                                                     TXMLPersistAttribute& ATemp);
    void VisitMembers(void* AObject, const TTypeDesc* AType,
                      void (TXMLSerializer::*AVisit)(void*, const TFieldDesc&, TMemberNode&), TMemberNode& ANode);
    void WriteMemberVisit(void* AObject, const TFieldDesc& AField, TMemberNode& ANode);
    void ReadMemberVisit(void* AObject, const TFieldDesc& AField, TMemberNode& ANode);

    void WriteValue(void* AAddress, const TTypeDesc* AType, const TXMLPersistAttribute* AAttr, TNodeRef& ANode);
    void WriteStructure(void* AObject, const TTypeDesc* AType, TNodeRef& ANode);
    void WriteList(void* AAddress, const TTypeDesc* AType, const TXMLPersistAttribute& AAttr, TNodeRef& ANode);
    void WriteStrings(const QStringList& AList, const TXMLPersistAttribute& AAttr, TNodeRef& ANode);
    void WriteMember(void* AObject, const TFieldDesc& AField, TNodeRef& AOuter);

    void ReadValue(void* AAddress, const TTypeDesc* AType, const TXMLPersistAttribute* AAttr, const QDomNode& ANode);
    void ReadStructure(void* AObject, const TTypeDesc* AType, const QDomNode& ANode);
    void ReadList(void* AAddress, const TTypeDesc* AType, const TXMLPersistAttribute& AAttr, const QDomNode& ANode);
    void ReadStrings(QStringList& AList, const TXMLPersistAttribute& AAttr, const QDomNode& ANode);
    void ReadMember(void* AObject, const TFieldDesc& AField, const QDomNode& AParent);

    bool IsSkipped(const void* AAddress, const TTypeDesc* AType) const;
    QString ArrayText(void* AAddress, const TTypeDesc* AType, const TXMLPersistAttribute& AAttr);
    void ArrayFromText(void* AAddress, const TTypeDesc* AType, const QString& AText, const TXMLPersistAttribute& AAttr);
    void InvalidValue(const QString& AText, const TXMLPersistAttribute& AAttr);

    QString FTargetFile;
    bool FWriting = false;
    std::vector<TSkip> FSkipList;
    QStringList FMessages;
};

// The storage name of a type: its TXMLPersistAttribute; nullptr when none.
TXMLPersistAttribute* XMLTypeAttribute(const TTypeDesc* AType);
// The XML text of a node's children (no declaration, no indentation,
// attributes in name order). Raises EXMLSerializerError, naming the place
// and the value, for a character XML cannot store (a control other than
// tab, LF and CR, U+FFFE, U+FFFF, a surrogate outside a pair) and for any
// error of the stream writer: such a text would not read back the same.
QString XMLInnerText(const QDomNode& ANode);
// Replaces the node's children with the nodes of an XML fragment; raises
// EXMLSerializerError when the fragment does not parse.
void SetXMLInnerText(QDomElement ANode, const QString& AText);
// The document as UTF-8 bytes with the declaration standalone="yes",
// indented by AIndentWidth blanks (a negative width: tabs) when AIndent.
// Raises EXMLSerializerError as XMLInnerText does.
QByteArray XMLDocumentBytes(const QDomDocument& ADoc, bool AIndent, int AIndentWidth);
// Always true: the DOM is linked in.
bool CheckXMLEngine(bool ASilent = true);
