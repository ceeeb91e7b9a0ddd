#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/composition/export_session.h"
#include "platform/dispatch/leftover_threads.h"
#include "platform/media/asset_probe.h"
#include "platform/media/video_frame_reader.h"
#include "tests/platform/composition/clips.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::composition {
namespace {

using namespace testclips;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One video track with a picture-in-picture copy of itself, and the clip's audio.
std::shared_ptr<Composition> makeComposition(const std::string& clip, double seconds = 1.0) {
    auto c = std::make_shared<Composition>();
    const TrackId full = *c->addTrack(MediaType::Video);
    const TrackId pip = *c->addTrack(MediaType::Video);
    const TrackId audio = *c->addTrack(MediaType::Audio);
    EXPECT_TRUE(c->insertTimeRange(full, clip, -1, span(0, seconds), sec(0)).ok());
    EXPECT_TRUE(c->insertTimeRange(pip, clip, -1, span(0, seconds), sec(0)).ok());
    EXPECT_TRUE(c->insertTimeRange(audio, clip, -1, span(0, seconds), sec(0)).ok());
    return c;
}

std::shared_ptr<VideoComposition> makeVideo(const Composition& c, media::PixelSize size) {
    auto v = std::make_shared<VideoComposition>();
    v->renderSize = size;
    v->frameDuration = {1, 30};
    VideoInstruction instruction{{MediaTime::zero(), c.duration()}};
    LayerInstruction pip(2);
    pip.setTransformRamp({0.25, 0, 0, 0.25, 0, 0}, {0.25, 0, 0, 0.25, 100, 80}, {MediaTime::zero(), c.duration()});
    instruction.layers = {pip, LayerInstruction(1)};
    v->instructions = {instruction};
    // Exports call the overlay from several rendering threads at once: it keeps no state.
    v->overlay = [](graphics::Frame& frame, const MediaTime&) {
        frame.makeWritable();
        frame.row(0)[0] = 0xFFFFFFFF;
    };
    return v;
}

// Makes the video's filter cancel the session at its nth frame; the count of frames filtered.
std::shared_ptr<std::atomic<int>> cancelAtFrame(VideoComposition& video, ExportSession& session, int n) {
    auto filtered = std::make_shared<std::atomic<int>>(0);
    video.filterHandler = [filtered, &session, n](graphics::Frame frame, const MediaTime&) {
        if (++*filtered == n)
            session.cancel();
        return frame;
    };
    return filtered;
}

class ExportSessionTest : public ::testing::Test {
protected:
    std::string clip = glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone).string();
    fs::path folder = glimra::testing::makeTempFolder("export");
};

TEST_F(ExportSessionTest, ExportsMp4AndMov) {
    for (ExportFileType type : ExportSession::supportedFileTypes()) {
        const fs::path destination = folder / (std::string("movie") + ExportSession::fileExtension(type));
        auto composition = makeComposition(clip);
        ExportSession session(composition);
        session.setVideoComposition(makeVideo(*composition, {160, 120}));
        session.setOutputPath(destination.string());
        session.setOutputFileType(type);
        std::atomic<bool> completed{false};
        session.exportAsynchronously([&] { completed = true; });
        while (!completed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error()->detail;
        EXPECT_FLOAT_EQ(session.progress(), 1.0f);

        auto info = media::probeAsset(destination.string());
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info->containerFormat.find(type == ExportFileType::Mov ? "mov" : "mp4") != std::string::npos ||
                      info->containerFormat.find("mov") != std::string::npos,
                  true);
        EXPECT_NEAR(info->duration.seconds(), 1.0, 0.05);
        ASSERT_TRUE(info->hasVideo());
        EXPECT_EQ(info->firstTrack(media::TrackKind::Video)->naturalSize, (media::PixelSize{160, 120}));
        ASSERT_TRUE(info->hasAudio());
        EXPECT_EQ(info->firstTrack(media::TrackKind::Audio)->sampleRate, 48000);
        EXPECT_EQ(info->firstTrack(media::TrackKind::Audio)->channels, 2);
    }
    // Nothing but the two movies is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(ExportSessionTest, CancelledAndFailedExportsLeaveTheDestinationAlone) {
    const fs::path destination = folder / "existing.mp4";
    glimra::testing::writeTextFile(destination, "the user's earlier export");

    {  // Cancelled while running: the third frame's filter pulls the plug.
        auto composition = makeComposition(clip);
        ExportSession session(composition);
        auto video = makeVideo(*composition, {160, 120});
        const auto filtered = cancelAtFrame(*video, session, 3);
        session.setVideoComposition(video);
        session.setOutputPath(destination.string());
        std::atomic<bool> completed{false};
        session.exportAsynchronously([&] { completed = true; });
        while (!completed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(session.status(), ExportStatus::Cancelled);
        EXPECT_FALSE(session.error().has_value());
        EXPECT_LT(filtered->load(), 10);
    }
    struct Failure {
        const char* name;
        std::shared_ptr<Composition> composition;
        bool validVideo;
        ExportErrorCode code;
        bool compositorFails = false;
        float stoppedAt = -1;  // the progress where the export stopped, where that is known
    };
    auto unreadable = makeComposition(clip);
    unreadable->track(1)->segments[0].sourcePath = (folder / "gone.mov").string();
    // The picture-in-picture track's second half comes from a file that is not there: its reader
    // fails partway, after the first half has been exported.
    auto goneHalfway = makeComposition(clip);
    ASSERT_TRUE(goneHalfway->insertTimeRange(2, (folder / "gone.mov").string(), -1, span(0.5, 0.5), sec(0.5)).ok());
    const Failure failures[] = {
        {"unreadable source", unreadable, true, ExportErrorCode::SourceUnreadable},
        {"source unreadable partway", goneHalfway, true, ExportErrorCode::SourceUnreadable, false, 0.5f},
        {"invalid video composition", makeComposition(clip), false, ExportErrorCode::InvalidComposition},
        {"empty composition", std::make_shared<Composition>(), true, ExportErrorCode::InvalidComposition},
        {"compositor error", makeComposition(clip), true, ExportErrorCode::RenderingFailed, true},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        ExportSession session(f.composition);
        auto video = makeVideo(*f.composition, {160, 120});
        if (!f.validVideo)
            video->instructions[0].timeRange.duration = sec(0.5);
        if (f.compositorFails) {
            // Fails halfway, on several threads at once: the export stops with the compositor's words.
            video->customCompositor.supportsConcurrentRendering = true;
            video->customCompositor.render = [](const CompositorRequest& request) -> Result<graphics::Frame> {
                if (request.time >= sec(0.5))
                    return Error{"No source frame"};
                return graphics::Frame::allocate(request.renderSize.width, request.renderSize.height);
            };
        }
        session.setVideoComposition(video);
        session.setOutputPath(destination.string());
        session.exportSynchronously();
        EXPECT_EQ(session.status(), ExportStatus::Failed);
        ASSERT_TRUE(session.error().has_value());
        EXPECT_EQ(session.error()->code, f.code);
        EXPECT_FALSE(session.error()->userMessage.empty());
        if (f.compositorFails) {
            EXPECT_NE(session.error()->userMessage.find(": No source frame."), std::string::npos)
                << session.error()->userMessage;
        }
        if (f.stoppedAt >= 0) {
            EXPECT_FLOAT_EQ(session.progress(), f.stoppedAt);
            EXPECT_NE(session.error()->detail.find("gone.mov"), std::string::npos) << session.error()->detail;
        }
    }
    EXPECT_EQ(readFile(destination), "the user's earlier export");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A destination whose folder is missing or cannot hold files is the destination's fault, said as
// such, not a full disk.
TEST_F(ExportSessionTest, AFolderThatCannotTakeTheMovieIsAnInvalidDestination) {
    glimra::testing::writeTextFile(folder / "a_file", "not a folder");
    const fs::path destinations[] = {folder / "missing" / "movie.mp4", folder / "a_file" / "movie.mp4"};
    for (const fs::path& destination : destinations) {
        SCOPED_TRACE(destination.string());
        auto composition = makeComposition(clip);
        ExportSession session(composition);
        session.setVideoComposition(makeVideo(*composition, {160, 120}));
        session.setOutputPath(destination.string());
        session.exportSynchronously();
        EXPECT_EQ(session.status(), ExportStatus::Failed);
        ASSERT_TRUE(session.error().has_value());
        EXPECT_EQ(session.error()->code, ExportErrorCode::InvalidDestination);
        EXPECT_EQ(session.error()->userMessage,
                  "The movie could not be saved there. Choose another location or file type.");
        EXPECT_NE(session.error()->detail.find(destination.parent_path().string()), std::string::npos)
            << session.error()->detail;
    }
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// A range that starts between two frames of the grid still ends with a frame covering its last
// part: [0.02, 1.02) at 30 fps touches the 31 frames starting at 0, 1/30, ..., 30/30.
TEST_F(ExportSessionTest, RangeOffTheFrameGridKeepsItsLastFrame) {
    const fs::path destination = folder / "range.mp4";
    auto composition = makeComposition(clip, 2.0);
    ExportSession session(composition);
    session.setVideoComposition(makeVideo(*composition, {160, 120}));
    session.setOutputPath(destination.string());
    session.setTimeRange({MediaTime{12, 600}, sec(1.0)});
    session.exportSynchronously();
    ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error()->detail;
    auto reader = media::VideoFrameReader::open(destination.string());
    ASSERT_TRUE(reader.ok());
    int frames = 0;
    while ((*reader)->next().ok())
        ++frames;
    EXPECT_EQ(frames, 31);
}

// Without video the audio drives the export: it reports progress as it goes and stops soon after
// a cancel instead of encoding the rest.
TEST_F(ExportSessionTest, AudioOnlyExportReportsProgressAndCanBeCancelled) {
    class Watch : public AudioProcessingTap {
    public:
        std::function<void()> onBlock;
        std::atomic<int> blocks{0};

    protected:
        void onProcess(TapBuffer&) override {
            ++blocks;
            if (onBlock)
                onBlock();
        }
    };
    // One second of tone near each end of a minute of silence.
    auto composition = std::make_shared<Composition>();
    const TrackId audio = *composition->addTrack(MediaType::Audio);
    ASSERT_TRUE(composition->insertTimeRange(audio, clip, -1, span(0, 1), sec(0)).ok());
    ASSERT_TRUE(composition->insertTimeRange(audio, clip, -1, span(0, 1), sec(59)).ok());
    const int blocksInAll = static_cast<int>(std::ceil(60.0 * 48000 / 1024));

    for (bool cancelling : {false, true}) {
        SCOPED_TRACE(cancelling ? "cancelled" : "completed");
        const fs::path destination = folder / (cancelling ? "cancelled.mp4" : "audio.mp4");
        ExportSession session(composition);
        auto watch = std::make_shared<Watch>();
        float halfway = -1;
        watch->onBlock = [&] {
            if (watch->blocks == blocksInAll / 2)
                halfway = session.progress();
            if (cancelling && watch->blocks == 10)
                session.cancel();
        };
        auto mix = std::make_shared<AudioMix>();
        mix->inputFor(audio).tap = watch;
        session.setAudioMix(mix);
        session.setOutputPath(destination.string());
        session.exportSynchronously();
        if (cancelling) {
            EXPECT_EQ(session.status(), ExportStatus::Cancelled);
            EXPECT_LT(watch->blocks.load(), 20);
            EXPECT_FALSE(fs::exists(destination));
        } else {
            ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error()->detail;
            EXPECT_NEAR(halfway, 0.5f, 0.05f);
            EXPECT_FLOAT_EQ(session.progress(), 1.0f);
        }
    }
}

// A cancel while the sources are being read ahead and frames are in the encoder stops everything
// the export started: the thread count goes back to what it was, and the folder holds no file.
TEST_F(ExportSessionTest, CancelMidExportJoinsEveryThreadAndLeavesNothing) {
    auto composition = makeComposition(clip);
    size_t baseline = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            auto sources = std::make_shared<MediaSources>();  // keeps no decoder once it goes
            ExportSession session(composition);
            auto video = makeVideo(*composition, {160, 120});
            cancelAtFrame(*video, session, 10);
            session.setVideoComposition(video);
            session.setMediaSources(sources);
            session.setOutputPath((folder / "cancelled.mp4").string());
            session.exportSynchronously();
            EXPECT_EQ(session.status(), ExportStatus::Cancelled);
        }
        // The first round starts the shared workers that stay for the process (the drawing pool).
        const size_t threads =
            static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
        if (round == 0)
            baseline = threads;
        EXPECT_EQ(threads, baseline);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
    }
}

TEST_F(ExportSessionTest, CompletionMayDestroyTheSession) {
    auto composition = makeComposition(clip, 0.2);
    auto* session = new ExportSession(composition);
    session->setVideoComposition(makeVideo(*composition, {160, 120}));
    session->setOutputPath((folder / "released.mp4").string());
    std::atomic<bool> released{false};
    ExportStatus finalStatus = ExportStatus::Unknown;
    std::atomic<pid_t> worker{0};
    session->exportAsynchronously([&] {
        finalStatus = session->status();
        delete session;
        worker = gettid();
        released = true;
        // Still at work as the test goes on: a thread left to itself would end after it looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    while (!released)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(finalStatus, ExportStatus::Completed);
    EXPECT_TRUE(fs::exists(folder / "released.mp4"));
    // Its thread is joined where the program ends its work (the dispatcher's end), never left to
    // run on as the program's statics go.
    dispatch::joinLeftoverThreads();
    EXPECT_FALSE(fs::exists("/proc/self/task/" + std::to_string(worker.load())));
}

}  // namespace
}  // namespace glimra::composition
