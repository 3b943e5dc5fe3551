#pragma once
// Storage attributes: the table mapping of the storage records is declared
// on their fields (annotations in the type registry) instead of in code. A
// StorageAttribute names the column, the row types the field belongs to, its
// flags and a tag; meta attributes give descriptive values (unit, scaling
// parameter). The walk Traverse flattens a record type (arrays and
// sub-records) into one TStorageFieldInfo per stored column; the meta table
// collects the meta values per column.
//
//   struct TRec {
//       int32_t ID;
//       double X[4];
//       static void DescribeType(TTypeBuilder<TRec>& b)
//       {
//           b.Name("TRec");
//           b.Field<&TRec::ID>("ID", StorageAttribute("ID", {sfPrimaryKey}));
//           b.Field<&TRec::X>("X", StorageAttribute("X%d", {sfArrayOffset1}), StorageMetaUnit("[mV]"));
//       }
//   };
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "base/exceptions.h"
#include "base/genutils.h"
#include "base/typeregistry.h"

enum class TStorageFlag : uint16_t {
    sfPrimaryKey,
    sfAutoInc,
    sfUnique,
    sfOptional,
    sfDummy,  // no effect in this system
    sfArrayElem,
    sfArrayOffset1,
    sfSubrecord,
    sfDontUse,
};
using TStorageFlags = TEnumSet<TStorageFlag, uint16_t>;
inline void DescribeType(TTypeBuilder<TStorageFlag>& b)
{
    b.Name(QStringLiteral("TStorageFlag"))
        .EnumNames({"sfPrimaryKey", "sfAutoInc", "sfUnique", "sfOptional", "sfDummy", "sfArrayElem", "sfArrayOffset1",
                    "sfSubrecord", "sfDontUse"});
}

// Row types 0 to 31; a mask is a set of them as bits.
using TStorageRowID = int32_t;
using TStorageMask = int32_t;
// The mask of the given row types.
TStorageMask StorageRows(std::initializer_list<TStorageRowID> rows);
constexpr TStorageMask StorageAllRows = -1;

// Errors of the storage walk for malformed descriptions.
class EStorageError : public Exception {
public:
    using Exception::Exception;
};

struct TStorageFieldInfo;

// The storage attribute of a field. Mask -1: inherit from the enclosing
// field (at the top level: every row). Tag 0: inherit.
class StorageAttribute : public TCustomAnnotation {
public:
    StorageAttribute(std::initializer_list<TStorageRowID> ARows, TStorageFlags AFlags, int32_t ATag = 0)
        : Mask(StorageRows(ARows)), Flags(AFlags), Tag(ATag)
    {
    }
    StorageAttribute(TStorageFlags AFlags, int32_t ATag = 0) : Mask(-1), Flags(AFlags), Tag(ATag) {}
    StorageAttribute(const QString& AName, std::initializer_list<TStorageRowID> ARows, TStorageFlags AFlags,
                     int32_t ATag)
        : Name(AName), Mask(StorageRows(ARows)), Flags(AFlags), Tag(ATag)
    {
    }
    StorageAttribute(const QString& AName, TStorageFlags AFlags = {}, int32_t ATag = 0)
        : Name(AName), Mask(-1), Flags(AFlags), Tag(ATag)
    {
    }
    StorageAttribute(const QString& AName, std::initializer_list<TStorageRowID> ARows, int32_t ATag = 0)
        : Name(AName), Mask(StorageRows(ARows)), Tag(ATag)
    {
    }
    // A name and an explicit mask value.
    static StorageAttribute WithMask(const QString& AName, TStorageMask AMask, TStorageFlags AFlags = {},
                                     int32_t ATag = 0)
    {
        StorageAttribute a(AName, AFlags, ATag);
        a.Mask = AMask;
        return a;
    }

    QString Name;
    TStorageMask Mask = -1;
    TStorageFlags Flags;
    int32_t Tag = 0;

    using TTraverseProc = std::function<void(const TStorageFieldInfo& info, const TFieldDesc& field)>;
    // Walks structure TI and calls AProc once per stored column, in
    // declaration order (base-class fields first, array elements in order,
    // a sub-record's columns right after the sub-record's own call). Raises
    // EStorageError "Unsupported storage for type %s" when TI is not a
    // structure.
    static void Traverse(const TTypeDesc* TI, const TTraverseProc& AProc);
};

// A descriptive value of a column.
class StorageMetaAttribute : public TCustomAnnotation {
public:
    StorageMetaAttribute(const QString& AName, const QString& AValue) : Name(AName), Value(AValue) {}
    StorageMetaAttribute(const QString& AName, const char* AValue) : Name(AName), Value(QString::fromUtf8(AValue)) {}
    StorageMetaAttribute(const QString& AName, double AValue) : Name(AName), Value(AValue) {}
    StorageMetaAttribute(const QString& AName, int32_t AValue) : Name(AName), Value(AValue) {}
    StorageMetaAttribute(const QString& AName, bool AValue) : Name(AName), Value(AValue) {}
    QString Name;
    QVariant Value;
};
// The meta attributes a meta table collects by default.
class StorageMetaPublicAttribute : public StorageMetaAttribute {
public:
    using StorageMetaAttribute::StorageMetaAttribute;
};
class StorageMetaUnit : public StorageMetaPublicAttribute {
public:
    explicit StorageMetaUnit(const QString& AValue) : StorageMetaPublicAttribute(QStringLiteral("Unit"), AValue) {}
};
// The factor that multiplies the column in a view.
class StorageFactor : public StorageMetaPublicAttribute {
public:
    explicit StorageFactor(double AValue) : StorageMetaPublicAttribute(QStringLiteral("Factor"), AValue) {}
};

// Chooses the meta attribute classes a meta table collects: true when the
// attribute is of the class (or derived from it).
using StorageMetaClass = bool (*)(const StorageMetaAttribute*);
template <class A>
StorageMetaClass StorageMetaClassOf()
{
    return [](const StorageMetaAttribute* a) { return dynamic_cast<const A*>(a) != nullptr; };
}

// One stored column.
struct TStorageFieldInfo {
    QString Name;
    QString Prefix;
    TStorageMask Mask = -1;
    int32_t Offset = 0;
    int32_t Index = 0;
    int32_t Size = 0;
    bool IsRef = false;
    int32_t Tag = 0;
    TStorageFlags Flags;
    const TTypeDesc* TypeInfo = nullptr;
};

// The columns of a record type in walk order.
class TStoreFieldInfoList : public std::vector<TStorageFieldInfo> {
public:
    void GetFieldList(QStringList& AList, bool IncFixed, bool IncOptional) const;
    void GetFixedFields(QStringList& AList) const { GetFieldList(AList, true, false); }
    void GetOptionalFields(QStringList& AList) const { GetFieldList(AList, false, true); }
    void GetAllFields(QStringList& AList) const { GetFieldList(AList, true, true); }
    // The walk of TI keeping every column whose type is not a structure.
    static TStoreFieldInfoList Build(const TTypeDesc* TI);
};

// The meta values of a record type: rows are column names, columns meta
// attribute names, both without regard to case.
class TStorageMetaTable : public TStrVariantMatrix {
public:
    // Collects the meta attributes of AMetaClass; nullptr: the public ones.
    explicit TStorageMetaTable(StorageMetaClass AMetaClass = nullptr);
    virtual ~TStorageMetaTable() = default;

    void Clear();
    void Init(const TTypeDesc* TI);
    template <class T>
    void Init()
    {
        Init(TypeInfoOf<T>());
    }

    // A numeric value unchanged; text parsed with the invariant format;
    // ADefault when absent or not a number.
    double GetFieldAttrFloat(const QString& AField, const QString& Attr, double ADefault);

    const QStringList& Rows() const { return FRows; }
    const QStringList& Cols() const { return FCols; }

protected:
    void AddRow(const QString& ARow);
    void AddCol(const QString& ACol);
    StorageMetaClass FValidClass;
    QStringList FRows;
    QStringList FCols;
};

// The invariant number format of the storage: decimal point ".", no group
// separator.
const QLocale& StorageFormat();
// X with 7 significant digits in the user's locale, without group separators.
QString FloatToStr7(double X);
// Formats a name pattern ("PA%d_mV") with an element number.
QString FormatStorageName(const QString& APattern, int32_t AIndex);
