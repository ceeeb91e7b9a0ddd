/*
 * Records the real test display through the manager and reads the finished files back to check
 * size, length, colour, codec and sound. The fixture turns the manager's callbacks into plain
 * calls: start and stop drain the dispatcher and return the answer, while the first-frame callback
 * comes from another thread and is passed on through a mutex and a condition variable. A test
 * selects its source, starts, waits for the first frame, sleeps for the length of the take and
 * stops before it opens the file.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/capture/screen_capture_manager.h"
#include "Glimra/capture/take_file_probes.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/media/asset_probe.h"
#include "platform/media/video_frame_reader.h"
#include "tests/capture/recorded_colour.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/x11_fixtures.h"

// Screen captures of the test display (Xvfb, 1920 x 1080) written to real files.
namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model::VideoQuality;
using testing::TestWindow;

class ScreenCaptureOnDisplayTest : public ::testing::Test {
protected:
    // Skips without a display. Otherwise a first check has to grant permission and select a
    // source, which the tests that set none of their own rely on.
    void SetUp() override {
        if (!testing::displayAvailable())
            GTEST_SKIP() << testing::kNoDisplayMessage;
        manager_ = std::make_unique<ScreenCaptureManager>(dispatcher_);
        manager_->checkPermission();
        dispatcher_.drain();
        ASSERT_TRUE(manager_->hasPermission.value());
        ASSERT_TRUE(manager_->selectedSource.value().has_value());
    }
    // Runs even after SetUp skipped, when there is no manager yet, hence the null check. A stream
    // left by a failed test is stopped here because its first-frame callback uses the mutex and
    // the condition variable, which are destroyed before the manager.
    void TearDown() override {
        if (manager_ && manager_->hasStream())
            stop();
    }

    // The result is a local caught by reference, so the completion has to run during the drain. If
    // it does not, the caller gets the error "no answer" instead of an empty optional.
    Status start(const std::string& path, VideoQuality quality) {
        std::optional<Status> result;
        manager_->startCapture(
            path, quality,
            [this](Instant) {
                // Called off the test thread, so the frame count, thread and time are written
                // under the lock before the waiter is woken.
                const std::lock_guard guard(mutex_);
                ++firstFrames_;
                firstFrameThread_ = std::this_thread::get_id();
                firstFrameAt_ = std::chrono::steady_clock::now();
                changed_.notify_all();
            },
            [&](Status status) { result = status; });
        dispatcher_.drain();
        return result.value_or(Error{"no answer", {}});
    }
    // The count is tested before the first wait, so a frame that came early is not missed. It is
    // never set back, so this works for one take per test.
    bool waitForFirstFrame() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return firstFrames_ > 0; });
    }
    // Gives nothing both when the manager reports no file and when no answer came during the
    // drain.
    std::optional<std::string> stop() {
        std::optional<std::string> file;
        manager_->stopCapture([&](std::optional<std::string> path) { file = path; });
        dispatcher_.drain();
        return file;
    }
    // Refreshes the list first, since a window opened after SetUp's check is not in it yet.
    std::optional<WindowInfo> listedWindow(uint64_t id) {
        manager_->refreshAvailableContent();
        dispatcher_.drain();
        for (const auto& window : manager_->availableWindows.value()) {
            if (window.windowID == id)
                return window;
        }
        return std::nullopt;
    }

    dispatch::ManualDispatcher dispatcher_;
    std::unique_ptr<ScreenCaptureManager> manager_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int firstFrames_ = 0;
    std::thread::id firstFrameThread_;
    std::chrono::steady_clock::time_point firstFrameAt_;
};

TEST_F(ScreenCaptureOnDisplayTest, ListsMonitorsAndTheWindowsWorthOffering) {
    // The second monitor covers the top right quarter of the 1920 x 1080 screen.
    const testing::TestMonitor second("GLIMRA-SIDE", 960, 0, 960, 540);
    ASSERT_TRUE(second.ok());
    using testing::TestWindowSpec;
    const auto spec = [](int width, int height, std::optional<std::string> title, std::string app) {
        return TestWindowSpec{.width = width, .height = height, .title = std::move(title), .className = std::move(app)};
    };
    const TestWindow safari(spec(400, 300, "Start Page", "Safari"));
    // Just over the limits: 201 x 101 is offered, while the windows below that are 200 wide or 100
    // high are left out. A window has to be wider than 200 and higher than 100.
    const TestWindow notes(spec(201, 101, "Shopping", "Notes"));
    const TestWindow tooNarrow(spec(200, 300, "Narrow", "Notes"));
    const TestWindow tooLow(spec(300, 100, "Low", "Notes"));
    // An empty title and a missing one differ: the empty one is replaced by the app's name,
    // "zoom", the missing one by "Untitled".
    const TestWindow zoom(spec(400, 300, "", "zoom"));
    const TestWindow finder(spec(400, 300, std::nullopt, "Finder"));
    TestWindowSpec hiddenSpec = spec(400, 300, "Hidden", "Finder");
    // Large enough to be offered, but never mapped, so it is not on screen and has to be left out.
    hiddenSpec.map = false;
    const TestWindow hidden(hiddenSpec);
    manager_->refreshAvailableContent();
    dispatcher_.drain();

    const auto displays = manager_->displayOptions();
    ASSERT_EQ(displays.size(), 2u);
    // The first monitor in the server's order is called the main display, whichever it is.
    const auto size = [](const DisplayInfo& display) {
        return std::to_string(display.width) + "\u00D7" + std::to_string(display.height);
    };
    EXPECT_EQ(displays[0].label, "Main Display (" + size(displays[0].display) + ")");
    EXPECT_EQ(displays[1].label, "Display 2 (" + size(displays[1].display) + ")");
    const std::set<std::string> sizes{size(displays[0].display), size(displays[1].display)};
    EXPECT_EQ(sizes, (std::set<std::string>{"960\u00D7540", "1920\u00D71080"}));

    // The display may hold windows of other programs, so just those made here are compared. Their
    // order is checked as well: by app name, not by creation.
    const std::set<uint64_t> ours{safari.id(), notes.id(),  tooNarrow.id(), tooLow.id(),
                                  zoom.id(),   finder.id(), hidden.id()};
    std::vector<std::pair<std::string, std::string>> offered;
    for (const auto& option : manager_->windowOptions()) {
        if (ours.count(option.window.windowID))
            offered.emplace_back(option.appName, option.title);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Finder", "Untitled"}, {"Notes", "Shopping"}, {"Safari", "Start Page"}, {"zoom", "zoom"}};
    EXPECT_EQ(offered, expected);
}

// The 1920 x 1080 screen is scaled to 1280 x 720. The screen does not change during the take, so
// the length of the file cannot depend on new pictures coming in.
TEST_F(ScreenCaptureOnDisplayTest, RecordsTheDisplayAt720pUntilTheStop) {
    const TestWindow backdrop({.x = 0, .y = 0, .width = 1920, .height = 1080, .colour = 0xFF1E90FF});
    const fs::path path = testing::makeTempFolder("screen") / "take1_screen.mov";
    const auto requestedAt = std::chrono::steady_clock::now();
    const Status started = start(path.string(), VideoQuality::hd720);
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_TRUE(manager_->isCapturing.value());
    ASSERT_TRUE(waitForFirstFrame());
    std::this_thread::sleep_for(1s);  // the take: one second of a still screen
    // Taken before the stop is asked for, so the time spent finishing the file does not count
    // towards the expected length.
    const auto stoppedAt = std::chrono::steady_clock::now();
    const auto file = stop();
    ASSERT_EQ(file, path.string());
    EXPECT_FALSE(manager_->isCapturing.value());

    EXPECT_EQ(firstFrames_, 1);
    EXPECT_NE(firstFrameThread_, std::this_thread::get_id());
    const auto asset = media::probeAsset(path.string());
    ASSERT_TRUE(asset.ok());
    const media::TrackInfo* video = asset->firstTrack(media::TrackKind::Video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->naturalSize, (media::PixelSize{1280, 720}));
    EXPECT_FALSE(asset->hasAudio());
    // The file runs from when its first picture was taken (after the start was asked for, before the
    // first-frame callback) to the stop.
    const auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };
    // At least one second lies between the first-frame callback and the stop, so the file must
    // last 0.95 seconds or more. The upper bound counts from the request, as the first picture was
    // taken at some point after it.
    EXPECT_GE(asset->duration.seconds(), seconds(stoppedAt - firstFrameAt_) - 0.05);
    EXPECT_LE(asset->duration.seconds(), seconds(stoppedAt - requestedAt) + 0.1);
    // Encoding is lossy, so the colour may be slightly off the backdrop's.
    EXPECT_LE(testing::colourDistance(testing::recordedColourAt(path.string(), 0.5), 0xFF1E90FF), 12);
    EXPECT_TRUE(isValidVideoFile(path.string()));
}

// A red backdrop lies behind the green window, so a wrong position or size would show up as red.
// The window is smaller than the 1080p limit and is expected at its own 400 x 300, not enlarged.
TEST_F(ScreenCaptureOnDisplayTest, AWindowCaptureShowsOnlyThatWindow) {
    const TestWindow backdrop({.x = 0, .y = 0, .width = 1920, .height = 1080, .colour = 0xFFFF0000});
    const TestWindow window({.x = 300, .y = 200, .width = 400, .height = 300, .colour = 0xFF00FF00, .title = "Slides"});
    const auto info = listedWindow(window.id());
    ASSERT_TRUE(info.has_value());
    manager_->selectedSource.set(ScreenCaptureSource::window(*info));
    const fs::path path = testing::makeTempFolder("screen") / "take1_screen.mp4";
    ASSERT_TRUE(start(path.string(), VideoQuality::hd1080).ok());
    ASSERT_TRUE(waitForFirstFrame());
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(stop(), path.string());

    auto reader = media::VideoFrameReader::open(path.string());
    ASSERT_TRUE(reader.ok());
    auto frame = (*reader)->next();
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->width(), 400);
    EXPECT_EQ(frame->height(), 300);
    // Four pixels in from each corner, such as 395 = 399 - 4, and the centre. This keeps clear of
    // the outermost pixels, where encoding can blur the colours.
    for (const auto& [x, y] : {std::pair{4, 4}, {395, 4}, {4, 295}, {395, 295}, {200, 150}}) {
        EXPECT_LE(testing::colourDistance(frame->pixel(x, y), 0xFF00FF00), 12) << x << "," << y;
    }
}

TEST_F(ScreenCaptureOnDisplayTest, AWindowClosedDuringTheTakeKeepsWhatWasWritten) {
    // Held by pointer so that the window can be closed in the middle of the take.
    auto window = std::make_unique<TestWindow>(testing::TestWindowSpec{.width = 320, .height = 240, .title = "Doomed"});
    const auto info = listedWindow(window->id());
    ASSERT_TRUE(info.has_value());
    manager_->selectedSource.set(ScreenCaptureSource::window(*info));
    const fs::path path = testing::makeTempFolder("screen") / "take1_screen.mov";
    ASSERT_TRUE(start(path.string(), VideoQuality::hd720).ok());
    ASSERT_TRUE(waitForFirstFrame());
    std::this_thread::sleep_for(300ms);
    window.reset();
    // Leaves the capture running for a moment without its window, so the stop comes after the loss
    // and still has to return a playable file.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(stop(), path.string());
    EXPECT_TRUE(isValidVideoFile(path.string()));
}

TEST_F(ScreenCaptureOnDisplayTest, RecordsTheComputersSoundWhenAsked) {
    if (testing::runProgram({"pactl", "info"}) != 0)
        GTEST_SKIP() << "No PulseAudio server answers";
    // Sound is off by default and has to be switched on before the start.
    manager_->captureAudio.set(true);
    const fs::path path = testing::makeTempFolder("screen") / "take1_screen.mov";
    ASSERT_TRUE(start(path.string(), VideoQuality::hd720).ok());
    ASSERT_TRUE(waitForFirstFrame());
    std::this_thread::sleep_for(2s);  // the sound server's first samples take a while to come
    ASSERT_EQ(stop(), path.string());
    const auto asset = media::probeAsset(path.string());
    ASSERT_TRUE(asset.ok());
    const media::TrackInfo* audio = asset->firstTrack(media::TrackKind::Audio);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->channels, 2);
}

}  // namespace
}  // namespace glimra::capture
