// Latency of the phone's picture through the virtual camera, 1080p at 30 frames per second from the
// test phone peer over loopback: from the frame's bytes handed to the socket to the picture taken in
// (decoded, copied into the camera's frame: goal under 10 ms at the median) and to its first
// publication by the sink (goal under 43 ms at the 99th percentile: one 1/30 s tick plus the work).
// Run pinned to one core:
//   taskset -c 2 build/release/bench/virtual_camera/bench_virtual_camera_latency

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/virtual_camera/phone_stream.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_provider.h"
#include "platform/camera_extension/camera_host.h"
#include "platform/camera_extension/memory_frame_sink.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/net/network_context.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_phone_peer.h"
#include "tests/virtual_camera/main_loop_thread.h"

namespace glimra::virtual_camera {
namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_PhoneToPublished1080p30(benchmark::State& state) {
    constexpr int kFrames = 60;  // the test pictures number themselves modulo 64
    const auto units = phoneStream1080p30(kFrames);
    size_t streamBytes = 0;
    for (const auto& unit : units)
        streamBytes += unit.bytes.size();

    testing::MainLoopThread main;
    dispatch::RealDispatcher dispatcher(main.executor());
    net::NetworkContext network;
    DeviceSourceOptions options;
    options.network = &network;
    options.receiver.bindAddress = "127.0.0.1";
    GlimraVirtualCameraProviderSource provider(dispatcher, options);
    GlimraVirtualCameraDeviceSource& device = provider.deviceSource();

    std::mutex mutex;
    std::map<int, Clock::time_point> sentAt, takenAt, publishedAt;
    device.networkReceiver()->onFrameDecoded = [&](const graphics::Frame& picture) {
        device.handleDecodedFrame(picture);
        const auto now = Clock::now();
        const int index = glimra::testing::frameIndexOf(picture);
        std::lock_guard lock(mutex);
        takenAt.emplace(index, now);
    };
    camera_extension::MemoryFrameSink sink(0);
    const void* lastPixels = nullptr;
    sink.setObserver([&](const camera_extension::SentFrame& sent) {
        const auto now = Clock::now();
        if (sent.frame.pixels() == lastPixels || sent.frame.pixel(0, 0) == kPlaceholderBackgroundPixel)
            return;  // the same picture again, or the placeholder
        lastPixels = sent.frame.pixels();
        const int index = glimra::testing::frameIndexOf(sent.frame);
        std::lock_guard lock(mutex);
        publishedAt.emplace(index, now);
    });
    camera_extension::CameraHost host(sink);
    host.startService(provider.provider());
    const auto client = host.connectClient();
    (void)host.startStream(client.value());

    std::vector<double> intake, published;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            sentAt.clear();
            takenAt.clear();
            publishedAt.clear();
        }
        glimra::testing::TestPhonePeer peer(1920, 1080);
        if (peer.connect(device.networkReceiver()->port())) {
            state.SkipWithError("the peer could not connect");
            break;
        }
        const auto start = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / 30));
            {
                // Taken as the bytes go out: on loopback they are read at once.
                std::lock_guard lock(mutex);
                sentAt[i] = Clock::now();
            }
            (void)peer.sendFrame(1, std::as_bytes(std::span(units[static_cast<size_t>(i)].bytes)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer.close();
        std::lock_guard lock(mutex);
        for (const auto& [index, sent] : sentAt) {
            const auto taken = takenAt.find(index);
            const auto shown = publishedAt.find(index);
            if (taken != takenAt.end())
                intake.push_back(std::chrono::duration<double, std::milli>(taken->second - sent).count());
            if (shown != publishedAt.end())
                published.push_back(std::chrono::duration<double, std::milli>(shown->second - sent).count());
        }
    }
    state.counters["intake_median_ms"] = percentile(intake, 0.5);
    state.counters["published_median_ms"] = percentile(published, 0.5);
    state.counters["published_p99_ms"] = percentile(published, 0.99);
    state.counters["frames_published"] = static_cast<double>(published.size());
    state.counters["stream_mbit_s"] = static_cast<double>(streamBytes) * 8 / 1e6 / (kFrames / 30.0);
    host.disconnectClient(client.value());
    network.stop();
}
BENCHMARK(BM_PhoneToPublished1080p30)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace glimra::virtual_camera

BENCHMARK_MAIN();
