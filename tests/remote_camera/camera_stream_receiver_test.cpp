#include <algorithm>
#include <future>
#include <iterator>
#include <numeric>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "platform/foundation/folder_locations.h"
#include "tests/remote_camera/hostile_senders.h"
#include "tests/remote_camera/log_capture.h"
#include "tests/remote_camera/receiver_harness.h"

namespace glimra::remote_camera {
namespace {

using namespace std::chrono_literals;
using testing::PeerWrites;
using testing::ReceiverHarness;
using testing::TestPhonePeer;

std::vector<int> sequence(int first, int count) {
    std::vector<int> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), first);
    return values;
}

std::span<const std::byte> bytesOf(std::string_view text) {
    return std::as_bytes(std::span(text));
}

class ReceiverTest : public ReceiverHarness {};

class ReceiverWritesTest : public ReceiverHarness, public ::testing::WithParamInterface<PeerWrites> {};

TEST_P(ReceiverWritesTest, DecodesEveryPictureInOrderHoweverTheBytesAreCut) {
    makeReceiver();
    TestPhonePeer peer(160, 120, /*seed=*/7);
    connectAndAdopt(peer);
    peer.setWrites(GetParam());
    // Garbage first: the receiver finds its way to the first real frame.
    ASSERT_FALSE(peer.sendBytes(bytesOf("garbage!")));
    ASSERT_FALSE(peer.sendCameraInfo());
    ASSERT_FALSE(peer.sendVideo(20));
    ASSERT_FALSE(peer.flush());
    ASSERT_TRUE(pump([&] { return frames().size() >= 20; })) << frames().size();
    EXPECT_EQ(frames(), sequence(0, 20));
    EXPECT_EQ(receiver_->frameSize().value(), (FrameSize{160, 120}));
    EXPECT_TRUE(receiver_->isReceiving().value());
}

INSTANTIATE_TEST_SUITE_P(CameraStreamReceiver, ReceiverWritesTest,
                         ::testing::Values(PeerWrites::whole, PeerWrites::randomPieces, PeerWrites::merged),
                         [](const auto& info) {
                             switch (info.param) {
                                 case PeerWrites::whole:
                                     return "Whole";
                                 case PeerWrites::randomPieces:
                                     return "RandomPieces";
                                 case PeerWrites::merged:
                                     return "Merged";
                             }
                             return "";
                         });

TEST_F(ReceiverTest, MeasuresTheFrameRateOnTheDispatcherClock) {
    makeReceiver();
    TestPhonePeer peer;
    connectAndAdopt(peer);
    // Ten seconds pass before the first picture: the first window is long and its rate small.
    dispatcher_.advance(10s);
    ASSERT_FALSE(peer.sendVideo(1));
    ASSERT_TRUE(pump([&] { return frames().size() == 1; }));
    EXPECT_NEAR(receiver_->currentFPS().value(), 0.1, 1e-6);

    // Then one picture every 1/30 s.
    for (int i = 1; i <= 70; ++i) {
        dispatcher_.advance(std::chrono::nanoseconds(1'000'000'000 / 30));
        ASSERT_FALSE(peer.sendVideo(1));
        ASSERT_TRUE(pump([&] { return frames().size() == static_cast<std::size_t>(i + 1); }));
    }
    EXPECT_NEAR(receiver_->currentFPS().value(), 30.0, 0.5);
    // Pictures carry the dispatcher's time of their arrival.
    EXPECT_NEAR(lastFrameTime_.seconds(), std::chrono::duration<double>(dispatcher_.now()).count(), 1e-3);
}

TEST_F(ReceiverTest, PublishesThePhonesCameraState) {
    makeReceiver();
    TestPhonePeer peer(1080, 1920);
    connectAndAdopt(peer);
    ASSERT_FALSE(peer.sendControlState({2, 1, 15, true}));
    ASSERT_FALSE(peer.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return receiver_->frameSize().value() == FrameSize{1080, 1920}; }));
    EXPECT_EQ(receiver_->remoteZoomFactor().value(), 2);
    EXPECT_EQ(receiver_->remoteMinZoomFactor().value(), 1);
    EXPECT_EQ(receiver_->remoteMaxZoomFactor().value(), 15);
    EXPECT_TRUE(receiver_->remoteFocusLocked().value());
}

// How the phone goes away, and what is left in errorMessage.
struct Ending {
    const char* name;
    bool reset;
    std::optional<std::string> errorMessage;
};

class ReceiverEndingTest : public ReceiverHarness, public ::testing::WithParamInterface<Ending> {};

TEST_P(ReceiverEndingTest, AnEndedConnectionIsDroppedAndTheNextPhoneIsReceived) {
    makeReceiver();
    {
        TestPhonePeer peer;
        connectAndAdopt(peer);
        ASSERT_FALSE(peer.sendVideo(5));
        if (GetParam().reset) {
            ASSERT_TRUE(pump([&] { return frames().size() == 5; }));
            peer.reset();
        } else {
            peer.close();
        }
        ASSERT_TRUE(pump([&] { return !receiver_->isReceiving().value(); }));
    }
    // Whatever arrived before the phone's end is decoded.
    EXPECT_EQ(frames(), sequence(0, 5));
    EXPECT_EQ(receiver_->errorMessage().value(), GetParam().errorMessage);
    EXPECT_EQ(receiver_->connection(), nullptr);

    TestPhonePeer next;
    connectAndAdopt(next);
    EXPECT_TRUE(receiver_->isReceiving().value());
    EXPECT_EQ(receiver_->errorMessage().value(), GetParam().errorMessage);
    ASSERT_FALSE(next.sendVideo(3));
    ASSERT_TRUE(pump([&] { return frames().size() == 8; }));
    EXPECT_EQ(frames().back(), 2);
}

INSTANTIATE_TEST_SUITE_P(CameraStreamReceiver, ReceiverEndingTest,
                         ::testing::Values(Ending{"Fin", false, std::nullopt},
                                           Ending{"Reset", true, "Connection lost: Connection reset by peer"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiverTest, AReplacedConnectionIsCancelledAndItsEventsIgnored) {
    makeReceiver();
    TestPhonePeer first, second;
    connectAndAdopt(first);
    ASSERT_FALSE(first.sendVideo(2));
    ASSERT_TRUE(pump([&] { return frames().size() == 2; }));

    connectAndAdopt(second);
    EXPECT_TRUE(first.waitForClosedByComputer());
    // The cancelled connection's close changes nothing.
    dispatcher_.drain();
    EXPECT_TRUE(receiver_->isReceiving().value());
    EXPECT_EQ(receiver_->errorMessage().value(), std::nullopt);

    ASSERT_FALSE(second.sendVideo(2));
    ASSERT_TRUE(pump([&] { return frames().size() == 4; }));
    EXPECT_EQ(frames(), (std::vector<int>{0, 1, 0, 1}));

    receiver_->stopReceiving();
    EXPECT_FALSE(receiver_->isReceiving().value());
    EXPECT_TRUE(second.waitForClosedByComputer());
    dispatcher_.drain();
    EXPECT_EQ(receiver_->errorMessage().value(), std::nullopt);
}

TEST_F(ReceiverTest, StopsReadingWhileTooMuchWaitsForTheDecodeQueue) {
    options_.maxQueuedBytes = 64 * 1024;
    makeReceiver();
    TestPhonePeer peer;
    connectAndAdopt(peer);
    // 48 MiB in skipped frames, then a message: far more than the limit and the socket buffers.
    auto sending = std::async(std::launch::async, [&] {
        const std::vector<std::byte> filler(1'000'000, std::byte{0x5A});
        for (int i = 0; i < 48; ++i) {
            if (peer.sendFrame(2, filler))
                return false;
        }
        return !peer.sendCameraInfo();
    });
    // Without the decode queue running, reading stops after a few chunks (48 MB read unchecked would be
    // at least 48 tasks of at most 1 MiB each).
    EXPECT_EQ(sending.wait_for(1s), std::future_status::timeout);
    EXPECT_LE(dispatcher_.pendingTasks(), 16u);
    // Running it lets everything through.
    ASSERT_TRUE(pump([&] { return receiver_->frameSize().value() == FrameSize{160, 120}; }));
    EXPECT_TRUE(sending.get());
}

// A key picture whose parameter set states 16240 x 16240 in the middle of the phone's stream is
// refused with a line that names the size, not as a failure to decode; the pictures after it show.
TEST_F(ReceiverTest, AnOversizeParameterSetMidStreamIsLoggedWithItsSize) {
    testing::LogCapture log;
    makeReceiver();
    TestPhonePeer peer;
    connectAndAdopt(peer);
    ASSERT_FALSE(peer.sendVideo(5));
    ASSERT_FALSE(peer.sendBytes(testing::forgedSizeFrame()));
    ASSERT_FALSE(peer.sendVideo(5));
    const auto linesWith = [&log](const std::string& text) {
        std::vector<std::string> found;
        for (const auto& lines : {log.lines(), log.structured()})
            std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
        return found;
    };
    const std::string refused = "refused a sequence parameter set stating a 16240x16240 picture";
    ASSERT_TRUE(pump([&] { return frames().size() >= 10 && !linesWith(refused).empty(); })) << frames().size();
    EXPECT_EQ(linesWith(refused).size(), 1u);
    EXPECT_TRUE(linesWith("decode failed").empty());
}

TEST_F(ReceiverTest, SavesBackupsUnderTheMoviesFolderByDefault) {
    receiver_ = CameraStreamReceiver::make(dispatcher_);
    EXPECT_EQ(receiver_->backupsFolder(), FolderLocations::fromEnvironment().movies / "Glimra" / "Backups");
}

}  // namespace
}  // namespace glimra::remote_camera
