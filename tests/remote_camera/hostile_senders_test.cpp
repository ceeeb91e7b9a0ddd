#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/remote_camera_source.h"
#include "tests/remote_camera/discovery_harness.h"
#include "tests/remote_camera/hostile_senders.h"
#include "tests/remote_camera/log_capture.h"
#include "tests/support/test_environment.h"

namespace glimra::remote_camera {
namespace {

using testing::HostileCase;
using testing::LogCapture;
using testing::TestPhonePeer;

// The app's receiver as it runs: discovery, admission, source and stream receiver, with a phone
// adopted and streaming when the hostile messages come.
class HostileSendersTest : public testing::DiscoveryHarness, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override {
        ReceiverOptions options;
        const auto folder = testing::makeTempFolder("hostile");
        options.temporaryFolder = folder;
        options.backupsFolder = folder / "Backups";
        source_ =
            RemoteCameraSource::make(dispatcher_, CameraStreamReceiver::make(dispatcher_, options), makeDiscovery());
        source_->setOnFrameForPreview([this](const graphics::Frame&) { ++previews_; });
        source_->start();
        ASSERT_TRUE(pump([&] { return source_->peerDiscovery().isAdvertising().value(); }));
    }
    void TearDown() override {
        source_->stopRemoteCamera();
        dispatcher_.drain();
        DiscoveryHarness::TearDown();
    }

    std::uint16_t port() const { return *source_->peerDiscovery().port(); }

    // The phone connects, streams and shows.
    void connectAndStream(TestPhonePeer& phone) {
        ASSERT_FALSE(phone.connect(port()));
        ASSERT_FALSE(phone.sendCameraInfo());
        ASSERT_TRUE(pump([&] { return source_->isActive().value(); }));
        const int before = previews_;
        ASSERT_FALSE(phone.sendVideo(2));
        ASSERT_TRUE(pump([&] { return previews_ > before; }));
    }

    std::shared_ptr<RemoteCameraSource> source_;
    std::atomic<int> previews_{0};
};

TEST_P(HostileSendersTest, EachLineIsWrittenOnceAndCountedEscapedAndTheNextPhoneGetsIn) {
    const HostileCase& c = GetParam();
    TestPhonePeer phone;
    connectAndStream(phone);
    LogCapture log;
    // Sent from a thread of its own: the receiver reads only while this one runs its queues.
    auto sending = std::async(std::launch::async, [&] { return testing::sendHostile(c, port(), &phone); });
    ASSERT_TRUE(pump([&] { return sending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_FALSE(sending.get());
    // Everything the phone sent before is handled before this.
    ASSERT_FALSE(phone.sendControlState({3, 1, 9, true}));
    ASSERT_TRUE(pump([&] {
        return source_->receiver().remoteZoomFactor().value() == 3 &&
               source_->peerDiscovery().connectedPeers().value().size() == 1 &&
               testing::tally(log.lines(), c.appLines).written >= 1;
    }));

    // Within the period, a line for each new kind or text and no more; when it ends, the count.
    const auto written = log.lines();
    EXPECT_LE(testing::tally(written, c.appLines).written, RepeatedReport::kMaxKeys);
    dispatcher_.advance(kRepeatedLinePeriod);
    if (c.appExact)
        EXPECT_TRUE(pump([&] { return testing::tally(log.lines(), c.appLines).total() == std::uint64_t(c.count); }));
    dispatcher_.drain();
    const auto lines = log.lines();
    const testing::LineTally tally = testing::tally(lines, c.appLines);
    EXPECT_LE(tally.total(), std::uint64_t(c.count)) << ::testing::PrintToString(lines);
    RecordProperty("lines", static_cast<int>(lines.size()));
    EXPECT_LE(lines.size(), RepeatedReport::kMaxKeys + 4) << ::testing::PrintToString(lines);
    for (const auto& line : log.lines())
        EXPECT_TRUE(testing::isCleanLine(line)) << line;
    for (const auto& line : log.structured())
        EXPECT_TRUE(testing::isCleanLine(line)) << line;

    // The phone streams on, and once it leaves, the next one gets in.
    const int before = previews_;
    ASSERT_FALSE(phone.sendVideo(1));
    ASSERT_TRUE(pump([&] { return previews_ > before; }));
    phone.close();
    ASSERT_TRUE(pump([&] { return !source_->isActive().value(); }));
    TestPhonePeer next;
    connectAndStream(next);
}

INSTANTIATE_TEST_SUITE_P(PhoneLink, HostileSendersTest, ::testing::ValuesIn(testing::hostileCases()),
                         testing::caseName);

}  // namespace
}  // namespace glimra::remote_camera
