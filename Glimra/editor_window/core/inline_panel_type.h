#pragma once

#include <optional>

// Which inline panel the editor window shows under its clip context strip; none when absent.
//
// Thread: any (values).
namespace glimra::editor_window {

enum class InlinePanelType { filters, effects, transitions, audio };

// A panel button's toggle: closes the panel when it is the open one, else shows it in place of any
// other.
inline std::optional<InlinePanelType> toggledPanel(std::optional<InlinePanelType> open, InlinePanelType pressed) {
    if (open == pressed)
        return std::nullopt;
    return pressed;
}

}  // namespace glimra::editor_window
