#pragma once

#include <memory>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_device_source.h"
#include "platform/camera_extension/camera_objects.h"
#include "platform/dispatch/dispatcher.h"

namespace glimra::virtual_camera {

// The camera program's provider: what the camera host asks about the maker, and the owner of the
// one virtual camera device. Accepts every client. Lives as long as the program.
// Thread: any (the host's client calls).
class GlimraVirtualCameraProviderSource final : public camera_extension::ProviderSource {
public:
    // Makes the provider and the device "GlimraCam" and adds the device; a device that cannot be added
    // ends the process. The dispatcher must outlive the provider source.
    explicit GlimraVirtualCameraProviderSource(dispatch::Dispatcher& dispatcher, DeviceSourceOptions options = {});
    ~GlimraVirtualCameraProviderSource() override;

    camera_extension::Provider& provider() { return *provider_; }
    GlimraVirtualCameraDeviceSource& deviceSource() { return *deviceSource_; }

    Status connectClient(camera_extension::ClientId) override { return {}; }
    void disconnectClient(camera_extension::ClientId) override {}
    camera_extension::PropertySet availableProperties() const override;
    camera_extension::ProviderProperties providerProperties(const camera_extension::PropertySet& keys) const override;
    Status setProviderProperties(const camera_extension::ProviderProperties&) override { return {}; }

private:
    std::unique_ptr<camera_extension::Provider> provider_;
    std::shared_ptr<GlimraVirtualCameraDeviceSource> deviceSource_;
};

}  // namespace glimra::virtual_camera
