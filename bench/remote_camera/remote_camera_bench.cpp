// The phone stream's costs on this machine: what the receiver adds on top of decoding, decoding to
// BGRA on one core, the delay from the phone's send to the frame callback, and backup throughput
// while the video keeps streaming. The phone is the test peer on 127.0.0.1.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "Glimra/remote_camera/first_message_check.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/media/h264_stream_decoder.h"
#include "platform/net/network_context.h"
#include "platform/net/tcp_listener.h"
#include "tests/support/forged_pictures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"

namespace glimra::remote_camera {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 90;
// 20 Mbit/s at 30 frames per second: what the phone sends per frame.
constexpr std::size_t kBytesPerFrame = 20'000'000 / 8 / 30;

const std::vector<testing::AccessUnit>& stream() {
    static const std::vector<testing::AccessUnit> units = testing::encodeAnnexBStream(kWidth, kHeight, kFrames, 30, 30);
    return units;
}

// The video of one frame, padded with a skipped frame to the bytes a 20 Mbit/s stream carries.
std::vector<std::byte> wireFrame(const testing::AccessUnit& unit) {
    std::vector<std::byte> bytes = encodeFrame(CameraLinkFrameType::video, std::as_bytes(std::span(unit.bytes)));
    if (bytes.size() + kFrameHeaderSize < kBytesPerFrame) {
        const std::vector<std::byte> filler(kBytesPerFrame - bytes.size() - kFrameHeaderSize, std::byte{0x42});
        const std::vector<std::byte> padding = encodeFrame(CameraLinkFrameType::reserved2, filler);
        bytes.insert(bytes.end(), padding.begin(), padding.end());
    }
    return bytes;
}

// A receiver on the real dispatcher fed by a test phone on loopback.
struct Link {
    dispatch::RunLoopMainExecutor main;
    dispatch::RealDispatcher dispatcher{main};
    net::NetworkContext network;
    std::unique_ptr<net::TcpListener> listener;
    std::shared_ptr<CameraStreamReceiver> receiver;
    testing::TestPhonePeer phone{kWidth, kHeight};
    std::mutex mutex;
    std::shared_ptr<CameraLinkConnection> accepted;

    explicit Link(ReceiverOptions options = {}) {
        net::ListenerOptions listen;
        listen.bindAddress = "127.0.0.1";
        listen.readChunkSize = kReceiveChunkSize;
        listener = std::move(net::TcpListener::start(network, listen, [this](std::shared_ptr<net::Connection> c) {
                                 std::lock_guard lock(mutex);
                                 accepted = std::make_shared<CameraLinkConnection>(std::move(c));
                             }).value());
        receiver = CameraStreamReceiver::make(dispatcher, std::move(options));
        phone.connect(listener->port());
        waitUntil([&] {
            std::lock_guard lock(mutex);
            return accepted != nullptr;
        });
        receiver->startReceiving(accepted);
    }
    ~Link() {
        receiver->setOnFrameDecoded({});
        receiver->stopReceiving();
        network.stop();
    }

    template <typename Predicate>
    void waitUntil(Predicate done) {
        const auto deadline = Clock::now() + 60s;
        while (!done() && Clock::now() < deadline) {
            main.runPending();
            std::this_thread::sleep_for(100us);
        }
    }
};

void BM_DecodeToBgra1080pOneCore(benchmark::State& state) {
    media::H264DecoderOptions options;
    options.converterThreads = 1;
    int64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        media::H264StreamDecoder decoder(
            [&](graphics::Frame frame) {
                benchmark::DoNotOptimize(frame.pixels());
                ++frames;
            },
            options);
        const auto start = Clock::now();
        for (const auto& unit : stream())
            decoder.feedAccessUnit(unit.bytes.data(), unit.bytes.size(), unit.time);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (frames > 0)
        state.counters["ms_per_frame"] = seconds * 1000 / double(frames);
}
BENCHMARK(BM_DecodeToBgra1080pOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Whole stream through the receiver, minus the same stream through the decoder alone: what framing,
// the hops and the network add per frame.
// Resident memory and its peak since the peak was last reset, in bytes (from /proc/self/status).
std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// Makes the peak resident memory start again from what is resident now.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the door spends, beside the network thread, on a new sender's first frame: a 1080p or 4K
// key picture it decodes (a phone that sends video first), 20 kB of noise it turns away without a
// decoder, and a small key picture whose parameter set states 16240 x 16240, turned away from the
// parameter set. peak_mb: the most memory held above what was held before, during a check;
// held_mb: what is still held after it.
void BM_FirstMessageCheck(benchmark::State& state) {
    enum Kind { noise, keyPicture1080p, forgedSize, keyPicture4K };
    const auto kind = static_cast<Kind>(state.range(0));
    std::vector<std::byte> payload(20'000);
    const auto take = [&](const std::vector<std::uint8_t>& bytes) {
        const auto view = std::as_bytes(std::span(bytes));
        payload.assign(view.begin(), view.end());
    };
    switch (kind) {
        case noise: {
            std::uint32_t seed = 1;
            for (auto& b : payload)
                b = static_cast<std::byte>((seed = seed * 1664525u + 1013904223u) >> 24);
            break;
        }
        case keyPicture1080p:
            take(stream().front().bytes);
            break;
        case forgedSize:
            take(testing::withStatedSize(testing::encodeAnnexBStream(16, 16, 1).at(0).bytes, 16240, 16240));
            break;
        case keyPicture4K:
            take(testing::encodeAnnexBStream(3840, 2160, 1).at(0).bytes);
            break;
    }
    const bool valid = kind == keyPicture1080p || kind == keyPicture4K;
    std::size_t peak = 0;
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = statusBytes("VmRSS");
        resetPeakMemory();
        state.ResumeTiming();
        const std::string problem = firstMessageProblem(1, payload);
        state.PauseTiming();
        peak = std::max(peak, statusBytes("VmHWM") - std::min(before, statusBytes("VmHWM")));
        held = std::max(held, statusBytes("VmRSS") - std::min(before, statusBytes("VmRSS")));
        state.ResumeTiming();
        if (problem.empty() != valid)
            state.SkipWithError(problem.c_str());
    }
    state.counters["payload_kb"] = double(payload.size()) / 1024;
    state.counters["peak_mb"] = double(peak) / (1 << 20);
    state.counters["held_mb"] = double(held) / (1 << 20);
    const char* labels[] = {"20 kB of noise", "1080p key picture", "16240x16240 stated by a 16x16 picture",
                            "4K key picture"};
    state.SetLabel(labels[kind]);
}
BENCHMARK(BM_FirstMessageCheck)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReceiverOverheadPerFrame1080p30(benchmark::State& state) {
    std::vector<std::vector<std::byte>> wire;
    for (const auto& unit : stream())
        wire.push_back(wireFrame(unit));
    double receiverSeconds = 0, decoderSeconds = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        {
            media::H264StreamDecoder decoder([](graphics::Frame frame) { benchmark::DoNotOptimize(frame.pixels()); });
            const auto start = Clock::now();
            for (const auto& unit : stream())
                decoder.feedAccessUnit(unit.bytes.data(), unit.bytes.size(), unit.time);
            decoderSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        Link link;
        std::atomic<int> decoded{0};
        link.receiver->setOnFrameDecoded([&](const graphics::Frame&, std::uint64_t) { ++decoded; });
        // All of it in one write: the phone's pacing and the test peer's own hops stay out of the figure.
        link.phone.setWrites(testing::PeerWrites::merged);
        for (const auto& bytes : wire)
            link.phone.sendBytes(bytes);
        const auto start = Clock::now();
        link.phone.flush();
        link.waitUntil([&] { return decoded.load() >= kFrames; });
        receiverSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (decoded.load() < kFrames)
            state.SkipWithError("frames were lost");
        ++rounds;
    }
    const double frames = double(rounds) * kFrames;
    state.counters["receiver_ms_per_frame"] = receiverSeconds * 1000 / frames;
    state.counters["decoder_ms_per_frame"] = decoderSeconds * 1000 / frames;
    state.counters["overhead_ms_per_frame"] = (receiverSeconds - decoderSeconds) * 1000 / frames;
}
BENCHMARK(BM_ReceiverOverheadPerFrame1080p30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Frames sent at 30 per second; the time from the send to the frame callback.
void BM_SendToCallbackLatency1080p30(benchmark::State& state) {
    std::vector<double> latencies;
    for (auto _ : state) {
        Link link;
        std::mutex mutex;
        std::vector<Clock::time_point> sent(kFrames);
        std::vector<Clock::time_point> arrived;
        link.receiver->setOnFrameDecoded([&](const graphics::Frame&, std::uint64_t) {
            std::lock_guard lock(mutex);
            arrived.push_back(Clock::now());
        });
        const auto& units = stream();
        for (int i = 0; i < kFrames; ++i) {
            {
                std::lock_guard lock(mutex);
                sent[i] = Clock::now();
            }
            link.phone.sendBytes(wireFrame(units[i]));
            std::this_thread::sleep_until(sent[i] + std::chrono::microseconds(33'333));
        }
        link.waitUntil([&] {
            std::lock_guard lock(mutex);
            return arrived.size() >= static_cast<std::size_t>(kFrames);
        });
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < arrived.size(); ++i) {
            latencies.push_back(std::chrono::duration<double, std::milli>(arrived[i] - sent[i]).count());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty())
        return;
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p95_ms"] = latencies[latencies.size() * 95 / 100];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_SendToCallbackLatency1080p30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A 512 MB backup while 1080p video streams at 30 frames per second beside it.
void BM_BackupWhileStreaming(benchmark::State& state) {
    constexpr std::int64_t kBackupBytes = 512'000'000;
    const std::filesystem::path folder = testing::makeTempFolder("bench-backup");
    double seconds = 0;
    int64_t dropped = 0;
    for (auto _ : state) {
        ReceiverOptions options;
        options.temporaryFolder = folder;
        options.backupsFolder = folder / "Backups";
        Link link(options);
        std::atomic<int> decoded{0};
        std::atomic<bool> saved{false};
        link.receiver->setOnFrameDecoded([&](const graphics::Frame&, std::uint64_t) { ++decoded; });
        link.receiver->setOnFileReceived([&](const std::filesystem::path& file, const std::optional<std::string>&) {
            saved = true;
            std::filesystem::remove(file);
        });
        std::thread video([&] {
            const auto& units = stream();
            for (int i = 0; i < kFrames; ++i) {
                const auto due = Clock::now() + std::chrono::microseconds(33'333);
                link.phone.sendBytes(wireFrame(units[i]));
                std::this_thread::sleep_until(due);
            }
        });
        const auto start = Clock::now();
        link.phone.sendBackup({.filename = "bench.mov", .fileSize = kBackupBytes, .chunkSize = 1'000'000});
        link.waitUntil([&] { return saved.load(); });
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        video.join();
        link.waitUntil([&] { return decoded.load() >= kFrames; });
        dropped += kFrames - decoded.load();
    }
    state.counters["MB_per_s"] = double(kBackupBytes) / 1e6 * double(state.iterations()) / seconds;
    state.counters["video_frames_dropped"] = double(dropped);
}
BENCHMARK(BM_BackupWhileStreaming)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace glimra::remote_camera

BENCHMARK_MAIN();
