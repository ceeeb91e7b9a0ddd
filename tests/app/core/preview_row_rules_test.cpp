/*
 * Checks the rules behind the preview row without drawing anything. A set of plain inputs goes
 * into the planner, which picks the main card, the second card and the row height; small pure
 * functions then give each card its outline, mark, title and symbol. The last tests follow a click
 * on the phone picture: it is turned into a 0 to 1 position within the fitted picture, sent on,
 * and turned back into a place for the focus ring. Time there moves only when a test advances the
 * manual dispatcher, so the ring's delays are exact.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/app/core/preview_area_plan.h"
#include "Glimra/app/core/preview_card_looks.h"
#include "Glimra/app/core/remote_camera_focus.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::app {
namespace {

using namespace std::chrono_literals;
using Mode = ContentView::SecondSourceMode;

// Sets all three remote camera flags, so a case can clear just one of them and show that this flag
// alone moves the main card back to the camera.
PreviewAreaInputs phone(double width, double height) {
    PreviewAreaInputs in;
    in.useRemoteCamera = true;
    in.hasRemoteCameraSource = true;
    in.remoteCameraIsActive = true;
    in.remoteWidth = width;
    in.remoteHeight = height;
    return in;
}

// The lower row of 140 needs both a phone picture as the main card and a picture wider than it is
// tall. Square, upright and still unknown (0 x 0) sizes keep 200.
TEST(PreviewAreaPlanTest, MainCardAndRowHeight) {
    struct Case {
        const char* name;
        PreviewAreaInputs in;
        MainPreviewCard main;
        int height;
    };
    // Both inputs keep the wide 1920 x 1080 size that would give 140 with the phone shown.
    // Expecting 200 proves the phone's size is ignored while the camera is the main card.
    PreviewAreaInputs waiting = phone(1920, 1080);
    waiting.remoteCameraIsActive = false;
    PreviewAreaInputs notUsed = phone(1920, 1080);
    notUsed.useRemoteCamera = false;
    for (const Case& c : {
             Case{"phone chosen but not connected", waiting, MainPreviewCard::camera, 200},
             Case{"connected phone not used", notUsed, MainPreviewCard::camera, 200},
             Case{"wide phone picture", phone(1920, 1080), MainPreviewCard::remoteCamera, 140},
             Case{"upright phone picture", phone(1080, 1920), MainPreviewCard::remoteCamera, 200},
             Case{"square phone picture", phone(720, 720), MainPreviewCard::remoteCamera, 200},
             Case{"size not known yet", phone(0, 0), MainPreviewCard::remoteCamera, 200},
         }) {
        SCOPED_TRACE(c.name);
        const PreviewAreaPlan plan = planPreviewArea(c.in);
        EXPECT_EQ(plan.main, c.main);
        EXPECT_EQ(plan.height, c.height);
        // The camera content exists exactly when the camera is the main card, so code reading the
        // plan has to check it before dereferencing.
        EXPECT_EQ(plan.mainCamera.has_value(), c.main == MainPreviewCard::camera);
    }
}

// The first flag in each card's content follows that card's own video input, here false for the
// main card and true for the second. With no device name the second camera card is titled
// "Screen", not "Camera".
TEST(PreviewAreaPlanTest, CameraCardTitlesFallBackWhenNoDeviceIsChosen) {
    PreviewAreaInputs in;
    in.hasPrimaryVideo = false;
    in.hasSecondaryVideo = true;
    in.isRecording = true;
    const PreviewAreaPlan plan = planPreviewArea(in);
    EXPECT_EQ(plan.mainCamera, (CameraCardContent{"Camera", "video.fill", false, true, true}));
    EXPECT_EQ(plan.secondCamera, (CameraCardContent{"Screen", "rectangle.inset.filled", true, true, true}));

    in.primaryDeviceName = "Desk Camera";
    in.secondaryDeviceName = "Side Camera";
    EXPECT_EQ(planPreviewArea(in).mainCamera->title, "Desk Camera");
    EXPECT_EQ(planPreviewArea(in).secondCamera->title, "Side Camera");
}

// The screen card needs screen mode, a capture manager, permission and a chosen source together,
// and then wins even over a second device with video. Failing that, a second device name or second
// video is enough for the camera card, whatever the mode; with neither there is no second card.
TEST(PreviewAreaPlanTest, SecondCard) {
    struct Case {
        const char* name;
        Mode mode;
        bool permission;
        bool selected;
        std::optional<std::string> secondDevice;
        bool secondVideo;
        SecondPreviewCard expected;
    };
    for (const Case& c : {
             Case{"screen with access and a source", Mode::screen, true, true, "Side", true, SecondPreviewCard::screen},
             Case{"screen without access keeps the camera", Mode::screen, false, true, "Side", false,
                  SecondPreviewCard::camera},
             Case{"screen without a source", Mode::screen, true, false, std::nullopt, false, SecondPreviewCard::none},
             Case{"mode none with a device still chosen", Mode::none, true, true, "Side", false,
                  SecondPreviewCard::camera},
             Case{"second video without a device", Mode::device, false, false, std::nullopt, true,
                  SecondPreviewCard::camera},
             Case{"nothing second", Mode::device, true, true, std::nullopt, false, SecondPreviewCard::none},
         }) {
        SCOPED_TRACE(c.name);
        PreviewAreaInputs in;
        in.secondSourceMode = c.mode;
        in.hasScreenCaptureManager = true;
        in.screenHasPermission = c.permission;
        in.screenSourceSelected = c.selected;
        in.secondaryDeviceName = c.secondDevice;
        in.hasSecondaryVideo = c.secondVideo;
        const PreviewAreaPlan plan = planPreviewArea(in);
        EXPECT_EQ(plan.second, c.expected);
        // The row with video but no device has no name to compare, so its title is left out here;
        // the fallback title is covered by the test above.
        if (c.expected == SecondPreviewCard::camera && c.secondDevice) {
            EXPECT_EQ(plan.secondCamera->title, *c.secondDevice);
        }
    }
    // Permission and a chosen source are both set, but hasScreenCaptureManager is left untouched,
    // so the screen card must not appear.
    PreviewAreaInputs noService;
    noService.secondSourceMode = Mode::screen;
    noService.screenHasPermission = noService.screenSourceSelected = true;
    EXPECT_EQ(planPreviewArea(noService).second, SecondPreviewCard::none);
}

// The accent outline and the live mark need active and recording together; live then holds even
// without video. Otherwise video alone decides between dot and no mark, and active only changes
// the border's second value from 0.5 to 1. Recording on an inactive card changes nothing.
TEST(PreviewCardLooksTest, CameraCardOutlineAndMark) {
    const model::Palette& colors = model::palette();
    struct Case {
        bool active, recording, video;
        CardOutline outline;
        CardStatusMark mark;
    };
    for (const Case& c : {
             Case{true, true, true, {colors.accent, 0.5, 2}, CardStatusMark::live},
             Case{true, true, false, {colors.accent, 0.5, 2}, CardStatusMark::live},
             Case{true, false, true, {colors.border, 1, 1}, CardStatusMark::dot},
             Case{true, false, false, {colors.border, 1, 1}, CardStatusMark::none},
             Case{false, true, true, {colors.border, 0.5, 1}, CardStatusMark::dot},
             Case{false, false, false, {colors.border, 0.5, 1}, CardStatusMark::none},
         }) {
        SCOPED_TRACE(::testing::Message() << c.active << c.recording << c.video);
        EXPECT_EQ(cameraCardOutline(c.active, c.recording), c.outline);
        EXPECT_EQ(cameraCardStatusMark(c.active, c.recording, c.video), c.mark);
    }
}

// The rate is cut, not rounded: 29.97 gives 29, and 0.5 still counts as a rate and gives "0 fps".
// Zero, negative and non-finite rates give no text; converting NaN or infinity to an integer is
// undefined in C++, so they must be turned away before any such conversion.
TEST(PreviewCardLooksTest, FrameRateTextDropsTheFraction) {
    EXPECT_EQ(frameRateText(29.97), "29 fps");
    EXPECT_EQ(frameRateText(60), "60 fps");
    EXPECT_EQ(frameRateText(0.5), "0 fps");
    for (const double none : {0.0, -30.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(frameRateText(none), std::nullopt) << none;
}

TEST(PreviewCardLooksTest, ScreenCardHeaderNamesTheDisplayByIdentifier) {
    capture::DisplayInfo display;
    display.displayID = 1;
    capture::WindowInfo window;
    window.title = "Notes";
    EXPECT_EQ(screenCardTitle(capture::ScreenCaptureSource::display(display)), "Display 1");
    EXPECT_EQ(screenCardSymbol(capture::ScreenCaptureSource::display(display)), "display");
    EXPECT_EQ(screenCardTitle(capture::ScreenCaptureSource::window(window)), "Notes");
    EXPECT_EQ(screenCardSymbol(capture::ScreenCaptureSource::window(window)), "macwindow");
    EXPECT_EQ(screenCardTitle(std::nullopt), "Screen");
    EXPECT_EQ(screenCardSymbol(std::nullopt), "display");
}

// A 9:16 phone picture in a 400 x 200 area: the picture is 112.5 wide, centred.
TEST(RemoteCameraTapTest, ClicksMapToThePictureFromItsTopLeftCorner) {
    const model::Rect area{{0, 0}, {400, 200}};
    const model::Size upright{1080, 1920};
    // 200 * 1080 / 1920 = 112.5, so the picture spans x from 143.75 to 256.25. The clicks at x =
    // 10 and x = 390 land in the empty bands beside it and give no point.
    const double left = (400 - 112.5) / 2;
    EXPECT_EQ(normalizedTapPoint({200, 100}, area, upright), (model::Point{0.5, 0.5}));
    EXPECT_EQ(normalizedTapPoint({10, 100}, area, upright), std::nullopt);
    EXPECT_EQ(normalizedTapPoint({390, 20}, area, upright), std::nullopt);
    // Half a point inside the corner gives about 0.004 across (0.5 / 112.5) and 0.0025 down (0.5 /
    // 200), hence the 0.01 tolerance.
    const auto topLeft = normalizedTapPoint({left + 0.5, 0.5}, area, upright);
    ASSERT_TRUE(topLeft);
    EXPECT_NEAR(topLeft->x, 0, 0.01);
    EXPECT_NEAR(topLeft->y, 0, 0.01);
    const auto bottomRight = normalizedTapPoint({left + 112, 199.5}, area, upright);
    ASSERT_TRUE(bottomRight);
    EXPECT_NEAR(bottomRight->x, 1, 0.01);
    EXPECT_NEAR(bottomRight->y, 1, 0.01);
    // Before the picture's size is known the whole area counts.
    EXPECT_EQ(normalizedTapPoint({10, 50}, area, {0, 0}), (model::Point{0.025, 0.25}));
    // An area without width gives no point, where scaling by it would mean dividing by zero.
    EXPECT_EQ(normalizedTapPoint({10, 50}, {{0, 0}, {0, 200}}, upright), std::nullopt);
}

// Member order matters: focus_ is built from dispatcher_ and its callback writes to sent_, so both
// are declared first and are destroyed after it.
class RemoteCameraFocusTest : public ::testing::Test {
protected:
    dispatch::ManualDispatcher dispatcher_;
    std::vector<model::Point> sent_;
    RemoteCameraFocus focus_{dispatcher_, [this](double x, double y) { sent_.push_back({x, y}); }};
};

// The point goes out during the click itself, before any time passes, and unchanged. The ring is
// still up at 499 ms and gone at exactly 500.
TEST_F(RemoteCameraFocusTest, AClickSendsThePointAndShowsTheRingForHalfASecond) {
    EXPECT_FALSE(focus_.ping().value().shown);
    focus_.focusRemoteCameraAt({0.25, 0.75});
    EXPECT_EQ(sent_, (std::vector<model::Point>{{0.25, 0.75}}));
    EXPECT_TRUE(focus_.ping().value().shown);
    dispatcher_.advance(499ms);
    EXPECT_TRUE(focus_.ping().value().shown);
    dispatcher_.advance(1ms);
    EXPECT_FALSE(focus_.ping().value().shown);
}

// The rings start at 0 and 300 ms, so their hides fall due at 500 and 800. The one at 500 belongs
// to a ring already replaced and must not take down the newer one.
TEST_F(RemoteCameraFocusTest, AnEarlierRingsHideLeavesANewerRingShown) {
    focus_.focusRemoteCameraAt({0.1, 0.1});
    // Copied, because the next click replaces the ping's value.
    const Uuid first = focus_.ping().value().id;
    dispatcher_.advance(300ms);
    focus_.focusRemoteCameraAt({0.9, 0.9});
    EXPECT_NE(focus_.ping().value().id, first);
    dispatcher_.advance(200ms);  // the first ring's time
    EXPECT_TRUE(focus_.ping().value().shown);
    dispatcher_.advance(300ms);  // the second ring's time
    EXPECT_FALSE(focus_.ping().value().shown);
}

// Placing the ring reverses the click mapping: picture edge plus fraction times picture size, then
// held a radius from the edges. In a 20 wide area those limits cross, 14 from the left against 6
// from the right, and the left one wins; std::clamp is undefined for such crossed bounds.
TEST_F(RemoteCameraFocusTest, TheRingSitsAtTheClickHeldInsideThePicture) {
    const model::Size area{400, 200};
    const model::Size upright{1080, 1920};  // fitted: x from 143.75, 112.5 wide
    // y counts from the top, as the click does: no mirroring top to bottom.
    focus_.focusRemoteCameraAt({0.5, 0.25});
    // 143.75 + 0.5 * 112.5 = 200 across and 0.25 * 200 = 50 down; a flipped y would give 150.
    EXPECT_EQ(focus_.focusPingPosition(area, upright), (model::Point{200, 50}));
    // 2 points from the left edge: held a radius (14) inside it; likewise at the bottom.
    focus_.focusRemoteCameraAt({2 / 112.5, 1.0});
    // Unheld, the ring would sit at (145.75, 200); holding it moves it to (157.75, 186).
    const model::Point held = focus_.focusPingPosition(area, upright);
    EXPECT_NEAR(held.x, 143.75 + 14, 1e-9);
    EXPECT_NEAR(held.y, 200 - 14, 1e-9);
    // A picture narrower than the ring: at its near edge.
    EXPECT_NEAR(focus_.focusPingPosition({20, 200}, upright).x, 14, 1e-9);
    // An area without width places the ring at the origin instead of failing.
    EXPECT_EQ(focus_.focusPingPosition({0, 200}, upright), (model::Point{0, 0}));
    // The whole area while the picture's size is unknown.
    focus_.focusRemoteCameraAt({0.5, 0.5});
    EXPECT_EQ(focus_.focusPingPosition(area, {0, 0}), (model::Point{200, 100}));
}

}  // namespace
}  // namespace glimra::app
