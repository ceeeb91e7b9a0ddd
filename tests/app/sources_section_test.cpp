/*
 * Drives the Sources card through its real widgets: a test clicks a button or edits a fake, lets
 * the queues settle, then reads widgets, engine values and stored settings. showSection() has to
 * run first, because the row lookup and the mode clicks work on the section it creates. Rows come
 * and go with the mode and the permission state, so a row is looked up after the step that brings
 * it in. The phone test also links a test peer over loopback and pumps until its data has arrived.
 * The symbol test at the end needs no card.
 */
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/app/audio_controls.h"
#include "Glimra/app/camera_picker.h"
#include "Glimra/app/glimra_card.h"
#include "Glimra/app/recorder_widgets.h"
#include "Glimra/app/remote_camera_controls.h"
#include "Glimra/app/screen_permission_rows.h"
#include "Glimra/app/second_source_picker.h"
#include "Glimra/app/sources_section.h"
#include "Glimra/app/virtual_camera_card.h"
#include "platform/ui/symbol_icons.h"
#include "tests/app/app_test_support.h"
#include "tests/app/sources_fixture.h"
#include "tests/support/test_phone_peer.h"

namespace glimra::app::testing {
namespace {

using Mode = ContentView::SecondSourceMode;
using Row = SourceRow;

// Adds the widgets to the shared fixture. Everything here goes through the section, not through
// the fixture's own model.
class SourcesSectionTest : public SourcesFixtureOn<QtAppTest> {
protected:
    // The card as the recorder shows it: the section in a card 448 wide.
    void showSection() {
        // The section works on the same view and engine, so the fixture's model is dropped and
        // cannot react alongside it.
        model.reset();
        section = new SourcesSection(*view, {dispatcher,
                                             *engine,
                                             {"/nonexistent/pkexec", "/nonexistent/modprobe", "/nonexistent/modinfo",
                                              "/nonexistent/module", [] { return false; }}});
        card = std::make_unique<GlimraCard>(section);
        // A fixed width makes line wrapping repeatable, which the checks on the options note and
        // the guidance text depend on.
        card->setFixedWidth(448);
        card->show();
        settle();
    }
    // Alternates the dispatcher with Qt's event queue because work in one can post to the other.
    // The rounds are bounded and do not move the manual clock, so animations need qWaitFor() and
    // timed checks need dispatcher.advance().
    void settle() {
        for (int round = 0; round < 5; ++round) {
            dispatcher.drain();
            QApplication::processEvents();
        }
        // Rows may have come or gone, so the card is fitted to its contents before geometry is
        // read or a picture is saved.
        card->adjustSize();
    }
    template <typename Widget>
    Widget* row(SourceRow kind) {
        // Null when the row is not shown and also when it holds another widget type, since
        // qobject_cast passes null through.
        return qobject_cast<Widget*>(section->rowWidget(kind));
    }
    // Clicks the button instead of setting view->secondSourceMode, so the wiring from button to
    // view is tested as well.
    void clickMode(Mode mode) {
        for (SecondSourceModeButton* button : row<SecondSourcePicker>(Row::secondSource)->modeButtons())
            if (button->mode() == mode)
                QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    void screenshot(const std::string& name) { saveScreenshot(*card, "sources-" + name); }

    std::unique_ptr<GlimraCard> card;
    // Null until showSection() runs; row(), clickMode() and the tests use it without checking.
    SourcesSection* section = nullptr;
};

TEST_F(SourcesSectionTest, ModeButtonsSwapTheRowsAndTheMicrophoneRowsStayLast) {
    showSection();
    // The fixture's constructor builds the engine without a phone, so the virtual camera card
    // takes the third place. The phone test finds the phone block in that same place.
    EXPECT_EQ(section->rowWidget(Row::remoteCamera), nullptr);
    EXPECT_EQ(section->shownRows()[2], Row::virtualCamera);  // no phone source yet
    screenshot("none");

    clickMode(Mode::screen);
    EXPECT_EQ(view->secondSourceMode.value(), Mode::screen);
    ASSERT_NE(row<ScreenSourcePicker>(Row::screenSource), nullptr);
    // The label is made from the display's position and size: the second one reads "Display 2",
    // not the platform's name "HDMI-1". The item ID is the display's number as text.
    EXPECT_EQ(row<ScreenSourcePicker>(Row::screenSource)->picker()->items(),
              (std::vector<PickerItem>{{"1", "Main Display (1512\u00D7982)"}, {"2", "Display 2 (2560\u00D71440)"}}));
    // Nothing has been picked yet, so this is the default: the first display.
    EXPECT_EQ(row<ScreenSourcePicker>(Row::screenSource)->picker()->chosenID(), "1");
    screenshot("screen");

    // Taken before the switch, so that comparing pointers afterwards shows whether the row
    // survived it.
    QWidget* micRow = section->rowWidget(Row::microphone);
    clickMode(Mode::device);
    EXPECT_EQ(section->rowWidget(Row::screenSource), nullptr);
    EXPECT_NE(section->rowWidget(Row::secondaryDevice), nullptr);
    const std::vector<Row> rows = section->shownRows();
    // Compares the last three rows only, so rows added higher up do not disturb this check.
    EXPECT_EQ(std::vector<Row>(rows.end() - 3, rows.end()),
              (std::vector<Row>{Row::secondaryDevice, Row::microphone, Row::microphoneLevel}));
    EXPECT_EQ(section->rowWidget(Row::microphone), micRow);  // kept, not made again
    // The new row fades in on Qt's animation clock, which only runs while the event loop turns.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return widgetOpacity(section->rowWidget(Row::secondaryDevice)) == 1.0; }, 30'000));
    screenshot("device");

    // Index 1 is the device mode clicked last. Checking 0 and 2 as well shows that the modes
    // exclude each other.
    const auto& selected = row<SecondSourcePicker>(Row::secondSource)->modeButtons();
    EXPECT_TRUE(selected[1]->selected());
    EXPECT_FALSE(selected[0]->selected() || selected[2]->selected());
}

TEST_F(SourcesSectionTest, PickersWriteTheEngineAndTheMainCameraPickerDimsWhileThePhoneRecords) {
    showSection();
    auto* camera = row<CameraPickerRow>(Row::camera);
    camera->picker()->setCurrentIndex(1);
    // In Qt, setCurrentIndex() does not send activated(), which is kept for choices by the user,
    // so the test sends it by hand. Index 1 is `side`, the second camera in the fixture's list.
    Q_EMIT camera->picker()->activated(1);
    settle();
    EXPECT_EQ(engine->primaryVideoDevice().value()->uniqueID, side.uniqueID);

    clickMode(Mode::device);
    auto* second = row<SecondaryDevicePicker>(Row::secondaryDevice);
    EXPECT_EQ(second->picker()->items().front(), (PickerItem{"", "None"}));
    // The camera in use as the main one must not be offered again as the second source.
    for (const PickerItem& item : second->picker()->items())
        EXPECT_NE(item.id, side.uniqueID);

    engine->setUseRemoteCamera(true);
    settle();
    // The picker is dimmed and disabled but keeps its choice, so the same camera is there when the
    // phone is switched off. Refresh stays enabled throughout.
    EXPECT_FALSE(camera->picker()->isEnabled());
    EXPECT_DOUBLE_EQ(widgetOpacity(camera->picker()), CameraPickerRow::kDimmedOpacity);
    EXPECT_EQ(camera->picker()->chosenID(), side.uniqueID);
    EXPECT_TRUE(camera->refresh()->isEnabled());
    engine->setUseRemoteCamera(false);
    settle();
    EXPECT_DOUBLE_EQ(widgetOpacity(camera->picker()), 1.0);
}

TEST_F(SourcesSectionTest, EmptyDeviceListsSayNoDeviceAndAnUnlistedMicrophoneShowsNoChoice) {
    devices.setDevices({}, {headset});
    // Run by hand after changing the provider, so the card is built over the shortened lists.
    engine->captureSetup().discoverDevices();
    showSection();
    auto* camera = row<CameraPickerRow>(Row::camera);
    EXPECT_EQ(camera->picker()->count(), 0);
    EXPECT_EQ(camera->picker()->shownText(), "No device") << "the empty picker is drawn without words";
    // Clears the choice while one microphone is still listed. The picker then has one entry, index
    // -1 and no text, unlike the empty camera list, which says "No device".
    engine->setAudioDevice(std::nullopt);
    settle();
    auto* mic = row<MicrophonePicker>(Row::microphone);
    EXPECT_EQ(mic->picker()->count(), 1);
    EXPECT_EQ(mic->picker()->currentIndex(), -1);
    EXPECT_TRUE(mic->picker()->shownText().isEmpty());
    // Without a microphone the level meter stays dark; choosing one lights it again.
    auto* level = row<MicrophoneLevelRow>(Row::microphoneLevel);
    EXPECT_FALSE(level->meter()->hasInput());
    engine->setAudioDevice(headset);
    settle();
    EXPECT_TRUE(level->meter()->hasInput());
    // Cleared once more so that the picture shows the empty camera list and the missing microphone
    // choice together.
    engine->setAudioDevice(std::nullopt);
    settle();
    screenshot("no-devices");
}

// The sound server goes away: the microphones leave the list, which says why, and a note on the
// reconnection stands where the meter was until the server is back.
TEST_F(SourcesSectionTest, WhileTheSoundServerIsAwayTheMicrophoneRowsSaySo) {
    showSection();
    auto* mic = row<MicrophonePicker>(Row::microphone);
    auto* level = row<MicrophoneLevelRow>(Row::microphoneLevel);
    // The headset and the USB microphone from the fixture.
    ASSERT_EQ(mic->picker()->count(), 2);
    EXPECT_TRUE(level->meter()->isVisible());
    EXPECT_FALSE(level->noteLabel()->isVisible());

    // The flag and the device list are separate inputs: the disconnects empty the list, and the
    // flag decides what the empty list says. Both change before settle(), so the card is checked
    // in the combined state.
    view->soundServerReachable.set(false);
    devices.disconnect(headset.uniqueID);
    devices.disconnect(usbMic.uniqueID);
    settle();
    EXPECT_EQ(mic->picker()->count(), 0);
    EXPECT_EQ(mic->picker()->shownText(), "No sound server");
    EXPECT_FALSE(mic->picker()->toolTip().isEmpty());
    // isVisible() is true only if the parents are shown too, which holds because showSection()
    // shows the card.
    EXPECT_FALSE(level->meter()->isVisible());
    EXPECT_TRUE(level->noteLabel()->isVisible());
    EXPECT_EQ(level->noteLabel()->text(), QStringLiteral("Reconnecting to the sound server\u2026"));
    screenshot("sound-server-away");

    devices.connect(headset);
    devices.connect(usbMic);
    view->soundServerReachable.set(true);
    settle();
    // Reads through the pointers taken at the start, so the rows have to be updated in place, not
    // replaced, while the server is away.
    EXPECT_EQ(mic->picker()->count(), 2);
    EXPECT_TRUE(level->meter()->isVisible());
    EXPECT_FALSE(level->noteLabel()->isVisible());
}

TEST_F(SourcesSectionTest, ScreenWarningsAndTheirButtons) {
    // Refused access is what brings up the permission row. `listable` is turned off now as well,
    // for the last part of the test.
    screen->granted = screen->listable = false;
    showSection();
    clickMode(Mode::screen);
    auto* permission = row<ScreenPermissionRow>(Row::screenPermission);
    ASSERT_NE(permission, nullptr);
    EXPECT_EQ(permission->titleLabel()->text(), kPermissionRequiredTitle);
    EXPECT_EQ(permission->openSettingsButton(), nullptr);  // no settings page to open here
    EXPECT_TRUE(permission->relaunchButton()->isHidden());
    EXPECT_TRUE(permission->chooseButton()->isHidden());  // the lists choose the screen here
    screenshot("screen-permission");

    // The same row changes its title and reveals the relaunch button; `permission` is not looked
    // up again.
    engine->screenCaptureManager()->markNeedsRelaunch();
    settle();
    EXPECT_EQ(permission->titleLabel()->text(), kRelaunchRequiredTitle);
    EXPECT_FALSE(permission->relaunchButton()->isHidden());
    screenshot("screen-relaunch");

    // Granted, but nothing could be listed: the pickers, then the source row.
    screen->granted = true;
    // `listable` is still false, so asking the platform again moves the card from missing
    // permission to permission without content. Later checks look rows up afresh, since the
    // permission row belongs to the old state.
    QTest::mouseClick(permission->refresh(), Qt::LeftButton);
    settle();
    ASSERT_NE(row<ScreenSourceUnavailableRow>(Row::screenSourceUnavailable), nullptr);
    EXPECT_EQ(row<ScreenSourcePicker>(Row::screenSource)->picker()->count(), 0);
    screenshot("screen-source-unavailable");
}

TEST_F(SourcesSectionTest, WhereTheSystemsPickerChoosesTheRowsOpenIt) {
    screen->picker = true;
    // Access starts out refused, so the permission row is the first to offer the system's picker.
    screen->granted = screen->listable = false;
    showSection();
    clickMode(Mode::screen);
    auto* permission = row<ScreenPermissionRow>(Row::screenPermission);
    ASSERT_NE(permission, nullptr);
    ASSERT_NE(permission->chooseButton(), nullptr);
    EXPECT_FALSE(permission->chooseButton()->isHidden());
    EXPECT_EQ(permission->openSettingsButton(), nullptr);
    EXPECT_TRUE(permission->relaunchButton()->isHidden());  // a refusal is not fixed by a relaunch

    // The user picks a screen: it is the one entry of the source row, which can open the picker again.
    // What a take cannot do on this desktop shows under the "Cursor" and "Audio" options.
    screen->granted = screen->listable = true;
    // One shared screen and no windows, as after a choice in the system's picker. The fake has to
    // be changed before the click, because the click sets off the new listing.
    screen->content.displays = {{77, "Shared screen", 0, 0, 1920, 1080}};
    screen->content.windows = {};
    screen->note =
        "Clicks and keys are not recorded on Wayland. This desktop draws the pointer into the shared "
        "picture: \"Cursor\" cannot hide it.";
    QTest::mouseClick(permission->chooseButton(), Qt::LeftButton);
    settle();
    // The choose button drops any earlier choice before listing, which the fake counts.
    EXPECT_EQ(screen->forgets, 1);
    auto* source = row<ScreenSourcePicker>(Row::screenSource);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->picker()->count(), 1);
    ASSERT_NE(source->chooseButton(), nullptr);
    auto* options = row<ScreenCaptureOptionsRow>(Row::screenOptions);
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->noteLabel()->isHidden());
    EXPECT_EQ(options->noteLabel()->text().toStdString(), *screen->note);
    // At the fixed card width, a note this long would run past the row's right edge if it did not
    // wrap.
    EXPECT_LE(options->noteLabel()->geometry().right(), options->width());  // wrapped inside the card
    screenshot("screen-system-picker");
    // The source row's button has to take the same path as the permission row's, so the count goes
    // from 1 to 2.
    QTest::mouseClick(source->chooseButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->forgets, 2);
}

TEST_F(SourcesSectionTest, CheckboxesApplyAndStoreAtOnce) {
    showSection();
    clickMode(Mode::screen);
    auto* options = row<ScreenCaptureOptionsRow>(Row::screenOptions);
    EXPECT_TRUE(options->noteLabel()->isHidden());  // an X11 take misses nothing
    ASSERT_TRUE(options->cursorBox()->isChecked());
    // Aims 6 pixels from the left edge, at the tick box itself. mouseClick() otherwise aims at the
    // widget's centre, which in a wide checkbox can lie beyond the part that reacts.
    QTest::mouseClick(options->cursorBox(), Qt::LeftButton, {}, QPoint(6, options->cursorBox()->height() / 2));
    QTest::mouseClick(options->audioBox(), Qt::LeftButton, {}, QPoint(6, options->audioBox()->height() / 2));
    EXPECT_FALSE(engine->screenCaptureManager()->showCursor.value());
    EXPECT_TRUE(engine->screenCaptureManager()->captureAudio.value());
    // There is no settle() after the clicks, so the values have to be applied and stored within
    // the click itself.
    EXPECT_EQ(defaults.boolValue("glimra.screenShowCursor"), false);
    EXPECT_EQ(defaults.boolValue("glimra.screenCaptureAudio"), true);
}

TEST_F(SourcesSectionTest, VirtualCameraCardInEachState) {
    showSection();
    auto* virtualCamera = row<VirtualCameraCard>(Row::virtualCamera);
    using Kind = InstallState::Kind;
    // The name labels both the failure trace and the saved picture.
    const std::pair<InstallState, const char*> states[] = {
        {{Kind::idle, ""}, "idle"},
        {{Kind::activating, ""}, "activating"},
        {{Kind::needsApproval, ""}, "needs-approval"},
        {{Kind::pendingReboot, ""}, "pending-reboot"},
        {{Kind::activated, ""}, "activated"},
        {InstallState::failed("The v4l2loopback module is not installed (package v4l2loopback-dkms). Install it "
                              "with your package manager, then try again."),
         "failed"},
    };
    for (const auto& [state, name] : states) {
        SCOPED_TRACE(name);
        // Set directly, so states such as needsApproval and pendingReboot are reached without
        // running an installation.
        section->installer().installState.set(state);
        settle();
        // The expected values come from the function that describes each state. The loop therefore
        // checks that the card shows what the function says, not that the wording itself is right.
        const VirtualCameraLook look = virtualCameraLook(state);
        EXPECT_EQ(virtualCamera->statusLabel()->text().toStdString(), look.statusWord);
        EXPECT_EQ(virtualCamera->installButton()->isEnabled(), look.buttonEnabled);
        EXPECT_EQ(virtualCamera->installButton()->toolTip(), kVirtualCameraHelp);
        EXPECT_EQ(virtualCamera->guidanceLabel()->isVisible(), look.guidance.has_value());
        // Allows two lines of text plus 2 pixels: with a line spacing of 16 the limit is 2 * 16 +
        // 2 = 34. The long failure message is the hardest case.
        EXPECT_LE(virtualCamera->guidanceLabel()->height(),
                  2 * virtualCamera->guidanceLabel()->fontMetrics().lineSpacing() + 2);
        saveScreenshot(*virtualCamera, std::string("virtual-camera-") + name);
    }

    // Disabled while installing: a click changes nothing. Enabled once installed: a click asks again.
    section->installer().installState.set({Kind::activating, ""});
    settle();
    QTest::mouseClick(virtualCamera->installButton(), Qt::LeftButton);
    EXPECT_EQ(section->installer().installState.value().kind, Kind::activating);
    section->installer().installState.set({Kind::activated, ""});
    settle();
    QTest::mouseClick(virtualCamera->installButton(), Qt::LeftButton);
    settle();
    // The tool paths given in showSection() do not exist, so a new attempt cannot end in
    // `activated` again. Any other state shows that the click reached the installer.
    EXPECT_NE(section->installer().installState.value().kind, Kind::activated);
}

TEST_F(SourcesSectionTest, PhoneBlockFollowsTheLinkAndItsControlsReachThePhone) {
    // Has to come before showSection(), which builds the section over whichever engine exists at
    // that moment.
    makeEngine(true);
    setUpCaptureWithPhone();
    showSection();
    auto* block = row<RemoteCameraControls>(Row::remoteCamera);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(section->shownRows()[2], Row::remoteCamera);
    // With no phone linked, the block offers a retry and hides the controls that would have
    // nothing to act on.
    EXPECT_FALSE(block->retryButton()->isHidden());
    EXPECT_TRUE(block->zoomFocusRow()->isHidden());
    EXPECT_TRUE(block->orientationButton()->isHidden());
    screenshot("phone-waiting");

    glimra::testing::TestPhonePeer peer(320, 180);
    const auto source = engine->remoteCameraSource();
    // The peer's calls give a true value on failure, so ASSERT_FALSE means that the step worked.
    // The port can be read because setUpCaptureWithPhone() has waited for advertising.
    ASSERT_FALSE(peer.connect(*source->peerDiscovery().port()));
    ASSERT_FALSE(peer.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return source->isActive().value(); }));
    settle();
    EXPECT_TRUE(block->retryButton()->isHidden());
    EXPECT_FALSE(block->zoomFocusRow()->isHidden());
    // Linked but without a picture: the status shows the hint, and the recording switch stays off
    // until video arrives.
    EXPECT_EQ(block->statusLabel()->text(), kTapRedButtonHint);
    EXPECT_FALSE(block->recordingSwitch()->isEnabled());
    EXPECT_EQ(block->zoomLabel()->text(), "1.0x");

    ASSERT_FALSE(peer.sendCameraInfo());
    ASSERT_FALSE(peer.sendVideo(3));
    ASSERT_TRUE(pump([&] { return source->hasSignal().value(); }));
    // The source reads the picture's size at its next half-second check.
    dispatcher.advance(remote_camera::RemoteCameraSource::kWatchdogInterval);
    // A signal does not yet mean a known size, so the size gets a wait of its own after the clock
    // has moved.
    ASSERT_TRUE(pump([&] { return source->resolution().value().width > 0; }));
    settle();
    EXPECT_EQ(block->statusLabel()->text(), "320\u00D7180");
    EXPECT_TRUE(block->recordingSwitch()->isEnabled());
    screenshot("phone-connected");

    QTest::mouseClick(block->orientationButton(), Qt::LeftButton);
    QTest::mouseClick(block->focusLockButton(), Qt::LeftButton);
    QTest::mouseClick(block->focusCentreButton(), Qt::LeftButton);
    // One command is expected from each of the three clicks. They travel over a socket, so the
    // test waits before taking the list.
    ASSERT_TRUE(peer.waitForCommands(3));
    const auto commands = peer.commands();
    std::vector<std::string> types;
    for (const auto& command : commands)
        types.push_back(command.type);
    // Looks for the types anywhere in the list, so the order of arrival does not matter.
    EXPECT_NE(std::find(types.begin(), types.end(), "set_orientation"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "set_focus_mode"), types.end());
    const auto focus =
        std::find_if(commands.begin(), commands.end(), [](const auto& c) { return c.type == "focus_at"; });
    // Stops the test here if no such command came, because the next lines read through the
    // iterator.
    ASSERT_NE(focus, commands.end());
    // 0.5 and 0.5 are the middle of the picture in fractions of its width and height.
    EXPECT_EQ(focus->focusX, 0.5);
    EXPECT_EQ(focus->focusY, 0.5);

    QTest::mouseClick(block->recordingSwitch(), Qt::LeftButton);
    EXPECT_TRUE(engine->useRemoteCamera().value());

    // Halfway along the slider is halfway through the zoom range the phone reported.
    block->zoomSlider()->setValue(RemoteCameraControls::kZoomSteps / 2);
    settle();
    // The middle of the range is half the sum of its ends, so here the ends add up to 10.5. The
    // factor keeps both decimals, while the label shows one and gives 5.2 for 5.25.
    EXPECT_DOUBLE_EQ(source->zoomFactor().value(), 5.25);
    EXPECT_EQ(block->zoomLabel()->text(), "5.2x");
}

// The list is kept by hand: a symbol newly used by the card is covered only once its name is added
// here.
TEST(SourcesSymbolsTest, EverySymbolTheCardUsesIsDrawn) {
    for (const char* name : {"video.fill",
                             "arrow.clockwise",
                             "iphone",
                             "rectangle.landscape.rotate",
                             "rectangle.portrait.rotate",
                             "magnifyingglass",
                             "scope",
                             "lock.fill",
                             "lock.open",
                             "video.badge.ellipsis",
                             "checkmark.circle.fill",
                             "plus.circle",
                             "xmark",
                             "cable.connector",
                             "rectangle.dashed",
                             "rectangle.inset.filled",
                             "display",
                             "macwindow",
                             "exclamationmark.triangle",
                             "mic.fill"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ui::hasSymbol(name));
    }
}

}  // namespace
}  // namespace glimra::app::testing
