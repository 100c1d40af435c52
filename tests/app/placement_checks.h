#pragma once
// What every placement of the window must satisfy, whether the arithmetic
// made it or a real window ended up there.

#include <gtest/gtest.h>

#include "app/window_placement.h"

namespace varnholt::testing {

// Inside the work area, the 1000 x 600 layout at `scale`, and the scale as
// large as it can be: the wanted one, or a smaller one that fills the area's
// width or height exactly.
inline void ExpectLargestInside(const ScreenRect& work, const ScreenRect& window, float scale, float wanted) {
    EXPECT_GE(window.left, work.left);
    EXPECT_GE(window.top, work.top);
    EXPECT_LE(window.right, work.right);
    EXPECT_LE(window.bottom, work.bottom);
    EXPECT_EQ(window.width(), ScaledLength(1000, scale));
    EXPECT_EQ(window.height(), ScaledLength(600, scale));
    EXPECT_LE(scale, wanted);
    const bool fills = window.width() == work.width() || window.height() == work.height();
    EXPECT_TRUE(scale == wanted || fills);
}

}  // namespace varnholt::testing
