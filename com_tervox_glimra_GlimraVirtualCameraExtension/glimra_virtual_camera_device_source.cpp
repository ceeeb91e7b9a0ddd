/*
 * Joins two flows through one stored picture. Decoded pictures from the network are copied or
 * scaled into pool frames and kept as the latest; while streaming is started, a timer sends that
 * latest picture, or a placeholder if there is none, at the camera's fixed rate. Neither flow
 * waits for the other's pixel work. streamingLock_ guards the start count and the timer,
 * frameLock_ the latest picture and the two counters, and the tick gate lets shutDown() wait for a
 * tick under way.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_device_source.h"

#include <chrono>
#include <utility>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_identity.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/remote_frame_intake.h"

namespace glimra::virtual_camera {

using camera_extension::PropertyKey;

namespace {

constexpr int32_t kNanosecondTimescale = 1'000'000'000;
// What the pool reports when it has no frame to give: every frame it may hand out is in use.
constexpr int32_t kPoolExhaustedStatus = -1;

MediaTime hostClockNow(const dispatch::Dispatcher& dispatcher) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(dispatcher.clock().now()).count();
    return MediaTime{nanos, kNanosecondTimescale};
}

}  // namespace

// Converts a time in units of 1/timescale s to whole nanoseconds, rounded down: 1/30 s gives
// 33,333,333. An invalid, zero or negative time gives 0.
uint64_t hostTimeNanoseconds(const MediaTime& presentationTime) {
    if (!presentationTime.isValid() || presentationTime.value <= 0)
        return 0;
    // The product needs 128 bits: a value already in nanoseconds would overflow 64 bits after
    // about 18 s of clock time.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(presentationTime.value) * kNanosecondTimescale /
                                 static_cast<unsigned __int128>(presentationTime.timescale));
}

std::shared_ptr<GlimraVirtualCameraDeviceSource> GlimraVirtualCameraDeviceSource::create(
    const std::string& localizedName, dispatch::Dispatcher& dispatcher, DeviceSourceOptions options) {
    std::shared_ptr<GlimraVirtualCameraDeviceSource> source(new GlimraVirtualCameraDeviceSource(dispatcher, options));
    // A separate step from the constructor, because weak_from_this() yields nothing until a shared
    // pointer owns the object.
    source->setUp(localizedName);
    return source;
}

GlimraVirtualCameraDeviceSource::GlimraVirtualCameraDeviceSource(dispatch::Dispatcher& dispatcher,
                                                                 DeviceSourceOptions options)
    : dispatcher_(dispatcher),
      options_(options),
      timerQueue_(dispatcher.makeSerialQueue("com.tervox.glimra.virtual-camera.timer")) {}

void GlimraVirtualCameraDeviceSource::shutDown() {
    {
        // Released before the gate is taken, so waiting for a tick does not hold up
        // startStreaming() or stopStreaming().
        std::lock_guard lock(streamingLock_);
        if (timer_)
            timer_->cancel();
    }
    // Waits for a tick under way, which holds the device source, and lets no later one use it.
    {
        std::lock_guard lock(tickGate_->mutex);
        tickGate_->closed = true;
    }
    if (networkReceiver_)
        networkReceiver_->stop();
}

GlimraVirtualCameraDeviceSource::~GlimraVirtualCameraDeviceSource() {
    if (networkReceiver_)
        networkReceiver_->stop();
    std::lock_guard lock(streamingLock_);
    timer_.reset();
}

void GlimraVirtualCameraDeviceSource::setUp(const std::string& localizedName) {
    device_ = std::make_unique<camera_extension::Device>(localizedName, virtualCameraDeviceID(), std::nullopt, *this);
    videoDescription_ = {kFramePixelFormat, kFrameWidth, kFrameHeight};
    bufferPool_ = std::make_unique<graphics::FramePool>(kFrameWidth, kFrameHeight, options_.poolCapacity);
    // Placeholders and remote pictures draw on this one pool; at the limit acquire() gives an
    // empty frame, which both users check for.
    bufferPool_->setInUseLimit(options_.poolCapacity);
    if (options_.poolCapacity == 0) {
        terminateWithMessage("Failed to create Glimra virtual camera pixel buffer pool: 0");
    }
    const camera_extension::StreamFormat format{videoDescription_, kFrameDuration, kFrameDuration};
    streamSource_ = std::make_unique<GlimraVirtualCameraStreamSource>(*device_, format);
    if (Status added = device_->addStream(streamSource_->stream()); !added) {
        terminateWithMessage("Failed to add Glimra virtual camera stream: " + added.error().message);
    }
    // Without a network there is no receiver, but the device and its stream are complete and can
    // show the placeholder.
    if (!options_.network)
        return;
    networkReceiver_ = GlimraVirtualCameraNetworkReceiver::create(*options_.network, dispatcher_,
                                                                  options_.makeAdvertiser, options_.receiver);
    // The weak pointer keeps the receiver, which this object owns, from owning it in turn. The
    // callback is set before start(), so the first decoded picture already finds it.
    std::weak_ptr<GlimraVirtualCameraDeviceSource> weak = weak_from_this();
    networkReceiver_->onFrameDecoded = [weak](const graphics::Frame& picture) {
        if (const auto self = weak.lock())
            self->handleDecodedFrame(picture);
    };
    networkReceiver_->start();
}

camera_extension::PropertySet GlimraVirtualCameraDeviceSource::availableProperties() const {
    return {PropertyKey::deviceTransportType, PropertyKey::deviceModel};
}

camera_extension::DeviceProperties GlimraVirtualCameraDeviceSource::deviceProperties(
    const camera_extension::PropertySet& keys) const {
    // Only the properties asked for are filled in; the others keep their defaults.
    camera_extension::DeviceProperties answer;
    if (keys.contains(PropertyKey::deviceTransportType))
        answer.transportType = camera_extension::kTransportTypeVirtual;
    if (keys.contains(PropertyKey::deviceModel))
        answer.model = std::string(kDeviceModel);
    return answer;
}

void GlimraVirtualCameraDeviceSource::startStreaming() {
    std::lock_guard lock(streamingLock_);
    // Starts are counted: only the step from 0 to 1 makes the timer, and a second start just
    // raises the count to 2.
    if (streamingCounter_++ == 0)
        startFrameTimer();
}

void GlimraVirtualCameraDeviceSource::stopStreaming() {
    std::unique_ptr<FrameTimer> stopped;
    {
        std::lock_guard lock(streamingLock_);
        // A stop without a matching start is ignored; the unsigned counter would otherwise wrap
        // round to a huge value.
        if (streamingCounter_ == 0)
            return;
        if (--streamingCounter_ > 0)
            return;
        // Moved out so that the timer is destroyed at the end of the function, after
        // streamingLock_ is released.
        stopped = std::move(timer_);
        if (stopped)
            stopped->cancel();
    }
    // Forgets the picture after the last stop, so the next start does not open with an old one.
    std::lock_guard lock(frameLock_);
    latestRemotePixelBuffer_ = graphics::Frame();
}

// Called with streamingLock_ held, which guards timer_.
void GlimraVirtualCameraDeviceSource::startFrameTimer() {
    if (timer_)
        return;
    std::weak_ptr<GlimraVirtualCameraDeviceSource> weak = weak_from_this();
    // The tick has its own copy of the gate, so it can lock it even when the device source is
    // gone. It holds the gate through the whole of emitFrame(), which is what shutDown() waits
    // for.
    timer_ = std::make_unique<FrameTimer>(dispatcher_, timerQueue_, kFramesPerSecond, [weak, gate = tickGate_] {
        std::lock_guard lock(gate->mutex);
        if (gate->closed)
            return;
        if (const auto self = weak.lock())
            self->emitFrame();
    });
}

void GlimraVirtualCameraDeviceSource::emitFrame() {
    graphics::Frame picture;
    {
        // Held only while the picture is taken; painting and sending happen outside, so
        // handleDecodedFrame() is not kept waiting.
        std::lock_guard lock(frameLock_);
        picture = latestRemotePixelBuffer_;
    }
    if (!picture)
        picture = makePlaceholderFrame();
    // With the pool exhausted this tick sends nothing, and the next one tries again.
    if (!picture)
        return;
    // The sample must match the stream's format description; anything else is not sent.
    if (picture.width() != videoDescription_.width || picture.height() != videoDescription_.height)
        return;
    // The time of sending, not of capture: a picture repeated because no newer one came still gets
    // a fresh, later time.
    const MediaTime presentationTime = hostClockNow(dispatcher_);
    streamSource_->stream().send({picture, presentationTime, hostTimeNanoseconds(presentationTime)});
}

graphics::Frame GlimraVirtualCameraDeviceSource::makePlaceholderFrame() {
    graphics::Frame frame = bufferPool_->acquire();
    if (!frame) {
        logError("Glimra virtual camera ran out of placeholder pixel buffers: " + std::to_string(kPoolExhaustedStatus));
        return {};
    }
    // Advanced only once a frame is at hand, so a tick without one does not move the band.
    paintPlaceholder(frame, placeholder_.advance(frame.height()));
    return frame;
}

void GlimraVirtualCameraDeviceSource::handleDecodedFrame(const graphics::Frame& picture) {
    if (!picture)
        return;
    // Done before frameLock_ is taken, so a slow scaling does not delay emitFrame().
    graphics::Frame converted = copyRemoteFrameToPoolBuffer(picture);
    int64_t count = 0;
    const bool accepted = static_cast<bool>(converted);
    {
        std::lock_guard lock(frameLock_);
        if (accepted) {
            latestRemotePixelBuffer_ = std::move(converted);
            count = ++acceptedRemoteFrameCount_;
        } else {
            count = ++droppedRemoteFrameCount_;
        }
    }
    // The size is that of the decoded picture, the format number that of the camera's fixed
    // output.
    const std::string details = std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " format " +
                                std::to_string(kFramePixelFormat);
    // Accepted pictures are logged for counts 1, 2, 3, then 120, 240 and so on; dropped ones for
    // the first five.
    if (accepted && shouldLogEvent(count, 3))
        logInfo("Glimra virtual camera accepted decoded frame " + details);
    if (!accepted && shouldLogEvent(count, 5))
        logError("Glimra virtual camera dropped decoded frame " + details);
}

graphics::Frame GlimraVirtualCameraDeviceSource::copyRemoteFrameToPoolBuffer(const graphics::Frame& picture) {
    graphics::Frame target = bufferPool_->acquire();
    if (!target) {
        logError("Glimra virtual camera ran out of remote pixel buffers: " + std::to_string(kPoolExhaustedStatus));
        return {};
    }
    // A full-size picture needs only a row copy, which takes both strides because they may differ;
    // another size, such as 1280 x 720, goes through the scaler.
    if (picture.width() == kFrameWidth && picture.height() == kFrameHeight) {
        copyRows(picture.pixels(), picture.stride(), target.pixels(), target.stride(), target.height());
        return target;
    }
    // A picture that cannot be scaled counts as dropped, and the latest picture stays.
    if (!renderFitted(picture, target, scaler_))
        return {};
    return target;
}

uint32_t GlimraVirtualCameraDeviceSource::streamingCounter() const {
    std::lock_guard lock(streamingLock_);
    return streamingCounter_;
}

// Stays true after shutDown() until the last stopStreaming(), since shutDown() cancels the timer
// without dropping it.
bool GlimraVirtualCameraDeviceSource::timerRunning() const {
    std::lock_guard lock(streamingLock_);
    return timer_ != nullptr;
}

// Empty until a picture is accepted, and again after the last stop.
graphics::Frame GlimraVirtualCameraDeviceSource::latestRemotePicture() const {
    std::lock_guard lock(frameLock_);
    return latestRemotePixelBuffer_;
}

int64_t GlimraVirtualCameraDeviceSource::acceptedRemoteFrameCount() const {
    std::lock_guard lock(frameLock_);
    return acceptedRemoteFrameCount_;
}

int64_t GlimraVirtualCameraDeviceSource::droppedRemoteFrameCount() const {
    std::lock_guard lock(frameLock_);
    return droppedRemoteFrameCount_;
}

}  // namespace glimra::virtual_camera
