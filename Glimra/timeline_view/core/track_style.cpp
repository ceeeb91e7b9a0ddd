/*
 * Maps a track type to its fixed colour, background tint, label and symbol through plain switches,
 * with no state. The tint is taken from the block colour for every type but screen, so changing a
 * block colour changes that lane's background as well.
 */
#include "Glimra/timeline_view/core/track_style.h"

namespace glimra::timeline_view {

using model::TrackType;

uint32_t trackColour(TrackType type) {
    switch (type) {
        case TrackType::primary:
            return 0xDD2B23;
        case TrackType::secondary:
            return 0x27C93F;
        case TrackType::screen:
            return 0xFF6B6B;
        case TrackType::audio:
            return 0xFFBD2E;
        case TrackType::pip:
            return 0xFF8A8A;
    }
    // Reached only by a value outside the listed cases, which then looks like primary, as it does
    // for the label and the icon. Leaving out a default case lets the compiler warn when a new
    // type is not handled.
    return 0xDD2B23;
}

uint32_t laneTintColour(TrackType type) {
    constexpr uint32_t kSystemBlue = 0x007AFF;
    return type == TrackType::screen ? kSystemBlue : trackColour(type);
}

std::string_view trackLabel(TrackType type) {
    switch (type) {
        case TrackType::primary:
            return "Camera";
        case TrackType::secondary:
            return "Secondary";
        case TrackType::screen:
            return "Screen";
        case TrackType::audio:
            return "Audio";
        case TrackType::pip:
            return "PiP";
    }
    return "Camera";
}

std::string_view trackIconName(TrackType type) {
    switch (type) {
        case TrackType::primary:
            return "camera.fill";
        case TrackType::secondary:
            return "video.fill";
        case TrackType::screen:
            return "display";
        case TrackType::audio:
            return "waveform";
        case TrackType::pip:
            return "pip";
    }
    return "camera.fill";
}

}  // namespace glimra::timeline_view
