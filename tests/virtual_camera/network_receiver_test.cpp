#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_network_receiver.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_provider.h"
#include "platform/camera_extension/camera_host.h"
#include "platform/camera_extension/memory_frame_sink.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/net/local_service_registry.h"
#include "platform/net/network_context.h"
#include "tests/remote_camera/hostile_senders.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"
#include "tests/virtual_camera/camera_fixture.h"
#include "tests/virtual_camera/main_loop_thread.h"

namespace glimra::virtual_camera {
namespace {

using namespace std::chrono_literals;
using glimra::testing::TestPhonePeer;
using testing::eventually;

// The camera on real time and a real network thread, listening on 127.0.0.1 and advertised through
// the in-process stand-in, streaming to a memory sink for one client. The sink's observer notes the
// picture number of every frame sent (-1 for the placeholder).
class NetworkReceiverTest : public ::testing::Test {
protected:
    explicit NetworkReceiverTest(std::chrono::milliseconds reportPeriod = NetworkReceiverOptions().reportPeriod,
                                 std::chrono::milliseconds idleTimeout = NetworkReceiverOptions().idleTimeout) {
        DeviceSourceOptions options;
        options.receiver.reportPeriod = reportPeriod;
        options.receiver.idleTimeout = idleTimeout;
        options.network = &network_;
        options.makeAdvertiser = [this](net::ServiceAdvertiser::EventHandler onEvent) {
            return discovery_.makeAdvertiser(std::move(onEvent));
        };
        options.receiver.bindAddress = "127.0.0.1";
        options.receiver.pendingTimeout = 3s;
        provider_ = std::make_unique<GlimraVirtualCameraProviderSource>(*dispatcher_, options);
        host_ = std::make_unique<camera_extension::CameraHost>(sink_);
        host_->startService(provider_->provider());
        sink_.setObserver([this](const camera_extension::SentFrame& sent) {
            const int index =
                sent.frame.pixel(0, 0) == kPlaceholderBackgroundPixel ? -1 : glimra::testing::frameIndexOf(sent.frame);
            if (index >= 0)
                shown_.note(index, sent.frame.width(), sent.frame.height());
            std::lock_guard lock(mutex_);
            sent_.push_back(index);
        });
        const auto client = host_->connectClient();
        EXPECT_TRUE(client.ok() && host_->startStream(client.value()).ok());
    }
    ~NetworkReceiverTest() override {
        host_.reset();
        network_.stop();
        provider_.reset();
        dispatcher_.reset();
    }

    uint16_t port() { return provider_->deviceSource().networkReceiver()->port(); }
    std::vector<int> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Whether a frame showing phone picture `index` has been sent after `from` frames.
    bool shows(int index, size_t from = 0) {
        const auto frames = sent();
        for (size_t i = from; i < frames.size(); ++i) {
            if (frames[i] == index)
                return true;
        }
        return false;
    }
    // True once it has.
    bool sends(int index, size_t from = 0) {
        return eventually([&] { return shows(index, from); });
    }
    // A phone that connects and sends its first pictures until one shows, as the app retries after a
    // close; null when four tries were all closed. Records how many it took. Where the idle time is
    // short, a busy machine may take longer than it to show the first picture: `goesOnSending`
    // then sends one more every 200 ms, as a phone does, while it waits. Its pictures are made before
    // it connects (one stream, as a phone's): made on the way, under a heavy load they took longer
    // than the idle time and the phone was closed on every try.
    std::unique_ptr<TestPhonePeer> phoneThatGetsIn(bool goesOnSending = false) {
        constexpr int kTries = 4;
        constexpr int kWidth = 1280, kHeight = 720, kPictures = 30;
        const std::vector<glimra::testing::AccessUnit> pictures =
            goesOnSending ? glimra::testing::encodeAnnexBStream(kWidth, kHeight, kPictures)
                          : std::vector<glimra::testing::AccessUnit>{};
        for (int tries = 1; tries <= kTries; ++tries) {
            auto phone = std::make_unique<TestPhonePeer>(kWidth, kHeight);
            size_t next = 0;
            const auto sendPictures = [&](int count) {
                if (pictures.empty())
                    return phone->sendVideo(count);
                std::error_code error;
                for (int i = 0; i < count && !error; ++i)
                    error = phone->sendFrame(1, std::as_bytes(std::span(pictures[next++ % pictures.size()].bytes)));
                return error;
            };
            const size_t from = sent().size();
            if (phone->connect(port()) || phone->sendCameraInfo() || sendPictures(2))
                continue;
            auto nextPicture = std::chrono::steady_clock::now() + 200ms;
            if (!eventually([&] {
                    if (shows(1, from) || phone->waitForClosedByComputer(0s))
                        return true;
                    if (goesOnSending && std::chrono::steady_clock::now() >= nextPicture) {
                        (void)sendPictures(1);
                        nextPicture += 200ms;
                    }
                    return false;
                }))
                return nullptr;
            if (shows(1, from)) {
                RecordProperty("phone_tries", tries);
                return phone;
            }
        }
        return nullptr;
    }

    testing::LogCapture log_;
    testing::MainLoopThread main_;
    std::unique_ptr<dispatch::RealDispatcher> dispatcher_ =
        std::make_unique<dispatch::RealDispatcher>(main_.executor());
    net::NetworkContext network_;
    net::LocalServiceRegistry discovery_{[this](std::function<void()> event) { network_.post(std::move(event)); }};
    camera_extension::MemoryFrameSink sink_{1};
    std::unique_ptr<GlimraVirtualCameraProviderSource> provider_;
    std::unique_ptr<camera_extension::CameraHost> host_;
    std::mutex mutex_;
    std::vector<int> sent_;
    glimra::testing::ShownPictures shown_;
};

TEST_F(NetworkReceiverTest, AdvertisesAndSendsThePhonesPicturesInOrder) {
    // Two phones: each one's lines are written.
    struct Case {
        int width, height;
        const char* address;
    };
    ASSERT_TRUE(eventually([&] { return log_.count("Glimra virtual camera listener ready") == 1; }));
    for (const Case c : {Case{1920, 1080, "127.0.0.1"}, Case{1280, 720, "127.0.0.2"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const size_t from = sent().size();
        TestPhonePeer peer(c.width, c.height);
        ASSERT_FALSE(peer.connect(port(), c.address));
        ASSERT_FALSE(peer.sendCameraInfo());
        ASSERT_FALSE(peer.sendVideo(4));
        ASSERT_TRUE(sends(3, from)) << ::testing::PrintToString(sent());
        std::vector<int> phone;
        const std::vector<int> frames = sent();
        for (size_t i = from; i < frames.size(); ++i) {
            if (frames[i] >= 0 && (phone.empty() || phone.back() != frames[i]))
                phone.push_back(frames[i]);
        }
        EXPECT_TRUE(std::is_sorted(phone.begin(), phone.end())) << ::testing::PrintToString(phone);
        peer.close();
        ASSERT_TRUE(eventually([&] { return log_.count("sender connection ended") >= 1; }));
        log_.clear();
    }
    EXPECT_TRUE(provider_->deviceSource().latestRemotePicture());  // the last picture stays
}

TEST_F(NetworkReceiverTest, OnlyASenderWithAValidMessageTakesOver) {
    TestPhonePeer first(1280, 720);
    ASSERT_FALSE(first.connect(port()));
    ASSERT_FALSE(first.sendCameraInfo());  // at once, as the phone does: encoding takes a while
    ASSERT_FALSE(first.sendVideo(6));
    ASSERT_TRUE(sends(5));

    // A silent connection neither cuts the current sender nor stays for long.
    TestPhonePeer silent;
    ASSERT_FALSE(silent.connect(port()));
    EXPECT_TRUE(silent.waitForClosedByComputer(20s));
    EXPECT_EQ(log_.count("no valid message in time"), 1);
    ASSERT_FALSE(first.sendVideo(2));
    ASSERT_TRUE(sends(7));

    // One that sends a valid frame does.
    TestPhonePeer second(1280, 720);
    ASSERT_FALSE(second.connect(port(), "127.0.0.2"));
    ASSERT_FALSE(second.sendCameraInfo());
    EXPECT_TRUE(first.waitForClosedByComputer(20s));
    const size_t from = sent().size();
    ASSERT_FALSE(second.sendVideo(3));
    ASSERT_TRUE(sends(2, from)) << ::testing::PrintToString(sent());
    EXPECT_EQ(log_.count("Glimra virtual camera connected to GlimraCam sender"), 2);
}

TEST_F(NetworkReceiverTest, AtMostFourSendersWaitAndAPhoneAlwaysGetsIn) {
    std::vector<std::unique_ptr<TestPhonePeer>> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back(std::make_unique<TestPhonePeer>());
        ASSERT_FALSE(waiting.back()->connect(port()));
    }
    // The fifth takes the place of the first, which has been silent longest.
    EXPECT_TRUE(waiting.front()->waitForClosedByComputer(20s));
    EXPECT_TRUE(eventually([&] { return log_.count("silent longest, to make room for") == 1; }));
    EXPECT_FALSE(waiting.back()->waitForClosedByComputer(0s));

    // Neighbours that come back as soon as they are closed do not keep the phone out either.
    {
        glimra::testing::ReconnectingPeers neighbours(port(), 5);
        ASSERT_TRUE(eventually([&] { return neighbours.closedByComputer() >= 20; }));
        // The phone's first message must be read before four more neighbours come: it loses a try
        // only when this thread stalls between connecting and sending for as long as four neighbours
        // take to connect, and, closed, connects again as the app does. On this machine under a load
        // of 25 on 8 cores, one try in about twelve was lost and none twice in a row; neighbours
        // that always won would keep it out of every try.
        std::unique_ptr<TestPhonePeer> phone = phoneThatGetsIn();
        ASSERT_TRUE(phone) << "the phone was kept out of every try";
        phone->reset();
        ASSERT_TRUE(eventually([&] { return log_.count("sender connection ended") == 1; }));
    }
    waiting.clear();
    // Only the phone's end was worth a line; the waiting ones were never taken on.
    EXPECT_EQ(log_.count("sender connection ended"), 1);
    EXPECT_EQ(log_.count("silent longest, to make room for"), 1);

    TestPhonePeer again(1280, 720);
    ASSERT_FALSE(again.connect(port()));
    ASSERT_FALSE(again.sendCameraInfo());
    const size_t from = sent().size();
    ASSERT_FALSE(again.sendVideo(3));
    ASSERT_TRUE(sends(2, from));
}

// A neighbour's forged picture size costs it its connection and the phone nothing: the phone's
// pictures go on at its pace and memory stays near what it was.
TEST_F(NetworkReceiverTest, ForgedPictureSizesCostTheNeighbourItsConnectionAndThePhoneNothing) {
    // Of the camera's own shape, so that the pictures' numbers read back from what it sends.
    TestPhonePeer phone(640, 360);
    ASSERT_FALSE(phone.connect(port()));
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_FALSE(phone.sendVideo(2));
    ASSERT_TRUE(sends(1));
    for (const glimra::testing::ForgedSizeCase& c : glimra::testing::kForgedSizeCases) {
        SCOPED_TRACE(c.name);
        const auto measures = glimra::testing::streamBesideForgedSizes(
            c, port(), phone, shown_, [](auto predicate) { return eventually(predicate); });
        glimra::testing::expectPhoneUndisturbed(c, measures);
    }
    EXPECT_FALSE(phone.waitForClosedByComputer(0s));
    EXPECT_EQ(log_.count("sender connection ended"), 0);
    EXPECT_EQ(log_.count("Glimra virtual camera connected to GlimraCam sender"), 1);
    const auto lines = log_.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::regex_match(line, std::regex(glimra::testing::kForgedSizeLine));
    })) << ::testing::PrintToString(lines);
}

// A sender taken on that falls silent is closed after the idle time, as the app's receiver closes
// it, with a line that names it; the next phone gets in.
class SilentSenderTest : public NetworkReceiverTest {
protected:
    SilentSenderTest() : NetworkReceiverTest(NetworkReceiverOptions().reportPeriod, 1s) {}
};

TEST_F(SilentSenderTest, ASenderThatFallsSilentIsClosedAfterTheIdleTime) {
    EXPECT_EQ(NetworkReceiverOptions().idleTimeout, remote_camera::kSenderIdleTimeout);
    TestPhonePeer silent(1280, 720);
    ASSERT_FALSE(silent.connect(port(), "127.0.0.3"));
    ASSERT_FALSE(silent.sendCameraInfo());
    ASSERT_FALSE(silent.sendVideo(1));
    // Taken on; its picture may or may not be decoded before the idle time runs out on a busy machine.
    ASSERT_TRUE(eventually([&] { return log_.count("Glimra virtual camera connected to GlimraCam sender") == 1; }));
    ASSERT_TRUE(silent.waitForClosedByComputer(20s));
    EXPECT_TRUE(eventually([&] {
        return log_.count("Glimra virtual camera closed sender 127.0.0.3:") == 1 &&
               log_.count(": no complete message for 1 s") == 1;
    })) << ::testing::PrintToString(log_.lines());
    auto phone = phoneThatGetsIn(/*goesOnSending=*/true);
    ASSERT_TRUE(phone) << ::testing::PrintToString(log_.lines());
    EXPECT_FALSE(phone->waitForClosedByComputer(0s));
}

TEST_F(NetworkReceiverTest, FileTransfersAreRefusedAndLeaveNoFile) {
    TestPhonePeer phone(1280, 720);
    ASSERT_FALSE(phone.connect(port()));
    ASSERT_FALSE(phone.sendCameraInfo());  // at once, as the phone does: encoding takes a while
    ASSERT_FALSE(phone.sendVideo(2));
    ASSERT_FALSE(phone.sendBackup({}));
    ASSERT_FALSE(phone.sendVideo(2));
    ASSERT_TRUE(sends(3));
    EXPECT_EQ(log_.count("Glimra virtual camera refused a file transfer of DCIM/take1.mov"), 1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(glimra::testing::throwawayRoot())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("take1"), std::string::npos) << entry.path();
        EXPECT_EQ(name.find(".part"), std::string::npos) << entry.path();
    }
}

// Lines about senders counted a second at a time, so that a test sees the counts without waiting.
class NetworkReceiverFloodTest : public NetworkReceiverTest {
protected:
    NetworkReceiverFloodTest() : NetworkReceiverTest(1s) {}

    // Lines of the text given and the times they were counted, in lines "<text> 12 more times in the last 1 s".
    std::uint64_t total(const std::string& text) {
        std::uint64_t n = 0;
        for (const auto& line : log_.lines()) {
            if (line.find(text) == std::string::npos)
                continue;
            const auto more = line.find(text + " ");
            n += more == std::string::npos ? 1 : std::stoull(line.substr(more + text.size() + 1));
        }
        return n;
    }
};

TEST_F(NetworkReceiverFloodTest, SendersThatSayHelloAndWaitAreCountedAndTheNextPhoneGetsIn) {
    const std::string takenOn = "Glimra virtual camera connected to GlimraCam sender";
    const std::string ended = "Glimra virtual camera sender connection ended";
    TestPhonePeer phone(1280, 720);
    ASSERT_FALSE(phone.connect(port()));
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_FALSE(phone.sendVideo(2));
    ASSERT_TRUE(sends(1));
    log_.clear();

    // The newest sender takes over: each neighbour that says hello does, and the next one ends it.
    const auto start = std::chrono::steady_clock::now();
    {
        glimra::testing::ReconnectingPeers neighbours(
            port(), 5, {.hello = glimra::testing::cameraInfoFrame(), .from = "127.0.0.2"});
        ASSERT_TRUE(eventually([&] { return neighbours.closedByComputer() >= 100; }));
        EXPECT_TRUE(phone.waitForClosedByComputer(0s));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // A phone that comes afterwards gets in, and its picture arrives.
    TestPhonePeer next(1280, 720);
    ASSERT_FALSE(next.connect(port(), "127.0.0.3"));
    ASSERT_FALSE(next.sendCameraInfo());
    const size_t from = sent().size();
    ASSERT_FALSE(next.sendVideo(3));
    ASSERT_TRUE(sends(2, from)) << ::testing::PrintToString(sent());

    // Once the last period of the flood has ended, every sender is in a line or a count.
    ASSERT_TRUE(eventually([&] { return total(takenOn) >= 60 && total(ended) >= 60; }))
        << ::testing::PrintToString(log_.lines());
    std::vector<std::string> written;
    int counts = 0;
    for (const auto& line : log_.lines()) {
        if (line.find("in the last 1 s") != std::string::npos)
            ++counts;
        else if (line.find(takenOn) != std::string::npos || line.find(ended) != std::string::npos)
            written.push_back(line);
    }
    // The first of each address: the phone's end, the neighbours' first sender and its end, the next
    // phone; a machine busy enough to leave a period quiet in the middle of the flood writes the next
    // line of a kind again, at most once a period.
    const auto periods = static_cast<int>(seconds) + 4;
    EXPECT_GE(written.size(), 4u) << ::testing::PrintToString(written);
    EXPECT_LE(written.size(), 4u + 2u * periods) << ::testing::PrintToString(written);
    // At most a count of each kind a second: taken on, ended, made room, nothing valid in time.
    EXPECT_LE(counts, 4 * periods) << seconds << " s";
    EXPECT_LE(log_.lines().size(), 10u + 4u * periods) << ::testing::PrintToString(log_.lines());
}

// The hostile senders of the app's receiver test, against the camera: its frame filter reads the
// messages of every sender, taken on or not.
class HostileSendersTest : public NetworkReceiverFloodTest,
                           public ::testing::WithParamInterface<glimra::testing::HostileCase> {};

TEST_P(HostileSendersTest, EachLineIsWrittenOnceAndCountedEscapedAndTheNextPhoneGetsIn) {
    const glimra::testing::HostileCase& c = GetParam();
    TestPhonePeer phone(1280, 720);
    ASSERT_FALSE(phone.connect(port()));
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_FALSE(phone.sendVideo(2));
    ASSERT_TRUE(sends(1));
    log_.clear();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(glimra::testing::sendHostile(c, port(), &phone));
    // Every message is in a line or a count once the last period has ended: its own, or, for a
    // neighbour still waiting when the waiting places were full, the line of the one closed to make
    // room (which may have been handled already); none is counted twice.
    const glimra::testing::LineKind madeRoom{"closed waiting sender", "closed ", " more waiting senders to make room"};
    ASSERT_TRUE(eventually([&] {
        const auto lines = log_.lines();
        return glimra::testing::tally(lines, c.cameraLines).total() + glimra::testing::tally(lines, madeRoom).total() >=
               std::uint64_t(c.count);
    })) << ::testing::PrintToString(log_.lines());
    EXPECT_LE(glimra::testing::tally(log_.lines(), c.cameraLines).total(), std::uint64_t(c.count));
    const auto periods =
        static_cast<std::size_t>(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() + 2);

    // One sender address, one line; a machine busy enough to leave a period quiet in the middle
    // writes the next one again, at most once a period.
    const auto lines = log_.lines();
    EXPECT_LE(glimra::testing::tally(lines, c.cameraLines).written, periods) << ::testing::PrintToString(lines);
    RecordProperty("lines", static_cast<int>(lines.size()));
    // A count a period of each kind: this one, and senders taken on, ended, made room for.
    EXPECT_LE(lines.size(), 8 + 5 * periods) << ::testing::PrintToString(lines);
    for (const auto& line : lines)
        EXPECT_TRUE(glimra::testing::isCleanLine(line)) << line;

    // A neighbour whose first message is junk never took the camera: the phone's pictures go on.
    if (!c.fromNeighbours || !c.takesTheCamera) {
        const int index = phone.nextFrameIndex();
        const size_t shown = sent().size();
        ASSERT_FALSE(phone.sendVideo(2));
        ASSERT_TRUE(sends(index + 1, shown)) << ::testing::PrintToString(sent());
        EXPECT_EQ(log_.count("sender connection ended"), 0) << ::testing::PrintToString(log_.lines());
    }

    // The next phone gets in (when neighbours took the place of the first one, or it leaves).
    phone.close();
    TestPhonePeer next(1280, 720);
    ASSERT_FALSE(next.connect(port(), "127.0.0.3"));
    ASSERT_FALSE(next.sendCameraInfo());
    const size_t from = sent().size();
    ASSERT_FALSE(next.sendVideo(3));
    ASSERT_TRUE(sends(2, from)) << ::testing::PrintToString(sent());
}

INSTANTIATE_TEST_SUITE_P(PhoneLink, HostileSendersTest, ::testing::ValuesIn(glimra::testing::hostileCases()),
                         glimra::testing::caseName);

// One-frame neighbours, each closed at its junk first frame and back at once: the door turns each
// away as it comes, so the phone, which sends a valid first message, gets in beside them.
TEST_F(NetworkReceiverFloodTest, NeighboursWhoseFirstFrameIsJunkNeverKeepARetryingPhoneOut) {
    const auto video = static_cast<uint32_t>(remote_camera::CameraLinkFrameType::video);
    glimra::testing::ReconnectingPeers neighbours(port(), 5,
                                                  {.hello = glimra::testing::junkFrame(video), .from = "127.0.0.2"});
    ASSERT_TRUE(eventually([&] { return neighbours.closedByComputer() >= 50; }));
    // See AtMostFourSendersWaitAndAPhoneAlwaysGetsIn for why a try may be lost, rarely.
    std::unique_ptr<TestPhonePeer> phone = phoneThatGetsIn();
    ASSERT_TRUE(phone) << "the phone was kept out of every try";

    // The flood goes on and the phone keeps the camera.
    const uint64_t closed = neighbours.closedByComputer();
    ASSERT_TRUE(eventually([&] { return neighbours.closedByComputer() >= closed + 50; }));
    const size_t from = sent().size();
    const int last = phone->nextFrameIndex() + 2;
    ASSERT_FALSE(phone->sendVideo(3));
    ASSERT_TRUE(sends(last, from)) << ::testing::PrintToString(sent());
    neighbours.stop();
    EXPECT_FALSE(phone->waitForClosedByComputer(0s));
    // Each refusal is a line or a count; only the phone was taken on.
    const glimra::testing::LineKind notValid{", whose first message was not valid: ", "Glimra virtual camera closed ",
                                             " more senders whose first message was not valid"};
    ASSERT_TRUE(eventually([&] { return glimra::testing::tally(log_.lines(), notValid).total() >= closed + 50; }))
        << ::testing::PrintToString(log_.lines());
    EXPECT_EQ(total("Glimra virtual camera connected to GlimraCam sender"), 1u)
        << ::testing::PrintToString(log_.lines());
}

// Open descriptors of this process (the camera's and the test's own peers').
size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(NetworkReceiverFloodTest, AFloodOfJunkFirstFramesHoldsFewDescriptorsAndThePhoneStreamsOn) {
    struct Case {
        const char* name;
        uint32_t type;
        std::string payload;
    };
    const Case cases[] = {
        {"MalformedStart", static_cast<uint32_t>(remote_camera::CameraLinkFrameType::message),
         R"({"type":"file_transfer_start","filename":"spam.bin","fileSize":"x"})"},
        {"NotJson", static_cast<uint32_t>(remote_camera::CameraLinkFrameType::message), glimra::testing::noise(500, 3)},
    };
    constexpr int kNeighbours = 5;
    TestPhonePeer phone(1280, 720);
    ASSERT_FALSE(phone.connect(port()));
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_FALSE(phone.sendVideo(2));
    ASSERT_TRUE(sends(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = openDescriptors();
        size_t most = before;
        {
            // The phone streams on through the flood, as a phone does: on a busy machine the flood
            // outlasts the idle time, and a silent phone would be closed for its silence.
            glimra::testing::PacedPhone streaming(phone, 100ms);
            glimra::testing::ReconnectingPeers neighbours(
                port(), kNeighbours,
                {.hello = remote_camera::encodeFrame(c.type, std::as_bytes(std::span(c.payload))),
                 .from = "127.0.0.2"});
            ASSERT_TRUE(eventually([&] {
                most = std::max(most, openDescriptors());
                return neighbours.closedByComputer() >= 300;
            }));
            ASSERT_FALSE(streaming.stop());
        }
        RecordProperty(std::string("most_descriptors_") + c.name, static_cast<int>(most - before));
        // The neighbours' own sockets, the descriptors of the context they run on (its poller, wake-up
        // and timer, made with their first socket), the ones on probation (each stays so while its
        // first message is checked), and one on its way in or out.
        constexpr size_t kPeersContext = 3;
        EXPECT_LE(most, before + kNeighbours + kPeersContext + NetworkReceiverOptions().maxPending + 2);
        const int index = phone.nextFrameIndex();
        const size_t from = sent().size();
        ASSERT_FALSE(phone.sendVideo(2));
        ASSERT_TRUE(sends(index + 1, from)) << ::testing::PrintToString(sent());
    }
    EXPECT_FALSE(phone.waitForClosedByComputer(0s));
    EXPECT_EQ(log_.count("failed to accept"), 0);
    EXPECT_EQ(log_.count("sender connection ended"), 0);
}

// The camera's receiver is shut down as the camera program shuts it down (the network, then the
// receiver, then the context goes) while phones keep sending first messages that the real check
// decodes. Repeatedly: an answer on its way must never reach a context that has gone (the
// sanitizers tell).
TEST(NetworkReceiverShutdownTest, ShutsDownWhileFirstMessagesArrive) {
    constexpr int kRounds = 8;
    testing::LogCapture log;
    testing::MainLoopThread main;
    dispatch::RealDispatcher dispatcher(main.executor());
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto network = std::make_unique<net::NetworkContext>();
        auto receiver =
            GlimraVirtualCameraNetworkReceiver::create(*network, dispatcher, {}, {.bindAddress = "127.0.0.1"});
        receiver->start();
        const uint16_t port = receiver->port();
        ASSERT_NE(port, 0);

        glimra::testing::ArrivingPhones phones(port, 2);
        EXPECT_TRUE(eventually([&] { return phones.sent() >= 2; }));

        network->stop();
        receiver.reset();
        network.reset();
        phones.stop();
    }
}

}  // namespace
}  // namespace glimra::virtual_camera
