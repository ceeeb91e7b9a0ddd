#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/capture/pipewire_screen_stream.h"
#include "platform/capture/screencast_portal.h"
#include "tests/support/screencast_fixtures.h"

namespace glimra::capture {
namespace {

using testing::FakeScreenCastPortal;
using testing::ScreenCastServices;
using testing::TestScreenProducer;
using namespace std::chrono_literals;

// The producer, the portal's answer and the stream's configuration share this size, so a sample of
// any other size means the stream changed it.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

// What the stream's output saw, filled on the stream's thread.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ScreenSample> samples;
    std::optional<std::string> ended;

    // The condition runs with the mutex held: it may read samples and ended, but must not lock the
    // mutex itself. False means the limit passed with the condition still unmet; a condition that
    // already holds returns at once.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, condition);
    }
};

// A private bus, a PipeWire daemon, a producer of known pictures and the portal stand-in that
// hands out the producer's node.
class ScreenCastTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        services_ = ScreenCastServices::start(why);
        // A machine that cannot run these services skips the test. Once they run, a producer that
        // does not start is a failure.
        if (!services_)
            GTEST_SKIP() << "PipeWire or the session bus cannot start here: " << why;
        producer_ = TestScreenProducer::start(kWidth, kHeight, 30, why);
        ASSERT_TRUE(producer_) << why;
    }

    // Needs the producer from SetUp, whose node ID goes into the portal's answer. Tests call this
    // themselves because the answer has to be chosen before the portal starts.
    void startPortal(FakeScreenCastPortal::Answer answer = FakeScreenCastPortal::Answer::share) {
        std::string why;
        FakeScreenCastPortal::Behaviour behaviour;
        behaviour.answer = answer;
        behaviour.nodeID = producer_->nodeID();
        behaviour.width = kWidth;
        behaviour.height = kHeight;
        portal_ = FakeScreenCastPortal::start(*services_, behaviour, why);
        ASSERT_TRUE(portal_) << why;
    }

    // Both references are captured by the stream's callbacks, so the portal and the Received must
    // outlive the returned stream. The node is copied, which lets a caller pass an ID other than
    // the granted one.
    std::unique_ptr<ScreenStream> makeStream(ScreenCastPortal& portal, uint32_t node, Received& received) {
        ScreenStreamConfiguration configuration;
        configuration.width = kWidth;
        configuration.height = kHeight;
        auto stream = makePipeWireScreenStream(
            [&portal, node]() -> Result<PipeWireSource> {
                auto fd = portal.openPipeWireRemote();
                // The portal's own error is passed on, so a failure to open the remote keeps its
                // message.
                if (!fd)
                    return fd.error();
                return PipeWireSource{fd.value(), node};
            },
            configuration);
        EXPECT_TRUE(stream->addOutput(ScreenSampleType::screen, [&received](const ScreenSample& sample) {
            {
                // The inner block releases the mutex before the notification, so the woken test
                // thread does not run straight into a held lock.
                const std::lock_guard lock(received.mutex);
                received.samples.push_back(sample);
            }
            received.changed.notify_all();
        }));
        stream->setEndHandler([&received](const std::string& reason) {
            {
                const std::lock_guard lock(received.mutex);
                received.ended = reason;
            }
            received.changed.notify_all();
        });
        return stream;
    }

    // Members are destroyed in reverse order: the portal goes first, then the producer, and the
    // services they run on last.
    std::unique_ptr<ScreenCastServices> services_;
    std::unique_ptr<TestScreenProducer> producer_;
    std::unique_ptr<FakeScreenCastPortal> portal_;
};

TEST_F(ScreenCastTest, PicturesArriveInOrderOnTheMonotonicClockAtTheirSize) {
    startPortal();
    auto portal = ScreenCastPortal::connect();
    ASSERT_TRUE(portal) << portal.error().message;
    auto grant = (*portal)->start({});
    ASSERT_TRUE(grant) << grant.error().message;
    ASSERT_EQ(grant->streams.size(), 1u);
    EXPECT_EQ(grant->streams[0], (ScreenCastStream{producer_->nodeID(), 0, 0, kWidth, kHeight, 1}));
    EXPECT_EQ(grant->restoreToken, "token-1");

    Received received;
    // Read before the stream exists, so it is a lower bound for every sample's time; the reading
    // after the stop is the upper bound.
    const MediaTime before = ScreenStream::monotonicNow();
    auto stream = makeStream(**portal, grant->streams[0].nodeID, received);
    const Status started = stream->start();
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(received.waitFor([&] { return received.samples.size() >= 10; }))
        << "pictures received: " << received.samples.size() << ", sent: " << producer_->framesSent();
    // The stream is stopped before the mutex is taken below, because a callback still delivering a
    // sample needs that mutex to finish.
    const ScreenStreamStop stop = stream->stop();
    EXPECT_EQ(stop.kind, ScreenStreamStop::Kind::stopped);
    const MediaTime after = ScreenStream::monotonicNow();

    const std::lock_guard lock(received.mutex);
    std::optional<uint32_t> lastIndex;
    MediaTime lastTime = before;
    for (const ScreenSample& sample : received.samples) {
        ASSERT_TRUE(sample.image);
        EXPECT_EQ(sample.image.width(), kWidth);
        EXPECT_EQ(sample.image.height(), kHeight);
        // The index is decoded from the centre pixel, (160, 90), and the corner must then hold the
        // colour of that same index. A picture mixed from two frames would fail here.
        const uint32_t index = testing::testScreenIndex(sample.image.pixel(kWidth / 2, kHeight / 2));
        EXPECT_EQ(sample.image.pixel(0, 0), testing::testScreenPixel(index));  // the whole picture, opaque
        if (lastIndex) {
            EXPECT_GT(index, *lastIndex);  // newer pictures only; one may be skipped, none repeats
        }
        lastIndex = index;
        EXPECT_GT(sample.presentationTime, lastTime);
        EXPECT_EQ(sample.image.presentationTime(), sample.presentationTime);
        lastTime = sample.presentationTime;
    }
    // The times rise strictly, so checking the last one against the upper bound covers all the
    // earlier ones.
    EXPECT_LE(lastTime, after);
}

TEST_F(ScreenCastTest, TheRestoreTokenGoesBackToThePortal) {
    startPortal();
    auto portal = ScreenCastPortal::connect();
    ASSERT_TRUE(portal) << portal.error().message;
    ASSERT_TRUE((*portal)->start({}));
    ScreenCastChoice again;
    again.restoreToken = "token-1";
    again.sourceTypes = kScreenCastWindow;
    ASSERT_TRUE((*portal)->start(again));
    EXPECT_EQ(portal_->restoreTokensReceived(), (std::vector<std::string>{"", "token-1"}));
    EXPECT_EQ(portal_->lastSourceTypes(), kScreenCastWindow);
    EXPECT_EQ(portal_->lastCursorMode(), kScreenCastCursorEmbedded);  // metadata is not offered
}

TEST_F(ScreenCastTest, RefusalsAreToldApart) {
    struct Case {
        const char* name;
        std::optional<FakeScreenCastPortal::Answer> answer;  // none: no portal on the bus
        ScreenCastProblem problem;
    };
    const Case cases[] = {
        {"the user cancels the picker", FakeScreenCastPortal::Answer::cancel, ScreenCastProblem::cancelled},
        {"the desktop refuses", FakeScreenCastPortal::Answer::refuse, ScreenCastProblem::refused},
        {"no portal", std::nullopt, ScreenCastProblem::noPortal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the previous case's portal down first. The last case starts none, so it depends on
        // this to find the bus without one.
        portal_.reset();
        if (c.answer)
            startPortal(*c.answer);
        auto portal = ScreenCastPortal::connect();
        // A missing portal may already show when connecting, while a cancel or a refusal shows in
        // start. The error is taken from whichever step failed, so one table serves both.
        Error error;
        if (!portal) {
            error = portal.error();
        } else {
            auto grant = (*portal)->start({});
            ASSERT_FALSE(grant);
            error = grant.error();
            // A start that failed must not leave a session through which the remote can still be
            // opened.
            EXPECT_FALSE((*portal)->openPipeWireRemote());
        }
        EXPECT_EQ(screenCastProblem(error), c.problem) << error.message;
        EXPECT_FALSE(error.message.empty());
    }
}

TEST_F(ScreenCastTest, AStreamWhoseSourceGoesEndsAndSaysWhy) {
    startPortal();
    auto portal = ScreenCastPortal::connect();
    ASSERT_TRUE(portal);
    auto grant = (*portal)->start({});
    ASSERT_TRUE(grant);
    Received received;
    auto stream = makeStream(**portal, grant->streams[0].nodeID, received);
    ASSERT_TRUE(stream->start());
    // Waiting for a picture proves the stream was running, so what follows is a lost source and
    // not a failed start.
    ASSERT_TRUE(received.waitFor([&] { return !received.samples.empty(); }));
    producer_->remove();
    ASSERT_TRUE(received.waitFor([&] { return received.ended.has_value(); }));
    EXPECT_NE(received.ended->find("gone"), std::string::npos) << *received.ended;
    const ScreenStreamStop stop = stream->stop();
    // Stopping after the source went still reports the early end, with the same reason the end
    // handler received.
    EXPECT_EQ(stop.kind, ScreenStreamStop::Kind::endedEarly);
    EXPECT_EQ(stop.detail, *received.ended);
}

TEST_F(ScreenCastTest, AClosedSessionGivesNoStreamAndAStreamOfAMissingNodeDoesNotStart) {
    startPortal();
    auto portal = ScreenCastPortal::connect();
    ASSERT_TRUE(portal);
    auto grant = (*portal)->start({});
    ASSERT_TRUE(grant);

    Received received;
    // An offset of 1000 from the granted ID names a node that is not the producer's, while the
    // session itself stays valid.
    auto missing = makeStream(**portal, grant->streams[0].nodeID + 1000, received);
    const Status started = missing->start();
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find("gone"), std::string::npos) << started.error().message;
    // A failed start leaves nothing to stop, and stop says so instead of reporting an early end.
    EXPECT_EQ(missing->stop().kind, ScreenStreamStop::Kind::notRunning);

    portal_->closeSession();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The closing reaches the client some time after the call, so it is polled every 20 ms for up
    // to 5 s. The check after the loop tells a closed session from a timeout.
    while (!(*portal)->sessionClosed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE((*portal)->sessionClosed());
    auto fd = (*portal)->openPipeWireRemote();
    ASSERT_FALSE(fd);
    EXPECT_EQ(screenCastProblem(fd.error()), ScreenCastProblem::closed);
}

}  // namespace
}  // namespace glimra::capture
