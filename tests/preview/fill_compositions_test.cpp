/*
 * Checks the preview builds in which one source fills the canvas: the simple fill, the crop to
 * vertical and the fullscreen build for two tracks with its optional inset. Tests set the canvas
 * on the fake queries and the layout on the project, build from a composition made of track sizes,
 * and inspect the resulting render size, layers and panel change. Track ids follow the order of
 * the specs, starting at 1, and the first layer of an instruction is the topmost.
 */
#include <gtest/gtest.h>

#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/track_placement.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::preview {
namespace {

using composition::VideoComposition;
using media::AffineTransform;
using media::PixelSize;
using model::Rect;
using testing::CapturedLog;
using testing::expectRectNear;
using testing::expectTransformNear;
using testing::FakeQueries;
using testing::makeComposition;
using testing::makeProject;
using testing::quarterTurn;
using testing::seconds;
using testing::TrackSpec;
using Alignment = model::VideoLayout::CropAlignment;
using Order = model::VideoLayout::StackOrder;

class FillCompositions : public ::testing::Test {
protected:
    // Takes the project and queries as they stand at the call, so a test must change them before
    // asking for the input.
    PreviewBuildInput input(const composition::Composition& c, bool verbose = false) {
        return {c, project, 0, queries, verbose};
    }
    model::TimelineProject project = makeProject(10);
    FakeQueries queries;
};

// One instruction over the whole 10 s project with one layer per track given, at 1/30 s.
void expectOneInstruction(const VideoComposition& video, size_t layers) {
    EXPECT_EQ(video.frameDuration, (MediaTime{1, 30}));
    // Leaves the helper when the count is wrong, because the lines below index the first
    // instruction.
    ASSERT_EQ(video.instructions.size(), 1u);
    // Times count in 1/600 s, so 6000 of them are the project's 10 s.
    EXPECT_EQ(video.instructions[0].timeRange, (MediaTimeRange{MediaTime{0, 600}, MediaTime{6000, 600}}));
    EXPECT_EQ(video.instructions[0].layers.size(), layers);
}

TEST_F(FillCompositions, FillCoversTheCanvasWhateverTheTracksShapeAndClearsThePanels) {
    // The canvas is the frame: a camera of another shape is cut to it, centred, never shown whole.
    struct Case {
        const char* name;
        // A track stored as 1920 by 1080 with a quarter turn shows as 1080 by 1920, which is why
        // the turned phone expects the same rectangle as the 9:16 case.
        TrackSpec track;
        model::Size canvas;
        // The larger of the two side ratios sets the scale, and the overshoot is split evenly. For
        // 4:3 on 1280 by 720 the ratios are 1280/1440 = 0.889 and 720/1080 = 0.667; at 0.889 the
        // height becomes 960, which is 240 too many, so the top sits at -120.
        Rect placed;  // where the stored picture lands
    } cases[] = {
        {"16:9 on the horizontal canvas", {1280, 720}, {1280, 720}, {{0, 0}, {1280, 720}}},
        {"4:3 on the horizontal canvas", {1440, 1080}, {1280, 720}, {{0, -120}, {1280, 960}}},
        {"9:16 on the horizontal canvas",
         {1080, 1920},
         {1280, 720},
         {{0, -1280 * 16 / 9.0 / 2 + 360}, {1280, 1280 * 16 / 9.0}}},
        {"turned phone on the horizontal canvas",
         {1920, 1080, 10, quarterTurn(1080)},
         {1280, 720},
         {{0, -1280 * 16 / 9.0 / 2 + 360}, {1280, 1280 * 16 / 9.0}}},
        {"16:9 on the vertical canvas",
         {1920, 1080},
         {720, 1280},
         {{-1280 * 16 / 9.0 / 2 + 360, 0}, {1280 * 16 / 9.0, 1280}}},
        {"4:3 on the vertical canvas",
         {1440, 1080},
         {720, 1280},
         {{-(1280 * 4 / 3.0 - 720) / 2, 0}, {1280 * 4 / 3.0, 1280}}},
        {"9:16 on the vertical canvas", {1080, 1920}, {720, 1280}, {{0, 0}, {720, 1280}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queries.renderSize = c.canvas;
        // The second, default track must not show up: one layer is expected, and it belongs to
        // track 1.
        const auto composition = makeComposition({c.track, {}});
        const PreviewVideoBuild build = buildSimpleVideoComposition(input(composition));
        EXPECT_EQ(build.videoComposition.renderSize, (PixelSize{int(c.canvas.width), int(c.canvas.height)}));
        expectOneInstruction(build.videoComposition, 1);
        const auto& layer = build.videoComposition.instructions[0].layers[0];
        EXPECT_EQ(layer.trackId(), 1);
        expectRectNear(testing::placedRect(layer, {c.track.width, c.track.height}), c.placed, 1e-3);
        EXPECT_EQ(build.panelLayout, PanelLayoutChange::clear());
        EXPECT_TRUE(composition::validate(build.videoComposition, composition));
    }
    // A track without a usable size shows as stored on the canvas.
    const auto unsized = makeComposition({{0, 0}});
    // The canvas is still the 720 by 1280 of the last case, hence the render size expected next.
    const PreviewVideoBuild build = buildSimpleVideoComposition(input(unsized));
    EXPECT_EQ(build.videoComposition.renderSize, (PixelSize{720, 1280}));
    expectTransformNear(build.videoComposition.instructions[0].layers[0].transformAt(MediaTime::zero()), {});
}

TEST_F(FillCompositions, WithoutVideoTracksOnlyTheCanvasIsSetAndNothingPrinted) {
    CapturedLog log;
    const composition::Composition empty;
    for (const model::Size canvas : {model::Size{1280, 720}, model::Size{720, 1280}}) {
        queries.renderSize = canvas;
        const PixelSize frame{int(canvas.width), int(canvas.height)};
        // Verbose is on, so the empty log at the end shows that the builds really stay silent
        // without tracks.
        const PreviewVideoBuild fill = buildSimpleVideoComposition(input(empty, true));
        EXPECT_EQ(fill.videoComposition.renderSize, frame);
        EXPECT_TRUE(fill.videoComposition.instructions.empty());
        // With no picture to show, the panels are left as they were, whereas a fill with a track
        // clears them.
        EXPECT_EQ(fill.panelLayout, PanelLayoutChange::keep());
        const PreviewVideoBuild crop = buildCropToVerticalComposition(input(empty, true));
        EXPECT_EQ(crop.videoComposition.renderSize, frame);
        EXPECT_TRUE(crop.videoComposition.instructions.empty());
    }
    EXPECT_TRUE(log.output().empty());
}

TEST_F(FillCompositions, CropToVerticalAlignsTheCropWindow) {
    // Scales a height of 1080 up to 1920. A width of 1920 then becomes 3413.3, which is 2333.3
    // (7000/3) wider than the 1080 frame. Left alignment shifts by none of that, center by half
    // (3500/3) and right by all of it.
    const double k = 1920.0 / 1080;
    struct Case {
        const char* name;
        TrackSpec track;
        Alignment alignment;
        PixelSize render;
        // The last two numbers are the shift. The portrait and turned tracks already show as 1080
        // by 1920, so no width is left over and the alignment changes nothing; the turned one
        // keeps just its own rotation.
        AffineTransform transform;
    } cases[] = {
        {"left", {1920, 1080}, Alignment::left, {1080, 1920}, {k, 0, 0, k, 0, 0}},
        {"center", {1920, 1080}, Alignment::center, {1080, 1920}, {k, 0, 0, k, -3500.0 / 3, 0}},
        {"right", {1920, 1080}, Alignment::right, {1080, 1920}, {k, 0, 0, k, -7000.0 / 3, 0}},
        {"portrait", {1080, 1920}, Alignment::right, {1080, 1920}, {}},
        {"turned", {1920, 1080, 10, quarterTurn(1080)}, Alignment::left, {1080, 1920}, quarterTurn(1080)},
        // A track without a usable size shows as stored in a portrait frame.
        {"zero side", {0, 1080}, Alignment::center, {1080, 1920}, {}},
    };
    queries.renderSize = {1080, 1920};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.layout.cropAlignment = c.alignment;
        const auto composition = makeComposition({c.track});
        const PreviewVideoBuild build = buildCropToVerticalComposition(input(composition));
        EXPECT_EQ(build.videoComposition.renderSize, c.render);
        expectOneInstruction(build.videoComposition, 1);
        expectTransformNear(build.videoComposition.instructions[0].layers[0].transformAt(MediaTime::zero()),
                            c.transform, 1e-3);
        // Unlike the fill, the crop leaves the panels alone.
        EXPECT_EQ(build.panelLayout, PanelLayoutChange::keep());
    }
}

TEST_F(FillCompositions, VerboseLinesNameTheBuild) {
    queries.renderSize = {1080, 1920};
    CapturedLog log;
    const auto composition = makeComposition({{1920, 1080}});
    buildSimpleVideoComposition(input(composition, true));
    buildCropToVerticalComposition(input(composition, true));
    // Each build adds one line, in call order, and the crop's line carries the render size taken
    // from the queries.
    EXPECT_EQ(log.output(), (std::vector<std::string>{"✅ Built simple video composition (fill)",
                                                      "✅ Built crop-to-vertical composition: (1080.0, 1920.0)"}));
}

TEST_F(FillCompositions, FullscreenTwoTrackPicksTheMainSourceByStackOrder) {
    const auto composition = makeComposition({{1920, 1080}, {1280, 720}});
    for (const Order order : {Order::cameraOnTop, Order::screenOnTop}) {
        SCOPED_TRACE(order == Order::cameraOnTop ? "camera" : "screen");
        // The last argument asks for the inset; without it the other source is hidden.
        const PreviewVideoBuild build = buildFullscreenTwoTrackComposition(input(composition), order, false);
        const bool camera = order == Order::cameraOnTop;
        // The canvas is the frame whichever source fills it.
        EXPECT_EQ(build.videoComposition.renderSize, (PixelSize{1280, 720}));
        expectOneInstruction(build.videoComposition, 2);
        const auto& layers = build.videoComposition.instructions[0].layers;
        EXPECT_EQ(layers[0].trackId(), camera ? 1 : 2);
        // Both sources are 16:9 and cover the canvas exactly: the camera is scaled by 2/3 and the
        // screen keeps its size.
        expectRectNear(testing::placedRect(layers[0], camera ? PixelSize{1920, 1080} : PixelSize{1280, 720}),
                       {{0, 0}, {1280, 720}});
        EXPECT_EQ(layers[0].opacityAt(MediaTime::zero()), 1.0f);
        EXPECT_EQ(layers[1].trackId(), camera ? 2 : 1);
        // The hidden source keeps its layer at zero opacity, checked at 5 s to show that this
        // holds beyond the first frame.
        EXPECT_EQ(layers[1].opacityAt(seconds(5)), 0.0f);
        EXPECT_EQ(build.panelLayout, PanelLayoutChange::clear());
        EXPECT_TRUE(composition::validate(build.videoComposition, composition));
    }
}

TEST_F(FillCompositions, FullscreenInsetCoversAQuarterAtTheBottomRight) {
    struct Case {
        TrackSpec primary;
        TrackSpec secondary;
        // The inset is a quarter of the canvas along each side and ends 16 short of the right and
        // bottom edges. On 1920 by 1080 that is 480 by 270 at x = 1920 - 480 - 16 = 1424 and y =
        // 1080 - 270 - 16 = 794.
        model::Rect inset;
    } cases[] = {
        {{1920, 1080}, {1920, 1080}, {{1424, 794}, {480, 270}}},
        {{1280, 720}, {1920, 1080}, {{944, 524}, {320, 180}}},  // the secondary at 1/6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inset.origin.x);
        // The canvas takes the primary's size, so the primary fills it uncut and the inset is
        // measured against it.
        queries.renderSize = {double(c.primary.width), double(c.primary.height)};
        const auto composition = makeComposition({c.primary, c.secondary});
        const PreviewVideoBuild build =
            buildFullscreenTwoTrackComposition(input(composition), Order::cameraOnTop, true);
        EXPECT_EQ(build.videoComposition.renderSize, (PixelSize{c.primary.width, c.primary.height}));
        const auto& layers = build.videoComposition.instructions[0].layers;
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_EQ(layers[0].trackId(), 2);  // the inset above the full frame
        expectRectNear(testing::placedRect(layers[0], {c.secondary.width, c.secondary.height}), c.inset);
        EXPECT_EQ(layers[1].trackId(), 1);
    }
}

TEST_F(FillCompositions, FullscreenWithOneTrackIsTheFill) {
    const auto composition = makeComposition({{1280, 720}});
    // Asks for the screen as main source and for an inset, but with a single track neither can
    // apply: track 1 fills the canvas alone.
    const PreviewVideoBuild build = buildFullscreenTwoTrackComposition(input(composition), Order::screenOnTop, true);
    EXPECT_EQ(build.videoComposition.renderSize, (PixelSize{1280, 720}));
    expectOneInstruction(build.videoComposition, 1);
    EXPECT_EQ(build.videoComposition.instructions[0].layers[0].trackId(), 1);
}

}  // namespace
}  // namespace glimra::preview
