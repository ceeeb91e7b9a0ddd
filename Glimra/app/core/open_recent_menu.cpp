/*
 * Builds the submenu's lines in one pass over the recent list, each project line holding its own
 * copy of the entry.
 */
#include "Glimra/app/core/open_recent_menu.h"

namespace glimra::app {

std::vector<OpenRecentItem> openRecentItems(const std::vector<RecentProject>& recent) {
    using Kind = OpenRecentItem::Kind;
    std::vector<OpenRecentItem> items;
    for (const RecentProject& project : recent) {
        if (project.unavailable)
            items.push_back({Kind::project, project.name + " (Not Available)", project, *project.unavailable});
        else
            items.push_back({Kind::project, project.name, project});
    }
    // No items here means the list was empty, so "Clear Recent" comes only with projects above it:
    // two projects give four lines.
    if (items.empty()) {
        items.push_back({Kind::placeholder, kNoRecentProjectsTitle, {}});
    } else {
        items.push_back({Kind::divider, "", {}});
        items.push_back({Kind::clear, kClearRecentTitle, {}});
    }
    return items;
}

}  // namespace glimra::app
