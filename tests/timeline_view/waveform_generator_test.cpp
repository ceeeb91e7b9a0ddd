#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/timeline_view/core/level_runs.h"
#include "Glimra/timeline_view/core/waveform_generator.h"
#include "Glimra/timeline_view/core/waveform_levels.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_environment.h"

namespace glimra::timeline_view {
namespace {

namespace fs = std::filesystem;
using Code = WaveformError::Code;

void putLE(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 44100 Hz mono 16-bit WAV file whose sample i is sample(i): exact samples for exact levels.
fs::path writeMonoWav(const std::string& name, int64_t count, const std::function<int16_t(int64_t)>& sample) {
    const fs::path path = testing::makeTempFolder("wave") / name;
    std::ofstream out(path, std::ios::binary);
    const auto dataBytes = static_cast<uint32_t>(count * 2);
    out.write("RIFF", 4);
    putLE(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    putLE(out, 16, 4);
    putLE(out, 1, 2);  // PCM
    putLE(out, 1, 2);  // mono
    putLE(out, 44100, 4);
    putLE(out, 44100 * 2, 4);
    putLE(out, 2, 2);
    putLE(out, 16, 2);
    out.write("data", 4);
    putLE(out, dataBytes, 4);
    for (int64_t i = 0; i < count; ++i)
        putLE(out, static_cast<uint16_t>(sample(i)), 2);
    return path;
}

TEST(WaveformLevelsTest, BucketsRawBranchAndCap) {
    // Six samples in two buckets of three; bucket 0 at RMS 0.2 gives 0.6, bucket 1 at full scale caps at 1.
    const auto v = static_cast<int16_t>(std::lround(0.2 * 32767));
    const std::vector<int16_t> samples = {v, static_cast<int16_t>(-v), v, 32767, -32767, 32767, 5};
    const auto levels = waveformLevels(samples, 2);
    ASSERT_EQ(levels.size(), 2u);  // samples past t * b are ignored
    EXPECT_NEAR(levels[0], 0.6f, 1e-4);
    EXPECT_EQ(levels[1], 1.0f);

    // Not fewer levels than samples, or none at all: the raw magnitudes, unscaled; -32768 is just above 1.
    const std::vector<int16_t> few = {16384, -32768, 0};
    for (const int64_t target : {int64_t{0}, int64_t{3}, int64_t{50}, int64_t{-4}}) {
        SCOPED_TRACE(target);
        const auto raw = waveformLevels(few, target);
        ASSERT_EQ(raw.size(), 3u);
        EXPECT_NEAR(raw[0], 16384.0f / 32767.0f, 1e-6);
        EXPECT_GT(raw[1], 1.0f);
        EXPECT_EQ(raw[2], 0.0f);
    }
}

TEST(WaveformLevelsTest, StreamedSumsMatchOnePassWhateverTheRealCount) {
    // The accumulator is told to expect 44100 samples; streams that come out shorter or longer
    // than that either finish from the first pass or ask for a second one, never a wrong answer.
    auto sample = [](int64_t i) { return static_cast<int16_t>((i * 7919) % 20000 - 10000); };
    for (const int64_t real : {int64_t{44100}, int64_t{43000}, int64_t{44900}, int64_t{30000}, int64_t{90000}}) {
        SCOPED_TRACE(real);
        std::vector<int16_t> samples(static_cast<size_t>(real));
        for (int64_t i = 0; i < real; ++i)
            samples[static_cast<size_t>(i)] = sample(i);
        auto stream = [&samples, real](int64_t expectedSamples) {
            WaveformAccumulator accumulator(100, expectedSamples, 1000);
            for (int64_t at = 0; at < real; at += 1000) {
                accumulator.add(samples.data() + at, static_cast<int>(std::min<int64_t>(1000, real - at)));
            }
            EXPECT_FALSE(accumulator.rawOverflow());
            return accumulator.finish();
        };
        auto levels = stream(44100);
        EXPECT_EQ(levels.has_value(), real == 44100 || real == 44900);
        if (!levels)
            levels = stream(real);  // the second pass knows the count
        ASSERT_TRUE(levels.has_value());
        const auto expected = waveformLevels(samples, 100);
        ASSERT_EQ(levels->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_FLOAT_EQ((*levels)[i], expected[i]) << i;
    }
}

// A run of zeros is kept as nothing however long; values stay where they were put, short runs of
// zeros inside a stretch read 0, and halving adds the two values that meet.
TEST(LevelRunsTest, SilenceCostsNothingWhateverItsLength) {
    constexpr int64_t kFar = int64_t{1} << 40;
    LevelRuns runs;
    runs.add(0, 0.5f);
    runs.add(2, 0.25f);
    runs.add(5, 0.0f);
    runs.add(kFar, 1.0f);
    runs.add(kFar, 0.5f);
    runs.add(3, 9.0f);  // before the last value: ignored
    EXPECT_EQ(runs.at(0), 0.5f);
    EXPECT_EQ(runs.at(1), 0.0f);
    EXPECT_EQ(runs.at(2), 0.25f);
    EXPECT_EQ(runs.at(3), 0.0f);
    EXPECT_EQ(runs.at(kFar / 2), 0.0f);
    EXPECT_EQ(runs.at(kFar), 1.5f);
    EXPECT_EQ(runs.end(), kFar + 1);
    EXPECT_LT(runs.keptBytes(), 256u);
    std::vector<int64_t> visited;
    runs.visit(1, kFar + 1, [&visited](int64_t index, float) { visited.push_back(index); });
    EXPECT_EQ(visited, (std::vector<int64_t>{1, 2, kFar}));

    const LevelRuns half = runs.halved();
    EXPECT_EQ(half.at(0), 0.5f);
    EXPECT_EQ(half.at(1), 0.25f);
    EXPECT_EQ(half.at(kFar / 2), 1.5f);
    EXPECT_EQ(half.end(), kFar / 2 + 1);
}

// Levels whose kept values stand for four each read, sum and compare as the levels they stand for.
TEST(WaveformLevelsTest, CoarseLevelsStandForTheLevelsTheyCover) {
    LevelRuns kept;
    kept.add(0, 0.5f);
    kept.add(2, 1.0f);
    const WaveformLevels coarse(10, 4, kept);
    const std::vector<float> levels = {0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(coarse.toVector(), levels);
    EXPECT_EQ(coarse[9], 1.0f);
    EXPECT_EQ(coarse[10], 0.0f);
    EXPECT_EQ(coarse.slice(3, 9), std::vector<float>(levels.begin() + 3, levels.begin() + 9));
    EXPECT_DOUBLE_EQ(coarse.sumOfSquares(2, 9), 2 * 0.25 + 1);
    EXPECT_DOUBLE_EQ(coarse.sumOfSquares(-5, 50), 4 * 0.25 + 2);
    EXPECT_EQ(coarse, WaveformLevels(levels));
    EXPECT_NE(coarse, WaveformLevels(std::vector<float>(levels.begin(), levels.end() - 1)));
}

// Past the bytes it may keep, the accumulator keeps each level for two, four, ... in a row, each
// the RMS of all the samples it stands for; what it keeps stays near its limit (the sums of all of
// 1000 levels, for each bucket size summed, would take four times as much).
TEST(WaveformLevelsTest, MoreSoundThanTheLimitHoldsIsKeptCoarser) {
    constexpr int64_t kLevels = 1000;
    constexpr int64_t kBucket = 441;
    std::vector<int16_t> samples(static_cast<size_t>(kLevels * kBucket));
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto amplitude = static_cast<int16_t>(200 + (i / kBucket) * 6 % 6000);  // under 0.2: no cap
        samples[i] = static_cast<int16_t>(i % 2 == 0 ? amplitude : -amplitude);
    }
    constexpr size_t kLimit = 1024;
    WaveformAccumulator accumulator(kLevels, static_cast<int64_t>(samples.size()), 0, kLimit);
    size_t mostKept = 0;
    for (size_t at = 0; at < samples.size(); at += 4096) {
        accumulator.add(samples.data() + at, static_cast<int>(std::min<size_t>(4096, samples.size() - at)));
        mostKept = std::max(mostKept, accumulator.keptBytes());
    }
    // At most seventeen bucket sizes are summed, each near the limit (it is checked after each block).
    EXPECT_LE(mostKept, 17 * (kLimit + 256));
    const auto levels = accumulator.finish();
    ASSERT_TRUE(levels.has_value());
    ASSERT_EQ(levels->size(), kLevels);
    const int64_t span = levels->span();
    ASSERT_GT(span, 1);
    ASSERT_EQ(kLevels % span, 0);
    const std::vector<float> coarse = waveformLevels(samples, kLevels / span);
    for (int64_t i = 0; i < kLevels; ++i)
        ASSERT_NEAR((*levels)[i], coarse[static_cast<size_t>(i / span)], 1e-5) << i;
}

TEST(WaveformDataTest, JsonKeepsItsKeyOrderAndNeedsEveryKey) {
    const WaveformData data{{0.5f, 1.0f}, 2.5, 100};
    const auto text = json::encode(toJson(data));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"samples":[0.5,1.0],"duration":2.5,"sampleRate":100.0})");
    const auto back =
        json::decodeDocument(*text, [](const json::Json& v) { return json::decodeValue<WaveformData>(v); });
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, data);
    const auto missing = json::decodeDocument(R"({"samples":[],"duration":1})",
                                              [](const json::Json& v) { return json::decodeValue<WaveformData>(v); });
    EXPECT_FALSE(missing.ok());
}

TEST(WaveformLevelsTest, RawMagnitudesAreCapped) {
    WaveformAccumulator accumulator(0, 0, 100);
    const std::vector<int16_t> samples(150, 1000);
    accumulator.add(samples.data(), 150);
    EXPECT_FALSE(accumulator.finish().has_value());
    EXPECT_TRUE(accumulator.rawOverflow());
}

TEST(WaveformGeneratorTest, TenSecondsAtOneHundredPerSecond) {
    // 0.2 of full scale as a square wave: RMS 0.2, level 0.6; the second half is full scale, level 1.
    const auto quiet = static_cast<int16_t>(std::lround(0.2 * 32767));
    const auto path = writeMonoWav("ten.wav", 441000, [quiet](int64_t i) {
        const int16_t amplitude = i < 220500 ? quiet : int16_t{32767};
        return static_cast<int16_t>(i % 2 == 0 ? amplitude : -amplitude);
    });
    WaveformGenerator generator;
    const auto outcome = generator.analyse(path.string(), 100);
    ASSERT_TRUE(outcome.ok()) << outcome.error.detail;
    EXPECT_EQ(outcome.data->samples.size(), 1000);
    EXPECT_DOUBLE_EQ(outcome.data->duration, 10.0);
    EXPECT_DOUBLE_EQ(outcome.data->sampleRate, 100.0);
    EXPECT_NEAR(outcome.data->samples[0], 0.6f, 1e-4);
    EXPECT_NEAR(outcome.data->samples[499], 0.6f, 1e-4);
    EXPECT_EQ(outcome.data->samples[500], 1.0f);
    EXPECT_EQ(outcome.data->samples[999], 1.0f);
}

TEST(WaveformGeneratorTest, CacheKeysOnThePathAloneAndSurvivesTheFile) {
    const auto path = writeMonoWav("hit.wav", 44100, [](int64_t i) { return static_cast<int16_t>(i % 100); });
    WaveformGenerator generator;
    const auto first = generator.analyse(path.string(), 100);
    ASSERT_TRUE(first.ok()) << first.error.detail;
    fs::remove(path);
    const auto again = generator.analyse(path.string(), 10);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again.data, *first.data);
    EXPECT_EQ(again.data->sampleRate, 100.0);
}

TEST(WaveformGeneratorTest, FailuresAreNotCached) {
    WaveformGenerator generator;
    const auto videoOnly = testing::standardClip(testing::StandardClip::VideoOnly).string();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto outcome = generator.analyse(videoOnly, 100);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error.code, Code::noAudioTrack);
        EXPECT_STREQ(describe(outcome.error.code), "No audio track found");
    }
    EXPECT_FALSE(generator.cached(videoOnly).has_value());

    // A file cut in half is as long as what can be read of it: its waveform covers that part.
    const auto cut = testing::makeTempFolder("cut") / "cut.m4a";
    testing::TestClipSpec spec;
    spec.video = false;
    spec.seconds = 4;
    ASSERT_EQ(testing::writeTestClip(cut, spec), "");
    testing::truncateFile(cut, 0.5);
    const auto truncated = generator.analyse(cut.string(), 100);
    ASSERT_TRUE(truncated.ok());
    EXPECT_LT(truncated.data->duration, 3.5);
    EXPECT_STREQ(describe(Code::readerFailed), "Failed to read audio data");

    const auto text = testing::makeTempFolder("text") / "notes.m4a";
    testing::writeTextFile(text, "not media");
    EXPECT_EQ(generator.analyse(text.string(), 100).error.code, Code::openFailed);
}

// A file without sound is probed once while it keeps its size and time (each new window asks again
// for every clip), and anew once it changes.
TEST(WaveformGeneratorTest, AFileWithoutSoundIsProbedOnceWhileItStaysTheSame) {
    WaveformGenerator generator;
    const fs::path file = testing::makeTempFolder("silent") / "picture.mp4";
    fs::copy_file(testing::standardClip(testing::StandardClip::VideoOnly), file);
    ASSERT_EQ(generator.analyse(file.string(), 100).error.code, Code::noAudioTrack);

    // The same count of bytes and the same time, no longer media: answered as what it was.
    const auto time = fs::last_write_time(file);
    const auto size = fs::file_size(file);
    testing::writeTextFile(file, std::string(size, 'x'));
    fs::last_write_time(file, time);
    EXPECT_EQ(generator.analyse(file.string(), 100).error.code, Code::noAudioTrack);

    fs::last_write_time(file, time + std::chrono::seconds(1));
    EXPECT_EQ(generator.analyse(file.string(), 100).error.code, Code::openFailed);
}

TEST(WaveformGeneratorTest, CompressedStereoFileIsMixedDown) {
    // The standard 1 s stereo tone at half scale: RMS about 0.35, level about 1 (capped) after x3.
    WaveformGenerator generator;
    const auto outcome = generator.analyse(testing::standardClip(testing::StandardClip::AudioOnly).string(), 100);
    ASSERT_TRUE(outcome.ok()) << outcome.error.detail;
    EXPECT_EQ(outcome.data->samples.size(), static_cast<int64_t>(outcome.data->duration * 100));
    EXPECT_GT(outcome.data->samples[50], 0.9f);
}

TEST(WaveformGeneratorTest, GenerateRunsOffTheCallingThread) {
    const auto path = writeMonoWav("async.wav", 4410, [](int64_t) { return int16_t{1000}; });
    WaveformGenerator generator;
    std::promise<WaveformOutcome> result;
    generator.generateWaveform(path.string(), 100,
                               [&result](WaveformOutcome outcome) { result.set_value(std::move(outcome)); });
    const auto outcome = result.get_future().get();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.data->samples.size(), 10);
}

TEST(WaveformGeneratorTest, ResultsReachTheMainQueueOnlyWhileTheirReceiverLives) {
    const auto path = writeMonoWav("reply.wav", 4410, [](int64_t) { return int16_t{1000}; });
    dispatch::ManualDispatcher dispatcher;
    WaveformGenerator generator;
    auto alive = std::make_shared<int>(0);
    auto gone = std::make_shared<int>(0);
    std::promise<void> bothAnalysed;
    int delivered = 0;
    for (auto* receiver : {&alive, &gone}) {
        generator.generateWaveform(path.string(), 100, dispatcher.mainQueue(), *receiver,
                                   [&delivered](const WaveformOutcome& outcome) { delivered += outcome.ok() ? 1 : 0; });
    }
    // The analysis queue runs after both requests; wait until both replies are queued on main.
    generator.generateWaveform(path.string(), 100, [&](const WaveformOutcome&) { bothAnalysed.set_value(); });
    bothAnalysed.get_future().get();
    gone.reset();
    dispatcher.drainMain();
    EXPECT_EQ(delivered, 1);
}

// Sound whose clock breaks and headers that state months give the levels of the sound the file
// holds, in memory that follows it; a gap of minutes under the picture is quiet levels where it is.
TEST(WaveformGeneratorTest, ABrokenClockGivesTheLevelsOfTheSoundItHolds) {
    const fs::path folder = testing::makeTempFolder("broken-clock");
    WaveformGenerator generator;
    for (const testing::BrokenClockMovie& c : testing::brokenClockMovies()) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        ASSERT_EQ(testing::writeFlashClip(path, c.spec), "");
        testing::resetPeakMemory();
        const auto outcome = generator.analyse(path.string(), 100);
        ASSERT_TRUE(outcome.ok()) << outcome.error.detail;
        EXPECT_NEAR(outcome.data->duration, c.length, 0.1);
        const std::vector<float> levels = outcome.data->samples.toVector();
        EXPECT_NEAR(double(levels.size()), c.length * 100, 10);
        const auto loudest = std::max_element(levels.begin(), levels.end());
        ASSERT_NE(loudest, levels.end());
        EXPECT_NEAR(double(loudest - levels.begin()), c.beep * 100, 21);  // within the 0.2 s beep
        EXPECT_LT(testing::peakMemoryBytes(), int64_t{1} << 30);
    }
}

// Two recordings joined on one clock, with days or months between them, play one after the other:
// the levels show each beep where it plays and the quiet tone around them and across the join, and
// what the levels keep and what the analysis reaches in memory stay small.
TEST(WaveformGeneratorTest, JoinedRecordingsPlayOneAfterTheOther) {
    const fs::path folder = testing::makeTempFolder("joined-wave");
    WaveformGenerator generator;
    for (const double jump : {1e4, 1e6}) {
        SCOPED_TRACE(jump);
        const fs::path path = folder / ("joined-" + std::to_string(static_cast<int64_t>(jump)) + ".mkv");
        ASSERT_EQ(testing::writeJoinedRecording(path, jump), "");
        testing::resetPeakMemory();
        const int64_t before = testing::residentMemoryBytes();
        const auto outcome = generator.analyse(path.string(), 100);
        const int64_t growth = testing::peakMemoryBytes() - before;
        ASSERT_TRUE(outcome.ok()) << outcome.error.detail;
        const WaveformLevels& levels = outcome.data->samples;
        EXPECT_NEAR(outcome.data->duration, 4, 0.1);
        EXPECT_NEAR(double(levels.size()), 400, 10);
        // Loud only in the beeps (levels 100 ... 119 and 300 ... 319), the tone all around them.
        for (const auto& [first, end, what] :
             {std::tuple{2, 98, "the tone before"}, std::tuple{130, 298, "the tone across the join"}}) {
            SCOPED_TRACE(what);
            for (int i = first; i < end; ++i) {
                ASSERT_GT(levels[i], 0.05f) << i;
                ASSERT_LT(levels[i], 0.3f) << i;
            }
        }
        for (const int beep : {100, 300}) {
            for (int i = beep + 2; i < beep + 18; ++i)
                ASSERT_GT(levels[i], 0.9f) << i;
        }
        EXPECT_LT(levels.keptBytes(), size_t{64} << 10);
        EXPECT_LT(growth, int64_t{96} << 20);
    }
}

// An analysis that would read eleven days of silence ends once nobody waits for it: when the file's
// interest has gone, or when its generator goes. Neither answer is cached.
TEST(WaveformGeneratorTest, AnAnalysisStopsWhenNobodyWaitsForIt) {
    const fs::path path = testing::makeTempFolder("long-wave") / "joined.mkv";
    ASSERT_EQ(testing::writeRestingSound(path, 1e6), "");

    WaveformGenerator generator;
    auto interest = std::make_shared<int>(0);
    std::promise<WaveformOutcome> stopped;
    generator.generateWaveform(path.string(), 100, interest,
                               [&stopped](WaveformOutcome outcome) { stopped.set_value(std::move(outcome)); });
    interest.reset();
    const WaveformOutcome outcome = stopped.get_future().get();
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error.code, Code::readerFailed);
    EXPECT_FALSE(generator.cached(path.string()));

    // The generator's end stops the analysis it runs (or drops it before it starts).
    auto going = std::make_unique<WaveformGenerator>();
    auto answer = std::make_shared<std::promise<WaveformOutcome>>();
    std::future<WaveformOutcome> answered = answer->get_future();
    going->generateWaveform(path.string(), 100,
                            [answer](WaveformOutcome outcome) { answer->set_value(std::move(outcome)); });
    answer.reset();
    going.reset();
    try {
        EXPECT_FALSE(answered.get().ok());
    } catch (const std::future_error&) {
        // Dropped before it started.
    }
}

}  // namespace
}  // namespace glimra::timeline_view
