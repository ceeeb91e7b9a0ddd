#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "platform/composition/source_read_ahead.h"
#include "tests/platform/composition/clips.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::composition {
namespace {

using namespace testclips;
namespace fs = std::filesystem;

const MediaTime kStep{1, 30};

size_t threadsRunning() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

MediaTime frameTime(int64_t index) {
    return MediaTime{index, 30};
}

class SourceReadAheadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new fs::path(glimra::testing::makeTempFolder("read-ahead"));
        glimra::testing::TestClipSpec spec;
        spec.seconds = 2.0;
        spec.audio = false;
        ASSERT_EQ(glimra::testing::writeTestClip(*folder / "numbered.mp4", spec), "");
    }
    static void TearDownTestSuite() { delete folder; }
    static std::string clip(const char* name) { return (*folder / name).string(); }

    static fs::path* folder;
};
fs::path* SourceReadAheadTest::folder = nullptr;

// Two tracks of a clip whose pictures carry their frame numbers: the camera cuts forward at 1 s,
// the second track starts late, leaves a gap and is only needed while the first instruction lasts.
TEST_F(SourceReadAheadTest, HandsOutWhatTheRendererGathersInOrder) {
    auto composition = std::make_shared<Composition>();
    const TrackId camera = *composition->addTrack(MediaType::Video);
    const TrackId screen = *composition->addTrack(MediaType::Video);
    ASSERT_TRUE(composition->insertTimeRange(camera, clip("numbered.mp4"), -1, span(0, 1), sec(0)).ok());
    ASSERT_TRUE(composition->insertTimeRange(camera, clip("numbered.mp4"), -1, span(1.5, 0.5), sec(1)).ok());
    ASSERT_TRUE(composition->insertTimeRange(screen, clip("numbered.mp4"), -1, span(0.5, 0.4), sec(0.2)).ok());
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {160, 120};
    video->frameDuration = kStep;
    VideoInstruction both{span(0, 0.8)};
    both.layers = {LayerInstruction(screen), LayerInstruction(camera)};
    VideoInstruction cameraOnly{span(0.8, 0.7)};
    cameraOnly.layers = {LayerInstruction(camera)};
    video->instructions = {both, cameraOnly};

    constexpr int64_t kFrames = 45;
    SourceReadAhead ahead(*composition, video, MediaTime::zero(), kStep, kFrames, {nullptr, 2});
    VideoRenderer renderer(composition, video);
    for (int64_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Result<SourceFrames> read = ahead.next();
        const Result<SourceFrames> gathered = renderer.gatherSources(frameTime(i));
        ASSERT_TRUE(read.ok()) << read.error().message;
        ASSERT_TRUE(gathered.ok());
        EXPECT_EQ(read->time, frameTime(i));
        EXPECT_EQ(read->instruction, gathered->instruction);
        EXPECT_EQ(read->videoComposition, video);
        std::set<TrackId> readTracks, gatheredTracks;
        for (const auto& [track, frame] : read->frames)
            readTracks.insert(track);
        for (const auto& [track, frame] : gathered->frames)
            gatheredTracks.insert(track);
        EXPECT_EQ(readTracks, gatheredTracks);
        // Each track's picture is the one its segment shows at that time.
        for (const auto& [track, frame] : read->frames) {
            const Segment* segment = composition->track(track)->segmentAt(frameTime(i));
            ASSERT_NE(segment, nullptr);
            const int expected = static_cast<int>(std::lround(segment->sourceTime(frameTime(i)).seconds() * 30));
            EXPECT_EQ(glimra::testing::frameIndexOf(frame), expected) << "track " << track;
            EXPECT_EQ(frame.presentationTime(), gathered->frames.at(track).presentationTime());
        }
    }
    EXPECT_FALSE(ahead.next().ok());
}

// A source that cannot be read partway through stops the frames there with the renderer's own
// error; when two fail at once, the one the instruction names first is reported.
TEST_F(SourceReadAheadTest, ReportsAnUnreadableSourceAtItsFrame) {
    struct Case {
        const char* name;
        bool cameraFails;
        bool screenFails;
        bool screenFirst;  // the screen layer above the camera
        const char* reported;
    };
    const Case cases[] = {
        {"screen fails", false, true, false, "gone-screen.mp4"},
        {"both fail, camera named first", true, true, false, "gone-camera.mp4"},
        {"both fail, screen named first", true, true, true, "gone-screen.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = std::make_shared<Composition>();
        const TrackId camera = *composition->addTrack(MediaType::Video);
        const TrackId screen = *composition->addTrack(MediaType::Video);
        for (auto [track, fails, gone] : {std::tuple{camera, c.cameraFails, "gone-camera.mp4"},
                                          std::tuple{screen, c.screenFails, "gone-screen.mp4"}}) {
            ASSERT_TRUE(composition->insertTimeRange(track, clip("numbered.mp4"), -1, span(0, 0.5), sec(0)).ok());
            const std::string later = fails ? clip(gone) : clip("numbered.mp4");
            ASSERT_TRUE(composition->insertTimeRange(track, later, -1, span(0.5, 0.5), sec(0.5)).ok());
        }
        auto video = std::make_shared<VideoComposition>();
        video->renderSize = {160, 120};
        video->frameDuration = kStep;
        VideoInstruction instruction{span(0, 1)};
        instruction.layers = c.screenFirst ? std::vector{LayerInstruction(screen), LayerInstruction(camera)}
                                           : std::vector{LayerInstruction(camera), LayerInstruction(screen)};
        video->instructions = {instruction};

        SourceReadAhead ahead(*composition, video, MediaTime::zero(), kStep, 30, {});
        for (int i = 0; i < 15; ++i)
            ASSERT_TRUE(ahead.next().ok()) << "frame " << i;
        const Result<SourceFrames> failed = ahead.next();
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(failed.error().message.find(c.reported), std::string::npos) << failed.error().message;
        VideoRenderer renderer(composition, video);
        const Result<SourceFrames> gathered = renderer.gatherSources(frameTime(15));
        ASSERT_FALSE(gathered.ok());
        EXPECT_EQ(failed.error().message, gathered.error().message);
        // Nothing follows an error.
        EXPECT_FALSE(ahead.next().ok());
    }
}

// Counts the video files opened, for tests that wait for an open.
class CountingSources : public MediaSources {
public:
    media::MediaResult<std::unique_ptr<media::VideoFrameReader>> openVideo(
        const std::string& path, const media::VideoReaderOptions& options) override {
        auto opened = MediaSources::openVideo(path, options);
        {
            std::lock_guard lock(mutex_);
            ++opens_;
        }
        changed_.notify_all();
        return opened;
    }
    // Waits (at most a generous while) until `count` files have been opened; false if they were not.
    bool waitForOpens(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return opens_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int opens_ = 0;
};

// A track first drawn a second into the movie is opened and positioned while the frames before it
// are read, not when its first frame is due: here before any frame has been taken at all.
TEST_F(SourceReadAheadTest, OpensATrackDrawnSoonBeforeItsFirstFrameIsDue) {
    auto composition = std::make_shared<Composition>();
    const TrackId camera = *composition->addTrack(MediaType::Video);
    const TrackId screen = *composition->addTrack(MediaType::Video);
    ASSERT_TRUE(composition->insertTimeRange(camera, clip("numbered.mp4"), -1, span(0, 2), sec(0)).ok());
    ASSERT_TRUE(composition->insertTimeRange(screen, clip("numbered.mp4"), -1, span(1, 1), sec(1)).ok());
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {160, 120};
    video->frameDuration = kStep;
    VideoInstruction cameraOnly{span(0, 1)};
    cameraOnly.layers = {LayerInstruction(camera)};
    VideoInstruction both{span(1, 1)};
    both.layers = {LayerInstruction(screen), LayerInstruction(camera)};
    video->instructions = {cameraOnly, both};

    auto sources = std::make_shared<CountingSources>();
    SourceReadAhead ahead(*composition, video, MediaTime::zero(), kStep, 60, {sources, 2});
    EXPECT_TRUE(sources->waitForOpens(2));
    // The picture decoded ahead is the one handed out at its frame.
    for (int64_t i = 0; i < 60; ++i) {
        const Result<SourceFrames> read = ahead.next();
        ASSERT_TRUE(read.ok()) << read.error().message;
        const auto found = read->frames.find(screen);
        ASSERT_EQ(found != read->frames.end(), i >= 30) << "frame " << i;
        if (i >= 30)
            EXPECT_EQ(glimra::testing::frameIndexOf(found->second), i) << "frame " << i;
    }
}

// Readers that are ahead and waiting for room, or still decoding, stop and are joined when the
// read-ahead goes: no thread of theirs (nor of their decoders) outlives it.
TEST_F(SourceReadAheadTest, StoppingJoinsEveryReader) {
    auto composition = std::make_shared<Composition>();
    for (int t = 0; t < 2; ++t) {
        const TrackId track = *composition->addTrack(MediaType::Video);
        ASSERT_TRUE(composition->insertTimeRange(track, clip("numbered.mp4"), -1, span(0, 2), sec(0)).ok());
    }
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {160, 120};
    video->frameDuration = kStep;
    VideoInstruction instruction{span(0, 2)};
    instruction.layers = {LayerInstruction(1), LayerInstruction(2)};
    video->instructions = {instruction};

    const size_t before = threadsRunning();
    for (int taken : {0, 1, 20}) {
        SCOPED_TRACE(std::to_string(taken) + " frames taken");
        {
            // Decoders of their own, so that none is kept for reuse after the readers are done.
            auto sources = std::make_shared<MediaSources>();
            SourceReadAhead ahead(*composition, video, MediaTime::zero(), kStep, 60, {sources, 3});
            for (int i = 0; i < taken; ++i)
                ASSERT_TRUE(ahead.next().ok());
        }
        EXPECT_EQ(threadsRunning(), before);
    }
}

}  // namespace
}  // namespace glimra::composition
