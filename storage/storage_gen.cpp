/*
 * Flattens the storage annotations of a record type into a sequence of named columns and gathers
 * their descriptive values. Traverse starts a recursive walk that hands each annotated field or
 * array element to a callback, passing name prefix, row mask, offset and tag down into
 * sub-records. Build and TStorageMetaTable::Init are both callbacks on that walk, one keeping a
 * column list, the other a table of meta values. Init relies on a parent being reported before its
 * sub-record's columns. The number helpers at the end separate invariant text from text in the
 * user's locale.
 */
#include "storage/storage_gen.h"

#include <memory>

// Each row type sets one bit, so {0, 3} gives 1 + 8 = 9. An empty list gives 0, which means no
// rows and is not the inheriting value -1.
TStorageMask StorageRows(std::initializer_list<TStorageRowID> rows)
{
    uint32_t m = 0;
    for (TStorageRowID r : rows)
        m |= 1u << (static_cast<uint32_t>(r) & 31u);
    return static_cast<TStorageMask>(m);
}

QString FormatStorageName(const QString& APattern, int32_t AIndex)
{
    // The patterns take one number: %d (or %s); %% is a percent sign.
    QString out;
    // Only the first number placeholder is replaced; later ones are copied as they stand.
    // "PA%d_mV" with 3 gives "PA3_mV", and a pattern without a placeholder gives the same name for
    // every index.
    bool done = false;
    for (qsizetype i = 0; i < APattern.size(); ++i) {
        const QChar c = APattern[i];
        if (c == QLatin1Char('%') && i + 1 < APattern.size()) {
            const QChar n = APattern[i + 1];
            if (n == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (!done && (n == QLatin1Char('d') || n == QLatin1Char('s') || n == QLatin1Char('u'))) {
                out += QString::number(AIndex);
                done = true;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {

// What a field inherits from the enclosing one. The defaults describe the top level: no prefix,
// every row, offset 0, tag 0.
struct TWalkParent {
    QString Name;
    TStorageMask Mask = -1;
    int32_t Offset = 0;
    int32_t Tag = 0;
};

// Byte offsets of the fields of one structure, measured on a value of it
// (exact also for base-class members); the registry's offsets otherwise.
class TOffsetProbe {
public:
    explicit TOffsetProbe(const TTypeDesc* t) : FType(t)
    {
        // Address needs a live object to work on, so one value is created and kept as long as the
        // probe.
        if (t->NewValue)
            FObject = t->NewValue();
    }
    ~TOffsetProbe()
    {
        if (FObject && FType->DeleteValue)
            FType->DeleteValue(FObject);
    }
    // The probe owns its object; a copy would delete it a second time.
    TOffsetProbe(const TOffsetProbe&) = delete;
    TOffsetProbe& operator=(const TOffsetProbe&) = delete;

    // Offset of field f of type owner (t itself or a base of it).
    int32_t OffsetOf(const TTypeDesc* owner, const TFieldDesc& f) const
    {
        if (FObject && f.Address) {
            void* o = FObject;
            // Steps the pointer up to the base that declares the field, as Address expects an
            // object of that type. The difference is still taken from the start of the whole
            // object: a base at 8 with the field at 4 inside it gives 12.
            for (const TTypeDesc* t = FType; t && t != owner; t = t->ParentType())
                o = t->ToParent ? t->ToParent(o) : o;
            return static_cast<int32_t>(static_cast<char*>(f.Address(o)) - static_cast<char*>(FObject));
        }
        // Without a live object only the type's own fields can be placed; a base-class field
        // raises the error below.
        if (owner == FType && f.Offset >= 0)
            return static_cast<int32_t>(f.Offset);
        throw EStorageError(QStringLiteral("Unhandled type for field %1").arg(f.Name));
    }

private:
    const TTypeDesc* FType;
    void* FObject = nullptr;
};

void WalkFields(const TTypeDesc* owner, const TOffsetProbe& probe, const TWalkParent& parent,
                const StorageAttribute::TTraverseProc& AProc);

void Walk(const TTypeDesc* TI, const TWalkParent& parent, const StorageAttribute::TTraverseProc& AProc)
{
    if (!TI || TI->Kind != TTypeKind::tkRecord)
        throw EStorageError(
            QStringLiteral("Unsupported storage for type %1").arg(TI ? TI->Name : QStringLiteral("(none)")));
    TOffsetProbe probe(TI);
    // Base-class members first, as they lie first in the object.
    std::vector<const TTypeDesc*> chain;
    for (const TTypeDesc* t = TI; t; t = t->ParentType())
        chain.insert(chain.begin(), t);
    for (const TTypeDesc* owner : chain)
        WalkFields(owner, probe, parent, AProc);
}

void WalkFields(const TTypeDesc* owner, const TOffsetProbe& probe, const TWalkParent& parent,
                const StorageAttribute::TTraverseProc& AProc)
{
    for (const TFieldDesc& f : owner->Fields) {
        const StorageAttribute* attr = f.Find<StorageAttribute>();
        if (!attr)
            continue;
        const TTypeDesc* ft = f.Type();
        TStorageFieldInfo info;
        // A mask given on the field replaces the parent's and is not intersected with it.
        info.Mask = attr->Mask < 0 ? parent.Mask : attr->Mask;
        info.Tag = attr->Tag == 0 ? parent.Tag : attr->Tag;
        info.Flags = attr->Flags;
        info.Prefix = parent.Name;
        const int32_t first = attr->Flags.Contains(TStorageFlag::sfArrayOffset1) ? 1 : 0;
        int64_t count = 1;
        const TTypeDesc* et = ft;
        const bool isArray = ft && ft->Kind == TTypeKind::tkStaticArray;
        if (isArray) {
            // Every dimension, elements in memory order.
            while (et && et->Kind == TTypeKind::tkStaticArray) {
                // A field X[2][3] becomes 6 columns in one run, numbered 0 to 5, or 1 to 6 with
                // sfArrayOffset1.
                count *= et->ElemCount;
                et = et->ElemType();
            }
            info.Flags.Include(TStorageFlag::sfArrayElem);
        }
        if (!et)
            throw EStorageError(QStringLiteral("Unhandled type for field %1").arg(f.Name));
        info.IsRef = et->IsReference();
        info.TypeInfo = et;
        info.Size = static_cast<int32_t>(et->Size);
        int32_t offset = parent.Offset + probe.OffsetOf(owner, f);
        for (int64_t i = 0; i < count; ++i) {
            info.Index = isArray ? static_cast<int32_t>(first + i) : 0;
            // Only array names are treated as patterns; a percent sign in a plain field's name
            // stays untouched.
            info.Name = parent.Name + (isArray ? FormatStorageName(attr->Name, info.Index) : attr->Name);
            info.Offset = offset;
            // The call comes before the descent, so the callback knows a sub-record before it sees
            // the columns inside.
            AProc(info, f);
            // A structure without this flag is reported once and not entered.
            if (info.Flags.Contains(TStorageFlag::sfSubrecord)) {
                TWalkParent sub{info.Name, info.Mask, info.Offset, info.Tag};
                if (et->Kind == TTypeKind::tkRecord) {
                    Walk(et, sub, AProc);
                } else if (et->IsReference() && et->ElemType()) {
                    // A referenced object has offsets of its own.
                    sub.Offset = 0;
                    Walk(et->ElemType(), sub, AProc);
                }
            }
            offset += info.Size;
        }
    }
}

}  // namespace

void StorageAttribute::Traverse(const TTypeDesc* TI, const TTraverseProc& AProc)
{
    Walk(TI, TWalkParent{}, AProc);
}

void TStoreFieldInfoList::GetFieldList(QStringList& AList, bool IncFixed, bool IncOptional) const
{
    AList.clear();
    for (const TStorageFieldInfo& f : *this) {
        const bool optional = f.Flags.Contains(TStorageFlag::sfOptional);
        if ((optional && IncOptional) || (!optional && IncFixed))
            AList << f.Name;
    }
}

TStoreFieldInfoList TStoreFieldInfoList::Build(const TTypeDesc* TI)
{
    TStoreFieldInfoList l;
    StorageAttribute::Traverse(TI, [&](const TStorageFieldInfo& info, const TFieldDesc&) {
        // Structures are left out because their inner columns arrive through calls of their own.
        if (!info.TypeInfo || info.TypeInfo->Kind != TTypeKind::tkRecord)
            l.push_back(info);
    });
    return l;
}

// ---------------------------------------------------------------------------

namespace {

void AddOnce(QStringList& l, const QString& s)
{
    // The first spelling and position win; a later name differing only in case is dropped.
    if (!l.contains(s, Qt::CaseInsensitive))
        l << s;
}

}  // namespace

TStorageMetaTable::TStorageMetaTable(StorageMetaClass AMetaClass)
    : TStrVariantMatrix(false), FValidClass(AMetaClass ? AMetaClass : StorageMetaClassOf<StorageMetaPublicAttribute>())
{
}

void TStorageMetaTable::Clear()
{
    TStrVariantMatrix::Clear();
    FRows.clear();
    FCols.clear();
}

void TStorageMetaTable::Init(const TTypeDesc* TI)
{
    Clear();
    StorageAttribute::Traverse(TI, [&](const TStorageFieldInfo& info, const TFieldDesc& field) {
        // The row is added even when the field has no meta value, so Rows() covers every reported
        // name, sub-records included.
        AddOnce(FRows, info.Name);
        for (StorageMetaAttribute* a : FindAnnotations<StorageMetaAttribute>(field.Annotations)) {
            if (!FValidClass(a))
                continue;
            QVariant v = a->Value;
            if (v.typeId() == QMetaType::QString) {
                QString s = v.toString();
                if (info.Flags.Contains(TStorageFlag::sfArrayElem))
                    s = FormatStorageName(s, info.Index);
                if (!info.Prefix.isEmpty())
                    s = GetValue(info.Prefix, a->Name).toString() + s;
                v = s;
            }
            AddOnce(FCols, a->Name);
            SetValue(info.Name, a->Name, v);
        }
        // The mask is already resolved, so a column that inherits a restricted mask gets an entry
        // too; one valid for every row gets none.
        if (info.Mask != -1) {
            AddOnce(FCols, QStringLiteral("SetTypes"));
            SetValue(info.Name, QStringLiteral("SetTypes"), static_cast<int32_t>(info.Mask));
        }
    });
}

void TStorageMetaTable::AddRow(const QString& ARow)
{
    AddOnce(FRows, ARow);
}

void TStorageMetaTable::AddCol(const QString& ACol)
{
    AddOnce(FCols, ACol);
}

double TStorageMetaTable::GetFieldAttrFloat(const QString& AField, const QString& Attr, double ADefault)
{
    QVariant v;
    if (!GetValue(AField, Attr, v) || v.isNull())
        return ADefault;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        break;
    }
    bool ok = false;
    // Other types go through text: " 2.5 " gives 2.5, while a bool becomes "true" or "false", does
    // not parse and yields ADefault.
    const double d = StorageFormat().toDouble(v.toString().trimmed(), &ok);
    return ok ? d : ADefault;
}

const QLocale& StorageFormat()
{
    static const QLocale loc = [] {
        QLocale l = QLocale::c();
        // Rejecting group separators makes "1,000" fail to parse instead of being read as 1000.
        l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return l;
    }();
    return loc;
}

// Meant for text shown to the user: where the locale has a decimal comma, 0.5 becomes "0,5", which
// StorageFormat() cannot read back.
QString FloatToStr7(double X)
{
    QLocale l = QLocale::system();
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(X, 'g', 7);
}
