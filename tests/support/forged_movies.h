#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/flash_and_beep.h"
#include "tests/support/forged_pictures.h"
#include "tests/support/media_fixtures.h"

// Movie files of 16 x 16 pictures that state a picture of 16240 x 16240, as a forged or damaged
// file does to make a reader allocate gigabytes for nothing.
namespace glimra::testing {

inline constexpr int kForgedSide = 16240;

enum class ForgedSize {
    parameterSets,  // 1 s; the parameter sets the header holds (and the key picture's) state it
    header,         // 1 s; the container's header states it, the parameter sets tell the truth
    fromOneSecond,  // 2 s; the header and the first key picture tell the truth, the key picture 1 s in states it
};

// Writes such a movie at 30 frames a second (the container follows the extension: .mkv, .mp4);
// an empty string on success, else what failed.
inline std::string writeForgedSizeMovie(const std::filesystem::path& path, ForgedSize forged) {
    const bool late = forged == ForgedSize::fromOneSecond;
    std::vector<AccessUnit> units = encodeAnnexBStream(16, 16, late ? 60 : 30, 30, 30);
    if (units.size() != (late ? 60u : 30u) || !units[late ? 30 : 0].keyFrame)
        return "the pictures could not be encoded";
    if (forged != ForgedSize::header) {
        AccessUnit& key = units[late ? 30 : 0];
        key.bytes = withStatedSize(key.bytes, kForgedSide, kForgedSide);
    }
    const int stated = forged == ForgedSize::header ? kForgedSide : 16;
    return writeH264Movie(path, units, stated, stated);
}

// Sets the size every baseline frame header (JPEG's start-of-frame marker, 0xFFC0) in the bytes
// states; returns how many it rewrote.
inline int restateJpegFrameSizes(std::string& bytes, int width, int height) {
    int rewritten = 0;
    for (size_t at = bytes.find("\xFF\xC0"); at != std::string::npos && at + 9 <= bytes.size();
         at = bytes.find("\xFF\xC0", at + 2)) {
        // The marker, its length (2 bytes), the sample precision, the height and the width.
        bytes[at + 5] = static_cast<char>(height >> 8);
        bytes[at + 6] = static_cast<char>(height & 0xFF);
        bytes[at + 7] = static_cast<char>(width >> 8);
        bytes[at + 8] = static_cast<char>(width & 0xFF);
        ++rewritten;
    }
    return rewritten;
}

// A Motion JPEG movie of 1 s of grey 320 x 180 pictures at 30 frames a second (the container follows
// the extension: .mkv, .mov, .avi) whose container states their true size while every picture's own
// frame header states width x height; with no size given, the movie as written.
inline std::string writeRestatedMotionJpeg(const std::filesystem::path& path, int width = 0, int height = 0) {
    const std::string written = runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=gray:s=320x180:r=30:d=1", "-c:v", "mjpeg", "-q:v", "5", path.string()});
    if (!written.empty() || width <= 0)
        return written;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (restateJpegFrameSizes(bytes, width, height) != 30)
        return "the movie does not hold 30 frame headers";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? "" : "the movie could not be rewritten";
}

}  // namespace glimra::testing
