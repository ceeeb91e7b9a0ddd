// The stages that fill the composition: the primary clips, the secondary or screen clips and the
// sound of every track.
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "Glimra/editor/imported_file_check.h"
#include "Glimra/editor/sort_orders.h"
#include "Glimra/export/export_failure_text.h"
#include "Glimra/export/pip_exporter.h"
#include "Glimra/preview/clip_transition_instructions.h"
#include "platform/foundation/log.h"

namespace glimra::exporter {

namespace {

constexpr composition::TrackId kSecondaryTrackId = 2;
// How the sound of a clip is looked up: a recently written file is loaded up to this many times.
constexpr int kAudioLookupAttempts = 8;
constexpr int kAudioLookupRetryDelayMs = 120;

// Where a clip's range starts in its source; a negative or unreadable trim counts as none.
MediaTime sourceStartOf(const model::TimelineClip& clip) {
    return MediaTime::fromSeconds(std::isfinite(clip.trimStart) && clip.trimStart > 0 ? clip.trimStart : 0);
}

}  // namespace

PiPExporter::StageResult PiPExporter::insertPrimaryClips(ExportState& state) {
    const bool alternate = state.usesTransitionTrack && state.compositionTransitionTrack.has_value();
    // Alternating, each clip's picture goes on under the ramp into the next.
    const std::vector<double> pictureEnds =
        alternate ? preview::clipPictureEnds(state.sortedPrimaryClips) : std::vector<double>{};
    for (size_t i = 0; i < state.sortedPrimaryClips.size(); ++i) {
        // A skipped clip keeps its position, so the clips after it alternate as before.
        const composition::TrackId target =
            alternate && i % 2 == 1 ? *state.compositionTransitionTrack : state.compositionPrimaryTrack;
        const std::optional<MediaTime> runsOnTo =
            alternate ? std::optional(MediaTime::fromSeconds(pictureEnds[i])) : std::nullopt;
        if (StageResult failed = insertClip(state, state.sortedPrimaryClips[i], target, std::nullopt, runsOnTo))
            return failed;
    }
    return std::nullopt;
}

PiPExporter::StageResult PiPExporter::insertClip(ExportState& state, const model::TimelineClip& clip,
                                                 composition::TrackId target, const std::optional<MediaTime>& cutAt,
                                                 const std::optional<MediaTime>& runsOnTo) {
    const std::string path = clip.sourceURL.path();
    const media::MediaResult<media::AssetInfo> asset = probes_.probe(path);
    // A source that cannot be read, or has no picture, leaves its time empty; one whose picture is
    // stamped where its times cannot reach it, or is too large to show, ends the export rather than
    // leave its time black, and so does one longer than a project holds, as the import says.
    if (!asset &&
        (asset.error() == media::MediaError::UnplaceableTimestamps ||
         asset.error() == media::MediaError::TooManyClockBreaks || asset.error() == media::MediaError::PictureTooLarge))
        return unusableSourceFailure(path, asset);
    const media::TrackInfo* video = asset ? asset->firstTrack(media::TrackKind::Video) : nullptr;
    if (!video)
        return std::nullopt;
    if (!asset->duration.isValid())
        return mediaFailure(media::MediaError::DamagedFile, path);
    if (StageResult unusable = unusableSourceFailure(path, asset))
        return unusable;

    const MediaTime sourceStart = sourceStartOf(clip);
    const MediaTime clipLength = MediaTime::fromSeconds(clip.duration());
    const MediaTime insertTime = MediaTime::fromSeconds(clip.startTime);
    MediaTime insertDuration = minTime(clipLength, asset->duration - sourceStart);
    if (cutAt)
        insertDuration = minTime(insertDuration, *cutAt - insertTime);
    // Nothing left after the trim, or past the cut: nothing to insert.
    if (!(insertDuration > MediaTime::zero()))
        return std::nullopt;
    if (runsOnTo)
        insertDuration = maxTime(insertDuration, *runsOnTo - insertTime);
    const Status inserted =
        state.composition->insertTimeRange(target, path, video->streamIndex, {sourceStart, insertDuration}, insertTime);
    if (!inserted)
        return insertionFailure(inserted.error().message, path);
    return std::nullopt;
}

PiPExporter::StageResult PiPExporter::addSecondaryTrack(ExportState& state) {
    state.projectDuration = MediaTime::fromSeconds(project_.duration());
    const auto& source = state.secondaryOrScreenTrack;
    if (source && !source->clips.empty()) {
        // The first clip as stored decides whether the source has a picture and how it is turned.
        const std::string path = source->clips.front().sourceURL.path();
        const media::MediaResult<media::AssetInfo> asset = probes_.probe(path);
        if (!asset)
            return unusableSourceFailure(path, asset);
        if (const media::TrackInfo* video = asset->firstTrack(media::TrackKind::Video)) {
            const auto id = state.composition->addTrack(composition::MediaType::Video, kSecondaryTrackId);
            if (id) {
                state.composition->track(*id)->preferredTransform = video->preferredTransform;
                state.composition->track(*id)->naturalSize = video->naturalSize;
                // Every clip at its own place, as the preview shows it, cut at the project's end.
                std::vector<model::TimelineClip> clips = source->clips;
                editor::sortByStartTime(clips);
                for (const model::TimelineClip& clip : clips) {
                    if (StageResult failed = insertClip(state, clip, *id, state.projectDuration))
                        return failed;
                }
                state.compositionSecondaryTrack = id;
            }
        }
    }
    logPlainLine("📦 EXPORT: compositionSecondaryTrack=" +
                 (state.compositionSecondaryTrack ? "trackID=" + std::to_string(*state.compositionSecondaryTrack)
                                                  : std::string("nil")));
    return std::nullopt;
}

std::optional<AudioSourceTrack> PiPExporter::findAudioTrack(const std::string& path) {
    if (services_.audioTrackLookup)
        return services_.audioTrackLookup(path, kAudioLookupAttempts, kAudioLookupRetryDelayMs);
    const media::MediaResult<media::AssetInfo> asset = probes_.probe(path);
    const media::TrackInfo* audio = asset ? asset->firstTrack(media::TrackKind::Audio) : nullptr;
    if (!audio)
        return std::nullopt;
    return AudioSourceTrack{path, audio->streamIndex, asset->duration};
}

void PiPExporter::sayWhySoundIsLeftOut(const std::string& path, std::set<std::string>& told) {
    if (told.count(path))
        return;
    const media::MediaResult<media::AssetInfo> asset = probes_.probe(path);
    if (!asset || asset->unreadableSound.empty() || asset->hasAudio())
        return;
    told.insert(path);
    logMessage(LogCategory::warning,
               editor::soundLeftOutLine(std::filesystem::path(path).filename().string(),
                                        editor::unreadableSoundReason(asset->unreadableSound.front())));
}

void PiPExporter::addAudio(ExportState& state) {
    composition::Composition& composition = *state.composition;
    std::set<std::string> told;  // the files whose sound was said to be left out
    for (const model::TimelineTrack& track : project_.tracks) {
        if (track.clips.empty())
            continue;
        const auto id = composition.addTrack(composition::MediaType::Audio);
        if (!id)
            continue;
        bool trackHasAudio = false;
        for (const model::TimelineClip& clip : track.clips) {
            const model::Url& url = clip.audioSourceURL ? *clip.audioSourceURL : clip.sourceURL;
            const std::optional<AudioSourceTrack> audio = findAudioTrack(url.path());
            if (!audio) {
                sayWhySoundIsLeftOut(url.path(), told);
                continue;
            }
            const MediaTime start = sourceStartOf(clip);
            const MediaTime clipLength = MediaTime::fromSeconds(clip.duration());
            // A length that cannot be read leaves the clip's own length after its start.
            const MediaTime assetDuration = audio->assetDuration.isValid() ? audio->assetDuration : start + clipLength;
            const MediaTime rangeDuration = minTime(clipLength, assetDuration - start);
            // A refused insertion, or nothing to insert, still counts as sound: the track keeps its mix.
            if (rangeDuration > MediaTime::zero())
                (void)composition.insertTimeRange(*id, audio->path, audio->streamIndex, {start, rangeDuration},
                                                  MediaTime::fromSeconds(clip.startTime));
            trackHasAudio = true;
        }
        if (!trackHasAudio) {
            composition.removeTrack(*id);
            continue;
        }
        composition::AudioMixInput input{*id, composition::TimedValue<float>{1.0f}, nullptr};
        input.volume.setValue(track.isMuted ? 0.0f : track.volume, MediaTime::zero());
        input.tap = services_.makeTap(project_, track.id);
        state.audioMixInputParameters.push_back(std::move(input));
    }
}

}  // namespace glimra::exporter
