/*
 * Turns a connection to a right angle, trying the rotation angle first and then the older
 * orientation setting, and reports the angle in force afterwards.
 */
#include "Glimra/capture/capture_connection.h"

#include "Glimra/capture/continuity_orientation.h"

namespace glimra::capture {

double applyRotationAngle(CaptureConnection& connection, double angle) {
    const double snapped = snapToQuadrant(angle);
    if (connection.isVideoRotationAngleSupported(snapped)) {
        connection.setVideoRotationAngle(snapped);
        return snapped;
    }
    if (connection.isVideoOrientationSupported()) {
        // An angle of 0 matches none of the tests below and keeps this value.
        VideoOrientation orientation = VideoOrientation::landscapeRight;
        if (snapped == 90)
            orientation = VideoOrientation::portrait;
        else if (snapped == 180)
            orientation = VideoOrientation::landscapeLeft;
        else if (snapped == 270)
            orientation = VideoOrientation::portraitUpsideDown;
        connection.setVideoOrientation(orientation);
        return snapped;
    }
    return connection.videoRotationAngle();
}

}  // namespace glimra::capture
