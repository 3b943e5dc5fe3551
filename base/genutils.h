#pragma once
// Small generic containers and list helpers shared by the subsystems:
//   TKeyedList<K,V>     key/value list, sorted on demand by key
//   TStrVariantMatrix   cells (Row, Col) of variants under one string key
//   TXObjectList<T>     owning object list with forward and reverse enumeration
//   TRecordList<T>      list of records that hands out pointers into itself
//   TRevListEnumerator  reverse enumeration that tolerates deletion at and
//                       behind the current index
// and BinarySearchIndex, FloatToStrRound, NewGUIDText and string-list helpers.
//
// Variants are QVariant: an invalid QVariant is *empty* (unassigned), a
// QVariant holding std::nullptr_t is *null* (VarNull()); the two differ.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/exceptions.h"

// Index out of range in one of the lists.
class EListError : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void RaiseListIndexError();

// --- variants --------------------------------------------------------------

inline QVariant VarNull()
{
    return QVariant::fromValue(nullptr);
}
inline bool VarIsEmpty(const QVariant& V)
{
    return !V.isValid();
}
inline bool VarIsNull(const QVariant& V)
{
    return V.isValid() && V.metaType() == QMetaType::fromType<std::nullptr_t>();
}
// Integer and floating-point values (not Booleans, texts or dates).
bool VarIsNumeric(const QVariant& V);
// The text of a value; empty and null give "".
QString VarToStr(const QVariant& V);

// --- binary search ---------------------------------------------------------

// Searches positions 0..Count-1 with Compare(i) < 0 when element i lies
// before the sought value, 0 on a match and > 0 when it lies after. True and
// Index := the match; otherwise false and Index := the insertion point.
template <class TCompare>
bool BinarySearchIndex(int32_t Count, int32_t& Index, TCompare&& Compare)
{
    int32_t lo = 0;
    int32_t hi = Count - 1;
    while (hi >= lo) {
        const int32_t mid = lo + static_cast<int32_t>(static_cast<uint32_t>(hi - lo) >> 1);
        const int c = Compare(mid);
        if (c < 0)
            lo = mid + 1;
        else if (c > 0)
            hi = mid - 1;
        else {
            Index = mid;
            return true;
        }
    }
    Index = lo;
    return false;
}

// --- TKeyedList ------------------------------------------------------------

template <class K>
int DefaultKeyCompare(const K& a, const K& b)
{
    if constexpr (std::is_same_v<K, QString>)
        return QString::compare(a, b, Qt::CaseSensitive);  // ordinal
    else
        return a < b ? -1 : (b < a ? 1 : 0);
}

template <class K, class V>
struct TKeyValuePair {
    K Key;
    V Value;
};

// A list of key/value pairs. Adding costs no comparison; with Sorted on, the
// first lookup or enumeration after an addition sorts the whole list by key
// (not stable; with duplicate keys, which one a lookup finds is not fixed).
// With OwnValues and a pointer type V, the list deletes the value of every
// pair it removes (and on Clear and destruction).
template <class K, class V>
class TKeyedList {
public:
    using TPair = TKeyValuePair<K, V>;
    using TComparer = std::function<int(const K&, const K&)>;

    explicit TKeyedList(TComparer AComparer, bool OwnValues = false)
        : FComparer(AComparer ? std::move(AComparer) : TComparer(&DefaultKeyCompare<K>)), FOwnValues(OwnValues)
    {
    }
    explicit TKeyedList(bool OwnValues = false) : TKeyedList(TComparer(), OwnValues) {}
    ~TKeyedList() { Clear(); }
    TKeyedList(const TKeyedList&) = delete;
    TKeyedList& operator=(const TKeyedList&) = delete;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value)
    {
        if (!FSorted)
            FDirtySort = Value;
        FSorted = Value;
    }
    bool DirtySort() const { return FDirtySort; }
    bool OwnValues() const { return FOwnValues; }

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // The pair at Index, in the list's current order (no sort is made).
    const TPair& Items(int32_t Index) const
    {
        CheckIndex(Index);
        return FItems[static_cast<size_t>(Index)];
    }
    // Appends a pair; marks the list dirty.
    int32_t Add(const K& AKey, const V& AValue)
    {
        FItems.push_back(TPair{AKey, AValue});
        FDirtySort = true;
        return Count() - 1;
    }
    void Delete(int32_t Index)
    {
        CheckIndex(Index);
        FreeValue(FItems[static_cast<size_t>(Index)].Value);
        FItems.erase(FItems.begin() + Index);
    }
    void Clear()
    {
        for (TPair& p : FItems)
            FreeValue(p.Value);
        FItems.clear();
    }

    void SortIfDirty()
    {
        if (FSorted && FDirtySort) {
            std::sort(FItems.begin(), FItems.end(),
                      [this](const TPair& a, const TPair& b) { return FComparer(a.Key, b.Key) < 0; });
            FDirtySort = false;
        }
    }

    int32_t IndexOfKey(const K& AKey)
    {
        if (FSorted) {
            SortIfDirty();
            int32_t index = -1;
            const bool found = BinarySearchIndex(
                Count(), index, [&](int32_t i) { return FComparer(FItems[static_cast<size_t>(i)].Key, AKey); });
            return found ? index : -1;
        }
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FComparer(FItems[i].Key, AKey) == 0)
                return static_cast<int32_t>(i);
        return -1;
    }
    bool ContainsKey(const K& AKey) { return IndexOfKey(AKey) >= 0; }

    bool TryGetValue(const K& AKey, V& AValue)
    {
        AValue = V{};
        const int32_t i = IndexOfKey(AKey);
        if (i < 0)
            return false;
        AValue = FItems[static_cast<size_t>(i)].Value;
        return true;
    }
    V GetDefValue(const K& AKey) { return GetDefValue(AKey, V{}); }
    V GetDefValue(const K& AKey, const V& ADefault)
    {
        const int32_t i = IndexOfKey(AKey);
        return i < 0 ? ADefault : FItems[static_cast<size_t>(i)].Value;
    }
    // Raises EListError when the key is absent.
    V GetValue(const K& AKey)
    {
        const int32_t i = IndexOfKey(AKey);
        CheckIndex(i);
        return FItems[static_cast<size_t>(i)].Value;
    }
    void SetValue(const K& AKey, const V& Value)
    {
        const int32_t i = IndexOfKey(AKey);
        if (i >= 0) {
            V& slot = FItems[static_cast<size_t>(i)].Value;
            if constexpr (std::is_pointer_v<V>) {
                if (slot != Value)
                    FreeValue(slot);
            }
            slot = Value;
        } else {
            Add(AKey, Value);
        }
    }
    // Present: AValue := its value, true. Absent: with AddIfMissing the pair
    // (AKey, ANewValue) is appended and the result is true, otherwise the
    // list stays as it is and the result is false; AValue := ANewValue.
    bool GetValueEx(const K& AKey, bool AddIfMissing, const V& ANewValue, V& AValue)
    {
        const int32_t i = IndexOfKey(AKey);
        if (i >= 0) {
            AValue = FItems[static_cast<size_t>(i)].Value;
            return true;
        }
        AValue = ANewValue;
        if (!AddIfMissing)
            return false;
        Add(AKey, ANewValue);
        return true;
    }
    bool RemoveKey(const K& AKey)
    {
        const int32_t i = IndexOfKey(AKey);
        if (i < 0)
            return false;
        Delete(i);
        return true;
    }
    // Clears the list and appends the pairs of ASource in their order. With
    // owned pointer values both lists would own them, so that is refused.
    void Assign(const TKeyedList& ASource)
    {
        if (&ASource == this)
            return;
        if constexpr (std::is_pointer_v<V>) {
            if (FOwnValues && !ASource.FItems.empty())
                throw EInvalidOperation(QStringLiteral("TKeyedList.Assign: values are owned"));
        }
        Clear();
        for (const TPair& p : ASource.FItems)
            Add(p.Key, p.Value);
    }

    // Enumeration in list order, after a sort when sorted and dirty.
    auto begin()
    {
        SortIfDirty();
        return FItems.cbegin();
    }
    auto end() { return FItems.cend(); }

private:
    void CheckIndex(int32_t Index) const
    {
        if (Index < 0 || Index >= Count())
            RaiseListIndexError();
    }
    void FreeValue(V& Value)
    {
        if constexpr (std::is_pointer_v<V>) {
            if (FOwnValues) {
                delete Value;
                Value = nullptr;
            }
        }
    }

    TComparer FComparer;
    bool FOwnValues = false;
    bool FSorted = false;
    bool FDirtySort = false;
    std::vector<TPair> FItems;
};

// --- TStrVariantMatrix ------------------------------------------------------

// Cells (Row, Col) kept under the key Row + U+0000 + Col, so ("a","bc") and
// ("ab","c") are different cells. Keys compare ordinally, or with only the
// ASCII letters A to Z folded when not case-sensitive.
class TStrVariantMatrix {
public:
    explicit TStrVariantMatrix(bool ACaseSensitive);
    virtual ~TStrVariantMatrix() = default;

    bool CaseSensitive() const { return FCaseSensitive; }
    int32_t Count() const { return FList.Count(); }
    void Clear() { FList.Clear(); }

    // Value := empty, then the cell's value when present.
    bool GetValue(const QString& Row, const QString& Col, QVariant& Value);
    // The cell, or an empty variant.
    QVariant GetValue(const QString& Row, const QString& Col);
    QVariant GetDefValue(const QString& Row, const QString& Col, const QVariant& ADefault);
    // The cell as a number when present and numeric, else ADefault.
    double GetValueFloat(const QString& Row, const QString& Col, double ADefault);
    // The cell as text when present and not null, else ADefault.
    QString GetValueStr(const QString& Row, const QString& Col, const QString& ADefault);
    // Value := "", then true and the text when the cell is present and not null.
    bool TryGetValueStr(const QString& Row, const QString& Col, QString& Value);
    void SetValue(const QString& Row, const QString& Col, const QVariant& Value);

    static QString MakeKey(const QString& Row, const QString& Col) { return Row + QChar(0) + Col; }

private:
    bool FCaseSensitive;
    TKeyedList<QString, QVariant> FList;
};

// Ordinal comparison with only 'A'..'Z' folded to lower case.
int CompareTextAscii(const QString& A, const QString& B);

// --- reverse enumeration ----------------------------------------------------

// Walks a list from its last item to its first. The list needs Count() (or
// size()) and operator[]. Items at or behind the current index (the current
// one and those already seen) may be deleted while enumerating. Usable in a
// range-for loop: for (auto* x : TRevListEnumerator(list)).
template <class TList>
class TRevListEnumerator {
public:
    explicit TRevListEnumerator(TList& AList) : FIndex(CountOf(AList)), FList(&AList) {}

    bool MoveNext() { return --FIndex >= 0; }
    decltype(auto) Current() const { return (*FList)[FIndex]; }
    int32_t Index() const { return FIndex; }

    struct iterator {
        TRevListEnumerator* E;
        bool Valid;
        decltype(auto) operator*() const { return E->Current(); }
        iterator& operator++()
        {
            Valid = E->MoveNext();
            return *this;
        }
        bool operator!=(const iterator&) const { return Valid; }
    };
    iterator begin() { return iterator{this, MoveNext()}; }
    iterator end() { return iterator{this, false}; }

private:
    static int32_t CountOf(TList& l)
    {
        if constexpr (requires { l.Count(); })
            return static_cast<int32_t>(l.Count());
        else
            return static_cast<int32_t>(l.size());
    }
    int32_t FIndex;
    TList* FList;
};

// --- TXObjectList -----------------------------------------------------------

// A list that owns its objects: deleting an item or the list frees them.
template <class T>
class TXObjectList {
public:
    TXObjectList() = default;
    TXObjectList(const TXObjectList&) = delete;
    TXObjectList& operator=(const TXObjectList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    T* operator[](int32_t Index) const { return GetItem(Index); }
    T* GetItem(int32_t Index) const
    {
        CheckIndex(Index);
        return FItems[static_cast<size_t>(Index)].get();
    }
    // Frees the object it replaces.
    void SetItem(int32_t Index, T* AObject)
    {
        CheckIndex(Index);
        FItems[static_cast<size_t>(Index)].reset(AObject);
    }
    // Raise EListError on an empty list.
    T* First() const { return GetItem(0); }
    T* Last() const { return GetItem(Count() - 1); }

    // Takes ownership; returns the index.
    int32_t Add(T* AObject)
    {
        FItems.emplace_back(AObject);
        return Count() - 1;
    }
    int32_t Add(std::unique_ptr<T> AObject) { return Add(AObject.release()); }
    void Insert(int32_t Index, T* AObject)
    {
        if (Index < 0 || Index > Count())
            RaiseListIndexError();
        FItems.emplace(FItems.begin() + Index, AObject);
    }
    int32_t IndexOf(const T* AObject) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == AObject)
                return static_cast<int32_t>(i);
        return -1;
    }
    // Frees the object.
    void Delete(int32_t Index)
    {
        CheckIndex(Index);
        FItems.erase(FItems.begin() + Index);
    }
    // Frees the object when it is in the list; returns its former index or -1.
    int32_t Remove(const T* AObject)
    {
        const int32_t i = IndexOf(AObject);
        if (i >= 0)
            Delete(i);
        return i;
    }
    // Takes the object out without freeing it; nullptr when absent.
    T* Extract(const T* AObject)
    {
        const int32_t i = IndexOf(AObject);
        if (i < 0)
            return nullptr;
        T* p = FItems[static_cast<size_t>(i)].release();
        FItems.erase(FItems.begin() + i);
        return p;
    }
    void Exchange(int32_t A, int32_t B)
    {
        CheckIndex(A);
        CheckIndex(B);
        std::swap(FItems[static_cast<size_t>(A)], FItems[static_cast<size_t>(B)]);
    }
    void Move(int32_t CurIndex, int32_t NewIndex)
    {
        CheckIndex(CurIndex);
        CheckIndex(NewIndex);
        auto item = std::move(FItems[static_cast<size_t>(CurIndex)]);
        FItems.erase(FItems.begin() + CurIndex);
        FItems.insert(FItems.begin() + NewIndex, std::move(item));
    }
    void Clear() { FItems.clear(); }

    // Forward enumeration yields T*.
    struct iterator {
        typename std::vector<std::unique_ptr<T>>::const_iterator It;
        T* operator*() const { return It->get(); }
        iterator& operator++()
        {
            ++It;
            return *this;
        }
        bool operator!=(const iterator& o) const { return It != o.It; }
    };
    iterator begin() const { return iterator{FItems.cbegin()}; }
    iterator end() const { return iterator{FItems.cend()}; }

    using TXRevEnumerator = TRevListEnumerator<TXObjectList<T>>;
    // Last item first; the current item may be deleted on the way.
    TXRevEnumerator GetReverseEnumerator() { return TXRevEnumerator(*this); }

private:
    void CheckIndex(int32_t Index) const
    {
        if (Index < 0 || Index >= Count())
            RaiseListIndexError();
    }
    std::vector<std::unique_ptr<T>> FItems;
};

// --- TRecordList ------------------------------------------------------------

// A list of records that hands out pointers into its storage. A pointer
// stays valid until the next operation that changes the count or capacity.
template <class T>
class TRecordList {
    static_assert(std::is_default_constructible_v<T>, "records are value-initialised");

public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    void SetCount(int32_t ACount) { FItems.resize(static_cast<size_t>(std::max(ACount, 0))); }
    int32_t Capacity() const { return static_cast<int32_t>(FItems.capacity()); }
    void SetCapacity(int32_t ACapacity) { FItems.reserve(static_cast<size_t>(std::max(ACapacity, 0))); }

    // Appends a zero-filled (value-initialised) record and returns it.
    T* AddDefault()
    {
        FItems.emplace_back();
        return &FItems.back();
    }
    int32_t Add(const T& AItem)
    {
        FItems.push_back(AItem);
        return Count() - 1;
    }
    void Insert(int32_t Index, const T& AItem)
    {
        if (Index < 0 || Index > Count())
            RaiseListIndexError();
        FItems.insert(FItems.begin() + Index, AItem);
    }
    void Delete(int32_t Index)
    {
        if (Index < 0 || Index >= Count())
            RaiseListIndexError();
        FItems.erase(FItems.begin() + Index);
    }
    void Clear() { FItems.clear(); }

    // The first record; nullptr when empty.
    T* BaseItem() { return FItems.empty() ? nullptr : FItems.data(); }
    T* BasePtr() { return BaseItem(); }
    // The last record; nullptr when empty.
    T* LastItem() { return FItems.empty() ? nullptr : &FItems.back(); }
    // Record Index without a range check (checked in debug builds only).
    T* GetPItem(int32_t Index)
    {
        assert(Index >= 0 && Index < Count());
        return FItems.data() + Index;
    }
    T* GetPtr(int32_t Index) { return GetPItem(Index); }
    // Checked access.
    T& operator[](int32_t Index)
    {
        if (Index < 0 || Index >= Count())
            RaiseListIndexError();
        return FItems[static_cast<size_t>(Index)];
    }
    const T& operator[](int32_t Index) const
    {
        if (Index < 0 || Index >= Count())
            RaiseListIndexError();
        return FItems[static_cast<size_t>(Index)];
    }
    // An element-by-element copy of ASource.
    void Assign(const TRecordList& ASource)
    {
        if (&ASource != this)
            FItems = ASource.FItems;
    }

    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.cbegin(); }
    auto end() const { return FItems.cend(); }

private:
    std::vector<T> FItems;
};

// --- free helpers -----------------------------------------------------------

// Rounds Value to Digits decimals (halves to even), then writes it in
// general format: Precision significant digits (1..18), fixed notation
// while the value has at most Precision integer digits and is at least
// 0.0001 in magnitude, else scientific "1.5E-7" / "1E20" with at least
// Digits (0..4) exponent digits; trailing zeros and a bare decimal point
// are left out. Non-finite values give "NAN", "INF", "-INF".
QString FloatToStrRound(double Value, int Precision, int Digits, QChar DecimalSeparator = QLatin1Char('.'));
// The rounding step of FloatToStrRound alone: Value to Digits decimals,
// halves to even; unchanged where a double has no fraction left to round.
double RoundToDecimals(double Value, int Digits);
// The general format alone (no rounding first).
QString FloatToStrGeneral(double Value, int Precision, int Digits, QChar DecimalSeparator = QLatin1Char('.'));

// A new GUID as its 38-character braced upper-case text.
QString NewGUIDText();

// The string-list helpers; Cs is the list's case rule.
// Appends Values[0..N] (N the last index taken, clamped to the array).
void AddStringsFromArray(const QStringList& Values, int N, QStringList& List);
void SetStringsFromArray(QStringList& List, const QStringList& Values, int N);
int StringsIndexOf(const QStringList& List, const QString& S, Qt::CaseSensitivity Cs = Qt::CaseInsensitive);
bool StringsContain(const QStringList& List, const QString& S, Qt::CaseSensitivity Cs = Qt::CaseInsensitive);
void AddStringOnce(QStringList& List, const QString& S, Qt::CaseSensitivity Cs = Qt::CaseInsensitive);
// Present: moved to Index, true. Absent: inserted at Index when AllowInsert
// (true), else false. Index is clamped to the list.
bool MoveOrInsertString(QStringList& List, const QString& S, int Index, bool AllowInsert,
                        Qt::CaseSensitivity Cs = Qt::CaseInsensitive);
bool DeleteString(QStringList& List, const QString& S, Qt::CaseSensitivity Cs = Qt::CaseInsensitive);

// Deletes every value of Values from List (DeleteString); true when every
// one was present.
bool DeleteStrings(QStringList& List, const QStringList& Values, Qt::CaseSensitivity Cs = Qt::CaseInsensitive);

// --- TDefaultDictionary -------------------------------------------------------

// A dictionary whose indexed read yields the empty value of V (false,
// nullptr, 0) for an absent key, and whose indexed write adds or replaces.
// Keys are kept in insertion order.
template <class K, class V>
class TDefaultDictionary {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    bool ContainsKey(const K& AKey) const { return Find(AKey) >= 0; }
    bool TryGetValue(const K& AKey, V& AValue) const
    {
        const int32_t i = Find(AKey);
        AValue = i >= 0 ? FItems[size_t(i)].Value : V{};
        return i >= 0;
    }
    // The value, or V{} for an absent key; nothing is added.
    V GetDefItem(const K& AKey) const
    {
        const int32_t i = Find(AKey);
        return i >= 0 ? FItems[size_t(i)].Value : V{};
    }
    V DefItems(const K& AKey) const { return GetDefItem(AKey); }
    void SetReplaceItem(const K& AKey, const V& AValue)
    {
        const int32_t i = Find(AKey);
        if (i >= 0)
            FItems[size_t(i)].Value = AValue;
        else
            FItems.push_back(TKeyValuePair<K, V>{AKey, AValue});
    }
    // Raises EListError "Duplicates not allowed" when the key is present.
    void Add(const K& AKey, const V& AValue)
    {
        if (Find(AKey) >= 0)
            throw EListError(QStringLiteral("Duplicates not allowed"));
        FItems.push_back(TKeyValuePair<K, V>{AKey, AValue});
    }
    bool Remove(const K& AKey)
    {
        const int32_t i = Find(AKey);
        if (i < 0)
            return false;
        FItems.erase(FItems.begin() + i);
        return true;
    }
    void Clear() { FItems.clear(); }
    // Clears the dictionary and adds the pairs in their order; a key that
    // occurs twice raises EListError (the pairs before it stay).
    template <class TPairs>
    void Assign(const TPairs& APairs)
    {
        Clear();
        for (const auto& p : APairs)
            Add(p.first, p.second);
    }
    auto begin() const { return FItems.cbegin(); }
    auto end() const { return FItems.cend(); }

private:
    int32_t Find(const K& AKey) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Key == AKey)
                return static_cast<int32_t>(i);
        return -1;
    }
    std::vector<TKeyValuePair<K, V>> FItems;
};
