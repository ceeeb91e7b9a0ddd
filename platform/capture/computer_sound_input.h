#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/capture/screen_stream.h"
#include "platform/foundation/result.h"

// The computer's sound for the screen streams: the monitor of the sound server's default output,
// as 48 kHz stereo float samples stamped on the monotonic clock by their count (each piece follows
// on from the one before; see SoundClock). The same source serves an X11 and a Wayland session
// alike. A thread of its own waits for the sound, so that the stream's capture thread never does.
// Internal to platform/capture.
//
// Thread: open and destroy on one thread; drain on one thread at a time (the stream's capture
// thread), which is where the outputs run.
namespace glimra::capture::detail {

class ComputerSoundInput {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // Opens the default output's monitor and starts reading it; the error says why it cannot (no
    // sound server).
    static Result<std::unique_ptr<ComputerSoundInput>> open();
    // Stops and joins the reading thread, also when the output plays nothing: its stream is then
    // ended on the sound server, as its read waits for sound until then.
    ~ComputerSoundInput();
    ComputerSoundInput(const ComputerSoundInput&) = delete;
    ComputerSoundInput& operator=(const ComputerSoundInput&) = delete;

    // Hands every sound sample that has arrived so far to `outputs`, in order, and returns how many
    // it handed on; never waits. Stops early once `keepGoing` answers false.
    int drain(const std::vector<ScreenStream::Output>& outputs, const std::function<bool()>& keepGoing);

private:
    struct Impl;
    explicit ComputerSoundInput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::capture::detail
