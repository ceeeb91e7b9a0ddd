#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/asset_writer.h"

// The pictures and sound a take receives while its writer is being made, held in the order they
// came until they go into the writer at their own times, within a bound in bytes. Where the next one
// would not fit, every other picture held goes and the pictures that come later are kept at that
// spacing, again as often as needed: the wait stays covered from its first picture, which always
// stays, to its last, more thinly. Sound is left out only where the pictures cannot be thinned any
// further. What goes is counted, by kind.
//
// A held picture is a reference, not a copy: each picture a source delivers is a frame of its own
// until its last reference ends (a pool takes it back only then), so holding it keeps it as it was.
//
// Thread: any, one call at a time (not locked; its owner serialises the calls).
namespace glimra::capture {

class HeldTakeSamples {
public:
    // What may wait for a writer at most: half a second of 1080p at 60 pictures a second, about a
    // second of a phone's 1080 x 1920 pictures, eight 4K pictures.
    static constexpr int64_t kDefaultMaxBytes = int64_t{256} << 20;

    // One held sample: a picture, or sound.
    struct Sample {
        graphics::Frame picture;   // null for sound
        std::vector<float> sound;  // interleaved
        int soundFrames = 0;
        MediaTime time;
    };

    explicit HeldTakeSamples(int64_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}

    // Holds a reference to `picture`, shown from `time` (its own presentation time when invalid),
    // unless it is left out. A null picture, or one without a time, is not held.
    void holdPicture(const graphics::Frame& picture, const MediaTime& time = MediaTime::invalid());
    // Holds a copy of `frames` interleaved sample frames of `channels` channels at `sampleRate`,
    // starting at `time`, unless it is left out. Sound without samples is not held.
    void holdSound(const float* interleaved, int frames, int channels, int sampleRate, const MediaTime& time);

    bool empty() const { return held_.empty(); }
    // The oldest sample held; only when not empty.
    const Sample& front() const { return held_.front().sample; }
    void popFront();
    // Forgets what is held, without counting it as left out; what comes next is held from nothing.
    void clear();
    // Hands everything held, oldest first, to `write` (which gives it to `writer`) once `writer` is
    // ready for its kind, waiting until `readyBy` at the most (the writer then refuses and counts
    // what it cannot take). The owner's `lock` is let go while it waits, so that what comes meanwhile
    // is held behind and handed over too.
    template <typename Write>
    void handOver(const media::AssetWriter& writer, std::unique_lock<std::mutex>& lock,
                  std::chrono::steady_clock::time_point readyBy, const Write& write) {
        while (!empty()) {
            const Sample sample = front();
            popFront();
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(readyBy - std::chrono::steady_clock::now());
            lock.unlock();
            (void)writer.waitForReadiness(sample.picture ? media::TrackKind::Video : media::TrackKind::Audio,
                                          std::max(left, std::chrono::milliseconds(0)));
            lock.lock();
            write(sample);
        }
    }

    // Whether a picture is held.
    bool holdsPicture() const { return pictures_ > 0; }
    // Pictures and seconds of sound left out for the bound.
    int64_t picturesLeftOut() const { return leftOut_.pictures; }
    double soundSecondsLeftOut() const { return leftOut_.soundSeconds; }
    // The window's sentence about what the take at `path` lost while `writer` and its file were
    // being made (samplesLeftOutMessage): what was left out here and what the writer left out; none
    // when nothing was.
    std::optional<std::string> leftOutMessage(const media::AssetWriter& writer, const std::string& path) const;

private:
    struct Held {
        Sample sample;
        int64_t bytes = 0;
        int64_t number = -1;  // a picture's place among those offered; -1 for sound
    };

    // Thins the pictures until `bytes` more fit; false where only one picture is left to thin.
    bool makeRoom(int64_t bytes);
    void thin();
    void forget(const Held& held);

    const int64_t maxBytes_;
    std::deque<Held> held_;
    int64_t bytes_ = 0;
    int64_t pictures_ = 0;
    int64_t picturesOffered_ = 0;
    int64_t keepEvery_ = 1;  // of the pictures offered, each keepEvery_-th is kept
    media::LeftOutSamples leftOut_;
};

}  // namespace glimra::capture
