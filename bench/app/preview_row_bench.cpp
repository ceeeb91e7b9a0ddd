// The recorder's live preview row, offscreen:
// - a 1080p picture painted fitted into a 448 x 200 camera card: target under 4 ms on one core;
// - two cameras at 30 fps and the phone at 60 fps for two seconds, pictures handed over from
//   their own threads: target under 25 % of the main thread (the "main_thread_share" counter);
// - a still of a 1920 x 1080 display fitted into 480 x 270: target under 50 ms (needs DISPLAY).
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "Glimra/app/glimra_preview_card.h"
#include "Glimra/app/remote_camera_preview_card.h"
#include "bench/support/offscreen_widgets.h"
#include "platform/capture/screen_still.h"
#include "platform/capture/shareable_content.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/ui/qt_main_executor.h"

namespace glimra::app {
namespace {

using Clock = std::chrono::steady_clock;

// A picture with some detail, so the scaler works as it would on a camera's.
graphics::Frame testPicture(int width, int height) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = frame.row(y);
        // Red grows with x, green with y, and blue is the low byte of x ^ y. At width 1920, x =
        // 960 gives red 960 * 255 / 1920 = 127. Because x stays below the width, no channel passes
        // 255 and spills into its neighbour's bits.
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | (uint32_t(x * 255 / width) << 16) | (uint32_t(y * 255 / height) << 8) |
                     uint32_t((x ^ y) & 0xFF);
    }
    return frame;
}

// CPU time of the calling thread alone, so a reading on the main thread leaves out what the
// producer threads spend.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// The dispatcher is built from the executor, so the executor has to come first. Members are
// destroyed in reverse, which also lets it outlive the dispatcher.
struct Dispatch {
    ui::QtMainExecutor executor;
    dispatch::RealDispatcher dispatcher{executor};
};

GlimraPreviewCard::Content cameraContent(const char* title) {
    return {title, "video.fill", nullptr, true, true, false, {}, {}};
}

void BM_CameraCardPaint1080p(benchmark::State& state) {
    // Comes before the card because Qt needs its application object before any widget is made.
    bench::application();
    Dispatch dispatch;
    GlimraPreviewCard card(dispatch.dispatcher.mainQueue(), cameraContent("Desk Camera"));
    card.resize(448, 200);
    // The picture is handed over once, before the loop, so making and presenting it stay out of
    // the timing.
    card.canvas().sink().present(testPicture(1920, 1080), MediaTime::zero());
    QImage target(card.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        card.canvas().render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_CameraCardPaint1080p)->Unit(benchmark::kMillisecond);

// Hands the same picture to `receive` `fps` times a second until `stop`.
std::thread producer(ui::FrameView::FrameReceiver receive, graphics::Frame picture, int fps,
                     const std::atomic<bool>& stop) {
    // `stop` is held by reference, so the caller must keep it alive until the thread is joined.
    // The receiver and the picture live inside the closure.
    return std::thread([receive = std::move(receive), picture, fps, &stop] {
        // Whole microseconds: 33,333 at 30 fps and 16,666 at 60 fps.
        const auto interval = std::chrono::microseconds(1'000'000 / fps);
        auto next = Clock::now();
        while (!stop) {
            receive(picture);
            // The due time moves on by a fixed step and not from the current time, so a slow
            // hand-over does not lower the rate: the next ones follow sooner until the schedule is
            // met again.
            next += interval;
            std::this_thread::sleep_until(next);
        }
    });
}

void BM_TwoCamerasAndPhoneMainThreadShare(benchmark::State& state) {
    bench::application();
    Dispatch dispatch;
    // These values and the dispatcher are declared before `column`. The layouts make `column` the
    // owner of the cards, so it is destroyed first and takes the cards with it while what they
    // were built from still exists.
    dispatch::Published<std::string> name{"iPhone Camera"};
    dispatch::Published<double> fps{60};
    dispatch::Published<remote_camera::FrameSize> resolution{{1920, 1080}};
    dispatch::Published<bool> recording{false};
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* cameras = new QWidget;
    auto* row = new QHBoxLayout(cameras);
    auto* desk = new GlimraPreviewCard(dispatch.dispatcher.mainQueue(), cameraContent("Desk Camera"));
    auto* side = new GlimraPreviewCard(dispatch.dispatcher.mainQueue(), cameraContent("Side Camera"));
    row->addWidget(desk);
    row->addWidget(side);
    auto* phone = new RemoteCameraPreviewCard(
        dispatch.dispatcher, RemoteCameraPreviewSource{name, fps, resolution, {}, {}, nullptr}, recording);
    layout->addWidget(cameras);
    layout->addWidget(phone);
    column.resize(448, 360);
    column.show();
    // Lets the layout and the pending show events run now, so that they do not count towards the
    // share.
    QApplication::processEvents();

    const graphics::Frame picture = testPicture(1920, 1080);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        threads.push_back(producer(desk->canvas().frameReceiver(), picture, 30, stop));
        threads.push_back(producer(side->canvas().frameReceiver(), picture, 30, stop));
        threads.push_back(producer(phone->canvas().frameReceiver(), picture, 60, stop));
        // Both clocks start after the threads have been launched and are read again before `stop`
        // is set, so neither launching nor joining them is counted.
        const double cpuStart = threadSeconds();
        const auto wallStart = Clock::now();
        // The timer ends the event loop after about two seconds. The real length is measured and
        // used as the divisor: 0.4 s of CPU over 2.0 s gives 0.2, under the 0.25 target.
        QTimer::singleShot(2000, [] { QApplication::quit(); });
        QApplication::exec();
        const double cpu = threadSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        stop = true;
        // A producer looks at `stop` once per picture, so a join can wait about one interval. It
        // must happen before `stop` and the vector go out of scope, since destroying a joinable
        // thread ends the program.
        for (std::thread& thread : threads)
            thread.join();
        state.counters["main_thread_share"] = cpu / wall;
        state.counters["main_cpu_ms"] = cpu * 1000;
    }
}
// One iteration already lasts the full two seconds, so the library is kept from choosing a count
// of its own.
BENCHMARK(BM_TwoCamerasAndPhoneMainThreadShare)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DisplayStill(benchmark::State& state) {
    // Asked once, outside the loop, so that only the still itself is timed.
    const auto content = capture::queryShareableContent();
    if (!content.ok() || content->displays.empty()) {
        state.SkipWithError("No X display (set DISPLAY)");
        return;
    }
    capture::ScreenCaptureFilter filter;
    filter.display = content->displays[0];
    state.SetLabel(std::to_string(filter.display.width) + "x" + std::to_string(filter.display.height));
    for (auto _ : state) {
        const auto still = capture::captureScreenStill(filter, 480, 270, true);
        if (!still.ok()) {
            state.SkipWithError(still.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(still->pixels());
    }
}
BENCHMARK(BM_DisplayStill)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::app

int main(int argc, char** argv) {
    return glimra::bench::runWidgetBenchmarks(argc, argv);
}
