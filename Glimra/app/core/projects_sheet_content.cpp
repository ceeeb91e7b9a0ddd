/*
 * Sorts the projects into the sheet's rows: the current one, the saved ones with repeated names
 * removed, and the remaining recording projects.
 */
#include "Glimra/app/core/projects_sheet_content.h"

#include "Glimra/app/core/recorder_rules.h"

namespace glimra::app {

ProjectsSheetContent projectsSheetContent(
    const std::vector<model::Project>& projects, const std::optional<model::Project>& current,
    const std::vector<model::ProjectMetadata>& recent, const Instant& now,
    const std::function<std::optional<std::string>(const Uuid&)>& unavailableReason) {
    ProjectsSheetContent content;
    if (current)
        content.current = ProjectsSheetContent::Row{true, current->name, model::projectFolderName(*current), false};
    for (const model::ProjectMetadata& project : uniqueRecentProjects(recent)) {
        // An empty function would throw if called, so without one each project counts as
        // available. The reason found here sets both the subtitle and the available flag, which
        // keeps them in agreement.
        const std::optional<std::string> reason = unavailableReason ? unavailableReason(project.id) : std::nullopt;
        content.recent.push_back(
            {project,
             {false, project.name, reason ? unavailableSubtitle(*reason) : sheetRecentSubtitle(project, now), true,
              !reason}});
    }
    for (const model::Project& project : projects)
        if (!current || project.id != current->id)
            content.recording.push_back({project, {false, project.name, model::projectFolderName(project), false}});
    // Judged by the lists passed in, not the rows built: if the current project is the only one in
    // the list, no recording row is made, yet the empty state stays off.
    content.showsEmptyState = recent.empty() && projects.empty();
    return content;
}

}  // namespace glimra::app
