#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/effect_segment.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/layout_transition.h"
#include "Glimra/model/pip.h"
#include "Glimra/model/url.h"
#include "Glimra/model/video_layout.h"
#include "Glimra/model/zoom_pan.h"
#include "platform/foundation/uuid.h"

// The running hash behind the editor's change fingerprints (the preview's and the timeline lanes'):
// values compare equal within one run and are never stored.
//
// Thread: any (a value).
namespace glimra::editor {

// A 64-bit hash fed field by field: integers and counts as 64-bit words, booleans as one byte,
// floating-point values by their bits with -0 as +0, texts by their length and bytes, identifiers
// by their 16 bytes, enumerations by their raw value.
class FingerprintHasher {
public:
    void word(uint64_t value) { state_ = (state_ ^ mix(value + kIncrement)) * kMultiplier; }
    void integer(int64_t value) { word(static_cast<uint64_t>(value)); }
    void boolean(bool value) { word(value ? 1 : 0); }
    void number(double value) {
        if (value == 0)
            value = 0;  // -0 hashes as +0
        word(std::bit_cast<uint64_t>(value));
    }
    void number(float value) { number(static_cast<double>(value)); }
    void text(std::string_view value) {
        word(value.size());
        size_t offset = 0;
        for (; offset + 8 <= value.size(); offset += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, value.data() + offset, 8);
            word(chunk);
        }
        uint64_t tail = 0;
        if (offset < value.size())
            std::memcpy(&tail, value.data() + offset, value.size() - offset);
        word(tail);
    }
    void optionalText(const std::optional<std::string>& value) {
        text(value ? std::string_view(*value) : std::string_view());
    }
    void url(const model::Url& value) { text(value.text); }
    void url(const std::optional<model::Url>& value) {
        text(value ? std::string_view(value->text) : std::string_view());
    }
    void uuid(const Uuid& value) {
        uint64_t halves[2];
        std::memcpy(halves, value.bytes().data(), 16);
        word(halves[0]);
        word(halves[1]);
    }
    template <typename E>
    void enumeration(E value) {
        integer(static_cast<int64_t>(value));
    }
    // Absent: the byte 0; present: the byte 1, then the value.
    void optionalNumber(const std::optional<float>& value) {
        boolean(value.has_value());
        if (value)
            number(*value);
    }
    void optionalBoolean(const std::optional<bool>& value) {
        boolean(value.has_value());
        if (value)
            boolean(*value);
    }

    void optionalInteger(const std::optional<int>& value) {
        boolean(value.has_value());
        if (value)
            integer(*value);
    }
    void optionalUuid(const std::optional<Uuid>& value) {
        boolean(value.has_value());
        if (value)
            uuid(*value);
    }
    template <typename E>
    void optionalEnumeration(const std::optional<E>& value) {
        boolean(value.has_value());
        if (value)
            enumeration(*value);
    }
    void rect(const model::Rect& value) {
        number(value.origin.x);
        number(value.origin.y);
        number(value.size.width);
        number(value.size.height);
    }

    int64_t finish() const { return static_cast<int64_t>(mix(state_)); }

private:
    static uint64_t mix(uint64_t x) {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ULL;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBULL;
        return x ^ (x >> 31);
    }

    static constexpr uint64_t kIncrement = 0x9E3779B97F4A7C15ULL;
    static constexpr uint64_t kMultiplier = 0xD6E8FEB86659FD93ULL;
    uint64_t state_ = 0x243F6A8885A308D3ULL;
};

// The project's parts as the fingerprints feed them: every field that shapes what they show.
void feed(FingerprintHasher& h, const model::LayoutState& state);
void feed(FingerprintHasher& h, const model::PiPConfig& config);
void feed(FingerprintHasher& h, const model::EffectSegment& segment);
void feed(FingerprintHasher& h, const std::vector<model::ZoomPanKeyframe>& keyframes);
void feed(FingerprintHasher& h, const model::PiPSegment& segment);
void feed(FingerprintHasher& h, const model::LayoutTransitionSegment& transition);
void feed(FingerprintHasher& h, const model::SideBySideCameraSizeKeyframe& keyframe);

}  // namespace glimra::editor
