/*
 * Checks how the launcher window is scaled and placed in a monitor's work area. CentreInWorkArea
 * is checked against a table of exact scales and rects, and KeepInWorkArea against windows dropped
 * at various positions. A sweep over many areas and scales leaves the fit rules to
 * ExpectLargestInside. The cases imply a layout of 1000 x 600 at scale 1. Where the wanted scale
 * does not fit, the scale shrinks until the window fills the work area's width or height, even
 * below 1.
 */
#include <gtest/gtest.h>

#include "app/placement_checks.h"
#include "app/window_placement.h"

using namespace varnholt;

namespace {

// Worked example, the 144 DPI row: 1.5 would make 1500 x 900, too wide for 1280, so the scale
// becomes 1280 / 1000 = 1.28 and the height 768, and the window is centred at top (1024 - 768) / 2
// = 128.
struct CentreCase {
    const char* name;
    float wanted;
    ScreenRect workArea;
    float scale;  // expected, to float precision
    ScreenRect window;
};

// clang-format off
const CentreCase kCentreCases[] = {
    // name                                  wanted  work area                    scale            window
    {"96 DPI on 1280 x 1024",                1.0f,   {0, 0, 1280, 1024},          1.0f,            {140, 212, 1140, 812}},
    {"144 DPI on 1280 x 1024",               1.5f,   {0, 0, 1280, 1024},          1.28f,           {0, 128, 1280, 896}},
    {"150 % on 1366 x 768 with a taskbar",   1.5f,   {0, 0, 1366, 728},           728.0f / 600,    {76, 0, 1289, 728}},
    {"144 DPI on 1920 x 1080 fits as is",    1.5f,   {0, 0, 1920, 1040},          1.5f,            {210, 70, 1710, 970}},
    {"200 % on 1920 x 1080",                 2.0f,   {0, 0, 1920, 1040},          1040.0f / 600,   {93, 0, 1826, 1040}},
    {"monitor left of the primary",          1.0f,   {-1920, 0, 0, 1040},         1.0f,            {-1460, 220, -460, 820}},
    {"taskbar on top",                       1.0f,   {0, 40, 1280, 1024},         1.0f,            {140, 232, 1140, 832}},
    {"exactly the layout's size",            1.0f,   {0, 0, 1000, 600},           1.0f,            {0, 0, 1000, 600}},
    {"one pixel short in width",             1.0f,   {0, 0, 999, 600},            0.999f,          {0, 0, 999, 599}},
    {"empty work area keeps the scale",      1.5f,   {0, 0, 0, 0},                1.5f,            {-750, -450, 750, 450}},
};
// clang-format on

}  // namespace

TEST(WindowPlacement, CentredAtTheLargestScaleThatFits) {
    for (const CentreCase& c : kCentreCases) {
        SCOPED_TRACE(c.name);
        const WindowPlacement placement = CentreInWorkArea(c.wanted, c.workArea);
        // EXPECT_FLOAT_EQ allows a few units in the last place, so a ratio such as 728.0f / 600
        // need not match bit for bit.
        EXPECT_FLOAT_EQ(placement.scale, c.scale);
        EXPECT_EQ(placement.rect, c.window) << placement.rect.left << "," << placement.rect.top << ","
                                            << placement.rect.right << "," << placement.rect.bottom;
    }
}

// KeepInWorkArea keeps the given top-left unless the window would cross an edge, and then moves it
// just inside. In the last case 1.5 does not fit in 1366 x 728, so the 1213 x 728 window that does
// is pulled left from 200 to 153 and its right edge meets 1366.
TEST(WindowPlacement, KeptInsideFromAnyCorner) {
    const ScreenRect work{0, 0, 1366, 728};
    const struct {
        const char* name;
        float wanted;
        int left, top;
        ScreenRect window;
    } cases[] = {
        {"inside stays put", 1.0f, 100, 50, {100, 50, 1100, 650}},
        {"above the screen comes down", 1.0f, 100, -200, {100, 0, 1100, 600}},
        {"left of the screen comes in", 1.0f, -300, 50, {0, 50, 1000, 650}},
        {"past the right edge comes back", 1.0f, 900, 50, {366, 50, 1366, 650}},
        {"past the bottom comes up", 1.0f, 100, 700, {100, 128, 1100, 728}},
        {"too large shrinks and comes in", 1.5f, 200, 300, {153, 0, 1366, 728}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeepInWorkArea(c.wanted, c.left, c.top, work).rect, c.window);
    }
}

// Whatever the screen and the DPI: inside the work area, the layout's aspect
// kept, and the scale as large as it can be (the wanted one, or one that fills
// the area's width or height exactly).
TEST(WindowPlacement, EveryScreenAndScaleFits) {
    const ScreenRect areas[] = {{0, 0, 800, 560},      {0, 0, 1024, 728},   {0, 0, 1280, 984},
                                {0, 0, 1366, 728},     {-1600, -200, 0, 700}, {0, 0, 1920, 1040},
                                {1920, 0, 4480, 1400}, {0, 0, 3840, 2120}};
    for (const ScreenRect& area : areas) {
        // Steps of 0.25 are exact in float, so the loop covers nine scales and ends at exactly
        // 3.0.
        for (float wanted = 1.0f; wanted <= 3.0f; wanted += 0.25f) {
            SCOPED_TRACE(::testing::Message() << "area " << area.width() << "x" << area.height() << " at "
                                              << wanted);
            const WindowPlacement p = CentreInWorkArea(wanted, area);
            varnholt::testing::ExpectLargestInside(area, p.rect, p.scale, wanted);
        }
    }
}
