#pragma once
// A text of any length as a block of its own in our binary files:
//
// Block "THugeString" (64-byte header, little-endian):
//   0   16  identifier "THugeString", zero-padded
//   16   2  version 257
//   18   2  header size 64
//   20   4  total size: 64 + N
//   24   4  N: the UTF-8 bytes of the text plus one terminating zero byte
//   28  36  zero
//   64   N  the text in UTF-8, then one zero byte
#include <QString>

class TFile;

// Writes one block; true when header and text were written.
bool WriteHugeString(TFile& AFile, const QString& Text);
// Reads one block. False (and an empty text) for another identifier,
// version or header size, a byte count larger than the rest of the file, or
// a short read. Bytes that are not UTF-8 are read as Windows-1252.
bool ReadHugeString(TFile& AFile, QString& Text);
