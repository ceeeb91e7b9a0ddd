#pragma once

#include <cstdint>
#include <deque>

#include "platform/capture/screen_stream.h"

// The samples of a screen stream that wait for their movie writer, in the order they came, within a
// bound in bytes. Where the next one would not fit, every other picture held goes and the pictures
// that come later are kept at that spacing, again as often as needed: the wait stays covered from its
// first picture, which always stays, to its last, more thinly. Sound is left out only where the
// pictures cannot be thinned any further. What goes is counted, by kind.
//
// A held picture shares the stream's pixels: each picture a stream delivers is a frame of its own
// until its last reference ends (a pool takes it back only then), so holding it keeps it as it was.
//
// Thread: any, one call at a time (its owner's lock).
namespace glimra::capture {

class HeldScreenSamples {
public:
    explicit HeldScreenSamples(int64_t byteLimit) : byteLimit_(byteLimit) {}

    // Holds a copy of `sample` (its picture shared) unless it is left out. Screen samples without a
    // picture or a time, and sound without samples, are not held.
    void hold(const ScreenSample& sample);

    bool empty() const { return held_.empty(); }
    // The oldest sample held; only when not empty.
    const ScreenSample& front() const { return held_.front().sample; }
    void popFront();
    // Forgets what is held, without counting it as left out.
    void clear();

    // Whether a picture is held.
    bool holdsPicture() const { return pictures_ > 0; }
    int64_t bytes() const { return bytes_; }
    // Pictures and seconds of sound left out for the bound.
    int64_t picturesLeftOut() const { return picturesLeftOut_; }
    double soundSecondsLeftOut() const { return soundSecondsLeftOut_; }

private:
    struct Held {
        ScreenSample sample;
        int64_t bytes = 0;
        int64_t number = -1;  // a picture's place among those offered; -1 for sound
    };

    // Thins the pictures until `bytes` more fit; false where only one picture is left to thin.
    bool makeRoom(int64_t bytes);
    void thin();
    void forget(const Held& held);

    const int64_t byteLimit_;
    std::deque<Held> held_;
    int64_t bytes_ = 0;
    int64_t pictures_ = 0;
    int64_t picturesOffered_ = 0;
    int64_t keepEvery_ = 1;  // of the pictures offered, each keepEvery_-th is kept
    int64_t picturesLeftOut_ = 0;
    double soundSecondsLeftOut_ = 0;
};

}  // namespace glimra::capture
