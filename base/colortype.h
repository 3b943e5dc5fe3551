#pragma once
// A colour as the files and the drawing code keep it: 32 bits, red in the
// low byte (0x00BBGGRR). A high byte of 0xFF marks a system colour whose low
// byte is the index of a palette role; it resolves only when drawing.
#include <cstdint>

using TColor = uint32_t;

constexpr TColor clSystemColor = 0xFF000000u;

constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) { return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16); }
constexpr uint8_t GetRValue(TColor c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return uint8_t((c >> 16) & 0xFF); }
constexpr bool IsSystemColor(TColor c) { return (c & 0xFF000000u) == clSystemColor; }

// Pen and brush styles of the drawing tools; the graph styles (base) keep
// them and the canvas (baseui) draws with them.
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
