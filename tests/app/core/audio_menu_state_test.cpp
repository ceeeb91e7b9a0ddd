#include <any>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/app/core/audio_menu_state.h"
#include "Glimra/model/app_settings.h"
#include "platform/foundation/folder_locations.h"
#include "tests/support/test_environment.h"

namespace glimra::app {
namespace {

using audio::AudioDevice;
using Kind = AudioMenuItem::Kind;

const AudioDevice kBuiltIn{"alsa_input.pci.analog", "Built-in Microphone", 2};
const AudioDevice kHeadset{"alsa_input.usb.headset", "USB Headset", 1};
const AudioDevice kSpeakers{"alsa_output.pci.analog", "Speakers", 2};
const AudioDevice kHdmi{"alsa_output.hdmi", "HDMI", 8};

struct Posted {
    int count = 0;
    std::optional<std::string> object;
    bool hadObject = false;
};

class AudioMenuStateTest : public ::testing::Test {
protected:
    std::unique_ptr<AudioMenuState> makeState() {
        auto state = std::make_unique<AudioMenuState>(devices_,
                                                      MicrophoneChoiceSetting{[this] { return savedMicrophone_; },
                                                                              [this](std::optional<std::string> uid) {
                                                                                  savedMicrophone_ = std::move(uid);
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
        const std::string* object = n.value<std::string>(kNotificationObjectKey);
        posted_.hadObject = object != nullptr;
        posted_.object = object ? std::optional<std::string>(*object) : std::nullopt;
    });
};

TEST_F(AudioMenuStateTest, SavedMicrophoneThatIsGoneGivesWayToTheFirst) {
    devices_.setDevices({kBuiltIn, kHeadset}, {kSpeakers}, false);
    savedMicrophone_ = "unplugged-since";
    auto state = makeState();
    EXPECT_EQ(state->selectedDeviceUID.value(), kBuiltIn.id);
    EXPECT_EQ(savedMicrophone_, kBuiltIn.id);

    state->selectAudioInputDevice(kHeadset);
    EXPECT_EQ(savedMicrophone_, kHeadset.id);
    devices_.setDevices({kBuiltIn}, {kSpeakers});  // the headset is unplugged
    EXPECT_EQ(state->selectedDeviceUID.value(), kBuiltIn.id);
    EXPECT_EQ(savedMicrophone_, kBuiltIn.id);

    devices_.setDevices({}, {kSpeakers});
    EXPECT_EQ(state->selectedDeviceUID.value(), std::nullopt);
    EXPECT_EQ(savedMicrophone_, std::nullopt);
    const int writes = microphoneWrites_;
    state->refreshAudioDevices();  // nothing chosen and nothing there: nothing to save
    EXPECT_EQ(microphoneWrites_, writes);
}

// The menu's choice lives in the settings object: a later save of any other setting keeps it, and
// the next start (a new store over the same file) shows it again.
TEST_F(AudioMenuStateTest, TheMicrophoneChoiceSurvivesOtherSettingsAndARestart) {
    const auto home = glimra::testing::makeTempFolder("audio_menu_home");
    const auto locations = FolderLocations::underHome(home);
    const auto file = FileUserDefaults::defaultFile(locations);
    devices_.setDevices({kBuiltIn, kHeadset}, {kSpeakers}, false);
    {
        FileUserDefaults store(file);
        model::AppSettings settings(store, locations);
        AudioMenuState state(devices_, microphoneChoiceOf(settings), store, center_);
        EXPECT_EQ(settings.lastAudioDeviceUID().value(), kBuiltIn.id) << "the first microphone is taken and saved";
        state.selectAudioInputDevice(kHeadset);
        EXPECT_EQ(settings.lastAudioDeviceUID().value(), kHeadset.id);
        settings.setQuality(model::VideoQuality::hd720);  // saves every setting again
        settings.setLastPrimaryDeviceUID("camera-1");
    }
    FileUserDefaults store(file);
    model::AppSettings settings(store, locations);
    EXPECT_EQ(settings.lastAudioDeviceUID().value(), kHeadset.id);
    AudioMenuState state(devices_, microphoneChoiceOf(settings), store, center_);
    EXPECT_EQ(state.selectedDeviceUID.value(), kHeadset.id);
}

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
    EXPECT_FALSE(defaults_.value(kAudioOutputDeviceDefaultsKey).has_value());
    EXPECT_EQ(posted_.count, 3);
    EXPECT_FALSE(posted_.hadObject);
}

TEST_F(AudioMenuStateTest, MenuItemsLineUpNamesAndMarkTheChoices) {
    devices_.setDevices({kBuiltIn, kHeadset}, {kSpeakers}, false);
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

TEST_F(AudioMenuStateTest, StopsListeningWhenDestroyed) {
    auto state = makeState();
    const int reads = devices_.reads();
    state.reset();
    devices_.setDevices({kBuiltIn}, {});
    EXPECT_EQ(devices_.reads(), reads);
}

}  // namespace
}  // namespace glimra::app
