#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/flash_and_beep.h"

// Movies whose pictures are stored in another order than they are shown (B-frames), as users make
// them every day: slideshows and timelapses of a picture every few seconds, screen takes of a still
// screen, made with the ffmpeg command line at test time. Each holds kPictures small black pictures,
// the middle one white, and a 1 kHz beep (0.2 s, half scale) when the white picture shows.
namespace glimra::testing {

// How the pictures are coded: B-frames as the ffmpeg command line's x264 makes them by default (3,
// with a pyramid), as the program's takes do (the veryfast preset, a key picture every two seconds),
// 8 with a pyramid, or none.
struct PictureCoding {
    const char* name;
    std::vector<std::string> arguments;
};

inline std::vector<PictureCoding> pictureCodings() {
    return {
        {"none", {"-c:v", "libx264", "-bf", "0"}},
        {"x264-defaults", {"-c:v", "libx264"}},
        {"take", {"-c:v", "libx264", "-preset", "veryfast", "-x264-params", "stitchable=1"}},
        {"eight-pyramid", {"-c:v", "libx264", "-bf", "8", "-x264-params", "b-pyramid=normal:b-adapt=0"}},
    };
}

struct ReorderedMovie {
    static constexpr int kPictures = 16;
    int ratePerFive = 5;  // pictures in five seconds: 1 (one every 5 s) to 150 (30 a second)
    PictureCoding coding;
    std::string container;  // the extension: mp4, mkv or ts
    double soundTail = 0;   // how long the sound runs on past the last picture

    double rate() const { return ratePerFive / 5.0; }
    double pictureSeconds() const { return kPictures / rate(); }
    double length() const { return pictureSeconds() + soundTail; }
    // When the white picture shows, and the beep with it.
    double flash() const { return (kPictures / 2) / rate(); }

    std::string name() const {
        return std::to_string(ratePerFive) + "-in-5s-" + coding.name + (soundTail > 0 ? "-sound-runs-on." : ".") +
               container;
    }
};

// Writes the movie at `path`; an empty string on success, else what failed.
inline std::string writeReorderedMovie(const std::filesystem::path& path, const ReorderedMovie& movie) {
    const std::string rate = std::to_string(movie.ratePerFive) + "/5";
    const std::string flash = std::to_string(movie.flash());
    const std::string picture = "color=c=black:s=64x36:r=" + rate + ":d=" + std::to_string(movie.pictureSeconds()) +
                                ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n\\," +
                                std::to_string(ReorderedMovie::kPictures / 2) + ")'";
    const std::string sound = "aevalsrc=0.5*sin(2*PI*1000*t)*between(t\\," + flash + "\\," + flash +
                              "+0.2):s=48000:d=" + std::to_string(movie.length());
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound};
    arguments.insert(arguments.end(), movie.coding.arguments.begin(), movie.coding.arguments.end());
    arguments.insert(arguments.end(), {"-c:a", "aac", path.string()});
    return runFfmpeg(arguments);
}

// The length of the file as the ffprobe command line reads it, seconds; NaN where it reads none.
inline double statedLength(const std::filesystem::path& path) {
    const auto outcome = runProcess(
        {"/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path.string()}});
    if (!outcome || outcome.value().exitStatus != 0)
        return std::nan("");
    return std::atof(outcome.value().standardOutput.c_str());
}

}  // namespace glimra::testing
