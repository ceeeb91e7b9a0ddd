#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/media/media_error.h"

namespace glimra::media {

enum class SampleFormat { Float32, Int16 };

struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
    SampleFormat sampleFormat = SampleFormat::Float32;
    bool planar = false;  // one buffer per channel instead of interleaved samples

    int bytesPerSample() const { return sampleFormat == SampleFormat::Float32 ? 4 : 2; }
    bool operator==(const AudioFormat&) const = default;
};

struct AudioReaderOptions {
    int streamIndex = -1;  // an audio track's TrackInfo::streamIndex; -1 picks the first audio track
    AudioFormat format;    // what read() delivers, converted and resampled from the file's audio
};

// Decodes one audio track into PCM of a chosen rate, channel count and layout: channels that name
// their speakers are mixed by speaker, any others (up to kMostChannels) evenly. Keep it open and read
// forward; seek() is exact to the output sample. Times count from the file's time 0, as the
// picture's do (see AssetInfo); a track that starts later is silent until its first sample. Each
// decoded block goes where its timestamp puts it: a gap between blocks is silence of its length where
// the file's picture goes on over it, and a block stamped over the sound before it loses the part it
// repeats; blocks a few milliseconds off follow on directly. A jump past the end of the picture (in a
// file without picture, a long one) is a break in the track's clock: the sound after it follows on
// (see SoundPlacement), so that what a broken file's sound costs is bounded by its packets; where
// the file's clock breaks under picture and sound alike, the sound follows on with the picture (see
// FileClocks). The
// first gap met probes the file for where its picture ends. A track whose header or decoded sound
// states a sample rate or channel count that no recording has (see isReadableSoundFormat) is
// refused with UnreadableSound, so that no buffer or resampling is sized from it. Not thread-safe.
class AudioReader {
public:
    static MediaResult<std::unique_ptr<AudioReader>> open(const std::string& path,
                                                          const AudioReaderOptions& options = {});
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // The next read() starts at `time`.
    MediaError seek(const MediaTime& time);

    // Reads up to maxFrames sample frames into `buffers` (one buffer when interleaved, one per
    // channel when planar). Returns the count written: fewer than asked only at the end, 0 after it.
    MediaResult<int> read(uint8_t* const* buffers, int maxFrames);
    // Interleaved float (options must ask for interleaved Float32).
    MediaResult<int> read(float* interleaved, int maxFrames);
    // Interleaved 16-bit (options must ask for interleaved Int16).
    MediaResult<int> read(int16_t* interleaved, int maxFrames);

    // Time of the next sample read() returns, in the output sample rate.
    MediaTime position() const;
    const AudioFormat& format() const;
    int streamIndex() const;

private:
    struct Impl;
    explicit AudioReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Reads a whole track (or what is left after `from`) as interleaved float. For tests and small files.
MediaResult<std::vector<float>> readAllAudio(const std::string& path, int sampleRate, int channels,
                                             const MediaTime& from = MediaTime::zero());

}  // namespace glimra::media
