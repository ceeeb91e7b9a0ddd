/*
 * Checks how a still of a display or a window is sized and what it shows. The size rule is tested
 * alone with plain numbers; the captures need an X display and are skipped without one.
 */
#include <gtest/gtest.h>

#include "platform/capture/screen_still.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::capture {
namespace {

using testing::TestWindow;
using testing::TestWindowSpec;

TEST(ScreenStillSizeTest, FitsInsideTheBoundKeepingTheAspect) {
    struct Case {
        int width, height;
        StillSize expected;
    };
    // The smaller ratio decides: 1080x1920 scales by 270/1920 to a width of 151.875, rounded to
    // 152. A source that already fits, 320x240, is not enlarged. The height of 4000x1 would come
    // to 0.12 and is held at 1, and a source without width gives an empty size.
    for (const Case& c : {Case{1920, 1080, {480, 270}}, Case{1080, 1920, {152, 270}}, Case{3840, 1080, {480, 135}},
                          Case{320, 240, {320, 240}}, Case{4000, 1, {480, 1}}, Case{0, 1080, {}}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(fittedStillSize(c.width, c.height, 480, 270), c.expected);
    }
}

// Pixels of the still that are not the colour (within a small tolerance).
int pixelsOtherThan(const graphics::Frame& frame, uint32_t colour) {
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const uint32_t p = frame.pixel(x, y);
            // Compares the three colour channels and leaves alpha out. A difference of 6 passes
            // and 7 counts; the break counts a pixel once even when several channels differ.
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 6) {
                    ++count;
                    break;
                }
        }
    return count;
}

class ScreenStillTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::displayAvailable())
            GTEST_SKIP() << testing::kNoDisplayMessage;
    }
};

TEST_F(ScreenStillTest, ADisplayShrinksToTheStillSize) {
    const auto content = queryShareableContent();
    ASSERT_TRUE(content.ok());
    ASSERT_FALSE(content->displays.empty());
    const DisplayInfo& display = content->displays[0];
    ScreenCaptureFilter filter;
    filter.display = display;
    const auto still = captureScreenStill(filter, 480, 270, false);
    ASSERT_TRUE(still.ok()) << still.error().message;
    const StillSize expected = fittedStillSize(display.width, display.height, 480, 270);
    EXPECT_EQ(still->width(), expected.width);
    EXPECT_EQ(still->height(), expected.height);
    EXPECT_EQ(still->pixel(0, 0) >> 24, 0xFFu);
}

TEST_F(ScreenStillTest, AWindowAloneWithAndWithoutThePointer) {
    TestWindowSpec spec;
    spec.x = 200;
    spec.y = 200;
    spec.width = 400;
    spec.height = 300;
    spec.colour = 0xFF20A040;
    TestWindow window(spec);
    // The middle of the window, 200 + 400/2 and 200 + 300/2, so a drawn pointer falls inside the
    // still.
    ASSERT_TRUE(testing::xdotool({"mousemove", "400", "350"}));
    ScreenCaptureFilter filter;
    filter.kind = ScreenCaptureFilter::Kind::window;
    filter.window.windowID = window.id();

    const auto plain = captureScreenStill(filter, 480, 270, false);
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    // 270/300 = 0.9 is the smaller ratio, so 400x300 becomes 360x270.
    EXPECT_EQ(plain->width(), 360);
    EXPECT_EQ(plain->height(), 270);
    EXPECT_EQ(pixelsOtherThan(*plain, 0xFF20A040), 0);

    const auto pointer = captureScreenStill(filter, 480, 270, true);
    ASSERT_TRUE(pointer.ok()) << pointer.error().message;
    EXPECT_GT(pixelsOtherThan(*pointer, 0xFF20A040), 10);

    // The filter still holds the id of the closed window, so the capture has to fail.
    window.destroy();
    EXPECT_FALSE(captureScreenStill(filter, 480, 270, true).ok());
}

}  // namespace
}  // namespace glimra::capture
