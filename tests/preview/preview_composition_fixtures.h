#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/preview/preview_video_build.h"
#include "tests/editor/captured_log.h"

// Compositions of bare video tracks, small projects, and editor queries answered from plain values,
// for the description tests of the preview compositions.
namespace glimra::preview::testing {

using editor::testing::CapturedLog;

// Answers as the editor would for a project without transitions and a fixed share, unless told
// otherwise.
class FakeQueries : public PreviewEditorQueries {
public:
    model::LayoutState effectiveLayoutState(double time) const override {
        return layoutAt ? layoutAt(time) : model::LayoutState{};
    }
    double sideBySideRatio(double time) const override { return shareAt ? shareAt(time) : share; }
    std::vector<model::EffectSegment> effectiveEffectSegments() const override { return effects; }
    model::Size previewBaseRenderSize() const override { return {1280, 720}; }
    model::Size previewRenderSize() const override { return renderSize; }

    std::function<model::LayoutState(double)> layoutAt;
    std::function<double(double)> shareAt;
    double share = 0.5;
    std::vector<model::EffectSegment> effects;
    model::Size renderSize{1280, 720};
};

struct TrackSpec {
    int width = 1920;
    int height = 1080;
    double end = 10;  // seconds of media from 0
    media::AffineTransform transform;
};

// The track turned a quarter clockwise, as upright phone footage stores a landscape picture.
inline media::AffineTransform quarterTurn(int storedHeight) {
    return {0, 1, -1, 0, double(storedHeight), 0};
}

// Video tracks with ids 1, 2, ... in order.
inline composition::Composition makeComposition(const std::vector<TrackSpec>& specs) {
    composition::Composition c;
    for (const TrackSpec& spec : specs) {
        const auto id = c.addTrack(composition::MediaType::Video);
        composition::CompositionTrack* track = c.track(*id);
        track->naturalSize = {spec.width, spec.height};
        track->preferredTransform = spec.transform;
        if (spec.end > 0) {
            EXPECT_TRUE(c.insertTimeRange(*id, "/media/take-" + std::to_string(*id) + ".mov", -1,
                                          {MediaTime::zero(), MediaTime::fromSeconds(spec.end)}, MediaTime::zero())
                            .ok());
        }
    }
    return c;
}

// A project `duration` seconds long (one primary clip from 0).
inline model::TimelineProject makeProject(double duration = 10) {
    model::TimelineProject project = model::TimelineProject::makeNew("Preview");
    model::TimelineTrack track;
    track.type = model::TrackType::primary;
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl("/media/take-1.mov");
    clip.startTime = 0;
    clip.endTime = duration;
    clip.sourceDuration = duration;
    track.clips.push_back(clip);
    project.tracks.push_back(track);
    return project;
}

inline MediaTime seconds(double s) {
    return MediaTime::fromSeconds(s, 600);
}

inline void expectTransformNear(const media::AffineTransform& actual, const media::AffineTransform& expected,
                                double tolerance = 1e-6) {
    EXPECT_NEAR(actual.a, expected.a, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.c, expected.c, tolerance);
    EXPECT_NEAR(actual.d, expected.d, tolerance);
    EXPECT_NEAR(actual.tx, expected.tx, tolerance);
    EXPECT_NEAR(actual.ty, expected.ty, tolerance);
}

inline void expectRectNear(const model::Rect& actual, const model::Rect& expected, double tolerance = 0.01) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

// Where the layer's transform puts the track's stored picture at a time: its bounding rect.
inline model::Rect placedRect(const composition::LayerInstruction& layer, media::PixelSize stored,
                              MediaTime at = MediaTime::zero()) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    layer.transformAt(at).bounds(stored, minX, minY, maxX, maxY);
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}

}  // namespace glimra::preview::testing
