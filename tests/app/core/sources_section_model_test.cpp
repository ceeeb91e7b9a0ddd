/*
 * Drives the sources card's model as its controls would and checks what arrives in the engine, the
 * stored settings, the screen capture service and the list of rows. Choices go in through the
 * model and are read back from those places. Queued work and delays stand still until the test
 * moves the dispatcher: drain() runs what is due and advance() lets a delay pass. The screen
 * capture service is missing until the screen mode is chosen or the settings page is opened, so a
 * test has to do one of these before it calls screenService().
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "Glimra/app/core/sources_section_model.h"
#include "tests/app/sources_fixture.h"

namespace glimra::app::testing {
namespace {

using namespace std::chrono_literals;
using CaptureMode = capture::ScreenCaptureManager::CaptureMode;
using Mode = ContentView::SecondSourceMode;

class SourcesSectionModelTest : public SourcesFixture {
protected:
    bool shows(SourceRow row) const {
        const auto& rows = model->rows.value();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }
    // No device becomes an empty optional, so a test can compare the result directly with an
    // identifier or with nothing.
    std::optional<std::string> secondaryID() const {
        const auto& device = engine->secondaryVideoDevice().value();
        return device ? std::optional(device->uniqueID) : std::nullopt;
    }
    // Dereferences the engine's pointer, which is null before the service has been made.
    capture::ScreenCaptureManager& screenService() { return *engine->screenCaptureManager(); }
};

TEST_F(SourcesSectionModelTest, ModesWriteTheRecordingModeAndClearTheSecondDeviceWhereTheyShould) {
    model->selectPrimaryCamera(desk.uniqueID);
    model->selectSecondSourceMode(Mode::device);
    model->selectSecondaryDevice(side.uniqueID);
    dispatcher.drain();
    // The second device has to be set here, or the clearing checked below would prove nothing.
    ASSERT_EQ(secondaryID(), side.uniqueID);

    model->selectSecondSourceMode(Mode::screen);
    dispatcher.drain();
    EXPECT_EQ(view->secondSourceMode.value(), Mode::screen);
    EXPECT_EQ(secondaryID(), std::nullopt);
    EXPECT_EQ(storedString("glimra.recordingMode"), "Both");
    EXPECT_TRUE(screenService().hasPermission.value());
    EXPECT_TRUE(engine->screenCaptureEnabled().value());
    EXPECT_TRUE(shows(SourceRow::captureMode) && shows(SourceRow::screenOptions));

    // Device again: "Camera", and no second device until one is picked or the rescan finds a phone.
    model->selectSecondSourceMode(Mode::device);
    model->secondaryDeviceRowAppeared();
    dispatcher.drain();
    EXPECT_EQ(storedString("glimra.recordingMode"), "Camera");
    EXPECT_EQ(secondaryID(), std::nullopt);
    EXPECT_FALSE(shows(SourceRow::captureMode));
    EXPECT_TRUE(shows(SourceRow::secondaryDevice));
    // Draining alone did not run the rescan, as the empty identifier above shows; the delay has to
    // pass. The rescan then takes the phone, although the side camera could be picked too.
    dispatcher.advance(SourcesSectionModel::kDeviceRescanDelay);
    dispatcher.drain();
    EXPECT_EQ(secondaryID(), phone.uniqueID);

    // Device keeps what the engine has; None clears it.
    model->selectSecondSourceMode(Mode::device);
    EXPECT_EQ(secondaryID(), phone.uniqueID);
    model->selectSecondSourceMode(Mode::none);
    dispatcher.drain();
    EXPECT_EQ(secondaryID(), std::nullopt);
    // "None" stores the same "Camera" as the device mode, so this string does not tell the two
    // apart.
    EXPECT_EQ(storedString("glimra.recordingMode"), "Camera");
}

TEST_F(SourcesSectionModelTest, TheDelayedRescanDoesNothingOnceTheCardIsGone) {
    model->selectPrimaryCamera(desk.uniqueID);
    model->selectSecondSourceMode(Mode::device);
    model->secondaryDeviceRowAppeared();
    // The rescan is still waiting when the model goes, and the dispatcher lives on. If it took
    // effect, the phone would become the second device, as in the test above.
    model.reset();
    dispatcher.advance(SourcesSectionModel::kDeviceRescanDelay);
    dispatcher.drain();
    EXPECT_EQ(secondaryID(), std::nullopt);
}

TEST_F(SourcesSectionModelTest, IdentifiersThatAreNotListedChangeNothing) {
    // Real choices come first, so that a choice left alone can be told from one that was cleared.
    model->selectPrimaryCamera(side.uniqueID);
    model->selectMicrophone(usbMic.uniqueID);
    dispatcher.drain();
    model->selectPrimaryCamera("unplugged");
    model->selectSecondaryDevice("unplugged");
    model->selectMicrophone("unplugged");
    dispatcher.drain();
    EXPECT_EQ(engine->primaryVideoDevice().value()->uniqueID, side.uniqueID);
    EXPECT_EQ(engine->audioDevice().value()->uniqueID, usbMic.uniqueID);
    EXPECT_EQ(settings->lastAudioDeviceUID().value(), usbMic.uniqueID);

    model->selectSecondSourceMode(Mode::screen);
    dispatcher.drain();
    // Choosing the screen selects a display by itself.
    const auto firstDisplay = screenService().selectedSource.value();
    ASSERT_TRUE(firstDisplay && firstDisplay->isDisplay());
    // No display or window has the number 99. The mode is checked too, because picking a listed
    // window would switch it to window.
    model->selectDisplay(99);
    model->selectWindow(99);
    EXPECT_EQ(screenService().selectedSource.value(), firstDisplay);
    EXPECT_EQ(screenService().captureMode.value(), CaptureMode::display);
}

TEST_F(SourcesSectionModelTest, CaptureModeIsStoredAndPickingSetsTheSourceAndItsMode) {
    model->selectSecondSourceMode(Mode::screen);
    dispatcher.drain();
    model->selectDisplay(2);
    const auto display = screenService().selectedSource.value();
    ASSERT_EQ(display->displayHandle()->displayID, 2u);

    model->setCaptureMode(CaptureMode::window);
    EXPECT_EQ(storedString("glimra.screenCaptureMode"), "Window");
    // Changing the mode alone keeps the source: a display stays selected while the mode is window.
    EXPECT_EQ(screenService().selectedSource.value(), display);

    // Back to display first, so that the switch made by picking window 31 can be seen. Afterwards
    // the service is in window mode while the stored value still says "Display".
    model->setCaptureMode(CaptureMode::display);
    model->selectWindow(31);
    EXPECT_EQ(screenService().selectedSource.value()->windowHandle()->windowID, 31u);
    EXPECT_EQ(screenService().captureMode.value(), CaptureMode::window);
    // Neither picker writes the settings.
    EXPECT_EQ(storedString("glimra.screenCaptureMode"), "Display");
}

TEST_F(SourcesSectionModelTest, ScreenOptionsAreStoredAtOnceAndANewServiceStartsFromThem) {
    model->selectSecondSourceMode(Mode::screen);
    dispatcher.drain();
    model->setShowCursor(false);
    model->setCaptureAudio(true);
    // Read without draining, because both the service and the store have to change within the
    // call.
    EXPECT_FALSE(screenService().showCursor.value());
    EXPECT_TRUE(screenService().captureAudio.value());
    EXPECT_EQ(defaults.boolValue("glimra.screenShowCursor"), false);
    EXPECT_EQ(defaults.boolValue("glimra.screenCaptureAudio"), true);

    // A restart: new settings from the same store, a new engine and service.
    model.reset();
    // The settings, engine and service are all made anew. The values checked below can reach the
    // new service only through the stored defaults.
    settings = std::make_unique<model::AppSettings>(defaults, FolderLocations::underHome(home));
    open();
    makeEngine();
    model->selectSecondSourceMode(Mode::screen);
    dispatcher.drain();
    EXPECT_FALSE(screenService().showCursor.value());
    EXPECT_TRUE(screenService().captureAudio.value());
}

TEST_F(SourcesSectionModelTest, PermissionRowMovesThroughTheSettingsPageToThePickers) {
    std::vector<std::string> opened;
    // Stands in for opening a link: it records the link and reports success, so no real settings
    // page opens.
    makeModel([&opened](const std::string& link) {
        opened.push_back(link);
        return true;
    });
    // Set before the screen mode is chosen, because that choice already asks for permission, once.
    screen->granted = screen->listable = false;
    model->selectSecondSourceMode(Mode::screen);
    dispatcher.drain();
    EXPECT_EQ(screen->requests, 1);
    EXPECT_TRUE(shows(SourceRow::screenPermission));
    EXPECT_EQ(permissionRowLook(model->screenState.value(), model->canOpenSettings()),
              (ScreenWarningLook{kPermissionRequiredTitle,
                                 "Screen recording permission required. If it is already enabled, quit and reopen "
                                 "Glimra.",
                                 false, true}));

    model->openScreenRecordingSettings();
    EXPECT_EQ(opened, std::vector<std::string>{SourcesSectionModel::kScreenRecordingSettingsLink});
    // The visit to the settings page alone turns the row from asking for permission into asking
    // for a relaunch; nothing has been granted yet.
    const ScreenWarningLook relaunch = permissionRowLook(model->screenState.value(), true);
    EXPECT_EQ(relaunch.title, kRelaunchRequiredTitle);
    EXPECT_EQ(relaunch.hint, "After enabling Screen Recording, relaunch Glimra to apply it.");
    EXPECT_TRUE(relaunch.showsRelaunch);

    // The user grants it in the settings; the check 2 s later finds it and a display.
    screen->granted = screen->listable = true;
    dispatcher.advance(SourcesSectionModel::kSettingsCheckDelay);
    dispatcher.drain();
    EXPECT_FALSE(shows(SourceRow::screenPermission));
    EXPECT_TRUE(shows(SourceRow::screenSource));
    EXPECT_FALSE(shows(SourceRow::screenSourceUnavailable));
    // The request to relaunch is withdrawn once the check finds the permission.
    EXPECT_FALSE(model->screenState.value().needsRelaunch);
}

TEST_F(SourcesSectionModelTest, SettingsPageBeforeAnyServiceMakesItAndAsksForARelaunch) {
    ASSERT_EQ(engine->screenCaptureManager(), nullptr);
    model->openScreenRecordingSettings();
    ASSERT_NE(engine->screenCaptureManager(), nullptr);
    EXPECT_TRUE(model->screenState.value().needsRelaunch);
    // No link opener was handed to the model here, unlike in the test above, so the page cannot be
    // opened. The service is made and the relaunch asked for all the same, until the delayed check
    // clears it.
    EXPECT_FALSE(model->canOpenSettings());
    dispatcher.advance(SourcesSectionModel::kSettingsCheckDelay);
    dispatcher.drain();
    EXPECT_FALSE(model->screenState.value().needsRelaunch);
}

TEST_F(SourcesSectionModelTest, GrantedButUnlistableSourcesShowTheSourceRowWithTheServiceMessage) {
    // Permission stays granted and only the listing fails, so the source row shows with its notice
    // instead of the permission row.
    screen->listable = false;
    model->selectSecondSourceMode(Mode::screen);
    dispatcher.drain();
    EXPECT_TRUE(shows(SourceRow::screenSource));
    EXPECT_TRUE(shows(SourceRow::screenSourceUnavailable));
    EXPECT_EQ(sourceRowLook(model->screenState.value()).hint,
              "Screen capture permission is enabled, but sources are unavailable. Quit and reopen Glimra.");

    screen->listable = true;
    // A refresh lists the sources again, and the notice goes without the mode being chosen anew.
    model->refreshScreenPermission();
    dispatcher.drain();
    EXPECT_FALSE(shows(SourceRow::screenSourceUnavailable));
}

TEST_F(SourcesSectionModelTest, PhoneControlsNegateWhatTheSourceReportsAndRetryListensAgain) {
    makeEngine(true);
    // The phone's source does not exist before the capture is set up, and its row is missing until
    // then.
    EXPECT_EQ(model->remoteCameraSource(), nullptr);
    EXPECT_FALSE(std::find(model->rows.value().begin(), model->rows.value().end(), SourceRow::remoteCamera) !=
                 model->rows.value().end());
    setUpCaptureWithPhone();
    const auto source = model->remoteCameraSource();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(shows(SourceRow::remoteCamera));

    // Each toggle sends the opposite of what the source reports at that moment, so two in a row
    // lead from portrait to landscape and back.
    model->toggleOrientation();
    EXPECT_TRUE(source->isLandscape().value());
    model->toggleOrientation();
    EXPECT_FALSE(source->isLandscape().value());
    model->toggleFocusLock();
    EXPECT_TRUE(source->isFocusLocked().value());
    // Focusing at the centre releases the lock set just before.
    model->focusAtCentre();
    EXPECT_FALSE(source->isFocusLocked().value());

    model->retryRemoteCamera();
    EXPECT_EQ(source->connectionState().value(), "Waiting for iPhone");
    EXPECT_FALSE(source->isActive().value());
    // Advertising may start only after the retry has returned, so the test waits for it instead of
    // checking once.
    EXPECT_TRUE(pump([&] { return source->peerDiscovery().isAdvertising().value(); }));

    model->setUseRemoteCamera(true);
    EXPECT_TRUE(engine->useRemoteCamera().value());
}

}  // namespace
}  // namespace glimra::app::testing
