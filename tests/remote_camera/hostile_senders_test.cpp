#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <set>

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
using namespace std::chrono_literals;

// The app's receiver as it runs: discovery, admission, source and stream receiver, on a manual main
// queue that runs only while the test pumps it.
class AppReceiverTest : public testing::DiscoveryHarness {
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

// With a phone adopted and streaming when the hostile messages come.
class HostileSendersTest : public AppReceiverTest, public ::testing::WithParamInterface<HostileCase> {};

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
    if (c.appExact) {
        EXPECT_TRUE(pump([&] { return testing::tally(log.lines(), c.appLines).total() == std::uint64_t(c.count); }));
    }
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

TEST_F(AppReceiverTest, NeighboursWhoseFirstFrameIsJunkNeverKeepARetryingPhoneOut) {
    LogCapture log;
    glimra::testing::ReconnectingPeers neighbours(
        port(), 5,
        {.hello = testing::junkFrame(static_cast<std::uint32_t>(CameraLinkFrameType::video)), .from = "127.0.0.2"});
    ASSERT_TRUE(pump([&] { return neighbours.closedByComputer() >= 50; }));
    EXPECT_FALSE(source_->isActive().value());

    // A neighbour taken on in its place would keep it out until it left; with none taken on, the
    // phone gets in at its first try unless four neighbours came between its connecting and its
    // first message (see the camera's test of senders that only wait).
    constexpr int kTries = 4;
    std::unique_ptr<TestPhonePeer> phone;
    bool gotIn = false;
    int tries = 0;
    while (!gotIn && tries < kTries) {
        ++tries;
        phone = std::make_unique<TestPhonePeer>();
        const int before = previews_;
        if (phone->connect(port()) || phone->sendCameraInfo() || phone->sendVideo(2))
            continue;
        ASSERT_TRUE(pump([&] { return previews_ > before || phone->waitForClosedByComputer(0s); }));
        gotIn = previews_ > before;
    }
    RecordProperty("phone_tries", tries);
    ASSERT_TRUE(gotIn) << "the phone was kept out of " << kTries << " tries";
    const std::uint64_t closed = neighbours.closedByComputer();
    ASSERT_TRUE(pump([&] { return neighbours.closedByComputer() >= closed + 50; }));
    neighbours.stop();

    // Only the phone was ever listed or taken on, and it streams on.
    const int before = previews_;
    ASSERT_FALSE(phone->sendVideo(1));
    ASSERT_TRUE(pump([&] { return previews_ > before; }));
    EXPECT_EQ(source_->peerDiscovery().connectedPeers().value().size(), 1u);
    EXPECT_TRUE(log.linesStartingWith("📱 Rejecting").empty()) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(log.linesStartingWith("📱 iPhone connected").size(), 1u) << ::testing::PrintToString(log.lines());
}

// Open descriptors of this process (the receiver's and the test's own peers').
// A neighbour's forged picture size costs it its connection and the phone nothing: the phone's
// pictures go on at its pace, the camera keeps the phone's size, and memory stays near what it was.
TEST_F(AppReceiverTest, ForgedPictureSizesCostTheNeighbourItsConnectionAndThePhoneNothing) {
    TestPhonePeer phone(320, 240);
    connectAndStream(phone);
    testing::ShownPictures shown;
    source_->setOnFrameForPreview([&](const graphics::Frame& frame) {
        ++previews_;
        shown.note(testing::frameIndexOf(frame), frame.width(), frame.height());
    });
    LogCapture log;
    for (const testing::ForgedSizeCase& c : testing::kForgedSizeCases) {
        SCOPED_TRACE(c.name);
        const auto measures =
            testing::streamBesideForgedSizes(c, port(), phone, shown, [&](auto predicate) { return pump(predicate); });
        testing::expectPhoneUndisturbed(c, measures);
    }
    EXPECT_TRUE(source_->isActive().value());
    EXPECT_EQ(shown.sizes(), (std::set<std::pair<int, int>>{{320, 240}}));
    EXPECT_EQ(source_->peerDiscovery().connectedPeers().value().size(), 1u);
    // The neighbour is named in the line about it.
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::regex_match(line, std::regex(testing::kForgedSizeLine));
    })) << ::testing::PrintToString(lines);
}

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(AppReceiverTest, NeighboursNobodyTookOnHoldFewDescriptorsAndThePhoneStays) {
    // Neighbours on five threads connect, send one message and close, one after the other. Each
    // holds a descriptor here until it is closed here: at once when its message is no valid first
    // message; when main turns it away when it is, and main does not run while they flood, as a busy
    // main thread would not.
    struct Case {
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"MalformedStart", R"({"type":"file_transfer_start","filename":"spam.bin","fileSize":"x"})"},
        {"RefusedStart", R"({"type":"file_transfer_start","filename":"spam.bin","fileSize":0})"},
    };
    constexpr int kThreads = 5;
    constexpr int kEach = 60;
    // What one neighbour being made or closed on a sending thread holds: its socket and its own
    // network loop's descriptors.
    constexpr std::size_t kPerNeighbour = 4;
    const SenderAdmissionOptions door = PeerDiscoveryOptions().admission;
    TestPhonePeer phone;
    connectAndStream(phone);
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostileCase neighbours{
            .name = c.name, .fromNeighbours = true, .count = kEach, .message = [&](int) { return c.message; }};
        const std::size_t before = openDescriptors();
        std::size_t most = before;
        std::vector<std::future<std::error_code>> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.push_back(
                std::async(std::launch::async, [&] { return testing::sendHostile(neighbours, port(), nullptr); }));
        ASSERT_TRUE(testing::pumpUntil([] {},
                                       [&] {
                                           most = std::max(most, openDescriptors());
                                           return std::all_of(threads.begin(), threads.end(), [](const auto& t) {
                                               return t.wait_for(0s) == std::future_status::ready;
                                           });
                                       }));
        for (auto& thread : threads)
            EXPECT_FALSE(thread.get());
        RecordProperty(std::string("most_descriptors_") + c.name, static_cast<int>(most - before));
        // The sending threads' own, the ones on probation, the ones taken on and not yet turned away,
        // and one on its way in or out.
        EXPECT_LE(most, before + kThreads * kPerNeighbour + door.maxPending + door.maxUnclaimed + 1);
        // Once main runs, those taken on are turned away, and the phone streams on.
        ASSERT_TRUE(pump([&] { return source_->peerDiscovery().connectedPeers().value().size() == 1; }));
        const int shown = previews_;
        ASSERT_FALSE(phone.sendVideo(1));
        ASSERT_TRUE(pump([&] { return previews_ > shown; }));
        EXPECT_TRUE(source_->isActive().value());
    }
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("failed to accept"), std::string::npos) << line;
    EXPECT_FALSE(log.linesStartingWith("📱 Glimra receiver closed sender").empty())
        << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace glimra::remote_camera
