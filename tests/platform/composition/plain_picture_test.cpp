// Frames that are one decoded picture alone reach the writer as decoded: which frames those are,
// and that the movie written from them shows what compositing them would have.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/composition/export_session.h"
#include "platform/composition/video_renderer.h"
#include "platform/media/asset_writer.h"
#include "platform/media/video_frame_reader.h"
#include "tests/platform/composition/clips.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::composition {
namespace {

using namespace testclips;
namespace fs = std::filesystem;

constexpr int kTolerance = 12;  // what a round trip through the video codec may change

// Test pictures of 160 x 120 made by the ffmpeg command line in the given pixel format, with extra
// arguments.
std::string writeFfmpegClip(const fs::path& path, const std::string& pixelFormat,
                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=1", "-pix_fmt", pixelFormat};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(path.string());
    return glimra::testing::runFfmpeg(arguments);
}

// How far apart two frames' frame-number strips are: the mean of their green levels' differences.
double stripDistance(const graphics::Frame& a, const graphics::Frame& b) {
    const int top = glimra::testing::barAreaHeight(a.height()) + 2, bottom = a.height() - 2;
    double sum = 0;
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 2; x < a.width() - 2; ++x, ++count)
            sum += static_cast<int>(a.pixel(x, y) >> 8 & 0xFF) - static_cast<int>(b.pixel(x, y) >> 8 & 0xFF);
    }
    return count ? std::abs(sum / count) : 0;
}

struct PlainCase {
    const char* name;
    const char* file;  // in the suite's folder
    bool expectedPlain;
    media::PixelSize renderSize{160, 120};
    media::AffineTransform transform = media::AffineTransform::identity();
    float opacity = 1.0f;
    bool secondLayer = false;
    bool overlay = false;
    bool filter = false;
    bool framed = false;
};

void PrintTo(const PlainCase& c, std::ostream* out) {
    *out << c.name;
}

class PlainPictureTest : public ::testing::TestWithParam<PlainCase> {
protected:
    static void SetUpTestSuite() {
        folder = new fs::path(glimra::testing::makeTempFolder("plain-pictures"));
        ASSERT_EQ(glimra::testing::writeTestClip(*folder / "bars.mp4", {.seconds = 1.0, .audio = false}), "");
        ASSERT_EQ(writeFfmpegClip(*folder / "full-range.mp4", "yuvj420p", {"-c:v", "libx264"}), "");
        ASSERT_EQ(writeFfmpegClip(*folder / "full-range-709.mp4", "yuvj420p",
                                  {"-c:v", "libx264", "-colorspace", "bt709", "-color_range", "pc"}),
                  "");
        ASSERT_EQ(
            writeFfmpegClip(*folder / "four-two-two-709.mp4", "yuv422p", {"-c:v", "libx264", "-colorspace", "bt709"}),
            "");
        ASSERT_EQ(writeFfmpegClip(*folder / "unmarked-sd.mp4", "yuv420p", {"-c:v", "libx264"}), "");
        ASSERT_EQ(writeFfmpegClip(*folder / "ten-bit.mkv", "yuv420p10le",
                                  {"-c:v", "libx264", "-colorspace", "bt709", "-color_range", "tv"}),
                  "");
        ASSERT_EQ(writeFfmpegClip(*folder / "alpha.mov", "rgba", {"-c:v", "png"}), "");
        ASSERT_EQ(writeFfmpegClip(*folder / "hybrid-log-gamma.mkv", "yuv420p",
                                  {"-c:v", "libx264", "-colorspace", "bt709", "-color_trc", "arib-std-b67"}),
                  "");
    }
    static void TearDownTestSuite() { delete folder; }

    static fs::path* folder;
};
fs::path* PlainPictureTest::folder = nullptr;

// The frames of a renderer keeping plain pictures at 0.5 s and of one that does not: a frame is
// kept as decoded only where it is its track's picture alone, and every other frame composites
// as it would without keeping any.
TEST_P(PlainPictureTest, OnlyAPictureShownAloneAndUnchangedIsKeptAsDecoded) {
    const PlainCase& c = GetParam();
    auto composition = std::make_shared<Composition>();
    const TrackId track = *composition->addTrack(MediaType::Video);
    const std::string path = (*folder / c.file).string();
    ASSERT_TRUE(composition->insertTimeRange(track, path, -1, span(0, 1), sec(0)).ok());
    TrackId second = kInvalidTrackId;
    if (c.secondLayer) {
        second = *composition->addTrack(MediaType::Video);
        ASSERT_TRUE(composition->insertTimeRange(second, path, -1, span(0, 1), sec(0)).ok());
    }
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = c.renderSize;
    video->frameDuration = {1, 30};
    VideoInstruction instruction{span(0, 1)};
    LayerInstruction layer(track);
    layer.setTransform(c.transform, sec(0));
    layer.setOpacity(c.opacity, sec(0));
    if (c.framed)
        layer.setFrame(LayerFrame{.x = 10, .y = 10, .width = 100, .height = 80, .cornerRadius = 8});
    if (c.secondLayer) {
        LayerInstruction pip(second);
        pip.setTransform({0.25, 0, 0, 0.25, 0, 0}, sec(0));
        instruction.layers = {pip, layer};
    } else {
        instruction.layers = {layer};
    }
    video->instructions = {instruction};
    if (c.overlay)
        video->overlay = [](graphics::Frame&, const MediaTime&) {};
    if (c.filter)
        video->filterHandler = [](graphics::Frame frame, const MediaTime&) { return frame; };

    VideoRenderer keeping(composition, video, {.cachedFrames = 0, .keepsPlainPictures = true});
    VideoRenderer converting(composition, video, {.cachedFrames = 0});
    const MediaTime at = sec(0.5);
    auto kept = keeping.gatherSources(at);
    auto plain = converting.gatherSources(at);
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_FALSE(plain->plainPicture);

    auto expected = converting.composite(*plain);
    ASSERT_TRUE(expected.ok()) << expected.error().message;
    if (!c.expectedPlain) {
        EXPECT_FALSE(kept->plainPicture);
        auto drawn = keeping.composite(*kept);
        ASSERT_TRUE(drawn.ok()) << drawn.error().message;
        ASSERT_EQ(drawn->width(), expected->width());
        for (int y = 0; y < expected->height(); ++y)
            for (int x = 0; x < expected->width(); ++x)
                ASSERT_EQ(drawn->pixel(x, y), expected->pixel(x, y)) << "at " << x << ", " << y;
        return;
    }
    ASSERT_TRUE(kept->plainPicture);
    EXPECT_TRUE(kept->frames.empty());
    EXPECT_EQ(kept->plainPicture.presentationTime(), plain->frames.at(track).presentationTime());
    EXPECT_EQ(kept->plainPicture.size(), (media::PixelSize{160, 120}));
    EXPECT_GE(kept->pictureBytes(), 160 * 120 * 3 / 2);
    // Not for compositing: the writer takes it as it is.
    EXPECT_FALSE(keeping.composite(*kept).ok());
    // The picture is the one the frame shows, converted as the reader converts it.
    auto reader = media::VideoFrameReader::open(path);
    ASSERT_TRUE(reader.ok());
    auto converted = (*reader)->convert(kept->plainPicture);
    ASSERT_TRUE(converted.ok());
    const graphics::Frame& source = plain->frames.at(track);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            ASSERT_EQ(converted->pixel(x, y), source.pixel(x, y)) << "at " << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PlainPictureTest,
    ::testing::Values(
        PlainCase{"Alone", "bars.mp4", true},
        PlainCase{"ScaledToTheOutput", "bars.mp4", true, {320, 240}, {2, 0, 0, 2, 0, 0}},
        PlainCase{"ScaledShortOfTheOutput", "bars.mp4", false, {320, 240}, {1.5, 0, 0, 2, 0, 0}},
        PlainCase{"Moved", "bars.mp4", false, {160, 120}, {1, 0, 0, 1, 8, 0}},
        PlainCase{"TurnedAQuarter", "bars.mp4", false, {120, 160}, {0, 1, -1, 0, 120, 0}},
        PlainCase{.name = "SeenThrough", .file = "bars.mp4", .expectedPlain = false, .opacity = 0.5f},
        PlainCase{.name = "UnderAnotherLayer", .file = "bars.mp4", .expectedPlain = false, .secondLayer = true},
        PlainCase{.name = "UnderAnOverlay", .file = "bars.mp4", .expectedPlain = false, .overlay = true},
        PlainCase{.name = "Filtered", .file = "bars.mp4", .expectedPlain = false, .filter = true},
        PlainCase{.name = "InAFrame", .file = "bars.mp4", .expectedPlain = false, .framed = true},
        // Converted by the writer straight into its own pictures.
        PlainCase{"FullRange", "full-range-709.mp4", true}, PlainCase{"FourTwoTwo", "four-two-two-709.mp4", true},
        // The matrix of standard definition, which the writer's scaler would not convert.
        PlainCase{"FullRangeUnmarkedStandardDefinition", "full-range.mp4", false},
        PlainCase{"UnmarkedStandardDefinition", "unmarked-sd.mp4", false}, PlainCase{"TenBit", "ten-bit.mkv", false},
        PlainCase{"WithAlpha", "alpha.mov", false}, PlainCase{"HybridLogGammaIn8Bits", "hybrid-log-gamma.mkv", false}),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

class PlainPictureExportTest : public ::testing::Test {
protected:
    fs::path folder = glimra::testing::makeTempFolder("plain-export");
};

// A movie whose frames go from pictures alone to composited ones and back, at the source's size
// and scaled up: every frame of the movie written is the one composited at its time, in order.
// The same from a full-range and a 4:2:2 copy of the clip, whose pictures the writer converts
// itself. The insets stay clear of the bars' middles and the frame-number strip.
TEST_F(PlainPictureExportTest, PicturesWrittenAsDecodedAndCompositedFramesFollowInOrder) {
    const fs::path numbered = folder / "numbered.mp4";
    ASSERT_EQ(glimra::testing::writeTestClip(numbered, {.seconds = 2.0}), "");
    struct Copy {
        const char* file;
        std::vector<std::string> arguments;  // none: the clip itself
    };
    const Copy copies[] = {
        {"numbered.mp4", {}},
        {"numbered-full-range.mp4", {"-pix_fmt", "yuvj420p", "-color_range", "pc"}},
        {"numbered-422.mp4", {"-pix_fmt", "yuv422p"}},
    };
    const std::pair<int, Copy> runs[] = {
        {1, copies[0]}, {2, copies[0]}, {1, copies[1]}, {2, copies[1]}, {2, copies[2]}};
    for (const auto& [scale, copy] : runs) {
        SCOPED_TRACE(std::string(copy.file) + " at scale " + std::to_string(scale));
        const fs::path clip = folder / copy.file;
        if (!copy.arguments.empty() && !fs::exists(clip)) {
            std::vector<std::string> arguments{"-i",          numbered.string(), "-c:v", "libx264",
                                               "-colorspace", "bt709",           "-c:a", "copy"};
            arguments.insert(arguments.end(), copy.arguments.begin(), copy.arguments.end());
            arguments.push_back(clip.string());
            ASSERT_EQ(glimra::testing::runFfmpeg(arguments), "");
        }
        auto composition = std::make_shared<Composition>();
        const TrackId main = *composition->addTrack(MediaType::Video);
        const TrackId pip = *composition->addTrack(MediaType::Video);
        const TrackId sound = *composition->addTrack(MediaType::Audio);
        ASSERT_TRUE(composition->insertTimeRange(main, clip.string(), -1, span(0, 2), sec(0)).ok());
        ASSERT_TRUE(composition->insertTimeRange(pip, clip.string(), -1, span(0, 0.5), sec(0.5)).ok());
        ASSERT_TRUE(composition->insertTimeRange(pip, clip.string(), -1, span(1, 0.5), sec(1.5)).ok());
        ASSERT_TRUE(composition->insertTimeRange(sound, clip.string(), -1, span(0, 2), sec(0)).ok());

        auto video = std::make_shared<VideoComposition>();
        video->renderSize = {160 * scale, 120 * scale};
        video->frameDuration = {1, 30};
        const media::AffineTransform full{double(scale), 0, 0, double(scale), 0, 0};
        LayerInstruction alone(main);
        alone.setTransform(full, sec(0));
        LayerInstruction inset(pip);
        inset.setTransform({0.25 * scale, 0, 0, 0.25 * scale, 0, 0}, sec(0.5));
        LayerInstruction seenThrough(pip);
        seenThrough.setTransform({0.25 * scale, 0, 0, 0.25 * scale, 100.0 * scale, 0}, sec(1.5));
        seenThrough.setOpacity(0.5f, sec(1.5));
        VideoInstruction first{span(0, 0.5)}, withInset{span(0.5, 0.5)}, again{span(1, 0.5)},
            withSeenThrough{span(1.5, 0.5)};
        first.layers = {alone};
        withInset.layers = {inset, alone};
        again.layers = {alone};
        withSeenThrough.layers = {seenThrough, alone};
        video->instructions = {first, withInset, again, withSeenThrough};

        const fs::path movie = folder / ("movie-" + std::to_string(scale) + "-" + copy.file);
        ExportSession session(composition);
        session.setVideoComposition(video);
        session.setOutputPath(movie.string());
        std::atomic<bool> completed{false};
        session.exportAsynchronously([&] { completed = true; });
        while (!completed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error()->detail;

        VideoRenderer renderer(composition, video, {.cachedFrames = 0});
        std::vector<graphics::Frame> composited;
        for (int i = 0; i < 60; ++i) {
            auto expected = renderer.renderFrame(MediaTime{i, 30});
            ASSERT_TRUE(expected.ok()) << expected.error().message;
            composited.push_back(expected->clone());
        }
        auto written = media::VideoFrameReader::open(movie.string());
        ASSERT_TRUE(written.ok());
        int frames = 0;
        for (auto frame = (*written)->next(); frame.ok() && frames < 60; frame = (*written)->next(), ++frames) {
            const graphics::Frame& expected = composited[frames];
            ASSERT_EQ(frame->width(), expected.width());
            // The strip numbers pictures four grey levels apart; a conversion to the encoder's colours
            // and back moves it by up to about one and a half: the frame written is the one
            // composited at its time, not its neighbour.
            EXPECT_LT(stripDistance(*frame, expected), 2.0) << "frame " << frames;
            // Each bar's middle, where neither the scaling nor the codec blurs an edge.
            const int y = glimra::testing::barAreaHeight(expected.height()) / 2;
            for (int bar = 0; bar < glimra::testing::kBarCount; ++bar) {
                const int x = glimra::testing::barCentreX(bar, expected.width());
                ASSERT_LE(glimra::testing::colourDistance(frame->pixel(x, y), expected.pixel(x, y)), kTolerance)
                    << "frame " << frames << ", bar " << bar;
            }
        }
        EXPECT_EQ(frames, 60);
    }
}

// The writer takes a decoded picture only where it can encode it as it is or convert it straight
// into its own pictures: not in the matrix of standard definition, which its scaler would keep.
TEST_F(PlainPictureExportTest, TheWriterRefusesPicturesItCannotConvertItself) {
    const fs::path clip = folder / "bars.mp4";
    ASSERT_EQ(glimra::testing::writeTestClip(clip, {.audio = false}), "");
    const fs::path fullRange = folder / "full-range.mp4";
    ASSERT_EQ(writeFfmpegClip(fullRange, "yuvj420p", {"-c:v", "libx264"}), "");
    const fs::path fullRange709 = folder / "full-range-709.mp4";
    ASSERT_EQ(writeFfmpegClip(fullRange709, "yuvj420p", {"-c:v", "libx264", "-colorspace", "bt709"}), "");
    auto firstPicture = [](const fs::path& path) {
        auto reader = media::VideoFrameReader::open(path.string());
        EXPECT_TRUE(reader.ok());
        auto picture = (*reader)->nextPicture();
        EXPECT_TRUE(picture.ok());
        return picture.ok() ? picture.value() : media::DecodedPicture{};
    };
    const media::DecodedPicture picture = firstPicture(clip);
    ASSERT_TRUE(picture.hasEncodedColours());
    EXPECT_FALSE(firstPicture(fullRange).hasEncodedColours());

    auto writerOf = [&](media::PixelSize size, const char* name) {
        media::AssetWriterSettings settings;
        settings.path = (folder / name).string();
        settings.video = media::VideoEncoderSettings{.size = size, .threads = 1};
        auto writer = media::AssetWriter::create(settings);
        EXPECT_TRUE(writer.ok());
        return std::move(writer.value());
    };
    auto sized = writerOf({160, 120}, "sized.mp4");
    EXPECT_FALSE(sized->appendPicture(firstPicture(fullRange), MediaTime{0, 30}));
    EXPECT_TRUE(sized->appendPicture(picture, MediaTime{0, 30}));
    const media::DecodedPicture converted = firstPicture(fullRange709);
    EXPECT_FALSE(converted.hasEncodedColours());
    EXPECT_TRUE(sized->appendPicture(converted, MediaTime{1, 30}));
    EXPECT_EQ(sized->finish(), media::MediaError::None);
    // A writer whose size comes from its first frame has none to scale a picture to.
    auto unsized = writerOf({0, 0}, "unsized.mp4");
    EXPECT_FALSE(unsized->appendPicture(picture, MediaTime{0, 30}));
    unsized->cancel();
}

}  // namespace
}  // namespace glimra::composition
