#pragma once

#include <memory>

#include "Glimra/app/core/recording_manager_engine.h"
#include "Glimra/capture/recording_manager.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/net/network_context.h"

namespace glimra::audio {
class AudioDeviceList;
}

namespace glimra::app {

// The machine's side of the recorder window: the capture devices, the network thread the phone
// camera link runs on, and the recording engine with its phone camera source advertised through
// the system's service discovery.
// Thread: main. The dispatcher, the settings and the microphone list must outlive it.
class RecorderServices {
public:
    RecorderServices(dispatch::Dispatcher& dispatcher, model::AppSettings& settings,
                     audio::AudioDeviceList* microphones);
    ~RecorderServices();
    RecorderServices(const RecorderServices&) = delete;
    RecorderServices& operator=(const RecorderServices&) = delete;

    RecorderEngine& engine() { return *engineView_; }
    capture::RecordingManager& recordingManager() { return *engine_; }

private:
    net::NetworkContext network_;
    std::unique_ptr<capture::CaptureDeviceProvider> devices_;
    std::unique_ptr<capture::RecordingManager> engine_;
    std::unique_ptr<RecordingManagerEngine> engineView_;
};

}  // namespace glimra::app
