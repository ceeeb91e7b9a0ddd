#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/dispatcher.h"

namespace glimra::audio {

// Interleaved 32-bit float.
struct AudioOutputFormat {
    int sampleRate = 48000;
    int channels = 2;
};

// Somewhere to play audio. The output pulls: it calls the render callback, on a thread of its
// own, whenever it wants more frames. framesPlayed() is the master clock of playback: how many
// frames have actually been heard since start() or the last flush().
class AudioOutput {
public:
    // Fills frames * channels interleaved samples.
    using RenderCallback = std::function<void(float* interleaved, int frames)>;

    virtual ~AudioOutput() = default;
    virtual const AudioOutputFormat& format() const = 0;
    // Starts pulling (paused outputs stay silent until setPaused(false)).
    virtual bool start(RenderCallback render) = 0;
    virtual void stop() = 0;
    virtual void setPaused(bool paused) = 0;
    // Drops audio that was pulled but not heard yet and restarts the frame count at zero.
    virtual void flush() = 0;
    virtual int64_t framesPlayed() const = 0;
};

// An output that "plays" in step with a clock and keeps what it heard: for tests and for running
// without a sound server. It pulls lazily, when framesPlayed() or pump() is called, so with a
// manual clock everything happens on the caller's thread.
class MemoryAudioOutput final : public AudioOutput {
public:
    MemoryAudioOutput(const dispatch::Clock& clock, AudioOutputFormat format = {}, bool keepSamples = true);

    const AudioOutputFormat& format() const override { return format_; }
    bool start(RenderCallback render) override;
    void stop() override;
    void setPaused(bool paused) override;
    void flush() override;
    int64_t framesPlayed() const override;

    // Pulls what the clock says has been played by now.
    void pump() const { (void)framesPlayed(); }
    std::vector<float> samples() const;  // everything pulled since the last clearSamples()
    void clearSamples();
    int64_t framesPulled() const;

private:
    int64_t elapsedFramesLocked() const;

    const dispatch::Clock& clock_;
    AudioOutputFormat format_;
    bool keepSamples_;
    mutable std::mutex mutex_;
    RenderCallback render_;
    bool running_ = false;
    bool paused_ = true;
    dispatch::Duration resumedAt_{};
    int64_t playedBeforeResume_ = 0;
    mutable int64_t pulled_ = 0;
    mutable int64_t totalPulled_ = 0;
    mutable std::vector<float> samples_;
    mutable std::vector<float> scratch_;
};

}  // namespace glimra::audio
