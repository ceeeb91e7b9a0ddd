#pragma once

#include "platform/foundation/json.h"

// Points, sizes and rectangles of the model, in double precision, and their JSON forms: a point is
// [x, y], a size [width, height] and a rectangle [[x, y], [width, height]].
//
// Thread: any (values).
namespace glimra::model {

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

// Origin at the top-left corner, y growing downwards.
struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }

    bool operator==(const Rect&) const = default;
};

json::Json toJson(const Point& point);
json::Json toJson(const Size& size);
json::Json toJson(const Rect& rect);

}  // namespace glimra::model

namespace glimra::json {

// Each refuses anything but an array of exactly two elements of the right kinds.
template <>
struct JsonDecoder<model::Point> {
    static model::Point decode(const Json& value);
};
template <>
struct JsonDecoder<model::Size> {
    static model::Size decode(const Json& value);
};
template <>
struct JsonDecoder<model::Rect> {
    static model::Rect decode(const Json& value);
};

}  // namespace glimra::json
