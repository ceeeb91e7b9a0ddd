/*
 * Turns one render request into what an export plays: a composition holding the media, a video
 * composition with the drawing instructions, and an audio mix if there is sound. placeMedia probes
 * the files, decides which recording is screen and which is camera, and fills the tracks through
 * Builder, which also gathers the mix inputs. buildCanvasExport then derives the canvas size,
 * picture settings and instructions. Placement has to come first, because the instructions and the
 * frosted still are made from the filled tracks. The first error ends the build and is returned.
 */
#include "Glimra/smart_canvas/core/canvas_composition_build.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "Glimra/preview/audio_fx_tap.h"
#include "Glimra/render/export_background_layers.h"
#include "Glimra/render/video_compositor.h"
#include "Glimra/smart_canvas/core/canvas_instructions.h"
#include "Glimra/smart_canvas/core/canvas_placement.h"
#include "platform/foundation/log.h"
#include "platform/media/asset_probe.h"

namespace glimra::smart_canvas {
namespace {

using composition::Composition;
using composition::MediaType;
using composition::TrackId;
using media::AssetInfo;
using media::TrackInfo;
using media::TrackKind;

// Lets a CanvasError travel inside a std::error_code. Standard error categories are compared by
// address, so canvasErrorCategory() hands out one static instance.
class CanvasErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "CanvasError"; }
    std::string message(int code) const override {
        return std::string(errorDescription(static_cast<CanvasError>(code)));
    }
};

// Stream formatting drops trailing zeros: 1920 is logged as "1920", where std::to_string would
// give "1920.000000". It keeps six significant digits, so it suits log lines and not values to be
// read back.
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string sizeText(double width, double height) {
    return "(" + number(width) + ", " + number(height) + ")";
}

std::string transformText(const media::AffineTransform& t) {
    return "[" + number(t.a) + ", " + number(t.b) + ", " + number(t.c) + ", " + number(t.d) + ", " + number(t.tx) +
           ", " + number(t.ty) + "]";
}

std::string rangeText(const MediaTimeRange& range) {
    return "{start: " + number(range.start.seconds()) + "s, duration: " + number(range.duration.seconds()) + "s}";
}

Error loadError(media::MediaError error) {
    return Error{media::errorText(error)};
}

// The picture's size as shown: the stored size through its orientation, or as stored when the
// orientation collapses a side.
model::Size displaySize(const TrackInfo& track) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Measures the box around the transformed picture, so a 1920 by 1080 recording with a
    // quarter-turn orientation comes out as 1080 by 1920. Only differences between the bounds are
    // used, so the transform's translation has no effect.
    track.preferredTransform.bounds(track.naturalSize, minX, minY, maxX, maxY);
    const double w = std::abs(maxX - minX);
    const double h = std::abs(maxY - minY);
    if (w > 0 && h > 0)
        return {w, h};
    return {std::abs(double(track.naturalSize.width)), std::abs(double(track.naturalSize.height))};
}

// The working values of one build.
struct Builder {
    // A reference, so the request has to outlive the builder; both live within one
    // buildCanvasExport call.
    const CanvasRenderRequest& request;
    std::shared_ptr<composition::MediaSources> sources;
    std::shared_ptr<Composition> composition = std::make_shared<Composition>();
    // One input per sound track that stays in the composition. buildCanvasExport moves the list
    // into the audio mix at the end.
    std::vector<composition::AudioMixInput> audio;

    Result<TrackId> addTrack(MediaType type) {
        const auto id = composition->addTrack(type);
        if (!id)
            return canvasError(CanvasError::exportFailed, "the composition refused a track");
        return *id;
    }

    Status insert(TrackId id, const std::string& path, const TrackInfo& source, const MediaTimeRange& range,
                  const MediaTime& at) {
        if (Status inserted = composition->insertTimeRange(id, path, source.streamIndex, range, at); !inserted)
            return inserted;
        composition::CompositionTrack* track = composition->track(id);
        // The first picture inserted sets the track's size and orientation. Later clips leave them
        // alone, even when their own differ.
        if (source.kind == TrackKind::Video && track->naturalSize.isEmpty()) {
            track->naturalSize = source.naturalSize;
            track->preferredTransform = source.preferredTransform;
        }
        return {};
    }

    // A whole recording from `trimStart` (held inside it) for at most `duration`, at time zero.
    Status insertWhole(TrackId id, const AssetInfo& asset, const TrackInfo& source, MediaTime trimStart,
                       const MediaTime& duration) {
        // Holds the start between zero and the file's end. For a 10 s file, a start of 12 s
        // becomes 10 s and leaves a length of zero, which counts as success with nothing inserted.
        trimStart = minTime(maxTime(trimStart, MediaTime::zero()), asset.duration);
        // The shorter of what the file has left and what was asked for: a 10 s file from 4 s with
        // 8 s wanted gives 6 s.
        const MediaTime length = minTime(asset.duration - trimStart, duration);
        if (!(length > MediaTime::zero()))
            return {};
        return insert(id, asset.path, source, {trimStart, length}, MediaTime::zero());
    }

    // Places each clip's stretch of its file, in start order; reports whether any was placed.
    Result<bool> clipPass(std::vector<model::TimelineClip> clips, TrackKind kind, TrackId destination) {
        // `clips` is the function's own copy, so sorting does not reorder the request. The stable
        // sort keeps clips with equal start times in their given order.
        std::stable_sort(clips.begin(), clips.end(),
                         [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
        bool placed = false;
        for (const model::TimelineClip& clip : clips) {
            // A clip can carry its sound in a separate file. Only the sound pass reads that one;
            // the picture pass uses the main source.
            const bool sound = kind == TrackKind::Audio && clip.audioSourceURL;
            const std::string path = sound ? clip.audioSourceURL->path() : clip.sourceURL.path();
            const auto asset = media::probeAsset(path);
            if (!asset)
                return loadError(asset.error());
            const TrackInfo* source = asset->firstTrack(kind);
            // A clip with no track of this kind, such as a silent recording in the sound pass, is
            // passed over, while a file that cannot be probed fails the whole build.
            if (!source)
                continue;
            // A negative trim counts as zero. The length is then cut to what the file still holds:
            // a 9 s clip starting 3 s into a 10 s file gets 7 s, and one starting at 11 s has
            // nothing left and is skipped.
            const MediaTime start = MediaTime::fromSeconds(std::max(clip.trimStart, 0.0));
            const MediaTime length = minTime(MediaTime::fromSeconds(clip.duration()), asset->duration - start);
            if (!(length > MediaTime::zero())) {
                logPlainLine("📦 EXPORT SETUP: skipping clip " + path +
                             ": nothing left to play after its trim (starts at " + number(clip.trimStart) + "s of " +
                             number(asset->duration.seconds()) + "s)");
                continue;
            }
            if (Status inserted =
                    insert(destination, path, *source, {start, length}, MediaTime::fromSeconds(clip.startTime));
                !inserted)
                return inserted.error();
            placed = true;
        }
        return placed;
    }

    // Full volume from time zero, plus a tap carrying the effect settings that `key` resolves to.
    // The key is the project's track id, not the composition's, so each recording keeps its own
    // sound settings.
    void addAudioParameters(TrackId track, const std::optional<Uuid>& key) {
        composition::AudioMixInput input;
        input.trackId = track;
        input.volume.setValue(1.0f, MediaTime::zero());
        input.tap = preview::makeAudioFXTap(request.audioFXSettings.resolvedForTrack(key));
        audio.push_back(std::move(input));
    }

    // A sound track filled by a clip pass; dropped again when it received nothing.
    Status clipSound(const std::vector<model::TimelineClip>& clips, const std::optional<Uuid>& key) {
        // The pass needs a destination before it can tell whether any clip has sound, so the track
        // is added first. Removing an unused one keeps an empty sound track out of the movie, and
        // no mix input then refers to it.
        const auto track = addTrack(MediaType::Audio);
        if (!track)
            return track.error();
        const auto placed = clipPass(clips, TrackKind::Audio, *track);
        if (!placed)
            return placed.error();
        if (*placed)
            addAudioParameters(*track, key);
        else
            composition->removeTrack(*track);
        return {};
    }
};

MediaTime exportDuration(const CanvasRenderRequest& request, const std::optional<TrimRange>& trim,
                         const AssetInfo& screen, const std::optional<AssetInfo>& camera,
                         const std::vector<model::TimelineClip>& screenClips,
                         const std::vector<model::TimelineClip>& cameraClips) {
    const double trimLength = trim ? trim->upper - trim->lower : 0;
    // Without clips the trim's length decides, or else the longer of the two recordings.
    if (request.primaryClips.empty() && request.secondaryClips.empty()) {
        const MediaTime raw = maxTime(screen.duration, camera ? camera->duration : MediaTime::zero());
        logPlainLine("📦 EXPORT SETUP: raw asset duration=" + number(raw.seconds()) + "s");
        return trim ? MediaTime::fromSeconds(trimLength) : raw;
    }
    // The latest clip end on either track, capped by the trim's length: clips ending at 12 s and
    // 15 s with a trim from 2 s to 10 s give 8 s, and without a trim 15 s.
    double end = 0;
    for (const auto* clips : {&screenClips, &cameraClips})
        for (const model::TimelineClip& clip : *clips)
            end = std::max(end, clip.startTime + clip.duration());
    logPlainLine("📦 EXPORT SETUP: clip-based duration=" + number(end) + "s, screenClips=" +
                 std::to_string(screenClips.size()) + ", cameraClips=" + std::to_string(cameraClips.size()));
    return MediaTime::fromSeconds(trim ? std::min(end, trimLength) : end);
}

}  // namespace

const std::error_category& canvasErrorCategory() {
    static const CanvasErrorCategory category;
    return category;
}

// The text is for people, while the enum value in the error code lets callers tell the cases apart
// without parsing the message.
Error canvasError(CanvasError error, std::string_view detail) {
    std::string message(errorDescription(error));
    if (!detail.empty())
        message += ": " + std::string(detail);
    return Error{message, std::error_code(static_cast<int>(error), canvasErrorCategory())};
}

model::Size evenRenderSize(model::Size size) {
    // Rounds a side down to an even number and never below 2: 1081 becomes 1080 and 1 becomes 2. A
    // side that is infinite or not a number also becomes 2, so the later conversion to int does
    // not receive such a value.
    const auto even = [](double side) { return std::isfinite(side) ? std::max(2.0, 2 * std::floor(side / 2)) : 2.0; };
    return {even(size.width), even(size.height)};
}

namespace {

// The sources and the composition tracks they fill.
struct PlacedMedia {
    TrackInfo screenTrack;
    // The camera file's video track, set when the file has one. `cameraVideo` is the composition
    // track made for the camera. Either can be set without the other, so the camera layer is built
    // only when both are there.
    std::optional<TrackInfo> cameraTrack;
    TrackId screenVideo = composition::kInvalidTrackId;
    std::optional<TrackId> cameraVideo;
    MediaTime duration;
};

Status placeWholeRecordings(Builder& b, const AssetInfo& screen, const TrackInfo& screenTrack,
                            const std::optional<AssetInfo>& camera, TrackId screenVideo, MediaTime trimStart,
                            const MediaTime& duration) {
    if (Status placed = b.insertWhole(screenVideo, screen, screenTrack, trimStart, duration); !placed)
        return placed;
    // One sound track: the camera's when it has sound, else the screen's.
    const bool cameraSound = camera && camera->hasAudio();
    const AssetInfo* soundAsset = cameraSound ? &*camera : screen.hasAudio() ? &screen : nullptr;
    if (!soundAsset)
        return {};
    const auto track = b.addTrack(MediaType::Audio);
    if (!track)
        return track.error();
    // firstTrack() can be dereferenced here because an asset is chosen above only if it reports
    // sound.
    if (Status placed =
            b.insertWhole(*track, *soundAsset, *soundAsset->firstTrack(TrackKind::Audio), trimStart, duration);
        !placed)
        return placed;
    // Sound settings follow the recording's project track. Alone, the screen recording is the
    // primary track; next to a camera it is the secondary one. So the screen's sound uses the
    // secondary id only when there is a silent camera, and a camera's own sound uses the primary
    // id.
    const bool keyedBySecondary = !cameraSound && camera.has_value();
    b.addAudioParameters(*track, keyedBySecondary ? b.request.secondaryTrackID : b.request.primaryTrackID);
    return {};
}

Result<PlacedMedia> placeMedia(Builder& b, const std::optional<TrimRange>& trim) {
    const CanvasRenderRequest& request = b.request;
    // Clips on the secondary track are the screen, which makes the primary clips the camera. With
    // no secondary clips, the primary ones fill the screen and `cameraClips` stays empty.
    const bool twoTracks = !request.secondaryClips.empty();
    const std::vector<model::TimelineClip>& screenClips = twoTracks ? request.secondaryClips : request.primaryClips;
    const std::vector<model::TimelineClip> cameraClips =
        twoTracks ? request.primaryClips : std::vector<model::TimelineClip>{};
    const bool wholeRecording = request.primaryClips.empty() && request.secondaryClips.empty();

    const auto screen = media::probeAsset(request.screenSource.string());
    if (!screen)
        return loadError(screen.error());
    const auto screenTracks = screen->tracksOfKind(TrackKind::Video);
    logPlainLine("📦 EXPORT SETUP: screenAsset videoTracks=" + std::to_string(screenTracks.size()));
    if (screenTracks.empty())
        return canvasError(CanvasError::noVideoTrack);
    PlacedMedia placed;
    // Copied, because the probed asset that the pointer leads into is gone once this function
    // returns.
    placed.screenTrack = *screenTracks.front();
    logPlainLine("📦 EXPORT SETUP: screenTrack naturalSize=" +
                 sizeText(placed.screenTrack.naturalSize.width, placed.screenTrack.naturalSize.height) +
                 ", transform=" + transformText(placed.screenTrack.preferredTransform));
    std::optional<AssetInfo> camera;
    if (request.cameraSource) {
        auto probed = media::probeAsset(request.cameraSource->string());
        if (!probed)
            return loadError(probed.error());
        camera = std::move(*probed);
        // A camera file without a picture is no error: `cameraTrack` stays empty, though its sound
        // can still be used for whole recordings.
        if (const TrackInfo* track = camera->firstTrack(TrackKind::Video))
            placed.cameraTrack = *track;
    }
    // Needed before anything is placed, since whole recordings are cut to this length as they are
    // inserted.
    placed.duration = exportDuration(request, trim, *screen, camera, screenClips, cameraClips);

    const auto screenVideo = b.addTrack(MediaType::Video);
    if (!screenVideo)
        return screenVideo.error();
    placed.screenVideo = *screenVideo;
    const MediaTime trimStart = MediaTime::fromSeconds(trim ? trim->lower : 0);
    // A request with no clips at all plays the recordings from the trim's start. One with clips on
    // either track takes its timing from them.
    if (wholeRecording) {
        if (Status done =
                placeWholeRecordings(b, *screen, placed.screenTrack, camera, *screenVideo, trimStart, placed.duration);
            !done)
            return done.error();
    } else {
        // Only a failure matters here. Placing no clip at all is accepted and leaves the screen
        // track empty.
        if (const auto done = b.clipPass(screenClips, TrackKind::Video, *screenVideo); !done)
            return done.error();
        if (Status done = b.clipSound(screenClips, twoTracks ? request.secondaryTrackID : request.primaryTrackID);
            !done)
            return done.error();
    }
    // The camera picture comes from its clips if there are any, else from the whole camera file if
    // that has a video track; otherwise no camera track is made. The clip case also adds the
    // camera's sound, while the whole-file case adds none, as placeWholeRecordings chooses the
    // sound for whole recordings.
    if (!cameraClips.empty()) {
        const auto cameraVideo = b.addTrack(MediaType::Video);
        if (!cameraVideo)
            return cameraVideo.error();
        placed.cameraVideo = *cameraVideo;
        if (const auto done = b.clipPass(cameraClips, TrackKind::Video, *cameraVideo); !done)
            return done.error();
        if (Status done = b.clipSound(cameraClips, request.primaryTrackID); !done)
            return done.error();
    } else if (placed.cameraTrack) {
        // The camera recording whole, picture only.
        const auto cameraVideo = b.addTrack(MediaType::Video);
        if (!cameraVideo)
            return cameraVideo.error();
        placed.cameraVideo = *cameraVideo;
        if (Status done = b.insertWhole(*cameraVideo, *camera, *placed.cameraTrack, trimStart, placed.duration); !done)
            return done.error();
    }
    return placed;
}

// The range runs from zero to the end of what was placed, so it must be read after all insertions.
// An unknown id gives an empty range.
CanvasSourceTrack sourceTrack(const Composition& composition, TrackId id) {
    const composition::CompositionTrack* track = composition.track(id);
    return {id, {MediaTime::zero(), track ? track->end() : MediaTime::zero()}};
}

void logFilter(const CanvasRenderRequest& request) {
    const CanvasExportJob& job = request.job;
    logPlainLine("📦 CANVAS FILTER: cinematicFilterId=" + job.cinematicFilterId.value_or("nil") + ", filterIntensity=" +
                 number(job.filterIntensity) + ", effectSegments=" + std::to_string(request.effectSegments.size()));
    // Only filter effects are logged, but the index printed is the position in the full list, so
    // the numbers can have gaps.
    for (size_t i = 0; i < request.effectSegments.size(); ++i) {
        const model::EffectSegment& effect = request.effectSegments[i];
        if (effect.effectType != model::EffectType::filter)
            continue;
        logPlainLine("📦   effect[" + std::to_string(i) + "]: filterId=" + effect.filterId.value_or("nil") +
                     ", intensity=" + number(effect.filterIntensity) + ", time=" + number(effect.startTime) + "-" +
                     number(effect.endTime));
    }
}

// Reads both the composition and the video composition through their pointers, so it can run only
// once the build is complete.
void logSummary(const CanvasRenderRequest& request, const CanvasExportBuild& build) {
    const Composition& composition = *build.composition;
    const auto videoTracks = composition.tracksOfType(MediaType::Video);
    logPlainLine("📦 CANVAS EXPORT: format=" + std::string(model::displayName(request.job.format)) +
                 ", outputSize=" + sizeText(build.canvas.width, build.canvas.height) +
                 ", duration=" + number(build.duration.seconds()) + "s");
    logPlainLine("📦 CANVAS EXPORT: composition tracks=" + std::to_string(composition.tracks().size()) +
                 ", videoTracks=" + std::to_string(videoTracks.size()) +
                 ", audioTracks=" + std::to_string(composition.tracksOfType(MediaType::Audio).size()));
    for (size_t i = 0; i < videoTracks.size(); ++i) {
        const composition::CompositionTrack& track = *videoTracks[i];
        logPlainLine("📦 CANVAS EXPORT:   videoTrack[" + std::to_string(i) + "]: trackID=" + std::to_string(track.id) +
                     ", timeRange=" + rangeText({MediaTime::zero(), track.end()}) +
                     ", naturalSize=" + sizeText(track.naturalSize.width, track.naturalSize.height));
    }
    const composition::VideoComposition& video = *build.videoComposition;
    logPlainLine("📦 CANVAS EXPORT: instructions=" + std::to_string(video.instructions.size()) +
                 ", renderSize=" + sizeText(video.renderSize.width, video.renderSize.height));
    for (size_t i = 0; i < video.instructions.size(); ++i) {
        std::string ids;
        for (const TrackId id : video.instructions[i].requiredTrackIds)
            ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        logPlainLine("📦 CANVAS EXPORT:   instruction[" + std::to_string(i) +
                     "]: timeRange=" + rangeText(video.instructions[i].timeRange) + ", requiredSourceTrackIDs=[" + ids +
                     "], passthrough=0");
    }
}

}  // namespace

Result<CanvasExportBuild> buildCanvasExport(const CanvasRenderRequest& request,
                                            const std::optional<TrimRange>& trimRange,
                                            std::shared_ptr<composition::MediaSources> sources) {
    Builder b{request, std::move(sources)};
    const auto placed = placeMedia(b, trimRange);
    if (!placed)
        return placed.error();
    const model::Size screenSize = displaySize(placed->screenTrack);
    // A zero size stands for a missing camera picture.
    const model::Size cameraSize = placed->cameraTrack ? displaySize(*placed->cameraTrack) : model::Size{};

    CanvasExportBuild build;
    build.composition = b.composition;
    build.duration = placed->duration;
    build.layout = request.job.layout;
    model::Size canvas = model::pixelSize(request.job.format);
    // A transparent background with no camera leaves nothing to compose, so the chosen format's
    // size is replaced by the recording's shown size. That can be odd, hence the rounding below:
    // 1513 by 851 becomes 1512 by 850.
    if (!request.cameraSource && request.job.background.style == CanvasBackground::Style::transparent) {
        // No canvas around the recording: the movie keeps the screen's own size.
        build.layout = CanvasLayout{CanvasLayout::ScreenOnly{}};
        canvas = screenSize;
    }
    build.canvas = evenRenderSize(canvas);
    const int width = static_cast<int>(build.canvas.width);
    const int height = static_cast<int>(build.canvas.height);

    CanvasPictureSettings picture;
    picture.background = videoBackground(request.job.background);
    // The still is taken half a second into the composition at the final canvas size, so both the
    // placed tracks and the rounded size must be ready by now.
    if (picture.background.style == model::VideoBackground::BackgroundStyle::frostedGlass) {
        // Without a still the frosted background is painted plainly.
        auto still = render::makeBlurredFrameImage(b.composition, MediaTime::fromSeconds(0.5),
                                                   picture.background.frostedBlurRadius, width, height, b.sources);
        if (still)
            picture.frostedBackgroundImage = std::move(*still);
    }
    if (request.job.cinematicFilterId)
        picture.cinematicFilter = render::cinematicFilterById(*request.job.cinematicFilterId);
    picture.filterIntensity = request.job.filterIntensity;
    picture.effectSegments = request.effectSegments;
    logFilter(request);

    const CanvasLayerSource screen{sourceTrack(*b.composition, placed->screenVideo),
                                   placed->screenTrack.preferredTransform};
    std::optional<CanvasLayerSource> camera;
    if (placed->cameraVideo && placed->cameraTrack)
        camera = CanvasLayerSource{sourceTrack(*b.composition, *placed->cameraVideo),
                                   placed->cameraTrack->preferredTransform};
    CanvasArrangementSettings arrangement = request.arrangement;
    // Uses the build's layout and not the request's, since the transparent case above may have
    // switched it to screen only.
    arrangement.layout = build.layout;
    std::vector<render::GlimraMultiTrackInstruction> instructions;
    // Several instructions are needed only when the layout or the split changes over time, and
    // that takes a camera to arrange. Otherwise one instruction covers the whole duration.
    if ((!arrangement.layoutTransitions.empty() || ratioAutomationApplies(arrangement)) && camera) {
        const CanvasStage stage{build.canvas, screenSize, cameraSize, picture.background, request.panelCornerRadius};
        instructions =
            buildMultiSegmentCanvasInstructions(arrangement, stage, screen, *camera, picture, build.duration.seconds());
        // The segments are worked out from the duration as a double, so the last one can end
        // slightly before the exact media time. Stretching it closes that gap, which no
        // instruction would cover; an end already at or past the duration is left alone.
        if (!instructions.empty() && instructions.back().timeRange.end() < build.duration)
            instructions.back().timeRange =
                MediaTimeRange::fromStartEnd(instructions.back().timeRange.start, build.duration);
    } else {
        const SingleCanvasLayout single{build.layout, request.job.background, request.job.cornerRadius,
                                        request.job.shadowEnabled};
        // The camera's size is passed even when `camera` is empty, and the flag says separately
        // whether a camera track was made.
        instructions.push_back(singleCanvasInstruction(single, build.canvas, screenSize, screen, cameraSize, camera,
                                                       placed->cameraVideo.has_value(), picture, build.duration));
    }
    build.videoComposition = std::make_shared<composition::VideoComposition>(render::makeVideoComposition(
        std::move(instructions), {width, height}, MediaTime{1, 30}, std::make_shared<render::GlimraVideoCompositor>()));
    // With no sound placed, `audioMix` stays null, so users of the build have to allow for that.
    if (!b.audio.empty()) {
        build.audioMix = std::make_shared<composition::AudioMix>();
        build.audioMix->inputs = std::move(b.audio);
    }
    logSummary(request, build);
    return build;
}

}  // namespace glimra::smart_canvas
