/*
 * Queues pictures and sound for a writer that is not ready yet, within a byte limit. Both hold
 * methods go through makeRoom, which thins only pictures; forget takes each removed sample out of
 * the totals. leftOut_ gathers the losses, and leftOutMessage joins them with the writer's own.
 */
#include "Glimra/capture/held_take_samples.h"

#include "platform/capture/capture_outputs.h"

namespace glimra::capture {

void HeldTakeSamples::holdPicture(const graphics::Frame& picture, const MediaTime& time) {
    const MediaTime at = time.isValid() ? time : (picture ? picture.presentationTime() : time);
    if (!picture || !at.isValid())
        return;
    // Every valid picture takes a number, even one then left out, so the spacing follows what the
    // source delivered and not what is held.
    const int64_t number = picturesOffered_++;
    const int64_t bytes = int64_t{picture.stride()} * picture.height();
    // Thinning may widen the spacing, which this picture then has to keep too.
    if (number % keepEvery_ != 0 || !makeRoom(bytes) || number % keepEvery_ != 0) {
        ++leftOut_.pictures;
        return;
    }
    held_.push_back({{picture, {}, 0, at}, bytes, number});
    bytes_ += bytes;
    ++pictures_;
}

void HeldTakeSamples::holdSound(const float* interleaved, int frames, int channels, int sampleRate,
                                const MediaTime& time) {
    if (frames <= 0 || channels <= 0)
        return;
    const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    const auto bytes = static_cast<int64_t>(values * sizeof(float));
    if (!makeRoom(bytes)) {
        if (sampleRate > 0)
            leftOut_.soundSeconds += double(frames) / sampleRate;
        return;
    }
    held_.push_back({{{}, std::vector<float>(interleaved, interleaved + values), frames, time}, bytes, -1});
    bytes_ += bytes;
}

void HeldTakeSamples::popFront() {
    forget(held_.front());
    held_.pop_front();
}

void HeldTakeSamples::clear() {
    held_.clear();
    bytes_ = 0;
    pictures_ = 0;
    // Numbering restarts at 0, which is a multiple of any spacing, so the next picture passes the
    // spacing test. The counts in leftOut_ stay for the message.
    picturesOffered_ = 0;
    keepEvery_ = 1;
}

std::optional<std::string> HeldTakeSamples::leftOutMessage(const media::AssetWriter& writer,
                                                           const std::string& path) const {
    // The sums are made in a local copy, so asking twice does not count the losses twice.
    media::LeftOutSamples left = writer.leftOutWhileFileWasMade();
    left.pictures += leftOut_.pictures;
    left.soundSeconds += leftOut_.soundSeconds;
    return samplesLeftOutMessage(left, path);
}

bool HeldTakeSamples::makeRoom(int64_t bytes) {
    // One pass may drop nothing: with pictures 0 and 4 held, spacings 2 and 4 keep both and only 8
    // drops picture 4. With two pictures held, one number is above 0, so doubling reaches it in
    // the end.
    while (bytes_ + bytes > maxBytes_) {
        if (pictures_ < 2)
            return false;
        thin();
    }
    return true;
}

void HeldTakeSamples::thin() {
    keepEvery_ *= 2;
    for (auto held = held_.begin(); held != held_.end();) {
        if (held->number > 0 && held->number % keepEvery_ != 0) {
            forget(*held);
            ++leftOut_.pictures;
            held = held_.erase(held);
        } else {
            ++held;
        }
    }
}

void HeldTakeSamples::forget(const Held& held) {
    bytes_ -= held.bytes;
    if (held.number >= 0)
        --pictures_;
}

}  // namespace glimra::capture
