#pragma once

#include <cstdint>
#include <string_view>

#include "Glimra/model/timeline_track.h"

// Colours, names and icons of the track types as the timeline draws them. Thread: any.
namespace glimra::timeline_view {

// 0xRRGGBB of a track type's blocks and overview bars.
uint32_t trackColour(model::TrackType type);
// 0xRRGGBB of a clip lane's background tint (screen tracks use the system blue).
uint32_t laneTintColour(model::TrackType type);
// "Camera", "Secondary", "Screen", "Audio" or "PiP".
std::string_view trackLabel(model::TrackType type);
// The symbol of a block too narrow for its name: "camera.fill", "video.fill", "display", "waveform", "pip".
std::string_view trackIconName(model::TrackType type);

}  // namespace glimra::timeline_view
