/*
 * Wires the capture devices, the network context and the recording engine together, then wraps the
 * engine in engineView_, which is what engine() hands out. Later parts are given references to
 * earlier ones, so the order of building and of taking down matters.
 */
#include "Glimra/app/recorder_services.h"

#include "Glimra/capture/portal_screen_capture_platform.h"
#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "Glimra/remote_camera/peer_discovery.h"
#include "Glimra/remote_camera/remote_camera_source.h"
#include "platform/net/avahi_discovery.h"

namespace glimra::app {

RecorderServices::RecorderServices(dispatch::Dispatcher& dispatcher, model::AppSettings& settings,
                                   audio::AudioDeviceList* microphones)
    : devices_(capture::makeSystemCaptureDeviceProvider(dispatcher, microphones)) {
    // Holds this object and the dispatcher by reference, so it may be called only while both live;
    // each call makes a new discovery and a new receiver.
    auto makeRemoteCameraSource = [&dispatcher, this] {
        auto discovery = remote_camera::PeerDiscovery::make(
            dispatcher, network_,
            [](net::ServiceAdvertiser::EventHandler onEvent) { return net::makeAvahiAdvertiser(std::move(onEvent)); });
        return remote_camera::RemoteCameraSource::make(
            dispatcher, remote_camera::CameraStreamReceiver::make(dispatcher), std::move(discovery));
    };
    engine_ = std::make_unique<capture::RecordingManager>(
        capture::RecordingManager::Dependencies{dispatcher,
                                                *devices_,
                                                settings,
                                                std::move(makeRemoteCameraSource),
                                                capture::makeSessionScreenCapturePlatform(standardUserDefaults()),
                                                {},
                                                {},
                                                {}});
    engineView_ = std::make_unique<RecordingManagerEngine>(*engine_);
}

// The view goes first because it was made over *engine_. A remote camera source, if there is one,
// is stopped while the engine still exists. The network stops after the engine, whose camera
// discovery was given it.
RecorderServices::~RecorderServices() {
    engineView_.reset();
    if (const auto source = engine_->remoteCameraSource())
        source->stopRemoteCamera();
    engine_.reset();
    network_.stop();
}

}  // namespace glimra::app
