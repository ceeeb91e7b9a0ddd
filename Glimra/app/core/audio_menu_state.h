#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/audio_output_device_keys.h"
#include "platform/audio/audio_device_list.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

namespace glimra::model {
class AppSettings;
}

namespace glimra::app {

using model::kAudioOutputDeviceChangedNotification;
using model::kAudioOutputDeviceDefaultsKey;
using model::kNotificationObjectKey;

// The saved microphone choice, as the application settings keep it.
struct MicrophoneChoiceSetting {
    std::function<std::optional<std::string>()> read;
    std::function<void(std::optional<std::string>)> write;  // saves at once
};

// The microphone choice of the application settings (their lastAudioDeviceUID, which the recording
// engine reads too); the settings save themselves on every write. They must outlive the result.
MicrophoneChoiceSetting microphoneChoiceOf(model::AppSettings& settings);

// The two device lists and the two choices of the "Audio" menu: the microphone the recorder uses
// and the output the editor's preview plays through. Keeps them current as devices come and go;
// saves the microphone through the settings and the output under "glimra.audioOutputDeviceUID",
// announcing each output choice with "glimra.audioOutputDeviceChanged". A device that goes away,
// or a sound server that does, never changes a saved choice: the user's choice is chosen again
// when its device is back.
// Thread: main.
class AudioMenuState {
public:
    AudioMenuState(audio::AudioDeviceList& devices, MicrophoneChoiceSetting microphoneSetting,
                   UserDefaultsStore& defaults, NotificationCenter& notifications);
    ~AudioMenuState();
    AudioMenuState(const AudioMenuState&) = delete;
    AudioMenuState& operator=(const AudioMenuState&) = delete;

    dispatch::Published<std::vector<audio::AudioDevice>> audioDevices;
    dispatch::Published<std::optional<std::string>> selectedDeviceUID;
    dispatch::Published<std::vector<audio::AudioDevice>> outputDevices;
    // None: the system's default output.
    dispatch::Published<std::optional<std::string>> selectedOutputUID;
    // Whether the sound server answers; false from the moment it went away until it is back.
    dispatch::Published<bool> soundServerReachable{true};

    // Reaches the sound server again when it went away, then re-reads both lists. A saved
    // microphone that is gone shows the first one as chosen while the saved one stays saved; with
    // nothing saved the first one is chosen and saved. A chosen output that is gone shows as not
    // chosen while its saved value stays.
    void refreshAudioDevices();
    void selectAudioInputDevice(const audio::AudioDevice& device);
    void selectAudioOutputDevice(const std::string& uid);
    void selectSystemDefaultOutput();

private:
    // Re-reads both lists and repairs the choices.
    void readDevices();

    audio::AudioDeviceList& devices_;
    MicrophoneChoiceSetting microphoneSetting_;
    UserDefaultsStore& defaults_;
    NotificationCenter& notifications_;
    dispatch::Subscription deviceChanges_;
};

// One line of the "Audio" menu.
struct AudioMenuItem {
    enum class Kind {
        section,     // a section title: "Input" or "Output"
        microphone,  // chooses `uid` as the microphone
        systemDefault,
        output,       // chooses `uid` as the output
        placeholder,  // a text that is not a command
        divider,
        refresh,  // "Refresh Devices"
    };
    Kind kind = Kind::divider;
    std::string label;  // for a chosen item the check-mark image stands before it
    bool chosen = false;
    std::string uid;

    bool operator==(const AudioMenuItem&) const = default;
};

// What the menu's input and output sections say while the sound server is away.
inline constexpr const char* kNoSoundServerMenuText = "No sound server (reconnecting\u2026)";

// The menu from top to bottom. A chosen device reads " " + name after the check mark; one that is
// not chosen reads four spaces and the name, so that the names line up. An empty list reads "No
// audio input devices" (or output), or kNoSoundServerMenuText while the sound server is away.
std::vector<AudioMenuItem> audioMenuItems(const AudioMenuState& state);

}  // namespace glimra::app
