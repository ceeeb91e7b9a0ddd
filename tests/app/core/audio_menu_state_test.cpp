/*
 * Checks how the audio menu's state follows the list of sound devices, the saved microphone and
 * output choices, and the coming and going of the sound server. The fixture supplies a fixed
 * device list, a pair of callbacks for the microphone choice, in-memory defaults for the output
 * choice and a notification centre, and it records what the state writes and posts. A test usually
 * fills the list, builds the state and then changes the list under it, so that both the start and
 * the later reaction are seen. Two tests use a settings file on disk instead, one of them with a
 * running PulseAudio server.
 */
#include <algorithm>
#include <any>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/app/core/audio_menu_state.h"
#include "Glimra/model/app_settings.h"
#include "platform/audio/pulse_audio_device_list.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_sound.h"

namespace glimra::app {
namespace {

using audio::AudioDevice;
using Kind = AudioMenuItem::Kind;

// The first value is the id that is saved and compared, the second the name that the menu shows.
const AudioDevice kBuiltIn{"alsa_input.pci.analog", "Built-in Microphone", 2};
const AudioDevice kHeadset{"alsa_input.usb.headset", "USB Headset", 1};
const AudioDevice kSpeakers{"alsa_output.pci.analog", "Speakers", 2};
const AudioDevice kHdmi{"alsa_output.hdmi", "HDMI", 8};

// Keeps the content of the latest output announcement, while the count goes up with each one, so
// the same choice announced twice can be told from one announced once.
struct Posted {
    int count = 0;
    std::optional<std::string> object;
    bool hadObject = false;
};

// The order of the members matters: the observer token is made from the centre and its callback
// writes to posted_, so both stand before it. Members are destroyed in reverse order, so the token
// goes before the two things it depends on.
class AudioMenuStateTest : public ::testing::Test {
protected:
    // Called by the test and not by the fixture's constructor, so that devices and saved choices
    // can be put in place before the state reads them. The callbacks hold the fixture's address,
    // so the state must not outlive the fixture.
    std::unique_ptr<AudioMenuState> makeState() {
        auto state = std::make_unique<AudioMenuState>(devices_,
                                                      MicrophoneChoiceSetting{[this] { return savedMicrophone_; },
                                                                              [this](std::optional<std::string> uid) {
                                                                                  savedMicrophone_ = std::move(uid);
                                                                                  // Counts a write even if it stores the value already
                                                                                  // there, which a look at savedMicrophone_ alone
                                                                                  // would not reveal.
                                                                                  ++microphoneWrites_;
                                                                              }},
                                                      defaults_, center_);
        return state;
    }

    audio::FixedAudioDeviceList devices_;
    InMemoryUserDefaults defaults_;
    NotificationCenter center_;
    std::optional<std::string> savedMicrophone_;
    int microphoneWrites_ = 0;
    Posted posted_;
    ObserverToken token_ = center_.addObserver(kAudioOutputDeviceChangedNotification, [this](const Notification& n) {
        ++posted_.count;
        // A null pointer means that no string came under this key. That is how a return to the
        // system default arrives, while a chosen device arrives with its id.
        const std::string* object = n.value<std::string>(kNotificationObjectKey);
        posted_.hadObject = object != nullptr;
        posted_.object = object ? std::optional<std::string>(*object) : std::nullopt;
    });
};

// A microphone that goes, or all of them with the sound server, never changes the saved choice:
// the first one present shows as chosen meanwhile, and the saved one is chosen again when it is back.
TEST_F(AudioMenuStateTest, AMicrophoneThatGoesNeverChangesTheSavedChoice) {
    // Nothing is saved at this point, so building the state takes the built-in microphone and
    // writes it. That write comes before the count is taken below.
    devices_.setDevices({kBuiltIn, kHeadset}, {kSpeakers}, false);
    auto state = makeState();
    EXPECT_EQ(state->selectedDeviceUID.value(), kBuiltIn.id);
    EXPECT_EQ(savedMicrophone_, kBuiltIn.id) << "with nothing saved the first one is taken and saved";

    state->selectAudioInputDevice(kHeadset);
    EXPECT_EQ(savedMicrophone_, kHeadset.id);
    // Taken after the deliberate choice of the headset, so a higher number later on can come only
    // from a device going or returning.
    const int writes = microphoneWrites_;
    devices_.setDevices({kBuiltIn}, {kSpeakers});  // the headset is unplugged
    EXPECT_EQ(state->selectedDeviceUID.value(), kBuiltIn.id);
    // With no microphone left there is none to stand in, so the selection is empty while the saved
    // id is still the headset's.
    devices_.setDevices({}, {kSpeakers});
    EXPECT_EQ(state->selectedDeviceUID.value(), std::nullopt);
    devices_.setServerReachable(false);
    EXPECT_EQ(state->selectedDeviceUID.value(), std::nullopt);
    EXPECT_EQ(microphoneWrites_, writes) << "a device that went changed the saved choice";
    EXPECT_EQ(savedMicrophone_, kHeadset.id);

    // The server returns before its devices do. The headset is then found again through the saved
    // id, which needs no new write.
    devices_.setServerReachable(true);
    devices_.setDevices({kBuiltIn, kHeadset}, {kSpeakers});
    EXPECT_EQ(state->selectedDeviceUID.value(), kHeadset.id) << "the saved choice is chosen again";
    EXPECT_EQ(microphoneWrites_, writes);
}

// The sound server going away is published, and so is its return; the menu's "Refresh Devices"
// asks the list to reach the server again, a change the list announces does not.
TEST_F(AudioMenuStateTest, TheSoundServerGoingAndComingBackIsPublished) {
    devices_.setDevices({kBuiltIn}, {kSpeakers}, false);
    auto state = makeState();
    std::vector<bool> reachable;
    // One change gives two entries, true and false, because subscribing delivers the current value
    // first.
    const dispatch::Subscription subscription =
        state->soundServerReachable.subscribe([&](bool value) { reachable.push_back(value); });
    // A baseline: the later checks look at the difference from here and not at a fixed number.
    const int reconnects = devices_.reconnects();
    devices_.setServerReachable(false);
    EXPECT_EQ(reachable, (std::vector<bool>{true, false}));
    EXPECT_EQ(devices_.reconnects(), reconnects);
    // Both lists say why they are empty.
    const std::vector<AudioMenuItem> away = audioMenuItems(*state);
    // Item 0 is the heading of the input section, so item 1 is the first line of the microphone
    // list.
    EXPECT_EQ(away[1], (AudioMenuItem{Kind::placeholder, kNoSoundServerMenuText}));
    EXPECT_EQ(std::count(away.begin(), away.end(), AudioMenuItem{Kind::placeholder, kNoSoundServerMenuText}), 2);

    // The refresh counts as one reconnect, and the two calls after it play the server's return.
    state->refreshAudioDevices();
    EXPECT_EQ(devices_.reconnects(), reconnects + 1);
    devices_.setServerReachable(true);
    devices_.setDevices({kBuiltIn}, {kSpeakers});
    // One new entry for the return: filling the device list afterwards does not publish the flag a
    // second time.
    EXPECT_EQ(reachable, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(state->audioDevices.value(), std::vector{kBuiltIn});
}

// The menu's choice lives in the settings object: a later save of any other setting keeps it, and
// the next start (a new store over the same file) shows it again.
TEST_F(AudioMenuStateTest, TheMicrophoneChoiceSurvivesOtherSettingsAndARestart) {
    const auto home = glimra::testing::makeTempFolder("audio_menu_home");
    const auto locations = FolderLocations::underHome(home);
    const auto file = FileUserDefaults::defaultFile(locations);
    devices_.setDevices({kBuiltIn, kHeadset}, {kSpeakers}, false);
    {
        // This block is the first run. Its store, settings and state are gone at the closing
        // brace, so the second run can learn the choice only from the file.
        FileUserDefaults store(file);
        model::AppSettings settings(store, locations);
        AudioMenuState state(devices_, microphoneChoiceOf(settings), store, center_);
        EXPECT_EQ(settings.lastAudioDeviceUID().value(), kBuiltIn.id) << "the first microphone is taken and saved";
        state.selectAudioInputDevice(kHeadset);
        EXPECT_EQ(settings.lastAudioDeviceUID().value(), kHeadset.id);
        // A choice known to the menu but not to the settings object would be overwritten by this
        // save.
        settings.setQuality(model::VideoQuality::hd720);  // saves every setting again
        settings.setLastPrimaryDeviceUID("camera-1");
    }
    FileUserDefaults store(file);
    model::AppSettings settings(store, locations);
    // Checked before a menu state exists, so the headset comes from the file and not from a state
    // that chose it.
    EXPECT_EQ(settings.lastAudioDeviceUID().value(), kHeadset.id);
    AudioMenuState state(devices_, microphoneChoiceOf(settings), store, center_);
    EXPECT_EQ(state.selectedDeviceUID.value(), kHeadset.id);
}

// An absent output is handled differently from an absent microphone. The state falls back to the
// system default without touching the stored id and without an announcement, and it does not go
// back to HDMI when that device turns up later, although the id is still stored.
TEST_F(AudioMenuStateTest, MissingOutputShowsAsSystemDefaultButKeepsItsSavedValue) {
    devices_.setDevices({kBuiltIn}, {kSpeakers}, false);
    ASSERT_TRUE(defaults_.setString(kAudioOutputDeviceDefaultsKey, kHdmi.id).ok());
    auto state = makeState();
    EXPECT_EQ(state->selectedOutputUID.value(), std::nullopt);
    EXPECT_EQ(defaults_.stringValue(kAudioOutputDeviceDefaultsKey), kHdmi.id);
    EXPECT_EQ(posted_.count, 0);

    devices_.setDevices({kBuiltIn}, {kSpeakers, kHdmi});
    EXPECT_EQ(state->selectedOutputUID.value(), std::nullopt) << "a missing choice is dropped, not remembered";
}

// Choosing an output has no shortcut for the device already chosen: HDMI twice and then the system
// default give the counts 1, 2 and 3.
TEST_F(AudioMenuStateTest, ChoosingAnOutputStoresAndAnnouncesIt) {
    devices_.setDevices({kBuiltIn}, {kSpeakers, kHdmi}, false);
    auto state = makeState();
    state->selectAudioOutputDevice(kHdmi.id);
    EXPECT_EQ(defaults_.stringValue(kAudioOutputDeviceDefaultsKey), kHdmi.id);
    EXPECT_EQ(posted_.count, 1);
    EXPECT_EQ(posted_.object, kHdmi.id);

    state->selectAudioOutputDevice(kHdmi.id);  // the same again: stored and announced again
    EXPECT_EQ(posted_.count, 2);

    state->selectSystemDefaultOutput();
    EXPECT_EQ(state->selectedOutputUID.value(), std::nullopt);
    // The system default is stored as the absence of the key, not as an empty string.
    EXPECT_FALSE(defaults_.value(kAudioOutputDeviceDefaultsKey).has_value());
    EXPECT_EQ(posted_.count, 3);
    // The HDMI announcements carried an object, so a false here belongs to the third one.
    EXPECT_FALSE(posted_.hadObject);
}

// Compares the whole list in order, so a moved divider or heading fails as well as a wrong label.
// A chosen row differs from the others both in its flag and in how its label begins.
TEST_F(AudioMenuStateTest, MenuItemsLineUpNamesAndMarkTheChoices) {
    devices_.setDevices({kBuiltIn, kHeadset}, {kSpeakers}, false);
    // Saved before the state is built. The headset is second in the list, so its mark must come
    // from the saved id and not from the rule that takes the first one.
    savedMicrophone_ = kHeadset.id;
    ASSERT_TRUE(defaults_.setString(kAudioOutputDeviceDefaultsKey, kSpeakers.id).ok());
    auto state = makeState();
    const std::vector<AudioMenuItem> expected = {
        {Kind::section, "Input"},
        {Kind::microphone, "    Built-in Microphone", false, kBuiltIn.id},
        {Kind::microphone, " USB Headset", true, kHeadset.id},
        {Kind::divider},
        {Kind::section, "Output"},
        {Kind::systemDefault, "    System Default", false},
        {Kind::divider},
        {Kind::output, " Speakers", true, kSpeakers.id},
        {Kind::divider},
        {Kind::refresh, "Refresh Devices"},
    };
    EXPECT_EQ(audioMenuItems(*state), expected);

    // The saved speakers are gone too, so the mark moves to the system default. The server is
    // still reachable, hence the texts about absent devices and not the one about the server.
    devices_.setDevices({}, {});
    const std::vector<AudioMenuItem> empty = {
        {Kind::section, "Input"},
        {Kind::placeholder, "No audio input devices"},
        {Kind::divider},
        {Kind::section, "Output"},
        {Kind::systemDefault, " System Default", true},
        {Kind::divider},
        {Kind::placeholder, "No audio output devices"},
        {Kind::divider},
        {Kind::refresh, "Refresh Devices"},
    };
    EXPECT_EQ(audioMenuItems(*state), empty);
}

// The real sound server, the test's own, killed and started again: the loss is published, "Refresh
// Devices" lists both devices again, and the settings file still holds the saved microphone.
TEST_F(AudioMenuStateTest, ASoundServerThatRestartsComesBackOnRefreshWithTheSavedChoice) {
    using glimra::testing::PrivateSoundServer;
    if (!PrivateSoundServer::installed())
        GTEST_SKIP() << "pulseaudio is not installed";
    const auto home = glimra::testing::makeTempFolder("restarting_sound_home");
    PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    // In force before the device list is opened below, so that the list connects to the test's own
    // server.
    const glimra::testing::SoundServerOverride use(server.address());
    dispatch::ManualDispatcher dispatcher;
    auto opened = audio::PulseAudioDeviceList::open(dispatcher);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const auto locations = FolderLocations::underHome(home);
    const auto file = FileUserDefaults::defaultFile(locations);
    FileUserDefaults store(file);
    model::AppSettings settings(store, locations);
    // Saved before the state is built, so the state finds a choice and has no reason to take the
    // first microphone itself.
    settings.setLastAudioDeviceUID(PrivateSoundServer::kPrivateMicrophone);
    AudioMenuState state(**opened, microphoneChoiceOf(settings), store, center_);
    ASSERT_EQ(state.selectedDeviceUID.value(), PrivateSoundServer::kPrivateMicrophone);
    // Work queued on the manual dispatcher runs only when it is drained, so waiting alone would
    // change nothing. This drains every 5 ms for up to 10 seconds and tests the condition once
    // more at the end, so that a change made by the last drain still counts.
    const auto runUntil = [&](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            dispatcher.drainMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    };

    server.stop();
    ASSERT_TRUE(runUntil([&] { return !state.soundServerReachable.value(); })) << "the loss was not published";
    const std::vector<AudioMenuItem> items = audioMenuItems(state);
    EXPECT_EQ(items[1].label, kNoSoundServerMenuText);
    // A new store over the same file reads what is on disk, not what the first store holds in
    // memory.
    EXPECT_EQ(FileUserDefaults(file).stringValue("glimra.audioDeviceUID"), PrivateSoundServer::kPrivateMicrophone);

    ASSERT_TRUE(server.start());
    // No drain follows, so the connection and both lists must be ready by the time this call
    // returns.
    state.refreshAudioDevices();
    EXPECT_TRUE(state.soundServerReachable.value());
    // Looks for one id and lets other devices be present.
    const auto listed = [](const std::vector<AudioDevice>& devices, const char* id) {
        return std::any_of(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.id == id; });
    };
    EXPECT_TRUE(listed(state.audioDevices.value(), PrivateSoundServer::kPrivateMicrophone));
    EXPECT_TRUE(listed(state.outputDevices.value(), PrivateSoundServer::kPrivateSink));
    EXPECT_EQ(state.selectedDeviceUID.value(), PrivateSoundServer::kPrivateMicrophone);
    EXPECT_EQ(FileUserDefaults(file).stringValue("glimra.audioDeviceUID"), PrivateSoundServer::kPrivateMicrophone);
}

// Reading the list is the sign of a listener that is still there. The count is taken after the
// state is built, so reads made at the start do not matter, and a change after its end must not
// raise it.
TEST_F(AudioMenuStateTest, StopsListeningWhenDestroyed) {
    auto state = makeState();
    const int reads = devices_.reads();
    state.reset();
    devices_.setDevices({kBuiltIn}, {});
    EXPECT_EQ(devices_.reads(), reads);
}

}  // namespace
}  // namespace glimra::app
