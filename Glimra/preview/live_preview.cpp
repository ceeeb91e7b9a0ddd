#include "Glimra/preview/live_preview.h"

#include <chrono>
#include <utility>

#include "Glimra/editor/preview_fingerprints.h"

namespace glimra::preview {

namespace {

using editor::PreviewRebuildReason;
using namespace std::chrono_literals;

constexpr double kSwapBudgetMS = 45;
// How often players that were replaced are looked at until their last frame is done.
constexpr auto kRetireInterval = 20ms;
// How often the playhead follows the playing preview.
constexpr auto kPlaybackTickInterval = 100ms;

int64_t fingerprintFor(const model::TimelineProject& project, PreviewRebuildReason reason) {
    switch (reason) {
        case PreviewRebuildReason::audioMix:
            return editor::audioSignature(project);
        case PreviewRebuildReason::visualStyle:
            return editor::visualSignature(project);
        case PreviewRebuildReason::structural:
            break;
    }
    return editor::projectFingerprint(project);
}

}  // namespace

// One scheduled rebuild: it sleeps for its debounce delay, then runs its build. A newer request
// cancels it; cancelling a sleeping task ends it at once, a building one through its build.
struct LivePreview::RebuildTask {
    uint64_t generation = 0;
    PreviewRebuildReason reason = PreviewRebuildReason::structural;
    dispatch::CancellationToken cancel;
    dispatch::TimerHandle debounce;
    bool building = false;
    bool ended = false;
    std::vector<std::function<void()>> waiters;
};

LivePreview::LivePreview(editor::TimelineEditor& editor, dispatch::Dispatcher& dispatcher, Options options)
    : editor_(editor),
      dispatcher_(dispatcher),
      options_(std::move(options)),
      queries_(editor),
      tracker_(panelTrackerHost(editor, queries_)),
      probeQueue_(dispatcher.makeSerialQueue("glimra.preview.audio-probe")) {
    if (!options_.buildMedia) {
        options_.buildMedia = [&dispatcher](model::TimelineProject project, dispatch::CancellationToken cancel,
                                            PreviewMediaCompositionBuildDone done) {
            return buildPreviewMediaCompositionInBackground(
                std::move(project), PreviewMediaBuildContext{dispatcher, std::move(cancel)}, std::move(done));
        };
    }
}

LivePreview::~LivePreview() {
    alive_.reset();
    if (task_) {
        task_->cancel.cancel();
        task_->debounce.cancel();
    }
    for (const auto& build : builds_)
        build->cancel.cancel();
    builds_.clear();  // abandons their probes
    retireTimer_.cancel();
    if (player_) {
        player_->setItemStatusHandler({});
        player_->pause();
        // The editor outlives its preview (the window closes, the editor stays loaded): nothing it
        // keeps may go on presenting into the picture that goes with the preview.
        player_->player().replaceCurrentItem(nullptr);
        if (editor_.playback().player() == player_.get()) {
            editor_.playback().attachPlayer(nullptr);
            editor_.playback().isPlaying().set(false);
        }
    }
}

dispatch::Duration LivePreview::debounceDelay(PreviewRebuildReason reason) {
    switch (reason) {
        case PreviewRebuildReason::audioMix:
            return 30ms;
        case PreviewRebuildReason::visualStyle:
            return 170ms;
        case PreviewRebuildReason::structural:
            break;
    }
    return 120ms;
}

// ---- Scheduling.

void LivePreview::schedulePreviewRebuild(PreviewRebuildReason reason, std::function<void()> done) {
    const auto finishNow = [&done] {
        if (done)
            done();
    };
    const int64_t fingerprint = fingerprintFor(editor_.currentProject(), reason);
    if (player_ && editor_.lastBuiltPreviewFingerprints[reason] == fingerprint)
        return finishNow();
    if (reason == PreviewRebuildReason::audioMix) {
        if (hotSwapAudioMix())
            return finishNow();
    } else {
        // An equal request is already waiting.
        if (editor_.lastQueuedPreviewFingerprints[reason] == fingerprint &&
            rawValue(editor_.queuedPreviewReason) >= rawValue(reason))
            return finishNow();
        editor_.queuedPreviewReason = editor::stronger(editor_.queuedPreviewReason, reason);
        editor_.lastQueuedPreviewFingerprints[reason] = fingerprint;
    }

    if (const std::shared_ptr<RebuildTask> previous = task_) {
        previous->cancel.cancel();
        previous->debounce.cancel();
        // A sleeping task wakes at once and ends; a building one ends with its build.
        if (!previous->building) {
            const std::weak_ptr<int> alive = alive_;
            dispatcher_.mainQueue().async([this, alive, previous] {
                if (alive.lock())
                    finishTask(previous);
            });
        }
    }
    const uint64_t generation = ++editor_.buildGeneration;
    startTask(generation, editor_.queuedPreviewReason);
    if (done)
        task_->waiters.push_back(std::move(done));
}

void LivePreview::startTask(uint64_t generation, PreviewRebuildReason reason) {
    auto task = std::make_shared<RebuildTask>();
    task->generation = generation;
    task->reason = reason;
    const std::weak_ptr<int> alive = alive_;
    const std::weak_ptr<RebuildTask> weakTask = task;
    task->debounce = dispatcher_.scheduleOnce(debounceDelay(reason), dispatcher_.mainQueue(), [this, alive, weakTask] {
        const auto task = weakTask.lock();
        if (alive.lock() && task)
            runTask(task);
    });
    task_ = std::move(task);
}

void LivePreview::runTask(const std::shared_ptr<RebuildTask>& task) {
    if (task->cancel.isCancelled() || task->generation != editor_.buildGeneration)
        return finishTask(task);
    editor_.queuedPreviewReason = PreviewRebuildReason::audioMix;
    task->building = true;
    auto build = std::make_shared<Build>();
    build->generation = task->generation;
    build->reason = task->reason;
    build->cancel = task->cancel;
    const std::weak_ptr<int> alive = alive_;
    build->onEnd = [this, alive, task] {
        if (alive.lock())
            finishTask(task);
    };
    buildPreviewComposition(build);
}

void LivePreview::finishTask(const std::shared_ptr<RebuildTask>& task) {
    if (task->ended)
        return;
    task->ended = true;
    if (task_ == task)
        task_.reset();
    const std::vector<std::function<void()>> waiters = std::move(task->waiters);
    for (const auto& waiter : waiters)
        waiter();
}

// ---- The player.

std::optional<std::string> LivePreview::resolveOutputDevice(std::optional<std::string> deviceUID) const {
    return options_.resolveOutputDevice ? options_.resolveOutputDevice(std::move(deviceUID)) : std::nullopt;
}

void LivePreview::applyAudioOutputDevice(std::optional<std::string> deviceUID) {
    if (player_)
        player_->setAudioOutputDevice(resolveOutputDevice(std::move(deviceUID)));
}

std::shared_ptr<ComposedPreviewPlayer> LivePreview::makePlayer(std::shared_ptr<composition::PlayerItem> item) {
    // The player ends where the timeline does, also when its media runs on (a whole file played
    // straight, a clip longer than the place it was given).
    const double end = editor_.currentProject().duration();
    if (item && end > 0)
        item->setPlaybackEnd(MediaTime::fromSeconds(end, kPreviewTimescale));
    composition::PlayerOptions options;
    options.videoSink = options_.videoSink;
    options.audioOutputFactory = options_.audioOutputFactory;
    options.sources = options_.sources;
    auto player = std::make_unique<composition::Player>(dispatcher_, std::move(options));
    player->setVolume(1.0f);
    player->setMuted(false);
    player->replaceCurrentItem(std::move(item));
    return std::make_shared<ComposedPreviewPlayer>(std::move(player));
}

void LivePreview::configurePreviewPlayer(ComposedPreviewPlayer& player) {
    player.player().setVolume(1.0f);
    player.player().setMuted(false);
    const std::optional<std::string> device = resolveOutputDevice(std::nullopt);
    player.setAudioOutputDevice(device);
    printLine("🔊 Preview output route: " + device.value_or("system-default"));
    ComposedPreviewPlayer* target = player.hasCurrentItem() ? &player : player_.get();
    if (target)
        editor::applyPreviewForwardBufferRule(*target, editor_.playback().isPlaying().value());
}

LivePreview::Handover LivePreview::outgoingPlayback() const {
    Handover handover;
    if (player_ && player_->hasCurrentItem()) {
        handover.rate = player_->rate();
        // The playhead follows a playing player only every tick; the player itself knows better.
        if (handover.rate > 0)
            handover.time = player_->player().currentTime().seconds();
    } else if (editor_.playback().isPlaying().value()) {
        handover.rate = 1;  // Play was pressed while there was nothing to play yet
    }
    return handover;
}

void LivePreview::swapPreviewPlayer(std::shared_ptr<composition::PlayerItem> item) {
    const Handover handover = outgoingPlayback();
    editor_.playback().attachPlayer(nullptr);
    retirePreviewPlayer();
    installPlayer(makePlayer(std::move(item)), handover);
}

void LivePreview::swapPreviewPlayer(std::shared_ptr<ComposedPreviewPlayer> player) {
    installPlayer(std::move(player), outgoingPlayback());
}

void LivePreview::installPlayer(std::shared_ptr<ComposedPreviewPlayer> player, const Handover& handover) {
    editor::EditorPerfSpans& spans = editor_.perfSpans();
    const Uuid span = spans.beginPerfSpan("PreviewSwap", "swap-player", kSwapBudgetMS);
    editor::PlaybackState& playback = editor_.playback();
    // The old player's observers go first, so that pausing it leaves the play flag as it is.
    playback.attachPlayer(nullptr);
    retirePreviewPlayer();
    editor_.errorMessage().set(std::nullopt);
    configurePreviewPlayer(*player);
    player_ = std::move(player);

    const double duration = editor_.currentProject().duration();
    playback.duration().set(duration);
    if (handover.time)
        playback.currentTime().set(*handover.time);
    const double time = playback.currentTime().value();
    if (time > 0 && time <= duration)
        player_->player().seek(MediaTime::fromSeconds(time, kPreviewTimescale));
    else
        playback.currentTime().set(0);
    // An edit while playing plays on, with the new player, from where the old one was; the play
    // flag then follows the new player (which pauses by itself at the end).
    if (handover.rate > 0)
        player_->player().setRate(handover.rate);

    addPlaybackTimeObserver(player_);
    observeItemStatus(*player_);
    spans.endPerfSpan(span, "ok");
}

void LivePreview::tearDownPreviewPlayer() {
    retirePreviewPlayer();
    composition_.reset();
    audioTrackIds_.clear();
    // The next request of any reason rebuilds.
    editor_.lastBuiltPreviewFingerprints = {};
    editor_.lastQueuedPreviewFingerprints = {};
}

void LivePreview::retirePreviewPlayer() {
    if (!player_)
        return;
    player_->setItemStatusHandler({});
    player_->pause();
    player_->player().replaceCurrentItem(nullptr);
    retiring_.push_back(std::move(player_));
    player_.reset();
    if (retireTimer_.isActive())
        return;
    const std::weak_ptr<int> alive = alive_;
    retireTimer_ = dispatcher_.scheduleRepeating(kRetireInterval, dispatcher_.mainQueue(), [this, alive] {
        if (alive.lock())
            releaseIdlePlayers();
    });
}

void LivePreview::releaseIdlePlayers() {
    std::erase_if(retiring_,
                  [](const std::shared_ptr<ComposedPreviewPlayer>& player) { return !player->player().isRendering(); });
    if (retiring_.empty())
        retireTimer_.cancel();
}

// The observer queue only forwards: the playhead is read and moved on the main queue, where the
// player is known to be alive.
void LivePreview::addPlaybackTimeObserver(const std::shared_ptr<ComposedPreviewPlayer>& player) {
    const std::weak_ptr<int> alive = alive_;
    const std::weak_ptr<ComposedPreviewPlayer> weakPlayer = player;
    dispatch::Queue& main = dispatcher_.mainQueue();
    auto timer = std::make_shared<dispatch::TimerHandle>(dispatcher_.scheduleRepeating(
        kPlaybackTickInterval, *editor_.playbackObserverQueue(), [this, alive, weakPlayer, &main] {
            main.async([this, alive, weakPlayer] {
                const auto player = weakPlayer.lock();
                if (!alive.lock() || !player || player != player_)
                    return;
                // The playhead already stands where the user asked; the player is not there yet.
                if (editor_.playback().isSeeking())
                    return;
                tracker_.handlePlaybackTick(player->player().currentTime().seconds());
            });
        }));
    editor_.playback().attachPlayer(player, dispatch::Subscription([timer] { timer->cancel(); }));
}

void LivePreview::observeItemStatus(ComposedPreviewPlayer& player) {
    if (!player.hasCurrentItem())
        return;
    const std::weak_ptr<int> alive = alive_;
    player.setItemStatusHandler([this, alive](const std::shared_ptr<composition::PlayerItem>& item) {
        if (alive.lock() && item->status() == composition::PlayerItemStatus::Failed)
            handlePlayerItemFailure(item);
    });
}

void LivePreview::handlePlayerItemFailure(const std::shared_ptr<composition::PlayerItem>& item) {
    const std::optional<Error> error = item->error();
    editor_.errorMessage().set(error ? error->message : std::string("Video playback failed"));
    printLine("❌ PlayerItem failed: " + (error ? error->message : std::string("unknown")));
    if (error) {
        printLine("❌ PlayerItem error details: domain=" + std::string(error->code.category().name()) +
                  " code=" + std::to_string(error->code.value()) + " userInfo={message: " + error->message + "}");
    }
}

}  // namespace glimra::preview
