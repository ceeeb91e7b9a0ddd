#include "Glimra/capture/held_take_samples.h"

#include <cstdio>

namespace glimra::capture {

bool HeldTakeSamples::fits(int64_t bytes) {
    if (heldBytes_ + bytes > maxBytes_)
        return false;
    heldBytes_ += bytes;
    return true;
}

void HeldTakeSamples::holdPicture(const graphics::Frame& picture) {
    if (!picture)
        return;
    if (!fits(int64_t{picture.stride()} * picture.height())) {
        ++picturesLeftOut_;
        return;
    }
    held_.push_back({picture, {}, 0, picture.presentationTime()});
}

void HeldTakeSamples::holdSound(const float* interleaved, int frames, int channels, int sampleRate,
                                const MediaTime& time) {
    if (frames <= 0 || channels <= 0)
        return;
    const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (!fits(static_cast<int64_t>(values * sizeof(float)))) {
        if (sampleRate > 0)
            soundSecondsLeftOut_ += double(frames) / sampleRate;
        return;
    }
    held_.push_back({{}, std::vector<float>(interleaved, interleaved + values), frames, time});
}

void HeldTakeSamples::appendTo(media::AssetWriter& writer) {
    for (const Sample& sample : held_) {
        if (sample.picture)
            (void)writer.appendVideo(sample.picture, sample.time);
        else
            (void)writer.appendAudio(sample.sound.data(), sample.soundFrames, sample.time);
    }
    held_.clear();
    heldBytes_ = 0;
}

std::optional<std::string> HeldTakeSamples::leftOutMessage(const std::string& fileName) const {
    if (picturesLeftOut_ == 0 && soundSecondsLeftOut_ <= 0)
        return std::nullopt;
    char sound[32];
    std::snprintf(sound, sizeof sound, "%.1f", soundSecondsLeftOut_);
    return "The take file " + fileName + " was slow to start: " + std::to_string(picturesLeftOut_) + " pictures and " +
           sound + " s of sound were left out while it was being made.";
}

}  // namespace glimra::capture
