#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/dispatch/dispatcher.h"

namespace glimra::audio {
class AudioDeviceList;
}

namespace glimra::capture {

// A device came or went. The device is the one the lists gave (for a device that went, as it was
// last listed); none when the system only said that something changed.
struct CaptureDeviceEvent {
    enum class Kind { connected, disconnected };
    Kind kind = Kind::connected;
    std::optional<CaptureDevice> device;
};

// The cameras and microphones of the machine, read when asked, and the news of devices being
// plugged in and pulled out. It also keeps the camera the user chose last, for this process.
// Thread: main; the event handler runs on the main queue.
class CaptureDeviceProvider {
public:
    virtual ~CaptureDeviceProvider() = default;

    virtual std::vector<CaptureDevice> videoDevices() = 0;
    virtual std::vector<CaptureDevice> audioDevices() = 0;
    // The sound server's default microphone, when it is among audioDevices().
    virtual std::optional<CaptureDevice> defaultAudioDevice() = 0;

    std::optional<CaptureDevice> userPreferredCamera() const { return userPreferredCamera_; }
    void setUserPreferredCamera(CaptureDevice device) { userPreferredCamera_ = std::move(device); }

    // Replaces the handler; an empty function removes it.
    virtual void setEventHandler(std::function<void(const CaptureDeviceEvent&)> handler) = 0;

private:
    std::optional<CaptureDevice> userPreferredCamera_;
};

// The V4L2 capture nodes under /dev (named by their card, identified by their /dev/v4l/by-id link
// when there is one) and the microphones of the sound server's list. Nodes appearing and going
// under /dev are watched with inotify; the sound list reports its own changes.
// `microphones` may be null (no sound server): no microphones are listed then. It must outlive the
// provider.
// `folder` is where the nodes are ("/dev"; another folder in tests).
std::unique_ptr<CaptureDeviceProvider> makeSystemCaptureDeviceProvider(dispatch::Dispatcher& dispatcher,
                                                                       audio::AudioDeviceList* microphones,
                                                                       const std::string& folder = "/dev");

// The V4L2 capture devices of the machine, read now: every node under `folder` ("/dev") named
// video<N> that captures pictures.
std::vector<CaptureDevice> listV4l2Cameras(const std::string& folder = "/dev");

// Devices set by hand, with test cameras and microphones from filter graphs, for tests and for
// running without hardware. connect() and disconnect() change the lists and announce the change
// as the system would.
class TestCaptureDeviceProvider final : public CaptureDeviceProvider {
public:
    std::vector<CaptureDevice> videoDevices() override { return video_; }
    std::vector<CaptureDevice> audioDevices() override { return audio_; }
    std::optional<CaptureDevice> defaultAudioDevice() override;
    void setEventHandler(std::function<void(const CaptureDeviceEvent&)> handler) override {
        handler_ = std::move(handler);
    }

    void setDevices(std::vector<CaptureDevice> video, std::vector<CaptureDevice> audio);
    void setDefaultAudioDeviceID(std::optional<std::string> uniqueID) { defaultAudioID_ = std::move(uniqueID); }
    void connect(const CaptureDevice& device);
    void disconnect(const std::string& uniqueID);
    // Announces an event without changing the lists (for notifications that name no device).
    void announce(const CaptureDeviceEvent& event);

private:
    std::vector<CaptureDevice> video_;
    std::vector<CaptureDevice> audio_;
    std::optional<std::string> defaultAudioID_;
    std::function<void(const CaptureDeviceEvent&)> handler_;
};

}  // namespace glimra::capture
