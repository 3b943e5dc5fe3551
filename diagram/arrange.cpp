#include "diagram/arrange.h"

#include <algorithm>
#include <cmath>

#include "base/mathutil.h"

namespace {

// Codes of the subtree at p, which must end by limit; -1 when it is not
// consistent. Every child's limit is its parent's end and children start
// behind their parent, so the recursion ends within 64 levels.
int CheckSubtree(const TArrangeCodeRawArray& Codes, int p, int limit)
{
    if (p >= limit)
        return -1;
    const TArrangeCode& c = Codes[p];
    const int end = p + c.NoOfCodes;
    if (c.NoOfCodes == 0 || end > limit || c.NoOfArrangers > c.NoOfClients || c.Order > aoColsBigRight)
        return -1;
    int q = p + 1;
    for (int k = 0; k < c.NoOfArrangers; ++k) {
        const int n = CheckSubtree(Codes, q, end);
        if (n < 0)
            return -1;
        q += n;
    }
    return q == end ? c.NoOfCodes : -1;
}

// Edge k of a length divided into n parts.
int Edge(int length, int n, int k)
{
    const float q = float(length) / float(n);
    return RoundEven32(double(q) * k);
}

QRect FromEdges(const QRect& R, int l, int t, int r, int b)
{
    return QRect(R.left() + l, R.top() + t, r - l, b - t);
}

}  // namespace

QString ArrangeCodesToStr(const TArrangeCodeRawArray& Codes)
{
    const int n = std::clamp(int(Codes[0].NoOfCodes), 1, MaxArrangeCodes);
    QString s;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            s += QLatin1Char(' ');
        s += QStringLiteral("%1").arg(Codes[i].Code(), 8, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

bool StrToArrangeCodes(const QString& Text, TArrangeCodeRawArray& Codes)
{
    Codes.fill(TArrangeCode{});
    if (Text.size() <= 7)
        return false;
    QString hex;
    for (const QChar ch : Text.toUpper())
        if ((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F')))
            hex += ch;
    int i = 0;
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        if (i >= MaxArrangeCodes)
            return false;
        bool ok = false;
        const uint32_t v = hex.mid(at, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        Codes[i++] = TArrangeCode::FromCode(v);
    }
    return ArrangeCodesConsistent(Codes);
}

void DefaultArrangeCodes(int N, TArrangeCodeRawArray& Codes)
{
    Codes.fill(TArrangeCode{});
    Codes[0] = {uint8_t(std::clamp(N, 0, 255)), 0, aoAutoLines, 1};
}

bool ArrangeCodesConsistent(const TArrangeCodeRawArray& Codes)
{
    const TArrangeCode& top = Codes[0];
    if (top.Code() == 0)
        return true;
    if (top.Order > aoColsBigRight)
        return false;
    // A lone arranger needs nothing behind it; its count may be left 0.
    if (top.NoOfArrangers == 0 && top.NoOfCodes <= 1)
        return true;
    return CheckSubtree(Codes, 0, MaxArrangeCodes) >= 0;
}

std::vector<QRect> ArrangeCellRects(TArrangeOrder Order, int N, const QRect& ARect, bool EditFrames)
{
    std::vector<QRect> cells;
    if (N < 1)
        return cells;
    const QRect R = EditFrames ? ARect.adjusted(5, 5, -5, -5) : ARect;
    const int W = R.width(), H = R.height();
    cells.reserve(size_t(N));
    switch (Order) {
    case aoAutoLines:
    case aoAutoCols: {
        // Lines: rows of cells; columns: the same with the axes swapped.
        const bool lines = Order == aoAutoLines;
        const int along = lines ? W : H;  // the length the cells of a line share
        const int across = lines ? H : W;
        // Lines: ceil(sqrt N) cells a row; columns: ceil(sqrt N) columns.
        const int root = int(std::ceil(std::sqrt(double(N))));
        int perLine = lines ? root : (N + root - 1) / root;
        const int lineCount = lines ? (N + root - 1) / root : root;
        int left = N;
        for (int line = 1; line <= lineCount && left > 0; ++line) {
            const int linesLeft = lineCount - line + 1;
            if (left % linesLeft == 0)
                perLine = left / linesLeft;
            const int inLine = std::min(perLine, left);
            const int a0 = Edge(across, lineCount, line - 1), a1 = Edge(across, lineCount, line);
            for (int c = 1; c <= inLine; ++c) {
                const int b0 = Edge(along, perLine, c - 1), b1 = Edge(along, perLine, c);
                cells.push_back(lines ? FromEdges(R, b0, a0, b1, a1) : FromEdges(R, a0, b0, a1, b1));
            }
            left -= inLine;
        }
        break;
    }
    case aoFixLines:
        for (int i = 1; i <= N; ++i)
            cells.push_back(FromEdges(R, 0, Edge(H, N, i - 1), W, Edge(H, N, i)));
        break;
    case aoFixCols:
        for (int i = 1; i <= N; ++i)
            cells.push_back(FromEdges(R, Edge(W, N, i - 1), 0, Edge(W, N, i), H));
        break;
    case aoLinesBigTop:
    case aoLinesBigBottom:
    case aoColsBigLeft:
    case aoColsBigRight: {
        // N + 1 units; the big cell takes two of them.
        const bool lines = Order == aoLinesBigTop || Order == aoLinesBigBottom;
        const bool bigFirst = Order == aoLinesBigTop || Order == aoColsBigLeft;
        const int length = lines ? H : W;
        for (int i = 1; i <= N; ++i) {
            int u0, u1;
            if (bigFirst) {
                u0 = i == 1 ? 0 : i;
                u1 = i + 1;
            } else {
                u0 = i - 1;
                u1 = i == N ? N + 1 : i;
            }
            const int e0 = Edge(length, N + 1, u0), e1 = Edge(length, N + 1, u1);
            cells.push_back(lines ? FromEdges(R, 0, e0, W, e1) : FromEdges(R, e0, 0, e1, H));
        }
        break;
    }
    }
    return cells;
}
