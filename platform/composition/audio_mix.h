#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/composition/composition.h"
#include "platform/composition/timed_value.h"
#include "platform/foundation/media_time.h"

namespace glimra::composition {

// The block of one track's audio a tap works on: non-interleaved float, one buffer per channel.
struct TapBuffer {
    float* const* channels = nullptr;
    int channelCount = 0;
    int frameCapacity = 0;  // frames each buffer holds
    // Frames of the track the engine delivered, source audio and the silence of gaps alike; fewer
    // than the capacity only when part of a source could not be read (the rest is silence).
    int framesDelivered = 0;
    MediaTime time;  // composition time of the first frame
};

// Processes one audio track's samples in place, after its volume and before the mix.
//
// Lifecycle as the engine drives it: init() once when a renderer takes the tap; prepare() with
// the format before the first process(); process() per block; unprepare() when the renderer stops
// or changes format (prepare() follows again before more audio); finalize() when the renderer
// lets go. The format is always non-interleaved 32-bit float. The engine makes one call at a
// time per tap, even when several renderers share it (the tap's own lock sees to that), so
// subclasses need no locking of their own for state that only these calls touch.
class AudioProcessingTap {
public:
    virtual ~AudioProcessingTap() = default;

    void init() {
        std::lock_guard lock(mutex_);
        onInit();
    }
    void prepare(int sampleRate, int channels) {
        std::lock_guard lock(mutex_);
        if (prepared_)
            onUnprepare();
        prepared_ = true;
        onPrepare(sampleRate, channels);
    }
    void process(TapBuffer& buffer) {
        std::lock_guard lock(mutex_);
        if (prepared_)
            onProcess(buffer);
    }
    void unprepare() {
        std::lock_guard lock(mutex_);
        if (prepared_)
            onUnprepare();
        prepared_ = false;
    }
    void finalize() {
        std::lock_guard lock(mutex_);
        onFinalize();
    }

protected:
    virtual void onInit() {}
    virtual void onPrepare(int /*sampleRate*/, int /*channels*/) {}
    virtual void onProcess(TapBuffer& buffer) = 0;
    virtual void onUnprepare() {}
    virtual void onFinalize() {}

private:
    std::mutex mutex_;
    bool prepared_ = false;
};

// How one audio track enters the mix.
struct AudioMixInput {
    TrackId trackId = kInvalidTrackId;
    TimedValue<float> volume{1.0f};
    std::shared_ptr<AudioProcessingTap> tap;
};

// Per-track volume and taps. Tracks without an input play at volume 1 without a tap.
struct AudioMix {
    std::vector<AudioMixInput> inputs;

    const AudioMixInput* input(TrackId id) const {
        for (const auto& i : inputs)
            if (i.trackId == id)
                return &i;
        return nullptr;
    }
    AudioMixInput& inputFor(TrackId id) {
        for (auto& i : inputs)
            if (i.trackId == id)
                return i;
        inputs.push_back({id, TimedValue<float>{1.0f}, nullptr});
        return inputs.back();
    }
};

}  // namespace glimra::composition
