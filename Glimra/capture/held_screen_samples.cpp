/*
 * Queues stream samples under a byte limit, thinning pictures by doubling the spacing between the
 * numbers that are kept. hold asks makeRoom for space, makeRoom calls thin, and forget keeps the
 * byte and picture totals in step with the queue.
 */
#include "Glimra/capture/held_screen_samples.h"

namespace glimra::capture {

void HeldScreenSamples::hold(const ScreenSample& sample) {
    if (sample.type == ScreenSampleType::audio) {
        if (sample.audio.empty())
            return;
        const auto bytes = static_cast<int64_t>(sample.audio.size() * sizeof(float));
        if (!makeRoom(bytes)) {
            if (sample.sampleRate > 0)
                soundSecondsLeftOut_ += double(sample.audioFrames) / sample.sampleRate;
            return;
        }
        held_.push_back({sample, bytes, -1});
        bytes_ += bytes;
        return;
    }
    if (!sample.image || !sample.presentationTime.isValid())
        return;
    const int64_t number = picturesOffered_++;
    // With a limit of 100 and pictures of 30 bytes, 0, 1 and 2 fit. Picture 3 makes thin drop 1
    // and widen the spacing to 2, so 3 itself is left out; picture 4 then fits.
    const int64_t bytes = int64_t{sample.image.stride()} * sample.image.height();
    // Thinning may widen the spacing, which this picture then has to keep too.
    if (number % keepEvery_ != 0 || !makeRoom(bytes) || number % keepEvery_ != 0) {
        ++picturesLeftOut_;
        return;
    }
    held_.push_back({sample, bytes, number});
    bytes_ += bytes;
    ++pictures_;
}

void HeldScreenSamples::popFront() {
    // The totals are lowered first, because the reference is dead after the pop.
    forget(held_.front());
    held_.pop_front();
}

void HeldScreenSamples::clear() {
    held_.clear();
    bytes_ = 0;
    pictures_ = 0;
}

bool HeldScreenSamples::makeRoom(int64_t bytes) {
    while (bytes_ + bytes > byteLimit_) {
        if (pictures_ < 2)
            return false;
        thin();
    }
    return true;
}

void HeldScreenSamples::thin() {
    keepEvery_ *= 2;
    for (auto held = held_.begin(); held != held_.end();) {
        // Sound has number -1, and -1 % 2 is -1 in C++, so without the first test thinning would
        // erase sound.
        if (held->number > 0 && held->number % keepEvery_ != 0) {
            forget(*held);
            ++picturesLeftOut_;
            held = held_.erase(held);
        } else {
            ++held;
        }
    }
}

void HeldScreenSamples::forget(const Held& held) {
    bytes_ -= held.bytes;
    if (held.number >= 0)
        --pictures_;
}

}  // namespace glimra::capture
