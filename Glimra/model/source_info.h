#pragma once

#include <string_view>
#include <utility>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_track.h"
#include "platform/foundation/enum_strings.h"

// The editor's classification of a media source by its track and pixel size, which the automatic
// layout uses to choose an arrangement. Not stored.
//
// Thread: any (values).
namespace glimra::model {

enum class SourceClassification { phoneScreen, desktopScreen, tabletScreen, camera, unknown };

struct SourceInfo {
    TrackType trackType = TrackType::primary;
    Size naturalSize;  // pixels
    bool isPortrait = false;
    double aspectRatio = 1;  // width / height; 1 when either side is 0
    SourceClassification classification = SourceClassification::unknown;

    // Only the primary track is a camera; other sources are classified by shape: taller than 1.8
    // a phone, taller than 1.2 a tablet, wider than 1.4 a desktop, other landscape or square shapes a
    // tablet, and anything else (or a size with a zero side) unknown.
    static SourceInfo make(TrackType trackType, Size naturalSize);

    bool operator==(const SourceInfo&) const = default;
};

}  // namespace glimra::model

namespace glimra {
template <>
struct EnumStrings<model::SourceClassification> {
    using E = model::SourceClassification;
    static constexpr std::pair<E, std::string_view> kTable[] = {{E::phoneScreen, "phoneScreen"},
                                                                {E::desktopScreen, "desktopScreen"},
                                                                {E::tabletScreen, "tabletScreen"},
                                                                {E::camera, "camera"},
                                                                {E::unknown, "unknown"}};
};
}  // namespace glimra
