/*
 * Fetches stills for the screen card and publishes the newest good one. A refresh numbers its
 * request and hands it to the capturer; the answer comes back to handleStill(), which accepts it
 * only if that number is still pending. The two factories supply capturers: one grabs on a worker
 * queue and returns to the main queue, the other chooses per call between that and the screen
 * service.
 */
#include "Glimra/app/core/screen_capture_preview_model.h"

#include "platform/capture/screen_still.h"

namespace glimra::app {

ScreenCapturePreviewModel::ScreenCapturePreviewModel(capture::ScreenCaptureManager& manager,
                                                     const dispatch::Published<bool>& isRecording,
                                                     StillCapturer capturer)
    : manager_(manager), isRecording_(isRecording), capturer_(std::move(capturer)) {}

ScreenCapturePreviewModel::~ScreenCapturePreviewModel() = default;

void ScreenCapturePreviewModel::appear() {
    refreshScreenPreview();
    // The value present now is not a change: only later ones take a still.
    bool initial = true;
    selection_ = manager_.selectedSource.subscribe([this, initial](const auto&) mutable {
        // The flag lives inside the callback, which is why the lambda is mutable; exchange() reads
        // it and clears it in one step.
        if (!std::exchange(initial, false))
            refreshScreenPreview();
    });
}

void ScreenCapturePreviewModel::disappear() {
    selection_.reset();
    // An empty pending_ matches no request number, so a still under way is ignored when it
    // arrives.
    pending_.reset();
}

void ScreenCapturePreviewModel::refreshScreenPreview() {
    if (isRecording_.value())
        return;
    const std::optional<capture::ScreenCaptureSource> source = manager_.selectedSource.value();
    if (!source)
        return;
    const bool cursor = manager_.showCursor.value();
    const uint64_t request = ++requests_;
    // Set before the capturer is called, so that an answer given during the call is accepted as
    // well.
    pending_ = request;
    // The weak pointer lets an answer that arrives after this object's destruction end without
    // touching it.
    capturer_(*source, cursor, [this, request, alive = std::weak_ptr(alive_)](Result<graphics::Frame> still) {
        if (alive.lock())
            handleStill(request, std::move(still));
    });
}

void ScreenCapturePreviewModel::handleStill(uint64_t request, Result<graphics::Frame> still) {
    // After requests 1 and 2, pending_ holds 2: the answer to 1 is dropped here and 2 stays
    // awaited.
    if (pending_ != request)
        return;  // cancelled, or overtaken by a newer request
    pending_.reset();
    // Both a failed result and a null frame leave the earlier picture in place.
    if (still.ok() && still.value())
        previewImage_.set(std::move(still.value()));
}

ScreenCapturePreviewModel::StillCapturer makeScreenStillCapturer(dispatch::Dispatcher& dispatcher) {
    // The returned capturer shares ownership of the queue, which keeps it alive; being serial, it
    // takes stills one after another. The dispatcher is held by reference and must outlive the
    // capturer.
    std::shared_ptr<dispatch::Queue> worker = dispatcher.makeSerialQueue("Glimra.ScreenStill");
    return [&dispatcher, worker](const capture::ScreenCaptureSource& source, bool showsCursor,
                                 ScreenCapturePreviewModel::StillDone done) {
        // Filled in before the work is queued, because the source is only a reference of the
        // caller's; the worker gets its own copy of the filter.
        capture::ScreenCaptureFilter filter;
        if (const capture::WindowInfo* window = source.windowHandle()) {
            filter.kind = capture::ScreenCaptureFilter::Kind::window;
            filter.window = *window;
        } else if (const capture::DisplayInfo* display = source.displayHandle()) {
            filter.display = *display;
        }
        worker->async([&dispatcher, filter, showsCursor, done = std::move(done)]() mutable {
            Result<graphics::Frame> still = capture::captureScreenStill(
                filter, ScreenCapturePreviewModel::kStillWidth, ScreenCapturePreviewModel::kStillHeight, showsCursor);
            // The result is published on the main thread, so `done` is called there and not on the
            // worker.
            dispatcher.mainQueue().async(
                [done = std::move(done), still = std::move(still)]() mutable { done(std::move(still)); });
        });
    };
}

ScreenCapturePreviewModel::StillCapturer makeScreenStillCapturer(dispatch::Dispatcher& dispatcher,
                                                                 capture::RecordingManager& engine) {
    ScreenCapturePreviewModel::StillCapturer fromDisplay = makeScreenStillCapturer(dispatcher);
    return [fromDisplay = std::move(fromDisplay), &engine](const capture::ScreenCaptureSource& source, bool showsCursor,
                                                           ScreenCapturePreviewModel::StillDone done) {
        // Looked up on every call, since the engine may make the service after this capturer;
        // without one the display path is used.
        capture::ScreenCaptureManager* manager = engine.screenCaptureManager();
        if (manager == nullptr || !manager->choosesInSystemPicker()) {
            fromDisplay(source, showsCursor, std::move(done));
            return;
        }
        // The source argument plays no part here: the service is given only the size and the
        // pointer setting.
        manager->captureStill(ScreenCapturePreviewModel::kStillWidth, ScreenCapturePreviewModel::kStillHeight,
                              showsCursor, std::move(done));
    };
}

}  // namespace glimra::app
