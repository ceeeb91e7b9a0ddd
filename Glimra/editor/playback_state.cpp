/*
 * Keeps the playhead and play flag on the main thread and passes seeks through a machine that
 * works across two queues. A seek moves the playhead at once and posts a request to the seek
 * queue, which holds it until no other is in flight and then hands it to the player on the main
 * queue. The player's completion goes back to the seek queue, where the outcome is sent to the
 * main thread and the next request is started. Queued work reaches the model only through a weak
 * pointer to the machine, and checks there whether the model is still alive.
 */
#include "Glimra/editor/playback_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

namespace glimra::editor {

namespace {

double secondsOf(dispatch::Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

// The part of the model that queued work reaches. `pending` and `inFlight` belong to the seek queue;
// `owner`, `released` and `onSeekCompleted` to the main thread.
struct PlaybackState::SeekMachine {
    // A request carries the player it was made for, so attaching another player meanwhile does not
    // redirect it.
    struct PendingSeek {
        uint64_t requestID = 0;
        double time = 0;  // clamped already
        MediaTime tolerance;
        double startedAt = 0;  // seconds on the dispatcher's clock, when the request reached the queue
        std::shared_ptr<PreviewPlayer> player;
    };

    SeekMachine(dispatch::Dispatcher& d, PlaybackState* o)
        : dispatcher(d), seekQueue(d.makeSerialQueue(kSeekQueueLabel)), owner(o) {}

    double now() const { return secondsOf(dispatcher.clock().now()); }

    // Main queue: reports one request's outcome unless the model is gone.
    static void reportOnMain(const std::weak_ptr<SeekMachine>& weak, uint64_t requestID, double elapsedMS,
                             bool finished) {
        auto machine = weak.lock();
        if (!machine)
            return;
        machine->dispatcher.mainQueue().async([weak, requestID, elapsedMS, finished] {
            auto machine = weak.lock();
            if (!machine || machine->released)
                return;
            // Only the newest request ends the seeking state. If request 4 is reported while 5 is
            // the newest, the target of 5 stays. The target is cleared before the callback runs,
            // so a callback that asks isSeeking() sees the state after this outcome.
            if (machine->owner && requestID == machine->owner->seekRequestSerial_)
                machine->owner->seekTarget_.reset();
            if (machine->onSeekCompleted)
                machine->onSeekCompleted(requestID, elapsedMS, finished);
        });
    }

    // Seek queue.
    static void enqueue(const std::shared_ptr<SeekMachine>& machine, PendingSeek request) {
        const std::weak_ptr<SeekMachine> weak = machine;
        // The waiting request is reported as unfinished before it is overwritten, or its number
        // would get no outcome. With 1 in flight and 2 waiting, the arrival of 3 reports 2 as
        // unfinished, and 3 goes to the player once 1 completes.
        if (machine->pending) {
            const PendingSeek& superseded = *machine->pending;
            reportOnMain(weak, superseded.requestID, (machine->now() - superseded.startedAt) * 1000, false);
        }
        request.startedAt = machine->now();
        machine->pending = std::move(request);
        performSeek(machine);
    }

    // Seek queue: hands the pending request to its player unless one is in flight.
    static void performSeek(const std::shared_ptr<SeekMachine>& machine) {
        // Called both when a request arrives and when one completes, so either condition is a
        // normal case: the completion of the running seek picks up what waits here.
        if (machine->inFlight || !machine->pending)
            return;
        PendingSeek request = std::move(*machine->pending);
        machine->pending.reset();
        // Set before the hop to the main queue, so a request that arrives before the player has
        // been called waits instead of starting a second seek.
        machine->inFlight = true;
        const std::weak_ptr<SeekMachine> weak = machine;
        machine->dispatcher.mainQueue().async([weak, request = std::move(request)] {
            auto machine = weak.lock();
            if (!machine || machine->released)
                return;
            const MediaTime target = MediaTime::fromSeconds(request.time, MediaTime::kDefaultTimescale);
            // The completion does not hold the player, which keeps it until it has called it.
            const uint64_t requestID = request.requestID;
            const double startedAt = request.startedAt;
            request.player->seek(target, request.tolerance, [weak, requestID, startedAt](bool finished) {
                auto machine = weak.lock();
                if (!machine || machine->released)
                    return;
                // Measured as the player answers, so the hop back to the seek queue does not add
                // to the time.
                const double elapsedMS = (machine->now() - startedAt) * 1000;
                // The flag and the waiting request belong to the seek queue, so the completion may
                // not touch them from the thread it is called on.
                machine->seekQueue->async([weak, requestID, elapsedMS, finished] {
                    auto machine = weak.lock();
                    if (!machine)
                        return;
                    // Must be cleared before performSeek below, which would otherwise return at
                    // once and leave the waiting request where it is.
                    machine->inFlight = false;
                    reportOnMain(weak, requestID, elapsedMS, finished);
                    performSeek(machine);
                });
            });
        });
    }

    dispatch::Dispatcher& dispatcher;
    std::shared_ptr<dispatch::Queue> seekQueue;
    std::optional<PendingSeek> pending;
    bool inFlight = false;
    PlaybackState* owner;
    // Atomic because the player's completion reads it outside the main queue's tasks, while the
    // destructor sets it.
    std::atomic<bool> released{false};
    SeekCompleted onSeekCompleted;
};

PlaybackState::PlaybackState(dispatch::Dispatcher& dispatcher)
    : dispatcher_(dispatcher),
      currentTime_(0, dispatch::mainThreadCheck(dispatcher)),
      isPlaying_(false, dispatch::mainThreadCheck(dispatcher)),
      duration_(0, dispatch::mainThreadCheck(dispatcher)),
      selectedClipId_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      zoomLevel_(1.0, dispatch::mainThreadCheck(dispatcher)),
      seekMachine_(std::make_shared<SeekMachine>(dispatcher, this)) {}

// A running task can hold the machine locked after the model is gone. The flag makes later steps
// return early, and the cleared owner keeps them from reaching the destroyed model.
PlaybackState::~PlaybackState() {
    seekMachine_->released = true;
    seekMachine_->owner = nullptr;
    rateObserver_.reset();
    timeObserver_.reset();
}

void PlaybackState::setOnSeekCompleted(SeekCompleted callback) {
    seekMachine_->onSeekCompleted = std::move(callback);
}

void PlaybackState::seek(double time, MediaTime tolerance) {
    // With a duration of 10, a time of 12 becomes 10 and -3 becomes 0. A NaN duration passes
    // through both min and max, since comparisons with NaN are false, and is caught by the finite
    // check after them.
    double target = std::isnan(time) ? 0 : std::min(duration_.value(), time);
    target = std::max(target, 0.0);
    if (!std::isfinite(target))
        target = 0;  // a duration that is not finite bounds nothing
    currentTime_.set(target);
    const uint64_t requestNumber = ++seekRequestSerial_;
    if (onSeekRequested_)
        onSeekRequested_(requestNumber, target);
    // The request has already taken its number and been announced, so it is reported here as well.
    // No target is kept, as nothing is on its way.
    if (!player_) {
        seekTarget_.reset();
        if (seekMachine_->onSeekCompleted)
            seekMachine_->onSeekCompleted(requestNumber, 0, false);
        return;
    }
    // Set before the request is queued, so isSeeking() is true as soon as seek() returns.
    seekTarget_ = target;
    SeekMachine::PendingSeek request{requestNumber, target, tolerance, 0, player_};
    const std::weak_ptr<SeekMachine> weak = seekMachine_;
    seekMachine_->seekQueue->async([weak, request = std::move(request)]() mutable {
        if (auto machine = weak.lock())
            SeekMachine::enqueue(machine, std::move(request));
    });
}

void PlaybackState::togglePlayback() {
    // The published flag decides, not the player's rate. With a player attached, the rate observer
    // later sets the flag again from the actual rate.
    if (isPlaying_.value()) {
        if (player_)
            player_->pause();
        isPlaying_.set(false);
    } else {
        if (player_)
            player_->play();
        isPlaying_.set(true);
    }
}

void PlaybackState::attachPlayer(std::shared_ptr<PreviewPlayer> player, dispatch::Subscription timeObserver) {
    // A player that goes may never answer the seeks it was given; the next one starts at the playhead.
    seekTarget_.reset();
    rateObserver_.reset();
    timeObserver_ = std::move(timeObserver);
    player_ = std::move(player);
    // Attaching no player only drops the old one and its observers; the play flag, duration and
    // playhead keep their values.
    if (!player_)
        return;
    const std::weak_ptr<SeekMachine> weak = seekMachine_;
    dispatch::Queue& mainQueue = dispatcher_.mainQueue();
    // The handler holds the player, so the rate it reads is the one of the player that changed.
    rateObserver_ = player_->observeRate([weak, &mainQueue, player = player_] {
        mainQueue.async([weak, player] {
            auto machine = weak.lock();
            if (!machine || machine->released || !machine->owner)
                return;
            // The rate is read when this task runs, not when the change was signalled, so several
            // quick changes settle on the latest rate.
            machine->owner->isPlaying_.set(player->rate() > 0);
        });
    });
}

void PlaybackState::detachPlayer(double projectDuration) {
    // Both observers go before the model's reference to the player. A seek still queued holds its
    // own reference, so the player can live on until that request is done with.
    timeObserver_.reset();
    rateObserver_.reset();
    player_.reset();
    isPlaying_.set(false);
    duration_.set(projectDuration);
    // Cleared before the playhead is set, so an observer of the playhead that calls askedTime()
    // gets 0 and not the old target.
    seekTarget_.reset();
    currentTime_.set(0);
}

}  // namespace glimra::editor
