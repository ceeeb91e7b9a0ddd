#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/capture/portal_screen_capture_platform.h"
#include "Glimra/capture/screen_capture_manager.h"
#include "platform/capture/screencast_portal.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/media/asset_probe.h"
#include "tests/support/screencast_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_sound.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using testing::FakeScreenCastPortal;
using testing::ScreenCastServices;
using testing::TestScreenProducer;
using namespace std::chrono_literals;

// The producer's size, the size the portal announces and the size expected of the recorded track
// all come from these two values. They are below 720p, and the take test expects the file to keep
// 320 x 180 although hd720 is asked for.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

// A display name that is set decides by itself, even against a session type of "x11". An unset or
// empty name leaves the decision to the session type, where "wayland" gives Wayland, and "x11",
// "tty" or nothing gives X11.
TEST(ScreenSessionKindTest, WaylandWhenTheSessionSaysSo) {
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        ScreenSessionKind kind;
    };
    const Case cases[] = {
        {"wayland-0", nullptr, ScreenSessionKind::wayland},
        {"wayland-0", "x11", ScreenSessionKind::wayland},
        {nullptr, "wayland", ScreenSessionKind::wayland},
        {"", "wayland", ScreenSessionKind::wayland},
        {"", "x11", ScreenSessionKind::x11},
        {nullptr, "tty", ScreenSessionKind::x11},
        {nullptr, nullptr, ScreenSessionKind::x11},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so unset values are replaced before
        // the trace text is put together.
        SCOPED_TRACE(std::string(c.waylandDisplay ? c.waylandDisplay : "(unset)") + " / " +
                     (c.sessionType ? c.sessionType : "(unset)"));
        EXPECT_EQ(screenSessionKind(c.waylandDisplay, c.sessionType), c.kind);
    }
}

// The screen service on the portal's platform, with the desktop's side played by the stand-ins.
class PortalScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        services_ = ScreenCastServices::start(why);
        if (!services_)
            GTEST_SKIP() << "PipeWire or the session bus cannot start here: " << why;
        producer_ = TestScreenProducer::start(kWidth, kHeight, 30, why);
        ASSERT_TRUE(producer_) << why;
        platform_ = makePortalScreenCapturePlatform(defaults_);
        manager_ = std::make_unique<ScreenCaptureManager>(dispatcher_, platform_);
    }

    // The manager goes before the platform it was given, and both go while the portal, producer
    // and services are still alive. Resetting a pointer that SetUp never filled does nothing.
    void TearDown() override {
        manager_.reset();
        platform_.reset();
    }

    void startPortal(FakeScreenCastPortal::Answer answer = FakeScreenCastPortal::Answer::share) {
        startPortal(behaviour(answer));
    }

    void startPortal(const FakeScreenCastPortal::Behaviour& behaviour) {
        std::string why;
        portal_ = FakeScreenCastPortal::start(*services_, behaviour, why);
        ASSERT_TRUE(portal_) << why;
    }

    // Needs a running producer. Its node is what the portal hands out, which is how a capture
    // through the portal ends up with the producer's pictures. Tests adjust the returned value,
    // for instance its cursor modes, before starting a portal with it.
    FakeScreenCastPortal::Behaviour behaviour(FakeScreenCastPortal::Answer answer) const {
        FakeScreenCastPortal::Behaviour b;
        b.answer = answer;
        b.nodeID = producer_->nodeID();
        b.width = kWidth;
        b.height = kHeight;
        b.restoreTokenToGive = "chosen-once";
        return b;
    }

    // Runs the dispatcher's queues until `condition` holds (the capture and bus threads post back).
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
        // The condition is tested right after each drain, so it sees what the callbacks just
        // changed. After the deadline there is one more drain and test, so a result that arrived
        // during the last sleep still counts.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            dispatcher_.drain();
            if (condition())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        dispatcher_.drain();
        return condition();
    }

    // Waits for the answer, not for a yes: cancelled and refused requests complete here too, so
    // callers check hasPermission themselves.
    void request() {
        bool done = false;
        manager_->requestPermission([&done] { done = true; });
        ASSERT_TRUE(pumpUntil([&done] { return done; }));
    }

    // Records a take of at least `frames` of the producer's pictures into `file`; its path, or none
    // when the take gave no file.
    std::optional<std::string> recordTake(const fs::path& file, uint32_t frames) {
        // Empty means the start callback has not come; a Status inside may still be a failure. The
        // two cases are reported with different messages below.
        std::optional<Status> started;
        manager_->startCapture(
            file.string(), model::VideoQuality::hd720, [](Instant) {}, [&started](Status status) { started = status; });
        EXPECT_TRUE(pumpUntil([&] { return started.has_value(); }));
        if (!started || !*started) {
            // A fatal ASSERT needs a function returning void, so this one records the failure and
            // returns no path.
            ADD_FAILURE() << (started ? started->error().message : "the capture did not start");
            return std::nullopt;
        }
        // Counting begins once the capture has started, so pictures sent during the start do not
        // shorten the take. At the producer's 30 pictures a second, 150 frames make about five
        // seconds.
        const uint32_t sentBefore = producer_->framesSent();
        EXPECT_TRUE(pumpUntil([&] { return producer_->framesSent() >= sentBefore + frames; }));
        // The outer optional says whether the stop callback came, the inner one whether it brought
        // a file. A take without a file therefore ends the wait at once, and value_or folds both
        // kinds of none into one for the caller.
        std::optional<std::optional<std::string>> stopped;
        manager_->stopCapture([&stopped](std::optional<std::string> path) { stopped = path; });
        EXPECT_TRUE(pumpUntil([&] { return stopped.has_value(); }, 30s));
        return stopped.value_or(std::nullopt);
    }

    // Members are destroyed in reverse order, so the defaults and the dispatcher, which the
    // platform and manager are built with, must stay declared ahead of them.
    InMemoryUserDefaults defaults_;
    dispatch::ManualDispatcher dispatcher_;
    std::unique_ptr<ScreenCastServices> services_;
    std::unique_ptr<TestScreenProducer> producer_;
    std::unique_ptr<FakeScreenCastPortal> portal_;
    std::shared_ptr<ScreenCapturePlatform> platform_;
    std::unique_ptr<ScreenCaptureManager> manager_;
};

TEST_F(PortalScreenCaptureTest, ATakeThroughThePortalHoldsThePicturesAndTheChoiceIsKept) {
    startPortal();
    ASSERT_TRUE(manager_->choosesInSystemPicker());
    request();
    ASSERT_TRUE(manager_->hasPermission.value()) << manager_->errorMessage.value().value_or("");
    EXPECT_FALSE(manager_->errorMessage.value());
    ASSERT_TRUE(manager_->selectedSource.value());
    const DisplayInfo* shared = manager_->selectedSource.value()->displayHandle();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->displayID, producer_->nodeID());
    EXPECT_EQ(shared->width, kWidth);
    EXPECT_EQ(defaults_.stringValue(kScreenCastRestoreTokenKey), "chosen-once");

    const fs::path file = testing::makeTempFolder("portal") / "take_screen.mov";
    bool firstFrame = false;
    std::optional<Status> started;
    manager_->startCapture(
        file.string(), model::VideoQuality::hd720, [&firstFrame](Instant) { firstFrame = true; },
        [&started](Status status) { started = status; });
    ASSERT_TRUE(pumpUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started) << started->error().message;
    EXPECT_TRUE(manager_->isCapturing.value());
    const uint32_t sentBefore = producer_->framesSent();
    // Thirty more pictures are about one second at the producer's rate, which leaves room above
    // the half second of duration demanded of the file.
    ASSERT_TRUE(pumpUntil([&] { return producer_->framesSent() >= sentBefore + 30; }));
    EXPECT_TRUE(firstFrame);

    std::optional<std::optional<std::string>> stopped;
    manager_->stopCapture([&stopped](std::optional<std::string> path) { stopped = path; });
    ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }, 30s));
    ASSERT_TRUE(stopped->has_value());
    EXPECT_FALSE(manager_->isCapturing.value());
    const auto asset = media::probeAsset(**stopped);
    ASSERT_TRUE(asset.ok());
    const media::TrackInfo* video = asset->firstTrack(media::TrackKind::Video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->naturalSize.width, kWidth);
    EXPECT_EQ(video->naturalSize.height, kHeight);
    EXPECT_GT(asset->duration.seconds(), 0.5);

    // A new run asks the portal with the kept token, so the user need not pick again.
    manager_.reset();
    // Only the platform and manager are made anew. The defaults still hold the token stored by the
    // first request, and the same portal keeps running, so its list shows the tokens of both
    // requests in order.
    platform_ = makePortalScreenCapturePlatform(defaults_);
    manager_ = std::make_unique<ScreenCaptureManager>(dispatcher_, platform_);
    request();
    EXPECT_TRUE(manager_->hasPermission.value());
    EXPECT_EQ(portal_->restoreTokensReceived(), (std::vector<std::string>{"", "chosen-once"}));
}

TEST_F(PortalScreenCaptureTest, ATakeWithTheComputersSoundHoldsWhatTheDefaultOutputPlays) {
    if (!glimra::testing::soundServerAvailable())
        GTEST_SKIP() << "no PulseAudio test server: run under scripts/test";
    // The tone starts before the take and is stopped only after the take has been finished, so it
    // spans the whole recording whose level is measured.
    const auto tone = glimra::testing::playTone();
    ASSERT_TRUE(tone);
    startPortal();
    request();
    ASSERT_TRUE(manager_->hasPermission.value()) << manager_->errorMessage.value().value_or("");
    // Set before the capture starts, so that the take is begun with sound.
    manager_->captureAudio.set(true);
    // Five seconds: the sound server's first samples reach the take only a second or more into it
    // (stamped from 1.2 s on an idle machine), and the level is measured over the whole take. A
    // two-second take held a tenth of a second of sound.
    const auto path = recordTake(testing::makeTempFolder("portal") / "sound_screen.mov", 150);
    tone->stop();
    ASSERT_TRUE(path.has_value());
    const auto asset = media::probeAsset(*path);
    ASSERT_TRUE(asset.ok());
    ASSERT_NE(asset->firstTrack(media::TrackKind::Video), nullptr);
    const media::TrackInfo* sound = asset->firstTrack(media::TrackKind::Audio);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->codec, "aac");
    EXPECT_EQ(sound->sampleRate, 48000);
    EXPECT_EQ(sound->channels, 2);
    EXPECT_GT(glimra::testing::recordedSoundLevel(*path), 0.1);
}

TEST_F(PortalScreenCaptureTest, TheOptionsSayWhatATakeCannotDoOnThisDesktop) {
    struct Case {
        const char* name;
        uint32_t cursorModes;     // what the portal offers
        bool pointerAlwaysShown;  // drawn into the picture, so "Cursor" cannot leave it out
    };
    const Case cases[] = {
        {"pointer sent beside the picture",
         kScreenCastCursorHidden | kScreenCastCursorEmbedded | kScreenCastCursorMetadata, false},
        {"pointer only drawn into the picture", kScreenCastCursorHidden | kScreenCastCursorEmbedded, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous portal is gone before the next one starts, and a new platform and manager
        // follow, so each case meets the cursor modes of its own portal.
        portal_.reset();
        FakeScreenCastPortal::Behaviour b = behaviour(FakeScreenCastPortal::Answer::share);
        b.cursorModes = c.cursorModes;
        startPortal(b);
        platform_ = makePortalScreenCapturePlatform(defaults_);
        manager_ = std::make_unique<ScreenCaptureManager>(dispatcher_, platform_);
        request();
        ASSERT_TRUE(manager_->hasPermission.value());
        EXPECT_FALSE(manager_->recordsClicksAndKeys());
        std::string expected = kClicksAndKeysNotRecordedText;
        if (c.pointerAlwaysShown)
            expected += std::string(" ") + kPointerAlwaysShownText;
        EXPECT_EQ(manager_->optionsNote.value(), expected);
        // With metadata on offer, that mode is requested and the note has only its first sentence.
        // With just hidden and embedded on offer, embedded is requested rather than hidden, and
        // the note gains the sentence about the pointer.
        EXPECT_EQ(portal_->lastCursorMode(),
                  c.pointerAlwaysShown ? kScreenCastCursorEmbedded : kScreenCastCursorMetadata);
    }
}

TEST_F(PortalScreenCaptureTest, RefusalsReachTheRecorderWithAClearMessage) {
    struct Case {
        const char* name;
        std::optional<FakeScreenCastPortal::Answer> answer;  // none: no portal on the bus
        const char* message;
    };
    const Case cases[] = {
        {"cancelled picker", FakeScreenCastPortal::Answer::cancel, kPickerCancelledText},
        {"refused", FakeScreenCastPortal::Answer::refuse, kSharingRefusedText},
        {"no portal", std::nullopt, kNoPortalText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the portal left by the case before is what makes the last case work: it starts
        // none, so nothing answers the request.
        portal_.reset();
        if (c.answer)
            startPortal(*c.answer);
        platform_ = makePortalScreenCapturePlatform(defaults_);
        manager_ = std::make_unique<ScreenCaptureManager>(dispatcher_, platform_);
        request();
        EXPECT_FALSE(manager_->hasPermission.value());
        EXPECT_FALSE(manager_->needsRelaunchForPermissionChange.value());  // nothing a relaunch would change
        EXPECT_EQ(manager_->errorMessage.value(), c.message);
        EXPECT_FALSE(manager_->selectedSource.value());
    }
}

TEST_F(PortalScreenCaptureTest, SharingThatEndsDuringATakeIsToldAndTheFileKept) {
    startPortal();
    request();
    ASSERT_TRUE(manager_->hasPermission.value());
    std::optional<std::string> told;
    // Installed before the take starts, so an end of the stream at any point of it is caught.
    manager_->onStreamEnded = [&told](const std::string& message) { told = message; };
    const fs::path file = testing::makeTempFolder("portal") / "ended_screen.mov";
    std::optional<Status> started;
    manager_->startCapture(
        file.string(), model::VideoQuality::hd720, [](Instant) {}, [&started](Status status) { started = status; });
    ASSERT_TRUE(pumpUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started) << started->error().message;
    const uint32_t sentBefore = producer_->framesSent();
    ASSERT_TRUE(pumpUntil([&] { return producer_->framesSent() >= sentBefore + 10; }));

    // Ends the picture stream in the middle of the take while the portal session stays open. The
    // manager reports the end by itself, but the file's path is still fetched with stopCapture
    // afterwards.
    producer_->remove();
    ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }));
    EXPECT_EQ(manager_->errorMessage.value(), told);
    EXPECT_NE(told->find("Screen recording stopped"), std::string::npos) << *told;

    std::optional<std::optional<std::string>> stopped;
    manager_->stopCapture([&stopped](std::optional<std::string> path) { stopped = path; });
    ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }, 30s));
    EXPECT_TRUE(stopped->has_value());  // what was written stays

    // The user stops sharing from the desktop: the choice is revoked.
    portal_->closeSession();
    // The closing reaches the manager at no fixed moment, so permission is checked again on every
    // round. The drain inside the condition lets work posted by that check take effect before the
    // value is read.
    ASSERT_TRUE(pumpUntil([&] {
        manager_->checkPermission();
        dispatcher_.drain();
        return !manager_->hasPermission.value();
    }));
    EXPECT_EQ(manager_->errorMessage.value(), kSharingEndedText);
}

}  // namespace
}  // namespace glimra::capture
