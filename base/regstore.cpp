#include "base/regstore.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int OctValue(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// UTF-8 text of the file as it is: a byte order mark at its start is a
// character like any other (the writer ends a run of UTF-8 at every escape,
// so one can stand at the start of a run in any place of a value).
QString FromUtf8(QByteArrayView Bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(Bytes);
}

// A name in the file: "/" (a key boundary) as "\", letters, digits, "_",
// "-" and "." as they are, other UTF-16 units as "%XX" or "%UXXXX".
void AppendEscapedName(QByteArray& Out, const QString& Name)
{
    for (const QChar qc : Name) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            Out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                   c == u'-' || c == u'.') {
            Out += char(c);
        } else if (c <= 0xFF) {
            Out += '%';
            Out += kHex[c >> 4];
            Out += kHex[c & 15];
        } else {
            Out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                Out += kHex[(c >> shift) & 15];
        }
    }
}

QString UnescapeName(QByteArrayView Bytes)
{
    const QString s = FromUtf8(Bytes);
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        const char16_t c = s.at(i).unicode();
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == s.size() - 1) {
            out += QChar(c);
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (s.at(first) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= s.size();
        ushort v = 0;
        if (ok)
            v = QStringView(s).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(v);
        i = first + digits;
    }
    return out;
}

// A string value: control characters, quotes and backslashes escaped
// C-style (a hexadecimal digit after "\0" or "\x.." escaped as well, so the
// escape ends there); characters above ASCII in UTF-8, or, for the text of
// bytes (AsBytes), as "\x..". Quoted when it holds ";", "," or "=" or
// begins or ends with a blank.
void AppendEscapedString(QByteArray& Out, const QString& S, bool AsBytes)
{
    const qsizetype start = Out.size();
    bool quotes = false, escapeHexDigit = false;
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar qc = S.at(i);
        const char16_t c = qc.unicode();
        if (c == u';' || c == u',' || c == u'=')
            quotes = true;
        if (escapeHexDigit && c < 0x80 && IsHex(char(c))) {
            Out += "\\x" + QByteArray::number(uint(c), 16);
            continue;
        }
        escapeHexDigit = false;
        switch (c) {
        case 0:
            Out += "\\0";
            escapeHexDigit = true;
            break;
        case u'\a': Out += "\\a"; break;
        case u'\b': Out += "\\b"; break;
        case u'\f': Out += "\\f"; break;
        case u'\n': Out += "\\n"; break;
        case u'\r': Out += "\\r"; break;
        case u'\t': Out += "\\t"; break;
        case u'\v': Out += "\\v"; break;
        case u'"':
        case u'\\':
            Out += '\\';
            Out += char(c);
            break;
        default:
            // (a surrogate without its partner has no UTF-8 form)
            const bool lone = qc.isHighSurrogate() ? i + 1 >= S.size() || !S.at(i + 1).isLowSurrogate()
                              : qc.isLowSurrogate() ? i == 0 || !S.at(i - 1).isHighSurrogate()
                                                    : false;
            if (c <= 0x1F || (c >= 0x7F && AsBytes) || lone) {
                Out += "\\x" + QByteArray::number(uint(c), 16);
                escapeHexDigit = true;
            } else if (c >= 0x7F) {
                Out += toUtf8(QStringView(&qc, 1));
            } else {
                Out += char(c);
            }
        }
    }
    if (quotes || (start < Out.size() && (Out.at(start) == ' ' || Out.back() == ' '))) {
        Out.insert(start, '"');
        Out += '"';
    }
}

void ChopBlanks(QString& S, qsizetype Limit)
{
    qsizetype n = S.size();
    while (n > Limit && (S.at(n - 1) == u' ' || S.at(n - 1) == u'\t'))
        --n;
    S.truncate(n);
}

// The text after "=": one string, or a list of them when it holds an
// unquoted comma. True for a list.
bool UnescapeValue(QByteArrayView S, QString& Text, QStringList& List)
{
    const qsizetype n = S.size();
    qsizetype i = 0;
    bool isList = false, inQuotes = false, quoted = false;
    qsizetype chopLimit = 0;
    auto skipBlanks = [&] {
        while (i < n && (S[i] == ' ' || S[i] == '\t'))
            ++i;
    };
    skipBlanks();
    chopLimit = Text.size();
    while (i < n) {
        const char c = S[i];
        if (c == '\\') {
            ++i;
            if (i >= n)
                return (isList ? (List.append(Text), true) : false);
            const char e = S[i++];
            static const char kFrom[] = "abfnrtv\"?'\\";
            static const char kTo[] = "\a\b\f\n\r\t\v\"?'\\";
            if (const char* p = e ? std::strchr(kFrom, e) : nullptr) {
                Text += QLatin1Char(kTo[p - kFrom]);
                chopLimit = Text.size();
                continue;
            }
            int base = 0;
            char16_t v = 0;
            if (e == 'x' && i < n && IsHex(S[i])) {
                base = 16;
            } else if (e != 'x' && OctValue(e) >= 0) {
                base = 8;
                v = char16_t(OctValue(e));
            }
            if (base) {
                while (i < n && (base == 16 ? HexValue(S[i]) : OctValue(S[i])) >= 0)
                    v = char16_t(v * base + (base == 16 ? HexValue(S[i++]) : OctValue(S[i++])));
                Text += QChar(v);
                if (i >= n)
                    return (isList ? (List.append(Text), true) : false);
                chopLimit = Text.size();
                continue;
            }
            if ((e == '\n' || e == '\r') && i < n && (S[i] == '\n' || S[i] == '\r') && S[i] != e)
                ++i;  // an escaped line break and its pair (no line read holds one)
            chopLimit = Text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = Text.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted)
                ChopBlanks(Text, chopLimit);
            if (!isList) {
                isList = true;
                List.clear();
            }
            List.append(Text);
            Text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = Text.size();
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && S[j] != '\\' && S[j] != '"' && S[j] != ',')
            ++j;
        Text += FromUtf8(S.sliced(i, j - i));
        i = j;
    }
    if (!quoted)
        ChopBlanks(Text, chopLimit);
    if (isList)
        List.append(Text);
    return isList;
}

// The next line of Data from Pos: [LineStart, LineStart + LineLen), with
// the place of its first "=" outside quotes (or -1). A comment (";" first)
// is a line of its own, to the line break; a ";" outside quotes ends a
// line, so does a line break, inside quotes as well (an unbalanced quote
// ends at its line: no writer puts a line break into a value unescaped),
// and a backslash before a line break too: it never joins the next line.
bool NextLine(QByteArrayView Data, qsizetype& Pos, qsizetype& LineStart, qsizetype& LineLen, qsizetype& EqualsPos)
{
    const qsizetype n = Data.size();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    bool inQuotes = false;
    EqualsPos = -1;
    LineStart = Pos;
    while (LineStart < n && isSpace(Data[LineStart]))
        ++LineStart;
    qsizetype i = LineStart;
    if (i < n && Data[i] == ';') {
        while (i < n && Data[i] != '\n' && Data[i] != '\r')
            ++i;
        Pos = i;
        LineLen = i - LineStart;
        return true;
    }
    while (i < n) {
        const char c = Data[i++];
        if (c == '=') {
            if (!inQuotes && EqualsPos < 0)
                EqualsPos = i - 1;
        } else if (c == '\n' || c == '\r') {
            --i;
            break;
        } else if (c == '\\') {
            // An escaped character; a backslash at the end of a line is
            // kept in it and never joins the next line to it (a value
            // edited by hand that ends in one would swallow the next value
            // or section).
            if (i < n && Data[i] != '\n' && Data[i] != '\r')
                ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';' && !inQuotes) {
            --i;
            break;
        }
    }
    Pos = i;
    LineLen = i - LineStart;
    return LineLen > 0;
}

QStringList SplitPath(const QString& Path)
{
    return Path.split(u'/', Qt::SkipEmptyParts);
}

}  // namespace

// ---------------------------------------------------------------- the tree

bool TRegStore::TKey::HasValues() const
{
    if (!Values.empty())
        return true;
    for (const auto& k : Keys)
        if (k.second->HasValues())
            return true;
    return false;
}

TRegStore::TRegStore() = default;
TRegStore::~TRegStore() = default;

const TRegStore::TKey* TRegStore::Find(const QStringList& Path) const
{
    const TKey* k = &FRoot;
    for (const QString& part : Path) {
        if (part.isEmpty())
            continue;
        const auto it = k->Keys.find(Fold(part));
        if (it == k->Keys.end())
            return nullptr;
        k = it->second.get();
    }
    return k;
}

TRegStore::TKey* TRegStore::Make(const QStringList& Path)
{
    if (Path.size() - Path.count(QString()) > MaxDepth)
        return nullptr;
    TKey* k = &FRoot;
    for (const QString& part : Path) {
        if (part.isEmpty())
            continue;
        std::unique_ptr<TKey>& child = k->Keys[Fold(part)];
        if (!child) {
            child = std::make_unique<TKey>();
            child->Name = part;
        }
        k = child.get();
    }
    return k;
}

const TRegStore::TEntry* TRegStore::Value(const TKey* Key, const QString& Name)
{
    if (!Key)
        return nullptr;
    const auto it = Key->Values.find(Fold(Name));
    return it == Key->Values.end() ? nullptr : &it->second;
}

void TRegStore::Set(TKey* Key, const QString& Name, const QByteArray& Raw)
{
    TEntry& e = Key->Values[Fold(Name)];
    if (e.Name.isEmpty()) {
        e.Name = Name;
        e.Pos = FNextPos++;
    }
    e.Raw = Raw;
}

bool TRegStore::Remove(TKey* Key, const QString& Name)
{
    return Key && Key->Values.erase(Fold(Name)) > 0;
}

void TRegStore::Clear(TKey* Key)
{
    Key->Values.clear();
    Key->Keys.clear();
}

QStringList TRegStore::ValueNames(const TKey* Key)
{
    QStringList names;
    if (Key)
        for (const auto& e : Key->Values)
            names << e.second.Name;
    names.sort();
    return names;
}

QStringList TRegStore::KeyNames(const TKey* Key)
{
    QStringList names;
    if (Key)
        for (const auto& k : Key->Keys)
            if (k.second->HasValues())
                names << k.second->Name;
    names.sort();
    return names;
}

// ---------------------------------------------------------------- values

QByteArray TRegStore::EncodeString(const QString& S)
{
    QByteArray out;
    // A string that begins with "@" is told from the typed forms by a
    // second "@".
    AppendEscapedString(out, S.startsWith(u'@') ? u'@' + S : S, false);
    return out;
}

QByteArray TRegStore::EncodeBytes(const QByteArray& B)
{
    QString text = QStringLiteral("@ByteArray(");
    text += QLatin1String(B);
    text += u')';
    QByteArray out;
    AppendEscapedString(out, text, true);
    return out;
}

QByteArray TRegStore::EncodeInteger(int64_t I)
{
    return QByteArray::number(qlonglong(I));
}

QByteArray TRegStore::Canonical(QByteArrayView Raw)
{
    // The typed forms keep bytes above ASCII as "\x.." escapes, as the
    // bytes' encoder writes them.
    auto typed = [](const QString& S) { return S.startsWith(u'@') && !S.startsWith(QLatin1String("@@")); };
    QString text;
    QStringList list;
    QByteArray out;
    if (UnescapeValue(Raw, text, list)) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ", ";
            AppendEscapedString(out, list.at(i), typed(list.at(i)));
        }
        return out;
    }
    AppendEscapedString(out, text, typed(text));
    return out;
}

TRegStore::TValue TRegStore::Decode(const QByteArray& Raw)
{
    TValue v;
    QString text;
    QStringList list;
    if (UnescapeValue(Raw, text, list)) {
        for (QString& s : list) {
            if (!s.startsWith(u'@'))
                continue;
            if (s.size() < 2 || s.at(1) != u'@')
                return v;  // a list of typed values
            s.remove(0, 1);
        }
        v.Kind = TValue::kStringList;
        v.List = list;
        return v;
    }
    if (text.startsWith(u'@')) {
        if (text.endsWith(u')')) {
            if (text.startsWith(QLatin1String("@ByteArray("))) {
                v.Kind = TValue::kBytes;
                v.Bytes = QStringView(text).sliced(11).chopped(1).toLatin1();
                return v;
            }
            if (text.startsWith(QLatin1String("@String("))) {
                v.Kind = TValue::kString;
                v.Text = QStringView(text).sliced(8).chopped(1).toString();
                return v;
            }
            for (const char* typed : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("})
                if (text.startsWith(QLatin1String(typed)))
                    return v;
            if (text == QLatin1String("@Invalid()"))
                return v;
        }
        if (text.startsWith(QLatin1String("@@")))
            text.remove(0, 1);
    }
    v.Kind = TValue::kString;
    v.Text = text;
    return v;
}

// ---------------------------------------------------------------- the file

void TRegStore::Parse(const QByteArray& Text)
{
    Clear(&FRoot);
    FProblems.clear();
    FKept.clear();
    QByteArrayView data(Text);
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    // A name of a refused section or value in a message: its start.
    auto shortName = [](const QStringList& APath) {
        QString n = APath.mid(0, 4).join(u'/');
        return APath.size() > 4 ? n + QStringLiteral("/...") : n;
    };
    QStringList section;
    bool sectionRefused = false;
    qsizetype pos = 0, lineStart = 0, lineLen = 0, equalsPos = -1;
    int64_t place = 0;
    // A line that holds no value is kept as it was, blanks before it
    // included (a backslash at its end is left out: a reader that joins a
    // line ending in one, as earlier releases did, would join the next line
    // written after it). A line that would hold nothing but blanks then
    // (a lone backslash) keeps its backslash, escaped: a blank line is no
    // line to read back, and the save's check would miss it.
    auto keep = [&](qsizetype Floor, QByteArrayView Line) {
        qsizetype start = lineStart;
        while (start > Floor && (data[start - 1] == ' ' || data[start - 1] == '\t'))
            --start;
        QByteArray text = data.sliced(start, lineStart + Line.size() - start).toByteArray();
        if (!Line.startsWith(';')) {
            qsizetype backslashes = 0;
            while (backslashes < text.size() && text.at(text.size() - 1 - backslashes) == '\\')
                ++backslashes;
            if (backslashes % 2 && QByteArrayView(text).chopped(1).trimmed().isEmpty())
                text += '\\';
            else if (backslashes % 2)
                text.chop(1);
        }
        FKept.push_back({section.isEmpty() ? QString() : section.front(), place++, std::move(text)});
    };
    for (qsizetype from = pos; NextLine(data, pos, lineStart, lineLen, equalsPos); from = pos) {
        const QByteArrayView line = data.sliced(lineStart, lineLen);
        if (line.startsWith(';')) {
            if (!sectionRefused)
                keep(from, line);
            continue;
        }
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0)
                close = line.size();
            const QByteArrayView name = line.sliced(1, close - 1).trimmed();
            sectionRefused = false;
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QStringList{QString::fromLatin1(name.sliced(1))};
            else
                section = SplitPath(UnescapeName(name));
            if (section.size() > MaxDepth) {
                FProblems << QStringLiteral("The section [%1] is nested %2 keys deep (at most %3): its values are "
                                            "left out.")
                                 .arg(shortName(section))
                                 .arg(section.size())
                                 .arg(MaxDepth);
                sectionRefused = true;
                section.clear();
            }
            continue;
        }
        if (sectionRefused)
            continue;
        if (equalsPos < 0) {
            keep(from, line);  // no value
            continue;
        }
        QStringList path = section + SplitPath(UnescapeName(line.first(equalsPos - lineStart).trimmed()));
        if (path.size() == section.size()) {
            keep(from, line);  // no name
            continue;
        }
        const QString name = path.takeLast();
        TKey* key = Make(path);
        if (!key) {
            FProblems << QStringLiteral("The value %1 is nested %2 keys deep (at most %3): it is left out.")
                             .arg(shortName(path + QStringList{name}))
                             .arg(path.size())
                             .arg(MaxDepth);
            continue;
        }
        TEntry& e = key->Values[Fold(name)];
        if (e.Name.isEmpty()) {
            e.Name = name;
            e.Pos = place++;
        }
        // Never the text as read: written back, it could take the lines
        // after it into its quotes.
        e.Raw = Canonical(line.sliced(equalsPos - lineStart + 1));
    }
}

bool TRegStore::SameValues(const TRegStore& Other, QString& Difference) const
{
    Difference.clear();
    // Key by key, without recursion (the depth is limited, the walk is
    // not the stack's).
    struct TPair {
        const TKey* Mine;
        const TKey* Theirs;
        QString Path;
    };
    std::vector<TPair> todo{{&FRoot, &Other.FRoot, QString()}};
    while (!todo.empty()) {
        TPair p = std::move(todo.back());
        todo.pop_back();
        auto name = [&](const QString& AName) { return p.Path.isEmpty() ? AName : p.Path + u'/' + AName; };
        static const TKey kNone;
        const TKey& a = p.Mine ? *p.Mine : kNone;
        const TKey& b = p.Theirs ? *p.Theirs : kNone;
        for (const auto& [folded, e] : a.Values) {
            const auto it = b.Values.find(folded);
            if (it == b.Values.end() || it->second.Raw != e.Raw) {
                Difference = name(e.Name);
                return false;
            }
        }
        for (const auto& [folded, e] : b.Values) {
            if (a.Values.find(folded) == a.Values.end()) {
                Difference = name(e.Name);
                return false;
            }
        }
        for (const auto& [folded, k] : a.Keys) {
            const auto it = b.Keys.find(folded);
            todo.push_back({k.get(), it == b.Keys.end() ? nullptr : it->second.get(), name(k->Name)});
        }
        for (const auto& [folded, k] : b.Keys)
            if (a.Keys.find(folded) == a.Keys.end())
                todo.push_back({nullptr, k.get(), name(k->Name)});
    }
    // The lines kept, section by section, in their order.
    auto bySection = [](const std::vector<TKeptLine>& Lines) {
        std::vector<const TKeptLine*> v;
        for (const TKeptLine& k : Lines)
            v.push_back(&k);
        std::stable_sort(v.begin(), v.end(), [](const TKeptLine* x, const TKeptLine* y) {
            return Fold(x->Section) < Fold(y->Section);
        });
        return v;
    };
    const auto mine = bySection(FKept), theirs = bySection(Other.FKept);
    for (size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        if (i >= mine.size() || i >= theirs.size() || mine[i]->Text != theirs[i]->Text ||
            Fold(mine[i]->Section) != Fold(theirs[i]->Section)) {
            const TKeptLine* k = i < mine.size() ? mine[i] : theirs[i];
            Difference = QStringLiteral("[%1] line \"%2\"")
                             .arg(k->Section.isEmpty() ? QStringLiteral("General") : k->Section,
                                  QString::fromUtf8(k->Text.left(40)));
            return false;
        }
    }
    return true;
}

QByteArray TRegStore::Text() const
{
    struct TLine {
        int64_t Pos;
        QString Section;  // the top-level key, "" for the root
        QString Name;     // the rest of the path and the value's name, "/"-separated
        const QByteArray* Raw;
        const QByteArray* Kept = nullptr;  // a line that holds no value, in place of Name and Raw
    };
    std::vector<TLine> lines;
    struct TWalk {
        static void Run(const TKey& k, const QString& top, const QString& prefix, std::vector<TLine>& out)
        {
            for (const auto& [folded, e] : k.Values)
                out.push_back({e.Pos, top, prefix + e.Name, &e.Raw});
            for (const auto& c : k.Keys)
                Run(*c.second, top, prefix + c.second->Name + u'/', out);
        }
    };
    for (const auto& [folded, e] : FRoot.Values)
        lines.push_back({e.Pos, QString(), e.Name, &e.Raw});
    for (const auto& c : FRoot.Keys)
        TWalk::Run(*c.second, c.second->Name, QString(), lines);
    for (const TKeptLine& k : FKept)
        lines.push_back({k.Pos, k.Section, QString(), nullptr, &k.Text});
    std::sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) { return a.Pos < b.Pos; });

    // Sections in the order of their first line, each with its lines in order.
    std::vector<QString> order;
    std::map<QString, std::vector<const TLine*>> sections;  // by folded name
    for (const TLine& l : lines) {
        auto& s = sections[Fold(l.Section)];
        if (s.empty())
            order.push_back(Fold(l.Section));
        s.push_back(&l);
    }
    QByteArray out;
    for (size_t i = 0; i < order.size(); ++i) {
        const auto& s = sections[order[i]];
        QByteArray head;
        AppendEscapedName(head, s.front()->Section);
        if (head.isEmpty())
            head = "[General]";
        else if (head.compare("general", Qt::CaseInsensitive) == 0)
            head = "[%General]";
        else
            head = '[' + head + ']';
        if (i != 0)
            out += '\n';
        out += head + '\n';
        for (const TLine* l : s) {
            if (l->Kept) {
                out += *l->Kept;
                out += '\n';
                continue;
            }
            AppendEscapedName(out, l->Name);
            out += '=';
            out += *l->Raw;
            out += '\n';
        }
    }
    return out;
}
