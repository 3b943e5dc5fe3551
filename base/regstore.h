#pragma once
// The keys and values of one settings file, and its text.
//
// A settings file is an INI file in the layout of Qt's INI settings format,
// which wrote these files before, so every file written before reads with
// the same values: the top-level key is the section (the values of the
// application key itself in "[General]"), deeper keys are parts of the
// value names ("Sub\Key\Value=..."), names are escaped with "%XX" and
// "%UXXXX", strings are escaped C-style and quoted where they hold ";",
// "," or "=" or begin or end with a blank, a comma-separated list is a
// list of strings, "@ByteArray(...)" holds bytes and other "@..." forms
// are values of other types (kept, never read as one of ours).
//
// Names of keys and values are matched without regard to case, each key's
// values by a hash, so a look-up costs the same whatever the number of
// values; the first spelling of a name is kept. A value read is kept in
// the store's own text of it (Canonical: escaped and quoted as this store
// writes values, on one line), never as the text the file had, so that no
// text read (an unbalanced quote, "Title=\"My plot") can swallow the lines
// written after it; a file this store wrote keeps its text. A value ends
// at the end of its line: a quote that is not closed ends there, and a
// backslash at the end of a line never joins the next line to it. Lines that hold no value (a
// comment, a line without "=" or without a name) are kept as they were and
// written back in their place in their section. Values keep their place:
// they are written in the order the file had them, new ones after them,
// each top-level key in one section, placed where its first line is.
//
// Keys are at most MaxDepth levels deep (a section's parts and the parts
// of a value's name together): a deeper section or value is left out when
// read, with a message (Problems), so every walk of the tree is bounded and
// reading, writing and freeing cost time and memory linear in the file.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class TRegStore {
public:
    // A value read from its text.
    struct TValue {
        enum EKind { kString, kStringList, kBytes, kOther };
        EKind Kind = kOther;
        QString Text;      // kString
        QStringList List;  // kStringList
        QByteArray Bytes;  // kBytes
    };
    struct TEntry {
        QString Name;    // as first written
        QByteArray Raw;  // the text after "=" in the file
        int64_t Pos = 0; // place in the file
    };
    struct TKey {
        QString Name;  // as first written
        std::unordered_map<QString, std::unique_ptr<TKey>> Keys;  // by folded name
        std::unordered_map<QString, TEntry> Values;               // by folded name
        bool HasValues() const;                      // here or below
    };

    TRegStore();
    ~TRegStore();
    TRegStore(const TRegStore&) = delete;
    TRegStore& operator=(const TRegStore&) = delete;

    // Key levels a value may lie below the root.
    static constexpr int MaxDepth = 64;

    // Reads the text of a settings file (lines that hold no value are kept
    // for Text; values and sections deeper than MaxDepth are left out and
    // named in Problems).
    void Parse(const QByteArray& Text);
    // What the last Parse left out and why, one text per section or value.
    const QStringList& Problems() const { return FProblems; }
    // The text of the file.
    QByteArray Text() const;
    // True when Other holds the same keys with values and the same values
    // (by folded name, the same text) and the same lines kept in each
    // section; else false with the first difference in Difference
    // ("Sub/Key/Name", or "[Section] line ...").
    bool SameValues(const TRegStore& Other, QString& Difference) const;

    // The key at Path below the root ("" parts are skipped); null when
    // missing. Make creates what is missing, with the names as given (null
    // for a path deeper than MaxDepth).
    TKey* Root() { return &FRoot; }
    const TKey* Find(const QStringList& Path) const;
    TKey* Find(const QStringList& Path) { return const_cast<TKey*>(std::as_const(*this).Find(Path)); }
    TKey* Make(const QStringList& Path);
    static const TEntry* Value(const TKey* Key, const QString& Name);
    // Sets a value, keeping the spelling and place of one there already.
    void Set(TKey* Key, const QString& Name, const QByteArray& Raw);
    static bool Remove(TKey* Key, const QString& Name);
    // Removes every value and key below Key.
    static void Clear(TKey* Key);
    // Names of the values, and of the keys that hold values, sorted.
    static QStringList ValueNames(const TKey* Key);
    static QStringList KeyNames(const TKey* Key);

    static QString Fold(const QString& Name) { return Name.toCaseFolded(); }

    // The text of a value of each of our kinds, and the value of a text.
    static QByteArray EncodeString(const QString& S);
    static QByteArray EncodeBytes(const QByteArray& B);
    static QByteArray EncodeInteger(int64_t I);
    static TValue Decode(const QByteArray& Raw);
    // The store's own text of the value a text after "=" holds: the same
    // value when read, on one line.
    static QByteArray Canonical(QByteArrayView Raw);

private:
    // A line read that holds no value, kept for Text.
    struct TKeptLine {
        QString Section;  // the top-level key of its section, "" for the root
        int64_t Pos = 0;  // place in the file, among the values
        QByteArray Text;  // as it was, without its line break
    };
    TKey FRoot;
    std::vector<TKeptLine> FKept;
    QStringList FProblems;
    int64_t FNextPos = int64_t(1) << 40;  // new values after any read ones
};
