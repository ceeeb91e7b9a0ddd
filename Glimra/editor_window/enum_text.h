#pragma once

#include <string_view>

#include <QString>

#include "platform/foundation/enum_strings.h"

// The stored text of an enumeration's case ("1080p", "Top Left"), as the editor's pickers show it.
//
// Thread: any.
namespace glimra::editor_window {

template <typename E>
QString enumText(E value) {
    const std::string_view raw = enumToString(value);
    return QString::fromUtf8(raw.data(), static_cast<int>(raw.size()));
}

}  // namespace glimra::editor_window
