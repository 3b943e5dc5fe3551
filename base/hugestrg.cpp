/*
 * Writes and reads one text as a block: a fixed header whose byte count at offset 24 announces the
 * UTF-8 bytes that follow. Both functions work at the current position of the TFile and share the
 * identifier, version and header size constants, so a change to one of these makes existing blocks
 * unreadable. The reader checks these header fields before it uses the count.
 */
#include "base/hugestrg.h"

#include <QByteArray>

#include "base/fileclas.h"
#include "base/lebytes.h"
#include "base/unicodes.h"

namespace {

constexpr const char* kIdent = "THugeString";
constexpr uint16_t kVersion = 257;
constexpr int kHeaderSize = 64;

} // namespace

bool WriteHugeString(TFile& AFile, const QString& Text)
{
    uint8_t header[kHeaderSize] = {};
    StrCopyAnsi(header, BlockIdentSize, kIdent);
    le::PutU16(header, BlockVersionOffset, kVersion);
    le::PutU16(header, BlockHeaderSizeOffset, kHeaderSize);
    QByteArray utf8 = Text.toUtf8();
    const qsizetype nul = utf8.indexOf('\0');   // the text ends at its first U+0000
    if (nul >= 0)
        utf8.truncate(nul);
    // Leaves room for the zero byte and the header, so that count and total size both fit in
    // int32_t.
    if (utf8.size() >= INT32_MAX - kHeaderSize)
        return false;
    utf8.append('\0');
    // The zero byte is counted: "abc" is stored with 4, an empty text with 1.
    le::PutI32(header, 24, int32_t(utf8.size()));
    bool ok = AFile.WriteMarkHeader(header, kHeaderSize);
    if (ok)
        ok = AFile.Write(utf8.constData(), int32_t(utf8.size()));
    const bool updated = AFile.UpdateHeader(header + BlockTotalSizeOffset);
    return ok && updated;
}

bool ReadHugeString(TFile& AFile, QString& Text)
{
    Text.clear();
    uint8_t header[kHeaderSize];
    if (!AFile.Read(header, kHeaderSize))
        return false;
    if (CompareIdentField(header, BlockIdentSize, kIdent) != 0 || le::GetU16(header, BlockHeaderSizeOffset) != kHeaderSize ||
        le::GetU16(header, BlockVersionOffset) != kVersion)
        return false;
    const int32_t n = le::GetI32(header, 24);
    // The count comes from the file: never more than the file still holds.
    if (n < 0 || int64_t(n) > AFile.Size() - AFile.FilePos())
        return false;
    QByteArray bytes(n, Qt::Uninitialized);
    if (n > 0 && !AFile.Read(bytes.data(), n))
        return false;
    Text = Utf8BytesToString(bytes);
    return true;
}
