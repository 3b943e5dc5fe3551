/*
 * Holds the process-wide table of type descriptions and the operations on them that need no
 * template code. TypeInfoOf enters each finished description here; lookups by C++ type then serve
 * DynamicTypeOf, and lookups by name serve FindTypeByName. The member searches climb from a type
 * through its parents, while the value functions work on raw addresses and trust the description
 * for width, sign and kind.
 */
#include "base/typeregistry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct TRegistry {
    std::mutex Lock;
    std::unordered_map<std::type_index, const TTypeDesc*> ByCpp;
    std::unordered_map<QString, const TTypeDesc*> ByName;   // lower-case names
};

// Built on the first call, so descriptions made during static initialization of other source files
// find it ready.
TRegistry& Registry()
{
    static TRegistry r;
    return r;
}

const TFieldDesc* FindIn(const std::vector<TFieldDesc>& list, const QString& name)
{
    for (const TFieldDesc& f : list)
        if (f.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

} // namespace

namespace typeregistry_detail {

// Runs after the description is filled, so other threads find only complete entries. The filling
// happens outside this lock, so a description may cause other types to be registered without
// deadlock.
void RegisterDesc(TTypeDesc* desc)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    if (desc->CppType)
        r.ByCpp.emplace(std::type_index(*desc->CppType), desc);
    // emplace keeps the first entry: a later type whose name differs only in case is found by C++
    // type but not by name.
    if (desc->Kind == TTypeKind::tkRecord || desc->Kind == TTypeKind::tkEnumeration)
        r.ByName.emplace(desc->Name.toLower(), desc);
}

// Matches the exact type only; an unregistered class gives nullptr even when its base is
// registered.
const TTypeDesc* FindTypeByCppType(const std::type_info& ti)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    auto it = r.ByCpp.find(std::type_index(ti));
    return it == r.ByCpp.end() ? nullptr : it->second;
}

QString DemangledName(const std::type_info& ti)
{
    int status = 0;
    // The demangler allocates the result with malloc, hence the free below. On failure it returns
    // null, which free accepts, and the raw name is used.
    char* s = abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status);
    QString r = QString::fromUtf8(status == 0 && s ? s : ti.name());
    std::free(s);
    return r;
}

} // namespace typeregistry_detail

const TTypeDesc* FindTypeByName(const QString& name)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    auto it = r.ByName.find(name.toLower());
    return it == r.ByName.end() ? nullptr : it->second;
}

bool TFieldDesc::GetValue(const void* object, void* value) const
{
    if (IndexedGetter) {
        IndexedGetter(object, Index, value);
        return true;
    }
    if (Getter) {
        Getter(object, value);
        return true;
    }
    const TTypeDesc* t = Type();
    // CopyValue is null for types that cannot be copy-assigned, such as std::unique_ptr or a C
    // array; value is then left untouched.
    if (!Address || !t->CopyValue)
        return false;
    t->CopyValue(value, Address(const_cast<void*>(object)));
    return true;
}

bool TFieldDesc::SetValue(void* object, const void* value) const
{
    if (IsProperty) {
        if (IndexedSetter) {
            IndexedSetter(object, Index, value);
            return true;
        }
        if (!Setter)
            return false;
        Setter(object, value);
        return true;
    }
    const TTypeDesc* t = Type();
    if (!Address || !t->CopyValue)
        return false;
    t->CopyValue(Address(object), value);
    return true;
}

bool TTypeDesc::IsOrdinal() const
{
    switch (Kind) {
    case TTypeKind::tkBoolean:
    case TTypeKind::tkChar:
    case TTypeKind::tkInteger:
    case TTypeKind::tkEnumeration:
    // A set's ordinal is its bit mask: elements 0 and 2 read as 5.
    case TTypeKind::tkSet:
        return true;
    default:
        return false;
    }
}

// Comparing pointers is enough because each type has one description. A type inherits from itself.
bool TTypeDesc::InheritsFrom(const TTypeDesc* t) const
{
    for (const TTypeDesc* p = this; p; p = p->ParentType())
        if (p == t)
            return true;
    return false;
}

// A field found in a base class expects that base's address, so the object pointer must first go
// through ToParent for each level climbed.
const TFieldDesc* TTypeDesc::FindField(const QString& name) const
{
    for (const TTypeDesc* p = this; p; p = p->ParentType())
        if (const TFieldDesc* f = FindIn(p->Fields, name))
            return f;
    return nullptr;
}

const TFieldDesc* TTypeDesc::FindProperty(const QString& name) const
{
    for (const TTypeDesc* p = this; p; p = p->ParentType())
        if (const TFieldDesc* f = FindIn(p->Properties, name))
            return f;
    return nullptr;
}

QString TTypeDesc::EnumName(int64_t value) const
{
    // With the names mA and mB, 1 gives "mB" and 2 gives "2".
    if (value >= 0 && value < EnumNames.size())
        return EnumNames[value];
    return QString::number(value);
}

int64_t TTypeDesc::EnumValue(const QString& name) const
{
    for (int i = 0; i < EnumNames.size(); ++i)
        if (EnumNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int64_t GetOrdValue(const TTypeDesc* type, const void* address)
{
    // memcpy allows unaligned addresses. The byte 0xFF reads as -1 when Signed, otherwise as 255.
    switch (type->OrdSize) {
    case 1: {
        uint8_t v;
        std::memcpy(&v, address, 1);
        return type->Signed ? int64_t(int8_t(v)) : int64_t(v);
    }
    case 2: {
        uint16_t v;
        std::memcpy(&v, address, 2);
        return type->Signed ? int64_t(int16_t(v)) : int64_t(v);
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, address, 4);
        return type->Signed ? int64_t(int32_t(v)) : int64_t(v);
    }
    case 8: {
        int64_t v;
        std::memcpy(&v, address, 8);
        return v;
    }
    default:
        throw EInvalidOperation(QStringLiteral("GetOrdValue: %1 is not an ordinal type").arg(type->Name));
    }
}

// Keeps the low bytes without checking MinValue or MaxValue: 300 stored in one byte becomes 44.
void SetOrdValue(const TTypeDesc* type, void* address, int64_t value)
{
    switch (type->OrdSize) {
    case 1: {
        uint8_t v = uint8_t(value);
        std::memcpy(address, &v, 1);
        break;
    }
    case 2: {
        uint16_t v = uint16_t(value);
        std::memcpy(address, &v, 2);
        break;
    }
    case 4: {
        uint32_t v = uint32_t(value);
        std::memcpy(address, &v, 4);
        break;
    }
    case 8:
        std::memcpy(address, &value, 8);
        break;
    default:
        throw EInvalidOperation(QStringLiteral("SetOrdValue: %1 is not an ordinal type").arg(type->Name));
    }
}

double GetFloatValue(const TTypeDesc* type, const void* address)
{
    // Size alone cannot decide, since integers and pointers can also take 4 or 8 bytes.
    if (type->Kind != TTypeKind::tkFloat)
        throw EInvalidOperation(QStringLiteral("GetFloatValue: %1 is not a floating-point type").arg(type->Name));
    if (type->Size == 4) {
        float f;
        std::memcpy(&f, address, 4);
        return f;
    }
    double d;
    std::memcpy(&d, address, 8);
    return d;
}

void SetFloatValue(const TTypeDesc* type, void* address, double value)
{
    if (type->Kind != TTypeKind::tkFloat)
        throw EInvalidOperation(QStringLiteral("SetFloatValue: %1 is not a floating-point type").arg(type->Name));
    if (type->Size == 4) {
        float f = float(value);
        std::memcpy(address, &f, 4);
    } else
        std::memcpy(address, &value, 8);
}

void* QueryInterfaceRaw(const TTypeDesc* type, void* object, const std::type_info& iface)
{
    if (!object)
        return nullptr;
    type = DynamicTypeOf(type, object);
    for (const TTypeDesc* t = type; t; t = t->ParentType()) {
        for (const TInterfaceEntry& e : t->Interfaces)
            if (*e.Interface == iface)
                return e.Cast(object);
        if (!t->ToParent)
            break;
        // Cast expects the address of the class that declared the entry, so object must move
        // together with t.
        object = t->ToParent(object);
    }
    return nullptr;
}

const TTypeDesc* DynamicTypeOf(const TTypeDesc* type, void*& object)
{
    if (!type || !object || !type->DynamicType)
        return type;
    // Works on a copy so that the caller's pointer changes only together with the returned type.
    // Under multiple inheritance the whole object can start at another address than its base part.
    void* o = object;
    const TTypeDesc* t = type->DynamicType(o);
    if (!t)
        return type;
    object = o;
    return t;
}
