#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/camera_extension/reader_client.h"
#include "tests/virtual_camera/camera_fixture.h"

namespace glimra::virtual_camera {
namespace {

using namespace std::chrono_literals;
using camera_extension::ReaderClient;

// The device layer of a loopback node whose driver may report its readers: the test plays the
// reports a driver would send.
class ReportingDevice final : public camera_extension::VideoOutputDevice {
public:
    explicit ReportingDevice(bool reports) : reports_(reports) {}

    Status setFormat(int, int, int) override { return {}; }
    Status setFrameInterval(int, int) override { return {}; }
    Status writeFrame(std::span<const uint8_t>) override { return {}; }

    Status subscribeReaderUsage() override {
        if (!reports_)
            return Error{"Invalid argument", {}};
        report(false);  // how things stand, sent at once
        return {};
    }
    Result<std::optional<bool>> waitForReaderUsage(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, timeout, [&] { return !reports_queue_.empty(); }))
            return std::optional<bool>();
        const bool streaming = reports_queue_.front();
        reports_queue_.pop_front();
        return std::optional<bool>(streaming);
    }

    void report(bool streaming) {
        {
            std::lock_guard lock(mutex_);
            reports_queue_.push_back(streaming);
        }
        wake_.notify_all();
    }

private:
    const bool reports_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<bool> reports_queue_;
};

class ReaderClientTest : public testing::CameraFixture {};

// A reader starting wakes the camera; the last one stopping puts it to sleep and drops the phone's
// picture, so the next reader starts with the placeholder.
TEST_F(ReaderClientTest, TheCameraStreamsOnlyWhileReadersDo) {
    auto& source = device();
    ReportingDevice loopback(true);
    auto readers = ReaderClient::start(host_, &loopback);
    ASSERT_TRUE(readers.ok()) << readers.error().message;
    EXPECT_TRUE((*readers)->followsReaders());
    EXPECT_EQ(source.streamingCounter(), 0u);
    EXPECT_FALSE(source.timerRunning());

    loopback.report(true);
    ASSERT_TRUE(testing::eventually([&] { return source.timerRunning(); }));
    source.handleDecodedFrame(graphics::Frame::allocate(1920, 1080));
    ASSERT_TRUE(source.latestRemotePicture());
    dispatcher_.advance(1s);
    EXPECT_EQ(sink_.count(), 31u);

    loopback.report(true);  // another reader, or the same news again: still one client
    loopback.report(false);
    ASSERT_TRUE(testing::eventually([&] { return !source.timerRunning(); }));
    EXPECT_EQ(source.streamingCounter(), 0u);
    EXPECT_FALSE(source.latestRemotePicture()) << "the phone's picture outlived the last reader";
    dispatcher_.advance(1s);
    EXPECT_EQ(sink_.count(), 31u);

    loopback.report(true);
    ASSERT_TRUE(testing::eventually([&] { return source.timerRunning(); }));
    readers.value().reset();  // the program ends while a reader streams
    EXPECT_FALSE(source.timerRunning());
    EXPECT_EQ(log_.count("does not report its readers"), 0);
}

// Without reports (an older driver, or a file) one permanent client streams from the start; a
// device that cannot report is named in the log once.
TEST_F(ReaderClientTest, WithoutReportsOnePermanentClientStreams) {
    auto& source = device();
    const struct Case {
        bool device;
        int logged;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device ? "device without reports" : "file");
        log_.clear();
        ReportingDevice loopback(false);
        auto readers = ReaderClient::start(host_, c.device ? &loopback : nullptr);
        ASSERT_TRUE(readers.ok()) << readers.error().message;
        EXPECT_FALSE((*readers)->followsReaders());
        EXPECT_EQ(source.streamingCounter(), 1u);
        EXPECT_TRUE(source.timerRunning());
        EXPECT_EQ(log_.count("does not report its readers"), c.logged);
        readers.value().reset();
        EXPECT_FALSE(source.timerRunning());
    }
}

}  // namespace
}  // namespace glimra::virtual_camera
