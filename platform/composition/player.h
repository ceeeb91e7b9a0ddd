#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/audio_output.h"
#include "platform/composition/audio_mix.h"
#include "platform/composition/audio_renderer.h"
#include "platform/composition/composition.h"
#include "platform/composition/frame_ahead.h"
#include "platform/composition/media_sources.h"
#include "platform/composition/video_composition.h"
#include "platform/composition/video_renderer.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::composition {

enum class PlayerItemStatus { Unknown, ReadyToPlay, Failed };

// What a player plays: a composition with the video composition and audio mix to present it.
// The status is set by the player that plays the item and may be read from any thread.
class PlayerItem {
public:
    PlayerItem(std::shared_ptr<const Composition> composition, std::shared_ptr<const VideoComposition> video = nullptr,
               std::shared_ptr<const AudioMix> mix = nullptr);

    const std::shared_ptr<const Composition>& composition() const { return composition_; }
    std::shared_ptr<const VideoComposition> videoComposition() const;
    std::shared_ptr<const AudioMix> audioMix() const;
    // How long the item plays: the composition's length, or the earlier end set below.
    MediaTime duration() const;
    // Ends playback of the item at `end` when that lies before the composition's end (an invalid
    // time: at the composition's end). Set it before the item is given to a player.
    void setPlaybackEnd(const MediaTime& end) { end_ = end; }

    PlayerItemStatus status() const { return status_.load(); }
    std::optional<Error> error() const;

    // How far ahead of the playhead a playing player renders this item's pictures, in seconds (0:
    // the player's own choice), within the player's memory budget for frames rendered ahead. It
    // does not touch the audio output's latency (Player::setPreferredForwardBufferDuration).
    void setPreferredForwardBufferDuration(double seconds) { forwardBuffer_ = seconds; }
    double preferredForwardBufferDuration() const { return forwardBuffer_.load(); }

private:
    friend class Player;
    void setStatus(PlayerItemStatus status, std::optional<Error> error = std::nullopt);

    std::shared_ptr<const Composition> composition_;
    MediaTime end_ = MediaTime::invalid();
    mutable std::mutex mutex_;
    std::shared_ptr<const VideoComposition> video_;
    std::shared_ptr<const AudioMix> mix_;
    std::atomic<PlayerItemStatus> status_{PlayerItemStatus::Unknown};
    std::optional<Error> error_;
    std::atomic<double> forwardBuffer_{0};
};

// Receives the frames a player shows, on the player's render queue.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual void present(const graphics::Frame& frame, const MediaTime& time) = 0;
};

// Opens the audio output for a device (nullopt: the default one). Returns null when there is no
// output to be had; the player then runs video only, timed by the dispatcher's clock.
using AudioOutputFactory = std::function<std::unique_ptr<audio::AudioOutput>(const std::optional<std::string>& device,
                                                                             std::chrono::milliseconds bufferDuration)>;
// The standard factory: PulseAudio at 48 kHz stereo float.
AudioOutputFactory pulseAudioOutputFactory();

struct PlayerOptions {
    VideoSink* videoSink = nullptr;         // must outlive the player
    AudioOutputFactory audioOutputFactory;  // empty: no audio output
    std::shared_ptr<MediaSources> sources;  // null: the standard one
};

// Plays a PlayerItem. Video frames go to the sink, presented on a serial queue of the dispatcher;
// while playing, the frames after the playhead are rendered ahead on a second queue (as far as
// the item's forward buffer and a memory budget allow). When frames take longer to render than they
// play, frames are dropped: the sink gets the newest frame rendered for the playhead, at the rate
// the machine renders them, while the sound and the time run on. Audio is pulled by the output
// device. The audio output is the master clock while audio plays; otherwise (no audio, no output,
// or a rate other than 1, at which audio is muted) the dispatcher's clock is.
//
// Public calls come from the main thread. Completions and periodic time observers run on the
// main queue.
class Player {
public:
    Player(dispatch::Dispatcher& dispatcher, PlayerOptions options);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Opens the item's media on the render queue; its status turns ReadyToPlay or Failed.
    // The playhead goes to zero and playback pauses.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    std::shared_ptr<PlayerItem> currentItem() const;

    void play() { setRate(1.0); }
    void pause() { setRate(0.0); }
    // 0 pauses. Negative rates are not supported and pause.
    void setRate(double rate);
    double rate() const;

    // Moves the playhead. The frame at the time is shown even while paused. The completion gets
    // true when the seek finished, false when a later seek or a new item superseded it.
    // Seeks land on the exact time, which satisfies any tolerance.
    void seek(const MediaTime& time, const MediaTime& toleranceBefore = MediaTime::zero(),
              const MediaTime& toleranceAfter = MediaTime::zero(), std::function<void(bool)> completion = {});
    MediaTime currentTime() const;

    // Calls back on the main queue every interval while the player exists.
    [[nodiscard]] dispatch::TimerHandle addPeriodicTimeObserver(dispatch::Duration interval,
                                                                std::function<void(const MediaTime&)> callback);

    void setVolume(float volume);
    float volume() const;
    void setMuted(bool muted);
    bool isMuted() const;

    // How much audio the output may hold ahead of what is heard: the output's latency, which every
    // mute, swap and seek waits for, so keep it short (the default is 100 ms). How far pictures are
    // prepared ahead is the item's own forward buffer. Takes effect when the output is next opened
    // (a device change or a new item).
    void setPreferredForwardBufferDuration(std::chrono::milliseconds duration);
    // nullopt: the system default output.
    void setAudioOutputDevice(std::optional<std::string> device);
    std::optional<std::string> audioOutputDevice() const;

    // Swap how the live item is presented, without reopening media or moving the playhead: the next
    // rendered frame or audio buffer uses the new one.
    void setVideoComposition(std::shared_ptr<const VideoComposition> video);
    void setAudioMix(std::shared_ptr<const AudioMix> mix);

    // Decoders opened for the current item so far.
    int decoderOpenCount() const;
    // Frames rendered ahead of the playhead and not shown yet.
    size_t framesRenderedAhead() const { return ahead_->bufferedFrames(); }

    // Called on the main queue after an item's status turned ReadyToPlay or Failed, with that item
    // (it may have been replaced by then). Called on the main queue after each change of the rate
    // (play, pause, the pause at the end, a new item pausing playback), with the new rate. Each
    // replaces the previous handler; an empty one removes it. Nothing is called once the player is
    // gone.
    void setItemStatusHandler(std::function<void(const std::shared_ptr<PlayerItem>& item)> handler);
    void setRateHandler(std::function<void(double rate)> handler);
    // True while a frame is being rendered for the player (presented or ahead). Destroying the player
    // waits for such a frame, so a caller that must not wait keeps a player it has emptied until
    // this turns false.
    bool isRendering() const;
    // True while the frame to show now is being rendered; frames rendered ahead do not count.
    bool isPresenting() const;

private:
    struct Session;
    void startTicking();
    void tick();
    void renderAt(const MediaTime& time, bool force);
    // The frame shown for a playhead time: on the frame grid, and the last frame at the end.
    MediaTime shownFrameTime(const Session& session, const MediaTime& requested) const;
    void openAudioOutput();
    void closeAudioOutput();
    void anchor(const MediaTime& time);
    // Holds the output; when `moveAudio`, drops what it buffered and moves the audio to `time`.
    // Then starts the clock at `time`, with the output playing again when it is the clock.
    void restartClockLocked(const MediaTime& time, bool moveAudio);
    // The second half: moves the audio when asked, starts the clock, and lets the output play when
    // it is the clock.
    void startClockLocked(const MediaTime& time, bool moveAudio);
    MediaTime currentTimeLocked() const;
    bool audioIsMasterLocked() const;
    void audioCallback(float* interleaved, int frames);
    void notifyItemStatus(std::shared_ptr<PlayerItem> item);
    void notifyRate(double rate);

    dispatch::Dispatcher& dispatcher_;
    PlayerOptions options_;
    std::shared_ptr<dispatch::Queue> renderQueue_;
    dispatch::TimerHandle ticker_;
    std::shared_ptr<std::atomic<bool>> alive_;
    // Closed by the destructor, which then waits for a render task in progress: the last reference to
    // the render queue may be the timer thread's, so letting it go does not by itself wait for that
    // task. Shared, since a task still queued may start after the player is gone.
    struct RenderGate {
        std::mutex mutex;
        std::condition_variable idle;
        bool open = true;
        bool busy = false;
    };
    std::shared_ptr<RenderGate> renderGate_ = std::make_shared<RenderGate>();
    static void runGated(RenderGate& gate, const dispatch::Task& task);
    // Posts to the render queue through the gate.
    void onRenderQueue(dispatch::Task task);

    mutable std::mutex mutex_;
    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<Session> session_;
    double rate_ = 0.0;
    MediaTime anchorTime_ = MediaTime::zero();
    dispatch::Duration anchorClock_{};
    int64_t anchorAudioFrames_ = 0;
    std::atomic<float> volumeLevel_{1.0f};
    std::atomic<bool> mutedFlag_{false};
    std::chrono::milliseconds forwardBuffer_{100};
    std::optional<std::string> device_;
    uint64_t seekGeneration_ = 0;
    MediaTime lastShownFrame_ = MediaTime::invalid();
    // The seek generation the item's first frame was rendered for while paused; a seek of that
    // generation finds its frame shown.
    std::optional<uint64_t> firstFrameGeneration_;

    std::mutex audioMutex_;  // the output's callback thread against seeks and swaps
    std::shared_ptr<AudioRenderer> liveAudio_;
    std::unique_ptr<audio::AudioOutput> output_;  // under mutex_

    std::mutex handlerMutex_;
    std::function<void(const std::shared_ptr<PlayerItem>&)> itemStatusHandler_;
    std::function<void(double)> rateHandler_;

    std::unique_ptr<FrameAhead> ahead_;
    void requestFramesAhead(const std::shared_ptr<Session>& session, const MediaTime& time);
};

}  // namespace glimra::composition
