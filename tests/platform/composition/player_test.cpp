#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/audio/pulse_audio_output.h"
#include "platform/composition/player.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/platform/composition/clips.h"
#include "tests/support/test_environment.h"

namespace glimra::composition {
namespace {

using namespace testclips;
using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
constexpr int kTolerance = 10;

struct Shown {
    MediaTime time;
    uint32_t topLeft;      // where the picture-in-picture starts
    uint32_t bottomRight;  // where a swapped composition moves it
    dispatch::Duration at{};
};

class RecordingSink : public VideoSink {
public:
    explicit RecordingSink(const dispatch::Clock& clock) : clock_(clock) {}
    void present(const graphics::Frame& frame, const MediaTime& time) override {
        shown.push_back({time, frame.pixel(20, 20), frame.pixel(140, 100), clock_.now()});
    }
    std::vector<Shown> shown;

private:
    const dispatch::Clock& clock_;
};

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new std::filesystem::path(glimra::testing::makeTempFolder("player"));
        ASSERT_EQ(writeSolidClip(*folder / "red.mov", kRed, 2.0, 0.5), "");
        ASSERT_EQ(writeSolidClip(*folder / "blue.mov", kBlue, 2.0), "");
    }
    static void TearDownTestSuite() { delete folder; }

    void SetUp() override {
        options.videoSink = &sink;
        options.sources = sources;
        options.audioOutputFactory = [this](const std::optional<std::string>& device, std::chrono::milliseconds) {
            devices.push_back(device.value_or("default"));
            auto output = std::make_unique<audio::MemoryAudioOutput>(dispatcher.clock());
            lastOutput = output.get();
            return output;
        };
    }

    // Red full frame with its tone, under a quarter-size blue picture at `pipX`, `pipY`.
    std::shared_ptr<PlayerItem> makeItem(bool withAudio = true, const std::string& redPath = "") {
        auto c = std::make_shared<Composition>();
        const std::string red = redPath.empty() ? (*folder / "red.mov").string() : redPath;
        EXPECT_TRUE(c->insertTimeRange(*c->addTrack(MediaType::Video), red, -1, span(0, 2), sec(0)).ok());
        EXPECT_TRUE(
            c->insertTimeRange(*c->addTrack(MediaType::Video), (*folder / "blue.mov").string(), -1, span(0, 2), sec(0))
                .ok());
        if (withAudio) {
            EXPECT_TRUE(c->insertTimeRange(*c->addTrack(MediaType::Audio), red, -1, span(0, 2), sec(0)).ok());
        }
        return std::make_shared<PlayerItem>(c, videoWithPip(*c, 0, 0));
    }

    static std::shared_ptr<VideoComposition> videoWithPip(const Composition& c, double x, double y) {
        auto v = std::make_shared<VideoComposition>();
        v->renderSize = {160, 120};
        v->frameDuration = {1, 30};
        VideoInstruction instruction{{MediaTime::zero(), c.duration()}};
        LayerInstruction pip(2);
        pip.setTransform({0.25, 0, 0, 0.25, x, y}, MediaTime::zero());
        instruction.layers = {pip, LayerInstruction(1)};
        v->instructions = {instruction};
        return v;
    }

    static std::filesystem::path* folder;
    dispatch::ManualDispatcher dispatcher;
    RecordingSink sink{dispatcher.clock()};
    std::shared_ptr<CountingSources> sources = std::make_shared<CountingSources>();
    PlayerOptions options;
    std::vector<std::string> devices;
    audio::MemoryAudioOutput* lastOutput = nullptr;
};
std::filesystem::path* PlayerTest::folder = nullptr;

TEST_F(PlayerTest, PlaysSeeksAndSwapsWithoutReopening) {
    Player player(dispatcher, options);
    auto item = makeItem();
    player.replaceCurrentItem(item);
    EXPECT_EQ(item->status(), PlayerItemStatus::Unknown);
    dispatcher.drain();
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].time, MediaTime::zero());
    EXPECT_LE(distance(sink.shown[0].topLeft, kBlue), kTolerance);

    // Playing: the audio output is the clock and hears the tone.
    player.play();
    dispatcher.advance(500ms);
    EXPECT_EQ(player.currentTime(), sec(0.5));
    EXPECT_GE(sink.shown.back().time, (MediaTime{14, 30}));
    for (size_t i = 1; i < sink.shown.size(); ++i)
        EXPECT_GT(sink.shown[i].time, sink.shown[i - 1].time);
    ASSERT_NE(lastOutput, nullptr);
    const std::vector<float> heard = lastOutput->samples();
    EXPECT_NEAR(static_cast<double>(heard.size()), 0.5 * 48000 * 2, 2);
    EXPECT_NEAR(rms(heard.data() + 4800, heard.size() - 4800), 0.5 / M_SQRT2, 0.02);

    // Seeks land exactly; an earlier seek still waiting is superseded.
    std::vector<std::string> completions;
    player.seek(sec(0.2), sec(0), sec(0),
                [&](bool done) { completions.push_back(done ? "0.2 done" : "0.2 superseded"); });
    player.seek(sec(1.5), sec(0), sec(0), [&](bool done) {
        EXPECT_TRUE(dispatcher.mainQueue().isCurrent());
        completions.push_back(done ? "1.5 done" : "1.5 superseded");
    });
    dispatcher.drain();
    EXPECT_EQ(completions, (std::vector<std::string>{"0.2 superseded", "1.5 done"}));
    EXPECT_EQ(sink.shown.back().time, (MediaTime{45, 30}));
    EXPECT_EQ(player.currentTime(), sec(1.5));

    // Hot swaps: the next frame has the picture-in-picture in the other corner, the next buffer is
    // silent, nothing was reopened and the playhead stayed.
    const int opensBefore = sources->videoOpens + sources->audioOpens;
    player.setVideoComposition(videoWithPip(*item->composition(), 120, 90));
    auto muted = std::make_shared<AudioMix>();
    muted->inputFor(3).volume.setValue(0.0f, MediaTime::zero());
    player.setAudioMix(muted);
    lastOutput->clearSamples();
    dispatcher.drain();
    EXPECT_EQ(player.currentTime(), sec(1.5));
    EXPECT_LE(distance(sink.shown.back().bottomRight, kBlue), kTolerance);
    EXPECT_LE(distance(sink.shown.back().topLeft, kRed), kTolerance);
    dispatcher.advance(100ms);
    const std::vector<float> silence = lastOutput->samples();
    EXPECT_FALSE(silence.empty());
    EXPECT_LT(rms(silence.data(), silence.size()), 1e-6);
    EXPECT_EQ(sources->videoOpens + sources->audioOpens, opensBefore);
    EXPECT_EQ(sources->videoOpens, 2);
    EXPECT_EQ(sources->audioOpens, 1);
    EXPECT_EQ(devices, std::vector<std::string>{"default"});

    // It pauses at the end with the last frame up.
    dispatcher.advance(1s);
    EXPECT_EQ(player.rate(), 0.0);
    EXPECT_EQ(player.currentTime(), sec(2));
    EXPECT_EQ(sink.shown.back().time, (MediaTime{59, 30}));
}

// A new item seeked at once (a rebuilt preview keeping its playhead) shows the frame at the seek's
// time as its first frame, rendered once; a seek after the first frame renders as usual.
TEST_F(PlayerTest, ASeekRightAfterANewItemIsItsFirstFrame) {
    Player player(dispatcher, options);
    auto item = makeItem(/*withAudio=*/false);
    player.replaceCurrentItem(item);
    std::vector<bool> completions;
    player.seek(sec(1.5), sec(0), sec(0), [&](bool done) { completions.push_back(done); });
    dispatcher.drain();
    EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].time, (MediaTime{45, 30}));
    EXPECT_EQ(completions, (std::vector<bool>{true}));

    player.seek(sec(1.5), sec(0), sec(0), [&](bool done) { completions.push_back(done); });
    player.seek(sec(2.5), sec(0), sec(0), [&](bool done) { completions.push_back(done); });
    dispatcher.drain();
    EXPECT_EQ(completions, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_EQ(sink.shown[1].time, (MediaTime{59, 30}));  // past the end: the last frame
}

TEST_F(PlayerTest, FramesRenderedAheadFollowTheForwardBufferAndNeverOutliveASwap) {
    Player player(dispatcher, options);
    auto item = makeItem();
    item->setPreferredForwardBufferDuration(0.2);
    player.replaceCurrentItem(item);
    dispatcher.drain();

    // Scrubbing renders nothing ahead; a playhead at rest gets the next frames of its forward buffer.
    player.seek(sec(0.5));
    dispatcher.advance(100ms);
    EXPECT_EQ(player.framesRenderedAhead(), 0u);
    dispatcher.advance(200ms);
    EXPECT_GT(player.framesRenderedAhead(), 0u);
    EXPECT_LE(player.framesRenderedAhead(), 6u);
    item->setPreferredForwardBufferDuration(2.0);
    dispatcher.advance(100ms);
    EXPECT_GT(player.framesRenderedAhead(), 6u);

    // Playing shows every frame once, in order.
    const size_t before = sink.shown.size();
    player.play();
    dispatcher.advance(400ms);
    std::vector<MediaTime> played;
    for (size_t i = before; i < sink.shown.size(); ++i)
        played.push_back(sink.shown[i].time);
    ASSERT_FALSE(played.empty());
    for (size_t i = 1; i < played.size(); ++i)
        EXPECT_EQ(played[i], (played[i - 1] + MediaTime{1, 30}));
    EXPECT_GE(played.back(), (MediaTime{26, 30}));

    // After a swap no frame of the old composition is shown.
    player.setVideoComposition(videoWithPip(*item->composition(), 120, 90));
    const size_t swapped = sink.shown.size();
    dispatcher.advance(200ms);
    ASSERT_GT(sink.shown.size(), swapped);
    for (size_t i = swapped; i < sink.shown.size(); ++i) {
        SCOPED_TRACE(sink.shown[i].time.seconds());
        EXPECT_LE(distance(sink.shown[i].bottomRight, kBlue), kTolerance);
    }
}

// A seek back behind frames rendered ahead (a playhead at rest, or playing) shows the frame it lands
// on, and nothing rendered for the later times is shown after it.
TEST_F(PlayerTest, ASeekBackBehindFramesRenderedAheadShowsWhereItLands) {
    Player player(dispatcher, options);
    auto item = makeItem();
    item->setPreferredForwardBufferDuration(0.5);
    player.replaceCurrentItem(item);
    dispatcher.drain();
    const MediaTime landing{9, 30};

    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "at rest");
        player.seek(sec(1.5));
        dispatcher.advance(300ms);
        if (playing) {
            player.play();
            dispatcher.advance(100ms);
        }
        ASSERT_GT(player.framesRenderedAhead(), 0u);
        const size_t before = sink.shown.size();
        player.seek(sec(0.3));
        dispatcher.advance(playing ? 60ms : 300ms);
        ASSERT_GT(sink.shown.size(), before);
        EXPECT_EQ(sink.shown[before].time, landing);
        for (size_t i = before; i < sink.shown.size(); ++i) {
            SCOPED_TRACE(sink.shown[i].time.seconds());
            EXPECT_GE(sink.shown[i].time, landing);
            EXPECT_LT(sink.shown[i].time, (MediaTime{18, 30}));
        }
        if (!playing)
            EXPECT_EQ(sink.shown.back().time, landing);
        player.pause();
        dispatcher.drain();
    }
}

// Frames that take longer to render than they play: the picture moves on at the rate the frames
// are rendered, each shown the newest there is and never before its time, while the sound and the
// time run on as they would; a seek still shows its exact frame. Fast frames are all shown.
TEST_F(PlayerTest, SlowFramesAreDroppedAndThePictureMovesOnAtTheRenderRate) {
    const MediaTime frame{1, 30};
    for (const int renderMs : {10, 40, 70, 120}) {
        SCOPED_TRACE(std::to_string(renderMs) + " ms a frame");
        const dispatch::Duration renderTime = std::chrono::milliseconds(renderMs);
        Player player(dispatcher, options);
        auto plain = makeItem();
        auto video = videoWithPip(*plain->composition(), 0, 0);
        video->filterHandler = [this, renderTime](graphics::Frame rendered, const MediaTime&) {
            dispatcher.elapse(renderTime);
            return rendered;
        };
        player.replaceCurrentItem(std::make_shared<PlayerItem>(plain->composition(), video));
        dispatcher.drain();
        sink.shown.clear();
        lastOutput->clearSamples();

        const dispatch::Duration start = dispatcher.now();
        player.play();
        // Frames keep taking time while they render, so this plays on to near the end of the item.
        dispatcher.advance(1500ms);
        const double played = std::chrono::duration<double>(dispatcher.now() - start).count();
        EXPECT_NEAR(player.currentTime().seconds(), played, 1e-3);
        lastOutput->pump();
        const std::vector<float> heard = lastOutput->samples();
        EXPECT_NEAR(static_cast<double>(heard.size()), played * 48000 * 2, 4);
        EXPECT_NEAR(rms(heard.data() + 4800, heard.size() - 4800), 0.5 / M_SQRT2, 0.02);

        const std::vector<Shown> shown = sink.shown;
        ASSERT_GE(shown.size(), 2u);
        const double renderSeconds = std::chrono::duration<double>(renderTime).count();
        const double expected = played * std::min(30.0, 1 / renderSeconds);
        EXPECT_GE(static_cast<double>(shown.size()), 0.8 * expected);
        EXPECT_LE(static_cast<double>(shown.size()), expected + 1);
        dispatch::Duration lastAt = start;
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(shown[i].time.seconds());
            const MediaTime playhead =
                MediaTime::fromSeconds(std::chrono::duration<double>(shown[i].at - start).count(), 1'000'000);
            EXPECT_LE(shown[i].time, playhead);                                                // never early
            EXPECT_LE((playhead - shown[i].time).seconds(), renderSeconds + frame.seconds());  // never stale
            EXPECT_LE(shown[i].at - lastAt, 2 * renderTime + 34ms);                            // never still
            if (i > 0 && renderTime < 30ms) {
                EXPECT_EQ(shown[i].time, shown[i - 1].time + frame);  // every frame, in order
            } else if (i > 0) {
                EXPECT_GT(shown[i].time, shown[i - 1].time);
            }
            lastAt = shown[i].at;
        }

        player.pause();
        player.seek(sec(1));
        dispatcher.drain();
        EXPECT_EQ(sink.shown.back().time, sec(1));
        sink.shown.clear();
    }
}

TEST_F(PlayerTest, PeriodicObserverRunsOnTheMainQueueWithTheDispatcherClock) {
    Player player(dispatcher, options);
    player.replaceCurrentItem(makeItem(/*withAudio=*/false));
    dispatcher.drain();
    std::vector<MediaTime> times;
    dispatch::TimerHandle observer = player.addPeriodicTimeObserver(250ms, [&](const MediaTime& time) {
        EXPECT_TRUE(dispatcher.mainQueue().isCurrent());
        times.push_back(time);
    });
    player.setRate(2.0);
    dispatcher.advance(500ms);
    player.pause();
    dispatcher.advance(500ms);
    EXPECT_EQ(times, (std::vector<MediaTime>{sec(0.5), sec(1), sec(1), sec(1)}));
    EXPECT_TRUE(devices.empty());  // no audio tracks, no output opened
}

TEST_F(PlayerTest, ItemStatusAndDeviceChanges) {
    Player player(dispatcher, options);
    auto broken = makeItem(true, (*folder / "missing.mov").string());
    player.replaceCurrentItem(broken);
    dispatcher.drain();
    EXPECT_EQ(broken->status(), PlayerItemStatus::Failed);
    ASSERT_TRUE(broken->error().has_value());
    EXPECT_NE(broken->error()->message.find("missing.mov"), std::string::npos);

    auto item = makeItem();
    player.replaceCurrentItem(item);
    dispatcher.drain();
    EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    player.play();
    dispatcher.advance(300ms);
    player.setAudioOutputDevice("alsa_output.usb-headset");
    EXPECT_EQ(player.currentTime(), sec(0.3));  // the playhead survives the new output
    dispatcher.advance(200ms);
    EXPECT_EQ(player.currentTime(), sec(0.5));
    EXPECT_EQ(devices, (std::vector<std::string>{"default", "default", "alsa_output.usb-headset"}));

    player.setVolume(0.5f);
    lastOutput->clearSamples();
    dispatcher.advance(100ms);
    const std::vector<float> half = lastOutput->samples();
    EXPECT_NEAR(rms(half.data(), half.size()), 0.25 / M_SQRT2, 0.02);
}

// The status and rate handlers report on the main queue, after the change, and fall silent once
// removed or once the player is gone.
TEST_F(PlayerTest, StatusAndRateHandlersReportOnTheMainQueue) {
    auto player = std::make_unique<Player>(dispatcher, options);
    std::vector<std::string> events;
    player->setItemStatusHandler([&](const std::shared_ptr<PlayerItem>& item) {
        EXPECT_TRUE(dispatcher.mainQueue().isCurrent());
        events.push_back(item->status() == PlayerItemStatus::Failed ? "failed" : "ready");
    });
    player->setRateHandler([&](double rate) {
        EXPECT_TRUE(dispatcher.mainQueue().isCurrent());
        events.push_back("rate " + std::to_string(static_cast<int>(rate)));
    });

    player->replaceCurrentItem(makeItem(true, (*folder / "missing.mov").string()));
    dispatcher.drain();
    player->replaceCurrentItem(makeItem(/*withAudio=*/false));
    dispatcher.drain();
    player->play();
    player->play();                                                    // no change, no call
    EXPECT_EQ(events, (std::vector<std::string>{"failed", "ready"}));  // nothing before the main queue runs
    dispatcher.advance(2500ms);                                        // plays to the end and pauses there
    player->play();
    player->replaceCurrentItem(makeItem(/*withAudio=*/false));  // a new item pauses
    dispatcher.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"failed", "ready", "rate 1", "rate 0", "rate 1", "rate 0", "ready"}));

    player->setRateHandler({});
    player->play();
    player->pause();
    dispatcher.drain();
    player->setRateHandler([&](double) { events.push_back("after the player"); });
    player->play();  // its report is queued, then the player goes
    player.reset();
    dispatcher.drain();
    EXPECT_EQ(events.size(), 7u);
}

// Frames arrive on the player's render thread; the test thread waits for the one it wants.
class ThreadedSink : public VideoSink {
public:
    void present(const graphics::Frame& frame, const MediaTime& time) override {
        {
            std::lock_guard lock(mutex_);
            shown_.push_back({time, frame.pixel(20, 20), frame.pixel(140, 100)});
        }
        changed_.notify_all();
    }
    // Runs the main loop's tasks while waiting, as the app's event loop would.
    bool waitFor(dispatch::RunLoopMainExecutor& mainLoop, const std::function<bool(const Shown&)>& match) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::unique_lock lock(mutex_);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::any_of(shown_.begin(), shown_.end(), match))
                return true;
            lock.unlock();
            mainLoop.runPending();
            lock.lock();
            changed_.wait_for(lock, 5ms);
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Shown> shown_;
};

// The production dispatcher: rendering on its own thread, ticks from the timer thread and, when a
// sound server answers, the audio pulled on the server's thread, while the main thread seeks, swaps
// and finally destroys the player in the middle of playback.
TEST_F(PlayerTest, PlaysOnRealThreadsAndStopsWhilePlaying) {
    dispatch::RunLoopMainExecutor mainLoop;
    dispatch::RealDispatcher real(mainLoop);
    ThreadedSink threaded;
    PlayerOptions realOptions;
    realOptions.videoSink = &threaded;
    if (audio::PulseAudioOutput::serverAvailable(1000ms))
        realOptions.audioOutputFactory = pulseAudioOutputFactory();
    auto player = std::make_unique<Player>(real, realOptions);
    auto item = makeItem();
    player->replaceCurrentItem(item);
    ASSERT_TRUE(threaded.waitFor(mainLoop, [](const Shown& s) { return s.time == MediaTime::zero(); }));
    EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);

    player->play();
    ASSERT_TRUE(threaded.waitFor(mainLoop, [](const Shown& s) { return s.time >= (MediaTime{3, 30}); }));

    std::atomic<int> completions{0};
    player->seek(sec(1), sec(0), sec(0), [&](bool) { ++completions; });
    player->setVolume(0.5f);
    auto muted = std::make_shared<AudioMix>();
    muted->inputFor(3).volume.setValue(0.0f, MediaTime::zero());
    player->setAudioMix(muted);
    player->setVideoComposition(videoWithPip(*item->composition(), 120, 90));
    ASSERT_TRUE(threaded.waitFor(
        mainLoop, [](const Shown& s) { return s.time >= sec(1) && distance(s.bottomRight, kBlue) <= kTolerance; }));
    EXPECT_GE(player->currentTime(), sec(1));
    EXPECT_TRUE(threaded.waitFor(mainLoop, [&](const Shown&) { return completions == 1; }));

    // Destroyed while frames are being rendered and audio pulled.
    player.reset();
    mainLoop.runPending();
}

}  // namespace
}  // namespace glimra::composition
