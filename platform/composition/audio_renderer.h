#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/composition/audio_mix.h"
#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"

namespace glimra::composition {

struct AudioRenderFormat {
    int sampleRate = 48000;
    int channels = 2;
};

// Mixes the audio tracks of a composition into interleaved float at one rate and channel count.
// Per track: each segment's source audio is decoded and resampled, placed at its target time,
// scaled by the track's volume, handed to the track's tap, and summed into the output. Time not
// covered by a segment is silence. Pulled block by block: render() continues where the last call
// ended, seek() moves the read position.
//
// render() and seek() belong to one thread at a time; setAudioMix() may come from any thread and
// takes effect with the next block.
class AudioRenderer {
public:
    AudioRenderer(std::shared_ptr<const Composition> composition, std::shared_ptr<const AudioMix> mix,
                  AudioRenderFormat format = {}, std::shared_ptr<MediaSources> sources = {});
    // Unprepares and finalizes the taps it used.
    ~AudioRenderer();
    AudioRenderer(const AudioRenderer&) = delete;
    AudioRenderer& operator=(const AudioRenderer&) = delete;

    void setAudioMix(std::shared_ptr<const AudioMix> mix);
    void seek(const MediaTime& time);
    // Fills frames * channels interleaved samples and moves the position on.
    Status render(float* interleaved, int frames);

    MediaTime position() const { return {position_, format_.sampleRate}; }
    const AudioRenderFormat& format() const { return format_; }
    int decoderOpenCount() const { return opens_.load(); }

private:
    struct Source {
        std::unique_ptr<media::AudioReader> reader;
        int64_t nextSample = -1;  // the source sample the reader delivers next; -1 when unknown
    };

    Status renderTrack(const CompositionTrack& track, const AudioMixInput* input, int frames);
    void adoptMix();
    void releaseTaps(const std::set<AudioProcessingTap*>& keep);

    std::shared_ptr<const Composition> composition_;
    AudioRenderFormat format_;
    std::shared_ptr<MediaSources> sources_;

    std::mutex mixMutex_;
    std::shared_ptr<const AudioMix> pendingMix_;
    bool mixChanged_ = true;
    std::shared_ptr<const AudioMix> mix_;
    std::map<AudioProcessingTap*, std::shared_ptr<AudioProcessingTap>> taps_;  // initialised and prepared

    std::map<std::tuple<TrackId, std::string, int>, Source> readers_;  // per track, so tracks never fight over one
    int64_t position_ = 0;                                             // in output sample frames
    std::vector<std::vector<float>> trackBuffers_;                     // one per channel
    std::atomic<int> opens_{0};
};

}  // namespace glimra::composition
