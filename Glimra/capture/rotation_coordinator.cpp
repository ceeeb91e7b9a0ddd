/*
 * Supplies the platform's rotation coordinator factory, which gives a null pointer whatever the
 * device or layer.
 */
#include "Glimra/capture/rotation_coordinator.h"

namespace glimra::capture {

RotationCoordinatorFactory platformRotationCoordinatorFactory() {
    return [](const DeviceIdentity&, PreviewLayer*) { return std::unique_ptr<RotationCoordinator>(); };
}

}  // namespace glimra::capture
