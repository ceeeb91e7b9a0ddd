#pragma once

#include <optional>

#include "Glimra/model/geometry.h"

// What the orientation logic needs of a capture connection (the link from a camera to an output or
// to a preview) and of a preview layer. The capture back end implements both; tests use fakes.
//
// Thread: main.
namespace glimra::capture {

enum class VideoOrientation { portrait, portraitUpsideDown, landscapeRight, landscapeLeft };

class CaptureConnection {
public:
    virtual ~CaptureConnection() = default;

    // Rotation by angle (degrees clockwise).
    virtual bool isVideoRotationAngleSupported(double angle) const = 0;
    virtual double videoRotationAngle() const = 0;
    virtual void setVideoRotationAngle(double angle) = 0;

    // The older orientation setting, for connections that have no rotation angle.
    virtual bool isVideoOrientationSupported() const = 0;
    // None when the connection reports an orientation outside the four.
    virtual std::optional<VideoOrientation> videoOrientation() const = 0;
    virtual void setVideoOrientation(VideoOrientation orientation) = 0;

    virtual void setAutomaticallyAdjustsVideoMirroring(bool adjusts) = 0;
};

// The camera preview of the recorder window.
class PreviewLayer {
public:
    virtual ~PreviewLayer() = default;
    // Null while the layer has no connection to a camera. The layer keeps ownership.
    virtual CaptureConnection* connection() = 0;
    // The size of the layer's bounds mapped into the camera's picture coordinates.
    virtual model::Size rectOfInterestSize() const = 0;
};

// Snaps the angle to a right angle and applies it to the connection: by rotation angle when the
// connection supports it, else by orientation (90 portrait, 180 landscape left, 270 portrait upside
// down, 0 landscape right). Returns the angle in force afterwards; a connection that supports
// neither keeps and returns its current angle.
double applyRotationAngle(CaptureConnection& connection, double angle);

}  // namespace glimra::capture
