#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/capture/screen_capture_output.h"
#include "platform/capture/capture_outputs.h"
#include "platform/media/asset_probe.h"
#include "platform/media/take_record.h"
#include "platform/media/video_frame_reader.h"
#include "tests/capture/captured_log.h"
#include "tests/support/held_take_record.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using model::VideoQuality;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A screen sample stamped `offset` seconds after `base` on the monotonic clock.
ScreenSample screenSample(MediaTime base, double offset, bool withImage = true) {
    ScreenSample sample;
    sample.type = ScreenSampleType::screen;
    sample.presentationTime = base + MediaTime::fromSeconds(offset, 1'000'000);
    if (withImage) {
        sample.image = graphics::Frame::allocate(kWidth, kHeight);
        sample.image.fill(0xFF2060C0);
    }
    return sample;
}

ScreenSample audioSample(MediaTime base, double offset, double seconds) {
    ScreenSample sample;
    sample.type = ScreenSampleType::audio;
    sample.presentationTime = base + MediaTime::fromSeconds(offset, 1'000'000);
    sample.sampleRate = 48000;
    sample.channels = 2;
    sample.audioFrames = int(seconds * 48000);
    sample.audio.assign(size_t(sample.audioFrames) * 2, 0.25f);
    return sample;
}

int frameCount(const fs::path& path) {
    auto reader = media::VideoFrameReader::open(path.string());
    if (!reader)
        return -1;
    int count = 0;
    while ((*reader)->next().ok())
        ++count;
    return count;
}

TEST(ScreenCaptureOutputTest, StartsAtTheFirstPictureAndRepeatsItAtTheStop) {
    const fs::path path = testing::makeTempFolder("output") / "take1_screen.MP4";
    ScreenCaptureOutput output(path.string());
    ASSERT_TRUE(output.setupAssetWriter(path.string(), kWidth, kHeight, VideoQuality::hd720, true).ok());
    int firstFrames = 0;
    output.setOnFirstFrameWritten([&](Instant) { ++firstFrames; });

    const MediaTime base = ScreenStream::monotonicNow();
    output.handleSample(audioSample(base, -0.5, 0.5));  // before the first picture: dropped
    output.handleSample(screenSample(base, 0));
    output.handleSample(audioSample(base, 0, 0.3));
    output.handleSample(screenSample(base, 0.1));
    EXPECT_EQ(firstFrames, 1);
    ASSERT_TRUE(output.firstFrameWallClock().has_value());

    const CapturedLog log;
    // The screen then stays still until a stop 0.8 s after the first picture.
    ASSERT_EQ(output.finishWriting(base + MediaTime::fromSeconds(0.8, 1'000'000)), path.string());
    EXPECT_EQ(log.count("⏱️ SYNC: Extending static screen tail by 0.700s"), 1u);

    EXPECT_EQ(testing::majorBrand(path), "isom");  // "MP4" in capitals still makes an MPEG-4 file
    const auto asset = media::probeAsset(path.string());
    ASSERT_TRUE(asset.ok());
    const media::TrackInfo* video = asset->firstTrack(media::TrackKind::Video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_NEAR(asset->duration.seconds(), 0.8, 0.05);
    const media::TrackInfo* audio = asset->firstTrack(media::TrackKind::Audio);
    ASSERT_NE(audio, nullptr);
    EXPECT_LT(audio->duration.seconds(), 0.45);  // only the sound after the first picture
}

// A screen take plays while it is written, so that a crash keeps what came before: its picture
// and sound are in the file a moment after they were handed over, long before the stop.
TEST(ScreenCaptureOutputTest, TheTakePlaysWhileItIsWritten) {
    const fs::path path = testing::makeTempFolder("output") / "take1_screen.mov";
    ScreenCaptureOutput output(path.string());
    ASSERT_TRUE(output.setupAssetWriter(path.string(), kWidth, kHeight, VideoQuality::hd720, true).ok());
    const MediaTime base = ScreenStream::monotonicNow();
    for (int i = 0; i < 90; ++i) {
        // Handed over as fast as the writer takes them, as a moving screen gives them.
        while (!output.wantsPicture())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        output.handleSample(screenSample(base, i / 30.0));
        output.handleSample(audioSample(base, i / 30.0, 1 / 30.0));
    }
    // The writer goes on on its threads: the file shows the first second once it is written.
    std::optional<media::AssetInfo> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto info = media::probeAsset(path.string());
            info && info->firstTrack(media::TrackKind::Video) && info->firstTrack(media::TrackKind::Audio) &&
            info->firstTrack(media::TrackKind::Video)->duration.seconds() >= 1) {
            seen = std::move(info.value());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(seen) << "nothing of the take plays before the stop";
    EXPECT_GE(seen->firstTrack(media::TrackKind::Audio)->duration.seconds(), 0.9);
    EXPECT_GE(frameCount(path), 30);

    ASSERT_EQ(output.finishWriting(base + MediaTime::fromSeconds(3, 1'000'000)), path.string());
    EXPECT_EQ(frameCount(path), 91);  // with the picture repeated at the stop
}

// A take on a disk that keeps its file waiting (the record's lock held, as a slow disk holds its
// synced writes): the writer is made without waiting for it, and every picture from the first goes
// into the file at its own time, however long the take ran before the file was ready or was
// stopped meanwhile; the take starts when its first picture was taken.
TEST(ScreenCaptureOutputTest, PicturesThatComeWhileTheFileIsMadeGoIntoItWhole) {
    const fs::path folder = testing::makeTempFolder("output");
    constexpr int kRate = 60;
    constexpr int kAfterwards = 15;  // pictures taken once the file is ready
    for (const testing::WaitingFileCase& test : testing::kWaitingFileCases) {
        const std::string name = test.name();
        SCOPED_TRACE(name);
        const fs::path path = folder / (name + "_screen.mov");
        ScreenCaptureOutput output(path.string());
        std::optional<Instant> started;
        output.setOnFirstFrameWritten([&](Instant at) { started = at; });
        std::optional<testing::TakeRecordHeld> held(std::in_place);
        auto setUp = std::async(std::launch::async, [&] {
            return output.setupAssetWriter(path.string(), 160, 120, VideoQuality::hd720, false).ok();
        });
        if (setUp.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            held.reset();
            FAIL() << "the writer waited for the take's file";
        }
        ASSERT_TRUE(setUp.get());

        const MediaTime base = ScreenStream::monotonicNow();
        const auto deliver = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                while (!output.wantsPicture())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ScreenSample sample = screenSample(base, double(i) / kRate);
                sample.image = testing::makeTestFrame(160, 120, i);
                output.handleSample(sample);
            }
        };
        const int waiting = static_cast<int>(std::lround(test.waitingSeconds * kRate));
        const int pictures = test.stoppedFirst ? waiting : waiting + kAfterwards;
        // Stopped as the last picture ends: its tail repeats it there.
        const MediaTime stop = base + MediaTime::fromSeconds(double(pictures) / kRate, 1'000'000);
        deliver(0, waiting);
        std::optional<std::string> finished;
        if (test.stoppedFirst) {
            auto finishing = std::async(std::launch::async, [&] { return output.finishWriting(stop); });
            held.reset();
            finished = finishing.get();
        } else {
            held.reset();
            // Recorded on once the take is in the record with its file.
            const auto recorded = [&] {
                const auto takes = media::TakeRecord::shared().takes();
                return takes && takes->size() == 1 &&
                       takes->front().file.sameFileAs(media::FileIdentity::ofRegularFile(path.string()));
            };
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!recorded() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(recorded());
            deliver(waiting, pictures);
            finished = output.finishWriting(stop);
        }
        ASSERT_EQ(finished, path.string());
        EXPECT_EQ(output.framesDropped(), 0);

        ASSERT_TRUE(started);
        EXPECT_LT(std::abs(std::chrono::duration<double>(*started - captureWallClock(base)).count()), 0.005);
        const auto [numbers, first] = testing::picturesInFile(path);
        std::vector<int> expected;
        for (int i = 0; i < pictures; ++i)
            expected.push_back(i % 64);           // the strip counts pictures modulo 64
        expected.push_back((pictures - 1) % 64);  // the tail
        EXPECT_EQ(numbers, expected) << "pictures were lost";
        ASSERT_TRUE(first);
        EXPECT_NEAR(first->seconds(), 0, 1e-3) << "the file does not start with its first picture";
        const auto asset = media::probeAsset(path.string());
        ASSERT_TRUE(asset.ok());
        EXPECT_NEAR(asset->duration.seconds(), double(pictures + 1) / kRate, 0.05);
        EXPECT_TRUE(media::TakeRecord::shared().takes()->empty());
    }
}

// The screen's stream starts before its writer is made: what it gives meanwhile is held and goes
// into the file in order, at its own times, once the writer is made; the take starts with the
// first picture. A stop asked for meanwhile ends the take there: what came after it is left off.
TEST(ScreenCaptureOutputTest, WhatComesBeforeTheWriterIsMadeGoesIntoTheFileInOrderAtItsOwnTimes) {
    const fs::path folder = testing::makeTempFolder("output");
    constexpr int kRate = 60;
    struct Case {
        const char* name;
        int held;          // pictures (each with its sound) before the writer is made
        int afterwards;    // and once it is
        double stopAfter;  // pictures' time when the stop was asked for
    };
    const Case cases[] = {
        {"recorded on", 30, 15, 45},
        {"stopped while the writer was made", 40, 0, 24.5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path path = folder / (std::string(test.name) + ".mov");
        ScreenCaptureOutput output(path.string());
        std::vector<std::pair<Instant, std::thread::id>> started;
        output.setOnFirstFrameWritten([&](Instant at) { started.emplace_back(at, std::this_thread::get_id()); });
        const MediaTime base = ScreenStream::monotonicNow();
        const auto deliver = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                ASSERT_TRUE(output.wantsPicture());
                ScreenSample sample = screenSample(base, double(i) / kRate);
                sample.image = testing::makeTestFrame(160, 120, i);
                output.handleSample(sample);
                output.handleSample(audioSample(base, double(i) / kRate, 1.0 / kRate));
            }
        };
        output.handleSample(audioSample(base, -0.5, 0.5));  // before the first picture: not in the take
        std::thread capture([&] { deliver(0, test.held); });
        capture.join();
        EXPECT_TRUE(started.empty());
        const MediaTime stop = base + MediaTime::fromSeconds(test.stopAfter / kRate, 1'000'000);
        if (test.afterwards == 0)
            output.endAt(stop);  // the stop comes before the writer is made
        ASSERT_TRUE(output.setupAssetWriter(path.string(), 160, 120, VideoQuality::hd720, true).ok());
        deliver(test.held, test.held + test.afterwards);
        ASSERT_EQ(output.finishWriting(stop), path.string());
        EXPECT_EQ(output.framesDropped(), 0);
        EXPECT_EQ(output.samplesLeftOut(), std::nullopt);

        ASSERT_EQ(started.size(), 1u);
        EXPECT_LT(std::abs(std::chrono::duration<double>(started[0].first - captureWallClock(base)).count()), 0.005);
        const int kept = std::min(test.held + test.afterwards, int(std::floor(test.stopAfter)) + 1);
        const auto pictures = testing::numberedPicturesInFile(path);
        ASSERT_EQ(int(pictures.size()), kept + 1) << "pictures were lost or kept after the stop";
        for (int i = 0; i < kept; ++i) {
            EXPECT_EQ(pictures[i].first, i % 64);  // the strip counts pictures modulo 64
            EXPECT_NEAR(pictures[i].second.seconds(), double(i) / kRate, 1e-3);
        }
        EXPECT_EQ(pictures.back().first, (kept - 1) % 64);  // the tail, at the stop
        EXPECT_NEAR(pictures.back().second.seconds(), std::max(test.stopAfter, kept - 1.0) / kRate, 0.02);
        const auto asset = media::probeAsset(path.string());
        ASSERT_TRUE(asset.ok());
        ASSERT_NE(asset->firstTrack(media::TrackKind::Audio), nullptr);
        EXPECT_NEAR(asset->firstTrack(media::TrackKind::Audio)->duration.seconds(), double(kept) / kRate, 0.03);
    }
}

// What waits for the writer is bounded in bytes (HeldTakeSamples thins it): here the first picture
// and a little sound fit. The output writes what was held, then what comes, at their own times; what
// was left out is counted by kind, said in the log and in the sentence for the window.
TEST(ScreenCaptureOutputTest, BeyondItsBoundWhatWaitsForTheWriterIsThinnedAndSaid) {
    const fs::path path = testing::makeTempFolder("output") / "bounded.mov";
    constexpr int kRate = 60;
    constexpr int kHeld = 60;
    constexpr int kAfterwards = 5;
    const int64_t pictureBytes = int64_t{graphics::frameStride(160)} * 120;
    // The first picture and six sixtieths of a second of sound fit.
    ScreenCaptureOutput output(path.string(), pictureBytes * 3 / 2);
    const MediaTime base = ScreenStream::monotonicNow();
    const auto deliver = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            ScreenSample sample = screenSample(base, double(i) / kRate);
            sample.image = testing::makeTestFrame(160, 120, i);
            output.handleSample(sample);
            output.handleSample(audioSample(base, double(i) / kRate, 1.0 / kRate));
        }
    };
    deliver(0, kHeld);
    ASSERT_TRUE(output.setupAssetWriter(path.string(), 160, 120, VideoQuality::hd720, true).ok());
    deliver(kHeld, kHeld + kAfterwards);
    const CapturedLog log;
    ASSERT_EQ(output.finishWriting(base + MediaTime::fromSeconds(double(kHeld + kAfterwards) / kRate, 1'000'000)),
              path.string());

    // The pictures taken, with the tail repeating the last at the stop.
    std::vector<int> expected = {0};
    for (int i = kHeld; i < kHeld + kAfterwards; ++i)
        expected.push_back(i);
    const auto pictures = testing::numberedPicturesInFile(path);
    ASSERT_EQ(pictures.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(pictures[i].first, expected[i] % 64);  // the strip counts pictures modulo 64
        EXPECT_NEAR(pictures[i].second.seconds(), double(expected[i]) / kRate, 1e-3);
    }
    EXPECT_NEAR(pictures.back().second.seconds(), double(kHeld + kAfterwards) / kRate, 1e-3);
    EXPECT_EQ(output.framesDropped(), kHeld - 1);
    EXPECT_EQ(output.samplesLeftOut(),
              "The disk was too slow for bounded.mov: 59 pictures and 0.9 s of sound were "
              "left out while its file was being made.");
    EXPECT_EQ(log.count("bounded.mov dropped 59 of "), 1u);
}

TEST(ScreenCaptureOutputTest, AStopRightAfterTheLastPictureAddsATailWithoutALog) {
    const fs::path path = testing::makeTempFolder("output") / "take1_screen.mov";
    ScreenCaptureOutput output(path.string());
    ASSERT_TRUE(output.setupAssetWriter(path.string(), kWidth, kHeight, VideoQuality::hd720, false).ok());
    const MediaTime base = ScreenStream::monotonicNow();
    output.handleSample(screenSample(base, 0));
    output.handleSample(screenSample(base, 0.1));
    const CapturedLog log;
    // A stop at the very moment of the last picture still gets a tail, at least one tick after it.
    ASSERT_EQ(output.finishWriting(base + MediaTime::fromSeconds(0.1, 1'000'000)), path.string());
    EXPECT_EQ(log.count("Extending static screen tail"), 0u);
    EXPECT_EQ(output.framesAppended(), 2);
    EXPECT_EQ(testing::majorBrand(path), "qt  ");
    EXPECT_EQ(frameCount(path), 3);
    const auto asset = media::probeAsset(path.string());
    ASSERT_TRUE(asset.ok());
    EXPECT_FALSE(asset->hasAudio());  // no sound captured: no audio track
}

TEST(ScreenCaptureOutputTest, AFirstSampleWithoutAPictureStillStartsTheFile) {
    const fs::path path = testing::makeTempFolder("output") / "take1_screen.mov";
    ScreenCaptureOutput output(path.string());
    ASSERT_TRUE(output.setupAssetWriter(path.string(), kWidth, kHeight, VideoQuality::hd720, false).ok());
    std::thread::id calledOn;
    output.setOnFirstFrameWritten([&](Instant) { calledOn = std::this_thread::get_id(); });
    const MediaTime base = ScreenStream::monotonicNow();
    std::thread capture([&] {
        output.handleSample(screenSample(base, 0, false));
        output.handleSample(screenSample(base, 0.2));
    });
    capture.join();
    EXPECT_NE(calledOn, std::thread::id());
    EXPECT_NE(calledOn, std::this_thread::get_id());
    EXPECT_EQ(output.framesAppended(), 1);
    EXPECT_TRUE(output.finishWriting().has_value());
}

TEST(ScreenCaptureOutputTest, AStopBeforeAnyPictureAddsNoTail) {
    const fs::path path = testing::makeTempFolder("output") / "take1_screen.mov";
    ScreenCaptureOutput output(path.string());
    ASSERT_TRUE(output.setupAssetWriter(path.string(), kWidth, kHeight, VideoQuality::hd720, true).ok());
    bool called = false;
    output.setOnFirstFrameWritten([&](Instant) { called = true; });
    output.handleSample(audioSample(ScreenStream::monotonicNow(), 0, 0.2));
    output.finishWriting();  // the file may or may not complete without pictures; it must not crash
    EXPECT_FALSE(called);
    EXPECT_EQ(output.framesAppended(), 0);
}

TEST(ScreenCaptureOutputTest, AWriterThatCannotBeMadeIgnoresEverything) {
    const fs::path folder = testing::makeTempFolder("output");
    struct Case {
        const char* name;
        fs::path path;
    };
    fs::create_directory(folder / "taken.mov");
    const Case cases[] = {
        {"missing folder", folder / "no" / "such" / "take.mov"},
        {"a folder in the way", folder / "taken.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedLog log;
        ScreenCaptureOutput output(c.path.string());
        output.handleSample(screenSample(ScreenStream::monotonicNow(), 0));  // held for the writer
        EXPECT_FALSE(output.setupAssetWriter(c.path.string(), kWidth, kHeight, VideoQuality::hd720, true).ok());
        EXPECT_FALSE(output.hasWriter());
        EXPECT_FALSE(output.wantsPicture());
        EXPECT_EQ(log.count("❌ Failed to setup asset writer: "), 1u);
        output.handleSample(screenSample(ScreenStream::monotonicNow(), 0.1));
        EXPECT_EQ(output.finishWriting(), std::nullopt);
        EXPECT_EQ(output.framesAppended(), 0);
    }
    EXPECT_TRUE(fs::is_directory(folder / "taken.mov"));
}

// The screen comes faster than its pictures can be converted: the writer keeps a second of them
// (60 at the screen's rate), and the rest are counted and said in one line when the file is done.
TEST(ScreenCaptureOutputTest, PicturesTheWriterCannotTakeAreCountedAndLoggedOnce) {
    const fs::path path = testing::makeTempFolder("output") / "take1_screen.mov";
    ScreenCaptureOutput output(path.string());
    ASSERT_TRUE(output.setupAssetWriter(path.string(), 1280, 720, VideoQuality::hd720, false).ok());
    const CapturedLog log;
    const MediaTime base = ScreenStream::monotonicNow();
    graphics::Frame picture = graphics::Frame::allocate(1280, 720);
    picture.fill(0xFF3080C0);
    constexpr int kSamples = 400;
    int taken = 0;
    for (int i = 0; i < kSamples; ++i) {
        ScreenSample sample = screenSample(base, i / 60.0, false);
        sample.image = picture;
        output.handleSample(sample);
        taken += i < 60 && output.framesAppended() == i + 1 ? 1 : 0;
    }
    EXPECT_EQ(taken, 60);  // the first second went in whole
    const int64_t dropped = output.framesDropped();
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(output.framesAppended() + dropped, kSamples);
    ASSERT_TRUE(output.finishWriting(base + MediaTime::fromSeconds(kSamples / 60.0, 1'000'000)).has_value());
    EXPECT_EQ(log.count(" dropped "), 1u);
    EXPECT_EQ(log.count("take1_screen.mov dropped " + std::to_string(dropped) + " of "), 1u);
}

TEST(ScreenCaptureOutputTest, OddSizesAreEncodedAtTheEvenSizeBelow) {
    const fs::path path = testing::makeTempFolder("output") / "odd.mov";
    ScreenCaptureOutput output(path.string());
    const CapturedLog log;
    ASSERT_TRUE(output.setupAssetWriter(path.string(), 65, 47, VideoQuality::hd720, false).ok());
    EXPECT_GE(log.count("Screen writer: "), 1u);
    ScreenSample sample = screenSample(ScreenStream::monotonicNow(), 0);
    sample.image = graphics::Frame::allocate(65, 47);
    output.handleSample(sample);
    ASSERT_TRUE(output.finishWriting().has_value());
    const auto asset = media::probeAsset(path.string());
    ASSERT_TRUE(asset.ok());
    EXPECT_EQ(asset->firstTrack(media::TrackKind::Video)->naturalSize, (media::PixelSize{64, 46}));
}

}  // namespace
}  // namespace glimra::capture
