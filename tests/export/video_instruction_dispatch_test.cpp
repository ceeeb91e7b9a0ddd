// Which layer-instruction plan an export gets.
#include <string>

#include <gtest/gtest.h>

#include "Glimra/export/arrangement_instructions.h"
#include "Glimra/export/layout_transition_instructions.h"
#include "Glimra/export/pip_segment_instructions.h"
#include "Glimra/export/side_by_side_instructions.h"
#include "Glimra/export/video_instruction_dispatch.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

using preview::testing::makeComposition;
using preview::testing::makeProject;
using preview::testing::seconds;
using Plan = std::vector<composition::VideoInstruction>;

// Ranges, tracks and transforms at each start: enough to tell two plans apart.
std::string describe(const Plan& plan) {
    std::string text;
    for (const auto& i : plan) {
        // The range is part of the text, so plans with the same layers but different cuts in time
        // compare as different.
        text += i.timeRange.start.description() + "+" + i.timeRange.duration.description() + ":";
        for (const auto& l : i.layers) {
            const auto t = l.transformAt(i.timeRange.start);
            text += " " + std::to_string(l.trackId()) + "@" + std::to_string(t.a) + "," + std::to_string(t.tx) + "," +
                    std::to_string(t.ty) + "/" + std::to_string(l.opacityAt(i.timeRange.start));
        }
        text += "\n";
    }
    return text;
}

// Each row's expected plan comes from calling one builder directly, so the test checks which
// builder is picked and not whether that builder's placements are right.
TEST(VideoInstructionDispatch, PicksThePlan) {
    const auto c = makeComposition({{1920, 1080}, {1280, 720}});
    const auto& camera = *c.track(1);
    const auto& screen = *c.track(2);
    const model::Size render{1920, 1080};
    const MediaTime d = seconds(10);
    model::LayoutTransitionSegment transition;
    transition.time = 4;
    transition.duration = 1;
    model::PiPSegment pip;
    pip.startTime = 2;
    pip.endTime = 6;

    struct Case {
        const char* name;
        model::Arrangement arrangement;
        bool transitions;
        bool pipOn;
        bool withScreen;
        Plan expected;
    };
    model::TimelineProject project = makeProject(10);
    // Works on a copy, so no row affects another. The picture-in-picture segment is stored even
    // when the overlay is off, which leaves the flag alone to decide whether it counts; the
    // transition is stored only on request.
    const auto with = [&](model::Arrangement a, bool transitions, bool pipOn) {
        model::TimelineProject p = project;
        p.layout.arrangement = a;
        if (transitions)
            p.layoutTransitions = {transition};
        p.pipOverlayEnabled = pipOn;
        p.pipSegments = {pip};
        return p;
    };
    using A = model::Arrangement;
    // The camera alone for the whole 10 s, expected both when there is no screen track and when
    // the arrangement is fullscreen.
    const Plan single{singleTrackInstruction(camera, {MediaTime::zero(), d}, render)};
    // The flags in a row must match those passed to its expected builder, or the two plans would
    // come from different projects. The rows without a screen also turn on transitions or the
    // overlay, to show that neither applies when there is only the camera.
    const Case cases[] = {
        {"transitions without a screen: the arrangement", A::stacked, true, false, false,
         buildStackedSingleTrackInstructions(with(A::stacked, true, false), camera, d, render)},
        {"picture in picture", A::sideBySide, false, true, true,
         buildPiPSegmentInstructions(with(A::sideBySide, false, true), camera, screen, d, render)},
        {"overlay off: the arrangement", A::sideBySide, false, false, true,
         buildSideBySideInstructions(with(A::sideBySide, false, false), camera, screen, d, render)},
        {"stacked with both", A::stacked, false, false, true,
         buildStackedInstructions(with(A::stacked, false, false), camera, screen, d, render)},
        {"side by side alone", A::sideBySide, false, true, false, single},
        {"fullscreen shows the camera alone", A::fullscreen, false, false, true, single},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null screen is how the dispatcher is told that the project has no screen track.
        const Plan plan = buildVideoInstructions(with(c.arrangement, c.transitions, c.pipOn), camera,
                                                 c.withScreen ? &screen : nullptr, d, render);
        EXPECT_EQ(describe(plan), describe(c.expected));
    }
}

// The layers a plan shows at a time, with their placement and opacity then.
std::string shownAt(const Plan& plan, MediaTime time) {
    for (const auto& i : plan) {
        // Ranges leave out their end, so at a cut the later instruction answers.
        if (!i.timeRange.contains(time))
            continue;
        std::string text;
        // Layers are written in plan order, so the same layers stacked the other way count as a
        // difference.
        for (const auto& l : i.layers) {
            // Sampled at the asked time and not at the instruction's start, so values partway
            // through a ramp are compared too.
            const auto t = l.transformAt(time);
            text += " " + std::to_string(l.trackId()) + "@" + std::to_string(t.a) + "," + std::to_string(t.tx) + "," +
                    std::to_string(t.ty) + "/" + std::to_string(l.opacityAt(time));
        }
        return text;
    }
    // Differs from the empty text of an instruction without layers, so a gap in the plan can't
    // pass for an empty picture.
    return "nothing";
}

// Layout transitions and picture-in-picture segments together: each segment shows over its own
// span, the transitions' plan around it, and the plan still tiles the whole duration.
TEST(VideoInstructionDispatch, PictureInPictureShowsBetweenLayoutTransitions) {
    const auto c = makeComposition({{1920, 1080}, {1280, 720}});
    const auto& camera = *c.track(1);
    const auto& screen = *c.track(2);
    const model::Size render{1920, 1080};
    const MediaTime d = seconds(10);
    model::TimelineProject project = makeProject(10);
    // Starting from the camera alone makes the layout plan differ from picture in picture before
    // the transition as well as after it.
    project.layout.arrangement = model::Arrangement::fullscreen;
    model::LayoutTransitionSegment toSideBySide;
    toSideBySide.time = 3;
    toSideBySide.duration = 1;
    toSideBySide.toLayout.mode = model::VideoLayout::LayoutMode::sideBySide;
    project.layoutTransitions = {toSideBySide};
    model::PiPSegment early, late;
    early.startTime = 1;
    early.endTime = 3.5;  // ends inside the transition
    late.startTime = 7;
    late.endTime = 8;
    // The fade makes opacity change after 7 s, which the samples at 7.0 and 7.1 compare.
    late.transitionIn = model::PiPTransition::fade;
    project.pipOverlayEnabled = true;
    // Stored latest first, so the result must not depend on the list being in time order.
    project.pipSegments = {late, early};

    // The two reference plans come from the same project as the combined one; each is right only
    // for its own part of the timeline.
    const Plan layout = buildTransitionTimelineInstructions(project, {camera, screen}, d, render);
    const Plan pip = buildPiPSegmentInstructions(project, camera, screen, d, render);
    const Plan plan = buildVideoInstructions(project, camera, &screen, d, render);
    composition::VideoComposition video;
    video.renderSize = {1920, 1080};
    video.frameDuration = MediaTime{1, 30};
    video.instructions = plan;
    EXPECT_TRUE(composition::validate(video, c, {MediaTime::zero(), d}));
    // Stops the test here on an empty plan, since the next line reads its last element.
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.back().timeRange.end(), d);
    // The times include both edges of each segment and points just beyond them. 3.5 matters most:
    // there the layout plan has to take over partway through its transition, not from the
    // transition's start or end.
    for (const double t : {0.5, 1.0, 2.0, 3.2, 3.5, 3.7, 5.0, 7.0, 7.1, 7.9, 8.0, 9.9}) {
        SCOPED_TRACE(t);
        // Each segment includes its start and leaves out its end, so 1.0 and 7.0 show picture in
        // picture while 3.5 and 8.0 already show the layout.
        const bool inPiP = (t >= 1 && t < 3.5) || (t >= 7 && t < 8);
        EXPECT_EQ(shownAt(plan, seconds(t)), shownAt(inPiP ? pip : layout, seconds(t)));
    }
    // Guards the loop above: if both reference plans looked the same at these times, it would pass
    // whichever one was shown. 5 s lies outside the segments and 2 s inside the early one.
    EXPECT_NE(shownAt(layout, seconds(5)), shownAt(pip, seconds(5))) << "the two plans differ where it matters";
    EXPECT_NE(shownAt(layout, seconds(2)), shownAt(pip, seconds(2)));
}

}  // namespace
}  // namespace glimra::exporter
