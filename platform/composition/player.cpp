/*
 * Plays an item by moving one playhead, showing the video frame that belongs to it and feeding the
 * audio output. The playhead is an anchor time plus what has elapsed since on the clock in charge:
 * the frames the audio output has played at rate 1.0, the dispatcher's clock otherwise. A
 * repeating tick on a serial render queue reads it and presents a frame, preferably one rendered
 * ahead. Seeks, first frames and composition changes are tasks on that same queue, checked against
 * the current session or a seek generation so that outdated ones do no harm. Callers and ticks
 * share state under mutex_, which is taken before audioMutex_ and never while that is held; the
 * audio callback takes audioMutex_ alone.
 */
#include "platform/composition/player.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/pulse_audio_output.h"
#include "platform/foundation/log.h"

namespace glimra::composition {
namespace {

// How often the render queue checks the clock for a new frame to show.
constexpr auto kTickInterval = std::chrono::milliseconds(10);
// The output, the audio renderer and the callback's sample counting share this format, so they
// change together.
constexpr AudioRenderFormat kPlaybackFormat{48000, 2};

// Never returns null: a missing or invalid composition is replaced by the default one, so callers
// read the result without a check. The reason for a rejection goes to the log only.
std::shared_ptr<const VideoComposition> usableVideoComposition(std::shared_ptr<const VideoComposition> video,
                                                               const Composition& composition) {
    if (video) {
        const ValidationResult valid = validate(*video, composition);
        if (valid)
            return video;
        logMessage(LogCategory::video, "Playing with the plain video composition: " + valid.reason);
    }
    return std::make_shared<VideoComposition>(makeDefaultVideoComposition(composition));
}

// Keeps whole microseconds and truncates the rest: 1.5 ms becomes 1500/1000000.
MediaTime fromDuration(dispatch::Duration duration) {
    return {std::chrono::duration_cast<std::chrono::microseconds>(duration).count(), 1'000'000};
}

// Frames rendered ahead hold at most this much memory; the forward buffer's length when the item
// sets none.
constexpr size_t kFramesAheadBudgetBytes = 64u << 20;
constexpr double kDefaultForwardBufferSeconds = 1.0;
// Measured from anchorClock_, which each seek and each rate setting renews, so scrubbing keeps
// pushing the prefill back.
constexpr auto kPrefillAfterRest = std::chrono::milliseconds(200);

// The number of frames covering the wanted buffer, limited by the memory budget. The result is 0
// only when the frame duration is not positive.
int framesAhead(const PlayerItem& item, media::PixelSize renderSize, const MediaTime& frameDuration) {
    const double wanted = item.preferredForwardBufferDuration() > 0 ? item.preferredForwardBufferDuration()
                                                                    : kDefaultForwardBufferSeconds;
    const double frame = frameDuration.seconds();
    if (!(frame > 0))
        return 0;
    // The cast comes first so that the product is formed in size_t rather than int, and sizes
    // below 1 count as 1 so that the division below has no zero divisor.
    const size_t frameBytes = static_cast<size_t>(std::max(1, renderSize.width)) * std::max(1, renderSize.height) * 4;
    const int budget = static_cast<int>(kFramesAheadBudgetBytes / frameBytes);
    // At 1920x1080 a frame takes 8294400 bytes, so the budget of 67108864 allows 8, although one
    // second at 1/30 s a frame asks for about 30. A frame larger than the whole budget still gets
    // one place.
    return std::clamp(static_cast<int>(std::ceil(wanted / frame)), 1, std::max(1, budget));
}

}  // namespace

// --- PlayerItem ---------------------------------------------------------------------------------

PlayerItem::PlayerItem(std::shared_ptr<const Composition> composition, std::shared_ptr<const VideoComposition> video,
                       std::shared_ptr<const AudioMix> mix)
    : composition_(std::move(composition)), video_(std::move(video)), mix_(std::move(mix)) {}

// A valid, non-negative end_ can only shorten the item: with a 10 s composition, an end of 4 s
// gives 4 s and an end of 12 s gives 10 s. An end of zero counts and gives an empty duration.
MediaTime PlayerItem::duration() const {
    const MediaTime length = composition_->duration();
    return end_.isValid() && end_ >= MediaTime::zero() ? minTime(end_, length) : length;
}

// The lock is needed because Player::setVideoComposition swaps the pointer during playback. The
// caller's copy keeps the composition it got alive after such a swap.
std::shared_ptr<const VideoComposition> PlayerItem::videoComposition() const {
    std::lock_guard lock(mutex_);
    return video_;
}

std::shared_ptr<const AudioMix> PlayerItem::audioMix() const {
    std::lock_guard lock(mutex_);
    return mix_;
}

std::optional<Error> PlayerItem::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// The error is stored before the status changes, so code that reacts to Failed finds the reason
// already in place.
void PlayerItem::setStatus(PlayerItemStatus status, std::optional<Error> error) {
    {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }
    status_ = status;
}

// The factory reports failure as null after logging it. openAudioOutput then leaves output_ empty
// and the item plays silently by the dispatcher's clock.
AudioOutputFactory pulseAudioOutputFactory() {
    return [](const std::optional<std::string>& device,
              std::chrono::milliseconds bufferDuration) -> std::unique_ptr<audio::AudioOutput> {
        audio::PulseAudioOutput::Options options;
        options.device = device;
        options.bufferDuration = bufferDuration;
        options.format = {kPlaybackFormat.sampleRate, kPlaybackFormat.channels};
        auto opened = audio::PulseAudioOutput::open(options);
        if (!opened) {
            logMessage(LogCategory::audio, "No audio output: " + opened.error().message);
            return nullptr;
        }
        return std::move(opened.value());
    };
}

// --- Player -------------------------------------------------------------------------------------

struct Player::Session {
    std::shared_ptr<PlayerItem> item;
    std::unique_ptr<VideoRenderer> video;  // render queue only
    std::shared_ptr<AudioRenderer> audio;  // under audioMutex_; null without audio tracks
    // Held around renderFrame only, and never while waiting for mutex_, which renderAt and the
    // first-frame task take separately.
    std::mutex videoMutex;                 // the render queue against the frames rendered ahead
    // Set once the first frame has rendered. Until then tick and renderAt leave the session alone,
    // and after a failed first frame it stays false.
    std::atomic<bool> ready{false};
    MediaTime frameDuration{1, 30};
};

Player::Player(dispatch::Dispatcher& dispatcher, PlayerOptions options)
    : dispatcher_(dispatcher),
      options_(std::move(options)),
      renderQueue_(dispatcher.makeSerialQueue("player.render")),
      alive_(std::make_shared<std::atomic<bool>>(true)),
      ahead_(std::make_unique<FrameAhead>(dispatcher, "player.render-ahead")) {
    if (!options_.sources)
        options_.sources = MediaSources::standard();
    // Last, because a tick may run at once and uses the queue, the gate and ahead_.
    startTicking();
}

// The order matters: delivery to the main queue is switched off, the timer cancelled, the gate
// closed and waited for, and only then are the objects released that a running task may be using.
Player::~Player() {
    *alive_ = false;
    ticker_.cancel();
    {
        // The wait is skipped when the player is destroyed from a task on the render queue itself:
        // that task is what keeps busy set, so waiting for it would never end.
        std::unique_lock lock(renderGate_->mutex);
        renderGate_->open = false;  // what is still queued is dropped
        if (!renderQueue_->isCurrent())
            renderGate_->idle.wait(lock, [&] { return !renderGate_->busy; });
    }
    // Only once no tick runs: a tick under way asks for frames ahead.
    ahead_.reset();
    renderQueue_.reset();
    // The output's callback holds a pointer to this player, so the output is stopped before the
    // members it uses go away.
    closeAudioOutput();
}

// Runs the task unless the gate is closed. busy is set under the same lock that checks open, so
// the destructor either stops a task from starting or sees it running and waits. The task itself
// runs unlocked, so isPresenting can be asked meanwhile.
void Player::runGated(RenderGate& gate, const dispatch::Task& task) {
    {
        std::lock_guard lock(gate.mutex);
        if (!gate.open)
            return;
        gate.busy = true;
    }
    task();
    {
        std::lock_guard lock(gate.mutex);
        gate.busy = false;
    }
    gate.idle.notify_all();
}

void Player::onRenderQueue(dispatch::Task task) {
    // The gate is captured by shared pointer: a task still queued after the player is gone finds
    // it closed and returns without touching the player.
    renderQueue_->async([gate = renderGate_, task = std::move(task)] { runGated(*gate, task); });
}

void Player::startTicking() {
    // Ticks run on the same serial queue as the tasks, so a tick never overlaps a seek or a first
    // frame.
    ticker_ = dispatcher_.scheduleRepeating(kTickInterval, *renderQueue_,
                                            [this, gate = renderGate_] { runGated(*gate, [this] { tick(); }); });
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    std::lock_guard lock(mutex_);
    return item_;
}

// Swaps the whole session at once. The new item starts paused at zero, whatever the rate was, and
// a null item just leaves the player empty.
void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    closeAudioOutput();
    ahead_->clear();
    // Made for a null item too: its empty audio then clears liveAudio_ below, while session_
    // becomes null.
    auto session = std::make_shared<Session>();
    if (item) {
        session->item = item;
        auto video = usableVideoComposition(item->videoComposition(), *item->composition());
        session->frameDuration = video->frameDuration;
        VideoRendererOptions renderOptions;
        renderOptions.sources = options_.sources;
        session->video = std::make_unique<VideoRenderer>(item->composition(), std::move(video), renderOptions);
        if (!item->composition()->tracksOfType(MediaType::Audio).empty())
            session->audio = std::make_shared<AudioRenderer>(item->composition(), item->audioMix(), kPlaybackFormat,
                                                             options_.sources);
    }
    bool wasPlaying = false;
    std::shared_ptr<Session> outgoing;
    {
        std::lock_guard lock(mutex_);
        // Seek tasks still queued for the outgoing item now see a newer generation and finish with
        // false.
        ++seekGeneration_;
        item_ = item;
        outgoing = std::move(session_);
        session_ = item ? session : nullptr;
        wasPlaying = rate_ != 0.0;
        rate_ = 0.0;
        lastShownFrame_ = MediaTime::invalid();
        firstFrameGeneration_.reset();
        anchorTime_ = MediaTime::zero();
        anchorClock_ = dispatcher_.clock().now();
    }
    {
        std::lock_guard lock(audioMutex_);
        liveAudio_ = session->audio;
    }
    // A frame still rendering for the outgoing item holds its decoders a little longer; a player
    // opening the same files meanwhile waits for them.
    if (outgoing && outgoing->video)
        outgoing->video->announceRecycling();
    // Released outside the locks, since this may be the last reference and would then destroy the
    // renderers.
    outgoing.reset();
    if (wasPlaying)
        notifyRate(0.0);
    if (!item)
        return;
    // Only now, because it reads the session just stored.
    openAudioOutput();

    // The first frame is the one where the playhead stands when the task runs: a seek made right
    // after the item was set is then shown by this render, and its own task has nothing left to do.
    onRenderQueue([this, session] {
        // The generation is noted only for a paused playhead. Say the item was set at generation 5
        // and a seek to 3 s made it 6 before this task ran: the frame is rendered for 3 s and 6 is
        // recorded, so the seek's own task finds its generation and finishes without rendering
        // again.
        MediaTime start = MediaTime::zero();
        std::optional<uint64_t> generation;
        {
            std::lock_guard lock(mutex_);
            if (session_ == session) {
                start = currentTimeLocked();
                if (rate_ == 0.0)
                    generation = seekGeneration_;
            }
        }
        const MediaTime frameTime = shownFrameTime(*session, start);
        // mutex_ is not held here, so currentTime and other calls need not wait for decoding.
        std::unique_lock videoLock(session->videoMutex);
        Result<graphics::Frame> first = session->video->renderFrame(frameTime);
        videoLock.unlock();
        if (!first) {
            logMessage(LogCategory::video, "The player cannot play this item: " + first.error().message);
            // ready stays false on this path, so ticks and seeks render nothing for the failed
            // item.
            session->item->setStatus(PlayerItemStatus::Failed, first.error());
            notifyItemStatus(session->item);
            return;
        }
        session->ready = true;
        session->item->setStatus(PlayerItemStatus::ReadyToPlay);
        notifyItemStatus(session->item);
        {
            std::lock_guard lock(mutex_);
            // An item replaced during the render still gets its status, but its frame must neither
            // reach the sink nor be recorded as the one shown.
            if (session_ != session)
                return;
            lastShownFrame_ = first->presentationTime();
            firstFrameGeneration_ = generation;
        }
        if (options_.videoSink)
            options_.videoSink->present(*first, first->presentationTime());
    });
}

// Maps a playhead position to the frame to show for it. At the end of a 2 s item with 1/25 s
// frames, a frame time of 2 s is replaced by the frame at 1.96 s.
MediaTime Player::shownFrameTime(const Session& session, const MediaTime& requested) const {
    const auto video = session.video->videoComposition();
    const MediaTime frameTime = video->frameTimeAt(requested);
    // At the very end the last frame stays up.
    const MediaTime end = session.item->duration();
    if (frameTime >= end && video->frameDuration.isValid())
        return video->frameTimeAt(end - video->frameDuration);
    return frameTime;
}

void Player::openAudioOutput() {
    std::shared_ptr<Session> session;
    std::optional<std::string> device;
    std::chrono::milliseconds buffer{};
    {
        std::lock_guard lock(mutex_);
        session = session_;
        device = device_;
        buffer = forwardBuffer_;
    }
    if (!session || !session->audio || !options_.audioOutputFactory)
        return;
    // Called without mutex_, so a slow device does not block the other methods.
    std::unique_ptr<audio::AudioOutput> output = options_.audioOutputFactory(device, buffer);
    if (!output)
        return;
    output->start([this](float* interleaved, int frames) { audioCallback(interleaved, frames); });
    // Paused until startClockLocked has placed the audio and the anchor; it resumes the output
    // only at rate 1.0.
    output->setPaused(true);
    std::lock_guard lock(mutex_);
    // Read while output_ is still empty, both callers having closed the old one, so the time comes
    // from the dispatcher's clock. With the new output in place at rate 1.0, its frame count would
    // be used before any anchor was taken from it.
    const MediaTime now = currentTimeLocked();
    output_ = std::move(output);
    // Nothing played yet: nothing to hold or drop.
    startClockLocked(now, true);
}

void Player::closeAudioOutput() {
    std::unique_ptr<audio::AudioOutput> output;
    {
        std::lock_guard lock(mutex_);
        // Keep the playhead where the outgoing clock had it.
        const MediaTime now = currentTimeLocked();
        // Removed before anchor runs, so the audio count restarts at 0 and a playing playhead goes
        // on by the dispatcher's clock. The output is stopped after mutex_ is released.
        output = std::move(output_);
        anchor(now);
    }
    if (output)
        output->stop();
}

// Exactly 1.0, since the output plays at its natural speed only. At other rates it stays paused
// and the dispatcher's clock leads.
bool Player::audioIsMasterLocked() const {
    return output_ && session_ && session_->audio && rate_ == 1.0;
}

// Takes the time and both clock readings together, so that either clock can lead from here.
// Callers hold mutex_.
void Player::anchor(const MediaTime& time) {
    anchorTime_ = time;
    anchorClock_ = dispatcher_.clock().now();
    anchorAudioFrames_ = output_ ? output_->framesPlayed() : 0;
}

// The output stays paused while the audio is moved and the anchor taken. Without moveAudio,
// samples already buffered are kept and playback resumes with them.
void Player::restartClockLocked(const MediaTime& time, bool moveAudio) {
    if (output_) {
        output_->setPaused(true);
        if (moveAudio)
            output_->flush();
    }
    startClockLocked(time, moveAudio);
}

void Player::startClockLocked(const MediaTime& time, bool moveAudio) {
    if (moveAudio) {
        // audioMutex_ is taken while the caller holds mutex_. Code holding audioMutex_ must
        // therefore never ask for mutex_, or the two could deadlock.
        std::lock_guard audioLock(audioMutex_);
        if (liveAudio_)
            liveAudio_->seek(time);
    }
    anchor(time);
    if (audioIsMasterLocked())
        output_->setPaused(false);
}

MediaTime Player::currentTimeLocked() const {
    // While stopped, the playhead is the anchor itself.
    if (!session_ || rate_ == 0.0)
        return anchorTime_;
    MediaTime time;
    if (audioIsMasterLocked()) {
        // 24000 frames played since the anchor at 48000 a second move the playhead by 0.5 s.
        const int64_t played = output_->framesPlayed() - anchorAudioFrames_;
        time = anchorTime_ + MediaTime{played, output_->format().sampleRate};
    } else {
        // The rate scales elapsed time: 0.5 s at rate 2.0 moves the playhead by 1 s.
        const double elapsed = fromDuration(dispatcher_.clock().now() - anchorClock_).seconds() * rate_;
        time = anchorTime_ + MediaTime::fromSeconds(elapsed, 1'000'000);
    }
    // A moving playhead is held at the duration, which is the value tick looks for to pause at the
    // end.
    return minTime(maxTime(time, MediaTime::zero()), session_->item->duration());
}

MediaTime Player::currentTime() const {
    std::lock_guard lock(mutex_);
    return currentTimeLocked();
}

// Zero, negative, infinite and NaN rates all mean pause; there is no reverse playback.
void Player::setRate(double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate))
        rate = 0.0;
    std::unique_lock lock(mutex_);
    // Read before rate_ changes, or the time since the anchor would be counted at the new rate.
    const MediaTime now = currentTimeLocked();
    const bool changed = rate_ != rate;
    // From here audioIsMasterLocked answers for the new rate, so the audio is flushed and moved
    // when the rate becomes 1.0 and otherwise only paused.
    rate_ = rate;
    // The audio may have stood still while the picture moved (paused, or another rate).
    restartClockLocked(now, output_ && audioIsMasterLocked());
    lock.unlock();
    if (changed)
        notifyRate(rate);
}

double Player::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

// Both tolerances are ignored. The playhead moves before this returns and the picture follows on
// the render queue. The completion gets false when there is no item or a later seek or item change
// overtook this one.
void Player::seek(const MediaTime& time, const MediaTime&, const MediaTime&, std::function<void(bool)> completion) {
    uint64_t generation = 0;
    std::shared_ptr<Session> session;
    MediaTime target = time;
    {
        std::lock_guard lock(mutex_);
        generation = ++seekGeneration_;
        session = session_;
        if (session)
            target = minTime(maxTime(time.isValid() ? time : MediaTime::zero(), MediaTime::zero()),
                             session->item->duration());
        restartClockLocked(target, true);
    }
    ahead_->clear();
    auto alive = alive_;
    // Posted instead of called directly: the render task calls this with mutex_ held, and a
    // completion may well call the player again.
    auto finish = [this, alive, completion](bool finished) {
        if (!completion)
            return;
        dispatcher_.mainQueue().async([alive, completion, finished] {
            if (*alive)
                completion(finished);
        });
    };
    if (!session)
        return finish(false);
    onRenderQueue([this, generation, target, finish] {
        {
            std::lock_guard lock(mutex_);
            // Of several quick seeks, only the newest renders: if generations 7, 8 and 9 are
            // queued before the first task runs, 7 and 8 finish with false at once.
            if (generation != seekGeneration_)
                return finish(false);
            // The item's first frame was rendered at this seek's time, and nothing moved since.
            if (firstFrameGeneration_ == generation)
                return finish(true);
        }
        // Forced, so the frame is rendered for the target even if it is already up.
        renderAt(target, true);
        finish(true);
    });
}

void Player::tick() {
    MediaTime time;
    bool pausedAtEnd = false;
    {
        std::lock_guard lock(mutex_);
        if (!session_ || !session_->ready)
            return;
        time = currentTimeLocked();
        const MediaTime end = session_->item->duration();
        // The rate drops to zero under the same lock that read the time, so a setRate from another
        // thread falls wholly before or after the pause.
        if (rate_ > 0.0 && time >= end) {
            // Pause at the end.
            rate_ = 0.0;
            if (output_)
                output_->setPaused(true);
            anchor(end);
            time = end;
            pausedAtEnd = true;
        }
        // A paused playhead that has rested (no seek for a moment) gets its next frames ready too, so
        // that playing starts smoothly; scrubbing leaves the decoders to the seeks.
        if (rate_ > 0.0 || dispatcher_.clock().now() - anchorClock_ >= kPrefillAfterRest)
            requestFramesAhead(session_, time);
    }
    if (pausedAtEnd)
        notifyRate(0.0);
    // After the block, because renderAt locks mutex_ itself.
    renderAt(time, false);
}

void Player::requestFramesAhead(const std::shared_ptr<Session>& session, const MediaTime& time) {
    const auto video = session->video->videoComposition();
    const int count = framesAhead(*session->item, video->renderSize, video->frameDuration);
    // The callback owns the session, so a frame still rendering after the item was replaced keeps
    // its renderer alive. Callers hold mutex_, so the callback must do without it.
    ahead_->request(time, video->frameDuration, session->item->duration(), count, rate_,
                    [session](const MediaTime& frameTime) {
                        std::lock_guard videoLock(session->videoMutex);
                        return session->video->renderFrame(frameTime);
                    });
}

// Ticks come unforced: they skip a frame already up and prefer one rendered ahead. Seeks and
// composition changes are forced and render the frame here, bypassing the buffer.
void Player::renderAt(const MediaTime& requested, bool force) {
    std::shared_ptr<Session> session;
    MediaTime frameTime;
    std::optional<graphics::Frame> ready;
    {
        std::lock_guard lock(mutex_);
        session = session_;
        if (!session || !session->ready)
            return;
        frameTime = shownFrameTime(*session, requested);
        if (!force && frameTime == lastShownFrame_) {
            // A frame rendered ahead for what is up already would only hold a place in the buffer.
            if (rate_ > 0.0)
                ahead_->take(frameTime);
            return;
        }
        if (!force) {
            // The newest frame there is: when frames take longer than the playhead gives them, the
            // picture moves on at the rate they come.
            ready = ahead_->take(frameTime);
            // Keeps the picture from stepping back: with 2.00 s on screen, a buffered frame for
            // 1.96 s is dropped.
            if (ready && lastShownFrame_.isValid() && ready->presentationTime() <= lastShownFrame_)
                ready.reset();
            // A frame is on its way: look again at the next tick rather than render one more here.
            if (!ready && rate_ > 0.0 && ahead_->hasFramesComing())
                return;
        }
        // Recorded before rendering, so a frame that fails is not tried again on every tick while
        // the playhead stays on it.
        lastShownFrame_ = ready ? ready->presentationTime() : frameTime;
    }
    if (ready) {
        if (options_.videoSink)
            options_.videoSink->present(*ready, ready->presentationTime());
        return;
    }
    std::unique_lock videoLock(session->videoMutex);
    Result<graphics::Frame> frame = session->video->renderFrame(frameTime);
    videoLock.unlock();
    if (!frame) {
        logMessage(LogCategory::video, "Could not render a frame: " + frame.error().message);
        return;
    }
    if (options_.videoSink)
        options_.videoSink->present(*frame, frameTime);
}

// Takes only audioMutex_, so rendering audio never waits for a caller holding mutex_ alone.
// Without a renderer the buffer is filled with silence; its length is in samples, so 480 frames
// are 960 floats.
void Player::audioCallback(float* interleaved, int frames) {
    std::lock_guard lock(audioMutex_);
    const int channels = kPlaybackFormat.channels;
    if (!liveAudio_) {
        std::fill(interleaved, interleaved + static_cast<size_t>(frames) * channels, 0.0f);
        return;
    }
    if (Status rendered = liveAudio_->render(interleaved, frames); !rendered)
        logMessage(LogCategory::audio, "Could not render audio: " + rendered.error().message);
    // Read once per buffer, so a change of volume or mute takes effect with the next one.
    const float gain = mutedFlag_.load() ? 0.0f : volumeLevel_.load();
    if (gain != 1.0f)
        for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i)
            interleaved[i] *= gain;
}

dispatch::TimerHandle Player::addPeriodicTimeObserver(dispatch::Duration interval,
                                                      std::function<void(const MediaTime&)> callback) {
    auto alive = alive_;
    // The flag is checked before this is touched, since a call may already be queued when the
    // player goes away. The time is read at delivery, not when the timer fired.
    return dispatcher_.scheduleRepeating(interval, dispatcher_.mainQueue(), [this, alive, callback] {
        if (*alive)
            callback(currentTime());
    });
}

void Player::setVolume(float volume) {
    volumeLevel_ = std::clamp(volume, 0.0f, 1.0f);
}
float Player::volume() const {
    return volumeLevel_.load();
}
void Player::setMuted(bool muted) {
    mutedFlag_ = muted;
}
bool Player::isMuted() const {
    return mutedFlag_.load();
}

void Player::setPreferredForwardBufferDuration(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    // Used when the next output is opened; one already open keeps its buffer. Anything shorter
    // becomes 10 ms.
    forwardBuffer_ = std::max(duration, std::chrono::milliseconds(10));
}

void Player::setAudioOutputDevice(std::optional<std::string> device) {
    {
        std::lock_guard lock(mutex_);
        if (device_ == device)
            return;
        device_ = std::move(device);
    }
    // The rate is untouched. A playing playhead moves on by the dispatcher's clock between these
    // calls, and opening then places the audio where it has got to.
    closeAudioOutput();
    openAudioOutput();
}

std::optional<std::string> Player::audioOutputDevice() const {
    std::lock_guard lock(mutex_);
    return device_;
}

void Player::setVideoComposition(std::shared_ptr<const VideoComposition> video) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
        if (!session)
            return;
        {
            std::lock_guard itemLock(session->item->mutex_);
            // The item keeps the composition as given, even a null or invalid one; only the
            // renderer gets the usable replacement.
            session->item->video_ = video;
        }
    }
    auto usable = usableVideoComposition(std::move(video), *session->item->composition());
    ahead_->clear();
    onRenderQueue([this, session, usable] {
        session->video->setVideoComposition(usable);
        ahead_->clear();  // again: a frame may have started with the old one since
        MediaTime now;
        {
            std::lock_guard lock(mutex_);
            if (session_ != session)
                return;
            now = currentTimeLocked();
        }
        // Forced, because the frame time may equal the one shown, and an unforced call would leave
        // the old picture up.
        renderAt(now, true);
    });
}

void Player::setAudioMix(std::shared_ptr<const AudioMix> mix) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
        if (!session)
            return;
        // Taken inside mutex_, as in setVideoComposition; the item's own methods take only its
        // mutex.
        std::lock_guard itemLock(session->item->mutex_);
        session->item->mix_ = mix;
    }
    // Keeps the callback from rendering while the mix is exchanged. The item has stored the mix
    // already, even when it has no audio tracks.
    std::lock_guard audioLock(audioMutex_);
    if (session->audio)
        session->audio->setAudioMix(std::move(mix));
}

int Player::decoderOpenCount() const {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    if (!session)
        return 0;
    return session->video->decoderOpenCount() + (session->audio ? session->audio->decoderOpenCount() : 0);
}

void Player::setItemStatusHandler(std::function<void(const std::shared_ptr<PlayerItem>&)> handler) {
    std::lock_guard lock(handlerMutex_);
    itemStatusHandler_ = std::move(handler);
}

bool Player::isRendering() const {
    return isPresenting() || (ahead_ && ahead_->isWorking());
}

// busy covers each gated task, so this can be true during a tick that shows nothing.
bool Player::isPresenting() const {
    std::lock_guard lock(renderGate_->mutex);
    return renderGate_->busy;
}

void Player::setRateHandler(std::function<void(double)> handler) {
    std::lock_guard lock(handlerMutex_);
    rateHandler_ = std::move(handler);
}

// Both deliver on the main queue and read the handler there, so one removed in between is not
// called.
void Player::notifyItemStatus(std::shared_ptr<PlayerItem> item) {
    dispatcher_.mainQueue().async([this, alive = alive_, item = std::move(item)] {
        if (!*alive)
            return;
        std::function<void(const std::shared_ptr<PlayerItem>&)> handler;
        {
            std::lock_guard lock(handlerMutex_);
            // Copied so that it is called without handlerMutex_ held; a handler may then replace
            // or remove itself.
            handler = itemStatusHandler_;
        }
        if (handler)
            handler(item);
    });
}

// The rate travels with the task, so each change is reported with its own value even if another
// followed before delivery.
void Player::notifyRate(double rate) {
    dispatcher_.mainQueue().async([this, alive = alive_, rate] {
        if (!*alive)
            return;
        std::function<void(double)> handler;
        {
            std::lock_guard lock(handlerMutex_);
            handler = rateHandler_;
        }
        if (handler)
            handler(rate);
    });
}

}  // namespace glimra::composition
