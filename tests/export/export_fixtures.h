/*
 * Lets tests run an exporter's stages without real media and inspect what the stages decided.
 * Small helpers describe files, clips and tracks; the harness bundles fake media, recording
 * builders and an idle finisher into one ExportServices, which ExporterTest hands to a
 * PiPExporter. prepare() then fills an ExportState, and tests read that state or the calls the
 * fakes recorded. The fakes are reached through pointers into the harness, so the harness must
 * outlive the exporter. One helper, preparedRenderSize, does without the fakes and plans with the
 * default services.
 */
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/export_log_text.h"
#include "Glimra/export/export_services.h"
#include "Glimra/export/pip_exporter.h"
#include "Glimra/model/timeline_project.h"

// Stand-ins for an exporter's services: media descriptions set by hand, builders and a finisher that
// record what they were given, and small projects.
namespace glimra::exporter::testing {

// A file of `seconds` with a picture of `width` × `height` (unless 0) and sound (unless false).
inline media::AssetInfo describedFile(const std::string& path, double seconds, int width = 1920, int height = 1080,
                                      bool audio = true, media::AffineTransform transform = {}) {
    media::AssetInfo info;
    info.path = path;
    info.duration = MediaTime::fromSeconds(seconds);
    // Streams are numbered in the order they are added: picture 0 and sound 1, or sound 0 in a
    // file without a picture.
    int stream = 0;
    if (width > 0) {
        media::TrackInfo video;
        video.streamIndex = stream++;
        video.kind = media::TrackKind::Video;
        video.duration = info.duration;
        video.start = MediaTime::zero();
        video.naturalSize = {width, height};
        video.preferredTransform = transform;
        video.nominalFrameRate = 30;
        info.tracks.push_back(video);
    }
    if (audio) {
        media::TrackInfo sound;
        sound.streamIndex = stream++;
        sound.kind = media::TrackKind::Audio;
        sound.duration = info.duration;
        sound.start = MediaTime::zero();
        sound.sampleRate = 48000;
        sound.channels = 2;
        info.tracks.push_back(sound);
    }
    return info;
}

// The media an exporter sees: files by path; any other path is missing.
struct FakeMedia {
    std::map<std::string, media::AssetInfo> files;
    // How often each path was asked for, which lets a test see whether an answer was reused or
    // probed again.
    std::map<std::string, int> probes;

    // The key is safe to read from info here: std::move is only a cast, and the contents move in
    // the assignment, after the entry has been found.
    void add(media::AssetInfo info) { files[info.path] = std::move(info); }
    // The returned function points to this object, which must therefore stay alive and in place.
    // It searches the map at each call, so files added later are found.
    ExportProbeCache::Probe probe() {
        return [this](const std::string& path) -> media::MediaResult<media::AssetInfo> {
            // Counted before the search, so a request for a missing file is recorded too.
            ++probes[path];
            const auto found = files.find(path);
            if (found == files.end())
                return media::MediaError::FileNotFound;
            return found->second;
        };
    }
    ExportProbeCache::Attributes attributes() {
        // Succeeds with default attributes for every path, even one that the probe reports as
        // missing.
        return [](const std::string&) -> media::MediaResult<media::FileAttributes> { return media::FileAttributes{}; };
    }
};

// Records the builders' calls; each returns one instruction over the duration with the tracks it got.
struct RecordingBuilders : ExportInstructionBuilders {
    struct Call {
        std::string builder;
        std::vector<composition::TrackId> tracks;
        model::Size renderSize;
        MediaTime duration;
        // Stays 0 except for buildClipTransitionInstructions, the one builder that is given a list
        // of clips.
        size_t clipCount = 0;
    };
    std::vector<Call> calls;

    std::vector<composition::VideoInstruction> buildVideoInstructions(const model::TimelineProject&,
                                                                      const composition::CompositionTrack& primary,
                                                                      const composition::CompositionTrack* secondary,
                                                                      const MediaTime& duration,
                                                                      model::Size renderSize) override {
        // The secondary track may be null, in which case the recorded list holds the primary
        // alone.
        std::vector<composition::TrackId> tracks{primary.id};
        if (secondary)
            tracks.push_back(secondary->id);
        // Records the tracks that were passed in, which can be two, although the instruction
        // returned below uses one.
        calls.push_back({"buildVideoInstructions", tracks, renderSize, duration});
        // Like the full-frame arrangement: the primary track alone.
        return {instructionOf({primary.id}, duration)};
    }
    std::vector<composition::VideoInstruction> buildClipTransitionInstructions(
        const composition::CompositionTrack& first, const composition::CompositionTrack& second,
        const std::vector<model::TimelineClip>& sortedClips, model::Size renderSize,
        const MediaTime& duration) override {
        calls.push_back(
            {"buildClipTransitionInstructions", {first.id, second.id}, renderSize, duration, sortedClips.size()});
        return {instructionOf({first.id, second.id}, duration)};
    }
    std::vector<render::GlimraMultiTrackInstruction> buildMultiSegmentExport(
        const model::TimelineProject&, const composition::CompositionTrack& camera,
        const composition::CompositionTrack& screen, model::Size renderSize, double durationSeconds) override {
        calls.push_back(
            {"buildMultiSegmentExport", {camera.id, screen.id}, renderSize, MediaTime::fromSeconds(durationSeconds)});
        // Splits the duration into two instructions, so that callers get more than one segment: 10
        // s gives 0 to 5 and 5 to 10. The second length is end minus half and not half again, so
        // the two ranges reach the end exactly even when halving rounds. Their layer lists are
        // left empty.
        const MediaTime half = MediaTime::fromSeconds(durationSeconds / 2);
        const MediaTime end = MediaTime::fromSeconds(durationSeconds);
        std::vector<render::GlimraMultiTrackInstruction> list;
        for (const MediaTimeRange range : {MediaTimeRange{MediaTime::zero(), half}, MediaTimeRange{half, end - half}})
            list.emplace_back(range, std::vector<render::GlimraMultiTrackInstruction::TrackLayer>{}, renderSize);
        return list;
    }

    // One instruction from zero to the duration, with its layers in the order of the given tracks.
    static composition::VideoInstruction instructionOf(const std::vector<composition::TrackId>& tracks,
                                                       const MediaTime& duration) {
        composition::VideoInstruction instruction;
        instruction.timeRange = {MediaTime::zero(), duration};
        for (const composition::TrackId id : tracks)
            instruction.layers.emplace_back(id);
        return instruction;
    }
};

// Ends every export successfully without writing anything.
struct NoFinisher final : ExportFinisher {
    int calls = 0;
    // An empty outcome means success, so an export ends well here without reading its state,
    // reporting progress or looking at the cancel flag.
    editor::ExportOutcome finish(ExportState&, const std::function<void(double)>&, const std::atomic<bool>&) override {
        ++calls;
        return std::nullopt;
    }
};

inline model::TimelineClip clipOf(const std::string& path, double start, double length, double trimStart = 0,
                                  double sourceDuration = -1) {
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(path);
    clip.startTime = start;
    clip.endTime = start + length;
    clip.trimStart = trimStart;
    // A negative sourceDuration asks for the shortest source that fits. With start 2, length 3 and
    // trimStart 1, the clip ends at 5 and its source lasts 4 s. A value of 0 or more is taken as
    // given, so a test can describe a source that is longer or too short.
    clip.sourceDuration = sourceDuration >= 0 ? sourceDuration : length + trimStart;
    return clip;
}

inline model::TimelineTrack trackOf(model::TrackType type, std::vector<model::TimelineClip> clips) {
    model::TimelineTrack track;
    track.type = type;
    track.clips = std::move(clips);
    return track;
}

// An exporter with the fakes above; the test keeps the media, the builders and the finisher.
struct ExporterHarness {
    FakeMedia media;
    // Shared with the services, so the test can still read the recorded calls after an exporter
    // has taken its copy of the pointer.
    std::shared_ptr<RecordingBuilders> builders = std::make_shared<RecordingBuilders>();
    std::shared_ptr<NoFinisher> finisher = std::make_shared<NoFinisher>();
    std::vector<std::string> blurredFrameRequests;
    // Read when a frame is requested, so a test may switch it on after services() has been called.
    bool blurredFrameFails = false;

    // The blurred-frame function and the media probe keep pointers into this harness, so it must
    // not be moved or destroyed while an exporter uses them.
    ExportServices services() {
        ExportServices services;
        services.probe = media.probe();
        services.fileAttributes = media.attributes();
        services.builders = builders;
        services.finisher = finisher;
        services.makeBlurredFrame = [this](std::shared_ptr<const composition::Composition>, const MediaTime& time,
                                           double radius, int width, int height) -> Result<graphics::Frame> {
            // Noted before the failure check, so a request that fails is recorded as well.
            // std::to_string writes six decimals: a radius of 20 reads "r=20.000000".
            blurredFrameRequests.push_back(time.description() + " r=" + std::to_string(radius) + " " +
                                           std::to_string(width) + "x" + std::to_string(height));
            if (blurredFrameFails)
                return Error{"Failed to render blurred frame", {}};
            return graphics::Frame::allocate(width, height);
        };
        return services;
    }
};

// The frame the application's exporter plans for the project from its files, its stages run up to
// the video composition; none when they stop before.
inline std::optional<model::Size> preparedRenderSize(const model::TimelineProject& project) {
    PiPExporter planner(project);
    ExportState state{planner.project(), "/unused/movie.mp4"};
    const std::atomic<bool> cancelled{false};
    // A value in the outcome means that a stage stopped the export, so the render size is not to
    // be relied on.
    if (planner.prepare(state, cancelled))
        return std::nullopt;
    return state.renderSize;
}

// A test of the exporter's stages on the harness's fakes.
class ExporterTest : public ::testing::Test {
protected:
    // Runs the stages up to the video composition into `state`.
    editor::ExportOutcome prepare(const model::TimelineProject& project) {
        // The exporter comes first because the state is made from its project. Calling prepare
        // again replaces both, while the harness keeps what it has recorded.
        exporter = std::make_unique<PiPExporter>(project, harness.services());
        state = std::make_unique<ExportState>(ExportState{exporter->project(), "/out/movie.mp4"});
        return exporter->prepare(*state, cancelled);
    }
    // The segments of a composition track as "target start .. end <- source start file".
    std::vector<std::string> segmentsOf(composition::TrackId id) const {
        // Needs a prepare() before it, since the state is null until then.
        const composition::CompositionTrack* track = state->composition->track(id);
        // An unknown track gives a text of its own, so a failed comparison tells a missing track
        // from one without segments.
        if (!track)
            return {"no track"};
        std::vector<std::string> texts;
        for (const composition::Segment& s : track->segments) {
            texts.push_back(decimal(s.targetStart.seconds()) + ".." + decimal(s.targetRange().end().seconds()) +
                            " <- " + decimal(s.sourceRange.start.seconds()) + " " + s.sourcePath);
        }
        return texts;
    }

    // Declared before the exporter so that it is destroyed after it: the exporter's services point
    // into the harness.
    ExporterHarness harness;
    std::atomic<bool> cancelled{false};
    std::unique_ptr<PiPExporter> exporter;
    std::unique_ptr<ExportState> state;
};

}  // namespace glimra::exporter::testing
