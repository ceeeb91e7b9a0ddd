/*
 * Runs one canvas export from request to outcome. The arguments are packed into a shared Run and
 * handed to a serial queue, where the composition is built, the layout it settled on is published
 * under a mutex, and an export session takes over the writing. Shared pointers held by the queued
 * task, and then by the session's completion, keep the renderer alive, so a caller may drop its
 * own pointer as soon as exportCanvas returns. A cancelled run or a failed build goes straight to
 * the completion and starts no session.
 */
#include "Glimra/smart_canvas/core/smart_canvas_renderer.h"

#include <utility>

#include "Glimra/smart_canvas/core/canvas_composition_build.h"
#include "Glimra/smart_canvas/core/canvas_export_session.h"

namespace glimra::smart_canvas {

// One export's arguments and the queue it builds on.
struct SmartCanvasRenderer::Run {
    std::filesystem::path output;
    std::optional<TrimRange> trimRange;
    std::function<void(double)> progress;
    std::function<void(CanvasOutcome)> completion;
    std::shared_ptr<CanvasExportControl> control;
    std::shared_ptr<dispatch::Queue> queue;  // without a control that keeps it
};

std::shared_ptr<SmartCanvasRenderer> SmartCanvasRenderer::make(CanvasRenderRequest request,
                                                               dispatch::Dispatcher& dispatcher,
                                                               std::shared_ptr<composition::MediaSources> sources) {
    return std::make_shared<SmartCanvasRenderer>(std::move(request), dispatcher, std::move(sources));
}

// layout_ copies from request_, not from the moved-from parameter. That works because request_ is
// declared before layout_ and is therefore initialised first.
SmartCanvasRenderer::SmartCanvasRenderer(CanvasRenderRequest request, dispatch::Dispatcher& dispatcher,
                                         std::shared_ptr<composition::MediaSources> sources)
    : request_(std::move(request)),
      dispatcher_(dispatcher),
      sources_(std::move(sources)),
      layout_(request_.job.layout) {}

CanvasLayout SmartCanvasRenderer::layout() const {
    std::lock_guard lock(layoutMutex_);
    return layout_;
}

void SmartCanvasRenderer::exportCanvas(std::filesystem::path output, std::optional<TrimRange> trimRange,
                                       std::function<void(double)> progress,
                                       std::function<void(CanvasOutcome)> completion,
                                       std::shared_ptr<CanvasExportControl> control) {
    auto run = std::make_shared<Run>();
    run->output = std::move(output);
    run->trimRange = trimRange;
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    run->control = std::move(control);
    const std::shared_ptr<dispatch::Queue> queue =
        dispatcher_.makeSerialQueue("canvas export " + std::string(enumToString(request_.job.format)));
    // The control ends the queue from outside it; without one, the run keeps it until it has handed
    // its work on, and it goes with its task.
    if (!run->control || !run->control->keep(queue))
        run->queue = queue;
    // shared_from_this needs an owning shared_ptr, so a renderer has to come from make and not
    // live on the stack.
    queue->async([self = shared_from_this(), run] { self->performCanvasExport(run); });
}

void SmartCanvasRenderer::performCanvasExport(const std::shared_ptr<Run>& run) {
    // A run cancelled while it waited in the queue ends here, before the build.
    if (run->control && run->control->isCancelled())
        return run->completion(canvasError(CanvasError::exportFailed, "the export was cancelled"));
    Result<CanvasExportBuild> build = buildCanvasExport(request_, run->trimRange, sources_);
    if (!build)
        return run->completion(build.error());
    {
        // layout() may be called from another thread meanwhile. The lock covers just this
        // assignment and is released before the session starts.
        std::lock_guard lock(layoutMutex_);
        layout_ = build->layout;
    }
    // The session and its completion hold the renderer until the outcome is known.
    auto completion = [self = shared_from_this(), done = std::move(run->completion)](CanvasOutcome outcome) {
        done(std::move(outcome));
    };
    // run->completion was moved into the wrapper above, so nothing may complete through run from
    // here on.
    runCanvasExportSession(*build, run->output, std::move(run->progress), std::move(completion), dispatcher_, sources_,
                           run->control);
}

// The exporter keeps a reference to the dispatcher, which must outlive it.
CanvasExporter makeCanvasExporter(dispatch::Dispatcher& dispatcher) {
    return
        [&dispatcher](CanvasRenderRequest request, std::filesystem::path output, std::function<void(double)> progress,
                      std::function<void(CanvasOutcome)> completion, std::shared_ptr<CanvasExportControl> control) {
            // Copied out first, because the next statement moves request away.
            const std::optional<TrimRange> trim = request.job.trimRange;
            SmartCanvasRenderer::make(std::move(request), dispatcher)
                ->exportCanvas(std::move(output), trim, std::move(progress), std::move(completion), std::move(control));
        };
}

}  // namespace glimra::smart_canvas
