#include "diagram/dispcolor.h"

#include <QColor>
#include <algorithm>
#include <vector>

namespace {

// A(i) takes entry 2i, S(i) entry 2i + 1.
std::vector<TColor> BuildModeColors()
{
    std::vector<TColor> colors = {
        RGBColor(31, 119, 180), RGBColor(214, 39, 40), RGBColor(30, 140, 30), RGBColor(220, 100, 0),
        RGBColor(148, 80, 189), RGBColor(140, 86, 75), RGBColor(200, 40, 160), RGBColor(120, 120, 0),
        RGBColor(0, 0, 128),    RGBColor(128, 0, 0),   RGBColor(0, 140, 140),  RGBColor(90, 90, 90),
    };
    const size_t count = size_t(2 * DispersionModeColors);
    colors.reserve(count);
    // The rest: hues a golden angle apart, saturated and dark enough for a
    // white diagram, at three brightnesses; a colour taken already is
    // passed over.
    static const int values[] = {150, 115, 80};
    for (int k = 0; colors.size() < count; ++k) {
        const int hue = int(int64_t(k) * 137508 / 1000 % 360);
        const QColor c = QColor::fromHsv(hue, k % 2 ? 200 : 255, values[(k / 2) % 3]);
        const TColor t = RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
        if (std::find(colors.begin(), colors.end(), t) == colors.end())
            colors.push_back(t);
    }
    return colors;
}

}  // namespace

TColor DispersionModeColor(bool Symmetric, int32_t Index)
{
    static const std::vector<TColor> colors = BuildModeColors();
    const int32_t i = std::max(Index, 0) % DispersionModeColors;
    return colors[size_t(2 * i + (Symmetric ? 1 : 0))];
}
