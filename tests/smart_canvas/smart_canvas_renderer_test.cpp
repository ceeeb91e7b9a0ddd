/*
 * Exercises the canvas renderer on real movies that the tests write to temporary folders. Most
 * tests describe an export as a request, then inspect the composition built from it or export it
 * and probe the finished file. The fixture captures the log and steps a manual clock while the
 * encoding runs on threads of its own, so waiting combines simulated and real time. One test sends
 * several formats through the batch code with the real exporter, and the last checks how a
 * finished session's status becomes an outcome.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/canvas_composition_build.h"
#include "Glimra/smart_canvas/core/canvas_export_session.h"
#include "Glimra/smart_canvas/core/smart_canvas_renderer.h"
#include "platform/composition/image_generator.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/asset_probe.h"
#include "tests/smart_canvas/fake_canvas_dialogs.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::smart_canvas {
namespace {

namespace fs = std::filesystem;
using composition::MediaType;
using media::TrackKind;

// The movies the tests cut into clips, written once per test program.
struct Sources {
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // paths below are built from it.
    fs::path folder = glimra::testing::makeTempFolder("canvas-sources");
    fs::path screen = folder / "screen.mp4";    // 320x180, 2 s, with sound
    fs::path camera = folder / "camera.mp4";    // 160x120, 2 s, with sound
    fs::path rotated = folder / "rotated.mov";  // 180x320 stored, shown a quarter turn, 1 s, silent
    fs::path soundOnly = folder / "sound.m4a";  // 1 s
    // One spec is reused and changed step by step. The camera clip inherits the two seconds set
    // for the screen clip, and the resets afterwards bring back the default length. The helper
    // returns an empty string on success. GoogleTest's fatal assertions cannot be used in a
    // constructor, so a failed clip is reported and the rest are still written.
    Sources() {
        glimra::testing::TestClipSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.seconds = 2;
        EXPECT_EQ(glimra::testing::writeTestClip(screen, spec), "");
        spec.width = 160;
        spec.height = 120;
        EXPECT_EQ(glimra::testing::writeTestClip(camera, spec), "");
        spec = {};
        spec.width = 180;
        spec.height = 320;
        spec.audio = false;
        spec.rotationDegrees = 90;
        EXPECT_EQ(glimra::testing::writeTestClip(rotated, spec), "");
        spec = {};
        spec.video = false;
        EXPECT_EQ(glimra::testing::writeTestClip(soundOnly, spec), "");
    }
};

// The static is built on the first call and then shared, so the clips are encoded once however
// many tests use them.
const Sources& sources() {
    static const Sources made;
    return made;
}

// Places a piece of a file on the timeline: it plays from start to start + seconds and reads the
// source from trimStart on. A trimStart of 5 with 0.5 seconds asks for 5 to 5.5 s, which a
// two-second file cannot give.
model::TimelineClip clip(const fs::path& file, double start, double seconds, double trimStart = 0) {
    model::TimelineClip c;
    c.sourceURL = model::Url::fileUrl(file.string());
    c.startTime = start;
    c.trimStart = trimStart;
    c.sourceDuration = trimStart + seconds;
    c.endTime = start + seconds;
    return c;
}

// The smallest request that can be exported: a screen recording and no camera. The layout goes
// into both the job and the arrangement, so the two agree unless a test changes one of them.
CanvasRenderRequest request(CanvasFormat format, CanvasLayout layout, CanvasBackground::Style style) {
    CanvasRenderRequest r;
    r.screenSource = sources().screen;
    r.job.format = format;
    r.job.layout = layout;
    r.job.background.style = style;
    r.arrangement.layout = layout;
    r.primaryTrackID = Uuid::random();
    return r;
}

struct RunResult {
    // Stays empty if the export did not end within the steps that run allows, so tests assert on
    // it before they look inside.
    std::optional<CanvasOutcome> outcome;
    int completions = 0;
    int progressReports = 0;
    int progressAfterOutcome = 0;  // reports that started once the outcome was in
    std::vector<std::string> lines;

    // For lines whose full text is known in advance; lines with a variable tail, such as a file
    // size, need the prefix form below.
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool hasPrefix(const std::string& prefix) const {
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix without scanning the line.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
};

class SmartCanvasRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the log writer is swapped, so whatever is logged while the clips are being
        // written does not end up in the first test's lines.
        sources();
        out_ = glimra::testing::makeTempFolder("canvas-out");
        // The writer captures this fixture, so it must be taken out again before the fixture is
        // destroyed. The lock is needed because lines may arrive from the session's thread while
        // the test reads them.
        previous_ = setLogWriter([this](LogStream, std::string_view line) {
            std::lock_guard lock(linesMutex_);
            lines_.emplace_back(line);
        });
    }
    void TearDown() override { setLogWriter(std::move(previous_)); }

    // Runs one export on the manual dispatcher, moving its clock 100 ms at a time while the session
    // writes on its own thread, and keeps going a little after the outcome to catch a second one.
    RunResult run(std::shared_ptr<SmartCanvasRenderer> renderer, const fs::path& output,
                  std::optional<TrimRange> trim = std::nullopt) {
        // The counters and the promise are shared with the callbacks by value, so a callback that
        // arrives after this method has given up still finds them alive.
        auto completions = std::make_shared<std::atomic<int>>(0);
        auto done = std::make_shared<std::promise<CanvasOutcome>>();
        // A plain integer, unlike the completion count: this relies on progress being reported on
        // the thread that advances the dispatcher.
        auto progressReports = std::make_shared<int>(0);
        renderer->exportCanvas(
            output, trim, [progressReports](double) { ++*progressReports; },
            [completions, done](CanvasOutcome outcome) {
                // Only the first outcome fills the promise, since a second set_value would throw.
                // Later ones are still counted, and that is how a double completion becomes
                // visible.
                if (completions->fetch_add(1) == 0)
                    done->set_value(std::move(outcome));
            });
        renderer.reset();  // the run keeps its renderer
        std::future<CanvasOutcome> future = done->get_future();
        RunResult result;
        // Allows 6000 steps of 100 ms, ten minutes on the manual clock. With up to 10 ms of real
        // waiting in each step, a stuck export gives up after roughly a minute.
        for (int step = 0; step < 6000; ++step) {
            dispatcher_.advance(std::chrono::milliseconds(100));
            if (future.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
                break;
        }
        if (future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            result.outcome = future.get();
        // Taken before the extra steps, so that any report they trigger shows up as one that came
        // after the outcome.
        const int reportsAtOutcome = *progressReports;
        for (int step = 0; step < 3; ++step)
            dispatcher_.advance(std::chrono::milliseconds(100));
        result.completions = completions->load();
        result.progressReports = *progressReports;
        result.progressAfterOutcome = *progressReports - reportsAtOutcome;
        // Hands over the lines logged since the set-up or the previous run and clears them, so a
        // test with several runs sees each run's lines separately.
        std::lock_guard lock(linesMutex_);
        result.lines = lines_;
        lines_.clear();
        return result;
    }

    fs::path out_;
    dispatch::ManualDispatcher dispatcher_;
    std::mutex linesMutex_;
    std::vector<std::string> lines_;

private:
    // The writer that was active before the test, put back in the tear-down.
    LogWriter previous_;
};

TEST_F(SmartCanvasRendererTest, ClipsOfBothSourcesBecomeOneMovieWithBothSounds) {
    // The screen clips go into the secondary list and the camera clip into the primary one, which
    // is why the expectations about sound chains further down look crossed.
    CanvasRenderRequest r = request(CanvasFormat::youtube, {CanvasLayout::Pip{}}, CanvasBackground::Style::solid);
    r.cameraSource = sources().camera;
    r.secondaryTrackID = Uuid::random();
    // Listed out of order; one clip has no picture, one starts past its file's end.
    r.secondaryClips = {clip(sources().screen, 0.5, 1), clip(sources().soundOnly, 0, 0.5),
                        clip(sources().screen, 0, 0.5, 5)};
    r.primaryClips = {clip(sources().camera, 0, 1.5)};
    r.audioFXSettings.isEnabled = true;
    // Indexing creates the override entry if it is missing. Effects are on in general and off for
    // the primary track alone, so exactly one of the two sounds should be processed.
    r.audioFXSettings.trackOverrides[r.primaryTrackID.string()].isEnabled = false;

    const auto build = buildCanvasExport(r, std::nullopt);
    ASSERT_TRUE(build) << build.error().message;
    const auto& tracks = build->composition->tracks();
    // The order is screen picture, screen sound, camera picture, camera sound; the mix checks
    // below rely on these positions.
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].type, MediaType::Video);
    EXPECT_EQ(tracks[1].type, MediaType::Audio);
    EXPECT_EQ(tracks[2].type, MediaType::Video);
    EXPECT_EQ(tracks[3].type, MediaType::Audio);
    ASSERT_EQ(tracks[0].segments.size(), 1u) << "the clips without picture or time left are skipped";
    EXPECT_EQ(tracks[0].segments[0].targetStart, MediaTime::fromSeconds(0.5));
    EXPECT_EQ(tracks[1].segments.size(), 2u) << "the sound-only clip gives sound";
    // Both sources end at the same time: 0.5 + 1 for the screen clip and 0 + 1.5 for the camera
    // clip.
    EXPECT_EQ(build->duration, MediaTime::fromSeconds(1.5));
    ASSERT_TRUE(build->audioMix);
    ASSERT_EQ(build->audioMix->inputs.size(), 2u);
    EXPECT_EQ(build->audioMix->inputs[0].trackId, tracks[1].id);
    EXPECT_TRUE(build->audioMix->inputs[0].tap) << "the screen's sound follows the second track's chain";
    EXPECT_EQ(build->audioMix->inputs[1].trackId, tracks[3].id);
    EXPECT_FALSE(build->audioMix->inputs[1].tap) << "the camera's sound follows the primary track's chain";

    const fs::path output = out_ / "both.mp4";
    const RunResult result = run(SmartCanvasRenderer::make(r, dispatcher_), output);
    ASSERT_TRUE(result.outcome);
    ASSERT_TRUE(*result.outcome) << result.outcome->error().message;
    EXPECT_EQ(**result.outcome, output);
    EXPECT_EQ(result.completions, 1);
    EXPECT_GT(result.progressReports, 0);
    EXPECT_EQ(result.progressAfterOutcome, 0) << "the poll stops before the outcome";
    const auto movie = media::probeAsset(output.string());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->firstTrack(TrackKind::Video)->naturalSize, (media::PixelSize{1920, 1080}));
    // Compared with a tolerance, since a written movie's length depends on whole frames and audio
    // packets.
    EXPECT_NEAR(movie->duration.seconds(), 1.5, 0.1);
    EXPECT_TRUE(movie->hasAudio());
    EXPECT_TRUE(result.hasPrefix("📦 EXPORT SETUP: skipping clip " + sources().screen.string()));
    // The count of three includes the clips that were skipped, as it reports the clips that were
    // given.
    EXPECT_TRUE(result.has("📦 EXPORT SETUP: clip-based duration=1.5s, screenClips=3, cameraClips=1"));
    EXPECT_TRUE(result.has("📦 CANVAS EXPORT: composition tracks=4, videoTracks=2, audioTracks=2"));
    EXPECT_TRUE(result.has("📦 CANVAS EXPORT: Starting export to both.mp4..."));
    EXPECT_TRUE(result.hasPrefix("📦 CANVAS EXPORT: Finished with status=3, error=nil, fileSize="));
}

TEST_F(SmartCanvasRendererTest, WholeRecordingsStayInsideTheirSourcesAndTheCameraGivesTheSound) {
    CanvasRenderRequest r = request(CanvasFormat::tiktok, {CanvasLayout::Stacked{}}, CanvasBackground::Style::solid);
    r.cameraSource = sources().camera;
    r.secondaryTrackID = Uuid::random();
    // The trim reaches past the recordings' end: the export is as long as the trim, each range
    // starts inside its source and goes no further than its end.
    const auto build = buildCanvasExport(r, TrimRange{1.5, 4.5});
    // The trim asks for 4.5 - 1.5 = 3 s, and that stays the export's length. The screen recording
    // ends at 2 s, so its segment starts at 1.5 and lasts only 0.5 s.
    ASSERT_TRUE(build) << build.error().message;
    EXPECT_EQ(build->duration, MediaTime::fromSeconds(3));
    const auto& tracks = build->composition->tracks();
    // Three tracks rather than four: both recordings have sound, but only the camera's is used, so
    // the mix has a single input.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].segments.at(0).sourceRange,
              (MediaTimeRange{MediaTime::fromSeconds(1.5), MediaTime::fromSeconds(0.5)}));
    EXPECT_EQ(tracks[1].type, MediaType::Audio);
    EXPECT_EQ(tracks[1].segments.at(0).sourcePath, sources().camera.string());
    EXPECT_EQ(tracks[2].segments.at(0).sourcePath, sources().camera.string());
    EXPECT_EQ(tracks[2].segments.at(0).targetStart, MediaTime::zero());
    ASSERT_TRUE(build->audioMix);
    EXPECT_EQ(build->audioMix->inputs.size(), 1u);

    // A start before zero is moved to zero, because a source has nothing earlier to read.
    const auto start = buildCanvasExport(r, TrimRange{-3, 1});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->composition->tracks()[0].segments.at(0).sourceRange.start, MediaTime::zero());
}

TEST_F(SmartCanvasRendererTest, LayoutChangesOverTimeNeedACamera) {
    CanvasRenderRequest r = request(CanvasFormat::tiktok, {CanvasLayout::FaceOnly{}}, CanvasBackground::Style::solid);
    model::LayoutTransitionSegment toSideBySide;
    // The change runs from 0.5 to 1.0 s of a two-second export. With a camera that makes three
    // instructions: before the change, during it, and after it up to 2 s.
    toSideBySide.time = 0.5;
    toSideBySide.duration = 0.5;
    toSideBySide.toLayout.mode = model::VideoLayout::LayoutMode::sideBySide;
    r.arrangement.layoutTransitions = {toSideBySide};

    // Without a camera the transitions do nothing: one instruction for the whole export.
    auto build = buildCanvasExport(r, std::nullopt);
    ASSERT_TRUE(build);
    EXPECT_EQ(build->videoComposition->instructions.size(), 1u);

    // The request is otherwise unchanged, so the camera alone accounts for the different number of
    // instructions.
    r.cameraSource = sources().camera;
    build = buildCanvasExport(r, std::nullopt);
    ASSERT_TRUE(build);
    const auto& instructions = build->videoComposition->instructions;
    ASSERT_EQ(instructions.size(), 3u);
    EXPECT_EQ(instructions[1].timeRange, (MediaTimeRange{MediaTime::fromSeconds(0.5), MediaTime::fromSeconds(0.5)}));
    EXPECT_EQ(instructions.back().timeRange.end(), MediaTime::fromSeconds(2));
    // The split instructions must also pass the composition's own check, not just have the right
    // count.
    EXPECT_TRUE(composition::validate(*build->videoComposition, *build->composition));
}

TEST_F(SmartCanvasRendererTest, TransparentWithoutCameraKeepsTheScreensOwnTurnedSize) {
    CanvasRenderRequest r =
        request(CanvasFormat::instagramPost, {CanvasLayout::SideBySide{}}, CanvasBackground::Style::transparent);
    // Stored as 180x320 and shown a quarter turn, so its display size is 320x180. That is the
    // expected output size, instead of the square the format would normally give.
    r.screenSource = sources().rotated;
    // The test keeps its own pointer because run gives up the one it receives, and the layout is
    // read after the export has ended.
    auto renderer = SmartCanvasRenderer::make(r, dispatcher_);
    const fs::path output = out_ / "turned.mp4";
    const RunResult result = run(renderer, output);
    ASSERT_TRUE(result.outcome && *result.outcome) << (result.outcome ? result.outcome->error().message : "none");
    // Side by side was requested, but with no camera and a transparent background the renderer
    // switches to the screen alone.
    EXPECT_EQ(renderer->layout(), CanvasLayout{CanvasLayout::ScreenOnly{}});
    const auto movie = media::probeAsset(output.string());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->firstTrack(TrackKind::Video)->displaySize, (media::PixelSize{320, 180}));
    EXPECT_FALSE(movie->hasAudio());
    EXPECT_TRUE(result.has("📦 CANVAS EXPORT: format=Instagram Post, outputSize=(320, 180), duration=1s"));

    // Sizes are cut down to even whole numbers and never fall below 2: 1921 becomes 1920, 7.9
    // becomes 6, and 1 by 0.5 becomes 2 by 2.
    struct Case {
        model::Size in, out;
    } cases[] = {{{1921, 1081}, {1920, 1080}}, {{1, 0.5}, {2, 2}}, {{7.9, 2}, {6, 2}}};
    for (const Case& c : cases)
        EXPECT_EQ(evenRenderSize(c.in), c.out);
}

TEST_F(SmartCanvasRendererTest, ABlurredBackgroundShowsTheRecordingAroundThePanels) {
    CanvasRenderRequest r =
        request(CanvasFormat::youtube, {CanvasLayout::ScreenOnly{}}, CanvasBackground::Style::blurred);
    // A wide inset leaves room beside the panel for the sampled pixel, and switching the shadow
    // off keeps it from colouring that area.
    r.job.background.insetPercent = 0.2;
    r.job.background.shadowEnabled = false;
    r.primaryClips = {clip(sources().screen, 0, 1)};
    const fs::path output = out_ / "blurred.mp4";
    const RunResult result = run(SmartCanvasRenderer::make(r, dispatcher_), output);
    ASSERT_TRUE(result.outcome && *result.outcome) << (result.outcome ? result.outcome->error().message : "none");
    // Reads a frame back from the written movie, so the check covers the encoded result and not
    // just the composition.
    auto generator = composition::ImageGenerator::forFile(output.string());
    ASSERT_TRUE(generator);
    const auto frame = (*generator)->imageAt(MediaTime::fromSeconds(0.2));
    ASSERT_TRUE(frame);
    // Left of the inset panel lies the blurred white bar, not the plain frosted tint.
    EXPECT_GT(glimra::testing::colourDistance(frame->pixel(40, 400), 0xFF000000u), 100)
        << std::hex << frame->pixel(40, 400);
}

TEST_F(SmartCanvasRendererTest, EveryRoadEndsInOneOutcome) {
    const fs::path older = out_ / "older.mp4";
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // export starts.
    std::ofstream(older) << "older export";
    // Opens the file anew on each call, so it reports what is on disk at that moment.
    const auto contents = [&] {
        std::ifstream in(older);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // No time to export: the composition fails its check before anything is written.
    CanvasRenderRequest r = request(CanvasFormat::youtube, {CanvasLayout::Pip{}}, CanvasBackground::Style::solid);
    // Start and end are equal, so the export has no length. It must fail with its own error code,
    // report no progress and leave the older file as it was.
    RunResult result = run(SmartCanvasRenderer::make(r, dispatcher_), older, TrimRange{1, 1});
    ASSERT_TRUE(result.outcome);
    ASSERT_FALSE(*result.outcome);
    EXPECT_EQ(result.outcome->error().code,
              std::error_code(static_cast<int>(CanvasError::invalidTimeRange), canvasErrorCategory()));
    EXPECT_EQ(result.outcome->error().message, "Invalid time range");
    EXPECT_EQ(result.progressReports, 0);
    EXPECT_TRUE(result.has("📦 CANVAS EXPORT: videoComposition isValid=false"));
    // This line belongs to a step after the check, so its absence shows that the run stopped at
    // the invalid composition.
    EXPECT_FALSE(result.hasPrefix("📦 CANVAS EXPORT: supportedFileTypes="));
    EXPECT_EQ(result.completions, 1);
    EXPECT_EQ(contents(), "older export");

    // A missing recording: the probe's own error.
    r.screenSource = out_ / "missing.mp4";
    result = run(SmartCanvasRenderer::make(r, dispatcher_), older);
    ASSERT_TRUE(result.outcome && !*result.outcome);
    EXPECT_EQ(result.outcome->error().message, media::errorText(media::MediaError::FileNotFound));
    EXPECT_EQ(result.completions, 1);

    // A recording without picture.
    r.screenSource = sources().soundOnly;
    // The file opens but has no picture, so the failure comes from the search for a video track
    // and not from opening the file, as in the case before.
    result = run(SmartCanvasRenderer::make(r, dispatcher_), older);
    ASSERT_TRUE(result.outcome && !*result.outcome);
    EXPECT_EQ(result.outcome->error().message, "No video track found in source");
    EXPECT_TRUE(result.has("📦 EXPORT SETUP: screenAsset videoTracks=0"));
    EXPECT_EQ(result.completions, 1);

    // A folder where the movie should go.
    r.screenSource = sources().camera;
    fs::create_directory(out_ / "folder.mp4");
    result = run(SmartCanvasRenderer::make(r, dispatcher_), out_ / "folder.mp4");
    ASSERT_TRUE(result.outcome && !*result.outcome);
    EXPECT_EQ(result.outcome->error().code.value(), static_cast<int>(CanvasError::exportFailed));
    EXPECT_TRUE(fs::is_directory(out_ / "folder.mp4"));
    EXPECT_EQ(result.completions, 1);
    // Covers the two runs with unusable sources as well, which also had this file as their
    // destination.
    EXPECT_EQ(contents(), "older export");
}

TEST_F(SmartCanvasRendererTest, ABatchWritesEachFormatAndAFailedJobKeepsTheOlderFile) {
    testing::FakeCanvasDialogs dialogs;
    dialogs.folder = out_;
    InMemoryUserDefaults store;
    model::AppSettings settings(store, FolderLocations::underHome(out_));
    // Numbers the jobs as they are made, so the first eight characters of their ids become
    // 5E1F0A20, 5E1F0A21 and 5E1F0A22. The file names below contain that part, so the checks
    // depend on one job per format, made in the order given. The counter must stay a single digit
    // for the id to parse.
    int jobsMade = 0;
    std::optional<CanvasBatchResults> results;
    CanvasBatchHandlers handlers;
    handlers.makeExportJob = [&](CanvasFormat format, const model::VideoLayout&) {
        CanvasExportJob job;
        job.format = format;
        job.layout = defaultLayout(format);
        job.id = *Uuid::parse("5E1F0A2" + std::to_string(jobsMade++) + "-0000-4000-8000-000000000000");
        return job;
    };
    std::promise<void> finishedPromise;
    std::future<void> finished = finishedPromise.get_future();
    // Stores the results before it fulfils the promise, so whoever sees the future ready also
    // finds the results. It may run only once, as a second set_value would throw.
    handlers.onExportFinished = [&](CanvasBatchResults ended, fs::path) {
        results = std::move(ended);
        finishedPromise.set_value();
    };
    model::TimelineProject project;
    model::TimelineTrack primary;
    primary.clips = {clip(sources().camera, 0, 0.3)};
    project.tracks = {primary};
    // A folder sits where the second format's movie goes, next to a movie of an earlier run.
    fs::create_directory(out_ / "glimra_tiktok_5E1F0A21.mp4");
    // Plain text and not a movie, so a successful probe of this path later on means that the file
    // was replaced.
    std::ofstream(out_ / "glimra_youtube_5E1F0A20.mp4") << "older export";

    // The handlers refer to locals of this test, which must therefore stay alive until the batch
    // has reported its end.
    startBatchCanvasExport(project, {CanvasFormat::youtube, CanvasFormat::tiktok, CanvasFormat::instagramPost},
                           CanvasBackground{}, settings, dialogs, handlers, makeCanvasExporter(dispatcher_),
                           dispatcher_);
    // The sessions write on their own threads while the clock moves on.
    for (int step = 0; step < 6000; ++step) {
        dispatcher_.advance(std::chrono::milliseconds(100));
        if (finished.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
            break;
    }
    // Ends the test here if the steps ran out before the batch finished.
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 3u);
    // Results come in the order of the formats, and the failure in the middle does not stop the
    // job behind it.
    EXPECT_TRUE((*results)[0].second);
    EXPECT_FALSE((*results)[1].second);
    EXPECT_TRUE((*results)[2].second);
    const auto youtube = media::probeAsset((out_ / "glimra_youtube_5E1F0A20.mp4").string());
    ASSERT_TRUE(youtube) << "the older file was replaced by the new movie";
    EXPECT_EQ(youtube->firstTrack(TrackKind::Video)->naturalSize, (media::PixelSize{1920, 1080}));
    const auto post = media::probeAsset((out_ / "glimra_instagramPost_5E1F0A22.mp4").string());
    ASSERT_TRUE(post);
    EXPECT_EQ(post->firstTrack(TrackKind::Video)->naturalSize, (media::PixelSize{1080, 1080}));
    EXPECT_TRUE(fs::is_directory(out_ / "glimra_tiktok_5E1F0A21.mp4"));

    // No sheet takes part here, so the summary is requested by hand. It follows the folder
    // question in the recorded events, hence index 1.
    showBatchCompletion(*results, out_, dialogs, {});
    EXPECT_EQ(dialogs.events.at(1), "alert: Canvas Export Complete / Successfully exported 2 of 3 formats");
}

// Status, error and file size are passed in as arguments, so each combination can be tried without
// an export.
TEST(CanvasExportOutcomeTest, OnlyACompletedNonEmptyFileIsASuccess) {
    using composition::ExportStatus;
    const fs::path output = "/movies/out.mp4";
    const composition::ExportError failed{composition::ExportErrorCode::EncodingFailed,
                                          "The movie could not be encoded.", "x264"};
    const CanvasOutcome done = canvasExportOutcome(ExportStatus::Completed, std::nullopt, 10, output);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, output);
    // Each row is one way to fail. A completed session with an empty file gets a message of its
    // own, an error that was reported passes on its text, and a failure without one gets the
    // general wording. The cancelled row has 5 bytes, which shows that a file with content does
    // not turn another status into a success.
    struct Case {
        ExportStatus status;
        std::optional<composition::ExportError> error;
        uint64_t size;
        std::string message;
    } cases[] = {
        {ExportStatus::Completed, std::nullopt, 0, "Export failed: the written movie is missing or empty"},
        {ExportStatus::Failed, failed, 0, "The movie could not be encoded."},
        {ExportStatus::Failed, std::nullopt, 0, "Export failed"},
        {ExportStatus::Cancelled, std::nullopt, 5, "Export failed"},
    };
    for (const Case& c : cases) {
        const CanvasOutcome outcome = canvasExportOutcome(c.status, c.error, c.size, output);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message, c.message);
    }
}

}  // namespace
}  // namespace glimra::smart_canvas
