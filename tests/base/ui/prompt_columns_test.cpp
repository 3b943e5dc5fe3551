// A message of "name:\tvalue" lines (the information texts of the
// diagrams) shows its values in one column, whatever the widths of the
// names in the box's font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include "base/ui/prompt.h"

namespace {

const QString InfoText = QStringLiteral(
    "File:        \tburst.tradb\nPath:        \t/home/user/data\nFile format: \tTRADB\n"
    "Sample rate: \t10 MHz\nSamples:     \t2,048\nPretrigger:  \t200");

// The left edge of the first dark pixel at or right of x0 in the row band.
int FirstInk(const QImage& img, int top, int bottom, int x0)
{
    for (int x = x0; x < img.width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (qGray(img.pixel(x, y)) < 128)
                return x;
    return -1;
}

}  // namespace

TEST(PromptBox, TabbedLinesShowTheirValuesInOneColumn)
{
    TPromptRequest r;
    r.Text = InfoText;
    r.Type = TMsgDlgType::mtInformation;
    r.Buttons = mbOK;
    TPromptBox box(r);
    box.show();
    QApplication::processEvents();
    // the text's lines as shown: the columns, else the box's own label
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    QWidget* shown = label;
    if (auto* columns = box.findChild<QWidget*>(QStringLiteral("PromptColumns")))
        shown = columns;
    ASSERT_TRUE(shown->isVisible());
    const QImage img = shown->grab().toImage();
    EXPECT_EQ(box.text(), InfoText) << "the text as copied";
    const QByteArray shots = qgetenv("TORVIK_SHOTS");
    if (!shots.isEmpty())
        box.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/prompt_columns.png"));
    const QStringList lines = InfoText.split(QLatin1Char('\n'));
    const QFontMetrics fm(label->font());
    int nameWidth = 0;
    for (const QString& l : lines)
        nameWidth = std::max(nameWidth, fm.horizontalAdvance(l.section(QLatin1Char('\t'), 0, 0).trimmed()));
    const double ratio = img.devicePixelRatio();
    const int lineH = img.height() / int(lines.size());
    std::vector<int> starts;
    for (int i = 0; i < lines.size(); ++i) {
        // the first ink right of the widest name: the value's left edge
        const int x = FirstInk(img, i * lineH, (i + 1) * lineH, int((nameWidth + 2) * ratio));
        ASSERT_GE(x, 0) << i;
        starts.push_back(x);
    }
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], starts[0], 1.0 * ratio) << lines[int(i)].toStdString();
}
