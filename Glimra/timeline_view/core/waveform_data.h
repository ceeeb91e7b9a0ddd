#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Glimra/timeline_view/core/level_runs.h"
#include "platform/foundation/json.h"

// The loudness levels drawn behind an audio block, and why making them can fail. Plain values.
namespace glimra::timeline_view {

// size() levels in time order, normally 0 ... 1, in memory that follows the sound rather than the
// length: a silent stretch is kept as one run, and each kept value may stand for span() levels in a
// row (a power of two; see WaveformAccumulator), all of them that value. Copies share what they keep.
class WaveformLevels {
public:
    WaveformLevels() = default;
    // Every level as given.
    WaveformLevels(std::vector<float> levels);  // NOLINT(google-explicit-constructor): a list of levels
    WaveformLevels(std::initializer_list<float> levels);
    // `count` levels; the value kept at index k stands for the levels k * span ... k * span + span - 1.
    WaveformLevels(int64_t count, int64_t span, LevelRuns kept);

    int64_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    int64_t span() const { return span_; }
    // Level `index`; 0 outside 0 ... size() - 1.
    float operator[](int64_t index) const;
    // The sum of the squares of the levels first ... end - 1 (those outside count 0).
    double sumOfSquares(int64_t first, int64_t end) const;
    // The levels first ... end - 1 that there are, one value each: memory for every level asked for.
    std::vector<float> slice(int64_t first, int64_t end) const;
    // Every level, one value each (for short data: tests, JSON).
    std::vector<float> toVector() const { return slice(0, count_); }
    // The memory the kept values take, shared by every copy.
    size_t keptBytes() const;

    bool operator==(const WaveformLevels& other) const;

private:
    int64_t count_ = 0;
    int64_t span_ = 1;
    std::shared_ptr<const LevelRuns> kept_;
};

struct WaveformData {
    WaveformLevels samples;
    double duration = 0;    // the file's duration in seconds, as it states it
    double sampleRate = 0;  // levels per second that were asked for (not an audio rate)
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

// {"samples": [...], "duration": ..., "sampleRate": ...}, in that order, every level written out.
json::Json toJson(const WaveformData& data);

}  // namespace glimra::timeline_view

namespace glimra::json {
// All three keys are required.
template <>
struct JsonDecoder<timeline_view::WaveformData> {
    static timeline_view::WaveformData decode(const Json& value);
};
}  // namespace glimra::json
