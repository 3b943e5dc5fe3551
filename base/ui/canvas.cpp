#include "base/ui/canvas.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/mathutil.h"

QColor ColorToQColor(TColor c, const QPalette* palette)
{
    if (IsSystemColor(c)) {
        const int role = int(c & 0xFF);
        const QPalette pal = palette ? *palette : QGuiApplication::palette();
        if (role < QPalette::NColorRoles)
            return pal.color(QPalette::Active, QPalette::ColorRole(role));
        return QColor(Qt::black);
    }
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor QColorToColor(const QColor& c)
{
    return RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

// ---------------------------------------------------------------- fonts

int FontHeightToPixelSize(const QString& face, int height, uint8_t style)
{
    if (height < 0)
        return -height;
    if (height == 0)
        return 11;
    // A positive height is the cell height: find the em size whose ascent
    // plus descent is that height, from a measurement at a large size.
    static std::map<std::pair<QString, int>, double> ratioCache;
    const auto key = std::make_pair(face, int(style & (fsBold | fsItalic)));
    auto it = ratioCache.find(key);
    if (it == ratioCache.end()) {
        QFont f(face);
        f.setPixelSize(1000);
        f.setBold(style & fsBold);
        f.setItalic(style & fsItalic);
        QFontMetricsF fm(f);
        const double cell = fm.ascent() + fm.descent();
        it = ratioCache.emplace(key, cell > 0 ? 1000.0 / cell : 1.0).first;
    }
    return std::max(1, RoundEven32(height * it->second));
}

int32_t TFont::Size() const
{
    const int ppi = PixelsPerInch > 0 ? PixelsPerInch : 96;
    return RoundEven32(-double(Height) * 72.0 / ppi);
}

void TFont::SetSize(int32_t points)
{
    const int ppi = PixelsPerInch > 0 ? PixelsPerInch : 96;
    Height = -RoundEven32(double(points) * ppi / 72.0);
}

QFont TFont::ToQFont() const
{
    QFont f(Name);
    f.setPixelSize(FontHeightToPixelSize(Name, Height, Style));
    f.setBold(Style & fsBold);
    f.setItalic(Style & fsItalic);
    f.setUnderline(Style & fsUnderline);
    f.setStrikeOut(Style & fsStrikeOut);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// ---------------------------------------------------------------- canvas

TCanvas::TCanvas() = default;

TCanvas::~TCanvas()
{
    End();
}

bool TCanvas::Begin(QPaintDevice* device)
{
    End();
    if (!device)
        return false;
    FOwnPainter = std::make_unique<QPainter>();
    if (!FOwnPainter->begin(device)) {
        FOwnPainter.reset();
        return false;
    }
    FPainter = FOwnPainter.get();
    FDevice = device;
    FPainter->setRenderHint(QPainter::Antialiasing, false);
    FPainter->setRenderHint(QPainter::TextAntialiasing, true);
    return true;
}

void TCanvas::BindPainter(QPainter* painter)
{
    End();
    FPainter = painter;
    FDevice = painter ? painter->device() : nullptr;
    if (FPainter)
        FPainter->setRenderHint(QPainter::Antialiasing, false);
}

void TCanvas::End()
{
    if (FOwnPainter) {
        if (FOwnPainter->isActive())
            FOwnPainter->end();
        FOwnPainter.reset();
    }
    FPainter = nullptr;
    FDevice = nullptr;
}

int32_t TCanvas::DevicePixelsPerInch() const
{
    if (FDevice)
        return FDevice->logicalDpiX();
    if (FControl)
        return FControl->logicalDpiX();
    return 96;
}

QColor TCanvas::Resolve(TColor c) const
{
    if (IsSystemColor(c) && FControl) {
        const QPalette pal = FControl->palette();
        return ColorToQColor(c, &pal);
    }
    return ColorToQColor(c);
}

int TCanvas::EffectivePenWidth() const
{
    return std::max(1, Pen.Width);
}

namespace {

// Dash and gap lengths in pixels of a width-1 pen; empty for a solid line.
const std::vector<int>& DashPattern(TPenStyle s)
{
    static const std::vector<int> solid;
    static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
    switch (s) {
    case TPenStyle::psDash: return dash;
    case TPenStyle::psDot: return dot;
    case TPenStyle::psDashDot: return dashDot;
    case TPenStyle::psDashDotDot: return dashDotDot;
    default: return solid;
    }
}

}  // namespace

void TCanvas::ApplyPen()
{
    if (!FPainter)
        return;
    if (Pen.Style == TPenStyle::psClear) {
        FPainter->setPen(Qt::NoPen);
        return;
    }
    QPen p(Resolve(Pen.Color));
    const int w = EffectivePenWidth();
    p.setWidth(w);
    // Only width-1 pens draw dashes.
    if (w == 1) {
        const std::vector<int>& pattern = DashPattern(Pen.Style);
        if (!pattern.empty())
            p.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
    }
    if (Pen.Geometric && w > 1) {
        p.setCapStyle(Pen.Cap == TPenCap::pcFlat ? Qt::FlatCap : Pen.Cap == TPenCap::pcSquare ? Qt::SquareCap : Qt::RoundCap);
        p.setJoinStyle(Pen.Join == TPenJoin::pjMiter ? Qt::MiterJoin : Pen.Join == TPenJoin::pjBevel ? Qt::BevelJoin : Qt::RoundJoin);
    } else if (w > 1) {
        p.setCapStyle(Qt::RoundCap);
        p.setJoinStyle(Qt::RoundJoin);
    } else {
        // A width-1 line leaves out its end pixel.
        p.setCapStyle(Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
    }
    FPainter->setPen(p);
}

void TCanvas::ApplyBrush()
{
    if (!FPainter)
        return;
    Qt::BrushStyle s = Qt::SolidPattern;
    switch (Brush.Style) {
    case TBrushStyle::bsSolid: s = Qt::SolidPattern; break;
    case TBrushStyle::bsClear: s = Qt::NoBrush; break;
    case TBrushStyle::bsHorizontal: s = Qt::HorPattern; break;
    case TBrushStyle::bsVertical: s = Qt::VerPattern; break;
    case TBrushStyle::bsFDiagonal: s = Qt::FDiagPattern; break;
    case TBrushStyle::bsBDiagonal: s = Qt::BDiagPattern; break;
    case TBrushStyle::bsCross: s = Qt::CrossPattern; break;
    case TBrushStyle::bsDiagCross: s = Qt::DiagCrossPattern; break;
    }
    FPainter->setBrush(QBrush(Resolve(Brush.Color), s));
    FPainter->setBackgroundMode(Qt::TransparentMode);
}

namespace {

// The pixel stepping of a width-1 line on a raster device when no scaling
// is in force; the stroker of the paint engine is used otherwise.
bool PixelExact(QPainter* p)
{
    if (!p || !p->paintEngine())
        return false;
    const auto type = p->paintEngine()->type();
    if (type != QPaintEngine::Raster)
        return false;
    const QTransform t = p->combinedTransform();
    return t.type() <= QTransform::TxTranslate;
}

}  // namespace

// Where the target is raster image memory that the painter would write an
// opaque colour into unchanged, the pixels of a width-1 line are written
// straight into the scan lines: the same pixels the painter sets for them,
// without a painter call per line (a dense min/max band is thousands of
// short lines).
struct TCanvas::TDirectTarget {
    uchar* Bits = nullptr;
    qsizetype BytesPerLine = 0;
    QRect Clip;    // device pixels that may be written
    QPoint Shift;  // logical to device
    QRgb Pixel = 0;
    // 4 (32-bit pixels: Pixel) or 3 (24-bit pixels: the bytes of Pixel3 in
    // memory order)
    int Bytes = 4;
    uchar Pixel3[3] = {0, 0, 0};

    // The colour written, opaque.
    void SetColor(QRgb c)
    {
        Pixel = c;
        Pixel3[0] = uchar(qBlue(c));
        Pixel3[1] = uchar(qGreen(c));
        Pixel3[2] = uchar(qRed(c));
    }
    uchar* At(int x, int y) const { return Bits + y * BytesPerLine + qsizetype(x) * Bytes; }
    void Put(uchar* p) const
    {
        if (Bytes == 4)
            *reinterpret_cast<QRgb*>(p) = Pixel;
        else
            std::memcpy(p, Pixel3, 3);
    }
    // Pixels [x0, x1) of row y.
    void FillRow(int x0, int x1, int y) const
    {
        uchar* p = At(x0, y);
        if (Bytes == 4) {
            std::fill_n(reinterpret_cast<QRgb*>(p), x1 - x0, Pixel);
            return;
        }
        for (int n = x1 - x0; n > 0; --n, p += 3)
            std::memcpy(p, Pixel3, 3);
    }
    // The device pixels of the logical rectangle (inside the clip).
    void Fill(const QRect& r) const
    {
        const QRect d = r.translated(Shift) & Clip;
        if (d.isEmpty())
            return;
        if (d.width() == 1) {
            // A column: one pixel a row (the bars of a min/max band).
            uchar* p = At(d.left(), d.top());
            for (int n = d.height(); n > 0; --n, p += BytesPerLine)
                Put(p);
            return;
        }
        for (int y = d.top(); y <= d.bottom(); ++y)
            FillRow(d.left(), d.right() + 1, y);
    }
};

namespace {

// Whether the painter's clip is exactly the rectangle of its region: a
// rectangle path or region with whole-pixel corners.
bool ClipIsRect(const QPainter& p, const QRect& r)
{
    const QPainterPath path = p.clipPath();
    if (path.elementCount() != 5 || path.boundingRect() != QRectF(r))
        return false;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if ((e.x != r.left() && e.x != r.left() + r.width()) || (e.y != r.top() && e.y != r.top() + r.height()))
            return false;
    }
    return true;
}

}  // namespace

bool TCanvas::GetDirectTarget(TDirectTarget& t) const
{
    if (!FPainter || !FDevice || FDevice->devType() != QInternal::Image || FPainter->device() != FDevice)
        return false;
    auto* img = static_cast<QImage*>(FDevice);
    switch (img->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        t.Bytes = 4;
        break;
    case QImage::Format_BGR888:
        t.Bytes = 3;
        break;
    default:
        return false;
    }
    // A shared image would be copied by the write access and part the
    // painter's pixels from ours.
    if (img->devicePixelRatio() != 1.0 || !img->isDetached())
        return false;
    const QPainter& p = *FPainter;
    if (p.testRenderHint(QPainter::Antialiasing) || p.opacity() != 1.0 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform m = p.combinedTransform();
    if (m.type() > QTransform::TxTranslate || m.dx() != std::trunc(m.dx()) || m.dy() != std::trunc(m.dy()) ||
        std::abs(m.dx()) > 1e6 || std::abs(m.dy()) > 1e6)
        return false;
    const QColor c = Resolve(Pen.Color);
    if (c.alpha() != 255)
        return false;
    if (!p.paintEngine()->systemClip().isEmpty())
        return false;
    t.Shift = QPoint(int(m.dx()), int(m.dy()));
    t.Clip = img->rect();
    if (p.hasClipping()) {
        const QRegion r = p.clipRegion();
        if (r.rectCount() != 1 || !ClipIsRect(p, r.boundingRect()))
            return false;
        t.Clip &= r.boundingRect().translated(t.Shift);
    }
    t.Bits = img->bits();
    t.BytesPerLine = img->bytesPerLine();
    // an opaque colour is stored in a 24-bit image as its three channels
    t.SetColor(c.rgba());
    return true;
}

// A width-1 line from a towards b, b itself left out, with the dash pattern
// counted in pixels; into the image memory when direct is given, through the
// painter otherwise (no scaling in force).
void TCanvas::StepLine(QPoint a, QPoint b, const TDirectTarget* direct)
{
    const std::vector<int>& pattern = DashPattern(Pen.Style);
    // A solid horizontal or vertical line is the rectangle of its pixels:
    // one fill instead of a point per pixel (dense min/max bands are made of
    // such lines).
    if (pattern.empty() && (a.x() == b.x() || a.y() == b.y()) && a != b) {
        const int x0 = a.x() == b.x() ? a.x() : (a.x() < b.x() ? a.x() : b.x() + 1);
        const int y0 = a.y() == b.y() ? a.y() : (a.y() < b.y() ? a.y() : b.y() + 1);
        const int w1 = a.x() == b.x() ? 1 : std::abs(b.x() - a.x());
        const int h1 = a.y() == b.y() ? 1 : std::abs(b.y() - a.y());
        if (direct) {
            direct->Fill(QRect(x0, y0, w1, h1));
            return;
        }
        const QTransform t = FPainter->combinedTransform();
        if (t.dx() == std::trunc(t.dx()) && t.dy() == std::trunc(t.dy())) {
            FPainter->fillRect(QRect(x0, y0, w1, h1), Resolve(Pen.Color));
            return;
        }
    }
    int dx = std::abs(b.x() - a.x()), sx = a.x() < b.x() ? 1 : -1;
    int dy = -std::abs(b.y() - a.y()), sy = a.y() < b.y() ? 1 : -1;
    int err = dx + dy;
    // Inside the clip as a whole: no test per pixel.
    const bool inside =
        direct && direct->Clip.contains(QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                              QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())))
                                            .translated(direct->Shift));
    if (!pattern.empty() && FDashSeg >= pattern.size())
        FDashSeg = 0;
    if (inside) {
        // The same steps on a pixel pointer: the major axis advances at
        // every step, so the line has max(dx, -dy) pixels.
        uchar* p = direct->At(a.x() + direct->Shift.x(), a.y() + direct->Shift.y());
        const qsizetype colStep = sx * qsizetype(direct->Bytes);
        const qsizetype rowStep = sy * direct->BytesPerLine;
        const bool dashed = !pattern.empty();
        size_t seg = FDashSeg;
        int inSeg = FDashInSeg;
        auto run = [&](auto put) {
            for (int n = std::max(dx, -dy); n > 0; --n) {
                if (!dashed) {
                    put(p);
                } else {
                    if (seg % 2 == 0)
                        put(p);
                    if (++inSeg >= pattern[seg]) {
                        inSeg = 0;
                        seg = (seg + 1) % pattern.size();
                    }
                }
                const int e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    p += colStep;
                }
                if (e2 <= dx) {
                    err += dx;
                    p += rowStep;
                }
            }
        };
        if (direct->Bytes == 4) {
            const QRgb pixel = direct->Pixel;
            run([pixel](uchar* q) { *reinterpret_cast<QRgb*>(q) = pixel; });
        } else {
            const uchar* pixel = direct->Pixel3;
            run([pixel](uchar* q) { std::memcpy(q, pixel, 3); });
        }
        FDashSeg = seg;
        FDashInSeg = inSeg;
        return;
    }
    QPolygon& pts = FPointBuffer;
    pts.resize(0);
    auto plot = [&](int x, int y) {
        if (!direct) {
            pts << QPoint(x, y);
            return;
        }
        x += direct->Shift.x();
        y += direct->Shift.y();
        if (direct->Clip.contains(x, y))
            direct->Put(direct->At(x, y));
    };
    int x = a.x(), y = a.y();
    size_t& seg = FDashSeg;
    int& inSeg = FDashInSeg;
    while (!(x == b.x() && y == b.y())) {
        if (pattern.empty() || seg % 2 == 0)
            plot(x, y);
        if (!pattern.empty() && ++inSeg >= pattern[seg]) {
            inSeg = 0;
            seg = (seg + 1) % pattern.size();
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    if (!pts.isEmpty()) {
        const QColor col = Resolve(Pen.Color);
        const QPen& cur = FPainter->pen();
        if (cur.color() != col || cur.width() != 1 || cur.style() != Qt::SolidLine || cur.capStyle() != Qt::SquareCap) {
            QPen p(col);
            p.setWidth(1);
            p.setCapStyle(Qt::SquareCap);
            FPainter->setPen(p);
        }
        FPainter->drawPoints(pts);
    }
}

namespace {

// The pixels of a line of a wider pen with round ends, as the painter's
// stroker sets them, depend only on the line's extent and the pen width:
// whole-pixel moves of both ends move the pixels with them. One line of
// each extent is drawn by the painter into a scratch image and its pixels
// kept as runs relative to the start point; a waveform of a thousand
// points has a few hundred extents, which are then written straight into
// the target's memory.
struct TWideRun {
    int32_t Dy, X0, X1;  // row and columns [X0, X1) relative to the start
};

class TWideLineShapes {
public:
    // Longer lines are left to the painter: their shapes would take much
    // memory and recur seldom.
    static constexpr int MaxExtent = 512;
    static constexpr int MaxWidth = 16;

    const std::vector<TWideRun>& Get(int dx, int dy, int w)
    {
        const uint64_t key = (uint64_t(uint32_t(dx + MaxExtent)) << 32) | (uint64_t(uint32_t(dy + MaxExtent)) << 8) |
                             uint64_t(uint32_t(w));
        auto it = FShapes.find(key);
        if (it != FShapes.end())
            return it->second;
        if (FRuns > MaxRuns) {
            FShapes.clear();
            FRuns = 0;
        }
        std::vector<TWideRun> runs = Draw(dx, dy, w);
        FRuns += runs.size();
        return FShapes.emplace(key, std::move(runs)).first->second;
    }

private:
    static constexpr size_t MaxRuns = size_t(1) << 20;

    static std::vector<TWideRun> Draw(int dx, int dy, int w)
    {
        const int m = w + 2;
        const QPoint a(m + std::max(0, -dx), m + std::max(0, -dy));
        QImage img(std::abs(dx) + 2 * m + 1, std::abs(dy) + 2 * m + 1, QImage::Format_RGB32);
        img.fill(0);
        {
            QPainter p(&img);
            QPen pen(QColor(Qt::white));
            pen.setWidth(w);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.drawLine(a, a + QPoint(dx, dy));
        }
        std::vector<TWideRun> runs;
        for (int y = 0; y < img.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width();) {
                if ((row[x] & 0xFFFFFF) == 0) {
                    ++x;
                    continue;
                }
                const int x0 = x;
                while (x < img.width() && (row[x] & 0xFFFFFF) != 0)
                    ++x;
                runs.push_back({y - a.y(), x0 - a.x(), x - a.x()});
            }
        }
        return runs;
    }

    std::unordered_map<uint64_t, std::vector<TWideRun>> FShapes;
    size_t FRuns = 0;
};

}  // namespace

bool TCanvas::DrawWideDirect(QPoint a, const QPoint* points, size_t count)
{
    const int w = EffectivePenWidth();
    // Round ends and joins: a path is then the union of its lines.
    const bool round = !Pen.Geometric || (Pen.Cap == TPenCap::pcRound && Pen.Join == TPenJoin::pjRound);
    if (w < 2 || w > TWideLineShapes::MaxWidth || !round || !PixelExact(FPainter))
        return false;
    TDirectTarget t;
    if (!GetDirectTarget(t))
        return false;
    // Painting runs on the GUI thread; a thread of its own keeps its own.
    thread_local TWideLineShapes shapes;
    bool penApplied = false;
    for (size_t i = 0; i < count; ++i) {
        const QPoint b = points[i];
        const int dx = b.x() - a.x(), dy = b.y() - a.y();
        if (std::abs(dx) > TWideLineShapes::MaxExtent || std::abs(dy) > TWideLineShapes::MaxExtent) {
            if (!penApplied)
                ApplyPen();
            penApplied = true;
            FPainter->drawLine(a, b);
        } else {
            const int x = a.x() + t.Shift.x(), y = a.y() + t.Shift.y();
            for (const TWideRun& r : shapes.Get(dx, dy, w)) {
                const int row = y + r.Dy;
                if (row < t.Clip.top() || row > t.Clip.bottom())
                    continue;
                const int x0 = std::max(x + r.X0, t.Clip.left()), x1 = std::min(x + r.X1, t.Clip.right() + 1);
                if (x0 < x1)
                    t.FillRow(x0, x1, row);
            }
        }
        a = b;
    }
    return true;
}

void TCanvas::DrawLinesExcludingEnd(QPoint a, const QPoint* points, size_t count)
{
    if (!FPainter || Pen.Style == TPenStyle::psClear || count == 0)
        return;
    const int w = EffectivePenWidth();
    if (w == 1 && PixelExact(FPainter)) {
        // The target is looked at once for all the lines.
        TDirectTarget target;
        const TDirectTarget* direct = GetDirectTarget(target) ? &target : nullptr;
        for (size_t i = 0; i < count; ++i) {
            StepLine(a, points[i], direct);
            a = points[i];
        }
        return;
    }
    if (w > 1 && DrawWideDirect(a, points, count))
        return;
    ApplyPen();
    if (w == 1 && FPainter->pen().style() == Qt::SolidLine) {
        // Scaled, a line is several device pixels wide: square ends join the
        // lines of a path into a solid one (flat ends leave a notch at every
        // bend, and a curve of one-pixel steps falls apart into dots).
        QPen pen = FPainter->pen();
        pen.setCapStyle(Qt::SquareCap);
        FPainter->setPen(pen);
    }
    for (size_t i = 0; i < count; ++i) {
        const QPoint b = points[i];
        if (w == 1) {
            // Shorten by one device pixel in the direction of the line.
            const QPointF fa = FPainter->combinedTransform().map(QPointF(a));
            const QPointF fb = FPainter->combinedTransform().map(QPointF(b));
            const QPointF d = fb - fa;
            const double len = std::hypot(d.x(), d.y());
            if (len >= 1.0) {
                const QPointF end = fb - d / len;
                const QTransform inv = FPainter->combinedTransform().inverted();
                FPainter->drawLine(QPointF(a), inv.map(end));
            }
        } else {
            FPainter->drawLine(a, b);
        }
        a = b;
    }
}

void TCanvas::LineTo(int x, int y)
{
    const QPoint b(x, y);
    DrawLinesExcludingEnd(FPenPos, &b, 1);
    FPenPos = b;
}

void TCanvas::LongLineCall(const std::function<void()>& Call, size_t Points)
{
    // a curve of thousands of points, stroked into a large picture (a page
    // image at a high resolution), takes tens of milliseconds; into a PDF
    // writer or printer it is only recorded
    constexpr size_t kLongLinePoints = 1024;
    if (FDeviceWork && Points >= kLongLinePoints && FDevice && FDevice->devType() == QInternal::Image)
        FDeviceWork(Call);
    else
        Call();
}

void TCanvas::PolylineTo(const QPoint* points, size_t count)
{
    if (count == 0)
        return;
    LongLineCall([&] { DrawLinesExcludingEnd(FPenPos, points, count); }, count);
    FPenPos = points[count - 1];
}

void TCanvas::Polyline(const std::vector<QPoint>& points)
{
    if (points.empty())
        return;
    FDashSeg = 0;
    FDashInSeg = 0;
    LongLineCall(
        [&] {
            if (EffectivePenWidth() > 1 && FPainter && Pen.Style != TPenStyle::psClear) {
                if (DrawWideDirect(points[0], points.data() + 1, points.size() - 1))
                    return;
                ApplyPen();
                FPainter->drawPolyline(points.data(), int(points.size()));
                return;
            }
            DrawLinesExcludingEnd(points[0], points.data() + 1, points.size() - 1);
        },
        points.size());
}

void TCanvas::Polygon(const std::vector<QPoint>& points)
{
    if (!FPainter || points.empty())
        return;
    ApplyPen();
    ApplyBrush();
    FPainter->drawPolygon(points.data(), int(points.size()));
}

namespace {

// The box of Rectangle and Ellipse, corners in any order, as the rectangle
// QPainter outlines so that the right and the bottom edge are left out;
// nothing when the box has no area.
std::optional<QRect> OutlineBox(int left, int top, int right, int bottom)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1)
        return std::nullopt;
    return QRect(left, top, right - left - 1, bottom - top - 1);
}

}  // namespace

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (!FPainter)
        return;
    const std::optional<QRect> box = OutlineBox(left, top, right, bottom);
    if (!box)
        return;
    if (RectangleDirect(*box))
        return;
    ApplyBrush();
    if (Pen.Style == TPenStyle::psClear) {
        // Without a pen the filled area is one pixel smaller on the right
        // and at the bottom.
        FPainter->setPen(Qt::NoPen);
        if (Brush.Style != TBrushStyle::bsClear)
            FPainter->drawRect(*box);
        return;
    }
    ApplyPen();
    const int w = EffectivePenWidth();
    if (w == 1) {
        FPainter->drawRect(*box);
    } else {
        // A wide pen is centred on the outline through the pixel centres of
        // the outermost column and row that a 1-pixel pen would draw.
        QPen p = FPainter->pen();
        p.setJoinStyle(Qt::MiterJoin);
        FPainter->setPen(p);
        const double o = (w % 2) ? 0.0 : 0.5;
        FPainter->drawRect(QRectF(*box).translated(o, o));
    }
}

// A solid fill and a solid width-1 outline (either may be absent) of the
// box that QPainter::drawRect takes, written into raster image memory: the
// fill covers the box's pixels, the outline the columns and rows on its
// left and top edge and one beyond its right and bottom edge. A page image
// has large rectangles, which the painter hands out to its worker threads
// in pieces.
bool TCanvas::RectangleDirect(const QRect& box)
{
    const bool fill = Brush.Style == TBrushStyle::bsSolid;
    const bool outline = Pen.Style != TPenStyle::psClear;
    if ((!fill && Brush.Style != TBrushStyle::bsClear) ||
        (outline && (Pen.Style != TPenStyle::psSolid || EffectivePenWidth() != 1)) || !PixelExact(FPainter))
        return false;
    TDirectTarget t;
    if (!GetDirectTarget(t))
        return false;
    const QColor brush = Resolve(Brush.Color);
    if (fill && brush.alpha() != 255)
        return false;
    const QRgb pen = t.Pixel;
    if (fill) {
        t.SetColor(brush.rgba());
        t.Fill(box);
    }
    if (outline) {
        t.SetColor(pen);
        const int l = box.left(), tp = box.top(), r = box.left() + box.width(), b = box.top() + box.height();
        t.Fill(QRect(l, tp, r - l + 1, 1));
        t.Fill(QRect(l, b, r - l + 1, 1));
        t.Fill(QRect(l, tp, 1, b - tp + 1));
        t.Fill(QRect(r, tp, 1, b - tp + 1));
    }
    return true;
}

void TCanvas::FillRect(const QRect& r)
{
    if (!FPainter || r.isEmpty() || Brush.Style == TBrushStyle::bsClear)
        return;
    ApplyBrush();
    FPainter->fillRect(r, FPainter->brush());
}

void TCanvas::FrameRect(const QRect& r)
{
    if (!FPainter || r.isEmpty())
        return;
    const QColor c = Resolve(Brush.Color);
    FPainter->fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    FPainter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    FPainter->fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    FPainter->fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

bool TCanvas::PrepareShape(int left, int top, int right, int bottom, QRect& box)
{
    if (!FPainter)
        return false;
    const std::optional<QRect> b = OutlineBox(left, top, right, bottom);
    if (!b)
        return false;
    box = *b;
    ApplyBrush();
    if (Pen.Style == TPenStyle::psClear)
        FPainter->setPen(Qt::NoPen);
    else
        ApplyPen();
    return true;
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    QRect box;
    if (PrepareShape(left, top, right, bottom, box))
        FPainter->drawEllipse(box);
}

void TCanvas::Chord(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    QRect box;
    if (!PrepareShape(left, top, right, bottom, box))
        return;
    // Angles counter-clockwise from three o'clock, y growing upwards.
    const double cx = (std::min(left, right) + std::max(left, right)) / 2.0;
    const double cy = (std::min(top, bottom) + std::max(top, bottom)) / 2.0;
    const double a1 = std::atan2(cy - y1, x1 - cx) * 180.0 / M_PI;
    const double a2 = std::atan2(cy - y2, x2 - cx) * 180.0 / M_PI;
    double span = a2 - a1;
    while (span <= 0)
        span += 360.0;
    FPainter->drawChord(box, RoundEven32(a1 * 16), RoundEven32(span * 16));
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int cornerW, int cornerH)
{
    QRect box;
    if (PrepareShape(left, top, right, bottom, box))
        FPainter->drawRoundedRect(box, cornerW / 2.0, cornerH / 2.0);
}

void TCanvas::SetPixel(int x, int y, TColor c)
{
    if (FPainter)
        FPainter->fillRect(QRect(x, y, 1, 1), Resolve(c));
}

namespace {

// Advance widths of texts by font. Paint code measures the same labels with
// a few fonts at every paint, and a measure shapes its text each time. The
// widths are those of a QFontMetrics of the font alone, which depend only
// on the font and the fonts installed: the widths are forgotten when the
// font database changes or another application object is made.
class TAdvanceCache {
public:
    int Advance(const TFont& key, const QFont& font, const QString& text)
    {
        Validate();
        TEntry* e = nullptr;
        for (TEntry& x : FEntries)
            if (x.Key == key) {
                e = &x;
                break;
            }
        if (!e) {
            if (FEntries.size() >= MaxFonts)
                FEntries.erase(FEntries.begin());
            FEntries.push_back({key, {}});
            e = &FEntries.back();
        }
        const auto it = e->Widths.constFind(text);
        if (it != e->Widths.constEnd())
            return *it;
        const int w = QFontMetrics(font).horizontalAdvance(text);
        if (e->Widths.size() >= MaxTexts)
            e->Widths.clear();
        e->Widths.insert(text, w);
        return w;
    }

private:
    static constexpr size_t MaxFonts = 8;
    static constexpr qsizetype MaxTexts = 1024;
    struct TEntry {
        TFont Key;
        QHash<QString, int> Widths;
    };

    static std::atomic<uint64_t>& Generation()
    {
        static std::atomic<uint64_t> g{0};
        return g;
    }

    void Validate()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (app != FApp) {
            FApp = app;
            FEntries.clear();
            if (auto* gui = qobject_cast<QGuiApplication*>(app))
                QObject::connect(gui, &QGuiApplication::fontDatabaseChanged, gui, [] { ++Generation(); });
        }
        const uint64_t g = Generation().load();
        if (g != FGeneration) {
            FGeneration = g;
            FEntries.clear();
        }
    }

    QPointer<QCoreApplication> FApp;
    uint64_t FGeneration = 0;
    std::vector<TEntry> FEntries;
};

// Painting runs on the GUI thread; a thread of its own keeps its own.
int TextAdvance(const TFont& key, const QFont& font, const QString& text)
{
    thread_local TAdvanceCache cache;
    return cache.Advance(key, font, text);
}

}  // namespace

QFont TCanvas::MakeQFont() const
{
    // Paint code draws many texts with one font: keep the last one made.
    if (!FFontCached || !(FFontKey == Font)) {
        FFontKey = Font;
        FFontCache = Font.ToQFont();
        FFontCached = true;
    }
    return FFontCache;
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    if (!FPainter)
        return;
    const QFont f = MakeQFont();
    const QFontMetrics fm(f);
    FPainter->save();
    FPainter->setFont(f);
    FPainter->translate(x, y);
    if (Font.Orientation != 0)
        FPainter->rotate(-Font.Orientation / 10.0);
    const int w = TextAdvance(Font, f, text);
    if (Brush.Style != TBrushStyle::bsClear)
        FPainter->fillRect(QRect(0, 0, w, fm.ascent() + fm.descent()), Resolve(Brush.Color));
    FPainter->setPen(Resolve(Font.Color));
    FPainter->drawText(0, fm.ascent(), text);
    FPainter->restore();
    FPenPos = {x + w, y};
}

int TCanvas::DrawText(const QString& text, QRect& rect, uint32_t flags)
{
    const QFont f = MakeQFont();
    const QFontMetrics fm(f);
    int qf = 0;
    if (flags & DT_CENTER)
        qf |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT)
        qf |= Qt::AlignRight;
    else
        qf |= Qt::AlignLeft;
    if (flags & DT_SINGLELINE) {
        qf |= Qt::TextSingleLine;
        if (flags & DT_VCENTER)
            qf |= Qt::AlignVCenter;
        else if (flags & DT_BOTTOM)
            qf |= Qt::AlignBottom;
        else
            qf |= Qt::AlignTop;
    } else {
        qf |= Qt::AlignTop;
    }
    if (flags & DT_WORDBREAK)
        qf |= Qt::TextWordWrap;
    if (!(flags & DT_NOPREFIX))
        qf |= Qt::TextShowMnemonic;
    if (flags & DT_CALCRECT) {
        const int width = (flags & DT_WORDBREAK) ? std::max(1, rect.width()) : 100000;
        const QRect br = fm.boundingRect(QRect(rect.left(), rect.top(), width, 100000), qf, text);
        rect.setBottom(rect.top() + br.height() - 1);
        if (!(flags & DT_WORDBREAK))
            rect.setRight(rect.left() + br.width() - 1);
        return br.height();
    }
    if (!FPainter)
        return 0;
    FPainter->save();
    FPainter->setFont(f);
    FPainter->setPen(Resolve(Font.Color));
    if (!(flags & DT_NOCLIP))
        FPainter->setClipRect(rect, Qt::IntersectClip);
    QRect br;
    FPainter->drawText(rect, qf, text, &br);
    FPainter->restore();
    return br.height();
}

void TCanvas::DrawImageCall(const std::function<void()>& Call, qint64 Pixels)
{
    // from about half a million pixels, the compression of an image (or
    // its scaling onto a large area of a picture) takes tens of milliseconds
    constexpr qint64 kLongImagePixels = qint64(1) << 19;
    if (FDeviceWork && Pixels >= kLongImagePixels)
        FDeviceWork(Call);
    else
        Call();
}

void TCanvas::Draw(int x, int y, const QImage& image)
{
    if (!FPainter || image.isNull())
        return;
    // a copy shares the pixels: the worker reads them while the GUI
    // thread's own image may change (it is then copied on write)
    const QImage shared = image;
    DrawImageCall([&] { FPainter->drawImage(QPoint(x, y), shared); }, qint64(shared.width()) * shared.height());
}

void TCanvas::StretchDraw(const QRect& r, const QImage& image)
{
    if (!FPainter || image.isNull())
        return;
    const QImage shared = image;
    DrawImageCall([&] { FPainter->drawImage(r, shared); },
                  std::max(qint64(shared.width()) * shared.height(), qint64(r.width()) * r.height()));
}

QSize TCanvas::TextExtent(const QString& text)
{
    const QFont f = MakeQFont();
    const QFontMetrics fm(f);
    return QSize(TextAdvance(Font, f, text), fm.ascent() + fm.descent());
}

TTextMetric TCanvas::TextMetrics()
{
    const QFont f = MakeQFont();
    const QFontMetrics fm(f);
    TTextMetric tm;
    tm.tmAscent = fm.ascent();
    tm.tmDescent = fm.descent();
    tm.tmHeight = fm.ascent() + fm.descent();
    tm.tmInternalLeading = std::max(0, tm.tmHeight - f.pixelSize());
    tm.tmExternalLeading = std::max(0, fm.leading());
    tm.tmAveCharWidth = fm.averageCharWidth();
    tm.tmMaxCharWidth = fm.maxWidth();
    return tm;
}

void TCanvas::SetClipRect(const QRect& r)
{
    if (FPainter)
        FPainter->setClipRect(r);
}

void TCanvas::ClearClip()
{
    if (FPainter)
        FPainter->setClipping(false);
}

void TCanvas::SetIsotropic(int wx, int wy, int vx, int vy)
{
    if (!FPainter || wx == 0 || wy == 0)
        return;
    const double sx = double(vx) / wx, sy = double(vy) / wy;
    const double s = std::min(std::abs(sx), std::abs(sy));
    const int evx = RoundEven32(wx * s * (sx < 0 ? -1 : 1));
    const int evy = RoundEven32(wy * s * (sy < 0 ? -1 : 1));
    FPainter->setWindow(0, 0, wx, wy);
    FPainter->setViewport(0, 0, evx, evy);
}

void TCanvas::ClearMapping()
{
    if (FPainter)
        FPainter->setViewTransformEnabled(false);
}
