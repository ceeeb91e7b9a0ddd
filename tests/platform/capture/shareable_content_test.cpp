/*
 * Compares what a query of the X display reports with monitors and windows the tests create
 * themselves. Those objects last until the end of their test, so they are still there when the
 * query runs. Results are looked up by name or ID, not by position, since the display may hold
 * other entries. The test without a display stays outside the fixture, which would skip it on a
 * machine that has none.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/capture/shareable_content.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::capture {
namespace {

using testing::TestMonitor;
using testing::TestWindow;
using testing::TestWindowSpec;

// The pointer refers into the content's own list, so it is valid only while that content lives
// unchanged. Null means no window has the ID, and callers assert on that before reading.
const WindowInfo* findWindow(const ShareableContent& content, uint64_t id) {
    const auto it = std::find_if(content.windows.begin(), content.windows.end(),
                                 [id](const WindowInfo& window) { return window.windowID == id; });
    return it == content.windows.end() ? nullptr : &*it;
}

class ShareableContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::displayAvailable())
            GTEST_SKIP() << testing::kNoDisplayMessage;
    }
};

TEST_F(ShareableContentTest, ListsEveryMonitorWithItsAreaAndName) {
    const auto before = queryShareableContent();
    ASSERT_TRUE(before.ok()) << before.error().message;
    ASSERT_FALSE(before->displays.empty());
    EXPECT_EQ(before->displays[0].x, 0);
    EXPECT_EQ(before->displays[0].y, 0);
    EXPECT_GT(before->displays[0].width, 0);

    // Created between the two queries, so the second must list exactly one display more than the
    // first.
    const TestMonitor second("GLIMRA-2", 960, 0, 960, 540);
    ASSERT_TRUE(second.ok());
    const auto after = queryShareableContent();
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after->displays.size(), before->displays.size() + 1);
    const auto it = std::find_if(after->displays.begin(), after->displays.end(),
                                 [](const DisplayInfo& display) { return display.name == "GLIMRA-2"; });
    ASSERT_NE(it, after->displays.end());
    // The ID is copied from the entry found, so this compares only the name and the area; the next
    // check shows that the ID is not the first display's.
    EXPECT_EQ((DisplayInfo{it->displayID, "GLIMRA-2", 960, 0, 960, 540}), *it);
    EXPECT_NE(it->displayID, before->displays[0].displayID);
}

TEST_F(ShareableContentTest, DescribesWindowsByTitleClassFrameRoleAndVisibility) {
    // The odd size, 201 by 101, would reveal rounding to even numbers, and the dash in the title
    // is not ASCII, so a wrong text encoding would show.
    const TestWindow titled({.x = 40, .y = 50, .width = 201, .height = 101, .title = "Notes — draft"});
    const TestWindow untitled(
        {.x = 60, .y = 70, .width = 300, .height = 200, .instanceName = "bare", .className = "Bare"});
    // Never mapped, yet the query must still list it, marked as not on screen.
    const TestWindow hidden({.title = "Hidden", .map = false});
    const TestWindow dock({.width = 400, .height = 30, .title = "Panel", .windowType = "_NET_WM_WINDOW_TYPE_DOCK"});
    const auto content = queryShareableContent();
    ASSERT_TRUE(content.ok());

    const WindowInfo* first = findWindow(*content, titled.id());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title, "Notes — draft");  // read as UTF-8 from _NET_WM_NAME
    EXPECT_EQ(first->frame, (ScreenRect{40, 50, 201, 101}));
    EXPECT_TRUE(first->isOnScreen);
    EXPECT_EQ(first->owningApplication, (RunningApplication{"glimratest", "GlimraTest"}));
    EXPECT_EQ(first->role, WindowRole::normal);

    const WindowInfo* second = findWindow(*content, untitled.id());
    ASSERT_NE(second, nullptr);
    // A window without a title has no value here, which differs from having an empty one.
    EXPECT_FALSE(second->title.has_value());
    EXPECT_EQ(second->owningApplication->applicationName, "Bare");

    const WindowInfo* third = findWindow(*content, hidden.id());
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->isOnScreen);

    const WindowInfo* fourth = findWindow(*content, dock.id());
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->role, WindowRole::dock);
}

TEST(ShareableContentWithoutDisplayTest, FailsWithAMessage) {
    const char* saved = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer getenv returned. Afterwards that pointer
    // only tells whether the variable was set.
    const std::string previous = saved ? saved : "";
    setenv("DISPLAY", ":9999", 1);
    const auto content = queryShareableContent();
    // DISPLAY is restored before the first assertion: a failed ASSERT returns at once and would
    // leave later tests in this process with the wrong display.
    if (saved)
        setenv("DISPLAY", previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
    ASSERT_FALSE(content.ok());
    EXPECT_NE(content.error().message.find("display"), std::string::npos);
}

}  // namespace
}  // namespace glimra::capture
