#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/project_metadata.h"
#include "Glimra/model/recording_project.h"
#include "platform/foundation/instant.h"

namespace glimra::app {

// The rows of the projects sheet: the current recording project, the saved editor projects (one
// per name) and the other recording projects, or the empty state when there are no projects at all.
// Thread: any (values).
struct ProjectsSheetContent {
    struct Row {
        bool isCurrent = false;
        std::string name;
        std::string subtitle;
        bool deletable = false;  // saved editor projects only
        bool available = true;   // false: a saved project whose file is not there; the subtitle says why

        bool operator==(const Row&) const = default;
    };
    struct RecentEntry {
        model::ProjectMetadata project;
        Row row;

        bool operator==(const RecentEntry&) const = default;
    };
    struct RecordingEntry {
        model::Project project;
        Row row;

        bool operator==(const RecordingEntry&) const = default;
    };

    std::optional<Row> current;
    std::vector<RecentEntry> recent;
    std::vector<RecordingEntry> recording;
    bool showsEmptyState = false;

    bool operator==(const ProjectsSheetContent&) const = default;
};

// `unavailableReason`, when given, tells why a saved project cannot be opened now (none when it can).
ProjectsSheetContent projectsSheetContent(
    const std::vector<model::Project>& projects, const std::optional<model::Project>& current,
    const std::vector<model::ProjectMetadata>& recent, const Instant& now,
    const std::function<std::optional<std::string>(const Uuid&)>& unavailableReason = {});

}  // namespace glimra::app
