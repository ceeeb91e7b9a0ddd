#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/remote_camera_source.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/net/local_service_registry.h"
#include "tests/remote_camera/discovery_harness.h"
#include "tests/remote_camera/log_capture.h"
#include "tests/remote_camera/pump.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"

namespace glimra::remote_camera {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::PeerBackup;
using testing::TestPhonePeer;

class RemoteCameraSourceTest : public testing::DiscoveryHarness {
protected:
    void SetUp() override {
        ReceiverOptions receiverOptions;
        const auto folder = testing::makeTempFolder("source");
        receiverOptions.temporaryFolder = folder;
        receiverOptions.backupsFolder = folder / "Backups";
        auto receiver = CameraStreamReceiver::make(dispatcher_, receiverOptions);
        source_ = RemoteCameraSource::make(dispatcher_, receiver, makeDiscovery());
        source_->start();
        ASSERT_TRUE(pump([&] { return source_->peerDiscovery().isAdvertising().value(); }));
    }

    void TearDown() override {
        source_->stopRemoteCamera();
        dispatcher_.drain();
        DiscoveryHarness::TearDown();
    }

    // The phone connects and says what its camera is, as it does first.
    void connect(TestPhonePeer& peer) {
        ASSERT_FALSE(peer.connect(*source_->peerDiscovery().port()));
        ASSERT_FALSE(peer.sendCameraInfo());
        ASSERT_TRUE(pump([&] { return source_->isActive().value(); }));
    }

    // Runs only main-thread work (and the registry's events): the decode queue keeps its tasks.
    template <typename Predicate>
    bool pumpMain(Predicate predicate) {
        return testing::pumpUntil(
            [this] {
                dispatcher_.drainMain();
                registry_.deliverPending();
                dispatcher_.drainMain();
            },
            predicate);
    }

    // A command that the peer has certainly received last: everything sent before it is there too.
    std::vector<ControlCommand> commandsUpTo(TestPhonePeer& peer, const std::string& marker) {
        source_->deleteLocalBackup(marker);
        EXPECT_TRUE(peer.waitForCommands(1));
        EXPECT_TRUE(pump([&] {
            const auto commands = peer.commands();
            return !commands.empty() && commands.back().sessionID == marker;
        }));
        auto commands = peer.commands();
        commands.pop_back();
        return commands;
    }

    std::shared_ptr<RemoteCameraSource> source_;
};

TEST_F(RemoteCameraSourceTest, AdoptsTheFirstPhoneRejectsOthersAndTakesTheNextOnceItLeaves) {
    LogCapture log;
    TestPhonePeer first;
    connect(first);
    EXPECT_EQ(source_->connectionState().value(), "Connected");
    EXPECT_EQ(source_->sourceName().value(), "iPhone Camera");

    {
        TestPhonePeer second;
        ASSERT_FALSE(second.connect(*source_->peerDiscovery().port()));
        ASSERT_FALSE(second.sendCameraInfo());
        ASSERT_TRUE(pump([&] { return second.waitForClosedByComputer(0ms); }));
        ASSERT_TRUE(pump([&] { return source_->peerDiscovery().connectedPeers().value().size() == 1; }));
    }
    // The line names the phone turned away, by the address and port it came from.
    const auto rejections = log.linesStartingWith("📱 Rejecting");
    ASSERT_EQ(rejections.size(), 1u);
    EXPECT_TRUE(std::regex_match(rejections[0], std::regex("📱 Rejecting new GlimraCam connection from "
                                                           "127\\.0\\.0\\.1:[1-9][0-9]* — already connected")))
        << rejections[0];
    EXPECT_TRUE(source_->isActive().value());

    // The adopted phone's picture and camera state.
    ASSERT_FALSE(first.sendControlState({2, 1, 15, true}));
    ASSERT_FALSE(first.sendVideo(3));
    ASSERT_TRUE(pump([&] {
        dispatcher_.advance(RemoteCameraSource::kWatchdogInterval);
        return source_->hasSignal().value() && source_->zoomFactor().value() == 2;
    }));
    EXPECT_EQ(source_->resolution().value(), (FrameSize{160, 120}));
    EXPECT_TRUE(source_->isLandscape().value());

    // It leaves: every camera value goes back, and the next phone is adopted at once.
    first.close();
    ASSERT_TRUE(pump([&] { return !source_->isActive().value(); }));
    EXPECT_EQ(source_->connectionState().value(), "Waiting for iPhone");
    EXPECT_EQ(source_->resolution().value(), FrameSize{});
    EXPECT_EQ(source_->fps().value(), 0);
    EXPECT_FALSE(source_->hasSignal().value());
    EXPECT_EQ(source_->zoomFactor().value(), 1.0);
    EXPECT_EQ(source_->minZoomFactor().value(), 0.5);
    EXPECT_EQ(source_->maxZoomFactor().value(), 10.0);
    EXPECT_FALSE(source_->isFocusLocked().value());
    EXPECT_EQ(source_->receiver().errorMessage().value(), std::nullopt);

    TestPhonePeer third(120, 160);
    connect(third);
    ASSERT_FALSE(third.sendVideo(2));
    ASSERT_TRUE(pump([&] { return source_->latestDecodedFrame().width() == 120; }));
    EXPECT_EQ(testing::frameIndexOf(source_->latestDecodedFrame()), 1);
}

TEST_F(RemoteCameraSourceTest, ASilentClientDoesNotTakeThePhonesPlace) {
    LogCapture log;
    TestPhonePeer silent;
    ASSERT_FALSE(silent.connect(*source_->peerDiscovery().port()));
    TestPhonePeer phone;
    connect(phone);
    EXPECT_EQ(source_->connectionState().value(), "Connected");
    EXPECT_TRUE(log.linesStartingWith("📱 Rejecting").empty());
    dispatcher_.advance(5s);
    EXPECT_TRUE(silent.waitForClosedByComputer());
    ASSERT_FALSE(phone.sendVideo(1));
    ASSERT_TRUE(pump([&] { return source_->hasSignal().value(); }));
    EXPECT_TRUE(source_->isActive().value());
}

TEST_F(RemoteCameraSourceTest, NeighboursThatSayHelloAndWaitAreCountedWhileThePhonesPictureArrives) {
    LogCapture log;
    TestPhonePeer phone;
    connect(phone);
    std::atomic<int> previews{0};
    source_->setOnFrameForPreview([&](const graphics::Frame&) { ++previews; });

    // Five neighbours on another address say what a phone says first and wait; each is turned away
    // and comes back at once. The phone keeps sending through three periods of it.
    testing::ReconnectingPeers neighbours(*source_->peerDiscovery().port(), 5,
                                          {.hello = testing::cameraInfoFrame(), .from = "127.0.0.2"});
    constexpr int kPeriods = 3;
    for (int period = 0; period < kPeriods; ++period) {
        const std::uint64_t before = neighbours.closedByComputer();
        ASSERT_TRUE(pump([&] { return neighbours.closedByComputer() >= before + 60; }));
        ASSERT_FALSE(phone.sendVideo(1));
        ASSERT_TRUE(pump([&] { return previews == period + 1; }));
        dispatcher_.advance(kRepeatedLinePeriod);
    }
    neighbours.stop();
    ASSERT_FALSE(phone.sendVideo(1));
    ASSERT_TRUE(pump([&] { return previews == kPeriods + 1; }));
    ASSERT_TRUE(pump([&] { return source_->peerDiscovery().connectedPeers().value().size() == 1; }));
    // What is still counted is written when the period ends.
    dispatcher_.advance(kRepeatedLinePeriod);
    EXPECT_TRUE(source_->isActive().value());
    EXPECT_FALSE(phone.waitForClosedByComputer(0ms));

    // Each address's first connection has a line, the one turning-away a line; the rest are counts,
    // at most one of each kind a period.
    const auto lines = log.linesStartingWith("📱");
    std::vector<std::string> firstLines;
    std::uint64_t connectionsCounted = 0;
    std::uint64_t rejectionsCounted = 0;
    for (const auto& line : lines) {
        const auto count = [&](const std::string& prefix, const std::string& suffix) -> std::optional<std::uint64_t> {
            if (line.rfind(prefix, 0) != 0 || line.find(suffix) == std::string::npos)
                return std::nullopt;
            return std::stoull(line.substr(prefix.size()));
        };
        if (const auto n = count("📱 iPhone connected ", " more times in the last 10 s")) {
            connectionsCounted += *n;
        } else if (const auto m = count("📱 Rejected ", " more GlimraCam connections in the last 10 s")) {
            rejectionsCounted += *m;
        } else if (line.find(" more ") == std::string::npos) {
            firstLines.push_back(line);
        }
    }
    const auto startingWith = [&](const std::string& prefix) {
        return std::count_if(firstLines.begin(), firstLines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(startingWith("📱 iPhone connected: 127.0.0.1:"), 1);
    EXPECT_EQ(startingWith("📱 iPhone connected: 127.0.0.2:"), 1);
    EXPECT_EQ(startingWith("📱 Rejecting new GlimraCam connection from 127.0.0.2:"), 1);
    EXPECT_LE(lines.size(), 5u + 3u * (kPeriods + 1)) << ::testing::PrintToString(lines);
    // Nothing was left out of the counts: every neighbour taken for a phone was turned away.
    EXPECT_GE(connectionsCounted, 100u);
    EXPECT_EQ(rejectionsCounted, connectionsCounted);
}

TEST_F(RemoteCameraSourceTest, FramesOfThePhoneThatLeftNeverShowAsTheNextOnes) {
    TestPhonePeer first;
    connect(first);
    std::atomic<int> previews{0};
    source_->setOnFrameForPreview([&](const graphics::Frame&) { ++previews; });
    ASSERT_FALSE(first.sendVideo(1));
    ASSERT_TRUE(pump([&] { return previews == 1; }));

    // The first phone leaves and the next is adopted while the decode queue is still busy with what
    // the first one sent (only main runs here).
    first.close();
    ASSERT_TRUE(pumpMain([&] { return !source_->isActive().value(); }));
    TestPhonePeer second(120, 160);
    ASSERT_FALSE(second.connect(*source_->peerDiscovery().port()));
    ASSERT_FALSE(second.sendCameraInfo());
    ASSERT_TRUE(pumpMain([&] { return source_->isActive().value(); }));

    // A picture decoded from the first phone's bytes after that: not the second phone's.
    source_->receiver().handleDecodedFrame(testing::makeTestFrame(160, 120, 7));
    dispatcher_.drain();
    dispatcher_.advance(RemoteCameraSource::kWatchdogInterval);
    EXPECT_FALSE(source_->hasSignal().value());
    EXPECT_EQ(source_->fps().value(), 0);
    EXPECT_EQ(previews.load(), 1);
    EXPECT_EQ(testing::frameIndexOf(source_->latestDecodedFrame()), 0);

    // The second phone has a signal with its own first picture.
    ASSERT_FALSE(second.sendVideo(1));
    ASSERT_TRUE(pump([&] { return source_->hasSignal().value(); }));
    EXPECT_EQ(previews.load(), 2);
    EXPECT_EQ(source_->latestDecodedFrame().width(), 120);
}

// A sender that has ended its side holds the camera no longer, though what it sent before still
// waits unread: a phone that comes back is taken on at its first try, not turned away as long as the
// ended sender's backlog lasts.
TEST_F(RemoteCameraSourceTest, ASenderThatHasEndedItsSideNoLongerKeepsAReturningPhoneOut) {
    testing::LogCapture log;
    std::atomic<int> previews{0};
    source_->setOnFrameForPreview([&](const graphics::Frame&) { ++previews; });
    TestPhonePeer flooder;
    ASSERT_FALSE(flooder.connect(*source_->peerDiscovery().port(), "127.0.0.2"));
    ASSERT_FALSE(flooder.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return source_->isActive().value(); }));
    // More than the receiver queues (only main runs from here, so its queue does not drain): the
    // receiver stops reading, and the rest and the end of the stream wait in the socket.
    const std::string junk(1'000'000, 'x');
    for (int i = 0; i < 10; ++i)
        ASSERT_FALSE(flooder.sendFrame(static_cast<std::uint32_t>(remote_camera::CameraLinkFrameType::reserved2),
                                       std::as_bytes(std::span(junk))));
    flooder.close();
    // The end reaches the computer behind the rest, which may take a moment; a phone comes back after it.
    ASSERT_TRUE(pumpMain([&] { return flooder.endReceived(); }));

    TestPhonePeer phone;
    ASSERT_FALSE(phone.connect(*source_->peerDiscovery().port()));
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_TRUE(pumpMain([&] {
        const auto peers = source_->peerDiscovery().connectedPeers().value();
        return source_->isActive().value() && peers.size() == 1 && peers[0].endpoint.rfind("127.0.0.1:", 0) == 0;
    })) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.linesStartingWith("📱 Rejecting").empty()) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(phone.waitForClosedByComputer(0ms));
    ASSERT_FALSE(phone.sendVideo(1));
    ASSERT_TRUE(pump([&] { return previews > 0; }));
}

TEST_F(RemoteCameraSourceTest, HandsEachFrameToTheWriterThenThePreviewAndStopsOnceCleared) {
    TestPhonePeer peer;
    connect(peer);
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<const uint8_t*> pixels;
    source_->setOnFrameForRecording([&](const graphics::Frame& frame) {
        std::lock_guard lock(mutex);
        calls.push_back("record " + std::to_string(testing::frameIndexOf(frame)));
        pixels.push_back(frame.pixels());
    });
    source_->setOnFrameForPreview([&](const graphics::Frame& frame) {
        std::lock_guard lock(mutex);
        calls.push_back("preview " + std::to_string(testing::frameIndexOf(frame)));
        pixels.push_back(frame.pixels());
    });
    ASSERT_FALSE(peer.sendVideo(2));
    ASSERT_TRUE(pump([&] {
        std::lock_guard lock(mutex);
        return calls.size() == 4;
    }));
    EXPECT_EQ(calls, (std::vector<std::string>{"record 0", "preview 0", "record 1", "preview 1"}));
    // One frame, shared by both and by latestDecodedFrame: never copied.
    EXPECT_EQ(pixels[2], pixels[3]);
    EXPECT_EQ(source_->latestDecodedFrame().pixels(), pixels[3]);
    EXPECT_TRUE(source_->hasSignal().value());

    source_->setOnFrameForRecording({});
    ASSERT_FALSE(peer.sendVideo(1));
    ASSERT_TRUE(pump([&] {
        std::lock_guard lock(mutex);
        return calls.size() == 5;
    }));
    EXPECT_EQ(calls.back(), "preview 2");
}

TEST_F(RemoteCameraSourceTest, TheWatchdogSeesASignalOnlyWhileTheLastFrameIsUnderOneAndAHalfSecondsOld) {
    TestPhonePeer peer(1080, 1920);
    peer.setAnswersOrientation(false);
    connect(peer);
    ASSERT_FALSE(peer.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return source_->receiver().frameSize().value() == FrameSize{1080, 1920}; }));
    // Ticks come every half second from the adoption on.
    const dispatch::Duration adopted = dispatcher_.now();
    const auto deliverFrameAt = [&](dispatch::Duration at) {
        dispatcher_.advanceTo(adopted + at);
        source_->receiver().handleDecodedFrame(testing::makeTestFrame(1080, 1920, 0));
        dispatcher_.drain();
    };
    const auto hasSignalAt = [&](dispatch::Duration at) {
        dispatcher_.advanceTo(adopted + at);
        return source_->hasSignal().value();
    };
    // Landscape asked for, but the phone's picture is upright: the next tick says so.
    source_->setOrientation(true);
    EXPECT_TRUE(source_->isLandscape().value());

    deliverFrameAt(10ms);
    EXPECT_TRUE(source_->hasSignal().value());
    EXPECT_TRUE(hasSignalAt(1500ms));  // 1.49 s old
    EXPECT_FALSE(source_->isLandscape().value());
    EXPECT_EQ(source_->resolution().value(), (FrameSize{1080, 1920}));
    EXPECT_FALSE(hasSignalAt(2000ms));  // 1.99 s old
    EXPECT_EQ(source_->fps().value(), 0);

    deliverFrameAt(2000ms);
    EXPECT_TRUE(hasSignalAt(3000ms));   // 1.0 s old
    EXPECT_FALSE(hasSignalAt(3500ms));  // 1.5 s old
    EXPECT_EQ(source_->connectionState().value(), "Connected");
}

TEST_F(RemoteCameraSourceTest, SendsCommandsWithLimitedValuesAndFollowsThePhonesAnswer) {
    TestPhonePeer peer(1080, 1920);
    connect(peer);
    source_->setZoom(20);
    source_->setZoom(0.2);
    source_->setZoom(0.5);
    source_->focusAt(-0.2, 1.7);
    source_->focusAt(std::nan(""), 0.5);  // cannot be encoded: not sent
    source_->setFocusMode(true);
    source_->startLocalBackup("S1");
    source_->stopLocalBackup("S1");
    source_->setOrientation(true);
    const auto commands = commandsUpTo(peer, "marker");
    EXPECT_EQ(commands, (std::vector<ControlCommand>{
                            {.type = "set_zoom", .zoomFactor = 10.0},
                            {.type = "set_zoom", .zoomFactor = 0.5},
                            {.type = "set_zoom", .zoomFactor = 0.5},
                            {.type = "focus_at", .focusX = 0.0, .focusY = 1.0},
                            {.type = "set_focus_mode", .focusMode = "locked"},
                            {.type = "start_local_backup", .sessionID = "S1"},
                            {.type = "stop_local_backup", .sessionID = "S1"},
                            {.type = "set_orientation", .orientation = "landscape"},
                        }));
    EXPECT_TRUE(source_->isFocusLocked().value());
    EXPECT_EQ(source_->zoomFactor().value(), 0.5);

    // The phone turned its picture: the next tick shows landscape from the new size.
    ASSERT_TRUE(pump([&] {
        dispatcher_.advance(RemoteCameraSource::kWatchdogInterval);
        return source_->resolution().value() == FrameSize{1920, 1080};
    }));
    EXPECT_TRUE(source_->isLandscape().value());
}

TEST_F(RemoteCameraSourceTest, WithoutAPhoneCommandsGoNowhereAndStopKeepsTheStateUntilStart) {
    LogCapture log;
    source_->setZoom(3);
    source_->startLocalBackup("S");
    EXPECT_TRUE(log.lines().empty());

    TestPhonePeer peer;
    connect(peer);
    source_->stopRemoteCamera();
    EXPECT_FALSE(source_->isActive().value());
    EXPECT_EQ(source_->connectionState().value(), "Connected");
    ASSERT_TRUE(pump([&] { return peer.waitForClosedByComputer(0ms); }));
    source_->start();
    EXPECT_EQ(source_->connectionState().value(), "Waiting for iPhone");
    ASSERT_TRUE(pump([&] { return source_->peerDiscovery().isAdvertising().value(); }));

    // And a phone can come again.
    TestPhonePeer again;
    connect(again);
}

TEST_F(RemoteCameraSourceTest, PassesBackupFilesOnWithTheirSession) {
    std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> backups;
    source_->setOnBackupReceived([&](const std::filesystem::path& file, const std::optional<std::string>& session) {
        backups.emplace_back(file, session);
    });
    TestPhonePeer peer;
    connect(peer);
    ASSERT_FALSE(peer.sendBackup(PeerBackup{.sessionID = "take-7", .fileSize = 1000, .chunkSize = 300}));
    ASSERT_TRUE(pump([&] { return backups.size() == 1; }));
    EXPECT_EQ(backups[0].first.filename(), "take1.mov");
    EXPECT_EQ(backups[0].second, "take-7");
}

}  // namespace
}  // namespace glimra::remote_camera
