#pragma once

#include <optional>
#include <string>
#include <string_view>

// The in-place renaming of the project in the editor's header: the field's draft, whether the
// field shows, and whether it should hold keyboard focus.
//
// Thread: any (values).
namespace glimra::editor_window {

// The name trimmed of Unicode white space and line breaks at both ends; "Untitled" when nothing is
// left. Characters inside the name stay as they are.
std::string sanitizedProjectName(std::string_view name);

struct ProjectNameEditing {
    bool isRenaming = false;
    std::string draft;
    bool fieldFocused = false;

    // Shows the field with the current name; the caller gives it focus on the next turn of the
    // main queue, once the field exists.
    void begin(const std::string& currentName);
    // Ends the edit. Returns the new name when it differs from the current one: the caller renames
    // the project and saves it.
    std::optional<std::string> commit(const std::string& currentName);
    // Ends the edit without a change.
    void cancel(const std::string& currentName);
    // The field's focus changed: losing it while renaming commits (same result as commit()).
    std::optional<std::string> focusChanged(bool focused, const std::string& currentName);

    bool operator==(const ProjectNameEditing&) const = default;
};

}  // namespace glimra::editor_window
