#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "Glimra/smart_canvas/core/canvas_composition_build.h"
#include "Glimra/smart_canvas/core/canvas_export_control.h"
#include "platform/composition/export_session.h"
#include "platform/dispatch/dispatcher.h"

// The last stage of a canvas export: the check of the video composition, the export session that
// writes the movie, its progress and the one outcome.
//
// Thread: started on the run's own queue; the session writes on a thread of its own, progress is
// polled on the main queue.
namespace glimra::smart_canvas {

// Checks `build`'s video composition over the export's time range, then writes the movie to
// `output` (beside it first, moved into place only on success, so a failed export leaves an older
// file there as it was) and calls `completion` exactly once, from the session's thread, or from
// the calling thread when nothing is started: `output` on success; CanvasError::invalidTimeRange
// for a composition that fails the check (no progress is reported then); CanvasError::exportFailed
// when a folder is at `output`, when the written file is missing or empty, or when the session
// ends without saying why; otherwise the session's own error. While the session writes, `progress`
// runs on the main queue every 100 ms with its fraction; the poll stops before the completion, and
// at most one report that had already started may follow it.
// With a `control`, the session is kept there (and not started when the control is already
// cancelled: CanvasError::exportFailed at once): the control's end() is where it goes, and the
// completion holds none of it. Without one, the session goes once its completion has returned.
void runCanvasExportSession(const CanvasExportBuild& build, const std::filesystem::path& output,
                            std::function<void(double)> progress, std::function<void(CanvasOutcome)> completion,
                            dispatch::Dispatcher& dispatcher,
                            std::shared_ptr<composition::MediaSources> sources = nullptr,
                            const std::shared_ptr<CanvasExportControl>& control = nullptr);

// The outcome of a session that has ended with `status` and `error`, leaving `fileSize` bytes at
// `output`: a completed export that left nothing there is a failure too.
CanvasOutcome canvasExportOutcome(composition::ExportStatus status,
                                  const std::optional<composition::ExportError>& error, uint64_t fileSize,
                                  const std::filesystem::path& output);

}  // namespace glimra::smart_canvas
