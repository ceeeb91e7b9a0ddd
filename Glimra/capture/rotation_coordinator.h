#pragma once

#include <functional>
#include <memory>

#include "Glimra/capture/capture_connection.h"
#include "Glimra/capture/device_classification.h"
#include "platform/dispatch/published.h"

// A source of a camera's rotation: the angle that keeps a picture level with the horizon, for
// capture and for preview. Linux has no such source for any camera, so the standard factory makes
// none; the orientation logic then goes by the angle tags of the camera's pictures alone.
//
// Thread: main. The observation callbacks run on main.
namespace glimra::capture {

class RotationCoordinator {
public:
    virtual ~RotationCoordinator() = default;

    // Degrees clockwise.
    virtual double videoRotationAngleForHorizonLevelCapture() const = 0;
    virtual double videoRotationAngleForHorizonLevelPreview() const = 0;

    // Calls `changed` after each change of the angle (not with the current value); the observation
    // ends when the subscription goes.
    virtual dispatch::Subscription observeCaptureAngle(std::function<void()> changed) = 0;
    virtual dispatch::Subscription observePreviewAngle(std::function<void()> changed) = 0;
};

// Makes the coordinator of a device, for the preview layer when there is one; null when the device
// has no source of its angles.
using RotationCoordinatorFactory =
    std::function<std::unique_ptr<RotationCoordinator>(const DeviceIdentity& device, PreviewLayer* previewLayer)>;

// The factory of this platform: never a coordinator.
RotationCoordinatorFactory platformRotationCoordinatorFactory();

}  // namespace glimra::capture
