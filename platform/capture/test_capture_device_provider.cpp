/*
 * Stands in for the real devices with lists the caller sets, and raises connect and disconnect
 * events directly on the calling thread.
 */
#include <algorithm>

#include "platform/capture/capture_device_provider.h"

namespace glimra::capture {

// Without a chosen ID the first audio device is the default; with one, only an exact match is, and
// an ID not in the list gives nothing.
std::optional<CaptureDevice> TestCaptureDeviceProvider::defaultAudioDevice() {
    for (const auto& device : audio_)
        if (!defaultAudioID_ || device.uniqueID == *defaultAudioID_)
            return device;
    return std::nullopt;
}

// Replaces both lists without raising an event.
void TestCaptureDeviceProvider::setDevices(std::vector<CaptureDevice> video, std::vector<CaptureDevice> audio) {
    video_ = std::move(video);
    audio_ = std::move(audio);
}

void TestCaptureDeviceProvider::connect(const CaptureDevice& device) {
    (device.mediaType == CaptureMediaType::audio ? audio_ : video_).push_back(device);
    // Announced after the list has changed, so a handler that looks at the devices finds the new
    // one.
    announce({CaptureDeviceEvent::Kind::connected, device});
}

void TestCaptureDeviceProvider::disconnect(const std::string& uniqueID) {
    std::optional<CaptureDevice> gone;
    for (auto* list : {&video_, &audio_}) {
        const auto found =
            std::find_if(list->begin(), list->end(), [&](const auto& device) { return device.uniqueID == uniqueID; });
        if (found != list->end()) {
            // Copied before the erase destroys it, since the event carries the device. An unknown
            // ID still raises an event, with an empty device.
            gone = *found;
            list->erase(found);
        }
    }
    announce({CaptureDeviceEvent::Kind::disconnected, gone});
}

void TestCaptureDeviceProvider::announce(const CaptureDeviceEvent& event) {
    if (handler_)
        handler_(event);
}

}  // namespace glimra::capture
