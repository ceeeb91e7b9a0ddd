#include "Glimra/timeline_view/core/waveform_data.h"

namespace glimra::timeline_view {

const char* describe(WaveformError::Code code) {
    switch (code) {
        case WaveformError::Code::noAudioTrack:
            return "No audio track found";
        case WaveformError::Code::readerFailed:
            return "Failed to read audio data";
        case WaveformError::Code::openFailed:
            return "The file could not be opened as media";
    }
    return "Failed to read audio data";
}

}  // namespace glimra::timeline_view

namespace glimra::timeline_view {

json::Json toJson(const WaveformData& data) {
    json::Json object = json::Json::object();
    object["samples"] = data.samples;
    object["duration"] = data.duration;
    object["sampleRate"] = data.sampleRate;
    return object;
}

}  // namespace glimra::timeline_view

namespace glimra::json {

timeline_view::WaveformData JsonDecoder<timeline_view::WaveformData>::decode(const Json& value) {
    return timeline_view::WaveformData{
        .samples = requiredValue<std::vector<float>>(value, "samples"),
        .duration = requiredValue<double>(value, "duration"),
        .sampleRate = requiredValue<double>(value, "sampleRate"),
    };
}

}  // namespace glimra::json
