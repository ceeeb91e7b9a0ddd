/*
 * Converts points, sizes and rectangles to and from JSON arrays. Each decoder checks the outer
 * array with requirePair() before it reads the two elements through element(); a rectangle's
 * elements run through the point and size decoders in turn.
 */
#include "Glimra/model/geometry.h"

#include <string>

namespace glimra::json {
namespace {

void requirePair(const Json& value) {
    if (!value.is_array())
        detail::throwTypeMismatch(value, "an array of two elements");
    if (value.size() != 2)
        detail::throwProblem("expected 2 elements, found " + std::to_string(value.size()));
}

template <typename T>
T element(const Json& array, size_t index) {
    try {
        return decodeValue<T>(array[index]);
    } catch (JsonError& e) {
        // Each level adds its own index in front while the error travels outwards: a bad width in
        // a rectangle gets 0 from the size, then 1 from the rectangle, and so reads 1, 0 from the
        // outside in.
        e.prependIndex(index);
        throw;
    }
}

}  // namespace

model::Point JsonDecoder<model::Point>::decode(const Json& value) {
    requirePair(value);
    return {element<double>(value, 0), element<double>(value, 1)};
}

model::Size JsonDecoder<model::Size>::decode(const Json& value) {
    requirePair(value);
    return {element<double>(value, 0), element<double>(value, 1)};
}

model::Rect JsonDecoder<model::Rect>::decode(const Json& value) {
    requirePair(value);
    return {element<model::Point>(value, 0), element<model::Size>(value, 1)};
}

}  // namespace glimra::json

namespace glimra::model {

json::Json toJson(const Point& point) {
    return json::Json::array({point.x, point.y});
}
json::Json toJson(const Size& size) {
    return json::Json::array({size.width, size.height});
}
json::Json toJson(const Rect& rect) {
    return json::Json::array({toJson(rect.origin), toJson(rect.size)});
}

}  // namespace glimra::model
