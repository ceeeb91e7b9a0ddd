// The memory the computer's end of the phone link takes under the largest frames the link allows
// (9,999,999 bytes), video or control messages: the discovery, the admission, the remote camera
// source and the stream receiver, as the app runs them. The phone is another process (this program
// started again with --phone), so the figures are the receiver's own: the peak resident size above
// what it was before the phone came, what stays resident once the connections have closed, and the
// heap still in use then.
// Figures in MB (10^6 bytes). The peak depends on how far the decoding falls behind the network, so
// it varies from run to run: run each benchmark alone (--benchmark_filter) several times and take the
// median. It needs no service.

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Glimra/remote_camera/remote_camera_source.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/log.h"
#include "platform/net/network_context.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"

extern char** environ;

namespace glimra::testing {
// The test support's throwaway HOME, XDG folders and TMPDIR (see test_environment.h).
void setUpThrowawayEnvironment();
}  // namespace glimra::testing

namespace glimra::remote_camera {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLargeFrames = 10;
constexpr int kWaitingConnections = 20;
constexpr double kMB = 1e6;

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
double statusKB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size()));
    }
    return 0;
}
double residentBytes() {
    return statusKB("VmRSS:") * 1024;
}
double peakResidentBytes() {
    return statusKB("VmHWM:") * 1024;
}
// The peak resident size starts again from the size now.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double heapInUseBytes() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// A picture at the largest size a frame may announce: a real key frame, then filler up to the limit.
std::vector<std::byte> largestVideoPayload() {
    const auto units = testing::encodeAnnexBStream(160, 120, 1, 30, 1);
    std::vector<std::byte> payload(kMaxFramePayload, std::byte{0xFF});
    const auto& key = units.at(0).bytes;
    std::memcpy(payload.data(), key.data(), key.size());
    // A filler NAL unit (type 12) runs to the end.
    const std::byte filler[] = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{1}, std::byte{12}};
    std::memcpy(payload.data() + key.size(), filler, sizeof(filler));
    return payload;
}

// ---- The phone's side, in a process of its own -------------------------------------------------

// Lines on standard input tell the phone what to do next; it answers each with "done".
int runPhone(std::uint16_t port, const std::string& scenario) {
    std::vector<std::unique_ptr<testing::TestPhonePeer>> peers;
    const auto done = [] {
        std::fputs("done\n", stdout);
        std::fflush(stdout);
    };
    if (scenario == "stream") {
        auto phone = std::make_unique<testing::TestPhonePeer>();
        if (phone->connect(port) || phone->sendCameraInfo())
            return 1;
        const auto payload = largestVideoPayload();
        for (int i = 0; i < kLargeFrames; ++i) {
            if (phone->sendFrame(1, payload))
                return 1;
        }
        if (phone->sendJson(toJson(CameraInfoMessage{640, 360, 30, "landscape"})))
            return 1;
        peers.push_back(std::move(phone));
    } else if (scenario == "large-messages" || scenario == "nested-messages") {
        // Control messages at the largest size a frame may announce: one long name, or nothing but
        // the start of nested arrays.
        auto phone = std::make_unique<testing::TestPhonePeer>();
        if (phone->connect(port) || phone->sendCameraInfo())
            return 1;
        std::string text(kMaxFramePayload, '[');
        if (scenario == "large-messages") {
            text = R"({"type":"file_transfer_start","fileSize":10,"filename":")";
            text.resize(kMaxFramePayload - 2, 'x');
            text += "\"}";
        }
        for (int i = 0; i < kLargeFrames; ++i) {
            if (phone->sendFrame(static_cast<std::uint32_t>(CameraLinkFrameType::message),
                                 std::as_bytes(std::span(text))))
                return 1;
        }
        if (phone->sendJson(toJson(CameraInfoMessage{640, 360, 30, "landscape"})))
            return 1;
        peers.push_back(std::move(phone));
    } else if (scenario == "waiting") {
        // Each announces a frame at the limit and sends all of it but the last byte, then waits.
        const auto frame = encodeFrame(CameraLinkFrameType::video, largestVideoPayload());
        const std::span<const std::byte> allButOne(frame.data(), frame.size() - 1);
        for (int i = 0; i < kWaitingConnections; ++i) {
            auto peer = std::make_unique<testing::TestPhonePeer>();
            if (peer->connect(port))
                return 1;
            (void)peer->sendBytes(allButOne);  // one closed to make room may fail
            peers.push_back(std::move(peer));
        }
    } else {
        return 2;
    }
    done();
    std::string line;
    while (std::getline(std::cin, line) && line != "close") {
    }
    peers.clear();
    done();
    return 0;
}

// ---- The computer's side ---------------------------------------------------------------------------

class PhoneProcess {
public:
    PhoneProcess(std::uint16_t port, const std::string& scenario) {
        int toPhone[2], fromPhone[2];
        if (::pipe2(toPhone, O_CLOEXEC) != 0 || ::pipe2(fromPhone, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPhone[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromPhone[1], STDOUT_FILENO);
        const std::string portText = std::to_string(port);
        std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"), const_cast<char*>("--phone"),
                                   const_cast<char*>(portText.c_str()), const_cast<char*>(scenario.c_str()), nullptr};
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toPhone[0]);
        ::close(fromPhone[1]);
        toPhone_ = toPhone[1];
        fromPhone_ = fromPhone[0];
    }
    ~PhoneProcess() {
        if (toPhone_ >= 0)
            ::close(toPhone_);
        if (fromPhone_ >= 0)
            ::close(fromPhone_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    void tell(const std::string& line) {
        const std::string text = line + "\n";
        (void)!::write(toPhone_, text.data(), text.size());
    }
    // True once the phone has answered "done" (without blocking).
    bool answered() {
        pollfd fd{fromPhone_, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0)
            return false;
        char buffer[64];
        const ssize_t n = ::read(fromPhone_, buffer, sizeof(buffer));
        return n > 0 && std::string(buffer, n).find("done") != std::string::npos;
    }

private:
    pid_t pid_ = -1;
    int toPhone_ = -1;
    int fromPhone_ = -1;
};

// The app's receiver: discovery (nothing advertised), admission, source and stream receiver.
struct Receiver {
    dispatch::RunLoopMainExecutor main;
    dispatch::RealDispatcher dispatcher{main};
    net::NetworkContext network;
    std::shared_ptr<RemoteCameraSource> source;

    Receiver() {
        PeerDiscoveryOptions options;
        options.listener.bindAddress = "127.0.0.1";
        ReceiverOptions receiverOptions;
        const auto folder = testing::makeTempFolder("receiver-memory");
        receiverOptions.temporaryFolder = folder;
        receiverOptions.backupsFolder = folder / "Backups";
        source = RemoteCameraSource::make(
            dispatcher, CameraStreamReceiver::make(dispatcher, receiverOptions),
            PeerDiscovery::make(
                dispatcher, network, [](auto) { return std::unique_ptr<net::ServiceAdvertiser>(); }, options));
        source->start();
        waitUntil([&] { return source->peerDiscovery().port().has_value(); });
    }
    ~Receiver() {
        source->stopRemoteCamera();
        main.runPending();
        network.stop();
    }

    template <typename Predicate>
    bool waitUntil(Predicate done) {
        const auto deadline = Clock::now() + 120s;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            main.runPending();
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    // Lets what is under way settle: the main queue, the decode queue and the network.
    void settle() {
        const auto until = Clock::now() + 500ms;
        waitUntil([&] { return Clock::now() > until; });
    }
};

// Sizes from the moment it is made on: the receiver's before the phone comes, and its peak since.
class Measure {
public:
    Measure() { resetPeakResident(); }

    // The peak so far.
    void notePeak() { peak_ = peakResidentBytes(); }
    void report(benchmark::State& state) const {
        state.counters["peak_MB"] = (peak_ - baseline_) / kMB;
        state.counters["resident_after_MB"] = (residentBytes() - baseline_) / kMB;
        state.counters["heap_after_MB"] = (heapInUseBytes() - heapBefore_) / kMB;
    }

private:
    const double baseline_ = residentBytes();
    const double heapBefore_ = heapInUseBytes();
    double peak_ = 0;
};

// Runs the phone's scenario against a new receiver; false when the phone did not get as far as
// `through` says. The phone then closes its connections, and the figures are taken.
template <typename Through>
bool measure(benchmark::State& state, const std::string& scenario, Through through) {
    Receiver receiver;
    receiver.settle();
    Measure measure;
    PhoneProcess phone(*receiver.source->peerDiscovery().port(), scenario);
    if (!phone.started() || !receiver.waitUntil([&] { return phone.answered(); }) ||
        !receiver.waitUntil([&] { return through(receiver); }))
        return false;
    receiver.settle();
    measure.notePeak();
    phone.tell("close");
    receiver.waitUntil([&] { return phone.answered(); });
    receiver.waitUntil([&] { return !receiver.source->isActive().value(); });
    receiver.settle();
    measure.report(state);
    return true;
}

// A phone sends ten frames at the limit, each a key frame padded with filler, and leaves.
void BM_LargestFramesFromAPhone(benchmark::State& state) {
    for (auto _ : state) {
        const bool through = measure(state, "stream", [](Receiver& receiver) {
            // Said last: once the receiver shows this size, every large frame has been through.
            return receiver.source->receiver().frameSize().value() == FrameSize{640, 360};
        });
        if (!through)
            state.SkipWithError("the phone's frames did not arrive");
    }
}
BENCHMARK(BM_LargestFramesFromAPhone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A phone sends ten control messages at the frame limit, each either one long JSON object or ten
// million "[", and leaves.
void BM_LargestMessagesFromAPhone(benchmark::State& state, const std::string& scenario) {
    for (auto _ : state) {
        const bool through = measure(state, scenario, [](Receiver& receiver) {
            // Said last: once the receiver shows this size, every large message has been through.
            return receiver.source->receiver().frameSize().value() == FrameSize{640, 360};
        });
        if (!through)
            state.SkipWithError("the phone's messages did not arrive");
    }
}
BENCHMARK_CAPTURE(BM_LargestMessagesFromAPhone, OneLongObject, std::string("large-messages"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_LargestMessagesFromAPhone, NestedArrays, std::string("nested-messages"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Twenty connections each send all but the last byte of a frame at the limit and wait, four at a
// time (each newcomer closes the one waiting longest); then the rest close.
void BM_TwentyWaitingConnectionsWithLargestFrames(benchmark::State& state) {
    for (auto _ : state) {
        if (!measure(state, "waiting", [](Receiver&) { return true; }))
            state.SkipWithError("the connections were not made");
    }
}
BENCHMARK(BM_TwentyWaitingConnectionsWithLargestFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace glimra::remote_camera

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--phone")
        return glimra::remote_camera::runPhone(static_cast<std::uint16_t>(std::stoi(argv[2])), argv[3]);
    glimra::testing::setUpThrowawayEnvironment();
    // The receiver's lines would drown the figures.
    glimra::setLogWriter([](glimra::LogStream, std::string_view) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
