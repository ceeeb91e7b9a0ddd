#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"

// Small media files and streams made at test time, written with the codec libraries directly so
// that tests of our own reader and writer do not depend on each other.
namespace glimra::testing {

struct TestClipSpec {
    int width = 160;
    int height = 120;
    int frameRate = 30;
    double seconds = 1.0;
    bool video = true;
    bool audio = true;
    int sampleRate = 48000;
    int channels = 2;
    double toneHz = 440;
    double toneAmplitude = 0.5;
    // Stored in the track's display matrix when non-zero: degrees to turn the picture clockwise
    // for display, so 90 is what phones held upright record.
    double rotationDegrees = 0;
    bool fastStart = true;  // index before the media data
};

// Colour bars over a strip that encodes the frame number, plus a sine tone on every channel.
// The container follows the extension (.mov, .mp4, .m4a). Returns an empty string on success,
// else what failed.
std::string writeTestClip(const std::filesystem::path& path, const TestClipSpec& spec = {});

// The eight bars, left to right: white, yellow, cyan, green, magenta, red, blue, black (0xAARRGGBB).
constexpr int kBarCount = 8;
uint32_t barColour(int bar);
// Centre x of a bar in a picture `width` wide, and the height of the bar area (the rest is the strip).
int barCentreX(int bar, int width);
int barAreaHeight(int height);

// A BGRA frame with the same picture as frame `index` of a test clip.
graphics::Frame makeTestFrame(int width, int height, int index);
// The frame number a test picture carries (read from its strip), or -1 when it is not readable.
int frameIndexOf(const graphics::Frame& frame);

// The largest difference of any colour channel between two 0xAARRGGBB values.
int colourDistance(uint32_t a, uint32_t b);

// A raw H.264 stream of test pictures as a live camera sends it: Annex-B access units, parameter
// sets before every IDR picture, no B-frames.
struct AccessUnit {
    std::vector<uint8_t> bytes;
    MediaTime time;
    bool keyFrame = false;
};
std::vector<AccessUnit> encodeAnnexBStream(int width, int height, int frames, int frameRate = 30,
                                           int keyFrameInterval = 15, int firstIndex = 0);

// The access units (as encodeAnnexBStream gives them, parameter sets before each key picture) as a
// movie file, one unit a frame at frameRate; the container follows the extension (.mkv, .mp4). Its
// header states width x height and holds the parameter sets of the first unit as they are, so a
// stream whose sets were rewritten (see withStatedSize) keeps what they state. Returns an empty
// string on success, else what failed.
std::string writeH264Movie(const std::filesystem::path& path, const std::vector<AccessUnit>& units, int width,
                           int height, int frameRate = 30);

// The frame as one still picture file made by the named encoder ("mjpeg", "libwebp", "bmp",
// "tiff", "png", "qoi", "ppm", ...), in the encoder's first 8-bit RGB format with alpha, else its
// first format; the pixels are taken as straight colour. Empty when it fails.
std::string encodeStillPicture(const graphics::Frame& frame, const std::string& encoder);

// Clips most tests need, written once per test process into its throwaway folder.
enum class StandardClip {
    BarsAndTone,  // 160x120, 30 fps, 1 s, stereo 48 kHz 440 Hz tone, .mov
    Rotated,      // BarsAndTone's picture with a 90 degree clockwise display matrix, no audio, .mov
    AudioOnly,    // 1 s tone, .m4a
    VideoOnly,    // 1 s of bars, .mp4
};
const std::filesystem::path& standardClip(StandardClip clip);

// The major brand of an ISO media file: "isom" for MPEG-4, "qt  " for a QuickTime movie.
std::string majorBrand(const std::filesystem::path& path);

// The pictures of the file's first video track that decode, read with the libraries alone (not
// through our readers); -1 when the file cannot be opened or has no video, or a packet fails to
// decode.
int decodableVideoFrames(const std::filesystem::path& path);

// Cuts a file down to `fraction` of its size.
void truncateFile(const std::filesystem::path& path, double fraction);
void writeTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace glimra::testing
