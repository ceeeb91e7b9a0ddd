#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace glimra {

// The raw string of every case of an enumeration, as stored in files. Each enumeration that is
// saved specialises this next to its declaration, listing its cases in declaration order:
//
//   template <>
//   struct EnumStrings<Shape> {
//     static constexpr std::pair<Shape, std::string_view> kTable[] = {
//         {Shape::circle, "circle"}, {Shape::roundedRectangle, "roundedRectangle"}};
//   };
//
// Matching is exact and case-sensitive: a file written by a newer version with an unknown case is
// refused rather than silently mapped to something else.
template <typename E>
struct EnumStrings;

// The raw string of a case; empty for a value missing from the table (a programming error that the
// enumeration's tests catch by round-tripping every case).
template <typename E>
constexpr std::string_view enumToString(E value) {
    for (const auto& [item, raw] : EnumStrings<E>::kTable) {
        if (item == value)
            return raw;
    }
    return {};
}

template <typename E>
constexpr std::optional<E> enumFromString(std::string_view raw) {
    for (const auto& [item, text] : EnumStrings<E>::kTable) {
        if (text == raw)
            return item;
    }
    return std::nullopt;
}

// Whether E has a table, for generic code that handles enumerations and other types alike.
template <typename E, typename = void>
inline constexpr bool kHasEnumStrings = false;
template <typename E>
inline constexpr bool kHasEnumStrings<E, std::void_t<decltype(EnumStrings<E>::kTable)>> = true;

}  // namespace glimra
