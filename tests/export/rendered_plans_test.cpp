// Plans played through the renderer on solid-colour clips made at test time: the pixels land where
// the plans say.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/arrangement_instructions.h"
#include "Glimra/export/clip_transition_instructions.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/export/pip_segment_instructions.h"
#include "Glimra/preview/track_placement.h"
#include "platform/composition/video_renderer.h"
#include "platform/media/asset_probe.h"
#include "tests/export/solid_clip_fixtures.h"
#include "tests/preview/preview_composition_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter {
namespace {

using preview::testing::makeProject;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kLime = 0xFF00FF00;
constexpr uint32_t kBlack = 0xFF000000;
constexpr model::Size kRender{640, 360};

using testing::lavfiClip;
using testing::solidClip;

// Adds a video track showing [0, length) of the file from `at` (references to tracks added before go
// stale).
void addTrack(composition::Composition& c, composition::TrackId id, const std::string& path, double at, double length) {
    const auto info = media::probeAsset(path);
    EXPECT_TRUE(info.ok());
    const media::TrackInfo* video = info.value().firstTrack(media::TrackKind::Video);
    c.addTrack(composition::MediaType::Video, id);
    c.track(id)->naturalSize = video->naturalSize;
    c.track(id)->preferredTransform = video->preferredTransform;
    EXPECT_TRUE(c.insertTimeRange(id, path, -1, {MediaTime::zero(), exportTime(length)}, exportTime(at)).ok());
}

// A red camera (track 1) and a blue screen (track 2), both 2 s from 0.
composition::Composition redCameraBlueScreen() {
    composition::Composition c;
    addTrack(c, 1, solidClip("red"), 0, 2);
    addTrack(c, 2, solidClip("blue"), 0, 2);
    return c;
}

graphics::Frame render(const composition::Composition& c, std::vector<composition::VideoInstruction> instructions,
                       double at) {
    auto video = std::make_shared<composition::VideoComposition>();
    video->renderSize = {int(kRender.width), int(kRender.height)};
    video->frameDuration = {1, 30};
    video->instructions = std::move(instructions);
    EXPECT_TRUE(composition::validate(*video, c));
    composition::VideoRenderer renderer(std::make_shared<composition::Composition>(c), video);
    auto frame = renderer.renderFrame(exportTime(at));
    EXPECT_TRUE(frame.ok());
    return frame.ok() ? frame.value() : graphics::Frame();
}

void expectColour(const graphics::Frame& frame, int x, int y, uint32_t colour) {
    ASSERT_TRUE(frame);
    EXPECT_LE(glimra::testing::colourDistance(frame.pixel(x, y), colour), 40)
        << "at (" << x << ", " << y << "): " << std::hex << frame.pixel(x, y);
}

TEST(RenderedPlans, CrossfadeMidpointMixesBothClips) {
    composition::Composition c;
    // The outgoing clip's media runs on to the end of the transition.
    addTrack(c, 1, solidClip("red"), 0, 1.3);
    addTrack(c, 10, solidClip("blue"), 1, 1);
    model::TimelineClip first, second;
    first.endTime = 1;
    second.startTime = 1;
    second.endTime = 2;
    second.transitionIn = model::TransitionType::crossfade;
    const auto plan =
        buildClipTransitionInstructions(*c.track(1), *c.track(10), {first, second}, kRender, exportTime(2));
    // Red at half opacity over the whole blue picture.
    const graphics::Frame frame = render(c, plan, 1.15);
    expectColour(frame, 320, 180, 0xFF800080);
    expectColour(render(c, plan, 1.5), 320, 180, kBlue);
}

TEST(RenderedPlans, PictureInPictureOverlayRect) {
    const composition::Composition c = redCameraBlueScreen();
    model::TimelineProject project = makeProject(2);
    model::PiPSegment segment;
    segment.startTime = 0.5;
    segment.endTime = 2;
    segment.config.borderWidth = 6;
    segment.config.cornerRadius = 36;
    project.pipSegments = {segment};
    const auto plan = buildPiPSegmentInstructions(project, *c.track(1), *c.track(2), exportTime(2), kRender);
    const graphics::Frame frame = render(c, plan, 1);
    // Medium, bottom right, its margins, border and corners a third of those on a 1920-wide canvas:
    // 192 x 108 at (441 1/3, 245 1/3), with a white border of 2 and corners of 12.
    expectColour(frame, 537, 299, kBlue);
    expectColour(frame, 446, 299, kBlue);
    expectColour(frame, 442, 299, 0xFFFFFFFF);
    expectColour(frame, 537, 246, 0xFFFFFFFF);
    expectColour(frame, 443, 247, kRed);  // past the rounded corner
    expectColour(frame, 437, 299, kRed);
    expectColour(frame, 537, 241, kRed);
    expectColour(frame, 100, 100, kRed);
    expectColour(render(c, plan, 0.2), 537, 299, kRed);
}

TEST(RenderedPlans, StackedPanelsWithMarginsAndGap) {
    const composition::Composition c = redCameraBlueScreen();
    model::TimelineProject project = makeProject(2);
    project.layout.stackRatio = 0.5;
    const graphics::Frame frame =
        render(c, buildStackedInstructions(project, *c.track(1), *c.track(2), exportTime(2), kRender), 1);
    // Bands of 150.8 from y 25.6 and from 183.6; panels 268 wide from x 186.
    expectColour(frame, 320, 100, kBlue);
    expectColour(frame, 320, 260, kRed);
    expectColour(frame, 320, 180, kBlack);  // the gap
    expectColour(frame, 100, 100, kBlack);  // beside the panel
    expectColour(frame, 320, 10, kBlack);   // the margin
}

TEST(RenderedPlans, TurnedCameraFillsTheFrameUpright) {
    // Stored 180 x 320, red on the left, lime on the right; shown a quarter turned, 320 x 180.
    const std::string path =
        lavfiClip("turned", "color=c=red:s=90x320:r=30[a];color=c=lime:s=90x320:r=30[b];[a][b]hstack", true);
    composition::Composition c;
    addTrack(c, 1, path, 0, 2);
    const auto& camera = *c.track(1);
    ASSERT_EQ(preview::orientedSize(camera), (model::Size{320, 180}));
    const graphics::Frame frame =
        render(c, {singleTrackInstruction(camera, {MediaTime::zero(), exportTime(2)}, kRender)}, 1);
    // One half above the other, across the whole width: upright, not the stored picture cropped.
    ASSERT_TRUE(frame);
    const bool redOnTop = glimra::testing::colourDistance(frame.pixel(320, 40), kRed) <= 40;
    const uint32_t top = redOnTop ? kRed : kLime, bottom = redOnTop ? kLime : kRed;
    for (const int x : {4, 320, 636}) {
        expectColour(frame, x, 40, top);
        expectColour(frame, x, 320, bottom);
    }
}

}  // namespace
}  // namespace glimra::exporter
