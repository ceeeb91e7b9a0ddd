#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/media/file_clocks.h"
#include "platform/media/media_error.h"
#include "platform/media/media_types.h"
#include "platform/media/picture_size_limit.h"

struct AVStream;

namespace glimra::media {

enum class TrackKind { Video, Audio };

struct TrackInfo {
    int streamIndex = -1;  // position among all streams of the file; readers select tracks by it
    TrackKind kind = TrackKind::Video;
    std::string codec;   // short codec name, e.g. "h264", "aac"
    MediaTime start;     // first presentation time (zero when the file does not say)
    MediaTime duration;  // the track's own duration, else the file's

    // Video only.
    PixelSize naturalSize;  // as stored
    // How to show it (see shownTransform): its pixels' shape and its turn; maps {0,0,naturalSize} onto
    // {0,0,displaySize}.
    AffineTransform preferredTransform;
    PixelSize displaySize;        // naturalSize after preferredTransform: the size players show
    double nominalFrameRate = 0;  // frames per second; 0 when unknown

    // Audio only.
    int sampleRate = 0;
    int channels = 0;

    MediaTimeRange timeRange() const { return {start, duration}; }
};

// The sample rates sound is recorded and stored at, from telephone sound to the highest rate studio
// converters run at, and the most channels a sound track may have. A sound track that states a rate
// or a channel count outside them, or a rate its packets' timestamps contradict, cannot be read as
// sound: the probe leaves it out and the audio reader refuses it.
inline constexpr int kLowestSampleRate = 8000;
inline constexpr int kHighestSampleRate = 384000;
inline constexpr int kMostChannels = 64;

bool isReadableSoundFormat(int sampleRate, int channels);

// A sound track left out as one that cannot be read as sound, with what it states.
struct UnreadableSound {
    int streamIndex = -1;
    int sampleRate = 0;
    int channels = 0;
    bool rateContradicted = false;  // the packets' timestamps run at another rate than the one stated
    bool operator==(const UnreadableSound&) const = default;
};

// What caches key probe results on: a file that changed has another size or modification time.
struct FileAttributes {
    int64_t modificationTimeNs = 0;  // since the Unix epoch
    uint64_t size = 0;
    bool operator==(const FileAttributes&) const = default;
};

// Every time of a file (track starts, durations, the readers' frame and sample times) counts from
// the file's time 0: the container's zero, or in formats whose timestamps run on a clock of their
// own (MPEG transport and program streams) the start of its earliest sound or picture track.
struct AssetInfo {
    std::string path;
    std::string containerFormat;  // short demuxer name, e.g. "mov", "matroska"
    // How long the file plays: the length its header states, else its longest track's, else the end
    // of its last packet read from the data. Where the data stops before the stated length (a file
    // cut short), the end of what can be read: as far as its furthest track reads, each track's own
    // duration ending where its data does.
    MediaTime duration;
    // The length the header states, when the file's data ends before it; invalid otherwise.
    MediaTime statedDuration;
    std::vector<TrackInfo> tracks;  // video and audio tracks in stream order; other streams are left out
    // Sound tracks that cannot be read as sound (see kLowestSampleRate), not in `tracks`.
    std::vector<UnreadableSound> unreadableSound;
    FileAttributes file;

    bool endsEarly() const { return statedDuration.isValid(); }

    std::vector<const TrackInfo*> tracksOfKind(TrackKind kind) const;
    const TrackInfo* firstTrack(TrackKind kind) const;
    bool hasVideo() const { return firstTrack(TrackKind::Video) != nullptr; }
    bool hasAudio() const { return firstTrack(TrackKind::Audio) != nullptr; }
};

// Opens a local media file and describes it. Decodes nothing; reads the headers, and where they
// state no length or may overstate it (Matroska and WebM) the packets of the file's last
// megabytes, or of all of a small file. A length that none of the sound and picture tracks reaches
// is not believed. A sound track that runs past the end of the picture (or in a file without
// picture, past a minute) has its packets read through to where the audio reader places its end:
// a break in its clock does not lengthen it (see SoundPlacement); so does one that ends well before
// the picture (in a file without picture, any), which a step back in its clock lengthens. Sound
// tracks that cannot be read as sound are left out (see unreadableSound). A file whose picture and
// sound are all stamped past the length it states is refused with UnplaceableTimestamps, and one
// that states a picture larger than kLargestMoviePicture with PictureTooLarge, before any of its
// pictures is decoded. Where the file's clock breaks (see FileClocks), each track is as long as the
// readers deliver it.
MediaResult<AssetInfo> probeAsset(const std::string& path);

// Where the file's clock breaks (see FileClocks), as probeAsset places its tracks: none for a file
// whose clocks hold or that cannot be read. Files long for their bytes, and files whose picture
// ends well before them, have their packets read through once per program run and state of the file.
FileClocks fileClocks(const std::string& path);

// The picture size a file's headers state beyond kLargestMoviePicture (see picture_size_limit.h),
// as shown, for a file probeAsset refuses with PictureTooLarge: read from the container's header
// and the parameter sets it holds, without a decoder. None when the headers state no such size (a
// file whose packets alone state it) or the file cannot be read.
std::optional<PixelSize> oversizedPicture(const std::string& path);

// Where the file's pictures end, as probeAsset finds its video tracks; invalid for a file without
// picture or one that cannot be read.
MediaTime pictureEnd(const std::string& path);

// Whether a sound track's clock steps back (see SoundPlacement), so that its timestamps do not say
// where a time lies. Where its timestamps end as such a track's do (well before the file's picture,
// or in a file without picture, before the length its header states), its packets are read through;
// false for a file that cannot be read.
bool soundClockStepsBack(const std::string& path, int streamIndex);

// Size and modification time of a local file without opening it as media.
MediaResult<FileAttributes> fileAttributes(const std::string& path);

// The transform a display matrix (nine 16.16 / 2.30 fixed-point values, row-major, as stored in
// movie track headers) describes for a picture of `size`, moved so the result starts at 0,0.
AffineTransform transformFromDisplayMatrix(const int32_t matrix[9], PixelSize size);
// The sample aspect ratios (a pixel's width over its height) a picture is shown stretched by; others
// are taken as square pixels.
inline constexpr double kNarrowestPixels = 0.25;
inline constexpr double kWidestPixels = 4.0;

// How a picture of `size` is shown: stretched across by its pixels' aspect ratio (width over height,
// as players show 1440x1080 at 4:3 as 1920x1080), then turned as its display matrix (null: none)
// says, and moved so the result starts at 0,0.
AffineTransform shownTransform(const int32_t* displayMatrix, PixelSize size, double pixelAspect);
// The same for a video stream: its display matrix, and the sample aspect ratio its container states,
// else the one its codec's headers state.
AffineTransform shownTransform(const AVStream* stream);

// The display matrix for a transform (the inverse of the above up to its translation).
void displayMatrixFromTransform(const AffineTransform& transform, int32_t matrix[9]);

}  // namespace glimra::media
