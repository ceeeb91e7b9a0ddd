/*
 * Checks how the ratio of a side-by-side layout follows a project's keyframes over time. Both
 * tests build small projects in memory through the same two helpers. The first samples the ratio
 * at chosen times, and the second compares the cleaned-up keyframe list with one written by hand.
 * Between them they pin the ratio range of 0.1 to 1.0, the limits on keyframe times and the order
 * of keyframes that share a time.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/side_by_side_ratio.h"

namespace glimra::exporter {
namespace {

using Keyframe = model::SideBySideCameraSizeKeyframe;

// A project of `duration` seconds (one clip from 0) with the given keyframes and automation on.
model::TimelineProject projectWith(std::vector<Keyframe> keyframes, double layoutRatio = 0.5, double duration = 10) {
    model::TimelineProject project;
    model::TimelineTrack track;
    model::TimelineClip clip;
    // The clip's end gives the project its length, which keyframe times are held to: with 10 s, a
    // keyframe stored at 50 counts as one at 10.
    clip.endTime = duration;
    clip.sourceDuration = duration;
    track.clips.push_back(clip);
    project.tracks.push_back(track);
    project.layout.sideBySideRatio = layoutRatio;
    project.sideBySideRatioAutomationEnabled = true;
    project.sideBySideRatioKeyframes = std::move(keyframes);
    return project;
}

Keyframe key(double time, double ratio) {
    Keyframe keyframe;
    // The id keeps its default, so expected values must take ids from the stored keyframes.
    keyframe.time = time;
    keyframe.ratio = ratio;
    return keyframe;
}

TEST(SideBySideRatioTest, SamplesTheCurveOrTheFixedRatio) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        model::TimelineProject project;
        std::vector<std::pair<double, double>> samples;  // time, expected ratio
    };
    // 0.7 lies off the curve, which would give 0.4 at 2 s, so reading the keyframes by mistake
    // shows up.
    model::TimelineProject automationOff = projectWith({key(1, 0.2), key(3, 0.6)}, 0.7);
    automationOff.sideBySideRatioAutomationEnabled = false;
    // Between keyframes the ratio runs linearly: at 2 s, halfway from 0.2 to 0.6, it is 0.4. With
    // two keyframes at 2 s opening the list, the first answers for 2 s itself, but the second
    // starts the next stretch, so 3 s gives the middle of 0.5 and 0.9, 0.7. In the last case the
    // times become 0 and 10 before sampling, which puts 5 s halfway.
    const Case cases[] = {
        {"automation off ignores keyframes", automationOff, {{0, 0.7}, {2, 0.7}, {9, 0.7}}},
        {"no keyframes: the layout ratio, clamped", projectWith({}, 0), {{0, 0.1}, {5, 0.1}}},
        {"a layout ratio above the range", projectWith({}, 4), {{5, 1.0}}},
        {"one keyframe everywhere", projectWith({key(4, 1.5)}), {{0, 1.0}, {4, 1.0}, {10, 1.0}}},
        {"two keyframes",
         projectWith({key(1, 0.2), key(3, 0.6)}),
         {{2, 0.4}, {1, 0.2}, {3, 0.6}, {0.5, 0.2}, {-5, 0.2}, {nan, 0.2}, {9, 0.6}, {100, 0.6}}},
        {"stored out of order", projectWith({key(3, 0.6), key(1, 0.2)}), {{2, 0.4}}},
        {"equal times opening the list: the first stored",
         projectWith({key(2, 0.3), key(2, 0.5), key(4, 0.9)}),
         {{2, 0.3}, {3, 0.7}}},
        {"equal times inside the list: the first stored",
         projectWith({key(1, 0.2), key(2, 0.3), key(2, 0.5), key(4, 0.9)}),
         {{2, 0.3}}},
        {"equal times closing the list: the last stored",
         projectWith({key(1, 0.2), key(3, 0.4), key(3, 0.8)}),
         {{3, 0.8}}},
        {"keyframe times past the end and before 0", projectWith({key(-4, 0.2), key(50, 0.6)}), {{5, 0.4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [time, expected] : c.samples) {
            SCOPED_TRACE(time);
            EXPECT_NEAR(sideBySideRatio(c.project, time), expected, 1e-12);
        }
    }
}

TEST(SideBySideRatioTest, NormalizedKeyframesAreClampedCopiesSortedStably) {
    const model::TimelineProject project =
        projectWith({key(50, 0), key(2, 1.5), key(-1, std::nan("")), key(2, 0.4)}, 0.5, 10);
    const std::vector<Keyframe> normalized = normalizedSideBySideKeyframes(project);
    const auto& stored = project.sideBySideRatioKeyframes;
    ASSERT_EQ(normalized.size(), 4u);
    // The ids tell which stored keyframe landed where. The two at 2 s must keep their stored
    // order, 1.0 before 0.4, and the NaN ratio becomes the lower limit, 0.1.
    const Keyframe expected[] = {
        {stored[2].id, 0, 0.1}, {stored[1].id, 2, 1.0}, {stored[3].id, 2, 0.4}, {stored[0].id, 10, 0.1}};
    for (size_t i = 0; i < normalized.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(normalized[i], expected[i]);
    }
}

}  // namespace
}  // namespace glimra::exporter
