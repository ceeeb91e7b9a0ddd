#pragma once

#include <string>

#include "bench/support/scratch_folder.h"
#include "platform/media/asset_probe.h"
#include "platform/media/audio_reader.h"

namespace glimra::bench {

// What importing a file and reading its sound cost: the probe, then the file's first sound track
// read whole as 48 kHz mono, each timed.
struct ProbeAndRead {
    bool probed = false;
    bool read = false;
    double probeSeconds = 0;
    double readSeconds = 0;
    double soundSeconds = -1;  // of sound read; -1 where the reader refuses it
};

inline ProbeAndRead probeAndRead(const std::string& path) {
    ProbeAndRead measured;
    auto start = std::chrono::steady_clock::now();
    measured.probed = media::probeAsset(path).ok();
    measured.probeSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const auto samples = media::readAllAudio(path, 48000, 1);
    measured.readSeconds = secondsSince(start);
    measured.read = samples.ok();
    if (samples)
        measured.soundSeconds = double(samples->size()) / 48000;
    return measured;
}

}  // namespace glimra::bench
