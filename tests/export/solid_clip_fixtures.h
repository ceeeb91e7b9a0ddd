#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/process_runner.h"
#include "tests/support/test_environment.h"

// Lossless clips of solid colours made with the ffmpeg command line at test time, for the tests
// that play plans through the renderer or a whole export.
namespace glimra::exporter::testing {

inline bool runFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto outcome = runProcess({"/usr/bin/ffmpeg", all});
    EXPECT_TRUE(outcome.ok() && outcome.value().exitStatus == 0)
        << (outcome.ok() ? outcome.value().standardError : "ffmpeg did not start");
    return outcome.ok() && outcome.value().exitStatus == 0;
}

// A 2 s, 30 fps lossless clip of a lavfi graph, made once per test process; with `turned`, its
// display matrix turns it a quarter.
inline std::string lavfiClip(const std::string& name, const std::string& graph, bool turned = false) {
    const std::filesystem::path root = glimra::testing::throwawayRoot();
    const std::string path = (root / (name + ".mov")).string();
    if (std::filesystem::exists(path))
        return path;
    const std::string plain = turned ? (root / (name + "-stored.mov")).string() : path;
    runFfmpeg({"-f", "lavfi", "-i", graph, "-t", "2", "-r", "30", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
               "-pix_fmt", "yuv420p", plain});
    if (turned)
        runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", path});
    return path;
}

// A lossless take of a lavfi picture with a 440 Hz tone, `seconds` long at 30 fps, made once per
// test program.
inline std::string lavfiTake(const std::string& name, const std::string& graph, double seconds) {
    const std::filesystem::path path = glimra::testing::throwawayRoot() / (name + ".mov");
    if (!std::filesystem::exists(path)) {
        const std::string length = std::to_string(seconds);
        runFfmpeg({"-f",         "lavfi",   "-i",       graph,
                   "-f",         "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000",
                   "-t",         length,    "-r",       "30",
                   "-c:v",       "libx264", "-preset",  "ultrafast",
                   "-qp",        "0",       "-pix_fmt", "yuv420p",
                   "-c:a",       "aac",     "-t",       length,
                   path.string()});
    }
    return path.string();
}

// 320 x 180 of one colour ("red", "blue", "lime", ...).
inline std::string solidClip(const std::string& colour) {
    return lavfiClip(colour, "color=c=" + colour + ":s=320x180:r=30");
}

}  // namespace glimra::exporter::testing
