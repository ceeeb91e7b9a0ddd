// Movie files as users bring them rather than as our writer makes them: camcorder and disc streams
// whose clock starts long after zero or wraps, browser recordings that state no length, screen
// recordings in fragments, downloads cut short.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/asset_probe.h"
#include "platform/media/audio_reader.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/channel_turns.h"
#include "tests/support/clock_step_movies.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;

// What reading a small file may cost at most, with the sanitizers' own memory: a file read by its
// timestamps' word would need hundreds of gigabytes.
constexpr int64_t kGenerousMemoryBound = int64_t{1} << 30;

// One frame at 25 frames a second, and a little for the muxers' own offsets between the tracks.
constexpr double kSyncTolerance = 0.045;

const fs::path& folder() {
    static const fs::path made = testing::makeTempFolder("brought");
    return made;
}

// Each seek, in turn, lands on the picture that reading the file from the start shows at its time.
void expectSeeksLandAsReadingDoes(const std::string& path, const std::vector<testing::ShownPicture>& pictures,
                                  const std::vector<MediaTime>& times) {
    auto reader = VideoFrameReader::open(path);
    ASSERT_TRUE(reader) << errorName(reader.error());
    for (const MediaTime& time : times) {
        SCOPED_TRACE(time.description());
        const testing::ShownPicture expected = testing::showingAt(pictures, time);
        ASSERT_EQ(reader.value()->seek(time), MediaError::None);
        const auto shown = reader.value()->next();
        ASSERT_TRUE(shown) << errorName(shown.error());
        EXPECT_EQ(shown->presentationTime(), expected.time)
            << shown->presentationTime().description() << " rather than " << expected.time.description();
        EXPECT_EQ(testing::brightInTheMiddle(*shown), expected.bright);
    }
}

struct LateStartCase {
    const char* name;
    testing::FlashClipSpec spec;
};

TEST(BroughtFilesTest, StreamsThatStartAfterZeroCountPictureAndSoundFromTheFilesStart) {
    testing::FlashClipSpec transport;  // MPEG-2 and MP2 in a transport stream: starts at about 1.4 s
    testing::FlashClipSpec program;    // the same in a program stream (.mpg, .vob): about 0.5 s
    testing::FlashClipSpec avchd;      // H.264 with B-frames and AC-3 in 192-byte packets, as camcorders write
    avchd.output = {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-c:a", "ac3", "-mpegts_m2ts_mode", "1"};
    testing::FlashClipSpec lateSound;  // a transport stream whose sound starts half a second after its picture
    lateSound.soundDelay = 0.5;
    // A recording cut near its 33-bit clock's wrap, which comes 0.3 s in: read as starting before zero.
    testing::FlashClipSpec wrapped;
    wrapped.output = {"-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", "95442"};
    const LateStartCase cases[] = {{"clip.ts", transport},
                                   {"clip.mpg", program},
                                   {"clip.m2ts", avchd},
                                   {"late-sound.ts", lateSound},
                                   {"wrapped.ts", wrapped}};
    for (const LateStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder() / c.name).string();
        ASSERT_EQ(testing::writeFlashClip(path, c.spec), "");

        const MediaResult<AssetInfo> info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        ASSERT_TRUE(info->hasVideo() && info->hasAudio());
        EXPECT_NEAR(info->duration.seconds(), c.spec.seconds, 0.1);
        EXPECT_NEAR(info->firstTrack(TrackKind::Video)->start.seconds(), 0, 0.05);
        EXPECT_NEAR(info->firstTrack(TrackKind::Audio)->start.seconds(), c.spec.soundDelay, 0.05);
        EXPECT_FALSE(info->endsEarly());

        // Read from the start, and after a seek.
        const MediaTime flash = testing::firstFlashTime(path);
        const double beep = testing::firstBeepSeconds(path);
        EXPECT_NEAR(flash.seconds(), c.spec.flashAt, kSyncTolerance);
        EXPECT_NEAR(beep, c.spec.flashAt, kSyncTolerance);
        EXPECT_NEAR(testing::firstBeepSeconds(path, MediaTime{3, 2}), c.spec.flashAt, kSyncTolerance);
        auto reader = VideoFrameReader::open(path);
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader.value()->seek(MediaTime{21, 10}), MediaError::None);
        const auto shown = reader.value()->next();
        ASSERT_TRUE(shown) << errorName(shown.error());
        EXPECT_LE(shown->presentationTime(), (MediaTime{21, 10}));
        EXPECT_GT(shown->presentationTime().seconds(), 2.1 - kSyncTolerance);
        EXPECT_GT((shown->pixel(160, 90) >> 8) & 0xFF, 128u);  // still the flash
    }
}

// Screen recorders and browsers write movies in fragments, with no index in the header. With
// reordered pictures and no edit list the first picture starts two frames after the sound, and the
// fragments index their pictures by decoding time. A seek anywhere, to the start and before the
// first picture too, lands on the picture that reading from the start shows at that time.
TEST(BroughtFilesTest, FragmentedMoviesSeekToThePictureShowingAtEachTime) {
    // To the start first, as opening a clip does; then forwards, backwards, into and out of the flash
    // (2.0 to 2.2 s of the picture), before the start and before the first picture.
    std::vector<MediaTime> times = {MediaTime::zero(), {1, 1},   {21, 10}, {23, 10}, {2, 25},
                                    {-1, 1},           {29, 10}, {1, 25},  {0, 1}};
    for (int tenths = 28; tenths >= 0; tenths -= 3)
        times.push_back({tenths, 10});
    for (const testing::FragmentedMovie& c : testing::kFragmentedMovies) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder() / c.name).string();
        ASSERT_EQ(testing::writeFlashClip(path, c.spec()), "");

        const MediaResult<AssetInfo> info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        ASSERT_TRUE(info->hasVideo());
        EXPECT_EQ(info->hasAudio(), c.sound);
        EXPECT_NEAR(info->firstTrack(TrackKind::Video)->start.seconds(), c.firstPicture, 0.001);
        // Three seconds of pictures from the first (and the sound coder's last block): the length runs to
        // the last picture's end.
        EXPECT_NEAR(info->duration.seconds(), 3 + c.firstPicture, 0.025);
        const std::vector<testing::ShownPicture> pictures = testing::picturesInOrder(path);
        ASSERT_EQ(pictures.size(), 75u);
        EXPECT_NEAR(pictures.front().time.seconds(), c.firstPicture, 0.001);

        expectSeeksLandAsReadingDoes(path, pictures, times);
    }
}

// Recorders that drop sound on a busy machine, pause it, or stamp it a little early or late write
// sound whose packets do not follow on from each other. Each decoded block goes where its timestamp
// puts it: half a second without packets is half a second of silence, sound stamped over what came
// before it leaves the repeated part out, from the start and from a seek into or past the gap.
TEST(BroughtFilesTest, SoundGoesWhereItsTimestampsPutIt) {
    struct Case {
        const char* name;
        std::vector<std::string> output;
        double shift;  // where the beep lands, from the flash
    };
    const std::vector<std::string> mkv = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    const auto with = [](std::vector<std::string> output, const std::string& filter) {
        output.insert(output.end(), {"-af", filter});
        return output;
    };
    const std::string gap = "aselect='not(between(t,1.0,1.5))'";
    const Case cases[] = {
        {"gap.mkv", with(mkv, gap), 0},
        {"gap.ts", with({"-c:v", "mpeg2video", "-c:a", "mp2"}, gap), 0},
        {"gap-fragments.mp4", with(testing::fragmentedMp4(false), gap), 0},
        {"gap-resampled.mkv", with(mkv, gap + ",aresample=44100"), 0},
        // From 1 s on the sound is stamped 0.1 s early, over the tenth of a second before it.
        {"overlap.mkv", with(mkv, "asetpts=PTS-gte(T\\,1)*0.1/TB"), -0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder() / c.name).string();
        testing::FlashClipSpec spec;
        spec.output = c.output;
        ASSERT_EQ(testing::writeFlashClip(path, spec), "");
        const double flash = testing::firstFlashTime(path).seconds();
        ASSERT_NEAR(flash, spec.flashAt, kSyncTolerance);
        for (const MediaTime from : {MediaTime::zero(), MediaTime{5, 4}, MediaTime{8, 5}}) {
            SCOPED_TRACE(from.description());
            EXPECT_NEAR(testing::firstBeepSeconds(path, from), flash + c.shift, 0.005);
        }
        const auto samples = readAllAudio(path, 48000, 1);
        ASSERT_TRUE(samples);
        EXPECT_NEAR(double(samples->size()) / 48000, spec.seconds + c.shift, 0.05);
    }
}

// A clock that jumps months ahead in the middle of the sound, past the end of the picture (or in a
// sound file, far), is a break: the sound after it follows on, and the probe measures the sound as
// the reader delivers it. A header that states months over 4 s of packets is not believed. A gap of
// minutes under a picture that goes on is still silence where the file puts it. Read from the start
// and from a seek between the jump and the beep.
TEST(BroughtFilesTest, ABrokenClockCostsNoMoreThanTheSoundItHolds) {
    for (const testing::BrokenClockMovie& c : testing::brokenClockMovies()) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder() / c.name).string();
        ASSERT_EQ(testing::writeFlashClip(path, c.spec), "");
        testing::resetPeakMemory();

        const MediaResult<AssetInfo> info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        EXPECT_NEAR(info->duration.seconds(), c.length, 0.1);
        const TrackInfo* sound = info->firstTrack(TrackKind::Audio);
        ASSERT_NE(sound, nullptr);
        EXPECT_NEAR((sound->start + sound->duration).seconds(), c.length, 0.1);
        EXPECT_EQ(info->hasVideo(), c.spec.picture);

        const auto samples = readAllAudio(path, 48000, 1);
        ASSERT_TRUE(samples) << errorName(samples.error());
        EXPECT_NEAR(double(samples->size()) / 48000, c.length, 0.05);
        // With the flash where there is a picture (the sound coder's first block shifts both), else
        // within that block.
        const double beep = c.spec.picture ? testing::firstFlashTime(path).seconds() : c.beep;
        for (const MediaTime from : {MediaTime::zero(), MediaTime::fromSeconds(c.beep - 0.5)}) {
            SCOPED_TRACE(from.description());
            EXPECT_NEAR(testing::firstBeepSeconds(path, from), beep, c.spec.picture ? 0.01 : 0.025);
        }
        EXPECT_LT(testing::peakMemoryBytes(), kGenerousMemoryBound);
    }
}

// Rewritten files: sound whose clock steps back follows on from the sound before the step, so the
// probe, a whole read and a read from a seek give all of it with the beep at 3 s; a sound track
// stating a sample rate no recording has (or one its packets contradict) is left out, and the
// reader refuses it without sizing anything from the rate; stamps at the end of the 64-bit range
// are refused.
TEST(BroughtFilesTest, RewrittenClocksAndRatesArePlacedOrRefused) {
    using Outcome = testing::RewrittenMovie::Outcome;
    for (const testing::RewrittenMovie& c : testing::rewrittenMovies()) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder() / c.name).string();
        ASSERT_EQ(testing::writeRewrittenMovie(path, c), "");
        testing::resetPeakMemory();

        const MediaResult<AssetInfo> info = probeAsset(path);
        if (c.outcome == Outcome::refused && !c.spec.picture) {
            ASSERT_TRUE(info) << errorName(info.error());
            EXPECT_TRUE(info->tracks.empty());
            ASSERT_EQ(info->unreadableSound.size(), 1u);
        } else if (c.outcome == Outcome::refused) {
            ASSERT_FALSE(info);
            EXPECT_EQ(info.error(), MediaError::UnplaceableTimestamps);
            continue;
        } else {
            ASSERT_TRUE(info) << errorName(info.error());
            EXPECT_EQ(info->hasVideo(), c.spec.picture);
            EXPECT_NEAR(info->duration.seconds(), 4, 0.1);
        }
        const TrackInfo* sound = info->firstTrack(TrackKind::Audio);
        if (c.outcome != Outcome::plays) {
            EXPECT_EQ(sound, nullptr);
            ASSERT_EQ(info->unreadableSound.size(), 1u);
            const UnreadableSound& leftOut = info->unreadableSound.front();
            EXPECT_EQ(leftOut.streamIndex, c.spec.picture ? 1 : 0);
            // A rate no recording has is refused by the reader too (the first sound track it would
            // pick has none).
            if (!leftOut.rateContradicted) {
                AudioReaderOptions options;
                options.streamIndex = leftOut.streamIndex;
                EXPECT_EQ(AudioReader::open(path, options).error(), MediaError::UnreadableSound);
                EXPECT_FALSE(AudioReader::open(path));
            }
            EXPECT_LT(testing::peakMemoryBytes(), kGenerousMemoryBound);
            continue;
        }
        ASSERT_NE(sound, nullptr);
        EXPECT_NEAR((sound->start + sound->duration).seconds(), c.soundLength, 0.1);
        const auto samples = readAllAudio(path, 48000, 1);
        ASSERT_TRUE(samples) << errorName(samples.error());
        EXPECT_NEAR(double(samples->size()) / 48000, c.soundLength, 0.05);
        const double beep = c.spec.picture ? testing::firstFlashTime(path).seconds() : c.spec.flashAt;
        for (const MediaTime from : {MediaTime::zero(), MediaTime{5, 2}}) {
            SCOPED_TRACE(from.description());
            EXPECT_NEAR(testing::firstBeepSeconds(path, from), beep, 0.025);
        }
        EXPECT_LT(testing::peakMemoryBytes(), kGenerousMemoryBound);
    }
}

// Sound of 64 channels stored in Matroska as the ffmpeg command line stores a plain WAV file: packets
// of 0.67 ms stamped to the millisecond, whose stamps move 0 or 1 ms from one to the next. Their
// clock runs at the stated rate within its resolution, so the sound is read, the beep on one channel
// heard where it is, from the start and from a seek; the same packets under a header that states
// 16 kHz contradict it, and that sound is left out.
TEST(BroughtFilesTest, SoundStampedToTheMillisecondInPacketsShorterThanThatIsRead) {
    const std::string path = (folder() / "lone-beep.mkv").string();
    ASSERT_EQ(testing::writeLoneChannelBeepMovie(path, kMostChannels, 40), "");
    const MediaResult<AssetInfo> info = probeAsset(path);
    ASSERT_TRUE(info) << errorName(info.error());
    EXPECT_TRUE(info->unreadableSound.empty());
    const TrackInfo* sound = info->firstTrack(TrackKind::Audio);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->channels, kMostChannels);
    for (const MediaTime from : {MediaTime::zero(), MediaTime{1, 2}}) {
        SCOPED_TRACE(from.description());
        const auto samples = readAllAudio(path, 48000, 1, from);
        ASSERT_TRUE(samples) << errorName(samples.error());
        // An even mix of 64 channels: the beep at a 64th of its level, nothing before it.
        EXPECT_GT(testing::tenthLoudness(*samples, testing::kLoneBeepAt + 0.05, from.seconds()),
                  0.5 * 0.9 / std::sqrt(2.0) / kMostChannels);
        EXPECT_LT(testing::tenthLoudness(*samples, testing::kLoneBeepAt - 0.2, from.seconds()), 1e-4);
    }

    const std::string restated = (folder() / "lone-beep-16k.mkv").string();
    testing::MatroskaRewrite statesSixteenKilohertz;
    statesSixteenKilohertz.sampleRate = 16000;
    ASSERT_EQ(testing::rewriteMatroska(path, restated, statesSixteenKilohertz), "");
    const MediaResult<AssetInfo> contradicted = probeAsset(restated);
    ASSERT_TRUE(contradicted) << errorName(contradicted.error());
    EXPECT_FALSE(contradicted->hasAudio());
    ASSERT_EQ(contradicted->unreadableSound.size(), 1u);
    EXPECT_TRUE(contradicted->unreadableSound.front().rateContradicted);
}

// Where the picture's clock breaks (two recordings joined on clocks days or hours apart, or a picture
// stamped 1.5 s early from 2 s on) the pictures after the break follow on from the pictures before
// it, together with the sound: the probe states the length the readers deliver, reading straight
// through gives every picture once and in order with the flashes and the beeps together, and a seek
// lands on the picture that reading straight through shows at its time. A picture that rests while
// its sound runs on is held, in step with the sound.
TEST(BroughtFilesTest, PicturesAfterABreakInTheirClockFollowOnWithTheSound) {
    for (const testing::PictureClockMovie& c : testing::pictureClockMovies()) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder() / c.name).string();
        ASSERT_EQ(c.write(path), "");
        testing::resetPeakMemory();

        const MediaResult<AssetInfo> info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        EXPECT_NEAR(info->duration.seconds(), c.length, 0.1);
        const TrackInfo* picture = info->firstTrack(TrackKind::Video);
        const TrackInfo* sound = info->firstTrack(TrackKind::Audio);
        ASSERT_TRUE(picture && sound);
        EXPECT_NEAR((picture->start + picture->duration).seconds(), c.length, 0.1);
        EXPECT_NEAR((sound->start + sound->duration).seconds(), c.length, 0.1);

        const std::vector<testing::ShownPicture> pictures = testing::picturesInOrder(path);
        ASSERT_EQ(pictures.size(), 120u);
        for (size_t i = 1; i < pictures.size(); ++i)
            ASSERT_LT(pictures[i - 1].time, pictures[i].time) << i;
        EXPECT_NEAR(pictures.back().time.seconds(), c.length - 1.0 / 30, 0.05);
        const std::vector<double> flashes = testing::flashStarts(pictures);
        double soundLength = 0;
        const std::vector<double> beeps = testing::beepStarts(path, &soundLength);
        EXPECT_NEAR(soundLength, c.length, 0.1);
        ASSERT_EQ(flashes.size(), c.flashes.size());
        ASSERT_EQ(beeps.size(), c.flashes.size());
        for (size_t i = 0; i < flashes.size(); ++i) {
            EXPECT_NEAR(flashes[i], c.flashes[i], 0.04);
            EXPECT_NEAR(beeps[i], flashes[i], 0.025);
        }

        // Into and out of the later flash, back before the break and to the end.
        const double later = c.flashes.back();
        std::vector<MediaTime> times;
        for (const double seconds : {later - 0.5, later + 0.1, 0.5, later + 0.25, 1.1, c.length - 0.1, later})
            times.push_back(MediaTime::fromSeconds(seconds));
        expectSeeksLandAsReadingDoes(path, pictures, times);
        EXPECT_NEAR(testing::firstBeepSeconds(path, MediaTime::fromSeconds(later - 0.5)), beeps.back(), 0.005);
        EXPECT_LT(testing::peakMemoryBytes(), kGenerousMemoryBound);
    }
}

// Two takes joined end to end, the second stamped later or earlier, whose sound ends before,
// with or after their picture, or starts before or after it (see JoinedTakes), in a transport
// stream, Matroska and a fragmented movie: the second take follows on where the first take's last
// track ends, its picture and its sound moved together, so that each flash plays with its beep; the
// probe states the length the readers deliver, for the file and for each track, and a seek lands
// where reading straight through does.
TEST(BroughtFilesTest, JoinedTakesKeepEachTakesOwnSync) {
    for (const testing::JoinedTakes& takes : testing::joinedTakes()) {
        SCOPED_TRACE(takes.name());
        const std::string path = (folder() / takes.name()).string();
        ASSERT_EQ(testing::writeJoinedTakes(path, takes), "");

        const MediaResult<AssetInfo> info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        const double start = takes.start();
        EXPECT_NEAR(info->duration.seconds(), start + 4, 0.1);
        const TrackInfo* picture = info->firstTrack(TrackKind::Video);
        const TrackInfo* sound = info->firstTrack(TrackKind::Audio);
        ASSERT_TRUE(picture && sound);
        const double pictureEnd = (picture->start + picture->duration).seconds();
        const double soundEnd = (sound->start + sound->duration).seconds();
        if (takes.soundOver == 0)  // both tracks of each take end together
            EXPECT_NEAR(pictureEnd, soundEnd, 0.05);
        const std::vector<testing::ShownPicture> pictures = testing::picturesInOrder(path);
        ASSERT_FALSE(pictures.empty());
        for (size_t i = 1; i < pictures.size(); ++i)
            ASSERT_LT(pictures[i - 1].time, pictures[i].time) << i;
        EXPECT_NEAR(pictureEnd, pictures.back().time.seconds() + 1.0 / 30, 0.05);
        const std::vector<double> flashes = testing::flashStarts(pictures);
        double soundLength = 0;
        const std::vector<double> beeps = testing::beepStarts(path, &soundLength);
        EXPECT_NEAR(soundEnd, soundLength, 0.05);
        ASSERT_EQ(flashes.size(), 2u);
        ASSERT_EQ(beeps.size(), 2u);
        for (size_t i = 0; i < flashes.size(); ++i) {
            EXPECT_NEAR(flashes[i], start + 1 + 2 * double(i), 0.05 + takes.codingSlack());
            EXPECT_NEAR(beeps[i], flashes[i], 0.025);
        }
        expectSeeksLandAsReadingDoes(path, pictures,
                                     {MediaTime::fromSeconds(start + 2.5), MediaTime::fromSeconds(flashes[1] + 0.05),
                                      MediaTime::fromSeconds(start + 0.5), MediaTime::fromSeconds(start + 3.9)});
        EXPECT_NEAR(testing::firstBeepSeconds(path, MediaTime::fromSeconds(start + 2.5)), beeps[1], 0.005);
    }
}

// A picture whose clock steps back 0.3, 0.7 or 1.5 s, half a second or two seconds in, in Matroska,
// which stores no decoding stamps, at 2, 30 and 60 pictures a second with 0, 3 and 16 B-frames
// (see SteppingPicture): where the step brings a picture before the one shown before it, the
// pictures after it follow on, and the flash plays with its beep; a step that only shortens a
// picture (0.3 s at 2 a second) leaves the pictures where they are stamped. Either way every
// picture is read once, in order, and the probe states the file's length. One rate per test, so
// that the table runs in parallel.
class SteppingPictureTest : public ::testing::TestWithParam<int> {};

TEST_P(SteppingPictureTest, FollowsOnWhereTheStepShows) {
    for (const int bFrames : {0, 3, 16}) {
        for (const double back : {0.3, 0.7, 1.5}) {
            for (const double at : {0.5, 2.0}) {
                const testing::SteppingPicture movie{GetParam(), bFrames, back, at};
                SCOPED_TRACE(movie.name());
                const std::string path = (folder() / movie.name()).string();
                ASSERT_EQ(testing::writeSteppingPicture(path, movie), "");
                const double start = testing::SteppingPicture::kStart;

                const MediaResult<AssetInfo> info = probeAsset(path);
                ASSERT_TRUE(info) << errorName(info.error());
                EXPECT_NEAR(info->duration.seconds(), start + movie.length(), 0.1);
                const std::vector<testing::ShownPicture> pictures = testing::picturesInOrder(path);
                EXPECT_EQ(pictures.size(), size_t(std::lround(movie.length() * movie.rate)));
                for (size_t i = 1; i < pictures.size(); ++i)
                    ASSERT_LT(pictures[i - 1].time, pictures[i].time) << i;
                const std::vector<double> flashes = testing::flashStarts(pictures);
                ASSERT_EQ(flashes.size(), 1u);
                EXPECT_NEAR(flashes.front(), start + movie.flash() - (movie.placed() ? 0 : back), 0.04);
                EXPECT_NEAR(testing::firstBeepSeconds(path), start + movie.flash(), 0.03);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SteppingPictureTest, ::testing::Values(2, 30, 60));

// A screen that does not change gives no pictures while it rests: a take of it without sound keeps
// that rest, in step with the takes recorded beside it, however long it is.
TEST(BroughtFilesTest, APictureWithoutSoundThatRestsKeepsItsRest) {
    const std::string path = (folder() / "still-screen.mkv").string();
    ASSERT_EQ(testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=4", "-vf",
                                  "setpts='PTS+if(gte(T,2),90/TB,0)'", "-an", "-c:v", "libx264", "-preset", "ultrafast",
                                  "-f", "matroska", path}),
              "");
    const MediaResult<AssetInfo> info = probeAsset(path);
    ASSERT_TRUE(info) << errorName(info.error());
    EXPECT_NEAR(info->duration.seconds(), 94, 0.1);
    const std::vector<testing::ShownPicture> pictures = testing::picturesInOrder(path);
    ASSERT_EQ(pictures.size(), 120u);
    EXPECT_NEAR(pictures[60].time.seconds(), 92, 0.05);
    EXPECT_NEAR(pictures.back().time.seconds(), 94 - 1.0 / 30, 0.05);
}

// Containers round their timestamps (Matroska to the millisecond) and some recorders stamp sound a
// few milliseconds off: a tone stamped up to 3 ms early or late plays on without a break.
TEST(BroughtFilesTest, SoundStampedAFewMillisecondsOffPlaysWithoutABreak) {
    const std::string path = (folder() / "jitter.mkv").string();
    ASSERT_EQ(testing::runFfmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):s=44100:d=3", "-af",
                                  "asetpts='PTS+(random(0)-0.5)*0.006/TB'", "-c:a", "aac", path}),
              "");
    const auto samples = readAllAudio(path, 48000, 1);
    ASSERT_TRUE(samples) << errorName(samples.error());
    EXPECT_NEAR(double(samples->size()) / 48000, 3, 0.05);
    // Past the coder's first block, the tone never rests longer than its zero crossings do.
    int quiet = 0, longestQuiet = 0;
    for (size_t i = 4800; i + 4800 < samples->size(); ++i) {
        quiet = std::abs((*samples)[i]) < 0.05f ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LT(longestQuiet, 8);
}

TEST(BroughtFilesTest, LengthsComeFromTheDataWhereTheHeaderStatesNoneOrTooMuch) {
    struct Case {
        const char* name;
        std::vector<std::string> output;
        double keep;  // the part of the file left, as a download stopped early leaves it
        double length;
        double stated;  // 0: the file does not end early
    };
    const std::vector<std::string> webmLive = testing::browserWebm();
    // Loud sound: more than the last megabytes that are read of a long file, in a few seconds.
    const std::vector<std::string> bigLive{"-c:v", "mpeg2video", "-c:a", "pcm_s32le", "-ar",   "192000",
                                           "-ac",  "8",          "-f",   "matroska",  "-live", "1"};
    const std::vector<std::string> mp4{"-c:v", "libx264", "-preset",   "ultrafast",
                                       "-c:a", "aac",     "-movflags", "+faststart"};
    const std::vector<std::string> mkv{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    // Cut from a longer recording and kept on its clock: they play from zero, as their headers state.
    std::vector<std::string> lateMp4 = mp4, lateMkv = mkv;
    for (std::vector<std::string>* late : {&lateMp4, &lateMkv})
        late->insert(late->end(), {"-output_ts_offset", "0.5"});
    const Case cases[] = {
        {"browser.webm", webmLive, 1, 3, 0},   {"long-live.mkv", bigLive, 1, 3, 0},   {"whole.mp4", mp4, 1, 3, 0},
        {"cut-short.mp4", mp4, 2.0 / 3, 2, 3}, {"cut-short.mkv", mkv, 2.0 / 3, 2, 3}, {"late.mp4", lateMp4, 1, 3.5, 0},
        {"late.mkv", lateMkv, 1, 3.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder() / c.name;
        testing::FlashClipSpec spec;
        spec.output = c.output;
        ASSERT_EQ(testing::writeFlashClip(path, spec), "");
        if (c.keep < 1)
            testing::truncateFile(path, c.keep);

        const MediaResult<AssetInfo> info = probeAsset(path.string());
        ASSERT_TRUE(info) << errorName(info.error());
        // Cut at two thirds of the bytes is cut at about two thirds of the time.
        EXPECT_NEAR(info->duration.seconds(), c.length, c.stated > 0 ? 0.35 : 0.1);
        EXPECT_EQ(info->endsEarly(), c.stated > 0);
        if (c.stated > 0) {
            EXPECT_NEAR(info->statedDuration.seconds(), c.stated, 0.1);
        }
        for (const TrackInfo& track : info->tracks)
            EXPECT_LE((track.start + track.duration).seconds(), info->duration.seconds() + 0.05);

        // Every picture up to the readable length can be read.
        auto reader = VideoFrameReader::open(path.string());
        ASSERT_TRUE(reader) << errorName(reader.error());
        MediaTime last = MediaTime::invalid();
        for (auto frame = reader.value()->next(); frame; frame = reader.value()->next())
            last = frame->presentationTime();
        EXPECT_GE(last.seconds(), info->duration.seconds() - 0.1);
    }
}

}  // namespace
}  // namespace glimra::media
