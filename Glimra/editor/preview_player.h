#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/dispatch/published.h"
#include "platform/foundation/media_time.h"

// The preview's media player as the editor's player model drives it. The live preview wraps the
// platform's player in it; tests use a fake that completes seeks when told to.
//
// Thread: main, for every call. Seek completions and rate notifications may arrive on any thread;
// receivers hop to their own queue before touching state.
namespace glimra::editor {

class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;

    // Moves the player to `time`, landing anywhere within `tolerance` before or after it. The
    // completion is called once, with true when the seek finished and false when it was
    // interrupted (by a later seek or a new item).
    virtual void seek(MediaTime time, MediaTime tolerance, std::function<void(bool finished)> completion) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The playback rate: 0 paused, 1 playing at normal speed.
    virtual double rate() const = 0;
    // Calls `changed` after each change of the rate (not with the current one). Ends with the token.
    virtual dispatch::Subscription observeRate(std::function<void()> changed) = 0;

    // Whether an item is loaded; the forward buffer belongs to the item.
    virtual bool hasCurrentItem() const = 0;
    // How far the current item buffers ahead, seconds.
    virtual double preferredForwardBufferDuration() const = 0;
    virtual void setPreferredForwardBufferDuration(double seconds) = 0;
    // Nothing: the system's default output.
    virtual void setAudioOutputDevice(std::optional<std::string> deviceUID) = 0;
};

}  // namespace glimra::editor
