// A take's start on a slow disk (a USB stick, a busy hard disk): every sync of a file or a folder
// in this program waits 100 ms first, against the same start with the record of takes being written
// turned off (its folder cannot be made, so no take enters it).
//
// A camera take: its pictures (30 a second) and sound (10 ms at a time) come from threads of their
// own, as the session delivers them; the control thread starts it and runs the delegate queue.
// Figures (milliseconds after the click): how long the start held the control thread; when the
// first picture and the first sound after the click came, and how long their deliveries were held;
// when the take's writer was made, so that they went into the file; the longest any delivery was
// held in the take's first two seconds; and the syncs of the start. Camera + screen + phone
// starting together: the same for the camera, and when the screen's and the phone's writers (made
// on workers, as their outputs make them) were ready for their first picture.
//
// A take's length: a camera take and a screen take stopped 0.3, 1, 3 and 10 s after their click
// with every sync 100 or 300 ms slow: when the file's first sample was taken after the click, the
// time between the clicks, the file's length and what it lost against that time. The same for a
// phone take, its pictures (1080 x 1920, 30 a second) stamped as they arrive, as the receiver does.
//
//   build/bench/bench/capture/bench_take_start
//   GLIMRA_BENCH_SYNC_DELAY_MS=0 build/bench/bench/capture/bench_take_start

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "Glimra/capture/remote_camera_take_writer.h"
#include "Glimra/capture/screen_capture_output.h"
#include "Glimra/remote_camera/peer_discovery.h"
#include "bench/support/scratch_folder.h"
#include "platform/capture/capture_outputs.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/media/asset_probe.h"
#include "platform/media/asset_writer.h"
#include "platform/media/take_record.h"
#include "platform/net/local_service_registry.h"
#include "platform/net/network_context.h"

namespace {

std::atomic<int> syncDelayMilliseconds{100};
std::atomic<int> syncs{0};

void waitAsASlowDiskDoes() {
    ++syncs;
    std::this_thread::sleep_for(std::chrono::milliseconds(syncDelayMilliseconds.load()));
}

}  // namespace

// Every sync of the program goes through these: the slow disk's wait, then the system's sync.
extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static const auto system = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    waitAsASlowDiskDoes();
    return system(fd);
}

extern "C" int fdatasync(int fd) {
    using Sync = int (*)(int);
    static const auto system = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    waitAsASlowDiskDoes();
    return system(fd);
}

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The record turned off while it lives: a file in its folder's place (the folder kept aside).
class RecordTurnedOff {
public:
    RecordTurnedOff() : folder_(media::TakeRecord::shared().folder()), aside_(folder_.string() + ".aside") {
        std::error_code ignored;
        if (fs::exists(folder_, ignored))
            fs::rename(folder_, aside_, ignored);
        fs::create_directories(folder_.parent_path(), ignored);
        std::ofstream(folder_) << "";
    }
    ~RecordTurnedOff() {
        std::error_code ignored;
        fs::remove(folder_, ignored);  // the file put there, never a folder
        if (fs::exists(aside_, ignored))
            fs::rename(aside_, folder_, ignored);
    }

private:
    fs::path folder_;
    fs::path aside_;
};

// A camera's two delivery threads feeding a movie file output, each call's span kept.
class CameraDeliveries {
public:
    struct Call {
        Clock::time_point start;
        Clock::time_point end;
    };

    explicit CameraDeliveries(MovieFileOutput& output) : output_(output) {
        output_.setExpectedTracks(true, true);
        pictures_ = std::thread([this] { deliverPictures(); });
        sound_ = std::thread([this] { deliverSound(); });
    }
    ~CameraDeliveries() {
        stop_ = true;
        pictures_.join();
        sound_.join();
    }

    std::vector<Call> pictureCalls() const {
        const std::lock_guard lock(mutex_);
        return pictureCalls_;
    }
    std::vector<Call> soundCalls() const {
        const std::lock_guard lock(mutex_);
        return soundCalls_;
    }

private:
    void deliverPictures() {
        const graphics::Frame frame = graphics::Frame::allocate(1280, 720);
        for (Clock::time_point next = Clock::now(); !stop_; next += std::chrono::microseconds(33333)) {
            std::this_thread::sleep_until(next);
            const Call call = timed(next, [&](MediaTime taken) { output_.deliverVideo({frame, taken}); });
            const std::lock_guard lock(mutex_);
            pictureCalls_.push_back(call);
        }
    }
    void deliverSound() {
        const std::vector<float> silence(480 * 2, 0.0f);
        for (Clock::time_point next = Clock::now(); !stop_; next += std::chrono::milliseconds(10)) {
            std::this_thread::sleep_until(next);
            const Call call =
                timed(next, [&](MediaTime taken) { output_.deliverAudio(silence.data(), 480, 48000, 2, taken); });
            const std::lock_guard lock(mutex_);
            soundCalls_.push_back(call);
        }
    }
    // Delivers a sample stamped when the device took it (`taken`, to the microsecond, as the capture
    // stamps them), also where its delivery comes late.
    template <typename Deliver>
    static Call timed(Clock::time_point taken, Deliver deliver) {
        const Clock::time_point start = Clock::now();
        deliver(MediaTime::fromSeconds(std::chrono::duration<double>(taken.time_since_epoch()).count(), 1'000'000));
        return {start, Clock::now()};
    }

    MovieFileOutput& output_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Call> pictureCalls_;
    std::vector<Call> soundCalls_;
    std::thread pictures_;
    std::thread sound_;
};

struct CameraFigures {
    double firstPictureMs = 0;      // the first picture after the click came
    double firstPictureHeldMs = 0;  // its delivery thread
    double firstSoundMs = 0;        // the first sound after that picture came
    double firstSoundHeldMs = 0;
    double longestHeldMs = 0;  // any delivery in the take's first two seconds
};

// The camera's figures from the deliveries of a take clicked at `click`: its first picture is the
// first delivered after the click (the file starts with it), its first sound the first that came
// after that picture.
CameraFigures cameraFigures(const CameraDeliveries& deliveries, Clock::time_point click) {
    CameraFigures figures;
    const auto pictures = deliveries.pictureCalls();
    const auto sound = deliveries.soundCalls();
    const auto picture =
        std::find_if(pictures.begin(), pictures.end(), [&](const auto& c) { return c.start >= click; });
    if (picture == pictures.end())
        return figures;
    figures.firstPictureMs = millisecondsBetween(click, picture->start);
    figures.firstPictureHeldMs = millisecondsBetween(picture->start, picture->end);
    const auto heard =
        std::find_if(sound.begin(), sound.end(), [&](const auto& c) { return c.start >= picture->start; });
    if (heard != sound.end()) {
        figures.firstSoundMs = millisecondsBetween(click, heard->start);
        figures.firstSoundHeldMs = millisecondsBetween(heard->start, heard->end);
    }
    for (const auto* calls : {&pictures, &sound})
        for (const auto& call : *calls)
            if (call.start >= click && call.start < click + std::chrono::seconds(2))
                figures.longestHeldMs = std::max(figures.longestHeldMs, millisecondsBetween(call.start, call.end));
    return figures;
}

void report(benchmark::State& state, const CameraFigures& camera) {
    state.counters["camera_first_picture_ms"] = camera.firstPictureMs;
    state.counters["camera_first_picture_held_ms"] = camera.firstPictureHeldMs;
    state.counters["camera_first_sound_ms"] = camera.firstSoundMs;
    state.counters["camera_first_sound_held_ms"] = camera.firstSoundHeldMs;
    state.counters["camera_longest_delivery_ms"] = camera.longestHeldMs;
}

// Runs `make` on a thread of its own, as a worker does, and notes when it returned.
class Worker {
public:
    template <typename Make>
    explicit Worker(Make make)
        : thread_([this, make] {
              make();
              done_ = Clock::now();
          }) {}
    // After the click.
    double doneMs(Clock::time_point click) {
        thread_.join();
        return millisecondsBetween(click, done_);
    }

private:
    Clock::time_point done_;
    std::thread thread_;
};

// Starts a camera take with the screen's and the phone's when `together`, records two seconds and
// stops them.
void takeStart(benchmark::State& state, bool recordOn, bool together) {
    const bench::ScratchFolder scratch("take_start");
    std::optional<RecordTurnedOff> off;
    if (!recordOn)
        off.emplace();
    dispatch::ManualDispatcher dispatcher;
    for (auto _ : state) {
        MovieFileOutput camera(dispatcher.makeSerialQueue("bench.camera"));
        CameraDeliveries deliveries(camera);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the camera runs before the click
        const std::string screenFile = (scratch.path / "screen.mov").string();
        ScreenCaptureOutput screen(screenFile);
        std::unique_ptr<media::AssetWriter> phone;
        std::optional<Worker> screenWorker, phoneWorker;
        std::optional<Clock::time_point> cameraWriter;
        MovieFileOutput::Delegate delegate;
        delegate.didStartRecording = [&](const std::string&, Instant) { cameraWriter = Clock::now(); };

        syncs = 0;
        const Clock::time_point click = Clock::now();
        (void)camera.startRecording((scratch.path / "camera.mov").string(), delegate);
        if (together) {
            screenWorker.emplace(
                [&] { (void)screen.setupAssetWriter(screenFile, 1920, 1080, model::VideoQuality::hd1080, true); });
            phoneWorker.emplace([&] {
                auto made = media::AssetWriter::create(remoteTakeWriterSettings(
                    scratch.path / "phone.mov", remote_camera::FrameSize{1280, 720}, model::ExportFormat::mov, true));
                if (made)
                    phone = std::move(made.value());
            });
        }
        state.counters["control_thread_held_ms"] = millisecondsBetween(click, Clock::now());
        // The control thread runs the delegate queue, as the main thread does.
        while (!cameraWriter && Clock::now() < click + std::chrono::seconds(10)) {
            dispatcher.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.counters["camera_writer_ms"] = cameraWriter ? millisecondsBetween(click, *cameraWriter) : -1;
        if (together) {
            state.counters["screen_writer_ms"] = screenWorker->doneMs(click);
            state.counters["phone_writer_ms"] = phoneWorker->doneMs(click);
        }
        state.counters["start_syncs"] = syncs.load();
        std::this_thread::sleep_until(click + std::chrono::seconds(2));
        report(state, cameraFigures(deliveries, click));
        camera.stopRecording();
        if (phone)
            phone->cancel();
    }
}

void BM_CameraTakeStart(benchmark::State& state) {
    takeStart(state, state.range(0) != 0, false);
}
BENCHMARK(BM_CameraTakeStart)->ArgName("record")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CameraScreenPhoneStartTogether(benchmark::State& state) {
    takeStart(state, state.range(0) != 0, true);
}
BENCHMARK(BM_CameraScreenPhoneStartTogether)
    ->ArgName("record")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- a take's length on the slow disk

// A screen stream's capture thread: 60 pictures a second, stamped on the capture clock as they are
// taken, handed to the screen's output from when it is started until it is stopped.
class ScreenPictures {
public:
    explicit ScreenPictures(ScreenCaptureOutput& output) : output_(output) {}
    ~ScreenPictures() { stop(); }
    void start() {
        thread_ = std::thread([this] {
            ScreenSample sample;
            sample.type = ScreenSampleType::screen;
            sample.image = graphics::Frame::allocate(1920, 1080);
            sample.image.fill(0xFF204060);
            for (Clock::time_point next = Clock::now(); !stop_; next += std::chrono::microseconds(16667)) {
                std::this_thread::sleep_until(next);
                sample.presentationTime = ScreenStream::monotonicNow();
                if (output_.wantsPicture())
                    output_.handleSample(sample);
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    ScreenCaptureOutput& output_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The file's length in seconds (its video track), -1 when it cannot be read.
double fileSeconds(const std::string& path) {
    const auto asset = media::probeAsset(path);
    const media::TrackInfo* video = asset ? asset->firstTrack(media::TrackKind::Video) : nullptr;
    return video ? video->duration.seconds() : -1;
}

void reportLength(benchmark::State& state, const Instant& click, const std::optional<Instant>& firstSample,
                  double betweenClicks, double length) {
    state.counters["first_sample_ms"] =
        firstSample ? std::chrono::duration<double, std::milli>(*firstSample - click).count() : -1;
    state.counters["between_clicks_s"] = betweenClicks;
    state.counters["take_s"] = length;
    state.counters["lost_s"] = betweenClicks - length;
}

// A camera take (720p pictures and sound) or a screen take (1080p at 60 a second, the stream started
// at the click and the writer made on a worker meanwhile, as the screen's manager does) recorded for
// range(1) tenths of a second with every sync of the program range(0) ms slow: when the file's
// first sample was taken after the click, the time between the clicks and the file's length.
void takeLength(benchmark::State& state, bool screenTake) {
    const bench::ScratchFolder scratch("take_length");
    const int delayBefore = syncDelayMilliseconds.exchange(static_cast<int>(state.range(0)));
    const auto recorded = std::chrono::milliseconds(state.range(1) * 100);
    dispatch::ManualDispatcher dispatcher;
    for (auto _ : state) {
        const std::string file = (scratch.path / (screenTake ? "screen.mov" : "camera.mov")).string();
        std::optional<Instant> firstSample;
        double betweenClicks = 0;
        Instant click;
        if (screenTake) {
            ScreenCaptureOutput screen(file);
            ScreenPictures pictures(screen);
            click = Instant::now();
            const Clock::time_point clicked = Clock::now();
            pictures.start();
            Worker worker([&] { (void)screen.setupAssetWriter(file, 1920, 1080, model::VideoQuality::hd1080, false); });
            std::this_thread::sleep_until(clicked + recorded);
            const MediaTime stopTime = ScreenStream::monotonicNow();
            screen.endAt(stopTime);
            betweenClicks = std::chrono::duration<double>(Clock::now() - clicked).count();
            (void)worker.doneMs(clicked);
            pictures.stop();
            (void)screen.finishWriting(stopTime);
            firstSample = screen.firstFrameWallClock();
        } else {
            MovieFileOutput camera(dispatcher.makeSerialQueue("bench.camera"));
            CameraDeliveries deliveries(camera);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the camera runs before the click
            bool finished = false;
            MovieFileOutput::Delegate delegate;
            delegate.didStartRecording = [&](const std::string&, Instant at) { firstSample = at; };
            delegate.didFinishRecording = [&](const MovieRecordingResult&) { finished = true; };
            click = Instant::now();
            const Clock::time_point clicked = Clock::now();
            (void)camera.startRecording(file, delegate);
            std::this_thread::sleep_until(clicked + recorded);
            camera.stopRecording();
            betweenClicks = std::chrono::duration<double>(Clock::now() - clicked).count();
            while (!finished && Clock::now() < clicked + recorded + std::chrono::seconds(60)) {
                dispatcher.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        reportLength(state, click, firstSample, betweenClicks, fileSeconds(file));
    }
    syncDelayMilliseconds = delayBefore;
}

void BM_CameraTakeLength(benchmark::State& state) {
    takeLength(state, false);
}
BENCHMARK(BM_CameraTakeLength)
    ->ArgNames({"sync_ms", "tenths"})
    ->ArgsProduct({{100, 300}, {3, 10, 30, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ScreenTakeLength(benchmark::State& state) {
    takeLength(state, true);
}
BENCHMARK(BM_ScreenTakeLength)
    ->ArgNames({"sync_ms", "tenths"})
    ->ArgsProduct({{100, 300}, {3, 10, 30, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What the phone's writer tells the engine: when its take's first picture was taken, and its end.
class PhoneEngine final : public RemoteCameraTakeEngine {
public:
    void resetFailedTake(const std::string&, bool, bool) override { ended = true; }
    void remoteCameraRecordingDidFinish(const fs::path&) override { ended = true; }
    void noteFragmentsKept(const fs::path&, std::error_code) override {}
    void setPrimaryRecordingStartWallClock(Instant when) override { firstSample = when; }
    std::optional<fs::path> primaryOutputURL() const override { return file; }
    std::optional<std::string> pendingRemoteBackupSessionID() const override { return session; }
    void setPendingRemoteBackupSessionID(std::string sessionID) override { session = std::move(sessionID); }
    void addRemoteBackupProxy(const std::string&, const fs::path&) override {}

    fs::path file;
    std::optional<Instant> firstSample;
    std::optional<std::string> session;
    bool ended = false;
};

// A phone take recorded for range(1) tenths of a second with every sync of the program range(0) ms
// slow; its pictures come from a thread of their own (the decode queue's) from before the click on.
void BM_PhoneTakeLength(benchmark::State& state) {
    const bench::ScratchFolder scratch("phone_take_length");
    const int delayBefore = syncDelayMilliseconds.exchange(static_cast<int>(state.range(0)));
    const auto recorded = std::chrono::milliseconds(state.range(1) * 100);
    dispatch::RunLoopMainExecutor executor;
    dispatch::RealDispatcher dispatcher(executor);
    net::NetworkContext network;
    net::LocalServiceRegistry registry;
    remote_camera::ReceiverOptions receiving;
    receiving.temporaryFolder = scratch.path;
    receiving.backupsFolder = scratch.path / "Backups";
    const auto source = remote_camera::RemoteCameraSource::make(
        dispatcher, remote_camera::CameraStreamReceiver::make(dispatcher, receiving),
        remote_camera::PeerDiscovery::make(dispatcher, network, [&](net::ServiceAdvertiser::EventHandler onEvent) {
            return registry.makeAdvertiser(std::move(onEvent));
        }));
    for (auto _ : state) {
        PhoneEngine engine;
        engine.file = scratch.path / "phone.mov";
        RemoteCameraTakeWriter writer(dispatcher, engine, nullptr);
        std::atomic<bool> stop{false};
        std::thread pictures([&] {
            const graphics::Frame frame = graphics::Frame::allocate(1080, 1920);
            for (Clock::time_point next = Clock::now(); !stop; next += std::chrono::microseconds(33333)) {
                std::this_thread::sleep_until(next);
                graphics::Frame stamped = frame;
                stamped.setPresentationTime(
                    MediaTime::fromSeconds(std::chrono::duration<double>(dispatcher.clock().now()).count(), 1'000'000));
                writer.appendRemoteCameraFrame(stamped, 1080, 1920);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the phone streams before the click
        const Instant click = Instant::now();
        const Clock::time_point clicked = Clock::now();
        writer.startRemoteCameraRecording(engine.file, source, {1080, 1920}, model::ExportFormat::mov);
        std::this_thread::sleep_until(clicked + recorded);
        writer.stopRemoteCameraRecording();
        const double betweenClicks = std::chrono::duration<double>(Clock::now() - clicked).count();
        stop = true;
        pictures.join();
        while (!engine.ended && Clock::now() < clicked + recorded + std::chrono::seconds(60)) {
            executor.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        executor.runPending();
        reportLength(state, click, engine.firstSample, betweenClicks, fileSeconds(engine.file.string()));
    }
    source->stopRemoteCamera();
    network.stop();
    syncDelayMilliseconds = delayBefore;
}
BENCHMARK(BM_PhoneTakeLength)
    ->ArgNames({"sync_ms", "tenths"})
    ->ArgsProduct({{100, 300}, {3, 10, 30, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::capture

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // The record in a data folder of its own; its files and folders go afterwards, one by one.
    const glimra::bench::ScratchFolder data("take_start_data");
    ::setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    if (const char* delay = std::getenv("GLIMRA_BENCH_SYNC_DELAY_MS"))
        syncDelayMilliseconds = std::atoi(delay);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const fs::path record = glimra::media::TakeRecord::shared().folder();
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(record, ignored))
        fs::remove(entry.path(), ignored);
    for (const fs::path& folder : {record, record.parent_path()})
        fs::remove(folder, ignored);
    return 0;
}
