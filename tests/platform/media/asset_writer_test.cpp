/*
 * Runs the asset writer against real files in temporary folders and reads the results back with
 * the probe, the frame reader and the audio reader. A typical test fills in settings, creates the
 * writer, appends pictures and sound with their times, calls finish, and only then compares the
 * writer's counters with what the file holds, since the counts and the file are settled by that
 * call. The test pictures carry a number that survives lossy encoding, so loss, repetition and
 * wrong order show after decoding. Tests about content append through helpers that wait for room,
 * while tests about refusal append directly and count the answers.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/media/asset_probe.h"
#include "platform/media/asset_writer.h"
#include "platform/media/audio_reader.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

// Sound times are counted in samples over this rate. At 30 pictures a second one picture lasts
// 48000 / 30 = 1600 samples, which is also the tolerance written as kRate / 30.0 below.
constexpr int kRate = 48000;

// Makes interleaved samples of a 440 Hz sine, the same value in each channel. The phase follows
// from firstSample, not from the start of the chunk, so chunks made one after another join without
// a jump. At the default amplitude of 0.5 the RMS level is about 0.354, which the level checks
// further down rely on.
std::vector<float> tone(int frames, int channels, int64_t firstSample, double amplitude = 0.5) {
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * double(firstSample + i) / kRate));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] = v;
    }
    return samples;
}

// Appends and waits when the writer is busy, as a non-live producer does.
void appendVideoWaiting(AssetWriter& writer, const graphics::Frame& frame, const MediaTime& time) {
    // There is no time limit here. A finished writer reports that it is not ready, so calling this
    // after finish would spin forever.
    while (!writer.isReadyForMoreData(TrackKind::Video))
        std::this_thread::yield();
    // In gtest a failed ASSERT returns from the function it stands in, so it needs a void function
    // and ends only this helper; the calling test goes on.
    ASSERT_TRUE(writer.appendVideo(frame, time));
}
// The count in frames is per channel: for stereo, the vector must hold twice as many floats as
// frames.
void appendAudioWaiting(AssetWriter& writer, const std::vector<float>& samples, int frames, const MediaTime& time) {
    while (!writer.isReadyForMoreData(TrackKind::Audio))
        std::this_thread::yield();
    ASSERT_TRUE(writer.appendAudio(samples.data(), frames, time));
}

// Writes `seconds` of test pictures at 30 fps and a tone in 1024-sample chunks.
void writeClip(AssetWriter& writer, PixelSize size, double seconds, bool audio) {
    // Both totals are rounded to the nearest whole number, so a product that lands just under one
    // in floating point does not lose a picture or a sample. For 2.5 seconds this gives 75
    // pictures and 120000 samples.
    const int frames = static_cast<int>(std::lround(seconds * 30));
    const int64_t samples = std::llround(seconds * kRate);
    int64_t sample = 0;
    for (int i = 0; i < frames; ++i) {
        appendVideoWaiting(writer, testing::makeTestFrame(size.width, size.height, i), {i, 30});
        // Feeds sound until it reaches the end of the picture just appended, so neither track runs
        // far ahead of the other. The test compares sample / kRate with (i + 1) / 30 by
        // cross-multiplying, which avoids rounding. After picture 0 the bound is 1600 samples:
        // chunks go out at 0 and 1024, and at 2048 the loop stops.
        while (audio && sample < samples && sample * 30 < int64_t(i + 1) * kRate) {
            // The last chunk is shortened to what is left. One second is 46 chunks of 1024 samples
            // and one of 896.
            const int n = static_cast<int>(std::min<int64_t>(1024, samples - sample));
            appendAudioWaiting(writer, tone(n, 2, sample), n, {sample, kRate});
            sample += n;
        }
    }
}

// Returns an empty list when the file does not open, just as for a file without pictures, so
// callers check the count before they index into the result.
std::vector<graphics::Frame> readAllFrames(const std::string& path) {
    std::vector<graphics::Frame> frames;
    auto reader = VideoFrameReader::open(path);
    if (!reader)
        return frames;
    // The loop ends at the first result that holds no picture, whatever the reason, so only the
    // count tells a full read from a short one. Each picture is cloned so that the list does not
    // depend on what the reader does with its own frame on the next call.
    while (auto frame = reader.value()->next())
        frames.push_back(frame.value().clone());
    return frames;
}

TEST(AssetWriterTest, RoundTripsVideoAndAudio) {
    const auto folder = testing::makeTempFolder("write");
    for (const char* name : {"take.mov", "take.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        AssetWriterSettings settings;
        settings.path = path;
        settings.video = VideoEncoderSettings{};
        settings.video->size = {160, 120};
        settings.audio = AudioEncoderSettings{};
        auto writer = AssetWriter::create(settings);
        ASSERT_TRUE(writer) << errorName(writer.error());
        writeClip(*writer.value(), {160, 120}, 1.0, true);
        ASSERT_EQ(writer.value()->finish(), MediaError::None);
        EXPECT_EQ(writer.value()->status(), WriterStatus::Completed);
        EXPECT_EQ(writer.value()->videoFramesWritten(), 30);
        EXPECT_TRUE(writer.value()->notes().empty());

        auto info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        ASSERT_EQ(info->tracks.size(), 2u);
        const TrackInfo* video = info->firstTrack(TrackKind::Video);
        const TrackInfo* audio = info->firstTrack(TrackKind::Audio);
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codec, "h264");
        EXPECT_EQ(audio->codec, "aac");
        // One picture's length is allowed either way, as the ends of the tracks need not fall
        // exactly on the second.
        EXPECT_NEAR(video->duration.seconds(), 1.0, 1.0 / 30);
        EXPECT_NEAR(audio->duration.seconds(), 1.0, 1.0 / 30);
        EXPECT_NEAR(video->nominalFrameRate, 30, 0.5);

        const auto frames = readAllFrames(path);
        ASSERT_EQ(frames.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(testing::frameIndexOf(frames[i]), i);
            EXPECT_EQ(frames[i].presentationTime(), (MediaTime{i, 30})) << frames[i].presentationTime().description();
        }
        // Colours are compared by distance because H.264 is lossy; the sample is taken at the
        // centre of a bar, away from the edges where neighbouring colours bleed into each other.
        const uint32_t red = frames[10].pixel(testing::barCentreX(5, 160), 20);
        EXPECT_LE(testing::colourDistance(red, testing::barColour(5)), 24) << std::hex << red;

        auto samples = readAllAudio(path, kRate, 2);
        ASSERT_TRUE(samples);
        // The samples come back interleaved in two channels, so half their number is the length in
        // frames. The allowance of 1600 frames is a little more than one AAC block of 1024.
        EXPECT_NEAR(double(samples->size() / 2), kRate, kRate / 30.0);

        // The index comes first, so players can start before the whole file is read.
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Compares the places where the two box names first appear. A file without an index fails
        // as well, because find then returns npos, the largest value.
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    }
}

// A take written in fragments, so that it plays when cut off, ends at a normal stop as the file
// the writer makes with its index written once: a regular file with the index at the front and the
// same samples at the same times, so players, the editor and the export read and seek it as before.
TEST(AssetWriterTest, AFileThatPlaysWhenCutOffEndsAsARegularFileAtTheStop) {
    const auto folder = testing::makeTempFolder("fragments");
    for (const char* name : {"take.mov", "take.mp4"}) {
        SCOPED_TRACE(name);
        std::string paths[2];
        // The bool doubles as the index into paths: the file with its index written once goes to
        // paths[0] as the reference, and the one written in fragments goes to paths[1]. Apart from
        // the path, this flag is the only setting that differs, so any difference between the
        // files comes from it.
        for (const bool playable : {false, true}) {
            const std::string path = (folder / ((playable ? "fragments-" : "indexed-") + std::string(name))).string();
            AssetWriterSettings settings;
            settings.path = path;
            settings.video = VideoEncoderSettings{};
            settings.video->size = {160, 120};
            settings.video->transform = {0, 1, -1, 0, 120, 0};
            settings.audio = AudioEncoderSettings{kRate, 2, 128000};
            settings.playableWhenCutOff = playable;
            auto writer = AssetWriter::create(settings);
            ASSERT_TRUE(writer) << errorName(writer.error());
            writeClip(*writer.value(), {160, 120}, 2.5, true);
            ASSERT_EQ(writer.value()->finish(), MediaError::None);
            // The message after the arrow is evaluated only when the expectation fails, so front
            // is not called on an empty list.
            EXPECT_TRUE(writer.value()->notes().empty()) << writer.value()->notes().front();
            EXPECT_FALSE(writer.value()->indexingFailure());
            paths[playable] = path;
        }
        std::ifstream in(paths[1], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
        // A moof box heads each fragment of a fragmented file, so finding none shows that the
        // finished file no longer has that form.
        EXPECT_EQ(bytes.find("moof"), std::string::npos);
        // The hidden neighbour with the suffix .indexing must be gone after a normal stop; for
        // take.mov its name would be .fragments-take.mov.indexing.
        EXPECT_FALSE(std::filesystem::exists(folder / (".fragments-" + std::string(name) + ".indexing")));

        const auto indexed = probeAsset(paths[0]);
        const auto fragments = probeAsset(paths[1]);
        ASSERT_TRUE(indexed && fragments);
        ASSERT_EQ(fragments->tracks.size(), 2u);
        EXPECT_EQ(fragments->duration, indexed->duration);
        for (size_t t = 0; t < 2; ++t) {
            EXPECT_EQ(fragments->tracks[t].duration, indexed->tracks[t].duration);
            EXPECT_EQ(fragments->tracks[t].preferredTransform, indexed->tracks[t].preferredTransform);
            EXPECT_NEAR(fragments->tracks[t].nominalFrameRate, indexed->tracks[t].nominalFrameRate, 0.01);
        }
        // The same pictures at the same times, and the same sound sample for sample.
        const auto indexedFrames = readAllFrames(paths[0]);
        const auto fragmentFrames = readAllFrames(paths[1]);
        // 2.5 seconds at 30 pictures a second. With the sizes asserted to be equal, the loop can
        // index both lists.
        ASSERT_EQ(fragmentFrames.size(), 75u);
        ASSERT_EQ(fragmentFrames.size(), indexedFrames.size());
        for (size_t i = 0; i < fragmentFrames.size(); ++i) {
            EXPECT_EQ(fragmentFrames[i].presentationTime(), indexedFrames[i].presentationTime());
            // The number in a test picture starts over at 64, so picture 70 reads back as 6.
            EXPECT_EQ(testing::frameIndexOf(fragmentFrames[i]), int(i) % 64);
        }
        const auto indexedSound = readAllAudio(paths[0], kRate, 2);
        const auto fragmentSound = readAllAudio(paths[1], kRate, 2);
        ASSERT_TRUE(indexedSound && fragmentSound);
        // Exact equality rather than a tolerance: both files come from the same samples and
        // encoder settings, so a shift by a single sample would show.
        EXPECT_EQ(*fragmentSound, *indexedSound);
        // Seeking lands where it does in the indexed file.
        auto reader = VideoFrameReader::open(paths[1]);
        ASSERT_TRUE(reader);
        // Picture 47 lies in the middle of the 75, and the reader must hand back that very picture
        // next, not a neighbour.
        ASSERT_EQ(reader.value()->seek({47, 30}), MediaError::None);
        const auto shown = reader.value()->next();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown.value().presentationTime(), (MediaTime{47, 30}));
    }
}

TEST(AssetWriterTest, OddSizeIsRoundedDownToEvenAndSaidSo) {
    const std::string path = (testing::makeTempFolder("odd") / "odd.mp4").string();
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = {161, 121};
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer) << errorName(writer.error());
    // When the settings give a size, the rounded one is known and noted as soon as the writer
    // exists, before any picture comes.
    EXPECT_EQ(writer.value()->videoSize(), (PixelSize{160, 120}));
    ASSERT_EQ(writer.value()->notes().size(), 1u);
    EXPECT_NE(writer.value()->notes()[0].find("160x120"), std::string::npos);
    writeClip(*writer.value(), {161, 121}, 0.5, false);
    ASSERT_EQ(writer.value()->finish(), MediaError::None);

    const auto frames = readAllFrames(path);
    ASSERT_EQ(frames.size(), 15u);
    EXPECT_EQ(frames[0].width(), 160);
    EXPECT_EQ(frames[0].height(), 120);
    // The odd edge is cut, not squeezed in: the bars keep their places.
    const int y = testing::barAreaHeight(121) / 2;
    // The bar positions are worked out for the source width of 161 and looked up in a picture 160
    // wide.
    for (int bar = 0; bar < testing::kBarCount; ++bar) {
        EXPECT_LE(testing::colourDistance(frames[5].pixel(testing::barCentreX(bar, 161), y), testing::barColour(bar)),
                  24)
            << bar;
    }
    EXPECT_EQ(testing::frameIndexOf(frames[14]), 14);
}

TEST(AssetWriterTest, EmptySizeTakesTheFirstFramesSizeAndSoundWaitsForIt) {
    const std::string path = (testing::makeTempFolder("first") / "first.mov").string();
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = {};
    settings.audio = AudioEncoderSettings{};
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer) << errorName(writer.error());
    EXPECT_EQ(writer.value()->videoSize(), PixelSize{});
    // The writer must report room for pictures before it knows their size. Otherwise a producer
    // that waits for readiness would never hand over the picture that settles the size.
    EXPECT_TRUE(writer.value()->isReadyForMoreData(TrackKind::Video));
    // Sound first: it waits for the picture that starts the file.
    const auto early = tone(4800, 2, 0);
    appendAudioWaiting(*writer.value(), early, 4800, {0, kRate});
    // The clip's sound starts at zero again, so its first 4800 samples lie over the early ones
    // already appended. Its 15 pictures take the times 0/30 to 14/30, which leaves 15/30 free for
    // the picture of another size.
    writeClip(*writer.value(), {97, 64}, 0.5, true);
    // A later frame of another size is scaled to the first one's.
    appendVideoWaiting(*writer.value(), testing::makeTestFrame(160, 120, 15), {15, 30});
    ASSERT_EQ(writer.value()->finish(), MediaError::None);
    EXPECT_EQ(writer.value()->videoSize(), (PixelSize{96, 64}));

    auto info = probeAsset(path);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->tracks.size(), 2u);
    // Video is the first track although sound was appended first, so the order of the tracks does
    // not depend on which kind arrives first.
    EXPECT_EQ(info->tracks[0].kind, TrackKind::Video);
    EXPECT_EQ(info->tracks[0].naturalSize, (PixelSize{96, 64}));
    EXPECT_EQ(info->tracks[1].kind, TrackKind::Audio);
    const auto frames = readAllFrames(path);
    ASSERT_EQ(frames.size(), 16u);
    EXPECT_EQ(testing::frameIndexOf(frames[15]), 15);

    // No frame ever: nothing to complete.
    const std::string empty = (testing::makeTempFolder("first") / "empty.mov").string();
    // The size in these settings is still empty, so this writer waits for a picture too. It
    // accepts the sound meanwhile, and only finish reports that no file came of it.
    settings.path = empty;
    auto idle = AssetWriter::create(settings);
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle.value()->appendAudio(early.data(), 4800, {0, kRate}));
    EXPECT_EQ(idle.value()->finish(), MediaError::InvalidArgument);
    EXPECT_EQ(idle.value()->status(), WriterStatus::Failed);

    // A folder that is not there still fails at once.
    settings.path = (testing::makeTempFolder("first") / "missing" / "a.mov").string();
    // Create reports the failure although no picture has come yet to settle the size, so a caller
    // learns of an unusable folder before it starts to capture.
    EXPECT_EQ(AssetWriter::create(settings).error(), MediaError::WriteFailed);
}

TEST(AssetWriterTest, StoresThePreferredTransform) {
    const std::string path = (testing::makeTempFolder("turn") / "portrait.mov").string();
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = {160, 120};
    // A quarter turn: the point (x, y) goes to (120 - y, x). The shift of 120, the height of the
    // picture, brings the turned picture back to coordinates from zero up, and 160x120 is shown as
    // 120x160.
    settings.video->transform = {0, 1, -1, 0, 120, 0};
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer);
    writeClip(*writer.value(), {160, 120}, 0.2, false);
    ASSERT_EQ(writer.value()->finish(), MediaError::None);
    auto info = probeAsset(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tracks[0].preferredTransform, settings.video->transform);
    EXPECT_EQ(info->tracks[0].displaySize, (PixelSize{120, 160}));
}

TEST(AssetWriterTest, AudioGapsBecomeSilenceAndOverlapsAreCut) {
    const std::string path = (testing::makeTempFolder("gap") / "gap.m4a").string();
    AssetWriterSettings settings;
    settings.path = path;
    settings.audio = AudioEncoderSettings{};
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer) << errorName(writer.error());
    // 0 - 0.5 s, then a 0.2 s hole, then 0.7 - 1.0 s sent twice over (the second time overlapping).
    const auto first = tone(24000, 2, 0);
    // 33600 / 48000 is 0.7 seconds and 14400 samples last 0.3, so this piece ends exactly at one
    // second.
    const auto last = tone(14400, 2, 33600);
    appendAudioWaiting(*writer.value(), first, 24000, MediaTime::zero());
    appendAudioWaiting(*writer.value(), last, 14400, {33600, kRate});
    appendAudioWaiting(*writer.value(), last, 14400, {33600, kRate});
    ASSERT_EQ(writer.value()->finish(), MediaError::None);
    // The second copy lies wholly within sound already taken, so all of its 14400 frames count as
    // dropped.
    EXPECT_EQ(writer.value()->audioFramesDropped(), 14400);

    auto samples = readAllAudio(path, kRate, 1);
    ASSERT_TRUE(samples) << errorName(samples.error());
    // The total tells the cases apart: closing up the hole would leave about 38400 samples, and
    // keeping the repeated piece would give about 62400.
    EXPECT_NEAR(double(samples->size()), kRate, kRate / 30.0);
    // RMS level of the mono samples between two times in seconds. Both times must lie within the
    // sound read back, and the second must be later than the first, since the sum is divided by
    // their distance.
    auto level = [&](double from, double to) {
        double sum = 0;
        const size_t a = size_t(from * kRate), b = size_t(to * kRate);
        for (size_t i = a; i < b; ++i)
            sum += double((*samples)[i]) * (*samples)[i];
        return std::sqrt(sum / double(b - a));
    };
    // The three windows keep clear of the edges at 0.5 and 0.7 seconds, where lossy coding smears
    // the tone into the silence and the reverse.
    EXPECT_GT(level(0.1, 0.45), 0.2);
    EXPECT_LT(level(0.53, 0.67), 0.01);
    EXPECT_GT(level(0.75, 0.95), 0.2);
}

// A take's sound track covers the take from its first picture, whenever its sound source starts:
// silence up to the first sound, which plays at its own time; sound from before the pictures is cut,
// and a take whose sound never comes is silent as long as its pictures last.
TEST(AssetWriterTest, ATakesSoundCoversItFromItsFirstPictureWithTheSoundAtItsOwnTime) {
    struct Case {
        const char* name;
        std::optional<double> soundFrom;  // seconds after the first picture; none: never
    };
    const Case cases[] = {
        {"sound that starts late", 0.7},
        {"a microphone that starts at once", 0.0},
        {"sound from before the pictures", -0.3},
        {"sound that never comes", std::nullopt},
    };
    constexpr double kSeconds = 3.0;
    // The clock starts at seven seconds, not zero, so a writer that took the capture's times for
    // times in the file would fail the start and length checks. The same value is given as
    // sessionStart and added to the time of every picture and sound piece.
    const MediaTime base{7 * kRate, kRate};  // the first picture, on the capture clock
    const auto folder = testing::makeTempFolder("lead-in");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = (folder / (std::string(test.name) + ".mov")).string();
        AssetWriterSettings settings;
        settings.path = path;
        settings.video = VideoEncoderSettings{};
        settings.video->size = {64, 36};
        settings.audio = AudioEncoderSettings{kRate, 2, 128000};
        settings.sessionStart = base;
        settings.live = true;
        settings.playableWhenCutOff = true;
        auto writer = AssetWriter::create(settings);
        ASSERT_TRUE(writer) << errorName(writer.error());
        // The sound comes in 1024-frame pieces between the pictures, as a capture delivers it.
        int64_t sample = test.soundFrom ? std::llround(*test.soundFrom * kRate) : 0;
        for (int i = 0; i < int(kSeconds * 30); ++i) {
            appendVideoWaiting(*writer.value(), testing::makeTestFrame(64, 36, i), base + MediaTime{i, 30});
            // With sound from 0.3 seconds before the pictures, sample starts at -14400, and 16
            // pieces go out after the first picture until it reaches 1984. With sound from 0.7
            // seconds, it starts at 33600, and the first piece goes out after picture 21, whose
            // end at 35200 is the first to lie beyond it.
            while (test.soundFrom && sample * 30 < int64_t(i + 1) * kRate) {
                appendAudioWaiting(*writer.value(), tone(1024, 2, sample), 1024, base + MediaTime{sample, kRate});
                sample += 1024;
            }
        }
        ASSERT_EQ(writer.value()->finish(), MediaError::None);
        const int64_t before = test.soundFrom && *test.soundFrom < 0 ? std::llround(-*test.soundFrom * kRate) : 0;
        // The exact count shows that the cut falls inside a piece. From -14400 in steps of 1024,
        // one piece runs from -64 to 960: its first 64 frames are dropped and the rest is kept.
        EXPECT_EQ(writer.value()->audioFramesDropped(), before);

        const auto info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        const TrackInfo* video = info->firstTrack(TrackKind::Video);
        const TrackInfo* audio = info->firstTrack(TrackKind::Audio);
        ASSERT_TRUE(video && audio);
        EXPECT_NEAR(audio->start.seconds(), video->start.seconds(), 0.001);
        EXPECT_NEAR(audio->duration.seconds(), video->duration.seconds(), 0.05);
        const auto samples = readAllAudio(path, kRate, 1);
        ASSERT_TRUE(samples) << errorName(samples.error());
        EXPECT_NEAR(double(samples->size()) / kRate, kSeconds, 0.05);
        // Finds the first sample that is clearly tone and not coding noise. A sine of amplitude
        // 0.5 passes 0.1 within about four samples of its start, which is nothing beside the 240
        // samples allowed below.
        const auto loud = std::find_if(samples->begin(), samples->end(), [](float v) { return std::abs(v) > 0.1f; });
        if (!test.soundFrom) {
            EXPECT_EQ(loud, samples->end());
            continue;
        }
        ASSERT_NE(loud, samples->end());
        // Sound from before the pictures is expected at zero, since the part ahead of them is cut;
        // hence the max.
        EXPECT_NEAR(double(loud - samples->begin()) / kRate, std::max(0.0, *test.soundFrom), 0.005);
        // And on without a gap to the end.
        double energy = 0;
        for (auto it = loud; it != samples->end(); ++it)
            energy += double(*it) * *it;
        // The unbroken tone has an RMS level of about 0.354, so the bound leaves some room for
        // coding loss while long stretches of silence would pull the level under it.
        EXPECT_GT(std::sqrt(energy / double(samples->end() - loud)), 0.3);
    }
}

// A writer whose encoder is slower than a producer appending as fast as it can.
AssetWriterSettings busySettings(const std::string& path) {
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = {640, 360};
    settings.video->preset = "medium";
    // A queue this short fills after a few appends, so refusals come soon. The bound on pool
    // allocations in the test of the full queue is worked out from this value too.
    settings.videoQueueFrames = 2;
    return settings;
}

TEST(AssetWriterTest, FullQueueRefusesInsteadOfBlocking) {
    const std::string path = (testing::makeTempFolder("busy") / "busy.mov").string();
    const AssetWriterSettings settings = busySettings(path);
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer);
    // The pool makes a new buffer only when none has come back. With a queue of two, the check
    // below allows four buffers for all 120 frames, so a writer that held on to frames after
    // encoding them would fail it.
    graphics::FramePool pool(640, 360);
    constexpr int kFrames = 120;
    int accepted = 0;
    bool sawNotReady = false;
    for (int i = 0; i < kFrames; ++i) {
        graphics::Frame frame = pool.acquire();
        // The shade changes with each frame while the picture stays opaque: the largest value, 119
        // * 2 = 238, still fits into the lowest byte and leaves the others alone.
        frame.fill(0xFF000000u | uint32_t(i * 2));
        // Asked before the append, so that it describes the state this frame meets; one busy
        // moment in the whole run is enough.
        sawNotReady |= !writer.value()->isReadyForMoreData();
        accepted += writer.value()->appendVideo(frame, {i, 30}) ? 1 : 0;
    }
    ASSERT_EQ(writer.value()->finish(), MediaError::None);
    EXPECT_TRUE(sawNotReady);
    EXPECT_LT(accepted, kFrames);
    // Frames are encoded after they are accepted, so the two counts can be compared only once
    // finish has worked off the queue.
    EXPECT_EQ(writer.value()->videoFramesWritten(), accepted);
    EXPECT_EQ(writer.value()->videoFramesDropped(), kFrames - accepted);
    // Pooled frames came back once encoded.
    EXPECT_LE(pool.allocationCount(), size_t(settings.videoQueueFrames + 2));
    EXPECT_EQ(readAllFrames(path).size(), size_t(accepted));
    // Finished writers take nothing more.
    EXPECT_FALSE(writer.value()->appendVideo(pool.acquire(), {kFrames, 30}));
    EXPECT_FALSE(writer.value()->isReadyForMoreData());
}

TEST(AssetWriterTest, AProducerThatWaitsForRoomLosesNoFrame) {
    const std::string path = (testing::makeTempFolder("waits") / "waits.mp4").string();
    AssetWriterSettings settings = busySettings(path);
    // A bound of zero must not bring the writer to a halt: it still takes pictures, only with the
    // least room for them.
    settings.videoQueueBytes = 0;  // the fewest converted pictures
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer);
    graphics::FramePool pool(640, 360);
    constexpr int kFrames = 60;
    for (int i = 0; i < kFrames; ++i) {
        graphics::Frame frame = pool.acquire();
        frame.fill(0xFF000000u | uint32_t(i * 2));
        // This thread is the only producer, so room that was reported is still there at the
        // append. The limit of 30 seconds turns a stalled encoder into a failed test instead of
        // one that hangs.
        ASSERT_TRUE(writer.value()->waitForReadiness(TrackKind::Video, std::chrono::seconds(30))) << i;
        ASSERT_TRUE(writer.value()->appendVideo(frame, {i, 30})) << i;
    }
    // A writer without sound never has room for it.
    EXPECT_FALSE(writer.value()->waitForReadiness(TrackKind::Audio, std::chrono::milliseconds(1)));
    ASSERT_EQ(writer.value()->finish(), MediaError::None);
    EXPECT_EQ(writer.value()->videoFramesWritten(), kFrames);
    EXPECT_EQ(writer.value()->videoFramesDropped(), 0);
    EXPECT_EQ(readAllFrames(path).size(), size_t(kFrames));
    // A finished writer does not keep a waiter waiting.
    EXPECT_FALSE(writer.value()->waitForReadiness(TrackKind::Video, std::chrono::hours(1)));
}

// A capture's burst: frames appended back to back, much faster than they can be converted, to a
// live writer and to one that is not. The live writer takes a whole second of them before it
// refuses one; what it refuses is counted, and what it took is in the file.
TEST(AssetWriterTest, ALiveWriterTakesASecondOfFramesAtOnceAndCountsWhatItRefuses) {
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "not live");
        const std::string path = (testing::makeTempFolder("burst") / "burst.mov").string();
        AssetWriterSettings settings = busySettings(path);
        // The rate says how many frames make up a second. The live writer takes 30 at once
        // although videoQueueFrames is 8; the other one is held to its queue and refuses within
        // the first 30.
        settings.video->frameRate = 30;
        settings.videoQueueFrames = 8;
        settings.live = live;
        auto writer = AssetWriter::create(settings);
        ASSERT_TRUE(writer);
        // One picture is made ahead and appended each time, so the loop spends no time on drawing
        // and outruns the conversion.
        const graphics::Frame frame = testing::makeTestFrame(640, 360, 0);
        constexpr int kFrames = 300;
        int acceptedOfFirstSecond = 0, accepted = 0;
        for (int i = 0; i < kFrames; ++i) {
            const bool taken = writer.value()->appendVideo(frame, {i, 30});
            accepted += taken ? 1 : 0;
            acceptedOfFirstSecond += taken && i < 30 ? 1 : 0;
        }
        if (live)
            EXPECT_EQ(acceptedOfFirstSecond, 30);
        else
            EXPECT_LT(acceptedOfFirstSecond, 30);
        // 300 frames are ten seconds' worth, so the live writer's larger room has its end too and
        // refuses some of them.
        EXPECT_LT(accepted, kFrames);
        ASSERT_EQ(writer.value()->finish(), MediaError::None);
        EXPECT_EQ(writer.value()->videoFramesDropped(), kFrames - accepted);
        EXPECT_EQ(writer.value()->videoFramesWritten(), accepted);
        EXPECT_EQ(readAllFrames(path).size(), size_t(accepted));
    }
}

// Frames of a live source into an encoder that cannot keep up with them (the medium preset on one
// thread): once it has been behind for two seconds of frames, the writer says once that it goes on
// with the fastest preset, and the file plays through the change with every frame, in order.
TEST(AssetWriterTest, ALiveWriterWhoseEncoderStaysBehindSwitchesToTheFastestPreset) {
    const std::string path = (testing::makeTempFolder("behind") / "behind.mp4").string();
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = {640, 360};
    settings.video->frameRate = 30;
    settings.video->preset = "medium";
    settings.video->threads = 1;
    settings.video->bitRate = 2'000'000;
    settings.live = true;
    // The lock guards the list in case a note comes from a thread other than the test's. Both are
    // declared before the writer and so are destroyed after it, which keeps the references in the
    // callback valid for as long as the writer can call it.
    std::mutex mutex;
    std::vector<std::string> said;
    settings.onNote = [&](const std::string& note) {
        const std::lock_guard lock(mutex);
        said.push_back(note);
    };
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer);
    // Eight pictures in turn; each carries its number in its strip.
    std::vector<graphics::Frame> pictures;
    // The pictures are drawn ahead so that drawing them does not give the slow encoder time to
    // catch up.
    for (int i = 0; i < 8; ++i)
        pictures.push_back(testing::makeTestFrame(640, 360, i));
    // Four seconds of frames, twice the two seconds the encoder has to be behind before the preset
    // changes.
    constexpr int kFrames = 4 * 30;
    std::vector<int> appended;
    for (int i = 0; i < kFrames; ++i) {
        appendVideoWaiting(*writer.value(), pictures[i % 8], {i, 30});
        appended.push_back(i % 8);
    }
    ASSERT_EQ(writer.value()->finish(), MediaError::None);
    {
        const std::lock_guard lock(mutex);
        // The change is said once, however long the encoder stays behind. As an ASSERT it also
        // protects the access to said[0].
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("the ultrafast preset instead of medium"), std::string::npos) << said[0];
    }
    EXPECT_EQ(writer.value()->notes(), said);
    EXPECT_EQ(writer.value()->videoFramesWritten(), kFrames);
    std::vector<int> decoded;
    for (const graphics::Frame& frame : readAllFrames(path))
        decoded.push_back(testing::frameIndexOf(frame));
    // Comparing the lists also compares their lengths. That matters because the numbers repeat
    // every eight pictures: the loss of eight in a row would leave the sequence itself looking
    // right.
    EXPECT_EQ(decoded, appended);
}

TEST(AssetWriterTest, FramesOutOfOrderAreDropped) {
    const std::string path = (testing::makeTempFolder("order") / "order.mp4").string();
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = {64, 48};
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer);
    const graphics::Frame frame = testing::makeTestFrame(64, 48, 0);
    EXPECT_TRUE(writer.value()->appendVideo(frame, {0, 30}));
    EXPECT_TRUE(writer.value()->appendVideo(frame, {2, 30}));
    // Times must rise strictly: 1/30 lies before the last time taken, and 2/30 in the next line is
    // equal to it, so both are refused. Neither refusal harms the writer, which still finishes
    // with the two frames it took.
    EXPECT_FALSE(writer.value()->appendVideo(frame, {1, 30}));
    EXPECT_FALSE(writer.value()->appendVideo(frame, {2, 30}));
    EXPECT_FALSE(writer.value()->appendVideo(frame));  // no time anywhere
    EXPECT_EQ(writer.value()->finish(), MediaError::None);
    EXPECT_EQ(writer.value()->videoFramesWritten(), 2);
    EXPECT_EQ(readAllFrames(path).size(), 2u);
}

TEST(AssetWriterTest, RefusesBadSettingsAndPaths) {
    const auto folder = testing::makeTempFolder("bad");
    auto make = [&](const std::string& path, PixelSize size, bool audio) {
        AssetWriterSettings s;
        s.path = path;
        // An empty size here means no video track at all. That differs from video settings with an
        // empty size, which make the writer wait for its first picture.
        if (!size.isEmpty()) {
            s.video = VideoEncoderSettings{};
            s.video->size = size;
        }
        if (audio)
            s.audio = AudioEncoderSettings{};
        return AssetWriter::create(s).error();
    };
    const std::string good = (folder / "a.mov").string();
    EXPECT_EQ(make(good, {}, false), MediaError::InvalidArgument);      // no tracks
    // Sizes are rounded down to even numbers, and 1 rounded down leaves nothing to encode.
    EXPECT_EQ(make(good, {1, 1}, false), MediaError::InvalidArgument);  // too small
    EXPECT_EQ(make((folder / "a.avi").string(), {64, 48}, false), MediaError::InvalidArgument);
    EXPECT_EQ(make("http://127.0.0.1/a.mov", {64, 48}, false), MediaError::NotLocalFile);
    // A file: address is refused like one on the network, even though it names a place on this
    // disk; the writer wants a plain path.
    EXPECT_EQ(make("file:/tmp/a.mov", {64, 48}, false), MediaError::NotLocalFile);
    EXPECT_EQ(make((folder / "no_such_folder" / "a.mov").string(), {64, 48}, true), MediaError::WriteFailed);

    AssetWriterSettings s;
    s.path = good;
    s.video = VideoEncoderSettings{};
    s.video->size = {64, 48};
    // Path and size are ones the writer accepts, so the unknown preset is the only cause for the
    // refusal.
    s.video->preset = "warp-speed";
    EXPECT_EQ(AssetWriter::create(s).error(), MediaError::InvalidArgument);
}

TEST(AssetWriterTest, CancelStopsWithoutCompleting) {
    const std::string path = (testing::makeTempFolder("cancel") / "c.mov").string();
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = {64, 48};
    auto writer = AssetWriter::create(settings);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer.value()->appendVideo(testing::makeTestFrame(64, 48, 0), {0, 30}));
    writer.value()->cancel();
    EXPECT_EQ(writer.value()->status(), WriterStatus::Cancelled);
    // Calling finish after cancel does not complete the file; it returns the cancellation as its
    // error.
    EXPECT_EQ(writer.value()->finish(), MediaError::Cancelled);
    // The time 1/30 is later than that of the frame already taken, so the refusal comes from the
    // cancellation and not from the order of times.
    EXPECT_FALSE(writer.value()->appendVideo(testing::makeTestFrame(64, 48, 1), {1, 30}));
}

}  // namespace
}  // namespace glimra::media
