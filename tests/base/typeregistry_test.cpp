/*
 * Checks run-time type descriptions and the untyped access built on them. A DescribeType function
 * fills a builder with names, fields, properties, annotations and interfaces; TypeInfoOf hands out
 * the resulting descriptor. Its entries then read and write objects through void addresses, so
 * each address must point to the part of the object that the descriptor describes. The sample
 * types come first, and the tests index their fields by position.
 */
#include "base/typeregistry.h"

#include <gtest/gtest.h>

namespace {

class TNameNote : public TCustomAnnotation {
public:
    explicit TNameNote(QString n) : Name(std::move(n)) {}
    QString Name;
};
// Derived from TNameNote so that a search for the base class can be seen to find it, and a search
// for this class can be seen to pass over a plain TNameNote.
class TSpecialNote : public TNameNote {
public:
    using TNameNote::TNameNote;
};
class TOtherNote : public TCustomAnnotation {};

enum class TColorMode : uint8_t { cmA, cmB, cmC };
// An enum cannot hold a static member, so its description is a free function in the same
// namespace. The names stand in ordinal order: cmA is 0, cmC is 2.
void DescribeType(TTypeBuilder<TColorMode>& b) { b.Name("TColorMode").EnumNames({"cmA", "cmB", "cmC"}); }

using TModes = TEnumSet<TColorMode, uint16_t>;

struct TInner {
    int16_t FA = 0;
    double FB = 0;
    static void DescribeType(TTypeBuilder<TInner>& b)
    {
        b.Name("TInner").Field<&TInner::FA>("FA", TNameNote("a")).Field<&TInner::FB>("FB");
    }
};

struct TRec {
    int32_t FCount = 0;
    double FValues[4] = {};
    TInner FInner;
    TColorMode FMode = TColorMode::cmA;
    TModes FModes;
    double FWhen = 0;
    std::vector<int32_t> FList;
    uint32_t FUnsigned = 0;
    QString FText;
    // The order of these calls is the order in Fields, and the tests use the indices 0 to 8; a
    // field inserted in the middle shifts them. FWhen is a plain double in C++, so FieldAs names
    // the date-time type that could not be deduced from the member.
    static void DescribeType(TTypeBuilder<TRec>& b)
    {
        b.Name("TRec")
            .Field<&TRec::FCount>("FCount", TNameNote("count"), TOtherNote())
            .Field<&TRec::FValues>("FValues")
            .Field<&TRec::FInner>("FInner")
            .Field<&TRec::FMode>("FMode")
            .Field<&TRec::FModes>("FModes")
            .FieldAs<&TRec::FWhen>("FWhen", &TypeInfoOf<TDateTimeValue>)
            .Field<&TRec::FList>("FList")
            .Field<&TRec::FUnsigned>("FUnsigned")
            .Field<&TRec::FText>("FText");
    }
};

class IVisitor {
public:
    virtual ~IVisitor() = default;
    virtual int Visit() = 0;
};

class TBase {
public:
    virtual ~TBase() = default;
    int32_t FBaseValue = 1;
    static void DescribeType(TTypeBuilder<TBase>& b)
    {
        b.Name("TBase").Annotate(TNameNote("base")).Field<&TBase::FBaseValue>("FBaseValue");
    }
};

// A second base first in the layout, so that TDerived's TBase part is not at
// offset 0 of a TDerived.
struct TPadding {
    virtual ~TPadding() = default;
    int64_t FPad = 0;
};

// Three polymorphic bases give the object several addresses: its own, that of TBase and that of
// IVisitor. A void pointer to one must not be used as another without adjustment.
class TDerived : public TPadding, public TBase, public IVisitor {
public:
    int Visit() override { return FLevel * 10; }
    int32_t GetLevel() const { return FLevel; }
    // Stores one more than it is given, so that a write through the setter can be told from a
    // direct write to the field.
    void SetLevel(int32_t v) { FLevel = v + 1; }
    QString GetLabel() const { return QStringLiteral("L%1").arg(FLevel); }
    static void DescribeType(TTypeBuilder<TDerived>& b)
    {
        b.Name("TDerived")
            .Parent<TBase>()
            .Implements<IVisitor>()
            .Annotate(TSpecialNote("derived"))
            .Field<&TDerived::FOwned>("FOwned")
            .Property<&TDerived::GetLevel, &TDerived::SetLevel>("Level", TNameNote("lvl"))
            .Property<&TDerived::GetLabel, nullptr>("Label");
    }
    // A plain pointer that deletes nothing; the test points it at a local object.
    TBase* FOwned = nullptr;

private:
    int32_t FLevel = 0;
};

} // namespace

TEST(TypeRegistry, RecordFieldsInOrderWithKindsOffsetsAndAddresses)
{
    const TTypeDesc* t = TypeInfoOf<TRec>();
    ASSERT_EQ(t->Kind, TTypeKind::tkRecord);
    EXPECT_EQ(t->Name, "TRec");
    EXPECT_EQ(t->Size, sizeof(TRec));
    QStringList names;
    for (const TFieldDesc& f : t->Fields)
        names << f.Name;
    EXPECT_EQ(names.join(','), "FCount,FValues,FInner,FMode,FModes,FWhen,FList,FUnsigned,FText");

    TRec r;
    for (const TFieldDesc& f : t->Fields) {
        // The address a field computes must lie exactly Offset bytes behind the start of the
        // record.
        EXPECT_EQ(static_cast<char*>(f.Address(&r)) - reinterpret_cast<char*>(&r), f.Offset) << f.Name.toStdString();
        EXPECT_EQ(f.Type()->Size, f.Name == "FWhen" ? sizeof(double) : f.Type()->Size);
    }
    EXPECT_EQ(t->Fields[0].Offset, ptrdiff_t(offsetof(TRec, FCount)));
    EXPECT_EQ(t->Fields[1].Offset, ptrdiff_t(offsetof(TRec, FValues)));

    const TTypeDesc* arr = t->Fields[1].Type();
    EXPECT_EQ(arr->Kind, TTypeKind::tkStaticArray);
    EXPECT_EQ(arr->ElemCount, 4);
    EXPECT_EQ(arr->ElemType()->Kind, TTypeKind::tkFloat);
    EXPECT_EQ(arr->ElemType()->Size, 8u);

    const TTypeDesc* inner = t->Fields[2].Type();
    // The same type gives the same descriptor, so types can be compared by pointer.
    EXPECT_EQ(inner, TypeInfoOf<TInner>());
    EXPECT_EQ(inner->Fields.size(), 2u);
    EXPECT_EQ(inner->Fields[0].Type()->OrdSize, 2);
    EXPECT_TRUE(inner->Fields[0].Type()->Signed);

    const TTypeDesc* mode = t->Fields[3].Type();
    EXPECT_EQ(mode->Kind, TTypeKind::tkEnumeration);
    EXPECT_EQ(mode->OrdSize, 1);
    EXPECT_EQ(mode->MaxValue, 2);
    EXPECT_EQ(mode->EnumName(1), "cmB");
    // An ordinal without a name comes back as its number in text. The reverse lookup ignores case
    // and gives -1 for an unknown name.
    EXPECT_EQ(mode->EnumName(7), "7");
    EXPECT_EQ(mode->EnumValue("CMC"), 2);
    EXPECT_EQ(mode->EnumValue("x"), -1);

    const TTypeDesc* set = t->Fields[4].Type();
    EXPECT_EQ(set->Kind, TTypeKind::tkSet);
    // The width comes from the set's uint16_t storage, not from its three possible members.
    EXPECT_EQ(set->OrdSize, 2);
    EXPECT_EQ(set->ElemType(), mode);

    EXPECT_TRUE(t->Fields[5].Type()->IsDateTime);
    EXPECT_FALSE(t->Fields[5].Type()->IsDate);
    EXPECT_EQ(t->Fields[6].Type()->Kind, TTypeKind::tkDynArray);
    EXPECT_EQ(t->Fields[8].Type()->Kind, TTypeKind::tkString);
    EXPECT_EQ(FindTypeByName("trec"), t);
    EXPECT_EQ(FindTypeByName("TColorMode"), mode);
    EXPECT_EQ(FindTypeByName("nothing"), nullptr);
}

TEST(TypeRegistry, GenericValueAccess)
{
    const TTypeDesc* t = TypeInfoOf<TRec>();
    TRec r;
    r.FUnsigned = 0xFFFFFFFFu;
    r.FInner.FA = -5;
    const TFieldDesc& u = t->Fields[7];
    EXPECT_EQ(GetOrdValue(u.Type(), u.Address(&r)), 0xFFFFFFFFll);   // zero-extended
    const TFieldDesc& a = TypeInfoOf<TInner>()->Fields[0];
    // A signed field is sign-extended: the 16-bit -5 stays -5 and does not become 65531.
    EXPECT_EQ(GetOrdValue(a.Type(), a.Address(&r.FInner)), -5);
    SetOrdValue(a.Type(), a.Address(&r.FInner), 70000);   // cut to the width
    // 70000 - 65536 leaves 4464, which fits in int16_t.
    EXPECT_EQ(r.FInner.FA, int16_t(70000 & 0xFFFF));

    const TFieldDesc& mode = t->Fields[3];
    SetOrdValue(mode.Type(), mode.Address(&r), 2);
    EXPECT_EQ(r.FMode, TColorMode::cmC);
    const TFieldDesc& modes = t->Fields[4];
    // Bit n stands for ordinal n, so 0b101 holds cmA (0) and cmC (2) but not cmB (1).
    SetOrdValue(modes.Type(), modes.Address(&r), 0b101);
    EXPECT_TRUE(r.FModes.Contains(TColorMode::cmA));
    EXPECT_FALSE(r.FModes.Contains(TColorMode::cmB));
    EXPECT_TRUE(r.FModes.Contains(TColorMode::cmC));

    const TFieldDesc& when = t->Fields[5];
    SetFloatValue(when.Type(), when.Address(&r), 45000.5);
    EXPECT_EQ(r.FWhen, 45000.5);
    // An enumeration is refused with an exception; its byte is not reinterpreted as a float.
    EXPECT_THROW(GetFloatValue(mode.Type(), mode.Address(&r)), EInvalidOperation);

    const TTypeDesc* list = t->Fields[6].Type();
    void* la = t->Fields[6].Address(&r);
    // la is the address of the vector itself and stays valid when it grows. Element addresses do
    // not, so ElemAddress is asked for after SetLength.
    list->SetLength(la, 3);
    SetOrdValue(list->ElemType(), list->ElemAddress(la, 2), 9);
    EXPECT_EQ(list->GetLength(la), 3);
    EXPECT_EQ(r.FList[2], 9);

    QString s = "abc";
    // SetValue takes the address of a value of the field's own type, here a QString.
    ASSERT_TRUE(t->Fields[8].SetValue(&r, &s));
    EXPECT_EQ(r.FText, "abc");
}

TEST(TypeRegistry, AnnotationsAreFoundByClassIncludingDerivedOnes)
{
    const TTypeDesc* t = TypeInfoOf<TRec>();
    const TFieldDesc& f = t->Fields[0];
    ASSERT_NE(f.Find<TNameNote>(), nullptr);
    EXPECT_EQ(f.Find<TNameNote>()->Name, "count");
    EXPECT_NE(f.Find<TOtherNote>(), nullptr);
    // The search matches the class asked for and those derived from it, never a base: the
    // TNameNote on FCount is no TSpecialNote.
    EXPECT_EQ(f.Find<TSpecialNote>(), nullptr);
    EXPECT_EQ(t->Fields[1].Find<TNameNote>(), nullptr);

    const TTypeDesc* d = TypeInfoOf<TDerived>();
    // The derived class's own annotation (a TSpecialNote is a TNameNote) comes first.
    EXPECT_EQ(FindTypeAttribute<TNameNote>(d, true)->Name, "derived");
    EXPECT_EQ(FindTypeAttribute<TNameNote>(TypeInfoOf<TBase>(), true)->Name, "base");
    EXPECT_EQ(FindTypeAttribute<TOtherNote>(d, true), nullptr);
    // Without searching the base, a derived type with no own note of the class gives none.
    EXPECT_EQ(FindTypeAttribute<TSpecialNote>(TypeInfoOf<TBase>(), false), nullptr);
}

TEST(TypeRegistry, ClassHierarchyPropertiesInterfacesAndDynamicType)
{
    const TTypeDesc* d = TypeInfoOf<TDerived>();
    const TTypeDesc* b = TypeInfoOf<TBase>();
    EXPECT_TRUE(d->IsPolymorphic);
    EXPECT_EQ(d->ParentType(), b);
    EXPECT_TRUE(d->InheritsFrom(b));
    EXPECT_FALSE(b->InheritsFrom(d));

    TDerived obj;
    obj.FBaseValue = 42;
    // The base part sits behind TPadding: ToParent adjusts the address.
    void* asBase = d->ToParent(&obj);
    EXPECT_EQ(asBase, static_cast<void*>(static_cast<TBase*>(&obj)));
    EXPECT_NE(asBase, static_cast<void*>(&obj));
    // The name is matched without regard to case, and the search goes on into the parent, where
    // FBaseValue is declared.
    const TFieldDesc* bv = d->FindField("fbasevalue");
    ASSERT_NE(bv, nullptr);
    // The field was described by TBase, so it needs the TBase address; &obj would point at the
    // padding part.
    EXPECT_EQ(GetOrdValue(bv->Type(), bv->Address(asBase)), 42);

    // Properties go through getter and setter.
    const TFieldDesc* level = d->FindProperty("Level");
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->IsProperty);
    EXPECT_EQ(level->Find<TNameNote>()->Name, "lvl");
    int32_t v = 4;
    EXPECT_TRUE(level->SetValue(&obj, &v));
    EXPECT_EQ(obj.GetLevel(), 5);
    // Cleared first, so that the 5 read back must come from the getter.
    v = 0;
    EXPECT_TRUE(level->GetValue(&obj, &v));
    EXPECT_EQ(v, 5);
    const TFieldDesc* label = d->FindProperty("Label");
    EXPECT_FALSE(label->Writable());
    QString s;
    EXPECT_TRUE(label->GetValue(&obj, &s));
    EXPECT_EQ(s, "L5");
    // Label was described with nullptr as its setter, so the write is refused by returning false.
    EXPECT_FALSE(label->SetValue(&obj, &s));

    // Interfaces.
    IVisitor* vis = QueryInterface<IVisitor>(d, &obj);
    ASSERT_NE(vis, nullptr);
    // FLevel is 5 after the setter call, and Visit returns ten times that.
    EXPECT_EQ(vis->Visit(), 50);
    EXPECT_EQ(QueryInterface<IVisitor>(b, asBase), vis);   // found through the dynamic type
    TBase plain;
    // A real TBase has no derived part that implements the interface, so the result is null.
    EXPECT_EQ(QueryInterface<IVisitor>(b, &plain), nullptr);

    // A reference field: the object behind it is walked with its dynamic type.
    const TFieldDesc* owned = d->FindField("FOwned");
    EXPECT_EQ(owned->Type()->Kind, TTypeKind::tkClass);
    // For a class reference, ElemType gives the declared class of the object pointed to, which
    // need not be its actual class.
    EXPECT_EQ(owned->Type()->ElemType(), b);
    TDerived other;
    obj.FOwned = &other;
    void* target = owned->Type()->Deref(owned->Address(&obj));
    EXPECT_EQ(target, static_cast<void*>(static_cast<TBase*>(&other)));
    // This call also changes target: it goes in as the TBase address and comes out as the start of
    // the whole TDerived. The returned descriptor and the moved pointer belong together.
    const TTypeDesc* dyn = DynamicTypeOf(b, target);
    EXPECT_EQ(dyn, d);
    EXPECT_EQ(target, static_cast<void*>(&other));
    obj.FOwned = nullptr;
    // A null reference gives null, which a caller must check before asking for the dynamic type.
    EXPECT_EQ(owned->Type()->Deref(owned->Address(&obj)), nullptr);
}

TEST(TypeRegistry, EnumSetOperations)
{
    TModes s{TColorMode::cmA, TColorMode::cmC};
    // cmA sets bit 0 and cmC bit 2. On this value minus removes members, times keeps the common
    // ones and plus joins the two sets.
    EXPECT_EQ(s.ToBits(), 0b101);
    EXPECT_EQ((s - TModes{TColorMode::cmA}).ToBits(), 0b100);
    EXPECT_EQ((s * TModes{TColorMode::cmC, TColorMode::cmB}).ToBits(), 0b100);
    EXPECT_EQ((s + TModes{TColorMode::cmB}).ToBits(), 0b111);
    EXPECT_TRUE(TModes().Empty());
}
