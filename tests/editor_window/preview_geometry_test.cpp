/*
 * Checks the sums and choices that place the preview's picture: how large the canvas and its
 * content are, which kind of content shows, and where placeholder tiles and particles go. No
 * window is opened; plain sizes and project models go in, and the returned values are compared.
 * Tests share no state, but within a test one background or project is often changed step by step,
 * so an expectation rests on the assignments above it. Keep that order when adding cases.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/editor_window/core/preview_geometry.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor_window {
namespace {

using editor::testing::makeClip;
using editor::testing::makeTrack;
using model::CanvasOrientation;
using model::TrackType;
using Style = model::VideoBackground::BackgroundStyle;

TEST(PreviewGeometry, CanvasFitsTheRenderAspect) {
    struct Case {
        double w, h;
        model::Size render;
        CanvasOrientation format;
        model::Size canvas;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The render size decides the aspect when both its sides are positive, even against the
    // format: 1080x1920 in a 900 high space gives 900 * 1080 / 1920 = 506.25 wide despite
    // horizontal. With a zero side the format decides, 16:9 or 9:16. A zero or NaN width yields
    // 1x1, so later divisions by the canvas size have something to work with.
    const Case cases[] = {
        {1600, 900, {1080, 1920}, CanvasOrientation::horizontal, {506.25, 900}},
        {1600, 900, {0, 0}, CanvasOrientation::horizontal, {1600, 900}},
        {1600, 900, {1920, 0}, CanvasOrientation::vertical, {506.25, 900}},
        {1000, 1000, {1920, 1080}, CanvasOrientation::horizontal, {1000, 562.5}},
        {0, 900, {1920, 1080}, CanvasOrientation::horizontal, {1, 1}},
        {nan, 900, {1920, 1080}, CanvasOrientation::horizontal, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(canvasSize(c.w, c.h, c.render, c.format), c.canvas);
    }
}

TEST(PreviewGeometry, ContentInsetAndShape) {
    model::VideoBackground background;
    background.style = Style::solid;
    // Both sides lose the same 50, so the inset is not taken per axis; 5% of each side's own
    // length would leave the height at 475.
    background.insetPercent = 0.05;
    EXPECT_EQ(contentSize({1000, 500}, false, background), (model::Size{950, 450}));
    EXPECT_EQ(contentSize({1000, 500}, true, background), (model::Size{1000, 500}));
    // An inset this large would make both sides negative, so the result is held at 1x1.
    background.insetPercent = 2;
    EXPECT_EQ(contentSize({1000, 500}, false, background), (model::Size{1, 1}));
    // Without a background style the inset of 2 still stored here is ignored and the content fills
    // the canvas.
    background.style = Style::none;
    EXPECT_EQ(contentSize({1000, 500}, false, background), (model::Size{1000, 500}));

    // Radius and shadow are set while the style is still none: the shape must drop both, then
    // return them once a style is chosen, with nothing else changed.
    background.cornerRadius = 20;
    background.shadowEnabled = true;
    const ContentShape none = contentShape(background);
    EXPECT_EQ(none.cornerRadius, 0);
    EXPECT_FALSE(none.shadow);
    background.style = Style::gradient;
    const ContentShape styled = contentShape(background);
    EXPECT_EQ(styled.cornerRadius, 20);
    EXPECT_TRUE(styled.shadow);
    EXPECT_EQ(styled.shadowOffsetY, 8);
    // On a canvas the lengths are the compositor's: shares of the canvas's shorter side at 1080p.
    background.shadowRadius = 30;
    // The shorter side is 540, half of 1080, so each length halves: 20 to 10, 30 to 15 and the
    // shadow offset 8 to 4.
    const ContentShape small = contentShape(background, {960, 540});
    EXPECT_DOUBLE_EQ(small.cornerRadius, 10);
    EXPECT_DOUBLE_EQ(small.shadowRadius, 15);
    EXPECT_DOUBLE_EQ(small.shadowOffsetY, 4);
}

TEST(PreviewGeometry, ContentKindAndActivePiP) {
    model::PanelLayout empty, one;
    one.panels.resize(1);
    using K = PreviewContent;
    EXPECT_EQ(previewContent(true, std::nullopt, model::Arrangement::stacked), K::player);
    EXPECT_EQ(previewContent(false, std::nullopt, model::Arrangement::stacked), K::noPreviewPlaceholder);
    // A layout with no panels counts the same as no layout at all.
    EXPECT_EQ(previewContent(false, empty, model::Arrangement::stacked), K::noPreviewPlaceholder);
    EXPECT_EQ(previewContent(true, one, model::Arrangement::fullscreen), K::panelPlayer);
    EXPECT_EQ(previewContent(false, one, model::Arrangement::fullscreen), K::noPreviewPlaceholder);
    EXPECT_EQ(previewContent(false, one, model::Arrangement::sideBySide), K::sideBySidePlaceholders);
    EXPECT_EQ(previewContent(false, one, model::Arrangement::stacked), K::stackedPlaceholders);
    // A picture of the whole canvas shows as it is, panels or not; without a player nothing changes.
    EXPECT_EQ(previewContent(true, one, model::Arrangement::sideBySide, true), K::canvasPlayer);
    EXPECT_EQ(previewContent(true, std::nullopt, model::Arrangement::fullscreen, true), K::canvasPlayer);
    EXPECT_EQ(previewContent(false, one, model::Arrangement::sideBySide, true), K::sideBySidePlaceholders);

    model::TimelineProject project = model::TimelineProject::makeNew("PiP");
    project.pipSegments.resize(2);
    // The segments overlap: 2 to 4 lies inside 1 to 5. At 3 both match and the earlier entry in
    // the list wins; at 4 it still wins, so the end time is included. The answer points into the
    // project's own vector, so resizing that vector would invalidate it.
    project.pipSegments[0].startTime = 2;
    project.pipSegments[0].endTime = 4;
    project.pipSegments[1].startTime = 1;
    project.pipSegments[1].endTime = 5;
    EXPECT_EQ(activePiPSegment(project, 3), &project.pipSegments[0]);
    EXPECT_EQ(activePiPSegment(project, 4), &project.pipSegments[0]);
    EXPECT_EQ(activePiPSegment(project, 4.5), &project.pipSegments[1]);
    EXPECT_EQ(activePiPSegment(project, 6), nullptr);

    EXPECT_FALSE(buildsOnAppear(false, project));
    // A track without clips is enough to ask for a build, unless the first argument is true.
    project.tracks.push_back(makeTrack(TrackType::primary, {}));
    EXPECT_TRUE(buildsOnAppear(false, project));
    EXPECT_FALSE(buildsOnAppear(true, project));
}

model::TimelineClip clipOf(const char* path) {
    auto clip = makeClip(0, 2);
    clip.sourceURL = model::Url::fileUrl(path);
    return clip;
}

// While a picture-in-picture segment plays, the player's picture is shown whole, not cut into the
// split layout's panels (it used to show two halves of the enlarged main picture).
TEST(PreviewGeometry, PlayerPanelsGiveWayToPictureInPicture) {
    model::PanelLayout split;
    split.panels.resize(2);
    model::TimelineProject project = model::TimelineProject::makeNew("Panels");
    project.pipSegments.resize(1);
    project.pipSegments[0].startTime = 1;
    project.pipSegments[0].endTime = 3;
    struct Case {
        bool overlayEnabled;
        bool transitions;
        double time;
        bool panels;
    };
    // The layout's panels show between the segments, with layout transitions or without.
    for (const Case& c : {Case{true, true, 0.5, true}, Case{true, true, 1, false}, Case{true, true, 2, false},
                          Case{true, true, 3.5, true}, Case{true, false, 0.5, true}, Case{true, false, 2, false},
                          Case{true, false, 3.5, true}, Case{false, false, 2, true}, Case{false, true, 2, true}}) {
        // Each row sets both switches, so rows don't depend on their order. Time 1 is the
        // segment's start and already hides the panels; with the overlay off, the same segment
        // hides nothing.
        project.pipOverlayEnabled = c.overlayEnabled;
        project.layoutTransitions.resize(c.transitions ? 1 : 0);
        const std::optional<model::PanelLayout> panels = playerPanelsAt(project, split, c.time);
        EXPECT_EQ(panels.has_value(), c.panels) << "at " << c.time << (c.overlayEnabled ? "" : " without overlay")
                                                << (c.transitions ? " with transitions" : "");
    }
    // The last rows left the overlay off. Time 0.5 is outside the segment, so only the absent
    // layout can explain the empty answer.
    project.pipOverlayEnabled = true;
    EXPECT_FALSE(playerPanelsAt(project, std::nullopt, 0.5).has_value());
}

TEST(PreviewGeometry, PlaceholderTiles) {
    model::TimelineProject project = model::TimelineProject::makeNew("Tiles");
    project.tracks = {makeTrack(TrackType::primary, {clipOf("/m/camera.mov")})};
    // The ratio is the top tile's share of the height: 600 * 0.7 = 420, leaving 180 for the other.
    // That one is compared with a tolerance because 0.7 has no exact binary form.
    project.layout.stackRatio = 0.7;
    project.layout.stackOrder = model::VideoLayout::StackOrder::cameraOnTop;
    auto tiles = stackedTiles(project, 400, 600);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0], (PlaceholderTile{"Camera", "video", "camera.mov", {{0, 0}, {400, 420}}}));
    EXPECT_EQ(tiles[1].label, "Screen");
    // There is no secondary track yet, so the Screen tile is still listed, but without a file
    // name.
    EXPECT_EQ(tiles[1].filename, std::nullopt);
    EXPECT_NEAR(tiles[1].rect.size.height, 180, 1e-9);

    project.tracks.push_back(makeTrack(TrackType::secondary, {clipOf("/m/second.mov")}));
    // Tiles come in top to bottom order, not track order, so swapping the stack order moves Screen
    // to index 0.
    project.layout.stackOrder = model::VideoLayout::StackOrder::screenOnTop;
    tiles = stackedTiles(project, 400, 600);
    EXPECT_EQ(tiles[0].label, "Screen");
    EXPECT_EQ(tiles[0].filename, "second.mov");

    // A share of 1.0 gives the second tile the full 800. The first keeps its place in the list at
    // zero width, so indexes stay valid at the extremes.
    tiles = sideBySideTiles(project, 1.0, 800, 300);
    EXPECT_EQ(tiles[0].label, "Screen");
    EXPECT_EQ(tiles[0].rect.size.width, 0);
    EXPECT_EQ(tiles[1].rect, (model::Rect{{0, 0}, {800, 300}}));
}

TEST(PreviewGeometry, Particles) {
    using P = model::VideoBackground::ParticleOverlayStyle;
    EXPECT_EQ(particles(P::bokeh, 1, 100, 100).size(), 8u);
    EXPECT_EQ(particles(P::sparkle, 1, 100, 100).size(), 12u);
    const auto dust = particles(P::dust, 1, 200, 100);
    // Stops the test here on a wrong count, before dust[0] could read from an empty list.
    ASSERT_EQ(dust.size(), 20u);
    EXPECT_DOUBLE_EQ(dust[0].centre.x, 100);
    EXPECT_DOUBLE_EQ(dust[0].centre.y, 100);
    EXPECT_DOUBLE_EQ(dust[0].diameter, 1.5);
    EXPECT_DOUBLE_EQ(dust[0].opacity, 0.3);
    for (const auto& particle : dust)
        EXPECT_LE(particle.opacity, 0.6 + 1e-12);
}

}  // namespace
}  // namespace glimra::editor_window
