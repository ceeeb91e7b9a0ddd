#pragma once

#include <functional>
#include <memory>

#include "Glimra/editor/export_error.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/model/url.h"

// The exporter as the editor sees it. The export pipeline sits above the editor, so the application
// hands the editor a factory that makes one exporter per export from a copy of the project; tests
// hand it a fake.
//
// Thread: made, started and destroyed on main; the callbacks run on any thread.
namespace glimra::editor {

class ProjectExporter {
public:
    using Progress = std::function<void(double fraction)>;
    using Completion = std::function<void(ExportOutcome outcome)>;

    // Cancels an export that still runs and waits until it has stopped; no callback runs afterwards.
    virtual ~ProjectExporter() = default;

    // Starts the one export of this exporter into `destination` and returns at once. `progress`
    // receives fractions 0 ... 1 while the file is written; `completion` is called once when the
    // export has ended, with none when the file is complete. Both may be called from any thread.
    virtual void start(model::Url destination, Progress progress, Completion completion) = 0;
};

// Makes the exporter of one export; the project is the exporter's own copy.
using ProjectExporterFactory = std::function<std::unique_ptr<ProjectExporter>(model::TimelineProject project)>;

}  // namespace glimra::editor
