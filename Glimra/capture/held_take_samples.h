#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/asset_writer.h"

// The pictures and sound a take receives while its writer is being made, held in the order they
// came until they go into the writer at their own times. What comes beyond the bound is left out
// and counted by kind.
//
// Thread: not locked; its owner serialises the calls.
namespace glimra::capture {

class HeldTakeSamples {
public:
    // About a second of a phone's 1080 x 1920 pictures; making a writer waits for no disk.
    static constexpr int64_t kDefaultMaxBytes = int64_t{256} << 20;

    explicit HeldTakeSamples(int64_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}

    // Holds a reference to the picture, shown from its own presentation time: its pixels are not
    // copied, so it must not be drawn into afterwards.
    void holdPicture(const graphics::Frame& picture);
    // Holds a copy of `frames` interleaved sample frames of `channels` channels at `sampleRate`,
    // starting at `time`.
    void holdSound(const float* interleaved, int frames, int channels, int sampleRate, const MediaTime& time);
    // Appends everything held to `writer`, in the order it came, and lets it go.
    void appendTo(media::AssetWriter& writer);

    int64_t picturesLeftOut() const { return picturesLeftOut_; }
    double soundSecondsLeftOut() const { return soundSecondsLeftOut_; }
    // The window's sentence about what was left out of `fileName`; none when nothing was.
    std::optional<std::string> leftOutMessage(const std::string& fileName) const;

private:
    struct Sample {
        graphics::Frame picture;   // null for sound
        std::vector<float> sound;  // interleaved
        int soundFrames = 0;
        MediaTime time;
    };
    bool fits(int64_t bytes);

    const int64_t maxBytes_;
    std::deque<Sample> held_;
    int64_t heldBytes_ = 0;
    int64_t picturesLeftOut_ = 0;
    double soundSecondsLeftOut_ = 0;
};

}  // namespace glimra::capture
