/*
 * Gives the log names of device types and presets, picks a picture size for a preset, and fills in
 * device records for test inputs. presetSize() chooses from the sizes a camera lists: the fixed
 * presets need an exact match, while high and photo go through largest(). The three make functions
 * only describe a device; nothing is opened here.
 */
#include "platform/capture/capture_device.h"

#include <algorithm>
#include <cstdint>

namespace glimra::capture {
namespace {

bool lists(const std::vector<media::PixelSize>& sizes, media::PixelSize size) {
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

int64_t area(media::PixelSize size) {
    // Widened before the multiplication, so that large sizes do not overflow int.
    return int64_t(size.width) * size.height;
}

// The largest listed size within the bounds.
std::optional<media::PixelSize> largest(const std::vector<media::PixelSize>& sizes, int maxWidth, int maxHeight) {
    std::optional<media::PixelSize> best;
    for (const auto& size : sizes) {
        // Both sides must fit: 1080 x 1920 is left out under bounds of 1920 x 1080, although its
        // area is the same.
        if (size.isEmpty() || size.width > maxWidth || size.height > maxHeight)
            continue;
        // Only a strictly larger area replaces the best, so of two sizes with equal area the one
        // listed first stays.
        if (!best || area(size) > area(*best))
            best = size;
    }
    return best;
}

}  // namespace

std::string_view describe(CaptureDeviceType type) {
    switch (type) {
        case CaptureDeviceType::builtInWideAngleCamera:
            return "built-in camera";
        case CaptureDeviceType::external:
            return "external";
        case CaptureDeviceType::continuityCamera:
            return "phone camera";
        case CaptureDeviceType::microphone:
            return "microphone";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}

std::string_view presetName(SessionPreset preset) {
    switch (preset) {
        case SessionPreset::high:
            return "high";
        case SessionPreset::medium:
            return "medium";
        case SessionPreset::low:
            return "low";
        case SessionPreset::photo:
            return "photo";
        case SessionPreset::hd1280x720:
            return "1280x720";
        case SessionPreset::hd1920x1080:
            return "1920x1080";
        case SessionPreset::hd4K3840x2160:
            return "3840x2160";
    }
    return "unknown";
}

// For a list of 1280 x 720, 1920 x 1080 and 3840 x 2160, high gives 1920 x 1080, photo gives 3840
// x 2160, and medium gives none because 640 x 480 is not listed.
std::optional<media::PixelSize> presetSize(SessionPreset preset, const std::vector<media::PixelSize>& sizes) {
    const auto exact = [&](media::PixelSize size) -> std::optional<media::PixelSize> {
        if (lists(sizes, size))
            return size;
        return std::nullopt;
    };
    switch (preset) {
        case SessionPreset::high:
            return largest(sizes, 1920, 1080);
        case SessionPreset::medium:
            return exact({640, 480});
        case SessionPreset::low:
            return exact({320, 240});
        case SessionPreset::photo:
            // Bounds this high rule nothing out, so only empty sizes are skipped.
            return largest(sizes, INT32_MAX, INT32_MAX);
        case SessionPreset::hd1280x720:
            return exact({1280, 720});
        case SessionPreset::hd1920x1080:
            return exact({1920, 1080});
        case SessionPreset::hd4K3840x2160:
            return exact({3840, 2160});
    }
    return std::nullopt;
}

CaptureDevice makeTestCamera(std::string name, std::vector<media::PixelSize> sizes, int framesPerSecond) {
    CaptureDevice device;
    // The identifier is built before the name is moved away on the next line. It depends on the
    // name alone, so two test cameras with one name share an identifier.
    device.uniqueID = "lavfi:camera:" + name;
    device.localizedName = std::move(name);
    device.deviceType = CaptureDeviceType::external;
    device.mediaType = CaptureMediaType::video;
    device.inputFormat = "lavfi";
    device.url = "testsrc2";
    device.frameSizes = std::move(sizes);
    device.framesPerSecond = framesPerSecond;
    return device;
}

CaptureDevice makeTestCompressedCamera(std::string name, std::string path, std::string codec, media::PixelSize size,
                                       int framesPerSecond) {
    CaptureDevice device;
    // Uses both the codec and the name, so it must come before either is moved from.
    device.uniqueID = codec + ":camera:" + name;
    device.localizedName = std::move(name);
    device.deviceType = CaptureDeviceType::external;
    device.mediaType = CaptureMediaType::video;
    // The codec name serves as the input format, which is how a session can tell this device from
    // a filter graph.
    device.inputFormat = std::move(codec);
    device.url = std::move(path);
    device.frameSizes = {size};
    device.framesPerSecond = framesPerSecond;
    return device;
}

CaptureDevice makeTestMicrophone(std::string name, int frequency) {
    CaptureDevice device;
    device.uniqueID = "lavfi:microphone:" + name;
    device.localizedName = std::move(name);
    device.deviceType = CaptureDeviceType::microphone;
    device.mediaType = CaptureMediaType::audio;
    device.inputFormat = "lavfi";
    // The tone's settings are part of the filter graph text: 440 gives
    // "sine=frequency=440:sample_rate=48000".
    device.url = "sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000";
    return device;
}

}  // namespace glimra::capture
