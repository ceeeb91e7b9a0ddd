#pragma once

#include <string>
#include <vector>

#include "Glimra/app/core/saved_project_store.h"

namespace glimra::app {

// One line of the "Open Recent" submenu.
struct OpenRecentItem {
    enum class Kind {
        project,      // opens `project`
        placeholder,  // "No Recent Projects": text in the secondary colour, not a command
        divider,
        clear,  // "Clear Recent"
    };
    Kind kind = Kind::project;
    std::string title;  // shown verbatim
    RecentProject project;
    std::string toolTip;  // why a project is not available

    bool operator==(const OpenRecentItem&) const = default;
};

inline constexpr const char* kNoRecentProjectsTitle = "No Recent Projects";
inline constexpr const char* kClearRecentTitle = "Clear Recent";

// The submenu for the list as it stands: one item a project in list order, then "Clear Recent"
// after a divider, or only the placeholder when the list is empty. A project whose file is not
// there is "<name> (Not Available)", its reason in the tool tip; choosing it still opens it, or says
// why it cannot.
std::vector<OpenRecentItem> openRecentItems(const std::vector<RecentProject>& recent);

}  // namespace glimra::app
