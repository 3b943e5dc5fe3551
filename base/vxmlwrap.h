#pragma once
// XML persistence annotations, the interfaces the XML serializer talks to,
// an owning list the serializer can fill, and the node-path helpers with
// which hand-written XML code reads and writes single values.
//
// Objects stored as XML carry TXMLPersistAttribute annotations on their
// fields, properties and types (see base/typeregistry.h): the XML name (a
// node path, below), the value format, the significant digits of floating
// values, options, and for lists the element names of their items.
//
// Node paths: parts separated by "/"; every part but the last names a child
// element; the last part names a child element, or an attribute when it
// begins with "@"; "." (or an empty path) is the node itself.
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "base/exceptions.h"
#include "base/genutils.h"
#include "base/typeregistry.h"

// A path whose last part (or any part) is empty or no XML name:
// "Invalid XML node name "%s"." with the path.
class EXMLDocError : public Exception {
public:
    using Exception::Exception;
};

enum TXMLPersistFormat : uint8_t {
    xfNormal,
    xfEnumName,
    xfHex,
    xfVersion,
    xfDateTime,
    xfFloatFixed,
    xfFloatExp,
    xfXMLText,
    xfXMLExtended,
    xfStrings,
    xfStringsNamedItems,
    xfStringsText,
    xfStringsComma
};
enum class TXMLPersistOption : uint8_t { xoSkip0, xoNoRangeCheck, xoDontStore, xoDontRestore, xoRestoreExistingOnly };
using TXMLPersistOptions = TEnumSet<TXMLPersistOption, uint8_t>;
// A field that is no list; a list whose items are written as elements with
// the given names; a fixed array whose elements have the given names.
enum TXMLPersistList : uint8_t { xlNone, xlList, xlFixedList };

void DescribeType(TTypeBuilder<TXMLPersistFormat>& b);
void DescribeType(TTypeBuilder<TXMLPersistOption>& b);
void DescribeType(TTypeBuilder<TXMLPersistList>& b);

class TXMLPersistAttribute : public TCustomAnnotation {
public:
    TXMLPersistAttribute(const QString& AName, TXMLPersistFormat AFormat, int32_t ADigits, TXMLPersistOptions AOpt);
    // Format xfNormal, 15 digits, no options; a non-empty comma-separated
    // AElements gives the element names and makes the field a list.
    TXMLPersistAttribute(const QString& AName, const QString& AElements);
    TXMLPersistAttribute(const QString& AName, const char* AElements)
        : TXMLPersistAttribute(AName, QString::fromUtf8(AElements))
    {
    }
    // Format xfNormal, no options.
    TXMLPersistAttribute(const QString& AName, int32_t ADigits);
    // Format xfNormal, 15 digits.
    explicit TXMLPersistAttribute(const QString& AName, TXMLPersistOptions AOpt = {});

    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }
    TXMLPersistFormat Format() const { return FFormat; }
    void SetFormat(TXMLPersistFormat v) { FFormat = v; }
    TXMLPersistList List() const { return FList; }
    void SetList(TXMLPersistList v) { FList = v; }
    int32_t Digits() const { return FDigits; }
    void SetDigits(int32_t v) { FDigits = v; }
    TXMLPersistOptions Opt() const { return FOpt; }
    void SetOpt(TXMLPersistOptions v) { FOpt = v; }
    bool HasOption(TXMLPersistOption o) const { return FOpt.Contains(o); }

    // The element names (empty until set). Names compare without regard to
    // case (IndexOfElementName).
    QStringList& ElementNames() { return FElementNames; }
    const QStringList& ElementNames() const { return FElementNames; }
    int IndexOfElementName(const QString& name) const;
    // Sets the element names from comma-separated text (blanks around the
    // names are dropped).
    void SetElementNamesText(const QString& commaText);

    // Copies the name, the format, the list kind and the element names;
    // digits and options stay as they are.
    void Assign(const TXMLPersistAttribute& ASource);

private:
    QString FName;
    TXMLPersistFormat FFormat = xfNormal;
    TXMLPersistList FList = xlNone;
    int32_t FDigits = 15;
    TXMLPersistOptions FOpt;
    QStringList FElementNames;
};

// The annotation of a fixed array: no options, list kind xlFixedList,
// element names from the comma-separated AElements.
class XMLArrayAttribute : public TXMLPersistAttribute {
public:
    XMLArrayAttribute(const QString& AName, const QString& AElements, TXMLPersistFormat AFormat = xfNormal,
                      int32_t ADigits = 15);
};

class TXMLSerializer;

// What the serializer tells a notified object.
enum TXMLNotifyKind { xnBeforeRead = 0, xnAfterRead = 1, xnBeforeWrite = 2, xnAfterWrite = 3 };

// Implemented by objects that want to know when they are stored or
// restored; clearing Continue before reading or writing skips the object.
// GetNode yields the object's XML element (made on demand when writing).
class IXMLPersistNotify {
public:
    virtual ~IXMLPersistNotify() = default;
    virtual void XMLPersistNotify(TXMLSerializer* Serializer, const std::function<QDomElement()>& GetNode,
                                  bool& Continue, TXMLNotifyKind Kind) = 0;
};

// Through this the serializer enumerates, clears and fills a list without
// knowing its item type. Items are objects of ItemClass() (or derived).
class IXMLListHandler {
public:
    virtual ~IXMLListHandler() = default;
    virtual void Clear() = 0;
    // Makes an item, appends it and returns it.
    virtual void* AddNew() = 0;
    virtual int32_t Count() const = 0;
    // Raises EListError for an index outside the list.
    virtual void* Items(int32_t Index) const = 0;
    virtual const TTypeDesc* ItemClass() const = 0;
};

// An owning list of T that the serializer can fill. Declare it through the
// registry as usual (the serializer finds the interface through
// QueryInterface<IXMLListHandler>).
template <class T>
class TXMLPersistentList : public TXObjectList<T>, public IXMLListHandler {
public:
    using TXObjectList<T>::GetReverseEnumerator;

    void Clear() override { TXObjectList<T>::Clear(); }
    int32_t Count() const override { return TXObjectList<T>::Count(); }
    void* Items(int32_t Index) const override { return this->GetItem(Index); }
    void* AddNew() override { return AddNewItem(); }
    const TTypeDesc* ItemClass() const override { return TypeInfoOf<T>(); }

    // Makes an item with MakeItem, appends it and returns it.
    virtual T* AddNewItem()
    {
        T* item = MakeItem();
        this->Add(item);
        return item;
    }
    // A new T made with its parameterless constructor.
    virtual T* MakeItem() { return new T(); }

    static void DescribeType(TTypeBuilder<TXMLPersistentList<T>>& b)
    {
        b.Name(QStringLiteral("TXMLPersistentList<%1>").arg(TypeInfoOf<T>()->Name)).template Implements<IXMLListHandler>();
    }
};

// Number and date format of XML texts (whatever the user's locale):
// decimal point ".", no thousands separator, date separator "-", date and
// time as year-month-day "T" hours:minutes:seconds.
struct TXMLFormatSettings {
    QChar DecimalSeparator = '.';
    QChar ThousandSeparator = QChar(0);
    QChar DateSeparator = '-';
    QChar TimeSeparator = ':';
    QString ShortDateFormat = QStringLiteral("yyyy/mm/dd\"T\"hh:nn:ss");
};
const TXMLFormatSettings& XMLFormatSettings();

// --- node paths ------------------------------------------------------------

// The node at Path below Node (an element or the document); see the top of
// this file. CreateMissing adds missing elements and the attribute;
// AlwaysAddNew always appends a new last element (or a new attribute). A
// null node when Node is null or the path does not resolve. Raises
// EXMLDocError for an empty part or a part that is no XML name.
QDomNode GetXMLNodeByPath(const QDomNode& Node, const QString& Path, bool CreateMissing, bool AlwaysAddNew);
inline QDomNode FindXMLNodeByPath(const QDomNode& Node, const QString& Path, bool CreateMissing)
{
    return GetXMLNodeByPath(Node, Path, CreateMissing, false);
}

// An empty Text writes nothing and returns true; otherwise the path is
// resolved creating what is missing and the element's text or the
// attribute's value is set; false when no node results. The text is kept
// whole: a character XML cannot store fails the save of the document
// (XMLDocumentBytes), never silently left out.
bool WriteXMLText(const QDomNode& Node, const QString& Path, const QString& Text);
// "True" or "False".
bool WriteXMLBool(const QDomNode& Node, const QString& Path, bool Value);
bool WriteXMLInt(const QDomNode& Node, const QString& Path, int32_t Value);

// Reads the value at Path as an attribute or as a text-only child element,
// whichever is present, attributes first. False (and an empty Text) when
// there is none. Never raises and never creates anything.
bool ReadXMLText(const QDomNode& Node, const QString& Path, QString& Text);
QString ReadXMLTextDef(const QDomNode& Node, const QString& Path, const QString& Default);
// "True"/"False" in any case, or a number (non-zero is true); else Default.
bool ReadXMLBoolDef(const QDomNode& Node, const QString& Path, bool Default);
// Decimal, or hexadecimal after "$" or "0x"; else Default.
int32_t ReadXMLIntDef(const QDomNode& Node, const QString& Path, int32_t Default);
// ReadXMLIntDef clamped to Min..Max.
int32_t ReadXMLIntRange(const QDomNode& Node, const QString& Path, int32_t Default, int32_t Min, int32_t Max);

// Text to Boolean and integer by the rules above; false when the text does
// not parse.
bool TryStrToBool(const QString& S, bool& Value);
bool TryStrToInt(const QString& S, int32_t& Value);
