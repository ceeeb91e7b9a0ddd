#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// A labelled, coloured point on the project's timeline. Markers are read with the project file and
// written back with it; nothing else in the application makes or changes them.
//
// Thread: any (values).
namespace glimra::model {

struct Marker {
    enum class MarkerColor { red, orange, yellow, green, blue, purple };
    enum class MarkerType { note, chapter, todo, cut };

    Uuid id = Uuid::random();
    double time = 0;  // seconds
    std::string label;
    MarkerColor color = MarkerColor::red;
    MarkerType type = MarkerType::note;

    bool operator==(const Marker&) const = default;
};

json::Json toJson(const Marker& marker);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::Marker::MarkerColor> {
    using E = model::Marker::MarkerColor;
    static constexpr std::pair<E, std::string_view> kTable[] = {{E::red, "red"},       {E::orange, "orange"},
                                                                {E::yellow, "yellow"}, {E::green, "green"},
                                                                {E::blue, "blue"},     {E::purple, "purple"}};
};

template <>
struct EnumStrings<model::Marker::MarkerType> {
    using E = model::Marker::MarkerType;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::note, "Note"}, {E::chapter, "Chapter"}, {E::todo, "To-Do"}, {E::cut, "Cut Point"}};
};

}  // namespace glimra

namespace glimra::json {

// Requires "id", "time", "label", "color" and "type".
template <>
struct JsonDecoder<model::Marker> {
    static model::Marker decode(const Json& value);
};

}  // namespace glimra::json
