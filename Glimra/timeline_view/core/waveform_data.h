#pragma once

#include <string>
#include <vector>

#include "platform/foundation/json.h"

// The loudness levels drawn behind an audio block, and why making them can fail. Plain values.
namespace glimra::timeline_view {

struct WaveformData {
    std::vector<float> samples;  // levels in time order, normally 0 ... 1
    double duration = 0;         // the file's duration in seconds, as it states it
    double sampleRate = 0;       // levels per second that were asked for (not an audio rate)
    bool operator==(const WaveformData&) const = default;
};

struct WaveformError {
    enum class Code {
        noAudioTrack,  // the file has no audio track
        readerFailed,  // the audio could not be read or decoded to its end
        openFailed,    // the file could not be opened as media (detail names the reason)
    };
    Code code = Code::readerFailed;
    std::string detail;  // for the log
    bool operator==(const WaveformError&) const = default;
};

// "No audio track found", "Failed to read audio data", ...
const char* describe(WaveformError::Code code);

// {"samples": [...], "duration": ..., "sampleRate": ...}, in that order.
json::Json toJson(const WaveformData& data);

}  // namespace glimra::timeline_view

namespace glimra::json {
// All three keys are required.
template <>
struct JsonDecoder<timeline_view::WaveformData> {
    static timeline_view::WaveformData decode(const Json& value);
};
}  // namespace glimra::json
