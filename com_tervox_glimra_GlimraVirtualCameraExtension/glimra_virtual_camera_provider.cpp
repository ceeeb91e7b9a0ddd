/*
 * Owns the provider object and the single camera device, joins the two at construction and answers
 * the host's questions about the maker. Construction either leaves the device added or ends the
 * process.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_provider.h"

#include <string>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_identity.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"

namespace glimra::virtual_camera {

GlimraVirtualCameraProviderSource::GlimraVirtualCameraProviderSource(dispatch::Dispatcher& dispatcher,
                                                                     DeviceSourceOptions options)
    : provider_(std::make_unique<camera_extension::Provider>(*this)),
      deviceSource_(GlimraVirtualCameraDeviceSource::create(std::string(kDeviceName), dispatcher, options)) {
    // The status is tested for failure here, so code after the constructor can count on the device
    // being present.
    if (Status added = provider_->addDevice(deviceSource_->device()); !added) {
        terminateWithMessage("Failed to add Glimra virtual camera device: " + added.error().message);
    }
}

// Shut down before the members go, so no tick or decoded picture still holds the device source
// when its reference is dropped.
GlimraVirtualCameraProviderSource::~GlimraVirtualCameraProviderSource() {
    deviceSource_->shutDown();
}

camera_extension::PropertySet GlimraVirtualCameraProviderSource::availableProperties() const {
    return {camera_extension::PropertyKey::providerManufacturer};
}

camera_extension::ProviderProperties GlimraVirtualCameraProviderSource::providerProperties(
    const camera_extension::PropertySet& keys) const {
    camera_extension::ProviderProperties answer;
    // Only requested keys are filled in: an empty set gets an answer with the manufacturer left
    // untouched.
    if (keys.contains(camera_extension::PropertyKey::providerManufacturer))
        answer.manufacturer = std::string(kManufacturer);
    return answer;
}

}  // namespace glimra::virtual_camera
