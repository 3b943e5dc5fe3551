#pragma once
// Test-side readers of image file layouts at their literal offsets: the BMP
// headers, PNG chunks and JPEG markers.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline uint32_t LE32(const QByteArray& b, int off)
{
    return uint32_t(uint8_t(b[off])) | (uint32_t(uint8_t(b[off + 1])) << 8) | (uint32_t(uint8_t(b[off + 2])) << 16) |
           (uint32_t(uint8_t(b[off + 3])) << 24);
}
inline uint16_t LE16(const QByteArray& b, int off) { return uint16_t(uint8_t(b[off]) | (uint8_t(b[off + 1]) << 8)); }
inline uint32_t BE32(const QByteArray& b, int off)
{
    return (uint32_t(uint8_t(b[off])) << 24) | (uint32_t(uint8_t(b[off + 1])) << 16) |
           (uint32_t(uint8_t(b[off + 2])) << 8) | uint32_t(uint8_t(b[off + 3]));
}
inline uint16_t BE16(const QByteArray& b, int off) { return uint16_t((uint8_t(b[off]) << 8) | uint8_t(b[off + 1])); }

// The data of the first PNG chunk of that type; empty when there is none.
inline QByteArray PngChunk(const QByteArray& png, const char* type)
{
    int off = 8;
    while (off + 12 <= png.size()) {
        const int len = int(BE32(png, off));
        if (png.mid(off + 4, 4) == QByteArray(type))
            return png.mid(off + 8, len);
        off += 12 + len;
    }
    return QByteArray();
}

// The offset of the first JPEG marker 0xFF <code> before the scan data;
// -1 when there is none.
inline int JpegMarker(const QByteArray& jpg, uint8_t code)
{
    int off = 2;  // after SOI
    while (off + 4 <= jpg.size() && uint8_t(jpg[off]) == 0xFF) {
        const uint8_t m = uint8_t(jpg[off + 1]);
        if (m == code)
            return off;
        if (m == 0xDA)  // start of scan: the headers end here
            return -1;
        off += 2 + BE16(jpg, off + 2);
    }
    return -1;
}
