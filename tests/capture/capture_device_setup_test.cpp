/*
 * Exercises CaptureDeviceSetup and the telling apart of device kinds without hardware: which
 * cameras and microphone get chosen, what is stored and what reaches the sessions. The fixture
 * owns an in-memory settings store, a test device provider and a hand-driven dispatcher, and hands
 * them over in makeSetup. A typical test lists devices, calls discoverDevices or setupCapture,
 * changes something, drains the dispatcher and compares observable values, session inputs and
 * stored ids. The recording_ flag is shared state: the setup is given a callback that reads it, so
 * a test raises and lowers it to play a take.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "Glimra/capture/capture_device_setup.h"
#include "Glimra/capture/capture_device_tests.h"
#include "Glimra/model/app_settings.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;

// A screen platform that grants access and lists nothing, so no display is needed.
class NoScreens final : public ScreenCapturePlatform {
public:
    bool preflightAccess() override { return true; }
    bool requestAccess() override { return true; }
    Result<ShareableContent> shareableContent() override { return ShareableContent{}; }
    std::optional<double> mainScreenScale() override { return 1.0; }
    // There is no stream to hand out, in keeping with the empty content above; a test that starts
    // a real screen capture needs another platform.
    std::unique_ptr<ScreenStream> makeStream(const ScreenCaptureFilter&, const ScreenStreamConfiguration&) override {
        return nullptr;
    }
    std::string bundleDescription() override { return "test"; }
};

// The default sizes stop at 1920x1080, so a camera made without a size list offers no 4K. The id
// is set after the helper has built the device, because saved choices are matched by it and the
// tests need to know it.
CaptureDevice camera(const std::string& name, const std::string& id,
                     std::vector<media::PixelSize> sizes = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}}) {
    CaptureDevice device = makeTestCamera(name, std::move(sizes));
    device.uniqueID = id;
    return device;
}

// The cable-connected phone screen: named "iPhone", a short unique ID.
CaptureDevice phoneScreen(const std::string& id = "phone-1") {
    // Keep the id unlike a UUID: a device named "iPhone" with a UUID as its id counts as a phone
    // camera, not as a phone screen, as the first row of the classification test shows.
    return camera("iPhone", id);
}

// Takes a fixed id for the same reason as camera(): tests compare it with the stored audio id.
CaptureDevice microphone(const std::string& name, const std::string& id) {
    CaptureDevice device = makeTestMicrophone(name);
    device.uniqueID = id;
    return device;
}

// A camera whose node is gone: making its input fails.
CaptureDevice unpluggedCamera(const std::string& name, const std::string& id) {
    CaptureDevice device = camera(name, id);
    // The format and node are replaced on an otherwise ordinary camera, so the device can still be
    // chosen by name and id, and the failure comes when its input is opened on a node that does
    // not exist.
    device.inputFormat = "v4l2";
    device.url = "/dev/video-gone";
    return device;
}

// Turns an absent device into nullopt, so one comparison covers both "this name" and "no device"
// without dereferencing an empty optional.
std::optional<std::string> nameOf(const std::optional<CaptureDevice>& device) {
    return device ? std::optional(device->localizedName) : std::nullopt;
}

// The order of the members matters. setup_ is declared last and so destroyed first, while the flag
// and counter its callbacks reach through `this`, and the settings, provider and dispatcher it was
// given, are still alive. New members that the setup uses belong above it.
class CaptureDeviceSetupTest : public ::testing::Test {
protected:
    CaptureDeviceSetupTest() {
        home_ = std::filesystem::temp_directory_path() / "setup_home";
        // The folder name is fixed, and create_directories accepts a folder that is already there.
        // The settings can be made only after this, since they need home_.
        std::filesystem::create_directories(home_);
        settings_ = std::make_unique<model::AppSettings>(defaults_, FolderLocations::underHome(home_));
    }

    // Builds a fresh setup over the fixture's lasting state: settings, defaults and provider carry
    // over, so calling it again acts like a restart of the program with the same stored choices.
    // The returned reference dies with the next call, so a test must not keep an older one.
    CaptureDeviceSetup& makeSetup() {
        setup_.reset();  // the old one lets go of the provider first
        setup_ = std::make_unique<CaptureDeviceSetup>(CaptureDeviceSetup::Dependencies{
            dispatcher_,
            devices_,
            *settings_,
            [this] { return recording_; },
            [this] {
                // Counts the requests and gives back an empty pointer; the count is how a test
                // sees whether a second set-up asked for another source.
                ++remoteSourcesMade_;
                return std::shared_ptr<remote_camera::RemoteCameraSource>();
            },
            {},
            std::make_shared<NoScreens>(),
        });
        return *setup_;
    }
    // Names the camera that is really in the primary session, which can differ from the chosen or
    // stored one: a choice refused during a take is stored while the old input stays. Inputs that
    // are not video are passed over, and nullopt means no video input. Needs makeSetup to have
    // run, as it reads through setup_.
    std::optional<std::string> primaryInputName() const {
        for (const auto& input : setup_->primarySession()->inputs())
            if (input->device().mediaType == CaptureMediaType::video)
                return input->device().localizedName;
        return std::nullopt;
    }

    dispatch::ManualDispatcher dispatcher_;
    InMemoryUserDefaults defaults_;
    std::filesystem::path home_;
    std::unique_ptr<model::AppSettings> settings_;
    TestCaptureDeviceProvider devices_;
    // Read by the setup through its callback at the moment it asks, so changing it takes effect
    // without building a new setup.
    bool recording_ = false;
    int remoteSourcesMade_ = 0;
    std::unique_ptr<CaptureDeviceSetup> setup_;
};

TEST(CaptureDeviceTestsTest, TellsPhoneScreensContinuityCamerasAndOtherCamerasApart) {
    struct Case {
        const char* name;
        const char* id;
        bool phoneScreen;
        bool continuity;
    };
    // No row is both a phone screen and a phone camera. White space around the name is ignored, as
    // "  iPad \n" shows, but "iPhone Screen" is not an exact match and so is no phone screen. Desk
    // views are neither kind, in English or Polish, even when the name also holds "Camera".
    const Case cases[] = {
        {"iPhone", "5a0c3c6e-0b1a-4f3e-9d1d-2a6c0f9e8b7a", false, true},  // a UUID: a phone camera
        {"  iPad \n", "dev-1", true, false},
        {"iPhone Screen", "dev-1", false, false},
        {"Jan's iPhone Desk View Camera", "x", false, false},
        {"Kamera iPhone (widok blatu)", "x", false, false},
        {"Jan's iPhone Camera", "x", false, true},
        {"USB Camera", "x", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = camera(c.name, c.id);
        EXPECT_EQ(isIPhoneDevice(device), c.phoneScreen);
        EXPECT_EQ(isContinuityCamera(device), c.continuity);
    }
}

// The rows pin the order of preference: the user's own camera, unless it is a desk view, then a
// phone camera, then other devices, and a phone screen last. Several rows list the wrong device
// first, so taking the first one listed would fail: with "Jan's iPhone Desk View", "Cam" and
// "Jan's iPhone Camera", the third must win.
TEST_F(CaptureDeviceSetupTest, PicksTheDefaultPrimaryByTheLadder) {
    struct Case {
        const char* name;
        std::vector<CaptureDevice> devices;
        std::optional<CaptureDevice> userPreferred;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a phone camera beats the built-in one",
         {camera("Built-in Camera", "b"), camera("Jan's iPhone Camera", "c")},
         {},
         "Jan's iPhone Camera"},
        {"the user's camera first", {camera("A", "a"), camera("B", "b")}, camera("B", "b"), "B"},
        {"a phone camera, not its desk view",
         {camera("Jan's iPhone Desk View", "d"), camera("Cam", "c"), camera("Jan's iPhone Camera", "p")},
         {},
         "Jan's iPhone Camera"},
        {"not the desk view the user chose",
         {camera("Cam", "c"), camera("Widok blatu iPhone", "d")},
         camera("Widok blatu iPhone", "d"),
         "Cam"},
        {"a phone-named screen after the cameras",
         {camera("iPhone Screen", "s"), camera("Cam", "c")},
         {},
         "iPhone Screen"},
        {"never a phone screen while there is another", {phoneScreen(), camera("Cam", "c")}, {}, "Cam"},
        {"a phone screen when it is all there is", {phoneScreen()}, {}, "iPhone"},
        {"nothing without cameras", {}, {}, std::nullopt},
    };
    // One setup serves all rows, so each answer must come from the list of the moment and not from
    // a choice made in an earlier row.
    auto& setup = makeSetup();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new provider rather than just a new list, so that the user's preferred camera from an
        // earlier row does not carry over.
        devices_ = TestCaptureDeviceProvider();
        devices_.setDevices(c.devices, {});
        if (c.userPreferred)
            devices_.setUserPreferredCamera(*c.userPreferred);
        setup.discoverDevices();
        EXPECT_EQ(nameOf(setup.preferredPrimaryDevice()), c.expected);
    }
}

// Saved ids are honoured only when they make sense for the devices listed. In the third row both
// saved ids are "cam-b": the primary takes B, and the secondary stays empty rather than showing
// the same camera twice.
TEST_F(CaptureDeviceSetupTest, RestoresSavedChoicesByTheRules) {
    struct Case {
        const char* name;
        std::optional<std::string> savedPrimary, savedSecondary, savedAudio;
        std::optional<std::string> primary, secondary, audio;
    };
    const Case cases[] = {
        {"all three restored", "cam-b", "cam-a", "mic-2", "B", "A", "Mic 2"},
        {"a phone screen is never restored as primary", "phone-1", {}, {}, "A", {}, "Mic 1"},
        {"no secondary equal to the primary", "cam-b", "cam-b", {}, "B", {}, "Mic 1"},
        {"absent ids fall back to the defaults", "gone", "gone", "gone", "A", {}, "Mic 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices_ = TestCaptureDeviceProvider();
        devices_.setDevices({camera("A", "cam-a"), camera("B", "cam-b"), phoneScreen()},
                            {microphone("Mic 1", "mic-1"), microphone("Mic 2", "mic-2")});
        // Written before the setup is made, as at a program start. Passing nullopt clears what the
        // row before had stored.
        settings_->setLastPrimaryDeviceUID(c.savedPrimary);
        settings_->setLastSecondaryDeviceUID(c.savedSecondary);
        settings_->setLastAudioDeviceUID(c.savedAudio);
        auto& setup = makeSetup();
        setup.discoverDevices();
        dispatcher_.drain();
        EXPECT_EQ(nameOf(setup.primaryVideoDevice.value()), c.primary);
        EXPECT_EQ(nameOf(setup.secondaryVideoDevice.value()), c.secondary);
        EXPECT_EQ(nameOf(setup.audioDevice.value()), c.audio);
        EXPECT_EQ(settings_->lastPrimaryDeviceUID().value(), setup.primaryVideoDevice.value()->uniqueID);
        EXPECT_TRUE(setup.hasPrimaryVideo.value());
        EXPECT_TRUE(setup.hasAudio.value());
        // Checks the session as well as the value: a choice that was published but never became an
        // input would pass the checks above.
        EXPECT_EQ(primaryInputName(), c.primary);
    }
}

TEST_F(CaptureDeviceSetupTest, AutoSelectsAPhoneScreenAsSecondaryOnlyWhenFree) {
    devices_.setDevices({camera("A", "cam-a"), phoneScreen()}, {});
    auto& setup = makeSetup();
    setup.discoverDevices();
    // The scan has made A the primary, so the phone screen is free and no secondary is set. Both
    // conditions are needed for the automatic choice; the rest of the test takes them away in
    // turn.
    setup.autoSelectIPhoneScreen();
    EXPECT_EQ(nameOf(setup.secondaryVideoDevice.value()), "iPhone");

    setup.setSecondaryVideoDevice(camera("A", "cam-a"));  // equal to the primary: no input
    dispatcher_.drain();
    // The chosen value and the session part ways here: A is held as the secondary, yet the session
    // has neither input nor output, since that camera already feeds the primary.
    EXPECT_FALSE(setup.hasSecondaryVideo.value());
    EXPECT_TRUE(setup.secondarySession()->inputs().empty());
    EXPECT_TRUE(setup.secondarySession()->outputs().empty());
    setup.autoSelectIPhoneScreen();  // a secondary is set: nothing changes
    EXPECT_EQ(nameOf(setup.secondaryVideoDevice.value()), "A");
    setup.discoverDevices();  // and the re-scan drops the secondary equal to the primary
    EXPECT_EQ(setup.secondaryVideoDevice.value(), std::nullopt);

    devices_.setDevices({phoneScreen()}, {});  // the only phone screen is the primary
    // Chosen by hand, so that the listed phone screen is certainly the primary. Selecting it again
    // as the secondary would use one device twice, so the secondary must stay empty.
    setup.setPrimaryVideoDevice(phoneScreen());
    setup.discoverDevices();
    setup.autoSelectIPhoneScreen();
    EXPECT_EQ(setup.secondaryVideoDevice.value(), std::nullopt);
}

TEST_F(CaptureDeviceSetupTest, FollowsDevicesPluggedInAndPulledOut) {
    devices_.setDevices({camera("A", "cam-a"), camera("B", "cam-b")}, {microphone("Mic", "mic")});
    auto& setup = makeSetup();
    setup.discoverDevices();
    // This also stores "cam-b" as the secondary's id, which is what the check after the unplugging
    // needs: an id that was never stored would be absent anyway.
    setup.setSecondaryVideoDevice(camera("B", "cam-b"));

    // The secondary unplugged while no take runs: dropped with its stored id, not chosen again.
    devices_.disconnect("cam-b");
    dispatcher_.drain();
    EXPECT_EQ(setup.secondaryVideoDevice.value(), std::nullopt);
    EXPECT_EQ(settings_->lastSecondaryDeviceUID().value(), std::nullopt);
    devices_.connect(camera("B", "cam-b"));
    dispatcher_.drain();
    // With its stored id gone, nothing links the returning B to the secondary role, so it comes
    // back as an ordinary listed camera.
    EXPECT_EQ(setup.secondaryVideoDevice.value(), std::nullopt);

    // The primary unplugged: replaced by the default at once, not restored when it comes back.
    devices_.disconnect("cam-a");
    dispatcher_.drain();
    EXPECT_EQ(nameOf(setup.primaryVideoDevice.value()), "B");
    devices_.connect(camera("A", "cam-a"));
    dispatcher_.drain();
    EXPECT_EQ(nameOf(setup.primaryVideoDevice.value()), "B");

    // A notification that names no device only re-scans; a microphone that went is dropped by it.
    devices_.setDevices({camera("A", "cam-a"), camera("B", "cam-b")}, {});
    // Replacing the list does not notify by itself, so the event is sent by hand. It names no
    // device, which leaves the new list as the only way to learn that the microphone is gone.
    devices_.announce({CaptureDeviceEvent::Kind::disconnected, std::nullopt});
    dispatcher_.drain();
    EXPECT_EQ(setup.audioDevice.value(), std::nullopt);
    EXPECT_FALSE(setup.hasAudio.value());
}

// The chosen microphone goes, then every one with the sound server: another stands in or none,
// and the saved choice stays; it is taken again as soon as it is listed, and only the user's own
// choice is saved.
TEST_F(CaptureDeviceSetupTest, AMicrophoneThatGoesNeverChangesTheSavedChoice) {
    devices_.setDevices({camera("A", "cam-a")}, {microphone("M", "m"), microphone("N", "n")});
    auto& setup = makeSetup();
    setup.discoverDevices();
    setup.setAudioDevice(microphone("N", "n"));
    dispatcher_.drain();
    // An ASSERT, because all that follows rests on "n" being the saved choice; without it the
    // later checks would mean nothing.
    ASSERT_EQ(settings_->lastAudioDeviceUID().value(), "n");

    devices_.disconnect("n");
    dispatcher_.drain();
    EXPECT_EQ(nameOf(setup.audioDevice.value()), "M") << "the default stands in";
    devices_.disconnect("m");  // the sound server went: nothing listed
    dispatcher_.drain();
    EXPECT_EQ(setup.audioDevice.value(), std::nullopt);
    EXPECT_FALSE(setup.hasAudio.value());
    EXPECT_EQ(settings_->lastAudioDeviceUID().value(), "n");

    devices_.connect(microphone("M", "m"));
    dispatcher_.drain();
    // M comes back first and is taken as the default, though "n" is saved, because N is not listed
    // yet.
    EXPECT_EQ(nameOf(setup.audioDevice.value()), "M");
    devices_.connect(microphone("N", "n"));
    dispatcher_.drain();
    // N displaces a working M as soon as it is listed, because the saved id matches. Cameras
    // behave otherwise: a primary that returns does not push out its replacement.
    EXPECT_EQ(nameOf(setup.audioDevice.value()), "N") << "the saved microphone was not taken again";
    EXPECT_TRUE(setup.hasAudio.value());
    EXPECT_EQ(settings_->lastAudioDeviceUID().value(), "n");
}

// Two things wait for the end of the take: dropping a secondary that was unplugged, and applying a
// primary that was chosen but refused.
TEST_F(CaptureDeviceSetupTest, DefersTheSecondaryCleanupAndRefusedChoicesUntilTheTakeEnds) {
    devices_.setDevices({camera("A", "cam-a"), camera("B", "cam-b"), camera("C", "cam-c")}, {microphone("M", "m")});
    auto& setup = makeSetup();
    setup.discoverDevices();
    setup.setSecondaryVideoDevice(camera("B", "cam-b"));
    dispatcher_.drain();

    recording_ = true;
    devices_.disconnect("cam-b");
    dispatcher_.drain();
    EXPECT_EQ(nameOf(setup.secondaryVideoDevice.value()), "B") << "the take's secondary was dropped mid-take";
    // The flag remembers the loss, as the chosen value still shows B and gives no sign of it. It
    // must be down again after the clean-up.
    EXPECT_TRUE(setup.secondaryDeviceDisconnectedDuringRecording());

    setup.setPrimaryVideoDevice(camera("C", "cam-c"));
    dispatcher_.drain();
    EXPECT_EQ(setup.errorMessage.value(), "Cannot change camera while recording");
    EXPECT_EQ(primaryInputName(), "A") << "the running take's camera was changed";
    // Refusing a choice and saving it go together: the session keeps A, while the stored "cam-c"
    // is what reapplyDeviceChoices later picks up.
    EXPECT_EQ(settings_->lastPrimaryDeviceUID().value(), "cam-c") << "the refused choice was not saved";

    // The flag has to fall before the two calls; with it still up, the change to C would be
    // refused as before. The first call drops B, the second moves the session from A to C.
    recording_ = false;
    setup.finishDeferredSecondaryCleanup();
    setup.reapplyDeviceChoices();
    dispatcher_.drain();
    EXPECT_EQ(setup.secondaryVideoDevice.value(), std::nullopt);
    EXPECT_FALSE(setup.secondaryDeviceDisconnectedDuringRecording());
    EXPECT_EQ(primaryInputName(), "C");
}

// A camera or microphone of the running take that goes stays chosen until the take has ended: no
// other device takes its place and the saved choices stay; the take's own track reports the loss.
TEST_F(CaptureDeviceSetupTest, DevicesLostDuringATakeAreDroppedOnlyWhenItHasEnded) {
    devices_.setDevices({camera("A", "cam-a"), camera("B", "cam-b")}, {microphone("M", "m"), microphone("N", "n")});
    auto& setup = makeSetup();
    setup.discoverDevices();
    // Both choices are made explicitly, so the stored ids "cam-a" and "m" are the user's own and
    // the checks during the take can show that they were kept.
    setup.setPrimaryVideoDevice(camera("A", "cam-a"));
    setup.setAudioDevice(microphone("M", "m"));
    dispatcher_.drain();

    recording_ = true;
    // The list is changed before the event is sent, so both devices are already missing when the
    // event is handled. The event names the camera alone; the microphone's loss shows only in the
    // list.
    devices_.setDevices({camera("B", "cam-b")}, {microphone("N", "n")});
    devices_.announce({CaptureDeviceEvent::Kind::disconnected, camera("A", "cam-a")});
    dispatcher_.drain();
    EXPECT_EQ(nameOf(setup.primaryVideoDevice.value()), "A");
    EXPECT_EQ(nameOf(setup.audioDevice.value()), "M");
    EXPECT_EQ(primaryInputName(), "A") << "another camera took the take's place";
    EXPECT_EQ(settings_->lastPrimaryDeviceUID().value(), "cam-a");
    EXPECT_EQ(settings_->lastAudioDeviceUID().value(), "m");
    // An error here would mean that the setup tried to move to B and was turned down, instead of
    // leaving the devices alone.
    EXPECT_EQ(setup.errorMessage.value(), std::nullopt) << "a refused change was attempted";

    recording_ = false;
    setup.reapplyDeviceChoices();
    dispatcher_.drain();
    // The stored "cam-a" and "m" match nothing listed now, so both fall back to the defaults that
    // remain, B and N.
    EXPECT_EQ(nameOf(setup.primaryVideoDevice.value()), "B");
    EXPECT_EQ(nameOf(setup.audioDevice.value()), "N");
}

TEST_F(CaptureDeviceSetupTest, WordsEveryRefusalAndFailure) {
    struct Case {
        const char* name;
        bool recording;
        // Each change runs on a setup that has already chosen A and M, with the row's recording
        // state in force.
        std::function<void(CaptureDeviceSetup&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"camera while recording", true, [](auto& s) { s.setPrimaryVideoDevice(camera("B", "cam-b")); },
         "Cannot change camera while recording"},
        {"secondary while recording, even a plain camera", true,
         [](auto& s) { s.setSecondaryVideoDevice(camera("B", "cam-b")); },
         "Cannot change iPhone screen source while recording"},
        {"microphone while recording", true, [](auto& s) { s.setAudioDevice(microphone("M", "m")); },
         "Cannot change microphone while recording"},
        {"a camera that is gone", false, [](auto& s) { s.setPrimaryVideoDevice(unpluggedCamera("Gone", "g")); },
         "Failed to configure camera: The camera \"Gone\" is not connected or cannot be opened."},
        {"a phone screen that is gone", false,
         [](auto& s) {
             // The name "iPhone" with a short id makes this a phone screen, which selects the
             // "iPhone capture failed" wording. The same broken node under the name "Gone" gets
             // the secondary camera's wording in the next row.
             CaptureDevice screen = unpluggedCamera("iPhone", "dev-9");
             s.setSecondaryVideoDevice(screen);
         },
         "iPhone capture failed: The camera \"iPhone\" is not connected or cannot be opened. Try reconnecting the "
         "device."},
        {"a second camera that is gone", false,
         [](auto& s) { s.setSecondaryVideoDevice(unpluggedCamera("Gone", "g")); },
         "Failed to configure secondary camera: The camera \"Gone\" is not connected or cannot be opened."},
        {"a microphone that cannot be opened", false,
         [](auto& s) {
             CaptureDevice mic = microphone("Odd", "odd");
             // A made-up input format makes the opening fail for a microphone, whose message says
             // "device" where a camera's says "camera".
             mic.inputFormat = "nothing";
             s.setAudioDevice(mic);
         },
         "Failed to configure audio: The device \"Odd\" cannot be opened by this program."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices_ = TestCaptureDeviceProvider();
        devices_.setDevices({camera("A", "cam-a"), camera("B", "cam-b")}, {microphone("M", "m")});
        // A new setup for each row, so that an error message left by the row before cannot satisfy
        // the check.
        auto& setup = makeSetup();
        setup.discoverDevices();
        dispatcher_.drain();
        // Raised only after the first choices have been applied, since those would otherwise be
        // refused too and could leave a message of their own.
        recording_ = c.recording;
        c.change(setup);
        // Drained while the flag still holds the row's value, so work that was queued by the
        // change sees the same state as the change itself.
        dispatcher_.drain();
        recording_ = false;
        EXPECT_EQ(setup.errorMessage.value(), c.message);
    }
}

TEST_F(CaptureDeviceSetupTest, ChoosesPresetsAndPassthroughByDevice) {
    // Asks for 4K from a camera whose largest size is 1920x1080, so the session has to settle for
    // "high" and that size.
    settings_->setQuality(model::VideoQuality::uhd4k);
    devices_.setDevices({camera("A", "cam-a", {{640, 480}, {1280, 720}, {1920, 1080}})}, {});
    auto& setup = makeSetup();
    setup.setupCapture();
    EXPECT_EQ(setup.primarySession()->sessionPreset(), SessionPreset::high) << "a camera without 4K gets high";
    EXPECT_EQ(setup.primarySession()->videoSize(), (media::PixelSize{1920, 1080}));

    struct Case {
        CaptureDevice device;
        SessionPreset preset;
        bool passthrough;
    };
    // The preset and the passthrough are decided separately. Only the phone screen gets "photo";
    // the USB camera gets "high" although it offers 3840x2160 and 4K is the chosen quality.
    // Passthrough is on for the phone screen, the iPad camera and the desk view, and off for the
    // plain cameras.
    const Case cases[] = {
        {phoneScreen(), SessionPreset::photo, true},
        {camera("USB Camera", "usb", {{320, 240}, {3840, 2160}}), SessionPreset::high, false},
        {camera("Old Camera", "old", {{320, 240}}), SessionPreset::high, false},
        {camera("Jan's iPad Camera", "ipad"), SessionPreset::high, true},
        {camera("Desk View Camera", "desk"), SessionPreset::high, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.localizedName);
        setup.setSecondaryVideoDevice(c.device);
        // Read without draining, so the session must be fully configured by the time the setter
        // returns.
        EXPECT_EQ(setup.secondarySession()->sessionPreset(), c.preset);
        EXPECT_EQ(setup.secondaryMovieOutput()->passthrough(), c.passthrough);
        // Five devices follow one another in the same session; a count above one would mean that
        // an earlier device's output was left behind.
        EXPECT_EQ(setup.secondarySession()->outputs().size(), 1u);
    }
}

TEST_F(CaptureDeviceSetupTest, SetsUpOnceAndRescansLater) {
    devices_.setDevices({camera("A", "cam-a")}, {microphone("M", "m")});
    auto& setup = makeSetup();
    setup.setupCapture();
    dispatcher_.drain();
    EXPECT_TRUE(setup.primarySession()->isRunning());
    EXPECT_EQ(remoteSourcesMade_, 1);
    EXPECT_TRUE(setup.screenCaptureEnabled.value());

    devices_.setDevices({camera("A", "cam-a"), phoneScreen()}, {microphone("M", "m")});  // no notification
    // Stops at 1400 ms to show that nothing happens early; the further 100 ms reach the re-scan at
    // 1500 ms. With no notification sent, the timed re-scan is the only thing that can find the
    // phone screen.
    dispatcher_.advance(1400ms);
    EXPECT_EQ(setup.secondaryVideoDevice.value(), std::nullopt);
    dispatcher_.advance(100ms);
    EXPECT_EQ(nameOf(setup.secondaryVideoDevice.value()), "iPhone") << "the re-scan at 1.5 s did not pick it";

    setup.setupCapture();  // the window appearing again
    dispatcher_.drain();
    EXPECT_EQ(remoteSourcesMade_, 1) << "a second set-up made a second phone source";
    // Compares addresses: asking for the manager gives back the one already held, not a second
    // one.
    EXPECT_EQ(&setup.ensureScreenCaptureManager(), setup.screenCaptureManager());
}

TEST_F(CaptureDeviceSetupTest, ScreenServiceTakesTheModeOnlyByItsExactName) {
    // The lower-case "window" falls back to display, so the stored text must match in case too.
    // std::pair deduces const char* for the names, which gives the three entries the one type a
    // braced list needs.
    for (const auto& [mode, expected] : {std::pair{"Window", ScreenCaptureManager::CaptureMode::window},
                                         std::pair{"window", ScreenCaptureManager::CaptureMode::display},
                                         std::pair{"Display", ScreenCaptureManager::CaptureMode::display}}) {
        SCOPED_TRACE(mode);
        // Stored before the manager is first asked for, because that is when these settings must
        // reach it.
        settings_->setScreenCaptureMode(mode);
        settings_->setScreenShowCursor(false);
        auto& setup = makeSetup();
        auto& manager = setup.ensureScreenCaptureManager();
        EXPECT_EQ(manager.captureMode.value(), expected);
        EXPECT_FALSE(manager.showCursor.value());
    }
}

}  // namespace
}  // namespace glimra::capture
