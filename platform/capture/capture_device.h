#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/media_types.h"

namespace glimra::capture {

enum class CaptureDeviceType { builtInWideAngleCamera, external, continuityCamera, microphone };
enum class CaptureMediaType { video, audio, muxed };

// One camera or microphone, as the device lists give it: what people read, what identifies it
// across runs, and how the capture session opens it.
struct CaptureDevice {
    std::string uniqueID;       // stable across runs: a /dev/v4l/by-id path, a sound server source name
    std::string localizedName;  // what people read
    CaptureDeviceType deviceType = CaptureDeviceType::external;
    CaptureMediaType mediaType = CaptureMediaType::video;
    std::string inputFormat;                   // the input that opens it: "v4l2", "pulse", "lavfi" (or a
                                               // compressed stream file's "h264" or "mjpeg", in tests)
    std::string url;                           // what that input opens: a device node, a source name, a filter graph
    std::vector<media::PixelSize> frameSizes;  // the picture sizes the camera lists
    int framesPerSecond = 30;

    bool hasMediaType(CaptureMediaType type) const { return mediaType == type; }
    bool operator==(const CaptureDevice&) const = default;
};

// The text for a device type in the device log lines.
std::string_view describe(CaptureDeviceType type);

// Picture sizes a session can ask of its camera. The named sizes are accepted when the camera
// lists that size; high is the largest listed size within 1920 x 1080, photo the largest of all.
enum class SessionPreset { high, medium, low, photo, hd1280x720, hd1920x1080, hd4K3840x2160 };

// The preset's identifier for the log ("high", "1920x1080", ...).
std::string_view presetName(SessionPreset preset);

// The size a camera listing `sizes` records at for the preset; none when it does not accept it.
std::optional<media::PixelSize> presetSize(SessionPreset preset, const std::vector<media::PixelSize>& sizes);

// Stand-in devices made by libavdevice's filter-graph input, for tests and for running without
// hardware: a moving test picture at the listed sizes, and a steady tone.
CaptureDevice makeTestCamera(std::string name, std::vector<media::PixelSize> sizes, int framesPerSecond = 30);
CaptureDevice makeTestMicrophone(std::string name, int frequency = 440);

// A stand-in for a camera that gives compressed pictures: a raw H.264 (Annex B) or MJPEG stream
// in a file, `codec` "h264" or "mjpeg", read at its frame rate as a camera would deliver it, with
// stamps on the capture clock. The stream ends at the end of the file. `path` may be a named pipe:
// its pictures then come as its writer gives them, and none while it gives none.
CaptureDevice makeTestCompressedCamera(std::string name, std::string path, std::string codec, media::PixelSize size,
                                       int framesPerSecond = 30);

}  // namespace glimra::capture
