#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/json.h"

// A moment at which the picture is to change from one camera track to another. Nothing in the
// application creates them; projects that hold them keep them, and the editor turns them into
// picture-in-picture segments when it is handed a list with the media it loads.
//
// Thread: any (values).
namespace glimra::model {

struct SwitchPoint {
    double time = 0;         // seconds from the start of the timeline
    int64_t fromTrack = 0;   // track shown before the switch; not read
    int64_t toTrack = 0;     // 0: the primary camera track, any other value the secondary
    std::string transition;  // not read

    bool operator==(const SwitchPoint&) const = default;
};

json::Json toJson(const SwitchPoint& point);

}  // namespace glimra::model

namespace glimra::json {
template <>
struct JsonDecoder<model::SwitchPoint> {
    static model::SwitchPoint decode(const Json& value);
};
}  // namespace glimra::json
