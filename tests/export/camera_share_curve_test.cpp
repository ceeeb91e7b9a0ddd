// The prepared share curve gives the exporter's sampled share at every time.
#include <random>

#include <gtest/gtest.h>

#include "Glimra/export/camera_share_curve.h"
#include "Glimra/export/side_by_side_ratio.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

// Checks a share curve built once from a project against sideBySideRatio asked anew for each time,
// over fifty projects drawn from a fixed seed. Each round fills in the automation switch, the
// layout's own ratio and up to six keyframes before the curve is built, so the curve sees the
// finished project.
TEST(CameraShareCurve, AgreesWithTheSampledShare) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> time(-2, 22), ratio(0, 1.3);
    for (int round = 0; round < 50; ++round) {
        model::TimelineProject project = preview::testing::makeProject(20);
        // Rounds 0, 5, 10 and so on have the automation off, and round 5 still holds five
        // keyframes then.
        project.sideBySideRatioAutomationEnabled = round % 5 != 0;
        project.layout.sideBySideRatio = ratio(rng);
        for (int i = 0, n = round % 7; i < n; ++i) {
            // Some keyframes share a time.
            const double t = i % 3 == 2 ? project.sideBySideRatioKeyframes.back().time : time(rng);
            project.sideBySideRatioKeyframes.push_back({Uuid::random(), t, ratio(rng)});
        }
        const CameraShareCurve curve(project);
        for (double t = -1; t <= 21; t += 0.125) {
            SCOPED_TRACE(std::to_string(round) + " at " + std::to_string(t));
            EXPECT_DOUBLE_EQ(curve.at(t), sideBySideRatio(project, t));
        }
        // The grid's steps of an eighth seldom land on a random keyframe time, so the keyframes'
        // own times, shared ones included, are asked separately.
        for (const auto& k : project.sideBySideRatioKeyframes)
            EXPECT_DOUBLE_EQ(curve.at(k.time), sideBySideRatio(project, k.time));
    }
}

}  // namespace
}  // namespace glimra::exporter
