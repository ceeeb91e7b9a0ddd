#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/frame_timer.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_network_receiver.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_stream_source.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/placeholder_frame.h"
#include "platform/camera_extension/camera_objects.h"
#include "platform/camera_extension/pixel_converters.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/graphics/frame.h"

namespace glimra::virtual_camera {

struct DeviceSourceOptions {
    // Most 1920 x 1080 frames of the device's pool alive at once: the held phone picture, the one
    // being converted, the one being sent and what the sink keeps for a while.
    size_t poolCapacity = 8;
    // The network thread the phone's listener runs on; without one the device has no listener.
    net::NetworkContext* network = nullptr;
    AdvertiserFactory makeAdvertiser;
    NetworkReceiverOptions receiver;
};

// The presentation time in nanoseconds of the host clock: negative and invalid times count as 0.
uint64_t hostTimeNanoseconds(const MediaTime& presentationTime);

// The virtual camera device: its identity and properties, its one stream, its frame pool, the
// client count that runs the frame timer, the latest phone picture and the placeholder.
//
// Two locks, never held together: streamingLock guards the client count and the timer; frameLock
// the latest phone picture and its counts. The placeholder state is touched only on the timer queue.
// Thread: client calls on any thread; ticks on the timer queue "com.tervox.glimra.virtual-camera.timer";
// decoded pictures on the thread that decodes them.
class GlimraVirtualCameraDeviceSource final : public camera_extension::DeviceSource,
                                              public std::enable_shared_from_this<GlimraVirtualCameraDeviceSource> {
public:
    // Made with its device, stream and pool in place and its network receiver listening (when the
    // options give a network). Set-up failures end the process. The dispatcher's clock is the host
    // clock; the dispatcher and the network context must outlive the device source.
    static std::shared_ptr<GlimraVirtualCameraDeviceSource> create(const std::string& localizedName,
                                                                   dispatch::Dispatcher& dispatcher,
                                                                   DeviceSourceOptions options = {});
    ~GlimraVirtualCameraDeviceSource() override;

    camera_extension::Device& device() { return *device_; }
    GlimraVirtualCameraStreamSource& streamSource() { return *streamSource_; }
    const camera_extension::VideoFormatDescription& videoDescription() const { return videoDescription_; }
    graphics::FramePool& bufferPool() { return *bufferPool_; }

    camera_extension::PropertySet availableProperties() const override;
    camera_extension::DeviceProperties deviceProperties(const camera_extension::PropertySet& keys) const override;
    Status setDeviceProperties(const camera_extension::DeviceProperties&) override { return {}; }

    // One more streaming client; the first starts the frame timer.
    void startStreaming();
    // One client less; the last cancels the timer and drops the latest phone picture. A stop with no
    // client streaming changes nothing.
    void stopStreaming();

    // A decoded phone picture (any size; null is ignored): copied or fitted into a pool frame, which
    // becomes the latest picture. Called on the decoding thread.
    void handleDecodedFrame(const graphics::Frame& picture);

    // Stops the frame timer and the network receiver and waits for a tick or a decoded picture under
    // way, so that the device source is released on the calling thread. Not on the timer queue. The
    // owner calls it before letting the device source go.
    void shutDown();

    // The phone's listener, or null without a network.
    GlimraVirtualCameraNetworkReceiver* networkReceiver() { return networkReceiver_.get(); }

    // One tick of the frame timer: sends the latest phone picture or a new placeholder. Timer queue.
    void emitFrame();

    uint32_t streamingCounter() const;
    bool timerRunning() const;
    graphics::Frame latestRemotePicture() const;
    int64_t acceptedRemoteFrameCount() const;
    int64_t droppedRemoteFrameCount() const;

private:
    GlimraVirtualCameraDeviceSource(dispatch::Dispatcher& dispatcher, DeviceSourceOptions options);
    void setUp(const std::string& localizedName);

    // streamingLock held.
    void startFrameTimer();
    graphics::Frame makePlaceholderFrame();
    graphics::Frame copyRemoteFrameToPoolBuffer(const graphics::Frame& picture);

    dispatch::Dispatcher& dispatcher_;
    const DeviceSourceOptions options_;

    std::unique_ptr<camera_extension::Device> device_;
    std::unique_ptr<GlimraVirtualCameraStreamSource> streamSource_;
    camera_extension::VideoFormatDescription videoDescription_;
    std::unique_ptr<graphics::FramePool> bufferPool_;
    std::shared_ptr<dispatch::Queue> timerQueue_;
    camera_extension::FrameScaler scaler_;  // used only by the intake
    std::shared_ptr<GlimraVirtualCameraNetworkReceiver> networkReceiver_;

    mutable std::mutex streamingLock_;
    uint32_t streamingCounter_ = 0;
    std::unique_ptr<FrameTimer> timer_;
    // Held by each tick; closed by shutDown().
    struct TickGate {
        std::mutex mutex;
        bool closed = false;
    };
    const std::shared_ptr<TickGate> tickGate_ = std::make_shared<TickGate>();

    mutable std::mutex frameLock_;
    graphics::Frame latestRemotePixelBuffer_;
    int64_t acceptedRemoteFrameCount_ = 0;
    int64_t droppedRemoteFrameCount_ = 0;

    PlaceholderBand placeholder_;  // timer queue only
};

}  // namespace glimra::virtual_camera
