#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/flash_and_beep.h"

// Files whose numbers lie at the edges of what the editor takes, made with the ffmpeg command line at
// test time: sound of many channels, and a movie longer than a project holds that costs a few
// hundred bytes.
namespace glimra::testing {

// Output arguments that give the clip's mono sound as `channels` channels of 16-bit PCM, each
// channel the same sound, with the picture in H.264: a layout that names no speakers, as
// multichannel recorders write it.
inline std::vector<std::string> manyChannelOutput(int channels) {
    std::string labels;
    for (int channel = 0; channel < channels; ++channel)
        labels += "[c" + std::to_string(channel) + "]";
    return {"-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-af",
            "asplit=" + std::to_string(channels) + labels + ";" + labels + "amerge=inputs=" + std::to_string(channels),
            "-c:a",
            "pcm_s16le"};
}

// The flash clip (3 s, flash and beep at 2 s) with its sound in `channels` channels.
inline FlashClipSpec manyChannelSpec(int channels) {
    FlashClipSpec spec;
    spec.output = manyChannelOutput(channels);
    return spec;
}

// A Matroska movie `seconds` long (a multiple of 50) of small pictures 50 s apart: a still picture,
// whose rests are no break in its clock. Its header and its packets agree on the length.
inline std::string writeLongMovie(const std::filesystem::path& path, double seconds) {
    return runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x180:r=1/50:d=" + std::to_string(seconds), "-c:v",
                      "libx264", "-preset", "ultrafast", "-f", "matroska", path.string()});
}

}  // namespace glimra::testing
