/*
 * Runs the sources card's model against a real X display: the test opens a window of its own,
 * chooses the screen as second source, and checks that listing and picking reach the capture
 * service. The X11 platform is put in place before the engine is made. Without a display the test
 * is skipped.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "Glimra/capture/screen_capture_platform.h"
#include "tests/app/sources_fixture.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::app::testing {
namespace {

using CaptureMode = capture::ScreenCaptureManager::CaptureMode;
using Mode = ContentView::SecondSourceMode;

// The screen rows over the test X display: its monitor and a window of it are what the pickers
// offer and what a pick records.
class SourcesOnDisplayTest : public SourcesFixture {
protected:
    void SetUp() override {
        if (!glimra::testing::displayAvailable())
            GTEST_SKIP() << glimra::testing::kNoDisplayMessage;
        screenPlatform = capture::makeX11ScreenCapturePlatform();
        makeEngine();
    }
};

TEST_F(SourcesOnDisplayTest, ChoosingTheScreenListsTheDisplayAndItsWindows) {
    glimra::testing::TestWindowSpec spec;
    spec.title = "Sources Card Test";
    // Opened before the screen is chosen so that the listing can find it, and kept open to the end
    // of the test.
    glimra::testing::TestWindow window(spec);

    model->selectSecondSourceMode(Mode::screen);
    // The sources arrive later, so the test waits for a selection before it reads rows or the
    // service.
    ASSERT_TRUE(pump([this] { return model->screenState.value().hasSelectedSource; }));
    const auto& rows = model->rows.value();
    EXPECT_NE(std::find(rows.begin(), rows.end(), SourceRow::screenSource), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), SourceRow::screenPermission), rows.end());

    capture::ScreenCaptureManager& service = *engine->screenCaptureManager();
    const auto displays = service.displayOptions();
    ASSERT_FALSE(displays.empty());
    // A prefix check, since the rest of the label depends on the display.
    EXPECT_EQ(displays.front().label.rfind("Main Display (", 0), 0u);
    EXPECT_EQ(displayPickerSelection(service.selectedSource.value()), displays.front().display.displayID);

    const auto windows = service.windowOptions();
    const auto listed = std::find_if(windows.begin(), windows.end(), [&](const capture::WindowOption& option) {
        return option.window.windowID == window.id();
    });
    ASSERT_NE(listed, windows.end());
    EXPECT_EQ(listed->title, "Sources Card Test");
    // Picking a window also moves the capture mode to window, with no separate call.
    model->selectWindow(window.id());
    EXPECT_EQ(windowPickerSelection(service.selectedSource.value()), window.id());
    EXPECT_EQ(service.captureMode.value(), CaptureMode::window);
}

}  // namespace
}  // namespace glimra::app::testing
