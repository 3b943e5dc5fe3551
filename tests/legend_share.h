// A legend of many entries stays within its share of the diagram on every
// output (the screen, a print at 600 dpi, an image at 120 dpi), and every
// entry is either drawn or named in the summary of the rest. The legend is
// a container's bottom legend; the names are its lines' texts.
#pragma once

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <optional>

#include "base/ui/canvas.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/diacntn.h"
#include "diagram/legend.h"
#include "diagram/picture_checks.h"

struct TLegendTexts {
    QStringList Drawn;    // entries drawn with their marks
    QString Summary;      // "… A12–A98, S12–S100", "… 150 more" or empty
    QRectF Span;          // the box of all of them
};

// The legend's texts among those recorded on a device.
inline TLegendTexts RecordedLegendTexts(const TRecordingPaintDevice& ADev, const QStringList& ANames)
{
    TLegendTexts t;
    for (const TRecordedPrimitive& p : ADev.OfKind(TRecordedPrimitive::Text)) {
        const bool summary = p.text.startsWith(QChar(0x2026));
        if (!summary && !ANames.contains(p.text))
            continue;
        (summary ? t.Summary : t.Drawn.emplace_back()) = p.text;
        t.Span |= RecordedTextBox(p);
    }
    return t;
}

// Every name is drawn once or named once by the summary, and nothing else is.
inline void ExpectEveryNameOnce(const TLegendTexts& ATexts, const QStringList& ANames, const QString& AWhat)
{
    SCOPED_TRACE(AWhat.toStdString());
    QStringList named = ATexts.Drawn;
    int more = 0;
    if (!ATexts.Summary.isEmpty()) {
        const QString rest = ATexts.Summary.mid(2);
        const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("^(\\d+) more$")).match(rest);
        if (count.hasMatch()) {
            more = count.captured(1).toInt();
        } else {
            const QRegularExpression range(QStringLiteral("^(\\D*)(\\d+)(?:\u2013\\1(\\d+))?$"));
            for (const QString& part : rest.split(QStringLiteral(", "))) {
                const QRegularExpressionMatch m = range.match(part);
                ASSERT_TRUE(m.hasMatch()) << part.toStdString();
                const int to = m.captured(3).isEmpty() ? m.captured(2).toInt() : m.captured(3).toInt();
                for (int n = m.captured(2).toInt(); n <= to; ++n)
                    named << m.captured(1) + QString::number(n);
            }
        }
    }
    EXPECT_EQ(named.size() + more, ANames.size()) << ATexts.Summary.toStdString();
    for (const QString& n : named)
        EXPECT_EQ(named.count(n), 1) << n.toStdString();
    for (const QString& n : named)
        EXPECT_TRUE(ANames.contains(n)) << n.toStdString();
}

// The container's legend on the screen (as laid out now) and printed on
// its own as a print and as an image: within MaxShare of what it shares with
// the diagram, every name accounted for; ASummary, when given, says whether
// the rest is summed up on every output (nothing is when all fit).
inline void CheckLegendShare(TDiagramContainer& AContainer, const QStringList& ANames, std::optional<bool> ASummary,
                             const QString& AWhat)
{
    TLegendControl* legend = AContainer.Legend();
    ASSERT_EQ(legend->Count(), ANames.size());
    QWidget* plot = nullptr;
    for (QWidget* w : AContainer.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (WidgetAlign(w) == alClient && w->isVisibleTo(&AContainer))
            plot = w;
    ASSERT_NE(plot, nullptr);
    {
        SCOPED_TRACE((AWhat + QStringLiteral(", screen")).toStdString());
        const int shared = legend->height() + plot->height();
        EXPECT_LE(legend->height(), TLegendControl::MaxShare * shared + 1) << "of " << shared;
        TRecordingPaintDevice dev(legend->width(), legend->height(), 96);
        PrintWhole(*legend, dev, 96);
        const TLegendTexts t = RecordedLegendTexts(dev, ANames);
        // (a text's cell may reach half a pixel past its row)
        EXPECT_TRUE(QRectF(-0.5, -0.5, legend->width() + 1, legend->height() + 1).contains(t.Span))
            << t.Span.x() << " " << t.Span.y() << " " << t.Span.right() << " " << t.Span.bottom() << " in "
            << legend->width() << " x " << legend->height();
        if (ASummary) {
            EXPECT_EQ(!t.Summary.isEmpty(), *ASummary) << t.Summary.toStdString();
        }
        ExpectEveryNameOnce(t, ANames, AWhat + QStringLiteral(", screen"));
    }
    // a diagram of 6.7 x 3.3 inches printed, one of 1280 x 480 pixels saved
    const struct {
        const char* Name;
        TTargetDisplay Display;
        int Ppi, W, H;
    } outputs[] = {{"print", tdPrinter, 600, 4000, 2000}, {"image", tdBitmap, 120, 1280, 480}};
    for (const auto& o : outputs) {
        const QString what = AWhat + QStringLiteral(", ") + QLatin1String(o.Name);
        SCOPED_TRACE(what.toStdString());
        TRecordingPaintDevice dev(o.W, o.H, o.Ppi);
        {
            TCanvas canvas;
            ASSERT_TRUE(canvas.Begin(&dev));
            TTargetInfo target(o.Display, &canvas, o.Ppi);
            target.SetIsMonochrome(false);
            target.SetOutRect(QRect(0, 0, o.W, o.H));
            AContainer.Print(&target);
            canvas.End();
        }
        const TLegendTexts t = RecordedLegendTexts(dev, ANames);
        EXPECT_TRUE(QRectF(-0.5, -0.5, o.W + 1, o.H + 1).contains(t.Span)) << t.Span.bottom();
        EXPECT_LE(t.Span.height(), TLegendControl::MaxShare * o.H + 1) << "of " << o.H;
        if (ASummary) {
            EXPECT_EQ(!t.Summary.isEmpty(), *ASummary) << t.Summary.toStdString();
        }
        ExpectEveryNameOnce(t, ANames, what);
    }
}
