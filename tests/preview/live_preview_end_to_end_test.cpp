#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/preview/live_preview.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/preview/live_preview_fixture.h"

namespace glimra::preview::testing {
namespace {

using namespace std::chrono_literals;

// Frames from the render thread, counted.
class CountingSink : public composition::VideoSink {
public:
    void present(const graphics::Frame&, const MediaTime&) override { ++frames; }
    std::atomic<int> frames{0};
};

// The production dispatcher and the sound server's null sink "glimra_test": a structural request
// ends with a player whose frames reach the sink and whose sound the server plays.
TEST(LivePreviewEndToEndTest, StructuralRequestPlaysPictureAndSound) {
    if (!audio::PulseAudioOutput::serverAvailable(1000ms))
        GTEST_SKIP() << "Needs a PulseAudio server with the null sink glimra_test (scripts/test starts one).";
    const std::filesystem::path folder = glimra::testing::makeTempFolder("live-preview-e2e");
    const std::filesystem::path camera = folder / "camera.mov";
    const std::filesystem::path screen = folder / "screen.mov";
    ASSERT_EQ(glimra::testing::writeTestClip(camera, {.seconds = 3.0}), "");
    ASSERT_EQ(glimra::testing::writeTestClip(screen, {.seconds = 3.0, .audio = false}), "");

    dispatch::RunLoopMainExecutor mainLoop;
    dispatch::RealDispatcher dispatcher(mainLoop);
    NotificationCenter notifications;
    model::ProjectManager store(dispatcher, model::ProjectFolders(glimra::testing::makeTempFolder("movies")));
    model::TimelineProject project = model::TimelineProject::makeNew("End to end");
    project.tracks = {clipTrack(model::TrackType::primary, camera, 3), clipTrack(model::TrackType::screen, screen, 3)};
    project.layout.arrangement = model::Arrangement::sideBySide;
    auto editor = std::make_unique<editor::TimelineEditor>(dispatcher, project,
                                                           editor::TimelineEditorOptions{&notifications, {}, &store});

    CountingSink sink;
    std::atomic<audio::AudioOutput*> output{nullptr};
    LivePreviewOptions options;
    options.videoSink = &sink;
    options.resolveOutputDevice = [](std::optional<std::string>) { return std::optional<std::string>("glimra_test"); };
    options.audioOutputFactory = [&output, pulse = composition::pulseAudioOutputFactory()](
                                     const std::optional<std::string>& device, std::chrono::milliseconds buffer) {
        auto opened = pulse(device, buffer);
        output = opened.get();
        return opened;
    };
    auto preview = std::make_unique<LivePreview>(*editor, dispatcher, std::move(options));
    LivePreview* live = preview.get();
    editor->setPreviewController(std::move(preview));

    const auto waitFor = [&mainLoop](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            mainLoop.runPending();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };

    bool built = false;
    editor->schedulePreviewRebuild(editor::PreviewRebuildReason::structural, [&built] { built = true; });
    ASSERT_TRUE(waitFor([&] { return built; }));
    ASSERT_NE(live->previewComposition(), nullptr);
    ASSERT_TRUE(waitFor([&] { return sink.frames > 0; }));
    ASSERT_NE(output.load(), nullptr);

    editor->playback().togglePlayback();
    const int shownBefore = sink.frames;
    EXPECT_TRUE(waitFor([&] { return output.load()->framesPlayed() >= 4800 && sink.frames > shownBefore + 3; }));
    EXPECT_TRUE(waitFor([&] { return editor->playback().currentTime().value() > 0; }));

    editor.reset();  // the preview goes with it, in the middle of playback
    mainLoop.runPending();
}

}  // namespace
}  // namespace glimra::preview::testing
