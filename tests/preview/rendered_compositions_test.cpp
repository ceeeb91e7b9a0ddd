// The preview compositions played through the renderer on solid-colour clips: the pixels land where
// the descriptions say.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/panel_compositions.h"
#include "Glimra/preview/pip_preview_composition.h"
#include "platform/composition/video_renderer.h"
#include "platform/foundation/process_runner.h"
#include "platform/media/asset_probe.h"
#include "platform/media/asset_writer.h"
#include "tests/preview/preview_composition_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::preview {
namespace {

using testing::FakeQueries;
using testing::makeProject;

// Pixels are 32-bit values with alpha on top, then red, green and blue, so 0xFFFF0000 is opaque
// red.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlack = 0xFF000000;
constexpr int kTolerance = 40;  // through 4:2:0 video and back

// A 2 s clip from a lavfi source graph, 30 fps.
std::string lavfiClip(const std::string& name, const std::string& graph) {
    // The file name is the cache key: a later call with the same name returns the existing file
    // whatever graph is passed, so each graph needs a name of its own.
    const std::filesystem::path path = glimra::testing::throwawayRoot() / name;
    if (std::filesystem::exists(path))
        return path.string();
    const auto outcome =
        runProcess({"/usr/bin/ffmpeg", {"-v",        "error", "-y", "-f",       "lavfi",   "-i",         graph,
                                        "-t",        "2",     "-r", "30",       "-c:v",    "libx264",    "-preset",
                                        "ultrafast", "-qp",   "0",  "-pix_fmt", "yuv420p", path.string()}});
    // A failed run is recorded with ffmpeg's own error text; the path is returned even so.
    EXPECT_TRUE(outcome.ok() && outcome.value().exitStatus == 0)
        << (outcome.ok() ? outcome.value().standardError : "ffmpeg did not start");
    return path.string();
}

std::string solidClip(const std::string& colour) {
    // The colour name serves as both the ffmpeg colour and the file name.
    return lavfiClip(colour + ".mp4", "color=c=" + colour + ":s=320x180:r=30");
}

// Red on the left half, green on the right.
std::string splitClip() {
    // In ffmpeg lime is full green, 00FF00, which matches kGreen, while its green is a darker
    // shade. Two halves of 160 make up the 320 x 180 picture.
    return lavfiClip("split.mp4", "color=c=red:s=160x180:r=30[a];color=c=lime:s=160x180:r=30[b];[a][b]hstack");
}

// The split picture stored 320 x 180 with a display matrix turning it a quarter clockwise: shown
// upright it is red above green.
std::string turnedSplitClip() {
    const std::filesystem::path path = glimra::testing::throwawayRoot() / "turned.mov";
    if (std::filesystem::exists(path))
        return path.string();
    media::AssetWriterSettings settings;
    settings.path = path.string();
    media::VideoEncoderSettings video;
    video.size = {320, 180};
    video.crf = 0;
    // The matrix maps a stored point (x, y) to (180 - y, x). Red, stored at x below 160, is
    // therefore shown at y below 160, in the upper half of a 180 x 320 picture.
    video.transform = testing::quarterTurn(180);
    video.threads = 1;  // as writeTestClip: the encoder's own threads are not what this clip tests
    settings.video = video;
    settings.sessionStart = MediaTime::zero();
    auto writer = media::AssetWriter::create(settings);
    EXPECT_TRUE(writer.ok());
    // Sixty frames at 30 per second make 2 s, the length that compositionOf inserts.
    for (int i = 0; i < 60; ++i) {
        graphics::Frame frame = graphics::Frame::allocate(320, 180);
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
                frame.row(y)[x] = x < 160 ? kRed : kGreen;
        // A frame is appended once the writer reports that it can take more, so the loop waits for
        // it here.
        while (!(*writer)->isReadyForMoreData())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (*writer)->appendVideo(frame, MediaTime{i, 30});
    }
    // The file has to be finished before its path is handed out for reading.
    EXPECT_EQ((*writer)->finish(), media::MediaError::None);
    return path.string();
}

// Video tracks of the files, each from 0 for 2 s, as the preview composition lays them out.
std::shared_ptr<composition::Composition> compositionOf(const std::vector<std::string>& paths) {
    auto c = std::make_shared<composition::Composition>();
    for (const std::string& path : paths) {
        const auto info = media::probeAsset(path);
        EXPECT_TRUE(info.ok());
        const media::TrackInfo* track = info.value().firstTrack(media::TrackKind::Video);
        // Tracks are added in the order of the paths, which decides their roles: in the two-track
        // tests the first file shows as the camera and the second as the screen or overlay.
        const auto id = c->addTrack(composition::MediaType::Video);
        c->track(*id)->naturalSize = track->naturalSize;
        c->track(*id)->preferredTransform = track->preferredTransform;
        EXPECT_TRUE(c->insertTimeRange(*id, path, -1, {MediaTime::zero(), MediaTime{2, 1}}, MediaTime::zero()).ok());
    }
    return c;
}

graphics::Frame renderAt(const std::shared_ptr<composition::Composition>& c, const PreviewVideoBuild& build,
                         MediaTime time) {
    // Validating first separates a bad description from a rendering failure. If rendering fails,
    // an empty frame comes back, which is tested for before pixels are read.
    EXPECT_TRUE(composition::validate(build.videoComposition, *c));
    composition::VideoRenderer renderer(c, std::make_shared<composition::VideoComposition>(build.videoComposition));
    auto frame = renderer.renderFrame(time);
    EXPECT_TRUE(frame.ok());
    return frame.ok() ? frame.value() : graphics::Frame();
}

void expectColour(const graphics::Frame& frame, int x, int y, uint32_t colour) {
    // This assertion leaves just the helper, not the calling test, so tests that read the frame
    // themselves assert on it as well.
    ASSERT_TRUE(frame);
    EXPECT_LE(glimra::testing::colourDistance(frame.pixel(x, y), colour), kTolerance)
        << "at (" << x << ", " << y << "): " << std::hex << frame.pixel(x, y);
}

class RenderedCompositions : public ::testing::Test {
protected:
    // Two seconds, as long as the clips, so the project does not run past its media.
    model::TimelineProject project = makeProject(2);
    FakeQueries queries;
};

TEST_F(RenderedCompositions, SideBySidePanelsAndTheGapBetweenThem) {
    const auto c = compositionOf({solidClip("red"), solidClip("blue")});
    project.layout.stackOrder = model::VideoLayout::StackOrder::cameraOnTop;
    const graphics::Frame frame = renderAt(c, buildSideBySideComposition({*c, project, 0, queries}), MediaTime{1, 1});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.width(), 1280);
    EXPECT_EQ(frame.height(), 720);
    // The panel's centre is 43.2 + 577.6 / 2 = 332 across and 197.55 + 324.9 / 2 = 360 down. It
    // ends at 620.8 and the screen panel starts at 659.2, so x 640 is the middle of the gap; y 180
    // lies above the panel's top at 197.55.
    expectColour(frame, 332, 360, kRed);    // camera panel (43.2, 197.55, 577.6, 324.9)
    expectColour(frame, 948, 360, kBlue);   // screen panel from x 659.2
    expectColour(frame, 640, 360, kBlack);  // the gap
    expectColour(frame, 20, 360, kBlack);   // the pad
    expectColour(frame, 332, 180, kBlack);  // above the camera panel
}

TEST_F(RenderedCompositions, PictureInPictureMidFade) {
    const auto c = compositionOf({solidClip("red"), solidClip("blue")});
    model::PiPSegment segment;
    segment.startTime = 0.5;
    segment.endTime = 1.8;
    segment.transitionIn = model::PiPTransition::fade;
    project.pipSegments = {segment};
    const PreviewVideoBuild build = buildPiPPreviewComposition({*c, project, 0, queries});
    // 0.1667 s into the 0.3 s fade: the overlay (96 x 54 at 204, 106) over the red camera.
    const graphics::Frame frame = renderAt(c, build, MediaTime{20, 30});
    ASSERT_TRUE(frame);
    // The overlay's centre: 204 + 96 / 2 = 252 and 106 + 54 / 2 = 133. Red and blue must both be
    // present there. A linear fade at 0.1667 / 0.3, about 56 percent, would give roughly 142 of
    // blue and 113 of red, and the limits leave room around that.
    const uint32_t mixed = frame.pixel(252, 133);
    const int red = mixed >> 16 & 0xFF, blue = mixed & 0xFF;
    EXPECT_GT(red, 40);
    EXPECT_LT(red, 215);
    EXPECT_GT(blue, 40);
    EXPECT_LT(blue, 215);
    expectColour(frame, 100, 60, kRed);  // outside the overlay
    // The fade ended at 0.5 + 0.3 = 0.8 s, so at 1 s the overlay hides the camera; 12/30 is 0.4 s,
    // ahead of the segment's start.
    expectColour(renderAt(c, build, MediaTime{1, 1}), 252, 133, kBlue);
    expectColour(renderAt(c, build, MediaTime{12, 30}), 252, 133, kRed);  // before the segment
}

TEST_F(RenderedCompositions, CropToVerticalFollowsTheAlignment) {
    const auto c = compositionOf({splitClip()});
    struct Case {
        model::VideoLayout::CropAlignment alignment;
        uint32_t left;
        uint32_t right;
    } cases[] = {
        {model::VideoLayout::CropAlignment::left, kRed, kRed},
        {model::VideoLayout::CropAlignment::center, kRed, kGreen},
        {model::VideoLayout::CropAlignment::right, kGreen, kGreen},
    };
    // Filling 180 x 320 from 320 x 180 scales by 320 / 180, so about 101 source columns stay
    // visible: 0 to 101 on the left, 109 to 211 in the centre, 219 to 320 on the right. The
    // colours change at 160, so just the centred crop shows both.
    queries.renderSize = {180, 320};  // the vertical canvas
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.alignment));
        project.layout.cropAlignment = k.alignment;
        const graphics::Frame frame =
            renderAt(c, buildCropToVerticalComposition({*c, project, 0, queries}), MediaTime{1, 1});
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame.width(), 180);
        EXPECT_EQ(frame.height(), 320);
        expectColour(frame, 10, 160, k.left);
        expectColour(frame, 170, 160, k.right);
    }
}

TEST_F(RenderedCompositions, TurnedTrackShowsUpright) {
    const auto c = compositionOf({turnedSplitClip()});
    queries.renderSize = {180, 320};  // the vertical canvas: the upright picture fills it
    const graphics::Frame frame = renderAt(c, buildSimpleVideoComposition({*c, project, 0, queries}), MediaTime{1, 1});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.width(), 180);
    EXPECT_EQ(frame.height(), 320);
    // The colours meet at y 160, so 20 and 300 lie well inside the two halves. Without the turn
    // they would meet along a vertical line instead.
    expectColour(frame, 90, 20, kRed);
    expectColour(frame, 90, 300, kGreen);
    expectColour(frame, 2, 2, kRed);  // the picture covers the frame to its corners
    expectColour(frame, 177, 317, kGreen);
}

}  // namespace
}  // namespace glimra::preview
