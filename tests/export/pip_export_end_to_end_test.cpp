// Whole exports of clips made at test time, written and read back.
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/pip_export_job.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/media/asset_probe.h"
#include "platform/media/video_frame_reader.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/full_frame_instruction_builders.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;

// Shows the secondary track fitted into the canvas whenever there is one, the primary otherwise.
struct SecondaryShowingBuilders final : ExportInstructionBuilders {
    FullFrameInstructionBuilders fullFrame;
    // The secondary track is handed on in the primary's place, with null where the secondary would
    // go, so the full-frame builder sees a single track. Without a secondary the call passes
    // through with the primary. The other two builders forward their arguments unchanged.
    std::vector<composition::VideoInstruction> buildVideoInstructions(const model::TimelineProject& project,
                                                                      const composition::CompositionTrack& primary,
                                                                      const composition::CompositionTrack* secondary,
                                                                      const MediaTime& duration,
                                                                      model::Size renderSize) override {
        return fullFrame.buildVideoInstructions(project, secondary ? *secondary : primary, nullptr, duration,
                                                renderSize);
    }
    std::vector<composition::VideoInstruction> buildClipTransitionInstructions(
        const composition::CompositionTrack& first, const composition::CompositionTrack& second,
        const std::vector<model::TimelineClip>& clips, model::Size renderSize, const MediaTime& duration) override {
        return fullFrame.buildClipTransitionInstructions(first, second, clips, renderSize, duration);
    }
    std::vector<render::GlimraMultiTrackInstruction> buildMultiSegmentExport(
        const model::TimelineProject& project, const composition::CompositionTrack& camera,
        const composition::CompositionTrack& screen, model::Size renderSize, double durationSeconds) override {
        return fullFrame.buildMultiSegmentExport(project, camera, screen, renderSize, durationSeconds);
    }
};

class PiPExportEndToEndTest : public ::testing::Test {
protected:
    // Writes a clip into the test's own folder and returns its path. A failed write is recorded
    // with EXPECT because the fatal ASSERT macros work only in functions returning void, so the
    // test carries on and its later checks may fail too.
    fs::path clip(const std::string& name, int width, int height, double seconds, bool audio = true) {
        const fs::path path = folder / name;
        ::glimra::testing::TestClipSpec spec;
        spec.width = width;
        spec.height = height;
        spec.seconds = seconds;
        spec.audio = audio;
        EXPECT_EQ(::glimra::testing::writeTestClip(path, spec), "");
        return path;
    }
    // Runs one export job to its end; the progress reports are kept.
    editor::ExportOutcome run(const model::TimelineProject& project, const fs::path& destination,
                              ExportServices services = {}) {
        // The dispatcher belongs to the fixture and is shared by the runs of a test, while each
        // run has a job of its own that is destroyed on return.
        PiPExportJob job(project, std::move(services), dispatcher);
        std::promise<editor::ExportOutcome> ended;
        job.start(
            model::Url::fileUrl(destination.string()),
            [this](double fraction) {
                // The lock guards progress while a report is appended. The tests read the list
                // only after run() has returned.
                std::lock_guard lock(mutex);
                progress.push_back(fraction);
            },
            [&ended](editor::ExportOutcome outcome) { ended.set_value(std::move(outcome)); });
        // Blocks until the completion has delivered the outcome, so a job that never completes
        // would hang the test here. The completion may even run before get_future() is called, as
        // the promise keeps the value. It must run only once: a second set_value would throw.
        return ended.get_future().get();
    }

    fs::path folder = ::glimra::testing::makeTempFolder("export-e2e");
    // The dispatcher is constructed with this executor, so the executor has to be declared first.
    // Members are destroyed in reverse order, which takes the dispatcher away before it.
    dispatch::RunLoopMainExecutor mainExecutor;
    dispatch::RealDispatcher dispatcher{mainExecutor};
    std::mutex mutex;
    std::vector<double> progress;
};

TEST_F(PiPExportEndToEndTest, WritesMpegFourAndQuickTimeFilesThatProbeBack) {
    const fs::path take = clip("take.mov", 320, 180, 1.0);
    struct Case {
        model::ExportFormat format;
        const char* name;
        const char* brand;
    };
    // A major brand is a four-character code, so the QuickTime one is padded with two spaces that
    // have to stay.
    for (const Case& c :
         {Case{model::ExportFormat::mp4, "out.mp4", "isom"}, Case{model::ExportFormat::mov, "out.mov", "qt  "}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture. Without this, the second run's reports would follow the
        // first run's final 1.0, and the check that they are sorted would fail.
        progress.clear();
        model::TimelineProject project;
        project.exportFormat = c.format;
        project.quality = model::VideoQuality::hd720;
        project.tracks = {trackOf(model::TrackType::primary, {clipOf(take.string(), 0, 1.0)})};
        const fs::path destination = folder / c.name;
        ASSERT_EQ(run(project, destination), std::nullopt);

        EXPECT_EQ(::glimra::testing::majorBrand(destination), c.brand);
        const media::MediaResult<media::AssetInfo> written = media::probeAsset(destination.string());
        ASSERT_TRUE(written);
        const media::TrackInfo* video = written->firstTrack(media::TrackKind::Video);
        ASSERT_NE(video, nullptr);
        // The quality asks for 720p, yet the movie keeps the clip's 320 by 180: a small recording
        // is not scaled up.
        EXPECT_EQ(video->naturalSize, (media::PixelSize{320, 180}));
        // A tenth of a second of slack, about three frames at 30 a second, allows for audio and
        // video that do not end at exactly the same time.
        EXPECT_NEAR(written->duration.seconds(), 1.0, 0.1);
        EXPECT_TRUE(written->hasAudio());
        // Calling back() on an empty vector is undefined, so the test stops here if no progress
        // was reported.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
        // Equal neighbours pass; a report lower than the one before it fails.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

TEST_F(PiPExportEndToEndTest, TheSecondTakesScreenClipShowsAtItsOwnPlace) {
    const fs::path camera1 = clip("cam1.mov", 320, 180, 1.0);
    const fs::path camera2 = clip("cam2.mov", 320, 180, 1.0);
    const fs::path screen1 = clip("screen1.mov", 320, 180, 1.0, false);
    // The second screen take runs from 0.21 for 0.79 seconds, which is right up to the end of this
    // one-second file.
    const fs::path screen2 = clip("screen2.mov", 320, 180, 1.0, false);
    model::TimelineProject project;
    project.exportFormat = model::ExportFormat::mp4;
    project.tracks = {
        trackOf(model::TrackType::primary, {clipOf(camera1.string(), 0, 1.0), clipOf(camera2.string(), 1.0, 1.0)}),
        // The second screen take starts 0.21 s into its file.
        trackOf(model::TrackType::screen,
                {clipOf(screen1.string(), 0, 1.0), clipOf(screen2.string(), 1.0, 0.79, 0.21)}),
    };
    ExportServices services;
    // With these builders the movie shows the screen track, so the frame number read back tells
    // which screen frame was placed at that time.
    services.builders = std::make_shared<SecondaryShowingBuilders>();
    const fs::path destination = folder / "takes.mp4";
    ASSERT_EQ(run(project, destination, services), std::nullopt);

    auto reader = media::VideoFrameReader::open(destination.string());
    ASSERT_TRUE(reader);
    struct Sample {
        MediaTime time;
        int frameIndex;  // of the screen file shown then
    };
    // At 0.5 s the first screen take's frame 15; at 1.5 s the second's frame 21 (0.71 s in), where the
    // camera would show its frame 15.
    for (const Sample& sample : {Sample{{15, 30}, 15}, Sample{{45, 30}, 21}}) {
        SCOPED_TRACE(sample.time.description());
        ASSERT_EQ(reader.value()->seek(sample.time), media::MediaError::None);
        const media::MediaResult<graphics::Frame> frame = reader.value()->next();
        ASSERT_TRUE(frame);
        // Within a frame: the renderer may repeat the frame before.
        EXPECT_NEAR(::glimra::testing::frameIndexOf(*frame), sample.frameIndex, 1);
    }
}

TEST_F(PiPExportEndToEndTest, TheMovieShowsTheBackgroundAndATitleWhileItRuns) {
    const fs::path take = clip("take.mov", 320, 180, 1.0);
    model::TimelineProject project;
    project.exportFormat = model::ExportFormat::mp4;
    project.tracks = {trackOf(model::TrackType::primary, {clipOf(take.string(), 0, 1.0)})};
    project.background.style = model::VideoBackground::BackgroundStyle::solid;
    project.background.primaryColor = "0000FF";
    project.background.insetPercent = 0.1;
    project.background.shadowEnabled = false;
    model::TextOverlay title;
    title.text = "HHH";
    title.startTime = 0;
    // The title is up for the first half second only. The frames compared below are at 6/30 = 0.2
    // seconds, inside that time, and at 24/30 = 0.8 seconds, after it.
    title.duration = 0.5;
    title.position = {0.5, 0.5};
    title.style.fontName = "DejaVu Sans";
    title.style.fontSize = 48;
    title.style.textColor = "00FF00";
    title.style.shadow = false;
    project.textOverlays = {title};
    // An effect segment sends the frames through the filter as well; the layers stay on top.
    project.effectSegments.push_back(model::EffectSegment{});
    const fs::path destination = folder / "titled.mp4";
    ASSERT_EQ(run(project, destination), std::nullopt);

    auto reader = media::VideoFrameReader::open(destination.string());
    ASSERT_TRUE(reader);
    // Reads the frame at a time and hands back an empty one when that fails. The ASSERT on both
    // frames then ends the test before any pixel is read from them.
    const auto frameAt = [&](MediaTime time) {
        EXPECT_EQ(reader.value()->seek(time), media::MediaError::None);
        media::MediaResult<graphics::Frame> frame = reader.value()->next();
        EXPECT_TRUE(frame);
        return frame ? *frame : graphics::Frame();
    };
    // Counts the clearly green pixels in a 120 by 60 window around the centre (160, 90) of the 320
    // by 180 picture, where the title sits. The limits are loose, as the encode shifts the pure
    // 00FF00 a little.
    const auto greenInTheMiddle = [](const graphics::Frame& frame) {
        int count = 0;
        for (int y = 60; y < 120; ++y)
            for (int x = 100; x < 220; ++x) {
                const uint32_t p = frame.pixel(x, y);
                count += ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) < 100 && (p & 0xFF) < 100;
            }
        return count;
    };
    const graphics::Frame titled = frameAt({6, 30});
    const graphics::Frame plain = frameAt({24, 30});
    ASSERT_TRUE(titled && plain);
    // The count is set against the frame without the title, so green that belongs to the clip's
    // own picture does not pass for text.
    EXPECT_GT(greenInTheMiddle(titled), greenInTheMiddle(plain) + 100);
    // The point (4, 4) lies in the margin left by the 0.1 inset, so it shows the background and
    // not the video. Pixels hold red in bits 16 to 23 and blue in the lowest eight.
    const uint32_t corner = plain.pixel(4, 4);
    EXPECT_GT(corner & 0xFF, 180u) << "the blue background around the inset video";
    EXPECT_LT((corner >> 16) & 0xFF, 60u);
}

TEST_F(PiPExportEndToEndTest, AFailedExportLeavesAnEarlierFileAlone) {
    const fs::path destination = folder / "kept.mp4";
    ::glimra::testing::writeTextFile(destination, "earlier");
    model::TimelineProject project;
    // No file is ever written at this path, so the export fails on its source while the
    // destination already holds something.
    project.tracks = {trackOf(model::TrackType::primary, {clipOf((folder / "gone.mov").string(), 0, 1.0)})};
    const editor::ExportOutcome outcome = run(project, destination);
    ASSERT_TRUE(outcome);
    // The error value is empty because this failure is not one of the export's own kinds; the
    // description alone carries the reason.
    EXPECT_FALSE(outcome->error) << "the media layer's own error";
    EXPECT_EQ(
        outcome->description,
        "The movie could not be exported because \u201cgone.mov\u201d cannot be read. The file could not be found.")
        << "the missing recording is named";
    std::ifstream kept(destination);
    std::string text;
    std::getline(kept, text);
    // The old text is still there, so the failed run neither emptied nor replaced the destination.
    EXPECT_EQ(text, "earlier");
}

// A recording that is damaged, no movie or without a picture by the time of the export stops it
// with a sentence that names the file and says why.
TEST_F(PiPExportEndToEndTest, ARecordingThatCannotBeExportedIsNamedWithTheReason) {
    ::glimra::testing::writeTextFile(folder / "notes.mov", "Meeting notes, not a movie.\n");
    ::glimra::testing::TestClipSpec spec;
    spec.fastStart = false;  // the index goes last, so cutting the file loses it
    ASSERT_EQ(::glimra::testing::writeTestClip(folder / "cut.mp4", spec), "");
    ::glimra::testing::truncateFile(folder / "cut.mp4", 0.5);
    // This file is a sound movie container with no picture in it, so it can be read and fails for
    // a different reason than the two above.
    fs::copy_file(::glimra::testing::standardClip(::glimra::testing::StandardClip::AudioOnly), folder / "song.m4a");
    const struct {
        const char* name;
        const char* sentence;
        bool noVideoTrack;
    } cases[] = {
        {"notes.mov",
         "The movie could not be exported because \u201cnotes.mov\u201d cannot be read. The file is not in a "
         "supported media format.",
         false},
        {"cut.mp4",
         "The movie could not be exported because \u201ccut.mp4\u201d cannot be read. The file is damaged or "
         "incomplete.",
         false},
        {"song.m4a", "No video track found in \u201csong.m4a\u201d.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project;
        project.tracks = {trackOf(model::TrackType::primary, {clipOf((folder / c.name).string(), 0, 1.0)})};
        const editor::ExportOutcome outcome = run(project, folder / "movie.mp4");
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->description, c.sentence);
        // An empty optional never equals a value, so the two unreadable files give false here even
        // though they may carry no error value at all. Only the audio file reports noVideoTrack.
        EXPECT_EQ(outcome->error == editor::ExportError::noVideoTrack, c.noVideoTrack);
        // All cases export to the same path, so a file left behind by one of them would also fail
        // the cases after it.
        EXPECT_FALSE(fs::exists(folder / "movie.mp4"));
    }
}

TEST_F(PiPExportEndToEndTest, AJobThatGoesAwayCancelsItsExportAndWritesNoFile) {
    // Three seconds of video give the export enough work to be still running when the job is
    // destroyed just after its start.
    const fs::path take = clip("long.mov", 320, 180, 3.0);
    model::TimelineProject project;
    project.tracks = {trackOf(model::TrackType::primary, {clipOf(take.string(), 0, 3.0)})};
    const fs::path destination = folder / "cancelled.mp4";
    // Declared outside the block so that it outlives the job, whose completion writes to it
    // through a reference.
    std::optional<editor::ExportOutcome> outcome;
    {
        // The closing brace of this block destroys the job with no wait in between. Its destructor
        // has to cancel the export and see the completion run before it returns, since the outcome
        // is read straight afterwards.
        PiPExportJob job(project, {}, dispatcher);
        job.start(model::Url::fileUrl(destination.string()), {},
                  [&outcome](editor::ExportOutcome ended) { outcome = std::move(ended); });
    }
    ASSERT_TRUE(outcome) << "the completion ran before the job was gone";
    EXPECT_EQ(*outcome, editor::ExportFailure::of(editor::ExportError::exportCancelled));
    // Nothing may remain at the destination, not even the part written before the cancellation.
    EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
}  // namespace glimra::exporter::testing
