/*
 * Turns the media layer's description of a file, or the error it gave instead, into the facts
 * clips are placed by. The file probe passes both to mediaFactsFrom, which settles failures first,
 * then the length, the picture size and an early end of the data. The duration helpers sort a time
 * into valid, overlong or neither, and no state is kept between looks.
 */
#include "Glimra/editor/media_probe.h"

#include <cmath>
#include <cstdlib>

#include "Glimra/editor/imported_file_check.h"
#include "Glimra/model/timeline_time.h"
#include "platform/media/asset_probe.h"

namespace glimra::editor {

bool isValidMediaDuration(double seconds) {
    return std::isfinite(seconds) && seconds > kShortestValidDuration && seconds <= model::kMaxTimelineSeconds;
}

std::optional<double> validDurationSeconds(const MediaTime& time) {
    if (!time.isValid())
        return std::nullopt;
    const double seconds = time.seconds();
    if (!isValidMediaDuration(seconds))
        return std::nullopt;
    return seconds;
}

std::optional<double> overlongSeconds(const MediaTime& time) {
    if (!time.isValid())
        return std::nullopt;
    const double seconds = time.seconds();
    // This bound meets the inclusive one in isValidMediaDuration, so a time of exactly
    // kMaxTimelineSeconds is valid and no time is both valid and overlong.
    if (!std::isfinite(seconds) || seconds <= model::kMaxTimelineSeconds)
        return std::nullopt;
    return seconds;
}

model::Size displayedPictureSize(media::PixelSize stored, media::PixelSize transformed) {
    // One side of 0 is enough to fall back to the stored size. A transform can leave a side
    // negative, so -1080 by 1920 is shown as 1080 by 1920.
    if (transformed.width != 0 && transformed.height != 0)
        return {double(std::abs(transformed.width)), double(std::abs(transformed.height))};
    return {double(stored.width), double(stored.height)};
}

model::SourceInfo sourceInfoFrom(const MediaFacts& facts, model::TrackType trackType) {
    return model::SourceInfo::make(trackType, facts.failure ? model::Size{} : facts.displaySize);
}

MediaFacts mediaFactsFrom(const std::string& path, const media::MediaResult<media::AssetInfo>& asset) {
    MediaFacts facts;
    if (!asset) {
        // Asked before the error is looked at, so a file of 0 bytes is reported as empty whatever
        // error the media layer gave for it.
        if (const auto file = media::fileAttributes(path); file && file->size == 0)
            facts.failure = kEmptyFileReason;
        else if (asset.error() == media::MediaError::PictureTooLarge)
            facts.failure = oversizedPictureReason(media::oversizedPicture(path));
        else
            facts.failure = media::errorText(asset.error());
        // Both failure returns leave hasPicture at its default of true, so it tells something only
        // when failure is none.
        return facts;
    }
    const media::TrackInfo* video = asset->firstTrack(media::TrackKind::Video);
    if (!asset->unreadableSound.empty()) {
        const std::string reason = unreadableSoundReason(asset->unreadableSound.front());
        // Unreadable sound fails the file only when there is nothing else to use. With a video
        // track or other audio the file goes on, and the reason is kept as a note.
        if (!video && !asset->hasAudio()) {
            facts.failure = reason;
            return facts;
        }
        facts.soundLeftOut = reason;
    }
    facts.validDuration = validDurationSeconds(asset->duration);
    if (!facts.validDuration && video)
        facts.validDuration = validDurationSeconds(video->duration);
    // Overlong is considered only once neither length is valid: a file stating 13 hours with a
    // video track of 2 hours counts as 2 hours long.
    if (!facts.validDuration)
        facts.overlongDuration = overlongSeconds(asset->duration);
    if (!facts.validDuration && !facts.overlongDuration && video)
        facts.overlongDuration = overlongSeconds(video->duration);
    if (video)
        facts.displaySize = displayedPictureSize(video->naturalSize, video->displaySize);
    facts.hasPicture = video != nullptr;
    if (asset->endsEarly())
        facts.statedDuration = validDurationSeconds(asset->statedDuration);
    return facts;
}

namespace {

class FileMediaProbe final : public MediaProbe {
public:
    bool fileExists(const std::string& path) override { return media::fileAttributes(path).ok(); }

    MediaFacts probe(const std::string& path) override { return mediaFactsFrom(path, media::probeAsset(path)); }
};

}  // namespace

std::shared_ptr<MediaProbe> makeFileMediaProbe() {
    return std::make_shared<FileMediaProbe>();
}

}  // namespace glimra::editor
