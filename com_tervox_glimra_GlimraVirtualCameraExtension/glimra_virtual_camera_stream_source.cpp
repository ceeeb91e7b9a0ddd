/*
 * Answers the host's property questions for one video stream and passes start and stop on to the
 * device source found behind the same device. The constructor builds the stream object around this
 * source. Property reads and writes from different threads meet in the atomic format index, while
 * starting and stopping keep no state here and look the device source up anew on each call.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_stream_source.h"

#include <string>
#include <typeinfo>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_identity.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_device_source.h"

namespace glimra::virtual_camera {

using camera_extension::PropertyKey;

namespace {

// The device's source, which must be the camera's own device source.
GlimraVirtualCameraDeviceSource& requireDeviceSource(camera_extension::Device& device) {
    camera_extension::DeviceSource& source = device.source();
    // The pointer form of the cast gives null for another type instead of throwing, so a mismatch
    // reaches the message with the actual type's name.
    auto* own = dynamic_cast<GlimraVirtualCameraDeviceSource*>(&source);
    if (!own) {
        terminateWithMessage(std::string("Unexpected Glimra virtual camera device source: ") + typeid(source).name());
    }
    return *own;
}

}  // namespace

GlimraVirtualCameraStreamSource::GlimraVirtualCameraStreamSource(camera_extension::Device& device,
                                                                 camera_extension::StreamFormat streamFormat)
    : device_(device), streamFormat_(streamFormat) {
    // Built in the body, when the device reference, the format and the index are already set,
    // because the stream receives a reference to this object.
    stream_ = std::make_unique<camera_extension::Stream>(std::string(kStreamName), virtualCameraStreamID(),
                                                         camera_extension::StreamDirection::source,
                                                         camera_extension::StreamClock::hostTime, *this);
}

camera_extension::PropertySet GlimraVirtualCameraStreamSource::availableProperties() const {
    return {PropertyKey::streamActiveFormatIndex, PropertyKey::streamFrameDuration};
}

camera_extension::StreamProperties GlimraVirtualCameraStreamSource::streamProperties(
    const camera_extension::PropertySet& keys) const {
    camera_extension::StreamProperties answer;
    // Only the keys asked for are filled in; the other fields stay unset.
    if (keys.contains(PropertyKey::streamActiveFormatIndex))
        answer.activeFormatIndex = activeFormatIndex_.load();
    if (keys.contains(PropertyKey::streamFrameDuration))
        answer.frameDuration = kFrameDuration;
    return answer;
}

Status GlimraVirtualCameraStreamSource::setStreamProperties(const camera_extension::StreamProperties& properties) {
    // An absent index keeps the stored one. An index of 3 is stored, found to be non-zero, logged
    // and replaced by 0, the only index that formats() has an entry for.
    if (properties.activeFormatIndex)
        activeFormatIndex_.store(*properties.activeFormatIndex);
    if (activeFormatIndex_.load() != 0) {
        logError("Invalid Glimra virtual camera stream format index");
        activeFormatIndex_.store(0);
    }
    return {};
}

Status GlimraVirtualCameraStreamSource::startStream() {
    requireDeviceSource(device_).startStreaming();
    return {};
}

Status GlimraVirtualCameraStreamSource::stopStream() {
    requireDeviceSource(device_).stopStreaming();
    return {};
}

}  // namespace glimra::virtual_camera
