#pragma once

#include <string_view>
#include <utility>

#include "Glimra/model/geometry.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"

// One pointer press, key press or scroll recorded during a screen take, as the project stores it:
// {"timestamp": 1.25, "position": [0.5, 0.25], "type": "click"}. All three keys are required.
//
// Thread: any (values).
namespace glimra::model {

struct CursorEvent {
    enum class EventType { click, doubleClick, keypress, scroll };

    double timestamp = 0;  // seconds since the recorder started
    Point position;        // normalised to the capture rectangle, 0 ... 1, from its top-left corner
    EventType type = EventType::click;

    bool operator==(const CursorEvent&) const = default;
};

json::Json toJson(const CursorEvent& event);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::CursorEvent::EventType> {
    using E = model::CursorEvent::EventType;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::click, "click"}, {E::doubleClick, "doubleClick"}, {E::keypress, "keypress"}, {E::scroll, "scroll"}};
};

namespace json {
template <>
struct JsonDecoder<model::CursorEvent> {
    static model::CursorEvent decode(const Json& value);
};
}  // namespace json

}  // namespace glimra
