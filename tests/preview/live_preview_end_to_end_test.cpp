#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/preview/audio_fx_meter_view_model.h"
#include "Glimra/preview/live_preview.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/preview/live_preview_fixture.h"
#include "tests/support/thread_names.h"

namespace glimra::preview::testing {
namespace {

using namespace std::chrono_literals;

// Frames from the render thread, counted.
class CountingSink : public composition::VideoSink {
public:
    void present(const graphics::Frame&, const MediaTime&) override { ++frames; }
    std::atomic<int> frames{0};
};

// Runs the main loop's tasks until `done` holds or 20 s have gone; whether it holds.
bool waitFor(dispatch::RunLoopMainExecutor& mainLoop, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        mainLoop.runPending();
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// The production dispatcher on a main loop of its own, with what an editor needs beside it.
struct RealServices {
    dispatch::RunLoopMainExecutor mainLoop;
    dispatch::RealDispatcher dispatcher{mainLoop};
    NotificationCenter notifications;
    model::ProjectManager store{dispatcher, model::ProjectFolders(glimra::testing::makeTempFolder("movies"))};

    std::unique_ptr<editor::TimelineEditor> makeEditor(model::TimelineProject project) {
        return std::make_unique<editor::TimelineEditor>(dispatcher, std::move(project),
                                                        editor::TimelineEditorOptions{&notifications, {}, &store});
    }
};

// The preview's sound goes to the sound server's null sink.
LivePreviewOptions nullSinkOptions(composition::AudioOutputFactory factory = composition::pulseAudioOutputFactory()) {
    LivePreviewOptions options;
    options.resolveOutputDevice = [](std::optional<std::string>) { return std::optional<std::string>("glimra_test"); };
    options.audioOutputFactory = std::move(factory);
    return options;
}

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

    RealServices services;
    dispatch::RunLoopMainExecutor& mainLoop = services.mainLoop;
    dispatch::RealDispatcher& dispatcher = services.dispatcher;
    model::TimelineProject project = model::TimelineProject::makeNew("End to end");
    project.tracks = {clipTrack(model::TrackType::primary, camera, 3), clipTrack(model::TrackType::screen, screen, 3)};
    project.layout.arrangement = model::Arrangement::sideBySide;
    auto editor = services.makeEditor(project);

    CountingSink sink;
    std::atomic<audio::AudioOutput*> output{nullptr};
    LivePreviewOptions options =
        nullSinkOptions([&output, pulse = composition::pulseAudioOutputFactory()](
                            const std::optional<std::string>& device, std::chrono::milliseconds buffer) {
            auto opened = pulse(device, buffer);
            output = opened.get();
            return opened;
        });
    options.videoSink = &sink;
    auto preview = std::make_unique<LivePreview>(*editor, dispatcher, std::move(options));
    LivePreview* live = preview.get();
    editor->setPreviewController(std::move(preview));

    bool built = false;
    editor->schedulePreviewRebuild(editor::PreviewRebuildReason::structural, [&built] { built = true; });
    ASSERT_TRUE(waitFor(mainLoop, [&] { return built; }));
    ASSERT_NE(live->previewComposition(), nullptr);
    ASSERT_TRUE(waitFor(mainLoop, [&] { return sink.frames > 0; }));
    ASSERT_NE(output.load(), nullptr);

    editor->playback().togglePlayback();
    const int shownBefore = sink.frames;
    EXPECT_TRUE(
        waitFor(mainLoop, [&] { return output.load()->framesPlayed() >= 4800 && sink.frames > shownBefore + 3; }));
    EXPECT_TRUE(waitFor(mainLoop, [&] { return editor->playback().currentTime().value() > 0; }));

    editor.reset();  // the preview goes with it, in the middle of playback
    mainLoop.runPending();
}

// The audio rack's meters, made as the editor window makes them, while the preview plays a sine
// tone through the sound server's null sink: live and above zero with the voice chain off or on,
// for a file played straight from itself and for the tone beside a silent track, which must not
// hide it.
TEST(LivePreviewEndToEndTest, MetersShowTheSoundThatPlays) {
    if (!audio::PulseAudioOutput::serverAvailable(1000ms))
        GTEST_SKIP() << "Needs a PulseAudio server with the null sink glimra_test (scripts/test starts one).";
    const std::filesystem::path folder = glimra::testing::makeTempFolder("live-preview-meters");
    const std::filesystem::path tone = folder / "tone.mov";
    const std::filesystem::path silent = folder / "silent.mov";
    ASSERT_EQ(glimra::testing::writeTestClip(tone, {.seconds = 4.0}), "");
    ASSERT_EQ(glimra::testing::writeTestClip(silent, {.seconds = 4.0, .toneAmplitude = 0}), "");

    struct Case {
        const char* name;
        bool chainOn;
        bool silentTrackBeside;
    };
    const Case cases[] = {
        {"one file, chain off", false, false},
        {"one file, chain on", true, false},
        {"beside a silent track, chain off", false, true},
        {"beside a silent track, chain on", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealServices services;
        dispatch::RunLoopMainExecutor& mainLoop = services.mainLoop;
        dispatch::RealDispatcher& dispatcher = services.dispatcher;
        model::TimelineProject project = model::TimelineProject::makeNew("Meters");
        project.tracks = {clipTrack(model::TrackType::primary, tone, 4)};
        if (c.silentTrackBeside) {
            project.tracks.push_back(clipTrack(model::TrackType::screen, silent, 4));
            project.layout.arrangement = model::Arrangement::sideBySide;
        }
        if (c.chainOn) {
            model::AudioFXSettings settings = model::AudioFXSettings::makeDefault();
            settings.isEnabled = true;
            settings.applyPreset(model::AudioFXPreset::podcast);
            project.audioFX = settings;
        }
        auto editor = services.makeEditor(project);
        AudioFXMeterViewModel meters(dispatcher);
        editor->setPreviewController(std::make_unique<LivePreview>(*editor, dispatcher, nullSinkOptions()));
        bool built = false;
        editor->schedulePreviewRebuild(editor::PreviewRebuildReason::structural, [&built] { built = true; });
        ASSERT_TRUE(waitFor(mainLoop, [&] { return built; }));
        editor->playback().togglePlayback();
        EXPECT_TRUE(waitFor(mainLoop,
                            [&] {
                                const AudioFXMeterLevels& levels = meters.current();
                                return levels.isLive && levels.statusText == "Live Meter" && levels.inputLevel > 0.2 &&
                                       levels.outputLevel > 0.2;
                            }))
            << "input " << meters.current().inputLevel << ", output " << meters.current().outputLevel << ", "
            << meters.current().statusText;
        editor.reset();
        mainLoop.runPending();
    }
}

// The window closes while the fast path's sound probe is still looking into the clip's file (a look
// that takes its time, as on a slow disk or share): the dispatcher's end waits for that look and
// drops its answer, and the probe's thread is joined by the time the end returns. Before, the look
// went on past the dispatcher, posted its answer into the main queue the dispatcher had freed and
// released its queue after the leftover threads had been joined.
TEST(LivePreviewEndToEndTest, TheSoundProbesLookUnderWayAsTheWindowClosesEndsWithTheDispatcher) {
    const std::filesystem::path camera = glimra::testing::makeTempFolder("live-preview-slow-probe") / "camera.mov";
    ASSERT_EQ(glimra::testing::writeTestClip(camera, {.seconds = 1.0}), "");
    RealServices services;
    dispatch::RunLoopMainExecutor& mainLoop = services.mainLoop;
    dispatch::RealDispatcher& dispatcher = services.dispatcher;
    model::TimelineProject project = model::TimelineProject::makeNew("Slow file");
    project.tracks = {clipTrack(model::TrackType::primary, camera, 1)};
    auto editor = services.makeEditor(project);
    std::atomic<int> looks{0};
    std::atomic<bool> lookEnded{false};
    std::promise<void> go;
    LivePreviewOptions options;
    options.loadAsset = [&looks, &lookEnded, goOn = go.get_future().share()](const std::string& path) {
        ++looks;
        goOn.wait();  // the file is slow to read
        auto described = media::probeAsset(path);
        lookEnded = true;
        return described;
    };
    editor->setPreviewController(std::make_unique<LivePreview>(*editor, dispatcher, std::move(options)));
    editor->schedulePreviewRebuild(editor::PreviewRebuildReason::structural, {});
    ASSERT_TRUE(waitFor(mainLoop, [&] { return looks > 0; })) << "the probe never looked into the file";
    editor.reset();  // the window closes; the look goes on

    std::thread slowFile([&] {
        // Once the end has begun (the main queue takes nothing more), the file gives its bytes.
        for (bool ended = false; !ended;) {
            const size_t pending = mainLoop.pendingTasks();
            dispatcher.mainQueue().async([] {});
            ended = mainLoop.pendingTasks() == pending;
        }
        go.set_value();
    });
    dispatcher.end();
    slowFile.join();
    EXPECT_TRUE(lookEnded) << "the dispatcher ended before the look";
    EXPECT_EQ(looks, 1);
    EXPECT_TRUE(glimra::testing::threadsNamed("glimra.preview.").empty()) << "the probe's thread outlived the end";
}

}  // namespace
}  // namespace glimra::preview::testing
