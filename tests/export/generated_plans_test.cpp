// Every plan, over projects made of random (overlapping, unsorted, empty, backwards, past-the-end)
// segments, transitions, clips and keyframes, is a list the renderer accepts: sorted, gap-free,
// positive spans from 0 to the duration, with finite transforms and opacities.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/arrangement_instructions.h"
#include "Glimra/export/clip_transition_instructions.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/export/layout_transition_instructions.h"
#include "Glimra/export/multi_segment_export.h"
#include "Glimra/export/pip_segment_instructions.h"
#include "Glimra/export/side_by_side_instructions.h"
#include "Glimra/export/video_instruction_dispatch.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

using composition::VideoInstruction;
using preview::testing::CapturedLog;
using preview::testing::makeComposition;

// Draws a whole project from one seeded generator, so a failing seed can be run again with the
// same result. Adding, removing or reordering a draw changes the later values for every seed.
class RandomProject {
public:
    explicit RandomProject(unsigned seed) : rng_(seed) {}

    model::TimelineProject make() {
        model::TimelineProject p = model::TimelineProject::makeNew("Generated");
        model::TimelineTrack track;
        // The count is drawn once, in the loop's initialiser. pick() includes both ends, so there
        // are 0 to 6 clips and a track with none is among the cases.
        for (int i = 0, n = pick(0, 6); i < n; ++i) {
            model::TimelineClip clip;
            clip.startTime = time(-1, 25);
            // The length can be as low as -2, which puts the end before the start. A NaN start
            // makes the end NaN as well.
            clip.endTime = clip.startTime + time(-2, 12);
            if (chance(0.7))
                clip.transitionIn = model::TransitionType(pick(0, 4));
            track.clips.push_back(clip);
        }
        p.tracks.push_back(track);
        // Read once the clips are in. The three extra seconds, and the margins added below, let
        // segments, transitions and keyframes fall past the project's end.
        const double d = p.duration() + 3;
        for (int i = 0, n = pick(0, 5); i < n; ++i) {
            model::PiPSegment s;
            s.startTime = time(-2, d + 2);
            s.endTime = s.startTime + time(-1, 5);
            // The integer is cast straight to the enum, so the upper bound must stay within its
            // values, and a newly added value is tried only once the bound is raised.
            s.transitionIn = model::PiPTransition(pick(0, 3));
            s.transitionOut = model::PiPTransition(pick(0, 3));
            s.config.position = model::PiPConfig::PiPPosition(pick(0, 4));
            s.config.customX = time(-1, 2);
            p.pipSegments.push_back(s);
        }
        for (int i = 0, n = pick(0, 5); i < n; ++i) {
            model::LayoutTransitionSegment t;
            t.time = time(-1, d + 1);
            t.duration = time(-0.5, 4);
            t.style = model::LayoutTransitionStyle(pick(0, 6));
            t.fromLayout = state();
            t.toLayout = state();
            p.layoutTransitions.push_back(t);
        }
        for (int i = 0, n = pick(0, 6); i < n; ++i) {
            model::SideBySideCameraSizeKeyframe k;
            // One keyframe in five is rounded to a whole second, so that two of them can share the
            // same time; unrounded draws would hardly ever be equal.
            k.time = chance(0.2) ? std::round(time(0, d)) : time(-2, d + 2);
            // Ratios can pass 1, and stackRatio below can also be negative, so the plans meet
            // values outside 0 to 1.
            k.ratio = time(0, 1.2);
            p.sideBySideRatioKeyframes.push_back(k);
        }
        p.sideBySideRatioAutomationEnabled = chance(0.6);
        p.pipOverlayEnabled = chance(0.5);
        if (chance(0.3))
            p.transitionStartLayout = state();
        p.layout.arrangement = model::Arrangement(pick(0, 2));
        p.layout.stackOrder = model::VideoLayout::StackOrder(pick(0, 1));
        p.layout.stackRatio = time(-0.2, 1.2);
        p.layout.sideBySideRatio = time(0, 1.2);
        p.background.style = model::VideoBackground::BackgroundStyle(pick(0, 1));
        return p;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    // Now and then a value that is not a number.
    double time(double low, double high) {
        // Drawn anew on each call, with a chance of 3 in 100. Ratios and positions come from this
        // helper as well as times, so they can be NaN too.
        if (chance(0.03))
            return std::nan("");
        return std::uniform_real_distribution<double>(low, high)(rng_);
    }
    // Braced initialisers are evaluated from left to right, which fixes the order of these draws
    // for a given seed.
    model::LayoutState state() {
        return {model::VideoLayout::LayoutMode(pick(0, 2)), time(0, 1), model::VideoLayout::StackOrder(pick(0, 1)),
                chance(0.5)};
    }

    std::mt19937 rng_;
};

bool finite(const media::AffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// Checks the layers' values first, then has the list validated as a whole against the composition
// and the span from zero to the duration. The list is taken by value and moved into the video
// composition, so the loop over it must come before that move.
void expectRenderable(const std::string& name, std::vector<VideoInstruction> instructions,
                      const composition::Composition& c, const MediaTime& duration) {
    SCOPED_TRACE(name);
    for (const VideoInstruction& i : instructions) {
        for (const composition::LayerInstruction& l : i.layers) {
            // Two samples per layer, at the instruction's start and at its middle. The middle can
            // fall inside a ramp, where an interpolated value could turn non-finite although the
            // start is fine.
            for (const MediaTime& t :
                 {i.timeRange.start,
                  i.timeRange.start + MediaTime{i.timeRange.duration.value / 2, i.timeRange.duration.timescale}}) {
                EXPECT_TRUE(finite(l.transformAt(t))) << t.description();
                EXPECT_TRUE(std::isfinite(l.opacityAt(t)));
            }
        }
    }
    composition::VideoComposition video;
    video.renderSize = {1920, 1080};
    video.frameDuration = {1, 30};
    video.instructions = std::move(instructions);
    const composition::ValidationResult result = composition::validate(video, c, {MediaTime::zero(), duration});
    EXPECT_TRUE(result) << result.reason;
}

TEST(GeneratedPlans, EveryPlanTilesTheDuration) {
    // Captures the plans' log lines for as long as the test runs; nothing reads them.
    CapturedLog quiet;
    const model::Size render{1920, 1080};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const model::TimelineProject project = RandomProject(seed).make();
        const double seconds = project.duration();
        const MediaTime d = exportTime(seconds);
        // Some generated projects can end up without a positive duration. There is no span to tile
        // then, so the seed is skipped.
        if (!(d > MediaTime::zero()))
            continue;
        // Three sources as long as the project, fetched below by the ids 1, 2 and 3. The second is
        // portrait, so on a 1920x1080 canvas its height limits the scale: 1080 / 2532 is about
        // 0.43, against 1920 / 1170, about 1.64.
        composition::Composition c =
            makeComposition({{1920, 1080, seconds}, {1170, 2532, seconds}, {1920, 1080, seconds}});
        const auto& camera = *c.track(1);
        const auto& screen = *c.track(2);
        expectRenderable("dispatch", buildVideoInstructions(project, camera, &screen, d, render), c, d);
        // The second source is a pointer that may be null here, so the dispatch is tried both
        // ways. The picture-in-picture and side-by-side builders take references and need both
        // tracks.
        expectRenderable("dispatch alone", buildVideoInstructions(project, camera, nullptr, d, render), c, d);
        expectRenderable("transitions", buildTransitionTimelineInstructions(project, {camera, screen}, d, render), c,
                         d);
        expectRenderable("picture in picture", buildPiPSegmentInstructions(project, camera, screen, d, render), c, d);
        expectRenderable("side by side", buildSideBySideInstructions(project, camera, screen, d, render), c, d);
        expectRenderable(
            "clips", buildClipTransitionInstructions(camera, *c.track(3), project.tracks[0].clips, render, d), c, d);
        // The compositor's instructions have a type of their own, so their span and required track
        // ids are copied into plain ones. These have no layers, which leaves the loop in
        // expectRenderable nothing to sample: this plan is judged by validation alone.
        std::vector<VideoInstruction> compositor;
        for (const auto& i : buildMultiSegmentExport(project, camera, screen, render, seconds))
            compositor.push_back({i.timeRange, {}, i.requiredSourceTrackIDs.value_or(std::vector<int>{})});
        expectRenderable("multi-segment", std::move(compositor), c, d);
        // Stops at the first failing seed, so the output points to one project instead of
        // repeating a fault over many.
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace glimra::exporter
