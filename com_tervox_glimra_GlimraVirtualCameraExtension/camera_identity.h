#pragma once

#include <cstdint>
#include <string_view>

#include "platform/camera_extension/properties.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/uuid.h"

// What other programs see of the virtual camera: its names, identifiers and its one video format.
namespace glimra::virtual_camera {

inline constexpr std::string_view kDeviceName = "GlimraCam";
inline constexpr std::string_view kDeviceModel = "GlimraCam Virtual Camera";
inline constexpr std::string_view kManufacturer = "Tervox";
inline constexpr std::string_view kStreamName = "GlimraCam.Video";

// Parsed once, on first use.
const Uuid& virtualCameraDeviceID();  // A01F0D1D-7B7D-4BA9-A2F0-1B09C0F1A5C1
const Uuid& virtualCameraStreamID();  // 9B90A8CF-2E2D-4B55-A7B0-BA36D6E3DB88

inline constexpr int kFrameWidth = 1920;
inline constexpr int kFrameHeight = 1080;
inline constexpr int kFramesPerSecond = 30;
inline constexpr uint32_t kFramePixelFormat = camera_extension::kPixelFormatBGRA;
// One frame lasts 1/30 s.
inline constexpr MediaTime kFrameDuration{1, kFramesPerSecond};

}  // namespace glimra::virtual_camera
