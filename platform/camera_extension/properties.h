#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/media_time.h"

// The property keys and property answers of the camera provider, its devices and their streams.
// Plain values; thread: any.
namespace glimra::camera_extension {

enum class PropertyKey {
    providerManufacturer,
    deviceTransportType,
    deviceModel,
    streamActiveFormatIndex,
    streamFrameDuration,
};
using PropertySet = std::set<PropertyKey>;

// Four-character codes as numbers, first character in the highest byte.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}
// The transport type of a device that exists only in software.
inline constexpr uint32_t kTransportTypeVirtual = fourCharCode("virt");
// 32-bit BGRA pixels (graphics::Frame's layout).
inline constexpr uint32_t kPixelFormatBGRA = fourCharCode("BGRA");

// Each answer holds only the values that were asked for (and that the source knows).
struct ProviderProperties {
    std::optional<std::string> manufacturer;
    bool operator==(const ProviderProperties&) const = default;
};

struct DeviceProperties {
    std::optional<uint32_t> transportType;
    std::optional<std::string> model;
    bool operator==(const DeviceProperties&) const = default;
};

struct StreamProperties {
    std::optional<int64_t> activeFormatIndex;
    std::optional<MediaTime> frameDuration;
    bool operator==(const StreamProperties&) const = default;
};

// The picture a stream carries.
struct VideoFormatDescription {
    uint32_t pixelFormat = kPixelFormatBGRA;
    int width = 0;
    int height = 0;
    bool operator==(const VideoFormatDescription&) const = default;
};

// One format a stream offers, with the frame durations it runs at.
struct StreamFormat {
    VideoFormatDescription description;
    MediaTime minFrameDuration;
    MediaTime maxFrameDuration;
    bool operator==(const StreamFormat&) const = default;
};

}  // namespace glimra::camera_extension
