/*
 * Feeds a sender connection by hand and checks what comes out at the far end. Incoming bytes are
 * cut into frames, the first frame may have to pass a check, and a filter decides which frames go
 * on. What passes before an adopter calls start is kept and handed over then, followed by the
 * reason of the close, even if the close came first. The first test works without a check, and the
 * second runs the check on its own queue and does its deliveries on the network thread.
 */
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "Glimra/remote_camera/first_message_check.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_network_receiver.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/sender_frame_filter.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/net/network_context.h"
#include "tests/virtual_camera/camera_fixture.h"

namespace glimra::virtual_camera {
namespace {

using namespace std::chrono_literals;

// A connection whose bytes and close the test delivers by hand.
class HandConnection final : public net::Connection {
public:
    // Only stores the handlers, so deliver and end can be used once the connection has been
    // started.
    void start(DataHandler onData, CloseHandler onClosed) override {
        onData_ = std::move(onData);
        onClosed_ = std::move(onClosed);
    }
    void write(std::vector<std::byte>, WriteCompletion) override {}
    // Records the request without calling the close handler. That handler runs only when the test
    // calls end, which in turn leaves this flag alone.
    void close() override { closed = true; }
    void pauseReading() override {}
    void resumeReading() override {}
    bool isOpen() const override { return !closed; }
    std::size_t queuedBytes() const override { return 0; }
    std::size_t writeQueueLimit() const override { return 0; }
    const std::string& remoteAddress() const override { return address_; }
    std::uint16_t remotePort() const override { return 5000; }

    void deliver(const std::vector<std::byte>& bytes) { onData_(bytes); }
    // Like a real connection, it lets go of both handlers once closed.
    void end(std::error_code reason) {
        // Moving the handler into a local releases it, with whatever it captured, when end
        // returns. A connection can therefore be ended only once.
        auto onClosed = std::move(onClosed_);
        onData_ = nullptr;
        onClosed(reason);
    }
    bool closed = false;

private:
    std::string address_ = "127.0.0.1";
    DataHandler onData_;
    CloseHandler onClosed_;
};

std::vector<std::byte> frame(uint32_t type, const std::string& payload) {
    // In these tests type 1 carries video, 3 JSON text and 5 a piece of a file. The span covers
    // the characters without the string's closing null.
    return remote_camera::encodeFrame(type, std::as_bytes(std::span(payload)));
}

// Lets one delivery carry several frames or a part of one, since a stream does not keep frame
// borders.
std::vector<std::byte> join(std::initializer_list<std::vector<std::byte>> parts) {
    std::vector<std::byte> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What the adopter of a sender connection receives.
struct Adopter {
    // The handlers may run on the network thread while the test thread owns this object.
    std::mutex mutex;
    std::vector<std::byte> bytes;
    // A promise takes one value, so a second close report would throw.
    std::promise<std::error_code> closed;

    // Both handlers capture this object, so it has to outlive their last call.
    void adopt(SenderConnection& connection) {
        connection.start(
            [this](std::span<const std::byte> b) {
                std::lock_guard lock(mutex);
                bytes.insert(bytes.end(), b.begin(), b.end());
            },
            [this](std::error_code reason) { closed.set_value(reason); });
    }
};

TEST(SenderConnectionTest, HandsOverWhatCameBeforeWithoutTransfersAndReportsAnEarlyClose) {
    testing::LogCapture log;
    net::NetworkContext network;
    auto inner = std::make_shared<HandConnection>();
    dispatch::ManualDispatcher dispatcher;
    auto filter = std::make_shared<SenderFrameFilter>(dispatcher, dispatcher.mainQueue(), std::chrono::seconds(10));
    auto sender = SenderConnection::make(inner, network.queue(), SenderFrameFilter::of(filter));
    int firstMessages = 0;
    int ended = 0;
    sender->begin([&](SenderConnection&, const std::string&) { ++firstMessages; },
                  [&](SenderConnection&, std::error_code) { ++ended; });

    const auto video = frame(1, "picture");
    const auto info =
        frame(3, R"({"type":"camera_info","width":1280,"height":720,"fps":30,"orientation":"landscape"})");
    const auto start = frame(3, R"({"type":"file_transfer_start","filename":"take.mov","fileSize":4})");
    const auto chunk = frame(5, "abcd");
    const auto complete = frame(3, R"({"type":"file_transfer_complete","filename":"take.mov"})");

    // Garbage first is no message; the video frame after it is.
    inner->deliver(join({{std::byte{0xAB}, std::byte{0xCD}}, std::vector<std::byte>(video.begin(), video.end() - 2)}));
    EXPECT_EQ(firstMessages, 0);
    inner->deliver(join({std::vector<std::byte>(video.end() - 2, video.end()), start, chunk}));
    EXPECT_EQ(firstMessages, 1);
    inner->deliver(join({complete, info}));
    EXPECT_EQ(firstMessages, 1);
    inner->end(std::make_error_code(std::errc::connection_reset));  // before anyone adopted it
    EXPECT_EQ(ended, 1);

    Adopter adopter;
    adopter.adopt(*sender);
    auto closed = adopter.closed.get_future();
    ASSERT_EQ(closed.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(closed.get(), std::make_error_code(std::errc::connection_reset));
    // The adopter gets its bytes before the close, so they can be read without the lock once the
    // future is ready. The three transfer frames are gone, and the other two keep their order.
    EXPECT_EQ(adopter.bytes, join({video, info}));
    // Video, start, chunk, complete and info make five: refused frames count as messages, the two
    // garbage bytes do not.
    EXPECT_EQ(sender->messageCount(), 5u);
    EXPECT_EQ(log.count("Glimra virtual camera refused a file transfer of take.mov from 127.0.0.1:5000"), 1);
    network.stop();
}

// Runs the task on the network thread, where a connection's reads and the checks' answers are
// handled, and waits for it.
template <typename Task>
void onNetwork(net::NetworkContext& network, Task task) {
    std::promise<void> done;
    // Capturing by reference works because the caller stays blocked until the task has run.
    // Calling this from the network thread itself would wait forever.
    network.post([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

// A first frame that fails the check stops the connection where it is: nothing of it, or of what
// follows, reaches the filter or an adopter. The check runs on its own queue; the frames that
// come meanwhile wait for its answer.
TEST(SenderConnectionTest, AFirstFrameThatFailsTheCheckGoesNoFurtherNorDoesAnythingAfterIt) {
    net::NetworkContext network;
    const auto checks = std::make_shared<remote_camera::FirstMessageChecks>(remote_camera::firstMessageProblem, 4);
    const auto junk = frame(1, "noise");
    const auto info =
        frame(3, R"({"type":"camera_info","width":1280,"height":720,"fps":30,"orientation":"landscape"})");
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string problem;
    };
    const Case cases[] = {
        {"JunkFirst", join({junk, info}), "a video frame of 5 bytes without a key picture"},
        {"ValidFirst", join({info, junk}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inner = std::make_shared<HandConnection>();
        int filtered = 0;
        // This filter lets every frame through, as the count is above zero after each increment,
        // so only the check can hold frames back.
        auto sender = SenderConnection::make(
            inner, network.queue(),
            [&](const SenderConnection&, std::uint32_t, std::span<const std::byte>) { return ++filtered > 0; }, nullptr,
            checks);
        std::vector<std::string> problems;
        sender->begin([&](SenderConnection&, const std::string& problem) { problems.push_back(problem); },
                      [](SenderConnection&, std::error_code) {});
        onNetwork(network, [&] { inner->deliver(c.bytes); });
        std::size_t answered = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The answer arrives from another queue at an unknown moment, so the size is polled.
        // Reading it on the network thread, where the handler fills the vector, avoids a lock.
        while (answered == 0 && std::chrono::steady_clock::now() < deadline)
            onNetwork(network, [&] { answered = problems.size(); });
        onNetwork(network, [&] { inner->deliver(info); });
        EXPECT_EQ(problems, std::vector<std::string>{c.problem});
        EXPECT_EQ(sender->hasValidFirstMessage(), c.problem.empty());
        // With a valid start the filter sees info, junk and the later info, three frames. After a
        // failed check it sees none, not even the valid info frames.
        EXPECT_EQ(filtered, c.problem.empty() ? 3 : 0);

        Adopter adopter;
        adopter.adopt(*sender);
        auto closed = adopter.closed.get_future();
        onNetwork(network, [&] { inner->end(std::make_error_code(std::errc::connection_reset)); });
        ASSERT_EQ(closed.wait_for(10s), std::future_status::ready);
        // The close is reported in both cases, but bytes reach the adopter only if the first frame
        // passed.
        EXPECT_EQ(adopter.bytes.empty(), !c.problem.empty());
    }
    network.stop();
}

}  // namespace
}  // namespace glimra::virtual_camera
