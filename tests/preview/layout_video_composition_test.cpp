/*
 * Checks which kind of video composition `buildLayoutVideoComposition` makes from a project, its
 * tracks and the playhead, without rendering a frame. The fixture holds the project, the query
 * answers and the playhead; a test edits these, calls `build`, and reads render size, layers,
 * instructions and panel change from the result. A look or an effect can reach the picture by two
 * ways: through a filter handler, whose factory is faked here and records its requests, or through
 * the custom compositor, which leaves that record untouched. Much of the suite tells these two
 * ways apart by counting the recorded requests.
 */
#include <gtest/gtest.h>

#include "Glimra/preview/layout_video_composition.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::preview {
namespace {

using media::PixelSize;
using testing::CapturedLog;
using testing::FakeQueries;
using testing::makeComposition;
using testing::makeProject;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// What the dispatch asked the filter handler factory for.
struct FactoryCall {
    // Empty when the factory was handed no look, so a test can tell that case from a look with
    // some id.
    std::optional<std::string> filterId;
    float intensity = 0;
    std::vector<model::EffectSegment> effects;
    render::FilterRenderQuality quality = render::FilterRenderQuality::finalExport;
};

class LayoutDispatch : public ::testing::Test {
protected:
    // Reads the fixture's fields at the moment of the call, so a test must change `project`,
    // `queries` or `playhead` before it builds. The same fixture can be built from several times
    // in one test.
    PreviewVideoBuild build(const composition::Composition& c, bool verbose = false) {
        PreviewBuildInput input{c, project, playhead, queries, verbose};
        input.filterHandlerFactory = [this](const std::optional<render::CinematicFilter>& filter, float intensity,
                                            std::vector<model::EffectSegment> effects,
                                            render::FilterRenderQuality quality) {
            calls.push_back({filter ? std::optional<std::string>(filter->id) : std::nullopt, intensity,
                             std::move(effects), quality});
            // Hands the frame back unchanged: the tests ask only whether a handler was installed
            // and with what arguments, so it needs to be non-empty but do nothing.
            return composition::FrameFilterHandler([](graphics::Frame frame, const MediaTime&) { return frame; });
        };
        return buildLayoutVideoComposition(input);
    }
    // Keeps two things in step: the segment in the project, running from 4 to 5, and the query
    // that says which layout is in force. The query switches at 5, the segment's end, so a
    // playhead of 6 gives `to` and a playhead of 1 gives side by side. A second call would replace
    // the query's answer while the first segment stayed in the project.
    void addTransition(model::LayoutState to) {
        model::LayoutTransitionSegment t;
        t.time = 4;
        t.duration = 1;
        t.toLayout = to;
        project.layoutTransitions.push_back(t);
        // `to` is captured by value because the query runs during a later `build`, after this
        // function's parameter is gone.
        queries.layoutAt = [this, to](double time) {
            return time >= 5 ? to : model::LayoutState{Mode::sideBySide, 0.5, Order::cameraOnTop, false};
        };
    }
    // Runs from 2 to 5, inside the project's span, so there is time without the overlay both
    // before and after it.
    static model::PiPSegment pipSegment() {
        model::PiPSegment s;
        s.startTime = 2;
        s.endTime = 5;
        return s;
    }

    // The first track is 1920x1080 while the tests expect a 1280x720 canvas, so a render size
    // taken from that track by mistake would show.
    composition::Composition one = makeComposition({{1920, 1080}});
    composition::Composition two = makeComposition({{1920, 1080}, {1280, 720}});
    model::TimelineProject project = makeProject(10);
    FakeQueries queries;
    double playhead = 0;
    // Grows over all builds of one test and is not cleared between them; an unchanged size after a
    // second build therefore proves that this build did not ask the factory.
    std::vector<FactoryCall> calls;
    // Any look that exists will do, so the first in the catalog is taken instead of a fixed id.
    // The catalog must not be empty, as `front()` needs an element.
    const std::string look = render::CinematicFilter::catalog().front().id;
};

TEST_F(LayoutDispatch, FullscreenWithoutTransitionsFillsWithTheFirstTrack) {
    // Without transitions the stack order must make no difference: both orders give the first
    // track.
    for (const Order order : {Order::cameraOnTop, Order::screenOnTop}) {
        project.layout.stackOrder = order;
        const PreviewVideoBuild b = build(two);
        EXPECT_EQ(b.videoComposition.renderSize, (PixelSize{1280, 720}));  // the canvas, not the track's size
        ASSERT_EQ(b.videoComposition.instructions.size(), 1u);
        ASSERT_EQ(b.videoComposition.instructions[0].layers.size(), 1u);
        EXPECT_EQ(b.videoComposition.instructions[0].layers[0].trackId(), 1);
        EXPECT_FALSE(b.videoComposition.filterHandler);
        EXPECT_TRUE(composition::validate(b.videoComposition, two));
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(LayoutDispatch, TransitionsTakeTheStateInForceAtThePlayhead) {
    addTransition({Mode::fullscreen, 0.5, Order::screenOnTop, false});
    playhead = 6;
    PreviewVideoBuild b = build(two);
    EXPECT_EQ(b.videoComposition.renderSize, (PixelSize{1280, 720}));  // the screen fills the canvas
    // Both tracks keep a layer although the target state is fullscreen with its last flag false.
    // The screen, track 2, comes first because the state says `screenOnTop`.
    ASSERT_EQ(b.videoComposition.instructions[0].layers.size(), 2u);
    EXPECT_EQ(b.videoComposition.instructions[0].layers[0].trackId(), 2);
    EXPECT_EQ(b.panelLayout, PanelLayoutChange::clear());
    playhead = 1;  // before the transition: side by side
    b = build(two);
    EXPECT_EQ(b.videoComposition.renderSize, (PixelSize{1280, 720}));
    EXPECT_EQ(b.panelLayout.kind, PanelLayoutChange::Kind::set);
}

TEST_F(LayoutDispatch, SingleSourceLayoutsAreWrappedTwoPanelLayoutsAreNot) {
    // Side by side needs two tracks. With one, the same arrangement falls back to a single source,
    // which is the case the first build checks.
    project.layout.arrangement = model::Arrangement::sideBySide;
    project.cinematicFilterId = look;
    project.filterIntensity = 0.6f;
    const PreviewVideoBuild single = build(one);
    EXPECT_EQ(single.videoComposition.renderSize, (PixelSize{1280, 720}));
    EXPECT_TRUE(single.videoComposition.filterHandler);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].filterId, look);
    EXPECT_FLOAT_EQ(calls[0].intensity, 0.6f);
    EXPECT_EQ(calls[0].quality, render::FilterRenderQuality::realtimePreview);

    const PreviewVideoBuild panels = build(two);
    EXPECT_TRUE(panels.videoComposition.hasCustomCompositor());
    EXPECT_FALSE(panels.videoComposition.filterHandler);
    // Still the one call from the single-source build: the look is set in the project, yet the
    // two-panel build did not ask for a handler.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(composition::validate(panels.videoComposition, two));
}

TEST_F(LayoutDispatch, StackedWithOneTrackIsCutToTheCanvas) {
    project.layout.arrangement = model::Arrangement::stacked;
    // A vertical canvas, so that neither track's own landscape size could pass for the right
    // answer.
    queries.renderSize = {720, 1280};
    EXPECT_EQ(build(one).videoComposition.renderSize, (PixelSize{720, 1280}));
    EXPECT_EQ(build(two).videoComposition.renderSize, (PixelSize{720, 1280}));
}

// Picture in picture lies over the arrangement's own segments: the side-by-side panels show outside
// the segment, in one mixed composition on the preview canvas.
TEST_F(LayoutDispatch, PictureInPictureLiesOverTheArrangement) {
    project.layout.arrangement = model::Arrangement::sideBySide;
    project.pipOverlayEnabled = true;
    project.pipSegments = {pipSegment()};
    const PreviewVideoBuild b = build(two);
    // The segment from 2 to 5 cuts the timeline into the stretch before it, the segment itself and
    // the stretch after it.
    EXPECT_EQ(b.videoComposition.instructions.size(), 3u);
    EXPECT_TRUE(b.videoComposition.hasCustomCompositor());
    EXPECT_EQ(b.videoComposition.renderSize, (PixelSize{1280, 720}));
    EXPECT_EQ(b.panelLayout.kind, PanelLayoutChange::Kind::set);  // the side-by-side panels
    EXPECT_TRUE(composition::validate(b.videoComposition, two));

    // Switched off, or with one track, the segments are not drawn.
    project.pipOverlayEnabled = false;
    // The segment is still in the project, so the switch alone brings the count back from 3 to 1.
    EXPECT_EQ(build(two).videoComposition.instructions.size(), 1u);
}

TEST_F(LayoutDispatch, EffectsWithoutALookStillWrap) {
    model::EffectSegment blur;
    blur.effectType = model::EffectType::blur;
    blur.endTime = 3;
    project.effectSegments = {blur};
    // An id that matches no look reaches the factory as no filter at all, and the effect alone is
    // reason enough to ask for a handler.
    project.cinematicFilterId = std::string("not-a-look");
    const PreviewVideoBuild b = build(two);
    EXPECT_TRUE(b.videoComposition.filterHandler);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].filterId);
    EXPECT_EQ(calls[0].effects, project.effectSegments);
}

// A single source on a background is drawn as the export draws it: by the compositor, inset on the
// background with its corners and shadow (shares of the canvas) and the look and the effects with it,
// so that a whole-frame effect covers the background too. Its frames are the whole canvas.
TEST_F(LayoutDispatch, ASingleSourceOnABackgroundIsDrawnWholeByTheCompositor) {
    project.background.style = model::VideoBackground::BackgroundStyle::gradient;
    project.background.insetPercent = 0.1;
    project.background.cornerRadius = 24;
    project.background.shadowEnabled = true;
    project.background.shadowRadius = 30;
    project.cinematicFilterId = look;
    model::EffectSegment blur;
    blur.effectType = model::EffectType::blur;
    blur.endTime = 3;
    project.effectSegments = {blur};
    // The second track must not change the result: with one track or two, the first is drawn on
    // the background.
    for (const composition::Composition* c : {&one, &two}) {
        const PreviewVideoBuild b = build(*c);
        EXPECT_TRUE(b.drawsCanvas);
        EXPECT_TRUE(b.videoComposition.hasCustomCompositor());
        EXPECT_FALSE(b.videoComposition.filterHandler);
        // The project's canvas at the preview's size: lengths are shares of it.
        EXPECT_EQ(b.videoComposition.renderSize, (PixelSize{1280, 720}));
        ASSERT_EQ(b.multiTrackInstructions.size(), 1u);
        const render::GlimraMultiTrackInstruction& i = b.multiTrackInstructions[0];
        ASSERT_FALSE(i.trackLayers.empty());
        EXPECT_EQ(i.trackLayers[0].trackID, 1);
        // The inset is a share of the canvas's shorter side: 0.1 of 720 is 72 on every edge, which
        // leaves 1280 - 144 = 1136 by 720 - 144 = 576.
        EXPECT_EQ(i.trackLayers[0].targetRect, (model::Rect{{72, 72}, {1136, 576}}));
        // The project's 24 is scaled to the preview canvas: 24 times 2/3 is 16.
        EXPECT_DOUBLE_EQ(i.trackLayers[0].cornerRadius, 16);
        EXPECT_FALSE(i.trackLayers[0].useAspectFit);
        EXPECT_EQ(i.background, project.background);
        EXPECT_TRUE(i.panelShadow);
        const double scale = render::canvasLengthScale({1280, 720});
        // The radius and the 8 are lengths and shrink with the canvas; the 0.5 is not a length and
        // stays as it is.
        EXPECT_EQ(i.shadowStyle, (render::ShadowStyle{30 * scale, 0.5, 8 * scale}));
        ASSERT_TRUE(i.cinematicFilter);
        EXPECT_EQ(i.cinematicFilter->id, look);
        EXPECT_EQ(i.activeEffects, project.effectSegments);
        EXPECT_TRUE(composition::validate(b.videoComposition, *c));
    }
    // Has to come before the build below, which does get a filter handler because the look and the
    // effect are still set.
    EXPECT_TRUE(calls.empty());
    // Without a background the frames are the video alone, which the preview area places.
    project.background.style = model::VideoBackground::BackgroundStyle::none;
    const PreviewVideoBuild plain = build(two);
    EXPECT_FALSE(plain.drawsCanvas);
    EXPECT_TRUE(plain.videoComposition.filterHandler);
}

TEST_F(LayoutDispatch, DiagnosticLinesOnlyWhenVerbose) {
    addTransition({Mode::fullscreen, 0.5, Order::cameraOnTop, true});
    playhead = 6;
    CapturedLog log;
    // Builds the same state twice, quiet and then verbose, so the lines compared below can come
    // only from the second build.
    build(two);
    EXPECT_TRUE(log.output().empty());
    build(two, true);
    EXPECT_EQ(log.output(),
              (std::vector<std::string>{"🎬 Transitions present (1): effective=PiP (Screen) at t=6.00",
                                        "🎬 Building FULLSCREEN composition (showPiP=true, stackOrder=Camera on Top)"}));
}

}  // namespace
}  // namespace glimra::preview
