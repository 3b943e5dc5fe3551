#include "diagram/legend.h"

#include <QApplication>
#include <algorithm>

#include "base/mathutil.h"
#include "diagram/fieldev.h"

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
}

TLegendControl::~TLegendControl()
{
    FDrawStyle.SetTargetInfo(nullptr);
    for (TLine& l : FLines)
        delete l.Info;
}

void TLegendControl::Changed()
{
    ModifyAndInvalidate();
    updateGeometry();
}

void TLegendControl::Clear()
{
    for (TLine& l : FLines)
        delete l.Info;
    FLines.clear();
    FGraphStyles.Clear();
    Changed();
}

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

const TLegendInfo* TLegendControl::Info(int32_t Index) const
{
    if (Index < 1 || Index > Count())
        return nullptr;
    return FLines[size_t(Index - 1)].Info;
}

void TLegendControl::Assign(const TLegendControl& Source)
{
    if (&Source == this)
        return;
    Clear();
    FGraphStyles.CopyFrom(Source.FGraphStyles);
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
                return;
            }
        }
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
    if (!style)
        return;
    FDrawStyle.SetGraphStyle(*style);
    const QPoint centre(BoxLeft + FSymbolWidth / 2, RowTop + FTextHeight / 2);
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
    if (!Canvas())
        return 0;
    std::vector<TEntry> left, right;
    CollectEntries(left, right);
    return LayoutEntries(R, Painting, Measured, left, right);
}

int32_t TLegendControl::LayoutEntries(const QRect& R, bool Painting, QSize* Measured, const std::vector<TEntry>& left,
                                      const std::vector<TEntry>& right)
{
    TCanvas* c = Canvas();
    const QString sign = MathSymbolText(FMathSymbol);
    const int G = c->TextWidth(QStringLiteral("000"));
    const int M = sign.isEmpty() ? 0 : c->TextWidth(sign);
    const int rTop = R.top(), rBottom = R.top() + R.height();
    const int rLeft = R.left(), rRight = R.left() + R.width();
    int y = rTop + RoundEven32(double(FTextHeight) * FFrameTopLines);
    int xL = rLeft + FLeftDist;
    const int xR = rRight - FLeftDist;

    if (Painting && (FAlign == alLeft || FAlign == alRight)) {
        QSize size;
        LayoutEntries(R, false, &size, left, right);
        y = (rTop + rBottom - size.height()) / 2;
        if (FAlign == alRight)
            xL = rLeft;
    }

    const TBrushStyle savedBrush = c->Brush.Style;
    auto drawText = [&](int x, int top, const QString& text) {
        c->Brush.Style = TBrushStyle::bsClear;
        c->TextOut(x, top, text);
    };

    int32_t rows = 0;
    int width = 0;
    if (!FHeader.isEmpty()) {
        ++rows;
        if (Painting)
            drawText(xL + FSymbolDist, y, FHeader);
        y += FTextHeight;
        width = c->TextWidth(FHeader);
    }
    if (Measured) {
        int widest = 0;
        for (const auto* list : {&left, &right})
            for (const TEntry& e : *list)
                widest = std::max(widest, c->TextWidth(e.Text));
        if (!left.empty() || !right.empty())
            width = std::max(width, widest + FLeftDist + FSymbolWidth + FSymbolDist);
        width += M;
    }

    size_t li = 0, ri = 0;
    int rowTop = y - FTextHeight;
    while (li < left.size() || ri < right.size()) {
        // a new row
        ++rows;
        rowTop += FTextHeight;
        int cl = xL, cr = xR;
        bool rowHasLeft = false, rowHasAny = false, lastLeft = false;
        for (;;) {
            auto entryWidth = [&](const TEntry& e) { return FSymbolWidth + FSymbolDist + M + c->TextWidth(e.Text); };
            auto tryLeft = [&]() {
                if (li >= left.size())
                    return false;
                const TEntry& e = left[li];
                const int E = entryWidth(e);
                if (rowHasLeft && cr < cl + E)
                    return false;
                if (Painting) {
                    PaintMark(e.GrIndex, cl, rowTop);
                    drawText(cl + FSymbolWidth + FSymbolDist, rowTop, sign + e.Text);
                }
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
                if (Painting) {
                    PaintMark(e.GrIndex, cr - FSymbolWidth, rowTop);
                    drawText(cr - E, rowTop, sign + e.Text);
                }
                cr -= E + G;
                ++ri;
                rowHasAny = true;
                lastLeft = false;
                return true;
            };
            const bool placed = lastLeft ? (tryRight() || tryLeft()) : (tryLeft() || tryRight());
            if (!placed)
                break;
        }
    }
    c->Brush.Style = savedBrush;
    if (Measured)
        *Measured = QSize(width, RoundEven32(double(FTextHeight) * (rows + FFrameTopLines + FFrameBotLines)));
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
        if (FLines.empty())
            return false;
        // on the screen the control's current size (the screen target
        // learns it only at the next paint)
        Layout(TargetDisplay() == tdScreen ? rect() : OutRect(), false, &ASize);
    }
    return result;
}
