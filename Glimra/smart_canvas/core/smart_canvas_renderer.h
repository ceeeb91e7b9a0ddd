#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Glimra/smart_canvas/core/batch_canvas_export.h"
#include "Glimra/smart_canvas/core/canvas_export_control.h"
#include "platform/composition/media_sources.h"
#include "platform/dispatch/dispatcher.h"

// Renders one recording into one canvas format as an MPEG-4 movie: the sources are placed on a
// composition, the compositor draws each frame from the canvas instructions, and an export session
// writes the file.
//
// Thread: created and started on any thread (the batch starts it from its own queue). The run
// loads and builds on a serial queue of its own, the export writes on the session's thread, and
// progress is reported on the main queue every 100 ms until the export ends.
namespace glimra::smart_canvas {

class SmartCanvasRenderer : public std::enable_shared_from_this<SmartCanvasRenderer> {
public:
    // `dispatcher` must outlive the run; `sources` null: files are opened directly.
    static std::shared_ptr<SmartCanvasRenderer> make(CanvasRenderRequest request, dispatch::Dispatcher& dispatcher,
                                                     std::shared_ptr<composition::MediaSources> sources = nullptr);

    // Starts the export to `output` and returns at once; the run keeps the renderer alive until it
    // ends. `progress` runs on the main queue with the session's fraction;
    // one report may come after the completion. `completion` runs exactly once, from the run's own
    // thread, with `output` or the failure: a load error as the probe gave it, a CanvasError, or
    // the export session's error. Only `trimRange`'s length shortens a whole-recording export;
    // its lower bound is where the recordings start. One export per renderer. A `control` keeps
    // the run's queue and session (canvas_export_control.h): cancelled, the run stops where it is
    // and completes with CanvasError::exportFailed; its end() ends the run's threads.
    void exportCanvas(std::filesystem::path output, std::optional<TrimRange> trimRange,
                      std::function<void(double)> progress, std::function<void(CanvasOutcome)> completion,
                      std::shared_ptr<CanvasExportControl> control = nullptr);

    // The layout; an export without a camera on a transparent background turns it into the screen
    // alone and keeps it so.
    CanvasLayout layout() const;

    SmartCanvasRenderer(CanvasRenderRequest request, dispatch::Dispatcher& dispatcher,
                        std::shared_ptr<composition::MediaSources> sources);

private:
    struct Run;
    void performCanvasExport(const std::shared_ptr<Run>& run);

    const CanvasRenderRequest request_;
    dispatch::Dispatcher& dispatcher_;
    const std::shared_ptr<composition::MediaSources> sources_;
    mutable std::mutex layoutMutex_;
    CanvasLayout layout_;
};

// The exporter the batch runs: a fresh renderer per job, exporting with the job's trim range.
CanvasExporter makeCanvasExporter(dispatch::Dispatcher& dispatcher);

}  // namespace glimra::smart_canvas
