#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/frame.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/flash_and_beep.h"

// Colour bars in the colours phones and cameras record (10 bits, BT.2020 primaries, the HLG and PQ
// transfers), made by the ffmpeg command line, and what the command line's own conversion to SDR
// BT.709 (its zscale and tonemap filters, as players bring such pictures to SDR screens) makes of
// the same file. The bars' code values are taken as they are and marked with the colours named,
// as a camera writes its code values.
namespace glimra::testing {

struct ColourClipSpec {
    std::string pixelFormat = "yuv420p10le";
    std::string primaries = "bt709";
    std::string transfer = "bt709";
    std::string matrix = "bt709";
    std::string range = "tv";
    std::vector<std::string> encoder{"-c:v", "libx264", "-qp", "0"};  // lossless
};

constexpr int kColourClipWidth = 320, kColourClipHeight = 180;

// One second of bars at 10 pictures a second; an empty string on success, else the errors.
inline std::string writeColourBars(const std::filesystem::path& path, const ColourClipSpec& spec) {
    std::vector<std::string> arguments{
        "-f",
        "lavfi",
        "-i",
        "smptebars=s=" + std::to_string(kColourClipWidth) + "x" + std::to_string(kColourClipHeight) + ":r=10:d=1",
        "-vf",
        "format=" + spec.pixelFormat + ",setparams=range=" + spec.range + ":color_primaries=" + spec.primaries +
            ":color_trc=" + spec.transfer + ":colorspace=" + spec.matrix};
    arguments.insert(arguments.end(), spec.encoder.begin(), spec.encoder.end());
    arguments.insert(arguments.end(), {"-color_primaries", spec.primaries, "-color_trc", spec.transfer, "-colorspace",
                                       spec.matrix, "-color_range", spec.range});
    arguments.push_back(path.string());
    return runFfmpeg(arguments);
}

// The command line's conversion of HDR light to SDR BT.709: linear light (SDR white at 1), the
// primaries converted, the Hable curve, and back to BT.709 code values.
inline const std::string kToneMappingChain =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
// The same for SDR pictures in BT.2020 primaries: no tone curve.
inline const std::string kPrimariesChain =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

// Writes what the chain makes of `source` as a lossless 8-bit BT.709 movie.
inline std::string writeCommandLineConversion(const std::filesystem::path& source, const std::filesystem::path& path,
                                              const std::string& chain) {
    return runFfmpeg({"-i", source.string(), "-vf", chain, "-c:v", "libx264", "-qp", "0", "-color_primaries", "bt709",
                      "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv", path.string()});
}

// The first frame of a movie as the frame reader gives it, at `size` when not empty; null when it
// cannot be read.
inline graphics::Frame firstFrame(const std::filesystem::path& path, media::PixelSize size = {}) {
    auto reader = media::VideoFrameReader::open(path.string(), {.outputSize = size});
    if (!reader.ok())
        return {};
    auto frame = (*reader)->next();
    return frame.ok() ? frame->clone() : graphics::Frame{};
}

// The largest difference of two pixels' colour channels, in levels.
inline int channelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (const int shift : {0, 8, 16})
        most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return most;
}

struct ColourDifference {
    int largest = 0;  // of any channel at any place compared, in levels
    int places = 0;   // compared
};

// How far two frames of one size lie apart in the flat areas of `reference` (where the 11x11 pixels
// around a place differ by at most 2 levels), away from the edges that scaling and chroma
// subsampling (twice, in a movie exported) blur and place differently.
inline ColourDifference flatAreaDifference(const graphics::Frame& ours, const graphics::Frame& reference) {
    ColourDifference difference;
    if (ours.width() != reference.width() || ours.height() != reference.height())
        return {255, 0};
    constexpr int kReach = 5;
    for (int y = kReach; y < reference.height() - kReach; y += 2) {
        for (int x = kReach; x < reference.width() - kReach; x += 2) {
            const uint32_t centre = reference.pixel(x, y);
            bool flat = true;
            for (int dy = -kReach; dy <= kReach && flat; ++dy)
                for (int dx = -kReach; dx <= kReach && flat; ++dx)
                    flat = channelDistance(reference.pixel(x + dx, y + dy), centre) <= 2;
            if (!flat)
                continue;
            ++difference.places;
            difference.largest = std::max(difference.largest, channelDistance(ours.pixel(x, y), centre));
        }
    }
    return difference;
}

}  // namespace glimra::testing
