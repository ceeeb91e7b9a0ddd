#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <numeric>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "Glimra/capture/remote_camera_take_writer.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/media/asset_probe.h"
#include "platform/media/take_record.h"
#include "platform/media/video_frame_reader.h"
#include "tests/capture/captured_log.h"
#include "tests/remote_camera/discovery_harness.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using remote_camera::FrameSize;

constexpr int kRate = 44100;
// Test pictures carry their number modulo this.
constexpr int kPictureNumbers = 64;

// The engine as the writer sees it: records what the writer tells it.
class FakeEngine : public RemoteCameraTakeEngine {
public:
    void resetFailedTake(const std::string& message, bool stopRemoteBackup, bool stopScreenCapture) override {
        resets.push_back(message + (stopRemoteBackup ? " |backup" : "") + (stopScreenCapture ? " |screen" : ""));
    }
    void remoteCameraRecordingDidFinish(const fs::path& file) override { finished.push_back(file); }
    void noteFragmentsKept(const fs::path& file, std::error_code reason) override {
        keptInFragments.emplace_back(file, reason);
    }
    void setPrimaryRecordingStartWallClock(Instant when) override { wallClock = when; }
    std::optional<fs::path> primaryOutputURL() const override { return primary; }
    std::optional<std::string> pendingRemoteBackupSessionID() const override { return pendingID; }
    void setPendingRemoteBackupSessionID(std::string sessionID) override { pendingID = std::move(sessionID); }
    void addRemoteBackupProxy(const std::string& sessionID, const fs::path& file) override {
        proxies[sessionID] = file;
    }

    std::vector<std::string> resets;
    std::vector<fs::path> finished;
    std::vector<std::pair<fs::path, std::error_code>> keptInFragments;
    std::optional<Instant> wallClock;
    std::optional<fs::path> primary;
    std::optional<std::string> pendingID;
    std::map<std::string, fs::path> proxies;
};

std::vector<float> tone(int frames, int64_t firstSample) {
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * double(firstSample + i) / kRate));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    return samples;
}

std::vector<int> frameNumbersOf(const fs::path& path) {
    std::vector<int> numbers;
    auto reader = media::VideoFrameReader::open(path.string());
    if (!reader)
        return numbers;
    while (auto frame = (*reader)->next())
        numbers.push_back(testing::frameIndexOf(*frame));
    return numbers;
}

class RemoteCameraTakeWriterTest : public testing::DiscoveryHarness {
protected:
    void SetUp() override {
        remote_camera::ReceiverOptions options;
        folder_ = testing::makeTempFolder("remote_take");
        options.temporaryFolder = folder_;
        options.backupsFolder = folder_ / "Backups";
        auto receiver = remote_camera::CameraStreamReceiver::make(dispatcher_, options);
        source_ = remote_camera::RemoteCameraSource::make(dispatcher_, receiver, makeDiscovery());
        writer_ = std::make_unique<RemoteCameraTakeWriter>(dispatcher_, engine_, microphone_);
    }

    void TearDown() override {
        writer_.reset();
        source_->stopRemoteCamera();
        dispatcher_.drain();
        DiscoveryHarness::TearDown();
    }

    // Starts a take and waits until its writer is made (off the calling thread) or the take failed.
    void start(const fs::path& output, FrameSize resolution, model::ExportFormat format = model::ExportFormat::mov) {
        engine_.primary = output;
        const size_t resets = engine_.resets.size();
        writer_->startRemoteCameraRecording(output, source_, resolution, format);
        ASSERT_TRUE(pump([&] {
            return writer_->isReadyForMoreMediaData(media::TrackKind::Video) || engine_.resets.size() > resets;
        }));
    }

    // Frame `index` of the test pictures at its time on a 30 fps clock, offered once the writer can
    // take it, as the decoder does when it keeps up.
    void offerFrame(int index, int width = 160, int height = 120, int configuredWidth = 160,
                    int configuredHeight = 120) {
        graphics::Frame frame = testing::makeTestFrame(width, height, index);
        frame.setPresentationTime({index, 30});
        while (!writer_->isReadyForMoreMediaData(media::TrackKind::Video))
            std::this_thread::yield();
        writer_->appendRemoteCameraFrame(frame, configuredWidth, configuredHeight);
    }

    // Sound for the span of frame `index`, as the microphone's reading thread hands it over.
    void offerSound(int index) {
        const int64_t first = int64_t(index) * kRate / 30;
        const int frames = static_cast<int>(int64_t(index + 1) * kRate / 30 - first);
        const auto samples = tone(frames, first);
        while (writer_->remoteSessionStarted() && !writer_->isReadyForMoreMediaData(media::TrackKind::Audio))
            std::this_thread::yield();
        microphone_->deliverAudio(samples.data(), frames, kRate, 2, {first, kRate});
    }

    // Connects the phone and waits until its size is known and its first picture decoded, so that
    // this picture cannot reach a take started later.
    void connectPhone(testing::TestPhonePeer& phone) {
        source_->start();
        ASSERT_TRUE(pump([&] { return source_->peerDiscovery().isAdvertising().value(); }));
        ASSERT_FALSE(phone.connect(*source_->peerDiscovery().port()));
        ASSERT_FALSE(phone.sendCameraInfo());
        ASSERT_TRUE(pump([&] { return source_->isActive().value(); }));
        ASSERT_FALSE(phone.sendVideo(1));
        ASSERT_TRUE(pump([&] {
            dispatcher_.advance(remote_camera::RemoteCameraSource::kWatchdogInterval);
            return source_->resolution().value().width == phone.width();
        }));
        // The size is known from the stream's parameters before its first picture is decoded.
        ASSERT_TRUE(
            pump([&] { return testing::frameIndexOf(source_->latestDecodedFrame()) == phone.nextFrameIndex() - 1; }));
    }

    void stopAndWait() {
        const size_t before = engine_.finished.size() + engine_.resets.size();
        writer_->stopRemoteCameraRecording();
        ASSERT_TRUE(pump([&] { return engine_.finished.size() + engine_.resets.size() > before; }));
    }

    fs::path folder_;
    FakeEngine engine_;
    std::shared_ptr<AudioDataOutput> microphone_ = std::make_shared<AudioDataOutput>();
    std::shared_ptr<remote_camera::RemoteCameraSource> source_;
    std::unique_ptr<RemoteCameraTakeWriter> writer_;
};

TEST(RemoteCameraTakeRulesTest, StatusTextsAndTakeSizes) {
    EXPECT_EQ(writerStatusText(std::nullopt), "writer never started");
    EXPECT_EQ(writerStatusText(media::WriterStatus::Writing), "writer still writing");
    EXPECT_EQ(writerStatusText(media::WriterStatus::Completed), "writer completed without output");
    EXPECT_EQ(writerStatusText(media::WriterStatus::Failed), "writer failed");
    EXPECT_EQ(writerStatusText(media::WriterStatus::Cancelled), "writer was cancelled");
    EXPECT_EQ(remoteTakeSize({1920.7, 1080.2}), (media::PixelSize{1920, 1080}));
    EXPECT_EQ(remoteTakeSize({0, 720}), (media::PixelSize{1080, 720}));
    EXPECT_EQ(remoteTakeSize({}), (media::PixelSize{1080, 1920}));
}

TEST_F(RemoteCameraTakeWriterTest, WritesFromTheFirstFrameWithSoundFromThenOn) {
    const fs::path output = folder_ / "clip_take1.mov";
    testing::writeTextFile(output, "left over from an earlier attempt");
    CapturedLog log;
    // The phone's size is not known yet: the file takes the first frame's.
    start(output, {}, model::ExportFormat::mp4);
    ASSERT_TRUE(writer_->isWriting());
    EXPECT_TRUE(engine_.resets.empty());

    // Half a second of sound before the first frame is not part of the take.
    const auto before = tone(kRate / 2, -kRate / 2);
    microphone_->deliverAudio(before.data(), kRate / 2, kRate, 2, {-kRate / 2, kRate});
    EXPECT_FALSE(writer_->remoteSessionStarted());
    for (int i = 0; i < 30; ++i) {
        offerFrame(i, 160, 120, 1080, 1920);
        offerSound(i);
    }
    EXPECT_TRUE(writer_->remoteSessionStarted());
    stopAndWait();
    EXPECT_EQ(engine_.resets, std::vector<std::string>{});
    EXPECT_EQ(engine_.finished, std::vector<fs::path>{output});
    EXPECT_TRUE(engine_.wallClock.has_value());
    EXPECT_FALSE(writer_->isWriting());

    // A new upper-case session identifier, and its streamed file.
    ASSERT_TRUE(engine_.pendingID);
    EXPECT_TRUE(Uuid::parse(*engine_.pendingID));
    EXPECT_EQ(*engine_.pendingID, Uuid::parse(*engine_.pendingID)->string());
    EXPECT_EQ(engine_.proxies.at(*engine_.pendingID), output);

    const auto probed = media::probeAsset(output.string());
    ASSERT_TRUE(probed);
    EXPECT_EQ(testing::majorBrand(output), "isom");
    const media::TrackInfo* video = probed->firstTrack(media::TrackKind::Video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->naturalSize, (media::PixelSize{160, 120}));
    const media::TrackInfo* audio = probed->firstTrack(media::TrackKind::Audio);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, kRate);
    EXPECT_EQ(audio->channels, 2);
    // The file starts at the first frame, and so does its sound.
    std::vector<int> expected(30);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(frameNumbersOf(output), expected);
    EXPECT_NEAR(probed->duration.seconds(), 1.0, 0.1);
    EXPECT_NEAR(audio->duration.seconds(), 1.0, 0.1);

    EXPECT_EQ(log.count("🎙️ Audio input added to remote camera writer"), 1u);
    EXPECT_EQ(log.count("📱 Requested GlimraCam local backup session " + *engine_.pendingID), 1u);
    EXPECT_EQ(log.count("🔴 Remote camera recording started to: clip_take1.mov"), 1u);
    EXPECT_EQ(log.count("⏱️ SYNC: Camera first frame written at wallClock="), 1u);
    EXPECT_EQ(log.count("📹 First remote frame: 160x120, writer configured: 1080x1920"), 1u);
    EXPECT_EQ(log.count("⚠️ DIMENSION MISMATCH: frame 160x120 ≠ writer 1080x1920"), 1u);
    EXPECT_EQ(log.count("✅ Remote camera recording saved: clip_take1.mov"), 1u);
    EXPECT_EQ(log.count("⏱️ Duration [Primary Remote]: loaded=1.0"), 1u);
}

TEST_F(RemoteCameraTakeWriterTest, AKnownSizeStaysAndOtherFramesAreScaledToIt) {
    const fs::path output = folder_ / "clip_take2.mov";
    CapturedLog log;
    start(output, {96, 64});
    for (int i = 0; i < 6; ++i)
        offerFrame(i, 160, 120, 96, 64);
    stopAndWait();
    ASSERT_EQ(engine_.finished, std::vector<fs::path>{output});
    EXPECT_EQ(testing::majorBrand(output), "qt  ");
    const auto probed = media::probeAsset(output.string());
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->firstTrack(media::TrackKind::Video)->naturalSize, (media::PixelSize{96, 64}));
    EXPECT_EQ(log.count("⚠️ DIMENSION MISMATCH: frame 160x120 ≠ writer 96x64"), 1u);
}

// A take abandoned while its writer is still being made (its disk slow: here another program holds
// the record of takes being written), the writer then destroyed as a quit destroys it: the take's
// file goes once it is made, although the writer and its queue are gone by then.
TEST_F(RemoteCameraTakeWriterTest, ATakeAbandonedWhileItsFileIsMadeLeavesNoFileWhateverGoesFirst) {
    dispatch::RunLoopMainExecutor executor;
    dispatch::RealDispatcher dispatcher(executor);
    auto writer = std::make_unique<RemoteCameraTakeWriter>(dispatcher, engine_, microphone_);
    const fs::path recordLock = media::TakeRecord::shared().folder() / "takes.lock";
    fs::create_directories(recordLock.parent_path());
    const int held = ::open(recordLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const fs::path output = folder_ / "abandoned.mov";
    engine_.primary = output;
    writer->startRemoteCameraRecording(output, source_, {160, 120}, model::ExportFormat::mov);
    writer->cancelRemoteCameraRecording();  // its caller would remove the file now: there is none yet
    EXPECT_FALSE(fs::exists(output));

    auto destroying = std::async(std::launch::async, [&] { writer.reset(); });
    // The fault shows where the writer and its queue go before the file is made; it is let go in
    // any case.
    (void)destroying.wait_for(std::chrono::milliseconds(200));
    ::close(held);
    destroying.get();
    EXPECT_FALSE(fs::exists(output)) << "the abandoned take's file stayed";
    EXPECT_TRUE(engine_.resets.empty());
}

// The take's first picture arrived 0.3 s before it reached the writer, and the writer was still
// being made then: the pictures and sound that come meanwhile go into the file, and the take starts
// when that first picture was taken, not when it was written.
TEST_F(RemoteCameraTakeWriterTest, WhatComesWhileTheWriterIsMadeIsKeptAndTheTakeStartsAtItsFirstPicture) {
    dispatcher_.advance(std::chrono::seconds(10));
    const double now = std::chrono::duration<double>(dispatcher_.now()).count();
    const fs::path output = folder_ / "held_take1.mov";
    engine_.primary = output;
    writer_->startRemoteCameraRecording(output, source_, {160, 120}, model::ExportFormat::mov);
    const auto stamp = [&](int index) { return MediaTime::fromSeconds(now - 0.3 + index / 30.0, kRate); };
    const auto offer = [&](int index) {
        graphics::Frame frame = testing::makeTestFrame(160, 120, index);
        frame.setPresentationTime(stamp(index));
        writer_->appendRemoteCameraFrame(frame, 160, 120);
        const auto samples = tone(kRate / 30, int64_t(index) * kRate / 30);
        microphone_->deliverAudio(samples.data(), kRate / 30, kRate, 2, stamp(index));
    };
    const Instant before = Instant::now();
    offer(0);
    const Instant after = Instant::now();
    for (int i = 1; i < 9; ++i)
        offer(i);
    EXPECT_FALSE(writer_->isReadyForMoreMediaData(media::TrackKind::Video)) << "the writer was made already";
    ASSERT_TRUE(pump([&] { return writer_->isReadyForMoreMediaData(media::TrackKind::Video); }));
    for (int i = 9; i < 15; ++i)
        offer(i);
    stopAndWait();
    ASSERT_EQ(engine_.finished, std::vector<fs::path>{output});

    ASSERT_TRUE(engine_.wallClock);
    const auto early = std::chrono::milliseconds(300);
    EXPECT_GE(*engine_.wallClock, before - early);
    EXPECT_LE(*engine_.wallClock, after - early);
    std::vector<int> expected(15);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(frameNumbersOf(output), expected);
    const auto probed = media::probeAsset(output.string());
    ASSERT_TRUE(probed);
    const media::TrackInfo* audio = probed->firstTrack(media::TrackKind::Audio);
    ASSERT_TRUE(audio);
    EXPECT_NEAR(audio->duration.seconds(), 0.5, 0.05);
}

// A first picture whose time cannot be a live picture's starts the take when it arrived, and says so.
TEST_F(RemoteCameraTakeWriterTest, AFirstPictureWithAnUnbelievableTimeStartsTheTakeOnArrival) {
    dispatcher_.advance(std::chrono::seconds(100));
    const double now = std::chrono::duration<double>(dispatcher_.now()).count();
    struct Case {
        const char* name;
        MediaTime stamp;
        double believedAge;  // seconds before its arrival; negative: not believed
        const char* line;
    };
    const Case cases[] = {
        {"no time", MediaTime::invalid(), -1, "it has no capture time"},
        {"ahead", MediaTime::fromSeconds(now + 5), -1, "its capture time is 5.000 s ahead of the clock"},
        {"an hour old", MediaTime::fromSeconds(now - 3600), -1, "its capture time is 3600.000 s old"},
        {"from before the clock began", MediaTime::fromSeconds(-1e9), -1, "s old"},
        {"late but live", MediaTime::fromSeconds(now - 1.2), 1.2, nullptr},
    };
    int take = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        engine_.wallClock.reset();
        start(folder_ / ("stamped" + std::to_string(++take) + ".mov"), {160, 120});
        graphics::Frame frame = testing::makeTestFrame(160, 120, 0);
        frame.setPresentationTime(c.stamp);
        const Instant before = Instant::now();
        writer_->appendRemoteCameraFrame(frame, 160, 120);
        const Instant after = Instant::now();
        writer_->cancelRemoteCameraRecording();
        ASSERT_TRUE(pump([&] { return engine_.wallClock.has_value(); }));
        const auto age = std::chrono::duration_cast<Instant::Clock::duration>(
            std::chrono::duration<double>(std::max(c.believedAge, 0.0)));
        EXPECT_GE(*engine_.wallClock, before - age);
        EXPECT_LE(*engine_.wallClock, after - age);
        const std::string doubt = "The remote camera's first frame is taken as captured on arrival: ";
        EXPECT_EQ(log.count(doubt), c.line ? 1u : 0u);
        if (c.line)
            EXPECT_EQ(log.count(c.line), 1u);
    }
}

// A stop followed at once by the writer's end, as a quit or a closed window brings it: the work the
// stop left to the take's queue is dropped with that queue, and the take is completed all the same,
// also where its writer was still being made.
TEST_F(RemoteCameraTakeWriterTest, AStopFollowedAtOnceByTheWritersEndStillCompletesTheTake) {
    testing::TestPhonePeer phone(160, 120);
    ASSERT_NO_FATAL_FAILURE(connectPhone(phone));

    const auto expectCompleted = [&](const fs::path& output, const std::vector<int>& numbers) {
        std::ifstream in(output, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("moov"), std::string::npos);
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "the file was not completed";
        EXPECT_EQ(bytes.find("moof"), std::string::npos) << "the file was left in fragments";
        EXPECT_EQ(frameNumbersOf(output), numbers);
    };
    {
        SCOPED_TRACE("pictures from the phone, written");
        const fs::path output = folder_ / "quit_take1.mov";
        start(output, source_->resolution().value());
        std::vector<int> sent;
        for (int i = 0; i < 10; ++i) {
            sent.push_back(phone.nextFrameIndex());
            dispatcher_.advance(std::chrono::milliseconds(33));
            ASSERT_FALSE(phone.sendVideo(1));
            ASSERT_TRUE(pump([&] { return testing::frameIndexOf(source_->latestDecodedFrame()) == sent.back(); }));
        }
        writer_->stopRemoteCameraRecording();
        writer_.reset();
        dispatcher_.drain();
        const std::vector<int> numbers = frameNumbersOf(output);
        ASSERT_EQ(numbers.size(), sent.size()) << ::testing::PrintToString(numbers);
        expectCompleted(output, numbers);
        EXPECT_EQ(numbers.front(), sent.front());
    }
    // Pictures that come while the writer is made (on `dispatcher`'s queue), then the stop and the
    // writer's end at once.
    const auto heldThenEnded = [&](dispatch::Dispatcher& dispatcher, const fs::path& output) {
        auto writer = std::make_unique<RemoteCameraTakeWriter>(dispatcher, engine_, microphone_);
        engine_.primary = output;
        writer->startRemoteCameraRecording(output, source_, {160, 120}, model::ExportFormat::mov);
        for (int i = 0; i < 5; ++i) {
            graphics::Frame frame = testing::makeTestFrame(160, 120, i);
            frame.setPresentationTime(MediaTime::fromSeconds(i / 30.0));
            writer->appendRemoteCameraFrame(frame, 160, 120);
        }
        writer->stopRemoteCameraRecording();
        writer.reset();
    };
    {
        SCOPED_TRACE("pictures held while the writer was made");
        heldThenEnded(dispatcher_, folder_ / "quit_take2.mov");
        dispatcher_.drain();
        expectCompleted(folder_ / "quit_take2.mov", {0, 1, 2, 3, 4});
    }
    {
        SCOPED_TRACE("the take's queue on a thread of its own");
        dispatch::RunLoopMainExecutor executor;
        dispatch::RealDispatcher dispatcher(executor);
        heldThenEnded(dispatcher, folder_ / "quit_take3.mov");
        expectCompleted(folder_ / "quit_take3.mov", {0, 1, 2, 3, 4});
    }
    EXPECT_TRUE(engine_.resets.empty()) << engine_.resets.front();
}

TEST_F(RemoteCameraTakeWriterTest, FailuresResetTheTakeWithTheirMessages) {
    // A folder in the way of the file.
    fs::create_directory(folder_ / "blocked.mov");
    start(folder_ / "blocked.mov", {160, 120});
    ASSERT_EQ(engine_.resets.size(), 1u);
    EXPECT_EQ(engine_.resets[0].rfind("Failed to start remote camera recording: a folder is in the way", 0), 0u);
    EXPECT_NE(engine_.resets[0].find(" |backup |screen"), std::string::npos);
    EXPECT_FALSE(writer_->isWriting());

    // A folder that is not there.
    start(folder_ / "missing" / "take.mov", {160, 120});
    ASSERT_EQ(engine_.resets.size(), 2u);
    EXPECT_EQ(engine_.resets[1], std::string("Failed to start remote camera recording: ") +
                                     media::errorText(media::MediaError::WriteFailed) + " |backup |screen");

    // No frame ever came for a phone of unknown size: nothing to complete.
    CapturedLog log;
    start(folder_ / "empty.mov", {});
    stopAndWait();
    ASSERT_EQ(engine_.resets.size(), 3u);
    EXPECT_EQ(engine_.resets[2], std::string("Remote camera recording failed: ") +
                                     media::errorText(media::MediaError::InvalidArgument) + " |backup");
    EXPECT_EQ(log.count("❌ Remote camera recording failed: InvalidArgument"), 1u);

    // A second stop finds no writer.
    writer_->stopRemoteCameraRecording();
    ASSERT_EQ(engine_.resets.size(), 4u);
    EXPECT_EQ(engine_.resets[3], "Remote camera recording failed: recorder was not ready |backup");
    EXPECT_TRUE(engine_.finished.empty());
}

TEST_F(RemoteCameraTakeWriterTest, ThePhoneRecordsAFreshBackupSessionPerTakeAndItsFramesAreWrittenInOrder) {
    testing::TestPhonePeer phone(160, 120);
    ASSERT_NO_FATAL_FAILURE(connectPhone(phone));

    std::vector<std::string> sessions;
    for (int take = 1; take <= 2; ++take) {
        SCOPED_TRACE(take);
        const fs::path output = folder_ / ("phone_take" + std::to_string(take) + ".mov");
        start(output, source_->resolution().value());
        const std::string session = *engine_.pendingID;
        sessions.push_back(session);
        ASSERT_TRUE(pump([&] { return phone.commands().size() == size_t(2 * take - 1); }));
        EXPECT_EQ(phone.commands().back(),
                  (remote_camera::ControlCommand{.type = "start_local_backup", .sessionID = session}));
        // Pictures through the source, each decoded at its own time on the test clock.
        const int first = phone.nextFrameIndex();
        for (int i = 0; i < 10; ++i) {
            dispatcher_.advance(std::chrono::milliseconds(33));
            ASSERT_FALSE(phone.sendVideo(1));
            ASSERT_TRUE(pump([&] { return testing::frameIndexOf(source_->latestDecodedFrame()) == first + i; }));
        }
        stopAndWait();
        ASSERT_EQ(engine_.finished.size(), size_t(take));
        ASSERT_TRUE(pump([&] { return phone.commands().size() == size_t(2 * take); }));
        EXPECT_EQ(phone.commands().back(),
                  (remote_camera::ControlCommand{.type = "stop_local_backup", .sessionID = session}));
        // The pictures went through two lossy encodings, so a number is read one low now and then
        // (the last one too: four grey levels tell two numbers apart); the first is exact, every
        // other one is its own or the one before, and none comes out of order.
        const std::vector<int> numbers = frameNumbersOf(output);
        ASSERT_EQ(numbers.size(), 10u) << ::testing::PrintToString(numbers);
        EXPECT_EQ(numbers.front(), first);
        for (size_t i = 1; i < numbers.size(); ++i) {
            EXPECT_GE(numbers[i], first + int(i) - 1) << i;
            EXPECT_LE(numbers[i], first + int(i)) << i;
        }
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    }
    EXPECT_NE(sessions[0], sessions[1]);
}

TEST_F(RemoteCameraTakeWriterTest, ThreeLiveSecondsOfThePhoneWithAToneFromTheMicrophone) {
    // The test clock follows the monotonic clock, which stamps the microphone's sound too.
    const auto realNow = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
    dispatcher_.advanceTo(realNow());
    const auto livePump = [&](auto predicate) {
        return pump([&] {
            dispatcher_.advanceTo(realNow());
            return predicate();
        });
    };
    CaptureSession session;
    auto microphone = CaptureDeviceInput::make(makeTestMicrophone("Test Tone"));
    ASSERT_TRUE(microphone) << microphone.error().message;
    session.addInput(*microphone);
    session.addOutput(microphone_);
    session.startRunning();

    source_->start();
    ASSERT_TRUE(livePump([&] { return source_->peerDiscovery().isAdvertising().value(); }));
    testing::TestPhonePeer phone(160, 120);
    ASSERT_FALSE(phone.connect(*source_->peerDiscovery().port()));
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_TRUE(livePump([&] { return source_->isActive().value(); }));
    ASSERT_FALSE(phone.sendVideo(1));
    ASSERT_TRUE(livePump([&] { return static_cast<bool>(source_->latestDecodedFrame()); }));
    const int first = phone.nextFrameIndex();

    const fs::path output = folder_ / "live_take1.mov";
    // The phone's pictures are stamped with the test clock as they arrive, and the clock moves only
    // while pumping: it is moved on once the start is done, so the take's first picture, sent after
    // that, carries a time no earlier than the take's, however long the start takes on a busy machine.
    start(output, {160, 120});
    dispatcher_.advanceTo(realNow());
    const auto seconds = [](dispatch::Duration d) { return std::chrono::duration<double>(d).count(); };
    const double startedAt = seconds(dispatcher_.now());
    // Each picture takes the test clock's time somewhere between its send and the pump that sees it
    // decoded: the first picture's and the last one's windows bound what the movie spans.
    double firstSentAt = 0, firstSeenAt = 0, lastSentAt = 0, lastSeenAt = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
        lastSentAt = seconds(dispatcher_.now());
        ASSERT_FALSE(phone.sendVideo(1));
        ++sent;
        ASSERT_TRUE(livePump([&] {
            return testing::frameIndexOf(source_->latestDecodedFrame()) == (first + sent - 1) % kPictureNumbers;
        }));
        lastSeenAt = seconds(dispatcher_.now());
        if (sent == 1) {
            firstSentAt = lastSentAt;
            firstSeenAt = lastSeenAt;
        }
        ASSERT_TRUE(livePump([&] { return std::chrono::steady_clock::now() >= next; }));
    }
    writer_->stopRemoteCameraRecording();
    ASSERT_TRUE(livePump([&] { return !engine_.finished.empty() || !engine_.resets.empty(); }));
    session.stopRunning();
    ASSERT_EQ(engine_.finished, std::vector<fs::path>{output});

    const auto probed = media::probeAsset(output.string());
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->firstTrack(media::TrackKind::Video)->naturalSize, (media::PixelSize{160, 120}));
    // The movie holds every picture delivered, from the first to the last, and starts no earlier than the take;
    // how long the start and the stop took on a busy machine is not in it.
    const double pictures = probed->firstTrack(media::TrackKind::Video)->duration.seconds();
    EXPECT_GE(pictures, lastSentAt - firstSeenAt) << "first picture " << firstSentAt << "-" << firstSeenAt;
    EXPECT_LE(pictures, lastSeenAt - startedAt + 0.1);
    const media::TrackInfo* audio = probed->firstTrack(media::TrackKind::Audio);
    ASSERT_TRUE(audio);
    // Sound for most of the take and none before its first frame. How soon the stand-in microphone's
    // first block arrives varies with the machine's load, so the exact start is left to the test fed
    // by hand.
    EXPECT_GT(audio->duration.seconds(), probed->duration.seconds() / 2);
    EXPECT_LE(audio->duration.seconds(), probed->duration.seconds() + 0.1);
    // In order: each picture's number a step or two on from the one before (two where one was read low).
    const std::vector<int> numbers = frameNumbersOf(output);
    EXPECT_GE(numbers.size(), size_t(sent) - 2);
    for (size_t i = 1; i < numbers.size(); ++i) {
        const int step = (numbers[i] - numbers[i - 1] + kPictureNumbers) % kPictureNumbers;
        EXPECT_LE(step, 2) << i;
    }
}

}  // namespace
}  // namespace glimra::capture
