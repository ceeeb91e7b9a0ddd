/*
 * Implements the core of the editor model: setup and shutdown, the path that project changes take,
 * and the hand-offs to the preview and the store. changeProject writes either to a batch's working
 * copy or to a fresh copy of the project, which then goes to publishProject as a whole. Queued
 * tasks check alive_ and do nothing once the destructor has emptied it. Saving compares
 * projectChangeCount_ before and after the write to tell whether an edit came in between.
 */
#include "Glimra/editor/timeline_editor.h"

#include <cmath>
#include <utility>

#include "Glimra/editor/even_pixel_dimension.h"
#include "platform/foundation/environment.h"

namespace glimra::editor {

namespace {

// The forward buffer of the preview's item while playing and while paused, seconds.
constexpr double kPlayingForwardBuffer = 2.0;
constexpr double kPausedForwardBuffer = 0.45;
constexpr double kForwardBufferTolerance = 0.01;

// Only the exact text 1 switches a diagnostic on; an unset variable, 0 or true leaves it off.
bool switchedOn(const std::optional<std::string>& value) {
    return value && *value == "1";
}

}  // namespace

TimelineEditor::TimelineEditor(dispatch::Dispatcher& dispatcher, model::TimelineProject project, Options options)
    : dispatcher_(dispatcher),
      projectStore_(options.projectStore ? *options.projectStore : model::ProjectManager::shared()),
      project_(std::move(project), dispatch::mainThreadCheck(dispatcher)),
      playback_(std::make_unique<PlaybackState>(dispatcher)),
      selectedTrackId_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      selectedClipId_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      selectedPiPSegmentId_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      selectedEffectSegmentId_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      selectedCaptionSegmentId_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      selectedLayoutTransitionId_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      isExporting_(false, dispatch::mainThreadCheck(dispatcher)),
      exportProgress_(0, dispatch::mainThreadCheck(dispatcher)),
      errorMessage_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      intakeRefusal_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      isRebuildingPreview_(false, dispatch::mainThreadCheck(dispatcher)),
      clipboardClip_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      clipboardTrackType_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      canUndo_(false, dispatch::mainThreadCheck(dispatcher)),
      canRedo_(false, dispatch::mainThreadCheck(dispatcher)),
      actualRenderSize_(model::Size{1920, 1080}, dispatch::mainThreadCheck(dispatcher)),
      panelLayout_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      previewDrawsCanvas_(false, dispatch::mainThreadCheck(dispatcher)),
      hasUnsavedChanges_(false, dispatch::mainThreadCheck(dispatcher)),
      snapToPlayheadEnabled_(true, dispatch::mainThreadCheck(dispatcher)),
      snapToClipEdgesEnabled_(true, dispatch::mainThreadCheck(dispatcher)),
      snapToGridEnabled_(true, dispatch::mainThreadCheck(dispatcher)),
      perfSpans_(dispatcher.clock()),
      playbackObserverQueue_(dispatcher.makeSerialQueue("glimra.preview.playback-observer")) {
    const auto environment =
        options.environment ? options.environment : [](const std::string& name) { return environmentValue(name); };
    verbosePreviewLogsEnabled_ = switchedOn(environment("GLIMRA_PREVIEW_LOGS"));
    strictLatencyBudgetsEnabled_ = switchedOn(environment("GLIMRA_STRICT_LATENCY"));
    // The keyframes and the transition chain are put in order before autosave and the
    // subscriptions are attached, so those start from the normalised project.
    normalizeSideBySideKeyframes();

    reconcileLayoutTransitions();

    updatePreviewForwardBuffer();

    // The store gathers the project's changes and writes them on its own timer.
    projectStore_.enableAutoSave(project_);
    // A save of the project as it stands, by the autosave too, leaves nothing unsaved.
    writtenSubscription_ =
        projectStore_.writtenProject().subscribe([this](const std::shared_ptr<const model::TimelineProject>& written) {
            // Compares the whole project, so an edit made while the write ran keeps the unsaved
            // mark.
            if (written && *written == project_.value())
                hasUnsavedChanges_.set(false);
        });

    // The play state sets the forward buffer of the playing item.
    playbackSubscription_ = playback_->isPlaying().subscribe([this](bool) { updatePreviewForwardBuffer(); });

    // Each seek request is measured as a scrub span; the callbacks reach the spans through main-queue
    // tasks.
    playback_->setOnSeekRequested([this](uint64_t requestNumber, double target) {
        // Begin and end go through the same main queue, so they keep the order in which they were
        // reported; requestNumber ties the two together.
        onMainLater([this, requestNumber, target] { perfSpans_.beginScrubPerfSpan(requestNumber, target); });
    });
    playback_->setOnSeekCompleted([this](uint64_t requestNumber, double elapsedMS, bool finished) {
        onMainLater([this, requestNumber, elapsedMS, finished] {
            perfSpans_.endScrubPerfSpan(requestNumber, finished, elapsedMS);
        });
    });

    NotificationCenter& notifications = options.notifications ? *options.notifications : NotificationCenter::shared();
    const std::weak_ptr<int> weak = alive_;
    // The queue is captured by itself, so the notifying thread reads no member of the editor;
    // preview_ and playback_ are touched only in the main-queue task, after the weak check.
    audioOutputObserver_ = notifications.addObserver(
        kAudioOutputDeviceChangedNotification, [this, weak, &queue = dispatcher_.mainQueue()](const Notification& n) {
            std::optional<std::string> deviceUID;
            if (const auto* text = n.value<std::string>(kNotificationObjectKey))
                deviceUID = *text;
            queue.async([this, weak, deviceUID] {
                if (!weak.lock() || !preview_ || !playback_->player())
                    return;
                preview_->applyAudioOutputDevice(deviceUID);
            });
        });
}

// The observer goes first, then alive_. Left to the implicit order, alive_ would outlast nearly
// every other member, because it is declared near the top and members are destroyed in reverse.
TimelineEditor::~TimelineEditor() {
    audioOutputObserver_.reset();
    alive_.reset();
}

void TimelineEditor::onMainLater(std::function<void()> task) {
    const std::weak_ptr<int> weak = alive_;
    dispatcher_.mainQueue().async([weak, task = std::move(task)] {
        if (weak.lock())
            task();
    });
}

void TimelineEditor::changeProject(const std::function<void(model::TimelineProject&)>& change) {
    if (batch_) {
        // Inside a batch the change stays in the working copy, so subscribers of project_ hear
        // nothing until the batch ends.
        change(*batch_);
        ++projectChangeCount_;
        return;
    }
    model::TimelineProject changed = project_.value();
    change(changed);
    publishProject(std::move(changed));
}

void TimelineEditor::batchProjectChanges(const std::function<void()>& steps) {
    // Batches do not nest: a second one would overwrite the working copy with the published
    // project and lose the steps made so far.
    assert(!batch_);
    batch_ = project_.value();
    steps();
    model::TimelineProject outcome = std::move(*batch_);
    // The batch is closed before publishing, so a subscriber that reacts by reading
    // currentProject() or changing the project meets the published value, not the moved-from copy.
    batch_.reset();
    publishProject(std::move(outcome));
}

void TimelineEditor::changeProjectWithoutUndo(const std::function<void(model::TimelineProject&)>& change,
                                              std::optional<PreviewRebuildReason> rebuild) {
    // This path starts from project_, so a change made during a batch would be overwritten when
    // the batch publishes its own copy.
    assert(!batch_);
    model::TimelineProject changed = project_.value();
    change(changed);
    if (changed == project_.value())
        return;
    publishProject(std::move(changed));
    hasUnsavedChanges_.set(true);
    if (rebuild)
        schedulePreviewRebuild(*rebuild);
}

// ---- Preview.

void TimelineEditor::setPreviewController(std::unique_ptr<PreviewController> controller) {
    preview_ = std::move(controller);
}

void TimelineEditor::schedulePreviewRebuild(PreviewRebuildReason reason, std::function<void()> done) {
    if (preview_) {
        preview_->schedulePreviewRebuild(reason, std::move(done));
        return;
    }
    // Without a preview the callback runs right here, before the call returns, so operations that
    // wait for a rebuild still finish.
    if (done)
        done();
}

void TimelineEditor::scheduleRebuildLater(PreviewRebuildReason reason) {
    onMainLater([this, reason] { schedulePreviewRebuild(reason); });
}

void applyPreviewForwardBufferRule(PreviewPlayer& player, bool isPlaying) {
    if (!player.hasCurrentItem())
        return;
    const double target = isPlaying ? kPlayingForwardBuffer : kPausedForwardBuffer;
    // On a pause the buffer goes from 2.0 to 0.45, a difference of 1.55, and is written; a value
    // of 0.455 is only 0.005 off and stays.
    if (std::abs(player.preferredForwardBufferDuration() - target) > kForwardBufferTolerance)
        player.setPreferredForwardBufferDuration(target);
}

void TimelineEditor::updatePreviewForwardBuffer() {
    if (PreviewPlayer* player = playback_->player())
        applyPreviewForwardBufferRule(*player, playback_->isPlaying().value());
}

void TimelineEditor::tearDownPreviewPlayer() {
    if (preview_)
        preview_->tearDownPreviewPlayer();
    playback_->detachPlayer(project_.value().duration());
    // A seek completion reported during the detach only queues its task, so the open spans are
    // closed here first, with this status.
    perfSpans_.endScrubPerfSpans("teardown");
    perfSpans_.endDragPerfSpans("teardown");
}

RenderSize TimelineEditor::previewBaseRenderSize() const {
    const model::VideoQuality quality = project_.value().quality;
    if (quality == model::VideoQuality::hd720)
        return {1280, 720};
    const model::Size source =
        quality == model::VideoQuality::hd1080 ? model::Size{1920, 1080} : model::Size{3840, 2160};
    // For 1080p the scale is 1280 / 1920, for the largest quality 1280 / 3840; both bring the long
    // edge to 1280 and the short edge to 720.
    const double scale = previewMaxLongEdge_ / std::max(source.width, source.height);
    return {evenPixelDimension(source.width * scale), evenPixelDimension(source.height * scale)};
}

model::Size TimelineEditor::previewRenderSize(std::optional<model::CanvasOrientation> orientation) const {
    const RenderSize base = previewBaseRenderSize();
    // Taking the longer and shorter side first makes the result independent of how the base is
    // turned: vertical gives 720 x 1280, any other format 1280 x 720.
    const double longSide = std::max(base.width, base.height);
    const double shortSide = std::min(base.width, base.height);
    const model::CanvasOrientation chosen = orientation.value_or(project_.value().layout.canvasFormat);
    if (chosen == model::CanvasOrientation::vertical)
        return {shortSide, longSide};
    return {longSide, shortSide};
}

// ---- Project document.

void TimelineEditor::saveProject(std::function<void(const Status&)> done, model::SaveOrigin origin) {
    // The count is noted together with the copy. If it is 7 here and an edit raises it to 8 during
    // the write, the unsaved mark stays.
    const uint64_t changeCountAtCopy = projectChangeCount_;
    const std::weak_ptr<int> weak = alive_;
    projectStore_.saveProject(
        project_.value(),
        [this, weak, changeCountAtCopy, done](const Status& status) {
            // The weak check comes first so that no member is read once the editor is gone. The
            // caller's callback runs even then, and must not rely on the editor.
            if (weak.lock() && status.ok() && projectChangeCount_ == changeCountAtCopy)
                hasUnsavedChanges_.set(false);
            if (done)
                done(status);
        },
        origin);
}

bool TimelineEditor::needsSaving() const {
    // The flag alone is not enough: a failed save of an unedited project leaves it false, and only
    // the store knows of the failure.
    return hasUnsavedChanges_.value() || projectStore_.saveFailureOf(project_.value().id).has_value();
}

void TimelineEditor::renameProject(std::string name) {
    if (name == project_.value().name)
        return;
    // changeProject runs the callback once, before it returns, which is why the name can be
    // captured by reference and moved out.
    changeProject([&name](model::TimelineProject& project) {
        project.name = std::move(name);
        project.modifiedAt = Instant::now();
    });
    hasUnsavedChanges_.set(true);
}

}  // namespace glimra::editor
