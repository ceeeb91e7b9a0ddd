/*
 * Renders a composition's audio block by block: each track is read into per-channel buffers,
 * scaled by its volume, passed through its tap and added to the interleaved output. All positions
 * are whole sample frames at the output rate, and position_ is the one clock the tracks share.
 * Readers stay open between blocks and remember the sample they will deliver next, so steady
 * playback reads on without seeking. A new mix is only parked by the setter and is taken over at
 * the start of the next block.
 */
#include "platform/composition/audio_renderer.h"

#include <algorithm>
#include <cstring>

namespace glimra::composition {
namespace {

// A time in whole sample frames, rounded to the nearest.
int64_t toSamples(const MediaTime& time, int sampleRate) {
    return time.convertedTo(sampleRate).value;
}

}  // namespace

AudioRenderer::AudioRenderer(std::shared_ptr<const Composition> composition, std::shared_ptr<const AudioMix> mix,
                             AudioRenderFormat format, std::shared_ptr<MediaSources> sources)
    : composition_(std::move(composition)), format_(format), sources_(std::move(sources)), pendingMix_(std::move(mix)) {
    if (!sources_)
        sources_ = MediaSources::standard();
    // At least one channel and a rate of 1, since the rate is the timescale of each time made here
    // and the buffers are sized by channel.
    format_.sampleRate = std::max(1, format_.sampleRate);
    format_.channels = std::max(1, format_.channels);
    trackBuffers_.resize(format_.channels);
}

AudioRenderer::~AudioRenderer() {
    // An empty keep set releases every tap.
    releaseTaps({});
}

void AudioRenderer::setAudioMix(std::shared_ptr<const AudioMix> mix) {
    std::lock_guard lock(mixMutex_);
    pendingMix_ = std::move(mix);
    mixChanged_ = true;
}

void AudioRenderer::seek(const MediaTime& time) {
    // An invalid or negative time becomes 0. Only the position changes here; renderTrack notices
    // that a reader stands elsewhere and seeks it then.
    position_ = time.isValid() ? std::max<int64_t>(0, toSamples(time, format_.sampleRate)) : 0;
}

void AudioRenderer::releaseTaps(const std::set<AudioProcessingTap*>& keep) {
    for (auto it = taps_.begin(); it != taps_.end();) {
        // A tap that is also in the new mix stays prepared, so its running state carries over the
        // change without a break.
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        it->second->unprepare();
        it->second->finalize();
        it = taps_.erase(it);
    }
}

void AudioRenderer::adoptMix() {
    {
        // The lock covers only the pointer's handover, so setAudioMix never waits for the taps'
        // own init and prepare below.
        std::lock_guard lock(mixMutex_);
        if (!mixChanged_)
            return;
        mix_ = pendingMix_;
        mixChanged_ = false;
    }
    std::set<AudioProcessingTap*> wanted;
    if (mix_)
        for (const auto& input : mix_->inputs)
            if (input.tap)
                wanted.insert(input.tap.get());
    releaseTaps(wanted);
    if (!mix_)
        return;
    for (const auto& input : mix_->inputs) {
        // Skips taps kept from the old mix, and a tap that two inputs share, which must be
        // initialised only once.
        if (!input.tap || taps_.count(input.tap.get()))
            continue;
        input.tap->init();
        input.tap->prepare(format_.sampleRate, format_.channels);
        taps_.emplace(input.tap.get(), input.tap);
    }
}

Status AudioRenderer::render(float* interleaved, int frames) {
    if (frames <= 0)
        return {};
    adoptMix();
    const int channels = format_.channels;
    std::fill(interleaved, interleaved + static_cast<size_t>(frames) * channels, 0.0f);
    // Buffers only grow, so they can be longer than this block; the loops go by frames, not by
    // size.
    for (auto& buffer : trackBuffers_)
        if (static_cast<int>(buffer.size()) < frames)
            buffer.resize(frames);

    Status status;
    for (const CompositionTrack* track : composition_->tracksOfType(MediaType::Audio)) {
        const AudioMixInput* input = mix_ ? mix_->input(track->id) : nullptr;
        Status rendered = renderTrack(*track, input, frames);
        // The first error is the one returned, but the other tracks are still mixed.
        if (!rendered && status)
            status = rendered;
        for (int c = 0; c < channels; ++c) {
            const float* source = trackBuffers_[c].data();
            float* out = interleaved + c;
            // With two channels, frame 3 of channel 1 goes to interleaved[1 + 3 * 2], which is
            // sample 7. Sums are not limited to the range -1 to 1.
            for (int i = 0; i < frames; ++i)
                out[static_cast<size_t>(i) * channels] += source[i];
        }
    }
    // Moves on after an error too, so a broken source does not hold up the timeline.
    position_ += frames;
    return status;
}

Status AudioRenderer::renderTrack(const CompositionTrack& track, const AudioMixInput* input, int frames) {
    const int channels = format_.channels;
    const int rate = format_.sampleRate;
    for (int c = 0; c < channels; ++c)
        std::fill_n(trackBuffers_[c].data(), frames, 0.0f);

    const int64_t blockStart = position_, blockEnd = position_ + frames;
    // Gaps and what lies past the end of a file are silence the track delivers; a part that could not
    // be read ends what was delivered.
    int delivered = frames;
    Status status;
    for (const Segment& segment : track.segments) {
        // Both ends are rounded from absolute times, not start plus rounded length, so segments
        // that touch share the same frame boundary, with no gap or overlap.
        const int64_t segmentStart = toSamples(segment.targetStart, rate);
        const int64_t segmentEnd = toSamples(segment.targetRange().end(), rate);
        const int64_t from = std::max(blockStart, segmentStart), to = std::min(blockEnd, segmentEnd);
        if (from >= to)
            continue;

        // Segments of one track that use the same file and stream share a reader. A failed open
        // stores none, so the next block that needs it tries again.
        auto key = std::make_tuple(track.id, segment.sourcePath, segment.sourceTrack);
        auto found = readers_.find(key);
        if (found == readers_.end()) {
            media::AudioReaderOptions options;
            options.streamIndex = segment.sourceTrack;
            options.format = {rate, channels, media::SampleFormat::Float32, true};
            auto opened = sources_->openAudio(segment.sourcePath, options);
            ++opens_;
            if (!opened) {
                delivered = std::min(delivered, static_cast<int>(from - blockStart));
                if (status)
                    status = Error{std::string("Could not open the audio of ") + segment.sourcePath + ": " +
                                   media::errorText(opened.error())};
                continue;
            }
            found = readers_.emplace(key, Source{std::move(opened.value()), -1}).first;
        }
        Source& source = found->second;
        // For a block at frame 48000 and a segment that starts at 47900 with its source at 0, from
        // is 48000 and the source sample is 100.
        const int64_t sourceSample = toSamples(segment.sourceRange.start, rate) + (from - segmentStart);
        if (source.nextSample != sourceSample) {
            // Only needed after a jump: a seek, a cut, a short read or an earlier failure, which
            // leaves -1 here.
            if (const media::MediaError e = source.reader->seek(MediaTime{sourceSample, rate});
                e != media::MediaError::None) {
                source.nextSample = -1;
                delivered = std::min(delivered, static_cast<int>(from - blockStart));
                if (status)
                    status = Error{std::string("Could not seek in the audio of ") + segment.sourcePath + ": " +
                                   media::errorText(e)};
                continue;
            }
            source.nextSample = sourceSample;
        }
        const int offset = static_cast<int>(from - blockStart);
        const int count = static_cast<int>(to - from);
        std::vector<uint8_t*> pointers(channels);
        for (int c = 0; c < channels; ++c)
            pointers[c] = reinterpret_cast<uint8_t*>(trackBuffers_[c].data() + offset);
        auto read = source.reader->read(pointers.data(), count);
        if (!read) {
            source.nextSample = -1;
            // The end of the file is no error: the buffer was cleared beforehand, so the rest
            // stays silent and still counts as delivered.
            if (read.error() != media::MediaError::EndOfStream) {
                delivered = std::min(delivered, offset);
                if (status)
                    status = Error{std::string("Could not decode the audio of ") + segment.sourcePath + ": " +
                                   media::errorText(read.error())};
            }
            continue;
        }
        source.nextSample += *read;
    }

    if (input && input->volume.hasKeys()) {
        // The gain is looked up for every frame in composition time, so a ramp runs smoothly
        // across block borders.
        for (int i = 0; i < frames; ++i) {
            const float gain = input->volume.valueAt(MediaTime{blockStart + i, rate});
            if (gain == 1.0f)
                continue;
            for (int c = 0; c < channels; ++c)
                trackBuffers_[c][i] *= gain;
        }
    }
    // The tap works in place on the buffers that render() adds up afterwards. It is called for
    // blocks without any segment too, and then gets silence. The pointers are valid for this call
    // only.
    if (input && input->tap) {
        std::vector<float*> pointers(channels);
        for (int c = 0; c < channels; ++c)
            pointers[c] = trackBuffers_[c].data();
        TapBuffer buffer{pointers.data(), channels, frames, delivered, MediaTime{blockStart, rate}};
        input->tap->process(buffer);
    }
    return status;
}

}  // namespace glimra::composition
