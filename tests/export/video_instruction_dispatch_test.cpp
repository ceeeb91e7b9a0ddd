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
    const Plan single{singleTrackInstruction(camera, {MediaTime::zero(), d}, render)};
    const Case cases[] = {
        {"transitions without a screen: the arrangement", A::stacked, true, false, false,
         buildStackedSingleTrackInstructions(with(A::stacked, true, false), camera, d, render)},
        {"transitions win over picture in picture", A::fullscreen, true, true, true,
         buildTransitionTimelineInstructions(with(A::fullscreen, true, true), {camera, screen}, d, render)},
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
        const Plan plan = buildVideoInstructions(with(c.arrangement, c.transitions, c.pipOn), camera,
                                                 c.withScreen ? &screen : nullptr, d, render);
        EXPECT_EQ(describe(plan), describe(c.expected));
    }
}

}  // namespace
}  // namespace glimra::exporter
