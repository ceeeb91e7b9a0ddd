/*
 * Pins down the arithmetic of a dial without any widget: how a drag becomes a value, and how a
 * value becomes a position from 0 to 1 and a pointer angle.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/inspectors/core/audio_dial_rule.h"

namespace glimra::inspectors {
namespace {

// translationY is the pointer's distance from the press in pixels, positive downwards, so a
// negative one raises the value.
struct DragCase {
    const char* name;
    double start, translationY, lower, upper, expected;
};

TEST(AudioDialRuleTest, DragFollowsThePointerFromThePressAndClamps) {
    // 180 px cover the whole range: 90 up over -12 to 12 adds 24 * 90 / 180 = 12.
    const DragCase cases[] = {
        {"90 up sweeps half", 0, -90, -12, 12, 12},
        {"45 up", 0, -45, -12, 12, 6},
        {"45 down", 0, 45, -12, 12, -6},
        {"200 down stops at the bottom", 0, 200, -12, 12, -12},
        {"press without movement keeps the value", 3.5, 0, -12, 12, 3.5},
        {"press without movement clamps a stored value", 20, 0, 1, 12, 12},
        {"clamped at the low end", 10, 30, 0.3, 60, 0.3},
        {"equal bounds write that bound", 7, -50, 2, 2, 2},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(dialDragValue(c.start, c.translationY, c.lower, c.upper), c.expected);
    }
}

TEST(AudioDialRuleTest, PositionAndPointerAngle) {
    EXPECT_EQ(dialPosition(-12, -12, 12), 0);
    EXPECT_EQ(dialPosition(0, -12, 12), 0.5);
    EXPECT_EQ(dialPosition(12, -12, 12), 1);
    EXPECT_EQ(dialPosition(40, -12, 12), 1);
    EXPECT_EQ(dialPosition(-40, -12, 12), 0);
    // Equal bounds leave no span to divide by, so the position is 0.
    EXPECT_EQ(dialPosition(5, 2, 2), 0);
    EXPECT_EQ(dialPosition(std::numeric_limits<double>::quiet_NaN(), 0, 1), 0);
    // The angle is -135 + 270 * position, with 0 pointing straight up.
    EXPECT_EQ(dialPointerAngle(0), -135);
    EXPECT_EQ(dialPointerAngle(0.5), 0);
    EXPECT_EQ(dialPointerAngle(1), 135);
}

}  // namespace
}  // namespace glimra::inspectors
