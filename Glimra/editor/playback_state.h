#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Glimra/editor/preview_player.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/uuid.h"

// The editor's player model: the playhead, the play state, the timeline's duration and zoom, the
// preview's player, and a seek machine that turns a stream of seek requests (a user scrubbing the
// timeline) into an orderly sequence of player seeks: one at the player at a time, at most one
// waiting, always the newest. Every request number is reported once through the completion
// callback, finished or not.
//
// Thread: main for every call and published value. The seek machine's own state lives on the serial
// queue "glimra.playback.seek"; player calls are made on the main queue and its completions hop back
// to the seek queue. Work still queued when the model goes finds it gone and does nothing.
namespace glimra::editor {

class PlaybackState {
public:
    // Told of every seek request, on the caller's thread during seek().
    using SeekRequested = std::function<void(uint64_t requestNumber, double targetTime)>;
    // Told of the outcome of every request: on the main queue, or synchronously inside seek() when
    // no player is attached. Elapsed milliseconds count from the moment the request reached the
    // seek queue, any wait behind an earlier seek included.
    using SeekCompleted = std::function<void(uint64_t requestNumber, double elapsedMS, bool finished)>;

    static constexpr const char* kSeekQueueLabel = "glimra.playback.seek";

    // The dispatcher must outlive the model.
    explicit PlaybackState(dispatch::Dispatcher& dispatcher);
    ~PlaybackState();
    PlaybackState(const PlaybackState&) = delete;
    PlaybackState& operator=(const PlaybackState&) = delete;

    // The playhead, seconds. Moved at once by every seek; the preview keeps it current while playing.
    dispatch::Published<double>& currentTime() { return currentTime_; }
    dispatch::Published<bool>& isPlaying() { return isPlaying_; }
    // The timeline's length, seconds; bounds every seek.
    dispatch::Published<double>& duration() { return duration_; }
    // Kept for the views; the editor's own selection is the one in force.
    dispatch::Published<std::optional<Uuid>>& selectedClipId() { return selectedClipId_; }
    dispatch::Published<double>& zoomLevel() { return zoomLevel_; }

    // Moves the playhead to `time` held to 0 ... duration (NaN: 0) at once, then has the player seek
    // there within `tolerance` (zero for exact positioning).
    void seek(double time, MediaTime tolerance = MediaTime::zero());
    // Plays when paused, pauses when playing; without a player only the flag changes.
    void togglePlayback();

    void setOnSeekRequested(SeekRequested callback) { onSeekRequested_ = std::move(callback); }
    void setOnSeekCompleted(SeekCompleted callback);

    // Attaches the preview's player (done by the live preview on every swap): the time observer's
    // token is kept until the next attach or detach, and the play flag follows the player's rate
    // from now on (true while the rate is above 0). A seek queued earlier still seeks the player it
    // was requested for, but no longer counts as on its way (isSeeking).
    void attachPlayer(std::shared_ptr<PreviewPlayer> player, dispatch::Subscription timeObserver = {});
    // Drops the player and its observers, pauses the flag, sets the duration and puts the playhead
    // at 0.
    void detachPlayer(double projectDuration);
    PreviewPlayer* player() const { return player_.get(); }

    // The number of the newest request; numbers start at 1.
    uint64_t seekRequestSerial() const { return seekRequestSerial_; }
    // Whether the newest request is still on its way to the player (until its outcome is reported).
    bool isSeeking() const { return seekTarget_.has_value(); }
    // Where the user last asked the playhead to be: the newest request's time while it is on its way
    // to the player, else the playhead.
    double askedTime() const { return seekTarget_.value_or(currentTime_.value()); }

private:
    struct SeekMachine;

    dispatch::Dispatcher& dispatcher_;
    dispatch::Published<double> currentTime_;
    dispatch::Published<bool> isPlaying_;
    dispatch::Published<double> duration_;
    dispatch::Published<std::optional<Uuid>> selectedClipId_;
    dispatch::Published<double> zoomLevel_;
    std::shared_ptr<PreviewPlayer> player_;
    dispatch::Subscription timeObserver_;
    dispatch::Subscription rateObserver_;
    SeekRequested onSeekRequested_;
    uint64_t seekRequestSerial_ = 0;
    std::optional<double> seekTarget_;          // the newest request's time until its outcome is reported
    std::shared_ptr<SeekMachine> seekMachine_;  // the only owner; queued work holds it weakly
};

}  // namespace glimra::editor
