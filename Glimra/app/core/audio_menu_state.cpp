/*
 * Keeps the lists and choices of the "Audio" menu in step with the devices and turns them into
 * menu lines. Construction loads the saved choices first and reads the lists after that, because
 * the reading checks the choices against the devices present. Later device changes repeat the
 * reading alone, while refreshAudioDevices reconnects before it. A choice made by the user is
 * published and saved, and audioMenuItems builds its lines from the published values.
 */
#include "Glimra/app/core/audio_menu_state.h"

#include <algorithm>
#include <utility>

#include "Glimra/model/app_settings.h"

namespace glimra::app {
namespace {

bool contains(const std::vector<audio::AudioDevice>& devices, const std::string& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const audio::AudioDevice& d) { return d.id == id; });
}

std::string itemLabel(const std::string& name, bool chosen) {
    return (chosen ? " " : "    ") + name;
}

}  // namespace

MicrophoneChoiceSetting microphoneChoiceOf(model::AppSettings& settings) {
    return {[&settings] { return settings.lastAudioDeviceUID().value(); },
            [&settings](std::optional<std::string> uid) { settings.setLastAudioDeviceUID(std::move(uid)); }};
}

AudioMenuState::AudioMenuState(audio::AudioDeviceList& devices, MicrophoneChoiceSetting microphoneSetting,
                               UserDefaultsStore& defaults, NotificationCenter& notifications)
    : devices_(devices),
      microphoneSetting_(std::move(microphoneSetting)),
      defaults_(defaults),
      notifications_(notifications) {
    selectedDeviceUID.set(microphoneSetting_.read());
    selectedOutputUID.set(defaults_.stringValue(kAudioOutputDeviceDefaultsKey));
    refreshAudioDevices();
    deviceChanges_ = devices_.observeChanges([this] { readDevices(); });
}

AudioMenuState::~AudioMenuState() = default;

void AudioMenuState::refreshAudioDevices() {
    devices_.reconnect();
    readDevices();
}

void AudioMenuState::readDevices() {
    audioDevices.set(devices_.microphones());
    soundServerReachable.set(devices_.serverReachable());
    const std::vector<audio::AudioDevice>& microphones = audioDevices.value();
    // The saved choice is read again here, since the published one may only be the first
    // microphone shown in its place. With "B" saved and only "A" present, "A" is published; at the
    // next reading that finds "B" again, "B" is chosen.
    const std::optional<std::string> saved = microphoneSetting_.read();
    if (saved && contains(microphones, *saved)) {
        selectedDeviceUID.set(saved);
    } else if (microphones.empty()) {
        // Nothing is written here, so the saved microphone outlasts an empty list.
        selectedDeviceUID.set(std::nullopt);
    } else {
        selectedDeviceUID.set(microphones.front().id);
        if (!saved)
            microphoneSetting_.write(microphones.front().id);
    }
    outputDevices.set(devices_.outputs());
    const std::optional<std::string> output = selectedOutputUID.value();
    if (output && !contains(outputDevices.value(), *output))
        selectedOutputUID.set(std::nullopt);
}

void AudioMenuState::selectAudioInputDevice(const audio::AudioDevice& device) {
    selectedDeviceUID.set(device.id);
    microphoneSetting_.write(device.id);
}

void AudioMenuState::selectAudioOutputDevice(const std::string& uid) {
    selectedOutputUID.set(uid);
    (void)defaults_.setString(kAudioOutputDeviceDefaultsKey, uid);
    // Posted after the value is stored, so that an observer that reads the defaults finds the new
    // choice there.
    notifications_.post(kAudioOutputDeviceChangedNotification, {{kNotificationObjectKey, uid}});
}

void AudioMenuState::selectSystemDefaultOutput() {
    selectedOutputUID.set(std::nullopt);
    (void)defaults_.removeValue(kAudioOutputDeviceDefaultsKey);
    // Carries no uid, unlike the notification for a named output.
    notifications_.post(kAudioOutputDeviceChangedNotification);
}

std::vector<AudioMenuItem> audioMenuItems(const AudioMenuState& state) {
    using Kind = AudioMenuItem::Kind;
    std::vector<AudioMenuItem> items;
    // One item a device, or the placeholder when there is none.
    auto addDevices = [&](Kind kind, const std::vector<audio::AudioDevice>& devices,
                          const std::optional<std::string>& chosenId, const char* placeholder) {
        for (const audio::AudioDevice& device : devices) {
            // An empty choice equals no id, so without a choice no device is marked.
            const bool chosen = chosenId == device.id;
            items.push_back({kind, itemLabel(device.name, chosen), chosen, device.id});
        }
        if (devices.empty())
            items.push_back({Kind::placeholder, placeholder});
    };
    // Without a server the lists are empty for that reason alone, and the server is being reached again.
    const bool serverAway = !state.soundServerReachable.value();
    items.push_back({Kind::section, "Input"});
    addDevices(Kind::microphone, state.audioDevices.value(), state.selectedDeviceUID.value(),
               serverAway ? kNoSoundServerMenuText : "No audio input devices");
    items.push_back({Kind::divider});
    items.push_back({Kind::section, "Output"});
    // readDevices clears a chosen output that is not listed, so this line is then the marked one.
    const bool systemDefault = !state.selectedOutputUID.value();
    items.push_back({Kind::systemDefault, itemLabel("System Default", systemDefault), systemDefault});
    items.push_back({Kind::divider});
    addDevices(Kind::output, state.outputDevices.value(), state.selectedOutputUID.value(),
               serverAway ? kNoSoundServerMenuText : "No audio output devices");
    items.push_back({Kind::divider});
    items.push_back({Kind::refresh, "Refresh Devices"});
    return items;
}

}  // namespace glimra::app
