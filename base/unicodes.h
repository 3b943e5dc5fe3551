#pragma once
// Texts in fixed binary fields, and block identifiers.
//
// Fixed text fields hold UTF-8: either a length-prefixed field (one length
// byte L, then L bytes) or a zero-filled field of a given size. Files
// written by older programs hold Windows-1252 text instead; a field whose
// bytes are not valid UTF-8 is read as Windows-1252 (through our own table).
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Copies the zero-terminated identifier source into the field dest of
// destSize bytes: at most destSize bytes, the rest zero-filled.
void StrCopyAnsi(void* dest, size_t destSize, const char* source);
// Compares two zero-terminated 8-bit strings bytewise: -1, 0 or 1.
int CompareAnsiZ(const char* a, const char* b);
// Compares an identifier field of fieldSize bytes (zero-padded, possibly
// without terminator when full) with ident: -1, 0 or 1.
int CompareIdentField(const void* field, size_t fieldSize, const char* ident);

// Writes text as UTF-8 into the size bytes at dest, zero-filling the rest.
// Returns the number of UTF-8 bytes stored. Size 0 writes nothing and gives
// 0; an empty text writes one zero byte and gives 0. A text that does not
// fit is cut at the last whole character that fits. The text ends at its
// first U+0000.
int StringToUtf8Buf(uint8_t* dest, int size, const QString& text);
// A length-prefixed field: dest[0] := StringToUtf8Buf(dest + 1, maxLen,
// text). maxLen is at most 255; the field has maxLen + 1 bytes.
void StringToUtf8Short(uint8_t* dest, int maxLen, const QString& text);

// The text of the length bytes at data (length < 0: no bound), ending at the
// first zero byte: bytes after it are never part of the text. Valid UTF-8
// that encodes back to the same bytes is decoded as UTF-8; anything else as
// Windows-1252.
QString Utf8BufToString(const uint8_t* data, int64_t length);
// The text of a length-prefixed field (its first byte is the length).
QString Utf8ShortToString(const uint8_t* field);
QString Utf8BytesToString(const QByteArray& bytes);

// Windows-1252, the legacy code page of the fixed text fields. The five
// bytes the code page leaves undefined map to the C1 controls of the same
// number, as the system conversion does.
QString Cp1252ToString(const uint8_t* data, int64_t length);
// Characters outside the code page become '?'.
QByteArray StringToCp1252(const QString& text);
