/*
 * Checks the stacked and side-by-side builds of a camera and a screen track. Both builders place
 * the panels inside margins with a gap between them, publish the rectangles for the overlay, and
 * choose between plain layers and the compositor. Plain results are read back from the layers and
 * compared with the published panels, so that picture and overlay agree; compositor results are
 * read from the single multi-track instruction. The helpers set the canvas size in the queries
 * before they build, so one test can switch between both layouts.
 */
#include <gtest/gtest.h>

#include "Glimra/preview/panel_compositions.h"
#include "Glimra/render/shadow_style.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::preview {
namespace {

using media::PixelSize;
using model::Rect;
using testing::CapturedLog;
using testing::expectRectNear;
using testing::FakeQueries;
using testing::makeComposition;
using testing::makeProject;
using testing::placedRect;
using testing::TrackSpec;
using Order = model::VideoLayout::StackOrder;

class PanelCompositions : public ::testing::Test {
protected:
    // Stacked on the vertical canvas, side by side on the horizontal one.
    PreviewVideoBuild vertical(const composition::Composition& c, bool verbose = false) {
        // Set on each call, because the other helper leaves its own canvas size in the same
        // queries object.
        queries.renderSize = {720, 1280};
        return buildVerticalComposition({c, project, 0, queries, verbose});
    }
    PreviewVideoBuild sideBySide(const composition::Composition& c, bool verbose = false) {
        queries.renderSize = {1280, 720};
        return buildSideBySideComposition({c, project, 0, queries, verbose});
    }
    // The panel rects as the plain form places the camera (track 1) and the screen (track 2).
    static std::pair<Rect, Rect> placed(const PreviewVideoBuild& build, const composition::Composition& c) {
        Rect camera, screen;
        for (const auto& layer : build.videoComposition.instructions.at(0).layers) {
            const auto* track = c.track(layer.trackId());
            (layer.trackId() == 1 ? camera : screen) = placedRect(layer, track->naturalSize);
        }
        return {camera, screen};
    }
    // The published panels of a set change.
    static std::vector<model::PanelLayout::Panel> panels(const PreviewVideoBuild& build) {
        // A fatal assertion cannot be used in a function that returns a value, so the test goes on
        // after a failure here. Callers therefore assert the number of panels before they index
        // into them.
        EXPECT_EQ(build.panelLayout.kind, PanelLayoutChange::Kind::set);
        return build.panelLayout.layout.panels;
    }

    model::TimelineProject project = makeProject(10);
    FakeQueries queries;
};

// Margins of 28.8 and a gap of 25.6 leave 662.4 by 1196.8. At ratio 0.5 each slot is 598.4 high; a
// 16:9 video is 372.6 high at full width, so it starts at 28.8 + 112.9 = 141.7. The second slot
// begins at 652.8, which puts the other panel at 765.7.
TEST_F(PanelCompositions, StackedPanelsOnThePortraitCanvas) {
    struct Case {
        const char* name;
        Order order;
        // The screen's share of the height, whichever panel is on top. With the camera on top, 0.7
        // still gives the larger slot to the screen.
        double ratio;
        // Only the screen's shape varies. At 886 by 1920 the slot's height is the limit: 598.4 *
        // 886 / 1920 = 276.14 wide, centred at x = 221.93.
        TrackSpec screen;
        // The rectangle of the fitted video, not of its slot. In a slot 359.04 high the full width
        // would need 372.6, so the height decides and the panel becomes narrower than 662.4.
        Rect screenRect;
        Rect cameraRect;
    } cases[] = {
        {"screen on top",
         Order::screenOnTop,
         0.5,
         {1920, 1080},
         {{28.8, 141.7}, {662.4, 372.6}},
         {{28.8, 765.7}, {662.4, 372.6}}},
        // The camera gets the top 0.3 of 1196.8 (359.04), the screen the bottom 0.7 (837.76).
        {"camera on top",
         Order::cameraOnTop,
         0.7,
         {1920, 1080},
         {{28.8, 28.8 + 359.04 + 25.6 + (837.76 - 372.6) / 2}, {662.4, 372.6}},
         {{28.8 + (662.4 - 359.04 * 16 / 9) / 2, 28.8}, {359.04 * 16 / 9, 359.04}}},
        {"phone screen",
         Order::screenOnTop,
         0.5,
         {886, 1920},
         {{221.93, 28.8}, {276.14, 598.4}},
         {{28.8, 765.7}, {662.4, 372.6}}},
        // Beyond 0.2 ... 0.8 the ratio is held there.
        {"ratio 1",
         Order::screenOnTop,
         1.0,
         {1920, 1080},
         {{28.8, 28.8 + (957.44 - 372.6) / 2}, {662.4, 372.6}},
         {{28.8 + (662.4 - 239.36 * 16 / 9) / 2, 28.8 + 957.44 + 25.6}, {239.36 * 16 / 9, 239.36}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.layout.stackOrder = c.order;
        project.layout.stackRatio = c.ratio;
        const auto composition = makeComposition({{1920, 1080}, c.screen});
        const PreviewVideoBuild build = vertical(composition);
        // The canvas sets the output size; the tracks' own sizes only shape the panels.
        EXPECT_EQ(build.videoComposition.renderSize, (PixelSize{720, 1280}));
        EXPECT_FALSE(build.videoComposition.hasCustomCompositor());
        const auto [camera, screen] = placed(build, composition);
        // The layers and the published panels are checked against the same numbers, since the
        // overlay would be drawn beside the picture if they differed.
        expectRectNear(screen, c.screenRect);
        expectRectNear(camera, c.cameraRect);
        // The bottom panel is listed first.
        EXPECT_EQ(build.videoComposition.instructions[0].layers[0].trackId(), c.order == Order::screenOnTop ? 1 : 2);
        // The stacked build publishes the screen first and the camera second, whatever the stack
        // order. The side-by-side build lists the camera first, so an index cannot be carried over
        // from one to the other.
        const auto published = panels(build);
        ASSERT_EQ(published.size(), 2u);
        expectRectNear(published[0].rect, c.screenRect);
        expectRectNear(published[1].rect, c.cameraRect);
        EXPECT_TRUE(composition::validate(build.videoComposition, composition));
    }
}

TEST_F(PanelCompositions, PhoneShapedScreenIsPublishedAsADevice) {
    project.layout.panelCornerRadius = 36;  // 24 on the 720-pixel-wide portrait canvas
    const auto composition = makeComposition({{1920, 1080}, {886, 1920}});
    const auto published = panels(vertical(composition));
    ASSERT_EQ(published.size(), 2u);
    // The 36 set above is not used for a phone-shaped screen: its radius is 32 * 720 / 1080, about
    // 21.33. The camera keeps the project's setting, scaled to 24.
    EXPECT_DOUBLE_EQ(published[0].cornerRadius, 32 * 720 / 1080.0);
    EXPECT_TRUE(published[0].isDeviceFrame);
    EXPECT_EQ(published[0].bezelWidth, 10);
    EXPECT_EQ(published[0].bezelCornerRadius, 40);
    EXPECT_DOUBLE_EQ(published[1].cornerRadius, 24);
    EXPECT_FALSE(published[1].isDeviceFrame);
    EXPECT_EQ(published[1].bezelCornerRadius, 0);
}

// Margins of 43.2 and a gap of 38.4 leave 1280 - 86.4 - 38.4 = 1155.2 of width. Half is 577.6, a
// 16:9 panel is then 324.9 high, and centring it on 720 gives y = 197.55. The right panel starts
// at 43.2 + 577.6 + 38.4 = 659.2.
TEST_F(PanelCompositions, SideBySidePanelsByShareAndOrder) {
    struct Case {
        const char* name;
        // The camera's share of the width, the reverse of the stacked ratio, which is the
        // screen's. At 1 the gap goes too and the height is the limit: 633.6 * 16 / 9 = 1126.4
        // wide, starting at 76.8. At 0.1 the camera gets 115.52, so this share is not held at 0.2.
        double share;
        Order order;
        Rect cameraRect;
        Rect screenRect;
    } cases[] = {
        {"camera left", 0.5, Order::cameraOnTop, {{43.2, 197.55}, {577.6, 324.9}}, {{659.2, 197.55}, {577.6, 324.9}}},
        {"camera right", 0.5, Order::screenOnTop, {{659.2, 197.55}, {577.6, 324.9}}, {{43.2, 197.55}, {577.6, 324.9}}},
        {"share 1", 1.0, Order::cameraOnTop, {{76.8, 43.2}, {1126.4, 633.6}}, {}},  // no screen panel
        {"share 0.1",
         0.1,
         Order::cameraOnTop,
         {{43.2, 360 - 64.98 / 2}, {115.52, 64.98}},
         {{43.2 + 115.52 + 38.4, 360 - 584.82 / 2}, {1039.68, 584.82}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The share is taken from the queries and not from the project, while the order comes from
        // the project.
        queries.share = c.share;
        project.layout.stackOrder = c.order;
        const auto composition = makeComposition({{1920, 1080}, {1920, 1080}});
        const PreviewVideoBuild build = sideBySide(composition);
        EXPECT_EQ(build.videoComposition.renderSize, (PixelSize{1280, 720}));
        const auto published = panels(build);
        ASSERT_EQ(published.size(), 2u);  // a panel with no room is published as the zero rect
        expectRectNear(published[0].rect, c.cameraRect);
        expectRectNear(published[1].rect, c.screenRect);
        // The layer order stays the same when the panels swap sides. It is also the reverse of the
        // published order, which has the camera first.
        const auto& layers = build.videoComposition.instructions[0].layers;
        EXPECT_EQ(layers[0].trackId(), 2);  // [screen, camera]
        const auto [camera, screen] = placed(build, composition);
        expectRectNear(camera, c.cameraRect);
        // A panel too small to show is hidden.
        EXPECT_EQ(layers[0].opacityAt(MediaTime::zero()), c.screenRect.size.width > 1 ? 1.0f : 0.0f);
        // A hidden layer's placement does not matter, so it is compared only when the panel is
        // visible.
        if (c.screenRect.size.width > 1)
            expectRectNear(screen, c.screenRect);
        EXPECT_TRUE(composition::validate(build.videoComposition, composition));
    }
}

TEST_F(PanelCompositions, FilmLookOrEffectsChooseTheCompositorForm) {
    const auto composition = makeComposition({{1920, 1080}, {1920, 1080}});
    // Given to the build through the queries, not through the project's own effect segments.
    model::EffectSegment zoom;
    zoom.effectType = model::EffectType::zoomPan;
    zoom.endTime = 10;
    // An id that is not in the catalog counts as no look and keeps the plain form. One effect is
    // enough for the compositor, even without a look.
    struct Case {
        const char* name;
        std::optional<std::string> filterId;
        std::vector<model::EffectSegment> effects;
        bool compositor;
    } cases[] = {
        {"neither", std::nullopt, {}, false},
        {"unknown look", std::string("no-such-look"), {}, false},
        {"film look", render::CinematicFilter::catalog().front().id, {}, true},
        {"automatic zoom only", std::nullopt, {zoom}, true},
    };
    // Set for all the rows, so the first two also show that an intensity or a corner radius alone
    // does not call for the compositor.
    project.filterIntensity = 0.7f;
    project.layout.panelCornerRadius = 18;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.cinematicFilterId = c.filterId;
        queries.effects = c.effects;
        for (const bool stacked : {false, true}) {
            const PreviewVideoBuild build = stacked ? vertical(composition) : sideBySide(composition);
            EXPECT_EQ(build.videoComposition.hasCustomCompositor(), c.compositor);
            EXPECT_TRUE(composition::validate(build.videoComposition, composition));
            // The plain form has no multi-track data to check, so the rest applies to the
            // compositor rows.
            if (!c.compositor)
                continue;
            // The instruction names both tracks for the compositor.
            ASSERT_EQ(build.videoComposition.instructions.size(), 1u);
            // Without these ids the compositor would not be told which source frames it needs.
            EXPECT_EQ(build.videoComposition.instructions[0].requiredTrackIds,
                      (std::vector<composition::TrackId>{1, 2}));
        }
    }
    // A background alone takes the compositor form too: its frames are the whole canvas, the panels
    // with their corners and shadows on the background, as the export draws them.
    project.cinematicFilterId.reset();
    queries.effects.clear();
    // The starting point for comparison: with nothing but plain panels the build does not claim to
    // draw the whole canvas.
    EXPECT_FALSE(sideBySide(composition).drawsCanvas);
    project.background.style = model::VideoBackground::BackgroundStyle::gradient;
    for (const bool stacked : {false, true}) {
        const PreviewVideoBuild build = stacked ? vertical(composition) : sideBySide(composition);
        EXPECT_TRUE(build.drawsCanvas);
        ASSERT_EQ(build.multiTrackInstructions.size(), 1u);
        EXPECT_EQ(build.multiTrackInstructions[0].background, project.background);
        EXPECT_TRUE(composition::validate(build.videoComposition, composition));
    }
}

TEST_F(PanelCompositions, CompositorFormInstructionCarriesTheLookOnTheCameraOnly) {
    const auto composition = makeComposition({{1920, 1080}, {1920, 1080}});
    const std::string look = render::CinematicFilter::catalog().front().id;
    project.cinematicFilterId = look;
    project.filterIntensity = 0.7f;
    // The setting is scaled by the canvas's shorter side: 27 * 720 / 1080 = 18.
    project.layout.panelCornerRadius = 27;  // 18 on the 720p canvas
    project.layout.panelShadow = true;
    project.layout.stackOrder = Order::cameraOnTop;
    model::EffectSegment blur;
    blur.effectType = model::EffectType::blur;
    queries.effects = {blur};
    const PreviewVideoBuild build = sideBySide(composition);
    ASSERT_EQ(build.multiTrackInstructions.size(), 1u);
    const render::GlimraMultiTrackInstruction& instruction = build.multiTrackInstructions[0];
    // The time is counted in 600ths of a second, so 6000 is the project's 10 seconds.
    EXPECT_EQ(instruction.timeRange, (MediaTimeRange{MediaTime{0, 600}, MediaTime{6000, 600}}));
    ASSERT_TRUE(instruction.cinematicFilter);
    EXPECT_EQ(instruction.cinematicFilter->id, look);
    EXPECT_FLOAT_EQ(static_cast<float>(instruction.filterIntensity), 0.7f);
    EXPECT_EQ(instruction.renderQuality, render::FilterRenderQuality::realtimePreview);
    EXPECT_EQ(instruction.activeEffects, queries.effects);
    EXPECT_TRUE(instruction.panelShadow);
    ASSERT_EQ(instruction.trackLayers.size(), 2u);
    // The compositor's layers are listed camera first, unlike the plain form's, where the screen
    // comes first.
    const auto& camera = instruction.trackLayers[0];
    const auto& screen = instruction.trackLayers[1];
    EXPECT_EQ(camera.trackID, 1);
    // The look applies to the camera alone; a filter on the screen panel would change the colours
    // of the recorded content.
    EXPECT_TRUE(camera.isFilterTarget);
    EXPECT_FALSE(screen.isFilterTarget);
    EXPECT_DOUBLE_EQ(camera.cornerRadius, 18);
    EXPECT_DOUBLE_EQ(screen.cornerRadius, 18);
    EXPECT_EQ(instruction.shadowStyle, render::panelShadowStyle({1280, 720}));
    EXPECT_FALSE(instruction.background);
    // The target is already the fitted rectangle, with the same numbers as the plain form at share
    // 0.5, so switching forms does not move the panel.
    EXPECT_TRUE(camera.useAspectFit);
    expectRectNear(camera.targetRect, {{43.2, 197.55}, {577.6, 324.9}});

    // Without a look, the initializer's intensity stays.
    project.cinematicFilterId.reset();
    // The blur is still in the queries and keeps the build in the compositor form. The project's
    // 0.7 must not appear, since there is no look for it to act on.
    const PreviewVideoBuild effectsOnly = vertical(composition);
    ASSERT_EQ(effectsOnly.multiTrackInstructions.size(), 1u);
    EXPECT_FALSE(effectsOnly.multiTrackInstructions[0].cinematicFilter);
    EXPECT_EQ(effectsOnly.multiTrackInstructions[0].filterIntensity, 1.0);
}

TEST_F(PanelCompositions, OneTrackGivesTheFillAndTheLinesFollowTheVerboseSwitch) {
    // The track is landscape, so a 720 by 1280 result shows that the size comes from the canvas.
    // No panels exist in this case, and the published change clears any that were shown before.
    const auto one = makeComposition({{1280, 720}});
    EXPECT_EQ(vertical(one).videoComposition.renderSize, (PixelSize{720, 1280}));  // the canvas
    EXPECT_EQ(sideBySide(one).panelLayout, PanelLayoutChange::clear());

    const auto two = makeComposition({{1920, 1080}, {1920, 1080}});
    CapturedLog log;
    EXPECT_EQ(sideBySide(two).panelLayout.kind, PanelLayoutChange::Kind::set);  // published also when quiet
    EXPECT_TRUE(log.output().empty());
    // With the camera on top at an even split, the camera takes the slot at 141.7 and the screen
    // the one at 765.7, the positions expected in the log line below.
    project.layout.stackOrder = Order::cameraOnTop;
    project.layout.stackRatio = 0.5;
    sideBySide(two, true);
    vertical(two, true);
    const auto lines = log.output();
    // The capture also covers the quiet build, so exactly two lines means one from each verbose
    // build.
    ASSERT_EQ(lines.size(), 2u);
    // The checks are split around the last digits of some numbers, so that floating-point rounding
    // in the printed text does not fail the test.
    EXPECT_EQ(lines[0].rfind("✅ Built side-by-side: camera=(43.", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(", 197.55, 577."), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" phone=false cameraOnLeft=true"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("✅ Built vertical: screen=(28.8, 765.7, 662.4, 372.", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" camera=(28.8, 141.7"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" phone=false screenOnTop=false ratio=0.5"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace glimra::preview
