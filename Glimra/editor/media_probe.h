#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Glimra/model/geometry.h"
#include "Glimra/model/source_info.h"
#include "platform/foundation/media_time.h"
#include "platform/media/asset_probe.h"
#include "platform/media/media_types.h"

// What the editor's media intake learns about a movie file before it places clips: its length and
// the size its picture shows at. One look reads the file's headers only.
//
// Thread: any (the rules are pure; a probe may be called from any one thread at a time).
namespace glimra::editor {

// Shorter lengths than this, and this one, are no length at all, seconds.
inline constexpr double kShortestValidDuration = 0.0001;

// Whether a length in seconds is one the intake accepts: finite, above 0.0001 and at most twelve
// hours (exactly twelve hours included).
bool isValidMediaDuration(double seconds);
// The time in seconds when it is a valid time whose length the intake accepts.
std::optional<double> validDurationSeconds(const MediaTime& time);
// The time in seconds when it is a valid, finite time longer than a project holds (twelve hours).
std::optional<double> overlongSeconds(const MediaTime& time);

// The size a picture shows at: its size after the display transform, unless the transform made a
// side 0, in which case the stored size stands.
model::Size displayedPictureSize(media::PixelSize stored, media::PixelSize transformed);

// One look at a media file.
struct MediaFacts {
    std::optional<double> validDuration;  // the file's length, else its first video track's, when valid
    model::Size displaySize;              // of the first video track; zero without one
    std::optional<std::string> failure;   // why the file could not be read; none when it was read
    bool hasPicture = true;               // false for a file read whole that holds no video track
    // The length the file's header states, when its data ends before it (a file cut short, whose
    // validDuration is then the length that can be read); none otherwise.
    std::optional<double> statedDuration;
    // Why the file's sound is left out, when it has a picture and a sound track that cannot be read
    // as sound ("Its sound cannot be read: it states a sample rate of 1 Hz."); a file without picture
    // whose only sound is such fails with that reason.
    std::optional<std::string> soundLeftOut;
    // The file's length in seconds when it reads but is longer than a project holds (then
    // validDuration is none); none otherwise.
    std::optional<double> overlongDuration;

    bool operator==(const MediaFacts&) const = default;
};

// The source description of a file for the track it will feed: zero-sized when the file has no
// picture or could not be read.
model::SourceInfo sourceInfoFrom(const MediaFacts& facts, model::TrackType trackType);

// What one look at the file at `path` tells, from the media layer's description of it or the reason
// it gave none (`asset`, as probeAsset gives it): a failure is worded as the import says it, the
// file's size and stated picture size looked up at `path` for that ("The file is empty.", "Its
// picture of 16240 × 16240 pixels is larger than ...").
MediaFacts mediaFactsFrom(const std::string& path, const media::MediaResult<media::AssetInfo>& asset);

// How the intake looks at files. The application uses the file probe; tests script the answers.
class MediaProbe {
public:
    virtual ~MediaProbe() = default;
    // Whether a file exists at the local path.
    virtual bool fileExists(const std::string& path) = 0;
    // Opens the local file once and describes it. Never throws.
    virtual MediaFacts probe(const std::string& path) = 0;
};

// The probe on real files: reads their headers through the media layer.
std::shared_ptr<MediaProbe> makeFileMediaProbe();

}  // namespace glimra::editor
