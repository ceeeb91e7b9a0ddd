/*
 * Builds the two fixed identifiers as function-local statics, which makes first use thread-safe
 * and lets callers share them by reference.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_identity.h"

namespace glimra::virtual_camera {

const Uuid& virtualCameraDeviceID() {
    static const Uuid id = *Uuid::parse("A01F0D1D-7B7D-4BA9-A2F0-1B09C0F1A5C1");
    return id;
}

const Uuid& virtualCameraStreamID() {
    static const Uuid id = *Uuid::parse("9B90A8CF-2E2D-4B55-A7B0-BA36D6E3DB88");
    return id;
}

}  // namespace glimra::virtual_camera
