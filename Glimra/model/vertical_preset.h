#pragma once

#include <string_view>
#include <utility>

#include "Glimra/model/timeline_project.h"
#include "platform/foundation/enum_strings.h"

// The quick presets for vertical videos that the layout inspector offers: each sets the layout's
// canvas and stacking, the background's look and the whole automatic-zoom configuration of a
// project in one change.
//
// Thread: any (values); the editor applies them on the main thread.
namespace glimra::model {

enum class VerticalPreset { tiktokPro, youtubeShort, productDemo, talkingHead };

// Writes the preset's fixed values into the project's layout, background and automatic-zoom
// settings. Every other field keeps its value, among them the background image, the particle
// settings a preset does not name, autoZoomEnabled and the zoom keyframes; no transition or
// keyframe is added. Applying a preset twice gives what applying it once gives.
void apply(VerticalPreset preset, TimelineProject& project);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::VerticalPreset> {
    using E = model::VerticalPreset;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::tiktokPro, "TikTok Pro"},
        {E::youtubeShort, "YouTube Short"},
        {E::productDemo, "Product Demo"},
        {E::talkingHead, "Talking Head"},
    };
};

}  // namespace glimra
