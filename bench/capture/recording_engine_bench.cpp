// The recording engine: a commit in a session of 50 takes whose durations are cached, the
// synchronised start's latency from the screen's first frame to the camera outputs' start, and a
// full take of screen, camera and microphone (pictures lost per track, CPU per second of take).
//
//   build/bench/bench/capture/bench_recording_engine --benchmark_filter=Commit
//   DISPLAY=:N build/bench/bench/capture/bench_recording_engine --benchmark_filter=Gate
//   DISPLAY=:N GLIMRA_BENCH_SECONDS=60 build/bench/bench/capture/bench_recording_engine --benchmark_filter=FullTake
// The full take with the phone (FullTakeWithPhone) is built where the test build provides the phone
// peer (a build with both GLIMRA_BUILD_TESTS and GLIMRA_BUILD_BENCH on).
// Goals: a commit (and a deletion) under 20 ms; gate latency p95 under 30 ms; no picture lost over
// 60 s of a full take on an 8-core machine. The gate and the full take need an X display (Xvfb)
// and skip without one; their camera and microphone are the test picture and tone.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "Glimra/capture/capture_recording_tracks.h"
#include "Glimra/capture/recording_manager.h"
#include "Glimra/model/app_settings.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"
#include "platform/media/asset_probe.h"
#include "platform/media/asset_writer.h"
#include "platform/media/video_frame_reader.h"
#include "tests/capture/fake_recording_tracks.h"
#ifdef GLIMRA_BENCH_PHONE
#include "Glimra/remote_camera/peer_discovery.h"
#include "platform/net/local_service_registry.h"
#include "platform/net/network_context.h"
#include "tests/support/test_phone_peer.h"
#endif

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeTracks;

// User and system time of the whole process, every thread included. With encoders on several cores
// it can grow faster than the wall clock.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The steady clock as a plain duration. It drives the manual dispatcher in LiveEngine and stamps
// the events in TimingTracks, so both are on one time scale.
dispatch::Duration realNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

// A new home for the settings and the takes, in the temporary folder.
fs::path benchHome(const std::string& name) {
    // The random part gives each engine a folder of its own, so takes left by another run cannot
    // be picked up.
    const fs::path home = fs::temp_directory_path() / ("glimra_bench_" + name + "_" + Uuid::random().string());
    fs::create_directories(home);
    return home;
}

// A short movie (0.5 s of 160 x 120 at 30 fps) for the takes of the commit benchmark.
void writeClip(const fs::path& path) {
    media::AssetWriterSettings settings;
    settings.path = path.string();
    settings.video = media::VideoEncoderSettings{};
    settings.video->size = {160, 120};
    auto writer = media::AssetWriter::create(settings);
    if (!writer)
        return;
    // One frame serves for all the pictures, since the commit benchmarks need a readable file with
    // a duration and not a particular image.
    graphics::Frame frame = graphics::Frame::allocate(160, 120);
    // Fifteen pictures stamped i/30: the last begins at 14/30 s, which makes the clip half a
    // second long.
    for (int i = 0; i < 15; ++i) {
        // The writer may be busy with earlier pictures, so each append waits for its turn and none
        // is refused for lack of room.
        while (!(*writer)->isReadyForMoreData(media::TrackKind::Video))
            std::this_thread::sleep_for(1ms);
        (*writer)->appendVideo(frame, {i, 30});
    }
    (void)(*writer)->finish();
}

// Swaps in a writer that discards everything and puts the former one back on destruction, so the
// cost of log output stays out of the figures.
struct QuietLog {
    QuietLog() {
        previous = setLogWriter([](LogStream, std::string_view) {});
    }
    ~QuietLog() { setLogWriter(std::move(previous)); }
    LogWriter previous;
};

// What an engine of a benchmark runs on, with the log kept quiet.
template <typename Tracks>
struct BenchEngine {
    explicit BenchEngine(const std::string& name)
        : home(benchHome(name)), settings(defaults, FolderLocations::underHome(home)) {}
    // The engine goes first, while the dispatcher, settings and devices it was given still exist.
    // The drain then runs whatever its teardown left in the queues. `tracks` points into the
    // engine and must not be used after the reset.
    ~BenchEngine() {
        engine.reset();
        dispatcher.drain();
    }

    // First member, so it is made before and destroyed after all the others, and the log stays
    // quiet through their set-up and teardown too.
    const QuietLog quiet;
    dispatch::ManualDispatcher dispatcher;
    // Declared before `settings`, whose initialiser reads both `home` and `defaults`.
    fs::path home;
    InMemoryUserDefaults defaults;
    model::AppSettings settings;
    TestCaptureDeviceProvider devices;
    // Not owned. The factory given to the engine sets it while handing the object over, so it is
    // null until the engine has called that factory.
    Tracks* tracks = nullptr;
    std::unique_ptr<RecordingManager> engine;
};

// An engine on stand-in producers with 50 committed takes of a real short movie each, so that
// their durations are read from files (and cached) as in a real session.
struct StandInSession : BenchEngine<FakeTracks> {
    StandInSession() : BenchEngine("session") {
        CaptureDevice camera = makeTestCamera("Bench Camera", {{640, 480}});
        devices.setDevices({camera}, {});
        engine = std::make_unique<RecordingManager>(
            RecordingManager::Dependencies{dispatcher, devices, settings, {}, {}, {}, [this](RecordingManager&) {
                                               auto made = std::make_unique<FakeTracks>();
                                               tracks = made.get();
                                               return made;
                                           }});
        engine->setPrimaryVideoDevice(camera);
        dispatcher.drain();
        // Written once; recordTake() copies it for each take, so no encoding takes place during
        // the benchmarks.
        writeClip(home / "clip.mov");
        for (int i = 0; i < 50; ++i)
            recordTake();
    }

    // One take: started and stopped, then its file arrives and the take is committed. With a state,
    // only the arrival and the commit are timed.
    void recordTake(benchmark::State* timed = nullptr) {
        // The manual dispatcher runs queued work only when drained, so the drain after the start
        // lets the engine get as far as asking the tracks for a movie.
        engine->startRecording();
        dispatcher.drain();
        engine->stopRecording();
        const auto& movie = tracks->movies[0];
        // The clip is put where the engine expects the camera's file, before the delegate reports
        // it finished, because the commit reads that file. Overwriting avoids an exception if the
        // path is already taken.
        fs::copy_file(home / "clip.mov", movie.file, fs::copy_options::overwrite_existing);
        // Without a state the clock is left alone: the constructor has none to control, and the
        // deletion benchmark resumes it itself.
        if (timed)
            timed->ResumeTiming();
        // Plays the part of the camera output and reports the file as finished. The drain after it
        // runs the work this queues, so that work falls inside the timed stretch.
        movie.delegate.didFinishRecording({movie.file.string(), std::nullopt});
        dispatcher.drain();
    }
};

// Each pass goes from 50 takes to 49 and back to 50, so the session's size does not drift with the
// number of iterations. recordTake() restarts the clock that is paused here.
void BM_CommitInASessionOf50Takes(benchmark::State& state) {
    StandInSession session;
    for (auto _ : state) {
        state.PauseTiming();
        session.engine->deleteTake();  // back to 49 committed takes
        session.recordTake(&state);
    }
    // Shows whether the session kept its size: it reads 50 when each pass removed one take and
    // committed one.
    state.counters["takes"] = double(session.engine->recordingSegments().value().size());
}
BENCHMARK(BM_CommitInASessionOf50Takes)->Unit(benchmark::kMillisecond);

void BM_DeleteInASessionOf50Takes(benchmark::State& state) {
    StandInSession session;
    for (auto _ : state) {
        // Only what deleteTake() does before it returns is timed. Work it may leave in a queue
        // runs in recordTake()'s drains, while the clock is paused.
        session.engine->deleteTake();
        state.PauseTiming();
        session.recordTake();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteInASessionOf50Takes)->Unit(benchmark::kMillisecond);

// Forwards to the real producers and notes when the screen's first frame came and when the
// primary camera output was started.
class TimingTracks final : public RecordingTracks {
public:
    // Takes ownership of the real producers. The engine sees only this wrapper, so each call
    // reaches them through it.
    explicit TimingTracks(std::unique_ptr<RecordingTracks> real) : real_(std::move(real)) {}

    // Zero means "not seen yet". BM_GateLatency clears both stamps before each take and waits for
    // the camera's to change. They are atomic, so a producer's thread may set one while the
    // pumping thread reads it.
    std::atomic<int64_t> firstFrameNs{0};
    std::atomic<int64_t> cameraStartNs{0};

    Status startMovieRecording(Camera camera, const fs::path& file, MovieFileOutput::Delegate delegate) override {
        // Stamped before forwarding, so the latency ends when the engine asks for the start, and
        // the time the output itself needs is left out. A secondary camera leaves the stamp
        // untouched.
        if (camera == Camera::primary)
            cameraStartNs = realNow().count();
        return real_->startMovieRecording(camera, file, std::move(delegate));
    }
    // Apart from startScreenCapture(), the remaining overrides hand their arguments and results
    // straight through, so the engine behaves as it would on the bare producers. A virtual
    // function added to the base class needs its forward here as well.
    void stopMovieRecording(Camera camera) override { real_->stopMovieRecording(camera); }
    bool isMovieRecording(Camera camera) const override { return real_->isMovieRecording(camera); }
    bool isSecondarySessionRunning() const override { return real_->isSecondarySessionRunning(); }
    void startSecondarySession() override { real_->startSecondarySession(); }
    VideoConnection secondaryConnection() const override { return real_->secondaryConnection(); }
    void enableSecondaryConnection() override { real_->enableSecondaryConnection(); }
    void enableSecondaryPassthrough() override { real_->enableSecondaryPassthrough(); }
    void startRemoteCameraRecording(const fs::path& file,
                                    const std::shared_ptr<remote_camera::RemoteCameraSource>& source,
                                    const remote_camera::FrameSize& resolution, model::ExportFormat format) override {
        real_->startRemoteCameraRecording(file, source, resolution, format);
    }
    void stopRemoteCameraRecording() override { real_->stopRemoteCameraRecording(); }
    void cancelRemoteCameraRecording() override { real_->cancelRemoteCameraRecording(); }
    void stopLocalBackup(const std::string& id) override { real_->stopLocalBackup(id); }
    void deleteLocalBackup(const std::string& id) override { real_->deleteLocalBackup(id); }
    bool hasScreenService() const override { return real_->hasScreenService(); }
    void startScreenCapture(const fs::path& file, model::VideoQuality quality,
                            std::function<void(Instant)> onFirstFrame,
                            std::function<void(Status)> completion) override {
        real_->startScreenCapture(
            file, quality,
            [this, onFirstFrame = std::move(onFirstFrame)](Instant at) {
                // Stamped before the engine's own handler runs, so everything the engine does in
                // response counts towards the latency. The instant `at` is passed on unchanged and
                // plays no part in the figure.
                firstFrameNs = realNow().count();
                onFirstFrame(at);
            },
            std::move(completion));
    }
    void stopScreenCapture(std::function<void(std::optional<fs::path>)> completion) override {
        real_->stopScreenCapture(std::move(completion));
    }
    model::Rect screenCaptureRect() const override { return real_->screenCaptureRect(); }
    void startCursorEvents(const model::Rect& rect) override { real_->startCursorEvents(rect); }
    std::vector<model::CursorEvent> stopCursorEvents() override { return real_->stopCursorEvents(); }
    bool isValidVideoFile(const fs::path& file) override { return real_->isValidVideoFile(file); }
    std::optional<double> validatedVideoDuration(const fs::path& file) override {
        return real_->validatedVideoDuration(file);
    }
    double resolvedDurationSeconds(const fs::path& file) override { return real_->resolvedDurationSeconds(file); }
    Status copyFile(const fs::path& from, const fs::path& to) override { return real_->copyFile(from, to); }
    std::optional<fs::path> postProcessPrimaryFile(const fs::path& file, const std::optional<DeviceIdentity>& device,
                                                   const ContinuityTakeStart& takeStart,
                                                   model::ExportFormat format) override {
        return real_->postProcessPrimaryFile(file, device, takeStart, format);
    }
    void logTrackDuration(const fs::path& file, const std::string& label) override {
        real_->logTrackDuration(file, label);
    }
    void logVideoTrackGeometry(const fs::path& file, const std::string& label) override {
        real_->logVideoTrackGeometry(file, label);
    }

private:
    std::unique_ptr<RecordingTracks> real_;
};

// The engine on the real producers, its main queue pumped every millisecond as an event loop would.
struct LiveEngine : BenchEngine<TimingTracks> {
    LiveEngine(const std::string& name, std::vector<CaptureDevice> video, std::vector<CaptureDevice> audio)
        : BenchEngine(name) {
        // Brings the manual clock to the present before the engine exists, so delays the engine
        // asks for count from now and the first pump does not make the clock leap.
        dispatcher.advanceTo(realNow());
        devices.setDevices(std::move(video), std::move(audio));
        // The phone is fetched through a function that reads the member when called, so
        // BM_FullTakeWithPhone can assign `phone` after construction, as long as it does so before
        // setUp().
        engine = std::make_unique<RecordingManager>(RecordingManager::Dependencies{
            dispatcher,
            devices,
            settings,
            [this] { return phone; },
            {},
            {},
            [this](RecordingManager& owner) {
                // The real producers need the engine they belong to, which is why a factory taking
                // `owner` is passed and not a finished object.
                auto made =
                    std::make_unique<TimingTracks>(makeCaptureRecordingTracks(dispatcher, owner.captureSetup(), owner));
                tracks = made.get();
                return made;
            }});
    }
    // Runs the engine's queues on the calling thread until the predicate holds, and returns false
    // once the patience runs out. Nothing else here drives those queues, so every wait on the
    // engine has to go through this function; a plain sleep would stall it. The patience is
    // checked between rounds only, so a long drain can overrun it.
    template <typename Predicate>
    bool pumpUntil(Predicate predicate, std::chrono::seconds patience = 30s) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            // The clock moves first, so that timers now due are run by the drain below, and the
            // predicate then sees their effects in the same round.
            dispatcher.advanceTo(realNow());
            // An empty function is skipped; only the phone benchmark sets one.
            if (deliverNetworkEvents)
                deliverNetworkEvents();
            dispatcher.drain();
            if (predicate())
                return true;
            // Keeps the loop from using a whole core, which would swell the CPU figures. In
            // return, work queued during the sleep waits about a millisecond, and that wait is
            // part of the gate latency.
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    bool setUp() {
        engine->setupCapture();
        // Set-up finishes asynchronously, so this waits until there is a camera picture source, a
        // screen manager, a chosen screen source and screen capture switched on. The manager may
        // still be null in early rounds, hence the test before it is dereferenced.
        return pumpUntil([&] {
            return engine->hasPrimaryVideo().value() && engine->screenCaptureManager() &&
                   engine->screenCaptureManager()->selectedSource.value() && engine->screenCaptureEnabled().value();
        });
    }

    // The phone camera source the set-up takes, when the benchmark has one.
    std::shared_ptr<remote_camera::RemoteCameraSource> phone;
    // Called on the pumping thread in each round, just before the drain, so what it queues is
    // handled at once.
    std::function<void()> deliverNetworkEvents;
};

// Looks only at whether the variable exists and opens no display. On false the skip is already
// recorded, so the caller just returns.
bool haveDisplay(benchmark::State& state) {
    if (std::getenv("DISPLAY"))
        return true;
    state.SkipWithError("needs an X display (DISPLAY)");
    return false;
}

void BM_GateLatency(benchmark::State& state) {
    if (!haveDisplay(state))
        return;
    CaptureDevice camera = makeTestCamera("Bench Camera", {{1280, 720}});
    LiveEngine live("gate", {camera}, {});
    if (!live.setUp()) {
        state.SkipWithError("the capture set-up did not finish");
        return;
    }
    live.settings.setQuality(model::VideoQuality::hd720);
    live.settings.setRecordingMode(model::RecordingMode::cameraPlusScreen);
    RecordingManager& engine = *live.engine;
    std::vector<double> latencies;
    for (auto _ : state) {
        // Cleared before the start; otherwise the wait below would be satisfied at once by the
        // previous take's stamp.
        live.tracks->firstFrameNs = 0;
        live.tracks->cameraStartNs = 0;
        // Takes pile up over the iterations, so the end of this one is recognised by the list
        // growing beyond this count.
        const size_t takes = engine.recordingSegments().value().size();
        engine.startRecording();
        live.pumpUntil([&] { return live.tracks->cameraStartNs != 0; });
        // Nanoseconds to milliseconds: a first frame at 5,000,000 and a camera start at 17,000,000
        // give 12 ms.
        latencies.push_back(double(live.tracks->cameraStartNs - live.tracks->firstFrameNs) / 1e6);
        // The stop waits until the engine has published the primary recording's start, so the take
        // is under way when it is ended.
        live.pumpUntil([&] { return engine.primaryRecordingStartWallClock().value().has_value(); });
        engine.stopRecording();
        // The next iteration must not begin before this take is committed, or its count and stamps
        // would mix with this one's.
        live.pumpUntil([&] { return engine.recordingSegments().value().size() > takes; });
    }
    std::sort(latencies.begin(), latencies.end());
    // Picks from the sorted list by rank. With 20 runs, 0.5 gives index 10, the eleventh smallest,
    // and 0.95 gives index 19, the largest, so p95 then equals the maximum. The clamp keeps a
    // quantile of 1 inside the list.
    const auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = latencies.back();
}
// The reported time covers whole takes, including their stop and commit; the gate's own figures
// are the counters.
BENCHMARK(BM_GateLatency)->Iterations(20)->Unit(benchmark::kMillisecond);

// Decoded pictures of a movie's video track.
int64_t picturesIn(const std::optional<model::Url>& url) {
    // A track that was not recorded, or a file that cannot be opened, counts as zero pictures.
    if (!url)
        return 0;
    auto reader = media::VideoFrameReader::open(url->path());
    if (!reader)
        return 0;
    int64_t count = 0;
    // Decodes the whole file to count, which is slow for a long take, so the callers do it with
    // the clock paused and after reading the CPU time.
    while ((*reader)->next())
        ++count;
    return count;
}

// Pictures a file of its length holds at `rate` a second, less those it has.
double picturesLost(const std::optional<model::Url>& url, double rate = 30) {
    // An absent track reports zero lost, so a zero says nothing without the matching picture count
    // beside it.
    if (!url)
        return 0;
    const auto probed = media::probeAsset(url->path());
    const double length = probed ? probed->duration.seconds() : 0;
    // One picture is allowed for rounding at the end of the file: 10 s at 30 a second with 297
    // decoded gives 300 - 297 - 1 = 2 lost. The lower bound stops a file with a picture to spare
    // from giving a negative loss.
    return std::max(0.0, length * rate - double(picturesIn(url)) - 1);
}

// The take's microphone: the sound server's source GLIMRA_BENCH_MICROPHONE names (the monitor of a
// null sink, say), else the test tone.
CaptureDevice benchMicrophone() {
    const char* source = std::getenv("GLIMRA_BENCH_MICROPHONE");
    // A variable that is set but empty counts as unset.
    if (!source || !*source)
        return makeTestMicrophone("Bench Microphone");
    CaptureDevice device;
    // The identifier carries a prefix, while `url` below holds the bare source name.
    device.uniqueID = std::string("pulse:") + source;
    device.localizedName = "Bench Microphone";
    device.deviceType = CaptureDeviceType::microphone;
    device.mediaType = CaptureMediaType::audio;
    device.inputFormat = "pulse";
    device.url = source;
    return device;
}

void BM_FullTake(benchmark::State& state) {
    if (!haveDisplay(state))
        return;
    const char* configured = std::getenv("GLIMRA_BENCH_SECONDS");
    // Text that is not a number reads as 0 and is raised to 1, so the shortest take is one second.
    const int seconds = configured ? std::max(std::atoi(configured), 1) : 10;
    CaptureDevice camera = makeTestCamera("Bench Camera", {{1920, 1080}}, 30);
    LiveEngine live("full_take", {camera}, {benchMicrophone()});
    if (!live.setUp()) {
        state.SkipWithError("the capture set-up did not finish");
        return;
    }
    live.settings.setQuality(model::VideoQuality::hd1080);
    live.settings.setRecordingMode(model::RecordingMode::cameraPlusScreen);
    RecordingManager& engine = *live.engine;
    for (auto _ : state) {
        // Read before the start and again after the commit, so starting the tracks and finishing
        // the files are part of the CPU figure.
        const double cpuBefore = cpuSeconds();
        engine.startRecording();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The engine has to be pumped during the take, so the waiting is done by a predicate on
        // the time. The patience is five seconds longer, which leaves the predicate to end the
        // wait.
        live.pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, std::chrono::seconds(seconds + 5));
        engine.stopRecording();
        // Finishing the files of a long take can last well beyond the default patience, hence the
        // two minutes.
        live.pumpUntil([&] { return !engine.recordingSegments().value().empty(); }, 120s);
        const double cpu = cpuSeconds() - cpuBefore;
        if (engine.recordingSegments().value().empty()) {
            state.SkipWithError("the take was not committed");
            return;
        }
        state.PauseTiming();
        const auto& take = engine.recordingSegments().value().back();
        // The screen is recorded at up to 60 pictures a second, the camera at its 30.
        const double cameraPictures = double(picturesIn(take.primaryURL));
        const double screenPictures = double(picturesIn(take.screenURL));
        state.counters["camera_lost"] = picturesLost(take.primaryURL);
        // Measured against the upper limit of 60 a second, so a screen track that ran slower shows
        // the whole difference as lost: 590 pictures in 10 s give 600 - 590 - 1 = 9.
        state.counters["screen_lost"] = picturesLost(take.screenURL, 60);
        state.counters["camera_pictures"] = cameraPictures;
        state.counters["screen_pictures"] = screenPictures;
        // Divided by the requested length, not by the time that passed: 15 s of CPU for a 10 s
        // take gives 1.5, one and a half cores' worth.
        state.counters["cpu_s_per_s"] = cpu / double(seconds);
        state.counters["cpu_ms_per_frame"] =
            cameraPictures + screenPictures > 0 ? cpu * 1000 / (cameraPictures + screenPictures) : 0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FullTake)->Iterations(1)->Unit(benchmark::kSecond);

#ifdef GLIMRA_BENCH_PHONE
// The full take with the test phone peer as the primary camera at 1080 x 1920 and 30 pictures a
// second. The peer encodes its pictures in this process, so the CPU figure includes its encoder.
void BM_FullTakeWithPhone(benchmark::State& state) {
    if (!haveDisplay(state))
        return;
    const char* configured = std::getenv("GLIMRA_BENCH_SECONDS");
    const int seconds = configured ? std::max(std::atoi(configured), 1) : 10;
    // Declared before `live`, which holds a phone source and callbacks that refer to both, so they
    // are destroyed after it.
    net::NetworkContext network;
    net::LocalServiceRegistry registry;
    LiveEngine live("full_take_phone", {makeTestCamera("Bench Camera", {{1920, 1080}}, 30)},
                    {makeTestMicrophone("Bench Microphone")});
    remote_camera::PeerDiscoveryOptions options;
    options.listener.bindAddress = "127.0.0.1";
    remote_camera::ReceiverOptions receiverOptions;
    // Both folders lie in the benchmark's own home, so the receiver's files stay with this run.
    receiverOptions.temporaryFolder = live.home;
    receiverOptions.backupsFolder = live.home / "Backups";
    live.phone = remote_camera::RemoteCameraSource::make(
        live.dispatcher, remote_camera::CameraStreamReceiver::make(live.dispatcher, receiverOptions),
        remote_camera::PeerDiscovery::make(
            live.dispatcher, network,
            [&](net::ServiceAdvertiser::EventHandler onEvent) { return registry.makeAdvertiser(std::move(onEvent)); },
            options));
    // Discovery events wait in the registry until this is called, so without it the pump would
    // never bring the advertiser's news to the phone source.
    live.deliverNetworkEvents = [&] { registry.deliverPending(); };
    glimra::testing::TestPhonePeer peer(1080, 1920);
    // Each step needs the one before: the engine set up, a listening port published, the peer
    // connected to that port, and then pictures sent until the source reports their width. The
    // first failure ends the chain. One picture goes out per pump round, since the size becomes
    // known only after some have arrived.
    const bool connected = live.setUp() &&
                           live.pumpUntil([&] { return live.phone->peerDiscovery().port().has_value(); }) &&
                           !peer.connect(*live.phone->peerDiscovery().port()) && live.pumpUntil([&] {
                               (void)peer.sendVideo(1);
                               return live.phone->resolution().value().width == 1080;
                           });
    if (!connected) {
        state.SkipWithError("the phone peer did not connect");
        return;
    }
    live.settings.setQuality(model::VideoQuality::hd1080);
    live.settings.setRecordingMode(model::RecordingMode::cameraPlusScreen);
    // Makes the phone the primary camera; the test camera then becomes the secondary, so
    // `secondaryURL` is its file in the counters below.
    live.engine->setUseRemoteCamera(true);
    live.engine->setSecondaryVideoDevice(live.devices.videoDevices().front());
    live.pumpUntil([&] { return live.engine->hasSecondaryVideo().value(); });
    RecordingManager& engine = *live.engine;
    std::atomic<bool> sending{true};
    std::atomic<int64_t> sentWhileRecording{0};
    // Sending runs on its own thread because this one is busy pumping the engine. It goes on
    // between takes as well, so the count has to be cut to the take by hand. The atomics and the
    // peer are used by reference and must outlive the thread.
    std::thread sender([&] {
        auto next = std::chrono::steady_clock::now();
        while (sending) {
            (void)peer.sendVideo(1);
            ++sentWhileRecording;
            next += 33333us;
            std::this_thread::sleep_until(next);
        }
    });
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        engine.startRecording();
        // Pictures sent before the take do not belong in its file, so the count restarts here.
        sentWhileRecording = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        live.pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, std::chrono::seconds(seconds + 5));
        engine.stopRecording();
        // Copied straight after the stop, because the sender keeps counting during the wait for
        // the commit and those pictures would look lost.
        const int64_t sent = sentWhileRecording;
        live.pumpUntil([&] { return !engine.recordingSegments().value().empty(); }, 120s);
        const double cpu = cpuSeconds() - cpuBefore;
        if (engine.recordingSegments().value().empty()) {
            state.SkipWithError("the take was not committed");
            // Leaves the loop and does not return, so that the sender is still stopped and joined
            // below.
            break;
        }
        state.PauseTiming();
        const auto& take = engine.recordingSegments().value().back();
        state.counters["phone_sent"] = double(sent);
        // Compared with what was sent and not with the file's length: 300 sent and 298 decoded
        // give 1 lost, with one picture allowed for the edges of the take.
        state.counters["phone_lost"] = std::max(0.0, double(sent) - double(picturesIn(take.primaryURL)) - 1);
        state.counters["camera_lost"] = picturesLost(take.secondaryURL);
        state.counters["screen_lost"] = picturesLost(take.screenURL, 60);
        state.counters["cpu_s_per_s"] = cpu / double(seconds);
        state.ResumeTiming();
    }
    // The flag comes first, or the join would wait for ever; the sender notices it within about
    // one 33 ms step.
    sending = false;
    sender.join();
}
BENCHMARK(BM_FullTakeWithPhone)->Iterations(1)->Unit(benchmark::kSecond);
#endif

}  // namespace
}  // namespace glimra::capture

BENCHMARK_MAIN();
