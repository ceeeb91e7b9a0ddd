/*
 * Pins the functions that turn state into what the sources card shows: its list of rows, the items
 * and selection of its pickers, the screen warnings, the phone block and the virtual camera block.
 * They take plain values, so the tests need no engine and no dispatcher. A test builds a state,
 * often as a row of a table, and compares the result with the expected look. The row list decides
 * which blocks appear, and the look functions decide their words, symbols and enabled controls.
 */
#include <gtest/gtest.h>

#include "Glimra/app/core/sources_looks.h"

namespace glimra::app {
namespace {

using Mode = ContentView::SecondSourceMode;
using Row = SourceRow;

TEST(SourcesRowsTest, RowsFollowTheModeThePermissionAndThePhoneSource) {
    // A default state means that no screen service exists yet.
    const ScreenServiceState none;
    // The values in order: the service exists, permission is granted, a relaunch is needed, the
    // service's message, a source is selected.
    const ScreenServiceState denied{true, false, false, std::nullopt, false};
    const ScreenServiceState granted{true, true, false, std::nullopt, true};
    const ScreenServiceState grantedNoSource{true, true, false, std::nullopt, false};
    struct Case {
        const char* name;
        bool phone;
        Mode mode;
        ScreenServiceState screen;
        std::vector<Row> middle;  // between the 2nd Source row and the microphone rows
    };
    // "none" and "device" run with permission granted, to show that permission alone brings no
    // screen rows. A missing service and a refused permission both leave just the permission row.
    // A missing source adds its notice between the source row and the options and removes nothing.
    const Case cases[] = {
        {"none", false, Mode::none, granted, {}},
        {"device", false, Mode::device, granted, {Row::secondaryDevice}},
        {"screen before the service", false, Mode::screen, none, {Row::screenPermission}},
        {"screen without permission", false, Mode::screen, denied, {Row::screenPermission}},
        {"screen", true, Mode::screen, granted, {Row::captureMode, Row::screenSource, Row::screenOptions}},
        {"screen without a source",
         false,
         Mode::screen,
         grantedNoSource,
         {Row::captureMode, Row::screenSource, Row::screenSourceUnavailable, Row::screenOptions}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows around the middle part are fixed, apart from the phone's row after the camera.
        // The "screen" case has a phone and so expects 2 + 1 + 2 + 3 + 2 = 10 rows, and "none"
        // expects 6.
        std::vector<Row> expected{Row::header, Row::camera};
        if (c.phone)
            expected.push_back(Row::remoteCamera);
        expected.insert(expected.end(), {Row::virtualCamera, Row::secondSource});
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), {Row::microphone, Row::microphoneLevel});
        EXPECT_EQ(sourcesRows(c.phone, c.mode, c.screen), expected);
    }
}

TEST(SourcesPickersTest, SecondDevicePickerStartsWithNoneAndLeavesTheMainCameraOut) {
    auto device = [](std::string id, std::string name) {
        capture::CaptureDevice d;
        d.uniqueID = std::move(id);
        d.localizedName = std::move(name);
        return d;
    };
    const std::vector<capture::CaptureDevice> devices{device("cam-a", "Desk Camera"), device("00008110-01", "iPhone"),
                                                      device("cam-b", "Side Camera")};
    // The empty identifier is the "None" choice. The main camera is dropped from the list, and the
    // phone carries its "(Screen)" mark because its identifier is not a UUID.
    EXPECT_EQ(secondaryDevicePickerItems(devices, devices[0]),
              (std::vector<PickerItem>{{"", "None"}, {"00008110-01", "iPhone (Screen)"}, {"cam-b", "Side Camera"}}));
    // With no main camera nothing is left out: "None" and three devices make 4.
    EXPECT_EQ(secondaryDevicePickerItems(devices, std::nullopt).size(), 4u);
    // The main camera's picker lists names exactly as the system gives them.
    EXPECT_EQ(devicePickerItems(devices)[1], (PickerItem{"00008110-01", "iPhone"}));
    EXPECT_FALSE(deviceWithID(devices, "gone").has_value());
}

// Display and window identifiers are both plain numbers, so a picker has to check the kind of the
// source first. Otherwise window 42 could appear as display 42 in the other picker. A source of
// the other kind gives no selection, just as no source does.
TEST(SourcesPickersTest, ScreenPickersShowOnlyASelectionOfTheirOwnKind) {
    const capture::DisplayInfo display{7, "screen", 0, 0, 1512, 982};
    capture::WindowInfo window;
    window.windowID = 42;
    EXPECT_EQ(displayPickerSelection(capture::ScreenCaptureSource::display(display)), 7u);
    EXPECT_EQ(displayPickerSelection(capture::ScreenCaptureSource::window(window)), std::nullopt);
    EXPECT_EQ(displayPickerSelection(std::nullopt), std::nullopt);
    EXPECT_EQ(windowPickerSelection(capture::ScreenCaptureSource::window(window)), 42u);
    EXPECT_EQ(windowPickerSelection(capture::ScreenCaptureSource::display(display)), std::nullopt);
}

TEST(ScreenWarningLookTest, TitlesHintsAndButtonsFollowTheService) {
    struct Case {
        const char* name;
        ScreenServiceState screen;
        ScreenWarningLook permission;
    };
    const std::string required =
        "Screen recording permission required. If it is already enabled, quit and reopen Glimra.";
    // The hint is the service's own message when it has one and the default text otherwise. The
    // title and the first flag, which shows the relaunch button, change only in the case that
    // needs a relaunch.
    const Case cases[] = {
        {"no service", {}, {kPermissionRequiredTitle, kPermissionDefaultHint, false, false}},
        {"no permission", {true, false, false, required, false}, {kPermissionRequiredTitle, required, false, false}},
        {"relaunch",
         {true, false, true, "After enabling Screen Recording, relaunch Glimra to apply it.", false},
         {kRelaunchRequiredTitle, "After enabling Screen Recording, relaunch Glimra to apply it.", true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(permissionRowLook(c.screen, false), c.permission);
    }
    // The second argument says whether the settings page can be opened, and it alone turns that
    // button on, even with no service.
    EXPECT_TRUE(permissionRowLook({}, true).showsOpenSettings);
    // Without a message from the service the source row falls back to a fixed hint; with one, as
    // below, it shows that message.
    EXPECT_EQ(sourceRowLook({true, true, false, std::nullopt, false}).hint, "Refresh sources or relaunch Glimra.");
    const std::string unavailable =
        "Screen capture permission is enabled, but sources are unavailable. Quit and reopen Glimra.";
    EXPECT_EQ(sourceRowLook({true, true, false, unavailable, false}),
              (ScreenWarningLook{"Screen source unavailable", unavailable, false, false}));
}

TEST(RemoteCameraLookTest, TheBlockFollowsTheSourceState) {
    // Each state copies the one before and adds a single fact: active, then a signal, then a
    // picture size. A difference between two looks therefore comes from that one fact.
    RemoteCameraValues waiting;
    waiting.connectionState = "Local network access needed";
    RemoteCameraValues noFrames = waiting;
    noFrames.isActive = true;
    RemoteCameraValues framesNoSize = noFrames;
    framesNoSize.hasSignal = true;
    RemoteCameraValues frames = framesNoSize;
    frames.resolution = {1080, 1920};

    // While the source is inactive the status repeats its connection state and retry is offered.
    // The orientation and zoom controls are both hidden, as the joined condition requires.
    const RemoteCameraLook idle = remoteCameraLook(waiting);
    EXPECT_FALSE(idle.phoneIconLit);
    EXPECT_EQ(idle.statusText, "Local network access needed");
    EXPECT_TRUE(idle.showsRetry);
    EXPECT_FALSE(idle.showsOrientation || idle.showsZoomRow);

    struct Case {
        const char* name;
        RemoteCameraValues values;
        bool lit;
        std::string status;
        bool switchEnabled;
        double switchOpacity;
    };
    // The icon and the camera switch follow the signal, not the size: "frames, no size yet"
    // already has the switch enabled at full opacity. The status needs the size as well and keeps
    // the hint until it is known.
    const Case cases[] = {
        {"no frames yet", noFrames, false, kTapRedButtonHint, false, 0.35},
        {"frames, no size yet", framesNoSize, true, kTapRedButtonHint, true, 1.0},
        {"frames", frames, true, "1080\u00D71920", true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteCameraLook look = remoteCameraLook(c.values);
        EXPECT_EQ(look.phoneIconLit, c.lit);
        EXPECT_EQ(look.statusText, c.status);
        EXPECT_FALSE(look.showsRetry);
        EXPECT_TRUE(look.showsOrientation && look.showsZoomRow);
        EXPECT_EQ(look.switchEnabled, c.switchEnabled);
        EXPECT_EQ(look.switchOpacity, c.switchOpacity);
    }
}

TEST(RemoteCameraLookTest, ZoomRangeLabelsSizesAndToggles) {
    // Equal ends are widened by 0.01, so the slider never gets an empty range here; a real range
    // passes unchanged.
    EXPECT_EQ(zoomSliderRange(2.0, 2.0), std::make_pair(2.0, 2.01));
    EXPECT_EQ(zoomSliderRange(0.5, 10.0), std::make_pair(0.5, 10.0));
    EXPECT_EQ(zoomLabelText(2), "2.0x");
    EXPECT_EQ(zoomLabelText(10), "10.0x");
    // Sizes are cut, not rounded: 1919.9 gives 1919. One zero side is still printed, and 0 by 0
    // gives no text.
    EXPECT_EQ(pictureSizeText({1919.9, 0}), "1919\u00D70");
    EXPECT_EQ(pictureSizeText({0, 0}), std::nullopt);

    RemoteCameraValues values;
    values.isActive = true;
    values.isLandscape = true;
    values.isFocusLocked = true;
    const RemoteCameraLook landscapeLocked = remoteCameraLook(values);
    // The symbols and the lit lock show the present state, while the help texts name what a click
    // would do: in landscape the help offers portrait, and a locked focus offers unlocking.
    EXPECT_EQ(landscapeLocked.orientationSymbol, "rectangle.landscape.rotate");
    EXPECT_EQ(landscapeLocked.orientationHelp, "Switch to Portrait");
    EXPECT_EQ(landscapeLocked.lockSymbol, "lock.fill");
    EXPECT_TRUE(landscapeLocked.lockLit);
    EXPECT_EQ(landscapeLocked.lockHelp, "Unlock focus");
    values.isLandscape = values.isFocusLocked = false;
    const RemoteCameraLook portraitOpen = remoteCameraLook(values);
    EXPECT_EQ(portraitOpen.orientationHelp, "Switch to Landscape");
    EXPECT_EQ(portraitOpen.lockHelp, "Lock focus");
}

TEST(VirtualCameraLookTest, SixStates) {
    using Kind = InstallState::Kind;
    struct Case {
        InstallState state;
        VirtualCameraLook look;
    };
    // The third and the last flag are set for the failed state alone, and the fifth is off while
    // activating and while a restart is pending. Activating and activated carry no explanation. A
    // failure shows its own text as the explanation, here the missing pkexec. Whole looks are
    // compared, so a change to any value of a state fails its row.
    const Case cases[] = {
        {{Kind::idle, ""},
         {false, "Not installed", false, false, true,
          "Loads the v4l2loopback module; asks for an administrator password.", false}},
        {{Kind::activating, ""}, {false, "Installing...", false, false, false, std::nullopt, false}},
        {{Kind::needsApproval, ""},
         {false, "Approval needed", false, false, true,
          "Approve the administrator prompt, then choose GlimraCam in your camera app.", false}},
        {{Kind::pendingReboot, ""},
         {false, "Restart required", false, false, false,
          "Restart this computer to finish installing the virtual camera.", false}},
        {{Kind::activated, ""}, {true, "Installed", false, true, true, std::nullopt, false}},
        {InstallState::failed("pkexec is not installed."),
         {false, "Install failed", true, false, true, "pkexec is not installed.", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.look.statusWord);
        EXPECT_EQ(virtualCameraLook(c.state), c.look);
    }
}

}  // namespace
}  // namespace glimra::app
