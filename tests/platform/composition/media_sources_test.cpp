#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/composition/media_sources.h"
#include "platform/composition/video_renderer.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::composition {
namespace {

namespace fs = std::filesystem;
using glimra::testing::StandardClip;
using glimra::testing::standardClip;

// A renderer's readers go back to its sources when it ends and serve the next renderer of the same
// file with the same options; never one of another file, other options or a file changed since.
TEST(MediaSourcesTest, RecycledReadersServeOnlyTheSameUnchangedFile) {
    const fs::path folder = glimra::testing::makeTempFolder("sources");
    const fs::path copy = folder / "clip.mov";
    fs::copy_file(standardClip(StandardClip::BarsAndTone), copy);
    MediaSources sources;

    auto composition = std::make_shared<Composition>();
    const TrackId track = *composition->addTrack(MediaType::Video);
    composition->track(track)->naturalSize = {160, 120};
    ASSERT_TRUE(
        composition->insertTimeRange(track, copy.string(), -1, {MediaTime::zero(), MediaTime{1, 1}}, MediaTime::zero())
            .ok());
    {
        VideoRendererOptions options;
        options.sources = std::shared_ptr<MediaSources>(&sources, [](MediaSources*) {});
        VideoRenderer renderer(composition,
                               std::make_shared<VideoComposition>(makeDefaultVideoComposition(*composition)), options);
        ASSERT_TRUE(renderer.renderFrame(MediaTime{20, 30}).ok());
    }
    ASSERT_EQ(sources.idleVideoReaders(), 1u);
    const media::VideoReaderOptions rendered = rendererReaderOptions(-1);

    media::VideoReaderOptions scaled;
    scaled.outputSize = {80, 60};
    ASSERT_TRUE(sources.openVideo(copy.string(), scaled).ok());
    EXPECT_EQ(sources.idleVideoReaders(), 1u) << "other options open a reader of their own";

    // The same file and options: the recycled reader, which still lands exactly.
    auto reused = sources.openVideo(copy.string(), rendered);
    ASSERT_TRUE(reused.ok());
    EXPECT_EQ(sources.idleVideoReaders(), 0u);
    for (const int index : {3, 25, 10}) {
        ASSERT_EQ(reused.value()->seek(MediaTime{index, 30}), media::MediaError::None);
        EXPECT_EQ(glimra::testing::frameIndexOf(*reused.value()->next()), index);
    }

    // A file rewritten since is opened afresh and its old readers are let go.
    sources.recycleVideo(copy.string(), rendered, std::move(reused.value()));
    ASSERT_EQ(sources.idleVideoReaders(), 1u);
    fs::remove(copy);
    fs::copy_file(standardClip(StandardClip::VideoOnly), copy);
    auto fresh = sources.openVideo(copy.string(), rendered);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(sources.idleVideoReaders(), 0u);
}

// A reader announced as coming back is waited for instead of opening another decoder; an
// announcement nobody answers lapses and the open goes ahead.
TEST(MediaSourcesTest, OpenWaitsForAnAnnouncedReader) {
    const std::string clip = standardClip(StandardClip::BarsAndTone).string();
    const media::VideoReaderOptions options = rendererReaderOptions(-1);
    MediaSources sources;
    auto lent = sources.openVideo(clip, options);
    ASSERT_TRUE(lent.ok());
    const media::VideoFrameReader* original = lent.value().get();

    sources.expectVideo(clip, options);
    std::thread finishing([&] {
        // The last frame of a renderer being let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sources.recycleVideo(clip, options, std::move(lent.value()));
    });
    auto reused = sources.openVideo(clip, options);
    finishing.join();
    ASSERT_TRUE(reused.ok());
    EXPECT_EQ(reused.value().get(), original);

    // Announced, never handed back: a reader of its own after all.
    sources.expectVideo(clip, options);
    auto fresh = sources.openVideo(clip, options);
    ASSERT_TRUE(fresh.ok());
    EXPECT_NE(fresh.value().get(), original);
    // A reader that answers no announcement still waits idle for the next open.
    sources.recycleVideo(clip, options, std::move(fresh.value()));
    EXPECT_EQ(sources.idleVideoReaders(), 1u);
}

// A renderer that replaces another of the same size composes into the frames the first one used.
TEST(MediaSourcesTest, RenderersOfOneSizeShareTheirOutputFrames) {
    auto sources = std::make_shared<MediaSources>();
    auto composition = std::make_shared<Composition>();
    const TrackId track = *composition->addTrack(MediaType::Video);
    composition->track(track)->naturalSize = {160, 120};
    ASSERT_TRUE(composition
                    ->insertTimeRange(track, standardClip(StandardClip::BarsAndTone).string(), -1,
                                      {MediaTime::zero(), MediaTime{1, 1}}, MediaTime::zero())
                    .ok());
    auto video = std::make_shared<VideoComposition>(makeDefaultVideoComposition(*composition));
    // Half opacity: drawn over black into an output frame rather than shown as decoded.
    video->instructions.front().layers.front().setOpacity(0.5f, MediaTime::zero());
    VideoRendererOptions options;
    options.sources = sources;
    for (int renderer = 0; renderer < 2; ++renderer) {
        VideoRenderer rendering(composition, video, options);
        for (const int index : {2, 3})
            ASSERT_TRUE(rendering.renderFrame(MediaTime{index, 30}).ok());
    }
    EXPECT_EQ(sources->outputPool(160, 120)->allocationCount(), 1u);
    EXPECT_NE(sources->outputPool(320, 240), sources->outputPool(160, 120));
}

}  // namespace
}  // namespace glimra::composition
