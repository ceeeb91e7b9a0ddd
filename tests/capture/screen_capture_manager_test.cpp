/*
 * Drives the capture manager against a fake platform, so permission, source lists, start, stop and
 * failure paths run without a real screen. A test sets the fake's switches, calls the manager,
 * drains the manual dispatcher so that queued answers arrive, and then reads the manager's values,
 * the log and what the fake was asked for. The fake streams share a count of starts and stops,
 * which shows whether a failed start left one running. A switch has to be set before the call that
 * reads it.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "Glimra/capture/screen_capture_manager.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/capture/captured_log.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using model::VideoQuality;

// The tests compare these texts whole with the manager's optional message. An optional string is
// compared with a C string by content, and an empty optional equals none of them, so a missing
// message fails the check too.
constexpr const char* kRelaunch = "After enabling Screen Recording, relaunch Glimra to apply it.";
constexpr const char* kNotGranted =
    "Screen recording permission required. If it is already enabled, quit and reopen Glimra.";
constexpr const char* kContentFailure =
    "Screen capture permission is enabled, but sources are unavailable. Quit and reopen Glimra.";

// How many fake streams have started, and how many of them run now.
struct StreamCounts {
    // Goes up on a successful start and never down, so a test notes the value before a start and
    // expects one more after it.
    int started = 0;
    int running = 0;
};

// A stream that records what it is asked and never delivers.
class FakeStream final : public ScreenStream {
public:
    // The counts belong to the platform and are held by reference, so the platform has to outlive
    // the streams it makes.
    FakeStream(bool failOutputs, bool failStart, StreamCounts& counts)
        : failOutputs_(failOutputs), failStart_(failStart), counts_(counts) {}
    Status addOutput(ScreenSampleType, Output) override {
        if (failOutputs_)
            return Error{"the output was refused", {}};
        ++outputs;
        return Status::success();
    }
    void setPictureDemand(std::function<bool()>) override {}
    // A refused start returns before the counts change, so they cover just the streams that really
    // ran.
    Status start() override {
        if (failStart_)
            return Error{"the stream would not start", {}};
        running_ = true;
        ++counts_.started;
        ++counts_.running;
        return Status::success();
    }
    // A stream that is not running answers notRunning and leaves the count alone, so a stop after
    // a failed start, or a second stop, cannot push running below 0.
    ScreenStreamStop stop() override {
        if (!running_)
            return {ScreenStreamStop::Kind::notRunning, {}};
        running_ = false;
        --counts_.running;
        return {ScreenStreamStop::Kind::stopped, {}};
    }
    int outputs = 0;

private:
    bool failOutputs_;
    bool failStart_;
    StreamCounts& counts_;
    bool running_ = false;
};

// Preflight, the answer to a request and readable content are separate switches, because the
// manager has to cope when they disagree, such as a granted request while the content still cannot
// be read. By default access is missing in all three ways.
class FakePlatform final : public ScreenCapturePlatform {
public:
    bool preflightAccess() override { return preflight; }
    bool requestAccess() override {
        ++requests;
        return requestGrants;
    }
    // The error text comes back word for word at the end of the manager's log lines, which the
    // tests match, so the two have to change together.
    Result<ShareableContent> shareableContent() override {
        if (!contentReadable)
            return Error{"content is not readable", {}};
        return content;
    }
    std::optional<double> mainScreenScale() override { return scale; }
    // Keeps the last filter and configuration for the tests to check. The failure switches are
    // passed by value, so flipping one later does not affect a stream that already exists.
    std::unique_ptr<ScreenStream> makeStream(const ScreenCaptureFilter& filter,
                                             const ScreenStreamConfiguration& configuration) override {
        lastFilter = filter;
        lastConfiguration = configuration;
        return std::make_unique<FakeStream>(failOutputs, failStart, streams);
    }
    std::string bundleDescription() override { return "com.tervox.glimra at /opt/glimra"; }

    bool preflight = false;
    bool requestGrants = false;
    bool contentReadable = false;
    bool failOutputs = false;
    bool failStart = false;
    int requests = 0;
    std::optional<double> scale = 1.0;
    ShareableContent content;
    ScreenCaptureFilter lastFilter;
    ScreenStreamConfiguration lastConfiguration;
    StreamCounts streams;
};

// The same id gives the same window each time, so a test can rebuild one later and compare it by
// value with the selected source. Id 10 gives the title "Window 10".
WindowInfo someWindow(uint64_t id) {
    WindowInfo window;
    window.windowID = id;
    window.title = "Window " + std::to_string(id);
    window.frame = {0, 0, 640, 480};
    window.isOnScreen = true;
    return window;
}

class ScreenCaptureManagerTest : public ::testing::Test {
protected:
    // The content is filled in after the manager is built, which works because the manager asks
    // for nothing at creation. The displays lie side by side: the second begins at x 1512, where
    // the first one's width ends.
    ScreenCaptureManagerTest() : manager_(dispatcher_, platform_) {
        platform_->content.displays = {{1, "a", 0, 0, 1512, 982}, {2, "b", 1512, 0, 1920, 1080}};
        platform_->content.windows = {someWindow(10)};
    }

    // The check leaves work on the dispatcher, so the manager's values are settled only once drain
    // returns.
    void check() {
        manager_.checkPermission();
        dispatcher_.drain();
    }

    dispatch::ManualDispatcher dispatcher_;
    std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
    // Declared last because it is built from the other two: members are built in order of
    // declaration and destroyed in reverse.
    ScreenCaptureManager manager_;
};

TEST_F(ScreenCaptureManagerTest, StartsWithNothingKnown) {
    EXPECT_TRUE(manager_.availableDisplays.value().empty());
    EXPECT_FALSE(manager_.selectedSource.value().has_value());
    EXPECT_EQ(manager_.captureMode.value(), ScreenCaptureManager::CaptureMode::display);
    EXPECT_TRUE(manager_.showCursor.value());
    EXPECT_FALSE(manager_.captureAudio.value());
    EXPECT_FALSE(manager_.isCapturing.value());
    EXPECT_FALSE(manager_.hasPermission.value());
    EXPECT_FALSE(manager_.errorMessage.value().has_value());
    EXPECT_EQ(dispatcher_.pendingTasks(), 0u);  // no query at creation
}

// One manager goes through the three states in turn, so the order of the steps matters: the
// relaunch notice must survive a failed check and be cleared by a successful one.
TEST_F(ScreenCaptureManagerTest, MissingAccessThenARelaunchNoticeThenASuccessfulCheck) {
    const CapturedLog log;
    check();
    EXPECT_FALSE(manager_.hasPermission.value());
    EXPECT_TRUE(manager_.availableDisplays.value().empty());
    EXPECT_EQ(manager_.errorMessage.value(), kNotGranted);
    EXPECT_EQ(log.count("❌ Screen capture permission unavailable for com.tervox.glimra at /opt/glimra: "
                        "content is not readable"),
              1u);

    manager_.markNeedsRelaunch();
    EXPECT_TRUE(manager_.needsRelaunchForPermissionChange.value());
    EXPECT_EQ(manager_.errorMessage.value(), kRelaunch);
    check();  // still missing: the relaunch text stays
    EXPECT_EQ(manager_.errorMessage.value(), kRelaunch);

    // Preflight stays false, so reading the content is what proves access here. That is why the
    // confirmation in the log carries CGPreflight=false.
    platform_->contentReadable = true;
    check();
    EXPECT_TRUE(manager_.hasPermission.value());
    EXPECT_FALSE(manager_.needsRelaunchForPermissionChange.value());
    EXPECT_FALSE(manager_.errorMessage.value().has_value());
    EXPECT_EQ(manager_.availableDisplays.value().size(), 2u);
    // Nothing was selected before, so the successful check picks the first display in the list.
    EXPECT_EQ(manager_.selectedSource.value(), ScreenCaptureSource::display(platform_->content.displays[0]));
    EXPECT_EQ(log.count("✅ Screen capture permission confirmed (CGPreflight=false)"), 1u);
    EXPECT_EQ(manager_.displayOptions()[1].label, "Display 2 (1920\u00D71080)");
    ASSERT_EQ(manager_.windowOptions().size(), 1u);

    manager_.markNeedsRelaunch();  // with access nothing changes
    EXPECT_FALSE(manager_.needsRelaunchForPermissionChange.value());
}

// Preflight reports access while the content cannot be read. Permission counts as held, but no
// display is listed or selected, so a start has nothing to capture.
TEST_F(ScreenCaptureManagerTest, AccessWithoutReadableContentSaysSo) {
    platform_->preflight = true;
    check();
    EXPECT_TRUE(manager_.hasPermission.value());
    EXPECT_EQ(manager_.errorMessage.value(), kContentFailure);
    bool finished = false;
    // Without a source the answer comes inside the call, so no drain is needed before finished is
    // read. A failed ASSERT leaves just the lambda, which is why finished is set first.
    manager_.startCapture("/tmp/x.mov", VideoQuality::hd720, {}, [&](Status status) {
        finished = true;
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, ScreenCaptureError::noDisplaySelected);
        EXPECT_EQ(status.error().message, "No display selected for capture");
    });
    EXPECT_TRUE(finished);
}

// The content stays unreadable for the whole table, so each case really has to ask. Each one gets
// its own manager, as a relaunch mark would otherwise carry over, while the platform is shared and
// has its request count set back to 0.
TEST_F(ScreenCaptureManagerTest, RequestAsksOnlyWhenAccessIsMissing) {
    struct Case {
        const char* name;
        bool granted;
        bool relaunchMarkedBefore;
        bool expectedRelaunch;
        const char* expectedText;
    };
    const Case cases[] = {
        {"granted but not yet applied", true, false, true, kRelaunch},
        {"refused", false, false, false, kNotGranted},
        {"refused after a relaunch notice", false, true, false, kNotGranted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_->requestGrants = c.granted;
        platform_->requests = 0;
        ScreenCaptureManager manager(dispatcher_, platform_);
        // In the third case the notice is already up when the request is refused. The refusal has
        // to take it down again, so the plain permission text is expected.
        if (c.relaunchMarkedBefore)
            manager.markNeedsRelaunch();
        const CapturedLog log;
        bool done = false;
        manager.requestPermission([&] { done = true; });
        dispatcher_.drain();
        EXPECT_TRUE(done);
        EXPECT_EQ(platform_->requests, 1);
        EXPECT_EQ(manager.needsRelaunchForPermissionChange.value(), c.expectedRelaunch);
        EXPECT_EQ(manager.errorMessage.value(), c.expectedText);
        EXPECT_EQ(log.count(std::string("🛡️ Screen capture permission request returned ") +
                            (c.granted ? "true" : "false") + " for com.tervox.glimra at /opt/glimra"),
                  1u);
    }

    // Preflight is still false, yet no request is made: readable content alone is enough to count
    // as access.
    platform_->contentReadable = true;
    platform_->requests = 0;
    const CapturedLog log;
    manager_.requestPermission();
    dispatcher_.drain();
    EXPECT_EQ(platform_->requests, 0);
    EXPECT_EQ(log.count("permission request"), 0u);
}

// A selection is a copy of the window's details, not a link to the list. A successful check keeps
// it even when the window is no longer listed; a failed check clears the selection and the lists.
TEST_F(ScreenCaptureManagerTest, AChosenWindowOutlivesItsWindowUntilACheckFails) {
    platform_->contentReadable = true;
    check();
    manager_.selectedSource.set(ScreenCaptureSource::window(someWindow(10)));
    platform_->content.windows.clear();
    check();
    EXPECT_EQ(manager_.selectedSource.value(), ScreenCaptureSource::window(someWindow(10)));

    // A failed refresh keeps the lists and only logs.
    platform_->contentReadable = false;
    const CapturedLog log;
    manager_.refreshAvailableContent();
    dispatcher_.drain();
    EXPECT_EQ(manager_.availableDisplays.value().size(), 2u);
    EXPECT_TRUE(manager_.selectedSource.value().has_value());
    EXPECT_EQ(log.count("❌ Failed to refresh content: content is not readable"), 1u);

    check();
    EXPECT_FALSE(manager_.selectedSource.value().has_value());
    EXPECT_TRUE(manager_.availableDisplays.value().empty());
}

// The first display is 1512 x 982 points, so 3024 x 1964 pixels at scale 2. Fitting the width to
// 1920 gives a height of 1964 * 1920 / 3024 = 1246.98, and 1246 is expected, so the result is not
// rounded up. The height may exceed 1080: the width sets the limit here.
TEST_F(ScreenCaptureManagerTest, CaptureSizeFollowsTheScaleAndTheQuality) {
    platform_->contentReadable = true;
    platform_->scale = std::nullopt;  // no main screen: 2 pixels a point
    check();
    const fs::path path = testing::makeTempFolder("manager") / "take1_screen.mov";
    std::optional<Status> started;
    manager_.startCapture(path.string(), VideoQuality::hd1080, {}, [&](Status status) { started = status; });
    dispatcher_.drain();
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok());
    EXPECT_TRUE(manager_.isCapturing.value());
    EXPECT_EQ(platform_->lastConfiguration.width, 1920);
    EXPECT_EQ(platform_->lastConfiguration.height, 1246);
    EXPECT_EQ(platform_->lastConfiguration.framesPerSecond, 60);
    EXPECT_TRUE(platform_->lastConfiguration.showsCursor);
    EXPECT_FALSE(platform_->lastConfiguration.capturesAudio);
    EXPECT_EQ(platform_->lastFilter.kind, ScreenCaptureFilter::Kind::display);

    // The outer optional tells whether the callback ran, the inner one is its answer. One level
    // could not tell "no answer yet" from "no file".
    std::optional<std::optional<std::string>> stopped;
    manager_.stopCapture([&](std::optional<std::string> file) { stopped = file; });
    dispatcher_.drain();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_FALSE(manager_.isCapturing.value());
    EXPECT_FALSE(manager_.hasStream());
}

// When the stream refuses its outputs, the start fails but the manager still holds the stream. The
// next stop finds it not running, logs a warning, and still finishes and lets go of it.
TEST_F(ScreenCaptureManagerTest, AFailedStartIsFinishedByTheNextStop) {
    platform_->contentReadable = true;
    platform_->failOutputs = true;
    check();
    const fs::path path = testing::makeTempFolder("manager") / "take1_screen.mov";
    std::optional<Status> started;
    manager_.startCapture(path.string(), VideoQuality::hd720, {}, [&](Status status) { started = status; });
    dispatcher_.drain();
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(started->ok());
    EXPECT_FALSE(manager_.isCapturing.value());
    EXPECT_TRUE(manager_.hasStream());

    const CapturedLog log;
    bool stopped = false;
    manager_.stopCapture([&](std::optional<std::string>) { stopped = true; });
    dispatcher_.drain();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(log.count("⚠️ Screen capture stream was not in a stoppable state; finalizing writer"), 1u);
    EXPECT_FALSE(manager_.hasStream());

    // Nothing held: a stop answers none at once.
    std::optional<std::optional<std::string>> again;
    // No drain before the check: with nothing held, the callback has to run inside the call.
    manager_.stopCapture([&](std::optional<std::string> file) { again = file; });
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->has_value());
}

// Two ways for the writer to fail: a folder already has the file's name, or the parent folder does
// not exist. The same manager takes both cases in a row, so the first failure must leave it able
// to start again.
TEST_F(ScreenCaptureManagerTest, AWriterThatCannotBeMadeFailsTheStartWithWhereAndWhyAndKeepsNothing) {
    platform_->contentReadable = true;
    check();
    const fs::path folder = testing::makeTempFolder("manager");
    fs::create_directory(folder / "take1_screen.mov");
    const std::pair<fs::path, std::string> cases[] = {
        {folder / "take1_screen.mov", "a folder is in the way at " + (folder / "take1_screen.mov").string()},
        {folder / "missing" / "take1_screen.mov",
         "Could not create the movie file in " + (folder / "missing").string() + ": No such file or directory"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path.string());
        // Starts add up over the cases, so the check goes by the difference from this value. The
        // running count has to be back at 0 each time.
        const int streamsBefore = platform_->streams.started;
        std::optional<Status> started;
        manager_.startCapture(path.string(), VideoQuality::hd720, {}, [&](Status status) { started = status; });
        dispatcher_.drain();
        ASSERT_TRUE(started.has_value());
        ASSERT_FALSE(started->ok());
        // The stream started at once, and stopped when its writer could not be made.
        EXPECT_EQ(platform_->streams.started, streamsBefore + 1);
        EXPECT_EQ(platform_->streams.running, 0);
        EXPECT_EQ(started->error().code, ScreenCaptureError::cannotWriteFile);
        EXPECT_EQ(started->error().message, message);
        EXPECT_FALSE(manager_.hasStream());
        EXPECT_FALSE(manager_.isCapturing.value());
    }
    // The folder in the way must still be there, not deleted or replaced to make room for the
    // movie.
    EXPECT_TRUE(fs::is_directory(folder / "take1_screen.mov"));
}

TEST_F(ScreenCaptureManagerTest, CompletionsAfterTheServiceIsGoneAreDropped) {
    bool called = false;
    {
        // The manager is destroyed while its check is unfinished. The later drain must neither
        // reach the dead manager nor run the callback.
        ScreenCaptureManager manager(dispatcher_, platform_);
        manager.checkPermission([&] { called = true; });
    }
    dispatcher_.drain();
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace glimra::capture
