#include "diagram/msexcel.h"

#include <tuple>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <cstring>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "base/fileclas.h"
#include "base/genutils.h"
#include "base/safefile.h"
#include "base/streams.h"
#include "base/ui/fmwait.h"
#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"

#include <xlsxwriter.h>
#include <zlib.h>

QString SExcelWriteFailed =
    QStringLiteral("The workbook file could not be written:\n%1\n\nCannot export any data to the spreadsheet.");
QString SExcelNoTempFolder = QStringLiteral("There is no private temporary folder to write the workbook in.");
QString SExcelWaitCaption = QStringLiteral("Please wait");
QString SExcelWaitHeader = QStringLiteral("Exporting \"%1\" to a workbook...");
QString SExcelStageCells = QStringLiteral("Writing the cells");
QString SExcelStageClose = QStringLiteral("Compressing the workbook");
QString SExcelStageNumbers = QStringLiteral("Finishing the workbook");
QString SExcelStageCopy = QStringLiteral("Copying the workbook into the export folder");
QString SExcelStageWaiting = QStringLiteral("Waiting for the export cancelled before to end");
QString SExcelFinishHeader = QStringLiteral("Finishing the export that was cancelled...");
QString SExcelTextNotes =
    QStringLiteral("The workbook was written to\n%1\n\nSome of its texts held characters a workbook cannot hold, or more "
                   "than a cell holds, and were changed:\n%2");
QString SExcelNoProgram = QStringLiteral(
    "The workbook was written to\n%1\n\nNo program is registered to open .xlsx files. Please open the file with "
    "your spreadsheet program.");

namespace {

QString exportFolderOverride;

// --- the numbers of the written sheets ------------------------------------
//
// The library writes every number with 16 significant digits, so a value
// such as 8.2 (whose binary neighbour is 8.19999999999999929) stands in the
// file as "8.199999999999999". The number cells are written again in the
// shortest form that reads back as the same value ("8.2"): a constant-memory
// sheet's as the library writes its rows out (TRowFilter, below), a sheet
// kept in memory's after the workbook is written. That rewrite copies the
// archive member by member; only the sheets are inflated, rewritten and
// deflated again, in blocks, so a large sheet never sits in memory whole. The sheets are deflated at
// zlib's fastest level: the rewrite then takes about an eighth of the
// export's time (bench/bench_workbook.cpp), at the default level a quarter.

uint16_t Le16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }
uint32_t Le32(const char* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }
void Put16(char* p, uint32_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8 & 0xFF);
}
void Put32(char* p, uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// The cell's start tag is that of a number: no type, or type "n".
bool NumberCellTag(std::string_view Tag)
{
    const size_t t = Tag.find(" t=\"");
    return t == std::string_view::npos || Tag.substr(t + 4, 2) == "n\"";
}

// The row and column (from 1) of a cell's start tag, from its reference
// ("B4"); false without one.
bool CellPosition(std::string_view Tag, int& Row, int& Col)
{
    const size_t r = Tag.find(" r=\"");
    if (r == std::string_view::npos)
        return false;
    size_t i = r + 4;
    Col = Row = 0;
    for (; i < Tag.size() && Tag[i] >= 'A' && Tag[i] <= 'Z' && Col <= TMSExcel::MaxColumns; ++i)
        Col = Col * 26 + (Tag[i] - 'A' + 1);
    for (; i < Tag.size() && Tag[i] >= '0' && Tag[i] <= '9' && Row <= TMSExcel::MaxRows; ++i)
        Row = Row * 10 + (Tag[i] - '0');
    return i < Tag.size() && Tag[i] == '"' && Col >= 1 && Col <= TMSExcel::MaxColumns && Row >= 1 &&
           Row <= TMSExcel::MaxRows;
}

// The shortest text of a cell's number: of the value the cell was written
// with when Value holds it, else of the number the cell's text stands for;
// the text itself when that is no finite number.
std::string ShortestNumber(std::string_view Text, const double* Value)
{
    double v = 0;
    if (Value && std::isfinite(*Value)) {
        v = *Value;
    } else {
        const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
        if (ec != std::errc() || end != Text.data() + Text.size() || !std::isfinite(v))
            return std::string(Text);
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string out(buf, r.ptr);
    for (char& c : out)
        if (c == 'e')
            c = 'E';
    return out;
}

// The cells this process has written into sheets and the number cells it
// has rewritten (see TExcelWorkbook::CellsDone).
std::atomic<int64_t> gCellsDone{0};

// Whether the library's text of a number cell stands for Value: the value
// itself (mostly its 16 significant digits read back as it), or else its
// 16 significant digits as the library writes them (which for the largest
// doubles stand for no finite number).
bool SameNumber(std::string_view Text, double Value)
{
    double t = 0;
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), t);
    const bool number = ec == std::errc() && end == Text.data() + Text.size() && std::isfinite(t);
    if (number && t == Value)
        return true;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 16);
    const std::string_view digits16(buf, size_t(r.ptr - buf));
    if (std::equal(Text.begin(), Text.end(), digits16.begin(), digits16.end(),
                   [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
        return true;
    double rounded = 0;
    return number && std::from_chars(buf, r.ptr, rounded).ec == std::errc() && t == rounded;
}

// The name of a cell ("B4") from its row and column (from 1).
QString CellName(int Row, int Col)
{
    QString letters;
    for (int c = Col; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(Row);
}

// What a rewrite of number cells found that does not agree with the values
// the cells were written with; the first disagreement ends the export.
struct TNumberCheck {
    QString Failure;
    void Fail(const QString& Why)
    {
        if (Failure.isEmpty())
            Failure = Why;
    }
};

// Rewrites the number cells of Text into Out, up to the last complete cell
// unless Final, from the values of Source where it has them; returns how
// many characters were used. With Check every number is written from a
// value of Source, which must hold one for each number cell and agree with
// the library's own text of it; a cell that does not is told to Check.
size_t RewriteCells(std::string_view Text, bool Final, std::string& Out, const TSheetNumberSource* Source,
                    TNumberCheck* Check = nullptr)
{
    size_t pos = 0;
    while (true) {
        const size_t c = Text.find("<c ", pos);
        const size_t tagEnd = c == std::string_view::npos ? c : Text.find('>', c);
        const size_t close = tagEnd == std::string_view::npos ? tagEnd : Text.find("</c>", tagEnd);
        if (tagEnd == std::string_view::npos || (close == std::string_view::npos && Text[tagEnd - 1] != '/')) {
            // the rest, but a cell begun (or "<c" cut off) waits for more
            size_t keep = Text.size();
            if (!Final)
                keep = c != std::string_view::npos ? c : std::max(pos, Text.size() - std::min<size_t>(Text.size(), 2));
            Out.append(Text.substr(pos, keep - pos));
            return keep;
        }
        Out.append(Text.substr(pos, tagEnd + 1 - pos));
        pos = tagEnd + 1;
        if (Text[tagEnd - 1] == '/')
            continue;  // an empty cell
        const std::string_view inner = Text.substr(pos, close - pos);
        if (NumberCellTag(Text.substr(c, tagEnd - c)) && inner.starts_with("<v>") && inner.ends_with("</v>") &&
            inner.find('<', 3) == inner.size() - 4) {
            double value = 0;
            int row = 0, col = 0;
            const bool placed = CellPosition(Text.substr(c, tagEnd - c), row, col);
            const bool known = Source && *Source && placed && (*Source)(row, col, value);
            const std::string_view text = inner.substr(3, inner.size() - 7);
            if (Check && !known)
                Check->Fail(QStringLiteral("The spreadsheet library wrote a number (%1) into cell %2, where this "
                                           "program wrote none.")
                                .arg(QString::fromLatin1(text.data(), qsizetype(text.size())),
                                     placed ? CellName(row, col) : QStringLiteral("?")));
            else if (Check && !SameNumber(text, value))
                Check->Fail(QStringLiteral("The spreadsheet library wrote cell %1 as \"%2\", which is not the "
                                           "number %3 written there.")
                                .arg(CellName(row, col), QString::fromLatin1(text.data(), qsizetype(text.size())),
                                     QString::fromStdString(ShortestNumber({}, &value))));
            Out += "<v>";
            Out += ShortestNumber(text, known ? &value : nullptr);
            Out += "</v>";
            gCellsDone.fetch_add(1, std::memory_order_relaxed);
        } else {
            Out.append(inner);
        }
        Out += "</c>";
        pos = close + 4;
    }
}

class TMemberRewriter {
public:
    // The longest piece of a sheet held back waiting for the end of a cell:
    // a number cell is a few dozen characters, so a longer one is no number
    // and goes on as it is.
    static constexpr size_t MaxPending = 1 << 20;

    // Going, when given, is told the bytes of the member read so far after
    // every block; when it returns false the rewrite stops (Stopped).
    // With Check, each number is checked against the value Source gives
    // for its cell, and the first disagreement stops the rewrite.
    TMemberRewriter(QFile& In, QFile& Out, const TSheetNumberSource* Source,
                    const std::function<bool(uint64_t Read)>& Going = {}, TNumberCheck* Check = nullptr)
        : FIn(In), FOut(Out), FSource(Source), FGoing(Going), FCheck(Check)
    {
    }
    bool Stopped() const { return FStopped; }
    // Copies Size bytes of deflated sheet from the input to the output with
    // its number cells rewritten; CRC and sizes of the new member. Memory
    // stays bounded whatever the sheet inflates to: every inflated block is
    // rewritten and deflated before the next. False when the member cannot
    // be read (Written stays true) or the output cannot be written (Written
    // false).
    bool Rewrite(uint64_t Size, uint32_t& Crc, uint64_t& Packed, uint64_t& Plain, bool& Written)
    {
        Written = true;
        z_stream inf{}, def{};
        if (inflateInit2(&inf, -MAX_WBITS) != Z_OK)
            return false;
        if (deflateInit2(&def, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            inflateEnd(&inf);
            return false;
        }
        bool ok = true, ended = false;
        Crc = uint32_t(crc32(0, nullptr, 0));
        Packed = Plain = 0;
        std::string pending, rewritten;
        QByteArray in;
        std::vector<char> plain(1 << 18), packed(1 << 18);
        const uint64_t total = Size;
        const auto deflateOut = [&](int Flush) {
            Crc = uint32_t(crc32(Crc, reinterpret_cast<const Bytef*>(rewritten.data()), uInt(rewritten.size())));
            Plain += rewritten.size();
            def.next_in = reinterpret_cast<Bytef*>(rewritten.data());
            def.avail_in = uInt(rewritten.size());
            int r = Z_OK;
            do {
                def.next_out = reinterpret_cast<Bytef*>(packed.data());
                def.avail_out = uInt(packed.size());
                r = deflate(&def, Flush);
                const qint64 n = qint64(packed.size() - def.avail_out);
                if (r == Z_STREAM_ERROR)
                    return false;
                if (FOut.write(packed.data(), n) != n) {
                    Written = false;
                    return false;
                }
                Packed += uint64_t(n);
            } while (def.avail_out == 0 || (Flush == Z_FINISH && r != Z_STREAM_END));
            rewritten.clear();
            // a member beyond the sizes of a plain archive is not written
            return Plain <= 0xFFFFFFF0u && Packed <= 0xFFFFFFF0u;
        };
        while (ok && !ended && Size > 0) {
            in = FIn.read(qint64(std::min<uint64_t>(Size, 1 << 20)));
            if (in.isEmpty()) {
                ok = false;
                break;
            }
            Size -= uint64_t(in.size());
            inf.next_in = reinterpret_cast<Bytef*>(in.data());
            inf.avail_in = uInt(in.size());
            do {
                inf.next_out = reinterpret_cast<Bytef*>(plain.data());
                inf.avail_out = uInt(plain.size());
                const int r = inflate(&inf, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
                    ok = false;
                    break;
                }
                pending.append(plain.data(), plain.size() - inf.avail_out);
                ended = r == Z_STREAM_END;
                pending.erase(0, RewriteCells(pending, false, rewritten, FSource, FCheck));
                if (FCheck && !FCheck->Failure.isEmpty()) {
                    ok = false;
                    break;
                }
                if (pending.size() > MaxPending) {
                    rewritten += pending;
                    pending.clear();
                }
                ok = deflateOut(Z_NO_FLUSH);
                if (ok && FGoing && !FGoing(total - Size - inf.avail_in)) {
                    FStopped = true;
                    ok = false;
                }
            } while (ok && inf.avail_out == 0 && !ended);
        }
        if (ok && ended) {
            RewriteCells(pending, true, rewritten, FSource, FCheck);
            ok = (!FCheck || FCheck->Failure.isEmpty()) && deflateOut(Z_FINISH);
        }
        inflateEnd(&inf);
        deflateEnd(&def);
        return ok && ended;
    }

private:
    QFile& FIn;
    QFile& FOut;
    const TSheetNumberSource* FSource;
    std::function<bool(uint64_t)> FGoing;
    TNumberCheck* FCheck;
    bool FStopped = false;
};

// The sheet number n of a member "xl/worksheets/sheet<n>.xml"; 0 for none.
size_t SheetNumber(std::string_view Name)
{
    Name.remove_prefix(std::min(Name.size(), std::string_view("xl/worksheets/sheet").size()));
    size_t n = 0;
    const auto [end, ec] = std::from_chars(Name.data(), Name.data() + Name.size(), n);
    return ec == std::errc() && std::string_view(end, size_t(Name.data() + Name.size() - end)) == ".xml" ? n : 0;
}

// WriteShortestNumbers into Output (begun here when the archive is
// understood); with Commit false the new file stays there uncommitted
// (Rewritten tells whether it was written), else it is renamed over Name.
// With Check every number cell of a sheet with a source must have its
// value there, agreeing with the library's text: the first that does not
// ends the rewrite (false, Check tells why, nothing written).
bool ShortestNumbersInto(const QString& Name, QString& Error, const std::vector<TSheetNumberSource>& Sheets,
                         const TExportStep& Going, TSafeOutput& output, bool Commit, bool& Rewritten,
                         TNumberCheck* Check = nullptr)
{
    Rewritten = false;
    QFile in(Name);
    if (!in.open(QIODevice::ReadOnly))
        return Error = in.errorString(), false;
    const qint64 size = in.size();
    const qint64 tail = std::min<qint64>(size, 22 + 65535);
    if (!in.seek(size - tail))
        return true;
    const QByteArray end = in.read(tail);
    if (end.size() != tail)
        return true;
    // The end record is the one whose comment reaches exactly to the end of
    // the file. A comment that holds another such record makes the archive
    // ambiguous: it is left as it is.
    qsizetype e = -1;
    int found = 0;
    for (qsizetype at = end.size() - 22; at >= 0; --at)
        if (Le32(end.constData() + at) == 0x06054b50 && at + 22 + Le16(end.constData() + at + 20) == end.size()) {
            e = at;
            ++found;
        }
    if (found != 1)
        return true;
    const char* eocd = end.constData() + e;
    const qint64 eocdAt = size - tail + e;
    const uint32_t entries = Le16(eocd + 10), cdSize = Le32(eocd + 12), cdOffset = Le32(eocd + 16);
    // One disk, every entry on it, the directory right before the end record.
    if (Le16(eocd + 4) != 0 || Le16(eocd + 6) != 0 || Le16(eocd + 8) != entries || entries == 0 ||
        entries == 0xFFFF || cdOffset == 0xFFFFFFFF || qint64(cdOffset) + cdSize != eocdAt)
        return true;
    if (!in.seek(cdOffset))
        return true;
    const QByteArray cd = in.read(cdSize);
    if (cd.size() != qint64(cdSize))
        return true;

    // The whole archive is checked before anything is written: exactly the
    // directory's count of records fill the directory, and the members lie
    // one after the other from the start of the file up to the directory,
    // each local header matching its record.
    struct TMember {
        qsizetype CentralAt, CentralSize;
        uint32_t LocalAt, PackedSize;
        uint16_t Flags;
    };
    std::vector<TMember> members;
    {
        qsizetype at = 0;
        qint64 next = 0;   // where the next member must begin
        for (uint32_t n = 0; n < entries; ++n) {
            if (at + 46 > cd.size() || Le32(cd.constData() + at) != 0x02014b50)
                return true;
            const char* c = cd.constData() + at;
            const qsizetype centralSize = 46 + Le16(c + 28) + Le16(c + 30) + Le16(c + 32);
            if (at + centralSize > cd.size())
                return true;
            const uint32_t packedSize = Le32(c + 20), localAt = Le32(c + 42);
            const uint16_t flags = Le16(c + 8);
            const qint64 gap = qint64(localAt) - next;
            if (packedSize == 0xFFFFFFFF || Le32(c + 24) == 0xFFFFFFFF || localAt == 0xFFFFFFFF ||
                !(gap == 0 || (n > 0 && (members.back().Flags & 8) && (gap == 12 || gap == 16))))
                return true;
            char local[30];
            if (!in.seek(localAt) || in.read(local, 30) != 30 || Le32(local) != 0x04034b50 ||
                Le16(local + 26) != Le16(c + 28) || Le16(local + 8) != Le16(c + 10))
                return true;
            const QByteArray localName = in.read(Le16(local + 26));
            if (localName != QByteArray(c + 46, Le16(c + 28)))
                return true;
            next = qint64(localAt) + 30 + Le16(local + 26) + Le16(local + 28) + packedSize;
            if (next > cdOffset)
                return true;
            members.push_back({at, centralSize, localAt, packedSize, flags});
            at += centralSize;
        }
        const qint64 gap = qint64(cdOffset) - next;
        if (at != cd.size() || !(gap == 0 || ((members.back().Flags & 8) && (gap == 12 || gap == 16))))
            return true;
    }

    // The new file is written beside the workbook and renamed over it when
    // complete (the workbook lies in the private temporary folder).
    if (!output.Begin())
        return Error = output.ErrorText(), false;
    QFile out;
    if (!out.open(output.Handle(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
        return Error = out.errorString(), false;
    QByteArray newCd;
    bool ok = true, readable = true, stopped = false;
    // the bytes of the archive read so far
    const auto going = [&](uint64_t Read) {
        if (Going && !Going(double(Read) / double(std::max<qint64>(1, size))))
            stopped = true;
        return !stopped;
    };
    for (const TMember& m : members) {
        if (!ok || !readable || !going(m.LocalAt))
            break;
        QByteArray central = cd.mid(m.CentralAt, m.CentralSize);
        char* c = central.data();
        const std::string_view name(c + 46, Le16(c + 28));
        char local[30];
        if (!in.seek(m.LocalAt) || in.read(local, 30) != 30) {
            readable = false;
            break;
        }
        const QByteArray localNameExtra = in.read(Le16(local + 26) + Le16(local + 28));
        if (localNameExtra.size() != Le16(local + 26) + Le16(local + 28)) {
            readable = false;
            break;
        }
        const qint64 newAt = out.pos();
        if (newAt > 0xFFFFFFF0LL) {
            readable = false;
            break;
        }
        // no data descriptor after the member: its sizes stand in both headers
        Put16(local + 6, Le16(local + 6) & ~8u);
        Put16(c + 8, Le16(c + 8) & ~8u);
        for (int i = 0; i < 12; ++i)
            local[14 + i] = c[16 + i];
        ok = out.write(local, 30) == 30 && out.write(localNameExtra) == localNameExtra.size();
        const bool sheet = name.starts_with("xl/worksheets/sheet") && name.ends_with(".xml") && Le16(c + 10) == 8;
        if (ok && sheet) {
            uint32_t crc = 0;
            uint64_t packed = 0, plain = 0;
            bool written = true;
            const size_t number = SheetNumber(name);
            const TSheetNumberSource* source = number >= 1 && number <= Sheets.size() ? &Sheets[number - 1] : nullptr;
            const uint32_t at = m.LocalAt;
            const std::function<bool(uint64_t)> memberGoing = [&going, at](uint64_t Read) {
                return going(at + Read);
            };
            TMemberRewriter rewriter(in, out, source, Going ? memberGoing : std::function<bool(uint64_t)>(),
                                     source && *source ? Check : nullptr);
            if (!rewriter.Rewrite(m.PackedSize, crc, packed, plain, written)) {
                ok = written;
                readable = false;
                break;
            }
            Put32(c + 16, crc);
            Put32(c + 20, uint32_t(packed));
            Put32(c + 24, uint32_t(plain));
            for (int i = 0; i < 12; ++i)
                local[14 + i] = c[16 + i];
            const qint64 after = out.pos();
            ok = out.seek(newAt) && out.write(local, 30) == 30 && out.seek(after);
        } else if (ok) {
            for (uint64_t left = m.PackedSize; ok && left > 0;) {
                const QByteArray block = in.read(qint64(std::min<uint64_t>(left, 1 << 20)));
                if (block.isEmpty()) {
                    readable = false;
                    break;
                }
                ok = out.write(block) == block.size();
                left -= uint64_t(block.size());
            }
        }
        Put32(c + 42, uint32_t(newAt));
        newCd += central;
    }
    if (stopped || (Check && !Check->Failure.isEmpty())) {
        out.close();
        in.close();
        output.Discard();
        if (!stopped)
            Error = Check->Failure;
        return false;
    }
    if (ok && readable) {
        // the end record with the archive's comment
        QByteArray eocdOut = end.mid(e);
        Put32(eocdOut.data() + 12, uint32_t(newCd.size()));
        Put32(eocdOut.data() + 16, uint32_t(out.pos()));
        ok = out.pos() <= 0xFFFFFFF0LL && out.write(newCd) == newCd.size() &&
             out.write(eocdOut) == eocdOut.size() && out.flush();
    }
    const QString reason = out.errorString();
    out.close();
    in.close();
    if (!readable) {
        output.Discard();
        return true;
    }
    if (!ok) {
        output.Discard();
        Error = reason;
        return false;
    }
    if (!Commit) {
        Rewritten = true;
        return true;
    }
    if (!output.Commit(true))
        return Error = output.ErrorText(), false;
    return true;
}

}  // namespace

bool WriteShortestNumbers(const QString& Name, QString& Error, const std::vector<TSheetNumberSource>& Sheets,
                          const TExportStep& Going)
{
    TSafeOutput output(Name);
    bool rewritten = false;
    return ShortestNumbersInto(Name, Error, Sheets, Going, output, true, rewritten);
}

namespace {

// The code points of a text; a surrogate without its partner as itself.
std::vector<char32_t> CodePoints(QStringView Text)
{
    std::vector<char32_t> out;
    out.reserve(size_t(Text.size()));
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, Text[i + 1]));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

// A code point the XML of a workbook cannot hold in any form: a surrogate
// (without its partner), U+FFFE and U+FFFF.
bool NotInXml(char32_t c) { return (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF; }

// A code point a sheet name may not hold: a control character, one of
// []:*?/\, or one XML cannot hold.
bool NotInSheetName(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("[]:*?/\\", int(c))) || NotInXml(c);
}

// 1 to 31 characters (code points), none of []:*?/\, a control character
// or one XML cannot hold, no apostrophe at either end: the rules of the
// spreadsheet's sheet names.
bool ValidSheetName(const QString& name)
{
    const std::vector<char32_t> chars = CodePoints(name);
    if (chars.empty() || chars.size() > LXW_SHEETNAME_MAX)
        return false;
    if (std::any_of(chars.begin(), chars.end(), NotInSheetName))
        return false;
    return !name.startsWith('\'') && !name.endsWith('\'');
}

// The characters a cell's text may have (the file format's limit, which the
// library checks on the text it is given).
constexpr size_t MaxCellText = 32767;

bool IsHexDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A character that stands as an escape of its own in the file ("_x0001_"):
// U+0000 (escaped here) and the control characters the library escapes
// (all but the tab and the line feed). Its escape begins with "_".
bool WrittenAsEscape(char32_t c) { return c < 0x20 && c != '\t' && c != '\n'; }

// The UTF-8 text the library is given for a cell's text, so that the cell
// reads back as Text. The library escapes control characters as the file
// format says ("_x0001_") but takes a C string and leaves the rest as it
// is: U+0000 is escaped here ("_x0000_"), and so is the "_" of a text that
// reads as such an escape ("_x0041_" as "_x005F_x0041_"). What XML cannot
// hold in any form (a surrogate without its partner, U+FFFE, U+FFFF) stands
// as U+FFFD, and a text beyond the format's 32767 characters is cut there;
// Note then says so.
QByteArray WorkbookText(QStringView Text, QString& Note)
{
    const std::vector<char32_t> chars = CodePoints(Text);
    std::u32string out;
    out.reserve(chars.size());
    std::vector<char32_t> replaced;
    bool cut = false;
    // the library counts the characters it is given, escapes included
    size_t length = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        std::u32string piece(1, chars[i]);
        if (chars[i] == 0) {
            piece = U"_x0000_";
        } else if (chars[i] == '_' && i + 6 < chars.size() && chars[i + 1] == 'x' && IsHexDigit(chars[i + 2]) &&
                   IsHexDigit(chars[i + 3]) && IsHexDigit(chars[i + 4]) && IsHexDigit(chars[i + 5]) &&
                   (chars[i + 6] == '_' || WrittenAsEscape(chars[i + 6]))) {
            // (also where the "_" that closes the escape is the first of a
            // character's own escape: "_x0041" and U+0001 are written
            // "_x0041_x0001_", which reads as "A" and "x0001_")
            piece = U"_x005F_";
        } else if (NotInXml(chars[i])) {
            if (std::find(replaced.begin(), replaced.end(), chars[i]) == replaced.end())
                replaced.push_back(chars[i]);
            piece = U"\uFFFD";
        }
        if (length + piece.size() > MaxCellText) {
            cut = true;
            break;
        }
        out += piece;
        length += piece.size();
    }
    QStringList notes;
    if (!replaced.empty()) {
        QStringList names;
        for (char32_t c : replaced)
            names << QStringLiteral("U+") + QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        notes << QStringLiteral("%1 replaced by U+FFFD").arg(names.join(QStringLiteral(", ")));
    }
    if (cut)
        notes << QStringLiteral("cut to %1 characters").arg(MaxCellText);
    Note = notes.join(QStringLiteral("; "));
    return QString::fromUcs4(out.data(), qsizetype(out.size())).toUtf8();
}

uint8_t BorderOf(TExcelBorder b)
{
    switch (b) {
    case TExcelBorder::xbThin: return LXW_BORDER_THIN;
    case TExcelBorder::xbMedium: return LXW_BORDER_MEDIUM;
    default: return LXW_BORDER_NONE;
    }
}

// The decimals of a "0.000" code; -1 for any other code.
int CodeDecimals(const QString& code)
{
    if (code == QLatin1String("0"))
        return 0;
    if (!code.startsWith(QLatin1String("0.")))
        return -1;
    for (int i = 2; i < code.size(); ++i)
        if (code[i] != '0')
            return -1;
    return int(code.size()) - 2;
}

// The characters of a number as its format shows it ("0.000": that many
// decimals, else 11 significant digits), counted without a string.
int NumberChars(double Value, const QString& Code)
{
    const int decimals = CodeDecimals(Code);
    char buf[400];
    const auto r = decimals >= 0 ? std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, decimals)
                                 : std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 11);
    return r.ec == std::errc() ? int(r.ptr - buf) : 24;
}

}  // namespace

// --- the rows of a constant-memory sheet ------------------------------------
//
// The library writes the rows of a constant-memory sheet into a row file of
// its own as each row is done, and copies that file into the sheet when the
// workbook is closed. The sheet puts a stream of its own between the library
// and that file: every cell that goes through it has its number written
// again as the shortest decimal of the value it was written with, which the
// sheet keeps only until the library has written its row out.
//
// The filter fails loudly, never silently: each number cell must come with
// the value written into it, the library's own text of it must stand for
// that value, and every value must come through by the time the library has
// gone on to a later row (or closed the workbook). Anything else (a library
// that writes its rows another way) ends the export with the reason, and
// the filter keeps no more values.
struct TRowFilter {
    struct TValue {
        uint32_t Row, Col;
        double Value;
    };
    FILE* Under = nullptr;   // the library's row file
    FILE* File = nullptr;    // the stream the library writes into
    bool Closed = false;
    std::string Pending, Out;
    std::vector<TValue> Values;   // of the rows not written out, in writing order
    bool Sorted = true;           // the values from Cursor on
    size_t Cursor = 0;            // the values before it were written out
    TSheetNumberSource Source;
    TNumberCheck Check;

    TRowFilter()
    {
        Source = [this](int Row, int Col, double& Value) { return Find(Row, Col, Value); };
    }
    bool Failed() const { return !Check.Failure.isEmpty(); }
    void Add(int Row, int Col, double Value)
    {
        if (Failed())
            return;
        const TValue v{uint32_t(Row), uint32_t(Col), Value};
        if (Values.size() > Cursor && std::pair(Values.back().Row, Values.back().Col) >= std::pair(v.Row, v.Col))
            Sorted = false;
        Values.push_back(v);
    }
    // The cells of the range hold no number any more (a text or a blank was
    // written over one).
    void Forget(int FirstRow, int FirstCol, int LastRow, int LastCol)
    {
        const auto inside = [=](const TValue& v) {
            return v.Row >= uint32_t(FirstRow) && v.Row <= uint32_t(LastRow) && v.Col >= uint32_t(FirstCol) &&
                   v.Col <= uint32_t(LastCol);
        };
        Values.erase(std::remove_if(Values.begin() + ptrdiff_t(Cursor), Values.end(), inside), Values.end());
    }
    // A value that did not come through where it should have.
    void Unseen(const TValue& v)
    {
        Check.Fail(QStringLiteral("The spreadsheet library wrote row %1 in a way this program cannot check (the "
                                  "number of cell %2 did not come through).")
                       .arg(v.Row)
                       .arg(CellName(int(v.Row), int(v.Col))));
        Values.clear();
        Values.shrink_to_fit();
        Cursor = 0;
        Sorted = true;
    }
    // The library goes on to row NewRow: the rows above, written out by now,
    // go through; their values are dropped, and one that did not come
    // through fails the filter.
    void Drain(int NewRow)
    {
        if (Closed)
            return;
        std::fflush(File);
        Values.erase(Values.begin(), Values.begin() + ptrdiff_t(Cursor));
        Cursor = 0;
        for (const TValue& v : Values)
            if (v.Row < uint32_t(NewRow)) {
                Unseen(v);
                break;
            }
    }
    // After the library's close: the reason the filter failed, or empty.
    QString Verdict()
    {
        if (!Failed() && Cursor < Values.size())
            Unseen(Values[Cursor]);
        return Check.Failure;
    }
    bool Find(int Row, int Col, double& Value)
    {
        if (Failed())
            return false;
        if (!Sorted) {
            // the last value written into a cell is the one it holds
            const auto from = Values.begin() + ptrdiff_t(Cursor);
            std::stable_sort(from, Values.end(), [](const TValue& a, const TValue& b) {
                return std::pair(a.Row, a.Col) < std::pair(b.Row, b.Col);
            });
            auto kept = from;
            for (auto it = from; it != Values.end(); ++it)
                if (kept != from && std::prev(kept)->Row == it->Row && std::prev(kept)->Col == it->Col)
                    *std::prev(kept) = *it;
                else
                    *kept++ = *it;
            Values.erase(kept, Values.end());
            Sorted = true;
        }
        // the cells go out in row and column order: the next value is this
        // cell's, or one of a later cell (a number this program did not
        // write, which the check tells); one of an earlier cell was passed by
        const auto key = std::pair(uint32_t(Row), uint32_t(Col));
        if (Cursor < Values.size() && std::pair(Values[Cursor].Row, Values[Cursor].Col) < key) {
            Unseen(Values[Cursor]);
            return false;
        }
        if (Cursor < Values.size() && std::pair(Values[Cursor].Row, Values[Cursor].Col) == key) {
            Value = Values[Cursor++].Value;
            return true;
        }
        return false;
    }
    bool Pass(bool Final)
    {
        Pending.erase(0, RewriteCells(Pending, Final, Out, &Source, &Check));
        if (Pending.size() > TMemberRewriter::MaxPending) {
            Out += Pending;
            Pending.clear();
        }
        const bool ok = Out.empty() || std::fwrite(Out.data(), 1, Out.size(), Under) == Out.size();
        Out.clear();
        return ok;
    }

    static ssize_t Write(void* Cookie, const char* Buffer, size_t Size)
    {
        auto* f = static_cast<TRowFilter*>(Cookie);
        f->Pending.append(Buffer, Size);
        return f->Pass(false) ? ssize_t(Size) : -1;
    }
    static ssize_t Read(void* Cookie, char* Buffer, size_t Size)
    {
        auto* f = static_cast<TRowFilter*>(Cookie);
        const size_t n = std::fread(Buffer, 1, Size, f->Under);
        return n == 0 && std::ferror(f->Under) ? -1 : ssize_t(n);
    }
    // The library rewinds the file to copy it into the sheet: what is
    // held back goes through first.
    static int Seek(void* Cookie, off64_t* Position, int Whence)
    {
        auto* f = static_cast<TRowFilter*>(Cookie);
        if (!f->Pass(true) || std::fflush(f->Under) != 0 || fseeko64(f->Under, *Position, Whence) != 0)
            return -1;
        *Position = ftello64(f->Under);
        return 0;
    }
    static int Close(void* Cookie)
    {
        auto* f = static_cast<TRowFilter*>(Cookie);
        const int r = f->Under ? std::fclose(f->Under) : 0;
        f->Under = nullptr;
        f->Closed = true;
        return r;
    }

    // Puts the filter between the sheet of the library and its row file.
    bool Attach(lxw_worksheet* Sheet)
    {
        if (!Sheet->optimize_tmpfile)
            return false;
        const cookie_io_functions_t io{&TRowFilter::Read, &TRowFilter::Write, &TRowFilter::Seek, &TRowFilter::Close};
        File = fopencookie(this, "w+", io);
        if (!File)
            return false;
        std::setvbuf(File, nullptr, _IOFBF, 1 << 16);
        Under = Sheet->optimize_tmpfile;
        if (Sheet->file == Sheet->optimize_tmpfile)
            Sheet->file = File;
        Sheet->optimize_tmpfile = File;
        return true;
    }
};

// What the library's close needs; shared by the workbook and the thread
// that closes it, and kept by that thread when a cancel abandons it.
struct TCloseState {
    lxw_workbook* Book = nullptr;
    int LibraryFd = -1;   // the descriptor of the temporary file the library opens by name
    std::vector<std::unique_ptr<TRowFilter>> Filters;
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Done = false;
    lxw_error Result = LXW_NO_ERROR;

    ~TCloseState()
    {
        // the streams of sheets the library never closed (a sheet without rows)
        for (auto& f : Filters)
            if (!f->Closed && f->File)
                std::fclose(f->File);
        if (LibraryFd >= 0)
            ::close(LibraryFd);
    }
    // Closes the workbook (the library frees it).
    void Run()
    {
        const lxw_error e = workbook_close(Book);
        Book = nullptr;
        std::lock_guard lock(Mutex);
        Result = e;
        Done = true;
        Ended.notify_all();
    }
    // Whether the close has ended, waiting at most Wait for it.
    bool WaitDone(std::chrono::milliseconds Wait)
    {
        std::unique_lock lock(Mutex);
        return Ended.wait_for(lock, Wait, [this] { return Done; });
    }
    // After the close: why the rows of a sheet cannot be trusted, or empty.
    QString Verdict()
    {
        for (auto& f : Filters)
            if (QString why = f->Verdict(); !why.isEmpty())
                return why;
        return {};
    }
};

namespace {

// The closes a cancel abandoned, each on its thread with what it needs. At
// most one runs at a time: a new export waits for it before it begins
// (WaitForAbandonedCloses), and the program waits for it, behind a wait
// window, when it ends (FinishCancelledExports); it is never left in the
// library while the program goes down.
struct TAbandonedCloses {
    struct TClose {
        std::thread Thread;
        std::shared_ptr<TCloseState> State;
    };
    std::mutex Mutex;
    std::vector<TClose> Closes;
    ~TAbandonedCloses() { Join(); }
    void Add(std::thread Thread, std::shared_ptr<TCloseState> State)
    {
        Reap();
        std::lock_guard lock(Mutex);
        Closes.push_back({std::move(Thread), std::move(State)});
    }
    // Joins the closes that have ended; the number still running.
    int Reap()
    {
        std::vector<TClose> ended;
        int running = 0;
        {
            std::lock_guard lock(Mutex);
            for (auto it = Closes.begin(); it != Closes.end();) {
                if (it->State->WaitDone(std::chrono::milliseconds(0))) {
                    ended.push_back(std::move(*it));
                    it = Closes.erase(it);
                } else {
                    ++running;
                    ++it;
                }
            }
        }
        for (TClose& c : ended)
            c.Thread.join();
        return running;
    }
    // Waits at most Wait for a running close to end; the number still running.
    int WaitSome(std::chrono::milliseconds Wait)
    {
        std::shared_ptr<TCloseState> first;
        {
            std::lock_guard lock(Mutex);
            if (!Closes.empty())
                first = Closes.front().State;
        }
        if (first)
            first->WaitDone(Wait);
        return Reap();
    }
    void Join()
    {
        std::vector<TClose> closes;
        {
            std::lock_guard lock(Mutex);
            closes.swap(Closes);
        }
        for (TClose& c : closes)
            c.Thread.join();
    }
};

TAbandonedCloses& AbandonedCloses()
{
    static TAbandonedCloses closes;
    return closes;
}

}  // namespace


QString ExcelExportFolder()
{
    if (!exportFolderOverride.isEmpty())
        return exportFolderOverride;
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return docs + QStringLiteral("/Torvik Exports");
}

void SetExcelExportFolder(const QString& Folder) { exportFolderOverride = Folder; }

QString ExcelNumberFormat(int Decimals)
{
    return Decimals > 0 ? QStringLiteral("0.") + QString(Decimals, '0') : QStringLiteral("0");
}

bool TExcelFormatLess::operator()(const TExcelFormat& A, const TExcelFormat& B) const
{
    const auto small = [](const TExcelFormat& F) {
        return std::make_tuple(F.FontSize, F.Bold, F.Filled, F.InteriorColor, int(F.Left), int(F.Top), int(F.Right),
                               int(F.Bottom), int(F.Align));
    };
    if (small(A) != small(B))
        return small(A) < small(B);
    if (const int c = A.FontName.compare(B.FontName))
        return c < 0;
    return A.NumberFormat.compare(B.NumberFormat) < 0;
}

// ============================================================ TExcelWorksheet

TExcelWorksheet::TExcelWorksheet(TExcelWorkbook* AWorkbook, const QString& AName) : FWorkbook(AWorkbook), FName(AName) {}

bool TExcelWorksheet::SetName(const QString& AName)
{
    if (FSheet || !ValidSheetName(AName))
        return false;
    for (int i = 0; i < FWorkbook->SheetCount(); ++i) {
        const TExcelWorksheet* other = FWorkbook->Sheet(i);
        if (other != this && other->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return false;
    }
    FName = AName;
    return true;
}

void TExcelWorksheet::Activate() { FWorkbook->SetActiveSheet(this); }

lxw_worksheet* TExcelWorksheet::Sheet()
{
    if (!FSheet)
        FWorkbook->MaterialiseUpTo(this);
    return FSheet;
}

bool TExcelWorksheet::CheckCell(int Row, int Col) const
{
    return Row >= 1 && Row <= TMSExcel::MaxRows && Col >= 1 && Col <= TMSExcel::MaxColumns;
}

void TExcelWorksheet::NoteWidth(int Col, int Chars, double FontSize)
{
    // Widths count characters of the default 11-point font.
    const double w = Chars * (FontSize > 0 ? FontSize : 11.0) / 11.0 + 1.5;
    double& cur = FWidths[Col - 1];
    cur = std::max(cur, w);
}

bool TExcelWorksheet::WriteNumber(int Row, int Col, double Value, const TExcelFormat& Format)
{
    // The file format has no number that is not finite: such a value
    // stands as the programs' own text of it.
    if (!std::isfinite(Value))
        return WriteString(Row, Col, FloatToStrGeneral(Value, 15, 0), Format);
    lxw_worksheet* s = CheckCell(Row, Col) ? Sheet() : nullptr;
    if (!s)
        return false;
    NoteWidth(Col, NumberChars(Value, Format.NumberFormat), Format.FontSize);
    if (worksheet_write_number(s, lxw_row_t(Row - 1), lxw_col_t(Col - 1), Value, FWorkbook->Format(Format)) !=
        LXW_NO_ERROR)
        return false;
    gCellsDone.fetch_add(1, std::memory_order_relaxed);
    if (FFilter) {
        WroteRow(Row);
        FFilter->Add(Row, Col, Value);
    } else if (!FSource) {
        const TNumberCell cell{uint32_t(Row), uint32_t(Col), Value};
        if (!FNumbers.empty() && std::pair(FNumbers.back().Row, FNumbers.back().Col) >= std::pair(cell.Row, cell.Col))
            FNumbersSorted = false;
        FNumbers.push_back(cell);
    }
    return true;
}

void TExcelWorksheet::SortNumbers() const
{
    if (FNumbersSorted)
        return;
    // the last value written into a cell is the one the sheet holds
    std::stable_sort(FNumbers.begin(), FNumbers.end(), [](const TNumberCell& a, const TNumberCell& b) {
        return std::pair(a.Row, a.Col) < std::pair(b.Row, b.Col);
    });
    std::vector<TNumberCell> kept;
    kept.reserve(FNumbers.size());
    for (const TNumberCell& c : FNumbers) {
        if (!kept.empty() && kept.back().Row == c.Row && kept.back().Col == c.Col)
            kept.back() = c;
        else
            kept.push_back(c);
    }
    FNumbers = std::move(kept);
    FNumbersSorted = true;
}

void TExcelWorksheet::WroteRow(int Row)
{
    if (FFilter && Row > FRow) {
        // the library has written the rows above out meanwhile
        if (FRow > 0)
            FFilter->Drain(Row);
        FRow = Row;
    }
}

size_t TExcelWorksheet::KeptNumbers() const { return FFilter ? FFilter->Values.size() : FNumbers.size(); }

bool TExcelWorksheet::NumberAt(int Row, int Col, double& Value) const
{
    if (FFilter) {
        for (auto it = FFilter->Values.rbegin(); it != FFilter->Values.rend(); ++it)
            if (it->Row == uint32_t(Row) && it->Col == uint32_t(Col)) {
                Value = it->Value;
                return true;
            }
        return false;
    }
    if (FSource)
        return FSource(Row, Col, Value);
    SortNumbers();
    const auto key = std::pair(uint32_t(Row), uint32_t(Col));
    const auto it = std::lower_bound(FNumbers.begin(), FNumbers.end(), key, [](const TNumberCell& c, const auto& k) {
        return std::pair(c.Row, c.Col) < k;
    });
    if (it == FNumbers.end() || it->Row != key.first || it->Col != key.second)
        return false;
    Value = it->Value;
    return true;
}

bool TExcelWorksheet::WriteString(int Row, int Col, const QString& Value, const TExcelFormat& Format)
{
    lxw_worksheet* s = CheckCell(Row, Col) ? Sheet() : nullptr;
    if (!s)
        return false;
    NoteWidth(Col, int(Value.size()), Format.FontSize);
    const QByteArray utf8 = CellText(Row, Col, Value);
    lxw_format* format = FWorkbook->Format(Format);
    const bool ok =
        worksheet_write_string(s, lxw_row_t(Row - 1), lxw_col_t(Col - 1), utf8.constData(), format) == LXW_NO_ERROR;
    if (ok)
        gCellsDone.fetch_add(1, std::memory_order_relaxed);
    // (an empty text is a blank, which the library writes only with a format)
    if (ok && (format || !utf8.isEmpty()))
        WroteText(Row, Col, Row, Col);
    return ok;
}

QByteArray TExcelWorksheet::CellText(int Row, int Col, const QString& Value)
{
    QString note;
    const QByteArray utf8 = WorkbookText(Value, note);
    if (!note.isEmpty())
        FWorkbook->FNotes << QStringLiteral("%1!%2: %3").arg(FName, CellName(Row, Col), note);
    return utf8;
}

void TExcelWorksheet::WroteText(int FirstRow, int FirstCol, int LastRow, int LastCol)
{
    // a number written there before is no longer the cell's
    if (FFilter)
        FFilter->Forget(FirstRow, FirstCol, LastRow, LastCol);
    WroteRow(LastRow);
}

bool TExcelWorksheet::WriteBlank(int Row, int Col, const TExcelFormat& Format)
{
    lxw_worksheet* s = CheckCell(Row, Col) ? Sheet() : nullptr;
    if (!s)
        return false;
    // the library writes a blank only with a format
    lxw_format* format = FWorkbook->Format(Format);
    const bool ok = worksheet_write_blank(s, lxw_row_t(Row - 1), lxw_col_t(Col - 1), format) == LXW_NO_ERROR;
    if (ok)
        gCellsDone.fetch_add(1, std::memory_order_relaxed);
    if (ok && format)
        WroteText(Row, Col, Row, Col);
    return ok;
}

bool TExcelWorksheet::MergeRange(int FirstRow, int FirstCol, int LastRow, int LastCol, const QString& Text,
                                 const TExcelFormat& Format)
{
    if (!CheckCell(FirstRow, FirstCol) || !CheckCell(LastRow, LastCol) || LastRow < FirstRow || LastCol < FirstCol)
        return false;
    if (FirstRow == LastRow && FirstCol == LastCol)
        return WriteString(FirstRow, FirstCol, Text, Format);
    lxw_worksheet* s = Sheet();
    if (!s)
        return false;
    const QByteArray utf8 = CellText(FirstRow, FirstCol, Text);
    lxw_format* format = FWorkbook->Format(Format);
    const bool ok = worksheet_merge_range(s, lxw_row_t(FirstRow - 1), lxw_col_t(FirstCol - 1), lxw_row_t(LastRow - 1),
                                          lxw_col_t(LastCol - 1), utf8.constData(), format) == LXW_NO_ERROR;
    // The library fills the rest of the range with blanks of the format,
    // and without a format leaves it as it was, its first cell too when the
    // text is empty (a blank without a format, as WriteString).
    if (ok && format)
        WroteText(FirstRow, FirstCol, LastRow, LastCol);
    else if (ok && !utf8.isEmpty())
        WroteText(FirstRow, FirstCol, FirstRow, FirstCol);
    return ok;
}

bool TExcelWorksheet::SetRowFormat(int Row, const TExcelFormat& Format)
{
    lxw_worksheet* s = CheckCell(Row, 1) ? Sheet() : nullptr;
    if (!s)
        return false;
    const bool ok =
        worksheet_set_row(s, lxw_row_t(Row - 1), LXW_DEF_ROW_HEIGHT, FWorkbook->Format(Format)) == LXW_NO_ERROR;
    if (ok)
        WroteRow(Row);
    return ok;
}

void TExcelWorksheet::FreezePanes(int Rows, int Cols)
{
    if (lxw_worksheet* s = Sheet())
        worksheet_freeze_panes(s, lxw_row_t(std::clamp(Rows, 0, TMSExcel::MaxRows - 1)),
                               lxw_col_t(std::clamp(Cols, 0, TMSExcel::MaxColumns - 1)));
}

void TExcelWorksheet::SetSelection(int Row, int Col)
{
    lxw_worksheet* s = CheckCell(Row, Col) ? Sheet() : nullptr;
    if (s)
        worksheet_set_selection(s, lxw_row_t(Row - 1), lxw_col_t(Col - 1), lxw_row_t(Row - 1), lxw_col_t(Col - 1));
}

void TExcelWorksheet::SetColumnWidth(int FirstCol, int LastCol, double Width)
{
    lxw_worksheet* s = (CheckCell(1, FirstCol) && CheckCell(1, LastCol) && FirstCol <= LastCol) ? Sheet() : nullptr;
    if (s)
        worksheet_set_column(s, lxw_col_t(FirstCol - 1), lxw_col_t(LastCol - 1), std::clamp(Width, 0.0, 255.0),
                             nullptr);
}

void TExcelWorksheet::AutoFitColumns()
{
    for (const auto& [col, width] : FWidths)
        SetColumnWidth(col + 1, col + 1, width);
}

// ============================================================= TExcelWorkbook

TExcelWorkbook::TExcelWorkbook(bool AConstantMemory) : FConstantMemory(AConstantMemory)
{
    FActive = AddSheet();
}

TExcelWorkbook::~TExcelWorkbook()
{
    FreeBook();
    // the temporary file goes with its TSafeOutput
}

void TExcelWorkbook::WaitForAbandonedCloses() { AbandonedCloses().Join(); }

int TExcelWorkbook::RunningAbandonedCloses() { return AbandonedCloses().Reap(); }

bool TExcelWorkbook::WaitForAbandonedCloses(const std::function<bool()>& Going)
{
    while (AbandonedCloses().WaitSome(std::chrono::milliseconds(20)) > 0)
        if (!Going())
            return false;
    return true;
}

int64_t TExcelWorkbook::CellsDone() { return gCellsDone.load(std::memory_order_relaxed); }

void TExcelWorkbook::FreeBook()
{
    if (!FBook)
        return;
    // The library closes the temporary file of a constant-memory sheet only
    // in its own close: a workbook freed without it closes them here.
    for (auto& sheet : FSheets)
        if (lxw_worksheet* w = sheet->FSheet) {
            if (w->optimize_tmpfile) {
                if (w->file == w->optimize_tmpfile)
                    w->file = nullptr;
                fclose(w->optimize_tmpfile);
                w->optimize_tmpfile = nullptr;
            }
            sheet->FSheet = nullptr;
        }
    lxw_workbook_free(FBook);
    FBook = nullptr;
    if (FState)
        FState->Book = nullptr;
}

TExcelWorksheet* TExcelWorkbook::AddSheet()
{
    QStringList names;
    for (const auto& s : FSheets)
        names << s->Name();
    QString name;
    for (int n = int(FSheets.size()) + 1;; ++n) {
        name = QStringLiteral("Sheet%1").arg(n);
        if (!names.contains(name, Qt::CaseInsensitive))
            break;
    }
    FSheets.push_back(std::make_unique<TExcelWorksheet>(this, name));
    return FSheets.back().get();
}

lxw_workbook* TExcelWorkbook::Book()
{
    if (FBook || FClosed)
        return FBook;
    // The library writes by name: into a temporary file of our own in the
    // private temporary folder, which nobody else can enter, recorded while
    // this writer lives (a later output there removes it when this process
    // died). The library opens it through a descriptor of its own
    // ("/proc/self/fd/<n>"), so that a cancel can take the name away at
    // once while an abandoned close still writes. ShowWorkbook copies it
    // into the export folder.
    const QString folder = GetAppTempFolder();
    FTempDir = QFile::encodeName(folder);
    if (folder.isEmpty()) {
        FError = SExcelNoTempFolder;
        return nullptr;
    }
    FOutput = std::make_unique<TSafeOutput>(folder + QStringLiteral("workbook.xlsx"));
    if (!FOutput->Begin()) {
        FError = FOutput->ErrorText();
        FOutput.reset();
        return nullptr;
    }
    FTempName = FOutput->TempName();
    FState = std::make_shared<TCloseState>();
    FState->LibraryFd = ::fcntl(FOutput->Handle(), F_DUPFD_CLOEXEC, 0);
    const QByteArray name = FState->LibraryFd >= 0 ? "/proc/self/fd/" + QByteArray::number(FState->LibraryFd)
                                                   : QFile::encodeName(FTempName);
    lxw_workbook_options options{};
    options.constant_memory = FConstantMemory ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = FTempDir.data();
    FBook = workbook_new_opt(name.constData(), &options);
    if (!FBook)
        FError = QStringLiteral("Out of memory");
    FState->Book = FBook;
    return FBook;
}

void TExcelWorkbook::MaterialiseUpTo(TExcelWorksheet* s)
{
    lxw_workbook* book = Book();
    if (!book)
        return;
    for (auto& sheet : FSheets) {
        if (!sheet->FSheet) {
            const QByteArray utf8 = sheet->FName.toUtf8();
            sheet->FSheet = workbook_add_worksheet(book, utf8.constData());
            if (!sheet->FSheet) {
                // The library refused the name: its default name then.
                sheet->FSheet = workbook_add_worksheet(book, nullptr);
                if (sheet->FSheet)
                    sheet->FName = QString::fromUtf8(sheet->FSheet->name);
            }
            if (sheet->FSheet && FConstantMemory) {
                auto filter = std::make_unique<TRowFilter>();
                if (filter->Attach(sheet->FSheet)) {
                    sheet->FFilter = filter.get();
                    FState->Filters.push_back(std::move(filter));
                }
            }
        }
        if (sheet.get() == s)
            break;
    }
}

lxw_format* TExcelWorkbook::Format(const TExcelFormat& F)
{
    if (FLastMade && F == FLastFormat)
        return FLastMade;
    static const TExcelFormat plain;
    if (F == plain || !Book())
        return nullptr;
    auto it = FFormats.find(F);
    if (it != FFormats.end()) {
        FLastFormat = F;
        FLastMade = it->second;
        return it->second;
    }
    lxw_format* f = workbook_add_format(FBook);
    if (!f)
        return nullptr;
    if (!F.FontName.isEmpty())
        format_set_font_name(f, F.FontName.toUtf8().constData());
    if (F.FontSize > 0)
        format_set_font_size(f, F.FontSize);
    if (F.Bold)
        format_set_bold(f);
    if (!F.NumberFormat.isEmpty())
        format_set_num_format(f, F.NumberFormat.toUtf8().constData());
    if (F.Filled) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, lxw_color_t((GetRValue(F.InteriorColor) << 16) | (GetGValue(F.InteriorColor) << 8) |
                                           GetBValue(F.InteriorColor)));
    }
    format_set_left(f, BorderOf(F.Left));
    format_set_top(f, BorderOf(F.Top));
    format_set_right(f, BorderOf(F.Right));
    format_set_bottom(f, BorderOf(F.Bottom));
    switch (F.Align) {
    case TExcelAlign::xaLeft: format_set_align(f, LXW_ALIGN_LEFT); break;
    case TExcelAlign::xaCenter: format_set_align(f, LXW_ALIGN_CENTER); break;
    case TExcelAlign::xaRight: format_set_align(f, LXW_ALIGN_RIGHT); break;
    default: break;
    }
    FFormats.emplace(F, f);
    FLastFormat = F;
    FLastMade = f;
    return f;
}

bool TExcelWorkbook::Close(const TExportStep& Going, double ExpectedSeconds)
{
    if (FClosed)
        return false;
    TExcelWorksheet* last = FSheets.empty() ? nullptr : FSheets.back().get();
    MaterialiseUpTo(last);
    if (!FBook) {
        FClosed = true;
        return false;
    }
    if (FActive && FActive->FSheet)
        worksheet_activate(FActive->FSheet);
    FClosed = true;
    // The library frees its workbook in its close, whatever happens.
    FBook = nullptr;
    for (auto& sheet : FSheets)
        sheet->FSheet = nullptr;
    // A workbook kept in memory has its numbers written again after the
    // close: the close takes the first half of the bar then.
    const double share = FConstantMemory ? 1.0 : 0.5;
    if (!Going) {
        FState->Run();
    } else {
        // The close cannot be interrupted: it runs on a thread of its own,
        // which a cancel abandons. The thread keeps what the close needs;
        // the temporary file's name goes at once (the library writes
        // through its own descriptor) and the file with the thread's end.
        std::shared_ptr<TCloseState> state = FState;
        std::thread closer([state] { state->Run(); });
        QElapsedTimer clock;
        clock.start();
        std::unique_lock lock(state->Mutex);
        while (!state->Done) {
            lock.unlock();
            const bool going =
                Going(share * (1 - std::exp(-double(clock.elapsed()) / 1000 / std::max(0.2, ExpectedSeconds))));
            lock.lock();
            if (!going && !state->Done) {
                lock.unlock();
                AbandonedCloses().Add(std::move(closer), state);
                FOutput.reset();
                return false;
            }
            state->Ended.wait_for(lock, std::chrono::milliseconds(5));
        }
        lock.unlock();
        closer.join();
    }
    if (FState->LibraryFd >= 0) {
        ::close(FState->LibraryFd);
        FState->LibraryFd = -1;
    }
    if (FState->Result != LXW_NO_ERROR) {
        FError = QString::fromUtf8(lxw_strerror(FState->Result));
        return false;
    }
    // A row filter that could not check what the library wrote fails the
    // export: no file rather than one with numbers nobody checked.
    if (const QString why = FState->Verdict(); !why.isEmpty()) {
        FError = why;
        return false;
    }
    // A constant-memory workbook wrote its numbers' shortest texts as its
    // rows went out (TRowFilter; a sheet without one, whose stream could not
    // be made, kept its numbers for the rewrite).
    if (FConstantMemory &&
        std::all_of(FSheets.begin(), FSheets.end(), [](const auto& sheet) { return sheet->FFilter != nullptr; }))
        return true;
    // The rewrite only shortens the numbers' texts: where it cannot write
    // its file (a full disk), the workbook stands as the library wrote it.
    // Every number is written from the value the sheet was given. The new
    // file is a temporary file of its own, recorded as the first one was,
    // which it replaces.
    // Every number is checked against the library's text of it: a cell that
    // disagrees fails the export. (The sheets of a constant-memory workbook
    // that had their filter are written as they are.)
    std::vector<TSheetNumberSource> sources;
    for (const auto& sheet : FSheets) {
        sheet->SortNumbers();
        const TExcelWorksheet* s = sheet.get();
        if (s->FFilter)
            sources.emplace_back();
        else
            sources.push_back([s](int Row, int Col, double& Value) { return s->NumberAt(Row, Col, Value); });
    }
    QString rewriteError;
    const TExportStep half = [&Going](double Done) { return Going(0.5 + Done / 2); };
    auto rewritten = std::make_unique<TSafeOutput>(QFile::decodeName(FTempDir) + QStringLiteral("numbers.xlsx"));
    bool done = false;
    TNumberCheck check;
    const bool rewrote = ShortestNumbersInto(FTempName, rewriteError, sources, Going ? half : TExportStep(),
                                             *rewritten, false, done, &check);
    if (!check.Failure.isEmpty()) {
        FError = check.Failure;
        FOutput.reset();
        return false;
    }
    if (!rewrote && Going && !Going(1)) {
        FOutput.reset();
        return false;
    }
    if (done) {
        FOutput = std::move(rewritten);
        FTempName = FOutput->TempName();
    }
    return true;
}

// =================================================================== TMSExcel

TMSExcel::TMSExcel() = default;
TMSExcel::~TMSExcel() = default;

bool TMSExcel::StartExcel(bool)
{
    if (FStarted)
        CloseExcel();
    FStarted = true;
    return true;
}

bool TMSExcel::CloseExcel()
{
    FBooks.clear();
    FStarted = false;
    return true;
}

TExcelWorkbook* TMSExcel::AddWorkBook(bool ConstantMemory)
{
    if (!FStarted)
        return nullptr;
    FBooks.push_back(std::make_unique<TExcelWorkbook>(ConstantMemory));
    return FBooks.back().get();
}

TExcelWorkbook* TMSExcel::ActiveWorkbook() const { return FBooks.empty() ? nullptr : FBooks.back().get(); }

TExcelWorksheet* TMSExcel::ActiveWorksheet(TExcelWorkbook* Workbook) const
{
    return Workbook ? Workbook->ActiveSheet() : nullptr;
}

TExcelWorksheet* TMSExcel::GetWorksheet(TExcelWorkbook* Workbook, int Index) const
{
    if (!Workbook || Index <= 0 || Index > Workbook->SheetCount())
        return nullptr;
    return Workbook->Sheet(Index - 1);
}

TExcelWorksheet* TMSExcel::GetWorksheet(TExcelWorkbook* Workbook, const QString& AName, bool CreateIfMissing)
{
    if (!Workbook || AName.isEmpty())
        return nullptr;
    for (int i = 0; i < Workbook->SheetCount(); ++i)
        if (Workbook->Sheet(i)->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return Workbook->Sheet(i);
    if (!CreateIfMissing)
        return nullptr;
    TExcelWorksheet* s = AddWorkSheet(Workbook);
    s->SetName(AName);
    return s;
}

TExcelWorksheet* TMSExcel::AddWorkSheet(TExcelWorkbook* Workbook)
{
    if (!Workbook)
        return nullptr;
    TExcelWorksheet* s = Workbook->AddSheet();
    s->Activate();
    return s;
}

QString TMSExcel::ValidSheetNameFrom(const QString& AName)
{
    std::vector<char32_t> kept = CodePoints(AName);
    kept.erase(std::remove_if(kept.begin(), kept.end(), NotInSheetName), kept.end());
    kept.erase(kept.begin(), std::find_if(kept.begin(), kept.end(), [](char32_t c) { return c != '\''; }));
    if (kept.size() > LXW_SHEETNAME_MAX)
        kept.resize(LXW_SHEETNAME_MAX);
    while (!kept.empty() && kept.back() == '\'')
        kept.pop_back();
    return QString::fromUcs4(kept.data(), qsizetype(kept.size()));
}

QString TMSExcel::CreateUniqueSheetName(const QStringList& Names, const QString& APrefix, bool TryThisName)
{
    if (TryThisName && !Names.contains(APrefix, Qt::CaseSensitive))
        return APrefix;
    for (int n = TryThisName ? 2 : 1;; ++n) {
        const QString candidate =
            TryThisName ? QStringLiteral("%1 (%2)").arg(APrefix).arg(n) : QStringLiteral("%1 %2").arg(APrefix).arg(n);
        if (!Names.contains(candidate, Qt::CaseSensitive))
            return candidate;
    }
}

QString TMSExcel::CreateUniqueSheetName(const TExcelWorkbook* Workbook, const QString& APrefix, bool TryThisName)
{
    QStringList names;
    for (int i = 0; Workbook && i < Workbook->SheetCount(); ++i)
        names << Workbook->Sheet(i)->Name();
    return CreateUniqueSheetName(names, APrefix, TryThisName);
}

void TMSExcel::ShowNoExcelError(const QString& Reason) { ShowError(SExcelWriteFailed.arg(Reason)); }

QString TMSExcel::ShowWorkbook(TExcelWorkbook* Workbook, const TWorkbookFill& Fill)
{
    FCancelled = false;
    auto it = std::find_if(FBooks.begin(), FBooks.end(), [&](const auto& b) { return b.get() == Workbook; });
    if (!Workbook || it == FBooks.end())
        return QString();
    // Taken out of the list first: the workbook is gone whatever happens.
    std::unique_ptr<TExcelWorkbook> book = std::move(*it);
    FBooks.erase(it);
    const QString folder = ExcelExportFolder();
    if (!QDir().mkpath(folder)) {
        ShowNoExcelError(folder);
        return QString();
    }
    // The cells, the library's close, the rewrite of the numbers and the
    // copy run off the GUI thread; the wait window's Cancel stops them at
    // any stage, and the workbook's temporary files go with it.
    const QString name = book->SheetCount() ? book->Sheet(0)->Name() : QStringLiteral("Sheet1");
    bool closed = false, stopped = false;
    QString target, error;
    {
        TfmWait wait;
        wait.Show(SExcelWaitCaption, SExcelWaitHeader.arg(name));
        const bool waiting = TExcelWorkbook::RunningAbandonedCloses() > 0;
        wait.ProgressStatus(0, waiting ? SExcelStageWaiting : Fill ? SExcelStageCells : SExcelStageClose, QString());
        RunWithWaitWindow(wait, [&](TWorkProgress& Progress) {
            // An export cancelled in its close leaves the close running:
            // this one waits for it, so no more than one runs beside the
            // program and its memory is given back first.
            if (waiting && !TExcelWorkbook::WaitForAbandonedCloses([&] { return !Progress.Cancelled(); })) {
                stopped = true;
                return;
            }
            if (waiting)
                Progress.Report(0, Fill ? SExcelStageCells : SExcelStageClose);
            // the bar: a fifth for the cells, the rest for the close and
            // the rewrite
            const auto step = [&](double From, double Share, const QString& Status) {
                return [&Progress, &stopped, From, Share, Status](double Done) {
                    Progress.Report(int(100 * (From + Share * std::clamp(Done, 0.0, 1.0))), Status);
                    stopped = stopped || Progress.Cancelled();
                    return !stopped;
                };
            };
            QElapsedTimer clock;
            clock.start();
            if (Fill)
                Fill(step(0, 0.2, SExcelStageCells));
            if (stopped)
                return;
            const double cells = double(clock.elapsed()) / 1000;
            // a constant-memory workbook is done with the library's close;
            // one kept in memory has its numbers rewritten after it
            const bool constantMemory = book->ConstantMemory();
            const TExportStep close = step(0.2, constantMemory ? 0.78 : 0.4, SExcelStageClose),
                              numbers = step(0.6, 0.38, SExcelStageNumbers);
            closed = book->Close(
                [&](double Done) {
                    return constantMemory ? close(Done) : Done < 0.5 ? close(Done * 2) : numbers(Done * 2 - 1);
                },
                constantMemory ? 1.5 * cells : 4 * cells);
            if (!closed || stopped)
                return;
            Progress.Report(98, SExcelStageCopy);
            // A free name, taken by a rename that never replaces: a file
            // that takes the name meanwhile (another export, a link) is
            // left as it is and the next number is tried.
            for (int n = 1; n <= 9999 && target.isEmpty(); ++n) {
                const QString candidate = folder + '/' + (n == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(n)) +
                                          QStringLiteral(".xlsx");
                const QFileInfo taken(candidate);
                if (taken.exists() || taken.isSymLink())
                    continue;
                bool exists = false;
                if (CopyFileToOutput(book->TempFileName(), candidate, false, error, exists))
                    target = candidate;
                else if (!exists)
                    break;
            }
        });
        // A cancel answered while the copy ended still counts: the copy
        // took a new name, which goes again.
        if (wait.Cancelled() && !stopped) {
            stopped = true;
            if (!target.isEmpty())
                QFile::remove(target);
        }
        wait.Close();
    }
    if (stopped) {
        FCancelled = true;
        return QString();
    }
    if (!closed) {
        ShowNoExcelError(book->Error());
        return QString();
    }
    if (target.isEmpty()) {
        ShowNoExcelError(error.isEmpty() ? folder : folder + QStringLiteral("\n") + error);
        return QString();
    }
    if (!book->Notes().isEmpty()) {
        // the first few, and how many more
        constexpr int shown = 10;
        QStringList notes = book->Notes().mid(0, shown);
        if (book->Notes().size() > shown)
            notes << QStringLiteral("(and %1 more)").arg(book->Notes().size() - shown);
        MessageDlg(SExcelTextNotes.arg(target, notes.join(QLatin1Char('\n'))), TMsgDlgType::mtWarning, mbOK);
    }
    if (!OpenUrlWithDesktop(QUrl::fromLocalFile(target)))
        MessageDlg(SExcelNoProgram.arg(target), TMsgDlgType::mtInformation, mbOK);
    return target;
}

void FinishCancelledExports()
{
    if (TExcelWorkbook::RunningAbandonedCloses() == 0) {
        TExcelWorkbook::WaitForAbandonedCloses();
        return;
    }
    TfmWait wait;
    wait.Show(SExcelWaitCaption, SExcelFinishHeader);
    // the library's close cannot be stopped
    wait.DisableCancel();
    wait.ProgressStatus(-1, SExcelStageClose, QString());
    RunWithWaitWindow(wait, [](TWorkProgress&) { TExcelWorkbook::WaitForAbandonedCloses(); });
    wait.Close();
}
