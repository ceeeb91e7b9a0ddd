/*
 * Checks which lanes a project shows, in what order and at what height, and which changes alter
 * its content version. laneList turns a project into lane specs, and the lane tests compare either
 * those specs or, through kinds, their order alone. The version test takes one reference value and
 * compares it with the result after a single change to a copy of the project or to another
 * argument.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/timeline_view/core/lane_list.h"

namespace glimra::timeline_view {
namespace {

using model::TrackType;

model::TimelineTrack track(TrackType type) {
    model::TimelineTrack t;
    t.type = type;
    return t;
}

// Fields other than the type and the end time keep their defaults, so the type decides the lane.
model::EffectSegment effect(model::EffectType type) {
    model::EffectSegment segment;
    segment.effectType = type;
    segment.endTime = 1;
    return segment;
}

// Drops heights and track identifiers, so a comparison covers presence and order and two clip
// lanes look alike.
std::vector<LaneKind> kinds(const model::TimelineProject& project) {
    std::vector<LaneKind> out;
    for (const auto& lane : laneList(project))
        out.push_back(lane.kind);
    return out;
}

TEST(LaneListTest, PresenceAndOrder) {
    model::TimelineProject empty;
    // Even a project without content has the audio lane and the ruler.
    EXPECT_EQ(laneList(empty), (std::vector<LaneSpec>{{LaneKind::audio, 44}, {LaneKind::ruler, 30}}));

    struct Case {
        const char* name;
        std::function<void(model::TimelineProject&)> setUp;
        std::vector<LaneKind> lanes;
    };
    // Auto zoom needs both its switch and a keyframe, and the ratio keyframes need their
    // automation switched on, while picture-in-picture segments bring their lane by themselves.
    const Case cases[] = {
        {"filters only",
         [](auto& p) { p.effectSegments = {effect(model::EffectType::filter)}; },
         {LaneKind::filters, LaneKind::audio, LaneKind::ruler}},
        {"effects only",
         [](auto& p) { p.effectSegments = {effect(model::EffectType::blur)}; },
         {LaneKind::effects, LaneKind::audio, LaneKind::ruler}},
        {"zoom on without keyframes", [](auto& p) { p.autoZoomEnabled = true; }, {LaneKind::audio, LaneKind::ruler}},
        {"keyframes with zoom off", [](auto& p) { p.zoomKeyframes.resize(2); }, {LaneKind::audio, LaneKind::ruler}},
        {"ratio keyframes with automation off",
         [](auto& p) { p.sideBySideRatioKeyframes.resize(1); },
         {LaneKind::audio, LaneKind::ruler}},
        {"pip segments with the overlay off",
         [](auto& p) { p.pipSegments.resize(1); },
         {LaneKind::pictureInPicture, LaneKind::audio, LaneKind::ruler}},
        {"everything",
         [](auto& p) {
             // The blur comes first here, yet the filters lane is expected above the effects lane:
             // the order of the lanes does not follow the order of the segments.
             p.effectSegments = {effect(model::EffectType::blur), effect(model::EffectType::filter)};
             p.autoZoomEnabled = true;
             p.zoomKeyframes.resize(1);
             p.layoutTransitions.resize(1);
             p.sideBySideRatioAutomationEnabled = true;
             p.sideBySideRatioKeyframes.resize(1);
             p.pipSegments.resize(1);
             // Each of these two tracks gives a clip lane; which one comes last is checked in the
             // next test.
             p.tracks = {track(TrackType::primary), track(TrackType::screen)};
         },
         {LaneKind::filters, LaneKind::effects, LaneKind::autoZoom, LaneKind::layoutTransitions, LaneKind::cameraSize,
          LaneKind::pictureInPicture, LaneKind::clips, LaneKind::clips, LaneKind::audio, LaneKind::ruler}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project;
        c.setUp(project);
        EXPECT_EQ(kinds(project), c.lanes);
    }
}

// The other tracks keep their project order, so tracks 1 and 3 come before track 0, and a track of
// type audio gets a clip lane as well. The primary lane is 60 high, the others 40. With the audio
// lane and the ruler that makes five.
TEST(LaneListTest, ClipLanesPutTheFirstPrimaryTrackLast) {
    model::TimelineProject project;
    project.tracks = {track(TrackType::primary), track(TrackType::secondary), track(TrackType::primary),
                      track(TrackType::audio)};
    const auto lanes = laneList(project);
    ASSERT_EQ(lanes.size(), 5u);  // the second primary track gets no lane
    EXPECT_EQ(lanes[0], (LaneSpec{LaneKind::clips, 40, project.tracks[1].id}));
    EXPECT_EQ(lanes[1], (LaneSpec{LaneKind::clips, 40, project.tracks[3].id}));
    EXPECT_EQ(lanes[2], (LaneSpec{LaneKind::clips, 60, project.tracks[0].id}));
}

TEST(ContentVersionTest, DrawnFieldsChangeItThePlayheadDoesNot) {
    model::TimelineProject base;
    // The changes below index into these lists, so the base needs one entry in each of them.
    base.tracks = {track(TrackType::primary)};
    base.tracks[0].clips.resize(1);
    base.tracks[0].clips[0].endTime = 4;
    base.effectSegments = {effect(model::EffectType::filter)};
    base.zoomKeyframes.resize(1);
    base.pipSegments.resize(1);
    const Selections none;
    const uint64_t reference = contentVersion(base, none, 1, 800);
    // Equal input must give an equal version, or comparing versions would report changes that did
    // not happen.
    EXPECT_EQ(contentVersion(base, none, 1, 800), reference);
    EXPECT_EQ(contentVersion(base, none, 1, 800.4), reference);  // the width counts in whole points

    // Each entry changes one field, so a failure names the field that the version misses. Some of
    // them count even while they have no visible effect: the zoom keyframes are compared with auto
    // zoom off, and the blur type on a filter segment.
    const std::vector<std::pair<const char*, std::function<void(model::TimelineProject&)>>> changes = {
        {"clip start", [](auto& p) { p.tracks[0].clips[0].startTime = 1; }},
        {"clip trim", [](auto& p) { p.tracks[0].clips[0].trimEnd = 1; }},
        {"source duration", [](auto& p) { p.tracks[0].clips[0].sourceDuration = 9; }},
        {"transition in", [](auto& p) { p.tracks[0].clips[0].transitionIn = model::TransitionType{}; }},
        {"link group", [](auto& p) { p.tracks[0].clips[0].linkGroupId = Uuid::random(); }},
        {"track type", [](auto& p) { p.tracks[0].type = TrackType::screen; }},
        {"mute", [](auto& p) { p.tracks[0].isMuted = true; }},
        {"effect type", [](auto& p) { p.effectSegments[0].effectType = model::EffectType::grain; }},
        {"blur type", [](auto& p) { p.effectSegments[0].blurType = model::BlurType::pixelate; }},
        {"layer order", [](auto& p) { p.effectSegments[0].layerOrder = 2; }},
        {"pip track", [](auto& p) { p.pipSegments[0].pipTrack = TrackType::screen; }},
        {"auto zoom", [](auto& p) { p.autoZoomEnabled = true; }},
        {"zoom keyframe time", [](auto& p) { p.zoomKeyframes[0].time = 3; }},
        {"zoom keyframe rect", [](auto& p) { p.zoomKeyframes[0].rect.size.width = 0.5; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh copy keeps one change from hiding the lack of another.
        auto project = base;
        change(project);
        EXPECT_NE(contentVersion(project, none, 1, 800), reference);
    }
    // The project is the same in these three; the third argument, the width and the selection each
    // have to count on their own.
    EXPECT_NE(contentVersion(base, none, 2, 800), reference);
    EXPECT_NE(contentVersion(base, none, 1, 900), reference);
    EXPECT_NE(contentVersion(base, Selections{base.tracks[0].clips[0].id}, 1, 800), reference);
}

}  // namespace
}  // namespace glimra::timeline_view
