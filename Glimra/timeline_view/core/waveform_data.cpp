/*
 * Stores loudness levels compactly, reads them back by index or range, and converts waveforms to
 * and from JSON. A level index divided by span_ gives the index of the kept value, and range reads
 * clip each kept value to the levels asked for. The kept runs are immutable once built, so copies
 * can share them.
 */
#include "Glimra/timeline_view/core/waveform_data.h"

#include <algorithm>

namespace glimra::timeline_view {

WaveformLevels::WaveformLevels(std::vector<float> levels) : count_(static_cast<int64_t>(levels.size())) {
    LevelRuns kept;
    for (size_t i = 0; i < levels.size(); ++i)
        kept.add(static_cast<int64_t>(i), levels[i]);
    kept_ = std::make_shared<const LevelRuns>(std::move(kept));
}

WaveformLevels::WaveformLevels(std::initializer_list<float> levels) : WaveformLevels(std::vector<float>(levels)) {}

// Raising span to at least 1 keeps the divisions by span_ in the readers valid, and a negative
// count becomes an empty list.
WaveformLevels::WaveformLevels(int64_t count, int64_t span, LevelRuns kept)
    : count_(std::max<int64_t>(0, count)),
      span_(std::max<int64_t>(1, span)),
      kept_(std::make_shared<const LevelRuns>(std::move(kept))) {}

float WaveformLevels::operator[](int64_t index) const {
    // kept_ is null after default construction or a move from this object; the levels then read as
    // 0.
    if (index < 0 || index >= count_ || !kept_)
        return 0;
    return kept_->at(index / span_);
}

double WaveformLevels::sumOfSquares(int64_t first, int64_t end) const {
    first = std::max<int64_t>(first, 0);
    end = std::min(end, count_);
    double sum = 0;
    if (first >= end || !kept_)
        return sum;
    const int64_t span = span_;
    // The end is exclusive, hence the + 1. With span 4, levels 6 to 12 (end 13) visit kept values
    // 1, 2 and 3.
    kept_->visit(first / span, (end - 1) / span + 1, [&](int64_t index, float value) {
        // Only the part of the span inside the range counts: in that example 2, 4 and 1 levels, 7
        // in all.
        const int64_t covered = std::min(end, index * span + span) - std::max(first, index * span);
        sum += static_cast<double>(covered) * static_cast<double>(value) * static_cast<double>(value);
    });
    return sum;
}

std::vector<float> WaveformLevels::slice(int64_t first, int64_t end) const {
    first = std::max<int64_t>(first, 0);
    end = std::min(end, count_);
    // Starts at zero, so a level that visit does not report stays silent. A reversed range gives
    // an empty vector.
    std::vector<float> levels(static_cast<size_t>(std::max<int64_t>(0, end - first)), 0.0f);
    if (levels.empty() || !kept_)
        return levels;
    const int64_t span = span_;
    kept_->visit(first / span, (end - 1) / span + 1, [&](int64_t index, float value) {
        const int64_t from = std::max(first, index * span);
        const int64_t to = std::min(end, index * span + span);
        std::fill(levels.begin() + (from - first), levels.begin() + (to - first), value);
    });
    return levels;
}

size_t WaveformLevels::keptBytes() const {
    return kept_ ? kept_->keptBytes() : 0;
}

// Compares the levels, not how they are stored: two levels of 0.5 kept one by one equal a single
// 0.5 with span 2. The cheap checks come first and can only prove equality.
bool WaveformLevels::operator==(const WaveformLevels& other) const {
    if (count_ != other.count_)
        return false;
    if (span_ == other.span_ && kept_ && other.kept_ && *kept_ == *other.kept_)
        return true;
    if (kept_ == other.kept_)
        return true;
    // Kept differently (or nothing kept on one side): level by level, a bounded slice at a time.
    constexpr int64_t kSlice = 1 << 16;
    // Expanding 65536 levels at a time limits the temporary memory however long the waveform is;
    // slice shortens the last round.
    for (int64_t first = 0; first < count_; first += kSlice) {
        if (slice(first, first + kSlice) != other.slice(first, first + kSlice))
            return false;
    }
    return true;
}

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
    object["samples"] = data.samples.toVector();
    object["duration"] = data.duration;
    object["sampleRate"] = data.sampleRate;
    return object;
}

}  // namespace glimra::timeline_view

namespace glimra::json {

timeline_view::WaveformData JsonDecoder<timeline_view::WaveformData>::decode(const Json& value) {
    // The decoded list goes through the vector constructor, so the span is 1 whatever it was
    // before writing.
    return timeline_view::WaveformData{
        .samples = requiredValue<std::vector<float>>(value, "samples"),
        .duration = requiredValue<double>(value, "duration"),
        .sampleRate = requiredValue<double>(value, "sampleRate"),
    };
}

}  // namespace glimra::json
