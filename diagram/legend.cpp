/*
 * Draws and measures a legend made of text lines, each with an optional info that names its edge
 * and event object, and a graph style under the same index counted from 1. Layout sets the
 * metrics, CollectEntries evaluates the texts and splits them by edge, and LayoutEntries packs
 * them into rows. DoPaint and GetAlignExtents both take this path, one to paint and one to
 * measure, and only painting shortens a list that needs too many rows. The legend owns the infos
 * of its lines and deletes them in Clear and in the destructor.
 */
#include "diagram/legend.h"

#include <QApplication>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "base/mathutil.h"
#include "diagram/fieldev.h"

// Splits each text into a stem and its trailing number, then joins consecutive numbers of a stem.
// "A3", "A1", "A2", "B" become "A1–A3, B"; the input order is lost, and equal numbers of a stem
// count once.
QString LegendRangesText(const std::vector<QString>& ATexts)
{
    // the stems, each with its numbers
    std::vector<std::pair<QString, std::vector<long long>>> stems;
    for (const QString& t : ATexts) {
        int digits = 0;
        // Fifteen digits keep the number within a long long; further digits stay in the stem. The
        // test for codes below 128 is needed because isDigit also accepts the digits of other
        // scripts.
        while (digits < t.size() && digits < 15 && t[t.size() - 1 - digits].isDigit() &&
               t[t.size() - 1 - digits].unicode() < 128)
            ++digits;
        const QString stem = digits > 0 ? t.left(t.size() - digits) : t;
        auto it = std::find_if(stems.begin(), stems.end(), [&](const auto& s) { return s.first == stem; });
        // A text without a number gets a new entry even if its stem is known, so "A", "A" stays
        // "A, A".
        if (digits == 0 || it == stems.end()) {
            stems.push_back({stem, {}});
            // The push may have moved the vector's storage, so the iterator is taken anew.
            it = stems.end() - 1;
        }
        if (digits > 0)
            it->second.push_back(t.right(digits).toLongLong());
    }
    std::stable_sort(stems.begin(), stems.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList parts;
    for (auto& [stem, numbers] : stems) {
        if (numbers.empty()) {
            parts << stem;
            continue;
        }
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        // Each pass takes one run from i to j: 1, 2, 3, 5 give a range for 1 to 3 and then a
        // single 5. Two neighbours already make a range.
        for (size_t i = 0; i < numbers.size();) {
            size_t j = i;
            while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
                ++j;
            parts << (j == i ? stem + QString::number(numbers[i])
                             : QStringLiteral("%1%2–%1%3").arg(stem).arg(numbers[i]).arg(numbers[j]));
            i = j + 1;
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString MathSymbolText(TMathSymbol ASymbol)
{
    switch (ASymbol) {
    case msGreaterEqual: return QString(QChar(0x2265));
    case msLowerEqual: return QString(QChar(0x2264));
    default: return QString();
    }
}

TLegendControl::TLegendControl(QWidget* AOwner) : TBasicControl(AOwner)
{
    TGraphStyle style;
    style.SetDotStyle(TDotStyle::dsSquare);
    FDrawStyle.SetGraphStyle(style);
    SetAutoSize(true);
    setEnabled(true);
    SetWidgetMaxShare(this, MaxShare);
}

TLegendControl::~TLegendControl()
{
    // Drops the pointer that PrepareMetrics set before the members and the base class are torn
    // down.
    FDrawStyle.SetTargetInfo(nullptr);
    for (TLine& l : FLines)
        delete l.Info;
}

void TLegendControl::Changed()
{
    ModifyAndInvalidate();
    updateGeometry();
}

// Removes the styles along with the lines, and pointers obtained from Info() dangle afterwards.
// Header, math symbol and evaluator stay.
void TLegendControl::Clear()
{
    for (TLine& l : FLines)
        delete l.Info;
    FLines.clear();
    FGraphStyles.Clear();
    Changed();
}

// Takes ownership of AInfo, so one info must not be added twice. A null info is allowed: such a
// line goes to the left edge and is evaluated without an event object.
void TLegendControl::AddLine(const QString& ALine, TLegendInfo* AInfo)
{
    FLines.push_back({ALine, AInfo});
    Changed();
}

void TLegendControl::AddLeft(const QString& ALine, QObject* AEvObject)
{
    AddLine(ALine, new TLegendInfo(false, AEvObject));
}

void TLegendControl::AddRight(const QString& ALine, QObject* AEvObject)
{
    AddLine(ALine, new TLegendInfo(true, AEvObject));
}

// Repaints without updateGeometry, since the measured size depends on texts and font metrics, not
// on styles.
void TLegendControl::SetGraphStyle(int32_t Index, const TGraphStyle* AGraphStyle)
{
    FGraphStyles.SetGraphStyle(Index, AGraphStyle);
    ModifyAndInvalidate();
}

QString TLegendControl::GetLegend(int32_t Index) const
{
    if (Index < 1 || Index > Count())
        return QString();
    return FLines[size_t(Index - 1)].Text;
}

void TLegendControl::SetLegend(int32_t Index, const QString& AText)
{
    if (Index < 1 || Index > Count())
        return;
    FLines[size_t(Index - 1)].Text = AText;
    Changed();
}

// Null means either an index out of range or a line without an info; the legend keeps ownership of
// the result.
const TLegendInfo* TLegendControl::Info(int32_t Index) const
{
    if (Index < 1 || Index > Count())
        return nullptr;
    return FLines[size_t(Index - 1)].Info;
}

void TLegendControl::Assign(const TLegendControl& Source)
{
    // Without this test Clear would empty the source before it is read.
    if (&Source == this)
        return;
    Clear();
    FGraphStyles.CopyFrom(Source.FGraphStyles);
    // The lines are added anew so that this legend gets infos of its own; sharing the pointers
    // would delete them twice. The event objects themselves are shared, and FAlign is not copied.
    for (const TLine& l : Source.FLines) {
        if (!l.Info)
            AddLine(l.Text, nullptr);
        else if (l.Info->FIsRight)
            AddRight(l.Text, l.Info->FEvObject);
        else
            AddLeft(l.Text, l.Info->FEvObject);
    }
    FSymbolWidth = Source.FSymbolWidth;
    FTextHeight = Source.FTextHeight;
    FSymbolDist = Source.FSymbolDist;
    FLeftDist = Source.FLeftDist;
    SetAutoSize(Source.AutoSize());
    FFrameTopLines = Source.FFrameTopLines;
    FFrameBotLines = Source.FFrameBotLines;
    FEvaluator = Source.FEvaluator;
    FMathSymbol = Source.FMathSymbol;
    FHeader = Source.FHeader;
    setVisible(Source.IsVisibleFlag());
    Changed();
}

void TLegendControl::SetFrameTopLines(float v)
{
    if (v != FFrameTopLines)
        FFrameTopLines = v;
}

void TLegendControl::SetFrameBotLines(float v)
{
    if (v != FFrameBotLines)
        FFrameBotLines = v;
}

void TLegendControl::SetAlign(TAlign v)
{
    if (v == FAlign)
        return;
    FAlign = v;
    SetWidgetAlign(this, v);
    Changed();
}

void TLegendControl::SetFieldEvaluator(TFieldEvaluator* v)
{
    if (v == FEvaluator)
        return;
    FEvaluator = v;
    Changed();
}

void TLegendControl::SetMathSymbol(TMathSymbol v)
{
    if (v == FMathSymbol)
        return;
    FMathSymbol = v;
    Changed();
}

void TLegendControl::SetHeader(const QString& v)
{
    if (v == FHeader)
        return;
    FHeader = v;
    Changed();
}

void TLegendControl::Beep()
{
    QApplication::beep();
}

// Derives the symbol sizes from the font on the current target, so it must run before each packing
// or painting. A text width of 8 gives a symbol width of 24, a symbol distance of 4 and a left
// distance of 12.
void TLegendControl::PrepareMetrics()
{
    AdaptFont(&Font());
    TTargetInfo* t = TargetInfo();
    const int32_t w = t->TextWidth();
    FSymbolWidth = 3 * w;
    FTextHeight = t->TextHeight();
    FSymbolDist = std::max(1, w / 2);
    FLeftDist = w + FSymbolDist;
    FDrawStyle.SetTargetInfo(t);
}

// Walks the lines in order, so both lists ascend in GrIndex; the merge in LayoutEntries relies on
// that.
void TLegendControl::CollectEntries(std::vector<TEntry>& Left, std::vector<TEntry>& Right)
{
    for (size_t i = 0; i < FLines.size(); ++i) {
        TLine& line = FLines[i];
        QObject* evObject = line.Info ? line.Info->FEvObject : nullptr;
        QString text = line.Text;
        if (FEvaluator) {
            try {
                text = FEvaluator->EvaluateString(evObject, line.Text);
            } catch (...) {
                // a failing macro stops this layout's lines here
                Beep();
                // Entries gathered so far stay in the lists and are still laid out.
                return;
            }
        }
        // Counts from 1 to match the style indices, which leaves 0 free for the summary entry that
        // has no mark.
        const int32_t grIndex = int32_t(i) + 1;
        if (line.Info)
            line.Info->FGrIndex = grIndex;
        const bool right = line.Info && line.Info->FIsRight;
        (right ? Right : Left).push_back({text, grIndex});
    }
}

void TLegendControl::PaintMark(int32_t GrIndex, int BoxLeft, int RowTop)
{
    TGraphStyle* style = FGraphStyles.GetGraphStyle(GrIndex);
    // Without a style no mark is drawn, but the entry's width still includes the room for it.
    if (!style)
        return;
    FDrawStyle.SetGraphStyle(*style);
    const QPoint centre(BoxLeft + FSymbolWidth / 2, RowTop + FTextHeight / 2);
    // The line must be drawn before the symbol's tool is set, because both use the same canvas pen
    // and brush.
    SetPaintTool(*style->Line(), style->BarStyle() != TBarStyle::bsBars);
    FDrawStyle.DrawLegendLineMark(centre, FSymbolWidth, style->DotStyle() == TDotStyle::dsNone);
    SetPaintTool(*style->Symbol(), false);
    // the symbol's background parts take the colour behind the legend: the
    // control's own colour on the screen
    if (TargetDisplay() == tdScreen) {
        if (style->Symbol()->PenBackground)
            Canvas()->Pen.Color = Color();
        if (style->Symbol()->BrushBkgnd)
            Canvas()->Brush.Color = Color();
    }
    FDrawStyle.DrawLegendDotMark(centre);
}

int32_t TLegendControl::Layout(const QRect& R, bool Painting, QSize* Measured)
{
    PrepareMetrics();
    // Without a canvas the result is 0 rows and Measured is left untouched.
    if (!Canvas())
        return 0;
    std::vector<TEntry> left, right;
    CollectEntries(left, right);
    return LayoutEntries(R, Painting, Measured, left, right);
}

int32_t TLegendControl::LayoutEntries(const QRect& R, bool Painting, QSize* Measured, const std::vector<TEntry>& AllLeft,
                                      const std::vector<TEntry>& AllRight)
{
    TCanvas* c = Canvas();
    const QString sign = MathSymbolText(FMathSymbol);
    // G is the least gap between neighbouring entries of a row.
    const int G = c->TextWidth(QStringLiteral("000"));
    const int M = sign.isEmpty() ? 0 : c->TextWidth(sign);
    // The edges come from height and width because QRect's bottom() and right() lie one pixel
    // short of them.
    const int rTop = R.top(), rBottom = R.top() + R.height();
    const int rLeft = R.left(), rRight = R.left() + R.width();
    int xL = rLeft + FLeftDist;
    const int xR = rRight - FLeftDist;
    // A painted right legend starts at its very edge, so its rows are wider by FLeftDist than when
    // measured in the same rectangle.
    if (Painting && FAlign == alRight)
        xL = rLeft;
    const int32_t headerRows = FHeader.isEmpty() ? 0 : 1;

    struct TPlaced {
        const TEntry* E;
        bool Right;
        int32_t Row;
        int X;  // the entry's left
        int W;  // its width
    };
    auto entryWidth = [&](const TEntry& e) {
        return e.GrIndex > 0 ? FSymbolWidth + FSymbolDist + M + c->TextWidth(e.Text) : c->TextWidth(e.Text);
    };
    // The entries in rows, from both edges in turn; gives the number of rows.
    std::vector<TPlaced> placed;
    auto pack = [&](const std::vector<TEntry>& left, const std::vector<TEntry>& right) {
        placed.clear();
        size_t li = 0, ri = 0;
        int32_t row = -1;
        // Left entries advance cl and right ones pull cr back. With xL 12, xR 188, G 15 and
        // entries 60 wide, the first left sits at 12 and cl becomes 87; the first right sits at
        // 128 and cr becomes 113. Another left would end at 147, so a new row begins.
        while (li < left.size() || ri < right.size()) {
            ++row;
            int cl = xL, cr = xR;
            bool rowHasLeft = false, rowHasAny = false, lastLeft = false;
            auto tryLeft = [&]() {
                if (li >= left.size())
                    return false;
                const TEntry& e = left[li];
                const int E = entryWidth(e);
                // The first entry of a row is placed even if it is too wide; otherwise the outer
                // loop would never end.
                if (rowHasLeft && cr < cl + E)
                    return false;
                placed.push_back({&e, false, row, cl, E});
                cl += E + G;
                ++li;
                rowHasLeft = rowHasAny = lastLeft = true;
                return true;
            };
            auto tryRight = [&]() {
                if (ri >= right.size())
                    return false;
                const TEntry& e = right[ri];
                const int E = entryWidth(e);
                if (rowHasAny && cl >= cr - E)
                    return false;
                placed.push_back({&e, true, row, cr - E, E});
                cr -= E + G;
                ++ri;
                rowHasAny = true;
                lastLeft = false;
                return true;
            };
            // The calls in the condition do the work. The edge not used last goes first, the other
            // steps in if that fails, and the row ends when both fail.
            while (lastLeft ? (tryRight() || tryLeft()) : (tryLeft() || tryRight())) {
            }
        }
        return row + 1;
    };
    int32_t rows = headerRows + pack(AllLeft, AllRight);

    // A painting into fewer rows: the first entries and the rest summed up.
    std::vector<TEntry> keptLeft, keptRight;
    const size_t total = AllLeft.size() + AllRight.size();
    // The added pixel lets a legend one pixel short keep its last row: height 59 at text height 20
    // without frame lines gives 3 rows. At least one row is granted.
    const int32_t maxRows =
        std::max(1, int(std::floor((R.height() + 1.0) / std::max(1, FTextHeight) - FFrameTopLines - FFrameBotLines)));
    if (Painting && rows > maxRows && total > 1) {
        // every entry in the order of its line, with its edge
        std::vector<std::pair<const TEntry*, bool>> all;
        for (size_t l = 0, r = 0; l < AllLeft.size() || r < AllRight.size();) {
            if (r >= AllRight.size() || (l < AllLeft.size() && AllLeft[l].GrIndex < AllRight[r].GrIndex))
                all.push_back({&AllLeft[l++], false});
            else
                all.push_back({&AllRight[r++], true});
        }
        const int rowWidth = xR - xL;
        // the first Kept entries and the summary of the others
        auto packKept = [&](size_t Kept) {
            keptLeft.clear();
            keptRight.clear();
            std::vector<QString> rest;
            for (size_t i = 0; i < all.size(); ++i) {
                if (i < Kept)
                    (all[i].second ? keptRight : keptLeft).push_back(*all[i].first);
                else
                    rest.push_back(all[i].first->Text);
            }
            QString summary = QStringLiteral("\u2026 ") + LegendRangesText(rest);
            // A list too wide for one row is replaced by the count, such as "… 7 more". The
            // summary has GrIndex 0 and thus no mark.
            if (c->TextWidth(summary) > rowWidth)
                summary = QStringLiteral("\u2026 %1 more").arg(rest.size());
            keptLeft.push_back({summary, 0});
            return headerRows + pack(keptLeft, keptRight);
        };
        // Keeping all entries is already known not to fit, so hi leaves at least one for the
        // summary.
        size_t lo = 0, hi = all.size() - 1;  // the most that fit lie in lo .. hi
        while (lo < hi) {
            // Rounding up makes the search end: with lo 2 and hi 3 a mid of 2 would leave lo at 2
            // forever.
            const size_t mid = (lo + hi + 1) / 2;
            if (packKept(mid) <= maxRows)
                lo = mid;
            else
                hi = mid - 1;
        }
        // Packs once more because placed may hold a failed trial. It points into keptLeft and
        // keptRight, which must stay unchanged until painted. If not even the summary alone fits,
        // it is painted all the same.
        rows = packKept(lo);
    }

    int y = rTop + RoundEven32(double(FTextHeight) * FFrameTopLines);
    const int height = RoundEven32(double(FTextHeight) * (rows + FFrameTopLines + FFrameBotLines));
    // Side legends are centred: a height of 100 between 0 and 300 starts at 100.
    if (Painting && (FAlign == alLeft || FAlign == alRight))
        y = (rTop + rBottom - height) / 2;

    if (Painting) {
        const TBrushStyle savedBrush = c->Brush.Style;
        auto drawText = [&](int x, int top, const QString& text) {
            // Set for each text, since PaintMark changes the brush in between.
            c->Brush.Style = TBrushStyle::bsClear;
            c->TextOut(x, top, text);
        };
        if (headerRows)
            drawText(xL + FSymbolDist, y, FHeader);
        const int entriesTop = y + headerRows * FTextHeight;
        for (const TPlaced& p : placed) {
            const int rowTop = entriesTop + p.Row * FTextHeight;
            if (p.E->GrIndex <= 0)
                drawText(p.X, rowTop, p.E->Text);
            else if (p.Right) {
                // The mark stands at the right end: an entry at 128, 60 wide with a 24 wide
                // symbol, has its mark at 164 and its text from 128.
                PaintMark(p.E->GrIndex, p.X + p.W - FSymbolWidth, rowTop);
                drawText(p.X, rowTop, sign + p.E->Text);
            } else {
                PaintMark(p.E->GrIndex, p.X, rowTop);
                drawText(p.X + FSymbolWidth + FSymbolDist, rowTop, sign + p.E->Text);
            }
        }
        c->Brush.Style = savedBrush;
    }
    // The width covers the widest single entry, not a full row: texts of 40 and 60 with distances
    // 12 and 4 and symbol 24 give 100. The height follows the rows packed within R.
    if (Measured) {
        int width = FHeader.isEmpty() ? 0 : c->TextWidth(FHeader);
        int widest = 0;
        for (const auto* list : {&AllLeft, &AllRight})
            for (const TEntry& e : *list)
                widest = std::max(widest, c->TextWidth(e.Text));
        if (total > 0)
            width = std::max(width, widest + FLeftDist + FSymbolWidth + FSymbolDist);
        *Measured = QSize(width + M, height);
    }
    return rows;
}

void TLegendControl::DoPaint()
{
    TBasicControl::DoPaint();
    Layout(OutRect(), true, nullptr);
}

bool TLegendControl::GetAlignExtents(QSize& ASize)
{
    bool result = TBasicControl::GetAlignExtents(ASize);
    if (result && AutoSize()) {
        // An empty legend claims no room, even with a header set.
        if (FLines.empty())
            return false;
        // on the screen the control's current size (the screen target
        // learns it only at the next paint)
        Layout(TargetDisplay() == tdScreen ? rect() : OutRect(), false, &ASize);
    }
    return result;
}
