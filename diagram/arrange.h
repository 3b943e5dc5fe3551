#pragma once
// Arrange codes: a whole nested tiling of a page in at most 64 four-byte
// codes, and the cell rectangles of one tiling order.
//
// A code holds NoOfClients (cells, nested arrangers included),
// NoOfArrangers (cells that hold a nested arranger), Order and NoOfCodes
// (codes of the subtree, itself included). The array lists the tree in
// pre-order: each nested arranger's subtree right behind its parent's code,
// in the order of their cells; unused codes are zero. The text form writes
// the codes in use as 32-bit little-endian words, "%8.8X", separated by one
// blank ("01050002": one arranger of two cells, big bottom row).
//
// Codes come from outside (the screen-layout file), so a set is accepted
// only when its tree is consistent; anything else is refused like a text
// that does not parse, and callers fall back to the default layout.
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

enum TArrangeOrder : uint8_t {
    aoAutoLines,
    aoAutoCols,
    aoFixLines,
    aoFixCols,
    aoLinesBigTop,
    aoLinesBigBottom,
    aoColsBigLeft,
    aoColsBigRight
};

struct TArrangeCode {
    uint8_t NoOfClients = 0;
    uint8_t NoOfArrangers = 0;
    uint8_t Order = 0;
    uint8_t NoOfCodes = 0;

    // The code as one little-endian 32-bit word (byte 0 least significant).
    uint32_t Code() const
    {
        return uint32_t(NoOfClients) | uint32_t(NoOfArrangers) << 8 | uint32_t(Order) << 16 |
               uint32_t(NoOfCodes) << 24;
    }
    static TArrangeCode FromCode(uint32_t c)
    {
        return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    }
    bool operator==(const TArrangeCode&) const = default;
};

constexpr int MaxArrangeCodes = 64;
using TArrangeCodeRawArray = std::array<TArrangeCode, MaxArrangeCodes>;

enum TArrangerShowFrames { asfNone, asfSingle, asfDouble };

// The codes in use (the first code's NoOfCodes, at least one, at most 64)
// as text.
QString ArrangeCodesToStr(const TArrangeCodeRawArray& Codes);
// Parses the text form: false for 7 characters or fewer, a chunk that is no
// number, more than 64 codes or a tree that is not consistent. Blanks and
// other non-hex characters are dropped after the length test, so 8 or more
// characters without a hex digit give all-zero codes (one cell).
bool StrToArrangeCodes(const QString& Text, TArrangeCodeRawArray& Codes);
// All codes zero, then one arranger of N clients in auto lines.
void DefaultArrangeCodes(int N, TArrangeCodeRawArray& Codes);
// Whether the codes describe a tree: each code's nested arrangers are no
// more than its cells, each subtree counts itself plus its children's
// codes, and everything fits in the 64 codes. All-zero codes are accepted.
bool ArrangeCodesConsistent(const TArrangeCodeRawArray& Codes);

// The N cell rectangles of an order in R (inset by 5 pixels with
// EditFrames). Lengths are single-precision quotients times an integer,
// every edge rounded halves to even.
std::vector<QRect> ArrangeCellRects(TArrangeOrder Order, int N, const QRect& R, bool EditFrames = false);
