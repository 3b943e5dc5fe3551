#pragma once
// Class and field descriptions: what the persistence code needs to know about
// a type without per-class code. The storage mapping (record-to-table
// columns), the XML serializer and the XML annotations all walk the same
// descriptions.
//
// Every C++ type T has exactly one description, TypeInfoOf<T>(), built on
// first use (thread-safe) and never changed afterwards. Built-in kinds are
// recognised by themselves:
//
//   bool                                   tkBoolean
//   char, char16_t, QChar                  tkChar
//   8/16/32/64-bit integers                tkInteger (OrdSize, Signed)
//   enumerations                           tkEnumeration (names: see below)
//   TEnumSet<E, Bits>                      tkSet (element type E)
//   float, double                          tkFloat (Size 4 or 8)
//   TDateTimeValue, TDateValue             tkFloat with IsDateTime / IsDate
//   QString                                tkString
//   QByteArray                             tkByteArray (a dynamic byte array)
//   QStringList                            tkStringList
//   QVariant                               tkVariant
//   E[N], std::array<E, N>                 tkStaticArray (ElemType, ElemCount)
//   std::vector<E>                         tkDynArray (ElemType)
//   C*, std::unique_ptr<C> (C a class)     tkClass: a reference to an object
//   E* (E not a class)                     tkPointer
//   any other class or struct              tkRecord: a structure with fields
//
// A structure or enumeration describes itself with a DescribeType function,
// either a PUBLIC static member (it may take the addresses of private
// fields) or a free function found by argument-dependent lookup:
//
//   class TFoo : public TBar {
//   public:
//       static void DescribeType(TTypeBuilder<TFoo>& b)
//       {
//           b.Name("TFoo").Parent<TBar>().Annotate(SomeAnnotation(...));
//           b.Field<&TFoo::FCount>("FCount", TXMLPersistAttribute("Count", 5));
//           b.FieldAs<&TFoo::FWhen>("FWhen", TypeInfoOf<TDateTimeValue>);
//           b.Property<&TFoo::GetLevel, &TFoo::SetLevel>("Level", ...);
//       }
//   private:
//       int32_t FCount; double FWhen; ...
//   };
//   enum class TMode { mA, mB };
//   inline void DescribeType(TTypeBuilder<TMode>& b) { b.Name("TMode").EnumNames({"mA", "mB"}); }
//
// The DescribeType function must be declared where TypeInfoOf<T> is first
// instantiated (in the header that declares T). It must not call
// TypeInfoOf of its own type, nor of a type whose description calls back
// for it: descriptions of other types are referred to lazily (Field,
// Parent), so there is no need to.
//
// Fields are kept in the order they are described, which must be the
// declaration order; properties follow in their own list. A description
// lists only the type's own members; Parent() links the base class, whose
// members the walkers visit through ParentType() (with ToParent adjusting the
// object address). Annotations (custom attributes) are objects of classes
// derived from TCustomAnnotation, attached to a field, a property or a type;
// FindAnnotation<A> finds the first one of class A or derived from it.
//
// A reference to a polymorphic object is walked with the description of its
// dynamic type (DynamicTypeOf) when that type has been described and
// registered (RegisterType<T>(), or any earlier TypeInfoOf<T>()); otherwise
// with the static type of the reference.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/exceptions.h"

// ---------------------------------------------------------------- annotations

// Base class of every annotation (custom attribute).
class TCustomAnnotation {
public:
    virtual ~TCustomAnnotation() = default;
};

using TAnnotationPtr = std::shared_ptr<TCustomAnnotation>;
using TAnnotationList = std::vector<TAnnotationPtr>;

// The first annotation of class A or of a class derived from A; nullptr when none.
template <class A>
A* FindAnnotation(const TAnnotationList& list)
{
    for (const TAnnotationPtr& p : list)
        if (A* a = dynamic_cast<A*>(p.get()))
            return a;
    return nullptr;
}

// Every annotation of class A or derived from it, in order.
template <class A>
std::vector<A*> FindAnnotations(const TAnnotationList& list)
{
    std::vector<A*> r;
    for (const TAnnotationPtr& p : list)
        if (A* a = dynamic_cast<A*>(p.get()))
            r.push_back(a);
    return r;
}

// ------------------------------------------------------------ value wrappers

// A date-time value: days since 1899-12-30, the fraction being the time of
// day. Described as tkFloat with IsDateTime; TDateValue additionally IsDate.
struct TDateTimeValue {
    double Value = 0;
    friend bool operator==(TDateTimeValue, TDateTimeValue) = default;
};
struct TDateValue {
    double Value = 0;
    friend bool operator==(TDateValue, TDateValue) = default;
};

// A set of enumeration values E (ordinals 0 .. 8 * sizeof(Bits) - 1), one
// bit per value, stored in Bits.
template <class E, class Bits = uint32_t>
class TEnumSet {
    static_assert(std::is_enum_v<E> && std::is_unsigned_v<Bits>);

public:
    using Element = E;
    using Storage = Bits;
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> items)
    {
        for (E e : items)
            Include(e);
    }
    static constexpr TEnumSet FromBits(Bits b)
    {
        TEnumSet s;
        s.FBits = b;
        return s;
    }
    constexpr Bits ToBits() const { return FBits; }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr TEnumSet& Include(E e)
    {
        FBits = Bits(FBits | Bit(e));
        return *this;
    }
    constexpr TEnumSet& Exclude(E e)
    {
        FBits = Bits(FBits & ~Bit(e));
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TEnumSet operator+(TEnumSet o) const { return FromBits(Bits(FBits | o.FBits)); }
    constexpr TEnumSet operator-(TEnumSet o) const { return FromBits(Bits(FBits & ~o.FBits)); }
    constexpr TEnumSet operator*(TEnumSet o) const { return FromBits(Bits(FBits & o.FBits)); }
    friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

private:
    static constexpr unsigned Ord(E e) { return unsigned(static_cast<std::underlying_type_t<E>>(e)); }
    // An ordinal beyond the width has no bit (it is never contained).
    static constexpr Bits Bit(E e) { return Ord(e) < 8 * sizeof(Bits) ? Bits(Bits(1) << Ord(e)) : Bits(0); }
    Bits FBits = 0;
};

// ---------------------------------------------------------------- descriptions

enum class TTypeKind {
    tkUnknown,
    tkBoolean,
    tkChar,
    tkInteger,
    tkEnumeration,
    tkSet,
    tkFloat,
    tkString,
    tkByteArray,
    tkStringList,
    tkVariant,
    tkStaticArray,
    tkDynArray,
    tkClass,
    tkPointer,
    tkRecord,
};

struct TTypeDesc;
using TTypeGetter = const TTypeDesc* (*)();

// One field or property of a structure.
struct TFieldDesc {
    QString Name;               // the declared name ("FCount", or "Level" for a property)
    TTypeGetter TypeGetter = nullptr;
    bool IsProperty = false;
    // Fields: the byte offset in the structure (-1 when not known) and the
    // address of the field in an object. Properties: Offset -1, no Address.
    ptrdiff_t Offset = -1;
    void* (*Address)(void* object) = nullptr;
    // Properties: copy the value out into / in from a value of the field's
    // type (made with TTypeDesc::NewValue). Setter is nullptr when read-only.
    void (*Getter)(const void* object, void* value) = nullptr;
    void (*Setter)(void* object, const void* value) = nullptr;
    // Indexed properties (one accessor pair serving several properties,
    // told apart by Index): the same with the index passed on.
    int32_t Index = 0;
    void (*IndexedGetter)(const void* object, int32_t index, void* value) = nullptr;
    void (*IndexedSetter)(void* object, int32_t index, const void* value) = nullptr;
    TAnnotationList Annotations;

    const TTypeDesc* Type() const { return TypeGetter(); }
    bool Readable() const { return Address != nullptr || Getter != nullptr || IndexedGetter != nullptr; }
    bool Writable() const { return Address != nullptr || Setter != nullptr || IndexedSetter != nullptr; }
    template <class A>
    A* Find() const { return FindAnnotation<A>(Annotations); }
    // Copies the value of this member of object into value (a value of the
    // member's type) and back. False when not readable / not writable.
    bool GetValue(const void* object, void* value) const;
    bool SetValue(void* object, const void* value) const;
};

struct TInterfaceEntry {
    const std::type_info* Interface;
    void* (*Cast)(void* object);
};

struct TTypeDesc {
    TTypeKind Kind = TTypeKind::tkUnknown;
    QString Name;
    size_t Size = 0;
    const std::type_info* CppType = nullptr;
    TAnnotationList Annotations;

    // Ordinals (tkBoolean, tkChar, tkInteger, tkEnumeration, tkSet): the
    // width in bytes and the signedness of the stored value; the range of
    // the values (for a set: of its elements).
    int OrdSize = 0;
    bool Signed = false;
    int64_t MinValue = 0;
    int64_t MaxValue = 0;
    QStringList EnumNames;      // tkEnumeration: the value names by ordinal

    // tkFloat
    bool IsDateTime = false;
    bool IsDate = false;

    // tkSet, tkStaticArray, tkDynArray, tkClass, tkPointer: the element,
    // item or referenced type.
    TTypeGetter ElemGetter = nullptr;
    int64_t ElemCount = 0;      // tkStaticArray: number of elements
    // tkDynArray
    int64_t (*GetLength)(const void* array) = nullptr;
    void (*SetLength)(void* array, int64_t length) = nullptr;
    void* (*ElemAddress)(void* array, int64_t index) = nullptr;
    // tkClass, tkPointer: the object or value referenced by the pointer
    // stored at address (nullptr when the reference is empty).
    void* (*Deref)(const void* address) = nullptr;

    // tkRecord: the structure.
    TTypeGetter ParentGetter = nullptr;
    void* (*ToParent)(void* object) = nullptr;
    std::vector<TFieldDesc> Fields;       // declaration order
    std::vector<TFieldDesc> Properties;   // description order
    std::vector<TInterfaceEntry> Interfaces;
    bool IsPolymorphic = false;
    // Polymorphic structures: the description of object's dynamic type when
    // registered, and the address of the whole object (else this type and
    // object unchanged).
    const TTypeDesc* (*DynamicType)(void*& object) = nullptr;

    // Values of this type: new default value (nullptr when the type is not
    // default-constructible), delete it, copy-assign one into another.
    void* (*NewValue)() = nullptr;
    void (*DeleteValue)(void* value) = nullptr;
    void (*CopyValue)(void* dest, const void* source) = nullptr;

    const TTypeDesc* ElemType() const { return ElemGetter ? ElemGetter() : nullptr; }
    const TTypeDesc* ParentType() const { return ParentGetter ? ParentGetter() : nullptr; }
    bool IsOrdinal() const;
    bool IsStructure() const { return Kind == TTypeKind::tkRecord; }
    bool IsReference() const { return Kind == TTypeKind::tkClass || Kind == TTypeKind::tkPointer; }
    // The class or a base class of it is t.
    bool InheritsFrom(const TTypeDesc* t) const;
    // Own field or property by name, then those of the base classes;
    // names compare without regard to case. nullptr when none.
    const TFieldDesc* FindField(const QString& name) const;
    const TFieldDesc* FindProperty(const QString& name) const;
    template <class A>
    A* Find() const { return FindAnnotation<A>(Annotations); }
    // Name of an enumeration value; the number as text when it has no name.
    QString EnumName(int64_t value) const;
    // Ordinal of an enumeration name (case-insensitive); -1 when unknown.
    int64_t EnumValue(const QString& name) const;
};

// ----------------------------------------------------------- value access

// Ordinal values (tkBoolean, tkChar, tkInteger, tkEnumeration, tkSet) of any
// width. Unsigned 64-bit values come back as their bit pattern.
int64_t GetOrdValue(const TTypeDesc* type, const void* address);
void SetOrdValue(const TTypeDesc* type, void* address, int64_t value);
// tkFloat of either width (date-time types included).
double GetFloatValue(const TTypeDesc* type, const void* address);
void SetFloatValue(const TTypeDesc* type, void* address, double value);

// An object pointer as an interface. Searches the class and its bases for an
// Implements<I>() entry; nullptr when the class has none.
void* QueryInterfaceRaw(const TTypeDesc* type, void* object, const std::type_info& iface);
template <class I>
I* QueryInterface(const TTypeDesc* type, void* object)
{
    return static_cast<I*>(QueryInterfaceRaw(type, object, typeid(I)));
}

// The description of object's dynamic type and object adjusted to it; the
// static type when the type is not polymorphic or the dynamic type unknown.
const TTypeDesc* DynamicTypeOf(const TTypeDesc* type, void*& object);

// A typed value in memory: its address and description. For tkClass the
// address holds the object pointer.
struct TRttiValueRef {
    void* Address = nullptr;
    const TTypeDesc* Type = nullptr;
    TTypeKind Kind() const { return Type ? Type->Kind : TTypeKind::tkUnknown; }
};

// Annotation lookup along a type: the first annotation of class A (or
// derived) on type; with searchBase, then on the base classes, nearest first.
template <class A>
A* FindTypeAttribute(const TTypeDesc* type, bool searchBase)
{
    for (const TTypeDesc* t = type; t; t = searchBase ? t->ParentType() : nullptr)
        if (A* a = FindAnnotation<A>(t->Annotations))
            return a;
    return nullptr;
}
template <class A>
A* FindTypeAttribute(const TFieldDesc& field)
{
    return FindAnnotation<A>(field.Annotations);
}

// A described type by its name (types are known once described); nullptr
// when none.
const TTypeDesc* FindTypeByName(const QString& name);

// ------------------------------------------------------------- the builder

namespace typeregistry_detail {
void RegisterDesc(TTypeDesc* desc);
const TTypeDesc* FindTypeByCppType(const std::type_info& ti);
QString DemangledName(const std::type_info& ti);
template <class T>
TTypeDesc& Storage();
template <class T>
void Fill(TTypeDesc& d);
} // namespace typeregistry_detail

template <class T>
const TTypeDesc* TypeInfoOf()
{
    static const TTypeDesc* const desc = [] {
        TTypeDesc& d = typeregistry_detail::Storage<T>();
        typeregistry_detail::Fill<T>(d);
        typeregistry_detail::RegisterDesc(&d);
        return &d;
    }();
    return desc;
}

// Makes sure T is described and known by name and dynamic type.
template <class T>
const TTypeDesc* RegisterType()
{
    return TypeInfoOf<T>();
}

namespace typeregistry_detail {

template <class M>
struct MemberPtr;
template <class C, class T>
struct MemberPtr<T C::*> {
    using Class = C;
    using Value = T;
};

template <class G>
struct GetterPtr;
template <class C, class R>
struct GetterPtr<R (C::*)() const> {
    using Class = C;
    using Value = std::remove_cvref_t<R>;
};
template <class C, class R>
struct GetterPtr<R (C::*)() const noexcept> {
    using Class = C;
    using Value = std::remove_cvref_t<R>;
};

template <class G>
struct IndexedGetterPtr;
template <class C, class R>
struct IndexedGetterPtr<R (C::*)(int32_t) const> {
    using Class = C;
    using Value = std::remove_cvref_t<R>;
};

template <class S>
struct IndexedSetterPtr;
template <class C, class A>
struct IndexedSetterPtr<void (C::*)(int32_t, A)> {
    using Class = C;
    using Value = std::remove_cvref_t<A>;
};

template <class S>
struct SetterPtr;
template <class C, class A>
struct SetterPtr<void (C::*)(A)> {
    using Class = C;
    using Value = std::remove_cvref_t<A>;
};
template <class C, class A>
struct SetterPtr<void (C::*)(A) noexcept> {
    using Class = C;
    using Value = std::remove_cvref_t<A>;
};

template <class T>
void SetValueFunctions(TTypeDesc& d)
{
    if constexpr (std::is_default_constructible_v<T> && std::is_destructible_v<T>) {
        d.NewValue = []() -> void* { return new T(); };
        d.DeleteValue = [](void* v) { delete static_cast<T*>(v); };
    }
    if constexpr (std::is_copy_assignable_v<T>)
        d.CopyValue = [](void* dst, const void* src) { *static_cast<T*>(dst) = *static_cast<const T*>(src); };
}

} // namespace typeregistry_detail

template <class T>
class TTypeBuilder {
public:
    explicit TTypeBuilder(TTypeDesc& d) : FDesc(d) {}

    TTypeBuilder& Name(const QString& name)
    {
        FDesc.Name = name;
        return *this;
    }
    // Annotations of the type itself.
    template <class... A>
    TTypeBuilder& Annotate(A&&... annotations)
    {
        (FDesc.Annotations.push_back(MakeAnnotation(std::forward<A>(annotations))), ...);
        return *this;
    }
    // Enumerations: the value names by ordinal (also sets the range 0..n-1).
    TTypeBuilder& EnumNames(std::initializer_list<const char*> names)
    {
        static_assert(std::is_enum_v<T>);
        FDesc.EnumNames.clear();
        for (const char* n : names)
            FDesc.EnumNames << QString::fromUtf8(n);
        FDesc.MinValue = 0;
        FDesc.MaxValue = FDesc.EnumNames.size() - 1;
        return *this;
    }
    // Enumerations or integers: the range of valid values.
    TTypeBuilder& Range(int64_t lo, int64_t hi)
    {
        FDesc.MinValue = lo;
        FDesc.MaxValue = hi;
        return *this;
    }
    // The base class P of T whose members come before T's own.
    template <class P>
    TTypeBuilder& Parent()
    {
        static_assert(std::is_base_of_v<P, T> && !std::is_same_v<P, T>);
        FDesc.ParentGetter = &TypeInfoOf<P>;
        FDesc.ToParent = [](void* o) -> void* { return static_cast<P*>(static_cast<T*>(o)); };
        return *this;
    }
    // T implements interface I (found with QueryInterface<I>).
    template <class I>
    TTypeBuilder& Implements()
    {
        static_assert(std::is_base_of_v<I, T>);
        FDesc.Interfaces.push_back({&typeid(I), [](void* o) -> void* { return static_cast<I*>(static_cast<T*>(o)); }});
        return *this;
    }
    // A data member, described by its own C++ type.
    template <auto M, class... A>
    TTypeBuilder& Field(const QString& name, A&&... annotations)
    {
        using V = typename typeregistry_detail::MemberPtr<decltype(M)>::Value;
        return FieldAs<M>(name, &TypeInfoOf<V>, std::forward<A>(annotations)...);
    }
    // A data member described by another type of the same layout (e.g. a
    // double holding a date-time: TypeInfoOf<TDateTimeValue>).
    template <auto M, class... A>
    TTypeBuilder& FieldAs(const QString& name, TTypeGetter type, A&&... annotations)
    {
        using MP = typeregistry_detail::MemberPtr<decltype(M)>;
        static_assert(std::is_base_of_v<typename MP::Class, T>, "the member must belong to T or a base of it");
        TFieldDesc f;
        f.Name = name;
        f.TypeGetter = type;
        if constexpr (std::is_same_v<typename MP::Class, T> && sizeof(M) == sizeof(ptrdiff_t))
            f.Offset = std::bit_cast<ptrdiff_t>(M);   // the Itanium ABI's data member pointer
        f.Address = [](void* o) -> void* { return const_cast<std::remove_cv_t<typename MP::Value>*>(&(static_cast<T*>(o)->*M)); };
        (f.Annotations.push_back(MakeAnnotation(std::forward<A>(annotations))), ...);
        FDesc.Fields.push_back(std::move(f));
        return *this;
    }
    // A property with a getter (R GetX() const) and an optional setter
    // (void SetX(V), or nullptr for a read-only property).
    template <auto G, auto S, class... A>
    TTypeBuilder& Property(const QString& name, A&&... annotations)
    {
        using GP = typeregistry_detail::GetterPtr<decltype(G)>;
        using V = typename GP::Value;
        TFieldDesc f;
        f.Name = name;
        f.IsProperty = true;
        f.TypeGetter = &TypeInfoOf<V>;
        f.Getter = [](const void* o, void* v) { *static_cast<V*>(v) = (static_cast<const T*>(o)->*G)(); };
        if constexpr (!std::is_same_v<decltype(S), std::nullptr_t>) {
            static_assert(std::is_same_v<typename typeregistry_detail::SetterPtr<decltype(S)>::Value, V>,
                          "getter and setter must agree on the type");
            f.Setter = [](void* o, const void* v) { (static_cast<T*>(o)->*S)(*static_cast<const V*>(v)); };
        }
        (f.Annotations.push_back(MakeAnnotation(std::forward<A>(annotations))), ...);
        FDesc.Properties.push_back(std::move(f));
        return *this;
    }

    // An indexed property: a getter (R GetX(int32_t) const) and an optional
    // setter (void SetX(int32_t, V), or nullptr) shared by several
    // properties, each with its own index.
    template <auto G, auto S, class... A>
    TTypeBuilder& IndexedProperty(const QString& name, int32_t index, A&&... annotations)
    {
        using GP = typeregistry_detail::IndexedGetterPtr<decltype(G)>;
        using V = typename GP::Value;
        TFieldDesc f;
        f.Name = name;
        f.IsProperty = true;
        f.Index = index;
        f.TypeGetter = &TypeInfoOf<V>;
        f.IndexedGetter = [](const void* o, int32_t i, void* v) { *static_cast<V*>(v) = (static_cast<const T*>(o)->*G)(i); };
        if constexpr (!std::is_same_v<decltype(S), std::nullptr_t>) {
            static_assert(std::is_same_v<typename typeregistry_detail::IndexedSetterPtr<decltype(S)>::Value, V>,
                          "getter and setter must agree on the type");
            f.IndexedSetter = [](void* o, int32_t i, const void* v) { (static_cast<T*>(o)->*S)(i, *static_cast<const V*>(v)); };
        }
        (f.Annotations.push_back(MakeAnnotation(std::forward<A>(annotations))), ...);
        FDesc.Properties.push_back(std::move(f));
        return *this;
    }

    TTypeDesc& Desc() { return FDesc; }

private:
    template <class A>
    static TAnnotationPtr MakeAnnotation(A&& a)
    {
        using D = std::remove_cvref_t<A>;
        if constexpr (std::is_convertible_v<D, TAnnotationPtr>)
            return a;
        else {
            static_assert(std::is_base_of_v<TCustomAnnotation, D>, "annotations derive from TCustomAnnotation");
            return std::make_shared<D>(std::forward<A>(a));
        }
    }
    TTypeDesc& FDesc;
};

// ----------------------------------------------------- built-in kinds

namespace typeregistry_detail {

template <class T>
struct IsStdArray : std::false_type {};
template <class E, size_t N>
struct IsStdArray<std::array<E, N>> : std::true_type {
    using Elem = E;
    static constexpr size_t Count = N;
};
template <class T>
struct IsVector : std::false_type {};
template <class E, class Al>
struct IsVector<std::vector<E, Al>> : std::true_type {
    using Elem = E;
};
template <class T>
struct IsUniquePtr : std::false_type {};
template <class E, class D>
struct IsUniquePtr<std::unique_ptr<E, D>> : std::true_type {
    using Elem = E;
};
template <class T>
struct Pointee {
    using Type = std::remove_pointer_t<T>;
};
template <class E, class D>
struct Pointee<std::unique_ptr<E, D>> {
    using Type = E;
};
template <class T>
struct IsEnumSet : std::false_type {};
template <class E, class B>
struct IsEnumSet<TEnumSet<E, B>> : std::true_type {
    using Elem = E;
    using Bits = B;
};

template <class T>
concept HasMemberDescribe = requires(TTypeBuilder<T>& b) { T::DescribeType(b); };
template <class T>
concept HasFreeDescribe = requires(TTypeBuilder<T>& b) { DescribeType(b); };

template <class T>
TTypeDesc& Storage()
{
    static TTypeDesc d;
    return d;
}

template <class C>
void FillPolymorphic(TTypeDesc& d)
{
    if constexpr (std::is_polymorphic_v<C>) {
        d.IsPolymorphic = true;
        d.DynamicType = [](void*& o) -> const TTypeDesc* {
            C* p = static_cast<C*>(o);
            const TTypeDesc* t = FindTypeByCppType(typeid(*p));
            if (t)
                o = dynamic_cast<void*>(p);
            return t;
        };
    }
}

template <class T>
void Fill(TTypeDesc& d)
{
    d.Size = sizeof(T);
    d.CppType = &typeid(T);
    d.Name = DemangledName(typeid(T));
    SetValueFunctions<T>(d);
    if constexpr (std::is_same_v<T, bool>) {
        d.Kind = TTypeKind::tkBoolean;
        d.Name = QStringLiteral("Boolean");
        d.OrdSize = 1;
        d.MaxValue = 1;
        d.EnumNames = QStringList{QStringLiteral("False"), QStringLiteral("True")};
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char16_t> || std::is_same_v<T, QChar>) {
        d.Kind = TTypeKind::tkChar;
        d.OrdSize = sizeof(T);
        d.MaxValue = sizeof(T) == 1 ? 0xFF : 0xFFFF;
    } else if constexpr (std::is_integral_v<T>) {
        d.Kind = TTypeKind::tkInteger;
        d.OrdSize = sizeof(T);
        d.Signed = std::is_signed_v<T>;
        d.MinValue = int64_t(std::numeric_limits<T>::min());
        d.MaxValue = std::is_same_v<T, uint64_t> ? INT64_MAX : int64_t(std::numeric_limits<T>::max());
    } else if constexpr (std::is_enum_v<T>) {
        using U = std::underlying_type_t<T>;
        d.Kind = TTypeKind::tkEnumeration;
        d.OrdSize = sizeof(U);
        d.Signed = std::is_signed_v<U>;
        d.MinValue = 0;
        d.MaxValue = -1;   // unknown until names or a range are given
    } else if constexpr (IsEnumSet<T>::value) {
        d.Kind = TTypeKind::tkSet;
        d.OrdSize = sizeof(typename IsEnumSet<T>::Bits);
        d.ElemGetter = &TypeInfoOf<typename IsEnumSet<T>::Elem>;
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 4 || sizeof(T) == 8);
        d.Kind = TTypeKind::tkFloat;
        d.Name = sizeof(T) == 4 ? QStringLiteral("Single") : QStringLiteral("Double");
    } else if constexpr (std::is_same_v<T, TDateTimeValue> || std::is_same_v<T, TDateValue>) {
        d.Kind = TTypeKind::tkFloat;
        d.IsDateTime = true;
        d.IsDate = std::is_same_v<T, TDateValue>;
        d.Name = d.IsDate ? QStringLiteral("TDate") : QStringLiteral("TDateTime");
    } else if constexpr (std::is_same_v<T, QString>) {
        d.Kind = TTypeKind::tkString;
        d.Name = QStringLiteral("string");
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        d.Kind = TTypeKind::tkByteArray;
        d.Name = QStringLiteral("TBytes");
    } else if constexpr (std::is_same_v<T, QStringList>) {
        d.Kind = TTypeKind::tkStringList;
        d.Name = QStringLiteral("TStrings");
    } else if constexpr (std::is_same_v<T, QVariant>) {
        d.Kind = TTypeKind::tkVariant;
        d.Name = QStringLiteral("Variant");
    } else if constexpr (std::is_array_v<T> && std::extent_v<T> > 0) {
        using E = std::remove_extent_t<T>;
        d.Kind = TTypeKind::tkStaticArray;
        d.ElemGetter = &TypeInfoOf<E>;
        d.ElemCount = std::extent_v<T>;
    } else if constexpr (IsStdArray<T>::value) {
        using E = typename IsStdArray<T>::Elem;
        static_assert(sizeof(T) == sizeof(E) * IsStdArray<T>::Count);
        d.Kind = TTypeKind::tkStaticArray;
        d.ElemGetter = &TypeInfoOf<E>;
        d.ElemCount = IsStdArray<T>::Count;
    } else if constexpr (IsVector<T>::value) {
        using E = typename IsVector<T>::Elem;
        d.Kind = TTypeKind::tkDynArray;
        d.ElemGetter = &TypeInfoOf<E>;
        d.GetLength = [](const void* a) -> int64_t { return int64_t(static_cast<const T*>(a)->size()); };
        if constexpr (std::is_default_constructible_v<E>)
            d.SetLength = [](void* a, int64_t n) { static_cast<T*>(a)->resize(size_t(n < 0 ? 0 : n)); };
        if constexpr (!std::is_same_v<E, bool>)
            d.ElemAddress = [](void* a, int64_t i) -> void* { return static_cast<T*>(a)->data() + i; };
    } else if constexpr (std::is_pointer_v<T> || IsUniquePtr<T>::value) {
        using E = typename Pointee<T>::Type;
        d.Kind = std::is_class_v<E> ? TTypeKind::tkClass : TTypeKind::tkPointer;
        if constexpr (!std::is_void_v<E> && !std::is_function_v<E>)
            d.ElemGetter = &TypeInfoOf<std::remove_cv_t<E>>;
        if constexpr (std::is_pointer_v<T>)
            d.Deref = [](const void* a) -> void* { return const_cast<std::remove_cv_t<E>*>(*static_cast<const T*>(a)); };
        else
            d.Deref = [](const void* a) -> void* { return static_cast<const T*>(a)->get(); };
    } else if constexpr (std::is_class_v<T>) {
        d.Kind = TTypeKind::tkRecord;
        FillPolymorphic<T>(d);
    }
    if constexpr (HasMemberDescribe<T>) {
        TTypeBuilder<T> b(d);
        T::DescribeType(b);
    } else if constexpr (HasFreeDescribe<T>) {
        TTypeBuilder<T> b(d);
        DescribeType(b);
    }
}

} // namespace typeregistry_detail
