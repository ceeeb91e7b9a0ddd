#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "Glimra/capture/screen_capture_manager.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/media/asset_probe.h"
#include "tests/capture/recorded_colour.h"
#include "tests/remote_camera/pump.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/x11_fixtures.h"

// A screen take whose writer is slow to be made (a slow disk), on the test display (Xvfb) and the
// application's dispatcher: the stream's worker makes the writer while the test's main thread goes on.
namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model::VideoQuality;
using testing::TestWindow;

// The removal of what an earlier take left at one path, made as slow as a slow disk makes it: it
// waits two halves of its time, saying when the first has passed and when the removal is done.
class SlowRemoval {
public:
    // Kept to the program's end: removals made while it ends still ask it.
    static SlowRemoval& shared() {
        static auto* const removal = new SlowRemoval;
        return *removal;
    }
    void arm(const fs::path& path, std::chrono::milliseconds half) {
        const std::lock_guard lock(mutex_);
        path_ = path.string();
        half_ = half;
        halfway_ = false;
        done_.reset();
    }
    bool halfway() const {
        const std::lock_guard lock(mutex_);
        return halfway_;
    }
    std::optional<Instant> done() const {
        const std::lock_guard lock(mutex_);
        return done_;
    }

    // Around the system's removal of `path`.
    bool slows(const char* path) const {
        const std::lock_guard lock(mutex_);
        return path != nullptr && !path_.empty() && path_ == path;
    }
    void before() {
        std::this_thread::sleep_for(half());
        const std::lock_guard lock(mutex_);
        halfway_ = true;
    }
    void after() {
        std::this_thread::sleep_for(half());
        const std::lock_guard lock(mutex_);
        done_ = Instant::now();
        path_.clear();
    }

private:
    std::chrono::milliseconds half() const {
        const std::lock_guard lock(mutex_);
        return half_;
    }

    mutable std::mutex mutex_;
    std::string path_;
    std::chrono::milliseconds half_{0};
    bool halfway_ = false;
    std::optional<Instant> done_;
};

}  // namespace
}  // namespace glimra::capture

// Every removal of the program goes through this: the armed one is slow.
extern "C" int unlink(const char* path) {
    using Unlink = int (*)(const char*);
    static const auto system = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
    auto& slow = glimra::capture::SlowRemoval::shared();
    if (!slow.slows(path))
        return system(path);
    slow.before();
    const int result = system(path);
    slow.after();
    return result;
}

namespace glimra::capture {
namespace {

double seconds(std::chrono::system_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

class ScreenCaptureStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::displayAvailable())
            GTEST_SKIP() << testing::kNoDisplayMessage;
        manager_ = std::make_unique<ScreenCaptureManager>(dispatcher_);
        bool checked = false;
        manager_->checkPermission([&] { checked = true; });
        ASSERT_TRUE(pump([&] { return checked; }));
        ASSERT_TRUE(manager_->selectedSource.value().has_value());
    }

    template <typename Predicate>
    bool pump(Predicate predicate) {
        return testing::pumpUntil([this] { executor_.runPending(); }, predicate);
    }

    dispatch::RunLoopMainExecutor executor_;
    dispatch::RealDispatcher dispatcher_{executor_};
    std::unique_ptr<ScreenCaptureManager> manager_;
};

// The writer takes a second to be made (removing the earlier take's file, on a slow disk): the take
// still begins with the first picture after the click, what the screen showed meanwhile is in it in
// order, and it lasts until the stop, also a stop asked for while the writer was being made.
TEST_F(ScreenCaptureStartTest, TheTakeBeginsAtTheClickWhileItsWriterIsMade) {
    constexpr uint32_t kAtTheClick = 0xFF1E90FF;
    constexpr uint32_t kMeanwhile = 0xFFFF8C00;
    TestWindow backdrop({.x = 0, .y = 0, .width = 1920, .height = 1080, .colour = kAtTheClick});
    const fs::path folder = testing::makeTempFolder("screen");
    struct Case {
        const char* name;
        bool stoppedWhileMade;
    };
    for (const Case& test : {Case{"recorded on", false}, Case{"stopped while the writer was made", true}}) {
        SCOPED_TRACE(test.name);
        backdrop.paint(kAtTheClick);
        const fs::path path = folder / (std::string(test.name) + ".mov");
        std::ofstream(path) << "an earlier take";
        SlowRemoval::shared().arm(path, 500ms);

        std::mutex mutex;
        std::optional<Instant> firstPicture;
        std::optional<Status> started;
        std::optional<std::optional<std::string>> stopped;
        Instant stopAsked;
        const auto stop = [&] {
            stopAsked = Instant::now();
            manager_->stopCapture([&](std::optional<std::string> file) { stopped = file; });
        };
        const Instant clicked = Instant::now();
        manager_->startCapture(
            path.string(), VideoQuality::hd720,
            [&](Instant at) {
                const std::lock_guard lock(mutex);
                firstPicture = at;
            },
            [&](Status status) { started = status; });
        ASSERT_TRUE(pump([] { return SlowRemoval::shared().halfway(); }));
        backdrop.paint(kMeanwhile);
        if (test.stoppedWhileMade)
            stop();
        ASSERT_TRUE(pump([&] { return started.has_value(); }));
        ASSERT_TRUE(started->ok()) << started->error().message;
        if (!test.stoppedWhileMade)
            stop();
        ASSERT_TRUE(pump([&] { return stopped.has_value(); }));
        ASSERT_EQ(*stopped, path.string());
        EXPECT_FALSE(manager_->isCapturing.value());

        const std::optional<Instant> made = SlowRemoval::shared().done();
        ASSERT_TRUE(made);
        const std::optional<Instant> first = [&] {
            const std::lock_guard lock(mutex);
            return firstPicture;
        }();
        ASSERT_TRUE(first);
        EXPECT_GT(*first, clicked - 20ms);
        EXPECT_LT(*first, *made) << "the take began only once its writer was made";
        const auto asset = media::probeAsset(path.string());
        ASSERT_TRUE(asset.ok());
        EXPECT_NEAR(asset->duration.seconds(), seconds(stopAsked - *first), 0.05);
        EXPECT_LE(testing::colourDistance(testing::recordedColourAt(path.string(), 0), kAtTheClick), 12);
        if (!test.stoppedWhileMade) {
            // The screen changed while the writer was made: the pictures of it are in the file.
            EXPECT_LE(
                testing::colourDistance(testing::recordedColourAt(path.string(), seconds(*made - *first)), kMeanwhile),
                12);
        }
    }
}

}  // namespace
}  // namespace glimra::capture
