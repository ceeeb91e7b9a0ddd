/*
 * Probes small media files and compares the tracks, sizes, durations and transforms found with
 * known values. Clips come from shared fixtures or are made on the spot, some are cut short, and
 * text, a device and URLs stand where media should be and must be refused. Other tests need no
 * files: they turn display matrices into affine transforms and check where the picture's corners
 * land. Stretched clips are also opened with the frame reader, whose transform must equal the
 * probe's.
 */
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/media/asset_probe.h"

extern "C" {
#include <libavutil/display.h>
}

#include "platform/media/video_frame_reader.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

using testing::StandardClip;
using testing::standardClip;

const MediaTime kOneFrame{1, 30};

// The assertion on an invalid time returns from this helper alone; the calling test has its
// failure recorded and goes on. Too short and too long count alike.
void expectNear(const MediaTime& actual, double seconds, const MediaTime& tolerance, const char* what) {
    ASSERT_TRUE(actual.isValid()) << what;
    EXPECT_LE(std::abs(actual.seconds() - seconds), tolerance.seconds()) << what << ": " << actual.seconds();
}

TEST(AssetProbeTest, DescribesVideoAndAudioTracks) {
    const std::string path = standardClip(StandardClip::BarsAndTone).string();
    auto info = probeAsset(path);
    ASSERT_TRUE(info) << errorName(info.error());

    EXPECT_EQ(info->containerFormat.substr(0, 3), "mov");
    ASSERT_EQ(info->tracks.size(), 2u);
    const TrackInfo& video = info->tracks[0];
    const TrackInfo& audio = info->tracks[1];
    EXPECT_EQ(video.kind, TrackKind::Video);
    EXPECT_EQ(video.streamIndex, 0);
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.naturalSize, (PixelSize{160, 120}));
    EXPECT_EQ(video.displaySize, (PixelSize{160, 120}));
    EXPECT_TRUE(video.preferredTransform.isIdentity());
    EXPECT_NEAR(video.nominalFrameRate, 30.0, 0.01);
    expectNear(video.duration, 1.0, kOneFrame, "video duration");
    EXPECT_TRUE(video.start.isZero());

    EXPECT_EQ(audio.kind, TrackKind::Audio);
    EXPECT_EQ(audio.streamIndex, 1);
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 2);
    expectNear(audio.duration, 1.0, kOneFrame, "audio duration");
    expectNear(info->duration, 1.0, kOneFrame, "file duration");
    EXPECT_TRUE(info->hasVideo() && info->hasAudio());

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(info->file.size, static_cast<uint64_t>(st.st_size));
    // Whole seconds are scaled to nanoseconds before the remainder is added, so a change within
    // the same second still shows: 5 s and 20 ns give 5000000020.
    EXPECT_EQ(info->file.modificationTimeNs, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
    auto attributes = fileAttributes(path);
    ASSERT_TRUE(attributes);
    // Both ways of asking must agree in full, so attributes taken at a probe can later be compared
    // with fresh ones.
    EXPECT_EQ(*attributes, info->file);
}

// With one kind absent the file still needs a duration of its own, and no placeholder track may
// stand in for the missing kind.
TEST(AssetProbeTest, SingleKindFiles) {
    auto audioOnly = probeAsset(standardClip(StandardClip::AudioOnly).string());
    ASSERT_TRUE(audioOnly) << errorName(audioOnly.error());
    EXPECT_FALSE(audioOnly->hasVideo());
    ASSERT_EQ(audioOnly->tracks.size(), 1u);
    EXPECT_EQ(audioOnly->tracks[0].kind, TrackKind::Audio);
    expectNear(audioOnly->duration, 1.0, kOneFrame, "audio-only duration");

    auto videoOnly = probeAsset(standardClip(StandardClip::VideoOnly).string());
    ASSERT_TRUE(videoOnly) << errorName(videoOnly.error());
    EXPECT_FALSE(videoOnly->hasAudio());
    ASSERT_EQ(videoOnly->tracksOfKind(TrackKind::Video).size(), 1u);
    expectNear(videoOnly->duration, 1.0, kOneFrame, "video-only duration");
}

TEST(AssetProbeTest, PhoneRotationBecomesPreferredTransform) {
    auto info = probeAsset(standardClip(StandardClip::Rotated).string());
    ASSERT_TRUE(info) << errorName(info.error());
    const TrackInfo* video = info->firstTrack(TrackKind::Video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->naturalSize, (PixelSize{160, 120}));
    EXPECT_EQ(video->displaySize, (PixelSize{120, 160}));
    // A quarter turn clockwise, moved back into view: the top-left corner lands at the top right.
    EXPECT_EQ(video->preferredTransform, (AffineTransform{0, 1, -1, 0, 120, 0}));
    double x = 0, y = 0;
    // The transform gives x' = 120 - y and y' = x, so (0, 0) goes to (120, 0) and the opposite
    // corner (160, 120) to (0, 160).
    video->preferredTransform.apply(0, 0, x, y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 0);
}

TEST(AssetProbeTest, DisplayMatrixConversions) {
    // Each stored rotation (clockwise degrees) maps the 160x120 picture back onto
    // {0, 0, displaySize}.
    struct Case {
        double degrees;
        AffineTransform expected;
        PixelSize display;
    };
    // The last two numbers of each transform shift the turned picture back to the origin. For -90,
    // x' = y and y' = 160 - x, so the stored top-right corner (160, 0) becomes (0, 0).
    const Case cases[] = {
        {90, {0, 1, -1, 0, 120, 0}, {120, 160}},
        {-90, {0, -1, 1, 0, 0, 160}, {120, 160}},
        {180, {-1, 0, 0, -1, 160, 120}, {160, 120}},
    };
    for (const Case& c : cases) {
        int32_t matrix[9];
        // This matrix holds a pure rotation, so the shifts in the expected values have to come
        // from the picture size passed to the conversion.
        av_display_rotation_set(matrix, c.degrees);
        const AffineTransform t = transformFromDisplayMatrix(matrix, {160, 120});
        EXPECT_EQ(t, c.expected) << c.degrees;
        EXPECT_EQ(t.appliedTo({160, 120}), c.display) << c.degrees;

        // And back: the stored matrix keeps the same turn.
        int32_t stored[9];
        displayMatrixFromTransform(t, stored);
        EXPECT_EQ(transformFromDisplayMatrix(stored, {160, 120}), c.expected) << c.degrees;
    }
}

// Camcorder and disc pictures whose pixels are not square show stretched across, as players show
// them, whether the container states the shape (MP4, Matroska) or only the stream's own headers do
// (MPEG-TS): the probe and the frame reader say the same.
TEST(AssetProbeTest, PixelsThatAreNotSquareStretchThePictureAcross) {
    struct Case {
        const char* name;
        PixelSize stored;
        const char* pixelAspect;
        PixelSize shown;
    };
    // The width shown is the stored width times the pixel aspect, and the height stays: 1440 * 4 /
    // 3 = 1920, 720 * 8 / 9 = 640, and 720 * 32 / 27 = 853.33, which becomes 853.
    const Case cases[] = {
        {"hdv.mp4", {1440, 1080}, "4/3", {1920, 1080}}, {"pal-wide.ts", {720, 576}, "64/45", {1024, 576}},
        {"pal.mkv", {720, 576}, "16/15", {768, 576}},   {"ntsc-wide.mov", {720, 480}, "32/27", {853, 480}},
        {"ntsc.mp4", {720, 480}, "8/9", {640, 480}},    {"square.mp4", {720, 480}, "1", {720, 480}},
    };
    const std::filesystem::path folder = testing::makeTempFolder("pixel-shape");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        const std::string size = std::to_string(c.stored.width) + "x" + std::to_string(c.stored.height);
        // setsar marks the pixel shape without resampling, so the stored size stays as generated;
        // ffmpeg picks the container from the extension in the path.
        ASSERT_EQ(testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=10", "-t", "0.3", "-vf",
                                      std::string("setsar=") + c.pixelAspect, "-c:v", "libx264", "-preset", "ultrafast",
                                      path}),
                  "");
        auto info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        const TrackInfo* video = info->firstTrack(TrackKind::Video);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->naturalSize, c.stored);
        EXPECT_EQ(video->displaySize, c.shown);
        double x = 0, y = 0;
        video->preferredTransform.apply(c.stored.width, c.stored.height, x, y);
        // The transform may keep an unrounded width, such as 853.33 where 853 is shown, so x gets
        // half a pixel of tolerance; the height is not scaled and must match exactly.
        EXPECT_NEAR(x, c.shown.width, 0.5);
        EXPECT_EQ(y, c.shown.height);
        auto reader = VideoFrameReader::open(path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader.value()->preferredTransform(), video->preferredTransform);
    }
}

// The pixels' shape stretches the picture as stored, before its turn; shapes no picture has are
// taken as square.
TEST(AssetProbeTest, ShownTransformStretchesThenTurns) {
    int32_t quarter[9];
    av_display_rotation_set(quarter, 90);  // a quarter turn
    struct Case {
        const int32_t* matrix;
        double pixelAspect;
        PixelSize shown;
    };
    // With a quarter turn and 4/3, the width 1440 is first stretched to 1920 and then becomes the
    // height: 1080x1920. Turning first would give 1080x1440 and then 1440x1440. The aspects 0, 10
    // and NaN leave 1440x1080 unchanged.
    const Case cases[] = {{nullptr, 4.0 / 3, {1920, 1080}}, {quarter, 4.0 / 3, {1080, 1920}},
                          {quarter, 1, {1080, 1440}},       {nullptr, 0, {1440, 1080}},
                          {nullptr, 10, {1440, 1080}},      {nullptr, std::nan(""), {1440, 1080}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelAspect);
        const AffineTransform t = shownTransform(c.matrix, {1440, 1080}, c.pixelAspect);
        EXPECT_EQ(t.appliedTo({1440, 1080}), c.shown);
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        // The size alone would miss a picture turned out of view: without its shift, a quarter
        // turn has the right size but reaches from -1080 to 0 across.
        t.bounds({1440, 1080}, minX, minY, maxX, maxY);
        EXPECT_EQ(minX, 0);
        EXPECT_EQ(minY, 0);
    }
}

TEST(AssetProbeTest, RefusesWhatIsNotALocalMediaFile) {
    const auto folder = testing::makeTempFolder("probe");
    testing::writeTextFile(folder / "notes.mov", "these are not the frames you are looking for\n");
    testing::writeTextFile(folder / "empty.mp4", "");
    // Lists that would make a reader open other files: refused even when they point at local media.
    const std::string clip = standardClip(StandardClip::BarsAndTone).string();
    testing::writeTextFile(folder / "list.txt", "ffconcat version 1.0\nfile '" + clip + "'\n");
    testing::writeTextFile(folder / "list.m3u8",
                           "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + clip + "\n#EXT-X-ENDLIST\n");

    struct Case {
        std::string path;
        MediaError expected;
    };
    // The errors separate a path that leads nowhere, contents that are not media, and a name that
    // is not a plain local file. A protocol prefix is refused even in front of an existing clip,
    // and a folder counts as an unsupported format, not as missing.
    const Case cases[] = {
        {(folder / "notes.mov").string(), MediaError::UnsupportedFormat},
        {(folder / "empty.mp4").string(), MediaError::UnsupportedFormat},
        {(folder / "list.txt").string(), MediaError::UnsupportedFormat},
        {(folder / "list.m3u8").string(), MediaError::UnsupportedFormat},
        {(folder / "missing.mov").string(), MediaError::FileNotFound},
        {folder.string(), MediaError::UnsupportedFormat},
        {"", MediaError::InvalidArgument},
        {"/dev/zero", MediaError::NotLocalFile},
        {"http://127.0.0.1:9/clip.mov", MediaError::NotLocalFile},
        {"file:" + clip, MediaError::NotLocalFile},
        {"concat:" + clip + "|" + clip, MediaError::NotLocalFile},
        {"subfile,,start,0,end,100,,:" + clip, MediaError::NotLocalFile},
        {"pipe:0", MediaError::NotLocalFile},
    };
    for (const Case& c : cases) {
        auto result = probeAsset(c.path);
        EXPECT_EQ(result.error(), c.expected) << "'" << c.path << "' gave " << errorName(result.error());
    }
}

TEST(AssetProbeTest, PlainPathWithColonIsStillAFile) {
    // A relative name that merely looks like a scheme is fine once it names a real file.
    const auto folder = testing::makeTempFolder("colon");
    const auto path = folder / "take:1.mov";
    std::filesystem::copy_file(standardClip(StandardClip::VideoOnly), path);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    auto info = probeAsset("take:1.mov");
    // The current folder belongs to the whole process, so it is put back before the assertion,
    // which could otherwise leave the test early and run later tests in the wrong place.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(info) << errorName(info.error());
    EXPECT_TRUE(info->hasVideo());
}

TEST(AssetProbeTest, TruncatedFiles) {
    const auto folder = testing::makeTempFolder("cut");
    // Index at the end: cutting the file loses it, and the file cannot be read at all.
    testing::TestClipSpec spec;
    spec.fastStart = false;
    const auto indexLast = folder / "index_last.mov";
    ASSERT_EQ(testing::writeTestClip(indexLast, spec), "");
    testing::truncateFile(indexLast, 0.6);
    // A recognised container without its index counts as damaged, unlike text under a .mov name,
    // which counts as an unsupported format.
    EXPECT_EQ(probeAsset(indexLast.string()).error(), MediaError::DamagedFile);

    // Index first: still described from its header.
    const auto indexFirst = folder / "index_first.mov";
    ASSERT_EQ(testing::writeTestClip(indexFirst), "");
    testing::truncateFile(indexFirst, 0.6);
    auto info = probeAsset(indexFirst.string());
    ASSERT_TRUE(info) << errorName(info.error());
    EXPECT_TRUE(info->hasVideo());
}

TEST(AffineTransformTest, ThenAppliesThisTransformFirst) {
    const AffineTransform turn{0, 1, -1, 0, 120, 0};  // a quarter clockwise, back into view
    const AffineTransform move{1, 0, 0, 1, 100, 50};
    double x = 0, y = 0;
    turn.then(move).apply(0, 0, x, y);  // the stored top-left corner goes to (120, 0), then moves
    EXPECT_DOUBLE_EQ(x, 220);
    EXPECT_DOUBLE_EQ(y, 50);
    // The turn maps (x, y) to (120 - y, x), so (100, 50) lands at (70, 100). The other order gave
    // (220, 50), so a swapped composition cannot pass.
    move.then(turn).apply(0, 0, x, y);  // moved to (100, 50) first, then turned
    EXPECT_DOUBLE_EQ(x, 70);
    EXPECT_DOUBLE_EQ(y, 100);
}

}  // namespace
}  // namespace glimra::media
